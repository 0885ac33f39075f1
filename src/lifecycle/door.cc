#include "lifecycle/door.h"

#include "bbs/bbs_config.h"
#include "bbs/door_log.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "bbs/node_files.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/run_program.h"
#include "output/local_screen.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/real_host.h"
#include "platform/signals.h"
#include "platform/sysop_report.h"
#include "serial/caller_charset.h"
#include "serial/fossil_port.h"
#include "session/caller_port.h"
#include "session/external_programs.h"
#include "session/file_display.h"
#include "session/hot_keys.h"
#include "session/inline_codes.h"
#include "util/multitasker.h"
#include "util/text.h"

namespace vesk {

namespace dos = platform::dos;

// Both the backslash and "/" separate directories here: the program's own
// path is a host path.
std::string DirectoryOf(std::string_view path) {
  while (!path.empty() && path.back() != '\\' && path.back() != '/') path.remove_suffix(1);
  return std::string(path);
}

// The host's root is "/": AddBackslash would give it a second separator.
std::string CurrentDirectoryFor(std::string_view start_directory) {
  std::string trimmed = Trim(start_directory);
  if (!trimmed.empty() && trimmed.back() == '/') return trimmed;
  return AddBackslash(trimmed);
}

std::string HexByte(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

void InitDoorServices() {
  DoorState& door = Door();
  SetExitProcedure(DoorExitHandler);
  door.ProgramDirectory = DirectoryOf(dos::FullPath(dos::ProgramPath()));
  door.StartDirectory = dos::CurrentDirectory();
  door.CurrentDirectory = CurrentDirectoryFor(door.StartDirectory);
  InstallDefaultHotKeys();
  EnableHotKeys(true);
  EnableInactivityTimer(true);
  door.ClockPaused = false;
  SetSendHook(nullptr);
  SetExecHook(nullptr);
  door.ComPortDigit = 0;
  door.NodeNumber = 1;
}

void OpenDoor() {
  DoorState& door = Door();
  // A second call (the door already open) reads the configuration again but
  // keeps the caller's record, its loaded flag and the caller's emulation:
  // clearing them, as a first call does, would leave the rest of the call
  // without a caller (no time left, so it ends at the next door minute) and
  // the exit would write nothing back, losing the minutes used.
  const bool reopening = door.DoorOpen;
  platform::console().break_checking = false;
  door.RemoteMuted = false;
  door.ConfigLoaded = false;
  if (!reopening) door.ExitInfoLoaded = false;
  LockStatusKeys(false);

  door.ExitInfoPath = dos::FullPath(door.CurrentDirectory + "EXITINFO.BBS");

  if (!reopening) ExitInfo().Clear();
  Config().Clear();
  Modem().Clear();

  Config().SetLogFileName(Cut(door.ProgramDirectory + "VESK.LOG", 60));
  Config().SetStatusLineBackground(7);
  Config().SetChatRequestForeground(7);

  if (!reopening) door.AnsiEnabled = true;

  DetectBbs();

  platform::console().direct_video = Config().DirectVideo() && !Multitasker().DesqviewPresent;
  platform::console().snow_check = Config().SnowCheck();

  if (door.DoorOpen) return;
  door.DoorOpen = true;

  SetLocalAttribute(0x07);
  SetRemoteAttribute(0x07);
  Screen().ClearWindow();

  ReadExitInfo();
  ReadDorInfo();

  LoadLanguage();

  door.ShellMessageBefore = "\r\n" + PromptText(72) + "\r\n";
  door.ShellMessageAfter = "\r\n" + PromptText(73) + "\r\n";

  door.LocalOnly = ExitInfo().BaudRate() == 0;

  OpenCallerPort();

  InstallDoorChannels();

  DoorTick();

  ShowStatusPage(static_cast<uint8_t>(ExitInfo().StatusLinePage() + 10));

  SetMinuteHook(DefaultMinuteHook);
  SetInactivityHook(DefaultInactivityHook);

  SetActivity("Using a door created with VESK v3.00");

  door.AnsiEnabled = (ExitInfo().UserAttributes() & 0x08) != 0;
  door.AvatarEnabled = (ExitInfo().UserAttributes2() & 0x02) != 0;

  ClearScreen();
  // The cleared screen is the caller's first sight of the door: it goes out
  // now, not with the first screen the application builds (which may open
  // and read files first). One write per call.
  platform::fossil().Flush();
}

void SetDoorInfo(std::string_view name, std::string_view info_line) {
  Door().DoorName = Cut(name, 80);
  Door().DoorInfoLine = Cut(info_line, 80);
}

void DoorExitHandler() {
  DoorState& door = Door();
  if (door.DoorOpen) {
    uint8_t page = ExitInfo().StatusLinePage();
    ShowStatusPage(10);
    ExitInfo().SetStatusLinePage(page);

    const ProgramState& program = Program();
    if (program.ErrorCode > 0 && program.HasLocation) {
      ErrorLocation at = program.Location;
      DoorLog("Runtime error " + std::to_string(program.ErrorCode) + " at " + HexByte(at.Segment >> 8) +
              HexByte(at.Segment & 0xFF) + ":" + HexByte(at.Offset >> 8) + HexByte(at.Offset & 0xFF) +
              " within door, back to the BBS.");
    }

    // Flushing the door channel polls the keys, and with them the watchdogs:
    // a carrier that drops just now would end the program again from inside
    // the exit handler and lose the caller's record. That end is already
    // under way, so it is let go and the exit sequence carries on.
    try {
      if (CarrierPresent()) {
        DoorWrite({});
        DrainOutput();
      }
    } catch (const ProgramEnd&) {
    }

    if (!door.LocalOnly) CloseFossil();
    CloseLanguage();

    // The console channels come back before the write-back rather than after
    // it: the caller's port is closed by now, so the door channel would reach
    // nobody but the local screen, and writing through it polls the watchdogs,
    // whose carrier check (the port is gone) would end the program before the
    // write-back's failure lines were out. The console channel shows them on
    // the local screen and on standard error for the sysop.
    RestoreConsoleChannels();

    WriteBackExitInfo();

    EraseActivityFile();
  }
  platform::host().view->SpeakerOff();
  if (int rc = dos::ChangeDirectory(door.StartDirectory); rc != dos::kOk) {
    // Only the local console hears of it: the door channels are gone.
    platform::ReportFailure("change back to the start directory", door.StartDirectory, dos::FailureReason(rc));
    RunError(dos::kPathNotFound);
  }
}

namespace {

void DoorProgram() {
  InitDoorServices();
  Door().Application();
}

}  // namespace

int RunDoor(void (*application)()) {
  platform::InstallRealHost();
  platform::InstallSignalHandlers();
  DetectMultitasker();
  Door().Application = application;
  int code = RunProgram(DoorProgram);
  platform::host().video->SaveToFile();  // the screen file ends with the door's last screen
  platform::host().view->Restore();
  platform::FlushDeferredStderr();
  return code;
}

}  // namespace vesk

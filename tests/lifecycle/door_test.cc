// The life of a door run in this process: InitDoorServices, OpenDoor and the
// exit handler on a sample BBS in a temporary directory, with the simulated
// host and FOSSIL driver, run through the program's entry point as main does.
#include "lifecycle/door.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door_services.h"
#include "lifecycle/run_program.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/dos.h"
#include "platform/signals.h"
#include "platform/sim_fossil.h"
#include "serial/fossil_port.h"
#include "session/external_programs.h"
#include "session/file_display.h"
#include "session/hot_keys.h"
#include "session/inline_codes.h"
#include "support/ra_files.h"
#include "support/sample_bbs_fixture.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"
#include "util/multitasker.h"

namespace vesk {
namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;
using platform::SimFossil;
using testing::ReadFile;

std::function<void()> application;
void Body() {
  InitDoorServices();
  if (application) application();
}

ExitInfoRecord RecordOf(const std::string& bytes) { return testing::RecordFrom<ExitInfoRecord>(bytes); }

size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DoorTest : public testing::SampleBbsTest {
 protected:
  void SetUp() override {
    SampleBbsTest::SetUp();
    application = nullptr;
  }

  // The caller's record for this run, written to the node directory.
  void WriteCaller(const std::function<void(ExitInfoRecord&)>& edit) {
    ExitInfoRecord r = testing::MakeExitInfo();
    edit(r);
    testing::WriteExitInfo(bbs.node_directory, r);
    exit_info_before = ReadFile(ExitInfoFile());
  }
  // A remote call on COM1 through the simulated driver.
  void MakeRemote(const std::function<void(ExitInfoRecord&)>& edit = {}) {
    WriteCaller([&](ExitInfoRecord& r) {
      r.SetBaudRate(38400);
      if (edit) edit(r);
    });
    testing::WriteDorInfo(bbs.node_directory, testing::DorInfoLines("COM1"));
  }
  void UseFossil() {
    host.fossil = &fossil;
    host.Install();
  }

  int Run(std::function<void()> app) {
    if (exit_info_before.empty()) exit_info_before = ReadFile(ExitInfoFile());
    application = std::move(app);
    return RunProgram(Body);
  }

  std::string ExitInfoFile() const { return bbs.node_directory + "/EXITINFO.BBS"; }

  std::string exit_info_before;
};

// --- InitDoorServices ---------------------------------------------------------

TEST_F(DoorTest, InitDoorServicesPreparesDirectoriesHotKeysAndTheExitProcedure) {
  Door().ComPortDigit = 3;
  Door().NodeNumber = 9;
  Door().ClockPaused = true;
  KeyInput().HotKeysEnabled = false;
  KeyInput().InactivityEnabled = false;
  Serial().SendHook = [](uint8_t) {};
  HotKeys().HotKeyTable[17] = [] {};

  InitDoorServices();

  const DoorState& door = Door();
  EXPECT_EQ(door.ProgramDirectory, fs::path(dos::ProgramPath()).parent_path().string() + "/");
  EXPECT_EQ(door.StartDirectory, bbs.node_directory);
  EXPECT_EQ(door.CurrentDirectory, bbs.node_directory + "\\");
  EXPECT_EQ(door.ComPortDigit, 0);
  EXPECT_EQ(door.NodeNumber, 1);
  EXPECT_FALSE(door.ClockPaused);
  EXPECT_FALSE(door.DoorOpen);
  EXPECT_TRUE(KeyInput().HotKeysEnabled);
  EXPECT_TRUE(KeyInput().InactivityEnabled);
  EXPECT_EQ(Serial().SendHook, nullptr);
  EXPECT_EQ(Program().Procedure, &DoorExitHandler);

  // The table was emptied first: a slot that holds no door handler is empty.
  // (Which handlers fill it is the hot keys' own affair, tested there.)
  EXPECT_EQ(HotKeys().HotKeyTable[17], nullptr);
}

TEST_F(DoorTest, TheProgramDirectoryIsThePathUpToItsLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"VARNOTTE", ""},  // no separator at all: the door's files by their bare names
      {"", ""},
      {"C:\\DOORS\\VARNOTTE.EXE", "C:\\DOORS\\"},
      {"/opt/doors/varnotte", "/opt/doors/"},
      {"/varnotte", "/"},
      {"C:\\DOORS/bin\\varnotte", "C:\\DOORS/bin\\"},
      {"C:\\", "C:\\"},
  };
  for (auto [path, expected] : cases) EXPECT_EQ(DirectoryOf(path), expected) << path;
}

TEST_F(DoorTest, TheCurrentDirectoryGetsOneSeparatorAtItsEnd) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},  // the host's root already ends in one
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {"/bbs/node1", "/bbs/node1\\"},
      {"C:\\RA\\NODE1", "C:\\RA\\NODE1\\"},
      {"  /bbs/node1 ", "/bbs/node1\\"},
      {"", ""},
  };
  for (auto [start, expected] : cases) EXPECT_EQ(CurrentDirectoryFor(start), expected) << start;
}

TEST_F(DoorTest, StartedAtTheRootTheCurrentDirectoryHasNoSecondSeparator) {
  ASSERT_EQ(dos::ChangeDirectory("/"), dos::kOk);
  InitDoorServices();
  EXPECT_EQ(Door().StartDirectory, "/");
  EXPECT_EQ(Door().CurrentDirectory, "/");
}

// A host directory may be far longer than 255 characters: the door must look
// for the drop files where it was started, not in a directory cut short.
TEST_F(DoorTest, ANodeDirectoryLongerThan255CharactersIsKeptWhole) {
  std::string node = bbs.node_directory;
  for (int i = 0; i < 3; ++i) node += "/" + std::string(100, static_cast<char>('a' + i));
  fs::create_directories(node);
  ASSERT_GT(node.size(), 300u);
  testing::WriteExitInfo(node, testing::MakeExitInfo());
  ASSERT_EQ(dos::ChangeDirectory(node), dos::kOk);
  UseFossil();
  int code = Run([&] {
    OpenDoor();
    EXPECT_EQ(Door().StartDirectory, node);
    EXPECT_EQ(Door().CurrentDirectory, node + "\\");
    EXPECT_EQ(Door().ExitInfoPath, node + "/EXITINFO.BBS");
    ExitInfo().SetTimeLeft(42);
    EndProgram(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(RecordOf(ReadFile(node + "/EXITINFO.BBS")).TimeLeft(), 42);
  EXPECT_EQ(dos::CurrentDirectory(), node);
}

TEST_F(DoorTest, HexByteGivesTwoUpperCaseDigitsHighNibbleFirst) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x00, "00"}, {0x09, "09"}, {0x0A, "0A"}, {0xA0, "A0"}, {0x5C, "5C"}, {0xFF, "FF"}, {0x10, "10"}};
  for (auto [value, text] : cases) EXPECT_EQ(HexByte(value), text) << int(value);
}

// --- OpenDoor -----------------------------------------------------------------

TEST_F(DoorTest, ALocalCallOpensWithoutAPortAndHandsTheRecordBack) {
  UseFossil();
  bool reached = false;
  int code = Run([&] {
    OpenDoor();
    reached = true;
    const DoorState& door = Door();
    EXPECT_TRUE(door.DoorOpen);
    EXPECT_TRUE(door.LocalOnly);
    EXPECT_TRUE(door.ConfigLoaded);
    EXPECT_TRUE(door.ExitInfoLoaded);
    EXPECT_TRUE(door.AnsiEnabled);
    EXPECT_FALSE(door.AvatarEnabled);
    EXPECT_EQ(door.SystemDirectory, "C:\\RA\\");
    EXPECT_EQ(door.ExitInfoPath, bbs.node_directory + "/EXITINFO.BBS");
    EXPECT_EQ(door.ShellMessageBefore, "\r\n" + PromptText(72) + "\r\n");
    EXPECT_EQ(door.ShellMessageAfter, "\r\n" + PromptText(73) + "\r\n");
    EXPECT_EQ(ExitInfo().UserName(), "Sample Caller");
    EXPECT_EQ(Serial().PortNumber, kNoPort);
    EXPECT_EQ(TimeAccounting().MinuteHook, &DefaultMinuteHook);
    EXPECT_EQ(KeyInput().InactivityHook, &DefaultInactivityHook);
    EXPECT_NE(TextChannel().OutputMode, ChannelMode::kClosed);
    EXPECT_TRUE(Language().RalHandle.IsOpen());
    // Page 1 of the status bar, window above it.
    EXPECT_EQ(host.Row(24).substr(0, 30), "Sample Caller of Springfield a");
    EXPECT_EQ(host.console.WindowBottom(), 23);
    EXPECT_EQ(TimeAccounting().LastTickCount, static_cast<int32_t>(host.clock.Ticks()));
    EndProgram(0);
  });
  EXPECT_TRUE(reached);
  EXPECT_EQ(code, 0);
  // Never a port opened, closed or even asked about.
  EXPECT_TRUE(fossil.events.empty());
  EXPECT_TRUE(fossil.ports.empty());
  EXPECT_EQ(fossil.status_calls, 0u);
  // The record is back, whole, with the time of the write-back.
  std::string after = ReadFile(ExitInfoFile());
  ASSERT_EQ(after.size(), ExitInfoRecord::kSize);
  EXPECT_EQ(RecordOf(after).UserName(), "Sample Caller");
  EXPECT_EQ(RecordOf(after).TimeOfCreation(), "16:20");
  EXPECT_EQ(Log(), "");  // an orderly end logs nothing
  EXPECT_FALSE(Language().RalHandle.IsOpen());
  EXPECT_EQ(GetStdChannels().Write, nullptr);  // console channels back
  EXPECT_EQ(host.console.WindowBottom(), 25);
  EXPECT_EQ(dos::CurrentDirectory(), bbs.node_directory);
}

TEST_F(DoorTest, ARemoteCallOpensAndClosesItsPortOnce) {
  MakeRemote();
  UseFossil();
  int code = Run([&] {
    OpenDoor();
    EXPECT_FALSE(Door().LocalOnly);
    EXPECT_EQ(Serial().PortNumber, 0);
    StdWrite("hello");
    EndProgram(0);
  });
  EXPECT_EQ(code, 0);
  auto inits = fossil.EventsOf(SimFossil::Op::kInitialize);
  auto deinits = fossil.EventsOf(SimFossil::Op::kDeinitialize);
  ASSERT_EQ(inits.size(), 1u);
  ASSERT_EQ(deinits.size(), 1u);
  EXPECT_EQ(inits[0].port, 0);
  EXPECT_EQ(deinits[0].port, 0);
  EXPECT_NE(fossil.sent.find("hello"), std::string::npos);
  EXPECT_EQ(fossil.output, "");  // drained before the port was closed
}

TEST_F(DoorTest, ARemoteCallWithoutAUserNameLeavesThePortShutAndEndsAtTheFirstTick) {
  MakeRemote([](ExitInfoRecord& r) { r.SetUserName(""); });
  UseFossil();
  bool reached = false;
  int code = Run([&] {
    OpenDoor();
    reached = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(reached);  // OpenDoor's own DoorTick found no carrier
  EXPECT_EQ(Serial().PortNumber, kNoPort);
  EXPECT_TRUE(fossil.events.empty());
  EXPECT_EQ(fossil.sent, "");
  EXPECT_EQ(Count(Log(), "Carrier lost."), 1u);
  // Still handed back to the BBS.
  EXPECT_EQ(ReadFile(ExitInfoFile()).size(), ExitInfoRecord::kSize);
  EXPECT_EQ(WrittenBack().TimeOfCreation(), "16:20");
}

TEST_F(DoorTest, ASecondOpenDoorRereadsTheConfigurationAndKeepsTheCaller) {
  int code = Run([&] {
    OpenDoor();
    ExitInfo().SetTimeLeft(7);
    Config().SetVersionId(0x0123);
    Door().RemoteMuted = true;
    KeyInput().StatusKeysLocked = true;
    const uint16_t page_before = ExitInfo().StatusLinePage();
    ASSERT_EQ(page_before, 1);

    Door().AnsiEnabled = false;  // as a plain caller's record says

    OpenDoor();
    // The start again: configuration read anew ...
    EXPECT_EQ(Config().VersionId(), 0x0200);
    EXPECT_TRUE(Door().ConfigLoaded);
    EXPECT_FALSE(Door().RemoteMuted);
    EXPECT_FALSE(KeyInput().StatusKeysLocked);
    EXPECT_EQ(Modem().ErrorFreeSuffix(), "/ARQ");
    // ... but the caller's record, as the call has changed it, stays: it is
    // not read again, and not lost either.
    EXPECT_TRUE(Door().ExitInfoLoaded);
    EXPECT_EQ(ExitInfo().UserName(), "Sample Caller");
    EXPECT_EQ(ExitInfo().TimeLeft(), 7);
    EXPECT_FALSE(Door().AnsiEnabled);
    EXPECT_TRUE(Door().DoorOpen);
    EndProgram(0);
  });
  EXPECT_EQ(code, 0);
  // The record goes back with what the call changed.
  const ExitInfoRecord after = WrittenBack();
  EXPECT_EQ(after.UserName(), "Sample Caller");
  EXPECT_EQ(after.TimeLeft(), 7);
}

// --- DoorExitHandler ----------------------------------------------------------

TEST_F(DoorTest, TheCallersStatusPageSurvivesTheExit) {
  WriteCaller([](ExitInfoRecord& r) { r.SetStatusLinePage(4); });
  int code = Run([&] {
    OpenDoor();
    EXPECT_EQ(host.Row(24).substr(0, 13), "Last Caller: ");
    EndProgram(0);
  });
  EXPECT_EQ(code, 0);
  // The exit handler took the bar off the screen ...
  EXPECT_EQ(host.Row(24), std::string(80, ' '));
  EXPECT_EQ(host.Row(25), std::string(80, ' '));
  EXPECT_EQ(host.AttrAt(1, 24), 0x07);
  EXPECT_EQ(host.console.WindowBottom(), 25);
  // ... but the BBS gets page 4 back.
  EXPECT_EQ(ExitInfo().StatusLinePage(), 4);
  EXPECT_EQ(WrittenBack().StatusLinePage(), 4);
}

TEST_F(DoorTest, ARunTimeErrorAfterOpeningIsLoggedAndTheRecordStillGoesBack) {
  UseFossil();
  ErrorLocation at;
  int code = Run([&] {
    OpenDoor();
    ExitInfo().SetMinutesUsedToday(33);
    at = ErrorLocationOf(std::source_location::current());
    RunError(kErrorInvalidNumber);  // the line after `at`'s
  });
  at.Offset = static_cast<uint16_t>(at.Offset + 1);
  EXPECT_EQ(code, 106);
  const std::string expected = "Runtime error 106 at " + HexByte(at.Segment >> 8) + HexByte(at.Segment & 0xFF) +
                               ":" + HexByte(at.Offset >> 8) + HexByte(at.Offset & 0xFF) +
                               " within door, back to the BBS.";
  EXPECT_EQ(Count(Log(), expected), 1u) << Log();
  EXPECT_EQ(Count(Log(), "\n"), 1u);
  EXPECT_EQ(expected.substr(21, 9), FormatLocation(at));
  EXPECT_EQ(WrittenBack().MinutesUsedToday(), 33);
  // The console line follows, once.
  EXPECT_EQ(Count(host.Row(1) + host.Row(2) + host.Row(3), "Runtime error 106 at " + FormatLocation(at) + "."), 1u);
}

TEST_F(DoorTest, ARunTimeErrorBeforeTheDoorIsOpenLogsAndWritesNothing) {
  // A CONFIG.RA whose read fails (memory of this process at address 0).
  fs::create_symlink("/proc/self/mem", bbs.node_directory + "/CONFIG.RA");
  const std::string config_before = ReadFile(bbs.ra_directory + "/CONFIG.RA");
  bool reached = false;
  int code = Run([&] {
    OpenDoor();
    reached = true;
  });
  EXPECT_FALSE(reached);
  EXPECT_GT(code, 0);
  EXPECT_EQ(Program().ErrorCode, code);
  EXPECT_FALSE(Door().DoorOpen);
  EXPECT_FALSE(fs::exists(bbs.ra_directory + "/RA.LOG"));
  EXPECT_EQ(ReadFile(ExitInfoFile()), exit_info_before);
  EXPECT_EQ(ReadFile(bbs.ra_directory + "/CONFIG.RA"), config_before);
  EXPECT_EQ(dos::CurrentDirectory(), bbs.node_directory);
}

TEST_F(DoorTest, TheExitHandlerReturnsToTheStartDirectory) {
  int code = Run([&] {
    OpenDoor();
    ASSERT_EQ(dos::ChangeDirectory(bbs.ra_directory + "/TXT"), dos::kOk);
    EndProgram(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dos::CurrentDirectory(), bbs.node_directory);
}

TEST_F(DoorTest, TheExitHandlerRunsOnceEvenWhenItEndsTheProgramItself) {
  // The write-back fails: the handler stops the program from inside.
  MakeRemote();
  UseFossil();
  int code = Run([&] {
    OpenDoor();
    fs::remove(ExitInfoFile());
    RunError(kErrorFileNotOpen);
  });
  EXPECT_EQ(code, kErrorFileNotOpen);
  EXPECT_TRUE(Program().Ending);
  EXPECT_EQ(Count(Log(), "Runtime error 103 at "), 1u);
  // The report is the sysop's, on the local screen, once (three beeps).
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += host.Row(row);
  EXPECT_EQ(Count(screen, "Please check this out and run again."), 1u);
  EXPECT_EQ(host.view.beeps, 3);
  EXPECT_EQ(Count(fossil.sent, "Please check"), 0u);
  EXPECT_FALSE(fs::exists(ExitInfoFile()));  // never created
}

TEST_F(DoorTest, AHangUpSignalEndsTheCallAsALostCarrier) {
  MakeRemote();
  UseFossil();
  platform::InstallSignalHandlers();
  int ticks_after_signal = 0;
  int code = Run([&] {
    OpenDoor();
    ExitInfo().SetMinutesUsedToday(5);
    raise(SIGHUP);
    for (;;) {
      KeyWaiting();
      ++ticks_after_signal;
    }
  });
  signal(SIGHUP, SIG_DFL);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ticks_after_signal, 0);
  EXPECT_EQ(Count(Log(), "Carrier lost."), 1u);
  EXPECT_EQ(WrittenBack().MinutesUsedToday(), 5);
  EXPECT_EQ(fossil.EventsOf(SimFossil::Op::kDeinitialize).size(), 1u);
}

// --- ResetDoorServices --------------------------------------------------------

TEST_F(DoorTest, ResetAfterARunGivesTheStateOfAFreshProcess) {
  MakeRemote();
  UseFossil();
  platform::InstallSignalHandlers();
  DetectMultitasker();
  Run([&] {
    OpenDoor();
    AdjustTime(2);
    ShowStatusPage(3);
    InlineCodes().BacktickCodesEnabled = false;
    SetRemoteAttribute(0x1E);
    Multitasker().VideoSegment = 0xB000;
    FileDisplay().DisplayPaging = 2;
    StatusLine().ShownTimeLeft = 99;
    ExternalPrograms().ExecHook = [](std::string_view, std::string_view) {};
    raise(SIGTERM);
    KeyWaiting();
  });
  signal(SIGTERM, SIG_DFL);
  ASSERT_TRUE(platform::HangupSignalled());
  ASSERT_TRUE(Door().DoorOpen);

  // A language file left open on purpose: reset must close it.
  LoadLanguage();
  ASSERT_TRUE(Language().RalHandle.IsOpen());
  SetStdChannels({[](std::string_view) {}, nullptr});
  ASSERT_FALSE(Services() == DoorServices{});

  ResetDoorServices();

  // Every subsystem's state is as a fresh process has it, whatever a
  // subsystem adds to its state later.
  EXPECT_TRUE(Services() == DoorServices{});
  EXPECT_FALSE(Language().RalHandle.IsOpen());
  EXPECT_EQ(Door().NodeNumber, 1);
  EXPECT_EQ(Multitasker().VideoSegment, 0xB800);
  EXPECT_FALSE(platform::HangupSignalled());
  EXPECT_EQ(GetStdChannels().Write, nullptr);
}

TEST_F(DoorTest, ASecondRunAfterResetBehavesAsTheFirst) {
  // Two identical runs in one process, reset between: the same record goes
  // back, the same log, the same screen.
  auto one_run = [&](std::string& record, std::string& log, std::string& bar) {
    testing::WriteExitInfo(bbs.node_directory, testing::MakeExitInfo());
    fs::remove(bbs.ra_directory + "/RA.LOG");
    exit_info_before.clear();
    int code = Run([&] {
      OpenDoor();
      ExitInfo().SetMinutesUsedToday(12);
      bar = host.Row(24) + host.Row(25);
      RunError(kErrorInvalidNumber);
    });
    EXPECT_EQ(code, 106);
    record = ReadFile(ExitInfoFile());
    log = Log();
  };
  std::string record1, log1, bar1, record2, log2, bar2;
  one_run(record1, log1, bar1);
  ResetDoorServices();
  one_run(record2, log2, bar2);
  EXPECT_EQ(record1, record2);
  EXPECT_EQ(log1, log2);
  EXPECT_EQ(bar1, bar2);
  EXPECT_EQ(Count(log2, "Runtime error 106"), 1u);
  EXPECT_EQ(RecordOf(record2).MinutesUsedToday(), 12);
}

}  // namespace
}  // namespace vesk

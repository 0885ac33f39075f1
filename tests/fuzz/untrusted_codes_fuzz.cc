// Fuzz target for the inline-code expander on another caller's text (a node
// message): the whole output path with every kind of code switched on, the
// text marked untrusted as the node messages mark it. Such text may draw on
// the screens and nothing else: it must start no program, show no file, not
// hang up, and leave the caller's record, the door's state, the port, the
// clock accounting, the hot keys and the status line as they were.
//
// The files it could show are there to be shown: the current directory and
// the text directory hold display files under short names, and none of them
// may be opened.
//
// The input: 1 byte of switches (the caller's terminal, the status line, run
// codes allowed by CONFIG.RA), 1 byte the size of the writes, then the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/program.h"
#include "fuzz/output_harness.h"
#include "fuzz/scratch_dir.h"
#include "lifecycle/door_services.h"
#include "lifecycle/run_program.h"
#include "output/text_channel.h"
#include "platform/dos.h"
#include "session/inline_codes.h"

namespace {

using namespace vesk;
namespace fuzz = vesk::fuzz;

constexpr std::string_view kMark = "<shown-display-file>";

// A directory of display files under names a fuzzer finds at once.
const std::string& DisplayDirectory() {
  // Made once and left to the end of the process: the clean-up at exit
  // still needs its name.
  static const std::string& dir = *new std::string([] {
    const std::string templ = fuzz::MakeScratchDirectory("vesk-untrusted");
    for (const char* name : {"A", "A.ANS", "A.ASC", "A.AVT", "1", "1.ANS", "X", "X.ASC", "Z.ANS"}) {
      std::ofstream(templ + "/" + name, std::ios::binary) << kMark << "\r\n";
    }
    std::atexit([] { std::filesystem::remove_all(DisplayDirectory()); });
    return templ;
  }());
  return dir;
}

const uint8_t* input = nullptr;
size_t input_size = 0;

void Body() {
  UntrustedText untrusted;
  fuzz::WriteInPieces(std::string_view(reinterpret_cast<const char*>(input + 2), input_size - 2), input[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2048) return 0;
  const std::string& dir = DisplayDirectory();
  static fuzz::OpenWatch& watch = *new fuzz::OpenWatch(dir);
  watch.Opened();  // what earlier inputs' set-up opened
  const uint8_t flags = data[0];
  const auto terminal = static_cast<fuzz::CallerTerminal>(flags % 3);
  fuzz::ResetOutput(terminal, (flags & 0x04) != 0);
  Config().SetTextRunCodes((flags & 0x08) != 0);
  Config().SetTextFilePath(dir + "/");
  Door().ExitInfoLoaded = true;
  Door().StartDirectory = dir + "/";
  Door().CurrentDirectory = dir + "/";
  Door().ComPortDigit = 1;
  if (platform::dos::ChangeDirectory(dir) != platform::dos::kOk) std::abort();

  // Everything but the language (whose open .RAL file is no copy) and the
  // output path's own state, which the text may change.
  struct Kept {
    DoorState door;
    DropFileState drop_files;
    BbsConfigState bbs_config;
    TimeAccountingState time_accounting;
    SerialState serial;
    HotKeyState hot_keys;
    StatusLineState status_line;
    ExternalProgramState external_programs;
    FileDisplayState file_display;
  };
  const DoorServices& s = Services();
  const Kept before{s.Door, s.DropFiles, s.BbsConfig, s.TimeAccounting, s.Serial,
                    s.HotKeys, s.StatusLine, s.ExternalPrograms, s.FileDisplay};
  input = data;
  input_size = size;
  const int code = RunProgram(Body);
  const DoorServices& after = Services();
  const fuzz::OutputFixture& f = fuzz::Output();

  fuzz::Require(code == 0 && Program().ErrorCode == 0, "the text ended the door");
  fuzz::Require(f.host.programs.starts.empty(), "the text started a program");
  for (bool raise : f.line.dtr_changes) fuzz::Require(raise, "the text hung up on the caller");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A display file shown is opened; the mark the files hold may still reach
  // the caller when the text itself spells it out around codes that vanish.
  fuzz::Require(watch.Opened().empty(), "the text showed a display file");
  fuzz::Require(after.Door == before.door, "the text changed the door's state");
  for (size_t i = 0; i < ExitInfoRecord::kSize; ++i) {
    if (after.DropFiles.ExitInfo.bytes[i] != before.drop_files.ExitInfo.bytes[i]) {
      std::fprintf(stderr, "byte %zu of the caller's record: %02x, was %02x\n", i, after.DropFiles.ExitInfo.bytes[i],
                   before.drop_files.ExitInfo.bytes[i]);
    }
  }
  fuzz::Require(after.DropFiles == before.drop_files, "the text changed the caller's record");
  fuzz::Require(after.BbsConfig == before.bbs_config, "the text changed the configuration");
  // The tick reference follows the clock at every poll; the caller's time is
  // in the record, compared above.
  fuzz::Require(after.TimeAccounting.MinuteHook == before.time_accounting.MinuteHook,
                "the text changed the minute hook");
  // The status word a poll holds changes with every poll; the port and its
  // switches must not.
  fuzz::Require(after.Serial.PortNumber == before.serial.PortNumber &&
                    after.Serial.CarrierOverride == before.serial.CarrierOverride &&
                    after.Serial.SendHook == before.serial.SendHook &&
                    after.Serial.BreakOnPurge == before.serial.BreakOnPurge,
                "the text changed the caller's port");
  fuzz::Require(after.HotKeys == before.hot_keys, "the text changed the hot keys");
  fuzz::Require(after.StatusLine == before.status_line, "the text changed the status line");
  fuzz::Require(after.ExternalPrograms == before.external_programs, "the text changed the program hook");
  fuzz::Require(after.FileDisplay == before.file_display, "the text left a display open");
  fuzz::Require(!after.InlineCodes.Untrusted, "the text left later text marked as another caller's");
  return 0;
}

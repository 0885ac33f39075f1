// Fuzz target for the display-file chooser: the door shows a file by a name
// from the input, which picks among the variants (.VSK, .RIP, .AVT, .ANS,
// .ASC) in the language's text directory, the door's directory, the current
// directory and the BBS's text files, or opens a name with a path as it is.
// The sample holds screens under ordinary and odd names in those places.
//
//   byte 0   the caller's emulation: bit 0 ANSI, bit 1 AVATAR, bit 2 RIP
//   byte 1   the paging argument
//   rest     the name, a NUL, the stop keys (a second NUL ends them)
//
// The whole door runs (OpenDoor, DisplayFile, the exit handler); the harness
// checks that the caller's record is written back. Names that lead to host
// devices are skipped: a display of /dev/zero would only measure its length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/drop_files.h"
#include "core/program.h"
#include "fuzz/door_harness.h"
#include "lifecycle/door.h"
#include "session/file_display.h"
#include "support/ra_files.h"

namespace {

using namespace vesk;

std::string name;
std::string stop_keys;
uint8_t paging = 0;

void DisplayApplication() {
  OpenDoor();
  DisplayFile(name, stop_keys, paging);
  EndProgram(0);
}

// Screens the chooser can find, under the names a sysop might give them.
void PutScreens(const fuzz::DoorFixture& f) {
  const std::string screen = "\x1b[1;33mHello \x1b[0m`x1:there\r\nline two\r\n";
  for (const char* n : {"TXT/WELCOME.ANS", "TXT/WELCOME.ASC", "TXT/WELCOME.AVT", "TXT/WELCOME.RIP",
                        "TXT/ODD NAME.ANS", "TXT/A.B.ASC", "TXT/\x90""CRAN.ASC", "TXT/MENU.", "TXT/.ANS",
                        "TXT/LONGNAMEOFASCREEN.VSK"}) {
    fuzz::Put(f.Ra(n), screen);
  }
  fuzz::Put(f.DoorFile("MENU.AVT"), "\x16\x01\x0FMenu\r\n");
  fuzz::Put(f.DoorFile("menu.ans"), screen);
  fuzz::Put(f.Node("BULL.VSK"), screen);
  fuzz::Put(f.Node("NOEXT"), screen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;
  const uint8_t flags = data[0];
  paging = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t end_of_name = rest.find('\0');
  name = std::string(rest.substr(0, end_of_name));
  stop_keys.clear();
  if (end_of_name != std::string_view::npos) {
    std::string_view k = rest.substr(end_of_name + 1);
    stop_keys = std::string(k.substr(0, k.find('\0')));
  }
  if (fuzz::NamesHostDevice(name)) return 0;

  fuzz::Restore();
  fuzz::DoorFixture& f = fuzz::Fixture();
  PutScreens(f);
  ExitInfoRecord caller = testing::MakeExitInfo();
  caller.SetUserAttributes(flags & 1 ? 0x08 : 0x00);
  caller.SetUserAttributes2(flags & 2 ? 0x02 : 0x00);
  caller.SetRipMode(flags & 4);
  testing::WriteExitInfo(f.bbs.node_directory, caller);
  fuzz::RunDoorApplication(DisplayApplication);
  return 0;
}

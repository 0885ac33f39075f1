// Writes a sample RemoteAccess installation into a directory, for the demo and
// for trying the door by hand:
//
//   make-sample-bbs [--baud B] [--com N] DIR
//
// DIR/RA holds the BBS (CONFIG.RA, MODEM.RA, LIMITS.RA, LANGUAGE.RA,
// ENGLISH.RAL, USERON.BBS, ...), DIR/NODE1 the drop files of an ANSI call by
// "Sample Caller". The BBS's paths are DOS paths on drive C:, so the door is
// started with VESK_DRIVE_C=DIR, RA=C:\RA, from DIR/NODE1.
//
// --baud B is the caller's speed in the drop files (EXITINFO.BBS and
// DORINFO1.DEF); 0, the default, makes a local call, where the door opens no
// link. --com N is the COM port DORINFO1.DEF names (0 to 9; 0 means none),
// COM1 by default for a remote call. The door reaches COMn as FOSSIL port
// n - 1, so its link is then given by VESK_PORT<n-1> (VESK_PORT0 for COM1).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "lifecycle/records.h"
#include "support/ra_files.h"

namespace {

int Usage(const char* program, const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "make-sample-bbs: %s\n", problem);
  std::fprintf(stderr, "usage: %s [--baud B] [--com N] DIR\n", program);
  return 2;
}

// A whole decimal number in [low, high], or -1.
long Number(const char* text, long low, long high) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return -1;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  long baud = 0;
  long com = -1;  // by the speed: COM0 for a local call, COM1 for a remote one
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--baud" || a == "--com") {
      if (i + 1 >= argc) return Usage(argv[0], (a + " needs a value").c_str());
      const char* value = argv[++i];
      if (a == "--baud") {
        baud = Number(value, 0, 65535);
        if (baud < 0) return Usage(argv[0], "--baud takes a speed from 0 to 65535");
      } else {
        com = Number(value, 0, 9);
        if (com < 0) return Usage(argv[0], "--com takes a port number from 0 to 9");
      }
    } else if (dir == nullptr && !a.starts_with("--")) {
      dir = argv[i];
    } else {
      return Usage(argv[0], ("unexpected argument " + a).c_str());
    }
  }
  if (dir == nullptr) return Usage(argv[0], nullptr);
  if (com < 0) com = baud == 0 ? 0 : 1;
  try {
    vesk::testing::SampleBbs bbs = vesk::testing::WriteSampleBbs(dir);
    vesk::ExitInfoRecord caller = vesk::testing::MakeExitInfo();
    caller.SetBaudRate(static_cast<uint16_t>(baud));
    vesk::testing::WriteExitInfo(bbs.node_directory, caller);
    std::vector<std::string> lines = vesk::testing::DorInfoLines("COM" + std::to_string(com));
    lines[4] = std::to_string(baud) + " BAUD,N,8,1";
    vesk::testing::WriteDorInfo(bbs.node_directory, lines);
    for (const std::string& file : bbs.files) std::printf("wrote %s\n", file.c_str());
    std::printf("start the door in %s with %s=%s RA='%s'", bbs.node_directory.c_str(), bbs.drive_variable.c_str(),
                bbs.root.c_str(), bbs.ra_variable.c_str());
    if (baud != 0 && com != 0) std::printf(" VESK_PORT%ld=<the caller's link>", com - 1);
    std::printf("\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sample-bbs: %s\n", e.what());
    return 1;
  }
  return 0;
}

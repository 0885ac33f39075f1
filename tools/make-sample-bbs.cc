// Writes a sample RemoteAccess installation into a directory, for the demo and
// for trying the door by hand.
//
// DIR/RA holds the BBS, DIR/NODE1 the drop files of one call; the options
// are explained in kUsage below (make-sample-bbs --help).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "core/records.h"
#include "support/ra_files.h"
#include "tool_args.h"

namespace {

const vesk::tools::ToolUsage kUsage{
    "make-sample-bbs", "usage: make-sample-bbs [--baud B] [--com N] DIR\n",
    "Writes a sample RemoteAccess installation into DIR: DIR/RA holds the BBS (CONFIG.RA,\n"
    "MODEM.RA, LIMITS.RA, LANGUAGE.RA, ENGLISH.RAL, USERON.BBS, ...), DIR/NODE1 the drop\n"
    "files of an ANSI call by \"Sample Caller\". The BBS's paths are DOS paths on drive C:,\n"
    "so the door is started with VESK_DRIVE_C=DIR, RA=C:\\RA, from DIR/NODE1; the last\n"
    "line printed says so.\n"
    "\n"
    "  --baud B  the caller's speed in EXITINFO.BBS and DORINFO1.DEF, 0 to 65535;\n"
    "            0, the default, makes a local call, where the door opens no link\n"
    "  --com N   the COM port DORINFO1.DEF names, 0 to 9 (0: none); COM1 by default for\n"
    "            a remote call. The door reaches COMn through VESK_PORT<n-1>\n"
    "  --help    this text\n"};

}  // namespace

int main(int argc, char** argv) {
  long baud = 0;
  long com = -1;  // by the speed: COM0 for a local call, COM1 for a remote one
  std::string dir;
  vesk::tools::ToolArgs args(kUsage, argc, argv);
  while (args.Next()) {
    if (args.Is("--baud")) baud = args.Number(0, 65535);
    else if (args.Is("--com")) com = args.Number(0, 9);
    else if (dir.empty() && !args.IsOption()) dir = args.Arg();
    else args.Unknown();
  }
  if (dir.empty()) args.Wrong("no directory given");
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

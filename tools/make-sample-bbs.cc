// Writes a sample RemoteAccess installation into a directory, for the demo and
// for trying the door by hand:
//
//   make-sample-bbs DIR
//
// DIR/RA holds the BBS (CONFIG.RA, MODEM.RA, LIMITS.RA, LANGUAGE.RA,
// ENGLISH.RAL, USERON.BBS, ...), DIR/NODE1 the drop files of a local ANSI
// call by "Sample Caller". The BBS's paths are DOS paths on drive C:, so the
// door is started with VESK_DRIVE_C=DIR, RA=C:\RA, from DIR/NODE1.
#include <cstdio>
#include <exception>
#include <string>

#include "support/ra_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    vesk::testing::SampleBbs bbs = vesk::testing::WriteSampleBbs(argv[1]);
    for (const std::string& file : bbs.files) std::printf("wrote %s\n", file.c_str());
    std::printf("start the door in %s with %s=%s RA='%s'\n", bbs.node_directory.c_str(),
                bbs.drive_variable.c_str(), bbs.root.c_str(), bbs.ra_variable.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sample-bbs: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The sample installation tool as a sysop uses it to try the door by hand:
// the caller's speed and COM port in the drop files, and its refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

// Line `n` (from 1) of a CR LF text file.
std::string LineOf(const std::string& text, int n) {
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    start = text.find("\r\n", start);
    if (start == std::string::npos) return "";
    start += 2;
  }
  size_t end = text.find("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct SampleCase {
  const char* args;
  unsigned baud;
  const char* port;      // DORINFO1.DEF line 4
  const char* speed;     // DORINFO1.DEF line 5
  const char* link_hint;  // in the start line, or "" for none
};

TEST(SampleBbsTool, WritesTheCallersSpeedAndComPort) {
  const std::vector<SampleCase> cases = {
      {"", 0, "COM0", "0 BAUD,N,8,1", ""},
      {"--baud 38400", 38400, "COM1", "38400 BAUD,N,8,1", "VESK_PORT0="},
      {"--baud 2400 --com 3", 2400, "COM3", "2400 BAUD,N,8,1", "VESK_PORT2="},
      {"--com 2 --baud 19200", 19200, "COM2", "19200 BAUD,N,8,1", "VESK_PORT1="},
      {"--baud 0 --com 4", 0, "COM4", "0 BAUD,N,8,1", ""},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    const std::string out = RunCommand(BuiltProgram("make-sample-bbs") + " " + c.args + " " + dir.path() + " 2>&1");
    const std::string exit_info = dir.Read("NODE1/EXITINFO.BBS");
    ASSERT_EQ(exit_info.size(), 2363u) << out;
    EXPECT_EQ(static_cast<unsigned char>(exit_info[0]) | static_cast<unsigned char>(exit_info[1]) << 8, c.baud);
    const std::string dor_info = dir.Read("NODE1/DORINFO1.DEF");
    EXPECT_EQ(LineOf(dor_info, 4), c.port);
    EXPECT_EQ(LineOf(dor_info, 5), c.speed);
    if (*c.link_hint != '\0') {
      EXPECT_NE(out.find(c.link_hint), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("VESK_PORT"), std::string::npos) << out;
    }
  }
}

TEST(SampleBbsTool, RejectsBadOptions) {
  for (const char* args : {"", "--baud", "--baud 70000", "--baud x", "--com 10", "--com -1", "--what", "a b"}) {
    SCOPED_TRACE(args);
    TempDir dir;
    std::string cmd = BuiltProgram("make-sample-bbs") + " " + args + (std::string(args) == "" ? "" : " " + dir.path()) +
                      " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_FALSE(dir.Exists("NODE1"));
  }
}

}  // namespace
}  // namespace vesk::testing

// Where the built door's lines for the sysop go: a sysop log when one is
// named (VESK_SYSOP_LOG), standard error unless that is the caller's line or
// terminal, and then, unnamed, vesk-sysop.log in the node's directory. The
// caller never sees one. A varnotte.cfg with a word where a number belongs
// gives two: the line naming the file, and the run-time error's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "support/door_process.h"
#include "support/printable.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

using std::chrono::seconds;

const std::string kBadCfg = "10abc\r\n18\r\n47\r\n18\r\n15\r\n1\r\n7\r\n0\r\n";

// The two lines, in order, and nothing else.
::testing::AssertionResult BothSysopLines(const DoorProcess& door, const std::string& text) {
  const std::string named = "vesk: cannot read " + door.DoorDirectory() + "/varnotte.cfg: \"10abc\" is not a number\n";
  if (!text.starts_with(named)) return ::testing::AssertionFailure() << "no line naming the file in " << Printable(text);
  if (!std::regex_match(text.substr(named.size()), std::regex("Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"))) {
    return ::testing::AssertionFailure() << "no run-time error's line in " << Printable(text);
  }
  return ::testing::AssertionSuccess();
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A BBS that runs the door on a pty with all three standard streams there:
// standard error is the caller's terminal. The caller sees the screen but
// neither line; the sysop finds them in the node's directory.
TEST(SysopLinesTest, StderrOnTheCallersTerminalGoesToTheNodesSysopLog) {
  DoorRunOptions options;
  options.link = "stdio-pty";
  options.stderr_on_pty = true;
  options.varnotte_cfg = kBadCfg;
  DoorProcess door(options);
  door.Start();
  EXPECT_EQ(door.Wait(), 106);
  door.client().ReadUntilClosed(seconds(5));  // everything the pty still holds
  const std::string seen = door.client().received();
  EXPECT_NE(seen.find("\x1b["), std::string::npos) << "the caller got the door's screen";
  EXPECT_EQ(seen.find("vesk:"), std::string::npos) << Printable(seen);
  EXPECT_EQ(seen.find("Runtime error"), std::string::npos) << Printable(seen);
  EXPECT_EQ(seen.find(door.DoorDirectory()), std::string::npos) << "no host path reaches the caller";
  const std::string log = door.NodePath("vesk-sysop.log");
  EXPECT_TRUE(BothSysopLines(door, ReadFile(log)));
  EXPECT_EQ(ModeOf(log), 0600u);
  EXPECT_NE(door.Log().find("Runtime error 106 at "), std::string::npos) << "the BBS log has it as before";
}

// A named sysop log gets the lines wherever standard error is; standard
// error gets them too unless it is the caller's. An existing log is
// appended to, its mode kept.
TEST(SysopLinesTest, ANamedSysopLogGetsEveryLine) {
  struct Case {
    const char* name;
    std::string link;
    bool stderr_on_pty;
    bool lines_on_stderr;
  } cases[] = {
      {"caller on a socket, stderr the BBS's", "telnet", false, true},
      {"caller on stdio, stderr a file of the BBS's", "stdio-pty", false, true},
      {"caller's terminal as stderr", "stdio-pty", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir logs;
    const std::string path = logs.Write("sysop.log", "earlier line\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    DoorRunOptions options;
    options.link = c.link;
    options.stderr_on_pty = c.stderr_on_pty;
    options.varnotte_cfg = kBadCfg;
    options.env["VESK_SYSOP_LOG"] = path;
    DoorProcess door(options);
    door.Start();
    EXPECT_EQ(door.Wait(), 106);
    const std::string text = ReadFile(path);
    ASSERT_TRUE(text.starts_with("earlier line\n")) << Printable(text);
    EXPECT_TRUE(BothSysopLines(door, text.substr(13)));
    EXPECT_EQ(ModeOf(path), 0640u);
    if (c.lines_on_stderr) {
      EXPECT_TRUE(BothSysopLines(door, door.Stderr()));
    } else {
      door.client().ReadUntilClosed(seconds(5));
      EXPECT_EQ(door.client().received().find("vesk:"), std::string::npos) << Printable(door.client().received());
    }
    EXPECT_FALSE(std::filesystem::exists(door.NodePath("vesk-sysop.log"))) << "only the named log";
  }
}

// A sysop log path that is a symbolic link or a directory is left alone: the
// line that says so, and the lines themselves, go to standard error.
TEST(SysopLinesTest, ASysopLogThatIsNoFileIsLeftAlone) {
  TempDir place;
  const std::string target = place.Write("target", "not the sysop's\n");
  const std::string link = place.path() + "/sysop.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string directory = place.MakeDir("logdir");
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {{link, "it is a symbolic link"}, {directory, "Is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DoorRunOptions options;
    options.varnotte_cfg = kBadCfg;
    options.env["VESK_SYSOP_LOG"] = c.path;
    DoorProcess door(options);
    door.Start();
    EXPECT_EQ(door.Wait(), 106);
    const std::string first = "vesk: cannot open the sysop log VESK_SYSOP_LOG=" + c.path + ": " + c.why + "\n";
    const std::string err = door.Stderr();
    ASSERT_TRUE(err.starts_with(first)) << err;
    EXPECT_TRUE(BothSysopLines(door, err.substr(first.size())));
  }
  EXPECT_EQ(ReadFile(target), "not the sysop's\n");
}

}  // namespace
}  // namespace vesk::testing

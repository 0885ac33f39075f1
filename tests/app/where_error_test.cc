// where-error against real locations: one the library reports for a
// run-time error raised inside it, and one raised in a door author's own
// file (this one), found below a --src directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <source_location>
#include <sstream>
#include <string>

#include "core/file_io.h"
#include "core/program.h"
#include "platform/dos.h"
#include "support/door_process.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;

std::string LineOf(const std::string& path, unsigned line) {
  std::ifstream in(path);
  std::string text;
  for (unsigned n = 0; n < line && std::getline(in, text);) ++n;
  return text;
}

std::string WhereError(const std::string& args) {
  return testing::RunCommand("'" + testing::BuiltProgram("where-error") + "' " + args + " 2>&1");
}

TEST(WhereError, NamesTheLibrarysLineOfAnErrorRaisedInsideIt) {
  testing::TempDir dir;
  const std::string path = dir.Write("f.txt", "x");
  dos::File write_only;
  ASSERT_EQ(write_only.Open(path, dos::Access::kWrite, dos::Share::kDenyNone), dos::kOk);
  ErrorLocation where;
  try {
    char b;
    ReadOrFail(write_only, &b, 1);
    FAIL() << "no run-time error";
  } catch (const ProgramEnd& end) {
    where = end.Location;
  }
  // Without a checkout: the tool knows the kit's files by name.
  const std::string out = WhereError(FormatLocation(where));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, std::regex(R"((src/[a-z_/]+\.cc):([0-9]+) \(vesk [0-9]+\.[0-9]+\.[0-9]+\)\n)")))
      << out;
  EXPECT_EQ(std::stoul(m[2]), where.Offset);
  EXPECT_NE(LineOf(std::string(VESK_SOURCE_DIR) + "/" + m[1].str(), where.Offset).find("RunError("), std::string::npos)
      << m[1] << ":" << m[2] << " is not where the error was raised";
}

TEST(WhereError, NamesTheLineInTheDoorAuthorsOwnSources) {
  const std::source_location raised = std::source_location::current();
  const ErrorLocation where = ErrorLocationOf(raised);
  const unsigned line = raised.line();
  ASSERT_EQ(where.Offset, line);
  const std::string self = std::string(VESK_SOURCE_DIR) + "/tests/app/where_error_test.cc";

  // The author's tree: this file where it belongs, a namesake too short to
  // have the line, and a copy in a hidden directory, which is not looked at.
  testing::TempDir dir;
  const std::string door = dir.MakeDir("door");
  fs::create_directories(door + "/src/game");
  fs::copy_file(self, door + "/src/game/where_error_test.cc");
  fs::create_directories(door + "/old");
  std::ofstream(door + "/old/where_error_test.cc") << "// gone\n";
  fs::create_directories(door + "/.git");
  fs::copy_file(self, door + "/.git/where_error_test.cc");

  EXPECT_EQ(WhereError("--src '" + door + "' " + FormatLocation(where)),
            door + "/src/game/where_error_test.cc:" + std::to_string(line) + "\n");
  // Without --src the author's file is not known, and the tool says how.
  const std::string alone = WhereError(FormatLocation(where));
  EXPECT_NE(alone.find("no source file has segment"), std::string::npos) << alone;
  EXPECT_NE(alone.find("--src DIR"), std::string::npos) << alone;
}

}  // namespace
}  // namespace vesk

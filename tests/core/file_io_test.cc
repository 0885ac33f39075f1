// Text files as the DOS run time reads them, which DORINFO1.DEF, node
// messages and PAGESTAT.RA rely on.
#include "core/file_io.h"

#include <gtest/gtest.h>

#include "core/program.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

namespace dos = platform::dos;

TEST(TextLinesTest, LineEndsCtrlZAndCapacity) {
  struct Case {
    const char* name;
    std::string text;
    size_t capacity;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"CR LF, CR and LF each end one line", "a\r\nb\rc\nd", 80, {"a", "b", "c", "d"}},
      {"an empty line between two", "a\r\n\r\nb\r\n", 80, {"a", "", "b"}},
      {"LF CR is two line ends", "a\n\rb", 80, {"a", "", "b"}},
      {"1Ah ends the text", "a\r\nb\x1A" "c\r\nd\r\n", 80, {"a", "b"}},
      {"a long line is cut, its rest skipped", "abcdef\r\nxy", 3, {"abc", "xy"}},
      {"nothing at all", "", 80, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextLines(c.text, c.capacity), c.lines);
  }
}

// The reader gives the same lines as TextLines for the whole text, wherever
// its blocks split a line, a CR LF pair or a long line.
TEST(TextLineReaderTest, ReadsTheLinesOfAFileOfAnySize) {
  testing::TempDir dir;
  const std::vector<std::string> texts = {
      "a\r\nb\rc\nd",
      "a\n\rb\r\n\r\n",
      "a\r\nb\x1A" "c\r\n",
      "\x1A" "a\r\n",
      "",
      std::string(4095, 'x') + "\r\n" + std::string(10, 'y'),   // CR LF across two blocks
      std::string(4094, 'x') + "\r\n\x1A" + "z",
      std::string(9000, 'x') + "\nshort\n",                 // a long line over several blocks
      std::string(4096 * 3, 'q') + "\x1A",
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = dir.Write("t" + std::to_string(i), texts[i]);
    for (size_t capacity : {size_t{3}, size_t{255}, size_t{100000}}) {
      dos::File file;
      ASSERT_EQ(file.Open(path, dos::Access::kRead, dos::Share::kDenyNone), dos::kOk);
      TextLineReader reader(file, capacity);
      std::vector<std::string> lines;
      std::string line;
      while (reader.Next(&line)) lines.push_back(line);
      EXPECT_EQ(lines, TextLines(texts[i], capacity)) << "capacity " << capacity;
      EXPECT_FALSE(reader.Next(&line));
    }
  }
}

TEST(FileIoTest, ReadAllStopsAtTheLimitAndAFailedReadIsARunTimeError) {
  testing::TempDir dir;
  std::string path = dir.Write("f.txt", std::string(10000, 'x'));
  dos::File file;
  ASSERT_EQ(file.Open(path, dos::Access::kRead, dos::Share::kDenyNone), dos::kOk);
  EXPECT_EQ(ReadAllOrFail(file, 6000).size(), 6000u);
  EXPECT_EQ(ReadAllOrFail(file, 6000).size(), 4000u);
  file.Close();

  dos::File write_only;
  ASSERT_EQ(write_only.Open(path, dos::Access::kWrite, dos::Share::kDenyNone), dos::kOk);
  char b;
  try {
    ReadOrFail(write_only, &b, 1);
    FAIL() << "no run-time error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.ErrorCode, dos::kAccessDenied);
  }
}

}  // namespace
}  // namespace vesk

// Node files: the activity file, the paging mode and the sysop's availability.
#include "bbs/node_files.h"

#include <gtest/gtest.h>

#include <optional>

#include "bbs/bbs_config.h"
#include "bbs/bbs_fixture.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "platform/dos.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

// Checks the files a node keeps about itself and the sysop, using real files in a temporary
// directory and a clock the tests set. NodeFileDirectory chooses where the activity file goes, and
// the multi-node switch decides whether it is written. SysopAvailable joins three inputs: the mode
// in PAGESTAT.RA, the paging hours of the current weekday and the time. Mode 2 means no and mode 3
// means yes whatever the hour; any other mode tested leaves the answer to the hours.
constexpr size_t kMultiNode = 1538;
constexpr size_t kSemaphorePath = 3027;

class NodeFilesTest : public testing::BbsFilesTest {
 protected:
  // The base class sets up first, so the directory and node number given here are the ones in
  // force.
  void SetUp() override {
    BbsFilesTest::SetUp();
    Door().SystemDirectory = dir.MakeDir("sys") + "/";
    Door().NodeNumber = 2;
  }
  void SetHours(int day, std::string_view start, std::string_view end) {
    Config().SetPagingHoursStart(day, start);
    Config().SetPagingHoursEnd(day, end);
  }
  // A Tuesday (weekday 2) at hh:mm.
  void At(uint8_t hour, uint8_t minute) { host.clock.Set({1999, 12, 21, 2, hour, minute, 30, 0}); }
  // Gives the error code with which `body` ended the program, or 0 if it returned normally. A
  // plain function pointer is taken, so a lambda passed here cannot capture anything.
  static int RunErrorOf(void (*body)()) {
    const std::optional<ProgramEnd> end = testing::EndOf(body);
    return end ? end->ErrorCode : 0;
  }
};

TEST_F(NodeFilesTest, NodeFileDirectoryIsTheSemaphorePathElseTheSystemDirectory) {
  EXPECT_EQ(NodeFileDirectory(), Door().SystemDirectory);
  // A missing final backslash is added, one already there is not doubled, and a path of blanks
  // counts as none.
  Config().SetStr(kSemaphorePath, 60, "C:\\RA\\SEM");
  EXPECT_EQ(NodeFileDirectory(), "C:\\RA\\SEM\\");
  Config().SetStr(kSemaphorePath, 60, "C:\\RA\\SEM\\");
  EXPECT_EQ(NodeFileDirectory(), "C:\\RA\\SEM\\");
  Config().SetStr(kSemaphorePath, 60, "   ");
  EXPECT_EQ(NodeFileDirectory(), Door().SystemDirectory);
}

TEST_F(NodeFilesTest, ActivityFileIsWrittenOnlyForMultiNodeButAlwaysErased) {
  // The directory exists from the start, so the missing file below is due to the multi-node switch
  // and not to a failed write.
  Config().SetStr(kSemaphorePath, 60, dir.MakeDir("sem"));
  WriteActivityFile("Browsing");
  EXPECT_FALSE(dir.Exists("sem/UserDoes.2"));

  Config().SetBool(kMultiNode, true);
  WriteActivityFile("Browsing files");
  EXPECT_EQ(dir.Read("sem/UserDoes.2"), "Browsing files\r\n");
  WriteActivityFile("Door");  // rewritten, not appended
  EXPECT_EQ(dir.Read("sem/UserDoes.2"), "Door\r\n");

  // Erasing ignores the switch, so a file written while it was on does not stay behind.
  Config().SetBool(kMultiNode, false);
  EraseActivityFile();
  EXPECT_FALSE(dir.Exists("sem/UserDoes.2"));
  EraseActivityFile();  // nothing to delete: ignored
  EXPECT_EQ(Program().ErrorCode, 0);
}

TEST_F(NodeFilesTest, ActivityFileErrorsAreIgnored) {
  Config().SetBool(kMultiNode, true);
  // Both calls fail on the missing directory; neither may end the program or create the path.
  Config().SetStr(kSemaphorePath, 60, dir.path() + "/no/such/dir");
  WriteActivityFile("x");
  EraseActivityFile();
  EXPECT_FALSE(dir.Exists("no"));
}

TEST_F(NodeFilesTest, ReadPageStatusTable) {
  EXPECT_EQ(ReadPageStatus(), 1);  // no file
  // Only the first line counts, ended by CR, LF or 1Ah. Leading blanks and a $ prefix are
  // accepted, while a trailing blank or an empty line gives mode 1. The number is cut to a byte:
  // 258 - 256 = 2.
  struct Case {
    const char* contents;
    uint8_t mode;
  } cases[] = {
      {"3\r\n", 3}, {"2", 2}, {"  3\r\n", 3}, {"x\r\n", 1}, {"", 1}, {"3 \r\n", 1},
      {"\r\n3\r\n", 1}, {"258\r\n", 2}, {"$03\r\n", 3}, {"3\x1A" "junk", 3}, {"2\n9", 2},
  };
  for (const Case& c : cases) {
    dir.Write("sys/PAGESTAT.RA", c.contents);
    EXPECT_EQ(ReadPageStatus(), c.mode) << '"' << c.contents << '"';
  }
}

TEST_F(NodeFilesTest, WritePageStatusWritesTheModeAndALineEnd) {
  // The old contents are longer than the new, so bytes left over from them would show.
  dir.Write("sys/PAGESTAT.RA", "1234567890\r\n");
  WritePageStatus(2);
  EXPECT_EQ(dir.Read("sys/PAGESTAT.RA"), "2\r\n");
  EXPECT_EQ(ReadPageStatus(), 2);
  WritePageStatus(3);
  EXPECT_EQ(ReadPageStatus(), 3);
}

TEST_F(NodeFilesTest, WritePageStatusFailureIsARunTimeError) {
  Door().SystemDirectory = dir.path() + "/no/such/dir/";
  // Unlike the activity file, a mode that cannot be saved is reported as an error.
  EXPECT_EQ(RunErrorOf([] { WritePageStatus(3); }), platform::dos::kPathNotFound);
}

TEST_F(NodeFilesTest, PagingHoursRunningPastMidnight) {
  // The start is later than the end, so a time after the start or before the end is enough. Both
  // limits are excluded, to the minute: At sets 30 seconds, yet 22:00 is still refused and 22:01
  // accepted.
  SetHours(2, "22:00", "06:00");
  // Equal hours mean always available, so using this entry by mistake would make 12:00 pass.
  SetHours(0, "00:00", "00:00");  // other days must not be used
  struct Case {
    uint8_t hour, minute;
    bool available;
  } cases[] = {
      {23, 30, true}, {5, 0, true}, {12, 0, false}, {22, 0, false}, {22, 1, true},
      {6, 0, false},  {5, 59, true}, {0, 0, true},
  };
  for (const Case& c : cases) {
    At(c.hour, c.minute);
    EXPECT_EQ(SysopAvailable(), c.available) << int{c.hour} << ":" << int{c.minute};
  }
}

TEST_F(NodeFilesTest, PagingHoursWithinOneDayHaveExclusiveLimits) {
  // Here the time must be after the start and before the end.
  SetHours(2, "08:00", "22:00");
  struct Case {
    uint8_t hour, minute;
    bool available;
  } cases[] = {{8, 0, false}, {8, 1, true}, {21, 59, true}, {22, 0, false}, {3, 0, false}};
  for (const Case& c : cases) {
    At(c.hour, c.minute);
    EXPECT_EQ(SysopAvailable(), c.available) << int{c.hour} << ":" << int{c.minute};
  }
  // The weekday picks the entry: Sunday's hours are empty, Tuesday's are not.
  host.clock.Set({1999, 12, 19, 0, 3, 0, 0, 0});
  EXPECT_TRUE(SysopAvailable());
}

TEST_F(NodeFilesTest, EmptyPagingHoursMeanAlwaysAvailable) {
  for (auto [h, m] : {std::pair{0, 0}, {12, 0}, {23, 59}}) {
    At(static_cast<uint8_t>(h), static_cast<uint8_t>(m));
    EXPECT_TRUE(SysopAvailable()) << h << ":" << m;
  }
}

TEST_F(NodeFilesTest, PageStatusOverridesTheHours) {
  SetHours(2, "08:00", "22:00");
  // Each mode is tried at an hour that alone would give the opposite answer: 2 at noon, 3 at
  // 03:00.
  At(12, 0);
  dir.Write("sys/PAGESTAT.RA", "2\r\n");
  EXPECT_FALSE(SysopAvailable());
  At(3, 0);
  dir.Write("sys/PAGESTAT.RA", "3\r\n");
  EXPECT_TRUE(SysopAvailable());
  dir.Write("sys/PAGESTAT.RA", "x\r\n");  // as mode 1: follows the hours
  EXPECT_FALSE(SysopAvailable());
  dir.Write("sys/PAGESTAT.RA", "7\r\n");  // an unknown mode follows the hours too
  EXPECT_FALSE(SysopAvailable());
  // Mode 7 is still in the file; within the hours it now gives true.
  At(12, 0);
  EXPECT_TRUE(SysopAvailable());
}

}  // namespace
}  // namespace vesk

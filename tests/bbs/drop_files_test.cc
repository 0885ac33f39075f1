// The drop files on real files: EXITINFO.BBS read and written back, the COM
// port from DORINFO1.DEF, the caller's USERON.BBS entry.
#include "bbs/drop_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "bbs/bbs_config.h"
#include "bbs/bbs_fixture.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "support/program_end.h"
#include "support/ra_files.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace vesk {
namespace {

using testing::Captured;
using testing::EndOf;

namespace dos = platform::dos;
using testing::ReadFile;

// The whole record as a string, so that a comparison also covers bytes for which a test calls no
// accessor.
std::string Bytes(const ExitInfoRecord& r) { return testing::RecordBytes(r); }

class DropFilesTest : public testing::NodeDirectoryTest {
 protected:
  void SetUp() override {
    // The base must run first: it resets the door and creates `sys`, which the next lines rely on.
    NodeDirectoryTest::SetUp();
    Door().SystemDirectory = AddBackslash(sys);
    // With multi-node on, DORINFO1.DEF is looked for in the current directory instead of the
    // system directory.
    Config().SetMultiNode(true);
  }

  std::string ExitInfoFile() const { return node + "/EXITINFO.BBS"; }
};

// --- EXITINFO.BBS ---------------------------------------------------------

TEST_F(DropFilesTest, ReadsTheCallersRecordAndTheEmulationFlags) {
  // Bit 08h of the first attribute byte means ANSI, and bit 02h of the second means Avatar. F7h
  // and FDh set every bit but those two, so neighbouring bits must not switch a flag on.
  struct Case {
    uint8_t attributes, attributes2;
    bool ansi, avatar;
  } cases[] = {
      {0x08, 0x00, true, false}, {0xF7, 0xFD, false, false}, {0x00, 0x02, false, true},
      {0xFF, 0xFF, true, true},  {0x08, 0x02, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attributes " << int(c.attributes) << "/" << int(c.attributes2));
    ExitInfoRecord record = testing::MakeExitInfo();
    record.SetUserAttributes(c.attributes);
    record.SetUserAttributes2(c.attributes2);
    testing::WriteExitInfo(node, record);
    // Both flags start as the opposite of what is expected, so the read has to clear them as well
    // as set them.
    Door().AnsiEnabled = !c.ansi;
    Door().AvatarEnabled = !c.avatar;
    ReadExitInfo();
    EXPECT_EQ(Door().AnsiEnabled, c.ansi);
    EXPECT_EQ(Door().AvatarEnabled, c.avatar);
    EXPECT_TRUE(Door().ExitInfoLoaded);
    EXPECT_EQ(ExitInfo().UserName(), "Sample Caller");
    // This holds only while the stored time left is not 0, since the read turns 0 into 1.
    EXPECT_EQ(Bytes(ExitInfo()), Bytes(record));
  }
  EXPECT_EQ(Captured(), "");
}

TEST_F(DropFilesTest, NoTimeLeftGivesTheCallerOneMinute) {
  // Pairs of stored and expected minutes. Only 0 is raised; 65535 must stay as it is, which a
  // signed reading of the 16 bits would take for a negative time.
  const std::pair<uint16_t, uint16_t> cases[] = {{0, 1}, {1, 1}, {60, 60}, {65535, 65535}};
  for (auto [stored, expected] : cases) {
    ExitInfoRecord record = testing::MakeExitInfo();
    record.SetTimeLeft(stored);
    testing::WriteExitInfo(node, record);
    ReadExitInfo();
    EXPECT_EQ(ExitInfo().TimeLeft(), expected) << "stored " << stored;
  }
}

TEST_F(DropFilesTest, FindsTheFileWhateverTheCaseOfItsName) {
  // The door's path ends in EXITINFO.BBS in capitals, while the file on disk is in small letters.
  testing::WriteExitInfo(node, testing::MakeExitInfo(), "exitinfo.bbs");
  ReadExitInfo();
  EXPECT_EQ(ExitInfo().UserName(), "Sample Caller");
}

TEST_F(DropFilesTest, AShortFileIsAcceptedAndWrittenBackAtFullLength) {
  ExitInfoRecord full = testing::MakeExitInfo();
  // Time left and status page lie behind the cut at 700. Their values here are neither 0 nor 1, so
  // the results below can only come from the zero-filled rest of the record.
  full.SetTimeLeft(45);
  full.SetStatusLinePage(4);
  // Cut behind UserLocation: the fields further on are missing.
  std::string bytes = Bytes(full).substr(0, 700);
  testing::WriteBytes(ExitInfoFile(), bytes);

  ReadExitInfo();
  EXPECT_EQ(ExitInfo().UserName(), "Sample Caller");
  EXPECT_EQ(ExitInfo().UserLocation(), "Springfield");
  EXPECT_EQ(ExitInfo().TimeLeft(), 1);  // read as zero, then the one minute
  EXPECT_EQ(ExitInfo().StatusLinePage(), 0);
  EXPECT_EQ(ExitInfo().ScreenLength(), 0);

  WriteBackExitInfo();
  const std::string after = ReadFile(ExitInfoFile());
  ASSERT_EQ(after.size(), ExitInfoRecord::kSize);
  // The stored part is unchanged because the one field a write-back stamps, TimeOfCreation at
  // 1307, lies behind the first 700 bytes.
  EXPECT_EQ(after.substr(0, 700), bytes);
  // The record in memory must match the file after the write-back, so the new creation time has to
  // be set there too.
  EXPECT_EQ(after, Bytes(ExitInfo()));
}

TEST_F(DropFilesTest, WriteBackKeepsTheTailOfALongerFile) {
  const std::string tail = "tail the BBS keeps behind the record\r\n";
  ExitInfoRecord record = testing::MakeExitInfo();
  testing::WriteBytes(ExitInfoFile(), Bytes(record) + tail);
  ReadExitInfo();
  ExitInfo().SetTimeLeft(17);
  WriteBackExitInfo();
  const std::string after = ReadFile(ExitInfoFile());
  // The size shows that the write-back replaces the record in place and does not truncate the file
  // to it.
  ASSERT_EQ(after.size(), ExitInfoRecord::kSize + tail.size());
  EXPECT_EQ(after.substr(ExitInfoRecord::kSize), tail);
  EXPECT_EQ(after.substr(0, ExitInfoRecord::kSize), Bytes(ExitInfo()));
  EXPECT_EQ(ExitInfo().TimeLeft(), 17);
}

TEST_F(DropFilesTest, WriteBackChangesOnlyTimeOfCreation) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(20240607);
  ExitInfoRecord record;
  // Random bytes also fill the gaps between fields and the unused ends of strings. A record
  // rebuilt field by field would lose them and fail the comparison below.
  for (uint8_t& b : record.bytes) b = static_cast<uint8_t>(random());
  record.SetTimeLeft(7);  // not 0, which the read would turn into 1
  const std::string bytes = testing::RecordBytes(record);
  testing::WriteBytes(ExitInfoFile(), bytes);

  // 13:05:09 is stamped as "13:05"; the seconds are dropped.
  host.clock.Set({1995, 6, 7, 3, 13, 5, 9, 0});
  ReadExitInfo();
  WriteBackExitInfo();

  const std::string after = ReadFile(ExitInfoFile());
  ASSERT_EQ(after.size(), bytes.size());
  // TimeOfCreation: length byte and five characters at 1307.
  EXPECT_EQ(after.substr(1307, 6), std::string("\x05" "13:05"));
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Skips the six bytes of the stamp, 1307 to 1312, which were checked above.
    if (i >= 1307 && i < 1313) continue;
    ASSERT_EQ(after[i], bytes[i]) << "byte " << i;
  }
}

TEST_F(DropFilesTest, WriteBackSetsTimeOfCreationEvenWhenNothingElseChanged) {
  ExitInfoRecord record = testing::MakeExitInfo();
  // A time unlike the clock's 23:59, so that a stamp left as it was would show.
  record.SetTimeOfCreation("01:02");
  testing::WriteExitInfo(node, record);
  host.clock.Set({1995, 6, 7, 3, 23, 59, 0, 0});
  ReadExitInfo();
  WriteBackExitInfo();
  ExitInfoRecord after;
  const std::string bytes = ReadFile(ExitInfoFile());
  ASSERT_EQ(bytes.size(), ExitInfoRecord::kSize);
  std::copy(bytes.begin(), bytes.end(), after.bytes.begin());
  EXPECT_EQ(after.TimeOfCreation(), "23:59");
}

// The messages about EXITINFO.BBS go to the console channel (the local
// console and standard error) whatever standard output is: read again after
// a program ran, the door is open and standard output is the caller's.
TEST_F(DropFilesTest, AMissingFileStopsTheDoorWithItsMessage) {
  ::testing::internal::CaptureStderr();
  // EndOf runs the function and gives the codes the door ended with, or nothing if the function
  // returned normally.
  auto end = EndOf(ReadExitInfo);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->ExitCode, 0);
  EXPECT_EQ(end->ErrorCode, 0);
  EXPECT_EQ(Captured(), "");
  // Only the end is compared, since a line with the path and the system's reason comes first on
  // standard error; the start-up test at the end of the file compares the whole text.
  EXPECT_TRUE(err.ends_with("\n\xFE Error opening EXITINFO.BBS! (READ)\r\n")) << err;
  EXPECT_EQ(TrimRight(host.Row(1)), "\xFE Error opening EXITINFO.BBS! (READ)");
  // The flag has to stay false, because it keeps a later write-back from putting an unread record
  // into the file.
  EXPECT_FALSE(Door().ExitInfoLoaded);
}

TEST_F(DropFilesTest, AFileHeldByAnotherStopsTheDoor) {
  // The read keeps writers out: it fails while another has the file with all
  // access denied, and also while another has it open for writing.
  const std::pair<const char*, dos::Share> holders[] = {{"holder denies all", dos::Share::kDenyAll},
                                                        {"holder writes, denies nothing", dos::Share::kDenyNone}};
  testing::WriteExitInfo(node, testing::MakeExitInfo());
  for (auto [what, share] : holders) {
    SCOPED_TRACE(what);
    // Each holder starts with an empty capture, so output from the first pass cannot be counted
    // against the second.
    Captured().clear();
    // Declared inside the loop because the first holder denies all access and has to be gone
    // before the second can open the same file.
    dos::File other;
    ASSERT_EQ(other.Open(ExitInfoFile(), dos::Access::kReadWrite, share), dos::kOk);
    ::testing::internal::CaptureStderr();
    auto end = EndOf(ReadExitInfo);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->ExitCode, 0);
    EXPECT_EQ(Captured(), "");
    EXPECT_TRUE(err.ends_with("\n\xFE Error opening EXITINFO.BBS! (READ)\r\n")) << err;
    // The flag is false from the reset and no pass may set it, since neither read gets as far as
    // the record.
    EXPECT_FALSE(Door().ExitInfoLoaded);
  }
}

TEST_F(DropFilesTest, AReaderThatDeniesNothingDoesNotStopTheRead) {
  testing::WriteExitInfo(node, testing::MakeExitInfo());
  dos::File other;
  // Differs from the refused holders above only in access: a read handle is compatible with a read
  // that keeps writers out.
  ASSERT_EQ(other.Open(ExitInfoFile(), dos::Access::kRead, dos::Share::kDenyNone), dos::kOk);
  ReadExitInfo();
  EXPECT_TRUE(Door().ExitInfoLoaded);
}

TEST_F(DropFilesTest, WriteBackOfANeverLoadedRecordWritesNothing) {
  const std::string bytes = Bytes(testing::MakeExitInfo());
  testing::WriteBytes(ExitInfoFile(), bytes);
  // Changes the record in memory without a read before it, so ExitInfoLoaded is still false. Were
  // the record written, the file would differ from `bytes`.
  ExitInfo().SetTimeLeft(99);
  auto end = EndOf(WriteBackExitInfo);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->ExitCode, 0);
  EXPECT_EQ(ReadFile(ExitInfoFile()), bytes);
  EXPECT_EQ(Captured(), "");
}

TEST_F(DropFilesTest, WriteBackNeverCreatesTheFile) {
  testing::WriteExitInfo(node, testing::MakeExitInfo());
  ReadExitInfo();
  // The file vanishes between the read and the write-back, as it might while the door runs. The
  // record counts as loaded, so the write-back does get as far as opening the file.
  std::remove(ExitInfoFile().c_str());
  ::testing::internal::CaptureStderr();
  auto end = EndOf(WriteBackExitInfo);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->ExitCode, 0);
  // Even this failure ends the door with both codes 0; only the message tells of it.
  EXPECT_EQ(end->ErrorCode, 0);
  EXPECT_FALSE(dir.Exists("node/EXITINFO.BBS"));
  EXPECT_EQ(Captured(), "");
  // The message gives the full path the door tried and ends with three bells.
  EXPECT_TRUE(err.ends_with("\nError while opening: " + Door().ExitInfoPath +
                            " (Write)\r\nPlease check this out and run again.\r\n\a\a\a"))
      << err;
}

TEST_F(DropFilesTest, WriteBackDeniesOthersAllAccess) {
  // Even a plain reader that denies nothing refuses the write-back, which
  // wants the file to itself.
  const std::string bytes = Bytes(testing::MakeExitInfo());
  testing::WriteBytes(ExitInfoFile(), bytes);
  // The read has to come before the other reader opens the file, so that the record is loaded and
  // the refusal below comes from the open itself.
  ReadExitInfo();
  dos::File reader;
  ASSERT_EQ(reader.Open(ExitInfoFile(), dos::Access::kRead, dos::Share::kDenyNone), dos::kOk);
  ::testing::internal::CaptureStderr();
  auto end = EndOf(WriteBackExitInfo);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->ExitCode, 0);
  // The file is unchanged down to its creation time, so nothing was written before the open was
  // refused.
  EXPECT_EQ(ReadFile(ExitInfoFile()), bytes);
  EXPECT_NE(err.find("\nError while opening: "), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\a\a\a")) << err;
  EXPECT_EQ(Captured(), "");
}

TEST_F(DropFilesTest, WithoutMultiNodeTheDropFilesAreInTheSystemDirectory) {
  Config().SetMultiNode(false);
  // The two files name different ports, so the digit tells which directory was read: 3 for the
  // system directory, 4 for the node's.
  testing::WriteDorInfo(sys, testing::DorInfoLines("COM3"));
  testing::WriteDorInfo(node, testing::DorInfoLines("COM4"));
  ReadDorInfo();
  EXPECT_EQ(Door().ComPortDigit, 3);
}

// --- DORINFO1.DEF -----------------------------------------------------------

TEST_F(DropFilesTest, LineFourOfDorInfoGivesTheComPort) {
  const std::string long_line(200, 'x');
  struct Case {
    const char* what;
    std::optional<std::string> text;  // nothing: no file
    uint8_t expected;
  } cases[] = {
      {"COM1", "BBS\r\nSam\r\nSysop\r\nCOM1\r\n0 BAUD,N,8,1\r\n", 1},
      {"COM2", "BBS\r\nSam\r\nSysop\r\nCOM2\r\n", 2},
      {"COM0 (local)", "BBS\r\nSam\r\nSysop\r\nCOM0\r\n", 0},
      {"LF line ends", "BBS\nSam\nSysop\nCOM2\n", 2},
      {"no line end at the end", "BBS\r\nSam\r\nSysop\r\nCOM4", 4},
      {"more after the digit", "BBS\r\nSam\r\nSysop\r\nCOM3:38400\r\n", 3},
      {"an over-long line counts once", "BBS\r\n" + long_line + "\r\nSysop\r\nCOM2\r\n", 2},
      {"digit taken modulo 256", "BBS\r\nSam\r\nSysop\r\nCOM/\r\n", 255},
      {"Ctrl-Z ends the text", "BBS\r\nSam\r\nSysop\r\n\x1A" "COM2\r\n", 0},
      // No fourth character to read: no port rather than a guessed one.
      {"only three lines", "BBS\r\nSam\r\nSysop\r\n", 0},
      {"line 4 shorter than four characters", "BBS\r\nSam\r\nSysop\r\nCOM\r\nCOM2\r\n", 0},
      {"empty file", "", 0},
      {"no file", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous row's file has to go, or the row without a file would read the empty one left
    // by the row before it.
    std::remove((node + "/DORINFO1.DEF").c_str());
    if (c.text) testing::WriteBytes(node + "/DORINFO1.DEF", *c.text);
    // Rows that expect 0 therefore show that no port was set, not that an earlier one was cleared.
    Door().ComPortDigit = 0;
    ReadDorInfo();
    EXPECT_EQ(Door().ComPortDigit, c.expected);
  }
  EXPECT_EQ(Captured(), "");
}

// --- USERON.BBS --------------------------------------------------------------

TEST_F(DropFilesTest, TheLastMatchingUserOnEntryGivesTheNode) {
  // The name must be in the record before ReadDorInfo, which also searches USERON.BBS for it.
  ExitInfo().SetUserName("Sample Caller");
  testing::WriteUserOn(sys, {testing::MakeUserOn("Sample Caller", 3), testing::MakeUserOn("Other Caller", 4),
                             testing::MakeUserOn("Sample Caller", 5), testing::MakeUserOn("Third Caller", 6)});
  ReadDorInfo();
  EXPECT_EQ(Door().NodeNumber, 5);
  EXPECT_TRUE(DropFiles().UserOnFound);
  EXPECT_EQ(DropFiles().UserOnIndex, 2);
  EXPECT_EQ(DropFiles().UserOnEntry.Line(), 5);
}

TEST_F(DropFilesTest, UserOnIsSharedWithTheOtherNodes) {
  // Other nodes keep USERON.BBS open for writing; the door reads and rewrites
  // it beside them.
  ExitInfo().SetUserName("Sample Caller");
  const std::string path = testing::WriteUserOn(sys, {testing::MakeUserOn("Sample Caller", 4)});
  dos::File other_node;
  // The other node holds the file open for reading and writing during both calls below. An open
  // that denied others write access would fail against this handle.
  ASSERT_EQ(other_node.Open(path, dos::Access::kReadWrite, dos::Share::kDenyNone), dos::kOk);
  ReadDorInfo();
  EXPECT_EQ(Door().NodeNumber, 4);
  ExitInfo().SetUserLocation("Capital City");
  // Takes the caller's data from ExitInfo, here the changed location, and writes it over the entry
  // that ReadDorInfo found.
  UpdateUserOnEntry();
  UserOnRecord entry;
  const std::string after = ReadFile(path);
  ASSERT_EQ(after.size(), UserOnRecord::kSize);
  std::copy(after.begin(), after.end(), entry.bytes.begin());
  EXPECT_EQ(entry.City(), "Capital City");
}

TEST_F(DropFilesTest, TheUserOnMatchIsExact) {
  // Near misses: other case, a trailing blank, one letter short, and no name at all.
  const char* names[] = {"sample caller", "SAMPLE CALLER", "Sample Caller ", "Sample Calle", ""};
  for (const char* other : names) {
    SCOPED_TRACE(other);
    // Forgets the previous pass's search result and, with the node number below, makes sure that a
    // match would be noticed in each pass.
    DropFiles() = {};
    Door().NodeNumber = 1;
    ExitInfo().SetUserName("Sample Caller");
    testing::WriteUserOn(sys, {testing::MakeUserOn(other, 3)});
    ReadDorInfo();
    EXPECT_EQ(Door().NodeNumber, 1);
    EXPECT_FALSE(DropFiles().UserOnFound);
  }
}

// A record without a caller's name (no caller) is on no line: the empty
// entries of free lines must not give this node another line's number, whose
// activity file the exit would then delete and whose entry the hand-over to
// an external program would overwrite.
TEST_F(DropFilesTest, AnEmptyUserNameMatchesNoFreeLine) {
  ExitInfo().SetUserName("");
  // Compared by plain equality, the empty name would match the last two entries, and the later one
  // would make this node 4.
  testing::WriteUserOn(sys, {testing::MakeUserOn("Other Caller", 2), testing::MakeUserOn("", 3, ""),
                             testing::MakeUserOn("", 4, "")});
  ReadDorInfo();
  EXPECT_EQ(Door().NodeNumber, 1);
  EXPECT_FALSE(DropFiles().UserOnFound);
}

TEST_F(DropFilesTest, ATornLastUserOnEntryIsNotTaken) {
  ExitInfo().SetUserName("Sample Caller");
  // The second record stops after 100 of its 214 bytes. It carries the same name and would, as the
  // last match, give node 7 if it were taken.
  std::string bytes = testing::RecordBytes(testing::MakeUserOn("Sample Caller", 2)) +
                      testing::RecordBytes(testing::MakeUserOn("Sample Caller", 7)).substr(0, 100);
  testing::WriteBytes(sys + "/USERON.BBS", bytes);
  ReadDorInfo();
  EXPECT_EQ(Door().NodeNumber, 2);
  EXPECT_EQ(DropFiles().UserOnIndex, 0);
}

TEST_F(DropFilesTest, WithoutUserOnTheNodeStaysOne) {
  ExitInfo().SetUserName("Sample Caller");
  testing::WriteUserOn(node, {testing::MakeUserOn("Sample Caller", 3)});  // not in the system directory
  ReadDorInfo();
  EXPECT_EQ(Door().NodeNumber, 1);
  EXPECT_FALSE(DropFiles().UserOnFound);
  // With no entry found the update has to do nothing: it neither ends the door nor creates the
  // file.
  UpdateUserOnEntry();  // nothing to rewrite
  EXPECT_FALSE(dir.Exists("sys/USERON.BBS"));
}

TEST_F(DropFilesTest, UpdateRewritesOnlyTheCallersEntry) {
  std::mt19937 random(7);
  // Builds an entry with random bytes in all places but name and line, so that a byte changed by
  // mistake shows up in the comparison.
  auto noisy = [&random](std::string_view name, uint8_t line) {
    UserOnRecord r;
    for (uint8_t& b : r.bytes) b = static_cast<uint8_t>(random());
    // Name and line are set after the random fill, which would otherwise overwrite them.
    r.SetName(name);
    r.SetLine(line);
    return r;
  };
  const std::vector<UserOnRecord> records = {noisy("First", 1), noisy("Sample Caller", 2), noisy("Third", 3)};
  const std::string path = testing::WriteUserOn(sys, records);
  const std::string before = ReadFile(path);

  ExitInfo().SetUserName("Sample Caller");
  ReadDorInfo();
  // Index 1 puts the caller's entry at bytes 214 to 427, the range the checks below cut out.
  ASSERT_EQ(DropFiles().UserOnIndex, 1);
  // The name no longer matches the one in the file, so the update has to go by the index it
  // remembered and not search again.
  ExitInfo().SetUserName("Sample Caller Renamed");
  // These 44 characters are cut to the 35 the field holds.
  ExitInfo().SetUserHandle("A handle of more than thirty-five characters");
  ExitInfo().SetUserLocation("Shelbyville");
  // Status and status text are set on the remembered entry itself, while name, handle and city are
  // taken from ExitInfo by the update.
  DropFiles().UserOnEntry.SetStatus(255);
  DropFiles().UserOnEntry.SetStatusText("Door");
  UpdateUserOnEntry();

  const std::string after = ReadFile(path);
  ASSERT_EQ(after.size(), before.size());
  // The records before and after the caller's must be the same byte for byte, since they belong to
  // other nodes.
  EXPECT_EQ(after.substr(0, 214), before.substr(0, 214));
  EXPECT_EQ(after.substr(428), before.substr(428));
  UserOnRecord entry;
  std::copy(after.begin() + 214, after.begin() + 428, entry.bytes.begin());
  EXPECT_EQ(entry.Name(), "Sample Caller Renamed");
  EXPECT_EQ(entry.Handle(), ExitInfo().UserHandle());
  EXPECT_EQ(entry.Handle().size(), 35u);
  EXPECT_EQ(entry.City(), "Shelbyville");
  EXPECT_EQ(entry.Status(), 255);
  EXPECT_EQ(entry.StatusText(), "Door");
  // The line number is no part of the caller's data and stays as it was read.
  EXPECT_EQ(entry.Line(), 2);
  // Bytes no field covers keep what the BBS wrote.
  for (size_t off : {size_t{73}, size_t{74}, size_t{102}, size_t{114}, size_t{213}}) {
    // The remembered entry has to keep the raw bytes that were read; one built afresh from its
    // fields would lose these.
    EXPECT_EQ(entry.bytes[off], records[1].bytes[off]) << "byte " << off;
  }
}

// --- the messages reach the local console and standard error -----------------

TEST_F(DropFilesTest, TheStartUpMessageShowsOnTheConsoleAndStandardError) {
  // Undoes the fixture's capture of standard output, so that the message takes the path it has
  // before the door is open.
  RestoreConsoleChannels();
  ::testing::internal::CaptureStderr();
  auto end = EndOf(ReadExitInfo);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(end.has_value());
  // Standard error names the file and the reason first; the screen shows the
  // door's own message only.
  EXPECT_EQ(err, "vesk: cannot open " + Door().ExitInfoPath + ": No such file or directory\n"
                 "\xFE Error opening EXITINFO.BBS! (READ)\r\n");
  // The row is padded with blanks to the screen's width, hence the trim. With the message on row
  // 1, the line naming the file and the reason was not shown above it.
  EXPECT_EQ(TrimRight(host.Row(1)), "\xFE Error opening EXITINFO.BBS! (READ)");
}

}  // namespace
}  // namespace vesk

#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vesk::platform::dos {
namespace {

using vesk::testing::ReadFile;
using vesk::testing::TempDir;

// Reads on from the current position in pieces of up to 256 bytes. A read error ends the loop just
// as the end of the file does, so callers notice one only through the text they compare.
std::string ReadAll(File& f) {
  std::string out;
  char buffer[256];
  size_t got = 0;
  while (f.Read(buffer, sizeof buffer, &got) == kOk && got > 0) out.append(buffer, got);
  return out;
}

// Lists names in their real spelling on disk, which a lookup that ignores case cannot reveal. A
// directory that cannot be opened gives an empty set.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

// Every test runs in a fresh temporary directory that is also the current
// directory; the drive variables are cleared.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be saved before chdir, or TearDown would have no way back.
    old_cwd_ = CurrentDirectory();
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // A drive variable inherited from the shell would change results, such as the case that
    // expects D: to be unmapped.
    for (char c = 'A'; c <= 'Z'; ++c) unsetenv((std::string("VESK_DRIVE_") + c).c_str());
    unsetenv("VESK_DRIVE_c");
  }
  // Runs before the members are destroyed, so the process has left the temporary directory by the
  // time dir_ goes away.
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }

  // Writes files whose content is their own name, so that reading one tells
  // which file was found.
  void Files(std::initializer_list<const char*> names) {
    // The content is the whole relative name, "both/a" for instance, so that two files differing
    // only in case or directory can be told apart.
    for (const char* n : names) dir_.Write(n, n);
  }

  TempDir dir_;
  std::string old_cwd_;
};

// ---- Path resolution -------------------------------------------------------------

struct ResolveCase {
  const char* path;      // "@" stands for the temporary directory
  const char* expected;  // file (relative to it) whose content is read, or nullptr
  int error;             // expected code when expected is nullptr
};

// The expansion happens at run time because the temporary directory's name is not known when the
// table is written.
std::string Expand(const char* pattern, const std::string& root) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (*p == '@') out += root;
    else out += *p;
  }
  return out;
}

TEST_F(DosTest, ResolvesPathsLikeDos) {
  Files({"CONFIG.RA", "sub/Data.txt", "Mixed/inner/File.BIN", "both/a", "both/A", "lower/config.ra",
         "caf\x82", "hi/\x8E", "three/Name.Txt", "three/NAME.TXT", "three/name.txt", "two/aB", "two/Ab"});
  setenv("VESK_DRIVE_C", dir_.path().c_str(), 1);
  setenv("VESK_DRIVE_R", (dir_.path() + "/sub/").c_str(), 1);
  const ResolveCase cases[] = {
      {"@/CONFIG.RA", "CONFIG.RA", 0},
      {"@/config.ra", "CONFIG.RA", 0},
      {"@/Config.Ra", "CONFIG.RA", 0},
      {"@/\\CONFIG.RA", "CONFIG.RA", 0},  // a backslash appended to a directory ending in "/"
      {"@\\sub\\data.TXT", "sub/Data.txt", 0},
      {"@//sub///DATA.txt", "sub/Data.txt", 0},
      {"@/\\/sub\\/\\data.txt", "sub/Data.txt", 0},
      {"@/MIXED\\Inner/file.bin", "Mixed/inner/File.BIN", 0},
      {"@/both/a", "both/a", 0},  // exact spelling wins over the case variant
      {"@/both/A", "both/A", 0},
      {"@/BOTH/a", "both/a", 0},
      {"@/LOWER/CONFIG.RA", "lower/config.ra", 0},
      // Several case variants: the byte-wise smallest, whether or not it is
      // the spelling in capitals.
      {"@/three/nAmE.tXt", "three/NAME.TXT", 0},
      {"@/THREE/name.TXT", "three/NAME.TXT", 0},
      {"@/two/ab", "two/Ab", 0},
      {"@/two/AB", "two/Ab", 0},
      {"@/CAF\x82", "caf\x82", 0},
      {"@/hi/\x84", nullptr, kFileNotFound},  // bytes >= 80h do not fold
      {"@/sub/./../CONFIG.RA", "CONFIG.RA", 0},
      {"sub\\DATA.TXT", "sub/Data.txt", 0},  // relative to the current directory
      {"Mixed//INNER\\\\file.bin", "Mixed/inner/File.BIN", 0},
      {"C:\\CONFIG.RA", "CONFIG.RA", 0},
      {"c:\\config.ra", "CONFIG.RA", 0},
      {"C:/Sub\\DATA.txt", "sub/Data.txt", 0},
      {"C:CONFIG.RA", "CONFIG.RA", 0},
      {"r:\\DATA.TXT", "sub/Data.txt", 0},  // mapped directory ending in "/"
      {"D:\\CONFIG.RA", nullptr, kPathNotFound},  // no VESK_DRIVE_D
      {"@/nosuch/CONFIG.RA", nullptr, kPathNotFound},
      {"@/sub/nosuch.txt", nullptr, kFileNotFound},
      {"@/CONFIG.RA/x", nullptr, kPathNotFound},  // a file used as a directory
      {"C:\\nosuch\\x", nullptr, kPathNotFound},
      {"nosuch.txt", nullptr, kFileNotFound},
      {"", nullptr, kFileNotFound},
  };
  for (const ResolveCase& c : cases) {
    const std::string path = Expand(c.path, dir_.path());
    SCOPED_TRACE(path);
    int error = -1;
    std::optional<std::string> host = ResolvePath(path, false, &error);
    File f;
    const int open_error = f.Open(path, Access::kRead, Share::kDenyNone);
    if (c.expected != nullptr) {
      ASSERT_TRUE(host.has_value());
      EXPECT_EQ(error, kOk);
      EXPECT_EQ(ReadFile(*host), c.expected);
      ASSERT_EQ(open_error, kOk);
      EXPECT_EQ(ReadAll(f), c.expected);
    } else {
      EXPECT_FALSE(host.has_value());
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(open_error, c.error);
    }
  }
}

// A path ends at its first NUL, as DOS takes the ASCIIZ strings of its
// calls: whatever a record's field holds after one names nothing, and every
// call on the name (open, create, the rewrite through a new file beside it)
// reaches the file named before the NUL, never one made under its own name.
TEST_F(DosTest, APathEndsAtItsFirstNul) {
  Files({"CONFIG.RA", "sub/Data.txt"});
  const std::string root = dir_.path() + "/";
  auto with_nul = [](const std::string& before, const std::string& after) { return before + '\0' + after; };
  struct {
    std::string path;
    const char* expected;  // the file read, or nullptr
    int error;
  } cases[] = {
      {with_nul(root + "CONFIG.RA", "\\R\\EXITINFO.BBS"), "CONFIG.RA", 0},
      {with_nul(root + "sub\\DATA.TXT", "  C:\\x"), "sub/Data.txt", 0},
      {with_nul(root + "nosuch", "/CONFIG.RA"), nullptr, kFileNotFound},
      {with_nul(root + "CONFIG.RA", "") + "/x", "CONFIG.RA", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int error = -1;
    std::optional<std::string> host = ResolvePath(c.path, false, &error);
    if (c.expected == nullptr) {
      EXPECT_FALSE(host.has_value());
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(host->find('\0'), std::string::npos);
    EXPECT_EQ(ReadFile(*host), c.expected);
  }
  // Rewritten through such a name: the file before the NUL, its further bytes kept.
  File f;
  ASSERT_EQ(f.Open(cases[0].path, Access::kReadWrite, Share::kDenyAll), kOk);
  EXPECT_EQ(f.Replace("new", 3, true), kOk) << f.Reason();
  EXPECT_EQ(f.Close(), kOk);
  EXPECT_EQ(dir_.Read("CONFIG.RA"), "newFIG.RA");
  // Made whole through one: the name before the NUL.
  File made;
  EXPECT_EQ(made.CreateWhole(with_nul(root + "MADE.TXT", "\\junk"), "x", 1, Share::kDenyNone), kOk) << made.Reason();
  EXPECT_EQ(made.Close(), kOk);
  EXPECT_EQ(dir_.Read("MADE.TXT"), "x");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 3u) << "CONFIG.RA, sub and MADE.TXT, nothing beside them";
}

TEST_F(DosTest, DriveMappingNeedsTheVariable) {
  Files({"X.TXT"});
  File f;
  EXPECT_EQ(f.Open("C:\\X.TXT", Access::kRead, Share::kDenyNone), kPathNotFound);
  // The variable is looked up at the time of the call: the same Open that has just failed now
  // succeeds.
  setenv("VESK_DRIVE_C", dir_.path().c_str(), 1);
  EXPECT_EQ(f.Open("C:\\X.TXT", Access::kRead, Share::kDenyNone), kOk);
  // A bare drive gives the mapped directory itself, and the error pointer may be null.
  EXPECT_EQ(ResolvePath("C:", false, nullptr), dir_.path());
  // A variable naming a directory that does not exist counts as a missing path, not a missing
  // file.
  setenv("VESK_DRIVE_C", (dir_.path() + "/gone").c_str(), 1);
  int error = 0;
  EXPECT_FALSE(ResolvePath("C:\\X.TXT", false, &error).has_value());
  EXPECT_EQ(error, kPathNotFound);
}

TEST_F(DosTest, CreateReusesTheSpellingOfAnExistingEntry) {
  Files({"Userdoes.1", "sub/x"});
  File f;
  // On a case-sensitive host a plain create would put USERDOES.1 next to Userdoes.1. Reading the
  // old spelling back, and the listing further down, show that there is still one file.
  ASSERT_EQ(f.Create("USERDOES.1"), kOk);
  ASSERT_EQ(f.Write("new", 3), kOk);
  ASSERT_EQ(f.Close(), kOk);
  EXPECT_EQ(dir_.Read("Userdoes.1"), "new");

  // The existing directory is matched without case, while the new file keeps the caller's
  // spelling.
  ASSERT_EQ(f.Create("SUB\\NewFile.TXT"), kOk);
  f.Close();
  EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"Userdoes.1", "sub"}));
  EXPECT_EQ(Entries(dir_ / "sub"), (std::set<std::string>{"x", "NewFile.TXT"}));

  EXPECT_EQ(f.Create("nodir\\NEW.TXT"), kPathNotFound);
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(DosTest, CreateTruncatesAndMakesMode0644) {
  // The umask is process-wide and decides the resulting mode, so it is pinned here and put back at
  // the end.
  const mode_t old_mask = umask(022);
  Files({"old.dat"});
  File f;
  ASSERT_EQ(f.Create("OLD.DAT"), kOk);
  EXPECT_EQ(f.Size(), 0);
  ASSERT_EQ(f.Create("fresh.dat"), kOk);  // a second Create on the same File closes the first
  f.Close();
  struct stat st;
  ASSERT_EQ(stat((dir_ / "fresh.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The file mode still obeys the umask: 0644 with the bits of 077 removed leaves 0600.
  umask(077);
  ASSERT_EQ(f.OpenAppend("masked.log"), kOk);
  f.Close();
  ASSERT_EQ(stat((dir_ / "masked.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  umask(old_mask);
}

TEST_F(DosTest, OpenAppendCreatesOrAppendsToTheMatchingFile) {
  Files({"Ra.Log"});
  File f;
  ASSERT_EQ(f.OpenAppend("RA.LOG"), kOk);
  ASSERT_EQ(f.Seek(0), kOk);  // appending ignores the position
  ASSERT_EQ(f.Write("+1", 2), kOk);
  f.Close();
  // Had the Seek to 0 taken effect, the two bytes would have overwritten the start and left
  // "+1.Log".
  EXPECT_EQ(dir_.Read("Ra.Log"), "Ra.Log+1");
  ASSERT_EQ(f.OpenAppend("new.log"), kOk);
  ASSERT_EQ(f.Write("x", 1), kOk);
  f.Close();
  EXPECT_EQ(dir_.Read("new.log"), "x");
  EXPECT_EQ(f.OpenAppend("nodir/new.log"), kPathNotFound);
}

// ---- File operations ----------------------------------------------------------------

TEST_F(DosTest, ReadWriteSeekSize) {
  File f;
  ASSERT_EQ(f.Create("data.bin"), kOk);
  size_t written = 0;
  ASSERT_EQ(f.Write("0123456789", 10, &written), kOk);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(f.Size(), 10);
  ASSERT_EQ(f.Seek(4), kOk);
  char buffer[16] = {};
  size_t got = 0;
  // From offset 4 this takes "456" and leaves the position at 7. The next read asks for 16 bytes
  // but gets the last three, and the one after that gets none yet still returns kOk: the end of
  // the file is not an error.
  ASSERT_EQ(f.Read(buffer, 3, &got), kOk);
  EXPECT_EQ(std::string(buffer, got), "456");
  ASSERT_EQ(f.Read(buffer, sizeof buffer, &got), kOk);
  EXPECT_EQ(std::string(buffer, got), "789");  // short only at the end
  ASSERT_EQ(f.Read(buffer, sizeof buffer, &got), kOk);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(f.Seek(20), kOk);  // beyond the end, as DOS allows
  ASSERT_EQ(f.Write("!", 1), kOk);
  EXPECT_EQ(f.Size(), 21);
  ASSERT_EQ(f.Close(), kOk);
  // The digits fill offsets 0 to 9, the gap from 10 to 19 reads as zeros, and "!" sits at 20,
  // which makes 21 bytes.
  EXPECT_EQ(dir_.Read("data.bin"), std::string("0123456789") + std::string(10, '\0') + "!");
}

TEST_F(DosTest, AccessAndHandleErrors) {
  Files({"a.txt", "sub/b"});
  File f;
  char c;
  // Starts nonzero so that the check below proves that a failed Read resets the count.
  size_t n = 99;
  EXPECT_EQ(f.Read(&c, 1, &n), kInvalidHandle);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(f.Write("x", 1), kInvalidHandle);
  EXPECT_EQ(f.Seek(0), kInvalidHandle);
  EXPECT_EQ(f.Size(), -1);
  EXPECT_EQ(f.Close(), kInvalidHandle);

  ASSERT_EQ(f.Open("A.TXT", Access::kRead, Share::kDenyNone), kOk);
  EXPECT_EQ(f.Write("x", 1), kAccessDenied);
  // Opening again on a File that is already open replaces the earlier open, so the mode is now
  // write-only.
  ASSERT_EQ(f.Open("A.TXT", Access::kWrite, Share::kDenyNone), kOk);
  EXPECT_EQ(f.Read(&c, 1, &n), kAccessDenied);
  ASSERT_EQ(f.Write("Z", 1), kOk);  // write-only: no truncation, writes from the start
  f.Close();
  EXPECT_EQ(dir_.Read("a.txt"), "Z.txt");

  EXPECT_EQ(f.Open("SUB", Access::kRead, Share::kDenyNone), kAccessDenied);  // a directory
  EXPECT_EQ(f.Open("sub", Access::kReadWrite, Share::kDenyNone), kAccessDenied);
  EXPECT_EQ(f.Create("sub"), kAccessDenied);
  EXPECT_FALSE(f.IsOpen());

  chmod((dir_ / "a.txt").c_str(), 0444);
  // Root is not bound by permission bits, so the refusal can be expected only for an ordinary
  // user.
  if (geteuid() != 0) {
    EXPECT_EQ(f.Open("a.txt", Access::kReadWrite, Share::kDenyNone), kAccessDenied);
  }
  // Denying writes to others must work without write permission on the file itself.
  EXPECT_EQ(f.Open("a.txt", Access::kRead, Share::kDenyWrite), kOk);
}

TEST_F(DosTest, DescriptorsAreCloseOnExec) {
  File f;
  ASSERT_EQ(f.Create("x"), kOk);
  // Without the flag, a program started through exec would inherit the descriptor and could keep
  // the file open after this process has closed it.
  EXPECT_NE(fcntl(f.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(DosTest, MovedFileKeepsItsDescriptor) {
  Files({"m.txt"});
  File a;
  ASSERT_EQ(a.Open("m.txt", Access::kRead, Share::kDenyAll), kOk);
  // The descriptor and the deny-all restriction move together: a is left closed, while b still
  // keeps c out.
  File b = std::move(a);
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(ReadAll(b), "m.txt");
  File c;
  EXPECT_EQ(c.Open("m.txt", Access::kRead, Share::kDenyNone), kAccessDenied);  // b still holds it
  // Assigning an empty File closes what b held, which lifts the restriction for the open that
  // follows.
  b = File();
  EXPECT_EQ(c.Open("m.txt", Access::kRead, Share::kDenyNone), kOk);
}

// Needs no fixture, as it touches no files. EIO is listed under three operations because its code
// depends on what was being done: a read fault, a write fault or a general failure.
TEST(DosErrors, ErrnoMapsToDosCodes) {
  struct {
    int err;
    Operation op;
    int code;
  } cases[] = {
      {ENOENT, Operation::kOther, kFileNotFound},  {ENOTDIR, Operation::kOther, kPathNotFound},
      {EACCES, Operation::kOther, kAccessDenied},  {EPERM, Operation::kOther, kAccessDenied},
      {EROFS, Operation::kWrite, kAccessDenied},   {EISDIR, Operation::kOther, kAccessDenied},
      {EMFILE, Operation::kOther, kTooManyOpenFiles}, {ENFILE, Operation::kOther, kTooManyOpenFiles},
      {EBADF, Operation::kRead, kInvalidHandle},   {ENOSPC, Operation::kWrite, kDiskFull},
      {EDQUOT, Operation::kWrite, kDiskFull},      {EIO, Operation::kRead, kReadFault},
      {EIO, Operation::kWrite, kWriteFault},       {EIO, Operation::kOther, kGeneralFailure},
      {EAGAIN, Operation::kOther, kAccessDenied},  {EINVAL, Operation::kOther, kAccessDenied},
      {0, Operation::kOther, kOk},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorFromErrno(c.err, c.op), c.code) << std::strerror(c.err);
  }
}

// ---- Sharing ----------------------------------------------------------------------------

struct Mode {
  Access access;
  Share share;
};
// The first letter after k is the access (R read, W write, B both), and the last two are the share
// mode: DN denies nothing, DW denies writing, DA denies everything.
constexpr Mode kRDN{Access::kRead, Share::kDenyNone};
constexpr Mode kRDW{Access::kRead, Share::kDenyWrite};
constexpr Mode kRDA{Access::kRead, Share::kDenyAll};
constexpr Mode kWDN{Access::kWrite, Share::kDenyNone};
constexpr Mode kWDW{Access::kWrite, Share::kDenyWrite};
constexpr Mode kWDA{Access::kWrite, Share::kDenyAll};
constexpr Mode kBDN{Access::kReadWrite, Share::kDenyNone};
constexpr Mode kBDW{Access::kReadWrite, Share::kDenyWrite};
constexpr Mode kBDA{Access::kReadWrite, Share::kDenyAll};

// The second mode is tried while the first is still held; expected is the code of that second
// open.
struct ShareCase {
  const char* name;
  Mode first, second;
  int expected;
};

// The rule behind the table is symmetric: an open is refused if it wants what the holder denies,
// or if it denies what the holder already has. So read-write with deny-write admits a plain reader
// but not a reader that denies writing, because the holder itself is a writer.
TEST_F(DosTest, SharingMatrixWithinOneProcess) {
  Files({"f.dat"});
  const ShareCase cases[] = {
      {"read/none + read/none", kRDN, kRDN, kOk},
      {"read/none + write/none", kRDN, kWDN, kOk},
      {"write/none + write/none", kWDN, kWDN, kOk},
      {"readers both deny write", kRDW, kRDW, kOk},
      {"deny-write holder + plain reader", kRDW, kRDN, kOk},
      {"plain reader + deny-write reader", kRDN, kRDW, kOk},
      {"deny-write holder + writer", kRDW, kWDN, kAccessDenied},
      {"deny-write holder + read-write", kRDW, kBDN, kAccessDenied},
      {"writer + deny-write reader", kWDN, kRDW, kAccessDenied},
      {"read-write + deny-write reader", kBDN, kRDW, kAccessDenied},
      {"read-write deny-write + reader", kBDW, kRDN, kOk},
      {"read-write deny-write + deny-write reader", kBDW, kRDW, kAccessDenied},
      {"write deny-write + writer", kWDW, kWDN, kAccessDenied},
      {"deny-all + reader", kRDA, kRDN, kAccessDenied},
      {"deny-all + writer", kRDA, kWDN, kAccessDenied},
      {"deny-all + deny-all", kBDA, kBDA, kAccessDenied},
      {"write-only deny-all + reader", kWDA, kRDN, kAccessDenied},
      {"reader + deny-all", kRDN, kRDA, kAccessDenied},
      {"writer + deny-all", kWDN, kBDA, kAccessDenied},
      {"deny-write reader + deny-all", kRDW, kRDA, kAccessDenied},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.name);
    File first, second;
    ASSERT_EQ(first.Open("F.DAT", c.first.access, c.first.share), kOk);
    EXPECT_EQ(second.Open("f.dat", c.second.access, c.second.share), c.expected);
    EXPECT_EQ(second.IsOpen(), c.expected == kOk);
    // Closing the holder lifts every restriction it set.
    first.Close();
    // Repeating the refused open after the close shows that the holder was the sole cause of the
    // refusal.
    if (c.expected != kOk) {
      EXPECT_EQ(second.Open("f.dat", c.second.access, c.second.share), kOk);
    }
  }
}

// Every pair of the nine modes against DOS's sharing table: a row is the
// mode of the open already held, a column the mode of the next open ("o"
// granted, "-" refused), both in the order of kAllModes. Held once and held
// twice by compatible opens (a second holder in the same mode, where the
// table allows it), so that no mode is judged by its own slot alone.
TEST_F(DosTest, SharingTableOfAllNineModes) {
  Files({"f.dat"});
  const Mode kAllModes[] = {kRDN, kRDW, kRDA, kWDN, kWDW, kWDA, kBDN, kBDW, kBDA};
  const char* const kTable[] = {
      "oo-oo-oo-",  // read, deny none
      "oo-------",  // read, deny write
      "---------",  // read, deny all
      "o--o--o--",  // write, deny none
      "o--------",  // write, deny write
      "---------",  // write, deny all
      "o--o--o--",  // read-write, deny none
      "o--------",  // read-write, deny write
      "---------",  // read-write, deny all
  };
  for (int row = 0; row < 9; ++row) {
    for (int column = 0; column < 9; ++column) {
      SCOPED_TRACE("held mode " + std::to_string(row) + ", next mode " + std::to_string(column));
      const Mode held = kAllModes[row], next = kAllModes[column];
      const int expected = kTable[row][column] == 'o' ? kOk : kAccessDenied;
      File first, twin, second;
      ASSERT_EQ(first.Open("f.dat", held.access, held.share), kOk);
      EXPECT_EQ(second.Open("F.DAT", next.access, next.share), expected);
      second.Close();
      if (kTable[row][row] == 'o') {
        ASSERT_EQ(twin.Open("f.dat", held.access, held.share), kOk);
        EXPECT_EQ(second.Open("f.dat", next.access, next.share), expected);
        second.Close();
        first.Close();
        EXPECT_EQ(second.Open("f.dat", next.access, next.share), expected) << "the twin alone";
      }
    }
  }
}

// The holder stays open throughout. The third open has the same mode as the holder, and two
// readers that deny writing are compatible, so only something left over from the refused one could
// block it.
TEST_F(DosTest, RefusedOpenLeavesNoTrace) {
  Files({"f.dat"});
  File holder, refused, later;
  ASSERT_EQ(holder.Open("f.dat", Access::kRead, Share::kDenyWrite), kOk);
  ASSERT_EQ(refused.Open("f.dat", Access::kReadWrite, Share::kDenyNone), kAccessDenied);
  // Had the refused writer left its mark, this deny-write reader would fail.
  EXPECT_EQ(later.Open("f.dat", Access::kRead, Share::kDenyWrite), kOk);
}

TEST_F(DosTest, RefusedCreateAndAppendLeaveTheFileAlone) {
  Files({"EXITINFO.BBS"});
  File holder, other;
  ASSERT_EQ(holder.Open("exitinfo.bbs", Access::kRead, Share::kDenyWrite), kOk);
  // Create normally empties the file, so the share check has to come before the truncation; the
  // content read back below proves that order.
  EXPECT_EQ(other.Create("EXITINFO.BBS"), kAccessDenied);
  EXPECT_EQ(other.OpenAppend("EXITINFO.BBS"), kAccessDenied);
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), "EXITINFO.BBS");
  holder.Close();
  ASSERT_EQ(holder.Create("EXITINFO.BBS", Share::kDenyAll), kOk);
  EXPECT_EQ(other.Open("EXITINFO.BBS", Access::kRead, Share::kDenyNone), kAccessDenied);
  EXPECT_EQ(other.OpenAppend("exitinfo.bbs"), kAccessDenied);
}

// A forked process running `child`; its exit status is its result. A child
// still running when the test ends (a failed assertion) is killed, so that a
// failing test cannot leave a process behind.
class Child {
 public:
  template <typename Fn>
  explicit Child(Fn child) {
    pid_ = fork();
    // _exit ends the child on the spot. Returning instead would let it carry on with the parent's
    // tests and run the parent's cleanup, such as the fixture's.
    if (pid_ == 0) _exit(child());
  }
  ~Child() {
    // After Wait has collected the child, pid_ is -1, and a failed fork leaves it at -1 too.
    // Passing that to kill would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  // Gives 255 if the fork or the wait failed, if the child was killed by a signal, or if it has
  // already been collected. An exit status keeps just the low 8 bits, so a child returning -1 also
  // shows up as 255.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return 255;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  }

 private:
  pid_t pid_ = -1;
};

template <typename Fn>
int InChild(Fn child) {
  return Child(child).Wait();
}

TEST_F(DosTest, SharingHoldsAcrossProcesses) {
  Files({"EXITINFO.BBS"});
  // Two pipes, one per direction: ready tells the parent that the child has tried its open, and go
  // keeps the child alive and holding the file until the parent has made its own attempts.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  Child child([&] {
    File f;
    int r = f.Open("EXITINFO.BBS", Access::kReadWrite, Share::kDenyAll);
    // The result of the open travels as one byte, so the parent can check that the child really
    // holds the file before testing against it.
    char c = static_cast<char>(r);
    if (write(ready[1], &c, 1) != 1) return 1;
    if (read(go[0], &c, 1) != 1) return 1;
    return 0;  // the process ends holding the file: its locks go with it
  });
  char c = 1;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, kOk);
  File f;
  EXPECT_EQ(f.Open("exitinfo.bbs", Access::kRead, Share::kDenyWrite), kAccessDenied);
  EXPECT_EQ(f.Open("exitinfo.bbs", Access::kRead, Share::kDenyNone), kAccessDenied);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  // Once Wait returns the child is gone, and with it its hold on the file, so the next open must
  // succeed.
  EXPECT_EQ(child.Wait(), 0);
  // This f stays open for the three children below. They inherit its descriptor through fork, yet
  // their own opens must still be checked against it.
  EXPECT_EQ(f.Open("exitinfo.bbs", Access::kRead, Share::kDenyWrite), kOk);

  // And the other way round: a reader denying writes here keeps a writer
  // in another process out, while a second such reader gets in.
  EXPECT_EQ(InChild([] {
              File g;
              return g.Open("EXITINFO.BBS", Access::kReadWrite, Share::kDenyAll);
            }),
            kAccessDenied);
  EXPECT_EQ(InChild([] {
              File g;
              return g.OpenAppend("EXITINFO.BBS");
            }),
            kAccessDenied);
  EXPECT_EQ(InChild([] {
              File g;
              return g.Open("EXITINFO.BBS", Access::kRead, Share::kDenyWrite);
            }),
            kOk);
}

// Two processes increment a counter in a file they open with deny-all. Were
// two opens ever granted at once, increments would get lost.
TEST_F(DosTest, DenyAllExcludesConcurrentProcesses) {
  {
    // The block closes this File before the workers start; left open, it could interfere with
    // their deny-all opens.
    File f;
    ASSERT_EQ(f.Create("counter"), kOk);
    uint64_t zero = 0;
    ASSERT_EQ(f.Write(&zero, sizeof zero), kOk);
  }
  constexpr int kRounds = 3000;
  int start[2], results[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(results), 0);
  auto worker = [&] {
    char c;
    // Blocks until the parent writes "go", whose two bytes release one process each.
    if (read(start[0], &c, 1) != 1) return -1;  // both begin together
    int granted = 0;
    for (int i = 0; i < kRounds; ++i) {
      File f;
      // A refusal is expected here and simply skips the round. The total is therefore the number
      // of granted opens, not twice kRounds.
      if (f.Open("counter", Access::kReadWrite, Share::kDenyAll) != kOk) continue;
      uint64_t value = 0;
      size_t got = 0;
      if (f.Read(&value, sizeof value, &got) != kOk || got != sizeof value) return -1;
      ++value;
      // Reading moved the position past the 8 bytes, so without the Seek the new value would land
      // behind the old one.
      if (f.Seek(0) != kOk || f.Write(&value, sizeof value) != kOk) return -1;
      ++granted;
    }
    return granted;
  };
  Child child([&] {
    // The count can exceed the 255 that an exit status can carry, so it goes through a pipe and
    // the status tells only whether the write worked.
    int granted = worker();
    return write(results[1], &granted, sizeof granted) == sizeof granted ? 0 : 1;
  });
  ASSERT_EQ(write(start[1], "go", 2), 2);
  int mine = worker();
  int theirs = -1;
  ASSERT_EQ(read(results[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_GE(mine, 0);
  ASSERT_GE(theirs, 0);
  File f;
  ASSERT_EQ(f.Open("counter", Access::kRead, Share::kDenyNone), kOk);
  uint64_t value = 0;
  size_t got = 0;
  ASSERT_EQ(f.Read(&value, sizeof value, &got), kOk);
  // With 1800 opens granted here and 2100 in the child, the counter must read 3900. Two
  // overlapping opens could both read the same value and write back the same successor, leaving
  // the counter short.
  EXPECT_EQ(value, static_cast<uint64_t>(mine + theirs));
  // Guards against an empty success in which each open was refused and both sides of the
  // comparison are 0.
  EXPECT_GT(mine + theirs, 0);
}

// Many readers that all deny writing, in two processes at once: none of them
// may ever be refused (checking must not make compatible opens collide).
TEST_F(DosTest, CompatibleOpensNeverRefuseEachOther) {
  Files({"CONFIG.RA"});
  constexpr int kRounds = 2000;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  auto reader = [&] {
    char c;
    if (read(start[0], &c, 1) != 1) return 255;
    int refused = 0;
    for (int i = 0; i < kRounds; ++i) {
      // Both close at the end of the round, so opens and closes in the two processes keep
      // overlapping. While a is held, b opens the same file under another spelling and share mode.
      File a, b;
      refused += a.Open("config.ra", Access::kRead, Share::kDenyWrite) != kOk;
      refused += b.Open("CONFIG.RA", Access::kRead, Share::kDenyNone) != kOk;
    }
    // Reduced to 1 or 0 because the count can reach 4000, and an exit status would turn 256 into
    // 0.
    return refused > 0 ? 1 : 0;
  };
  Child child(reader);
  ASSERT_EQ(write(start[1], "go", 2), 2);
  EXPECT_EQ(reader(), 0);
  EXPECT_EQ(child.Wait(), 0);
}

// ---- Appending ---------------------------------------------------------------------------

TEST_F(DosTest, AppendsFromTwoFilesLandAtTheEnd) {
  File a, b;
  ASSERT_EQ(a.OpenAppend("VESK.LOG"), kOk);
  ASSERT_EQ(b.OpenAppend("vesk.log"), kOk);
  ASSERT_EQ(a.Write("> one\r\n", 7), kOk);
  ASSERT_EQ(b.Write("> two two\r\n", 11), kOk);
  // This write must land at offset 18, after 7 and 11 bytes, although a itself has written only 7.
  // A position remembered by a would overwrite the line from b.
  ASSERT_EQ(a.Write("> three\r\n", 9), kOk);
  EXPECT_EQ(dir_.Read("VESK.LOG"), "> one\r\n> two two\r\n> three\r\n");
}

TEST_F(DosTest, AppendingProcessesNeverInterleaveInsideALine) {
  constexpr int kLines = 400;
  constexpr size_t kLength = 200;
  auto writer = [](char mark) {
    // 198 letters plus CR and LF make exactly 200 bytes, so line boundaries in the finished log
    // can be computed.
    const std::string line = std::string(kLength - 2, mark) + "\r\n";
    for (int i = 0; i < kLines; ++i) {
      File f;  // one open-append-close cycle per line, as the log does
      if (f.OpenAppend("shared.log") != kOk || f.Write(line.data(), line.size()) != kOk) return 1;
      if (f.Close() != kOk) return 1;
    }
    return 0;
  };
  Child child([&] { return writer('b'); });
  EXPECT_EQ(writer('a'), 0);
  EXPECT_EQ(child.Wait(), 0);
  const std::string log = dir_.Read("shared.log");
  // Two writers with 400 lines of 200 bytes make 160000 bytes; a lost or overwritten line would
  // leave the log shorter.
  ASSERT_EQ(log.size(), 2 * kLines * kLength);
  int a_lines = 0;
  for (size_t at = 0; at < log.size(); at += kLength) {
    const std::string line = log.substr(at, kLength);
    // If one write were split by the other, some 200-byte slice would mix both letters or have its
    // line end in the wrong place.
    ASSERT_TRUE(line == std::string(kLength - 2, 'a') + "\r\n" || line == std::string(kLength - 2, 'b') + "\r\n")
        << "at " << at;
    a_lines += line[0] == 'a';
  }
  EXPECT_EQ(a_lines, kLines);
}

// A named pipe where a file is expected (planted, or left by a tool) must not
// hold the door in open() until someone opens its other end, nor in a read or
// write that waits for a peer: it is refused like a directory. A device such
// as /dev/null still opens. Run in a child so that a hang ends by its alarm
// instead of stopping the tests.
TEST_F(DosTest, ANamedPipeByAFilesNameIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir_ / "node1.ra").c_str(), 0644), 0);
  EXPECT_EQ(InChild([] {
              // If an open hangs, the alarm's signal kills the child and Wait reports 255. The
              // return values 1 to 7 tell which step failed.
              alarm(5);
              File f;
              if (f.Open("NODE1.RA", Access::kRead, Share::kDenyNone) != kAccessDenied) return 1;
              if (f.Open("NODE1.RA", Access::kReadWrite, Share::kDenyWrite) != kAccessDenied) return 2;
              if (f.Open("NODE1.RA", Access::kWrite, Share::kDenyNone) != kAccessDenied) return 3;
              if (f.OpenAppend("NODE1.RA") != kAccessDenied) return 4;
              if (f.Create("NODE1.RA") != kAccessDenied) return 5;
              if (f.OpenAppend("/dev/null") != kOk) return 6;
              if (f.Write("log line", 8) != kOk) return 7;
              return 0;
            }),
            0);
}

// ---- Names, directories, environment --------------------------------------------------

TEST_F(DosTest, FindFirstFindsFilesAndDirectories) {
  // Only the file is named; the directory RA comes into being with it and serves the directory
  // lookups below.
  Files({"RA/LockOut.ans"});
  EXPECT_TRUE(FindFirst("ra\\LOCKOUT.ANS"));
  EXPECT_TRUE(FindFirst("Ra"));
  EXPECT_TRUE(FindFirst(dir_.path() + "/\\RA\\"));
  EXPECT_FALSE(FindFirst("RA\\LOCKOUT.ASC"));
  EXPECT_FALSE(FindFirst("NONE\\LOCKOUT.ANS"));
  EXPECT_FALSE(FindFirst(""));
}

TEST_F(DosTest, DeleteResolvesTheName) {
  Files({"Node1.RA", "sub/x"});
  EXPECT_EQ(Delete("NODE1.RA"), kOk);
  EXPECT_FALSE(dir_.Exists("Node1.RA"));
  EXPECT_EQ(Delete("NODE1.RA"), kFileNotFound);
  // As with opening, a missing directory in the path gives a different code from a missing last
  // name.
  EXPECT_EQ(Delete("none\\NODE1.RA"), kPathNotFound);
  EXPECT_EQ(Delete("SUB"), kAccessDenied);
  EXPECT_TRUE(dir_.Exists("sub/x"));
}

TEST_F(DosTest, ChangeDirectoryResolvesWithoutCase) {
  dir_.MakeDir("Ra/Nodes");
  Files({"plain"});
  EXPECT_EQ(CurrentDirectory(), dir_.path());
  ASSERT_EQ(ChangeDirectory("RA\\NODES\\"), kOk);
  EXPECT_EQ(CurrentDirectory(), dir_.path() + "/Ra/Nodes");
  ASSERT_EQ(ChangeDirectory(".."), kOk);
  EXPECT_EQ(CurrentDirectory(), dir_.path() + "/Ra");
  EXPECT_EQ(ChangeDirectory("nosuch"), kPathNotFound);
  EXPECT_EQ(ChangeDirectory("nosuch\\deeper"), kPathNotFound);
  EXPECT_EQ(ChangeDirectory("..\\PLAIN"), kPathNotFound);
  // The three failed changes above must leave the current directory as it was.
  EXPECT_EQ(CurrentDirectory(), dir_.path() + "/Ra");
  ASSERT_EQ(ChangeDirectory("/"), kOk);
  EXPECT_EQ(CurrentDirectory(), "/");
  // Starting from "/" proves that the drive variable leads to the directory, not the position
  // reached earlier.
  setenv("VESK_DRIVE_C", dir_.path().c_str(), 1);
  ASSERT_EQ(ChangeDirectory("c:\\ra"), kOk);
  EXPECT_EQ(CurrentDirectory(), dir_.path() + "/Ra");
}

TEST_F(DosTest, FullPathCases) {
  const std::string cwd = dir_.path();
  const std::string parent = cwd.substr(0, cwd.rfind('/'));
  struct {
    std::string path, expected;
  } cases[] = {
      {"C:\\RA\\..\\X\\.\\Y.TXT", "C:\\X\\Y.TXT"},
      {"c:/ra//config.ra", "C:\\ra\\config.ra"},
      {"C:\\", "C:\\"},
      {"C:", "C:\\"},
      {"C:\\RA\\", "C:\\RA\\"},
      {"C:RA\\DOORS", "C:\\RA\\DOORS"},
      {"C:\\..\\..\\RA", "C:\\RA"},
      {"/a/b/../c", "/a/c"},
      {"/../x", "/x"},
      {"\\home\\bbs\\EXITINFO.BBS", "/home/bbs/EXITINFO.BBS"},
      {"/home/bbs/\\EXITINFO.BBS", "/home/bbs/EXITINFO.BBS"},
      {"/home//bbs/./doors/", "/home/bbs/doors/"},
      {"/", "/"},
      {"sub\\x.txt", cwd + "/sub/x.txt"},
      {".\\sub\\..\\x.txt", cwd + "/x.txt"},
      {"..", parent},
      {"", cwd},
      {std::string("C:\\RA\\CONFIG.RA\0\\X\\Y", 18), "C:\\RA\\CONFIG.RA"},  // a path ends at its first NUL
      {std::string("sub\0\\x.txt", 10), cwd + "/sub"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FullPath(c.path), c.expected) << c.path;
  }
}

TEST_F(DosTest, ProgramPathNamesThisProgram) {
  const std::string path = ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  // Tied to the name of the test executable, so renaming that target means changing this string.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "vesk_tests");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(DosTest, GetEnvReadsTheEnvironment) {
  setenv("VESK_TEST_COMSPEC", "/bin/sh", 1);
  EXPECT_EQ(GetEnv("VESK_TEST_COMSPEC"), "/bin/sh");
  setenv("VESK_TEST_EMPTY", "", 1);
  // A variable set to nothing gives an empty string, while an unset one gives no value; callers
  // can tell the two apart.
  EXPECT_EQ(GetEnv("VESK_TEST_EMPTY"), "");
  unsetenv("VESK_TEST_GONE");
  EXPECT_FALSE(GetEnv("VESK_TEST_GONE").has_value());
}

// A failed operation keeps the path it was tried on and the system's reason,
// for the sysop's line on standard error.
TEST_F(DosTest, AFailureKeepsThePathAndTheSystemsReason) {
  Files({"DATA.TXT"});
  mkdir("SUB", 0755);
  mkfifo("PIPE", 0644);
  File holder;
  ASSERT_EQ(holder.Open("DATA.TXT", Access::kRead, Share::kDenyAll), kOk);
  setenv("VESK_DRIVE_C", dir_.path().c_str(), 1);
  const std::string mixed = dir_.path() + "/sub/\\Missing";  // separators of both kinds
  // What the sysop's line names: the host path tried, made absolute ("@" is
  // the test's directory), and the DOS path where a drive was mapped.
  struct Case {
    const char* path;
    int code;
    const char* reason;
    const char* for_sysop;
  } cases[] = {
      {"MISSING.TXT", kFileNotFound, "No such file or directory", "@/MISSING.TXT"},
      {"NODIR\\MISSING.TXT", kPathNotFound, "No such file or directory", "@/NODIR/MISSING.TXT"},
      {"DATA.TXT\\X", kPathNotFound, "No such file or directory", "@/DATA.TXT/X"},
      {"SUB", kAccessDenied, "Is a directory", "@/SUB"},
      {"PIPE", kAccessDenied, "not a regular file (a pipe or socket)", "@/PIPE"},
      {"Q:\\DATA.TXT", kPathNotFound, "drive Q: is not mapped (VESK_DRIVE_Q is not set)", "Q:\\DATA.TXT"},
      {"q:data.txt", kPathNotFound, "drive Q: is not mapped (VESK_DRIVE_Q is not set)", "q:data.txt"},
      {"data.txt", kAccessDenied, "in use by another program (sharing conflict)", "@/DATA.TXT"},
      {"C:\\sub", kAccessDenied, "Is a directory", "@/SUB (C:\\sub)"},
      {"C:\\NoDir\\\\X.TXT", kPathNotFound, "No such file or directory", "@/NoDir/X.TXT (C:\\NoDir\\\\X.TXT)"},
      {mixed.c_str(), kFileNotFound, "No such file or directory", "@/SUB/Missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    File f;
    EXPECT_EQ(f.Open(c.path, Access::kRead, Share::kDenyNone), c.code);
    EXPECT_EQ(f.Path(), c.path);
    EXPECT_EQ(f.Reason(), c.reason);
    std::string for_sysop = c.for_sysop;
    if (for_sysop[0] == '@') for_sysop.replace(0, 1, dir_.path());
    EXPECT_EQ(f.ForSysop(), for_sysop);
    EXPECT_EQ(DescribeForSysop(c.path), for_sysop);
  }
  holder.Close();
  File reader;
  ASSERT_EQ(reader.Open("DATA.TXT", Access::kRead, Share::kDenyNone), kOk);
  EXPECT_EQ(reader.Reason(), "");
  EXPECT_EQ(reader.Write("x", 1), kAccessDenied);
  EXPECT_EQ(reader.Reason(), "opened for reading only");
  EXPECT_EQ(FailureReason(kDiskFull), "disk full");
  EXPECT_EQ(FailureReason(kAccessDenied, EPERM), "Operation not permitted");
}

}  // namespace
}  // namespace vesk::platform::dos

// The built door's life as a BBS sees it: started in a node directory with a
// caller on a socket, what it prints on its standard output and error, its
// exit code, and what becomes of EXITINFO.BBS, for every way a run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "platform/dos.h"
#include "support/door_process.h"
#include "support/full_disk.h"
#include "support/ra_files.h"

namespace vesk {
namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;
using testing::DoorProcess;
using testing::DoorRunOptions;
using testing::ReadFile;

constexpr const char* kLabel = "   YES   ";

std::string RealConfig() {
  bool ok = false;
  std::string bytes = ReadFile(std::string(VESK_SOURCE_DIR) + "/tests/fixtures/real/CONFIG.RA-1.x", &ok);
  return ok ? bytes : std::string();
}

// A door that stops before the door is open: only its message, exit code 0,
// and the caller's record untouched.
struct EarlyStop {
  const char* what;
  std::function<void(DoorProcess&)> prepare;
  std::string stderr_text;  // "@NODE" and "@RA" stand for the host directories
  bool exit_info_exists;
  std::map<std::string, std::string> env = {};
};

// `text` with every `name` replaced by `value`.
std::string Replaced(std::string text, std::string_view name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

TEST(DoorBinaryTest, StopsBeforeOpeningPrintOneLineAndLeaveTheRecordAlone) {
  const std::string real = RealConfig();
  ASSERT_EQ(real.size(), 6331u);
  const EarlyStop cases[] = {
      {"no CONFIG.RA", [](DoorProcess& d) { fs::remove(d.RaPath("CONFIG.RA")); },
       "vesk: cannot find Config.RA: not in the current directory @NODE nor in RA=C:\\RA (@RA)\n"
       " \xFE No BBS system detected, halting !\r\n",
       true},
      {"a RemoteAccess 1.x CONFIG.RA",
       [&](DoorProcess& d) { testing::WriteBytes(d.RaPath("CONFIG.RA"), real); },
       " \xFE Incompatible Remote Access version\r\n", true},
      // An empty CONFIG.RA reads as version 0: the sysop learns that it is empty.
      {"an empty CONFIG.RA", [](DoorProcess& d) { testing::WriteBytes(d.RaPath("CONFIG.RA"), ""); },
       "vesk: cannot read all of @RA/CONFIG.RA (C:\\RA\\Config.RA): the file ends after 0 of 6331 bytes\n"
       " \xFE Incompatible Remote Access version\r\n",
       true},
      // A directory by its name: found, but it does not open, and the line says
      // why for each place it was looked for.
      {"a CONFIG.RA that is a directory",
       [](DoorProcess& d) {
         fs::remove(d.RaPath("CONFIG.RA"));
         fs::create_directory(d.RaPath("CONFIG.RA"));
       },
       "vesk: cannot open CONFIG.RA: @RA/CONFIG.RA (C:\\RA\\Config.RA): Is a directory; "
       "@NODE/Config.Ra: No such file or directory\n"
       "\xFE Error opening CONFIG.RA!\r\n"
       " \xFE No BBS system detected, halting !\r\n",
       true},
      // RA on a drive that no variable maps: the line names the variable.
      {"RA on an unmapped drive", [](DoorProcess&) {},
       "vesk: cannot find Config.RA: not in the current directory @NODE nor in RA=D:\\RA: "
       "drive D: is not mapped (VESK_DRIVE_D is not set)\n"
       " \xFE No BBS system detected, halting !\r\n",
       true, {{"RA", "D:\\RA"}}},
      // RA as a host directory with a trailing separator.
      {"RA as a host path", [](DoorProcess& d) { fs::remove(d.RaPath("CONFIG.RA")); },
       "vesk: cannot find Config.RA: not in the current directory @NODE nor in RA=/nowhere/ra/\n"
       " \xFE No BBS system detected, halting !\r\n",
       true, {{"RA", "/nowhere/ra/"}}},
      {"no EXITINFO.BBS", [](DoorProcess& d) { fs::remove(d.NodePath("EXITINFO.BBS")); },
       "vesk: cannot open @NODE/EXITINFO.BBS: No such file or directory\n"
       "\xFE Error opening EXITINFO.BBS! (READ)\r\n",
       false},
  };
  for (const EarlyStop& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRunOptions options;
    options.env = c.env;
    DoorProcess door(options);
    c.prepare(door);
    const std::string before = ReadFile(door.NodePath("EXITINFO.BBS"));
    door.Start();
    EXPECT_EQ(door.Wait(), 0);
    const std::string expected =
        Replaced(Replaced(c.stderr_text, "@NODE", door.bbs().node_directory), "@RA", door.bbs().ra_directory);
    EXPECT_EQ(door.Stderr(), expected);
    EXPECT_EQ(door.Stdout(), "");
    EXPECT_EQ(fs::exists(door.NodePath("EXITINFO.BBS")), c.exit_info_exists);  // never created
    EXPECT_EQ(ReadFile(door.NodePath("EXITINFO.BBS")), before);
    EXPECT_EQ(door.Log(), "");
    EXPECT_FALSE(fs::exists(door.RaPath("SEMA/USERDOES.1")));
    EXPECT_TRUE(door.client().ReadUntilClosed());
    EXPECT_EQ(door.client().received(), "");  // the caller hears nothing
  }
}

// Runs the door to its question, lets `meanwhile` act, then answers Enter.
int AnswerAfter(DoorProcess& door, const std::function<void()>& meanwhile) {
  door.Start();
  EXPECT_TRUE(door.client().ReadUntilContains(kLabel));
  if (meanwhile) meanwhile();
  door.client().Send("\r");
  return door.Wait();
}

TEST(DoorBinaryTest, TheWriteBackOverwritesTheFirstRecordOnly) {
  // A longer EXITINFO.BBS keeps its further bytes; the first 2363 are the record.
  DoorProcess door;
  const std::string tail(500, '\xAB');
  std::string file = ReadFile(door.NodePath("EXITINFO.BBS"));
  ASSERT_EQ(file.size(), ExitInfoRecord::kSize);
  testing::WriteBytes(door.NodePath("EXITINFO.BBS"), file + tail);
  EXPECT_EQ(AnswerAfter(door, nullptr), 0);
  const std::string after = ReadFile(door.NodePath("EXITINFO.BBS"));
  ASSERT_EQ(after.size(), ExitInfoRecord::kSize + tail.size());
  EXPECT_EQ(after.substr(ExitInfoRecord::kSize), tail);
  ExitInfoRecord r = door.ExitInfoNow();
  EXPECT_EQ(r.UserName(), "Sample Caller");
  EXPECT_EQ(r.StatusLinePage(), 8);  // the door's own page goes back to the BBS
  EXPECT_EQ(door.Log().find("Carrier lost."), std::string::npos);
  EXPECT_EQ(door.Stderr(), "");
  EXPECT_EQ(door.Stdout(), "");
}

// The record goes back through a new file that takes EXITINFO.BBS's name:
// the BBS's file keeps its mode, and nothing of the new file stays beside it.
TEST(DoorBinaryTest, TheWriteBackReplacesTheFileAndKeepsItsMode) {
  DoorProcess door;
  const std::string path = door.NodePath("EXITINFO.BBS");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const auto names = [&] {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(door.bbs().node_directory)) s.insert(e.path().filename().string());
    return s;
  };
  const std::set<std::string> entries = names();
  EXPECT_EQ(AnswerAfter(door, nullptr), 0);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the name";
  EXPECT_TRUE(door.RecordWrittenBack());
  EXPECT_EQ(names(), entries);
}

// A record that does not fit on the disk: the BBS's EXITINFO.BBS stays as
// it was, byte for byte, and the failure is logged and named as before,
// whether the disk is full (a small tmpfs filled up, where the test may
// mount one) or a file size limit below the record stops the write.
TEST(DoorBinaryTest, ARecordThatDoesNotFitLeavesTheOldFileWhole) {
  const struct {
    const char* what;
    bool full_disk;
    std::string reason;
  } cases[] = {
      {"a full disk", true, "No space left on device"},
      {"a file size limit", false, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRunOptions options;
    if (!c.full_disk) options.file_size_limit = ExitInfoRecord::kSize - 300;
    DoorProcess door(options);
    std::unique_ptr<testing::FullDisk> disk;
    if (c.full_disk) {
      disk = std::make_unique<testing::FullDisk>(door.bbs().node_directory);  // the node's files copied onto it
      if (!disk->mounted()) {
        std::printf("[  NOTE    ] no tmpfs can be mounted here (not root): the full disk is not tried\n");
        continue;
      }
      ASSERT_TRUE(disk->Fill("filler"));
    }
    const std::string path = door.NodePath("EXITINFO.BBS");
    const std::string before = ReadFile(path);
    ASSERT_EQ(before.size(), ExitInfoRecord::kSize);
    const int code = AnswerAfter(door, nullptr);
    EXPECT_NE(code, -1);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_FALSE(door.RecordWrittenBack());
    EXPECT_NE(door.Stderr().find("vesk: cannot write back the caller's record to " + path + ": " + c.reason + "\n"),
              std::string::npos)
        << door.Stderr();
    EXPECT_NE(door.Log().find(" The caller's record could not be written back to EXITINFO.BBS.\r\n"),
              std::string::npos)
        << door.Log();
    for (const auto& e : fs::directory_iterator(door.bbs().node_directory)) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".EXITINFO")) << e.path();
    }
  }
}

TEST(DoorBinaryTest, AShortRecordIsWrittenBackWhole) {
  DoorProcess door;
  std::string file = ReadFile(door.NodePath("EXITINFO.BBS"));
  testing::WriteBytes(door.NodePath("EXITINFO.BBS"), file.substr(0, 1000));
  EXPECT_EQ(AnswerAfter(door, nullptr), 0);
  EXPECT_EQ(ReadFile(door.NodePath("EXITINFO.BBS")).size(), ExitInfoRecord::kSize);
  EXPECT_EQ(door.ExitInfoNow().UserName(), "Sample Caller");
}

TEST(DoorBinaryTest, ARecordThatCannotBeWrittenBackIsReportedAndNothingElseIsLost) {
  const struct {
    const char* what;
    bool hold;  // another program holds it with all access denied; else deleted
    const char* reason;
  } cases[] = {{"held deny-all by another program", true, "in use by another program (sharing conflict)"},
               {"deleted while the door ran", false, "No such file or directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorProcess door;
    const std::string path = door.NodePath("EXITINFO.BBS");
    const std::string before = ReadFile(path);
    dos::File holder;
    int code = AnswerAfter(door, [&] {
      if (c.hold) {
        ASSERT_EQ(holder.Open(path, dos::Access::kReadWrite, dos::Share::kDenyAll), dos::kOk);
      } else {
        fs::remove(path);
      }
    });
    EXPECT_EQ(code, 0);
    // The door's own lines as the BBS expects them, after the sysop's line
    // naming the file and the system's reason.
    const std::string report = "vesk: cannot write back the caller's record to " + path + ": " + c.reason +
                               "\n" + "Error while opening: " + path + " (Write)\r\n" +
                               "Please check this out and run again.\r\n\a\a\a";
    EXPECT_EQ(door.Stderr(), report);
    EXPECT_EQ(door.Stdout(), "");
    // The caller's line is closed by then: the report is the sysop's.
    EXPECT_EQ(door.client().received().find("Please check"), std::string::npos);
    if (c.hold) {
      holder.Close();
      EXPECT_EQ(ReadFile(path), before);
    } else {
      EXPECT_FALSE(fs::exists(path));  // the write-back never creates it
    }
    // The log keeps the outcome the door wrote before it ended, and says
    // that the record did not go back.
    const std::string log = door.Log();
    const size_t outcome = log.find("Varnotte: User wheren't too lame\r\n");
    EXPECT_NE(outcome, std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(" The caller's record could not be written back to EXITINFO.BBS.\r\n")) << log;
    EXPECT_EQ(log.find("\r\n", outcome) + 2, log.rfind("> ")) << "one line after the outcome: " << log;
    EXPECT_EQ(log.find("Carrier lost."), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(door.RaPath("SEMA/USERDOES.1")));
  }
}

// An immutable EXITINFO.BBS (chattr +i; even root cannot open it for
// writing): the exit code and the lines the BBS relies on stay, the log says
// the record did not go back, standard error says why.
TEST(DoorBinaryTest, AnImmutableRecordIsLoggedAndNamedWithTheSystemsReason) {
  DoorProcess door;
  const std::string path = door.NodePath("EXITINFO.BBS");
  bool immutable = false;
  int code = AnswerAfter(door, [&] {
    immutable = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
  });
  if (immutable) (void)std::system(("chattr -i '" + path + "' 2>/dev/null").c_str());
  if (!immutable) GTEST_SKIP() << "no immutable files on this file system";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(door.Stderr(), "vesk: cannot write back the caller's record to " + path +
                               ": Operation not permitted\nError while opening: " + path +
                               " (Write)\r\nPlease check this out and run again.\r\n\a\a\a");
  EXPECT_TRUE(door.Log().ends_with(" The caller's record could not be written back to EXITINFO.BBS.\r\n"))
      << door.Log();
  EXPECT_FALSE(door.RecordWrittenBack());
}

// A CONFIG.RA cut short is read as far as it goes and the door runs on the
// defaults for the rest, as before; standard error now says so.
TEST(DoorBinaryTest, ACutShortConfigIsNamedAndTheDoorRunsOnDefaults) {
  for (size_t size : {size_t{100}, size_t{3000}}) {
    SCOPED_TRACE(size);
    DoorProcess door;
    fs::resize_file(door.RaPath("CONFIG.RA"), size);
    EXPECT_EQ(AnswerAfter(door, nullptr), 0);
    const std::string err = door.Stderr();
    EXPECT_TRUE(err.starts_with("vesk: cannot read all of " + door.RaPath("CONFIG.RA") +
                                " (C:\\RA\\Config.RA): the file ends after " +
                                std::to_string(size) + " of 6331 bytes\n"))
        << err;
    // Cut before its log name, CONFIG.RA leaves the door its own log.
    const std::string log = size < 1410 ? ReadFile(door.DoorDirectory() + "/VESK.LOG") : door.Log();
    EXPECT_TRUE(log.ends_with(" Varnotte: User wheren't too lame\r\n")) << log;
    EXPECT_TRUE(door.RecordWrittenBack());
  }
}

// A log on a file system with a few bytes left (a file size limit just
// above the log's size stands in for it): the door's line does not fit, so
// none of it stays to have the next node's line glued onto it, and the sysop
// sees why. The call itself goes on and hands the record back.
TEST(DoorBinaryTest, ALogLineThatDoesNotFitLeavesNothingAndIsReported) {
  const std::string earlier = std::string(5000, '+') + "\r\n";
  DoorRunOptions options;
  options.file_size_limit = earlier.size() + 12;
  DoorProcess door(options);
  testing::WriteBytes(door.RaPath("RA.LOG"), earlier);
  EXPECT_EQ(AnswerAfter(door, nullptr), 0);
  EXPECT_EQ(door.Log(), earlier);
  EXPECT_EQ(door.Stderr(), "vesk: cannot write to the log " + door.RaPath("RA.LOG") + " (C:\\RA\\RA.LOG): File too large\n");
  EXPECT_TRUE(door.RecordWrittenBack());
}

// A time of creation no write-back leaves: the door writes the time of day.
void MarkCreation(ExitInfoRecord& r) { r.SetTimeOfCreation("99:99"); }

TEST(DoorBinaryTest, ARunTimeErrorAfterOpeningIsLoggedWrittenBackAndReported) {
  DoorRunOptions options;
  options.edit_exit_info = MarkCreation;
  options.varnotte_cfg = "10abc\r\n18\r\n47\r\n18\r\n15\r\n1\r\n7\r\n0\r\n";
  DoorProcess door(options);
  door.Start();
  EXPECT_EQ(door.Wait(), 106);
  const std::string err = door.Stderr();
  std::smatch m;
  // The sysop's line names the file and the token, then the run time's line.
  const std::string named = "vesk: cannot read " + door.DoorDirectory() + "/varnotte.cfg: \"10abc\" is not a number\n";
  ASSERT_TRUE(err.starts_with(named)) << err;
  const std::string rest = err.substr(named.size());
  ASSERT_TRUE(std::regex_match(rest, m, std::regex("Runtime error 106 at ([0-9A-F]{4}:[0-9A-F]{4})\\.\r\n")))
      << err;
  const std::string log_text = "Runtime error 106 at " + m[1].str() + " within door, back to the BBS.\r\n";
  const std::string log = door.Log();
  ASSERT_GE(log.size(), log_text.size());
  EXPECT_EQ(log.substr(log.size() - log_text.size()), log_text);
  EXPECT_EQ(door.Stdout(), "");
  // The record went back: a fresh time of creation, the caller's fields kept.
  const std::string after = ReadFile(door.NodePath("EXITINFO.BBS"));
  EXPECT_EQ(after.size(), ExitInfoRecord::kSize);
  EXPECT_EQ(door.ExitInfoNow().UserName(), "Sample Caller");
  EXPECT_NE(door.ExitInfoNow().TimeOfCreation(), "99:99");
  EXPECT_FALSE(fs::exists(door.RaPath("SEMA/USERDOES.1")));
}

TEST(DoorBinaryTest, AHangUpSignalEndsTheDoorAsALostCarrier) {
  for (int signo : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signo);
    DoorRunOptions options;
    options.edit_exit_info = MarkCreation;
    DoorProcess door(options);
    door.Start();
    ASSERT_TRUE(door.client().ReadUntilContains(kLabel));
    door.Signal(signo);
    EXPECT_EQ(door.Wait(), 0);
    const std::string log = door.Log();
    const std::string lost = "Carrier lost.\r\n";
    ASSERT_GE(log.size(), lost.size());
    EXPECT_EQ(log.substr(log.size() - lost.size()), lost);
    EXPECT_EQ(log.find(lost), log.size() - lost.size());  // once
    EXPECT_NE(door.ExitInfoNow().TimeOfCreation(), "99:99");
    EXPECT_EQ(door.Stderr(), "");
  }
}

}  // namespace
}  // namespace vesk

// The built door's life as a BBS sees it: started in a node directory with a
// caller on a socket, what it prints on its standard output and error, its
// exit code, and what becomes of EXITINFO.BBS, for every way a run ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/dos.h"
#include "support/door_process.h"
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
  std::string bytes = ReadFile(std::string(VESK_SOURCE_DIR) + "/../shared/fixtures/real/CONFIG.RA-1.x", &ok);
  if (!ok) bytes = ReadFile("/work/shared/fixtures/real/CONFIG.RA-1.x", &ok);
  return ok ? bytes : std::string();
}

// A door that stops before the door is open: only its message, exit code 0,
// and the caller's record untouched.
struct EarlyStop {
  const char* what;
  std::function<void(DoorProcess&)> prepare;
  std::string stderr_text;
  bool exit_info_exists;
};

TEST(DoorBinaryTest, StopsBeforeOpeningPrintOneLineAndLeaveTheRecordAlone) {
  const std::string real = RealConfig();
  ASSERT_EQ(real.size(), 6331u);
  const EarlyStop cases[] = {
      {"no CONFIG.RA", [](DoorProcess& d) { fs::remove(d.RaPath("CONFIG.RA")); },
       " \xFE No BBS system detected, halting !\r\n", true},
      {"a RemoteAccess 1.x CONFIG.RA",
       [&](DoorProcess& d) { testing::WriteBytes(d.RaPath("CONFIG.RA"), real); },
       " \xFE Incompatible Remote Access version\r\n", true},
      {"no EXITINFO.BBS", [](DoorProcess& d) { fs::remove(d.NodePath("EXITINFO.BBS")); },
       "\xFE Error opening EXITINFO.BBS! (READ)\r\n", false},
  };
  for (const EarlyStop& c : cases) {
    SCOPED_TRACE(c.what);
    DoorProcess door;
    c.prepare(door);
    const std::string before = ReadFile(door.NodePath("EXITINFO.BBS"));
    door.Start();
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.Stderr(), c.stderr_text);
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
  } cases[] = {{"held deny-all by another program", true}, {"deleted while the door ran", false}};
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
    const std::string report = "Error while opening: " + path + " (Write)\r\n" +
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
    // The log keeps the outcome the door wrote before it ended, and no more.
    const std::string log = door.Log();
    EXPECT_NE(log.find("Varnotte: User wheren't too lame\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Carrier lost."), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(door.RaPath("SEMA/USERDOES.1")));
  }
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
  ASSERT_TRUE(std::regex_match(err, m, std::regex("Runtime error 106 at ([0-9A-F]{4}:[0-9A-F]{4})\\.\r\n")))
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

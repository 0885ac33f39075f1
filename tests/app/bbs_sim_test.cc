// The test BBS (build/bbs-sim): callers over TCP get a node each, the drop
// files of a sample user and the door on their connection; it reports the
// door's end, turns callers away when every line is busy, hangs its callers
// up when it is stopped, and sleeps while nobody calls.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/door_process.h"
#include "support/ra_files.h"

namespace vesk::testing {
namespace {

using std::chrono::seconds;
namespace fs = std::filesystem;

// A telnet caller of the test BBS.
std::unique_ptr<TelnetClient> Call(const BbsSimProcess& bbs) {
  int fd = bbs.Connect();
  EXPECT_GE(fd, 0) << "cannot connect to port " << bbs.port();
  return std::make_unique<TelnetClient>(fd);
}

ExitInfoRecord ReadRecord(const std::string& path) { return RecordFrom<ExitInfoRecord>(ReadFile(path)); }

// Nanoseconds of a file's last change.
int64_t ChangedAt(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The door wrote the record back: EXITINFO.BBS changed after bbs-sim wrote
// DORINFO1.DEF behind it.
bool WrittenBack(const std::string& node_dir) {
  return ChangedAt(node_dir + "/EXITINFO.BBS") > ChangedAt(node_dir + "/DORINFO1.DEF");
}

// How often a process has gone to sleep and been woken: it grows with every
// wake-up, whatever the time between them.
long Wakeups(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  }
  return -1;
}

TEST(BbsSimTest, EveryCallerGetsANodeOfHisOwn) {
  BbsSimProcess bbs;
  ASSERT_GT(bbs.port(), 0) << bbs.Output();
  auto first = Call(bbs);
  ASSERT_TRUE(first->ReadUntil(LabelsDrawn)) << bbs.Output();
  auto second = Call(bbs);
  ASSERT_TRUE(second->ReadUntil(LabelsDrawn)) << bbs.Output();
  EXPECT_TRUE(bbs.WaitForOutput("node 2: Sample Caller 2 from 127.0.0.1:")) << bbs.Output();

  // The second caller chooses YES, the first NO!.
  second->Send("\r");
  EXPECT_TRUE(second->ReadUntilClosed());
  EXPECT_TRUE(bbs.WaitForOutput("node 2: door ended with code 0")) << bbs.Output();
  first->Send("\x1b[D\r");
  EXPECT_TRUE(first->ReadUntilClosed());
  EXPECT_TRUE(bbs.WaitForOutput("node 1: door ended with code 0")) << bbs.Output();

  std::string log = bbs.Log();
  EXPECT_NE(log.find(" RA02 Varnotte: User wheren't too lame\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" RA01 Varnotte: User where too lame\r\n"), std::string::npos) << log;
  for (int node : {1, 2}) {
    std::string dir = bbs.root() + "/NODE" + std::to_string(node);
    EXPECT_EQ(ReadRecord(dir + "/EXITINFO.BBS").UserName(), "Sample Caller " + std::to_string(node));
    EXPECT_TRUE(WrittenBack(dir)) << "node " << node;
  }

  // A node is free again once its door has ended: the next caller gets node 1.
  auto third = Call(bbs);
  ASSERT_TRUE(third->ReadUntil(LabelsDrawn));
  EXPECT_TRUE(bbs.WaitForOutput("node 1: Sample Caller 1 from", seconds(2))) << bbs.Output();
}

TEST(BbsSimTest, CallerBeyondTheLinesIsTurnedAway) {
  BbsSimProcess bbs({"--nodes", "1"});
  auto first = Call(bbs);
  ASSERT_TRUE(first->ReadUntil(LabelsDrawn));
  auto second = Call(bbs);
  EXPECT_TRUE(second->ReadUntilClosed());
  EXPECT_EQ(second->received(), "All lines are busy, call back later.\r\n");
  EXPECT_TRUE(bbs.WaitForOutput("caller turned away: all 1 lines busy"));
}

TEST(BbsSimTest, OnceEndsWithTheDoorsExitCode) {
  // A door whose configuration is broken ends with run-time error 106.
  TempDir door_dir;
  fs::copy_file(BuiltProgram("varnotte"), door_dir / "varnotte");
  door_dir.Write("varnotte.cfg", "10abc\r\n");
  BbsSimProcess bbs({"--once", "--door", door_dir / "varnotte"});
  auto caller = Call(bbs);
  EXPECT_TRUE(caller->ReadUntilClosed());
  EXPECT_EQ(bbs.Wait(), 106) << bbs.Output();
  EXPECT_NE(bbs.Output().find("node 1: door ended with code 106"), std::string::npos);
  EXPECT_NE(bbs.Log().find(" RA01 Runtime error 106 at "), std::string::npos) << bbs.Log();
  // Served once: nobody else is answered.
  EXPECT_LT(bbs.Connect(), 0);
}

TEST(BbsSimTest, StoppingItHangsUpItsCallers) {
  for (int signo : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signo);
    BbsSimProcess bbs;
    auto caller = Call(bbs);
    ASSERT_TRUE(caller->ReadUntil(LabelsDrawn));
    bbs.Signal(signo);
    EXPECT_EQ(bbs.Wait(), 0) << bbs.Output();
    EXPECT_TRUE(caller->ReadUntilClosed());
    EXPECT_NE(bbs.Output().find("node 1: door ended with code 0"), std::string::npos) << bbs.Output();
    EXPECT_NE(bbs.Log().find(" RA01 Carrier lost.\r\n"), std::string::npos) << bbs.Log();
    EXPECT_TRUE(WrittenBack(bbs.root() + "/NODE1"));
  }
}

TEST(BbsSimTest, SleepsWhileNobodyCalls) {
  BbsSimProcess bbs;
  ASSERT_GT(bbs.port(), 0);
  // A door comes and goes first, so that the loop has been through a child's end.
  auto caller = Call(bbs);
  ASSERT_TRUE(caller->ReadUntil(LabelsDrawn));
  caller->Send("\r");
  ASSERT_TRUE(bbs.WaitForOutput("door ended"));
  // It finishes its round after the report and falls asleep again.
  ASSERT_TRUE(WaitUntilSettled(bbs.pid(), [&] { return Wakeups(bbs.pid()); }));
  long before = Wakeups(bbs.pid());
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Polling would have woken it a dozen times by now.
  EXPECT_EQ(Wakeups(bbs.pid()), before);
}

TEST(BbsSimTest, RejectsBadOptions) {
  for (const char* args : {"--port x", "--nodes 0", "--nodes 251", "--baud 70000", "--what"}) {
    SCOPED_TRACE(args);
    std::string cmd = BuiltProgram("bbs-sim") + " " + args + " --root /nonexistent/never >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
}

}  // namespace
}  // namespace vesk::testing

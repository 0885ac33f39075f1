// The disclaimer door's hang-up on NO! in this process, on the simulated host
// and FOSSIL driver: a line whose carrier never drops (a serial line without
// carrier detect) holds the caller only for the bounded wait, and the log
// says that the hang-up did not drop the carrier.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/disclaimer.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "lifecycle/run_program.h"
#include "platform/dos.h"
#include "platform/sim_fossil.h"
#include "support/ra_files.h"
#include "support/sample_bbs_fixture.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using platform::SimFossil;

void Body() {
  InitDoorServices();
  varnotte::DisclaimerMain();
}

class DisclaimerHangUpTest : public testing::SampleBbsTest {
 protected:
  void SetUp() override {
    SampleBbsTest::SetUp();
    host.fossil = &fossil;
    host.Install();
    // The caller's side takes whatever was sent while the door waits.
    host.waiter.on_wait = [this] { Deliver(); };
  }
  // The caller's side takes what was sent; once the door waits at its
  // question, the caller presses Left and Enter: NO!.
  void Deliver() {
    fossil.delivered += fossil.output;
    fossil.output.clear();
    if (!answered && fossil.sent.ends_with("   NO!   ")) {
      fossil.Script("\x1b[D\r");
      answered = true;
    }
  }
  bool answered = false;
  // A remote call on COM1 with `minutes` left; the caller chooses NO!.
  int CallChoosingNo(uint16_t minutes) {
    ExitInfoRecord r = testing::MakeExitInfo();
    r.SetBaudRate(38400);
    r.SetTimeLeft(minutes);
    testing::WriteExitInfo(bbs.node_directory, r);
    testing::WriteDorInfo(bbs.node_directory, testing::DorInfoLines("COM1"));
    return RunProgram(Body);
  }
  // The texts of the log lines.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    const std::string log = Log();
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      texts.push_back(line.size() > 23 ? line.substr(23) : line);  // after "> DD-Mmm HH:MM:SS RA01 "
      at = end + 2;
    }
    return texts;
  }
};

TEST_F(DisclaimerHangUpTest, ACarrierThatNeverDropsIsLetGoAfterTheBoundAndLogged) {
  EXPECT_EQ(CallChoosingNo(30), 0);
  const auto lowered = fossil.EventsOf(SimFossil::Op::kDtrLower);
  const auto raised = fossil.EventsOf(SimFossil::Op::kDtrRaise);
  ASSERT_FALSE(lowered.empty());
  ASSERT_FALSE(raised.empty());
  // Held for the bound, not a tick less, hardly a tick more.
  const uint64_t held = raised.back().at_ms - lowered.front().at_ms;
  EXPECT_GE(held, 60000u);
  EXPECT_LT(held, 60200u);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Varnotte: User where too lame",
                                                  "Varnotte: Hang-up did not drop the carrier within 60 seconds."}));
  // The credits go down the line that is still there.
  EXPECT_NE(fossil.sent.find("Coded by Tovra^QX"), std::string::npos);
}

// A carrier that drops while the door holds DTR low ends the wait there, and
// nothing more is logged about the hang-up.
TEST_F(DisclaimerHangUpTest, ACarrierThatDropsEndsTheWaitWithoutALine) {
  bool lowered = false;
  host.waiter.on_wait = [&] {
    Deliver();
    if (!fossil.EventsOf(SimFossil::Op::kDtrLower).empty()) {
      if (lowered) fossil.carrier = false;  // the modem lets go one wait after DTR went down
      lowered = true;
    }
  };
  EXPECT_EQ(CallChoosingNo(30), 0);
  const std::vector<std::string> log = LogTexts();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Varnotte: User where too lame");
  for (const std::string& line : log) EXPECT_EQ(line.find("Hang-up"), std::string::npos) << line;
}

}  // namespace
}  // namespace vesk

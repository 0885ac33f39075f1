// The program's ends: explicit end, run-time error, and the exit procedure
// that runs exactly once whatever the end.
#include "core/program.h"
#include "lifecycle/run_program.h"

#include <gtest/gtest.h>

#include <regex>

namespace vesk {
namespace {

int exit_runs = 0;
void CountingExit() { ++exit_runs; }
void ExitThatEnds() {
  ++exit_runs;
  EndProgram(0);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    exit_runs = 0;
  }
};

TEST_F(ProgramTest, NormalEndRunsTheExitProcedureOnceWithCodeZero) {
  SetExitProcedure(CountingExit);
  EXPECT_EQ(RunProgram([] {}), 0);
  EXPECT_EQ(exit_runs, 1);
}

TEST_F(ProgramTest, EndProgramUnwindsFromDeepInsideAndKeepsItsCode) {
  SetExitProcedure(CountingExit);
  EXPECT_EQ(RunProgram([] {
              auto inner = [] { EndProgram(3); };
              inner();
              ADD_FAILURE() << "EndProgram returned";
            }),
            3);
  EXPECT_EQ(exit_runs, 1);
}

TEST_F(ProgramTest, RunErrorGivesItsCodeAndALocationThatPointsAtTheSource) {
  SetExitProcedure(CountingExit);
  EXPECT_EQ(RunProgram([] { RunError(106); }), 106);
  EXPECT_EQ(exit_runs, 1);
  const ProgramState& p = Program();
  EXPECT_EQ(p.ErrorCode, 106);
  ASSERT_TRUE(p.HasLocation);
  EXPECT_EQ(p.Location.Offset, __LINE__ - 5);  // the line of RunError above
  EXPECT_EQ(p.Location.Segment, ErrorLocationOf(std::source_location::current()).Segment);
}

TEST_F(ProgramTest, AnExitProcedureThatEndsTheProgramIsNotRunAgain) {
  SetExitProcedure(ExitThatEnds);
  EXPECT_EQ(RunProgram([] { EndProgram(0); }), 0);
  EXPECT_EQ(exit_runs, 1);
}

TEST_F(ProgramTest, ARunTimeErrorKeepsItsCodeWhenTheExitProcedureEndsWithZero) {
  SetExitProcedure(ExitThatEnds);
  EXPECT_EQ(RunProgram([] { RunError(5); }), 5);
  EXPECT_EQ(exit_runs, 1);
}

TEST_F(ProgramTest, LocationsPrintAsFourHexDigitsColonFourHexDigits) {
  EXPECT_EQ(FormatLocation({0x0A1B, 0x0042}), "0A1B:0042");
  EXPECT_EQ(FormatLocation({0, 0}), "0000:0000");
  EXPECT_EQ(FormatLocation({0xFFFF, 0xFFFF}), "FFFF:FFFF");
}

TEST_F(ProgramTest, ThePreviousExitProcedureIsRememberedButNeverCalled) {
  SetExitProcedure(ExitThatEnds);
  SetExitProcedure(CountingExit);
  EXPECT_EQ(Program().PreviousProcedure, &ExitThatEnds);
  RunProgram([] {});
  EXPECT_EQ(exit_runs, 1);
}

}  // namespace
}  // namespace vesk

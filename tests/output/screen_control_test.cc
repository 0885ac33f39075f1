// Colour, cursor and clear operations on both screens: the bytes the caller's
// terminal receives and the local screen after, for plain, ANSI and AVATAR.
#include "output/screen_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "output/case_file.h"
#include "output/run_cases.h"

namespace vesk::testing {
namespace {

// Every operation in every emulation, with the door closed, the caller muted
// and the status line shown: cases/screen_control.cases.
class ScreenControlCasesTest : public OutputTest {};

TEST_F(ScreenControlCasesTest, CasesFromTheFile) {
  const std::vector<OutputCase> cases = LoadOutputCases("screen_control.cases");
  EXPECT_GE(cases.size(), 96u);
  for (const OutputCase& c : cases) RunOutputCase(*this, c);
}

}  // namespace
}  // namespace vesk::testing

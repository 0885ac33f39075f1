// The local renderer: ANSI sequences and AVATAR codes in the door's output,
// as the sysop's screen shows them and as the caller receives them.
#include "output/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "output/case_file.h"
#include "output/run_cases.h"

namespace vesk::testing {
namespace {

class RendererTest : public OutputTest {};

// The cases of ANSI sequences and AVATAR codes, in every emulation of the
// caller, are data: cases/renderer.cases.
TEST_F(RendererTest, CasesFromTheFile) {
  const std::vector<OutputCase> cases = LoadOutputCases("renderer.cases");
  EXPECT_GE(cases.size(), 42u);
  for (const OutputCase& c : cases) RunOutputCase(*this, c);
}

// Whatever half-finished code garbage leaves open, a run of bytes that ends
// every kind of code brings the output back (every collection is bounded): the marker after it shows on
// both screens.
TEST_F(RendererTest, GarbageThenMarkerStillShows) {
  std::mt19937 rng(20240601);
  const std::string pieces[] = {"\x1b[",   "\x1b",    "\x16\x19\xF0", "\x16\x19\x10", "\x16\x0D", "\x16", "\x19",
                                "\x0B!",  "\x0B[",   "\x0B]",        "\x06",         "`G1,",     "`",    "\x16\x09",
                                "\x16\x0A", "\x1b[9", "\x18",        "12;",          "\r\n",     "\x0C", "\x01"};
  // Dots end ANSI sequences, backtick codes, 06h/0Bh codes and the colour and
  // prompt collections, and fill any AVATAR code up (at most 255 bytes); the
  // bar then reaches the expander and ends a file or run code.
  const std::string recover = std::string(600, '.') + "|" + std::string(600, '.') + "\r\n";
  for (int round = 0; round < 200; ++round) {
    Reset();
    Config().SetTextRunCodes((round & 1) != 0);  // on in every other round
    std::string garbage;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      if (rng() % 3 == 0) {
        garbage.push_back(static_cast<char>(rng() & 0xFF));
      } else {
        garbage += pieces[rng() % std::size(pieces)];
      }
    }
    SCOPED_TRACE(Printable(garbage));
    Write(garbage);
    Write(recover);
    const size_t before = fossil.sent.size();
    Write("MARKER");
    EXPECT_EQ(fossil.sent.substr(before), "MARKER");
    bool found = false;
    for (int r = 1; r <= 25; ++r) found = found || host.Row(r).find("MARKER") != std::string::npos;
    EXPECT_TRUE(found) << Snapshot();
  }
}

}  // namespace
}  // namespace vesk::testing

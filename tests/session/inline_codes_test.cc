// Inline codes: the door's backtick codes and the RemoteAccess control codes,
// as both screens show them after the output path.
#include "session/inline_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "bbs/language.h"
#include "output/case_file.h"
#include "output/run_cases.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

class InlineCodesTest : public OutputTest {
 public:
  TempDir dir;  // the semaphore directory of the node-message tests
};

// The backtick codes, the 06h and 0Bh codes and the single control bytes,
// with the files and prompts some of them read, and centring, are data:
// cases/inline_codes.cases.
TEST_F(InlineCodesTest, CasesFromTheFile) {
  const std::vector<OutputCase> cases = LoadOutputCases("inline_codes.cases");
  EXPECT_GE(cases.size(), 71u);
  for (const OutputCase& c : cases) RunOutputCase(*this, c);
}

// Messages from other nodes are shown by the clear screen. Their text is
// another caller's: a clear code in it must not show the same file again
// (it is deleted only after it was shown), and a run or file code that the
// door's own text left open must not take its command or name from it.
class NodeMessageTest : public InlineCodesTest {
 public:
  void Reset() override {
    InlineCodesTest::Reset();
    Config().SetMultiNode(true);
    Config().SetSemaphorePath(dir.path());
    Door().NodeNumber = 1;
  }
  void LeaveMessage(std::string_view text) { dir.Write("NODE1.RA", text); }
};

TEST_F(NodeMessageTest, AClearCodeInAMessageDoesNotShowItAgain) {
  LeaveMessage("Hi`S:there\r\n");
  ClearScreen();  // endless without the guard: the file is still there
  EXPECT_FALSE(dir.Exists("NODE1.RA"));
  EXPECT_EQ(Row(1), "");
  // Shown once: "Hi", cleared, "there", then the clear that ends the showing.
  const std::string& sent = fossil.sent;
  EXPECT_EQ(sent.find("Hi"), sent.rfind("Hi")) << Printable(sent);
  EXPECT_NE(sent.find("there"), std::string::npos) << Printable(sent);
  // The next clear finds no messages.
  fossil.sent.clear();
  ClearScreen();
  EXPECT_EQ(fossil.sent.find("there"), std::string::npos);
}

struct OpenCodeCase {
  const char* name;
  std::string before;  // the door's own text, leaving a code open before a clear
};

TEST_F(NodeMessageTest, AMessageCannotFinishARunOrFileCodeTheDoorLeftOpen) {
  const OpenCodeCase cases[] = {
      {"file code", "\x0B!`S:"},
      {"run code", "\x18`S:"},
  };
  for (const OpenCodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Config().SetTextRunCodes(true);
    LeaveMessage("SECRET|\r\n");
    Write(c.before);
    // The message is shown as text.
    EXPECT_NE(fossil.sent.find("SECRET|"), std::string::npos) << Printable(fossil.sent);
    // The door's own code is still open for the door's own text, and holds
    // only what the door wrote itself: the ":" BS blank BS of both clears,
    // the one in the door's text and the one that ends the showing.
    const InlineCodeState& s = InlineCodes();
    EXPECT_TRUE(s.FileCodeText.Active || s.RunCodeText.Active);
    EXPECT_EQ(Printable(s.FileCodeText.Active ? s.FileCodeText.View() : s.RunCodeText.View()), Printable(":\b \b:\b \b"));
  }
}

// The centring measure gives the text a code stands for and leaves the
// expander's pending code alone; codes that act do nothing when measured.
TEST_F(InlineCodesTest, MeasureLeavesTheExpanderAlone) {
  Write("\x0B");  // a code pending
  EXPECT_EQ(ExpandControlCodeForMeasure(0x06, 'A'), "Ada Lovelace");
  EXPECT_EQ(ExpandControlCodeForMeasure(0x0B, 'W'), "01");
  EXPECT_EQ(ExpandControlCodeForMeasure(0x0B, 'X'), "");
  EXPECT_EQ(ExpandControlCodeForMeasure(0x0B, '['), "");
  EXPECT_EQ(ExpandControlCodeForMeasure(0x06, '7'), "");
  EXPECT_TRUE(fossil.dtr_changes.empty());
  EXPECT_FALSE(InlineCodes().ColourCodeText.Active);
  Write("W");
  EXPECT_EQ(Row(1), "01");
}

}  // namespace
}  // namespace vesk::testing

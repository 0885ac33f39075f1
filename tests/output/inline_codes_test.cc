// Inline codes: the door's backtick codes and the RemoteAccess control codes,
// as both screens show them after the output path.
#include "output/inline_codes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "bbs/language.h"
#include "output/run_cases.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

using namespace std::string_literals;

// Makes a setup step for the tables below. The lambda captures by value because column and row are
// gone by the time the case runs it.
auto At(int column, int row) {
  return [=](OutputTest& t) { t.host.console.GotoXY(column, row); };
}

// Fixture for the code tables and the file tests. A test calls UseTempDirectory first when the
// codes it writes look up files by relative name; the other tests stay in the directory they were
// started in.
class InlineCodesTest : public OutputTest {
 public:
  // Runs in a temporary current directory (display files, group files).
  void UseTempDirectory() {
    // On success getcwd returns the buffer it was given, so comparing the two pointers is the
    // success test. ASSERT leaves this helper at the first failure, and moved_ is then still
    // false, so TearDown doesn't change to a directory that was not saved.
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    moved_ = true;
  }
  // Goes back to the old directory here and not in a destructor, because dir is a member and is
  // destroyed only after TearDown. The process has then left the temporary directory before its
  // TempDir object goes away.
  void TearDown() override {
    OutputTest::TearDown();
    if (moved_) {
      EXPECT_EQ(chdir(old_cwd_), 0);
    }
  }
  TempDir dir;

 private:
  char old_cwd_[4096] = {};
  bool moved_ = false;
};

// Designated initializers must follow the declaration order of OutputCase, and a member left out
// keeps its default. Two worked cases: `a255: is attribute FFh, that is blink, background 7 and
// bright foreground 7, sent as 1;5;47, and `a7: goes back to 07h with a plain reset. In `D45,10:
// the 45 is the character (a hyphen) and the 10 the count, so an ANSI caller gets ten hyphens,
// while an AVATAR caller gets three bytes: 19h, the hyphen and 0Ah for the count.
const OutputCase kBacktickCases[] = {
    {.name = "two backticks show one", .input = "``", .rows = {{1, "`"}}, .sent = "`"},
    {.name = "backtick Z is no code", .input = "`Z", .rows = {{1, "`Z"}}, .sent = "`Z"},
    {.name = "backtick 12 is no code", .input = "`12", .rows = {{1, "`12"}}},
    {.name = "backtick F5X shown unchanged, no colour change",
     .input = "`F5X",
     .rows = {{1, "`F5X"}},
     .attribute = 0x07,
     .sent = "`F5X"},
    {.name = "x1 then y1: top left", .input = "`x1:`y1:", .setup = At(10, 5), .rows = {{5, ""}}, .column = 1, .row = 1},
    {.name = "x-1 in column 1 stays in column 1", .input = "`x-1:", .setup = At(1, 4), .column = 1, .row = 4},
    {.name = "Y+3 moves three rows down", .input = "`Y+3:", .setup = At(4, 2), .column = 4, .row = 5},
    {.name = "X+5 moves five columns right", .input = "`X+5:", .setup = At(4, 2), .column = 9, .row = 2},
    {.name = "f0 sets a black foreground", .input = "`f0:", .attribute = 0x00, .remote_attribute = 0x00,
     .sent = "\x1b[30m"},
    {.name = "a255 with an ANSI caller", .input = "`a255:", .attribute = 0xFF, .remote_attribute = 0xFF,
     .sent = "\x1b[1;5;47m"},
    {.name = "a255 then a7 with an ANSI caller",
     .input = "`a255:`a7:",
     .attribute = 0x07,
     .remote_attribute = 0x07,
     .sent = "\x1b[1;5;47m\x1b[0m"},
    {.name = "a255 then a7 with a plain caller changes nothing",
     .input = "`a255:`a7:",
     .emulation = Emulation::kPlain,
     .rows = {{1, ""}},
     .attribute = 0x07,
     .remote_attribute = 0x07,
     .sent = ""},
    {.name = "G+0,-1 moves one row up", .input = "`G+0,-1:", .setup = At(5, 10), .column = 5, .row = 9},
    {.name = "G5,10", .input = "`G5,10:", .setup = At(30, 2), .column = 5, .row = 10},
    {.name = "G-9,+0 stops at column 1", .input = "`G-9,+0:", .setup = At(5, 10), .column = 1, .row = 10},
    {.name = "G without a comma is ignored", .input = "`G5:", .setup = At(3, 3), .rows = {{3, ""}}, .column = 3,
     .row = 3, .sent = ""},
    {.name = "D45,10 writes ten hyphens", .input = "`D45,10:", .rows = {{1, "----------"}}, .sent = "----------"},
    {.name = "D45,10 with an AVATAR caller sends the repeat code",
     .input = "`D45,10:",
     .emulation = Emulation::kAvatar,
     .rows = {{1, "----------"}},
     .sent = "\x19-\x0A"},
    {.name = "D without a comma is ignored", .input = "`D45:x", .rows = {{1, "x"}}, .sent = "x"},
    {.name = "E clears to the end of the line",
     .input = "`E:",
     .setup = [](OutputTest& t) {
       // The cursor must be put on column 3 explicitly, so that the erase starts at the C: columns
       // 1 and 2 keep "AB" and the rest of the row goes blank.
       PutText(t, 1, 1, "ABCDEF");
       t.host.console.GotoXY(3, 1);
     },
     .rows = {{1, "AB"}},
     .sent = "\x1b[K"},
    {.name = "H then L", .input = "`H:A`L:B", .rows = {{1, "AB"}}, .attribute = 0x07,
     .check = [](OutputTest& t) { EXPECT_EQ(t.host.AttrAt(1, 1), 0x0F); }},
    {.name = "S clears the screen", .input = "`S:", .setup = [](OutputTest& t) { PutText(t, 1, 1, "ABC"); },
     .rows = {{1, ""}}, .attribute = 0x03},
    {.name = "a code longer than the pending capacity still completes",
     .input = "`X12345678999:x", .setup = At(1, 2), .rows = {{2, std::string(77, ' ') + "x"}}},
};

// Literals such as "\x06" "A" are split on purpose: a hex escape takes in all hex digits that
// follow, so "\x06A" would be one escape and not 06h and the letter A. Keep the split when the
// next character is 0-9, a-f or A-F. Worked case: 0Bh [ 1E gives attribute 1Eh, background 1
// (blue, 44) and foreground 14 (bright yellow, 1;33), hence the sequence 1;33;44.
const OutputCase kControlCases[] = {
    {.name = "0Bh ] 037 returns prompt 37",
     .input = "\x0B]037",
     .check = [](OutputTest& t) {
       // Without this check an empty prompt 37 would match an empty row, and the case would pass
       // although nothing was shown.
       ASSERT_FALSE(PromptText(37).empty());
       EXPECT_EQ(t.Row(1), PromptText(37));
     }},
    {.name = "0Bh [ 1E sets attribute 1Eh and sends it",
     .input = "\x0B[1E",
     .rows = {{1, ""}},
     .attribute = 0x1E,
     .remote_attribute = 0x1E,
     .sent = "\x1b[1;33;44m"},
    {.name = "06h A returns the caller's name", .input = "\x06" "A", .rows = {{1, "Ada Lovelace"}}},
    {.name = "06h W returns the first name", .input = "\x06" "w", .rows = {{1, "Ada"}}},
    {.name = "06h 7 returns nothing and the 7 is not shown", .input = "\x06" "7x", .rows = {{1, "x"}}, .sent = "x"},
    {.name = "0Bh 9 vanishes", .input = "\x0B" "9x", .rows = {{1, "x"}}},
    {.name = "07h rings the caller's bell only",
     .input = "\x07",
     .rows = {{1, ""}},
     .column = 1,
     .sent = "\x07",
     .check = [](OutputTest& t) { EXPECT_EQ(t.host.view.beeps, 0); }},
    {.name = "18h with TextRunCodes false is dropped", .input = "\x18hello|", .rows = {{1, "hello|"}}},
    {.name = "18h with TextRunCodes true collects a command and restores the screen",
     .input = "\x18" "cmd|after",
     .setup = [](OutputTest& t) {
       // The text on row 2 is there to be found again after the command has run. The "cmd" up to
       // the bar must reach neither the screen nor the caller; only "after" does, at the top left.
       Config().SetTextRunCodes(true);
       PutText(t, 1, 2, "ABC");
     },
     .rows = {{1, "after"}, {2, "ABC"}},
     .sent = "after"},
    {.name = "1Ah is dropped", .input = "a\x1A" "b", .rows = {{1, "ab"}}},
    {.name = "0Bh W: the node number in two digits", .input = "\x0BW", .rows = {{1, "01"}}},
    {.name = "0Bh backslash clears to the end of the line",
     .input = "\x0B\\",
     .setup = [](OutputTest& t) { PutText(t, 1, 1, "ABC"); },
     .rows = {{1, ""}}},
    {.name = "0Bh X hangs up",
     .input = "\x0BX",
     .check = [](OutputTest& t) { EXPECT_EQ(t.fossil.dtr_changes, std::vector<bool>{false}); }},
    {.name = "0Bh X in a local call does nothing",
     .input = "\x0BX",
     .setup = [](OutputTest&) { Door().LocalOnly = true; },
     .check = [](OutputTest& t) { EXPECT_TRUE(t.fossil.dtr_changes.empty()); }},
    {.name = "0Bh G and S: the weekday of the simulated clock (a Tuesday)",
     .input = "\x0BG \x0BS",
     .check = [](OutputTest& t) { EXPECT_EQ(t.Row(1), PromptText(253) + " " + PromptText(253).substr(0, 3)); }},
    {.name = "01h waits for Enter",
     .input = "\x01x",
     .setup = [](OutputTest& t) { t.host.keyboard.Type("ab\r"); },
     .rows = {{1, "x"}},
     .check = [](OutputTest& t) { EXPECT_TRUE(t.host.keyboard.keys.empty()); }},
    {.name = "control codes disabled: returned unchanged",
     .input = "\x06" "A\x0B" "1\x07",
     .setup = [](OutputTest&) { InlineCodes().ControlCodesEnabled = false; },
     .rows = {{1, "\x06" "A\x0B" "1"}},
     .sent = "\x06" "A\x0B" "1\x07"},
    {.name = "backtick codes disabled: shown as text",
     .input = "`F14:",
     .setup = [](OutputTest&) { InlineCodes().BacktickCodesEnabled = false; },
     .rows = {{1, "`F14:"}},
     .attribute = 0x07},
    {.name = "untrusted: 0Bh ! is plain text",
     .input = "\x0B!NEWS|",
     .setup = [](OutputTest&) { InlineCodes().Untrusted = true; },
     .rows = {{1, "\x0B!NEWS|"}},
     .sent = "\x0B!NEWS|"},
    {.name = "untrusted: 18h is plain text even with TextRunCodes",
     .input = "\x18" "cmd|",
     .setup = [](OutputTest&) {
       // Both settings are needed. With TextRunCodes false the 18h would be dropped, and with it
       // true but without Untrusted the command would be collected, so only the pair shows that
       // Untrusted turns the code into plain text.
       InlineCodes().Untrusted = true;
       Config().SetTextRunCodes(true);
     },
     .rows = {{1, "\x18" "cmd|"}}},
    {.name = "untrusted: every other code still acts",
     .input = "\x06" "A`F14:",
     .setup = [](OutputTest&) { InlineCodes().Untrusted = true; },
     .rows = {{1, "Ada Lovelace"}},
     .attribute = 0x0E},
};

TEST_F(InlineCodesTest, BacktickCodes) {
  for (const OutputCase& c : kBacktickCases) RunOutputCase(*this, c);
}

// The cases share one fixture object, and the table relies on each starting from default settings.
// For example, the last case expects 06h A and `F14: to act, although earlier cases switch both
// kinds of code off.
TEST_F(InlineCodesTest, ControlCodes) {
  for (const OutputCase& c : kControlCases) RunOutputCase(*this, c);
}

// The code names the file without its extension: NEWS finds NEWS.ASC in the current directory,
// which is why the test moves there first. The first run proves that the file can be found, so the
// plain text in the second run comes from Untrusted and not from a missing file.
TEST_F(InlineCodesTest, FileCodeShowsTheDisplayFile) {
  UseTempDirectory();
  dir.Write("NEWS.ASC", "Hello from NEWS");
  RunOutputCase(*this, {.name = "0Bh ! NEWS |",
                        .input = "\x0B!NEWS|",
                        .rows = {{1, "Hello from NEWS"}},
                        .sent = "Hello from NEWS"});
  // Another caller's text names the same file: it is not shown.
  RunOutputCase(*this, {.name = "untrusted",
                        .input = "\x0B!NEWS|",
                        .setup = [](OutputTest&) { InlineCodes().Untrusted = true; },
                        .rows = {{1, "\x0B!NEWS|"}}});
}

TEST_F(InlineCodesTest, MessageBaseCountsAndGroupNames) {
  UseTempDirectory();
  // Shared by the cases below, which pass it as their setup or call it from their own, so that
  // both paths point to the temporary directory whenever a code looks for a file.
  auto setup = [this](OutputTest&) {
    Config().SetMessageBasePath(dir.path());
    Door().CurrentDirectory = dir.path() + "/";
  };
  // Two records of 153 bytes, the first left all zero. Record 2 starts at offset 153; its name is
  // a length byte at offset 2 within the record (9, for the nine letters of "Utilities") followed
  // by the text at offset 3. A different name needs a matching length byte.
  std::string group(2 * 153, '\0');
  group[153 + 2] = 9;
  group.replace(153 + 3, 9, "Utilities");
  dir.Write("FGROUPS.RA", group);
  RunOutputCase(*this, {.name = "no MSGINFO.BBS, no USERS.BBS: 0",
                        .input = "\x0B" "C \x0B" "D \x0B" "E \x0B" "H",
                        .setup = setup,
                        .rows = {{1, "0 0 0 0"}}});
  // The s suffix keeps the zero bytes; a plain literal would end at the first one. The bytes are
  // three little-endian words: 0Ah = 10, 14h = 20 and 011Eh = 286. The case below expects D to
  // show the first, E the second and C the third.
  dir.Write("MSGINFO.BBS", "\x0A\x00\x14\x00\x1E\x01"s);
  // Three whole records of 1016 bytes and 100 bytes of a fourth. 0Bh H must show 3, so the
  // incomplete record at the end is not counted.
  dir.Write("USERS.BBS", std::string(3 * 1016 + 100, 'u'));
  RunOutputCase(*this, {.name = "MSGINFO.BBS words and USERS.BBS records",
                        .input = "\x0B" "C \x0B" "D \x0B" "E \x0B" "H",
                        .setup = setup,
                        .rows = {{1, "286 10 20 3"}}});
  // The three codes give the file group's name, the message group's name and the file group's
  // number. Only FGROUPS.RA was written, so the middle one comes out empty while the others still
  // work.
  RunOutputCase(*this, {.name = "file group 2 by name, message group missing",
                        .input = "[\x06#][\x06)][\x06*]",
                        .setup = [&](OutputTest& t) {
                          setup(t);
                          ExitInfo().SetFileGroup(2);
                        },
                        .rows = {{1, "[Utilities][][2]"}}});
  // Group numbers count from 1, as group 2 being the second record shows. Number 0 must give an
  // empty name even though the file exists, and not the bytes of some record.
  RunOutputCase(*this, {.name = "file group 0 has no record",
                        .input = "[\x06#]",
                        .setup = setup,
                        .rows = {{1, "[]"}}});
}

// Messages from other nodes are shown by the clear screen. Their text is
// another caller's: a clear code in it must not show the same file again
// (it is deleted only after it was shown), and a run or file code that the
// door's own text left open must not take its command or name from it.
class NodeMessageTest : public InlineCodesTest {
 public:
  // The base class resets first, so that the settings made here are the ones that stand. The node
  // number must agree with the file name in LeaveMessage, and the semaphore path with the
  // directory it writes to.
  void Reset() override {
    InlineCodesTest::Reset();
    Config().SetMultiNode(true);
    Config().SetSemaphorePath(dir.path());
    Door().NodeNumber = 1;
  }
  void LeaveMessage(std::string_view text) { dir.Write("NODE1.RA", text); }
};

// The message has a clear code in its middle. ClearScreen shows the message, the code in it clears
// again while the file still exists, and that inner clear must not start showing the file a second
// time.
TEST_F(NodeMessageTest, AClearCodeInAMessageDoesNotShowItAgain) {
  LeaveMessage("Hi`S:there\r\n");
  ClearScreen();  // endless without the guard: the file is still there
  EXPECT_FALSE(dir.Exists("NODE1.RA"));
  EXPECT_EQ(Row(1), "");
  // Shown once: "Hi", cleared, "there", then the clear that ends the showing.
  const std::string& sent = fossil.sent;
  // The first and the last position of "Hi" differ as soon as it was sent twice. The sent bytes
  // are checked because the final clear has already emptied the screen.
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

// Each text opens a code that collects characters up to a bar and then clears the screen with `S:,
// which shows the waiting message in the middle of the collecting. The message holds a bar, so if
// its characters went into the open code, they would complete it as "SECRET".
TEST_F(NodeMessageTest, AMessageCannotFinishARunOrFileCodeTheDoorLeftOpen) {
  const OpenCodeCase cases[] = {
      {"file code", "\x0B!`S:"},
      {"run code", "\x18`S:"},
  };
  for (const OpenCodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts over: the previous one left a code open and used up its message. The
    // settings and the new message must come after Reset. TextRunCodes must be true, or the 18h
    // would be dropped and no run code would be open.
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
    // One of the two is active, depending on the case; the next check reads the text from that
    // one.
    EXPECT_TRUE(s.FileCodeText.Active || s.RunCodeText.Active);
    EXPECT_EQ(Printable(s.FileCodeText.Active ? s.FileCodeText.View() : s.RunCodeText.View()), Printable(":\b \b:\b \b"));
  }
}

// A corrupt upload count of -1 must not divide by zero.
TEST_F(InlineCodesTest, RatioWithCorruptUploadCount) {
  // The normal case below expects 3 for 12 downloads and 3 uploads, which is 12 / (3 + 1). With an
  // upload count of -1 that divisor would be 0, and the code must show the 12 downloads undivided.
  RunOutputCase(*this, {.name = "06h ?",
                        .input = "\x06?",
                        .setup = [](OutputTest&) {
                          ExitInfo().SetUploadCount(-1);
                          ExitInfo().SetDownloadCount(12);
                        },
                        .rows = {{1, "12"}}});
  RunOutputCase(*this, {.name = "06h ? normal",
                        .input = "\x06?",
                        .setup = [](OutputTest&) {
                          ExitInfo().SetUploadCount(3);
                          ExitInfo().SetDownloadCount(12);
                        },
                        .rows = {{1, "3"}}});
}

// The centring measure gives the text a code stands for and leaves the
// expander's pending code alone; codes that act do nothing when measured.
TEST_F(InlineCodesTest, MeasureLeavesTheExpanderAlone) {
  // A lone 0Bh waits for its second character. It stays open through the measuring calls below,
  // and the W at the end completes it.
  Write("\x0B");  // a code pending
  EXPECT_EQ(ExpandControlCodeForMeasure(0x06, 'A'), "Ada Lovelace");
  EXPECT_EQ(ExpandControlCodeForMeasure(0x0B, 'W'), "01");
  // X would hang up and [ would begin to collect a colour. Measuring must give an empty text for
  // both, and the two checks after these calls confirm that the line was not dropped and no colour
  // code was opened.
  EXPECT_EQ(ExpandControlCodeForMeasure(0x0B, 'X'), "");
  EXPECT_EQ(ExpandControlCodeForMeasure(0x0B, '['), "");
  EXPECT_EQ(ExpandControlCodeForMeasure(0x06, '7'), "");
  EXPECT_TRUE(fossil.dtr_changes.empty());
  EXPECT_FALSE(InlineCodes().ColourCodeText.Active);
  // Completes the 0Bh written at the start, giving the node number 01. Had measuring cleared the
  // pending code, the row would show a plain W.
  Write("W");
  EXPECT_EQ(Row(1), "01");
}

}  // namespace
}  // namespace vesk::testing

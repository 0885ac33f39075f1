// The disclaimer door run as a BBS runs it: the built binary, the drop files
// of a sample caller, the caller on a socket speaking telnet. Every check
// looks at the caller's bytes and at what a real terminal emulator (libvterm)
// makes of them, then at what the door left for the BBS: the log lines, the
// record written back and the exit code.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/printable.h"
#include "support/sauce.h"
#include "support/vterm_screen.h"

namespace vesk::testing {
namespace {

using std::chrono::seconds;

constexpr std::string_view kYes = "   YES   ";
constexpr std::string_view kNo = "   NO!   ";

// Labels side by side on row 18, white on blue for the highlighted one,
// light grey on black for the other.
const std::string kCfg = "25\r\n18\r\n47\r\n18\r\n15\r\n1\r\n7\r\n0\r\n";

DoorRunOptions WithCfg(const std::string& cfg) {
  DoorRunOptions o;
  o.varnotte_cfg = cfg;
  return o;
}

const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";

class DisclaimerTest : public ::testing::Test {
 protected:
  void Run(DoorRunOptions options = {}) {
    if (options.varnotte_cfg.empty()) options.varnotte_cfg = kCfg;
    door_ = std::make_unique<DoorProcess>(options);
    door_->Start();
  }
  DoorProcess& door() { return *door_; }
  const std::string& received() { return door_->client().received(); }

  // Waits until the door has drawn both labels and waits for a key.
  void WaitForLabels() {
    ASSERT_TRUE(door().client().ReadUntil(LabelsDrawn)) << Printable(received()) << door().Stdout();
    Sync();
  }
  // Sends a key and returns the bytes of the redraw it causes.
  std::string Press(const std::string& key) {
    size_t mark = received().size();
    door().client().Send(key);
    bool redrawn = door().client().ReadUntil(
        [mark](const std::string& r) { return r.size() > mark && LabelsDrawn(r); });
    EXPECT_TRUE(redrawn) << "no redraw after " << Printable(key) << ": " << Printable(received().substr(mark));
    Sync();
    return received().substr(mark);
  }
  // Feeds the terminal what arrived since the last time.
  void Sync() {
    screen_.Feed(std::string_view(received()).substr(fed_));
    fed_ = received().size();
  }

  // The labels on row 18 as the terminal shows them, `selection` highlighted.
  void ExpectHighlight(int selection) {
    SCOPED_TRACE("selection " + std::to_string(selection));
    EXPECT_EQ(screen_.Text(25, 18, 9), kYes) << screen_.Dump();
    EXPECT_EQ(screen_.Text(47, 18, 9), kNo) << screen_.Dump();
    EXPECT_TRUE(screen_.Coloured(25, 18, 9, selection == 1 ? 15 : 7, selection == 1 ? 1 : 0))
        << "YES fg " << screen_.Foreground(26, 18) << " bg " << screen_.Background(26, 18);
    EXPECT_TRUE(screen_.Coloured(47, 18, 9, selection == 2 ? 15 : 7, selection == 2 ? 1 : 0))
        << "NO! fg " << screen_.Foreground(48, 18) << " bg " << screen_.Background(48, 18);
  }

  std::unique_ptr<DoorProcess> door_;
  VtermScreen screen_;
  size_t fed_ = 0;
};

// The redraw after a key, from the labels just drawn with `from` highlighted
// (the cursor stands behind NO!) to `to` highlighted: only the colour fields
// that change, the shortest cursor moves.
std::string Redraw(int from, int to) {
  // The colours YES is drawn in, from the colours NO! was left in.
  std::string before_yes;
  if (from == 1 && to == 1) before_yes = "\x1b[1m\x1b[44m";  // grey on black -> white on blue
  if (from == 2 && to == 2) before_yes = "\x1b[0;44m\x1b[40m";  // white on blue -> grey on black
  std::string before_no = to == 1 ? "\x1b[0;44m\x1b[40m" : "\x1b[1m\x1b[44m";
  return before_yes + "\x1b[31D" + std::string(kYes) + before_no + "\x1b[13C" + std::string(kNo);
}

TEST_F(DisclaimerTest, EnterFirstChoosesYes) {
  Run();
  WaitForLabels();
  // The first drawing: YES at 25,18 from the parked cursor at the top left,
  // then NO! 13 columns behind it.
  EXPECT_TRUE(received().ends_with("\x1b[18;25H" + std::string(kYes) + "\x1b[0;44m\x1b[40m\x1b[13C" + std::string(kNo)))
      << Printable(received().substr(received().size() > 80 ? received().size() - 80 : 0));
  ExpectHighlight(1);
  EXPECT_EQ(screen_.CursorColumn(), 56);

  door().client().Send("\r");
  ASSERT_TRUE(door().client().ReadUntilClosed(seconds(10)));
  EXPECT_EQ(door().Wait(), 0) << door().Stdout() << door().Stderr();
  Sync();
  // The credits: the line in dark grey, each word flashed and back in grey.
  EXPECT_EQ(screen_.Row(1), "Coded by Tovra^QX") << screen_.Dump();
  EXPECT_TRUE(screen_.Coloured(1, 1, 17, 8, 0)) << "fg " << screen_.Foreground(1, 1);
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(screen_.Row(row), "") << row;
  // Byte for byte: the cleared screen, the grey line, then each word in
  // white, cyan, white and grey again, the cursor brought back by the
  // shortest move.
  const std::string credits =
      "\x1b[0;36m\x1b[2J\x1b[H"
      "\x1b[1;30mCoded by Tovra^QX\r\n"
      "\x1b[H\x1b[37mCoded\x1b[H\x1b[0;36mCoded\x1b[H\x1b[1;37mCoded\x1b[H\x1b[30mCoded"
      "\x1b[1C\x1b[37mby\x1b[2D\x1b[0;36mby\x1b[2D\x1b[1;37mby\x1b[2D\x1b[30mby"
      "\x1b[1C\x1b[37mTovra^QX\x1b[8D\x1b[0;36mTovra^QX\x1b[8D\x1b[1;37mTovra^QX\x1b[8D\x1b[30mTovra^QX";
  EXPECT_TRUE(received().ends_with(credits))
      << Printable(received().substr(received().size() > credits.size() + 20 ? received().size() - credits.size() - 20 : 0));

  EXPECT_EQ(LogTexts(door().Log()), std::vector<std::string>{"Varnotte: User wheren't too lame"});
  EXPECT_TRUE(door().RecordWrittenBack()) << door().ExitInfoNow().TimeOfCreation();
  EXPECT_EQ(door().ExitInfoNow().UserName(), "Sample Caller");
}

// Keys and the highlight after each: the arrows, plain capital M and K, and
// keys that only redraw. Every case ends with Enter on the last highlight.
struct KeyCase {
  const char* name;
  std::vector<std::pair<std::string, int>> steps;  // key, highlight after it
};
// ctest and gtest name the case, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class SelectionTest : public DisclaimerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SelectionTest, KeysMoveTheHighlight) {
  Run();
  WaitForLabels();
  ExpectHighlight(1);
  int selection = 1;
  for (const auto& [key, after] : GetParam().steps) {
    SCOPED_TRACE("key " + Printable(key));
    EXPECT_EQ(Printable(Press(key)), Printable(Redraw(selection, after)));
    ExpectHighlight(after);
    selection = after;
  }
  door().client().Send("\r");
  ASSERT_TRUE(door().client().ReadUntilClosed(seconds(10))) << "the door keeps the line";
  EXPECT_EQ(door().Wait(), 0);
  std::vector<std::string> log = LogTexts(door().Log());
  if (selection == 1) {
    EXPECT_EQ(log, std::vector<std::string>{"Varnotte: User wheren't too lame"});
  } else {
    // NO!: the line is dropped; the credits then meet a carrier that is gone.
    EXPECT_EQ(log, (std::vector<std::string>{"Varnotte: User where too lame", "Carrier lost."}));
  }
  EXPECT_TRUE(door().RecordWrittenBack());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SelectionTest,
    ::testing::Values(KeyCase{"LeftOnYesHighlightsNo", {{kLeft, 2}}},
                      KeyCase{"RightOnNoHighlightsYes", {{kLeft, 2}, {kRight, 1}}},
                      KeyCase{"RightOnYesWrapsToNo", {{kRight, 2}, {kRight, 1}}},
                      KeyCase{"PlainCapitalMAndK", {{"M", 2}, {"K", 1}, {"K", 2}, {"M", 1}}},
                      // Up and Down arrive as extended keys too (00h 48h, 00h 50h):
                      // their scan codes are "H" and "P", which do not move.
                      KeyCase{"OtherKeysOnlyRedraw", {{"x", 1}, {"m", 1}, {"\x1b[A", 1}, {kLeft, 2}, {"\x1b[B", 2}, {"k", 2}}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(DisclaimerTest, RemoteNoDropsTheLine) {
  Run();
  WaitForLabels();
  Press(kLeft);
  ExpectHighlight(2);
  door().client().Send("\r");
  // The door lowers DTR: for a telnet caller the connection is closed.
  EXPECT_TRUE(door().client().ReadUntilClosed(seconds(10)));
  EXPECT_EQ(door().Wait(), 0) << door().Stdout();
  EXPECT_EQ(LogTexts(door().Log()), (std::vector<std::string>{"Varnotte: User where too lame", "Carrier lost."}));
  EXPECT_TRUE(door().RecordWrittenBack());
  // Nothing of the credits reached the caller: the line was gone first.
  EXPECT_EQ(received().find("Coded by"), std::string::npos);
}

// A peer's subnegotiation of any length is protocol, never keys: a body of
// 30000 bytes full of CRs must not choose YES before the caller pressed
// anything, nor redraw the labels.
TEST_F(DisclaimerTest, AnOverlongSubnegotiationIsNoKeys) {
  Run();
  WaitForLabels();
  std::string body;
  while (body.size() < 40000) body += "x\r\xff\xff";
  door().client().SendRaw(std::string("\xff\xfa\x18", 3) + body + "\xff\xf0");
  EXPECT_EQ(Printable(Press(kLeft)), Printable(Redraw(1, 2)));
  ExpectHighlight(2);
  door().client().Send("\r");
  EXPECT_TRUE(door().client().ReadUntilClosed(seconds(10)));
  EXPECT_EQ(door().Wait(), 0);
  EXPECT_EQ(LogTexts(door().Log()), (std::vector<std::string>{"Varnotte: User where too lame", "Carrier lost."}));
}

// Where the labels stand and in which colours, for configuration files as a
// sysop may write them.
struct Label {
  int column, row, fg, bg;
};
struct CfgCase {
  const char* name;
  std::string cfg;
  Label yes, no;  // where each label is drawn; YES highlighted
  // The sysop's lines on standard error, "@" standing for the file's path.
  std::string err = "";
};

// `text` with every "@" replaced by `path`.
std::string WithPath(std::string text, const std::string& path) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size())) {
    text.replace(at, 1, path);
  }
  return text;
}
// ctest and gtest name the case, not its bytes.
void PrintTo(const CfgCase& c, std::ostream* os) { *os << c.name; }

class ConfigTest : public DisclaimerTest, public ::testing::WithParamInterface<CfgCase> {};

TEST_P(ConfigTest, LabelsStandWhereConfigured) {
  const CfgCase& c = GetParam();
  Run(WithCfg(c.cfg));
  WaitForLabels();
  for (const auto& [label, at] : {std::pair{kYes, c.yes}, std::pair{kNo, c.no}}) {
    SCOPED_TRACE(std::string(label));
    EXPECT_EQ(screen_.Text(at.column, at.row, 9), label) << screen_.Dump();
    EXPECT_TRUE(screen_.Coloured(at.column, at.row, 9, at.fg, at.bg))
        << "fg " << screen_.Foreground(at.column + 4, at.row) << " bg " << screen_.Background(at.column + 4, at.row);
  }
  door().client().Send("\r");
  EXPECT_EQ(door().Wait(), 0);
  EXPECT_EQ(LogTexts(door().Log()), std::vector<std::string>{"Varnotte: User wheren't too lame"});
  EXPECT_EQ(door().Stderr(), WithPath(c.err, door().DoorDirectory() + "/varnotte.cfg"));
}

INSTANTIATE_TEST_SUITE_P(
    Cfg, ConfigTest,
    ::testing::Values(
        CfgCase{"ValuesAreTakenModulo256", "300\r\n5\r\n60\r\n7\r\n14\r\n4\r\n2\r\n0\r\n", {44, 5, 14, 4}, {60, 7, 2, 0},
                "vesk: @ line 1: the YES label's column 300 is out of range (1 to 80): taken as 44\n"},
        CfgCase{"EmptyFirstLine", "\r\n20\r\n6\r\n50\r\n6\r\n11\r\n5\r\n3\r\n0\r\n", {20, 6, 11, 5}, {50, 6, 3, 0}},
        // Without values 7 and 8 the other label is black on black.
        CfgCase{"SixValues", "20\r\n10\r\n50\r\n12\r\n15\r\n2\r\n", {20, 10, 15, 2}, {50, 12, 0, 0},
                "vesk: @ line 7: the file ends after 6 of its 8 values: the last 2 are taken as 0\n"},
        // Blank lines and comments count as lines; the last value lacks its line end.
        CfgCase{"SevenValues", "\r\n20\r\n10 row\r\n\r\n50\n12\r15\r\n2\r\n7", {20, 10, 15, 2}, {50, 12, 7, 0},
                "vesk: @ line 9: the file ends after 7 of its 8 values: the last is taken as 0\n"},
        // A 1Ah ends the file as its end does.
        CfgCase{"EndOfFileByte", "20\r\n10\r\n50\r\n\x1A" "12\r\n", {20, 10, 0, 0}, {50, 1, 0, 0},
                "vesk: @ line 4: the file ends after 3 of its 8 values: the last 5 are taken as 0\n"},
        CfgCase{"TextBehindABlankIsIgnored", "10 xyz\r\n9 rows down\r\n40\t\r\n9\r\n15 white\r\n4 red\r\n7\r\n1\r\n",
                {10, 9, 15, 4}, {40, 9, 7, 1}},
        CfgCase{"HexadecimalAndNegative", "$14\r\n-245\r\n$3c\r\n$B\r\n$F\r\n+1\r\n7\r\n0", {20, 11, 15, 1}, {60, 11, 7, 0},
                "vesk: @ line 2: the YES label's row -245 is out of range (1 to 23): taken as 11\n"},
        CfgCase{"LinesEndingInLf", "30\n4\n50\n4\n14\n2\n7\n0\n", {30, 4, 14, 2}, {50, 4, 7, 0}},
        CfgCase{"LinesEndingInCr", "30\r4 four\r50\r4\r14\r2\r7\r0\r", {30, 4, 14, 2}, {50, 4, 7, 0}},
        // Rows 24 and 25 belong to the status bar: the labels go to row 23.
        CfgCase{"RowsBelow23AreRow23", "10\r\n24\r\n30\r\n25\r\n15\r\n1\r\n7\r\n0\r\n", {10, 23, 15, 1}, {30, 23, 7, 0},
                "vesk: @ line 2: the YES label's row 24 is out of range (1 to 23): taken as 23\n"
                "vesk: @ line 4: the NO! label's row 25 is out of range (1 to 23): taken as 23\n"},
        // Column and row 0 are drawn at 1.
        CfgCase{"ZeroColumnAndRow", "0\r\n5\r\n40\r\n0\r\n15\r\n1\r\n7\r\n0\r\n", {1, 5, 15, 1}, {40, 1, 7, 0},
                "vesk: @ line 1: the YES label's column 0 is out of range (1 to 80): taken as 1\n"
                "vesk: @ line 4: the NO! label's row 0 is out of range (1 to 23): taken as 1\n"},
        // A background above 7 keeps its low three bits; a foreground above 15
        // its low four, blinking.
        CfgCase{"ColoursOutOfRange", "10\r\n5\r\n40\r\n5\r\n20\r\n9\r\n7\r\n$F0\r\n", {10, 5, 4, 1}, {40, 5, 7, 0},
                "vesk: @ line 5: the highlighted label's foreground 20 is out of range (0 to 15): taken as 4, blinking\n"
                "vesk: @ line 6: the highlighted label's background 9 is out of range (0 to 7): taken as 1\n"
                "vesk: @ line 8: the other label's background 240 is out of range (0 to 7): taken as 0\n"}),
    [](const ::testing::TestParamInfo<CfgCase>& info) { return std::string(info.param.name); });

TEST_F(DisclaimerTest, ColumnsAbove80AreColumn80) {
  // YES at column 200 (drawn from column 80, so it runs on into row 4),
  // NO! at column 81 of row 20.
  Run(WithCfg("200\r\n3\r\n81\r\n20\r\n15\r\n1\r\n7\r\n0\r\n"));
  WaitForLabels();
  EXPECT_NE(received().find("\x1b[3;80H" + std::string(kYes)), std::string::npos) << Printable(received());
  EXPECT_TRUE(screen_.Coloured(80, 3, 1, 15, 1));
  EXPECT_EQ(screen_.Text(1, 4, 8), "  YES   ") << screen_.Dump();
  EXPECT_TRUE(screen_.Coloured(1, 4, 8, 15, 1));
  EXPECT_TRUE(screen_.Coloured(80, 20, 1, 7, 0));
  EXPECT_EQ(screen_.Text(1, 21, 8), "  NO!   ") << screen_.Dump();
  door().client().Send("\r");
  EXPECT_EQ(door().Wait(), 0);
  EXPECT_EQ(door().Stderr(),
            WithPath("vesk: @ line 1: the YES label's column 200 is out of range (1 to 80): taken as 80\n"
                     "vesk: @ line 3: the NO! label's column 81 is out of range (1 to 80): taken as 80\n",
                     door().DoorDirectory() + "/varnotte.cfg"));
}

// A bad or missing varnotte.cfg is a run-time error: logged, the caller's
// record still written back, the error's code as exit code; standard error
// names the file and why, before the run time's own line.
struct ErrorCase {
  const char* name;
  std::string cfg;
  bool install_cfg;
  int code;
  std::string reason;
};
// ctest and gtest name the case, not its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ConfigErrorTest : public DisclaimerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ConfigErrorTest, EndsWithARuntimeError) {
  const ErrorCase& c = GetParam();
  door_ = std::make_unique<DoorProcess>(WithCfg(c.cfg));
  if (!c.install_cfg) std::filesystem::remove(door().DoorDirectory() + "/varnotte.cfg");
  door_->Start();
  EXPECT_EQ(door().Wait(), c.code) << door().Stdout() << door().Stderr();
  std::vector<std::string> log = LogTexts(door().Log());
  ASSERT_EQ(log.size(), 1u) << door().Log();
  EXPECT_TRUE(std::regex_match(log[0], std::regex("Runtime error " + std::to_string(c.code) +
                                                  " at [0-9A-F]{4}:[0-9A-F]{4} within door, back to the BBS\\.")))
      << log[0];
  EXPECT_TRUE(door().RecordWrittenBack());
  // No choice was offered.
  EXPECT_FALSE(LabelsDrawn(received()));
  EXPECT_TRUE(door().client().ReadUntilClosed(seconds(5)));
  const std::string err = door().Stderr();
  const std::string named = "vesk: cannot " + c.reason.substr(0, c.reason.find(' ')) + " " + door().DoorDirectory() +
                            "/varnotte.cfg: " + c.reason.substr(c.reason.find(' ') + 1) + "\n";
  EXPECT_TRUE(err.starts_with(named)) << err;
  EXPECT_TRUE(std::regex_match(err.substr(std::min(named.size(), err.size())),
                               std::regex("Runtime error " + std::to_string(c.code) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << err;
}

INSTANTIATE_TEST_SUITE_P(Cfg, ConfigErrorTest,
                         ::testing::Values(ErrorCase{"NumberFollowedByLetters", "10abc\r\n5\r\n", true, 106,
                                                     "read \"10abc\" is not a number"},
                                           ErrorCase{"LettersOnly", "\r\n  column\r\n", true, 106,
                                                     "read \"column\" is not a number"},
                                           ErrorCase{"BadThirdValue", "1\r\n2\r\nx3\r\n", true, 106,
                                                     "read \"x3\" is not a number"},
                                           ErrorCase{"MissingFile", "unused", false, 2,
                                                     "open No such file or directory"}),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Missing, or a directory by its name: the labels on a clear screen, and the
// sysop told on standard error which file did not show and why.
class MissingScreenTest : public DisclaimerTest {
 protected:
  void Check(bool directory, const std::string& reason) {
    DoorRunOptions options;
    options.install_ans = false;
    options.varnotte_cfg = kCfg;
    door_ = std::make_unique<DoorProcess>(options);
    const std::string ans = door().DoorDirectory() + "/varnotte.ans";
    if (directory) std::filesystem::create_directory(ans);
    door_->Start();
    WaitForLabels();
    for (int row = 1; row <= 25; ++row) {
      if (row == 18) continue;
      EXPECT_EQ(screen_.Row(row), "") << "row " << row << "\n" << screen_.Dump();
    }
    EXPECT_EQ(screen_.Row(18), std::string(24, ' ') + std::string(kYes) + std::string(13, ' ') + "   NO!");
    ExpectHighlight(1);
    door().client().Send("\r");
    EXPECT_EQ(door().Wait(), 0);
    EXPECT_EQ(door().Stderr(), "vesk: cannot show " + ans + ": " + reason + "\n");
    EXPECT_EQ(LogTexts(door().Log()), std::vector<std::string>{"Varnotte: User wheren't too lame"});
  }
};

TEST_F(MissingScreenTest, MissingScreenDrawsTheLabelsOnAClearScreen) { Check(false, "No such file or directory"); }

TEST_F(MissingScreenTest, AScreenThatIsADirectoryDrawsTheLabelsOnAClearScreen) { Check(true, "Is a directory"); }

// The sysop's installation: the shipped screen and configuration put the
// labels on the screen inside its 23 rows, on a row of their own.
TEST_F(DisclaimerTest, ShippedScreenAndConfiguration) {
  door_ = std::make_unique<DoorProcess>();
  door_->Start();
  WaitForLabels();
  EXPECT_EQ(screen_.Row(24), "");
  EXPECT_EQ(screen_.Row(25), "");
  int yes_row = 0;
  for (int row = 1; row <= 23; ++row) {
    if (screen_.Row(row).find(std::string(kYes)) != std::string::npos) yes_row = row;
  }
  ASSERT_GT(yes_row, 0) << screen_.Dump();
  EXPECT_NE(screen_.Row(yes_row).find(std::string(kNo)), std::string::npos) << screen_.Dump();
  EXPECT_EQ(screen_.Row(20).find("<- -> choose with the arrow keys, Enter confirms"), 16u) << screen_.Dump();
  door().client().Send(kRight + "\r");
  EXPECT_EQ(door().Wait(), 0);
  EXPECT_EQ(LogTexts(door().Log()), (std::vector<std::string>{"Varnotte: User where too lame", "Carrier lost."}));
}

// A screen saved by an art tool, with its comment block and SAUCE record:
// the caller gets the picture and then the labels, none of the record (its
// 01h bytes would have stopped the screen waiting for Enter).
TEST_F(DisclaimerTest, AScreenWithASauceRecordShowsThePictureOnly) {
  const std::string picture = "\x1b[2J\r\n\x1b[1;33;44m\xDB\xB2\xB1\xB0 THE HARBOUR \xB0\xB1\xB2\xDB\x1b[0m\r\n";
  DoorRunOptions options = WithCfg(kCfg);
  options.varnotte_ans = WithSauce(picture, {"Drawn for the door's own tests."});
  Run(options);
  WaitForLabels();
  EXPECT_EQ(screen_.Row(2), "\xDB\xB2\xB1\xB0 THE HARBOUR \xB0\xB1\xB2\xDB") << screen_.Dump();
  for (const char* part : {"SAUCE", "COMNT", "Drawn for", "Harbour at dusk", "IBM VGA"}) {
    EXPECT_EQ(received().find(part), std::string::npos) << part << ": " << Printable(received());
  }
  EXPECT_EQ(received().find('\0'), std::string::npos) << Printable(received());
  EXPECT_EQ(received().find('\x1a'), std::string::npos) << Printable(received());
  door().client().Send("\r");
  EXPECT_EQ(door().Wait(), 0) << door().Stderr();
  EXPECT_EQ(LogTexts(door().Log()), std::vector<std::string>{"Varnotte: User wheren't too lame"});
}

// The shipped screen draws on every caller's terminal: apart from ESC, CR and
// LF it holds no control bytes, which a terminal would act on or drop instead
// of drawing (the arrow hint once used 10h and 11h, and the caller saw blanks).
TEST(ShippedScreen, HoldsNoControlBytesButEscCrAndLf) {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/data/varnotte.ans", std::ios::binary);
  ASSERT_TRUE(in) << "data/varnotte.ans";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b != 0x7F) continue;
    EXPECT_TRUE(b == 0x1B || b == '\r' || b == '\n')
        << "byte " << std::hex << int{b} << " at offset " << std::dec << i << ": "
        << Printable(bytes.substr(i < 20 ? 0 : i - 20, 40));
  }
}

// A door waiting for the choice ends as on a lost carrier when the host
// hangs up (SIGHUP), is told to stop (SIGTERM), or the caller goes away.
class HangUpTest : public DisclaimerTest, public ::testing::WithParamInterface<int> {};

TEST_P(HangUpTest, EndsAsALostCarrier) {
  Run();
  WaitForLabels();
  if (GetParam() == 0) {
    door().client().Close();
  } else {
    door().Signal(GetParam());
  }
  EXPECT_EQ(door().Wait(seconds(10)), 0) << door().Stdout() << door().Stderr();
  EXPECT_EQ(LogTexts(door().Log()), std::vector<std::string>{"Carrier lost."});
  EXPECT_TRUE(door().RecordWrittenBack());
  if (GetParam() != 0) {
    EXPECT_TRUE(door().client().ReadUntilClosed(seconds(5)));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, HangUpTest, ::testing::Values(SIGHUP, SIGTERM, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGHUP    ? "Sighup"
                                              : info.param == SIGTERM ? "Sigterm"
                                                                      : "CallerHangsUp");
                         });

}  // namespace
}  // namespace vesk::testing

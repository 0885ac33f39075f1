// The sysop's status bar on rows 24 and 25 of the simulated screen: which
// requests draw, what the pages say and where, the window and the cursor,
// the refresh of the time and the clock, saved rectangles, the caller's age.
#include "console/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "support/sim_host.h"

namespace vesk {
namespace {

// Built as background * 16 + foreground from the colours SetUp configures: 7 * 16 + 0 = 0x70.
// Change the colours there and this value must follow.
constexpr uint8_t kStatus = 0x70;     // black on light grey
// Same sum for the chat request colours, 4 * 16 + 15 = 0x4F, with bit 7 added, which is the blink
// bit of a text-mode attribute.
constexpr uint8_t kChat = 0x4F | 0x80;  // bright white on red, blinking

// Config, ExitInfo and Door are reached through global accessors, so their state outlives a test;
// the fixture resets it on both sides of each one. The simulated host is a member, so every test
// starts with a new screen and clock.
class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
    Config().SetStatusLineForeground(0);
    Config().SetStatusLineBackground(7);
    Config().SetChatRequestForeground(15);
    Config().SetChatRequestBackground(4);
    ExitInfoRecord& r = ExitInfo();
    r.SetUserName("Sample Caller");
    r.SetUserLocation("Springfield");
    r.SetBaudRate(2400);
    r.SetSecurityLevel(100);
    r.SetTimeLeft(60);
    r.SetStatusLinePage(10);  // no bar yet: the whole screen
    Door().NodeNumber = 1;
    // Neither the bar's 0x70 nor the blank screen's 0x07, so a bar that leaves its own colour
    // behind in the console's attribute is noticed.
    SetLocalAttribute(0x1E);
  }
  // Runs before the fixture's members are destroyed, so the host still exists while the services
  // are reset.
  void TearDown() override { ResetDoorServices(); }

  // Writes `ch` over both status rows, to see whether a request touched them.
  void Scribble(char ch) {
    // Put counts columns and rows from 0, while Row and AttrAt count from 1: rows 23 and 24 here
    // are Row(24) and Row(25). Attribute 0x2A differs from those of the bar and of a blanked row,
    // so untouched cells can be told by colour as well.
    for (int c = 0; c < 80; ++c) {
      host.video.Put(c, 23, static_cast<uint8_t>(ch), 0x2A);
      host.video.Put(c, 24, static_cast<uint8_t>(ch), 0x2A);
    }
  }
  // Two rows of 80 columns, hence the strings of 160 characters the tests compare it with. Row 25
  // starts at index 80.
  std::string Bar() const { return host.Row(24) + host.Row(25); }

  testing::SimHost host;
};

// Requests 1 to 10 are plain and 11 to 20 are forced, the page being the request less 10. So 13
// redraws page 3, and the page stored afterwards is 3, not 13.
TEST_F(StatusLineTest, APlainRequestForTheShownPageDrawsNothingAForcedOneRedraws) {
  ShowStatusPage(3);
  ASSERT_EQ(host.Row(24).substr(0, 9), "UpLoads: ");
  Scribble('X');
  ShowStatusPage(3);
  EXPECT_EQ(Bar(), std::string(160, 'X'));
  ShowStatusPage(13);
  EXPECT_EQ(host.Row(24).substr(0, 9), "UpLoads: ");
  EXPECT_EQ(host.Row(25).substr(0, 11), "Flags: (A):");
  EXPECT_EQ(host.AttrAt(80, 25), kStatus);
  EXPECT_EQ(ExitInfo().StatusLinePage(), 3);
  EXPECT_EQ(CurrentAttribute(), 0x1E);  // the console's attribute is left as it was
}

TEST_F(StatusLineTest, RequestsOutOfRangeChangeNothing) {
  ShowStatusPage(2);
  host.console.GotoXY(5, 7);
  Scribble('Y');
  // 0 and 21 lie just outside the valid 1 to 20, and 255 is the largest value the parameter can
  // hold. Page 2 is shown first, so the window must still end at row 23 and the cursor must stay
  // at (5, 7), which is 4 and 6 counted from 0.
  for (uint8_t request : {0, 21, 30, 255}) {
    ShowStatusPage(request);
    EXPECT_EQ(Bar(), std::string(160, 'Y')) << int(request);
    EXPECT_EQ(ExitInfo().StatusLinePage(), 2) << int(request);
    EXPECT_EQ(host.console.WindowBottom(), 23);
    EXPECT_EQ(host.console.CursorX0(), 4);
    EXPECT_EQ(host.console.CursorY0(), 6);
  }
}

// Rows 24 and 25 belong to the bar, so a cursor on row 25 is moved to row 23, the last one left in
// the window (22 counted from 0). Its column is kept: 17 stays 17, read back as 16.
TEST_F(StatusLineTest, ABarOverTheCursorRowLiftsTheCursorAndShrinksTheWindow) {
  host.console.SetWindow(1, 1, 80, 25);
  host.console.GotoXY(17, 25);
  ShowStatusPage(1);
  EXPECT_EQ(host.console.CursorX0(), 16);
  EXPECT_EQ(host.console.CursorY0(), 22);
  EXPECT_EQ(host.console.WindowTop(), 1);
  EXPECT_EQ(host.console.WindowBottom(), 23);
  EXPECT_EQ(host.console.WindowRight(), 80);
  // A cursor above the bar stays where it is.
  host.console.GotoXY(40, 10);
  ShowStatusPage(12);
  EXPECT_EQ(host.console.CursorX0(), 39);
  EXPECT_EQ(host.console.CursorY0(), 9);
  // Page 10 gives the whole screen back.
  ShowStatusPage(10);
  EXPECT_EQ(host.console.WindowBottom(), 25);
  EXPECT_EQ(host.console.CursorY0(), 9);
}

// SetUp already has page 10 as the shown page, so even the forced request 20 must leave the rows
// alone. Only the change from page 1 to page 10 clears them, and it does so in 0x07, not in the
// bar's colour.
TEST_F(StatusLineTest, PageTenBlanksTheBarOnlyWhenItReplacesAnotherPage) {
  Scribble('Q');
  ShowStatusPage(20);  // forced, but page 10 over page 10
  EXPECT_EQ(Bar(), std::string(160, 'Q'));
  EXPECT_EQ(host.AttrAt(1, 24), 0x2A);

  ShowStatusPage(1);
  ShowStatusPage(10);
  EXPECT_EQ(Bar(), std::string(160, ' '));
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(host.AttrAt(c, 24), 0x07) << c;
    EXPECT_EQ(host.AttrAt(c, 25), 0x07) << c;
  }
  EXPECT_EQ(ExitInfo().StatusLinePage(), 10);
}

TEST_F(StatusLineTest, WantsChatBlinksOnPageOneOnly) {
  ExitInfo().SetWantsChat(true);
  for (uint8_t page = 1; page <= 9; ++page) {
    // The forced form, requests 11 to 19, draws each page whatever was shown before.
    ShowStatusPage(static_cast<uint8_t>(page + 10));
    const std::string row = host.Row(25);
    if (page == 1) {
      EXPECT_EQ(row.substr(56, 12), "[WANTS CHAT]");
      // Index 56 of the row string is column 57, and twelve characters from there end in column
      // 68. The columns on either side, 56 and 69, must keep the plain bar colour.
      for (int c = 57; c <= 68; ++c) EXPECT_EQ(host.AttrAt(c, 25), kChat) << c;
      EXPECT_EQ(host.AttrAt(56, 25), kStatus);
      EXPECT_EQ(host.AttrAt(69, 25), kStatus);
    } else {
      EXPECT_EQ(Bar().find("[WANTS CHAT]"), std::string::npos) << "page " << int(page);
    }
  }
}

TEST_F(StatusLineTest, PageOneSecondLineLaysOutSecurityTimeAndEmulation) {
  ExitInfo().SetSecurityLevel(10);
  ExitInfo().SetTimeLeft(45);
  ShowStatusPage(1);
  EXPECT_EQ(host.Row(25).substr(0, 30), "Security: 10    Time: 45 mins ");
  EXPECT_EQ(host.Row(25).substr(69, 9), "[F9]=Help");

  // The member names give columns counted from 1, so at39 is read at index 38. RIP takes the place
  // of ANSI and also hides the AVATAR tag, as the second case shows with all three set; AVATAR
  // without ANSI still gets its tag. A single space as the expected text checks only the first
  // cell of the field.
  const struct {
    bool sysop_next, rip, ansi, avatar;
    const char* at39;
    const char* at44;
    const char* at51;
  } cases[] = {
      {true, false, true, false, "[SN]", "[ANSI]", " "},
      {false, true, true, true, " ", "[RIP]", " "},
      {false, false, true, true, " ", "[ANSI]", "[AVT]"},
      {false, false, false, true, " ", " ", "[AVT]"},
  };
  for (const auto& c : cases) {
    ExitInfo().SetSysopNext(c.sysop_next);
    ExitInfo().SetRipMode(c.rip);
    Door().AnsiEnabled = c.ansi;
    Door().AvatarEnabled = c.avatar;
    ShowStatusPage(11);
    const std::string row = host.Row(25);
    EXPECT_EQ(row.substr(38, std::string(c.at39).size()), c.at39);
    EXPECT_EQ(row.substr(43, std::string(c.at44).size()), c.at44);
    EXPECT_EQ(row.substr(50, std::string(c.at51).size()), c.at51);
  }
}

TEST_F(StatusLineTest, PageOneFirstLineNamesTheCallerSpeedPagingAndNode) {
  // The suffix appears only on an error-free connection. A slash joins it to the speed unless the
  // suffix brings its own, so "/ARQ" and "V42" both show one slash, and an empty suffix still
  // leaves "2400/".
  const struct {
    bool error_free;
    const char* suffix;
    const char* speed;
  } cases[] = {
      {false, "/ARQ", "2400 bps"},
      {true, "/ARQ", "2400/ARQ bps"},
      {true, "V42", "2400/V42 bps"},
      {true, "", "2400/ bps"},
  };
  for (const auto& c : cases) {
    ExitInfo().SetErrorFreeConnect(c.error_free);
    Modem().SetErrorFreeSuffix(c.suffix);
    ShowStatusPage(11);
    const std::string expected = std::string("Sample Caller of Springfield at ") + c.speed + " ";
    EXPECT_EQ(host.Row(24).substr(0, expected.size()), expected)
        << c.suffix;
  }
  EXPECT_EQ(host.Row(24).substr(58, 6), "[PAGE ");
  EXPECT_EQ(host.Row(24).substr(69, 9), "[Line: 1]");
  Door().NodeNumber = 12;
  ShowStatusPage(11);
  // The node number is padded to two places, so the field stays nine characters wide for node 1
  // and node 12 alike.
  EXPECT_EQ(host.Row(24).substr(69, 9), "[Line:12]");
}

TEST_F(StatusLineTest, AnEmsiCallerLineIsCutAtFifty) {
  ExitInfo().SetUserName("Bartholomew Maximilian Featherstonehaugh");
  ExitInfo().SetUserLocation("Llanfairpwllgwyngyll");
  ExitInfo().SetEmsiSession(true);
  ShowStatusPage(1);
  const std::string row = host.Row(24);
  // Put together from the values read back from the record, so the comparison follows what the
  // record really holds.
  const std::string full = ExitInfo().UserName() + " of " + ExitInfo().UserLocation() + " at 2400 bps";
  ASSERT_GT(full.size(), 57u);
  EXPECT_EQ(row.substr(0, 50), full.substr(0, 50));
  EXPECT_EQ(row.substr(50, 1), " ");
  EXPECT_EQ(row.substr(51, 6), "[EMSI]");
  // The cut text fills indexes 0 to 49, a space follows, and the tag takes 51 to 56. That leaves
  // "[PAGE " at index 58, the same place as for a caller without EMSI.
  EXPECT_EQ(row.substr(57, 7), " [PAGE ");
}

TEST_F(StatusLineTest, EmsiPageMovesTheSoftwareVersionToTheSecondLine) {
  ExitInfo().SetEmsiSession(true);
  ExitInfo().SetEmsiSoftware("FrontDoor 2.26");
  ExitInfo().SetEmsiRequests("HAT,XMA");
  ShowStatusPage(7);
  const std::string l1 = host.Row(24), l2 = host.Row(25);
  // Line 1 keeps the name, line 2 starts with its caption and then the version.
  EXPECT_NE(l1.find("FrontDoor"), std::string::npos);
  EXPECT_EQ(l1.find("2.26"), std::string::npos);
  size_t version = l2.find("2.26");
  // Has to stop the test here: npos is the largest size_t, so the "greater than 0" check below
  // would pass on a version that was not found.
  ASSERT_NE(version, std::string::npos);
  EXPECT_GT(version, 0u);  // the caption stands in front
  EXPECT_EQ(l2.substr(71, 8), " HAT,XMA");  // ends in column 79
  EXPECT_EQ(l2[79], ' ');
}

TEST_F(StatusLineTest, RefreshRewritesTheTimeFigureAndTheChatFlagWhenTheyChange) {
  ExitInfo().SetTimeLeft(100);
  ShowStatusPage(1);
  RefreshStatusLine();  // the cache starts at zero: one rewrite with the same value
  EXPECT_EQ(host.Row(25).substr(16, 16), "Time: 100 mins  ");
  ExitInfo().SetTimeLeft(9);
  RefreshStatusLine();
  // The figure shrinks from three digits to one, and the field is padded to the same 16
  // characters, so nothing of "100 mins" remains behind it.
  EXPECT_EQ(host.Row(25).substr(16, 16), "Time: 9 mins    ");
  EXPECT_EQ(host.AttrAt(23, 25), kStatus);
  ExitInfo().SetWantsChat(true);
  RefreshStatusLine();
  EXPECT_EQ(host.Row(25).substr(56, 12), "[WANTS CHAT]");
  EXPECT_EQ(host.AttrAt(57, 25), kChat);
  // Unchanged values: nothing is written.
  Scribble('Z');
  RefreshStatusLine();
  EXPECT_EQ(Bar(), std::string(160, 'Z'));
  EXPECT_EQ(CurrentAttribute(), 0x1E);
}

// The clock ticks about 18.2 times a second, so 30 seconds are some 546 ticks, under the limit of
// 1092, while 70 seconds are some 1274 and past it.
TEST_F(StatusLineTest, ThePageFourClockIsRewrittenOnceAMinuteAndAfterMidnight) {
  ShowStatusPage(4);
  EXPECT_EQ(host.Row(24).substr(67, 12), "[Time:16:20]");
  RefreshStatusLine();  // first refresh: the tick count is past 0 + 1092
  host.clock.AdvanceMs(30 * 1000);
  Scribble('W');
  RefreshStatusLine();  // half a minute: nothing
  EXPECT_EQ(Bar(), std::string(160, 'W'));
  host.clock.AdvanceMs(40 * 1000);
  RefreshStatusLine();
  EXPECT_EQ(host.Row(24).substr(67, 12), "[Time:16:21]");
  // Only the twelve cells of the clock are rewritten; the scribble in the rest of the row shows
  // that the page itself was not redrawn.
  EXPECT_EQ(host.Row(24).substr(0, 67), std::string(67, 'W'));
  // Midnight: the count goes back, the clock is rewritten at once.
  host.clock.Set({1999, 12, 22, 3, 23, 59, 59, 0});
  RefreshStatusLine();
  host.clock.AdvanceMs(2000);
  RefreshStatusLine();
  EXPECT_EQ(host.Row(24).substr(67, 12), "[Time:00:00]");
}

TEST_F(StatusLineTest, PagesPutTheirFieldsInTheirColumns) {
  ExitInfoRecord& r = ExitInfo();
  r.SetVoicePhone("555-0101");
  r.SetDataPhone("555-0100");
  r.SetTimesCalled(42);
  r.SetBirthDate("03-04-70");
  r.SetLastCallerName("The Previous One");
  r.SetTotalSystemCalls(1234);
  r.SetUserHandle("Sample");
  ShowStatusPage(2);
  EXPECT_EQ(host.Row(24).substr(0, 37), "Voice#: 555-0101      Last Call    : ");
  EXPECT_EQ(host.Row(25).substr(0, 39), "Data #: 555-0100      Times Called : 42");
  EXPECT_EQ(host.Row(25).substr(47, 6), "Age : ");
  EXPECT_EQ(host.Row(25).substr(58, 12), "Birthdate : ");
  ShowStatusPage(4);
  EXPECT_EQ(host.Row(24).substr(0, 58), "Last Caller: The Previous One    Total System Calls : 1234");
  EXPECT_EQ(host.Row(25).substr(0, 27), "Next Event: none, errlvl: 0");
  // Page 8 is blank but still a bar: its cells have the bar's colour, where page 10 leaves 0x07.
  ShowStatusPage(8);
  EXPECT_EQ(Bar(), std::string(160, ' '));
  EXPECT_EQ(host.AttrAt(40, 25), kStatus);
}

TEST_F(StatusLineTest, RestoringTheWholeScreenRedrawsTheSavedPage) {
  ExitInfo().SetVoicePhone("555-0101");
  ShowStatusPage(2);
  host.console.GotoXY(12, 5);
  SetRemoteAttribute(0x1F);
  auto saved = SaveScreenRect(1, 1, 80, 25);
  // Element 7 of the header holds the page shown at the time of saving, which lets the restore go
  // back to page 2 after page 5 was shown.
  ASSERT_EQ(saved->header[7], 2);
  ShowStatusPage(5);
  ExitInfo().SetVoicePhone("555-9999");  // a redraw shows it, a copy would not
  SetRemoteAttribute(0x07);
  // Hands the saved rectangle over, so it can't be restored a second time. Page, both attributes
  // and cursor come back from it, but the bar is drawn anew from the record.
  RestoreScreenRect(std::move(saved));
  EXPECT_EQ(ExitInfo().StatusLinePage(), 2);
  EXPECT_EQ(host.Row(24).substr(0, 16), "Voice#: 555-9999");
  EXPECT_EQ(RemoteAttribute(), 0x1F);
  EXPECT_EQ(CurrentAttribute(), 0x1F);
  EXPECT_EQ(host.console.CursorX0(), 11);
  EXPECT_EQ(host.console.CursorY0(), 4);
}

TEST_F(StatusLineTest, RestoringAPartOfTheScreenLeavesThePageAlone) {
  ShowStatusPage(2);
  host.video.Put(0, 0, 'A', 0x07);
  // Rectangles are given in columns and rows from 1, so the cell Put addresses as (0, 0) is the
  // top left one of this area. The area ends at row 2, well clear of the bar.
  auto saved = SaveScreenRect(1, 1, 10, 2);
  host.video.Put(0, 0, 'B', 0x07);
  ShowStatusPage(5);
  RestoreScreenRect(std::move(saved));
  EXPECT_EQ(host.video.Char(0, 0), 'A');
  EXPECT_EQ(ExitInfo().StatusLinePage(), 5);
  EXPECT_EQ(host.Row(24).substr(0, 17), "Msgs posted    : ");
}

TEST_F(StatusLineTest, CallerAgeCountsWholeYears) {
  // The year difference drops by one until the birthday is reached: 05-20-70 gives 25 on 20 May
  // 1995 and 24 the day before. A birth date still to come gives 0, as does one with a month or
  // day out of range or without digits. A leading space in place of a zero is accepted.
  const struct {
    const char* birth;
    uint16_t year;
    uint8_t month, day;
    uint8_t age;
  } cases[] = {
      {"05-20-70", 1995, 5, 20, 25}, {"05-20-70", 1995, 5, 19, 24}, {"05-20-70", 1995, 6, 1, 25},
      {"05-20-70", 1995, 4, 30, 24}, {"05-20-95", 1995, 12, 31, 0}, {"05-20-96", 1995, 12, 31, 0},
      {"13-20-70", 1995, 5, 20, 0},  {"00-20-70", 1995, 5, 20, 0},  {"05-32-70", 1995, 5, 20, 0},
      {"05-00-70", 1995, 5, 20, 0},  {"", 1995, 5, 20, 0},          {"ab-cd-ef", 1995, 5, 20, 0},
      {" 5-20-70", 1995, 5, 20, 25}, {"12-31-94", 1995, 1, 1, 0},   {"01-01-94", 1995, 1, 1, 1},
  };
  for (const auto& c : cases) {
    host.clock.Set({c.year, c.month, c.day, 0, 12, 0, 0, 0});
    ExitInfo().SetBirthDate(c.birth);
    EXPECT_EQ(CallerAge(), c.age) << c.birth << " on " << c.year << "-" << int(c.month) << "-" << int(c.day);
  }
}

// --- direct screen writes ------------------------------------------------

class PutScreenTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    SetLocalAttribute(0x1E);
  }
  testing::SimHost host;
};

// PutScreenText counts from 0, so (2, 23) starts at column 3 of row 24 and "Hi!" ends in column 5.
// Column 6 keeping 0x07 shows that no cell beyond the text was coloured.
TEST_F(PutScreenTextTest, WritesCellsInTheCurrentAttributeWithoutMovingTheCursor) {
  host.console.GotoXY(5, 3);
  PutScreenText(2, 23, "Hi!");
  EXPECT_EQ(host.Row(24).substr(0, 6), "  Hi! ");
  EXPECT_EQ(host.AttrAt(3, 24), 0x1E);
  EXPECT_EQ(host.AttrAt(5, 24), 0x1E);
  EXPECT_EQ(host.AttrAt(6, 24), 0x07);  // untouched
  EXPECT_EQ(host.console.WhereX(), 5);
  EXPECT_EQ(host.console.WhereY(), 3);
}

TEST_F(PutScreenTextTest, CutsAtTheRightEdgeAndNeverWrapsIntoTheNextRow) {
  // Five of the ten characters fit into columns 75 to 79; the rest are dropped.
  PutScreenText(75, 22, "0123456789");
  EXPECT_EQ(host.Row(23).substr(75), "01234");
  EXPECT_EQ(host.Row(24)[0], ' ');
  // On the last row there is no next row to wrap into; 20 of the 100 characters fall away.
  PutScreenText(0, 24, std::string(100, 'z'));
  EXPECT_EQ(host.Row(25), std::string(80, 'z'));
}

TEST_F(PutScreenTextTest, RowAbove24IsRunError255) {
  try {
    PutScreenText(0, 25, "x");
    // Reached only if the call returns. Row 24 is the last valid one counted from 0, and row 25
    // must end the program through a ProgramEnd exception instead.
    ADD_FAILURE() << "no run-time error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.ErrorCode, 255);
  }
}

}  // namespace
}  // namespace vesk

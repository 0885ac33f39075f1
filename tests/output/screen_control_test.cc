// Colour, cursor and clear operations on both screens: the bytes the caller's
// terminal receives (captured by the simulated FOSSIL driver) and the local
// screen (the simulated host's video buffer), for plain, ANSI and AVATAR.
#include "output/screen_control.h"
#include "output/sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_input.h"
#include "lifecycle/bbs_config.h"
#include "lifecycle/door.h"
#include "lifecycle/door_state.h"
#include "lifecycle/drop_files.h"
#include "output/case_file.h"
#include "output/renderer.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/sim_fossil.h"
#include "serial/fossil_port.h"
#include "support/printable.h"
#include "support/sim_host.h"

namespace vesk {
namespace {

using testing::Printable;

enum class Emulation { kPlain, kAnsi, kAvatar };

const char* Name(Emulation e) {
  switch (e) {
    case Emulation::kPlain: return "plain";
    case Emulation::kAnsi: return "ANSI";
    case Emulation::kAvatar: return "AVATAR";
  }
  return "?";
}

class ScreenControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.fossil = &driver;
    host.Install();
    ResetDoorServices();
    ExitInfo().Clear();
    ExitInfo().SetStatusLinePage(10);  // no status line: the whole screen is the window
    Modem().Clear();
    Door().DoorOpen = true;
    SelectPort(0);
  }
  void TearDown() override { RestoreConsoleChannels(); }

  void Use(Emulation e) {
    Door().AnsiEnabled = e == Emulation::kAnsi;
    Door().AvatarEnabled = e == Emulation::kAvatar;
  }
  // What the caller received since the last call.
  std::string TakeSent() {
    std::string s = driver.sent;
    driver.sent.clear();
    return s;
  }
  void Place(int column, int row) {
    host.console.GotoXY(column, row);
    ASSERT_EQ(host.console.WhereX(), column);
    ASSERT_EQ(host.console.WhereY(), row);
  }

  testing::SimHost host;
  platform::SimFossil driver{&host.clock};
};

// ---- Cases kept as data --------------------------------------------------------

// SendAttribute in ANSI and AVATAR, the colour operations and MoveCursor in
// every emulation: cases/screen_control.cases.
class ScreenControlCasesTest : public testing::OutputTest {};

TEST_F(ScreenControlCasesTest, CasesFromTheFile) {
  const std::vector<testing::OutputCase> cases = testing::LoadOutputCases("screen_control.cases");
  EXPECT_GE(cases.size(), 61u);
  for (const testing::OutputCase& c : cases) testing::RunOutputCase(*this, c);
}

// ---- SendAttribute ------------------------------------------------------------

TEST_F(ScreenControlTest, TheColourAlreadyShownSendsNothingInAnyEmulation) {
  for (Emulation e : {Emulation::kPlain, Emulation::kAnsi, Emulation::kAvatar}) {
    Use(e);
    CurrentAttribute() = 0x1E;
    Sink().RemoteAttribute = 0x1E;
    Sink().AvatarInsertMode = true;
    SetForeground(0x0E);
    SetBackground(0x01);
    HighIntensity();
    SendAttribute();
    EXPECT_EQ(TakeSent(), "") << Name(e);
    EXPECT_EQ(CurrentAttribute(), 0x1E) << Name(e);
    EXPECT_TRUE(Sink().AvatarInsertMode) << Name(e);
  }
}

TEST_F(ScreenControlTest, PlainTextClosedDoorOrMutedCallerChangesOnlyTheLocalColour) {
  struct Setting {
    const char* what;
    Emulation emulation;
    bool open, muted;
  };
  const std::vector<Setting> settings = {
      {"plain text", Emulation::kPlain, true, false},
      {"door not open", Emulation::kAnsi, false, false},
      {"muted", Emulation::kAvatar, true, true},
  };
  for (const Setting& s : settings) {
    Use(s.emulation);
    Door().DoorOpen = s.open;
    Door().RemoteMuted = s.muted;
    CurrentAttribute() = 0x07;
    Sink().RemoteAttribute = 0x07;
    SetForeground(0x0E);
    SetBackground(0x01);
    EXPECT_EQ(CurrentAttribute(), 0x1E) << s.what;
    EXPECT_EQ(Sink().RemoteAttribute, 0x07) << s.what;
    EXPECT_EQ(TakeSent(), "") << s.what;
  }
  // SendAttribute itself has no guard, but plain text has no colour codes.
  Use(Emulation::kPlain);
  Door().DoorOpen = true;
  Door().RemoteMuted = false;
  SendAttribute();
  EXPECT_EQ(TakeSent(), "");
  EXPECT_EQ(Sink().RemoteAttribute, 0x07);
}

// ---- MoveCursor -------------------------------------------------------------

TEST_F(ScreenControlTest, MoveIsLimitedToTheScreenAndAboveTheStatusLine) {
  struct LimitCase {
    uint8_t page;
    int to_c, to_r;
    std::string sent;
    int end_c, end_r;
  };
  const std::vector<LimitCase> cases = {
      {1, 81, 30, "\x1b[23;80H", 80, 23},
      {0, 40, 24, "\x1b[23;40H", 40, 23},
      {10, 81, 30, "\x1b[25;80H", 80, 25},
      {10, 200, 25, "\x1b[25;80H", 80, 25},
  };
  Use(Emulation::kAnsi);
  for (const LimitCase& c : cases) {
    ExitInfo().SetStatusLinePage(c.page);
    host.console.SetWindow(1, 1, 80, c.page < 10 ? 23 : 25);
    Place(10, 5);
    MoveCursor(c.to_c, c.to_r);
    EXPECT_EQ(Printable(TakeSent()), Printable(c.sent)) << int(c.page) << ": " << c.to_c << "," << c.to_r;
    EXPECT_EQ(host.console.WhereX(), c.end_c);
    EXPECT_EQ(host.console.WhereY(), c.end_r);
  }
}

TEST_F(ScreenControlTest, MoveToTheCurrentPositionDoesNothingAtAll) {
  for (Emulation e : {Emulation::kPlain, Emulation::kAnsi, Emulation::kAvatar}) {
    Use(e);
    Place(12, 7);
    Sink().AvatarInsertMode = true;
    MoveCursor(12, 7);
    EXPECT_EQ(TakeSent(), "") << Name(e);
    EXPECT_TRUE(Sink().AvatarInsertMode) << Name(e);
    EXPECT_EQ(host.console.WhereX(), 12);
    EXPECT_EQ(host.console.WhereY(), 7);
  }
  // A target beyond the limits that clamps to the current position is one too.
  ExitInfo().SetStatusLinePage(1);
  Use(Emulation::kAnsi);
  Place(80, 23);
  MoveCursor(81, 30);
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(ScreenControlTest, ClosedDoorOrMutedCallerMovesOnlyTheLocalCursorInsideTheWindow) {
  Use(Emulation::kAnsi);
  for (bool muted : {false, true}) {
    Door().DoorOpen = muted;  // closed door, or open and muted
    Door().RemoteMuted = muted;
    host.console.SetWindow(1, 1, 80, 23);
    Place(10, 5);
    MoveCursor(30, 20);
    EXPECT_EQ(host.console.WhereX(), 30);
    EXPECT_EQ(host.console.WhereY(), 20);
    MoveCursor(30, 24);  // outside the window: ignored, and not clamped
    EXPECT_EQ(host.console.WhereX(), 30);
    EXPECT_EQ(host.console.WhereY(), 20);
    EXPECT_EQ(TakeSent(), "");
  }
}

TEST_F(ScreenControlTest, PlainTextMoveToAZeroColumnEndsAtColumnOne) {
  Use(Emulation::kPlain);
  Place(4, 5);
  MoveCursor(0, 5);
  EXPECT_EQ(Printable(TakeSent()), Printable("\b\b\b"));
  EXPECT_EQ(host.console.WhereX(), 1);
}

// ---- ClearScreen, ClearToEndOfLine ------------------------------------------

TEST_F(ScreenControlTest, ClearScreenClearsBothScreensInCyanPerEmulation) {
  struct ClearCase {
    Emulation emulation;
    std::string sent;
  };
  const std::vector<ClearCase> cases = {
      {Emulation::kAnsi, ":\b \b\x1b[0;36m\x1b[2J\x1b[H"},
      {Emulation::kAvatar, ":\b \b\x16\x01\x03\x0C"},
      {Emulation::kPlain, ":\b \b\x16\x01\x03\x0C"},
  };
  for (const ClearCase& c : cases) {
    Use(c.emulation);
    CurrentAttribute() = 0x1E;
    Sink().RemoteAttribute = 0x1E;
    host.console.Write("junk", 4, CurrentAttribute());
    Place(30, 12);
    host.console.Write("more junk", 9, CurrentAttribute());
    Sink().AvatarInsertMode = true;
    ClearScreen();
    EXPECT_EQ(Printable(TakeSent()), Printable(c.sent)) << Name(c.emulation);
    EXPECT_EQ(CurrentAttribute(), 0x03);
    EXPECT_EQ(Sink().RemoteAttribute, 0x03);
    EXPECT_EQ(host.console.WhereX(), 1);
    EXPECT_EQ(host.console.WhereY(), 1);
    for (int row : {1, 12}) EXPECT_EQ(host.Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(host.AttrAt(30, 12), 0x03);
    if (c.emulation != Emulation::kAnsi) {
      EXPECT_FALSE(Sink().AvatarInsertMode);
    }
  }
}

TEST_F(ScreenControlTest, ClearScreenWhileMutedOrClosedClearsOnlyTheLocalWindow) {
  Use(Emulation::kAnsi);
  for (bool muted : {true, false}) {
    Door().DoorOpen = muted;
    Door().RemoteMuted = muted;
    CurrentAttribute() = 0x1E;
    Sink().RemoteAttribute = 0x1E;
    host.console.SetWindow(1, 1, 80, 23);
    host.video.Put(0, 23, 'S', 0x70);  // the status line's row stays
    host.console.Write("text", 4, CurrentAttribute());
    ClearScreen();
    EXPECT_EQ(TakeSent(), "");
    EXPECT_EQ(host.Row(1), std::string(80, ' '));
    EXPECT_EQ(host.AttrAt(1, 1), 0x1E);  // cleared in the colour in force
    EXPECT_EQ(host.Row(24)[0], 'S');
    EXPECT_EQ(CurrentAttribute(), 0x1E);
    EXPECT_EQ(Sink().RemoteAttribute, 0x1E);
  }
}

TEST_F(ScreenControlTest, ClearToEndOfLinePerEmulation) {
  struct EolCase {
    Emulation emulation;
    std::string sent;
  };
  const std::vector<EolCase> cases = {
      {Emulation::kAnsi, "\x1b[K"},
      {Emulation::kAvatar, "\x16\x07"},
      {Emulation::kPlain, "     "},  // 75..79: column 80 itself is not written
  };
  for (const EolCase& c : cases) {
    Use(c.emulation);
    host.console.ClearWindow(CurrentAttribute());
    for (int col = 0; col < 80; ++col) host.video.Put(col, 2, 'x', 0x07);
    CurrentAttribute() = 0x1F;
    Place(75, 3);
    ClearToEndOfLine();
    EXPECT_EQ(Printable(TakeSent()), Printable(c.sent)) << Name(c.emulation);
    EXPECT_EQ(host.Row(3), std::string(74, 'x') + std::string(6, ' '));
    EXPECT_EQ(host.AttrAt(80, 3), 0x1F);
    EXPECT_EQ(host.console.WhereX(), c.emulation == Emulation::kPlain ? 80 : 75);
    EXPECT_EQ(host.console.WhereY(), 3);
  }
  Use(Emulation::kAnsi);
  Door().RemoteMuted = true;
  Place(75, 3);
  ClearToEndOfLine();
  EXPECT_EQ(TakeSent(), "");
}

// ---- RepeatChar -------------------------------------------------------------

TEST_F(ScreenControlTest, RepeatCharUsesTheAvatarCodeFromThreeOn) {
  struct RepeatCase {
    Emulation emulation;
    uint8_t count;
    std::string written;
  };
  const std::vector<RepeatCase> cases = {
      {Emulation::kAvatar, 2, "--"},
      {Emulation::kAvatar, 3, "\x19-\x03"},
      {Emulation::kAvatar, 79, "\x19-\x4F"},
      {Emulation::kAnsi, 5, "-----"},
      {Emulation::kPlain, 3, "---"},
  };
  for (const RepeatCase& c : cases) {
    Use(c.emulation);
    RepeatChar('-', c.count);
    EXPECT_EQ(Printable(TakeSent()), Printable(c.written)) << Name(c.emulation) << " " << int(c.count);
  }
  // No guard: it writes through the output channel even before door open.
  Door().DoorOpen = false;
  Use(Emulation::kPlain);
  Place(1, 10);
  RepeatChar('=', 4);
  EXPECT_EQ(TakeSent(), "====");
  EXPECT_EQ(host.Row(10).substr(0, 5), "==== ");
}

}  // namespace
}  // namespace vesk

// The sysop's hot keys through the simulated keyboard of a door opened on a
// sample BBS: the table the door installs, each handler's effect on the
// caller's record, the BBS's files and both screens, the locked status keys,
// and handlers that never nest.
#include "session/hot_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "console/key_input.h"
#include "console/open_door_fixture.h"
#include "console/status_line.h"
#include "console/time_accounting.h"
#include "output/std_channels.h"
#include "platform/scan_codes.h"
#include "support/printable.h"
#include "support/program_end.h"

namespace vesk {
namespace {

using platform::SimFossil;
using testing::Extended;

constexpr uint8_t kAltQ = 16, kAltO = 24, kAltS = 31, kAltG = 34, kAltH = 35, kAltJ = 36, kAltL = 38, kAltN = 49;
constexpr uint8_t kUp = 0x48, kDown = 0x50, kAltF1 = 0x68;

class HotKeysTest : public testing::OpenDoorTest {
 protected:
  // The door reads keys up to an 'x' typed after the hot key: the hot key
  // ends the call (exit code 0) before the door gets there.
  void ExpectTheCallEndsBeforeTheX() {
    bool after = false;
    EXPECT_EQ(Run([&] {
                ReadKeysUntil('x');
                after = true;
              }),
              0);
    EXPECT_FALSE(after);
  }
};

bool SeenOnRow(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& r : rows) {
    if (r.rfind(text, 0) == 0) return true;
  }
  return false;
}

TEST_F(HotKeysTest, TheDoorInstallsItsHandlersOnTheirScanCodesOnly) {
  InitDoorServices();
  const auto& table = HotKeys().HotKeyTable;
  const std::vector<std::pair<int, HotKeyHandler>> expected = {
      {kAltQ, QuitToBbs},       {kAltO, OverridePaging}, {kAltS, EnterSecurity}, {kAltG, SendLineNoise},
      {kAltH, HangUpCaller},    {kAltJ, ShellToDos},     {kAltL, LockOutCaller}, {kAltN, ToggleSysopNext},
      {kUp, AddMinute},         {kDown, RemoveMinute}};
  for (auto [scan, handler] : expected) EXPECT_EQ(table[scan], handler) << "scan " << scan;
  int filled = 0;
  for (int scan = 0; scan < kHotKeySlots; ++scan) filled += table[scan] != nullptr;
  for (int k = 0; k < 10; ++k) EXPECT_NE(table[kAltF1 + k], nullptr) << "Alt-F" << k + 1;
  EXPECT_EQ(filled, 20);
}

TEST_F(HotKeysTest, AltQEndsTheDoorAndTheRecordGoesBack) {
  EditCaller([](ExitInfoRecord& r) { r.SetTimeOfCreation("--:--"); });
  bool after = false;
  TypeAfterOpen(Extended(kAltQ) + "x");
  EXPECT_EQ(Run([&] {
              ReadKeysUntil('x');
              after = true;
            }),
            0);
  EXPECT_FALSE(after);
  EXPECT_NE(WrittenBack().TimeOfCreation(), "--:--");  // stamped by the write-back
}

TEST_F(HotKeysTest, SysopKeyCommandsShowAFileOrDoNothing) {
  testing::WriteBytes(bbs.node_directory + "/NEWS.ASC", "Today's news: none\r\n");
  EditConfig([](ConfigRecord& c) {
    c.SetSysopKeyCommand(3, "  #NEWS  ");
    c.SetSysopKeyCommand(4, "?NEWS");
    c.SetSysopKeyCommand(5, "");
  });
  struct Case {
    uint8_t scan;
    bool shown;
  };
  for (Case c : {Case{kAltF1 + 3, false}, Case{kAltF1 + 4, false}, Case{kAltF1 + 2, true}}) {
    SCOPED_TRACE(int(c.scan));
    ResetDoorServices();
    host.Install();
    TypeAfterOpen(Extended(c.scan) + "x");
    std::string keys;
    EXPECT_EQ(Run([&] {
                keys = ReadKeysUntil('x');
                EndProgram(0);
              }),
              0);
    EXPECT_EQ(keys, "");
    bool on_screen = false;
    for (int row = 1; row <= 23; ++row) on_screen |= host.Row(row).find("Today's news: none") != std::string::npos;
    EXPECT_EQ(on_screen, c.shown);
    EXPECT_TRUE(host.programs.starts.empty());
  }
}

TEST_F(HotKeysTest, AHotKeyPressedInsideAHandlerArrivesAsAnOrdinaryKey) {
  setenv("COMSPEC", dir.Write("bin/shell", "").c_str(), 1);
  // Alt-Q is read by the key poll of the shell's first message, while the
  // Alt-J handler runs.
  TypeAfterOpen(Extended(kAltJ) + Extended(kAltQ) + "x");
  std::string keys;
  EXPECT_EQ(Run([&] {
              keys = ReadKeysUntil('x');
              EndProgram(3);
            }),
            3);
  EXPECT_EQ(host.programs.starts.size(), 1u);
  EXPECT_EQ(testing::Printable(keys), testing::Printable(Extended(kAltQ)));
  EXPECT_TRUE(KeyInput().HotKeysEnabled);  // given back after the handler
}

struct SecurityCase {
  const char* name;
  std::vector<std::string> keys;  // after Alt-S
  uint16_t security;
  uint16_t time_left;
  const char* prompt_seen;  // the input line as it showed at some point
};

TEST_F(HotKeysTest, AltSTypesANewSecurityLevel) {
  // LIMITS.RA of the sample: 10 -> 30 min, 50 -> 45, 100 -> 60, 200 -> 120, 255 -> 999.
  const SecurityCase cases[] = {
      {"1 2 Enter applies 12", {"1", "2", "\r"}, 12, 30, "Enter new security: 12_"},
      {"Enter alone re-applies 100", {"\r"}, 100, 60, "Enter new security: 100_"},
      {"BS after 1 2 leaves 1", {"1", "2", "\b", "\r"}, 1, 1, "Enter new security: 1_"},
      {"7 0 0 0 0: the last 0 is ignored", {"7", "0", "0", "0", "0", "\r"}, 7000, 999, "Enter new security: 7000_"},
      {"ESC changes nothing", {"1", "\x1b"}, 100, 5, "Enter new security: 1_"},
      {"other keys are ignored", {"a", Extended(kAltQ), "5", "\r"}, 5, 1, "Enter new security: 5_"},
  };
  for (const SecurityCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDoorServices();
    host.Install();
    row24_at_waits.clear();
    EditCaller([](ExitInfoRecord& r) { r.SetTimeLeft(5); });
    std::deque<std::string> keys(c.keys.begin(), c.keys.end());
    keys.push_back("x");
    TypePerWait(keys);
    TypeAfterOpen(Extended(kAltS));
    uint16_t security = 0, time_left = 0;
    std::string read, row24;
    EXPECT_EQ(Run([&] {
                read = ReadKeysUntil('x');
                security = ExitInfo().SecurityLevel();
                time_left = ExitInfo().TimeLeft();
                row24 = host.Row(24);
                EndProgram(0);
              }),
              0);
    EXPECT_EQ(read, "");  // the handler took every key it read
    EXPECT_EQ(security, c.security);
    EXPECT_EQ(time_left, c.time_left);
    EXPECT_TRUE(SeenOnRow(row24_at_waits, c.prompt_seen));
    EXPECT_EQ(WrittenBack().SecurityLevel(), c.security);
    // The status page is back afterwards.
    EXPECT_EQ(row24.rfind("Sample Caller of Springfield", 0), 0u) << row24;
  }
}

// While Alt-S waits for the sysop, the caller's keys stay in the port:
// afterwards they come in their order.
TEST_F(HotKeysTest, TheCallersKeysWaitInThePortWhileTheSysopTypes) {
  MakeRemote();
  size_t waiting_in_port = 0, taken = 0;
  at_wait = [&] {
    if (!KeyInput().HotKeysEnabled) {  // inside the handler
      waiting_in_port = fossil.incoming.size();
      taken = KeyInput().RemoteKeyBuffer.size();
    }
  };
  TypePerWait({"1", "2", "\r"});
  std::string keys;
  Run([&] {
    fossil.Script("abcx");
    host.keyboard.Type(Extended(kAltS));
    keys = ReadKeysUntil('x');
    EndProgram(0);
  });
  EXPECT_EQ(waiting_in_port, 4u);
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(keys, "abc");
  EXPECT_EQ(WrittenBack().SecurityLevel(), 12);
}

TEST_F(HotKeysTest, AltOWritesThePagingStateOrNothing) {
  struct Case {
    std::vector<std::string> keys;
    const char* written;  // PAGESTAT.RA afterwards, null: none
  };
  const Case cases[] = {{{"n"}, "3\r\n"}, {{"x", "h"}, "1\r\n"}, {{"O"}, "2\r\n"}, {{"\x1b"}, nullptr}};
  for (const Case& c : cases) {
    ResetDoorServices();
    host.Install();
    row24_at_waits.clear();
    // The door writes the name as it spells it unless the file is there.
    std::remove((bbs.ra_directory + "/PAGESTAT.RA").c_str());
    std::string pagestat = bbs.ra_directory + "/PageStat.RA";
    std::remove(pagestat.c_str());
    std::deque<std::string> keys(c.keys.begin(), c.keys.end());
    keys.push_back("x");
    TypePerWait(keys);
    TypeAfterOpen(Extended(kAltO));
    std::string read, row24;
    Run([&] {
      read = ReadKeysUntil('x');
      row24 = host.Row(24);
      EndProgram(0);
    });
    EXPECT_EQ(read, "");
    EXPECT_TRUE(SeenOnRow(row24_at_waits, "Paging options: Paging Hours/Off/oN. (H/O/N)"));
    bool exists = false;
    std::string content = testing::ReadFile(pagestat, &exists);
    if (c.written == nullptr) {
      EXPECT_FALSE(exists) << content;
    } else {
      EXPECT_EQ(content, c.written);
    }
    EXPECT_EQ(row24.rfind("Sample Caller of Springfield", 0), 0u) << row24;
  }
}

TEST_F(HotKeysTest, DownWithOneMinuteLeftEndsTheCall) {
  EditCaller([](ExitInfoRecord& r) {
    r.SetTimeLeft(1);
    r.SetMinutesUsedToday(7);
  });
  TypeAfterOpen(Extended(kDown) + "x");
  ExpectTheCallEndsBeforeTheX();
  EXPECT_EQ(WrittenBack().TimeLeft(), 0);
  EXPECT_EQ(WrittenBack().MinutesUsedToday(), 8);
}

TEST_F(HotKeysTest, UpAndDownMoveTheTimeAndShowPageOne) {
  TypeAfterOpen(Extended(kUp) + Extended(kUp) + Extended(kDown) + "x");
  uint16_t left = 0;
  uint8_t page = 0;
  std::string row25;
  Run([&] {
    ShowStatusPage(2);
    ReadKeysUntil('x');
    left = ExitInfo().TimeLeft();
    page = ExitInfo().StatusLinePage();
    row25 = host.Row(25);
    EndProgram(0);
  });
  EXPECT_EQ(left, 61);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(row25.substr(0, 30), "Security: 100   Time: 61 mins ");
}

TEST_F(HotKeysTest, AltLWithoutALockOutScreenShowsPrompt37AndEndsTheCall) {
  MakeRemote();
  TypeAfterOpen(Extended(kAltL) + "x");
  ExpectTheCallEndsBeforeTheX();
  EXPECT_NE(fossil.sent.find("Sorry, but your access to this system has been suspended by the sysop.\r\n"),
            std::string::npos)
      << testing::Printable(fossil.sent);
  EXPECT_NE(Log().find("User disconnected after lockout message."), std::string::npos) << Log();
  ASSERT_FALSE(fossil.EventsOf(SimFossil::Op::kDtrLower).empty());
  const ExitInfoRecord back = WrittenBack();
  EXPECT_EQ(back.SecurityLevel(), 0);
  EXPECT_EQ(back.TimeLeft(), 0);
  EXPECT_EQ(back.MinutesUsedToday(), 60);
}

TEST_F(HotKeysTest, AltHEndsALocalCallAtOnceAndOnlyDropsDtrForARemoteOne) {
  // Local: the door ends inside the handler.
  TypeAfterOpen(Extended(kAltH) + "x");
  ExpectTheCallEndsBeforeTheX();
  EXPECT_EQ(Log().find("Carrier lost."), std::string::npos);

  // Remote: DTR falls, the modem drops the carrier, the watchdog ends the call.
  ResetDoorServices();
  host.Install();
  MakeRemote();
  at_wait = [this] {
    if (!fossil.EventsOf(SimFossil::Op::kDtrLower).empty()) fossil.carrier = false;
  };
  TypePerWait({"x"});
  TypeAfterOpen(Extended(kAltH));
  ExpectTheCallEndsBeforeTheX();
  EXPECT_EQ(fossil.EventsOf(SimFossil::Op::kDtrLower).size(), 1u);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos) << Log();
}

TEST_F(HotKeysTest, LineNoiseIsFiftyOneCharactersWithoutTheExcludedOnes) {
  const std::string excluded = std::string("\x01\x06\x0B\x0C\x11\x13\x16\x17\x18\x19\x1A`|", 13);
  std::vector<std::string> requests;
  static std::vector<std::string>* sink = nullptr;
  sink = &requests;
  size_t low = 0, total = 0;
  TypeAfterOpen(Extended(kAltG) + Extended(kAltG) + Extended(kAltG) + Extended(kAltG) + "x");
  Run([&] {
    SetStdChannels({[](std::string_view b) { sink->emplace_back(b); }, nullptr});
    ReadKeysUntil('x');
    RestoreConsoleChannels();
    EndProgram(0);
  });
  ASSERT_EQ(requests.size(), 4u * 51);
  for (const std::string& r : requests) {
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(excluded.find(r[0]), std::string::npos) << int(static_cast<uint8_t>(r[0]));
    EXPECT_NE(static_cast<uint8_t>(r[0]), 255);
    low += static_cast<uint8_t>(r[0]) <= 32;
    ++total;
  }
  // Characters up to 32 are drawn up to three times: about a quarter of the
  // noise, against under a tenth for an even spread.
  EXPECT_GT(low * 100 / total, 15u);
}

// With run codes on (CONFIG.RA), line noise through the real output path:
// none of it starts a code, so all of it reaches the caller and the door's
// next text follows it whole (an 18h in the noise would collect the rest as
// a program's name, up to a "|").
TEST_F(HotKeysTest, LineNoiseNeverActsAsACodeWithRunCodesOn) {
  MakeRemote();
  EditConfig([](ConfigRecord& c) { c.SetTextRunCodes(true); });
  constexpr int kPresses = 40;
  // One press per wait: a press that comes while the handler runs would be
  // an ordinary key.
  std::deque<std::string> keys(kPresses, Extended(kAltG));
  keys.push_back("x");
  TypePerWait(keys);
  size_t start = 0;
  Run([&] {
    start = fossil.sent.size();
    ReadKeysUntil('x');
    StdWrite("AFTER THE NOISE");
    EndProgram(0);
  });
  const std::string sent = fossil.sent.substr(start);
  const std::string after = "AFTER THE NOISE";
  ASSERT_EQ(sent.size(), kPresses * 51 + after.size()) << testing::Printable(sent);
  EXPECT_EQ(sent.substr(kPresses * 51), after) << testing::Printable(sent);
  const std::string noise = sent.substr(0, kPresses * 51);
  EXPECT_EQ(noise.find_first_of(std::string("\x18|`\x01\x0B\x06\x16", 7)), std::string::npos)
      << testing::Printable(noise);
}

TEST_F(HotKeysTest, LockedStatusKeysLeaveTheBarAlone) {
  std::remove((bbs.ra_directory + "/PAGESTAT.RA").c_str());
  const std::string pagestat = bbs.ra_directory + "/PageStat.RA";
  std::remove(pagestat.c_str());
  TypeAfterOpen(Extended(kAltO) + "n" + Extended(kAltS) + "5\r" + Extended(kAltN) + Extended(kUp) +
                     Extended(kUp) + Extended(kDown) + "x");
  std::string keys;
  bool sysop_next = false;
  uint16_t left = 0, security = 0;
  uint8_t page = 0;
  std::string row25;
  Run([&] {
    ShowStatusPage(2);
    KeyInput().StatusKeysLocked = true;
    keys = ReadKeysUntil('x');
    sysop_next = ExitInfo().SysopNext();
    left = ExitInfo().TimeLeft();
    security = ExitInfo().SecurityLevel();
    page = ExitInfo().StatusLinePage();
    row25 = host.Row(25);
    EndProgram(0);
  });
  // Alt-O and Alt-S did nothing: what followed them are ordinary keys.
  EXPECT_EQ(keys, "n5\r");
  EXPECT_FALSE(testing::ReadFile(pagestat).size() > 0);
  EXPECT_EQ(security, 100);
  EXPECT_TRUE(sysop_next);
  EXPECT_EQ(left, 61);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(row25.rfind("Data #:", 0), 0u) << row25;
}

TEST_F(HotKeysTest, AltNFlipsSysopNextAndShowsPageOne) {
  TypeAfterOpen(Extended(kAltN) + "x");
  std::string row25;
  Run([&] {
    ShowStatusPage(3);
    ReadKeysUntil('x');
    row25 = host.Row(25);
    EndProgram(0);
  });
  EXPECT_TRUE(WrittenBack().SysopNext());
  EXPECT_EQ(row25.substr(38, 4), "[SN]") << row25;
}

TEST_F(HotKeysTest, HotKeysOffMakeThemOrdinaryKeys) {
  TypeAfterOpen(Extended(kAltQ) + Extended(kUp) + "x");
  std::string keys;
  EXPECT_EQ(Run([&] {
              KeyInput().HotKeysEnabled = false;
              keys = ReadKeysUntil('x');
              EndProgram(4);
            }),
            4);
  EXPECT_EQ(testing::Printable(keys), testing::Printable(Extended(kAltQ) + Extended(kUp)));
}

TEST_F(HotKeysTest, AltJRunsTheShellWithTheBarOffAndPutsTheScreenBack) {
  const std::string shell = dir.Write("bin/shell", "");
  setenv("COMSPEC", shell.c_str(), 1);
  MakeRemote();
  std::string row1_during, row24_during;
  uint8_t page_during = 0;
  bool paused_during = false;
  host.programs.on_run = [&] {
    row1_during = host.Row(1);
    row24_during = host.Row(24);
    page_during = ExitInfo().StatusLinePage();
    paused_during = Door().ClockPaused;
    // Longer than a door minute in the shell.
    host.clock.AdvanceMs(62 * 1000);
  };
  std::string row1_after, row24_after;
  size_t sent_before = 0;
  uint16_t left_before = 0, left_after = 0;
  int16_t used_before = -1, used_after = -1;
  Run([&] {
    StdWrite("Before the shell");
    sent_before = fossil.sent.size();
    left_before = ExitInfo().TimeLeft();
    used_before = ExitInfo().MinutesUsedToday();
    host.keyboard.Type(Extended(kAltJ) + "x");
    ReadKeysUntil('x');
    row1_after = host.Row(1);
    row24_after = host.Row(24);
    left_after = ExitInfo().TimeLeft();
    used_after = ExitInfo().MinutesUsedToday();
    EndProgram(0);
  });
  ASSERT_EQ(host.programs.starts.size(), 1u);
  EXPECT_EQ(host.programs.starts[0].path, shell);
  EXPECT_TRUE(host.programs.starts[0].args.empty());
  EXPECT_EQ(row1_during, std::string(80, ' '));
  EXPECT_EQ(row24_during, std::string(80, ' '));
  EXPECT_EQ(page_during, 10);
  EXPECT_TRUE(paused_during);
  EXPECT_EQ(row1_after.rfind("Before the shell", 0), 0u) << row1_after;
  EXPECT_EQ(row24_after.rfind("Sample Caller of Springfield", 0), 0u) << row24_after;
  // The minute and more in the shell is not the caller's.
  EXPECT_EQ(left_after, left_before);
  EXPECT_EQ(used_after, used_before);
  EXPECT_EQ(WrittenBack().TimeLeft(), left_before);
  // The caller saw the two shell messages of the language file, and no clear screen.
  EXPECT_EQ(testing::Printable(fossil.sent.substr(sent_before)),
            testing::Printable("\r\nThe sysop has shelled to DOS, please wait...\r\n"
                               "\r\nThe sysop is back.\r\n"));
}

}  // namespace
}  // namespace vesk

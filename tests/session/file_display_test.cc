// Display files with real files in a temporary directory, the door channels
// and the simulated host and FOSSIL driver: the search by emulation, stop
// keys, paging with the pause question, and the end of a display.
#include "session/file_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "console/key_input.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/dos.h"
#include "platform/sim_fossil.h"
#include "serial/fossil_port.h"
#include "session/hot_keys.h"
#include "support/program_end.h"
#include "support/ra_files.h"
#include "support/sauce.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using platform::SimFossil;
namespace dos = platform::dos;

const std::string kQuestion = "`A7:Continue? [Yes/no/=]";

// The write requests of a display, and the keys typed when the question shows.
std::vector<std::string> requests;
std::deque<std::string> answers;
testing::SimKeyboard* keyboard = nullptr;
bool asked = false;  // the question is showing; the next colour code gives the old colour back

void RecordingWrite(std::string_view bytes) {
  requests.emplace_back(bytes);
  if (bytes.substr(0, 2) == "`A") {
    if (!asked && !answers.empty()) {
      keyboard->Type(answers.front());
      answers.pop_front();
    }
    asked = !asked;
  }
  DoorWrite(bytes);
}

// What was written of the file itself: every request but the pause's.
std::string FileBytesShown() {
  std::string all;
  for (const auto& r : requests) {
    if (r.substr(0, 2) != "`A" && r != "\b \b") all += r;
  }
  return all;
}

std::string Lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class FileDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
    requests.clear();
    answers.clear();
    asked = false;
    keyboard = &host_.keyboard;
    fossil_ = SimFossil(&host_.clock);
    host_.keyboard.keys.clear();
    // The driver sends on what it holds at every tick; a display that waits
    // for ever is cut short.
    waits_ = 0;
    host_.waiter.on_wait = [this] {
      fossil_.delivered += fossil_.output;
      fossil_.output.clear();
      if (++waits_ > 10000) throw std::runtime_error("runaway wait");
    };

    host_.fossil = &fossil_;
    host_.Install();
    Door().DoorOpen = true;
    Door().ClockPaused = true;
    Door().ProgramDirectory = dir_.MakeDir("prog") + "/";
    Language().TextDirectory = dir_.MakeDir("lang");
    Config().SetTextFilePath(dir_.MakeDir("text"));
    Config().SetLogFileName(dir_ / "door.log");
    ExitInfo().SetTimeLeft(60);
    ExitInfo().SetStatusLinePage(10);
    SetScreenLength(24);
    if (old_cwd_.empty()) old_cwd_ = dos::CurrentDirectory();
    ASSERT_EQ(dos::ChangeDirectory(dir_.MakeDir("cwd")), dos::kOk);
    SelectPort(0);
    InstallDoorChannels();
    SetStdChannels({RecordingWrite, nullptr});
  }

  void TearDown() override {
    SetStdChannels({});
    dos::ChangeDirectory(old_cwd_);
  }

  void SetScreenLength(uint16_t n) { ExitInfo().SetScreenLength(n); }

  // Uses a .RAL file whose prompt 68 (the pause question) is `prompt`.
  void UsePausePrompt(const std::string& prompt) {
    std::vector<testing::RalPrompt> prompts(68);
    prompts[67].text = prompt;
    std::string path = dir_.Write("TEST.RAL", testing::RalBytes(prompts));
    ASSERT_EQ(Language().RalHandle.Open(path, dos::Access::kRead, dos::Share::kDenyNone), dos::kOk);
    Language().PromptCount = 68;
    ASSERT_EQ(PromptText(68), prompt);
  }

  // Everything written, joined.
  static std::string Shown() {
    std::string all;
    for (const auto& r : requests) all += r;
    return all;
  }
  // Line feeds written before each pause question.
  static std::vector<int> LineFeedsAtPauses() {
    std::vector<int> at;
    int lf = 0;
    for (const auto& r : requests) {
      if (r.substr(0, 4) == "`A7:" && r.size() > 4) at.push_back(lf);
      for (char c : r) lf += c == '\n';
    }
    return at;
  }

  testing::TempDir dir_;
  testing::SimHost host_;
  SimFossil fossil_{&host_.clock};
  std::string old_cwd_;
  uint64_t waits_ = 0;
};

// --- finding the file -------------------------------------------------------

struct SearchCase {
  const char* name;
  std::vector<std::string> files;  // below the temporary directory; content is the path
  bool ansi, avatar, rip;
  const char* expected;            // the file shown, or null for none
};

TEST_F(FileDisplayTest, FindsTheVariantForTheEmulationInSearchOrder) {
  const std::vector<SearchCase> cases = {
      {"language directory searched completely first", {"lang/S.ASC", "prog/S.ANS"}, true, false, false, "lang/S.ASC"},
      {"AVATAR before ANSI", {"lang/S.ANS", "lang/S.AVT"}, true, true, false, "lang/S.AVT"},
      {".VSK before everything", {"lang/S.VSK", "lang/S.AVT", "lang/S.RIP"}, true, true, true, "lang/S.VSK"},
      {"RIP before AVATAR", {"lang/S.AVT", "lang/S.RIP"}, false, true, true, "lang/S.RIP"},
      {"plain text skips .ANS and .AVT", {"lang/S.ANS", "lang/S.AVT", "lang/S.ASC"}, false, false, false, "lang/S.ASC"},
      {"RIP only in the language directory", {"prog/S.RIP", "prog/S.ASC"}, false, false, true, "prog/S.ASC"},
      {"program directory before the current one", {"prog/S.ASC", "cwd/S.VSK"}, false, false, false, "prog/S.ASC"},
      {"current directory before the text files", {"cwd/S.ASC", "text/S.VSK"}, false, false, false, "cwd/S.ASC"},
      {"the BBS's text files", {"text/S.ANS"}, true, false, false, "text/S.ANS"},
      {"ANSI screen unseen by a plain caller", {"text/S.ANS"}, false, false, false, nullptr},
      {"the bare name last", {"cwd/S", "text/S.AVT"}, true, false, false, "cwd/S"},
      {"nothing there", {}, true, true, true, nullptr},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : c.files) dir_.Write(f, "[" + f + "]");
    SetUp();
    Door().AnsiEnabled = c.ansi;
    Door().AvatarEnabled = c.avatar;
    ExitInfo().SetRipMode(c.rip);
    TextChannel().StopKeys = "old";
    uint8_t result = DisplayFile("S", "", 0);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(requests.empty());
      EXPECT_EQ(TextChannel().StopKeys, "old");  // untouched when nothing opens
      EXPECT_FALSE(FileDisplay().DisplayActive);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Shown(), "[" + std::string(c.expected) + "]");
      EXPECT_EQ(fossil_.sent, "[" + std::string(c.expected) + "]");
    }
    for (const auto& f : c.files) std::remove((dir_ / f).c_str());
  }
}

TEST_F(FileDisplayTest, ANameWithAPathOrExtensionIsOpenedAsGiven) {
  dir_.Write("prog/S.ASC", "searched");
  std::string path = dir_.Write("other/screen.txt", "given");
  EXPECT_EQ(DisplayFile(path, "", 0), 0);
  EXPECT_EQ(Shown(), "given");
  requests.clear();
  EXPECT_EQ(DisplayFile("S.TXT", "", 0), 1);  // a dot: not searched for
}

// --- stop keys --------------------------------------------------------------

struct StopCase {
  const char* name;
  std::string typed;  // by the caller after 300 bytes went out
  uint8_t result;
  bool stopped;
};

size_t sent_count = 0;
SimFossil* stop_fossil = nullptr;
std::string stop_typed;
void TypeAfter300(uint8_t) {
  if (++sent_count == 300) stop_fossil->Script(stop_typed);
}

TEST_F(FileDisplayTest, StopKeyEndsTheDisplayWithTheKeyAsTypedAndPurgesTheDriver) {
  const std::string text = Lines(400);
  const std::vector<StopCase> cases = {
      {"s", "s", 's', true},
      {"S", "S", 'S', true},
      {"another key is dropped and the display runs on", "x", 0, false},
      {"an extended key is dropped too", std::string(1, '\0') + "s", 0, false},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    dir_.Write("cwd/LONG.ASC", text);
    sent_count = 0;
    stop_fossil = &fossil_;
    stop_typed = c.typed;
    Serial().SendHook = TypeAfter300;
    EXPECT_EQ(DisplayFile("LONG", "sS", 0), c.result);
    if (c.stopped) {
      EXPECT_LT(fossil_.sent.size(), text.size());
      EXPECT_EQ(fossil_.sent, text.substr(0, fossil_.sent.size()));
      // What the driver still held when the key came was never sent.
      EXPECT_EQ(fossil_.EventsOf(SimFossil::Op::kPurge).size(), 1u);
      EXPECT_TRUE(fossil_.output.empty());
      EXPECT_LT(fossil_.delivered.size(), fossil_.sent.size());
    } else {
      EXPECT_EQ(fossil_.sent, text);
      EXPECT_TRUE(fossil_.EventsOf(SimFossil::Op::kPurge).empty());
    }
    EXPECT_EQ(TextChannel().StopKeys, "");
    EXPECT_FALSE(FileDisplay().DisplayActive);
    EXPECT_TRUE(KeyInput().RemoteKeyBuffer.empty());
  }
}

TEST_F(FileDisplayTest, PollingForStopKeysBetweenBytesIsNoIdleWait) {
  // With stop keys the keyboard is polled before every byte; those polls come
  // between output and must not make the door wait for clock ticks.
  const std::string text = Lines(400);
  dir_.Write("cwd/LONG.ASC", text);
  EXPECT_EQ(DisplayFile("LONG", "sS", 0), 0);
  EXPECT_EQ(fossil_.sent, text);
  // The end of the display waits for the driver to empty: a few ticks, not
  // one for every few bytes.
  EXPECT_LT(waits_, 10u);
}

TEST_F(FileDisplayTest, TypeAheadWithoutStopKeysBecomesTheResult) {
  dir_.Write("cwd/SHORT.ASC", Lines(10));
  fossil_.Script("abc");
  // The driver sends on one tick after another.
  host_.waiter.on_wait = [this] {
    fossil_.delivered += fossil_.output;
    fossil_.output.clear();
  };
  EXPECT_EQ(DisplayFile("SHORT", "", 0), 'a');
  EXPECT_EQ(fossil_.sent, Lines(10));
  EXPECT_FALSE(fossil_.EventsOf(SimFossil::Op::kPurge).empty());
  // The other keys are gone.
  EXPECT_TRUE(KeyInput().RemoteKeyBuffer.empty());
  EXPECT_TRUE(fossil_.incoming.empty());
  EXPECT_FALSE(FileDisplay().DisplayActive);
}

TEST_F(FileDisplayTest, TheEndWaitsUntilTheCallerHasEverythingOrTheLineDrops) {
  dir_.Write("cwd/SHORT.ASC", Lines(10));
  int waits = 0;
  host_.waiter.on_wait = [&] {
    if (++waits == 5) {
      fossil_.delivered += fossil_.output;
      fossil_.output.clear();
    }
  };
  EXPECT_EQ(DisplayFile("SHORT", "", 0), 0);
  EXPECT_EQ(waits, 5);
  EXPECT_EQ(fossil_.delivered, Lines(10));
}

TEST_F(FileDisplayTest, TheEndWaitForALineThatNeverDrainsStillRunsTheWatchdogs) {
  // The caller's program stopped reading but keeps the line open: the driver
  // never empties. The time limit must still end the call.
  dir_.Write("cwd/SHORT.ASC", Lines(10));
  host_.waiter.on_wait = [this] {
    if (++waits_ > 5000) throw std::runtime_error("runaway wait");
  };
  Door().ClockPaused = false;
  ExitInfo().SetTimeLeft(1);
  std::optional<ProgramEnd> end = testing::EndOf([] { DisplayFile("SHORT", "", 0); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(ExitInfo().TimeLeft(), 0);
  EXPECT_LT(waits_, 1200u);  // about one door minute of ticks
}

TEST_F(FileDisplayTest, ANestedDisplayKeepsTheOuterDisplaysState) {
  dir_.Write("cwd/INNER.ASC", Lines(3));
  FileDisplay().DisplayActive = true;
  TextChannel().StopKeys = "sS";
  EXPECT_EQ(DisplayFile("INNER", "", 1), 0);
  EXPECT_TRUE(FileDisplay().DisplayActive);
  EXPECT_EQ(FileDisplay().DisplayPaging, 1);
  EXPECT_EQ(TextChannel().StopKeys, "sS");
  EXPECT_EQ(fossil_.sent, Lines(3));
}

TEST_F(FileDisplayTest, AFileThatShowsItselfNestsOnlySoDeep) {
  // Each showing writes "x", shows the file again through the file code, then
  // writes "y"; the innermost one that may not nest gets result 1.
  dir_.Write("cwd/SELF.ASC", "x\x0B!SELF|y");
  EXPECT_EQ(DisplayFile("SELF", "", 0), 0);
  EXPECT_EQ(fossil_.sent, std::string(16, 'x') + std::string(16, 'y'));
  EXPECT_FALSE(FileDisplay().DisplayActive);
  EXPECT_EQ(FileDisplay().DisplayDepth, 0);
  // A display ended by the program's end leaves the count right too.
  dir_.Write("cwd/END.ASC", "\x0B!SELF|");
  Door().ClockPaused = false;
  ExitInfo().SetTimeLeft(1);
  host_.waiter.on_wait = [this] {  // the line never drains: the time limit ends the call
    if (++waits_ > 5000) throw std::runtime_error("runaway wait");
  };
  EXPECT_TRUE(testing::EndOf([] { DisplayFile("END", "", 0); }).has_value());
  EXPECT_EQ(FileDisplay().DisplayDepth, 0);
}

// --- paging -----------------------------------------------------------------

struct PagingCase {
  const char* name;
  uint16_t screen_length;
  int lines;                   // lines in the file
  std::vector<std::string> answers;
  uint8_t result;
  std::vector<int> pauses;     // line feeds written before each question
  int lines_shown;
};

TEST_F(FileDisplayTest, PausesEveryScreenLengthLessOneLineFeeds) {
  const std::string nul(1, '\0');
  const std::vector<PagingCase> cases = {
      {"Enter continues", 24, 60, {"\r", "\r"}, 0, {23, 46}, 60},
      {"Y continues, lower case too", 24, 60, {"y", "Y"}, 0, {23, 46}, 60},
      {"other keys and extended keys are ignored", 24, 60, {"x" + nul + "N" + nul + "\x15\r", "\r"}, 0, {23, 46}, 60},
      {"= shows the rest without pauses", 24, 100, {"="}, 0, {23}, 100},
      {"N quits", 24, 60, {"n"}, 2, {23}, 23},
      {"a short screen", 5, 10, {"\r", "\r"}, 0, {4, 8}, 10},
      {"a screen of 2 lines", 2, 3, {"\r", "\r", "\r"}, 0, {1, 2, 3}, 3},
      {"above 255 lines never pauses", 300, 600, {}, 0, {}, 600},
      {"0 lines: no pauses", 0, 50, {}, 0, {}, 50},
      {"1 line: no pauses", 1, 50, {}, 0, {}, 50},
  };
  for (const PagingCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetScreenLength(c.screen_length);
    dir_.Write("cwd/PAGED.ASC", Lines(c.lines));
    answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(DisplayFile("PAGED", "", 1), c.result);
    EXPECT_EQ(LineFeedsAtPauses(), c.pauses);
    EXPECT_EQ(FileBytesShown(), Lines(c.lines_shown));
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(FileDisplay().DisplayActive);
    EXPECT_EQ(TextChannel().StopKeys, "");
  }
}

TEST_F(FileDisplayTest, AStopKeyTypedBeforeAPauseEndsTheDisplayWithoutAQuestion) {
  // The stop key comes while the first screen goes out; the screen is full at
  // the end of that same write. Output has stopped: no question (the caller
  // would not see it), and the stop key is the result, not an answer.
  const std::string text = Lines(60);
  dir_.Write("cwd/PAGED.ASC", text);
  // 23 line feeds take 198 bytes; the write that reaches them holds bytes
  // 129-198 of the second block. The key comes at byte 160.
  sent_count = 300 - 160;
  stop_fossil = &fossil_;
  stop_typed = "s";
  Serial().SendHook = TypeAfter300;
  EXPECT_EQ(DisplayFile("PAGED", "sS", 1), 's');
  EXPECT_EQ(fossil_.sent.find("Continue?"), std::string::npos);
  EXPECT_LT(fossil_.sent.size(), text.size());
  EXPECT_EQ(TextChannel().StopKeys, "");
  EXPECT_FALSE(FileDisplay().DisplayActive);

  // The same inside a display shown by a file code: the inner display has no
  // stop keys of its own and must still come to its end.
  SetUp();
  dir_.Write("cwd/PAGED.ASC", text);
  dir_.Write("cwd/OUTER.ASC", "\x0B!PAGED|after");
  sent_count = 300 - 160;
  Serial().SendHook = TypeAfter300;
  EXPECT_EQ(DisplayFile("OUTER", "sS", 1), 's');
  EXPECT_EQ(fossil_.sent.find("Continue?"), std::string::npos);
  EXPECT_EQ(fossil_.sent.find("after"), std::string::npos);
  EXPECT_FALSE(FileDisplay().DisplayActive);
}

TEST_F(FileDisplayTest, PauseQuestionInGreyThenTheOldColourAndErasedCharacterByCharacter) {
  dir_.Write("cwd/PAGED.ASC", Lines(30));
  SetLocalAttribute(0x1E);
  answers = {"\r"};
  EXPECT_EQ(DisplayFile("PAGED", "", 1), 0);
  auto q = std::find(requests.begin(), requests.end(), kQuestion);
  ASSERT_NE(q, requests.end());
  ASSERT_GE(requests.end() - q, 22);
  EXPECT_EQ(*(q + 1), "`A30:");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(*(q + 2 + i), "\b \b") << i;  // "Continue? [Yes/no/=]"
  EXPECT_NE(*(q + 22), "\b \b");
}

TEST_F(FileDisplayTest, LongLinesCountAsTheLinesTheyFill) {
  // 79 characters fill a screen line's first 79 columns; the 80th byte starts
  // the next line; form feeds start a new screen.
  std::string text;
  for (int i = 0; i < 10; ++i) text += std::string(200, 'x') + "\r\n";
  dir_.Write("cwd/WIDE.ASC", text);
  SetScreenLength(5);
  answers = {"="};
  EXPECT_EQ(DisplayFile("WIDE", "", 1), 0);
  ASSERT_EQ(LineFeedsAtPauses().size(), 1u);
  // The first pause comes after 4 screen lines: the first 200-byte line fills
  // three of them, so it comes inside the second text line.
  EXPECT_EQ(LineFeedsAtPauses()[0], 1);
  EXPECT_EQ(FileBytesShown(), text);
}

struct ShortPromptCase {
  const char* name;
  std::string prompt;
  std::string answer;
  uint8_t result;
  std::string question;  // the question's write request
  int erased;            // BS space BS requests after it
};

TEST_F(FileDisplayTest, AShortPausePromptStillPausesAndErasesNothingItDidNotShow) {
  const std::vector<ShortPromptCase> cases = {
      {"three keys only", "ABC", "b", 2, "`A7:", 0},
      {"four characters", "ABC ", "a", 0, "`A7:", 0},
      {"five", "ABC Q", "c", 0, "`A7:Q", 1},
      {"two keys: the non-stop key is the default's", "AB", "=", 0, "`A7:", 0},
      {"one key", "K", "n", 2, "`A7:", 0},
  };
  for (const ShortPromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    UsePausePrompt(c.prompt);
    dir_.Write("cwd/PAGED.ASC", Lines(30));  // one pause
    answers = {c.answer};
    EXPECT_EQ(DisplayFile("PAGED", "", 1), c.result);
    auto q = std::find(requests.begin(), requests.end(), c.question);
    ASSERT_NE(q, requests.end());
    int erased = 0;
    for (auto it = q + 2; it != requests.end() && *it == "\b \b"; ++it) ++erased;
    EXPECT_EQ(erased, c.erased);
    EXPECT_TRUE(answers.empty());
    Language().RalHandle.Close();
  }
}

// The sample installation's language file gives the pause question a colour
// (yellow, 14): the keys are still Y, N and =, and the question shows in yellow.
TEST_F(FileDisplayTest, APausePromptInColourKeepsItsKeysAndShowsTheQuestionInItsColour) {
  struct Case {
    const char* answer;
    uint8_t result;
    int lines_shown;
  };
  const std::vector<Case> cases = {{"n", 2, 23}, {"N", 2, 23}, {"=", 0, 60}, {"\r", 0, 60}, {"y", 0, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    SetUp();
    const std::string path = dir_ / "ENGLISH.RAL";
    testing::WriteRal(path, testing::EnglishPrompts());
    ASSERT_EQ(Language().RalHandle.Open(path, dos::Access::kRead, dos::Share::kDenyNone), dos::kOk);
    Language().PromptCount = 489;
    ASSERT_EQ(PromptText(68), "`A14:YN= Continue? [Yes/no/=]");  // the fault's starting point
    dir_.Write("cwd/PAGED.ASC", Lines(60));
    SetLocalAttribute(0x1E);
    answers = {c.answer, "\r"};
    EXPECT_EQ(DisplayFile("PAGED", "", 1), c.result);
    EXPECT_EQ(FileBytesShown(), Lines(c.lines_shown));
    auto q = std::find(requests.begin(), requests.end(), "`A14:Continue? [Yes/no/=]");
    ASSERT_NE(q, requests.end());
    ASSERT_GE(requests.end() - q, 22);
    EXPECT_EQ(*(q + 1), "`A30:");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(*(q + 2 + i), "\b \b") << i;
    if (requests.end() - q > 22) {
      EXPECT_NE(*(q + 22), "\b \b");
    }
    Language().RalHandle.Close();
  }
}


// --- screens with a SAUCE record ---------------------------------------------

// A screen as an art tool saved it, colours and block characters.
std::string Art(size_t rows) {
  std::string art = "\x1b[0;1;33m";
  for (size_t r = 0; r < rows; ++r) {
    art += "\x1b[44m\xDB\xDB\xB2\xB1\xB0 row " + std::to_string(r) + " \xB0\xB1\xB2\xDB\x1b[0m\r\n";
  }
  return art;
}

TEST_F(FileDisplayTest, ASauceRecordIsNeverShownAndTheScreenEndsAtItsMark) {
  const std::string art = Art(5);
  const std::string big = Art(1500);  // past one read of the file
  ASSERT_GT(big.size(), 40000u);
  struct Case {
    const char* name;
    std::string file;
    std::string shown;
  } cases[] = {
      {"the record after the mark", testing::WithSauce(art), art},
      {"a comment block before the record", testing::WithSauce(art, {"drawn for the test", "second line"}), art},
      {"no mark before the record", testing::WithSauce(art, {}, false), art},
      {"comments and no mark", testing::WithSauce(art, {"one"}, false), art},
      {"a comment count with no block there", art + "\x1a" + testing::SauceRecord(art.size(), 3), art},
      {"a record and nothing else", testing::WithSauce(""), ""},
      {"a large screen", testing::WithSauce(big, {"big"}), big},
      // Without a record at the very end the file is shown whole, as always.
      {"a mark without a record", art + "\x1a" + "after the mark", art + "\x1a" + "after the mark"},
      {"shorter than a record", "SAUCE00 " + art.substr(0, 60), "SAUCE00 " + art.substr(0, 60)},
  };
  for (const uint8_t paging : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (paging ? ", paged" : ""));
      SetUp();
      Door().AnsiEnabled = true;
      dir_.Write("cwd/HARBOUR.ANS", c.file);
      answers = {"="};  // paged: the rest without pauses at the first question
      EXPECT_EQ(DisplayFile("HARBOUR", "", paging), 0);
      EXPECT_EQ(FileBytesShown(), c.shown);
      EXPECT_EQ(fossil_.sent.find("SAUCE00Harbour"), std::string::npos);
      EXPECT_EQ(fossil_.sent.find('\0'), std::string::npos);
      // A file shown a second time is shown the same: it was read from its start.
      requests.clear();
      answers = {"="};
      EXPECT_EQ(DisplayFile("HARBOUR", "", paging), 0);
      EXPECT_EQ(FileBytesShown(), c.shown);
    }
  }
}

}  // namespace
}  // namespace vesk

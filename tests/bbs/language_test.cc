// Language prompts: finding the language, reading prompts from the .RAL file
// and the English defaults behind it.
#include "bbs/language.h"

#include <gtest/gtest.h>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language_files.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using namespace std::string_literals;
using testing::BuildRal;
using testing::LanguageRecordBytes;
using testing::RalPrompt;

// Runs language loading and prompt lookup on files written into a temporary directory, with a
// simulated host supplying the screen and the clock. A test writes a .RAL file and usually a
// LANGUAGE.RA that names it, sets the caller's language number, calls LoadLanguage and then asks
// PromptText for texts. Loading goes from the caller's language to language 1, then to the default
// file, and at last to the built-in defaults; the screen, log and clock show which steps were
// taken. Language(), ExitInfo() and Config() are shared by the tests, so settings belong in SetUp
// or in the test itself, before LoadLanguage.
const char kTrying1[] = "Unable to use requested .RAL file. Trying language 1.";
const char kNoRal[] = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";

class LanguageTest : public ::testing::Test {
 protected:
  // The current and the system directory are different places, so a test decides by the path it
  // writes to which of the two searches must find LANGUAGE.RA.
  void SetUp() override {
    ResetDoorServices();
    Door().CurrentDirectory = dir.path() + "/";
    Door().SystemDirectory = dir.MakeDir("sys") + "/";
    Config().SetLogFileName(dir / "DOOR.LOG");
    // Not found unless a test puts it there.
    Language().DefaultLanguageFile = dir / "ENGLISH.RAL";
  }
  // Language() outlives the fixture, so its open .RAL handle is closed here, before the members,
  // the temporary directory among them, are destroyed.
  void TearDown() override { CloseLanguage(); }

  // Makes `ral` the caller's language 1 and loads it.
  void UseRal(const std::string& ral) {
    dir.Write("LANG1.RAL", ral);
    // The record holds the full path of the .RAL file. Number and files must be in place before
    // LoadLanguage; a test that loads a second time calls CloseLanguage first.
    dir.Write("LANGUAGE.RA", LanguageRecordBytes("Deutsch", dir / "LANG1.RAL", "C:\\RA\\TXT"));
    ExitInfo().SetLanguageNumber(1);
    LoadLanguage();
  }

  // The local screen's rows 1..n, trailing blanks removed.
  std::vector<std::string> ScreenLines(int n) {
    std::vector<std::string> lines;
    for (int r = 1; r <= n; ++r) {
      std::string row = host.Row(r);
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
      // erased and an empty string remains.
      row.erase(row.find_last_not_of(' ') + 1);
      lines.push_back(row);
    }
    return lines;
  }

  testing::SimHost host;
  testing::TempDir dir;
};

TEST_F(LanguageTest, PromptsComeFromTheFileUpToNThenFromTheDefaults) {
  // The header takes 2 + 2 * 3 = 8 bytes, so the records start at 8, 13 and 20. A text ends where
  // the next record starts; the third has no successor and ends with the file at 41.
  UseRal(BuildRal(3, {{1, {0, "J Ja"}}, {2, {0, "N Nein"}}, {3, {0, "Letzter bis zum Ende"}}}));
  EXPECT_EQ(Language().PromptCount, 3);
  EXPECT_EQ(Language().Name, "Deutsch");
  EXPECT_EQ(Language().TextDirectory, "C:\\RA\\TXT");
  EXPECT_EQ(PromptText(1), "J Ja");
  EXPECT_EQ(PromptText(2), "N Nein");
  EXPECT_EQ(PromptText(3), "Letzter bis zum Ende");  // runs to the end of the file
  EXPECT_EQ(PromptText(4), "");                       // no default for 4
  // Numbers above PromptCount are not looked up in the file; the built-in defaults answer them.
  EXPECT_EQ(PromptText(40), "minutes");
  EXPECT_EQ(PromptText(395), "Dec");
  EXPECT_EQ(PromptText(283), "Begin your message now. Words are wrapped automaticaly.");
}

TEST_F(LanguageTest, StoredPositionIsTurnedIntoTheFileOffset) {
  // N = 1, W(1) = 768: the record starts at 765; bytes 4..764 are padding.
  std::string ral;
  testing::AppendU16(ral, 1);
  // 768 div 256 is 3, and 768 - 3 = 765.
  testing::AppendU16(ral, 768);
  ral.resize(765, 'x');
  // The literal is split because A is a hex digit and would be taken into the \x00 escape; the s
  // suffix keeps the leading 00h, the colour byte, in the string.
  ral += "\x00" "At765"s;
  UseRal(ral);
  EXPECT_EQ(PromptText(1), "At765");

  // Below 256 the stored position is the offset itself.
  CloseLanguage();
  std::string small;
  testing::AppendU16(small, 2);
  testing::AppendU16(small, 200);
  testing::AppendU16(small, 206);
  small.resize(200, 'y');
  small += "\x00" "Fifth"s;  // 200..205
  small += "\x00" "Next"s;   // 206..
  UseRal(small);
  EXPECT_EQ(PromptText(1), "Fifth");
  EXPECT_EQ(PromptText(2), "Next");
}

TEST_F(LanguageTest, TrailingNulAndFFAreDroppedAndColourCodesPlaced) {
  // In a key prompt the colour code goes behind the first space, so the key letter stays the first
  // character. Colour 0 adds no code.
  UseRal(BuildRal(4, {{1, {14, "N No\xFF\x00"s}},
                      {2, {0, "N No\xFF\x00"s}},
                      {3, {14, "Messages"}},
                      {4, {9, "NoSpace\xFF"}}}));
  EXPECT_EQ(PromptText(1), "N `A14:No");
  EXPECT_EQ(PromptText(2), "N No");
  EXPECT_EQ(PromptText(3), "`A14:Messages");
  EXPECT_EQ(PromptText(4), "`A9:NoSpace");  // a key prompt without a space: at the front
  // The switch is read at each lookup, so it acts on the file already loaded.
  Language().PromptColours = false;
  EXPECT_EQ(PromptText(1), "N No");
  EXPECT_EQ(PromptText(3), "Messages");
}

TEST_F(LanguageTest, EmptyTextFallsBackUnlessItHasAColour) {
  // Two 00h bytes are stripped to nothing, so prompt 1 takes its default. Prompt 2 has no text
  // either, but its colour code alone makes the result non-empty; with colours off nothing is left
  // and the default returns.
  UseRal(BuildRal(2, {{1, {0, "\x00\x00"s}}, {2, {14, ""}}}));
  EXPECT_EQ(PromptText(1), "Y Yes");
  EXPECT_EQ(PromptText(2), "`A14:");
  Language().PromptColours = false;
  EXPECT_EQ(PromptText(2), "N No");
}

TEST_F(LanguageTest, PromptZeroNeverComesFromTheFilePrompt1000Can) {
  EXPECT_EQ(PromptText(0), "");
  EXPECT_EQ(PromptText(1000), "");
  // The header is 2002 bytes long, so even the first record lies beyond 255 and its stored
  // position differs from its offset: 2009 - 7 = 2002.
  UseRal(BuildRal(1000, {{1000, {0, "Thousand"}}, {999, {0, "Nine"}}}));
  EXPECT_EQ(PromptText(0), "");
  EXPECT_EQ(PromptText(1000), "Thousand");
  EXPECT_EQ(PromptText(999), "Nine");
  EXPECT_EQ(PromptText(1001), "");
}

TEST_F(LanguageTest, ADamagedFileGivesEmptyPromptsAndNeverStopsTheDoor) {
  // Claims 5 prompts but ends inside the position table.
  std::string ral;
  testing::AppendU16(ral, 5);
  testing::AppendU16(ral, 12);
  UseRal(ral);
  // The count is taken although the table is cut off. Were it 0, the lookups below would get
  // defaults and show nothing about failed reads.
  ASSERT_EQ(Language().PromptCount, 5);
  EXPECT_EQ(PromptText(1), "");  // not the default either: the read failed
  EXPECT_EQ(PromptText(2), "");
  EXPECT_EQ(PromptText(5), "");
  EXPECT_EQ(PromptText(40), "minutes");  // beyond N: the defaults still answer
}

TEST_F(LanguageTest, ARecordReachingPastTheEndIsEmpty) {
  std::string ral = BuildRal(2, {{1, {0, "One"}}, {2, {0, "Two"}}});
  // The low byte comes first, so W(2) is 10F0h = 4336, which gives offset 4336 - 16 = 4320 in a
  // file of 14 bytes.
  ral[4] = static_cast<char>(0xF0);  // W(2) far beyond the end
  ral[5] = static_cast<char>(0x10);
  UseRal(ral);
  EXPECT_EQ(PromptText(1), "");   // One's end is past the file
  EXPECT_EQ(PromptText(2), "");
}

TEST_F(LanguageTest, LanguageNumberZeroMeansLanguageOne) {
  dir.Write("LANG1.RAL", BuildRal(1, {{1, {0, "O Oui"}}}));
  dir.Write("LANGUAGE.RA", LanguageRecordBytes("Francais", dir / "LANG1.RAL"));
  // No test line sets the language number here; LoadLanguage itself must store the 1 checked
  // below.
  LoadLanguage();
  EXPECT_EQ(ExitInfo().LanguageNumber(), 1);
  EXPECT_EQ(PromptText(1), "O Oui");
  EXPECT_EQ(ScreenLines(1)[0], "");  // no warning
}

TEST_F(LanguageTest, LanguageRaIsFoundInTheSystemDirectoryToo) {
  dir.Write("LANG2.RAL", BuildRal(1, {{1, {0, "S Si"}}}));
  // Record 1 names a file that does not exist, so only reading the second record, 466 bytes in,
  // can give the Italian prompt.
  dir.Write("sys/LANGUAGE.RA", LanguageRecordBytes("Uno", dir / "nothing.ral") +
                                   LanguageRecordBytes("Italiano", dir / "LANG2.RAL"));
  ExitInfo().SetLanguageNumber(2);
  LoadLanguage();
  EXPECT_EQ(Language().Name, "Italiano");
  EXPECT_EQ(PromptText(1), "S Si");
}

TEST_F(LanguageTest, AMissingLanguageFallsBackToLanguageOneAfterOneWarning) {
  dir.Write("LANG1.RAL", BuildRal(1, {{1, {0, "J Ja"}}}));
  dir.Write("LANGUAGE.RA", LanguageRecordBytes("Deutsch", dir / "LANG1.RAL") +
                               LanguageRecordBytes("Broken", dir / "missing.ral"));
  const auto before = host.clock.Now();
  ExitInfo().SetLanguageNumber(2);  // its .RAL file is missing
  LoadLanguage();
  EXPECT_EQ(ScreenLines(2), (std::vector<std::string>{kTrying1, ""}));
  // The remainder covers a start at second 59, where one second later is 0.
  EXPECT_EQ(host.clock.Now().second, (before.second + 1) % 60);  // the one-second pause
  EXPECT_EQ(Language().Name, "Deutsch");
  EXPECT_EQ(ExitInfo().LanguageNumber(), 2);  // the caller's number is kept
  EXPECT_EQ(PromptText(1), "J Ja");

  // A number beyond the records takes the same way.
  CloseLanguage();
  // Without this the name left from the first load would satisfy the check below even if the
  // second load did nothing.
  Language().Name.clear();
  ExitInfo().SetLanguageNumber(3);
  LoadLanguage();
  EXPECT_EQ(Language().Name, "Deutsch");
}

TEST_F(LanguageTest, NoLanguageUsableTriesTheDefaultFileThenRunsOnDefaults) {
  // Neither LANGUAGE.RA nor the default file exists, so each step of the fallback fails in turn.
  const auto before = host.clock.Now();
  ExitInfo().SetLanguageNumber(4);
  LoadLanguage();
  const std::string trying_default = "Unable to use language 1. Trying " + Language().DefaultLanguageFile;
  EXPECT_EQ(ScreenLines(4), (std::vector<std::string>{kTrying1, trying_default, kNoRal, ""}));
  // Three messages but two pauses: the last warning is not followed by one.
  EXPECT_EQ(host.clock.Now().second, (before.second + 2) % 60);  // two one-second pauses
  EXPECT_EQ(Language().Name, "Default");
  EXPECT_EQ(Language().Record.Name(), "Default");
  // Running without a language sets the number to 0, unlike the fallback to language 1, which
  // keeps the caller's number.
  EXPECT_EQ(ExitInfo().LanguageNumber(), 0);
  EXPECT_EQ(Language().PromptCount, 0);
  EXPECT_EQ(PromptText(2), "N No");
  EXPECT_EQ(PromptText(73), "");
  const std::string log = dir.Read("DOOR.LOG");
  EXPECT_NE(log.find(kNoRal), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST_F(LanguageTest, TheDefaultFileIsUsedWhenItOpens) {
  dir.Write("ENGLISH.RAL", BuildRal(2, {{2, {0, "N Nope"}}}));
  Language().DefaultLanguageFile = "  " + (dir / "ENGLISH.RAL") + " ";  // blanks are trimmed
  LoadLanguage();
  EXPECT_EQ(ScreenLines(3)[2], "");  // only the first two messages
  EXPECT_EQ(Language().Name, "Default");
  // The trimmed path is stored, not the padded setting.
  EXPECT_EQ(Language().RalFile, dir / "ENGLISH.RAL");
  EXPECT_EQ(Language().PromptCount, 2);
  EXPECT_EQ(PromptText(2), "N Nope");
  // The two messages about trying another file go to the screen only; the log is written when no
  // .RAL file opens at all.
  EXPECT_FALSE(dir.Exists("DOOR.LOG"));
}

TEST_F(LanguageTest, WithoutWarningsNothingIsShownOrLogged) {
  // The switch silences the messages, the pauses and the log, but the fallback still runs, as the
  // name Default shows.
  Language().LanguageWarnings = false;
  const auto before = host.clock.Now();
  LoadLanguage();
  EXPECT_EQ(ScreenLines(1)[0], "");
  EXPECT_EQ(host.clock.Now().second, before.second);
  EXPECT_FALSE(dir.Exists("DOOR.LOG"));
  EXPECT_EQ(Language().Name, "Default");
}

TEST_F(LanguageTest, CloseLanguageClosesTheFileAndLeavesTheDefaults) {
  UseRal(BuildRal(1, {{1, {0, "J Ja"}}}));
  ASSERT_TRUE(Language().RalHandle.IsOpen());
  CloseLanguage();
  EXPECT_FALSE(Language().RalHandle.IsOpen());
  // With the count at 0 each prompt number lies above it, which sends lookups to the defaults.
  EXPECT_EQ(Language().PromptCount, 0);
  EXPECT_EQ(PromptText(1), "Y Yes");
}

}  // namespace
}  // namespace vesk

// Dates and times as the BBS shows them.
#include "bbs/dates.h"

#include <gtest/gtest.h>

#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "bbs/language_files.h"
#include "core/door_state.h"
#include "lifecycle/door.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

// Fixture for the date and time texts. SetUp resets the door's services, and the simulated host
// supplies the clock a test sets; TearDown closes the language, so month names loaded by one test
// do not reach the next.
class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
  }
  void TearDown() override { CloseLanguage(); }
  // Sets the format in the caller's record, which FormatDate falls back on when it is called with
  // format 0.
  void SetDateFormat(uint8_t f) { ExitInfo().SetDateFormat(f); }

  testing::SimHost host;
};

TEST_F(DatesTest, FormatDateTable) {
  SetDateFormat(2);
  // Each text is nine characters wide: the all-digit layouts get a trailing blank, and "Invalid"
  // gets two. Format 4 keeps the separator of the input, while format 1 writes dashes even for
  // "12/25/99".
  struct Case {
    const char* date;
    uint8_t format;
    const char* shown;
  } cases[] = {
      {"12-25-99", 1, "25-12-99 "},
      {"12-25-99", 2, "12-25-99 "},
      {"12-25-99", 3, "99-12-25 "},
      {"12-25-99", 4, "25-Dec-99"},
      {"12-25-99", 0, "12-25-99 "},  // the caller's format
      {"12-25-99", 7, "25-Dec-99"},
      {"12/25/99", 4, "25/Dec/99"},
      {"12/25/99", 1, "25-12-99 "},
      {"01-01-00", 4, "01-Jan-00"},
      {"02-30-99", 2, "02-30-99 "},  // the day is only compared with 31
      {"12-25-99xyz", 2, "12-25-99 "},  // only 8 characters count
      {"13-01-99", 2, "Invalid  "},
      {"00-01-99", 2, "Invalid  "},
      {"12-32-99", 2, "Invalid  "},
      {"12-00-99", 2, "Invalid  "},
      {"12-25-xx", 2, "Invalid  "},  // an unconvertible year fails though 0 would pass
      {"12-25-", 2, "Invalid  "},
      {"1x-25-99", 2, "Invalid  "},
      {"", 4, "Invalid  "},
      {"", 0, "Invalid  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.date, c.format), c.shown) << '"' << c.date << "\" " << int{c.format};
  }
}

TEST_F(DatesTest, FormatZeroWithAnUnusableCallersFormatUsesFour) {
  // A 0 in the record would only refer to itself, so it counts as unusable just as 5 and 255 do.
  for (uint8_t f : {0, 5, 255}) {
    SetDateFormat(f);
    EXPECT_EQ(FormatDate("07-04-76", 0), "04-Jul-76") << int{f};
  }
  SetDateFormat(3);
  EXPECT_EQ(FormatDate("07-04-76", 0), "76-07-04 ");
}

TEST_F(DatesTest, MonthNamesComeFromTheLanguageFile) {
  testing::TempDir dir;
  // Month m is prompt 383 + m: 386 is March and 395 December. April's 387 is left out on purpose.
  // The number before each text is its colour; 7 comes out as the prefix `A7: and 0 adds none.
  dir.Write("D.RAL", testing::BuildRal(395, {{384, {0, "Jan"}}, {386, {0, "Mrz"}}, {395, {7, "Dez"}}}));
  dir.Write("LANGUAGE.RA", testing::LanguageRecordBytes("Deutsch", dir / "D.RAL"));
  // The directory and the language number must be set before LoadLanguage, which depends on both.
  Door().CurrentDirectory = dir.path() + "/";
  ExitInfo().SetLanguageNumber(1);
  LoadLanguage();
  ASSERT_EQ(Language().PromptCount, 395);
  EXPECT_EQ(FormatDate("03-15-98", 4), "15-Mrz-98");
  EXPECT_EQ(FormatDate("04-15-98", 4), "15-Apr-98");  // empty in the file: the default
  EXPECT_EQ(FormatDate("12-24-98", 4), "24-`A7:Dez-98");  // the prompt as it comes, colour and all
}

TEST_F(DatesTest, TodayTextIsMonthDayYear) {
  // The clock takes year, month, day, weekday, hour, minute, second and hundredths.
  host.clock.Set({1999, 12, 21, 2, 16, 20, 5, 0});
  EXPECT_EQ(TodayText(), "12-21-99");
  host.clock.Set({2005, 3, 7, 1, 0, 0, 0, 0});
  EXPECT_EQ(TodayText(), "03-07-05");
}

TEST_F(DatesTest, TimeTextTable) {
  // The two flags are independent: the first adds seconds, the second hundredths, so "09:05.42"
  // has hundredths directly behind the minutes.
  host.clock.Set({1999, 12, 21, 2, 9, 5, 7, 42});
  EXPECT_EQ(TimeText(true, false), "09:05:07");
  EXPECT_EQ(TimeText(false, false), "09:05");
  EXPECT_EQ(TimeText(true, true), "09:05:07.42");
  EXPECT_EQ(TimeText(false, true), "09:05.42");
  host.clock.Set({1999, 12, 21, 2, 23, 59, 59, 3});
  EXPECT_EQ(TimeText(true, true), "23:59:59.03");
  host.clock.Set({1999, 12, 21, 2, 0, 0, 0, 0});
  EXPECT_EQ(TimeText(true, false), "00:00:00");
}

}  // namespace
}  // namespace vesk

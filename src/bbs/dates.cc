/*
 * Builds the door's date and time texts from the platform clock, and turns a date text in MM-DD-YY
 * order into one of four layouts. FormatDate cuts its input at fixed positions, checks the three
 * fields and only then picks a layout. The layout with a month name takes it from the language
 * prompts, so its wording follows the language loaded at that moment.
 */
#include "bbs/dates.h"

#include "bbs/language.h"
#include "core/records.h"
#include "platform/host.h"
#include "util/text.h"
#include "vesk/door.h"  // ExitInfo: the caller's date format

namespace vesk {

namespace {

std::string TwoDigits(int value) { return PadLeft(NumberText(value), 2, '0'); }

// Positions `from` (1-based) onwards, `count` characters, as far as the text goes.
std::string Positions(std::string_view s, size_t from, size_t count) {
  // Tested first because substr throws on a start beyond the end. `from` must be at least 1, since
  // 0 would wrap in from - 1.
  if (from > s.size()) return {};
  return std::string(s.substr(from - 1, count));
}

// A field as TextToNumber reads it; one that does not convert fails, whatever the range.
bool InRange(std::string_view field, int32_t low, int32_t high) {
  const ParsedNumber n = ParseNumber(Trim(field));
  return n.ok && n.value >= low && n.value <= high;
}

}  // namespace

std::string TodayText() {
  const platform::DateTime now = platform::clock().Now();
  return TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + TwoDigits(now.year % 100);
}

std::string TimeText(bool seconds, bool hundredths) {
  const platform::DateTime now = platform::clock().Now();
  std::string text = TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
  if (seconds) text += ":" + TwoDigits(now.second);
  if (hundredths) text += "." + TwoDigits(now.hundredths);
  return text;
}

std::string FormatDate(std::string_view date, uint8_t format) {
  const std::string d = Cut(date, 8);
  const std::string month = Positions(d, 1, 2);
  const std::string day = Positions(d, 4, 2);
  const std::string year = Positions(d, 7, 2);
  if (!InRange(month, 1, 12) || !InRange(day, 1, 31) || !InRange(year, 0, 99)) {
    // Nine characters, as wide as a full date in each of the layouts below.
    return "Invalid  ";
  }
  if (format == 0) format = ExitInfo().DateFormat();
  switch (format) {
    case 1: return day + "-" + month + "-" + year + " ";
    case 2: return month + "-" + day + "-" + year + " ";
    case 3: return year + "-" + month + "-" + day + " ";
    default:
      // For 03-15-24 this joins "15-", prompt 383 + 3 = 386 ("Mar" in the built-in texts) and
      // "-24" into 15-Mar-24.
      return Positions(d, 4, 3) + PromptText(static_cast<uint16_t>(383 + TextToNumber(month))) +
             Positions(d, 6, 3);
  }
}

}  // namespace vesk

/*
 * Supplies the numbered prompt texts, from a .RAL file where one opens and from a built-in English
 * table otherwise. LoadLanguage settles on a language, leaves its .RAL file open in the shared
 * language state and stores the prompt count there. PromptText then seeks and reads through that
 * handle on each call, and may put a colour code into the text, which TakePromptColour takes out
 * again. After CloseLanguage the count is 0 and the built-in texts answer alone.
 */
#include "bbs/language.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/door_state.h"
#include "core/file_io.h"
#include "core/program.h"
#include "core/records.h"
#include "output/std_channels.h"
#include "platform/host.h"
#include "platform/sysop_report.h"
#include "util/text.h"
#include "vesk/door.h"  // ExitInfo

namespace vesk {

namespace dos = platform::dos;

namespace {

constexpr size_t kLanguageRecordSize = LanguageRecord::kSize;

// The built-in English texts behind the language file, by prompt number.
struct DefaultPrompt {
  uint16_t number;
  const char* text;
};
// Entries must stay in ascending order of number, because DefaultPromptText finds them by binary
// search.
constexpr DefaultPrompt kDefaultPrompts[] = {
    {1, "Y Yes"},
    {2, "N No"},
    {37, "Sorry, but your access to this system has been suspended by the sysop."},
    {40, "minutes"},
    {64, "Sorry, daily time limit exceeded -- call back tomorrow."},
    {65, "WARNING -- Time remaining:"},
    {66, "* User Inactivity Timeout, Disconnecting *"},
    {67, "You are about to be disconnected for inactivity!"},
    {68, "YN= Continue? [Yes/no/=]"},
    {69, "Sysop breaking in for a chat:"},
    {71, "Sysop chat mode ended"},
    {98, "Choose a user (enter the line number): "},
    {99, "Sorry, there isn't anyone on that line"},
    {100, "doesn't wish to be disturbed."},
    {102, "Message to"},
    {104, "Aborted."},
    {105, "Processing..."},
    {106, "Message sent"},
    {117, "ON "},
    {118, "OFF"},
    {168, "Callers On-Line to"},
    {169, "Name                         Line   BaudRate   Status     Location"},
    {170, "Browsing"},
    {171, "File Xfer"},
    {172, "Messages"},
    {173, "Door"},
    {174, "Sysop Chat"},
    {175, "Quest'naire"},
    {251, "Sunday"},
    {252, "Monday"},
    {253, "Tuesday"},
    {254, "Wednesday"},
    {255, "Thursday"},
    {256, "Friday"},
    {257, "Saturday"},
    {258, "Press (Enter) to continue:"},
    {272, "There is no message text!"},
    {273, "Delete starting at line #"},
    {274, "Delete ending   at line #"},
    {275, "Enter line # to edit"},
    {276, "Maximum length exceeded!"},
    {283, "Begin your message now. Words are wrapped automaticaly."},
    {284, "Maximum of"},
    {285, "lines"},
    {286, "characters per line"},
    {287, "Functions available:"},
    {288, "lines in text"},
    {289, "D Delete"},
    {290, "E Edit line"},
    {291, "R Replace"},
    {292, "I Insert"},
    {293, "H Help"},
    {294, "C Continue"},
    {295, "L List text"},
    {296, "S Save"},
    {297, "Q Quit"},
    {298, "Select:"},
    {299, "Are you sure"},
    {301, "Saving message to disk ..."},
    {302, "Subject :"},
    {303, "Enter the name to use :"},
    {304, "Verifying user ..."},
    {305, "You can't use another user's name!"},
    {306, "You can't use that name, try another"},
    {307, "To      :"},
    {322, "From    :"},
    {332, "Private"},
    {384, "Jan"},
    {385, "Feb"},
    {386, "Mar"},
    {387, "Apr"},
    {388, "May"},
    {389, "Jun"},
    {390, "Jul"},
    {391, "Aug"},
    {392, "Sep"},
    {393, "Oct"},
    {394, "Nov"},
    {395, "Dec"},
    {477, "DD-MM-YY"},
    {478, "MM-DD-YY"},
    {479, "YY-MM-DD"},
    {480, "DD-Mmm-YY"},
    {489, "Nobody"},
    {651, "Unknown"},
    {652, "Male"},
    {653, "Female"},
};

// Keeps the state's name, .RAL file and text directory in step with the record.
void TakeRecordFields(LanguageState& lang) {
  lang.Name = lang.Record.Name();
  lang.RalFile = lang.Record.RalFile();
  lang.TextDirectory = lang.Record.TextDirectory();
}

// Only a probe: the file is closed again at once, and LoadLanguage opens it anew through the
// handle that stays open.
bool RalFileOpens(const std::string& name) {
  if (name.empty()) return false;
  dos::File probe;
  if (probe.Open(name, dos::Access::kRead, dos::Share::kDenyWrite) != dos::kOk) return false;
  probe.Close();
  return true;
}

// Reads exactly n bytes at the file's position; false on an error or a short read.
bool ReadExactly(dos::File& file, void* buffer, size_t n) {
  size_t got = 0;
  return file.Read(buffer, n, &got) == dos::kOk && got == n;
}

uint16_t LittleEndian16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

// File offset of a prompt record from its stored position.
uint16_t PromptOffset(uint16_t stored) { return static_cast<uint16_t>(stored - stored / 256); }

const char kNoRalWarning[] = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";

}  // namespace

std::string DefaultPromptText(uint16_t n) {
  const auto* end = std::end(kDefaultPrompts);
  const auto* it = std::lower_bound(std::begin(kDefaultPrompts), end, n,
                                    [](const DefaultPrompt& p, uint16_t k) { return p.number < k; });
  // The search stops at the first number not below n, so gaps need the equality test: 3 lands on
  // the entry for 37 and gives an empty text.
  return it != end && it->number == n ? it->text : "";
}

// Makes language n (counted from 1) the current record and tells whether its .RAL file can be
// opened. False can come before or after the state has changed: a missing list or record leaves
// the old language in place, while a .RAL file that does not open leaves the new record behind.
bool OpenLanguage(uint8_t n) {
  LanguageState& lang = Language();
  dos::File list;
  if (list.Open(Door().CurrentDirectory + "LANGUAGE.RA", dos::Access::kRead, dos::Share::kDenyWrite) !=
          dos::kOk &&
      list.Open(Door().SystemDirectory + "LANGUAGE.RA", dos::Access::kRead, dos::Share::kDenyWrite) !=
          dos::kOk) {
    return false;
  }
  const int64_t size = list.Size();
  // The division counts whole records, so a torn last one is not offered. Ruling out 0 here also
  // keeps n - 1 below from going negative.
  if (n == 0 || size < 0 || static_cast<uint64_t>(size) / kLanguageRecordSize < n) return false;
  // A record that cannot be read whole counts as a missing one.
  LanguageRecord record;
  if (list.Seek(static_cast<uint64_t>(n - 1) * kLanguageRecordSize) != dos::kOk ||
      !ReadExactly(list, record.data(), kLanguageRecordSize)) {
    return false;
  }
  list.Close();
  lang.Record = record;
  TakeRecordFields(lang);
  return RalFileOpens(lang.Record.RalFile());
}

// Tries the caller's language, then language 1, then DefaultLanguageFile. The caller's number is
// set to 0 only in the last case; when language 1 stands in, the number asked for stays in the
// record.
void LoadLanguage() {
  LanguageState& lang = Language();
  ExitInfoRecord& info = ExitInfo();
  if (info.LanguageNumber() == 0) info.SetLanguageNumber(1);
  if (!OpenLanguage(info.LanguageNumber())) {
    if (lang.LanguageWarnings) {
      ConsoleWriteLine("Unable to use requested .RAL file. Trying language 1.");
      platform::Delay(1000);
    }
    if (!OpenLanguage(1)) {
      if (lang.LanguageWarnings) ConsoleWriteLine("Unable to use language 1. Trying " + lang.DefaultLanguageFile);
      info.SetLanguageNumber(0);
      lang.Record.SetName("Default");
      lang.Record.SetRalFile(Cut(Trim(lang.DefaultLanguageFile), 60));
      TakeRecordFields(lang);
      if (!RalFileOpens(lang.Record.RalFile())) {
        if (lang.LanguageWarnings) {
          ConsoleWriteLine(kNoRalWarning);
          platform::Delay(1000);
          if (lang.WarningLog != nullptr) lang.WarningLog(kNoRalWarning);
        }
        // With a count of 0 PromptText does not touch the handle, which was not opened on this
        // path, and uses the built-in texts.
        lang.PromptCount = 0;
        return;
      }
    }
  }
  const std::string ral = lang.Record.RalFile();
  if (ral.empty()) return;
  // Stays open for PromptText's reads. A failure at this point is a run-time error and no longer
  // leads to another language.
  const int rc = lang.RalHandle.Open(ral, dos::Access::kRead, dos::Share::kDenyWrite);
  if (rc != dos::kOk) {
    ReportFileFailure("open", lang.RalHandle);
    RunError(rc);
  }
  uint8_t count[2];
  size_t got = 0;
  const int read_rc = lang.RalHandle.Read(count, sizeof count, &got);
  if (read_rc != dos::kOk) {
    ReportFileFailure("read", lang.RalHandle);
    RunError(read_rc);
  }
  // A file of no bytes or one byte can be read without an error code, so the length needs its own
  // test.
  if (got != sizeof count) {
    platform::ReportFailure("read", lang.RalHandle.ForSysop(), "the file ends before its count of prompts");
    RunError(kErrorReadPastEnd);
  }
  // The count fills bytes 0 and 1 and the table of positions follows, which is why prompt 1's
  // position lies at offset 2 * 1.
  lang.PromptCount = LittleEndian16(count);
}

std::string PromptText(uint16_t n) {
  LanguageState& lang = Language();
  std::string text;
  if (n >= 1 && n <= lang.PromptCount) {
    dos::File& ral = lang.RalHandle;
    // Two positions at 2n: this prompt's and the next one's; the last prompt runs to the end.
    uint8_t stored[4];
    const bool last = n == lang.PromptCount;
    // A failed or short read returns an empty text at once, without the built-in text as a
    // substitute.
    if (ral.Seek(2ull * n) != dos::kOk || !ReadExactly(ral, stored, last ? 2 : 4)) return "";
    const uint16_t start = PromptOffset(LittleEndian16(stored));
    uint64_t end = 0;
    if (last) {
      const int64_t size = ral.Size();
      if (size < 0) return "";
      end = static_cast<uint64_t>(size);
    } else {
      end = PromptOffset(LittleEndian16(stored + 2));
    }
    // The first byte of a record is its colour, so a start of 598 and an end of 610 leave 11
    // characters. The cast holds the length to 255, so colour and text fit the 256 bytes of
    // `record`.
    const auto length = static_cast<uint8_t>(end - start - 1);
    uint8_t record[256];
    if (ral.Seek(start) != dos::kOk || !ReadExactly(ral, record, 1u + length)) return "";
    const uint8_t colour = record[0];
    text.assign(reinterpret_cast<const char*>(record + 1), length);
    // Must be looked for before the trailing bytes are stripped, as the next step can remove the
    // very mark that tells a key prompt.
    const bool key_prompt = text.find('\xFF') != std::string::npos;
    while (!text.empty() && (text.back() == '\0' || text.back() == '\xFF')) text.pop_back();
    if (lang.PromptColours && colour != 0) {
      const std::string code = "`A" + NumberText(colour) + ":";
      // A key prompt keeps its key first: the colour goes after the key and its space.
      const size_t space = key_prompt ? text.find(' ') : std::string::npos;
      // With colour 14, "Y Yes" becomes "Y `A14:Yes" if it was marked as a key prompt and "`A14:Y
      // Yes" if not. A key prompt without a space gets the code in front.
      text.insert(space == std::string::npos ? 0 : space + 1, code);
    }
  }
  // Reached with no text when n lies outside 1 to PromptCount, or when the file's prompt is blank
  // and got no colour code.
  if (text.empty()) text = DefaultPromptText(n);
  return text;
}

void CloseLanguage() {
  LanguageState& lang = Language();
  // LoadLanguage can return without having opened the handle, so closing depends on its state.
  if (lang.RalHandle.IsOpen()) lang.RalHandle.Close();
  lang.PromptCount = 0;
}

// Removes one colour code from the text and returns its number, or returns -1 and leaves the text
// as it was. Only the two places where PromptText puts a code are tried: the start, and just after
// the first space.
int TakePromptColour(std::string& text) {
  for (size_t at : {size_t{0}, text.find(' ') == std::string::npos ? std::string::npos : text.find(' ') + 1}) {
    // The test for npos comes first, since adding 3 to it would wrap round to a small number.
    if (at == std::string::npos || at + 3 > text.size()) continue;
    if (text[at] != '`' || UpCaseChar(text[at + 1]) != 'A') continue;
    size_t end = at + 2;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // At least one digit and a closing colon are required, so "`A:" and "`A14" without a colon
    // stay in the text.
    if (end == at + 2 || end >= text.size() || text[end] != ':') continue;
    const int colour = TextToNumber(std::string_view(text).substr(at + 2, end - at - 2));
    // In "Y `A14:Yes" `at` is 2 and `end` is 6: the two digits from position 4 give 14, and
    // erasing five characters leaves "Y Yes".
    text.erase(at, end - at + 1);
    return colour;
  }
  return -1;
}

}  // namespace vesk

#include "session/inline_codes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "bbs/bbs_config.h"
#include "bbs/dates.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "core/door_state.h"
#include "core/file_io.h"
#include "core/program.h"
#include "output/local_screen.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "serial/fossil_port.h"
#include "session/external_programs.h"
#include "session/file_display.h"
#include "util/text.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

constexpr char kBacktick = '`';
constexpr char kCtrlF = 0x06;
constexpr char kCtrlK = 0x0B;
constexpr char kRunCode = 0x18;

constexpr size_t kGroupRecordSize = 153;
constexpr size_t kUserRecordSize = 1016;

// Characters that may stand in a backtick code after its letter.
bool IsArgumentChar(char u) { return IsBacktickArgumentChar(u); }
bool IsCodeLetter(char u) { return IsBacktickCodeLetter(u); }

// ---- The attribute code and prompt texts --------------------------------

// 60h "A" n ":": the attribute for ANSI and AVATAR callers; the caller's
// terminal is brought up to date in every case.
void AttributeCode(int32_t n) {
  if (Door().AnsiEnabled || Door().AvatarEnabled) SetLocalAttribute(static_cast<uint8_t>(n));
  SendAttribute();
}

// A prompt as a code returns it. The text a code returns is not expanded
// again, so a colour code the language put in front would reach both screens
// as the letters "`A14:". It is applied instead, before the text is shown:
// the caller sees the prompt in the colour the sysop gave it in the language
// file, as everywhere else the door shows that prompt.
std::string PromptForCode(uint16_t n, bool apply_colour) {
  std::string text = PromptText(n);
  const int colour = TakePromptColour(text);
  if (colour >= 0 && apply_colour) AttributeCode(colour);
  return text;
}

std::string OnOff(bool on, bool act) { return PromptForCode(on ? 117 : 118, act); }

std::string WeekdayName(bool act) { return PromptForCode(static_cast<uint16_t>(251 + platform::clock().Now().weekday % 7), act); }

// ---- Files the codes read -----------------------------------------------

// The first three words of MSGINFO.BBS; false when it cannot be opened.
bool MessageInfoWord(int index, uint16_t* word) {
  dos::File f;
  if (f.Open(AddBackslash(Config().MessageBasePath()) + "MSGINFO.BBS", dos::Access::kRead, dos::Share::kDenyWrite) !=
      dos::kOk)
    return false;
  uint8_t bytes[6] = {};
  size_t got = 0;
  const int rc = f.Read(bytes, sizeof bytes, &got);
  if (rc != dos::kOk) {
    ReportFileFailure("read", f);
    RunError(rc);
  }
  f.Close();
  *word = static_cast<uint16_t>(bytes[index * 2] | bytes[index * 2 + 1] << 8);
  return true;
}

std::string MessageInfoText(int index) {
  uint16_t word = 0;
  return MessageInfoWord(index, &word) ? NumberText(word) : std::string("0");
}

std::string UserCountText() {
  dos::File f;
  if (f.Open(AddBackslash(Config().MessageBasePath()) + "USERS.BBS", dos::Access::kRead, dos::Share::kDenyWrite) !=
      dos::kOk)
    return "0";
  const int64_t size = f.Size();
  f.Close();
  const int64_t records = size < 0 ? 0 : size / static_cast<int64_t>(kUserRecordSize);
  return NumberText(static_cast<int32_t>(std::min<int64_t>(records, std::numeric_limits<int32_t>::max())));
}

// The name of group n (record n - 1) of FGROUPS.RA or MGROUPS.RA, looked for
// in the current directory, then in the system directory; errors give "".
std::string GroupName(const char* file, uint16_t group) {
  dos::File f;
  if (f.Open(Door().CurrentDirectory + file, dos::Access::kRead, dos::Share::kDenyWrite) != dos::kOk &&
      f.Open(Door().SystemDirectory + file, dos::Access::kRead, dos::Share::kDenyWrite) != dos::kOk)
    return "";
  if (group == 0) return "";
  if (f.Seek(static_cast<uint64_t>(group - 1) * kGroupRecordSize) != dos::kOk) return "";
  uint8_t record[kGroupRecordSize] = {};
  size_t got = 0;
  if (f.Read(record, sizeof record, &got) != dos::kOk || got < 3) return "";
  size_t len = record[2];
  if (len > got - 3) len = got - 3;
  return std::string(reinterpret_cast<const char*>(record + 3), len);
}

// ---- The 06h and 0Bh tables ---------------------------------------------

std::string Date(const std::string& date) { return FormatDate(date, 0); }

// Download/upload ratio as the code shows it; a corrupt count of -1 uploads
// would divide by zero, so it counts as no upload.
std::string RatioText(int32_t down, int32_t up) {
  int64_t divisor = static_cast<int64_t>(up) + 1;
  if (divisor == 0) divisor = 1;
  const int64_t q = static_cast<int64_t>(down) / divisor;
  return NumberText(static_cast<int32_t>(std::clamp<int64_t>(q, std::numeric_limits<int32_t>::min(),
                                                             std::numeric_limits<int32_t>::max())));
}

// `act`: carry out what the code does besides standing for a text (colour of
// a prompt); false while a line is only measured.
std::string CallerField(char u, bool act) {
  const ExitInfoRecord& r = ExitInfo();
  auto bit = [](uint8_t v, int n) { return (v >> n & 1) != 0; };
  switch (u) {
    case 'A': return r.UserName();
    case 'B': return r.UserLocation();
    case 'C': return "Unknown";
    case 'D': return r.DataPhone();
    case 'E': return r.VoicePhone();
    case 'F': return Date(r.LastCallDate());
    case 'G': return r.LastCallTime();
    case 'H': return FlagsText(r.UserFlags(0));
    case 'I': return FlagsText(r.UserFlags(1));
    case 'J': return FlagsText(r.UserFlags(2));
    case 'K': return FlagsText(r.UserFlags(3));
    case 'L': return NumberText(r.NetmailCredit());
    case 'M': return NumberText(r.MessagesPosted());
    case 'N': return NumberText(r.HighMessageRead());
    case 'O': return NumberText(r.SecurityLevel());
    case 'P': return NumberText(r.TimesCalled());
    case 'Q': return NumberText(r.UploadCount());
    case 'R': return NumberText(r.UploadKilobytes());
    case 'S': return NumberText(r.DownloadCount());
    case 'T': return NumberText(r.DownloadKilobytes());
    case 'U': return NumberText(r.MinutesUsedToday());
    case 'V': return NumberText(r.ScreenLength());
    case 'W': {
      std::string name = r.UserName();
      const size_t blank = name.find(' ');
      return blank == std::string::npos ? name : name.substr(0, blank);
    }
    case 'X': return OnOff(bit(r.UserAttributes(), 3), act);
    case 'Y': return OnOff(bit(r.UserAttributes(), 2), act);
    case 'Z': return OnOff(bit(r.UserAttributes(), 1), act);
    case '0': return OnOff(bit(r.UserAttributes(), 6), act);
    case '1': return OnOff(bit(r.UserAttributes(), 7), act);
    case '2': return OnOff(bit(r.UserAttributes2(), 0), act);
    case '8': return OnOff(bit(r.UserAttributes2(), 1), act);
    case ';': return OnOff(bit(r.UserAttributes2(), 2), act);
    case '(': return OnOff(bit(r.UserAttributes2(), 7), act);
    case '3': return r.UserHandle();
    case '4': return Date(r.FirstCallDate());
    case '5': return Date(r.BirthDate());
    case '6': return Date(r.SubscriptionDate());
    case '<': return PromptForCode(static_cast<uint16_t>(476 + r.DateFormat()), act);
    case '=': return OnOff(!r.ForwardTo().empty(), act);
    case '>': return r.ForwardTo().empty() ? PromptForCode(489, act) : r.ForwardTo();
    case '?': return RatioText(r.DownloadCount(), r.UploadCount());
    case '@': return RatioText(r.DownloadKilobytes(), r.UploadKilobytes());
    case '[': return NumberText(r.DownloadLimitKb());
    case '\\': return Language().Name;
    case ']': return r.UserComment();
    case '$': return r.UserAddress1();
    case '%': return r.UserAddress2();
    case '&': return r.UserAddress3();
    case '\'': return PromptForCode(static_cast<uint16_t>(651 + r.Sex()), act);
    case '!': return std::string(1, r.DefaultProtocol());
    case '#': return GroupName("FGROUPS.RA", r.FileGroup());
    case ')': return GroupName("MGROUPS.RA", r.MessageGroup());
    case '*': return NumberText(r.FileGroup());
    case '+': return NumberText(r.MessageGroup());
    default: return "";
  }
}

// The 0Bh values that are texts (no action).
std::string SystemValue(char u, bool act) {
  const ExitInfoRecord& r = ExitInfo();
  switch (u) {
    case '1': return NumberText(r.MessageArea());
    case '2': return NumberText(r.FileArea());
    case 'A': return NumberText(r.TotalSystemCalls());
    case 'B': return r.LastCallerName();
    case 'C': return MessageInfoText(2);
    case 'D': return MessageInfoText(0);
    case 'E': return MessageInfoText(1);
    case 'F': return NumberText(r.NumberOfPages());
    case 'G': return WeekdayName(act);
    case 'S': return Cut(WeekdayName(act), 3);
    case 'H': return UserCountText();
    case 'I': return TimeText(false, false);
    case 'J': return FormatDate(TodayText(), 0);
    case 'M': return NumberText(r.MinutesUsedToday());
    case 'N':
    case 'P': return "00";
    case 'O': return NumberText(r.TimeLeft());
    case 'R': return NumberText(r.BaudRate());
    case 'V': return r.EventStartTime();
    case 'W': return PadLeft(NumberText(Door().NodeNumber), 2, '0');
    default: return "";
  }
}

void CtrlKCode(char ch, std::string& out) {
  InlineCodeState& inline_state = InlineCodes();
  InlineCodeState& s = inline_state;
  const char u = UpCaseChar(ch);
  switch (u) {
    case '!':
      if (s.Untrusted) {
        out.push_back(kCtrlK);  // another caller's text may not show files
        out.push_back(ch);
        return;
      }
      s.FileCodeText.Start();
      return;
    case 'X':
      if (s.Untrusted) {
        out.push_back(kCtrlK);  // nor hang up on the caller who reads it
        out.push_back(ch);
        return;
      }
      if (!Door().LocalOnly) SetDtr(false);
      return;
    case '[': s.ColourCodeText.Start(); return;
    case ']': s.PromptCodeText.Start(); return;
    case '\\': ClearToEndOfLine(); return;
    default: out += SystemValue(u, true); return;
  }
}

// ---- Backtick codes -------------------------------------------------------

void CarryOutBacktickCode(char letter, std::string_view arg) {
  const int32_t n = TextToNumber(arg);
  const bool relative = !arg.empty() && (arg[0] == '+' || arg[0] == '-');
  auto byte = [](int32_t v) { return static_cast<uint8_t>(v); };
  auto at_least_one = [](int32_t v) { return v < 1 ? 1 : v; };
  switch (letter) {
    case 'A': AttributeCode(n); break;
    case 'B': SetBackground(byte(n)); break;
    case 'F': SetForeground(byte(n)); break;
    case 'X':
      MoveCursor(byte(relative ? at_least_one(CursorColumn() + n) : n), CursorRow());
      break;
    case 'Y':
      MoveCursor(CursorColumn(), byte(relative ? at_least_one(CursorRow() + n) : n));
      break;
    case 'G':
    case 'D': {
      const size_t comma = arg.find(',');
      // Without a comma the code has no second value: it is ignored.
      if (comma == std::string_view::npos) break;
      const std::string_view first = arg.substr(0, comma), second = arg.substr(comma + 1);
      int32_t a = TextToNumber(first), b = TextToNumber(second);
      if (letter == 'D') {
        RepeatChar(static_cast<char>(byte(a)), byte(b));
        break;
      }
      if (!first.empty() && (first[0] == '+' || first[0] == '-')) a += CursorColumn();
      if (!second.empty() && (second[0] == '+' || second[0] == '-')) b += CursorRow();
      MoveCursor(byte(at_least_one(a)), byte(at_least_one(b)));
      break;
    }
    case 'C': break;  // centring is the output channel's
    case 'E': ClearToEndOfLine(); break;
    case 'H': HighIntensity(); break;
    case 'L': LowIntensity(); break;
    case 'S': ClearScreen(); break;
    default: break;
  }
}

void BacktickCode(char ch, std::string& out) {
  InlineCodeState& inline_state = InlineCodes();
  InlineCodeState& s = inline_state;
  const char u = UpCaseChar(ch);
  auto flush = [&](bool with_ch) {
    out.append(s.PendingBacktickCode.data(), s.PendingLength);
    if (with_ch) out.push_back(ch);
    s.PendingLength = 0;
  };
  if (!IsArgumentChar(u) && !IsCodeLetter(u) && u != kBacktick) {
    flush(true);
    return;
  }
  const bool stored = s.PendingLength < kPendingBacktickCapacity;
  if (stored) s.PendingBacktickCode[s.PendingLength++] = ch;
  if (s.PendingLength == 2) {
    if (!IsCodeLetter(UpCaseChar(s.PendingBacktickCode[1]))) {
      if (s.PendingBacktickCode[1] == kBacktick) {
        out.push_back(kBacktick);
        s.PendingLength = 0;
      } else {
        flush(false);
      }
      return;
    }
  } else if (s.PendingLength > 2) {
    if (!IsArgumentChar(UpCaseChar(s.PendingBacktickCode[s.PendingLength - 1]))) {
      flush(false);
      return;
    }
  }
  if (ch != ':') return;
  // Complete: the letter, and the argument between it and the colon (a colon
  // dropped past the capacity was never stored).
  const char letter = UpCaseChar(s.PendingBacktickCode[1]);
  size_t end = s.PendingLength;
  if (stored) --end;
  char arg[kPendingBacktickCapacity];
  const size_t arg_len = end > 2 ? end - 2 : 0;
  std::copy_n(s.PendingBacktickCode.data() + 2, arg_len, arg);
  s.PendingLength = 0;
  CarryOutBacktickCode(letter, std::string_view(arg, arg_len));
}

}  // namespace

size_t TakeBacktickCode(const char* bytes, size_t n, bool* literal) {
  *literal = false;
  if (n < 2) return 0;
  if (bytes[1] == kBacktick) {
    *literal = true;
    return 2;
  }
  const char letter = UpCaseChar(bytes[1]);
  if (!IsCodeLetter(letter)) return 0;
  // The argument as the collection stores it: the colon completes the code,
  // and an argument longer than the collection holds is left to it.
  constexpr size_t kLongestArgument = kPendingBacktickCapacity - 2;
  const size_t last = std::min(n, 2 + kLongestArgument + 1);
  for (size_t j = 2; j < last; ++j) {
    if (bytes[j] == ':') {
      CarryOutBacktickCode(letter, std::string_view(bytes + 2, j - 2));
      return j + 1;
    }
    if (!IsArgumentChar(bytes[j])) return 0;
  }
  return 0;
}

namespace {

// Characters of the run after a backtick that centring takes for a code:
// code letters and argument characters in either case, up to the colon.
bool IsBacktickCodeChar(char c) {
  const char u = UpCaseChar(c);
  return IsBacktickCodeLetter(u) || (IsBacktickArgumentChar(u) && u != ':');
}

// The centring code is a backtick code: with those off it is text like any other.
bool StartsWithCentring(const char* bytes, size_t n) {
  return InlineCodes().BacktickCodesEnabled && n >= 3 && bytes[0] == kBacktick && (bytes[1] == 'C' || bytes[1] == 'c') && bytes[2] == ':';
}

// The column a centred piece starts at: the visible length of its first line
// with the backtick codes removed and the control codes expanded.
int CentringColumn(const char* bytes, size_t n) {
  std::string without_codes;
  without_codes.reserve(n);
  for (size_t i = 0; i < n;) {
    if (bytes[i] != kBacktick) {
      without_codes.push_back(bytes[i++]);
      continue;
    }
    ++i;
    while (i < n && IsBacktickCodeChar(bytes[i])) ++i;
    if (i < n && bytes[i] == ':') ++i;
  }

  std::string visible;
  visible.reserve(without_codes.size());
  for (size_t i = 0; i < without_codes.size(); ++i) {
    char c = without_codes[i];
    if (c == '\x06' || c == '\x0b') {
      // A control byte at the very end has no character to expand with: it
      // stays as it is and counts as one.
      if (i + 1 == without_codes.size()) {
        visible.push_back(c);
        break;
      }
      visible += ExpandControlCodeForMeasure(c, without_codes[i + 1]);
      ++i;
      continue;
    }
    visible.push_back(c);
  }

  size_t end = visible.find('\n');
  if (end != std::string::npos) visible.resize(end);
  end = visible.find('\r');
  if (end != std::string::npos) visible.resize(end);

  const size_t length = visible.size();
  return length > 80 ? 1 : 41 - static_cast<int>(length / 2);
}

// The inline codes handed to the output path.
class InlineTextCodes final : public TextCodes {
 public:
  void StartPiece(const char* bytes, size_t n) override {
    if (StartsWithCentring(bytes, n)) {
      MoveCursor(static_cast<uint8_t>(CentringColumn(bytes, n)), static_cast<uint8_t>(Screen().Row()));
    }
  }
  int Acting() override { return InlineCodesActing(); }
  const ByteTable& Starts() override { return InlineCodeStarts(); }
  size_t TakeBacktickCode(const char* bytes, size_t n, bool* literal) override {
    return vesk::TakeBacktickCode(bytes, n, literal);
  }
  void Expand(char ch, std::string& out) override { ExpandInlineCode(ch, out); }
  bool Untrusted() override { return InlineCodes().Untrusted; }
};

}  // namespace

TextCodes& DoorTextCodes() {
  static InlineTextCodes codes;
  return codes;
}

// Each showing of another caller's text starts with a fresh budget for its
// AVATAR repeats (see the renderer).
UntrustedText::UntrustedText() : saved_(InlineCodes().Untrusted) {
  InlineCodes().Untrusted = true;
  StartUntrustedRepeatBudget();
}
UntrustedText::~UntrustedText() {
  InlineCodeState& s = InlineCodes();
  s.Untrusted = saved_;
  if (saved_) return;
  // What another caller's text left unfinished ends with it: the door's own
  // text after it must not complete a code of theirs and have it act as the
  // door's (a pattern with 0Bh X in it, repeated once the text is trusted).
  DropUnfinishedAvatarCode();
  s.CtrlKPending = false;
  s.CtrlFPending = false;
  s.PendingLength = 0;
}

const ByteTable& InlineCodeStarts() {
  static constexpr ByteTable kStarts = [] {
    ByteTable t{};
    t[static_cast<uint8_t>(kBacktick)] = kInlineBacktick;
    for (uint8_t c : {0x01, 0x06, 0x07, 0x0B, 0x0C, 0x17, 0x18, 0x1A}) t[c] = kInlineControl;
    return t;
  }();
  return kStarts;
}

int InlineCodesActing() {
  InlineCodeState& inline_state = InlineCodes();
  const InlineCodeState& s = inline_state;
  if (s.PendingLength > 0 || s.CtrlFPending || s.CtrlKPending || s.ColourCodeText.Active ||
      s.PromptCodeText.Active || s.RunCodeText.Active || s.FileCodeText.Active) {
    return -1;
  }
  return (s.BacktickCodesEnabled ? kInlineBacktick : 0) | (s.ControlCodesEnabled ? kInlineControl : 0);
}

void ExpandInlineCode(char ch, std::string& out) {
  InlineCodeState& inline_state = InlineCodes();
  InlineCodeState& s = inline_state;
  if (s.BacktickCodesEnabled && (ch == kBacktick || s.PendingLength > 0)) {
    BacktickCode(ch, out);
    return;
  }
  if (!s.ControlCodesEnabled) {
    out.push_back(ch);
    return;
  }
  // A file or run code that the door's own text left open takes nothing from
  // another caller's text (a node message shown by a clear inside the code):
  // that text is handled as if no such code were open, and the code goes on
  // with the door's own text afterwards.
  if (s.FileCodeText.Active && !s.Untrusted) {
    if (ch != '|') {
      s.FileCodeText.Add(ch);
      return;
    }
    s.FileCodeText.Active = false;
    const std::string name(s.FileCodeText.View());  // the display re-enters this expander
    if (FileDisplay().DisplayActive) {
      DisplayFile(name, "", FileDisplay().DisplayPaging);
    } else {
      DisplayFile(name, "sS", 1);
    }
    return;
  }
  if (s.RunCodeText.Active && !s.Untrusted) {
    if (ch != '|') {
      s.RunCodeText.Add(ch);
      return;
    }
    // Made inactive first: the program's output comes back through here.
    s.RunCodeText.Active = false;
    const std::string command(s.RunCodeText.View());
    std::unique_ptr<ScreenRectBuffer> saved = SaveScreenRect(1, 1, 80, 25);
    Screen().ClearWindow();
    RunExternalProgram(command);
    RestoreScreenRect(std::move(saved));
    return;
  }
  if (s.ColourCodeText.Active) {
    s.ColourCodeText.Add(UpCaseChar(ch));
    if (s.ColourCodeText.Length == 2) {
      s.ColourCodeText.Active = false;
      SetLocalAttribute(HexToNumber(s.ColourCodeText.View()));
      SendAttribute();
    }
    return;
  }
  if (s.PromptCodeText.Active) {
    s.PromptCodeText.Add(UpCaseChar(ch));
    if (s.PromptCodeText.Length == 3) {
      s.PromptCodeText.Active = false;
      const int32_t n = TextToNumber(s.PromptCodeText.View());
      out += PromptForCode(static_cast<uint16_t>(n), true);
    }
    return;
  }
  if (s.CtrlKPending) {
    s.CtrlKPending = false;
    CtrlKCode(ch, out);
    return;
  }
  if (s.CtrlFPending) {
    s.CtrlFPending = false;
    out += CallerField(UpCaseChar(ch), true);
    return;
  }
  switch (ch) {
    case 0x01:
      if (s.Untrusted) {
        // Nor waits for keys: repeated by an AVATAR pattern it would have the
        // caller press Enter thousands of times. (A node message's own 01h
        // marks wait; the messages' reader takes them before the output.)
        out.push_back(ch);
        return;
      }
      WaitForKeyIn("\r");
      return;
    case kCtrlF: s.CtrlFPending = true; return;
    case 0x07: RingBell(); return;
    case kCtrlK: s.CtrlKPending = true; return;
    case 0x0C: ClearScreen(); return;
    case 0x17:
      if (s.Untrusted) {
        // Another caller's text spends none of this caller's time: its
        // pauses, repeated, would hold the door for an hour.
        out.push_back(ch);
        return;
      }
      DoorDelay(1000);
      return;
    case kRunCode:
      if (s.Untrusted) {
        out.push_back(ch);  // another caller's text may not run programs
        return;
      }
      if (Config().TextRunCodes()) s.RunCodeText.Start();
      return;
    case 0x1A: return;
    default: out.push_back(ch); return;
  }
}

std::string ExpandControlCodeForMeasure(char ctrl, char ch) {
  InlineCodeState& inline_state = InlineCodes();
  const char u = UpCaseChar(ch);
  if (ctrl == kCtrlF) return CallerField(u, false);
  if (ctrl == kCtrlK) {
    if ((u == '!' || u == 'X') && inline_state.Untrusted) return std::string{kCtrlK, ch};  // shown as it came
    return SystemValue(u, false);
  }
  return "";
}

}  // namespace vesk

#include "lifecycle/ra_node.h"

#include <algorithm>

#include "bbs/language.h"

namespace vesk {

namespace {

// The caller's line speed: 0 for a local call; a remote call never has 0
// (that would mean local), so a BBS that writes speed 0 for a socket gets 38400.
uint32_t LineSpeed(uint32_t baud, bool remote) {
  if (!remote) return 0;
  return baud == 0 ? 38400 : baud;
}

// The speed in EXITINFO.BBS, whose field is 16 bits: a faster line shows as
// the most it holds. DORINFO1.DEF is text and says the speed as it is.
uint16_t RecordBaud(uint32_t baud, bool remote) {
  return static_cast<uint16_t>(std::min<uint32_t>(LineSpeed(baud, remote), 65535));
}

}  // namespace

ConfigRecord MakeNodeConfig(std::string_view system_path, std::string_view log_file) {
  ConfigRecord c;
  c.SetVersionId(0x0200);
  c.SetSystemPath(system_path);
  c.SetLogFileName(log_file);
  c.SetMultiNode(true);
  c.SetStatusLineForeground(0);
  c.SetStatusLineBackground(7);
  c.SetChatRequestForeground(15);
  c.SetChatRequestBackground(4);
  for (int day = 0; day < 7; ++day) {
    // With 00:00 to 23:59 on all seven days, paging hours cover the whole day.
    c.SetPagingHoursStart(day, "00:00");
    c.SetPagingHoursEnd(day, "23:59");
  }
  return c;
}

ExitInfoRecord MakeCallerRecord(const BbsCaller& caller, bool remote, std::string_view time_now) {
  ExitInfoRecord e;
  e.SetBaudRate(RecordBaud(caller.baud, remote));
  e.SetUserName(caller.real_name);
  e.SetUserHandle(caller.alias);
  e.SetUserLocation(caller.city);
  e.SetSecurityLevel(caller.security);
  e.SetTimeLeft(caller.minutes_left);
  e.SetTimesCalled(caller.times_called);
  e.SetScreenLength(caller.screen_length);
  // Turns a 1-based record number into a 0-based one: 1 gives 0 and 40000 is held at 32767, the
  // field's maximum. An unknown number (0 or less) also gives 0, so it looks like the first
  // record.
  e.SetUserRecordNumber(static_cast<int16_t>(caller.user_record > 0 ? std::min(caller.user_record - 1, 32767) : 0));
  const bool ansi = caller.emulation != Emulation::kAscii;
  // Set for RIP and AVATAR as well as ANSI; the next two fields add to this bit and don't replace
  // it.
  e.SetUserAttributes(ansi ? 0x08 : 0x00);
  e.SetUserAttributes2(caller.emulation == Emulation::kAvatar ? 0x02 : 0x00);
  e.SetRipMode(caller.emulation == Emulation::kRip);
  e.SetLanguageNumber(1);
  e.SetDateFormat(1);
  e.SetStatusLinePage(1);
  e.SetTimeOfCreation(time_now);
  return e;
}

std::string DorInfoField(std::string_view field) {
  std::string line(field);
  std::replace(line.begin(), line.end(), '\x1A', ' ');
  return line;
}

std::string DorInfoText(const BbsCaller& caller, bool remote) {
  auto split = [](std::string_view name, std::string* first, std::string* last) {
    size_t space = name.find(' ');
    *first = std::string(name.substr(0, space));
    *last = space == std::string_view::npos ? std::string() : std::string(name.substr(space + 1));
  };
  std::string sysop_first, sysop_last, first, last;
  split(caller.sysop_name.empty() ? "Sysop" : caller.sysop_name, &sysop_first, &sysop_last);
  split(caller.real_name, &first, &last);
  const int emulation = caller.emulation == Emulation::kAvatar ? 2 : caller.emulation == Emulation::kAscii ? 0 : 1;
  const std::string lines[] = {
      caller.bbs_name.empty() ? "BBS" : caller.bbs_name,
      sysop_first,
      sysop_last,
      remote ? "COM1" : "COM0",
      std::to_string(LineSpeed(caller.baud, remote)) + " BAUD,N,8,1",
      "0",
      first,
      last,
      caller.city,
      std::to_string(emulation),
      std::to_string(caller.security),
      std::to_string(caller.minutes_left),
  };
  // The door's reader ends the text at 1Ah: one in a name or the city (a
  // drop file may hold any byte there) would hide the lines after it.
  std::string text;
  for (const std::string& line : lines) text += DorInfoField(line) + "\r\n";
  return text;
}

std::string RalFileBytes(const std::vector<RalPrompt>& prompts) {
  const size_t n = prompts.size();
  std::string bytes(2 + 2 * n, '\0');
  auto put16 = [&bytes](size_t at, uint16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
  };
  put16(0, static_cast<uint16_t>(n));
  for (size_t k = 1; k <= n; ++k) {
    const auto p = static_cast<uint32_t>(bytes.size());
    // Finds the smallest w whose w - w / 256 reaches p. That value grows by at most 1 per step, so
    // it hits p exactly: for 489 prompts the first text is at p = 980 and is stored as 983, since
    // 983 - 3 = 980.
    uint32_t w = p;
    while (w - w / 256 < p) ++w;
    put16(2 * k, static_cast<uint16_t>(w));
    bytes += static_cast<char>(prompts[k - 1].colour);
    bytes += prompts[k - 1].text;
  }
  return bytes;
}

std::string DefaultRalBytes() {
  constexpr uint16_t kPrompts = 489;
  std::vector<RalPrompt> prompts(kPrompts);
  for (uint16_t n = 1; n <= kPrompts; ++n) prompts[n - 1].text = DefaultPromptText(n);
  // These two replace what the loop stored, so they must follow it; the index is the prompt number
  // less one.
  prompts[72 - 1].text = "The sysop has shelled to DOS, please wait...";
  prompts[73 - 1].text = "The sysop is back.";
  return RalFileBytes(prompts);
}

LanguageRecord MakeLanguageEntry(std::string_view ral_file) {
  LanguageRecord record;
  record.SetName("English");
  record.SetRalFile(ral_file);
  return record;
}

UserOnRecord MakeUserOnEntry(const BbsCaller& caller) {
  UserOnRecord u;
  u.SetName(caller.real_name);
  u.SetHandle(caller.alias);
  u.SetLine(caller.node);
  u.SetCity(caller.city);
  return u;
}

}  // namespace vesk

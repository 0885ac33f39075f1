/*
 * Builds the files of a sample BBS as byte strings in memory and puts them on disk through
 * WriteBytes, which creates the directories and throws on failure. The Make functions fill
 * records, the matching Write functions lay the record bytes end to end with no header, and the
 * raw formats are patched field by field into zero-filled blocks. WriteSampleBbs combines these
 * into one installation whose files agree on the caller, the language and the line. DOS paths go
 * inside the files while host paths say where the files are written, and the two must not be
 * mixed. WriteSampleBbsAndEnvironment then sets the variables that link them, so it has to run
 * before a door is started.
 */
#include "support/ra_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "bbs/language.h"

namespace vesk::testing {

namespace fs = std::filesystem;

namespace {

// An absolute `name` replaces `dir` altogether, as the filesystem library's `/` operator does, so
// callers pass relative names.
std::string JoinPath(const std::string& dir, std::string_view name) {
  return (fs::path(dir) / std::string(name)).string();
}

// Low byte first whatever the host's byte order: 406 (0196h) is stored as 96h 01h. The block must
// already reach off + 1, as nothing here grows it.
void PutU16(std::string& bytes, size_t off, uint16_t v) {
  bytes[off] = static_cast<char>(v & 0xFF);
  bytes[off + 1] = static_cast<char>(v >> 8);
}

// A counted string of capacity `cap` at `off` of a raw block.
void PutStr(std::string& bytes, size_t off, size_t cap, std::string_view s) {
  // Longer text is cut at `cap` without an error. The length has to fit its one byte, so `cap` may
  // not exceed 255, and the field takes cap + 1 bytes in the block.
  size_t len = s.size() < cap ? s.size() : cap;
  bytes[off] = static_cast<char>(len);
  // Replaces exactly as many bytes as it inserts, so the block keeps its size and later offsets
  // stay true. Bytes after the text keep their old value, zero in a fresh block.
  bytes.replace(off + 1, len, s.substr(0, len));
}

}  // namespace

std::string WriteBytes(const std::string& path, std::string_view bytes) {
  fs::path p(path);
  // A bare file name has no parent path, and there is then no directory to create.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one test covers both opening
  // and writing.
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

ConfigRecord MakeConfig(std::string_view system_path) {
  std::string dir(system_path);
  // Only the paths derived below get the separator: "C:\RA" gives "C:\RA\RA.LOG", while
  // `system_path` itself goes on as given. After a bare "C:" or an empty path nothing is added, so
  // the derived paths stay relative.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  // The node configuration the library writes for other BBSes, as a
  // single-line installation with its text and message directories and
  // paging hours of its own.
  ConfigRecord c = MakeNodeConfig(system_path, dir + "RA.LOG");
  c.SetMultiNode(false);
  c.SetTextFilePath(dir + "TXT\\");
  c.SetMessageBasePath(dir + "MSGBASE\\");
  for (int day = 0; day < 7; ++day) {
    c.SetPagingHoursStart(day, "08:00");
    c.SetPagingHoursEnd(day, "22:00");
  }
  return c;
}

ModemRecord MakeModem() {
  ModemRecord m;
  m.SetErrorFreeSuffix("/ARQ");
  return m;
}

LimitsRecord MakeLimits(uint16_t security, uint16_t daily_minutes, uint16_t download_kb) {
  LimitsRecord r;
  r.SetSecurity(security);
  r.SetDailyMinutes(daily_minutes);
  // Twelve 16-bit words, at offsets 4, 6 and so on to 26, all get the same value.
  for (size_t off = 4; off <= 26; off += 2) r.SetU16(off, download_kb);
  return r;
}

ExitInfoRecord MakeExitInfo() {
  ExitInfoRecord e;
  e.SetBaudRate(0);
  e.SetTotalSystemCalls(1234);
  e.SetLastCallerName("The Previous One");
  e.SetUserName("Sample Caller");
  e.SetUserLocation("Springfield");
  e.SetUserHandle("Sample");
  e.SetDataPhone("555-0100");
  e.SetVoicePhone("555-0101");
  e.SetLastCallTime("21:15");
  e.SetLastCallDate("01-02-95");
  e.SetUserAttributes(0x08);  // ANSI
  e.SetUserAttributes2(0x00);
  e.SetSecurityLevel(100);
  e.SetTimesCalled(42);
  e.SetMinutesUsedToday(0);
  e.SetScreenLength(24);
  e.SetFirstCallDate("06-15-94");
  e.SetBirthDate("03-04-70");
  e.SetLanguageNumber(1);
  e.SetDateFormat(1);
  e.SetTimeLeft(60);
  e.SetTimeOfCreation("21:30");
  e.SetStatusLinePage(1);
  return e;
}

UserOnRecord MakeUserOn(std::string_view name, uint8_t line, std::string_view city, std::string_view handle) {
  UserOnRecord u;
  u.SetName(name);
  u.SetHandle(handle);
  u.SetLine(line);
  u.SetCity(city);
  return u;
}

std::string WriteConfig(const std::string& dir, const ConfigRecord& config, std::string_view name) {
  return WriteBytes(JoinPath(dir, name), RecordBytes(config));
}

std::string WriteModem(const std::string& dir, const ModemRecord& modem, std::string_view name) {
  return WriteBytes(JoinPath(dir, name), RecordBytes(modem));
}

std::string WriteLimits(const std::string& dir, const std::vector<LimitsRecord>& records, std::string_view name) {
  std::string bytes;
  for (const LimitsRecord& r : records) bytes += RecordBytes(r);
  return WriteBytes(JoinPath(dir, name), bytes);
}

std::string WriteExitInfo(const std::string& dir, const ExitInfoRecord& record, std::string_view name) {
  return WriteBytes(JoinPath(dir, name), RecordBytes(record));
}

// Describes the same caller as MakeExitInfo (Springfield, security 100, 60 minutes), with the name
// in capitals and split in two. A change to one needs the same change in the other.
std::vector<std::string> DorInfoLines(std::string_view port) {
  return {"The Sample BBS", "Sam", "Sysop", std::string(port), "0 BAUD,N,8,1", "0",
          "SAMPLE", "CALLER", "Springfield", "1", "100", "60"};
}

std::string WriteDorInfo(const std::string& dir, const std::vector<std::string>& lines, std::string_view name) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return WriteBytes(JoinPath(dir, name), text);
}

std::string WriteUserOn(const std::string& dir, const std::vector<UserOnRecord>& records, std::string_view name) {
  std::string bytes;
  for (const UserOnRecord& r : records) bytes += RecordBytes(r);
  return WriteBytes(JoinPath(dir, name), bytes);
}

std::string WriteLanguages(const std::string& dir, const std::vector<LanguageEntry>& languages,
                           std::string_view name) {
  std::string bytes;
  for (const LanguageEntry& l : languages) {
    // A fresh zeroed record for each language, so no text of the one before is left behind. The
    // fields take bytes 0-20, 22-82 and 144-204, and the rest stays zero.
    std::string record(kLanguageRecordSize, '\0');
    PutStr(record, 0, 20, l.name);
    PutStr(record, 22, 60, l.ral_file);
    PutStr(record, 144, 60, l.text_directory);
    bytes += record;
  }
  return WriteBytes(JoinPath(dir, name), bytes);
}

std::string RalBytes(const std::vector<RalPrompt>& prompts) {
  size_t last_position = 2 + 2 * prompts.size();
  // Finds where the last prompt starts: a table of 2 + 2 bytes per prompt, then each earlier
  // prompt's text plus one byte. For "abc" and "x" that is 6 + 4 = 10. The last prompt's own
  // length does not count, since only its start needs a 16-bit position. Writing `k + 1 < size`
  // keeps an empty list from wrapping the unsigned size.
  for (size_t k = 0; k + 1 < prompts.size(); ++k) last_position += 1 + prompts[k].text.size();
  if (!prompts.empty() && last_position > 0xFEFF) throw std::length_error(".RAL file too large");
  return RalFileBytes(prompts);
}

std::string WriteRal(const std::string& path, const std::vector<RalPrompt>& prompts) {
  return WriteBytes(path, RalBytes(prompts));
}

std::vector<RalPrompt> EnglishPrompts() {
  // The door's own defaults, and the texts a BBS gives the prompts that have
  // none built in.
  static const std::pair<int, const char*> kBbsTexts[] = {
      {72, "The sysop has shelled to DOS, please wait..."},
      {73, "The sysop is back."},
      {473, "Running the sysop's command, please wait..."},
  };
  // Highlighted prompts as a BBS language file colours them: the key questions
  // yellow, the warnings light red.
  static const std::pair<int, uint8_t> kColours[] = {{1, 14}, {2, 14}, {65, 12}, {67, 12}, {68, 14}, {258, 14}};
  // Prompt n sits at index n - 1. The size must cover the highest number used in the tables above,
  // now 473, or the writes below would run past the end.
  std::vector<RalPrompt> prompts(489);
  for (size_t n = 1; n <= prompts.size(); ++n) prompts[n - 1].text = DefaultPromptText(static_cast<uint16_t>(n));
  // Has to follow the loop over the defaults, which would otherwise overwrite these texts.
  for (const auto& [n, text] : kBbsTexts) prompts[static_cast<size_t>(n - 1)].text = text;
  for (const auto& [n, colour] : kColours) prompts[static_cast<size_t>(n - 1)].colour = colour;
  return prompts;
}

std::string WriteMsgInfo(const std::string& dir, uint16_t first, uint16_t second, uint16_t third) {
  std::string bytes(406, '\0');
  PutU16(bytes, 0, first);
  PutU16(bytes, 2, second);
  PutU16(bytes, 4, third);
  return WriteBytes(JoinPath(dir, "MSGINFO.BBS"), bytes);
}

std::string WriteUsers(const std::string& dir, size_t count) {
  return WriteBytes(JoinPath(dir, "USERS.BBS"), std::string(1016 * count, '\0'));
}

std::string WriteGroups(const std::string& path, const std::vector<std::string>& names) {
  std::string bytes;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string record(kGroupRecordSize, '\0');
    // Group numbers follow the order of `names`, starting at 1, so reordering the list renumbers
    // the groups.
    PutU16(record, 0, static_cast<uint16_t>(i + 1));
    PutStr(record, 2, 40, names[i]);
    bytes += record;
  }
  return WriteBytes(path, bytes);
}

SampleBbs WriteSampleBbs(const std::string& root, char drive) {
  SampleBbs s;
  // Made absolute because this path is later handed on in an environment variable, where a
  // relative one would depend on the reader's working directory.
  s.root = fs::absolute(root).lexically_normal().string();
  s.ra_directory = JoinPath(s.root, "RA");
  s.node_directory = JoinPath(s.root, "NODE1");
  s.drive_variable = std::string("VESK_DRIVE_") + drive;
  const std::string dos_drive = std::string(1, drive) + ":";
  const std::string ra = dos_drive + "\\RA\\";
  s.ra_variable = dos_drive + "\\RA";
  // The path is noted only once its write has returned, so `files` lists finished files in the
  // order they were written.
  auto note = [&s](std::string path) { s.files.push_back(std::move(path)); };

  ConfigRecord config = MakeConfig(ra);
  config.SetMultiNode(true);  // drop files in the node directory
  config.SetSemaphorePath(ra + "SEMA\\");
  note(WriteConfig(s.ra_directory, config));
  note(WriteModem(s.ra_directory, MakeModem()));
  note(WriteLimits(s.ra_directory, {MakeLimits(10, 30, 100), MakeLimits(50, 45, 500), MakeLimits(100, 60, 1000),
                                    MakeLimits(200, 120, 5000), MakeLimits(255, 999, 32000)}));
  // The single entry is language 1, the number MakeExitInfo gives the caller.
  note(WriteLanguages(s.ra_directory, {{"English", ra + "ENGLISH.RAL", ra + "TXT\\"}}));
  note(WriteRal(JoinPath(s.ra_directory, "ENGLISH.RAL"), EnglishPrompts()));
  note(WriteUserOn(s.ra_directory, {MakeUserOn("Sample Caller", 1, "Springfield", "Sample")}));
  note(WriteMsgInfo(JoinPath(s.ra_directory, "MSGBASE"), 120, 1, 120));
  note(WriteUsers(JoinPath(s.ra_directory, "MSGBASE"), 3));
  note(WriteGroups(JoinPath(s.ra_directory, "FGROUPS.RA"), {"General files", "Utilities"}));
  note(WriteGroups(JoinPath(s.ra_directory, "MGROUPS.RA"), {"Local areas", "Echomail"}));
  // Nothing is written into these two directories, so they are created explicitly. They are not
  // listed in `files`.
  fs::create_directories(JoinPath(s.ra_directory, "TXT"));
  fs::create_directories(JoinPath(s.ra_directory, "SEMA"));

  ExitInfoRecord caller = MakeExitInfo();  // local ANSI call of "Sample Caller"
  note(WriteExitInfo(s.node_directory, caller));
  note(WriteDorInfo(s.node_directory, DorInfoLines("COM0")));
  return s;
}

SampleBbs WriteSampleBbsAndEnvironment(const std::string& root, char drive) {
  SampleBbs s = WriteSampleBbs(root, drive);
  // The final 1 replaces a value left by an earlier sample. Both variables stay set in this
  // process afterwards, and a sample on another drive letter leaves this drive's variable in
  // place.
  setenv(s.drive_variable.c_str(), s.root.c_str(), 1);
  setenv("RA", s.ra_variable.c_str(), 1);
  return s;
}

}  // namespace vesk::testing

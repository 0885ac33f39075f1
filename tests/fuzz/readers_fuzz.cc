// Fast fuzz targets for every reader of the files a door is handed: each
// input is one file (after a few leading bytes of choice where a target
// says so), read by the door's own reader in this process, with no door
// around it: a simulated host and the door's services reset for every
// input, the file in a directory of its own. Each target checks what the
// reader must make of the bytes, not only that it survives them: a record
// written back is the file as it was but for the fields the door sets; a
// record read is the file's bytes; a value read comes back from what the
// door writes of it; a drop file's caller reaches the node made for them.
//
// One source for several targets: the build names the reader with
// VESK_FUZZ_KIND (one of the kinds in kTargets).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/disclaimer.h"
#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "bbs/node_files.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "core/records.h"
#include "fuzz/door_harness.h"
#include "fuzz/output_harness.h"
#include "fuzz/scratch_dir.h"
#include "fuzz/target_kind.h"
#include "lifecycle/bbs_drop_files.h"
#include "lifecycle/door.h"
#include "lifecycle/door_services.h"
#include "lifecycle/ra_node.h"
#include "lifecycle/run_program.h"
#include "platform/dos.h"
#include "platform/sysop_report.h"
#include "session/inline_codes.h"
#include "session/node_messages.h"
#include "support/temp_dir.h"
#include "util/text.h"

#ifndef VESK_FUZZ_KIND
#error "VESK_FUZZ_KIND names the reader this target fuzzes"
#endif

namespace {

using namespace vesk;
namespace fuzz = vesk::fuzz;
namespace fs = std::filesystem;
using fuzz::Require;

// The directory the files are read from, with a final "/"; made at the first
// input, removed at exit.
const std::string& Dir() {
  static const std::string& dir = *new std::string([] {
    const std::string templ = fuzz::MakeScratchDirectory("vesk-readers");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Dir(), ec);
    });
    return templ + "/";
  }());
  return dir;
}

// Empties the directory, so that every input finds only its own files.
void ClearDir() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Dir(), ec)) fs::remove_all(entry.path(), ec);
}

void Put(std::string_view name, std::string_view bytes) { fuzz::Put(Dir() + std::string(name), bytes); }
std::string Get(std::string_view name, bool* there = nullptr) {
  return testing::ReadFile(Dir() + std::string(name), there);
}

// A record from the front of `bytes`, the rest zero, as a reader that finds
// a short file leaves a record reset before it.
template <typename R>
R RecordOf(std::string_view bytes) {
  R r;
  std::memcpy(r.data(), bytes.data(), std::min(bytes.size(), R::kSize));
  return r;
}

// A freshly reset door on the simulated host, its directories the input's.
void FreshDoor() {
  fuzz::ResetOutput(fuzz::CallerTerminal::kPlain, false);
  Door().CurrentDirectory = Dir();
  Door().SystemDirectory = Dir();
  Door().StartDirectory = Dir();
}

// What a run of the reader ended with: 0, or its run-time error.
int RunReader(void (*body)()) {
  RunProgram(body);
  platform::FlushDeferredStderr();
  return Program().ErrorCode;
}

// ---- EXITINFO.BBS: read, then written back --------------------------------

void ExitInfoFile(std::string_view file) {
  Put("EXITINFO.BBS", file);
  FreshDoor();
  Door().ExitInfoPath = Dir() + "EXITINFO.BBS";
  ExitInfo().Clear();
  Require(RunReader([] {
            ReadExitInfo();
            WriteBackExitInfo();
          }) == 0,
          "reading and writing back EXITINFO.BBS failed");
  const ExitInfoRecord read = RecordOf<ExitInfoRecord>(file);
  Require(Door().ExitInfoLoaded, "the record did not load");
  Require(Door().AnsiEnabled == ((read.UserAttributes() & 0x08) != 0), "ANSI is not bit 3 of the attributes");
  Require(Door().AvatarEnabled == ((read.UserAttributes2() & 0x02) != 0), "AVATAR is not bit 1 of the second attributes");
  const std::string after = Get("EXITINFO.BBS");
  Require(after.size() == std::max(file.size(), ExitInfoRecord::kSize), "the file changed its size");
  Require(after.compare(ExitInfoRecord::kSize, std::string::npos,
                        file.size() > ExitInfoRecord::kSize ? file.substr(ExitInfoRecord::kSize) : std::string_view()) == 0,
          "the bytes behind the record changed");
  // The door sets the time of the write-back and a time left of at least 1;
  // every other byte goes back as it came.
  ExitInfoRecord expected = read;
  if (expected.TimeLeft() == 0) expected.SetTimeLeft(1);
  const ExitInfoRecord written = RecordOf<ExitInfoRecord>(after);
  const std::string stamp = written.TimeOfCreation();
  Require(stamp.size() == 5 && stamp[2] == ':' && std::isdigit(static_cast<unsigned char>(stamp[0])) &&
              std::isdigit(static_cast<unsigned char>(stamp[4])),
          "the time of the write-back is no HH:MM");
  expected.SetTimeOfCreation(stamp);
  for (size_t i = 0; i < ExitInfoRecord::kSize; ++i) {
    if (written.bytes[i] != expected.bytes[i]) {
      std::fprintf(stderr, "byte %zu of the record: %02x written, %02x read\n", i, written.bytes[i], expected.bytes[i]);
    }
  }
  Require(written == expected, "the record written back differs from the one read");
}

// ---- DORINFO1.DEF: the COM port of line 4 ---------------------------------

void DorInfo(std::string_view file) {
  Put("DORINFO1.DEF", file);
  FreshDoor();
  Door().ComPortDigit = 0xEE;
  Require(RunReader(ReadDorInfo) == 0, "reading DORINFO1.DEF failed");
  // Lines end at CR LF, CR or LF; 1Ah ends the text; 64 KB at most are read.
  std::string_view text = file.substr(0, 64 * 1024);
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  const uint8_t expected =
      lines.size() >= 4 && lines[3].size() >= 4 ? static_cast<uint8_t>(static_cast<uint8_t>(lines[3][3]) - 48) : 0;
  Require(Door().ComPortDigit == expected, "the COM port is not the fourth character of line 4");
  Require(Get("DORINFO1.DEF") == file, "DORINFO1.DEF changed");
}

// ---- USERON.BBS: the caller's entry found and rewritten -------------------

// Prefix: which entry names the caller (its index), whether the caller's
// handle and city are that entry's too.
void UserOn(const uint8_t* prefix, std::string_view file) {
  Put("USERON.BBS", file);
  FreshDoor();
  const size_t count = file.size() / UserOnRecord::kSize;
  std::vector<UserOnRecord> entries;
  for (size_t i = 0; i < count; ++i) entries.push_back(RecordOf<UserOnRecord>(file.substr(i * UserOnRecord::kSize)));
  const UserOnRecord named = count > 0 ? entries[prefix[0] % count] : UserOnRecord{};
  const bool same = (prefix[1] & 1) != 0;
  ExitInfo().SetUserName(count > 0 ? named.Name() : "Sample Caller");
  ExitInfo().SetUserHandle(same ? named.Handle() : "Handle of the Door");
  ExitInfo().SetUserLocation(same ? named.City() : "City of the Door");
  Door().NodeNumber = 0xEE;
  Require(RunReader([] {
            ReadDorInfo();
            UpdateUserOnEntry();
          }) == 0,
          "reading and rewriting USERON.BBS failed");
  // The last entry of the caller's name is theirs; its name, handle and city
  // become the caller's, nothing else of the file changes.
  const std::string name = ExitInfo().UserName();
  std::string expected(file);
  int64_t found = -1;
  if (!name.empty()) {
    for (size_t i = 0; i < count; ++i) {
      if (entries[i].Name() == name) found = static_cast<int64_t>(i);
    }
  }
  Require(DropFiles().UserOnFound == (found >= 0), "the caller's entry was not found as it is in the file");
  if (found >= 0) {
    UserOnRecord entry = entries[static_cast<size_t>(found)];
    Require(DropFiles().UserOnIndex == found, "another entry than the caller's last was taken");
    Require(Door().NodeNumber == entry.Line(), "the node number is not the entry's line");
    entry.SetName(ExitInfo().UserName());
    entry.SetHandle(ExitInfo().UserHandle());
    entry.SetCity(ExitInfo().UserLocation());
    expected.replace(static_cast<size_t>(found) * UserOnRecord::kSize, UserOnRecord::kSize,
                     reinterpret_cast<const char*>(entry.data()), UserOnRecord::kSize);
  } else {
    Require(Door().NodeNumber == 0xEE, "a node number came from no entry");
  }
  Require(Get("USERON.BBS") == expected, "USERON.BBS is not the file with the caller's entry rewritten");
}

// ---- CONFIG.RA and MODEM.RA: read into their records ----------------------

void ConfigFile(std::string_view file) {
  // The system path of the file leads the door to MODEM.RA there: only read,
  // never written, but a path of the host's could name a device.
  if (fuzz::MayNameHostPath(file)) return;
  Put("CONFIG.RA", file);
  FreshDoor();
  Require(RunReader(ReadBbsConfig) == 0, "reading CONFIG.RA failed");
  const ConfigRecord read = RecordOf<ConfigRecord>(file);
  Require(Config() == read, "the configuration is not the file's bytes");
  Require(Door().ConfigLoaded, "the configuration did not load");
  Require(Door().SystemDirectory == AddBackslash(read.SystemPath()), "the system directory is not the file's");
  Require(Get("CONFIG.RA") == file, "CONFIG.RA changed");
}

void ModemFile(std::string_view file) {
  ConfigRecord config = MakeNodeConfig(Dir(), "");
  Put("CONFIG.RA", std::string_view(reinterpret_cast<const char*>(config.data()), ConfigRecord::kSize));
  Put("MODEM.RA", file);
  FreshDoor();
  Require(RunReader(ReadBbsConfig) == 0, "reading MODEM.RA failed");
  Require(Modem() == RecordOf<ModemRecord>(file), "the modem record is not the file's bytes");
  Require(Get("MODEM.RA") == file, "MODEM.RA changed");
}

// ---- LIMITS.RA: the entry of a security level -----------------------------

// Prefix: the new security level, the speed and the minutes used today.
void Limits(const uint8_t* prefix, std::string_view file) {
  const uint16_t level = static_cast<uint16_t>(prefix[0] | prefix[1] << 8);
  const uint16_t baud = static_cast<uint16_t>(prefix[2] | prefix[3] << 8);
  const int16_t used = static_cast<int16_t>(prefix[4] | prefix[5] << 8);
  Put("LIMITS.RA", file);
  FreshDoor();
  ExitInfo().SetBaudRate(baud);
  ExitInfo().SetMinutesUsedToday(used);
  ExitInfo().SetTimeLeft(4321);
  ExitInfo().SetDownloadLimitKb(1234);
  static uint16_t applied;
  applied = level;
  const int error = RunReader([] { ApplySecurityLimits(applied); });
  if (file.size() % LimitsRecord::kSize != 0) {
    Require(error == kErrorReadPastEnd, "a torn last entry was not a read past the end");
    return;
  }
  Require(error == 0, "applying LIMITS.RA failed");
  // The entry of the highest level not above the new one, the first of
  // equal ones; none (all zero) when no entry's level is above 0 and at most
  // the new one.
  LimitsRecord best;
  for (size_t at = 0; at < file.size(); at += LimitsRecord::kSize) {
    const LimitsRecord r = RecordOf<LimitsRecord>(file.substr(at));
    if (r.Security() > best.Security() && r.Security() <= level) best = r;
  }
  const int32_t daily = best.DailyMinutes();
  const int32_t left = used < daily ? std::min<int32_t>(daily - used, kMaxTimeLeft) : 1;
  Require(ExitInfo().TimeLeft() == left, "the time left is not the entry's minutes less those used");
  Require(ExitInfo().DownloadLimitKb() == best.DownloadLimitFor(baud), "the download limit is not the entry's");
  Require(ExitInfo().SecurityLevel() == level, "the security level is not the new one");
}

// ---- LANGUAGE.RA: the record of a language --------------------------------

// Prefix: the language number.
void LanguageList(const uint8_t* prefix, std::string_view file) {
  // The record names a .RAL file, which the door opens to see that it is there.
  if (fuzz::MayNameHostPath(file)) return;
  Put("LANGUAGE.RA", file);
  Put("ENGLISH.RAL", DefaultRalBytes());
  FreshDoor();
  if (platform::dos::ChangeDirectory(Dir()) != platform::dos::kOk) std::abort();
  static uint8_t number;
  static bool opened;
  number = prefix[0];
  Require(RunReader([] { opened = OpenLanguage(number); }) == 0, "reading LANGUAGE.RA failed");
  const size_t count = file.size() / LanguageRecord::kSize;
  const LanguageState& lang = Language();
  if (number == 0 || count < number) {
    Require(!opened && lang.Record == LanguageRecord{}, "a language that is not in the file was taken");
  } else {
    const LanguageRecord record = RecordOf<LanguageRecord>(file.substr((number - 1u) * LanguageRecord::kSize));
    Require(lang.Record == record, "the language's record is not the file's bytes");
    Require(lang.Name == record.Name() && lang.RalFile == record.RalFile() &&
                lang.TextDirectory == record.TextDirectory(),
            "the language's fields are not its record's");
    Require(!opened || !record.RalFile().empty(), "a language without a .RAL file opened");
  }
  Require(Get("LANGUAGE.RA") == file, "LANGUAGE.RA changed");
}

// ---- The .RAL file: every prompt ------------------------------------------

// Prompt n of a .RAL file as its layout gives it: the count N, positions W
// at 2n (offset W - W div 256), each prompt a colour byte and text up to the
// next prompt (the last one to the end of the file), at most 255 bytes, or
// nothing at all where the file ends before it;
// trailing NUL and FFh bytes dropped; a colour of its own put in front as a
// backtick code (after the key and its blank of a key prompt, one with an
// FFh in it). A prompt that is not there, or empty, is the built-in text.
std::string ModelPrompt(std::string_view file, uint16_t n) {
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8);
  };
  const uint16_t count = u16(0);
  std::string text;
  auto offset = [](uint16_t w) { return static_cast<uint16_t>(w - w / 256); };
  const bool last = n == count;
  if (n >= 1 && n <= count) {
    // A read that fails (a damaged file) gives an empty prompt, no default.
    if (file.size() < 2u * n + (last ? 2 : 4)) return "";
    const uint16_t start = offset(u16(2u * n));
    const uint64_t end = last ? file.size() : offset(u16(2u * n + 2));
    const auto length = static_cast<uint8_t>(end - start - 1);
    if (start + 1u + length > file.size()) return "";
    {
      const auto colour = static_cast<uint8_t>(file[start]);
      text = std::string(file.substr(start + 1u, length));
      const bool key_prompt = text.find('\xFF') != std::string::npos;
      while (!text.empty() && (text.back() == '\0' || text.back() == '\xFF')) text.pop_back();
      if (colour != 0) {
        const std::string code = "`A" + std::to_string(colour) + ":";
        const size_t space = key_prompt ? text.find(' ') : std::string::npos;
        text.insert(space == std::string::npos ? 0 : space + 1, code);
      }
    }
  }
  if (text.empty()) text = DefaultPromptText(n);
  return text;
}

std::vector<std::string> prompts_read;

void Ral(std::string_view file) {
  Put("ENGLISH.RAL", file);
  // The record holds 60 characters of a name: the file is named in the
  // current directory.
  LanguageRecord entry = MakeLanguageEntry("ENGLISH.RAL");
  Put("LANGUAGE.RA", std::string_view(reinterpret_cast<const char*>(entry.data()), LanguageRecord::kSize));
  FreshDoor();
  if (platform::dos::ChangeDirectory(Dir()) != platform::dos::kOk) std::abort();
  ExitInfo().SetLanguageNumber(1);
  prompts_read.clear();
  const int error = RunReader([] {
    LoadLanguage();
    const uint32_t count = Language().PromptCount;
    const uint32_t last = std::min<uint32_t>(count + 2, 600);
    for (uint32_t n = 0; n <= last; ++n) prompts_read.push_back(PromptText(static_cast<uint16_t>(n)));
    prompts_read.push_back(PromptText(0xFFFF));
  });
  CloseLanguage();
  if (file.size() < 2) {
    Require(error == kErrorReadPastEnd, "a .RAL file without its count was no read past the end");
    return;
  }
  Require(error == 0, "reading the .RAL file failed");
  for (size_t n = 0; n + 1 < prompts_read.size(); ++n) {
    if (prompts_read[n] != ModelPrompt(file, static_cast<uint16_t>(n))) {
      std::fprintf(stderr, "prompt %zu: \"%s\" (%zu bytes) read, \"%s\" in the file\n", n, prompts_read[n].c_str(),
                   prompts_read[n].size(), ModelPrompt(file, static_cast<uint16_t>(n)).c_str());
    }
    Require(prompts_read[n] == ModelPrompt(file, static_cast<uint16_t>(n)), "a prompt is not what the file holds");
  }
  Require(prompts_read.back() == ModelPrompt(file, 0xFFFF), "prompt FFFFh is not what the file holds");
}

// ---- PAGESTAT.RA: the paging mode, read, written and read again ------------

uint8_t page_first = 0, page_again = 0;

void PageStat(std::string_view file) {
  Put("PAGESTAT.RA", file);
  FreshDoor();
  Require(RunReader([] {
            page_first = ReadPageStatus();
            WritePageStatus(page_first);
            page_again = ReadPageStatus();
          }) == 0,
          "reading and writing PAGESTAT.RA failed");
  Require(page_again == page_first, "the paging mode written back reads as another");
  const std::string canonical = std::to_string(page_first) + "\r\n";
  Require(Get("PAGESTAT.RA") == canonical, "PAGESTAT.RA is not the mode and a line end");
}

// ---- NODEn.RA: other nodes' messages, shown and deleted -------------------

void NodeMessages(std::string_view file) {
  Put("NODE1.RA", file);
  Put("A.ANS", "<shown-display-file>");
  fuzz::ResetOutput(fuzz::CallerTerminal::kAnsi, false);
  Door().CurrentDirectory = Dir();
  Door().SystemDirectory = Dir();
  Door().StartDirectory = Dir();
  Door().NodeNumber = 1;
  Door().ComPortDigit = 1;
  Door().ExitInfoLoaded = true;
  Config().SetMultiNode(true);
  Config().SetTextRunCodes(true);
  Config().SetTextFilePath(Dir());
  if (platform::dos::ChangeDirectory(Dir()) != platform::dos::kOk) std::abort();
  const ExitInfoRecord record = ExitInfo();
  static fuzz::OpenWatch& watch = *new fuzz::OpenWatch(Dir());
  watch.Opened();  // the set-up's own
  Require(RunReader(ShowNodeMessages) == 0, "showing NODE1.RA failed");
  const fuzz::OutputFixture& f = fuzz::Output();
  bool there = true;
  Get("NODE1.RA", &there);
  Require(!there, "the messages were not deleted after they were shown");
  Require(f.host.programs.starts.empty(), "a message started a program");
  for (bool raise : f.line.dtr_changes) Require(raise, "a message hung up on the caller");
  for (const std::string& name : watch.Opened()) Require(name != "A.ANS", "a message showed a display file");
  Require(ExitInfo() == record, "a message changed the caller's record");
  Require(!InlineCodes().Untrusted, "the door's own text after the messages is taken as another caller's");
}

// ---- varnotte.cfg: eight numbers ------------------------------------------

std::string cfg_text;
varnotte::VarnotteConfig cfg_read;

// The values of a text, or the run-time error it is.
int ParseCfg(std::string_view text, varnotte::VarnotteConfig* out) {
  cfg_text = std::string(text);
  ResetProgramState();
  const int error = RunReader([] { cfg_read = varnotte::ParseVarnotteConfig(cfg_text); });
  *out = cfg_read;
  return error;
}

bool SameConfig(const varnotte::VarnotteConfig& a, const varnotte::VarnotteConfig& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void VarnotteCfg(std::string_view file) {
  ResetDoorServices();
  varnotte::VarnotteConfig first{}, lf{}, again{};
  const int error = ParseCfg(file, &first);
  Require(error == 0 || error == kErrorInvalidNumber, "a varnotte.cfg ended in another error than an invalid number");
  // Saved with LF line ends instead of CR LF, the file says the same.
  std::string with_lf;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    with_lf += file[i];
  }
  Require(ParseCfg(with_lf, &lf) == error && (error != 0 || SameConfig(lf, first)),
          "the file with LF line ends reads otherwise");
  if (error != 0) return;
  // The values written out one a line read back as they are.
  const uint8_t* v = &first.YesColumn;
  std::string written;
  for (size_t i = 0; i < sizeof first; ++i) written += std::to_string(v[i]) + "\r\n";
  Require(ParseCfg(written, &again) == 0 && SameConfig(again, first), "the values written out read otherwise");
}

// ---- DOOR32.SYS and DOOR.SYS: the caller, and the node made for them -------

// The node the bridge writes for a caller must hand the door the caller the
// drop file described: the record, DORINFO1.DEF and the USERON.BBS entry.
void CheckNode(const BbsCaller& c) {
  for (bool remote : {false, true}) {
    const ExitInfoRecord e = MakeCallerRecord(c, remote, "12:34");
    Require(e.UserName() == Cut(c.real_name, 35) && e.UserHandle() == Cut(c.alias, 35) &&
                e.UserLocation() == Cut(c.city, 25),
            "the record's names are not the drop file's");
    Require(e.SecurityLevel() == c.security && e.TimeLeft() == c.minutes_left && e.TimesCalled() == c.times_called,
            "the record's numbers are not the drop file's");
    Require((e.BaudRate() == 0) == !remote, "a remote call reads as a local one, or the other way");
    Require(((e.UserAttributes() & 0x08) != 0) == (c.emulation != Emulation::kAscii) &&
                ((e.UserAttributes2() & 0x02) != 0) == (c.emulation == Emulation::kAvatar),
            "the record's emulation is not the drop file's");
    // DORINFO1.DEF: twelve lines, the port on the fourth, the caller's name
    // on the seventh and eighth, the city on the ninth.
    const std::string dorinfo = DorInfoText(c, remote);
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < dorinfo.size();) {
      const size_t end = dorinfo.find("\r\n", pos);
      Require(end != std::string::npos, "a DORINFO1.DEF line has no CR LF");
      lines.push_back(dorinfo.substr(pos, end - pos));
      pos = end + 2;
    }
    Require(lines.size() == 12, "DORINFO1.DEF has not twelve lines");
    for (const std::string& l : lines) {
      Require(l.find_first_of("\r\n") == std::string::npos, "a DORINFO1.DEF line breaks inside");
    }
    // The door's reader ends the text at 1Ah: the port's line must come before.
    Require(dorinfo.find('\x1A') == std::string::npos || dorinfo.find('\x1A') > dorinfo.find("COM"),
            "DORINFO1.DEF ends before its port for the door that reads it");
    Require(lines[3] == (remote ? "COM1" : "COM0"), "DORINFO1.DEF names another port");
    // A 1Ah, which would end the text there, is written as a blank.
    const std::string name = DorInfoField(c.real_name);
    Require(lines[8] == DorInfoField(c.city), "DORINFO1.DEF has another city");
    Require(lines[7].empty() ? lines[6] == name : lines[6] + " " + lines[7] == name, "DORINFO1.DEF has another name");
  }
  const UserOnRecord u = MakeUserOnEntry(c);
  Require(u.Name() == Cut(c.real_name, 35) && u.Line() == c.node && u.City() == Cut(c.city, 25),
          "the USERON.BBS entry is not the drop file's caller");
}

bool SameCaller(const BbsCaller& a, const BbsCaller& b) {
  return a.comm == b.comm && a.handle == b.handle && a.com_port == b.com_port && a.baud == b.baud &&
         a.bbs_name == b.bbs_name && a.sysop_name == b.sysop_name && a.user_record == b.user_record &&
         a.real_name == b.real_name && a.alias == b.alias && a.city == b.city && a.security == b.security &&
         a.minutes_left == b.minutes_left && a.emulation == b.emulation && a.node == b.node &&
         a.screen_length == b.screen_length && a.times_called == b.times_called;
}

void Door32Sys(std::string_view file) {
  const DropFileRead r = ReadDoor32Sys(file);
  Require(r.ok == r.error.empty(), "a DOOR32.SYS read is ok with an error, or failed without one");
  if (!r.ok) {
    Require(r.line >= 1 && r.line <= 11, "a DOOR32.SYS fault names no line of it");
    return;
  }
  Require(r.caller.minutes_left <= kMaxTimeLeft, "the time left is above the door's cap");
  Require(r.caller.node >= 1, "node 0 was taken");
  Require(!r.caller.real_name.empty(), "a caller without a name was taken");
  CheckNode(r.caller);
}

void DoorSys(const uint8_t* prefix, std::string_view file) {
  const DropFileRead r = ReadDoorSys(file);
  Require(r.ok == r.error.empty(), "a DOOR.SYS read is ok with an error, or failed without one");
  if (!r.ok) {
    Require(r.line >= 1 && r.line <= 21, "a DOOR.SYS fault names no line of it");
    return;
  }
  Require(r.caller.minutes_left <= kMaxTimeLeft, "the time left is above the door's cap");
  CheckNode(r.caller);
  // The time left handed back: lines 18 and 19 change, every other byte
  // stays, and the file reads as the same caller with the new time.
  const uint16_t minutes = static_cast<uint16_t>(prefix[0] | prefix[1] << 8);
  const std::string back = DoorSysWithTimeLeft(file, minutes);
  const DropFileRead again = ReadDoorSys(back);
  Require(again.ok, "DOOR.SYS with the time left handed back no longer reads");
  BbsCaller expected = r.caller;
  expected.minutes_left = std::min<uint16_t>(minutes, kMaxTimeLeft);
  Require(SameCaller(again.caller, expected), "DOOR.SYS with the time left handed back reads as another caller");
  Require(DoorSysWithTimeLeft(back, r.caller.minutes_left) == DoorSysWithTimeLeft(file, r.caller.minutes_left),
          "handing the time back twice is not handing it back once");
}

// ---- The targets ----------------------------------------------------------

struct Target {
  std::string_view kind;
  size_t prefix;
  void (*plain)(std::string_view file);
  void (*with_prefix)(const uint8_t* prefix, std::string_view file);
};

const Target kTargets[] = {
    {"exitinfo_read", 0, ExitInfoFile, nullptr},
    {"dorinfo_read", 0, DorInfo, nullptr},
    {"useron_read", 2, nullptr, UserOn},
    {"config_read", 0, ConfigFile, nullptr},
    {"modem_read", 0, ModemFile, nullptr},
    {"limits_read", 6, nullptr, Limits},
    {"language_read", 1, nullptr, LanguageList},
    {"ral_read", 0, Ral, nullptr},
    {"pagestat_read", 0, PageStat, nullptr},
    {"node_message_read", 0, NodeMessages, nullptr},
    {"varnotte_cfg_read", 0, VarnotteCfg, nullptr},
    {"door32_sys_read", 0, Door32Sys, nullptr},
    {"door_sys_read", 2, nullptr, DoorSys},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Target& target = vesk::fuzz::EntryOfKind(kTargets, VESK_FUZZ_KIND);
  const std::optional<std::string_view> input = vesk::fuzz::FileAfter(data, size, target.prefix);
  if (!input) return 0;
  const std::string_view file = *input;
  // The targets that read files start from a directory of their own; every
  // input ends back where the fuzzer started, which keeps its files there.
  static const std::string start = fs::current_path().string();
  ClearDir();
  if (target.plain != nullptr) {
    target.plain(file);
  } else {
    target.with_prefix(data, file);
  }
  if (chdir(start.c_str()) != 0) std::abort();
  return 0;
}

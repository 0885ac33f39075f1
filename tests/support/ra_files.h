// Writes RemoteAccess files with chosen field values into a BBS directory:
// CONFIG.RA, MODEM.RA, LIMITS.RA, EXITINFO.BBS, DORINFO1.DEF, USERON.BBS,
// LANGUAGE.RA and .RAL files, MSGINFO.BBS, USERS.BBS, FGROUPS.RA and
// MGROUPS.RA. The records are the door's own record types, so a test sets
// fields by name and the file gets exactly those bytes.
//
// Files are written straight to host paths (directories are created); the
// Make* functions give records with sensible values that a test then changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_block.h"
#include "core/records.h"
#include "lifecycle/ra_node.h"

namespace vesk::testing {

// Writes bytes to a host path, creating its directories; returns the path.
std::string WriteBytes(const std::string& path, std::string_view bytes);

template <size_t N>
std::string RecordBytes(const RecordBlock<N>& record) {
  return std::string(reinterpret_cast<const char*>(record.data()), N);
}
// A record holding `bytes` (cut or padded with zeros to its size), so that a
// test changes a file's fields through the named accessors.
template <typename Record>
Record RecordFrom(std::string_view bytes) {
  Record record;
  for (size_t i = 0; i < Record::kSize && i < bytes.size(); ++i) record.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return record;
}

// CONFIG.RA of RemoteAccess 2.x (VersionId 0200h) whose system path is
// `system_path` (a DOS or host path, kept as given), single-node, log in the
// system directory, status bar black on light grey.
ConfigRecord MakeConfig(std::string_view system_path);
// MODEM.RA with no break on purge and the error-free suffix "/ARQ".
ModemRecord MakeModem();
// One LIMITS.RA entry: `download_kb` in every speed column.
LimitsRecord MakeLimits(uint16_t security, uint16_t daily_minutes, uint16_t download_kb = 0);
// The caller's record of a sample user: "Sample Caller" from "Springfield",
// local call (BaudRate 0), ANSI (UserAttributes bit 3), security 100,
// 60 minutes left, screen length 24, status page 1, language 1, date format 1.
ExitInfoRecord MakeExitInfo();
// One USERON.BBS entry.
UserOnRecord MakeUserOn(std::string_view name, uint8_t line, std::string_view city = "Springfield",
                        std::string_view handle = "");

std::string WriteConfig(const std::string& dir, const ConfigRecord& config,
                        std::string_view name = "CONFIG.RA");
std::string WriteModem(const std::string& dir, const ModemRecord& modem, std::string_view name = "MODEM.RA");
std::string WriteLimits(const std::string& dir, const std::vector<LimitsRecord>& records,
                        std::string_view name = "LIMITS.RA");
std::string WriteExitInfo(const std::string& dir, const ExitInfoRecord& record,
                          std::string_view name = "EXITINFO.BBS");

// DORINFO1.DEF: BBS name, sysop first and last name, then `port` ("COM1";
// "COM0" for a local call), the speed line and the caller's lines, CR LF ends.
std::vector<std::string> DorInfoLines(std::string_view port = "COM1");
std::string WriteDorInfo(const std::string& dir, const std::vector<std::string>& lines,
                         std::string_view name = "DORINFO1.DEF");
std::string WriteUserOn(const std::string& dir, const std::vector<UserOnRecord>& records,
                        std::string_view name = "USERON.BBS");

// One LANGUAGE.RA entry (466 bytes): name (20), .RAL file (60), text files'
// directory (60).
struct LanguageEntry {
  std::string name;
  std::string ral_file;
  std::string text_directory;
};
inline constexpr size_t kLanguageRecordSize = 466;
std::string WriteLanguages(const std::string& dir, const std::vector<LanguageEntry>& languages,
                           std::string_view name = "LANGUAGE.RA");

// .RAL files as the library builds them (lifecycle/ra_node.h), checked to fit:
// a file past the 16-bit positions throws std::length_error.
using vesk::RalPrompt;
std::string RalBytes(const std::vector<RalPrompt>& prompts);
std::string WriteRal(const std::string& path, const std::vector<RalPrompt>& prompts);
// English prompts with the door's default texts, numbered as the BBS numbers
// them (1 to 170; the numbers without a text are empty), some in colour.
std::vector<RalPrompt> EnglishPrompts();

// MSGINFO.BBS: its first three words (then the rest of the 406-byte file zero).
std::string WriteMsgInfo(const std::string& dir, uint16_t first, uint16_t second, uint16_t third);
// USERS.BBS with `count` zeroed 1016-byte records.
std::string WriteUsers(const std::string& dir, size_t count);
// FGROUPS.RA / MGROUPS.RA: group n (from 1) at record n - 1, 153 bytes each,
// the name a counted string of 40 at offset 2.
inline constexpr size_t kGroupRecordSize = 153;
std::string WriteGroups(const std::string& path, const std::vector<std::string>& names);

// A whole sample installation below `root`: the RemoteAccess directory RA
// (CONFIG.RA, MODEM.RA, LIMITS.RA, LANGUAGE.RA, ENGLISH.RAL, USERON.BBS,
// FGROUPS.RA, MGROUPS.RA, MSGBASE with MSGINFO.BBS and USERS.BBS, TXT, SEMA)
// and the node directory NODE1 (EXITINFO.BBS and DORINFO1.DEF of a local ANSI call of
// "Sample Caller"). The BBS's own paths are DOS paths on drive `drive`
// ("C:\RA\"), which the door finds through VESK_DRIVE_<drive> = root.
struct SampleBbs {
  std::string root;          // host directory standing for the drive
  std::string ra_directory;  // host path of RA/
  std::string node_directory;  // host path of NODE1/
  std::string drive_variable;  // "VESK_DRIVE_C"
  std::string ra_variable;     // value for RA: "C:\RA"
  std::vector<std::string> files;  // host paths written, in order
};
SampleBbs WriteSampleBbs(const std::string& root, char drive = 'C');
// WriteSampleBbs, and the environment a door started by it finds: the drive
// variable naming `root` and RA naming the RemoteAccess directory.
SampleBbs WriteSampleBbsAndEnvironment(const std::string& root, char drive = 'C');

}  // namespace vesk::testing

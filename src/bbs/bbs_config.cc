#include "bbs/bbs_config.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/door_state.h"
#include "core/file_io.h"
#include "core/program.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "platform/sysop_report.h"
#include "util/text.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

// RemoteAccess 2.00 writes VersionId 0200h; older versions have another layout.
constexpr uint16_t kFirstCompatibleVersion = 0x0200;

// Opens the first of two paths that opens, read-only with writers kept out.
// When neither does and `name` is given, the sysop's line names both paths
// tried with the reason of each, a file that is there but does not open
// before one that is not there.
bool OpenEither(dos::File& file, const std::string& first, const std::string& second,
                std::string_view name = {}) {
  const int first_rc = file.Open(first, dos::Access::kRead, dos::Share::kDenyWrite);
  if (first_rc == dos::kOk) return true;
  const std::string first_failure = file.ForSysop() + ": " + file.Reason();
  const int second_rc = file.Open(second, dos::Access::kRead, dos::Share::kDenyWrite);
  if (second_rc == dos::kOk) return true;
  if (name.empty()) return false;
  const std::string second_failure = file.ForSysop() + ": " + file.Reason();
  auto missing = [](int rc) { return rc == dos::kFileNotFound || rc == dos::kPathNotFound; };
  std::string reason;
  if (first_failure == second_failure) reason = first_failure;
  else if (missing(first_rc) && !missing(second_rc)) reason = second_failure + "; " + first_failure;
  else reason = first_failure + "; " + second_failure;
  platform::ReportFailure("open", name, reason);
  return false;
}

// A configuration file cut short is read as far as it goes and the door runs
// on defaults for the rest; the sysop hears of it.
void ReportShortRead(const dos::File& file, size_t got, size_t size) {
  if (got >= size) return;
  platform::ReportFailure("read all of", file.ForSysop(),
                          "the file ends after " + std::to_string(got) + " of " + std::to_string(size) + " bytes");
}

// The second place DetectBbs looked, for its line to the sysop: RA as set,
// with the host directory it stands for, or why it stands for none.
std::string RaDirectoryForSysop(const std::string& ra) {
  if (ra.empty()) return ", and RA is not set";
  if (std::optional<std::string> unmapped = dos::UnmappedDrive(ra)) return " nor in RA=" + ra + ": " + *unmapped;
  std::string host = dos::HostPathTried(ra);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::string given = ra;
  while (given.size() > 1 && (given.back() == '/' || given.back() == '\\')) given.pop_back();
  return " nor in RA=" + ra + (host == given ? std::string() : " (" + host + ")");
}

}  // namespace

void DetectBbs() {
  DoorState& door = Door();
  const std::string ra = dos::GetEnv("RA").value_or("");

  bool found = dos::FindFirst("Config.RA");
  if (!found) found = dos::FindFirst(AddBackslash(ra) + "Config.RA");
  if (!found) {
    platform::ReportFailure("find", "Config.RA",
                            "not in the current directory " + dos::CurrentDirectory() + RaDirectoryForSysop(ra));
  }
  if (found) {
    door.SystemDirectory = AddBackslash(ra);
    ReadBbsConfig();
  }
  if (!found || Config().VersionId() < kFirstCompatibleVersion) {
    StdWriteLine(door.ConfigLoaded ? " \xFE Incompatible Remote Access version"
                                   : " \xFE No BBS system detected, halting !");
    EndProgram(0);
  }
}

void ReadBbsConfig() {
  DoorState& door = Door();

  dos::File config;
  if (OpenEither(config, door.CurrentDirectory + "Config.Ra", door.SystemDirectory + "Config.RA", "CONFIG.RA")) {
    // A shorter file fills its beginning; the rest keeps the defaults.
    ReportShortRead(config, ReadOrFail(config, Config().data(), ConfigRecord::kSize), ConfigRecord::kSize);
    CloseOrFail(config);
    door.ConfigLoaded = true;
  } else {
    StdWriteLine("\xFE Error opening CONFIG.RA!");
  }

  door.SystemDirectory = AddBackslash(Config().SystemPath());
  if (!Config().MultiNode()) door.ExitInfoPath = dos::FullPath(door.SystemDirectory + "EXITINFO.BBS");

  if (Config().VersionId() < kFirstCompatibleVersion) return;  // DetectBbs stops the door

  dos::File modem;
  if (OpenEither(modem, door.CurrentDirectory + "Modem.Ra", door.SystemDirectory + "Modem.RA", "MODEM.RA")) {
    ReportShortRead(modem, ReadOrFail(modem, Modem().data(), ModemRecord::kSize), ModemRecord::kSize);
    CloseOrFail(modem);
  } else {
    StdWriteLine("\xFE Error opening MODEM.RA");
  }
}

void ApplySecurityLimits(uint16_t level) {
  DoorState& door = Door();
  ExitInfoRecord& exit_info = ExitInfo();

  dos::File limits;
  if (OpenEither(limits, door.CurrentDirectory + "LIMITS.RA", door.SystemDirectory + "LIMITS.RA")) {
    LimitsRecord best;  // all zero: no level qualifies
    LimitsRecord record;
    for (;;) {
      size_t total = 0;
      while (total < LimitsRecord::kSize) {
        size_t got = 0;
        if (int rc = limits.Read(record.data() + total, LimitsRecord::kSize - total, &got); rc != dos::kOk) {
          ReportFileFailure("read", limits);
          RunError(rc);
        }
        if (got == 0) break;
        total += got;
      }
      if (total == 0) break;                                  // end of the file
      if (total < LimitsRecord::kSize) {  // a torn last record
        platform::ReportFailure("read", limits.ForSysop(), "the file ends inside a record (its size is no multiple of 80)");
        RunError(kErrorReadPastEnd);
      }
      // The highest level not above the new one; of equal levels the first.
      if (record.Security() > best.Security() && record.Security() <= level) best = record;
    }
    CloseOrFail(limits);

    const int32_t daily = best.DailyMinutes();
    const int32_t used = exit_info.MinutesUsedToday();
    // A negative count of used minutes adds to the day's allowance. The sum is
    // held at 60000: a TimeLeft above that ends the call at the next door
    // minute (it reads as a count that has wrapped below zero).
    const int32_t left = used < daily ? std::min<int32_t>(daily - used, kMaxTimeLeft) : 1;
    exit_info.SetTimeLeft(static_cast<uint16_t>(left));
    exit_info.SetDownloadLimitKb(best.DownloadLimitFor(exit_info.BaudRate()));
  }
  exit_info.SetSecurityLevel(level);
}

}  // namespace vesk

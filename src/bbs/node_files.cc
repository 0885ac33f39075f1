#include "bbs/node_files.h"

#include "bbs/bbs_config.h"
#include "bbs/dates.h"
#include "core/door_state.h"
#include "core/file_io.h"
#include "core/program.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "util/text.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

std::string ActivityFilePath() { return NodeFileDirectory() + "UserDoes." + NumberText(Door().NodeNumber); }

std::string PageStatusPath() { return Door().SystemDirectory + "PageStat.RA"; }

}  // namespace

std::string NodeFileDirectory() {
  const std::string semaphore = AddBackslash(Config().SemaphorePath());
  return semaphore.empty() ? Door().SystemDirectory : semaphore;
}

void WriteActivityFile(std::string_view text) {
  if (!Config().MultiNode()) return;
  const std::string line = Cut(text, 70) + "\r\n";
  // Other nodes only read this file to show what the caller does: a failure
  // is ignored, and the rename is enough (they never see half a line); the
  // file is gone at the end of the call, so it is not waited onto the disk.
  dos::File file;
  if (file.CreateWhole(ActivityFilePath(), line.data(), line.size(), dos::Share::kDenyNone, false) != dos::kOk) {
    return;
  }
  file.Close();
}

void EraseActivityFile() { dos::Delete(ActivityFilePath()); }

uint8_t ReadPageStatus() {
  dos::File file;
  if (file.Open(PageStatusPath(), dos::Access::kRead, dos::Share::kDenyNone) != dos::kOk) return 1;
  // The first line, up to 255 characters: the first 256 bytes hold it.
  const std::vector<std::string> lines = TextLines(ReadAllOrFail(file, 256), 255);
  file.Close();
  const std::string line = lines.empty() ? std::string() : lines[0];
  const ParsedNumber mode = ParseNumber(line);
  if (!mode.ok) return 1;
  return static_cast<uint8_t>(mode.value);
}

void WritePageStatus(uint8_t mode) {
  const std::string line = std::to_string(mode) + "\r\n";
  dos::File file;
  // Rewritten whole through a new file: the other nodes never read half a line.
  if (int rc = file.CreateWhole(PageStatusPath(), line.data(), line.size()); rc != dos::kOk) {
    ReportFileFailure("write", file);
    RunError(rc);
  }
  CloseOrFail(file);
}

bool SysopAvailable() {
  const int weekday = platform::clock().Now().weekday % 7;
  const uint8_t mode = ReadPageStatus();
  if (mode == 2) return false;
  if (mode == 3) return true;
  // Any other number follows the paging hours, as a missing or unreadable file does:
  // only the sysop's explicit choices 2 and 3 override the configuration.
  const std::string start = Config().PagingHoursStart(weekday);
  const std::string end = Config().PagingHoursEnd(weekday);
  const std::string now = TimeText(false, false);
  if (start < end) return now > start && now < end;
  return now > start || now < end;
}

}  // namespace vesk

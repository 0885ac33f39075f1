#include "bbs/door_log.h"

#include <string>

#include "bbs/bbs_config.h"
#include "bbs/dates.h"
#include "bbs/node_files.h"
#include "core/door_state.h"
#include "platform/dos.h"
#include "platform/sysop_report.h"
#include "util/text.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

// The log file name with its first "*N" (either case of the N) made this
// node's number. The name is otherwise left as it is: it is a host path, whose
// letter case the file lookup matches itself, and upper-casing it by the PC
// character set would turn the bytes of a UTF-8 letter into another letter's.
std::string LogFilePath() {
  std::string name = Config().LogFileName();
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '*' && (name[i + 1] == 'N' || name[i + 1] == 'n')) {
      name.replace(i, 2, NumberText(Door().NodeNumber));
      break;
    }
  }
  return name;
}

}  // namespace

void DoorLog(std::string_view text) {
  const bool long_layout = Config().LogStyle() == 0;
  const std::string node = NumberText(Door().NodeNumber);
  std::string line = "> ";
  if (long_layout) line += FormatDate(TodayText(), 4).substr(0, 6) + " ";
  line += TimeText(true, false) + " ";
  line += long_layout ? "RA" + PadLeft(node, 2, '0') + " " : " ";
  // One entry is one line, whoever's data its text holds (a caller's name
  // can carry CR LF): every control byte of the text is written as a blank,
  // so no entry can end its line early or forge one of its own.
  const size_t text_start = line.size();
  line += Cut(text, 255);
  for (size_t i = text_start; i < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) < 0x20) line[i] = ' ';
  }
  line += "\r\n";
  // One open-append-write-close per line: nodes sharing one log never interleave
  // inside a line. Whatever fails is dropped (the sysop is told on standard
  // error); the log must never stop the door.
  dos::File log;
  if (log.OpenAppend(LogFilePath()) != dos::kOk) {
    platform::ReportFailure("open the log", log.ForSysop(), log.Reason());
    return;
  }
  size_t written = 0;
  if (log.Write(line.data(), line.size(), &written) != dos::kOk) {
    // A full disk (or a file size limit) took only part of the line. Left
    // there, the next line, of this node or another, would be glued onto it:
    // the part goes again, unless another node's line has followed it since.
    platform::ReportFailure("write to the log", log.ForSysop(), log.Reason());
    const int64_t end = log.Position();
    if (written > 0 && end >= static_cast<int64_t>(written) && log.Size() == end) {
      log.Truncate(static_cast<uint64_t>(end) - written);
    }
    log.Close();
    return;
  }
  if (log.Close() != dos::kOk) platform::ReportFailure("close the log", log.ForSysop(), log.Reason());
}

void SetActivity(std::string_view text) { WriteActivityFile(Cut(text, 70)); }

}  // namespace vesk

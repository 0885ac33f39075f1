#include "bbs/door_log.h"

#include <string>

#include "bbs/dates.h"
#include "bbs/node_files.h"
#include "lifecycle/bbs_config.h"
#include "lifecycle/door_state.h"
#include "platform/dos.h"
#include "util/text.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

// The log file name with the first "*N" (of the upper-cased name) made this node's number.
std::string LogFilePath() {
  std::string name = UpperText(Config().LogFileName());
  const size_t star = name.find("*N");
  if (star != std::string::npos) name.replace(star, 2, NumberText(Door().NodeNumber));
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
  line += Cut(text, 255);
  line += "\r\n";
  // One open-append-write-close per line: nodes sharing one log never interleave
  // inside a line. Whatever fails is dropped; the log must never stop the door.
  dos::File log;
  if (log.OpenAppend(LogFilePath()) != dos::kOk) return;
  log.Write(line.data(), line.size());
  log.Close();
}

void SetActivity(std::string_view text) { WriteActivityFile(Cut(text, 70)); }

}  // namespace vesk

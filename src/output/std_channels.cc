/*
 * Standard output and input go through a swappable pair of function pointers; a null Write falls
 * back to the local screen and standard error.
 */
#include "output/std_channels.h"

#include "output/local_screen.h"
#include "platform/host.h"
#include "platform/sysop_report.h"

namespace vesk {

void StdWrite(std::string_view bytes) {
  const StdChannels& channels = StdChannel().Channels;
  if (channels.Write != nullptr) {
    channels.Write(bytes);
  } else {
    ConsoleWrite(bytes);
  }
}

void StdWriteLine(std::string_view bytes) {
  // Text and CR LF go as one request, since DoorWrite ends every request with a flush and a
  // keyboard poll.
  std::string line;
  line.reserve(bytes.size() + 2);
  line.append(bytes);
  line.append("\r\n");
  StdWrite(line);
}

void ConsoleWrite(std::string_view bytes) {
  Screen().ConsoleText(bytes.data(), bytes.size());
  platform::WriteStderr(bytes);
}

void ConsoleWriteLine(std::string_view bytes) {
  std::string line(bytes);
  line.append("\r\n");
  ConsoleWrite(line);
}

std::string StdReadLine() {
  const StdChannels& channels = StdChannel().Channels;
  // Without a reader this returns an empty line at once instead of waiting.
  return channels.ReadLine != nullptr ? channels.ReadLine() : std::string();
}

void SetStdChannels(const StdChannels& c) { StdChannel().Channels = c; }
StdChannels GetStdChannels() { return StdChannel().Channels; }
void RestoreConsoleChannels() { StdChannel().Channels = StdChannels{}; }

}  // namespace vesk

/*
 * Sends standard output and input through one shared pair of replaceable function pointers, with
 * the console as the fallback for writes while the write pointer is null.
 */
#include "output/std_channels.h"

#include "output/local_screen.h"
#include "platform/host.h"
#include "platform/sysop_report.h"

namespace vesk {

namespace {

// This module's state, kept with all the others in DoorServices.
StdChannels& channels = StdChannel().Channels;

void ConsoleWrite(std::string_view bytes) {
  ScreenConsoleText(bytes.data(), bytes.size());
  platform::WriteStderr(bytes);
}

}  // namespace

void StdWrite(std::string_view bytes) {
  if (channels.write != nullptr) {
    channels.write(bytes);
  } else {
    ConsoleWrite(bytes);
  }
}

void StdWriteLine(std::string_view bytes) {
  std::string line;
  // Room for CR LF, so a 10-byte line reserves 12; joined, they reach DoorWrite as one request,
  // with one end-of-request flush and keyboard poll.
  line.reserve(bytes.size() + 2);
  line.append(bytes);
  line.append("\r\n");
  StdWrite(line);
}

void ConsoleWriteLine(std::string_view bytes) {
  std::string line(bytes);
  line.append("\r\n");
  ConsoleWrite(line);
}

std::string StdReadLine() { return channels.read_line != nullptr ? channels.read_line() : std::string(); }

void SetStdChannels(const StdChannels& c) { channels = c; }
StdChannels GetStdChannels() { return channels; }
// Both pointers become null again, so a read then returns an empty string without waiting.
void RestoreConsoleChannels() { channels = StdChannels{}; }

}  // namespace vesk

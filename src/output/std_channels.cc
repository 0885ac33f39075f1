#include "output/std_channels.h"

#include <unistd.h>

#include <cerrno>

#include "platform/host.h"

namespace vesk {

namespace {

// This module's state, kept with all the others in DoorServices.
StdChannels& channels = StdChannel().Channels;
std::string& deferred_stderr = StdChannel().DeferredStderr;

void WriteStderr(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void ConsoleWrite(std::string_view bytes) {
  platform::console().Write(bytes.data(), bytes.size());
  // A terminal view owns the terminal: keep the mirror until it is given back.
  if (!platform::host().view->Headless() && isatty(STDERR_FILENO)) {
    deferred_stderr.append(bytes);
  } else {
    WriteStderr(bytes);
  }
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
void RestoreConsoleChannels() { channels = StdChannels{}; }

void FlushDeferredStderr() {
  WriteStderr(deferred_stderr);
  deferred_stderr.clear();
}

}  // namespace vesk

// What the fast output targets share: a simulated host whose caller's line
// keeps every byte sent, the door's services reset to a freshly opened door
// before every input (no door runs around it), and a snapshot of both
// screens to compare runs with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fossil.h"
#include "support/screen_capture.h"
#include "support/sim_host.h"

namespace vesk::fuzz {

using testing::CaptureLine;
using testing::ScreenSnapshot;

enum class CallerTerminal { kPlain, kAnsi, kAvatar };

struct OutputFixture {
  testing::SimHost host;
  CaptureLine line;
};

// The fixture, made at the first call.
OutputFixture& Output();

// A freshly opened door on a blank screen (attribute 07h, cursor home), the
// caller's terminal as given, the inline codes as given, the status line off
// (all 25 rows the window) unless `status_line` (then rows 1-23). Keys the
// door waits for come from the sysop's keyboard as Enter.
void ResetOutput(CallerTerminal terminal, bool status_line);

// Both screens as the last run left them.
ScreenSnapshot Snapshot();

// Writes `text` to the door's output in pieces of `piece` bytes, the last
// one what is left; a piece of 0 writes it whole.
void WriteInPieces(std::string_view text, size_t piece);

// Which files of a directory were opened: inotify's IN_OPEN on it. A file
// the door shows is opened; one whose name or text it only shows as text is
// not, whatever bytes reach the caller.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& directory);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  // The names of the files opened since the last call (the directory itself left out).
  std::vector<std::string> Opened();

 private:
  int fd_ = -1;
};

// Aborts with `what` on standard error unless `ok`: the fuzzer keeps the input.
void Require(bool ok, const char* what);

}  // namespace vesk::fuzz

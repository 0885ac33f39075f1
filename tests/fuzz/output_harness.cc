/*
 * Keeps one simulated host and caller's line for the whole process and brings them back to a known
 * state between inputs. ResetOutput clears what the last input left, resets the door and only then
 * sets the terminal flags and window; WriteInPieces and Snapshot work on that same state, so it
 * has to run first. OpenWatch shares none of it and owns an inotify descriptor of its own.
 */
#include "fuzz/output_harness.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "core/door_state.h"
#include "lifecycle/door.h"
#include "lifecycle/door_services.h"
#include "output/local_screen.h"
#include "output/sink.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "serial/fossil_port.h"
#include "support/fresh_door.h"

namespace vesk::fuzz {

OutputFixture& Output() {
  // Allocated once and never deleted, so the host's pointer to the line stays valid even while
  // exit handlers run.
  static OutputFixture* fixture = new OutputFixture;
  return *fixture;
}

void ResetOutput(CallerTerminal terminal, bool status_line) {
  OutputFixture& f = Output();
  f.host.fossil = &f.line;
  // The clock starts again with the door's tick reference: no door minute
  // is due from an earlier input's time.
  f.host.clock = platform::SimClock{};
  f.host.Install();
  f.host.console.Reset();
  // A blank screen in 07h, filled at once: cell by cell it was a fifth of
  // what a fast target spends on an input.
  static const std::vector<uint8_t> kBlank = [] {
    std::vector<uint8_t> cells(platform::kVideoBytes);
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    return cells;
  }();
  std::memcpy(f.host.video.Bytes(), kBlank.data(), kBlank.size());
  f.host.view.beeps = 0;
  f.host.keyboard.keys.clear();
  f.host.waiter.on_wait = [] { Output().host.keyboard.Type("\r"); };
  f.host.programs.starts.clear();
  f.line.sent.clear();
  f.line.dtr_changes.clear();
  testing::ResetToFreshDoor();
  Door().AnsiEnabled = terminal == CallerTerminal::kAnsi;
  Door().AvatarEnabled = terminal == CallerTerminal::kAvatar;
  if (status_line) {
    ExitInfo().SetStatusLinePage(8);
    f.host.console.SetWindow(1, 1, 80, 23);
  }
}

void WriteInPieces(std::string_view text, size_t piece) {
  // Ten bytes in pieces of 4 go out as 4, 4 and 2. Left at 0, the piece would never shorten the
  // text and the loop would not end.
  if (piece == 0) piece = text.size();
  while (!text.empty()) {
    const size_t n = text.size() < piece ? text.size() : piece;
    DoorWrite(text.substr(0, n));
    text.remove_prefix(n);
  }
}

ScreenSnapshot Snapshot() {
  const OutputFixture& f = Output();
  return testing::TakeSnapshot(f.host, f.line);
}

OpenWatch::OpenWatch(const std::string& directory) {
  // Non-blocking, so that the read in Opened fails once the queue is empty instead of waiting for
  // another event.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || inotify_add_watch(fd_, directory.c_str(), IN_OPEN) < 0) {
    std::perror(directory.c_str());
    std::abort();
  }
}

OpenWatch::~OpenWatch() { close(fd_); }

std::vector<std::string> OpenWatch::Opened() {
  std::vector<std::string> names;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0 && (e->mask & IN_ISDIR) == 0) names.emplace_back(e->name);
      // The length includes the NULs that pad the name, so this step lands on the next event's
      // header.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return names;
}

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace vesk::fuzz

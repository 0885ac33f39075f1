// The host: which clock, screen, keyboard and serial driver the door runs on,
// and the one way the door waits.
//
// The real host (real_host.h) uses the system clock, the sysop's terminal (or
// none) and the Linux FOSSIL driver; tests install simulated parts. Waiting
// never spins: the door blocks on the keyboard and the caller's descriptors
// until input may be there or the next clock tick, whichever comes first.
//
// The parts under the host never reach for it: what one needs of the others
// (what the driver shows before it blocks, the terminal a program is handed)
// the host hands it as an interface of that part's own (ScreenShow,
// TerminalHandover). Only what is built on the host (the real host's key
// channel, and everything above this folder) asks host().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/fossil.h"
#include "platform/programs.h"
#include "platform/video.h"

namespace vesk::platform {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Returns when input may have arrived or the BIOS tick count may have moved.
  virtual void WaitForInputOrTick() = 0;
  // Returns when input may have arrived, a signal came, or the tick count
  // reached `due_tick` (the next tick when that is not ahead of the count).
  virtual void WaitForInputUntil(uint32_t due_tick) = 0;
  // A plain timed wait: nothing is serviced meanwhile (the real host shows
  // the local screen first).
  virtual void Delay(uint32_t ms) = 0;
  // Returns when a key may have arrived on the sysop's keyboard or the next
  // tick came; the caller's link is not watched (its bytes stay unread).
  virtual void WaitForLocalKey() = 0;
};

struct Host {
  Clock* clock = nullptr;
  VideoBuffer* video = nullptr;
  LocalConsole* console = nullptr;
  ConsoleView* view = nullptr;
  LocalKeyboard* keyboard = nullptr;
  FossilDriver* fossil = nullptr;
  Waiter* waiter = nullptr;
  ProgramRunner* programs = nullptr;
};

namespace detail {
inline Host current_host;
inline bool host_installed = false;
}  // namespace detail

// Installs the harmless parts (InstallHost with nothing given).
// Out of line: every accessor below may call it, the key poll's among them
// (KeyWaiting is flattened), and it runs once.
[[gnu::noinline]] void InstallDefaultHost();

// The host in force. Before any Install: harmless parts (headless screen, no
// keyboard, no port), never the sysop's terminal; the door installs the real
// host explicitly at start-up. Inline: every key poll and every send asks.
inline Host& host() {
  if (!detail::host_installed) InstallDefaultHost();
  return detail::current_host;
}

// Installs the given parts (tests; the real host, real_host.h, installs its
// own). Parts left null keep a harmless default; the clock, the waiter, the
// program runner and the FOSSIL driver left null are the real ones (the
// system clock, poll(2), posix_spawn, the Linux driver with no port open).
// The driver is handed what it shows the sysop before it blocks.
void InstallHost(const Host& parts);

// Shortcuts used throughout the door.
inline Clock& clock() { return *host().clock; }
inline LocalConsole& console() { return *host().console; }
inline VideoBuffer& video() { return *host().video; }
inline FossilDriver& fossil() { return *host().fossil; }
inline ProgramRunner& programs() { return *host().programs; }

// Shows the local screen and hands buffered output on, then waits for input
// or the next tick.
void WaitForInputOrTick();
// The same, but the time-out is the tick `due_tick` of this day: the tick by
// which the waiting door has something to do (its caller computes it from
// its state). A key, a change of the caller's link, a signal or a limit of
// the driver or the keyboard (MaxWaitMs) ends the wait sooner. A due tick
// that is not ahead of the count waits for the next tick, as
// WaitForInputOrTick does.
void WaitForInputUntil(uint32_t due_tick);
// Writes the local screen to its file (VESK_VIDEO) when it changed. Called
// before output is handed on to the caller, so that whoever reads the file
// once the caller has the bytes finds them there too. Before a host is
// installed it does nothing.
void SaveScreenFile();
// Shows the local screen as it is now on the sysop's terminal (nothing is
// sent when nothing changed). Every wait does this first. Before a host is
// installed it does nothing.
void PresentLocalScreen();
// A plain timed wait of `ms` milliseconds, after showing the local screen.
void Delay(uint32_t ms);
// Shows the local screen, then waits for the sysop's keyboard only, until a
// key may be there or the next tick.
void WaitForLocalKey();

// Idle-poll detection for loops that poll for keys without giving up the time
// slice: after a run of empty polls with no output in between, an empty poll
// waits like WaitForInputOrTick (multitasking DOS hosts did this to doors that
// busy-polled).
namespace detail {
inline int empty_polls = 0;
// Empty polls in a row, with no output between them, that make a poll loop idle.
inline constexpr int kIdlePollRun = 8;
}  // namespace detail
// Counts an empty poll: true when it completes an idle run, and the caller
// waits (NoteEmptyPoll waits for the next tick itself).
inline bool CountEmptyPoll() { return ++detail::empty_polls >= detail::kIdlePollRun; }
inline void NoteEmptyPoll() {
  if (CountEmptyPoll()) WaitForInputOrTick();
}
inline void NoteOutput() { detail::empty_polls = 0; }

// The waiter of the real host: poll(2) on the keyboard and port descriptors,
// with the next BIOS tick as the time-out.
class PollWaiter final : public Waiter {
 public:
  void WaitForInputOrTick() override;
  void WaitForInputUntil(uint32_t due_tick) override;
  void Delay(uint32_t ms) override;
  void WaitForLocalKey() override;

 private:
  void WaitFor(uint32_t timeout_ms);
};

// The waiter of a simulated host: waiting moves the simulated clock to the
// next tick and then runs `on_wait`, through which a test feeds keys or
// carrier changes at the simulated time. With `to_due_tick` a wait until a
// due tick moves the clock straight there, as the real host sleeps when
// nothing comes in between.
class SimWaiter final : public Waiter {
 public:
  explicit SimWaiter(SimClock& clock) : clock_(clock) {}
  void WaitForInputOrTick() override;
  void WaitForInputUntil(uint32_t due_tick) override;
  bool to_due_tick = false;
  // With to_due_tick: the tick at which the test will give the door input
  // (0: none); a wait ends there if that comes first, as a key ends a real one.
  uint32_t input_at_tick = 0;
  void Delay(uint32_t ms) override;
  void WaitForLocalKey() override;
  std::function<void()> on_wait;
  uint64_t waits = 0;

 private:
  SimClock& clock_;
};

}  // namespace vesk::platform

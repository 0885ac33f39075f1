#include "platform/host.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/linux_fossil.h"
#include "platform/screen_show.h"
#include "platform/signals.h"
#include "platform/sysop_report.h"

namespace vesk::platform {

namespace {

// Harmless parts for a host that a test installs only partly.
struct DefaultParts {
  VideoBuffer video;
  LocalConsole console{video};
  ConsoleView headless;
  NoKeyboard no_keyboard;
};

Host& current = detail::current_host;
bool& installed = detail::host_installed;
int& empty_polls = detail::empty_polls;

// What the driver shows before it blocks: the screen of the host in force.
class HostScreenShow final : public ScreenShow {
 public:
  void SaveFile() override { SaveScreenFile(); }
  void Present() override { PresentLocalScreen(); }
};

// The terminal of the host in force, for a program the real runner starts.
class HostTerminalHandover final : public TerminalHandover {
 public:
  int HandOver() override {
    Host& h = host();
    SaveScreenFile();
    h.fossil->Flush();
    PresentLocalScreen();
    stepped_aside_ = h.view;
    const int tty = h.view->TerminalFd();
    h.view->StepAside();
    return tty;
  }
  void TakeBack() override {
    if (stepped_aside_ != nullptr) stepped_aside_->TakeBack();
    stepped_aside_ = nullptr;
  }

 private:
  ConsoleView* stepped_aside_ = nullptr;  // the view that gave the terminal to the program
};

}  // namespace

// Nothing installed yet: harmless parts, never the real terminal. The door
// installs the real host at start-up (RunDoor); code that runs before that,
// or a test that installs nothing, must not take over /dev/tty.
void InstallDefaultHost() { InstallHost(Host{}); }

void InstallHost(const Host& parts) {
  // Made once and never destroyed: a driver keeps its show, and a runner its
  // handover, to its end, and those end as late as the process.
  static DefaultParts* defaults = new DefaultParts;
  static RealClock real_clock;
  static PollWaiter poll_waiter;
  static HostScreenShow* screen_show = new HostScreenShow;
  static HostTerminalHandover* handover = new HostTerminalHandover;
  static SpawnRunner spawn_runner;
  static LinuxFossil* no_fossil = nullptr;
  current = parts;
  if (current.video == nullptr) current.video = &defaults->video;
  if (current.console == nullptr) current.console = &defaults->console;
  if (current.view == nullptr) current.view = &defaults->headless;
  if (current.keyboard == nullptr) current.keyboard = &defaults->no_keyboard;
  if (current.clock == nullptr) current.clock = &real_clock;
  if (current.waiter == nullptr) current.waiter = &poll_waiter;
  if (current.programs == nullptr) current.programs = &spawn_runner;
  if (current.fossil == nullptr) {
    if (no_fossil == nullptr) no_fossil = new LinuxFossil;
    current.fossil = no_fossil;
  }
  current.console->SetView(current.view);
  current.fossil->SetScreenShow(screen_show);
  current.programs->SetTerminalHandover(handover);
  // Sysop lines for standard error wait while the screen is drawn on a terminal.
  SetScreenOnTerminal(!current.view->Headless());
  installed = true;
  empty_polls = 0;
}

void WaitForInputOrTick() {
  empty_polls = 0;
  host().waiter->WaitForInputOrTick();
}

void WaitForInputUntil(uint32_t due_tick) {
  empty_polls = 0;
  host().waiter->WaitForInputUntil(due_tick);
}

void Delay(uint32_t ms) { host().waiter->Delay(ms); }

void WaitForLocalKey() {
  empty_polls = 0;
  host().waiter->WaitForLocalKey();
}

void SaveScreenFile() {
  if (installed) current.video->SaveToFile();
}

void PresentLocalScreen() {
  if (!installed) return;  // a link used on its own (a tool, a test) takes no terminal
  Host& h = current;
  h.video->SaveToFile();
  h.view->Present(*h.video, h.console->CursorX0(), h.console->CursorY0());
}

void PollWaiter::WaitForInputOrTick() {
  // Until the next BIOS tick: the tick count is what every waiting loop of the
  // door compares against.
  uint32_t timeout = host().clock->MsUntilNextTick();
  WaitFor(timeout > 60 ? 60 : timeout);
}

void PollWaiter::WaitForInputUntil(uint32_t due_tick) {
  Host& h = host();
  // Keys or bytes already read and not yet taken end no wait by themselves:
  // the next poll comes at the next tick, as it does for a door polling on
  // every tick.
  if (h.keyboard->InputHeld() || h.fossil->InputHeld()) {
    WaitForInputOrTick();
    return;
  }
  WaitFor(h.clock->MsUntilTick(due_tick));
}

void PollWaiter::WaitFor(uint32_t timeout_ms) {
  Host& h = host();
  SaveScreenFile();
  h.fossil->Flush();
  PresentLocalScreen();

  static std::vector<pollfd> fds;  // kept: no allocation per wait
  fds.clear();
  h.keyboard->AddPollFds(fds);
  const size_t keyboard_fds = fds.size();
  h.fossil->AddPollFds(fds);
  // A signal that came since the door last looked ends the wait at once.
  const int signal_fd = SignalWakeFd();
  if (signal_fd >= 0) fds.push_back({signal_fd, POLLIN, 0});

  int timeout = timeout_ms > 0x7fffffffU ? 0x7fffffff : static_cast<int>(timeout_ms);
  if (int cap = h.fossil->MaxWaitMs(); cap >= 0 && cap < timeout) timeout = cap;
  if (int cap = h.keyboard->MaxWaitMs(); cap >= 0 && cap < timeout) timeout = cap;

  int n = poll(fds.data(), fds.size(), timeout);
  if (n < 0 && errno != EINTR) {
    timespec ts{0, 1'000'000};
    nanosleep(&ts, nullptr);
  }
  if (n < 0) {
    for (pollfd& p : fds) p.revents = 0;
  }
  if (signal_fd >= 0) {
    if (fds.back().revents != 0) DrainSignalWake();
    fds.pop_back();
  }
  h.keyboard->ServicePollFds(fds.data(), keyboard_fds);
  h.fossil->Service(fds);
}

void PollWaiter::Delay(uint32_t ms) {
  // A pause shows the sysop what was written before it (a warning the door
  // pauses on is meant to be read), as every wait does.
  SaveScreenFile();
  host().fossil->Flush();
  PresentLocalScreen();
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void PollWaiter::WaitForLocalKey() {
  Host& h = host();
  SaveScreenFile();
  h.fossil->Flush();
  PresentLocalScreen();
  int timeout = static_cast<int>(h.clock->MsUntilNextTick());
  if (timeout > 60) timeout = 60;
  // Every source of the sysop's keys: the terminal and the watchers' channel.
  static std::vector<pollfd> fds;  // kept: no allocation per wait
  fds.clear();
  h.keyboard->AddPollFds(fds);
  if (fds.empty()) {
    timespec ts{0, static_cast<long>(timeout) * 1'000'000L};
    nanosleep(&ts, nullptr);
    return;
  }
  int n = poll(fds.data(), fds.size(), timeout);
  if (n < 0) {
    for (pollfd& p : fds) p.revents = 0;
  }
  h.keyboard->ServicePollFds(fds.data(), fds.size());
}

void SimWaiter::WaitForLocalKey() { WaitForInputOrTick(); }

void SimWaiter::WaitForInputOrTick() {
  ++waits;
  clock_.AdvanceToNextTick();
  if (on_wait) on_wait();
}

void SimWaiter::WaitForInputUntil(uint32_t due_tick) {
  if (to_due_tick && input_at_tick > clock_.Ticks() && input_at_tick < due_tick) due_tick = input_at_tick;
  if (!to_due_tick || due_tick <= clock_.Ticks() || due_tick >= kTicksPerDay) {
    WaitForInputOrTick();
    return;
  }
  ++waits;
  clock_.AdvanceMs(clock_.MsUntilTick(due_tick));
  if (on_wait) on_wait();
}

void SimWaiter::Delay(uint32_t ms) {
  clock_.AdvanceMs(ms);
  if (on_wait) on_wait();
}

}  // namespace vesk::platform

// A simulated host for tests: a clock that moves only when waited on or
// advanced, a headless screen whose cells a test reads, and a keyboard a test
// types on. Installing it replaces the real host for the rest of the test.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace vesk::testing {

class SimKeyboard final : public platform::LocalKeyboard {
 public:
  bool KeyPressed() override { return !keys.empty(); }
  uint8_t ReadKey() override {
    if (keys.empty()) return 0;
    uint8_t k = keys.front();
    keys.pop_front();
    return k;
  }
  void Type(std::string_view bytes) { keys.insert(keys.end(), bytes.begin(), bytes.end()); }
  // An extended key: 00h and the scan code.
  void TypeExtended(uint8_t scan) {
    keys.push_back(0);
    keys.push_back(scan);
  }
  // True once no key can come any more, as when the sysop's terminal went
  // away: a prompt that waits on this keyboard alone gives up.
  bool Gone() const override { return gone; }
  std::deque<uint8_t> keys;
  bool gone = false;
};

class SimView final : public platform::ConsoleView {
 public:
  void Beep() override { ++beeps; }
  int beeps = 0;
};

// Programs the door would run: each start is recorded, nothing runs. A test
// acts for the program in `on_run` (changes files, moves the clock).
class SimPrograms final : public platform::ProgramRunner {
 public:
  struct Start {
    std::string path;
    std::vector<std::string> args;
  };
  bool Run(const std::string& path, const std::vector<std::string>& args, std::string* reason) override {
    starts.push_back({path, args});
    if (on_run) on_run();
    if (!start_ok) *reason = "simulated failure";
    return start_ok;
  }
  std::vector<Start> starts;
  std::function<void()> on_run;
  bool start_ok = true;
};

struct SimHost {
  SimHost();
  // Leaves harmless defaults installed, so nothing points into this host.
  ~SimHost();
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;
  // Installs this host (again).
  void Install();

  platform::SimClock clock;
  platform::VideoBuffer video;
  platform::LocalConsole console{video};
  SimView view;
  SimKeyboard keyboard;
  platform::SimWaiter waiter{clock};
  platform::FossilDriver* fossil = nullptr;  // null: the host's default (no link)
  SimPrograms programs;
  // The runner in force: the simulated one unless a test puts the real one here.
  platform::ProgramRunner* runner = &programs;

  // Row 1..25 of the local screen as text.
  std::string Row(int row) const { return video.RowText(row - 1); }
  uint8_t AttrAt(int column, int row) const { return video.Attr(column - 1, row - 1); }
};

}  // namespace vesk::testing

// Waiting for a state another process or thread brings about: the state is
// asked for again and again until it holds. The bound only keeps a failing
// test from hanging; a passing one goes on as soon as the state is there.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vesk::testing {

// Asks `ok` every `interval` until it holds (true) or `limit` has passed
// since the call (false); `ok` is asked at least once, the last time when
// the bound has passed.
inline bool WaitUntil(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(10),
                      std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace vesk::testing

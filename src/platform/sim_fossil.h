// A simulated FOSSIL driver for tests: it records every byte transmitted and
// every call that changes the line (initialise, deinitialise, purge, DTR,
// break) with the clock's time, and lets a test script the received bytes,
// the carrier and what initialise answers.
//
// Transmitted bytes first sit in the driver's output buffer (`output`); the
// status word reports 4000h only when it is empty. A wait on the port
// (WaitForChange) runs `on_wait` when set and otherwise sends the whole
// buffer on (to `delivered`).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/fossil.h"

namespace vesk::platform {

class SimFossil final : public FossilDriver {
 public:
  enum class Op { kInitialize, kDeinitialize, kPurge, kBreakOn, kBreakOff, kDtrRaise, kDtrLower };
  struct Event {
    Op op;
    uint16_t port;
    uint64_t at_ms;  // the clock's MonotonicMs, 0 without a clock
  };

  explicit SimFossil(Clock* clock = nullptr) : clock_(clock) {}

  uint16_t Initialize(uint16_t port) override;
  void Deinitialize(uint16_t port) override;
  uint16_t Status(uint16_t port) override;
  void Transmit(uint16_t port, uint8_t ch) override;
  uint8_t Receive(uint16_t port) override;
  void PurgeOutput(uint16_t port) override;
  void SetBreak(uint16_t port, bool on) override;
  void SetDtr(uint16_t port, bool raise) override;
  void WaitForChange(uint16_t port, int timeout_ms) override;

  // Bytes the caller sends, in order.
  void Script(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  // The events of one kind, in order.
  std::vector<Event> EventsOf(Op op) const;

  // Settings a test changes.
  uint16_t init_result = kFossilSignature;
  bool carrier = true;
  std::function<void(SimFossil&)> on_wait;

  // What happened.
  std::string sent;        // every byte handed to Transmit, in order
  std::string output;      // transmitted bytes not yet sent on (purge drops them)
  std::string delivered;   // what a wait sent on
  std::deque<uint8_t> incoming;
  std::vector<Event> events;
  std::vector<uint16_t> ports;  // the port of every call, in order
  uint64_t status_calls = 0;
  uint64_t transmit_calls = 0;
  uint64_t waits = 0;

 private:
  void Record(Op op, uint16_t port);

  Clock* clock_;
};

}  // namespace vesk::platform

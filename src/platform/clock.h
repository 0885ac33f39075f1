// The BIOS clock and the time of day.
//
// The door counts time in BIOS clock ticks: 1193180 / 65536 Hz (about 18.2 a
// second), counted from local midnight and reset there, as the PC's timer
// interrupt keeps the counter at 0040:006Ch. Date and time of day come from the
// same source, so that a simulated clock moves both together.
#pragma once

#include <time.h>

#include <cstdint>

namespace vesk::platform {

// Ticks in a whole day: the counter runs from 0 to just below this and wraps to 0.
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

struct DateTime {
  uint16_t year = 1980;  // four digits
  uint8_t month = 1;     // 1..12
  uint8_t day = 1;       // 1..31
  uint8_t weekday = 2;   // 0 = Sunday
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The 32-bit tick counter at 0040:006Ch: ticks since local midnight.
  virtual uint32_t Ticks() = 0;
  // Ticks, for the door's every key poll: a clock that holds the tick it
  // worked out last (HoldTick) answers inline with one reading of the
  // monotonic clock while that reading still falls within the tick; any
  // other clock (a simulated one) is asked through Ticks each time. Until
  // the last few milliseconds of the tick the reading is the coarse clock's
  // (a kernel variable, a quarter of the precise clock's cost): it lags the
  // precise clock by less than the margin the clock set (SetCoarseMargin),
  // so a coarse reading that falls before the tick's end minus the margin
  // proves the precise one falls within the tick.
  uint32_t PollTicks();
  // DOS date and time of day.
  virtual DateTime Now() = 0;
  // Milliseconds of a monotonic clock, for the host's own waits (never shown to
  // anybody and never reset at midnight).
  virtual uint64_t MonotonicMs() = 0;
  // Milliseconds until the tick count next moves (at least 1).
  virtual uint32_t MsUntilNextTick() = 0;
  // Milliseconds until the tick count reaches `tick` of this day (at least
  // 1): until the next tick when `tick` is not ahead of the count.
  virtual uint32_t MsUntilTick(uint32_t tick) = 0;

 protected:
  // The tick worked out last and the monotonic nanoseconds it lasts over
  // (until 0: nothing held).
  void HoldTick(uint32_t tick, uint64_t from_ms, uint64_t until_ms) {
    held_tick_ = tick;
    held_from_ns_ = from_ms * 1'000'000ULL;
    held_until_ns_ = until_ms * 1'000'000ULL;
    const uint64_t margin = coarse_margin_ns_;
    held_coarse_until_ns_ = margin != 0 && held_until_ns_ > held_from_ns_ + margin ? held_until_ns_ - margin : 0;
  }
  // How far the coarse clock may lag the precise one; 0: never trusted.
  void SetCoarseMargin(uint64_t ns) { coarse_margin_ns_ = ns; }
  // Whether the tick held covers the monotonic millisecond `ms`, and which.
  bool HeldTickAt(uint64_t ms, uint32_t& tick) const {
    const uint64_t ns = ms * 1'000'000ULL;
    if (held_until_ns_ == 0 || ns < held_from_ns_ || ns >= held_until_ns_) return false;
    tick = held_tick_;
    return true;
  }

 private:
  uint32_t held_tick_ = 0;
  uint64_t held_from_ns_ = 0;
  uint64_t held_until_ns_ = 0;
  uint64_t held_coarse_until_ns_ = 0;  // a coarse reading before this proves the tick (0: none)
  uint64_t coarse_margin_ns_ = 0;
};

// Monotonic milliseconds as of the latest reading of the host's clock in this
// process. The door reads the clock on every key poll (its tick count); parts
// of the host that only need to know whether a few milliseconds have passed
// since they last looked (the driver's status, the terminal's key pump)
// compare with this instead of reading the clock again on every call. It
// stands still while nothing reads the clock (a simulated clock never does),
// so each such user still reads the clock itself now and then
// (ReadMonotonicMs).
namespace detail {
inline uint64_t recent_ms = 0;
}
inline uint64_t RecentMs() { return detail::recent_ms; }
// Nanoseconds of a clock of the host (vDSO: no system call).
inline uint64_t ReadClockNs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(ts.tv_nsec);
}
// Milliseconds of the coarse monotonic clock (moves once per kernel tick): for
// deadlines and stall limits that need no precision.
inline uint64_t ReadCoarseMs() { return ReadClockNs(CLOCK_MONOTONIC_COARSE) / 1'000'000ULL; }
// Reads the monotonic clock (CLOCK_MONOTONIC) in milliseconds and keeps the
// reading for RecentMs.
uint64_t ReadMonotonicMs();

inline uint32_t Clock::PollTicks() {
  if (held_coarse_until_ns_ != 0) {
    const uint64_t ns = ReadClockNs(CLOCK_MONOTONIC_COARSE);
    if (ns >= held_from_ns_ && ns < held_coarse_until_ns_) {
      // Kept from going back behind a precise reading taken since.
      if (const uint64_t ms = ns / 1'000'000ULL; ms > detail::recent_ms) detail::recent_ms = ms;
      return held_tick_;
    }
  }
  if (held_until_ns_ != 0) {
    // The precise clock (vDSO, no system call), as ReadMonotonicMs reads it.
    const uint64_t ns = ReadClockNs(CLOCK_MONOTONIC);
    detail::recent_ms = ns / 1'000'000ULL;
    // The same bounds as the milliseconds Ticks compares with.
    if (ns >= held_from_ns_ && ns < held_until_ns_) return held_tick_;
  }
  return Ticks();
}

// Ticks of a time of day given in milliseconds since midnight.
constexpr uint32_t TicksFromMs(uint64_t ms) { return static_cast<uint32_t>(ms * 1193180 / 65536000); }
// Milliseconds since midnight at which tick `t` begins (rounded up).
constexpr uint64_t MsFromTicks(uint64_t t) { return (t * 65536000 + 1193179) / 1193180; }

// The host's real clock (local time zone). Ticks run on the monotonic clock
// from the local midnight they were last set to: a step of the wall clock
// (summer time, a time server) neither takes door minutes nor cuts a delay
// short; the next midnight sets them to the wall clock again.
class RealClock final : public Clock {
 public:
  RealClock();
  uint32_t Ticks() override;
  DateTime Now() override;
  uint64_t MonotonicMs() override;
  uint32_t MsUntilNextTick() override;
  uint32_t MsUntilTick(uint32_t tick) override;

 private:
  bool anchored_ = false;
  uint64_t midnight_ms_ = 0;  // monotonic milliseconds at the local midnight the ticks count from
};

// A clock that only moves when a test moves it. Starts at 1999-12-21 16:20:05,
// a Tuesday.
class SimClock final : public Clock {
 public:
  // The BIOS count stops just short of 1800B0h, where it wraps at midnight.
  uint32_t Ticks() override {
    uint32_t t = TicksFromMs(ms_of_day_);
    return t < kTicksPerDay ? t : kTicksPerDay - 1;
  }
  DateTime Now() override;
  uint64_t MonotonicMs() override { return monotonic_ms_; }
  uint32_t MsUntilNextTick() override {
    uint64_t next = MsFromTicks(Ticks() + 1ULL);
    return next > ms_of_day_ ? static_cast<uint32_t>(next - ms_of_day_) : 1;
  }
  uint32_t MsUntilTick(uint32_t tick) override {
    if (tick <= Ticks() || tick >= kTicksPerDay) return MsUntilNextTick();
    uint64_t at = MsFromTicks(tick);
    return at > ms_of_day_ ? static_cast<uint32_t>(at - ms_of_day_) : 1;
  }

  // Sets the date and the time of day; the monotonic clock is not touched.
  void Set(const DateTime& when);
  // Moves time forward, across midnight into the next day if need be.
  void AdvanceMs(uint64_t ms);
  // Moves time forward to the start of the next BIOS tick.
  void AdvanceToNextTick();

 private:
  DateTime date_{1999, 12, 21, 2, 0, 0, 0, 0};  // date part only; time below
  uint64_t ms_of_day_ = (16 * 3600 + 20 * 60 + 5) * 1000ULL;
  uint64_t monotonic_ms_ = 1'000'000;
};

}  // namespace vesk::platform

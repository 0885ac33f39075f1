#include "platform/clock.h"

#include <ctime>

namespace vesk::platform {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

// The coarse clock moves once per kernel tick: it lags the precise one by
// up to its resolution, and by a little more while the kernel catches up
// with its ticks; three resolutions are the margin. A resolution too coarse
// for a 55 ms tick turns the coarse readings off.
RealClock::RealClock() {
  timespec res{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0 || res.tv_sec != 0) return;
  const uint64_t margin = 3 * static_cast<uint64_t>(res.tv_nsec);
  if (margin > 0 && margin <= 30'000'000ULL) SetCoarseMargin(margin);
}

// Out of line: the key poll (flattened) asks only when its held tick is over.
[[gnu::noinline]] uint32_t RealClock::Ticks() {
  uint64_t now = ReadMonotonicMs();
  // Polled far more often than the count moves: while the reading is still
  // within the tick last worked out, that tick is the answer.
  if (uint32_t held = 0; HeldTickAt(now, held)) return held;
  if (!anchored_ || now - midnight_ms_ >= 86'400'000ULL) {
    // Set to the wall clock's local time of day, at start and once a day.
    DateTime t = Now();
    uint64_t of_day = ((t.hour * 60ULL + t.minute) * 60ULL + t.second) * 1000ULL + t.hundredths * 10ULL;
    midnight_ms_ = now - of_day;
    anchored_ = true;
  }
  uint32_t t = TicksFromMs(now - midnight_ms_);
  if (t >= kTicksPerDay) {
    HoldTick(0, 0, 0);  // the last moment of a day: no range to keep
    return kTicksPerDay - 1;
  }
  HoldTick(t, midnight_ms_ + MsFromTicks(t), midnight_ms_ + MsFromTicks(t + 1ULL));
  return t;
}

uint32_t RealClock::MsUntilNextTick() {
  uint32_t ticks = Ticks();
  uint64_t into_day = RecentMs() - midnight_ms_;  // the reading Ticks just took
  uint64_t next = MsFromTicks(ticks + 1ULL);
  return next > into_day ? static_cast<uint32_t>(next - into_day) : 1;
}

uint32_t RealClock::MsUntilTick(uint32_t tick) {
  const uint32_t ticks = Ticks();
  if (tick <= ticks || tick >= kTicksPerDay) return MsUntilNextTick();
  const uint64_t into_day = RecentMs() - midnight_ms_;  // the reading Ticks just took
  const uint64_t at = MsFromTicks(tick);
  return at > into_day ? static_cast<uint32_t>(at - into_day) : 1;
}

DateTime RealClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  DateTime d;
  d.year = static_cast<uint16_t>(local.tm_year + 1900);
  d.month = static_cast<uint8_t>(local.tm_mon + 1);
  d.day = static_cast<uint8_t>(local.tm_mday);
  d.weekday = static_cast<uint8_t>(local.tm_wday);
  d.hour = static_cast<uint8_t>(local.tm_hour);
  d.minute = static_cast<uint8_t>(local.tm_min);
  d.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  d.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10'000'000);
  return d;
}

uint64_t ReadMonotonicMs() {
  // The precise clock (no system call either): waits are timed to end just
  // after a tick begins, and a coarse clock would still show the old tick then.
  const uint64_t ms = ReadClockNs(CLOCK_MONOTONIC) / 1'000'000ULL;
  detail::recent_ms = ms;
  return ms;
}

uint64_t RealClock::MonotonicMs() { return ReadMonotonicMs(); }

DateTime SimClock::Now() {
  DateTime d = date_;
  uint64_t ms = ms_of_day_;
  d.hour = static_cast<uint8_t>(ms / 3'600'000);
  d.minute = static_cast<uint8_t>(ms / 60'000 % 60);
  d.second = static_cast<uint8_t>(ms / 1000 % 60);
  d.hundredths = static_cast<uint8_t>(ms / 10 % 100);
  return d;
}

void SimClock::Set(const DateTime& when) {
  date_ = when;
  ms_of_day_ = ((when.hour * 60ULL + when.minute) * 60ULL + when.second) * 1000ULL + when.hundredths * 10ULL;
}

void SimClock::AdvanceMs(uint64_t ms) {
  monotonic_ms_ += ms;
  ms_of_day_ += ms;
  while (ms_of_day_ >= 86'400'000ULL) {
    ms_of_day_ -= 86'400'000ULL;
    date_.weekday = static_cast<uint8_t>((date_.weekday + 1) % 7);
    if (++date_.day > DaysInMonth(date_.year, date_.month)) {
      date_.day = 1;
      if (++date_.month > 12) {
        date_.month = 1;
        ++date_.year;
      }
    }
  }
}

void SimClock::AdvanceToNextTick() {
  uint32_t next = Ticks() + 1;
  uint64_t target = next >= kTicksPerDay ? 86'400'000ULL : MsFromTicks(next);
  AdvanceMs(target - ms_of_day_);
}

}  // namespace vesk::platform

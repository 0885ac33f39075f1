// The door minute: how many clock ticks (18.2 a second) make one minute of
// the caller's time, for the time accounting and the status bar's clock.
#pragma once

#include <cstdint>

namespace vesk {

inline constexpr uint16_t kTicksPerMinute = 1092;

}  // namespace vesk

// The BBS's records in their file layout: the door's public ones
// (vesk/records.h) are all there are.
#pragma once

#include <cstdint>

#include "vesk/records.h"

namespace vesk {

// The most minutes a caller can have (ExitInfoRecord::TimeLeft): a TimeLeft
// above this at a door minute is taken for a count that wrapped below zero,
// and ends the call.
inline constexpr uint16_t kMaxTimeLeft = 60000;

}  // namespace vesk

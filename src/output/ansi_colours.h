// The colour numbers of ANSI's SGR codes, beside the PC's.
#pragma once

#include <cstdint>

namespace vesk {

// PC colour number to ANSI colour number (its own inverse).
inline constexpr uint8_t AnsiColourTable[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace vesk

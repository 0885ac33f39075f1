// Screen control: colour, cursor moves and clears on both screens, in the
// shortest codes for the caller's emulation (plain text, ANSI or AVATAR).
#pragma once

#include <cstdint>

#include "output/sink.h"  // CurrentAttribute, SetRemoteAttribute
#include "platform/host.h"
#include "vesk/screen.h"  // the colour, cursor and clearing operations

namespace vesk {

// PC colour number to ANSI colour number (its own inverse).
inline constexpr uint8_t AnsiColourTable[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace vesk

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

// Clears the local window and, unless nothing goes to the caller, the
// caller's screen, in the attribute a clear leaves (cyan on black); answers
// whether the caller's screen was cleared. ClearScreen (session/node_messages.cc)
// is this and then the messages other nodes left.
bool ClearBothScreens();

}  // namespace vesk

// Screen control: colour, cursor moves and clears on both screens, in the
// shortest codes for the caller's emulation (plain text, ANSI or AVATAR).
#pragma once

#include <cstdint>

#include "output/ansi_colours.h"  // AnsiColourTable
#include "output/sink.h"  // CurrentAttribute, SetRemoteAttribute
#include "platform/host.h"
#include "vesk/screen.h"  // the colour, cursor and clearing operations

namespace vesk {


// Clears the local window and, unless nothing goes to the caller, the
// caller's screen, in the attribute a clear leaves (cyan on black); answers
// whether the caller's screen was cleared. ClearScreen (session/node_messages.cc)
// is this and then the messages other nodes left.
bool ClearBothScreens();

}  // namespace vesk

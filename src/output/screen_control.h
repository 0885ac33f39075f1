// Screen control: colour, cursor moves and clears on both screens, in the
// shortest codes for the caller's emulation (plain text, ANSI or AVATAR).
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace vesk {

// The local console's text attribute: bits 0-2 foreground, 3 intensity,
// 4-6 background, 7 blink.
inline uint8_t& CurrentAttribute() { return platform::console().attribute; }

// PC colour number to ANSI colour number (its own inverse).
inline constexpr uint8_t AnsiColourTable[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Takes the caller's terminal to show `attribute` now (after codes that set
// it some other way, or a restored screen).
void SetRemoteAttribute(uint8_t attribute);
void SendAttribute();
void SetForeground(uint8_t colour);
void SetBackground(uint8_t colour);
void LowIntensity();
void HighIntensity();
void MoveCursor(uint8_t column, uint8_t row);
void ClearScreen();
void ClearToEndOfLine();
void RepeatChar(char ch, uint8_t count);

}  // namespace vesk

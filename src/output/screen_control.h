// Screen control: colour, cursor moves and clears on both screens, in the
// shortest codes for the caller's emulation (plain text, ANSI or AVATAR).
#pragma once

#include <cstdint>

#include "output/sink.h"  // CurrentAttribute, SetRemoteAttribute
#include "platform/host.h"

namespace vesk {

// PC colour number to ANSI colour number (its own inverse).
inline constexpr uint8_t AnsiColourTable[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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

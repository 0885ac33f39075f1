// The local screen: carries out on the sysop's console and video buffer what
// the output path's parsers found. It is the only output code that writes
// cells: text runs are drawn as runs, ANSI sequences and AVATAR codes change
// the cursor, the attribute and the window's cells here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/ansi_parser.h"

namespace vesk {

// Bytes that went to the caller as text, through the ANSI parser to the
// screen: text runs drawn (in AVATAR insert mode each drawn byte first
// shifts the rest of its row right), sequences carried out.
void ScreenRun(const char* bytes, size_t n);
// Bytes for the local console alone, as the DOS console wrote them (BEL, BS,
// CR and LF acted on, no escape sequences): the program's standard output
// while the door's channels are not installed.
void ScreenConsoleText(const char* bytes, size_t n);

// The local effects of the AVATAR codes (and of the screen control that
// moves and clears), carried out in order with the text around them.
void ScreenMoveBy(int dx, int dy);
void ScreenGoto(int column, int row);
void ScreenClearWindow();
void ScreenClearToEndOfLine();
void ScreenRepeat(uint8_t ch, int count);
void ScreenScrollArea(bool upwards, uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
void ScreenFillArea(uint8_t a, uint8_t ch, uint8_t rows, uint8_t columns);
void ScreenDeleteCharacter();
// The AVATAR codes' own changes of the sink's state, both attributes, the
// blink bit added to them, and insert mode, in the same order.
void ScreenSetAttributes(uint8_t attribute);
void ScreenAddBlink();
void ScreenInsertMode(bool on);

}  // namespace vesk

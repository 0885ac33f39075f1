// PC keyboard scan codes, and how the keys of a terminal become them.
//
// The door knows keys as the PC BIOS gave them: an ordinary key is its
// character, an extended key is 00h followed by the key's scan code. This is
// the one table of those scan codes; the sysop's terminal (terminal_view.cc)
// binds terminal key sequences to them from here.
#pragma once

#include <cstdint>

#include "vesk/keys.h"  // vesk::scan

namespace vesk::platform {

// The extended keys' scan codes are the door's public ones (vesk/keys.h).
namespace scan = ::vesk::scan;

// Scan codes of the letter keys, 'a' to 'z': what Alt with the letter gives.
inline constexpr uint8_t kLetterScanCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,  // a b c d e f g h i
    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,  // j k l m n o p q r
    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,        // s t u v w x y z
};

// The scan code of Alt with an ordinary character (either case of a letter,
// the digits, '-' and '='), or 0 when the PC has no such key.
constexpr uint8_t AltScanOf(char32_t c) {
  if (c >= 'a' && c <= 'z') return kLetterScanCodes[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScanCodes[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(scan::kAlt1 + (c - '1'));
  if (c == '0') return scan::kAlt1 + 9;
  if (c == '-') return scan::kAltMinus;
  if (c == '=') return scan::kAltEquals;
  return 0;
}

// One row per key that gives an extended code: the terminfo capability of
// the plain key, the tail of xterm's sequence for it with a modifier (ESC "["
// then this, '#' standing for the modifier digit: 2 Shift, 3 Alt, 5 Ctrl),
// the capability stem of the modified key (kUP3, kUP5 ...; null for the
// function keys, whose modified forms are kf13 and up), and its PC scan codes
// plain, with Shift, with Ctrl and with Alt. Shift with a cursor key gives the
// plain key's code, as the BIOS did for the grey keys.
struct ExtendedKeyRow {
  const char* capability;
  const char* xterm_modified;
  const char* modified_stem;
  uint8_t plain, shift, ctrl, alt;
};

inline constexpr ExtendedKeyRow kExtendedKeys[] = {
    {"kcuu1", "1;#A", "kUP", 0x48, 0x48, 0x8D, 0x98},
    {"kcud1", "1;#B", "kDN", 0x50, 0x50, 0x91, 0xA0},
    {"kcub1", "1;#D", "kLFT", 0x4B, 0x4B, 0x73, 0x9B},
    {"kcuf1", "1;#C", "kRIT", 0x4D, 0x4D, 0x74, 0x9D},
    {"khome", "1;#H", "kHOM", 0x47, 0x47, 0x77, 0x97},
    {"kend", "1;#F", "kEND", 0x4F, 0x4F, 0x75, 0x9F},
    {"kpp", "5;#~", "kPRV", 0x49, 0x49, 0x84, 0x99},
    {"knp", "6;#~", "kNXT", 0x51, 0x51, 0x76, 0xA1},
    {"kich1", "2;#~", "kIC", 0x52, 0x52, 0x92, 0xA2},
    {"kdch1", "3;#~", "kDC", 0x53, 0x53, 0x93, 0xA3},
    {"kf1", "1;#P", nullptr, 0x3B, 0x54, 0x5E, 0x68},
    {"kf2", "1;#Q", nullptr, 0x3C, 0x55, 0x5F, 0x69},
    {"kf3", "1;#R", nullptr, 0x3D, 0x56, 0x60, 0x6A},
    {"kf4", "1;#S", nullptr, 0x3E, 0x57, 0x61, 0x6B},
    {"kf5", "15;#~", nullptr, 0x3F, 0x58, 0x62, 0x6C},
    {"kf6", "17;#~", nullptr, 0x40, 0x59, 0x63, 0x6D},
    {"kf7", "18;#~", nullptr, 0x41, 0x5A, 0x64, 0x6E},
    {"kf8", "19;#~", nullptr, 0x42, 0x5B, 0x65, 0x6F},
    {"kf9", "20;#~", nullptr, 0x43, 0x5C, 0x66, 0x70},
    {"kf10", "21;#~", nullptr, 0x44, 0x5D, 0x67, 0x71},
    {"kf11", "23;#~", nullptr, 0x85, 0x87, 0x89, 0x8B},
    {"kf12", "24;#~", nullptr, 0x86, 0x88, 0x8A, 0x8C},
};

// The Alt form of an extended key (what ESC followed by the key means), or 0.
constexpr uint8_t AltVariantOf(uint8_t plain_scan) {
  for (const ExtendedKeyRow& row : kExtendedKeys) {
    if (row.plain == plain_scan) return row.alt;
  }
  return 0;
}

// A key as the door reads it: `code` alone, or 00h and then `code`.
struct PcKey {
  uint8_t code = 0;
  bool extended = false;
};

// Further keys by terminfo capability, and sequences that terminals send for
// the plain keys when their terminfo entry names other ones (xterm's SS3 and
// CSI forms are derived from kExtendedKeys; these are the rest).
struct TerminalKeyBinding {
  const char* text;  // capability name, or the sequence itself
  PcKey key;
};

inline constexpr TerminalKeyBinding kOtherKeyCapabilities[] = {
    {"kbs", {0x08, false}},  // Backspace is BS, whatever the terminal sends
    {"kspd", {0x1A, false}},  // Ctrl-Z, which the Linux console's entry names the suspend key
    {"kent", {0x0D, false}},  // keypad Enter
    {"kcbt", {scan::kShiftTab, true}},
    {"ka1", {scan::kHome, true}},
    {"ka3", {scan::kPgUp, true}},
    {"kb2", {scan::kCenter, true}},
    {"kc1", {scan::kEnd, true}},
    {"kc3", {scan::kPgDn, true}},
    {"kfnd", {scan::kHome, true}},  // vt220 Find and Select sit where Home and End are
    {"kslt", {scan::kEnd, true}},
};

inline constexpr TerminalKeyBinding kOtherKeySequences[] = {
    {"\x1b[Z", {scan::kShiftTab, true}},
    {"\x1b[1~", {scan::kHome, true}},  // vt220, tmux, screen, the Linux console
    {"\x1b[4~", {scan::kEnd, true}},
    {"\x1b[7~", {scan::kHome, true}},  // rxvt
    {"\x1b[8~", {scan::kEnd, true}},
    {"\x1bOE", {scan::kCenter, true}},
    {"\x1b[E", {scan::kCenter, true}},
    {"\x1b[11~", {0x3B, true}},  // F1-F4 of vt220 and rxvt
    {"\x1b[12~", {0x3C, true}},
    {"\x1b[13~", {0x3D, true}},
    {"\x1b[14~", {0x3E, true}},
    {"\x1b[[A", {0x3B, true}},  // F1-F5 of the Linux console
    {"\x1b[[B", {0x3C, true}},
    {"\x1b[[C", {0x3D, true}},
    {"\x1b[[D", {0x3E, true}},
    {"\x1b[[E", {0x3F, true}},
};

}  // namespace vesk::platform

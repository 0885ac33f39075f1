// The sysop's hot keys as the key poll finds them: one handler per local
// scan code, called from the poll (console/key_input.cc) with the stop keys
// suspended. What the handlers do is the session's (session/hot_keys.h,
// InstallDefaultHotKeys fills the table); a door may put its own in.
#pragma once

#include <array>
#include <cstdint>

namespace vesk {

using HotKeyHandler = void (*)();

inline constexpr int kHotKeySlots = 151;  // scan codes 0..150

struct HotKeyState {
  std::array<HotKeyHandler, kHotKeySlots> HotKeyTable{};
  uint32_t NoiseSeed = 0;  // the line-noise generator (session/hot_keys.cc); 0 until first used

  bool operator==(const HotKeyState&) const = default;
};

HotKeyState& HotKeys();

}  // namespace vesk

// Sysop hot keys: handlers bound to local extended keys by scan code.
#pragma once

#include <array>

namespace vesk {

using HotKeyHandler = void (*)();

inline constexpr int kHotKeySlots = 151;  // scan codes 0..150

struct HotKeyState {
  std::array<HotKeyHandler, kHotKeySlots> HotKeyTable{};

  bool operator==(const HotKeyState&) const = default;
};

HotKeyState& HotKeys();

// Empties the table and installs the door's own handlers.
void InstallDefaultHotKeys();

}  // namespace vesk

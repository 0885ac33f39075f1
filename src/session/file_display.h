// Display files: the variant for the caller's emulation, shown with paging,
// the pause question and stop keys.
#pragma once

#include <cstdint>
#include <string_view>
#include "vesk/screen.h"  // DisplayFile

namespace vesk {

struct FileDisplayState {
  bool DisplayActive = false;
  uint8_t DisplayPaging = 0;
  uint8_t DisplayDepth = 0;  // displays in progress, the outermost one included

  bool operator==(const FileDisplayState&) const = default;
};

FileDisplayState& FileDisplay();

}  // namespace vesk

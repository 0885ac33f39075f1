// Display files: the variant for the caller's emulation, shown with paging,
// the pause question and stop keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

struct FileDisplayState {
  bool DisplayActive = false;
  uint8_t DisplayPaging = 0;
  uint8_t DisplayDepth = 0;  // displays in progress, the outermost one included

  bool operator==(const FileDisplayState&) const = default;
};

FileDisplayState& FileDisplay();

// 0 shown to the end, 1 no file, 2 quit at the pause, else the stop key typed.
uint8_t DisplayFile(std::string_view name, std::string_view keys, uint8_t paging);

}  // namespace vesk

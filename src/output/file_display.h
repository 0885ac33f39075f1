// Display files: the variant for the caller's emulation, shown with paging,
// the pause question and stop keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

// How deep displays may nest (a file shown by a code in a shown file): a file
// that shows itself stops there instead of exhausting the stack.
inline constexpr uint8_t kMaxDisplayDepth = 8;

struct FileDisplayState {
  bool DisplayActive = false;
  uint8_t DisplayPaging = 0;
  uint8_t Depth = 0;  // displays running now, the outermost included
};

FileDisplayState& FileDisplay();

// 0 shown to the end, 1 no file, 2 quit at the pause, else the stop key typed.
uint8_t DisplayFile(std::string_view name, std::string_view keys, uint8_t paging);

}  // namespace vesk

/*
 * Turns one captured line into cells in a single walk over its bytes. A sequence starting with ESC
 * [ gives no cell: one ending in m changes the running style, the others are skipped. Each other
 * character takes a copy of that style, so a colour lasts until a later code changes it.
 */
#include "support/tmux_capture.h"

#include <cstdlib>
#include <sstream>

namespace vesk::testing {

std::vector<CapturedCell> ParseCaptureLine(const std::string& line) {
  std::vector<CapturedCell> cells;
  CapturedCell style;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = line.find_first_of("ABCDEFGHJKmsu", i + 2);
      // An unfinished sequence ends the parse; the cells read so far are returned.
      if (end == std::string::npos) break;
      if (line[end] == 'm') {
        std::vector<int> params;
        std::istringstream in(line.substr(i + 2, end - i - 2));
        for (std::string p; std::getline(in, p, ';');) params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
        // ESC [ m without parameters is a reset, the same as 0.
        if (params.empty()) params.push_back(0);
        for (size_t k = 0; k < params.size(); ++k) {
          int p = params[k];
          if (p == 0) style = CapturedCell{};
          else if (p == 1) style.bold = true;
          else if (p == 5) style.blink = true;
          else if (p == 22) style.bold = false;
          else if (p == 25) style.blink = false;
          else if (p >= 30 && p <= 37) style.fg = p - 30;
          else if (p == 39) style.fg = -1;
          else if (p >= 40 && p <= 47) style.bg = p - 40;
          else if (p == 49) style.bg = -1;
          else if (p >= 90 && p <= 97) style.fg = p - 90 + 8;
          else if (p >= 100 && p <= 107) style.bg = p - 100 + 8;
          else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (p == 38 ? style.fg : style.bg) = params[k + 2];
            // Skips the 5 and the colour number: in 38;5;1 they would otherwise read as blink and
            // bold.
            k += 2;
          }
        }
      }
      i = end + 1;
      continue;
    }
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    CapturedCell cell = style;
    cell.text = line.substr(i, len);
    cells.push_back(cell);
    i += len;
  }
  return cells;
}

}  // namespace vesk::testing

// One row of `tmux capture-pane -e` read back as cells: each cell's text (one
// UTF-8 character) and the terminal colours its SGR codes set.
#pragma once

#include <string>
#include <vector>

namespace vesk::testing {

struct CapturedCell {
  std::string text;
  int fg = -1, bg = -1;  // terminal colour numbers; -1: the terminal's default
  bool bold = false, blink = false;
  // The terminal's foreground as one of 16 (bright either as 8-15 or bold)
  // and its background, defaults as light grey on black.
  int Foreground16() const {
    int f = fg < 0 ? 7 : fg;
    return (bold && f < 8) ? f + 8 : f;
  }
  int Background16() const { return bg < 0 ? 0 : bg; }
};

std::vector<CapturedCell> ParseCaptureLine(const std::string& line);

}  // namespace vesk::testing

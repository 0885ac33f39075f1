// Inline codes in the door's text: backtick codes and the RemoteAccess
// control codes (06h, 0Bh and the single control bytes).
#pragma once

#include <string>

namespace vesk {

struct InlineCodeState {
  bool BacktickCodesEnabled = true;
  bool ControlCodesEnabled = true;
  // Text from other callers (node messages): the run and file-display codes
  // are shown as plain text instead of acting.
  bool Untrusted = false;
  // ... the pending code and the collections live here too
};

InlineCodeState& InlineCodes();

// Appends to `out` the text to show for ch (usually ch itself; nothing while
// a code is being collected; the value a code stands for).
void ExpandInlineCode(char ch, std::string& out);
// The text that the RemoteAccess control code `ctrl` (06h or 0Bh) followed by
// ch stands for, as ExpandInlineCode would return it, without touching the
// pending state of the expander and without carrying out any action. The
// output channel measures lines with it before centring them.
std::string ExpandControlCodeForMeasure(char ctrl, char ch);

}  // namespace vesk

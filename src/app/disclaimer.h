// The disclaimer door: shows the disclaimer, lets the caller choose YES or NO!
// with the cursor keys and Enter, logs the outcome, hangs up on NO!, shows the
// credits and hands the caller back to the BBS.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace varnotte {

// The eight values of varnotte.cfg, in file order.
struct VarnotteConfig {
  uint8_t YesColumn = 0;
  uint8_t YesRow = 0;
  uint8_t NoColumn = 0;
  uint8_t NoRow = 0;
  uint8_t SelectedForeground = 0;
  uint8_t SelectedBackground = 0;
  uint8_t NormalForeground = 0;
  uint8_t NormalBackground = 0;
};

// Reads the eight number tokens of varnotte.cfg's text. A token that is not a
// number is run-time error 106; the end of the text gives 0 for the values
// not read. With the file's name in `source`, the sysop gets a line on
// standard error for a token that is no number, for each column, row or
// colour out of range (naming the line and what was taken) and for a file
// that ends before its eighth value.
VarnotteConfig ParseVarnotteConfig(std::string_view text, std::string_view source = {});

// The main body; ends the program with exit code 0.
void DisclaimerMain();
void ShowCredits();

}  // namespace varnotte

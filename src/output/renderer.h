// The local terminal renderer: AVATAR codes and ANSI sequences in the door's
// output carried out on the sysop's screen as the caller's terminal shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vesk {

struct RendererState {
  std::string AvatarSequence;  // the AVATAR code being collected (at most 255 bytes)
  bool AvatarInsertMode = false;
  bool AnsiInEscape = false;
  std::array<uint8_t, 100> AnsiParams{};  // numbered from 1 in the text; index 0 here is parameter 1
  uint8_t AnsiParamIndex = 0;             // 0: no parameter yet
  uint8_t AnsiSavedColumn = 0;
  uint8_t AnsiSavedRow = 0;
};

RendererState& Renderer();

// Sees every output byte first; appends to `out` what goes on to the inline
// codes: b itself, nothing, or the collected bytes of an unknown code.
void AvatarFilter(uint8_t b, std::string& out);
// Shows one byte that went to the caller on the local console.
void RenderLocal(uint8_t b);

}  // namespace vesk

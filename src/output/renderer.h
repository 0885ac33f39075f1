// The local terminal renderer: AVATAR codes and ANSI sequences in the door's
// output carried out on the sysop's screen as the caller's terminal shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "output/avatar_parser.h"
#include "output/byte_scan.h"

namespace vesk {


// The AVATAR filter's own state: the code being collected, the depth of
// pattern repeats being written out, and the repeat budget of other callers'
// text. Changed only through the operations below.
class RendererState {
 public:
  // How many bytes of a code have been collected (0 between codes).
  uint8_t PendingLength() const { return avatar_.Length; }
  // How many pattern repeats are being written out right now.
  uint8_t PatternDepth() const { return pattern_depth_; }

  bool operator==(const RendererState&) const = default;

 private:
  friend struct AvatarCodes;  // the filter's steps (output/renderer.cc)

  AvatarParserState avatar_;  // the AVATAR code being collected
  // How many AVATAR pattern repeats are being written out right now (the
  // pattern's text passes through the output path again, nested).
  uint8_t pattern_depth_ = 0;
  // How many characters AVATAR repeats may still write while other callers'
  // text is shown (untrusted inline codes): set for each showing of it, and
  // spent by every repeat in it; a repeat beyond it writes its character or
  // pattern once.
  uint16_t untrusted_repeat_budget_ = 0;
};

// The repeat budget of one showing of other callers' text: two screens.
inline constexpr uint16_t kUntrustedRepeatBudget = 4000;

RendererState& Renderer();

// A fresh repeat budget for one showing of other callers' text.
void StartUntrustedRepeatBudget();
// Drops an AVATAR code still being collected (none of it has gone to the
// caller or the local screen yet): the end of other callers' text, whose
// unfinished code must not be finished by the door's own text and carried
// out as the door's (a pattern of theirs repeated with its codes acting).
void DropUnfinishedAvatarCode();

// Where a pattern repeat writes its pattern's text: the output channel the
// filter's bytes came from (DoorWrite), so that the text passes through the
// whole output path again, nested.
using AvatarWriter = void (*)(std::string_view text);

// Sees every output byte first; appends to `out` what goes on to the inline
// codes: b itself, nothing, or the collected bytes of an unknown code. A
// pattern repeat writes its text through `write`.
void AvatarFilter(uint8_t b, std::string& out, AvatarWriter write);
// Shows one byte that went to the caller on the local console.
void RenderLocal(uint8_t b);

// The bytes that start an AVATAR code (0Ch, 16h, 19h), marked 1. While no
// code is being collected (AvatarCollecting false) AvatarFilter hands every
// other byte on as it is, so the output channel passes runs of them whole.
const ByteTable& AvatarCodeStarts();
bool AvatarCollecting();

}  // namespace vesk

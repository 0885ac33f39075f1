// The local terminal renderer: AVATAR codes and ANSI sequences in the door's
// output carried out on the sysop's screen as the caller's terminal shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "output/ansi_parser.h"
#include "output/avatar_parser.h"
#include "output/byte_scan.h"

namespace vesk {


struct RendererState {
  AvatarParserState Avatar;  // the AVATAR code being collected
  AnsiParserState Ansi;  // the local screen's ANSI parser
  uint8_t AnsiSavedColumn = 0;
  uint8_t AnsiSavedRow = 0;
  // How many AVATAR pattern repeats are being written out right now (the
  // pattern's text passes through the output path again, nested).
  uint8_t PatternDepth = 0;
  // How many characters AVATAR repeats may still write while other callers'
  // text is shown (untrusted inline codes): set for each showing of it, and
  // spent by every repeat in it; a repeat beyond it writes its character or
  // pattern once.
  uint16_t UntrustedRepeatBudget = 0;

  bool operator==(const RendererState&) const = default;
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

// Sees every output byte first; appends to `out` what goes on to the inline
// codes: b itself, nothing, or the collected bytes of an unknown code.
void AvatarFilter(uint8_t b, std::string& out);
// Shows one byte that went to the caller on the local console.
void RenderLocal(uint8_t b);
// Shows bytes that went to the caller, as RenderLocal of each in turn would;
// text outside escape sequences goes to the console as whole runs.
void RenderLocalRun(const char* bytes, size_t n);

// The bytes that start an AVATAR code (0Ch, 16h, 19h), marked 1. While no
// code is being collected (AvatarCollecting false) AvatarFilter hands every
// other byte on as it is, so the output channel passes runs of them whole.
const ByteTable& AvatarCodeStarts();
bool AvatarCollecting();

}  // namespace vesk

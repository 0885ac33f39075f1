// Fuzz targets for the parsers of the output path with the local screen:
// the caller's bytes through the ANSI parser (an ANSI caller) or the AVATAR
// parser (an AVATAR caller) to both screens, inline codes off, so that
// every byte reaches a parser. A parser keeps its place in a sequence from
// one write to the next, so the same bytes cut anywhere, or written a byte at
// a time, must leave the same screens: the same cells, cursor, window,
// attributes and modes, and the same bytes sent to the caller.
//
// The input: 1 byte where to cut (a fraction of the text), 1 byte the size of
// the pieces of the third run, then the text. One source for two targets:
// VESK_FUZZ_KIND is "ansi_split" or "avatar_split".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/output_harness.h"
#include "lifecycle/program.h"
#include "output/inline_codes.h"
#include "output/text_channel.h"

#ifndef VESK_FUZZ_KIND
#error "VESK_FUZZ_KIND names the caller's terminal"
#endif

namespace {

using namespace vesk;
namespace fuzz = vesk::fuzz;

constexpr std::string_view kKind = VESK_FUZZ_KIND;
const fuzz::CallerTerminal kTerminal =
    kKind == "avatar_split" ? fuzz::CallerTerminal::kAvatar : fuzz::CallerTerminal::kAnsi;

std::string_view text;
size_t piece = 0;  // 0: the whole text at once

void WriteInPieces() {
  std::string_view rest = text;
  const size_t n = piece == 0 ? rest.size() + 1 : piece;
  while (!rest.empty()) {
    const size_t k = rest.size() < n ? rest.size() : n;
    DoorWrite(rest.substr(0, k));
    rest.remove_prefix(k);
  }
}

size_t cut = 0;
void WriteCut() {
  DoorWrite(text.substr(0, cut));
  DoorWrite(text.substr(cut));
}

fuzz::ScreenSnapshot Run(void (*body)(), bool status_line) {
  fuzz::ResetOutput(kTerminal, status_line);
  InlineCodes().ControlCodesEnabled = false;
  InlineCodes().BacktickCodesEnabled = false;
  RunProgram(body);
  return fuzz::Snapshot();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A parser's state is a few bytes: short texts reach all of it, and three
  // runs of each are what the target costs.
  if (size < 2 || size > 512) return 0;
  text = std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2);
  const bool status_line = (data[1] & 0x80) != 0;
  piece = 0;
  const fuzz::ScreenSnapshot whole = Run(WriteInPieces, status_line);
  cut = text.size() * data[0] / 255;
  fuzz::Require(Run(WriteCut, status_line) == whole, "the text cut in two left other screens than whole");
  piece = 1 + (data[1] & 0x7F) % 7;
  fuzz::Require(Run(WriteInPieces, status_line) == whole, "the text in small pieces left other screens than whole");
  return 0;
}

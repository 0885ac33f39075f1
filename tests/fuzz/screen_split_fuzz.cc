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
#include <cstdio>
#include <string_view>

#include "core/program.h"
#include "fuzz/output_harness.h"
#include "lifecycle/run_program.h"
#include "output/text_channel.h"
#include "session/inline_codes.h"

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

// Says on standard error where two runs' screens differ.
void Describe(const fuzz::ScreenSnapshot& a, const fuzz::ScreenSnapshot& b) {
  for (size_t i = 0; i < a.cells.size() && i < b.cells.size(); ++i) {
    if (a.cells[i] != b.cells[i]) {
      std::fprintf(stderr, "cell %zu (row %zu column %zu, %s): %02x whole, %02x cut\n", i / 2, i / 160 + 1,
                   i % 160 / 2 + 1, i % 2 == 0 ? "character" : "attribute", static_cast<uint8_t>(a.cells[i]),
                   static_cast<uint8_t>(b.cells[i]));
      break;
    }
  }
  if (a.cursor_x != b.cursor_x || a.cursor_y != b.cursor_y) {
    std::fprintf(stderr, "cursor: %d,%d whole, %d,%d cut\n", a.cursor_x, a.cursor_y, b.cursor_x, b.cursor_y);
  }
  if (a.attribute != b.attribute || a.remote_attribute != b.remote_attribute) {
    std::fprintf(stderr, "attributes: %02x/%02x whole, %02x/%02x cut\n", a.attribute, a.remote_attribute, b.attribute,
                 b.remote_attribute);
  }
  if (a.insert_mode != b.insert_mode) std::fprintf(stderr, "insert mode: %d whole, %d cut\n", a.insert_mode, b.insert_mode);
  if (a.sent != b.sent) {
    std::fprintf(stderr, "sent whole:");
    for (unsigned char c : a.sent) std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\nsent cut:  ");
    for (unsigned char c : b.sent) std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\n");
  }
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
  const fuzz::ScreenSnapshot in_two = Run(WriteCut, status_line);
  if (!(in_two == whole)) Describe(whole, in_two);
  fuzz::Require(in_two == whole, "the text cut in two left other screens than whole");
  piece = 1 + (data[1] & 0x7F) % 7;
  const fuzz::ScreenSnapshot in_pieces = Run(WriteInPieces, status_line);
  if (!(in_pieces == whole)) Describe(whole, in_pieces);
  fuzz::Require(in_pieces == whole, "the text in small pieces left other screens than whole");
  return 0;
}

// What art tools append to an ANSI screen they saved: the end-of-file mark
// 1Ah, an optional COMNT block of 64-byte comment lines, and the 128-byte
// SAUCE record with the screen's title, author, size and character-cell
// layout. Tests build their own screens with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testing {

// The 128-byte record for a screen of `screen_size` bytes with `comments`
// comment lines. Its binary fields hold what a tool writes for an 80 x 25
// ANSI screen (data type 1, file type 1: bytes 01h among them).
inline std::string SauceRecord(uint32_t screen_size, uint8_t comments) {
  auto field = [](std::string text, size_t width, char fill) {
    text.resize(width, fill);
    return text;
  };
  auto le = [](uint32_t v, size_t bytes) {
    std::string out;
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
  };
  std::string r = "SAUCE00";
  r += field("Harbour at dusk", 35, ' ');
  r += field("varnotte tests", 20, ' ');
  r += field("node one", 20, ' ');
  r += "20261231";
  r += le(screen_size, 4);
  r += le(1, 1);   // data type: character
  r += le(1, 1);   // file type: ANSI
  r += le(80, 2);  // columns
  r += le(25, 2);  // rows
  r += le(0, 2);
  r += le(0, 2);
  r += le(comments, 1);
  r += le(1, 1);  // flags: blink as bright background
  r += field("IBM VGA", 22, '\0');
  return r;
}

// `screen` as a tool saves it: the mark (unless `mark` is false), the comment
// block when there are comments, and the record.
inline std::string WithSauce(const std::string& screen, const std::vector<std::string>& comments = {},
                             bool mark = true) {
  std::string file = screen;
  if (mark) file += '\x1a';
  if (!comments.empty()) {
    file += "COMNT";
    for (std::string line : comments) {
      line.resize(64, ' ');
      file += line;
    }
  }
  return file + SauceRecord(static_cast<uint32_t>(screen.size()), static_cast<uint8_t>(comments.size()));
}

}  // namespace vesk::testing

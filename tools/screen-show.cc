// screen-show: prints the door's local screen as text, from the file the door
// keeps it in when started with VESK_VIDEO=FILE (80 x 25 cells of character
// and attribute, 4000 bytes). Characters are shown as their code page 437
// glyphs in UTF-8; trailing blanks and trailing empty rows are left out.
//
//   screen-show FILE [--rows FIRST-LAST] [--mark ATTR]
//
// --rows picks the rows (1-based; default 1-25). --mark ATTR (two hex digits,
// such as 1F for white on blue) puts a line of "^" under every row that has
// cells in exactly that attribute, under those cells: how a highlight shows
// in a log without colours.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: screen-show FILE [--rows FIRST-LAST] [--mark ATTR]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage();
  std::string path = argv[1];
  int first = 1, last = kRows, mark = -1;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d-%d", &first, &last) != 2) Usage();
    } else if (a == "--mark" && i + 1 < argc) {
      char* end = nullptr;
      mark = static_cast<int>(std::strtol(argv[++i], &end, 16));
      if (*end != '\0' || mark < 0 || mark > 255) Usage();
    } else {
      Usage();
    }
  }
  if (first < 1) first = 1;
  if (last > kRows) last = kRows;

  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < static_cast<size_t>(kColumns * kRows * 2)) {
    std::fprintf(stderr, "screen-show: %s holds no screen (%zu bytes)\n", path.c_str(), bytes.size());
    return 1;
  }

  std::vector<std::string> lines;
  for (int row = first; row <= last; ++row) {
    std::string text, marks;
    for (int column = 0; column < kColumns; ++column) {
      size_t at = static_cast<size_t>(((row - 1) * kColumns + column) * 2);
      auto ch = static_cast<uint8_t>(bytes[at]);
      auto attr = static_cast<uint8_t>(bytes[at + 1]);
      text.push_back(ch == 0 ? ' ' : static_cast<char>(ch));
      marks.push_back(attr == mark ? '^' : ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!marks.empty() && marks.back() == ' ') marks.pop_back();
    lines.push_back(vesk::platform::Cp437ToUtf8(text));
    if (!marks.empty()) lines.push_back(marks);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

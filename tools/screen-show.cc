// screen-show: prints the door's local screen as text, from the file the door
// keeps it in when started with VESK_VIDEO=FILE (80 x 25 cells of character
// and attribute, 4000 bytes). Characters are shown as their code page 437
// glyphs in UTF-8; trailing blanks and trailing empty rows are left out.
//
// The options are explained in kUsage below (screen-show --help).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tool_args.h"

namespace {

// The size check and the cell offsets both come from these two constants: 80 * 25 cells of 2 bytes
// make 4000.
constexpr int kColumns = 80;
constexpr int kRows = 25;

const vesk::tools::ToolUsage kUsage{
    "screen-show", "usage: screen-show FILE [--rows FIRST-LAST] [--mark ATTR]\n",
    "Prints the door's local screen as text, from the file the door keeps it in when\n"
    "started with VESK_VIDEO=FILE (80 x 25 cells of character and attribute, 4000 bytes).\n"
    "Characters are shown as their code page 437 glyphs in UTF-8; trailing blanks and\n"
    "trailing empty rows are left out.\n"
    "\n"
    "  --rows FIRST-LAST  the rows to print, 1-based (default 1-25)\n"
    "  --mark ATTR        two hex digits (1F: white on blue): a line of \"^\" under every row\n"
    "                     that has cells in exactly that attribute, under those cells\n"
    "  --help             this text\n"};

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  // With mark at -1 no cell matches, since attributes run from 0 to 255, and so no marker lines
  // appear.
  int first = 1, last = kRows, mark = -1;
  vesk::tools::ToolArgs args(kUsage, argc, argv);
  while (args.Next()) {
    if (args.Is("--rows")) {
      const std::string rows = args.Value();
      char tail = '\0';
      // The extra %c catches trailing text: "1-23" converts two items and passes, "1-23x" converts
      // three and "5" only one, and both are refused.
      if (std::sscanf(rows.c_str(), "%d-%d%c", &first, &last, &tail) != 2) args.Wrong("--rows takes FIRST-LAST, such as 1-23");
    } else if (args.Is("--mark")) {
      const std::string attr = args.Value();
      char* end = nullptr;
      mark = static_cast<int>(std::strtol(attr.c_str(), &end, 16));
      // strtol stops at the first character that is no hex digit, so end must have reached the
      // terminator: "1F" gives 31, "1G" is refused.
      if (attr.empty() || *end != '\0' || mark < 0 || mark > 255) args.Wrong("--mark takes an attribute of two hex digits");
    } else if (path.empty() && !args.IsOption()) {
      path = args.Arg();
    } else {
      args.Unknown();
    }
  }
  if (path.empty()) args.Wrong("no screen file given");
  // Clamping keeps every offset below inside the 4000 bytes: 0-99 becomes 1-25. If first is still
  // greater than last, the loop does not run and nothing is printed.
  if (first < 1) first = 1;
  if (last > kRows) last = kRows;

  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and is reported here too, with 0 bytes. Bytes
  // beyond the screen are ignored.
  if (bytes.size() < static_cast<size_t>(kColumns * kRows * 2)) {
    std::fprintf(stderr, "screen-show: %s holds no screen (%zu bytes)\n", path.c_str(), bytes.size());
    return 1;
  }

  std::vector<std::string> lines;
  for (int row = first; row <= last; ++row) {
    std::string text, marks;
    for (int column = 0; column < kColumns; ++column) {
      // Rows count from 1 and columns from 0: row 2, column 3 is cell 83, its character at byte
      // 166 and its attribute at 167.
      size_t at = static_cast<size_t>(((row - 1) * kColumns + column) * 2);
      auto ch = static_cast<uint8_t>(bytes[at]);
      auto attr = static_cast<uint8_t>(bytes[at + 1]);
      // A NUL cell becomes a space so that the trimming below removes it like other blanks.
      text.push_back(ch == 0 ? ' ' : static_cast<char>(ch));
      marks.push_back(attr == mark ? '^' : ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!marks.empty() && marks.back() == ' ') marks.pop_back();
    // Conversion waits until after the trimming, because a glyph may take several bytes in UTF-8.
    lines.push_back(vesk::platform::Cp437ToUtf8(text));
    // A blank row with marked cells keeps its empty line, as the marker line after it stops the
    // final trimming.
    if (!marks.empty()) lines.push_back(marks);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

// The built door showing long ANSI art to a telnet caller: the sysop's
// screen it keeps (VESK_VIDEO) holds the art's last frame cell for cell, text
// and the AVATAR codes' colours, and the door does it all on its one thread.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/door_process.h"
#include "support/printable.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vesk::testing {
namespace {

using std::chrono::milliseconds;

// About 1 MB of art, the same every run: coloured runs of block characters
// and letters, rows that wrap and scroll the window, jumps, saved and
// restored positions, cleared line ends, blinking and bright colours.
std::string LongArt() {
  std::string art = "\x1b[0m\x1b[2J\x1b[H";
  uint32_t x = 12345;
  auto next = [&](uint32_t below) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % below;
  };
  static const char kShapes[] = "\xB0\xB1\xB2\xDB\xDC\xDF ABCXYZ";
  while (art.size() < (1u << 20)) {
    switch (next(20)) {
      case 0: art += "\x1b[" + std::to_string(1 + next(23)) + ";" + std::to_string(1 + next(79)) + "H"; break;
      case 1: art += "\x1b[s\x1b[" + std::to_string(1 + next(20)) + ";1H*\x1b[u"; break;
      case 2: art += "\x1b[K"; break;
      case 3: art += "\r\n"; break;
      case 4: art += "\x1b[5;" + std::to_string(30 + next(8)) + "m"; break;
      default: art += "\x1b[" + std::string(next(2) ? "1;" : "0;") + std::to_string(30 + next(8)) + ";" +
                      std::to_string(40 + next(8)) + "m";
    }
    const uint32_t run = 1 + next(12);
    for (uint32_t i = 0; i < run; ++i) art += kShapes[next(sizeof kShapes - 1)];
  }
  // Then a last frame over a cleared screen, every row its own, with the
  // AVATAR codes' colour and repeat among the text, drawn after a megabyte
  // of everything else.
  art += "\x1b[0m\x1b[2J";
  for (int row = 1; row <= 21; ++row) {
    art += "\x1b[" + std::to_string(row) + ";" + std::to_string(1 + row % 5) + "H\x1b[" + std::to_string(30 + row % 8) +
           "mrow " + std::to_string(row);
    art += std::string("\x16\x01") + static_cast<char>(0x10 + row) + " avatar ";
    art += std::string("\x19") + static_cast<char>(kShapes[row % (sizeof kShapes - 1)]) + static_cast<char>(row + 3);
    art += "\x1b[0;1;" + std::to_string(31 + row % 7) + "m " + std::to_string(row * 7919);
  }
  return art + "\x1b[0m\r\nTHE END OF THE ART";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Threads(pid_t pid) {
  int count = 0;
  if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (dirent* e = readdir(d)) count += e->d_name[0] != '.';
    closedir(d);
  }
  return count;
}

struct Shown {
  std::string cells;  // the text area, rows 1-23: 3680 bytes of character and attribute
  int threads = 0;    // the door's threads while it waits at the labels
};

// Runs the door with the art and waits, with the caller, until both labels
// are on the caller's screen and on the sysop's: the art before them is then
// drawn whole, and nothing changes the text area until a key.
Shown ShowArt(const std::string& art) {
  TempDir files;
  const std::string video = files / "screen";
  DoorRunOptions o;
  o.varnotte_ans = art;
  o.env["VESK_VIDEO"] = video;
  DoorProcess door(o);
  door.Start();
  Shown shown;
  EXPECT_TRUE(door.client().ReadUntil(LabelsDrawn)) << door.Stderr();
  EXPECT_TRUE(WaitUntil([&] {
    const std::string screen = ReadWhole(video);
    std::string text;
    for (size_t i = 0; i < screen.size(); i += 2) text += screen[i];
    return text.find("   YES   ") != std::string::npos && text.find("   NO!   ") != std::string::npos;
  }, std::chrono::seconds(20))) << "the labels never reached the sysop's screen";
  shown.cells = ReadWhole(video).substr(0, 23 * 160);
  shown.threads = Threads(door.pid());
  door.client().Send("\r");
  EXPECT_EQ(door.Wait(), 0) << door.Stderr();
  EXPECT_EQ(door.Stderr(), "");
  return shown;
}

// Row `row` of the last frame as LongArt draws it: where it starts, its text,
// and which of its cells the AVATAR colour code coloured.
struct FrameRow {
  int column = 0;
  std::string text;
  size_t avatar_from = 0, avatar_to = 0;  // [from, to) in text
};

FrameRow LastFrameRow(int row) {
  static const char kShapes[] = "\xB0\xB1\xB2\xDB\xDC\xDF ABCXYZ";
  FrameRow r;
  r.column = 1 + row % 5;
  r.text = "row " + std::to_string(row);
  r.avatar_from = r.text.size();
  r.text += " avatar " + std::string(static_cast<size_t>(row + 3), kShapes[row % (sizeof kShapes - 1)]);
  r.avatar_to = r.text.size();
  r.text += " " + std::to_string(row * 7919);
  return r;
}

TEST(SysopScreenArtTest, TheLastFrameOfLongArtIsOnTheSysopsScreenCellForCell) {
  const Shown shown = ShowArt(LongArt());
  EXPECT_EQ(shown.threads, 1);  // the local screen is drawn on the door's thread
  ASSERT_EQ(shown.cells.size(), 23u * 160u);
  // The door draws its two labels over one row of the art, the same for every run.
  int label_rows = 0;
  for (int row = 1; row <= 21; ++row) {
    const FrameRow want = LastFrameRow(row);
    const std::string cells = shown.cells.substr(static_cast<size_t>(row - 1) * 160, 160);
    std::string text;
    for (size_t i = 0; i < 160; i += 2) text += cells[i];
    if (text.find("   YES   ") != std::string::npos) {
      ++label_rows;
      continue;
    }
    const std::string blank_before(static_cast<size_t>(want.column - 1), ' ');
    const std::string blank_after(80 - static_cast<size_t>(want.column - 1) - want.text.size(), ' ');
    EXPECT_EQ(Printable(text), Printable(blank_before + want.text + blank_after)) << "row " << row;
    // The AVATAR code's colour (16h 01h), on its text and on its repeat (19h).
    for (size_t i = want.avatar_from; i < want.avatar_to; ++i) {
      const size_t cell = (static_cast<size_t>(want.column - 1) + i) * 2 + 1;
      EXPECT_EQ(static_cast<uint8_t>(cells[cell]), 0x10 + row) << "row " << row << " column " << want.column + i;
    }
  }
  EXPECT_EQ(label_rows, 1);
  std::string text;
  for (size_t i = 0; i < shown.cells.size(); i += 2) text += shown.cells[i];
  EXPECT_NE(text.find("THE END OF THE ART"), std::string::npos) << Printable(text);
}

}  // namespace
}  // namespace vesk::testing

// The local console's scrolling, seen the ways the buffer is read: cell by
// cell, as the 4000 bytes in order, and through the screen file. A window of
// whole rows from the top scrolls as a ring of rows; every other window moves
// its rows; all of them must show the same.
#include "platform/video.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

using testing::TempDir;

// The screen as rows of 80 characters, from the bytes in order.
std::vector<std::string> RowsOf(const uint8_t* bytes) {
  std::vector<std::string> rows;
  for (int r = 0; r < kScreenRows; ++r) {
    std::string row;
    for (int c = 0; c < kScreenColumns; ++c) row.push_back(static_cast<char>(bytes[(r * kScreenColumns + c) * 2]));
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> RowsByCell(const VideoBuffer& video) {
  std::vector<std::string> rows;
  for (int r = 0; r < kScreenRows; ++r) rows.push_back(video.RowText(r));
  return rows;
}

struct Window {
  const char* name;
  int left, top, right, bottom;  // 1-based, as SetWindow takes them
};

// What the screen shows after `lines` numbered lines, each ended by CR LF,
// written into a window of a screen filled with '#'.
std::vector<std::string> Expected(const Window& w, int lines) {
  std::vector<std::string> rows(kScreenRows, std::string(kScreenColumns, '#'));
  const int height = w.bottom - w.top + 1;
  for (int i = 0; i < height; ++i) {
    std::string& row = rows[static_cast<size_t>(w.top - 1 + i)];
    for (int c = w.left - 1; c < w.right; ++c) row[static_cast<size_t>(c)] = ' ';
    // The last row is the blank one the last line feed brought in.
    const int line = lines - (height - 1) + i;
    if (i < height - 1 && line >= 0) {
      const std::string text = "line " + std::to_string(line);
      row.replace(static_cast<size_t>(w.left - 1), text.size(), text);
    }
  }
  return rows;
}

void Fill(VideoBuffer& video) {
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) video.Put(c, r, '#', 0x07);
}

void WriteLines(LocalConsole& con, int from, int to) {
  for (int k = from; k < to; ++k) {
    const std::string text = "line " + std::to_string(k) + "\r\n";
    con.Write(text.data(), text.size(), 0x1E);
  }
}

const Window kWindows[] = {
    {"the whole screen", 1, 1, 80, 25},
    {"all but the status bar's rows", 1, 1, 80, 23},
    {"one row", 1, 1, 80, 1},
    {"rows below the top", 1, 5, 80, 20},
    {"columns inside the screen", 11, 1, 70, 25},
};

TEST(LocalConsoleScrollTest, EveryWindowShowsItsLastLinesInOrderHoweverTheScreenIsRead) {
  for (const Window& w : kWindows) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    VideoBuffer video;
    std::string error;
    ASSERT_TRUE(video.KeepInFile(dir.path() + "/SCREEN", &error)) << error;
    LocalConsole con(video);
    Fill(video);
    con.SetWindow(w.left, w.top, w.right, w.bottom);
    con.ClearWindow(0x07);
    WriteLines(con, 0, 61);  // more lines than any window holds, not a multiple of its height
    const std::vector<std::string> expected = Expected(w, 61);
    EXPECT_EQ(RowsByCell(video), expected) << "cell by cell";
    EXPECT_EQ(video.Attr(w.left - 1, w.top - 1), 0x1E);
    EXPECT_EQ(RowsOf(video.Bytes()), expected) << "the bytes in order";
    EXPECT_EQ(RowsByCell(video), expected) << "cell by cell, after the bytes were read";
    video.SaveToFile();
    uint8_t file[kVideoBytes] = {};
    const int fd = open((dir.path() + "/SCREEN").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pread(fd, file, kVideoBytes, 0), static_cast<ssize_t>(kVideoBytes));
    close(fd);
    EXPECT_EQ(RowsOf(file), expected) << "the screen file";
  }
}

TEST(LocalConsoleScrollTest, ScrollingGoesOnRightAfterTheWindowOrTheRowsChange) {
  VideoBuffer video;
  LocalConsole con(video);
  Fill(video);
  con.SetWindow(1, 1, 80, 25);
  con.ClearWindow(0x07);
  WriteLines(con, 0, 37);  // rows 1-24: lines 13 to 36, row 25 blank
  // The status bar takes the last two rows, the text starts again above them.
  con.SetWindow(1, 1, 80, 23);
  video.Put(0, 23, 'S', 0x70);
  video.Put(0, 24, 'T', 0x70);
  con.ClearWindow(0x07);
  WriteLines(con, 0, 50);
  std::vector<std::string> expected = Expected({"", 1, 1, 80, 23}, 50);
  expected[23] = "Sine 36" + std::string(73, ' ');
  expected[24] = "T" + std::string(79, ' ');
  EXPECT_EQ(RowsByCell(video), expected);
  // A line inserted and one deleted move the rows as they stand.
  const std::string blank(80, ' ');
  con.GotoXY(1, 2);
  con.InsertLine(0x07);
  expected.insert(expected.begin() + 1, blank);
  expected.erase(expected.begin() + 23);
  con.GotoXY(1, 5);
  con.DeleteLine(0x07);
  expected.erase(expected.begin() + 4);
  expected.insert(expected.begin() + 22, blank);
  EXPECT_EQ(RowsOf(video.Bytes()), expected);
  // And the ring goes on turning from there.
  con.GotoXY(1, 23);
  WriteLines(con, 50, 53);
  // Each line written on the window's last row, which then scrolls away.
  std::vector<std::string> window(expected.begin() + 3, expected.begin() + 22);
  for (int k = 50; k < 53; ++k) window.push_back(("line " + std::to_string(k)).append(73, ' '));
  window.push_back(blank);
  std::copy(window.begin(), window.end(), expected.begin());
  EXPECT_EQ(RowsByCell(video), expected);
  EXPECT_EQ(RowsOf(video.Bytes()), expected);
}

}  // namespace
}  // namespace vesk::platform

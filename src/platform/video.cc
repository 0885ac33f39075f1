#include "platform/video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>


namespace vesk::platform {

VideoBuffer::VideoBuffer() {
  for (size_t i = 0; i < kVideoBytes; i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 0x07;
  }
}

VideoBuffer::~VideoBuffer() { CloseFile(); }

void VideoBuffer::Straighten() const {
  if (ring_start_ == 0) return;
  std::rotate(memory_, memory_ + ring_start_ * kRowBytes, memory_ + ring_rows_ * kRowBytes);
  ring_start_ = 0;
}

void VideoBuffer::CloseFile() {
  if (file_fd_ >= 0) close(file_fd_);
  file_fd_ = -1;
  saved_valid_ = false;
}

namespace {

// What stands at a path instead of a plain file, in the sysop's words.
const char* NotAFile(mode_t mode) {
  if (S_ISLNK(mode)) return "it is a symbolic link (left alone)";
  if (S_ISDIR(mode)) return "it is a directory (left alone)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device (left alone)";
  if (S_ISFIFO(mode)) return "it is a FIFO (left alone)";
  if (S_ISSOCK(mode)) return "it is a socket (left alone)";
  return S_ISREG(mode) ? nullptr : "it is not a plain file (left alone)";
}

}  // namespace

bool VideoBuffer::KeepInFile(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  // What is there is looked at before it is opened: a device or a FIFO is
  // never opened at all. The open follows no link, and the descriptor must
  // be the very file looked at.
  struct stat there {};
  int fd = -1;
  if (lstat(path.c_str(), &there) == 0) {
    if (const char* why = NotAFile(there.st_mode)) return fail(why);
    if (there.st_uid != geteuid()) return fail("it belongs to another user (left alone)");
    fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno == ELOOP ? "it is a symbolic link (left alone)" : std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != there.st_dev || st.st_ino != there.st_ino) {
      close(fd);
      return fail("it was replaced while it was opened (left alone)");
    }
    // Nobody but the door's user and, where the sysop made it so, its group.
    const mode_t mode = st.st_mode & 0660;
    if ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0) {
      const int e = errno;
      close(fd);
      return fail(std::string("chmod: ") + std::strerror(e));
    }
  } else if (errno == ENOENT) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      return fail(errno == EEXIST ? "something was put there while it was made (left alone)" : std::strerror(errno));
    }
  } else {
    return fail(std::strerror(errno));
  }
  if (ftruncate(fd, static_cast<off_t>(kVideoBytes)) != 0) {
    const int e = errno;
    close(fd);
    return fail(std::strerror(e));
  }
  CloseFile();
  file_fd_ = fd;
  SaveToFile();
  return true;
}

void VideoBuffer::SaveToFile() {
  if (file_fd_ < 0) return;
  Straighten();
  if (saved_valid_ && std::memcmp(saved_, memory_, kVideoBytes) == 0) return;
  std::memcpy(saved_, memory_, kVideoBytes);
  // At offset 0 whatever the file's size is now: a file another process cut
  // short is whole again with the next change. A failed write (a full disk)
  // is tried again with the next change; the door's screen is unaffected.
  saved_valid_ = pwrite(file_fd_, saved_, kVideoBytes, 0) == static_cast<ssize_t>(kVideoBytes);
}

bool VideoBuffer::OpenFileForReading(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = path + ": " + why;
    return false;
  };
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    return fail(std::strerror(e));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a plain file");
  }
  if (st.st_size < static_cast<off_t>(kVideoBytes)) {
    close(fd);
    return fail("holds no screen (" + std::to_string(st.st_size) + " bytes)");
  }
  CloseFile();
  file_fd_ = fd;
  Reload();
  return true;
}

void VideoBuffer::Reload() {
  if (file_fd_ < 0) return;
  Straighten();  // what the file does not hold stays where it was
  size_t got = 0;
  while (got < kVideoBytes) {
    ssize_t n = pread(file_fd_, memory_ + got, kVideoBytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
}

void LocalKeyboard::AddPollFds(std::vector<pollfd>& fds) const {
  if (int fd = WaitFd(); fd >= 0) fds.push_back({fd, POLLIN, 0});
}

// Expects the entry AddPollFds added, or a count of 0 when there was no descriptor. Input and
// hang-up can be reported together, so both are checked.
void LocalKeyboard::ServicePollFds(const pollfd* fds, size_t count) {
  if (count == 0) return;
  if ((fds[0].revents & POLLIN) != 0) WaitFdReady();
  if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) WaitFdGone();
}

std::string VideoBuffer::RowText(int row) const {
  std::string s(kScreenColumns, ' ');
  for (int c = 0; c < kScreenColumns; ++c) s[c] = static_cast<char>(Char(c, row));
  return s;
}

void LocalConsole::Reset() {
  win_left_ = 0;
  win_top_ = 0;
  win_right_ = kScreenColumns - 1;
  win_bottom_ = kScreenRows - 1;
  cursor_x_ = 0;
  cursor_y_ = 0;
  direct_video = false;
  snow_check = false;
  break_checking = true;
}

void LocalConsole::ActOn(uint8_t b, uint8_t attr) {
  switch (b) {
    case 0x07:
      if (view_ != nullptr) view_->Beep();
      return;
    case 0x08:
      if (cursor_x_ > win_left_) --cursor_x_;
      return;
    case 0x0D:
      cursor_x_ = win_left_;
      return;
    case 0x0A:
      LineFeed(attr);
      return;
    default:
      DrawByte(b, attr);
  }
}

void LocalConsole::WriteTextWrapping(const char* bytes, size_t n, uint8_t attr) {
  while (n > 0) {
    const size_t room = static_cast<size_t>(win_right_ - cursor_x_ + 1);
    const size_t k = n < room ? n : room;
    FillCells(video_.RowCells(cursor_y_) + cursor_x_ * 2, bytes, k, attr);
    cursor_x_ += static_cast<int>(k);
    if (cursor_x_ > win_right_) WrapLine(attr);
    bytes += k;
    n -= k;
  }
}

void LocalConsole::Write(const char* bytes, size_t n, uint8_t attr) {
  size_t i = 0;
  while (i < n) {
    size_t run = 0;
    while (i + run < n && !kConsoleActs[static_cast<uint8_t>(bytes[i + run])]) ++run;
    WriteText(bytes + i, run, attr);
    i += run;
    if (i < n) ActOn(static_cast<uint8_t>(bytes[i++]), attr);
  }
}

// Moves the window's rows [from, from + count) to start at row `to`: one move
// when the window spans whole screen rows (rows lie back to back then), else
// one per row in an order that never overwrites a row still to be moved.
void LocalConsole::MoveRows(int from, int to, int count) {
  // Zero when the window has one row or the cursor is on its bottom row; the callers then just
  // blank that row.
  if (count <= 0) return;
  uint8_t* base = video_.Bytes();
  const size_t width = static_cast<size_t>(win_right_ - win_left_ + 1) * 2;
  auto row = [&](int r) { return base + (r * kScreenColumns + win_left_) * 2; };
  if (width == kScreenColumns * 2) {
    std::memmove(row(to), row(from), width * static_cast<size_t>(count));
    return;
  }
  if (to < from) {
    for (int i = 0; i < count; ++i) std::memmove(row(to + i), row(from + i), width);
  } else {
    // Inserting at row 20 with the bottom at 24 moves 23 to 24 first and 20 to 21 last.
    for (int i = count - 1; i >= 0; --i) std::memmove(row(to + i), row(from + i), width);
  }
}

void LocalConsole::BlankRow(int r, uint8_t attr) {
  uint8_t* cell = video_.RowCells(r) + win_left_ * 2;
  const int width = win_right_ - win_left_ + 1;
  int c = 0;
#if defined(__SSE2__)
  // Eight cells a store: a blank and the attribute, eight times over.
  const __m128i blanks = _mm_unpacklo_epi8(_mm_set1_epi8(' '), _mm_set1_epi8(static_cast<char>(attr)));
  for (; c + 8 <= width; c += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * c), blanks);
#endif
  for (; c < width; ++c) {
    cell[2 * c] = ' ';
    cell[2 * c + 1] = attr;
  }
}

void LocalConsole::ScrollUp(uint8_t attr) {
  // A window of whole rows from the top of the screen (the whole screen, or
  // all but the status bar's rows) scrolls as a ring: no row is moved.
  if (win_top_ == 0 && win_left_ == 0 && win_right_ == kScreenColumns - 1) {
    video_.RotateUp(win_bottom_ + 1);
  } else {
    MoveRows(win_top_ + 1, win_top_, win_bottom_ - win_top_);
  }
  BlankRow(win_bottom_, attr);
}

// Positions count from 1 at the window's corner, and one outside the window leaves the cursor
// where it was. With the left edge at 10 and the right at 69, column 60 is x 69 and column 61 is
// ignored.
void LocalConsole::GotoXY(int column, int row) {
  int x = win_left_ + column - 1;
  int y = win_top_ + row - 1;
  if (column < 1 || row < 1 || x > win_right_ || y > win_bottom_) return;
  cursor_x_ = x;
  cursor_y_ = y;
}

// Takes screen positions from 1, both ends included; bad bounds change nothing. Moving the cursor
// to the new corner keeps it inside the window, as the writing methods need.
void LocalConsole::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right || top > bottom) return;
  win_left_ = left - 1;
  win_top_ = top - 1;
  win_right_ = right - 1;
  win_bottom_ = bottom - 1;
  cursor_x_ = win_left_;
  cursor_y_ = win_top_;
}

void LocalConsole::ClearWindow(uint8_t attr) {
  for (int r = win_top_; r <= win_bottom_; ++r) BlankRow(r, attr);
  cursor_x_ = win_left_;
  cursor_y_ = win_top_;
}

void LocalConsole::ClearToEndOfLine(uint8_t attr) {
  for (int c = cursor_x_; c <= win_right_; ++c) video_.Put(c, cursor_y_, ' ', attr);
}

// The window's bottom row is lost, and the cursor stays on the new blank row.
void LocalConsole::InsertLine(uint8_t attr) {
  MoveRows(cursor_y_, cursor_y_ + 1, win_bottom_ - cursor_y_);
  BlankRow(cursor_y_, attr);
}

void LocalConsole::DeleteLine(uint8_t attr) {
  MoveRows(cursor_y_ + 1, cursor_y_, win_bottom_ - cursor_y_);
  BlankRow(win_bottom_, attr);
}

}  // namespace vesk::platform

// The sysop's text screen: the 80 x 25 video buffer and the console that writes it.
//
// The buffer is the one truth of the local screen: 25 rows of 80 cells, each a
// character byte (code page 437) and an attribute byte, row 1 at offset 0, 160
// bytes a row, as a PC's text video memory, as Bytes() gives them (while the
// console scrolls, its top rows are kept as a ring, put in order for every
// reader). Console output, the status bar and the direct writes of the
// renderer all act on it; a view (headless, or the sysop's terminal) only
// shows it.
#pragma once

#include <poll.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr size_t kVideoBytes = kScreenColumns * kScreenRows * 2;  // 4000

class VideoBuffer {
 public:
  VideoBuffer();
  ~VideoBuffer();
  VideoBuffer(const VideoBuffer&) = delete;
  VideoBuffer& operator=(const VideoBuffer&) = delete;

  // Keeps a copy of the screen in the file at `path` for other programs to
  // read (a watcher, screen-show). The screen itself stays in this process's
  // memory, and SaveToFile writes it out: nothing another process does to
  // the file (truncating it, replacing it) can touch the door's screen.
  //
  // The file is created new, mode 0600; one that is there is used only when
  // it is a plain file of this user (others' permission bits are taken
  // away, the group's are kept as the sysop set them). A symbolic link, a
  // directory, a device, a FIFO or another user's file is left alone.
  // False with the reason in `error`: the buffer is then kept in memory
  // only.
  bool KeepInFile(const std::string& path, std::string* error);
  // Writes the screen to its file when it changed since the last write:
  // one compare of the 4000 bytes, and a write only when they differ. Called
  // before the door waits and before a watcher is told of a change, never
  // per byte of output.
  void SaveToFile();

  // A watcher's side: the screen another process keeps in `path`, read from
  // the file (a plain file of at least 4000 bytes) by Reload.
  bool OpenFileForReading(const std::string& path, std::string* error);
  // Reads the screen from the file again. A file cut short meanwhile gives
  // what it still holds; the rest of the screen stays as it was.
  void Reload();

  // The 4000 bytes in order, row 1 first.
  uint8_t* Bytes() {
    Straighten();
    return memory_;
  }
  const uint8_t* Bytes() const {
    Straighten();
    return memory_;
  }

  // Cells by 0-based column and row.
  uint8_t Char(int column, int row) const { return RowCells(row)[column * 2]; }
  uint8_t Attr(int column, int row) const { return RowCells(row)[column * 2 + 1]; }
  void Put(int column, int row, uint8_t ch, uint8_t attr) {
    uint8_t* cell = RowCells(row) + column * 2;
    cell[0] = ch;
    cell[1] = attr;
  }
  // One row's 80 cells (0-based row), for the console's drawing.
  uint8_t* RowCells(int row) { return memory_ + PhysicalRow(row) * kRowBytes; }
  const uint8_t* RowCells(int row) const { return memory_ + PhysicalRow(row) * kRowBytes; }
  // Scrolls the top `rows` rows up by one without moving them: the top row
  // becomes the bottom one of them (for the caller to blank), every other
  // moves up. The rows are kept as a ring meanwhile, put back in order by
  // the next reader of Bytes() (a view, the screen file, a watcher): a line
  // feed at the bottom of the screen costs no row moves.
  void RotateUp(int rows) {
    if (rows != ring_rows_) {
      Straighten();
      ring_rows_ = rows;
    }
    if (++ring_start_ >= ring_rows_) ring_start_ = 0;
  }
  // One row's 80 characters as text (for tests and tools).
  std::string RowText(int row) const;

 private:
  static constexpr int kRowBytes = kScreenColumns * 2;

  void CloseFile();
  // Row `row` is at memory_ row PhysicalRow(row): the first ring_rows_
  // rows are a ring whose top stands at ring_start_.
  int PhysicalRow(int row) const {
    if (row >= ring_rows_) return row;
    const int r = row + ring_start_;
    return r >= ring_rows_ ? r - ring_rows_ : r;
  }
  void Straighten() const;

  // The cells, and the ring they are kept in: put in order by Straighten,
  // which even a reader may do (it changes no cell's content).
  mutable uint8_t memory_[kVideoBytes];
  mutable int ring_rows_ = 0;
  mutable int ring_start_ = 0;
  int file_fd_ = -1;               // the screen file, or -1
  bool saved_valid_ = false;       // saved_ holds what the file was last given
  uint8_t saved_[kVideoBytes] = {};
};

// What shows the buffer to a person, and rings the bell. The headless view
// shows nothing.
class ConsoleView {
 public:
  virtual ~ConsoleView() = default;
  // Brings what the person sees up to date with the buffer and the cursor
  // (0-based). Called before the door waits; a view draws only what changed.
  virtual void Present(const VideoBuffer& /*video*/, int /*cursor_column*/, int /*cursor_row*/) {}
  virtual void Beep() {}
  // Stops the PC speaker (a no-op on every view we have: beeps are not held).
  virtual void SpeakerOff() {}
  // Gives the terminal back as it was found. Safe to call more than once.
  virtual void Restore() {}
  // True when nobody can see this view.
  virtual bool Headless() const { return true; }
  // Hands the terminal to another program in the mode it was found in (as a
  // shell escape does), and takes it back afterwards: the next Present
  // redraws the whole screen.
  virtual void StepAside() {}
  virtual void TakeBack() {}
  // The terminal's descriptor, for another program's standard streams while
  // the view has stepped aside; -1 when there is none.
  virtual int TerminalFd() const { return -1; }
};

// The sysop's keyboard. Ordinary keys are one byte; an extended key is 00h,
// then its PC scan code on the next read, as the BIOS gives them.
class LocalKeyboard {
 public:
  virtual ~LocalKeyboard() = default;
  virtual bool KeyPressed() = 0;
  // Only called after KeyPressed said true.
  virtual uint8_t ReadKey() = 0;
  // Descriptor to wait on for keys, or -1.
  virtual int WaitFd() const { return -1; }
  // A wait found WaitFd hung up or failed (the sysop's terminal went away):
  // it must not be waited on again, or every wait would return at once.
  virtual void WaitFdGone() {}
  // A wait found WaitFd readable: keys are there to be read.
  virtual void WaitFdReady() {}
  // The descriptors a wait watches for keys, appended to `fds` (by default
  // WaitFd alone), and what the wait found on them: `count` entries from
  // `fds`, the ones AddPollFds appended. A keyboard with more than one source
  // (the terminal and the key channel) watches them all in one wait.
  virtual void AddPollFds(std::vector<pollfd>& fds) const;
  virtual void ServicePollFds(const pollfd* fds, size_t count);
  // True once no key can come any more (the sysop's terminal went away).
  virtual bool Gone() const { return false; }
  // How long a wait may last at most before the keyboard has something to do
  // with no descriptor event (a held ESC that becomes the ESC key, a screen
  // owed to a watcher); -1 for no limit.
  virtual int MaxWaitMs() { return -1; }
  // True while keys already read from the descriptor wait to be taken (a
  // poll takes one key, and one a hot key used leaves the rest behind): no
  // descriptor event comes for them, so a wait must not sleep over them.
  virtual bool InputHeld() const { return false; }
};

class NoKeyboard final : public LocalKeyboard {
 public:
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0; }
};

// The local console: the buffer seen through a window and a cursor, with the
// operations of a PC text console. Positions are 1-based and relative to the
// window, as the door uses them. The console keeps no attribute of its
// own: every operation that draws or blanks cells is given the attribute to
// use (the output path keeps the current one; other users keep theirs).
//
// Window: always a rectangle of whole cells; setting it homes the cursor, as
// the DOS console did. Writing the last column wraps at once to the next line
// (and scrolls at the bottom).
class LocalConsole {
 public:
  explicit LocalConsole(VideoBuffer& video) : video_(video) {}

  VideoBuffer& Video() { return video_; }

  // Attributes: bits 0-2 foreground, 3 bright, 4-6 background, 7 blink.

  // Writes one byte with console handling: BEL beeps, BS moves left (not past
  // the window's left edge, not erasing), CR to the left edge, LF down with
  // scrolling, any other byte drawn in `attr`.
  void WriteByte(uint8_t b, uint8_t attr) {
    if (!kConsoleActs[b]) {
      DrawByte(b, attr);
      return;
    }
    ActOn(b, attr);
  }
  // Bytes with console handling, as WriteByte of each in turn.
  void Write(const char* bytes, size_t n, uint8_t attr);
  // The cursor's row held for drawing text into it: by one who writes many
  // short runs between other operations (the local screen, for one piece of
  // output), so that each run costs its cells and no more. `cell` is the
  // cursor's cell, `room` the cells from it to the window's right edge.
  // While a row is held nothing else may use the console; Release puts the
  // cursor where the drawing left it.
  struct HeldRow {
    uint8_t* cell;
    size_t room;
    // Draws n bytes in `attr` when they end before the window's right edge
    // (nothing wraps); else draws nothing and says false.
    bool Draw(const char* bytes, size_t n, uint8_t attr) {
      if (n >= room) return false;
      FillCells(cell, bytes, n, attr);
      cell += 2 * n;
      room -= n;
      return true;
    }
  };
  HeldRow HoldRow() {
    return {video_.RowCells(cursor_y_) + cursor_x_ * 2,
            static_cast<size_t>(win_right_ - cursor_x_ + 1)};
  }
  void Release(const HeldRow& row) { cursor_x_ = win_right_ + 1 - static_cast<int>(row.room); }
  // CR in the held row: back to the window's left edge, as ActOn does to the
  // cursor.
  void ReturnHeld(HeldRow& row) const {
    const auto width = static_cast<std::ptrdiff_t>(win_right_ - win_left_ + 1);
    row.cell -= 2 * (width - static_cast<std::ptrdiff_t>(row.room));
    row.room = static_cast<size_t>(width);
  }

  // Bytes that are all drawn, none acted on (the caller has taken BEL, BS,
  // LF and CR out): straight into the cells. The common case, a run that
  // ends before the window's right edge, is drawn in the held row; one that
  // reaches the edge wraps, a row's piece at a time.
  void WriteText(const char* bytes, size_t n, uint8_t attr) {
    HeldRow row = HoldRow();
    if (row.Draw(bytes, n, attr)) {
      Release(row);
      return;
    }
    WriteTextWrapping(bytes, n, attr);
  }
  // Down one line, scrolling the window up at its bottom (the new row blank in `attr`).
  void LineFeed(uint8_t attr) {
    if (cursor_y_ < win_bottom_) {
      ++cursor_y_;
    } else {
      ScrollUp(attr);
    }
  }

  // Cursor inside the window; a position outside it is ignored.
  void GotoXY(int column, int row);
  int WhereX() const { return cursor_x_ - win_left_ + 1; }
  int WhereY() const { return cursor_y_ - win_top_ + 1; }
  // Absolute 0-based cursor position on the screen.
  int CursorX0() const { return cursor_x_; }
  int CursorY0() const { return cursor_y_; }

  // Window in absolute 1-based screen coordinates; an impossible one is ignored.
  void SetWindow(int left, int top, int right, int bottom);
  int WindowLeft() const { return win_left_ + 1; }
  int WindowTop() const { return win_top_ + 1; }
  int WindowRight() const { return win_right_ + 1; }
  int WindowBottom() const { return win_bottom_ + 1; }

  void ClearWindow(uint8_t attr);       // blank in `attr`, cursor to the top left
  void ClearToEndOfLine(uint8_t attr);  // from the cursor to the window's right edge
  void InsertLine(uint8_t attr);        // at the cursor row; the window's bottom line is lost
  void DeleteLine(uint8_t attr);        // at the cursor row; a blank line comes in at the bottom

  // Switches that stand for the DOS console's: they change nothing here.
  bool direct_video = false;
  bool snow_check = false;
  bool break_checking = true;

  void SetView(ConsoleView* view) { view_ = view; }
  ConsoleView* View() const { return view_; }

  // Back to the start state: full window, cursor home.
  void Reset();

 private:
  // The bytes the console acts on instead of drawing them: BEL, BS, LF, CR.
  static constexpr std::array<bool, 256> kConsoleActs = [] {
    std::array<bool, 256> t{};
    t[0x07] = t[0x08] = t[0x0A] = t[0x0D] = true;
    return t;
  }();

  // Writes n cells from n character bytes, all in `attr`. Runs in art are a
  // few bytes long: a run of 4 to 8 bytes is written as two pieces of four
  // that overlap (each cell written twice with the same value), a longer one
  // eight at a time with the last piece of eight overlapping, so that no
  // run costs a loop per byte.
  static void FillCells(uint8_t* cell, const char* bytes, size_t n, uint8_t attr) {
#if defined(__SSE2__) && defined(__x86_64__)
    if (n >= 4) {
      // The attribute in every byte of the low half: unpacking interleaves
      // it with the characters.
      const __m128i a = _mm_cvtsi64_si128(static_cast<long long>(attr * 0x0101010101010101ull));
      if (n < 8) {
        uint32_t first, last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + n - 4, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cell),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(first)), a));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cell + 2 * (n - 4)),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(last)), a));
        return;
      }
      auto eight = [&](size_t at) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * at), _mm_unpacklo_epi8(v, a));
      };
      for (size_t i = 0; i + 8 < n; i += 8) eight(i);
      eight(n - 8);
      return;
    }
#endif
    for (size_t i = 0; i < n; ++i) {
      cell[2 * i] = static_cast<uint8_t>(bytes[i]);
      cell[2 * i + 1] = attr;
    }
  }
  void WriteTextWrapping(const char* bytes, size_t n, uint8_t attr);
  void DrawByte(uint8_t b, uint8_t attr) {
    video_.Put(cursor_x_, cursor_y_, b, attr);
    if (++cursor_x_ > win_right_) WrapLine(attr);
  }
  void WrapLine(uint8_t attr) {
    cursor_x_ = win_left_;
    LineFeed(attr);
  }
  void ActOn(uint8_t b, uint8_t attr);
  void ScrollUp(uint8_t attr);
  void MoveRows(int from, int to, int count);
  void BlankRow(int row, uint8_t attr);

  VideoBuffer& video_;
  ConsoleView* view_ = nullptr;
  int cursor_x_ = 0, cursor_y_ = 0;  // absolute, 0-based
  int win_left_ = 0, win_top_ = 0, win_right_ = kScreenColumns - 1, win_bottom_ = kScreenRows - 1;
};

}  // namespace vesk::platform

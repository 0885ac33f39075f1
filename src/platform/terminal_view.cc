#include "platform/terminal_view.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/held_terminal.h"
#include "platform/scan_codes.h"
#include "platform/sysop_report.h"
#include "platform/signals.h"

// Last: curses defines macros with everyday names.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace vesk::platform {

namespace {

// The sysop's terminal while a console has it: its modes and the bytes that
// undo the screen's (attributes off, cursor home-left, cursor shown, keypad
// and alternate screen off), prepared while the terminal is opened so that a
// signal handler only has to write bytes and set the modes.
HeldTerminal sysop_terminal{SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

// Terminfo strings may carry padding ("$<5>"), which only tputs understands.
std::string WithoutPadding(const char* s) {
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

const char* Capability(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Whether fd is this session's controlling terminal (a terminal controls at
// most one session).
bool IsControllingTerminal(int fd, pid_t session) {
  return isatty(fd) && tcgetsid(fd) == session;
}

// The PC's colour numbers (blue is 1, red 4) in curses order (red is 1, blue 4).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

class Terminal final : public TerminalConsole, public ConsoleView, public LocalKeyboard {
 public:
  Terminal(int fd, FILE* file, SCREEN* screen) : fd_(fd), file_(file), screen_(screen) {}
  ~Terminal() override { Restore(); }

  ConsoleView* View() override { return this; }
  LocalKeyboard* Keyboard() override { return this; }
  void SetNote(const std::string& text, bool over_screen) override;
  int Columns() const override { return Drawing() ? COLS : 0; }
  int Rows() const override { return Drawing() ? LINES : 0; }

  void Setup();

  // ConsoleView
  void Present(const VideoBuffer& video, int cursor_column, int cursor_row) override;
  void Beep() override {
    if (Drawing()) beep();
  }
  void Restore() override;
  bool Headless() const override { return false; }
  void StepAside() override;
  void TakeBack() override;
  int TerminalFd() const override { return Drawing() ? fd_ : -1; }

  // LocalKeyboard
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  // Once the terminal is given back (also from a signal) it is neither read
  // nor waited on: its cooked-mode input would make every wait return at once.
  int WaitFd() const override { return Drawing() ? fd_ : -1; }
  // The terminal was hung up (its window closed) without a signal reaching
  // the door: the console goes headless for the rest of the call.
  void WaitFdGone() override {
    NoteSysopTerminalGone();
    Restore();
  }
  void WaitFdReady() override { fd_ready_ = true; }
  bool Gone() const override { return !Drawing(); }
  bool InputHeld() const override { return Drawing() && !aside_ && !pending_.empty(); }
  // A held ESC becomes the ESC key when its hold ends, with no key to wake for.
  int MaxWaitMs() override {
    if (!held_escape_ || !Drawing()) return -1;
    if (!escape_timed_) return static_cast<int>(kPumpIntervalMs);
    const uint64_t held = ReadCoarseMs() - escape_since_ms_;
    // The coarse clock the hold is timed by lags a few milliseconds.
    constexpr uint64_t kCoarseLagMs = 5;
    return held >= kEscapeHoldMs ? static_cast<int>(kPumpIntervalMs)
                                 : static_cast<int>(kEscapeHoldMs - held + kCoarseLagMs);
  }

 private:
  struct CellStyle {
    attr_t attrs = A_NORMAL;
    short pair = 0;
  };

  bool Drawing() const { return open_ && sysop_terminal.held(); }
  void SetUpColours();
  void BindKeys();
  void BindSequence(const std::string& sequence, PcKey key);
  void BindCapability(const char* name, PcKey key);
  void Pump();
  void Deliver(PcKey key);
  void DrawCell(int column, int row, uint8_t ch, uint8_t attr);
  // The row the note is drawn on, or -1.
  int NoteRow() const;

  int fd_;
  FILE* file_;
  SCREEN* screen_;
  bool open_ = true;
  bool aside_ = false;  // another program has the terminal

  CellStyle styles_[256];
  uint8_t shadow_[kVideoBytes] = {};
  bool shadow_valid_ = false;
  int shown_cursor_column_ = -1, shown_cursor_row_ = -1;
  int cursor_visibility_ = -1;
  std::string note_;
  bool note_over_screen_ = false;

  std::unordered_map<int, PcKey> keys_;  // curses key code -> PC key
  int next_private_code_ = 0x7000;       // for sequences terminfo does not name
  std::deque<uint8_t> pending_;          // read from the terminal, not yet taken
  // The door polls the keyboard on every write request; the terminal is read
  // when a wait found it readable, else at most every kPumpIntervalMs, so that
  // a long output costs no system call per request.
  static constexpr uint64_t kPumpIntervalMs = 2;
  // How long a lone ESC waits for the key that makes it Alt.
  static constexpr uint64_t kEscapeHoldMs = 500;
  bool held_escape_ = false;   // an ESC read, not yet delivered
  bool escape_timed_ = false;  // escape_since_ms_ is the held ESC's time
  uint64_t escape_since_ms_ = 0;
  bool fd_ready_ = true;
  uint64_t last_pump_ms_ = 0;  // ReadMonotonicMs at the last pump
  uint32_t unclocked_polls_ = 0;
  static constexpr uint32_t kUnclockedPolls = 64;
};

// A view that closes lets go of the sysop's terminal: no more restore on a
// fatal signal, no more watching for its hang-up. True when the terminal's
// modes are still the view's to give back (no signal handler has done it).
bool LetGoOfSysopTerminal() {
  const bool still_ours = sysop_terminal.Release();
  sysop_terminal.RemoveHandlers();
  StopWatchingSysopTerminal();
  return still_ours;
}

void Terminal::Setup() {
  raw();  // Ctrl-C, Ctrl-Z, Ctrl-S are keys: no signals, no flow control from the tty
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  // A lone ESC is the ESC key once nothing follows within this time.
  set_escdelay(25);
  // A refresh always runs to its end. With ncurses' check for typeahead a key
  // typed during a refresh cut it short, and the rest of that frame waited
  // for the next change of the screen, which diffs against what was drawn.
  typeahead(-1);
  SetUpColours();
  BindKeys();
  erase();
}

void Terminal::SetUpColours() {
  enum { kMono, kColours8, kColours16 } mode = kMono;
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
      mode = kColours16;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      mode = kColours8;
    }
  }
  if (mode == kColours16) {
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        short fore = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
        init_pair(static_cast<short>(1 + bg * 16 + fg), fore, kPcToCurses[bg]);
      }
    }
  } else if (mode == kColours8) {
    // 64 combinations and pair 0 reserved: pair 0 is made light grey on black,
    // the PC's usual colours, and the others are numbered around it.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int pair = 1; pair < 64; ++pair) {
      init_pair(static_cast<short>(pair), kPcToCurses[7 - pair % 8], kPcToCurses[pair / 8]);
    }
  }
  for (int a = 0; a < 256; ++a) {
    int fg = a & 0x0F, bg = (a >> 4) & 0x07;
    CellStyle& s = styles_[a];
    s.attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
    switch (mode) {
      case kColours16:
        s.pair = static_cast<short>(1 + bg * 16 + fg);
        break;
      case kColours8:
        s.pair = static_cast<short>(bg * 8 + (7 - (fg & 7)));
        if (fg & 8) s.attrs |= A_BOLD;
        break;
      case kMono:
        if (fg & 8) s.attrs |= A_BOLD;
        if (bg != 0) s.attrs |= A_REVERSE;
        break;
    }
  }
}

void Terminal::BindCapability(const char* name, PcKey key) {
  if (const char* sequence = Capability(name)) BindSequence(sequence, key);
}

// The curses code of a sequence is what ncurses returns for it: a terminfo
// key's own code, or one we define for it here. The first binding of a code
// wins, so terminfo's meaning comes before the fallbacks.
void Terminal::BindSequence(const std::string& sequence, PcKey key) {
  if (sequence.empty()) return;
  int code = key_defined(sequence.c_str());
  if (code < 0) return;  // a prefix of a longer key: binding it would break that one
  if (code == 0) {
    while (has_key(next_private_code_)) ++next_private_code_;
    code = next_private_code_++;
    if (define_key(sequence.c_str(), code) != OK) return;
  }
  keys_.emplace(code, key);
}

void Terminal::BindKeys() {
  // Terminfo first: the keys this terminal says it sends.
  for (size_t i = 0; i < std::size(kExtendedKeys); ++i) {
    const ExtendedKeyRow& row = kExtendedKeys[i];
    BindCapability(row.capability, {row.plain, true});
    struct Modifier {
      char digit;
      int function_key_offset;  // kf13 is Shift-F1, kf25 Ctrl-F1, kf49 Alt-F1 (xterm's numbering)
      uint8_t scan;
    };
    const Modifier modifiers[] = {{'2', 12, row.shift}, {'5', 24, row.ctrl}, {'3', 48, row.alt}};
    for (const Modifier& m : modifiers) {
      if (m.scan == 0) continue;
      std::string name = row.modified_stem != nullptr
                             ? std::string(row.modified_stem) + m.digit
                             : "kf" + std::to_string(std::atoi(row.capability + 2) + m.function_key_offset);
      BindCapability(name.c_str(), {m.scan, true});
    }
  }
  for (const TerminalKeyBinding& b : kOtherKeyCapabilities) BindCapability(b.text, b.key);

  // Then the sequences xterm and its kin, tmux, screen and the Linux console
  // send, for terminfo entries that do not list them.
  for (const ExtendedKeyRow& row : kExtendedKeys) {
    std::string tail = row.xterm_modified;
    size_t hash = tail.find('#');
    if (tail.compare(0, 2, "1;") == 0) {
      // ESC [ 1 ; m X: plain forms ESC [ X and ESC O X.
      std::string final_byte = tail.substr(hash + 1);
      BindSequence("\x1b[" + final_byte, {row.plain, true});
      BindSequence("\x1bO" + final_byte, {row.plain, true});
    } else {
      // ESC [ n ; m ~: plain form ESC [ n ~.
      BindSequence("\x1b[" + tail.substr(0, hash - 1) + "~", {row.plain, true});
    }
    for (auto [digit, scan] : {std::pair{'2', row.shift}, {'5', row.ctrl}, {'3', row.alt}}) {
      if (scan == 0) continue;
      std::string modified = tail;
      modified[hash] = digit;
      BindSequence("\x1b[" + modified, {scan, true});
    }
  }
  for (const TerminalKeyBinding& b : kOtherKeySequences) BindSequence(b.text, b.key);
}

void Terminal::Deliver(PcKey key) {
  if (key.extended) pending_.push_back(0);
  pending_.push_back(key.code);
}

// Takes everything ncurses has (read or still in the kernel) into pending_,
// so that a wait on the descriptor never sleeps over keys ncurses holds.
// An ESC followed by a letter, digit or extended key is Alt with that key:
// terminals send Alt-J as ESC "j" and Alt-F1 under tmux as ESC ESC O P as
// well as ESC [ 1 ; 3 P. A sysop whose terminal or multiplexer keeps the Alt
// keys for itself types ESC and then the key, by hand: so an ESC with nothing
// behind it is held for kEscapeHoldMs and only then is the ESC key.
void Terminal::Pump() {
  bool escape = held_escape_;
  held_escape_ = false;
  for (;;) {
    wint_t wc = 0;
    int r = wget_wch(stdscr, &wc);
    if (r == ERR) break;
    if (r == KEY_CODE_YES) {
      if (wc == KEY_RESIZE) {
        shadow_valid_ = false;
        continue;
      }
      auto it = keys_.find(static_cast<int>(wc));
      if (it == keys_.end()) continue;  // a key the PC has not got
      PcKey key = it->second;
      if (escape) {
        escape = false;
        uint8_t alt = key.extended ? AltVariantOf(key.code) : 0;
        if (alt != 0) {
          Deliver({alt, true});
          continue;
        }
        Deliver({0x1B, false});
      }
      Deliver(key);
      continue;
    }
    if (wc == 0x1B) {
      if (escape) Deliver({0x1B, false});  // ESC ESC: the first one stands alone
      escape = true;
      escape_timed_ = false;  // the hold starts with this ESC
      continue;
    }
    int byte;
    if (wc == 0x7F) {
      byte = 0x08;  // the Backspace key of most terminals sends DEL; the PC's gives BS
    } else if (wc < 0x80) {
      byte = static_cast<int>(wc);
    } else {
      byte = UnicodeToCp437(static_cast<char32_t>(wc));
      if (byte < 0) {
        escape = false;
        continue;  // no key of a PC types it
      }
    }
    if (escape) {
      escape = false;
      if (uint8_t alt = AltScanOf(static_cast<char32_t>(wc)); alt != 0) {
        Deliver({alt, true});
        continue;
      }
      Deliver({0x1B, false});
    }
    Deliver({static_cast<uint8_t>(byte), false});
  }
  if (escape) {
    const uint64_t now = ReadCoarseMs();
    if (!escape_timed_) {
      escape_since_ms_ = now;
      escape_timed_ = true;
    }
    if (now - escape_since_ms_ >= kEscapeHoldMs) {
      Deliver({0x1B, false});
      escape_timed_ = false;
    } else {
      held_escape_ = true;
    }
  } else {
    escape_timed_ = false;
  }
}

bool Terminal::KeyPressed() {
  if (!Drawing() || aside_) return false;
  if (pending_.empty()) {
    // The door's poll has just read the clock (RecentMs): the terminal reads
    // it again only when a pump may be due, or after many polls without any
    // reading.
    if (fd_ready_ || RecentMs() - last_pump_ms_ >= kPumpIntervalMs || ++unclocked_polls_ >= kUnclockedPolls) {
      unclocked_polls_ = 0;
      const uint64_t now = ReadMonotonicMs();
      if (fd_ready_ || now - last_pump_ms_ >= kPumpIntervalMs) {
        fd_ready_ = false;
        last_pump_ms_ = now;
        Pump();
      }
    }
  }
  return !pending_.empty();
}

uint8_t Terminal::ReadKey() {
  if (pending_.empty()) return 0;
  uint8_t k = pending_.front();
  pending_.pop_front();
  return k;
}

void Terminal::DrawCell(int column, int row, uint8_t ch, uint8_t attr) {
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), L'\0'};
  if (glyph[0] == 0) glyph[0] = L' ';
  const CellStyle& s = styles_[attr];
  cchar_t cell;
  setcchar(&cell, glyph, s.attrs, s.pair, nullptr);
  // The bottom-right cell reports ERR (the cursor cannot move past it) but is drawn.
  mvwadd_wch(stdscr, row, column, &cell);
}

void Terminal::SetNote(const std::string& text, bool over_screen) {
  if (text == note_ && over_screen == note_over_screen_) return;
  note_ = text;
  note_over_screen_ = over_screen;
  shadow_valid_ = false;  // drawn anew: the row under the note comes back when it goes
}

int Terminal::NoteRow() const {
  if (note_.empty()) return -1;
  if (LINES > kScreenRows) return kScreenRows;
  return note_over_screen_ && LINES > 0 ? LINES - 1 : -1;
}

void Terminal::Present(const VideoBuffer& video, int cursor_column, int cursor_row) {
  if (!Drawing() || aside_) return;
  // A resize arrives as KEY_RESIZE among the keys (see Pump). Keys are not
  // read here: the door waits on the descriptor next and would sleep over them.

  int rows = LINES < kScreenRows ? LINES : kScreenRows;
  const int note_row = NoteRow();
  if (note_row >= 0 && note_row < rows) rows = note_row;  // the note covers the bottom row
  int columns = COLS < kScreenColumns ? COLS : kScreenColumns;
  const uint8_t* bytes = video.Bytes();
  bool full = !shadow_valid_;
  bool changed = full;
  if (full) {
    erase();
    clearok(curscr, TRUE);  // the terminal's contents are unknown after a resize
  }
  for (int row = 0; row < rows; ++row) {
    const uint8_t* line = bytes + row * kScreenColumns * 2;
    uint8_t* shadow_line = shadow_ + row * kScreenColumns * 2;
    if (!full && std::memcmp(line, shadow_line, columns * 2) == 0) continue;
    for (int column = 0; column < columns; ++column) {
      const uint8_t* cell = line + column * 2;
      if (full || cell[0] != shadow_line[column * 2] || cell[1] != shadow_line[column * 2 + 1]) {
        DrawCell(column, row, cell[0], cell[1]);
        changed = true;
      }
    }
  }
  std::memcpy(shadow_, bytes, kVideoBytes);
  shadow_valid_ = true;
  if (full && note_row >= 0) {
    wattrset(stdscr, A_REVERSE);
    mvwaddnstr(stdscr, note_row, 0, note_.c_str(), COLS);
    wattrset(stdscr, A_NORMAL);
    wclrtoeol(stdscr);
  }

  bool cursor_fits = cursor_column >= 0 && cursor_column < columns && cursor_row >= 0 && cursor_row < rows;
  int visibility = cursor_fits ? 1 : 0;
  if (visibility != cursor_visibility_) {
    curs_set(visibility);
    cursor_visibility_ = visibility;
    changed = true;
  }
  if (cursor_column != shown_cursor_column_ || cursor_row != shown_cursor_row_) changed = true;
  if (!changed) return;  // nothing to send: a wait costs no output
  if (cursor_fits) wmove(stdscr, cursor_row, cursor_column);
  shown_cursor_column_ = cursor_column;
  shown_cursor_row_ = cursor_row;
  wrefresh(stdscr);
}

// endwin keeps curses' own state: the saved program modes come back with
// reset_prog_mode, and the whole screen is drawn anew, since the program has
// written over it.
void Terminal::StepAside() {
  if (!Drawing() || aside_) return;
  def_prog_mode();
  endwin();
  aside_ = true;
}

void Terminal::TakeBack() {
  if (!aside_) return;
  aside_ = false;
  held_escape_ = escape_timed_ = false;  // an ESC before the program was for it
  if (!Drawing()) return;
  reset_prog_mode();
  shadow_valid_ = false;
  shown_cursor_column_ = shown_cursor_row_ = -1;
  cursor_visibility_ = -1;
  fd_ready_ = true;
}

void Terminal::Restore() {
  if (!open_) return;
  open_ = false;
  if (LetGoOfSysopTerminal()) {
    // endwin gives back the modes saved when the terminal was opened and
    // leaves the keypad and alternate screen modes.
    endwin();
    delscreen(screen_);
    std::fclose(file_);
  }
  // Given back already from a signal: curses is left as it is (its state may
  // be what the signal interrupted) and the descriptor stays open.
}

// A terminal the screen cannot be drawn on (TERM unset, "dumb", unknown to
// terminfo, or without cursor addressing): the local screen stays headless,
// but the sysop's keys are still read from it, so that a local call can be
// answered. The keys are the bytes typed, with the cursor and function key
// sequences that terminals of the VT100 family send.
class KeysOnlyTerminal final : public TerminalConsole, public LocalKeyboard {
 public:
  explicit KeysOnlyTerminal(int fd) : fd_(fd) {
    for (const ExtendedKeyRow& row : kExtendedKeys) {
      std::string tail = row.xterm_modified;
      const size_t hash = tail.find('#');
      if (tail.compare(0, 2, "1;") == 0) {
        sequences_.emplace_back("\x1b[" + tail.substr(hash + 1), PcKey{row.plain, true});
        sequences_.emplace_back("\x1bO" + tail.substr(hash + 1), PcKey{row.plain, true});
      } else {
        sequences_.emplace_back("\x1b[" + tail.substr(0, hash - 1) + "~", PcKey{row.plain, true});
      }
    }
    for (const TerminalKeyBinding& b : kOtherKeySequences) sequences_.emplace_back(b.text, b.key);
  }
  ~KeysOnlyTerminal() override { Restore(); }

  ConsoleView* View() override { return &view_; }
  LocalKeyboard* Keyboard() override { return this; }

  bool KeyPressed() override {
    if (!open_ || !sysop_terminal.held()) return false;
    if (pending_.empty() && fd_ready_) {
      fd_ready_ = false;
      Pump();
    }
    return !pending_.empty();
  }
  uint8_t ReadKey() override {
    if (pending_.empty()) return 0;
    const uint8_t k = pending_.front();
    pending_.pop_front();
    return k;
  }
  int WaitFd() const override { return open_ && sysop_terminal.held() ? fd_ : -1; }
  bool InputHeld() const override { return WaitFd() >= 0 && !pending_.empty(); }
  void WaitFdGone() override {
    NoteSysopTerminalGone();
    Restore();
  }
  void WaitFdReady() override { fd_ready_ = true; }
  bool Gone() const override { return WaitFd() < 0; }

 private:
  // Headless, but another program (the sysop's shell) gets the terminal in
  // the mode it was found in, and the door takes it back raw afterwards.
  class HandOverView final : public ConsoleView {
   public:
    explicit HandOverView(KeysOnlyTerminal& terminal) : terminal_(terminal) {}
    void StepAside() override { terminal_.StepAside(); }
    void TakeBack() override { terminal_.TakeBack(); }
    int TerminalFd() const override { return terminal_.WaitFd(); }

   private:
    KeysOnlyTerminal& terminal_;
  };

  void StepAside() {
    if (WaitFd() < 0 || aside_) return;
    tcgetattr(fd_, &raw_modes_);
    tcsetattr(fd_, TCSANOW, &sysop_terminal.saved_modes());
    aside_ = true;
  }
  void TakeBack() {
    if (!aside_) return;
    aside_ = false;
    if (WaitFd() >= 0) tcsetattr(fd_, TCSANOW, &raw_modes_);
  }

  // Reads what the terminal has; keys are read only after a wait found the
  // terminal readable, so that no write request costs a system call.
  void Pump() {
    uint8_t bytes[256];
    const ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n;) {
      if (bytes[i] == 0x1B) {
        size_t matched = 0;
        PcKey key;
        for (const auto& [sequence, k] : sequences_) {
          if (sequence.size() > matched && static_cast<size_t>(n - i) >= sequence.size() &&
              std::memcmp(bytes + i, sequence.data(), sequence.size()) == 0) {
            matched = sequence.size();
            key = k;
          }
        }
        if (matched > 0) {
          pending_.push_back(0);
          pending_.push_back(key.code);
          i += static_cast<ssize_t>(matched);
          continue;
        }
      }
      // The Backspace key of most terminals sends DEL; the PC's gives BS.
      pending_.push_back(bytes[i] == 0x7F ? 0x08 : bytes[i]);
      ++i;
    }
  }

  void Restore() {
    if (!open_) return;
    open_ = false;
    if (LetGoOfSysopTerminal()) {
      tcsetattr(fd_, TCSANOW, &sysop_terminal.saved_modes());
      close(fd_);
    }
  }

  int fd_;
  bool open_ = true;
  bool fd_ready_ = true;
  bool aside_ = false;  // another program has the terminal
  termios raw_modes_{};
  HandOverView view_{*this};
  std::deque<uint8_t> pending_;
  std::vector<std::pair<std::string, PcKey>> sequences_;
};

// Says on the terminal and on stderr why the local screen is not drawn (one
// line, as the sysop's other reports on stderr), and keeps the terminal for
// the sysop's keys.
std::unique_ptr<TerminalConsole> OpenKeysOnly(const std::string& why) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return nullptr;
  }
  const pid_t session = tcgetsid(fd);
  const std::string line = "vesk: cannot draw the local screen on /dev/tty: " + why + "; its keys still work\n";
  (void)!write(fd, line.data(), line.size());
  // Standard error on this same terminal has shown the line already.
  if (!IsControllingTerminal(STDERR_FILENO, session)) WriteStderr(line);

  // Keys one by one, unechoed, Ctrl-C and Ctrl-S as keys; output as before.
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);

  sysop_terminal.InstallHandlers();
  sysop_terminal.Hold(fd, saved);
  WatchSysopTerminal(fd, session);
  return std::make_unique<KeysOnlyTerminal>(fd);
}

}  // namespace

void RestoreTerminalNow() { sysop_terminal.RestoreNow(); }

namespace {

enum class TerminalUse { kDoor, kWatcher };

std::unique_ptr<TerminalConsole> OpenTerminal(TerminalUse use, CallerOnTerminalFn caller_on_terminal) {
  if (sysop_terminal.held()) return nullptr;  // one terminal console at a time
  // Where the screen cannot be drawn, a door still reads the sysop's keys
  // there; a watcher, which is there to show the screen, has nothing to do.
  auto keys_only = [use](const std::string& why) -> std::unique_ptr<TerminalConsole> {
    return use == TerminalUse::kDoor ? OpenKeysOnly(why) : nullptr;
  };

  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The caller's line on this very terminal (a BBS running its doors on a
  // pseudo-terminal): the caller must never see the sysop's screen. A
  // watcher has no caller: its terminal is the sysop's.
  pid_t session = tcgetsid(fd);
  if (session < 0 || (use == TerminalUse::kDoor && caller_on_terminal != nullptr && caller_on_terminal(session))) {
    close(fd);
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    close(fd);
    return keys_only(term == nullptr ? "TERM is not set" : "TERM is empty");
  }
  if (std::strcmp(term, "dumb") == 0) {
    close(fd);
    return keys_only("TERM=dumb has no cursor addressing");
  }

  // Glyphs go out as UTF-8. With no UTF-8 locale in the environment, C.UTF-8
  // is taken: every terminal emulator of today speaks it.
  std::setlocale(LC_CTYPE, "");
  if (!LocaleIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");

  FILE* file = fdopen(fd, "r+");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  // A frame goes out in one write: on a terminal the stream would be line
  // buffered, and curses moves down a row with LF, so every row was a write
  // of its own. (Keys are read from the descriptor, not through the stream.)
  setvbuf(file, nullptr, _IOFBF, 1 << 16);
  // Our handlers go in first: ncurses installs its own for SIGINT only where
  // it finds the default action.
  sysop_terminal.InstallHandlers();

  use_env(TRUE);
  use_tioctl(TRUE);  // the window's real size, not stale LINES and COLUMNS
  SCREEN* screen = newterm(term, file, file);
  if (screen == nullptr) {  // no terminfo entry for TERM
    sysop_terminal.RemoveHandlers();
    std::fclose(file);
    return keys_only(std::string("TERM=") + term + " unknown to terminfo");
  }
  set_term(screen);
  if (Capability("cup") == nullptr) {  // cannot place the cursor: cannot draw a screen
    endwin();
    delscreen(screen);
    sysop_terminal.RemoveHandlers();
    std::fclose(file);
    return keys_only(std::string("TERM=") + term + " has no cursor addressing");
  }

  std::string sequence;
  for (const char* name : {"sgr0"}) {
    if (const char* s = Capability(name)) sequence += WithoutPadding(s);
  }
  if (const char* cup = Capability("cup")) sequence += WithoutPadding(tiparm(cup, LINES > 0 ? LINES - 1 : 0, 0));
  for (const char* name : {"cnorm", "rmkx", "rmcup"}) {
    if (const char* s = Capability(name)) sequence += WithoutPadding(s);
  }
  sysop_terminal.Hold(fd, saved, sequence);
  WatchSysopTerminal(fd, session);

  auto terminal = std::make_unique<Terminal>(fd, file, screen);
  terminal->Setup();
  return terminal;
}

}  // namespace

std::unique_ptr<TerminalConsole> OpenTerminalConsole(CallerOnTerminalFn caller_on_terminal) {
  if (const char* mode = std::getenv("VESK_CONSOLE"); mode != nullptr && std::strcmp(mode, "none") == 0) {
    return nullptr;
  }
  return OpenTerminal(TerminalUse::kDoor, caller_on_terminal);
}

std::unique_ptr<TerminalConsole> OpenWatcherTerminal() { return OpenTerminal(TerminalUse::kWatcher, nullptr); }

}  // namespace vesk::platform

// A door with its output path ready to write to: a simulated host, a caller's
// line that records every byte sent, the door open, and the renderer and
// inline-code state reset. A snapshot of both screens lets a test compare
// runs of the same bytes cut into different writes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "lifecycle/door.h"
#include "output/local_screen.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/dos.h"
#include "platform/fossil.h"
#include "serial/fossil_port.h"
#include "session/file_display.h"
#include "session/inline_codes.h"
#include "support/fresh_door.h"
#include "support/printable.h"
#include "support/screen_capture.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk::testing {

enum class Emulation { kPlain, kAnsi, kAvatar };

using testing::Printable;

inline std::ostream& operator<<(std::ostream& os, const ScreenSnapshot& s) {
  os << "cursor (" << s.cursor_x + 1 << "," << s.cursor_y + 1 << ") attr " << int(s.attribute) << " remote "
     << int(s.remote_attribute) << " insert " << s.insert_mode << " beeps " << s.beeps << " sent \""
     << Printable(s.sent) << "\"\n";
  for (int r = 0; r < platform::kScreenRows; ++r) {
    std::string row;
    for (int c = 0; c < platform::kScreenColumns; ++c) row.push_back(s.cells[(r * 80 + c) * 2]);
    os << "  " << r + 1 << ": " << Printable(row) << "\n";
  }
  return os;
}

class OutputTest : public ::testing::Test {
 public:
  void SetUp() override { Reset(); }
  void TearDown() override {
    RestoreConsoleChannels();
    CloseLanguage();  // a case's language file, in its directory
    LeaveCaseDirectory();
  }

  // Back to a freshly opened door: blank screen, cursor home, attribute 07h,
  // in the directory the test started in.
  virtual void Reset() {
    LeaveCaseDirectory();
    host.fossil = &fossil;
    host.Install();
    host.console.Reset();
    for (int r = 0; r < platform::kScreenRows; ++r)
      for (int c = 0; c < platform::kScreenColumns; ++c) host.video.Put(c, r, ' ', 0x07);
    host.view.beeps = 0;
    // A code that waits for Enter gets it from the sysop at the next wait.
    host.waiter.on_wait = [this] { host.keyboard.Type("\r"); };
    fossil.sent.clear();
    fossil.dtr_changes.clear();
    ResetToFreshDoor();  // display files write to the standard output
    SetEmulation(Emulation::kAnsi);
    // What a run code needs to hand the machine over and take it back: the
    // caller's record on disk, the start-up directory and the port's COM
    // digit (port 0). Programs are only recorded (host.programs).
    Door().ExitInfoLoaded = true;
    Door().ExitInfoPath = run_dir.Write("EXITINFO.BBS", "");
    Door().StartDirectory = platform::dos::CurrentDirectory();
    Door().ComPortDigit = 1;
    host.programs.starts.clear();
  }

  TempDir run_dir;
  // Makes `name` under run_dir, empty, the current directory until the next
  // Reset (for cases with files of their own).
  void EnterCaseDirectory(const std::string& name) {
    LeaveCaseDirectory();
    const std::string path = run_dir / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    ASSERT_EQ(getcwd(start_directory_, sizeof start_directory_), start_directory_);
    ASSERT_EQ(chdir(path.c_str()), 0) << path;
    case_directory = path;
  }
  void LeaveCaseDirectory() {
    if (case_directory.empty()) return;
    EXPECT_EQ(chdir(start_directory_), 0) << start_directory_;
    case_directory.clear();
  }
  std::string case_directory;  // empty while in the directory the test started in

  void SetEmulation(Emulation e) {
    Door().AnsiEnabled = e == Emulation::kAnsi;
    Door().AvatarEnabled = e == Emulation::kAvatar;
  }

  // The status line shown (the blank page 8, so that what the key poll draws
  // there stays the same): rows 24 and 25 are its, the window rows 1-23.
  void ShowStatusLine() {
    ExitInfo().SetStatusLinePage(8);
    host.console.SetWindow(1, 1, 80, 23);
  }

  void Write(std::string_view bytes) { DoorWrite(bytes); }

  // The reads below go to the simulated screen itself: each first brings it
  // up to date, as the door's own accessors do.
  ScreenSnapshot Snapshot() const { return TakeSnapshot(host, fossil); }

  // Row 1..25 without its trailing blanks.
  std::string Row(int row) const {
    std::string r = host.Row(row);
    r.erase(r.find_last_not_of(' ') + 1);
    return r;
  }
  int CursorColumn() const {
    return host.console.WhereX();
  }
  int CursorRow() const {
    return host.console.WhereY();
  }

  SimHost host;
  CaptureLine fossil;

 private:
  char start_directory_[4096] = {};
};

// Text in attribute 07h on the local screen from column, row (1-based) on.
inline void PutText(OutputTest& t, int column, int row, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    t.host.video.Put(column - 1 + static_cast<int>(i), row - 1, static_cast<uint8_t>(text[i]), 0x07);
}

}  // namespace vesk::testing

#include "session/node_messages.h"

#include <string>

#include "bbs/bbs_config.h"
#include "bbs/node_files.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "core/file_io.h"
#include "core/program.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "session/inline_codes.h"
#include "util/text.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

constexpr size_t kMaxLine = 255;

// Set while the messages are shown and the screen cleared after them. The
// clear screen shows messages again, and finds none once the file is gone;
// when the file cannot be deleted (another user's file in a shared
// directory), the nested call must not show it again, or the clear and the
// messages would call each other until the stack ran out.
class ShowingMessages {
 public:
  ShowingMessages() { NodeMessages().ShowingMessages = true; }
  ~ShowingMessages() { NodeMessages().ShowingMessages = false; }
};

}  // namespace

// The door's clear screen: both screens, then what the other nodes left for
// this caller, which a caller sees on a clean screen.
void ClearScreen() {
  if (ClearBothScreens()) ShowNodeMessages();
}

void ShowNodeMessages() {
  NodeMessageState& node_messages = NodeMessages();
  if (!Config().MultiNode() || node_messages.ShowingMessages) return;
  std::string path = NodeFileDirectory() + "NODE" + NumberText(Door().NodeNumber) + ".RA";
  dos::File file;
  if (file.Open(path, dos::Access::kRead, dos::Share::kDenyNone) != dos::kOk) return;
  ShowingMessages showing;
  {
    // Read a block at a time while it is shown: the file is deleted
    // afterwards, so every byte of it must have been shown by then, however
    // much other nodes have left.
    UntrustedText untrusted;
    TextLineReader reader(file, kMaxLine);
    std::string line;
    while (reader.Next(&line)) {
      for (char c : line) {
        if (c == '\x01') {
          WaitForKeyIn("\r");
        } else {
          StdWrite(std::string_view(&c, 1));
        }
      }
      StdWriteLine();
    }
  }
  file.Close();
  dos::Delete(path);
  ClearScreen();
}

}  // namespace vesk

// Messages other nodes left for this node's caller (NODEn.RA), shown after a
// clear screen and then deleted.
#include <string>
#include <vector>

#include "bbs/node_files.h"
#include "console/key_input.h"
#include "lifecycle/bbs_config.h"
#include "lifecycle/door_state.h"
#include "lifecycle/program.h"
#include "output/inline_codes.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "util/text.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

constexpr size_t kMaxLine = 255;
// A node file larger than this is not a few messages; the rest is not read.
constexpr size_t kMaxFile = 64 * 1024;

// The file's lines as a text file reads them: CR LF, CR or LF end a line, a
// line longer than 255 characters is cut there, 1Ah ends the file.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\x1A') break;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      pending = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    if (line.size() < kMaxLine) line += c;
    pending = true;
  }
  if (pending) lines.push_back(line);
  return lines;
}

// While other callers' text is shown, their run and file codes are only text.
class UntrustedText {
 public:
  UntrustedText() : saved_(InlineCodes().Untrusted) { InlineCodes().Untrusted = true; }
  ~UntrustedText() { InlineCodes().Untrusted = saved_; }

 private:
  bool saved_;
};

}  // namespace

void ShowNodeMessages() {
  if (!Config().MultiNode()) return;
  std::string path = NodeFileDirectory() + "NODE" + NumberText(Door().NodeNumber) + ".RA";
  dos::File file;
  if (file.Open(path, dos::Access::kRead, dos::Share::kDenyNone) != dos::kOk) return;
  std::string text;
  char block[4096];
  for (;;) {
    size_t got = 0;
    int error = file.Read(block, sizeof block, &got);
    if (error != dos::kOk) RunError(error);
    if (got == 0 || text.size() >= kMaxFile) break;
    text.append(block, got);
  }
  file.Close();
  {
    UntrustedText untrusted;
    for (const std::string& line : SplitLines(text)) {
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
  dos::Delete(path);
  ClearScreen();
}

}  // namespace vesk

// vesk-wall: a one-liner wall. Each caller reads the last lines that callers
// before left, and may leave one for the next callers.
//
// What it shows:
// - text from other callers shown inside an UntrustedText scope: their
//   colour codes act, but a code that would run a program, show a file,
//   hang up or pause is shown as plain text;
// - a line typed by the caller with StdReadLine (echoed on both screens,
//   the hot keys and the time limit going on while the caller types);
// - the BBS's own words for yes and no, from the caller's language file
//   (PromptText 1 and 2), so the question reads as the rest of the BBS;
// - the wall file shared by every node: read while others may read it too
//   (deny-write), added to by an appending write, which puts the whole line
//   at the end in one piece however many nodes write at once.
//
// The wall is WALL.TXT beside the door, one line per entry: the caller's
// name, a tab, the text.
#include <cctype>
#include <string>
#include <vector>

#include <vesk/vesk.h>

using namespace vesk;

namespace {

constexpr size_t kShown = 10;        // entries shown
constexpr uint8_t kLineLength = 60;  // characters a caller may leave
constexpr size_t kReadLimit = 64 * 1024;  // only the end of a long wall is read

std::string WallPath() { return ProgramDirectory() + "WALL.TXT"; }

// The last entries of the wall (none when it does not exist yet). A wall
// that cannot be read for another reason is a run-time error: the sysop
// finds the reason in the log.
std::vector<std::string> LastEntries() {
  dos::File file;
  int error = file.Open(WallPath(), dos::Access::kRead, dos::Share::kDenyWrite);
  if (error == dos::kFileNotFound) return {};
  if (error != dos::kOk) RunError(error);
  const int64_t size = file.Size();
  if (size > static_cast<int64_t>(kReadLimit)) file.Seek(static_cast<uint64_t>(size) - kReadLimit);
  std::string text(kReadLimit, '\0');
  size_t got = 0;
  if ((error = file.Read(text.data(), text.size(), &got)) != dos::kOk) RunError(error);
  text.resize(got);
  file.Close();

  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (size > static_cast<int64_t>(kReadLimit) && !lines.empty()) lines.erase(lines.begin());  // cut in two
  if (lines.size() > kShown) lines.erase(lines.begin(), lines.end() - kShown);
  return lines;
}

void ShowWall() {
  StdWriteLine("`F14:The wall`F7: - what the last callers said:");
  StdWriteLine();
  const std::vector<std::string> entries = LastEntries();
  if (entries.empty()) StdWriteLine("  (nobody yet: be the first)");
  for (const std::string& entry : entries) {
    const size_t tab = entry.find('\t');
    const std::string name = tab == std::string::npos ? std::string() : entry.substr(0, tab);
    {
      // Another caller's name and words: shown, never obeyed.
      UntrustedText untrusted;
      SetForeground(11);
      StdWrite("  " + PadRightSpaces(Cut(name, 20), 20) + " ");
      SetForeground(7);
      StdWrite(entry.substr(tab == std::string::npos ? 0 : tab + 1));
    }
    SetForeground(7);
    StdWriteLine();
  }
  StdWriteLine();
}

// A key prompt is its key, a blank and its word ("Y Yes"); the language file
// may put a colour code (`A14:) in front of it or after the blank.
struct Answer {
  char key;
  std::string word;  // with its colour code, if any
};
Answer KeyPrompt(uint16_t n, char fallback) {
  std::string text = PromptText(n), colour;
  if (text.starts_with("`A") && text.find(':') != std::string::npos) {
    colour = text.substr(0, text.find(':') + 1);
    text.erase(0, colour.size());
  }
  if (text.size() < 3 || text[1] != ' ') return {fallback, colour + text};
  return {UpCaseChar(text[0]), colour + text.substr(2)};
}

void LeaveALine() {
  const Answer yes = KeyPrompt(1, 'Y'), no = KeyPrompt(2, 'N');
  StdWrite("Leave a line for the next callers? (" + std::string(1, yes.key) + " " + yes.word + "`F7:, " +
           std::string(1, no.key) + " " + no.word + "`F7:) ");
  // Either case of either key; Enter takes the first.
  const std::string keys = {yes.key, static_cast<char>(std::tolower(static_cast<unsigned char>(yes.key))), no.key,
                            static_cast<char>(std::tolower(static_cast<unsigned char>(no.key))), '\r'};
  const char answer = UpCaseChar(WaitForKeyIn(keys));
  StdWriteLine(answer == no.key ? no.word : yes.word);
  SetForeground(7);
  if (answer == no.key) return;

  StdWriteLine("Your line (" + NumberText(kLineLength) + " characters, Enter on its own to leave none):");
  StdWrite("> ");
  const std::string line = Cut(Trim(StdReadLine()), kLineLength);
  if (line.empty()) return;

  // One appending write per entry: lines of two nodes never mix.
  dos::File file;
  const std::string entry = ExitInfo().UserName() + "\t" + line + "\n";
  int error = file.OpenAppend(WallPath());
  if (error == dos::kOk) error = file.Write(entry.data(), entry.size());
  if (error != dos::kOk) RunError(error);
  file.Close();
  DoorLog("Wall: " + ExitInfo().UserName() + " left a line");
  StdWriteLine("`F10:Thank you.`F7: The next caller will read it.");
}

void Wall() {
  OpenDoor();
  SetDoorInfo("vesk one-liner wall", ExitInfo().UserName() + " is at the wall");
  SetActivity("Reading the one-liner wall");
  ClearScreen();
  ShowWall();
  LeaveALine();
  StdWrite("Press Enter to go back to the BBS.");
  WaitForKeyIn("\r");
  StdWriteLine();
}

}  // namespace

int main() { return RunDoor(Wall); }

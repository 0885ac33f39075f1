// vesk-guess: guess the number, with a high-score table shared by every node
// of the BBS.
//
// What it shows:
// - the caller's record (ExitInfo): the name on the table, the minutes left;
// - the time limit: a game costs nothing, but a new high score wins the
//   caller a minute (AdjustTime; the BBS gets the new time left when the door
//   ends), and a caller with under two minutes is told to come back;
// - the sharing modes, for a file all nodes use at once: the table is read
//   with deny-write (others may read it meanwhile, nobody may change it) and
//   updated with deny-all (nobody else may use it meanwhile) and rewritten
//   through a new file (Replace); a node that finds it in use waits a moment
//   and tries again;
// - the BBS log (DoorLog) and a run-time error for a file that cannot be
//   used at all (the log names the error; where-error names the line).
//
// The table is HISCORES.TXT beside the door: ten lines "SCORE<tab>NAME",
// best first.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <vesk/vesk.h>

using namespace vesk;

namespace {

constexpr size_t kTableSize = 10;
constexpr int kTries = 7;  // enough for 1 to 100, by halving

struct Score {
  int32_t points = 0;
  std::string name;
};

std::string TablePath() { return ProgramDirectory() + "HISCORES.TXT"; }

// Opens the table, waiting while another node holds it: a sharing conflict is
// kAccessDenied, and lasts only as long as that node's update.
int OpenShared(dos::File& file, dos::Access access, dos::Share share) {
  int error = dos::kAccessDenied;
  for (int attempt = 0; attempt < 50 && error == dos::kAccessDenied; ++attempt) {
    if (attempt > 0) DoorDelay(100);
    error = file.Open(TablePath(), access, share);
  }
  return error;
}

std::vector<Score> ReadTable(dos::File& file) {
  std::string text(4096, '\0');
  size_t got = 0;
  if (int error = file.Read(text.data(), text.size(), &got); error != dos::kOk) RunError(error);
  text.resize(got);
  std::vector<Score> table;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    table.push_back({TextToNumber(line.substr(0, tab)), line.substr(tab + 1)});
  }
  return table;
}

void ShowTable(const std::vector<Score>& table) {
  StdWriteLine("`F14:Best guessers on this BBS`F7:");
  if (table.empty()) StdWriteLine("  (no scores yet)");
  for (size_t i = 0; i < table.size(); ++i) {
    UntrustedText untrusted;  // names other nodes wrote
    StdWriteLine(PadLeftSpaces(NumberText(static_cast<int32_t>(i + 1)), 3) + ". " +
                 PadRightSpaces(Cut(table[i].name, 35), 36) + PadLeftSpaces(NumberText(table[i].points), 5));
  }
  StdWriteLine();
}

// The table as it stands now; none while it does not exist yet.
std::vector<Score> CurrentTable() {
  dos::File file;
  const int error = OpenShared(file, dos::Access::kRead, dos::Share::kDenyWrite);
  if (error == dos::kFileNotFound) return {};
  if (error != dos::kOk) RunError(error);
  return ReadTable(file);
}

// Puts a score on the table; returns its place (1 to 10), or 0 when it is not
// good enough. The table is read again under deny-all: another node may have
// changed it since it was shown.
size_t Record(const Score& score) {
  // Makes the file without cutting one another node has just made.
  dos::File file;
  int error = file.OpenAppend(TablePath());
  if (error == dos::kOk) error = file.Close();
  if (error == dos::kOk) error = OpenShared(file, dos::Access::kReadWrite, dos::Share::kDenyAll);
  if (error != dos::kOk) RunError(error);

  std::vector<Score> table = ReadTable(file);
  auto at = std::find_if(table.begin(), table.end(), [&](const Score& s) { return s.points < score.points; });
  const size_t place = static_cast<size_t>(at - table.begin()) + 1;
  if (place > kTableSize) return 0;
  table.insert(at, score);
  if (table.size() > kTableSize) table.resize(kTableSize);

  // Rewritten through a new file that takes the table's name, while this
  // node still holds it denied to all: every node sees the old table or the
  // new one, never half of it, even when the machine goes down meanwhile.
  std::string text;
  for (const Score& s : table) text += NumberText(s.points) + "\t" + s.name + "\n";
  error = file.Replace(text.data(), text.size(), false);
  if (error == dos::kOk) error = file.Close();
  if (error != dos::kOk) RunError(error);
  return place;
}

// One game: the points are the tries left over, times ten, plus ten.
int32_t Play() {
  std::random_device seed;
  std::mt19937 random(seed());
  const int secret = std::uniform_int_distribution<int>(1, 100)(random);
  StdWriteLine("I have a number from 1 to 100. You have " + NumberText(kTries) + " tries.");
  for (int tries = 1; tries <= kTries; ++tries) {
    StdWrite("`F15:Guess " + NumberText(tries) + ": `F7:");
    const ParsedNumber guess = ParseNumber(Trim(StdReadLine()));
    if (!guess.ok || guess.value < 1 || guess.value > 100) {
      StdWriteLine("A number from 1 to 100, please.");
      --tries;
      continue;
    }
    if (guess.value == secret) {
      StdWriteLine("`F10:Right!`F7: In " + NumberText(tries) + (tries == 1 ? " try." : " tries."));
      return (kTries - tries + 1) * 10;
    }
    StdWriteLine(guess.value < secret ? "Higher." : "Lower.");
  }
  StdWriteLine("No: it was " + NumberText(secret) + ".");
  return 0;
}

void Guess() {
  OpenDoor();
  const std::string name = ExitInfo().UserName();
  SetDoorInfo("vesk guess the number", name + " is guessing");
  SetActivity("Playing guess the number");
  ClearScreen();
  ShowTable(CurrentTable());

  // The caller's minutes, as the BBS gave them in EXITINFO.BBS.
  if (ExitInfo().TimeLeft() < 2) {
    StdWriteLine("You have less than two minutes left today: come back tomorrow.");
    return;
  }
  StdWriteLine("You have " + NumberText(ExitInfo().TimeLeft()) + " minutes left today.");
  for (;;) {
    const int32_t points = Play();
    if (points > 0) {
      const size_t place = Record({points, name});
      DoorLog("Guess: " + name + " scored " + NumberText(points));
      if (place > 0) {
        AdjustTime(1);  // a new high score wins a minute
        StdWriteLine("`F14:Place " + NumberText(static_cast<int32_t>(place)) +
                     " on the table!`F7: You win a minute: " + NumberText(ExitInfo().TimeLeft()) + " left.");
      }
    }
    StdWrite("Again? (Y/N) ");
    const char again = UpCaseChar(WaitForKeyIn("YyNn"));
    StdWriteLine(std::string(1, again));
    if (again != 'Y') break;
  }
  ShowTable(CurrentTable());
}

}  // namespace

int main() { return RunDoor(Guess); }

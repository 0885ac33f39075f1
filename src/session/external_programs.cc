#include "session/external_programs.h"

#include <cstdint>
#include <optional>

#include "bbs/drop_files.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "platform/sysop_report.h"
#include "serial/fossil_port.h"
#include "session/caller_port.h"
#include "util/text.h"

namespace vesk {

namespace dos = platform::dos;

namespace {

constexpr size_t kCommandCapacity = 255;
constexpr size_t kReplacementCapacity = 40;
constexpr size_t kStatusWordLength = 8;
constexpr std::string_view kMacroLetters = "BCFLGNPRTHMU#AD!01";

std::string FirstName(const std::string& name) {
  size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(0, blank);
}

std::string LastName(const std::string& name) {
  size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(blank + 1);
}

bool IsArgumentBlank(char c) { return c == ' ' || c == '\t'; }

// One line on standard error for the sysop: the door itself shows nothing.
void ReportNotStarted(std::string_view program, std::string_view reason) {
  platform::ReportFailure("run the program", program, reason);
}

void StartProgram(const std::string& program, const std::string& parameters, std::string_view parameters_from_macro) {
  // Taken literally: a DOS name through the drive mapping, a bare name in the
  // current directory only, never a search along PATH.
  // The sysop's line names the host path looked at, and the DOS name where
  // it had a drive.
  int error = dos::kOk;
  std::string tried;
  std::optional<std::string> path =
      program.empty() ? std::nullopt : dos::ResolvePath(program, false, &error, nullptr, &tried);
  if (!path) {
    if (program.empty()) {
      ReportNotStarted(program, "no program named");
    } else if (std::optional<std::string> unmapped = dos::UnmappedDrive(program)) {
      ReportNotStarted(program, *unmapped);
    } else {
      ReportNotStarted(dos::DescribeForSysop(program, tried),
                       error == dos::kPathNotFound ? "its directory is not there" : "not found");
    }
    return;
  }
  const std::string host = path->find('/') == std::string::npos ? "./" + *path : *path;
  std::vector<std::string> args = SplitArguments(parameters, parameters_from_macro);
  std::string reason;
  if (!platform::programs().Run(host, args, &reason)) ReportNotStarted(dos::DescribeForSysop(program, *path), reason);
}

}  // namespace

void SetExecHook(ExecHookFn hook) { ExternalPrograms().ExecHook = hook; }

ExpandedCommand ExpandMacros(std::string_view command) {
  ExpandedCommand out;
  std::string& c = out.Text;
  std::string& mark = out.FromMacro;
  c = Cut(command, kCommandCapacity);
  mark.assign(c.size(), 0);
  const ExitInfoRecord& record = ExitInfo();
  UserOnRecord& useron = DropFiles().UserOnEntry;

  size_t i = 0;
  while (i + 1 < c.size()) {
    const char letter = UpCaseChar(c[i + 1]);
    if (c[i] != '*' || kMacroLetters.find(letter) == std::string_view::npos) {
      ++i;
      continue;
    }
    std::string replacement;
    switch (letter) {
      case 'B': replacement = NumberText(record.BaudRate()); break;
      case 'C':
        if (std::optional<std::string> comspec = dos::GetEnv("COMSPEC")) replacement = *comspec;
        break;
      case 'F': replacement = FirstName(record.UserName()); break;
      case 'L': replacement = LastName(record.UserName()); break;
      case 'G': replacement = Door().AnsiEnabled ? "1" : "0"; break;
      case 'N': replacement = NumberText(Door().NodeNumber); break;
      case 'P': replacement = NumberText(Door().ComPortDigit); break;
      case 'R': replacement = NumberText(record.UserRecordNumber()); break;
      case 'T': replacement = NumberText(record.TimeLeft()); break;
      case 'H': out.KeepPort = true; break;
      case 'M': out.UseHook = true; break;
      case '#': out.KeepChatRequest = false; break;
      default: break;  // *U below; *A, *D, *!, *0, *1 stand for nothing
    }
    c.erase(i, 2);
    mark.erase(i, 2);
    if (letter == 'U') {
      // The word after *U leaves the command and becomes the caller's status
      // text for the other nodes.
      std::string word;
      while (i < c.size() && c[i] != ' ' && word.size() < kStatusWordLength) {
        word += c[i];
        c.erase(i, 1);
        mark.erase(i, 1);
      }
      useron.SetStatusText(word);
      useron.SetStatus(255);
    }
    // The cut keeps caller data and numbers to their field's width; the
    // interpreter's own path is the sysop's and is kept whole (an ordinary
    // host path is often longer), only the whole command's cap applies.
    if (letter != 'C') replacement = Cut(replacement, kReplacementCapacity);
    c.insert(i, replacement);
    mark.insert(i, replacement.size(), 1);
    if (c.size() > kCommandCapacity) {
      c.resize(kCommandCapacity);
      mark.resize(kCommandCapacity);
    }
    // Replacement text is never scanned again.
    i += replacement.size();
  }
  return out;
}

CommandLine SplitCommand(const ExpandedCommand& command) {
  const std::string& text = command.Text;
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  size_t blank = start;
  auto from_macro = [&](size_t i) { return i < command.FromMacro.size() && command.FromMacro[i] != 0; };
  while (blank < text.size() && (text[blank] != ' ' || from_macro(blank))) ++blank;
  CommandLine line;
  line.Program = text.substr(start, blank - start);
  const size_t parameters_at = blank < text.size() ? blank + 1 : text.size();
  line.Parameters = text.substr(parameters_at);
  line.FromMacro = command.FromMacro.size() > parameters_at ? command.FromMacro.substr(parameters_at) : std::string();
  return line;
}

std::vector<std::string> SplitArguments(std::string_view parameters, std::string_view from_macro) {
  std::vector<std::string> args;
  std::string current;
  bool in_argument = false, quoted = false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const char ch = parameters[i];
    const bool literal = i < from_macro.size() && from_macro[i] != 0;
    if (ch == '"' && !literal) {
      quoted = !quoted;
      in_argument = true;  // "" is an empty argument
      continue;
    }
    if (IsArgumentBlank(ch) && !quoted && !literal) {
      if (in_argument) args.push_back(current);
      current.clear();
      in_argument = false;
      continue;
    }
    current += ch;
    in_argument = true;
  }
  if (in_argument) args.push_back(current);
  return args;
}

// Linux gives a program its own memory: there is no block of the door's to
// shrink before the program or to grow after it.
void ResizeProgramMemory() {}

void RunExternalProgram(std::string_view command) {
  ExternalProgramState& external_state = ExternalPrograms();
  const DoorState& door = Door();
  UserOnRecord& useron = DropFiles().UserOnEntry;

  // 1. The USERON status as it was; 2. the macros.
  const uint8_t saved_status = useron.Status();
  const std::string saved_status_text = useron.StatusText();
  const ExpandedCommand expanded = ExpandMacros(command);

  // 3. No door minutes while the program runs.
  const bool saved_clock_paused = door.ClockPaused;
  SetClockPaused(true);

  // 4. The program sees the caller's record as it is now.
  WriteBackExitInfo();

  // 5. No status bar: the screen is the program's.
  ShowStatusPage(10);

  // 6. The program runs in the start-up directory. The directory is kept
  // whole: a host directory may be longer than DOS's 80 characters.
  const std::string saved_directory = dos::CurrentDirectory();
  if (int error = dos::ChangeDirectory(door.StartDirectory); error != dos::kOk) RunError(error);

  // 7. The program is the first word; the parameters follow its one blank.
  const CommandLine line = SplitCommand(expanded);
  const std::string& program = line.Program;
  const std::string& parameters = line.Parameters;
  const std::string_view parameters_from_macro = line.FromMacro;

  // 8. Other nodes see what the caller does now.
  UpdateUserOnEntry();

  // 9. Memory for the program.
  ResizeProgramMemory();

  // 10. The caller's link: closed (a serial line with DTR kept up, a socket
  // left open but unread) unless *H keeps it open for the program.
  if (!expanded.KeepPort) {
    CloseFossil();
  } else {
    platform::fossil().Flush();  // what the door sent so far goes before the program's
  }

  // 11. The program: through the hook when *M asks for it and one is set.
  if (expanded.UseHook && external_state.ExecHook != nullptr) {
    external_state.ExecHook(program, parameters);
  } else {
    StartProgram(program, parameters, parameters_from_macro);
  }

  // 12. The door's memory back.
  ResizeProgramMemory();

  // 13. The caller's link again (also after *H).
  OpenCallerPort();

  // 14. The time the program took counts neither as door minutes nor as
  // inactivity.
  RestartTickCount();
  RestartInactivityTimer();

  // 15. Back to the door's directory.
  if (int error = dos::ChangeDirectory(saved_directory); error != dos::kOk) RunError(error);

  // 16. What the program changed in the record is the door's from now on.
  ReadExitInfo();

  // 17.
  if (!expanded.KeepChatRequest) ExitInfo().SetWantsChat(false);

  // 18. The page of the record read back.
  ShowStatusPage(static_cast<uint8_t>(ExitInfo().StatusLinePage() + 10));

  // 19.
  SetClockPaused(saved_clock_paused);

  // 20. The caller's USERON status as it was.
  if (saved_status == 255) useron.SetStatusText(saved_status_text);
  useron.SetStatus(saved_status);
  UpdateUserOnEntry();

  // A hang-up or termination signal that came while the program ran ends the
  // door now, as a lost carrier does.
  if (platform::HangupSignalled()) DoorTick();
}

}  // namespace vesk

// External programs and the DOS shell: a command with RemoteAccess-style "*"
// macros run with the caller's record, USERON entry, link and directory
// handed over and taken back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// Runs a program in place of the plain program start when a command holds "*M".
using ExecHookFn = void (*)(std::string_view program, std::string_view parameters);

struct ExternalProgramState {
  ExecHookFn ExecHook = nullptr;

  bool operator==(const ExternalProgramState&) const = default;
};

ExternalProgramState& ExternalPrograms();

// The hook that runs an external program's command line (null: none).
void SetExecHook(ExecHookFn hook);

// What the macros of one command gave: the command (up to 255 characters),
// which of its characters came from a replacement (caller data, the
// environment), and the switches the macros set.
struct ExpandedCommand {
  std::string Text;
  std::string FromMacro;  // one byte per character of `Text`: 1 from a replacement
  bool KeepPort = false;
  bool UseHook = false;
  bool KeepChatRequest = true;
};

// Expands the macros of `command` (steps of RunExternalProgram that change
// nothing but the USERON status that *U sets).
ExpandedCommand ExpandMacros(std::string_view command);

// A command split into the program and its parameters: leading blanks
// dropped, the program up to the next blank, the parameters after that one
// blank. A blank that came from a replacement (a caller's name) is part of
// the program's name, never its end. `from_macro` marks the parameters'
// characters as ExpandedCommand marks the command's.
struct CommandLine {
  std::string Program;
  std::string Parameters;
  std::string FromMacro;
};
CommandLine SplitCommand(const ExpandedCommand& command);

// The arguments of a parameter text: split at blanks, a pair of double quotes
// grouping blanks into one argument (the quotes themselves removed). A
// character that came from a replacement (`from_macro`, one byte per
// character, may be empty) is always plain text: a quote in a caller's name
// groups nothing, a blank in it parts nothing.
std::vector<std::string> SplitArguments(std::string_view parameters, std::string_view from_macro = {});

void RunExternalProgram(std::string_view command);

// Sets the size of the door's own memory block. Nothing to do on this host.
void ResizeProgramMemory();

}  // namespace vesk

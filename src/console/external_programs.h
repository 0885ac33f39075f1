// External programs and the DOS shell.
#pragma once

#include <string_view>

namespace vesk {

using ExecHookFn = void (*)(std::string_view command);

struct ExternalProgramState {
  ExecHookFn ExecHook = nullptr;

  bool operator==(const ExternalProgramState&) const = default;
};

ExternalProgramState& ExternalPrograms();

// The hook that runs an external program's command line (null: none).
void SetExecHook(ExecHookFn hook);

void RunExternalProgram(std::string_view command);

}  // namespace vesk

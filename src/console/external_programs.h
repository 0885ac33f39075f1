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

void RunExternalProgram(std::string_view command);

}  // namespace vesk

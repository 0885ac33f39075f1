#include "console/external_programs.h"

namespace vesk {

namespace {
// This module's state, kept with all the others in DoorServices.
ExternalProgramState& external_state = ExternalPrograms();
}

void SetExecHook(ExecHookFn hook) { external_state.ExecHook = hook; }

void RunExternalProgram(std::string_view command) {
  // Running programs from the door (with the caller's record and port handed
  // over and taken back) is not built yet; a run code in the door's text
  // therefore runs nothing.
  (void)command;
}

}  // namespace vesk

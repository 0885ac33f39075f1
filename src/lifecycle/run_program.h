// The program's entry point: where both ways out of the program (EndProgram,
// RunError) arrive, and where the exit procedure runs.
#pragma once

namespace vesk {

// Runs the program body, then the exit procedure once at whatever end, and
// returns the exit code. After a run-time error it writes
// "Runtime error N at SSSS:OOOO." to the console channel.
int RunProgram(void (*body)());

}  // namespace vesk

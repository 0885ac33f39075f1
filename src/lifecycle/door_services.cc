/*
 * Holds the door's whole state in one object and hands out references into it, so a change made
 * through one accessor is seen at once through the others. The small getters and setters below
 * read and write that same state, without a copy of their own.
 */
#include "lifecycle/door_services.h"

namespace vesk {

namespace {
// Built during static initialisation, so another file's static initialiser must not count on the
// accessors: it may run first.
DoorServices services;
}

DoorServices& Services() { return services; }

// The subsystems' accessors: references into the one instance.
DoorState& Door() { return services.Door; }
ProgramState& Program() { return services.Program; }
DropFileState& DropFiles() { return services.DropFiles; }
BbsConfigState& BbsConfig() { return services.BbsConfig; }
TimeAccountingState& TimeAccounting() { return services.TimeAccounting; }
LanguageState& Language() { return services.Language; }
NodeMessageState& NodeMessages() { return services.NodeMessages; }
SerialState& Serial() { return services.Serial; }
CallerCharsetState& CallerCharset() { return services.CallerCharset; }
StdChannelState& StdChannel() { return services.StdChannel; }
TextChannelState& TextChannel() { return services.TextChannel; }
// Starts out filled, with the key poll and inline codes, so assigning a fresh DoorServices keeps
// the output path connected.
OutputHookState& OutputHooks() { return services.OutputHooks; }
SinkState& Sink() { return services.Sink; }
RendererState& Renderer() { return services.Renderer; }
LocalScreen& Screen() { return services.Screen; }
InlineCodeState& InlineCodes() { return services.InlineCodes; }
FileDisplayState& FileDisplay() { return services.FileDisplay; }
KeyInputState& KeyInput() { return services.KeyInput; }
HotKeyState& HotKeys() { return services.HotKeys; }
StatusLineState& StatusLine() { return services.StatusLine; }
ExternalProgramState& ExternalPrograms() { return services.ExternalPrograms; }
MultitaskerState& Multitasker() { return services.Multitasker; }

// What a door reads of the call (vesk/door.h), from the same state.
ExitInfoRecord& ExitInfo() { return services.DropFiles.ExitInfo; }
// The record inside BbsConfig(), so clearing it here clears it there.
ConfigRecord& Config() { return services.BbsConfig.Config; }
uint8_t NodeNumber() { return services.Door.NodeNumber; }
bool LocalOnly() { return services.Door.LocalOnly; }
bool AnsiEnabled() { return services.Door.AnsiEnabled; }
bool AvatarEnabled() { return services.Door.AvatarEnabled; }
bool RemoteMuted() { return services.Door.RemoteMuted; }
// OpenDoor sets this back to false, on a second call too.
void SetRemoteMuted(bool muted) { services.Door.RemoteMuted = muted; }
void SetClockPaused(bool paused) { services.Door.ClockPaused = paused; }
// Returned by value, so the caller's string outlives a reset.
std::string ProgramDirectory() { return services.Door.ProgramDirectory; }

}  // namespace vesk

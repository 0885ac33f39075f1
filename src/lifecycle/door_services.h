// DoorServices: everything the door-services library remembers between calls,
// in one object. Each subsystem keeps its own state struct, declared in its
// own header with its start values, and reaches it through its accessor
// (Door(), Serial(), Renderer(), ...), which is a reference into the one
// instance here. Putting the door back to the state of a fresh process is
// therefore one assignment (ResetDoorServices).
//
// What is not here: the host (platform/host.h), which is the environment the
// door runs in rather than the door's state and which tests swap with
// InstallHost; and the flags a signal handler sets, which must be plain
// sig_atomic_t objects.
#pragma once

#include "bbs/bbs_config.h"
#include "bbs/door_log.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "bbs/node_files.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "output/local_screen.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "output/text_hooks.h"
#include "serial/caller_charset.h"
#include "serial/fossil_port.h"
#include "session/external_programs.h"
#include "session/file_display.h"
#include "session/hot_keys.h"
#include "session/inline_codes.h"
#include "session/node_messages.h"
#include "util/multitasker.h"

namespace vesk {

struct DoorServices {
  // The door's life and the BBS's files.
  DoorState Door;
  ProgramState Program;
  DropFileState DropFiles;
  BbsConfigState BbsConfig;
  TimeAccountingState TimeAccounting;
  // Its warning that no prompts could be read goes to the BBS's log too.
  LanguageState Language = [] {
    LanguageState language;
    language.WarningLog = &DoorLog;
    return language;
  }();
  NodeMessageState NodeMessages;
  // The caller's port.
  SerialState Serial;
  CallerCharsetState CallerCharset;
  // Output to both screens.
  StdChannelState StdChannel;
  TextChannelState TextChannel;
  // What the output path is handed from above: the key poll and the inline codes.
  OutputHookState OutputHooks{&DoorKeyPoller(), &DoorTextCodes()};
  SinkState Sink;
  RendererState Renderer;
  LocalScreen Screen;
  InlineCodeState InlineCodes;
  FileDisplayState FileDisplay;
  // Keys and the sysop's console.
  KeyInputState KeyInput;
  HotKeyState HotKeys;
  StatusLineState StatusLine;
  ExternalProgramState ExternalPrograms;
  MultitaskerState Multitasker;

  bool operator==(const DoorServices&) const = default;
};

// The one instance.
DoorServices& Services();

}  // namespace vesk

// Putting the whole door back to the state of a fresh process, so that a test
// or a fuzzer can run one door after another in the same process.
#include "bbs/language.h"
#include "console/external_programs.h"
#include "console/hot_keys.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "lifecycle/bbs_config.h"
#include "lifecycle/door.h"
#include "lifecycle/door_state.h"
#include "lifecycle/drop_files.h"
#include "lifecycle/program.h"
#include "lifecycle/time_accounting.h"
#include "output/file_display.h"
#include "output/inline_codes.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/signals.h"
#include "serial/caller_charset.h"
#include "serial/fossil_port.h"
#include "util/multitasker.h"

namespace vesk {

void ResetDoorServices() {
  // The language file is the one thing kept open across the call.
  CloseLanguage();
  Language() = {};

  Door() = {};
  DropFiles() = {};
  BbsConfig() = {};
  Serial() = {};
  CallerCharset() = {};
  TextChannel() = {};
  ScreenControl() = {};
  Renderer() = {};
  InlineCodes() = {};
  FileDisplay() = {};
  KeyInput() = {};
  HotKeys() = {};
  StatusLine() = {};
  ExternalPrograms() = {};
  TimeAccounting() = {};
  Multitasker() = {};
  ResetProgramState();
  RestoreConsoleChannels();
  platform::ResetHangupSignal();
}

}  // namespace vesk

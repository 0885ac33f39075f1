#include "lifecycle/door_services.h"

namespace vesk {

namespace {
DoorServices services;
}

DoorServices& Services() { return services; }

// The subsystems' accessors: references into the one instance.
DoorState& Door() { return services.door; }
ProgramState& Program() { return services.program; }
DropFileState& DropFiles() { return services.drop_files; }
BbsConfigState& BbsConfig() { return services.bbs_config; }
TimeAccountingState& TimeAccounting() { return services.time_accounting; }
LanguageState& Language() { return services.language; }
NodeMessageState& NodeMessages() { return services.node_messages; }
SerialState& Serial() { return services.serial; }
CallerCharsetState& CallerCharset() { return services.caller_charset; }
StdChannelState& StdChannel() { return services.std_channels; }
TextChannelState& TextChannel() { return services.text_channel; }
SinkState& Sink() { return services.sink; }
RendererState& Renderer() { return services.renderer; }
InlineCodeState& InlineCodes() { return services.inline_codes; }
FileDisplayState& FileDisplay() { return services.file_display; }
KeyInputState& KeyInput() { return services.key_input; }
HotKeyState& HotKeys() { return services.hot_keys; }
StatusLineState& StatusLine() { return services.status_line; }
ExternalProgramState& ExternalPrograms() { return services.external_programs; }
MultitaskerState& Multitasker() { return services.multitasker; }

}  // namespace vesk

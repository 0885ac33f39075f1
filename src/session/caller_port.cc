#include "session/caller_port.h"

#include "bbs/bbs_config.h"
#include "core/door_state.h"
#include "core/program.h"
#include "core/records.h"
#include "output/std_channels.h"
#include "serial/caller_charset.h"
#include "serial/fossil_port.h"
#include "vesk/door.h"  // ExitInfo

namespace vesk {

void OpenCallerPort() {
  const DoorState& door = Door();
  if (door.LocalOnly || ExitInfo().UserName().empty()) return;
  SetBreakOnPurge(Modem().SendBreak());
  // In 16 bits: no COM port in DORINFO1.DEF (0) gives port FFFFh, not 255.
  SelectPort(static_cast<uint16_t>(door.ComPortDigit - 1));
  if (!InitFossil()) {
    StdWriteLine("Unable to initialize fossil driver!!");
    StdWrite("\a\a\a");
    EndProgram(0);
  }
  SetUpCallerCharset();
}

}  // namespace vesk

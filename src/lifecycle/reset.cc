// Putting the whole door back to the state of a fresh process, so that a test
// or a fuzzer can run one door after another in the same process.
#include "bbs/language.h"
#include "lifecycle/door.h"
#include "lifecycle/door_services.h"
#include "platform/signals.h"

namespace vesk {

void ResetDoorServices() {
  // The language file is the one thing the state holds open across calls.
  CloseLanguage();
  Services() = DoorServices{};
  platform::ResetHangupSignal();
}

}  // namespace vesk

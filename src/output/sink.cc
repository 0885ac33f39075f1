/*
 * Forwards attribute and insert-mode changes to the local screen and caller-bound bytes to the
 * serial layer, keeping no state of its own.
 */
#include "output/sink.h"

#include "output/local_screen.h"
#include "serial/fossil_port.h"

namespace vesk {

uint8_t CurrentAttribute() { return Screen().Attribute(); }
void SetLocalAttribute(uint8_t attribute) { Screen().SetAttribute(attribute); }
void SetBothAttributes(uint8_t attribute) {
  Screen().SetAttribute(attribute);
  SetRemoteAttribute(attribute);
}
void EndInsertMode() { Screen().SetInsertMode(false); }

void ShowText(std::string_view text) {
  // Empty text reaches neither the driver nor the ANSI parser.
  if (text.empty()) return;
  SendString(text);
  Screen().Feed(text);
}

void SendToCaller(std::string_view code) { SendString(code); }

void RingBell() { SendChar(0x07); }

}  // namespace vesk

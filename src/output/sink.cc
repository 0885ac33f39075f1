/*
 * Forwards bytes to the caller through SendString and SendChar; only ShowText also draws them
 * locally, after sending.
 */
#include "output/sink.h"

#include "output/local_screen.h"
#include "serial/fossil_port.h"

namespace vesk {

void ShowText(std::string_view text) {
  if (text.empty()) return;
  SendString(text);
  ScreenRun(text.data(), text.size());
}

void SendToCaller(std::string_view code) { SendString(code); }

void RingBell() { SendChar(0x07); }

}  // namespace vesk

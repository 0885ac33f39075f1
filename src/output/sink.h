// The output path's one way out, to both screens. Every byte the output
// modules (text channel, screen control, AVATAR filter, inline codes) send
// to the caller goes through here, and so does every text that reaches the
// local screen:
//
//   ShowText      text that goes to both screens: to the caller first (the
//                 driver layer applies RemoteMuted and LocalOnly), then
//                 through the local screen's ANSI parser to the console
//   SendToCaller  a code for the caller alone, whose local effect the sender
//                 has carried out on the local screen itself
//   RingBell      the caller's bell, which the local screen does not ring
//
// It also keeps what both screens' codes depend on (SinkState): the
// attribute the caller's terminal is taken to show and AVATAR insert mode.
// The local screen's own attribute is the local console's (CurrentAttribute).
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

// What the sink keeps about the two screens beside the local console's own
// attribute (CurrentAttribute).
struct SinkState {
  uint8_t RemoteAttribute = 0x07;  // the attribute the caller's terminal is taken to show
  // AVATAR insert mode: each byte drawn on the local screen first shifts the
  // rest of its row one cell right.
  bool AvatarInsertMode = false;

  bool operator==(const SinkState&) const = default;
};

SinkState& Sink();

void ShowText(std::string_view text);
void SendToCaller(std::string_view code);
void RingBell();

}  // namespace vesk

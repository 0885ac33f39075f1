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
// attribute the local screen draws in, the attribute the caller's terminal
// is taken to show, and AVATAR insert mode. The output modules change them
// only through the operations below; the local console is given the local
// attribute with every write.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

struct SinkState {
  // The local screen's text attribute: bits 0-2 foreground, 3 intensity,
  // 4-6 background, 7 blink.
  uint8_t LocalAttribute = 0x07;
  uint8_t RemoteAttribute = 0x07;  // the attribute the caller's terminal is taken to show
  // AVATAR insert mode: each byte drawn on the local screen first shifts the
  // rest of its row one cell right.
  bool AvatarInsertMode = false;

  bool operator==(const SinkState&) const = default;
};

SinkState& Sink();

// The local attribute, for those outside the output path that draw in it or
// change it for a while (the status bar, hot keys, the door's start-up):
// read here, changed through SetLocalAttribute.
inline uint8_t CurrentAttribute() { return Sink().LocalAttribute; }

inline void SetLocalAttribute(uint8_t attribute) { Sink().LocalAttribute = attribute; }
// Takes the caller's terminal to show `attribute` now (after codes that set
// it some other way, or a restored screen).
inline void SetRemoteAttribute(uint8_t attribute) { Sink().RemoteAttribute = attribute; }
// A code that both screens carry out alike set this attribute on both.
inline void SetBothAttributes(uint8_t attribute) {
  SinkState& sink = Sink();
  sink.LocalAttribute = attribute;
  sink.RemoteAttribute = attribute;
}
inline void StartInsertMode() { Sink().AvatarInsertMode = true; }
// Ends AVATAR insert mode, as every AVATAR command the door sends does.
inline void EndInsertMode() { Sink().AvatarInsertMode = false; }

void ShowText(std::string_view text);
void SendToCaller(std::string_view code);
void RingBell();

}  // namespace vesk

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
// It also keeps what the caller's terminal is taken to show, its attribute
// (SinkState, changed only through SetRemoteAttribute); the local screen keeps
// its own (output/local_screen.h). Output sends only the difference.
#pragma once

#include <cstdint>
#include <string_view>

#include "output/sink_state.h"  // RemoteAttribute, SetRemoteAttribute

namespace vesk {

// The local attribute, for those outside the output path that draw in it or
// change it for a while (the status bar, hot keys, the door's start-up): the
// local screen's, read here, changed through SetLocalAttribute.
uint8_t CurrentAttribute();
void SetLocalAttribute(uint8_t attribute);
// A code that both screens carry out alike set this attribute on both.
void SetBothAttributes(uint8_t attribute);
// Ends AVATAR insert mode, as every AVATAR command the door sends does.
void EndInsertMode();

void ShowText(std::string_view text);
void SendToCaller(std::string_view code);
void RingBell();

}  // namespace vesk

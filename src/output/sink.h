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
#pragma once

#include <string_view>

namespace vesk {

void ShowText(std::string_view text);
void SendToCaller(std::string_view code);
void RingBell();

}  // namespace vesk

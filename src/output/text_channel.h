// The door text channels: DoorOutput carries every written byte to the caller
// and the local console, expanding inline codes, interpreting AVATAR codes
// and honouring stop keys; DoorInput reads lines from the merged keyboards.
// Once installed they are the program's standard output and input
// (output/std_channels.h), so the door writes with StdWrite.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

inline constexpr size_t kDoorBufferSize = 128;

struct TextChannelState {
  std::string StopKeys;  // first byte NUL: output has been stopped
  // ... buffers of the two channels (128 bytes each) live here too
};

TextChannelState& TextChannel();

void InstallDoorChannels();
// One write request to DoorOutput (what StdWrite does once installed).
void DoorWrite(std::string_view bytes);
// Processes one buffer's worth of bytes on their way to both screens.
void ProcessOutput(const char* bytes, size_t n);
// Fills DoorInput's buffer with one line typed by the caller or the sysop.
std::string ReadInputLine();
void SetStopKeys(std::string_view keys);
bool StopKeyPressed();
char TakeStopKey();

}  // namespace vesk

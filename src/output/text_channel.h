// The door text channels: DoorOutput carries every written byte to the caller
// and the local console, expanding inline codes, interpreting AVATAR codes
// and honouring stop keys; DoorInput reads lines from the merged keyboards.
// Once installed they are the program's standard output and input
// (output/std_channels.h), so the door writes with StdWrite.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "output/std_channels.h"
#include "vesk/screen.h"  // SetStopKeys

namespace vesk {

inline constexpr size_t kDoorBufferSize = 128;
// A line typed into DoorInput: the buffer less its CR LF.
inline constexpr size_t kInputLineLimit = kDoorBufferSize - 2;
inline constexpr size_t kStopKeysCapacity = 255;

enum class ChannelMode { kClosed, kInput, kOutput };

struct TextChannelState {
  std::string StopKeys;  // first byte NUL: output has been stopped

  // The console's own channels, saved at installation.
  StdChannels ConsoleChannels;

  // DoorOutput: bytes of the write request in progress not yet processed.
  ChannelMode OutputMode = ChannelMode::kClosed;
  std::array<char, kDoorBufferSize> OutputBuffer{};
  size_t OutputPosition = 0;

  // DoorInput: one typed line with its CR LF, read from InputPosition on.
  ChannelMode InputMode = ChannelMode::kClosed;
  std::array<char, kDoorBufferSize> InputBuffer{};
  size_t InputPosition = 0;
  size_t InputEnd = 0;

  bool operator==(const TextChannelState&) const = default;
};

TextChannelState& TextChannel();

void InstallDoorChannels();
// One write request to DoorOutput (what StdWrite does once installed).
void DoorWrite(std::string_view bytes);
// One line from DoorInput without its line end (what StdReadLine does once
// installed): reads a fresh line when the buffer is used up.
std::string DoorReadLine();
// Processes one buffer's worth of bytes on their way to both screens (more
// than that in buffer-sized pieces).
void ProcessOutput(const char* bytes, size_t n);
// Fills DoorInput's buffer with one line typed by the caller or the sysop;
// returns the line's characters (without CR LF).
std::string ReadInputLine();

// Output cannot be stopped while one of these lives (a sysop's hot key runs
// with no stop keys); the stop keys in force before come back at its end. A
// scope left by the end of the program leaves them off, so that nothing the
// exit shows can be stopped by a key.
class StopKeysSuspended {
 public:
  StopKeysSuspended();
  ~StopKeysSuspended();
  StopKeysSuspended(const StopKeysSuspended&) = delete;
  StopKeysSuspended& operator=(const StopKeysSuspended&) = delete;

 private:
  std::string saved_;
  int exceptions_;
};
bool StopKeyPressed();
char TakeStopKey();

}  // namespace vesk

// The program's standard output and input.
//
// Before the door is open, standard output is the console channel: bytes go to
// the local console with its own handling (BEL, BS, CR, LF) and, byte for
// byte, to the process's standard error, so that a sysop or the BBS that
// started the door sees why it stopped when the local screen is headless or
// gone. At door open the door channels take its place (DoorOutput); the exit
// handler gives the console channel back.
#pragma once

#include <string>
#include <string_view>

#include "vesk/screen.h"  // StdWrite, StdWriteLine, StdReadLine

namespace vesk {

// Bytes, and a line, straight to the console channel (the local console and
// standard error), whatever standard output is now: the door's messages
// about its own files, which are the sysop's and never the caller's.
void ConsoleWrite(std::string_view bytes);
void ConsoleWriteLine(std::string_view bytes);

// How the door channels take over (and give back) the standard channels.
struct StdChannels {
  void (*Write)(std::string_view bytes) = nullptr;  // null: the console channel
  std::string (*ReadLine)() = nullptr;

  bool operator==(const StdChannels&) const = default;
};
struct StdChannelState {
  StdChannels Channels;  // what standard output and input are now

  bool operator==(const StdChannelState&) const = default;
};

StdChannelState& StdChannel();

void SetStdChannels(const StdChannels& channels);
StdChannels GetStdChannels();
void RestoreConsoleChannels();

}  // namespace vesk

// The life of one door run: what the door services prepare before the
// application starts, the opening of the door for one caller, and the exit
// procedure that runs at every end of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include "vesk/door.h"  // RunDoor, OpenDoor, SetDoorInfo

namespace vesk {

void InitDoorServices();
void DoorExitHandler();
// Two upper-case hexadecimal digits, high nibble first.
std::string HexByte(uint8_t value);

// The directory part of a full program path: characters removed from the end
// until the last one separates directories (empty when none does).
std::string DirectoryOf(std::string_view path);
// CurrentDirectory for a start-up directory: with a separator at its end,
// unless it already ends in one (a root) or a drive colon.
std::string CurrentDirectoryFor(std::string_view start_directory);

// Puts every subsystem's state back to its start values (tests, fuzzers).
void ResetDoorServices();

}  // namespace vesk

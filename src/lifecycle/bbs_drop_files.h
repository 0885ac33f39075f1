// The drop files that other BBS packages write for a door: DOOR32.SYS and
// DOOR.SYS, read from their bytes (no file access here, so that anything,
// a fuzzer included, can feed them), and what the door hands back in them.
// A RemoteAccess-style node for the caller is made from what they say
// (ra_node.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

enum class CommType { kLocal, kSerial, kTelnet };
enum class Emulation { kAscii, kAnsi, kAvatar, kRip };

// The caller as a drop file describes them.
struct BbsCaller {
  CommType comm = CommType::kLocal;
  int handle = -1;         // DOOR32.SYS: the descriptor of the caller's line
  int com_port = 0;        // DOOR.SYS: COMn, 0 for a local call
  uint32_t baud = 0;
  std::string bbs_name;
  std::string sysop_name;
  int32_t user_record = 0; // 1-based; 0 when not given
  std::string real_name;
  std::string alias;
  std::string city;
  uint16_t security = 0;
  uint16_t minutes_left = 0;
  Emulation emulation = Emulation::kAscii;
  uint8_t node = 1;
  uint16_t screen_length = 24;
  int32_t times_called = 0;
};

// A drop file read: the caller, or the 1-based line that is wrong and why.
struct DropFileRead {
  bool ok = false;
  size_t line = 0;
  std::string error;
  BbsCaller caller;
};

// DOOR32.SYS: comm type (0 local, 1 serial, 2 telnet), handle, baud, BBS
// name and version, user record, real name, alias, security, minutes left,
// emulation (0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGraphics as ANSI), node.
// `TimeLeftUnit::kSeconds`: the time left counts seconds (WWIV writes it so:
// 2880 for 48 minutes); whole minutes are taken, a part minute dropped.
enum class TimeLeftUnit { kMinutes, kSeconds };
DropFileRead ReadDoor32Sys(std::string_view bytes, TimeLeftUnit time_unit = TimeLeftUnit::kMinutes);

// DOOR.SYS, the 52-line form or the older 31-line one: the lines a door
// needs up to the 21st (COM port, baud, node, name, city, security, times
// called, minutes left, graphics mode, page length) must be there; the
// sysop's name (35) and the alias (36) are taken when they are.
DropFileRead ReadDoorSys(std::string_view bytes);

// Which of the two a file is: by its name (DOOR32.SYS, DOOR.SYS, any case),
// else by its first line (a comm type digit, or "COM").
enum class DropFileKind { kUnknown, kDoor32Sys, kDoorSys };
DropFileKind DropFileKindOf(std::string_view file_name, std::string_view bytes);

// DOOR.SYS with the time the caller has left after the door (lines 19,
// minutes, and 18, seconds) for a BBS that reads it back; every other byte
// as it was. Unchanged when the file has fewer lines.
std::string DoorSysWithTimeLeft(std::string_view bytes, uint16_t minutes);

}  // namespace vesk

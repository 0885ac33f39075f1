// The drop files other BBS packages hand a door (DOOR32.SYS, DOOR.SYS) as
// the tests write them: a list of lines, one a field.
#pragma once

#include <string>
#include <vector>

namespace vesk::testing {

// The lines as a file, each ended with `end`.
inline std::string DropFileText(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// DOOR.SYS's 52 lines for John Smith of Springfield, on COM1: at 38400
// with 8 data bits, on node `node`, with a screen of `screen_length` lines:
// security 90, 12 calls, 1800 seconds (30 minutes) left, ANSI graphics
// ("GR"), The Sysop as the sysop. The fields not named are empty.
inline std::vector<std::string> DoorSysLines(const std::string& node, const std::string& screen_length) {
  std::vector<std::string> l(52, "");
  l[0] = "COM1:";
  l[1] = "38400";
  l[2] = "8";
  l[3] = node;
  l[9] = "John Smith";
  l[10] = "Springfield";
  l[14] = "90";
  l[15] = "12";
  l[17] = "1800";
  l[18] = "30";
  l[19] = "GR";
  l[20] = screen_length;
  l[34] = "The Sysop";
  return l;
}

}  // namespace vesk::testing

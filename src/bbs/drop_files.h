// Drop files: the caller's record from EXITINFO.BBS (and back to it at the
// end), the COM port from DORINFO1.DEF, the caller's USERON.BBS entry.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "vesk/door.h"  // ExitInfo

namespace vesk {

struct DropFileState {
  ExitInfoRecord ExitInfo;  // the caller's record, kept in file layout
  bool UserOnFound = false;
  int32_t UserOnIndex = 0;  // 0-based record number of the caller's USERON.BBS entry
  UserOnRecord UserOnEntry;

  bool operator==(const DropFileState&) const = default;
};

DropFileState& DropFiles();

// Reads EXITINFO.BBS (ExitInfoPath) into ExitInfo(); without it the door stops.
void ReadExitInfo();
// Writes ExitInfo() back over the first 2363 bytes of EXITINFO.BBS.
void WriteBackExitInfo();
// Reads the COM port from DORINFO1.DEF and the node number from USERON.BBS.
void ReadDorInfo();
// Rewrites the caller's USERON.BBS entry.
void UpdateUserOnEntry();

}  // namespace vesk

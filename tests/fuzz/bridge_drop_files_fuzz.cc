// Fuzz targets for the drop files of other BBS packages that the bridge
// reads: each input is a DOOR32.SYS or a DOOR.SYS (the build names which
// with VESK_FUZZ_KIND, "door32_sys" or "door_sys"). It is read as the bridge
// reads it; a file it takes becomes the RemoteAccess-style node the bridge
// makes (CONFIG.RA, EXITINFO.BBS, DORINFO1.DEF, the caller's USERON.BBS
// entry) in the sample BBS, and the whole disclaimer door runs on it, on the
// simulated line for a remote call. The harness checks that the caller's
// record is written back; for DOOR.SYS the time left goes back into the
// file as the bridge writes it for the BBS.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/disclaimer.h"
#include "bbs/drop_files.h"
#include "fuzz/door_harness.h"
#include "lifecycle/bbs_drop_files.h"
#include "lifecycle/ra_node.h"
#include "support/ra_files.h"

#ifndef VESK_FUZZ_KIND
#error "VESK_FUZZ_KIND names the drop file this target fuzzes"
#endif

namespace {

using namespace vesk;

const bool kDoorSys = std::string_view(VESK_FUZZ_KIND) == "door_sys";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The kind as the bridge tells it from the file's name; the reader then
  // has the last word.
  const DropFileKind kind = DropFileKindOf(kDoorSys ? "door.sys" : "DOOR32.SYS", bytes);
  if (kind != (kDoorSys ? DropFileKind::kDoorSys : DropFileKind::kDoor32Sys)) std::abort();
  const DropFileRead read = kDoorSys ? ReadDoorSys(bytes) : ReadDoor32Sys(bytes);
  if (!read.ok) {
    if (read.error.empty() || read.line == 0) std::abort();  // a refusal names its line and reason
    return 0;
  }
  const BbsCaller& caller = read.caller;
  const bool remote = caller.comm != CommType::kLocal;

  fuzz::Restore();
  fuzz::DoorFixture& f = fuzz::Fixture();
  testing::WriteConfig(f.bbs.ra_directory, MakeNodeConfig("C:\\RA\\", "C:\\RA\\RA.LOG"));
  testing::WriteExitInfo(f.bbs.node_directory, MakeCallerRecord(caller, remote, "12:34"));
  fuzz::Put(f.Node("DORINFO1.DEF"), DorInfoText(caller, remote));
  std::string useron(static_cast<size_t>(caller.node > 0 ? caller.node - 1 : 0) * UserOnRecord::kSize, '\0');
  useron += testing::RecordBytes(MakeUserOnEntry(caller));
  fuzz::Put(f.Ra("USERON.BBS"), useron);
  fuzz::RunDoorApplication(varnotte::DisclaimerMain);

  if (kDoorSys) {
    const std::string back = DoorSysWithTimeLeft(bytes, ExitInfo().TimeLeft());
    // The time left is all that changes: the BBS reads the file back.
    if (ReadDoorSys(back).ok != read.ok) std::abort();
  }
  return 0;
}

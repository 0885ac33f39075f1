// What the fuzz targets that run the door share: a sample BBS in a directory
// of its own (drop files, RemoteAccess files, the door's own varnotte.ans and
// varnotte.cfg), put back byte for byte before every input, the simulated
// host, and a run of an application as a whole door (InitDoorServices, the
// application, the exit handler) through the program's entry point.
//
// After every run the caller's record is checked: once the door has read
// EXITINFO.BBS, the exit handler must have written the record back, whatever
// the input was; before that, the file must be as the BBS left it. A run that
// breaks this aborts, so that the fuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fossil.h"
#include "support/ra_files.h"
#include "support/sim_host.h"

namespace vesk::fuzz {

struct DoorFixture {
  std::string root;        // the temporary directory (drive C:)
  testing::SampleBbs bbs;  // RA/ and NODE1/ below root
  std::string door_directory;  // the door's program directory, with a final "/"
  testing::SimHost host;

  std::string Ra(std::string_view name) const { return bbs.ra_directory + "/" + std::string(name); }
  std::string Node(std::string_view name) const { return bbs.node_directory + "/" + std::string(name); }
  std::string DoorFile(std::string_view name) const { return door_directory + std::string(name); }
};

// The fixture, made at the first call (the directory goes at exit).
DoorFixture& Fixture();

// Puts every file of the sample back as it was made, removes every file the
// last run left, resets the door's state, the simulated host and the
// current directory (the node's). `fossil` becomes the host's driver (null:
// a simulated driver with carrier that answers every wait with Enter).
void Restore(platform::FossilDriver* fossil = nullptr);

// Writes a file of the sample (a host path from the fixture) with new bytes.
void Put(const std::string& path, std::string_view bytes);

// Runs `application` as a door: InitDoorServices, the program directory set
// to the fixture's, then the application, at any end the exit handler. Keys:
// each wait of the door types Enter on the local keyboard and, on the
// simulated driver, on the caller's line, unless `on_wait` is given (then it
// runs instead). Then checks the caller's record (see above) and aborts when
// it was lost. Ends in the directory the process started in. Returns the
// exit code.
int RunDoorApplication(void (*application)(), std::function<void()> on_wait = {});

// True when `bytes` may name a file outside the sample: a "/", "..", or a
// backslash that could begin a path from the host's root (at the start, or
// after a byte that is no part of a DOS file name, such as the length byte of
// a counted string). The door appends to and creates files by the names its
// configuration holds (the log); the targets whose input holds such names
// skip these inputs, so that the fuzzer does not write to the host's files.
// Drive C: is the sample's directory; other drives stand for nothing. (A
// counted string's length byte can be a letter: tools/fuzz-run.sh also runs
// the fuzzers as an unprivileged user when it can.)
bool MayNameHostPath(std::string_view bytes);

// True when `bytes` may name a host device or a /proc file (a "dev" or "proc"
// next to a separator): a display of /dev/zero never ends, and would only
// measure its length. The targets that show files by names from the input
// skip such inputs.
bool NamesHostDevice(std::string_view bytes);

}  // namespace vesk::fuzz

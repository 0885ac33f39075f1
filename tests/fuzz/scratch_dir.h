// A directory of its own for a fuzz target's files: below TMPDIR when it is
// set, else in memory-backed storage where there is some (a target rewrites
// its files for every input), else below /tmp.
#pragma once

#include <string>
#include <string_view>

namespace vesk::fuzz {

// Makes a new directory named `name` and six random characters; its path,
// without a final "/". A directory that cannot be made aborts the target.
std::string MakeScratchDirectory(std::string_view name);

}  // namespace vesk::fuzz

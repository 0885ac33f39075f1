// DOS sharing modes on a POSIX descriptor (open-file-description locks).
#pragma once

#include "platform/dos.h"

namespace vesk::platform::dos::share {

// Takes the sharing locks for an open with `access` and `share` on `fd`, or
// returns kAccessDenied when another open of the same file conflicts (other
// codes for lock failures). The locks last as long as the descriptor.
int Acquire(int fd, Access access, Share share);

}  // namespace vesk::platform::dos::share

// The door's lines in the BBS log, and the node's activity text.
#pragma once

#include <string_view>
#include "vesk/door.h"  // DoorLog, SetActivity

namespace vesk {

}  // namespace vesk

// The door's lines in the BBS log, and the node's activity text.
#pragma once

#include <string_view>

namespace vesk {

void DoorLog(std::string_view text);
void SetActivity(std::string_view text);

}  // namespace vesk

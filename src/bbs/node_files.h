// Node files shared with the other nodes: USERDOES.n (this node's activity),
// NODEn.RA (where messages for this node's caller are, session/node_messages.h
// shows them) and PAGESTAT.RA (paging mode).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

std::string NodeFileDirectory();
void WriteActivityFile(std::string_view text);
void EraseActivityFile();
uint8_t ReadPageStatus();
void WritePageStatus(uint8_t mode);
bool SysopAvailable();

}  // namespace vesk

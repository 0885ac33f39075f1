// Node files shared with the other nodes: USERDOES.n (this node's activity),
// NODEn.RA (messages for this node's caller) and PAGESTAT.RA (paging mode).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

struct NodeMessageState {
  // Set while the messages are shown and the screen cleared after them (see
  // ShowNodeMessages).
  bool ShowingMessages = false;

  bool operator==(const NodeMessageState&) const = default;
};

NodeMessageState& NodeMessages();

std::string NodeFileDirectory();
void WriteActivityFile(std::string_view text);
void EraseActivityFile();
void ShowNodeMessages();
uint8_t ReadPageStatus();
void WritePageStatus(uint8_t mode);
bool SysopAvailable();

}  // namespace vesk

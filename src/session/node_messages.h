// Messages other nodes left for this node's caller (NODEn.RA), shown after a
// clear screen and then deleted.
#pragma once

namespace vesk {

struct NodeMessageState {
  // Set while the messages are shown and the screen cleared after them (see
  // ShowNodeMessages).
  bool ShowingMessages = false;

  bool operator==(const NodeMessageState&) const = default;
};

NodeMessageState& NodeMessages();

// Shows this node's messages, if any, and deletes the file.
void ShowNodeMessages();

}  // namespace vesk

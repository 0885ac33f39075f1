// TEMPORARY: stand-ins for stages other branches build, so that the output
// path runs end to end before they land. Delete this file (or the section)
// when the real definitions are merged; each section names what replaces it.
#include "bbs/node_files.h"

namespace vesk {

// ---- node files (branch bbs: src/bbs/node_files.cc) ------------------------
// No node messages are ever waiting.
void ShowNodeMessages() {}

}  // namespace vesk

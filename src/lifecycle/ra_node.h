// A RemoteAccess-style node for a caller that another kind of BBS sent (see
// bbs_drop_files.h): the records and drop files a door of this kit reads,
// made from what the BBS's drop file says. Only bytes here; writing them is
// the caller's business.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbs/language.h"
#include "core/records.h"
#include "lifecycle/bbs_drop_files.h"

namespace vesk {

// CONFIG.RA of RemoteAccess 2.x for one node whose drop files are in the
// door's directory (MultiNode): the system directory and the log file as
// given (DOS or host paths of up to 60 characters), the status bar black on
// light grey.
ConfigRecord MakeNodeConfig(std::string_view system_path, std::string_view log_file);

// The caller's EXITINFO.BBS. `remote` is whether a line is opened: a remote
// call never has BaudRate 0 (that means a local call), so a BBS that writes
// speed 0 for a socket gets 38400. `time_now` is "HH:MM".
ExitInfoRecord MakeCallerRecord(const BbsCaller& caller, bool remote, std::string_view time_now);

// DORINFO1.DEF: BBS name, the sysop's first and last name, "COM1" for a
// remote call ("COM0" local), the speed line, the caller's first and last
// name, city, emulation (0 ASCII, 1 ANSI, 2 AVATAR), security and minutes
// left, each line ended by CR LF.
std::string DorInfoText(const BbsCaller& caller, bool remote);
// A field as DorInfoText writes it: every 1Ah (which ends the text for the
// door's reader) a blank.
std::string DorInfoField(std::string_view field);

// The caller's USERON.BBS entry (record node - 1 of the file).
UserOnRecord MakeUserOnEntry(const BbsCaller& caller);

// One prompt of a .RAL file: its colour attribute (0 = none of its own) and
// its text.
struct RalPrompt {
  uint8_t colour = 0;
  std::string text;
};
// The bytes of a .RAL file whose prompt k is prompts[k - 1]: the count N, the
// stored positions W(k) (which the door turns back into offsets p as
// W - W div 256), then each prompt's colour byte and text. The positions are
// 16 bits: the prompts must fit in FEFFh bytes.
std::string RalFileBytes(const std::vector<RalPrompt>& prompts);

// A .RAL language file of the door's built-in English prompts (and the texts
// a BBS gives the shell messages), and the LANGUAGE.RA that names it as
// language 1: without them a door warns of a missing language at every start.
std::string DefaultRalBytes();
LanguageRecord MakeLanguageEntry(std::string_view ral_file);

}  // namespace vesk

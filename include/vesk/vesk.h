// The vesk door kit: everything a door includes, in one header.
#pragma once

/// @file vesk/vesk.h
/// @brief The whole public interface of the kit: include this one header.
///
/// - vesk/version.h: the kit's version as macros
/// - vesk/door.h: running a door, its ends, the caller's record, the log,
///   the time limit
/// - vesk/screen.h: writing to both screens, colours, the cursor, display
///   files, line input, untrusted text
/// - vesk/keys.h: reading keys, waiting, the sysop's hot keys, scan codes
/// - vesk/language.h: prompts in the caller's language
/// - vesk/files.h: files with DOS sharing modes, shared by the nodes
/// - vesk/records.h: the BBS's records (EXITINFO.BBS, CONFIG.RA ...)
/// - vesk/text.h: text utilities (padding, trimming, numbers)
///
/// Every name is in namespace vesk. Link with vesk::vesk (CMake) or
/// `pkg-config --libs vesk`.

#include "vesk/door.h"      // IWYU pragma: export
#include "vesk/files.h"     // IWYU pragma: export
#include "vesk/keys.h"      // IWYU pragma: export
#include "vesk/language.h"  // IWYU pragma: export
#include "vesk/records.h"   // IWYU pragma: export
#include "vesk/screen.h"    // IWYU pragma: export
#include "vesk/text.h"      // IWYU pragma: export
#include "vesk/version.h"   // IWYU pragma: export

// BBS configuration: finding RemoteAccess, CONFIG.RA and MODEM.RA, and the
// security-level table LIMITS.RA.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "vesk/door.h"  // Config

namespace vesk {

struct BbsConfigState {
  ConfigRecord Config;
  ModemRecord Modem;

  bool operator==(const BbsConfigState&) const = default;
};

BbsConfigState& BbsConfig();
inline ModemRecord& Modem() { return BbsConfig().Modem; }

// Finds RemoteAccess 2.00 or later and reads its configuration, or ends the
// program with a message.
void DetectBbs();
void ReadBbsConfig();
// Sets SecurityLevel and, from LIMITS.RA, TimeLeft and DownloadLimitKb.
void ApplySecurityLimits(uint16_t level);

}  // namespace vesk

// The BBS's records in their file layout: the door's public ones
// (vesk/records.h) are all there are.
#pragma once

#include "vesk/records.h"

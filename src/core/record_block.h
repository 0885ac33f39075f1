// A binary record in its file layout (vesk/records.h).
#pragma once

#include "vesk/records.h"

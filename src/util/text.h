// Text utilities on byte strings: the door's public ones (vesk/text.h) are
// all there is.
#pragma once

#include "vesk/text.h"

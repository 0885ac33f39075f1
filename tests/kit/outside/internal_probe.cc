// Includes a header of the library's internals, which a door author's
// include path must not reach.
#include "lifecycle/door.h"

/*
 * Keeps one DoorState for the process, shared by mutable reference.
 */
#include "lifecycle/door_state.h"

namespace vesk {

namespace {
DoorState door_state;
}

DoorState& Door() { return door_state; }

}  // namespace vesk

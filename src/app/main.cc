// varnotte: the disclaimer door. No command-line options: everything comes
// from the BBS's files, the environment and the door's own varnotte.cfg.
#include "app/disclaimer.h"
#include "lifecycle/door.h"

int main() { return vesk::RunDoor(varnotte::DisclaimerMain); }

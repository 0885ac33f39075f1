// vesk-example-door: the smallest useful door on the vesk library, for door
// authors to copy. It includes vesk/vesk.h and nothing else of the kit, and
// its CMakeLists.txt builds it against the installed kit
// (find_package(vesk)); the kit's own build makes build/vesk-example-door,
// with its menu screens exmenu.ans and exmenu.asc next to it.
//
// What it shows:
// - RunDoor and OpenDoor: the BBS's files, the caller's link, the status bar;
// - the sysop's hot keys left on, as a door should keep them (Alt-Q, Alt-H,
//   Alt-J, Up/Down ... work while the caller uses the menu; see README.md);
// - a menu shown from a display file, whose run code (control code 18h, a
//   command, "|") runs a program;
// - the caller's keys read with WaitForKeyIn, which keeps the watchdogs, the
//   time limit and the hot keys running while it waits;
// - the sysop key commands (Alt-F1 to Alt-F10) listed on the sysop's screen
//   only, with SetRemoteMuted.
// Every end (Q, a hot key, the time used up, a lost carrier) goes through the
// library's exit handler, which writes the caller's record back for the BBS.
#include <string>

#include <vesk/vesk.h>

using namespace vesk;

namespace {

// The sysop's key commands, on the local screen only: the caller does not
// need to see what the sysop can run.
void ListSysopKeyCommands() {
  SetRemoteMuted(true);
  StdWriteLine();
  StdWriteLine("`f14:Sysop key commands (CONFIG.RA):`f7:");
  for (int k = 1; k <= 10; ++k) {
    std::string command = Trim(Config().SysopKeyCommand(k));
    StdWriteLine("  Alt-F" + std::to_string(k) + (k < 10 ? " " : "") + "  " +
                 (command.empty() ? std::string("(none)") : command));
  }
  SetRemoteMuted(false);
}

void ExampleDoor() {
  OpenDoor();
  // Who the door is, for status page 6.
  SetDoorInfo("vesk example door", ExitInfo().UserName() + " is in the example door");
  SetActivity("Using the example door");
  DoorLog("Example door: " + ExitInfo().UserName() + " came in");

  for (;;) {
    ClearScreen();
    // exmenu.ans for an ANSI caller, exmenu.asc otherwise, from the door's
    // directory; no stop keys, no paging. The menu's last line is a run code
    // (Ctrl-X, a command line, "|") that notes the visit in
    // example-visits.txt. A run code starts a program on this machine, so
    // whether texts may carry one is the sysop's choice in CONFIG.RA, and it
    // stays so for every other text this door shows. The menu is not such a
    // text: it ships with the door, and its command is the door's own. So run
    // codes are turned on just while it is shown, and the sysop's setting is
    // put back right after.
    const bool run_codes = Config().TextRunCodes();
    Config().SetTextRunCodes(true);
    const uint8_t shown = DisplayFile("EXMENU", "", 0);
    Config().SetTextRunCodes(run_codes);
    StdWrite("`f15:Your choice: `f7:");
    // A key typed while the menu was still coming comes back as the result.
    char choice = shown >= ' ' ? UpCaseChar(static_cast<char>(shown)) : '\0';
    if (choice != 'T' && choice != 'K' && choice != 'Q') choice = UpCaseChar(WaitForKeyIn("TtKkQq"));
    StdWriteLine(std::string(1, choice));
    switch (choice) {
      case 'T':
        StdWriteLine("You have " + NumberText(ExitInfo().TimeLeft()) + " minutes left today.");
        break;
      case 'K':
        ListSysopKeyCommands();
        break;
      case 'Q':
        StdWriteLine("Back to the BBS.");
        DoorLog("Example door: " + ExitInfo().UserName() + " went back");
        EndProgram(0);
    }
    StdWrite("Press Enter");
    WaitForKeyIn("\r");
  }
}

}  // namespace

int main() { return RunDoor(ExampleDoor); }

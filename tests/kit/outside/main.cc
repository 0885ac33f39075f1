// Prints the kit's version and a few results of its text utilities, which
// the test compares with what it expects.
#include <cstdio>

#include <vesk/text.h>
#include <vesk/version.h>

int main() {
  std::printf("vesk %s %d|%s|%s|%d\n", VESK_VERSION_STRING, VESK_VERSION, vesk::PadLeft("7", 3, '0').c_str(),
              vesk::Trim("  abc \t").c_str(), vesk::TextToNumber(" $FF "));
  return 0;
}

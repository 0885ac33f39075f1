#include "lifecycle/program.h"

int main() {
  return vesk::RunProgram([] {});
}

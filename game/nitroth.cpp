// Nitrothrottlers: the main block.
#include "door.h"

int main(int argc, char** argv) {
  DoorSetCommandLine(argc, argv);
  DoorStartup();
  DoorWriteLn("Nitrothrottlers is being built.");
  DoorShutdown();
  return 0;
}

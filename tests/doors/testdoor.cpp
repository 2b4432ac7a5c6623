// A small door for the end-to-end tests: it starts like any door, tells its
// caller on one line what the runtime made of the command line and the drop
// file, then ends the way TESTDOOR_END asks ("shutdown", the default, or
// "halt": an exit with code 0 without DoorShutdown, as the farewell handlers
// end a session; "key": a wait for one key, then DoorShutdown).
#include <cstdlib>
#include <string>

#include "door.h"
#include "platform.h"

namespace {

struct TTestDoorState {
  std::string Switches;  // every switch handed to DoorOnCLP, as "letter=value;"
};
TTestDoorState TestDoor;

void RecordSwitch(char AKey, const std::string& AValue) {
  TestDoor.Switches += std::string(1, AKey) + "=" + AValue + ";";
}

std::string Record() {
  return std::string("MODE=") + (DoorStdio() ? "stdio" : "socket") +
         " NODE=" + std::to_string(DoorDropInfo.Node) +
         " COMTYPE=" + std::to_string(DoorDropInfo.ComType) +
         " COMNUM=" + std::to_string(DoorDropInfo.ComNum) + " ALIAS=[" + DoorDropInfo.Alias +
         "] REAL=[" + DoorDropInfo.RealName + "] MAX=" + std::to_string(DoorDropInfo.MaxSeconds) +
         " EVENTS=" + (DoorSession.Events ? "1" : "0") +
         " STAMPED=" + (DoorSession.TimeOn > 0 && DoorLastKey.Time > 0 ? "1" : "0") + " CLP=[" +
         TestDoor.Switches + "]";
}

}  // namespace

int main(int argc, char** argv) {
  DoorOnCLP = RecordSwitch;
  DoorSetCommandLine(argc, argv);
  DoorStartup();
  DoorWriteLn(Record());
  const char* end = std::getenv("TESTDOOR_END");
  if (end != nullptr && std::string(end) == "halt") Halt(0);
  if (end != nullptr && std::string(end) == "key") DoorReadKey();
  DoorShutdown();
  return 0;
}

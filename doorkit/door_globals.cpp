// The Door module's shared records and hooks, with their defaults.
#include "door.h"
#include "platform.h"
#include "videoutils.h"

// Defined with the exit handler in door_startup.cpp.
extern TExitProc OldExitProc;

TDoorDropInfo DoorDropInfo;
TDoorLastKey DoorLastKey;
TDoorMOREPrompts DoorMOREPrompts;
TDoorSession DoorSession;
std::string DoorProgramNameAndVersion = "Vantle v13.09.02";
// Selects where keys and output go: true uses the console and standard output, false the socket.
bool Stdio = true;
// Set only while a sixel file is shown, so DoorWrite passes its bytes through without pipe or
// backquote translation.
bool DisplayingSixel = false;
std::vector<std::string> DoorLiteBarOptions;
// The lightbar's highlighted item; an index outside the shown items highlights nothing until the
// first move.
int32_t DoorLiteBarIndex = 0;

TDoorOnCLP DoorOnCLP = nullptr;
TDoorEvent DoorOnHangup = DefaultOnHangup;
TDoorEvent DoorOnLocalLogin = DefaultOnLocalLogin;
TDoorEvent DoorOnStatusBar = DefaultOnStatusBar;
TDoorOnSysOpKey DoorOnSysOpKey = nullptr;
TDoorEvent DoorOnTimeOut = DefaultOnTimeOut;
// A null warning hook just means no warning, since the session checks test each hook before
// calling it.
TDoorOnMinutes DoorOnTimeOutWarning = nullptr;
TDoorEvent DoorOnTimeUp = DefaultOnTimeUp;
TDoorOnMinutes DoorOnTimeUpWarning = nullptr;
TDoorEvent DoorOnUsage = DefaultOnUsage;

// Puts every record, hook and flag back to the same defaults as the definitions above, and also
// clears OldExitProc.
void DoorInitialise() {
  DoorDropInfo = TDoorDropInfo{};
  DoorLastKey = TDoorLastKey{};
  DoorMOREPrompts = TDoorMOREPrompts{};
  DoorSession = TDoorSession{};
  DoorProgramNameAndVersion = "Vantle v13.09.02";
  Stdio = true;
  DisplayingSixel = false;
  DoorLiteBarOptions.clear();
  DoorLiteBarIndex = 0;
  OldExitProc = nullptr;
  DoorOnCLP = nullptr;
  DoorOnHangup = DefaultOnHangup;
  DoorOnLocalLogin = DefaultOnLocalLogin;
  DoorOnStatusBar = DefaultOnStatusBar;
  DoorOnSysOpKey = nullptr;
  DoorOnTimeOut = DefaultOnTimeOut;
  DoorOnTimeOutWarning = nullptr;
  DoorOnTimeUp = DefaultOnTimeUp;
  DoorOnTimeUpWarning = nullptr;
  DoorOnUsage = DefaultOnUsage;
}

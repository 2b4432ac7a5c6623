// The default session handlers: a farewell, a pause to read it, and the end
// of the process. None of them returns.
#include "console.h"
#include "crt2.h"
#include "door.h"
#include "platform.h"

namespace {

constexpr uint32_t kFarewellPauseMs = 2500;

// To the caller, through the door output.
[[noreturn]] void FarewellToCaller(const char* AText) {
  DoorTextAttr(15);
  DoorClrScr();
  DoorWriteLn();
  DoorWriteLn(AText);
  PlatformSleep(kFarewellPauseMs);
  Halt(0);
}

}  // namespace

// The caller is gone, so only the local console hears of it.
void DefaultOnHangup() {
  SetTextAttr(15);
  ConsoleClrScr();
  ConsoleWriteLn();
  ConsoleWriteLn("   Caller Dropped Carrier.  Returning To BBS...");
  PlatformSleep(kFarewellPauseMs);
  Halt(0);
}

void DefaultOnTimeOut() { FarewellToCaller("  Idle Time Limit Exceeded.  Returning To BBS..."); }

void DefaultOnTimeUp() { FarewellToCaller("  Your Time Has Expired.  Returning To BBS..."); }

/*
 * Runs a door session inside the test process over a loopback socket. E2EOpenSession puts clock,
 * console, Door and Comm state in place, opens Comm on the door end and reads the greeting.
 * E2ECallerTypes and E2ECallerReceived play the caller, and E2ECloseSession restores the defaults.
 */
#include "e2e_session.h"

#include <stdexcept>

#include "comm.h"
#include "console.h"
#include "crt2.h"
#include "door.h"
#include "e2e_process.h"
#include "platform.h"
#include "testio.h"

namespace {

constexpr double kSessionStart = 46000.5;
constexpr int32_t kReadTimeoutMs = 5000;

[[noreturn]] void StuckWait() { throw std::runtime_error("waited for a key that never came"); }

}  // namespace

TE2ESession E2EOpenSession() {
  TE2ESession session;
  PlatformUseFakeClock(kSessionStart);
  ConsoleUseTestDouble();
  DoorInitialise();
  CommInitialise();
  SetTextAttr(7);
  TE2ESocketPair pair = E2EConnectedPair();
  if (pair.Door < 0) return session;
  session.Caller = pair.Caller;
  Stdio = false;
  CommOpen(pair.Door);
  // Reading the greeting here keeps it out of what E2ECallerReceived returns.
  TestReadFor(session.Caller, kReadTimeoutMs, 6);  // the telnet greeting
  DoorLastKey.Time = PlatformMonotonicNow();
  DoorSession.TimeOn = PlatformMonotonicNow();
  DoorSession.Events = true;
  // Throwing ends a routine stuck waiting instead of letting it hang.
  DoorOnTimeOut = StuckWait;
  DoorOnTimeUp = StuckWait;
  DoorOnHangup = StuckWait;
  session.Open = true;
  return session;
}

void E2ECallerTypes(const TE2ESession& ASession, const std::string& AKeys) {
  TestSendAll(ASession.Caller, AKeys);
}

std::string E2ECallerReceived(TE2ESession& ASession) {
  CommClose(false);
  return TestReadFor(ASession.Caller, kReadTimeoutMs);
}

void E2ECloseSession(TE2ESession& ASession) {
  CommClose(false);
  TestClose(ASession.Caller);
  ASession.Open = false;
  DoorInitialise();
  CommInitialise();
  PlatformUseRealClock();
}

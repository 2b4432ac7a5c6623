// An in-process socket session for the door's interactive routines: the
// Door globals at their defaults, the shadow attribute 7, an in-memory
// console, the fake clock, and Comm open on the door end of a loopback
// connection whose caller end the test plays. A wait for a key that never
// comes fails the test (through the idle check) instead of hanging.
#pragma once

#include <string>

struct TE2ESession {
  int Caller = -1;
  bool Open = false;
};

TE2ESession E2EOpenSession();
// The caller types: the bytes are on their way before the routine reads.
void E2ECallerTypes(const TE2ESession& ASession, const std::string& AKeys);
// Closes the door's end and returns every byte the caller received since
// the greeting.
std::string E2ECallerReceived(TE2ESession& ASession);
// Closes what is still open and puts the real clock back.
void E2ECloseSession(TE2ESession& ASession);

// Another member of the BBS's group holding one of the game's lock files
// with an fcntl lock (a node stopped with SIGSTOP, or on a hung network
// share, does the same) until the test lets go.
#pragma once

#include <sys/types.h>

#include <string>

#include "e2e_process.h"

class MemberHoldingLock {
 public:
  MemberHoldingLock(const TE2EUser& AUser, const std::string& ALockFile);
  ~MemberHoldingLock();
  MemberHoldingLock(const MemberHoldingLock&) = delete;
  MemberHoldingLock& operator=(const MemberHoldingLock&) = delete;

  bool Held() const { return FHeld; }
  // Lets go; 0 when the member held the lock until now.
  int Release();

 private:
  pid_t FPid = -1;
  bool FHeld = false;
  int FCode = -1;
  int FGo[2] = {-1, -1};
  int FReady[2] = {-1, -1};
};

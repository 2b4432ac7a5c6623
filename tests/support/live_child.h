// Other processes for the live-race tests: a child that runs its body once
// the test releases it, so several can start the same step at the same
// moment, and then holds on (with any lock it took) until the test lets go.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include "comm.h"
#include "door.h"

class Child {
 public:
  template <typename Body>
  explicit Child(Body ABody) {
    if (pipe(FGo) != 0 || pipe(FReady) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      // A partner process is no door: a key test of its own (between tries
      // for a lock) runs no session check and reads nothing of the socket
      // it shares with the test's door.
      DoorSession.Events = false;
      Stdio = false;
      CommInitialise();
      char c = 0;
      (void)!write(FReady[1], "r", 1);
      (void)!read(FGo[0], &c, 1);
      const int code = ABody();
      (void)!write(FReady[1], "d", 1);
      // Holds on (a role taken stays held) until the test lets go.
      (void)!read(FGo[0], &c, 1);
      _exit(code);
    }
    char c = 0;
    (void)!read(FReady[0], &c, 1);
  }
  ~Child() { Exit(); }

  void Go() { (void)!write(FGo[1], "g", 1); }
  // Waits until the body has run.
  void WaitDone() {
    char c = 0;
    (void)!read(FReady[0], &c, 1);
  }
  int Exit() {
    if (FPid <= 0) return FCode;
    (void)!write(FGo[1], "g", 1);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
    for (int fd : {FGo[0], FGo[1], FReady[0], FReady[1]}) close(fd);
    FCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return FCode;
  }

 private:
  pid_t FPid = -1;
  int FGo[2] = {-1, -1};
  int FReady[2] = {-1, -1};
  int FCode = -1;
};


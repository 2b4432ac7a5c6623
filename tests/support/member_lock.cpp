/*
 * The constructor forks a child as AUser that takes a write lock on ALockFile and sends "h" on
 * FReady. It then blocks reading FGo. Release closes FGo's write end, which ends the read, and the
 * child returns 0.
 */
#include "member_lock.h"

#include <fcntl.h>
#include <unistd.h>

MemberHoldingLock::MemberHoldingLock(const TE2EUser& AUser, const std::string& ALockFile) {
  if (pipe2(FGo, O_CLOEXEC) != 0 || pipe2(FReady, O_CLOEXEC) != 0) return;
  const int go = FGo[0], goOther = FGo[1], ready = FReady[1], readyOther = FReady[0];
  FPid = E2EForkAs(AUser, [=] {
    close(goOther);
    close(readyOther);
    const int fd = open(ALockFile.c_str(), O_RDWR | O_CREAT, 0664);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // l_len 0 from offset 0 covers the whole file. F_SETLK does not wait: when the file is already
    // locked the child returns 1 without writing, so FHeld stays false.
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) return 1;
    (void)!write(ready, "h", 1);
    char c = 0;
    (void)!read(go, &c, 1);
    return 0;
  });
  close(FGo[0]);
  close(FReady[1]);
  char c = 0;
  // The read returns 1 only when "h" came; a child that ends first closes its end and the read
  // returns 0.
  FHeld = read(FReady[0], &c, 1) == 1;
  close(FReady[0]);
}

MemberHoldingLock::~MemberHoldingLock() { Release(); }

int MemberHoldingLock::Release() {
  if (FPid > 0) {
    close(FGo[1]);
    FCode = E2EWaitChild(FPid, 5000);
    FPid = -1;
  }
  return FCode;
}

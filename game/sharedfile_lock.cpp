// Locks on the shared files: an exclusive fcntl record lock on a separate
// lock file, and the one wait for a lock that another process holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "door.h"
#include "platform.h"
#include "sharedfile.h"
#include "sharedfile_parts.h"

namespace {

struct HeldLock {
  int Fd = -1;
  int Count = 0;
  bool Marker = false;  // nobody waits for it (LockUse::Marker)
};

struct LockRegistry {
  pid_t Owner = 0;
  std::map<std::string, HeldLock> Locks;
};

// The locks this process holds, by lock-file name. Never destroyed: a save
// may run from the exit chain after static destructors. A forked child holds
// none of its parent's record locks, so it starts with an empty list.
std::map<std::string, HeldLock>& HeldLocks() {
  static auto* registry = new LockRegistry();
  if (registry->Owner != getpid()) {
    for (const auto& entry : registry->Locks) close(entry.second.Fd);
    registry->Locks.clear();
    registry->Owner = getpid();
  }
  return registry->Locks;
}

// The deadline that CallerWait keeps to while a CallerWaitDeadline lives.
struct SharedDeadline {
  bool Open = false;
  double GiveUpBy = 0;
};

SharedDeadline& Deadline() {
  static SharedDeadline deadline;
  return deadline;
}

// An exclusive lock on the whole lock file, however long it grows.
struct flock WholeFileWriteLock() {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

// ---- Waiting for a lock ----------------------------------------------------------

constexpr double kMsPerDay = 86400000.0;
constexpr uint32_t kLockTryMs = 20;         // between two tries, as the live race's
constexpr uint32_t kLockToldMs = 1000;      // a wait this long is told
constexpr int32_t kLeavingWaitSeconds = 2;  // the save on the way out

enum class LockTry { Taken, Busy, Failed };

LockTry TryLock(int AFd) {
  struct flock lock = WholeFileWriteLock();
  int rc;
  do {
    rc = fcntl(AFd, F_SETLK, &lock);
  } while (rc == -1 && errno == EINTR);
  if (rc == 0) return LockTry::Taken;
  return errno == EAGAIN || errno == EACCES ? LockTry::Busy : LockTry::Failed;
}

// Whether this process holds a lock that another may be waiting for.
bool HoldingWaitedLock() {
  for (const auto& entry : HeldLocks())
    if (!entry.second.Marker) return true;
  return false;
}

// While it lives, the session checks leave the farewells that go to the
// caller (idle time and time up) for the first check after it; the hang-up's
// goes to the local console and still ends the door.
class CallerFarewellsHeld {
 public:
  explicit CallerFarewellsHeld(bool AHold)
      : FHold(AHold), FTimeOut(DoorOnTimeOut), FTimeUp(DoorOnTimeUp) {
    if (!FHold) return;
    DoorOnTimeOut = nullptr;
    DoorOnTimeUp = nullptr;
  }
  ~CallerFarewellsHeld() {
    if (!FHold) return;
    DoorOnTimeOut = FTimeOut;
    DoorOnTimeUp = FTimeUp;
  }
  CallerFarewellsHeld(const CallerFarewellsHeld&) = delete;
  CallerFarewellsHeld& operator=(const CallerFarewellsHeld&) = delete;

 private:
  bool FHold;
  TDoorEvent FTimeOut;
  TDoorEvent FTimeUp;
};

// The one wait for a lock that another process holds: tries kLockTryMs
// apart (a real moment each on the test clock too, so the holder gets to run
// in between) until AWait.GiveUpBy, with the session checks between them
// when AWait.SessionChecks, whose handlers end the process here. An end
// signal ends it at the pause.
LockTry WaitForLock(int AFd, const std::string& AName, const LockWait& AWait) {
  const bool inside = HoldingWaitedLock();
  const CallerFarewellsHeld held(AWait.SessionChecks && inside);
  const double start = PlatformMonotonicNow();
  bool told = !AWait.SessionChecks || inside;
  LockTry got = LockTry::Busy;
  while (got == LockTry::Busy) {
    const double now = PlatformMonotonicNow();
    if (now >= AWait.GiveUpBy) break;
    if (!told && (now - start) * kMsPerDay >= kLockToldMs) {
      DoorWriteLn(LockWaitLine(AName));
      told = true;
    }
    // As the live race's key tests: a key is left waiting.
    if (AWait.SessionChecks) (void)DoorKeyPressed();
    PlatformWaitReadable(-1, kLockTryMs);
    got = TryLock(AFd);
  }
  return got;
}

// Why a lock another process holds was not had: within how long, when the
// wait was given a second or more.
std::string BusyText(const std::string& AName, double AGivenDays) {
  const int64_t seconds = std::llround(AGivenDays * 86400.0);
  if (seconds < 1) return "Could not lock " + AName + ": another process holds it";
  return "Could not lock " + AName + " within " + std::to_string(seconds) +
         " seconds: another process holds it";
}

LockTry TakeLock(int AFd, const std::string& AName, const LockWait& AWait, std::string& AError) {
  const double start = PlatformMonotonicNow();
  LockTry got = TryLock(AFd);
  if (got == LockTry::Busy) got = WaitForLock(AFd, AName, AWait);
  if (got == LockTry::Busy) AError = BusyText(AName, AWait.GiveUpBy - start);
  if (got == LockTry::Failed) AError = ErrnoText("Could not lock", AName);
  return got;
}

}  // namespace

LockWait CallerWait() {
  if (Deadline().Open) return CallerWaitUntil(Deadline().GiveUpBy);
  return LockWait{PlatformMonotonicNow() + LockWaitSeconds / 86400.0, true};
}

LockWait CallerWaitUntil(double AGiveUpBy) {
  return LockWait{std::max(AGiveUpBy, PlatformMonotonicNow() + LockLastTriesMs / kMsPerDay), true};
}

CallerWaitDeadline::CallerWaitDeadline() : FOutermost(!Deadline().Open) {
  if (!FOutermost) return;
  Deadline().GiveUpBy = PlatformMonotonicNow() + LockWaitSeconds / 86400.0;
  Deadline().Open = true;
}

CallerWaitDeadline::~CallerWaitDeadline() {
  if (FOutermost) Deadline().Open = false;
}

LockWait OneTry() { return LockWait{0, false}; }

LockWait LeavingWait() {
  return LockWait{PlatformMonotonicNow() + kLeavingWaitSeconds / 86400.0, false};
}

SharedFileLock::SharedFileLock(const std::string& ALockName, const LockWait& AWait)
    : SharedFileLock(ALockName, AWait, LockUse::Waited) {}

SharedFileLock::SharedFileLock(const std::string& ALockName, const LockWait& AWait,
                               LockUse AUse)
    : FName(ALockName) {
  auto& locks = HeldLocks();
  auto found = locks.find(FName);
  if (found != locks.end()) {
    ++found->second.Count;
    FHeld = true;
    return;
  }
  // Made where a trusted link leads, never through another link, and never
  // anything but a regular file: the lock file is created when missing, and
  // a FIFO at its name would hold the open, and every node behind it.
  WalkEnd end;
  if (!Walk(ALockName, end, ErrorText)) return;
  const int fd = OpenRegular(end, O_RDWR | O_CREAT, "Could not open lock file", "Could not open lock file", ErrorText);
  if (fd < 0) return;
  const LockTry got = TakeLock(fd, ALockName, AWait, ErrorText);
  if (got != LockTry::Taken) {
    FBusy = got == LockTry::Busy;
    close(fd);
    return;
  }
  locks[FName] = HeldLock{fd, 1, AUse == LockUse::Marker};
  FHeld = true;
}

SharedFileLock::~SharedFileLock() {
  if (!FHeld) return;
  auto& locks = HeldLocks();
  auto found = locks.find(FName);
  if (found == locks.end()) return;
  if (--found->second.Count > 0) return;
  close(found->second.Fd);  // closing releases the record lock
  locks.erase(found);
}

std::string LockWaitLine(const std::string& ALockName) {
  return "Waiting for another node to finish with " + ALockName + "...";
}

bool SharedFileLocked(const std::string& ALockName) {
  if (HeldLocks().count(ALockName) != 0) return true;
  WalkEnd end;
  std::string ignored;
  if (!Walk(ALockName, end, ignored) || !end.Exists) return false;
  const int fd = OpenRegular(end, O_RDONLY, "Could not open lock file", "Could not open lock file", ignored);
  if (fd < 0) return false;
  struct flock lock = WholeFileWriteLock();
  const bool locked = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return locked;
}

// One walk for the read and the write, so both reach the same checked file.
bool LockedUpdate(const std::string& ALockName, const std::string& AFileName,
                  const FileChange& AChange, std::string& AError) {
  SharedFileLock lock(ALockName, CallerWait());
  if (!lock.Held()) {
    AError = lock.Error();
    return false;
  }
  WalkEnd end;
  if (!Walk(AFileName, end, AError)) return false;
  std::string contents;
  const FileRead got = ReadAt(end, contents, AError);
  if (got == FileRead::Failed) return false;
  if (!AChange(contents, got == FileRead::Ok)) return true;
  return ReplaceAt(end, contents, true, Fallback::None, AError);
}

bool LockedAppend(const std::string& ALockName, const std::string& AFileName,
                  const std::string& AText, std::string& AError) {
  return LockedUpdate(
      ALockName, AFileName,
      [&AText](std::string& AContents, bool) {
        AContents += AText;
        return true;
      },
      AError);
}

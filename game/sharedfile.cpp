#include "sharedfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

struct HeldLock {
  int Fd = -1;
  int Count = 0;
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

std::string ErrnoText(const std::string& AWhat, const std::string& AFileName) {
  return AWhat + " " + AFileName + ": " + std::strerror(errno);
}

std::string DirectoryOf(const std::string& AFileName) {
  const size_t slash = AFileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : AFileName.substr(0, slash);
}

std::string BaseNameOf(const std::string& AFileName) {
  const size_t slash = AFileName.rfind('/');
  return slash == std::string::npos ? AFileName : AFileName.substr(slash + 1);
}

std::string TempNameFor(const std::string& AFileName) {
  return AFileName + "." + std::to_string(getpid()) + ".tmp";
}

bool WriteAll(int AFd, const std::string& AContents) {
  const char* data = AContents.data();
  size_t left = AContents.size();
  while (left > 0) {
    const ssize_t n = write(AFd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The rename is only durable once the directory entry is on disk too; a
// failure here loses nothing that the rename has not already made visible.
void SyncDirectory(const std::string& ADirectory) {
  const int fd = open(ADirectory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The writer's process number in "<base>.<pid>.tmp", 0 when AEntry is no
// temporary file of ABase.
pid_t TempOwner(const std::string& AEntry, const std::string& ABase) {
  const std::string tail = ".tmp";
  if (AEntry.size() <= ABase.size() + 1 + tail.size()) return 0;
  if (AEntry.compare(0, ABase.size(), ABase) != 0 || AEntry[ABase.size()] != '.') return 0;
  if (AEntry.compare(AEntry.size() - tail.size(), tail.size(), tail) != 0) return 0;
  const std::string digits =
      AEntry.substr(ABase.size() + 1, AEntry.size() - ABase.size() - 1 - tail.size());
  if (digits.empty() || digits.size() > 9) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return static_cast<pid_t>(std::atol(digits.c_str()));
}

// A writer killed between creating its temporary file and the rename leaves
// a full copy behind; remove those whose writer is gone.
void RemoveStaleTemps(const std::string& AFileName) {
  const std::string dirName = DirectoryOf(AFileName);
  const std::string base = BaseNameOf(AFileName);
  DIR* dir = opendir(dirName.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = TempOwner(entry->d_name, base);
    if (owner <= 0 || owner == getpid()) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    unlink((dirName + "/" + entry->d_name).c_str());
  }
  closedir(dir);
}

// The file a replacement must change: a sysop may link a shared file (the
// bulletin into the BBS's text folder, say), and renaming over the link
// would cut it off, so the chain of links is followed to the real file (which
// need not exist yet).
bool ResolveLinks(const std::string& AFileName, std::string& ATarget, std::string& AError) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit for a path
  ATarget = AFileName;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info;
    if (lstat(ATarget.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(ATarget.c_str(), &link[0], link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) {
      AError = ErrnoText("Could not follow the link", ATarget);
      return false;
    }
    link.resize(static_cast<size_t>(n));
    ATarget = link[0] == '/' ? link : DirectoryOf(ATarget) + "/" + link;
  }
  errno = ELOOP;
  AError = ErrnoText("Could not follow the link", AFileName);
  return false;
}

// The replacement keeps what the sysop set on the old file: its mode, and
// its group where this process may set it (as the file's owner and a member
// of the group, or as root).
void KeepModeAndGroup(int AFd, const std::string& ATarget) {
  struct stat old;
  if (stat(ATarget.c_str(), &old) != 0) return;
  if (fchown(AFd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not allowed: the new file keeps this process's group.
  }
  if (fchmod(AFd, old.st_mode & 07777) != 0) {
    // A file system without modes: the new file has the default one.
  }
}

bool ReplaceFile(const std::string& AFileName, const std::string& AContents, bool AFlush,
                 std::string& AError) {
  std::string target;
  if (!ResolveLinks(AFileName, target, AError)) return false;
  if (AFlush) RemoveStaleTemps(target);
  const std::string temp = TempNameFor(target);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    AError = ErrnoText("Could not create", temp);
    return false;
  }
  KeepModeAndGroup(fd, target);
  bool ok = WriteAll(fd, AContents);
  if (!ok) AError = ErrnoText("Could not write", temp);
  if (ok && AFlush && fsync(fd) != 0) {
    AError = ErrnoText("Could not flush", temp);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    AError = ErrnoText("Could not close", temp);
    ok = false;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    AError = ErrnoText("Could not replace", target);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  if (AFlush) SyncDirectory(DirectoryOf(target));
  return true;
}

// An exclusive lock on the whole lock file, however long it grows.
struct flock WholeFileWriteLock() {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

SharedFileLock::SharedFileLock(const std::string& ALockName, bool AWait) : FName(ALockName) {
  auto& locks = HeldLocks();
  auto found = locks.find(FName);
  if (found != locks.end()) {
    ++found->second.Count;
    FHeld = true;
    return;
  }
  const int fd = open(ALockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    ErrorText = ErrnoText("Could not open lock file", ALockName);
    return;
  }
  struct flock lock = WholeFileWriteLock();
  int rc;
  do {
    rc = fcntl(fd, AWait ? F_SETLKW : F_SETLK, &lock);
  } while (rc == -1 && errno == EINTR);
  if (rc == -1) {
    ErrorText = ErrnoText("Could not lock", ALockName);
    close(fd);
    return;
  }
  locks[FName] = HeldLock{fd, 1};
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

bool SharedFileLocked(const std::string& ALockName) {
  if (HeldLocks().count(ALockName) != 0) return true;
  const int fd = open(ALockName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock = WholeFileWriteLock();
  const bool locked = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return locked;
}

bool AtomicWriteFile(const std::string& AFileName, const std::string& AContents,
                     std::string& AError) {
  return ReplaceFile(AFileName, AContents, true, AError);
}

bool QuickReplaceFile(const std::string& AFileName, const std::string& AContents,
                      std::string& AError) {
  return ReplaceFile(AFileName, AContents, false, AError);
}

FileRead ReadWholeFile(const std::string& AFileName, std::string& AContents,
                       std::string& AError) {
  AContents.clear();
  const int fd = open(AFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return FileRead::Missing;
    AError = ErrnoText("Could not open", AFileName);
    return FileRead::Failed;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    AError = "Could not read " + AFileName + ": not a regular file";
    close(fd);
    return FileRead::Failed;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      AError = ErrnoText("Could not read", AFileName);
      close(fd);
      AContents.clear();
      return FileRead::Failed;
    }
    if (n == 0) break;
    AContents.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return FileRead::Ok;
}

bool LockedUpdate(const std::string& ALockName, const std::string& AFileName,
                  const FileChange& AChange, std::string& AError) {
  SharedFileLock lock(ALockName);
  if (!lock.Held()) {
    AError = lock.Error();
    return false;
  }
  std::string contents;
  const FileRead got = ReadWholeFile(AFileName, contents, AError);
  if (got == FileRead::Failed) return false;
  if (!AChange(contents, got == FileRead::Ok)) return true;
  return AtomicWriteFile(AFileName, contents, AError);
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

// A linked file is deleted where the link leads and the link stays, so the
// file made next (a new month's roster) is made there again.
bool RemoveFile(const std::string& AFileName, std::string& AError) {
  std::string target;
  if (!ResolveLinks(AFileName, target, AError)) return false;
  if (unlink(target.c_str()) == 0 || errno == ENOENT) return true;
  AError = ErrnoText("Could not delete", target);
  return false;
}

bool FileExists(const std::string& AFileName) {
  struct stat info;
  return stat(AFileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

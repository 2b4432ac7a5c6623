#include "sharedfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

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

// True when AText is a number of 1 to 9 digits.
bool SmallNumber(const std::string& AText) {
  if (AText.empty() || AText.size() > 9) return false;
  for (char c : AText)
    if (c < '0' || c > '9') return false;
  return true;
}

// The writer's process number in "<base>.<pid>.tmp" or "<base>.<pid>.<n>.tmp",
// 0 when AEntry is no temporary file of ABase.
pid_t TempOwner(const std::string& AEntry, const std::string& ABase) {
  const std::string tail = ".tmp";
  if (AEntry.size() <= ABase.size() + 1 + tail.size()) return 0;
  if (AEntry.compare(0, ABase.size(), ABase) != 0 || AEntry[ABase.size()] != '.') return 0;
  if (AEntry.compare(AEntry.size() - tail.size(), tail.size(), tail) != 0) return 0;
  const std::string middle =
      AEntry.substr(ABase.size() + 1, AEntry.size() - ABase.size() - 1 - tail.size());
  const size_t dot = middle.find('.');
  const std::string pid = middle.substr(0, dot);
  if (!SmallNumber(pid)) return 0;
  if (dot != std::string::npos && !SmallNumber(middle.substr(dot + 1))) return 0;
  return static_cast<pid_t>(std::atol(pid.c_str()));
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

// ---- Following links -----------------------------------------------------------

// APath's parts between slashes, the empty ones and "." left out.
std::deque<std::string> PathParts(const std::string& APath) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= APath.size()) {
    size_t end = APath.find('/', start);
    if (end == std::string::npos) end = APath.size();
    const std::string part = APath.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// A path walked so far: none of its folders is a link.
struct WalkedPath {
  bool Absolute = false;
  std::vector<std::string> Parts;

  std::string Text() const {
    std::string text = Absolute ? "/" : "";
    for (size_t i = 0; i < Parts.size(); ++i) text += (i > 0 ? "/" : "") + Parts[i];
    return text.empty() ? "." : text;
  }
  std::string With(const std::string& APart) const {
    if (Parts.empty()) return (Absolute ? "/" : "") + APart;
    return Text() + "/" + APart;
  }
  // Safe on the walked parts alone, since none of them is a link.
  void Up() {
    if (!Parts.empty() && Parts.back() != "..") {
      Parts.pop_back();
    } else if (!Absolute) {
      Parts.push_back("..");
    }
  }
};

// A link is followed only when it is root's, this process's user's, or the
// user's who owns the folder holding it: anybody else who may add names to a
// folder (every member of the group sharing the game's folder) could
// otherwise lead the game's writes into any file the game's user may write.
// The kernel's own rule for links is the same but covers only sticky,
// world-writable folders.
bool TrustedLink(const struct stat& ALink, const std::string& AFolder) {
  if (ALink.st_uid == 0 || ALink.st_uid == geteuid()) return true;
  struct stat folder;
  return stat(AFolder.c_str(), &folder) == 0 && folder.st_uid == ALink.st_uid;
}

bool ReadLink(const std::string& ALink, off_t ASize, std::string& ALeadsTo) {
  ALeadsTo.assign(static_cast<size_t>(ASize > 0 ? ASize : 255) + 1, '\0');
  const ssize_t n = readlink(ALink.c_str(), &ALeadsTo[0], ALeadsTo.size());
  if (n < 0 || static_cast<size_t>(n) >= ALeadsTo.size()) return false;
  ALeadsTo.resize(static_cast<size_t>(n));
  return true;
}

// The file a change of AFileName must touch: a sysop may link a shared file
// (the bulletin into the BBS's text folder, say), and renaming over the link
// would cut it off, so links are followed to the real file (which need not
// exist yet), part by part, every link met checked by the rule above. A name
// that meets no link comes back as it is.
bool ResolveLinks(const std::string& AFileName, std::string& ATarget, std::string& AError) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit for a path
  WalkedPath walked;
  walked.Absolute = !AFileName.empty() && AFileName[0] == '/';
  std::deque<std::string> left = PathParts(AFileName);
  int links = 0;
  while (!left.empty()) {
    const std::string part = left.front();
    left.pop_front();
    if (part == "..") {
      walked.Up();
      continue;
    }
    const std::string path = walked.With(part);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      // Nothing further along can be a link; the change itself tells why
      // the path fails, if it does.
      walked.Parts.push_back(part);
      walked.Parts.insert(walked.Parts.end(), left.begin(), left.end());
      break;
    }
    if (!S_ISLNK(info.st_mode)) {
      walked.Parts.push_back(part);
      continue;
    }
    if (!TrustedLink(info, walked.Text())) {
      AError = "Refusing to follow the link " + path + ": it belongs to another user";
      return false;
    }
    std::string leadsTo;
    if (!ReadLink(path, info.st_size, leadsTo)) {
      AError = ErrnoText("Could not follow the link", path);
      return false;
    }
    if (++links > kMaxLinks) {
      errno = ELOOP;
      AError = ErrnoText("Could not follow the link", AFileName);
      return false;
    }
    if (!leadsTo.empty() && leadsTo[0] == '/') walked = WalkedPath{true, {}};
    const std::deque<std::string> more = PathParts(leadsTo);
    left.insert(left.begin(), more.begin(), more.end());
  }
  ATarget = links == 0 ? AFileName : walked.Text();
  return true;
}

// ---- Replacing a file ----------------------------------------------------------

// The temporary file is made new and for this write alone: never through a
// link, never over a name already there (another user may have planted one),
// so a name found taken is passed over for the next one.
int CreateTemp(const std::string& ATarget, std::string& ATemp, std::string& AError) {
  for (const std::string& name : TempFileNames(ATarget)) {
    ATemp = name;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      AError = ErrnoText("Could not create", name);
      return -1;
    }
  }
  AError = ErrnoText("Could not create a temporary file beside", ATarget);
  return -1;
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

// Writes, flushes and closes the temporary file, then renames it over the
// target; on failure the temporary file goes and the target stays.
bool FillAndRename(int AFd, const std::string& ATemp, const std::string& ATarget,
                   const std::string& AContents, bool AFlush, std::string& AError) {
  KeepModeAndGroup(AFd, ATarget);
  bool ok = WriteAll(AFd, AContents);
  if (!ok) AError = ErrnoText("Could not write", ATemp);
  if (ok && AFlush && fsync(AFd) != 0) {
    AError = ErrnoText("Could not flush", ATemp);
    ok = false;
  }
  if (close(AFd) != 0 && ok) {
    AError = ErrnoText("Could not close", ATemp);
    ok = false;
  }
  if (ok && rename(ATemp.c_str(), ATarget.c_str()) != 0) {
    AError = ErrnoText("Could not replace", ATarget);
    ok = false;
  }
  if (!ok) {
    const int failure = errno;
    unlink(ATemp.c_str());
    errno = failure;
    return false;
  }
  if (AFlush) SyncDirectory(DirectoryOf(ATarget));
  return true;
}

// What a folder that refuses a new file says.
bool FolderRefused(int AErrno) { return AErrno == EACCES || AErrno == EPERM || AErrno == EROFS; }

enum class InPlace { NotOpened, Written, Failed };

// The fallback where the folder refuses the temporary file but the file
// itself may be written (linked into the BBS's text folder, say): the whole
// contents written over it from the start and cut to their length. A crash
// in the middle may leave it half written, which the replacement never does.
InPlace RewriteInPlace(const std::string& ATarget, const std::string& AContents, bool AFlush,
                       std::string& AError) {
  const int fd = open(ATarget.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return InPlace::NotOpened;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return InPlace::NotOpened;
  }
  bool ok = WriteAll(fd, AContents);
  ok = ok && ftruncate(fd, static_cast<off_t>(AContents.size())) == 0;
  ok = ok && (!AFlush || fsync(fd) == 0);
  if (!ok) AError = ErrnoText("Could not rewrite", ATarget);
  if (close(fd) != 0 && ok) {
    AError = ErrnoText("Could not close", ATarget);
    ok = false;
  }
  return ok ? InPlace::Written : InPlace::Failed;
}

bool ReplaceFile(const std::string& AFileName, const std::string& AContents, bool AFlush,
                 std::string& AError) {
  std::string target;
  if (!ResolveLinks(AFileName, target, AError)) return false;
  if (AFlush) RemoveStaleTemps(target);
  std::string temp, createError;
  const int fd = CreateTemp(target, temp, createError);
  if (fd >= 0) return FillAndRename(fd, temp, target, AContents, AFlush, AError);
  const int failure = errno;
  if (FolderRefused(failure)) {
    const InPlace done = RewriteInPlace(target, AContents, AFlush, AError);
    if (done != InPlace::NotOpened) return done == InPlace::Written;
  }
  AError = createError;
  errno = failure;
  return false;
}

// An exclusive lock on the whole lock file, however long it grows.
struct flock WholeFileWriteLock() {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

std::vector<std::string> TempFileNames(const std::string& AFileName) {
  constexpr int kMoreNames = 9;
  const std::string stem = AFileName + "." + std::to_string(getpid());
  std::vector<std::string> names{stem + ".tmp"};
  for (int n = 1; n <= kMoreNames; ++n) names.push_back(stem + "." + std::to_string(n) + ".tmp");
  return names;
}

SharedFileLock::SharedFileLock(const std::string& ALockName, bool AWait) : FName(ALockName) {
  auto& locks = HeldLocks();
  auto found = locks.find(FName);
  if (found != locks.end()) {
    ++found->second.Count;
    FHeld = true;
    return;
  }
  // Made where a trusted link leads, and never through another link: the
  // lock file is created when missing, so a planted link would have the
  // game make files elsewhere.
  std::string target;
  if (!ResolveLinks(ALockName, target, ErrorText)) return;
  const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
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
  // A link that may not be followed for the write is not read either.
  std::string target;
  if (!ResolveLinks(AFileName, target, AError)) return false;
  std::string contents;
  const FileRead got = ReadWholeFile(target, contents, AError);
  if (got == FileRead::Failed) return false;
  if (!AChange(contents, got == FileRead::Ok)) return true;
  return AtomicWriteFile(target, contents, AError);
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

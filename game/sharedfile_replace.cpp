// Replacing a shared file: a temporary file made new beside it for each
// write, flushed and renamed over it, so readers see the old file or the new
// one whole; the temporary names, and the copies dead writers left.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "sharedfile.h"
#include "sharedfile_parts.h"

namespace {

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

constexpr int kTempTries = 100;
constexpr size_t kTempPartLength = 6;
const char kTempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::function<std::string()>& TempPartDraw() {
  static auto* draw = new std::function<std::string()>();
  return *draw;
}

// Bytes nobody else can know: the kernel's random source (the device where
// the call is missing or its pool is not ready yet), the clock only where
// neither answers. Never a wait for the pool, which older kernels make right
// after boot: the file is made with O_EXCL, so a name that could be guessed
// costs a try, never a file.
void RandomBytes(unsigned char* ABytes, size_t ACount) {
  if (getrandom(ABytes, ACount, GRND_NONBLOCK) == static_cast<ssize_t>(ACount)) return;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  const bool read = fd >= 0 && ::read(fd, ABytes, ACount) == static_cast<ssize_t>(ACount);
  if (fd >= 0) close(fd);
  if (read) return;
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  for (size_t i = 0; i < ACount; ++i) {
    ABytes[i] = static_cast<unsigned char>((now.tv_nsec >> (i % 4 * 8)) ^ (getpid() >> i) ^ i);
  }
}

std::string DrawTempPart() {
  if (TempPartDraw()) return TempPartDraw()();
  unsigned char bytes[kTempPartLength];
  RandomBytes(bytes, sizeof bytes);
  std::string part;
  for (unsigned char byte : bytes) part += kTempAlphabet[byte % (sizeof kTempAlphabet - 1)];
  return part;
}

bool SmallNumber(const std::string& AText) {
  if (AText.empty() || AText.size() > 9) return false;
  for (char c : AText)
    if (c < '0' || c > '9') return false;
  return true;
}

// A temporary file's own part: the random one, or the number the game's
// earlier versions used.
bool TempPart(const std::string& AText) {
  if (SmallNumber(AText)) return true;
  if (AText.size() != kTempPartLength) return false;
  for (char c : AText)
    if (std::strchr(kTempAlphabet, c) == nullptr || c == '\0') return false;
  return true;
}

// The writer's process number in "<base>.<pid>.<part>.tmp" (or the older
// "<base>.<pid>.tmp"), 0 when AEntry is no temporary file of ABase.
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
  if (dot != std::string::npos && !TempPart(middle.substr(dot + 1))) return 0;
  return static_cast<pid_t>(std::atol(pid.c_str()));
}

// A writer killed between creating its temporary file and the rename leaves
// a full copy behind; remove those whose writer is gone.
void RemoveStaleTemps(const WalkEnd& AEnd) {
  const int fd = openat(AEnd.Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = TempOwner(entry->d_name, AEnd.Name);
    if (owner <= 0 || owner == getpid()) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    unlinkat(AEnd.Folder, entry->d_name, 0);
  }
  closedir(dir);
}

// The temporary file is made new and for this write alone: never through a
// link, never over a name already there (another user may have planted one),
// so a name found taken is passed over for the next one. It is made with the
// old file's permissions, so that nobody the old file kept out can open it
// before they are set.
int CreateTemp(const WalkEnd& AEnd, std::string& ATemp, std::string& AError) {
  const mode_t mode = AEnd.Exists ? AEnd.Info.st_mode & 0777 : 0666;
  for (int tries = 0; tries < kTempTries; ++tries) {
    ATemp = TempFileName(AEnd.Name);
    const int fd = openat(AEnd.Folder, ATemp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      AError = ErrnoText("Could not create", AEnd.FolderShown + "/" + ATemp);
      return -1;
    }
  }
  AError = ErrnoText("Could not create a temporary file beside", AEnd.Shown);
  return -1;
}

// ---- Replacing a file ----------------------------------------------------------

// The replacement keeps what the sysop set on the old file: its permissions
// (never a set-ID bit, which a planted file could carry into a file the game
// makes), and its group where this process may set it (as the file's owner
// and a member of the group, or as root).
void KeepModeAndGroup(int AFd, const WalkEnd& AEnd) {
  if (!AEnd.Exists) return;
  if (fchown(AFd, static_cast<uid_t>(-1), AEnd.Info.st_gid) != 0) {
    // Not allowed: the new file keeps this process's group.
  }
  if (fchmod(AFd, AEnd.Info.st_mode & 0777) != 0) {
    // A file system without modes: the new file has the default one.
  }
}

// The rename is only durable once the directory entry is on disk too; a
// failure here loses nothing that the rename has not already made visible.
void SyncFolder(int AFolder) {
  const int fd = openat(AFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Writes, flushes and closes the temporary file, then renames it over the
// file; on failure the temporary file goes and the file stays.
bool FillAndRename(int AFd, const std::string& ATemp, const WalkEnd& AEnd,
                   const std::string& AContents, bool AFlush, std::string& AError) {
  const std::string shownTemp = AEnd.FolderShown + "/" + ATemp;
  KeepModeAndGroup(AFd, AEnd);
  bool ok = WriteAll(AFd, AContents);
  if (!ok) AError = ErrnoText("Could not write", shownTemp);
  if (ok && AFlush && fsync(AFd) != 0) {
    AError = ErrnoText("Could not flush", shownTemp);
    ok = false;
  }
  if (close(AFd) != 0 && ok) {
    AError = ErrnoText("Could not close", shownTemp);
    ok = false;
  }
  if (ok && renameat(AEnd.Folder, ATemp.c_str(), AEnd.Folder, AEnd.Name.c_str()) != 0) {
    AError = ErrnoText("Could not replace", AEnd.Shown);
    ok = false;
  }
  if (!ok) {
    const int failure = errno;
    unlinkat(AEnd.Folder, ATemp.c_str(), 0);
    errno = failure;
    return false;
  }
  if (AFlush) SyncFolder(AEnd.Folder);
  return true;
}

constexpr const char* kMustCreate = " must let the game create files";

// What a folder that refuses a new file says.
bool FolderRefused(int AErrno) { return AErrno == EACCES || AErrno == EPERM || AErrno == EROFS; }

std::string AbsoluteFolder(const WalkEnd& AEnd) {
  if (!AEnd.FolderShown.empty() && AEnd.FolderShown[0] == '/') return AEnd.FolderShown;
  char buffer[4096];
  const std::string here = getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
  return AEnd.FolderShown == "." ? here : here + "/" + AEnd.FolderShown;
}

// The fallback for a file rebuilt whole at every write, where the folder
// refuses the temporary file but the file itself may be written (linked into
// the BBS's text folder, say): the whole contents written over it from the
// start and cut to their length. A crash in the middle may leave it half
// written, which the next write mends. Never through a second hard link,
// which may be another user's file.
bool RewriteInPlace(const WalkEnd& AEnd, const std::string& AContents, bool& AOpened,
                    std::string& AError) {
  AOpened = false;
  const int fd = openat(AEnd.Folder, AEnd.Name.c_str(),
                        O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    close(fd);
    return false;
  }
  AOpened = true;
  bool ok = WriteAll(fd, AContents);
  ok = ok && ftruncate(fd, static_cast<off_t>(AContents.size())) == 0;
  ok = ok && fsync(fd) == 0;
  if (!ok) AError = ErrnoText("Could not rewrite", AEnd.Shown);
  if (close(fd) != 0 && ok) {
    AError = ErrnoText("Could not close", AEnd.Shown);
    ok = false;
  }
  return ok;
}

}  // namespace

bool ReplaceAt(const WalkEnd& AEnd, const std::string& AContents, bool AFlush,
               Fallback AFallback, std::string& AError) {
  if (AFlush) RemoveStaleTemps(AEnd);
  std::string temp, createError;
  const int fd = CreateTemp(AEnd, temp, createError);
  if (fd >= 0) return FillAndRename(fd, temp, AEnd, AContents, AFlush, AError);
  const int failure = errno;
  if (!FolderRefused(failure)) {
    AError = createError;
    return false;
  }
  if (AFallback == Fallback::InPlace) {
    bool opened = false;
    const bool written = RewriteInPlace(AEnd, AContents, opened, AError);
    if (opened) return written;
  }
  AError = "Could not replace " + AEnd.Shown + ": the folder " + AbsoluteFolder(AEnd) +
           kMustCreate + " (" + std::strerror(failure) + ")";
  errno = failure;
  return false;
}

namespace {

bool ReplaceFile(const std::string& AFileName, const std::string& AContents, bool AFlush,
                 Fallback AFallback, std::string& AError) {
  WalkEnd end;
  return Walk(AFileName, end, AError) && ReplaceAt(end, AContents, AFlush, AFallback, AError);
}

}  // namespace

std::string TempFileName(const std::string& AFileName) {
  return AFileName + "." + std::to_string(getpid()) + "." + DrawTempPart() + ".tmp";
}

void SetTempPartDraw(std::function<std::string()> ADraw) { TempPartDraw() = std::move(ADraw); }

bool AtomicWriteFile(const std::string& AFileName, const std::string& AContents,
                     std::string& AError) {
  return ReplaceFile(AFileName, AContents, true, Fallback::None, AError);
}

bool QuickReplaceFile(const std::string& AFileName, const std::string& AContents,
                      std::string& AError) {
  return ReplaceFile(AFileName, AContents, false, Fallback::None, AError);
}

bool ReplaceOrRewriteFile(const std::string& AFileName, const std::string& AContents,
                          std::string& AError) {
  return ReplaceFile(AFileName, AContents, true, Fallback::InPlace, AError);
}

std::string FailureLine(const std::string& AError, const std::string& AUsual) {
  const bool told = WalkRefused(AError) || AError.find(kMustCreate) != std::string::npos;
  return told ? "Error: " + AError : AUsual;
}

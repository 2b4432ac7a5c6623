#include "sharedfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "door.h"
#include "platform.h"

namespace {

struct HeldLock {
  int Fd = -1;
  int Count = 0;
  bool Marker = false;  // nobody waits for it (LockWait::Mark)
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

// ---- Walking a path -----------------------------------------------------------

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

// The folders walked so far, each open (O_PATH) and checked, the last one
// innermost, with their owners and modes and the path they make for
// messages.
class FolderChain {
 public:
  FolderChain() = default;
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;
  ~FolderChain() { Clear(); }

  bool Start(bool AAbsolute) {
    Clear();
    Absolute = AAbsolute;
    struct stat info;
    const int fd = open(AAbsolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &info) != 0) {
      if (fd >= 0) close(fd);
      return false;
    }
    Enter(fd, info, "");
    return true;
  }
  int Innermost() const { return Fds.back(); }
  const struct stat& InnermostInfo() const { return Infos.back(); }
  // Hands the innermost folder over; the chain forgets it.
  int Release() {
    const int fd = Fds.back();
    Fds.pop_back();
    Infos.pop_back();
    Parts.pop_back();
    return fd;
  }
  void Enter(int AFd, const struct stat& AInfo, const std::string& APart) {
    Fds.push_back(AFd);
    Infos.push_back(AInfo);
    Parts.push_back(APart);
  }
  // Back to the folder the innermost one was entered from ("/" stays "/");
  // false above the start of a relative walk.
  bool Up() {
    if (Fds.size() == 1) return Absolute;
    close(Release());
    return true;
  }
  // Becomes a copy of AOther, on descriptors of its own.
  bool CopyOf(const FolderChain& AOther) {
    Clear();
    Absolute = AOther.Absolute;
    for (size_t i = 0; i < AOther.Fds.size(); ++i) {
      const int fd = fcntl(AOther.Fds[i], F_DUPFD_CLOEXEC, 0);
      if (fd < 0) return false;
      Enter(fd, AOther.Infos[i], AOther.Parts[i]);
    }
    return true;
  }
  void Swap(FolderChain& AOther) {
    std::swap(Absolute, AOther.Absolute);
    Fds.swap(AOther.Fds);
    Infos.swap(AOther.Infos);
    Parts.swap(AOther.Parts);
  }
  bool Empty() const { return Fds.empty(); }
  const struct stat& StartInfo() const { return Infos.front(); }
  std::string Text() const {
    std::string text = Absolute ? "/" : "";
    for (size_t i = 1; i < Parts.size(); ++i) text += (i > 1 ? "/" : "") + Parts[i];
    return text.empty() ? "." : text;
  }
  std::string With(const std::string& APart) const {
    if (Parts.size() == 1) return (Absolute ? "/" : "") + APart;
    return Text() + "/" + APart;
  }

 private:
  void Clear() {
    for (int fd : Fds) close(fd);
    Fds.clear();
    Infos.clear();
    Parts.clear();
  }
  bool Absolute = false;
  std::vector<int> Fds;
  std::vector<struct stat> Infos;
  std::vector<std::string> Parts;  // the first, the start's, is empty
};

// Where a walk ends: the checked folder holding the file, open, and the
// file's name in it. The name is never a link while Exists.
struct WalkEnd {
  int Folder = -1;
  std::string Name;
  std::string Shown;       // the path walked, for messages
  std::string FolderShown;
  bool Exists = false;
  struct stat Info = {};   // the file's, when it exists

  WalkEnd() = default;
  WalkEnd(const WalkEnd&) = delete;
  WalkEnd& operator=(const WalkEnd&) = delete;
  ~WalkEnd() {
    if (Folder >= 0) close(Folder);
  }
};

// Who may have made an entry that the game goes through: root, this
// process's user, or the owner of the folder holding it. Anybody else who
// may add names to a folder (every member of the group sharing the game's
// folder) could otherwise lead the game's reads and writes into any file the
// game's user may read or write.
bool TrustedOwner(const struct stat& AEntry, const struct stat& AFolder) {
  return AEntry.st_uid == 0 || AEntry.st_uid == geteuid() || AEntry.st_uid == AFolder.st_uid;
}

// A folder that only its owner may change holds only the folders its owner
// put there (or root did); in one that others may write, any of them could
// have put one.
bool OthersMayWrite(const struct stat& AFolder) { return (AFolder.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool ReadLinkAt(int ALink, off_t ASize, std::string& ALeadsTo) {
  ALeadsTo.assign(static_cast<size_t>(ASize > 0 ? ASize : 255) + 1, '\0');
  const ssize_t n = readlinkat(ALink, "", &ALeadsTo[0], ALeadsTo.size());
  if (n >= 0 && static_cast<size_t>(n) >= ALeadsTo.size()) errno = ENAMETOOLONG;
  if (n < 0 || static_cast<size_t>(n) >= ALeadsTo.size()) return false;
  ALeadsTo.resize(static_cast<size_t>(n));
  return true;
}

bool WalkRefused(const std::string& AError) { return AError.rfind("Refusing to ", 0) == 0; }

std::string Refusal(const char* AWhat, const std::string& APath) {
  errno = EPERM;
  return std::string("Refusing to ") + AWhat + " " + APath + ": it belongs to another user";
}

// One part of a path, opened (O_PATH, never following) in the folder walked
// before it; Fd is -1 when the part is missing.
struct Entry {
  int Fd = -1;
  struct stat Info = {};

  Entry() = default;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    if (Fd >= 0) close(Fd);
  }
  int Take() {
    const int fd = Fd;
    Fd = -1;
    return fd;
  }
};

// Only the last part may be missing: it is the file to be made.
bool OpenEntry(int AFolder, const std::string& APart, bool ALast, const std::string& APath,
               Entry& AEntry, std::string& AError) {
  AEntry.Fd = openat(AFolder, APart.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (AEntry.Fd < 0 ? errno == ENOENT && ALast : fstat(AEntry.Fd, &AEntry.Info) == 0) return true;
  AError = ErrnoText("Could not open", APath);
  return false;
}

// Reads the link from the descriptor that was checked and puts what it
// leads to in front of the parts left.
bool FollowLink(const Entry& ALink, FolderChain& AChain, std::deque<std::string>& ALeft,
                int& ALinks, const std::string& APath, std::string& AError) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit for a path
  if (!TrustedOwner(ALink.Info, AChain.InnermostInfo())) {
    AError = Refusal("follow the link", APath);
    return false;
  }
  std::string leadsTo;
  if (++ALinks > kMaxLinks) errno = ELOOP;
  if (ALinks > kMaxLinks || !ReadLinkAt(ALink.Fd, ALink.Info.st_size, leadsTo) ||
      (!leadsTo.empty() && leadsTo[0] == '/' && !AChain.Start(true))) {
    AError = ErrnoText("Could not follow the link", APath);
    return false;
  }
  const std::deque<std::string> more = PathParts(leadsTo);
  ALeft.insert(ALeft.begin(), more.begin(), more.end());
  if (!ALeft.empty()) return true;
  errno = EISDIR;  // a link to the folder it is in, or to "/"
  AError = ErrnoText("Could not open", APath);
  return false;
}

bool EnterFolder(FolderChain& AChain, Entry& AFolder, const std::string& APart,
                 const std::string& APath, std::string& AError) {
  if (!S_ISDIR(AFolder.Info.st_mode)) {
    errno = ENOTDIR;
    AError = ErrnoText("Could not open", APath);
    return false;
  }
  if (OthersMayWrite(AChain.InnermostInfo()) && !TrustedOwner(AFolder.Info, AChain.InnermostInfo())) {
    AError = Refusal("enter the folder", APath);
    return false;
  }
  AChain.Enter(AFolder.Take(), AFolder.Info, APart);
  return true;
}

// The folders from the root down to the current one, held open since they
// were checked (see HoldStartFolders). Never destroyed, like the locks.
FolderChain& StartFolders() {
  static auto* chain = new FolderChain();
  return *chain;
}

bool SameFolder(const struct stat& AOne, const struct stat& AOther) {
  return AOne.st_dev == AOther.st_dev && AOne.st_ino == AOther.st_ino;
}

// A walk that climbs out of the folder it started in goes on in the folders
// that held that folder when they were checked, never through where it may
// have been moved since (into a member's own folder, whose links are all
// trusted there). A process that has changed folder since holds its new one.
bool ClimbAboveStart(FolderChain& AChain, std::string& AError) {
  FolderChain& held = StartFolders();
  if ((held.Empty() || !SameFolder(held.InnermostInfo(), AChain.StartInfo())) &&
      !HoldStartFolders(AError)) {
    return false;
  }
  if (!AChain.CopyOf(held)) {
    AError = ErrnoText("Could not open", held.Text());
    return false;
  }
  AChain.Up();
  return true;
}

bool Climb(FolderChain& AChain, bool ALast, const std::string& APath, std::string& AError) {
  if (ALast) {
    errno = EISDIR;
  } else if (AChain.Up()) {
    return true;
  } else {
    return ClimbAboveStart(AChain, AError);
  }
  AError = ErrnoText("Could not open", APath);
  return false;
}

// Walks AFileName one part at a time on descriptors: each part is opened in
// the folder checked before it and checked on that descriptor, and a link is
// read from that same descriptor, so nothing checked can be swapped for
// something unchecked before it is used. A sysop may link a shared file (the
// bulletin into the BBS's text folder, say): links are followed to the real
// file, which need not exist yet, but only trusted ones, and folders in
// folders that others may write only when trusted. Every use of the end is
// an *at call on its folder.
bool Walk(const std::string& AFileName, WalkEnd& AEnd, std::string& AError) {
  FolderChain chain;
  std::deque<std::string> left = PathParts(AFileName);
  if (left.empty()) errno = EISDIR;
  if (left.empty() || !chain.Start(AFileName[0] == '/')) {
    AError = ErrnoText("Could not open", AFileName);
    return false;
  }
  int links = 0;
  while (!left.empty()) {
    const std::string part = left.front();
    left.pop_front();
    const std::string path = chain.With(part);
    if (part == "..") {
      if (!Climb(chain, left.empty(), path, AError)) return false;
      continue;
    }
    Entry entry;
    if (!OpenEntry(chain.Innermost(), part, left.empty(), path, entry, AError)) return false;
    const bool link = entry.Fd >= 0 && S_ISLNK(entry.Info.st_mode);
    if (link) {
      if (!FollowLink(entry, chain, left, links, path, AError)) return false;
    } else if (left.empty()) {
      AEnd.Exists = entry.Fd >= 0;
      AEnd.Info = entry.Info;
      AEnd.Name = part;
      AEnd.Shown = path;
      AEnd.FolderShown = chain.Text();
      AEnd.Folder = chain.Release();
    } else if (!EnterFolder(chain, entry, part, path, AError)) {
      return false;
    }
  }
  return AEnd.Folder >= 0;
}

// ---- Temporary files -------------------------------------------------------------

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

enum class Fallback { None, InPlace };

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

bool ReplaceFile(const std::string& AFileName, const std::string& AContents, bool AFlush,
                 Fallback AFallback, std::string& AError) {
  WalkEnd end;
  return Walk(AFileName, end, AError) && ReplaceAt(end, AContents, AFlush, AFallback, AError);
}

// Opens the end of a walk as a regular file, never blocking (a FIFO planted
// at the name would hold the game in open), -1 with AError otherwise.
int OpenRegular(const WalkEnd& AEnd, int AFlags, const char* AOpenWhat, const char* ARegularWhat,
                std::string& AError) {
  const int fd = openat(AEnd.Folder, AEnd.Name.c_str(),
                        AFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    AError = ErrnoText(AOpenWhat, AEnd.Shown);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    AError = std::string(ARegularWhat) + " " + AEnd.Shown + ": not a regular file";
    errno = EINVAL;
    return -1;
  }
  return fd;
}

FileRead ReadAt(const WalkEnd& AEnd, std::string& AContents, std::string& AError) {
  AContents.clear();
  if (!AEnd.Exists) return FileRead::Missing;
  const int fd = OpenRegular(AEnd, O_RDONLY, "Could not open", "Could not read", AError);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      AError = ErrnoText("Could not read", AEnd.Shown);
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

// An exclusive lock on the whole lock file, however long it grows.
struct flock WholeFileWriteLock() {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

// ---- Waiting for a lock ----------------------------------------------------------

constexpr uint32_t kLockTryMs = 20;        // between two tries, as the live race's
constexpr uint32_t kLockToldMs = 1000;     // a wait this long is told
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
// in between) until ALimitMs have passed, with the session checks between
// them when ASession, whose handlers end the process here. An end signal
// ends it at the pause.
LockTry WaitForLock(int AFd, const std::string& AName, bool ASession, double ALimitMs) {
  const bool inside = HoldingWaitedLock();
  const CallerFarewellsHeld held(ASession && inside);
  const double start = PlatformMonotonicNow();
  bool told = !ASession || inside;
  LockTry got = LockTry::Busy;
  while (got == LockTry::Busy) {
    const double waitedMs = (PlatformMonotonicNow() - start) * 86400000.0;
    if (waitedMs >= ALimitMs) break;
    if (!told && waitedMs >= kLockToldMs) {
      DoorWriteLn(LockWaitLine(AName));
      told = true;
    }
    // As the live race's key tests: a key is left waiting.
    if (ASession) (void)DoorKeyPressed();
    PlatformWaitReadable(-1, kLockTryMs);
    got = TryLock(AFd);
  }
  return got;
}

bool TakeLock(int AFd, const std::string& AName, LockWait AWait, std::string& AError) {
  LockTry got = TryLock(AFd);
  if (got == LockTry::Busy && (AWait == LockWait::Session || AWait == LockWait::Leaving)) {
    const bool session = AWait == LockWait::Session;
    const int32_t seconds = session ? RACE_TIMEOUT : kLeavingWaitSeconds;
    got = WaitForLock(AFd, AName, session, seconds * 1000.0);
    if (got == LockTry::Busy) {
      AError = "Could not lock " + AName + " within " + std::to_string(seconds) +
               " seconds: another process holds it";
    }
  }
  if (got == LockTry::Failed) AError = ErrnoText("Could not lock", AName);
  return got == LockTry::Taken;
}

}  // namespace

std::string TempFileName(const std::string& AFileName) {
  return AFileName + "." + std::to_string(getpid()) + "." + DrawTempPart() + ".tmp";
}

void SetTempPartDraw(std::function<std::string()> ADraw) { TempPartDraw() = std::move(ADraw); }

SharedFileLock::SharedFileLock(const std::string& ALockName, LockWait AWait) : FName(ALockName) {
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
  if (!TakeLock(fd, ALockName, AWait, ErrorText)) {
    close(fd);
    return;
  }
  locks[FName] = HeldLock{fd, 1, AWait == LockWait::Mark};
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

FileRead ReadWholeFile(const std::string& AFileName, std::string& AContents,
                       std::string& AError) {
  AContents.clear();
  WalkEnd end;
  if (!Walk(AFileName, end, AError)) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  return ReadAt(end, AContents, AError);
}

std::string FailureLine(const std::string& AError, const std::string& AUsual) {
  const bool told = WalkRefused(AError) || AError.find(kMustCreate) != std::string::npos;
  return told ? "Error: " + AError : AUsual;
}

// One walk for the read and the write, so both reach the same checked file.
bool LockedUpdate(const std::string& ALockName, const std::string& AFileName,
                  const FileChange& AChange, std::string& AError) {
  SharedFileLock lock(ALockName);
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

// A linked file is deleted where the link leads and the link stays, so the
// file made next (a new month's roster) is made there again.
bool RemoveFile(const std::string& AFileName, std::string& AError) {
  WalkEnd end;
  if (!Walk(AFileName, end, AError)) return errno == ENOENT;
  if (!end.Exists || unlinkat(end.Folder, end.Name.c_str(), 0) == 0 || errno == ENOENT) return true;
  AError = ErrnoText("Could not delete", end.Shown);
  return false;
}

// A name refused by the walk is there all the same: whoever asks goes on to
// read or change it, and is told why not.
bool FileExists(const std::string& AFileName) {
  WalkEnd end;
  std::string error;
  if (!Walk(AFileName, end, error)) return WalkRefused(error);
  return end.Exists && !S_ISDIR(end.Info.st_mode);
}

bool HoldStartFolders(std::string& AError) {
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr || here[0] != '/') {
    AError = ErrnoText("Could not find the path of", "the current folder");
    return false;
  }
  FolderChain chain;
  if (!chain.Start(true)) {
    AError = ErrnoText("Could not open", "/");
    return false;
  }
  for (const std::string& part : PathParts(here)) {
    const std::string path = chain.With(part);
    const std::string holder = chain.Text();
    Entry entry;
    if (!OpenEntry(chain.Innermost(), part, false, path, entry, AError)) return false;
    if (!EnterFolder(chain, entry, part, path, AError)) {
      if (WalkRefused(AError)) {
        AError += ", and others than its owner may write " + holder +
                  " (make that folder writable by its owner only)";
      }
      return false;
    }
  }
  // The path was read before its folders were opened: what they lead to
  // must still be the current folder.
  struct stat now;
  if (stat(".", &now) != 0 || !SameFolder(now, chain.InnermostInfo())) {
    errno = ENOENT;
    AError = std::string("Could not check the folder ") + here + ": it was moved meanwhile";
    return false;
  }
  StartFolders().Swap(chain);
  return true;
}

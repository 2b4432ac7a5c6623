// Walking a path one part at a time on descriptors, with the folders held
// from the start, and what is done at the end of a walk: reading, testing and
// deleting the file it reaches.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "sharedfile.h"
#include "sharedfile_parts.h"

std::string ErrnoText(const std::string& AWhat, const std::string& AFileName) {
  return AWhat + " " + AFileName + ": " + std::strerror(errno);
}

namespace {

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

}  // namespace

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

bool WalkRefused(const std::string& AError) { return AError.rfind("Refusing to ", 0) == 0; }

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

FileRead ReadWholeFile(const std::string& AFileName, std::string& AContents,
                       std::string& AError) {
  AContents.clear();
  WalkEnd end;
  if (!Walk(AFileName, end, AError)) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  return ReadAt(end, AContents, AError);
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

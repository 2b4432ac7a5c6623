// Walking a path one part at a time on descriptors, with the folders held
// from the start, and what is done at the end of a walk: reading, testing and
// deleting the file it reaches.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Where a chain of folders ends at the top: at the root, whose ".." is
// itself; at the folder a relative walk started in, above which it goes on
// in the folders held since the start; or at the highest folder the door
// could open at the start, above which nothing was opened or checked.
enum class Top { Root, Start, Highest };

// The folders walked so far, each open (O_PATH) and checked, the last one
// innermost, with their owners and modes and the path each shows in
// messages.
class FolderChain {
 public:
  FolderChain() = default;
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;
  ~FolderChain() { Clear(); }

  bool Start(bool AAbsolute) {
    Clear();
    Outermost = AAbsolute ? Top::Root : Top::Start;
    struct stat info;
    const int fd = open(AAbsolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &info) != 0) {
      if (fd >= 0) close(fd);
      return false;
    }
    Enter(fd, info, AAbsolute ? "/" : ".");
    return true;
  }
  // The chain of the folders held from the start, handed over outermost
  // first.
  void Hold(std::vector<int>& AFds, std::vector<struct stat>& AInfos,
            std::vector<std::string>& AShown, Top ATop) {
    Clear();
    Outermost = ATop;
    Fds.swap(AFds);
    Infos.swap(AInfos);
    Shown.swap(AShown);
  }
  int Innermost() const { return Fds.back(); }
  const struct stat& InnermostInfo() const { return Infos.back(); }
  Top Outer() const { return Outermost; }
  // Hands the innermost folder over; the chain forgets it.
  int Release() {
    const int fd = Fds.back();
    Fds.pop_back();
    Infos.pop_back();
    Shown.pop_back();
    return fd;
  }
  void Enter(int AFd, const struct stat& AInfo, const std::string& AShown) {
    Fds.push_back(AFd);
    Infos.push_back(AInfo);
    Shown.push_back(AShown);
  }
  // Back to the folder the innermost one was entered from ("/" stays "/");
  // false above the outermost folder of any other chain.
  bool Up() {
    if (Fds.size() == 1) return Outermost == Top::Root;
    close(Release());
    return true;
  }
  // Becomes a copy of AOther, on descriptors of its own, each folder's
  // owner and mode (its ACL's mask among them) read again: a folder that
  // others may write since is judged so.
  bool CopyOf(const FolderChain& AOther) {
    Clear();
    Outermost = AOther.Outermost;
    for (size_t i = 0; i < AOther.Fds.size(); ++i) {
      struct stat now;
      const int fd = fcntl(AOther.Fds[i], F_DUPFD_CLOEXEC, 0);
      if (fd < 0) return false;
      if (fstat(fd, &now) != 0) {
        close(fd);
        return false;
      }
      Enter(fd, now, AOther.Shown[i]);
    }
    return true;
  }
  void Swap(FolderChain& AOther) {
    std::swap(Outermost, AOther.Outermost);
    Fds.swap(AOther.Fds);
    Infos.swap(AOther.Infos);
    Shown.swap(AOther.Shown);
  }
  bool Empty() const { return Fds.empty(); }
  const struct stat& StartInfo() const { return Infos.front(); }
  std::string Text() const { return Shown.back(); }
  std::string With(const std::string& APart) const { return Joined(Text(), APart); }

  static std::string Joined(const std::string& AFolder, const std::string& APart) {
    if (AFolder == ".") return APart;
    return AFolder == "/" ? "/" + APart : AFolder + "/" + APart;
  }

 private:
  void Clear() {
    for (int fd : Fds) close(fd);
    Fds.clear();
    Infos.clear();
    Shown.clear();
  }
  Top Outermost = Top::Start;
  std::vector<int> Fds;
  std::vector<struct stat> Infos;
  std::vector<std::string> Shown;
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

bool EnterFolder(FolderChain& AChain, Entry& AFolder, const std::string& APath,
                 std::string& AError) {
  if (!S_ISDIR(AFolder.Info.st_mode)) {
    errno = ENOTDIR;
    AError = ErrnoText("Could not open", APath);
    return false;
  }
  if (OthersMayWrite(AChain.InnermostInfo()) && !TrustedOwner(AFolder.Info, AChain.InnermostInfo())) {
    AError = Refusal("enter the folder", APath);
    return false;
  }
  AChain.Enter(AFolder.Take(), AFolder.Info, APath);
  return true;
}

// The folders from the current one up, held open since they were checked
// (see HoldStartFolders). Never destroyed, like the locks.
FolderChain& StartFolders() {
  static auto* chain = new FolderChain();
  return *chain;
}

bool SameFolder(const struct stat& AOne, const struct stat& AOther) {
  return AOne.st_dev == AOther.st_dev && AOne.st_ino == AOther.st_ino;
}

bool Climb(FolderChain& AChain, bool ALast, const std::string& APath, std::string& AError);

// A walk that climbs out of the folder it started in goes on in the folders
// that held that folder when they were checked, never through where it may
// have been moved since (into a member's own folder, whose links are all
// trusted there). A process that has changed folder since holds its new one.
bool ClimbAboveStart(FolderChain& AChain, const std::string& APath, std::string& AError) {
  FolderChain& held = StartFolders();
  if ((held.Empty() || !SameFolder(held.InnermostInfo(), AChain.StartInfo())) &&
      !HoldStartFolders(AError)) {
    return false;
  }
  if (!AChain.CopyOf(held)) {
    AError = ErrnoText("Could not open", held.Text());
    return false;
  }
  return Climb(AChain, false, APath, AError);
}

bool Climb(FolderChain& AChain, bool ALast, const std::string& APath, std::string& AError) {
  if (ALast) {
    errno = EISDIR;
  } else if (AChain.Up()) {
    return true;
  } else if (AChain.Outer() == Top::Start) {
    return ClimbAboveStart(AChain, APath, AError);
  } else {
    errno = EACCES;  // above the highest folder held: never opened, never checked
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
    } else if (!EnterFolder(chain, entry, path, AError)) {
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

namespace {

// The folders from the current one up, innermost first, closed with it
// unless handed over.
struct Climbed {
  std::vector<int> Fds;
  std::vector<struct stat> Infos;
  Top Outer = Top::Highest;

  Climbed() = default;
  Climbed(const Climbed&) = delete;
  Climbed& operator=(const Climbed&) = delete;
  ~Climbed() {
    for (int fd : Fds) close(fd);
  }
};

// The path from the current folder to the one ALevels above it.
std::string Dotted(size_t ALevels) {
  std::string path = ALevels == 0 ? "." : "..";
  for (size_t i = 1; i < ALevels; ++i) path += "/..";
  return path;
}

// Opens ".." from each folder in turn, from the current one up to the root,
// or to the first folder above which the door may not search (a folder the
// BBS entered before it became the door's user): nothing above that one is
// reached by any walk, so nothing there needs checking.
bool ClimbFromHere(Climbed& AUp, std::string& AError) {
  const int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (here < 0 || fstat(here, &info) != 0) {
    if (here >= 0) close(here);
    AError = ErrnoText("Could not open", "the current folder");
    return false;
  }
  AUp.Fds.push_back(here);
  AUp.Infos.push_back(info);
  for (;;) {
    const int up = openat(AUp.Fds.back(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (up < 0 && errno == EACCES) return true;
    if (up < 0 || fstat(up, &info) != 0) {
      if (up >= 0) close(up);
      AError = ErrnoText("Could not open", Dotted(AUp.Fds.size()));
      return false;
    }
    if (SameFolder(info, AUp.Infos.back())) {
      close(up);
      AUp.Outer = Top::Root;
      return true;
    }
    AUp.Fds.push_back(up);
    AUp.Infos.push_back(info);
  }
}

// AChild's name in AFolder, from AFolder's entries; empty where the door may
// not read AFolder or AChild is no longer there. A folder that something is
// mounted on shows another inode among its parent's entries than its own,
// hence the second look at every folder's.
std::string NameIn(int AFolder, const struct stat& AChild) {
  const int fd = openat(AFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "";
  DIR* entries = fdopendir(fd);
  if (entries == nullptr) {
    close(fd);
    return "";
  }
  std::string name;
  for (int look = 0; look < 2 && name.empty(); ++look) {
    rewinddir(entries);
    while (const struct dirent* e = readdir(entries)) {
      const std::string entry = e->d_name;
      if (entry == "." || entry == ".." || (look == 0 && e->d_ino != AChild.st_ino) ||
          (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) {
        continue;
      }
      struct stat info;
      if (fstatat(fd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && SameFolder(info, AChild)) {
        name = entry;
        break;
      }
    }
  }
  closedir(entries);
  return name;
}

// The path each folder shows in messages, innermost first: from the root
// where every name on the way is found, else from the current folder.
std::vector<std::string> ShownPaths(const Climbed& AUp) {
  const size_t count = AUp.Fds.size();
  std::vector<std::string> shown(count);
  shown[count - 1] = AUp.Outer == Top::Root ? "/" : Dotted(count - 1);
  for (size_t i = count - 1; i-- > 0;) {
    const std::string name = NameIn(AUp.Fds[i + 1], AUp.Infos[i]);
    shown[i] = name.empty() ? Dotted(i) : FolderChain::Joined(shown[i + 1], name);
  }
  return shown;
}

// Where the climb ended below the root, the folder holding the highest one
// is found by the current folder's path, which names it whether or not the
// door may search the highest: the highest may be another user's made there
// first (a 0700 folder in /tmp), so it is judged inside that folder as every
// folder below it is. Nothing to judge where the path is not known or the
// door may not reach that folder (AHolderShown stays empty); false with
// AError where the path no longer leads to the highest folder.
bool HolderOfHighest(const Climbed& AUp, struct stat& AHolder, std::string& AHolderShown,
                     std::string& AHighestShown, std::string& AError) {
  std::string here(PATH_MAX, '\0');
  if (getcwd(&here[0], here.size()) == nullptr || here[0] != '/') return true;
  std::deque<std::string> parts = PathParts(here.c_str());
  const size_t climbed = AUp.Fds.size() - 1;
  if (parts.size() <= climbed) return true;
  parts.resize(parts.size() - climbed);
  const std::string name = parts.back();
  parts.pop_back();
  std::string holder = "/";
  for (const std::string& part : parts) holder = FolderChain::Joined(holder, part);
  const int fd = open(holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat highest;
  const bool found = fd >= 0 && fstat(fd, &AHolder) == 0 &&
                     fstatat(fd, name.c_str(), &highest, AT_SYMLINK_NOFOLLOW) == 0;
  if (!found && errno == EACCES) {
    if (fd >= 0) close(fd);
    return true;
  }
  const bool same = found && SameFolder(highest, AUp.Infos.back());
  if (fd >= 0) close(fd);
  AHighestShown = FolderChain::Joined(holder, name);
  if (!same) {
    errno = ENOENT;
    AError = "Could not check the folder " + AHighestShown + ": it was moved meanwhile";
    return false;
  }
  AHolderShown = holder;
  return true;
}

// What to change where AFolder, which others than its owner may write, holds
// another user's AChild. Nobody makes /tmp writable by its owner only.
std::string Advice(const struct stat& AFolder, const std::string& AChild) {
  if ((AFolder.st_mode & S_ISVTX) != 0 && (AFolder.st_mode & S_IWOTH) != 0) {
    return "move the data directory out of that folder, or let the door's user own " + AChild;
  }
  return "make that folder writable by its owner only";
}

}  // namespace

// Climbing from the current folder, rather than walking its path down from
// the root, reaches exactly the folders the door can reach, whatever the
// path's length, and needs no check that the path still leads here.
bool HoldStartFolders(std::string& AError) {
  Climbed up;
  if (!ClimbFromHere(up, AError)) return false;
  std::vector<std::string> shown = ShownPaths(up);
  if (up.Outer == Top::Highest) {
    struct stat holder;
    std::string holderShown, highestShown;
    if (!HolderOfHighest(up, holder, holderShown, highestShown, AError)) return false;
    if (!holderShown.empty() && OthersMayWrite(holder) && !TrustedOwner(up.Infos.back(), holder)) {
      AError = Refusal("enter the folder", highestShown) + ", and others than its owner may write " +
               holderShown + " (" + Advice(holder, highestShown) + ")";
      return false;
    }
  }
  for (size_t i = up.Fds.size() - 1; i-- > 0;) {
    const struct stat& folder = up.Infos[i + 1];
    if (OthersMayWrite(folder) && !TrustedOwner(up.Infos[i], folder)) {
      AError = Refusal("enter the folder", shown[i]) + ", and others than its owner may write " +
               shown[i + 1] + " (" + Advice(folder, shown[i]) + ")";
      return false;
    }
  }
  std::reverse(up.Fds.begin(), up.Fds.end());
  std::reverse(up.Infos.begin(), up.Infos.end());
  std::reverse(shown.begin(), shown.end());
  FolderChain chain;
  chain.Hold(up.Fds, up.Infos, shown, up.Outer);
  StartFolders().Swap(chain);
  return true;
}

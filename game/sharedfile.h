// Rewriting a file that the processes of several nodes share: an exclusive
// lock held on a separate lock file (never replaced, so every process locks
// the same inode), and a replacement that readers see whole or not at all.
//
// Every read-change-write of a shared file goes through LockedUpdate (or
// LockedAppend); nobody writes to the caller while a lock is held, since a
// stalled caller would then hold every other node's save.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ==== Walking a path (sharedfile_walk.cpp) ====

// Every path the layer is given is walked one part at a time on descriptors,
// and each use (read, write, lock, removal) is made on the folder the walk
// checked, so what was checked is what is used. A symbolic link is followed,
// at every step of a chain and in every folder on the way, only when it
// belongs to root, to this process's user or to the owner of the folder
// holding it; inside a folder that others than its owner may write, a folder
// is entered only on the same condition. Anything else is refused in one
// line ("Refusing to follow the link X: it belongs to another user",
// "Refusing to enter the folder X: ...") and nothing is read, written or
// deleted through it. Regular files are data, whoever made them.
// A walk that climbs above the current folder goes on in the folders that
// held it when HoldStartFolders checked them, wherever it has been moved
// since, each judged by its owner and mode (an ACL's mask among them) as
// they are at that climb; above the highest of them it goes nowhere.

// Opens the folders from the current one up, each from the one below it
// (".."), to the root or to the first one above which this process may not
// search, and checks each inside the one above it as a walk checks a folder
// on its way (that first one inside the folder the current folder's path
// shows above it, where the door may look into that one); they stay open for every walk that climbs above the current
// folder. The game calls it before it reads any of its files (a walk that
// climbs first calls it itself). False with one line in AError naming the
// folder, and what to change, when one fails.
bool HoldStartFolders(std::string& AError);

enum class FileRead { Ok, Missing, Failed };
// Reads the whole of AFileName, a regular file; Missing when there is no
// such file.
FileRead ReadWholeFile(const std::string& AFileName, std::string& AContents,
                       std::string& AError);

// True when AFileName names an existing file that is not a folder (or a name
// the walk refuses, which whoever asks is then told of).
bool FileExists(const std::string& AFileName);
// Deletes AFileName; a missing file is no failure. Through a link it deletes
// the file the link leads to and keeps the link.
bool RemoveFile(const std::string& AFileName, std::string& AError);

// ==== Replacing a file (sharedfile_replace.cpp) ====

// Replaces AFileName with AContents: a temporary file in the same folder,
// made new for this write (see TempFileName), flushed to disk, renamed over
// the old one. On failure the old file stays as it was and AError says what
// went wrong; a folder that refuses the temporary file is named, since it
// must let the game create files. Temporary files of AFileName left by
// writers that died are removed.
// Through a link the file it leads to is replaced (the temporary file beside
// it) and the link stays; the new file keeps the old one's permissions, and
// its group where this process may set it.
bool AtomicWriteFile(const std::string& AFileName, const std::string& AContents,
                     std::string& AError);

// The same replacement without flushing to disk: for the small live-race
// records rewritten many times a second, where a crash may lose the latest
// write but never leaves half a record.
bool QuickReplaceFile(const std::string& AFileName, const std::string& AContents,
                      std::string& AError);

// For a file rebuilt whole at every write (the bulletin): the replacement,
// or where the folder refuses the temporary file but the file itself may be
// written, the file rewritten in place: whole, cut to its length, flushed,
// though no longer safe from a crash in the middle. Never through a file
// with a second hard link.
bool ReplaceOrRewriteFile(const std::string& AFileName, const std::string& AContents,
                          std::string& AError);

// The line that tells of a failed read or write: where the layer's own words
// say why (a refused link or folder, a folder that must let the game create
// files), "Error: " and AError, since a file's usual message would hide it;
// AUsual otherwise.
std::string FailureLine(const std::string& AError, const std::string& AUsual);

// The name a replacement of AFileName by this process tries next for its
// temporary file: "<file>.<pid>.<part>.tmp", the six-character part drawn
// anew for every try from the system's random source, as mkostemp does, so
// that nobody can take the names beforehand (the process number lets a dead
// writer's copy be found). A name already there is never used or removed;
// the replacement draws another, a hundred times at most.
std::string TempFileName(const std::string& AFileName);

// For tests: the parts come from ADraw (the random source again when it is
// empty), so that a test can stand something at the names a replacement
// will try.
void SetTempPartDraw(std::function<std::string()> ADraw);

// ==== Locks (sharedfile_lock.cpp) ====

// Seconds a caller waits for a lock that another process holds.
constexpr int32_t LockWaitSeconds = 120;

// How a lock that another process holds is waited for: tries a short while
// apart until GiveUpBy, a time on the monotonic clock (PlatformMonotonicNow),
// and one try when that has passed. With SessionChecks the session checks
// run between the tries, so a hang-up, the end of the caller's time or an
// end signal ends the door while it waits, and a wait of more than a second
// says so in one line. Not had by then, the lock is not held, Busy() is true
// and Error() says for how long it was waited for.
struct LockWait {
  double GiveUpBy = 0;
  bool SessionChecks = false;
};
// How long a wait that begins at or after its deadline still tries.
constexpr uint32_t LockLastTriesMs = 200;

// LockWaitSeconds from now, with the session checks; inside a
// CallerWaitDeadline, until that one deadline.
LockWait CallerWait();
// Until AGiveUpBy, with the session checks. A wait that begins at or after
// it still tries for LockLastTriesMs, so a lock that another node holds
// only for a short change of its own is had.
LockWait CallerWaitUntil(double AGiveUpBy);
LockWait OneTry();
// The save on the way out: short tries for a moment, nothing else, since
// the session is ending and the caller may be gone.
LockWait LeavingWait();

// While one lives, every CallerWait() gives up by one deadline,
// LockWaitSeconds from the start of the outermost such scope: a lock that
// stays held costs a run of uses one wait, not one each (the start-up's
// upkeep and roster load, the quit's save and bulletin). Each use not had
// still says so in its own line.
class CallerWaitDeadline {
 public:
  CallerWaitDeadline();
  ~CallerWaitDeadline();
  CallerWaitDeadline(const CallerWaitDeadline&) = delete;
  CallerWaitDeadline& operator=(const CallerWaitDeadline&) = delete;

 private:
  bool FOutermost;
};

// A marker lock is one that nobody ever waits for (it only marks that a
// process is there), so holding it keeps no other node waiting.
enum class LockUse { Waited, Marker };

// Holds an exclusive record lock on ALockName (created when missing, a
// regular file only) for as long as it lives, waited for as AWait says.
// fcntl locks belong to the process (closing
// any descriptor of the file drops them), so a second lock on the same name
// in this process is counted and shares the first: only the last release
// unlocks.
//
// Nobody writes to the caller while holding a lock that others wait for, so
// a wait inside such a lock shows no line, and its session checks leave the
// idle and time-up farewells, which go to the caller, until that lock is
// released; the hang-up's, on the local console only, ends the door there.
class SharedFileLock {
 public:
  SharedFileLock(const std::string& ALockName, const LockWait& AWait);
  SharedFileLock(const std::string& ALockName, const LockWait& AWait, LockUse AUse);
  ~SharedFileLock();
  SharedFileLock(const SharedFileLock&) = delete;
  SharedFileLock& operator=(const SharedFileLock&) = delete;

  bool Held() const { return FHeld; }
  // Not held because another process holds it.
  bool Busy() const { return FBusy; }
  const std::string& Error() const { return ErrorText; }

 private:
  std::string FName;
  bool FHeld = false;
  bool FBusy = false;
  std::string ErrorText;
};

// The line a wait of more than a second shows.
std::string LockWaitLine(const std::string& ALockName);

// True while some process (this one included) holds the lock on ALockName.
bool SharedFileLocked(const std::string& ALockName);

// One read-change-write of a shared file under the lock ALockName: reads
// AFileName (empty text with AExists false when it is missing), lets AChange
// edit the text, and replaces the file atomically when AChange returns true.
// False with AError when the file cannot be read or replaced (then nothing
// changed); true when AChange declined to write.
using FileChange = std::function<bool(std::string& AContents, bool AExists)>;
bool LockedUpdate(const std::string& ALockName, const std::string& AFileName,
                  const FileChange& AChange, std::string& AError);

// Adds AText to the end of AFileName (created when missing) under the lock
// ALockName, through the atomic replacement, so a crash never leaves half a
// line.
bool LockedAppend(const std::string& ALockName, const std::string& AFileName,
                  const std::string& AText, std::string& AError);

// The shared-file layer: counted locks, the locked read-change-write and
// append, the quick and the flushed replacement, stale and planted temporary
// files, the links that are followed and refused, and the in-place rewrite.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "door.h"
#include "e2e_session.h"
#include "game_screen.h"
#include "game_support.h"
#include "platform.h"
#include "sharedfile.h"
#include "stringutils.h"
#include "testdir.h"

namespace {

// Whether another process finds the lock on ALockName held.
bool LockedSeenFromChild(const std::string& ALockName) {
  const pid_t pid = fork();
  if (pid == 0) {
    SharedFileLock probe(ALockName, OneTry());
    _exit(probe.Held() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(SharedFileLockTest, ANestedLockIsCountedAndKeepsTheOuterOne) {
  GameWorkDir dir;
  SharedFileLock outer("a.lck", CallerWait());
  ASSERT_TRUE(outer.Held());
  {
    SharedFileLock inner("a.lck", CallerWait());
    EXPECT_TRUE(inner.Held()) << "a nested lock in the same process does not wait";
  }
  EXPECT_TRUE(LockedSeenFromChild("a.lck")) << "the inner release dropped the outer lock";
  EXPECT_TRUE(SharedFileLocked("a.lck"));
}

TEST(SharedFileLockTest, TryLockAndLockedStateFollowTheHolder) {
  GameWorkDir dir;
  EXPECT_FALSE(SharedFileLocked("b.lck")) << "no lock file yet";
  {
    SharedFileLock lock("b.lck", OneTry());
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(LockedSeenFromChild("b.lck"));
  }
  EXPECT_FALSE(LockedSeenFromChild("b.lck"));
  EXPECT_FALSE(SharedFileLocked("b.lck"));
}

// ---- Waiting for a lock that another process holds -------------------------------

// Another process holding an fcntl lock on ALockName until Release().
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& ALockName) {
    if (pipe(FGo) != 0 || pipe(FReady) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      close(FGo[1]);
      const int fd = open(ALockName.c_str(), O_RDWR | O_CREAT, 0664);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const bool held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
      (void)!write(FReady[1], held ? "h" : "x", 1);
      char c = 0;
      (void)!read(FGo[0], &c, 1);  // until the test lets go, or ends
      _exit(0);
    }
    close(FGo[0]);
    close(FReady[1]);
    char c = 0;
    FHeld = read(FReady[0], &c, 1) == 1 && c == 'h';
    close(FReady[0]);
  }
  ~OtherHolder() { Release(); }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;

  bool Held() const { return FHeld; }
  // Returns once the lock is free.
  void Release() {
    if (FPid <= 0) return;
    close(FGo[1]);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
  bool FHeld = false;
  int FGo[2] = {-1, -1};
  int FReady[2] = {-1, -1};
};

struct HungUp {};
[[noreturn]] void ThrowHungUp() { throw HungUp{}; }

// What a session check does in a wait, for the row under test; the checks
// are counted through the time-up hook, called at every check once the
// caller's time is over.
int gChecks = 0;
std::function<void(int)> gAtCheck;
void CountCheck() { gAtCheck(++gChecks); }

// A socket session on the fake clock, the caller's time over so that every
// session check calls CountCheck, and a hang-up that throws.
class WaitSession {
 public:
  WaitSession() : Session(E2EOpenSession()) {
    DoorDropInfo.MaxSeconds = 0;
    DoorOnTimeUp = CountCheck;
    DoorOnHangup = ThrowHungUp;
    gChecks = 0;
    gAtCheck = [](int) {};
  }
  ~WaitSession() { E2ECloseSession(Session); }
  WaitSession(const WaitSession&) = delete;
  WaitSession& operator=(const WaitSession&) = delete;

  std::string Shown() { return GamePlainText(E2ECallerReceived(Session)); }

  TE2ESession Session;
};

double SecondsSince(double AStart) { return (PlatformMonotonicNow() - AStart) * 86400.0; }

class LockWaitTest : public ::testing::Test {
 protected:
  GameWorkDir Dir;
};

// A wait runs the session checks, says once that it waits, and ends when
// the lock comes free or when its limit is over, naming the lock file.
TEST_F(LockWaitTest, AWaitRunsTheSessionChecksTellsOnceAndGivesUpAtItsLimit) {
  struct Row {
    const char* What;
    std::function<void(int AChecks, OtherHolder& AHolder)> AtCheck;
    bool Held;
    std::string Error;
    double MinSeconds, MaxSeconds;
    bool MarkHeld;  // a lock that nobody waits for is held meanwhile
  };
  const auto freedAtTheThirdCheck = [](int AChecks, OtherHolder& AHolder) {
    if (AChecks == 3) AHolder.Release();
  };
  const Row rows[] = {
      {"freed at the third check", freedAtTheThirdCheck, true, "", 1.9, 4, false},
      // Ten seconds a check, so the limit comes after a dozen checks.
      {"never freed", [](int, OtherHolder&) { PlatformAdvanceFakeClock(10000); }, false,
       "Could not lock w.lck within 120 seconds: another process holds it", LockWaitSeconds,
       LockWaitSeconds + 11, false},
      {"inside a mark lock, as a host in its lobby", freedAtTheThirdCheck, true, "", 1.9, 4, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    WaitSession session;
    ASSERT_TRUE(session.Session.Open);
    OtherHolder holder("w.lck");
    ASSERT_TRUE(holder.Held());
    gAtCheck = [&](int AChecks) { row.AtCheck(AChecks, holder); };
    const double start = PlatformMonotonicNow();
    {
      std::optional<SharedFileLock> mark;
      if (row.MarkHeld) mark.emplace("mark.lck", OneTry(), LockUse::Marker);
      SharedFileLock lock("w.lck", CallerWait());
      EXPECT_EQ(lock.Held(), row.Held);
      EXPECT_EQ(lock.Error(), row.Error);
    }
    EXPECT_GE(SecondsSince(start), row.MinSeconds);
    EXPECT_LT(SecondsSince(start), row.MaxSeconds);
    holder.Release();  // its copy of the door's end would hold the caller's read open
    EXPECT_EQ(session.Shown(), "Waiting for another node to finish with w.lck...\r\n")
        << "one line, and only that";
  }
}

// Inside one deadline a lock that stays held is waited for once: the uses
// after the first get a moment's tries, and each not had says so.
TEST_F(LockWaitTest, InsideOneDeadlineALockHeldThroughoutIsWaitedForOnce) {
  WaitSession session;
  ASSERT_TRUE(session.Session.Open);
  OtherHolder holder("w.lck");
  ASSERT_TRUE(holder.Held());
  bool first = true;
  // Ten seconds a check in the first wait, so its limit comes after a dozen.
  gAtCheck = [&first](int) {
    if (first) PlatformAdvanceFakeClock(10000);
  };
  const double start = PlatformMonotonicNow();
  std::vector<std::string> errors;
  double firstSeconds = 0;
  {
    const CallerWaitDeadline oneWait;
    for (int use = 0; use < 3; ++use) {
      SharedFileLock lock("w.lck", CallerWait());
      EXPECT_FALSE(lock.Held());
      errors.push_back(lock.Error());
      if (first) firstSeconds = SecondsSince(start);
      first = false;
    }
  }
  const double seconds = SecondsSince(start);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Could not lock w.lck within 120 seconds: another process holds it",
                        "Could not lock w.lck: another process holds it",
                        "Could not lock w.lck: another process holds it"}));
  EXPECT_GE(firstSeconds, LockWaitSeconds);
  EXPECT_LT(seconds - firstSeconds, 1) << "a later use waited again";
  holder.Release();
  EXPECT_EQ(session.Shown(), "Waiting for another node to finish with w.lck...\r\n");
}

// A scope inside another keeps the outer one's deadline; once the outermost
// ends, every wait has its own limit again.
TEST(CallerWaitDeadlineTest, TheOutermostScopeSetsTheDeadline) {
  PlatformUseFakeClock(46000.0);
  const double limit = LockWaitSeconds / 86400.0;
  const double start = PlatformMonotonicNow();
  {
    const CallerWaitDeadline outer;
    EXPECT_DOUBLE_EQ(CallerWait().GiveUpBy, start + limit);
    PlatformAdvanceFakeClock(30000);
    {
      const CallerWaitDeadline inner;
      EXPECT_DOUBLE_EQ(CallerWait().GiveUpBy, start + limit) << "the inner scope moved it";
    }
    EXPECT_DOUBLE_EQ(CallerWait().GiveUpBy, start + limit) << "the inner scope ended it";
    EXPECT_TRUE(CallerWait().SessionChecks);
  }
  EXPECT_DOUBLE_EQ(CallerWait().GiveUpBy, PlatformMonotonicNow() + limit);
  PlatformUseRealClock();
}

TEST_F(LockWaitTest, AHangUpEndsAWaitForALockAnotherProcessHolds) {
  WaitSession session;
  ASSERT_TRUE(session.Session.Open);
  OtherHolder holder("w.lck");
  ASSERT_TRUE(holder.Held());
  gAtCheck = [&session](int AChecks) {
    if (AChecks == 2) shutdown(session.Session.Caller, SHUT_WR);
  };
  const double start = PlatformMonotonicNow();
  EXPECT_THROW(SharedFileLock lock("w.lck", CallerWait()), HungUp);
  EXPECT_LT(SecondsSince(start), 5) << "acted on at the check after the one that found it";
  EXPECT_EQ(gChecks, 2) << "the hang-up's check ends it before its time-up step";
}

// Inside a lock that others wait for, nothing goes to the caller: no line,
// and the farewells that go to the caller wait for the outer lock's end; the
// hang-up, told on the local console, still ends the wait.
TEST_F(LockWaitTest, AWaitInsideAnotherLockWritesNothingToTheCaller) {
  WaitSession session;
  ASSERT_TRUE(session.Session.Open);
  OtherHolder holder("w.lck");
  ASSERT_TRUE(holder.Held());
  shutdown(session.Session.Caller, SHUT_WR);
  {
    SharedFileLock outer("outer.lck", CallerWait());
    ASSERT_TRUE(outer.Held());
    EXPECT_THROW(SharedFileLock lock("w.lck", CallerWait()), HungUp);
    EXPECT_EQ(gChecks, 0) << "a check of the inner wait called the time-up hook";
    EXPECT_EQ(DoorOnTimeUp, CountCheck) << "the hook is back after the wait";
  }
  holder.Release();
  EXPECT_EQ(session.Shown(), "");
}

// The save on the way out: the session is ending, so no session check runs
// (the handlers are what is ending it), nothing is shown, and the lock is
// tried for two seconds only.
TEST_F(LockWaitTest, TheWaitOnTheWayOutIsShortAndRunsNoChecks) {
  WaitSession session;
  ASSERT_TRUE(session.Session.Open);
  OtherHolder holder("w.lck");
  ASSERT_TRUE(holder.Held());
  shutdown(session.Session.Caller, SHUT_WR);
  const double start = PlatformMonotonicNow();
  {
    SharedFileLock lock("w.lck", LeavingWait());
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(lock.Error(), "Could not lock w.lck within 2 seconds: another process holds it");
  }
  EXPECT_GE(SecondsSince(start), 2);
  EXPECT_LT(SecondsSince(start), 3);
  EXPECT_EQ(gChecks, 0);
  holder.Release();
  EXPECT_EQ(session.Shown(), "");
}

TEST(SharedFileUpdateTest, ReadChangeWriteAndAppend) {
  GameWorkDir dir;
  std::string error;
  bool sawExisting = true;
  EXPECT_TRUE(LockedUpdate(
      "f.lck", "f.txt",
      [&](std::string& AText, bool AExists) {
        sawExisting = AExists;
        AText = "one\n";
        return true;
      },
      error))
      << error;
  EXPECT_FALSE(sawExisting);
  EXPECT_TRUE(LockedAppend("f.lck", "f.txt", "two\n", error)) << error;
  EXPECT_EQ(dir.Read("f.txt"), "one\ntwo\n");
  EXPECT_TRUE(LockedUpdate(
      "f.lck", "f.txt", [](std::string& AText, bool) { AText = "dropped"; return false; }, error));
  EXPECT_EQ(dir.Read("f.txt"), "one\ntwo\n") << "a declined change writes nothing";
  EXPECT_TRUE(QuickReplaceFile("f.txt", "quick", error)) << error;
  EXPECT_EQ(dir.Read("f.txt"), "quick");
  std::filesystem::create_directory(dir.Path() + "/d");
  EXPECT_FALSE(LockedAppend("f.lck", "d", "x", error)) << "a directory is no file to change";
}

TEST(SharedFileUpdateTest, TemporaryFilesOfDeadWritersAreRemoved) {
  GameWorkDir dir;
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string stale = "r.dta." + std::to_string(dead) + ".tmp";
  const std::string staleNext = "r.dta." + std::to_string(dead) + ".2.tmp";
  const std::string live = "r.dta." + std::to_string(getppid()) + ".tmp";
  const std::string liveNext = "r.dta." + std::to_string(getppid()) + ".3.tmp";
  const std::string staleDrawn = "r.dta." + std::to_string(dead) + ".aZ09xY.tmp";
  const std::string liveDrawn = "r.dta." + std::to_string(getppid()) + ".aZ09xY.tmp";
  const std::string notANumber = "r.dta." + std::to_string(dead) + ".x.tmp";
  for (const std::string& name :
       {stale, staleNext, staleDrawn, live, liveNext, liveDrawn, notANumber}) {
    dir.Write(name, "a copy");
  }
  dir.Write("r.dtax.1.tmp", "another file's");
  std::string error;
  ASSERT_TRUE(AtomicWriteFile("r.dta", "new", error)) << error;
  EXPECT_FALSE(dir.Exists(stale));
  EXPECT_FALSE(dir.Exists(staleNext)) << "a dead writer's second name";
  EXPECT_FALSE(dir.Exists(staleDrawn)) << "a dead writer's drawn name";
  EXPECT_TRUE(dir.Exists(liveDrawn));
  EXPECT_TRUE(dir.Exists(live));
  EXPECT_TRUE(dir.Exists(liveNext)) << "a live writer's second name";
  EXPECT_TRUE(dir.Exists(notANumber));
  EXPECT_TRUE(dir.Exists("r.dtax.1.tmp"));
  EXPECT_EQ(dir.Read("r.dta"), "new");
}

TEST(SharedFileUpdateTest, ReadWholeFileTellsMissingFromFailed) {
  GameWorkDir dir;
  std::string text, error;
  EXPECT_EQ(ReadWholeFile("none", text, error), FileRead::Missing);
  std::filesystem::create_directory(dir.Path() + "/d");
  EXPECT_EQ(ReadWholeFile("d", text, error), FileRead::Failed);
  EXPECT_NE(error, "");
  dir.Write("x", std::string("a\0b", 3));
  EXPECT_EQ(ReadWholeFile("x", text, error), FileRead::Ok);
  EXPECT_EQ(text, std::string("a\0b", 3));
  EXPECT_TRUE(RemoveFile("x", error));
  EXPECT_TRUE(RemoveFile("x", error)) << "a missing file is no failure";
}

// Every file the game replaces goes through the one replacement, so these
// hold for the roster, the date file, the hall of fame, the news and the
// bulletin alike.
TEST(SharedFileReplaceTest, ALinkedFileIsReplacedWhereTheLinkLeads) {
  GameWorkDir dir;
  dir.Write("text/bulletin.ans", "old");
  dir.Write("text/chained.ans", "old");
  struct Row {
    const char* what;
    const char* link;    // in the working folder
    std::string leadsTo;
    const char* target;  // the real file, from the working folder
  };
  const Row rows[] = {
      {"relative link into another folder", "bulletin.ans", "text/bulletin.ans",
       "text/bulletin.ans"},
      {"absolute link", "abs.ans", dir.Path() + "/text/bulletin.ans", "text/bulletin.ans"},
      {"link to a link", "chain.ans", "text/hop.ans", "text/chained.ans"},
      {"link to a file not made yet", "later.ans", "text/later.ans", "text/later.ans"},
  };
  ASSERT_EQ(symlink("chained.ans", (dir.Path() + "/text/hop.ans").c_str()), 0);
  for (const Row& row : rows) {
    const std::string link = dir.Path() + "/" + row.link;
    ASSERT_EQ(symlink(row.leadsTo.c_str(), link.c_str()), 0) << row.what;
    std::string error;
    ASSERT_TRUE(AtomicWriteFile(row.link, std::string("new by ") + row.link, error))
        << row.what << ": " << error;
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0) << row.what;
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << row.what << ": the link was replaced by a file";
    EXPECT_EQ(dir.Read(row.target), std::string("new by ") + row.link) << row.what;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos)
        << "left behind: " << entry.path();
  }
}

TEST(SharedFileReplaceTest, TheSysopsModeAndGroupStay) {
  GameWorkDir dir;
  const mode_t oldMask = umask(022);
  const std::string path = dir.Write("Plyrfile.dta", "old\n");
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  // Only root may give a file a group it is not in; others check the mode.
  const gid_t group = 4321;
  const bool groupSet = geteuid() == 0 && chown(path.c_str(), static_cast<uid_t>(-1), group) == 0;
  std::string error;
  EXPECT_TRUE(AtomicWriteFile("Plyrfile.dta", "new\n", error)) << error;
  EXPECT_TRUE(QuickReplaceFile("Plyrfile.dta", "quick\n", error)) << error;
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0664u) << "the umask's 0644 instead of the sysop's mode";
  if (groupSet) {
    EXPECT_EQ(info.st_gid, group);
  }
  EXPECT_TRUE(AtomicWriteFile("fresh.dta", "x", error)) << error;
  ASSERT_EQ(stat((dir.Path() + "/fresh.dta").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u) << "a new file takes the umask";
  // A planted file's set-ID bits would make the game's own file run as it.
  ASSERT_EQ(chmod(path.c_str(), 06777), 0);
  EXPECT_TRUE(AtomicWriteFile("Plyrfile.dta", "newer\n", error)) << error;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0777u) << "the permissions only";
  umask(oldMask);
}

struct stat LinkInfo(const std::string& AName) {
  struct stat info = {};
  lstat(AName.c_str(), &info);
  return info;
}

std::string LeadsTo(const std::string& ALink) {
  char buffer[512];
  const ssize_t n = readlink(ALink.c_str(), buffer, sizeof buffer);
  return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
}

// The replacement's temporary name found taken, by whatever stands there: it
// is neither written through nor removed, and the replacement takes another
// name. A link there used to be written through, into the file it led to.
TEST(SharedFileReplaceTest, ATakenTemporaryNameIsLeftAloneAndAnotherIsTaken) {
  GameWorkDir dir;
  const std::string victim = dir.Write("elsewhere/private", "private\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  struct Row {
    const char* what;
    bool quick;
  };
  const Row rows[] = {{"the flushed replacement", false}, {"the quick replacement", true}};
  struct Planted {
    const char* what;
    std::function<void(const std::string&)> plant;
  };
  const Planted planted[] = {
      {"a link to another file",
       [&](const std::string& AName) { ASSERT_EQ(symlink(victim.c_str(), AName.c_str()), 0); }},
      {"a link to a file not made yet",
       [&](const std::string& AName) {
         ASSERT_EQ(symlink((dir.Path() + "/elsewhere/new").c_str(), AName.c_str()), 0);
       }},
      {"a file", [&](const std::string& AName) { dir.Write(AName, "someone's\n"); }},
      {"a folder", [](const std::string& AName) { ASSERT_EQ(mkdir(AName.c_str(), 0755), 0); }},
  };
  for (const Row& row : rows) {
    for (const Planted& plant : planted) {
      SCOPED_TRACE(std::string(row.what) + ", " + plant.what);
      dir.Write("Plyrfile.dta", "old\n");
      // The first try draws the planted name, the next ones another.
      int draws = 0;
      SetTempPartDraw([&draws] { return std::string(draws++ == 0 ? "Plant1" : "Other2"); });
      const std::string taken = TempFileName("Plyrfile.dta");
      const std::string other = TempFileName("Plyrfile.dta");
      draws = 0;
      plant.plant(taken);
      const struct stat before = LinkInfo(taken);
      std::string error;
      const bool ok = row.quick ? QuickReplaceFile("Plyrfile.dta", "new\n", error)
                                : AtomicWriteFile("Plyrfile.dta", "new\n", error);
      EXPECT_TRUE(ok) << error;
      EXPECT_TRUE(S_ISREG(LinkInfo("Plyrfile.dta").st_mode)) << "the file became the planted name";
      EXPECT_EQ(dir.Read("Plyrfile.dta"), "new\n");
      const struct stat after = LinkInfo(taken);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the planted name was removed or replaced";
      EXPECT_EQ(dir.Read("elsewhere/private"), "private\n");
      EXPECT_EQ(LinkInfo(victim).st_mode & 07777, 0600u);
      EXPECT_FALSE(dir.Exists("elsewhere/new")) << "a file was made where the link led";
      EXPECT_EQ(draws, 2) << "the planted name was passed over for a new draw";
      EXPECT_FALSE(dir.Exists(other)) << other << " left behind";
      SetTempPartDraw(nullptr);
      std::filesystem::remove_all(taken);
      std::filesystem::remove(dir.Path() + "/elsewhere/new");
    }
  }
  {
    SCOPED_TRACE("every name taken: one line, and the old file stays");
    int draws = 0;
    SetTempPartDraw([&draws] {
      ++draws;
      return std::string("Plant1");
    });
    ASSERT_EQ(symlink(victim.c_str(), TempFileName("Plyrfile.dta").c_str()), 0);
    draws = 0;
    std::string error;
    EXPECT_FALSE(AtomicWriteFile("Plyrfile.dta", "newer\n", error));
    SetTempPartDraw(nullptr);
    EXPECT_EQ(draws, 100) << "a hundred tries";
    EXPECT_NE(error.find("Plyrfile.dta"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(dir.Read("Plyrfile.dta"), "new\n");
    EXPECT_EQ(dir.Read("elsewhere/private"), "private\n");
  }
}

// A link is followed only when root, this process's user or the owner of
// the folder holding it made it: anybody else who may add names to a shared
// folder could lead the reads, writes and removals anywhere.
TEST(SharedFileReplaceTest, ALinkOfAnotherUserIsRefusedForEveryChange) {
  GameWorkDir dir;
  constexpr uid_t kOther = 65534;
  const std::string victim = dir.Write("elsewhere/private", "private\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  ASSERT_EQ(mkdir("via", 0755), 0);
  ASSERT_EQ(symlink("../elsewhere", "via/theirs"), 0);
  if (lchown("via/theirs", kOther, kOther) != 0) {
    GTEST_SKIP() << "cannot give a link to another user here (not root)";
  }
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, leads to; the first is used
    std::vector<std::string> others;                         // the links of kOther
    std::string refused;                                      // the link named in the error
  };
  const Row rows[] = {
      {"another user's link in this process's folder",
       {{"bulletin.ans", victim}}, {"bulletin.ans"}, "bulletin.ans"},
      {"a chain with another user's link in the middle",
       {{"chain.ans", "hop.ans"}, {"hop.ans", "elsewhere/private"}}, {"hop.ans"}, "hop.ans"},
      {"another user's link as a folder on the way",
       {{"deep.ans", "via/theirs/private"}}, {}, "via/theirs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const auto& [name, to] : row.links) ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0);
    for (const std::string& name : row.others) ASSERT_EQ(lchown(name.c_str(), kOther, kOther), 0);
    const std::string link = row.links.front().first;
    const std::string expected = "Refusing to follow the link " + row.refused;
    const std::pair<const char*, std::function<bool(std::string&)>> changes[] = {
        {"flushed", [&](std::string& AError) { return AtomicWriteFile(link, "bulletin", AError); }},
        {"quick", [&](std::string& AError) { return QuickReplaceFile(link, "bulletin", AError); }},
        {"append", [&](std::string& AError) { return LockedAppend("b.lck", link, "x", AError); }},
        {"remove", [&](std::string& AError) { return RemoveFile(link, AError); }},
        {"read",
         [&](std::string& AError) {
           std::string text;
           return ReadWholeFile(link, text, AError) != FileRead::Failed || !text.empty();
         }},
    };
    for (const auto& [what, change] : changes) {
      std::string error;
      EXPECT_FALSE(change(error)) << what;
      EXPECT_EQ(error.rfind(expected, 0), 0u) << what << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      EXPECT_EQ(dir.Read("elsewhere/private"), "private\n") << what;
      EXPECT_EQ(LinkInfo(victim).st_mode & 07777, 0600u) << what;
      EXPECT_EQ(LeadsTo(link), row.links.front().second) << what << ": the link was changed";
    }
  }
  {
    SCOPED_TRACE("a lock file is not made through another user's link");
    ASSERT_EQ(symlink("elsewhere/made.lck", "planted.lck"), 0);
    ASSERT_EQ(lchown("planted.lck", kOther, kOther), 0);
    SharedFileLock lock("planted.lck", CallerWait());
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(lock.Error().rfind("Refusing to follow the link planted.lck", 0), 0u)
        << lock.Error();
    EXPECT_FALSE(dir.Exists("elsewhere/made.lck"));
  }
}

TEST(SharedFileReplaceTest, TheLinksOfRootOfThisUserAndOfTheFolderOwnerAreFollowed) {
  GameWorkDir dir;
  constexpr uid_t kOther = 65534;
  dir.Write("text/bulletin.ans", "old");
  ASSERT_EQ(mkdir("theirs", 0755), 0);
  if (chown("theirs", kOther, kOther) != 0) {
    GTEST_SKIP() << "cannot give a folder to another user here (not root)";
  }
  // The folder's owner links the bulletin into the text folder; root made
  // the link to that link, this process the lock file's link.
  ASSERT_EQ(symlink("../text/bulletin.ans", "theirs/bulletin.ans"), 0);
  ASSERT_EQ(lchown("theirs/bulletin.ans", kOther, kOther), 0);
  ASSERT_EQ(symlink("theirs/bulletin.ans", "bulletin.ans"), 0);
  ASSERT_EQ(symlink("text/made.lck", "b.lck"), 0);
  std::string error;
  ASSERT_TRUE(AtomicWriteFile("bulletin.ans", "new", error)) << error;
  EXPECT_EQ(dir.Read("text/bulletin.ans"), "new");
  EXPECT_TRUE(S_ISLNK(LinkInfo("theirs/bulletin.ans").st_mode));
  ASSERT_TRUE(LockedAppend("b.lck", "theirs/bulletin.ans", "er", error)) << error;
  EXPECT_EQ(dir.Read("text/bulletin.ans"), "newer");
  EXPECT_TRUE(dir.Exists("text/made.lck")) << "the lock file goes where its link leads";
  ASSERT_TRUE(RemoveFile("bulletin.ans", error)) << error;
  EXPECT_FALSE(dir.Exists("text/bulletin.ans"));
  EXPECT_TRUE(S_ISLNK(LinkInfo("bulletin.ans").st_mode)) << "the link stays";
}

// Inside a folder that others than its owner may write, a folder is entered
// only when root, this process's user or that folder's owner made it: any
// member could put one there, with a link of their own inside.
TEST(SharedFileReplaceTest, AFolderOfAnotherUserInASharedFolderIsNotEntered) {
  GameWorkDir dir;
  constexpr uid_t kOther = 65534;
  const std::string victim = dir.Write("elsewhere/private", "private\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  struct Row {
    const char* what;
    mode_t textMode;
    uid_t textOwner;
    bool entered;
  };
  const Row rows[] = {
      {"a group-writable folder", 02775, 0, false},
      {"a sticky world-writable folder", 01777, 0, false},
      {"a folder only its owner writes", 0755, 0, true},
      {"a shared folder of the same user", 0775, kOther, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(dir.Path() + "/text");
    ASSERT_EQ(mkdir("text", 0755), 0);
    ASSERT_EQ(mkdir("text/ansi", 0755), 0);
    ASSERT_EQ(symlink(victim.c_str(), "text/ansi/bulletin.ans"), 0);
    if (lchown("text/ansi/bulletin.ans", kOther, kOther) != 0 ||
        chown("text/ansi", kOther, kOther) != 0 || chown("text", row.textOwner, 0) != 0) {
      GTEST_SKIP() << "cannot give a folder to another user here (not root)";
    }
    ASSERT_EQ(chmod("text", row.textMode), 0);
    std::filesystem::remove("bulletin.ans");
    ASSERT_EQ(symlink("text/ansi/bulletin.ans", "bulletin.ans"), 0);  // the sysop's link
    std::string error, text;
    const bool written = AtomicWriteFile("bulletin.ans", "bulletin\n", error);
    if (row.entered) {
      EXPECT_TRUE(written) << error;
      EXPECT_EQ(dir.Read("elsewhere/private"), "bulletin\n") << "its owner's link is followed";
      dir.Write("elsewhere/private", "private\n");
      continue;
    }
    const std::string refused = "Refusing to enter the folder text/ansi: it belongs to another user";
    EXPECT_FALSE(written);
    EXPECT_EQ(error, refused);
    EXPECT_EQ(ReadWholeFile("bulletin.ans", text, error), FileRead::Failed);
    EXPECT_EQ(text, "");
    EXPECT_EQ(error, refused);
    EXPECT_FALSE(RemoveFile("bulletin.ans", error));
    EXPECT_EQ(error, refused);
    EXPECT_FALSE(SharedFileLock("text/ansi/b.lck", CallerWait()).Held());
    EXPECT_EQ(dir.Read("elsewhere/private"), "private\n");
    EXPECT_FALSE(dir.Exists("text/ansi/b.lck"));
  }
}

// A link that climbs out of the game's folder goes on in the folders that
// held it at start: a member who may move the game's folder could otherwise
// put it into a folder of their own, whose "shared" then holds their links,
// all trusted there for being the folder owner's.
TEST(SharedFileReplaceTest, ALinkOutOfTheGamesFolderClimbsThroughTheFoldersThatHeldItAtStart) {
  GameWorkDir dir;
  constexpr uid_t kOther = 65534;
  const std::string victim = dir.Write("elsewhere/private", "private\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  const std::string roster = dir.Write("bbs/shared/Plyrfile.dta", "roster\n");
  ASSERT_EQ(mkdir("bbs/nitro", 0755), 0);
  ASSERT_EQ(mkdir("home", 0755), 0);
  const std::string theirs = dir.Path() + "/home/att";
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((theirs + "/shared").c_str(), 0755), 0);
  struct Row {
    const char* what;
    std::string leadsTo;  // the sysop's link in the game's folder
  };
  std::string climbs;
  for (int i = 0; i < 40; ++i) climbs += "../";
  const Row rows[] = {
      {"one folder up", "../shared/Plyrfile.dta"},
      {"up past the root, which stays the root", climbs + roster.substr(1)},
      {"two folders up and down again", "../../bbs/shared/Plyrfile.dta"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string name = "bbs/nitro/f" + std::to_string(i) + ".dta";
    ASSERT_EQ(symlink(rows[i].leadsTo.c_str(), name.c_str()), 0);
  }
  const std::string planted = theirs + "/shared/Plyrfile.dta";
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  if (lchown(planted.c_str(), kOther, kOther) != 0) {
    GTEST_SKIP() << "cannot give a link to another user here (not root)";
  }
  for (const std::string& path : {theirs, theirs + "/shared"}) {
    ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
  }
  ASSERT_EQ(chmod("bbs", 02775), 0);  // the BBS's shared folder
  ASSERT_EQ(chdir("bbs/nitro"), 0);
  std::string error;
  ASSERT_TRUE(HoldStartFolders(error)) << error;
  ASSERT_EQ(rename((dir.Path() + "/bbs/nitro").c_str(), (theirs + "/nitro").c_str()), 0);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    const std::string name = "f" + std::to_string(i) + ".dta";
    std::string text;
    EXPECT_EQ(ReadWholeFile(name, text, error), FileRead::Ok) << error;
    EXPECT_EQ(text, "roster\n");
    EXPECT_TRUE(AtomicWriteFile(name, "new\n", error)) << error;
    EXPECT_TRUE(LockedAppend("f.lck", name, "er\n", error)) << error;
    EXPECT_EQ(dir.Read("bbs/shared/Plyrfile.dta"), "new\ner\n");
    EXPECT_TRUE(RemoveFile(name, error)) << error;
    EXPECT_FALSE(dir.Exists("bbs/shared/Plyrfile.dta"));
    dir.Write("bbs/shared/Plyrfile.dta", "roster\n");
    EXPECT_EQ(dir.Read("elsewhere/private"), "private\n");
    EXPECT_EQ(LinkInfo(victim).st_mode & 07777, 0600u);
  }
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
}

// What a child writes into a pipe, to its end.
std::string ReadToEndAndClose(int AFd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(AFd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(AFd);
  return text;
}

// What ABody returns, run as the unprivileged user 65534 in a child; false
// (with a reason) where this process cannot change users.
bool RunAsNobody(const std::function<std::string()>& ABody, std::string& AResult) {
  int out[2];
  if (pipe(out) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const std::string text = ABody();
    if (write(out[1], text.data(), text.size()) < 0) _exit(4);
    _exit(0);
  }
  close(out[1]);
  AResult = ReadToEndAndClose(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Inside a folder that others may write, each folder from the game's own up
// is trusted only when root, the door's user or the holding folder's owner
// owns it: whoever else owns it may have put it in the place of the sysop's,
// links and all. A folder above that the door's user may not search ends the
// climb: the BBS entered the data directory before it became that user, and
// no walk of the door's reaches above it. That folder is still judged where
// its path shows it, since it may be another user's made there first.
TEST(SharedFileHoldTest, TheFoldersAboveTheGamesFolderGetTheFolderRule) {
  GameWorkDir dir;
  constexpr uid_t kOther = 65534;  // also the unprivileged door of the rows that say so
  constexpr uid_t kThird = 65533;
  const std::string ownerOnly = " (make that folder writable by its owner only)";
  struct Row {
    const char* what;
    mode_t topMode;
    uid_t bbsOwner;
    mode_t bbsMode;
    uid_t gameOwner;
    bool unprivileged;     // the door runs as kOther, not as this process's user
    const char* refused;   // the folder named, below the test's folder; empty when held
    const char* holder;    // the folder named as others' to write
    std::string advice;
  };
  const Row rows[] = {
      {"another user's game folder in a group-writable folder", 0755, 0, 02775, kOther, false,
       "top/bbs/nitro", "top/bbs", ownerOnly},
      {"another user's game folder in a sticky world-writable folder", 0755, 0, 01777, kOther,
       false, "top/bbs/nitro", "top/bbs", " (move the data directory out of that folder, or let "
       "the door's user own @top/bbs/nitro)"},
      {"another user's folder higher up, in a world-writable one", 01777, kOther, 0755, 0, false,
       "top/bbs", "top", " (move the data directory out of that folder, or let the door's user "
       "own @top/bbs)"},
      {"another user's folder in a world-writable folder that is not sticky", 0777, kOther, 0755, 0,
       false, "top/bbs", "top", ownerOnly},
      {"another user's game folder in a folder only its owner writes", 0755, 0, 0755, kOther, false,
       "", "", ""},
      {"the game folder of the group-writable folder's owner", 0755, kOther, 02775, kOther, false,
       "", "", ""},
      {"root's folders in shared ones", 01777, 0, 02775, 0, false, "", "", ""},
      {"a 0700 folder above that the door's user may not search", 0700, 0, 0755, 0, true, "", "",
       ""},
      {"another user's game folder in a group-writable folder below one the door may not search",
       0700, 0, 02775, kThird, true, "../nitro", "..", ownerOnly},
      {"another user's folder the door may not search, in a sticky world-writable folder", 01777,
       kThird, 0700, 0, true, "top/bbs", "top", " (move the data directory out of that folder, or "
       "let the door's user own @top/bbs)"},
  };
  const std::string here = std::filesystem::canonical(dir.Path()).string();
  // As /tmp is: the unprivileged door may pass through the test's folder.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(dir.Path() + "/top");
    ASSERT_EQ(mkdir("top", 0755), 0);
    ASSERT_EQ(mkdir("top/bbs", 0755), 0);
    ASSERT_EQ(mkdir("top/bbs/nitro", 0755), 0);
    if (chown("top/bbs/nitro", row.gameOwner, 0) != 0 || chown("top/bbs", row.bbsOwner, 0) != 0) {
      GTEST_SKIP() << "cannot give a folder to another user here (not root)";
    }
    ASSERT_EQ(chmod("top/bbs", row.bbsMode), 0);
    ASSERT_EQ(chmod("top", row.topMode), 0);
    ASSERT_EQ(chdir("top/bbs/nitro"), 0);
    std::string error;
    bool held = false;
    if (!row.unprivileged) {
      held = HoldStartFolders(error);
    } else if (!RunAsNobody(
                   [] {
                     std::string said;
                     return HoldStartFolders(said) ? std::string("held") : said;
                   },
                   error)) {
      ASSERT_EQ(chdir(dir.Path().c_str()), 0);
      GTEST_SKIP() << "cannot run as the unprivileged user 65534 here";
    } else {
      held = error == "held";
    }
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    if (*row.refused == '\0') {
      EXPECT_TRUE(held) << error;
      continue;
    }
    // Named from the root where every folder on the way may be read, else
    // from the game's folder.
    const auto named = [&here](const std::string& APath) {
      return APath[0] == '.' ? APath : here + "/" + APath;
    };
    std::string advice = row.advice;
    if (advice.find('@') != std::string::npos) advice.replace(advice.find('@'), 1, here + "/");
    EXPECT_FALSE(held);
    EXPECT_EQ(error, "Refusing to enter the folder " + named(row.refused) +
                         ": it belongs to another user, and others than its owner may write " +
                         named(row.holder) + advice);
  }
}

// A game folder deeper than the longest path the system takes in one piece
// starts, and a walk climbs out of it through the folders held.
TEST(SharedFileHoldTest, AGameFolderDeeperThanTheLongestPathIsHeld) {
  GameWorkDir dir;
  const std::string name(200, 'd');
  const int depth = PATH_MAX / static_cast<int>(name.size()) + 2;
  dir.Write("above.dta", "above\n");
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    ASSERT_EQ(chdir(name.c_str()), 0);
  }
  std::string error, text;
  EXPECT_TRUE(HoldStartFolders(error)) << error;
  std::string climb;
  for (int i = 0; i < depth; ++i) climb += "../";
  EXPECT_EQ(ReadWholeFile(climb + "above.dta", text, error), FileRead::Ok) << error;
  EXPECT_EQ(text, "above\n");
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(name.c_str()), 0);
  }
}

// Where the climb ended below a folder the door's user could not search, a
// walk that climbs above the highest folder held fails in one line, even once
// that folder may be searched: nothing above it was ever checked.
TEST(SharedFileHoldTest, AWalkAboveTheHighestFolderHeldGoesNowhere) {
  GameWorkDir dir;
  constexpr uid_t kNobody = 65534;
  dir.Write("secret.dta", "above the held folders\n");
  ASSERT_EQ(mkdir("top", 0000), 0);
  ASSERT_EQ(mkdir("top/bbs", 0755), 0);
  ASSERT_EQ(mkdir("top/bbs/nitro", 0755), 0);
  if (chown("top", kNobody, kNobody) != 0) {
    GTEST_SKIP() << "cannot give a folder to another user here (not root)";
  }
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chdir("top/bbs/nitro"), 0);
  std::string result;
  const bool ran = RunAsNobody(
      [] {
        std::string error, text;
        if (!HoldStartFolders(error)) return "not held: " + error;
        if (chmod("../..", 0755) != 0) return std::string("no chmod");
        const FileRead read = ReadWholeFile("../../../secret.dta", text, error);
        return read == FileRead::Failed ? error : "read: " + text;
      },
      result);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  if (!ran) GTEST_SKIP() << "cannot run as the unprivileged user 65534 here";
  EXPECT_EQ(result, "Could not open ../../..: Permission denied");
}

// A held folder whose owner lets others write it while the door runs is
// judged so at the next climb: a member who then puts their own `shared` in
// place of the sysop's, with a link to the door user's private file, has it
// refused, not written over.
TEST(SharedFileHoldTest, AClimbJudgesAHeldFolderByItsModeNow) {
  GameWorkDir dir;
  constexpr uid_t kOther = 65534;
  constexpr gid_t kGroup = 61000;
  const std::string victim = dir.Write("elsewhere/private", "private\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  struct Row {
    const char* what;
    std::function<int()> share;  // the owner lets the group write bbs: 0, or errno
  };
  const Row rows[] = {
      {"chmod 2775", [] { return chmod("bbs", 02775) == 0 ? 0 : errno; }},
      {"an ACL entry for the group", [] { return TestLetGroupWriteByAcl("bbs", kGroup); }},
  };
  const std::string here = std::filesystem::canonical(dir.Path()).string();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(dir.Path() + "/bbs");
    dir.Write("bbs/shared/Plyrfile.dta", "roster\n");
    ASSERT_EQ(mkdir("bbs/nitro", 0755), 0);
    ASSERT_EQ(chmod("bbs", 0755), 0);
    ASSERT_EQ(symlink("../shared/Plyrfile.dta", "bbs/nitro/Plyrfile.dta"), 0);  // root's
    ASSERT_EQ(chdir("bbs/nitro"), 0);
    std::string error, text;
    ASSERT_TRUE(HoldStartFolders(error)) << error;
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    const int shared = row.share();
    if (shared == ENOTSUP) GTEST_SKIP() << "no ACLs on this file system";
    ASSERT_EQ(shared, 0) << std::strerror(shared);
    struct stat now;
    ASSERT_EQ(stat("bbs", &now), 0);
    ASSERT_NE(now.st_mode & S_IWGRP, 0u) << "the group's bits show what the group may do";

    ASSERT_EQ(rename("bbs/shared", "bbs/shared.old"), 0);
    ASSERT_EQ(mkdir("bbs/shared", 0755), 0);
    ASSERT_EQ(symlink(victim.c_str(), "bbs/shared/Plyrfile.dta"), 0);
    if (lchown("bbs/shared/Plyrfile.dta", kOther, kOther) != 0 ||
        chown("bbs/shared", kOther, kOther) != 0) {
      GTEST_SKIP() << "cannot give a folder to another user here (not root)";
    }
    ASSERT_EQ(chdir("bbs/nitro"), 0);
    const std::string refused =
        "Refusing to enter the folder " + here + "/bbs/shared: it belongs to another user";
    EXPECT_FALSE(AtomicWriteFile("Plyrfile.dta", "overwritten\n", error));
    EXPECT_EQ(error, refused);
    EXPECT_EQ(ReadWholeFile("Plyrfile.dta", text, error), FileRead::Failed);
    EXPECT_EQ(error, refused);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    EXPECT_EQ(dir.Read("elsewhere/private"), "private\n");
    EXPECT_EQ(LinkInfo(victim).st_mode & 07777, 0600u);
  }
}

// A member swaps the sysop's link with one of their own as fast as they
// can: every read and change reaches the sysop's file or is refused, never
// the file the member's link leads to.
TEST(SharedFileReplaceTest, ALinkSwappedWhileInUseLeadsNowhereUnchecked) {
  GameWorkDir dir;
  constexpr uid_t kOther = 65534;
  const std::string victim = dir.Write("elsewhere/private", "private\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  dir.Write("bbs/text/ansi/bulletin.ans", "bulletin\n");
  ASSERT_EQ(symlink("bbs/text/ansi/bulletin.ans", "bulletin.ans"), 0);
  ASSERT_EQ(symlink("elsewhere/private", "x"), 0);
  if (lchown("x", kOther, kOther) != 0) {
    GTEST_SKIP() << "cannot give a link to another user here (not root)";
  }
  const pid_t swapper = fork();
  if (swapper == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that stopped early
    for (;;) syscall(SYS_renameat2, AT_FDCWD, "bulletin.ans", AT_FDCWD, "x", 2 /* exchange */);
  }
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string error, text;
    if (!QuickReplaceFile("bulletin.ans", "new\n", error)) ++refused;
    if (dir.Read("elsewhere/private") != "private\n") {
      ADD_FAILURE() << "written through the swapped-in link at the " << i << "th change";
      break;
    }
    if (ReadWholeFile("bulletin.ans", text, error) == FileRead::Ok) {
      EXPECT_NE(text, "private\n") << "read through the swapped-in link";
    }
    if (i % 100 == 0) {
      SharedFileLock lock("bulletin.ans", CallerWait());
      EXPECT_EQ(dir.Read("elsewhere/private"), "private\n") << "a lock open wrote there";
    }
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  EXPECT_GT(refused, 0) << "the swap was never seen: the test shows nothing";
  EXPECT_EQ(dir.Read("elsewhere/private"), "private\n");
  EXPECT_EQ(LinkInfo(victim).st_mode & 07777, 0600u);
  EXPECT_EQ(LinkInfo(victim).st_nlink, 1u) << "replaced by a rename";
}

// Anything but a regular file at a lock's or a data file's name is refused
// at once: a FIFO would hold the open, and every node waiting behind it.
TEST(SharedFileLockTest, AFifoAtALockOrFileNameIsRefusedWithoutWaiting) {
  GameWorkDir dir;
  ASSERT_EQ(mkfifo("RACEHOST.LCK", 0666), 0);
  ASSERT_EQ(mkfifo("LOBBY.DAT", 0666), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(5);  // a wait in open ends the child, and the test fails
    SharedFileLock tried("RACEHOST.LCK", OneTry());
    SharedFileLock waited("RACEHOST.LCK", CallerWait());
    std::string text, error;
    const bool ok = !tried.Held() && !waited.Held() &&
                    waited.Error() == "Could not open lock file RACEHOST.LCK: not a regular file" &&
                    !SharedFileLocked("RACEHOST.LCK") &&
                    ReadWholeFile("LOBBY.DAT", text, error) == FileRead::Failed &&
                    error == "Could not read LOBBY.DAT: not a regular file";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "the child waited on the FIFO";
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// The random parts that ACount temporary names drawn by a child of this
// process take, one after the other.
std::vector<std::string> PartsDrawnInAChild(int ACount) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    std::string parts;
    for (int i = 0; i < ACount; ++i) {
      const std::string name = TempFileName("Plyrfile.dta");
      parts += name.substr(name.size() - 4 - 6, 6) + "\n";
    }
    _exit(write(out[1], parts.data(), parts.size()) == static_cast<ssize_t>(parts.size()) ? 0 : 1);
  }
  close(out[1]);
  const std::string text = ReadToEndAndClose(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<std::string> parts;
  size_t pos = 0;
  for (std::string line; NextLine(text, pos, line);) parts.push_back(line);
  return parts;
}

// The temporary names are drawn anew at every try: a member who sees the
// names one replacement used, or knows the coming process numbers, still
// cannot take the names of the next. Two children of one process start from
// the same memory, so any sequence the process computes would give them the
// same names.
TEST(SharedFileReplaceTest, TemporaryNamesAreDrawnAnewAtEveryTry) {
  const std::string stem = "Plyrfile.dta." + std::to_string(getpid()) + ".";
  std::set<std::string> drawn;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = TempFileName("Plyrfile.dta");
    ASSERT_EQ(name.rfind(stem, 0), 0u) << name;
    ASSERT_EQ(name.size(), stem.size() + 6 + 4) << name;
    ASSERT_EQ(name.substr(name.size() - 4), ".tmp");
    drawn.insert(name);
  }
  EXPECT_GE(drawn.size(), 995u) << "names repeat";

  const std::vector<std::string> first = PartsDrawnInAChild(100);
  const std::vector<std::string> second = PartsDrawnInAChild(100);
  ASSERT_EQ(first.size(), 100u);
  ASSERT_EQ(second.size(), 100u);
  const std::set<std::string> firstParts(first.begin(), first.end());
  int shared = 0;
  for (const std::string& part : second) shared += firstParts.count(part) > 0 ? 1 : 0;
  EXPECT_EQ(shared, 0) << "two processes drew the same parts, first " << first[0] << " and "
                       << second[0];
}

// The kernel's random source as an older kernel has it right after boot,
// or a kernel without the call: this process's getrandom stands in for the
// C library's while the test runs, and counts the calls that would wait.
struct FakeKernelRandom {
  bool Armed = false;
  bool PoolReady = true;
  bool CallMissing = false;
  int Calls = 0;
  int Waits = 0;
};

FakeKernelRandom& KernelRandom() {
  static FakeKernelRandom state;
  return state;
}

}  // namespace

extern "C" ssize_t getrandom(void* ABuffer, size_t ALength, unsigned int AFlags) {
  FakeKernelRandom& kernel = KernelRandom();
  if (kernel.Armed) ++kernel.Calls;
  if (kernel.Armed && kernel.CallMissing) {
    errno = ENOSYS;
    return -1;
  }
  if (kernel.Armed && !kernel.PoolReady) {
    if ((AFlags & GRND_NONBLOCK) != 0) {
      errno = EAGAIN;
      return -1;
    }
    ++kernel.Waits;  // here the kernel would hold the caller until its pool is ready
  }
  return syscall(SYS_getrandom, ABuffer, ALength, AFlags);
}

namespace {

// The names need nothing that can wait: without the kernel's pool, or
// without the call, they come from the device, each drawn anew.
TEST(SharedFileReplaceTest, TemporaryNamesNeverWaitForTheKernelsRandomSource) {
  struct Case {
    const char* What;
    bool PoolReady;
    bool CallMissing;
  };
  const Case cases[] = {
      {"the kernel's pool not ready yet", false, false},
      {"a kernel without the call", true, true},
  };
  const std::string stem = "Plyrfile.dta." + std::to_string(getpid()) + ".";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    KernelRandom() = {true, c.PoolReady, c.CallMissing, 0, 0};
    std::set<std::string> drawn;
    for (int i = 0; i < 100; ++i) {
      const std::string name = TempFileName("Plyrfile.dta");
      EXPECT_EQ(name.rfind(stem, 0), 0u) << name;
      EXPECT_EQ(name.size(), stem.size() + 6 + 4) << name;
      drawn.insert(name);
    }
    const FakeKernelRandom kernel = KernelRandom();
    KernelRandom() = {};
    ASSERT_GT(kernel.Calls, 0) << "the stand-in for getrandom was never called";
    EXPECT_EQ(kernel.Waits, 0) << "a name waited for the kernel's pool";
    EXPECT_GE(drawn.size(), 99u) << "names repeat";
  }
}

// A folder the door's user may not write, holding files it may: only a file
// rebuilt whole at every write is rewritten in place, whole and cut to its
// length, and never through a second hard link; every other file stays as
// it is and the folder is named.
TEST(SharedFileReplaceTest, OnlyTheBulletinIsRewrittenInPlaceWhereTheFolderRefusesNewFiles) {
  GameWorkDir dir;
  constexpr uid_t kNobody = 65534;
  const std::string old = "an old text, longer than the new one\n";
  enum class Change { Rewrite, Atomic, Quick };
  struct Row {
    const char* what;
    Change change;
    const char* name;   // what the change is given
    const char* file;   // the file it changes
    bool own;           // the file is the unprivileged user's
    bool ok;
    const char* said;   // in the error otherwise
  };
  const Row rows[] = {
      {"its own bulletin", Change::Rewrite, "text/own.ans", "text/own.ans", true, true, ""},
      {"through its own link", Change::Rewrite, "linked.ans", "text/linked.ans", true, true, ""},
      {"a second hard link", Change::Rewrite, "text/twice.ans", "text/twice.ans", true, false,
       "/text must let the game create files"},
      {"a file it may not write", Change::Rewrite, "text/root.ans", "text/root.ans", false, false,
       "Permission denied"},
      {"no file yet", Change::Rewrite, "text/none.ans", "", false, false,
       "/text must let the game create files"},
      {"a roster, flushed", Change::Atomic, "text/Plyrfile.dta", "text/Plyrfile.dta", true, false,
       "Could not replace text/Plyrfile.dta: the folder "},
      {"a race file, quick", Change::Quick, "text/RACE.DAT", "text/RACE.DAT", true, false,
       "/text must let the game create files"},
  };
  for (const Row& row : rows) {
    if (*row.file == '\0') continue;
    const std::string path = dir.Write(row.file, old);
    if (row.own && chown(path.c_str(), kNobody, kNobody) != 0) {
      GTEST_SKIP() << "cannot give a file to another user here (not root)";
    }
  }
  ASSERT_EQ(link("text/twice.ans", "twice.ans"), 0);
  ASSERT_EQ(symlink("text/linked.ans", "linked.ans"), 0);
  ASSERT_EQ(lchown("linked.ans", kNobody, kNobody), 0) << "its own link in root's folder";
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod("text", 0755), 0);
  std::map<std::string, ino_t> inodes;
  for (const Row& row : rows) inodes[row.file] = LinkInfo(row.file).st_ino;

  std::string results;
  if (!RunAsNobody(
          [&rows] {
            std::string text;
            for (const Row& row : rows) {
              std::string error;
              const bool ok = row.change == Change::Rewrite
                                  ? ReplaceOrRewriteFile(row.name, "new\n", error)
                              : row.change == Change::Quick ? QuickReplaceFile(row.name, "new\n", error)
                                                            : AtomicWriteFile(row.name, "new\n", error);
              text += std::string(row.what) + ": " + (ok ? "ok" : error) + "\n";
            }
            return text;
          },
          results)) {
    GTEST_SKIP() << "cannot run as the unprivileged user 65534 here";
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t at = results.find(std::string(row.what) + ": ");
    ASSERT_NE(at, std::string::npos) << results;
    const std::string said = results.substr(at, results.find('\n', at) - at);
    if (row.ok) {
      EXPECT_EQ(said, std::string(row.what) + ": ok");
      EXPECT_EQ(dir.Read(row.file), "new\n") << "written whole and cut to its length";
      EXPECT_EQ(LinkInfo(row.file).st_ino, inodes[row.file]) << "rewritten in place";
    } else {
      EXPECT_NE(said.find(row.said), std::string::npos) << said;
      if (*row.file != '\0') {
        EXPECT_EQ(dir.Read(row.file), old);
      }
    }
  }
  EXPECT_NE(results.find(dir.Path() + "/text must let the game create files"), std::string::npos)
      << "the folder is named whole: " << results;
  EXPECT_EQ(dir.Read("twice.ans"), old) << "the other name of the file";
  EXPECT_FALSE(dir.Exists("text/none.ans"));
  EXPECT_TRUE(S_ISLNK(LinkInfo("linked.ans").st_mode)) << "the link stays";
}

TEST(LineReaderTest, EveryLineEndAndTheCut) {
  struct Row {
    const char* what;
    std::string text;
    size_t max;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"LF", "a\nb\n", 0, {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", 0, {"a", "b"}},
      {"CR alone", "a\rb\r", 0, {"a", "b"}},
      {"no end on the last line", "a\nb", 0, {"a", "b"}},
      {"empty lines kept", "\n\r\n\r", 0, {"", "", ""}},
      {"LF CR is two ends", "a\n\rb", 0, {"a", "", "b"}},
      {"long line cut, rest passed over", "abcdef\nxy\n", 3, {"abc", "xy"}},
      {"empty text has no line", "", 0, {}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> got;
    std::string line;
    size_t pos = 0;
    while (NextLine(row.text, pos, line, row.max)) got.push_back(line);
    EXPECT_EQ(got, row.lines) << row.what;
  }
}

}  // namespace

// The shared-file layer: counted locks, the locked read-change-write and
// append, the quick and the flushed replacement, and stale temporary files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "game_support.h"
#include "sharedfile.h"
#include "stringutils.h"

namespace {

// Whether another process finds the lock on ALockName held.
bool LockedSeenFromChild(const std::string& ALockName) {
  const pid_t pid = fork();
  if (pid == 0) {
    SharedFileLock probe(ALockName, false);
    _exit(probe.Held() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(SharedFileLockTest, ANestedLockIsCountedAndKeepsTheOuterOne) {
  GameWorkDir dir;
  SharedFileLock outer("a.lck");
  ASSERT_TRUE(outer.Held());
  {
    SharedFileLock inner("a.lck");
    EXPECT_TRUE(inner.Held()) << "a nested lock in the same process does not wait";
  }
  EXPECT_TRUE(LockedSeenFromChild("a.lck")) << "the inner release dropped the outer lock";
  EXPECT_TRUE(SharedFileLocked("a.lck"));
}

TEST(SharedFileLockTest, TryLockAndLockedStateFollowTheHolder) {
  GameWorkDir dir;
  EXPECT_FALSE(SharedFileLocked("b.lck")) << "no lock file yet";
  {
    SharedFileLock lock("b.lck", false);
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(LockedSeenFromChild("b.lck"));
  }
  EXPECT_FALSE(LockedSeenFromChild("b.lck"));
  EXPECT_FALSE(SharedFileLocked("b.lck"));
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
  const std::string live = "r.dta." + std::to_string(getppid()) + ".tmp";
  dir.Write(stale, "old copy");
  dir.Write(live, "a live writer's copy");
  dir.Write("r.dtax.1.tmp", "another file's");
  std::string error;
  ASSERT_TRUE(AtomicWriteFile("r.dta", "new", error)) << error;
  EXPECT_FALSE(dir.Exists(stale));
  EXPECT_TRUE(dir.Exists(live));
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
  umask(oldMask);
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

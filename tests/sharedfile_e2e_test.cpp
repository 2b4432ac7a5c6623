// The shared files with the game started as a BBS starts it, while another
// user of the shared folder plants links in it, and with the bulletin linked
// into a folder the door's user may not write. Then the door as one member of
// the BBS's group while another member plants links, folders and a FIFO and
// swaps names in the folders the group may write, or moves or replaces the
// data directory itself, also after a folder above it became the group's to
// write; and a BBS that enters the data directory before it becomes the
// door's user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game_e2e.h"
#include "game_screen.h"
#include "game_support.h"
#include "helpers.h"
#include "lobby.h"
#include "member_lock.h"
#include "platform.h"
#include "rankings.h"
#include "roster.h"
#include "sharedfile.h"
#include "testdir.h"
#include "testio.h"
#include "upkeep.h"

namespace {

const std::string kConfig = "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n";
const std::string kPrompt = " Selection? =>";
const std::string kRoster =
    "\"Computer                \" 10000 3 5 72 88 61 0 0 0 11/01/26\n"
    "\"Ann\" 50000 2 3 81 64 90 7 4 3 11/02/26\n";
const std::string kPrivate = "another user's private file\n";
constexpr uid_t kOtherUser = 65534;

struct stat LinkInfo(const std::string& APath) {
  struct stat info = {};
  lstat(APath.c_str(), &info);
  return info;
}

std::string LeadsTo(const std::string& ALink) {
  char buffer[512];
  const ssize_t n = readlink(ALink.c_str(), buffer, sizeof buffer);
  return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
}

class SharedFileE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir.Write("Nitroth.CFG", kConfig);
    Dir.Write(RosterFileName, kRoster);
    Dir.Write(DateFileName, Date() + "\n");  // today's: no upkeep
    Dir.Write(BulletinFileName, "old bulletin\n");
    Victim = Elsewhere.Write("private", kPrivate);
    ASSERT_EQ(chmod(Victim.c_str(), 0600), 0);
  }

  // On the real clock: the caller waits at the menu while the test plants.
  GameStart Start(const std::string& AAlias) const {
    GameStart start;
    start.Program = NITROTH_BIN;
    start.Dir = Dir.Path();
    start.DropFile = true;
    start.Alias = AAlias;
    start.Env = {"DOORKIT_TEST_SEED=1"};
    return start;
  }

  void ExpectVictimUntouched() const {
    EXPECT_EQ(Elsewhere.Read("private"), kPrivate);
    EXPECT_EQ(LinkInfo(Victim).st_mode & 07777, 0600u);
  }

  // The roster is a file of its own again and holds the visit.
  void ExpectVisitSaved(const std::string& AAlias) const {
    EXPECT_TRUE(S_ISREG(LinkInfo(Dir.Path() + "/" + RosterFileName).st_mode));
    const std::string roster = Dir.Read(RosterFileName);
    EXPECT_NE(roster.find("\"" + AAlias + "\" "), std::string::npos) << roster;
    EXPECT_NE(roster.find("\"Ann\" 50000 "), std::string::npos) << roster;
  }

  GameWorkDir Dir;
  TestTempDir Elsewhere{"nitroth-elsewhere"};
  std::string Victim;
};

// Another member of the game's group links the door's own temporary names
// to a private file of the door's user while a caller plays.
TEST_F(SharedFileE2ETest, LinksPlantedAtTheDoorsTemporaryNamesLeadNowhere) {
  GameNode amy(Start("Amy"));
  ASSERT_TRUE(amy.WaitFor(kPrompt));
  std::vector<std::string> planted;
  for (const char* file : {RosterFileName, BulletinFileName, DateFileName}) {
    planted.push_back(Dir.Path() + "/" + file + "." + std::to_string(amy.Pid()) + ".tmp");
    ASSERT_EQ(symlink(Victim.c_str(), planted.back().c_str()), 0) << planted.back();
  }
  amy.Type("q");
  EXPECT_EQ(amy.Finish().ExitCode, 0);

  ExpectVictimUntouched();
  ExpectVisitSaved("Amy");
  EXPECT_TRUE(S_ISREG(LinkInfo(Dir.Path() + "/" + BulletinFileName).st_mode));
  EXPECT_NE(Dir.Read(BulletinFileName).find("Amy"), std::string::npos) << "the bulletin is new";
  for (const std::string& link : planted) {
    EXPECT_EQ(LeadsTo(link), Victim) << link << " was not left alone";
  }
  EXPECT_EQ(amy.PlainReceived().find("Error"), std::string::npos) << amy.PlainReceived();
}

// Another user replaces the bulletin with a link of their own while a
// caller plays: the quit refuses it in one line and goes on.
TEST_F(SharedFileE2ETest, ABulletinReplacedByAnotherUsersLinkIsNotWrittenThrough) {
  GameNode bob(Start("Bob"));
  ASSERT_TRUE(bob.WaitFor(kPrompt));
  const std::string bulletin = Dir.Path() + "/" + BulletinFileName;
  ASSERT_EQ(unlink(bulletin.c_str()), 0);
  ASSERT_EQ(symlink(Victim.c_str(), bulletin.c_str()), 0);
  if (lchown(bulletin.c_str(), kOtherUser, kOtherUser) != 0) {
    bob.Type("q");
    GTEST_SKIP() << "cannot give a link to another user here (not root)";
  }
  bob.Type("q");
  EXPECT_EQ(bob.Finish().ExitCode, 0);

  ExpectVictimUntouched();
  EXPECT_EQ(LeadsTo(bulletin), Victim);
  ExpectVisitSaved("Bob");
  const std::string shown = bob.PlainReceived();
  EXPECT_EQ(GameCount(shown, "Error: Refusing to follow the link bulletin.ans: it belongs to "
                             "another user\r\n"),
            1)
      << shown;
}

// The sysop links the bulletin into a text folder that the door's user may
// not write, the file itself being that user's: the bulletin is rewritten
// there, in place, and the link stays.
TEST_F(SharedFileE2ETest, ALinkedBulletinInAFolderTheDoorMayNotWriteIsRewrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "cannot run the door as another user here (not root)";
  const std::string text = Dir.Write("text/nitro.ans", "old bulletin\n");
  ASSERT_EQ(chown(text.c_str(), GameDoorUser, GameGroup), 0);
  ASSERT_EQ(chmod((Dir.Path() + "/text").c_str(), 0755), 0);
  const std::string bulletin = Dir.Path() + "/" + BulletinFileName;
  ASSERT_EQ(unlink(bulletin.c_str()), 0);
  ASSERT_EQ(symlink("text/nitro.ans", bulletin.c_str()), 0);
  // The game's folder is the group's to write, its files the group's.
  ASSERT_EQ(chown(Dir.Path().c_str(), 0, GameGroup), 0);
  ASSERT_EQ(chmod(Dir.Path().c_str(), 02775), 0);
  for (const char* file : {"Nitroth.CFG", RosterFileName, DateFileName}) {
    const std::string path = Dir.Path() + "/" + file;
    ASSERT_EQ(chown(path.c_str(), 0, GameGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  }
  const ino_t before = LinkInfo(text).st_ino;

  GameStart start = Start("Cy");
  start.Program = GameCopyForAnyUser(NITROTH_BIN);
  start.User = GameGroupMember(GameDoorUser);
  GameNode cy(start);
  cy.Type("q");
  const TE2EResult result = cy.Finish();
  const std::string notRun = GameNotRunReason(result);
  if (!notRun.empty()) GTEST_SKIP() << notRun;
  EXPECT_EQ(result.ExitCode, 0);

  EXPECT_EQ(LeadsTo(bulletin), "text/nitro.ans") << "the link stays";
  const std::string written = Dir.Read("text/nitro.ans");
  EXPECT_NE(written.find("Cy"), std::string::npos) << written;
  EXPECT_EQ(written.find("old bulletin"), std::string::npos) << written;
  EXPECT_EQ(LinkInfo(text).st_ino, before) << "rewritten in place";
  ExpectVisitSaved("Cy");
  EXPECT_EQ(cy.PlainReceived().find("Error"), std::string::npos) << cy.PlainReceived();
}

// ---- The door as one member of the BBS's group, another member planting ----

// Each line shows wherever a line of the file would: the first as a roster
// line that cannot be read, the second as the BBS's name at the quit and as
// a line of the daily news.
const std::string kSecret = "TOP SECRET line one\n14|TOP SECRET line two\n";
const std::string kLobbyPrompt = "Selection? => ";
const std::string kGroupRoster = kRoster +
                                 "\"Bea\" 40000 2 2 90 80 70 5 2 3 11/02/26\n"
                                 "\"Cal\" 30000 1 2 70 90 80 3 3 2 11/02/26\n"
                                 "\"Dot\" 20000 1 1 95 95 95 1 4 1 11/02/26\n";
const char* const kLockNames[] = {"Plyrfile.lck", "Datefil.lck", "recentnews.lck", "RaceNews.lck",
                                  "LOBBY.LCK",    "RACE.LCK",    "RACEHOST.LCK",   "RACEGUEST.LCK"};

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

// Two names of one folder swapped in one step, as any member of the group
// may swap two names in a folder the group may write.
bool ExchangeNames(int ADir, const std::string& AOne, const std::string& AOther) {
  return syscall(SYS_renameat2, ADir, AOne.c_str(), ADir, AOther.c_str(), RENAME_EXCHANGE) == 0;
}

// The whole line of AText that holds APart; empty when none does.
std::string LineWith(const std::string& AText, const std::string& APart) {
  const size_t at = AText.find(APart);
  if (at == std::string::npos) return "";
  const size_t start = AText.rfind('\n', at);
  const size_t begin = start == std::string::npos ? 0 : start + 1;
  return AText.substr(begin, AText.find_first_of("\r\n", at) - begin);
}

std::string RealPath(const std::string& APath) {
  char buffer[PATH_MAX];
  return realpath(APath.c_str(), buffer) != nullptr ? buffer : APath;
}

// The planter's loop, swapping two names of a folder until the test stops
// it; its flag and count shared with the test.
class NameSwapper {
 public:
  NameSwapper(const TE2EUser& AUser, const std::string& AFolder, const std::string& AOne,
              const std::string& AOther) {
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    Shared* shared = new (memory) Shared();
    FShared = shared;
    FPid = E2EForkAs(AUser, [shared, AFolder, AOne, AOther] {
      const int folder = open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0) return 2;
      while (!shared->Stop.load()) {
        if (!ExchangeNames(folder, AOne, AOther)) return 3;
        shared->Swaps.fetch_add(1);
      }
      return 0;
    });
  }
  ~NameSwapper() {
    Stop();
    if (FShared != nullptr) munmap(FShared, sizeof(Shared));
  }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

  // Ends the loop: its exit code, 0 when it swapped until now.
  int Stop() {
    if (FPid > 0) {
      FShared->Stop.store(true);
      FCode = E2EWaitChild(FPid, 5000);
      FPid = -1;
    }
    return FCode;
  }
  uint32_t Swaps() const { return FShared != nullptr ? FShared->Swaps.load() : 0; }

 private:
  struct Shared {
    std::atomic<bool> Stop{false};
    std::atomic<uint32_t> Swaps{0};
  };
  Shared* FShared = nullptr;
  pid_t FPid = -1;
  int FCode = -1;
};

// The game's folder `2775 root:G` and its files `0664 root:G`; the door runs
// as GameDoorUser, a member of G, and the planter is GamePlanterUser, another
// member. The victim is a private file of the door's user, in a folder of
// its own that no other user may enter.
class SharedGroupE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = GameUsersUnavailable(Planter());
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_FALSE(GameCopyForAnyUser(NITROTH_BIN).empty()) << "cannot copy the game for its users";
    ASSERT_TRUE(Share(Dir.Path(), 02775));
    ASSERT_TRUE(Share(Dir.Write("Nitroth.CFG", kConfig), 0664));
    ASSERT_TRUE(Share(Dir.Write(RosterFileName, kGroupRoster), 0664));
    ASSERT_TRUE(Share(Dir.Write(DateFileName, Date() + "\n"), 0664));  // today's: no upkeep
    ASSERT_TRUE(Share(Dir.Write(BulletinFileName, "old bulletin\n"), 0664));
    ASSERT_EQ(chmod(Elsewhere.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(Bbs.Path().c_str(), 0755), 0);
    Victim = Elsewhere.Write("home/private", kSecret);
    for (const std::string& path : {Elsewhere.Path() + "/home", Victim}) {
      ASSERT_EQ(chown(path.c_str(), GameDoorUser, GameGroup), 0);
    }
    ASSERT_EQ(chmod((Elsewhere.Path() + "/home").c_str(), 0700), 0);
    ASSERT_EQ(chmod(Victim.c_str(), 0600), 0);
    VictimBefore = LinkInfo(Victim);
  }

  static bool Share(const std::string& APath, mode_t AMode) {
    return chown(APath.c_str(), 0, GameGroup) == 0 && chmod(APath.c_str(), AMode) == 0;
  }
  static TE2EUser Planter() { return GameGroupMember(GamePlanterUser); }
  // What the planter did, run as the planter: 0 when all of it worked.
  static int Plant(const std::function<int()>& AAction) { return E2ERunAs(Planter(), AAction); }

  // On the real clock: the caller waits at menus while the planter works.
  GameStart Start(const std::string& AAlias, uid_t AUser = GameDoorUser, int32_t ANode = 1) const {
    GameStart start;
    start.Program = GameCopyForAnyUser(NITROTH_BIN);
    start.Dir = Dir.Path();
    start.Node = ANode;
    start.DropFile = true;
    start.Alias = AAlias;
    start.Env = {"DOORKIT_TEST_SEED=1"};
    start.User = GameGroupMember(AUser);
    return start;
  }

  // Waits for the main menu. A door that never ran skips the test, saying
  // why; one that ran but never got there fails it.
  void ReachMenu(GameNode& ANode) {
    if (ANode.WaitFor(kPrompt)) return;
    const TE2EResult end = ANode.Finish();
    const std::string notRun = GameNotRunReason(end);
    if (!notRun.empty()) GTEST_SKIP() << notRun;
    FAIL() << "no main menu:\n" << ANode.PlainReceived();
  }
  bool Stopped() const { return IsSkipped() || HasFatalFailure(); }

  // The caller quits at the main menu; the door must end at once, with 0.
  static void Quit(GameNode& ANode) {
    ANode.Type("q");
    const TE2EResult end = ANode.Finish();
    EXPECT_TRUE(end.Exited && end.ExitCode == 0) << "exit code " << end.ExitCode << "\n"
                                                 << ANode.PlainReceived();
  }

  bool VictimIntact() const {
    const struct stat now = LinkInfo(Victim);
    return Elsewhere.Read("home/private") == kSecret && now.st_ino == VictimBefore.st_ino &&
           now.st_mode == VictimBefore.st_mode;
  }
  void ExpectVictimUntouched() const {
    EXPECT_EQ(Elsewhere.Read("home/private"), kSecret);
    const struct stat now = LinkInfo(Victim);
    EXPECT_EQ(now.st_ino, VictimBefore.st_ino) << "the private file was replaced";
    EXPECT_EQ(now.st_mode, VictimBefore.st_mode);
  }
  static void ExpectNoSecretShown(const GameNode& ANode) {
    EXPECT_EQ(ANode.Received().find("TOP SECRET"), std::string::npos) << ANode.PlainReceived();
    EXPECT_EQ(ANode.PlainReceived().find("TOP SECRET"), std::string::npos)
        << ANode.PlainReceived();
  }

  GameWorkDir Dir;
  TestTempDir Elsewhere{"nitroth-elsewhere"};
  TestTempDir Bbs{"nitroth-bbs"};
  std::string Victim;
  struct stat VictimBefore = {};
};

// Root links a shared file into the BBS's own folder, which the group may
// write; the planter keeps swapping that link with a link of its own to the
// door user's private file while callers visit and quit. Every visit either
// follows root's link or refuses the planter's, never follows one checked as
// the other.
struct SwapCase {
  const char* What;
  const char* Name;     // the shared file that root linked
  std::string Content;  // the file at the link's end
};

void PrintTo(const SwapCase& ACase, std::ostream* AOut) { *AOut << ACase.What; }

class SharedGroupSwapE2ETest : public SharedGroupE2ETest,
                               public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SharedGroupSwapE2ETest, ALinkSwappedWhileTheDoorFollowsItNeverLeadsItToAnotherFile) {
  // Enough visits to catch a walk that looks a name up twice nearly every
  // time (one visit in five or so does); fewer where a visit is slow.
  constexpr int kVisits = 40;
  constexpr int64_t kVisitingMs = 30000;
  const SwapCase& row = GetParam();
  const std::string target = Bbs.Write(std::string("shared/") + row.Name, row.Content);
  ASSERT_TRUE(Share(Bbs.Path() + "/shared", 02775));
  ASSERT_TRUE(Share(target, 0664));
  const std::string link = Dir.Path() + "/" + row.Name;
  unlink(link.c_str());
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string folder = Dir.Path(), name = row.Name, victim = Victim;
  const int planted = Plant([&] {
    if (symlink(victim.c_str(), (folder + "/x").c_str()) != 0) return 1;
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    return dir >= 0 && ExchangeNames(dir, name, "x") && ExchangeNames(dir, name, "x") ? 0 : 2;
  });
  if (planted == 2) GTEST_SKIP() << "cannot swap two names in one step here (renameat2)";
  ASSERT_EQ(planted, 0);

  NameSwapper swapper(Planter(), folder, name, "x");
  std::string shown;
  int visits = 0;
  const int64_t until = TestNowMs() + kVisitingMs;
  while (visits < kVisits && TestNowMs() < until && VictimIntact()) {
    ++visits;
    GameNode door(Start("Amy"));
    ReachMenu(door);
    if (Stopped()) return;
    Quit(door);
    shown += door.Received();
  }
  EXPECT_EQ(swapper.Stop(), 0) << "the planter's loop failed";
  EXPECT_GT(swapper.Swaps(), 0u);
  SCOPED_TRACE(std::to_string(visits) + " visits, " + std::to_string(swapper.Swaps()) + " swaps");
  ExpectVictimUntouched();
  EXPECT_EQ(shown.find("TOP SECRET"), std::string::npos) << GamePlainText(shown);
}

INSTANTIATE_TEST_SUITE_P(
    Shared, SharedGroupSwapE2ETest,
    ::testing::Values(SwapCase{"Bulletin", BulletinFileName, "old bulletin\n"},
                      SwapCase{"Roster", RosterFileName, kGroupRoster}),
    [](const ::testing::TestParamInfo<SwapCase>& AInfo) { return std::string(AInfo.param.What); });

// The planter links a file the game reads to the door user's private file,
// which the planter may not read: nothing of it reaches the caller, the
// refusal is one clear line, and the file is never saved over.
struct ReadCase {
  const char* What;
  const char* Name;
  bool NewsScreen;  // read when the caller opens the daily news
};

void PrintTo(const ReadCase& ACase, std::ostream* AOut) { *AOut << ACase.What; }

class SharedGroupReadE2ETest : public SharedGroupE2ETest,
                               public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SharedGroupReadE2ETest, AReadThroughAnotherMembersLinkShowsNothingOfItsFile) {
  const ReadCase& row = GetParam();
  const std::string link = Dir.Path() + "/" + row.Name, victim = Victim;
  ASSERT_EQ(Plant([&] {
              if (unlink(link.c_str()) != 0 && errno != ENOENT) return 1;
              return symlink(victim.c_str(), link.c_str()) == 0 ? 0 : 2;
            }),
            0);

  GameNode door(Start("Amy"));
  ReachMenu(door);
  if (Stopped()) return;
  if (row.NewsScreen) {
    door.Type("n");
    ASSERT_TRUE(door.WaitFor("Nitroblazer Daily News")) << door.PlainReceived();
    door.Type(" ");  // the news screen's key, or one the menu passes over
    ASSERT_TRUE(door.WaitFor(kPrompt, 2)) << door.PlainReceived();
  }
  Quit(door);

  ExpectNoSecretShown(door);
  const std::string refused =
      std::string("Refusing to follow the link ") + row.Name + ": it belongs to another user";
  EXPECT_NE(door.PlainReceived().find(refused), std::string::npos) << door.PlainReceived();
  ExpectVictimUntouched();
  EXPECT_EQ(LeadsTo(link), Victim) << "the planter's link was saved over";
  EXPECT_EQ(LinkInfo(link).st_uid, GamePlanterUser);
}

INSTANTIATE_TEST_SUITE_P(
    Shared, SharedGroupReadE2ETest,
    ::testing::Values(ReadCase{"Roster", RosterFileName, false},
                      ReadCase{"Configuration", "Nitroth.CFG", false},
                      ReadCase{"DailyNews", "recentnews.txt", true}),
    [](const ::testing::TestParamInfo<ReadCase>& AInfo) { return std::string(AInfo.param.What); });

// Root links the bulletin into a text folder of the BBS that the group may
// write, through a folder of root's. The planter puts a folder of its own in
// that one's place, holding its own link to the door user's private file: a
// link in a folder the planter made is not trusted for being the folder
// owner's.
TEST_F(SharedGroupE2ETest, AFolderPlantedInAGroupFolderIsNotEntered) {
  const std::string bulletin = Bbs.Write("text/ansi/bulletin.ans", "old bulletin\n");
  const std::string text = Bbs.Path() + "/text";
  for (const std::string& path : {text, text + "/ansi"}) ASSERT_TRUE(Share(path, 02775));
  ASSERT_TRUE(Share(bulletin, 0664));
  const std::string link = Dir.Path() + "/" + BulletinFileName;
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(bulletin.c_str(), link.c_str()), 0);

  GameNode door(Start("Amy"));
  ReachMenu(door);
  if (Stopped()) return;
  const std::string victim = Victim;
  ASSERT_EQ(Plant([&] {
              if (rename((text + "/ansi").c_str(), (text + "/old").c_str()) != 0) return 1;
              if (mkdir((text + "/ansi").c_str(), 0775) != 0) return 2;
              return symlink(victim.c_str(), (text + "/ansi/bulletin.ans").c_str()) == 0 ? 0 : 3;
            }),
            0);
  Quit(door);

  ExpectVictimUntouched();
  EXPECT_EQ(LeadsTo(text + "/ansi/bulletin.ans"), Victim);
  const std::string line = LineWith(door.PlainReceived(), "Refusing to enter the folder ");
  EXPECT_NE(line.find("it belongs to another user"), std::string::npos) << door.PlainReceived();
}

// A game folder the door's user may not add files to, `0755 root:G`, its
// files `0664 root:G`: a file the game would have to rewrite in place is
// left as it is, so no cut write can lose a player; only the bulletin,
// rebuilt whole at every quit, is rewritten in place, and never through a
// second name of its file.
struct InPlaceCase {
  const char* What;
  bool SecondName;  // the bulletin's file has another hard link in the folder
};

void PrintTo(const InPlaceCase& ACase, std::ostream* AOut) { *AOut << ACase.What; }

class SharedGroupInPlaceE2ETest : public SharedGroupE2ETest,
                                  public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(SharedGroupInPlaceE2ETest, AFolderTheDoorMayNotAddToKeepsItsGameFilesWhole) {
  const InPlaceCase& row = GetParam();
  for (const char* name : kLockNames) ASSERT_TRUE(Share(Dir.Write(name, ""), 0664));
  const std::string bulletin = Dir.Path() + "/" + BulletinFileName;
  if (row.SecondName) {
    ASSERT_EQ(link(bulletin.c_str(), (Dir.Path() + "/bulletin.old").c_str()), 0);
  }
  ASSERT_TRUE(Share(Dir.Path(), 0755));
  const std::string roster = Dir.Path() + "/" + RosterFileName;
  const ino_t rosterBefore = LinkInfo(roster).st_ino;
  const ino_t bulletinBefore = LinkInfo(bulletin).st_ino;

  GameNode door(Start("Eve"));  // a new player
  ReachMenu(door);
  if (Stopped()) return;
  Quit(door);

  EXPECT_EQ(Dir.Read(RosterFileName), kGroupRoster) << "the roster was rewritten in place";
  EXPECT_EQ(LinkInfo(roster).st_ino, rosterBefore);
  const std::string line = LineWith(door.PlainReceived(), "must let the game create files");
  EXPECT_NE(line.find(RealPath(Dir.Path())), std::string::npos)
      << "the folder's path: " << RealPath(Dir.Path()) << "\n"
      << door.PlainReceived();
  EXPECT_EQ(LinkInfo(bulletin).st_ino, bulletinBefore);
  const std::string written = Dir.Read(BulletinFileName);
  if (row.SecondName) {
    EXPECT_EQ(written, "old bulletin\n") << "rewritten through its second name";
  } else {
    EXPECT_NE(written.find("Eve"), std::string::npos) << written;
    EXPECT_EQ(written.find("old bulletin"), std::string::npos) << written;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shared, SharedGroupInPlaceE2ETest,
    ::testing::Values(InPlaceCase{"BulletinOfOneName", false},
                      InPlaceCase{"BulletinOfTwoNames", true}),
    [](const ::testing::TestParamInfo<InPlaceCase>& AInfo) {
      return std::string(AInfo.param.What);
    });

// The BBS's folder `2775 root:G` holds the data directory `nitro`, `2775
// root:G`, and beside it `shared`, where root's links from the data
// directory lead; the planter owns a home folder of its own, `0755`, in a
// folder of root's.
const char* const kLinked[] = {RosterFileName, BulletinFileName, "recentnews.txt"};
const std::string kNews = "14|The real news of the day\n";

class SharedGroupAboveE2ETest : public SharedGroupE2ETest {
 protected:
  void SetUp() override {
    SharedGroupE2ETest::SetUp();
    if (Stopped()) return;
    Top = Bbs.Path() + "/bbs";
    Game = Top + "/nitro";
    Home = Bbs.Path() + "/home/att";
    ASSERT_TRUE(Share(Bbs.Write("bbs/shared/" + std::string(RosterFileName), kGroupRoster), 0664));
    ASSERT_TRUE(Share(Bbs.Write("bbs/shared/" + std::string(BulletinFileName), "old bulletin\n"),
                      0664));
    ASSERT_TRUE(Share(Bbs.Write("bbs/shared/recentnews.txt", kNews), 0664));
    ASSERT_TRUE(Share(Bbs.Write("bbs/nitro/Nitroth.CFG", kConfig), 0664));
    ASSERT_TRUE(Share(Bbs.Write("bbs/nitro/" + std::string(DateFileName), Date() + "\n"), 0664));
    for (const std::string& folder : {Top, Top + "/shared", Game}) ASSERT_TRUE(Share(folder, 02775));
    for (const char* name : kLinked) {
      ASSERT_EQ(symlink((std::string("../shared/") + name).c_str(), (Game + "/" + name).c_str()), 0);
    }
    ASSERT_EQ(mkdir((Bbs.Path() + "/home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Home.c_str(), 0755), 0);
    ASSERT_EQ(chown(Home.c_str(), GamePlanterUser, GameGroup), 0);
  }

  GameStart StartInGame(const std::string& AAlias) const {
    GameStart start = Start(AAlias);
    start.Dir = Game;
    return start;
  }
  // Run as the planter: a link to the door user's private file at each
  // linked name in AFolder, absolute or relative.
  static bool PlantLinks(const std::string& AFolder, const std::string& AVictim) {
    for (const char* name : kLinked) {
      const bool absolute = std::string(name) == RosterFileName;
      const std::string leadsTo =
          absolute ? AVictim
                   : std::filesystem::path(AVictim).lexically_relative(AFolder).string();
      if (symlink(leadsTo.c_str(), (AFolder + "/" + name).c_str()) != 0) return false;
    }
    return true;
  }

  std::string Top, Game, Home;
};

// While a caller sits at the main menu, the planter moves the data
// directory into its home and puts links of its own where root's relative
// links now lead: the door goes on in the folders that held the data
// directory when it started.
TEST_F(SharedGroupAboveE2ETest, ADataDirectoryMovedIntoAMembersFolderLeadsNoLinkThere) {
  GameNode door(StartInGame("Amy"));
  ReachMenu(door);
  if (Stopped()) return;
  const std::string top = Top, home = Home, victim = Victim;
  ASSERT_EQ(Plant([&] {
              if (rename((top + "/nitro").c_str(), (home + "/nitro").c_str()) != 0) return 1;
              if (mkdir((home + "/shared").c_str(), 0755) != 0) return 2;
              return PlantLinks(home + "/shared", victim) ? 0 : 3;
            }),
            0);
  door.Type("n");
  ASSERT_TRUE(door.WaitFor("Nitroblazer Daily News")) << door.PlainReceived();
  door.Type(" ");
  ASSERT_TRUE(door.WaitFor(kPrompt, 2)) << door.PlainReceived();
  Quit(door);

  ExpectNoSecretShown(door);
  ExpectVictimUntouched();
  EXPECT_NE(door.PlainReceived().find("The real news of the day"), std::string::npos)
      << door.PlainReceived();
  EXPECT_EQ(door.PlainReceived().find("Error"), std::string::npos) << door.PlainReceived();
  const std::string roster = Bbs.Read("bbs/shared/" + std::string(RosterFileName));
  EXPECT_NE(roster.find("\"Amy\" "), std::string::npos) << roster;
  EXPECT_NE(roster.find("\"Ann\" 50000 "), std::string::npos) << roster;
  const std::string bulletin = Bbs.Read("bbs/shared/" + std::string(BulletinFileName));
  EXPECT_NE(bulletin.find("Amy"), std::string::npos) << bulletin;
}

// The planter moves the data directory away and makes a folder of its own
// at its name, holding its links: a door started there says so in one line,
// to the caller and on standard error, and goes back to the BBS without
// reading or writing a game file.
TEST_F(SharedGroupAboveE2ETest, AMembersFolderInTheDataDirectorysPlaceIsRefusedAtStart) {
  const std::string top = Top, victim = Victim;
  ASSERT_EQ(Plant([&] {
              if (rename((top + "/nitro").c_str(), (top + "/nitro.old").c_str()) != 0) return 1;
              if (mkdir((top + "/nitro").c_str(), 0775) != 0) return 2;
              return PlantLinks(top + "/nitro", victim) ? 0 : 3;
            }),
            0);
  ASSERT_EQ(LinkInfo(Game).st_uid, GamePlanterUser);

  GameNode door(StartInGame("Amy"));
  const TE2EResult end = door.Finish();
  const std::string notRun = GameNotRunReason(end);
  if (!notRun.empty()) GTEST_SKIP() << notRun;
  EXPECT_TRUE(end.Exited && end.ExitCode == 0) << "exit code " << end.ExitCode;

  ExpectNoSecretShown(door);
  ExpectVictimUntouched();
  const std::string real = RealPath(Top);
  const std::string refusal = "Error: Refusing to enter the folder " + real +
                              "/nitro: it belongs to another user, and others than its owner "
                              "may write " + real + " (make that folder writable by its owner "
                              "only)";
  EXPECT_EQ(GameCount(door.PlainReceived(), refusal + "\r\n"), 1) << door.PlainReceived();
  EXPECT_EQ(GameCount(door.PlainReceived(), "\r\n"), 1) << door.PlainReceived();
  EXPECT_EQ(end.Stderr, refusal + "\n") << "the BBS's log holds the same line";
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(Game)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{RosterFileName, BulletinFileName, "node1",
                                            "recentnews.txt"}))
      << "a game file was made";
  EXPECT_EQ(Bbs.Read("bbs/shared/" + std::string(RosterFileName)), kGroupRoster);
  EXPECT_EQ(Bbs.Read("bbs/shared/" + std::string(BulletinFileName)), "old bulletin\n");
}

// While a door runs, the BBS's folder, its owner's alone when the door
// started, becomes the group's to write, by its mode or by an ACL; the
// planter then puts a folder of its own in place of `shared`, holding links
// to the door user's private file. At the quit the door judges the BBS's
// folder as it is now: the roster's save fails in one line, and the private
// file stays as it was.
struct ShareLaterCase {
  const char* What;
  std::function<int(const std::string&)> LetGroupWrite;  // 0, or errno
};

void PrintTo(const ShareLaterCase& ACase, std::ostream* AOut) { *AOut << ACase.What; }

class SharedGroupLaterE2ETest : public SharedGroupAboveE2ETest,
                                public ::testing::WithParamInterface<ShareLaterCase> {};

TEST_P(SharedGroupLaterE2ETest, AFolderMadeGroupWritableWhileADoorRunsIsJudgedAsItIsNow) {
  const ShareLaterCase& row = GetParam();
  ASSERT_EQ(chmod(Top.c_str(), 0755), 0);
  // The bulletin the data directory's own, so that only the roster climbs.
  const std::string bulletin = Game + "/" + BulletinFileName;
  ASSERT_EQ(unlink(bulletin.c_str()), 0);
  ASSERT_TRUE(Share(Bbs.Write("bbs/nitro/" + std::string(BulletinFileName), "old\n"), 0664));
  GameNode door(StartInGame("Amy"));
  ReachMenu(door);
  if (Stopped()) return;
  const int shared = row.LetGroupWrite(Top);
  if (shared == ENOTSUP) {
    Quit(door);
    GTEST_SKIP() << "no ACLs on this file system";
  }
  ASSERT_EQ(shared, 0) << std::strerror(shared);
  ASSERT_NE(LinkInfo(Top).st_mode & S_IWGRP, 0u) << "the group's bits show what the group may do";
  const std::string top = Top, victim = Victim;
  ASSERT_EQ(Plant([&] {
              if (rename((top + "/shared").c_str(), (top + "/shared.old").c_str()) != 0) return 1;
              if (mkdir((top + "/shared").c_str(), 0755) != 0) return 2;
              return PlantLinks(top + "/shared", victim) ? 0 : 3;
            }),
            0);
  Quit(door);

  ExpectNoSecretShown(door);
  ExpectVictimUntouched();
  const std::string shown = door.PlainReceived();
  EXPECT_EQ(GameCount(shown, "Error: "), 1) << "the roster's save, refused\n" << shown;
  EXPECT_EQ(GameCount(LineWith(shown, "Error: "), RosterFileName), 1) << shown;
  EXPECT_EQ(Bbs.Read("bbs/shared.old/" + std::string(RosterFileName)), kGroupRoster);
  EXPECT_NE(Bbs.Read("bbs/nitro/" + std::string(BulletinFileName)).find("Amy"), std::string::npos)
      << "the door went on";
}

INSTANTIATE_TEST_SUITE_P(
    Shared, SharedGroupLaterE2ETest,
    ::testing::Values(
        ShareLaterCase{"Chmod2775",
                       [](const std::string& AFolder) {
                         return chmod(AFolder.c_str(), 02775) == 0 ? 0 : errno;
                       }},
        ShareLaterCase{"AclForTheGroup",
                       [](const std::string& AFolder) {
                         return TestLetGroupWriteByAcl(AFolder, GameGroup);
                       }}),
    [](const ::testing::TestParamInfo<ShareLaterCase>& AInfo) {
      return std::string(AInfo.param.What);
    });

// The BBS enters the data directory as root and only then becomes the door's
// user (as `su`, `sudo` and `setpriv` do too), below a folder that user may
// not search: root's, or the sysop's own home, mode 0700. The door starts and
// plays, reaching every file it needs from its data directory.
TEST_F(SharedGroupE2ETest, ADoorEnteredBeforeItsUserWasTakenOnPlaysBelowAFolderItMayNotSearch) {
  struct Row {
    const char* what;
    const char* folder;
    uid_t owner;
  };
  const Row rows[] = {
      {"root's 0700 folder", "root", 0},
      {"the sysop's 0700 home", "sysop", GamePlanterUser},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string above = Bbs.Path() + "/" + row.folder;
    const std::string game = above + "/nitro";
    ASSERT_TRUE(Share(Bbs.Write(std::string(row.folder) + "/nitro/Nitroth.CFG", kConfig), 0664));
    for (const auto& [name, text] :
         {std::pair<std::string, std::string>{RosterFileName, kGroupRoster},
          {DateFileName, Date() + "\n"},
          {BulletinFileName, "old bulletin\n"}}) {
      ASSERT_TRUE(Share(Bbs.Write(std::string(row.folder) + "/nitro/" + name, text), 0664));
    }
    ASSERT_TRUE(Share(game, 02775));
    ASSERT_EQ(chown(above.c_str(), row.owner, row.owner == 0 ? 0 : GameGroup), 0);
    ASSERT_EQ(chmod(above.c_str(), 0700), 0);

    GameStart start = Start("Amy");
    start.Dir = game;
    start.EnterFirst = true;
    GameNode door(start);
    ReachMenu(door);
    if (Stopped()) return;
    const TE2EResult end = GameRaceOnceAndQuit(door, "GBY");
    EXPECT_TRUE(end.Exited && end.ExitCode == 0) << "exit code " << end.ExitCode;
    EXPECT_EQ(door.PlainReceived().find("Error"), std::string::npos) << door.PlainReceived();
    EXPECT_EQ(end.Stderr, "");
    const std::string roster = Bbs.Read(std::string(row.folder) + "/nitro/" + RosterFileName);
    std::istringstream amy(LineWith(roster, "\"Amy\" "));
    std::vector<std::string> fields{std::istream_iterator<std::string>(amy), {}};
    ASSERT_EQ(fields.size(), 11u) << roster;
    EXPECT_EQ(fields[9], "1") << "one race run today: " << roster;
    EXPECT_NE(roster.find("\"Ann\" 50000 "), std::string::npos) << roster;
    EXPECT_NE(Bbs.Read(std::string(row.folder) + "/nitro/" + BulletinFileName).find("Amy"),
              std::string::npos);
  }
}

// The planter makes a FIFO at a lock name. The node that meets it says so in
// one line and goes on; it holds up no other node; its caller's hang-up ends
// it.
TEST_F(SharedGroupE2ETest, AFifoAtALockNameHangsNoNode) {
  const std::string fifo = Dir.Path() + "/RACEHOST.LCK";
  ASSERT_EQ(Plant([&] { return mkfifo(fifo.c_str(), 0664) == 0 ? 0 : 1; }), 0);
  GameNode first(Start("Hank"));
  GameNode second(Start("Jill", GameThirdUser, 2));
  ReachMenu(first);
  if (Stopped()) return;
  ReachMenu(second);
  if (Stopped()) return;

  first.Type("m");
  ASSERT_TRUE(first.WaitFor(kLobbyPrompt)) << first.PlainReceived();
  first.Type("h");
  EXPECT_TRUE(first.WaitFor("not a regular file", 1, 5000)) << first.PlainReceived();
  second.Type("m");  // while the first may still be on its way back to the menu
  EXPECT_TRUE(second.WaitFor(kLobbyPrompt, 1, 5000)) << second.PlainReceived();
  EXPECT_TRUE(first.WaitFor(kLobbyPrompt, 2, 10000)) << "the menu goes on\n"
                                                    << first.PlainReceived();

  first.StopSending();  // the caller hangs up
  const TE2EResult end = first.Finish(8000);
  EXPECT_TRUE(end.Exited && end.ExitCode == 0) << "exit code " << end.ExitCode;
  second.Type("q");
  EXPECT_TRUE(second.WaitFor(kPrompt, 2)) << second.PlainReceived();
  Quit(second);
}

// A member holds a lock the door needs, as a caller starts or opens the
// lobby: the door says in one line why nothing moves, and a hang-up or the
// BBS's end signal ends it within seconds while the member still holds it.
struct HeldLockEndCase {
  const char* What;
  const char* Lock;
  const char* Keys;  // typed at the main menu; none: the lock is held from the start
  std::function<void(const GameNode&)> End;
};

void PrintTo(const HeldLockEndCase& ACase, std::ostream* AOut) { *AOut << ACase.What; }

class SharedGroupHeldLockE2ETest : public SharedGroupE2ETest,
                                   public ::testing::WithParamInterface<HeldLockEndCase> {};

TEST_P(SharedGroupHeldLockE2ETest, ALockAMemberHoldsNeitherHangsTheDoorNorHidesTheCallersEnd) {
  const HeldLockEndCase& row = GetParam();
  const std::string lockFile = Dir.Path() + "/" + row.Lock;
  std::optional<MemberHoldingLock> member;
  if (*row.Keys == '\0') member.emplace(Planter(), lockFile);
  GameNode door(Start("Amy"));
  if (*row.Keys != '\0') {
    ReachMenu(door);
    if (Stopped()) return;
    member.emplace(Planter(), lockFile);
    door.Type(row.Keys);
  }
  ASSERT_TRUE(member->Held()) << "the member could not lock " << lockFile;
  const std::string waiting =
      std::string("Waiting for another node to finish with ") + row.Lock + "...";
  if (!door.WaitFor(waiting, 1, 10000)) {
    const std::string notRun = GameNotRunReason(door.Finish(1000));
    if (!notRun.empty()) GTEST_SKIP() << notRun;
    FAIL() << "no waiting line:\n" << door.PlainReceived();
  }
  row.End(door);
  const TE2EResult end = door.Finish(10000);
  EXPECT_TRUE(end.Exited && end.ExitCode == 0)
      << "the door did not end while the lock was held; exit code " << end.ExitCode;
  EXPECT_EQ(GameCount(door.PlainReceived(), waiting + "\r\n"), 1) << door.PlainReceived();
  EXPECT_EQ(member->Release(), 0) << "the member let go of the lock before the door ended";
  if (*row.Keys == '\0') {
    EXPECT_EQ(Dir.Read(RosterFileName), kGroupRoster) << "the start-up wrote without the lock";
  }
}

void HangUp(const GameNode& ANode) { ANode.StopSending(); }

// The key waits unread in the door while it waits for the lock.
void EnterThenHangUp(const GameNode& ANode) {
  ANode.Type("\r");
  TestSleepMs(300);
  ANode.StopSending();
}

INSTANTIATE_TEST_SUITE_P(
    Shared, SharedGroupHeldLockE2ETest,
    ::testing::Values(
        HeldLockEndCase{"RosterHangUp", RosterLockName, "", HangUp},
        HeldLockEndCase{"RosterSighup", RosterLockName, "",
                        [](const GameNode& ANode) { ANode.Signal(SIGHUP); }},
        HeldLockEndCase{"RosterSigterm", RosterLockName, "",
                        [](const GameNode& ANode) { ANode.Signal(SIGTERM); }},
        HeldLockEndCase{"RosterEnterThenHangUp", RosterLockName, "", EnterThenHangUp},
        HeldLockEndCase{"DateHangUp", UpkeepLockName, "", HangUp},
        HeldLockEndCase{"LobbyHangUp", LobbyLockName, "m", HangUp},
        HeldLockEndCase{"LobbyEnterThenHangUp", LobbyLockName, "m", EnterThenHangUp}),
    [](const ::testing::TestParamInfo<HeldLockEndCase>& AInfo) {
      return std::string(AInfo.param.What);
    });

// ---- A lock a member holds all the while, on the test clock ----------------------

// The door on the test clock, started at the real time now so that its dates
// are today's: a wait of the whole lock limit passes in a few seconds.
class SharedGroupStuckLockE2ETest : public SharedGroupE2ETest {
 protected:
  GameStart FastStart(const std::string& AAlias, uid_t AUser = GameDoorUser,
                      int32_t ANode = 1) const {
    GameStart start = Start(AAlias, AUser, ANode);
    start.Env.push_back("DOORKIT_TEST_CLOCK=" + std::to_string(PlatformNow()));
    return start;
  }
};

// A member holds the roster's lock from before the caller comes, on the
// first start of a day, until after the caller has gone: the start waits for
// it once (the upkeep's wait, then the roster load's try), and so does the
// quit (the save's wait, then the bulletin's try); each use without it says
// so in its own line. The Q is typed ahead: on the door's clock the idle
// limit passes in a moment.
TEST_F(SharedGroupStuckLockE2ETest, ARosterLockHeldThroughoutCostsOneWaitAtTheStartAndOneAtTheQuit) {
  std::string yesterday = Date();  // another day of this month
  yesterday.replace(3, 2, yesterday.substr(3, 2) == "01" ? "02" : "01");
  Dir.Write(DateFileName, yesterday + "\n");
  MemberHoldingLock member(Planter(), Dir.Path() + "/" + RosterLockName);
  ASSERT_TRUE(member.Held());
  GameNode door(FastStart("Ann"));
  door.Type("q");
  const TE2EResult end = door.Finish(60000);
  const std::string notRun = GameNotRunReason(end);
  if (!notRun.empty()) GTEST_SKIP() << notRun;
  EXPECT_TRUE(end.Exited && end.ExitCode == 0) << "exit code " << end.ExitCode;
  const std::string text = door.PlainReceived();
  const size_t menu = text.find(kPrompt);
  ASSERT_NE(menu, std::string::npos) << "no main menu:\n" << text;
  const struct {
    const char* What;
    std::string Text;
  } parts[] = {{"the start", text.substr(0, menu)}, {"the quit", text.substr(menu)}};
  for (const auto& part : parts) {
    SCOPED_TRACE(part.What);
    EXPECT_EQ(GameCount(part.Text, "Waiting for another node to finish with Plyrfile.lck...\r\n"), 1)
        << part.Text;
    EXPECT_EQ(GameCount(part.Text, "Could not lock Plyrfile.lck within 120 seconds: another "
                                   "process holds it\r\n"),
              1)
        << "one whole wait\n"
        << part.Text;
    EXPECT_EQ(GameCount(part.Text, "Could not lock Plyrfile.lck: another process holds it\r\n"), 1)
        << "the next use only tried\n"
        << part.Text;
  }
  EXPECT_EQ(member.Release(), 0) << "the member let go of the lock before the door ended";
  EXPECT_EQ(Dir.Read(RosterFileName), kGroupRoster) << "written without the lock";
  EXPECT_EQ(Dir.Read(BulletinFileName), "old bulletin\n");
}

// A member holds the race lock while a guest joins a waiting host: the
// guest is told that it waits, and after the race limit why the join
// failed. The host's Q meanwhile only tries the lock, so the host is back
// at the lobby menu at once, not after a wait of its own on top of the
// guest's. Keys are typed ahead: on the doors' clocks the idle limit passes
// in a moment at a menu.
TEST_F(SharedGroupStuckLockE2ETest, ARaceLockHeldThroughAJoinIsToldAndHoldsUpNoCancel) {
  MemberHoldingLock member(Planter(), Dir.Path() + "/RACE.LCK");
  ASSERT_TRUE(member.Held());
  GameNode host(FastStart("Bea"));
  host.Type("mh");
  if (!host.WaitFor("Press Q to cancel")) {
    const std::string notRun = GameNotRunReason(host.Finish(1000));
    if (!notRun.empty()) GTEST_SKIP() << notRun;
    FAIL() << "no host's wait:\n" << host.PlainReceived();
  }
  GameNode guest(FastStart("Cal", GameThirdUser, 2));
  guest.Type("mjy");
  const std::string waiting = "Waiting for another node to finish with RACE.LCK...\r\n";
  ASSERT_TRUE(guest.WaitFor("Join this race? (Y/N) Y\r\n" + waiting)) << guest.PlainReceived();
  guest.Type("qq");  // at the lobby menu after the join, and at the main menu

  const int64_t pressed = TestNowMs();
  host.Type("qqq");  // the cancel, then out of the lobby menu and the game
  ASSERT_TRUE(host.WaitFor(kLobbyPrompt, 2, 60000)) << host.PlainReceived();
  // The guest's wait, a whole race limit on its clock, takes six seconds
  // here at the least; the host's cancel a small part of one.
  EXPECT_LT(TestNowMs() - pressed, 3000) << "the cancel waited for the race lock";
  EXPECT_FALSE(guest.WaitFor("Error creating race file", 1, 1))
      << "the guest's wait was over before the host's cancel";
  const TE2EResult hostEnd = host.Finish();
  EXPECT_TRUE(hostEnd.Exited && hostEnd.ExitCode == 0) << "exit code " << hostEnd.ExitCode;
  EXPECT_NE(host.PlainReceived().find("Race canceled.\r\n"), std::string::npos)
      << host.PlainReceived();

  ASSERT_TRUE(guest.WaitFor(waiting + "Error creating race file RACE.DAT: Could not lock "
                                      "RACE.LCK within the race limit\r\n",
                            1, 60000))
      << guest.PlainReceived();
  const TE2EResult guestEnd = guest.Finish();
  EXPECT_TRUE(guestEnd.Exited && guestEnd.ExitCode == 0) << "exit code " << guestEnd.ExitCode;
  EXPECT_EQ(GameCount(guest.PlainReceived(), waiting), 1) << guest.PlainReceived();
  EXPECT_NE(guest.PlainReceived().find("Writing Bulletin and Returning to"), std::string::npos)
      << guest.PlainReceived();
  EXPECT_EQ(member.Release(), 0) << "the member let go of the lock before the doors ended";
  EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
  EXPECT_FALSE(Dir.Exists("RACE.DAT"));
}

}  // namespace

// The shared files with the game started as a BBS starts it, while another
// user of the shared folder plants links in it, and with the bulletin linked
// into a folder the door's user may not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "game_e2e.h"
#include "game_support.h"
#include "helpers.h"
#include "rankings.h"
#include "roster.h"
#include "testdir.h"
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

}  // namespace

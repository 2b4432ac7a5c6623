// The upkeep between nodes, with the game started as a BBS starts it: two
// nodes that start on a new month at once, a node that loaded last month's
// roster and ends after another node has started the new month, and the
// door as one member of the BBS's group on a month's first start while
// another member holds the personal news's lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "game_e2e.h"
#include "game_screen.h"
#include "game_support.h"
#include "halloffame.h"
#include "helpers.h"
#include "member_lock.h"
#include "news.h"
#include "platform.h"
#include "roster.h"
#include "sharedfile.h"
#include "upkeep.h"

namespace {

const std::string kConfig = "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n";
const std::string kPrompt = " Selection? =>";
const std::string kComputerLine =
    "\"Computer                \" 10000 3 5 72 88 61 0 0 0 11/01/26\n";
const std::string kRoster = kComputerLine +
                            "\"Ann\" 50000 2 3 81 64 90 7 4 3 11/02/26\n"
                            "\"Bob\" 20000 1 1 100 100 100 0 0 0 11/03/26\n";

struct Day {
  int32_t Year;
  int32_t Month;
  int32_t Day;
};

// The machine's date, for nodes on the real clock (they wait at their menus
// for as long as the test needs, which the fake clock would turn into an
// idle time-out).
Day RealToday() {
  Day today{};
  DecodeDate(PlatformNow(), today.Year, today.Month, today.Day);
  return today;
}

Day MonthAfter(const Day& ADay) {
  return ADay.Month == 12 ? Day{ADay.Year + 1, 1, 1} : Day{ADay.Year, ADay.Month + 1, 1};
}

std::string TwoDigits(int32_t AValue) {
  return (AValue < 10 ? "0" : "") + std::to_string(AValue);
}

// The 15th of the month before ADay, as the date file holds it.
std::string MonthBeforeText(const Day& ADay) {
  const int32_t month = ADay.Month == 1 ? 12 : ADay.Month - 1;
  const int32_t year = ADay.Month == 1 ? ADay.Year - 1 : ADay.Year;
  return TwoDigits(month) + "/15/" + TwoDigits(year % 100);
}

class UpkeepE2ETest : public ::testing::Test {
 protected:
  GameStart Start(const std::string& AAlias, int32_t ANode) const {
    GameStart start;
    start.Program = NITROTH_BIN;
    start.Dir = Dir.Path();
    start.Node = ANode;
    start.DropFile = true;
    start.Alias = AAlias;
    start.Env = {"DOORKIT_TEST_SEED=" + std::to_string(ANode)};
    return start;
  }

  void Prepare(const std::string& ADateFile) {
    for (const char* name : {RosterFileName, HallOfFameFileName, RaceNewsFileName}) {
      std::remove(name);
    }
    Dir.Write("Nitroth.CFG", kConfig);
    Dir.Write(RosterFileName, kRoster);
    Dir.Write(DateFileName, ADateFile);
    Dir.Write(RaceNewsFileName, "\"Ann\" \"Bob\" 500\n");
    Dir.Write(HallOfFameFileName, "Old Timer 90000 10/01/26\n");
  }

  GameWorkDir Dir;
};

void ExpectRosterHolds(const std::string& ARoster, const std::vector<std::string>& ANames) {
  EXPECT_EQ(GameCount(ARoster, "\"Computer                \""), 1) << ARoster;
  EXPECT_EQ(GameCount(ARoster, "\"Ann\""), 0) << "last month's record is back\n" << ARoster;
  EXPECT_EQ(GameCount(ARoster, "\"Bob\""), 0) << "last month's record is back\n" << ARoster;
  for (const std::string& name : ANames) {
    EXPECT_EQ(GameCount(ARoster, "\"" + name + "\" "), 1) << name << "\n" << ARoster;
  }
  EXPECT_EQ(GameCount(ARoster, "\n"), static_cast<int>(ANames.size()) + 1) << ARoster;
}

// Both nodes wait for the upkeep's lock, held by the test, and race for it
// when it goes: exactly one of them ends the month.
TEST_F(UpkeepE2ETest, TwoNodesStartingOnANewMonthAtOnceEndItOnce) {
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Prepare(MonthBeforeText(RealToday()) + "\n");
    auto held = std::make_unique<SharedFileLock>(UpkeepLockName, CallerWait());
    ASSERT_TRUE(held->Held());
    GameNode cat(Start("Cat", 1));
    GameNode dan(Start("Dan", 2));
    ASSERT_TRUE(cat.Started() && dan.Started());
    // A key for the new game's pause, or a redrawn menu.
    cat.Type(" ");
    dan.Type(" ");
    usleep(300000);
    held.reset();
    ASSERT_TRUE(cat.WaitFor(kPrompt));
    ASSERT_TRUE(dan.WaitFor(kPrompt));
    cat.Type("q");
    EXPECT_EQ(cat.Finish().ExitCode, 0);
    dan.Type("q");
    EXPECT_EQ(dan.Finish().ExitCode, 0);

    const std::string shown = cat.PlainReceived() + dan.PlainReceived();
    EXPECT_EQ(GameCount(shown, " Last Month's Hall of Famer.... Ann\r\n"), 1) << shown;
    EXPECT_EQ(GameCount(shown, "Warning: Not enough players"), 0) << shown;
    EXPECT_EQ(Dir.Read(HallOfFameFileName), "Old Timer 90000 10/01/26\nAnn 50000 " + Date() + "\n");
    EXPECT_FALSE(Dir.Exists(RaceNewsFileName));
    EXPECT_EQ(Dir.Read(DateFileName), Date() + "\n");
    ExpectRosterHolds(Dir.Read(RosterFileName), {"Cat", "Dan"});
  }
}

// The roster's save merges a session's changes into the file as it is then;
// after a new game that file no longer holds last month's records, and the
// save must not bring them back.
TEST_F(UpkeepE2ETest, ANodeOfLastMonthEndingAfterTheNewMonthBringsNoOldRecordBack) {
  struct Case {
    const char* What;
    const char* Alias;
    std::vector<std::string> Kept;
  };
  const Case cases[] = {
      {"a player of last month quits", "Ann", {"Cat"}},
      {"a caller new last month quits", "Eve", {"Cat", "Eve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Day today = RealToday();
    Prepare(Date() + "\n");
    GameNode old(Start(c.Alias, 1));
    ASSERT_TRUE(old.WaitFor(kPrompt));

    // The next month's first caller, on the fake clock with every key typed
    // ahead: the new game's pause, then quit.
    const Day next = MonthAfter(today);
    GameStart start = Start("Cat", 2);
    start.Env = GameFastEnv(EncodeDateTime(next.Year, next.Month, next.Day));
    GameNode cat(start);
    cat.Type(" q");
    EXPECT_EQ(cat.Finish().ExitCode, 0);
    EXPECT_NE(cat.PlainReceived().find(" Last Month's Hall of Famer.... Ann\r\n"),
              std::string::npos)
        << cat.PlainReceived();

    old.Type("q");
    EXPECT_EQ(old.Finish().ExitCode, 0);
    ExpectRosterHolds(Dir.Read(RosterFileName), c.Kept);
  }
}

// ---- The door as one member of the group, another holding the news lock ----

const std::string kWaiting = "Waiting for another node to finish with RaceNews.lck...";
const std::string kFame = "Old Timer 90000 10/01/26\n";
const std::string kNews = "\"Ann\" \"Bob\" 500\n";

// The game's folder `2775 root:G` and its files `0664 root:G`; the doors run
// as members of G, and another member holds RaceNews.lck on the month's
// first start, on the real clock.
class UpkeepGroupE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = GameUsersUnavailable(Member());
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_FALSE(GameCopyForAnyUser(NITROTH_BIN).empty()) << "cannot copy the game for its users";
    ASSERT_TRUE(Share(Dir.Path(), 02775));
  }

  // The files as last month left them.
  void Prepare() {
    LastMonth = MonthBeforeText(RealToday()) + "\n";
    ASSERT_TRUE(Share(Dir.Write("Nitroth.CFG", kConfig), 0664));
    ASSERT_TRUE(Share(Dir.Write(RosterFileName, kRoster), 0664));
    ASSERT_TRUE(Share(Dir.Write(DateFileName, LastMonth), 0664));
    ASSERT_TRUE(Share(Dir.Write(RaceNewsFileName, kNews), 0664));
    ASSERT_TRUE(Share(Dir.Write(HallOfFameFileName, kFame), 0664));
  }

  static bool Share(const std::string& APath, mode_t AMode) {
    return chown(APath.c_str(), 0, GameGroup) == 0 && chmod(APath.c_str(), AMode) == 0;
  }
  static TE2EUser Member() { return GameGroupMember(GamePlanterUser); }

  GameStart Start(const std::string& AAlias, uid_t AUser, int32_t ANode) const {
    GameStart start;
    start.Program = GameCopyForAnyUser(NITROTH_BIN);
    start.Dir = Dir.Path();
    start.Node = ANode;
    start.DropFile = true;
    start.Alias = AAlias;
    start.Env = {"DOORKIT_TEST_SEED=" + std::to_string(ANode)};
    start.User = GameGroupMember(AUser);
    return start;
  }

  // A door that never ran skips the test, saying why.
  static void SkipIfNotRun(const TE2EResult& AEnd) {
    const std::string notRun = GameNotRunReason(AEnd);
    if (!notRun.empty()) GTEST_SKIP() << notRun;
  }

  // The month's first start as it was before any start.
  void ExpectMonthNotBegun() const {
    EXPECT_EQ(Dir.Read(DateFileName), LastMonth);
    EXPECT_EQ(Dir.Read(RosterFileName), kRoster);
    EXPECT_EQ(Dir.Read(RaceNewsFileName), kNews);
    EXPECT_EQ(Dir.Read(HallOfFameFileName), kFame);
  }

  // The month ended once: Ann entered once, the news and last month's
  // roster gone, today's date.
  void ExpectMonthEndedOnce(const std::string& AShown,
                            const std::vector<std::string>& ANames) const {
    EXPECT_EQ(GameCount(AShown, " Last Month's Hall of Famer.... Ann\r\n"), 1) << AShown;
    EXPECT_EQ(Dir.Read(HallOfFameFileName), kFame + "Ann 50000 " + Date() + "\n");
    EXPECT_FALSE(Dir.Exists(RaceNewsFileName));
    EXPECT_EQ(Dir.Read(DateFileName), Date() + "\n");
    ExpectRosterHolds(Dir.Read(RosterFileName), ANames);
  }

  // A caller who starts, takes the new game's pause and quits.
  static std::string StartAndQuit(GameNode& ANode) {
    ANode.Type(" ");
    EXPECT_TRUE(ANode.WaitFor(kPrompt)) << ANode.PlainReceived();
    ANode.Type("q");
    const TE2EResult end = ANode.Finish();
    EXPECT_TRUE(end.Exited && end.ExitCode == 0) << "exit code " << end.ExitCode;
    return ANode.PlainReceived();
  }

  GameWorkDir Dir;
  std::string LastMonth;
};

struct EndRow {
  const char* What;
  std::function<void(const GameNode&)> End;
};

const EndRow kEnds[] = {
    {"a hang-up", [](const GameNode& ANode) { ANode.StopSending(); }},
    {"SIGHUP", [](const GameNode& ANode) { ANode.Signal(SIGHUP); }},
    {"SIGTERM", [](const GameNode& ANode) { ANode.Signal(SIGTERM); }},
};

// The caller is told of the wait; ended during it, the door leaves the month
// as it found it, and a later start ends it, entering Ann once.
TEST_F(UpkeepGroupE2ETest, ADoorEndedWhileTheMonthWaitsForTheNewsLockLeavesAllOfItToTheNextStart) {
  for (const EndRow& row : kEnds) {
    SCOPED_TRACE(row.What);
    Prepare();
    if (HasFatalFailure()) return;
    MemberHoldingLock member(Member(), Dir.Path() + "/" + RaceNewsLockName);
    ASSERT_TRUE(member.Held());
    GameNode amy(Start("Amy", GameDoorUser, 1));
    const bool told = amy.WaitFor(kWaiting, 1, 10000);
    row.End(amy);
    const TE2EResult end = amy.Finish(10000);
    SkipIfNotRun(end);
    if (IsSkipped()) return;
    EXPECT_TRUE(told) << "no waiting line:\n" << amy.PlainReceived();
    EXPECT_TRUE(end.Exited && end.ExitCode == 0) << "exit code " << end.ExitCode;
    EXPECT_EQ(GameCount(amy.PlainReceived(), kWaiting + "\r\n"), 1) << amy.PlainReceived();
    EXPECT_EQ(member.Release(), 0) << "the member let go of the lock before the door ended";
    ExpectMonthNotBegun();

    GameNode cat(Start("Cat", GameDoorUser, 1));
    ExpectMonthEndedOnce(StartAndQuit(cat), {"Cat"});
  }
}

// Two nodes start at once on the month's first day and both wait for the
// news lock; one caller hangs up meanwhile. The other ends the month, once.
TEST_F(UpkeepGroupE2ETest, TwoNodesWaitingForTheNewsLockAtOnceEndTheMonthOnce) {
  Prepare();
  if (HasFatalFailure()) return;
  MemberHoldingLock member(Member(), Dir.Path() + "/" + RaceNewsLockName);
  ASSERT_TRUE(member.Held());
  GameNode amy(Start("Amy", GameDoorUser, 1));
  GameNode dan(Start("Dan", GameThirdUser, 2));
  const bool amyTold = amy.WaitFor(kWaiting, 1, 10000);
  const bool danTold = dan.WaitFor(kWaiting, 1, 10000);
  amy.StopSending();
  const TE2EResult end = amy.Finish(10000);
  SkipIfNotRun(end);
  if (IsSkipped()) return;
  EXPECT_TRUE(amyTold && danTold) << "no waiting line:\n"
                                  << amy.PlainReceived() << "\n" << dan.PlainReceived();
  EXPECT_TRUE(end.Exited && end.ExitCode == 0) << "exit code " << end.ExitCode;
  ExpectMonthNotBegun();
  EXPECT_EQ(member.Release(), 0) << "the member let go of the lock before the hang-up";

  const std::string shown = StartAndQuit(dan);
  EXPECT_EQ(GameCount(shown, kWaiting + "\r\n"), 1) << shown;
  ExpectMonthEndedOnce(shown + amy.PlainReceived(), {"Dan"});
}

}  // namespace

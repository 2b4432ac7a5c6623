// The upkeep between nodes, with the game started as a BBS starts it: two
// nodes that start on a new month at once, and a node that loaded last
// month's roster and ends after another node has started the new month.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "game_e2e.h"
#include "game_screen.h"
#include "game_support.h"
#include "halloffame.h"
#include "helpers.h"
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

}  // namespace

// The new game at a month's first start, against what other nodes saved.
#include <gtest/gtest.h>

#include "game_e2e.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "helpers.h"
#include "live_child.h"
#include "mainmenu.h"
#include "platform.h"
#include "roster.h"
#include "sharedfile.h"
#include "upkeep.h"

namespace {

const std::string kComputer =
    "\"Computer                \" 90000 3 5 72 88 61 4 2 7 11/01/26\n";
const std::string kEve = "\"Eve\" 7000 1 1 100 100 100 0 1 1 12/01/26\n";
const std::string kComputerKid = "\"ComputerKid\" 7000 1 1 100 100 100 0 1 1 12/01/26\n";

class NewGameTest : public ::testing::Test {
 protected:
  void SetUp() override { GameResetRoster(); }
  void TearDown() override { GameResetRoster(); }

  // Loads ARoster as the file, starts the new game and returns the file.
  std::string StartWith(const std::string& ARoster) {
    Dir.Write(RosterFileName, ARoster);
    GameDoor door;
    EXPECT_TRUE(door.Open());
    door.Type(" ");  // the key after "Player File Initialized.."
    GetPlayers();
    NewGame = true;
    StartNewGame();
    return Dir.Read(RosterFileName);
  }

  GameWorkDir Dir;
};

// A month that ended with the computer alone keeps the roster file; the new
// game gives that computer a fresh record.
TEST_F(NewGameTest, ALoneComputerStartsAfresh) {
  const std::string file = StartWith(kComputer);
  EXPECT_EQ(GameCount(file, "\n"), 1) << file;
  EXPECT_NE(file.find("\"Computer"), std::string::npos) << file;
  EXPECT_EQ(file.find(" 90000 "), std::string::npos) << "the computer starts afresh\n" << file;
}

// A node on last month's roster saved its caller into the emptied file just
// after the month's end: that record is this month's now, not the computer's
// slot to take, even when the player's name begins like the computer's.
TEST_F(NewGameTest, ARecordSavedIntoTheNewMonthIsKept) {
  for (const std::string& record : {kEve, kComputerKid}) {
    SCOPED_TRACE(record);
    GameResetRoster();
    const std::string file = StartWith(record);
    EXPECT_EQ(file, record);
  }
}

// RunX for Eve with AKeys typed ahead while another process holds the
// roster's lock all the while: what the caller saw and how long it took.
struct HeldLockRun {
  std::string Text;
  double Seconds = 0;
  int HolderExit = -1;
};

HeldLockRun RunXWithTheRosterLockHeld(const std::string& AKeys) {
  Child holder([] {
    // Kept for the child's life, which the test ends.
    return (new SharedFileLock(RosterLockName, OneTry()))->Held() ? 0 : 1;
  });
  holder.Go();
  holder.WaitDone();
  GameResetRoster();
  PName = "Eve";
  const TExitProc exitProc = ExitProc;
  HeldLockRun run;
  {
    GameDoor door;
    if (!door.Open()) {
      ADD_FAILURE() << "no door session";
      return run;
    }
    door.Type(AKeys);
    const double start = PlatformMonotonicNow();
    EXPECT_TRUE(RunX());
    run.Seconds = (PlatformMonotonicNow() - start) * 86400.0;
    run.Text = GamePlainText(door.Output());
  }
  ExitProc = exitProc;  // no save of this test's roster at the test program's end
  run.HolderExit = holder.Exit();
  return run;
}

// Another node holds the roster's lock all the while on the first start of a
// day: the start waits for it once, in the upkeep, and the roster load only
// tries it; each tells why it went without it, and the caller reaches the
// menu after one limit.
TEST(StartUpTest, ARosterLockHeldThroughoutIsWaitedForOnce) {
  GameWorkDir dir;
  dir.Write(RosterFileName, kComputer + kEve);
  std::string yesterday = Date();  // another day of this month
  yesterday.replace(3, 2, yesterday.substr(3, 2) == "01" ? "02" : "01");
  dir.Write(DateFileName, yesterday + "\n");
  const HeldLockRun run = RunXWithTheRosterLockHeld("q");  // at the main menu
  const std::string& text = run.Text;
  const double seconds = run.Seconds;
  EXPECT_GE(seconds, LockWaitSeconds);
  EXPECT_LT(seconds, LockWaitSeconds + 5) << "a second wait for the same lock";
  EXPECT_EQ(GameCount(text, "Waiting for another node to finish with Plyrfile.lck...\r\n"), 1)
      << text;
  EXPECT_NE(text.find("Error: no daily upkeep: Could not lock Plyrfile.lck within 120 seconds: "
                      "another process holds it\r\n"
                      "Error: Could not lock Plyrfile.lck: another process holds it\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" Selection? =>"), std::string::npos) << "the menu, with the roster read";
  EXPECT_EQ(PlayerCnt, 2);
  EXPECT_EQ(dir.Read(RosterFileName), kComputer + kEve) << "written without the lock";
  EXPECT_EQ(run.HolderExit, 0);
  GameResetRoster();
}

// No roster yet and the roster's lock held all the while: the load and the
// new game's first save are one wait, not one each.
TEST(StartUpTest, ANewGameWhileTheRosterLockIsHeldWaitsOnce) {
  GameWorkDir dir;
  dir.Write(DateFileName, Date() + "\n");  // today's: the upkeep needs no roster lock
  PlatformUseFakeClock(PlatformNow());
  // After "Player File Initialized..", then at the main menu.
  const HeldLockRun run = RunXWithTheRosterLockHeld(" q");
  PlatformUseRealClock();
  const std::string& text = run.Text;
  const double seconds = run.Seconds;
  EXPECT_GE(seconds, LockWaitSeconds);
  EXPECT_LT(seconds, LockWaitSeconds + 5) << "a second wait for the same lock\n" << text;
  EXPECT_NE(text.find("Player File Initialized.."), std::string::npos) << text;
  EXPECT_NE(text.find(" Selection? =>"), std::string::npos) << text;
  EXPECT_EQ(run.HolderExit, 0);
  GameResetRoster();
}

}  // namespace

// The new game at a month's first start, against what other nodes saved.
#include <gtest/gtest.h>

#include "game_state.h"
#include "game_e2e.h"
#include "game_support.h"
#include "mainmenu.h"
#include "roster.h"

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

}  // namespace

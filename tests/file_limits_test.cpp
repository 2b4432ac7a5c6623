// The game's files at the edges of their values: what one session saves, the
// next one reads back the same, however large a sysop made a number.
#include <gtest/gtest.h>

#include <string>

#include "game_state.h"
#include "halloffame.h"
#include "game_support.h"
#include "roster.h"

namespace {

class RosterLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { GameResetRoster(); }
  void TearDown() override { GameResetRoster(); }
  GameWorkDir Dir;
};

// A line with huge money used to be saved with all its digits, longer than
// the 255 characters the reader takes: the next session lost the record's
// last fields (tires, races, date) and read a different amount.
TEST_F(RosterLimitsTest, HugeMoneyIsHeldAtTheLimitAndTheRecordSurvivesASave) {
  struct Case {
    const char* Money;  // as the sysop wrote it
    double Read;
    const char* Saved;
  };
  const Case cases[] = {
      {"1e300", 1e15, "1000000000000000"},
      {"-1e300", -1e15, "-1000000000000000"},
      {"999999999999999", 999999999999999, "999999999999999"},
      {"1e999", 0, "0"},  // not a number a double holds: the field's default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Money);
    GameResetRoster();
    Dir.Write(RosterFileName, std::string("\"Rich\" ") + c.Money + " 2 3 81 64 90 7 4 3 12/01/26\n");
    {
      GameDoor door;
      ASSERT_TRUE(door.Open());
      GetPlayers();
    }
    ASSERT_EQ(PlayerCnt, 1);
    EXPECT_EQ(Player[1].Money, c.Read);
    Player[1].Won = 8;  // a change, so the save writes the record
    SavePlayers();
    const std::string saved = std::string("\"Rich\" ") + c.Saved + " 2 3 81 64 90 8 4 3 12/01/26\n";
    EXPECT_EQ(Dir.Read(RosterFileName), saved);
    Players again;
    std::string message;
    ASSERT_TRUE(ParseRosterLine(saved.substr(0, saved.size() - 1), again, message));
    EXPECT_EQ(again.Money, c.Read);
  }
  Players rich;
  rich.Name = "Rich";
  rich.Money = 1e300;
  rich.PlyrDate = "12/01/26";
  EXPECT_EQ(RosterLine(rich), "\"Rich\" 1000000000000000 0 0 0 0 0 0 0 0 12/01/26\n")
      << "an amount grown past the limit in memory is saved at the limit";
}

// The hall of fame's money the same way: an entry of huge money was written
// back longer than the line the next update reads, and lost its date.
TEST(HallOfFameLimitsTest, HugeMoneyIsHeldAtTheLimitAndKeepsItsDate) {
  struct Case {
    const char* Line;
    double Read;
    const char* Written;
  };
  const Case cases[] = {
      {"Rich 1e300 11/01/26", 1e15, "Rich 1000000000000000 11/01/26\n"},
      {"Owes -1e300 11/01/26", -1e15, "Owes -1000000000000000 11/01/26\n"},
      {"Alice 750.5 02/01/26", 750.5, "Alice 750 02/01/26\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    HofEntry entry;
    ASSERT_EQ(SplitHofLine(c.Line, entry), HofSplit::Entry);
    EXPECT_EQ(entry.Bucks, c.Read);
    EXPECT_EQ(HofLine(entry), c.Written);
    bool added = false;
    const std::string entered =
        EnterHallOfFame(std::string(c.Line) + "\n", HofEntry{"New", 1e300, "12/01/26"}, added);
    EXPECT_TRUE(added);
    EXPECT_EQ(entered, std::string("New 1000000000000000 12/01/26\n") + c.Written)
        << "the richer new famer first, written at the limit";
  }
}

}  // namespace

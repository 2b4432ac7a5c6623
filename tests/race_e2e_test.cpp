// A race from the main menu, with the game started as a BBS starts it: the
// race's changes reach the roster file when the caller quits, and a session
// that ends inside a race still saves what the visit had changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_e2e.h"
#include "game_support.h"
#include "platform.h"
#include "roster.h"

namespace {

double Today() { return EncodeDateTime(2026, 12, 14); }
const std::string kComputer = "Computer                ";
const std::string kConfig = "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n";

std::vector<Players> Roster(const std::string& AText) {
  std::vector<Players> records;
  size_t start = 0;
  for (size_t end = AText.find('\n'); end != std::string::npos; end = AText.find('\n', start)) {
    Players record;
    std::string message;
    if (ParseRosterLine(AText.substr(start, end - start), record, message)) records.push_back(record);
    start = end + 1;
  }
  return records;
}

const Players* Find(const std::vector<Players>& ARoster, const std::string& AName) {
  for (const Players& p : ARoster) {
    if (p.Name == AName) return &p;
  }
  return nullptr;
}

class RaceE2ETest : public ::testing::Test {
 protected:
  GameStart Start(uint32_t ASeed = 1) const {
    GameStart start;
    start.Program = NITROTH_BIN;
    start.Dir = Dir.Path();
    start.DropFile = true;
    start.Alias = "Nightowl";
    start.Env = GameFastEnv(Today(), ASeed);
    return start;
  }

  GameWorkDir Dir;
};

TEST_F(RaceE2ETest, ARaceFromTheMainMenuReachesTheRosterFile) {
  Dir.Write("Nitroth.CFG", kConfig);
  Dir.Write("Plyrfile.dta", "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/14/26\n");
  GameNode node(Start());
  ASSERT_TRUE(node.Started());
  const TE2EResult result = GameRaceOnceAndQuit(node, "GBY");
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitCode, 0);

  const std::string text = node.PlainReceived();
  const bool won = text.find("You WIN !!!!") != std::string::npos;
  EXPECT_NE(won, text.find("Computer WINS !!!!") != std::string::npos) << "exactly one winner";
  const std::vector<Players> roster = Roster(Dir.Read("Plyrfile.dta"));
  const Players* caller = Find(roster, "Nightowl");
  const Players* computer = Find(roster, kComputer);
  ASSERT_NE(caller, nullptr);
  ASSERT_NE(computer, nullptr);
  EXPECT_EQ(caller->RaceCnt, 1);
  EXPECT_EQ(caller->Won, won ? 1 : 0);
  EXPECT_EQ(caller->Lost, won ? 0 : 1);
  EXPECT_EQ(computer->Won, won ? 0 : 1);
  EXPECT_EQ(computer->Lost, won ? 1 : 0);
  EXPECT_EQ(caller->Money, won ? 20000 : 10000);
  EXPECT_EQ(computer->Money, won ? 10000 : 20000);
  // A new car (car 1, engine 1) wears by 1 and 1.
  EXPECT_EQ(caller->Tires, 99);
  EXPECT_EQ(caller->EngineWear, 99);
  EXPECT_EQ(computer->Tires, 61 - 2);
  EXPECT_EQ(computer->EngineWear, 72 - 2);
}

// A player whose name begins like the computer's is a player: a caller who
// races without choosing an opponent races the computer, and the player's
// record takes neither the wear nor the payout.
TEST_F(RaceE2ETest, APlayerNamedLikeTheComputerIsNotTheComputerOpponent) {
  const std::string kid = "\"ComputerKid\" 50000 9 9 100 100 100 0 0 0 12/01/26\n";
  Dir.Write("Nitroth.CFG", kConfig);
  Dir.Write("Plyrfile.dta", "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/14/26\n" + kid);
  GameStart start = Start();
  start.Alias = "Amy";
  GameNode node(start);
  ASSERT_TRUE(node.Started());
  const TE2EResult result = GameRaceOnceAndQuit(node, "GBY");
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitCode, 0);

  const std::string file = Dir.Read("Plyrfile.dta");
  EXPECT_NE(file.find(kid), std::string::npos) << file;
  const std::vector<Players> roster = Roster(file);
  const Players* computer = Find(roster, kComputer);
  const Players* caller = Find(roster, "Amy");
  ASSERT_NE(computer, nullptr);
  ASSERT_NE(caller, nullptr);
  EXPECT_EQ(computer->Won + computer->Lost, 1) << file;
  EXPECT_EQ(caller->Won + caller->Lost, 1) << file;
}

TEST_F(RaceE2ETest, ASessionEndingInsideARaceKeepsTheWearDrawnBeforeTheLights) {
  struct Case {
    const char* What;
    bool HangUp;
    int32_t Minutes;
    const char* Farewell;  // empty for none
  };
  const Case cases[] = {
      {"the caller hangs up during the lights", true, 60, ""},
      {"the caller sits idle waiting for green", false, 60, "Idle Time Limit Exceeded"},
      {"the caller's time runs out in the race", false, 1, "Your Time Has Expired"},
  };
  // The seeds whose first draws after the two car colours wear a car worth
  // more than 100,000,000 come first; any seed may do if the game draws
  // more before the race.
  std::vector<uint32_t> seeds;
  for (uint32_t seed = 1; seed <= 200 && seeds.size() < 3; ++seed) {
    PlatformSetSeed(seed);
    PlatformRandom();
    PlatformRandom();
    if (PlatformRandom() * 30 > 27 || PlatformRandom() * 30 >= 28) seeds.push_back(seed);
  }
  for (uint32_t seed = 1; seed <= 30; ++seed) seeds.push_back(seed);

  const std::string callerLine = "\"Nightowl\" 150000000 2 3 100 90 100 0 0 0 12/14/26\n";
  // The computer cannot start, so the race waits for the caller's key.
  const std::string computerLine = "\"" + kComputer + "\" 10000 3 5 72 88 5 0 0 0 12/14/26\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    bool worn = false;
    for (size_t i = 0; i < seeds.size() && !worn; ++i) {
      Dir.Write("Nitroth.CFG", kConfig);
      Dir.Write("Plyrfile.dta", computerLine + callerLine);
      GameStart start = Start(seeds[i]);
      start.Minutes = c.Minutes;
      GameNode node(start);
      ASSERT_TRUE(node.Started());
      node.Type("GB");
      ASSERT_TRUE(node.WaitFor("Ready to RACE ??? "));
      node.Type("Y");
      if (c.HangUp) node.StopSending();
      const TE2EResult result = node.Finish();
      ASSERT_TRUE(result.Exited);
      EXPECT_EQ(result.ExitCode, 0);
      const std::string text = node.PlainReceived();
      if (*c.Farewell != '\0') {
        EXPECT_NE(text.find(c.Farewell), std::string::npos);
      }
      EXPECT_EQ(text.find("Press [Enter]"), std::string::npos) << "the race did not end";
      const std::vector<Players> roster = Roster(Dir.Read("Plyrfile.dta"));
      const Players* caller = Find(roster, "Nightowl");
      ASSERT_NE(caller, nullptr);
      EXPECT_EQ(caller->RaceCnt, 1) << "taken from the day's races before the lights";
      EXPECT_EQ(caller->Won + caller->Lost, 0) << "and never finished";
      worn = caller->Tires != 100 || caller->EngineWear != 100;
      if (worn) {
        EXPECT_TRUE((caller->Tires == 55 && caller->EngineWear == 100) ||
                    (caller->Tires == 100 && caller->EngineWear == 55))
            << caller->Tires << " " << caller->EngineWear;
      }
    }
    EXPECT_TRUE(worn) << "no seed wore the car";
  }
}

}  // namespace

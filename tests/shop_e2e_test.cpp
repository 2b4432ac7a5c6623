// The pit row, the wager and the race through the real game: what the caller
// saw at the end is what the roster file holds, the engine dealer locks his
// door on a caller who keeps walking out, and what two nodes did at once all
// reaches the roster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "game_e2e.h"
#include "game_screen.h"
#include "game_support.h"
#include "numbers.h"
#include "platform.h"
#include "roster.h"

namespace {

double Today() { return EncodeDateTime(2026, 12, 14); }
const std::string kConfig = "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n";
const std::string kComputerLine =
    "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/14/26\n";
const std::string kMainMenu = " Selection? =>";
const std::string kTrackMenu = "Quit To Main Menu Selection?  ";
const std::string kPitMenu = "Quit To Race Menu Selection?  ";
const std::string kLockOut = " The Engine Dealer Gets Tired of You Bugging";

// The caller's side of a session: each step waits for the next showing of a
// text not yet answered and types the answer. After a text that never came
// the rest of the script is passed over.
class Script {
 public:
  explicit Script(GameNode& ANode) : FNode(ANode) {}

  void At(const std::string& AText, const std::string& AKeys) {
    if (FFailed) return;
    const int count = ++FSeen[AText];
    if (!FNode.WaitFor(AText, count)) {
      ADD_FAILURE() << "never came: \"" << AText << "\" #" << count;
      FFailed = true;
      return;
    }
    FNode.Type(AKeys);
  }
  bool Failed() const { return FFailed; }

 private:
  GameNode& FNode;
  std::map<std::string, int> FSeen;
  bool FFailed = false;
};

std::vector<Players> RosterRecords(const std::string& ARoster) {
  std::vector<Players> records;
  size_t pos = 0;
  Players record;
  std::string message;
  while (pos < ARoster.size()) {
    const size_t end = ARoster.find('\n', pos);
    const std::string line = ARoster.substr(pos, end - pos);
    pos = end == std::string::npos ? ARoster.size() : end + 1;
    if (ParseRosterLine(line, record, message)) records.push_back(record);
  }
  return records;
}

Players RosterRecord(const std::string& ARoster, const std::string& AName) {
  for (const Players& record : RosterRecords(ARoster)) {
    if (record.Name == AName) return record;
  }
  ADD_FAILURE() << "no record for " << AName << " in\n" << ARoster;
  return Players{};
}

// A whole number from a screen row, from AColumn up to the first blank or
// percent sign, commas and the dollar sign passed over.
double NumberAt(const GameScreen& AScreen, int ARow, int AColumn) {
  const std::string row = AScreen.Row(ARow);
  std::string digits;
  for (size_t i = static_cast<size_t>(AColumn - 1); i < row.size(); ++i) {
    const char c = row[i];
    if (c == '$' || c == ',' || (c == ' ' && digits.empty())) continue;
    if (c < '0' || c > '9') break;
    digits += c;
  }
  double value = -1;
  EXPECT_TRUE(TextToReal(digits, value)) << "row " << ARow << ": " << row;
  return value;
}

class ShopEndToEndTest : public ::testing::Test {
 protected:
  GameStart Start() const {
    GameStart start;
    start.Program = NITROTH_BIN;
    start.Dir = Dir.Path();
    start.DropFile = true;
    start.Alias = "Nightowl";
    start.Env = GameFastEnv(Today(), 3);
    return start;
  }
  // For two nodes at once, on the real clock: on the fake one a caller who
  // waits at a menu while the other node plays reaches the idle limit at once.
  // No alias: a caller handed over with -N -S.
  GameStart RealClockStart(const std::string& AAlias, int32_t ANode, uint32_t ASeed) const {
    GameStart start = Start();
    start.Node = ANode;
    start.DropFile = !AAlias.empty();
    start.Alias = AAlias;
    start.Env = {"DOORKIT_TEST_SEED=" + std::to_string(ASeed)};
    return start;
  }

  GameWorkDir Dir;
};

TEST_F(ShopEndToEndTest, FuelTiresAWagerAndARaceReachTheRosterAsShown) {
  Dir.Write("Nitroth.CFG", kConfig);
  Dir.Write("Plyrfile.dta",
            kComputerLine + "\"Nightowl\" 50000 2 2 90 40 70 0 0 0 12/14/26\n");
  GameNode node(Start());
  ASSERT_TRUE(node.Started());
  Script caller(node);
  caller.At(kMainMenu, "g");
  caller.At(kTrackMenu, "g");
  caller.At(kPitMenu, "f");
  caller.At("Want to Fill'er Up ??", "y");
  caller.At("Press [Enter]", "\r");
  caller.At(kPitMenu, "t");
  caller.At("Want to Buy New Tires ??", "y");
  caller.At("Press [Enter]", "\r");
  caller.At(kPitMenu, "q");
  caller.At(kTrackMenu, "w");
  caller.At(" 2. Place Wager With Opponent", "1");
  caller.At(" Enter Wager Amount..$ ", "5000\r");
  caller.At(kTrackMenu, "b");
  // No key after the green light: the caller's car never starts, and the
  // computer wins the race and with it the track's wager.
  caller.At("Ready to RACE ??? ", "y");
  caller.At("Press [Enter]", "\r");
  caller.At(kTrackMenu, "g");
  caller.At(kPitMenu, "l");
  caller.At("Press [Enter]", "");  // the car status box
  GameScreen shown;
  shown.Feed(node.Received());
  node.Type("\r");
  caller.At(kPitMenu, "q");
  caller.At(kTrackMenu, "q");
  caller.At(kMainMenu, "q");
  ASSERT_FALSE(caller.Failed());
  const TE2EResult result = node.Finish();
  ASSERT_TRUE(result.Exited);

  const std::string text = node.PlainReceived();
  EXPECT_NE(text.find("The Fill Up Cost You  $400"), std::string::npos);
  EXPECT_NE(text.find("The New Tires Cost You  $1,300"), std::string::npos);
  EXPECT_NE(text.find(" Max Bet = $48,300"), std::string::npos) << "50,000 less both";
  EXPECT_NE(text.find("You Paid $5,000"), std::string::npos) << text;

  const Players record = RosterRecord(Dir.Read("Plyrfile.dta"), "Nightowl");
  EXPECT_EQ(record.Money, NumberAt(shown, 7, 20)) << "the caller's panel";
  EXPECT_EQ(record.Money, 50000 - 400 - 1300 - 5000);
  EXPECT_EQ(record.Fuel, NumberAt(shown, 16, 41)) << "the car status box";
  EXPECT_EQ(record.Tires, NumberAt(shown, 17, 41));
  EXPECT_EQ(record.Fuel, 100) << "bought, and not burnt by a car that never started";
  EXPECT_EQ(record.Tires, 98) << "bought, then worn by the race";
  EXPECT_EQ(record.RaceCnt, 1);
}

TEST_F(ShopEndToEndTest, TheEngineDealerLocksOutAfterSixQuitVisits) {
  Dir.Write("Nitroth.CFG", kConfig);
  Dir.Write("Plyrfile.dta",
            kComputerLine + "\"Nightowl\" 50000 2 2 90 40 70 0 0 0 12/14/26\n");
  GameNode node(Start());
  ASSERT_TRUE(node.Started());
  Script caller(node);
  caller.At(kMainMenu, "g");
  caller.At(kTrackMenu, "g");
  for (int visit = 1; visit <= 6; ++visit) {
    caller.At(kPitMenu, "e");
    caller.At("[Y,n,q] ", "q");
  }
  caller.At(kPitMenu, "e");
  caller.At(" Press [Enter]", "x\r");  // any other key is swallowed
  caller.At(kPitMenu, "e");
  caller.At(" Press [Enter]", "\r");  // still locked
  caller.At(kPitMenu, "c");
  caller.At("[Y,n] ", "n");  // cars 3, 2 and 1; the car dealer resets the count
  caller.At("[Y,n] ", "n");
  caller.At("[Y,n] ", "n");
  caller.At(kPitMenu, "e");
  caller.At("[Y,n,q] ", "q");
  caller.At(kPitMenu, "q");
  caller.At(kTrackMenu, "q");
  caller.At(kMainMenu, "q");
  ASSERT_FALSE(caller.Failed());
  ASSERT_TRUE(node.Finish().Exited);
  const std::string text = node.PlainReceived();
  EXPECT_EQ(GameCount(text, kLockOut), 2);
  EXPECT_EQ(GameCount(text, "Your Current Engine is 90% New"), 7);
  EXPECT_EQ(RosterRecord(Dir.Read("Plyrfile.dta"), "Nightowl").Engine, 2) << "nothing bought";
}

// ---- Two nodes at once --------------------------------------------------------------

// No pause between the steps of a race.
const std::string kQuickRaceConfig = "Default SysOp\nDefault BBS\n0\n0\n60\n0\n0\n1\n1\n";

// A sabotage saved while its victim plays on another node stands after the
// victim's own save, and the victim's race still counts.
TEST_F(ShopEndToEndTest, ASabotageStandsAfterItsVictimsLaterSave) {
  struct Car {
    int Engine;
    int32_t Wear;
    int32_t Tires;
  };
  struct Case {
    const char* What;
    uint32_t Seed;  // one whose agents' first success is this effect
    const char* Effect;
    Car Sabotaged;
    Car Raced;  // Bob races his car as stored: car 2 with engine 2 wears the tires by
                // 2 % and the engine by 2 %, with the sabotaged engine 1 the tires by 1 %
  };
  const Case cases[] = {
      {"the tires", 5, "Opponent's tires are destroyed.", {2, 90, 0}, {2, 88, 0}},
      {"the engine", 2, "Opponent's engine is blown.", {1, 0, 90}, {1, 0, 89}},
  };
  const auto expectCar = [](const Players& ARecord, const Car& AWant) {
    EXPECT_EQ(ARecord.Engine, AWant.Engine);
    EXPECT_EQ(ARecord.EngineWear, AWant.Wear);
    EXPECT_EQ(ARecord.Tires, AWant.Tires);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write("Nitroth.CFG", kQuickRaceConfig);
    Dir.Write("Plyrfile.dta", kComputerLine +
                                  "\"Bob\" 20000 2 2 90 90 90 0 0 0 12/01/26\n"
                                  "\"Amy\" 5000000 1 1 100 100 100 0 0 0 12/01/26\n");
    GameNode bob(RealClockStart("Bob", 2, c.Seed));
    Script bobCaller(bob);
    bobCaller.At(kMainMenu, "g");
    ASSERT_TRUE(bob.WaitFor(kTrackMenu));

    GameNode amy(RealClockStart("Amy", 1, c.Seed));
    Script amyCaller(amy);
    amyCaller.At(kMainMenu, "g");
    amyCaller.At(kTrackMenu, "s");
    amyCaller.At(" Race Against Bob", "y");
    amyCaller.At(" Race Against Computer", "n");
    amyCaller.At(kTrackMenu, "g");
    const auto succeeded = [&amy] {
      return amy.PlainReceived().find("Sabotage successful!") != std::string::npos;
    };
    // Agents until one succeeds; each takes one of Amy's races.
    for (int hired = 0; hired < RacePerDay && !succeeded() && !amyCaller.Failed(); ++hired) {
      amyCaller.At(kPitMenu, "s");
      amyCaller.At("Want to Hire the Agent? ", "y");
      amyCaller.At("Press [Enter] to continue.", "\r");
    }
    amyCaller.At(kPitMenu, "q");
    amyCaller.At(kTrackMenu, "q");
    amyCaller.At(kMainMenu, "q");
    ASSERT_FALSE(amyCaller.Failed());
    ASSERT_TRUE(amy.Finish().Exited);
    ASSERT_NE(amy.PlainReceived().find(c.Effect), std::string::npos) << amy.PlainReceived();
    {
      SCOPED_TRACE("Amy's save");
      expectCar(RosterRecord(Dir.Read("Plyrfile.dta"), "Bob"), c.Sabotaged);
    }

    bobCaller.At(kTrackMenu, "w");
    bobCaller.At(" 2. Place Wager With Opponent", "1");
    bobCaller.At(" Enter Wager Amount..$ ", "1000\r");
    bobCaller.At(kTrackMenu, "b");
    bobCaller.At("Ready to RACE ??? ", "y");
    bobCaller.At("Press <Enter> on Green Light", " ");
    bobCaller.At("Press [Enter]", "\r");
    bobCaller.At(kTrackMenu, "q");
    bobCaller.At(kMainMenu, "q");
    ASSERT_FALSE(bobCaller.Failed());
    ASSERT_TRUE(bob.Finish().Exited);

    const Players saved = RosterRecord(Dir.Read("Plyrfile.dta"), "Bob");
    expectCar(saved, c.Raced);
    EXPECT_EQ(saved.Won + saved.Lost, 1) << "the race counts";
    EXPECT_EQ(saved.RaceCnt, 1);
    EXPECT_EQ(saved.Money, saved.Won == 1 ? 31000 : 19000) << "and so does the wager";
  }
}

// Records without a name (callers handed over with -N -S) share name and
// date; another node's sort reorders them in the file, and the race still
// lands on the record it was run with.
TEST_F(ShopEndToEndTest, ARaceLandsOnItsNamelessRecordAfterAnotherNodesSort) {
  const std::string poor = "\"\" 5000 3 4 80 80 80 0 3 0 12/01/26";
  const std::string rich = "\"\" 20000 2 2 90 90 90 4 0 0 12/01/26";
  Dir.Write("Nitroth.CFG", kQuickRaceConfig);
  Dir.Write("Plyrfile.dta", kComputerLine + poor + "\n" + rich + "\n");
  GameNode amy(RealClockStart("Amy", 1, 1));
  Script amyCaller(amy);
  amyCaller.At(kMainMenu, "g");
  amyCaller.At(kTrackMenu, "s");
  amyCaller.At(" Race Against ", "n");  // the $20,000 record
  amyCaller.At(" Race Against ", "n");  // the computer
  amyCaller.At(" Race Against ", "y");  // the $5,000 record
  amyCaller.At(kTrackMenu, "b");
  amyCaller.At("Ready to RACE ??? ", "y");
  amyCaller.At("Press <Enter> on Green Light", " ");
  amyCaller.At("Press [Enter]", "\r");
  ASSERT_FALSE(amyCaller.Failed());
  ASSERT_TRUE(amy.WaitFor(kTrackMenu, 3));

  GameNode other(RealClockStart("", 2, 1));
  Script otherCaller(other);
  otherCaller.At(kMainMenu, "r");
  otherCaller.At(" Press Any Key.. ", "\r");
  otherCaller.At(kMainMenu, "q");
  ASSERT_FALSE(otherCaller.Failed());
  ASSERT_TRUE(other.Finish().Exited);
  const std::string sorted = Dir.Read("Plyrfile.dta");
  ASSERT_LT(sorted.find(rich), sorted.find(poor)) << "the sort put the richer first\n" << sorted;

  amyCaller.At(kTrackMenu, "q");
  amyCaller.At(kMainMenu, "q");
  ASSERT_FALSE(amyCaller.Failed());
  ASSERT_TRUE(amy.Finish().Exited);
  const std::string file = Dir.Read("Plyrfile.dta");
  EXPECT_EQ(GameCount(file, rich + "\n"), 1) << "the $20,000 record as the sort left it\n" << file;
  EXPECT_EQ(GameCount(file, poor + "\n"), 0) << "the $5,000 record took the race\n" << file;
  // Of the nameless records of that date, the one without the 4 wins.
  Players raced;
  for (const Players& record : RosterRecords(file)) {
    if (record.Name.empty() && record.PlyrDate == "12/01/26" && record.Won != 4) raced = record;
  }
  EXPECT_EQ(raced.Won + raced.Lost, 4) << file;
  EXPECT_EQ(raced.Money, raced.Won == 1 ? 15000 : 5000);
  EXPECT_EQ(raced.Car, 3);
  EXPECT_EQ(raced.Engine, 4);
  EXPECT_EQ(raced.EngineWear, 80 - 2) << "car 3 wears the engine by 2 %";
}

// Bob and Amy play at once, both in the game before either changes anything:
// each purchase, sabotage and race is saved as it is made, so Bob's record
// ends as their changes give it in the order they made them, whichever of
// the two quits last.
TEST_F(ShopEndToEndTest, ChangesOnTwoNodesStandInTheOrderTheyWereMade) {
  enum class Move { BuyTires, RenewEngine, Race, Sabotage, Quit };
  struct Step {
    bool Bob;  // false: Amy
    Move What;
  };
  struct Case {
    const char* What;
    uint32_t AmySeed;  // one whose agents' first success is Effect
    const char* Effect;
    std::string Bob;   // his roster line
    std::vector<Step> Steps;
    Players Saved;     // Bob's car and money at the end
  };
  const auto car = [](int32_t ATires, int AEngine, int32_t AWear, double AMoney) {
    Players p;
    p.Tires = ATires;
    p.Engine = static_cast<uint8_t>(AEngine);
    p.EngineWear = AWear;
    p.Money = AMoney;
    return p;
  };
  const std::string bob = "\"Bob\" 100000 2 5 60 100 40 0 0 0 12/01/26\n";
  const std::string wornBob = "\"Bob\" 100000 2 5 45 100 40 0 0 0 12/01/26\n";
  const Case cases[] = {
      {"Bob buys tires; Amy destroys them and quits; Bob quits", 5,
       "Opponent's tires are destroyed.", bob,
       {{true, Move::BuyTires}, {false, Move::Sabotage}, {false, Move::Quit}, {true, Move::Quit}},
       car(0, 5, 60, 100000 - 1600)},
      // Priced from the tires as stored: destroyed, so at 0.
      {"Amy destroys Bob's tires; Bob buys tires and quits; Amy quits", 5,
       "Opponent's tires are destroyed.", bob,
       {{false, Move::Sabotage}, {true, Move::BuyTires}, {true, Move::Quit}, {false, Move::Quit}},
       car(100, 5, 60, 100000 - 2000)},
      {"Bob buys his own engine again; Amy blows it and quits; Bob quits", 2,
       "Opponent's engine is blown.", bob,
       {{true, Move::RenewEngine}, {false, Move::Sabotage}, {false, Move::Quit},
        {true, Move::Quit}},
       car(40, 1, 0, 100000 - 55000)},
      // Worn below 50 %, the engine blows at the start: engine 3 at 0 %, and
      // the race wears the tires by 3 %.
      {"Bob's race blows his engine; Amy blows it again and quits; Bob quits", 2,
       "Opponent's engine is blown.", wornBob,
       {{true, Move::Race}, {false, Move::Sabotage}, {false, Move::Quit}, {true, Move::Quit}},
       car(37, 1, 0, 100000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write("Nitroth.CFG", kQuickRaceConfig);
    Dir.Write("Plyrfile.dta", kComputerLine + c.Bob +
                                  "\"Amy\" 5000000 1 1 100 100 100 0 0 0 12/01/26\n");
    std::remove((Dir.Path() + "/recentnews.txt").c_str());
    GameNode bobNode(RealClockStart("Bob", 2, 1));
    Script bobCaller(bobNode);
    bobCaller.At(kMainMenu, "g");
    bobCaller.At(kTrackMenu, "g");
    GameNode amyNode(RealClockStart("Amy", 1, c.AmySeed));
    Script amyCaller(amyNode);
    amyCaller.At(kMainMenu, "g");
    amyCaller.At(kTrackMenu, "s");
    amyCaller.At(" Race Against Bob", "y");
    amyCaller.At(" Race Against Computer", "n");
    amyCaller.At(kTrackMenu, "g");
    ASSERT_TRUE(bobNode.WaitFor(kPitMenu));
    ASSERT_TRUE(amyNode.WaitFor(kPitMenu));

    for (const Step& step : c.Steps) {
      GameNode& node = step.Bob ? bobNode : amyNode;
      Script& caller = step.Bob ? bobCaller : amyCaller;
      switch (step.What) {
        case Move::BuyTires:
          caller.At(kPitMenu, "t");
          caller.At("Want to Buy New Tires ??", "y");
          caller.At("Press [Enter]", "\r");
          break;
        case Move::RenewEngine:
          caller.At(kPitMenu, "e");
          caller.At("[Y,n,q] ", "n");  // the next better engine
          caller.At("[Y,n,q] ", "y");  // the own model again
          caller.At("Press [Enter]", "\r");
          break;
        case Move::Race:
          caller.At(kPitMenu, "q");
          caller.At(kTrackMenu, "b");
          caller.At("Ready to RACE ??? ", "y");
          caller.At("Press [Enter]", "\r");
          caller.At(kTrackMenu, "g");
          break;
        case Move::Sabotage:
          // Agents until one succeeds; each takes one of Amy's races.
          for (int hired = 0; hired < RacePerDay && !amyCaller.Failed() &&
                              amyNode.PlainReceived().find(c.Effect) == std::string::npos;
               ++hired) {
            caller.At(kPitMenu, "s");
            caller.At("Want to Hire the Agent? ", "y");
            caller.At("Press [Enter] to continue.", "\r");
          }
          break;
        case Move::Quit:
          caller.At(kPitMenu, "q");
          caller.At(kTrackMenu, "q");
          caller.At(kMainMenu, "q");
          ASSERT_FALSE(caller.Failed());
          ASSERT_TRUE(node.Finish().Exited);
          break;
      }
      // Each move's last answer went to a prompt shown after its save.
      ASSERT_FALSE(caller.Failed());
    }
    ASSERT_NE(amyNode.PlainReceived().find(c.Effect), std::string::npos)
        << amyNode.PlainReceived();
    const std::string file = Dir.Read("Plyrfile.dta");
    const Players saved = RosterRecord(file, "Bob");
    EXPECT_EQ(saved.Tires, c.Saved.Tires) << file;
    EXPECT_EQ(saved.Engine, c.Saved.Engine) << file;
    EXPECT_EQ(saved.EngineWear, c.Saved.EngineWear) << file;
    EXPECT_EQ(saved.Money, c.Saved.Money) << "what Bob paid, once\n" << file;
  }
}

// Two records alike without a name; Carol races the first on one node and
// Amy the second on another at the same time, each losing by a red light:
// each record took one race, whoever quits first.
TEST_F(ShopEndToEndTest, TwoNodesRacingRecordsAlikeGiveEachOneRace) {
  const std::string nameless = "\"\" 10000 1 1 100 100 100 0 0 0 12/01/26\n";
  Dir.Write("Nitroth.CFG", kQuickRaceConfig);
  // In the order a sort keeps: richest first.
  Dir.Write("Plyrfile.dta", "\"Carol\" 60000 1 1 100 100 100 0 0 0 12/01/26\n"
                            "\"Amy\" 50000 1 1 100 100 100 0 0 0 12/01/26\n" +
                                nameless + nameless +
                                "\"Computer                \" 9000 3 5 72 88 61 0 0 0 12/14/26\n");
  GameNode carol(RealClockStart("Carol", 2, 1));
  GameNode amy(RealClockStart("Amy", 1, 1));
  Script carolCaller(carol);
  Script amyCaller(amy);
  for (Script* caller : {&carolCaller, &amyCaller}) {
    caller->At(kMainMenu, "g");
    caller->At(kTrackMenu, "s");
  }
  // Every other player is offered: Amy or Carol, the two records, the computer.
  for (const char* answer : {"n", "y", "n", "n"}) carolCaller.At(" Race Against ", answer);
  for (const char* answer : {"n", "n", "y", "n"}) amyCaller.At(" Race Against ", answer);
  for (Script* caller : {&carolCaller, &amyCaller}) {
    caller->At(kTrackMenu, "b");
    caller->At("Ready to RACE ??? ", "y");
    caller->At("Press <Enter> on Green Light", " ");
    caller->At("Press [Enter]", "\r");
    caller->At(kTrackMenu, "q");
  }
  for (Script* caller : {&carolCaller, &amyCaller}) caller->At(kMainMenu, "q");
  ASSERT_FALSE(carolCaller.Failed() || amyCaller.Failed());
  ASSERT_TRUE(carol.Finish().Exited);
  ASSERT_TRUE(amy.Finish().Exited);
  for (GameNode* node : {&carol, &amy}) {
    EXPECT_NE(node->PlainReceived().find("You REDLIGHTED !!!!"), std::string::npos);
  }
  const std::string file = Dir.Read("Plyrfile.dta");
  int records = 0;
  for (const Players& record : RosterRecords(file)) {
    if (!record.Name.empty()) continue;
    ++records;
    EXPECT_EQ(record.Money, 20000) << file;
    EXPECT_EQ(record.Won, 1) << file;
    EXPECT_EQ(record.Lost, 0) << file;
  }
  EXPECT_EQ(records, 2) << file;
}

// ---- One player on two nodes -------------------------------------------------------

// Twin plays on two nodes at once. Each purchase and race is checked against
// the record as stored, so what one node spent the other cannot spend again
// and the day's last race is run once.
class TwinNodesTest : public ShopEndToEndTest {
 protected:
  void Begin(const std::string& ATwin) {
    Dir.Write("Nitroth.CFG", kQuickRaceConfig);
    Dir.Write("Plyrfile.dta", kComputerLine + ATwin);
  }
  // Twin's money as stored never goes below 0.
  void ExpectStoredMoneyNotNegative() {
    EXPECT_GE(RosterRecord(Dir.Read("Plyrfile.dta"), "Twin").Money, 0)
        << Dir.Read("Plyrfile.dta");
  }
};

TEST_F(TwinNodesTest, MoneySpentOnOneNodeCannotBeSpentOnTheOther) {
  Begin("\"Twin\" 30000 1 1 100 100 100 0 0 0 12/01/26\n");
  GameNode a(RealClockStart("Twin", 1, 1));
  GameNode b(RealClockStart("Twin", 2, 1));
  Script onA(a);
  Script onB(b);
  for (Script* caller : {&onA, &onB}) {
    caller->At(kMainMenu, "g");
    caller->At(kTrackMenu, "g");
  }
  // Node A buys the Firebird; its purchase is saved before its answer shows.
  onA.At(kPitMenu, "c");
  onA.At("[Y,n] ", "y");
  onA.At("Press [Enter]", "\r");
  ASSERT_FALSE(onA.Failed());
  ExpectStoredMoneyNotNegative();
  // Node B, which loaded the $30,000 too, is offered the car after A's, from
  // the record as stored, and what A left is too little for it.
  onB.At(kPitMenu, "c");
  onB.At("[Y,n] ", "y");
  onB.At("Press [Enter]", "\r");
  ASSERT_FALSE(onB.Failed());
  ExpectStoredMoneyNotNegative();
  // What is left still buys a fill-up.
  onB.At(kPitMenu, "f");
  onB.At("Want to Fill'er Up ??", "y");
  onB.At("Press [Enter]", "\r");
  for (Script* caller : {&onA, &onB}) {
    caller->At(kPitMenu, "q");
    caller->At(kTrackMenu, "q");
    caller->At(kMainMenu, "q");
  }
  ASSERT_FALSE(onA.Failed() || onB.Failed());
  ASSERT_TRUE(a.Finish().Exited);
  ASSERT_TRUE(b.Finish().Exited);

  const std::string onAText = a.PlainReceived();
  const std::string onBText = b.PlainReceived();
  EXPECT_NE(onAText.find("Buy a New Firebird       For  $18,500"), std::string::npos) << onAText;
  EXPECT_NE(onBText.find("Buy a New Fiero          For  $19,500"), std::string::npos) << onBText;
  EXPECT_NE(onAText.find("You Got it!!"), std::string::npos) << onAText;
  EXPECT_NE(onBText.find("You Don't Have Enough Money!!!"), std::string::npos) << onBText;
  EXPECT_EQ(onBText.find("You Got it!!"), std::string::npos);
  EXPECT_NE(onBText.find("The Fill Up Cost You  $100"), std::string::npos);
  const Players twin = RosterRecord(Dir.Read("Plyrfile.dta"), "Twin");
  EXPECT_EQ(twin.Money, 30000 - 18500 - 100) << Dir.Read("Plyrfile.dta");
  EXPECT_EQ(twin.Car, 2);
}

TEST_F(TwinNodesTest, TheDaysLastRaceIsRunOnOneNodeOnly) {
  Begin("\"Twin\" 30000 1 1 100 100 100 0 0 9 12/01/26\n");
  GameNode a(RealClockStart("Twin", 1, 1));
  GameNode b(RealClockStart("Twin", 2, 1));
  Script onA(a);
  Script onB(b);
  for (Script* caller : {&onA, &onB}) caller->At(kMainMenu, "g");
  onA.At(kTrackMenu, "b");
  onA.At("Ready to RACE ??? ", "y");
  onA.At("Press <Enter> on Green Light", " ");
  onA.At("Press [Enter]", "\r");
  ASSERT_FALSE(onA.Failed());
  // Node B still shows the race it loaded; it is taken from the stored record.
  onB.At(kTrackMenu, "b");
  onB.At("Ready to RACE ??? ", "y");
  ASSERT_FALSE(onB.Failed());
  ASSERT_TRUE(b.WaitFor(kTrackMenu, 2));
  GameScreen shown;  // node B's answer
  shown.Feed(b.Received());
  for (Script* caller : {&onA, &onB}) {
    caller->At(kTrackMenu, "q");
    caller->At(kMainMenu, "q");
  }
  ASSERT_FALSE(onA.Failed() || onB.Failed());
  ASSERT_TRUE(a.Finish().Exited);
  ASSERT_TRUE(b.Finish().Exited);

  const std::string onBText = b.PlainReceived();
  EXPECT_EQ(GameCount(a.PlainReceived(), "Press <Enter> on Green Light"), 1);
  EXPECT_EQ(GameCount(onBText, "[B]  Begin Race"), 1) << "offered on B before A's race";
  EXPECT_EQ(GameCount(onBText, "Press <Enter> on Green Light"), 0) << "no lights on B";
  // The game's refusal: the menu and panel of a caller whose races are run.
  EXPECT_EQ(shown.FindRow("[B]  Begin Race"), 0);
  EXPECT_NE(shown.FindRow("[G]  Go to Pit"), 0);
  EXPECT_EQ(shown.Row(12).substr(19, 16), "Races Left..   0");
  const Players twin = RosterRecord(Dir.Read("Plyrfile.dta"), "Twin");
  EXPECT_EQ(twin.RaceCnt, 10) << Dir.Read("Plyrfile.dta");
  EXPECT_EQ(twin.Won + twin.Lost, 1) << "one race run";
}

// What is offered and what it costs come from the record as stored, not from
// what a node loaded: node B is offered the car and the engine after the ones
// node A bought, the car A buys while B's offer waits is not sold over, and
// an extra race costs a tenth of the money as stored.
TEST_F(TwinNodesTest, OffersAndPricesComeFromTheRecordAsStored) {
  Begin("\"Twin\" 200000 1 1 100 100 100 0 0 0 12/01/26\n");
  GameNode a(RealClockStart("Twin", 1, 1));
  GameNode b(RealClockStart("Twin", 2, 1));
  Script onA(a);
  Script onB(b);
  for (Script* caller : {&onA, &onB}) {
    caller->At(kMainMenu, "g");
    caller->At(kTrackMenu, "g");
  }
  // A buys the Firebird and the V8 305.
  onA.At(kPitMenu, "c");
  onA.At("[Y,n] ", "y");
  onA.At("Press [Enter]", "\r");
  onA.At(kPitMenu, "e");
  onA.At("[Y,n,q] ", "y");
  onA.At("Press [Enter]", "\r");
  ASSERT_FALSE(onA.Failed());
  // B is offered the Fiero; while B's offer waits, A buys the Fiero.
  onB.At(kPitMenu, "c");
  ASSERT_TRUE(b.WaitFor("[Y,n] "));
  onA.At(kPitMenu, "c");
  onA.At("[Y,n] ", "y");
  onA.At("Press [Enter]", "\r");
  ASSERT_FALSE(onA.Failed());
  onB.At("[Y,n] ", "y");
  onB.At("Press [Enter]", "\r");
  onB.At(kPitMenu, "e");
  onB.At("[Y,n,q] ", "q");
  onB.At(kPitMenu, "r");
  onB.At("Do you want to proceed? ", "y");
  onB.At("Press [Enter] to continue.", "\r");
  for (Script* caller : {&onA, &onB}) {
    caller->At(kPitMenu, "q");
    caller->At(kTrackMenu, "q");
    caller->At(kMainMenu, "q");
  }
  ASSERT_FALSE(onA.Failed() || onB.Failed());
  ASSERT_TRUE(a.Finish().Exited);
  ASSERT_TRUE(b.Finish().Exited);

  const std::string onAText = a.PlainReceived();
  const std::string onBText = b.PlainReceived();
  EXPECT_EQ(GameCount(onAText, "You Got it!!"), 3) << onAText;
  EXPECT_NE(onBText.find("Buy a New Fiero          For  $19,500"), std::string::npos) << onBText;
  EXPECT_EQ(onBText.find("Buy a New Firebird"), std::string::npos) << "the car A bought";
  EXPECT_NE(onBText.find("Your Car Was Changed on Another Node!!!"), std::string::npos);
  EXPECT_EQ(onBText.find("You Got it!!"), std::string::npos);
  EXPECT_NE(onBText.find("Buy a New V6 3800 SC   For  $17,000"), std::string::npos)
      << "the engine after A's";
  // A left $146,500: a race costs 1,000 to 5,999 and a tenth of that, where
  // the $200,000 B loaded would ask $21,000 at least.
  const std::string quote = "Buying an extra race will cost ";
  const size_t at = onBText.find(quote);
  ASSERT_NE(at, std::string::npos) << onBText;
  double cost = 0;
  std::string digits = onBText.substr(at + quote.size(), onBText.find(" credits.", at) -
                                                            (at + quote.size()));
  digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
  ASSERT_TRUE(TextToReal(digits, cost)) << digits;
  EXPECT_GE(cost, 1000 + 14650);
  EXPECT_LE(cost, 5999 + 14650);
  EXPECT_NE(onBText.find("Remaining credits: " + CommaPut(146500 - cost)), std::string::npos);
  const Players twin = RosterRecord(Dir.Read("Plyrfile.dta"), "Twin");
  EXPECT_EQ(twin.Car, 3) << Dir.Read("Plyrfile.dta");
  EXPECT_EQ(twin.Engine, 2);
  EXPECT_EQ(twin.Money, 146500 - cost) << "what A paid, and B's race";
  EXPECT_EQ(twin.RaceCnt, -1);
}

// A save during the visit that has to leave the caller's record out tells
// the caller why, in one line, at the main menu.
TEST_F(TwinNodesTest, ARecordLeftOutTellsWhy) {
  struct Case {
    const char* What;
    std::string Loaded;  // the roster at the caller's start
    std::string Saved;   // as another node left it before the caller's fill-up
    const char* Told;
  };
  std::string others;
  for (int i = 2; i < MaxPlayers; ++i) {
    others += "\"P" + std::to_string(i) + "\" 5000 1 1 100 100 100 0 0 0 12/01/26\n";
  }
  const std::string twin = "\"Twin\" 30000 1 1 100 90 100 0 0 0 12/01/26\n";
  const Case cases[] = {
      {"another node began a new month", kComputerLine + twin, kComputerLine,
       " A new month began on another node: a new game started without your record."},
      {"other nodes filled the roster", kComputerLine + others,
       kComputerLine + others + "\"Late\" 5000 1 1 100 100 100 0 0 0 12/01/26\n",
       " Your record could not be kept: the roster is full."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write("Nitroth.CFG", kQuickRaceConfig);
    Dir.Write("Plyrfile.dta", c.Loaded);
    GameNode node(RealClockStart("Twin", 1, 1));
    Script caller(node);
    caller.At(kMainMenu, "g");
    caller.At(kTrackMenu, "g");
    ASSERT_TRUE(node.WaitFor(kPitMenu));
    Dir.Write("Plyrfile.dta", c.Saved);
    caller.At(kPitMenu, "f");
    caller.At("Want to Fill'er Up ??", "y");
    caller.At("Press [Enter]", "\r");
    caller.At(" Press Any Key.. ", "\r");
    ASSERT_FALSE(caller.Failed());
    ASSERT_TRUE(node.Finish().Exited);
    GameScreen shown;  // before the quit clears it
    shown.Feed(node.Received().substr(0, node.Received().rfind(" Press Any Key.. ")));
    const int row = shown.FindRow(c.Told);
    ASSERT_NE(row, 0) << node.PlainReceived();
    EXPECT_EQ(shown.Row(row), c.Told);
    EXPECT_EQ(node.PlainReceived().find("The Fill Up Cost You"), std::string::npos);
    EXPECT_EQ(Dir.Read("Plyrfile.dta"), c.Saved) << "nobody else is lost";
  }
}

}  // namespace

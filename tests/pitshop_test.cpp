// The pit shop and the saboteur: the prices, each routine's money test at its
// boundary, the engine and car offers, extra races, the agent's outcomes and
// their news lines, and prices for callers too rich for 32 bits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "door.h"
#include "sharedfile.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "numbers.h"
#include "pitshop.h"
#include "platform.h"
#include "race_caller.h"
#include "roster.h"
#include "testio.h"

namespace {

// The computer's name as the roster stores it, padded to 24 characters.
const std::string kComputer = "Computer                ";

// Reads the whole file in binary, so line ends come back exactly as written.
std::string Slurp(const std::string& AName) {
  std::ifstream in(AName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first whole-number draw of Random(ARange) that a seed gives; the seed
// is put back for the code under test.
int32_t FirstInt(uint32_t ASeed, int32_t ARange) {
  // The seed is set again after the draw, so the routine under test makes this same draw first.
  PlatformSetSeed(ASeed);
  const int32_t draw = PlatformRandomInt(ARange);
  PlatformSetSeed(ASeed);
  return draw;
}

// Money M whose price with this draw, ADraw + 1000 + M div 10, leaves AOver
// dollars: M - M div 10 takes every whole value, so one is always near.
double MoneyLeaving(int32_t ADraw, double AOver) {
  // The price is ADraw + 1000 + trunc(M / 10), so M - trunc(M / 10) must equal ADraw + 1000 +
  // AOver. That difference grows by 0 or 1 per step of M, so counting up from a start below the
  // answer never skips it. With ADraw 0 and AOver 0 the target is 1000 and the start is 1091, and
  // M = 1111 gives 1111 - 111 = 1000.
  const double target = ADraw + 1000 + AOver;
  for (double m = std::floor(target / 0.9) - 20;; ++m) {
    if (m - std::trunc(m / 10) == target) return m;
  }
}

class PitShopTest : public ::testing::Test {
 protected:
  // The computer is in slot 1 and the caller in slot 2. PN points at the caller and PN2 at the
  // opponent the routines act on.
  void SetUp() override {
    GameResetRoster();
    PlayerCnt = 2;
    Player[1] = GameRecord(kComputer, 10000);
    Player[2] = GameRecord("Nightowl", 10000);
    PName = "Nightowl";
    PN = 2;
    PN2 = 1;
  }
  // The roster is global, so it is cleared for the next test.
  void TearDown() override { GameResetRoster(); }

  // Caller and Opponent read PN and PN2 on each call, so a test that moves them is followed.
  Players& Caller() { return Player[PN]; }
  Players& Opponent() { return Player[PN2]; }

  // Runs ARoutine with the caller's keys typed ahead; what the caller got.
  std::string Run(const std::function<void()>& ARoutine, const std::string& AKeys,
                  char ALeftOver = 0) {
    GameDoor door;
    // The left-over key goes in after the caller's keys. A routine that reads one key too many
    // takes it, and the check after the routine then sees a different key.
    door.Type(AKeys + (ALeftOver != 0 ? std::string(1, ALeftOver) : ""));
    ARoutine();
    if (ALeftOver != 0) {
      EXPECT_EQ(DoorReadKey(), ALeftOver) << "a key was taken too many";
    }
    return door.Output();
  }

  // Files written through Dir are read back by bare names such as RosterFileName and
  // recentnews.txt.
  GameWorkDir Dir;
};

// ---- Prices ------------------------------------------------------------------------

TEST_F(PitShopTest, FuelAndTirePrices) {
  struct Case {
    int32_t Value;
    double Fuel;
    double Tires;
  };
  // The cases fit a fuel price of 100 plus 5 per point below 100, and a tire price of 1000 plus 10
  // per point: value 50 gives 350 and 1500, and -10 gives 650 and 2100.
  const Case cases[] = {
      {100, 100, 1000}, {99, 105, 1010}, {50, 350, 1500}, {0, 600, 2000}, {-10, 650, 2100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(FuelCost(c.Value), c.Fuel);
    EXPECT_EQ(TiresCost(c.Value), c.Tires);
  }
}

TEST_F(PitShopTest, EnginePremiumByTheCallersMoney) {
  struct Case {
    const char* What;
    int32_t Engine;
    double Money;
    double ExtraCost;
    double Cost;
  };
  // For engine 9 these cases add a premium to 447,000. Above 100,000,000 the whole extra cost is
  // added, so 10,000,000 gives 10,447,000. Up to 100,000,000 it is a fifth, so 5,000,000 gives
  // 1,447,000. Up to 50,000,000 it is a tenth, and at 10,000,000 or less nothing. The premium is
  // rounded with ties to even, so 2.5 adds 2 and 3.5 adds 4.
  const Case cases[] = {
      {"above 100,000,000: all of it", 9, 200000000, 10000000, 10447000},
      {"rounded, ties to even", 9, 200000000, 2.5, 447002},
      {"rounded up", 9, 200000000, 3.5, 447004},
      {"exactly 100,000,000: a fifth", 9, 100000000, 5000000, 1447000},
      {"above 50,000,000: a fifth", 9, 60000000, 3000000, 1047000},
      {"exactly 50,000,000: a tenth", 9, 50000000, 2500000, 697000},
      {"above 10,000,000: a tenth", 9, 20000000, 1000000, 547000},
      {"exactly 10,000,000: none", 9, 10000000, 500000, 447000},
      {"a poor caller: none", 1, 10000, 999, 4000},
      {"a premium past 32 bits", 9, 300000000000.0, 29999999999.0, 30000446999.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(EngineCost(c.Engine, c.Money, c.ExtraCost), c.Cost);
  }
}

TEST_F(PitShopTest, RaceAndAgentPrices) {
  struct Case {
    const char* What;
    double Money;
    double Tenth;  // what the money adds to Random(5000) + 1000
  };
  // The tenth is cut toward zero: 10009.99 gives 1000, and -19.5 gives -1.
  const Case cases[] = {
      {"no money", 0, 0},
      {"a new player", 10000, 1000},
      {"the fraction goes first", 10009.99, 1000},
      {"negative money divides toward zero", -19.5, -1},
      {"past 32 bits", 30000000000.0, 3000000000.0},
      {"past 64 bits", 1e20, 1e19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The same seed before each RaceCost, so each case is priced from the same draw.
    const int32_t draw = FirstInt(11, 5000);
    const double cost = RaceCost(c.Money);
    EXPECT_EQ(cost, draw + 1000 + c.Tenth);
    // For positive money the price must be above zero; otherwise the check always holds.
    EXPECT_GT(cost, c.Money > 0 ? 0 : cost - 1) << "a rich caller's price stays positive";
  }
}

// ---- Fuel and tires ----------------------------------------------------------------

TEST_F(PitShopTest, FuelAndTiresAreBoughtOnlyWithMoreMoneyThanThePrice) {
  struct Case {
    const char* What;
    void (*Routine)();
    int32_t Players::*Field;
    int32_t Value;
    double Money;
    bool Bought;
    const char* Text;
  };
  // A fuel value of 40 is priced at 400, so 400 dollars is refused and 401 buys; tires at 0 are
  // priced at 2000. A full tank still charges 100, and tires at -5 are priced at 2050, which 5000
  // covers.
  const Case cases[] = {
      {"fuel, equal money", BuyFuel, &Players::Fuel, 40, 400, false,
       "Your Tank is 40% Full"
       "Want to Fill'er Up ?? [Y,n] Yes\r\n"
       "You Don't Have Enough Money!!!Press [Enter]"},
      {"fuel, a dollar more", BuyFuel, &Players::Fuel, 40, 401, true,
       "Your Tank is 40% Full"
       "Want to Fill'er Up ?? [Y,n] Yes\r\n"
       "The Fill Up Cost You  $400"},
      {"a full tank still costs 100", BuyFuel, &Players::Fuel, 100, 150, true,
       "The Fill Up Cost You  $100"},
      {"tires, equal money", BuyTires, &Players::Tires, 0, 2000, false,
       "Your Tires are 0% New"
       "Want to Buy New Tires ?? [Y,n] Yes\r\n"
       "You Don't Have Enough Money!!!Press [Enter]"},
      {"tires, a dollar more", BuyTires, &Players::Tires, 0, 2001, true,
       "The New Tires Cost You  $2,000"},
      {"a negative value is shown with its sign", BuyTires, &Players::Tires, -5, 5000, true,
       "Your Tires are -5% New"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Field is a member pointer, so one loop sets and checks either fuel or tires.
    Caller().*c.Field = c.Value;
    Caller().Money = c.Money;
    // Cleared so that the only condition flag seen afterwards is the one the purchase sets.
    Caller().ConditionsSet = 0;
    // y answers the question and Enter answers the "Press [Enter]".
    const std::string bytes = Run(c.Routine, "y\r");
    EXPECT_NE(GamePlainText(bytes).find(c.Text), std::string::npos) << GamePlainText(bytes);
    EXPECT_EQ(Caller().*c.Field, c.Bought ? 100 : c.Value);
    EXPECT_EQ(ConditionSet(Caller(), c.Field), c.Bought) << "bought is set, for the save";
    const double price = c.Routine == BuyFuel ? FuelCost(c.Value) : TiresCost(c.Value);
    EXPECT_EQ(Caller().Money, c.Bought ? c.Money - price : c.Money);
    GameScreen screen;
    screen.Feed(bytes);
    const std::string paid =
        c.Routine == BuyFuel ? "The Fill Up Cost You  $" : "The New Tires Cost You  $";
    // The dialogue starts at column 20, after 19 blanks, on rows 16 to 20.
    EXPECT_EQ(screen.Row(16).substr(19, 10), c.Routine == BuyFuel ? "Your Tank " : "Your Tires");
    EXPECT_EQ(screen.Row(17).substr(19, 10), c.Routine == BuyFuel ? "Want to Fi" : "Want to Bu");
    EXPECT_EQ(screen.Row(18), std::string(19, ' ') + (c.Bought ? paid + CommaPut(price)
                                                               : "You Don't Have Enough Money!!!"));
    EXPECT_EQ(screen.Foreground(20, 18), 15);
    EXPECT_EQ(screen.Row(20), std::string(19, ' ') + "Press [Enter]");
    if (c.Bought) {
      // Row 7 holds the caller's money in the panel, redrawn after a purchase.
      EXPECT_EQ(screen.Row(7), std::string(19, ' ') + "$" + CommaPut(Caller().Money))
          << "the caller's panel shows the new money";
    }
  }
}

TEST_F(PitShopTest, ANoToFuelOrTiresReturnsAtOnce) {
  // n must return without a "Press [Enter]" and must leave the next key, z, unread.
  for (void (*routine)() : {BuyFuel, BuyTires}) {
    Caller().Fuel = Caller().Tires = 30;
    const std::string text = GamePlainText(Run(routine, "n", 'z'));
    EXPECT_EQ(text.find("Press [Enter]"), std::string::npos) << text;
    EXPECT_EQ(Caller().Money, 10000);
    EXPECT_EQ(Caller().Fuel, 30);
    EXPECT_EQ(Caller().Tires, 30);
  }
}

// ---- Engines and cars ---------------------------------------------------------------

// The names offered, in order.
std::vector<std::string> Offers(const std::string& AText) {
  // Takes the text between each "Buy a New " and the next "For  $", so a name keeps the blanks it
  // is padded with.
  std::vector<std::string> names;
  const std::string mark = "Buy a New ";
  for (size_t at = AText.find(mark); at != std::string::npos; at = AText.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    names.push_back(AText.substr(start, AText.find("For  $", start) - start));
  }
  return names;
}

std::vector<std::string> Engines(std::initializer_list<int32_t> ANumbers) {
  std::vector<std::string> names;
  for (const int32_t n : ANumbers) names.push_back(EnginType[n]);
  return names;
}

std::vector<std::string> Cars(std::initializer_list<int32_t> ANumbers) {
  std::vector<std::string> names;
  for (const int32_t n : ANumbers) names.push_back(CarType[n]);
  return names;
}

TEST_F(PitShopTest, EngineOffersWalkDownFromTheNextBetterOne) {
  struct Case {
    const char* What;
    uint8_t Engine;
    double Money;
    std::string Keys;
    std::vector<std::string> Offered;
    bool Aborted;
    uint8_t EngineAfter;
    bool Waits;  // for Enter
  };
  // The walk starts one above the current engine, or at the engine itself for engine 9, and steps
  // down to 1. A no moves on, q stops the walk with aborted set, and Enter is ignored. A Y ends
  // the walk whether it buys or not, then waits for Enter. Engine 4 costs 22,500, so equal money
  // is refused and one dollar more buys.
  const std::vector<Case> cases = {
      {"engine 3, no to all", 3, 10000, "nnnn", Engines({4, 3, 2, 1}), false, 3, false},
      {"engine 9 is offered 9 again", 9, 10000, "nnnnnnnnn",
       Engines({9, 8, 7, 6, 5, 4, 3, 2, 1}), false, 9, false},
      {"a blown engine 0", 0, 10000, "n", Engines({1}), false, 0, false},
      {"engine 255 wraps to 0", 255, 10000, "n", Engines({1}), false, 255, false},
      {"Q at the first offer", 3, 10000, "q", Engines({4}), true, 3, false},
      {"Q later", 3, 10000, "nq", Engines({4, 3}), true, 3, false},
      {"Enter means nothing", 3, 10000, "\rq", Engines({4}), true, 3, false},
      {"Y without the money ends the walk", 3, 100, "y\r", Engines({4}), false, 3, true},
      {"Y with equal money is refused", 3, 22500, "y\r", Engines({4}), false, 3, true},
      {"Y with a dollar more buys", 3, 22501, "y\r", Engines({4}), false, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Caller().Engine = c.Engine;
    Caller().EngineWear = 40;
    Caller().Money = c.Money;
    Caller().ConditionsSet = 0;
    // Starts opposite to the expected value, so the check proves the routine wrote it.
    bool aborted = !c.Aborted;
    const std::string text =
        GamePlainText(Run([&] { BuyEngine(aborted); }, c.Keys, 'z'));
    EXPECT_EQ(Offers(text), c.Offered);
    EXPECT_EQ(aborted, c.Aborted);
    EXPECT_EQ(Caller().Engine, c.EngineAfter);
    // In these cases a purchase always changes the engine; buying the same model again is tested
    // below.
    const bool bought = c.EngineAfter != c.Engine;
    EXPECT_EQ(Caller().EngineWear, bought ? 100 : 40);
    EXPECT_EQ(ConditionSet(Caller(), &Players::EngineWear), bought);
    EXPECT_EQ(Caller().Money, bought ? c.Money - EngPrice[c.EngineAfter] : c.Money);
    EXPECT_EQ(text.find("Press [Enter]") != std::string::npos, c.Waits);
  }
}

TEST_F(PitShopTest, BuyingTheSameEngineRenewsIt) {
  Caller().Money = 50000;
  Caller().Engine = 3;
  Caller().EngineWear = 40;
  bool aborted = true;
  // n declines engine 4, and y buys engine 3 again for 17,000.
  const std::string bytes = Run([&] { BuyEngine(aborted); }, "ny\r");
  EXPECT_FALSE(aborted);
  EXPECT_EQ(Caller().Engine, 3);
  EXPECT_EQ(Caller().EngineWear, 100);
  EXPECT_EQ(Caller().Money, 50000 - 17000);
  GameScreen screen;
  screen.Feed(bytes);
  const std::string indent(19, ' ');
  EXPECT_EQ(screen.Row(16), indent + "Your Current Engine is 40% New");
  // Both offers print their name at the same place, so only the second name is left on row 17.
  EXPECT_EQ(screen.Row(17), indent + "Buy a New " + "V6 3800 SC") << "each name covers the last";
  // Column 30 is where the name begins: column 20 plus the 10 characters of "Buy a New ".
  EXPECT_EQ(screen.Foreground(30, 17), 14);
  EXPECT_EQ(screen.Row(18), indent + "For  $17,000 [Y,n,q] Yes");
  EXPECT_EQ(screen.Row(19), indent + "You Got it!!");
  EXPECT_EQ(screen.Row(20), indent + "Press [Enter]");
}

TEST_F(PitShopTest, ARichCallersEnginePremiumIsShownAndChargedInFull) {
  Caller().Money = 30000000000.0;  // a tenth does not fit 32 bits
  Caller().Engine = 8;
  // The premium is the first PlatformRandom draw of seed 3 times the tenth of the money,
  // 3,000,000,000, rounded to even. Above 100,000,000 it is charged in full over engine 9's
  // 447,000. The seed is set again so that BuyEngine draws the same value.
  PlatformSetSeed(3);
  const double draw = PlatformRandom();
  PlatformSetSeed(3);
  const double cost = 447000 + RoundToEven(draw * 3000000000.0);
  bool aborted = true;
  const std::string text = GamePlainText(Run([&] { BuyEngine(aborted); }, "y\r"));
  EXPECT_NE(text.find("For  $" + CommaPut(cost) + " [Y,n,q] Yes"), std::string::npos) << text;
  EXPECT_EQ(Caller().Money, 30000000000.0 - cost);
  EXPECT_EQ(Caller().Engine, 9);
}

TEST_F(PitShopTest, CarOffersWalkDownAndEnterIsAYes) {
  struct Case {
    const char* What;
    uint8_t Car;
    double Money;
    std::string Keys;
    std::vector<std::string> Offered;
    uint8_t CarAfter;
  };
  // Unlike the engine walk, Enter here means yes. Car 2 costs 18,500, so equal money is refused.
  // Car 255 brings no offer at all, and a refused Y ends the walk, as the car 5 case shows after
  // one no.
  const std::vector<Case> cases = {
      {"car 3, no to all", 3, 10000, "nnnn", Cars({4, 3, 2, 1}), 3},
      {"car 9 is offered 9 again", 9, 200000, "y\r", Cars({9}), 9},
      {"car 255 wraps to 0: no offer", 255, 10000, "", Cars({}), 255},
      {"Enter buys", 1, 30000, "\r\r", Cars({2}), 2},
      {"equal money is refused", 1, 18500, "y\r", Cars({2}), 1},
      {"a dollar more buys", 1, 18501, "y\r", Cars({2}), 2},
      {"too dear ends the walk", 5, 1000, "ny\r", Cars({6, 5}), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh record per case, so the money and the car start from the case alone.
    Caller() = GameRecord("Nightowl", c.Money);
    Caller().Car = c.Car;
    Caller().Fuel = 20;
    const std::string text = GamePlainText(Run(BuyCar, c.Keys, 'z'));
    EXPECT_EQ(Offers(text), c.Offered);
    EXPECT_EQ(Caller().Car, c.CarAfter);
    // A purchase needs a Y or Enter among the keys and the success line in the text.
    const bool bought = c.Keys.find_first_of("y\r") != std::string::npos &&
                        text.find("You Got it!!") != std::string::npos;
    EXPECT_EQ(Caller().Money, bought ? c.Money - CarPrice[c.CarAfter] : c.Money);
    EXPECT_EQ(Caller().Fuel, 20) << "a new car keeps the tank";
  }
  // Nine n's, one for each offer when the walk starts from car 9; one of those offers must be
  // priced at $149,000.
  Caller().Car = 9;
  EXPECT_NE(GamePlainText(Run(BuyCar, "n" "nnnnnnnn")).find("For  $149,000"), std::string::npos);
}

// ---- Extra races -----------------------------------------------------------------

TEST_F(PitShopTest, AnExtraRaceIsBoughtWithMoneyEqualToItsPrice) {
  struct Case {
    const char* What;
    double Over;  // money above the price
    std::string Keys;
    bool Bought;
    const char* Line;
  };
  // Unlike fuel, tires, engines and cars, money equal to the price buys the race. A bought race
  // lowers the race count from 0 to -1.
  const Case cases[] = {
      {"equal money", 0, "y\r", true, "You successfully purchased an extra race!"},
      {"a dollar short", -1, "y\r", false, "You do not have enough credits to buy a race."},
      {"declined", 0, "n\r", false, "Purchase canceled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const int32_t draw = FirstInt(5, 5000);
    // Money chosen so that exactly c.Over dollars remain after paying; the assert below checks
    // that arithmetic.
    const double money = MoneyLeaving(draw, c.Over);
    const double cost = draw + 1000 + std::trunc(money / 10);
    Caller().Money = money;
    Caller().RaceCnt = 0;
    const std::string bytes = Run(BuyRace, c.Keys, 'z');
    const std::string text = GamePlainText(bytes);
    EXPECT_NE(text.find(c.Line), std::string::npos) << text;
    EXPECT_EQ(Caller().RaceCnt, c.Bought ? -1 : 0);
    EXPECT_EQ(Caller().Money, c.Bought ? money - cost : money);
    ASSERT_EQ(money - cost, c.Over);
    if (c.Bought) {
      EXPECT_NE(text.find("Remaining credits: " + CommaPut(money - cost)), std::string::npos);
    }
  }
}

// A damaged roster line can hold the lowest race count there is; buying one
// more race must not wrap it round to a full day's races used.
TEST_F(PitShopTest, AnExtraRaceAtTheLowestRaceCountDoesNotWrap) {
  Caller().Money = 5000000;
  Caller().RaceCnt = INT32_MIN;
  Run(BuyRace, "y\r");
  EXPECT_EQ(Caller().RaceCnt, INT32_MIN);
}

TEST_F(PitShopTest, TheExtraRaceScreen) {
  // The money is 5,000,000, so the tenth is 500,000 and the price is the draw plus 501,000.
  const int32_t draw = FirstInt(9, 5000);
  Caller().Money = 5000000;
  const std::string bytes = Run(BuyRace, "y\r");
  const std::string cost = CommaPut(draw + 1000 + 500000);
  GameScreen screen;
  // 26 is the length of "Press [Enter] to continue.", so the screen stops at that prompt.
  screen.Feed(bytes.substr(0, bytes.find("Press [Enter] to continue.") + 26));
  struct Row {
    int Line;
    std::string Text;
    uint8_t Colour;
  };
  const Row rows[] = {
      {14, "  Buy Race", 15},
      {15, std::string(40, '\xCD'), 14},
      {16, "Buying an extra race will cost " + cost + " credits.", 11},
      {17, "Do you want to proceed?  [Y,n] Yes", 10},
      {19, "You successfully purchased an extra race!", 15},
      {20, "Remaining credits: " + CommaPut(5000000 - (draw + 1000 + 500000)), 15},
      {21, "Press [Enter] to continue.", 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(screen.Row(row.Line), std::string(19, ' ') + row.Text);
    // Column 20 is the first character of each row's text.
    EXPECT_EQ(screen.Foreground(20, row.Line), row.Colour);
  }
  screen.Feed(bytes.substr(bytes.find("Press [Enter] to continue.")));
  EXPECT_EQ(screen.Row(1), "     Finish") << "the track is drawn afresh";
}

TEST_F(PitShopTest, ARichCallersRacePriceIsShownAndChargedInFull) {
  // A tenth of 30,000,000,000 is 3,000,000,000, past what 32 bits hold; the price must be quoted
  // and charged in full.
  const int32_t draw = FirstInt(4, 5000);
  Caller().Money = 30000000000.0;
  const std::string text = GamePlainText(Run(BuyRace, "y\r"));
  const double cost = draw + 1000 + 3000000000.0;
  EXPECT_NE(text.find("Buying an extra race will cost " + CommaPut(cost) + " credits."),
            std::string::npos)
      << text;
  EXPECT_EQ(Caller().Money, 30000000000.0 - cost);
  EXPECT_EQ(Caller().RaceCnt, -1);
}

// ---- The saboteur ----------------------------------------------------------------

struct AgentDraws {
  // The three draws the saboteur makes, in this order: Random(5000) for the price, Random(100) for
  // the chance and Random(3) for the effect.
  int32_t Price;
  int32_t Chance;
  int32_t Effect;
};

AgentDraws PeekAgent(uint32_t ASeed) {
  // The seed is set again after peeking, so the code under test makes the same three draws.
  PlatformSetSeed(ASeed);
  AgentDraws draws;
  draws.Price = PlatformRandomInt(5000);
  draws.Chance = PlatformRandomInt(100);
  draws.Effect = PlatformRandomInt(3);
  PlatformSetSeed(ASeed);
  return draws;
}

// A seed that gives the outcome: an effect 0..2, or 3 for a failure.
uint32_t SeedFor(int32_t AOutcome) {
  // Scans seeds from 1 upward. A chance below 40 gives the effect, and anything else a failure.
  // Each PeekAgent leaves the seed set to the one it tried, so the seed that is found is also left
  // set, which MakeMove relies on.
  for (uint32_t seed = 1;; ++seed) {
    const AgentDraws draws = PeekAgent(seed);
    const int32_t outcome = draws.Chance < 40 ? draws.Effect : 3;
    if (outcome == AOutcome) return seed;
  }
}

TEST_F(PitShopTest, EveryOutcomeOfAHiredAgentGoesToTheNews) {
  struct Case {
    int32_t Outcome;
    const char* Screen;
    uint8_t Colour;
    const char* News;
    int32_t Fuel, Tires, Wear;
    uint8_t Engine;
    Condition Set;  // for the save: the one damaged, none when the agent failed
  };
  // Each effect zeroes its part of the opponent, and a blown engine also drops to engine 1. A
  // failure changes nothing.
  const Case cases[] = {
      {0, "Sabotage successful! Opponent's fuel tank is empty.", 14,
       "8|Computer's tank was sabotaged !!!!", 0, 80, 70, 5, &Players::Fuel},
      {1, "Sabotage successful! Opponent's tires are destroyed.", 13,
       "8|Computer's tires were sabotaged !!!!", 90, 0, 70, 5, &Players::Tires},
      {2, "Sabotage successful! Opponent's engine is blown.", 12,
       "8|Computer's engine was Sabotaged !!!!", 90, 80, 0, 1, &Players::EngineWear},
      {3, "Sabotage failed! Agent was not able to execute the plan.", 12,
       "8|A sabotage attempt against Computer was thwarted !!!!", 90, 80, 70, 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Screen);
    // Removed so that each case's news file holds only its own line.
    std::remove("recentnews.txt");
    Opponent() = GameRecord(kComputer, 10000);
    Opponent().Fuel = 90;
    Opponent().Tires = 80;
    Opponent().EngineWear = 70;
    Opponent().Engine = 5;
    Caller().Money = 100000;
    Caller().RaceCnt = 3;
    const uint32_t seed = SeedFor(c.Outcome);
    // The price is the first draw plus 1000 plus a tenth of the caller's 100,000.
    const double cost = PeekAgent(seed).Price + 1000 + 10000;
    const std::string bytes = Run(SabotageOpponent, "y\r", 'z');
    EXPECT_EQ(Caller().Money, 100000 - cost);
    EXPECT_EQ(Caller().RaceCnt, 4) << "the agent takes a race";
    EXPECT_EQ(Opponent().Fuel, c.Fuel);
    EXPECT_EQ(Opponent().Tires, c.Tires);
    EXPECT_EQ(Opponent().EngineWear, c.Wear);
    EXPECT_EQ(Opponent().Engine, c.Engine);
    for (const Condition condition : {&Players::Fuel, &Players::Tires, &Players::EngineWear}) {
      EXPECT_EQ(ConditionSet(Opponent(), condition), condition == c.Set);
    }
    EXPECT_EQ(Slurp("recentnews.txt"), std::string(c.News) + "\n");
    GameScreen screen;
    screen.Feed(bytes.substr(0, bytes.find("Press [Enter] to continue.") + 26));
    const std::string indent(19, ' ');
    EXPECT_EQ(screen.Row(14), indent + "  Welcome to Slick's Sabotage Service");
    EXPECT_EQ(screen.Row(16), indent + "Your Opponent is Computer");
    // Column 37 is column 20 plus the 17 characters of "Your Opponent is ", where the name begins.
    EXPECT_EQ(screen.Foreground(37, 16), 14);
    EXPECT_EQ(screen.Row(17), indent + "Lose one race + Agent Cost: $" + CommaPut(cost));
    EXPECT_EQ(screen.Foreground(20, 17), 11);
    EXPECT_EQ(screen.Row(18), indent + "Want to Hire the Agent?  [Y,n] Yes");
    EXPECT_EQ(screen.Foreground(20, 18), 10);
    EXPECT_EQ(screen.Row(20), indent + c.Screen);
    EXPECT_EQ(screen.Foreground(20, 20), c.Colour);
    EXPECT_EQ(screen.Row(21), indent + "Press [Enter] to continue.");
  }
}

TEST_F(PitShopTest, AnAgentNeedsTheMoneyAndARaceLeft) {
  struct Case {
    const char* What;
    double Over;  // money above the price
    int32_t Races;
    std::string Keys;
    bool Hired;
    bool Refused;
  };
  // A hire needs money at least equal to the price and a race count below 10, and a bought race at
  // -1 counts as a race left. A hire takes the price and adds one to the race count.
  const Case cases[] = {
      {"equal money", 0, 9, "y\r", true, false},
      {"a dollar short", -1, 0, "y\r", false, true},
      {"ten races run", 1000000, 10, "y\r", false, true},
      {"a bought race counts as one left", 0, -1, "y\r", true, false},
      {"declined", 1000000, 0, "n\r", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::remove("recentnews.txt");
    // SeedFor(3) picks a failing agent, so no case damages the opponent.
    const int32_t draw = FirstInt(SeedFor(3), 5000);
    const double money = MoneyLeaving(draw, c.Over);
    const double cost = draw + 1000 + std::trunc(money / 10);
    ASSERT_EQ(money - cost, c.Over);
    Caller().Money = money;
    Caller().RaceCnt = c.Races;
    const std::string bytes = Run(SabotageOpponent, c.Keys, 'z');
    const std::string text = GamePlainText(bytes);
    EXPECT_EQ(Caller().Money, c.Hired ? money - cost : money);
    EXPECT_EQ(Caller().RaceCnt, c.Hired ? c.Races + 1 : c.Races);
    // The news file exists only after a hire.
    EXPECT_EQ(FileExists("recentnews.txt"), c.Hired);
    const size_t refusal = text.find("You don't have enough money or races to hire an agent!");
    EXPECT_EQ(refusal != std::string::npos, c.Refused) << text;
    GameScreen screen;
    screen.Feed(bytes);
    EXPECT_EQ(screen.Row(1), "     Finish") << "the track is drawn afresh in every case";
  }
}

TEST_F(PitShopTest, ANewsFileThatCannotBeWrittenIsReportedBesideThePrompt) {
  // A folder in the news file's place, so the news cannot be written.
  std::filesystem::create_directory("recentnews.txt");
  Caller().Money = 1000000;
  // A failing agent, whose news line is still written.
  PlatformSetSeed(SeedFor(3));
  const std::string bytes = Run(SabotageOpponent, "y\r");
  GameScreen screen;
  screen.Feed(bytes.substr(0, bytes.find("Press [Enter] to continue.") + 26));
  const int row = screen.FindRow("Error: ");
  // A row of 0 means the error line was no longer on the screen when the prompt waited.
  ASSERT_NE(row, 0) << "the error line is gone by the time the prompt waits";
  EXPECT_NE(screen.Row(row).find("recentnews.txt"), std::string::npos) << screen.Row(row);
  const std::string indent(19, ' ');
  EXPECT_EQ(screen.Row(20), indent + "Sabotage failed! Agent was not able to execute the plan.");
  EXPECT_EQ(screen.Row(21), indent + "Press [Enter] to continue.");
}

TEST_F(PitShopTest, ANewsNameLosesOnlyItsTrailingBlanksAndControls) {
  // A leading blank, a control character inside the name, and a blank, a tab and a control
  // character at the end.
  Opponent().Name = std::string(" Night\x01owl \t\x1f");
  Caller().Money = 1000000;
  PlatformSetSeed(SeedFor(3));
  Run(SabotageOpponent, "y\r");
  const std::string news = Slurp("recentnews.txt");
  // Two blanks before Night, the line's own and the name's leading one; the control character
  // inside the name stays.
  EXPECT_NE(news.find("against  Night\x01owl was"), std::string::npos) << news;
  EXPECT_EQ(news.find("\t"), std::string::npos);
}

// ---- Two nodes at once ---------------------------------------------------------------

namespace twonodes {

// What a caller does on a node; each change is saved as it is made.
enum class Move : char {
  // The values are the bytes sent down the node's pipe.
  BuyTires = 't',
  RenewEngine = 'e',  // the next better engine declined, the own model bought again
  DestroyTires = 'd',
  BlowEngine = 'b',
  Quit = 'q',
};

void MakeMove(const GameDoor& ADoor, Move AMove) {
  bool aborted = false;
  switch (AMove) {
    case Move::BuyTires:
      ADoor.Type("y\r");
      BuyTires();
      break;
    case Move::RenewEngine:
      ADoor.Type("ny\r");
      BuyEngine(aborted);
      break;
    case Move::DestroyTires:
    case Move::BlowEngine:
      // SeedFor is called for the seed it leaves set: outcome 1 destroys the tires and outcome 2
      // blows the engine.
      SeedFor(AMove == Move::DestroyTires ? 1 : 2);
      ADoor.Type("y\r");
      SabotageOpponent();
      break;
    case Move::Quit:
      SavePlayers();  // as the main block saves at the quit
      break;
  }
}

// A caller's session on a node of its own, a child process sharing only the
// folder: it loads the roster, takes its opponent, then makes each move it is
// sent, one at a time.
class Node {
 public:
  // FMoves carries one byte per move from the test to the child, and FDone carries one "d" back
  // after the load and after each move.
  Node(const std::string& ACaller, const std::string& AOpponent) {
    // If a pipe fails, FPid stays -1 and Loaded stays false, which the test asserts.
    if (pipe(FMoves) != 0 || pipe(FDone) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      TestClose(FMoves[1]);
      TestClose(FDone[0]);
      // _exit ends the child without running the test process's exit handlers.
      _exit(Serve(ACaller, AOpponent));
    }
    TestClose(FMoves[0]);
    TestClose(FDone[1]);
    // The child's first "d" comes after its roster load, so Loaded is true only once the node has
    // loaded.
    Loaded = Wait();
  }
  ~Node() {
    // Closing the move pipe makes the child's read return 0, so Serve returns 0. The child is
    // waited for up to 5 s and killed after that.
    TestClose(FMoves[1]);
    int status = 0;
    const int64_t deadline = TestNowMs() + 5000;
    while (FPid > 0 && waitpid(FPid, &status, WNOHANG) == 0) {
      if (TestNowMs() > deadline) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        ADD_FAILURE() << "a node did not end";
        break;
      }
      TestSleepMs(5);
    }
    TestClose(FDone[0]);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // False when the move did not end in time.
  bool Do(Move AMove) {
    const char move = static_cast<char>(AMove);
    // Each move waits for its "d", so moves on the two nodes happen in the order the test sends
    // them.
    return write(FMoves[1], &move, 1) == 1 && Wait();
  }

  bool Loaded = false;

 private:
  // Returns 1 when the caller is not in the roster, 2 when the reply cannot be written, and 0
  // otherwise.
  int Serve(const std::string& ACaller, const std::string& AOpponent) {
    GameDoor door;
    PName = ACaller;
    GetPlayers();
    if (!PlayerFound()) return 1;
    // The opponent is found by name in this node's copy; if none matches, PN2 keeps its value.
    for (int32_t i = 1; i <= PlayerCnt; ++i) {
      if (Player[i].Name == AOpponent) PN2 = i;
    }
    char move = 0;
    do {
      // Output is drained each round, so none carries over to the next.
      door.Output();
      if (write(FDone[1], "d", 1) != 1) return 2;
      if (read(FMoves[0], &move, 1) != 1) return 0;
      MakeMove(door, static_cast<Move>(move));
    } while (static_cast<Move>(move) != Move::Quit);
    door.Output();
    return write(FDone[1], "d", 1) == 1 ? 0 : 2;
  }
  bool Wait() {
    char done = 0;
    // Waits up to 10 s for the reply.
    return TestWaitReadable(FDone[0], 10000) && read(FDone[0], &done, 1) == 1;
  }

  pid_t FPid = -1;
  int FMoves[2] = {-1, -1};
  int FDone[2] = {-1, -1};
};

}  // namespace twonodes

// Returns the first record in the roster file as it is stored now, not the in-memory copy, that
// parses and carries the name. A missing record adds a failure and gives a default record.
Players StoredRecord(const std::string& AName) {
  std::istringstream file(Slurp(RosterFileName));
  std::string line, message;
  Players record;
  while (std::getline(file, line)) {
    if (ParseRosterLine(line, record, message) && record.Name == AName) return record;
  }
  ADD_FAILURE() << "no record for " << AName << " in\n" << Slurp(RosterFileName);
  return Players{};
}

// Bob and Amy on two nodes at once, each loading the roster before either
// moves: every purchase and sabotage stands in the order the two made them,
// whichever node quits last.
TEST_F(PitShopTest, ChangesOnTwoNodesStandInTheOrderTheyWereMade) {
  using twonodes::Move;
  struct Step {
    bool Bob;  // false: Amy
    Move What;
  };
  struct Case {
    const char* What;
    std::vector<Step> Steps;
    int32_t Tires;
    uint8_t Engine;
    int32_t Wear;
    double Money;
  };
  // Bob's record is car 2, engine 5, wear 60, fuel 100 and tires 40. Tires at 40 are priced at
  // 1600 and at 0 at 2000. Engine 5 bought again costs 55,000, engine 1 costs 4,000, and Amy's
  // 5,000,000 pays for her agents.
  const Case cases[] = {
      {"Bob buys tires; Amy destroys them and quits; Bob quits",
       {{true, Move::BuyTires}, {false, Move::DestroyTires}, {false, Move::Quit},
        {true, Move::Quit}},
       0, 5, 60, 100000 - 1600},
      // Priced from the tires as stored: destroyed, so at 0.
      {"Amy destroys Bob's tires; Bob buys tires and quits; Amy quits",
       {{false, Move::DestroyTires}, {true, Move::BuyTires}, {true, Move::Quit},
        {false, Move::Quit}},
       100, 5, 60, 100000 - 2000},
      {"Bob buys his own engine again; Amy blows it and quits; Bob quits",
       {{true, Move::RenewEngine}, {false, Move::BlowEngine}, {false, Move::Quit},
        {true, Move::Quit}},
       40, 1, 0, 100000 - 55000},
      // Offered from the engine as stored: blown to engine 1, bought again.
      {"Amy blows Bob's engine; Bob buys his own engine again and quits; Amy quits",
       {{false, Move::BlowEngine}, {true, Move::RenewEngine}, {true, Move::Quit},
        {false, Move::Quit}},
       40, 1, 100, 100000 - 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write(RosterFileName, "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n"
                              "\"Bob\" 100000 2 5 60 100 40 0 0 0 12/01/26\n"
                              "\"Amy\" 5000000 1 1 100 100 100 0 0 0 12/01/26\n");
    // Both nodes load the roster before any move is made.
    twonodes::Node bob("Bob", "Amy");
    twonodes::Node amy("Amy", "Bob");
    ASSERT_TRUE(bob.Loaded && amy.Loaded);
    for (const Step& step : c.Steps) {
      ASSERT_TRUE((step.Bob ? bob : amy).Do(step.What)) << static_cast<char>(step.What);
    }
    const Players saved = StoredRecord("Bob");
    EXPECT_EQ(saved.Tires, c.Tires);
    EXPECT_EQ(saved.Engine, c.Engine);
    EXPECT_EQ(saved.EngineWear, c.Wear);
    // Only one payment shows in the stored money after both nodes quit.
    EXPECT_EQ(saved.Money, c.Money) << "what Bob paid, once";
    EXPECT_EQ(saved.Fuel, 100);
  }
}

// One player on two nodes: what the other node saved since this one loaded
// the roster is what each purchase and hire is checked against and paid
// from, and this node's record follows it, bought or refused.
TEST_F(PitShopTest, PurchasesAndHiresAreCheckedAgainstTheStoredRecord) {
  const std::string computer = "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n";
  // Twin as this node loads him: $30,000, car 1, engine 1, fuel 90, and 9 in the last number,
  // which the agent case's stored 10 turns into a refusal.
  const std::string loaded = "\"Twin\" 30000 1 1 100 90 100 0 0 9 12/01/26\n";
  struct Case {
    const char* What;
    std::string Stored;  // Twin as the other node left him
    void (*Routine)();
    const char* Keys;
    const char* Shown;
    std::string After;   // Twin's line after this node's try
  };
  // Each stored version leaves too little money or, for the agent, a 10 in the last number. The
  // fill-up case shows a purchase priced from the stored tank, 0, at 600.
  const Case cases[] = {
      {"the car the other node bought leaves too little for it again",
       "\"Twin\" 11500 2 1 100 90 100 0 0 9 12/01/26", BuyCar, "y\r",
       "You Don't Have Enough Money!!!", "\"Twin\" 11500 2 1 100 90 100 0 0 9 12/01/26"},
      {"an engine", "\"Twin\" 11500 2 1 100 90 100 0 0 9 12/01/26",
       [] { bool aborted = false; BuyEngine(aborted); }, "y\r",
       "You Don't Have Enough Money!!!", "\"Twin\" 11500 2 1 100 90 100 0 0 9 12/01/26"},
      {"a fill-up the money spent there no longer covers",
       "\"Twin\" 100 2 1 100 90 100 0 0 9 12/01/26", BuyFuel, "y\r",
       "You Don't Have Enough Money!!!", "\"Twin\" 100 2 1 100 90 100 0 0 9 12/01/26"},
      {"a fill-up priced from the tank as stored",
       "\"Twin\" 30000 1 1 100 0 100 0 0 9 12/01/26", BuyFuel, "y\r",
       "The Fill Up Cost You  $600", "\"Twin\" 29400 1 1 100 100 100 0 0 9 12/01/26"},
      {"an extra race", "\"Twin\" 1000 2 1 100 90 100 0 0 9 12/01/26", BuyRace, "y\r",
       "You do not have enough credits to buy a race.",
       "\"Twin\" 1000 2 1 100 90 100 0 0 9 12/01/26"},
      {"an agent once the other node ran the day's last race",
       "\"Twin\" 30000 1 1 100 90 100 0 1 10 12/01/26", SabotageOpponent, "y\r",
       "You don't have enough money or races to hire an agent!",
       "\"Twin\" 30000 1 1 100 90 100 0 1 10 12/01/26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    Dir.Write(RosterFileName, computer + loaded);
    PName = "Twin";
    // Loaded before the file is rewritten, so this node's copy is stale when the routine runs.
    GetPlayers();
    ASSERT_TRUE(PlayerFound());
    Dir.Write(RosterFileName, computer + c.Stored + "\n");
    const std::string text = GamePlainText(Run(c.Routine, c.Keys, 'z'));
    EXPECT_NE(text.find(c.Shown), std::string::npos) << text;
    EXPECT_EQ(RosterLine(StoredRecord("Twin")), c.After + "\n");
    EXPECT_EQ(RosterLine(Caller()), c.After + "\n") << "this node follows the stored record";
    // No agent is hired, so no news is written.
    EXPECT_FALSE(FileExists("recentnews.txt"));
  }
}

// One player on two nodes: the car or engine on offer comes from the record
// as stored when the dealer's walk begins, and a Y buys it only while the
// stored record still holds the car or engine the walk began from.
TEST_F(PitShopTest, CarsAndEnginesAreOfferedAndSoldFromTheStoredRecord) {
  const std::string computer = "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n";
  const std::string loaded = "\"Twin\" 100000 1 1 100 100 100 0 0 0 12/01/26";
  struct Case {
    const char* What;
    std::string Before;  // Twin as the other node left him before the walk; empty: as loaded
    std::string During;  // and while the first offer waited for its Y; empty: no change
    void (*Routine)();
    const char* Offer;
    const char* Shown;
    std::string After;   // Twin's stored line after the Y
  };
  // Twin loads with car 1 and engine 1, and the other node's changes bring car 3 or engine 2. In
  // the first case the Fiero at 19,500 is bought from 81,500, leaving 62,000.
  const Case cases[] = {
      {"the car after the one the other node bought",
       "\"Twin\" 81500 2 1 100 100 100 0 0 0 12/01/26", "", BuyCar,
       "Buy a New Fiero          For  $19,500", "You Got it!!",
       "\"Twin\" 62000 3 1 100 100 100 0 0 0 12/01/26"},
      {"no lesser car over the one the other node bought meanwhile", "",
       "\"Twin\" 62000 3 1 100 100 100 0 0 0 12/01/26", BuyCar,
       "Buy a New Firebird       For  $18,500", "Your Car Was Changed on Another Node!!!",
       "\"Twin\" 62000 3 1 100 100 100 0 0 0 12/01/26"},
      {"the engine after the one the other node bought",
       "\"Twin\" 84500 1 2 100 100 100 0 0 0 12/01/26", "",
       [] { bool aborted = false; BuyEngine(aborted); },
       "Buy a New V6 3800 SC   For  $17,000", "You Got it!!",
       "\"Twin\" 67500 1 3 100 100 100 0 0 0 12/01/26"},
      {"not the engine the other node bought meanwhile", "",
       "\"Twin\" 84500 1 2 100 100 100 0 0 0 12/01/26",
       [] { bool aborted = false; BuyEngine(aborted); },
       "Buy a New V8 305       For  $15,500", "Your Engine Was Changed on Another Node!!!",
       "\"Twin\" 84500 1 2 100 100 100 0 0 0 12/01/26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    Dir.Write(RosterFileName, computer + loaded + "\n");
    PName = "Twin";
    GetPlayers();
    ASSERT_TRUE(PlayerFound());
    if (!c.Before.empty()) Dir.Write(RosterFileName, computer + c.Before + "\n");
    std::string text;
    {
      RaceCaller caller;
      // The callback rewrites the file after the offer is shown and before its Y is answered; it
      // captures this to reach Dir.
      caller.When("For  $", "y", [&c, &computer, this] {
        if (!c.During.empty()) Dir.Write(RosterFileName, computer + c.During + "\n");
      });
      caller.When("Press [Enter]", "\r");
      c.Routine();
      text = GamePlainText(caller.Output());
      EXPECT_EQ(caller.Pending(), 0u) << text;
    }
    // Exactly one offer, since the Y ends each walk.
    EXPECT_EQ(Offers(text).size(), 1u) << text;
    EXPECT_NE(text.find(c.Offer), std::string::npos) << text;
    EXPECT_NE(text.find(c.Shown), std::string::npos) << text;
    EXPECT_EQ(RosterLine(StoredRecord("Twin")), c.After + "\n");
    EXPECT_EQ(RosterLine(Caller()), c.After + "\n") << "this node follows the stored record";
  }
}

// The price of an extra race or an agent is a tenth of the money as stored,
// not of this node's copy of it.
TEST_F(PitShopTest, RaceAndAgentPricesComeFromTheStoredMoney) {
  const std::string computer = "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n";
  struct Case {
    const char* What;
    void (*Routine)();
    const char* Quote;  // the price follows it
    const char* Shown;
    int32_t Races;      // Twin's race count after it
  };
  const Case cases[] = {
      {"an extra race", BuyRace, "Buying an extra race will cost ",
       "You successfully purchased an extra race!", -1},
      {"an agent", SabotageOpponent, "Lose one race + Agent Cost: $",
       "Sabotage failed! Agent was not able to execute the plan.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    std::remove("recentnews.txt");
    // Loaded with 10,000,000, whose tenth would be 1,000,000.
    Dir.Write(RosterFileName, computer + "\"Twin\" 10000000 1 1 100 100 100 0 0 0 12/01/26\n");
    PName = "Twin";
    GetPlayers();
    ASSERT_TRUE(PlayerFound());
    // Stored with 200,000, so the tenth charged is 20,000.
    Dir.Write(RosterFileName, computer + "\"Twin\" 200000 1 1 100 100 100 0 0 0 12/01/26\n");
    const uint32_t seed = SeedFor(3);  // an agent who fails: no damage
    const double cost = FirstInt(seed, 5000) + 1000 + 20000;
    const std::string text = GamePlainText(Run(c.Routine, "y\r", 'z'));
    EXPECT_NE(text.find(c.Quote + CommaPut(cost)), std::string::npos) << text;
    EXPECT_NE(text.find(c.Shown), std::string::npos) << text;
    const Players stored = StoredRecord("Twin");
    EXPECT_EQ(stored.Money, 200000 - cost);
    EXPECT_EQ(stored.RaceCnt, c.Races);
  }
}

}  // namespace

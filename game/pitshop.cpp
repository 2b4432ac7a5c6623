#include "pitshop.h"

#include <climits>

#include <cmath>
#include <functional>
#include <string>

#include "door.h"
#include "helpers.h"
#include "news.h"
#include "numbers.h"
#include "platform.h"
#include "racetrack.h"
#include "roster.h"

namespace {

constexpr int32_t kTopModel = 9;
constexpr uint8_t kNewsColour = 8;

// ---- Fuel and tires --------------------------------------------------------------

struct TopUp {
  const char* First;
  const char* Unit;
  const char* Question;
  const char* Paid;
  Condition Value;
  double (*Cost)(int32_t);
};

constexpr TopUp kFuel = {"Your Tank is ", "% Full", "Want to Fill'er Up ??",
                         "The Fill Up Cost You  $", &Players::Fuel, FuelCost};
constexpr TopUp kTires = {"Your Tires are ", "% New", "Want to Buy New Tires ??",
                          "The New Tires Cost You  $", &Players::Tires, TiresCost};

void PressEnter() {
  Emu_GotoXY(20, 20);
  Emu_Color(15, 0);
  DoorWrite("Press [Enter]");
  GetEnterKeyNC();
}

// Memory follows the record as stored, for an offer and its price to be made
// from: a locked step that changes nothing. False when it failed, told on the
// menu area's last row.
bool FollowStored() { return TrackStep([] { return false; }) != StepResult::Failed; }

void BuyTopUp(const TopUp& AItem) {
  Emu_Color(15, 0);
  Emu_GotoXY(20, 16);
  DoorWrite(AItem.First + std::to_string(Player[PN].*AItem.Value) + AItem.Unit);
  Emu_GotoXY(20, 17);
  DoorWrite(AItem.Question);
  bool yes = false;
  GetYN(yes);
  if (!yes) return;
  // Priced and paid from the stored record.
  double cost = 0;
  const StepResult bought = TrackStep([&AItem, &cost] {
    Players& caller = Player[PN];
    cost = AItem.Cost(caller.*AItem.Value);
    if (!(caller.Money > cost)) return false;
    caller.Money -= cost;
    SetCondition(caller, AItem.Value, 100);
    return true;
  });
  Emu_GotoXY(20, 18);
  if (bought == StepResult::Done) {
    DoorWrite(AItem.Paid + CommaPut(cost));
    ShowContender1();
  } else if (bought == StepResult::Refused) {
    DoorWrite("You Don't Have Enough Money!!!");
  }
  PressEnter();
}

// ---- Engines and cars ------------------------------------------------------------

// The model after ACurrent, in 8 bits as the record holds it (255 wraps to
// 0), never above the top model.
int32_t NextModel(uint8_t ACurrent) {
  const auto next = static_cast<uint8_t>(ACurrent + 1);
  return next > kTopModel ? kTopModel : next;
}

// What one offer of the walk did.
enum class Answer { No, Yes, Quit };

void ShowOffer(const std::string& AName, double ACost) {
  Emu_GotoXY(20, 17);
  DoorWrite("Buy a New ");
  Emu_Color(14, 0);
  DoorWrite(AName);
  Emu_GotoXY(20, 18);
  Emu_ClearToEndOfLine();
  Emu_GotoXY(20, 18);
  Emu_Color(15, 0);
  DoorWrite("For  $" + CommaPut(ACost));
}

// A dealer's walk: the car or the engine, the stored model it began from,
// and what the caller is told when the stored record no longer holds that.
using Model = uint8_t Players::*;
struct Dealer {
  Model Field;
  uint8_t From;
  const char* Changed;
};

// What a Y at an offer came to.
enum class Sale { Sold, Changed, TooPoor, Failed };

// Y at an offer: the caller pays the price offered while the stored record
// still holds the model the walk began from and the stored money is more
// than the price, and AGet changes the record.
Sale Pay(const Dealer& ADealer, double ACost, const std::function<void(Players&)>& AGet) {
  bool changed = false;
  const StepResult paid = TrackStep([&ADealer, ACost, &AGet, &changed] {
    Players& caller = Player[PN];
    changed = caller.*ADealer.Field != ADealer.From;
    if (changed || !(caller.Money > ACost)) return false;
    caller.Money -= ACost;
    AGet(caller);
    return true;
  });
  if (paid == StepResult::Done) return Sale::Sold;
  if (paid == StepResult::Failed) return Sale::Failed;
  return changed ? Sale::Changed : Sale::TooPoor;
}

// After a Y, bought or not; the walk ends here. A record changed meanwhile is
// shown on the caller's panel as it is now stored.
void ReportPurchase(const Dealer& ADealer, Sale ASale) {
  Emu_GotoXY(20, 19);
  if (ASale == Sale::Sold) {
    DoorWrite("You Got it!!");
    ShowContender1();
  } else if (ASale == Sale::Changed) {
    DoorWrite(ADealer.Changed);
    ShowContender1();
  } else if (ASale == Sale::TooPoor) {
    DoorWrite("You Don't Have Enough Money!!!");
  }
  PressEnter();
}

Answer OfferEngine(const Dealer& ADealer, int32_t AEngine, double AExtraCost) {
  const double cost = EngineCost(AEngine, Player[PN].Money, AExtraCost);
  ShowOffer(EnginType[AEngine], cost);
  bool yes = false, quit = false;
  GetYNQ(yes, quit, true);
  if (quit) return Answer::Quit;
  if (!yes) return Answer::No;
  const Sale sale = Pay(ADealer, cost, [AEngine](Players& ACaller) {
    SetEngine(ACaller, static_cast<uint8_t>(AEngine), 100);
  });
  ReportPurchase(ADealer, sale);
  return Answer::Yes;
}

Answer OfferCar(const Dealer& ADealer, int32_t ACar) {
  const double cost = CarPrice[ACar];
  Emu_Color(15, 0);
  ShowOffer(CarType[ACar], cost);
  bool yes = false;
  GetYN(yes);
  if (!yes) return Answer::No;
  const Sale sale =
      Pay(ADealer, cost, [ACar](Players& ACaller) { ACaller.Car = static_cast<uint8_t>(ACar); });
  ReportPurchase(ADealer, sale);
  return Answer::Yes;
}

// ---- Extra races and the agent ---------------------------------------------------

void PressEnterToContinue() {
  Emu_GotoXY(20, 21);
  Emu_Color(15, 0);
  DoorWrite("Press [Enter] to continue.");
  GetEnterKeyNC();
  DrawTrack();
}

void Heading(const char* ATitle) {
  Emu_Color(15, 0);
  Emu_GotoXY(20, 14);
  DoorWrite(ATitle);
  Emu_GotoXY(20, 15);
  DoorTextColour(14);
  DrawLine(40);
}

struct Sabotage {
  uint8_t Colour;
  const char* Screen;
  const char* NewsBefore;  // the news line is NewsBefore + name + NewsAfter
  const char* NewsAfter;
};

// By Effect, 0..2; the failure is last.
constexpr Sabotage kSabotage[] = {
    {14, "Sabotage successful! Opponent's fuel tank is empty.", "", "'s tank was sabotaged !!!!"},
    {13, "Sabotage successful! Opponent's tires are destroyed.", "",
     "'s tires were sabotaged !!!!"},
    {12, "Sabotage successful! Opponent's engine is blown.", "", "'s engine was Sabotaged !!!!"},
    {12, "Sabotage failed! Agent was not able to execute the plan.", "A sabotage attempt against ",
     " was thwarted !!!!"},
};
constexpr int32_t kSabotageFailed = 3;

// Pays the agent and damages the opponent 40 times in 100, on the records as
// stored; the outcome, a row of kSabotage.
int32_t HireAgent(double ACost) {
  Players& caller = Player[PN];
  Players& opponent = Player[PN2];
  caller.Money -= ACost;
  ++caller.RaceCnt;
  int32_t outcome = kSabotageFailed;
  if (PlatformRandomInt(100) < 40) outcome = PlatformRandomInt(3);
  switch (outcome) {
    case 0: SetCondition(opponent, &Players::Fuel, 0); break;
    case 1: SetCondition(opponent, &Players::Tires, 0); break;
    case 2: SetEngine(opponent, 1, 0); break;
    default: break;
  }
  return outcome;
}

// The agent's outcome on screen and in the news.
void ReportAgent(int32_t AOutcome) {
  const Sabotage& row = kSabotage[AOutcome];
  Emu_Color(row.Colour, 0);
  DoorWriteLn(row.Screen);
  // A news file that cannot be written is reported where the cursor stands:
  // below the continue prompt of row 21, which would overwrite it there.
  Emu_GotoXY(20, 22);
  Emu_Color(12, 0);
  WriteDaily(kNewsColour, row.NewsBefore + TrimmedName(Player[PN2].Name) + row.NewsAfter);
}

}  // namespace

double FuelCost(int32_t AFuel) { return (100.0 - AFuel) * 5 + 100; }

double TiresCost(int32_t ATires) { return (100.0 - ATires) * 10 + 1000; }

double EngineCost(int32_t AEngine, double AMoney, double AExtraCost) {
  double premium = 0;
  if (AMoney > 100000000) {
    premium = RoundToEven(AExtraCost);
  } else if (AMoney > 50000000) {
    premium = RoundToEven(AExtraCost * 0.2);
  } else if (AMoney > 10000000) {
    premium = RoundToEven(AExtraCost * 0.1);
  }
  return EngPrice[AEngine] + premium;
}

double RaceCost(double AMoney) {
  const double draw = PlatformRandomInt(5000) + 1000;
  // Whole dollars, divided toward zero; exact in 64 bits wherever the money
  // is, beyond that the nearest the double can hold.
  const double whole = std::trunc(AMoney);
  constexpr double kExact = 4611686018427387904.0;  // 2^62
  if (std::fabs(whole) < kExact) return draw + static_cast<double>(static_cast<int64_t>(whole) / 10);
  return draw + std::trunc(whole / 10);
}

void BuyFuel() { BuyTopUp(kFuel); }

void BuyTires() { BuyTopUp(kTires); }

// The walks, the offers and the prices are made from the caller's record as
// stored when the dealer is visited; a purchase checks it again.
void BuyEngine(bool& Aborted) {
  Aborted = false;
  if (!FollowStored()) {
    PressEnter();
    return;
  }
  const Dealer dealer{&Players::Engine, Player[PN].Engine,
                      "Your Engine Was Changed on Another Node!!!"};
  const double extraCost = PlatformRandom() * (Player[PN].Money * 0.1);
  int32_t engine = NextModel(dealer.From);
  if (engine < 2) engine = 1;
  Emu_Color(15, 0);
  Emu_GotoXY(20, 16);
  DoorWrite("Your Current Engine is " + std::to_string(Player[PN].EngineWear) + "% New");
  for (; engine > 0; --engine) {
    const Answer answer = OfferEngine(dealer, engine, extraCost);
    if (answer == Answer::Quit) Aborted = true;
    if (answer != Answer::No) return;
  }
}

void BuyCar() {
  if (!FollowStored()) {
    PressEnter();
    return;
  }
  const Dealer dealer{&Players::Car, Player[PN].Car, "Your Car Was Changed on Another Node!!!"};
  for (int32_t car = NextModel(dealer.From); car > 0; --car) {
    if (OfferCar(dealer, car) == Answer::Yes) return;
  }
}

void BuyRace() {
  if (!FollowStored()) {
    PressEnterToContinue();
    return;
  }
  const double cost = RaceCost(Player[PN].Money);
  Heading("  Buy Race");
  Emu_Color(11, 0);
  Emu_GotoXY(20, 16);
  DoorWriteLn("Buying an extra race will cost " + CommaPut(cost) + " credits.");
  Emu_GotoXY(20, 17);
  DoorTextColour(10);
  DoorWrite("Do you want to proceed? ");
  bool yes = false;
  GetYN(yes);
  StepResult bought = StepResult::Refused;
  if (yes) {
    bought = TrackStep([cost] {
      Players& stored = Player[PN];
      if (!(stored.Money >= cost)) return false;
      stored.Money -= cost;
      if (stored.RaceCnt > INT32_MIN) --stored.RaceCnt;  // a damaged count must not wrap
      return true;
    });
  }
  Emu_GotoXY(20, 19);
  if (!yes) {
    DoorWriteLn("Purchase canceled.");
  } else if (bought == StepResult::Done) {
    DoorWriteLn("You successfully purchased an extra race!");
    Emu_GotoXY(20, 20);
    DoorWriteLn("Remaining credits: " + CommaPut(Player[PN].Money));
  } else if (bought == StepResult::Refused) {
    DoorWriteLn("You do not have enough credits to buy a race.");
  }
  PressEnterToContinue();
}

void SabotageOpponent() {
  if (!FollowStored()) {
    PressEnterToContinue();
    return;
  }
  Heading("  Welcome to Slick's Sabotage Service");
  Emu_GotoXY(20, 16);
  Emu_Color(15, 0);
  DoorWrite("Your Opponent is ");
  DoorTextColour(14);
  DoorWrite(Player[PN2].Name);
  const double cost = RaceCost(Player[PN].Money);
  Emu_Color(11, 0);
  Emu_GotoXY(20, 17);
  DoorWrite("Lose one race + Agent Cost: $" + CommaPut(cost));
  Emu_GotoXY(20, 18);
  DoorTextColour(10);
  DoorWrite("Want to Hire the Agent? ");
  bool yes = false;
  GetYN(yes);
  // The money, the races and the opponent's car as stored. An opponent whose
  // record is gone (another node's new game) is nobody to hire against.
  int32_t outcome = kSabotageFailed;
  bool opponentGone = false;
  StepResult hired = StepResult::Refused;
  if (yes) {
    hired = TrackStep([cost, &outcome, &opponentGone] {
      const Players& stored = Player[PN];
      opponentGone = PN2 < 1;
      if (opponentGone || !(stored.Money >= cost && stored.RaceCnt < RacePerDay)) return false;
      outcome = HireAgent(cost);
      return true;
    });
  }
  Emu_GotoXY(20, 20);
  if (hired == StepResult::Done) {
    ReportAgent(outcome);
  } else if (yes && hired == StepResult::Refused && !opponentGone) {
    Emu_Color(12, 0);
    DoorWriteLn("You don't have enough money or races to hire an agent!");
  }
  PressEnterToContinue();
}

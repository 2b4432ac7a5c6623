// One race: the ready prompt, the start lights, the ticks, the failures, the
// wear and upkeep of both cars, the purse and the wagers. The number and the
// order of the random draws are part of the game (fixed-seed tests rely on
// them), so every draw below is made exactly where the rules make it.
#include "race.h"

#include <algorithm>
#include <string>

#include "config.h"
#include "door.h"
#include "helpers.h"
#include "news.h"
#include "numbers.h"
#include "platform.h"
#include "racetrack.h"
#include "roster.h"
#include "wagers.h"

namespace {

constexpr int32_t kFinish = 18;
constexpr int32_t kMaxTicks = 5000;
constexpr int32_t kLightMs = 800;
constexpr int32_t kNotStartedMs = 250;
constexpr uint32_t kAfterEnterMs = 10;
constexpr double kPurse = 10000;
constexpr char kEnter = 13;

const std::string kUpper = "\xDF";
const std::string kLower = "\xDC";

Players& Caller() { return Player[PN]; }
Players& Opponent() { return Player[PN2]; }

std::string Alias() { return TrimmedName(BRec.UName); }
std::string OpponentName() { return TrimmedName(Opponent().Name); }
std::string Money(double AAmount) { return "$" + CommaPut(AAmount); }

// A wager can hold half a dollar (the most bet is a half or a tenth of
// someone's money). What changes hands is rounded once, as the roster stores
// money, so what leaves one record is what reaches the other and what every
// line of the race shows; rounded apart, each record would round its own new
// money, and the screen its own way.
double WagerPaid(double AWager) { return RoundToEven(AWager); }

// Worn values can come from a damaged roster line at any size; the sums stay
// inside 32 bits instead of overflowing.
int32_t Less(int32_t AValue, int64_t AAmount) {
  const int64_t result = int64_t{AValue} - AAmount;
  return static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

constexpr double kMsPerDay = 86400000.0;
// A late wake-up is made up by the next pause, up to this much, so a busy
// machine does not stretch the race; a longer stall is not made up in a rush.
constexpr double kMaxBehindMs = 50;

// How far the race's pauses have run over what they were asked for.
double BehindMs = 0;

// The race's pacing: the lights, the wait for the caller's start, the step.
void Pause(int32_t AMilliseconds) {
  // A negative race step has no meaning as a pause: no pause at all.
  const double want = std::max(AMilliseconds, 0) - BehindMs;
  if (want <= 0) {
    BehindMs = -want;
    return;
  }
  const uint32_t ms = static_cast<uint32_t>(Round(want));
  const double start = PlatformMonotonicNow();
  if (ms > 0) PlatformSleep(ms);
  const double took = (PlatformMonotonicNow() - start) * kMsPerDay;
  BehindMs = std::clamp(took - want, 0.0, kMaxBehindMs);
}

void At(uint8_t AX, uint8_t AY, uint8_t AForeground, uint8_t ABackground, const std::string& AText) {
  Emu_GotoXY(AX, AY);
  Emu_Color(AForeground, ABackground);
  DoorWrite(AText);
}

void EraseLine(uint8_t AY, const std::string& AText) {
  At(20, AY, 15, 0, AText);
  Emu_ClearToEndOfLine();
}

// Every waiting key goes, with a short pause after each carriage return so
// the line feed a terminal sends after it arrives and goes too.
void DrainKeys() {
  while (DoorKeyPressed()) {
    if (DoorReadKey() == kEnter) PlatformSleep(kAfterEnterMs);
  }
}

bool ReadyPrompt() {
  Players& p = Caller();
  Emu_GotoXY(20, 20);
  Emu_Color(11, 0);
  // A wager above the cash is cut to it; no cash, no wager.
  if (p.Wager > p.Money) p.Wager = std::max(p.Money, 0.0);
  DoorWrite("Your Wager " + Money(WagerPaid(p.Wager)));
  At(20, 18, 15, 0, "Ready to RACE ??? ");
  bool ready = false;
  GetYN(ready);
  EraseLine(18, " ");
  EraseLine(20, "");
  return ready;
}

// A rich car wears before the lights: the richer, the likelier.
void RichWear() {
  Players& p = Caller();
  double scale = 0;
  if (p.Money > 100000000) {
    scale = 30;
  } else if (p.Money > 10000000) {
    scale = 40;
  } else {
    return;
  }
  if (PlatformRandom() * scale > scale - 3) {
    p.Tires = Less(p.Tires, 45);
  } else if (PlatformRandom() * scale >= scale - 2) {
    p.EngineWear = Less(p.EngineWear, 45);
  }
}

struct Lamp {
  uint8_t Y;
  uint8_t Foreground;
  uint8_t Background;
  const char* Text;
};

struct LightPhase {
  Lamp Cells[2];  // a Y of 0: no cell
  bool Wait;
};

// Two cells of the centre line stand for four lamps, top to bottom: three
// ambers, then green, which is tested at once.
constexpr LightPhase kLights[] = {
    {{{18, 14, 7, "\xDF"}, {19, 7, 7, " "}}, true},
    {{{18, 14, 7, "\xDC"}, {0, 0, 0, ""}}, true},
    {{{18, 14, 7, " "}, {19, 14, 7, "\xDF"}}, true},
    {{{19, 10, 7, "\xDC"}, {0, 0, 0, ""}}, false},
};

// True when a key was waiting at the last test. The keys stay waiting.
bool StartLights() {
  bool redLight = false;
  for (const LightPhase& phase : kLights) {
    for (const Lamp& lamp : phase.Cells) {
      if (lamp.Y != 0) At(9, lamp.Y, lamp.Foreground, lamp.Background, lamp.Text);
    }
    if (phase.Wait) Pause(kLightMs);
    redLight = DoorKeyPressed();
  }
  return redLight;
}

void UnfitToStart(int32_t& AErc1, int32_t& AErc2) {
  if (Caller().Tires < 50) AErc1 = reTireBlowOut;
  if (Caller().EngineWear < 50) AErc1 = reEngineBlown;
  if (Opponent().Tires < 15) AErc2 = reTireBlowOut;
  if (Opponent().EngineWear < 19) AErc2 = reEngineBlown;
}

bool StillRacing(int32_t ALoc1, int32_t ALoc2, int32_t AErc1, int32_t AErc2) {
  const bool callerRuns = AErc1 == reNone || AErc1 == reNotStarted;
  return ALoc1 < kFinish && ALoc2 < kFinish && (callerRuns || AErc2 == reNone);
}

void RaceLoop(int32_t& ALoc1, int32_t& ALoc2, int32_t& AErc1, int32_t& AErc2) {
  for (int32_t waitCnt = 0; StillRacing(ALoc1, ALoc2, AErc1, AErc2) && waitCnt < kMaxTicks;) {
    ++waitCnt;
    if (AErc1 == reNotStarted) {
      Pause(kNotStartedMs);
      if (DoorKeyPressed()) {
        DrainKeys();
        AErc1 = reNone;
      }
    }
    const int32_t old1 = ALoc1;
    const int32_t old2 = ALoc2;
    MoveCars(ALoc1, ALoc2, AErc1, AErc2);
    if (ALoc1 != old1) {
      HideCar(1, old1);
      ShowCar(1, ALoc1, Car1C);
    }
    if (ALoc2 != old2) {
      HideCar(2, old2);
      ShowCar(2, ALoc2, Car2C);
    }
  }
}

struct Failure {
  int32_t Erc;
  uint8_t ScreenColour;
  const char* ScreenText;  // after the opponent's name for the opponent
  uint8_t NewsColour;
  const char* NewsText;    // after the caller's alias; empty: the screen text
};

constexpr Failure kCallerFailures[] = {
    {reRedLight, 12, "You REDLIGHTED !!!!", 12, " REDLIGHTED !!!!"},
    {reOutOfGas, 14, "You RAN OUT OF GAS !!!!", 14, " ran out of gas !!!!"},
    {reTireBlowOut, 13, "You had a TIRE BLOW OUT !!!!", 13, " blew his tires !!!!"},
    {reEngineBlown, 11, "You BLEW Your ENGINE !!!! ", 11, " blew his engine !!!!"},
};

constexpr Failure kOpponentFailures[] = {
    {reOutOfGas, 14, " RAN OUT OF GAS.", 12, ""},
    {reTireBlowOut, 13, "'s TIRE BLEW.", 12, ""},
    {reEngineBlown, 11, "'s ENGINE BLEW.", 12, ""},
};

void CallerFailure(int32_t AErc1) {
  if (AErc1 <= 0) return;
  Emu_GotoXY(20, 17);
  for (const Failure& f : kCallerFailures) {
    if (f.Erc != AErc1) continue;
    Emu_Color(f.ScreenColour, 0);
    DoorWrite(f.ScreenText);
    WriteDaily(f.NewsColour, Alias() + f.NewsText);
  }
}

void OpponentFailure(int32_t AErc2) {
  if (AErc2 <= 0) return;
  Emu_GotoXY(20, 18);
  for (const Failure& f : kOpponentFailures) {
    if (f.Erc != AErc2) continue;
    const std::string text = OpponentName() + f.ScreenText;
    Emu_Color(f.ScreenColour, 0);
    DoorWrite(text);
    WriteDaily(f.NewsColour, text);
  }
}

void CallerWear(int32_t AErc1) {
  Players& p = Caller();
  const int32_t size = p.Car + p.Engine;
  p.Tires = std::max(Less(p.Tires, size / 2), 0);
  p.EngineWear = Less(p.EngineWear, size / 3 + 1);
  if (AErc1 == reEngineBlown) SetEngine(p, static_cast<uint8_t>(std::max(p.Engine - 2, 1)), 0);
}

int32_t FreshValue(double AScale, int32_t ABase) { return Round(PlatformRandom() * AScale) + ABase; }

// The opponent's crew refuels and refits it after every race.
void OpponentUpkeep() {
  Players& q = Opponent();
  if (q.Fuel < q.Car + 15 + q.Engine) {
    SetCondition(q, &Players::Fuel, FreshValue(15, q.Car + q.Engine + 70));
  }
  q.Tires = Less(q.Tires, (q.Car + q.Engine) / 4);
  q.EngineWear = Less(q.EngineWear, q.Car / 3 + 1);
  if (q.Tires < 0) SetCondition(q, &Players::Tires, FreshValue(30, 60));
  if (q.EngineWear < 8) SetCondition(q, &Players::EngineWear, FreshValue(30, 60));
}

bool WagerWithOpponent() { return TypWager == 2; }

// What a race paid, for the screen and the news once it is saved.
enum class Winner { Nobody, Caller, Opponent };
struct Payout {
  Winner Who = Winner::Nobody;
  bool Wagered = false;
  double Wager = 0;        // what changed hands
  bool TrackGave = false;  // a lost track wager went to the opponent
};

// What a loser pays is what the stored money holds, nothing when it holds
// none: the same player on another node may have spent it during the race.
double Payable(double AWager, double AMoney) { return std::min(AWager, std::max(AMoney, 0.0)); }

double WagerPaid(double AWager, double AMoney) { return WagerPaid(Payable(AWager, AMoney)); }

void CallerWins(Payout& APay) {
  Players& p = Caller();
  Players& q = Opponent();
  p.Money += kPurse;
  ++p.Won;
  ++q.Lost;
  if (!(p.Wager > 0)) return;
  APay.Wagered = true;
  APay.Wager = WagerWithOpponent() ? WagerPaid(p.Wager, q.Money) : WagerPaid(p.Wager);
  p.Money += APay.Wager;
  if (WagerWithOpponent()) q.Money -= APay.Wager;
  p.Wager = 0;
}

void OpponentWins(Payout& APay) {
  Players& p = Caller();
  Players& q = Opponent();
  q.Money += kPurse;
  ++q.Won;
  ++p.Lost;
  if (!(p.Wager > 0)) return;
  APay.Wagered = true;
  APay.Wager = WagerPaid(p.Wager, p.Money);
  p.Money -= APay.Wager;
  if (WagerWithOpponent()) {
    q.Money += APay.Wager;
  } else if (PlatformRandom() * 5.1 > 3) {
    // A lost track wager sometimes goes to the opponent.
    q.Money += APay.Wager;
    APay.TrackGave = true;
  }
  p.Wager = 0;
}

// The purse and the wagers, paid on the records as stored, and the race's
// wear with them, in one locked step.
Payout SettleRace(Winner AWho) {
  Payout pay;
  const auto settle = [AWho, &pay] {
    pay = Payout{};
    pay.Who = AWho;
    if (AWho == Winner::Caller) CallerWins(pay);
    if (AWho == Winner::Opponent) OpponentWins(pay);
    return true;
  };
  const StepResult settled = TrackStep(settle);
  if (settled == StepResult::Done) return pay;
  // Not saved (the roster lock not had, the file not written): the race was
  // run, so its result stays in memory for the next save to lay over the file.
  if (settled == StepResult::Failed && CallerInRoster()) {
    settle();
    return pay;
  }
  return Payout{};
}

void ShowCallerWon(const Payout& APay) {
  At(20, 16, 15, 0, "You WIN !!!!");
  At(20, 19, 10, 0, "You Collect $10,000");
  if (APay.Wagered) {
    Emu_GotoXY(20, 20);
    Emu_Color(10, 0);
    if (WagerWithOpponent()) {
      DoorWrite("Your Opponent Paid You " + Money(APay.Wager) + "      ");
      WriteDaily(9, OpponentName() + " paid " + Alias() + " " + Money(APay.Wager));
    } else {
      DoorWrite("The Track Paid You " + Money(APay.Wager) + "   ");
      WriteDaily(11, "The Track Gave " + Money(APay.Wager) + " To " + Alias());
    }
  }
  if (WagerWithOpponent()) ShowContender2();
}

void ShowOpponentWon(const Payout& APay) {
  const Players& p = Caller();
  const Players& q = Opponent();
  At(20, 16, 15, 0, OpponentName() + " WINS !!!!");
  if (APay.Wagered) {
    At(20, 20, 10, 0, "You Paid " + Money(APay.Wager) + std::string(10, ' '));
    WriteDaily(4, Alias() + " paid " + OpponentName() + " " + Money(APay.Wager));
    if (WagerWithOpponent()) {
      AddNews(q.Name, p.Name, APay.Wager);
    } else if (APay.TrackGave) {
      At(20, 21, 11, 0, "");
      DoorWriteLn("The Track Gave The Money To " + q.Name);
      WriteDaily(4, "The Track gave " + Money(APay.Wager) + " to " + q.Name);
    }
  }
  ShowContender2();
}

void ShowPayout(const Payout& APay) {
  if (APay.Who == Winner::Caller) ShowCallerWon(APay);
  if (APay.Who == Winner::Opponent) ShowOpponentWon(APay);
}

// The day's race is taken from the stored record before the lights: of two
// nodes of one player racing the day's last race, one gets it and the other
// is left with the race-track menu of a caller without races. The wager is
// held to the stored records as it was to memory: cut to the cash, and a
// wager with the opponent to the most the opponent's money allows.
bool TakeRace() {
  return TrackStep([] {
    Players& p = Caller();
    if (p.RaceCnt >= RacePerDay) return false;
    ++p.RaceCnt;
    if (p.Wager > p.Money) p.Wager = std::max(p.Money, 0.0);
    if (WagerWithOpponent()) {
      p.Wager = std::min(p.Wager, std::max(OpponentMaxWager(Opponent().Money, p.Money), 0.0));
    }
    return true;
  }) == StepResult::Done;
}

void EndOfRace() {
  DrainKeys();
  ShowContender1();
  Emu_Color(15, 0);
  Emu_GotoXY(20, 22);
  DoorWrite("Press [Enter]");
  GetEnterKeyNC();
  ClearMenu();
  DrawTrack();
}

}  // namespace

void DoRace() {
  int32_t loc1 = 1;
  int32_t loc2 = 1;
  if (!ReadyPrompt()) return;
  if (!TakeRace()) return;
  BehindMs = 0;
  RichWear();
  if (Caller().Wager > 0) At(20, 20, 11, 0, "Your Wager " + Money(WagerPaid(Caller().Wager)));
  At(20, 22, 10, 0, "Press <Enter> on Green Light");
  const bool redLight = StartLights();
  EraseLine(22, " ");
  // A key that came after the last test of the lights starts the car at once.
  int32_t erc1 = DoorKeyPressed() ? reNone : reNotStarted;
  int32_t erc2 = reNone;
  if (redLight) {
    erc1 = reRedLight;
    At(9, 19, 10, 4, kLower);
    Emu_Color(15, 0);
  }
  UnfitToStart(erc1, erc2);
  RaceLoop(loc1, loc2, erc1, erc2);
  CallerFailure(erc1);
  CallerWear(erc1);
  OpponentFailure(erc2);
  OpponentUpkeep();
  Winner who = Winner::Nobody;
  if (erc1 == reNone && loc1 == kFinish) {
    who = Winner::Caller;
  } else if (erc2 == reNone && loc2 == kFinish) {
    who = Winner::Opponent;
  }
  ShowPayout(SettleRace(who));
  EndOfRace();
}

void MoveCars(int32_t& Loc1, int32_t& Loc2, int32_t& Erc1, int32_t& Erc2) {
  Players& p = Caller();
  Players& q = Opponent();
  if (Loc1 < kFinish && Loc2 < kFinish && Erc1 == reNone) {
    const int64_t adv1 = 15 * p.Car + 30 * p.Engine + 2 * int64_t{p.EngineWear} +
                         10 * int64_t{p.Tires} + 1000 - int64_t{p.Fuel};
    const bool moves = PlatformRandom() * static_cast<double>(adv1) > 450 || Erc2 > 0;
    if (moves) {
      if (PlatformRandom() * 100 > 8) p.Fuel = Less(p.Fuel, (p.Car + p.Engine) / 8 + 1);
      if (p.Fuel < 0) {
        Erc1 = reOutOfGas;
        p.Fuel = 0;  // the tank used up, not set: another node's fill-up still counts
      } else {
        ++Loc1;
      }
    }
  }
  if (Loc2 < kFinish && Loc1 < kFinish && Erc2 == reNone) {
    const int64_t adv2 = 14 * q.Car + 28 * q.Engine + 2 * int64_t{q.EngineWear} +
                         int64_t{q.Tires} + 1000 - int64_t{q.Fuel};
    const bool moves = PlatformRandom() * static_cast<double>(adv2) > 470 || Erc1 > 0;
    if (moves) {
      if (PlatformRandom() * 100 > 8) q.Fuel = Less(q.Fuel, (q.Car + q.Engine) / 9 + 1);
      if (q.Fuel < 0) {
        Erc2 = reOutOfGas;
        q.Fuel = 0;
      } else {
        ++Loc2;
      }
    }
  }
  Pause(DelaySetting);
}

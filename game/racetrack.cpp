// The race track behind the main menu's G: its menu loop and the pit row.
#include "racetrack.h"

#include "door.h"
#include "helpers.h"
#include "pitshop.h"
#include "race.h"
#include "roster.h"
#include "wagers.h"

namespace {

constexpr int32_t kQuitEngineVisits = 5;  // above this many, the dealer locks up

// Visits to the engine dealer quit since the race track was entered, B was
// pressed at the race-track menu, or C in the pit row.
int32_t AbCount = 0;

char ReadMenuKey(uint8_t ARow) {
  Emu_Color(15, 0);
  Emu_GotoXY(26, ARow);
  DoorWrite("Selection?  ");
  return UpKey(DoorReadKey());
}

bool RacesLeft() { return Player[PN].RaceCnt < RacePerDay; }

// S, W and B exist only while the menu shows them.
bool RaceKeyShown(char AKey) {
  switch (AKey) {
    case 'S':
    case 'B':
      return RacesLeft();
    case 'W':
      return RacesLeft() && Player[PN].Wager == 0;
    default:
      return true;
  }
}

// Each change is saved at once, and a save may leave the caller's record out
// or take the opponent's away (see PN): the track is left without the one,
// and the computer stands in for the other.
bool StillOnTrack() {
  if (!CallerInRoster()) return false;
  if (PN2 < 1) RestoreComputer();
  return true;
}

void RefreshPanels() {
  ShowContender1();
  ShowContender2();
}

void EngineDealerLockOut() {
  ClearMenu();
  Emu_Color(12, 0);
  Emu_GotoXY(26, 17);
  DoorWrite(" The Engine Dealer Gets Tired of You Bugging");
  Emu_GotoXY(26, 18);
  DoorWrite(" him and Locks the door.  ");
  Emu_GotoXY(26, 21);
  Emu_Color(15, 0);
  DoorWrite(" Press [Enter]");
  GetEnterKeyNC();
  ClearMenu();
}

void EngineDealer() {
  if (AbCount > kQuitEngineVisits) {
    EngineDealerLockOut();
    return;
  }
  bool aborted = false;
  BuyEngine(aborted);
  ClearMenu();
  if (aborted) ++AbCount;
}

void PitBuyCar() {
  BuyCar();
  ClearMenu();
  AbCount = 0;
}

template <void (*Action)()>
void ThenClear() {
  Action();
  ClearMenu();
}

template <void (*Action)()>
void ThenClearAndPanels() {
  Action();
  ClearMenu();
  RefreshPanels();
}

struct PitKey {
  char Key;
  void (*Action)();
};

constexpr PitKey kPitKeys[] = {
    {'C', PitBuyCar},
    {'E', EngineDealer},
    {'F', ThenClear<BuyFuel>},
    {'L', ThenClear<ShowCarInfo>},
    {'T', ThenClear<BuyTires>},
    {'R', ThenClearAndPanels<BuyRace>},
    {'S', ThenClearAndPanels<SabotageOpponent>},
};

void PitRow() {
  for (;;) {
    ShowPitMenu();
    const char key = ReadMenuKey(21);
    ClearMenu();
    if (key == 'Q') return;
    for (const PitKey& entry : kPitKeys) {
      if (entry.Key == key) entry.Action();
    }
    if (!StillOnTrack()) return;
  }
}

void BeginRace() {
  DoRace();
  RefreshPanels();
  AbCount = 0;
}

}  // namespace

void MainFlow() {
  AbCount = 0;
  Redraw();
  for (;;) {
    ShowRaceMenu();
    const char key = ReadMenuKey(22);
    if (key == 'Q') return;
    ClearMenu();
    if (!RaceKeyShown(key)) continue;
    switch (key) {
      case 'S':
        SelectOpp();
        break;
      case 'W':
        MakeWager();
        break;
      case 'B':
        BeginRace();
        break;
      case 'G':
        PitRow();
        break;
      default:
        break;
    }
    if (!StillOnTrack()) return;
  }
}

// One race against the selected opponent on the race-track screen.
#pragma once

#include <cstdint>

// A side's state in a race (the caller's Erc1, the opponent's Erc2).
enum RaceError : int32_t {
  reNone = 0,         // running
  reRedLight = 1,     // a key before the green light
  reOutOfGas = 2,
  reTireBlowOut = 3,  // tires too worn to start
  reEngineBlown = 4,  // engine too worn to start
  reNotStarted = 5,   // the caller has not pressed a key since the green light
};

// The ready prompt, the lights, the race, its wear, purse and wagers; the
// track is drawn anew at the end. The race is counted, against the day's
// limit as stored, before the lights; without a race left nothing runs.
void DoRace();
// One tick: each car that may move moves, burns fuel or runs dry; then the
// race step's pause.
void MoveCars(int32_t& Loc1, int32_t& Loc2, int32_t& Erc1, int32_t& Erc2);

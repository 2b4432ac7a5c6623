// The game's roster globals put back to their start values between tests.
// Header only: the shared test library does not link the game.
#pragma once

#include "roster.h"

inline void GameResetRoster() {
  for (int32_t i = 0; i <= MaxPlayers; ++i) Player[i] = Players{};
  PlayerCnt = 0;
  PN = 0;
  PN2 = 0;
  PName.clear();
  NewGame = false;
  TypWager = 1;
  Car1C = 1;
  Car2C = 1;
}

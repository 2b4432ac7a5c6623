// The game's roster globals put back to their start values between tests.
// Header only: the shared test library does not link the game.
#pragma once

#include <string>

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

// A player with a name and money, the first car and engine, everything at
// 100 and a date of this month.
inline Players GameRecord(const std::string& AName, double AMoney) {
  Players p;
  p.Name = AName;
  p.Money = AMoney;
  p.Car = 1;
  p.Engine = 1;
  p.Fuel = p.Tires = p.EngineWear = 100;
  p.PlyrDate = "12/14/26";
  return p;
}

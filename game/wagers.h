// Choosing the opponent and placing a wager at the race track.
#pragma once

#include <cstdint>
#include <string>

void SelectOpp();
void MakeWager();
// Reads an amount typed as digits into Num, at most MaxVal.
void GetNum(double& Num, double MaxVal);

// The largest bet with the track for a caller holding AMoney; above
// 17,000,000 it draws one real.
double TrackMaxWager(double AMoney);
// The largest bet with an opponent holding AOppMoney.
double OpponentMaxWager(double AOppMoney, double AMoney);
// The width of GetNum's field for MaxVal.
uint8_t GetNumWidth(double MaxVal);
// An opponent's name as the wager heading shows it: cut after the first
// blank of the first double blank.
std::string WagerName(const std::string& AName);

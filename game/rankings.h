// Rankings and the top-ten bulletin.
#pragma once

#include <cstdint>

#include "roster.h"

extern const char* const BulletinFileName;  // "bulletin.ans"

// Main menu R: the roster sorted by money, 17 rows to a page.
void ShowRankings();
// One rankings row of entry Index (1..MaxPlayers), ending in a line end.
void DisplayPlayerLine(const PlayerStat& Player, int32_t Index);
// The first ten roster entries, in roster order, as an ANSI bulletin.
void WriteTop10ToFile();

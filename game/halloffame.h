// The hall of fame "Race.Hof": one line per month's richest player, richest
// first: the name, a blank, the money in whole dollars, a blank, the date.
// Only the upkeep writes it, under the upkeep's lock.
#pragma once

#include <string>

extern const char* const HallOfFameFileName;  // "Race.Hof"

struct HofEntry {
  std::string Name;
  double Bucks = 0;
  std::string Date;
};

enum class HofSplit { Entry, NoBlank, NoSecondBlank };

// One line (without its end) to an entry, by the rule the upkeep and the
// screen share: the last blank ends the money, the blank before it begins
// it, the name is what comes before. Money that is no number reads 0.
HofSplit SplitHofLine(const std::string& ALine, HofEntry& AEntry);

// An entry as a line of the file, with its LF.
std::string HofLine(const HofEntry& AEntry);

// The hall of fame AOld with ANew entered: before the first poorer entry,
// after equal ones, among at most the first 15 entries of AOld (so 16 lines
// at most); AAdded is false when 15 entries at least as rich left no room.
std::string EnterHallOfFame(const std::string& AOld, const HofEntry& ANew, bool& AAdded);

// True when AText holds an entry dated after the month of AStored, the date
// file's, and not after AToday's (both as Date makes them; with no full
// stored date, one of today's month): the month's hall-of-famer is already
// entered, by a start that ended before it could record the month as done.
bool HoldsMonthsEntry(const std::string& AText, const std::string& AStored,
                      const std::string& AToday);

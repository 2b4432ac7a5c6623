// Daily and monthly upkeep, and the hall of fame.
#pragma once

extern const char* const DateFileName;     // "Datefil.Dat"
extern const char* const UpkeepLockName;   // "Datefil.lck"

// The first start of a day gives every player their races back, lifts the
// poor to 5,000 and repairs blown engines; the first start of a month enters
// the richest player into the hall of fame, deletes the roster and the
// personal news and sets NewGame. The whole of it is done under the locks
// of the date, the roster and the news, so exactly one node does each day's
// and each month's work; the date is written last, so a start that ends or
// fails before the month is done leaves all of it to the next start.
void DateChk();
// Main menu H.
void ShowHallFame();

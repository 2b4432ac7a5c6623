// Daily and monthly upkeep, and the hall of fame.
#pragma once

void DateChk();
void ShowHallFame();

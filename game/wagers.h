// Choosing the opponent and placing a wager at the race track.
#pragma once

void SelectOpp();
void MakeWager();

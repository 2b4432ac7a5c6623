// The game's main loop: the title line, the upkeep, the caller's record and
// the main menu.
#pragma once

#include <string>

extern const char* const Vrs;  // "2.40"

// Runs until the caller presses Q; false when the caller could not be given
// a record (a full roster) and was sent back.
bool RunX();
void MainMenu();
// A new game: the roster starts again with the computer opponent in slot 1.
void StartNewGame();
void DisplayHeader();
std::string GetOperatingSystem();

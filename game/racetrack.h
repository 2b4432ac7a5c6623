// The race-track screen (the track, the cars, the logo, both contender
// panels and the menus in the menu area) and the race-track loop with its
// pit row.
#pragma once

#include <cstdint>

#include "roster.h"

// The screen.
void Redraw();
void DrawTrack();
void ShowCar(int32_t Lane, int32_t Loc, int32_t CColor);
void HideCar(int32_t Lane, int32_t Loc);
void ShowLogo();
void ShowContender1();
void ShowContender2();
void ShowRaceMenu();
void ShowPitMenu();
void ShowCarInfo();
void ClearMenu();
// A change made on the race track (a purchase, a sabotage, a race taken or
// settled, a live race's result) is checked and saved in one locked step
// (LockedStep); a failure is told on the menu area's last row, which none of
// the track's menus and prompts uses, nor the live race's screen.
StepResult TrackStep(const RosterStep& AStep);

// The loop behind the main menu's G.
void MainFlow();

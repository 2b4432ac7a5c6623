#include "racetrack.h"

void Redraw() {}
void DrawTrack() {}
void ShowCar(int32_t, int32_t, int32_t) {}
void HideCar(int32_t, int32_t) {}
void ShowLogo() {}
void ShowContender1() {}
void ShowContender2() {}
void ShowRaceMenu() {}
void ShowPitMenu() {}
void ShowCarInfo() {}
void ClearMenu() {}

void MainFlow() {}

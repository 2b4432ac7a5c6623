// Placeholder bodies; replaced by the real module.
#include "door.h"

bool DoorKeyPressed() { return false; }
char DoorReadKey() { return 0; }
bool DoorCarrier() { return false; }
int32_t DoorSecondsIdle() { return 0; }
int32_t DoorSecondsLeft() { return 0; }
void DoorDoEvents() {}

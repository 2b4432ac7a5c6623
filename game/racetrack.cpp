#include "racetrack.h"

void MainFlow() {}

#include "upkeep.h"

void DateChk() {}

void ShowHallFame() {}

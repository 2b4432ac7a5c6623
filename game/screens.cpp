#include "screens.h"

void ShowStatus() {}

void Instructions() {}

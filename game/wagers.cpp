#include "wagers.h"

void SelectOpp() {}
void MakeWager() {}

#include "pitshop.h"

void BuyFuel() {}
void BuyTires() {}
void BuyEngine(bool& Aborted) { Aborted = false; }
void BuyCar() {}
void BuyRace() {}
void SabotageOpponent() {}

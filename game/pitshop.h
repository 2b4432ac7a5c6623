// The pit shop: fuel, tires, engines, cars, extra races, and the saboteur.
#pragma once

void BuyFuel();
void BuyTires();
// Aborted: the caller quit the engine dealer with Q.
void BuyEngine(bool& Aborted);
void BuyCar();
void BuyRace();
void SabotageOpponent();

// The pit shop: fuel, tires, engines, cars, extra races, and the saboteur.
#pragma once

#include <cstdint>

void BuyFuel();
void BuyTires();
// Aborted: the caller quit the engine dealer with Q.
void BuyEngine(bool& Aborted);
void BuyCar();
void BuyRace();
void SabotageOpponent();

// Prices in whole dollars. They are doubles so that a rich caller's price
// never wraps: a tenth of the money does not fit 32 bits past about 21
// billion dollars.
double FuelCost(int32_t AFuel);
double TiresCost(int32_t ATires);
// Engine AEngine for a caller holding AMoney, with the visit's premium base.
double EngineCost(int32_t AEngine, double AMoney, double AExtraCost);
// An extra race or an agent: draws Random(5000).
double RaceCost(double AMoney);

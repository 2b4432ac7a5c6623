// The car and engine tables with their prices, and the checked slot access.
#include <string>

#include "platform.h"
#include "roster.h"

// Nine entries each, read 1-based through operator[]: CarType[1] is the first name and CarPrice[1]
// is 18000, so a slot number picks a name and a price from the same position.
const CmdArray CarType = {{
    "Camaro         ", "Firebird       ", "Fiero          ", "Mustang        ", "Monte Carlo    ",
    "Thunderbird    ", "Grand National ", "Cougar         ", "Corvette       ",
}};
const CarCost CarPrice = {{18000, 18500, 19500, 22500, 25000, 38000, 53000, 85000, 149000}};
const CmdArray EnginType = {{
    "V8 287 TURBO ", "V8 305       ", "V6 3800 SC   ", "V8 305 TURBO ", "V8 350 TURBO ",
    "V8 400       ", "V8 400 TURBO ", "V8 454       ", "V8 454 TURBO ",
}};
const EngCost EngPrice = {{4000, 15500, 17000, 22500, 55000, 118000, 223000, 325000, 447000}};

// An index outside 1 to 9, such as 0 or 10, gives an empty name instead of failing.
std::string CmdArray::operator[](int32_t AIndex) const {
  return AIndex >= 1 && AIndex <= 9 ? Items[static_cast<size_t>(AIndex - 1)] : "";
}

// Outside 1 to 9 the price reads 0.
int32_t PriceArray::operator[](int32_t AIndex) const {
  return AIndex >= 1 && AIndex <= 9 ? Items[static_cast<size_t>(AIndex - 1)] : 0;
}

// Unlike the tables, this takes 0 through MaxPlayers inclusive, and any other index is reported
// through PlatformUnhandledFailure before Slots is touched.
Players& PlayerStat::operator[](int32_t AIndex) {
  if (AIndex < 0 || AIndex > MaxPlayers) {
    PlatformUnhandledFailure("roster index " + std::to_string(AIndex) + " out of range");
  }
  return Slots[static_cast<size_t>(AIndex)];
}

// Casts away const to reuse the checked accessor, so both share one range check.
const Players& PlayerStat::operator[](int32_t AIndex) const {
  return const_cast<PlayerStat&>(*this)[AIndex];
}

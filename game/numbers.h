// The game's number text rules, in one place: whole-number rounding, reals
// shown with a fixed number of decimals, reals written without a width, money
// with thousands commas, and reals read back from text.
#pragma once

#include <cstdint>
#include <string>

// Nearest whole number, ties to even (2.5 -> 2, 3.5 -> 4).
double RoundToEven(double AValue);
// The same as a 32-bit number, for draws and game figures; values beyond the
// range are held at its ends.
int32_t Round(double AValue);

// Plain decimal text of the whole number nearest AValue, ties to even, with a
// leading "-" when negative: how money is stored in the game's files.
std::string WholeText(double AValue);

// AValue with ADecimals decimals, rounded on its 17-significant-digit decimal
// form: a first dropped digit of 5 or more rounds away from zero, and so does
// a dropped part of a 4, one or more nines, then two digits the first of which
// is 8 or 9 (1.005 -> "1.01", 0.125 -> "0.13").
std::string FixedText(double AValue, int32_t ADecimals);

// A real written without a width: 24 characters, a blank or "-", one digit, a
// point, 16 digits, "E", a sign and three exponent digits.
std::string RealText(double AValue);

// Money as a whole number with thousands commas for 4 to 15 digits.
std::string CommaPut(double Num);

// A real read from text with "." as the decimal point: leading blanks and a
// sign allowed, then digits with an optional fraction and exponent filling the
// rest; false (AValue untouched) for anything else.
bool TextToReal(const std::string& AText, double& AValue);

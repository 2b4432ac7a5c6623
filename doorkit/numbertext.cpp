// The one rule for whole numbers read from text (command line, drop files,
// game files): leading blanks, an optional sign, then digits to the end.
#include <cstdint>

#include "stringutils.h"

bool TextToInt32(const std::string& AText, int32_t& AValue) {
  std::size_t i = 0;
  while (i < AText.size() && AText[i] == ' ') ++i;
  bool negative = false;
  if (i < AText.size() && (AText[i] == '+' || AText[i] == '-')) {
    negative = AText[i] == '-';
    ++i;
  }
  if (i == AText.size()) return false;
  int64_t value = 0;
  for (; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  AValue = static_cast<int32_t>(value);
  return true;
}

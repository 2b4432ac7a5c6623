#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t kSignificantDigits = 17;

struct DecimalForm {
  std::string Digits;  // significant digits, exactly kSignificantDigits of them
  int32_t Exponent = 0;  // value = Digits[0].Digits[1..] times ten to Exponent
};

// The correctly rounded 17-digit decimal form of a finite value's magnitude.
DecimalForm SeventeenDigits(double AValue) {
  char text[40];
  std::snprintf(text, sizeof text, "%.16e", std::fabs(AValue));
  DecimalForm form;
  const char* p = text;
  for (; *p != 'e' && *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') form.Digits += *p;
  }
  if (*p == 'e') form.Exponent = static_cast<int32_t>(std::strtol(p + 1, nullptr, 10));
  return form;
}

// A dropped part of a 4, one or more nines, then two digits the first of
// which is 8 or 9 rounds up as well: the decimal form has lost a carry.
bool NearlyHalf(const std::string& ADropped) {
  const size_t n = ADropped.size();
  if (n < 4 || ADropped[0] != '4') return false;
  for (size_t i = 1; i + 2 < n; ++i) {
    if (ADropped[i] != '9') return false;
  }
  return ADropped[n - 2] == '8' || ADropped[n - 2] == '9';
}

bool RoundsUp(const std::string& ADropped) {
  return !ADropped.empty() && (ADropped[0] >= '5' || NearlyHalf(ADropped));
}

// Adds one to the last digit of a digit string; true when a new leading digit
// was needed.
bool Increment(std::string& ADigits) {
  for (size_t i = ADigits.size(); i-- > 0;) {
    if (ADigits[i] != '9') {
      ++ADigits[i];
      return false;
    }
    ADigits[i] = '0';
  }
  ADigits.insert(ADigits.begin(), '1');
  return true;
}

std::string NonFiniteText(double AValue) {
  if (std::isnan(AValue)) return "Nan";
  return AValue < 0 ? "-Inf" : "+Inf";
}

bool IsDigit(char AChar) { return AChar >= '0' && AChar <= '9'; }

// Length of a run of digits from APos on.
size_t DigitRun(const std::string& AText, size_t APos) {
  size_t end = APos;
  while (end < AText.size() && IsDigit(AText[end])) ++end;
  return end - APos;
}

// Checks the real-number syntax after the sign: digits, an optional fraction,
// an optional exponent, and nothing else.
bool IsRealSyntax(const std::string& AText, size_t APos) {
  const size_t whole = DigitRun(AText, APos);
  APos += whole;
  size_t fraction = 0;
  if (APos < AText.size() && AText[APos] == '.') {
    fraction = DigitRun(AText, APos + 1);
    APos += 1 + fraction;
  }
  if (whole + fraction == 0) return false;
  if (APos < AText.size() && (AText[APos] == 'e' || AText[APos] == 'E')) {
    ++APos;
    if (APos < AText.size() && (AText[APos] == '+' || AText[APos] == '-')) ++APos;
    const size_t exponent = DigitRun(AText, APos);
    if (exponent == 0) return false;
    APos += exponent;
  }
  return APos == AText.size();
}

}  // namespace

double RoundToEven(double AValue) { return std::nearbyint(AValue); }

int32_t Round(double AValue) {
  const double rounded = RoundToEven(AValue);
  if (std::isnan(rounded)) return 0;
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

std::string WholeText(double AValue) {
  if (!std::isfinite(AValue)) return "0";
  const double rounded = RoundToEven(AValue);
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", rounded == 0 ? 0.0 : rounded);
  return text;
}

std::string FixedText(double AValue, int32_t ADecimals) {
  if (!std::isfinite(AValue)) return NonFiniteText(AValue);
  if (ADecimals < 0) ADecimals = 0;
  const DecimalForm form = SeventeenDigits(AValue);
  // Lay the digits out around the decimal point: Point digits before it.
  std::string digits = form.Digits;
  int32_t point = form.Exponent + 1;
  if (point <= 0) {
    digits.insert(0, static_cast<size_t>(1 - point), '0');
    point = 1;
  } else if (point > kSignificantDigits) {
    digits.append(static_cast<size_t>(point - kSignificantDigits), '0');
  }
  const size_t keep = static_cast<size_t>(point) + static_cast<size_t>(ADecimals);
  std::string kept;
  if (keep >= digits.size()) {
    kept = digits + std::string(keep - digits.size(), '0');
  } else {
    kept = digits.substr(0, keep);
    if (RoundsUp(digits.substr(keep)) && Increment(kept)) ++point;
  }
  std::string whole = kept.substr(0, static_cast<size_t>(point));
  const size_t firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
  std::string text = AValue < 0 ? "-" + whole : whole;
  if (ADecimals > 0) text += "." + kept.substr(static_cast<size_t>(point));
  return text;
}

std::string RealText(double AValue) {
  if (!std::isfinite(AValue)) {
    const std::string text = NonFiniteText(AValue);
    return std::string(24 - text.size(), ' ') + text;
  }
  const DecimalForm form = SeventeenDigits(AValue);
  const int32_t exponent = form.Digits[0] == '0' ? 0 : form.Exponent;
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%03d", exponent < 0 ? '-' : '+',
                static_cast<int>(std::abs(exponent)));
  return std::string(AValue < 0 ? "-" : " ") + form.Digits[0] + "." + form.Digits.substr(1) +
         tail;
}

std::string CommaPut(double Num) {
  const std::string text = FixedText(Num, 0);
  if (!std::isfinite(Num)) return text;  // "+Inf" is no number to group
  const size_t sign = text[0] == '-' ? 1 : 0;
  const size_t digits = text.size() - sign;
  if (digits < 4 || digits > 15) return text;
  std::string result = text.substr(0, sign);
  for (size_t i = 0; i < digits; ++i) {
    const size_t left = digits - i;
    if (i > 0 && left % 3 == 0) result += ',';
    result += text[sign + i];
  }
  return result;
}

bool TextToReal(const std::string& AText, double& AValue) {
  size_t pos = 0;
  while (pos < AText.size() && AText[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < AText.size() && (AText[pos] == '+' || AText[pos] == '-')) {
    negative = AText[pos] == '-';
    ++pos;
  }
  if (!IsRealSyntax(AText, pos)) return false;
  double value = 0;
  const char* first = AText.data() + pos;
  const char* last = AText.data() + AText.size();
  const auto result = std::from_chars(first, last, value);
  if (result.ec != std::errc() || result.ptr != last) return false;
  AValue = negative ? -value : value;
  return true;
}

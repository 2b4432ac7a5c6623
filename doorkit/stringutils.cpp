// Time texts, tokens, base64 decoding, whole numbers and lines: pure
// functions, no state.
#include "stringutils.h"

#include <cstdint>

namespace {

// Decimal, padded on the left with "0" to two characters; a longer text
// (three digits, or a sign) stays as it is.
std::string TwoDigits(int32_t AValue) {
  std::string Text = std::to_string(AValue);
  if (Text.size() < 2) Text.insert(0, 2 - Text.size(), '0');
  return Text;
}

// The value of a base64 symbol, or -1 for a byte outside the alphabet.
int32_t Base64Value(unsigned char ACh) {
  if (ACh >= 'A' && ACh <= 'Z') return ACh - 'A';
  if (ACh >= 'a' && ACh <= 'z') return ACh - 'a' + 26;
  if (ACh >= '0' && ACh <= '9') return ACh - '0' + 52;
  if (ACh == '+') return 62;
  if (ACh == '/') return 63;
  return -1;
}

// Appends the top ACount bytes of a 24-bit group.
void AppendGroupBytes(std::string& AOut, uint32_t AGroup, int32_t ACount) {
  for (int32_t I = 0; I < ACount; I++) {
    AOut.push_back(static_cast<char>((AGroup >> (16 - 8 * I)) & 0xFF));
  }
}

}  // namespace

// C++ division truncates toward zero and % takes the dividend's sign, which
// is the rule these texts are defined by (negative parts keep their sign).
std::string SecToHMS(int32_t ASec) {
  const int32_t Rest = ASec % 3600;
  return TwoDigits(ASec / 3600) + ":" + TwoDigits(Rest / 60) + ":" + TwoDigits(Rest % 60);
}

std::string SecToHM(int32_t ASec) {
  return TwoDigits(ASec / 3600) + ":" + TwoDigits(ASec % 3600 / 60);
}

std::string SecToMS(int32_t ASec) { return TwoDigits(ASec / 60) + ":" + TwoDigits(ASec % 60); }

std::string SecToDHMS(int32_t ASec) {
  const int32_t Days = ASec / 86400;
  int32_t Rest = ASec % 86400;
  const int32_t Hours = Rest / 3600;
  Rest %= 3600;
  return std::to_string(Days) + "d " + std::to_string(Hours) + "h " + std::to_string(Rest / 60) +
         "m " + std::to_string(Rest % 60) + "s";
}

TTokens StrToTok(const std::string& AText, char ADelim) {
  TTokens Tokens(1);
  std::string::size_type Start = 0;
  for (;;) {
    const std::string::size_type Found = AText.find(ADelim, Start);
    if (Found == std::string::npos) break;
    Tokens.push_back(AText.substr(Start, Found - Start));
    Start = Found + 1;
  }
  Tokens.push_back(AText.substr(Start));
  return Tokens;
}

std::string TokToStr(const TTokens& ATokens, char ADelim) { return TokToStr(ATokens, ADelim, 1); }

// A negative start lies outside the array just like one past its end, and
// gives the same empty result.
std::string TokToStr(const TTokens& ATokens, char ADelim, int32_t AStartIndex) {
  if (AStartIndex < 0 || static_cast<uint32_t>(AStartIndex) >= ATokens.size()) return {};
  std::string Text = ATokens[AStartIndex];
  for (std::size_t I = static_cast<std::size_t>(AStartIndex) + 1; I < ATokens.size(); I++) {
    Text += ADelim;
    Text += ATokens[I];
  }
  return Text;
}

// Lenient: bytes outside the alphabet are skipped, the first "=" ends the
// text, and an unpadded partial group at the end is dropped.
std::string Base64Decode(const std::string& ABase64) {
  std::string Out;
  uint32_t Group = 0;
  int32_t Symbols = 0;
  bool SawPad = false;
  for (const char Ch : ABase64) {
    if (Ch == '=') {
      SawPad = true;
      break;
    }
    const int32_t Value = Base64Value(static_cast<unsigned char>(Ch));
    if (Value < 0) continue;
    Group = (Group << 6) | static_cast<uint32_t>(Value);
    if (++Symbols == 4) {
      AppendGroupBytes(Out, Group, 3);
      Group = 0;
      Symbols = 0;
    }
  }
  if (SawPad && Symbols >= 2) {
    AppendGroupBytes(Out, Group << (6 * (4 - Symbols)), Symbols - 1);
  }
  return Out;
}

bool NextLine(const std::string& AText, size_t& APos, std::string& ALine, size_t AMaxLength) {
  ALine.clear();
  if (APos >= AText.size()) return false;
  size_t end = APos;
  while (end < AText.size() && AText[end] != '\n' && AText[end] != '\r') ++end;
  const size_t length = end - APos;
  ALine.assign(AText, APos, AMaxLength > 0 && length > AMaxLength ? AMaxLength : length);
  if (end < AText.size()) {
    const bool cr = AText[end] == '\r';
    ++end;
    if (cr && end < AText.size() && AText[end] == '\n') ++end;
  }
  APos = end;
  return true;
}

// Leading blanks, an optional sign, then digits to the end: the one rule for
// whole numbers read from the command line, drop files and game files.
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

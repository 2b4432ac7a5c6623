// Colour codes inside door texts: pipe codes to ANSI, and the removal of
// backquote codes for measuring what a text will show.
#include "ansi.h"
#include "stringutils.h"

namespace {

constexpr char kPipe = '|';
constexpr char kBackquote = '`';

// The value of one hexadecimal digit, -1 for any other character.
int32_t HexValue(char ACh) {
  if (ACh >= '0' && ACh <= '9') return ACh - '0';
  if (ACh >= 'A' && ACh <= 'F') return ACh - 'A' + 10;
  if (ACh >= 'a' && ACh <= 'f') return ACh - 'a' + 10;
  return -1;
}

// The attribute of the pipe code at APos, or -1 when no code starts there.
int32_t PipeCodeAt(const std::string& AText, size_t APos) {
  if (AText[APos] != kPipe || APos + 2 >= AText.size()) return -1;
  const int32_t high = HexValue(AText[APos + 1]);
  const int32_t low = HexValue(AText[APos + 2]);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

}  // namespace

std::string PipeToAnsi(const std::string& AText) {
  if (AText.size() < 3) return AText;
  std::string result;
  result.reserve(AText.size() + 16);
  size_t i = 0;
  while (i < AText.size()) {
    int32_t attr = PipeCodeAt(AText, i);
    if (attr < 0) {
      result += AText[i];
      ++i;
      continue;
    }
    // Pipe codes never make text blink.
    if (attr > 127) attr -= 128;
    result += AnsiTextAttr(static_cast<uint8_t>(attr));
    i += 3;
  }
  return result;
}

std::string VeskStrip(const std::string& AText) {
  std::string result;
  result.reserve(AText.size());
  size_t i = 0;
  while (i < AText.size()) {
    if (AText[i] != kBackquote) {
      result += AText[i];
      ++i;
    } else if (i + 1 < AText.size() && AText[i + 1] == 'r') {
      i += 3;  // background code: backquote, "r" and its digit
    } else {
      i += 2;  // also skips a backquote that ends the text
    }
  }
  return result;
}

// The local ANSI interpreter over the console's in-memory screen. The first
// bytes pick the window and how the rest is cut into separate calls, so
// sequences split across calls get exercised too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ansi.h"
#include "console.h"
#include "crt2.h"

namespace {

constexpr int32_t Width = 80;
constexpr int32_t Height = 25;

void Check(bool AOk) {
  if (!AOk) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize < 5) return 0;
  ConsoleUseTestDouble(Width, Height);
  SetTextAttr(7);
  AnsiInitialise();
  // A window the console refuses leaves the whole screen.
  ConsoleWindow(1 + AData[0] % Width, 1 + AData[1] % Height, 1 + AData[2] % Width,
                1 + AData[3] % Height);
  const int32_t Left = ConsoleWindowLeft(), Top = ConsoleWindowTop();
  const int32_t Right = ConsoleWindowRight(), Bottom = ConsoleWindowBottom();
  const size_t Chunk = 1 + AData[4] % 32;

  const std::string Text(reinterpret_cast<const char*>(AData + 5), ASize - 5);
  for (size_t At = 0; At < Text.size(); At += Chunk) {
    AnsiWrite(Text.substr(At, Chunk));
    Check(ConsoleWhereX() >= 1 && ConsoleWhereX() <= Right - Left + 1);
    Check(ConsoleWhereY() >= 1 && ConsoleWhereY() <= Bottom - Top + 1);
  }
  AnsiWriteLn("");
  Check(ConsoleWindowLeft() == Left && ConsoleWindowTop() == Top);
  Check(ConsoleWindowRight() == Right && ConsoleWindowBottom() == Bottom);
  Check(ConsoleGetAttr() == GetTextAttr());
  ConsoleTestTakeOutput();
  return 0;
}

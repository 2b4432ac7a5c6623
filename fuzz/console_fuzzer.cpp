// The console's key decoder and its text output over the in-memory screen.
// The first bytes pick the window and how the rest is cut into pushes; the
// rest is both typed as keys and written as text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console.h"

namespace {

constexpr int32_t Width = 40;
constexpr int32_t Height = 12;

void Check(bool AOk) {
  if (!AOk) std::abort();
}

void CheckCursorInWindow() {
  Check(ConsoleWhereX() >= 1 && ConsoleWhereX() <= ConsoleWindowRight() - ConsoleWindowLeft() + 1);
  Check(ConsoleWhereY() >= 1 && ConsoleWhereY() <= ConsoleWindowBottom() - ConsoleWindowTop() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize < 5) return 0;
  ConsoleUseTestDouble(Width, Height);
  ConsoleWindow(1 + AData[0] % Width, 1 + AData[1] % Height, 1 + AData[2] % Width,
                1 + AData[3] % Height);
  const size_t Chunk = 1 + AData[4] % 16;
  const std::string Bytes(reinterpret_cast<const char*>(AData + 5), ASize - 5);

  size_t Keys = 0;
  for (size_t At = 0; At < Bytes.size(); At += Chunk) {
    const std::string Piece = Bytes.substr(At, Chunk);
    ConsoleTestPushKeys(Piece);
    while (ConsoleKeyPressed()) {
      Check(ConsoleReadKey() != '\x7f');  // DEL always arrives as backspace
      Keys++;
    }
    ConsoleWrite(Piece);
    CheckCursorInWindow();
  }
  Check(Keys <= Bytes.size());  // a sequence never yields more keys than its bytes
  Check(ConsoleInputClosed());
  Check(ConsoleTestTakeOutput() == Bytes);
  return 0;
}

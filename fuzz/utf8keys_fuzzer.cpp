// The console's key decoder with UTF-8 keys on, over the in-memory screen.
// The first byte says how the rest is cut into pushes. (The double counts
// every push as complete, so a character cut between two pushes is dropped;
// on a terminal the decoder waits for the rest.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console.h"
#include "cp437.h"

namespace {

void Check(bool AOk) {
  if (!AOk) std::abort();
}

std::string TypeAndRead(const std::string& ABytes, size_t AChunk) {
  ConsoleUseTestDouble();
  std::string keys;
  for (size_t at = 0; at < ABytes.size(); at += AChunk) {
    ConsoleTestPushKeys(ABytes.substr(at, AChunk));
    while (ConsoleKeyPressed()) keys += ConsoleReadKey();
  }
  Check(ConsoleInputClosed());
  return keys;
}

// Code page 437 text without ESC and DEL (which the decoder turns into other
// keys) comes back byte for byte from its UTF-8 form.
void CheckRoundTrip(const std::string& ABytes) {
  std::string text;
  for (char ch : ABytes) {
    if (ch != '\x1b' && ch != '\x7f') text += ch;
  }
  const std::string utf8 = Cp437ToUtf8(text);
  Check(TypeAndRead(utf8, utf8.size() + 1) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize < 1) return 0;
  Cp437UseUtf8Terminal(true);
  const size_t chunk = 1 + AData[0] % 8;
  const std::string bytes(reinterpret_cast<const char*>(AData + 1), ASize - 1);

  for (size_t at = 0; at < bytes.size(); at++) {
    const TUtf8Key key = Utf8KeyToCp437(std::string_view(bytes).substr(at));
    Check(key.Length >= 1 && key.Length <= 4 && key.Length <= bytes.size() - at);
    if (key.Result == TUtf8KeyResult::Byte) Check(key.Length >= 2);
  }
  // A character never yields more keys than its bytes.
  Check(TypeAndRead(bytes, chunk).size() <= bytes.size());
  CheckRoundTrip(bytes);
  return 0;
}

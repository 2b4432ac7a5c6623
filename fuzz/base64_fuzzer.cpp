// Lenient base64 decoding of any bytes, and a round trip of the input
// itself through a plain encoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stringutils.h"

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard padded base64: each three bytes become four symbols, and a last group of one or two
// bytes gives two or three symbols then "=" padding, so the decoder's padded-tail path is reached.
// Example: "M" (0x4D) gives "TQ==".
std::string Encode(const std::string& ABytes) {
  std::string Out;
  size_t I = 0;
  for (; I + 3 <= ABytes.size(); I += 3) {
    const uint32_t Group = uint32_t(uint8_t(ABytes[I])) << 16 |
                           uint32_t(uint8_t(ABytes[I + 1])) << 8 | uint8_t(ABytes[I + 2]);
    for (int Shift = 18; Shift >= 0; Shift -= 6) Out += Alphabet[(Group >> Shift) & 63];
  }
  const size_t Rest = ABytes.size() - I;
  if (Rest > 0) {
    uint32_t Group = uint32_t(uint8_t(ABytes[I])) << 16;
    if (Rest == 2) Group |= uint32_t(uint8_t(ABytes[I + 1])) << 8;
    Out += Alphabet[(Group >> 18) & 63];
    Out += Alphabet[(Group >> 12) & 63];
    Out += Rest == 2 ? Alphabet[(Group >> 6) & 63] : '=';
    Out += '=';
  }
  return Out;
}

void Check(bool AOk) {
  if (!AOk) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string Input(reinterpret_cast<const char*>(AData), ASize);
  const std::string Decoded = Base64Decode(Input);
  // Four symbols yield three bytes and a padded tail at most two more, so the output never exceeds
  // three quarters of the input plus two.
  Check(Decoded.size() <= Input.size() / 4 * 3 + 2);
  Check(Base64Decode(Encode(Input)) == Input);
  // Line breaks every few symbols change nothing.
  std::string Wrapped;
  const std::string Encoded = Encode(Input);
  for (size_t I = 0; I < Encoded.size(); I++) {
    Wrapped += Encoded[I];
    // The decoder skips bytes outside the alphabet, so a CR LF after every seventh symbol must
    // decode the same.
    if (I % 7 == 6) Wrapped += "\r\n";
  }
  Check(Base64Decode(Wrapped) == Input);
  return 0;
}

// The shadow text attribute beside the local console's own attribute.
#include "crt2.h"

#include "console.h"

// Bits 0-3 hold the foreground, bits 4-6 the background and bit 7 blink, as the masks below use
// them.
uint8_t FTextAttr = 7;

void Crt2Initialise() {
  const uint8_t attr = ConsoleGetAttr();
  // An attribute of 0 is replaced by 7.
  FTextAttr = attr == 0 ? 7 : attr;
}

uint8_t GetTextAttr() { return FTextAttr; }

void SetTextAttr(uint8_t AAttr) {
  ConsoleSetAttr(AAttr);
  FTextAttr = AAttr;
}

void SetTextColour(uint8_t AColour) {
  ConsoleTextColor(AColour);
  // For example, attribute 0x17 and colour 0x0E give 0x10 | 0x0E = 0x1E.
  FTextAttr = static_cast<uint8_t>((FTextAttr & 0x70) | (AColour & 0x8F));
}

void SetTextBackground(uint8_t AColour) {
  ConsoleTextBackground(AColour);
  // For example, attribute 0x1E and background 4 give 0x40 | 0x0E = 0x4E.
  FTextAttr = static_cast<uint8_t>(((AColour << 4) & 0x70) | (FTextAttr & 0x8F));
}

// Placeholder bodies; replaced by the real module.
#include "crt2.h"

void Crt2Initialise() {}
uint8_t GetTextAttr() { return 0; }
void SetTextAttr(uint8_t AAttr) {}
void SetTextColour(uint8_t AColour) {}
void SetTextBackground(uint8_t AColour) {}
uint8_t FTextAttr = 7;

// The shadow text attribute: the runtime's own record of the caller's
// current colours, kept beside the local console's attribute.
#pragma once

#include <cstdint>

extern uint8_t FTextAttr;

void Crt2Initialise();  // FTextAttr := the console's attribute, 7 when that is 0
uint8_t GetTextAttr();
void SetTextAttr(uint8_t AAttr);
void SetTextColour(uint8_t AColour);
void SetTextBackground(uint8_t AColour);

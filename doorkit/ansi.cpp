// Placeholder bodies; replaced by the real module.
#include "ansi.h"

std::string AnsiClrScr() { return {}; }
std::string AnsiClrEol() { return {}; }
std::string AnsiCursorUp(uint8_t ACount) { return {}; }
std::string AnsiCursorDown(uint8_t ACount) { return {}; }
std::string AnsiCursorRight(uint8_t ACount) { return {}; }
std::string AnsiCursorLeft(uint8_t ACount) { return {}; }
std::string AnsiCursorSave() { return {}; }
std::string AnsiCursorRestore() { return {}; }
std::string AnsiGotoXY(uint8_t AX, uint8_t AY) { return {}; }
std::string AnsiGotoX(uint8_t AX) { return {}; }
std::string AnsiGotoY(uint8_t AY) { return {}; }
std::string AnsiTextColour(uint8_t AColour) { return {}; }
std::string AnsiTextBackground(uint8_t AColour) { return {}; }
std::string AnsiTextAttr(uint8_t AAttr) { return {}; }
std::string AnsiBlink(bool ABlink) { return {}; }
const int32_t AnsiColours[8] = {0, 4, 2, 6, 1, 5, 3, 7};

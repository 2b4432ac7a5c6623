// Placeholder bodies; replaced by the real module.
#include "door.h"

void DoorWrite(const std::string& AText) {}
void DoorWriteLn() {}
void DoorWriteLn(const std::string& AText) {}
void DoorWriteCentered(const std::string& AText) {}
void DoorClrScr() {}
void DoorCursorUp(uint8_t ACount) {}
void DoorCursorDown(uint8_t ACount) {}
void DoorCursorRight(uint8_t ACount) {}
void DoorCursorLeft(uint8_t ACount) {}
void DoorCursorSave() {}
void DoorCursorRestore() {}
void DoorGotoXY(uint8_t AX, uint8_t AY) {}
void DoorGotoX(uint8_t AX) {}
void DoorGotoY(uint8_t AY) {}
void DoorTextAttr(uint8_t AAttr) {}
void DoorTextColour(uint8_t AColour) {}
void DoorTextBackground(uint8_t AColour) {}
void DoorTextColourAndBlink(uint8_t AColour, bool ABlink) {}
void DoorDisplayFile(const std::string& AFileName) {}
void DoorDisplaySixel(const std::string& AFileName) {}

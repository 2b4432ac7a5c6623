// Placeholder bodies; replaced by the real module.
#include "videoutils.h"

void FastWrite(const std::string& ALine, uint8_t AX, uint8_t AY, uint8_t AAttr) {}
char GetCharAt(uint8_t AX, uint8_t AY) { return 0; }
uint8_t GetAttrAt(uint8_t AX, uint8_t AY) { return 0; }
void SetCharAt(char ACh, uint8_t AX, uint8_t AY) {}
void SetAttrAt(uint8_t AAttr, uint8_t AX, uint8_t AY) {}
void ScreenSave(TScreenBuffer& AScreenBuffer) {}
void ScreenRestore(const TScreenBuffer& AScreenBuffer) {}
void GotoXYAbs(uint16_t AXY) {}
uint16_t WhereXYAbs() { return 0; }
uint16_t ScreenSizeX() { return 0; }
uint16_t ScreenSizeY() { return 0; }
void CursorHide() {}
void CursorShow() {}
void DefaultOnStatusBar() {}

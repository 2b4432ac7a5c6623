// Direct access to the local console's cells (an 80 x 25 screen) and the
// sysop status line.
#pragma once

#include <cstdint>
#include <string>

struct TCharInfo {
  char Ch;
  uint8_t Attr;
};
// [row][column], both from 1 (index 0 unused).
using TScreenBuffer = TCharInfo[26][81];

void FastWrite(const std::string& ALine, uint8_t AX, uint8_t AY, uint8_t AAttr);
char GetCharAt(uint8_t AX, uint8_t AY);
uint8_t GetAttrAt(uint8_t AX, uint8_t AY);
void SetCharAt(char ACh, uint8_t AX, uint8_t AY);
void SetAttrAt(uint8_t AAttr, uint8_t AX, uint8_t AY);
void ScreenSave(TScreenBuffer& AScreenBuffer);
void ScreenRestore(const TScreenBuffer& AScreenBuffer);
void GotoXYAbs(uint16_t AXY);
uint16_t WhereXYAbs();
uint16_t ScreenSizeX();
uint16_t ScreenSizeY();
void CursorHide();
void CursorShow();
void DefaultOnStatusBar();

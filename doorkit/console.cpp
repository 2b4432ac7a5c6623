// Placeholder bodies; replaced by the real module.
#include "console.h"

void ConsoleInit() {}
bool ConsoleKeyPressed() { return false; }
char ConsoleReadKey() { return 0; }
int ConsoleInputFd() { return 0; }
void ConsoleWrite(const std::string& AText) {}
void ConsoleWriteLn(const std::string& AText) {}
void ConsoleGotoXY(int32_t AX, int32_t AY) {}
int32_t ConsoleWhereX() { return 0; }
int32_t ConsoleWhereY() { return 0; }
void ConsoleWindow(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom) {}
int32_t ConsoleWindowLeft() { return 0; }
int32_t ConsoleWindowTop() { return 0; }
int32_t ConsoleWindowRight() { return 0; }
int32_t ConsoleWindowBottom() { return 0; }
uint8_t ConsoleGetAttr() { return 0; }
void ConsoleSetAttr(uint8_t AAttr) {}
void ConsoleTextColor(uint8_t AColour) {}
void ConsoleTextBackground(uint8_t AColour) {}
void ConsoleClrScr() {}
void ConsoleClrEol() {}
void ConsoleInsLine() {}
void ConsoleDelLine() {}
void ConsoleCursorOn() {}
void ConsoleCursorOff() {}
int32_t ConsoleScreenWidth() { return 0; }
int32_t ConsoleScreenHeight() { return 0; }
TConsoleCell ConsoleCell(int32_t AIndex) { return {' ', 7}; }
void ConsoleDelay(uint32_t AMilliseconds) {}
void ConsoleUseTestDouble(int32_t AWidth, int32_t AHeight) {}
void ConsoleTestPushKeys(const std::string& AKeys) {}
std::string ConsoleTestTakeOutput() { return {}; }
bool ConsoleTestCursorVisible() { return false; }

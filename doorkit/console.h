// The local text console on the process's own terminal: raw keys, cursor,
// window, attribute, clearing, line insert/delete and a readable shadow of
// the screen cells. When standard output is no terminal nothing but the text
// itself is written (no control sequences). A test double replaces the
// terminal with an in-memory screen and a key queue.
#pragma once

#include <cstdint>
#include <string>

struct TConsoleCell {
  char Ch;
  uint8_t Attr;
};

// Puts a terminal into raw mode (restored at exit, also after a fatal
// signal) and reads its size; harmless to call more than once.
void ConsoleInit();

bool ConsoleKeyPressed();   // never blocks
// Waits; DEL as 8, extended keys as 0 then the PC scan code, a lone ESC as
// 27. Once no input can come any more (end of input, or the test double's
// keys used up) it answers Enter (13) at once instead of waiting forever.
char ConsoleReadKey();
int ConsoleInputFd();       // descriptor to wait on for keys, -1 when there is none
// The input has ended and every key of it is taken (for the test double:
// no pushed key is left).
bool ConsoleInputClosed();

void ConsoleWrite(const std::string& AText);
void ConsoleWriteLn(const std::string& AText = "");

void ConsoleGotoXY(int32_t AX, int32_t AY);  // 1-based within the window; outside is ignored
int32_t ConsoleWhereX();
int32_t ConsoleWhereY();
void ConsoleWindow(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom);
int32_t ConsoleWindowLeft();
int32_t ConsoleWindowTop();
int32_t ConsoleWindowRight();
int32_t ConsoleWindowBottom();

uint8_t ConsoleGetAttr();
void ConsoleSetAttr(uint8_t AAttr);          // the byte itself; sends nothing
void ConsoleTextColor(uint8_t AColour);      // above 15 also sets blink
void ConsoleTextBackground(uint8_t AColour);

void ConsoleClrScr();
void ConsoleClrEol();
void ConsoleInsLine();
void ConsoleDelLine();
void ConsoleCursorOn();
void ConsoleCursorOff();

int32_t ConsoleScreenWidth();
int32_t ConsoleScreenHeight();
// Cell (x, y) is at index (y - 1) * width + (x - 1).
TConsoleCell ConsoleCell(int32_t AIndex);

void ConsoleDelay(uint32_t AMilliseconds);

// Test double: an in-memory screen of the given size, no terminal I/O.
void ConsoleUseTestDouble(int32_t AWidth = 80, int32_t AHeight = 25);
void ConsoleTestPushKeys(const std::string& AKeys);
// Everything written as text since the double was installed (or last taken).
std::string ConsoleTestTakeOutput();
bool ConsoleTestCursorVisible();

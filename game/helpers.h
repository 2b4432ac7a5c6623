// The game's screen and prompt helpers over the door output, and its small
// text helpers (money text lives in numbers.h).
#pragma once

#include <cstdint>
#include <string>

void Emu_Color(uint8_t Foreground, uint8_t Background);
void Emu_ClearScreen();
void Emu_GotoXY(uint8_t XCoord, uint8_t YCoord);
void Emu_ClearToEndOfLine();

// " Press Any Key.. " in colour C, then one key.
void GetCR(uint8_t C);
// [Y,n]: Enter counts as yes; the answer is echoed.
void GetYN(bool& YHit);
// [Y,n,q]: Enter means nothing; q sets Aborted.
void GetYNQ(bool& YHit, bool& Aborted, bool PromptOn);
// Waits for Enter, silently.
void GetEnterKeyNC();

// Today as MM/DD/YY.
std::string Date();
// Size double horizontal line characters, no line end.
void DrawLine(int32_t Size);
int32_t Min(int32_t A, int32_t B);

// A name as texts show it: trailing characters of codes 0 to 32 removed,
// leading ones kept.
std::string TrimmedName(const std::string& AName);

// The key's letter upper-cased (a to z only), as every menu compares it.
char UpKey(char AKey);

// Seeds the random generator from the clock, unless a test has fixed the
// seed through DOORKIT_TEST_SEED.
void RandomizeFromClock();

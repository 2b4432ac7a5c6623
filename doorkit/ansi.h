// ANSI sequences: pure builders of the texts sent to the caller, and a local
// interpreter that shows ANSI text on the console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern const int32_t AnsiColours[8];

std::string AnsiClrScr();
std::string AnsiClrEol();
std::string AnsiCursorUp(uint8_t ACount);
std::string AnsiCursorDown(uint8_t ACount);
std::string AnsiCursorRight(uint8_t ACount);
std::string AnsiCursorLeft(uint8_t ACount);
std::string AnsiCursorSave();
std::string AnsiCursorRestore();
std::string AnsiGotoXY(uint8_t AX, uint8_t AY);
std::string AnsiGotoX(uint8_t AX);
std::string AnsiGotoY(uint8_t AY);
std::string AnsiTextColour(uint8_t AColour);
std::string AnsiTextBackground(uint8_t AColour);
std::string AnsiTextAttr(uint8_t AAttr);
std::string AnsiBlink(bool ABlink);

// Local interpreter; its parser state survives between calls.
enum class TAnsiParserState : int32_t { None = 0, HaveEscape = 1, HaveBracket = 2 };

void AnsiInitialise();  // parser back to its start state (process start, tests)
void AnsiWrite(const std::string& AText);
void AnsiWriteLn(const std::string& AText);
void HandleCode(char ACode);
void AddAnsiParam(int32_t AValue);

// Code page 437 and UTF-8. Every byte the door sends is code page 437; only
// the sysop's own terminal in local mode may need UTF-8 instead, so the
// console and the door output ask here whether to translate, and how.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The glyph of each code page 437 byte as a Unicode code point (the control
// bytes 1-31 and 127 have glyphs too: what a PC shows for them on screen).
char32_t Cp437CodePoint(uint8_t AByte);

// Bytes 128-255 become their UTF-8 forms; bytes 0-127 (text, control bytes,
// escape sequences) pass unchanged.
std::string Cp437ToUtf8(std::string_view AText);
void AppendCp437AsUtf8(std::string& AOut, char AByte);

// The code page 437 byte for a code point: the code point itself below 128,
// the table's byte for 128-255, -1 when code page 437 has none.
int32_t Cp437FromCodePoint(char32_t ACodePoint);

enum class TUtf8KeyResult { Byte, Dropped, Incomplete };

struct TUtf8Key {
  TUtf8KeyResult Result = TUtf8KeyResult::Dropped;
  std::size_t Length = 1;  // bytes taken (Incomplete: the bytes there so far)
  char Byte = 0;           // with Byte: the code page 437 byte
};

// Reads the UTF-8 sequence at the start of ABytes, whose first byte is 128
// or above: its code page 437 byte, or Dropped (no such byte, or not valid
// UTF-8: overlong forms, surrogates, stray continuation bytes), or
// Incomplete while the rest of a valid start may still come.
TUtf8Key Utf8KeyToCp437(std::string_view ABytes);

// The character set of the locale that the environment names (LC_ALL,
// LC_CTYPE, LANG) is UTF-8. The process's own locale is left as it was.
bool LocaleCharsetIsUtf8();

// Set once at start-up: the local screen is a UTF-8 terminal, so what
// reaches it is translated and its keys are read as UTF-8. Off by default.
void Cp437UseUtf8Terminal(bool AOn);
bool Cp437Utf8Terminal();

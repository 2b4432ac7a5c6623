// Text helpers: colour codes, time texts, tokens and base64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string PipeToAnsi(const std::string& AText);
std::string VeskStrip(const std::string& AText);

std::string SecToHMS(int32_t ASec);
std::string SecToHM(int32_t ASec);
std::string SecToMS(int32_t ASec);
std::string SecToDHMS(int32_t ASec);

using TTokens = std::vector<std::string>;
TTokens StrToTok(const std::string& AText, char ADelim);
std::string TokToStr(const TTokens& ATokens, char ADelim);
std::string TokToStr(const TTokens& ATokens, char ADelim, int32_t AStartIndex);

std::string Base64Decode(const std::string& ABase64);

// A whole number read from text: leading blanks and a sign allowed, digits
// filling the rest; false (AValue untouched) for anything else or overflow.
bool TextToInt32(const std::string& AText, int32_t& AValue);

// The one line-ending rule for every text file read: takes the line that
// starts at APos and moves APos past its end. A line ends at LF, CR or CR LF,
// or at the end of the text; with AMaxLength above 0 a longer line keeps its
// first AMaxLength characters and the rest is passed over. False when APos is
// at the end (no line left).
bool NextLine(const std::string& AText, size_t& APos, std::string& ALine,
              size_t AMaxLength = 0);

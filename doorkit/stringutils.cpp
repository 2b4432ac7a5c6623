// Placeholder bodies; replaced by the real module.
#include "stringutils.h"

std::string PipeToAnsi(const std::string& AText) { return {}; }
std::string VeskStrip(const std::string& AText) { return {}; }
std::string SecToHMS(int32_t ASec) { return {}; }
std::string SecToHM(int32_t ASec) { return {}; }
std::string SecToMS(int32_t ASec) { return {}; }
std::string SecToDHMS(int32_t ASec) { return {}; }
TTokens StrToTok(const std::string& AText, char ADelim) { return {}; }
std::string TokToStr(const TTokens& ATokens, char ADelim) { return {}; }
std::string TokToStr(const TTokens& ATokens, char ADelim, int32_t AStartIndex) { return {}; }
std::string Base64Decode(const std::string& ABase64) { return {}; }
bool TextToInt32(const std::string& AText, int32_t& AValue) { return false; }

// Placeholder bodies; replaced by the real module.
#include "stringutils.h"

std::string SecToHMS(int32_t ASec) { return {}; }
std::string SecToHM(int32_t ASec) { return {}; }
std::string SecToMS(int32_t ASec) { return {}; }
std::string SecToDHMS(int32_t ASec) { return {}; }
TTokens StrToTok(const std::string& AText, char ADelim) { return {}; }
std::string TokToStr(const TTokens& ATokens, char ADelim) { return {}; }
std::string TokToStr(const TTokens& ATokens, char ADelim, int32_t AStartIndex) { return {}; }
std::string Base64Decode(const std::string& ABase64) { return {}; }

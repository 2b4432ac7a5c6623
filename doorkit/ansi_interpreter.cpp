// Placeholder bodies; replaced by the real module.
#include "ansi.h"

void AnsiInitialise() {}
void AnsiWrite(const std::string& AText) {}
void AnsiWriteLn(const std::string& AText) {}
void HandleCode(char ACode) {}
void AddAnsiParam(int32_t AValue) {}

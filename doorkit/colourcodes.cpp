// Placeholder bodies; replaced by the real module.
#include "stringutils.h"

std::string PipeToAnsi(const std::string& AText) { return {}; }
std::string VeskStrip(const std::string& AText) { return {}; }

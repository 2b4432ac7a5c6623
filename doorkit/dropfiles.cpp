// Placeholder bodies; replaced by the real module.
#include "dropfiles.h"

void ReadDoor32(const std::string& AFileName) {}
void ReadDoorSys(const std::string& AFileName) {}
void ReadDorInfo(const std::string& AFileName) {}
void ReadLordInfo(const std::string& AFileName) {}

// Drop-file readers: each fills DoorDropInfo from one format and leaves the
// fields it does not read as they were.
#pragma once

#include <string>

void ReadDoor32(const std::string& AFileName);
void ReadDoorSys(const std::string& AFileName);
void ReadDorInfo(const std::string& AFileName);
void ReadLordInfo(const std::string& AFileName);

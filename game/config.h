// The game's first defaults and its configuration file "Nitroth.CFG".
#pragma once

#include <cstdint>
#include <string>

struct BBSData {
  std::string SysOpName;
  std::string UName;
  std::string BBSName;
  std::string BBSDir;
  std::string RN;
  double StartTime = 0;
  int32_t TimeLimit = 0;
  int32_t TimeUsed = 0;
  bool UseRTS = true;
  bool UseCTS = true;
};

extern BBSData BRec;
extern int32_t DelaySetting;  // the race step in milliseconds, never negative

extern const char* const ConfigFileName;  // "Nitroth.CFG"

// Reads the configuration file's text into BRec and DelaySetting (over the
// defaults already there).
void ReadConfigText(const std::string& AText);
void UserInit();
// Fills BRec and DelaySetting from defaults, the caller's alias and the
// configuration file; AParamCount is the number of command-line parameters.
void GetData(int32_t AParamCount);

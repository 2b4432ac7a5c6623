#include "config.h"

#include <unistd.h>

#include <algorithm>

#include "door.h"
#include "sharedfile.h"
#include "stringutils.h"

BBSData BRec;
int32_t DelaySetting = 100;

const char* const ConfigFileName = "Nitroth.CFG";

namespace {

constexpr const char* kDefaultConfig[] = {
    "Default SysOp", "Default BBS", "100", "0", "60", "0", "0", "1", "1",
};

// Reads the configuration file the way its values were always read: lines 1
// and 2 whole, then whole numbers, each passing over blanks and line ends
// before it. A number missing at the end of the file reads 0; a text that is
// no whole number reads 0 and nothing more is read.
struct ConfigReader {
  const std::string& Text;
  size_t Pos = 0;
  bool Stopped = false;

  static bool Separator(char AChar) { return AChar == ' ' || AChar == '\n' || AChar == '\r'; }

  bool AtEnd() const { return Stopped || Pos >= Text.size(); }

  // The rest of the line and its end.
  std::string Line() {
    std::string text;
    if (!Stopped) NextLine(Text, Pos, text);
    return text;
  }

  int32_t Number() {
    if (Stopped) return 0;
    while (Pos < Text.size() && Separator(Text[Pos])) ++Pos;
    const size_t start = Pos;
    while (Pos < Text.size() && !Separator(Text[Pos])) ++Pos;
    if (Pos == start) return 0;
    int32_t value = 0;
    if (!TextToInt32(Text.substr(start, Pos - start), value)) {
      Stopped = true;
      return 0;
    }
    return value;
  }

  // A number, then the rest of its line passed over.
  int32_t NumberLine() {
    const int32_t value = Number();
    Line();
    return value;
  }
};

// Line 4 and line 6: a flag of 0 says that the next number is the value.
void ReadFlaggedValue(ConfigReader& AReader, int32_t& AValue) {
  if (AReader.Stopped) return;
  const int32_t flag = AReader.Number();
  if (AReader.Stopped) return;
  if (flag == 0) {
    AValue = AReader.NumberLine();
  } else {
    AReader.Line();
  }
}

// Lines 8 and 9: 1 is on, any other number off.
void ReadSwitch(ConfigReader& AReader, bool& ASwitch) {
  if (AReader.Stopped) return;
  ASwitch = AReader.NumberLine() == 1;
}

// Only a refused link is told: the defaults stand in for any other failure.
void ReadConfigFile() {
  std::string text, error;
  switch (ReadWholeFile(ConfigFileName, text, error)) {
    case FileRead::Ok:
      ReadConfigText(text);
      break;
    case FileRead::Failed:
      if (const std::string line = FailureLine(error, ""); !line.empty()) DoorWriteLn(line);
      break;
    case FileRead::Missing:
      break;
  }
}

}  // namespace

void ReadConfigText(const std::string& AText) {
  ConfigReader reader{AText};
  BRec.SysOpName = reader.Line();
  BRec.BBSName = reader.Line();
  // A negative step would be a pause of weeks in every race.
  DelaySetting = std::max<int32_t>(reader.Number(), 0);
  if (!reader.AtEnd()) {
    ReadFlaggedValue(reader, BRec.TimeLimit);
    ReadFlaggedValue(reader, BRec.TimeUsed);
    ReadSwitch(reader, BRec.UseRTS);
    ReadSwitch(reader, BRec.UseCTS);
  }
}

namespace {

void CreateDefaultConfig() {
  DoorWriteLn("Warning: Nitroth.CFG not found. Using default settings.");
  std::string text;
  for (const char* line : kDefaultConfig) text += std::string(line) + "\n";
  std::string error;
  if (AtomicWriteFile(ConfigFileName, text, error)) {
    DoorWriteLn("Created default Nitroth.CFG file.");
  } else {
    DoorWriteLn("Could not create default configuration file.");
  }
}

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

}  // namespace

void UserInit() { BRec.UName.clear(); }

void GetData(int32_t AParamCount) {
  BRec.RN.clear();
  BRec.BBSName = "Unknown BBS";
  BRec.SysOpName = "Unknown SysOp";
  BRec.BBSDir = CurrentDirectory();
  BRec.UseRTS = true;
  BRec.UseCTS = true;
  BRec.UName = DoorDropInfo.Alias;
  DelaySetting = 100;
  if (FileExists(ConfigFileName)) {
    ReadConfigFile();
  } else {
    CreateDefaultConfig();
  }
  if (AParamCount > 0 && (BRec.BBSName == "Unknown BBS" || BRec.BBSName == "Default BBS")) {
    BRec.BBSName = "Local Mode";
  }
}

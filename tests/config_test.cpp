// The game's configuration: the file's reading rules, the default file made
// when it is missing, and the name the exit line gives the BBS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "door.h"
#include "game_screen.h"
#include "game_support.h"

namespace {

// Nine lines: the SysOp and BBS names, the delay step, then flag and value lines ending with the
// RTS and CTS flags; for example, this text reads as delay 100, time limit 60, time used 0, with
// RTS and CTS on.
const std::string kDefaultFile = "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n";

class ConfigTest : public ::testing::Test {
 protected:
  // BRec is global and GetData fills it in place, so each test starts from the BBSData{} defaults.
  void SetUp() override { BRec = BBSData{}; }

  // GetData over a socket session; returns what the caller was shown.
  std::string Run(int32_t AParamCount, const std::string& AAlias = "") {
    GameDoor door;
    EXPECT_TRUE(door.Open());
    DoorDropInfo.Alias = AAlias;
    // UserInit clears UName, as the alias test shows; GetData then fills it from the alias set
    // just before.
    UserInit();
    GetData(AParamCount);
    return GamePlainText(door.Output());
  }

  GameWorkDir Dir;
};

// Each field after Params holds the value that reading Text with that many parameters must leave
// in BRec or DelaySetting.
struct FileCase {
  const char* What;
  std::string Text;
  int32_t Params;
  std::string SysOp;
  std::string Bbs;
  int32_t Delay;
  int32_t TimeLimit;
  int32_t TimeUsed;
  bool Rts;
  bool Cts;
};

TEST_F(ConfigTest, TheFileIsReadByItsRules) {
  const std::vector<FileCase> cases = {
      {"the default file", kDefaultFile, 0, "Default SysOp", "Default BBS", 100, 60, 0, true, true},
      {"a parameter makes the default BBS Local Mode", kDefaultFile, 1, "Default SysOp",
       "Local Mode", 100, 60, 0, true, true},
      {"and Unknown BBS too", "S\nUnknown BBS\n100\n", 2, "S", "Local Mode", 100, 0, 0, false, false},
      {"another BBS name stays with parameters", "S\nNight Shift\n100\n", 1, "S", "Night Shift",
       100, 0, 0, false, false},
      {"lines 1 and 2 are taken whole", "  The SysOp  \n Dark \"BBS\" \n7\n", 0, "  The SysOp  ",
       " Dark \"BBS\" ", 7, 0, 0, false, false},
      {"an empty line 3 takes its number from line 4", "S\nB\n\n250\n0\n45\n0\n5\n1\n1\n", 0, "S",
       "B", 250, 45, 5, true, true},
      {"a file of two lines gives a step of 0", "S\nB\n", 0, "S", "B", 0, 0, 0, true, true},
      {"an empty file", "", 0, "", "", 0, 0, 0, true, true},
      {"a number at the very end", "S\nB\n100", 0, "S", "B", 100, 0, 0, true, true},
      {"a text that is no number reads 0 and ends the reading",
       "S\nB\nfast\n0\n60\n0\n9\n1\n1\n", 0, "S", "B", 0, 0, 0, true, true},
      {"a number with a sign and blanks", "S\nB\n  +5\n0\n60\n", 0, "S", "B", 5, 60, 0, false,
       false},
      {"a negative step reads as 0, never a pause of weeks", "S\nB\n  -5\n0\n60\n", 0, "S", "B",
       0, 60, 0, false, false},
      {"junk after a flag of 0 ends the reading at the value", "S\nB\n100\n0\n60\nx\n", 0, "S",
       "B", 100, 60, 0, true, true},
      {"a flag other than 0 passes over the rest of its line",
       "S\nB\n100\n1 junk\n0\n60\n0\n0\n1\n", 0, "S", "B", 100, 0, 60, false, false},
      {"the rest of a value's line is passed over", "S\nB\n100\n0\n60 70\n0\n5 x\n1 2\n2 1\n", 0,
       "S", "B", 100, 60, 5, true, false},
      {"RTS and CTS are on only for 1", "S\nB\n1\n0\n1\n0\n1\n2\n1\n", 0, "S", "B", 1, 1, 1, false,
       true},
      {"lines end at CR or CR LF", "S\r\nB\r120\r\n0\r30\r\n0\r\n8\r1\r0\r", 0, "S", "B", 120, 30,
       8, true, false},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The reset keeps values from the previous case out of a case that leaves fields unread, so
    // those fields keep their BBSData{} defaults.
    BRec = BBSData{};
    Dir.Write(ConfigFileName, c.Text);
    EXPECT_EQ(Run(c.Params), "") << "a present file is read quietly";
    EXPECT_EQ(BRec.SysOpName, c.SysOp);
    EXPECT_EQ(BRec.BBSName, c.Bbs);
    EXPECT_EQ(DelaySetting, c.Delay);
    EXPECT_EQ(BRec.TimeLimit, c.TimeLimit);
    EXPECT_EQ(BRec.TimeUsed, c.TimeUsed);
    EXPECT_EQ(BRec.UseRTS, c.Rts);
    EXPECT_EQ(BRec.UseCTS, c.Cts);
    // Reading never rewrites a file that is present, including one with junk or odd line ends.
    EXPECT_EQ(Dir.Read(ConfigFileName), c.Text) << "the file is left as it was";
  }
}

// The file written holds "Default" names, but BRec keeps its own "Unknown" names for this run; the
// file's names apply only from the next reading.
TEST_F(ConfigTest, AMissingFileIsCreatedWithDefaultsAndTheDefaultsStay) {
  EXPECT_EQ(Run(0),
            "Warning: Nitroth.CFG not found. Using default settings.\r\n"
            "Created default Nitroth.CFG file.\r\n");
  EXPECT_EQ(Dir.Read(ConfigFileName), kDefaultFile);
  EXPECT_EQ(BRec.BBSName, "Unknown BBS");
  EXPECT_EQ(BRec.SysOpName, "Unknown SysOp");
  EXPECT_EQ(DelaySetting, 100);
  EXPECT_TRUE(BRec.UseRTS);
  EXPECT_TRUE(BRec.UseCTS);
  // Only the configuration file may be left in the folder, so any intermediate file used while
  // writing it must be gone.
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
    EXPECT_EQ(entry.path().filename(), ConfigFileName) << "no temporary file is left";
  }
}

TEST_F(ConfigTest, AMissingFileWithParametersGivesLocalMode) {
  Run(1);
  EXPECT_EQ(BRec.BBSName, "Local Mode");
}

TEST_F(ConfigTest, AFileThatCannotBeMadeIsReported) {
  // A folder with the file's name makes creating the file fail, yet GetData still runs on the
  // built-in defaults.
  std::filesystem::create_directory(Dir.Path() + "/" + ConfigFileName);
  EXPECT_EQ(Run(0),
            "Warning: Nitroth.CFG not found. Using default settings.\r\n"
            "Could not create default configuration file.\r\n");
  EXPECT_EQ(BRec.BBSName, "Unknown BBS");
  EXPECT_EQ(DelaySetting, 100);
}

TEST_F(ConfigTest, TheCallerAliasAndTheFolderAreTaken) {
  Dir.Write(ConfigFileName, kDefaultFile);
  BRec.RN = "old";
  Run(0, "Nightowl");
  EXPECT_EQ(BRec.UName, "Nightowl");
  // RN is cleared whatever it held before, and BBSDir is the process's current folder.
  EXPECT_EQ(BRec.RN, "");
  EXPECT_EQ(std::filesystem::path(BRec.BBSDir), std::filesystem::current_path());
  BRec.UName = "left over";
  UserInit();
  EXPECT_EQ(BRec.UName, "");
}

}  // namespace

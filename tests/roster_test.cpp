// The roster: its file's lines read into records and written back, the
// merging save between nodes, the save at every end of a session, the
// search, the sort and the fresh records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comm.h"
#include "console.h"
#include "game_e2e.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "helpers.h"
#include "numbers.h"
#include "door.h"
#include "platform.h"
#include "roster.h"
#include "sharedfile.h"
#include "testio.h"
#include "upkeep.h"

namespace {

const std::string kComputer = "Computer                ";

// A record given in the file's field order.
Players Rec(const std::string& AName, double AMoney, int ACar, int AEngine, int32_t AWear,
            int32_t AFuel, int32_t ATires, int AWon, int ALost, int32_t ARaces,
            const std::string& ADate) {
  Players p;
  p.Name = AName;
  p.Money = AMoney;
  p.Car = static_cast<uint8_t>(ACar);
  p.Engine = static_cast<uint8_t>(AEngine);
  p.EngineWear = AWear;
  p.Fuel = AFuel;
  p.Tires = ATires;
  p.Won = static_cast<uint16_t>(AWon);
  p.Lost = static_cast<uint16_t>(ALost);
  p.RaceCnt = ARaces;
  p.PlyrDate = ADate;
  return p;
}

void ExpectRecord(const Players& AGot, const Players& AWant, const std::string& AWhat) {
  SCOPED_TRACE(AWhat);
  EXPECT_EQ(AGot.Name, AWant.Name);
  EXPECT_DOUBLE_EQ(AGot.Money, AWant.Money);
  EXPECT_EQ(AGot.Car, AWant.Car);
  EXPECT_EQ(AGot.Engine, AWant.Engine);
  EXPECT_EQ(AGot.EngineWear, AWant.EngineWear);
  EXPECT_EQ(AGot.Fuel, AWant.Fuel);
  EXPECT_EQ(AGot.Tires, AWant.Tires);
  EXPECT_EQ(AGot.Won, AWant.Won);
  EXPECT_EQ(AGot.Lost, AWant.Lost);
  EXPECT_EQ(AGot.RaceCnt, AWant.RaceCnt);
  EXPECT_EQ(AGot.PlyrDate, AWant.PlyrDate);
  EXPECT_EQ(AGot.Wager, 0);
}

std::string Line(const Players& APlayer) { return RosterLine(APlayer); }

class RosterTest : public ::testing::Test {
 protected:
  void SetUp() override { GameResetRoster(); }
  void TearDown() override { GameResetRoster(); }

  // GetPlayers inside a socket session; returns what the caller was shown.
  std::string Load() {
    GameDoor door;
    EXPECT_TRUE(door.Open());
    GetPlayers();
    return GamePlainText(door.Output());
  }

  GameWorkDir Dir;
};

// ---- Reading lines ------------------------------------------------------------

struct LineCase {
  const char* What;
  std::string Text;
  bool Added;
  Players Want;
  std::string Message;  // shown to the caller, empty for none
};

TEST_F(RosterTest, EachLineGivesARecordOrItsMessage) {
  const std::string valid = " 5 1 1 100 100 100 0 0 0 12/01/26";
  const std::vector<LineCase> cases = {
      {"the computer's example line", "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/14/26",
       true, Rec(kComputer, 10000, 3, 5, 72, 88, 61, 0, 0, 0, "12/14/26"), ""},
      {"a player's example line", "\"Nightowl\" 23450 2 3 81 64 90 7 4 3 12/01/26", true,
       Rec("Nightowl", 23450, 2, 3, 81, 64, 90, 7, 4, 3, "12/01/26"), ""},
      {"an empty line is refused", "", false, {}, "Error: Invalid format in line: "},
      {"one character is refused", "\"", false, {}, "Error: Invalid format in line: \""},
      {"no closing quote is refused", "\"Bob 100 1 1", false, {},
       "Error: Invalid format in line: \"Bob 100 1 1"},
      {"a quoted name alone takes every default", "\"Solo\"", true,
       Rec("Solo", 0, 0, 0, 100, 100, 100, 0, 0, 0, ""), ""},
      {"a blank after the date is refused", "\"Nightowl\" 23450 2 3 81 64 90 7 4 3 12/01/26 ",
       false, {},
       "Error: Failed to split fields in line: \"Nightowl\" 23450 2 3 81 64 90 7 4 3 12/01/26 "},
      {"an eleventh field is refused", "\"A\" 1 2 3 4 5 6 7 8 9 10 11", false, {},
       "Error: Failed to split fields in line: \"A\" 1 2 3 4 5 6 7 8 9 10 11"},
      {"money with a comma reads 0", "\"A\" 12,5 1 1 100 100 100 0 0 0 12/01/26", true,
       Rec("A", 0, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
      {"money with a point and a fraction", "\"A\" 12.5 1 1 100 100 100 0 0 0 12/01/26", true,
       Rec("A", 12.5, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
      {"money with a sign and an exponent", "\"A\" -1.5e3 1 1 100 100 100 0 0 0 12/01/26", true,
       Rec("A", -1500, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
      {"two blanks in a row make an empty field", "\"A\"  7 1 2 3 4 5 6 7 8", true,
       Rec("A", 0, 7, 1, 2, 3, 4, 5, 6, 7, "8"), ""},
      {"car and engine keep their low 8 bits", "\"A\" 5 300 257 100 100 100 0 0 0 12/01/26", true,
       Rec("A", 5, 44, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
      {"won and lost keep their low 16 bits", "\"A\" 5 1 1 100 100 100 70000 -1 0 12/01/26", true,
       Rec("A", 5, 1, 1, 100, 100, 100, 4464, 65535, 0, "12/01/26"), ""},
      {"conditions that are no numbers read 100", "\"A\" 5 1 1 x 7y 1.5 0 0 -3 12/01/26", true,
       Rec("A", 5, 1, 1, 100, 100, 100, 0, 0, -3, "12/01/26"), ""},
      {"a number beyond 32 bits takes the default",
       "\"A\" 5 1 1 99999999999 100 100 0 0 0 12/01/26", true,
       Rec("A", 5, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
      {"the date is cut to 8 characters", "\"A\" 5 1 1 100 100 100 0 0 0 12/01/2026", true,
       Rec("A", 5, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/20"), ""},
      {"a long name is cut to 24 characters", "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\"" + valid, true,
       Rec("ABCDEFGHIJKLMNOPQRSTUVWX", 5, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
      {"a name's leading blank stays", "\" Lead\"" + valid, true,
       Rec(" Lead", 5, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
      {"a name holding a quote reads whole", "\"Ni\"ck\"" + valid, true,
       Rec("Ni\"ck", 5, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
      {"the first character is not looked at", "XBob\"" + valid, true,
       Rec("Bob", 5, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
      {"the character after the closing quote is skipped unseen",
       "\"Bob\"5 1 1 100 100 100 0 0 0 12/01/26", true,
       Rec("Bob", 0, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26"), ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    Dir.Write(RosterFileName, c.Text + "\n");
    const std::string shown = Load();
    EXPECT_EQ(shown, c.Message.empty() ? "" : c.Message + "\r\n");
    ASSERT_EQ(PlayerCnt, c.Added ? 1 : 0);
    if (c.Added) ExpectRecord(Player[1], c.Want, c.What);
  }
}

TEST_F(RosterTest, LinesEndAtLfCrOrCrLfAndTheLastNeedsNoEnd) {
  Dir.Write(RosterFileName, "\"A\"\r\n\"B\"\r\"C\"\n\r\"D\"");
  EXPECT_EQ(Load(), "Error: Invalid format in line: \r\n");  // the empty line after C's LF
  ASSERT_EQ(PlayerCnt, 4);
  EXPECT_EQ(Player[1].Name, "A");
  EXPECT_EQ(Player[2].Name, "B");
  EXPECT_EQ(Player[3].Name, "C");
  EXPECT_EQ(Player[4].Name, "D");
}

TEST_F(RosterTest, OnlyTheFirst255CharactersOfALineAreRead) {
  const std::string noQuote = "\"" + std::string(300, 'a');
  const std::string longDate = "\"Long\" 5 1 1 100 100 100 0 0 0 12/01/26" + std::string(300, 'x');
  Dir.Write(RosterFileName, noQuote + "\n" + longDate + "\n\"Next\"\n");
  EXPECT_EQ(Load(), "Error: Invalid format in line: " + noQuote.substr(0, 255) + "\r\n");
  ASSERT_EQ(PlayerCnt, 2);
  EXPECT_EQ(Player[1].Name, "Long");
  EXPECT_EQ(Player[1].PlyrDate, "12/01/26");
  EXPECT_EQ(Player[2].Name, "Next");
}

TEST_F(RosterTest, AtMost300EntriesAreLoadedAndRefusedLinesDoNotCount) {
  std::string text;
  for (int i = 0; i < 5; ++i) text += "refused\n";
  for (int i = 1; i <= 305; ++i) text += "\"P" + std::to_string(i) + "\" " + std::to_string(i) + "\n";
  Dir.Write(RosterFileName, text);
  Load();
  ASSERT_EQ(PlayerCnt, 300);
  EXPECT_EQ(Player[300].Name, "P300");
}

TEST_F(RosterTest, AMissingFileStartsANewRosterWithTheComputerAlone) {
  PlatformSetSeed(7);
  EXPECT_EQ(Load(), "");
  EXPECT_TRUE(NewGame);
  ASSERT_EQ(PlayerCnt, 1);
  EXPECT_EQ(Player[1].Name, kComputer);
  EXPECT_EQ(Player[1].Money, 10000);
  EXPECT_EQ(Dir.Read(RosterFileName), Line(Player[1]));
  EXPECT_FALSE(Dir.Exists(std::string(RosterFileName) + "." + std::to_string(getpid()) + ".tmp"));
}

TEST_F(RosterTest, AnEmptyFileGivesAnEmptyRosterQuietly) {
  Dir.Write(RosterFileName, "");
  NewGame = false;
  EXPECT_EQ(Load(), "");
  EXPECT_EQ(PlayerCnt, 0);
  EXPECT_FALSE(NewGame);
}

// A roster lock that cannot be had (a FIFO at its name): the load says so,
// naming the lock file, and reads the file all the same, which is only ever
// replaced whole.
TEST_F(RosterTest, ALoadWithoutTheRosterLockSaysSoAndReadsTheFile) {
  const std::string roster = "\"Computer                \" 10000 3 5 72 88 61 0 0 0 11/01/26\n"
                             "\"Ann\" 50000 2 3 81 64 90 7 4 3 11/02/26\n";
  Dir.Write(RosterFileName, roster);
  ASSERT_EQ(mkfifo((Dir.Path() + "/" + RosterLockName).c_str(), 0664), 0);
  NewGame = false;
  EXPECT_EQ(Load(), "Error: Could not open lock file Plyrfile.lck: not a regular file\r\n");
  EXPECT_EQ(PlayerCnt, 2);
  EXPECT_EQ(Player[2].Name, "Ann");
  EXPECT_FALSE(NewGame);
  EXPECT_EQ(Dir.Read(RosterFileName), roster);
}

// ---- Writing the file -------------------------------------------------------------

TEST_F(RosterTest, SavePlayersWritesTheFileFormExactly) {
  PlayerCnt = 3;
  Player[1] = Rec(kComputer, 10000, 3, 5, 72, 88, 61, 0, 0, 0, "12/14/26");
  Player[2] = Rec("Nightowl", 23450, 2, 3, 81, 64, 90, 7, 4, 3, "12/01/26");
  Player[3] = Rec("Owes", -1234.5, 9, 0, -5, 0, 250, 65535, 1, -2, "01/02/27");
  Player[2].Wager = 500;  // never stored
  SavePlayers();
  EXPECT_EQ(Dir.Read(RosterFileName),
            "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/14/26\n"
            "\"Nightowl\" 23450 2 3 81 64 90 7 4 3 12/01/26\n"
            "\"Owes\" -1234 9 0 -5 0 250 65535 1 -2 01/02/27\n");
}

TEST_F(RosterTest, MoneyIsStoredRoundedTiesToEven) {
  struct Case {
    double Money;
    const char* Stored;
  };
  const Case cases[] = {{2.5, "2"}, {3.5, "4"}, {-2.5, "-2"}, {0.4, "0"},
                        {-0.4, "0"}, {1234567.5, "1234568"}, {99.51, "100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    GameResetRoster();
    PlayerCnt = 1;
    Player[1] = Rec("M", c.Money, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26");
    std::remove(RosterFileName);
    SavePlayers();
    EXPECT_EQ(Dir.Read(RosterFileName),
              std::string("\"M\" ") + c.Stored + " 1 1 100 100 100 0 0 0 12/01/26\n");
  }
}

TEST_F(RosterTest, NamesReadBackUnchanged) {
  const std::vector<std::string> names = {kComputer, "ABCDEFGHIJKLMNOPQRSTUVWX", " Lead",
                                          "Say \"hi\" ", "\"", "", "end quote\""};
  PlayerCnt = static_cast<int32_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    Player[static_cast<int32_t>(i) + 1] = Rec(names[i], 1, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26");
  }
  SavePlayers();
  GameResetRoster();
  EXPECT_EQ(Load(), "");
  ASSERT_EQ(PlayerCnt, static_cast<int32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Player[static_cast<int32_t>(i) + 1].Name, names[i]);
}

TEST_F(RosterTest, AnEmptyRosterLeavesAnEmptyFile) {
  PlayerCnt = 0;
  SavePlayers();
  ASSERT_TRUE(Dir.Exists(RosterFileName));
  EXPECT_EQ(Dir.Read(RosterFileName), "");
}

// ---- The merging save ---------------------------------------------------------------

// The roster as two nodes see it: this session loads it, another node saves
// its own changes in between, then this session saves.
class MergeTest : public RosterTest {
 protected:
  void LoadRoster(const std::string& AText) {
    Dir.Write(RosterFileName, AText);
    Load();
  }
  // Another node's save: the file as it leaves it.
  void OtherNodeSaves(const std::string& AText) { Dir.Write(RosterFileName, AText); }
  int32_t Slot(const std::string& AName) {
    for (int32_t i = 1; i <= PlayerCnt; ++i) {
      if (Player[i].Name == AName) return i;
    }
    ADD_FAILURE() << "no record " << AName;
    return 0;
  }
};

const std::string kBase =
    "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n"
    "\"Ann\" 20000 2 3 81 64 90 7 4 3 12/01/26\n"
    "\"Bob\" 5000 1 1 100 100 100 0 0 0 12/02/26\n";

TEST_F(MergeTest, AmountsAndCountersAddBothSessionsChanges) {
  LoadRoster(kBase);
  Player[2].Money -= 1500;  // Ann lost a wager here
  Player[2].Lost += 1;
  Player[2].RaceCnt += 1;
  Player[3].Money += 700;   // and Bob won it
  Player[3].Won += 1;
  OtherNodeSaves("\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n"
                 "\"Ann\" 21000 2 3 81 64 90 8 4 4 12/01/26\n"
                 "\"Bob\" 5000 1 1 100 100 100 0 0 0 12/02/26\n");
  SavePlayers();
  EXPECT_EQ(Dir.Read(RosterFileName),
            "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n"
            "\"Ann\" 19500 2 3 81 64 90 8 5 5 12/01/26\n"
            "\"Bob\" 5700 1 1 100 100 100 1 0 0 12/02/26\n");
}

TEST_F(MergeTest, OtherFieldsTakeThisSessionsValueOnlyWhereItChangedThem) {
  LoadRoster(kBase);
  Player[2].Car = 7;      // bought here
  Player[2].Fuel = 100;   // filled here
  OtherNodeSaves("\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n"
                 "\"Ann\" 20000 2 6 81 64 15 7 4 3 12/01/26\n"  // engine, tires there
                 "\"Bob\" 5000 1 1 100 100 100 0 0 0 12/02/26\n");
  SavePlayers();
  EXPECT_EQ(Dir.Read(RosterFileName),
            "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n"
            "\"Ann\" 20000 7 6 81 100 15 7 4 3 12/01/26\n"
            "\"Bob\" 5000 1 1 100 100 100 0 0 0 12/02/26\n");
}

// Fuel, tires and engine wear: what this session set stands as set, what it
// only used up moves the file's value by the use, held within 0..100.
TEST_F(MergeTest, ConditionsSetStandAndConditionsUsedMoveByTheUse) {
  struct Car {
    int Engine;
    int32_t Wear, Fuel, Tires;
  };
  struct Case {
    const char* What;
    Car Loaded;
    Car Mine;
    std::vector<Condition> SetHere;
    Car There;  // the file at the save
    Car Saved;
  };
  const Case cases[] = {
      {"a race here after a sabotage of the tires there", {2, 90, 90, 90}, {2, 88, 87, 88}, {},
       {2, 90, 90, 0}, {2, 88, 87, 0}},
      {"a race here after a sabotage of the engine there", {2, 90, 90, 90}, {2, 88, 87, 88}, {},
       {1, 0, 90, 90}, {1, 0, 87, 88}},
      {"a race here after a full tank and new tires there", {2, 90, 50, 60}, {2, 88, 47, 58}, {},
       {2, 90, 100, 100}, {2, 88, 97, 98}},
      {"a full tank here after a sabotage there it did not see", {2, 90, 100, 90},
       {2, 90, 100, 90}, {&Players::Fuel}, {2, 90, 0, 90}, {2, 90, 100, 90}},
      {"an engine bought here after a sabotage there", {2, 90, 90, 90}, {5, 100, 90, 90},
       {&Players::EngineWear}, {1, 0, 90, 90}, {5, 100, 90, 90}},
      {"an engine blown here after a race there", {4, 60, 90, 90}, {2, 0, 88, 89},
       {&Players::EngineWear}, {4, 55, 80, 85}, {2, 0, 78, 84}},
      {"a use is held at 0", {2, 90, 30, 90}, {2, 70, 20, 80}, {}, {2, 10, 5, 0}, {2, 0, 0, 0}},
      {"a rise not set here stops at 100, or at the file's value above it", {2, 90, 90, 90},
       {2, 95, 100, 95}, {}, {2, 100, 97, 120}, {2, 100, 100, 120}},
      {"nothing used here: the file's values, damaged ones too", {2, 90, 90, 90},
       {2, 90, 90, 90}, {}, {2, -5, 150, 40}, {2, -5, 150, 40}},
  };
  const auto line = [](const Car& ACar) {
    return "\"Ann\" 20000 2 " + std::to_string(ACar.Engine) + " " + std::to_string(ACar.Wear) +
           " " + std::to_string(ACar.Fuel) + " " + std::to_string(ACar.Tires) +
           " 7 4 3 12/01/26\n";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    LoadRoster(line(c.Loaded));
    Player[1].Engine = static_cast<uint8_t>(c.Mine.Engine);
    Player[1].EngineWear = c.Mine.Wear;
    Player[1].Fuel = c.Mine.Fuel;
    Player[1].Tires = c.Mine.Tires;
    for (const Condition condition : c.SetHere) {
      SetCondition(Player[1], condition, Player[1].*condition);
    }
    OtherNodeSaves(line(c.There));
    SavePlayers();
    EXPECT_EQ(Dir.Read(RosterFileName), line(c.Saved));
  }
}

// A condition set counts at the save that stores it, and no later save sets
// it again: after the save it is only used up, on a record loaded and on one
// made in this session alike.
TEST_F(MergeTest, AConditionSetIsStoredOnce) {
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "a record made here" : "a record loaded");
    GameResetRoster();
    LoadRoster(kBase);
    if (made) {
      PName = "Cid";
      PN = ++PlayerCnt;
      InitPlayer();
    }
    const std::string name = made ? "Cid" : "Bob";
    SetCondition(Player[Slot(name)], &Players::Tires, 100);  // new tires
    SavePlayers();
    EXPECT_FALSE(RosterChanged());
    std::string there;  // the tires sabotaged on another node
    for (int32_t i = 1; i <= PlayerCnt; ++i) {
      Players record = Player[i];
      if (record.Name == name) record.Tires = 0;
      there += Line(record);
    }
    OtherNodeSaves(there);
    Player[Slot(name)].Tires -= 2;  // a race here
    SavePlayers();
    EXPECT_EQ(Player[Slot(name)].Tires, 0) << Dir.Read(RosterFileName);
  }
}

TEST_F(MergeTest, RecordsAddedElsewhereStayAndNewOnesHereAreAdded) {
  LoadRoster(kBase);
  PName = "Cid";
  PN = ++PlayerCnt;
  InitPlayer();
  OtherNodeSaves(kBase + "\"Dee\" 10000 1 1 100 100 100 0 0 0 12/03/26\n");
  SavePlayers();
  const std::string file = Dir.Read(RosterFileName);
  EXPECT_EQ(file, kBase + "\"Dee\" 10000 1 1 100 100 100 0 0 0 12/03/26\n" + Line(Player[5]));
  EXPECT_EQ(PlayerCnt, 5);
  EXPECT_EQ(PN, 5) << "the caller's index follows the record";
  EXPECT_EQ(Player[PN].Name, "Cid");
}

TEST_F(MergeTest, RecordsANewGameRemovedStayGone) {
  LoadRoster(kBase);
  Player[1].Money = 500;  // the old game's computer lost here
  Player[2].Money = 99999;
  PName = "Cid";
  PN = ++PlayerCnt;
  InitPlayer();
  const std::string newGame = "\"" + kComputer + "\" 10000 4 4 70 70 70 0 0 0 01/01/27\n";
  OtherNodeSaves(newGame);
  SavePlayers();
  EXPECT_EQ(Dir.Read(RosterFileName), newGame + Line(Player[2]));
  EXPECT_EQ(Player[2].Name, "Cid");
}

TEST_F(MergeTest, AFileDeletedInBetweenKeepsOnlyThisSessionsNewRecords) {
  LoadRoster(kBase);
  Player[2].Money = 1;
  PName = "Cid";
  PN = ++PlayerCnt;
  InitPlayer();
  std::remove(RosterFileName);
  SavePlayers();
  EXPECT_EQ(Dir.Read(RosterFileName), Line(Player[1]));
  EXPECT_EQ(Player[1].Name, "Cid");
}

// A record without a name, dated 12/01/26, with its money and races won.
std::string Nameless(int AMoney, int AWon = 0) {
  return "\"\" " + std::to_string(AMoney) + " 1 1 100 100 100 " + std::to_string(AWon) +
         " 0 0 12/01/26\n";
}

// Sessions without a caller name each make a record named "", so records
// share name and date. A change lands on the record this session changed,
// whatever another node's sort did to their order in the file.
TEST_F(MergeTest, RecordsOfTheSameNameAndDateKeepTheirOwnChanges) {
  struct Case {
    const char* What;
    void (*Here)();
    std::string There;  // the file at the save
    std::string Saved;
  };
  const auto win = [] {
    Player[1].Money += 50;
    ++Player[1].Won;
  };
  const Case cases[] = {
      {"each keeps its own change", [] { Player[2].Money += 50; },
       Nameless(110) + Nameless(200), Nameless(110) + Nameless(250)},
      {"a sort there reversed them", win, Nameless(200) + Nameless(100),
       Nameless(150, 1) + Nameless(200)},
      {"a sort there reversed them and changed the other", win, Nameless(210) + Nameless(100),
       Nameless(150, 1) + Nameless(210)},
      {"a new one there sorted between them", win,
       Nameless(200) + Nameless(120) + Nameless(100),
       Nameless(150, 1) + Nameless(200) + Nameless(120)},
      {"both changed there: their places tell them apart", win, Nameless(110) + Nameless(220),
       Nameless(160, 1) + Nameless(220)},
      {"one gone there stays gone", win, Nameless(200), Nameless(200)},
      {"a copy of one counts as a new one",
       [] {
         PlayerCnt = 3;
         Player[3] = Player[1];
         Player[3].Money += 5;
       },
       Nameless(100) + Nameless(200), Nameless(100) + Nameless(200) + Nameless(105)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    LoadRoster(Nameless(100) + Nameless(200));
    c.Here();
    OtherNodeSaves(c.There);
    SavePlayers();
    EXPECT_EQ(Dir.Read(RosterFileName), c.Saved);
  }
}

// Records loaded alike (callers without a name who never played) cannot be
// told apart by their contents: a race run here on one and a race run at the
// same time there on the other are two races on two records.
TEST_F(MergeTest, RecordsLoadedAlikeTakeOneRaceEach) {
  struct Case {
    const char* What;
    int32_t Here;       // the record raced here
    std::string There;  // the file at the save
  };
  const Case cases[] = {
      {"the second here, the first there", 2, Nameless(20000, 1) + Nameless(10000)},
      {"the first here, the second there", 1, Nameless(10000) + Nameless(20000, 1)},
      {"the first here, the second there, a sort there put it first", 1,
       Nameless(20000, 1) + Nameless(10000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    LoadRoster(Nameless(10000) + Nameless(10000));
    Player[c.Here].Money += 10000;
    ++Player[c.Here].Won;
    OtherNodeSaves(c.There);
    SavePlayers();
    EXPECT_EQ(Dir.Read(RosterFileName), Nameless(20000, 1) + Nameless(20000, 1));
  }
}

TEST_F(MergeTest, TheFileFollowsTheSessionsOrderAfterASort) {
  LoadRoster(kBase);
  ShellSort(Player, PlayerCnt);
  OtherNodeSaves(kBase + "\"Dee\" 1 1 1 100 100 100 0 0 0 12/03/26\n");
  SavePlayers();
  EXPECT_EQ(Dir.Read(RosterFileName),
            "\"Ann\" 20000 2 3 81 64 90 7 4 3 12/01/26\n"
            "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n"
            "\"Bob\" 5000 1 1 100 100 100 0 0 0 12/02/26\n"
            "\"Dee\" 1 1 1 100 100 100 0 0 0 12/03/26\n");
}

// A record made in this session keeps the place a sort gave it, above older
// records; the one another node added meanwhile follows.
TEST_F(MergeTest, ANewRecordKeepsItsPlaceFromTheSort) {
  LoadRoster(kBase);
  PName = "Cid";
  PN = ++PlayerCnt;
  InitPlayer();
  PN2 = 1;
  SortRoster();  // Ann, the computer, Cid, Bob
  OtherNodeSaves(kBase + "\"Dee\" 1 1 1 100 100 100 0 0 0 12/03/26\n");
  SavePlayers();
  EXPECT_EQ(Dir.Read(RosterFileName),
            "\"Ann\" 20000 2 3 81 64 90 7 4 3 12/01/26\n"
            "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n" +
            "\"Cid\" 10000 1 1 100 100 100 0 0 0 " + Date() + "\n" +
            "\"Bob\" 5000 1 1 100 100 100 0 0 0 12/02/26\n"
            "\"Dee\" 1 1 1 100 100 100 0 0 0 12/03/26\n");
  EXPECT_EQ(PN, 3);
  EXPECT_EQ(Player[PN].Name, "Cid");
  EXPECT_EQ(Player[PN2].Name, kComputer);
}

TEST_F(MergeTest, AFullFileTakesNoNewRecordAndLosesNobody) {
  LoadRoster(kBase);
  PName = "Cid";
  PN = ++PlayerCnt;
  InitPlayer();
  std::string full = kBase;
  for (int i = 4; i <= 300; ++i) full += "\"P" + std::to_string(i) + "\" 1\n";
  OtherNodeSaves(full);
  PN2 = 1;
  GameDoor door;
  SavePlayers();
  EXPECT_NE(GamePlainText(door.Output()).find("Error: Could not save Plyrfile.dta"), std::string::npos);
  const std::string file = Dir.Read(RosterFileName);
  EXPECT_EQ(file.find("\"Cid\""), std::string::npos);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 300);
  EXPECT_NE(file.find("\"P300\""), std::string::npos);
  // The caller's slot now holds another player: the index must not point
  // there, or the caller's next change would land on that player.
  EXPECT_EQ(PN, 0) << "the left-out record leaves no index";
  EXPECT_FALSE(CallerInRoster());
  EXPECT_EQ(Player[PN2].Name, kComputer) << "the opponent's index follows its record";
}

TEST_F(MergeTest, AFreshComputerReplacesTheRecordOfItsSlot) {
  LoadRoster(kBase);
  ResetPuter(1);
  SavePlayers();
  const std::string file = Dir.Read(RosterFileName);
  EXPECT_EQ(GameCount(file, "\"" + kComputer + "\""), 1) << file;
  EXPECT_EQ(file, Line(Player[1]) + "\"Ann\" 20000 2 3 81 64 90 7 4 3 12/01/26\n"
                  "\"Bob\" 5000 1 1 100 100 100 0 0 0 12/02/26\n");
}

// A new game over a roster that another node began after the month's end:
// its first record is a player, and the fresh computer must not take it over.
TEST_F(MergeTest, AFreshComputerOverAPlayersSlotKeepsThePlayer) {
  for (const std::string first : {"Cid", "ComputerKid", "Computer"}) {
    SCOPED_TRACE(first);
    const std::string started = "\"" + first + "\" 10400 1 1 100 100 100 1 0 1 01/01/27\n"
                                "\"Dee\" 9800 1 1 100 100 100 0 1 1 01/01/27\n";
    GameResetRoster();
    LoadRoster(started);
    PlayerCnt = 1;
    ResetPuter(1);
    SavePlayers();
    const std::string file = Dir.Read(RosterFileName);
    EXPECT_EQ(file, started + Line(Player[3])) << file;
    EXPECT_EQ(Player[3].Name, kComputer);
    SavePlayers();
    EXPECT_EQ(Dir.Read(RosterFileName), file) << "and a later save changes nothing";
  }
}

// The same new name on two nodes is one player: the later save takes the
// record the other node saved and adds its own visit's changes to it.
TEST_F(MergeTest, ANewNameSavedMeanwhileByAnotherNodeIsOnePlayer) {
  const std::string start = "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n"
                            "\"Ann\" 20000 2 3 81 64 90 7 4 3 12/01/26\n";
  LoadRoster(start);
  PName = "Twin";
  PN = ++PlayerCnt;
  InitPlayer();
  Player[PN].Money += 500;  // won here
  Player[PN].Won += 1;
  Player[PN].Fuel = 80;
  const std::string date = Player[PN].PlyrDate;
  // The other node's Twin won 200 and bought a car.
  OtherNodeSaves(start + "\"Twin\" 10200 4 1 100 100 100 1 0 0 " + date + "\n");
  SavePlayers();
  EXPECT_EQ(Dir.Read(RosterFileName),
            start + "\"Twin\" 10700 4 1 100 80 100 2 0 0 " + date + "\n");
  EXPECT_EQ(PN, 3);
  EXPECT_EQ(Player[PN].Name, "Twin");
  SavePlayers();
  EXPECT_EQ(GameCount(Dir.Read(RosterFileName), "\"Twin\""), 1) << "and stays one";
}

// A save's changes reach the file once, even when the session ends while the
// save is still telling the caller about it; and nobody else's save waits on
// that caller. Here the caller takes no output, the save's message blocks,
// and the BBS ends the door.
TEST_F(MergeTest, ASaveEndedWhileTellingTheCallerCountsOnceAndHoldsNoLock) {
  std::string full = kBase;
  for (int i = 4; i <= 300; ++i) full += "\"P" + std::to_string(i) + "\" 1\n";
  const pid_t pid = fork();
  if (pid == 0) {
    LoadRoster(kBase);
    Player[2].Money += 100;
    PName = "Cid";
    PN = ++PlayerCnt;
    InitPlayer();
    OtherNodeSaves(full);  // no room left for Cid: the save has a message
    GameDoor door;
    // A local connection whose caller reads nothing: once full, it stays full.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) _exit(4);
    CommClose(false);
    CommOpen(ends[0]);
    const std::string block(1 << 16, 'z');
    while (send(ends[0], block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
    PlatformCatchEndSignals();
    KeepRosterOnExit();
    SavePlayers();
    _exit(3);  // the message got through after all
  }
  const int64_t deadline = TestNowMs() + 5000;
  while (Dir.Read(RosterFileName).find("\"Ann\" 20100 ") == std::string::npos &&
         TestNowMs() < deadline) {
    TestSleepMs(10);
  }
  TestSleepMs(100);  // the save is telling the caller by now
  EXPECT_FALSE(SharedFileLocked(RosterLockName)) << "the lock is held while the caller is told";
  kill(pid, SIGTERM);
  const int64_t end = TestNowMs() + 5000;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (TestNowMs() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the session did not end";
      break;
    }
    TestSleepMs(10);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string file = Dir.Read(RosterFileName);
  EXPECT_NE(file.find("\"Ann\" 20100 "), std::string::npos) << "Ann's win counts once";
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 300);
}

// A step that changes records and then refuses leaves no trace: memory is the
// roster as stored, the file stays byte for byte, and nothing is left over
// for a later save to write.
TEST_F(MergeTest, ARefusedStepLeavesMemoryAndTheFileAsTheyWere) {
  struct Case {
    const char* What;
    std::string Stored;  // the file when the step runs
  };
  const std::string computer = "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/01/26\n";
  const std::string bob = "\"Bob\" 5000 1 1 100 100 100 0 0 0 12/02/26\n";
  const Case cases[] = {
      {"the file as loaded", kBase},
      {"as another node left it",
       computer + "\"Ann\" 12000 4 2 100 64 90 7 4 5 12/01/26\n" + bob},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    LoadRoster(kBase);
    PName = "Ann";
    ASSERT_TRUE(PlayerFound());
    OtherNodeSaves(c.Stored);
    GameDoor door;
    const StepResult result = LockedStep([] {
      Players& ann = Player[PN];
      ann.Money -= 5000;
      ann.Car = 9;
      ++ann.RaceCnt;
      SetEngine(ann, 9, 100);
      SetCondition(Player[PN2], &Players::Fuel, 0);
      return false;
    });
    EXPECT_EQ(result, StepResult::Refused);
    EXPECT_EQ(GamePlainText(door.Output()), "");
    EXPECT_EQ(Dir.Read(RosterFileName), c.Stored);
    std::string memory;
    for (int32_t i = 1; i <= PlayerCnt; ++i) memory += Line(Player[i]);
    EXPECT_EQ(memory, c.Stored) << "memory is the roster as stored";
    EXPECT_EQ(Player[PN].Name, "Ann");
    EXPECT_FALSE(RosterChanged()) << "nothing left for a later save";
    SavePlayers();
    EXPECT_EQ(Dir.Read(RosterFileName), c.Stored);
  }
}

TEST_F(MergeTest, RosterChangedTellsWhetherThereIsAnythingToSave) {
  LoadRoster(kBase);
  EXPECT_FALSE(RosterChanged());
  Player[2].Wager = 100;
  EXPECT_FALSE(RosterChanged()) << "the wager is never stored";
  Player[3].Tires = 50;
  EXPECT_TRUE(RosterChanged());
  SavePlayers();
  EXPECT_FALSE(RosterChanged());
  SetCondition(Player[3], &Players::Fuel, Player[3].Fuel);
  EXPECT_TRUE(RosterChanged()) << "a condition set stands over the file, even at its old value";
  SavePlayers();
  EXPECT_FALSE(RosterChanged());
  std::swap(Player[1], Player[2]);
  EXPECT_TRUE(RosterChanged()) << "a new order is a change";
}

// ---- Lines past the limit ------------------------------------------------------------

// P1..P300 with a dollar each, but for those given with other money.
std::string Roster300(const std::map<int, std::string>& AMoney = {}, const char* ADollars = "1") {
  std::string text;
  for (int i = 1; i <= MaxPlayers; ++i) {
    const auto money = AMoney.find(i);
    text += "\"P" + std::to_string(i) + "\" " + (money != AMoney.end() ? money->second : ADollars) +
            " 1 1 100 100 100 0 0 0 12/01/26\n";
  }
  return text;
}

// What a sysop's merge of two rosters leaves past the records the game
// plays: records (one poor, one with races run and one with a blown engine,
// which a daily pass would change), a line that is none, a line longer than
// a read takes, CR LF, and no line end at the last.
const std::string kPastLimit = "\"Q1\" 900 2 2 100 100 100 0 0 3 11/02/26\r\n"
                               "not a record\n"
                               "\"Q2\" " + std::string(300, '9') + "\r"
                               "\"Q3\" 1 1 0 100 100 100 0 0 0 11/02/26";

// Told once, at the load; a save says nothing of them.
TEST_F(MergeTest, LinesPastTheLimitAreToldOnceAtTheLoad) {
  struct Case {
    const char* What;
    std::string PastLimit;
    std::string Told;
  };
  const Case cases[] = {
      {"three records past the limit", kPastLimit,
       "Warning: Plyrfile.dta holds 3 more players than the 300 the game plays; "
       "they are kept as they are.\r\n"},
      {"no record past the limit", "\nnot a record\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    Dir.Write(RosterFileName, Roster300() + c.PastLimit);
    EXPECT_EQ(Load(), c.Told);
    EXPECT_EQ(PlayerCnt, MaxPlayers);
    GameDoor door;
    Player[2].Money += 100;
    SavePlayers();
    // A change saved at once, and a SaveChange with nothing left to save,
    // which leaves the file alone.
    Player[3].Money += 50;
    SaveChange();
    const std::string saved = Dir.Read(RosterFileName);
    EXPECT_EQ(saved, Roster300({{2, "101"}, {3, "51"}}) + c.PastLimit);
    struct stat before, after;
    ASSERT_EQ(stat(RosterFileName, &before), 0);
    SaveChange();
    ASSERT_EQ(stat(RosterFileName, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "rewritten with nothing to save";
    EXPECT_EQ(GamePlainText(door.Output()), "") << "told again at a save";
  }
}

// A save never deletes a line it did not read: those past the limit stay at
// the file's end, byte for byte, whatever rewrites the records before them.
TEST_F(MergeTest, LinesPastTheLimitStayByteForByteThroughEverySave) {
  struct Case {
    const char* What;
    std::function<void()> Act;
    std::string Records;
    std::string PastLimit;
  };
  const std::string added = "\"Q0\" 7\n" + kPastLimit;
  const Case cases[] = {
      {"a change saved",
       [] {
         Player[2].Money += 100;
         SavePlayers();
       },
       Roster300({{2, "101"}}), kPastLimit},
      {"a change saved over another node's, after the sysop added a line",
       [this, &added] {
         Player[2].Money += 100;
         OtherNodeSaves(Roster300({{3, "50"}}) + added);
         SavePlayers();
       },
       Roster300({{2, "101"}, {3, "50"}}), added},
      {"a checked step",
       [] {
         PN = 2;  // a step runs for a caller in the roster
         LockedStep([] {
           Player[2].Money += 100;
           return true;
         });
       },
       Roster300({{2, "101"}}), kPastLimit},
      {"the daily pass",
       [this] {
         Dir.Write(DateFileName, "12/13/26\n");
         PlatformSetFakeNow(EncodeDateTime(2026, 12, 14, 12));
         DateChk();
       },
       Roster300({}, "5000"), kPastLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    LoadRoster(Roster300() + kPastLimit);
    GameDoor door;
    c.Act();
    EXPECT_EQ(GamePlainText(door.Output()), "");
    const std::string file = Dir.Read(RosterFileName);
    const size_t split = std::min(c.Records.size(), file.size());
    EXPECT_TRUE(file.substr(0, split) == c.Records) << "the records before them";
    EXPECT_EQ(file.substr(split), c.PastLimit);
    std::remove(DateFileName);
  }
}

// ---- The save at every end of the session ----------------------------------------

void ChainedHandler() { std::ofstream("chained") << "yes"; }

// Runs ABody in a child that ends through the exit chain, as the session
// checks end it; returns the child's exit code.
template <typename Body>
int RunChildThatHalts(Body ABody) {
  const pid_t pid = fork();
  if (pid == 0) {
    ABody();
    Halt(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ino_t InodeOf(const char* AName) {
  struct stat info;
  return stat(AName, &info) == 0 ? info.st_ino : 0;
}

TEST_F(RosterTest, AnEndThroughTheExitChainSavesAChangedRosterAndChainsOn) {
  Dir.Write(RosterFileName, kBase);
  const int code = RunChildThatHalts([] {
    GetPlayers();
    ExitProc = ChainedHandler;
    KeepRosterOnExit();
    Player[3].Money = 7777;
  });
  EXPECT_EQ(code, 0);
  EXPECT_NE(Dir.Read(RosterFileName).find("\"Bob\" 7777 "), std::string::npos);
  EXPECT_EQ(Dir.Read("chained"), "yes");
}

// The session is ending (a hang-up, the end of its time, an end signal) and
// the BBS keeps the node until the door returns, so the save on the way out
// only tries a lock another node holds, and says so on standard error.
TEST_F(RosterTest, TheSaveOnTheWayOutTriesAHeldLockOnlyBriefly) {
  Dir.Write(RosterFileName, kBase);
  int ready[2], held[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(held), 0);
  const int64_t start = TestNowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    if (freopen("stderr.txt", "w", stderr) == nullptr) _exit(3);
    GetPlayers();
    KeepRosterOnExit();
    Player[3].Money = 7777;
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1 || read(held[0], &byte, 1) != 1) _exit(4);
    Halt(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  int64_t ended = 0;
  int status = 0;
  {
    SharedFileLock other(RosterLockName, CallerWait());  // another node, stalled in its save
    ASSERT_TRUE(other.Held());
    ASSERT_EQ(write(held[1], &byte, 1), 1);
    waitpid(pid, &status, 0);
    ended = TestNowMs();
  }
  for (const int fd : {ready[0], ready[1], held[0], held[1]}) close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(ended - start, 30000) << "waited as for a lock during play";
  EXPECT_EQ(Dir.Read(RosterFileName), kBase) << "saved without the lock";
  EXPECT_NE(Dir.Read("stderr.txt").find("Error: Could not save Plyrfile.dta: Could not lock "
                                        "Plyrfile.lck within 2 seconds: another process holds it"),
            std::string::npos)
      << Dir.Read("stderr.txt");
}

TEST_F(RosterTest, AnEndWithNothingChangedLeavesTheFileAlone) {
  Dir.Write(RosterFileName, kBase);
  const ino_t before = InodeOf(RosterFileName);
  RunChildThatHalts([] {
    GetPlayers();
    KeepRosterOnExit();
    Player[2].Wager = 300;
  });
  EXPECT_EQ(InodeOf(RosterFileName), before);
  EXPECT_EQ(Dir.Read(RosterFileName), kBase);
}

// A roster the game cannot open is reported, and the session's save leaves it
// alone rather than replacing it with the little this session knows. Root
// opens any file, so the child gives up root first.
TEST_F(RosterTest, AnUnreadableRosterIsReportedAndNeverReplaced) {
  Dir.Write(RosterFileName, kBase);
  ASSERT_EQ(chmod(Dir.Path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(RosterFileName, 0), 0);
  const int code = RunChildThatHalts([] {
    if (getuid() == 0 && setuid(65534) != 0) _exit(3);
    GameDoor door;
    GetPlayers();
    const int32_t loaded = PlayerCnt;
    PName = "Cid";
    PN = ++PlayerCnt;
    InitPlayer();
    SavePlayers();
    std::ofstream("shown") << loaded << "|" << GamePlainText(door.Output());
  });
  if (code == 3) GTEST_SKIP() << "no unprivileged user to run as";
  ASSERT_EQ(code, 0);
  const std::string shown = Dir.Read("shown");
  EXPECT_EQ(shown.substr(0, 2), "0|") << "nothing was loaded";
  EXPECT_NE(shown.find("Error: Could not open file Plyrfile.dta\r\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Error: Could not save Plyrfile.dta"), std::string::npos) << shown;
  ASSERT_EQ(chmod(RosterFileName, 0644), 0);
  EXPECT_EQ(Dir.Read(RosterFileName), kBase);
}

// A save that meets a link the walk refuses names that refusal, not a mere
// failure to read, and leaves the file the link leads to alone.
TEST_F(RosterTest, ASaveThroughARefusedLinkSaysWhy) {
  Dir.Write(RosterFileName, kBase);
  const std::string victim = Dir.Write("elsewhere/private", "private\n");
  GameDoor door;
  GetPlayers();
  Player[1].Money += 1;
  ASSERT_EQ(unlink(RosterFileName), 0);
  ASSERT_EQ(symlink(victim.c_str(), RosterFileName), 0);
  if (lchown(RosterFileName, 65534, 65534) != 0) {
    GTEST_SKIP() << "cannot give a link to another user here (not root)";
  }
  SavePlayers();
  EXPECT_NE(GamePlainText(door.Output())
                .find("Error: Could not save Plyrfile.dta: Refusing to follow the link "
                      "Plyrfile.dta: it belongs to another user\r\n"),
            std::string::npos)
      << GamePlainText(door.Output());
  EXPECT_EQ(Dir.Read("elsewhere/private"), "private\n");
}

// ---- The first roster --------------------------------------------------------------

// A node that finds no roster decides "new game" under the lock: when another
// node saved the first roster meanwhile, it loads that one instead.
TEST_F(RosterTest, TheFirstRosterSavedMeanwhileByAnotherNodeIsKept) {
  const std::string firstDay = "\"" + kComputer + "\" 10000 3 5 72 88 61 0 0 0 12/14/26\n"
                               "\"Ann\" 10000 1 1 100 100 100 0 0 0 12/14/26\n";
  const pid_t pid = [&] {
    SharedFileLock other(RosterLockName, CallerWait());  // the other node is saving
    const pid_t child = fork();
    if (child == 0) {
      GetPlayers();
      std::ofstream("seen") << (NewGame ? "new" : "loaded") << " " << PlayerCnt;
      _exit(0);
    }
    TestSleepMs(200);  // the child has looked for the file and waits
    Dir.Write(RosterFileName, firstDay);
    return child;
  }();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(Dir.Read(RosterFileName), firstDay);
  EXPECT_EQ(Dir.Read("seen"), "loaded 2");
}

// A writer killed in the middle of a save leaves its temporary copy of the
// roster; the next save removes it.
TEST_F(RosterTest, ASaveRemovesTheCopyOfAWriterKilledMidSave) {
  Dir.Write(RosterFileName, kBase);
  const pid_t writer = fork();
  if (writer == 0) {
    std::ofstream(std::string(RosterFileName) + "." + std::to_string(getpid()) + ".tmp") << kBase;
    pause();
    _exit(0);
  }
  const std::string copy = std::string(RosterFileName) + "." + std::to_string(writer) + ".tmp";
  const int64_t deadline = TestNowMs() + 5000;
  while (!Dir.Exists(copy) && TestNowMs() < deadline) TestSleepMs(5);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  ASSERT_TRUE(Dir.Exists(copy));
  Load();
  Player[3].Money = 1;
  SavePlayers();
  EXPECT_FALSE(Dir.Exists(copy));
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// ---- Finding records ------------------------------------------------------------------

TEST_F(RosterTest, PlayerFoundMatchesTheWholeNameAndTakesTheLastMatch) {
  struct Case {
    const char* What;
    std::vector<std::string> Names;
    std::string Caller;
    bool Found;
    int32_t WantPN;   // with PN and PN2 starting at 99
    int32_t WantPN2;
  };
  const std::vector<Case> cases = {
      {"the caller and the computer", {kComputer, "Nightowl"}, "Nightowl", true, 2, 1},
      {"two records of the caller's name: the later", {"Nightowl", kComputer, "Nightowl"},
       "Nightowl", true, 3, 2},
      {"a part of a name is not the name", {kComputer, "Nightowl"}, "Night", false, 99, 1},
      {"names differ in case", {kComputer, "nightowl"}, "Nightowl", false, 99, 1},
      {"an empty name is never found", {kComputer, ""}, "", false, 99, 1},
      {"no computer leaves PN2 as it was", {"Ann", "computer x"}, "Ann", true, 1, 99},
      {"a name holding the word is a player's", {kComputer, "ComputerKid", "My Computer", "B"}, "B",
       true, 4, 1},
      {"a player named like that is found as the caller", {kComputer, "ComputerKid"}, "ComputerKid",
       true, 2, 1},
      {"a caller named Computer is a player", {kComputer, "Computer"}, "Computer", true, 2, 1},
      {"the last of two computers", {kComputer, "B", kComputer}, "B", true, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    PlayerCnt = static_cast<int32_t>(c.Names.size());
    for (size_t i = 0; i < c.Names.size(); ++i) Player[static_cast<int32_t>(i) + 1].Name = c.Names[i];
    PName = c.Caller;
    PN = 99;
    PN2 = 99;
    EXPECT_EQ(PlayerFound(), c.Found);
    EXPECT_EQ(PN, c.WantPN);
    EXPECT_EQ(PN2, c.WantPN2);
  }
}

TEST(ComputerNameTest, OnlyTheNameTheGameWritesIsTheComputer) {
  struct Case {
    const char* What;
    std::string Name;
    bool Computer;
  };
  const Case cases[] = {
      {"the name as the game writes it", kComputer, true},
      {"without its blanks: a caller's alias", "Computer", false},
      {"with one blank", "Computer ", false},
      {"with 15 blanks", "Computer" + std::string(15, ' '), false},
      {"a name that begins with the word", "ComputerKid", false},
      {"the word and another after blanks", "Computer        Kid", false},
      {"the word inside a name", "My Computer", false},
      {"a blank first", " Computer", false},
      {"another case", "computer", false},
      {"part of the word", "Compute", false},
      {"no name", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsComputerName(c.Name), c.Computer) << c.What;
}

// A roster whose only other "Computer" is a player's name: that player is
// never made the opponent, and a computer of its own is added.
TEST_F(RosterTest, RestoreComputerPassesOverAPlayerNamedLikeTheComputer) {
  PlayerCnt = 2;
  Player[1] = Rec("Ann", 1, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26");
  Player[2] = Rec("ComputerKid", 50000, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26");
  PN = 1;
  PN2 = 2;
  GameDoor door;
  RestoreComputer();
  ASSERT_EQ(PlayerCnt, 3);
  EXPECT_EQ(PN2, 3);
  EXPECT_EQ(Player[3].Name, kComputer);
  EXPECT_EQ(Player[2].Name, "ComputerKid");
  EXPECT_EQ(Player[2].Money, 50000);
}

TEST_F(RosterTest, RestoreComputerGivesEveryRosterAnOpponent) {
  // The roster file held no computer: one is added in the next free slot.
  PlayerCnt = 1;
  Player[1] = Rec("Ann", 1, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26");
  PN = 1;
  PN2 = 0;
  {
    GameDoor door;
    RestoreComputer();
    EXPECT_EQ(GamePlainText(door.Output()),
              "Warning: Plyrfile.dta held no computer opponent; a new one was added.\r\n");
  }
  ASSERT_EQ(PlayerCnt, 2);
  EXPECT_EQ(PN2, 2);
  EXPECT_EQ(Player[2].Name, kComputer);
  EXPECT_EQ(Player[2].Money, 10000);
  EXPECT_EQ(Player[2].RaceCnt, 0);

  // A full roster without a computer: another player serves, nobody is lost.
  PlayerCnt = MaxPlayers;
  for (int32_t i = 1; i <= MaxPlayers; ++i) Player[i].Name = "P" + std::to_string(i);
  PN = 1;
  PN2 = 0;
  RestoreComputer();
  EXPECT_EQ(PlayerCnt, MaxPlayers);
  EXPECT_EQ(PN2, 2);

  // A computer already chosen stays.
  Player[7].Name = kComputer;
  PN2 = 7;
  RestoreComputer();
  EXPECT_EQ(PN2, 7);
}

// ---- Sorting -----------------------------------------------------------------------

std::string SortedNames(const std::vector<double>& AMoney) {
  GameResetRoster();
  const int32_t count = static_cast<int32_t>(AMoney.size());
  for (int32_t i = 1; i <= count; ++i) {
    Player[i].Name = std::string(1, static_cast<char>('A' + i - 1));
    Player[i].Money = AMoney[static_cast<size_t>(i - 1)];
  }
  ShellSort(Player, count);
  std::string names;
  for (int32_t i = 1; i <= count; ++i) names += Player[i].Name;
  return names;
}

TEST_F(RosterTest, ShellSortRanksRichestFirstWithItsOwnGapsAndExchanges) {
  // The order of equal amounts shows the gaps and the strict exchange rule:
  // any other gap sequence, or exchanging equal amounts, gives another order.
  struct Case {
    const char* What;
    std::vector<double> Money;
    std::string Order;
  };
  const std::vector<Case> cases = {
      {"no entries", {}, ""},
      {"one entry", {5}, "A"},
      {"three entries use the gap 1 only", {1, 3, 2}, "BCA"},
      {"four entries use the gaps 3 and 1", {1, 2, 1, 3}, "DBCA"},
      {"ten entries use the gaps 7, 3 and 1", {1, 1, 2, 4, 2, 2, 1, 1, 4, 1}, "DICEFAGHBJ"},
      {"equal amounts in a row stay put", {5, 5, 5, 5}, "ABCD"},
      {"negative amounts rank last", {-5, 0, -1, 3}, "DBCA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(SortedNames(c.Money), c.Order);
  }
}

// Every sort of the roster keeps PN and PN2 on their records; each record
// here is known by its money.
TEST_F(RosterTest, SortRosterKeepsTheCallerAndTheOpponentOnTheirRecords) {
  struct Case {
    const char* What;
    std::vector<std::string> Names;  // with 500, 10000, 20000 dollars
    std::string Caller;
    int32_t PN, PN2;  // before the sort
    double CallerMoney, OpponentMoney;
    bool Reported;
  };
  const Case cases[] = {
      {"the caller found by name, the opponent the computer again", {"Ann", kComputer, "Bob"},
       "Ann", 1, 3, 500, 10000, false},
      {"a caller without a name keeps their record", {"", kComputer, "Bob"}, "", 1, 2, 500, 10000,
       true},
      {"without a computer the opponent stays on its record", {"Ann", "Bob", "Cid"}, "Ann", 1, 2,
       500, 10000, false},
      {"a caller named Computer is never their own opponent", {"Computer", kComputer, "Bob"},
       "Computer", 1, 1, 500, 10000, false},
  };
  ConsoleUseTestDouble();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    PlayerCnt = 3;
    const double money[] = {500, 10000, 20000};
    for (int32_t i = 1; i <= PlayerCnt; ++i) {
      Player[i] = Rec(c.Names[static_cast<size_t>(i - 1)], money[i - 1], 1, 1, 100, 100, 100, 0, 0,
                      0, "12/01/26");
    }
    PName = c.Caller;
    PN = c.PN;
    PN2 = c.PN2;
    ConsoleTestTakeOutput();
    SortRoster();
    for (int32_t i = 1; i <= PlayerCnt; ++i) EXPECT_EQ(Player[i].Money, money[PlayerCnt - i]) << i;
    EXPECT_EQ(Player[PN].Money, c.CallerMoney);
    EXPECT_EQ(Player[PN2].Money, c.OpponentMoney);
    EXPECT_EQ(ConsoleTestTakeOutput(), c.Reported ? " Data File Error...\r\n" : "");
  }
}

TEST_F(RosterTest, ShellSortOrdersAFullRoster) {
  PlatformSetSeed(11);
  for (int32_t i = 1; i <= MaxPlayers; ++i) Player[i].Money = PlatformRandomInt(1000);
  ShellSort(Player, MaxPlayers);
  for (int32_t i = 1; i < MaxPlayers; ++i) ASSERT_GE(Player[i].Money, Player[i + 1].Money) << i;
}

// ---- Fresh records ---------------------------------------------------------------------

TEST_F(RosterTest, ResetPuterMakesTheComputerFromFiveDrawsInOrder) {
  PlatformSetSeed(2024);
  double draws[5];
  for (double& d : draws) d = PlatformRandom();
  PlatformSetSeed(2024);
  Player[4].RaceCnt = 6;
  Player[4].Wager = 50;
  Player[4].Won = 3;
  PN2 = 2;
  ResetPuter(4);
  const Players& c = Player[4];
  EXPECT_EQ(c.Name, kComputer);
  EXPECT_EQ(c.Money, 10000);
  EXPECT_EQ(c.Car, Round(draws[0] * 7) + 1);
  EXPECT_EQ(c.Engine, Round(draws[1] * 7) + 1);
  EXPECT_EQ(c.EngineWear, Round(draws[2] * 37) + 60);
  EXPECT_EQ(c.Fuel, Round(draws[3] * 37) + 60);
  EXPECT_EQ(c.Tires, Round(draws[4] * 37) + 60);
  for (const Condition condition : {&Players::Fuel, &Players::Tires, &Players::EngineWear}) {
    EXPECT_TRUE(ConditionSet(c, condition)) << "fresh values stand at the save";
  }
  EXPECT_EQ(c.Wager, 0);
  EXPECT_EQ(c.Won, 0);
  EXPECT_EQ(c.Lost, 0);
  EXPECT_EQ(c.RaceCnt, 6) << "the races run today stay";
  EXPECT_EQ(c.PlyrDate, Date());
  EXPECT_EQ(PN2, 2) << "the global PN2 is not the slot";
}

TEST_F(RosterTest, ResetPuterStaysInItsRanges) {
  PlatformSetSeed(5);
  for (int i = 0; i < 2000; ++i) {
    ResetPuter(1);
    ASSERT_GE(Player[1].Car, 1);
    ASSERT_LE(Player[1].Car, 8);
    ASSERT_GE(Player[1].Engine, 1);
    ASSERT_LE(Player[1].Engine, 8);
    for (int32_t v : {Player[1].EngineWear, Player[1].Fuel, Player[1].Tires}) {
      ASSERT_GE(v, 60);
      ASSERT_LE(v, 97);
    }
  }
}

TEST_F(RosterTest, InitPlayerMakesTheCallersRecordAndKeepsATestSeed) {
  setenv("DOORKIT_TEST_SEED", "1", 1);
  PlatformSetSeed(99);
  const double first = PlatformRandom();
  const double second = PlatformRandom();
  PlatformSetSeed(99);
  Player[2] = Rec("Stale", 5, 9, 9, 1, 1, 1, 9, 9, 9, "01/01/99");
  Player[2].Wager = 7;
  PName = "Nightowl";
  PN = 2;
  TypWager = 2;
  InitPlayer();
  unsetenv("DOORKIT_TEST_SEED");
  EXPECT_EQ(TypWager, 1);
  EXPECT_EQ(Car1C, Round(1 + first * 5));
  EXPECT_EQ(Car2C, Round(1 + second * 5));
  ExpectRecord(Player[2], Rec("Nightowl", 10000, 1, 1, 100, 100, 100, 0, 0, 0, Date()), "new");
}

// ---- Splitting fields ----------------------------------------------------------------

TEST(SplitStringTest, CutsAtEveryDelimiter) {
  struct Case {
    const char* What;
    std::string Input;
    std::string Delimiter;
    size_t Slots;
    std::vector<std::string> Want;  // every slot, "-" where it kept its old text
    bool Success;
  };
  const std::vector<Case> cases = {
      {"three fields", "a b c", " ", 4, {"a", "b", "c", "-"}, true},
      {"two delimiters make an empty field", "a  b", " ", 4, {"a", "", "b", "-"}, true},
      {"a delimiter at the end adds no field", "a b ", " ", 4, {"a", "b", "-", "-"}, true},
      {"an empty input fills nothing", "", " ", 2, {"-", "-"}, true},
      {"exactly as many fields as slots", "a b", " ", 2, {"a", "b"}, true},
      {"one field too many fails", "a b c", " ", 2, {"a", "b"}, false},
      {"a delimiter after the last slot fails", "a b ", " ", 2, {"a", "b"}, false},
      {"a longer delimiter", "a--b--c", "--", 3, {"a", "b", "c"}, true},
      {"an empty delimiter takes the whole input", "a b", "", 2, {"a b", "-"}, true},
      {"a field is cut to 255 characters", std::string(300, 'x') + " y", " ", 2,
       {std::string(255, 'x'), "y"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> fields(c.Slots, "-");
    bool success = !c.Success;
    SplitString(c.Input, c.Delimiter, fields, success);
    EXPECT_EQ(fields, c.Want);
    EXPECT_EQ(success, c.Success);
  }
}

// ---- The tables ----------------------------------------------------------------------

TEST(GameTablesTest, CarsAndEnginesWithTheirPrices) {
  struct Row {
    const char* Car;
    int32_t CarCost;
    const char* Engine;
    int32_t EngineCost;
  };
  const Row rows[9] = {
      {"Camaro         ", 18000, "V8 287 TURBO ", 4000},
      {"Firebird       ", 18500, "V8 305       ", 15500},
      {"Fiero          ", 19500, "V6 3800 SC   ", 17000},
      {"Mustang        ", 22500, "V8 305 TURBO ", 22500},
      {"Monte Carlo    ", 25000, "V8 350 TURBO ", 55000},
      {"Thunderbird    ", 38000, "V8 400       ", 118000},
      {"Grand National ", 53000, "V8 400 TURBO ", 223000},
      {"Cougar         ", 85000, "V8 454       ", 325000},
      {"Corvette       ", 149000, "V8 454 TURBO ", 447000},
  };
  for (int32_t n = 1; n <= 9; ++n) {
    const Row& row = rows[n - 1];
    EXPECT_EQ(CarType[n], row.Car);
    EXPECT_EQ(CarPrice[n], row.CarCost);
    EXPECT_EQ(EnginType[n], row.Engine);
    EXPECT_EQ(EngPrice[n], row.EngineCost);
  }
  EXPECT_EQ(RacePerDay, 10);
  // A damaged record's car or engine number names nothing and costs nothing.
  EXPECT_EQ(CarType[0], "");
  EXPECT_EQ(EnginType[200], "");
  EXPECT_EQ(CarPrice[10], 0);
  EXPECT_EQ(EngPrice[-1], 0);
}

TEST(GameTablesTest, ARosterIndexOutOfRangeStopsTheProgram) {
  EXPECT_EXIT({ Player[MaxPlayers + 1].Money = 1; }, ::testing::ExitedWithCode(217), "");
  EXPECT_EXIT({ Player[-1].Money = 1; }, ::testing::ExitedWithCode(217), "");
}

// ---- The shared file's lock and replacement ---------------------------------------------

TEST(SharedFileTest, TheLockKeepsAnotherProcessWaiting) {
  GameWorkDir dir;
  const pid_t pid = fork();
  if (pid == 0) {
    SharedFileLock lock(RosterLockName, CallerWait());
    std::ofstream("held") << (lock.Held() ? "yes" : "no");
    struct timespec pause = {0, 400000000};
    nanosleep(&pause, nullptr);
    std::ofstream("releasing") << "yes";  // still held: it goes with the process
    _exit(0);
  }
  while (!dir.Exists("held")) {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  SharedFileLock lock(RosterLockName, CallerWait());
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(dir.Read("held"), "yes");
  // Only the other process's end lets the lock go, and it marks that first;
  // no timing is assumed.
  EXPECT_EQ(dir.Read("releasing"), "yes") << "the lock was taken while the other process held it";
  waitpid(pid, nullptr, 0);
}

TEST(SharedFileTest, AReplacementIsWholeOrNotAtAll) {
  GameWorkDir dir;
  std::string error;
  dir.Write("data", "old");
  EXPECT_TRUE(AtomicWriteFile("data", "new contents", error)) << error;
  EXPECT_EQ(dir.Read("data"), "new contents");
  std::filesystem::create_directory(dir.Path() + "/folder");
  EXPECT_FALSE(AtomicWriteFile("folder", "x", error));
  EXPECT_NE(error, "");
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/folder"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().extension(), "") << "no temporary file is left: " << entry.path();
  }
}

TEST_F(RosterTest, TheLockFileIsNeverReplaced) {
  PlayerCnt = 1;
  Player[1] = Rec("A", 1, 1, 1, 100, 100, 100, 0, 0, 0, "12/01/26");
  SavePlayers();
  const ino_t lockFile = InodeOf(RosterLockName);
  const ino_t rosterFile = InodeOf(RosterFileName);
  Player[1].Money = 2;
  SavePlayers();
  EXPECT_EQ(InodeOf(RosterLockName), lockFile);
  EXPECT_NE(InodeOf(RosterFileName), rosterFile) << "the roster itself is replaced whole";
}

}  // namespace

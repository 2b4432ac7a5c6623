// The status and instructions screens.
#include <gtest/gtest.h>

#include <string>

#include "game_e2e.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "roster.h"
#include "screens.h"

namespace {

struct Shown {
  GameScreen Screen;
  std::string Text;
};

// Types AKeys into the door before AScreen runs, so the screen's wait for a key is answered at
// once. The captured bytes are used twice: fed to the screen model for the row and colour checks,
// and turned into plain text for counting line ends.
Shown Show(void (*AScreen)(), const std::string& AKeys) {
  GameDoor door;
  EXPECT_TRUE(door.Open());
  door.Type(AKeys);
  AScreen();
  Shown shown;
  const std::string bytes = door.Output();
  shown.Screen.Feed(bytes);
  shown.Text = GamePlainText(bytes);
  return shown;
}

class ScreensTest : public ::testing::Test {
 protected:
  // Makes slot 2 both the caller (PN) and the last of two players, so the screen must read the
  // record at PN and not slot 1.
  void SetUp() override {
    GameResetRoster();
    PlayerCnt = 2;
    PN = 2;
    Players& p = Player[2];
    p.Name = "Alice";
    p.Money = 12345.5;
    p.Car = 3;
    p.Engine = 9;
    p.Won = 7;
    p.Lost = 12;
    p.RaceCnt = 4;
  }
  void TearDown() override { GameResetRoster(); }
};

TEST_F(ScreensTest, StatusShowsTheCallersRecord) {
  const Shown shown = Show(ShowStatus, "\r");
  const GameScreen& s = shown.Screen;
  EXPECT_EQ(s.Row(1), "");
  EXPECT_EQ(s.Row(2), "        Nitrothrottlers Version2.40");
  EXPECT_EQ(s.Foreground(9, 2), 15);
  EXPECT_EQ(s.Row(3), "                Your Status");
  EXPECT_EQ(s.Foreground(17, 3), 14);
  // The rule is 45 copies of one byte under the title.
  EXPECT_EQ(s.Row(5), std::string(45, '\xCD'));
  EXPECT_EQ(s.Foreground(1, 5), 12);
  struct Line {
    std::string Text;
    uint8_t Colour;
  };
  // Cash 12345.5 is rounded and grouped, giving $12,346. The races left are 10 allowed minus
  // RaceCnt 4, which is 6. Won and lost counts are right-aligned in five places.
  const Line lines[] = {
      {" Player Name...... Alice", 14},
      {" Cash............. $12,346", 10},
      {" Rating........... Beginner", 13},
      {" Car.............. " + CarType[3], 11},
      {" Engine........... " + EnginType[9], 14},
      {" Races Won........     7", 10},
      {" Races Lost.......    12", 12},
      {" Races Left Today.     6", 15},
  };
  int row = 6;
  for (const Line& line : lines) {
    SCOPED_TRACE(line.Text);
    // The screen model's rows carry no trailing blanks, so they are trimmed from the expected text
    // as well.
    std::string want = line.Text;
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(s.Row(row), want);
    EXPECT_EQ(s.Foreground(1, row), 15) << "the label";
    // Colour 15 runs through column 19, the blank after the dots, and the value's colour starts at
    // column 20.
    EXPECT_EQ(s.Foreground(19, row), 15);
    EXPECT_EQ(s.Foreground(20, row), line.Colour) << "the value";
    ++row;
  }
  EXPECT_EQ(s.Row(14), "");
  EXPECT_EQ(s.Row(15), " Press Any Key..");
  EXPECT_EQ(s.Foreground(2, 15), 15);
  // Rows 1 to 14 each end in CR LF. The prompt on row 15 has none.
  EXPECT_EQ(GameCount(shown.Text, "\r\n"), 14) << "every line ends in CR LF";
}

TEST_F(ScreensTest, StatusLevelsCountsAndDamagedValues) {
  struct Case {
    const char* What;
    double Money;
    uint8_t Car;
    uint8_t Engine;
    uint16_t Won;
    int32_t RaceCnt;
    int Row;
    std::string Value;
    uint8_t Colour;
  };
  // These cases take the rating's thresholds from both sides. Races left become negative past 10:
  // 10 - 12 = -2. Engines 0 and 10 and cars 0 and 200 fall outside the names and show the damaged
  // text in colour 12.
  const Case cases[] = {
      {"99,999 is a beginner", 99999, 1, 1, 0, 0, 8, "Beginner", 13},
      {"100,000 is an amateur", 100000, 1, 1, 0, 0, 8, "Amateur", 13},
      {"9,999,999.49 is sub-professional", 9999999.49, 1, 1, 0, 0, 8, "Sub-Professional", 13},
      {"10,000,000 is professional, spelt short", 10000000, 1, 1, 0, 0, 8, "Profesional", 13},
      {"100,000,000 is a legend", 100000000, 1, 1, 0, 0, 8, "Legend", 13},
      {"bought races: -2 left", 0, 1, 1, 0, 12, 13, "   -2", 15},
      {"65535 won fills the five places", 0, 1, 1, 65535, 0, 11, "65535", 10},
      {"engine 0 is blown", 0, 1, 0, 0, 0, 10, " B L O W N !!", 12},
      {"engine 10 is blown", 0, 1, 10, 0, 0, 10, " B L O W N !!", 12},
      {"car 0 has no name", 0, 0, 1, 0, 0, 9, " U N K N O W N", 12},
      {"car 200 has no name", 0, 200, 1, 0, 0, 9, " U N K N O W N", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Players& p = Player[PN];
    p.Money = c.Money;
    p.Car = c.Car;
    p.Engine = c.Engine;
    p.Won = c.Won;
    p.RaceCnt = c.RaceCnt;
    // Any key ends the screen, so "x" works here as well as Enter.
    const Shown shown = Show(ShowStatus, "x");
    // Column 20 onward holds the value. The colour is read at column 21 because several values
    // begin with a blank.
    EXPECT_EQ(shown.Screen.Row(c.Row).substr(19), c.Value);
    EXPECT_EQ(shown.Screen.Foreground(21, c.Row), c.Colour);
  }
}

TEST_F(ScreensTest, InstructionsTitleTextsAndColours) {
  const Shown shown = Show(Instructions, "\r");
  const GameScreen& s = shown.Screen;
  // 17 + 40 + 23 = 80 columns, so the title bar fills one whole row; adding CR LF gives the 82
  // characters compared below.
  const std::string bar =
      std::string(17, ' ') + "Instructions For Playing Nitrothrottlers" + std::string(23, ' ');
  EXPECT_EQ(shown.Text.substr(0, 82), bar + "\r\n") << "the title bar, then its line end";
  EXPECT_EQ(s.Background(1, 1), 7);
  EXPECT_EQ(s.Foreground(18, 1), 0);
  EXPECT_EQ(s.Background(80, 1), 7);
  EXPECT_EQ(s.Row(2), "");
  EXPECT_EQ(s.Row(3).substr(0, 12), "   Object : ");
  EXPECT_EQ(s.Foreground(4, 3), 14);
  EXPECT_EQ(s.Background(4, 3), 0);
  EXPECT_EQ(s.Row(8), "");
  EXPECT_EQ(s.Row(9).substr(0, 25), "   Selecting Opponents : ");
  EXPECT_EQ(s.Foreground(4, 9), 11);
  EXPECT_EQ(s.Row(17).substr(0, 30), "  All Players are allowed 10 r");
  EXPECT_EQ(s.Row(20), " Press Any Key..");
  EXPECT_EQ(s.Foreground(2, 20), 10);
  // Trailing blanks belong to the texts.
  EXPECT_EQ(GameCount(shown.Text, "Check your FUEL, \r\n"), 1);
  EXPECT_EQ(GameCount(shown.Text, " the races that you participate in. \r\n"), 1);
  // There are 19 line ends, since the prompt on row 20 has none.
  EXPECT_EQ(GameCount(shown.Text, "\r\n"), 19);
}

}  // namespace

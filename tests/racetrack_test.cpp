// The race-track screen as the caller sees it: the track and its cars, the
// title, both contender panels with their number widths and money levels,
// the race-track and pit-row menus, the car status box and the menu area.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "door.h"
#include "game_e2e.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "helpers.h"
#include "platform.h"
#include "racetrack.h"
#include "roster.h"

namespace {

// Checks what the race-track routines paint on the caller's screen, and how the race-track loop
// answers keys. It works through a door whose output is replayed into a GameScreen. The fixture
// seeds a two-player roster and gathers every byte the door has sent, so Screen() always replays
// the whole history. Panel, menu and car-status tests compare rows, columns and colours cell by
// cell. The loop tests type keys ahead with Door.Type, run MainFlow and count texts in the plain
// output. Rows and columns are one-based in GameScreen calls and zero-based in substr.
const std::string kSide = "\xB3";
// The name is padded with blanks to 24 characters; ComputerNameKeepsItsTrailingBlanks checks that
// the panel writes those blanks unchanged.
const std::string kComputer = "Computer                ";

// Builds a racer with fixed car, engine, fuel, tires and wear, so expected panel texts such as
// "Engine  72%" and "Tires   61%" stay fixed.
Players Racer(const std::string& AName, double AMoney) {
  Players p;
  p.Name = AName;
  p.Money = AMoney;
  p.Car = 3;
  p.Engine = 5;
  p.Fuel = 88;
  p.Tires = 61;
  p.EngineWear = 72;
  return p;
}

class RaceTrackScreenTest : public ::testing::Test {
 protected:
  // Resets the shared roster first, so players left by an earlier test cannot leak into the
  // panels.
  void SetUp() override {
    GameResetRoster();
    PlayerCnt = 2;
    Player[1] = Racer(kComputer, 10000);
    Player[2] = Racer("Nightowl", 23450);
    // Player[2] gets another car and engine than the computer, so the two panels show different
    // names in those rows.
    Player[2].Car = 2;
    Player[2].Engine = 3;
    PN = 2;
    PN2 = 1;
  }
  // Resets again so tests in other files start from an empty roster.
  void TearDown() override { GameResetRoster(); }

  // What the caller's screen shows after the door sent everything so far.
  GameScreen Screen() {
    // Door.Output() hands over only what was sent since its last call, as the discarding calls
    // elsewhere rely on. Appending it to Bytes lets a later Screen() call replay the full history,
    // as the moving-car test does after ShowCar.
    Bytes += Door.Output();
    GameScreen screen;
    screen.Feed(Bytes);
    return screen;
  }

  // Row ARow from column AColumn on, trailing blanks removed.
  static std::string From(const GameScreen& AScreen, int AColumn, int ARow) {
    const std::string row = AScreen.Row(ARow);
    // Guards substr, which throws std::out_of_range past the end. For example, row 23 holds "
    // Start" (10 characters), so From(screen, 19, 23) yields "".
    return row.size() < static_cast<size_t>(AColumn) ? "" : row.substr(AColumn - 1);
  }

  // Only the length of AText is used, not its characters, so a run of blanks checks the colour of
  // a span of cells. Every cell must also sit on background 0.
  static void ExpectColours(const GameScreen& AScreen, int AColumn, int ARow, const std::string& AText,
                            uint8_t AColour) {
    for (size_t i = 0; i < AText.size(); ++i) {
      const int col = AColumn + static_cast<int>(i);
      EXPECT_EQ(AScreen.Foreground(col, ARow), AColour) << "column " << col << " row " << ARow;
      EXPECT_EQ(AScreen.Background(col, ARow), 0) << "column " << col << " row " << ARow;
    }
  }

  GameWorkDir Dir;
  GameDoor Door;
  std::string Bytes;
};

// Takes three cells unchecked; substr throws if the row is shorter than AColumn - 1.
std::string CarCells(const GameScreen& AScreen, int AColumn, int ARow) {
  return AScreen.Row(ARow).substr(AColumn - 1, 3);
}

// ---- The track and its cars ---------------------------------------------------

TEST_F(RaceTrackScreenTest, RedrawShowsTrackTitleHeadingsAndBothPanels) {
  Redraw();
  const GameScreen screen = Screen();
  std::string chequer;
  // Eleven cells alternating two bytes, starting with the first at even indices, so six of one and
  // five of the other.
  for (int i = 0; i < 11; ++i) chequer += i % 2 == 0 ? "\xDF" : "\xDC";
  // Fifteen characters, columns 1 to 15: two blanks, a side, a dot in the middle of eleven cells,
  // then a side.
  const std::string lane = "  " + kSide + "     .     " + kSide;
  EXPECT_EQ(screen.Row(1), "     Finish        Nitrothrottlers Ver.2.40    Quenvale");
  EXPECT_EQ(screen.Row(2), "  " + kSide + chequer + kSide);
  EXPECT_EQ(screen.Row(3), "  " + kSide + chequer + kSide);
  EXPECT_EQ(screen.Row(4).substr(0, 15), lane);
  // The lane headings start right of the track, from column 17.
  EXPECT_EQ(From(screen, 17, 4), "       Left Lane                     Right Lane");
  // Rows 13 to 19 hold neither a panel nor a car, so only the bare lane is left there.
  for (int row = 13; row <= 19; ++row) EXPECT_EQ(screen.Row(row), lane) << row;
  EXPECT_EQ(screen.Row(22), "  " + kSide + std::string(11, '\xDF') + kSide);
  EXPECT_EQ(screen.Row(23), "     Start");

  // Both cars at the start: three by two, wheels grey, body in its colour.
  for (const auto& [column, colour] : {std::pair<int, uint8_t>{5, Car1C}, {11, Car2C}}) {
    EXPECT_EQ(CarCells(screen, column, 20), "\xDF\xB2\xDF");
    EXPECT_EQ(CarCells(screen, column, 21), "\xDC\xB2\xDC");
    for (int row = 20; row <= 21; ++row) {
      EXPECT_EQ(screen.Foreground(column, row), 7);
      EXPECT_EQ(screen.Foreground(column + 1, row), colour);
      EXPECT_EQ(screen.Foreground(column + 2, row), 7);
    }
  }
  EXPECT_GE(Car1C, 1);
  EXPECT_LE(Car1C, 6);

  ExpectColours(screen, 20, 1, "Nitrothrottlers Ver.", 14);
  ExpectColours(screen, 40, 1, "2.40", 10);
  ExpectColours(screen, 44, 1, "    Quenvale", 11);
  ExpectColours(screen, 17, 4, "       Left Lane", 15);
  EXPECT_EQ(From(screen, 17, 5), std::string(25, '\xCD') + "    " + std::string(25, '\xCD'));
  ExpectColours(screen, 17, 5, std::string(29, ' '), 13);
  ExpectColours(screen, 46, 5, std::string(25, ' '), 3);  // foreground 19

  // The caller in the left lane, the computer in the right.
  const std::vector<std::string> left = {"Nightowl",         "$23,450",      "Beginner",
                                         "Firebird",         "V6 3800 SC",   "Engine  72%",
                                         "Races Left..  10"};
  const std::vector<std::string> right = {"Computer", "$10,000",     "Beginner", "Fiero",
                                          "V8 350 TURBO", "Engine  72%", "Tires   61%"};
  // The left panel is read with a fixed length from index 19 (column 20), since its row goes on to
  // the right panel. The right panel runs to the end of the row.
  for (int i = 0; i < 7; ++i) {
    const std::string row = screen.Row(6 + i);
    EXPECT_EQ(row.substr(19, left[i].size()), left[i]) << "row " << 6 + i;
    EXPECT_EQ(From(screen, 50, 6 + i), right[i]) << "row " << 6 + i;
  }
  const uint8_t leftColours[] = {11, 10, 13, 15, 14, 11, 15};
  const uint8_t rightColours[] = {11, 10, 13, 15, 14, 14, 13};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(screen.Foreground(20, 6 + i), leftColours[i]) << "row " << 6 + i;
    EXPECT_EQ(screen.Foreground(50, 6 + i), rightColours[i]) << "row " << 6 + i;
  }
  // Races left is 10 minus RaceCnt, here 10 - 0. Only the number takes colour 10.
  ExpectColours(screen, 33, 12, " 10", 10);

  // After Redraw the menu area, rows 14 to 23 from column 19, is empty.
  for (int row = 14; row <= 23; ++row) EXPECT_EQ(From(screen, 19, row), "") << "menu row " << row;
}

TEST_F(RaceTrackScreenTest, CarColoursSpreadOneToSixWithTheEndsHalfAsLikely) {
  // A fixed seed makes the counts repeatable; the bounds below still leave wide room.
  PlatformSetSeed(11);
  std::map<int, int> counts;
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 75; ++i) {
      // Each DrawTrack picks both colours, so 8 rounds of 75 calls give 1200 colours.
      DrawTrack();
      ++counts[Car1C];
      ++counts[Car2C];
    }
    Door.Output();  // keeps the connection from filling up
  }
  // 1200 colours: 120 expected for 1 and 6, 240 for each of the others.
  ASSERT_EQ(counts.size(), 6u);
  for (const auto& [colour, count] : counts) {
    SCOPED_TRACE(colour);
    EXPECT_GE(colour, 1);
    EXPECT_LE(colour, 6);
    if (colour == 1 || colour == 6) {
      EXPECT_GT(count, 80);
      EXPECT_LT(count, 165);
    } else {
      EXPECT_GT(count, 190);
      EXPECT_LT(count, 290);
    }
  }
}

TEST_F(RaceTrackScreenTest, MovingACarErasesOnlyItsOldBottomRow) {
  Redraw();
  HideCar(1, 1);
  // A car's top row is 21 minus its position: position 1 covers rows 20 and 21, and position 2
  // covers rows 19 and 20.
  ShowCar(1, 2, 4);
  HideCar(7, 1);  // any lane but 1 is the right lane
  ShowCar(7, 2, 2);
  GameScreen screen = Screen();
  for (const auto& [column, colour] : {std::pair<int, uint8_t>{5, 4}, {11, 2}}) {
    EXPECT_EQ(CarCells(screen, column, 19), "\xDF\xB2\xDF");
    EXPECT_EQ(CarCells(screen, column, 20), "\xDC\xB2\xDC");
    EXPECT_EQ(CarCells(screen, column, 21), "   ");
    EXPECT_EQ(screen.Foreground(column + 1, 19), colour);
  }
  // Hiding the cars at position 1 cleared row 21 back to the bare lane, while row 20 now holds
  // their bottom halves.
  EXPECT_EQ(screen.Row(21), "  " + kSide + "     .     " + kSide);

  // At the finish the top row stands on the second chequered row.
  ShowCar(1, 18, 6);
  screen = Screen();
  EXPECT_EQ(CarCells(screen, 5, 3), "\xDF\xB2\xDF");
  EXPECT_EQ(CarCells(screen, 5, 4), "\xDC\xB2\xDC");
  // The wheels are grey, and ShowCar leaves colour 7 as the current foreground.
  EXPECT_EQ(screen.CurrentForeground(), 7);
}

// ---- The panels -----------------------------------------------------------------

TEST_F(RaceTrackScreenTest, PanelNumbersTakeThreeCharactersOrTheRoomTheyNeed) {
  struct Case {
    const char* What;
    int32_t EngineWear;
    int32_t Tires;
    int32_t RaceCnt;
    std::string Engine;  // the caller's row 11 from column 20
    std::string Races;   // row 12
    std::string OppTires;  // the opponent's row 12 from column 50
  };
  // Numbers are right-aligned in three columns, and wider ones take the room they need. Races left
  // is 10 - RaceCnt: -3 gives 13, -995 gives 1005, and INT32_MIN gives 2147483658, a value past
  // the int32 range shown in full.
  const std::vector<Case> cases = {
      {"one digit", 5, 7, 9, "Engine   5%", "Races Left..   1", "Tires    7%"},
      {"negative condition", -5, -5, 10, "Engine  -5%", "Races Left..   0", "Tires   -5%"},
      {"bought races", 100, 100, -3, "Engine 100%", "Races Left..  13", "Tires  100%"},
      {"wider than three", -100, 1000, -995, "Engine -100%", "Races Left.. 1005", "Tires  1000%"},
      {"a damaged race count", 5, 7, INT32_MIN, "Engine   5%", "Races Left.. 2147483658",
       "Tires    7%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Clearing Bytes and draining the door keep only this case's output on the replayed screen.
    Bytes.clear();
    Player[PN].EngineWear = c.EngineWear;
    Player[PN].RaceCnt = c.RaceCnt;
    // Both players get the same wear, so both engine rows are compared against c.Engine.
    Player[PN2].EngineWear = c.EngineWear;
    Player[PN2].Tires = c.Tires;
    Door.Output();
    ShowContender1();
    ShowContender2();
    const GameScreen screen = Screen();
    EXPECT_EQ(screen.Row(11).substr(19, c.Engine.size()), c.Engine);
    EXPECT_EQ(screen.Row(12).substr(19, c.Races.size()), c.Races);
    EXPECT_EQ(From(screen, 50, 11), c.Engine);
    EXPECT_EQ(From(screen, 50, 12), c.OppTires);
  }
}

TEST_F(RaceTrackScreenTest, MoneyLevelsChangeBelowEachBound) {
  // Each pair brackets one bound (1e5, 1e6, 1e7, 1e8); negative money stays at the lowest level
  // and 5e12 at the highest. Level names are compared exactly as the code spells them.
  const std::vector<std::pair<double, std::string>> cases = {
      {-50, "Beginner"},           {99999, "Beginner"},         {100000, "Amateur"},
      {999999, "Amateur"},         {1000000, "Sub-Professional"}, {9999999, "Sub-Professional"},
      {10000000, "Profesional"},   {99999999, "Profesional"},   {100000000, "Legend"},
      {5e12, "Legend"},
  };
  for (const auto& [money, level] : cases) {
    SCOPED_TRACE(money);
    Bytes.clear();
    Door.Output();
    Player[PN].Money = money;
    Player[PN2].Money = money;
    ShowContender1();
    ShowContender2();
    const GameScreen screen = Screen();
    // The left level field is padded to 16 columns, the length of the longest level, so a short
    // level covers a longer one drawn before it.
    EXPECT_EQ(screen.Row(8).substr(19, 16), level + std::string(16 - level.size(), ' '));
    EXPECT_EQ(From(screen, 50, 8), level);
  }
}

// First draws long names and nine-digit money, then short values, to show the panels blank what
// the longer entries left behind.
TEST_F(RaceTrackScreenTest, PanelsOverwriteWhatALongerEntryLeft) {
  Player[PN].Money = 123456789;
  // The name is 24 characters, as wide as kComputer.
  Player[PN2] = Racer("A Very Long Opponent Nam", 123456789);
  Redraw();
  Player[PN].Money = 5;
  Player[PN2] = Racer("Bo", 5);
  Player[PN2].Engine = 0;
  Player[PN2].Car = 0;
  Player[PN].Engine = 10;
  Player[PN].Car = 200;
  ShowContender1();
  ShowContender2();
  const GameScreen screen = Screen();
  EXPECT_EQ(From(screen, 50, 6), "Bo");
  EXPECT_EQ(From(screen, 50, 7), "$5");
  // The money field is padded to 16 columns in the same way as the level.
  EXPECT_EQ(screen.Row(7).substr(19, 16), "$5              ");
  // A car without a name blanks its line; a blown engine says so in red.
  EXPECT_EQ(screen.Row(9), "  " + kSide + "     .     " + kSide);
  // Engine 0 and engine 10 both print the blown message.
  EXPECT_EQ(screen.Row(10).substr(19, 14), " B L O W N !! ");
  EXPECT_EQ(From(screen, 50, 10), " B L O W N !!");
  ExpectColours(screen, 20, 10, " B L O W N !! ", 12);
}

TEST_F(RaceTrackScreenTest, ComputerNameKeepsItsTrailingBlanks) {
  Player[PN2].Name = kComputer;
  ShowContender2();
  // Reads the raw bytes because GameScreen rows drop trailing blanks, so the blanks show only in
  // the byte stream.
  const std::string bytes = Door.Output();
  EXPECT_NE(bytes.find("\x1b[6;50f" + kComputer), std::string::npos);
}

// ---- Menus ----------------------------------------------------------------------

TEST_F(RaceTrackScreenTest, RaceMenuShowsOnlyTheOptionsTheCallerHas) {
  struct Case {
    const char* What;
    int32_t RaceCnt;
    double Wager;
    std::vector<std::string> Rows;  // rows 16 to 20 from column 30
  };
  const std::string g = "[G]  Go to Pit";
  const std::string q = "[Q]  Quit To Main Menu";
  // A pending wager hides W. With RaceCnt at 10 or more, S, W and B all go and G moves up to row
  // 16, while Q stays on row 20.
  const std::vector<Case> cases = {
      {"races left, no wager", 0, 0,
       {"[S]  Select Opponent", "[W]  Wager", "[B]  Begin Race", g, q}},
      {"a wager pending", 9, 500, {"[S]  Select Opponent", "", "[B]  Begin Race", g, q}},
      {"no races left", 10, 0, {g, "", "", "", q}},
      {"more races used than the day has", 12, 500, {g, "", "", "", q}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes.clear();
    Door.Output();
    Player[PN].RaceCnt = c.RaceCnt;
    Player[PN].Wager = c.Wager;
    ShowRaceMenu();
    const GameScreen screen = Screen();
    EXPECT_EQ(From(screen, 30, 14), " Race Track Options");
    EXPECT_EQ(From(screen, 29, 15), std::string(24, '\xCD'));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(From(screen, 30, 16 + i), c.Rows[i]) << 16 + i;
    // Each option's colour is keyed by its first three characters.
    const std::map<std::string, uint8_t> colours = {
        {"[S]", 10}, {"[W]", 11}, {"[B]", 14}, {"[G]", 13}, {"[Q]", 12}};
    for (int i = 0; i < 5; ++i) {
      const std::string text = c.Rows[i];
      if (!text.empty()) ExpectColours(screen, 30, 16 + i, text, colours.at(text.substr(0, 3)));
    }
    ExpectColours(screen, 30, 14, " Race Track Options", 15);
  }
}

TEST_F(RaceTrackScreenTest, PitMenuRows) {
  ShowPitMenu();
  const GameScreen screen = Screen();
  EXPECT_EQ(From(screen, 26, 14), "    Pit Row Options");
  ExpectColours(screen, 26, 14, "    Pit Row Options", 15);
  EXPECT_EQ(From(screen, 19, 15), std::string(38, '\xCD'));
  ExpectColours(screen, 19, 15, std::string(38, ' '), 13);
  struct Item {
    int X, Y;
    uint8_t Colour;
    std::string Text;
  };
  const std::vector<Item> items = {
      {20, 16, 15, "[L]  Look At Car"},   {40, 16, 10, "[F]  Buy Fuel"},
      {20, 17, 13, "[T]  Buy New Tires"}, {40, 17, 11, "[E]  Buy New Engine"},
      {20, 18, 14, "[C]  Buy New Car"},   {40, 18, 7, "[S]  SABOTAGE Opponent"},
      {20, 19, 10, "[R]  Buy a Race"},    {40, 19, 12, "[Q]  Quit To Race Menu"},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.Text);
    EXPECT_EQ(screen.Row(item.Y).substr(item.X - 1, item.Text.size()), item.Text);
    ExpectColours(screen, item.X, item.Y, item.Text, item.Colour);
  }
}

TEST_F(RaceTrackScreenTest, CarInfoShowsTheConditionsAndWaitsForEnter) {
  Player[PN].Fuel = 7;
  Player[PN].Tires = -3;
  Player[PN].EngineWear = 100;
  // These keys are queued before ShowCarInfo waits, so the wait must skip q and the blank and stop
  // at the carriage return.
  Door.Type("q \rN");
  ShowCarInfo();
  const GameScreen screen = Screen();
  EXPECT_EQ(From(screen, 30, 14), "  Your Car Status");
  EXPECT_EQ(From(screen, 29, 15), std::string(24, '\xCD'));
  // The percent is right-aligned in three columns: 7 gives "  7" and -3 gives " -3".
  EXPECT_EQ(From(screen, 30, 16), "Fuel......   7% Full");
  EXPECT_EQ(From(screen, 30, 17), "Tires.....  -3% New");
  EXPECT_EQ(From(screen, 30, 18), "Engine.... 100% New");
  EXPECT_EQ(From(screen, 30, 19), "");
  EXPECT_EQ(From(screen, 30, 20), " Press [Enter]");
  ExpectColours(screen, 30, 16, "Fuel...... ", 10);
  ExpectColours(screen, 41, 16, "  7% Full", 15);
  ExpectColours(screen, 30, 17, "Tires..... ", 13);
  ExpectColours(screen, 30, 18, "Engine.... ", 11);
  ExpectColours(screen, 41, 18, "100% New", 15);
  // The wait took every key up to the Enter, and no more.
  EXPECT_EQ(DoorReadKey(), 'N');
}

TEST_F(RaceTrackScreenTest, ClearMenuLeavesTheTrackColumns) {
  Redraw();
  ShowRaceMenu();
  for (int row = 14; row <= 23; ++row) {
    // Fills columns 16 to 75 of every menu row with '#'.
    Emu_GotoXY(16, static_cast<uint8_t>(row));
    DoorWrite(std::string(60, '#'));
  }
  ClearMenu();
  const GameScreen screen = Screen();
  for (int row = 14; row <= 23; ++row) {
    // ClearMenu blanks only from column 19 on, so the '#' cells in columns 16 to 18 survive.
    EXPECT_EQ(screen.Row(row).substr(15), "###") << row;
  }
  EXPECT_EQ(screen.Row(22).substr(0, 15), "  " + kSide + std::string(11, '\xDF') + kSide);
  EXPECT_EQ(screen.Row(23).substr(0, 15), "     Start     ");
  // ClearMenu leaves white on black as the current colours.
  EXPECT_EQ(screen.CurrentForeground(), 15);
  EXPECT_EQ(screen.CurrentBackground(), 0);
}

}  // namespace

// ---- The race-track loop and the pit row ------------------------------------------

namespace {

// The loop tests reuse the screen fixture and its two-player roster.
class RaceTrackLoopTest : public RaceTrackScreenTest {};

TEST_F(RaceTrackLoopTest, KeysWithoutAnOptionRedrawTheMenuAndQLeavesEachLoop) {
  // x and l have no race-track option; g opens the pit row, where l shows
  // the car (Enter closes it), z has no option and q goes back; q leaves.
  Door.Type("xlgl\rzqq");
  MainFlow();
  Bytes = Door.Output();
  const std::string& bytes = Bytes;
  const std::string text = GamePlainText(bytes);
  EXPECT_EQ(GameCount(text, " Race Track Options"), 4);
  EXPECT_EQ(GameCount(text, "    Pit Row Options"), 3);
  EXPECT_EQ(GameCount(text, "Selection?  "), 7);
  EXPECT_EQ(GameCount(text, "  Your Car Status"), 1);
  EXPECT_EQ(GameCount(text, "Finish"), 1) << "the track is drawn once";
  // The race-track prompt is on row 22, the pit row's on row 21.
  EXPECT_EQ(GameCount(bytes, "\x1b[22;26fSelection?  "), 4);
  EXPECT_EQ(GameCount(bytes, "\x1b[21;26fSelection?  "), 3);
  // The final Q leaves the menu on screen; the pit row's Q cleared it.
  const GameScreen screen = Screen();
  EXPECT_EQ(From(screen, 30, 16), "[S]  Select Opponent");
  // Every typed key was used up.
  EXPECT_FALSE(DoorKeyPressed());
}

TEST_F(RaceTrackLoopTest, WithoutRacesLeftSWAndBDoNothing) {
  Player[PN].RaceCnt = 10;
  // With no races left, s, w and b only redraw the menu (1 + 3 = 4). The upper-case Q still
  // leaves.
  Door.Type("swbQ");
  MainFlow();
  const std::string text = GamePlainText(Door.Output());
  EXPECT_EQ(GameCount(text, " Race Track Options"), 4);
  EXPECT_EQ(text.find("Ready to RACE"), std::string::npos);
  EXPECT_EQ(Player[PN].RaceCnt, 10);
}

TEST_F(RaceTrackLoopTest, WithAWagerPendingWDoesNothingAndBRaces) {
  Player[PN].Wager = 50;
  // No at the ready prompt: nothing is raced, the panels come back.
  Door.Type("wbnq");
  MainFlow();
  const std::string text = GamePlainText(Door.Output());
  EXPECT_EQ(GameCount(text, "Ready to RACE ??? "), 1);
  EXPECT_EQ(GameCount(text, " Race Track Options"), 3);
  EXPECT_EQ(GameCount(text, "Nightowl"), 2) << "the caller's panel after the race";
  EXPECT_EQ(Player[PN].RaceCnt, 0);
}

// Each change is saved at once. Here the caller's record is new, and other
// nodes have filled the roster meanwhile: the fill-up's save has no room for
// it, says so on the menu area's last row, and the caller leaves the track
// (the main menu then tells why).
TEST_F(RaceTrackLoopTest, ASaveThatLeavesTheCallerOutEndsTheVisitToTheTrack) {
  // The first roster file holds only the computer, so after GetPlayers the caller added below has
  // no record on disk.
  Dir.Write(RosterFileName, RosterLine(Player[1]));
  GetPlayers();
  PlayerCnt = 2;
  Player[2] = Racer("Nightowl", 23450);
  PN = 2;
  PN2 = 1;
  std::string full = RosterLine(Player[1]);
  // Fills the file to MaxPlayers records, leaving no slot for the caller.
  for (int i = 2; i <= MaxPlayers; ++i) full += RosterLine(Racer("P" + std::to_string(i), 1));
  Dir.Write(RosterFileName, full);
  Door.Type("gfy\rqq");
  MainFlow();
  Bytes = Door.Output();
  const std::string text = GamePlainText(Bytes);
  EXPECT_EQ(GameCount(text, "    Pit Row Options"), 1);
  EXPECT_EQ(GameCount(text, " Race Track Options"), 1);
  // Being left out of the save resets PN to 0.
  EXPECT_EQ(PN, 0);
  // The failed save does not drop another record to make room.
  EXPECT_EQ(Dir.Read(RosterFileName), full) << "nobody else is lost";
  GameScreen screen;
  // Replays only up to the last "Press [Enter]", so later output cannot overwrite row 23.
  screen.Feed(Bytes.substr(0, Bytes.rfind("Press [Enter]")));
  EXPECT_EQ(From(screen, 20, 23).substr(0, 55),
            "Error: Could not save Plyrfile.dta: the roster is full;");
  EXPECT_EQ(screen.Row(23).substr(0, 15), "     Start     ") << "the track stays where it was";
  EXPECT_EQ(DoorReadKey(), 'q') << "the keys after the purchase are left for the main menu";
}

}  // namespace

// Choosing the opponent and placing a wager: the bets allowed, the number
// field, the wager menu and the walk through the roster.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "helpers.h"
#include "platform.h"
#include "roster.h"
#include "wagers.h"

namespace {

// The computer's name as stored, padded with trailing blanks; WagerName cuts it at the first
// double blank, so its heading reads "Computer " with one blank kept.
const std::string kComputer = "Computer                ";

// The first real a seed gives, and the seed put back for the code under test.
double FirstDraw(uint32_t ASeed) {
  PlatformSetSeed(ASeed);
  const double draw = PlatformRandom();
  // The seed is set again after the draw, so the next PlatformRandom call in the code under test
  // returns this same value; a test can fix a draw in advance and also tell whether the code drew
  // at all.
  PlatformSetSeed(ASeed);
  return draw;
}

// A seed whose first real is above 0.5 (AAbove) or at most 0.5.
uint32_t SeedWithFirstDraw(bool AAbove) {
  // Tries seeds from 1 upward and returns the smallest one whose first draw, times 10, falls on
  // the asked side of 5; the loop has no other way out.
  for (uint32_t seed = 1;; ++seed) {
    if ((FirstDraw(seed) * 10 > 5) == AAbove) return seed;
  }
}

// The roster in the given order; PName and PN are the caller's.
void SetRoster(const std::vector<Players>& ARecords, int32_t ACaller) {
  GameResetRoster();
  PlayerCnt = static_cast<int32_t>(ARecords.size());
  // Player is used from slot 1, so record i-1 of the vector goes into slot i.
  for (int32_t i = 1; i <= PlayerCnt; ++i) Player[i] = ARecords[static_cast<size_t>(i - 1)];
  PN = ACaller;
  PName = Player[ACaller].Name;
  // The opponent starts in slot 1; tests that need another opponent set PN2 afterwards.
  PN2 = 1;
}

// Returns the first slot holding the name, or 0 when no slot does; slot 0 is never part of the
// roster.
int32_t SlotOf(const std::string& AName) {
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    if (Player[i].Name == AName) return i;
  }
  return 0;
}

class WagerTest : public ::testing::Test {
 protected:
  // The roster, PN, PN2 and TypWager are globals shared by every test, so each test starts and
  // ends with a reset roster.
  void SetUp() override { GameResetRoster(); }
  void TearDown() override { GameResetRoster(); }
};

// ---- The bets allowed --------------------------------------------------------------

TEST_F(WagerTest, TrackMaximumFollowsTheCallersMoney) {
  struct Case {
    double Money;
    double Max;
  };
  // Up to 1,000,000 the maximum is the smaller of the money and 500,000 (750,000 gives 500,000).
  // Above that it is half the money (3,000,001 gives 1,500,000.5), up to 17,000,000.
  const Case cases[] = {
      {0, 0},
      {10000, 10000},
      {500000, 500000},
      {500000.75, 500000},
      {750000, 500000},
      {1000000, 500000},
      {1000001, 500000.5},
      {3000001, 1500000.5},
      {16999999, 8499999.5},
      {17000000, 8500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Money);
    // next holds the first draw of seed 7, and the seed is set again. If TrackMaxWager drew, the
    // PlatformRandom call below would return the second draw instead, and the check would fail.
    const double next = FirstDraw(7);
    EXPECT_DOUBLE_EQ(TrackMaxWager(c.Money), c.Max);
    EXPECT_EQ(PlatformRandom(), next) << "no draw up to 17,000,000";
  }
}

TEST_F(WagerTest, AboveSeventeenMillionTheTrackDrawsItsMaximumEachTime) {
  // Above 17,000,000 the maximum depends on one draw and not on the money. A draw whose tenfold is
  // above 5 gives 8,500,000 and any other gives 15,000,000, even for 1e15.
  const uint32_t high = SeedWithFirstDraw(true);
  const uint32_t low = SeedWithFirstDraw(false);
  for (const double money : {17000002.0, 1e9, 1e15}) {
    SCOPED_TRACE(money);
    FirstDraw(high);
    EXPECT_EQ(TrackMaxWager(money), 8500000);
    FirstDraw(low);
    EXPECT_EQ(TrackMaxWager(money), 15000000);
  }
}

TEST_F(WagerTest, OpponentMaximumIsTheSmallestOfItsThreeBounds) {
  struct Case {
    const char* What;
    double Opponent;
    double Caller;
    double Max;
  };
  // The maximum is the smallest of a tenth of the opponent's money, the caller's money and
  // 20,000,000. For example, 150,000,000 gives a tenth of 15,000,000, which is below both the
  // caller's 30,000,000 and the cap.
  const Case cases[] = {
      {"a tenth of the computer's 10,000", 10000, 5000, 1000},
      {"the caller's 600", 10000, 600, 600},
      {"20,000,000 at most", 500000000, 30000000, 20000000},
      {"a tenth below the cap", 150000000, 30000000, 15000000},
      {"the caller's money below the cap", 500000000, 12345678, 12345678},
      {"a penniless opponent", 0, 5000, 0},
      {"a penniless caller", 10000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_DOUBLE_EQ(OpponentMaxWager(c.Opponent, c.Caller), c.Max);
  }
}

TEST_F(WagerTest, FieldWidthFromTheLogarithm) {
  struct Case {
    double Max;
    int Width;
  };
  // The width is the base-10 logarithm of the maximum rounded up, but never below 1. So 1,000
  // gives 3 and cannot be typed in full, 1,001 gives 4, and 0, fractions and negatives all give 1.
  const Case cases[] = {
      {10, 1},       {11, 2},       {99, 2},       {100, 2},     {999, 3},
      {1000, 3},     {1001, 4},     {9999, 4},     {10000, 4},   {500000, 6},
      {1000000, 6},  {1500000.5, 7}, {8500000, 7}, {15000000, 8}, {20000000, 8},
      {9, 1},        {1, 1},        {0.5, 1},      {0.1, 1},     {0.05, 1},
      {0.0001, 1},   {0, 1},        {-5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Max);
    EXPECT_EQ(GetNumWidth(c.Max), c.Width);
  }
}

TEST_F(WagerTest, OpponentHeadingCutsTheNameAtItsFirstDoubleBlank) {
  // The cut falls inside the first run of two blanks and keeps one blank ("A B  C  D" gives "A B
  // "). A name without such a run comes back whole, including one with single inner blanks.
  EXPECT_EQ(WagerName(kComputer), "Computer ");
  EXPECT_EQ(WagerName("Nightowl"), "Nightowl");
  EXPECT_EQ(WagerName("Night Owl"), "Night Owl");
  EXPECT_EQ(WagerName("A B  C  D"), "A B ");
  EXPECT_EQ(WagerName(""), "");
}

// ---- The number field ------------------------------------------------------------

TEST_F(WagerTest, GetNumTakesDigitsUpToTheFieldWidthAndCapsAtTheMaximum) {
  struct Case {
    const char* What;
    double Max;
    std::string Keys;
    double Num;
    const char* Shown;  // what the caller sees of the field at the end
  };
  // The screen shows the keys as typed while the number is capped: 999999 shows in full but gives
  // 250,000. Digits past the width are not taken (1000 gives 100), and other keys are ignored. Esc
  // gives 0 even with digits already typed.
  const std::vector<Case> cases = {
      {"capped", 250000, "999999\r", 250000, "999999"},
      {"a maximum with a fraction", 1500000.5, "1500001\r", 1500000.5, "1500001"},
      {"four places for 10,000", 10000, "99999\r", 9999, "9999"},
      {"three places for 1,000", 1000, "1000\r", 100, "100"},
      {"letters and signs pass", 999, "a-1.2x\r", 12, "12"},
      {"leading zeros", 999, "007\r", 7, "007"},
      {"empty", 5000, "\r", 0, ""},
      {"Esc", 5000, "12\x1b", 0, "12"},
      {"no money", 0, "7\r", 0, "7"},
      {"a fraction of a dollar", 0.05, "5\r", 0.05, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameDoor door;
    door.Type(c.Keys);
    // Starting at -1 shows that GetNum itself wrote each 0 expected below.
    double num = -1;
    GetNum(num, c.Max);
    EXPECT_DOUBLE_EQ(num, c.Num);
    GameScreen screen;
    screen.Feed(door.Output());
    EXPECT_EQ(screen.Row(1), c.Shown);
    const int width = GetNumWidth(c.Max);
    // The coloured field covers exactly the width GetNumWidth gives, and the column after it keeps
    // background 0.
    for (int col = 1; col <= width; ++col) {
      EXPECT_EQ(screen.Background(col, 1), 1) << "the field is blue, column " << col;
      EXPECT_EQ(screen.Foreground(col, 1), 15) << col;
    }
    EXPECT_EQ(screen.Background(width + 1, 1), 0) << "and no wider";
  }
}

// ---- The wager menu --------------------------------------------------------------

// MakeWager for a caller with AMoney against an opponent with AOpponent,
// answering AKeys.
std::string RunMakeWager(double AMoney, double AOpponent, const std::string& AOppName,
                         const std::string& AKeys) {
  // The opponent is in slot 1 and the caller, Nightowl, in slot 2, so Player[2] below is the
  // caller's record.
  SetRoster({GameRecord(AOppName, AOpponent), GameRecord("Nightowl", AMoney)}, 2);
  PN2 = 1;
  GameDoor door;
  door.Type(AKeys);
  MakeWager();
  return door.Output();
}

TEST_F(WagerTest, TheWagerMenuRowsAndColours) {
  const std::string bytes = RunMakeWager(10000, 10000, kComputer, "x");
  const std::string prompt = " Selection? ";
  GameScreen screen;
  // Only the bytes up to the prompt are fed, because MakeWager clears the menu area once it is
  // done.
  screen.Feed(bytes.substr(0, bytes.find(prompt) + prompt.size()));  // before the menu goes
  struct Row {
    int Line;
    const char* Text;
    uint8_t Colour;
  };
  const Row rows[] = {
      {16, " Placing a Wager....", 15},
      {18, " 1. Place Wager With Track", 15},
      {19, " 2. Place Wager With Opponent", 15},
      {21, " Selection?", 14},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    // Each row is indented 19 blanks and the text has its own leading blank. Column 21, where the
    // colour is read, is therefore the first letter.
    EXPECT_EQ(screen.Row(row.Line), std::string(19, ' ') + row.Text);
    EXPECT_EQ(screen.Foreground(21, row.Line), row.Colour);
  }
  EXPECT_EQ(screen.CursorRow(), 21);
  // The 19-blank indent plus the 12-character prompt ends at column 31. The cursor still standing
  // at 32 shows the typed "x" was not echoed.
  EXPECT_EQ(screen.CursorColumn(), 32) << "the key is not echoed";
}

TEST_F(WagerTest, WagersWithTheTrackAndTheOpponent) {
  struct Case {
    const char* What;
    double Money;
    double Opponent;
    std::string OppName;
    std::string Keys;
    const char* Heading;
    const char* MaxBet;
    double Wager;
    uint8_t Kind;
  };
  // Kind 1 is a wager with the track and 2 one with the opponent. The heading shows whole dollars
  // ($1,500,001) while the stored wager keeps the half dollar.
  const std::vector<Case> cases = {
      {"a new player with the track", 10000, 10000, kComputer, "1" "99999\r",
       " Placing a Wager with the Track.", " Max Bet = $10,000", 9999, 1},
      {"capped at the caller's money", 250000, 10000, kComputer, "1" "999999\r",
       " Placing a Wager with the Track.", " Max Bet = $250,000", 250000, 1},
      {"half of 3,000,001", 3000001, 10000, kComputer, "1" "1500001\r",
       " Placing a Wager with the Track.", " Max Bet = $1,500,001", 1500000.5, 1},
      {"the computer, cut at its blanks", 5000, 10000, kComputer, "2" "999\r",
       "A Wager with Computer ", " Max Bet = $1,000", 999, 2},
      {"a player by name", 30000000, 500000000, "Speedy", "2" "99999999\r",
       "A Wager with Speedy", " Max Bet = $20,000,000", 20000000, 2},
      {"an empty field still sets the kind", 600, 10000, kComputer, "2\r",
       "A Wager with Computer ", " Max Bet = $600", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // TypWager is preset to the other kind, so the check below proves MakeWager set it, even when
    // the amount field is left empty.
    TypWager = c.Kind == 1 ? 2 : 1;
    const std::string bytes = RunMakeWager(c.Money, c.Opponent, c.OppName, c.Keys);
    const std::string prompt = " Enter Wager Amount..$ ";
    GameScreen screen;
    screen.Feed(bytes.substr(0, bytes.find(prompt) + prompt.size()));  // the field is next
    const std::string indent(19, ' ');
    std::string heading = indent + c.Heading;
    // Trailing blanks are trimmed because the screen's rows end at their last mark. Without this,
    // "Computer " would never match.
    heading.erase(heading.find_last_not_of(' ') + 1);  // the screen's rows end at their last mark
    EXPECT_EQ(screen.Row(16), heading);
    EXPECT_EQ(screen.Row(17), "");
    EXPECT_EQ(screen.Row(18), indent + c.MaxBet);
    EXPECT_EQ(screen.Row(19), indent + " Enter Wager Amount..$");
    EXPECT_EQ(screen.Foreground(20, 18), 15);
    // The indent of 19 plus the 23-character amount prompt ends at column 42, so the field begins
    // at 43.
    EXPECT_EQ(screen.CursorColumn(), 43);
    screen.Feed(bytes);
    EXPECT_EQ(screen.Row(19), "") << "the menu area is cleared after the amount";
    EXPECT_DOUBLE_EQ(Player[2].Wager, c.Wager);
    EXPECT_EQ(TypWager, c.Kind);
    // The wager is only recorded; the caller's money stays as it was.
    EXPECT_EQ(Player[2].Money, c.Money) << "nothing is paid yet";
  }
}

// One player on two nodes: the most that may be bet comes from the money as
// the other node left it, the caller's and the opponent's.
TEST_F(WagerTest, TheMaximumBetComesFromTheStoredMoney) {
  struct Case {
    const char* What;
    double Money;     // stored, the caller's ...
    double Opponent;  // ... and the opponent's
    const char* Keys;
    const char* MaxBet;
  };
  const Case cases[] = {
      {"the caller spent on another node", 11500, 500000, "1\r", " Max Bet = $11,500"},
      {"the opponent lost on another node", 30000, 20000, "2\r", " Max Bet = $2,000"},
  };
  GameWorkDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetRoster({GameRecord("Speedy", 500000), GameRecord("Nightowl", 30000)}, 2);
    // The first file holds the roster as this node knows it, and GetPlayers loads it so the caller
    // is found. The file is then rewritten below with changed money, in the other order, as
    // another node might leave it.
    dir.Write(RosterFileName, RosterLine(Player[1]) + RosterLine(Player[2]));
    GetPlayers();
    // A caller who is not found would make the rest of the case meaningless, so it stops here.
    ASSERT_TRUE(PlayerFound());
    PN2 = 1;
    Players caller = Player[2];
    Players opponent = Player[1];
    caller.Money = c.Money;
    opponent.Money = c.Opponent;
    dir.Write(RosterFileName, RosterLine(opponent) + RosterLine(caller));
    GameDoor door;
    door.Type(c.Keys);
    MakeWager();
    const std::string text = GamePlainText(door.Output());
    // The first case is a track bet capped by the caller's stored 11,500. The second is a tenth of
    // the opponent's stored 20,000, which is below the caller's 30,000.
    EXPECT_NE(text.find(c.MaxBet), std::string::npos) << text;
    EXPECT_EQ(Player[PN].Money, c.Money) << "this node follows the stored record";
  }
}

TEST_F(WagerTest, AnotherKeyInTheWagerMenuChangesNothing) {
  SetRoster({GameRecord(kComputer, 10000), GameRecord("Nightowl", 10000)}, 2);
  Player[2].Wager = 0;
  TypWager = 2;
  GameDoor door;
  // The "3" is not a menu choice; MakeWager reads it alone and leaves the "y" for GetYN below.
  door.Type("3y");
  MakeWager();
  EXPECT_EQ(Player[2].Wager, 0);
  EXPECT_EQ(TypWager, 2);
  bool yes = false;
  GetYN(yes);
  EXPECT_TRUE(yes) << "one key was taken, no more";
}

// ---- Choosing the opponent -------------------------------------------------------

// The names offered, in order, from the caller's plain text.
std::vector<std::string> Offers(const std::string& AText) {
  std::vector<std::string> names;
  const std::string mark = " Race Against ";
  // Each search resumes one byte past the last match, and each name runs from the end of the mark
  // to the next " [Y,n]".
  for (size_t at = AText.find(mark); at != std::string::npos; at = AText.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    names.push_back(AText.substr(start, AText.find(" [Y,n]", start) - start));
  }
  return names;
}

TEST_F(WagerTest, EveryOtherPlayerIsOfferedRichestFirstAndTheLastYesWins) {
  // By money the sort gives Rich, Speedy, Nightowl (50,000), Computer, Slowpoke, Nightowl (20).
  // Both Nightowl records carry the caller's name.
  SetRoster({GameRecord(kComputer, 10000), GameRecord("Nightowl", 50000), GameRecord("Speedy", 900000),
             GameRecord("Nightowl", 20), GameRecord("Slowpoke", 3000), GameRecord("Rich", 5000000)},
            2);
  PName = "Nightowl";
  Player[2].Wager = 700;
  Player[5].Wager = 300;
  GameDoor door;
  // Every other player is offered even after a yes, and each yes replaces the one before, so
  // Slowpoke's Enter decides.
  door.Type("yny\r");  // Rich, Speedy, the computer, Slowpoke (Enter is a yes)
  SelectOpp();
  const std::string bytes = door.Output();
  const std::string text = GamePlainText(bytes);
  // The opponent's panel shows each player taken, in turn.
  GameScreen screen;
  // The screen up to the second offer shows the first yes, Rich, in the panel at column 50 of row
  // 6; the later bytes replace it with Slowpoke.
  const size_t second = bytes.find(" Race Against ", bytes.find(" Race Against ") + 1);
  screen.Feed(bytes.substr(0, second));
  EXPECT_EQ(screen.Row(6).substr(49), "Rich");
  screen.Feed(bytes.substr(second));
  EXPECT_EQ(screen.Row(6).substr(49), "Slowpoke");
  const std::vector<std::string> expected = {"Rich", "Speedy", kComputer, "Slowpoke"};
  EXPECT_EQ(Offers(text), expected) << "neither record of the caller's name is offered";
  EXPECT_EQ(Player[1].Name, "Rich") << "the roster stays sorted";
  EXPECT_EQ(Player[PN].Name, "Nightowl");
  // After the sort the caller's slot is found by name, and the later of the two matching records,
  // with 20, is the one taken.
  EXPECT_EQ(Player[PN].Money, 20) << "the later record of the name is the caller's";
  EXPECT_EQ(Player[PN].Wager, 0) << "the pending wager is dropped";
  EXPECT_EQ(Player[SlotOf("Slowpoke")].Wager, 300) << "nobody else's";
  EXPECT_EQ(Player[PN2].Name, "Slowpoke");
  EXPECT_EQ(text.find("No More Available Players"), std::string::npos);
}

TEST_F(WagerTest, DecliningEveryoneLeavesTheComputer) {
  // The sort gives Speedy, Nightowl, Computer, so only Speedy and the computer are offered. The
  // "x\r" then feeds the Press [Enter] wait.
  SetRoster({GameRecord("Nightowl", 50000), GameRecord("Speedy", 900000), GameRecord(kComputer, 10000)}, 1);
  Player[1].Wager = 500;
  PN2 = 2;  // an earlier choice holds only when it is taken again
  GameDoor door;
  door.Type("nnx\ry");
  SelectOpp();
  const std::string text = GamePlainText(door.Output());
  EXPECT_NE(text.find(" No More Available Players..... Press [Enter]"), std::string::npos) << text;
  EXPECT_EQ(Player[PN2].Name, kComputer);
  EXPECT_EQ(Player[PN].Wager, 0);
  bool yes = false;
  GetYN(yes);
  EXPECT_TRUE(yes) << "the wait took the keys up to Enter and no more";
}

TEST_F(WagerTest, TheOffersScreen) {
  SetRoster({GameRecord("Nightowl", 50000), GameRecord("Speedy", 900000), GameRecord(kComputer, 10000)}, 1);
  GameDoor door;
  door.Type("nn\r");
  SelectOpp();
  const std::string bytes = door.Output();
  const std::string indent(19, ' ');
  // The second offer, before its answer: the first answer is wiped.
  const std::string mark = " Race Against ";
  const size_t second = bytes.find(mark, bytes.find(mark) + 1);
  GameScreen screen;
  // Feeding stops before the second offer's " [" prompt, so the wiping of the first answer can be
  // seen.
  screen.Feed(bytes.substr(0, bytes.find(" [", second)));
  EXPECT_EQ(screen.Row(14), indent + " Selecting Opponent...");
  EXPECT_EQ(screen.Row(16), indent + " Race Against Computer");
  EXPECT_EQ(screen.Row(17), "") << "the prompt and its answer are blanked";
  EXPECT_EQ(screen.CursorRow(), 17);
  EXPECT_EQ(screen.CursorColumn(), 30);
  for (const int row : {14, 16}) EXPECT_EQ(screen.Foreground(21, row), 15) << row;
  // Every offer declined.
  screen.Feed(bytes.substr(bytes.find(" [", second)));
  EXPECT_EQ(screen.Row(14), "");
  EXPECT_EQ(screen.Row(15), "") << "cleared after the wait";
  GameScreen before;
  // 14 is the length of " Press [Enter]", so the snapshot ends just after that prompt and before
  // the area is cleared.
  before.Feed(bytes.substr(0, bytes.find(" Press [Enter]") + 14));
  EXPECT_EQ(before.Row(15), indent + " No More Available Players.....");
  EXPECT_EQ(before.Row(16), "");
  EXPECT_EQ(before.Row(17), indent + " Press [Enter]");
  EXPECT_EQ(before.Foreground(21, 15), 15);
}

// A caller without a name cannot be searched for: the record that was theirs
// before the sort stays theirs, and the player the sort put into their old
// slot is neither skipped nor touched.
TEST_F(WagerTest, ACallerWithoutANameKeepsTheirOwnRecordAcrossTheSort) {
  // The nameless caller in slot 3 has 5,000, the least money, so the sort moves them to slot 4 and
  // moves Speedy into slot 3.
  SetRoster({GameRecord(kComputer, 10000), GameRecord("Rich", 90000), GameRecord("", 5000), GameRecord("Speedy", 7000)}, 3);
  PName.clear();
  Player[3].Wager = 400;  // the caller's
  Player[4].Wager = 250;  // Speedy's
  // Origin records each record's slot before the sort.
  for (int32_t i = 1; i <= 4; ++i) Player[i].Origin = i;
  GameDoor door;
  door.Type("nnn\r");
  // Output already on the console is taken first, so the check at the end sees only what SelectOpp
  // wrote there.
  ConsoleTestTakeOutput();
  SelectOpp();
  const std::string text = GamePlainText(door.Output());
  // The sort gives Rich, Computer, Speedy, the caller: the caller's old slot 3
  // now holds Speedy.
  ASSERT_EQ(Player[3].Name, "Speedy");
  // The caller's record followed them from slot 3 to slot 4, and only that record's wager was
  // cleared.
  EXPECT_EQ(PN, 4);
  EXPECT_EQ(Player[PN].Name, "");
  EXPECT_EQ(Player[PN].Money, 5000);
  EXPECT_EQ(Player[PN].Wager, 0);
  EXPECT_EQ(Player[3].Wager, 250) << "Speedy's wager stays";
  const std::vector<std::string> expected = {"Rich", kComputer, "Speedy"};
  EXPECT_EQ(Offers(text), expected);
  EXPECT_EQ(Player[PN2].Name, kComputer);
  EXPECT_EQ(text.find("Data File Error"), std::string::npos) << "never sent to the caller";
  // The error text goes to the local console and not to the caller's door output.
  EXPECT_NE(ConsoleTestTakeOutput().find(" Data File Error..."), std::string::npos);
}

}  // namespace

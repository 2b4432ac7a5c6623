// The rankings screen with its rows and pages, and the bulletin file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "console.h"
#include "game_e2e.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "rankings.h"
#include "roster.h"
#include "sharedfile.h"
#include "taken_temp_names.h"
#include "testio.h"

namespace {

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, which is
// why the golden-file test asserts its text is not empty.
std::string Slurp(const std::string& AName) {
  std::ifstream in(AName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets only the fields a rankings row shows and leaves the rest at their defaults. Won and Lost
// are cast to uint16_t, so 65535 is the largest count that survives.
Players Racer(const std::string& AName, double AMoney, int AWon, int ALost) {
  Players p;
  p.Name = AName;
  p.Money = AMoney;
  p.Won = static_cast<uint16_t>(AWon);
  p.Lost = static_cast<uint16_t>(ALost);
  return p;
}

// The computer's name as the game stores it: "Computer" padded with blanks, which the rows cut to
// the name column.
const std::string kComputer = "Computer                ";

class RankingsTest : public ::testing::Test {
 protected:
  // Player, PlayerCnt and the caller's indexes are globals, so each test starts and ends with a
  // reset roster.
  void SetUp() override { GameResetRoster(); }
  void TearDown() override { GameResetRoster(); }
  // Slots 1.. take AEntries in order.
  void Roster(std::initializer_list<Players> AEntries) {
    // Slot 0 stays unused; the pre-increment fills slots 1, 2, ... in the order given.
    PlayerCnt = 0;
    for (const Players& p : AEntries) Player[++PlayerCnt] = p;
  }
  // The computer, then players P1..PN with less money each.
  void RosterOf(int APlayers) {
    // The computer's million keeps it first after any sort. Pi gets 1000 - i dollars and i wins,
    // so the sorted rows run computer, P1, P2, ... and P1 is never mistaken for P10.
    Roster({Racer(kComputer, 1000000, 0, 0)});
    for (int i = 1; i <= APlayers; ++i)
      Player[++PlayerCnt] = Racer("P" + std::to_string(i), 1000 - i, i, 0);
  }
  GameWorkDir Dir;
};

// ---- Rankings rows ---------------------------------------------------------------

TEST_F(RankingsTest, DisplayPlayerLineColumns) {
  struct Case {
    const char* What;
    Players Entry;
    std::string Row;
  };
  // Ratio examples: 3 won and 1 lost is 3 of 4, shown as 75%; 1 of 8 is 12.5, shown as 12; 3 of 8
  // is 37.5, shown as 38. The level comes from the money before rounding, so 99,999,999.5 prints
  // as $100,000,000 yet ranks Professional.
  const Case cases[] = {
      {"the computer's padded name", Racer(kComputer, 10000, 3, 1),
       "  Computer             $10,000        Beginner            3     1     75%"},
      {"1 of 8 rounds to the even 12", Racer("Zed", 99999, 1, 7),
       "  Zed                  $99,999        Beginner            1     7     12%"},
      {"3 of 8 rounds to 38, 100,000 is Amateur", Racer("Ann", 100000, 3, 5),
       "  Ann                  $100,000       Amateur             3     5     38%"},
      {"a name of 22 shows 21, the level from unrounded money",
       Racer("Maximilian Featherston", 99999999.5, 0, 5),
       "  Maximilian Feathersto$100,000,000   Professional        0     5      0%"},
      {"no races", Racer("New", 9999999, 0, 0),
       "  New                  $9,999,999     Sub-Professional    0     0      0%"},
      {"a long money text is not cut", Racer("Rich", 1e14, 65535, 0),
       "  Rich                 $100,000,000,000,000Legend          65535     0    100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A door per case keeps each case's output apart from the others.
    GameDoor door;
    Player[5] = c.Entry;
    DisplayPlayerLine(Player, 5);
    EXPECT_EQ(GamePlainText(door.Output()), c.Row + "\r\n");
  }
}

TEST_F(RankingsTest, DisplayPlayerLineColoursAndBounds) {
  GameDoor door;
  Player[1] = Racer("Alice", 750, 3, 1);
  DisplayPlayerLine(Player, 1);
  GameScreen screen;
  screen.Feed(door.Output());
  const struct {
    int Column;
    uint8_t Colour;
  } cells[] = {{3, 14}, {24, 10}, {39, 13}, {59, 15}, {65, 15}, {72, 14}};
  for (const auto& cell : cells)
    EXPECT_EQ(screen.Foreground(cell.Column, 1), cell.Colour) << cell.Column;
  // Output yields only what was written since the last call, so each rejected index must produce
  // exactly one error line.
  for (int32_t index : {0, -1, MaxPlayers + 1}) {
    DisplayPlayerLine(Player, index);
    EXPECT_EQ(GamePlainText(door.Output()), "Error: Index out of bounds.\r\n") << index;
  }
  // MaxPlayers itself is in range and prints a real row.
  DisplayPlayerLine(Player, MaxPlayers);
  EXPECT_NE(GamePlainText(door.Output()).find("0%"), std::string::npos) << "the last slot is a row";
}

// ---- The rankings screen ---------------------------------------------------------

struct Shown {
  GameScreen Screen;
  std::string Text;  // everything, without escapes
};

// The keys are queued before ShowRankings so that its prompts read them. The screen keeps only the
// last page, while Text holds every page.
Shown RunRankings(const std::string& AKeys) {
  GameDoor door;
  EXPECT_TRUE(door.Open());
  door.Type(AKeys);
  ShowRankings();
  Shown shown;
  const std::string bytes = door.Output();
  shown.Screen.Feed(bytes);
  shown.Text = GamePlainText(bytes);
  return shown;
}

// 22 + 33 + 25 = 80 characters; Row(1) is compared with just the first 55, the blanks plus the
// title.
const std::string kTitle80 =
    std::string(22, ' ') + "Nitrothrottlers List of Champions" + std::string(25, ' ');
// One blank shorter than kTitle80, so it is also a substring of kTitle80 starting at offset 1.
const std::string kTitle79 =
    std::string(21, ' ') + "Nitrothrottlers List of Champions" + std::string(25, ' ');
const std::string kHeadings =
    "   Player Name            Bucks         Status           Won   Lost   Ratio";

// By money the order becomes Bob, the computer, then Alice. PN must follow Alice to slot 3 and PN2
// the computer to slot 2.
TEST_F(RankingsTest, SortsAndFollowsTheCallerAndTheComputer) {
  Roster({Racer("Alice", 500, 0, 0), Racer(kComputer, 10000, 0, 0), Racer("Bob", 20000, 0, 0)});
  PName = "Alice";
  PN = 1;
  PN2 = 0;
  const Shown shown = RunRankings("x");
  EXPECT_EQ(Player[1].Name, "Bob");
  EXPECT_EQ(PN, 3);
  EXPECT_EQ(PN2, 2);
  EXPECT_EQ(shown.Screen.Row(1), kTitle80.substr(0, 55));
  EXPECT_EQ(shown.Screen.Background(1, 1), 7);
  EXPECT_EQ(shown.Screen.Foreground(23, 1), 0);
  EXPECT_EQ(shown.Screen.Row(3), kHeadings);
  EXPECT_EQ(shown.Screen.Row(4), std::string(79, '\xCD')) << "the rule and one blank";
  EXPECT_EQ(shown.Screen.Foreground(1, 4), 9);
  EXPECT_EQ(shown.Screen.Row(5).substr(0, 8), "   Bob  ");
  EXPECT_EQ(shown.Screen.Row(7).substr(0, 10), "   Alice  ");
  EXPECT_EQ(shown.Screen.Row(8), " Press Any Key..");
  EXPECT_EQ(shown.Text.find("More"), std::string::npos);
}

// A caller without a name cannot be searched for: the record that was theirs
// before the sort stays theirs, not the one the sort put into their old slot.
TEST_F(RankingsTest, ACallerNotFoundIsReportedOnTheConsoleAndKeepsTheirRecord) {
  // The nameless caller's record holds 500 dollars. After the sort Bob is first and that record is
  // last, so PN = 3 must still point at the 500.
  Roster({Racer("", 500, 0, 0), Racer(kComputer, 10000, 0, 0), Racer("Bob", 20000, 4, 0)});
  PName.clear();
  PN = 1;
  PN2 = 2;
  const Shown shown = RunRankings("x");
  EXPECT_EQ(ConsoleTestTakeOutput(), " Data File Error...\r\n");
  EXPECT_EQ(shown.Text.find("Data File Error"), std::string::npos) << "not for the caller";
  ASSERT_EQ(Player[1].Name, "Bob");
  EXPECT_EQ(PN, 3);
  EXPECT_EQ(Player[PN].Money, 500);
  EXPECT_EQ(Player[PN2].Name, kComputer);
  EXPECT_EQ(shown.Screen.Row(5).substr(0, 8), "   Bob  ");
}

// Rows are Players + 1 because the computer counts too. A prompt follows each 17th row; yes clears
// to a fresh page, while no continues below the answered prompt.
TEST_F(RankingsTest, ThePagePromptComesAfterEvery17Rows) {
  enum class After { Nothing, EmptyPage, LastRowBelowPrompt };
  struct Case {
    const char* What;
    int Players;  // besides the computer
    std::string Keys;
    int Prompts;
    After Then;
  };
  const Case cases[] = {
      {"the computer alone", 0, "x", 0, After::Nothing},
      {"17 rows and yes: an empty new page", 16, "yx", 1, After::EmptyPage},
      {"17 rows and Enter counts as yes", 16, "\rx", 1, After::EmptyPage},
      {"18 rows and no: the 18th below the prompt", 17, "nx", 1, After::LastRowBelowPrompt},
      {"35 rows: two prompts", 34, "nnx", 2, After::LastRowBelowPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    RosterOf(c.Players);
    const Shown shown = RunRankings(c.Keys);
    // Bob-style exact counts: each prompt string appears once per page break, and the final key
    // prompt appears exactly once.
    EXPECT_EQ(GameCount(shown.Text, "  More  [Y,n] "), c.Prompts);
    EXPECT_EQ(GameCount(shown.Text, " Press Any Key.. "), 1);
    // The trailing blank in the pattern keeps "P1" from also matching P10 through P19.
    for (int i = 1; i <= c.Players; ++i)
      EXPECT_EQ(GameCount(shown.Text, "  P" + std::to_string(i) + " "), 1) << i;
    // Only the last page is on the screen, so the key prompt's row locates the end of the list.
    const int keyRow = shown.Screen.FindRow(" Press Any Key..");
    if (c.Then == After::EmptyPage) {
      EXPECT_EQ(shown.Screen.Row(3), kHeadings);
      EXPECT_EQ(keyRow, 5);
    }
    if (c.Then == After::LastRowBelowPrompt) {
      EXPECT_EQ(shown.Screen.Row(keyRow - 1).substr(0, 6), "   P" + std::to_string(c.Players));
      EXPECT_EQ(shown.Screen.Row(keyRow - 2), "  More  [Y,n] No");
    }
  }
}

// 18 rows: 17 on the first page and P17 alone on the page that yes opens.
TEST_F(RankingsTest, YesOpensAPageWithThe79CharacterBar) {
  RosterOf(17);
  const Shown shown = RunRankings("yx");
  // kTitle79 counts twice because it matches inside the 80-character bar and once more as the
  // second page's bar.
  EXPECT_EQ(GameCount(shown.Text, kTitle80), 1);
  EXPECT_EQ(GameCount(shown.Text, kTitle79), 2) << "the second bar is one blank shorter";
  // The new page: head, rule, then the 18th row on a line of its own.
  EXPECT_EQ(shown.Screen.Row(1), kTitle79.substr(0, 54));
  EXPECT_EQ(shown.Screen.Row(3), kHeadings);
  EXPECT_EQ(shown.Screen.Row(4), std::string(79, '\xCD'));
  EXPECT_EQ(shown.Screen.Row(5).substr(0, 6), "   P17");
  EXPECT_EQ(shown.Screen.Row(6), " Press Any Key..");
}

// ---- The bulletin ----------------------------------------------------------------

// More than ten players, not in money order, with the edge cases of the
// columns; the expected file writes ESC as ^[.
TEST_F(RankingsTest, BulletinMatchesTheGoldenFile) {
  // Twelve records in no money order, covering the column edge cases from the row test. The exact
  // bytes expected are in the golden file.
  Roster({
      Racer("Zed", 5000, 1, 7),
      Racer(kComputer, 10000, 2, 1),
      Racer("Alice", 750, 3, 1),
      Racer("Maximilian Featherston", 100000, 1, 2),
      Racer("Newbie", 5000, 0, 0),
      Racer("Loser", 5000, 0, 5),
      Racer("Pro", 99999999.5, 1, 0),
      Racer("Legend", 250000000, 65535, 12),
      Racer("Subpro", 5000000, 10, 10),
      Racer("Tenth", 2000, 4, 4),
      Racer("Eleventh", 9999999, 9, 9),
      Racer("Twelfth", 1e9, 1, 1),
  });
  GameDoor door;
  WriteTop10ToFile();
  EXPECT_EQ(GamePlainText(door.Output()), "") << "nothing for the caller";
  // The golden file is found beside this source file, not in the test's working directory.
  const auto data = std::filesystem::path(__FILE__).parent_path() / "data";
  std::string golden = Slurp((data / "bulletin.ans.expected").string());
  ASSERT_FALSE(golden.empty());
  // Each "^[" becomes one ESC byte. The search resumes at the replaced spot, which is now a single
  // character, so no text is skipped.
  for (size_t at = golden.find("^["); at != std::string::npos; at = golden.find("^[", at))
    golden.replace(at, 2, "\x1b");
  EXPECT_EQ(Slurp(BulletinFileName), golden);
}

TEST_F(RankingsTest, BulletinOfTheComputerAloneAndItsFixedLines) {
  Roster({Racer(kComputer, 10000, 0, 0)});
  WriteTop10ToFile();
  const std::string text = Slurp(BulletinFileName);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  const size_t widths[] = {81, 0, 0, 78, 79, 0, 0, 81};  // without the colour codes
  for (size_t i = 0; i < lines.size(); ++i)
    if (i != 5) {
      EXPECT_EQ(GamePlainText(lines[i]).size(), widths[i]) << "line " << i + 1;
    }
  EXPECT_EQ(GamePlainText(lines[5]).substr(0, 18), "Computer          ");
}

// Another node holds the roster's lock while it writes its own list: this
// node's bulletin comes after it, never in the middle of it.
TEST_F(RankingsTest, TheBulletinWaitsForTheRostersLock) {
  // The pipe orders the two processes: the child signals only after it holds the roster lock.
  Roster({Racer(kComputer, 10000, 0, 0)});
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  // The child keeps the lock through the sleep and its own write, and releases it only when it
  // exits.
  if (other == 0) {
    SharedFileLock lock(RosterLockName, CallerWait());
    if (write(ready[1], "x", 1) != 1) _exit(1);
    TestSleepMs(300);
    std::string error;
    _exit(AtomicWriteFile(BulletinFileName, "the other node's list\n", error) ? 0 : 1);
  }
  char byte;
  // Waiting for the byte guarantees the lock is held before WriteTop10ToFile starts.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  // If this call waits for the lock, its write lands after the child's, so the child's text must
  // be gone.
  WriteTop10ToFile();
  int status = 0;
  waitpid(other, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string bulletin = Slurp(BulletinFileName);
  EXPECT_EQ(bulletin.find("the other node's list"), std::string::npos) << bulletin;
  EXPECT_NE(bulletin.find("Computer"), std::string::npos) << bulletin;
}

// An existing bulletin holding "old" has to survive a failed replacement untouched.
TEST_F(RankingsTest, ABulletinThatCannotBeWrittenIsOneErrorLineAndTheOldStays) {
  Roster({Racer(kComputer, 10000, 0, 0)});
  std::ofstream(BulletinFileName) << "old";
  // Occupying the temporary names makes the replacement fail while the old file is left alone.
  const TakenTempNames taken(BulletinFileName);  // the replacement fails
  GameDoor door;
  WriteTop10ToFile();
  const std::string shown = GamePlainText(door.Output());
  // The failure reaches the caller as one line containing "Error" exactly once.
  EXPECT_EQ(GameCount(shown, "Error"), 1) << shown;
  EXPECT_EQ(GameCount(shown, "\n"), 1) << "one line";
  EXPECT_EQ(Slurp(BulletinFileName), "old");
}

}  // namespace

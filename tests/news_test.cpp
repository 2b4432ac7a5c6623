// The daily news list and the personal news: both file formats, the reading
// rules of the news screen, the caller's records shown once, and nodes that
// post at the same moment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_e2e.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "news.h"
#include "sharedfile.h"
#include "taken_temp_names.h"

namespace {

// Reads the whole file as raw bytes; a file that does not exist reads as an empty string, because
// the unopened stream inserts nothing.
std::string Slurp(const std::string& AName) {
  std::ifstream in(AName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream truncates the file, writes exactly AText and closes at the end of this
// statement, so the bytes are on disk before the next call reads them.
void Spit(const std::string& AName, const std::string& AText) {
  std::ofstream(AName, std::ios::binary) << AText;
}

// "<first>|line <first>\n" ... for the numbers first..last.
std::string Numbered(int AFirst, int ALast) {
  std::string text;
  for (int i = AFirst; i <= ALast; ++i)
    text += std::to_string(i) + "|line " + std::to_string(i) + "\n";
  return text;
}

// The roster is reset before and after each test so that player state left by one test never
// reaches the next.
class NewsTest : public ::testing::Test {
 protected:
  void SetUp() override { GameResetRoster(); }
  void TearDown() override { GameResetRoster(); }
  GameWorkDir Dir;
};

TEST_F(NewsTest, WriteDailyPutsTheLineOnTopAndKeepsTheNewest20) {
  struct Case {
    const char* What;
    bool Exists;
    std::string Before;
    uint8_t Colour;
    std::string Text;
    std::string After;
  };
  // The two long cases show that the limit is 20 lines in all: the new line plus the first 19 old
  // ones, whether 20 or 25 were stored. Lines that are empty or have no bar still count and are
  // kept as they are. CR LF loses its CR, and a last line without its end gets one.
  const Case cases[] = {
      {"no file: created with one line", false, "", 12, "Red light!", "12|Red light!\n"},
      {"colour 7 and an empty text", true, "", 7, "", "7|\n"},
      {"colour 0 and a text with pipes", true, "3|old\n", 0, "a|b |0Ac", "0|a|b |0Ac\n3|old\n"},
      {"20 stored: the 20th goes", true, Numbered(1, 20), 255, "new",
       "255|new\n" + Numbered(1, 19)},
      {"25 made by hand: the new one and 19 old", true, Numbered(1, 25), 9, "new",
       "9|new\n" + Numbered(1, 19)},
      {"empty lines and lines without a bar stay", true, "\nno bar\n4|x\n", 14, "n",
       "14|n\n\nno bar\n4|x\n"},
      {"CR LF and a last line without its end", true, "1|a\r\n2|b", 2, "n", "2|n\n1|a\n2|b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts without the file; removing a file that is not there just returns false, so
    // the "no file" case needs nothing more.
    std::filesystem::remove(NewsFileName);
    // An existing but empty file, written here when Before is "", is a different case from no file
    // at all.
    if (c.Exists) Spit(NewsFileName, c.Before);
    WriteDaily(c.Colour, c.Text);
    EXPECT_EQ(Slurp(NewsFileName), c.After);
  }
}

// A personal record is the winner and the loser, each padded to 24 characters, then the amount in
// a 24-character scientific form and a line end.
TEST_F(NewsTest, AddNewsAppendsFixedRecordsAndSkipsTheComputer) {
  AddNews("Alice", "Bob", 2500);
  const std::string alice =
      "Alice                   Bob                      2.5000000000000000E+003\n";
  // 24 + 24 + 24 + 1 = 73 bytes.
  ASSERT_EQ(alice.size(), 73u);
  EXPECT_EQ(Slurp(RaceNewsFileName), alice);

  // A name of exactly 24 characters fills its field with no blank after it; a positive amount
  // keeps a leading blank where the sign would go.
  const std::string full(24, 'N');
  AddNews(full, "Carol", 0.5);
  const std::string second = full + "Carol                   " + " 5.0000000000000000E-001\n";
  EXPECT_EQ(Slurp(RaceNewsFileName), alice + second) << "appended after the first record";

  // Only the exact 24-character padded computer name is skipped: "ComputerKid" and an unpadded
  // "Computer" are both written below.
  AddNews("Computer                ", "Bob", 100);
  EXPECT_EQ(Slurp(RaceNewsFileName), alice + second) << "the computer gets no news";
  AddNews("ComputerKid", "Bob", 100);
  AddNews("Computer", "Bob", 100);
  const std::string kid =
      "ComputerKid             Bob                      1.0000000000000000E+002\n";
  const std::string named =
      "Computer                Bob                      1.0000000000000000E+002\n";
  EXPECT_EQ(Slurp(RaceNewsFileName), alice + second + kid + named)
      << "players named like it do";

  std::filesystem::remove(RaceNewsFileName);
  AddNews("Computer                ", "Bob", 100);
  EXPECT_FALSE(std::filesystem::exists(RaceNewsFileName)) << "not even an empty file";

  // The file is cut to 72 bytes; the appended record still starts on its own line, so the lost
  // line end is put back first.
  Spit(RaceNewsFileName, alice.substr(0, 72));  // last line end lost by hand
  AddNews("Alice", "Bob", 2500);
  EXPECT_EQ(Slurp(RaceNewsFileName), alice + alice);
}

// A directory in place of each news file makes both writes fail; each failure shows exactly one
// error line, and the directory is left alone.
TEST_F(NewsTest, AFileThatCannotBeWrittenIsOneErrorLineAndNothingElse) {
  std::filesystem::create_directory(NewsFileName);
  std::filesystem::create_directory(RaceNewsFileName);
  GameDoor door;
  ASSERT_TRUE(door.Open());
  WriteDaily(12, "lost");
  AddNews("Alice", "Bob", 1);
  const std::string shown = GamePlainText(door.Output());
  EXPECT_EQ(GameCount(shown, "Error"), 2) << shown;
  EXPECT_TRUE(std::filesystem::is_directory(NewsFileName));
}

// Two nodes post at the same moment, many times over: no line is lost.
TEST_F(NewsTest, TwoNodesPostingAtOnceLoseNoLine) {
  // A pipe is the start gate: each child blocks in read until end-of-file, which comes only once
  // every write end is closed.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> nodes;
  for (int node = 0; node < 2; ++node) {
    const pid_t pid = fork();
    if (pid == 0) {
      char start;
      // The child closes its own copy of the write end, or its read would never see end-of-file.
      close(go[1]);
      // Data or an error, rather than end-of-file, ends the child with 2, which the parent counts
      // as a failure.
      if (read(go[0], &start, 1) != 0) _exit(2);
      for (int i = 0; i < 10; ++i)
        WriteDaily(static_cast<uint8_t>(node), "node " + std::to_string(node) + " line " +
                                                   std::to_string(i));
      for (int i = 0; i < 10; ++i) AddNews("Winner" + std::to_string(node), "Loser", i + 1);
      _exit(0);
    }
    nodes.push_back(pid);
  }
  // Closing both parent ends releases both children together.
  close(go[0]);
  close(go[1]);  // both start together
  for (pid_t pid : nodes) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 20 daily lines in all fit within the 20-line limit, so any line missing here was lost to the
  // two nodes writing at once, not cut by the limit.
  const std::string daily = Slurp(NewsFileName);
  const std::string personal = Slurp(RaceNewsFileName);
  for (int node = 0; node < 2; ++node)
    for (int i = 0; i < 10; ++i) {
      const std::string line = std::to_string(node) + "|node " + std::to_string(node) +
                               " line " + std::to_string(i) + "\n";
      EXPECT_NE(daily.find(line), std::string::npos) << "lost: " << line;
    }
  EXPECT_LT(daily.find("node 1 line 9"), daily.find("node 1 line 0")) << "newest first";
  // 20 records of 73 bytes each.
  EXPECT_EQ(personal.size(), 20u * 73u);
}

// ---- The daily news screen -------------------------------------------------------

// What the caller sees of ReadDaily, with AKeys typed first.
GameScreen ShowDaily(const std::string& AKeys, std::string* ABytes = nullptr) {
  // The keys are queued before ReadDaily so that its wait for a key returns at once; with no keys,
  // any wait would show in the output.
  GameDoor door;
  EXPECT_TRUE(door.Open());
  door.Type(AKeys);
  ReadDaily();
  GameScreen screen;
  const std::string bytes = door.Output();
  screen.Feed(bytes);
  if (ABytes != nullptr) *ABytes = bytes;
  return screen;
}

TEST_F(NewsTest, ReadDailyWithoutAFileSaysSoAndDoesNotWait) {
  std::string bytes;
  const GameScreen screen = ShowDaily("", &bytes);
  EXPECT_EQ(screen.Row(1), std::string(28, ' ') + "Nitroblazer Daily News");
  EXPECT_EQ(screen.Row(2), std::string(79, '\xCD'));
  EXPECT_EQ(screen.Row(3), "No recent news available.");
  EXPECT_EQ(bytes.find("Press Any Key"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(NewsFileName));
}

// Only "no bar here" and the empty line give no row: "7|" gives an empty row, "ab" reads as colour
// 0, the CR is dropped and the last line shows without its line end.
TEST_F(NewsTest, ReadDailyShowsEveryLineInItsColourThenWaitsOnRow23) {
  Spit(NewsFileName,
       "12|Red light\n"
       "no bar here\n"
       "\n"
       "7|\n"
       "10|green |0Eyellow | bar\r\n"
       "ab|black\n"
       "3|last without line end");
  const GameScreen screen = ShowDaily("x");
  EXPECT_EQ(screen.Row(3), "Red light");
  EXPECT_EQ(screen.Foreground(1, 3), 12);
  EXPECT_EQ(screen.Row(4), "") << "colour 7 with an empty text is an empty row";
  EXPECT_EQ(screen.Row(5), "green yellow | bar") << "only the first bar splits";
  EXPECT_EQ(screen.Foreground(1, 5), 10);
  // Column 7 is the "y" of "yellow", after the six characters of "green "; |0E changes the colour
  // in the middle of the row.
  EXPECT_EQ(screen.Foreground(7, 5), 14) << "a pipe code in the text takes effect";
  EXPECT_EQ(screen.Row(6), "black");
  EXPECT_EQ(screen.Foreground(1, 6), 0);
  EXPECT_EQ(screen.Row(7), "last without line end");
  EXPECT_EQ(screen.Row(8), "");
  EXPECT_EQ(screen.Row(23), std::string(26, ' ') + "Press Any Key to Continue");
  EXPECT_EQ(screen.Foreground(27, 23), 14);
}

// A colour field is read as a whole number: each row's field must show as
// the plain field beside it.
TEST_F(NewsTest, ReadDailyColourFieldRules) {
  // The table shows the rules: 300 gives 44 and 256 gives 0, a leading blank or plus sign is
  // accepted, and a negative, empty, too large or trailing-junk field gives 0.
  struct Case {
    const char* Field;
    const char* SameAs;
  };
  const Case cases[] = {
      {"300", "44"},         {"256", "0"},   {"-5", "0"},  {"", "0"},
      {"99999999999", "0"}, {" 12", "12"}, {"+9", "9"}, {"1x", "0"},
  };
  std::string file;
  // Each field is followed by its plain equivalent, both with the text "A", so each pair fills two
  // rows next to each other.
  for (const Case& c : cases) file += std::string(c.Field) + "|A\n" + c.SameAs + "|A\n";
  Spit(NewsFileName, file);
  const GameScreen screen = ShowDaily("x");
  // News starts on row 3, below the title and the rule; 8 pairs fill rows 3 to 18.
  int row = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("field '") + c.Field + "'");
    EXPECT_EQ(screen.Row(row), "A");
    // Both the foreground and the background are compared, so the whole colour attribute must
    // match, not just its low part.
    EXPECT_EQ(screen.Foreground(1, row), screen.Foreground(1, row + 1));
    EXPECT_EQ(screen.Background(1, row), screen.Background(1, row + 1));
    row += 2;
  }
}

// An empty file, unlike a missing one, still ends with the key prompt.
TEST_F(NewsTest, ReadDailyOfAnEmptyFileShowsNoRowsAndWaits) {
  Spit(NewsFileName, "");
  const GameScreen screen = ShowDaily("x");
  for (int row = 3; row <= 22; ++row) EXPECT_EQ(screen.Row(row), "") << row;
  EXPECT_EQ(screen.Row(23), std::string(26, ' ') + "Press Any Key to Continue");
}

// A directory in place of the news file cannot be read as a file: one error line, and the prompt
// on row 23 keeps it on screen.
TEST_F(NewsTest, ReadDailyOfAnUnreadableFileSaysSoAndWaits) {
  std::filesystem::create_directory(NewsFileName);
  std::string bytes;
  const GameScreen screen = ShowDaily("x", &bytes);
  EXPECT_EQ(GameCount(GamePlainText(bytes), "Error"), 1);
  EXPECT_EQ(screen.Row(23), std::string(26, ' ') + "Press Any Key to Continue")
      << "the error stays readable";
}

// ---- Personal news ---------------------------------------------------------------

std::string Record(const std::string& AWinner, const std::string& ALoser,
                   const std::string& AAmount) {
  // resize both pads short names and cuts long ones to 24; an amount other than 24 characters
  // makes a damaged line for the tests below.
  std::string winner = AWinner;
  std::string loser = ALoser;
  winner.resize(24, ' ');
  loser.resize(24, ' ');
  return winner + loser + AAmount + "\n";
}

// Each amount is 24 characters; positive ones start with a blank in the sign's place.
const std::string k2500 = " 2.5000000000000000E+003";
const std::string k100 = " 1.0000000000000000E+002";
const std::string kMinus1000 = "-1.0000000000000000E+003";

// One player, the caller, is in slot 1; Run only changes that player's name.
class ShowNewsTest : public NewsTest {
 protected:
  void SetUp() override {
    NewsTest::SetUp();
    PlayerCnt = 1;
    PN = 1;
  }
  // ShowNews for the caller ACaller, with AKeys typed first.
  std::string Run(const std::string& ACaller, const std::string& AKeys, GameScreen& AScreen) {
    Player[1].Name = ACaller;
    GameDoor door;
    EXPECT_TRUE(door.Open());
    door.Type(AKeys);
    ShowNews();
    const std::string bytes = door.Output();
    AScreen.Feed(bytes);
    return bytes;
  }
};

// With no record for the caller, nothing is printed and the file stays the same, byte for byte.
TEST_F(ShowNewsTest, OnlyOtherPlayersRecordsAreKeptAndNothingIsShown) {
  const std::string others = Record("Bob", "Alice", k2500) + Record("Carol", "Dave", k100);
  Spit(RaceNewsFileName, others);
  GameScreen screen;
  const std::string bytes = Run("Alice", "", screen);
  EXPECT_EQ(GamePlainText(bytes), "");
  EXPECT_EQ(Slurp(RaceNewsFileName), others);
}

TEST_F(ShowNewsTest, NoFileShowsNothingAndCreatesNone) {
  GameScreen screen;
  EXPECT_EQ(GamePlainText(Run("Alice", "", screen)), "");
  EXPECT_FALSE(std::filesystem::exists(RaceNewsFileName));
}

// Alice's two records are removed and the others keep their order; both are shown under one
// heading and one prompt.
TEST_F(ShowNewsTest, TheCallersRecordsAreShownUnderOneHeadingAndRemoved) {
  const std::string bob = Record("Bob", "Alice", k2500);
  const std::string dave = Record("Dave", "Bob", k100);
  Spit(RaceNewsFileName, Record("Alice", "Bob", k2500) + bob +
                             Record("Alice", "Carol", kMinus1000) + dave);
  GameScreen screen;
  const std::string bytes = Run("Alice", "x", screen);
  EXPECT_EQ(Slurp(RaceNewsFileName), bob + dave);
  EXPECT_EQ(screen.Row(1), "");
  EXPECT_EQ(screen.Row(2), std::string(26, ' ') + "Nitrothrottlers Version2.40");
  EXPECT_EQ(screen.Foreground(27, 2), 14);
  EXPECT_EQ(screen.Row(4), std::string(26, ' ') + "W H A T    H A P P E N E D ???");
  EXPECT_EQ(screen.Foreground(27, 4), 12);
  EXPECT_EQ(screen.Row(5), " " + std::string(76, '_'));
  EXPECT_EQ(screen.Foreground(2, 5), 11);
  // The name field is 24 wide from column 19 ("Bob" plus 21 blanks), so "You Won" starts at column
  // 44 and the dollar sign at column 53.
  const std::string won = " You got Raced by Bob" + std::string(21, ' ') + " You Won  $2,500.";
  const std::string lost = " You got Raced by Carol" + std::string(19, ' ') + " You Lost $1,000.";
  EXPECT_EQ(screen.Row(7), won);
  EXPECT_EQ(screen.Row(8), lost) << "an amount of 0 or below is shown without its sign";
  struct Cell {
    int Column;
    int Row;
    uint8_t Colour;
  };
  const Cell colours[] = {{2, 7, 14},  {19, 7, 11}, {44, 7, 15}, {53, 7, 10},
                          {44, 8, 13}, {53, 8, 12}};
  for (const Cell& c : colours)
    EXPECT_EQ(screen.Foreground(c.Column, c.Row), c.Colour) << c.Column << "," << c.Row;
  EXPECT_EQ(screen.Row(9), "");
  EXPECT_EQ(screen.Row(10), " Press Any Key..");
  EXPECT_EQ(GameCount(bytes, "W H A T"), 1);
  EXPECT_EQ(GameCount(bytes, "Press Any Key"), 1);
}

// The first line has the 24 Z's with no blank after them, and it matches the caller exactly. The
// 23 Z's padded with one blank form a different name, so that line stays.
TEST_F(ShowNewsTest, ANameOf24CharactersMatchesWithoutBlanks) {
  const std::string name(24, 'Z');
  const std::string shorter = Record(name.substr(0, 23), "Bob", k100);
  Spit(RaceNewsFileName, name + Record("", "Bob", k100).substr(24) + shorter);
  GameScreen screen;
  Run(name, "x", screen);
  EXPECT_EQ(screen.Row(7), " You got Raced by Bob" + std::string(21, ' ') + " You Won  $100.");
  EXPECT_EQ(Slurp(RaceNewsFileName), shorter);
}

// The empty line is dropped. Alice's line with no amount is her damaged one, reported once and
// removed. Bob's unreadable "lots" stays as it was, and "2500 and more\r" is read as 2500 and
// written back in full form.
TEST_F(ShowNewsTest, ADamagedLineIsReportedToItsOwnerAndKeptForOthers) {
  const std::string othersDamaged = Record("Bob", "Carol", "  lots");
  Spit(RaceNewsFileName, "\n" + othersDamaged + Record("Alice", "Bob", "") +
                             Record("Bob", "Alice", "2500 and more\r"));
  GameScreen screen;
  const std::string bytes = GamePlainText(Run("Alice", "x", screen));
  EXPECT_EQ(GameCount(bytes, "Error"), 1) << bytes;
  EXPECT_EQ(GameCount(bytes, "Press Any Key"), 1) << "the error stays readable";
  EXPECT_EQ(Slurp(RaceNewsFileName), othersDamaged + Record("Bob", "Alice", k2500));
}

TEST_F(ShowNewsTest, AFileThatCannotBeReplacedKeepsTheRecordsUnshown) {
  const std::string mine = Record("Alice", "Bob", k2500);
  Spit(RaceNewsFileName, mine);
  // With the rewrite failing, the records stay in the file and none is shown, so they are still
  // there for a later visit.
  const TakenTempNames taken(RaceNewsFileName);  // the replacement fails
  GameScreen screen;
  const std::string bytes = GamePlainText(Run("Alice", "x", screen));
  EXPECT_EQ(GameCount(bytes, "Error"), 1) << bytes;
  EXPECT_EQ(bytes.find("You got Raced"), std::string::npos);
  EXPECT_EQ(Slurp(RaceNewsFileName), mine);
}

// One node visits the race track again and again while another posts
// records for somebody else: the rewrite never drops one.
TEST_F(ShowNewsTest, RecordsAddedByAnotherNodeDuringVisitsAreKept) {
  Player[1].Name = "Alice";
  // The child posts 25 records for Bob while the parent, as Alice, keeps rewriting the file.
  const pid_t poster = fork();
  if (poster == 0) {
    for (int i = 0; i < 25; ++i) AddNews("Bob", "Carol", i + 1);
    _exit(0);
  }
  int status = 0;
  {
    GameDoor door;
    while (waitpid(poster, &status, WNOHANG) == 0) ShowNews();
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // All 25 records of 73 bytes must remain after the last visit.
  EXPECT_EQ(Slurp(RaceNewsFileName).size(), 25u * 73u);
}

}  // namespace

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

namespace {

std::string Slurp(const std::string& AName) {
  std::ifstream in(AName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
    std::filesystem::remove(NewsFileName);
    if (c.Exists) Spit(NewsFileName, c.Before);
    WriteDaily(c.Colour, c.Text);
    EXPECT_EQ(Slurp(NewsFileName), c.After);
  }
}

TEST_F(NewsTest, AddNewsAppendsFixedRecordsAndSkipsTheComputer) {
  AddNews("Alice", "Bob", 2500);
  const std::string alice = "Alice                   Bob                      2.5000000000000000E+003\n";
  ASSERT_EQ(alice.size(), 73u);
  EXPECT_EQ(Slurp(RaceNewsFileName), alice);

  const std::string full(24, 'N');
  AddNews(full, "Carol", 0.5);
  const std::string second = full + "Carol                   " + " 5.0000000000000000E-001\n";
  EXPECT_EQ(Slurp(RaceNewsFileName), alice + second) << "appended after the first record";

  AddNews("Computer                ", "Bob", 100);
  AddNews("My Computer", "Bob", 100);
  EXPECT_EQ(Slurp(RaceNewsFileName), alice + second) << "the computer gets no news";

  std::filesystem::remove(RaceNewsFileName);
  AddNews("Computer", "Bob", 100);
  EXPECT_FALSE(std::filesystem::exists(RaceNewsFileName)) << "not even an empty file";

  Spit(RaceNewsFileName, alice.substr(0, 72));  // last line end lost by hand
  AddNews("Alice", "Bob", 2500);
  EXPECT_EQ(Slurp(RaceNewsFileName), alice + alice);
}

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
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> nodes;
  for (int node = 0; node < 2; ++node) {
    const pid_t pid = fork();
    if (pid == 0) {
      char start;
      close(go[1]);
      if (read(go[0], &start, 1) != 0) _exit(2);
      for (int i = 0; i < 10; ++i)
        WriteDaily(static_cast<uint8_t>(node), "node " + std::to_string(node) + " line " +
                                                   std::to_string(i));
      for (int i = 0; i < 10; ++i) AddNews("Winner" + std::to_string(node), "Loser", i + 1);
      _exit(0);
    }
    nodes.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // both start together
  for (pid_t pid : nodes) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string daily = Slurp(NewsFileName);
  const std::string personal = Slurp(RaceNewsFileName);
  for (int node = 0; node < 2; ++node)
    for (int i = 0; i < 10; ++i) {
      const std::string line = std::to_string(node) + "|node " + std::to_string(node) +
                               " line " + std::to_string(i) + "\n";
      EXPECT_NE(daily.find(line), std::string::npos) << "lost: " << line;
    }
  EXPECT_LT(daily.find("node 1 line 9"), daily.find("node 1 line 0")) << "newest first";
  EXPECT_EQ(personal.size(), 20u * 73u);
}

}  // namespace

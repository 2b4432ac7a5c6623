// The game started as a BBS starts it, in a folder of its own, with the test
// playing the caller on the telnet socket: the first run, the main menu, the
// quit, every other end of a session, two nodes at once, damaged files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_e2e.h"
#include "game_screen.h"
#include "game_support.h"
#include "platform.h"
#include "testio.h"

namespace {

// A function, not a constant: the calendar's own constants are set up while
// the program starts, in an order nobody controls.
double Today() { return EncodeDateTime(2026, 12, 14); }
// The date the fast clock gives as Today(), in the eight-character form the roster stores. A fresh
// record ends with it, and the first-run test reads it back from the last eight characters of the
// computer's line.
const std::string kTodayText = "12/14/26";
// A computer opponent's record with its name padded inside the quotes to 24 characters, so the
// quoted name and the blank after it fill the first 27 characters that later checks compare. The
// trailing newline lets other records be appended straight after it.
const std::string kComputerLine =
    "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/01/26\n";
// The configuration a first run is expected to write. Tests that write it beforehand skip the
// not-found warning and the creation message, so their output starts at the game itself.
const std::string kConfig = "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n";
// The leading blank is part of what is sent, which is why the menu test finds "Selection? =>"
// starting at column 2.
const std::string kPrompt = " Selection? =>";

// Splits on '\n' only. Carriage returns stay in the pieces, an empty line in the middle gives an
// empty piece, and a final newline adds none: "a\n\nb\n" gives {"a", "", "b"}, and an empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each pass takes the text from start up to the next newline and moves start past it. The next
  // search begins at start, so no newline is read twice.
  for (size_t end = AText.find('\n'); end != std::string::npos; end = AText.find('\n', start)) {
    lines.push_back(AText.substr(start, end - start));
    start = end + 1;
  }
  // Text after the last newline becomes a last piece only when there is some.
  if (start < AText.size()) lines.push_back(AText.substr(start));
  return lines;
}

// A first-time caller's record as the game is expected to save it, without the newline; tests add
// "\n" when they compare a whole file.
std::string NewRecordLine(const std::string& AName) {
  return "\"" + AName + "\" 10000 1 1 100 100 100 0 0 0 " + kTodayText;
}

// Each test gets its own work folder through Dir, so the configuration, roster and bulletin one
// test writes are never seen by another.
class NitrothTest : public ::testing::Test {
 protected:
  // An empty alias means no drop file, which the tests use for a caller without a name. The fixed
  // date from Today() makes every date the game saves read kTodayText.
  GameStart Start(const std::string& AAlias = "", int32_t ANode = 1) const {
    GameStart start;
    start.Program = NITROTH_BIN;
    start.Dir = Dir.Path();
    start.Node = ANode;
    start.DropFile = !AAlias.empty();
    start.Alias = AAlias;
    start.Env = GameFastEnv(Today());
    return start;
  }

  // A caller who types AKeys ahead and is then served to the end.
  std::string Session(const GameStart& AStart, const std::string& AKeys, int* AExitCode = nullptr) {
    GameNode node(AStart);
    // A failed start is recorded but does not stop the test: the keys are still typed and the
    // output returned, so later checks show what arrived.
    EXPECT_TRUE(node.Started());
    // All keys go in before any output is read, so the game finds them waiting at each prompt in
    // the order typed.
    node.Type(AKeys);
    const TE2EResult result = node.Finish();
    // An EXPECT rather than an ASSERT, so a session that did not end still hands back what it
    // sent.
    EXPECT_TRUE(result.Exited) << "the game did not end";
    if (AExitCode != nullptr) *AExitCode = result.ExitCode;
    return node.Received();
  }

  // The fixture's folder. Start points the game at it, and tests write its files before a run and
  // read them back after.
  GameWorkDir Dir;
};

// The screen as it stood when the main menu first waited for a key.
GameScreen FirstMenu(const std::string& ABytes) {
  GameScreen screen;
  // Only the bytes up to the end of the first prompt are fed, so the screens drawn after the keys
  // typed ahead do not cover the first menu.
  const size_t at = ABytes.find(kPrompt);
  EXPECT_NE(at, std::string::npos);
  screen.Feed(ABytes.substr(0, at + kPrompt.size()));
  return screen;
}

// ---- The first run ---------------------------------------------------------------

TEST_F(NitrothTest, AFirstRunInAnEmptyFolderSetsEverythingUp) {
  // Stays -1 if Session never writes an exit code, which the check against 0 would then show.
  int code = -1;
  // The blank answers "Press Any Key.." after the player file is set up, and the q quits from the
  // menu.
  const std::string bytes = Session(Start(), " q", &code);
  EXPECT_EQ(code, 0);
  const std::string text = GamePlainText(bytes);
  const std::vector<std::string> expected = {
      "Warning: Nitroth.CFG not found. Using default settings.\r\n",
      "Created default Nitroth.CFG file.\r\n",
      "\r\nNitrothrottlers  Ver.2.40\r\n",
      " \r\nWelcome to Nitrothrottlers ..\r\nPlayer File Initialized.. \r\n Press Any Key.. ",
      kPrompt,
      "Writing Bulletin and Returning to Local Mode\r\n",
  };
  // Each part is searched from the end of the one before, so a part that appears only earlier
  // counts as out of order.
  size_t at = 0;
  for (const std::string& part : expected) {
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part;
    at = found + part.size();
  }
  // The screen is cleared between the configuration lines and the title.
  const size_t created = bytes.find("Created default Nitroth.CFG file.");
  // The clear-screen sequence is searched from the creation message onward, and the next check
  // requires it to come before the title.
  EXPECT_NE(bytes.find("\x1b[2J", created), std::string::npos);
  EXPECT_LT(bytes.find("\x1b[2J", created), bytes.find("Nitrothrottlers  Ver."));

  GameScreen screen;
  // 16 is the length of "Press Any Key.. " with its trailing blank, so the screen stops just after
  // that prompt.
  screen.Feed(bytes.substr(0, bytes.find("Press Any Key.. ") + 16));
  const int row = screen.FindRow(" Press Any Key..");
  // A row of 0 is taken as not found; rows count from 1.
  ASSERT_GT(row, 0);
  // Column 2 holds the P, the first character after the leading blank.
  EXPECT_EQ(screen.Foreground(2, row), 14);

  EXPECT_EQ(Dir.Read("Nitroth.CFG"), kConfig);
  const std::vector<std::string> roster = Lines(Dir.Read("Plyrfile.dta"));
  // One line for the computer and one for the caller.
  ASSERT_EQ(roster.size(), 2u);
  EXPECT_EQ(roster[0].substr(0, 27), "\"Computer                \" ");
  // The computer's record is dated with the day of the run, not with the 12/01/26 that
  // kComputerLine carries.
  EXPECT_EQ(roster[0].substr(roster[0].size() - 8), kTodayText);
  EXPECT_EQ(roster[1], NewRecordLine("")) << "the caller without a name gets slot 2";
}

// ---- The main menu -------------------------------------------------------------------

TEST_F(NitrothTest, TheMainMenuRowsAndColours) {
  // With both files in place there are no setup messages. Start("Nightowl") brings a drop file, so
  // the first menu comes straight up.
  Dir.Write("Nitroth.CFG", kConfig);
  Dir.Write("Plyrfile.dta", kComputerLine);
  const GameScreen screen = FirstMenu(Session(Start("Nightowl"), "q"));
  struct Row {
    int Line;
    const char* Text;
    int Column;  // where the text starts
    uint8_t Colour;
  };
  const Row rows[] = {
      {9, "Version 2.40", 34, 11},
      {10, "Quenvale", 36, 15},
      {11, "Compiled for: Raspberry Pi", 27, 9},
      {13, "[G]  Go to Race Track", 2, 15},
      {14, "[M]  Multiplayer Racing", 2, 3},
      {15, "[Y]  Your Status", 2, 10},
      {16, "[R]  Rankings", 2, 14},
      {17, "[H]  Hall of Fame", 2, 11},
      {18, "[I]  Instructions", 2, 7},
      {19, "[N]  The Nitroblazer NEWS", 2, 9},
      {20, "[Q]  Quit Back to BBS", 2, 12},
      {22, "Selection? =>", 2, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    // A row must be exactly Column - 1 blanks and the text, so nothing else stands on it; "Version
    // 2.40" at column 34 needs 33 blanks first.
    EXPECT_EQ(screen.Row(row.Line), std::string(static_cast<size_t>(row.Column - 1), ' ') + row.Text);
    // The last column the text covers: "[Q]  Quit Back to BBS" is 21 characters from column 2, so
    // columns 2 through 22 are checked.
    const int last = row.Column + static_cast<int>(std::string(row.Text).size()) - 1;
    for (int col = row.Column; col <= last; ++col) {
      EXPECT_EQ(screen.Foreground(col, row.Line), row.Colour) << col;
      EXPECT_EQ(screen.Background(col, row.Line), 0) << col;
    }
  }
  // Rows that must stay empty: above the banner, below it, between the title block and the
  // options, and above the prompt.
  for (int line : {1, 8, 12, 21}) EXPECT_EQ(screen.Row(line), "") << line;
  // Column 15 follows the 13 characters of "Selection? =>", which start at column 2.
  EXPECT_EQ(screen.CursorRow(), 22);
  EXPECT_EQ(screen.CursorColumn(), 15) << "the cursor waits after the prompt";
}

TEST_F(NitrothTest, TheBannerIsSixLinesOfBlockLettersInOneColour) {
  Dir.Write("Nitroth.CFG", kConfig);
  Dir.Write("Plyrfile.dta", kComputerLine);
  const GameScreen screen = FirstMenu(Session(Start("Nightowl"), "q"));
  // The banner's colour is taken from row 2, column 2. It must be a colour number from 1 to 15,
  // and every non-blank banner cell is checked against it.
  const uint8_t colour = screen.Foreground(2, 2);
  EXPECT_GE(colour, 1);
  EXPECT_LE(colour, 15);
  size_t widest = 0;
  for (int line = 2; line <= 7; ++line) {
    SCOPED_TRACE(line);
    const std::string text = screen.Row(line);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], ' ');
    // At most 79 columns, so no banner row reaches the screen's last column and wraps.
    EXPECT_LE(text.size(), 79u);
    widest = std::max(widest, text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const uint8_t c = static_cast<uint8_t>(text[i]);
      // Only the blank and four other character codes may make up the letters.
      EXPECT_TRUE(c == ' ' || c == 219 || c == 220 || c == 222 || c == 223) << i;
      if (c != ' ') {
        // i counts from 0 and screen columns from 1, hence the + 1.
        EXPECT_EQ(screen.Foreground(static_cast<int>(i) + 1, line), colour);
      }
    }
  }
  EXPECT_GT(widest, 60u) << "eleven letters wide";
}

TEST_F(NitrothTest, EveryOtherKeyRedrawsTheMenuAndLowerCaseQQuits) {
  Dir.Write("Nitroth.CFG", kConfig);
  Dir.Write("Plyrfile.dta", kComputerLine);
  int code = -1;
  // The race track and the multiplayer menu are left with their own Q; the
  // hall of fame, the instructions, the rankings and the status screen each
  // wait for a key of their own (the ".").
  const std::string text = GamePlainText(Session(Start("Nightowl"), "x\rgqh.i.mqnr.y.1q", &code));
  EXPECT_EQ(code, 0);
  // Counted over the keys: x, Enter, g with q, h with ., i with ., m with q, n, r with ., y with
  // ., and 1 are ten returns to the menu. With the first menu that makes eleven, and the final q
  // is the only quit.
  EXPECT_EQ(GameCount(text, kPrompt), 11) << "one menu at the start and one after each key";
  EXPECT_EQ(GameCount(text, "Writing Bulletin and Returning to "), 1);
}

// ---- Quitting ----------------------------------------------------------------------------

TEST_F(NitrothTest, QuitSavesTheRosterAndNamesTheBbs) {
  struct Case {
    const char* What;
    std::string Config;
    std::string ExitLine;
  };
  // The second configuration holds only three lines. The BBS name on its second line is what the
  // exit line names, while kConfig's default name gives "Local Mode".
  const Case cases[] = {
      {"the default BBS started with a drop file", kConfig,
       "Writing Bulletin and Returning to Local Mode\r\n"},
      {"a BBS named in the file", "Op\nNight Shift\n100\n",
       "Writing Bulletin and Returning to Night Shift\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write("Nitroth.CFG", c.Config);
    Dir.Write("Plyrfile.dta", kComputerLine);
    int code = -1;
    // An upper-case Q quits as the lower-case one does in the other tests.
    const std::string bytes = Session(Start("Nightowl"), "Q", &code);
    EXPECT_EQ(code, 0);
    const std::string text = GamePlainText(bytes);
    ASSERT_NE(text.find(c.ExitLine), std::string::npos);
    // The tail of the plain text, as long as the exit line plus one, must be the exit line
    // followed by a single blank.
    EXPECT_EQ(text.substr(text.size() - c.ExitLine.size() - 1), c.ExitLine + " ")
        << "the exit line and one blank are the last things sent";
    GameScreen screen;
    screen.Feed(bytes);
    const int row = screen.FindRow("Writing Bulletin");
    EXPECT_EQ(row, 1) << "the screen is cleared first";
    EXPECT_EQ(screen.Foreground(1, row), 11);
    // After the exit the current colours are left at 15 on 0.
    EXPECT_EQ(screen.CurrentForeground(), 15);
    EXPECT_EQ(screen.CurrentBackground(), 0);
    // The caller's new record is saved after the computer's.
    EXPECT_EQ(Dir.Read("Plyrfile.dta"), kComputerLine + NewRecordLine("Nightowl") + "\n");
  }
}

TEST_F(NitrothTest, ALongAliasIsCutTo24CharactersAndFoundAgain) {
  Dir.Write("Nitroth.CFG", kConfig);
  Dir.Write("Plyrfile.dta", kComputerLine);
  // Thirty characters, six more than the 24 a name holds.
  const std::string alias = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  Session(Start(alias), "q");
  // The second visit must find the record saved under the cut name; the whole-file comparison
  // shows that no second record was added.
  Session(Start(alias), "q");
  EXPECT_EQ(Dir.Read("Plyrfile.dta"), kComputerLine + NewRecordLine(alias.substr(0, 24)) + "\n");
}

// ---- Every other end of a session keeps its changes ----------------------------------------

TEST_F(NitrothTest, ANewRecordSurvivesEveryOtherEndOfTheSession) {
  struct Case {
    const char* What;
    bool HangUp;
    int32_t Minutes;
    const char* Farewell;  // to the caller, empty for none
    int Signal;            // sent by the BBS at the menu, 0 for none
  };
  // Minutes 1 gives the caller less time than the idle limit, so the time limit ends that session
  // first.
  const Case cases[] = {
      {"the caller hangs up at the menu", true, 60, "", 0},
      {"the caller sits idle past the limit", false, 60, "Idle Time Limit Exceeded", 0},
      {"the caller's time runs out", false, 1, "Your Time Has Expired", 0},
      {"the BBS drops the line with SIGHUP", false, 60, "", SIGHUP},
      {"the BBS ends the door with SIGTERM", false, 60, "", SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write("Nitroth.CFG", kConfig);
    Dir.Write("Plyrfile.dta", kComputerLine);
    GameStart start = Start("Nightowl");
    start.Minutes = c.Minutes;
    GameNode node(start);
    // Waiting for the menu makes sure the caller's new record exists before the session is ended.
    ASSERT_TRUE(node.WaitFor(kPrompt));
    // StopSending plays the caller hanging up.
    if (c.HangUp) node.StopSending();
    if (c.Signal != 0) node.Signal(c.Signal);
    const TE2EResult result = node.Finish();
    ASSERT_TRUE(result.Exited);
    EXPECT_EQ(result.ExitCode, 0);
    if (*c.Farewell != '\0') {
      EXPECT_NE(node.PlainReceived().find(c.Farewell), std::string::npos);
    }
    if (c.Signal != 0) {
      // Ended by the signal, not by an idle limit that came first.
      EXPECT_EQ(node.PlainReceived().find("Returning To BBS"), std::string::npos);
    }
    // "Writing Bulletin" belongs to a quit alone. None of these ends shows it, yet the next check
    // still finds the record saved.
    EXPECT_EQ(node.PlainReceived().find("Writing Bulletin"), std::string::npos);
    EXPECT_EQ(Dir.Read("Plyrfile.dta"), kComputerLine + NewRecordLine("Nightowl") + "\n");
  }
}

// The game with the caller's socket as its standard input and output (-N1 -S),
// or in socket mode with a standard output whose reader has gone, as a BBS
// may leave it.
struct StdioChild {
  // Left at -1 when the socket pair or the pipe could not be made, which the test checks before
  // using the child.
  pid_t Pid = -1;
  // The test's end of the socket pair, which plays the caller.
  int Caller = -1;
};

StdioChild StartWithStdio(const std::string& ADir, bool ASocketMode,
                          const std::vector<std::string>& AEnv) {
  // pair[0] stays with the test and pair[1] becomes the game's side.
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return {};
  // Both ends of this pipe are closed in the test and its read end in the child, so in socket mode
  // the game's standard output has no reader left.
  int deadPipe[2];
  if (pipe(deadPipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // Exit 120 for a failed chdir and 121 for a failed exec, so neither is mistaken for the game's
    // own exit 0.
    if (chdir(ADir.c_str()) != 0) _exit(120);
    // putenv keeps the pointer it is given. The child's copy of AEnv is left alone until execl
    // replaces the process or _exit ends it.
    for (const std::string& entry : AEnv) putenv(const_cast<char*>(entry.c_str()));
    close(pair[0]);
    close(deadPipe[0]);
    const int devNull = open("/dev/null", O_RDONLY);
    // Socket mode: standard input reads /dev/null, standard output is the dead pipe, and the
    // socket sits at descriptor 5, which "-S5" names.
    if (ASocketMode) {
      dup2(devNull, 0);
      dup2(deadPipe[1], 1);
      dup2(pair[1], 5);
      execl(NITROTH_BIN, NITROTH_BIN, "-N1", "-S5", static_cast<char*>(nullptr));
    } else {
      // The -S mode without a number: the same socket is both standard input and standard output.
      dup2(pair[1], 0);
      dup2(pair[1], 1);
      execl(NITROTH_BIN, NITROTH_BIN, "-N1", "-S", static_cast<char*>(nullptr));
    }
    _exit(121);
  }
  // With the child's end closed here, the test's own close of Caller is what the game sees as the
  // hang-up.
  close(pair[1]);
  close(deadPipe[0]);
  close(deadPipe[1]);
  return {pid, pair[0]};
}

// The exit status as a number, a signal as its negative; -1000 when the
// child did not end in time (it is killed then).
int WaitStatus(pid_t APid, int32_t ATimeoutMs) {
  // Polls with WNOHANG every 10 ms until the child is reaped or the deadline passes. After a
  // SIGKILL, the blocking waitpid reaps the child so no zombie is left.
  const int64_t deadline = TestNowMs() + ATimeoutMs;
  int status = 0;
  while (waitpid(APid, &status, WNOHANG) == 0) {
    if (TestNowMs() > deadline) {
      kill(APid, SIGKILL);
      waitpid(APid, &status, 0);
      return -1000;
    }
    TestSleepMs(10);
  }
  // A child ended by SIGTERM, 15, gives -15.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(NitrothTest, AHangUpWithAGoneReaderEndsInOrderAndKeepsTheVisit) {
  struct Case {
    const char* What;
    bool SocketMode;
  };
  const Case cases[] = {
      {"standard input/output mode, the caller hangs up", false},
      {"socket mode with a dead pipe as standard output", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write("Nitroth.CFG", kConfig);
    Dir.Write("Plyrfile.dta", kComputerLine);
    const std::vector<std::string> env = GameFastEnv(Today());
    // StartWithStdio writes no drop file, so the saved record carries an empty name, as the last
    // check expects.
    StdioChild child = StartWithStdio(Dir.Path(), c.SocketMode, env);
    ASSERT_GT(child.Pid, 0);
    // The prompt must arrive within 15 s before the caller hangs up.
    EXPECT_NE(TestReadUntil(child.Caller, kPrompt, 15000).find(kPrompt), std::string::npos);
    TestClose(child.Caller);
    // The game must exit by itself with 0 within 15 s; a kill by WaitStatus would give -1000.
    EXPECT_EQ(WaitStatus(child.Pid, 15000), 0);
    EXPECT_EQ(Dir.Read("Plyrfile.dta"), kComputerLine + NewRecordLine("") + "\n");
  }
}

// ---- Two nodes at once --------------------------------------------------------------------

TEST_F(NitrothTest, TwoNodesKeepBothChangesWhicheverEndsFirst) {
  struct Case {
    const char* What;
    bool AnnFirst;
    bool SecondHangsUp;
  };
  const Case cases[] = {
      {"Ann quits first, then Bob", true, false},
      {"Bob quits first, then Ann", false, false},
      {"Ann quits, then Bob hangs up", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write("Nitroth.CFG", kConfig);
    Dir.Write("Plyrfile.dta", kComputerLine);
    // The real clock: both sessions wait at their menus for a while.
    GameStart annStart = Start("Ann", 1);
    GameStart bobStart = Start("Bob", 2);
    // Only the seed is set, so the sessions run without GameFastEnv's settings. For that reason
    // the dates the records get are not checked below, only the fields before them.
    annStart.Env = bobStart.Env = {"DOORKIT_TEST_SEED=3"};
    GameNode ann(annStart);
    // Ann reaches the menu before Bob starts, and Bob before either quits, so each loaded the
    // roster while the other was in a session.
    ASSERT_TRUE(ann.WaitFor(kPrompt));
    GameNode bob(bobStart);
    ASSERT_TRUE(bob.WaitFor(kPrompt));
    // first and second are references to the two nodes, so the same steps serve both orders.
    GameNode& first = c.AnnFirst ? ann : bob;
    GameNode& second = c.AnnFirst ? bob : ann;
    first.Type("q");
    EXPECT_EQ(first.Finish().ExitCode, 0);
    if (c.SecondHangsUp) {
      second.StopSending();
    } else {
      second.Type("q");
    }
    EXPECT_EQ(second.Finish().ExitCode, 0);
    const std::string roster = Dir.Read("Plyrfile.dta");
    // One record each and three lines in all: neither node's save dropped or doubled the other's
    // record.
    EXPECT_EQ(GameCount(roster, "\"Computer                \""), 1);
    EXPECT_EQ(GameCount(roster, "\"Ann\" 10000 1 1 100 100 100 0 0 0 "), 1) << roster;
    EXPECT_EQ(GameCount(roster, "\"Bob\" 10000 1 1 100 100 100 0 0 0 "), 1) << roster;
    EXPECT_EQ(Lines(roster).size(), 3u);
  }
}

// The same new caller on two nodes at once is one player, whichever quits
// first.
TEST_F(NitrothTest, TheSameNewNameOnTwoNodesIsOneRecord) {
  for (const bool firstQuitsFirst : {true, false}) {
    SCOPED_TRACE(firstQuitsFirst ? "node 1 quits first" : "node 2 quits first");
    Dir.Write("Nitroth.CFG", kConfig);
    // Ann's record is dated 12/01/26, not today, so the final comparison also shows that neither
    // node rewrote it.
    Dir.Write("Plyrfile.dta", kComputerLine + "\"Ann\" 10000 1 1 100 100 100 0 0 0 12/01/26\n");
    GameNode one(Start("Twin", 1));
    ASSERT_TRUE(one.WaitFor(kPrompt));
    GameNode two(Start("Twin", 2));
    ASSERT_TRUE(two.WaitFor(kPrompt));
    GameNode& first = firstQuitsFirst ? one : two;
    GameNode& second = firstQuitsFirst ? two : one;
    first.Type("q");
    EXPECT_EQ(first.Finish().ExitCode, 0);
    second.Type("q");
    EXPECT_EQ(second.Finish().ExitCode, 0);
    const std::string roster = Dir.Read("Plyrfile.dta");
    // Twin is appended once, after Ann, whichever node saved last.
    EXPECT_EQ(roster, kComputerLine + "\"Ann\" 10000 1 1 100 100 100 0 0 0 12/01/26\n" +
                          NewRecordLine("Twin") + "\n");
  }
}

// ---- Sorting the roster ----------------------------------------------------------------------

// A first-visit caller whom the rankings' sort put near the top stays there
// in the saved roster, and so among the bulletin's ten.
TEST_F(NitrothTest, ANewRecordKeepsItsRankInTheSavedRosterAndTheBulletin) {
  Dir.Write("Nitroth.CFG", kConfig);
  // The date file gets the same day the fast clock gives.
  Dir.Write("Datefil.Dat", kTodayText + "\n");
  std::string roster = kComputerLine;
  std::vector<std::string> players;
  // Ten players, P1 to P10, with money falling from 5900 to 5000 in steps of 100, all below the
  // $10,000 of the computer and the new caller.
  for (int i = 1; i <= 10; ++i) {
    players.push_back("\"P" + std::to_string(i) + "\" " + std::to_string(6000 - 100 * i) +
                      " 1 1 100 100 100 0 0 0 12/01/26");
    roster += players.back() + "\n";
  }
  Dir.Write("Plyrfile.dta", roster);
  int code = -1;
  // r shows the rankings and . leaves them, then q quits.
  Session(Start("Nightowl"), "r.q", &code);
  EXPECT_EQ(code, 0);

  const std::vector<std::string> saved = Lines(Dir.Read("Plyrfile.dta"));
  // The computer, the ten players and the new record.
  ASSERT_EQ(saved.size(), 12u);
  std::vector<std::string> top = {saved[0], saved[1]};
  // Sorted here because the order between the two $10,000 records is left open.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{kComputerLine.substr(0, kComputerLine.size() - 1),
                                           NewRecordLine("Nightowl")}))
      << "the two with $10,000 first";
  // The ten players keep their order by money behind the two.
  EXPECT_EQ(std::vector<std::string>(saved.begin() + 2, saved.end()), players);

  const std::vector<std::string> bulletin = Lines(Dir.Read("bulletin.ans"));
  // The bulletin has 17 lines, and its ranked entries are at indexes 5 to 14.
  ASSERT_EQ(bulletin.size(), 17u);
  for (size_t i = 0; i < 10; ++i) {
    // The name between the record's first quote and the next one; the computer's keeps its padding
    // until it is trimmed below.
    const std::string name = saved[i].substr(1, saved[i].find('"', 1) - 1);
    std::string listed = GamePlainText(bulletin[5 + i]).substr(0, 18);
    // Trailing blanks are cut from the listed name, since the bulletin pads each name to its
    // column.
    listed.erase(listed.find_last_not_of(' ') + 1);
    EXPECT_EQ(listed, name.substr(0, name.find_last_not_of(' ') + 1)) << "entry " << i + 1;
  }
}

// A caller without a name (-N1 -S) cannot be searched for after the rankings'
// sort: their own new record stays theirs, and the player the sort put into
// their old slot is neither shown as theirs nor raced with.
TEST_F(NitrothTest, ACallerWithoutANameKeepsTheirRecordAfterTheRankings) {
  // Poor's $100 and the 4 after the three 100s set this record apart from a new caller's, so any
  // copy of it into the caller's place would show.
  const std::string poor = "\"Poor\" 100 1 1 100 100 100 4 0 0 12/01/26\n";
  Dir.Write("Nitroth.CFG", kConfig);
  Dir.Write("Datefil.Dat", kTodayText + "\n");
  Dir.Write("Plyrfile.dta", kComputerLine + poor);
  // No alias and so no drop file: the caller has no name to be searched by.
  GameNode node(Start());
  ASSERT_TRUE(node.Started());
  // r opens the rankings, . leaves them, and y opens the status screen.
  node.Type("r.y");
  ASSERT_TRUE(node.WaitFor(" Races Left Today. "));
  const TE2EResult result = GameRaceOnceAndQuit(node, ".GBY");
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitCode, 0);

  const std::string text = node.PlainReceived();
  const size_t status = text.find(" Player Name...... ");
  ASSERT_NE(status, std::string::npos);
  // The status screen's text, from its name line up to " Races Won".
  const std::string shown = text.substr(status, text.find(" Races Won", status) - status);
  EXPECT_EQ(shown.find("Poor"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" Cash............. $10,000"), std::string::npos) << shown;

  const std::string file = Dir.Read("Plyrfile.dta");
  EXPECT_EQ(Lines(file).size(), 3u) << file;
  EXPECT_EQ(GameCount(file, poor), 1) << "Poor's record is untouched\n" << file;
  // The caller's record is the one with an empty name. It is looked for after a newline so that
  // the match starts a line.
  const size_t mine = file.find("\n\"\" ");
  ASSERT_NE(mine, std::string::npos) << file;
  const std::string line = file.substr(mine + 1, file.find('\n', mine + 1) - mine - 1);
  // The last 11 characters are a blank, 1, a blank and the 8-character date: the caller's one
  // race, dated today.
  EXPECT_EQ(line.substr(line.size() - 11), " 1 " + kTodayText) << "the caller's race: " << line;
}

// ---- Damaged and full rosters ----------------------------------------------------------------

TEST_F(NitrothTest, ADamagedRosterIsReportedAndTheGameGoesOn) {
  Dir.Write("Nitroth.CFG", kConfig);
  // Each line is damaged a different way: no quotes; money "12,5" and too few fields; an empty
  // line; too many fields; a name of raw bytes ending in "\r\n"; and 2000 quotes in a row.
  Dir.Write("Plyrfile.dta",
            "garbage\n"
            "\"Ann\" 12,5 1 1\n"
            "\n"
            "\"Eve\" 1 2 3 4 5 6 7 8 9 10 11\n"
            "\"\xff\xfe\x01\x1b[2J\" 5 x y\r\n" +
                std::string(2000, '"') + "\n");
  int code = -1;
  const std::string text = GamePlainText(Session(Start("Ann"), "q", &code));
  EXPECT_EQ(code, 0);
  // The garbage line and the empty line fail the format, Eve's line fails the field split, and no
  // line names the computer.
  const char* messages[] = {
      "Error: Invalid format in line: garbage\r\n",
      "Error: Invalid format in line: \r\n",
      "Error: Failed to split fields in line: \"Eve\" 1 2 3 4 5 6 7 8 9 10 11\r\n",
      "Warning: Plyrfile.dta held no computer opponent; a new one was added.\r\n",
      "Writing Bulletin and Returning to Local Mode\r\n",
  };
  for (const char* message : messages) EXPECT_NE(text.find(message), std::string::npos) << message;
  const std::vector<std::string> roster = Lines(Dir.Read("Plyrfile.dta"));
  // Ann, the raw-byte name and the quotes survive. The three rejected lines are gone, and a new
  // computer record follows the survivors.
  ASSERT_EQ(roster.size(), 4u);
  // Ann is the caller and was found, not added again. "12,5" gives 0, the missing fields take
  // their defaults, and no date follows the last blank.
  EXPECT_EQ(roster[0], "\"Ann\" 0 1 1 100 100 100 0 0 0 ") << "the defaults of the missing fields";
  // The money 5 is read, and "x" and "y" become 0.
  EXPECT_EQ(roster[1], "\"\xff\xfe\x01\x1b[2J\" 5 0 0 100 100 100 0 0 0 ");
  EXPECT_EQ(roster[2], "\"" + std::string(24, '"') + "\" 0 0 0 100 100 100 0 0 0 ")
      << "a long line of quotes: its first 255 characters, a name cut to 24";
  EXPECT_EQ(roster[3].substr(0, 27), "\"Computer                \" ");
}

TEST_F(NitrothTest, TheLastFreeSlotIsTakenAndAFullRosterTurnsANewCallerAway) {
  Dir.Write("Nitroth.CFG", kConfig);
  std::string full = kComputerLine;
  // Players 2 through 299 plus the computer make 299 records, one short of the 300 the game holds.
  for (int i = 2; i <= 299; ++i) full += "\"P" + std::to_string(i) + "\" 1 1 1 100 100 100 0 0 0 12/01/26\n";
  Dir.Write("Plyrfile.dta", full);
  // Newbie takes the last slot.
  Session(Start("Newbie"), "q");
  std::vector<std::string> roster = Lines(Dir.Read("Plyrfile.dta"));
  ASSERT_EQ(roster.size(), 300u);
  EXPECT_EQ(roster[299], NewRecordLine("Newbie"));

  const std::string before = Dir.Read("Plyrfile.dta");
  int code = -1;
  // The blank answers the "Press Any Key.." under the full-roster message.
  const std::string bytes = Session(Start("Late"), " ", &code);
  const std::string text = GamePlainText(bytes);
  EXPECT_EQ(code, 0);
  // Each line whole within 79 columns: none breaks at the screen's edge.
  GameScreen screen;
  // The screen is fed only up to the prompt that follows the full-roster message.
  screen.Feed(bytes.substr(0, bytes.find(" Press Any Key.. ", bytes.find("roster is full"))));
  const int row = screen.FindRow("The roster is full");
  ASSERT_GT(row, 0);
  // Whole rows are compared, so each sentence must stand on one row with a blank before it.
  EXPECT_EQ(screen.Row(row), " The roster is full: 300 players.");
  EXPECT_EQ(screen.Row(row + 1), " There is no room for a new player until the next game.");
  EXPECT_EQ(text.find(kPrompt), std::string::npos) << "no main menu for a caller without a record";
  EXPECT_EQ(Dir.Read("Plyrfile.dta"), before);
}

// ---- Local mode -------------------------------------------------------------------------------

TEST_F(NitrothTest, LocalModeWithoutAConfigurationFileReturnsToUnknownBbs) {
  // No configuration file is written, and the game runs locally with only a seed in its
  // environment.
  GameLocal game(NITROTH_BIN, Dir.Path(), {"DOORKIT_TEST_SEED=1"});
  ASSERT_TRUE(game.WaitFor("Name or handle"));
  game.Type("\r");  // the login's default name
  ASSERT_TRUE(game.WaitFor(" Press Any Key.. "));
  game.Type(" ");
  ASSERT_TRUE(game.WaitFor(kPrompt));
  game.Type("q");
  // With no configuration, the BBS is named "Unknown BBS".
  ASSERT_TRUE(game.WaitFor("Writing Bulletin and Returning to Unknown BBS\r\n"));
  int code = -1;
  EXPECT_TRUE(game.Finish(code));
  EXPECT_EQ(code, 0);
  // The local caller's default name is saved as SYSOP with the new-record values.
  EXPECT_EQ(GameCount(Dir.Read("Plyrfile.dta"), "\"SYSOP\" 10000 1 1 100 100 100 0 0 0 "), 1);
}

}  // namespace

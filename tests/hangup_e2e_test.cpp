// A caller can be gone at any prompt: for every place the game waits for the
// caller, a dropped connection, the BBS's SIGHUP and its SIGTERM each end the
// door with exit code 0 within a few seconds, and the visit's changes are on
// disk afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "game_e2e.h"
#include "platform.h"
#include "testdir.h"
#include "testio.h"

namespace {

const std::string kConfig = "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n";
const std::string kComputerLine =
    "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/01/26\n";
const std::string kCallerLine = "\"Nightowl\" 10000 1 1 100 100 100 0 0 0 12/14/26\n";

double Today() { return EncodeDateTime(2026, 12, 14); }

// What a row's visit must have left in the roster file.
using RosterCheck = void (*)(const std::string& ARoster);

void CallerRecordSaved(const std::string& ARoster) {
  EXPECT_EQ(ARoster, kComputerLine + kCallerLine) << "the new caller's record is saved";
}

void NewGameSaved(const std::string& ARoster) {
  EXPECT_EQ(ARoster.rfind("\"Computer                \" 10000 ", 0), 0u) << ARoster;
  EXPECT_EQ(ARoster.find('\n'), ARoster.size() - 1) << "the new game's roster: the computer alone";
}

struct Prompt {
  const char* What;
  bool FirstRun;       // an empty folder; otherwise the configuration and the computer
  const char* Keys;    // typed once the first main menu (or the new-game key) waits
  const char* Marker;  // the text that shows the prompt is there ...
  int MarkerCount;     // ... this many times
  RosterCheck Check;
};

const Prompt kPrompts[] = {
    {"the new-game key", true, "", " Press Any Key.. ", 1, NewGameSaved},
    {"the main menu", false, "", " Selection? =>", 1, CallerRecordSaved},
    {"the main menu after a screen", false, "y", " Selection? =>", 2, CallerRecordSaved},
};

struct EndOfLine {
  const char* What;
  int Signal;  // 0: the caller's connection drops
};

const EndOfLine kEndings[] = {
    {"the connection drops", 0},
    {"SIGHUP", SIGHUP},
    {"SIGTERM", SIGTERM},
};

TEST(HangUpTest, EveryPromptEndsInOrderWhateverEndsTheLine) {
  for (const Prompt& prompt : kPrompts) {
    for (const EndOfLine& ending : kEndings) {
      SCOPED_TRACE(std::string(prompt.What) + ", " + ending.What);
      TestTempDir dir("nitroth-hangup");
      if (!prompt.FirstRun) {
        dir.Write("Nitroth.CFG", kConfig);
        dir.Write("Plyrfile.dta", kComputerLine);
      }
      GameStart start;
      start.Program = NITROTH_BIN;
      start.Dir = dir.Path();
      start.DropFile = true;
      start.Alias = "Nightowl";
      start.Env = GameFastEnv(Today());
      GameNode node(start);
      ASSERT_TRUE(node.Started());
      if (!prompt.FirstRun) {
        ASSERT_TRUE(node.WaitFor(" Selection? =>"));
      }
      node.Type(prompt.Keys);
      ASSERT_TRUE(node.WaitFor(prompt.Marker, prompt.MarkerCount)) << node.PlainReceived();
      const int64_t endedAt = TestNowMs();
      if (ending.Signal == 0) {
        node.StopSending();
      } else {
        node.Signal(ending.Signal);
      }
      const TE2EResult result = node.Finish(5000);
      ASSERT_TRUE(result.Exited) << "still running 5 s after the end of the line";
      EXPECT_EQ(result.ExitCode, 0);
      EXPECT_LT(TestNowMs() - endedAt, 4000);
      prompt.Check(dir.Read("Plyrfile.dta"));
    }
  }
}

}  // namespace

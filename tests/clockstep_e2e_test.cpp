// The game started as a BBS starts it, on the real clock, under a time-zone
// rule that steps the local clock an hour a few seconds into the session:
// back on one node (summer time ends), forward on the other (it begins).
// Both callers sit at the main menu across the step with half an hour left,
// and neither session ends: the next key still gets the menu's answer.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "game_e2e.h"
#include "game_support.h"

namespace {

const std::string kConfig = "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n";
const std::string kComputerLine =
    "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/01/26\n";
const std::string kPrompt = " Selection? =>";
constexpr time_t kStepAfterSeconds = 5;
constexpr int32_t kMinutesLeft = 30;

// "hh:mm:ss" of a second of the day; the hours may pass 23 (the next day).
std::string ClockText(int64_t ASecond) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(ASecond / 3600),
                static_cast<int>(ASecond / 60 % 60), static_cast<int>(ASecond % 60));
  return text;
}

// A local time an hour ahead of UTC in summer time (XDT) and at UTC outside
// it (XST), its rule written for the UTC second AAt. Days are counted from 0
// on 1 January, leap days included; a rule's time is local time.
std::string StepRule(time_t AAt, bool AForward) {
  struct tm utc;
  gmtime_r(&AAt, &utc);
  const std::string day = std::to_string(utc.tm_yday);
  const int64_t second = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
  // Forward: summer time begins at AAt and lasts to the year's end. Back: it
  // began at midnight and ends at AAt, which is an hour later in its time.
  return AForward ? "XST0XDT," + day + "/" + ClockText(second) + ",J365/23:59:59"
                  : "XST0XDT," + day + "/0," + day + "/" + ClockText(second + 3600);
}

// The local clock's lead on UTC under ARule at ATime, in seconds.
long OffsetUnder(const std::string& ARule, time_t ATime) {
  const char* before = std::getenv("TZ");
  const std::string saved = before != nullptr ? before : "";
  setenv("TZ", ARule.c_str(), 1);
  tzset();
  struct tm local;
  localtime_r(&ATime, &local);
  if (before != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return local.tm_gmtoff;
}

GameStart Caller(const std::string& ADir, const std::string& AAlias, int32_t ANode,
                 const std::string& ARule) {
  GameStart start;
  start.Program = NITROTH_BIN;
  start.Dir = ADir;
  start.Node = ANode;
  start.DropFile = true;
  start.Alias = AAlias;
  start.Minutes = kMinutesLeft;
  start.Env = {"TZ=" + ARule, "DOORKIT_TEST_SEED=1"};
  return start;
}

TEST(ClockStepE2ETest, ASessionAtTheMenuOutlivesAClockStepEitherWay) {
  GameWorkDir dir;
  dir.Write("Nitroth.CFG", kConfig);
  dir.Write("Plyrfile.dta", kComputerLine);
  time_t at = time(nullptr) + kStepAfterSeconds;
  if (at % 86400 < 2) at += 2;  // the second before the step is on the same day
  struct Side {
    const char* What;
    bool Forward;
    const char* Alias;
  };
  const Side sides[] = {{"the clock back an hour", false, "Ann"},
                        {"the clock on an hour", true, "Bob"}};
  std::unique_ptr<GameNode> nodes[2];
  for (int i = 0; i < 2; ++i) {
    const std::string rule = StepRule(at, sides[i].Forward);
    ASSERT_EQ(OffsetUnder(rule, at + 1) - OffsetUnder(rule, at - 1), sides[i].Forward ? 3600 : -3600)
        << rule << ": the rule does not step the clock";
    nodes[i] = std::make_unique<GameNode>(Caller(dir.Path(), sides[i].Alias, i + 1, rule));
    ASSERT_TRUE(nodes[i]->Started());
  }
  for (auto& node : nodes) ASSERT_TRUE(node->WaitFor(kPrompt));
  ASSERT_LT(time(nullptr), at) << "the menu came after the step";
  // Past the step, and past the session checks that would have ended it.
  std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(at + 3));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(sides[i].What);
    GameNode& node = *nodes[i];
    node.Type("y");
    EXPECT_TRUE(node.WaitFor("Your Status", 1, 5000)) << node.PlainReceived();
    EXPECT_TRUE(node.WaitFor(" Press Any Key.. ", 1, 5000));
    node.Type(" ");
    EXPECT_TRUE(node.WaitFor(kPrompt, 2, 5000));
    node.Type("q");
    const TE2EResult result = node.Finish();
    EXPECT_TRUE(result.Exited);
    EXPECT_EQ(result.ExitCode, 0);
    const std::string text = node.PlainReceived();
    EXPECT_EQ(text.find("Idle Time Limit Exceeded"), std::string::npos) << text;
    EXPECT_EQ(text.find("Your Time Has Expired"), std::string::npos) << text;
    EXPECT_NE(text.find("Writing Bulletin and Returning to Local Mode"), std::string::npos);
  }
}

}  // namespace

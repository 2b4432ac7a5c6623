// The door turns TCP_NODELAY on for its run on the socket the BBS hands
// over, and on every way out puts back the setting it found, since the BBS
// keeps the socket afterwards. The test keeps its own descriptor of the
// door's end, as the BBS does, and reads the option there.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

#include "game_e2e.h"
#include "platform.h"
#include "socketpair_helpers.h"
#include "testdir.h"

namespace {

const std::string kConfig = "Default SysOp\nDefault BBS\n10\n0\n60\n0\n0\n1\n1\n";
const std::string kComputerLine =
    "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/01/26\n";

enum class End { Quit, HangUp, Idle, TimeUp, Signal };

struct WayOut {
  const char* What;
  End How;
  const char* Shown;  // what the caller sees of it, empty when nothing
  int Sig = 0;
};

// Idle and time-up come on the fake clock: 300 s without a key, and a
// caller's time of one minute (less than the idle limit) in the drop file.
const WayOut kWaysOut[] = {
    {"Quit", End::Quit, "Writing Bulletin and Returning to "},
    {"HangUp", End::HangUp, ""},
    {"IdleLimit", End::Idle, "Idle Time Limit Exceeded."},
    {"TimeUp", End::TimeUp, "Your Time Has Expired."},
    {"SIGTERM", End::Signal, "", SIGTERM},
    {"SIGHUP", End::Signal, "", SIGHUP},
};

void RunOnce(const WayOut& AWay, bool AFound) {
  TestTempDir dir("nitroth-nodelay");
  dir.Write("Nitroth.CFG", kConfig);
  dir.Write("Plyrfile.dta", kComputerLine);
  GameStart start;
  start.Program = NITROTH_BIN;
  start.Dir = dir.Path();
  start.DropFile = true;
  start.Alias = "Nightowl";
  start.Minutes = AWay.How == End::TimeUp ? 1 : 60;
  start.Env = GameFastEnv(EncodeDateTime(2026, 12, 14));
  start.NoDelay = AFound;
  start.KeepDoorEnd = true;
  GameNode node(start);
  ASSERT_TRUE(node.Started());
  ASSERT_EQ(TestNoDelay(node.DoorEnd()), AFound ? 1 : 0) << "as the BBS left it";
  ASSERT_TRUE(node.WaitFor(" Selection? =>")) << node.PlainReceived();
  EXPECT_EQ(TestNoDelay(node.DoorEnd()), 1) << "while the door runs";
  switch (AWay.How) {
    case End::Quit:
      node.Type("q");
      break;
    case End::HangUp:
      node.StopSending();
      break;
    case End::Idle:
    case End::TimeUp:
      break;
    case End::Signal:
      node.Signal(AWay.Sig);
      break;
  }
  const TE2EResult result = node.Finish(15000);
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_NE(node.PlainReceived().find(AWay.Shown), std::string::npos) << node.PlainReceived();
  EXPECT_EQ(TestNoDelay(node.DoorEnd()), AFound ? 1 : 0) << "back as found after the door";
}

void PrintTo(const WayOut& AWay, std::ostream* AOut) { *AOut << AWay.What; }

class NoDelayEndToEnd : public ::testing::TestWithParam<WayOut> {};

TEST_P(NoDelayEndToEnd, OnWhileTheDoorRunsAndAsFoundAfterwards) {
  for (const bool found : {false, true}) {
    SCOPED_TRACE(found ? "on before" : "off before");
    RunOnce(GetParam(), found);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, NoDelayEndToEnd, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& AInfo) {
                           return std::string(AInfo.param.What);
                         });

}  // namespace

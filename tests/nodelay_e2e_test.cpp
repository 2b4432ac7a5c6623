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

const std::string kMenuPrompt = " Selection? =>";

struct WayOut {
  const char* What;
  End How;
  const char* Shown;  // all the caller sees after the menu: a wrong end shows another farewell
  const char* Local;  // all the BBS's screen shows
  int Sig = 0;
};

// Idle and time-up come on the fake clock: 300 s without a key, and a
// caller's time of one minute (less than the idle limit) in the drop file.
const WayOut kWaysOut[] = {
    {"Quit", End::Quit, "Writing Bulletin and Returning to Local Mode", ""},
    {"HangUp", End::HangUp, "", "Caller Dropped Carrier.  Returning To BBS..."},
    {"IdleLimit", End::Idle, "Idle Time Limit Exceeded.  Returning To BBS...", ""},
    {"TimeUp", End::TimeUp, "Your Time Has Expired.  Returning To BBS...", ""},
    {"SIGTERM", End::Signal, "", "", SIGTERM},
    {"SIGHUP", End::Signal, "", "", SIGHUP},
};

// Without the blank lines and blanks around it.
std::string Trimmed(const std::string& AText) {
  const char* blanks = " \r\n";
  const size_t first = AText.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return AText.substr(first, AText.find_last_not_of(blanks) - first + 1);
}

std::string AfterLastMenu(const std::string& AText) {
  const size_t menu = AText.rfind(kMenuPrompt);
  return menu == std::string::npos ? AText : AText.substr(menu + kMenuPrompt.size());
}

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
  ASSERT_TRUE(node.Started()) << "with TCP_NODELAY as the BBS left it";
  ASSERT_TRUE(node.WaitFor(kMenuPrompt)) << node.PlainReceived();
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
  EXPECT_EQ(Trimmed(AfterLastMenu(node.PlainReceived())), AWay.Shown) << node.PlainReceived();
  EXPECT_EQ(Trimmed(result.Stdout), AWay.Local);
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

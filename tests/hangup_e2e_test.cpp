// A caller can be gone at any prompt: for every place the game waits for the
// caller, a dropped connection, the BBS's SIGHUP and its SIGTERM each end the
// door with exit code 0 within a few seconds, and the visit's changes are on
// disk afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game_e2e.h"
#include "platform.h"
#include "roster.h"
#include "stringutils.h"
#include "testdir.h"
#include "testio.h"

namespace {

// A race step of 10 ms keeps the races short.
const std::string kConfig = "Default SysOp\nDefault BBS\n10\n0\n60\n0\n0\n1\n1\n";
const std::string kComputerLine =
    "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/01/26\n";

double Today() { return EncodeDateTime(2026, 12, 14); }

// The record of AName in the roster file; false when there is none.
bool FindRecord(const std::string& ARoster, const std::string& AName, Players& ARecord) {
  size_t pos = 0;
  std::string line, message;
  bool found = false;
  while (NextLine(ARoster, pos, line)) {
    Players record;
    if (ParseRosterLine(line, record, message) && record.Name == AName) {
      EXPECT_FALSE(found) << AName << " is in the roster twice";
      ARecord = record;
      found = true;
    }
  }
  return found;
}

// What a row's visit must have left in the roster file.
enum class Left {
  NewGame,      // the new game's roster: the computer alone
  NewRecord,    // the caller's new record, as made
  Record,       // the caller's record, whatever was bought
  RaceRun,      // the caller's record with the race run
};

void CheckRoster(const std::string& ARoster, Left ALeft) {
  if (ALeft == Left::NewGame) {
    EXPECT_EQ(ARoster.rfind("\"Computer                \" 10000 ", 0), 0u) << ARoster;
    EXPECT_EQ(ARoster.find('\n'), ARoster.size() - 1) << ARoster;
    return;
  }
  Players caller;
  ASSERT_TRUE(FindRecord(ARoster, "Nightowl", caller)) << "the caller's record is lost\n" << ARoster;
  if (ALeft == Left::NewRecord) {
    caller.PlyrDate.clear();  // today's, on the real clock
    EXPECT_EQ(RosterLine(caller), "\"Nightowl\" 10000 1 1 100 100 100 0 0 0 \n");
  }
  if (ALeft == Left::RaceRun) {
    EXPECT_EQ(caller.RaceCnt, 1) << "the race is lost\n" << ARoster;
    EXPECT_EQ(caller.Won + caller.Lost, 1) << "the race's result is lost\n" << ARoster;
  }

}

// Keys, then the text that shows they had their effect.
struct Step {
  std::string Keys;
  std::string Marker;
  int Count = 1;      // the marker's count in everything received so far
  bool Host = false;  // typed by the caller who hosts, not the one tested
};

struct Prompt {
  const char* What;
  std::vector<Step> Steps;  // from the first main menu (the start, on a first run)
  Left Check;
  bool FirstRun = false;     // an empty folder
  bool RealClock = false;    // the race lights and the live race run on the clock
  std::vector<Step> Host{};    // a second caller who hosts a live race first
  std::vector<std::pair<std::string, std::string>> Files{};  // written before the start
  int32_t EndMs = 5000;      // the longest the end may take

  Prompt OnFirstRun() const { return With([](Prompt& A) { A.FirstRun = true; }); }
  Prompt OnRealClock() const { return With([](Prompt& A) { A.RealClock = true; }); }
  Prompt WithHost(const std::vector<Step>& ASteps) const {
    return With([&](Prompt& A) { A.Host = ASteps; A.RealClock = true; });
  }
  Prompt WithFile(const std::string& AName, const std::string& AText) const {
    return With([&](Prompt& A) { A.Files.emplace_back(AName, AText); });
  }
  Prompt EndingWithin(int32_t AMs) const { return With([&](Prompt& A) { A.EndMs = AMs; }); }

  template <typename F>
  Prompt With(F AChange) const {
    Prompt copy = *this;
    AChange(copy);
    return copy;
  }
};

Prompt Row(const char* AWhat, std::vector<Step> ASteps, Left ACheck) {
  return Prompt{AWhat, std::move(ASteps), ACheck};
}

std::string PersonalNewsFor(const std::string& AName) {
  std::string winner = AName, racer = "Computer";
  winner.resize(24, ' ');
  racer.resize(24, ' ');
  return winner + racer + " 5.00000000000000E+0002\n";
}

// The computer and more players than one page shows.
std::string ManyPlayers(int32_t ACount) {
  std::string roster = kComputerLine;
  for (int32_t i = 1; i < ACount; ++i) {
    roster += "\"Player " + std::to_string(i) + "\" " + std::to_string(20000 + i) +
              " 2 2 90 90 90 3 2 1 12/01/26\n";
  }
  return roster;
}

std::string ManyFamers(int32_t ACount) {
  std::string famers;
  for (int32_t i = 0; i < ACount; ++i) {
    famers += "Famer" + std::to_string(i) + " " + std::to_string(900000 - i) + " 11/01/26\n";
  }
  return famers;
}

const Step kTrack = {"g", "Race Track Options"};
const Step kPit = {"g", "Pit Row Options"};
const Step kReady = {"b", "Ready to RACE ??? "};
const Step kLights = {"y", "Press <Enter> on Green Light"};
const std::vector<Step> kHosting = {{"m", "Selection? => "}, {"h", "Waiting for an opponent to join"}};
const std::vector<Step> kJoined = {{"m", "Selection? => "},
                                   {"j", "Join this race? (Y/N)"},
                                   {"y", "Press ENTER when ready"}};
const Step kHostReady = {"\r", "Press ENTER when ready", 1, true};

const Prompt kPrompts[] = {
    Row("the new-game key", {{"", " Press Any Key.. "}}, Left::NewGame).OnFirstRun(),
    Row("the main menu", {{"", " Selection? =>"}}, Left::NewRecord),
    Row("the status screen", {{"y", "Your Status"}, {"", " Press Any Key.. "}}, Left::NewRecord),
    Row("the instructions", {{"i", "Instructions For Playing"}, {"", " Press Any Key.. "}},
        Left::NewRecord),
    Row("the rankings", {{"r", " Press Any Key.. "}}, Left::NewRecord),
    Row("the hall of fame", {{"h", "Hall of Fame Is Empty"}, {"", " Press Any Key.. "}},
        Left::NewRecord),
    Row("the daily news", {{"n", "Press Any Key to Continue"}}, Left::NewRecord)
        .WithFile("recentnews.txt", "14|Ann won a race\n"),
    Row("the personal news", {{"g", " Press Any Key.. "}}, Left::NewRecord)
        .WithFile("RaceNews.Dta", PersonalNewsFor("Nightowl")),
    Row("the rankings' More prompt", {{"r", "  More "}}, Left::NewRecord)
        .WithFile("Plyrfile.dta", ManyPlayers(30)),
    Row("the hall of fame's More prompt", {{"h", "  More "}}, Left::NewRecord)
        .WithFile("Race.Hof", ManyFamers(20)),
    Row("the race-track menu", {kTrack, {"", "Selection?  "}}, Left::NewRecord),
    Row("the pit-row menu", {kTrack, kPit}, Left::NewRecord),
    Row("the ready prompt", {kTrack, kReady}, Left::NewRecord),
    Row("the start lights", {kTrack, kReady, kLights}, Left::Record).OnRealClock(),
    Row("the race's final Enter", {kTrack, kReady, kLights, {"\r", "Press [Enter]"}},
        Left::RaceRun),
    Row("the opponent question", {kTrack, {"s", " Race Against "}}, Left::NewRecord),
    Row("the wager choice", {kTrack, {"w", " Placing a Wager...."}}, Left::NewRecord),
    Row("the wager field",
        {kTrack, {"w", " Placing a Wager...."}, {"1", " Enter Wager Amount..$ "}}, Left::NewRecord),
    Row("the fuel question", {kTrack, kPit, {"f", "Want to Fill'er Up ??"}}, Left::NewRecord),
    Row("the fuel's Enter", {kTrack, kPit, {"f", "Want to Fill'er Up ??"}, {"y", "Press [Enter]"}},
        Left::Record),
    Row("the tires question", {kTrack, kPit, {"t", "Want to Buy New Tires ??"}}, Left::NewRecord),
    Row("the car offer", {kTrack, kPit, {"c", "Buy a New "}}, Left::NewRecord),
    Row("the engine offer", {kTrack, kPit, {"e", "Buy a New "}}, Left::NewRecord),
    Row("the engine's Enter", {kTrack, kPit, {"e", "Buy a New "}, {"y", "Press [Enter]"}},
        Left::Record),
    Row("the extra-race question", {kTrack, kPit, {"r", "Do you want to proceed? "}},
        Left::NewRecord),
    Row("the agent question", {kTrack, kPit, {"s", "Want to Hire the Agent? "}}, Left::NewRecord),
    Row("the car status box", {kTrack, kPit, {"l", "Your Car Status"}}, Left::NewRecord),
    Row("the lobby menu", {{"m", "Multiplayer Racing Menu"}, {"", "Selection? => "}},
        Left::NewRecord)
        .OnRealClock(),
    Row("the host's wait", kHosting, Left::NewRecord).OnRealClock(),
    Row("the join question", {{"m", "Selection? => "}, {"j", "Join this race? (Y/N)"}},
        Left::NewRecord)
        .WithHost(kHosting),
    Row("the live race's ready phase", kJoined, Left::NewRecord).WithHost(kHosting),
    Row("the live race's lights", {kJoined[0], kJoined[1], kJoined[2], kHostReady, {"\r", "Get Ready!"}},
        Left::Record)
        .WithHost(kHosting),
    // The other car may come home first: then the hang-up is found after
    // the race and its result's pauses.
    Row("the live race loop",
        {kJoined[0], kJoined[1], kJoined[2], kHostReady, {"\r", "GO!"}, {"\r", "GO!", 1, true}},
        Left::Record)
        .WithHost(kHosting)
        .EndingWithin(9000),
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

GameStart StartIn(const TestTempDir& ADir, const std::string& AAlias, int32_t ANode,
                  bool ARealClock) {
  GameStart start;
  start.Program = NITROTH_BIN;
  start.Dir = ADir.Path();
  start.Node = ANode;
  start.DropFile = true;
  start.Alias = AAlias;
  start.Env = ARealClock ? std::vector<std::string>{"DOORKIT_TEST_SEED=1"} : GameFastEnv(Today());
  return start;
}

// Plays ASteps, each on ANode or, for a host's step, on AHost; false (with
// the reason traced) when a marker never came.
bool Play(GameNode& ANode, GameNode* AHost, const std::vector<Step>& ASteps) {
  for (const Step& step : ASteps) {
    GameNode& node = step.Host && AHost != nullptr ? *AHost : ANode;
    node.Type(step.Keys);
    if (!node.WaitFor(step.Marker, step.Count)) {
      ADD_FAILURE() << "never came: " << step.Marker << "\n" << node.PlainReceived();
      return false;
    }
  }
  return true;
}

void RunRow(const Prompt& APrompt, const EndOfLine& AEnding) {
  TestTempDir dir("nitroth-hangup");
  if (!APrompt.FirstRun) {
    dir.Write("Nitroth.CFG", kConfig);
    dir.Write("Plyrfile.dta", kComputerLine);
  }
  for (const auto& [name, text] : APrompt.Files) dir.Write(name, text);
  std::unique_ptr<GameNode> host;
  if (!APrompt.Host.empty()) {
    host = std::make_unique<GameNode>(StartIn(dir, "Hostess", 2, APrompt.RealClock));
    ASSERT_TRUE(host->WaitFor(" Selection? =>"));
    ASSERT_TRUE(Play(*host, nullptr, APrompt.Host));
  }
  GameNode node(StartIn(dir, "Nightowl", 1, APrompt.RealClock));
  ASSERT_TRUE(node.Started());
  if (!APrompt.FirstRun) {
    ASSERT_TRUE(node.WaitFor(" Selection? =>"));
  }
  ASSERT_TRUE(Play(node, host.get(), APrompt.Steps));
  const int64_t endedAt = TestNowMs();
  if (AEnding.Signal == 0) {
    node.StopSending();
  } else {
    node.Signal(AEnding.Signal);
  }
  const TE2EResult result = node.Finish(APrompt.EndMs + 2000);
  ASSERT_TRUE(result.Exited) << "still running long after the end of the line";
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_LT(TestNowMs() - endedAt, APrompt.EndMs) << "the end took too long";
  if (host) {
    // The partner is left alone in the race or the lobby: it must get back
    // to its menus and out in order too.
    host->StopSending();
    const TE2EResult partner = host->Finish(40000);
    EXPECT_TRUE(partner.Exited);
    EXPECT_EQ(partner.ExitCode, 0);
  }
  CheckRoster(dir.Read("Plyrfile.dta"), APrompt.Check);
}

void PrintTo(const Prompt& APrompt, std::ostream* AOut) { *AOut << APrompt.What; }

class HangUpTest : public ::testing::TestWithParam<Prompt> {};

TEST_P(HangUpTest, EndsInOrderWhateverEndsTheLine) {
  for (const EndOfLine& ending : kEndings) {
    SCOPED_TRACE(ending.What);
    RunRow(GetParam(), ending);
  }
}

std::string RowName(const ::testing::TestParamInfo<Prompt>& AInfo) {
  std::string name;
  for (const char c : std::string(AInfo.param.What)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryPrompt, HangUpTest, ::testing::ValuesIn(kPrompts), RowName);

}  // namespace

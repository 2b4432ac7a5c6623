// One race against the opponent, played by a caller who answers the door as
// it runs: the ready prompt and the wager cut, the rich caller's wear, the
// start lights and red lights, cars unfit to start, the ticks, the failures
// on screen and in the news, both cars' wear and upkeep, the purse, both
// kinds of wager, and the number and order of the random draws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "door.h"
#include "game_e2e.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "helpers.h"
#include "news.h"
#include "numbers.h"
#include "platform.h"
#include "race.h"
#include "race_caller.h"
#include "racetrack.h"
#include "roster.h"
#include "sharedfile.h"
#include "wagers.h"

namespace {

const std::string kComputer = "Computer                ";
const std::string kGreenDone = "\x1b[22;20f";  // the lights' prompt goes: the last test is past

Players Rec(const std::string& AName, double AMoney, int ACar, int AEngine, int32_t AWear,
            int32_t AFuel, int32_t ATires) {
  Players p;
  p.Name = AName;
  p.Money = AMoney;
  p.Car = static_cast<uint8_t>(ACar);
  p.Engine = static_cast<uint8_t>(AEngine);
  p.EngineWear = AWear;
  p.Fuel = AFuel;
  p.Tires = ATires;
  return p;
}

std::vector<std::string> NewsLines() {
  std::string contents, error;
  ReadWholeFile(NewsFileName, contents, error);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = contents.find('\n'); end != std::string::npos; end = contents.find('\n', start)) {
    lines.push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The next ACount draws of the generator from ASeed.
std::vector<double> Draws(uint32_t ASeed, int ACount) {
  PlatformSetSeed(ASeed);
  std::vector<double> draws;
  for (int i = 0; i < ACount; ++i) draws.push_back(PlatformRandom());
  PlatformSetSeed(ASeed);
  return draws;
}

void ClearNews() {
  std::string error;
  RemoveFile(NewsFileName, error);
}

uint8_t Colour(double ADraw) { return static_cast<uint8_t>(Round(1 + 5 * ADraw)); }

class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameResetRoster();
    PlayerCnt = 3;
    Player[1] = Rec(kComputer, 10000, 3, 5, 72, 88, 61);
    Player[2] = Rec("Nightowl", 23450, 2, 3, 90, 80, 90);
    Player[3] = Rec("Bob Racer               ", 50000, 4, 4, 95, 90, 95);
    PN = 2;
    PN2 = 1;
    TypWager = 1;
    BRec.UName = "Nightowl";
    DelaySetting = 0;
    PlatformSetSeed(7);
  }
  void TearDown() override {
    GameResetRoster();
    DelaySetting = 100;
  }

  // The keys of a caller who says yes, then waits for green (or presses a
  // key ahead of it for a red light) and presses Enter at the end.
  void OnGreen() {
    Caller.Type("Y");
    Caller.When("Press <Enter> on Green Light", "");
    Caller.When(kGreenDone, " ");
    Caller.When("Press [Enter]", "\r");
  }
  void RedLight() {
    Caller.Type("Yx");
    Caller.When("Press [Enter]", "\r");
  }
  void NeverStarts() {
    Caller.Type("Y");
    Caller.When("Press [Enter]", "\r");
  }

  // Runs the race; the screen returned is the one at its closing
  // "Press [Enter]", before the menu area is cleared.
  GameScreen Race() {
    DoRace();
    Bytes = Caller.Output();
    EXPECT_EQ(Caller.Pending(), 0u) << "the race ended before the caller's last step";
    const size_t end = Bytes.rfind("Press [Enter]");
    GameScreen screen;
    screen.Feed(Bytes.substr(0, end));
    return screen;
  }
  GameScreen Final() const {
    GameScreen screen;
    screen.Feed(Bytes);
    return screen;
  }

  static std::string From(const GameScreen& AScreen, int AColumn, int ARow) {
    const std::string row = AScreen.Row(ARow);
    return row.size() < static_cast<size_t>(AColumn) ? "" : row.substr(AColumn - 1);
  }

  Players& P() { return Player[PN]; }
  Players& Q() { return Player[PN2]; }

  GameWorkDir Dir;
  RaceCaller Caller;
  std::string Bytes;
};

// ---- The ready prompt ---------------------------------------------------------------

TEST_F(RaceTest, NoAtTheReadyPromptKeepsOnlyTheWagerCut) {
  struct Case {
    const char* What;
    double Money;
    double Wager;
    double After;
  };
  const Case cases[] = {
      {"a wager above the cash is cut to it", 300, 500, 300},
      {"a wager within the cash stays", 300, 200, 200},
      {"no cash, no wager", -40, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    P().Money = c.Money;
    P().Wager = c.Wager;
    const Players before = P();
    const double firstDraw = Draws(3, 1)[0];
    Caller.Type("n");
    DoRace();
    const std::string bytes = Caller.Output();
    EXPECT_EQ(P().Wager, c.After);
    EXPECT_EQ(P().RaceCnt, before.RaceCnt);
    EXPECT_EQ(P().Tires, before.Tires);
    EXPECT_EQ(P().Money, before.Money);
    EXPECT_EQ(PlatformRandom(), firstDraw) << "a declined race draws nothing";
    EXPECT_NE(GamePlainText(bytes).find("Your Wager $" + CommaPut(c.After)), std::string::npos);
    EXPECT_NE(bytes.find("\x1b[18;20f"), std::string::npos);
    GameScreen screen;
    screen.Feed(bytes);
    EXPECT_EQ(From(screen, 20, 18), "") << "the prompt is erased";
    EXPECT_EQ(From(screen, 20, 20), "") << "the wager line is erased";
    EXPECT_EQ(bytes.find("Green Light"), std::string::npos);
  }
  EXPECT_FALSE(FileExists(NewsFileName));
}

// ---- Red lights and cars unfit to start ------------------------------------------------

TEST_F(RaceTest, KeyBeforeGreenIsARedLightAndTheOpponentWins) {
  P().Wager = 100;
  RedLight();
  const GameScreen screen = Race();
  EXPECT_EQ(screen.Row(17).substr(19), "You REDLIGHTED !!!!");
  EXPECT_EQ(screen.Foreground(20, 17), 12);
  // The lower lamp's upper half turns red.
  EXPECT_EQ(screen.Row(19).substr(8, 1), "\xDC");
  EXPECT_EQ(screen.Foreground(9, 19), 10);
  EXPECT_EQ(screen.Background(9, 19), 4);
  EXPECT_EQ(From(screen, 20, 16), "Computer WINS !!!!");
  EXPECT_EQ(From(screen, 20, 20), "You Paid $100");
  EXPECT_EQ(Q().Money, 20000 + (GamePlainText(Bytes).find("The Track Gave The Money To ") !=
                                        std::string::npos
                                    ? 100
                                    : 0));
  EXPECT_EQ(P().Money, 23350);
  EXPECT_EQ(P().Lost, 1);
  EXPECT_EQ(Q().Won, 1);
  EXPECT_EQ(P().Wager, 0);
  EXPECT_EQ(P().RaceCnt, 1);
  const std::vector<std::string> news = NewsLines();
  ASSERT_GE(news.size(), 2u);
  EXPECT_EQ(news.back(), "12|Nightowl REDLIGHTED !!!!") << "posted first, so at the bottom";
  EXPECT_EQ(news[news.size() - 2], "4|Nightowl paid Computer $100");
  // The end: the typed-ahead key never reaches the menu, the track is new.
  const GameScreen end = Final();
  for (int row = 14; row <= 23; ++row) EXPECT_EQ(From(end, 19, row), "") << row;
  EXPECT_FALSE(DoorKeyPressed());
  EXPECT_EQ(end.Row(20).substr(4, 3), "\xDF\xB2\xDF");
  EXPECT_EQ(end.Row(20).substr(10, 3), "\xDF\xB2\xDF");
  EXPECT_EQ(end.Foreground(6, 20), Car1C);
  EXPECT_EQ(end.Foreground(12, 20), Car2C);
  EXPECT_EQ(end.Row(12).substr(19, 16), "Races Left..   9");
}

// The race, with its wear, purse and wager, reaches the roster file as it
// ends, before the caller's last Enter: another node's change made after it
// lands on top of it.
TEST_F(RaceTest, ARaceIsSavedAsItEnds) {
  std::string loaded;
  for (int32_t i = 1; i <= PlayerCnt; ++i) loaded += RosterLine(Player[i]);
  Dir.Write(RosterFileName, loaded);
  GetPlayers();
  P().Wager = 100;
  RedLight();
  Race();
  std::string raced;
  for (int32_t i = 1; i <= PlayerCnt; ++i) raced += RosterLine(Player[i]);
  EXPECT_EQ(P().Lost, 1);
  EXPECT_EQ(P().RaceCnt, 1);
  EXPECT_EQ(Q().Won, 1);
  EXPECT_EQ(Dir.Read(RosterFileName), raced);
  EXPECT_FALSE(RosterChanged()) << "nothing is left for a later save to set again";
}

// The roster file's text for the first PlayerCnt records of ARoster.
std::string RosterFileOf(const PlayerStat& ARoster) {
  std::string lines;
  for (int32_t i = 1; i <= PlayerCnt; ++i) lines += RosterLine(ARoster[i]);
  return lines;
}

// One player on two nodes: the race is taken, against the day's limit, and
// its wager held and paid on the records as the other node left them, not
// as this node loaded them.
TEST_F(RaceTest, ARaceIsTakenAndPaidOnTheStoredRecords) {
  enum class Keys { ReadyOnly, RedLight, OnGreen, NeverStarts };
  struct Case {
    const char* What;
    int32_t RacesRun;  // when this node loaded the roster
    uint8_t Kind;
    double Wager;
    void (*Elsewhere)(PlayerStat&);  // what the other node saved meanwhile
    void (*During)(PlayerStat&);     // and during the race, after the lights; or nullptr
    Keys Play;
    const char* Shown;  // "" for no race at all
    double Money;       // the caller's, stored, after the race
    double OpponentMoney;
    int32_t RaceCnt;
  };
  const Case cases[] = {
      {"the day's last race, run on the other node", 9, 1, 0,
       [](PlayerStat& AStored) { AStored[2].RaceCnt = 10; }, nullptr, Keys::ReadyOnly, "", 23450,
       10000, 10},
      {"a track wager above the cash left there is cut to it", 0, 1, 20000,
       [](PlayerStat& AStored) { AStored[2].Money = 11500; }, nullptr, Keys::RedLight,
       "You Paid $11,500", 0, -1, 1},
      {"a lost wager pays what is left after a purchase there during the race", 0, 1, 20000,
       [](PlayerStat&) {}, [](PlayerStat& AStored) { AStored[2].Money -= 18500; },
       Keys::NeverStarts, "You Paid $4,950", 0, -1, 1},
      {"a wager with the opponent is held to the opponent's stored money", 0, 2, 5000,
       [](PlayerStat& AStored) {
         AStored[3].Money = 20000;
         AStored[3].Tires = 14;  // unfit to start: the caller wins
       },
       nullptr, Keys::OnGreen, "Your Opponent Paid You $2,000", 23450 + 10000 + 2000, 18000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    SetUp();
    Player[2].RaceCnt = c.RacesRun;
    const auto text = [] { return RosterFileOf(Player); };
    Dir.Write(RosterFileName, text());
    GetPlayers();
    PN2 = c.Kind == 2 ? 3 : 1;
    P().Wager = c.Wager;
    TypWager = c.Kind;
    const auto stored = std::make_unique<PlayerStat>(Player);
    c.Elsewhere(*stored);
    Dir.Write(RosterFileName, RosterFileOf(*stored));
    ClearNews();
    const double firstDraw = Draws(7, 1)[0];
    if (c.During != nullptr) {
      // Memory is the file as the race's start left it.
      Caller.When(kGreenDone, "", [&c, this] {
        const auto during = std::make_unique<PlayerStat>(Player);
        c.During(*during);
        Dir.Write(RosterFileName, RosterFileOf(*during));
      });
    }
    switch (c.Play) {
      case Keys::ReadyOnly: Caller.Type("Y"); break;
      case Keys::RedLight: RedLight(); break;
      case Keys::OnGreen: OnGreen(); break;
      case Keys::NeverStarts: NeverStarts(); break;
    }
    DoRace();
    const std::string shown = GamePlainText(Caller.Output());
    EXPECT_EQ(Caller.Pending(), 0u);
    if (*c.Shown == 0) {
      EXPECT_EQ(shown.find("Green Light"), std::string::npos) << "no lights: no race";
      EXPECT_EQ(PlatformRandom(), firstDraw) << "a race not run draws nothing";
      EXPECT_FALSE(FileExists(NewsFileName));
    } else {
      EXPECT_NE(shown.find(c.Shown), std::string::npos) << shown;
    }
    EXPECT_EQ(Dir.Read(RosterFileName), text()) << "memory follows what was saved";
    EXPECT_EQ(P().Money, c.Money);
    if (c.OpponentMoney >= 0) {
      EXPECT_EQ(Q().Money, c.OpponentMoney);
    }
    EXPECT_EQ(P().RaceCnt, c.RaceCnt);
  }
}

// The settlement cannot be saved (the roster's lock file became unusable
// during the race): the race was run, so its result stays in memory and the
// next save stores it.
TEST_F(RaceTest, AResultThatCannotBeSavedAtTheEndIsKeptForTheNextSave) {
  const auto text = [] { return RosterFileOf(Player); };
  Dir.Write(RosterFileName, text());
  GetPlayers();
  const std::string lockPath = Dir.Path() + "/" + RosterLockName;
  Caller.When(kGreenDone, "", [&lockPath] {
    std::remove(lockPath.c_str());
    mkfifo(lockPath.c_str(), 0664);
  });
  NeverStarts();
  DoRace();
  EXPECT_NE(GamePlainText(Caller.Output()).find("Could not save Plyrfile.dta"), std::string::npos);
  EXPECT_EQ(P().Lost, 1);
  EXPECT_EQ(Q().Won, 1);
  EXPECT_EQ(Q().Money, 20000);
  EXPECT_TRUE(RosterChanged());
  std::remove(lockPath.c_str());
  SavePlayers();
  EXPECT_FALSE(RosterChanged());
  EXPECT_EQ(Dir.Read(RosterFileName), text()) << "stored as memory holds it";
  EXPECT_EQ(P().Lost, 1);
}

TEST_F(RaceTest, KeyDuringAnAmberIsARedLightKeyAfterGreenStartsTheCar) {
  // A key pressed while the second amber is lit stays waiting: red light.
  Caller.Type("Y");
  Caller.When("\x1b[18;9f", "");
  Caller.When("\x1b[18;9f", "k");
  Caller.When("Press [Enter]", "\r");
  GameScreen screen = Race();
  EXPECT_EQ(From(screen, 20, 17), "You REDLIGHTED !!!!");
  EXPECT_EQ(Q().Won, 1);

  // A key after green starts the car; one that comes while the opponent is
  // already running is found at a later tick, and until then the opponent
  // moves every tick.
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "late key" : "key right after green");
    P() = Rec("Nightowl", 23450, 9, 9, 100, 100, 100);
    Q() = Rec(kComputer, 10000, 1, 1, 100, 100, 100);
    Caller.Type("Y");
    Caller.When("Press <Enter> on Green Light", "");
    Caller.When(kGreenDone, late ? "" : " ");
    if (late) Caller.When("\x1b[19;11f", " ");
    Caller.When("Press [Enter]", "\r");
    screen = Race();
    EXPECT_EQ(From(screen, 20, 17), "");
    const size_t firstCallerMove = Bytes.find("\x1b[19;5f");
    ASSERT_NE(firstCallerMove, std::string::npos) << "the caller's car moved";
    EXPECT_EQ(P().Won + Q().Won, 1) << "one of them won";
    if (late) {
      // Positions 2 and 3 of the opponent (top rows 19 and 18) came first.
      EXPECT_LT(Bytes.find("\x1b[18;11f"), firstCallerMove);
    }
  }
}

TEST_F(RaceTest, WornCarsDoNotStart) {
  struct Case {
    const char* What;
    int32_t Tires, Wear, OppTires, OppWear;
    bool Red;
    std::string Caller17;     // the caller's message at (20, 17)
    std::string Opponent18;   // the opponent's at (20, 18)
    std::vector<std::string> News;  // newest first
  };
  const Case cases[] = {
      {"tires at 49 after a red light", 49, 90, 61, 72, true, "You had a TIRE BLOW OUT !!!!", "",
       {"13|Nightowl blew his tires !!!!"}},
      {"engine at 49 with tires at 49", 49, 49, 61, 72, false, "You BLEW Your ENGINE !!!!", "",
       {"11|Nightowl blew his engine !!!!"}},
      {"the opponent at tires 15 and engine 19 still starts", 49, 90, 15, 19, true,
       "You had a TIRE BLOW OUT !!!!", "", {"13|Nightowl blew his tires !!!!"}},
      {"both unfit: the opponent's tires at 14", 50, 49, 14, 72, false,
       "You BLEW Your ENGINE !!!!", "Computer's TIRE BLEW.",
       {"12|Computer's TIRE BLEW.", "11|Nightowl blew his engine !!!!"}},
      {"both unfit: the opponent's engine at 18 after its tires", 49, 50, 14, 18, true,
       "You had a TIRE BLOW OUT !!!!", "Computer's ENGINE BLEW.",
       {"12|Computer's ENGINE BLEW.", "13|Nightowl blew his tires !!!!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ClearNews();
    P() = Rec("Nightowl", 23450, 2, 3, c.Wear, 80, c.Tires);
    P().Wager = 100;
    Q() = Rec(kComputer, 10000, 3, 5, c.OppWear, 88, c.OppTires);
    if (c.Red) {
      RedLight();
    } else {
      NeverStarts();
    }
    const GameScreen screen = Race();
    EXPECT_EQ(From(screen, 20, 17), c.Caller17);
    EXPECT_EQ(From(screen, 20, 18), c.Opponent18);
    const bool bothFailed = !c.Opponent18.empty();
    std::vector<std::string> news = NewsLines();
    std::erase_if(news, [](const std::string& ALine) { return ALine.rfind("4|", 0) == 0; });
    EXPECT_EQ(news, c.News);
    EXPECT_EQ(P().RaceCnt, 1);
    P().RaceCnt = 0;
    if (bothFailed) {
      EXPECT_EQ(P().Wager, 100) << "no winner: the wager stays";
      EXPECT_EQ(P().Money, 23450);
      EXPECT_EQ(P().Won + P().Lost + Q().Won + Q().Lost, 0);
      EXPECT_EQ(GamePlainText(Bytes).find("WIN"), std::string::npos);
      // Not a single tick: both cars stay at the start until the new track.
      EXPECT_EQ(Bytes.find("\x1b[19;5f"), std::string::npos);
      EXPECT_EQ(Bytes.find("\x1b[19;11f"), std::string::npos);
    } else {
      EXPECT_EQ(From(screen, 20, 16), "Computer WINS !!!!");
      EXPECT_EQ(P().Wager, 0);
    }
    // Both cars are worn all the same.
    EXPECT_EQ(P().Tires, std::max(c.Tires - 2, 0));
    EXPECT_EQ(Q().Tires, c.OppTires - 2);
    EXPECT_EQ(Q().EngineWear, c.OppWear - 2);
  }
}

TEST_F(RaceTest, BlownEngineDropsTwoButNeverBelowOne) {
  const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {9, 7}};
  for (const auto& [engine, after] : cases) {
    SCOPED_TRACE(engine);
    P() = Rec("Nightowl", 23450, 1, engine, 10, 80, 90);
    Q().Tires = 5;  // the opponent does not start either: no tick
    NeverStarts();
    Race();
    EXPECT_EQ(P().Engine, after);
    EXPECT_EQ(P().EngineWear, 0);
  }
}

// The conditions set (F fuel, T tires, W engine wear), for the merging save.
std::string SetMarks(const Players& ARecord) {
  std::string marks;
  if (ConditionSet(ARecord, &Players::Fuel)) marks += 'F';
  if (ConditionSet(ARecord, &Players::Tires)) marks += 'T';
  if (ConditionSet(ARecord, &Players::EngineWear)) marks += 'W';
  return marks;
}

// What a race renews stands over another node's changes at the save; what it
// only wears down, down to an empty tank, is not set.
TEST_F(RaceTest, ARaceSetsWhatItRenewsAndOnlyWearsTheRest) {
  enum class Start { OnGreen, RedLight, Never };
  struct Case {
    const char* What;
    Players Caller, Opponent;
    Start Keys;
    const char* Shown;  // what shows the row's case
    const char* CallerSet;
    const char* OpponentSet;
  };
  const Case cases[] = {
      {"a race wears both cars", Rec("Nightowl", 23450, 2, 3, 90, 80, 90),
       Rec(kComputer, 10000, 3, 5, 72, 88, 61), Start::OnGreen, "WIN", "", ""},
      {"a blown engine", Rec("Nightowl", 23450, 2, 3, 49, 80, 90),
       Rec(kComputer, 10000, 3, 5, 72, 88, 61), Start::Never, "You BLEW Your ENGINE", "W", ""},
      {"the caller runs dry", Rec("Nightowl", 23450, 2, 3, 90, 0, 90),
       Rec(kComputer, 10000, 3, 5, 72, 88, 5), Start::OnGreen, "You RAN OUT OF GAS", "", ""},
      {"the opponent's crew refuels", Rec("Nightowl", 23450, 2, 3, 90, 80, 90),
       Rec(kComputer, 10000, 3, 5, 72, 10, 61), Start::RedLight, "You REDLIGHTED", "", "F"},
      {"the opponent's crew renews its tires", Rec("Nightowl", 23450, 2, 3, 90, 80, 90),
       Rec(kComputer, 10000, 3, 5, 72, 88, 1), Start::RedLight, "Computer's TIRE BLEW.", "", "T"},
      {"the opponent's crew renews its engine", Rec("Nightowl", 23450, 2, 3, 90, 80, 90),
       Rec(kComputer, 10000, 3, 5, 9, 88, 61), Start::RedLight, "Computer's ENGINE BLEW.", "", "W"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    P() = c.Caller;
    Q() = c.Opponent;
    switch (c.Keys) {
      case Start::OnGreen: OnGreen(); break;
      case Start::RedLight: RedLight(); break;
      case Start::Never: NeverStarts(); break;
    }
    Race();
    EXPECT_NE(GamePlainText(Bytes).find(c.Shown), std::string::npos) << GamePlainText(Bytes);
    EXPECT_EQ(SetMarks(P()), c.CallerSet);
    EXPECT_EQ(SetMarks(Q()), c.OpponentSet);
  }
}

// ---- Winning, and both kinds of wager ------------------------------------------------------

TEST_F(RaceTest, CallerBeatsAFailedOpponentAndIsPaid) {
  struct Case {
    const char* What;
    int32_t Opponent;
    uint8_t Kind;
    double Wager;
    std::string Line20;
    std::string News;  // "" for none
    double OpponentMoney;
  };
  const Case cases[] = {
      {"no wager", 1, 1, 0, "", "", 10000},
      {"a wager with the track", 1, 1, 500, "The Track Paid You $500",
       "11|The Track Gave $500 To Nightowl", 10000},
      {"a wager with a roster opponent", 3, 2, 1500, "Your Opponent Paid You $1,500",
       "9|Bob Racer paid Nightowl $1,500", 48500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ClearNews();
    P() = Rec("Nightowl", 23450, 2, 3, 90, 80, 90);
    P().Wager = c.Wager;
    PN2 = c.Opponent;
    Q().Tires = 14;
    Q().Money = c.Opponent == 1 ? 10000 : 50000;
    TypWager = c.Kind;
    OnGreen();
    const GameScreen screen = Race();
    EXPECT_EQ(From(screen, 20, 16), "You WIN !!!!");
    EXPECT_EQ(From(screen, 20, 19), "You Collect $10,000");
    EXPECT_EQ(From(screen, 20, 20), c.Line20);
    EXPECT_EQ(P().Money, 23450 + 10000 + c.Wager);
    EXPECT_EQ(Q().Money, c.OpponentMoney);
    EXPECT_EQ(P().Won, 1);
    EXPECT_EQ(Q().Lost, 1);
    EXPECT_EQ(P().Wager, 0);
    // The caller moved every tick and burnt fuel on most of them.
    EXPECT_GE(P().Fuel, 80 - 17);
    EXPECT_LE(P().Fuel, 80 - 10);
    std::vector<std::string> news = NewsLines();
    ASSERT_FALSE(news.empty());
    EXPECT_EQ(news.back(), std::string(c.Opponent == 1 ? "12|Computer" : "12|Bob Racer") +
                               "'s TIRE BLEW.");
    EXPECT_EQ(news.size() > 1 ? news.front() : "", c.News);
    EXPECT_EQ(P().Tires, 90 - 2);
    EXPECT_EQ(P().EngineWear, 90 - 2);
    P().Won = 0;
    Q().Lost = 0;
  }
}

// A name's money as the roster file holds it.
double StoredMoneyOf(const std::string& AName) {
  std::string text, error;
  ReadWholeFile(RosterFileName, text, error);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    Players record;
    std::string message;
    if (ParseRosterLine(text.substr(start, end - start), record, message) &&
        TrimmedName(record.Name) == AName)
      return record.Money;
  }
  return -1;
}

// The most bet is a tenth of the opponent's money or half the caller's, so a
// wager can end in half a dollar. It changes hands as one whole amount,
// rounded as the roster stores money (ties to even): what leaves the loser's
// stored record reaches the winner's, and every line of the race shows it.
TEST_F(RaceTest, AWagerEndingInHalfADollarChangesHandsAsOneWholeAmount) {
  struct Case {
    const char* What;
    uint8_t Kind;
    double Money, OpponentMoney;  // stored before the race; the wager is the most allowed
    bool CallerWins;
    const char* Amount;
    const char* Line20;  // before the amount
    double MoneyAfter, OpponentMoneyAfter;
  };
  const Case cases[] = {
      {"the caller wins a tenth of 123,455", 2, 23450, 123455, true, "12,346",
       "Your Opponent Paid You $", 23450 + 10000 + 12346, 123455 - 12346},
      {"the caller wins a tenth of 123,445", 2, 23450, 123445, true, "12,344",
       "Your Opponent Paid You $", 23450 + 10000 + 12344, 123445 - 12344},
      {"the opponent wins a tenth of 123,455", 2, 23450, 123455, false, "12,346", "You Paid $",
       23450 - 12346, 123455 + 10000 + 12346},
      {"the track pays half of 2,468,907", 1, 2468907, 10000, true, "1,234,454",
       "The Track Paid You $", 2468907 + 10000 + 1234454, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameResetRoster();
    SetUp();
    ClearNews();
    PN2 = c.Kind == 2 ? 3 : 1;
    TypWager = c.Kind;
    P().Money = c.Money;
    Q().Money = c.OpponentMoney;
    if (c.CallerWins) Q().Tires = 14;  // the opponent does not start
    Dir.Write(RosterFileName, RosterFileOf(Player));
    GetPlayers();
    P().Wager = c.Kind == 2 ? OpponentMaxWager(Q().Money, P().Money) : TrackMaxWager(P().Money);
    ASSERT_EQ(P().Wager - static_cast<int64_t>(P().Wager), 0.5);
    const std::string opponent = TrimmedName(Q().Name);
    if (c.CallerWins) {
      OnGreen();
    } else {
      RedLight();
    }
    const GameScreen screen = Race();
    const std::string text = GamePlainText(Bytes);
    EXPECT_EQ(From(screen, 20, 20), c.Line20 + std::string(c.Amount));
    EXPECT_EQ(GameCount(text, "Your Wager $" + std::string(c.Amount)), 2) << text;
    EXPECT_EQ(StoredMoneyOf("Nightowl"), c.MoneyAfter);
    EXPECT_EQ(StoredMoneyOf(opponent), c.OpponentMoneyAfter);
    EXPECT_EQ(P().Money, c.MoneyAfter) << "memory as stored";
    EXPECT_EQ(Q().Money, c.OpponentMoneyAfter);
  }
}

TEST_F(RaceTest, LostOpponentWagerGoesToTheOpponentWithPersonalNews) {
  PN2 = 3;
  TypWager = 2;
  P().Wager = 700;
  RedLight();
  const GameScreen screen = Race();
  EXPECT_EQ(From(screen, 20, 16), "Bob Racer WINS !!!!");
  EXPECT_EQ(P().Money, 23450 - 700);
  EXPECT_EQ(Q().Money, 50000 + 10000 + 700);
  EXPECT_EQ(NewsLines().front(), "4|Nightowl paid Bob Racer $700");
  std::string record, error;
  ASSERT_EQ(ReadWholeFile(RaceNewsFileName, record, error), FileRead::Ok);
  EXPECT_EQ(record, "Bob Racer               Nightowl                " + RealText(700) + "\n");
  EXPECT_EQ(GamePlainText(Bytes).find("The Track Gave"), std::string::npos);
}

TEST_F(RaceTest, ComputerGetsNoPersonalNews) {
  TypWager = 2;
  P().Wager = 700;
  RedLight();
  Race();
  EXPECT_EQ(Q().Money, 10000 + 10000 + 700);
  EXPECT_FALSE(FileExists(RaceNewsFileName));
}

TEST_F(RaceTest, LostTrackWagerGoesToTheOpponentAboutFortyOneTimesInAHundred) {
  constexpr int kRaces = 100;
  int given = 0;
  for (int i = 0; i < kRaces; ++i) {
    P() = Rec("Nightowl", 5000000, 2, 3, 90, 80, 90);
    P().Wager = 100;
    Q() = Rec(kComputer, 10000, 3, 5, 72, 88, 61);
    NeverStarts();
    DoRace();
    ASSERT_EQ(Q().Won, 1) << "race " << i;
    ASSERT_EQ(P().Wager, 0);
    if (Q().Money == 20100) {
      ++given;
    } else {
      ASSERT_EQ(Q().Money, 20000);
    }
  }
  const std::string text = GamePlainText(Caller.Output());
  EXPECT_EQ(GameCount(text, "You Paid $100"), kRaces);
  EXPECT_EQ(GameCount(text, "The Track Gave The Money To "), given);
  // 41 expected; 2.1 in 5.1 is told from its opposite or a quarter.
  EXPECT_GT(given, 28);
  EXPECT_LT(given, 54);
}

TEST_F(RaceTest, TrackGivesTheWagerWithTheOpponentsPaddedName) {
  // Seeds until the track gives the money once; the text and news follow.
  P().Wager = 100;
  for (int i = 0; i < 20 && Q().Money != 20100; ++i) {
    P() = Rec("Nightowl", 23450, 2, 3, 90, 80, 90);
    P().Wager = 100;
    Q() = Rec(kComputer, 10000, 3, 5, 72, 88, 61);
    ClearNews();
    RedLight();
    DoRace();
  }
  ASSERT_EQ(Q().Money, 20100);
  Bytes = Caller.Output();
  GameScreen screen;
  screen.Feed(Bytes);
  EXPECT_NE(Bytes.find("\x1b[21;20f"), std::string::npos);
  EXPECT_NE(Bytes.find("The Track Gave The Money To " + kComputer + "\r\n"), std::string::npos);
  EXPECT_EQ(NewsLines().front(), "4|The Track gave $100 to " + kComputer);
}

// ---- The ticks --------------------------------------------------------------------------

TEST_F(RaceTest, RaceEndsAfterFiveThousandTicksWhenNobodyCanWin) {
  Q().Tires = 3;
  P().Wager = 100;
  NeverStarts();
  const double start = PlatformMonotonicNow();
  Race();
  // Three ambers of 800 ms, then 5000 ticks of 250 ms for the caller who
  // has not started (the step itself is 0 here).
  // The clock also runs on while the closing Enter is awaited.
  const double ms = (PlatformMonotonicNow() - start) * 86400000.0;
  EXPECT_GE(ms, 2400 + 5000 * 250.0 - 1);
  EXPECT_LT(ms, 2400 + 5000 * 250.0 + 30000);
  EXPECT_EQ(P().Wager, 100);
  EXPECT_EQ(P().RaceCnt, 1);
  EXPECT_EQ(P().Won + P().Lost, 0);
  EXPECT_EQ(P().Fuel, 80) << "the car never moved";
}

TEST_F(RaceTest, RichCallersWearBeforeTheLights) {
  // Money decides the odds; the draws decide which part wears. Both cars are
  // unfit to start, so no tick draws, and the new car colours show how many
  // draws the wear took. Seeds run until each outcome has been seen.
  struct Case {
    double Money;
    double Scale;  // 0: no wear, no draw
  };
  const Case cases[] = {{10000000, 0}, {10000001, 40}, {100000000, 40}, {100000001, 30}};
  for (const Case& c : cases) {
    bool seen[3] = {c.Scale == 0, c.Scale == 0, false};  // tires, engine, neither
    for (uint32_t seed = 1; seed <= 400 && !(seen[0] && seen[1] && seen[2]); ++seed) {
      SCOPED_TRACE(std::to_string(c.Money) + " seed " + std::to_string(seed));
      const std::vector<double> d = Draws(seed, 4);
      int32_t tires = 49, wear = 100;
      size_t used = 0;
      int outcome = 2;
      if (c.Scale > 0) {
        used = 1;
        if (d[0] * c.Scale > c.Scale - 3) {
          tires -= 45;
          outcome = 0;
        } else {
          used = 2;
          if (d[1] * c.Scale >= c.Scale - 2) {
            wear -= 45;
            outcome = 1;
          }
        }
      }
      // Both rare outcomes are worth a race; the common one only a few times.
      if (outcome == 2 && seen[2]) continue;
      seen[outcome] = true;
      P() = Rec("Nightowl", c.Money, 2, 3, 100, 80, 49);  // tires too worn to start
      Q() = Rec(kComputer, 10000, 3, 5, 72, 88, 5);
      NeverStarts();
      DoRace();
      EXPECT_EQ(P().Tires, std::max(tires - 2, 0));
      EXPECT_EQ(P().EngineWear, wear - 2);
      EXPECT_EQ(Car1C, Colour(d[used]));
      EXPECT_EQ(Car2C, Colour(d[used + 1]));
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << c.Money;
  }
  Caller.Output();
}

// ---- One tick -------------------------------------------------------------------------------

TEST_F(RaceTest, OneTickMovesBurnsAndDrawsInOrder) {
  struct Case {
    const char* What;
    int32_t Loc1, Loc2, Erc1, Erc2;
    int32_t WantLoc1, WantLoc2, WantErc1, WantErc2;
    int Draws;
  };
  // Conditions of a million make every ordinary draw a move.
  const Case cases[] = {
      {"both move in one tick", 5, 5, reNone, reNone, 6, 6, reNone, reNone, 4},
      {"the caller finishing stops the opponent", 17, 5, reNone, reNone, 18, 5, reNone, reNone, 2},
      {"a caller not started lets the opponent move", 1, 1, reNotStarted, reNone, 1, 2,
       reNotStarted, reNone, 2},
      {"a failed opponent stays", 3, 9, reNone, reTireBlowOut, 4, 9, reNone, reTireBlowOut, 2},
      {"nothing moves at the finish", 18, 4, reNone, reNone, 18, 4, reNone, reNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    P() = Rec("Nightowl", 0, 2, 3, 1000000, 80, 90);
    Q() = Rec(kComputer, 0, 3, 5, 1000000, 88, 61);
    const std::vector<double> d = Draws(5, 5);
    int32_t loc1 = c.Loc1, loc2 = c.Loc2, erc1 = c.Erc1, erc2 = c.Erc2;
    MoveCars(loc1, loc2, erc1, erc2);
    EXPECT_EQ(loc1, c.WantLoc1);
    EXPECT_EQ(loc2, c.WantLoc2);
    EXPECT_EQ(erc1, c.WantErc1);
    EXPECT_EQ(erc2, c.WantErc2);
    EXPECT_EQ(PlatformRandom(), d[static_cast<size_t>(c.Draws)]) << "draws taken";
  }
}

TEST_F(RaceTest, CarsMoveByTheirOddsAndRunDry) {
  // The weaker opponent (weights and threshold) wins less often over many
  // ticks; an empty tank still moves on a low fuel draw, then runs dry.
  P() = Rec("Nightowl", 0, 1, 1, 100, 0, 100);
  Q() = Rec(kComputer, 0, 1, 1, 100, 0, 100);
  int moves1 = 0, moves2 = 0;
  for (int i = 0; i < 2000; ++i) {
    int32_t loc1 = 1, loc2 = 1, erc1 = reNone, erc2 = reNone;
    P().Fuel = 50;
    Q().Fuel = 50;
    MoveCars(loc1, loc2, erc1, erc2);
    moves1 += loc1 - 1;
    moves2 += loc2 - 1;
  }
  // Adv1 2195 moves above 450: 79.5 %; Adv2 1292 above 470: 63.6 %.
  EXPECT_NEAR(moves1 / 2000.0, 0.795, 0.03);
  EXPECT_NEAR(moves2 / 2000.0, 0.636, 0.03);

  int32_t loc1 = 1, loc2 = 1, erc1 = reNone, erc2 = reOutOfGas;
  P().Fuel = 0;
  int ticks = 0;
  while (erc1 == reNone && ticks < 1000) {
    const int32_t before = loc1;
    MoveCars(loc1, loc2, erc1, erc2);
    ++ticks;
    EXPECT_EQ(loc1, erc1 == reNone ? before + 1 : before)
        << "a failed opponent lets it move every tick; the dry tick does not move";
    if (loc1 == 18) break;
  }
  EXPECT_EQ(erc1, reOutOfGas);
  EXPECT_EQ(P().Fuel, 0);
  EXPECT_LT(ticks, 10) << "a low fuel draw is 9 in 100";
}

TEST_F(RaceTest, EachTickPausesForTheRaceStepNeverBelowNothing) {
  const std::pair<int32_t, double> cases[] = {{100, 100}, {0, 0}, {-50, 0}};
  for (const auto& [step, ms] : cases) {
    SCOPED_TRACE(step);
    DelaySetting = step;
    int32_t loc1 = 18, loc2 = 1, erc1 = reNone, erc2 = reNone;
    const double start = PlatformMonotonicNow();
    MoveCars(loc1, loc2, erc1, erc2);
    EXPECT_NEAR((PlatformMonotonicNow() - start) * 86400000.0, ms, 0.01);
  }
}

// The clock is set, or summer time begins or ends, in the middle of a tick's
// pause: the later pauses are neither cut to make up for it nor stretched.
TEST_F(RaceTest, AClockStepDuringATickLeavesThePaceAlone) {
  DelaySetting = 100;
  for (const double stepMs : {3600000.0, -3600000.0}) {
    SCOPED_TRACE(stepMs);
    PlatformStepFakeNowAfter(50, stepMs);
    const double start = PlatformMonotonicNow();
    const double wallStart = PlatformNow();
    for (int tick = 0; tick < 3; ++tick) {
      int32_t loc1 = 18, loc2 = 1, erc1 = reNone, erc2 = reNone;
      MoveCars(loc1, loc2, erc1, erc2);
    }
    EXPECT_NEAR((PlatformMonotonicNow() - start) * 86400000.0, 300, 0.01);
    EXPECT_NEAR((PlatformNow() - wallStart) * 86400000.0, 300 + stepMs, 0.01) << "the step came";
  }
}

}  // namespace

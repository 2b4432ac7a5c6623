// Two callers on two nodes race each other live: two nitroth processes in one
// folder, started as a BBS starts them, on the test clock.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "game_e2e.h"
#include "game_support.h"
#include "lobby.h"
#include "platform.h"
#include "sharedfile.h"
#include "testio.h"

namespace {

double Today() { return EncodeDateTime(2026, 12, 14); }
const std::string kConfig = "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n";
// A live-race step of 2000 ms: a car is on its way for half a minute.
const std::string kSlowConfig = "Default SysOp\nDefault BBS\n4000\n0\n60\n0\n0\n1\n1\n";
const std::string kComputer = "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/14/26\n";
const std::string kMenuPrompt = "Selection? => ";
const std::string kMainPrompt = " Selection? =>";
const std::string kReady = "Press ENTER when ready...";

// A player line with won 3, lost 4 and 7 races, so a change shows.
std::string PlayerLine(const std::string& AName, const std::string& AMoney) {
  return "\"" + AName + "\" " + AMoney + " 1 1 100 100 100 3 4 7 12/14/26\n";
}

void Quit(GameNode& ANode) {
  ANode.Type("QQ");
  const TE2EResult result = ANode.Finish();
  EXPECT_TRUE(result.Exited);
}

class LiveRaceE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir.Write("Nitroth.CFG", kConfig);
    Dir.Write("Plyrfile.dta", kComputer + PlayerLine("Hank", "10000") +
                                  PlayerLine("Jill", "10000") + PlayerLine("Kim", "10000") +
                                  PlayerLine("Lou", "10000"));
  }

  GameStart Start(const std::string& AAlias, int32_t ANode) const {
    GameStart start;
    start.Program = NITROTH_BIN;
    start.Dir = Dir.Path();
    start.Node = ANode;
    start.DropFile = true;
    start.Alias = AAlias;
    start.Env = GameFastEnv(Today());
    return start;
  }


  // Within five seconds the race file, one whole record, shows what AShows
  // looks for.
  bool RaceFileShows(const std::function<bool(const std::string&)>& AShows) const {
    const int64_t deadline = TestNowMs() + 5000;
    for (;;) {
      const std::string race = Dir.Read("RACE.DAT");
      if (race.size() == 12 && AShows(race)) return true;
      if (TestNowMs() > deadline) return false;
      TestSleepMs(1);
    }
  }

  // The side's Enter has reached the race file.
  bool IsReady(bool AHost) const {
    return RaceFileShows([AHost](const std::string& ARace) { return ARace[AHost ? 8 : 9] == 1; });
  }

  // A car (the host's or the guest's) has reached APosition.
  bool CarAt(bool AHost, int APosition) const {
    return RaceFileShows(
        [AHost, APosition](const std::string& ARace) { return ARace[AHost ? 0 : 4] >= APosition; });
  }

  // The host's car has made its first step.
  bool HostCarMoved() const { return CarAt(true, 2); }

  // Stops ANode's process outside the race lock: a node held up inside it
  // would hold up every update of its partner too.
  void StopOutsideTheRaceLock(GameNode& ANode) const {
    for (;;) {
      ANode.Signal(SIGSTOP);
      while (ProcessState(ANode.Pid()) != 'T') TestSleepMs(1);
      if (!SharedFileLocked(Dir.Path() + "/RACE.LCK")) return;
      ANode.Signal(SIGCONT);
      TestSleepMs(1);
    }
  }

  static char ProcessState(pid_t APid) {
    std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t at = text.rfind(')');
    return at == std::string::npos || at + 2 >= text.size() ? '?' : text[at + 2];
  }

  std::string Roster() const { return Dir.Read("Plyrfile.dta"); }
  bool Has(const std::string& AText) const { return Roster().find(AText) != std::string::npos; }

  // Both back at the lobby menu, both quit, and ATimeout, AWhose own words,
  // stand on the side whose race was called off; then ExpectNoResult.
  void BothQuitWithoutAResult(GameNode& AHost, GameNode& AGuest, GameNode& AWhose,
                              const std::string& ATimeout) const {
    ASSERT_TRUE(AGuest.WaitFor(kMenuPrompt, 2)) << AGuest.PlainReceived();
    ASSERT_TRUE(AHost.WaitFor(kMenuPrompt, 2)) << AHost.PlainReceived();
    Quit(AHost);
    Quit(AGuest);
    EXPECT_NE(AWhose.PlainReceived().find(ATimeout), std::string::npos) << AWhose.PlainReceived();
    ExpectNoResult();
    EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
    EXPECT_FALSE(Dir.Exists("RACE.DAT"));
  }

  // Nobody was paid and no result was posted.
  void ExpectNoResult() const {
    EXPECT_TRUE(Has(PlayerLine("Hank", "10000"))) << Roster();
    EXPECT_TRUE(Has(PlayerLine("Jill", "10000"))) << Roster();
    EXPECT_FALSE(Dir.Exists("recentnews.txt")) << Dir.Read("recentnews.txt");
  }

  GameWorkDir Dir;
};

// The host's Enter in the ready phase, then the lights up to GO on both.
void BothReadyToGo(GameNode& AHost, GameNode& AGuest) {
  ASSERT_TRUE(AHost.WaitFor(" has joined! Starting race..."));
  AHost.Type("\r");  // typed ahead: the guest's ready phase is already running
  ASSERT_TRUE(AHost.WaitFor(kReady));
  ASSERT_TRUE(AHost.WaitFor("Get Ready!"));
  ASSERT_TRUE(AGuest.WaitFor("Get Ready!"));
}

TEST_F(LiveRaceE2ETest, TheFirstCarHomeWinsAndBothSidesArePaidAndPosted) {
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJY\r");
  BothReadyToGo(host, guest);
  ASSERT_TRUE(host.WaitFor("GO!"));
  host.Type("\r");
  ASSERT_TRUE(host.WaitFor("You Won!"));
  ASSERT_TRUE(guest.WaitFor("GO!"));
  guest.Type("\r");  // too late: the other car is home
  ASSERT_TRUE(guest.WaitFor("You Lost!")) << guest.PlainReceived();
  ASSERT_TRUE(host.WaitFor(kMenuPrompt, 2));
  ASSERT_TRUE(guest.WaitFor(kMenuPrompt, 2));
  Quit(host);
  Quit(guest);

  EXPECT_NE(guest.PlainReceived().find("Found open race hosted by: Hank"), std::string::npos);
  EXPECT_NE(guest.PlainReceived().find("Race between Hank and Jill"), std::string::npos);
  EXPECT_EQ(host.PlainReceived().find("You Lost!"), std::string::npos);
  EXPECT_EQ(guest.PlainReceived().find("You Won!"), std::string::npos);
  EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
  EXPECT_FALSE(Dir.Exists("RACE.DAT"));
  EXPECT_TRUE(Has(PlayerLine("Hank", "25000"))) << Roster();
  EXPECT_TRUE(Has(PlayerLine("Jill", "15000"))) << Roster();
  const std::string news = Dir.Read("recentnews.txt");
  EXPECT_NE(news.find("10|Hank won online race against Jill! Won $15,000!"), std::string::npos)
      << news;
  EXPECT_NE(news.find("12|Jill lost online race to Hank. Collected $5,000 consolation."),
            std::string::npos)
      << news;
}

// Which of the two won, by the screens; both must agree, and the roster and
// the news must show one purse and one loser's share.
void ExpectOneWinner(GameNode& AHost, GameNode& AGuest, const std::string& ARoster,
                     const std::string& ANews) {
  const bool hostWon = AHost.PlainReceived().find("You Won!") != std::string::npos;
  const bool guestWon = AGuest.PlainReceived().find("You Won!") != std::string::npos;
  EXPECT_NE(hostWon, guestWon) << "host:\n" << AHost.PlainReceived() << "\nguest:\n"
                               << AGuest.PlainReceived();
  EXPECT_EQ(AHost.PlainReceived().find("You Lost!") != std::string::npos, !hostWon);
  EXPECT_EQ(AGuest.PlainReceived().find("You Lost!") != std::string::npos, !guestWon);
  const std::string winner = hostWon ? "Hank" : "Jill";
  const std::string loser = hostWon ? "Jill" : "Hank";
  EXPECT_NE(ARoster.find(PlayerLine(winner, "25000")), std::string::npos) << ARoster;
  EXPECT_NE(ARoster.find(PlayerLine(loser, "15000")), std::string::npos) << ARoster;
  EXPECT_EQ(GameCount(ANews, " won online race against "), 1) << ANews;
  EXPECT_EQ(GameCount(ANews, " lost online race to "), 1) << ANews;
  EXPECT_NE(ANews.find("10|" + winner + " won online race against " + loser + "! Won $15,000!"),
            std::string::npos)
      << ANews;
}

// Both callers press Enter on green, one right after the other: a close
// finish, and one winner on both screens.
TEST_F(LiveRaceE2ETest, BothCallersPressingEnterOnGreenMakeOneWinner) {
  const std::string roster = Roster();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Dir.Write("Plyrfile.dta", roster);
    std::string ignored;
    RemoveFile(Dir.Path() + "/recentnews.txt", ignored);
    GameNode host(Start("Hank", 1));
    host.Type("MH");
    ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
    GameNode guest(Start("Jill", 2));
    guest.Type("MJY\r");
    BothReadyToGo(host, guest);
    ASSERT_TRUE(host.WaitFor("GO!"));
    host.Type("\r");
    ASSERT_TRUE(guest.WaitFor("GO!"));
    guest.Type("\r");
    ASSERT_TRUE(host.WaitFor(kMenuPrompt, 2)) << host.PlainReceived();
    ASSERT_TRUE(guest.WaitFor(kMenuPrompt, 2)) << guest.PlainReceived();
    Quit(host);
    Quit(guest);
    ExpectOneWinner(host, guest, Roster(), Dir.Read("recentnews.txt"));
    EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
    EXPECT_FALSE(Dir.Exists("RACE.DAT"));
  }
}

TEST_F(LiveRaceE2ETest, AKeyDuringTheAmberLightsIsARedLight) {
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJY");
  ASSERT_TRUE(host.WaitFor(" has joined! Starting race..."));
  host.Type("\r");  // waits for the ready phase
  ASSERT_TRUE(IsReady(true));
  // The guest's Enter ends its ready phase at once, so the key after it is
  // still waiting when the lights begin.
  guest.Type("\r ");
  ASSERT_TRUE(host.WaitFor("GO!"));
  host.Type("\r");
  ASSERT_TRUE(host.WaitFor("You Won!"));
  ASSERT_TRUE(guest.WaitFor("GO!       You Red Lighted!"));
  ASSERT_TRUE(host.WaitFor(kMenuPrompt, 2));
  ASSERT_TRUE(guest.WaitFor(kMenuPrompt, 2));
  Quit(host);
  Quit(guest);

  EXPECT_TRUE(Has(PlayerLine("Hank", "25000"))) << Roster();
  EXPECT_TRUE(Has(PlayerLine("Jill", "10000"))) << "no money for a red light";
  const std::string news = Dir.Read("recentnews.txt");
  EXPECT_NE(news.find("12|Jill red lighted in an online race against Hank"), std::string::npos)
      << news;
  EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
  EXPECT_FALSE(Dir.Exists("RACE.DAT"));
}

// The host hangs up in its wait: its lobby stays, and the menu shows it, but
// J finds no host in it, says so at once and clears it.
TEST_F(LiveRaceE2ETest, AGuestCannotJoinTheLobbyOfAHostWhoHungUp) {
  {
    GameNode host(Start("Hank", 1));
    host.Type("MH");
    ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
    host.StopSending();
    EXPECT_TRUE(host.Finish().Exited);
  }
  ASSERT_TRUE(Dir.Exists("LOBBY.DAT")) << "a hang-up leaves the lobby behind";
  GameNode guest(Start("Jill", 2));
  guest.Type("M");
  ASSERT_TRUE(guest.WaitFor(kMenuPrompt));
  EXPECT_NE(guest.PlainReceived().find("Host: Hank\r\nStatus: Waiting for opponent"),
            std::string::npos);
  guest.Type("J");
  ASSERT_TRUE(guest.WaitFor(kMenuPrompt, 2));
  EXPECT_NE(guest.PlainReceived().find("Selection? => J\r\nRace is no longer available.\r\n"),
            std::string::npos)
      << guest.PlainReceived();
  EXPECT_NE(guest.PlainReceived().find("No active races"), std::string::npos);
  Quit(guest);
  EXPECT_EQ(guest.PlainReceived().find("Join this race?"), std::string::npos);
  EXPECT_EQ(guest.PlainReceived().find("Race between"), std::string::npos);
  EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
  EXPECT_FALSE(Dir.Exists("RACE.DAT"));
  EXPECT_TRUE(Has(PlayerLine("Jill", "10000")));
  EXPECT_FALSE(Dir.Exists("recentnews.txt"));
}

// The guest is ready and gives up at its deadline while the host's node is
// held up just after it saw the join: the host's ready phase began before
// that deadline, and its Enter comes after it.
TEST_F(LiveRaceE2ETest, AGuestWhoGaveUpLeavesNoRaceForTheLaterHost) {
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJY\r");
  ASSERT_TRUE(host.WaitFor(" has joined! Starting race..."));
  StopOutsideTheRaceLock(host);
  const bool gaveUp = IsReady(false) && guest.WaitFor("Race timeout - other player not ready");
  host.Type("\r");
  host.Signal(SIGCONT);
  ASSERT_TRUE(gaveUp) << guest.PlainReceived();
  if (host.WaitFor("GO!", 1, 1000)) host.Type("\r");  // a caller racing alone would
  BothQuitWithoutAResult(host, guest, host, "Race timeout - other player not ready");
  EXPECT_EQ(host.PlainReceived().find("Get Ready!"), std::string::npos);
}

// Neither car moves after GO. The host reaches its race limit while the
// guest's node is held up; the guest's Enter comes after the host gave up.
TEST_F(LiveRaceE2ETest, AnEnterAfterThePartnerGaveUpAtTheRaceLimitWinsNothing) {
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJY\r");
  BothReadyToGo(host, guest);
  ASSERT_TRUE(host.WaitFor("GO!"));
  ASSERT_TRUE(guest.WaitFor("GO!"));
  // By now the guest is in its race loop, which takes no lock before its
  // own limit, so holding it up holds up nothing of the host's.
  TestSleepMs(200);
  guest.Signal(SIGSTOP);
  const bool hostGaveUp = host.WaitFor("Race timeout - other car did not finish");
  guest.Type("\r");
  guest.Signal(SIGCONT);
  ASSERT_TRUE(hostGaveUp) << host.PlainReceived();
  BothQuitWithoutAResult(host, guest, guest, "Race timeout - other car did not finish");
  EXPECT_EQ(guest.PlainReceived().find("You Won!"), std::string::npos);
}

TEST_F(LiveRaceE2ETest, APairThatHungUpMidRaceNeverBlocksTheNextPair) {
  {
    GameNode host(Start("Hank", 1));
    host.Type("MH");
    ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
    GameNode guest(Start("Jill", 2));
    guest.Type("MJY\r");
    BothReadyToGo(host, guest);
    ASSERT_TRUE(host.WaitFor("GO!"));
    ASSERT_TRUE(guest.WaitFor("GO!"));
    host.StopSending();
    EXPECT_TRUE(host.Finish().Exited);
    guest.StopSending();
    EXPECT_TRUE(guest.Finish().Exited);
  }
  ASSERT_TRUE(Dir.Exists("LOBBY.DAT"));
  ASSERT_TRUE(Dir.Exists("RACE.DAT")) << "both ready values are still in it";

  GameNode host(Start("Kim", 3));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  EXPECT_EQ(host.PlainReceived().find("A race is already in progress"), std::string::npos);
  GameNode guest(Start("Lou", 4));
  guest.Type("MJY\r");
  ASSERT_TRUE(host.WaitFor(kReady));
  ASSERT_TRUE(guest.WaitFor(kReady));
  EXPECT_FALSE(guest.WaitFor("Get Ready!", 1, 50)) << "the old ready values started the lights";
  host.Type("\r");
  ASSERT_TRUE(host.WaitFor("GO!"));
  host.Type("\r");
  ASSERT_TRUE(host.WaitFor("You Won!"));
  ASSERT_TRUE(guest.WaitFor("You Lost!"));
  ASSERT_TRUE(host.WaitFor(kMenuPrompt, 2));
  ASSERT_TRUE(guest.WaitFor(kMenuPrompt, 2));
  Quit(host);
  Quit(guest);
  EXPECT_TRUE(Has(PlayerLine("Kim", "25000"))) << Roster();
  EXPECT_TRUE(Has(PlayerLine("Lou", "15000"))) << Roster();
  EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
  EXPECT_FALSE(Dir.Exists("RACE.DAT"));
}

// The host's car is on its way when its race file goes (a sysop removes it;
// a full disk refuses its steps alike) and its caller hangs up. The guest's
// node is held up meanwhile, so its own race limit cannot come first.
TEST_F(LiveRaceE2ETest, AHostWhoHangsUpWhileItsCarRunsEndsAtOnceAndFreesTheRace) {
  Dir.Write("Nitroth.CFG", kSlowConfig);
  GameNode host(Start("Max", 1));  // a first visit: the roster has no Max yet
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJY\r");
  BothReadyToGo(host, guest);
  ASSERT_TRUE(host.WaitFor("GO!"));
  ASSERT_TRUE(guest.WaitFor("GO!"));
  host.Type("\r");
  ASSERT_TRUE(HostCarMoved());
  guest.Signal(SIGSTOP);  // in its race loop, which holds no lock
  {
    SharedFileLock lock(Dir.Path() + "/RACE.LCK", CallerWait());
    std::string error;
    ASSERT_TRUE(RemoveFile(Dir.Path() + "/RACE.DAT", error)) << error;
  }
  host.StopSending();
  const TE2EResult ended = host.Finish(5000);
  guest.Signal(SIGCONT);
  ASSERT_TRUE(ended.Exited) << "the host's door still runs\n" << host.PlainReceived();
  EXPECT_EQ(host.PlainReceived().find("Race timeout"), std::string::npos)
      << "it ended at its race limit, not at the hang-up";
  EXPECT_TRUE(Has("\"Max\" 10000 1 1 100 100 100 0 0 0 12/14/26\n")) << Roster();

  ASSERT_TRUE(guest.WaitFor("Race timeout - other car did not finish")) << guest.PlainReceived();
  ASSERT_TRUE(guest.WaitFor(kMenuPrompt, 2));
  GameNode third(Start("Kim", 3));
  third.Type("MH");
  ASSERT_TRUE(third.WaitFor("Press Q to cancel")) << third.PlainReceived();
  EXPECT_EQ(third.PlainReceived().find("A race is already in progress"), std::string::npos);
  third.Type("q");
  ASSERT_TRUE(third.WaitFor(kMenuPrompt, 2));
  Quit(third);
  Quit(guest);
  EXPECT_TRUE(Has(PlayerLine("Jill", "10000"))) << Roster();
  EXPECT_FALSE(Dir.Exists("recentnews.txt")) << Dir.Read("recentnews.txt");
  EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
  EXPECT_FALSE(Dir.Exists("RACE.DAT"));
}

// A sysop puts back an old race file, with both cars past the finish, while
// both cars run: the game never writes such a record, and nobody wins it.
TEST_F(LiveRaceE2ETest, ARaceFileShowingBothCarsHomePaysNobody) {
  Dir.Write("Nitroth.CFG", kSlowConfig);
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJY\r");
  BothReadyToGo(host, guest);
  ASSERT_TRUE(host.WaitFor("GO!"));
  host.Type("\r");
  ASSERT_TRUE(guest.WaitFor("GO!"));
  guest.Type("\r");
  ASSERT_TRUE(HostCarMoved());
  {
    SharedFileLock lock(Dir.Path() + "/RACE.LCK", CallerWait());
    std::string error;
    ASSERT_TRUE(QuickReplaceFile(Dir.Path() + "/RACE.DAT",
                                 std::string("\x12\0\0\0\x12\0\0\0\x01\x01\0\0", 12), error))
        << error;
  }
  ASSERT_TRUE(host.WaitFor("Race timeout - other car did not finish")) << host.PlainReceived();
  ASSERT_TRUE(guest.WaitFor("Race timeout - other car did not finish")) << guest.PlainReceived();
  BothQuitWithoutAResult(host, guest, host, "Race timeout - other car did not finish");
  EXPECT_EQ(host.PlainReceived().find("You "), std::string::npos);
  EXPECT_EQ(guest.PlainReceived().find("You "), std::string::npos);
}

// A host who returns to its open lobby (left from a visit that hung up) is
// told so for a second and then waits the whole five minutes: its caller,
// who has pressed no key since H, passes the idle limit in the wait, and
// then quits. The wait was no idle time.
TEST_F(LiveRaceE2ETest, AHostWhoWaitedTheWholeFiveMinutesIsNotThrownOff) {
  RaceLobby lobby;  // no process is behind it
  lobby.HostName = "Hank";
  lobby.CreatedTime = Today() + 0.5;
  Dir.Write("LOBBY.DAT", EncodeLobby(lobby));
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Returning to your open race lobby..."));
  ASSERT_TRUE(host.WaitFor("No opponents joined after 5 minutes. Canceling race.", 1, 60000))
      << host.PlainReceived();
  ASSERT_TRUE(host.WaitFor(kMenuPrompt, 2));
  Quit(host);
  EXPECT_EQ(host.PlainReceived().find("Idle Time Limit Exceeded."), std::string::npos)
      << host.PlainReceived();
  EXPECT_NE(host.PlainReceived().find("Writing Bulletin and Returning to"), std::string::npos);
  EXPECT_TRUE(Dir.Exists("bulletin.ans")) << "written when the caller quits";
  EXPECT_TRUE(Has(PlayerLine("Hank", "10000"))) << Roster();
  EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
}

// A guest joins three quarters into the host's last minute and is ready; the
// host's caller, who has pressed no key since H, lets the ready phase run
// out and then quits.
TEST_F(LiveRaceE2ETest, AHostWhoseGuestCameLateIsNotThrownOffInTheReadyPhase) {
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJ");
  ASSERT_TRUE(guest.WaitFor("Join this race? (Y/N) "));
  guest.Signal(SIGSTOP);  // its caller thinks it over; its clock stands still meanwhile
  // Two polls a second: the 90th of the fifth minute comes 45 seconds in.
  const bool late = host.WaitFor("(Time elapsed: 4 min)", 90, 60000);
  guest.Type("Y\r");
  guest.Signal(SIGCONT);
  ASSERT_TRUE(late) << host.PlainReceived();
  ASSERT_TRUE(host.WaitFor("Jill has joined! Starting race..."));
  ASSERT_TRUE(IsReady(false));
  ASSERT_TRUE(guest.WaitFor("Race timeout - other player not ready"));
  ASSERT_TRUE(host.WaitFor("Race timeout - other player not ready")) << host.PlainReceived();
  BothQuitWithoutAResult(host, guest, host, "Race timeout - other player not ready");
  EXPECT_EQ(host.PlainReceived().find("Idle Time Limit Exceeded."), std::string::npos);
  EXPECT_NE(host.PlainReceived().find("Writing Bulletin and Returning to"), std::string::npos);
}

// Hank red-lights; Jill's car is on its way when her node is held up. The
// other car must move: Hank's race ends at the race limit after its last
// step, and Jill's car, when her node goes on, finds the race over.
TEST_F(LiveRaceE2ETest, ARedLightedSideWhosePartnerStallsEndsAtTheRaceLimit) {
  Dir.Write("Nitroth.CFG", kSlowConfig);
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJY\r");
  ASSERT_TRUE(host.WaitFor(" has joined! Starting race..."));
  ASSERT_TRUE(IsReady(false));
  // The host's Enter ends its ready phase at once, so the key after it is
  // still waiting when the lights begin.
  host.Type("\r ");
  ASSERT_TRUE(guest.WaitFor("GO!"));
  guest.Type("\r");
  ASSERT_TRUE(CarAt(false, 5));
  StopOutsideTheRaceLock(guest);
  const bool hostEnded = host.WaitFor("GO!       Race timeout - other car did not finish");
  guest.Signal(SIGCONT);
  ASSERT_TRUE(hostEnded) << host.PlainReceived();
  ASSERT_TRUE(guest.WaitFor("Race timeout - other car did not finish")) << guest.PlainReceived();
  BothQuitWithoutAResult(host, guest, host, "Race timeout - other car did not finish");
  EXPECT_EQ(host.PlainReceived().find("You "), std::string::npos);
  EXPECT_EQ(guest.PlainReceived().find("You "), std::string::npos);
}

// The host's car is on its way when another process takes the race lock
// and keeps it, and the host's caller hangs up: the door ends at once. The
// guest, who never started, ends at the race limit once it has the lock.
TEST_F(LiveRaceE2ETest, AHostWhoHangsUpWhileAnotherProcessHoldsTheRaceLockEndsAtOnce) {
  Dir.Write("Nitroth.CFG", kSlowConfig);
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJY\r");
  BothReadyToGo(host, guest);
  ASSERT_TRUE(host.WaitFor("GO!"));
  ASSERT_TRUE(guest.WaitFor("GO!"));
  host.Type("\r");
  ASSERT_TRUE(HostCarMoved());
  TE2EResult ended;
  {
    SharedFileLock lock(Dir.Path() + "/RACE.LCK", CallerWait());
    // The next step falls due within a step period (2 s on the host's fake
    // clock, well under a second here) and waits for the lock.
    TestSleepMs(1000);
    host.StopSending();
    ended = host.Finish(5000);
  }
  ASSERT_TRUE(ended.Exited) << "the host's door waited for the lock\n" << host.PlainReceived();
  EXPECT_EQ(host.PlainReceived().find("Race timeout"), std::string::npos);
  EXPECT_TRUE(Has(PlayerLine("Hank", "10000"))) << Roster();

  ASSERT_TRUE(guest.WaitFor("Race timeout - other car did not finish")) << guest.PlainReceived();
  ASSERT_TRUE(guest.WaitFor(kMenuPrompt, 2));
  Quit(guest);
  EXPECT_EQ(guest.PlainReceived().find("You "), std::string::npos);
  ExpectNoResult();
  EXPECT_FALSE(Dir.Exists("LOBBY.DAT"));
  EXPECT_FALSE(Dir.Exists("RACE.DAT"));
}

// The winner's purse and the loser's share reach the roster file as the race
// ends, while both callers are still in the game.
TEST_F(LiveRaceE2ETest, BothPaymentsAreSavedAsTheRaceEnds) {
  GameNode host(Start("Hank", 1));
  host.Type("MH");
  ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
  GameNode guest(Start("Jill", 2));
  guest.Type("MJY\r");
  BothReadyToGo(host, guest);
  ASSERT_TRUE(host.WaitFor("GO!"));
  host.Type("\r");
  ASSERT_TRUE(host.WaitFor("You Won!"));
  ASSERT_TRUE(guest.WaitFor("GO!"));
  guest.Type("\r");
  ASSERT_TRUE(guest.WaitFor("You Lost!")) << guest.PlainReceived();
  ASSERT_TRUE(host.WaitFor(kMenuPrompt, 2));
  ASSERT_TRUE(guest.WaitFor(kMenuPrompt, 2));
  EXPECT_TRUE(Has(PlayerLine("Hank", "25000"))) << Roster();
  EXPECT_TRUE(Has(PlayerLine("Jill", "15000"))) << Roster();
  Quit(host);
  Quit(guest);
  EXPECT_TRUE(Has(PlayerLine("Hank", "25000"))) << "paid once\n" << Roster();
  EXPECT_TRUE(Has(PlayerLine("Jill", "15000"))) << Roster();
}

// The winner's node is killed the moment "You Won!" arrives: the purse was
// saved before the screen showed it. The loser's node goes on as ever.
TEST_F(LiveRaceE2ETest, AWinnerKilledAsTheResultArrivesHasBeenPaid) {
  const std::string roster = Roster();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Dir.Write("Plyrfile.dta", roster);
    std::string ignored;
    RemoveFile(Dir.Path() + "/recentnews.txt", ignored);
    GameNode host(Start("Hank", 1));
    host.Type("MH");
    ASSERT_TRUE(host.WaitFor("Press Q to cancel"));
    GameNode guest(Start("Jill", 2));
    guest.Type("MJY\r");
    BothReadyToGo(host, guest);
    ASSERT_TRUE(host.WaitFor("GO!"));
    host.Type("\r");
    ASSERT_TRUE(host.WaitFor("You Won!"));
    host.Signal(SIGKILL);
    EXPECT_TRUE(Has(PlayerLine("Hank", "25000"))) << Roster();
    host.Finish();
    ASSERT_TRUE(guest.WaitFor("You Lost!")) << guest.PlainReceived();
    ASSERT_TRUE(guest.WaitFor(kMenuPrompt, 2));
    Quit(guest);
    EXPECT_TRUE(Has(PlayerLine("Hank", "25000"))) << Roster();
    EXPECT_TRUE(Has(PlayerLine("Jill", "15000"))) << Roster();
    EXPECT_FALSE(Dir.Exists("RACE.DAT"));
  }
}

}  // namespace

// The live race: the 12-byte record, the locked updates of both sides, the
// entries, the clean-up, and one side's race against a partner process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config.h"
#include "door.h"
#include "e2e_session.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "live_caller.h"
#include "live_child.h"
#include "liverace.h"
#include "lobby.h"
#include "platform.h"
#include "roster.h"
#include "sharedfile.h"
#include "testio.h"

namespace {

std::string Record(int32_t AP1, int32_t AP2, uint8_t AR1, uint8_t AR2, const std::string& APad = std::string(2, '\0')) {
  RaceState state;
  state.Position1 = AP1;
  state.Position2 = AP2;
  state.Ready1 = AR1;
  state.Ready2 = AR2;
  return EncodeRaceState(state).substr(0, 10) + APad;
}

RaceState ReadState() {
  std::string bytes, error;
  ReadWholeFile(RaceFileName, bytes, error);
  RaceState state;
  EXPECT_TRUE(DecodeRaceState(bytes, state)) << "a whole record";
  return state;
}

TEST(RaceRecordTest, GoldenBytesAndPadsKept) {
  RaceState state;
  state.Position1 = 1;
  state.Position2 = 18;
  state.Ready1 = rdReady;
  state.Ready2 = rdRedLighted;
  EXPECT_EQ(EncodeRaceState(state), std::string("\x01\0\0\0\x12\0\0\0\x01\x02\0\0", 12));
  state.Position1 = 99;
  state.Position2 = -2;
  EXPECT_EQ(EncodeRaceState(state), std::string("\x63\0\0\0\xFE\xFF\xFF\xFF\x01\x02\0\0", 12));

  RaceState read;
  EXPECT_FALSE(DecodeRaceState(std::string(11, '\0'), read));
  ASSERT_TRUE(DecodeRaceState(std::string("\x05\0\0\0\x07\x01\0\0\x02\x01\xAB\xCD" "extra", 17), read));
  EXPECT_EQ(read.Position1, 5);
  EXPECT_EQ(read.Position2, 263);
  EXPECT_EQ(read.Ready1, rdRedLighted);
  EXPECT_EQ(read.Ready2, rdReady);
  read.Position2 = 6;
  EXPECT_EQ(EncodeRaceState(read), std::string("\x05\0\0\0\x06\0\0\0\x02\x01\xAB\xCD", 12))
      << "the pad bytes as read";
}

class RaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override { GameResetRoster(); }
  void TearDown() override {
    DropRaceRole(true);
    DropRaceRole(false);
  }
  GameWorkDir Dir;
};

TEST_F(RaceFileTest, BothSidesUpdatingAtOnceLoseNothing) {
  Dir.Write(RaceFileName, Record(1, 1, rdNotReady, rdNotReady, "\x11\x22"));
  // The cars count backwards, so neither comes home: a race with a car home
  // takes no more changes.
  constexpr int kSteps = 100;
  std::unique_ptr<Child> sides[2];
  for (const bool host : {true, false}) {
    sides[host ? 0 : 1] = std::make_unique<Child>([host] {
      RaceState state;
      for (int i = 0; i < kSteps; ++i) {
        if (!UpdateRaceFile(host, state, [i](int32_t& APos, uint8_t& AReady) {
              --APos;
              AReady = static_cast<uint8_t>(i % 3);
            }, RaceLimitFromNow()))
          return 1;
      }
      return 0;
    });
  }
  for (auto& side : sides) side->Go();
  for (auto& side : sides) EXPECT_EQ(side->Exit(), 0);
  const RaceState state = ReadState();
  EXPECT_EQ(state.Position1, 1 - kSteps);
  EXPECT_EQ(state.Position2, 1 - kSteps);
  EXPECT_EQ(state.Raw.substr(10), "\x11\x22");
  RaceState unchanged;
  unchanged.Position1 = 42;
  std::string error;
  RemoveFile(RaceFileName, error);
  EXPECT_FALSE(UpdateRaceFile(
      true, unchanged, [](int32_t& APos, uint8_t&) { ++APos; }, RaceLimitFromNow()));
  EXPECT_EQ(unchanged.Position1, 42) << "a failed update changes nothing";
  EXPECT_FALSE(Dir.Exists(RaceFileName));
}

// Once a car is home the race is decided: no step of the other car is
// written, so the record never shows both cars home.
TEST_F(RaceFileTest, OnceACarIsHomeNoUpdateIsWritten) {
  struct Row {
    const char* What;
    std::string Before;
    bool Host;
    bool Written;
    std::string After;
  };
  const Row rows[] = {
      {"a step from 17 finishes", Record(17, 17, rdReady, rdReady), true, true,
       Record(18, 17, rdReady, rdReady)},
      {"the host's step after the guest's finish", Record(17, 18, rdReady, rdReady), true, false,
       Record(17, 18, rdReady, rdReady)},
      {"the guest's step after the host's finish", Record(18, 5, rdReady, rdReady), false, false,
       Record(18, 5, rdReady, rdReady)},
      {"a record with both cars home", Record(18, 18, rdReady, rdReady), true, false,
       Record(18, 18, rdReady, rdReady)},
      {"a race called off", Record(99, 99, rdReady, rdReady), false, false,
       Record(99, 99, rdReady, rdReady)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    Dir.Write(RaceFileName, row.Before);
    RaceState state;
    EXPECT_EQ(UpdateRaceFile(
                  row.Host, state, [](int32_t& APos, uint8_t&) { ++APos; }, RaceLimitFromNow()),
              row.Written);
    EXPECT_EQ(Dir.Read(RaceFileName), row.After);
    EXPECT_EQ(EncodeRaceState(state), row.After) << "the record as it is now";
  }
}

// Both cars step as fast as they can from the start, in two processes: a
// dead heat at every step, and the step written first wins.
TEST_F(RaceFileTest, ADeadHeatHasOneWinner) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Dir.Write(RaceFileName, Record(1, 1, rdReady, rdReady));
    std::unique_ptr<Child> sides[2];
    for (const bool host : {true, false}) {
      sides[host ? 0 : 1] = std::make_unique<Child>([host] {
        RaceState state;
        while (UpdateRaceFile(
            host, state, [](int32_t& APos, uint8_t&) { ++APos; }, RaceLimitFromNow())) {
          if ((host ? state.Position1 : state.Position2) >= FinishPosition) return 1;
        }
        return 0;
      });
    }
    for (auto& side : sides) side->Go();
    const int hostWon = sides[0]->Exit();
    const int guestWon = sides[1]->Exit();
    EXPECT_EQ(hostWon + guestWon, 1) << "one car home";
    const RaceState state = ReadState();
    EXPECT_EQ(state.Position1 >= FinishPosition, hostWon == 1);
    EXPECT_EQ(state.Position2 >= FinishPosition, guestWon == 1);
    EXPECT_EQ(std::max(state.Position1, state.Position2), FinishPosition);
  }
}

TEST_F(RaceFileTest, AnEntryKeepsARacingPartnersFieldsAndClearsLeftovers) {
  std::string error;
  RaceState state;
  Dir.Write(RaceFileName, Record(7, 12, rdRedLighted, rdReady));
  ASSERT_TRUE(EnterRaceFile(true, state, error)) << error;
  EXPECT_EQ(Dir.Read(RaceFileName), Record(1, 1, rdNotReady, rdNotReady))
      << "nobody races in lane 2: all of it is left over";

  Dir.Write(RaceFileName, Record(7, 1, rdRedLighted, rdNotReady));
  Child guest([] {
    RaceState own;
    std::string entryError;
    if (!TakeRaceRole(false) || !EnterRaceFile(false, own, entryError)) return 1;
    return UpdateRaceFile(
               false, own, [](int32_t&, uint8_t& AReady) { AReady = rdReady; }, RaceLimitFromNow())
               ? 0
               : 2;
  });
  guest.Go();
  guest.WaitDone();
  EXPECT_EQ(Dir.Read(RaceFileName), Record(1, 1, rdNotReady, rdReady))
      << "the guest entering first cleared the host's leftovers";
  ASSERT_TRUE(EnterRaceFile(true, state, error)) << error;
  EXPECT_EQ(Dir.Read(RaceFileName), Record(1, 1, rdNotReady, rdReady))
      << "the guest's ready value survives the host's entry";
  EXPECT_EQ(state.Ready2, rdReady);
  EXPECT_EQ(guest.Exit(), 0);
}

TEST_F(RaceFileTest, TheLastSideToEndRemovesTheRaceFile) {
  Dir.Write(LobbyFileName, std::string(64, '\0'));
  Dir.Write(RaceFileName, Record(18, 9, rdReady, rdReady));
  Child guest([] { return TakeRaceRole(false) ? 0 : 1; });
  guest.Go();
  guest.WaitDone();
  ASSERT_TRUE(TakeRaceRole(true));
  FinishRaceSide(true);
  EXPECT_FALSE(Dir.Exists(LobbyFileName));
  EXPECT_TRUE(Dir.Exists(RaceFileName)) << "the guest has still to see the host's 18";
  EXPECT_FALSE(RaceRoleHeld(true));
  EXPECT_EQ(guest.Exit(), 0);
  FinishRaceSide(false);
  EXPECT_FALSE(Dir.Exists(RaceFileName));
}

// ---- One side's race in this process, against a partner process ------------------------

class LiveRaceTest : public RaceFileTest {
 protected:
  void SetUp() override {
    RaceFileTest::SetUp();
    PlayerCnt = 2;
    PN = 2;
    Player[2].Name = PName = "Hank";
    Player[2].Money = 10000;
    Player[2].Won = 3;
    Lobby.HostName = "Hank";
    Lobby.GuestName = "Jill ";
    Lobby.Status = lsReady;
    DelaySetting = 0;
  }
  void TearDown() override {
    RaceFileTest::TearDown();
    E2ECloseSession(Session);
    DelaySetting = 100;
  }
  // A guest process that enters and is ready at once, then stands still.
  std::unique_ptr<Child> ReadyGuest(int32_t APosition = 1) {
    auto guest = std::make_unique<Child>([APosition] {
      RaceState own;
      std::string error;
      if (!TakeRaceRole(false) || !EnterRaceFile(false, own, error)) return 1;
      return UpdateRaceFile(false, own,
                            [APosition](int32_t& APos, uint8_t& AReady) {
                              APos = APosition;
                              AReady = rdReady;
                            }, RaceLimitFromNow())
                 ? 0
                 : 2;
    });
    guest->Go();
    guest->WaitDone();
    return guest;
  }
  std::string Race(const std::vector<CallerStep>& ASteps) {
    ScriptedCaller caller(Session.Caller, ASteps);
    DoMultiplayerRace(Lobby);
    bool all = false;
    const std::string text = caller.Finish(&all);
    EXPECT_TRUE(all) << text;
    Bytes = caller.Bytes();
    return text;
  }
  std::string News() const { return Dir.Read("recentnews.txt"); }

  TE2ESession Session = E2EOpenSession();
  RaceLobby Lobby;
  std::string Bytes;
};

// The race's end cannot take the lobby's lock: it says so, and the lobby
// stays as it was.
TEST_F(LiveRaceTest, AnEndWithoutTheLobbyLockSaysSoAndLeavesTheLobby) {
  PName = "Hank";
  Dir.Write(LobbyFileName, EncodeLobby(Lobby));
  ASSERT_EQ(mkfifo(LobbyLockName, 0666), 0);
  const std::string text = Race({{"", 1, "x", {}}});
  EXPECT_NE(text.find("Race timeout - other player not ready"), std::string::npos) << text;
  EXPECT_NE(text.find("Error: Could not open lock file LOBBY.LCK: not a regular file\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Dir.Read(LobbyFileName), EncodeLobby(Lobby));
}

TEST_F(LiveRaceTest, WithoutAPartnerTheReadyPhaseTimesOut) {
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "the host" : "the guest");
    PName = host ? "Hank" : "Jill ";
    Dir.Write(LobbyFileName, EncodeLobby(Lobby));
    const std::string text = Race({{"", 1, "x\r", {}}});
    EXPECT_NE(text.find(host ? "Race between Hank and Jill\r\nPress ENTER when ready...\r\n"
                             : "Race between Hank and Jill\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Race timeout - other player not ready\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Get Ready!"), std::string::npos);
    EXPECT_EQ(Dir.Exists(RaceFileName), !host) << "the guest's menu cleans up after it";
    EXPECT_EQ(Dir.Exists(LobbyFileName), !host);
    if (!host) {
      EXPECT_EQ(ReadState().Ready2, rdReady) << "its Enter was recorded";
      FinishRaceSide(false);
    }
  }
  EXPECT_FALSE(Dir.Exists("recentnews.txt"));
}

TEST_F(LiveRaceTest, EnterAfterGoDrivesTheCarHomeAndWins) {
  auto guest = ReadyGuest(5);
  const std::string text = Race({{"", 1, "\r", {}}, {"GO!", 1, "\r", {}}});
  EXPECT_NE(text.find("Instructions: Same as a single player race, press"), std::string::npos);
  EXPECT_NE(text.find("              enter on green. Good luck!"), std::string::npos);
  GameScreen screen;
  screen.Feed(Bytes);
  EXPECT_EQ(screen.Row(4).substr(19), "You Won!");
  EXPECT_EQ(screen.Foreground(20, 4), 10);
  EXPECT_EQ(screen.Row(22).substr(19, 3), "GO!");
  EXPECT_EQ(ReadState().Position1, FinishPosition);
  EXPECT_EQ(Player[2].Money, 25000);
  EXPECT_EQ(Player[2].Won, 3) << "no win is counted";
  EXPECT_EQ(News(), "10|Hank won online race against Jill! Won $15,000!\n");
  EXPECT_EQ(guest->Exit(), 0);
}

// The clock is set, or summer time begins or ends, during the live race: the
// partner still has its 30 seconds to be ready, and a car after GO still
// drives home.
TEST_F(LiveRaceTest, AClockStepNeitherShortensNorStretchesTheReadyPhase) {
  for (const double stepMs : {3600000.0, -3600000.0}) {
    SCOPED_TRACE(stepMs);
    Dir.Write(LobbyFileName, EncodeLobby(Lobby));
    PlatformStepFakeNowAfter(5000, stepMs);
    const double start = PlatformMonotonicNow();
    const std::string text = Race({{"", 1, "\r", {}}});
    const double seconds = (PlatformMonotonicNow() - start) * 86400.0;
    EXPECT_NE(text.find("Race timeout - other player not ready\r\n"), std::string::npos) << text;
    EXPECT_GE(seconds, SYNC_TIMEOUT);
    EXPECT_LT(seconds, SYNC_TIMEOUT + 10);
  }
}

TEST_F(LiveRaceTest, AClockStepAfterGoNeitherEndsTheRaceNorStopsTheCar) {
  for (const double stepMs : {-3600000.0, 3600000.0}) {
    SCOPED_TRACE(stepMs);
    Player[2].Money = 10000;
    auto guest = ReadyGuest(5);
    // The lights end 2.6 s after the ready phase, which ends at once.
    PlatformStepFakeNowAfter(3000, stepMs);
    const double start = PlatformMonotonicNow();
    const std::string text = Race({{"", 1, "\r", {}}, {"GO!", 1, "\r", {}}});
    const double seconds = (PlatformMonotonicNow() - start) * 86400.0;
    EXPECT_NE(text.find("You Won!"), std::string::npos) << text;
    EXPECT_EQ(ReadState().Position1, FinishPosition);
    EXPECT_EQ(Player[2].Money, 25000);
    EXPECT_LT(seconds, 30) << "the car ran on";
    EXPECT_EQ(guest->Exit(), 0);
  }
}

TEST_F(LiveRaceTest, BothRedLightsEndTheRaceWithoutAWinner) {
  auto guest = ReadyGuest();
  Child redLight([] {
    RaceState state;
    return UpdateRaceFile(
               false, state, [](int32_t&, uint8_t& AReady) { AReady = rdRedLighted; },
               RaceLimitFromNow())
               ? 0
               : 1;
  });
  const auto guestJumps = [&redLight] {
    redLight.Go();
    redLight.WaitDone();
  };
  const std::string text = Race({{"", 1, "\r", {}}, {"Get Ready!", 1, " ", guestJumps}});
  EXPECT_NE(text.find("Both Players Red Lighted! No Winner!"), std::string::npos) << text;
  EXPECT_EQ(text.find("You Red Lighted!"), std::string::npos);
  const RaceState state = ReadState();
  EXPECT_EQ(state.Position1, 99);
  EXPECT_EQ(state.Position2, 99) << "which ends the other side's wait";
  EXPECT_EQ(Player[2].Money, 10000);
  EXPECT_EQ(News(), "12|Both Hank and Jill red lighted in their online race!\n");
  EXPECT_EQ(redLight.Exit(), 0);
  EXPECT_EQ(guest->Exit(), 0);
}

TEST_F(LiveRaceTest, ARedLightedSideWaitsForTheOtherCarOnlySoLong) {
  auto guest = ReadyGuest();
  // The partner is ready, so the first Enter ends the ready phase and the
  // second is still waiting when the lights begin.
  const std::string text = Race({{"", 1, "\r\r", {}}});
  EXPECT_NE(text.find("GO!       Race timeout - other car did not finish\r\n"), std::string::npos)
      << text;
  const RaceState state = ReadState();
  EXPECT_EQ(state.Ready1, rdRedLighted) << "an early Enter is a red light too";
  EXPECT_EQ(state.Position1, NoWinnerPosition) << "called off: the other car never started";
  EXPECT_EQ(state.Position2, NoWinnerPosition);
  EXPECT_EQ(Player[2].Money, 10000);
  EXPECT_FALSE(Dir.Exists("recentnews.txt"));
  EXPECT_EQ(guest->Exit(), 0);
}

// The guest gives up at its deadline; the host came during its ready phase,
// or after it (the guest's process still in the race), and is ready now.
TEST_F(LiveRaceTest, ASideThatGaveUpLeavesNoReadyPartnerBehind) {
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "the host comes after the time-out" : "the host comes before it");
    PName = "Jill ";
    Dir.Write(LobbyFileName, EncodeLobby(Lobby));
    Child host([] {
      RaceState own;
      std::string error;
      return TakeRaceRole(true) && EnterRaceFile(true, own, error) ? 0 : 1;
    });
    const auto hostEnters = [&host] {
      host.Go();
      host.WaitDone();
    };
    const std::string text = Race({{"Press ENTER when ready...", 1, "\r",
                                    late ? std::function<void()>() : hostEnters}});
    EXPECT_NE(text.find("Race timeout - other player not ready\r\n"), std::string::npos) << text;
    if (late) hostEnters();
    Child hostReady([] {
      RaceState own;
      UpdateRaceFile(
          true, own, [](int32_t&, uint8_t& AReady) { AReady = rdReady; }, RaceLimitFromNow());
      return 0;
    });
    hostReady.Go();
    hostReady.WaitDone();
    const RaceState state = ReadState();
    EXPECT_FALSE(state.Ready1 == rdReady && state.Ready2 == rdReady) << "the host would race alone";
    EXPECT_EQ(host.Exit(), 0);
    FinishRaceSide(false);
  }
}

// Both were ready and the guest jumped its lights before this side's next
// poll, so this side never sees the guest's rdReady: a red light says its
// side was ready too.
TEST_F(LiveRaceTest, APartnerThatRedLightedBeforeThisSidesPollWasReady) {
  Child guest([] {
    RaceState own;
    std::string error;
    return TakeRaceRole(false) && EnterRaceFile(false, own, error) ? 0 : 1;
  });
  guest.Go();
  guest.WaitDone();
  Child jumps([] {
    RaceState own;
    return UpdateRaceFile(
               false, own, [](int32_t&, uint8_t& AReady) { AReady = rdRedLighted; },
               RaceLimitFromNow())
               ? 0
               : 1;
  });
  const auto guestJumps = [this, &jumps] {
    const int64_t deadline = TestNowMs() + 5000;
    for (std::string race; TestNowMs() < deadline; TestSleepMs(1)) {
      race = Dir.Read(RaceFileName);
      if (race.size() == RaceRecordSize && race[8] == rdReady) break;
    }
    jumps.Go();
    jumps.WaitDone();
  };
  const std::string text = Race({{"", 1, "\r", {}}, {"", 1, "", guestJumps}, {"GO!", 1, "\r", {}}});
  EXPECT_EQ(text.find("Race timeout"), std::string::npos) << text;
  EXPECT_NE(text.find("You Won!"), std::string::npos) << text;
  EXPECT_EQ(Player[2].Money, 25000);
  EXPECT_EQ(jumps.Exit(), 0);
  EXPECT_EQ(guest.Exit(), 0);
}

// The moves of the partner (or of a sysop), at whole seconds of this side's
// clock: with no time left, the session's once-a-second check finds the time
// up and makes them. (The idle check is off while the caller waits for the
// other node.)
struct PartnerMove {
  int32_t Second;
  std::function<void()> Make;
};
struct PartnerScript {
  double Start = 0;
  std::vector<PartnerMove> Moves;
  size_t Next = 0;
};
PartnerScript* gScript = nullptr;

PartnerMove Runs(int32_t ASecond, Child* APartner) {
  return {ASecond, [APartner] {
            APartner->Go();
            APartner->WaitDone();
          }};
}
// The partner's process ends.
PartnerMove Leaves(int32_t ASecond, Child* APartner) {
  return {ASecond, [APartner] { APartner->Exit(); }};
}

void EverySecond(void (*AHook)()) {
  DoorDropInfo.MaxSeconds = 0;
  DoorOnTimeUp = AHook;
}

void MakeMovesDue(PartnerScript& AScript, double ASeconds) {
  while (AScript.Next < AScript.Moves.size() && ASeconds >= AScript.Moves[AScript.Next].Second)
    AScript.Moves[AScript.Next++].Make();
}

void MakePartnerMoves() {
  const double seconds = (PlatformNow() - gScript->Start) * 86400.0;
  if (seconds > 600) throw std::runtime_error("the race never ended");
  MakeMovesDue(*gScript, seconds);
}

Child* GuestCarTo(int32_t APosition) {
  return new Child([APosition] {
    RaceState state;
    return UpdateRaceFile(
               false, state, [APosition](int32_t& APos, uint8_t&) { APos = APosition; },
               RaceLimitFromNow())
               ? 0
               : 1;
  });
}

// This side waits for the guest's car after GO (at about 3 s): its caller
// never presses Enter then, or red-lighted. The other car must move: the
// race limit counts from its last step.
TEST_F(LiveRaceTest, ASideThatIsNotDrivingWaitsAsLongAsTheOtherCarMoves) {
  struct Move {
    int32_t Second;
    int32_t Position;
  };
  struct Row {
    const char* What;
    const char* Keys;  // "\r\r": the second Enter is a red light
    std::vector<Move> Moves;
    int32_t LeavesAt;  // 0: the guest's process stays
    const char* Shows;
    bool CalledOff;    // at the race limit after the last step
    int32_t Money;
    const char* News;
  };
  const Row rows[] = {
      {"a car that keeps moving comes home long after GO", "\r",
       {{10, 2}, {100, 9}, {190, 17}, {250, FinishPosition}}, 0, "You Lost!", false, 15000,
       "12|Hank lost online race to Jill. Collected $5,000 consolation.\n"},
      {"a car that stops on its way, its process still there", "\r", {{10, 5}}, 0,
       "Race timeout - other car did not finish", true, 10000, ""},
      {"likewise for a red-lighted side", "\r\r", {{10, 5}}, 0,
       "GO!       Race timeout - other car did not finish", true, 10000, ""},
      {"a red-lighted side sees a moving car home", "\r\r",
       {{10, 2}, {100, 9}, {190, FinishPosition}}, 0, "You Red Lighted!", false, 10000,
       "12|Hank red lighted in an online race against Jill\n"},
      {"the guest's process ends with its car on the way", "\r", {{10, 2}}, 60,
       "Race timeout - other car did not finish", true, 10000, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    Player[2].Money = 10000;
    std::string ignored;
    RemoveFile("recentnews.txt", ignored);
    auto guest = ReadyGuest();
    // A child that never gets its go would hold on at its end.
    std::vector<std::unique_ptr<Child>> cars;
    PartnerScript script;
    for (const Move& move : row.Moves) {
      cars.emplace_back(GuestCarTo(move.Position));
      script.Moves.push_back(Runs(move.Second, cars.back().get()));
    }
    if (row.LeavesAt > 0) script.Moves.push_back(Leaves(row.LeavesAt, guest.get()));
    script.Start = PlatformNow();
    gScript = &script;
    EverySecond(MakePartnerMoves);
    std::string text;
    try {
      text = Race({{"", 1, row.Keys, {}}});
    } catch (const std::runtime_error& AError) {
      ADD_FAILURE() << AError.what();
    }
    const double seconds = (PlatformNow() - script.Start) * 86400.0;
    gScript = nullptr;
    EXPECT_EQ(script.Next, script.Moves.size()) << "the race ended before the guest's moves";
    MakeMovesDue(script, 1e9);  // so that every child ends
    EXPECT_NE(text.find(row.Shows), std::string::npos) << text;
    if (row.CalledOff) {
      const int32_t lastStep = row.Moves.back().Second;
      EXPECT_GE(seconds, lastStep + RACE_TIMEOUT);
      EXPECT_LT(seconds, lastStep + RACE_TIMEOUT + 10);
    }
    if (row.CalledOff && row.LeavesAt == 0) {
      const RaceState state = ReadState();
      EXPECT_EQ(state.Position1, NoWinnerPosition) << "called off for the guest too";
      EXPECT_EQ(state.Position2, NoWinnerPosition);
    }
    EXPECT_EQ(Player[2].Money, row.Money);
    EXPECT_EQ(News(), row.News);
    EXPECT_EQ(guest->Exit(), 0);
    FinishRaceSide(true);
  }
}

// This side drives, a step every 500 ms from its Enter at GO (about 3 s in),
// while the race file is gone for a time (a sysop removed it, or a full disk
// refuses every write): no step can be written then.
TEST_F(LiveRaceTest, ADrivingSideWhoseStepsCannotBeWrittenGivesUpAtTheRaceLimit) {
  struct Gap {
    int32_t From;
    int32_t To;  // 0: for good
  };
  struct Row {
    const char* What;
    std::vector<Gap> Gaps;
    bool GivesUp;
  };
  const Row rows[] = {
      {"the race file is gone for good", {{5, 0}}, true},
      {"it is gone twice, each time for less than the limit", {{5, 65}, {66, 130}}, false},
  };
  DelaySetting = 1000;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    Player[2].Money = 10000;
    std::string ignored;
    RemoveFile("recentnews.txt", ignored);
    auto guest = ReadyGuest();
    std::string kept;
    PartnerScript script;
    for (const Gap& gap : row.Gaps) {
      script.Moves.push_back({gap.From, [this, &kept] {
                                kept = Dir.Read(RaceFileName);
                                std::string error;
                                RemoveFile(RaceFileName, error);
                              }});
      if (gap.To > 0) script.Moves.push_back({gap.To, [this, &kept] { Dir.Write(RaceFileName, kept); }});
    }
    script.Start = PlatformNow();
    gScript = &script;
    EverySecond(MakePartnerMoves);
    const std::string text = Race({{"", 1, "\r", {}}, {"GO!", 1, "\r", {}}});
    const double seconds = (PlatformNow() - script.Start) * 86400.0;
    gScript = nullptr;
    EXPECT_EQ(script.Next, script.Moves.size());
    EXPECT_FALSE(RaceRoleHeld(true)) << "the role is free for the next race";
    if (row.GivesUp) {
      EXPECT_NE(text.find("Race timeout - other car did not finish"), std::string::npos) << text;
      EXPECT_EQ(text.find("You "), std::string::npos) << text;
      EXPECT_GE(seconds, row.Gaps[0].From + RACE_TIMEOUT);
      EXPECT_LT(seconds, row.Gaps[0].From + RACE_TIMEOUT + 10);
      EXPECT_EQ(Player[2].Money, 10000);
      EXPECT_EQ(News(), "");
    } else {
      EXPECT_NE(text.find("You Won!"), std::string::npos) << text;
      EXPECT_EQ(text.find("Race timeout"), std::string::npos) << text;
      EXPECT_EQ(ReadState().Position1, FinishPosition);
      EXPECT_EQ(Player[2].Money, 25000);
      EXPECT_EQ(News(), "10|Hank won online race against Jill! Won $15,000!\n");
    }
    EXPECT_EQ(guest->Exit(), 0);
  }
}

// ---- The race lock held by another process ------------------------------------------------

// Another process that takes the race lock once the host's car (or, with
// AHostCar false, the guest's) stands at APosition or further, and holds it
// until the file "release" appears or AMaxHoldMs of real time have passed;
// "held" and "released" tell the test.
// The same once the race file first shows what AWhen looks for.
std::unique_ptr<Child> RaceLockHolderWhen(std::function<bool(const RaceState&)> AWhen,
                                          int32_t AMaxHoldMs) {
  auto holder = std::make_unique<Child>([AWhen, AMaxHoldMs] {
    for (const int64_t deadline = TestNowMs() + 20000; TestNowMs() < deadline; TestSleepMs(1)) {
      std::string bytes, error;
      RaceState state;
      if (ReadWholeFile(RaceFileName, bytes, error) == FileRead::Ok &&
          DecodeRaceState(bytes, state) && AWhen(state))
        break;
    }
    {
      SharedFileLock lock(RaceLockName, CallerWait());
      std::ofstream("held");
      for (const int64_t until = TestNowMs() + AMaxHoldMs;
           TestNowMs() < until && !FileExists("release");)
        TestSleepMs(1);
    }
    std::ofstream("released");
    return 0;
  });
  holder->Go();
  return holder;
}

std::unique_ptr<Child> RaceLockHolder(int32_t APosition, int32_t AMaxHoldMs, bool AHostCar = true) {
  return RaceLockHolderWhen(
      [APosition, AHostCar](const RaceState& AState) {
        return (AHostCar ? AState.Position1 : AState.Position2) >= APosition;
      },
      AMaxHoldMs);
}

// The session checks the door makes once "held" is there, counted by the
// per-second hook.
int gChecksWhileHeld = 0;
std::function<void(int)> gWhileHeld;

void CountChecksWhileHeld() {
  if (!FileExists("held")) return;
  gWhileHeld(++gChecksWhileHeld);
}

// This side's step to 4 waits for the lock. Meanwhile the guest's car comes
// home (its process, say, finished its step just before the holder): the
// step written first wins, and this car stays at 17.
TEST_F(LiveRaceTest, TheOtherCarHomeFirstWinsAStepThatWaitedForTheLock) {
  DelaySetting = 4000;  // a step every 2 seconds
  auto guest = ReadyGuest();
  auto holder = RaceLockHolder(3, 20000);
  gChecksWhileHeld = 0;
  gWhileHeld = [this](int AChecks) {
    if (AChecks != 4) return;  // by now this side's step waits for the lock
    Dir.Write(RaceFileName, Record(17, FinishPosition, rdReady, rdReady));
    std::ofstream("release");
  };
  EverySecond(CountChecksWhileHeld);
  const std::string text = Race({{"", 1, "\r", {}}, {"GO!", 1, "\r", {}}});
  EXPECT_NE(text.find("You Lost!"), std::string::npos) << text;
  EXPECT_EQ(text.find("You Won!"), std::string::npos);
  EXPECT_EQ(Dir.Read(RaceFileName), Record(17, FinishPosition, rdReady, rdReady))
      << "no step after the other car's finish";
  EXPECT_EQ(Player[2].Money, 15000);
  EXPECT_EQ(News(), "12|Hank lost online race to Jill. Collected $5,000 consolation.\n");
  EXPECT_EQ(holder->Exit(), 0);
  EXPECT_EQ(guest->Exit(), 0);
}

// A record with both cars home is none the game writes (a sysop's copy of
// an old file, say): whatever this side was doing, nobody wins it.
TEST_F(LiveRaceTest, ARecordWithBothCarsHomePaysNobody) {
  struct Row {
    const char* What;
    std::vector<CallerStep> Keys;
  };
  const Row rows[] = {
      {"this car on its way", {{"", 1, "\r", {}}, {"GO!", 1, "\r", {}}}},
      {"this car not started", {{"", 1, "\r", {}}}},
      {"this side red-lighted", {{"", 1, "\r\r", {}}}},
  };
  DelaySetting = 4000;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    Player[2].Money = 10000;
    auto guest = ReadyGuest();
    PartnerScript script;
    script.Moves.push_back({8, [] {
                              RaceState state;
                              std::string bytes, error;
                              ReadWholeFile(RaceFileName, bytes, error);
                              DecodeRaceState(bytes, state);
                              state.Position1 = state.Position2 = FinishPosition;
                              QuickReplaceFile(RaceFileName, EncodeRaceState(state), error);
                            }});
    script.Start = PlatformNow();
    gScript = &script;
    EverySecond(MakePartnerMoves);
    const std::string text = Race(row.Keys);
    gScript = nullptr;
    EXPECT_EQ(script.Next, script.Moves.size());
    EXPECT_NE(text.find("Race timeout - other car did not finish"), std::string::npos) << text;
    EXPECT_EQ(text.find("You "), std::string::npos) << text;
    const RaceState state = ReadState();
    EXPECT_EQ(state.Position1, NoWinnerPosition) << "called off for the guest too";
    EXPECT_EQ(state.Position2, NoWinnerPosition);
    EXPECT_EQ(Player[2].Money, 10000);
    EXPECT_FALSE(Dir.Exists("recentnews.txt")) << News();
    EXPECT_EQ(guest->Exit(), 0);
  }
}

struct HungUp {
  bool LockStillHeld;
};

[[noreturn]] void ThrowHungUp() { throw HungUp{!FileExists("released")}; }

// The caller hangs up while this side's step waits for a race lock that
// another process holds: the hang-up ends the session at once.
TEST_F(LiveRaceTest, AHangUpIsActedOnWhileAnotherProcessHoldsTheRaceLock) {
  DelaySetting = 4000;
  auto guest = ReadyGuest();
  auto holder = RaceLockHolder(3, 5000);
  gChecksWhileHeld = 0;
  gWhileHeld = [this](int AChecks) {
    if (AChecks == 4) shutdown(Session.Caller, SHUT_WR);
  };
  EverySecond(CountChecksWhileHeld);
  DoorOnHangup = ThrowHungUp;
  bool hungUp = false;
  {
    ScriptedCaller caller(Session.Caller, {{"", 1, "\r", {}}, {"GO!", 1, "\r", {}}});
    try {
      DoMultiplayerRace(Lobby);
    } catch (const HungUp& AHangUp) {
      hungUp = true;
      EXPECT_TRUE(AHangUp.LockStillHeld) << "the door ran on until the lock was freed";
    }
    caller.Finish();
  }
  EXPECT_TRUE(hungUp);
  std::ofstream("release");
  EXPECT_EQ(holder->Exit(), 0);
  EXPECT_EQ(guest->Exit(), 0);
}

// When the per-second hook first found "held", on the monotonic clock.
double gHeldSeenAt = 0;

void NoteHeldAndMakePartnerMoves() {
  if (gHeldSeenAt == 0 && FileExists("held")) gHeldSeenAt = PlatformMonotonicNow();
  MakePartnerMoves();
}

// Another process takes the race lock just after a step and keeps it. The
// race limit is one deadline, from the first step that could not be written
// (this car's step to 4, or the other car's step after 5 for a side that is
// not driving): the decision at the limit and the clean-up wait no longer
// for the lock, so this side ends within the limit and its closing pauses.
TEST_F(LiveRaceTest, ARaceLockHeldThroughoutEndsTheRaceWithinTheRaceLimit) {
  struct Row {
    const char* What;
    std::vector<CallerStep> Keys;
    bool Drives;
  };
  const Row rows[] = {
      {"this side drives", {{"", 1, "\r", {}}, {"GO!", 1, "\r", {}}}, true},
      {"this side never presses Enter after GO", {{"", 1, "\r", {}}}, false},
      {"this side red-lighted", {{"", 1, "\r\r", {}}}, false},
  };
  DelaySetting = 4000;  // a step every 2 seconds
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    std::string ignored;
    RemoveFile("held", ignored);
    RemoveFile("release", ignored);
    RemoveFile("released", ignored);
    Dir.Write(LobbyFileName, EncodeLobby(Lobby));
    auto guest = ReadyGuest();
    std::unique_ptr<Child> car(row.Drives ? nullptr : GuestCarTo(5));
    PartnerScript script;
    if (car) script.Moves.push_back(Runs(10, car.get()));
    auto holder = row.Drives ? RaceLockHolder(3, 120000) : RaceLockHolder(5, 120000, false);
    gHeldSeenAt = 0;
    script.Start = PlatformNow();
    gScript = &script;
    EverySecond(NoteHeldAndMakePartnerMoves);
    const std::string text = Race(row.Keys);
    const double seconds = (PlatformMonotonicNow() - gHeldSeenAt) * 86400.0;
    gScript = nullptr;
    std::ofstream("release");
    ASSERT_NE(gHeldSeenAt, 0) << text;
    EXPECT_NE(text.find("Race timeout - other car did not finish"), std::string::npos) << text;
    EXPECT_EQ(text.find("You "), std::string::npos) << text;
    // The lock is taken within a second of fake time after the last step,
    // and the next step of a driving car falls due within 2 seconds.
    EXPECT_GE(seconds, RACE_TIMEOUT - 2);
    EXPECT_LT(seconds, RACE_TIMEOUT + 6) << "the decision or the clean-up waited for the lock";
    // The driving car's step waits the race limit, and says so; a side that
    // is not driving only tries the lock at its limit.
    const std::string waiting = "Waiting for another node to finish with RACE.LCK...\r\n";
    size_t told = 0;
    for (size_t at = text.find(waiting); at != std::string::npos; at = text.find(waiting, at + 1))
      ++told;
    EXPECT_EQ(told, row.Drives ? 1u : 0u) << text;
    EXPECT_FALSE(RaceRoleHeld(true)) << "the role is free for the next race";
    EXPECT_FALSE(Dir.Exists(LobbyFileName));
    EXPECT_EQ(Player[2].Money, 10000);
    EXPECT_FALSE(Dir.Exists("recentnews.txt"));
    EXPECT_EQ(script.Next, script.Moves.size());
    EXPECT_EQ(holder->Exit(), 0);
    EXPECT_EQ(guest->Exit(), 0);
  }
}

// Before the race the limits are the ready phase's 30 seconds and one race
// limit for the lights and the check after them: no Enter, red light or
// decision waits for a held race lock past them.
TEST_F(LiveRaceTest, ARaceLockHeldBeforeTheRaceEndsItWithinItsLimit) {
  struct Row {
    const char* What;
    bool GuestReady;
    std::string Keys;
    int32_t Limit;
  };
  const Row rows[] = {
      {"Enter in the ready phase", false, "\r", SYNC_TIMEOUT},
      {"Enter twice in the ready phase", false, "\r\r", SYNC_TIMEOUT},
      {"a red light in the lights", true, "\r\r", RACE_TIMEOUT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    std::string ignored;
    // The last row's race file stays (its end could not take the lock), and
    // the holder must not take the lock on what it shows.
    for (const char* name : {"held", "release", "released", RaceFileName}) {
      RemoveFile(name, ignored);
    }
    Dir.Write(LobbyFileName, EncodeLobby(Lobby));
    auto guest = row.GuestReady ? ReadyGuest() : nullptr;
    auto holder = RaceLockHolderWhen(
        [&row](const RaceState& AState) {
          return row.GuestReady ? AState.Ready1 == rdReady && AState.Ready2 == rdReady
                                : AState.Position1 >= 1;
        },
        120000);
    // Without a ready partner the lock is held from the start; with one, from
    // the moment both are ready.
    std::function<void()> heldFirst;
    if (!row.GuestReady) {
      heldFirst = [] {
        for (int i = 0; i < 20000 && !FileExists("held"); ++i) TestSleepMs(1);
      };
    }
    const double start = PlatformMonotonicNow();
    const std::string text = Race({{"Press ENTER when ready...", 1, row.Keys, heldFirst}});
    const double seconds = (PlatformMonotonicNow() - start) * 86400.0;
    std::ofstream("release");
    EXPECT_NE(text.find(row.GuestReady ? "Error reading race file" : "Race timeout"),
              std::string::npos)
        << text;
    EXPECT_LT(seconds, row.Limit + 8) << "a wait for the lock went past the limit";
    EXPECT_EQ(holder->Exit(), 0);
    if (guest) {
      EXPECT_EQ(guest->Exit(), 0);
    }
  }
}

// ---- The result and the roster file -------------------------------------------------------------

// Hank's money as the roster file holds it.
double HanksStoredMoney() {
  std::string text, error;
  ReadWholeFile(RosterFileName, text, error);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    Players record;
    std::string message;
    if (ParseRosterLine(text.substr(start, end - start), record, message) && record.Name == "Hank")
      return record.Money;
  }
  return -1;
}

// The result's money is in the roster file before the screen shows the
// result, so a caller cut off the moment it shows has been paid: another
// process holds the roster lock as the race ends (for three seconds, or
// until the result is shown), or the lock cannot be had at all, and then the
// result is told as not saved, kept in memory and stored by the next save.
TEST_F(LiveRaceTest, TheResultIsSavedBeforeItIsShown) {
  struct Row {
    const char* What;
    bool Wins;  // else the guest's car comes home at 5 seconds
    bool LockUsable;
    const char* Shown;
    double Money;
    const char* News;
  };
  const Row rows[] = {
      {"a win, the roster lock held", true, true, "You Won!", 25000,
       "10|Hank won online race against Jill! Won $15,000!\n"},
      {"a loss, the roster lock held", false, true, "You Lost!", 15000,
       "12|Hank lost online race to Jill. Collected $5,000 consolation.\n"},
      {"a win, the roster lock unusable", true, false, "You Won!", 25000,
       "10|Hank won online race against Jill! Won $15,000!\n"},
      {"a loss, the roster lock unusable", false, false, "You Lost!", 15000,
       "12|Hank lost online race to Jill. Collected $5,000 consolation.\n"},
  };
  const std::string waitLine = LockWaitLine(RosterLockName);
  const std::string notSaved = "Error: Could not save Plyrfile.dta";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    std::string ignored;
    for (const char* name : {"rosterheld", "release", "recentnews.txt", RaceFileName})
      RemoveFile(name, ignored);
    ResetPuter(1);
    Player[2].Money = 10000;
    Dir.Write(RosterFileName, RosterLine(Player[1]) + RosterLine(Player[2]));
    GetPlayers();
    auto guest = ReadyGuest();
    std::unique_ptr<Child> car(row.Wins ? nullptr : GuestCarTo(FinishPosition));
    PartnerScript script;
    if (car) script.Moves.push_back(Runs(5, car.get()));
    script.Start = PlatformNow();
    gScript = &script;
    EverySecond(MakePartnerMoves);
    std::unique_ptr<Child> holder;
    if (row.LockUsable) {
      holder = std::make_unique<Child>([] {
        SharedFileLock lock(RosterLockName, CallerWait());
        std::ofstream("rosterheld");
        for (const int64_t until = TestNowMs() + 3000; TestNowMs() < until && !FileExists("release");)
          TestSleepMs(1);
        return 0;
      });
      holder->Go();
      for (int i = 0; i < 20000 && !FileExists("rosterheld"); ++i) TestSleepMs(1);
      ASSERT_TRUE(FileExists("rosterheld"));
    } else {
      std::remove(RosterLockName);  // made by the load
      ASSERT_EQ(mkfifo(RosterLockName, 0666), 0);
    }
    double storedWhenShown = -1;
    std::vector<CallerStep> keys = {{"", 1, "\r", {}}};
    if (row.Wins) keys.push_back({"GO!", 1, "\r", {}});
    keys.push_back({row.Shown, 1, "", [&storedWhenShown] {
                      storedWhenShown = HanksStoredMoney();
                      std::ofstream("release");
                    }});
    const std::string text = Race(keys);
    gScript = nullptr;
    MakeMovesDue(script, 1e9);
    const size_t shown = text.find(row.Shown);
    ASSERT_NE(shown, std::string::npos) << text;
    EXPECT_EQ(Player[2].Money, row.Money);
    EXPECT_EQ(News(), row.News);
    if (row.LockUsable) {
      EXPECT_EQ(storedWhenShown, row.Money) << "saved before it was shown";
      EXPECT_LT(text.find(waitLine), shown) << text;
      EXPECT_FALSE(RosterChanged());
      EXPECT_EQ(holder->Exit(), 0);
    } else {
      EXPECT_EQ(storedWhenShown, 10000);
      EXPECT_LT(text.find(notSaved), shown) << "told before the result\n" << text;
      EXPECT_TRUE(RosterChanged()) << "kept for the next save";
      std::remove(RosterLockName);
      SavePlayers();
      EXPECT_EQ(HanksStoredMoney(), row.Money);
    }
    EXPECT_EQ(guest->Exit(), 0);
  }
}

// ---- The idle limit ---------------------------------------------------------------------------

int gTimeOuts = 0;
int gHangUps = 0;
int gTimeUps = 0;

// Each second of fake time with its session check.
void SecondsOfChecks(int ASeconds) {
  for (int i = 0; i < ASeconds; ++i) {
    PlatformAdvanceFakeClock(1000);
    (void)DoorKeyPressed();
  }
}

TEST_F(LiveRaceTest, AWaitForTheOtherNodeIsNoIdleTime) {
  gTimeOuts = gHangUps = gTimeUps = 0;
  DoorOnTimeOut = [] { ++gTimeOuts; };
  DoorOnTimeUp = [] { ++gTimeUps; };
  DoorOnHangup = [] { ++gHangUps; };
  DoorLastKey.Time = PlatformMonotonicNow();
  {
    const NodeWait wait;
    SecondsOfChecks(400);
    EXPECT_EQ(gTimeOuts, 0) << "no idle time-out while the other node is waited for";
  }
  EXPECT_TRUE(DoorSession.DoIdleCheck);
  SecondsOfChecks(DoorSession.MaxIdle);
  EXPECT_EQ(gTimeOuts, 0) << "the idle time counts from the wait's end";
  SecondsOfChecks(1);
  EXPECT_EQ(gTimeOuts, 1);

  // The end of the caller's time and a hang-up still end a wait at once.
  DoorLastKey.Time = PlatformMonotonicNow();
  const NodeWait wait;
  DoorDropInfo.MaxSeconds = static_cast<int32_t>(
      SecondsBetween(PlatformMonotonicNow(), DoorSession.TimeOn) + 3);
  SecondsOfChecks(2);
  EXPECT_EQ(gTimeUps, 0);
  SecondsOfChecks(1);
  EXPECT_EQ(gTimeUps, 1);
  shutdown(Session.Caller, SHUT_WR);
  SecondsOfChecks(2);
  EXPECT_GE(gHangUps, 1);
  EXPECT_EQ(gTimeOuts, 1);
}

}  // namespace

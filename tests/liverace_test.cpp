// The live race: the 12-byte record, the locked updates of both sides, the
// entries, the clean-up, and one side's race against a partner process.
#include <gtest/gtest.h>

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
  // Both cars below 99: at 99 together the race is over and takes no steps.
  constexpr int kSteps = NoWinnerPosition - 2;
  std::unique_ptr<Child> sides[2];
  for (const bool host : {true, false}) {
    sides[host ? 0 : 1] = std::make_unique<Child>([host] {
      RaceState state;
      for (int i = 0; i < kSteps; ++i) {
        if (!UpdateRaceFile(host, state, [i](int32_t& APos, uint8_t& AReady) {
              ++APos;
              AReady = static_cast<uint8_t>(i % 3);
            }))
          return 1;
      }
      return 0;
    });
  }
  for (auto& side : sides) side->Go();
  for (auto& side : sides) EXPECT_EQ(side->Exit(), 0);
  const RaceState state = ReadState();
  EXPECT_EQ(state.Position1, 1 + kSteps);
  EXPECT_EQ(state.Position2, 1 + kSteps);
  EXPECT_EQ(state.Raw.substr(10), "\x11\x22");
  RaceState unchanged;
  unchanged.Position1 = 42;
  std::string error;
  RemoveFile(RaceFileName, error);
  EXPECT_FALSE(UpdateRaceFile(true, unchanged, [](int32_t& APos, uint8_t&) { ++APos; }));
  EXPECT_EQ(unchanged.Position1, 42) << "a failed update changes nothing";
  EXPECT_FALSE(Dir.Exists(RaceFileName));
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
    return UpdateRaceFile(false, own, [](int32_t&, uint8_t& AReady) { AReady = rdReady; }) ? 0 : 2;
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
                            })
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
    return UpdateRaceFile(false, state, [](int32_t&, uint8_t& AReady) { AReady = rdRedLighted; })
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
      UpdateRaceFile(true, own, [](int32_t&, uint8_t& AReady) { AReady = rdReady; });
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
    return UpdateRaceFile(false, own, [](int32_t&, uint8_t& AReady) { AReady = rdRedLighted; })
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
// clock: with no idle time allowed, the session's once-a-second check makes
// them.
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
    return UpdateRaceFile(false, state, [APosition](int32_t& APos, uint8_t&) { APos = APosition; })
               ? 0
               : 1;
  });
}

// This side never presses Enter after GO (at about 3 s); its race limit
// comes about 123 s in. The guest's car starts at 10 s.
TEST_F(LiveRaceTest, AtTheRaceLimitACarOnItsWayIsWaitedForWhileItsProcessIsThere) {
  struct Row {
    const char* What;
    int32_t FinishAt;  // 0: never
    int32_t LeavesAt;  // 0: stays
    const char* Shows;
    int32_t Money;
    const char* News;
  };
  const Row rows[] = {
      {"the guest's car comes home after the limit", 140, 0, "You Lost!", 15000,
       "12|Hank lost online race to Jill. Collected $5,000 consolation.\n"},
      {"the guest's process ends with its car on the way", 0, 60,
       "Race timeout - other car did not finish", 10000, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    Player[2].Money = 10000;
    std::string ignored;
    RemoveFile("recentnews.txt", ignored);
    auto guest = ReadyGuest();
    // A child that never gets its go would hold on at its end.
    std::vector<std::unique_ptr<Child>> cars;
    cars.emplace_back(GuestCarTo(2));
    PartnerScript script;
    script.Moves.push_back(Runs(10, cars.back().get()));
    if (row.LeavesAt > 0) script.Moves.push_back(Leaves(row.LeavesAt, guest.get()));
    if (row.FinishAt > 0) {
      cars.emplace_back(GuestCarTo(FinishPosition));
      script.Moves.push_back(Runs(row.FinishAt, cars.back().get()));
    }
    script.Start = PlatformNow();
    gScript = &script;
    DoorSession.MaxIdle = 0;
    DoorOnTimeOut = MakePartnerMoves;
    const std::string text = Race({{"", 1, "\r", {}}});
    gScript = nullptr;
    EXPECT_EQ(script.Next, script.Moves.size()) << "the race ended before the guest's moves";
    MakeMovesDue(script, 1e9);  // so that every child ends
    EXPECT_NE(text.find(row.Shows), std::string::npos) << text;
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
    DoorSession.MaxIdle = 0;
    DoorOnTimeOut = MakePartnerMoves;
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

}  // namespace

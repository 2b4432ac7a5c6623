// The multiplayer lobby: the 64-byte record, the menu's rows, and every
// locked step between the nodes, tried with several processes at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm.h"
#include "config.h"
#include "door.h"
#include "e2e_session.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "liverace.h"
#include "live_caller.h"
#include "live_child.h"
#include "helpers.h"
#include "lobby.h"
#include "platform.h"
#include "sharedfile.h"
#include "testio.h"

namespace {

// Builds a byte string from small integers, one char each, so values from 0x80 to 0xFF land as
// those raw bytes in the golden records.
std::string Bytes(std::initializer_list<int> AValues) {
  std::string out;
  for (int v : AValues) out += static_cast<char>(v);
  return out;
}

// Makes a name field: one length byte, the name, then zeros up to 24 characters, 25 bytes in all.
// Names must be at most 24 characters, since the pad size is an unsigned subtraction.
std::string Padded(const std::string& AName) {
  return static_cast<char>(AName.size()) + AName + std::string(24 - AName.size(), '\0');
}

// CreatedTime is stored as given; the menu tables pass seconds ago here and turn them into a
// day-count time before writing.
RaceLobby MakeLobby(const std::string& AHost, const std::string& AGuest, int32_t AStatus,
                    double ACreated) {
  RaceLobby lobby;
  lobby.HostName = AHost;
  lobby.GuestName = AGuest;
  lobby.Status = AStatus;
  lobby.CreatedTime = ACreated;
  return lobby;
}

// ---- The record ------------------------------------------------------------------

TEST(LobbyRecordTest, GoldenBytes) {
  // Each row pairs a lobby with the exact bytes it must encode to, and must decode back from.
  struct Row {
    const char* What;
    RaceLobby Lobby;
    std::string Bytes;
  };
  const std::string created = Bytes({0x00, 0x00, 0x00, 0x00, 0xB0, 0x76, 0xE6, 0x40});  // 46005.5
  // A record is the host field (25 bytes), a zero byte, the guest field (25), a zero byte, a
  // four-byte little-endian status and the eight-byte created time: 25+1+25+1+4+8 = 64. Status -2
  // is FE FF FF FF.
  const Row rows[] = {
      {"an open lobby", MakeLobby("Hank", "", lsOpen, 46005.5),
       Padded("Hank") + '\0' + Padded("") + '\0' + Bytes({0, 0, 0, 0}) + created},
      {"a joined lobby", MakeLobby("Hank", "Jill Q. Long", lsReady, 46005.5),
       Padded("Hank") + '\0' + Padded("Jill Q. Long") + '\0' + Bytes({1, 0, 0, 0}) + created},
      {"a damaged status", MakeLobby("", "", -2, 46005.5),
       Padded("") + '\0' + Padded("") + '\0' + Bytes({0xFE, 0xFF, 0xFF, 0xFF}) + created},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    ASSERT_EQ(row.Bytes.size(), 64u);
    EXPECT_EQ(EncodeLobby(row.Lobby), row.Bytes);
    RaceLobby back;
    // Only the first 64 bytes are read, so the appended text must change no field.
    ASSERT_TRUE(DecodeLobby(row.Bytes + "trailing bytes are ignored", back));
    EXPECT_EQ(back.HostName, row.Lobby.HostName);
    EXPECT_EQ(back.GuestName, row.Lobby.GuestName);
    EXPECT_EQ(back.Status, row.Lobby.Status);
    EXPECT_EQ(back.CreatedTime, row.Lobby.CreatedTime);
  }
  RaceLobby none;
  // 63 bytes, one short of a record, is refused.
  EXPECT_FALSE(DecodeLobby(std::string(63, '\0'), none)) << "less than a record";
}

TEST(LobbyRecordTest, BytesWithoutMeaningAreKeptOnRewrite) {
  std::string raw(64, '\0');
  // Gives every byte a distinct non-zero value, so any byte the encoder rewrote without need would
  // show in the compare.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(0xA0 + i);
  raw[0] = 4;
  // Host field: length 4 at offset 0 and the name at 1 to 4. The guest's length sits at offset 26
  // and its text starts at 27.
  raw.replace(1, 4, "Hank");
  raw[26] = 9;  // a guest that an earlier join left
  raw.replace(27, 9, "Somebody ");
  RaceLobby lobby;
  ASSERT_TRUE(DecodeLobby(raw, lobby));
  EXPECT_EQ(lobby.GuestName, "Somebody ");
  lobby.GuestName = "Al";
  lobby.Status = lsReady;
  // Re-encodes after changing only the guest and the status.
  const std::string written = EncodeLobby(lobby);
  std::string expected = raw;
  // The guest becomes length 2 with "Al" at 27 and 28, and the rest of the old "Somebody " stays
  // as it was. The status at 52 to 55 becomes 1. The separators at 25 and 51 and the created-time
  // bytes keep their pattern, so the decoded lobby carries the bytes it came from.
  expected[26] = 2;
  expected.replace(27, 2, "Al");
  expected.replace(52, 4, Bytes({1, 0, 0, 0}));
  EXPECT_EQ(written, expected) << "only the changed fields differ";

  raw[0] = 30;  // a damaged length: the name stops at 24 characters
  ASSERT_TRUE(DecodeLobby(raw, lobby));
  // A length of 30 is capped, so the host name is the 24 bytes at offsets 1 to 24.
  EXPECT_EQ(lobby.HostName, raw.substr(1, 24));
}

TEST(LobbyRecordTest, StatusTextsAndShownNames) {
  EXPECT_EQ(LobbyStatusText(lsOpen), "Waiting for opponent");
  EXPECT_EQ(LobbyStatusText(lsReady), "Ready to start");
  EXPECT_EQ(LobbyStatusText(lsRacing), "Race in progress");
  EXPECT_EQ(LobbyStatusText(lsClosed), "Completed");
  // Values outside the four known states show with their number, negative ones included.
  EXPECT_EQ(LobbyStatusText(4), "Unknown (4)");
  EXPECT_EQ(LobbyStatusText(-1), "Unknown (-1)");
  // Trailing blanks, tabs and control bytes are dropped and leading blanks stay; a name made only
  // of such characters trims to empty.
  EXPECT_EQ(TrimmedName("  Hank \t\x01 "), "  Hank") << "leading blanks stay";
  EXPECT_EQ(TrimmedName("Hank!"), "Hank!");
  EXPECT_EQ(TrimmedName(" \x1f"), "");
}

// ---- Other processes ----------------------------------------------------------------

std::string ReadAll() {
  // Read errors are dropped. An empty result then fails DecodeLobby as less than a record.
  std::string text, error;
  ReadWholeFile(LobbyFileName, text, error);
  return text;
}

class LobbyTest : public ::testing::Test {
 protected:
  // Each test runs as the caller "Jill" with a fresh roster, so "Jill" is the own name in every
  // lobby check below.
  void SetUp() override {
    GameResetRoster();
    PName = "Jill";
    Now = PlatformNow();
  }
  // Drops both roles, so a test that stops early leaves neither held for the next.
  void TearDown() override {
    DropRaceRole(true);
    DropRaceRole(false);
  }

  // Writes the full 64-byte encoding under the lobby's name in the work directory.
  void WriteLobby(const RaceLobby& ALobby) { Dir.Write(LobbyFileName, EncodeLobby(ALobby)); }
  // Another caller's process waiting in its lobby holds the host's role.
  static std::unique_ptr<Child> LivingHost() {
    // The child exits 0 if it got the host's role. After WaitDone its process stays alive and
    // keeps the role until the test calls Exit.
    auto host = std::make_unique<Child>([] { return TakeRaceRole(true) ? 0 : 1; });
    host->Go();
    host->WaitDone();
    return host;
  }
  RaceLobby ReadLobby() {
    RaceLobby lobby;
    // A record that cannot be decoded fails the calling test and yields a default lobby.
    EXPECT_TRUE(DecodeLobby(Dir.Read(LobbyFileName), lobby));
    return lobby;
  }

  GameWorkDir Dir;
  double Now = 0;
};

TEST_F(LobbyTest, TwoGuestsJoiningAtOnceMakeOneJoin) {
  // Five rounds give the two guests several chances to meet in different orders.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const RaceLobby open = MakeLobby("Hank", "", lsOpen, 46005.5);
    WriteLobby(open);
    const auto host = LivingHost();
    std::vector<std::unique_ptr<Child>> guests;
    for (const char* name : {"Jill", "Kim"}) {
      // Each guest runs in its own process under its own PName, and its exit code is its
      // JoinResult.
      guests.push_back(std::make_unique<Child>([&open, name] {
        PName = name;
        RaceLobby joined;
        std::string report;
        return static_cast<int>(JoinLobby(open, joined, report));
      }));
    }
    for (auto& guest : guests) guest->Go();
    for (auto& guest : guests) guest->WaitDone();
    // Read once both guests have finished: whichever won, the lobby holds exactly one join.
    const RaceLobby now = ReadLobby();
    EXPECT_EQ(now.Status, lsReady);
    const int jill = guests[0]->Exit();
    const int kim = guests[1]->Exit();
    // Exactly one guest may see Joined.
    EXPECT_EQ((jill == static_cast<int>(JoinResult::Joined)) +
                  (kim == static_cast<int>(JoinResult::Joined)),
              1);
    // The stored guest name must be the winner's.
    EXPECT_EQ(now.GuestName, jill == static_cast<int>(JoinResult::Joined) ? "Jill" : "Kim");
    // The loser must see Gone. When the smaller exit code is Joined, the larger one is compared
    // with Gone; any other pair gives -1. This takes Joined to have the lower value of the two.
    EXPECT_EQ(std::min(jill, kim) == static_cast<int>(JoinResult::Joined) ? std::max(jill, kim)
                                                                          : -1,
              static_cast<int>(JoinResult::Gone));
  }
}

TEST_F(LobbyTest, AJoinNeverBringsBackALobbyItsHostCancelledOrTimedOut) {
  // Even rounds have the host cancel and odd rounds have it poll until its wait ends, each time
  // racing the guest's join.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const bool timeOut = round % 2 == 1;
    const RaceLobby open = MakeLobby("Hank", "", lsOpen, 46005.5);
    WriteLobby(open);
    Child host([timeOut] {
      PName = "Hank";
      // 9 marks a host process that could not take the role.
      if (!TakeRaceRole(true)) return 9;
      if (!timeOut) {
        CancelHostLobby();
        return 0;
      }
      RaceLobby seen;
      return static_cast<int>(PollHostLobby(5, seen));
    });
    Child guest([&open] {
      RaceLobby joined;
      std::string report;
      return static_cast<int>(JoinLobby(open, joined, report));
    });
    host.Go();
    guest.Go();
    host.WaitDone();
    guest.WaitDone();
    // Checked after both processes have finished their work and before they are ended.
    const bool lobbyLeft = Dir.Exists(LobbyFileName);
    const int hostResult = host.Exit();
    const int guestResult = guest.Exit();
    // Cancel rounds: the lobby is gone whether the join came before or after the cancel.
    if (!timeOut) {
      EXPECT_FALSE(lobbyLeft) << "the cancel stands whichever came first";
      continue;
    }
    // Time-out rounds: either the poll saw the join, so the guest joined and the lobby stays for
    // the race, or the time-out won, the guest was told Gone and the lobby is gone. A join and a
    // time-out never both stand.
    if (hostResult == static_cast<int>(WaitEvent::Joined)) {
      EXPECT_EQ(guestResult, static_cast<int>(JoinResult::Joined));
      EXPECT_TRUE(lobbyLeft) << "the time-out removed a join that had landed";
    } else {
      EXPECT_EQ(hostResult, static_cast<int>(WaitEvent::TimedOut));
      EXPECT_EQ(guestResult, static_cast<int>(JoinResult::Gone));
      EXPECT_FALSE(lobbyLeft);
    }
  }
}

// A join is checked against the record the guest saw. A different created time (46005.25 against
// 46005.5), another host or a non-open status turns it away, and so does an identical record whose
// host holds no role.
TEST_F(LobbyTest, AJoinLandsOnlyOnTheOpenLobbyTheGuestSaw) {
  const RaceLobby seen = MakeLobby("Hank", "", lsOpen, 46005.5);
  struct Row {
    const char* What;
    RaceLobby Now;
    JoinResult Result;
    bool HostGone = false;
  };
  const Row rows[] = {
      {"the same lobby", seen, JoinResult::Joined},
      {"the host cancelled and opened a new one", MakeLobby("Hank", "", lsOpen, 46005.25),
       JoinResult::Gone},
      {"another host", MakeLobby("Kim", "", lsOpen, 46005.5), JoinResult::Gone},
      {"already joined", MakeLobby("Hank", "Kim", lsReady, 46005.5), JoinResult::Gone},
      {"the same lobby, its host's process died in the wait", seen, JoinResult::Gone, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    WriteLobby(row.Now);
    // Only the last row leaves the host's role unheld.
    const auto host = row.HostGone ? nullptr : LivingHost();
    RaceLobby joined;
    std::string report;
    EXPECT_EQ(JoinLobby(seen, joined, report), row.Result);
    // On success the record gains the guest and Ready but keeps its created time, the guest holds
    // its role, and a new race file is written.
    if (row.Result == JoinResult::Joined) {
      EXPECT_EQ(ReadLobby().GuestName, "Jill");
      EXPECT_EQ(ReadLobby().Status, lsReady);
      EXPECT_EQ(ReadLobby().CreatedTime, 46005.5);
      EXPECT_TRUE(RaceRoleHeld(false));
      EXPECT_EQ(Dir.Read(RaceFileName), std::string("\1\0\0\0\1\0\0\0\0\0\0\0", 12))
          << "a fresh race file for the pairing";
      // Lets go of the guest's role so the next row starts without one.
      DropRaceRole(false);
    } else {
      EXPECT_EQ(Dir.Read(LobbyFileName), EncodeLobby(row.Now)) << "nothing written";
    }
  }
  // After the rows, with no lobby file at all, the join is also Gone.
  std::string ignored;
  RemoveFile(LobbyFileName, ignored);
  RaceLobby joined;
  std::string report;
  EXPECT_EQ(JoinLobby(seen, joined, report), JoinResult::Gone) << "the lobby is gone";
}

TEST_F(LobbyTest, ARunningRaceBlocksANewPairUntilItsProcessEnds) {
  // Runs once with the host's role and once with the guest's role held by a still-living process.
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "a host still racing" : "a guest still racing");
    Child racer([host] { return TakeRaceRole(host) ? 0 : 1; });
    racer.Go();
    racer.WaitDone();
    ASSERT_TRUE(LiveRaceRunning());
    std::string report;
    // No lobby is opened while either role is held elsewhere.
    EXPECT_EQ(OpenHostLobby(nullptr, report), OpenResult::Busy);
    EXPECT_FALSE(Dir.Exists(LobbyFileName));
    if (!host) {
      // The guest pass also tries a join: even a live host's open lobby refuses it with Busy.
      WriteLobby(MakeLobby("Hank", "", lsOpen, Now));
      const auto waitingHost = LivingHost();
      RaceLobby joined;
      EXPECT_EQ(JoinLobby(ReadLobby(), joined, report), JoinResult::Busy);
      RemoveFile(LobbyFileName, report);
    }
    // Ending the racer's process releases its role, and hosting as Jill then succeeds.
    EXPECT_EQ(racer.Exit(), 0);
    EXPECT_FALSE(LiveRaceRunning()) << "the role ends with the process";
    EXPECT_EQ(OpenHostLobby(nullptr, report), OpenResult::Opened);
    EXPECT_EQ(ReadLobby().HostName, "Jill");
    // Removes the lobby so the next pass starts without one.
    CancelHostLobby();
  }
}

// Anything but a plain file at a role's lock name: one line, at once, never
// a wait in open and never "a race in progress".
TEST_F(LobbyTest, AFifoAtARoleLockIsOneLineAndNoWait) {
  // A FIFO at the lock name would block an open for reading until a writer came, so the child must
  // fail at once instead of waiting.
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "the host's role" : "the guest's role");
    const char* name = host ? RaceHostLockName : RaceGuestLockName;
    ASSERT_EQ(mkfifo(name, 0666), 0);
    const RaceLobby open = MakeLobby("Hank", "", lsOpen, Now);
    Child side([host, &open] {
      alarm(5);  // a wait in open ends the child, and the test fails
      std::string report;
      RaceLobby joined;
      const bool failed = host ? OpenHostLobby(nullptr, report) == OpenResult::Failed
                               : JoinLobby(open, joined, report) == JoinResult::Failed;
      // The one-line report names the lock file of the role that was tried.
      const std::string expected = std::string("Error: Could not open lock file ") +
                                   (host ? RaceHostLockName : RaceGuestLockName) +
                                   ": not a regular file";
      return failed && report == expected ? 0 : 1;
    });
    // The guest pass needs an open lobby with a live host for the join to reach the guest's lock.
    if (!host) WriteLobby(open);
    const auto waitingHost = host ? nullptr : LivingHost();
    side.Go();
    side.WaitDone();
    EXPECT_EQ(side.Exit(), 0);
    std::string ignored;
    RemoveFile(LobbyFileName, ignored);
    // Removes the FIFO so the next pass meets only its own.
    ASSERT_EQ(unlink(name), 0);
  }
}

TEST_F(LobbyTest, ReturningToAnOwnLobbyNeverTurnsBackAJoin) {
  // The menu saw its own lobby open, and a join landed before hosting resumed.
  RaceLobby seen = MakeLobby("Jill", "", lsOpen, 46005.5);
  WriteLobby(MakeLobby("Jill", "Kim", lsReady, 46005.5));  // landed after the menu's read
  std::string report;
  // Resuming with the old view keeps the joined record instead of writing over it, so the first
  // poll reports the join.
  ASSERT_EQ(OpenHostLobby(&seen, report), OpenResult::Opened);
  EXPECT_EQ(ReadLobby().Status, lsReady);
  RaceLobby polled;
  EXPECT_EQ(PollHostLobby(0, polled), WaitEvent::Joined);
  EXPECT_EQ(polled.GuestName, "Kim");

  // A racing record, seen as racing, is reopened: the status goes back to Open while the guest
  // name and the created time stay.
  seen.Status = lsRacing;
  WriteLobby(MakeLobby("Jill", "Kim", lsRacing, 46005.5));
  ASSERT_EQ(OpenHostLobby(&seen, report), OpenResult::Opened);
  EXPECT_EQ(ReadLobby().Status, lsOpen) << "reopened";
  EXPECT_EQ(ReadLobby().GuestName, "Kim");
  EXPECT_EQ(ReadLobby().CreatedTime, 46005.5) << "the creation time is never renewed";
}

// ---- The menu, in this process -------------------------------------------------------------

class LobbyMenuTest : public LobbyTest {
 protected:
  // Every menu test starts with a race file of twelve 0x07 bytes, so a test can tell whether the
  // menu removed or rewrote it.
  void SetUp() override {
    LobbyTest::SetUp();
    Now = PlatformNow();
    Dir.Write(RaceFileName, std::string(12, '\7'));
  }
  // Closes the session and sets DelaySetting back to 100, since one test sets it to 0.
  void TearDown() override {
    LobbyTest::TearDown();
    E2ECloseSession(Session);
    DelaySetting = 100;
  }
  // Drives the multiplayer menu with scripted caller steps. Each step names output to wait for,
  // keys to type and an optional action. The test fails unless every step was used, and the
  // caller's whole output is returned.
  std::string Run(const std::vector<CallerStep>& ASteps) {
    ScriptedCaller caller(Session.Caller, ASteps);
    ShowMultiplayerMenu();
    bool all = false;
    const std::string text = caller.Finish(&all);
    EXPECT_TRUE(all) << text;
    return text;
  }
  // Like Run, but starts the host's wait directly instead of the menu.
  std::string RunHost(const std::vector<CallerStep>& ASteps) {
    ScriptedCaller caller(Session.Caller, ASteps);
    HostRace();
    bool all = false;
    const std::string text = caller.Finish(&all);
    EXPECT_TRUE(all) << text;
    return text;
  }
  // Opened when the fixture is built and closed in TearDown.
  TE2ESession Session = E2EOpenSession();
};

TEST_F(LobbyMenuTest, TheKeyTable) {
  // Lobby says whether Record is written. Shows are texts the output must contain. LobbyAfter and
  // RaceAfter say whether each file exists afterwards.
  struct Row {
    const char* What;
    bool Lobby;
    RaceLobby Record;  // created that many seconds ago in CreatedTime
    std::string Keys;
    std::vector<std::string> Shows;
    bool LobbyAfter;
    bool RaceAfter;
    bool HostLives = false;  // another process holds the host's role
  };
  const Row rows[] = {
      {"no lobby", false, {}, "Q",
       {"Multiplayer Racing Menu\r\n---------------------\r\nNo active races\r\n\r\n[H] Host a Race\r\n"
        "[J] Join a Race\r\n[C] Clear All Races\r\n[Q] Return to Main Menu\r\n\r\nSelection? => Q\r\n"},
       false, true},
      {"a lobby 4 minutes old", true, MakeLobby("Hank  ", "Kim ", lsReady, 240), "q",
       {"Active Race:\r\nHost: Hank vs Kim\r\nStatus: Ready to start\r\n"}, true, true},
      {"a damaged status", true, MakeLobby("Hank", "", 9, 10), "Q", {"Status: Unknown (9)"}, true,
       true},
      {"stale after 5 minutes and a second", true, MakeLobby("Hank", "", lsOpen, 301), "Q",
       {"No active races"}, false, true},
      {"C removes any lobby and leaves the race file", true, MakeLobby("Hank", "", lsReady, 10),
       "CQ", {"Selection? => C\r\nAll races cleared.\r\n", "No active races"}, false, true},
      {"C without a lobby says nothing", false, {}, "CQ", {"Selection? => C\r\nMultiplayer"}, false,
       true},
      {"J without a lobby", false, {}, "JQ", {"No races available to join."}, false, true},
      {"J on the own lobby", true, MakeLobby("Jill", "", lsOpen, 10), "jQ",
       {"Selection? => J\r\nYou cannot join your own race!"}, true, true},
      {"J on a joined lobby", true, MakeLobby("Hank", "Kim", lsReady, 10), "JQ",
       {"Race is no longer available."}, true, true},
      {"J and anything but Y", true, MakeLobby("Hank ", "", lsOpen, 10), "J\rQ",
       {"Found open race hosted by: Hank\r\nJoin this race? (Y/N) N\r\n"}, true, true, true},
      {"J on an open lobby whose host's process died", true, MakeLobby("Hank", "", lsOpen, 10),
       "JQ", {"Selection? => J\r\nRace is no longer available.\r\n", "No active races"}, false,
       true},
      {"any other key", false, {}, "xQ", {"Selection? => X\r\nMultiplayer"}, false, true},
      {"H on a closed lobby hosts anew", true, MakeLobby("Hank", "Kim", lsClosed, 10), "HqQ",
       {"Hosting a Race\r\n-------------\r\nWaiting for an opponent to join...\r\n\r\n"
        "Press Q to cancel\r\n",
        "Race canceled."},
       false, false},
      {"H on a lobby whose processes died hosts anew", true, MakeLobby("Hank", "Kim", lsReady, 10),
       "HQQ", {"Hosting a Race", "Race canceled."}, false, false},
      {"H on the own open lobby returns to it", true, MakeLobby("Jill", "", lsOpen, 10), "HqQ",
       {"Returning to your open race lobby...", "Hosting a Race", "Race canceled."}, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    // Some rows remove the race file, so each row writes it again and clears the previous row's
    // lobby.
    Dir.Write(RaceFileName, std::string(12, '\7'));
    std::string ignored;
    RemoveFile(LobbyFileName, ignored);
    RaceLobby record = row.Record;
    // Turns seconds ago into a day-count time. For 301 seconds this is now minus 301/86400, about
    // 0.00348 days, just past the five-minute stale age; 240 seconds stays inside it.
    record.CreatedTime = PlatformNow() - row.Record.CreatedTime / 86400.0;
    if (row.Lobby) WriteLobby(record);
    // Only the row that answers something other than Y needs a live host, so its lobby is not
    // dropped as dead.
    const auto host = row.HostLives ? LivingHost() : nullptr;
    const std::string text = Run({{"", 1, row.Keys, {}}});
    for (const std::string& part : row.Shows) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(Dir.Exists(LobbyFileName), row.LobbyAfter);
    EXPECT_EQ(Dir.Exists(RaceFileName), row.RaceAfter);
    // A lobby the menu left in place keeps its exact bytes.
    if (row.LobbyAfter && row.Lobby) {
      EXPECT_EQ(Dir.Read(LobbyFileName), EncodeLobby(record));
    }
  }
}

// A lobby lock that cannot be had (a FIFO at its name): every step that
// needs it says so in one line and changes nothing, as after a failed read.
TEST_F(LobbyMenuTest, WithoutTheLobbyLockEveryStepSaysSoAndChangesNothing) {
  struct Row {
    const char* What;
    RaceLobby Record;  // created that many seconds ago in CreatedTime
    std::string Keys;
    const char* NotShown;
  };
  const Row rows[] = {
      {"the menu on a stale lobby", MakeLobby("Hank", "", lsOpen, 301), "Q", "Host: Hank"},
      {"C", MakeLobby("Hank", "", lsReady, 10), "CQ", "All races cleared."},
      {"H on a closed lobby", MakeLobby("Hank", "Kim", lsClosed, 10), "HQ", "Hosting a Race"},
      {"J on an open lobby", MakeLobby("Hank", "", lsOpen, 10), "JQ", "Found open race"},
  };
  // One FIFO at the lobby lock's name serves every row, so each step's lock attempt fails.
  ASSERT_EQ(mkfifo(LobbyLockName, 0666), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    RaceLobby record = row.Record;
    // The same seconds-ago conversion as the key table. 301 seconds makes the first row stale,
    // which would remove it if the lock could be taken.
    record.CreatedTime = PlatformNow() - row.Record.CreatedTime / 86400.0;
    WriteLobby(record);
    const std::string text = Run({{"", 1, row.Keys, {}}});
    EXPECT_NE(text.find("Error: Could not open lock file LOBBY.LCK: not a regular file\r\n"),
              std::string::npos)
        << text;
    // The row's own success output must be absent.
    EXPECT_EQ(text.find(row.NotShown), std::string::npos) << text;
    // The lobby's bytes and the race file both stay as they were.
    EXPECT_EQ(Dir.Read(LobbyFileName), EncodeLobby(record));
    EXPECT_TRUE(Dir.Exists(RaceFileName));
  }
}

// C on a lobby that another member linked to a file of the door's user: the
// refusal is told, nothing is claimed cleared, and the file stays.
TEST_F(LobbyMenuTest, CTellsALobbyItCannotRemove) {
  // The target lives inside the work directory, and the link at the lobby's name points to it.
  const std::string victim = Dir.Write("elsewhere/private", "private\n");
  ASSERT_EQ(symlink(victim.c_str(), LobbyFileName), 0);
  // Giving the link to another user id needs root; elsewhere the test is skipped.
  if (lchown(LobbyFileName, 65534, 65534) != 0) {
    GTEST_SKIP() << "cannot give a link to another user here (not root)";
  }
  const std::string text = Run({{"", 1, "CQ", {}}});
  EXPECT_NE(text.find("Error: Refusing to follow the link LOBBY.DAT: it belongs to another user"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("All races cleared."), std::string::npos) << text;
  // The linked file's contents are untouched.
  EXPECT_EQ(Dir.Read("elsewhere/private"), "private\n");
}

// A lobby's age is by the stored local time, which a clock set on (or the
// start of summer time) makes an hour older at once; a host still in its
// process keeps it, and its own wait ends it.
TEST_F(LobbyMenuTest, AStaleLookingLobbyStaysWhileItsHostsProcessIsInIt) {
  struct Row {
    const char* What;
    int Role;  // the role another process holds: 0 none, 1 host, 2 guest
    bool Stays;
  };
  const Row rows[] = {
      {"its host waits in it", 1, true},
      {"only its guest is in a race", 2, false},
      {"nobody is in it", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    // Created 61 minutes ago (61/1440 of a day), far past the five-minute stale age.
    const RaceLobby lobby = MakeLobby("Hank", "", lsOpen, PlatformNow() - 61.0 / 1440.0);
    WriteLobby(lobby);
    // Role 0 takes nothing and exits 0 at once; otherwise the child exits 0 only if it got its
    // role.
    Child other([&row] { return row.Role == 0 || TakeRaceRole(row.Role == 1) ? 0 : 1; });
    other.Go();
    other.WaitDone();
    const std::string text = Run({{"", 1, "Q", {}}});
    // The lobby's lines show, and its file stays, only while the host's role is held.
    EXPECT_EQ(text.find("Host: Hank\r\nStatus: Waiting for opponent") != std::string::npos,
              row.Stays)
        << text;
    EXPECT_EQ(Dir.Exists(LobbyFileName), row.Stays);
    EXPECT_EQ(other.Exit(), 0);
    std::string ignored;
    // Clears any lobby left over for the next row.
    RemoveFile(LobbyFileName, ignored);
  }
}

// The host's process ends (its caller hung up, or it was killed) while the
// guest thinks over the join: the Y finds no host, and no race starts.
TEST_F(LobbyMenuTest, AHostWhoseProcessEndedAtTheJoinPromptIsNotJoined) {
  WriteLobby(MakeLobby("Hank", "", lsOpen, PlatformNow()));
  auto host = LivingHost();
  // Ending the host's process releases its role while the guest sits at the join prompt.
  const auto hostEnds = [&host] { host->Exit(); };
  const std::string text =
      Run({{"", 1, "J", {}}, {"Join this race? (Y/N) ", 1, "Y", hostEnds}, {"Race is no", 1, "Q", {}}});
  EXPECT_NE(text.find("Join this race? (Y/N) Y\r\nRace is no longer available.\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Joined race!"), std::string::npos) << text;
  // A refused Y leaves no role, no join and no race file behind.
  EXPECT_FALSE(RaceRoleHeld(false)) << "no guest's role taken";
  EXPECT_EQ(ReadLobby().Status, lsOpen) << "no join written";
  EXPECT_EQ(Dir.Read(RaceFileName), std::string(12, '\7')) << "no race file written";
}

// Another process holding the race lock until the test lets go (a node
// stopped inside it, say).
std::unique_ptr<Child> RaceLockHeldElsewhere() {
  // Exits 0 only if its single try got the race lock, so Exit returning 0 confirms the lock was
  // held throughout.
  auto holder = std::make_unique<Child>([] {
    // Kept for the child's life, which the test ends.
    return (new SharedFileLock(RaceLockName, OneTry()))->Held() ? 0 : 1;
  });
  holder->Go();
  holder->WaitDone();
  return holder;
}

// The join waits for a race lock that another process holds: the guest is
// told so at once, and after the race limit why nothing came of it.
TEST_F(LobbyMenuTest, AJoinWaitingForTheRaceLockSaysSo) {
  // A live host keeps the lobby joinable, so only the race lock stands in the way.
  WriteLobby(MakeLobby("Hank", "", lsOpen, PlatformNow()));
  const auto host = LivingHost();
  const auto holder = RaceLockHeldElsewhere();
  const std::string text = Run({{"", 1, "J", {}},
                                {"Join this race? (Y/N) ", 1, "Y", {}},
                                {"Error creating race file", 1, "Q", {}}});
  // The waiting line comes first, then the error once the race limit has passed.
  EXPECT_NE(text.find("Join this race? (Y/N) Y\r\n"
                      "Waiting for another node to finish with RACE.LCK...\r\n"
                      "Error creating race file RACE.DAT: Could not lock RACE.LCK within the "
                      "race limit\r\n"),
            std::string::npos)
      << text;
  // A join that could not make the race file writes nothing to the lobby and keeps no role.
  EXPECT_EQ(ReadLobby().Status, lsOpen) << "no join written";
  EXPECT_FALSE(RaceRoleHeld(false));
  EXPECT_EQ(holder->Exit(), 0);
}

// The host's Q while another process holds the race lock (a guest's join
// may be waiting for it): the cancel only tries it, as the end of a race
// does, so the host is back at once, its lobby and role gone.
TEST_F(LobbyMenuTest, AHostsCancelOnlyTriesTheRaceLock) {
  const auto holder = RaceLockHeldElsewhere();
  // PlatformMonotonicNow counts in days, so the difference is multiplied by 86400 to give seconds.
  const double start = PlatformMonotonicNow();
  const std::string text = RunHost({{"Press Q to cancel", 1, "q", {}}});
  const double seconds = (PlatformMonotonicNow() - start) * 86400.0;
  EXPECT_NE(text.find("Race canceled.\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Waiting for another node"), std::string::npos) << text;
  // Finishing in under a quarter of RACE_TIMEOUT shows the cancel did not wait for the lock.
  EXPECT_LT(seconds, RACE_TIMEOUT / 4) << "the cancel waited for the race lock";
  EXPECT_FALSE(RaceRoleHeld(true));
  EXPECT_FALSE(Dir.Exists(LobbyFileName));
  EXPECT_EQ(holder->Exit(), 0);
}

TEST_F(LobbyMenuTest, HOnAnotherCallersLiveLobbyAsksToJoinInstead) {
  // Another process holds the host's role, so Jill's H must not take the lobby over.
  Child host([] { return TakeRaceRole(true) ? 0 : 1; });
  host.Go();
  host.WaitDone();
  WriteLobby(MakeLobby("Hank", "", lsOpen, PlatformNow()));
  const std::string text = Run({{"", 1, "HQ", {}}});
  EXPECT_NE(text.find("A race is already in progress. Try joining instead."), std::string::npos);
  // The lobby is still Hank's.
  EXPECT_EQ(ReadLobby().HostName, "Hank");
}

TEST_F(LobbyMenuTest, HOnTheOwnJoinedLobbyStartsTheRace) {
  // Jill's own lobby is already joined, so H goes straight to the race.
  WriteLobby(MakeLobby("Jill", "Kim", lsReady, PlatformNow()));
  // No guest process exists, so the race ends on the other player's ready time-out.
  const std::string text =
      Run({{"", 1, "H", {}}, {"Race timeout - other player not ready", 1, "Q", {}}});
  EXPECT_NE(text.find("Selection? => H\r\nA player has joined! Starting race...\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Race between Jill and Kim\r\n"), std::string::npos);
  // Ending the race removes the lobby, the race file and the host's role.
  EXPECT_FALSE(Dir.Exists(LobbyFileName)) << "the host's race cleans up";
  EXPECT_FALSE(Dir.Exists(RaceFileName));
  EXPECT_FALSE(RaceRoleHeld(true));
}

TEST_F(LobbyMenuTest, TheMenuColours) {
  WriteLobby(MakeLobby("Hank", "Kim", lsReady, PlatformNow()));
  ScriptedCaller caller(Session.Caller, {{"", 1, "Q", {}}});
  ShowMultiplayerMenu();
  caller.Finish();
  GameScreen screen;
  // Replays the caller's output bytes through a screen model to read colours cell by cell.
  screen.Feed(caller.Bytes());
  struct Cell {
    int Column, Row;
    uint8_t Fore;
  };
  // Rows are screen rows from 1: the title, the rule, "Active Race:", the host line, the status, a
  // blank, the four options, a blank, then the prompt at 12. On row 4, column 12 is "vs" and
  // column 15 the guest's name.
  const Cell cells[] = {
      {1, 1, 11}, {1, 2, 9}, {1, 3, 10}, {1, 4, 14}, {12, 4, 15}, {15, 4, 14},
      {1, 5, 13}, {1, 7, 10}, {1, 8, 14}, {1, 9, 12}, {1, 10, 11}, {1, 12, 15},
  };
  for (const Cell& cell : cells) {
    SCOPED_TRACE(screen.Row(cell.Row));
    EXPECT_EQ(screen.Foreground(cell.Column, cell.Row), cell.Fore) << cell.Column;
    // Every checked cell has background 0.
    EXPECT_EQ(screen.Background(cell.Column, cell.Row), 0);
  }
  EXPECT_EQ(screen.Row(4), "Host: Hank vs Kim");
  EXPECT_EQ(screen.Row(12), "Selection? => Q");
}

// ---- The host's wait --------------------------------------------------------------------

TEST_F(LobbyMenuTest, TheWaitTimesOutAfterFiveWholeMinutes) {
  const std::string text = RunHost({{"", 1, "x", {}}});  // a key that is not Q is dropped
  EXPECT_NE(text.find("Hosting a Race\r\n-------------\r\nWaiting for an opponent to join...\r\n"
                      "\r\nPress Q to cancel\r\n"),
            std::string::npos);
  // The time-out text follows the last status, at 4 minutes, on the same row, and no 5-minute
  // status is ever shown.
  EXPECT_NE(text.find(" (Time elapsed: 4 min)No opponents joined after 5 minutes. Canceling race."),
            std::string::npos)
      << "the time-out follows the status line on its row";
  EXPECT_EQ(text.find("(Time elapsed: 5 min)"), std::string::npos);
  // The status dots cycle through one, two and three.
  for (const char* dots : {"Waiting. (", "Waiting.. (", "Waiting... ("})
    EXPECT_NE(text.find(dots), std::string::npos) << dots;
  EXPECT_FALSE(Dir.Exists(LobbyFileName));
  EXPECT_FALSE(RaceRoleHeld(true));
}

// The clock is set, or summer time begins or ends, a minute into the wait:
// the host still waits its five minutes, no less and no more.
TEST_F(LobbyMenuTest, AClockStepNeitherEndsNorStretchesTheHostsWait) {
  // Steps the clock an hour forward, then an hour back.
  for (const double stepMs : {3600000.0, -3600000.0}) {
    SCOPED_TRACE(stepMs);
    DoorLastKey.Time = PlatformMonotonicNow();  // a key just before, so the idle limit is far
    // The fake wall clock jumps by stepMs once 60000 ms have passed.
    PlatformStepFakeNowAfter(60000, stepMs);
    const double start = PlatformMonotonicNow();
    const std::string text = RunHost({});
    // Measured on the monotonic clock, which the step does not move.
    const double seconds = (PlatformMonotonicNow() - start) * 86400.0;
    EXPECT_NE(text.find(" (Time elapsed: 4 min)No opponents joined after 5 minutes."),
              std::string::npos)
        << text;
    // The elapsed time is never shown negative after the backward step.
    EXPECT_EQ(text.find("Time elapsed: -"), std::string::npos);
    // Either way the wait takes at least 300 and under 310 monotonic seconds.
    EXPECT_GE(seconds, 300);
    EXPECT_LT(seconds, 310);
    EXPECT_FALSE(Dir.Exists(LobbyFileName));
  }
}

// The moves of a guest and of the host's caller at whole seconds of the
// host's wait: with no time left, the session's once-a-second check finds
// the time up and makes them.
struct TimedMove {
  // Whole seconds after gMovesStart at which the move falls due.
  int32_t Second;
  std::function<void()> Make;
};
// Shared with MakeMovesDue; set only while the idle test runs.
std::vector<TimedMove>* gMoves = nullptr;
// The monotonic start of the moves, in days.
double gMovesStart = 0;

// Runs every due move from the front, in order, and removes each after it runs, so no move runs
// twice. Moves must be listed by rising Second, and gMoves must be set.
void MakeMovesDue() {
  const double seconds = (PlatformMonotonicNow() - gMovesStart) * 86400.0;
  while (!gMoves->empty() && seconds >= gMoves->front().Second) {
    gMoves->front().Make();
    gMoves->erase(gMoves->begin());
  }
}

// A guest joins 4 minutes 50 seconds into the host's wait and is ready at
// once; the host's caller, who has pressed no key since H, gets ready half a
// minute later and presses Enter on green. Waiting for the other node was no
// idle time, and the idle time counts afresh from the wait's end.
TEST_F(LobbyMenuTest, WaitingForTheOtherNodeIsNoIdleTime) {
  // TearDown sets DelaySetting back to 100.
  DelaySetting = 0;
  // The guest process reads the host's lobby, joins it as Kim, then marks its side ready in the
  // race file. It exits 1 if the join fails and 2 if the update fails.
  Child guest([] {
    PName = "Kim";
    RaceLobby seen, joined;
    std::string report;
    if (!DecodeLobby(ReadAll(), seen) || JoinLobby(seen, joined, report) != JoinResult::Joined)
      return 1;
    RaceState own;
    return UpdateRaceFile(
               false, own, [](int32_t&, uint8_t& AReady) { AReady = rdReady; }, RaceLimitFromNow())
               ? 0
               : 2;
  });
  // After typing, each move waits up to a second for the keys to be readable on the comm handle,
  // so they are there when the host next reads.
  const auto types = [this](const char* AKeys) {
    return [this, AKeys] {
      E2ECallerTypes(Session, AKeys);
      pollfd pfd{CommHandle(), POLLIN, 0};
      poll(&pfd, 1, 1000);
    };
  };
  // 290 seconds is 4 minutes 50, inside the five-minute wait. The host caller's Enters come at 320
  // and 330 seconds.
  std::vector<TimedMove> moves = {
      {290, [&guest] {
         // Go then WaitDone, so the join and the ready state are in the files before the move
         // returns.
         guest.Go();
         guest.WaitDone();
       }},
      {320, types("\r")},
      {330, types("\r")},
  };
  gMoves = &moves;
  gMovesStart = PlatformMonotonicNow();
  // With no time left, the door's once-a-second time check calls DoorOnTimeUp, which makes the due
  // moves.
  DoorDropInfo.MaxSeconds = 0;
  DoorOnTimeUp = MakeMovesDue;
  const std::string text = RunHost({});
  gMoves = nullptr;
  // Every move must have run.
  EXPECT_TRUE(moves.empty()) << text;
  EXPECT_NE(text.find("Kim has joined! Starting race..."), std::string::npos) << text;
  EXPECT_NE(text.find("You Won!"), std::string::npos) << text;
  // Idle time counts afresh from the wait's end, and the idle check is on again.
  EXPECT_EQ(DoorSecondsIdle(), 0);
  EXPECT_TRUE(DoorSession.DoIdleCheck);
  EXPECT_EQ(guest.Exit(), 0);
}

// Waits in another process for the host's lobby, then runs ABody on it.
template <typename Body>
std::unique_ptr<Child> OnceTheLobbyIsOpen(Body ABody) {
  // Polls every 200 microseconds until the host's lobby file exists, then runs the body. Go starts
  // it at once, so it is already watching when the host's wait begins.
  auto child = std::make_unique<Child>([ABody] {
    while (!FileExists(LobbyFileName)) usleep(200);
    return ABody();
  });
  child->Go();
  return child;
}

int CloseTheLobby() {
  std::string error;
  // Removes the lobby under the lobby lock, waiting for the lock as a caller would. Exits 0 only
  // if the file was removed.
  SharedFileLock lock(LobbyLockName, CallerWait());
  return RemoveFile(LobbyFileName, error) ? 0 : 1;
}

int CallOffTheRace() {
  RaceState state;
  // A race state with no winner on either side and the guest marked ready, written whole under the
  // race lock.
  state.Position1 = state.Position2 = NoWinnerPosition;
  state.Ready2 = rdReady;
  std::string error;
  SharedFileLock lock(RaceLockName, CallerWait());
  return QuickReplaceFile(RaceFileName, EncodeRaceState(state), error) ? 0 : 1;
}

// A guest whose host was held up in its wait gave up at its ready deadline:
// the lobby goes, and the race file, called off, stays for the host, whose
// role is still held.
int GuestGivesUp() {
  // Takes the guest's role, calls the race off, then ends the guest's side. Exits 1 if either of
  // the first two steps fails.
  if (!TakeRaceRole(false) || CallOffTheRace() != 0) return 1;
  FinishRaceSide(false);
  return 0;
}

TEST_F(LobbyMenuTest, AWaitEndedWithoutARaceTakesOnlyACalledOffRaceFileWithIt) {
  struct Row {
    const char* What;
    int (*Other)();  // in another process, once the lobby is open
    const char* Keys;
    const char* Shows;
    bool RaceAfter;
  };
  // When another node closes the lobby, the filler race file stays as another race's. A race file
  // that was called off goes with the host's wait.
  const Row rows[] = {
      {"another node closed the lobby", CloseTheLobby, "", "Your race lobby was closed.", true},
      {"its guest gave up while it was held up", GuestGivesUp, "", "Your race lobby was closed.",
       false},
      {"its Q after a guest called the race off", CallOffTheRace, "q", "Race canceled.", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    // Writes a fresh filler race file for each row, since the second and third rows remove it.
    Dir.Write(RaceFileName, std::string(12, '\7'));
    auto other = OnceTheLobbyIsOpen(row.Other);
    // The step's action waits for the other process to finish, so its change is in place before
    // the host reads the step's keys.
    const std::string text =
        RunHost({{"Press Q to cancel", 1, row.Keys, [&other] { other->WaitDone(); }}});
    EXPECT_NE(text.find(row.Shows), std::string::npos) << text;
    EXPECT_FALSE(RaceRoleHeld(true));
    EXPECT_FALSE(Dir.Exists(LobbyFileName));
    EXPECT_EQ(Dir.Exists(RaceFileName), row.RaceAfter);
    if (row.RaceAfter) {
      EXPECT_EQ(Dir.Read(RaceFileName), std::string(12, '\7')) << "another race's, untouched";
    }
    EXPECT_EQ(other->Exit(), 0);
  }
}

TEST_F(LobbyMenuTest, AMomentarilyUnreadableLobbyIsReadAgainAtTheNextPoll) {
  // The guest first writes an undecodable file, then after 30 ms the joined record.
  auto guest = OnceTheLobbyIsOpen([] {
    std::string error;
    RaceLobby lobby;
    DecodeLobby(ReadAll(), lobby);
    // "short" is less than a record, so the host's next poll cannot decode it.
    QuickReplaceFile(LobbyFileName, "short", error);
    usleep(30000);
    // Trailing blanks are trimmed, so the join shows as "Kim".
    lobby.GuestName = "Kim  ";
    lobby.Status = lsReady;
    return QuickReplaceFile(LobbyFileName, EncodeLobby(lobby), error) ? 0 : 1;
  });
  const std::string text = RunHost({});
  // The unreadable moment must not be taken as a closed lobby.
  EXPECT_EQ(text.find("closed"), std::string::npos) << text;
  EXPECT_NE(text.find("Kim has joined! Starting race...\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Race between Jill and Kim\r\n"), std::string::npos);
  // No process races as Kim, so the race ends on the ready time-out.
  EXPECT_NE(text.find("Race timeout - other player not ready"), std::string::npos)
      << "nobody races as Kim";
  EXPECT_FALSE(Dir.Exists(LobbyFileName)) << "the host's race cleans up";
  EXPECT_FALSE(Dir.Exists(RaceFileName));
  EXPECT_EQ(guest->Exit(), 0);
}

}  // namespace

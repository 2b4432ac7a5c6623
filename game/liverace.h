// The live two-node race: both processes run DoMultiplayerRace and meet in
// the shared record "RACE.DAT".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "lobby.h"
#include "sharedfile.h"

enum ReadyValue : uint8_t { rdNotReady = 0, rdReady = 1, rdRedLighted = 2 };
enum RaceOutcome { roNone, roDoubleRedLight, roRedLight, roWin, roLoss };

struct RaceState {
  int32_t Position1 = 1;
  int32_t Position2 = 1;
  uint8_t Ready1 = rdNotReady;
  uint8_t Ready2 = rdNotReady;
  std::string Raw;  // the record as read, so its pad bytes are kept
};

constexpr int32_t SYNC_TIMEOUT = 30;   // seconds for both players to be ready
// The race limit: the seconds a side that is not driving waits for a step of
// the other car (from GO on), that a driving side's steps may go unwritten,
// and that the race lock is waited for. A side's race limit is one
// deadline: the decision at its end and the clean-up wait no longer for the
// lock.
constexpr int32_t RACE_TIMEOUT = 120;
constexpr int32_t FinishPosition = 18;
// Both positions at this value: the race is over without a winner, by two
// red lights or because a side gave up (then the ready values are not both
// rdRedLighted).
constexpr int32_t NoWinnerPosition = 99;
constexpr size_t RaceRecordSize = 12;

extern const char* const RaceFileName;  // "RACE.DAT"
// Each update of the race file is one step under this lock.
extern const char* const RaceLockName;  // "RACE.LCK"

// RACE_TIMEOUT seconds from now on the monotonic clock: the deadline of a
// wait for the race lock that no race limit already running ends.
double RaceLimitFromNow();

// The race lock, waited for as every shared file's lock is (CallerWaitUntil):
// the session checks run between the tries, so a hang-up or the end of the
// caller's time is acted on while another process holds it, and a wait of
// more than a second says so. Not held when it was not had by AGiveUpBy (a
// time on the monotonic clock), or cannot be taken at all. A wait that
// begins at or after AGiveUpBy still tries for a moment, so a lock held
// only for the other side's update is had.
class RaceLock {
 public:
  explicit RaceLock(double AGiveUpBy);
  bool Held() const { return FLock.Held(); }
  std::string Error() const;

 private:
  SharedFileLock FLock;
};

// Held by the hosting process from opening its lobby to the end of its race,
// and by the guest's process from its join to the end of its race: a race
// counts as running exactly while a living process holds one of them. Nobody
// ever waits for them (they are only tried and tested), so holding one while
// the caller is served stalls no other node.
extern const char* const RaceHostLockName;   // "RACEHOST.LCK"
extern const char* const RaceGuestLockName;  // "RACEGUEST.LCK"

std::string EncodeRaceState(const RaceState& AState);
bool DecodeRaceState(const std::string& ABytes, RaceState& AState);

// The roles. Taking one tries once: false when another process has it, or,
// with AReport set to the line that says why, when its lock file is unusable.
bool TakeRaceRole(bool AHost, std::string* AReport = nullptr);
void DropRaceRole(bool AHost);
// Whether any process (this one included) holds the role.
bool RaceRoleHeld(bool AHost);
bool LiveRaceRunning();

// One update: reads the record, lets AChange edit the own fields (the host's
// Position1 and Ready1, the guest's Position2 and Ready2) and writes it back,
// all under the race lock (waited for until AGiveUpBy), so the other side's
// write is never lost. False, ACurrent unchanged, when the file cannot be
// read or written. A race that is over takes no more changes: once a car is
// home (or both positions are at 99) the update is false, ACurrent the
// record as read. So the first car whose step reaches the finish is the
// only one there.
using OwnFieldsChange = std::function<void(int32_t& AOwnPosition, uint8_t& AOwnReady)>;
bool UpdateRaceFile(bool AHost, RaceState& ACurrent, const OwnFieldsChange& AChange,
                    double AGiveUpBy);
// A side's entry: its own start fields, keeping what a partner that is still
// racing has written, clearing what a finished or dead one left behind.
bool EnterRaceFile(bool AHost, RaceState& ACurrent, std::string& AError);
// The race file's start record for a new pairing, written whole, the race
// lock waited for until AGiveUpBy.
bool StartRaceFile(double AGiveUpBy, std::string& AError);
// The end of one side's part: the lobby file goes, the role is dropped, and
// the race file goes once the partner is no longer racing (the last side to
// end removes it, so neither loses the other's final position). The race
// lock is only tried: a side may end because the lock could not be had, and
// a race file left behind is cleared by the next race's entries.
void FinishRaceSide(bool AHost);
// The end of a host's wait that led to no race: the role is dropped, and a
// race file that a guest called off goes too (the guest left it behind while
// this host still held its role). As at the end of a race, the race lock is
// only tried: the host's caller is on the way back to the menu.
void LeaveHostWait();

// A pause of the live race and the lobby.
void LivePause(uint32_t AMilliseconds);

// While one lives, the caller waits for another node, which is no idle
// time: the idle check is off, and the idle time counts afresh from the
// wait's end (the later of the last key and that end). The hang-up and
// time-up checks go on as ever.
class NodeWait {
 public:
  NodeWait();
  ~NodeWait();
  NodeWait(const NodeWait&) = delete;
  NodeWait& operator=(const NodeWait&) = delete;

 private:
  bool FIdleCheck;
};

// One live race for the calling side; the side whose PName is the lobby's
// host is the host (lane 1).
void DoMultiplayerRace(const RaceLobby& Lobby);

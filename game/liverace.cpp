#include "liverace.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "config.h"
#include "door.h"
#include "helpers.h"
#include "news.h"
#include "platform.h"
#include "racetrack.h"
#include "roster.h"
#include "sharedfile.h"

const char* const RaceFileName = "RACE.DAT";
const char* const RaceLockName = "RACE.LCK";
const char* const RaceHostLockName = "RACEHOST.LCK";
const char* const RaceGuestLockName = "RACEGUEST.LCK";

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr uint8_t kEnter = 13;
constexpr char kUpperHalf = '\xDF';
constexpr char kLowerHalf = '\xDC';
// The role this process holds, at most one of each.
struct RaceRoles {
  std::unique_ptr<SharedFileLock> Host;
  std::unique_ptr<SharedFileLock> Guest;
};
RaceRoles& Roles() {
  static RaceRoles roles;
  return roles;
}

std::unique_ptr<SharedFileLock>& RoleSlot(bool AHost) {
  return AHost ? Roles().Host : Roles().Guest;
}

const char* RoleLockName(bool AHost) { return AHost ? RaceHostLockName : RaceGuestLockName; }

void PutInt32(std::string& ABytes, size_t AAt, int32_t AValue) {
  const uint32_t bits = static_cast<uint32_t>(AValue);
  for (size_t i = 0; i < 4; ++i) ABytes[AAt + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

int32_t GetInt32(const std::string& ABytes, size_t AAt) {
  uint32_t bits = 0;
  for (size_t i = 0; i < 4; ++i)
    bits |= static_cast<uint32_t>(static_cast<uint8_t>(ABytes[AAt + i])) << (8 * i);
  return static_cast<int32_t>(bits);
}

double DaysFromMs(double AMs) { return AMs / kMsPerDay; }

// Past rdNotReady counts: a partner that saw both ready may have red-lighted
// since.
bool BothReady(const RaceState& AState) {
  return AState.Ready1 != rdNotReady && AState.Ready2 != rdNotReady;
}

bool NoWinner(const RaceState& AState) {
  return AState.Position1 == NoWinnerPosition && AState.Position2 == NoWinnerPosition;
}

bool Home(int32_t APosition) { return APosition >= FinishPosition; }

// 99 is past the finish too, so a race without a winner has both home.
int CarsHome(const RaceState& AState) {
  return (Home(AState.Position1) ? 1 : 0) + (Home(AState.Position2) ? 1 : 0);
}

// Over without a winner, and not by two red lights: a side gave up.
bool CalledOff(const RaceState& AState) {
  return NoWinner(AState) && !(AState.Ready1 == rdRedLighted && AState.Ready2 == rdRedLighted);
}

// ---- One side's race ------------------------------------------------------------

struct Side {
  bool IsHost = false;
  RaceState Current;
  bool ReadyToRace = false;
  double LastMove = 0;
  double MoveDelay = 0;  // days
  bool RaceStarted = false;
  bool StepsFailing = false;  // the steps since FirstFailedStep were not written
  double FirstFailedStep = 0;
  int32_t SeenOther = 1;       // the other car's position when it last moved ...
  double OtherMovedAt = 0;     // ... and when this side saw that (or GO)
  int32_t LastPos1 = 1;
  int32_t LastPos2 = 1;
  RaceOutcome Outcome = roNone;
  std::string HostName;   // shown forms
  std::string GuestName;

  int32_t& OwnPos() { return IsHost ? Current.Position1 : Current.Position2; }
  int32_t OtherPos() const { return IsHost ? Current.Position2 : Current.Position1; }
  uint8_t& OwnReady() { return IsHost ? Current.Ready1 : Current.Ready2; }
  int32_t OwnLane() const { return IsHost ? 1 : 2; }
  int32_t OtherLane() const { return IsHost ? 2 : 1; }
  uint8_t OwnColour() const { return IsHost ? Car1C : Car2C; }
  uint8_t OtherColour() const { return IsHost ? Car2C : Car1C; }
  int32_t& LastOtherPos() { return IsHost ? LastPos2 : LastPos1; }
  const std::string& OwnName() const { return IsHost ? HostName : GuestName; }
  const std::string& OtherName() const { return IsHost ? GuestName : HostName; }
};

bool ReadRace(RaceState& AState) {
  std::string bytes, error;
  if (ReadWholeFile(RaceFileName, bytes, error) != FileRead::Ok) return false;
  return DecodeRaceState(bytes, AState);
}

// A poll: a failed read keeps the last values.
bool Poll(Side& ASide) {
  RaceState state;
  if (!ReadRace(state)) return false;
  ASide.Current = state;
  return true;
}

// Every limit and step of the race runs on the monotonic clock, so a clock
// step neither ends nor stretches one.
double Now() { return PlatformMonotonicNow(); }

double DaysFromSeconds(int32_t ASeconds) { return ASeconds / 86400.0; }

// The race limit a side in the race loop runs on, which every wait for the
// race lock keeps to: from the first of a run of steps that could not be
// written (driving), from the other car's last step (not driving), or, for
// a step with none running, from now.
double GiveUpBy(const Side& ASide) {
  if (!ASide.RaceStarted) return ASide.OtherMovedAt + DaysFromSeconds(RACE_TIMEOUT);
  if (ASide.StepsFailing) return ASide.FirstFailedStep + DaysFromSeconds(RACE_TIMEOUT);
  return RaceLimitFromNow();
}

bool Update(Side& ASide, const OwnFieldsChange& AChange, double AGiveUpBy) {
  return UpdateRaceFile(ASide.IsHost, ASide.Current, AChange, AGiveUpBy);
}

// Both positions at 99 in the record the caller holds the race lock for and
// has read into AState.
void CallOff(Side& ASide, RaceState& AState) {
  AState.Position1 = AState.Position2 = NoWinnerPosition;
  std::string error;
  if (QuickReplaceFile(RaceFileName, EncodeRaceState(AState), error)) ASide.Current = AState;
}

// Whether the race goes on, decided once under the race lock from the
// record as it is now: AGoesOn says so, or this side calls the race off in
// the same step. A race already called off stays off, and without the lock
// (not had by AGiveUpBy) or the record it is off for this side.
bool GoesOnOrCallOff(Side& ASide, const std::function<bool(const Side&)>& AGoesOn,
                     double AGiveUpBy) {
  RaceLock lock(AGiveUpBy);
  RaceState state;
  if (!lock.Held() || !ReadRace(state)) return false;
  ASide.Current = state;
  if (CalledOff(state)) return false;
  if (AGoesOn(ASide)) return true;
  CallOff(ASide, state);
  return false;
}

// A side's deadline is its own: both ready (the partner may have seen that
// and begun its lights) and the race is on; otherwise it is off, and no
// later Enter of the partner can make both ready.
bool RaceOnAtDeadline(Side& ASide, double AGiveUpBy) {
  return GoesOnOrCallOff(
      ASide, [](const Side& ASelf) { return BothReady(ASelf.Current); }, AGiveUpBy);
}

int32_t& OwnPosition(bool AHost, RaceState& AState) {
  return AHost ? AState.Position1 : AState.Position2;
}
uint8_t& OwnReadyValue(bool AHost, RaceState& AState) { return AHost ? AState.Ready1 : AState.Ready2; }

// The ready phase: true when both players are ready, false after the limit.
// A race that the partner called off at its own limit ends it at once. No
// wait for the race lock goes past the limit, however often Enter is pressed.
bool ReadyPhase(Side& ASide) {
  Emu_ClearScreen();
  DoorWriteLn("Race between " + ASide.HostName + " and " + ASide.GuestName);
  DoorWriteLn("Press ENTER when ready...");
  const double maxWaitTime = Now() + DaysFromSeconds(SYNC_TIMEOUT);
  do {
    if (DoorKeyPressed() && static_cast<uint8_t>(DoorReadKey()) == kEnter)
      Update(ASide, [](int32_t&, uint8_t& AReady) { AReady = rdReady; }, maxWaitTime);
    ASide.ReadyToRace = Poll(ASide) && BothReady(ASide.Current);
    if (CalledOff(ASide.Current)) return false;
    if (!ASide.ReadyToRace && Now() > maxWaitTime) return RaceOnAtDeadline(ASide, maxWaitTime);
    LivePause(100);
  } while (!ASide.ReadyToRace);
  return true;
}

void WriteAt(uint8_t AX, uint8_t AY, uint8_t AFore, uint8_t ABack, const std::string& AText) {
  Emu_GotoXY(AX, AY);
  Emu_Color(AFore, ABack);
  DoorWrite(AText);
}

void DrawCarsAtStart() {
  DrawTrack();
  ShowCar(1, 1, Car1C);
  ShowCar(2, 1, Car2C);
}

void RaceScreen() {
  Emu_ClearScreen();
  WriteAt(20, 7, 14, 0, "Instructions: Same as a single player race, press");
  WriteAt(20, 8, 14, 0, "              enter on green. Good luck!");
  Emu_Color(15, 0);
  DrawCarsAtStart();
  WriteAt(20, 22, 10, 0, "Get Ready!");
}

struct AmberPhase {
  char Row18;          // 0: row 18 is left as it is
  uint8_t Row18Fore;
  char Row19;          // 0: row 19 is left as it is
  uint8_t Row19Fore;
  uint32_t KeyTestMs;
};

// The three amber phases, in order.
constexpr AmberPhase kAmberPhases[] = {
    {kUpperHalf, 14, ' ', 7, 10},
    {kLowerHalf, 14, 0, 0, 50},
    {' ', 14, kUpperHalf, 14, 50},
};

constexpr double kAmberDays = 800.0 / kMsPerDay;

// A waiting key is a red light; it is left waiting, so every later phase
// ends at once too, writing it again only when it is not written yet.
void RunAmber(Side& ASide, const AmberPhase& APhase, double AGiveUpBy) {
  if (APhase.Row18 != 0) WriteAt(9, 18, APhase.Row18Fore, 7, std::string(1, APhase.Row18));
  if (APhase.Row19 != 0) WriteAt(9, 19, APhase.Row19Fore, 7, std::string(1, APhase.Row19));
  ASide.LastMove = Now();
  while (Now() - ASide.LastMove < kAmberDays) {
    if (DoorKeyPressed()) {
      if (ASide.OwnReady() != rdRedLighted) {
        Update(ASide, [](int32_t&, uint8_t& AReady) { AReady = rdRedLighted; }, AGiveUpBy);
      }
      return;
    }
    LivePause(APhase.KeyTestMs);
  }
}

void StartLights(Side& ASide, double AGiveUpBy) {
  for (const AmberPhase& phase : kAmberPhases) RunAmber(ASide, phase, AGiveUpBy);
  WriteAt(9, 19, 10, 7, std::string(1, kLowerHalf));
  WriteAt(20, 22, 15, 0, "GO!       ");
  LivePause(200);
}

enum class GoCheck { Race, DoubleRedLight, ReadError };

// Both red lights found: both positions become 99 in the same locked step,
// which also ends the other side's wait.
GoCheck CheckAfterGo(Side& ASide, double AGiveUpBy) {
  RaceLock lock(AGiveUpBy);
  RaceState state;
  if (!lock.Held() || !ReadRace(state)) return GoCheck::ReadError;
  ASide.Current = state;
  if (state.Ready1 != rdRedLighted || state.Ready2 != rdRedLighted) return GoCheck::Race;
  CallOff(ASide, state);
  return GoCheck::DoubleRedLight;
}

void ShowDoubleRedLight(const Side& ASide) {
  LivePause(500);
  Emu_ClearScreen();
  DrawCarsAtStart();
  WriteAt(20, 22, 15, 0, "Both Players Red Lighted! No Winner!");
  WriteDaily(12, "Both " + ASide.HostName + " and " + ASide.GuestName +
                     " red lighted in their online race!");
  LivePause(3000);
}

bool StillRacing(Side& ASide) {
  const RaceState& s = ASide.Current;
  if (CalledOff(s)) return false;
  if (s.Position1 < FinishPosition && s.Position2 < FinishPosition) return true;
  return ASide.OwnReady() == rdRedLighted && ASide.OtherPos() < FinishPosition;
}

void NotStartedPass(Side& ASide) {
  if (DoorKeyPressed()) {
    const uint8_t key = static_cast<uint8_t>(DoorReadKey());
    if (key == kEnter && ASide.OwnReady() != rdRedLighted) {
      ASide.RaceStarted = true;
      ASide.LastMove = Now();
    }
  }
  Poll(ASide);
  LivePause(50);
}

// One step of the own car; a step that is not written is tried again at the
// next pass, and the time since the first of a run of failed ones is kept
// (from the try on, so a wait for the race lock counts).
void Step(Side& ASide) {
  const int32_t from = ASide.OwnPos();
  const double tried = Now();
  if (!Update(ASide, [](int32_t& APosition, uint8_t&) { ++APosition; }, GiveUpBy(ASide))) {
    if (!ASide.StepsFailing) ASide.FirstFailedStep = tried;
    ASide.StepsFailing = true;
    return;
  }
  ASide.StepsFailing = false;
  // Drawn after the lock is released; only this side moves this car.
  HideCar(ASide.OwnLane(), from);
  ShowCar(ASide.OwnLane(), ASide.OwnPos(), ASide.OwnColour());
  ASide.LastMove = Now();
}

bool StepsFailedTooLong(const Side& ASide) {
  return ASide.StepsFailing && SecondsBetween(Now(), ASide.FirstFailedStep) >= RACE_TIMEOUT;
}

void StartedPass(Side& ASide) {
  // The key test runs the session checks, so a hang-up or the end of the
  // caller's time is seen while the car runs too; a key is left unread.
  (void)DoorKeyPressed();
  if (Now() >= ASide.LastMove + ASide.MoveDelay) Step(ASide);
  Poll(ASide);
  if (ASide.OtherPos() != ASide.LastOtherPos() && !CalledOff(ASide.Current)) {
    HideCar(ASide.OtherLane(), ASide.LastOtherPos());
    ShowCar(ASide.OtherLane(), ASide.OtherPos(), ASide.OtherColour());
    ASide.LastOtherPos() = ASide.OtherPos();
  }
  LivePause(20);
}

// A step of the other car, as this side's last read shows it, starts this
// side's wait for it afresh.
void NoteOtherCar(Side& ASide) {
  if (ASide.OtherPos() == ASide.SeenOther) return;
  ASide.SeenOther = ASide.OtherPos();
  ASide.OtherMovedAt = Now();
}

enum class LoopEnd { Over, WaitLimit, StepsFailed };

// WaitLimit when a side that is not driving its car (red-lighted, or its
// caller never pressed Enter) has seen no step of the other car for
// RACE_TIMEOUT seconds; StepsFailed when the driving side's steps could not
// be written for as long.
LoopEnd RaceLoop(Side& ASide) {
  while (StillRacing(ASide)) {
    NoteOtherCar(ASide);
    if (ASide.RaceStarted) {
      if (StepsFailedTooLong(ASide)) return LoopEnd::StepsFailed;
      StartedPass(ASide);
      continue;
    }
    if (SecondsBetween(Now(), ASide.OtherMovedAt) >= RACE_TIMEOUT) return LoopEnd::WaitLimit;
    NotStartedPass(ASide);
  }
  return LoopEnd::Over;
}

// A side that is not driving decides at its race limit, once and under the
// race lock: the other car must move, so unless it is home or has made a
// step since this side last saw it, the race is called off (and a car that
// steps later finds that). A stalled process so holds up nobody for long.
bool KeepWaitingAtLimit(Side& ASide) {
  return GoesOnOrCallOff(
      ASide,
      [](const Side& ASelf) {
        return Home(ASelf.OtherPos()) || ASelf.OtherPos() != ASelf.SeenOther;
      },
      GiveUpBy(ASide));
}

// A driving side whose steps went unwritten for the race limit gives up,
// decided once under the race lock: only a race that the other car has won
// by now goes on, to its end (a loss).
bool GoesOnAfterFailedSteps(Side& ASide) {
  return GoesOnOrCallOff(
      ASide, [](const Side& ASelf) { return Home(ASelf.OtherPos()); }, GiveUpBy(ASide));
}

bool OneCarHome(const Side& ASide) { return CarsHome(ASide.Current) == 1; }

// The race loop up to a car at the finish; false when the race is off. Two
// red lights leave both at 99, and each side its own red light. A record
// with both cars home is none the game writes (a step that would finish
// after the other car is not written): it has no winner, and the race ends
// as at the race limit, for both sides.
bool RaceFinished(Side& ASide) {
  for (;;) {
    switch (RaceLoop(ASide)) {
      case LoopEnd::Over:
        if (NoWinner(ASide.Current)) return !CalledOff(ASide.Current);
        if (OneCarHome(ASide)) return true;
        if (!GoesOnOrCallOff(ASide, OneCarHome, GiveUpBy(ASide))) return false;
        break;
      case LoopEnd::WaitLimit:
        if (!KeepWaitingAtLimit(ASide)) return false;
        break;
      case LoopEnd::StepsFailed:
        if (!GoesOnAfterFailedSteps(ASide)) return false;
        break;
    }
  }
}

RaceOutcome OutcomeOf(Side& ASide) {
  if (ASide.OwnReady() == rdRedLighted) return roRedLight;
  return ASide.OwnPos() >= FinishPosition ? roWin : roLoss;
}

void ShowOutcome(const Side& ASide) {
  switch (ASide.Outcome) {
    case roRedLight:
      DoorWriteLn("You Red Lighted!");
      break;
    case roWin:
      Emu_GotoXY(20, 4);
      Emu_Color(10, 0);
      DoorWriteLn("You Won!");
      break;
    case roLoss:
      Emu_GotoXY(20, 4);
      DoorTextColour(4);
      DoorWriteLn("You Lost!");
      break;
    default:
      break;
  }
}

// What one side's result pays and posts; the two sides agree on the result,
// so a race pays one purse and one loser's share.
struct Payment {
  RaceOutcome Outcome;
  double Money;
  uint8_t NewsColour;
  const char* Middle;  // between the own and the other name
  const char* After;   // after the other name
};

constexpr Payment kPayments[] = {
    {roRedLight, 0, 12, " red lighted in an online race against ", ""},
    {roWin, 15000, 10, " won online race against ", "! Won $15,000!"},
    {roLoss, 5000, 12, " lost online race to ", ". Collected $5,000 consolation."},
};

const Payment* PaymentOf(RaceOutcome AOutcome) {
  for (const Payment& row : kPayments) {
    if (row.Outcome == AOutcome) return &row;
  }
  return nullptr;
}

// The result's money goes into the roster file before the screen shows the
// result, as a single race's does, so a caller cut off the moment it shows
// has been paid. Not saved (the roster lock not had, the file not written),
// it stays in memory for the next save, told as a single race tells it.
// False when the caller's record is gone: there is no result to show.
bool SavePayment(const Payment& APay) {
  if (!(APay.Money > 0)) return true;
  const auto pay = [&APay] {
    Player[PN].Money += APay.Money;
    return true;
  };
  const StepResult saved = TrackStep(pay);
  if (saved == StepResult::Done) return true;
  if (saved == StepResult::Failed && CallerInRoster()) return pay();
  return false;
}

// The steps from the race screen up to the closing pause.
void RunRace(Side& ASide) {
  RaceScreen();
  // The lights and the check after them share one race limit.
  const double lightsLimit = RaceLimitFromNow();
  StartLights(ASide, lightsLimit);
  switch (CheckAfterGo(ASide, lightsLimit)) {
    case GoCheck::ReadError:
      DoorWriteLn("Error reading race file. Try again.");
      LivePause(2000);
      return;
    case GoCheck::DoubleRedLight:
      ASide.Outcome = roDoubleRedLight;
      ShowDoubleRedLight(ASide);
      return;
    case GoCheck::Race:
      break;
  }
  ASide.LastMove = Now();
  ASide.SeenOther = ASide.OtherPos();
  ASide.OtherMovedAt = ASide.LastMove;
  if (!RaceFinished(ASide)) {
    DoorWriteLn("Race timeout - other car did not finish");
    return;
  }
  ASide.Outcome = OutcomeOf(ASide);
  const Payment* pay = PaymentOf(ASide.Outcome);
  if (pay == nullptr || !SavePayment(*pay)) return;
  ShowOutcome(ASide);
  WriteDaily(pay->NewsColour, ASide.OwnName() + pay->Middle + ASide.OtherName() + pay->After);
}

void EndStep(const Side& ASide) {
  LivePause(1000);
  if (ASide.IsHost) FinishRaceSide(true);
}

}  // namespace

std::string EncodeRaceState(const RaceState& AState) {
  std::string bytes =
      AState.Raw.size() >= RaceRecordSize ? AState.Raw.substr(0, RaceRecordSize)
                                          : std::string(RaceRecordSize, '\0');
  PutInt32(bytes, 0, AState.Position1);
  PutInt32(bytes, 4, AState.Position2);
  bytes[8] = static_cast<char>(AState.Ready1);
  bytes[9] = static_cast<char>(AState.Ready2);
  return bytes;
}

bool DecodeRaceState(const std::string& ABytes, RaceState& AState) {
  if (ABytes.size() < RaceRecordSize) return false;
  AState.Raw = ABytes.substr(0, RaceRecordSize);
  AState.Position1 = GetInt32(ABytes, 0);
  AState.Position2 = GetInt32(ABytes, 4);
  AState.Ready1 = static_cast<uint8_t>(ABytes[8]);
  AState.Ready2 = static_cast<uint8_t>(ABytes[9]);
  return true;
}

bool TakeRaceRole(bool AHost, std::string* AReport) {
  std::unique_ptr<SharedFileLock>& slot = RoleSlot(AHost);
  if (slot) return true;
  auto lock = std::make_unique<SharedFileLock>(RoleLockName(AHost), OneTry(), LockUse::Marker);
  if (!lock->Held()) {
    if (AReport != nullptr && !lock->Busy()) *AReport = "Error: " + lock->Error();
    return false;
  }
  slot = std::move(lock);
  return true;
}

void DropRaceRole(bool AHost) { RoleSlot(AHost).reset(); }

bool RaceRoleHeld(bool AHost) { return SharedFileLocked(RoleLockName(AHost)); }

bool LiveRaceRunning() { return RaceRoleHeld(true) || RaceRoleHeld(false); }

double RaceLimitFromNow() { return Now() + DaysFromSeconds(RACE_TIMEOUT); }

RaceLock::RaceLock(double AGiveUpBy) : FLock(RaceLockName, CallerWaitUntil(AGiveUpBy)) {}

std::string RaceLock::Error() const {
  if (!FLock.Busy()) return FLock.Error();
  return std::string("Could not lock ") + RaceLockName + " within the race limit";
}

bool UpdateRaceFile(bool AHost, RaceState& ACurrent, const OwnFieldsChange& AChange,
                    double AGiveUpBy) {
  RaceLock lock(AGiveUpBy);
  RaceState state;
  if (!lock.Held() || !ReadRace(state)) return false;
  if (CarsHome(state) > 0) {
    ACurrent = state;
    return false;
  }
  AChange(OwnPosition(AHost, state), OwnReadyValue(AHost, state));
  std::string error;
  if (!QuickReplaceFile(RaceFileName, EncodeRaceState(state), error)) return false;
  ACurrent = state;
  return true;
}

// The partner's fields are kept while the partner's process holds its role
// (it may have entered first and pressed Enter already) and its race is not
// over (it gave up before this side came); otherwise they are leftovers and
// start afresh too.
bool EnterRaceFile(bool AHost, RaceState& ACurrent, std::string& AError) {
  RaceLock lock(RaceLimitFromNow());
  if (!lock.Held()) {
    AError = lock.Error();
    return false;
  }
  RaceState state;
  if (!ReadRace(state) || !RaceRoleHeld(!AHost) || NoWinner(state)) {
    const std::string raw = state.Raw;
    state = RaceState{};
    state.Raw = raw;
  }
  OwnPosition(AHost, state) = 1;
  OwnReadyValue(AHost, state) = rdNotReady;
  if (!AtomicWriteFile(RaceFileName, EncodeRaceState(state), AError)) return false;
  ACurrent = state;
  return true;
}

bool StartRaceFile(double AGiveUpBy, std::string& AError) {
  RaceLock lock(AGiveUpBy);
  if (!lock.Held()) {
    AError = lock.Error();
    return false;
  }
  return AtomicWriteFile(RaceFileName, EncodeRaceState(RaceState{}), AError);
}

void FinishRaceSide(bool AHost) {
  std::string ignored, notLocked;
  {
    SharedFileLock lock(LobbyLockName, CallerWait());
    if (lock.Held()) {
      RemoveFile(LobbyFileName, ignored);
    } else {
      notLocked = lock.Error();
    }
  }
  // Told once no lock is held; the lobby stays for the stale rule or C.
  if (!notLocked.empty()) DoorWriteLn("Error: " + notLocked);
  RaceLock lock(Now());
  DropRaceRole(AHost);
  if (lock.Held() && !RaceRoleHeld(!AHost)) RemoveFile(RaceFileName, ignored);
}

void LeaveHostWait() {
  RaceLock lock(Now());
  RaceState state;
  std::string ignored;
  if (lock.Held() && ReadRace(state) && CalledOff(state)) RemoveFile(RaceFileName, ignored);
  DropRaceRole(true);
}

// Under the test clock a sleep takes no real time, so the two racing
// processes would run through their limits at unrelated speeds (a host's
// five-minute wait over before the guest's process has started). There each
// pause waits on no descriptor in steps of at most 100 ms, each step a moment
// of real time, so both clocks run at a comparable pace; on the real clock it
// is the plain sleep.
void LivePause(uint32_t AMilliseconds) {
  if (!PlatformFakeClock()) {
    PlatformSleep(AMilliseconds);
    return;
  }
  constexpr uint32_t kStepMs = 100;
  do {
    const uint32_t step = AMilliseconds < kStepMs ? AMilliseconds : kStepMs;
    PlatformWaitReadable(-1, step);
    AMilliseconds -= step;
  } while (AMilliseconds > 0);
}

NodeWait::NodeWait() : FIdleCheck(DoorSession.DoIdleCheck) { DoorSession.DoIdleCheck = false; }

NodeWait::~NodeWait() {
  DoorSession.DoIdleCheck = FIdleCheck;
  DoorLastKey.Time = std::max(DoorLastKey.Time, PlatformMonotonicNow());
}

void DoMultiplayerRace(const RaceLobby& Lobby) {
  const NodeWait wait;
  Side side;
  side.IsHost = Lobby.HostName == PName;
  side.HostName = TrimmedName(Lobby.HostName);
  side.GuestName = TrimmedName(Lobby.GuestName);
  side.MoveDelay = DelaySetting > 0 ? DaysFromMs(DelaySetting / 2.0) : 0.0;
  side.LastMove = Now();
  if (!TakeRaceRole(side.IsHost)) {
    DoorWriteLn("A race is already in progress. Try again later.");
    LivePause(2000);
    return;
  }
  std::string error;
  if (!EnterRaceFile(side.IsHost, side.Current, error)) {
    DoorWriteLn("Error creating race file. Try again.");
    LivePause(2000);
    EndStep(side);
    return;
  }
  if (!ReadyPhase(side)) {
    DoorWriteLn("Race timeout - other player not ready");
    LivePause(2000);
    EndStep(side);
    return;
  }
  RunRace(side);
  LivePause(2000);
  EndStep(side);
}

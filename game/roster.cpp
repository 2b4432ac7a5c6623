// The roster in memory: loading it, the merging save under the roster lock,
// the save at every end of a session, the search, the sort and the fresh
// records.
#include "roster.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

#include "console.h"
#include "door.h"
#include "helpers.h"
#include "numbers.h"
#include "platform.h"
#include "roster_parts.h"
#include "sharedfile.h"

PlayerStat& Player = *new PlayerStat;
int32_t PlayerCnt = 0;
int32_t PN = 0;
int32_t PN2 = 0;
NameStr& PName = *new NameStr;
bool NewGame = false;
uint8_t TypWager = 1;
uint8_t Car1C = 1;
uint8_t Car2C = 1;

const char* const RosterFileName = "Plyrfile.dta";
const char* const RosterLockName = "Plyrfile.lck";

namespace {

const char* const kComputerName = "Computer                ";

// What the merging save needs: the roster as the file held it when this
// session last read or wrote it. On the heap for the exit chain's sake.
struct RosterState {
  Roster Baseline;
  bool Loaded = false;
  LeftOut CallerLeftOut = LeftOut::RosterFull;
  bool ExitSaveKept = false;
  TExitProc PreviousExitProc = nullptr;
};

RosterState& State() {
  static RosterState* state = new RosterState;
  return *state;
}

// ---- Memory and baseline -----------------------------------------------------

void RosterToMemory(const Roster& ARoster) {
  PlayerCnt = static_cast<int32_t>(ARoster.size()) - 1;
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    Player[i] = ARoster[static_cast<size_t>(i)];
    Player[i].Origin = i;
    Player[i].ConditionsSet = 0;  // what was set is in the file now
    Player[i].EngineSet = false;
    Player[i].Held = false;
  }
}

Roster MemoryToRoster() {
  Roster roster(1);
  for (int32_t i = 1; i <= PlayerCnt; ++i) roster.push_back(Player[i]);
  return roster;
}

// Memory as a save merges it, the caller's and the opponent's records held.
Roster MemoryToMerge() {
  Roster roster = MemoryToRoster();
  for (const int32_t slot : {PN, PN2}) {
    if (slot >= 1 && slot <= PlayerCnt) roster[static_cast<size_t>(slot)].Held = true;
  }
  return roster;
}

void SetBaseline(const Roster& ARoster) {
  RosterState& state = State();
  state.Baseline = ARoster;
  for (size_t i = 1; i < state.Baseline.size(); ++i) {
    state.Baseline[i].Origin = static_cast<int32_t>(i);
  }
  state.Loaded = true;
}

// Memory and baseline follow what the file now holds.
void Written(const Roster& ARoster) {
  RosterToMemory(ARoster);
  SetBaseline(ARoster);
}

// ---- Saving ------------------------------------------------------------------

std::string SaveFailure(const std::string& AError) {
  return std::string("Error: Could not save ") + RosterFileName + ": " + AError;
}

// To the caller, or on standard error once the session is ending. Never while
// the roster lock is held: a stalled caller would hold every node's save.
void Report(const std::vector<std::string>& AMessages, bool AToCaller) {
  for (const std::string& message : AMessages) {
    if (AToCaller) {
      DoorWriteLn(message);
    } else {
      std::fprintf(stderr, "%s\n", message.c_str());
    }
  }
}

// The roster file as it is now, under the lock; false with the message when
// it cannot be read back (what cannot be read cannot be merged: the file is
// left alone).
// A link or folder the walk refused is named as the walk named it, so the
// sysop sees why; any other failure says only that the file was not read.
std::string ReadBackFailure(const std::vector<std::string>& AReadMessages) {
  const std::string told = "Error: ";
  for (const std::string& message : AReadMessages)
    if (message.rfind(told + "Refusing to ", 0) == 0) return message.substr(told.size());
  return "the file could not be read back";
}

bool ReadBack(Roster& ACurrent, std::string& APastLimit, std::vector<std::string>& AMessages) {
  std::vector<std::string> ignored;
  const ReadResult read = ReadRoster(ACurrent, ignored, APastLimit);
  if (read == ReadResult::OpenFailed || read == ReadResult::ReadFailed) {
    AMessages.push_back(SaveFailure(ReadBackFailure(ignored)));
    return false;
  }
  return true;
}

// PN and PN2 follow their records through a merge. A caller's record the
// merge left out was removed by another node's new game when it had been in
// the file, and found no room when it was new.
void FollowMerge(const MergeResult& AMerge, bool ACallerWasStored) {
  const bool hadRecord = PN >= 1;  // memory may already be the merged roster
  PN = RemapSlot(AMerge.NewSlot, PN);
  PN2 = RemapSlot(AMerge.NewSlot, PN2);
  if (hadRecord && PN == 0) {
    State().CallerLeftOut = ACallerWasStored ? LeftOut::NewGame : LeftOut::RosterFull;
  }
}

bool CallerWasStored() { return CallerInRoster() && Player[PN].Origin > 0; }

void TellDropped(const MergeResult& AMerge, std::vector<std::string>& AMessages) {
  if (AMerge.NewRecordsDropped == 0) return;
  AMessages.push_back(SaveFailure("the roster is full; " +
                                  std::to_string(AMerge.NewRecordsDropped) +
                                  " new player(s) left out"));
}

// Under the roster lock: the file as it is now, with this session's
// changes laid over it.
struct MergedFile {
  Roster Current;
  std::string PastLimit;
  bool CallerWasStored = false;
  MergeResult Merge;
};

bool ReadAndMerge(MergedFile& AFile, std::vector<std::string>& AMessages) {
  if (!ReadBack(AFile.Current, AFile.PastLimit, AMessages)) return false;
  AFile.CallerWasStored = CallerWasStored();
  AFile.Merge = MergeRoster(State().Baseline, MemoryToMerge(), AFile.Current);
  return true;
}

// The merging save; returns what the caller is to be told.
std::vector<std::string> SaveMerged(const LockWait& AWait) {
  SharedFileLock lock(RosterLockName, AWait);
  if (!lock.Held()) return {SaveFailure(lock.Error())};
  MergedFile file;
  std::vector<std::string> messages;
  if (!ReadAndMerge(file, messages)) return messages;
  std::string error;
  if (!AtomicWriteFile(RosterFileName, RosterText(file.Merge.Merged, file.PastLimit), error)) {
    return {SaveFailure(error)};
  }
  // Right after the rename, before anything that may fail or end the
  // process: a later save must not apply these changes a second time.
  Written(file.Merge.Merged);
  FollowMerge(file.Merge, file.CallerWasStored);
  TellDropped(file.Merge, messages);
  return messages;
}

// Memory as it stood, to put back when a step's result cannot be written.
struct Snapshot {
  Roster Records;
  int32_t Caller = 0;
  int32_t Opponent = 0;
};

Snapshot TakeSnapshot() { return {MemoryToRoster(), PN, PN2}; }

void PutBack(const Snapshot& ASnapshot) {
  PlayerCnt = static_cast<int32_t>(ASnapshot.Records.size()) - 1;
  for (int32_t i = 1; i <= PlayerCnt; ++i) Player[i] = ASnapshot.Records[static_cast<size_t>(i)];
  PN = ASnapshot.Caller;
  PN2 = ASnapshot.Opponent;
}

// LockedStep's work under the lock; returns what the caller is to be told.
std::vector<std::string> StepMerged(const RosterStep& AStep, StepResult& AResult) {
  AResult = StepResult::Failed;
  SharedFileLock lock(RosterLockName, CallerWait());
  if (!lock.Held()) return {SaveFailure(lock.Error())};
  const Snapshot before = TakeSnapshot();
  MergedFile file;
  std::vector<std::string> messages;
  if (!ReadAndMerge(file, messages)) return messages;
  // Memory is the file as it is to be written, so the step checks what is
  // stored and its change goes into the file as made.
  RosterToMemory(file.Merge.Merged);
  FollowMerge(file.Merge, file.CallerWasStored);
  // A step may change records before it refuses; none of that may stay.
  const Snapshot stored = TakeSnapshot();
  const bool changed = CallerInRoster() && AStep();
  if (!changed) PutBack(stored);
  const Roster after = MemoryToRoster();
  const std::string text = RosterText(after, file.PastLimit);
  std::string error;
  if (text != RosterText(file.Current, file.PastLimit) &&
      !AtomicWriteFile(RosterFileName, text, error)) {
    PutBack(before);
    return {SaveFailure(error)};
  }
  Written(after);
  TellDropped(file.Merge, messages);
  if (CallerInRoster()) AResult = changed ? StepResult::Done : StepResult::Refused;
  return messages;
}

// The file becomes ARoster and the lines past the limit, under ALock; memory
// and baseline follow it.
void ReplaceWhole(const SharedFileLock& ALock, const Roster& ARoster,
                  const std::string& APastLimit, std::vector<std::string>& AMessages) {
  std::string error;
  if (!ALock.Held()) {
    AMessages.push_back(SaveFailure(ALock.Error()));
  } else if (!AtomicWriteFile(RosterFileName, RosterText(ARoster, APastLimit), error)) {
    AMessages.push_back(SaveFailure(error));
  } else {
    Written(ARoster);
  }
}

// Once a session, at its load; the saves keep those lines without a word.
void TellPastLimit(const std::string& APastLimit, std::vector<std::string>& AMessages) {
  const int32_t records = RecordsPastLimit(APastLimit);
  if (records == 0) return;
  AMessages.push_back(std::string("Warning: ") + RosterFileName + " holds " +
                      std::to_string(records) + " more players than the " +
                      std::to_string(MaxPlayers) + " the game plays; they are kept as they are.");
}

// The session is ending (a hang-up, the end of its time, an end signal), so
// the lock is only tried for a moment: the BBS keeps the node until the door
// returns, and each change was already saved as it was made.
void SaveRosterOnExit() {
  ExitProc = State().PreviousExitProc;
  if (RosterChanged()) Report(SaveMerged(LeavingWait()), false);
}

uint8_t ConditionBit(Condition ACondition) {
  for (size_t i = 0; i < std::size(kConditions); ++i) {
    if (kConditions[i] == ACondition) return static_cast<uint8_t>(1u << i);
  }
  PlatformUnhandledFailure("a field that is not a condition of the car was set as one");
}

// The slot that ShellSort moved the record of slot ASlot to, from a copy
// tagged with the old slots and sorted alongside: ShellSort looks only at
// Money, so both sorts move their records alike. Outside the roster the
// index stays as it is.
int32_t SlotAfterSort(const PlayerStat& ATagged, int32_t ASlot) {
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    if (ATagged[i].Origin == ASlot) return i;
  }
  return ASlot;
}

}  // namespace

// ---- Public routines -------------------------------------------------------------

void SetCondition(Players& ARecord, Condition ACondition, int32_t AValue) {
  ARecord.*ACondition = AValue;
  ARecord.ConditionsSet = static_cast<uint8_t>(ARecord.ConditionsSet | ConditionBit(ACondition));
}

bool ConditionSet(const Players& ARecord, Condition ACondition) {
  return (ARecord.ConditionsSet & ConditionBit(ACondition)) != 0;
}

void SetEngine(Players& ARecord, uint8_t AEngine, int32_t AWear) {
  ARecord.Engine = AEngine;
  ARecord.EngineSet = true;
  SetCondition(ARecord, &Players::EngineWear, AWear);
}

Players FreshPlayer(const NameStr& AName, const std::string& ADate) {
  Players record;
  record.Name = CutName(AName);
  record.Money = 10000;
  record.Car = 1;
  record.Engine = 1;
  record.EngineWear = 100;
  record.Fuel = 100;
  record.Tires = 100;
  record.PlyrDate = ADate;
  return record;
}

void GetPlayers() {
  Roster roster;
  std::vector<std::string> messages;
  std::string pastLimit;
  ReadResult read;
  {
    // Whether the game is new is decided under the lock, from the file as it
    // is then: another node may be saving the first roster right now.
    SharedFileLock lock(RosterLockName, CallerWait());
    read = ReadRoster(roster, messages, pastLimit);
    // Read without the lock all the same: a file is only ever replaced whole.
    if (!lock.Held() && read != ReadResult::Missing) messages.push_back("Error: " + lock.Error());
    if (read == ReadResult::Missing) {
      PlayerCnt = 1;
      ResetPuter(1);
      NewGame = true;
      ReplaceWhole(lock, MemoryToRoster(), pastLimit, messages);
    }
  }
  TellPastLimit(pastLimit, messages);
  Report(messages, true);
  if (read == ReadResult::Missing) return;
  RosterToMemory(roster);
  if (read != ReadResult::Read) {
    // Nothing was read, so nothing may be merged over the file later.
    State().Loaded = false;
    return;
  }
  SetBaseline(roster);
}

void SavePlayers() { Report(SaveMerged(CallerWait()), true); }

void SaveChange() {
  if (RosterChanged()) SavePlayers();
}

StepResult LockedStep(const RosterStep& AStep) {
  if (!State().Loaded) {
    const Snapshot before = TakeSnapshot();
    if (AStep()) return StepResult::Done;
    PutBack(before);
    return StepResult::Refused;
  }
  StepResult result = StepResult::Failed;
  Report(StepMerged(AStep, result), true);
  return result;
}

LeftOut CallerLeftOut() { return State().CallerLeftOut; }

bool IsComputerName(const std::string& AName) {
  return AName == kComputerName;
}

bool PlayerFound() {
  bool found = false;
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    if (!PName.empty() && Player[i].Name == PName) {
      PN = i;
      found = true;
    }
    if (IsComputerName(Player[i].Name)) PN2 = i;
  }
  return found;
}

bool CallerInRoster() { return PN >= 1 && PN <= PlayerCnt; }

void ShellSort(PlayerStat& SortList, int32_t Count) {
  if (Count > MaxPlayers) Count = MaxPlayers;
  int32_t gap = 1;
  if (Count >= 4) {
    while (gap <= Count) gap *= 2;
    gap = gap / 2 - 1;
  }
  while (gap > 0) {
    for (int32_t next = 1; next <= Count - gap; ++next) {
      if (SortList[next].Money < SortList[next + gap].Money) {
        int32_t j = next;
        do {
          std::swap(SortList[j], SortList[j + gap]);
          j -= gap;
        } while (j >= 1 && SortList[j].Money < SortList[j + gap].Money);
      }
    }
    gap /= 2;
  }
}

void SortRoster() {
  auto tagged = std::make_unique<PlayerStat>();
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    (*tagged)[i].Money = Player[i].Money;
    (*tagged)[i].Origin = i;
  }
  ShellSort(*tagged, PlayerCnt);
  ShellSort(Player, PlayerCnt);
  PN = SlotAfterSort(*tagged, PN);
  PN2 = SlotAfterSort(*tagged, PN2);
  if (!PlayerFound()) ConsoleWriteLn(" Data File Error...");
}

// Over a computer the slot keeps its Origin: the fresh computer takes that
// record's place, so the merge changes it instead of adding a second. Over a
// player (a new game over a roster another node has begun) it is a new
// record, and the player's record stays in the file.
void ResetPuter(int32_t PN2) {
  Players& computer = Player[PN2];
  if (!IsComputerName(computer.Name)) computer.Origin = 0;
  computer.Name = kComputerName;
  computer.Money = 10000;
  computer.Car = static_cast<uint8_t>(Round(PlatformRandom() * 7) + 1);
  computer.Engine = static_cast<uint8_t>(Round(PlatformRandom() * 7) + 1);
  SetCondition(computer, &Players::EngineWear, Round(PlatformRandom() * 37) + 60);
  SetCondition(computer, &Players::Fuel, Round(PlatformRandom() * 37) + 60);
  SetCondition(computer, &Players::Tires, Round(PlatformRandom() * 37) + 60);
  computer.Wager = 0;
  computer.Won = 0;
  computer.Lost = 0;
  computer.PlyrDate = Date();
}

void InitPlayer() {
  RandomizeFromClock();
  TypWager = 1;
  Car1C = static_cast<uint8_t>(Round(1 + PlatformRandom() * 5));
  Car2C = static_cast<uint8_t>(Round(1 + PlatformRandom() * 5));
  Player[PN] = FreshPlayer(PName, Date());
}

bool RosterChanged() {
  const RosterState& state = State();
  if (!state.Loaded) return false;
  if (static_cast<size_t>(PlayerCnt) + 1 != state.Baseline.size()) return true;
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    const Players& record = Player[i];
    if (record.Origin != i || ChangedSince(record, state.Baseline[static_cast<size_t>(i)])) {
      return true;
    }
  }
  return false;
}

void KeepRosterOnExit() {
  RosterState& state = State();
  if (state.ExitSaveKept) return;
  state.ExitSaveKept = true;
  state.PreviousExitProc = ExitProc;
  ExitProc = SaveRosterOnExit;
}

void RestoreComputer() {
  if (PN2 >= 1 && PN2 <= PlayerCnt && PN2 != PN && IsComputerName(Player[PN2].Name)) {
    return;
  }
  for (int32_t i = PlayerCnt; i >= 1; --i) {
    if (i != PN && IsComputerName(Player[i].Name)) {
      PN2 = i;
      return;
    }
  }
  if (PlayerCnt < MaxPlayers) {
    ++PlayerCnt;
    Player[PlayerCnt] = Players{};
    ResetPuter(PlayerCnt);
    PN2 = PlayerCnt;
    DoorWriteLn(std::string("Warning: ") + RosterFileName +
                " held no computer opponent; a new one was added.");
    return;
  }
  PN2 = PN == 1 ? 2 : 1;
}

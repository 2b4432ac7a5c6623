#include "roster.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "door.h"
#include "helpers.h"
#include "numbers.h"
#include "platform.h"
#include "sharedfile.h"
#include "stringutils.h"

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

const CmdArray CarType = {{
    "Camaro         ", "Firebird       ", "Fiero          ", "Mustang        ", "Monte Carlo    ",
    "Thunderbird    ", "Grand National ", "Cougar         ", "Corvette       ",
}};
const CarCost CarPrice = {{18000, 18500, 19500, 22500, 25000, 38000, 53000, 85000, 149000}};
const CmdArray EnginType = {{
    "V8 287 TURBO ", "V8 305       ", "V6 3800 SC   ", "V8 305 TURBO ", "V8 350 TURBO ",
    "V8 400       ", "V8 400 TURBO ", "V8 454       ", "V8 454 TURBO ",
}};
const EngCost EngPrice = {{4000, 15500, 17000, 22500, 55000, 118000, 223000, 325000, 447000}};

namespace {

constexpr size_t kFieldCount = 10;
constexpr size_t kDateLength = 8;
const char* const kComputerName = "Computer                ";

using Roster = std::vector<Players>;  // index 0 unused, like the roster's slots

// What the merging save needs: the roster as the file held it when this
// session last read or wrote it. On the heap for the exit chain's sake.
struct RosterState {
  Roster Baseline;
  bool Loaded = false;
  bool ExitSaveKept = false;
  TExitProc PreviousExitProc = nullptr;
};

RosterState& State() {
  static RosterState* state = new RosterState;
  return *state;
}

// ---- Reading the file ------------------------------------------------------

enum class LineResult { Line, End, Error };

// One line of at most FieldLength characters, the rest of a longer one passed
// over; a line ends at LF, CR or CR LF, or at the end of the file.
LineResult ReadLine(FILE* AFile, std::string& ALine) {
  ALine.clear();
  int c = std::getc(AFile);
  if (c == EOF) return std::ferror(AFile) ? LineResult::Error : LineResult::End;
  for (;;) {
    if (c == EOF) return std::ferror(AFile) ? LineResult::Error : LineResult::Line;
    if (c == '\n') return LineResult::Line;
    if (c == '\r') {
      const int next = std::getc(AFile);
      if (next != '\n' && next != EOF) std::ungetc(next, AFile);
      return std::ferror(AFile) ? LineResult::Error : LineResult::Line;
    }
    if (ALine.size() < FieldLength) ALine += static_cast<char>(c);
    c = std::getc(AFile);
  }
}

int32_t IntField(const std::string& AText, int32_t ADefault) {
  int32_t value = ADefault;
  return TextToInt32(AText, value) ? value : ADefault;
}

double RealField(const std::string& AText) {
  double value = 0;
  return TextToReal(AText, value) ? value : 0;
}

Players RecordFromFields(const std::string& AName, const std::vector<std::string>& AFields) {
  Players record;
  record.Name = CutName(AName);
  record.Money = StoredMoney(RealField(AFields[0]));
  record.Car = static_cast<uint8_t>(IntField(AFields[1], 0));
  record.Engine = static_cast<uint8_t>(IntField(AFields[2], 0));
  record.EngineWear = IntField(AFields[3], 100);
  record.Fuel = IntField(AFields[4], 100);
  record.Tires = IntField(AFields[5], 100);
  record.Won = static_cast<uint16_t>(IntField(AFields[6], 0));
  record.Lost = static_cast<uint16_t>(IntField(AFields[7], 0));
  record.RaceCnt = IntField(AFields[8], 0);
  record.PlyrDate = AFields[9].substr(0, kDateLength);
  return record;
}

// One roster line to a record; false with the message when it is refused.
// The closing quote is the line's last double quote: SavePlayers writes none
// after the name, so a name holding a quote reads back whole, and every line
// without one reads as it always did.
bool ParseLine(const std::string& ALine, Players& ARecord, std::string& AMessage) {
  const size_t close = ALine.size() > 1 ? ALine.rfind('"') : std::string::npos;
  if (close == std::string::npos || close < 1) {
    AMessage = "Error: Invalid format in line: " + ALine;
    return false;
  }
  const std::string fieldsText = close + 2 <= ALine.size() ? ALine.substr(close + 2) : "";
  std::vector<std::string> fields(kFieldCount);
  bool success = false;
  SplitString(fieldsText, " ", fields, success);
  if (!success) {
    AMessage = "Error: Failed to split fields in line: " + ALine;
    return false;
  }
  ARecord = RecordFromFields(ALine.substr(1, close - 1), fields);
  return true;
}

enum class ReadResult { Read, Missing, OpenFailed, ReadFailed };

// Reads at most MaxPlayers entries into ARoster (slot 0 unused); with
// AReport the refused lines and the failures are told to the caller.
ReadResult ReadRoster(Roster& ARoster, bool AReport) {
  ARoster.assign(1, Players{});
  if (!FileExists(RosterFileName)) return ReadResult::Missing;
  FILE* file = std::fopen(RosterFileName, "rb");
  if (file == nullptr) {
    if (AReport) DoorWriteLn(std::string("Error: Could not open file ") + RosterFileName);
    return ReadResult::OpenFailed;
  }
  ReadResult result = ReadResult::Read;
  std::string line, message;
  while (static_cast<int32_t>(ARoster.size()) <= MaxPlayers) {
    const LineResult got = ReadLine(file, line);
    if (got == LineResult::End) break;
    if (got == LineResult::Error) {
      if (AReport) DoorWriteLn(std::string("Error: Could not read all of ") + RosterFileName);
      result = ReadResult::ReadFailed;
      break;
    }
    Players record;
    if (ParseLine(line, record, message)) {
      record.Origin = static_cast<int32_t>(ARoster.size());
      ARoster.push_back(record);
    } else if (AReport) {
      DoorWriteLn(message);
    }
  }
  if (std::fclose(file) != 0 && AReport) DoorWriteLn("Error closing file.");
  return result;
}

// ---- Memory and baseline -----------------------------------------------------

void RosterToMemory(const Roster& ARoster) {
  PlayerCnt = static_cast<int32_t>(ARoster.size()) - 1;
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    Player[i] = ARoster[static_cast<size_t>(i)];
    Player[i].Origin = i;
  }
}

Roster MemoryToRoster() {
  Roster roster(1);
  for (int32_t i = 1; i <= PlayerCnt; ++i) roster.push_back(Player[i]);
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

bool SameStoredFields(const Players& A, const Players& B) {
  return A.Name == B.Name && A.Money == B.Money && A.Car == B.Car && A.Engine == B.Engine &&
         A.Fuel == B.Fuel && A.Tires == B.Tires && A.EngineWear == B.EngineWear &&
         A.Won == B.Won && A.Lost == B.Lost && A.RaceCnt == B.RaceCnt &&
         A.PlyrDate == B.PlyrDate;
}

// ---- Writing the file ----------------------------------------------------------

std::string RosterText(const Roster& ARoster) {
  std::string text;
  for (size_t i = 1; i < ARoster.size(); ++i) text += RosterLine(ARoster[i]);
  return text;
}

void ReportSaveFailure(const std::string& AError, bool AToCaller) {
  const std::string line = std::string("Error: Could not save ") + RosterFileName + ": " + AError;
  if (AToCaller) {
    DoorWriteLn(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

// ---- Merging ---------------------------------------------------------------------

// A record is known by its name and creation date, and among records that
// share both, by its place in that group.
using RecordKey = std::pair<std::string, std::string>;
using KeyIndex = std::map<RecordKey, std::vector<size_t>>;

RecordKey KeyOf(const Players& ARecord) { return {ARecord.Name, ARecord.PlyrDate}; }

KeyIndex IndexByKey(const Roster& ARoster) {
  KeyIndex index;
  for (size_t i = 1; i < ARoster.size(); ++i) index[KeyOf(ARoster[i])].push_back(i);
  return index;
}

// The place of baseline record AOrigin among the baseline records of its key.
size_t RankInGroup(const KeyIndex& AIndex, const Players& ARecord, size_t AOrigin) {
  const std::vector<size_t>& group = AIndex.at(KeyOf(ARecord));
  for (size_t rank = 0; rank < group.size(); ++rank) {
    if (group[rank] == AOrigin) return rank;
  }
  return group.size();
}

template <typename T>
T ChangedOrCurrent(const T& AMine, const T& ALoaded, const T& ACurrent) {
  return AMine == ALoaded ? ACurrent : AMine;
}

int32_t AddDelta(int32_t ACurrent, int32_t AMine, int32_t ALoaded) {
  const int64_t sum = static_cast<int64_t>(ACurrent) + AMine - ALoaded;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

// This session's changes to one record, laid over the file's current record:
// amounts and counters move by what this session moved them, the other fields
// take this session's value only where this session changed it.
Players ApplyChanges(const Players& ACurrent, const Players& ALoaded, const Players& AMine) {
  Players merged = ACurrent;
  if (AMine.Money != ALoaded.Money) merged.Money = ACurrent.Money + (AMine.Money - ALoaded.Money);
  merged.Won = static_cast<uint16_t>(ACurrent.Won + (AMine.Won - ALoaded.Won));
  merged.Lost = static_cast<uint16_t>(ACurrent.Lost + (AMine.Lost - ALoaded.Lost));
  merged.RaceCnt = AddDelta(ACurrent.RaceCnt, AMine.RaceCnt, ALoaded.RaceCnt);
  merged.Car = ChangedOrCurrent(AMine.Car, ALoaded.Car, ACurrent.Car);
  merged.Engine = ChangedOrCurrent(AMine.Engine, ALoaded.Engine, ACurrent.Engine);
  merged.Fuel = ChangedOrCurrent(AMine.Fuel, ALoaded.Fuel, ACurrent.Fuel);
  merged.Tires = ChangedOrCurrent(AMine.Tires, ALoaded.Tires, ACurrent.Tires);
  merged.EngineWear = ChangedOrCurrent(AMine.EngineWear, ALoaded.EngineWear, ACurrent.EngineWear);
  merged.Name = ChangedOrCurrent(AMine.Name, ALoaded.Name, ACurrent.Name);
  merged.PlyrDate = ChangedOrCurrent(AMine.PlyrDate, ALoaded.PlyrDate, ACurrent.PlyrDate);
  merged.Wager = AMine.Wager;
  return merged;
}

struct MergeResult {
  Roster Merged;
  std::vector<int32_t> NewSlot;  // memory slot -> slot in Merged, 0 when dropped
  int32_t NewRecordsDropped = 0;
};

// The memory's records in memory order (those another session removed, by a
// new game, stay out), then the file's records this session does not know,
// then this session's new records while there is room.
MergeResult Merge(const Roster& ACurrent) {
  const Roster& baseline = State().Baseline;
  const KeyIndex baselineIndex = IndexByKey(baseline);
  const KeyIndex currentIndex = IndexByKey(ACurrent);
  std::vector<bool> used(ACurrent.size(), false);
  MergeResult result;
  result.Merged.assign(1, Players{});
  result.NewSlot.assign(static_cast<size_t>(PlayerCnt) + 1, 0);
  std::vector<int32_t> newRecords;
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    const Players& mine = Player[i];
    const size_t origin = static_cast<size_t>(mine.Origin);
    if (origin == 0 || origin >= baseline.size()) {
      newRecords.push_back(i);
      continue;
    }
    const Players& loaded = baseline[origin];
    const size_t rank = RankInGroup(baselineIndex, loaded, origin);
    const auto group = currentIndex.find(KeyOf(loaded));
    if (group == currentIndex.end() || rank >= group->second.size()) continue;
    const size_t at = group->second[rank];
    if (used[at]) {  // a copy of a record already merged counts as a new one
      newRecords.push_back(i);
      continue;
    }
    used[at] = true;
    result.Merged.push_back(ApplyChanges(ACurrent[at], loaded, mine));
    result.NewSlot[static_cast<size_t>(i)] = static_cast<int32_t>(result.Merged.size()) - 1;
  }
  for (size_t at = 1; at < ACurrent.size(); ++at) {
    if (!used[at]) result.Merged.push_back(ACurrent[at]);
  }
  for (const int32_t i : newRecords) {
    if (static_cast<int32_t>(result.Merged.size()) > MaxPlayers) {
      ++result.NewRecordsDropped;
      continue;
    }
    result.Merged.push_back(Player[i]);
    result.NewSlot[static_cast<size_t>(i)] = static_cast<int32_t>(result.Merged.size()) - 1;
  }
  return result;
}

int32_t Remap(const std::vector<int32_t>& ANewSlot, int32_t ASlot) {
  if (ASlot < 1 || ASlot >= static_cast<int32_t>(ANewSlot.size())) return ASlot;
  const int32_t slot = ANewSlot[static_cast<size_t>(ASlot)];
  return slot == 0 ? ASlot : slot;
}

bool Contains(const std::string& AText, const char* APart) {
  return AText.find(APart) != std::string::npos;
}

// The merging save; AToCaller says where a failure is told.
void SaveMerged(bool AToCaller) {
  SharedFileLock lock(RosterLockName);
  if (!lock.Held()) {
    ReportSaveFailure(lock.Error(), AToCaller);
    return;
  }
  Roster current;
  const ReadResult read = ReadRoster(current, false);
  if (read == ReadResult::OpenFailed || read == ReadResult::ReadFailed) {
    // What cannot be read back cannot be merged; leave the file alone.
    ReportSaveFailure("the file could not be read back", AToCaller);
    return;
  }
  MergeResult merge = Merge(current);
  std::string error;
  if (!AtomicWriteFile(RosterFileName, RosterText(merge.Merged), error)) {
    ReportSaveFailure(error, AToCaller);
    return;
  }
  if (merge.NewRecordsDropped > 0) {
    ReportSaveFailure("the roster is full; " + std::to_string(merge.NewRecordsDropped) +
                          " new player(s) left out",
                      AToCaller);
  }
  RosterToMemory(merge.Merged);
  SetBaseline(merge.Merged);
  PN = Remap(merge.NewSlot, PN);
  PN2 = Remap(merge.NewSlot, PN2);
}

void SaveRosterOnExit() {
  ExitProc = State().PreviousExitProc;
  if (RosterChanged()) SaveMerged(false);
}

}  // namespace

// ---- Public routines -------------------------------------------------------------

Players& PlayerStat::operator[](int32_t AIndex) {
  if (AIndex < 0 || AIndex > MaxPlayers) {
    PlatformUnhandledFailure("roster index " + std::to_string(AIndex) + " out of range");
  }
  return Slots[static_cast<size_t>(AIndex)];
}

const Players& PlayerStat::operator[](int32_t AIndex) const {
  return const_cast<PlayerStat&>(*this)[AIndex];
}

std::string CmdArray::operator[](int32_t AIndex) const {
  return AIndex >= 1 && AIndex <= 9 ? Items[static_cast<size_t>(AIndex - 1)] : "";
}

int32_t PriceArray::operator[](int32_t AIndex) const {
  return AIndex >= 1 && AIndex <= 9 ? Items[static_cast<size_t>(AIndex - 1)] : 0;
}

NameStr CutName(const std::string& AText) { return AText.substr(0, NameLength); }

double StoredMoney(double AMoney) { return std::clamp(AMoney, -MoneyLimit, MoneyLimit); }

void SplitString(const std::string& Input, const std::string& Delimiter,
                 std::vector<std::string>& Fields, bool& Success) {
  Success = true;
  size_t field = 0;
  size_t start = 0;
  while (field < Fields.size() && start < Input.size()) {
    const size_t found = Delimiter.empty() ? std::string::npos : Input.find(Delimiter, start);
    if (found == std::string::npos) {
      Fields[field] = Input.substr(start, FieldLength);
      break;
    }
    Fields[field] = Input.substr(start, std::min(found - start, FieldLength));
    start = found + Delimiter.size();
    ++field;
  }
  if (field >= Fields.size()) Success = false;
}

bool ParseRosterLine(const std::string& ALine, Players& ARecord, std::string& AMessage) {
  return ParseLine(ALine, ARecord, AMessage);
}

std::string RosterLine(const Players& APlayer) {
  return "\"" + APlayer.Name + "\" " + WholeText(StoredMoney(APlayer.Money)) + " " +
         std::to_string(APlayer.Car) + " " + std::to_string(APlayer.Engine) + " " +
         std::to_string(APlayer.EngineWear) + " " + std::to_string(APlayer.Fuel) + " " +
         std::to_string(APlayer.Tires) + " " + std::to_string(APlayer.Won) + " " +
         std::to_string(APlayer.Lost) + " " + std::to_string(APlayer.RaceCnt) + " " +
         APlayer.PlyrDate + "\n";
}

void GetPlayers() {
  Roster roster;
  const ReadResult read = ReadRoster(roster, true);
  if (read == ReadResult::Missing) {
    PlayerCnt = 1;
    ResetPuter(1);
    ReplacePlayers();
    NewGame = true;
    return;
  }
  RosterToMemory(roster);
  if (read == ReadResult::OpenFailed) {
    // Nothing was read, so nothing may be merged over the file later.
    State().Loaded = false;
    return;
  }
  SetBaseline(roster);
}

void SavePlayers() { SaveMerged(true); }

void ReplacePlayers() {
  SharedFileLock lock(RosterLockName);
  if (!lock.Held()) {
    ReportSaveFailure(lock.Error(), true);
    return;
  }
  const Roster roster = MemoryToRoster();
  std::string error;
  if (!AtomicWriteFile(RosterFileName, RosterText(roster), error)) {
    ReportSaveFailure(error, true);
    return;
  }
  RosterToMemory(roster);
  SetBaseline(roster);
}

bool PlayerFound() {
  bool found = false;
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    if (!PName.empty() && Player[i].Name == PName) {
      PN = i;
      found = true;
    }
    if (Contains(Player[i].Name, "Computer")) PN2 = i;
  }
  return found;
}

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

void ResetPuter(int32_t PN2) {
  Players& computer = Player[PN2];
  computer.Name = kComputerName;
  computer.Money = 10000;
  computer.Car = static_cast<uint8_t>(Round(PlatformRandom() * 7) + 1);
  computer.Engine = static_cast<uint8_t>(Round(PlatformRandom() * 7) + 1);
  computer.EngineWear = Round(PlatformRandom() * 37) + 60;
  computer.Fuel = Round(PlatformRandom() * 37) + 60;
  computer.Tires = Round(PlatformRandom() * 37) + 60;
  computer.Wager = 0;
  computer.Won = 0;
  computer.Lost = 0;
  computer.PlyrDate = Date();
  computer.Origin = 0;
}

void InitPlayer() {
  RandomizeFromClock();
  TypWager = 1;
  Car1C = static_cast<uint8_t>(Round(1 + PlatformRandom() * 5));
  Car2C = static_cast<uint8_t>(Round(1 + PlatformRandom() * 5));
  Players& record = Player[PN];
  record = Players{};
  record.Name = CutName(PName);
  record.Money = 10000;
  record.Car = 1;
  record.Engine = 1;
  record.EngineWear = 100;
  record.Fuel = 100;
  record.Tires = 100;
  record.PlyrDate = Date();
}

bool RosterChanged() {
  const RosterState& state = State();
  if (!state.Loaded) return false;
  if (static_cast<size_t>(PlayerCnt) + 1 != state.Baseline.size()) return true;
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    const Players& record = Player[i];
    if (record.Origin != i || !SameStoredFields(record, state.Baseline[static_cast<size_t>(i)])) {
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
  if (PN2 >= 1 && PN2 <= PlayerCnt && PN2 != PN && Contains(Player[PN2].Name, "Computer")) {
    return;
  }
  for (int32_t i = PlayerCnt; i >= 1; --i) {
    if (i != PN && Contains(Player[i].Name, "Computer")) {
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

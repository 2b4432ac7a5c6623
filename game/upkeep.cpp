#include "upkeep.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "door.h"
#include "halloffame.h"
#include "helpers.h"
#include "news.h"
#include "roster.h"
#include "sharedfile.h"
#include "stringutils.h"

const char* const DateFileName = "Datefil.Dat";
const char* const UpkeepLockName = "Datefil.lck";

namespace {

constexpr double kPoorestMoney = 5000;
constexpr size_t kDateLength = 8;

// Collected while the locks are held and shown after they are released.
using Messages = std::vector<std::string>;

// The number of the error that the last failing file call left; 5 (I/O
// error) when it left none.
std::string FileErrorCode() { return std::to_string(errno != 0 ? errno : EIO); }

bool WriteDateFile(const std::string& AText, const char* AFailure, Messages& AMessages) {
  std::string error;
  errno = 0;
  if (AtomicWriteFile(DateFileName, AText, error)) return true;
  AMessages.push_back(FailureLine(error, AFailure + FileErrorCode()));
  return false;
}

// ---- The daily pass --------------------------------------------------------------

bool GiveDayBack(Players& ARecord) {
  bool changed = false;
  if (ARecord.Money < kPoorestMoney) {
    ARecord.Money = kPoorestMoney;
    changed = true;
  }
  if (ARecord.RaceCnt != 0) {
    ARecord.RaceCnt = 0;
    changed = true;
  }
  if (ARecord.Engine == 0) {
    ARecord.Engine = 1;
    changed = true;
  }
  return changed;
}

// The roster text with the day given back to every record the roster holds
// (the first MaxPlayers lines that read as records). Other lines stay as they
// are, for GetPlayers to report; those after the last record read stay byte
// for byte.
bool DailyPass(std::string& AText, bool AExists) {
  if (!AExists) return false;
  std::string text;
  bool changed = false;
  int32_t records = 0;
  size_t pos = 0;
  std::string line, message;
  while (records < MaxPlayers && NextLine(AText, pos, line)) {
    Players record;
    if (ParseRosterLine(line.substr(0, FieldLength), record, message)) {
      ++records;
      if (GiveDayBack(record)) {
        text += RosterLine(record);
        changed = true;
        continue;
      }
    }
    text += line + "\n";
  }
  if (changed) AText = text + AText.substr(pos);
  return changed;
}

void NewDay(Messages& AMessages) {
  std::string error;
  if (!LockedUpdate(RosterLockName, RosterFileName, DailyPass, error)) {
    AMessages.push_back("Error in daily upkeep: " + error);
  }
}

// ---- The monthly reset -------------------------------------------------------------

// The roster file's records, as GetPlayers reads them; refused lines are
// told. Negative when the file cannot be read.
int32_t ReadRosterRecords(PlayerStat& ARoster, Messages& AMessages) {
  std::string text, error;
  const FileRead read = ReadWholeFile(RosterFileName, text, error);
  if (read == FileRead::Failed) {
    AMessages.push_back(
        FailureLine(error, std::string("Error: Could not open file ") + RosterFileName));
    return -1;
  }
  int32_t count = 0;
  size_t pos = 0;
  std::string line, message;
  while (count < MaxPlayers && NextLine(text, pos, line, FieldLength)) {
    if (ParseRosterLine(line, ARoster[count + 1], message)) {
      ++count;
    } else {
      AMessages.push_back(message);
    }
  }
  return count;
}

bool RemoveTold(const std::string& AFileName, Messages& AMessages) {
  std::string error;
  if (RemoveFile(AFileName, error)) return true;
  AMessages.push_back("Error: " + error);
  return false;
}

// Which words a failed replacement of the hall of fame gets: the file could
// not be made at all, or the old one could not be rewritten.
std::string HofWriteFailure(bool AExisted, const std::string& AError) {
  const bool tempNotMade = AError.rfind("Could not create", 0) == 0;
  if (!AExisted) return "Error creating Hall of Fame file: ";
  return tempNotMade ? "Error creating temp file: " : "Error writing Hall of Fame file: ";
}

// False when the entry could not be written. A hall of fame that already
// holds the entry of the month AStored (the date file's) is left as it is,
// so a month whose end was cut short after the entry enters nobody a second
// time, whichever later day or month the next start comes on.
bool UpdateHallOfFame(const HofEntry& AFamer, const std::string& AStored, Messages& AMessages) {
  std::string old, error;
  errno = 0;
  const FileRead read = ReadWholeFile(HallOfFameFileName, old, error);
  if (read == FileRead::Failed) {
    AMessages.push_back(FailureLine(error, "Error opening Hall of Fame file: " + FileErrorCode()));
    return false;
  }
  if (HoldsMonthsEntry(old, AStored, AFamer.Date)) return true;
  bool added = false;
  const std::string text = EnterHallOfFame(old, AFamer, added);
  errno = 0;
  if (!AtomicWriteFile(HallOfFameFileName, text, error)) {
    const std::string code = FileErrorCode();
    AMessages.push_back(FailureLine(error, HofWriteFailure(read == FileRead::Ok, error) + code));
    return false;
  }
  if (!added) return true;
  AMessages.push_back("");
  AMessages.push_back(" Last Month's Hall of Famer.... " + AFamer.Name);
  return true;
}

// The month's richest player, ranked as the day given back leaves them
// (the roster goes, so the daily pass is not written); false, with the
// warning, when the roster holds too few players for a hall-of-famer.
bool ChooseFamer(PlayerStat& ARoster, int32_t ACount, HofEntry& AFamer, Messages& AMessages) {
  if (ACount <= 1) {
    AMessages.push_back("Warning: Not enough players for Hall of Fame update");
    return false;
  }
  for (int32_t i = 1; i <= ACount; ++i) GiveDayBack(ARoster[i]);
  ShellSort(ARoster, ACount);
  AFamer.Name = ARoster[1].Name;
  AFamer.Bucks = ARoster[1].Money;
  AFamer.Date = Date();
  return true;
}

// The month's end, under every lock of the upkeep: the entry, then the
// personal news, then the roster, each only once the one before it landed,
// and the date after all of them (by the caller). False when something did
// not land: the date then stays on the old month, and the next start ends
// the month again from the entry on, which it finds already there.
bool EndMonth(const std::string& AStoredText, const std::string& AStored, Messages& AMessages) {
  // A date file that cannot be replaced would have every later start end
  // the month again, over the new month's roster: known before anything
  // changes, by writing it as it is.
  if (!WriteDateFile(AStoredText, "Error writing date file: ", AMessages)) return false;
  auto roster = std::make_unique<PlayerStat>();
  const int32_t count = ReadRosterRecords(*roster, AMessages);
  if (count < 0) return false;
  HofEntry famer;
  if (!ChooseFamer(*roster, count, famer, AMessages)) {
    NewDay(AMessages);
    return true;
  }
  try {
    if (!UpdateHallOfFame(famer, AStored, AMessages)) return false;
  } catch (const std::exception&) {
    AMessages.push_back("Error in Hall of Fame update.");
    return false;
  }
  // The news before the roster: a start that finds the roster gone has
  // nobody to end the month for, so it would leave old news behind.
  return RemoveTold(RaceNewsFileName, AMessages) && RemoveTold(RosterFileName, AMessages);
}

// ---- The locks of the upkeep -----------------------------------------------------------

// The locks the upkeep takes, all or none, always in this order: the date's,
// the roster's on a new day (so no save lands between the day's or the
// month's read of the roster and its end), and the personal news's on a new
// month (so an update already under way cannot bring last month's news
// back). A busy one is waited for while none is held, so the caller sees
// the wait, no other node waits behind this one, and a hang-up meanwhile
// leaves every file as it was; then the set is taken again. All the waits
// share one limit.
class UpkeepLocks {
 public:
  explicit UpkeepLocks(const LockWait& AWait) : FWait(AWait) {}

  // Holds the first ACount of the locks; false with AError when one cannot
  // be had. The files may have changed if the set had to be let go.
  bool Take(size_t ACount, std::string& AError) {
    const char* const names[] = {UpkeepLockName, RosterLockName, RaceNewsLockName};
    while (FHeld.size() < ACount) {
      const char* name = names[FHeld.size()];
      auto lock = std::make_unique<SharedFileLock>(name, FHeld.empty() ? FWait : OneTry());
      if (lock->Held()) {
        FHeld.push_back(std::move(lock));
        continue;
      }
      if (!lock->Busy() || FHeld.empty()) {
        AError = lock->Error();
        return false;
      }
      FHeld.clear();
      const SharedFileLock waited(name, FWait);
      if (!waited.Held()) {
        AError = waited.Error();
        return false;
      }
    }
    return true;
  }

 private:
  LockWait FWait;
  std::vector<std::unique_ptr<SharedFileLock>> FHeld;
};

// ---- The date check ------------------------------------------------------------------

enum class DateRead { Stored, Done };

// The stored date's file; Done when there is nothing more to do: the very
// first start (which only records today) or a file that cannot be read.
DateRead ReadDateFile(std::string& AText, Messages& AMessages) {
  std::string error;
  errno = 0;
  const FileRead read = ReadWholeFile(DateFileName, AText, error);
  if (read == FileRead::Missing) {
    WriteDateFile(Date() + "\n", "Error creating date file: ", AMessages);
    return DateRead::Done;
  }
  if (read == FileRead::Failed) {
    AMessages.push_back(FailureLine(error, "Error opening date file: " + FileErrorCode()));
    return DateRead::Done;
  }
  return DateRead::Stored;
}

bool IsNewMonth(const std::string& AStored, const std::string& AToday) {
  return AToday.substr(0, 2) != AStored.substr(0, 2);
}

// How many of the upkeep's locks the stored date asks for.
size_t LocksFor(const std::string& AStored) {
  const std::string today = Date();
  if (today == AStored) return 1;
  return IsNewMonth(AStored, today) ? 3 : 2;
}

// Under the locks LocksFor named. Without today's date on file every later
// start would end the month again, so the date is written last, and only
// when the month's end landed whole.
void Upkeep(const std::string& AStoredText, const std::string& AStored, Messages& AMessages) {
  const std::string today = Date();
  const bool newMonth = IsNewMonth(AStored, today);
  if (newMonth) {
    if (!EndMonth(AStoredText, AStored, AMessages)) return;
  } else if (today != AStored) {
    NewDay(AMessages);
  }
  if (WriteDateFile(today + "\n", "Error writing date file: ", AMessages) && newMonth) {
    NewGame = true;
  }
}

// The locks are taken for what the stored date asks; when it asks for more,
// they are taken again and the date read again, since another node may have
// done the work meanwhile.
void LockedUpkeep(Messages& AMessages) {
  UpkeepLocks locks(CallerWait());
  size_t needed = 1;
  for (;;) {
    std::string error, text;
    if (!locks.Take(needed, error)) {
      AMessages.push_back("Error: no daily upkeep: " + error);
      return;
    }
    if (ReadDateFile(text, AMessages) == DateRead::Done) return;
    std::string stored;
    size_t pos = 0;
    NextLine(text, pos, stored, kDateLength);
    const size_t wanted = LocksFor(stored);
    if (wanted <= needed) {
      Upkeep(text, stored, AMessages);
      return;
    }
    needed = wanted;
  }
}

}  // namespace

void DateChk() {
  Messages messages;
  LockedUpkeep(messages);
  for (const std::string& message : messages) DoorWriteLn(message);
}

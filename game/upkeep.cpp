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

bool WriteDateFile(const char* AFailure, Messages& AMessages) {
  std::string error;
  errno = 0;
  if (AtomicWriteFile(DateFileName, Date() + "\n", error)) return true;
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
// told.
int32_t ReadRosterRecords(PlayerStat& ARoster, Messages& AMessages) {
  std::string text, error;
  const FileRead read = ReadWholeFile(RosterFileName, text, error);
  if (read == FileRead::Failed) {
    AMessages.push_back(
        FailureLine(error, std::string("Error: Could not open file ") + RosterFileName));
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

void RemoveTold(const std::string& AFileName, Messages& AMessages) {
  std::string error;
  if (!RemoveFile(AFileName, error)) AMessages.push_back("Error: " + error);
}

// Under the roster lock, so that no save lands between the choice of the
// month's richest player and the end of the month's roster. False when the
// roster holds too few players for a hall-of-famer.
bool EndRoster(HofEntry& AFamer, Messages& AMessages) {
  SharedFileLock lock(RosterLockName, CallerWait());
  if (!lock.Held()) {
    AMessages.push_back("Error in monthly upkeep: " + lock.Error());
    return false;
  }
  auto roster = std::make_unique<PlayerStat>();
  const int32_t count = ReadRosterRecords(*roster, AMessages);
  if (count <= 1) {
    AMessages.push_back("Warning: Not enough players for Hall of Fame update");
    return false;
  }
  ShellSort(*roster, count);
  AFamer.Name = (*roster)[1].Name;
  AFamer.Bucks = (*roster)[1].Money;
  AFamer.Date = Date();
  if (FileExists(RosterFileName)) {
    RemoveTold(RosterFileName, AMessages);
    // Under the news lock too, so an update already under way cannot bring
    // last month's personal news back.
    SharedFileLock newsLock(RaceNewsLockName, CallerWait());
    if (newsLock.Held()) {
      RemoveTold(RaceNewsFileName, AMessages);
    } else {
      AMessages.push_back("Error in monthly upkeep: " + newsLock.Error());
    }
  }
  return true;
}

// Which words a failed replacement of the hall of fame gets: the file could
// not be made at all, or the old one could not be rewritten.
std::string HofWriteFailure(bool AExisted, const std::string& AError) {
  const bool tempNotMade = AError.rfind("Could not create", 0) == 0;
  if (!AExisted) return "Error creating Hall of Fame file: ";
  return tempNotMade ? "Error creating temp file: " : "Error writing Hall of Fame file: ";
}

void UpdateHallOfFame(const HofEntry& AFamer, Messages& AMessages) {
  std::string old, error;
  errno = 0;
  const FileRead read = ReadWholeFile(HallOfFameFileName, old, error);
  if (read == FileRead::Failed) {
    AMessages.push_back(FailureLine(error, "Error opening Hall of Fame file: " + FileErrorCode()));
    return;
  }
  bool added = false;
  const std::string text = EnterHallOfFame(old, AFamer, added);
  errno = 0;
  if (!AtomicWriteFile(HallOfFameFileName, text, error)) {
    const std::string code = FileErrorCode();
    AMessages.push_back(FailureLine(error, HofWriteFailure(read == FileRead::Ok, error) + code));
    return;
  }
  if (!added) return;
  AMessages.push_back("");
  AMessages.push_back(" Last Month's Hall of Famer.... " + AFamer.Name);
}

void NewMonth(Messages& AMessages) {
  NewGame = true;
  HofEntry famer;
  if (!EndRoster(famer, AMessages)) return;
  try {
    UpdateHallOfFame(famer, AMessages);
  } catch (const std::exception&) {
    AMessages.push_back("Error in Hall of Fame update.");
  }
}

// ---- The date check ------------------------------------------------------------------

void Upkeep(Messages& AMessages) {
  std::string text, error;
  errno = 0;
  const FileRead read = ReadWholeFile(DateFileName, text, error);
  if (read == FileRead::Missing) {
    WriteDateFile("Error creating date file: ", AMessages);
    return;
  }
  if (read == FileRead::Failed) {
    AMessages.push_back(FailureLine(error, "Error opening date file: " + FileErrorCode()));
    return;
  }
  std::string stored;
  size_t pos = 0;
  NextLine(text, pos, stored, kDateLength);
  const std::string today = Date();
  // The day's and the month's changes are made under the roster lock; not
  // had, the date stays as it was, so that a later start makes them.
  std::unique_ptr<SharedFileLock> roster;
  if (today != stored) {
    roster = std::make_unique<SharedFileLock>(RosterLockName, CallerWait());
    if (!roster->Held()) {
      AMessages.push_back("Error: no daily upkeep: " + roster->Error());
      return;
    }
    NewDay(AMessages);
  }
  // Without today's date on file every later start would end the month
  // again, so the month waits for a start that can record it.
  if (!WriteDateFile("Error writing date file: ", AMessages)) return;
  if (today.substr(0, 2) == stored.substr(0, 2)) return;
  NewMonth(AMessages);
}

}  // namespace

void DateChk() {
  Messages messages;
  bool rosterFree = false;
  {
    // Inside the date's lock a wait for the roster's is not told, so a
    // roster lock that another node holds is waited for here first.
    const SharedFileLock roster(RosterLockName, CallerWait());
    rosterFree = roster.Held();
    if (!rosterFree) messages.push_back("Error: no daily upkeep: " + roster.Error());
  }
  if (rosterFree) {
    SharedFileLock lock(UpkeepLockName, CallerWait());
    if (lock.Held()) {
      Upkeep(messages);
    } else {
      messages.push_back("Error: no daily upkeep: " + lock.Error());
    }
  }
  for (const std::string& message : messages) DoorWriteLn(message);
}

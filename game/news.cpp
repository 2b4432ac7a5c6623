#include "news.h"

#include <vector>

#include "door.h"
#include "helpers.h"
#include "roster.h"
#include "numbers.h"
#include "sharedfile.h"
#include "stringutils.h"

const char* const NewsFileName = "recentnews.txt";
const char* const RaceNewsFileName = "RaceNews.Dta";
const char* const NewsLockName = "recentnews.lck";
const char* const RaceNewsLockName = "RaceNews.lck";

namespace {

constexpr size_t kFieldWidth = 24;

std::string PadField(const std::string& AText) {
  std::string field = AText.substr(0, kFieldWidth);
  field.resize(kFieldWidth, ' ');
  return field;
}

// Called only after the lock is released: a stalled caller must never hold
// the other nodes' news.
void ReportNewsError(const std::string& AError) { DoorWriteLn("Error: " + AError); }

}  // namespace

// The new line on top, then the newest old lines, 20 in all at most.
std::string DailyWithNewLine(const std::string& AOld, const std::string& ANewLine) {
  std::string result = ANewLine + "\n";
  size_t pos = 0;
  std::string line;
  for (int32_t kept = 1; kept < MaxNewsItems && NextLine(AOld, pos, line); ++kept)
    result += line + "\n";
  return result;
}

// The colour field of a daily news line: a whole number keeps its low eight
// bits; a negative, too large or unreadable one is 0.
uint8_t DailyColour(const std::string& AField) {
  int32_t value = 0;
  if (!TextToInt32(AField, value) || value < 0) return 0;
  return static_cast<uint8_t>(value & 0xFF);
}

namespace {

void ShowDailyLines(const std::string& AContents) {
  size_t pos = 0;
  std::string line;
  while (NextLine(AContents, pos, line)) {
    const size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    Emu_Color(DailyColour(line.substr(0, bar)), 0);
    DoorWriteLn(line.substr(bar + 1));
  }
}

}  // namespace

// One record line: two fields of 24 characters (fewer when the line ends
// first), then the amount after any blanks; false when there is no amount.
bool ParseRaceNews(const std::string& ALine, RaceNewsRecord& ARecord) {
  ARecord.RaceY = ALine.substr(0, kFieldWidth);
  ARecord.RaceR = ALine.size() > kFieldWidth ? ALine.substr(kFieldWidth, kFieldWidth) : "";
  if (ALine.size() <= 2 * kFieldWidth) return false;
  const std::string rest = ALine.substr(2 * kFieldWidth);
  const size_t start = rest.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  const size_t end = rest.find_first_of(" \t", start);
  return TextToReal(rest.substr(start, end == std::string::npos ? end : end - start),
                    ARecord.Amount);
}

namespace {

// What ShowNews takes out of the personal news under the lock.
struct CallerNews {
  std::vector<RaceNewsRecord> Records;
  int32_t Damaged = 0;  // the caller's lines whose amount could not be read
};

// Splits the file into the caller's records and the text that stays: the
// other records in their stored form. A damaged line that is not the
// caller's stays as it is for its owner; empty lines go.
std::string TakeCallerNews(const std::string& AContents, const std::string& AOwner,
                           CallerNews& ANews) {
  std::string kept;
  size_t pos = 0;
  std::string line;
  while (NextLine(AContents, pos, line)) {
    if (line.empty()) continue;
    RaceNewsRecord record;
    const bool readable = ParseRaceNews(line, record);
    const bool callers = record.RaceY == AOwner;
    if (callers && readable) {
      ANews.Records.push_back(record);
    } else if (callers) {
      ++ANews.Damaged;
    } else if (readable) {
      kept += record.RaceY + record.RaceR + RealText(record.Amount) + "\n";
    } else {
      kept += line + "\n";
    }
  }
  return kept;
}

void ShowNewsHeading() {
  DoorWriteLn();
  DoorWriteLn("                          Nitrothrottlers Version2.40");
  Emu_Color(12, 0);
  DoorWriteLn();
  DoorWriteLn("                          W H A T    H A P P E N E D ???");
  Emu_Color(11, 0);
  DoorWriteLn(" " + std::string(76, '_'));
  DoorWriteLn();
  Emu_Color(15, 0);
}

void ShowNewsRecord(const RaceNewsRecord& ARecord) {
  const bool won = ARecord.Amount > 0;
  Emu_Color(14, 0);
  DoorWrite(" You got Raced by ");
  Emu_Color(11, 0);
  DoorWrite(ARecord.RaceR);
  Emu_Color(won ? 15 : 13, 0);
  DoorWrite(won ? " You Won  " : " You Lost ");
  Emu_Color(won ? 10 : 12, 0);
  DoorWriteLn("$" + CommaPut(won ? ARecord.Amount : -ARecord.Amount) + ".");
}

// An error line must not vanish under the next screen's clear.
void ReportAndWait(const std::string& AError) {
  Emu_Color(12, 0);
  ReportNewsError(AError);
  DoorWriteLn();
  GetCR(15);
}

}  // namespace

void WriteDaily(uint8_t Color, const std::string& News) {
  const std::string newLine = std::to_string(Color) + "|" + News;
  std::string error;
  const bool ok = LockedUpdate(
      NewsLockName, NewsFileName,
      [&](std::string& AContents, bool) {
        AContents = DailyWithNewLine(AContents, newLine);
        return true;
      },
      error);
  if (!ok) ReportNewsError(error);
}

void ReadDaily() {
  DoorClrScr();
  DoorWriteCentered("Nitroblazer Daily News");
  DoorWriteLn();
  DrawLine(79);
  DoorWriteLn();
  std::string contents;
  std::string error;
  const FileRead got = ReadWholeFile(NewsFileName, contents, error);
  if (got == FileRead::Missing) {
    DoorWriteLn("No recent news available.");
    return;
  }
  if (got == FileRead::Failed) ReportNewsError(error);
  ShowDailyLines(contents);
  DoorGotoXY(0, 23);
  DoorTextColour(14);
  DoorWriteCentered("Press Any Key to Continue");
  DoorTextColour(0);
  DoorReadKey();
  Emu_Color(15, 0);
}

void AddNews(const std::string& RaceY, const std::string& RaceR, double RaceYMoney) {
  if (IsComputerName(RaceY)) return;
  const std::string record = PadField(RaceY) + PadField(RaceR) + RealText(RaceYMoney) + "\n";
  std::string error;
  const bool ok = LockedUpdate(
      RaceNewsLockName, RaceNewsFileName,
      [&](std::string& AContents, bool) {
        // A hand-edited file may lack its last line end; the record must
        // still start a line of its own.
        if (!AContents.empty() && AContents.back() != '\n') AContents += '\n';
        AContents += record;
        return true;
      },
      error);
  if (!ok) ReportNewsError(error);
}

// The caller's records are taken out and the file rewritten in one locked
// step, so a record that another node adds meanwhile is kept; they are shown
// only once the lock is released and the file is replaced.
void ShowNews() {
  Emu_Color(14, 0);
  Emu_ClearScreen();
  const std::string owner = PadField(Player[PN].Name);
  CallerNews news;
  std::string error;
  const bool ok = LockedUpdate(
      RaceNewsLockName, RaceNewsFileName,
      [&](std::string& AContents, bool AExists) {
        if (!AExists) return false;
        AContents = TakeCallerNews(AContents, owner, news);
        return true;
      },
      error);
  if (!ok) {
    ReportAndWait(error);
    return;
  }
  if (news.Damaged > 0)
    error = "a damaged record for you in " + std::string(RaceNewsFileName) + " was removed";
  if (news.Records.empty()) {
    if (!error.empty()) ReportAndWait(error);
    return;
  }
  ShowNewsHeading();
  for (const RaceNewsRecord& record : news.Records) ShowNewsRecord(record);
  if (!error.empty()) ReportNewsError(error);
  DoorWriteLn();
  GetCR(15);
}

#include "news.h"

#include <vector>

#include "door.h"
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

// The new line on top, then the newest old lines, 20 in all at most.
std::string DailyWithNewLine(const std::string& AOld, const std::string& ANewLine) {
  std::string result = ANewLine + "\n";
  size_t pos = 0;
  std::string line;
  for (int32_t kept = 1; kept < MaxNewsItems && NextLine(AOld, pos, line); ++kept)
    result += line + "\n";
  return result;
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

void ReadDaily() {}

void AddNews(const std::string& RaceY, const std::string& RaceR, double RaceYMoney) {
  if (RaceY.find("Computer") != std::string::npos) return;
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

void ShowNews() {}

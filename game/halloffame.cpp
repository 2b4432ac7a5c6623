#include "halloffame.h"

#include <exception>

#include "door.h"
#include "helpers.h"
#include "numbers.h"
#include "roster.h"
#include "sharedfile.h"
#include "stringutils.h"
#include "upkeep.h"

const char* const HallOfFameFileName = "Race.Hof";

namespace {

constexpr int32_t kEntriesCarried = 15;
constexpr size_t kDateLength = 8;
constexpr int32_t kRowsPerPage = 17;

struct Level {
  double Below;
  const char* Text;
};

// In rising order; money at or above the last threshold is a legend.
constexpr Level kLevels[] = {
    {100000, "Beginner        "},
    {1000000, "Amateur         "},
    {10000000, "Sub-Professional"},
    {100000000, "Profesional     "},
};
constexpr const char* kTopLevel = "Legend          ";

struct Heading {
  uint8_t Colour;
  const char* Text;
};

constexpr Heading kHeadings[] = {
    {14, "   Player Name    "},
    {11, "          Bucks    "},
    {10, "         Level    "},
};
constexpr const char* kLastHeading = "           Date    ";
constexpr const char* kTitle =
    "                       Nitrothrottlers HALL of FAME                             ";

std::string TrimTrailingBlanks(const std::string& AText) {
  const size_t last = AText.find_last_not_of(' ');
  return last == std::string::npos ? "" : AText.substr(0, last + 1);
}

const char* LevelText(double ABucks) {
  for (const Level& level : kLevels) {
    if (ABucks < level.Below) return level.Text;
  }
  return kTopLevel;
}

void ShowHeader() {
  Emu_Color(14, 0);
  DoorTextBackground(0);
  Emu_ClearScreen();
  Emu_Color(0, 7);
  DoorWrite(kTitle);
  Emu_Color(14, 0);
  DoorWriteLn();
  DoorWriteLn();
  for (const Heading& heading : kHeadings) {
    Emu_Color(heading.Colour, 0);
    DoorWrite(heading.Text);
  }
  Emu_Color(15, 0);
  DoorWriteLn(kLastHeading);
  Emu_Color(9, 0);
  DrawLine(79);
  Emu_Color(15, 0);
  DoorWriteLn();
}

void ShowEntry(const HofEntry& AEntry) {
  Emu_Color(14, 0);
  DoorWrite("  " + AEntry.Name + " ");
  Emu_Color(10, 0);
  DoorWrite("  $" + CommaPut(AEntry.Bucks));
  DoorGotoX(45);
  Emu_Color(13, 0);
  DoorWrite(LevelText(AEntry.Bucks));
  Emu_Color(15, 0);
  DoorWriteLn("    " + AEntry.Date);
}

// A pause after every page of rows; either answer goes on.
void MorePrompt() {
  DoorWriteLn();
  Emu_Color(15, 0);
  DoorWrite("  More ");
  bool yes = false;
  GetYN(yes);
}

void ListEntries(const std::string& AText) {
  int32_t rows = 0;
  size_t pos = 0;
  std::string line;
  while (NextLine(AText, pos, line, FieldLength)) {
    try {
      HofEntry entry;
      switch (SplitHofLine(line, entry)) {
        case HofSplit::NoBlank:
          DoorWriteLn("Error: Could not parse date from: " + line);
          continue;
        case HofSplit::NoSecondBlank:
          DoorWriteLn("Error: Could not parse money amount from: " + line);
          continue;
        case HofSplit::Entry:
          ShowEntry(entry);
          ++rows;
          break;
      }
    } catch (const std::exception&) {
      DoorWriteLn("Error reading Hall of Fame entry: " + line);
      return;
    }
    if (rows >= kRowsPerPage) {
      rows = 0;
      MorePrompt();
    }
  }
}

}  // namespace

HofSplit SplitHofLine(const std::string& ALine, HofEntry& AEntry) {
  const size_t last = ALine.rfind(' ');
  if (last == std::string::npos) return HofSplit::NoBlank;
  const size_t first = last == 0 ? std::string::npos : ALine.rfind(' ', last - 1);
  if (first == std::string::npos) return HofSplit::NoSecondBlank;
  AEntry.Date = ALine.substr(last + 1, kDateLength);
  double bucks = 0;
  AEntry.Bucks = StoredMoney(
      TextToReal(ALine.substr(first + 1, last - first - 1), bucks) ? bucks : 0);
  AEntry.Name = TrimTrailingBlanks(CutName(ALine.substr(0, first)));
  return HofSplit::Entry;
}

std::string HofLine(const HofEntry& AEntry) {
  return AEntry.Name + " " + WholeText(StoredMoney(AEntry.Bucks)) + " " + AEntry.Date + "\n";
}

// A line with fewer than two blanks is never written by the game; it stays
// as it is, ranked as 0 dollars, so new entries pass it and it sinks out. An
// empty line holds nothing and goes.
std::string EnterHallOfFame(const std::string& AOld, const HofEntry& ANew, bool& AAdded) {
  AAdded = false;
  std::string text;
  int32_t count = 0;
  size_t pos = 0;
  std::string line;
  while (count < kEntriesCarried && NextLine(AOld, pos, line, FieldLength)) {
    if (line.empty()) continue;
    ++count;
    HofEntry entry;
    const bool whole = SplitHofLine(line, entry) == HofSplit::Entry;
    if (!AAdded && ANew.Bucks > (whole ? entry.Bucks : 0)) {
      text += HofLine(ANew);
      AAdded = true;
    }
    text += whole ? HofLine(entry) : line + "\n";
  }
  if (!AAdded && count < kEntriesCarried) {
    text += HofLine(ANew);
    AAdded = true;
  }
  return text;
}

// A date's month as "YYMM", which sorts in time within a century; empty
// for no full date.
std::string MonthKey(const std::string& ADate) {
  if (ADate.size() != kDateLength) return "";
  return ADate.substr(6, 2) + ADate.substr(0, 2);
}

// Only the upkeep dates entries, with its own day, and a month's end writes
// the date file after its entry: an entry dated after the stored date's
// month, up to today's, is the one the month's end already made.
bool HoldsMonthsEntry(const std::string& AText, const std::string& AStored,
                      const std::string& AToday) {
  const std::string stored = MonthKey(AStored);
  const std::string today = MonthKey(AToday);
  size_t pos = 0;
  std::string line;
  while (NextLine(AText, pos, line, FieldLength)) {
    HofEntry entry;
    if (SplitHofLine(line, entry) != HofSplit::Entry) continue;
    const std::string month = MonthKey(entry.Date);
    if (month.empty() || month > today) continue;
    if (stored.empty() ? month == today : month > stored) return true;
  }
  return false;
}

void ShowHallFame() {
  ShowHeader();
  std::string text, error;
  const FileRead read = ReadWholeFile(HallOfFameFileName, text, error);
  if (read == FileRead::Failed) {
    Emu_Color(15, 0);
    DoorWriteLn(FailureLine(error, "Error opening Hall of Fame file!"));
    GetCR(15);
    return;
  }
  if (read == FileRead::Missing) {
    Emu_Color(14, 0);
    DoorWriteLn();
    DoorWriteLn(" Hall of Fame Is Empty....... ");
    DoorWriteLn();
  } else {
    ListEntries(text);
  }
  GetCR(10);
}

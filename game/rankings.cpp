/*
 * Lists the roster on screen and writes the first ten entries to an ANSI bulletin file. Both share
 * the money levels, which give each entry a status text, and the padding helpers, which line up
 * the columns. ShowRankings sorts the roster by money, then writes the title bar and headings
 * through PageHead and one row per player through DisplayPlayerLine. Every kRowsPerPage rows it
 * calls MorePrompt, which on yes clears the screen and draws the later-page heading.
 * WriteTop10ToFile builds the whole bulletin in memory with SGR escapes and writes it while
 * holding the roster lock.
 */
#include "rankings.h"

#include <string>

#include "door.h"
#include "helpers.h"
#include "numbers.h"
#include "sharedfile.h"

const char* const BulletinFileName = "bulletin.ans";

namespace {

constexpr int32_t kRowsPerPage = 17;

// A level begins at its threshold; the last row catches the rest. The
// bulletin's two lowest texts are one character shorter than the screen's.
struct MoneyLevel {
  double Below;
  const char* Screen;
  const char* Bulletin;
};

constexpr MoneyLevel kLevels[] = {
    {100000, "Beginner        ", "Beginner       "},
    {1000000, "Amateur         ", "Amateur        "},
    {10000000, "Sub-Professional", "Sub-Professional"},
    {100000000, "Professional    ", "Professional    "},
    {0, "Legend          ", "Legend          "},
};
constexpr size_t kLevelCount = sizeof kLevels / sizeof kLevels[0];

// Only the rows before the last are compared, so the last row's Below is never read. For example,
// 250000 is not below 100000 but is below 1000000, so it is Amateur.
const MoneyLevel& LevelOf(double AMoney) {
  for (size_t i = 0; i + 1 < kLevelCount; ++i)
    if (AMoney < kLevels[i].Below) return kLevels[i];
  return kLevels[kLevelCount - 1];
}

// Cuts the text, then pads it, so the result is always exactly AWidth. For example, Fit("Ann", 5)
// gives "Ann  ", and names longer than the column are shortened.
std::string Fit(const std::string& AText, size_t AWidth) {
  std::string text = AText.substr(0, AWidth);
  text.resize(AWidth, ' ');
  return text;
}

// Filled with blanks to AWidth; a longer text stays whole.
std::string PadRight(const std::string& AText, size_t AWidth) {
  return AText.size() >= AWidth ? AText : AText + std::string(AWidth - AText.size(), ' ');
}

std::string PadLeft(const std::string& AText, size_t AWidth) {
  return AText.size() >= AWidth ? AText : std::string(AWidth - AText.size(), ' ') + AText;
}

std::string Right(int32_t AValue, size_t AWidth) { return PadLeft(std::to_string(AValue), AWidth); }

// A record with no races gives 0 rather than dividing by zero. For example, 2 won and 1 lost
// passes 66.67 to Round.
int32_t WinPercent(const Players& APlayer) {
  const int32_t races = APlayer.Won + APlayer.Lost;
  if (races == 0) return 0;
  return Round(static_cast<double>(APlayer.Won) / races * 100);
}

// ---- The rankings screen ----

struct Heading {
  uint8_t Colour;
  const char* Text;
};

constexpr Heading kHeadings[] = {
    {14, "   Player Name    "},
    {11, "        Bucks    "},
    {13, "     Status  "},
    {12, "         Won   Lost  "},
};

// The first page's title bar is 80 characters, the later pages' 79.
void PageHead(bool AFirstPage) {
  Emu_Color(0, 7);
  DoorWrite(std::string(AFirstPage ? 22 : 21, ' ') + "Nitrothrottlers List of Champions" +
            std::string(25, ' '));
  Emu_Color(14, 0);
  DoorWriteLn();
  DoorWriteLn();
  for (const Heading& heading : kHeadings) {
    Emu_Color(heading.Colour, 0);
    DoorWrite(heading.Text);
  }
  Emu_Color(15, 0);
  DoorWriteLn(" Ratio");
  Emu_Color(9, 0);
  DrawLine(79);
  Emu_Color(15, 0);
}

void MorePrompt() {
  DoorWriteLn();
  DoorWrite("  More ");
  bool yes = false;
  GetYN(yes);
  if (!yes) return;
  DoorTextBackground(0);
  Emu_ClearScreen();
  PageHead(false);
  DoorWriteLn();
}

// ---- The bulletin ----

const std::string kEsc = "\x1b";

std::string Sgr(const char* ACode) { return kEsc + "[" + ACode + "m"; }

// For example, 3 won and 1 lost gives 75.00, which is padded to " 75.00" and followed by "%".
std::string BulletinRatio(const Players& APlayer) {
  const int32_t races = APlayer.Won + APlayer.Lost;
  if (races == 0) return Sgr("1;31") + "   0.00%" + Sgr("0");
  const double ratio = static_cast<double>(APlayer.Won) / races * 100;
  return Sgr("1;32") + PadLeft(FixedText(ratio, 2), 6) + "%" + Sgr("0");
}

// Each coloured run ends with SGR 0, so its colour does not spill into the blanks between columns.
std::string BulletinEntry(const Players& APlayer) {
  return Sgr("1;32") + Fit(APlayer.Name, 18) + Sgr("0") + " " + Sgr("1;36") + "     " +
         PadRight("$" + CommaPut(APlayer.Money), 13) + Sgr("0") + " " + Sgr("1;35") +
         LevelOf(APlayer.Money).Bulletin + Sgr("0") + " " + Right(APlayer.Won, 4) + " " +
         Sgr("1;31") + Right(APlayer.Lost, 5) + Sgr("0") + "   " + BulletinRatio(APlayer) + "\n";
}

std::string BulletinText() {
  std::string text = Sgr("1;34") + std::string(22, ' ') + "Nitrothrottlers List of Champions" +
                     std::string(26, ' ') + "\n\n\n";
  text += Sgr("1;33") +
          "   Player Name          Bucks         Status           Won   Lost   Ratio     \n";
  text += Sgr("1;37") + std::string(79, '=') + "\n";
  // The loop stops at ten or at PlayerCnt, whichever comes first. No sort is done here, so the
  // list follows the order of the roster as it stands.
  for (int32_t i = 1; i <= PlayerCnt && i <= 10; ++i) text += BulletinEntry(Player[i]);
  text += "\n" + Sgr("1;34") + "Congratulations to all racers! Keep racing to reach the top!" +
          std::string(21, ' ') + "\n";
  return text;
}

}  // namespace

void ShowRankings() {
  // The sort moves the records, and it also moves PN and PN2 to the new slots of the caller and
  // the opponent.
  SortRoster();
  Emu_Color(14, 0);
  DoorTextBackground(0);
  Emu_ClearScreen();
  PageHead(true);
  DoorWrite(" ");
  int32_t rows = 0;
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    Emu_Color(14, 0);
    DoorWrite(" ");
    DisplayPlayerLine(Player, i);
    // The prompt comes after every 17th row. A roster of exactly 17 players therefore gets a More
    // prompt before the final GetCR.
    if (++rows >= kRowsPerPage) {
      rows = 0;
      MorePrompt();
    }
  }
  GetCR(15);
}

void DisplayPlayerLine(const PlayerStat& Player, int32_t Index) {
  // The index is checked against MaxPlayers, not PlayerCnt.
  if (Index < 1 || Index > MaxPlayers) {
    DoorWriteLn("Error: Index out of bounds.");
    return;
  }
  const Players& entry = Player[Index];
  Emu_Color(14, 0);
  DoorWrite("  " + Fit(entry.Name, 21));
  Emu_Color(10, 0);
  DoorWrite(PadRight("$" + CommaPut(entry.Money), 15));
  Emu_Color(13, 0);
  DoorWrite(LevelOf(entry.Money).Screen);
  Emu_Color(15, 0);
  DoorWrite(Right(entry.Won, 5) + " ");
  DoorWrite(Right(entry.Lost, 5) + "   ");
  Emu_Color(14, 0);
  DoorWriteLn(Right(WinPercent(entry), 4) + "%");
}

// The bulletin is replaced whole, so a BBS showing it while a caller quits
// never shows half of it. It is written under the roster's lock: where its
// folder refuses a new file it is rewritten in place, and two nodes quitting
// at once must not mix their lists.
void WriteTop10ToFile() {
  std::string error;
  bool written = false;
  {
    SharedFileLock lock(RosterLockName, CallerWait());
    if (!lock.Held()) {
      error = lock.Error();
    } else {
      written = ReplaceOrRewriteFile(BulletinFileName, BulletinText(), error);
    }
  }
  // The error is written only after the lock's scope has closed, so a slow caller never keeps the
  // roster lock held.
  if (!written) DoorWriteLn("Error: " + error);
}

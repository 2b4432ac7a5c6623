#include "mainmenu.h"

#include <cstdint>

#include "door.h"
#include "helpers.h"
#include "lobby.h"
#include "news.h"
#include "platform.h"
#include "rankings.h"
#include "racetrack.h"
#include "roster.h"
#include "screens.h"
#include "sharedfile.h"
#include "upkeep.h"

const char* const Vrs = "2.40";

namespace {

// "NITROBLAZER" in code page 437 block letters (219 full, 220 lower half,
// 223 upper half), 76 columns.
constexpr const char* kBanner[] = {
    " \xDB\xDB\xDC  \xDB\xDB \xDB\xDB\xDB\xDB \xDB\xDB\xDB\xDB\xDB\xDB \xDB\xDB\xDB\xDB\xDB\xDC \xDC\xDB\xDB\xDB\xDB\xDC \xDB\xDB\xDB\xDB\xDB\xDC \xDB\xDB     \xDC\xDB\xDB\xDB\xDB\xDC \xDB\xDB\xDB\xDB\xDB\xDB \xDB\xDB\xDB\xDB\xDB\xDB \xDB\xDB\xDB\xDB\xDB\xDC",
    " \xDB\xDB\xDB\xDC \xDB\xDB  \xDB\xDB    \xDB\xDB   \xDB\xDB  \xDB\xDB \xDB\xDB  \xDB\xDB \xDB\xDB  \xDB\xDB \xDB\xDB     \xDB\xDB  \xDB\xDB    \xDC\xDB\xDF \xDB\xDB     \xDB\xDB  \xDB\xDB",
    " \xDB\xDB\xDF\xDB\xDC\xDB\xDB  \xDB\xDB    \xDB\xDB   \xDB\xDB\xDC\xDC\xDB\xDF \xDB\xDB  \xDB\xDB \xDB\xDB\xDC\xDC\xDB\xDF \xDB\xDB     \xDB\xDB\xDC\xDC\xDB\xDB   \xDC\xDB\xDF  \xDB\xDB\xDC\xDC\xDC  \xDB\xDB\xDC\xDC\xDB\xDF",
    " \xDB\xDB \xDF\xDB\xDB\xDB  \xDB\xDB    \xDB\xDB   \xDB\xDB\xDF\xDF\xDB\xDC \xDB\xDB  \xDB\xDB \xDB\xDB\xDF\xDF\xDB\xDC \xDB\xDB     \xDB\xDB\xDF\xDF\xDB\xDB  \xDC\xDB\xDF   \xDB\xDB\xDF\xDF\xDF  \xDB\xDB\xDF\xDF\xDB\xDC",
    " \xDB\xDB  \xDF\xDB\xDB  \xDB\xDB    \xDB\xDB   \xDB\xDB  \xDB\xDB \xDB\xDB  \xDB\xDB \xDB\xDB  \xDB\xDB \xDB\xDB     \xDB\xDB  \xDB\xDB \xDC\xDB\xDF    \xDB\xDB     \xDB\xDB  \xDB\xDB",
    " \xDB\xDB   \xDB\xDB \xDB\xDB\xDB\xDB   \xDB\xDB   \xDB\xDB  \xDB\xDB \xDF\xDB\xDB\xDB\xDB\xDF \xDB\xDB\xDB\xDB\xDB\xDF \xDB\xDB\xDB\xDB\xDB\xDB \xDB\xDB  \xDB\xDB \xDB\xDB\xDB\xDB\xDB\xDB \xDB\xDB\xDB\xDB\xDB\xDB \xDB\xDB  \xDB\xDB",
};

struct MenuRow {
  uint8_t Colour;
  const char* Text;
  bool Centred;
};

// Rows 8 to 20 under the banner, top to bottom.
constexpr MenuRow kMenuRows[] = {
    {11, "", false},
    {11, "Version 2.40", true},
    {15, "Quenvale", true},
    {9, nullptr, true},  // "Compiled for: " and the platform
    {15, "", false},
    {15, " [G]  Go to Race Track", false},
    {3, " [M]  Multiplayer Racing", false},
    {10, " [Y]  Your Status", false},
    {14, " [R]  Rankings", false},
    {11, " [H]  Hall of Fame", false},
    {7, " [I]  Instructions", false},
    {9, " [N]  The Nitroblazer NEWS", false},
    {12, " [Q]  Quit Back to BBS", false},
};

void GoToRaceTrack() {
  ShowNews();
  MainFlow();
}

struct MenuKey {
  char Key;
  void (*Action)();
};

constexpr MenuKey kMenuKeys[] = {
    {'G', GoToRaceTrack}, {'H', ShowHallFame}, {'I', Instructions},
    {'M', ShowMultiplayerMenu}, {'N', ReadDaily}, {'R', ShowRankings},
    {'Y', ShowStatus},
};

void Dispatch(char AKey) {
  for (const MenuKey& entry : kMenuKeys) {
    if (entry.Key == AKey) {
      entry.Action();
      return;
    }
  }
}

void WriteMenuRow(const MenuRow& ARow) {
  Emu_Color(ARow.Colour, 0);
  const std::string text =
      ARow.Text != nullptr ? ARow.Text : "Compiled for: " + GetOperatingSystem();
  if (ARow.Centred) DoorGotoX(static_cast<uint8_t>((80 - static_cast<int>(text.size())) / 2));
  DoorWriteLn(text);
}

void TitleLine() {
  DoorTextColour(7);
  DoorWriteLn("");
  DoorWrite("Nitrothrottlers  Ver.");
  DoorWriteLn(Vrs);
}

}  // namespace

void StartNewGame() {
  Emu_Color(15, 0);
  DoorWriteLn(" ");
  DoorWriteLn("Welcome to Nitrothrottlers ..");
  DoorWriteLn("Player File Initialized.. ");
  // A node still on last month's roster may have saved into the emptied file
  // between the month's end and GetPlayers: its records start the new month
  // and stay; the opponent is added beside them (RestoreComputer). Otherwise
  // the fresh computer takes the place of the one just loaded.
  if (PlayerCnt < 1 || IsComputerName(Player[1].Name)) {
    PlayerCnt = 1;
    ResetPuter(1);
  }
  // A merging save: a node that saved meanwhile keeps its players.
  SavePlayers();
  GetCR(14);
}

namespace {

// The caller's record: found by name, or made in the next free slot. A full
// roster takes nobody new (no record is overwritten); false then.
bool FindOrCreateCaller() {
  if (PlayerFound()) return true;
  if (PlayerCnt >= MaxPlayers) {
    Emu_Color(12, 0);
    DoorWriteLn("");
    DoorWriteLn(" The roster is full: " + std::to_string(MaxPlayers) + " players.");
    DoorWriteLn(" There is no room for a new player until the next game.");
    GetCR(14);
    return false;
  }
  ++PlayerCnt;
  PN = PlayerCnt;
  InitPlayer();
  return true;
}

// A save during the visit may have had to leave the caller's record out
// (see PN); the visit cannot go on without one.
bool CallerStillListed() {
  if (CallerInRoster()) return true;
  Emu_Color(12, 0);
  DoorWriteLn("");
  if (CallerLeftOut() == LeftOut::NewGame) {
    DoorWriteLn(" A new month began on another node: a new game started without your record.");
  } else {
    DoorWriteLn(" Your record could not be kept: the roster is full.");
  }
  GetCR(14);
  return false;
}

// False when the visit ended without the caller's record.
bool MenuLoop() {
  for (;;) {
    MainMenu();
    Emu_Color(15, 0);
    DoorWriteLn("");
    DoorWrite(" Selection? =>");
    const char key = UpKey(DoorReadKey());
    if (key == 'Q') return true;
    Dispatch(key);
    if (!CallerStillListed()) return false;
    if (PN2 < 1) RestoreComputer();
  }
}

}  // namespace

bool RunX() {
  TitleLine();
  NewGame = false;
  {
    // All three need the roster's lock: one that stays held is waited for
    // once. The new game's key wait is the last thing in here.
    const CallerWaitDeadline oneWait;
    DateChk();
    GetPlayers();
    if (NewGame) StartNewGame();
  }
  const bool hasRecord = FindOrCreateCaller();
  KeepRosterOnExit();
  if (!hasRecord) return false;
  RestoreComputer();
  return MenuLoop();
}

void MainMenu() {
  Emu_Color(15, 0);
  DoorTextBackground(0);
  Emu_ClearScreen();
  DoorClrScr();
  DisplayHeader();
  for (const MenuRow& row : kMenuRows) WriteMenuRow(row);
}

void DisplayHeader() {
  DoorTextColour(static_cast<uint8_t>(PlatformRandomInt(15) + 1));
  DoorWriteLn("");
  for (const char* line : kBanner) DoorWriteLn(line);
}

std::string GetOperatingSystem() { return "Raspberry Pi"; }

/*
 * Draws two door screens, the current player's status and the instructions. The status screen is
 * driven by a table: each row of kStatusLines pairs a label with a function that turns the player
 * record into a text and a colour, and ShowStatus writes the rows in table order. The instructions
 * screen writes a title bar and then two fixed blocks of text through WriteLines. Both screens
 * clear the screen first and end with GetCR.
 */
#include "screens.h"

#include <string>

#include "door.h"
#include "helpers.h"
#include "numbers.h"
#include "roster.h"

namespace {

// ---- Status ----

struct StatusLevel {
  double Below;
  const char* Text;
};

// Tested in order; the last row catches the rest.
constexpr StatusLevel kStatusLevels[] = {
    {100000, "Beginner"},         {1000000, "Amateur"},
    {10000000, "Sub-Professional"}, {100000000, "Profesional"},
    {0, "Legend"},
};
constexpr size_t kStatusLevelCount = sizeof kStatusLevels / sizeof kStatusLevels[0];

// Returns the text of the first row whose Below exceeds AMoney. The last row's Below is never
// read. For example, 250000 is not below 100000 but is below 1000000, so it gives "Amateur".
// Negative money gives "Beginner", and 100000000 or more gives "Legend".
const char* StatusLevelOf(double AMoney) {
  for (size_t i = 0; i + 1 < kStatusLevelCount; ++i)
    if (AMoney < kStatusLevels[i].Below) return kStatusLevels[i].Text;
  return kStatusLevels[kStatusLevelCount - 1].Text;
}

// Guards the CarType and EnginType lookups, so only indexes 1 to 9 are ever used with them.
bool InTable(uint8_t AIndex) { return AIndex >= 1 && AIndex <= 9; }

std::string Right5(int32_t AValue) {
  const std::string text = std::to_string(AValue);
  // Pads on the left to five columns and keeps longer numbers whole, so 42 becomes "   42" and
  // 123456 stays "123456".
  return text.size() >= 5 ? text : std::string(5 - text.size(), ' ') + text;
}

struct StatusValue {
  std::string Text;
  uint8_t Colour;
};

// A car or engine number outside the tables comes only from a damaged
// roster line; both then show a warning of the name's width in red.
StatusValue CarValue(const Players& APlayer) {
  if (!InTable(APlayer.Car)) return {" U N K N O W N ", 12};
  return {CarType[APlayer.Car], 11};
}

StatusValue EngineValue(const Players& APlayer) {
  if (!InTable(APlayer.Engine)) return {" B L O W N !! ", 12};
  return {EnginType[APlayer.Engine], 14};
}

struct StatusLine {
  const char* Label;
  StatusValue (*Value)(const Players&);
};

// The rows are shown in this order. Each lambda captures nothing, so it converts to the plain
// function pointer that StatusLine holds.
constexpr StatusLine kStatusLines[] = {
    {" Player Name...... ", [](const Players& p) { return StatusValue{p.Name, 14}; }},
    {" Cash............. ",
     [](const Players& p) { return StatusValue{"$" + CommaPut(p.Money), 10}; }},
    {" Rating........... ",
     [](const Players& p) { return StatusValue{StatusLevelOf(p.Money), 13}; }},
    {" Car.............. ", CarValue},
    {" Engine........... ", EngineValue},
    {" Races Won........ ", [](const Players& p) { return StatusValue{Right5(p.Won), 10}; }},
    {" Races Lost....... ", [](const Players& p) { return StatusValue{Right5(p.Lost), 12}; }},
    {" Races Left Today. ",
     [](const Players& p) { return StatusValue{Right5(RacePerDay - p.RaceCnt), 15}; }},
};

// ---- Instructions ----

constexpr const char* kObject[] = {
    "   Object : The object of Nitrothrottlers is to rule the Nitroblazer Circuit",
    " by having the best Car and Engine and of Course, the most Money.  You will be",
    " required to keep your Dragster in good shape.  Remember to Check your FUEL, ",
    " TIRES, and ENGINE regularly.  At the end of Each Month the Player list will ",
    " be reset and the Top Player will get added to the all time Hall of Fame List.",
};

constexpr const char* kRules[] = {
    "   Selecting Opponents :  You May select your opponent from the currently ",
    " Available players, Wager Money against them and Stomp them into the pavement",
    " by beating them in a Race.",
    "",
    "  Wagering Money:   Wagering and winning is one of the sure fire ways to get",
    " on top fast, but be careful, if you lose all your money you will have to wait",
    " until the next day when you will be given some more money for expenses.",
    "",
    "  All Players are allowed 10 races per day.  You may wager on any or all of ",
    " the races that you participate in. ",
    "",
};

// N is deduced from the array, so both text blocks are written whole with no count kept beside
// them.
template <size_t N>
void WriteLines(const char* const (&ALines)[N]) {
  for (const char* line : ALines) DoorWriteLn(line);
}

}  // namespace

void ShowStatus() {
  Emu_Color(15, 0);
  Emu_ClearScreen();
  DoorWriteLn();
  DoorWriteLn("        Nitrothrottlers Version2.40");
  Emu_Color(14, 0);
  DoorWriteLn("                Your Status");
  DoorWriteLn();
  Emu_Color(12, 0);
  DrawLine(45);
  DoorWriteLn();
  // The caller is the record at index PN, read once for every row.
  const Players& caller = Player[PN];
  for (const StatusLine& line : kStatusLines) {
    const StatusValue value = line.Value(caller);
    Emu_Color(15, 0);
    DoorWrite(line.Label);
    // Only the value takes the row's colour. The next row's label resets to white.
    Emu_Color(value.Colour, 0);
    DoorWriteLn(value.Text);
  }
  Emu_Color(15, 0);
  DoorWriteLn();
  GetCR(15);
}

void Instructions() {
  Emu_Color(14, 0);
  DoorTextBackground(0);
  Emu_ClearScreen();
  Emu_Color(0, 7);
  // 17 spaces, the 40-character title and 23 spaces make an 80-column bar, drawn black on grey by
  // the colour set just before.
  DoorWrite(std::string(17, ' ') + "Instructions For Playing Nitrothrottlers" +
            std::string(23, ' '));
  Emu_Color(14, 0);
  DoorWriteLn();
  DoorWriteLn();
  WriteLines(kObject);
  Emu_Color(11, 0);
  DoorWriteLn();
  WriteLines(kRules);
  GetCR(10);
}

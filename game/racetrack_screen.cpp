// The race-track screen: the track with its two cars, the title line, the
// two contender panels and the menus in the menu area.
#include <string>

#include "door.h"
#include "helpers.h"
#include "numbers.h"
#include "platform.h"
#include "racetrack.h"
#include "roster.h"

namespace {

constexpr uint8_t kMenuLeft = 19;
constexpr uint8_t kMenuTop = 14;
constexpr uint8_t kMenuBottom = 23;

// Code page 437: light vertical line, upper and lower half block, dark shade.
const std::string kSide = "\xB3";
const std::string kUpper = "\xDF";
const std::string kLower = "\xDC";
const std::string kShade = "\xB2";

struct ScreenText {
  uint8_t X;
  uint8_t Y;
  uint8_t Colour;
  const char* Text;
};

constexpr ScreenText kLogo[] = {
    {20, 1, 14, "Nitrothrottlers Ver."},
    {0, 0, 10, "2.40"},
    {0, 0, 11, "    Quenvale"},
    {17, 4, 15, "       Left Lane                     Right Lane "},
};

constexpr ScreenText kPitMenu[] = {
    {26, 14, 15, "    Pit Row Options"},
    {20, 16, 15, "[L]  Look At Car"},
    {40, 16, 10, "[F]  Buy Fuel"},
    {20, 17, 13, "[T]  Buy New Tires"},
    {40, 17, 11, "[E]  Buy New Engine"},
    {20, 18, 14, "[C]  Buy New Car"},
    {40, 18, 7, "[S]  SABOTAGE Opponent"},
    {20, 19, 10, "[R]  Buy a Race"},
    {40, 19, 12, "[Q]  Quit To Race Menu "},
};

// A position of 0 writes right after the text before.
void WriteText(const ScreenText& AText) {
  if (AText.X != 0) Emu_GotoXY(AText.X, AText.Y);
  Emu_Color(AText.Colour, 0);
  DoorWrite(AText.Text);
}

template <size_t N>
void WriteTexts(const ScreenText (&ATexts)[N]) {
  for (const ScreenText& text : ATexts) WriteText(text);
}

struct MoneyBound {
  double Below;
  const char* Text;
};

// The first row whose bound the money is below decides; the last catches all.
constexpr MoneyBound kMoneyLevels[] = {
    {100000.0, "Beginner        "},
    {1000000.0, "Amateur         "},
    {10000000.0, "Sub-Professional"},
    {100000000.0, "Profesional     "},
};

const char* MoneyLevel(double AMoney) {
  for (const MoneyBound& level : kMoneyLevels) {
    if (AMoney < level.Below) return level.Text;
  }
  return "Legend          ";
}

// A number right-aligned in three characters; a wider one takes its room.
std::string Width3(int64_t AValue) {
  std::string text = std::to_string(AValue);
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  return text;
}

bool EngineRuns(uint8_t AEngine) { return AEngine >= 1 && AEngine <= 9; }

// A car number without a name (a damaged roster line) still blanks the
// panel line, so no earlier car's name stays on it.
std::string CarName(uint8_t ACar) {
  std::string name = CarType[ACar];
  if (name.size() < 15) name.append(15 - name.size(), ' ');
  return name;
}

void WriteAt(uint8_t AX, uint8_t AY, uint8_t AColour, const std::string& AText) {
  Emu_GotoXY(AX, AY);
  Emu_Color(AColour, 0);
  DoorWrite(AText);
}

// Rows 7 to 10 of both panels: money, money level, car and engine.
void ShowCarLines(uint8_t AX, const Players& AP) {
  WriteAt(AX, 7, 10, "$" + CommaPut(AP.Money) + std::string(11, ' '));
  WriteAt(AX, 8, 13, MoneyLevel(AP.Money));
  WriteAt(AX, 9, 15, CarName(AP.Car));
  if (EngineRuns(AP.Engine)) {
    WriteAt(AX, 10, 14, EnginType[AP.Engine]);
  } else {
    WriteAt(AX, 10, 12, " B L O W N !! ");
  }
}

uint8_t CarColour() { return static_cast<uint8_t>(Round(1 + 5 * PlatformRandom())); }

uint8_t LaneColumn(int32_t ALane) { return ALane == 1 ? 5 : 11; }

// Rows are only ever 1..23 for positions 1..18; anything else stays on screen.
uint8_t TrackRow(int32_t ARow) {
  return static_cast<uint8_t>(ARow < 1 ? 1 : (ARow > 25 ? 25 : ARow));
}

}  // namespace

void Redraw() {
  Emu_Color(15, 0);
  Emu_ClearScreen();
  DrawTrack();
  ShowLogo();
  ShowContender1();
  ShowContender2();
}

void DrawTrack() {
  std::string chequer;
  for (int i = 0; i < 11; ++i) chequer += i % 2 == 0 ? kUpper : kLower;
  std::string startLine;
  for (int i = 0; i < 11; ++i) startLine += kUpper;
  Emu_GotoXY(1, 1);
  DoorWriteLn("     Finish ");
  for (int row = 2; row <= 3; ++row) DoorWriteLn("  " + kSide + chequer + kSide);
  for (int row = 4; row <= 21; ++row) DoorWriteLn("  " + kSide + "     .     " + kSide);
  DoorWriteLn("  " + kSide + startLine + kSide);
  DoorWrite("     Start");
  Car1C = CarColour();
  ShowCar(1, 1, Car1C);
  Car2C = CarColour();
  ShowCar(2, 1, Car2C);
}

void ShowCar(int32_t Lane, int32_t Loc, int32_t CColor) {
  const uint8_t x = LaneColumn(Lane);
  const uint8_t body = static_cast<uint8_t>(CColor);
  Emu_GotoXY(x, TrackRow(21 - Loc));
  Emu_Color(7, 0);
  DoorWrite(kUpper);
  Emu_Color(body, 0);
  DoorWrite(kShade);
  Emu_Color(7, 0);
  DoorWrite(kUpper);
  Emu_GotoXY(x, TrackRow(22 - Loc));
  DoorWrite(kLower);
  Emu_Color(body, 0);
  DoorWrite(kShade);
  Emu_Color(7, 0);
  DoorWrite(kLower);
}

void HideCar(int32_t Lane, int32_t Loc) {
  Emu_GotoXY(LaneColumn(Lane), TrackRow(22 - Loc));
  DoorWrite("   ");
}

void ShowLogo() {
  WriteTexts(kLogo);
  Emu_GotoXY(17, 5);
  Emu_Color(13, 0);
  DrawLine(25);
  DoorWrite("    ");
  // 19 reaches the caller as colour 3: the door output takes it modulo 16.
  Emu_Color(19, 0);
  DrawLine(25);
}

void ShowContender1() {
  const Players& p = Player[PN];
  WriteAt(20, 6, 11, p.Name);
  ShowCarLines(20, p);
  WriteAt(20, 11, 11, "Engine " + Width3(p.EngineWear) + "%");
  WriteAt(20, 12, 15, "Races Left.. ");
  Emu_Color(10, 0);
  // A damaged race count can be any 32-bit number; the difference may not be.
  DoorWrite(Width3(int64_t{RacePerDay} - p.RaceCnt));
}

void ShowContender2() {
  const Players& q = Player[PN2];
  WriteAt(50, 6, 11, std::string(25, ' '));
  Emu_GotoXY(50, 6);
  DoorWrite(q.Name);
  ShowCarLines(50, q);
  WriteAt(50, 11, 14, "Engine " + Width3(q.EngineWear) + "%");
  WriteAt(50, 12, 13, "Tires  " + Width3(q.Tires) + "%");
}

void ShowRaceMenu() {
  const Players& p = Player[PN];
  Emu_GotoXY(21, 16);
  DoorWrite(std::string(25, ' '));
  WriteAt(30, 14, 15, " Race Track Options");
  Emu_GotoXY(29, 15);
  DrawLine(24);
  if (p.RaceCnt < RacePerDay) {
    WriteAt(30, 16, 10, "[S]  Select Opponent ");
    if (p.Wager == 0) WriteAt(30, 17, 11, "[W]  Wager ");
    WriteAt(30, 18, 14, "[B]  Begin Race ");
    Emu_GotoXY(30, 19);
  } else {
    Emu_GotoXY(30, 16);
  }
  Emu_Color(13, 0);
  DoorWrite("[G]  Go to Pit ");
  WriteAt(30, 20, 12, "[Q]  Quit To Main Menu ");
}

void ShowPitMenu() {
  WriteText(kPitMenu[0]);
  Emu_GotoXY(19, 15);
  Emu_Color(13, 0);
  DrawLine(38);
  for (size_t i = 1; i < sizeof(kPitMenu) / sizeof(kPitMenu[0]); ++i) WriteText(kPitMenu[i]);
}

void ShowCarInfo() {
  const Players& p = Player[PN];
  WriteAt(30, 14, 15, "  Your Car Status");
  Emu_GotoXY(29, 15);
  DrawLine(24);
  WriteAt(30, 16, 10, "Fuel...... ");
  Emu_Color(15, 0);
  DoorWrite(Width3(p.Fuel) + "% Full");
  WriteAt(30, 17, 13, "Tires..... ");
  Emu_Color(15, 0);
  DoorWrite(Width3(p.Tires) + "% New");
  WriteAt(30, 18, 11, "Engine.... ");
  Emu_Color(15, 0);
  DoorWrite(Width3(p.EngineWear) + "% New");
  WriteAt(30, 20, 15, " Press [Enter]");
  GetEnterKeyNC();
}

void ClearMenu() {
  Emu_Color(15, 0);
  for (uint8_t row = kMenuTop; row <= kMenuBottom; ++row) {
    Emu_GotoXY(kMenuLeft, row);
    Emu_ClearToEndOfLine();
  }
}

StepResult TrackStep(const RosterStep& AStep) {
  Emu_GotoXY(kMenuLeft + 1, kMenuBottom);
  return LockedStep(AStep);
}

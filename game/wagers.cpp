/*
 * Runs the race-track wagering screens: picking an opponent and placing a bet with the track or
 * with that opponent. SelectOpp offers the other players one by one, and an accepted offer stores
 * the opponent's index in PN2, which MakeWager's second choice reads. MakeWager works out the
 * largest allowed bet and passes it to AskWager. AskWager reads the amount through GetNum, which
 * sizes its field from that same maximum through GetNumWidth.
 */
#include "wagers.h"

#include <cmath>

#include "door.h"
#include "helpers.h"
#include "numbers.h"
#include "platform.h"
#include "racetrack.h"
#include "roster.h"

namespace {

constexpr double kLog10Factor = 0.43429448190325176;  // 1 / ln 10
constexpr uint8_t kFieldAttr = 31;                    // white on blue

// ---- SelectOpp -------------------------------------------------------------------

void OfferOpponent(int32_t AIndex, bool& AContinue) {
  Emu_GotoXY(20, 16);
  DoorWrite(" Race Against " + Player[AIndex].Name);
  Emu_GotoXY(30, 17);
  bool yes = false;
  GetYN(yes);
  if (yes) {
    PN2 = AIndex;
    ShowContender2();
    ClearMenu();
    AContinue = false;
  }
  Emu_GotoXY(30, 17);
  DoorWrite(std::string(14, ' '));
}

void NoMorePlayers() {
  ClearMenu();
  Emu_GotoXY(20, 15);
  DoorWrite(" No More Available Players.....");
  Emu_GotoXY(20, 17);
  DoorWrite(" Press [Enter]");
  GetEnterKeyNC();
  ClearMenu();
}

// ---- MakeWager -------------------------------------------------------------------

struct MenuLine {
  uint8_t Row;
  uint8_t Colour;
  const char* Text;
};

// Drawn top to bottom at column 20, leaving rows 17 and 20 blank.
constexpr MenuLine kWagerMenu[] = {
    {16, 15, " Placing a Wager...."},
    {18, 15, " 1. Place Wager With Track"},
    {19, 15, " 2. Place Wager With Opponent"},
    {21, 14, " Selection? "},
};

// AKind goes to TypWager: MakeWager passes 1 for a bet with the track and 2 for one with the
// opponent.
void AskWager(double AMaxWager, uint8_t AKind) {
  Emu_GotoXY(20, 18);
  DoorWrite(" Max Bet = $" + CommaPut(AMaxWager));
  Emu_GotoXY(20, 19);
  DoorWrite(" Enter Wager Amount..$ ");
  GetNum(Player[PN].Wager, AMaxWager);
  ClearMenu();
  TypWager = AKind;
}

}  // namespace

// For example, 800,000 gives 500,000 and 2,000,000 gives 1,000,000. 20,000,000 first gives
// 10,000,000, which is above 8,500,000, so it is replaced by one of the two fixed limits.
double TrackMaxWager(double AMoney) {
  double max = AMoney > 500000 ? 500000 : AMoney;
  if (AMoney > 1000000) max = AMoney * 0.5;
  if (max > 8500000) max = PlatformRandom() * 10 > 5 ? 8500000 : 15000000;
  return max;
}

// For example, an opponent holding 1,000,000 allows 100,000, lowered to the caller's own money
// when the caller holds less.
double OpponentMaxWager(double AOppMoney, double AMoney) {
  double max = AOppMoney * 0.1;
  if (max > AMoney) max = AMoney;
  if (max > 20000000) max = 20000000;
  return max;
}

// Counts the digits in MaxVal's whole part: for 5000, log10 is 3.699, truncated to 3, plus 1 gives
// 4.
uint8_t GetNumWidth(double MaxVal) {
  if (!(MaxVal > 0)) return 1;
  // Exact powers of ten from 10 up fall just short and get one place less.
  const double width = std::trunc(std::log(MaxVal) * kLog10Factor) + 1;
  if (width < 1) return 1;  // below 0.1 the formula gives no place at all
  if (width > 255) return 255;
  return static_cast<uint8_t>(width);
}

// For "Ab  Cd" the double blank is at 2, so the heading shows "Ab ".
std::string WagerName(const std::string& AName) {
  const size_t pair = AName.find("  ");
  return pair == std::string::npos ? AName : AName.substr(0, pair + 1);
}

void GetNum(double& Num, double MaxVal) {
  const uint8_t width = GetNumWidth(MaxVal);
  const std::string text = DoorInput("", DOOR_INPUT_CHARS_NUMERIC, 0, width, width, kFieldAttr);
  // An empty or unreadable entry counts as 0.
  Num = 0;
  if (!text.empty() && !TextToReal(text, Num)) Num = 0;
  if (Num > MaxVal) Num = MaxVal;
}

void SelectOpp() {
  SortRoster();
  bool proceed = true;
  Emu_Color(15, 0);
  Emu_GotoXY(20, 14);
  DoorWrite(" Selecting Opponent...");
  Players& caller = Player[PN];
  caller.Wager = 0;
  // Players are offered in the order SortRoster left them, skipping any record that shares the
  // caller's name.
  for (int32_t i = 1; i <= PlayerCnt; ++i) {
    if (Player[i].Name != caller.Name) OfferOpponent(i, proceed);
  }
  if (proceed) NoMorePlayers();
}

void MakeWager() {
  for (const MenuLine& line : kWagerMenu) {
    Emu_Color(line.Colour, 0);
    Emu_GotoXY(20, line.Row);
    DoorWrite(line.Text);
  }
  const char key = UpKey(DoorReadKey());
  ClearMenu();
  if (key != '1' && key != '2') return;
  // The most that may be bet comes from the money as stored.
  if (TrackStep([] { return false; }) == StepResult::Failed) return;
  Emu_Color(15, 0);
  Emu_GotoXY(20, 16);
  if (key == '1') {
    DoorWrite(" Placing a Wager with the Track.");
    AskWager(TrackMaxWager(Player[PN].Money), 1);
    return;
  }
  DoorWrite("A Wager with " + WagerName(Player[PN2].Name));
  AskWager(OpponentMaxWager(Player[PN2].Money, Player[PN].Money), 2);
}

// Direct cell access to the local console, taken as an 80 x 25 screen, and
// the sysop status line drawn with it.
#include "videoutils.h"

#include <algorithm>
#include <limits>

#include "console.h"
#include "crt2.h"
#include "door.h"
#include "platform.h"
#include "stringutils.h"

namespace {

constexpr int32_t ScreenColumns = 80;
constexpr int32_t ScreenRows = 25;

// The part of the 80 x 25 screen that the console really has: the same on a
// normal console, smaller on a console below 80 x 25 (where a full 80 x 25
// window cannot be set and positions beyond the console are ignored).
int32_t UsableColumns() { return std::min(ScreenColumns, ConsoleScreenWidth()); }
int32_t UsableRows() { return std::min(ScreenRows, ConsoleScreenHeight()); }

bool OnScreen(int32_t AX, int32_t AY) {
  return AX >= 1 && AX <= ScreenColumns && AY >= 1 && AY <= ScreenRows;
}

// A position the console can really show; writes elsewhere do nothing.
bool Usable(int32_t AX, int32_t AY) {
  return OnScreen(AX, AY) && AX <= UsableColumns() && AY <= UsableRows();
}

// What the local-write frame saves and puts back.
struct TConsoleFrame {
  uint8_t Attr;
  int32_t Left, Top, Right, Bottom;
  int32_t X, Y;
  bool NeedWindow;
};

TConsoleFrame OpenFrame() {
  TConsoleFrame Frame{GetTextAttr(),      ConsoleWindowLeft(), ConsoleWindowTop(),
                      ConsoleWindowRight(), ConsoleWindowBottom(), ConsoleWhereX(),
                      ConsoleWhereY(),    false};
  Frame.NeedWindow = Frame.Left > 1 || Frame.Top > 1 || Frame.Right < UsableColumns() ||
                     Frame.Bottom < UsableRows();
  if (Frame.NeedWindow) ConsoleWindow(1, 1, UsableColumns(), UsableRows());
  return Frame;
}

void CloseFrame(const TConsoleFrame& AFrame) {
  SetTextAttr(AFrame.Attr);
  if (AFrame.NeedWindow) ConsoleWindow(AFrame.Left, AFrame.Top, AFrame.Right, AFrame.Bottom);
  ConsoleGotoXY(AFrame.X, AFrame.Y);
}

// Writes AText at (AX, AY) in AAttr inside the frame; the caller has checked
// the position and cut the text.
void FramedWrite(const std::string& AText, int32_t AX, int32_t AY, uint8_t AAttr) {
  const TConsoleFrame Frame = OpenFrame();
  ConsoleGotoXY(AX, AY);
  SetTextAttr(AAttr);
  ConsoleWrite(AText);
  CloseFrame(Frame);
}

std::string PadRight(std::string AText, std::size_t AWidth) {
  if (AText.size() < AWidth) AText.append(AWidth - AText.size(), ' ');
  return AText;
}

int32_t SecondsIdle() {
  const int64_t Seconds = SecondsBetween(PlatformMonotonicNow(), DoorLastKey.Time);
  return static_cast<int32_t>(std::min<int64_t>(Seconds, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void FastWrite(const std::string& ALine, uint8_t AX, uint8_t AY, uint8_t AAttr) {
  if (!Usable(AX, AY)) return;
  // Never past the last column, and never into the bottom-right cell, which
  // would scroll the screen.
  std::size_t Room = static_cast<std::size_t>(UsableColumns() + 1 - AX);
  if (AY == UsableRows()) Room--;
  if (Room == 0) return;
  FramedWrite(ALine.substr(0, Room), AX, AY, AAttr);
}

char GetCharAt(uint8_t AX, uint8_t AY) {
  if (!OnScreen(AX, AY) || AX > ConsoleScreenWidth() || AY > ConsoleScreenHeight()) return ' ';
  return ConsoleCell((AY - 1) * ConsoleScreenWidth() + (AX - 1)).Ch;
}

uint8_t GetAttrAt(uint8_t AX, uint8_t AY) {
  if (!OnScreen(AX, AY) || AX > ConsoleScreenWidth() || AY > ConsoleScreenHeight()) return 7;
  return ConsoleCell((AY - 1) * ConsoleScreenWidth() + (AX - 1)).Attr;
}

void SetCharAt(char ACh, uint8_t AX, uint8_t AY) {
  if (!Usable(AX, AY)) return;
  FramedWrite(std::string(1, ACh), AX, AY, GetAttrAt(AX, AY));
}

void SetAttrAt(uint8_t AAttr, uint8_t AX, uint8_t AY) {
  if (!Usable(AX, AY)) return;
  FramedWrite(std::string(1, GetCharAt(AX, AY)), AX, AY, AAttr);
}

void ScreenSave(TScreenBuffer& AScreenBuffer) {
  for (uint8_t Y = 1; Y <= ScreenRows; Y++) {
    for (uint8_t X = 1; X <= ScreenColumns; X++) {
      AScreenBuffer[Y][X] = TCharInfo{GetCharAt(X, Y), GetAttrAt(X, Y)};
    }
  }
}

void ScreenRestore(const TScreenBuffer& AScreenBuffer) {
  for (uint8_t Y = 1; Y <= ScreenRows; Y++) {
    for (uint8_t X = 1; X <= ScreenColumns; X++) {
      FastWrite(std::string(1, AScreenBuffer[Y][X].Ch), X, Y, AScreenBuffer[Y][X].Attr);
    }
  }
}

void GotoXYAbs(uint16_t AXY) { ConsoleGotoXY((AXY & 0xFF) + 1, (AXY >> 8) + 1); }

uint16_t WhereXYAbs() {
  return static_cast<uint16_t>((ConsoleWhereX() - 1) + (ConsoleWhereY() - 1) * 256);
}

uint16_t ScreenSizeX() { return ScreenColumns; }
uint16_t ScreenSizeY() { return ScreenRows; }

void CursorHide() { ConsoleCursorOff(); }
void CursorShow() { ConsoleCursorOn(); }

void DefaultOnStatusBar() {
  constexpr uint8_t FrameAttr = 30;
  constexpr uint8_t TextAttr = 31;
  std::string Frame(80, ' ');
  for (const int32_t Column : {1, 29, 49, 63, 80}) Frame[Column - 1] = static_cast<char>(254);
  FastWrite(Frame, 1, 25, FrameAttr);
  FastWrite(PadRight(DoorDropInfo.RealName, 22), 3, 25, TextAttr);
  FastWrite(DoorProgramNameAndVersion, 31, 25, TextAttr);
  FastWrite(PadRight("Idle: " + SecToMS(SecondsIdle()), 11), 51, 25, TextAttr);
  FastWrite("Left: " + SecToHMS(DoorSecondsLeft()), 65, 25, TextAttr);
}

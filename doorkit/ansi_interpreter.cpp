// The local ANSI interpreter: shows text carrying ESC "[" ... sequences on
// the local console. It reads untrusted ANSI art, so every count is clamped
// to the window and the parameter state has a fixed upper size.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ansi.h"
#include "console.h"
#include "crt2.h"

namespace {

// P1 .. P256 are kept; later parameters of a longer list are dropped, so an
// endless list costs no memory.
constexpr std::size_t MaxAnsiParams = 256;
// Eleven significant digits already pass 2147483647, so more digits cannot
// change what the parameter counts as (0).
constexpr std::size_t MaxAnsiDigits = 11;

struct TAnsiState {
  TAnsiParserState AnsiParserState = TAnsiParserState::None;
  std::string AnsiBuffer;
  std::vector<int32_t> AnsiParams{0};
  uint8_t AnsiAttr = 7;
  int32_t AnsiXY = 257;
};

TAnsiState Ansi;

// ---- Parameters --------------------------------------------------------------

// The digits read so far as a number; 0 when it does not fit 32 bits signed.
int32_t BufferValue() {
  if (Ansi.AnsiBuffer.size() >= MaxAnsiDigits) return 0;
  int64_t Value = 0;
  for (const char Digit : Ansi.AnsiBuffer) Value = Value * 10 + (Digit - '0');
  return Value > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(Value);
}

// Leading zeros are dropped as they come, so the buffer holds only the
// significant digits and stops growing once the value has overflowed.
void AppendDigit(char ADigit) {
  if (Ansi.AnsiBuffer.empty() || Ansi.AnsiBuffer == "0") {
    Ansi.AnsiBuffer.assign(1, ADigit);
  } else if (Ansi.AnsiBuffer.size() < MaxAnsiDigits) {
    Ansi.AnsiBuffer.push_back(ADigit);
  }
}

void EndParam() {
  AddAnsiParam(BufferValue());
  Ansi.AnsiBuffer.assign(1, '0');
}

int32_t Param(std::size_t AIndex) {
  return AIndex < Ansi.AnsiParams.size() ? Ansi.AnsiParams[AIndex] : 0;
}

// The count of a move or line operation: P1, but at least 1.
int32_t Count() { return std::max<int32_t>(Param(1), 1); }

// ---- Cursor and lines ----------------------------------------------------------

int32_t WindowWidth() { return ConsoleWindowRight() - ConsoleWindowLeft() + 1; }
int32_t WindowHeight() { return ConsoleWindowBottom() - ConsoleWindowTop() + 1; }

// AFrom moved by ADelta rows or columns, kept within 1 .. ALimit; 64 bits so
// a huge count cannot overflow.
int32_t Clamped(int32_t AFrom, int64_t ADelta, int32_t ALimit) {
  return static_cast<int32_t>(std::clamp<int64_t>(AFrom + ADelta, 1, std::max(ALimit, 1)));
}

void CursorUp() { ConsoleGotoXY(ConsoleWhereX(), Clamped(ConsoleWhereY(), -Count(), WindowHeight())); }
void CursorDown() { ConsoleGotoXY(ConsoleWhereX(), Clamped(ConsoleWhereY(), Count(), WindowHeight())); }
void CursorRight() { ConsoleGotoXY(Clamped(ConsoleWhereX(), Count(), WindowWidth()), ConsoleWhereY()); }
void CursorLeft() { ConsoleGotoXY(Clamped(ConsoleWhereX(), -Count(), WindowWidth()), ConsoleWhereY()); }
void NextLine() { ConsoleGotoXY(1, Clamped(ConsoleWhereY(), Count(), WindowHeight())); }
void PreviousLine() { ConsoleGotoXY(1, Clamped(ConsoleWhereY(), -Count(), WindowHeight())); }

void CursorColumn() {
  if (Count() <= WindowWidth()) ConsoleGotoXY(Count(), ConsoleWhereY());
}

// Positions above 255 never name a cell, whatever the window's size.
void CursorPosition() {
  const int32_t Row = std::max<int32_t>(Param(1), 1);
  const int32_t Column = std::max<int32_t>(Param(2), 1);
  if (Row > 255 || Column > 255 || Row > WindowHeight() || Column > WindowWidth()) return;
  ConsoleGotoXY(Column, Row);
}

void EraseDisplay() {
  if (Param(1) == 2) ConsoleClrScr();
}

void EraseLine() {
  if (Param(1) == 0) ConsoleClrEol();
}

// More repeats than the rows from the cursor's row to the window's bottom
// change nothing further, so the count is cut to those rows.
int32_t LineRepeats() {
  return std::min<int32_t>(Count(), std::max<int32_t>(WindowHeight() - ConsoleWhereY() + 1, 0));
}

void InsertLines() {
  for (int32_t I = LineRepeats(); I > 0; I--) ConsoleInsLine();
}

void DeleteLines() {
  for (int32_t I = LineRepeats(); I > 0; I--) ConsoleDelLine();
}

void ShowCursor() {
  if (Param(1) == 25) ConsoleCursorOn();
}

void HideCursor() {
  if (Param(1) == 25) ConsoleCursorOff();
}

void SaveCursor() { Ansi.AnsiXY = ConsoleWhereX() + ConsoleWhereY() * 256; }

void RestoreCursor() { ConsoleGotoXY(Ansi.AnsiXY & 0xFF, (Ansi.AnsiXY >> 8) & 0xFF); }

// ---- Select graphic rendition ----------------------------------------------------

void SgrReset(int32_t) { SetTextAttr(7); }
void SgrBright(int32_t) { SetTextAttr(GetTextAttr() | 0x08); }
void SgrNotBright(int32_t) { SetTextAttr(GetTextAttr() & ~0x08); }
void SgrBlink(int32_t) { SetTextAttr(GetTextAttr() | 0x80); }
void SgrNoBlink(int32_t) { SetTextAttr(GetTextAttr() & ~0x80); }

void SgrSwap(int32_t) {
  const uint8_t Old = GetTextAttr();
  SetTextAttr(static_cast<uint8_t>(((Old >> 4) & 0x07) | ((Old & 0x07) << 4)));
}

void SgrConceal(int32_t) {
  Ansi.AnsiAttr = GetTextAttr();
  SetTextAttr(0);
}

void SgrReveal(int32_t) { SetTextAttr(Ansi.AnsiAttr); }

void SgrForeground(int32_t AParam) {
  const int32_t Bright = (GetTextAttr() & 0x0F) > 7 ? 8 : 0;
  SetTextColour(static_cast<uint8_t>(AnsiColours[AParam - 30] + Bright));
}

void SgrBackground(int32_t AParam) {
  SetTextBackground(static_cast<uint8_t>(AnsiColours[AParam - 40]));
}

struct TSgrAction {
  int32_t First, Last;
  void (*Act)(int32_t AParam);
};

// Parameters not listed (2-4, 9-21, 23, 24, 26, 29, 38, 39, 48 and above,
// negative ones) do nothing.
constexpr TSgrAction SgrActions[] = {
    {0, 0, SgrReset},       {1, 1, SgrBright},      {22, 22, SgrNotBright},
    {5, 6, SgrBlink},       {25, 25, SgrNoBlink},   {7, 7, SgrSwap},
    {27, 27, SgrSwap},      {8, 8, SgrConceal},     {28, 28, SgrReveal},
    {30, 37, SgrForeground}, {40, 47, SgrBackground},
};

void ApplySgr(int32_t AParam) {
  for (const TSgrAction& Action : SgrActions) {
    if (AParam >= Action.First && AParam <= Action.Last) {
      Action.Act(AParam);
      return;
    }
  }
}

void SelectGraphicRendition() {
  for (std::size_t I = 1; I < Ansi.AnsiParams.size(); I++) ApplySgr(Ansi.AnsiParams[I]);
}

// ---- Final bytes ----------------------------------------------------------------

struct TCodeAction {
  char Code;
  void (*Act)();
};

// Case-sensitive; any byte not listed ("n", "S", "T" among them) does nothing.
constexpr TCodeAction CodeActions[] = {
    {'A', CursorUp},      {'B', CursorDown},     {'C', CursorRight},   {'D', CursorLeft},
    {'E', NextLine},      {'F', PreviousLine},   {'G', CursorColumn},  {'H', CursorPosition},
    {'f', CursorPosition}, {'J', EraseDisplay},  {'K', EraseLine},     {'L', InsertLines},
    {'M', DeleteLines},   {'h', ShowCursor},     {'l', HideCursor},    {'m', SelectGraphicRendition},
    {'s', SaveCursor},    {'u', RestoreCursor},
};

// ---- The parser --------------------------------------------------------------------

constexpr char Esc = 27;

bool IgnoredInSequence(char AByte) {
  return AByte == ' ' || AByte == '<' || AByte == '=' || AByte == '>' || AByte == '?';
}

void OpenSequence() {
  Ansi.AnsiBuffer.assign(1, '0');
  Ansi.AnsiParams.resize(1);
  Ansi.AnsiParserState = TAnsiParserState::HaveBracket;
}

void SequenceByte(char AByte) {
  if (IgnoredInSequence(AByte)) return;
  if (AByte >= '0' && AByte <= '9') {
    AppendDigit(AByte);
    return;
  }
  EndParam();
  if (AByte == ';') return;
  Ansi.AnsiParserState = TAnsiParserState::None;
  HandleCode(AByte);
}

constexpr std::size_t NoRun = std::string::npos;

// Writes AText[ARunStart, AEnd) when a run is open, and closes it.
void WriteRun(const std::string& AText, std::size_t& ARunStart, std::size_t AEnd) {
  if (ARunStart != NoRun) ConsoleWrite(AText.substr(ARunStart, AEnd - ARunStart));
  ARunStart = NoRun;
}

}  // namespace

void AnsiInitialise() { Ansi = TAnsiState{}; }

// Plain text goes to the console in runs: from the run's first byte to the
// next ESC or the end of the call.
void AnsiWrite(const std::string& AText) {
  std::size_t RunStart = NoRun;
  for (std::size_t I = 0; I < AText.size(); I++) {
    const char Byte = AText[I];
    switch (Ansi.AnsiParserState) {
      case TAnsiParserState::None:
        if (Byte == Esc) {
          WriteRun(AText, RunStart, I);
          Ansi.AnsiParserState = TAnsiParserState::HaveEscape;
        } else if (RunStart == NoRun) {
          RunStart = I;
        }
        break;
      case TAnsiParserState::HaveEscape:
        if (Byte == '[') {
          OpenSequence();
        } else {
          Ansi.AnsiParserState = TAnsiParserState::None;
        }
        break;
      case TAnsiParserState::HaveBracket:
        SequenceByte(Byte);
        break;
    }
  }
  WriteRun(AText, RunStart, AText.size());
}

void AnsiWriteLn(const std::string& AText) { AnsiWrite(AText + "\r\n"); }

void HandleCode(char ACode) {
  for (const TCodeAction& Action : CodeActions) {
    if (Action.Code == ACode) {
      Action.Act();
      return;
    }
  }
}

void AddAnsiParam(int32_t AValue) {
  if (Ansi.AnsiParams.size() <= MaxAnsiParams) Ansi.AnsiParams.push_back(AValue);
}

/*
 * Wraps the door output in the game's colour, cursor and prompt calls, and adds small date, line
 * and text helpers. Each prompt writes coloured pieces through Emu_Color, which sets foreground
 * and background together. It then loops on DoorReadKey, upper-casing every key with UpKey, until
 * one of its accepted letters arrives; any other key is ignored without echo.
 */
#include "helpers.h"

#include <cstdlib>

#include "door.h"
#include "platform.h"

namespace {

constexpr char kEnter = 13;

struct PromptPiece {
  uint8_t Colour;
  const char* Text;
};

constexpr PromptPiece kYesNoPrompt[] = {
    {15, " ["}, {12, "Y"}, {15, ","}, {14, "n"}, {15, "] "},
};

constexpr PromptPiece kYesNoQuitPrompt[] = {
    {15, " ["}, {12, "Y"}, {15, ","}, {14, "n"}, {15, ","}, {11, "q"}, {15, "] "},
};

template <size_t N>
void WritePrompt(const PromptPiece (&APieces)[N]) {
  for (const PromptPiece& piece : APieces) {
    Emu_Color(piece.Colour, 0);
    DoorWrite(piece.Text);
  }
}

// A single digit gets a leading zero, so 7 becomes "07", while 12 stays "12".
std::string TwoDigits(int32_t AValue) {
  const std::string text = std::to_string(AValue);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

void Emu_Color(uint8_t Foreground, uint8_t Background) {
  DoorTextColour(Foreground);
  DoorTextBackground(Background);
}

void Emu_ClearScreen() { DoorClrScr(); }

void Emu_GotoXY(uint8_t XCoord, uint8_t YCoord) { DoorGotoXY(XCoord, YCoord); }

// Writes the raw ANSI erase-to-end-of-line sequence.
void Emu_ClearToEndOfLine() { DoorWrite("\x1b[K"); }

void GetCR(uint8_t C) {
  Emu_Color(C, 0);
  DoorWrite(" Press Any Key.. ");
  DoorReadKey();
}

void GetYN(bool& YHit) {
  WritePrompt(kYesNoPrompt);
  YHit = false;
  for (;;) {
    char key = UpKey(DoorReadKey());
    // Enter is turned into Y before the comparisons, so it confirms yes; GetYNQ has no such
    // mapping.
    if (key == kEnter) key = 'Y';
    if (key == 'N') {
      DoorWriteLn("No");
      YHit = false;
      return;
    }
    if (key == 'Y') {
      DoorWriteLn("Yes");
      YHit = true;
      return;
    }
  }
}

void GetYNQ(bool& YHit, bool& Aborted, bool PromptOn) {
  Aborted = false;
  if (PromptOn) WritePrompt(kYesNoQuitPrompt);
  YHit = false;
  for (;;) {
    const char key = UpKey(DoorReadKey());
    if (key == 'Y') {
      DoorWriteLn("Yes");
      YHit = true;
      return;
    }
    if (key == 'N') {
      DoorWriteLn("No");
      YHit = false;
      return;
    }
    if (key == 'Q') {
      DoorWriteLn("Quit");
      Aborted = true;
      return;
    }
  }
}

void GetEnterKeyNC() {
  while (DoorReadKey() != kEnter) {
  }
}

std::string Date() {
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(PlatformNow(), year, month, day);
  const std::string yearText = std::to_string(year);
  // Keeps the year's third and fourth digits; a year of two digits or fewer gives an empty year
  // part.
  const std::string shortYear = yearText.size() > 2 ? yearText.substr(2, 2) : "";
  return TwoDigits(month) + "/" + TwoDigits(day) + "/" + shortYear;
}

void DrawLine(int32_t Size) {
  for (int32_t i = 0; i < Size; ++i) DoorWrite("\xCD");
}

int32_t Min(int32_t A, int32_t B) { return A < B ? A : B; }

// Subtracting 32 maps ASCII a to z onto A to Z; every other byte passes unchanged.
char UpKey(char AKey) { return AKey >= 'a' && AKey <= 'z' ? static_cast<char>(AKey - 32) : AKey; }

void RandomizeFromClock() {
  // Only whether the variable is set matters here; its value is not read.
  if (std::getenv("DOORKIT_TEST_SEED") == nullptr) PlatformRandomize();
}

std::string TrimmedName(const std::string& AName) {
  size_t end = AName.size();
  while (end > 0 && static_cast<unsigned char>(AName[end - 1]) <= 32) --end;
  return AName.substr(0, end);
}

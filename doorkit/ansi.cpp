// ANSI sequence builders: pure functions returning the bytes of one control
// sequence (or a short run of them) for the caller's terminal.
#include "ansi.h"

#include "crt2.h"

const int32_t AnsiColours[8] = {0, 4, 2, 6, 1, 5, 3, 7};

namespace {

std::string Csi(const std::string& ABody) { return "\x1b[" + ABody; }

std::string CursorMove(uint8_t ACount, char AFinal) {
  return Csi(std::to_string(ACount) + AFinal);
}

std::string ForegroundCode(uint8_t AColour) { return std::to_string(30 + AnsiColours[AColour & 7]); }

}  // namespace

std::string AnsiClrScr() { return Csi("2J") + AnsiGotoXY(1, 1); }

std::string AnsiClrEol() { return Csi("K"); }

std::string AnsiCursorUp(uint8_t ACount) { return CursorMove(ACount, 'A'); }

std::string AnsiCursorDown(uint8_t ACount) { return CursorMove(ACount, 'B'); }

std::string AnsiCursorRight(uint8_t ACount) { return CursorMove(ACount, 'C'); }

std::string AnsiCursorLeft(uint8_t ACount) { return CursorMove(ACount, 'D'); }

std::string AnsiCursorSave() { return Csi("s"); }

std::string AnsiCursorRestore() { return Csi("u"); }

std::string AnsiGotoXY(uint8_t AX, uint8_t AY) {
  return Csi(std::to_string(AY) + ";" + std::to_string(AX) + "f");
}

// Relative moves that the terminal's clamping at the edge makes absolute.
std::string AnsiGotoX(uint8_t AX) {
  std::string text = AnsiCursorLeft(255);
  if (AX > 1) text += AnsiCursorRight(static_cast<uint8_t>(AX - 1));
  return text;
}

std::string AnsiGotoY(uint8_t AY) {
  std::string text = AnsiCursorUp(255);
  if (AY > 1) text += AnsiCursorDown(static_cast<uint8_t>(AY - 1));
  return text;
}

// A dark colour resets the rendition (bold, blink and background with it),
// so the shadow's background is sent again after it.
std::string AnsiTextColour(uint8_t AColour) {
  const uint8_t colour = AColour % 16;
  if (colour < 8) {
    return Csi("0;" + ForegroundCode(colour) + "m") +
           AnsiTextBackground(static_cast<uint8_t>(GetTextAttr() >> 4));
  }
  return Csi("1;" + ForegroundCode(colour) + "m");
}

std::string AnsiTextBackground(uint8_t AColour) {
  return Csi(std::to_string(40 + AnsiColours[AColour % 8]) + "m");
}

std::string AnsiTextAttr(uint8_t AAttr) {
  return AnsiTextColour(AAttr & 15) + AnsiTextBackground(static_cast<uint8_t>(AAttr >> 4));
}

std::string AnsiBlink(bool ABlink) {
  if (ABlink) return Csi("5m");
  const uint8_t shadow = GetTextAttr();
  return Csi("0m") + AnsiTextBackground(static_cast<uint8_t>(shadow >> 4)) +
         AnsiTextColour(shadow & 15);
}

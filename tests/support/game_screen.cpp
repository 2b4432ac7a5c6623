/*
 * Plays a caller's screen from door output. Feed carries a parse state across calls, so a sequence
 * split between two calls still parses. It walks each byte through plain text, ESC, CSI
 * parameters, telnet IAC and the IAC option byte. Printable bytes go into the cell grid with the
 * current colours, and each CSI final letter goes to RunCsi. Parameters collect in Params as
 * digits and semicolons, and Param and Sgr split them again when needed. The cursor is 0-based
 * inside, while Row, Foreground, Background and FindRow take 1-based positions. GamePlainText
 * strips the same sequences in a separate pass that keeps no state.
 */
#include "game_screen.h"

#include <cstdlib>
#include <vector>

namespace {

// ANSI colour numbers and PC colour numbers map onto each other both ways.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// "5;;12" gives {5, -1, 12}: the appended ';' closes the last field, so an empty Params gives
// {-1}, and -1 marks a field the caller must fill with a default.
std::vector<int> SplitParams(const std::string& AText) {
  std::vector<int> values;
  std::string part;
  for (char c : AText + ";") {
    if (c == ';') {
      values.push_back(part.empty() ? -1 : std::atoi(part.c_str()));
      part.clear();
    } else {
      part += c;
    }
  }
  return values;
}

int Clamp(int AValue, int ALow, int AHigh) {
  return AValue < ALow ? ALow : (AValue > AHigh ? AHigh : AValue);
}

}  // namespace

GameScreen::GameScreen() = default;

void GameScreen::Feed(const std::string& ABytes) {
  for (const char c : ABytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    switch (Parse) {
      case State::Text:
        if (byte == 27) {
          Parse = State::Escape;
        } else if (byte == 255) {
          Parse = State::Iac;
        } else if (c == '\r') {
          Column = 0;
        } else if (c == '\n') {
          LineFeed();
        } else {
          Put(c);
        }
        break;
      case State::Escape:
        // The byte after ESC is always consumed; anything but '[' is simply dropped.
        Parse = c == '[' ? State::Csi : State::Text;
        Params.clear();
        break;
      case State::Csi:
        // Any byte other than a digit or ';' ends the sequence and is taken as its final letter;
        // finals RunCsi does not know are ignored.
        if ((c >= '0' && c <= '9') || c == ';') {
          Params += c;
        } else {
          RunCsi(c);
          Parse = State::Text;
        }
        break;
      case State::Iac:
        // IAC IAC stands for one literal 255, which is drawn.
        if (byte == 255) {
          Put(c);
          Parse = State::Text;
        } else {
          // WILL, WONT, DO and DONT (251 to 254) carry one option byte, which IacOption swallows;
          // other commands are two bytes long.
          Parse = byte >= 251 ? State::IacOption : State::Text;
        }
        break;
      case State::IacOption:
        Parse = State::Text;
        break;
    }
  }
}

void GameScreen::Put(char AChar) {
  // The wrap waits for the next character: writing column 80 leaves Column at 80, so a following
  // CR LF does not leave a blank row.
  if (Column >= Width) {
    Column = 0;
    LineFeed();
  }
  Cells[Line][Column] = Cell{AChar, CurrentForeground(), Back};
  ++Column;
}

void GameScreen::LineFeed() {
  if (Line < Height - 1) {
    ++Line;
    return;
  }
  // On the bottom row the screen scrolls: each row moves up one, the top row is lost, and Line
  // stays at 24.
  for (int r = 1; r < Height; ++r) {
    for (int c = 0; c < Width; ++c) Cells[r - 1][c] = Cells[r][c];
  }
  for (int c = 0; c < Width; ++c) Cells[Height - 1][c] = Cell{};
}

int GameScreen::Param(size_t AIndex, int ADefault) const {
  const std::vector<int> values = SplitParams(Params);
  // A missing or empty field gives ADefault, so for ESC[;5H row 1 and column 5 are used.
  return AIndex < values.size() && values[AIndex] >= 0 ? values[AIndex] : ADefault;
}

void GameScreen::RunCsi(char AFinal) {
  switch (AFinal) {
    case 'J':
      // Clears the whole screen whatever the parameter, keeping the current background and leaving
      // the cursor in place.
      for (auto& row : Cells) {
        for (auto& cell : row) cell = Cell{' ', 7, Back};
      }
      break;
    case 'H':
    case 'f':
      Line = Clamp(Param(0, 1) - 1, 0, Height - 1);
      Column = Clamp(Param(1, 1) - 1, 0, Width - 1);
      break;
    case 'A':
      Line = Clamp(Line - Param(0, 1), 0, Height - 1);
      break;
    case 'B':
      Line = Clamp(Line + Param(0, 1), 0, Height - 1);
      break;
    case 'C':
      Column = Clamp(Column + Param(0, 1), 0, Width - 1);
      break;
    case 'D':
      Column = Clamp(Column - Param(0, 1), 0, Width - 1);
      break;
    case 'K':
      // Always clears from the cursor to the end of the line, whatever the parameter.
      for (int c = Column; c < Width; ++c) Cells[Line][c] = Cell{' ', 7, Back};
      break;
    case 'm':
      Sgr();
      break;
    case 's':
      SavedColumn = Column;
      SavedLine = Line;
      break;
    case 'u':
      Column = SavedColumn;
      Line = SavedLine;
      break;
    default:
      break;
  }
}

void GameScreen::Sgr() {
  for (const int value : SplitParams(Params)) {
    // An empty field counts as 0, so ESC[m resets.
    const int code = value < 0 ? 0 : value;
    if (code == 0) {
      Fore = 7;
      Back = 0;
      Bold = false;
    } else if (code == 1) {
      Bold = true;
    } else if (code == 22) {
      Bold = false;
    } else if (code >= 30 && code <= 37) {
      // 31 picks kAnsiToPc[1], which is 4.
      Fore = kAnsiToPc[code - 30];
    } else if (code >= 40 && code <= 47) {
      Back = kAnsiToPc[code - 40];
    }
  }
}

uint8_t GameScreen::CurrentForeground() const {
  // Bold adds 8, so bold with ANSI 31 gives 12.
  return static_cast<uint8_t>(Fore + (Bold ? 8 : 0));
}

std::string GameScreen::Row(int ARow) const {
  std::string text;
  for (int c = 0; c < Width; ++c) text += Cells[ARow - 1][c].Ch;
  const size_t end = text.find_last_not_of(' ');
  // A row of blanks gives "".
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

uint8_t GameScreen::Foreground(int AColumn, int ARow) const {
  return Cells[ARow - 1][AColumn - 1].Fore;
}

uint8_t GameScreen::Background(int AColumn, int ARow) const {
  return Cells[ARow - 1][AColumn - 1].Back;
}

int GameScreen::FindRow(const std::string& AText) const {
  for (int r = 1; r <= Height; ++r) {
    // A match must lie within one row; text spanning two rows is not found.
    if (Row(r).find(AText) != std::string::npos) return r;
  }
  return 0;
}

std::string GamePlainText(const std::string& ABytes) {
  std::string text;
  size_t i = 0;
  while (i < ABytes.size()) {
    const uint8_t byte = static_cast<uint8_t>(ABytes[i]);
    // ESC not followed by '[' is kept as text. After ESC[ the digits and semicolons are skipped,
    // then one more byte, the final.
    if (byte == 27 && i + 1 < ABytes.size() && ABytes[i + 1] == '[') {
      i += 2;
      while (i < ABytes.size() && ((ABytes[i] >= '0' && ABytes[i] <= '9') || ABytes[i] == ';')) ++i;
      ++i;
    } else if (byte == 255 && i + 1 < ABytes.size()) {
      const uint8_t next = static_cast<uint8_t>(ABytes[i + 1]);
      if (next == 255) text += ABytes[i];
      // IAC IAC yields one 255. Option commands (251 to 254) take three bytes, other commands two,
      // and an IAC at the very end is kept as a character.
      i += next >= 251 && next != 255 ? 3 : 2;
    } else {
      text += ABytes[i];
      ++i;
    }
  }
  return text;
}

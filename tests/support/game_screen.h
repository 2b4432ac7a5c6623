// A small 80x25 ANSI terminal for the game's tests: it plays the caller's
// screen from the bytes the door sent (telnet commands skipped), so a test
// can ask what a row reads and in which colours.
#pragma once

#include <cstdint>
#include <string>

class GameScreen {
 public:
  static constexpr int Width = 80;
  static constexpr int Height = 25;

  GameScreen();
  void Feed(const std::string& ABytes);

  // Row ARow (1-based) with its trailing blanks removed.
  std::string Row(int ARow) const;
  // PC colour numbers of one cell (1-based column and row).
  uint8_t Foreground(int AColumn, int ARow) const;
  uint8_t Background(int AColumn, int ARow) const;
  int CursorColumn() const { return Column + 1; }
  int CursorRow() const { return Line + 1; }
  // Foreground and background that the next character would get.
  uint8_t CurrentForeground() const;
  uint8_t CurrentBackground() const { return Back; }
  // The first row that holds AText, or 0.
  int FindRow(const std::string& AText) const;

 private:
  enum class State { Text, Escape, Csi, Iac, IacOption };
  struct Cell {
    char Ch = ' ';
    uint8_t Fore = 7;
    uint8_t Back = 0;
  };

  void Put(char AChar);
  void LineFeed();
  void RunCsi(char AFinal);
  void Sgr();
  int Param(size_t AIndex, int ADefault) const;

  Cell Cells[Height][Width];
  int Column = 0;
  int Line = 0;
  int SavedColumn = 0;
  int SavedLine = 0;
  uint8_t Fore = 7;  // without the bold bit
  bool Bold = false;
  uint8_t Back = 0;
  State Parse = State::Text;
  std::string Params;
};

// The bytes with every ANSI sequence and telnet command removed.
std::string GamePlainText(const std::string& ABytes);

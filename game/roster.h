// The game's data: the player record, the roster with its count and the
// caller's and opponent's indexes, the car and engine tables, and the roster
// file "Plyrfile.dta" shared by every node.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t MaxPlayers = 300;
constexpr int32_t RacePerDay = 10;
constexpr size_t NameLength = 24;
constexpr size_t FieldLength = 255;

// Money in the game's files is held within MoneyLimit either way: beyond it a
// double no longer counts whole dollars, and the digits of a larger amount
// would push a saved line past the FieldLength characters that are read.
constexpr double MoneyLimit = 1e15;
double StoredMoney(double AMoney);

// A player name of at most NameLength characters; CutName makes one.
using NameStr = std::string;
NameStr CutName(const std::string& AText);

struct Players {
  NameStr Name;
  double Money = 0;
  uint8_t Car = 0;
  uint8_t Engine = 0;  // outside 1..9: a blown engine
  int32_t Fuel = 0;
  int32_t Tires = 0;
  int32_t EngineWear = 0;
  double Wager = 0;  // in memory only, never stored
  uint16_t Won = 0;
  uint16_t Lost = 0;
  int32_t RaceCnt = 0;
  std::string PlyrDate;
  // The slot this record had when the roster file was last read or written,
  // 0 for a record made since; SavePlayers merges by it.
  int32_t Origin = 0;
};

// The roster, slots 1..MaxPlayers (slot 0 exists but is never a player). An
// index outside 0..MaxPlayers is a broken invariant and stops the program.
struct PlayerStat {
  Players& operator[](int32_t AIndex);
  const Players& operator[](int32_t AIndex) const;
  std::array<Players, MaxPlayers + 1> Slots;
};

// The roster state. The roster is saved from the exit chain, which runs after
// static destructors may have run, so these live on the heap, never freed.
extern PlayerStat& Player;
extern int32_t PlayerCnt;
extern int32_t PN;
extern int32_t PN2;
extern NameStr& PName;
extern bool NewGame;
extern uint8_t TypWager;
extern uint8_t Car1C;
extern uint8_t Car2C;

// A table indexed 1..9; other indexes (a damaged roster line can hold any car
// or engine number) give an empty name and a price of 0.
struct CmdArray {
  std::string operator[](int32_t AIndex) const;
  std::array<const char*, 9> Items;
};
struct PriceArray {
  int32_t operator[](int32_t AIndex) const;
  std::array<int32_t, 9> Items;
};
using CarCost = PriceArray;
using EngCost = PriceArray;

extern const CmdArray CarType;    // names padded to 15 characters
extern const CarCost CarPrice;
extern const CmdArray EnginType;  // names padded to 13 characters
extern const EngCost EngPrice;

extern const char* const RosterFileName;  // "Plyrfile.dta"
extern const char* const RosterLockName;  // "Plyrfile.lck"

// Loads the roster file; a missing one starts a new roster and sets NewGame.
void GetPlayers();
// Merges this session's changes into the roster file (see roster.cpp).
void SavePlayers();
// Writes Player[1..PlayerCnt] as the whole roster, replacing the file: a new
// roster, when the file was missing or a new game starts.
void ReplacePlayers();
bool PlayerFound();
void ShellSort(PlayerStat& SortList, int32_t Count);
void ResetPuter(int32_t PN2);
void InitPlayer();
void SplitString(const std::string& Input, const std::string& Delimiter,
                 std::vector<std::string>& Fields, bool& Success);

// One roster line as SavePlayers writes it, with its LF.
std::string RosterLine(const Players& APlayer);
// One roster line (without its line end) to a record; false with the
// message to show when the line is refused.
bool ParseRosterLine(const std::string& ALine, Players& ARecord, std::string& AMessage);

// True when the roster in memory differs from what was last read or written.
bool RosterChanged();
// From now on every end of the process saves a changed roster (a hang-up, an
// idle time-out and the end of the caller's time end it from inside the key
// wait, without returning to the game).
void KeepRosterOnExit();
// Gives PN2 a computer opponent when the roster holds none: a new one in the
// next free slot, or, in a full roster, another player's record.
void RestoreComputer();

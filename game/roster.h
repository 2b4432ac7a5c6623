// The game's data: the player record, the roster with its count and the
// caller's and opponent's indexes, the car and engine tables, and the roster
// file "Plyrfile.dta" shared by every node.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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
  // In memory only: which of the car's conditions this session set since the
  // roster file was last read or written (see SetCondition).
  uint8_t ConditionsSet = 0;
  // In memory only: this session set the engine since then (see SetEngine).
  bool EngineSet = false;
  // Only in the copy a save merges: the caller's or the opponent's record,
  // which this session goes on to change. Among records loaded alike it is
  // paired first, like a changed one, so that a record another node changed
  // meanwhile is not taken for it.
  bool Held = false;
};

// Fuel, tires and engine wear, in percent. A race's wear only uses them up; a
// full tank, new tires, a bought or blown engine, a sabotage and the computer's
// crew set them, through SetCondition, so that the merging save keeps the
// value set instead of moving the file's value by the difference.
using Condition = int32_t Players::*;
void SetCondition(Players& ARecord, Condition ACondition, int32_t AValue);
bool ConditionSet(const Players& ARecord, Condition ACondition);
// An engine bought, blown or sabotaged: the engine and its wear are set
// together, and the merging save keeps both as set, even where the engine is
// the model the file already holds.
void SetEngine(Players& ARecord, uint8_t AEngine, int32_t AWear);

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
// The caller's and the opponent's slots. A save moves them with their
// records. When a save leaves a record out (a full roster had no room for
// the caller's new record, or another node's new game removed it) its index
// becomes 0: slot 0 is never a player, so a change through it reaches nobody.
// After any save mid-visit, check CallerInRoster() before using the caller's
// record, and give PN2 a new opponent (RestoreComputer) when it is 0.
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
// Both are decided under the roster lock, from the file as it is then.
void GetPlayers();

// The merging save. Several nodes load the roster at their start and save it
// at each change during their visits (LockedStep) and at their end; each
// save is one locked read-merge-write of the file as the other nodes have
// left it:
// - Identity: a record is known by its name and creation date, found
//   through the slot it was loaded from (Players::Origin). Among records
//   sharing both (callers without a name), it is the one still stored
//   exactly as loaded, wherever another node's sort moved it; where several
//   were loaded alike, those this session changed take such records first,
//   so that its change and another node's land on two records, not one.
//   Those left without one go by their place among the rest of that group.
//   A new record whose name another node has meanwhile saved takes that
//   record: the same player on two nodes is one player.
// - Amounts by difference: money, won, lost and the race count move by what
//   this session moved them, so both nodes' winnings count. So do fuel,
//   tires and wear that this session only used up, held between 0 and 100
//   (or the file's value, where that is above 100): a race on one node after
//   a sabotage on another leaves the sabotage and counts the race.
// - Settings only where changed: fuel, tires and wear that this session set
//   (SetCondition) and an engine it set (SetEngine) take the value set; car,
//   engine, name and date take this session's value only where this session
//   changed them.
// - Removed stays removed: a record this session knows that is gone from the
//   file (a new game) is not written back.
// - Order: the file keeps the order of memory, this session's new records
//   among the others (a sort puts them where their money ranks them); a
//   record that other nodes added meanwhile stays after the nearest record
//   before it in the file that this session knows (first, when none is).
// - Full roster: records already in the file are never dropped; new records
//   that find no room are left out, with a one-line message.
// - Indexes: memory, PN and PN2 follow the merged file (see PN above).
// Memory and the baseline follow the file as soon as it is replaced, and
// nothing is written to the caller while the lock is held.
void SavePlayers();
// The merging save, at once, when there is anything to save
// (RosterChanged). A change checked against the stored record (a purchase, a
// hire, a race and a live race's result) goes through LockedStep instead. A
// failure is told at the cursor, as SavePlayers tells it.
void SaveChange();
// An action checked against the roster as stored (a purchase, a hire, a
// race taken or settled) in one locked step, so that one player on two
// nodes cannot spend the same money or the same race twice: under the roster
// lock the file is read, this session's unsaved changes are laid over it by
// the merging save's rules, and memory, PN and PN2 follow it; then AStep
// checks the records in memory, now as stored, and makes its change there
// (true) or refuses (false); what results is written before the lock goes.
// A refusal undoes whatever AStep changed, so memory stays the roster as
// stored and the step adds nothing to the file. AStep never talks to the
// caller. Failed: the caller's record is gone (see PN) or the file could not
// be read or written, told at the cursor as SavePlayers tells it; memory is
// then as it was before the step. A session that never read the roster file
// has only memory to check against.
enum class StepResult { Done, Refused, Failed };
using RosterStep = std::function<bool()>;
StepResult LockedStep(const RosterStep& AStep);
// Why the last save that left the caller's record out (PN 0) did so.
enum class LeftOut { RosterFull, NewGame };
LeftOut CallerLeftOut();
// The computer opponent's record is the one named exactly as ResetPuter
// names it, "Computer" and 16 blanks. Every other name is a player's:
// "Computer" itself (a caller's alias) and names that merely hold the word.
bool IsComputerName(const std::string& AName);
bool PlayerFound();
// True while PN names a record of the roster.
bool CallerInRoster();
void ShellSort(PlayerStat& SortList, int32_t Count);
// Every sort of the roster in memory: ShellSort over Player[1..PlayerCnt],
// with PN and PN2 moved along with their records; then PlayerFound finds the
// caller by name and the computer again. A caller it cannot find (no name to
// look for) keeps the record followed through the sort, and " Data File
// Error..." goes to the local console.
void SortRoster();
// Fills slot PN2 with a fresh computer. Over a computer record the slot keeps
// its Origin, so the next save changes that record instead of adding a
// second one; over a player's record the computer is a new record and the
// save keeps the player.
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

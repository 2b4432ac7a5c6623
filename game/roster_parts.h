// The roster's pieces shared by its files: the file format, the merge and
// the fresh records. The game itself uses roster.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "roster.h"

// A roster apart from the slots: index 0 unused, like the roster's slots.
using Roster = std::vector<Players>;

// The car's conditions; the bit of each in Players::ConditionsSet is 1 << its
// index here.
constexpr Condition kConditions[] = {&Players::Fuel, &Players::Tires, &Players::EngineWear};

// True when A and B hold the same values in every field the file stores.
bool SameStoredFields(const Players& A, const Players& B);
// True when this session changed AMine since it was read or written as
// ALoaded: a stored field, or a condition or the engine set, even to the
// value it had.
bool ChangedSince(const Players& AMine, const Players& ALoaded);

enum class ReadResult { Read, Missing, OpenFailed, ReadFailed };

// Reads at most MaxPlayers entries of the roster file, each with its Origin
// (its line among the entries). The lines it refuses and a failure add their
// one-line messages to AMessages, for the caller once no lock is held.
// APastLimit gets the file's bytes after the last entry read when the limit
// stopped the reading (a sysop's merge of two rosters): the game does not
// play them, and every write puts them back as they were.
ReadResult ReadRoster(Roster& ARoster, std::vector<std::string>& AMessages,
                      std::string& APastLimit);
// How many of those lines read as records.
int32_t RecordsPastLimit(const std::string& APastLimit);
// The roster file's text for ARoster, the lines past the limit after it.
std::string RosterText(const Roster& ARoster, const std::string& APastLimit);

struct MergeResult {
  Roster Merged;
  std::vector<int32_t> NewSlot;  // memory slot -> slot in Merged, 0 when left out
  int32_t NewRecordsDropped = 0;
};
// Lays this session's roster (AMemory, loaded as ABaseline) over the file as
// it is now (ACurrent); the rules are in roster.h.
MergeResult MergeRoster(const Roster& ABaseline, const Roster& AMemory, const Roster& ACurrent);
// Where the record of slot ASlot went; 0 when the merge left it out.
int32_t RemapSlot(const std::vector<int32_t>& ANewSlot, int32_t ASlot);

// The record InitPlayer makes for a new caller.
Players FreshPlayer(const NameStr& AName, const std::string& ADate);

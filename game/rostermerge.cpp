// The merging save's rules (see roster.h): this session's changes laid over
// the roster file as other nodes have left it.
#include <algorithm>
#include <map>
#include <utility>

#include "roster_parts.h"

namespace {

// A record is known by its name and creation date; among records that share
// both, by its stored contents, and failing that by its place in that group.
using RecordKey = std::pair<std::string, std::string>;
using KeyIndex = std::map<RecordKey, std::vector<size_t>>;

RecordKey KeyOf(const Players& ARecord) { return {ARecord.Name, ARecord.PlyrDate}; }

KeyIndex IndexByKey(const Roster& ARoster) {
  KeyIndex index;
  for (size_t i = 1; i < ARoster.size(); ++i) index[KeyOf(ARoster[i])].push_back(i);
  return index;
}

constexpr size_t kNone = 0;

// Pairs the baseline records of one name and date (ALoaded) with the current
// ones (ANow): first each with a record still stored exactly as loaded,
// which another node's sort may have moved but nobody changed; the rest by
// their order among the records left. Records loaded alike cannot be told
// apart by their contents: of those, the ones this session changed
// (AChangedHere, by baseline slot) take the unchanged records first, so that
// a change here and one made there to another of them stay two changes on
// two records. AFollows: baseline slot -> current.
void PairGroup(const Roster& ABaseline, const std::vector<size_t>& ALoaded,
               const Roster& ACurrent, const std::vector<size_t>& ANow,
               const std::vector<bool>& AChangedHere, std::vector<size_t>& AFollows) {
  std::vector<bool> taken(ANow.size(), false);
  for (const bool changedHere : {true, false}) {
    for (const size_t loaded : ALoaded) {
      if (AChangedHere[loaded] != changedHere) continue;
      for (size_t k = 0; k < ANow.size(); ++k) {
        if (taken[k] || !SameStoredFields(ABaseline[loaded], ACurrent[ANow[k]])) continue;
        taken[k] = true;
        AFollows[loaded] = ANow[k];
        break;
      }
    }
  }
  size_t k = 0;
  for (const size_t loaded : ALoaded) {
    if (AFollows[loaded] != kNone) continue;
    while (k < ANow.size() && taken[k]) ++k;
    if (k == ANow.size()) return;  // the rest are gone from the file
    taken[k] = true;
    AFollows[loaded] = ANow[k];
  }
}

// The slot a memory record was loaded from; kNone for a record made since.
size_t LoadedSlot(const Roster& ABaseline, const Players& AMine) {
  const size_t origin = static_cast<size_t>(AMine.Origin);
  return AMine.Origin > 0 && origin < ABaseline.size() ? origin : kNone;
}

// By baseline slot: this session changed the record loaded there.
std::vector<bool> ChangedHere(const Roster& ABaseline, const Roster& AMemory) {
  std::vector<bool> changed(ABaseline.size(), false);
  for (size_t i = 1; i < AMemory.size(); ++i) {
    const Players& mine = AMemory[i];
    const size_t loaded = LoadedSlot(ABaseline, mine);
    if (loaded == kNone) continue;
    if (mine.Held || ChangedSince(mine, ABaseline[loaded])) changed[loaded] = true;
  }
  return changed;
}

// Where each baseline record is in the current file; kNone: removed.
std::vector<size_t> FollowBaseline(const Roster& ABaseline, const Roster& AMemory,
                                   const Roster& ACurrent) {
  std::vector<size_t> follows(ABaseline.size(), kNone);
  const std::vector<bool> changedHere = ChangedHere(ABaseline, AMemory);
  const KeyIndex currentIndex = IndexByKey(ACurrent);
  for (const auto& [key, loaded] : IndexByKey(ABaseline)) {
    const auto now = currentIndex.find(key);
    if (now != currentIndex.end()) {
      PairGroup(ABaseline, loaded, ACurrent, now->second, changedHere, follows);
    }
  }
  return follows;
}

template <typename T>
T ChangedOrCurrent(const T& AMine, const T& ALoaded, const T& ACurrent) {
  return AMine == ALoaded ? ACurrent : AMine;
}

int32_t AddDelta(int32_t ACurrent, int32_t AMine, int32_t ALoaded) {
  const int64_t sum = static_cast<int64_t>(ACurrent) + AMine - ALoaded;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

// A condition this session set stands as set; one it only used up moves by
// the use from the file's value, never below 0 nor above 100 (or above the
// file's value, where that already is).
int32_t MergedCondition(int32_t ACurrent, int32_t ALoaded, int32_t AMine, bool ASet) {
  if (ASet) return AMine;
  if (AMine == ALoaded) return ACurrent;
  const int64_t moved = int64_t{ACurrent} + AMine - ALoaded;
  return static_cast<int32_t>(std::clamp<int64_t>(moved, 0, std::max<int64_t>(100, ACurrent)));
}

// This session's changes to one record, laid over the file's current record:
// amounts, counters and the conditions used up move by what this session
// moved them, the conditions set take the value set, the other fields take
// this session's value only where this session changed it.
Players ApplyChanges(const Players& ACurrent, const Players& ALoaded, const Players& AMine) {
  Players merged = ACurrent;
  if (AMine.Money != ALoaded.Money) merged.Money = ACurrent.Money + (AMine.Money - ALoaded.Money);
  merged.Won = static_cast<uint16_t>(ACurrent.Won + (AMine.Won - ALoaded.Won));
  merged.Lost = static_cast<uint16_t>(ACurrent.Lost + (AMine.Lost - ALoaded.Lost));
  merged.RaceCnt = AddDelta(ACurrent.RaceCnt, AMine.RaceCnt, ALoaded.RaceCnt);
  merged.Car = ChangedOrCurrent(AMine.Car, ALoaded.Car, ACurrent.Car);
  merged.Engine = AMine.EngineSet ? AMine.Engine
                                  : ChangedOrCurrent(AMine.Engine, ALoaded.Engine, ACurrent.Engine);
  for (const Condition condition : kConditions) {
    merged.*condition = MergedCondition(ACurrent.*condition, ALoaded.*condition,
                                        AMine.*condition, ConditionSet(AMine, condition));
  }
  merged.Name = ChangedOrCurrent(AMine.Name, ALoaded.Name, ACurrent.Name);
  merged.PlyrDate = ChangedOrCurrent(AMine.PlyrDate, ALoaded.PlyrDate, ACurrent.PlyrDate);
  merged.Wager = AMine.Wager;
  return merged;
}

// Where each memory record lands in the current file: the file slot of the
// record it was loaded as (kNone when that one is gone, or the record is
// new), or, for a new record, a record of the same name that another node
// saved meanwhile and nobody else claims.
struct Placement {
  std::vector<size_t> At;   // memory slot -> current slot, kNone for none
  std::vector<bool> IsNew;  // memory slot -> made since the last read or write
  std::vector<bool> Used;   // current slot -> taken by a memory record
};

Placement Place(const Roster& ABaseline, const Roster& AMemory, const Roster& ACurrent) {
  const std::vector<size_t> follows = FollowBaseline(ABaseline, AMemory, ACurrent);
  Placement place;
  place.At.assign(AMemory.size(), kNone);
  place.IsNew.assign(AMemory.size(), false);
  place.Used.assign(ACurrent.size(), false);
  for (size_t i = 1; i < AMemory.size(); ++i) {
    const size_t origin = LoadedSlot(ABaseline, AMemory[i]);
    if (origin == kNone) {
      place.IsNew[i] = true;
      continue;
    }
    const size_t at = follows[origin];
    if (at == kNone) continue;  // removed
    if (place.Used[at]) {  // a copy of a record already placed counts as a new one
      place.IsNew[i] = true;
      continue;
    }
    place.Used[at] = true;
    place.At[i] = at;
  }
  // The same player started on two nodes is one player: a new record takes
  // the one another node saved for its name. Records without a name are
  // sessions without a caller name, no player.
  for (size_t i = 1; i < AMemory.size(); ++i) {
    if (!place.IsNew[i] || AMemory[i].Name.empty()) continue;
    for (size_t at = 1; at < ACurrent.size(); ++at) {
      if (!place.Used[at] && ACurrent[at].Name == AMemory[i].Name) {
        place.Used[at] = true;
        place.At[i] = at;
        break;
      }
    }
  }
  return place;
}

// Room for this session's new records: the file's records all stay, those
// this session knows and those it does not.
int32_t RoomForNew(const Placement& APlace) {
  int32_t kept = 0;
  for (size_t i = 1; i < APlace.At.size(); ++i) kept += APlace.At[i] != kNone ? 1 : 0;
  for (size_t at = 1; at < APlace.Used.size(); ++at) kept += APlace.Used[at] ? 0 : 1;
  return MaxPlayers - kept;
}

// The file's records this session does not know, by the nearest record
// before them in the file that it does know (kNone: none, they lead).
std::vector<std::vector<size_t>> UnknownAfter(const Placement& APlace) {
  std::vector<std::vector<size_t>> after(APlace.Used.size() + 1);
  size_t known = kNone;
  for (size_t at = 1; at < APlace.Used.size(); ++at) {
    if (APlace.Used[at]) {
      known = at;
    } else {
      after[known].push_back(at);
    }
  }
  return after;
}

}  // namespace

bool ChangedSince(const Players& AMine, const Players& ALoaded) {
  return AMine.ConditionsSet != 0 || AMine.EngineSet || !SameStoredFields(AMine, ALoaded);
}

// The memory's records in memory order, the new ones among them while there
// is room (those another session removed, by a new game, stay out): so the
// file keeps the order a sort gave this session, which the bulletin written
// after the save shows. The file's records this session does not know keep
// their place after the record they followed in the file.
MergeResult MergeRoster(const Roster& ABaseline, const Roster& AMemory, const Roster& ACurrent) {
  const Placement place = Place(ABaseline, AMemory, ACurrent);
  const std::vector<std::vector<size_t>> unknownAfter = UnknownAfter(place);
  int32_t room = RoomForNew(place);
  MergeResult result;
  result.Merged.assign(1, Players{});
  result.NewSlot.assign(AMemory.size(), 0);
  const auto take = [&result](size_t AMemorySlot, const Players& ARecord) {
    result.Merged.push_back(ARecord);
    result.NewSlot[AMemorySlot] = static_cast<int32_t>(result.Merged.size()) - 1;
  };
  const auto takeUnknownAfter = [&](size_t AKnown) {
    for (size_t at : unknownAfter[AKnown]) result.Merged.push_back(ACurrent[at]);
  };
  takeUnknownAfter(kNone);
  for (size_t i = 1; i < AMemory.size(); ++i) {
    const size_t at = place.At[i];
    const Players& mine = AMemory[i];
    if (at != kNone) {
      const Players loaded =
          place.IsNew[i] ? FreshPlayer(mine.Name, mine.PlyrDate)
                         : ABaseline[static_cast<size_t>(mine.Origin)];
      take(i, ApplyChanges(ACurrent[at], loaded, mine));
      takeUnknownAfter(at);
    } else if (place.IsNew[i] && room > 0) {
      --room;
      take(i, mine);
    } else if (place.IsNew[i]) {
      ++result.NewRecordsDropped;
    }
  }
  return result;
}

int32_t RemapSlot(const std::vector<int32_t>& ANewSlot, int32_t ASlot) {
  if (ASlot < 1 || ASlot >= static_cast<int32_t>(ANewSlot.size())) return 0;
  return ANewSlot[static_cast<size_t>(ASlot)];
}

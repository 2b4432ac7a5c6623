// A caller for the race's tests who answers what the door shows, in step
// with the door: the door's once-a-second session check (on the fake clock)
// calls back into this caller, which reads what the door has sent so far
// and, when a step's bytes have arrived (after the bytes of the step
// before), types that step's keys before the door tests for a key. So a key
// "pressed on green" arrives at a known tick, and the race stays the same
// from run to run. The door end is the same in-process session as GameDoor's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e_session.h"

class RaceCaller {
 public:
  RaceCaller();
  ~RaceCaller();
  RaceCaller(const RaceCaller&) = delete;
  RaceCaller& operator=(const RaceCaller&) = delete;

  bool Open() const { return FSession.Open; }
  // Keys on their way before the routine reads.
  void Type(const std::string& AKeys) const;
  // Adds a step: once ATrigger (raw bytes) has arrived, run AThen (what
  // another node does at that moment, say), then type AKeys.
  void When(const std::string& ATrigger, const std::string& AKeys,
            std::function<void()> AThen = {});
  // Steps that have not been set off yet.
  size_t Pending() const { return FSteps.size() - FNext; }
  // Every byte received since the last call.
  std::string Output();

 private:
  struct Step {
    std::string Trigger;
    std::string Keys;
    std::function<void()> Then;
  };
  static void OnSessionCheck();
  void Receive();
  void RunSteps();

  TE2ESession FSession;
  std::vector<Step> FSteps;
  size_t FNext = 0;        // the next step
  size_t FSearchFrom = 0;  // in FAll, where the next trigger may start
  std::string FAll;        // every byte received
  size_t FTaken = 0;       // of FAll, what Output() has returned
};

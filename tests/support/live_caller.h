// A caller played on a thread of its own, for routines that must be answered
// while they run (a key after GO, a key during the lights): it waits for each
// step's text in what the door sent, then types that step's keys.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct CallerStep {
  std::string WaitFor;  // plain text; empty: type at once
  int Count = 1;        // the text's occurrences to wait for
  std::string Keys;
  std::function<void()> Before;  // run on the caller's thread before the keys go
};

class ScriptedCaller {
 public:
  ScriptedCaller(int ACallerFd, std::vector<CallerStep> ASteps);
  ~ScriptedCaller();
  ScriptedCaller(const ScriptedCaller&) = delete;
  ScriptedCaller& operator=(const ScriptedCaller&) = delete;

  // Stops reading once nothing more comes for a moment; the plain text
  // received, and whether every step ran.
  std::string Finish(bool* AAllSteps = nullptr);
  // Everything received, escapes and all (after Finish).
  const std::string& Bytes() const { return FBytes; }

 private:
  void Run();

  int FFd;
  std::vector<CallerStep> FSteps;
  std::atomic<bool> FStop{false};
  std::atomic<size_t> FDone{0};
  std::string FBytes;
  std::thread FThread;
};

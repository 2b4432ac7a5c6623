/*
 * The constructor starts a thread on Run. Run sends each step's keys once the plain text so far
 * holds the step's WaitFor text Count times, then reads more from the socket. Finish or the
 * destructor sets FStop and joins.
 */
#include "live_caller.h"

#include "game_e2e.h"
#include "game_screen.h"
#include "testio.h"

ScriptedCaller::ScriptedCaller(int ACallerFd, std::vector<CallerStep> ASteps)
    : FFd(ACallerFd), FSteps(std::move(ASteps)), FThread([this] { Run(); }) {}

ScriptedCaller::~ScriptedCaller() {
  FStop = true;
  if (FThread.joinable()) FThread.join();
}

void ScriptedCaller::Run() {
  size_t step = 0;
  bool ended = false;
  while (!FStop) {
    // Several steps can go in one pass when their texts have already arrived.
    while (step < FSteps.size() &&
           (FSteps[step].WaitFor.empty() ||
            GameCount(GamePlainText(FBytes), FSteps[step].WaitFor) >= FSteps[step].Count)) {
      if (FSteps[step].Before) FSteps[step].Before();
      TestSendAll(FFd, FSteps[step].Keys);
      FDone = ++step;
    }
    // After the door closes the socket, the loop only idles until FStop.
    if (ended) {
      TestSleepMs(5);
      continue;
    }
    if (!TestWaitReadable(FFd, 20)) continue;
    if (TestReadSome(FFd, FBytes) <= 0) ended = true;
  }
}

std::string ScriptedCaller::Finish(bool* AAllSteps) {
  FStop = true;
  if (FThread.joinable()) FThread.join();
  // FBytes is touched here only after the join, so the thread and Finish never share it at once.
  FBytes += TestReadAll(FFd, 50);
  if (AAllSteps != nullptr) *AAllSteps = FDone == FSteps.size();
  return GamePlainText(FBytes);
}

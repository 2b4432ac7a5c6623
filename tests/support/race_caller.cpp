#include "race_caller.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "comm.h"
#include "door.h"

namespace {

RaceCaller* Current = nullptr;

// Without a step to wait for, an hour without a key is a door stuck waiting.
constexpr int32_t kStuckSeconds = 3600;

}  // namespace

RaceCaller::RaceCaller() : FSession(E2EOpenSession()) {
  Current = this;
  // The idle check runs once a second while idle; its hook is the caller.
  DoorSession.MaxIdle = 0;
  DoorOnTimeOut = OnSessionCheck;
}

RaceCaller::~RaceCaller() {
  Current = nullptr;
  E2ECloseSession(FSession);
}

void RaceCaller::Type(const std::string& AKeys) const { E2ECallerTypes(FSession, AKeys); }

void RaceCaller::When(const std::string& ATrigger, const std::string& AKeys,
                      std::function<void()> AThen) {
  FSteps.push_back({ATrigger, AKeys, std::move(AThen)});
}

void RaceCaller::OnSessionCheck() {
  if (Current == nullptr) return;
  const size_t before = Current->FNext;
  Current->Receive();
  Current->RunSteps();
  if (Current->FNext == before && DoorSecondsIdle() > kStuckSeconds)
    throw std::runtime_error("waited for a key that never came");
}

void RaceCaller::Receive() {
  char buffer[4096];
  pollfd pfd{FSession.Caller, POLLIN, 0};
  while (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0) {
    const ssize_t got = read(FSession.Caller, buffer, sizeof buffer);
    if (got <= 0) return;
    FAll.append(buffer, static_cast<size_t>(got));
  }
}

// Typed keys are waited for at the door's end, so the door's key test that
// follows this check sees them.
void RaceCaller::RunSteps() {
  while (FNext < FSteps.size()) {
    const size_t at = FAll.find(FSteps[FNext].Trigger, FSearchFrom);
    if (at == std::string::npos) return;
    FSearchFrom = at + FSteps[FNext].Trigger.size();
    if (FSteps[FNext].Then) FSteps[FNext].Then();
    if (!FSteps[FNext].Keys.empty()) {
      E2ECallerTypes(FSession, FSteps[FNext].Keys);
      pollfd pfd{CommHandle(), POLLIN, 0};
      poll(&pfd, 1, 1000);
    }
    ++FNext;
  }
}

std::string RaceCaller::Output() {
  Receive();
  const std::string out = FAll.substr(FTaken);
  FTaken = FAll.size();
  return out;
}

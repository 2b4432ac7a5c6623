// What one race costs beyond its pacing. A race is paced by sleeping (three
// amber lights of 800 ms, then one race step per tick), so on the real clock
// its wall time should be its sleeps and little else, and its CPU time small.
// The caller presses a key before green: the opponent then runs every tick
// and needs exactly 17 ticks, so the sleeps are known in advance. The wall
// time runs from the ready answer to the closing "Press [Enter]"; the CPU
// time is the race's own thread over the whole race. Prints one line per
// race and exits non-zero when a race is above the bar.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config.h"
#include "door.h"
#include "e2e_session.h"
#include "game_support.h"
#include "platform.h"
#include "race.h"
#include "roster.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLightsMs = 3 * 800;
constexpr int kTicks = 17;
constexpr double kWallBar = 1.02;  // at most 2 % above the sleeps
constexpr double kCpuBar = 0.05;   // CPU seconds per race

double ThreadCpuSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The caller's end: reads everything, notes when "Press [Enter]" arrives
// and answers it with Enter.
class Caller {
 public:
  explicit Caller(const TE2ESession& ASession) : FSession(ASession) {
    FThread = std::thread([this] { Run(); });
  }
  ~Caller() {
    FStop = true;
    FThread.join();
  }
  int Prompts() const { return FPrompts; }
  Clock::time_point PromptTime() const { return FPromptTime.load(); }

 private:
  void Run() {
    std::string seen;
    char buffer[4096];
    while (!FStop) {
      pollfd pfd{FSession.Caller, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0) continue;
      const ssize_t got = read(FSession.Caller, buffer, sizeof buffer);
      if (got <= 0) return;
      seen.append(buffer, static_cast<size_t>(got));
      const size_t at = seen.find("Press [Enter]");
      if (at == std::string::npos) {
        if (seen.size() > 64) seen.erase(0, seen.size() - 64);
        continue;
      }
      FPromptTime = Clock::now();
      seen.erase(0, at + 1);
      E2ECallerTypes(FSession, "\r");
      ++FPrompts;
    }
  }

  const TE2ESession& FSession;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FPrompts{0};
  std::atomic<Clock::time_point> FPromptTime{};
};

void SetUpRoster() {
  PlayerCnt = 2;
  Player[1].Name = "Computer                ";
  Player[2].Name = "Bench";
  for (int32_t i = 1; i <= 2; ++i) {
    Player[i].Money = 10000;
    Player[i].Car = 5;
    Player[i].Engine = 5;
    Player[i].Fuel = 100;
    Player[i].Tires = 100;
    Player[i].EngineWear = 100;
    Player[i].Won = 0;
    Player[i].Lost = 0;
    Player[i].RaceCnt = 0;
  }
  PN = 2;
  PN2 = 1;
  BRec.UName = "Bench";
}

}  // namespace

int main(int argc, char** argv) {
  const int races = argc > 1 ? std::atoi(argv[1]) : 3;
  GameWorkDir dir;
  TE2ESession session = E2EOpenSession();
  if (!session.Open) {
    std::fprintf(stderr, "no session\n");
    return 2;
  }
  PlatformUseRealClock();
  DoorLastKey.Time = PlatformMonotonicNow();
  DoorSession.TimeOn = PlatformMonotonicNow();
  DoorSession.EventsTime = PlatformMonotonicNow();
  DelaySetting = 100;
  const double sleepsMs = kLightsMs + kTicks * DelaySetting;
  bool ok = true;
  {
    Caller caller(session);
    for (int race = 1; race <= races; ++race) {
      SetUpRoster();
      const int prompts = caller.Prompts();
      E2ECallerTypes(session, "Yx");  // yes, and a key before green
      const Clock::time_point start = Clock::now();
      const double cpuStart = ThreadCpuSeconds();
      DoRace();
      const double cpu = ThreadCpuSeconds() - cpuStart;
      while (caller.Prompts() == prompts) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const double wallMs =
          std::chrono::duration<double, std::milli>(caller.PromptTime() - start).count();
      if (Player[1].Won != 1) {
        std::fprintf(stderr, "race %d: the opponent did not win in %d ticks\n", race, kTicks);
        return 2;
      }
      const double ratio = wallMs / sleepsMs;
      const bool raceOk = ratio <= kWallBar && cpu < kCpuBar;
      ok = ok && raceOk;
      std::printf("race %d: wall %.1f ms over sleeps %.0f ms = %.4f (bar %.2f), CPU %.4f s (bar %.2f): %s\n",
                  race, wallMs, sleepsMs, ratio, kWallBar, cpu, kCpuBar, raceOk ? "ok" : "ABOVE THE BAR");
    }
  }
  E2ECloseSession(session);
  return ok ? 0 : 1;
}

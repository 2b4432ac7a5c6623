#include "platform.h"

#include <poll.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <vector>

// The build must ask for the 64-bit file and time interfaces (the project's
// CMake does): a 32-bit off_t or ino_t makes fstat fail on large file systems.
static_assert(sizeof(off_t) >= 8, "off_t is narrower than 64 bits: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(ino_t) >= 8, "ino_t is narrower than 64 bits: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) >= 8, "time_t is narrower than 64 bits: build with _TIME_BITS=64");

TExitProc ExitProc = nullptr;

namespace {

struct PlatformState {
  bool FakeClock = false;
  double FakeNow = 0.0;
  double FakeMonotonic = 0.0;
  bool StepPending = false;
  double StepAt = 0.0;  // on the fake monotonic clock
  double StepDays = 0.0;
  std::mt19937 Generator{0x4E495452u};  // fixed seed until someone seeds it
  std::vector<TExitProc> Finalisers;
  bool ExitChainRan = false;
};

PlatformState& State() {
  // Never destroyed: the exit chain and the finalisers run after static
  // destructors when main returns.
  static PlatformState& state = *new PlatformState();
  return state;
}

constexpr double kMsPerDay = 86400000.0;

// Days from 1 January of year 0 (proleptic Gregorian), Howard Hinnant's
// algorithm; portable to 32-bit because it stays in 32-bit ranges for
// the years the game sees.
constexpr int32_t DaysFromCivil(int32_t y, int32_t m, int32_t d) {
  y -= m <= 2;
  const int32_t era = (y >= 0 ? y : y - 399) / 400;
  const int32_t yoe = y - era * 400;
  const int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int32_t z, int32_t& y, int32_t& m, int32_t& d) {
  z += 719468;
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t doe = z - era * 146097;
  const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int32_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = yoe + era * 400 + (m <= 2);
}

// A compile-time constant, so other files' start-up code may already use it.
constexpr int32_t kEpochDays = DaysFromCivil(1899, 12, 30);

double RealNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  struct tm local;
  localtime_r(&secs, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, static_cast<int32_t>(ts.tv_nsec / 1000000));
}

double RealMonotonic() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (static_cast<double>(ts.tv_sec) * 1000.0 + ts.tv_nsec / 1e6) / kMsPerDay;
}

// ---- end signals -----------------------------------------------------------

constexpr int kEndSignals[] = {SIGHUP, SIGTERM};
volatile sig_atomic_t gEndSignal = 0;
struct sigaction gPreviousAction[2];
// Read inside the handler, so it must be a lock-free atomic: a plain
// function pointer read there is undefined behaviour.
std::atomic<TExitProc> gAbruptEndHook{nullptr};
static_assert(std::atomic<TExitProc>::is_always_lock_free,
              "the abrupt-end hook must be lock-free to be read in a signal handler");

int EndSignalSlot(int ASignal) { return ASignal == SIGHUP ? 0 : 1; }

// The interrupted code may be about to read errno, so it is kept.
void OnEndSignal(int ASignal) {
  const int savedErrno = errno;
  if (gEndSignal != 0) {
    // Asked twice: the process may be stuck away from any wait, so end it
    // the way it would have ended without us.
    if (TExitProc hook = gAbruptEndHook.load(std::memory_order_acquire)) hook();
    sigaction(ASignal, &gPreviousAction[EndSignalSlot(ASignal)], nullptr);
    raise(ASignal);
  } else {
    gEndSignal = ASignal;
  }
  errno = savedErrno;
}

void RunExitChain();

// The sleeps and waits are the safe points at which an asked-for end runs
// the exit chain (never from inside the chain itself).
void EndIfAsked() {
  if (gEndSignal != 0 && !State().ExitChainRan) Halt(0);
}

void RunExitChain() {
  PlatformState& st = State();
  if (st.ExitChainRan) return;
  st.ExitChainRan = true;
  while (ExitProc != nullptr) {
    TExitProc handler = ExitProc;
    ExitProc = nullptr;
    handler();
  }
  std::fflush(stdout);
  for (auto it = st.Finalisers.rbegin(); it != st.Finalisers.rend(); ++it) (*it)();
}

void OnTerminate() {
  std::string message = "unhandled failure";
  if (std::exception_ptr ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  PlatformUnhandledFailure(message);
}

// Reads the test-only environment variables and hooks the exit chain into
// the process's exit, once, before main runs.
struct PlatformStartup {
  PlatformStartup() {
    std::atexit(RunExitChain);
    std::set_terminate(OnTerminate);
    if (const char* clock = std::getenv("DOORKIT_TEST_CLOCK")) {
      char* end = nullptr;
      double start = std::strtod(clock, &end);
      if (end != clock) PlatformUseFakeClock(start);
    }
    if (const char* seed = std::getenv("DOORKIT_TEST_SEED")) {
      PlatformSetSeed(static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)));
    }
  }
};
PlatformStartup startup;

}  // namespace

double EncodeDateTime(int32_t AYear, int32_t AMonth, int32_t ADay, int32_t AHour, int32_t AMinute,
                      int32_t ASecond, int32_t AMillisecond) {
  const double days = DaysFromCivil(AYear, AMonth, ADay) - kEpochDays;
  const double ms = ((AHour * 60.0 + AMinute) * 60.0 + ASecond) * 1000.0 + AMillisecond;
  return days + ms / kMsPerDay;
}

void DecodeDate(double ADateTime, int32_t& AYear, int32_t& AMonth, int32_t& ADay) {
  CivilFromDays(static_cast<int32_t>(std::floor(ADateTime)) + kEpochDays, AYear, AMonth, ADay);
}

int64_t SecondsBetween(double ANow, double AThen) {
  return static_cast<int64_t>((std::fabs(ANow - AThen) + 0.0005 / 86400.0) * 86400.0);
}

double PlatformNow() {
  const PlatformState& st = State();
  return st.FakeClock ? st.FakeNow : RealNow();
}

double PlatformMonotonicNow() {
  const PlatformState& st = State();
  return st.FakeClock ? st.FakeMonotonic : RealMonotonic();
}

void PlatformSleep(uint32_t AMilliseconds) {
  if (State().FakeClock) {
    PlatformAdvanceFakeClock(AMilliseconds);
    return;
  }
  EndIfAsked();
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(AMilliseconds / 1000);
  ts.tv_nsec = static_cast<long>(AMilliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) EndIfAsked();
}

bool PlatformWaitReadable(int AFd, uint32_t AMilliseconds) {
  struct pollfd pfd;
  pfd.fd = AFd;
  pfd.events = POLLIN;
  pfd.revents = 0;
  // On the fake clock a short real wait stands for the whole time, so a
  // 300-second idle limit passes in a fraction of a second.
  const bool fake = State().FakeClock;
  // Above the int range poll would take the time-out as "wait for ever".
  const int timeout = fake ? (AMilliseconds > 0 ? 1 : 0)
                           : static_cast<int>(std::min<uint32_t>(AMilliseconds, INT32_MAX));
  EndIfAsked();
  int rc;
  while ((rc = poll(&pfd, 1, timeout)) == -1 && errno == EINTR) EndIfAsked();
  const bool readable = rc > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  if (fake && !readable) PlatformAdvanceFakeClock(AMilliseconds);
  // A descriptor that is not open (or a failed poll) answers at once and
  // never becomes readable: wait the time out, so no caller spins on it.
  const bool unusable = rc == -1 || (rc > 0 && (pfd.revents & POLLNVAL) != 0);
  if (!fake && !readable && unusable) PlatformSleep(AMilliseconds);
  return readable;
}

void PlatformRandomize() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  PlatformSetSeed(static_cast<uint32_t>(ts.tv_sec) ^ static_cast<uint32_t>(ts.tv_nsec));
}

void PlatformSetSeed(uint32_t ASeed) { State().Generator.seed(ASeed); }

double PlatformRandom() { return State().Generator() / 4294967296.0; }

int32_t PlatformRandomInt(int32_t ARange) {
  if (ARange < 1) return 0;
  return static_cast<int32_t>(PlatformRandom() * ARange);
}

void PlatformCatchEndSignals() {
  for (int sig : kEndSignals) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler == SIG_IGN || current.sa_handler == OnEndSignal) continue;
    gPreviousAction[EndSignalSlot(sig)] = current;
    struct sigaction act {};
    act.sa_handler = OnEndSignal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;  // no restart: a blocked wait must wake up
    sigaction(sig, &act, nullptr);
  }
}

void PlatformSetAbruptEndHook(TExitProc AHook) {
  gAbruptEndHook.store(AHook, std::memory_order_release);
}

bool PlatformEndRequested() { return gEndSignal != 0; }

void PlatformEndIfAsked() { EndIfAsked(); }

void PlatformIgnoreBrokenPipe() {
  struct sigaction act {};
  act.sa_handler = SIG_IGN;
  sigemptyset(&act.sa_mask);
  sigaction(SIGPIPE, &act, nullptr);
}

void PlatformAddFinaliser(TExitProc AFinaliser) { State().Finalisers.push_back(AFinaliser); }

// The chain runs here, before exit() starts destroying static objects that
// were built after the exit hook was registered (module state the handlers
// and finalisers still use); the hook then finds it done.
void Halt(int AExitCode) {
  RunExitChain();
  std::exit(AExitCode);
}

void PlatformUnhandledFailure(const std::string& AMessage) {
  std::fprintf(stderr, "Runtime error 217: %s\n", AMessage.c_str());
  RunExitChain();
  std::exit(217);
}

void PlatformUseFakeClock(double AStart) {
  PlatformState& st = State();
  st.FakeClock = true;
  st.FakeNow = st.FakeMonotonic = AStart;
  st.StepPending = false;
}

void PlatformUseRealClock() { State().FakeClock = false; }

bool PlatformFakeClock() { return State().FakeClock; }

void PlatformSetFakeNow(double ANow) { State().FakeNow = ANow; }

void PlatformAdvanceFakeClock(uint32_t AMilliseconds) {
  PlatformState& st = State();
  st.FakeNow += AMilliseconds / kMsPerDay;
  st.FakeMonotonic += AMilliseconds / kMsPerDay;
  if (st.StepPending && st.FakeMonotonic >= st.StepAt) {
    st.StepPending = false;
    st.FakeNow += st.StepDays;
  }
}

void PlatformStepFakeNowAfter(uint32_t AAfterMs, double AStepMs) {
  PlatformState& st = State();
  st.StepPending = true;
  st.StepAt = st.FakeMonotonic + AAfterMs / kMsPerDay;
  st.StepDays = AStepMs / kMsPerDay;
}

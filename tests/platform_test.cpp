#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "platform.h"

TEST(Platform, DateTimeEncodesDaysSince1899) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2026, 12, 14, 12), 46370.5);
  int32_t y, m, d;
  DecodeDate(46370.75, y, m, d);
  EXPECT_EQ(y, 2026);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 14);
}

TEST(Platform, WholeSecondsRule) {
  const double t = EncodeDateTime(2026, 12, 14, 10);
  EXPECT_EQ(SecondsBetween(t + 0.9996 / 86400.0, t), 1);  // half a millisecond counts up
  EXPECT_EQ(SecondsBetween(t + 0.9990 / 86400.0, t), 0);
  EXPECT_EQ(SecondsBetween(t, t + 301.0 / 86400.0), 301);  // never negative
}

TEST(Platform, FakeClockAdvancesWithSleeps) {
  PlatformUseFakeClock(100.0);
  PlatformSleep(2500);
  EXPECT_EQ(SecondsBetween(PlatformNow(), 100.0), 2);
  EXPECT_EQ(SecondsBetween(PlatformMonotonicNow(), 100.0), 2);
  PlatformUseRealClock();
}

// A clock step moves the wall clock alone; the monotonic clock, on which
// every interval is measured, goes on as if nothing happened.
TEST(Platform, AFakeClockStepMovesTheWallClockAlone) {
  constexpr double kMs = 1.0 / 86400000.0;
  PlatformUseFakeClock(100.0);
  PlatformSetFakeNow(99.0);
  EXPECT_EQ(PlatformNow(), 99.0);
  EXPECT_EQ(PlatformMonotonicNow(), 100.0);
  PlatformStepFakeNowAfter(1000, -3600000);
  PlatformSleep(600);
  EXPECT_NEAR(PlatformNow(), 99.0 + 600 * kMs, 1e-9) << "not yet";
  EXPECT_TRUE(!PlatformWaitReadable(-1, 600));
  EXPECT_NEAR(PlatformNow(), 99.0 + (1200 - 3600000) * kMs, 1e-9) << "stepped within the wait";
  EXPECT_NEAR(PlatformMonotonicNow(), 100.0 + 1200 * kMs, 1e-9);
  PlatformSleep(1000);
  EXPECT_NEAR(PlatformNow(), 99.0 + (2200 - 3600000) * kMs, 1e-9) << "one step only";
  PlatformUseRealClock();
}

TEST(Platform, TheRealMonotonicClockCountsDays) {
  PlatformUseRealClock();
  const double start = PlatformMonotonicNow();
  const auto realStart = std::chrono::steady_clock::now();
  PlatformSleep(200);
  const double ms = (PlatformMonotonicNow() - start) * 86400000.0;
  const std::chrono::duration<double, std::milli> real = std::chrono::steady_clock::now() - realStart;
  EXPECT_GE(ms, 199);
  EXPECT_NEAR(ms, real.count(), 5);
}

// A descriptor that is not open polls as invalid at once; the wait still
// takes its time, so a loop around it cannot spin.
TEST(Platform, WaitOnADescriptorThatIsNotOpenTakesItsTime) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PlatformWaitReadable(fds[0], 100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
}

TEST(Platform, SeededGeneratorRepeats) {
  PlatformSetSeed(42);
  const double a = PlatformRandom();
  const int32_t b = PlatformRandomInt(15);
  PlatformSetSeed(42);
  EXPECT_EQ(PlatformRandom(), a);
  EXPECT_EQ(PlatformRandomInt(15), b);
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 1.0);
  EXPECT_EQ(PlatformRandomInt(0), 0);
}

#include "stringutils.h"

TEST(NumberText, WholeNumbersFromText) {
  struct Row {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Row rows[] = {
      {"45", true, 45},          {"  -7", true, -7},       {"+3", true, 3},
      {"45 ", false, 0},         {"", false, 0},           {"-", false, 0},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},  {"99999999999999999999", false, 0},
      {"1e3", false, 0},         {"0x10", false, 0},
  };
  for (const Row& row : rows) {
    int32_t value = 0;
    EXPECT_EQ(TextToInt32(row.text, value), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(value, row.value) << row.text;
    }
  }
}

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {
void ReportChainRan() {
  const char text[] = "exit chain ran\n";
  (void)!write(2, text, std::strlen(text));
}
}  // namespace

// A BBS that drops the line (SIGHUP) or ends the door (SIGTERM) gets an
// orderly end: the exit chain runs (the game saves there) and the code is 0.
TEST(Platform, EndSignalsEndThroughTheExitChainAtTheNextWait) {
  for (int sig : {SIGHUP, SIGTERM}) {
    EXPECT_EXIT(
        {
          PlatformUseRealClock();
          PlatformCatchEndSignals();
          ExitProc = ReportChainRan;
          raise(sig);
          PlatformSleep(5000);
          std::_Exit(3);  // never reached
        },
        ::testing::ExitedWithCode(0), "exit chain ran")
        << strsignal(sig);
  }
}

namespace {
volatile sig_atomic_t gSecondSignalSeen = 0;
void CountSecondSignal(int) { gSecondSignalSeen = 1; }
void HookThatFailsACall() { errno = EBADF; }
}  // namespace

// The handler may interrupt code between a failed call and its look at
// errno. A second end signal runs the abrupt-end hook (here one whose call
// fails) and then the handler that was there before ours, which returns.
TEST(Platform, TheEndSignalHandlerKeepsErrno) {
  EXPECT_EXIT(
      {
        PlatformUseRealClock();
        signal(SIGTERM, CountSecondSignal);
        PlatformCatchEndSignals();
        PlatformSetAbruptEndHook(HookThatFailsACall);
        errno = ERANGE;
        raise(SIGTERM);
        const bool firstKept = errno == ERANGE;
        errno = EILSEQ;
        raise(SIGTERM);
        const bool secondKept = errno == EILSEQ;
        std::_Exit(gSecondSignalSeen && firstKept && secondKept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

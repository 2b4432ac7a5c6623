#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "comm.h"
#include "console.h"
#include "door.h"
#include "platform.h"
#include "socketpair_helpers.h"
#include "testio.h"

namespace {

const double kT0 = EncodeDateTime(2026, 12, 14, 10);
constexpr double kMsPerDay = 86400000.0;
const std::string kGreeting("\xFF\xFB\x00\xFF\xFB\x01", 6);

// Both fake clocks start at kT0; the session's stamps and times are on the
// monotonic one.
int64_t ElapsedMs() { return std::llround((PlatformMonotonicNow() - kT0) * kMsPerDay); }
double AtMs(double AMs) { return kT0 + AMs / kMsPerDay; }

// The hooks record their calls with the fake time; the three that end a
// session in real life stop the wait by throwing, after a number of calls.
struct StopWaiting {};

struct HookRecord {
  std::string Log;  // "name@ms " per call
  int EndCallsBeforeStop = 1;  // 0: never stop
  int EndCalls = 0;
};
HookRecord Hooks;

void Record(const std::string& AName) {
  Hooks.Log += AName + "@" + std::to_string(ElapsedMs()) + " ";
}

void RecordEnd(const char* AName) {
  Record(AName);
  if (Hooks.EndCallsBeforeStop > 0 && ++Hooks.EndCalls >= Hooks.EndCallsBeforeStop)
    throw StopWaiting{};
}

void OnHangup() { RecordEnd("hangup"); }
void OnTimeOut() { RecordEnd("timeout"); }
void OnTimeUp() { RecordEnd("timeup"); }
void OnTimeOutWarning(uint8_t AMinutes) { Record("idlewarn" + std::to_string(AMinutes)); }
void OnTimeUpWarning(uint8_t AMinutes) { Record("timewarn" + std::to_string(AMinutes)); }

// The log without the times: "hangup timeout".
std::string Names(const std::string& ALog) {
  std::string names;
  bool inName = true;
  for (char c : ALog) {
    if (c == '@') inName = false;
    if (c == ' ') inName = true;
    if (inName) names += c;
  }
  if (!names.empty() && names.back() == ' ') names.pop_back();
  return names;
}

// A socket session on the fake clock, stamped at kT0 as DoorStartup would,
// with recording hooks in place of the defaults (which end the process).
class DoorInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_DFL);
    DoorInitialise();
    PlatformUseFakeClock(kT0);
    Connect();
    Stdio = false;
    DoorLastKey.Time = kT0;
    DoorSession.TimeOn = kT0;
    DoorSession.Events = true;
    DoorOnHangup = OnHangup;
    DoorOnTimeOut = OnTimeOut;
    DoorOnTimeUp = OnTimeUp;
    Hooks = HookRecord{};
  }

  void TearDown() override {
    CommClose(false);
    CommInitialise();
    PlatformUseRealClock();
    DoorInitialise();
  }

  void Connect() {
    CommClose(false);
    CommInitialise();
    pair_ = std::make_unique<TestSocketPair>();
    ASSERT_TRUE(OpenTestSocketPair(*pair_));
    CommOpen(pair_->TakeDoor());
    ASSERT_EQ(TestReadUpTo(pair_->Caller, kGreeting.size(), 1000), kGreeting);
  }

  void CallerSends(const std::string& ABytes) { ASSERT_TRUE(TestSendAll(pair_->Caller, ABytes)); }

  // The caller hangs up and a receive finds it.
  void LoseCarrier() {
    pair_->CloseCaller();
    CommCharAvail();
    ASSERT_FALSE(CommCarrier());
  }

  // DoorReadKey until a hook stops it; the log of hooks called.
  std::string ReadUntilStopped() {
    try {
      const char key = DoorReadKey();
      ADD_FAILURE() << "a key came: " << static_cast<int>(static_cast<uint8_t>(key));
    } catch (const StopWaiting&) {
    }
    return Hooks.Log;
  }

  std::unique_ptr<TestSocketPair> pair_;
};

TEST_F(DoorInputTest, SocketKeysAndEscapeSequences) {
  struct Key {
    char ch;
    bool extended;
  };
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
    int64_t ms;  // fake time the reads took
  };
  const Row rows[] = {
      {"a plain byte", "a", {{'a', false}}, 0},
      {"ESC alone is ESC after ten rounds of 50 ms", "\x1b", {{27, false}}, 500},
      {"ESC [ A is up", "\x1b[A", {{'H', true}}, 0},
      {"ESC [ B is down", "\x1b[B", {{'P', true}}, 0},
      {"ESC [ C is right", "\x1b[C", {{'M', true}}, 0},
      {"ESC [ D is left", "\x1b[D", {{'K', true}}, 0},
      {"ESC O is ESC, then O", "\x1bO", {{27, false}, {'O', false}}, 0},
      {"ESC ESC [ A is ESC, then up", "\x1b\x1b[A", {{27, false}, {'H', true}}, 0},
      {"ESC [ 1 is dropped and ~ is the next key", "\x1b[1~", {{'~', false}}, 0},
      {"an unknown final byte is dropped with the sequence", "\x1b[Zq", {{'q', false}}, 0},
      {"telnet answers arrive as key bytes", "\xFF\xFD\x01",
       {{'\xFF', false}, {'\xFD', false}, {'\x01', false}}, 0},
      {"CR LF arrives as one CR", "\r\n", {{'\r', false}}, 0},
  };
  DoorSession.Events = false;
  for (const Row& row : rows) {
    PlatformUseFakeClock(kT0);
    CallerSends(row.bytes);
    for (const Key& key : row.keys) {
      EXPECT_EQ(DoorReadKey(), key.ch) << row.what;
      EXPECT_EQ(DoorLastKey.Ch, key.ch) << row.what;
      EXPECT_EQ(DoorLastKey.Extended, key.extended) << row.what;
      EXPECT_EQ(DoorLastKey.Location, lkUser) << row.what;
      EXPECT_EQ(DoorLastKey.Time, PlatformMonotonicNow()) << row.what;
    }
    EXPECT_EQ(ElapsedMs(), row.ms) << row.what;
    EXPECT_FALSE(CommCharAvail()) << row.what << ": bytes left over";
  }
}

TEST_F(DoorInputTest, EscBracketAloneIsDroppedAndTheWaitGoesOn) {
  CallerSends("\x1b[");
  EXPECT_EQ(ReadUntilStopped(), "timeout@301000 ");
  EXPECT_EQ(DoorLastKey.Location, lkNone);
  EXPECT_EQ(DoorLastKey.Time, kT0) << "a dropped sequence does not restart the idle count";
  EXPECT_FALSE(CommCharAvail());
}

TEST_F(DoorInputTest, StdioArrowKeyComesFromTheConsoleAsScanCode) {
  ConsoleUseTestDouble();
  Stdio = true;
  DoorSession.Events = false;
  ConsoleTestPushKeys(std::string("\0Hz", 3));
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_EQ(DoorReadKey(), 'H');
  EXPECT_TRUE(DoorLastKey.Extended);
  EXPECT_EQ(DoorLastKey.Location, lkUser);
  EXPECT_EQ(DoorReadKey(), 'z');
  EXPECT_FALSE(DoorLastKey.Extended);
  EXPECT_FALSE(DoorKeyPressed());
}

// With the console's input at its end no key can come: the caller is gone,
// and the hang-up handler ends the session instead of a wait for ever.
TEST_F(DoorInputTest, EndOfConsoleInputEndsTheSessionLikeAHangUp) {
  EXPECT_EXIT(
      {
        ConsoleUseTestDouble();
        Stdio = true;
        DoorSession.Events = false;
        PlatformUseFakeClock(46000.0);
        DoorOnHangup = DefaultOnHangup;
        ConsoleTestPushKeys("a");
        if (DoorReadKey() != 'a') std::_Exit(3);
        DoorReadKey();
        std::_Exit(4);  // never reached
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DoorInputTest, IdleTimeOutAt301WholeSeconds) {
  struct Row {
    const char* what;
    bool warningHook;
    std::string log;
  };
  const Row rows[] = {
      {"the defaults give no warning", false, "timeout@301000 "},
      {"a warning hook hears the minutes left",
       true,
       "idlewarn4@59000 idlewarn3@119000 idlewarn2@179000 idlewarn1@239000 idlewarn0@299000 "
       "timeout@301000 "},
  };
  for (const Row& row : rows) {
    PlatformUseFakeClock(kT0);
    DoorSession.EventsTime = 0;
    Hooks = HookRecord{};
    DoorOnTimeOutWarning = row.warningHook ? OnTimeOutWarning : nullptr;
    EXPECT_EQ(ReadUntilStopped(), row.log) << row.what;
  }
}

TEST_F(DoorInputTest, AReturnedKeyRestartsTheIdleCount) {
  PlatformAdvanceFakeClock(200000);
  CallerSends("k");
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_TRUE(DoorKeyPressed()) << "the key test leaves the key waiting";
  EXPECT_EQ(DoorLastKey.Time, kT0) << "a key only seen does not restart the count";
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_EQ(DoorLastKey.Time, AtMs(200000));
  EXPECT_EQ(ReadUntilStopped(), "timeout@501000 ");
}

TEST_F(DoorInputTest, TenMinutesEndWithTimeUpAfterWarnings) {
  DoorDropInfo.MaxSeconds = 600;
  DoorSession.DoIdleCheck = false;
  DoorOnTimeUpWarning = OnTimeUpWarning;
  EXPECT_EQ(DoorSecondsLeft(), 600);
  EXPECT_EQ(ReadUntilStopped(),
            "timewarn5@299000 timewarn4@359000 timewarn3@419000 timewarn2@479000 "
            "timewarn1@539000 timewarn0@599000 timeup@600000 ");
}

TEST_F(DoorInputTest, HangUpFoundByTheReceiveIsActedOnAtTheFollowingChecks) {
  Hooks.EndCallsBeforeStop = 3;  // a hook that returns: the checks go on
  EXPECT_FALSE(DoorKeyPressed());  // the first check, at the first key test
  EXPECT_EQ(DoorSession.EventsTime, kT0);
  PlatformAdvanceFakeClock(300);
  pair_->CloseCaller();
  EXPECT_TRUE(CommCarrier()) << "no receive has found it yet";
  EXPECT_EQ(ReadUntilStopped(), "hangup@1000 hangup@2000 hangup@3000 ");
}

// Keys typed before a hang-up wait unread (a lock wait tests for keys but
// reads none): the check a second on still finds the end behind them, and
// the keys stay, in order, for whoever reads them.
TEST_F(DoorInputTest, AHangUpBehindUnreadKeysIsFoundAtTheNextCheckAndTheKeysStay) {
  struct Row {
    const char* what;
    std::string first;  // received by the key test
    std::string later;  // sent after it, then the caller hangs up
    std::string keys;   // left for the game
  };
  const std::string paste(10000, 'p');
  const Row rows[] = {
      {"an Enter typed at a waiting line", "\r", "", "\r"},
      {"more keys behind the first, each receive folded on its own", "ab\r", "\nc\r\n",
       "ab\r\rc\r"},
      {"a paste longer than the type-ahead: the rest is dropped", "x", paste,
       "x" + paste.substr(0, 4095)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Connect();
    PlatformUseFakeClock(kT0);
    DoorSession.EventsTime = 0;
    Hooks = HookRecord{};
    Hooks.EndCallsBeforeStop = 0;  // a hook that returns, so the keys can be read
    CallerSends(row.first);
    EXPECT_TRUE(DoorKeyPressed());  // the first check, then the receive
    CallerSends(row.later);
    pair_->CloseCaller();
    PlatformAdvanceFakeClock(999);
    EXPECT_TRUE(DoorKeyPressed());
    EXPECT_EQ(Hooks.Log, "") << "no check within the second";
    PlatformAdvanceFakeClock(1);
    EXPECT_TRUE(DoorKeyPressed());
    EXPECT_EQ(Hooks.Log, "hangup@1000 ");
    std::string keys;
    while (CommCharAvail()) keys += static_cast<char>(DoorReadKey());
    EXPECT_EQ(keys, row.keys);
  }
}

// A caller who pastes megabytes and hangs up: everything the connection
// still carries must be read to reach its end, and the door finds that end
// within a few checks, not after a second for each 64 KiB.
TEST_F(DoorInputTest, AHangUpBehindALongPasteIsFoundWithinAFewChecks) {
  CommClose(false);
  CommInitialise();
  pair_ = std::make_unique<TestSocketPair>();
  ASSERT_TRUE(OpenTestSocketPair(*pair_, TestSocketKind::TcpLoopback));
  CommOpen(pair_->TakeDoor());
  ASSERT_EQ(TestReadUpTo(pair_->Caller, kGreeting.size(), 1000), kGreeting);
  DoorSession.EventsTime = 0;
  Hooks.EndCallsBeforeStop = 0;
  CallerSends("k");
  EXPECT_TRUE(DoorKeyPressed());
  const int caller = pair_->Caller;
  pair_->Caller = -1;  // the sender closes it
  std::thread sender([caller] {
    TestSendAll(caller, std::string(4000000, 'p'));
    close(caller);
  });
  int checks = 0;
  while (Hooks.Log.empty() && checks < 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the paste arrives
    PlatformAdvanceFakeClock(1000);
    EXPECT_TRUE(DoorKeyPressed());
    ++checks;
  }
  EXPECT_EQ(Names(Hooks.Log), "hangup");
  EXPECT_LE(checks, 8);
  EXPECT_EQ(DoorReadKey(), 'k') << "the key typed first stays";
  CommClose(false);  // a sender the door never read to the end gives up
  sender.join();
}

// The clock is set, or summer time begins or ends, 5 s into the wait: the
// limits and warnings come when they would have come without it.
TEST_F(DoorInputTest, AClockStepWhileAKeyIsAwaitedEndsNothingEarly) {
  struct Row {
    const char* what;
    double stepMs;
    bool idleCheck;
    std::string log;
  };
  const std::string idle =
      "idlewarn4@59000 idlewarn3@119000 idlewarn2@179000 idlewarn1@239000 idlewarn0@299000 "
      "timeout@301000 ";
  const std::string timeUp =
      "timewarn5@599000 timewarn4@659000 timewarn3@719000 timewarn2@779000 timewarn1@839000 "
      "timewarn0@899000 timeup@900000 ";
  const Row rows[] = {
      {"an hour back: no idle time-out before 301 s", -3600000, true, idle},
      {"an hour forward: no idle time-out before 301 s", 3600000, true, idle},
      {"an hour back: a quarter of an hour left is a quarter", -3600000, false, timeUp},
      {"an hour forward: a quarter of an hour left is a quarter", 3600000, false, timeUp},
  };
  DoorOnTimeOutWarning = OnTimeOutWarning;
  DoorOnTimeUpWarning = OnTimeUpWarning;
  DoorDropInfo.MaxSeconds = 900;
  for (const Row& row : rows) {
    PlatformUseFakeClock(kT0);
    DoorLastKey.Time = DoorSession.TimeOn = PlatformMonotonicNow();
    DoorSession.EventsTime = 0;
    DoorSession.DoIdleCheck = row.idleCheck;
    Hooks = HookRecord{};
    PlatformStepFakeNowAfter(5000, row.stepMs);
    EXPECT_EQ(ReadUntilStopped(), row.log) << row.what;
    EXPECT_NEAR((PlatformNow() - PlatformMonotonicNow()) * kMsPerDay, row.stepMs, 1) << row.what;
  }
}

TEST_F(DoorInputTest, KeyTestRunsAtMostOneCheckASecond) {
  struct Row {
    const char* what;
    bool events;
    bool checkedBefore;  // false: EventsTime 0, no check yet
    double sinceCheckMs;
    double clockStepMs;  // the wall clock set since the check
    bool checks;
  };
  const Row rows[] = {
      {"the first key test checks (EventsTime starts at 0)", true, false, 0, 0, true},
      {"a millisecond after a check", true, true, 1, 0, false},
      {"999.4 ms later is not yet a whole second", true, true, 999.4, 0, false},
      {"999.6 ms later counts as one second", true, true, 999.6, 0, true},
      {"the clock set back an hour a millisecond after a check", true, true, 1, -3600000, false},
      {"the clock set on an hour a millisecond after a check", true, true, 1, 3600000, false},
      {"checks switched off", false, true, 5000, 0, false},
  };
  for (const Row& row : rows) {
    PlatformUseFakeClock(kT0);
    DoorSession.Events = row.events;
    const double lastCheck = row.checkedBefore ? AtMs(-row.sinceCheckMs) : 0;
    DoorSession.EventsTime = lastCheck;
    PlatformSetFakeNow(AtMs(row.clockStepMs));
    DoorKeyPressed();
    EXPECT_EQ(DoorSession.EventsTime != lastCheck, row.checks) << row.what;
    if (row.checks) {
      EXPECT_EQ(DoorSession.EventsTime, PlatformMonotonicNow()) << row.what;
    }
  }
}

TEST_F(DoorInputTest, SessionCheckStepsAndWarningArithmetic) {
  struct Row {
    const char* what;
    bool carrierLost;
    int32_t idleSeconds;
    int32_t sessionSeconds;
    int32_t maxIdle;
    int32_t maxSeconds;
    bool idleCheck;
    std::string calls;
  };
  const Row rows[] = {
      {"all well", false, 10, 10, 300, 3600, true, ""},
      {"lost carrier", true, 10, 10, 300, 3600, true, "hangup"},
      {"idle exactly at the limit", false, 300, 300, 300, 3600, true, ""},
      {"idle above the limit", false, 301, 301, 300, 3600, true, "timeout"},
      {"idle check off: no warning", false, 299, 299, 300, 3600, false, ""},
      {"idle check off: no time-out", false, 1000, 1000, 300, 3600, false, ""},
      {"one second of idle left", false, 299, 299, 300, 3600, true, "idlewarn0"},
      {"four minutes and a second of idle left", false, 59, 59, 300, 3600, true, "idlewarn4"},
      {"a minute of idle left is no warning", false, 60, 60, 300, 3600, true, ""},
      {"six minutes and a second is too early to warn", false, 39, 39, 400, 3600, true, ""},
      {"59 s over the idle limit: remainder -59, no warning", false, 359, 359, 300, 3600, true,
       "timeout"},
      {"time left 301 s", false, 0, 299, 300, 600, true, "timewarn5"},
      {"time left 1 s", false, 0, 599, 300, 600, true, "timewarn0"},
      {"time left 0 s", false, 0, 600, 300, 600, true, "timeup"},
      {"59 s over the time: remainder -59, no warning", false, 0, 659, 300, 600, true, "timeup"},
      {"time left 361 s is too early to warn", false, 0, 239, 300, 600, true, ""},
      {"every step, in order", true, 400, 10000, 300, 600, true, "hangup timeout timeup"},
      {"both warnings after the hang-up", true, 299, 539, 300, 600, true,
       "hangup idlewarn0 timewarn1"},
  };
  Hooks.EndCallsBeforeStop = 0;
  DoorOnTimeOutWarning = OnTimeOutWarning;
  DoorOnTimeUpWarning = OnTimeUpWarning;
  for (const Row& row : rows) {
    Connect();
    if (row.carrierLost) LoseCarrier();
    Hooks.Log.clear();
    const double now = AtMs(10000000);
    PlatformUseFakeClock(now);
    DoorLastKey.Time = now - row.idleSeconds / 86400.0;
    DoorSession.TimeOn = now - row.sessionSeconds / 86400.0;
    DoorSession.MaxIdle = row.maxIdle;
    DoorDropInfo.MaxSeconds = row.maxSeconds;
    DoorSession.DoIdleCheck = row.idleCheck;
    DoorSession.EventsTime = 0;
    DoorDoEvents();
    EXPECT_EQ(Names(Hooks.Log), row.calls) << row.what;
    EXPECT_EQ(DoorSession.EventsTime, now) << row.what;
  }
}

TEST_F(DoorInputTest, HooksThatAreNotSetAreNotCalled) {
  LoseCarrier();
  DoorOnHangup = nullptr;
  DoorOnTimeOut = nullptr;
  DoorOnTimeUp = nullptr;
  DoorLastKey.Time = AtMs(-1000000);
  DoorSession.TimeOn = AtMs(-1000000);
  DoorDoEvents();  // would crash on a call through an empty hook
  EXPECT_EQ(DoorSession.EventsTime, kT0);
}

TEST_F(DoorInputTest, SecondCountersUseTheWholeSecondsRuleAndKeepTheLow32Bits) {
  struct Row {
    const char* what;
    double thenMs;  // DoorLastKey.Time and DoorSession.TimeOn
    int32_t maxSeconds;
    int32_t idle;
    int32_t left;
  };
  const Row rows[] = {
      {"just now", 0, 600, 0, 600},
      {"999.4 ms ago is no whole second", -999.4, 600, 0, 600},
      {"999.6 ms ago is one second", -999.6, 600, 1, 599},
      {"over the time allowed", -700000, 600, 700, -100},
      {"an hour in the future counts as an hour", 3600000, 3600, 3600, 0},
      {"2^31 seconds wraps negative", -2147483648.0 * 1000, 0, INT32_MIN, INT32_MIN},
      {"2^32 + 5 seconds keeps the low bits", -(4294967296.0 + 5) * 1000, 600, 5, 595},
  };
  for (const Row& row : rows) {
    DoorLastKey.Time = AtMs(row.thenMs);
    DoorSession.TimeOn = AtMs(row.thenMs);
    DoorDropInfo.MaxSeconds = row.maxSeconds;
    EXPECT_EQ(DoorSecondsIdle(), row.idle) << row.what;
    EXPECT_EQ(DoorSecondsLeft(), row.left) << row.what;
  }
}

TEST_F(DoorInputTest, CarrierIsAlwaysThereInStdioMode) {
  EXPECT_TRUE(DoorCarrier());
  LoseCarrier();
  EXPECT_FALSE(DoorCarrier());
  Stdio = true;
  EXPECT_TRUE(DoorCarrier());
}

// On the real clock: the wait blocks on the socket, so a key is returned
// as soon as it comes and the waiting thread is hardly ever woken.
TEST_F(DoorInputTest, WaitingForAKeyBlocksInsteadOfPolling) {
  PlatformUseRealClock();
  DoorLastKey.Time = DoorSession.TimeOn = DoorSession.EventsTime = PlatformMonotonicNow();
  const int caller = pair_->Caller;
  struct rusage before, after;
  getrusage(RUSAGE_THREAD, &before);
  const auto start = std::chrono::steady_clock::now();
  std::thread late([caller] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TestSendAll(caller, "z");
  });
  EXPECT_EQ(DoorReadKey(), 'z');
  const auto waited = std::chrono::steady_clock::now() - start;
  getrusage(RUSAGE_THREAD, &after);
  late.join();
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_LT(waited, std::chrono::milliseconds(900)) << "not held until the next check";
  const long wakeUps = (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
  EXPECT_LT(wakeUps, 20) << "a 1 ms polling loop wakes about 300 times here";
  EXPECT_EQ(Hooks.Log, "");
}

// A descriptor number that is not open polls as "invalid" at once; the wait
// must still sleep until the next check rather than spin on it.
TEST_F(DoorInputTest, WaitingOnADescriptorThatIsNotOpenDoesNotSpin) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  CommClose(false);
  CommInitialise();
  CommOpen(fds[0]);
  PlatformUseRealClock();
  DoorLastKey.Time = DoorSession.TimeOn = DoorSession.EventsTime = PlatformMonotonicNow();
  DoorSession.MaxIdle = 0;  // the time-out ends the wait at the check a second on
  struct rusage before, after;
  getrusage(RUSAGE_THREAD, &before);
  EXPECT_EQ(Names(ReadUntilStopped()), "timeout");
  getrusage(RUSAGE_THREAD, &after);
  const auto cpuMs = [](const struct rusage& AUsage) {
    return (AUsage.ru_utime.tv_sec + AUsage.ru_stime.tv_sec) * 1000L +
           (AUsage.ru_utime.tv_usec + AUsage.ru_stime.tv_usec) / 1000L;
  };
  EXPECT_LT(cpuMs(after) - cpuMs(before), 200) << "the wait spun instead of sleeping";
  EXPECT_TRUE(CommCarrier()) << "an unusable descriptor is no hang-up";
}

}  // namespace

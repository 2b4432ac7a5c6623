// The default session handlers ending a socket session: a hang-up, an idle
// time-out and the end of the caller's time, each with its farewell, its
// pause and exit code 0. Each runs in a child process on the fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "crt2.h"
#include "door.h"
#include "output_session.h"
#include "platform.h"

namespace {

// The sessions below run seconds on the fake clock; in real time each takes
// a fraction of that, with room for a busy test machine.
constexpr double kRealLimit = 1.5;

#define ESC "\x1b"

const double kStart = EncodeDateTime(2026, 3, 14, 12);
constexpr double kSecond = 1.0 / 86400.0;

std::string SecondsText(double ADays) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ADays * 86400.0);
  return text;
}

std::string ConsoleRow(int32_t ARow) {
  std::string text;
  const int32_t width = ConsoleScreenWidth();
  for (int32_t x = 0; x < width; ++x) text += ConsoleCell((ARow - 1) * width + x).Ch;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::chrono::steady_clock::time_point ChildRealStart;

// Run by the child's exit chain: when it ended (on the fake clock, and in
// real seconds since the session began), and what the local console shows.
void ReportAtExit() {
  const int32_t width = ConsoleScreenWidth();
  const std::chrono::duration<double> real = std::chrono::steady_clock::now() - ChildRealStart;
  OutputChildReport("exit-at=" + SecondsText(PlatformMonotonicNow() - kStart) + "\n");
  OutputChildReport("real-seconds=" + std::to_string(real.count()) + "\n");
  OutputChildReport("console-row1=" + ConsoleRow(1) + "\n");
  OutputChildReport("console-row2=" + ConsoleRow(2) + "\n");
  OutputChildReport("console-attr2=" + std::to_string(ConsoleCell(width).Attr) + "\n");
  OutputChildReport("shadow=" + std::to_string(GetTextAttr()) + "\n");
}

template <TDoorEvent Default>
void RecordThenDefault() {
  OutputChildReport("handled-at=" + SecondsText(PlatformMonotonicNow() - kStart) + "\n");
  Default();
}

// The session as DoorStartup leaves it, on the fake clock, with the hooks
// wrapped so the child reports when each fired.
void StartChildSession() {
  ChildRealStart = std::chrono::steady_clock::now();
  PlatformUseFakeClock(kStart);
  DoorSession.Events = true;
  DoorSession.EventsTime = 0;
  DoorSession.TimeOn = kStart;
  DoorLastKey.Time = kStart;
  DoorOnHangup = RecordThenDefault<DefaultOnHangup>;
  DoorOnTimeOut = RecordThenDefault<DefaultOnTimeOut>;
  DoorOnTimeUp = RecordThenDefault<DefaultOnTimeUp>;
  ConsoleWrite("local screen before");
  ExitProc = ReportAtExit;
}

double Seconds(const std::string& AText) { return std::strtod(AText.c_str(), nullptr); }

const std::string kFarewellStart = ESC "[1;37m" ESC "[40m" ESC "[2J" ESC "[1;1f\r\n";

class SessionEndTest : public ::testing::Test {
 protected:
  void SetUp() override { session = OutputOpenSession(); }
  void TearDown() override { OutputCloseSession(session); }

  TOutputSession session;
};

TEST(SessionEnd, EachLimitEndsTheSessionWithItsFarewell) {
  struct Row {
    const char* name;
    bool hangUp;                  // the caller stops sending before the wait
    double lastKeyAgo;            // seconds
    double timeUsed;              // seconds of the hour already used
    double handledAt;             // fake seconds after the wait began
    std::string callerBytes;      // what the caller receives from the handler
    std::string consoleRow1;
    std::string consoleRow2;
    int consoleAttr2;
  };
  const Row rows[] = {
      {"hang-up", true, 0, 0, 1.0, "", "", "   Caller Dropped Carrier.  Returning To BBS...", 15},
      {"idle time-out", false, 299, 0, 2.0,
       kFarewellStart + "  Idle Time Limit Exceeded.  Returning To BBS...\r\n",
       "local screen before", "", 7},
      {"time up", false, 0, 3599, 1.0,
       kFarewellStart + "  Your Time Has Expired.  Returning To BBS...\r\n",
       "local screen before", "", 7},
  };
  for (const Row& row : rows) {
    TOutputSession own = OutputOpenSession();
    if (row.hangUp) OutputCallerHangUpHalf(own);
    const TChildOutcome outcome = OutputRunChild([&row] {
      StartChildSession();
      DoorLastKey.Time = kStart - row.lastKeyAgo * kSecond;
      DoorSession.TimeOn = kStart - row.timeUsed * kSecond;
      DoorReadKey();
      OutputChildReport("key returned\n");
    });
    auto fields = OutputReportFields(outcome.Report);
    EXPECT_TRUE(outcome.Exited) << row.name << ": signal " << outcome.Signal;
    EXPECT_EQ(outcome.ExitCode, 0) << row.name << "\n" << outcome.Report;
    EXPECT_EQ(outcome.Report.find("returned"), std::string::npos) << row.name;
    EXPECT_NEAR(Seconds(fields["handled-at"]), row.handledAt, 0.05) << row.name;
    EXPECT_NEAR(Seconds(fields["exit-at"]) - Seconds(fields["handled-at"]), 2.5, 0.01)
        << row.name << ": the farewell's pause";
    EXPECT_LT(Seconds(fields["real-seconds"]), kRealLimit) << row.name;
    EXPECT_EQ(OutputTakeBytes(own), row.callerBytes) << row.name;
    EXPECT_EQ(fields["console-row1"], row.consoleRow1) << row.name;
    EXPECT_EQ(fields["console-row2"], row.consoleRow2) << row.name;
    EXPECT_EQ(fields["console-attr2"], std::to_string(row.consoleAttr2)) << row.name;
    EXPECT_EQ(fields["shadow"], "15") << row.name;
    OutputCloseSession(own);
  }
}

// The caller hangs up while the door is still writing: the writes fail
// quietly, the next key test finds the hang-up, and about a second later the
// session ends with code 0.
TEST_F(SessionEndTest, HangUpWhileTheDoorWrites) {
  OutputCallerHangUp(session);
  const TChildOutcome outcome = OutputRunChild([] {
    StartChildSession();
    for (int i = 0; i < 50; ++i) DoorWriteLn(std::string(2000, 'x'));
    DoorWrite("|1Fstill writing");
    OutputChildReport("wrote\n");
    DoorReadKey();
    OutputChildReport("key returned\n");
  });
  auto fields = OutputReportFields(outcome.Report);
  EXPECT_TRUE(outcome.Exited) << "signal " << outcome.Signal;
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Report;
  EXPECT_NE(outcome.Report.find("wrote"), std::string::npos);
  EXPECT_EQ(outcome.Report.find("returned"), std::string::npos);
  EXPECT_NEAR(Seconds(fields["handled-at"]), 1.0, 0.05);
  EXPECT_NEAR(Seconds(fields["exit-at"]), 3.5, 0.05);
  EXPECT_EQ(fields["console-row2"], "   Caller Dropped Carrier.  Returning To BBS...");
  EXPECT_LT(Seconds(fields["real-seconds"]), kRealLimit);
}

// Called directly with the caller already gone: the farewell's sends fail
// quietly and the handler still pauses and ends the process.
TEST_F(SessionEndTest, HandlersEndTheProcessWhenTheCallerIsGone) {
  struct Row {
    const char* name;
    TDoorEvent handler;
  };
  const Row rows[] = {
      {"DefaultOnHangup", DefaultOnHangup},
      {"DefaultOnTimeOut", DefaultOnTimeOut},
      {"DefaultOnTimeUp", DefaultOnTimeUp},
  };
  OutputCallerHangUp(session);
  for (const Row& row : rows) {
    const TChildOutcome outcome = OutputRunChild([&row] {
      StartChildSession();
      row.handler();
    });
    auto fields = OutputReportFields(outcome.Report);
    EXPECT_TRUE(outcome.Exited) << row.name << ": signal " << outcome.Signal;
    EXPECT_EQ(outcome.ExitCode, 0) << row.name;
    EXPECT_EQ(outcome.Report.find("returned"), std::string::npos) << row.name;
    EXPECT_NEAR(Seconds(fields["exit-at"]), 2.5, 0.01) << row.name;
    EXPECT_LT(Seconds(fields["real-seconds"]), kRealLimit) << row.name;
  }
}

}  // namespace

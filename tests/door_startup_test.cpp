/*
 * Checks door start-up and end. DoorInitialise resets every door global, DoorStartup reads a
 * command line into socket or standard input/output mode and hooks the exit chain, and
 * DefaultOnLocalLogin asks for a name. The fixture pins a fake clock and a console test double and
 * makes a connected socket pair. Teardown reinitialises the globals and restores the real clock so
 * no test leaks state. RunExitChain plays the exit handlers in order, and death tests fork so the
 * paths that end the process are judged by exit code and standard error.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comm.h"
#include "console.h"
#include "crt2.h"
#include "door.h"
#include "e2e_process.h"
#include "e2e_session.h"
#include "platform.h"
#include "socketpair_helpers.h"
#include "stringutils.h"
#include "testdir.h"
#include "testio.h"
#include "videoutils.h"

// Handler that DoorStartup saves when it installs its own; tests clear it and compare it.
extern TExitProc OldExitProc;

namespace {

// Fake clock start in days: ReportStartupEnd multiplies by 86400, and an advance of 21600000 ms is
// 0.25 of a day.
constexpr double kStart = 46000.5;
const std::string kGreeting("\xff\xfb\x00\xff\xfb\x01", 6);
const std::string kClrScr = "\x1b[2J\x1b[1;1f";
const std::string kAttr7 = "\x1b[0;37m\x1b[40m\x1b[40m";

// Hands DoorSetCommandLine an argv built from texts.
void SetCommandLine(const std::vector<std::string>& AArgs) {
  // Static, so the char pointers stay valid after return in case DoorSetCommandLine keeps argv.
  // argv is rebuilt after texts is reassigned because that reassignment can move the string
  // buffers.
  static std::vector<std::string> texts;
  static std::vector<char*> argv;
  texts = AArgs;
  argv.clear();
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  DoorSetCommandLine(static_cast<int>(texts.size()), argv.data());
}

// Counts calls, so tests can tell that the chain reached the earlier handler exactly once.
int gEarlierHandlerRuns = 0;
void EarlierHandler() { ++gEarlierHandlerRuns; }

// Plays the process's exit chain the way the platform runs it.
void RunExitChain() {
  // Each handler is cleared before it runs, so the chain continues only if a handler installs
  // another one, such as the handler it saved.
  while (ExitProc != nullptr) {
    TExitProc handler = ExitProc;
    ExitProc = nullptr;
    handler();
  }
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseFakeClock(kStart);
    ConsoleUseTestDouble();
    DoorInitialise();
    CommInitialise();
    SetTextAttr(7);
    // Stands in for a handler installed before the door, which the door's own exit handler must
    // pass on.
    ExitProc = EarlierHandler;
    OldExitProc = nullptr;
    gEarlierHandlerRuns = 0;
    Pair = E2EConnectedPair();
    ASSERT_GE(Pair.Door, 0);
  }
  void TearDown() override {
    ExitProc = nullptr;
    OldExitProc = nullptr;
    CommClose(false);
    TestClose(Pair.Caller);
    // Once the door owns the descriptor, CommClose closes it; closing it here too would close
    // twice.
    if (!DoorHandedOver) TestClose(Pair.Door);
    DoorInitialise();
    CommInitialise();
    PlatformUseRealClock();
  }
  // Starts a socket session on the door end, as "-N1 -S<fd>" does.
  void StartSocketSession() {
    SetCommandLine({"/bbs/doors/racer", "-N1", "-S" + std::to_string(Pair.Door)});
    // Set before DoorStartup, so teardown does not close the descriptor even if start-up fails
    // partway.
    DoorHandedOver = true;
    DoorStartup();
  }
  TE2ESocketPair Pair;
  bool DoorHandedOver = false;
};

TEST_F(Startup, TheInitialisationGivesEveryDoorGlobalItsDefault) {
  // Every field gets a value other than its default, so each check below proves the reset and not
  // a leftover.
  DoorDropInfo = {5, "x", 9600, true, 7, 2, etASCII, true, 60, 4, "y", 3};
  DoorLastKey = {'a', true, lkUser, 12.0};
  DoorMOREPrompts = {"a", "b", 1};
  DoorSession = {false, true, 1.0, 10, false, true, 2.0};
  DoorProgramNameAndVersion = "x";
  Stdio = false;
  DisplayingSixel = true;
  DoorLiteBarOptions = {"a"};
  DoorLiteBarIndex = 3;
  DoorOnCLP = [](char, const std::string&) {};
  DoorOnHangup = DoorOnLocalLogin = DoorOnStatusBar = DoorOnTimeOut = DoorOnTimeUp =
      DoorOnUsage = nullptr;
  DoorOnSysOpKey = [](char) { return true; };
  DoorOnTimeOutWarning = DoorOnTimeUpWarning = [](uint8_t) {};
  OldExitProc = EarlierHandler;

  DoorInitialise();

  EXPECT_EQ(DoorDropInfo.Access, 0);
  EXPECT_EQ(DoorDropInfo.Alias, "");
  EXPECT_EQ(DoorDropInfo.Baud, 0);
  EXPECT_FALSE(DoorDropInfo.Clean);
  EXPECT_EQ(DoorDropInfo.ComNum, 0);
  EXPECT_EQ(DoorDropInfo.ComType, 0);
  EXPECT_EQ(DoorDropInfo.Emulation, etANSI);
  EXPECT_FALSE(DoorDropInfo.Fairy);
  EXPECT_EQ(DoorDropInfo.MaxSeconds, 3600);
  EXPECT_EQ(DoorDropInfo.Node, 0);
  EXPECT_EQ(DoorDropInfo.RealName, "");
  EXPECT_EQ(DoorDropInfo.RecPos, 0);
  EXPECT_EQ(DoorLastKey.Ch, 0);
  EXPECT_FALSE(DoorLastKey.Extended);
  EXPECT_EQ(DoorLastKey.Location, lkNone);
  EXPECT_EQ(DoorLastKey.Time, 0);
  EXPECT_EQ(DoorLiteBarIndex, 0);
  EXPECT_TRUE(DoorLiteBarOptions.empty());
  EXPECT_EQ(DoorMOREPrompts.ASCII, " <MORE>");
  EXPECT_EQ(DoorMOREPrompts.ANSI, " |0A<|02MORE|0A>");
  EXPECT_EQ(DoorMOREPrompts.ANSITextLength, 7);
  EXPECT_EQ(DoorProgramNameAndVersion, "Vantle v13.09.02");
  EXPECT_TRUE(DoorSession.DoIdleCheck);
  EXPECT_FALSE(DoorSession.Events);
  EXPECT_EQ(DoorSession.EventsTime, 0);
  EXPECT_EQ(DoorSession.MaxIdle, 300);
  EXPECT_TRUE(DoorSession.PipeWrite);
  EXPECT_FALSE(DoorSession.VeskWrite);
  EXPECT_EQ(DoorSession.TimeOn, 0);
  EXPECT_TRUE(Stdio);
  EXPECT_FALSE(DisplayingSixel);
  EXPECT_EQ(DoorOnCLP, nullptr);
  EXPECT_EQ(DoorOnHangup, DefaultOnHangup);
  EXPECT_EQ(DoorOnLocalLogin, DefaultOnLocalLogin);
  EXPECT_EQ(DoorOnStatusBar, DefaultOnStatusBar);
  EXPECT_EQ(DoorOnSysOpKey, nullptr);
  EXPECT_EQ(DoorOnTimeOut, DefaultOnTimeOut);
  EXPECT_EQ(DoorOnTimeOutWarning, nullptr);
  EXPECT_EQ(DoorOnTimeUp, DefaultOnTimeUp);
  EXPECT_EQ(DoorOnTimeUpWarning, nullptr);
  EXPECT_EQ(DoorOnUsage, DefaultOnUsage);
  EXPECT_EQ(OldExitProc, nullptr);
}

TEST_F(Startup, ASocketStartStampsTheSessionAndHooksTheExitChain) {
  // Only the monotonic advance shows in the stamps: TimeOn is kStart + 0.25, not the wall clock's
  // kStart + 3.
  PlatformAdvanceFakeClock(21600000);  // a quarter of a day on both clocks
  PlatformSetFakeNow(kStart + 3);      // and the wall clock set: the stamps are monotonic
  StartSocketSession();
  EXPECT_FALSE(DoorStdio());
  EXPECT_EQ(DoorDropInfo.ComNum, Pair.Door);
  EXPECT_EQ(DoorDropInfo.ComType, 2);
  EXPECT_EQ(DoorDropInfo.Node, 1);
  EXPECT_EQ(DoorDropInfo.MaxSeconds, 3600);
  EXPECT_EQ(DoorLastKey.Time, kStart + 0.25);
  EXPECT_EQ(DoorSession.TimeOn, kStart + 0.25);
  EXPECT_EQ(DoorSecondsIdle(), 0);
  EXPECT_TRUE(DoorSession.Events);
  EXPECT_EQ(DoorSession.EventsTime, 0);
  EXPECT_EQ(ExitProc, NewExitProc);
  EXPECT_EQ(OldExitProc, EarlierHandler);
  EXPECT_EQ(TestReadFor(Pair.Caller, 5000, 14), kGreeting + kClrScr);
}

TEST_F(Startup, AStartWithoutSocketInstallsNoExitHandlerAndNoChecks) {
  // "-S" with no number gives standard input/output mode, ComNum -1, no idle or event checks, and
  // the chain left as it was; TimeOn is kStart because the clock never advanced.
  SetCommandLine({"racer", "-N2", "-S"});
  DoorStartup();
  EXPECT_TRUE(DoorStdio());
  EXPECT_EQ(DoorDropInfo.ComNum, -1);
  EXPECT_EQ(DoorDropInfo.Node, 2);
  EXPECT_EQ(ExitProc, EarlierHandler);
  EXPECT_FALSE(DoorSession.Events);
  EXPECT_EQ(DoorSession.TimeOn, kStart);
}

TEST_F(Startup, ALocalStartWithoutLoginHookClearsNothing) {
  // With no login hook, a local start leaves the alias empty rather than asking.
  DoorOnLocalLogin = nullptr;
  SetCommandLine({"racer", "-N4"});
  DoorStartup();
  EXPECT_TRUE(DoorStdio());
  EXPECT_EQ(DoorDropInfo.Node, 4);
  EXPECT_EQ(DoorDropInfo.Alias, "");
  EXPECT_EQ(ExitProc, EarlierHandler);
}

TEST_F(Startup, AnEndWithoutShutdownResetsTheCallerAndRunsTheEarlierHandler) {
  StartSocketSession();
  // Drains the start-up output so the next read sees only what the exit chain sends.
  TestReadFor(Pair.Caller, 5000, 14);
  SetTextAttr(0x1E);
  RunExitChain();
  EXPECT_EQ(gEarlierHandlerRuns, 1);
  EXPECT_EQ(GetTextAttr(), 7);
  bool closed = false;
  // The door's exit handler resets the attribute to 7, sends it, moves to the bottom left, closes
  // the socket, then calls the earlier handler.
  EXPECT_EQ(TestReadFor(Pair.Caller, 5000, kTestNoLimit, &closed), kAttr7 + "\x1b[255B\x1b[255D");
  EXPECT_TRUE(closed);
}

TEST_F(Startup, AfterShutdownTheExitChainSendsNothingAndClosesNothingAgain) {
  DoorLiteBarOptions = {"a", "b"};
  StartSocketSession();
  TestReadFor(Pair.Caller, 5000, 14);
  DoorShutdown();
  EXPECT_TRUE(DoorLiteBarOptions.empty());
  bool closed = false;
  EXPECT_EQ(TestReadFor(Pair.Caller, 5000, kTestNoLimit, &closed), "");
  EXPECT_TRUE(closed);
  // The freed descriptor number now belongs to someone else.
  int pipeFds[2];
  // dup2 puts a live pipe on the freed number, so any later close or write by the exit handler
  // would show up. Reading 0 bytes after both write ends are closed proves nothing was written.
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(dup2(pipeFds[1], Pair.Door), Pair.Door);
  RunExitChain();
  EXPECT_EQ(gEarlierHandlerRuns, 1);
  EXPECT_NE(fcntl(Pair.Door, F_GETFD), -1) << "the exit handler closed a reused descriptor";
  close(Pair.Door);
  close(pipeFds[1]);
  char byte;
  EXPECT_EQ(read(pipeFds[0], &byte, 1), 0) << "the exit handler wrote on a reused descriptor";
  close(pipeFds[0]);
}

// The BBS keeps the socket after the door, so the TCP option the door
// turned on goes back even when a failure nothing handles ends it.
TEST_F(Startup, AFailureNothingHandlesStillPutsTheSocketOptionBack) {
  // The fast style forks without re-running the binary, so the child has the same socket. Turning
  // no-delay off first and exiting with 3 proves DoorStartup turned it on; 0 in the parent after
  // the child ends shows the exit path turned it back off.
  GTEST_FLAG_SET(death_test_style, "fast");
  ASSERT_TRUE(TestSetNoDelay(Pair.Door, false));
  SetCommandLine({"racer", "-N1", "-S" + std::to_string(Pair.Door)});
  EXPECT_EXIT(
      {
        DoorStartup();
        if (TestNoDelay(Pair.Door) != 1) _exit(3);
        PlatformUnhandledFailure("lost");
      },
      ::testing::ExitedWithCode(217), "Runtime error 217: lost");
  EXPECT_EQ(TestNoDelay(Pair.Door), 0);
}

TEST_F(Startup, CloseAndOpenDoNothingInStdioMode) {
  // In this mode, opening reports success without using ComNum, and closing leaves the descriptor
  // open and sends nothing.
  Stdio = true;
  DoorDropInfo.ComNum = Pair.Door;
  EXPECT_TRUE(DoorOpenComm());
  DoorClose(false);
  EXPECT_EQ(CommHandle(), -1);
  EXPECT_NE(fcntl(Pair.Door, F_GETFD), -1);
  EXPECT_EQ(TestReadFor(Pair.Caller, 100, 1), "");
}

TEST_F(Startup, AUsageHookThatReturnsStillEndsTheProcess) {
  // The threadsafe style runs the test in a re-executed child, so exiting there ends only that
  // child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DoorOnUsage = [] { ConsoleWriteLn("own usage"); };
  SetCommandLine({"racer", "-?"});
  EXPECT_EXIT(DoorStartup(), ::testing::ExitedWithCode(0), "");
}

// Run by the exit chain of a death test's child: how long the failed start
// took on the fake clock, in seconds.
void ReportStartupEnd() {
  // The day difference times 86400 gives seconds, printed for the death test's pattern to match.
  std::fprintf(stderr, "after=%.3f\n", (PlatformNow() - kStart) * 86400.0);
}

TEST_F(Startup, ErrorScreensPauseBeforeTheEndButTheUsageScreenDoesNot) {
  // Forked, so the child reads the drop file written here and the folder
  // goes with the parent's test.
  GTEST_FLAG_SET(death_test_style, "fast");
  TestTempDir dir;
  // Written in the parent before the fork, so each child finds the drop file.
  const std::string badComNum =
      dir.Write("DOOR32.SYS", "2\n-5\n38400\nBBS\n1\nJoe\nJoey\n0\n10\n1\n1\n");
  struct TRow {
    const char* What;
    std::vector<std::string> Args;
    const char* Report;
  };
  // The patterns expect error screens to wait 2.5 fake seconds before the end, while "-S5" brings
  // the usage screen, which ends with no pause.
  const TRow rows[] = {
      {"a drop file that does not exist", {"racer", "-D" + dir.Path() + "/DOOR.SYS"},
       "after=2\\.500"},
      {"a telnet line with descriptor -5", {"racer", "-D" + badComNum}, "after=2\\.500"},
      {"the usage screen", {"racer", "-S5"}, "after=0\\.000"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    SetCommandLine(row.Args);
    EXPECT_EXIT(
        {
          ExitProc = ReportStartupEnd;
          DoorStartup();
        },
        ::testing::ExitedWithCode(0), row.Report);
  }
}

// ---- Local login ------------------------------------------------------------------

class LocalLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    Session = E2EOpenSession();
    ASSERT_TRUE(Session.Open);
    // The usage hint shows "racer", the last part of this path; node 4 appears in the screen's
    // heading.
    SetCommandLine({"/usr/local/bbs/racer"});
    DoorDropInfo.Node = 4;
  }
  void TearDown() override { E2ECloseSession(Session); }
  TE2ESession Session;
};

// The field is shown in white on blue, prefilled with SYSOP and padded to 40 columns, then moved
// back 35 (40 - 5) so the cursor sits after the text.
const std::string kField =
    "\x1b[1;37m\x1b[44m" "SYSOP" + std::string(35, ' ') + "\x1b[35D";

TEST_F(LocalLogin, EnterAtOnceLogsInAsSysop) {
  E2ECallerTypes(Session, "\r");
  DefaultOnLocalLogin();
  EXPECT_EQ(DoorDropInfo.Alias, "SYSOP");
  EXPECT_EQ(DoorDropInfo.RealName, "SYSOP");
  const std::string expected =
      kAttr7 + kClrScr + "\r\n\r\n" + PipeToAnsi("  |1F  LOCAL LOGIN - FOR NODE 4|07\r\n") +
      "\r\n\r\n" + PipeToAnsi("  |09Run racer /? for command-line usage help|07\r\n") + "\r\n" +
      PipeToAnsi("  |0AName or handle |0F:|07 ") + kField + kAttr7 + "\r\n";
  EXPECT_EQ(E2ECallerReceived(Session), expected);
}

TEST_F(LocalLogin, AnEmptiedFieldAsksAgain) {
  // After \x19, Enter on the empty field brings the prompt back, so it appears exactly twice
  // before "Bob Smith" is accepted.
  E2ECallerTypes(Session, "\x19\r\x19" "Bob Smith\r");
  DefaultOnLocalLogin();
  EXPECT_EQ(DoorDropInfo.Alias, "Bob Smith");
  EXPECT_EQ(DoorDropInfo.RealName, "Bob Smith");
  const std::string received = E2ECallerReceived(Session);
  const std::string prompt = PipeToAnsi("  |0AName or handle |0F:|07 ");
  std::size_t prompts = 0;
  for (std::size_t at = received.find(prompt); at != std::string::npos;
       at = received.find(prompt, at + 1)) {
    ++prompts;
  }
  EXPECT_EQ(prompts, 2u);
}

TEST_F(LocalLogin, OnlyLettersAndBlanksAreTaken) {
  // "R2-D2 x" keeps only letters and blanks, giving "RD x".
  E2ECallerTypes(Session, "\x19" "R2-D2 x\r");
  DefaultOnLocalLogin();
  EXPECT_EQ(DoorDropInfo.Alias, "RD x");
}

}  // namespace

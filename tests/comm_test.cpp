/*
 * Tests the socket layer behind the Comm functions on a connected socket pair: the test keeps the
 * caller end and hands the door end to CommOpen, which sends a six-byte greeting before anything
 * else. Both fixtures reset the module with CommInitialise in SetUp and again after CommClose in
 * TearDown, so no open handle leaks from one test into the next. The tests pin down doubling of
 * byte 255 on output, per-receive folding of line endings on input, peek and read, a hang-up that
 * only a receive detects, reuse of a closed descriptor number, and behaviour under end signals in
 * forked children, including restoring the TCP no-delay option.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "comm.h"
#include "platform.h"
#include "socketpair_helpers.h"
#include "testio.h"

namespace {

// The length is given explicitly because the third byte is zero, and a constructor taking only a C
// string would stop there.
const std::string kGreeting("\xFF\xFB\x00\xFF\xFB\x01", 6);

// The explicit length keeps embedded zero bytes that a plain literal would cut off.
std::string Bytes(const char* AText, size_t ALength) { return std::string(AText, ALength); }

// Everything the runtime has buffered or can receive now, byte by byte.
std::string TakeAll() {
  std::string taken;
  while (CommCharAvail()) taken += static_cast<char>(CommReadChar());
  return taken;
}

class CommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the default disposition a SIGPIPE kills the test process, so a send that raised it
    // fails the run visibly instead of being swallowed.
    signal(SIGPIPE, SIG_DFL);  // a send must never raise it
    CommInitialise();
    ASSERT_TRUE(OpenTestSocketPair(pair_));
  }

  void TearDown() override {
    // A plain close followed by CommInitialise leaves the module with no handle before the next
    // test.
    CommClose(false);
    CommInitialise();
  }

  // Takes over the door end and drains the greeting from the caller's end.
  void Open() {
    CommOpen(pair_.TakeDoor());
    ASSERT_EQ(TestReadUpTo(pair_.Caller, kGreeting.size(), 1000), kGreeting);
  }

  void CallerSends(const std::string& ABytes) { ASSERT_TRUE(TestSendAll(pair_.Caller, ABytes)); }

  std::string CallerReceives(int ATimeoutMs = 20) {
    // The 20 ms wait is short because the bytes were already sent; an empty result means nothing
    // arrived in that window.
    return TestReadUpTo(pair_.Caller, 65536, ATimeoutMs);
  }

  TestSocketPair pair_;
};

TEST_F(CommTest, GreetingComesFirstAndSocketIsMadeBlocking) {
  // The number is copied before TakeDoor so the later checks can still query it.
  const int fd = pair_.Door;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  CommOpen(pair_.TakeDoor());
  CommWrite("Hello");
  // Eleven bytes are the six greeting bytes plus "Hello"; receiving them in that order shows the
  // greeting goes out first.
  EXPECT_EQ(TestReadUpTo(pair_.Caller, 11, 1000), kGreeting + "Hello");
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(CommHandle(), fd);
  EXPECT_TRUE(CommCarrier());
}

TEST_F(CommTest, WritesDoubleOnlyTheTelnetEscapeByte) {
  struct Row {
    const char* what;
    std::string text;
    std::string sent;
  };
  // Literals like "a\xFF" "b" are split because a hex escape would otherwise swallow the following
  // letter; the first row turns 3 bytes into 4.
  const Row rows[] = {
      {"one 255 is sent twice", Bytes("a\xFF" "b", 3), Bytes("a\xFF\xFF" "b", 4)},
      {"255 255 becomes four bytes", Bytes("\xFF\xFF", 2), Bytes("\xFF\xFF\xFF\xFF", 4)},
      {"an empty text sends nothing", "", ""},
      {"NUL, CR, LF and ESC pass unchanged", Bytes("\0\r\n\x1b[0m\xFE", 8),
       Bytes("\0\r\n\x1b[0m\xFE", 8)},
  };
  Open();
  for (const Row& row : rows) {
    CommWrite(row.text);
    EXPECT_EQ(CallerReceives(), row.sent) << row.what;
  }
}

TEST_F(CommTest, RawAndBlockWritesSendTheBytesUnchanged) {
  Open();
  CommWriteRaw(Bytes("\xFF\xFB\x01", 3));
  EXPECT_EQ(CallerReceives(), Bytes("\xFF\xFB\x01", 3));
  CommWriteBlock("abcdef", 3);
  EXPECT_EQ(CallerReceives(), "abc");
  // Counts of zero and below send nothing, so the read that follows finds an empty stream.
  CommWriteBlock("abcdef", 0);
  CommWriteBlock("abcdef", -5);
  EXPECT_EQ(CallerReceives(), "");
}

TEST_F(CommTest, LineEndingsAreFoldedPerReceivedBlock) {
  struct Row {
    const char* what;
    std::vector<std::string> blocks;  // each arrives in one receive
    std::string keys;
  };
  // The rows fit three passes over each received block, in order: CR LF to CR, then CR NUL to CR,
  // then a lone LF to CR, with no rescan. For example, CR NUL LF has no CR LF, becomes CR LF after
  // the NUL pass, and becomes CR CR after the LF pass. No folding crosses a receive boundary, so
  // 1023 letters plus CR fill one 1024-byte receive and the LF arrives alone.
  const Row rows[] = {
      {"CR LF between letters is one CR", {"a\r\nb"}, "a\rb"},
      {"CR NUL is CR", {Bytes("\r\0", 2)}, "\r"},
      {"a lone LF is CR", {"x\ny"}, "x\ry"},
      {"LF CR is CR CR", {"\n\r"}, "\r\r"},
      {"CR NUL LF is CR CR (NUL pass before LF pass)", {Bytes("\r\0\n", 3)}, "\r\r"},
      {"CR LF NUL is CR (CR LF pass first)", {Bytes("\r\n\0", 3)}, "\r"},
      {"CR LF LF is CR CR (one pass, no rescan)", {"\r\n\n"}, "\r\r"},
      {"CR at the end of one receive, LF in the next", {"\r", "\n"}, "\r\r"},
      {"CR, then NUL in the next receive", {"\r", Bytes("\0", 1)}, Bytes("\r\0", 2)},
      {"a zero byte is a key", {Bytes("a\0b", 3)}, Bytes("a\0b", 3)},
      {"the client's IAC DO ECHO reaches the program", {"\xFF\xFD\x01"}, "\xFF\xFD\x01"},
      {"a doubled 255 is not undoubled", {"\xFF\xFF"}, "\xFF\xFF"},
      {"a CR LF split by the 1024-byte receive is folded in neither",
       {std::string(1023, 'x') + "\r\n"}, std::string(1023, 'x') + "\r\r"},
  };
  Open();
  for (const Row& row : rows) {
    std::string keys;
    // Draining each block before sending the next keeps the blocks in separate receives, which the
    // split rows depend on.
    for (const std::string& block : row.blocks) {
      CallerSends(block);
      keys += TakeAll();
    }
    EXPECT_EQ(keys, row.keys) << row.what;
  }
}

TEST_F(CommTest, PeekLeavesTheByteAndReadTakesIt) {
  Open();
  CallerSends("ab");
  EXPECT_EQ(CommPeekChar(), 'a');
  EXPECT_EQ(CommPeekChar(), 'a');
  EXPECT_EQ(CommReadChar(), 'a');
  EXPECT_EQ(CommReadChar(), 'b');
  EXPECT_FALSE(CommCharAvail());
}

TEST_F(CommTest, ReadWaitsForALateByte) {
  Open();
  const int caller = pair_.Caller;
  // The descriptor is captured by value so the thread does not touch the fixture; the 100 ms delay
  // makes CommReadChar wait rather than find a buffered byte.
  std::thread late([caller] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TestSendAll(caller, "z");
  });
  EXPECT_EQ(CommReadChar(), 'z');
  // The join must come before the test ends, because a still-joinable std::thread terminates the
  // program when destroyed.
  late.join();
}

TEST_F(CommTest, PeekAndReadGiveZeroInsteadOfWaitingOnAGoneConnection) {
  Open();
  pair_.CloseCaller();
  // Zero stands for the missing byte; the end of the stream is what clears the carrier.
  EXPECT_EQ(CommPeekChar(), 0);  // finds the end itself, does not wait
  EXPECT_FALSE(CommCarrier());
  EXPECT_EQ(CommReadChar(), 0);
  CommClose(false);
  // After the close there is no handle, and the read still answers 0 at once.
  EXPECT_EQ(CommReadChar(), 0);
}

// Takes the same steps as CommTest::Open, but in SetUp, once for each socket kind.
class CommHangUpTest : public ::testing::TestWithParam<TestSocketKind> {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_DFL);
    CommInitialise();
    ASSERT_TRUE(OpenTestSocketPair(pair_, GetParam()));
    CommOpen(pair_.TakeDoor());
    ASSERT_EQ(TestReadUpTo(pair_.Caller, kGreeting.size(), 1000), kGreeting);
  }
  void TearDown() override {
    CommClose(false);
    CommInitialise();
  }
  TestSocketPair pair_;
};

TEST_P(CommHangUpTest, SendsFailQuietlyAndTheNextReceiveClearsTheCarrier) {
  CommWrite("before");
  ASSERT_EQ(TestReadUpTo(pair_.Caller, 6, 1000), "before");
  pair_.CloseCaller();
  // The first send after a TCP close succeeds and draws a reset; the ones
  // after it fail with a broken pipe, which must not raise the signal.
  for (int i = 0; i < 5; ++i) {
    CommWrite("still talking");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Sends fail without touching the carrier; only a receive can detect the hang-up.
  EXPECT_TRUE(CommCarrier()) << "only a receive finds the hang-up";
  struct pollfd pfd = {CommHandle(), POLLIN, 0};
  // Waits up to a second for the end or reset to become readable, so that the next CommCharAvail
  // receives it; the poll result is not checked.
  poll(&pfd, 1, 1000);
  // This call receives the end and drops the carrier; the repeated calls show that it stays
  // dropped.
  EXPECT_FALSE(CommCharAvail());
  EXPECT_FALSE(CommCarrier());
  EXPECT_FALSE(CommCharAvail());
  EXPECT_FALSE(CommCarrier()) << "the carrier never comes back";
}

// The hang-up shows up differently on a Unix socket and on TCP, as the comment above the send loop
// says, so both kinds are run.
INSTANTIATE_TEST_SUITE_P(BothKinds, CommHangUpTest,
                         ::testing::Values(TestSocketKind::Unix, TestSocketKind::TcpLoopback));

TEST_F(CommTest, CloseWithDisconnectShutsTheSocketDown) {
  struct Row {
    const char* what;
    bool disconnect;
    bool callerSeesEnd;
  };
  const Row rows[] = {
      {"disconnect ends the connection though another descriptor holds it", true, true},
      {"a plain close leaves the other descriptor's connection up", false, false},
  };
  for (const Row& row : rows) {
    CommInitialise();
    TestSocketPair pair;
    ASSERT_TRUE(OpenTestSocketPair(pair));
    // The duplicate holds the connection open after CommClose closes its own descriptor, so only a
    // shutdown makes the caller see the end.
    const int keep = dup(pair.Door);
    CommOpen(pair.TakeDoor());
    ASSERT_EQ(TestReadUpTo(pair.Caller, kGreeting.size(), 1000), kGreeting);
    CommClose(row.disconnect);
    EXPECT_EQ(PeerClosed(pair.Caller, 200), row.callerSeesEnd) << row.what;
    EXPECT_EQ(CommHandle(), -1) << row.what;
    // Each row builds its own pair, and its duplicate is closed before the next row starts.
    close(keep);
  }
}

TEST_F(CommTest, AfterCloseTheDescriptorNumberIsNeverUsedAgain) {
  Open();
  const int number = CommHandle();
  CommClose(false);
  EXPECT_TRUE(PeerClosed(pair_.Caller, 1000));

  // Another connection now takes the same descriptor number.
  TestSocketPair other;
  ASSERT_TRUE(OpenTestSocketPair(other));
  // dup2 puts the new connection on exactly the number the closed one used, so any later use of
  // the stale number would reach it.
  ASSERT_EQ(dup2(other.Door, number), number);
  ASSERT_TRUE(TestSendAll(other.Caller, "theirs"));

  CommWrite("mine");
  EXPECT_FALSE(CommCharAvail());
  CommClose(true);
  EXPECT_EQ(TestReadUpTo(other.Caller, 100, 100), "") << "nothing sent on the new connection";
  EXPECT_NE(fcntl(number, F_GETFD), -1) << "a second close must not close it";
  EXPECT_EQ(TestReadUpTo(number, 100, 100), "theirs") << "nothing received from it";
  // The carrier, once the module has closed its handle, reads as present.
  EXPECT_TRUE(CommCarrier());
  close(number);
}

TEST_F(CommTest, AnInvalidDescriptorIsNeverReadableAndKeepsTheCarrier) {
  int fds[2];
  // A pipe that is opened and then closed at both ends leaves a number that is certainly not open.
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  CommOpen(fds[0]);  // a number no longer open: the greeting fails quietly
  EXPECT_FALSE(CommCharAvail());
  EXPECT_TRUE(CommCarrier());
  CommWrite("lost");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CommReadChar(), 0) << "no byte can come from it";
  EXPECT_EQ(CommPeekChar(), 0);
  // A 500 ms bound catches a wait that sleeps on an invalid descriptor instead of ending.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
      << "the wait must end, not sleep on for ever";
  CommInitialise();  // nothing to close
}

// ReportChainAndSend takes no arguments, so the child passes it the pipe end through this global
// before any signal can arrive.
int gChainReport = -1;

// The 'x' is written only after CommWrite returns, so the parent receives it only if the send did
// not block; exit code 4 marks a failed report.
void ReportChainAndSend() {
  CommWrite("bye");  // must not block again
  const char done = 'x';
  if (write(gChainReport, &done, 1) != 1) _exit(4);
}

// A caller who reads nothing fills the connection; a BBS's end signal then
// drops what is unsent and runs the exit chain, whose own writes return.
TEST_F(CommTest, AnEndSignalEndsASendThatTheCallerDoesNotTake) {
  // For each signal the child writes 1000 blocks of 65536 bytes that the caller never reads, so a
  // send blocks on a full connection. The parent waits for 's', sends the signal and expects
  // exactly "x". Closing its own copies of report[1] and the door lets TestReadAll see the end
  // when the child exits.
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    int door = -1, caller = -1;
    ASSERT_TRUE(TestConnectedPair(TestSocketKind::TcpLoopback, door, caller));
    const pid_t pid = fork();
    if (pid == 0) {
      close(report[0]);
      gChainReport = report[1];
      PlatformCatchEndSignals();
      CommOpen(door);
      ExitProc = ReportChainAndSend;
      const char started = 's';
      if (write(report[1], &started, 1) != 1) _exit(4);
      const std::string block(1 << 16, 'z');
      for (int i = 0; i < 1000; ++i) CommWrite(block);
      _exit(3);  // every byte was taken: the caller read after all
    }
    close(report[1]);
    close(door);
    EXPECT_EQ(TestReadUntil(report[0], "s", 5000), "s");
    TestSleepMs(200);  // the connection is full by now
    kill(pid, sig);
    EXPECT_EQ(TestReadAll(report[0], 5000), "x") << "the exit chain ran";
    // This cleans up a child that is still blocked; by that point the exit status has already
    // settled the test.
    kill(pid, SIGKILL);  // one still stuck
    int status = 0;
    waitpid(pid, &status, 0);
    // Status 0 comes from neither _exit(3), _exit(4) nor SIGKILL, so it shows the exit chain ended
    // the process.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(report[0]);
    close(caller);
  }
}

}  // namespace

namespace {

// The BBS keeps its own descriptor of the socket while the door runs and
// after; the option is read there.
TEST(CommNoDelay, IsOnForTheRunAndBackAsFoundAfterTheClose) {
  struct Row {
    const char* what;
    bool found;
    bool disconnect;
  };
  // The kept duplicate reads the option on the same socket: CommOpen turns no-delay on, and
  // CommClose puts back whatever value was found, with or without disconnect.
  const Row rows[] = {
      {"off before, a plain close", false, false},
      {"off before, a close with disconnect", false, true},
      {"on before, a plain close", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CommInitialise();
    TestSocketPair pair;
    ASSERT_TRUE(OpenTestSocketPair(pair, TestSocketKind::TcpLoopback));
    ASSERT_TRUE(TestSetNoDelay(pair.Door, row.found));
    const int kept = dup(pair.Door);
    CommOpen(pair.TakeDoor());
    EXPECT_EQ(TestNoDelay(kept), 1) << "while the door runs";
    CommClose(row.disconnect);
    EXPECT_EQ(TestNoDelay(kept), row.found ? 1 : 0) << "after the door";
    close(kept);
  }
  CommInitialise();
}

// A second end signal ends the process at once, past the exit chain; the
// setting goes back from the signal handler.
TEST(CommNoDelay, GoesBackWhenASecondEndSignalEndsTheProcessAtOnce) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TestSocketPair pair;
    ASSERT_TRUE(OpenTestSocketPair(pair, TestSocketKind::TcpLoopback));
    ASSERT_TRUE(TestSetNoDelay(pair.Door, false));
    const pid_t pid = fork();
    if (pid == 0) {
      signal(sig, SIG_DFL);
      // The first raise only records the end request; the second, with one already pending, ends
      // the process from the handler, which has to restore no-delay itself.
      PlatformCatchEndSignals();
      CommOpen(pair.Door);
      // Exit codes 3 and 4 mark a child that failed before the signals took effect; the parent
      // expects death by the signal instead.
      if (TestNoDelay(pair.Door) != 1) _exit(3);
      raise(sig);  // asks for the end at the next wait
      raise(sig);  // ends the process now
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    // After the fork the parent's descriptor refers to the same socket, so it sees the value the
    // child's handler restored.
    EXPECT_EQ(TestNoDelay(pair.Door), 0);
  }
}

}  // namespace

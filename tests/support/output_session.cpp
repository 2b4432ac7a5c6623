/*
 * Drives the door's output code in-process over a connected socket pair and drains the caller's
 * end without blocking. It runs bodies in forked children that report back through a close-on-exec
 * pipe. It also spawns door programs with chosen standard descriptors.
 */
#include "output_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "comm.h"
#include "console.h"
#include "crt2.h"
#include "door.h"
#include "platform.h"
#include "socketpair_helpers.h"
#include "testio.h"

namespace {

// Set only in a forked child, so OutputChildReport does nothing in the test process.
int ChildReportFd = -1;

TChildOutcome OutcomeOf(int AStatus) {
  TChildOutcome outcome;
  outcome.Exited = WIFEXITED(AStatus);
  outcome.ExitCode = outcome.Exited ? WEXITSTATUS(AStatus) : -1;
  // Signal stays 0 for a child that exited normally.
  outcome.Signal = WIFSIGNALED(AStatus) ? WTERMSIG(AStatus) : 0;
  return outcome;
}

double SecondsSince(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

}  // namespace

TOutputSession OutputOpenSession(int ASocketType) {
  TOutputSession session;
  session.SocketType = ASocketType;
  // Any type but SOCK_SEQPACKET gets a stream pair.
  const TestSocketKind kind =
      ASocketType == SOCK_SEQPACKET ? TestSocketKind::UnixPackets : TestSocketKind::Unix;
  int door = -1;
  if (!TestConnectedPair(kind, door, session.Caller)) {
    std::perror("socketpair");
    std::abort();
  }
  // The door and comm globals are reset before CommOpen. The bytes drained at once keep CommOpen's
  // own output out of the test's first OutputTakeBytes.
  DoorInitialise();
  CommInitialise();
  ConsoleUseTestDouble();
  SetTextAttr(7);
  Stdio = false;
  CommOpen(door);
  session.Greeting = OutputTakeBytes(session);
  return session;
}

void OutputCloseSession(TOutputSession& ASession) {
  CommClose(false);
  TestClose(ASession.Caller);
  PlatformUseRealClock();
  DoorInitialise();
}

std::string OutputTakeBytes(const TOutputSession& ASession) {
  std::string bytes;
  for (const std::string& send : OutputTakeSends(ASession)) bytes += send;
  return bytes;
}

std::vector<std::string> OutputTakeSends(const TOutputSession& ASession) {
  std::vector<std::string> sends;
  char block[65536];
  for (;;) {
    // MSG_DONTWAIT makes the first empty read end the loop. Only EINTR retries, and a 0 from a
    // closed door end also stops.
    const ssize_t n = recv(ASession.Caller, block, sizeof block, MSG_DONTWAIT);
    if (n > 0) {
      sends.emplace_back(block, static_cast<size_t>(n));
    } else if (!(n == -1 && errno == EINTR)) {
      break;
    }
  }
  return sends;
}

void OutputCallerSend(const TOutputSession& ASession, const std::string& ABytes) {
  if (send(ASession.Caller, ABytes.data(), ABytes.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(ABytes.size())) {
    std::perror("send");
    std::abort();
  }
}

void OutputCallerHangUpHalf(const TOutputSession& ASession) { shutdown(ASession.Caller, SHUT_WR); }

void OutputCallerHangUp(TOutputSession& ASession) { TestClose(ASession.Caller); }

TChildOutcome OutputRunChild(const std::function<void()>& ABody) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) std::abort();
  // Flushing before fork keeps buffered text from being written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    ChildReportFd = report[1];
    // A hanging body is ended by SIGALRM, which shows up as a signal in the outcome.
    alarm(10);
    ABody();
    OutputChildReport("body returned\n");
    _exit(100);
  }
  close(report[1]);
  // The report pipe is read before the child is reaped.
  std::string text = TestReadAll(report[0], 20000);
  close(report[0]);
  TChildOutcome outcome = OutputWaitDoor(pid);
  outcome.Report = text;
  outcome.RealSeconds = SecondsSince(start);
  return outcome;
}

void OutputChildReport(const std::string& AText) {
  if (ChildReportFd >= 0) TestWriteAll(ChildReportFd, AText);
}

std::map<std::string, std::string> OutputReportFields(const std::string& AReport) {
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  while (pos < AReport.size()) {
    size_t end = AReport.find('\n', pos);
    if (end == std::string::npos) end = AReport.size();
    const std::string line = AReport.substr(pos, end - pos);
    const size_t eq = line.find('=');
    // The split is at the first '=', so "a=b=c" gives key a and value "b=c". Lines without '=' are
    // skipped, and a repeated key keeps its last value.
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    pos = end + 1;
  }
  return fields;
}

pid_t OutputSpawnDoor(const std::string& APath, const std::vector<std::string>& AArgs, int AStdin,
                      int AStdout, int AStderr) {
  std::string path = APath;
  std::vector<std::string> args = {path};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // dup2 clears close-on-exec on the copies; an AStdout of -1 leaves
  // descriptor 1 closed.
  const int wanted[3] = {AStdin, AStdout, AStderr};
  int moved[3];
  // Each source is first copied above 9 with close-on-exec, so the dup2 calls cannot overwrite a
  // source that is itself 0, 1 or 2. The copies close at exec.
  for (int i = 0; i < 3; ++i) moved[i] = wanted[i] >= 0 ? fcntl(wanted[i], F_DUPFD_CLOEXEC, 10) : -1;
  for (int i = 0; i < 3; ++i) {
    if (moved[i] >= 0) {
      dup2(moved[i], i);
    } else {
      close(i);
    }
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  alarm(20);  // kept across exec
  execv(path.c_str(), argv.data());
  // 127 means execv failed.
  _exit(127);
}

TChildOutcome OutputWaitDoor(pid_t APid) {
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (waitpid(APid, &status, 0) == -1 && errno == EINTR) {
  }
  return OutcomeOf(status);
}

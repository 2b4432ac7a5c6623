// The console on a real pseudo-terminal and with standard output on a pipe,
// through the small program in tests/doors/console_door.cpp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kDoor = std::string(TEST_BIN_DIR) + "/console_door";

struct TChild {
  pid_t Pid = -1;
  int Master = -1;
  int Slave = -1;  // kept open here to read the terminal's settings
  bool StartedCooked = false;
  std::string Output;
};

void ExecDoor(const char* AMode) {
  struct rlimit noCore {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT must not leave a core file
  execl(kDoor.c_str(), kDoor.c_str(), AMode, static_cast<char*>(nullptr));
  _exit(127);
}

bool Raw(const TChild& AChild) {
  struct termios t {};
  tcgetattr(AChild.Slave, &t);
  return (t.c_lflag & (ICANON | ECHO)) == 0;
}

bool Cooked(const TChild& AChild) {
  struct termios t {};
  tcgetattr(AChild.Slave, &t);
  return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

TChild StartOnPty(const char* AMode, uint16_t AColumns, uint16_t ARows) {
  TChild child;
  child.Master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(child.Master, 0);
  grantpt(child.Master);
  unlockpt(child.Master);
  const std::string slaveName = ptsname(child.Master);
  struct winsize ws {};
  ws.ws_col = AColumns;
  ws.ws_row = ARows;
  ioctl(child.Master, TIOCSWINSZ, &ws);
  child.Slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  child.StartedCooked = Cooked(child);
  child.Pid = fork();
  if (child.Pid == 0) {
    setsid();
    const int fd = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    ExecDoor(AMode);
  }
  return child;
}

// Takes what output is there within AWaitMs; false when there was none.
bool ReadSome(TChild& AChild, int AWaitMs) {
  struct pollfd pfd {AChild.Master, POLLIN, 0};
  if (poll(&pfd, 1, AWaitMs) <= 0) return false;
  char buffer[512];
  const ssize_t got = read(AChild.Master, buffer, sizeof buffer);
  if (got <= 0) return false;
  AChild.Output.append(buffer, static_cast<size_t>(got));
  return true;
}

// Reads the child's output until ANeedle shows up (true) or 5 s pass.
bool ReadUntil(TChild& AChild, const std::string& ANeedle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (AChild.Output.find(ANeedle) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ReadSome(AChild, 100);
  }
  return true;
}

void Send(const TChild& AChild, const std::string& ABytes) {
  ASSERT_EQ(write(AChild.Master, ABytes.data(), ABytes.size()), static_cast<ssize_t>(ABytes.size()));
}

int WaitForExit(TChild& AChild) {
  int status = 0;
  for (int i = 0; i < 200; i++) {
    if (waitpid(AChild.Pid, &status, WNOHANG) == AChild.Pid) {
      while (ReadSome(AChild, 0)) {
      }
      return status;
    }
    ReadSome(AChild, 50);  // keeps draining, so the child never blocks on output
  }
  kill(AChild.Pid, SIGKILL);
  waitpid(AChild.Pid, &status, 0);
  ADD_FAILURE() << "the console program did not end";
  return status;
}

void Close(TChild& AChild) {
  close(AChild.Master);
  close(AChild.Slave);
}

std::vector<int> KeysIn(const std::string& AOutput) {
  std::vector<int> keys;
  for (size_t at = AOutput.find("key="); at != std::string::npos; at = AOutput.find("key=", at + 1)) {
    keys.push_back(std::atoi(AOutput.c_str() + at + 4));
  }
  return keys;
}

// Runs the program with standard output on a pipe and input from /dev/null.
std::string RunPlain(const char* AMode, int& AStatus) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fds[1], 1);
    close(fds[0]);
    ExecDoor(AMode);
  }
  close(fds[1]);
  std::string output;
  char buffer[512];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  waitpid(pid, &AStatus, 0);
  return output;
}

}  // namespace

TEST(ConsoleTerminal, RawModeKeysAndRestoreAtExit) {
  TChild child = StartOnPty("keys", 100, 30);
  ASSERT_TRUE(child.StartedCooked);
  // The console asks where the cursor is; the answer places its model.
  ASSERT_TRUE(ReadUntil(child, "\x1b[6n"));
  Send(child, "\x1b[4;7R");
  ASSERT_TRUE(ReadUntil(child, "ready"));
  EXPECT_NE(child.Output.find("size=100x30 at=7,4 ready"), std::string::npos);
  EXPECT_TRUE(Raw(child));

  Send(child, "\x1b[A");  // a whole sequence in one write
  ASSERT_TRUE(ReadUntil(child, "key=72"));
  Send(child, "\x7f\x1b[21~");
  ASSERT_TRUE(ReadUntil(child, "key=68"));
  Send(child, "\x1b");  // ESC alone: after the short wait it is a key itself
  ASSERT_TRUE(ReadUntil(child, "key=27"));
  Send(child, "[A");
  ASSERT_TRUE(ReadUntil(child, "key=65"));
  Send(child, "q");
  const int status = WaitForExit(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(KeysIn(child.Output), (std::vector<int>{0, 72, 8, 0, 68, 27, 91, 65, 113}));
  EXPECT_TRUE(Cooked(child));
  Close(child);
}

TEST(ConsoleTerminal, SizeDefaultsWhenTerminalReportsNone) {
  TChild child = StartOnPty("keys", 0, 0);
  ASSERT_TRUE(ReadUntil(child, "ready"));  // no answer to the cursor query
  EXPECT_NE(child.Output.find("size=80x25 at=1,1 ready"), std::string::npos);
  Send(child, "q");
  WaitForExit(child);
  Close(child);
}

TEST(ConsoleTerminal, FatalSignalRestoresTerminalThenEndsProcess) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    TChild child = StartOnPty("wait", 80, 25);
    ASSERT_TRUE(ReadUntil(child, "waiting")) << sig;
    EXPECT_TRUE(Raw(child)) << sig;
    const size_t before = child.Output.size();
    kill(child.Pid, sig);
    const int status = WaitForExit(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_TRUE(Cooked(child)) << sig;
    EXPECT_NE(child.Output.find("\x1b[?25h", before), std::string::npos) << sig << ": cursor left hidden";
    Close(child);
  }
}

TEST(ConsoleTerminal, TerminalGetsPositionsColoursAndClears) {
  TChild child = StartOnPty("draw", 80, 25);
  ASSERT_TRUE(ReadUntil(child, "\x1b[6n"));
  Send(child, "\x1b[1;1R");
  ASSERT_TRUE(ReadUntil(child, "hi"));
  WaitForExit(child);
  const std::string& out = child.Output;
  const std::vector<std::string> expected = {
      "\x1b[0;37;40m\x1b[2J",          // clear in light grey on black
      "\x1b[2;3H\x1b[0;1;33;44mX",    // yellow on blue at column 3, row 2
      "\x1b[0;1;31;44m\x1b[K",         // light red on blue, cleared to the line's end
      "\x1b[?25l",
      "\x1b[?25h",
  };
  for (const std::string& piece : expected) EXPECT_NE(out.find(piece), std::string::npos) << piece.substr(1);
  Close(child);
}

TEST(ConsoleTerminal, WithoutTerminalOnlyTheTextComesOut) {
  int status = 0;
  EXPECT_EQ(RunPlain("draw", status), "Xhi\r\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Input at its end: the key loop ends instead of waiting forever.
  EXPECT_EQ(RunPlain("keys", status), "size=80x25 at=1,1 ready\r\nkey=13\r\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

#include "game_e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <fstream>

#include "game_screen.h"

extern char** environ;

namespace {

std::string Door32(const GameStart& AStart) {
  return "2\n" + std::to_string(GameNode::ChildFd) + "\n38400\nTest BBS\n1\n" + AStart.Alias +
         "\n" + AStart.Alias + "\n100\n" + std::to_string(AStart.Minutes) + "\n1\n" +
         std::to_string(AStart.Node) + "\n";
}

// Appends what AFd has within 50 ms; false when it has closed.
bool ReadSome(int AFd, std::string& ABytes, bool& AGotNothing) {
  AGotNothing = false;
  struct pollfd pfd = {AFd, POLLIN, 0};
  const int ready = poll(&pfd, 1, 50);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) {
    AGotNothing = true;
    return true;
  }
  char buffer[4096];
  const ssize_t n = read(AFd, buffer, sizeof buffer);
  if (n <= 0) return false;
  ABytes.append(buffer, static_cast<size_t>(n));
  return true;
}

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WaitForText(int AFd, std::string& ABytes, const std::string& AText, int ACount,
                 int32_t ATimeoutMs) {
  const int64_t deadline = NowMs() + ATimeoutMs;
  while (NowMs() < deadline) {
    if (GameCount(GamePlainText(ABytes), AText) >= ACount) return true;
    bool nothing = false;
    if (!ReadSome(AFd, ABytes, nothing)) break;
  }
  return GameCount(GamePlainText(ABytes), AText) >= ACount;
}

}  // namespace

GameNode::GameNode(const GameStart& AStart) {
  TE2ESocketPair pair = E2EConnectedPair();
  if (pair.Door < 0) return;
  TE2ELaunch launch;
  launch.Program = AStart.Program;
  launch.WorkDir = AStart.Dir;
  launch.Env = AStart.Env;
  launch.InheritFd = pair.Door;
  launch.ChildFd = ChildFd;
  if (AStart.DropFile) {
    const std::string folder = AStart.Dir + "/node" + std::to_string(AStart.Node);
    mkdir(folder.c_str(), 0777);
    const std::string path = folder + "/DOOR32.SYS";
    std::ofstream(path) << Door32(AStart);
    launch.Args = {"-D" + path};
  } else {
    launch.Args = {"-N" + std::to_string(AStart.Node), "-S" + std::to_string(ChildFd)};
  }
  FChild = E2EStart(launch);
  E2EClose(pair.Door);
  FCaller = pair.Caller;
}

GameNode::~GameNode() {
  if (FChild.Pid > 0) Finish(5000);
  E2EClose(FCaller);
}

void GameNode::Type(const std::string& AKeys) const { E2EWriteAll(FCaller, AKeys); }

bool GameNode::WaitFor(const std::string& AText, int ACount, int32_t ATimeoutMs) {
  return WaitForText(FCaller, FBytes, AText, ACount, ATimeoutMs);
}

void GameNode::StopSending() const { shutdown(FCaller, SHUT_WR); }

TE2EResult GameNode::Finish(int32_t ATimeoutMs) {
  TE2EResult result = E2EFinish(FChild, ATimeoutMs);
  FBytes += E2EReadToEnd(FCaller, 500);
  return result;
}

void GameNode::Signal(int ASignal) const {
  if (FChild.Pid > 0) kill(FChild.Pid, ASignal);
}

std::string GameNode::PlainReceived() const { return GamePlainText(FBytes); }

GameLocal::GameLocal(const std::string& AProgram, const std::string& ADir,
                     const std::vector<std::string>& AEnv) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) envText.push_back(*e);
  for (const std::string& e : AEnv) envText.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = AProgram;
  char* argv[] = {program.data(), nullptr};
  FPid = fork();
  if (FPid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (chdir(ADir.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  FInput = in[1];
  FOutput = out[0];
  signal(SIGPIPE, SIG_IGN);
}

GameLocal::~GameLocal() {
  int ignored = 0;
  if (FPid > 0) Finish(ignored, 5000);
  E2EClose(FInput);
  E2EClose(FOutput);
}

void GameLocal::Type(const std::string& AKeys) const {
  if (FInput < 0) return;
  ssize_t ignored = write(FInput, AKeys.data(), AKeys.size());
  (void)ignored;
}

bool GameLocal::WaitFor(const std::string& AText, int32_t ATimeoutMs) {
  return WaitForText(FOutput, FBytes, AText, 1, ATimeoutMs);
}

bool GameLocal::Finish(int& AExitCode, int32_t ATimeoutMs) {
  E2EClose(FInput);
  bool nothing = false;
  const int64_t deadline = NowMs() + ATimeoutMs;
  while (NowMs() < deadline && ReadSome(FOutput, FBytes, nothing)) {
  }
  int status = 0;
  while (waitpid(FPid, &status, WNOHANG) == 0) {
    if (NowMs() >= deadline) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
      FPid = -1;
      return false;
    }
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  FPid = -1;
  AExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return WIFEXITED(status);
}

std::string GameLocal::PlainReceived() const { return GamePlainText(FBytes); }

std::vector<std::string> GameFastEnv(double ADate, uint32_t ASeed) {
  return {"DOORKIT_TEST_CLOCK=" + std::to_string(ADate + 0.5),
          "DOORKIT_TEST_SEED=" + std::to_string(ASeed)};
}

int GameCount(const std::string& AIn, const std::string& AText) {
  int count = 0;
  for (size_t at = AIn.find(AText); at != std::string::npos; at = AIn.find(AText, at + 1)) {
    ++count;
  }
  return count;
}

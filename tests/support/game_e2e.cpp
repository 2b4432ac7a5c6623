/*
 * Drives the game as a real process. GameNode launches it as a BBS door on one end of a loopback
 * connection and plays the caller on the other; GameLocal runs it on its own standard streams.
 * Both collect received bytes in FBytes, wait for text counted in its plain form, and finish
 * through E2EFinish. The free functions help tests run the door as other users, explain launcher
 * exit codes, set the test clock and seed, count text and play one race to the end.
 */
#include "game_e2e.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "game_screen.h"
#include "socketpair_helpers.h"
#include "testdir.h"
#include "testio.h"

namespace {

// Builds the drop-file text with one value per line; its descriptor line names ChildFd, the number
// the caller's socket is handed over under.
std::string Door32(const GameStart& AStart) {
  return "2\n" + std::to_string(GameNode::ChildFd) + "\n38400\nTest BBS\n1\n" + AStart.Alias +
         "\n" + AStart.Alias + "\n100\n" + std::to_string(AStart.Minutes) + "\n1\n" +
         std::to_string(AStart.Node) + "\n";
}

// Reads until the plain text holds AText ACount times; false when the time
// runs out or AFd closes first.
bool WaitForText(int AFd, std::string& ABytes, const std::string& AText, int ACount,
                 int32_t ATimeoutMs) {
  const int64_t deadline = TestNowMs() + ATimeoutMs;
  // The whole buffer is rescanned each time, so ACount counts from the first byte received, not
  // from this call: a prompt already seen once needs ACount 2 to wait for its next showing.
  while (GameCount(GamePlainText(ABytes), AText) < ACount) {
    if (!TestWaitReadable(AFd, TestRemainingMs(deadline))) return false;
    if (TestReadSome(AFd, ABytes) <= 0) return false;
  }
  return true;
}

}  // namespace

GameNode::GameNode(const GameStart& AStart) {
  TE2ESocketPair pair = E2EConnectedPair();
  if (pair.Door < 0) return;
  // Checked here, before the door can change it: the door sets its own at once.
  if (AStart.NoDelay && (!TestSetNoDelay(pair.Door, *AStart.NoDelay) ||
                         TestNoDelay(pair.Door) != (*AStart.NoDelay ? 1 : 0))) {
    TestClose(pair.Door);
    TestClose(pair.Caller);
    return;
  }
  TE2ELaunch launch;
  launch.Program = AStart.Program;
  launch.WorkDir = AStart.Dir;
  launch.Env = AStart.Env;
  launch.User = AStart.User;
  launch.EnterFirst = AStart.EnterFirst;
  launch.InheritFd = pair.Door;
  launch.ChildFd = ChildFd;
  // With a drop file, the door finds its node and socket there; without one, -N and -S give them
  // on the command line.
  if (AStart.DropFile) {
    const std::string folder = AStart.Dir + "/node" + std::to_string(AStart.Node);
    mkdir(folder.c_str(), 0777);
    const std::string path = folder + "/DOOR32.SYS";
    std::ofstream(path) << Door32(AStart);
    // A door that may not search the folders above its own reaches the
    // drop file only from there.
    launch.Args = {"-D" + (AStart.EnterFirst ? "node" + std::to_string(AStart.Node) + "/DOOR32.SYS"
                                             : path)};
  } else {
    launch.Args = {"-N" + std::to_string(AStart.Node), "-S" + std::to_string(ChildFd)};
  }
  FChild = E2EStart(launch);
  // Closing the parent's copy of the door end lets the connection end when the door exits;
  // KeepDoorEnd holds it open past that.
  if (AStart.KeepDoorEnd) {
    FDoorEnd = pair.Door;
  } else {
    TestClose(pair.Door);
  }
  FCaller = pair.Caller;
}

GameNode::~GameNode() {
  // E2EFinish sets Pid to -1, so a node already finished is not finished again.
  if (FChild.Pid > 0) Finish(5000);
  TestClose(FCaller);
  TestClose(FDoorEnd);
}

void GameNode::Type(const std::string& AKeys) const { TestSendAll(FCaller, AKeys); }

bool GameNode::WaitFor(const std::string& AText, int ACount, int32_t ATimeoutMs) {
  return WaitForText(FCaller, FBytes, AText, ACount, ATimeoutMs);
}

// Only the caller's sending half closes: the door reads end of input while its output still
// reaches FBytes.
void GameNode::StopSending() const { shutdown(FCaller, SHUT_WR); }

TE2EResult GameNode::Finish(int32_t ATimeoutMs) {
  TE2EResult result = E2EFinish(FChild, ATimeoutMs);
  // Bytes still in flight after the exit are read for up to 500 ms more.
  FBytes += TestReadFor(FCaller, 500);
  return result;
}

void GameNode::Signal(int ASignal) const {
  if (FChild.Pid > 0) kill(FChild.Pid, ASignal);
}

std::string GameNode::PlainReceived() const { return GamePlainText(FBytes); }

GameLocal::GameLocal(const std::string& AProgram, const std::string& ADir,
                     const std::vector<std::string>& AEnv) {
  TE2ELaunch launch;
  launch.Program = AProgram;
  launch.WorkDir = ADir;
  launch.Env = AEnv;
  // The console game reads keys from a pipe left open for Type, and both its output streams arrive
  // on the one pipe.
  launch.KeepStdin = true;
  launch.StderrToStdout = true;
  FChild = E2EStart(launch);
}

GameLocal::~GameLocal() { E2EFinish(FChild, 5000); }

void GameLocal::Type(const std::string& AKeys) const {
  if (FChild.Stdin >= 0) TestWriteAll(FChild.Stdin, AKeys);
}

bool GameLocal::WaitFor(const std::string& AText, int32_t ATimeoutMs) {
  return WaitForText(FChild.Stdout, FBytes, AText, 1, ATimeoutMs);
}

bool GameLocal::Finish(int& AExitCode, int32_t ATimeoutMs) {
  const TE2EResult result = E2EFinish(FChild, ATimeoutMs);
  FBytes += result.Stdout;
  AExitCode = result.ExitCode;
  return result.Exited;
}

std::string GameLocal::PlainReceived() const { return GamePlainText(FBytes); }

// umask 002 leaves new files group-writable for the other members of GameGroup.
TE2EUser GameGroupMember(uid_t AUid) { return TE2EUser{AUid, GameGroup, {GameGroup}, 002}; }

const std::string& GameCopyForAnyUser(const std::string& AProgram) {
  struct Copy {
    TestTempDir Folder{"nitroth-program"};
    std::string Path;
  };
  // One copy per program path, kept for the whole run; a failed copy leaves an empty Path, which
  // is cached and returned on later calls too.
  static std::map<std::string, std::unique_ptr<Copy>> copies;
  std::unique_ptr<Copy>& copy = copies[AProgram];
  if (copy) return copy->Path;
  copy = std::make_unique<Copy>();
  const std::string path = copy->Folder.Path() + "/" +
                           std::filesystem::path(AProgram).filename().string();
  std::error_code failed;
  std::filesystem::copy_file(AProgram, path, failed);
  // Both the folder and the file get 0755, so a user other than the owner can reach and execute
  // the copy.
  if (!failed && chmod(copy->Folder.Path().c_str(), 0755) == 0 && chmod(path.c_str(), 0755) == 0) {
    copy->Path = path;
  }
  return copy->Path;
}

std::string GameUsersUnavailable(const TE2EUser& AOther) {
  if (geteuid() != 0) return "cannot run the door and another member as other users here (not root)";
  // A no-op child run as AOther succeeds only when setgroups, setgid and setuid all do; empty text
  // means other users are available.
  if (E2ERunAs(AOther, [] { return 0; }) != 0) {
    return "cannot become another user here (setgroups, setgid or setuid refused)";
  }
  return "";
}

std::string GameNotRunReason(const TE2EResult& AResult) {
  if (!AResult.Exited) return "";
  // These codes match RunChild's exits for user, folder and exec; any other code came from the
  // game itself and gives empty text.
  switch (AResult.ExitCode) {
    case 125:
      return "cannot run the door as another user here";
    case 126:
      return "the door's user cannot reach the game's folder here";
    case 127:
      return "the door's user cannot start the game here";
  }
  return "";
}

std::vector<std::string> GameFastEnv(double ADate, uint32_t ASeed) {
  return {"DOORKIT_TEST_CLOCK=" + std::to_string(ADate + 0.5),
          "DOORKIT_TEST_SEED=" + std::to_string(ASeed)};
}

int GameCount(const std::string& AIn, const std::string& AText) {
  int count = 0;
  // Searching again from at + 1 counts overlapping finds, so "aa" in "aaa" counts 2; an empty
  // AText matches at every position, so "" in "ab" counts 3.
  for (size_t at = AIn.find(AText); at != std::string::npos; at = AIn.find(AText, at + 1)) {
    ++count;
  }
  return count;
}

TE2EResult GameRaceOnceAndQuit(GameNode& ANode, const std::string& AKeys) {
  struct Step {
    const char* Wait;  // before the keys
    int Count;
    const char* Keys;
  };
  const Step steps[] = {
      {"Press <Enter> on Green Light", 1, " "},
      {"Press [Enter]", 1, "\r"},
      {"Selection?  ", 2, "QQ"},
  };
  // AKeys go first; each step then waits for its text and answers it, the last step waiting for
  // the second "Selection?" seen since the start.
  ANode.Type(AKeys);
  for (const Step& step : steps) {
    if (!ANode.WaitFor(step.Wait, step.Count)) {
      ADD_FAILURE() << "no \"" << step.Wait << "\" in the race:\n" << ANode.PlainReceived();
      // A zero time-out kills the door at once if it is still running, so a race that stalls does
      // not hold up the test.
      return ANode.Finish(0);
    }
    ANode.Type(step.Keys);
  }
  return ANode.Finish();
}

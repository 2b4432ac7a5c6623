// The local screen on a real pseudo-terminal: in local mode with a UTF-8
// locale what reaches the terminal is UTF-8 and typed UTF-8 arrives as code
// page 437; in every other case the bytes pass exactly as they are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cp437.h"
#include "e2e_process.h"
#include "game_e2e.h"
#include "testdir.h"
#include "testio.h"

namespace {

const std::string kDoor = std::string(TEST_BIN_DIR) + "/localterm_door";

// Every locale variable is set, so what the test machine has makes no odds.
std::vector<std::string> LocaleEnv(const std::string& ALang) {
  return {"LC_ALL=", "LC_CTYPE=", "LANG=" + ALang};
}

// A program on the slave side of a fresh 80 x 25 pseudo-terminal, as its
// controlling terminal and its standard input, output and error.
class PtyChild {
 public:
  PtyChild(const std::string& AProgram, const std::vector<std::string>& AArgs,
           const std::string& ADir, const std::vector<std::string>& AEnv) {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) return;
    const std::string slave = ptsname(FMaster);
    struct winsize size {};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(FMaster, TIOCSWINSZ, &size);
    std::vector<std::string> argv{AProgram};
    argv.insert(argv.end(), AArgs.begin(), AArgs.end());
    FPid = fork();
    if (FPid == 0) {
      setsid();
      const int fd = open(slave.c_str(), O_RDWR);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (chdir(ADir.c_str()) != 0) _exit(126);
      for (const std::string& entry : AEnv) putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> args;
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~PtyChild() {
    if (FPid > 0 && !FEnded) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FMaster >= 0) close(FMaster);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  bool Started() const { return FPid > 0; }
  void Type(const std::string& AKeys) const { TestWriteAll(FMaster, AKeys); }

  // Reads what the terminal receives until it holds AText (true) or 10 s pass.
  bool WaitFor(const std::string& AText) {
    const int64_t deadline = TestNowMs() + 10000;
    while (FBytes.find(AText) == std::string::npos) {
      if (TestRemainingMs(deadline) == 0 || !ReadSome(TestRemainingMs(deadline))) return false;
    }
    return true;
  }

  // Drains the terminal until the program ends; its exit code, -1 when it
  // did not end within 10 s (it is killed then).
  int Finish() {
    const int64_t deadline = TestNowMs() + 10000;
    int status = 0;
    while (waitpid(FPid, &status, WNOHANG) != FPid) {
      if (TestRemainingMs(deadline) == 0) return -1;
      ReadSome(50);
    }
    FEnded = true;
    while (ReadSome(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Received() const { return FBytes; }

 private:
  // A Linux pty answers EIO once the slave side is closed for good.
  bool ReadSome(int AWaitMs) {
    if (!TestWaitReadable(FMaster, AWaitMs)) return false;
    return TestReadSome(FMaster, FBytes) > 0;
  }

  int FMaster = -1;
  pid_t FPid = -1;
  bool FEnded = false;
  std::string FBytes;
};

// The sample that the door sends on each road: full block, double line, e acute.
const std::string kSample = "[\xDB\xCD\x82]";
const char* const kRoads[] = {"DOOR", "CONS", "ANSI", "FAST"};

void ExpectEveryRoad(const std::string& AReceived, const std::string& ASample, const char* AWhat) {
  for (const char* road : kRoads) {
    EXPECT_NE(AReceived.find(road + ASample), std::string::npos) << AWhat << ": " << road;
  }
}

// Bytes that a UTF-8 terminal would show as garbage; no UTF-8 form of the
// samples holds one of them.
bool HoldsRawCp437(const std::string& AReceived) {
  return AReceived.find_first_of("\xDB\xCD\xFE") != std::string::npos;
}

enum class TSeen { Utf8, Cp437 };

struct TTerminalCase {
  const char* What;
  std::vector<std::string> Args;  // {DIR} stands for the door's folder
  const char* Lang;
  TSeen Seen;
  const char* Name;  // the typed UTF-8 e acute as the name field got it, in hex
};

const TTerminalCase kTerminalCases[] = {
    {"local mode, UTF-8 locale", {}, "C.UTF-8", TSeen::Utf8, "82"},
    {"local mode (-L), UTF-8 locale named but not installed", {"-L"}, "xx_YY.UTF-8", TSeen::Utf8, "82"},
    {"local mode, C locale", {}, "C", TSeen::Cp437, "C3A9"},
    {"local mode, Latin-1 locale", {}, "xx_YY.ISO-8859-1", TSeen::Cp437, "C3A9"},
    {"drop file of line type 0, UTF-8 locale", {"-D{DIR}/DOOR32.SYS"}, "C.UTF-8", TSeen::Cp437, "C3A9"},
    {"-N1 -S-1 (standard input/output), UTF-8 locale", {"-N1", "-S-1"}, "C.UTF-8", TSeen::Cp437, "C3A9"},
};

std::string WithDir(std::string AArg, const std::string& ADir) {
  const std::size_t at = AArg.find("{DIR}");
  if (at != std::string::npos) AArg.replace(at, 5, ADir);
  return AArg;
}

TEST(LocalTerminal, WhatThePseudoTerminalReceivesInEachMode) {
  for (const TTerminalCase& row : kTerminalCases) {
    SCOPED_TRACE(row.What);
    TestTempDir dir("localterm");
    dir.Write("DOOR32.SYS", "0\n0\n38400\nTest BBS\n3\nJoe Racer\nJoey\n20\n45\n1\n2\n");
    std::vector<std::string> args;
    for (const std::string& arg : row.Args) args.push_back(WithDir(arg, dir.Path()));
    PtyChild door(kDoor, args, dir.Path(), LocaleEnv(row.Lang));
    ASSERT_TRUE(door.Started());
    ASSERT_TRUE(door.WaitFor("Name: "));
    // The two bytes of e acute in two reads, as a terminal may deliver them.
    door.Type("\xC3");
    TestSleepMs(20);
    door.Type("\xA9\r");
    ASSERT_TRUE(door.WaitFor("NAME="));
    EXPECT_EQ(door.Finish(), 0);
    const std::string& got = door.Received();
    EXPECT_NE(got.find(std::string("NAME=") + row.Name + "."), std::string::npos) << got;
    if (row.Seen == TSeen::Utf8) {
      ExpectEveryRoad(got, Cp437ToUtf8(kSample), row.What);
      EXPECT_NE(got.find("\u25A0"), std::string::npos) << "the status line's squares";
      EXPECT_FALSE(HoldsRawCp437(got));
    } else {
      ExpectEveryRoad(got, kSample, row.What);
      EXPECT_NE(got.find('\xFE'), std::string::npos) << "the status line's squares";
    }
  }
}

TEST(LocalTerminal, APipeGetsCodePage437EvenWithAUtf8Locale) {
  TestTempDir dir("localterm-pipe");
  TE2ELaunch launch;
  launch.Program = kDoor;
  launch.WorkDir = dir.Path();
  launch.Env = LocaleEnv("C.UTF-8");
  launch.StdinText = "\xC3\xA9\r";
  TE2EChild child = E2EStart(launch);
  const TE2EResult result = E2EFinish(child, 10000);
  ASSERT_TRUE(result.Exited);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectEveryRoad(result.Stdout, kSample, "pipe");
  EXPECT_NE(result.Stdout.find("NAME=C3A9."), std::string::npos);
}

// The game itself in local mode: the banner's block letters, as the sysop
// sees them.
TEST(LocalTerminal, TheGameBannerOnAUtf8AndOnACodePage437Terminal) {
  const std::string bannerPiece = "\xDB\xDB\xDC";  // the N's first strokes
  for (const char* lang : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(lang);
    TestTempDir dir("localterm-game");
    std::vector<std::string> env = GameFastEnv(46000.0);
    for (const std::string& entry : LocaleEnv(lang)) env.push_back(entry);
    PtyChild game(NITROTH_BIN, {}, dir.Path(), env);
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.WaitFor("Name or handle"));
    game.Type("\r");
    ASSERT_TRUE(game.WaitFor(" Press Any Key.. "));
    game.Type(" ");
    ASSERT_TRUE(game.WaitFor(" Selection? =>"));
    game.Type("q");
    EXPECT_EQ(game.Finish(), 0);
    const std::string& got = game.Received();
    const bool utf8 = std::string(lang) == "C.UTF-8";
    EXPECT_NE(got.find(utf8 ? Cp437ToUtf8(bannerPiece) : bannerPiece), std::string::npos);
    EXPECT_EQ(HoldsRawCp437(got), !utf8);
    // The roster on disk never sees UTF-8.
    EXPECT_NE(dir.Read("Plyrfile.dta").find("\"SYSOP\""), std::string::npos);
  }
}

}  // namespace

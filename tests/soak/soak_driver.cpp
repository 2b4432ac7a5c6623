// The soak: NODES callers at a time play the built game in one folder, the
// way a BBS runs it, for MINUTES minutes. Each caller has a name of its own,
// reads the screen and presses the keys a player would (races, the pit row,
// the shop, wagers, every screen, hosting and joining live races), then quits,
// hangs up or is killed with SIGKILL at a random moment, saves included. Once
// during the run the month turns. At the end every file is checked; any loss
// gives a non-zero exit.
//
//   soak_driver NODES MINUTES PROGRAM FOLDER [SEED]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "e2e_process.h"
#include "roster.h"
#include "soak_files.h"
#include "stringutils.h"
#include "testio.h"

namespace {

// ---- What the caller sees ------------------------------------------------------

// The text of the game's output without its escape sequences, fed piece by
// piece (a sequence may be split between two reads).
class PlainText {
 public:
  void Feed(const std::string& ABytes) {
    for (const char c : ABytes) Step(c);
  }
  const std::string& Text() const { return FText; }

 private:
  void Step(char AChar) {
    switch (FState) {
      case State::Text:
        if (AChar == '\x1b') {
          FState = State::Escape;
        } else {
          FText += AChar;
        }
        break;
      case State::Escape:
        FState = AChar == '[' ? State::Csi : State::Text;
        break;
      case State::Csi:
        if (AChar >= 0x40 && AChar <= 0x7e) FState = State::Text;
        break;
    }
  }

  enum class State { Text, Escape, Csi };
  State FState = State::Text;
  std::string FText;
};

bool Has(const std::string& AText, const char* APart) {
  return AText.find(APart) != std::string::npos;
}

// ---- One caller ------------------------------------------------------------------

enum class Ending { Quit, HangUp, KillInPlay, KillAtQuit };

struct SessionResult {
  std::string Name;
  int32_t Node = 0;
  int64_t StartMs = 0;
  int64_t EndMs = 0;
  std::string Outcome;  // quit, hangup, killed, failed: <why>
  int32_t Races = 0;
  int32_t Wins = 0;  // races the caller was told it won
  int32_t LiveRaces = 0;
};

// Where the caller is, judged from the text since the last key, and the keys
// a player there may press (one is drawn; a key may repeat to weigh it).
struct Place {
  const char* Marker;
  const char* Keys;      // while playing
  const char* LeaveKey;  // on the way out
};

// The marker that stands last in the newest text wins.
constexpr Place kPlaces[] = {
    {"Join this race? (Y/N)", "YYYN", "N"},
    {"Waiting for an opponent to join", "", "Q"},  // the host waits; see Step
    {"Press ENTER when ready", "\r", "\r"},
    {"GO!", "\r", "\r"},
    {"Press <Enter> on Green Light", "\r", "\r"},
    {"Ready to RACE ???", "YYYYN", "N"},
    {"Press [Enter]", "\r", "\r"},
    {"Press Any Key", " ", " "},
    {"  More ", "YN", "N"},
    {"Multiplayer Racing Menu", "HJQ", "Q"},  // see Step
    {"Pit Row Options", "CEFLTRSQQ", "Q"},
    {"Race Track Options", "BBBBBSSWWGGQ", "Q"},
    {" Selection? =>", "GGGGGMMMYRHIN\r", "Q"},
};

// Keys for a wait that no marker names (a shop question, the wager field, a
// screen still to be built): answers, digits, Enter and the way back.
constexpr const char kAnyKeys[] = "YNYN\r\r1050Q ";

const Place* FindPlace(const std::string& AText) {
  size_t best = std::string::npos;
  const Place* found = nullptr;
  for (const Place& place : kPlaces) {
    const size_t at = AText.rfind(place.Marker);
    if (at != std::string::npos && (best == std::string::npos || at > best)) {
      best = at;
      found = &place;
    }
  }
  return found;
}

constexpr int64_t kQuitLimitMs = 180000;

class Caller {
 public:
  Caller(const std::string& AProgram, const std::string& ADir, int32_t ANode,
         const std::string& AName, std::mt19937& ARandom)
      : FDir(ADir), FNode(ANode), FRandom(ARandom) {
    FResult.Name = AName;
    FResult.Node = ANode;
    Start(AProgram);
  }

  SessionResult Run(Ending AEnding, int64_t APlayMs) {
    FResult.StartMs = TestNowMs();
    if (FChild.Pid <= 0) return Failed("did not start");
    const int64_t playUntil = FResult.StartMs + APlayMs;
    const int64_t killAt = AEnding == Ending::KillInPlay ? FResult.StartMs + Draw(APlayMs + 1) : -1;
    while (TestNowMs() < playUntil && !FClosed) {
      if (killAt >= 0 && TestNowMs() >= killAt) return Kill();
      Step(false);
    }
    if (FClosed) return Finish("ended by itself");
    switch (AEnding) {
      case Ending::HangUp:
        shutdown(FSocket, SHUT_RDWR);
        return Finish("hangup");
      case Ending::KillInPlay:
        return Kill();
      case Ending::Quit:
      case Ending::KillAtQuit:
        break;
    }
    // On the way out: back through the menus to the main menu's Q. A live
    // race may keep the caller for its own limits first: 30 s for a partner
    // to get ready, 120 s for the other car after the lights.
    const int64_t giveUp = TestNowMs() + kQuitLimitMs;
    while (!FClosed && TestNowMs() < giveUp) {
      if (AEnding == Ending::KillAtQuit && FSentQuit) {
        TestSleepMs(static_cast<int32_t>(Draw(40)));
        return Kill();
      }
      Step(true);
    }
    if (!FClosed) return Failed("could not quit within " + std::to_string(kQuitLimitMs / 1000) + " s");
    return Finish("quit");
  }

 private:
  void Start(const std::string& AProgram) {
    const TE2ESocketPair pair = E2EConnectedPair();
    if (pair.Door < 0) return;
    const std::string folder = FDir + "/node" + std::to_string(FNode);
    mkdir(folder.c_str(), 0777);
    const std::string dropFile = folder + "/DOOR32.SYS";
    std::ofstream(dropFile) << "2\n5\n38400\nSoak BBS\n1\n" << FResult.Name << "\n"
                            << FResult.Name << "\n100\n60\n1\n" << FNode << "\n";
    TE2ELaunch launch;
    launch.Program = AProgram;
    launch.WorkDir = FDir;
    launch.InheritFd = pair.Door;
    launch.ChildFd = 5;
    launch.Args = {"-D" + dropFile};
    FChild = E2EStart(launch);
    int door = pair.Door;
    TestClose(door);
    FSocket = pair.Caller;
  }

  int64_t Draw(int64_t ABelow) {
    return ABelow <= 1 ? 0 : static_cast<int64_t>(FRandom() % static_cast<uint64_t>(ABelow));
  }

  // Reads what came within AWaitMs; the game's own standard output and error
  // are drained too, so a full pipe never stalls it.
  void Read(int32_t AWaitMs) {
    struct pollfd fds[3] = {{FSocket, POLLIN, 0}, {FChild.Stdout, POLLIN, 0},
                            {FChild.Stderr, POLLIN, 0}};
    if (poll(fds, 3, AWaitMs) <= 0) return;
    std::string bytes, ignored;
    if (fds[0].revents != 0) {
      if (TestReadSome(FSocket, bytes, 65536) <= 0) FClosed = true;
      FScreen.Feed(bytes);
    }
    for (int i = 1; i < 3; ++i) {
      int& fd = i == 1 ? FChild.Stdout : FChild.Stderr;
      if (fds[i].revents != 0 && TestReadSome(fd, ignored, 65536) <= 0) TestClose(fd);
    }
  }

  // One look at the screen and, when the game waits, one key.
  void Step(bool ALeaving) {
    Read(static_cast<int32_t>(20 + Draw(60)));
    Count();
    const std::string fresh = FScreen.Text().substr(FSeen);
    const Place* place = FindPlace(fresh);
    if (place == nullptr) {
      // Nothing known on the screen: wait a little, then try a key.
      if (TestNowMs() - FLastKeyMs < 300) return;
      Press(std::string(1, kAnyKeys[Draw(sizeof kAnyKeys - 1)]), ALeaving);
      return;
    }
    if (*place->Keys == '\0' && !ALeaving) {
      // The host waits for a guest a while, then gives up.
      if (FHostSince == 0) FHostSince = TestNowMs();
      if (TestNowMs() - FHostSince < 8000) return;
      FHostSince = 0;
      Press("Q", ALeaving);
      return;
    }
    const char* keys = ALeaving ? place->LeaveKey : place->Keys;
    // In the lobby a player joins a race that waits and hosts one otherwise.
    if (!ALeaving && Has(place->Marker, "Multiplayer")) {
      keys = Draw(5) == 0 ? "Q" : Has(fresh, "Waiting for opponent") ? "J" : "H";
    }
    // The start lights: a caller needs a moment to react (or jumps early).
    if (*keys == '\r' && (Has(place->Marker, "Green") || Has(place->Marker, "GO"))) {
      TestSleepMs(static_cast<int32_t>(Draw(150)));
    }
    Press(std::string(1, keys[Draw(static_cast<int64_t>(std::string(keys).size()))]), ALeaving);
  }

  void Press(const std::string& AKey, bool ALeaving) {
    FSeen = FScreen.Text().size();
    FLastKeyMs = TestNowMs();
    if (ALeaving && AKey == "Q" && Has(FScreen.Text().substr(FMenuSeen), " Selection? =>")) {
      FSentQuit = true;
    }
    FMenuSeen = FSeen;
    TestSendAll(FSocket, AKey);
  }

  // Races and live races finished so far, from what the caller was shown.
  void Count() {
    const std::string& text = FScreen.Text();
    for (size_t at = text.find("Press <Enter> on Green Light", FCountedRace);
         at != std::string::npos; at = text.find("Press <Enter> on Green Light", at + 1)) {
      const size_t done = text.find("Press [Enter]", at);
      if (done == std::string::npos) break;
      ++FResult.Races;
      FCountedRace = done;
    }
    for (size_t at = text.find("You WIN !!!!", FCountedWin); at != std::string::npos;
         at = text.find("You WIN !!!!", at + 1)) {
      ++FResult.Wins;
      FCountedWin = at + 1;
    }
    static constexpr const char* kLiveEnds[] = {"You Won!", "You Lost!", "You Red Lighted!",
                                                "Both Players Red Lighted! No Winner!"};
    for (const char* end : kLiveEnds) {
      for (size_t at = text.find(end, FCountedLive); at != std::string::npos;
           at = text.find(end, at + 1)) {
        ++FResult.LiveRaces;
        FCountedLive = at + 1;
      }
    }
  }

  SessionResult Kill() {
    kill(FChild.Pid, SIGKILL);
    return Finish("killed");
  }

  SessionResult Finish(const std::string& AOutcome) {
    const TE2EResult result = E2EFinish(FChild, 20000);
    TestClose(FSocket);
    FResult.EndMs = TestNowMs();
    if (AOutcome == "killed") {
      FResult.Outcome = "killed";
      return FResult;
    }
    if (!result.Exited) {
      FResult.Outcome = "failed: no end within 20 s after " + AOutcome;
    } else if (result.ExitCode != 0) {
      FResult.Outcome = "failed: exit code " + std::to_string(result.ExitCode) + " after " + AOutcome;
    } else {
      FResult.Outcome = AOutcome == "ended by itself" ? "quit" : AOutcome;
      return FResult;
    }
    KeepTranscript();
    return FResult;
  }

  // What the caller last saw, beside the game's files, for a failed session.
  void KeepTranscript() const {
    const std::string& text = FScreen.Text();
    const size_t from = text.size() > 4000 ? text.size() - 4000 : 0;
    const std::string path = FDir + "/failed-node" + std::to_string(FNode) + "-" +
                             std::to_string(FResult.StartMs) + ".txt";
    std::ofstream(path, std::ios::binary) << text.substr(from);
  }

  SessionResult Failed(const std::string& AWhy) {
    KeepTranscript();
    // Where a stuck game waits, when a debugger is at hand (SOAK_STACKS=1).
    if (FChild.Pid > 0 && std::getenv("SOAK_STACKS") != nullptr) {
      const std::string command = "gdb -batch -p " + std::to_string(FChild.Pid) +
                                  " -ex bt >>" + FDir + "/failed-node" + std::to_string(FNode) +
                                  "-" + std::to_string(FResult.StartMs) + ".txt 2>&1";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "soak: no stack\n");
    }
    if (FChild.Pid > 0) kill(FChild.Pid, SIGKILL);
    E2EFinish(FChild, 5000);
    TestClose(FSocket);
    FResult.EndMs = TestNowMs();
    FResult.Outcome = "failed: " + AWhy;
    return FResult;
  }

  std::string FDir;
  int32_t FNode;
  std::mt19937& FRandom;
  TE2EChild FChild;
  int FSocket = -1;
  bool FClosed = false;
  PlainText FScreen;
  size_t FSeen = 0;
  size_t FMenuSeen = 0;
  size_t FCountedRace = 0;
  size_t FCountedLive = 0;
  size_t FCountedWin = 0;
  int64_t FLastKeyMs = 0;
  int64_t FHostSince = 0;
  bool FSentQuit = false;
  SessionResult FResult;
};

// ---- The nodes -----------------------------------------------------------------

Ending DrawEnding(std::mt19937& ARandom) {
  const uint32_t roll = ARandom() % 100;
  if (roll < 60) return Ending::Quit;
  if (roll < 75) return Ending::HangUp;
  if (roll < 88) return Ending::KillInPlay;
  return Ending::KillAtQuit;
}

std::string ResultLine(const SessionResult& A) {
  std::ostringstream line;
  line << A.Name << '\t' << A.Node << '\t' << A.StartMs << '\t' << A.EndMs << '\t' << A.Races
       << '\t' << A.Wins << '\t' << A.LiveRaces << '\t' << A.Outcome << '\n';
  return line.str();
}

// One node: callers one after the other until the time is up, each result a
// line on AOut. A node's callers are its own five players, so the same name
// is never on two nodes at once.
[[noreturn]] void RunNode(const std::string& AProgram, const std::string& ADir, int32_t ANode,
                          int64_t ADeadlineMs, uint32_t ASeed, int AOut) {
  std::mt19937 random(ASeed * 7919u + static_cast<uint32_t>(ANode));
  while (TestNowMs() < ADeadlineMs) {
    const std::string name = "Node" + std::to_string(ANode) + " Player" +
                             std::to_string(random() % 5);
    const Ending ending = DrawEnding(random);
    const int64_t play = 500 + static_cast<int64_t>(random() % 5500);
    Caller caller(AProgram, ADir, ANode, name, random);
    TestWriteAll(AOut, ResultLine(caller.Run(ending, play)));
  }
  _exit(0);
}

struct NodeProcess {
  pid_t Pid = -1;
  int Out = -1;
  std::string Pending;
};

std::vector<SessionResult> ParseResults(const std::string& AText) {
  std::vector<SessionResult> results;
  size_t pos = 0;
  std::string line;
  while (NextLine(AText, pos, line)) {
    std::istringstream fields(line);
    SessionResult r;
    std::string node, start, end, races, wins, live;
    std::getline(fields, r.Name, '\t');
    std::getline(fields, node, '\t');
    std::getline(fields, start, '\t');
    std::getline(fields, end, '\t');
    std::getline(fields, races, '\t');
    std::getline(fields, wins, '\t');
    std::getline(fields, live, '\t');
    std::getline(fields, r.Outcome);
    r.Node = std::atoi(node.c_str());
    r.StartMs = std::atoll(start.c_str());
    r.EndMs = std::atoll(end.c_str());
    r.Races = std::atoi(races.c_str());
    r.Wins = std::atoi(wins.c_str());
    r.LiveRaces = std::atoi(live.c_str());
    results.push_back(r);
  }
  return results;
}

// ---- The month turns -----------------------------------------------------------

std::string TodayText(int AMonthsBack) {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  if (AMonthsBack > 0) {
    local.tm_mon -= AMonthsBack;
    local.tm_mday = 1;
    mktime(&local);
  }
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", (local.tm_mon + 1) % 100,
                local.tm_mday % 100, local.tm_year % 100);
  return text;
}

// The date file says the game last ran a month ago, as on the first night of
// a month: the next caller's start runs the new game.
void TurnMonth(const std::string& ADir) {
  SoakReplaceFile(ADir + "/Datefil.Dat", TodayText(1) + "\n");
}

// ---- The end ---------------------------------------------------------------------

struct Figures {
  int32_t Sessions = 0, Quits = 0, HangUps = 0, Kills = 0, Failures = 0, Races = 0, LiveRaces = 0;
};

int Report(const std::string& ADir, const std::vector<SessionResult>& AResults,
           int64_t AMonthTurnedMs, int64_t AMonthDoneMs) {
  Figures figures;
  std::vector<std::string> losses;
  for (const SessionResult& r : AResults) {
    ++figures.Sessions;
    figures.Races += r.Races;
    figures.LiveRaces += r.LiveRaces;
    if (r.Outcome == "quit") ++figures.Quits;
    else if (r.Outcome == "hangup") ++figures.HangUps;
    else if (r.Outcome == "killed") ++figures.Kills;
    else {
      ++figures.Failures;
      losses.push_back(r.Name + " on node " + std::to_string(r.Node) + ": " + r.Outcome);
    }
  }
  SoakFileCheck files = SoakCheckFiles(ADir);
  for (const std::string& problem : files.Problems) losses.push_back(problem);

  // Every caller with a session that ended in order has a record, unless a
  // new month began after that session had started; nobody whose sessions
  // all ended before the month turned is back. Races won in sessions that
  // ended in order are all in the records (a killed session's are lost, as
  // they must be).
  const bool monthRan = AMonthDoneMs > 0;
  std::map<std::string, int64_t> lastEnd;
  std::map<std::string, int32_t> wins;
  std::set<std::string> mustHave;
  for (const SessionResult& r : AResults) {
    lastEnd[r.Name] = std::max(lastEnd[r.Name], r.EndMs);
    const bool inOrder = r.Outcome == "quit" || r.Outcome == "hangup";
    if (!inOrder || (monthRan && r.StartMs <= AMonthDoneMs + 2000)) continue;
    mustHave.insert(r.Name);
    wins[r.Name] += r.Wins;
  }
  for (const std::string& name : mustHave) {
    if (files.Names.count(name) == 0) {
      losses.push_back("no record for " + name + ", whose session ended in order");
    } else if (files.Won[name] < wins[name]) {
      losses.push_back(name + " won " + std::to_string(wins[name]) + " races in sessions that "
                       "ended in order, but the record holds " + std::to_string(files.Won[name]));
    }
  }
  for (const auto& [name, end] : lastEnd) {
    if (monthRan && end < AMonthTurnedMs && files.Names.count(name) != 0) {
      losses.push_back("the record of " + name + " came back after the new month removed it");
    }
  }
  std::printf("soak: %d sessions (%d quit, %d hung up, %d killed, %d failed), %d races, "
              "%d live races, %zu records, %s\n",
              figures.Sessions, figures.Quits, figures.HangUps, figures.Kills, figures.Failures,
              figures.Races, figures.LiveRaces, files.Names.size(),
              monthRan ? "a new month ran" : "no new month ran");
  for (const std::string& line : files.Summary) std::printf("soak: %s\n", line.c_str());
  for (const std::string& loss : losses) std::printf("soak: LOSS: %s\n", loss.c_str());
  std::printf("soak: %s\n", losses.empty() ? "nothing lost" : "FAILED");
  return losses.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s NODES MINUTES PROGRAM FOLDER [SEED]\n", argv[0]);
    return 2;
  }
  const int32_t nodes = std::atoi(argv[1]);
  const double minutes = std::atof(argv[2]);
  const std::string program = argv[3];
  const std::string dir = argv[4];
  const uint32_t seed = argc > 5 ? static_cast<uint32_t>(std::atoll(argv[5]))
                                 : static_cast<uint32_t>(time(nullptr));
  if (nodes < 1 || minutes <= 0) {
    std::fprintf(stderr, "soak: NODES and MINUTES must be above 0\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  mkdir(dir.c_str(), 0777);
  // A race step of 1 ms: many races a minute.
  SoakReplaceFile(dir + "/Nitroth.CFG", "Soak SysOp\nSoak BBS\n1\n0\n60\n0\n0\n1\n1\n");
  std::printf("soak: %d nodes, %.1f minutes, seed %u, in %s\n", nodes, minutes, seed, dir.c_str());
  std::fflush(stdout);

  const int64_t start = TestNowMs();
  const int64_t deadline = start + static_cast<int64_t>(minutes * 60000);
  std::vector<NodeProcess> procs(static_cast<size_t>(nodes));
  for (int32_t n = 0; n < nodes; ++n) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 2;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      RunNode(program, dir, n + 1, deadline, seed, fds[1]);
    }
    close(fds[1]);
    procs[static_cast<size_t>(n)] = {pid, fds[0], ""};
  }

  // The month turns a third of the way in; the first start after that runs
  // the new game and writes today's date back.
  const int64_t turnAt = start + (deadline - start) / 3;
  int64_t turnedMs = 0, doneMs = 0;
  std::string all;
  size_t open = procs.size();
  while (open > 0) {
    std::vector<struct pollfd> fds;
    for (const NodeProcess& p : procs) fds.push_back({p.Out, POLLIN, 0});
    poll(fds.data(), fds.size(), 100);
    for (size_t i = 0; i < procs.size(); ++i) {
      if (procs[i].Out < 0 || fds[i].revents == 0) continue;
      if (TestReadSome(procs[i].Out, all, 65536) <= 0) {
        TestClose(procs[i].Out);
        --open;
      }
    }
    if (turnedMs == 0 && TestNowMs() >= turnAt) {
      TurnMonth(dir);
      turnedMs = TestNowMs();
    } else if (turnedMs != 0 && doneMs == 0 && SoakReadFile(dir + "/Datefil.Dat").rfind(TodayText(0), 0) == 0) {
      doneMs = TestNowMs();
    }
  }
  for (const NodeProcess& p : procs) waitpid(p.Pid, nullptr, 0);
  return Report(dir, ParseResults(all), turnedMs, doneMs);
}

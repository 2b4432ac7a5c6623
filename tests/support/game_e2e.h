// The game started the way a BBS starts it: its own working folder, the
// caller's telnet socket inherited at a fixed descriptor, named on the
// command line (-N<node> -S<fd>) or in a DOOR32.SYS with the caller's alias.
// The test plays the caller on the other end of the socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e_process.h"

struct GameStart {
  std::string Program;         // the built game
  std::string Dir;             // the game's working folder
  int32_t Node = 1;
  bool DropFile = false;       // DOOR32.SYS with Alias instead of -N -S
  std::string Alias;
  int32_t Minutes = 60;        // the caller's time in the drop file
  std::vector<std::string> Env;  // extra NAME=value entries, replacing inherited ones
  std::optional<TE2EUser> User;  // the game runs as this user (see TE2ELaunch), started
                                 // best from GameCopyForAnyUser
  bool EnterFirst = false;       // Dir entered before User is taken on (see TE2ELaunch);
                                 // the drop file is then named from Dir
  std::optional<bool> NoDelay;   // TCP_NODELAY on the door's end at the start (else on)
  bool KeepDoorEnd = false;      // the test keeps a descriptor of the door's end, as a
                                 // BBS keeps the socket (GameNode::DoorEnd)
};

// Made-up members of one group of a BBS, for the tests that run the door as
// one member while another member plants files in the shared folders. Each
// runs with the group's mask 002, as the README asks of a BBS that shares
// the game's folder between users of one group.
constexpr gid_t GameGroup = 61000;
constexpr uid_t GameDoorUser = 61001;     // the door's user
constexpr uid_t GamePlanterUser = 61002;  // another member, who plants
constexpr uid_t GameThirdUser = 61003;    // the door's user on another node
TE2EUser GameGroupMember(uid_t AUid);  // in GameGroup alone, mask 002

// AProgram copied into a folder of this test's that every user may reach
// (the build folder need not be, in a clone in a home folder, say); the
// copy goes at the test's end.
const std::string& GameCopyForAnyUser(const std::string& AProgram);

// Why a test cannot run the door and AOther (another member of the BBS's
// group) as users of their own here; empty when it can.
std::string GameUsersUnavailable(const TE2EUser& AOther);

// Why a game started as another user never ran, from its exit code (see
// TE2ELaunch); empty when it did run.
std::string GameNotRunReason(const TE2EResult& AResult);

class GameNode {
 public:
  static constexpr int ChildFd = 5;

  explicit GameNode(const GameStart& AStart);
  ~GameNode();
  GameNode(const GameNode&) = delete;
  GameNode& operator=(const GameNode&) = delete;

  bool Started() const { return FChild.Pid > 0; }
  // The game's process number, while it runs.
  pid_t Pid() const { return FChild.Pid; }
  void Type(const std::string& AKeys) const;
  // Reads until the plain text received holds AText ACount times; false when
  // the time runs out or the game closes the connection first.
  bool WaitFor(const std::string& AText, int ACount = 1, int32_t ATimeoutMs = 15000);
  // The caller stops sending (the game's next receive finds the end) but can
  // still read.
  void StopSending() const;
  // The BBS sends the game a signal (SIGHUP when it drops the line, SIGTERM
  // when it ends the door).
  void Signal(int ASignal) const;
  // Waits for the game to end; everything it sent is in Received() then.
  TE2EResult Finish(int32_t ATimeoutMs = 15000);
  const std::string& Received() const { return FBytes; }
  std::string PlainReceived() const;
  // The test's descriptor of the door's end, -1 without KeepDoorEnd.
  int DoorEnd() const { return FDoorEnd; }

 private:
  TE2EChild FChild;
  int FCaller = -1;
  int FDoorEnd = -1;
  std::string FBytes;
};

// From the main menu, AKeys open the race track and start a race against
// the selected opponent (say "GBY"); the caller presses a key at the lights,
// Enter after the race, then quits the track and the game. Every step is
// checked; the game's end is returned.
TE2EResult GameRaceOnceAndQuit(GameNode& ANode, const std::string& AKeys);

// The game started without parameters, in local mode: the test types on its
// standard input and reads its standard output.
class GameLocal {
 public:
  GameLocal(const std::string& AProgram, const std::string& ADir,
            const std::vector<std::string>& AEnv);
  ~GameLocal();
  GameLocal(const GameLocal&) = delete;
  GameLocal& operator=(const GameLocal&) = delete;

  void Type(const std::string& AKeys) const;
  bool WaitFor(const std::string& AText, int32_t ATimeoutMs = 15000);
  // Closes its standard input and waits for its end; false when it did not
  // end in time (it is killed then).
  bool Finish(int& AExitCode, int32_t ATimeoutMs = 15000);
  std::string PlainReceived() const;

 private:
  TE2EChild FChild;
  std::string FBytes;
};

// The environment of a quick child: the fake clock at noon on ADate (days
// since 30 December 1899) and a fixed random seed.
std::vector<std::string> GameFastEnv(double ADate, uint32_t ASeed = 1);

// How often AText occurs in AIn.
int GameCount(const std::string& AIn, const std::string& AText);

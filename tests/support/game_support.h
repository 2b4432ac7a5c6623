// Fixtures for the game's unit tests: a fresh working folder to run in (the
// game keeps its files in the current directory) and an in-process door
// session whose caller end the test plays.
#pragma once

#include <string>

#include "e2e_session.h"
#include "testdir.h"

// Makes a temporary folder the current directory; the old one comes back and
// the folder goes, with everything in it, at the end.
class GameWorkDir : public TestTempDir {
 public:
  GameWorkDir();
  ~GameWorkDir();

 private:
  std::string FOldPath;
};

// A socket session as the game sees it after DoorStartup; the caller's keys
// must be typed before the routine that reads them runs.
class GameDoor {
 public:
  GameDoor();
  ~GameDoor();
  GameDoor(const GameDoor&) = delete;
  GameDoor& operator=(const GameDoor&) = delete;

  bool Open() const { return FSession.Open; }
  void Type(const std::string& AKeys) const;
  // Everything the caller has received since the last call.
  std::string Output() const;

 private:
  TE2ESession FSession;
};

// Nitrothrottlers: a drag-racing door game. The main block: start the door
// runtime, read the configuration, run the main menu, and on Q save the
// roster, write the bulletin and hand the caller back to the BBS.
#include <cstdio>

#include "config.h"
#include "door.h"
#include "helpers.h"
#include "mainmenu.h"
#include "platform.h"
#include "rankings.h"
#include "roster.h"
#include "sharedfile.h"

namespace {

constexpr uint32_t kRefusalPauseMs = 2500;

// Whoever may move or replace a folder above the data directory may lead
// every game file anywhere, so those folders are checked before any game
// file is read, and a failing one sends the caller back to the BBS. The
// exit code is a normal visit's, so the line goes to the BBS's log too.
void CheckDataFolders() {
  std::string error;
  if (HoldStartFolders(error)) return;
  const std::string line = "Error: " + error;
  std::fprintf(stderr, "%s\n", line.c_str());
  DoorWriteLn(line);
  PlatformSleep(kRefusalPauseMs);
  DoorShutdown();
  Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  RandomizeFromClock();
  DoorSetCommandLine(argc, argv);
  DoorStartup();
  CheckDataFolders();
  UserInit();
  GetData(argc - 1);
  PName = CutName(BRec.UName);
  Emu_ClearScreen();
  const bool played = RunX();
  DoorClrScr();
  Emu_Color(11, 0);
  DoorWriteLn("Writing Bulletin and Returning to " + BRec.BBSName);
  const CallerWaitDeadline oneWait;  // the save and the bulletin: one wait for the roster's lock
  if (played) SavePlayers();
  Emu_Color(15, 0);
  DoorWrite(" ");
  DoorTextColour(15);
  DoorTextBackground(0);
  WriteTop10ToFile();
  DoorShutdown();
  // Through Halt, not a return: the exit chain must run before the static
  // destructors do.
  Halt(0);
}

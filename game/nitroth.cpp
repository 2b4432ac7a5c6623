// Nitrothrottlers: a drag-racing door game. The main block: start the door
// runtime, read the configuration, run the main menu, and on Q save the
// roster, write the bulletin and hand the caller back to the BBS.
#include "config.h"
#include "door.h"
#include "helpers.h"
#include "mainmenu.h"
#include "platform.h"
#include "rankings.h"
#include "roster.h"

int main(int argc, char** argv) {
  RandomizeFromClock();
  DoorSetCommandLine(argc, argv);
  DoorStartup();
  UserInit();
  GetData(argc - 1);
  PName = CutName(BRec.UName);
  Emu_ClearScreen();
  const bool played = RunX();
  DoorClrScr();
  Emu_Color(11, 0);
  DoorWriteLn("Writing Bulletin and Returning to " + BRec.BBSName);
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

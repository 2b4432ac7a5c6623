// The Door module: start-up, output, key input, session checks, hooks, line
// input, lightbar, file display and exit. A door program talks to its caller
// through these routines only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Shared records ---------------------------------------------------------

enum TDoorEmulationType { etANSI, etASCII };
enum TDoorLastKeyType { lkNone, lkSysOp, lkUser };

struct TDoorDropInfo {
  int32_t Access = 0;
  std::string Alias;
  int32_t Baud = 0;
  bool Clean = false;
  int32_t ComNum = 0;   // socket descriptor; -1: standard input and output
  uint8_t ComType = 0;  // 0 local, 1 serial, 2 telnet, 3 and above like 0
  TDoorEmulationType Emulation = etANSI;
  bool Fairy = false;
  int32_t MaxSeconds = 3600;
  int32_t Node = 0;
  std::string RealName;
  int32_t RecPos = 0;
};

// The session's stamps (DoorLastKey.Time, DoorSession.EventsTime and
// TimeOn) are instants of the monotonic clock (PlatformMonotonicNow), not
// date-times, so setting the clock or a change to or from summer time ages
// no key and uses up no time.
struct TDoorLastKey {
  char Ch = 0;
  bool Extended = false;
  TDoorLastKeyType Location = lkNone;
  double Time = 0;  // when the last key was returned: the base of the idle time
};

struct TDoorMOREPrompts {
  std::string ASCII = " <MORE>";
  std::string ANSI = " |0A<|02MORE|0A>";
  int32_t ANSITextLength = 7;
};

struct TDoorSession {
  bool DoIdleCheck = true;
  bool Events = false;
  double EventsTime = 0;  // the last session check; 0: none yet
  int32_t MaxIdle = 300;
  bool PipeWrite = true;
  bool VeskWrite = false;
  double TimeOn = 0;  // the session's start
};

extern TDoorDropInfo DoorDropInfo;
extern TDoorLastKey DoorLastKey;
extern TDoorMOREPrompts DoorMOREPrompts;
extern TDoorSession DoorSession;
extern std::string DoorProgramNameAndVersion;
extern bool Stdio;
extern bool DisplayingSixel;
extern std::vector<std::string> DoorLiteBarOptions;
extern int32_t DoorLiteBarIndex;

// ---- Hooks (each called only when set) ---------------------------------------

using TDoorOnCLP = void (*)(char AKey, const std::string& AValue);
using TDoorOnSysOpKey = bool (*)(char AKey);
using TDoorOnMinutes = void (*)(uint8_t AMinutes);
using TDoorEvent = void (*)();

extern TDoorOnCLP DoorOnCLP;
extern TDoorEvent DoorOnHangup;
extern TDoorEvent DoorOnLocalLogin;
extern TDoorEvent DoorOnStatusBar;
extern TDoorOnSysOpKey DoorOnSysOpKey;
extern TDoorEvent DoorOnTimeOut;
extern TDoorOnMinutes DoorOnTimeOutWarning;
extern TDoorEvent DoorOnTimeUp;
extern TDoorOnMinutes DoorOnTimeUpWarning;
extern TDoorEvent DoorOnUsage;

// Every Door global back to its default (the module's initialisation; tests
// call it to start from a clean state).
void DoorInitialise();

// ---- Output (door_output.cpp) --------------------------------------------------

void DoorWrite(const std::string& AText);
void DoorWriteLn();
void DoorWriteLn(const std::string& AText);
void DoorWriteCentered(const std::string& AText);
void DoorClrScr();
void DoorCursorUp(uint8_t ACount);
void DoorCursorDown(uint8_t ACount);
void DoorCursorRight(uint8_t ACount);
void DoorCursorLeft(uint8_t ACount);
void DoorCursorSave();
void DoorCursorRestore();
void DoorGotoXY(uint8_t AX, uint8_t AY);
void DoorGotoX(uint8_t AX);
void DoorGotoY(uint8_t AY);
void DoorTextAttr(uint8_t AAttr);
void DoorTextColour(uint8_t AColour);
void DoorTextBackground(uint8_t AColour);
void DoorTextColourAndBlink(uint8_t AColour, bool ABlink);
void DoorDisplayFile(const std::string& AFileName);
void DoorDisplaySixel(const std::string& AFileName);

// ---- Key input and session checks (door_input.cpp) ----------------------------

bool DoorKeyPressed();
char DoorReadKey();
bool DoorCarrier();
int32_t DoorSecondsIdle();
int32_t DoorSecondsLeft();
void DoorDoEvents();

// ---- Line input and lightbar (door_lineinput.cpp) -------------------------------

extern const std::string DOOR_INPUT_CHARS_ALL;
extern const std::string DOOR_INPUT_CHARS_ALPHA;
extern const std::string DOOR_INPUT_CHARS_NUMERIC;
extern const std::string DOOR_INPUT_CHARS_FILENAME;

std::string DoorInput(const std::string& ADefaultText, const std::string& AAllowedCharacters,
                      char APasswordCharacter, uint8_t AVisibleLength, uint8_t AMaxLength,
                      uint8_t AAttr);
bool DoorLiteBar(int32_t APageSize);

// ---- Start-up, command line and exit (door_startup.cpp) -------------------------

// The command line the runtime reads; main passes argc and argv on before
// DoorStartup (argv[0] gives the program's own file name).
void DoorSetCommandLine(int AArgc, char** AArgv);
void DoorStartup();
void DoorShutdown();
void DoorClose(bool ADisconnect);
bool DoorOpenComm();
bool DoorStdio();
void NewExitProc();
void DefaultOnUsage();
void DefaultOnLocalLogin();

// ---- Default session handlers (door_handlers.cpp) --------------------------------

void DefaultOnHangup();
void DefaultOnTimeOut();
void DefaultOnTimeUp();

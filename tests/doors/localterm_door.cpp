// A door that puts code page 437 text on every road to the local screen
// (door output, console text, the local ANSI interpreter, direct cell writes
// and the status line), then reads a name, for the tests that look at what
// a terminal receives in each mode.
#include <string>

#include "ansi.h"
#include "console.h"
#include "door.h"
#include "videoutils.h"

namespace {

// Full block, double line, e acute.
const std::string kSample = "[\xDB\xCD\x82]";

std::string Hex(const std::string& AText) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (char ch : AText) {
    const auto code = static_cast<unsigned char>(ch);
    hex += kDigits[code >> 4];
    hex += kDigits[code & 15];
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  DoorOnLocalLogin = nullptr;  // the name field below serves every mode alike
  DoorSetCommandLine(argc, argv);
  DoorStartup();
  DoorWriteLn("DOOR" + kSample);
  ConsoleWriteLn("CONS" + kSample);
  AnsiWriteLn("\x1b[1;33mANSI" + kSample);
  FastWrite("FAST" + kSample, 1, 20, 7);
  DefaultOnStatusBar();
  DoorGotoXY(1, 10);
  DoorWrite("Name: ");
  // The UTF-8 bytes of e acute are allowed too, so bytes that were not
  // translated show as themselves.
  const std::string name = DoorInput("", DOOR_INPUT_CHARS_ALPHA + " \x82\xC3\xA9", 0, 20, 20, 31);
  DoorWriteLn();
  DoorWriteLn("NAME=" + Hex(name) + ".");
  DoorShutdown();
  return 0;
}

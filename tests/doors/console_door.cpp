// Drives the local console the way a door does, for the tests that run it
// on a pseudo-terminal or with standard output on a pipe.
#include <cstring>
#include <string>

#include "console.h"
#include "platform.h"

namespace {

// Everything that positions or colours; with no terminal only the text
// itself may come out.
void Draw() {
  ConsoleClrScr();
  ConsoleGotoXY(3, 2);
  ConsoleSetAttr(0x1E);
  ConsoleWrite("X");
  ConsoleTextColor(12);
  ConsoleTextBackground(1);
  ConsoleClrEol();
  ConsoleInsLine();
  ConsoleDelLine();
  ConsoleWindow(2, 2, 10, 10);
  ConsoleCursorOff();
  ConsoleCursorOn();
  ConsoleWriteLn("hi");
}

// Reports size and start position, then echoes key codes until 'q'.
void Keys() {
  ConsoleWriteLn("size=" + std::to_string(ConsoleScreenWidth()) + "x" +
                 std::to_string(ConsoleScreenHeight()) + " at=" + std::to_string(ConsoleWhereX()) +
                 "," + std::to_string(ConsoleWhereY()) + " ready");
  for (;;) {
    const char key = ConsoleReadKey();
    ConsoleWriteLn("key=" + std::to_string(static_cast<unsigned char>(key)));
    if (key == 'q' || ConsoleInputClosed()) break;
  }
}

// Waits to be ended by a signal.
void Wait() {
  ConsoleCursorOff();
  ConsoleWriteLn("waiting");
  for (int32_t i = 0; i < 100; i++) PlatformSleep(100);
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleInit();
  ConsoleInit();  // a second start changes nothing
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "draw") == 0) Draw();
  if (std::strcmp(mode, "keys") == 0) Keys();
  if (std::strcmp(mode, "wait") == 0) Wait();
  return 0;
}

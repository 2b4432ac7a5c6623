/*
 * Checks that the ANSI builders turn PC colour numbers and cursor moves into escape strings
 * without touching the FTextAttr shadow or writing to the console. It also checks that the Crt2
 * setters keep the shadow and the console test double in step, and that Crt2Initialise takes its
 * shadow from the console. Dark colours depend on the shadow, so each case sets it first, then
 * compares the output exactly. The console double is installed before any setter or builder runs,
 * so its attribute and output can be read back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ansi.h"
#include "console.h"
#include "crt2.h"

namespace {

// Shows ESC as "\e" so a failing row is readable.
std::string Visible(const std::string& AText) {
  // Swaps each ESC byte for the two characters backslash and e, and keeps every other byte. For
  // example, "\x1b[K" becomes "\e[K", so a failing comparison prints readable text.
  std::string shown;
  for (char ch : AText) shown += ch == '\x1b' ? std::string("\\e") : std::string(1, ch);
  return shown;
}

}  // namespace

// Dark foregrounds 0 to 7 also bring the shadow's background. For example, colour 7 on shadow 0x17
// gives 37 and then 44, because blue is PC 1 and ANSI 4. Bright colours 8 to 15 give only "1;3x".
// A colour above 15 is reduced modulo 16 (28 gives 12, 255 gives 15), and a background modulo 8
// (200 gives 0).
TEST(AnsiBuilders, SequencesByteForByte) {
  struct Row {
    const char* what;
    uint8_t shadow;
    std::function<std::string()> build;
    std::string expected;
  };
  // An attribute's background comes from bits 4 to 6, and the blink bit is ignored: 0x8E gives
  // bright yellow on 40. Blink off resets, then rebuilds the shadow's background and foreground.
  // GotoX and GotoY first move 255 to the far edge, then move n-1 back, so 1 and 0 need no second
  // move.
  const std::vector<Row> rows = {
      {"dark colour brings the shadow's background", 0x07, [] { return AnsiTextColour(7); }, "\x1b[0;37m\x1b[40m"},
      {"dark colour on a blue shadow", 0x17, [] { return AnsiTextColour(7); }, "\x1b[0;37m\x1b[44m"},
      {"black", 0x07, [] { return AnsiTextColour(0); }, "\x1b[0;30m\x1b[40m"},
      {"PC red is ANSI 1", 0x07, [] { return AnsiTextColour(4); }, "\x1b[0;31m\x1b[40m"},
      {"PC brown is ANSI 3", 0x07, [] { return AnsiTextColour(6); }, "\x1b[0;33m\x1b[40m"},
      {"bright colour is bold only", 0x17, [] { return AnsiTextColour(8); }, "\x1b[1;30m"},
      {"light blue", 0x17, [] { return AnsiTextColour(9); }, "\x1b[1;34m"},
      {"light green", 0x17, [] { return AnsiTextColour(10); }, "\x1b[1;32m"},
      {"light red", 0x17, [] { return AnsiTextColour(12); }, "\x1b[1;31m"},
      {"yellow", 0x17, [] { return AnsiTextColour(14); }, "\x1b[1;33m"},
      {"white", 0x17, [] { return AnsiTextColour(15); }, "\x1b[1;37m"},
      {"28 reduces to 12", 0x17, [] { return AnsiTextColour(28); }, "\x1b[1;31m"},
      {"140 reduces to 12", 0x17, [] { return AnsiTextColour(140); }, "\x1b[1;31m"},
      {"255 reduces to 15", 0x17, [] { return AnsiTextColour(255); }, "\x1b[1;37m"},
      {"background blue", 0x07, [] { return AnsiTextBackground(1); }, "\x1b[44m"},
      {"background brown", 0x07, [] { return AnsiTextBackground(6); }, "\x1b[43m"},
      {"background 9 reduces to 1", 0x07, [] { return AnsiTextBackground(9); }, "\x1b[44m"},
      {"background 15 reduces to 7", 0x07, [] { return AnsiTextBackground(15); }, "\x1b[47m"},
      {"background 200 reduces to 0", 0x07, [] { return AnsiTextBackground(200); }, "\x1b[40m"},
      {"attr 0x07: shadow's background then the attr's", 0x07, [] { return AnsiTextAttr(0x07); },
       "\x1b[0;37m\x1b[40m\x1b[40m"},
      {"attr 0x17", 0x07, [] { return AnsiTextAttr(0x17); }, "\x1b[0;37m\x1b[40m\x1b[44m"},
      {"attr 0x0A bright: one background", 0x55, [] { return AnsiTextAttr(0x0A); }, "\x1b[1;32m\x1b[40m"},
      {"attr 0x1F", 0x55, [] { return AnsiTextAttr(0x1F); }, "\x1b[1;37m\x1b[44m"},
      {"attr 0x4E", 0x55, [] { return AnsiTextAttr(0x4E); }, "\x1b[1;33m\x1b[41m"},
      {"attr 0x8E: blink bit ignored", 0x55, [] { return AnsiTextAttr(0x8E); }, "\x1b[1;33m\x1b[40m"},
      {"attr 0x70", 0x07, [] { return AnsiTextAttr(0x70); }, "\x1b[0;30m\x1b[40m\x1b[47m"},
      {"blink on", 0x1E, [] { return AnsiBlink(true); }, "\x1b[5m"},
      {"blink off restores a bright shadow", 0x1E, [] { return AnsiBlink(false); }, "\x1b[0m\x1b[44m\x1b[1;33m"},
      {"blink off with a dark shadow repeats its background", 0x04, [] { return AnsiBlink(false); },
       "\x1b[0m\x1b[40m\x1b[0;31m\x1b[40m"},
      {"blink off drops the shadow's blink bit", 0x84, [] { return AnsiBlink(false); },
       "\x1b[0m\x1b[40m\x1b[0;31m\x1b[40m"},
      {"go to: row first, lower-case f", 0x07, [] { return AnsiGotoXY(10, 5); }, "\x1b[5;10f"},
      {"go to 0, 0 is not clamped", 0x07, [] { return AnsiGotoXY(0, 0); }, "\x1b[0;0f"},
      {"go to column 0", 0x07, [] { return AnsiGotoX(0); }, "\x1b[255D"},
      {"go to column 1", 0x07, [] { return AnsiGotoX(1); }, "\x1b[255D"},
      {"go to column 40", 0x07, [] { return AnsiGotoX(40); }, "\x1b[255D\x1b[39C"},
      {"go to column 255", 0x07, [] { return AnsiGotoX(255); }, "\x1b[255D\x1b[254C"},
      {"go to row 1", 0x07, [] { return AnsiGotoY(1); }, "\x1b[255A"},
      {"go to row 25", 0x07, [] { return AnsiGotoY(25); }, "\x1b[255A\x1b[24B"},
      {"clear screen homes the cursor", 0x07, [] { return AnsiClrScr(); }, "\x1b[2J\x1b[1;1f"},
      {"clear to end of line", 0x07, [] { return AnsiClrEol(); }, "\x1b[K"},
      {"down by 0 is sent as 0", 0x07, [] { return AnsiCursorDown(0); }, "\x1b[0B"},
      {"up by 255", 0x07, [] { return AnsiCursorUp(255); }, "\x1b[255A"},
      {"right", 0x07, [] { return AnsiCursorRight(3); }, "\x1b[3C"},
      {"left", 0x07, [] { return AnsiCursorLeft(12); }, "\x1b[12D"},
      {"save", 0x07, [] { return AnsiCursorSave(); }, "\x1b[s"},
      {"restore", 0x07, [] { return AnsiCursorRestore(); }, "\x1b[u"},
  };
  // Each row sets FTextAttr directly instead of going through SetTextAttr, so the console double's
  // output stays empty for the check after the loop.
  ConsoleUseTestDouble();
  for (const Row& row : rows) {
    FTextAttr = row.shadow;
    EXPECT_EQ(Visible(row.build()), Visible(row.expected)) << row.what;
    // Builders only read the shadow; a builder that changed it would also change the rows that
    // follow.
    EXPECT_EQ(FTextAttr, row.shadow) << row.what << ": a builder changed the shadow";
  }
  EXPECT_EQ(ConsoleTestTakeOutput(), "");  // builders write nothing
}

// The table swaps PC red and blue into ANSI order (1 and 4, 3 and 6). Applying it twice returns
// the index, so one table converts in both directions: AnsiColours[1] is 4 and AnsiColours[4] is
// 1.
TEST(AnsiBuilders, ColourTableIsItsOwnInverse) {
  const int32_t expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int32_t i = 0; i < 8; i++) {
    EXPECT_EQ(AnsiColours[i], expected[i]) << i;
    EXPECT_EQ(AnsiColours[AnsiColours[i]], i) << i;
  }
}

// SetTextColour keeps the background bits, replaces the low nibble and takes bit 7 from the
// argument. SetTextBackground keeps the foreground and blink bits and puts the argument's low
// three bits into bits 4 to 6. SetTextAttr copies the whole byte.
TEST(Crt2, SettersUpdateShadowAndConsole) {
  struct Row {
    const char* what;
    uint8_t before;
    void (*set)(uint8_t);
    uint8_t argument;
    uint8_t shadow;
    // Differs from the shadow only for colour 28 (0x1C). The shadow drops bits 4 to 6 and becomes
    // 0x1C, while the console treats anything above 15 as blink and shows 0x9C.
    uint8_t console;  // the console applies its own rule to the same argument
  };
  const Row rows[] = {
      {"colour replaces the foreground", 0x17, SetTextColour, 12, 0x1C, 0x1C},
      {"colour with blink bit", 0x17, SetTextColour, 0x8C, 0x9C, 0x9C},
      {"colour drops bits 4-6 from the shadow; the console blinks above 15", 0x17, SetTextColour, 28,
       0x1C, 0x9C},
      {"colour below 128 clears blink", 0x9C, SetTextColour, 2, 0x12, 0x12},
      {"background keeps foreground and blink", 0x9C, SetTextBackground, 2, 0xAC, 0xAC},
      {"background takes the low three bits", 0x9C, SetTextBackground, 10, 0xAC, 0xAC},
      {"attr is taken whole", 0x17, SetTextAttr, 0x4E, 0x4E, 0x4E},
      {"attr whatever the shadow was", 0xFF, SetTextAttr, 0x4E, 0x4E, 0x4E},
  };
  for (const Row& row : rows) {
    // A fresh double for each row keeps the previous row's console attribute and output from
    // carrying over.
    ConsoleUseTestDouble();
    SetTextAttr(row.before);
    row.set(row.argument);
    EXPECT_EQ(GetTextAttr(), row.shadow) << row.what;
    EXPECT_EQ(FTextAttr, row.shadow) << row.what;
    EXPECT_EQ(ConsoleGetAttr(), row.console) << row.what;
    // Setters change attributes only and send no bytes.
    EXPECT_EQ(ConsoleTestTakeOutput(), "") << row.what;
  }
}

// Only a console attribute of zero is replaced by 7; every other value, 0x80 included, is copied
// into the shadow as it is.
TEST(Crt2, InitialiseTakesTheConsoleAttributeOr7) {
  struct Row {
    uint8_t console;
    uint8_t shadow;
  };
  const Row rows[] = {{0x00, 0x07}, {0x1F, 0x1F}, {0x07, 0x07}, {0x80, 0x80}};
  for (const Row& row : rows) {
    ConsoleUseTestDouble();
    // Seeding the shadow with 0x55, which no row expects, shows whether Crt2Initialise really
    // wrote it.
    FTextAttr = 0x55;
    ConsoleSetAttr(row.console);
    Crt2Initialise();
    EXPECT_EQ(FTextAttr, row.shadow) << int(row.console);
    // The console keeps its own value even when the shadow becomes 7.
    EXPECT_EQ(ConsoleGetAttr(), row.console) << int(row.console);
  }
}

/*
 * Tests the console module through its test double: ConsoleUseTestDouble installs a fresh model of
 * a given size, writes land in a shadow grid of character and attribute cells that ConsoleCell
 * exposes, written text collects for ConsoleTestTakeOutput, and ConsoleTestPushKeys feeds raw
 * terminal bytes to the key reader. Because the state is global, every test installs the double
 * again, directly or through FillDigits. Cursor positions are 1-based and relative to the current
 * window, while cell indexes run over the whole screen as (y - 1) * width + (x - 1). Key decoding
 * turns escape sequences into a zero followed by a code, and releases bytes it cannot finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"

namespace {

// The row's text as the shadow holds it, columns AFrom..ATo.
std::string RowText(int32_t AY, int32_t AFrom = 1, int32_t ATo = -1) {
  // A negative ATo means up to the screen's last column; the columns are screen positions, not
  // window positions.
  if (ATo < 0) ATo = ConsoleScreenWidth();
  std::string text;
  // Row 3, column 5 on an 80-column screen is index 2 * 80 + 4 = 164.
  for (int32_t x = AFrom; x <= ATo; x++) text += ConsoleCell((AY - 1) * ConsoleScreenWidth() + (x - 1)).Ch;
  return text;
}

uint8_t AttrAt(int32_t AX, int32_t AY) {
  return ConsoleCell((AY - 1) * ConsoleScreenWidth() + (AX - 1)).Attr;
}

std::vector<int> ReadAllKeys() {
  std::vector<int> keys;
  while (ConsoleKeyPressed()) keys.push_back(static_cast<unsigned char>(ConsoleReadKey()));
  return keys;
}

// Fills a 10 x 5 screen with rows "0000000000", "1111111111", ...
void FillDigits() {
  ConsoleUseTestDouble(10, 5);
  for (int32_t y = 1; y <= 5; y++) {
    ConsoleGotoXY(1, y);
    // The bottom row gets only nine digits, so its last cell stays blank, which is the trailing
    // space in "444444444 " in later expectations.
    ConsoleWrite(std::string(y == 5 ? 9 : 10, static_cast<char>('0' + y - 1)));
  }
  ConsoleGotoXY(1, 1);
  // Discards the fill's text so later checks see only the output of the code under test.
  ConsoleTestTakeOutput();
}

}  // namespace

TEST(ConsoleDouble, InstallingResetsEverything) {
  ConsoleUseTestDouble(20, 4);
  ConsoleWindow(2, 2, 10, 3);
  ConsoleSetAttr(0x1F);
  ConsoleWrite("dirty");
  ConsoleCursorOff();
  ConsoleTestPushKeys("q");

  // Installing again over a dirtied window, attribute, cursor, key queue and output must return
  // every one of them to its starting state.
  ConsoleUseTestDouble(30, 6);
  EXPECT_EQ(ConsoleScreenWidth(), 30);
  EXPECT_EQ(ConsoleScreenHeight(), 6);
  EXPECT_EQ(ConsoleWindowLeft(), 1);
  EXPECT_EQ(ConsoleWindowTop(), 1);
  EXPECT_EQ(ConsoleWindowRight(), 30);
  EXPECT_EQ(ConsoleWindowBottom(), 6);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  EXPECT_EQ(ConsoleGetAttr(), 7);
  EXPECT_TRUE(ConsoleTestCursorVisible());
  EXPECT_FALSE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleTestTakeOutput(), "");
  EXPECT_EQ(ConsoleInputFd(), -1);
  for (int32_t i = 0; i < 30 * 6; i++) {
    EXPECT_EQ(ConsoleCell(i).Ch, ' ');
    EXPECT_EQ(ConsoleCell(i).Attr, 7);
  }
}

TEST(ConsoleDouble, TextLandsInShadowAtCursorInCurrentAttribute) {
  ConsoleUseTestDouble(80, 25);
  ConsoleGotoXY(5, 3);
  ConsoleSetAttr(0x1E);
  ConsoleWrite("Hi");
  ConsoleSetAttr(0x4F);
  ConsoleWrite("!");
  EXPECT_EQ(RowText(3, 5, 7), "Hi!");
  // After "Hi!" the cursor stands at column 8; the cell there was never written, so it keeps
  // attribute 7.
  EXPECT_EQ(ConsoleCell(2 * 80 + 4).Ch, 'H');  // index (y - 1) * width + (x - 1)
  EXPECT_EQ(AttrAt(5, 3), 0x1E);
  EXPECT_EQ(AttrAt(7, 3), 0x4F);
  EXPECT_EQ(AttrAt(8, 3), 7);
  EXPECT_EQ(ConsoleWhereX(), 8);
  EXPECT_EQ(ConsoleTestTakeOutput(), "Hi!");
  ConsoleWriteLn("x");
  EXPECT_EQ(ConsoleTestTakeOutput(), "x\r\n");
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 4);
}

TEST(ConsoleDouble, ControlCharactersMoveTheCursor) {
  struct Row {
    const char* what;
    std::string text;
    int32_t x, y;
    std::string row1;
  };
  // LF keeps the column: after "ab\n" the cursor is at column 3 of row 2, so "cd" lands in columns
  // 3 and 4 and the cursor ends at 5.
  const std::vector<Row> rows = {
      {"CR back to column 1, text overwrites", "abc\rX", 2, 1, "Xbc"},
      {"LF down one row, column kept", "ab\ncd", 5, 2, "ab "},
      {"CR LF to the next row's start", "ab\r\ncd", 3, 2, "ab "},
      {"BS one left without erasing", "abc\b\bX", 3, 1, "aXc"},
      {"BS stops at column 1", "\b\bX", 2, 1, "X  "},
      {"BEL neither moves nor writes", "a\ab", 3, 1, "ab "},
  };
  for (const Row& row : rows) {
    ConsoleUseTestDouble(10, 4);
    ConsoleWrite(row.text);
    EXPECT_EQ(ConsoleWhereX(), row.x) << row.what;
    EXPECT_EQ(ConsoleWhereY(), row.y) << row.what;
    EXPECT_EQ(RowText(1, 1, 3), row.row1) << row.what;
  }
  ConsoleUseTestDouble(10, 4);
  ConsoleWrite("ab\ncd");
  EXPECT_EQ(RowText(2, 1, 4), "  cd");
}

TEST(ConsoleDouble, TextWrapsAtWindowEdgeAndScrollsOnlyTheWindow) {
  ConsoleUseTestDouble(10, 5);
  ConsoleWrite("##########");
  ConsoleGotoXY(1, 5);
  ConsoleWrite("@@@@@@@@@@");
  // The window covers screen columns 3 to 6 and rows 2 to 4; each 4-letter chunk fills one window
  // row, and the fourth chunk scrolls "abcd" out while rows 1 and 5 outside the window stay as
  // they were.
  ConsoleWindow(3, 2, 6, 4);  // 4 columns, 3 rows
  ConsoleWrite("abcdefghijklmn");
  // abcd / efgh / ijkl, then "mn" needs a fourth row: the window scrolls.
  EXPECT_EQ(RowText(1), "##########");
  EXPECT_EQ(RowText(2), "  efgh    ");
  EXPECT_EQ(RowText(3), "  ijkl    ");
  EXPECT_EQ(RowText(4), "  mn      ");
  EXPECT_EQ(RowText(5), "@@@@@@@@@@");
  // "mn" leaves the cursor at window column 3 of window row 3, which is screen column 5 of row 4.
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_EQ(ConsoleWhereY(), 3);
}

TEST(ConsoleDouble, LineFeedOnBottomRowScrollsAndBlankRowTakesAttribute) {
  FillDigits();
  ConsoleSetAttr(0x20);
  ConsoleGotoXY(4, 5);
  // With the whole screen as the window, LF on the last row scrolls every row up by one; the new
  // bottom row is blank in the current attribute, and the column is kept.
  ConsoleWrite("\n");
  EXPECT_EQ(RowText(1), "1111111111");
  EXPECT_EQ(RowText(4), "444444444 ");
  EXPECT_EQ(RowText(5), "          ");
  EXPECT_EQ(AttrAt(1, 5), 0x20);
  EXPECT_EQ(ConsoleWhereX(), 4);
  EXPECT_EQ(ConsoleWhereY(), 5);
}

TEST(ConsoleDouble, BottomRightCellIsWrittenWithoutScrolling) {
  ConsoleUseTestDouble(10, 3);
  ConsoleWrite("top");
  ConsoleGotoXY(10, 3);
  ConsoleWrite("Z");
  // Index 29 is column 10 of row 3 on a 10-by-3 screen; writing it must not scroll yet.
  EXPECT_EQ(ConsoleCell(3 * 10 - 1).Ch, 'Z');
  EXPECT_EQ(RowText(1, 1, 3), "top");
  // The next character wraps, and only then the screen scrolls.
  ConsoleWrite("Y");
  // "top" has scrolled away; row 2 now holds the former row 3.
  EXPECT_EQ(RowText(2), "         Z");
  EXPECT_EQ(RowText(3), "Y         ");
}

TEST(ConsoleDouble, GotoOutsideTheWindowIsIgnored) {
  struct Row {
    const char* what;
    int32_t x, y;
    int32_t expectX, expectY;
  };
  const Row rows[] = {
      {"inside", 3, 2, 3, 2},
      {"last cell of the window", 5, 3, 5, 3},
      {"column 0", 0, 2, 2, 2},
      {"row 0", 2, 0, 2, 2},
      {"beyond the window's width", 6, 1, 2, 2},
      {"beyond the window's height", 1, 4, 2, 2},
      {"negative", -1, -1, 2, 2},
  };
  ConsoleUseTestDouble(20, 10);
  // Before each row the cursor is moved to (2, 2), so a rejected move shows as (2, 2) staying put.
  ConsoleWindow(4, 3, 8, 5);  // 5 x 3
  for (const Row& row : rows) {
    ConsoleGotoXY(2, 2);
    ConsoleGotoXY(row.x, row.y);
    EXPECT_EQ(ConsoleWhereX(), row.expectX) << row.what;
    EXPECT_EQ(ConsoleWhereY(), row.expectY) << row.what;
  }
  ConsoleGotoXY(2, 1);
  ConsoleWrite("Q");
  // Window column 2 of window row 1 is screen column 5 of row 3.
  EXPECT_EQ(RowText(3, 5, 5), "Q");  // window-relative positions
}

TEST(ConsoleDouble, WindowIsTakenOnlyInsideTheScreen) {
  struct Row {
    const char* what;
    int32_t l, t, r, b;
    bool taken;
  };
  const Row rows[] = {
      {"whole screen", 1, 1, 20, 10, true},
      {"one cell", 5, 5, 5, 5, true},
      {"inner window", 2, 3, 15, 8, true},
      {"left 0", 0, 1, 10, 5, false},
      {"top 0", 1, 0, 10, 5, false},
      {"right beyond width", 1, 1, 21, 5, false},
      {"bottom beyond height", 1, 1, 10, 11, false},
      {"left after right", 8, 1, 7, 5, false},
      {"top after bottom", 1, 6, 10, 5, false},
  };
  for (const Row& row : rows) {
    ConsoleUseTestDouble(20, 10);
    ConsoleGotoXY(3, 4);
    // A window accepted here sends the cursor home to (1, 1); a rejected one changes neither the
    // window nor the cursor.
    ConsoleWindow(row.l, row.t, row.r, row.b);
    if (row.taken) {
      EXPECT_EQ(ConsoleWindowLeft(), row.l) << row.what;
      EXPECT_EQ(ConsoleWindowTop(), row.t) << row.what;
      EXPECT_EQ(ConsoleWindowRight(), row.r) << row.what;
      EXPECT_EQ(ConsoleWindowBottom(), row.b) << row.what;
      EXPECT_EQ(ConsoleWhereX(), 1) << row.what;
      EXPECT_EQ(ConsoleWhereY(), 1) << row.what;
    } else {
      EXPECT_EQ(ConsoleWindowRight(), 20) << row.what;
      EXPECT_EQ(ConsoleWindowBottom(), 10) << row.what;
      EXPECT_EQ(ConsoleWhereX(), 3) << row.what;
      EXPECT_EQ(ConsoleWhereY(), 4) << row.what;
    }
  }
}

TEST(ConsoleDouble, AttributeSetters) {
  struct Row {
    const char* what;
    uint8_t before;
    bool foreground;  // else background
    uint8_t colour;
    uint8_t after;
  };
  // The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink in
  // bit 7. A foreground above 15 sets blink and keeps its low nibble: 28 is 16 + 12, so 0x17
  // becomes 0x80 | 0x10 | 0x0C = 0x9C. A background keeps only its low three bits: 10 & 7 = 2
  // gives 0x2C.
  const Row rows[] = {
      {"foreground replaces the low nibble", 0x17, true, 12, 0x1C},
      {"foreground clears blink", 0x9C, true, 2, 0x12},
      {"foreground above 15 sets blink", 0x17, true, 28, 0x9C},
      {"foreground 16 is black with blink", 0x07, true, 16, 0x80},
      {"background keeps foreground and blink", 0x9C, false, 2, 0xAC},
      {"background takes the low three bits", 0x1C, false, 10, 0x2C},
  };
  for (const Row& row : rows) {
    ConsoleUseTestDouble(10, 2);
    ConsoleSetAttr(row.before);
    if (row.foreground) {
      ConsoleTextColor(row.colour);
    } else {
      ConsoleTextBackground(row.colour);
    }
    EXPECT_EQ(ConsoleGetAttr(), row.after) << row.what;
  }
  ConsoleUseTestDouble(10, 2);
  ConsoleSetAttr(0x4E);
  EXPECT_EQ(ConsoleGetAttr(), 0x4E);
  EXPECT_EQ(ConsoleTestTakeOutput(), "");  // attribute changes write nothing
}

TEST(ConsoleDouble, ClearScreenClearsOnlyTheWindowInCurrentAttribute) {
  FillDigits();
  ConsoleWindow(3, 2, 6, 4);
  ConsoleGotoXY(2, 2);
  ConsoleSetAttr(0x30);
  // Only window columns 3 to 6 of rows 2 to 4 are blanked, in attribute 0x30, and the cursor goes
  // to the window's (1, 1).
  ConsoleClrScr();
  EXPECT_EQ(RowText(1), "0000000000");
  EXPECT_EQ(RowText(2), "11    1111");
  EXPECT_EQ(RowText(4), "33    3333");
  EXPECT_EQ(RowText(5), "444444444 ");
  EXPECT_EQ(AttrAt(3, 2), 0x30);
  EXPECT_EQ(AttrAt(2, 2), 7);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  EXPECT_EQ(ConsoleTestTakeOutput().find('1'), std::string::npos);  // clearing writes no text
}

TEST(ConsoleDouble, ClearToEndOfLineStopsAtWindowEdge) {
  FillDigits();
  ConsoleWindow(2, 1, 8, 5);
  ConsoleGotoXY(3, 2);
  ConsoleSetAttr(0x50);
  // The cursor is at window column 3, which is screen column 4, so columns 4 to 8 are blanked and
  // columns 9 and 10, outside the window, keep their digits.
  ConsoleClrEol();
  EXPECT_EQ(RowText(2), "111     11");
  EXPECT_EQ(AttrAt(4, 2), 0x50);
  EXPECT_EQ(AttrAt(9, 2), 7);
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST(ConsoleDouble, InsertAndDeleteLineWithinTheWindow) {
  struct Row {
    const char* what;
    bool insert;
    int32_t cursorRow;  // within the window (2, 2, 9, 4)
    std::vector<std::string> screen;
  };
  // Only columns 2 to 9 of rows 2 to 4 move, so the digits in columns 1 and 10 stay put and show
  // where the shift happened.
  const Row rows[] = {
      {"insert pushes rows down, the window's last row is lost", true, 1,
       {"0000000000", "1        1", "2111111112", "3222222223", "444444444 "}},
      {"insert on the window's last row blanks it", true, 3,
       {"0000000000", "1111111111", "2222222222", "3        3", "444444444 "}},
      {"delete pulls rows up, the window's last row comes blank", false, 1,
       {"0000000000", "1222222221", "2333333332", "3        3", "444444444 "}},
      {"delete on the window's last row blanks it", false, 3,
       {"0000000000", "1111111111", "2222222222", "3        3", "444444444 "}},
  };
  for (const Row& row : rows) {
    FillDigits();
    ConsoleWindow(2, 2, 9, 4);
    ConsoleGotoXY(4, row.cursorRow);
    ConsoleSetAttr(0x60);
    if (row.insert) {
      ConsoleInsLine();
    } else {
      ConsoleDelLine();
    }
    for (int32_t y = 1; y <= 5; y++) EXPECT_EQ(RowText(y), row.screen[y - 1]) << row.what << " row " << y;
    EXPECT_EQ(ConsoleWhereX(), 4) << row.what;
    EXPECT_EQ(ConsoleWhereY(), row.cursorRow) << row.what;
  }
  FillDigits();
  ConsoleSetAttr(0x60);
  ConsoleGotoXY(1, 2);
  ConsoleInsLine();
  EXPECT_EQ(AttrAt(5, 2), 0x60);  // the new row in the current attribute
  // With the full screen as the window, the insert pushes the bottom row of 4s off and moves the
  // 3s into row 5.
  EXPECT_EQ(RowText(5), "3333333333");
}

TEST(ConsoleDouble, CursorOnOffAndCellsOutsideTheShadow) {
  ConsoleUseTestDouble(10, 2);
  ConsoleCursorOff();
  EXPECT_FALSE(ConsoleTestCursorVisible());
  ConsoleCursorOn();
  EXPECT_TRUE(ConsoleTestCursorVisible());
  // Index 20 equals width times height, one past the last cell; out-of-range indexes give a blank
  // cell with attribute 7 instead of failing.
  for (int32_t index : {-1, 20, 1000000}) {
    EXPECT_EQ(ConsoleCell(index).Ch, ' ') << index;
    EXPECT_EQ(ConsoleCell(index).Attr, 7) << index;
  }
}

TEST(ConsoleDouble, UnusableSizeFallsBackTo80By25) {
  // A width or height of zero or less gives the 80-by-25 default.
  ConsoleUseTestDouble(0, -3);
  EXPECT_EQ(ConsoleScreenWidth(), 80);
  EXPECT_EQ(ConsoleScreenHeight(), 25);
}

TEST(ConsoleKeys, TerminalBytesDecodeToPcKeys) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
  };
  // Recognised sequences give a zero followed by a code, DEL and BS both give 8, modifier
  // parameters are ignored, complete but unknown sequences vanish, and unfinished or overlong ones
  // come back as their raw bytes.
  const std::vector<Row> rows = {
      {"plain keys", "aZ\r", {'a', 'Z', 13}},
      {"DEL as backspace", "\x7f", {8}},
      {"backspace as it is", "\b", {8}},
      {"lone ESC", "\x1b", {27}},
      {"up", "\x1b[A", {0, 72}},
      {"down", "\x1b[B", {0, 80}},
      {"right", "\x1b[C", {0, 77}},
      {"left", "\x1b[D", {0, 75}},
      {"application-mode up", "\x1bOA", {0, 72}},
      {"home and end", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
      {"home, insert, delete, end, page up, page down",
       "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
       {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81}},
      {"rxvt home and end", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
      {"F1-F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
      {"F1-F5 as numbers", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
      {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
      {"modifier parameters ignored", "\x1b[1;5A\x1b[3;2~", {0, 72, 0, 83}},
      {"unknown sequence dropped whole", "\x1b[99~x\x1b[Zy", {'x', 'y'}},
      {"ESC then an ordinary key", "\x1bx", {27, 'x'}},
      {"two ESCs", "\x1b\x1b", {27, 27}},
      {"unfinished sequence keeps its bytes", "\x1b[12", {27, '[', '1', '2'}},
      {"runaway sequence does not swallow the input",
       "\x1b[" + std::string(40, '1') + "~",
       [] {
         // All 44 bytes come back as ordinary keys.
         std::vector<int> k = {27, '['};
         k.insert(k.end(), 40, '1');
         k.push_back('~');
         return k;
       }()},
      {"NUL byte passes", std::string("\0", 1), {0}},
      {"high byte passes", "\xe9", {0xe9}},
  };
  for (const Row& row : rows) {
    // The default size is used; only the key queue matters here.
    ConsoleUseTestDouble();
    ConsoleTestPushKeys(row.bytes);
    EXPECT_EQ(ReadAllKeys(), row.keys) << row.what;
  }
}

TEST(ConsoleKeys, ReadKeyWithoutInputAnswersEnterAtOnce) {
  ConsoleUseTestDouble();
  EXPECT_FALSE(ConsoleKeyPressed());
  // With no input, the read answers CR at once and marks the input closed, so a key loop ends
  // instead of waiting.
  EXPECT_EQ(ConsoleReadKey(), '\r');
  EXPECT_TRUE(ConsoleInputClosed());
  ConsoleTestPushKeys("\x1b[A");
  EXPECT_FALSE(ConsoleInputClosed());
  // A pushed sequence reopens the input, and reading without asking first still decodes it as two
  // keys.
  EXPECT_EQ(ConsoleReadKey(), 0);  // read without asking first
  EXPECT_EQ(ConsoleReadKey(), 72);
}

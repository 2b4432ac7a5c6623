// The local ANSI interpreter over the console's in-memory screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi.h"
#include "console.h"
#include "crt2.h"

namespace {

// A single escape byte, used alone in the broken-sequence cases and by Csi for every control
// sequence.
const std::string Esc(1, '\x1b');

// ESC "[" followed by the rest of a sequence.
std::string Csi(const std::string& ARest) { return Esc + "[" + ARest; }

// Screen cells are stored row by row, so on an 80-column screen (1, 2) is index 80.
TConsoleCell Cell(int32_t AX, int32_t AY) {
  return ConsoleCell((AY - 1) * ConsoleScreenWidth() + (AX - 1));
}

// Both column bounds are inclusive: columns 1 to 3 give three characters.
std::string RowText(int32_t AY, int32_t AFrom, int32_t ATo) {
  std::string Text;
  for (int32_t X = AFrom; X <= ATo; X++) Text += Cell(X, AY).Ch;
  return Text;
}

// The whole visible state, to compare two ways of feeding the same text.
struct Screen {
  // Each cell as its character and attribute, in ConsoleCell's index order.
  std::vector<std::pair<char, uint8_t>> cells;
  int32_t x, y;
  uint8_t attr;
  bool cursorVisible;
  bool operator==(const Screen&) const = default;
};

// Reads every cell of the whole screen, not just the window, so Screen's defaulted comparison
// catches any stray change.
Screen Capture() {
  Screen s{{}, ConsoleWhereX(), ConsoleWhereY(), GetTextAttr(), ConsoleTestCursorVisible()};
  for (int32_t i = 0; i < ConsoleScreenWidth() * ConsoleScreenHeight(); i++) {
    s.cells.emplace_back(ConsoleCell(i).Ch, ConsoleCell(i).Attr);
  }
  return s;
}

// Makes a fresh in-memory screen with attribute 7 and resets the interpreter's state, so no saved
// cursor or half-read sequence carries over from an earlier row of a table.
void Reset(int32_t AWidth = 80, int32_t AHeight = 25) {
  ConsoleUseTestDouble(AWidth, AHeight);
  SetTextAttr(7);
  AnsiInitialise();
}

// Rows 1 .. ARows each start with their own number ("r1", "r2", ...).
void LabelRows(int32_t ARows) {
  // Written through the console directly, not through the interpreter, so only the sequence under
  // test moves the labels.
  for (int32_t y = 1; y <= ARows; y++) {
    ConsoleGotoXY(1, y);
    ConsoleWrite("r" + std::to_string(y));
  }
}

// The row's label number, 0 for a blank row start.
int32_t RowLabel(int32_t AY) {
  // Three cells cover labels up to r99; for "r5 " stoi stops at the blank and gives 5.
  const std::string start = RowText(AY, 1, 3);
  if (start[0] != 'r') return 0;
  return std::stoi(start.substr(1));
}

class AnsiInterpreter : public ::testing::Test {
 protected:
  // Each test starts from an 80 by 25 screen with attribute 7.
  void SetUp() override { Reset(); }
};

}  // namespace

TEST_F(AnsiInterpreter, CursorMovesStopAtTheWindowEdge) {
  struct Row {
    const char* what;
    int32_t left, top, right, bottom;  // window
    int32_t x, y;                      // start
    std::string text;
    int32_t wantX, wantY;
  };
  // Positions are relative to the window. With the window from column 10 to 40 the last column is
  // 31, and with rows 5 to 15 the last row is 11.
  const Row rows[] = {
      {"up by 10 from row 3 stops at row 1", 1, 1, 80, 25, 5, 3, Csi("10A"), 5, 1},
      {"up without a count moves one", 1, 1, 80, 25, 5, 3, Csi("A"), 5, 2},
      {"down by 0 moves one", 1, 1, 80, 25, 5, 3, Csi("0B"), 5, 4},
      {"down stops at the last row", 1, 1, 80, 25, 5, 3, Csi("999B"), 5, 25},
      {"right by 3", 1, 1, 80, 25, 5, 3, Csi("3C"), 8, 3},
      {"right stops at the last column", 1, 1, 80, 25, 5, 3, Csi("999C"), 80, 3},
      {"left by 2", 1, 1, 80, 25, 5, 3, Csi("2D"), 3, 3},
      {"left stops at column 1", 1, 1, 80, 25, 5, 3, Csi("99D"), 1, 3},
      {"next line twice goes to column 1", 1, 1, 80, 25, 5, 3, Csi("2E"), 1, 5},
      {"next line stops at the last row", 1, 1, 80, 25, 5, 3, Csi("99E"), 1, 25},
      {"previous line twice", 1, 1, 80, 25, 5, 3, Csi("2F"), 1, 1},
      {"previous line once", 1, 1, 80, 25, 5, 3, Csi("F"), 1, 2},
      {"previous line stops at row 1", 1, 1, 80, 25, 5, 3, Csi("99F"), 1, 1},
      {"column 20", 1, 1, 80, 25, 5, 3, Csi("20G"), 20, 3},
      {"column 80 is the last one", 1, 1, 80, 25, 5, 3, Csi("80G"), 80, 3},
      {"column beyond the width does nothing", 1, 1, 80, 25, 5, 3, Csi("81G"), 5, 3},
      {"column without a count is 1", 1, 1, 80, 25, 5, 3, Csi("G"), 1, 3},
      {"home without parameters", 1, 1, 80, 25, 5, 3, Csi("H"), 1, 1},
      {"row first, column second", 1, 1, 80, 25, 5, 3, Csi("5;10H"), 10, 5},
      {"f like H, a missing row is 1", 1, 1, 80, 25, 5, 3, Csi(";7f"), 7, 1},
      {"f with both", 1, 1, 80, 25, 5, 3, Csi("5;10f"), 10, 5},
      {"a missing column is 1", 1, 1, 80, 25, 5, 3, Csi("9H"), 1, 9},
      {"zeros count as 1", 1, 1, 80, 25, 5, 3, Csi("0;0H"), 1, 1},
      {"the bottom-right cell", 1, 1, 80, 25, 5, 3, Csi("25;80H"), 80, 25},
      {"a row below the window leaves the cursor", 1, 1, 80, 25, 5, 3, Csi("26;1H"), 5, 3},
      {"a column past the window leaves the cursor", 1, 1, 80, 25, 5, 3, Csi("1;81H"), 5, 3},
      {"a third parameter is ignored", 1, 1, 80, 25, 5, 3, Csi("2;3;4H"), 3, 2},
      {"leading zeros are allowed", 1, 1, 80, 25, 5, 3, Csi("007C"), 12, 3},
      {"a count above 2147483647 counts as 0, moving 1", 1, 1, 80, 25, 5, 3,
       Csi("2147483648C"), 6, 3},
      {"twenty digits count as 0", 1, 1, 80, 25, 5, 3, Csi("99999999999999999999C"), 6, 3},
      {"the largest count right", 1, 1, 80, 25, 5, 3, Csi("2147483647C"), 80, 3},
      {"the largest count left", 1, 1, 80, 25, 5, 3, Csi("2147483647D"), 1, 3},
      {"the largest count up", 1, 1, 80, 25, 5, 3, Csi("2147483647A"), 5, 1},
      {"the largest count down", 1, 1, 80, 25, 5, 3, Csi("2147483647B"), 5, 25},
      {"the largest count as next line", 1, 1, 80, 25, 5, 3, Csi("2147483647E"), 1, 25},
      {"blanks and <=>? inside a sequence are ignored", 1, 1, 80, 25, 5, 3, Csi(" <3=>? C"), 8,
       3},
      {"right stops at the window's last column", 10, 5, 40, 15, 5, 3, Csi("999C"), 31, 3},
      {"down stops at the window's last row", 10, 5, 40, 15, 5, 3, Csi("999B"), 5, 11},
      {"positions are within the window", 10, 5, 40, 15, 5, 3, Csi("5;10H"), 10, 5},
      {"a row below the window's height", 10, 5, 40, 15, 5, 3, Csi("12;1H"), 5, 3},
      {"the window's last column", 10, 5, 40, 15, 5, 3, Csi("31G"), 31, 3},
      {"a column past the window's width", 10, 5, 40, 15, 5, 3, Csi("32G"), 5, 3},
      {"a lower-case letter is another code", 1, 1, 80, 25, 5, 3, Csi("5c"), 5, 3},
      {"n does nothing", 1, 1, 80, 25, 5, 3, Csi("6n"), 5, 3},
      {"S does nothing", 1, 1, 80, 25, 5, 3, Csi("2S"), 5, 3},
      {"T does nothing", 1, 1, 80, 25, 5, 3, Csi("2T"), 5, 3},
  };
  // Each row starts on a fresh screen, so one row's window and cursor never leak into the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reset();
    ConsoleWindow(row.left, row.top, row.right, row.bottom);
    ConsoleGotoXY(row.x, row.y);
    AnsiWrite(row.text);
    EXPECT_EQ(ConsoleWhereX(), row.wantX);
    EXPECT_EQ(ConsoleWhereY(), row.wantY);
    EXPECT_EQ(ConsoleTestTakeOutput(), "") << "a sequence writes no text";
    // Only the left and bottom edges are checked, to show that no sequence resizes the window.
    EXPECT_EQ(ConsoleWindowLeft(), row.left);
    EXPECT_EQ(ConsoleWindowBottom(), row.bottom);
  }
}

// Positions are bytes: a value above 255 never names a cell, even where the
// window is wider.
TEST_F(AnsiInterpreter, PositionsAbove255AreRefused) {
  // A 300 by 300 screen makes 256 a real row and column, so only the byte limit refuses it.
  Reset(300, 300);
  ConsoleGotoXY(4, 4);
  AnsiWrite(Csi("256;1H"));
  EXPECT_EQ(ConsoleWhereY(), 4);
  AnsiWrite(Csi("1;256H"));
  EXPECT_EQ(ConsoleWhereX(), 4);
  // 255 is the largest value that still moves the cursor.
  AnsiWrite(Csi("255;255H"));
  EXPECT_EQ(ConsoleWhereX(), 255);
  EXPECT_EQ(ConsoleWhereY(), 255);
}

TEST_F(AnsiInterpreter, SaveAndRestoreTheCursor) {
  ConsoleGotoXY(9, 9);
  AnsiWrite(Csi("u"));
  EXPECT_EQ(ConsoleWhereX(), 1) << "before any save the cursor goes to (1, 1)";
  EXPECT_EQ(ConsoleWhereY(), 1);
  ConsoleGotoXY(10, 5);
  // The cursor is saved at (10, 5) and restored after the text at (20, 70). X then overwrites (10,
  // 5), and the cursor ends one column to the right.
  AnsiWrite(Csi("s") + Csi("20;70H") + "text" + Csi("u") + "X");
  EXPECT_EQ(Cell(10, 5).Ch, 'X');
  EXPECT_EQ(ConsoleWhereX(), 11);
  EXPECT_EQ(ConsoleWhereY(), 5);
  AnsiInitialise();
  ConsoleGotoXY(30, 7);
  AnsiWrite(Csi("u"));
  EXPECT_EQ(ConsoleWhereX(), 1) << "initialisation forgets the saved cursor";
}

TEST_F(AnsiInterpreter, ClearScreenAndLineOnlyForTheirParameter) {
  struct Row {
    std::string text;
    int32_t wantX;  // cells left holding X, out of the 800 of rows 1-10
    int32_t wantCursorX, wantCursorY;
  };
  // Rows 1 to 10 hold 800 X's, with the cursor at (5, 3). Only 2J clears them all and homes the
  // cursor. K and 0K erase columns 5 to 80 of row 3, which is 76 cells. Every other form leaves
  // the screen and cursor as they were.
  const Row rows[] = {
      {Csi("2J"), 0, 1, 1},     {Csi("J"), 800, 5, 3},   {Csi("0J"), 800, 5, 3},
      {Csi("1J"), 800, 5, 3},   {Csi("3J"), 800, 5, 3},  {Csi("K"), 800 - 76, 5, 3},
      {Csi("0K"), 800 - 76, 5, 3}, {Csi("1K"), 800, 5, 3}, {Csi("2K"), 800, 5, 3},
  };
  for (const Row& row : rows) {
    // substr(1) drops the escape byte so the trace shows printable text.
    SCOPED_TRACE(row.text.substr(1));
    Reset();
    for (int32_t y = 1; y <= 10; y++) {
      ConsoleGotoXY(1, y);
      ConsoleWrite(std::string(80, 'X'));
    }
    ConsoleGotoXY(5, 3);
    AnsiWrite(row.text);
    int32_t xs = 0;
    for (int32_t i = 0; i < 80 * 25; i++) xs += ConsoleCell(i).Ch == 'X';
    EXPECT_EQ(xs, row.wantX);
    EXPECT_EQ(ConsoleWhereX(), row.wantCursorX);
    EXPECT_EQ(ConsoleWhereY(), row.wantCursorY);
  }
  Reset();
  ConsoleWindow(10, 5, 40, 15);
  // 44 puts blue (1) behind the default light grey (7), giving 0x17 for the cleared cells inside
  // the window.
  AnsiWrite(Csi("44m") + Csi("2J"));
  EXPECT_EQ(Cell(10, 5).Attr, 0x17) << "the window clears in the current attribute";
  EXPECT_EQ(Cell(9, 5).Attr, 7) << "outside the window nothing changes";
}

TEST_F(AnsiInterpreter, InsertAndDeleteLinesWithinTheWindow) {
  struct Row {
    const char* what;
    std::string text;
    int32_t bottom;  // window bottom (window from row 1)
    int32_t cursorRow;
    std::vector<int32_t> want;  // labels of rows 1 .. 12, 0 = blank
    int32_t last;               // label of row 25
  };
  // Inserting at row 3 moves the rows below down and drops whatever passes row 25, so 2L leaves
  // r23 at the bottom. Deleting pulls rows up and blanks the bottom. With the window ending at row
  // 10, rows 11 and below stay put, and a count past the bottom only blanks from the cursor to row
  // 10.
  const Row rows[] = {
      {"insert two at row 3", Csi("2L"), 25, 3, {1, 2, 0, 0, 3, 4, 5, 6, 7, 8, 9, 10}, 23},
      {"insert without a count inserts one", Csi("L"), 25, 3, {1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 24},
      {"delete two at row 3", Csi("2M"), 25, 3, {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0},
      {"delete by 0 deletes one", Csi("0M"), 25, 3, {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 0},
      {"insert past the window's bottom", Csi("999L"), 10, 8, {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 11, 12}, 25},
      {"delete past the window's bottom", Csi("999M"), 10, 8, {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 11, 12}, 25},
      {"delete one at the window's bottom", Csi("M"), 10, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11, 12}, 25},
      {"the largest insert count costs no more than the rows",
       Csi("2147483647L"), 25, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"the largest delete count costs no more than the rows",
       Csi("2147483647M"), 25, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reset();
    LabelRows(25);
    ConsoleWindow(1, 1, 80, row.bottom);
    ConsoleGotoXY(1, row.cursorRow);
    AnsiWrite(row.text);
    // Rows 1 to 12 and row 25 are enough to see both the shifted block and what reached the
    // screen's bottom.
    for (int32_t y = 1; y <= 12; y++) EXPECT_EQ(RowLabel(y), row.want[y - 1]) << "row " << y;
    EXPECT_EQ(RowLabel(25), row.last) << "row 25";
  }
}

TEST_F(AnsiInterpreter, CursorVisibilityOnlyFor25) {
  struct Row {
    bool visibleBefore;
    std::string text;
    bool visibleAfter;
  };
  // Only parameter 25 switches the cursor, with or without the question mark, and it still counts
  // with a second parameter after it. 7 and an empty list leave the cursor alone.
  const Row rows[] = {
      {true, Csi("?25l"), false}, {false, Csi("?25h"), true}, {true, Csi("25l"), false},
      {false, Csi("?7h"), false}, {true, Csi("?7l"), true},   {true, Csi("?l"), true},
      {false, Csi("?25;1h"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(1));
    Reset();
    if (row.visibleBefore) ConsoleCursorOn(); else ConsoleCursorOff();
    AnsiWrite(row.text);
    EXPECT_EQ(ConsoleTestCursorVisible(), row.visibleAfter);
  }
}

TEST_F(AnsiInterpreter, SelectGraphicRendition) {
  struct Row {
    const char* what;
    uint8_t before;
    std::string params;
    uint8_t after;
  };
  // Attributes are PC text bytes: the low nibble is the foreground with bit 3 as bright, bits 4 to
  // 6 are the background, and bit 7 is blink. ANSI colours map in reverse bit order, so red (31)
  // is 4 and blue (34) is 1. For example, 1;31 on 0x07 sets bright 0x08 and red 4, giving 0x0C.
  const Row rows[] = {
      {"bright then red is light red", 0x07, "1;31", 0x0C},
      {"red then bright is light red as well", 0x07, "31;1", 0x0C},
      {"reset then red", 0x1F, "0;31", 0x04},
      {"no parameter resets", 0x1F, "", 0x07},
      {"reset drops blink", 0x9F, "0", 0x07},
      {"bright on", 0x17, "1", 0x1F},
      {"bright off", 0x1F, "22", 0x17},
      {"blink on with 5", 0x17, "5", 0x97},
      {"blink on with 6", 0x17, "6", 0x97},
      {"blink off", 0x97, "25", 0x17},
      {"reverse swaps fore- and background", 0x1E, "7", 0x61},
      {"27 swaps back, losing the bright bit", 0x61, "27", 0x16},
      {"reverse drops blink", 0x9E, "7", 0x61},
      {"reverse twice in one sequence", 0x1E, "7;27", 0x16},
      {"conceal is black on black", 0x1E, "8", 0x00},
      {"conceal then reveal in one sequence", 0x1E, "8;28", 0x1E},
      {"reveal before any conceal gives 7", 0x1E, "28", 0x07},
      {"black", 0x10, "30", 0x10},
      {"red", 0x10, "31", 0x14},
      {"green", 0x10, "32", 0x12},
      {"brown", 0x10, "33", 0x16},
      {"blue", 0x10, "34", 0x11},
      {"magenta", 0x10, "35", 0x15},
      {"cyan", 0x10, "36", 0x13},
      {"light grey", 0x10, "37", 0x17},
      {"a bright foreground stays bright", 0x1F, "34", 0x19},
      {"a foreground clears blink", 0x87, "31", 0x04},
      {"blink then a colour ends without blink", 0x07, "5;31", 0x04},
      {"a colour then blink keeps the blink", 0x07, "31;5", 0x84},
      {"black background", 0x17, "40", 0x07},
      {"red background", 0x07, "41", 0x47},
      {"green background", 0x07, "42", 0x27},
      {"brown background", 0x07, "43", 0x67},
      {"blue background", 0x07, "44", 0x17},
      {"magenta background", 0x07, "45", 0x57},
      {"cyan background", 0x07, "46", 0x37},
      {"white background", 0x07, "47", 0x77},
      {"a background keeps foreground and blink", 0x8F, "41", 0xCF},
      {"unknown parameters between known ones", 0x07, "1;2;3;31;4", 0x0C},
      {"a parameter above 2147483647 counts as 0", 0x1E, "2147483648", 0x07},
      {"leading zeros", 0x07, "0031", 0x04},
      {"a full line of colours, applied in order", 0x07, "0;1;33;44;7", 0x61},
  };
  // In the reverse rows 0x1E becomes 0x61: background 1 becomes the foreground, and foreground 14
  // loses its bright bit to become background 6. 27 then swaps 0x61 to 0x16.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reset();
    SetTextAttr(row.before);
    AnsiWrite(Csi(row.params + "m"));
    EXPECT_EQ(GetTextAttr(), row.after);
    EXPECT_EQ(ConsoleGetAttr(), row.after) << "the console follows the shadow";
  }
  // Each of these codes must leave a blinking, bright, blue-background attribute untouched.
  for (int32_t p : {2, 3, 4, 9, 10, 21, 23, 24, 26, 29, 38, 39, 48, 49, 90, 107, 255,
                    2147483647}) {
    Reset();
    SetTextAttr(0x9E);
    AnsiWrite(Csi(std::to_string(p) + "m"));
    EXPECT_EQ(GetTextAttr(), 0x9E) << p << " does nothing";
  }
}

TEST_F(AnsiInterpreter, ConcealAndRevealAcrossSequences) {
  // Conceal remembers 0x1E, and the later reveal restores it, dropping the blue background set
  // while concealed. "shown" starts at column 7, after the six letters of "hidden".
  SetTextAttr(0x1E);
  AnsiWrite(Csi("8m") + "hidden");
  EXPECT_EQ(Cell(1, 1).Attr, 0x00);
  AnsiWrite(Csi("44m") + Csi("28m") + "shown");
  EXPECT_EQ(GetTextAttr(), 0x1E);
  EXPECT_EQ(Cell(7, 1).Attr, 0x1E);
}

TEST_F(AnsiInterpreter, PlainTextAndBrokenSequences) {
  struct Row {
    const char* what;
    std::string text;
    std::string output;  // text that reached the console
    int32_t wantX, wantY;
  };
  // An escape followed by anything but [ is dropped together with that byte. An escape met inside
  // a sequence abandons it without starting a new one, so the [1mX after it is printed as text and
  // the cursor ends at column 5.
  const Row rows[] = {
      {"text around a move", "Hello" + Csi("2C") + "World", "HelloWorld", 13, 1},
      {"control characters pass through", "A\r\nB", "A\r\nB", 2, 2},
      {"ESC and a byte other than [ are both dropped", "A" + Esc + "XB", "AB", 3, 1},
      {"ESC ESC drops both, the [ after is text", Esc + Esc + "[2C", "[2C", 4, 1},
      {"an ESC inside a sequence ends it and opens none", Csi("3") + Csi("1mX"), "[1mX", 5, 1},
      {"text right after the final byte", Csi("m") + "X", "X", 2, 1},
      {"a sequence at the very end", "ab" + Csi("C"), "ab", 4, 1},
      {"an empty text", "", "", 1, 1},
      {"zero bytes are text", std::string("a\0b", 3), std::string("a\0b", 3), -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reset();
    AnsiWrite(row.text);
    EXPECT_EQ(ConsoleTestTakeOutput(), row.output);
    // A wantX of -1 skips the cursor check, as in the row with zero bytes.
    if (row.wantX > 0) {
      EXPECT_EQ(ConsoleWhereX(), row.wantX);
      EXPECT_EQ(ConsoleWhereY(), row.wantY);
    }
  }
  Reset();
  // 2C skips two cells without writing, leaving the blanks of the cleared screen between the
  // words.
  AnsiWrite("Hello" + Csi("2C") + "World");
  EXPECT_EQ(RowText(1, 1, 12), "Hello  World");
}

TEST_F(AnsiInterpreter, LineEndsWithCrLf) {
  AnsiWriteLn(Csi("31m") + "ab");
  EXPECT_EQ(ConsoleTestTakeOutput(), "ab\r\n");
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 2);
  EXPECT_EQ(Cell(1, 1).Attr, 0x04);
}

TEST_F(AnsiInterpreter, SequencesSplitOverCalls) {
  // The parameter 1 is kept across calls and completed by the 0 of the next call, so the move is
  // 10 columns: from 1 to 11, where AB is written.
  AnsiWrite(Csi("1"));
  AnsiWrite("0CAB");
  EXPECT_EQ(ConsoleWhereX(), 13);
  EXPECT_EQ(RowText(1, 11, 12), "AB");
  EXPECT_EQ(ConsoleTestTakeOutput(), "AB");

  // Any split of a text gives the same screen as the whole text at once.
  const std::string texts[] = {
      "Top" + Csi("5;10H") + "mid" + Csi("1;44m") + "x" + Csi("s") + Csi("3B") + "y" +
          Csi("u") + "z" + Csi("2K") + Csi("K"),
      Csi("7;31m") + "rev" + Esc + "Q" + Csi("?25l") + Csi("12") + Esc + "[0m" + "\r\nend" +
          Csi("2;1H") + Csi("L") + Csi("M") + Csi("0031;45m") + "c",
  };
  // Each text is fed whole once, then byte by byte, then split in two at every position, and every
  // feeding must give the same Capture.
  for (const std::string& text : texts) {
    Reset();
    AnsiWrite(text);
    const Screen whole = Capture();
    Reset();
    for (char byte : text) AnsiWrite(std::string(1, byte));
    EXPECT_EQ(Capture(), whole) << "byte by byte";
    for (std::size_t cut = 1; cut < text.size(); cut++) {
      Reset();
      AnsiWrite(text.substr(0, cut));
      AnsiWrite(text.substr(cut));
      EXPECT_EQ(Capture(), whole) << "cut at " << cut;
    }
  }
}

TEST_F(AnsiInterpreter, RoutinesCalledDirectly) {
  ConsoleGotoXY(5, 5);
  HandleCode('C');
  EXPECT_EQ(ConsoleWhereX(), 6) << "no parameters counts as one";
  AddAnsiParam(3);
  HandleCode('C');
  EXPECT_EQ(ConsoleWhereX(), 9);
  // HandleCode acts on the parameters added so far, and AnsiInitialise clears them. For H the
  // first one added is the row (7) and the second the column (12).
  AnsiInitialise();
  AddAnsiParam(7);
  AddAnsiParam(12);
  HandleCode('H');
  EXPECT_EQ(ConsoleWhereX(), 12);
  EXPECT_EQ(ConsoleWhereY(), 7);
  AnsiWrite(Csi("2C"));
  EXPECT_EQ(ConsoleWhereX(), 14) << "a new sequence starts from P1 again";
}

// Untrusted ANSI art: endless digits and parameter lists must stay cheap and
// keep their meaning where it is still defined.
TEST_F(AnsiInterpreter, HugeSequencesStayBounded) {
  ConsoleGotoXY(5, 3);
  // The count overflows while the digits are read and ends as 0, which, like an empty count, moves
  // one column.
  AnsiWrite(Csi(std::string(1000000, '9') + "C"));
  EXPECT_EQ(ConsoleWhereX(), 6) << "a million digits overflow to 0";
  AnsiWrite(Csi(std::string(1000000, '0') + "12C"));
  EXPECT_EQ(ConsoleWhereX(), 18) << "a million leading zeros still read 12";

  std::string list;
  // The 255 zeros each reset the attribute, then 31 as the 256th parameter turns the reset 0x07
  // into red on black, 0x04.
  for (int32_t i = 0; i < 255; i++) list += "0;";
  SetTextAttr(0x1E);
  AnsiWrite(Csi(list + "31m"));
  EXPECT_EQ(GetTextAttr(), 0x04) << "the 256th parameter still counts";

  SetTextAttr(0x1E);
  // A million separators with no digits: the first parameter is empty and resets the attribute.
  AnsiWrite(Csi(std::string(1000000, ';') + "m"));
  EXPECT_EQ(GetTextAttr(), 0x07) << "P1 of a million empty parameters";

  // One sequence fed a million parameters over several calls.
  std::string chunk;
  // Csi("1") plus the first chunk's 2 makes the first parameter 12. C ignores the other 999,999
  // parameters of 2, so the cursor moves from 5 to 17.
  for (int32_t i = 0; i < 200000; i++) chunk += "2;";
  ConsoleGotoXY(5, 3);
  AnsiWrite(Csi("1"));
  for (int32_t i = 0; i < 5; i++) AnsiWrite(chunk);
  AnsiWrite("C");
  EXPECT_EQ(ConsoleWhereX(), 5 + 12);
}

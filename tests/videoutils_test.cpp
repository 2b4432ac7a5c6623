// Direct cell access and the status line, over the console's in-memory screen.
#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "crt2.h"
#include "door.h"
#include "platform.h"
#include "videoutils.h"

namespace {

// Tests the direct-cell video writers, the packed cursor position and the status line against an
// in-memory console double, reading results straight from its cell array. Cell maps 1-based (x, y)
// to the row-major index the double uses, so on 80 x 25 the cell (1, 1) is index 0 and (80, 25) is
// 24 * 80 + 79 = 1999. Each test takes a Snapshot of window, cursor and both attributes before
// writing and compares it afterwards, because these writers must leave that state alone.
// ChangedCells then proves no other cell was touched. SetUp rebuilds the double, so table loops
// call it again to reset between rows.
TConsoleCell Cell(int32_t AX, int32_t AY) {
  return ConsoleCell((AY - 1) * ConsoleScreenWidth() + (AX - 1));
}

// Row AY's characters from column AFrom to ATo, read from the shadow.
std::string RowText(int32_t AY, int32_t AFrom = 1, int32_t ATo = 80) {
  std::string Text;
  // Both bounds are inclusive, so RowText(3, 75, 80) returns six characters.
  for (int32_t X = AFrom; X <= ATo; X++) Text += Cell(X, AY).Ch;
  return Text;
}

// Everything a local write must leave as it found it.
struct ConsoleState {
  // Window edges and cursor as the console reports them; shadowAttr comes from GetTextAttr and
  // consoleAttr from the console itself, so a writer that changes either one shows up.
  int32_t left, top, right, bottom, x, y;
  uint8_t shadowAttr, consoleAttr;
  // The defaulted == compares every field, which EXPECT_EQ needs; the operator<< below lets gtest
  // print both sides when they differ.
  bool operator==(const ConsoleState&) const = default;
};

ConsoleState Snapshot() {
  return {ConsoleWindowLeft(), ConsoleWindowTop(), ConsoleWindowRight(), ConsoleWindowBottom(),
          ConsoleWhereX(),     ConsoleWhereY(),    GetTextAttr(),        ConsoleGetAttr()};
}

std::ostream& operator<<(std::ostream& AOut, const ConsoleState& AState) {
  return AOut << "window (" << AState.left << "," << AState.top << "," << AState.right << ","
              << AState.bottom << ") cursor (" << AState.x << "," << AState.y << ") attr "
              << int(AState.shadowAttr) << "/" << int(AState.consoleAttr);
}

// Cells holding something other than a blank in attribute 7.
int32_t ChangedCells() {
  int32_t Count = 0;
  // The bounds are fixed at 80 x 25, so the small-console test counts its own 40 x 10 cells
  // instead.
  for (int32_t Y = 1; Y <= 25; Y++) {
    for (int32_t X = 1; X <= 80; X++) {
      if (Cell(X, Y).Ch != ' ' || Cell(X, Y).Attr != 7) Count++;
    }
  }
  return Count;
}

class VideoUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from a fresh 80 x 25 double and attribute 7, the blank-and-7 baseline that
    // ChangedCells measures against.
    ConsoleUseTestDouble(80, 25);
    SetTextAttr(7);
  }
  // Puts the real clock back after StatusLineLayout installs a fake one.
  void TearDown() override { PlatformUseRealClock(); }
};

}  // namespace

TEST_F(VideoUtils, FastWriteCutsAtTheEdgeAndRestoresTheConsole) {
  struct Row {
    const char* what;
    std::string text;
    uint8_t x, y;
    int32_t written;  // characters that land, from (x, y)
  };
  // From column 75, columns 75..80 take six characters; on row 25 the write stops at column 79,
  // giving five, so FastWrite never writes the bottom-right cell.
  const Row rows[] = {
      {"fits within the row", "AB", 1, 1, 2},
      {"cut at column 80", "0123456789", 75, 1, 6},
      {"cut before the bottom-right cell on row 25", "0123456789", 75, 25, 5},
      {"a full row 25 loses its last cell", std::string(80, 'r'), 1, 25, 79},
      {"a full row elsewhere is whole", std::string(80, 'q'), 1, 24, 80},
      {"the bottom-right cell alone writes nothing", "A", 80, 25, 0},
      {"column 80 of row 1 is writable", "A", 80, 1, 1},
      {"column 0 is refused", "A", 0, 1, 0},
      {"column 81 is refused", "A", 81, 1, 0},
      {"row 0 is refused", "A", 1, 0, 0},
      {"row 26 is refused", "A", 1, 26, 0},
      {"column 255 is refused", "A", 255, 255, 0},
      {"an empty text writes nothing", "", 10, 10, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Called again so each row starts from a blank screen and its own changed-cell count.
    SetUp();
    ConsoleGotoXY(5, 7);
    // A cursor and an attribute different from the write's 0x1F make any leak into console state
    // show in the snapshot.
    SetTextAttr(0x2A);
    const ConsoleState before = Snapshot();
    FastWrite(row.text, row.x, row.y, 0x1F);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ChangedCells(), row.written);
    for (int32_t i = 0; i < row.written; i++) {
      EXPECT_EQ(Cell(row.x + i, row.y).Ch, row.text[i]) << "column " << row.x + i;
      EXPECT_EQ(Cell(row.x + i, row.y).Attr, 0x1F) << "column " << row.x + i;
    }
  }
}

TEST_F(VideoUtils, FastWriteUsesAbsoluteCellsWhateverTheWindow) {
  struct Row {
    const char* what;
    int32_t left, top, right, bottom;
  };
  const Row rows[] = {
      {"a window inside the screen", 10, 5, 40, 15},
      {"a window one column short on the right", 1, 1, 79, 25},
      {"a window one row short at the bottom", 1, 1, 80, 24},
      {"a window starting at column 2", 2, 1, 80, 25},
      {"a window starting at row 2", 1, 2, 80, 25},
      {"the whole screen", 1, 1, 80, 25},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetUp();
    ConsoleWindow(row.left, row.top, row.right, row.bottom);
    ConsoleGotoXY(3, 4);
    SetTextAttr(0x1F);
    const ConsoleState before = Snapshot();
    ASSERT_EQ(before.left, row.left);
    // Coordinates are screen-absolute whatever the window, and "Bottom" from column 74 ends at 79,
    // one short of the last cell.
    FastWrite("0123456789", 75, 3, 0x4E);
    FastWrite("Top", 1, 1, 0x4E);
    FastWrite("Bottom", 74, 25, 0x4E);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(RowText(3, 75, 80), "012345");
    EXPECT_EQ(RowText(1, 1, 3), "Top");
    EXPECT_EQ(RowText(25, 74, 79), "Bottom");
    EXPECT_EQ(Cell(80, 3).Attr, 0x4E);
    // Six cut digits, three for "Top" and six for "Bottom".
    EXPECT_EQ(ChangedCells(), 6 + 3 + 6);
  }
}

TEST_F(VideoUtils, ReadersAnswerABlankAndSevenOutsideTheScreen) {
  // With every cell FastWrite can reach holding 'X' in 0x4E, a blank-and-7 answer can only come
  // from the out-of-range rule.
  for (uint8_t y = 1; y <= 25; y++) FastWrite(std::string(80, 'X'), 1, y, 0x4E);
  const uint8_t outside[][2] = {{81, 1}, {1, 26}, {0, 1}, {1, 0}, {0, 0}, {255, 255}, {81, 26}};
  for (const auto& pos : outside) {
    EXPECT_EQ(GetCharAt(pos[0], pos[1]), ' ') << int(pos[0]) << "," << int(pos[1]);
    EXPECT_EQ(GetAttrAt(pos[0], pos[1]), 7) << int(pos[0]) << "," << int(pos[1]);
  }
  EXPECT_EQ(GetCharAt(80, 24), 'X');
  EXPECT_EQ(GetAttrAt(1, 1), 0x4E);
}

TEST_F(VideoUtils, CellCharacterAndAttributeChangeSeparately) {
  ConsoleGotoXY(40, 12);
  SetTextAttr(0x1F);
  const ConsoleState before = Snapshot();
  FastWrite("AB", 1, 1, 0x1F);
  EXPECT_EQ(GetCharAt(2, 1), 'B');
  EXPECT_EQ(GetAttrAt(2, 1), 0x1F);
  // The attribute or character comes first, then column and row.
  SetAttrAt(0x4E, 2, 1);
  EXPECT_EQ(GetCharAt(2, 1), 'B');
  EXPECT_EQ(GetAttrAt(2, 1), 0x4E);
  SetCharAt('Z', 2, 1);
  EXPECT_EQ(GetCharAt(2, 1), 'Z');
  EXPECT_EQ(GetAttrAt(2, 1), 0x4E);
  EXPECT_EQ(GetCharAt(1, 1), 'A') << "the neighbour is untouched";
  EXPECT_EQ(GetAttrAt(1, 1), 0x1F);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(ChangedCells(), 2);
}

TEST_F(VideoUtils, CellWritersReachTheBottomRightCellAndRefuseOutside) {
  ConsoleWindow(10, 5, 40, 15);
  ConsoleGotoXY(3, 4);
  SetTextAttr(0x2A);
  const ConsoleState before = Snapshot();
  // Unlike FastWrite, SetCharAt and SetAttrAt reach (80, 25), and writing there does not scroll.
  SetCharAt('A', 80, 25);
  EXPECT_EQ(GetCharAt(80, 25), 'A');
  SetAttrAt(0x4E, 80, 25);
  EXPECT_EQ(GetCharAt(80, 25), 'A');
  EXPECT_EQ(GetAttrAt(80, 25), 0x4E);
  EXPECT_EQ(ChangedCells(), 1) << "nothing scrolled";
  // FastWrite refuses this cell, so the 'A' stays.
  FastWrite("B", 80, 25, 7);
  EXPECT_EQ(GetCharAt(80, 25), 'A');

  const uint8_t outside[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}};
  for (const auto& pos : outside) {
    SetCharAt('Q', pos[0], pos[1]);
    SetAttrAt(0x70, pos[0], pos[1]);
  }
  EXPECT_EQ(ChangedCells(), 1);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(VideoUtils, PackedPositions) {
  ConsoleGotoXY(1, 1);
  EXPECT_EQ(WhereXYAbs(), 0);
  ConsoleGotoXY(80, 25);
  // The zero-based column is in the low byte and the zero-based row in the high byte: (80, 25)
  // packs to 79 + 24 * 256 = 6223, the value GotoXYAbs decodes next.
  EXPECT_EQ(WhereXYAbs(), 79 + 24 * 256);
  ConsoleGotoXY(1, 1);
  GotoXYAbs(6223);
  EXPECT_EQ(ConsoleWhereX(), 80);
  EXPECT_EQ(ConsoleWhereY(), 25);

  struct Row {
    const char* what;
    uint16_t packed;
  };
  const Row outside[] = {
      {"a column byte of 255 names column 256", 0x00FF},
      {"a row byte of 255 names row 256", 0xFF00},
      {"column 81", 80},
      {"row 26", 25 * 256},
  };
  // An off-screen packed value leaves the cursor at (7, 9) instead of clamping it.
  for (const Row& row : outside) {
    ConsoleGotoXY(7, 9);
    GotoXYAbs(row.packed);
    EXPECT_EQ(ConsoleWhereX(), 7) << row.what;
    EXPECT_EQ(ConsoleWhereY(), 9) << row.what;
  }

  ConsoleWindow(10, 5, 40, 15);
  // Under a window at (10, 5), this value moves to window-relative (3, 4), so the write lands at
  // screen (10 + 3 - 1, 5 + 4 - 1) = (12, 8).
  GotoXYAbs(2 + 3 * 256);
  EXPECT_EQ(ConsoleWhereX(), 3) << "within the window";
  EXPECT_EQ(ConsoleWhereY(), 4);
  EXPECT_EQ(WhereXYAbs(), 2 + 3 * 256);
  ConsoleWrite("w");
  EXPECT_EQ(GetCharAt(12, 8), 'w');
}

TEST_F(VideoUtils, ScreenSaveAndRestoreEveryCellButTheLast) {
  // Printable characters from '!' and nonzero attributes varying by cell, so a misplaced or
  // shifted copy shows.
  auto Pattern = [](int32_t x, int32_t y) {
    return TCharInfo{static_cast<char>('!' + (x * 7 + y * 3) % 90),
                     static_cast<uint8_t>(1 + (x + y * 5) % 255)};
  };
  for (uint8_t y = 1; y <= 25; y++) {
    for (uint8_t x = 1; x <= 80; x++) {
      const TCharInfo cell = Pattern(x, y);
      // The last cell needs the single-cell writers because FastWrite refuses it.
      if (x == 80 && y == 25) {
        SetCharAt(cell.Ch, x, y);
        SetAttrAt(cell.Attr, x, y);
      } else {
        FastWrite(std::string(1, cell.Ch), x, y, cell.Attr);
      }
    }
  }
  // Static storage keeps the buffer out of the test's stack frame; it is indexed [y][x] with
  // 1-based values.
  static TScreenBuffer saved;
  ScreenSave(saved);
  for (int32_t y = 1; y <= 25; y++) {
    for (int32_t x = 1; x <= 80; x++) {
      ASSERT_EQ(saved[y][x].Ch, Pattern(x, y).Ch) << x << "," << y;
      ASSERT_EQ(saved[y][x].Attr, Pattern(x, y).Attr) << x << "," << y;
    }
  }

  SetTextAttr(7);
  ConsoleClrScr();
  ConsoleGotoXY(20, 10);
  SetTextAttr(0x5B);
  const ConsoleState before = Snapshot();
  // Every cell but (80, 25) comes back; that one keeps the blank and 7 left by the clear.
  ScreenRestore(saved);
  EXPECT_EQ(Snapshot(), before);
  for (int32_t y = 1; y <= 25; y++) {
    for (int32_t x = 1; x <= 80; x++) {
      const bool last = x == 80 && y == 25;
      const TCharInfo want = last ? TCharInfo{' ', 7} : Pattern(x, y);
      ASSERT_EQ(Cell(x, y).Ch, want.Ch) << x << "," << y;
      ASSERT_EQ(Cell(x, y).Attr, want.Attr) << x << "," << y;
    }
  }
}

TEST_F(VideoUtils, SizeAndCursorVisibility) {
  EXPECT_EQ(ScreenSizeX(), 80);
  EXPECT_EQ(ScreenSizeY(), 25);
  CursorHide();
  EXPECT_FALSE(ConsoleTestCursorVisible());
  CursorShow();
  EXPECT_TRUE(ConsoleTestCursorVisible());
}

// A console below 80 x 25: cells beyond it read as a blank and 7 and are
// never written; writes inside it stay absolute and never wrap or scroll.
TEST_F(VideoUtils, SmallConsoleKeepsWritesInsideItsCells) {
  // Replaces the 80 x 25 double, so the last cell is now (40, 10).
  ConsoleUseTestDouble(40, 10);
  SetTextAttr(7);
  ConsoleWindow(5, 3, 30, 8);
  ConsoleGotoXY(2, 2);
  const ConsoleState before = Snapshot();
  // Columns 35..40 take six characters; the rest are dropped, not wrapped onto row 3.
  FastWrite("0123456789", 35, 2, 0x1F);
  // Only "ed" lands, since column 40 of row 10 is this console's last cell; the 'Z' there comes
  // from SetCharAt later.
  FastWrite("edge", 38, 10, 0x1F);
  FastWrite("far", 50, 2, 0x1F);
  FastWrite("low", 1, 20, 0x1F);
  SetCharAt('Q', 41, 1);
  SetAttrAt(0x4E, 1, 11);
  SetCharAt('Z', 40, 10);
  EXPECT_EQ(Snapshot(), before);
  std::string row2;
  // Row 2 starts at index 40, so column x is index 40 + x - 1.
  for (int32_t x = 35; x <= 40; x++) row2 += ConsoleCell(40 + x - 1).Ch;
  EXPECT_EQ(row2, "012345");
  // Index 80 is column 1 of row 3.
  EXPECT_EQ(ConsoleCell(2 * 40).Ch, ' ') << "nothing wrapped onto row 3";
  EXPECT_EQ(GetCharAt(38, 10), 'e');
  EXPECT_EQ(GetCharAt(39, 10), 'd');
  EXPECT_EQ(GetCharAt(40, 10), 'Z');
  EXPECT_EQ(GetCharAt(50, 2), ' ');
  EXPECT_EQ(GetAttrAt(50, 2), 7);
  EXPECT_EQ(GetCharAt(1, 20), ' ');
  int32_t changed = 0;
  for (int32_t i = 0; i < 40 * 10; i++) {
    if (ConsoleCell(i).Ch != ' ' || ConsoleCell(i).Attr != 7) changed++;
  }
  // Six digits, "ed" and the 'Z'.
  EXPECT_EQ(changed, 6 + 2 + 1);
}

TEST_F(VideoUtils, StatusLineLayout) {
  DoorInitialise();
  const double now = EncodeDateTime(2026, 3, 4, 12, 0, 0);
  PlatformUseFakeClock(now);
  DoorDropInfo.RealName = "SYSOP";
  DoorProgramNameAndVersion = "Nitro Racer 1.00";
  ASSERT_EQ(DoorProgramNameAndVersion.size(), 16u);
  // Times are fractions of a day: 75 / 86400 is 75 seconds, shown as Idle 01:15, and one second on
  // against 3600 leaves 3599, shown as 00:59:59.
  DoorLastKey.Time = PlatformMonotonicNow() - 75.0 / 86400.0;
  DoorSession.TimeOn = PlatformMonotonicNow() - 1.0 / 86400.0;
  DoorDropInfo.MaxSeconds = 3600;
  ASSERT_EQ(DoorSecondsLeft(), 3599);
  // A marker in the last cell proves the status line never draws there; SetCharAt keeps its
  // attribute of 7.
  SetCharAt('@', 80, 25);
  ConsoleWindow(10, 5, 40, 15);
  ConsoleGotoXY(3, 4);
  SetTextAttr(0x1F);
  const ConsoleState before = Snapshot();

  DefaultOnStatusBar();

  EXPECT_EQ(Snapshot(), before);
  std::string want(79, ' ');
  // Separators in character 254 sit at columns 1, 29, 49 and 63, and each field starts two columns
  // after its separator, so index 2 is column 3.
  for (int32_t column : {1, 29, 49, 63}) want[column - 1] = static_cast<char>(254);
  want.replace(2, 5, "SYSOP");
  want.replace(30, 16, "Nitro Racer 1.00");
  want.replace(50, 11, "Idle: 01:15");
  want.replace(64, 14, "Left: 00:59:59");
  EXPECT_EQ(RowText(25, 1, 79), want);
  EXPECT_EQ(Cell(80, 25).Ch, '@') << "the last cell is never drawn";
  EXPECT_EQ(Cell(80, 25).Attr, 7);
  // Field spans get 31 and separators and gaps get 30; the name field runs to column 24 although
  // "SYSOP" fills only five columns of it.
  auto bright = [](int32_t x) {
    return (x >= 3 && x <= 24) || (x >= 31 && x <= 46) || (x >= 51 && x <= 61) ||
           (x >= 65 && x <= 78);
  };
  for (int32_t x = 1; x <= 79; x++) {
    EXPECT_EQ(Cell(x, 25).Attr, bright(x) ? 31 : 30) << "column " << x;
  }
  // The 79 drawn cells plus the '@' marker make 80.
  EXPECT_EQ(ChangedCells(), 80) << "only row 25 is drawn";
}

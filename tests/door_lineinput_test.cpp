/*
 * Tests the door's line editor (DoorInput) and lightbar menu (DoorLiteBar) against the exact bytes
 * a caller receives over an end-to-end session. Each case queues the caller's keys with
 * E2ECallerTypes before the call, because the call reads keys until Enter, Esc or a quit key ends
 * it. It then compares the returned value, the received bytes and the text attribute left in
 * force. Expected screens are built from the ANSI helper strings below, and the input character
 * sets are checked first.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "crt2.h"
#include "door.h"
#include "e2e_session.h"
#include "stringutils.h"

namespace {

const std::string kAttr31 = "\x1b[1;37m\x1b[44m";           // bright white on blue
const std::string kAttr7 = "\x1b[0;37m\x1b[40m\x1b[40m";    // light grey on black
const std::string kAttr15 = "\x1b[1;37m\x1b[40m";           // bright white on black
const std::string kBlue = "\x1b[44m";
// The lightbar saves the cursor at the menu's top and restores it before each item it draws, so
// Down(n) in the expected screens counts rows from the first item.
const std::string kSave = "\x1b[s";
const std::string kRestore = "\x1b[u";
// Erases one shown character: step back, overwrite with a blank, step back again.
const std::string kBackOne = "\b \b";

// For example, Left(35) is "\x1b[35D", which moves the cursor back over 35 blanks of field padding
// to just after the drawn text.
std::string Left(int ACount) { return "\x1b[" + std::to_string(ACount) + "D"; }
std::string Down(int ACount) { return "\x1b[" + std::to_string(ACount) + "B"; }
std::string Blanks(int ACount) { return std::string(static_cast<std::size_t>(ACount), ' '); }

// SetUp asserts the session opened, so a failed open stops the test before any key is queued.
class LineInput : public ::testing::Test {
 protected:
  void SetUp() override {
    Session = E2EOpenSession();
    ASSERT_TRUE(Session.Open);
  }
  void TearDown() override { E2ECloseSession(Session); }
  TE2ESession Session;
};

// ALL holds 95 distinct characters from ' ' to '~' in keyboard order, with the unshifted top row
// first, the shifted top row at offset 47, and space last.
TEST(LineInputChars, SetsHoldWhatTheirNamesSay) {
  EXPECT_EQ(DOOR_INPUT_CHARS_ALL.substr(0, 13), "`1234567890-=");
  EXPECT_EQ(DOOR_INPUT_CHARS_ALL.substr(47, 13), "~!@#$%^&*()_+");
  EXPECT_EQ(DOOR_INPUT_CHARS_ALL.back(), ' ');
  const std::set<char> all(DOOR_INPUT_CHARS_ALL.begin(), DOOR_INPUT_CHARS_ALL.end());
  EXPECT_EQ(DOOR_INPUT_CHARS_ALL.size(), 95u);
  EXPECT_EQ(all.size(), 95u);
  EXPECT_EQ(*all.begin(), ' ');
  EXPECT_EQ(*all.rbegin(), '~');

  // FILENAME is ALL with the eight listed characters removed (95 - 8 = 87), in the same order as
  // ALL.
  EXPECT_EQ(DOOR_INPUT_CHARS_FILENAME.size(), 87u);
  for (char dropped : std::string("`/*|\"<>?")) {
    EXPECT_EQ(DOOR_INPUT_CHARS_FILENAME.find(dropped), std::string::npos) << dropped;
  }
  std::string kept;  // the order of the full set is kept
  for (char ch : DOOR_INPUT_CHARS_ALL) {
    if (std::string("`/*|\"<>?").find(ch) == std::string::npos) kept += ch;
  }
  EXPECT_EQ(DOOR_INPUT_CHARS_FILENAME, kept);

  EXPECT_EQ(DOOR_INPUT_CHARS_ALPHA, "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM");
  EXPECT_EQ(DOOR_INPUT_CHARS_NUMERIC, "1234567890");
}

// Mask 0 echoes the typed characters. Width is the number of columns drawn, and Max is the number
// of characters kept, so Max can exceed Width and the field then scrolls.
struct TInputCase {
  const char* What;
  std::string Default;
  std::string Allowed;
  char Mask;
  uint8_t Width;
  uint8_t Max;
  std::string Keys;
  std::string Field;  // what the caller sees between the attribute changes
  std::string Result;
};

// Every case runs on attribute 31 from attribute 7, so the field's bytes sit
// between kAttr31 and kAttr7 CR LF.
const std::vector<TInputCase>& InputCases() {
  // In the first case, the default "SYSOP" is drawn, then 35 blanks fill the width of 40, then
  // Left(35) puts the cursor after the text. In the scrolling case, the sixth key redraws the last
  // five characters "bcdef". The first backspace scrolls back to "abcde". The second erases with
  // kBackOne, leaving "abcd".
  static const std::vector<TInputCase> cases = {
      {"Enter at once returns the default, drawn with blanks to the width", "SYSOP",
       DOOR_INPUT_CHARS_ALPHA + " ", 0, 40, 40, "\r", "SYSOP" + Blanks(35) + Left(35), "SYSOP"},
      {"a default past the maximum is cut, and Esc returns the cut default", "ABCDEFG",
       DOOR_INPUT_CHARS_ALL, 0, 10, 4, "\bZ\x1b", "ABCD" + Blanks(6) + Left(6) + kBackOne + "Z",
       "ABCD"},
      {"backspace and Ctrl-Y on an empty field do nothing", "", DOOR_INPUT_CHARS_NUMERIC, 0, 5, 5,
       "\b\x19" "1\r", Blanks(5) + Left(5) + "1", "1"},
      {"backspace in the allowed set is typed on an empty field, deletes otherwise", "",
       std::string("a\b"), 0, 5, 5, "\b\b\r", Blanks(5) + Left(5) + "\b" + kBackOne, ""},
      {"keys outside the set and keys past the maximum are not echoed", "",
       DOOR_INPUT_CHARS_NUMERIC, 0, 10, 3, "a12x34\r", Blanks(10) + Left(10) + "123", "123"},
      {"DEL from a socket client is an ordinary key, not a delete", "ab", DOOR_INPUT_CHARS_ALL, 0,
       5, 5, "\x7f\r", "ab" + Blanks(3) + Left(3), "ab"},
      {"Ctrl-Y empties the field and redraws it from its first column", "AB",
       DOOR_INPUT_CHARS_ALL, 0, 5, 5, "\x19" "C\r", "AB" + Blanks(3) + Left(3) + Left(2) +
       Blanks(5) + Left(5) + "C", "C"},
      {"width 5, maximum 10: the sixth key scrolls, backspace scrolls back, then erases", "",
       DOOR_INPUT_CHARS_ALL, 0, 5, 10, "abcdef\b\b\r",
       Blanks(5) + Left(5) + "abcde" + Left(5) + "bcdef" + Left(5) + "abcde" + kBackOne, "abcd"},
      {"after a backspace the next redraw starts from the field's first column", "",
       DOOR_INPUT_CHARS_ALL, 0, 3, 3, "ab\b\x19\r",
       Blanks(3) + Left(3) + "ab" + kBackOne + Left(1) + Blanks(3) + Left(3), ""},
      {"a mask hides the default and the typed keys, width-many when longer", "pw",
       DOOR_INPUT_CHARS_ALL, '*', 3, 10, "xyz\r",
       "**" + Blanks(1) + Left(1) + "*" + Left(3) + "***" + Left(3) + "***", "pwxyz"},
      {"an arrow key arrives as its scan-code letter", "", DOOR_INPUT_CHARS_ALPHA, 0, 5, 5,
       "\x1b[A\r", Blanks(5) + Left(5) + "H", "H"},
      {"Esc after typing returns the default", "old", DOOR_INPUT_CHARS_ALL, 0, 8, 8, "new\x1b",
       "old" + Blanks(5) + Left(5) + "new", "old"},
      {"pipe codes in the text become colours when the field is drawn", "|1F",
       DOOR_INPUT_CHARS_ALL, 0, 5, 10, "\r", PipeToAnsi("|1F") + Blanks(2) + Left(2), "|1F"},
  };
  return cases;
}

// Each row opens its own session, so keys left unread or output from one row cannot reach the
// next. Every row must leave attribute 7 in force afterwards.
TEST(LineInputTable, FieldBytesAndResults) {
  for (const TInputCase& row : InputCases()) {
    SCOPED_TRACE(row.What);
    TE2ESession session = E2EOpenSession();
    ASSERT_TRUE(session.Open);
    E2ECallerTypes(session, row.Keys);
    const std::string result =
        DoorInput(row.Default, row.Allowed, row.Mask, row.Width, row.Max, 31);
    const std::string received = E2ECallerReceived(session);
    EXPECT_EQ(result, row.Result);
    EXPECT_EQ(received, kAttr31 + row.Field + kAttr7 + "\r\n");
    EXPECT_EQ(GetTextAttr(), 7);
    E2ECloseSession(session);
  }
}

// After Enter, the door sends the sequence for the earlier attribute 0x4E before CR LF, and
// GetTextAttr reports 0x4E again.
TEST_F(LineInput, TheAttributeBeforeTheCallIsRestored) {
  SetTextAttr(0x4E);
  E2ECallerTypes(Session, "ok\r");
  EXPECT_EQ(DoorInput("", DOOR_INPUT_CHARS_ALL, 0, 4, 4, 0x1F), "ok");
  EXPECT_EQ(GetTextAttr(), 0x4E);
  EXPECT_EQ(E2ECallerReceived(Session),
            kAttr31 + Blanks(4) + Left(4) + "ok" + "\x1b[1;33m\x1b[41m" + "\r\n");
}

// With width 0, only the two attribute changes and CR LF reach the caller. The keys still edit the
// text, so "ab" followed by a backspace returns "a".
TEST_F(LineInput, AZeroWidthFieldTakesTextWithoutDrawingIt) {
  E2ECallerTypes(Session, "ab\b\r");
  EXPECT_EQ(DoorInput("", DOOR_INPUT_CHARS_ALL, 0, 0, 5, 31), "a");
  EXPECT_EQ(E2ECallerReceived(Session), kAttr31 + kAttr7 + "\r\n");
}

// ---- Lightbar ------------------------------------------------------------------

struct TLiteBarCase {
  const char* What;
  std::vector<std::string> Items;
  int32_t PageSize;
  int32_t StartIndex;
  std::string Keys;
  bool Result;
  int32_t EndIndex;
  std::string Screen;  // between the opening save and the closing restore
};

// Plain and highlighted draws of item I of the menu (I > 0 moves down first).
std::string Plain(const std::string& AItem, int AIndex) {
  return kRestore + (AIndex > 0 ? Down(AIndex) : "") + AItem + kAttr15;
}
std::string Lit(const std::string& AItem, int AIndex) {
  return kRestore + (AIndex > 0 ? Down(AIndex) : "") + kBlue + AItem + kAttr15;
}

const std::vector<std::string> kThree = {"One", "Two", "Three"};
// The first draw of the three items, item 0 lit.
const std::string kDrawnThree0 =
    kBlue + "One" + kAttr15 + kRestore + Down(1) + "Two" + kAttr15 + kRestore + Down(2) + "Three" +
    kAttr15;
const std::string kDrawnTwo0 = kBlue + "One" + kAttr15 + kRestore + Down(1) + "Two" + kAttr15;
// A first draw with no item lit, seen when the start index falls outside the shown page.
const std::string kDrawnTwoNone = "One" + kAttr15 + kRestore + Down(1) + "Two" + kAttr15;

const std::vector<TLiteBarCase>& LiteBarCases() {
  // Enter returns true, and q or Q returns false. The keys 2, 6, P and p step down; 8, 4, H and k
  // step up. Each move redraws the old item plain and then the new one lit. A move past either end
  // of the shown page does nothing. For example, with page size 2 and "22q", the first 2 lights
  // Two, the second finds Two is the page's end, and q ends the call with index 1.
  static const std::vector<TLiteBarCase> cases = {
      {"page size 2 shows two of three; down stops at the page's end; q quits", kThree, 2, 0,
       "22q", false, 1, kDrawnTwo0 + Plain("One", 0) + Lit("Two", 1)},
      {"Q leaves with the index unchanged", kThree, 3, 2, "Q", false, 2,
       "One" + kAttr15 + kRestore + Down(1) + "Two" + kAttr15 + kRestore + Down(2) + kBlue +
           "Three" + kAttr15},
      {"lower-case p and k, and digits 6 and 4, move like their capitals", kThree, 3, 0, "pk64\r",
       true, 0,
       kDrawnThree0 + Plain("One", 0) + Lit("Two", 1) + Plain("Two", 1) + Lit("One", 0) +
           Plain("One", 0) + Lit("Two", 1) + Plain("Two", 1) + Lit("One", 0)},
      {"up on the first item and down on the last item do nothing", kThree, 3, 0, "8H22P2\r", true,
       2,
       kDrawnThree0 + Plain("One", 0) + Lit("Two", 1) + Plain("Two", 1) + Lit("Three", 2)},
      {"other keys are ignored", kThree, 3, 1, "xZ \r", true, 1,
       "One" + kAttr15 + kRestore + Down(1) + kBlue + "Two" + kAttr15 + kRestore + Down(2) +
           "Three" + kAttr15},
      {"an empty list draws nothing, ignores moves and returns true on Enter", {}, 5, 0, "2H\r",
       true, 0, ""},
      {"a negative page size shows every item; the highlight only moves up", kThree, -1, 2, "2PH\r",
       true, 1,
       "One" + kAttr15 + kRestore + Down(1) + "Two" + kAttr15 + kRestore + Down(2) + kBlue +
           "Three" + kAttr15 + Plain("Three", 2) + Lit("Two", 1)},
      {"page size 0 shows nothing and moves nothing", kThree, 0, 0, "2\r", true, 0, ""},
      {"an index past the list lights nothing; a move lands on the last shown item", kThree, 2, 7,
       "8\r", true, 1, kDrawnTwoNone + Lit("Two", 1)},
      {"an index past the page lands on the page's last item, not the hidden one", kThree, 2, 2,
       "2\r", true, 1, kDrawnTwoNone + Lit("Two", 1)},
      {"a negative index lands on the first item", kThree, 2, -3, "H8\r", true, 0,
       kDrawnTwoNone + Lit("One", 0)},
  };
  return cases;
}

// The options and index are globals set before the call, and the index read back afterwards is the
// menu's result along with the return value.
TEST(LiteBarTable, DrawsMovesAndEnds) {
  for (const TLiteBarCase& row : LiteBarCases()) {
    SCOPED_TRACE(row.What);
    TE2ESession session = E2EOpenSession();
    ASSERT_TRUE(session.Open);
    DoorLiteBarOptions = row.Items;
    DoorLiteBarIndex = row.StartIndex;
    E2ECallerTypes(session, row.Keys);
    EXPECT_EQ(DoorLiteBar(row.PageSize), row.Result);
    EXPECT_EQ(DoorLiteBarIndex, row.EndIndex);
    EXPECT_EQ(E2ECallerReceived(session), kAttr15 + kSave + row.Screen + kRestore);
    EXPECT_EQ(GetTextAttr(), 15);  // the menu leaves bright white on black
    E2ECloseSession(session);
  }
}

// DoorLiteBarIndex carries over between calls, so the second call draws Two lit, the item left lit
// by the first call. Only the tail of the received bytes is compared, because the first call's
// output comes before it.
TEST_F(LineInput, TheLiteBarKeepsItsIndexForTheNextCall) {
  DoorLiteBarOptions = kThree;
  E2ECallerTypes(Session, "2\r");
  EXPECT_TRUE(DoorLiteBar(3));
  E2ECallerTypes(Session, "\r");
  EXPECT_TRUE(DoorLiteBar(3));
  const std::string second =
      "One" + kAttr15 + kRestore + Down(1) + kBlue + "Two" + kAttr15 + kRestore + Down(2) +
      "Three" + kAttr15;
  const std::string received = E2ECallerReceived(Session);
  EXPECT_EQ(received.substr(received.size() - (kAttr15 + kSave + second + kRestore).size()),
            kAttr15 + kSave + second + kRestore);
  EXPECT_EQ(DoorLiteBarIndex, 1);
}

}  // namespace

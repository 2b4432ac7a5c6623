// Pipe and backquote colour codes: the pure converters, and what the caller
// receives when DoorWrite carries out backquote codes.
#include <gtest/gtest.h>

#include "comm.h"
#include "console.h"
#include "crt2.h"
#include "door.h"
#include "output_session.h"
#include "platform.h"
#include "stringutils.h"

namespace {

#define ESC "\x1b"

// Installs the console double so that SetTextAttr in these tests reaches no real console.
class ShadowTest : public ::testing::Test {
 protected:
  void SetUp() override { ConsoleUseTestDouble(); }
};

// A bar followed by two hex digits of either case becomes AnsiTextAttr of that byte. Anything
// shorter, or with a non-hex character, passes through unchanged.
TEST_F(ShadowTest, PipeToAnsiConvertsEveryCode) {
  struct Row {
    uint8_t shadow;
    std::string text;
    std::string expected;
    const char* shows;
  };
  // The row with a zero byte builds its strings with explicit lengths, 6 and 15, because a plain
  // literal would stop at the zero byte. |F0 behaves as |70 because the blink bit is dropped.
  const Row rows[] = {
      {0x07, "|0A", ESC "[1;32m" ESC "[40m", "light green on black"},
      {0x07, "|1F", ESC "[1;37m" ESC "[44m", "white on blue"},
      {0x07, "|4E", ESC "[1;33m" ESC "[41m", "yellow on red"},
      {0x07, "|8E", ESC "[1;33m" ESC "[40m", "the blink bit is dropped"},
      {0x07, "|F0", ESC "[0;30m" ESC "[40m" ESC "[47m", "|F0 is |70"},
      {0x07, "|07", ESC "[0;37m" ESC "[40m" ESC "[40m", "dark foreground restores the shadow's background"},
      {0x17, "|07", ESC "[0;37m" ESC "[44m" ESC "[40m", "the shadow's blue, then the code's black"},
      {0x07, "x|0ay", "x" ESC "[1;32m" ESC "[40m" "y", "lower-case digits inside text"},
      {0x07, "||1F", "|" ESC "[1;37m" ESC "[44m", "a bar before a code stays a bar"},
      {0x07, "|1F|", ESC "[1;37m" ESC "[44m" "|", "a bar after a code stays a bar"},
      {0x07, "|0A|1F", ESC "[1;32m" ESC "[40m" ESC "[1;37m" ESC "[44m", "codes back to back"},
      {0x07, std::string("a\0|0A\xff", 6), std::string("a\0" ESC "[1;32m" ESC "[40m\xff", 15),
       "zero and 255 bytes pass"},
      {0x07, "|0", "|0", "too short"},
      {0x07, "ab|", "ab|", "bar at the end"},
      {0x07, "ab|0", "ab|0", "bar with one character after it"},
      {0x07, "|0G", "|0G", "G is no hex digit"},
      {0x07, "| 1", "| 1", "blank is no hex digit"},
      {0x07, "|-1", "|-1", "sign is no hex digit"},
      {0x07, "|$1", "|$1", "$ is no hex digit"},
      {0x07, "|", "|", "one character"},
      {0x07, "", "", "empty"},
  };
  for (const Row& row : rows) {
    SetTextAttr(row.shadow);
    EXPECT_EQ(PipeToAnsi(row.text), row.expected) << row.shows;
    // PipeToAnsi only builds text, so the shadow must come out as it went in.
    EXPECT_EQ(GetTextAttr(), row.shadow) << "pipe codes leave the shadow: " << row.shows;
  }
}

// A backquote removes itself and the character after it; `r also removes one more character. A
// trailing backquote is dropped. In "a``b" the second backquote is the code character, which
// leaves "ab".
TEST(VeskStrip, RemovesEveryBackquoteCode) {
  struct Row {
    std::string text;
    std::string expected;
    const char* shows;
  };
  const Row rows[] = {
      {"ab`1cd", "abcd", "a colour code"},
      {"`r5x", "x", "a background code takes three"},
      {"ab`", "ab", "a last backquote"},
      {"`", "", "a backquote alone"},
      {"a``b", "ab", "two backquotes are one code"},
      {"a`r", "a", "background code cut short"},
      {"`x`d`\\`c`k`|y", "y", "codes that write characters go too"},
      {"`B`Zq", "q", "codes outside the table go too"},
      {"|0A", "|0A", "pipe codes stay"},
      {"", "", "empty"},
  };
  for (const Row& row : rows) EXPECT_EQ(VeskStrip(row.text), row.expected) << row.shows;
}

// A socket session with backquote codes on; SOCK_SEQPACKET keeps every
// send apart.
class BackquoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SOCK_SEQPACKET keeps each send as one record, so EachPieceIsItsOwnSend can count the pieces.
    session = OutputOpenSession(SOCK_SEQPACKET);
    // Backquote handling is off unless this flag is set; OffByDefault clears it again.
    DoorSession.VeskWrite = true;
  }
  void TearDown() override { OutputCloseSession(session); }

  TOutputSession session;
};

// `b and `y add blink on after the colour. `c sets 0x07, clears the screen and sends two line
// ends. `r5 gives 0x07 a magenta background, making 0x57. `r8 and `B send nothing. A lone
// backquote passes through, and pipe codes are converted before backquote codes.
TEST_F(BackquoteTest, EveryCodeOfTheTable) {
  struct Row {
    uint8_t shadow;
    std::string text;
    std::string expected;
    uint8_t shadowAfter;
  };
  // Each colour code is the foreground change and then blink off, which
  // restores the shadow's colours.
  const Row rows[] = {
      {0x07, "`1x", ESC "[0;34m" ESC "[40m" ESC "[0m" ESC "[40m" ESC "[0;34m" ESC "[40m" "x", 0x01},
      {0x07, "`9", ESC "[1;34m" ESC "[0m" ESC "[40m" ESC "[1;34m", 0x09},
      {0x07, "`0", ESC "[1;32m" ESC "[0m" ESC "[40m" ESC "[1;32m", 0x0A},
      {0x07, "`!", ESC "[1;36m" ESC "[0m" ESC "[40m" ESC "[1;36m", 0x0B},
      {0x07, "`@", ESC "[1;31m" ESC "[0m" ESC "[40m" ESC "[1;31m", 0x0C},
      {0x07, "`#", ESC "[1;35m" ESC "[0m" ESC "[40m" ESC "[1;35m", 0x0D},
      {0x07, "`$", ESC "[1;33m" ESC "[0m" ESC "[40m" ESC "[1;33m", 0x0E},
      {0x17, "`%", ESC "[1;37m" ESC "[0m" ESC "[44m" ESC "[1;37m", 0x1F},
      {0x07, "`*", ESC "[0;30m" ESC "[40m" ESC "[0m" ESC "[40m" ESC "[0;30m" ESC "[40m", 0x00},
      {0x07, "`b", ESC "[0;31m" ESC "[40m" ESC "[5m", 0x04},
      {0x8F, "`y", ESC "[1;33m" ESC "[5m", 0x0E},
      {0x1E, "`c", ESC "[0;37m" ESC "[40m" ESC "[40m" ESC "[2J" ESC "[1;1f\r\n\r\n", 0x07},
      {0x07, "a`db", "a\bb", 0x07},
      {0x07, "a`xb", "a b", 0x07},
      {0x07, "a`\\b", "a\r\nb", 0x07},
      {0x07, "`r5", ESC "[45m", 0x57},
      {0x1E, "`r0", ESC "[40m", 0x0E},
      {0x07, "`r8x", "x", 0x07},
      {0x07, "ab`r", "ab", 0x07},
      {0x07, "`Bxy", "xy", 0x07},
      {0x07, "ab`", "ab", 0x07},
      {0x07, "`", "`", 0x07},
      {0x07, "a``b", "ab", 0x07},
      {0x07, "`|0A", "[1;32m" ESC "[40m", 0x07},
      {0x07, "|0A`x", ESC "[1;32m" ESC "[40m ", 0x07},
  };
  for (const Row& row : rows) {
    SetTextAttr(row.shadow);
    // DoorWrite both sends the bytes and updates the shadow, so each row checks both the output
    // and shadowAfter.
    DoorWrite(row.text);
    EXPECT_EQ(OutputTakeBytes(session), row.expected) << row.text;
    EXPECT_EQ(GetTextAttr(), row.shadowAfter) << row.text;
  }
}

TEST_F(BackquoteTest, EachPieceIsItsOwnSend) {
  // The colour change and the blink-off restore arrive as separate sends, even though they come
  // from one code.
  DoorWrite("a`1b");
  const std::vector<std::string> expected = {
      "a", ESC "[0;34m" ESC "[40m", ESC "[0m" ESC "[40m" ESC "[0;34m" ESC "[40m", "b"};
  EXPECT_EQ(OutputTakeSends(session), expected);
  DoorWrite("`r8`B");
  EXPECT_TRUE(OutputTakeSends(session).empty()) << "codes that do nothing send nothing";
}

TEST_F(BackquoteTest, OffByDefault) {
  DoorSession.VeskWrite = false;
  DoorWrite("`1x`");
  EXPECT_EQ(OutputTakeBytes(session), "`1x`");
}

TEST_F(BackquoteTest, LineEndAfterALastBackquoteLosesItsCR) {
  // The trailing backquote takes the CR of the line end as its code character, so only the LF is
  // sent.
  DoorWriteLn("ab`");
  EXPECT_EQ(OutputTakeBytes(session), "ab\n");
}

TEST_F(BackquoteTest, PausesUseTheClock) {
  struct Row {
    const char* text;
    double ms;
  };
  const Row rows[] = {{"a`lb", 500}, {"a`wb", 100}, {"`l`w`l", 1100}};
  for (const Row& row : rows) {
    PlatformUseFakeClock(1000.0);
    DoorWrite(row.text);
    // The fake clock counts in days, so multiplying by 86400000 gives milliseconds. `l pauses 500
    // ms and `w pauses 100 ms, so "`l`w`l" takes 1100 ms. The text sent equals VeskStrip's output,
    // so pauses write nothing.
    EXPECT_NEAR((PlatformNow() - 1000.0) * 86400000.0, row.ms, 0.01) << row.text;
    EXPECT_EQ(OutputTakeBytes(session), VeskStrip(row.text)) << row.text;
  }
}

TEST_F(BackquoteTest, MorePromptWaitsForAKeyAndErasesItself) {
  // The caller's key is sent in advance, so `k finds a key ready instead of blocking.
  OutputCallerSend(session, "q");
  DoorWrite("a`kb");
  const std::string green = ESC "[0;32m" ESC "[40m" ESC "[0m" ESC "[40m" ESC "[0;32m" ESC "[40m";
  const std::string lightGreen = ESC "[1;32m" ESC "[0m" ESC "[40m" ESC "[1;32m";
  // After "<MORE>", eight backspaces, eight blanks and eight more backspaces erase the prompt, and
  // "b" then prints where "<MORE>" stood.
  EXPECT_EQ(OutputTakeBytes(session), "a" ESC "[40m  " + green + "<" + lightGreen + "MORE" + green +
                                          ">\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\bb");
  EXPECT_EQ(DoorLastKey.Ch, 'q');
  EXPECT_FALSE(CommCharAvail()) << "the key is taken";
  EXPECT_EQ(GetTextAttr(), 0x02) << "the prompt's green stays";
}

TEST_F(BackquoteTest, SpinnerTurnsInPlaceForNineHundredMilliseconds) {
  PlatformUseFakeClock(1000.0);
  DoorWrite("`|");
  // Nine spinner glyphs each write over the last with a backspace; a blank and a backspace then
  // clear the last glyph. The whole spin takes 900 ms on the fake clock.
  EXPECT_EQ(OutputTakeBytes(session), "|\b\\\b-\b/\b|\b\\\b-\b/\b|\b \b");
  EXPECT_NEAR((PlatformNow() - 1000.0) * 86400000.0, 900, 0.01);
}

}  // namespace

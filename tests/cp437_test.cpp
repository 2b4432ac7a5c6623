// Code page 437 to UTF-8 for the local terminal, and UTF-8 keys back.
#include "cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "console.h"

namespace {

// Collects the code point of all 256 bytes in a set, which keeps one copy of each value, so a size
// of 255 means exactly one pair of bytes shares a code point.
TEST(Cp437Table, EveryByteHasItsOwnGlyphAndTextStaysAscii) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; byte++) seen.insert(Cp437CodePoint(static_cast<uint8_t>(byte)));
  // 0 and 32 both show as a blank; every other byte is a glyph of its own.
  EXPECT_EQ(seen.size(), 255u);
  // Printable ASCII, 32 to 126, maps to itself, e.g. byte 65 to U+0041.
  for (int byte = 32; byte < 127; byte++) EXPECT_EQ(Cp437CodePoint(static_cast<uint8_t>(byte)), char32_t(byte));
}

struct TGlyphRow {
  const char* What;
  uint8_t Byte;
  const char* Utf8;
};

// Samples block and box characters, accented letters and both ends of the upper half, 0x80 and
// 0xFF.
constexpr TGlyphRow kGlyphs[] = {
    {"full block of the banner", 0xDB, "\u2588"},
    {"lower half block", 0xDC, "\u2584"},
    {"upper half block", 0xDF, "\u2580"},
    {"double horizontal line", 0xCD, "\u2550"},
    {"single vertical line", 0xB3, "\u2502"},
    {"double corner", 0xC9, "\u2554"},
    {"light shade", 0xB0, "\u2591"},
    {"first byte above ASCII", 0x80, "\u00C7"},
    {"e acute", 0x82, "\u00E9"},
    {"peseta sign", 0x9E, "\u20A7"},
    {"sharp s", 0xE1, "\u00DF"},
    {"small square of the status line", 0xFE, "\u25A0"},
    {"last byte, no-break space", 0xFF, "\u00A0"},
};

TEST(Cp437Table, KnownGlyphsAsUtf8) {
  for (const TGlyphRow& row : kGlyphs) {
    // The cast to char keeps bytes above 0x7F as the same bit pattern in the one-character string.
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(row.Byte))), row.Utf8) << row.What;
  }
}

TEST(Cp437ToUtf8Text, OnlyBytesAboveAsciiChange) {
  // Escape sequences, line ends and control bytes must reach the terminal as
  // they are, or it would stop following the screen.
  const std::string controls = "\x1b[1;33;44m\r\n\b\a\x01\x7f\t";
  // DEL and 0x01 stay raw although Cp437CodePoint gives them glyphs of their own, so only bytes
  // from 0x80 up may change.
  EXPECT_EQ(Cp437ToUtf8(controls), controls);
  // Each upper byte becomes its UTF-8 form in place, e.g. 0xC9 becomes the three bytes of U+2554,
  // while the escape and the text around it pass through.
  EXPECT_EQ(Cp437ToUtf8("\x1b[2J\xC9\xCD\xBB Hi \xDB\r\n"), "\x1b[2J\u2554\u2550\u2557 Hi \u2588\r\n");
  // The explicit length keeps the NUL inside the input, and the output must keep it too rather
  // than stop there.
  EXPECT_EQ(Cp437ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

// Each of the 128 upper bytes must come back from its UTF-8 form with the whole sequence consumed;
// ASSERT ends the loop before Byte of a failed result is read.
TEST(Utf8Keys, EveryUpperByteComesBackFromItsUtf8Form) {
  for (int byte = 0x80; byte < 256; byte++) {
    const std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
    const TUtf8Key key = Utf8KeyToCp437(utf8);
    ASSERT_EQ(key.Result, TUtf8KeyResult::Byte) << byte;
    EXPECT_EQ(static_cast<uint8_t>(key.Byte), byte);
    EXPECT_EQ(key.Length, utf8.size());
  }
}

// Length is the count of input bytes the decoder reports for this key, whatever the result; Byte
// matters only when the result is Byte.
struct TKeyRow {
  const char* What;
  std::string Bytes;
  TUtf8KeyResult Result;
  std::size_t Length;
  uint8_t Byte;
};

// A good sequence reports only its own bytes and leaves the rest for the next call; a valid code
// point with no byte drops its whole sequence; a malformed or impossible lead drops just that one
// byte; a cut-off sequence is Incomplete with Length equal to the bytes present.
TEST(Utf8Keys, DecodingTable) {
  const TKeyRow rows[] = {
      {"e acute, then more keys", "\xC3\xA9x", TUtf8KeyResult::Byte, 2, 0x82},
      {"u umlaut", "\xC3\xBC", TUtf8KeyResult::Byte, 2, 0x81},
      {"pound sign", "\xC2\xA3", TUtf8KeyResult::Byte, 2, 0x9C},
      {"pi, from Greek", "\xCF\x80", TUtf8KeyResult::Byte, 2, 0xE3},
      {"euro sign: no such byte", "\xE2\x82\xAC", TUtf8KeyResult::Dropped, 3, 0},
      {"emoji: four bytes, all dropped", "\xF0\x9F\x98\x80", TUtf8KeyResult::Dropped, 4, 0},
      {"e acute cut short", "\xC3", TUtf8KeyResult::Incomplete, 1, 0},
      {"block cut after two bytes", "\xE2\x96", TUtf8KeyResult::Incomplete, 2, 0},
      {"stray continuation byte", "\xA9", TUtf8KeyResult::Dropped, 1, 0},
      {"overlong slash", "\xC0\xAF", TUtf8KeyResult::Dropped, 1, 0},
      {"overlong three-byte form", "\xE0\x80\xAF", TUtf8KeyResult::Dropped, 1, 0},
      {"surrogate half", "\xED\xA0\x80", TUtf8KeyResult::Dropped, 1, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", TUtf8KeyResult::Dropped, 1, 0},
      {"no lead byte F5 and above", "\xFF", TUtf8KeyResult::Dropped, 1, 0},
      // The broken sequence is dropped but the key that broke it is kept.
      {"lead followed by a plain key", "\xC3q", TUtf8KeyResult::Dropped, 1, 0},
      {"two good bytes, then ESC", "\xE2\x96\x1b", TUtf8KeyResult::Dropped, 2, 0},
  };
  for (const TKeyRow& row : rows) {
    const TUtf8Key key = Utf8KeyToCp437(row.Bytes);
    EXPECT_EQ(key.Result, row.Result) << row.What;
    EXPECT_EQ(key.Length, row.Length) << row.What;
    if (row.Result == TUtf8KeyResult::Byte) {
      EXPECT_EQ(static_cast<uint8_t>(key.Byte), row.Byte) << row.What;
    }
  }
}

// Cp437FromCodePoint returns the byte as an int, or -1 for a code point that has no byte.
TEST(Utf8Keys, CodePointsWithoutAByteAreRefused) {
  EXPECT_EQ(Cp437FromCodePoint(U'A'), 'A');
  EXPECT_EQ(Cp437FromCodePoint(0x7F), 0x7F);
  EXPECT_EQ(Cp437FromCodePoint(0x00E9), 0x82);
  EXPECT_EQ(Cp437FromCodePoint(0x20AC), -1);
  // The glyphs of the control bytes are no way to type a control key.
  EXPECT_EQ(Cp437FromCodePoint(0x263A), -1);
  EXPECT_EQ(Cp437FromCodePoint(0x2302), -1);
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // Keeping an optional tells unset apart from set to empty, which the empty LC_ALL row needs;
  // unsetting gives each test none of the three to start with.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      Saved[Index(name)] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
  }
  // Puts back each saved value, or leaves the variable unset if it was unset before, so rows that
  // set variables do not leak into later tests.
  void TearDown() override {
    for (const char* name : kNames) {
      const auto& value = Saved[Index(name)];
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // Same order as the Saved slots and the columns of TLocaleRow.
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  // Only called with entries of kNames.
  static std::size_t Index(const char* AName) {
    for (std::size_t i = 0; i < 3; i++) {
      if (std::string(kNames[i]) == AName) return i;
    }
    return 0;
  }
  std::optional<std::string> Saved[3];
};

struct TLocaleRow {
  const char* What;
  const char* LcAll;
  const char* LcCtype;
  const char* Lang;
  bool Utf8;
};

// Rows run in turn in one process, so each sets or unsets all three variables itself; LC_ALL and
// LC_CTYPE each win over LANG, and a locale that is not installed is judged by its charset part.
TEST_F(LocaleEnvironment, CharsetOfTheNamedLocale) {
  const TLocaleRow rows[] = {
      {"nothing set", nullptr, nullptr, nullptr, false},
      {"C", nullptr, nullptr, "C", false},
      {"POSIX", "POSIX", nullptr, nullptr, false},
      {"installed C.UTF-8", nullptr, nullptr, "C.UTF-8", true},
      {"installed, other spelling", nullptr, nullptr, "C.utf8", true},
      {"not installed, UTF-8 by name", nullptr, nullptr, "xx_YY.UTF-8", true},
      {"not installed, modifier after the set", nullptr, nullptr, "xx_YY.utf-8@euro", true},
      {"not installed, Latin-1", nullptr, nullptr, "xx_YY.ISO-8859-1", false},
      {"LC_ALL wins over LANG", "C", nullptr, "C.UTF-8", false},
      {"LC_CTYPE wins over LANG", nullptr, "C.UTF-8", "C", true},
      {"an empty LC_ALL counts as unset", "", nullptr, "C.UTF-8", true},
  };
  for (const TLocaleRow& row : rows) {
    const char* values[] = {row.LcAll, row.LcCtype, row.Lang};
    for (std::size_t i = 0; i < 3; i++) {
      if (values[i] != nullptr) {
        setenv(kNames[i], values[i], 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
    EXPECT_EQ(LocaleCharsetIsUtf8(), row.Utf8) << row.What;
  }
}

TEST_F(LocaleEnvironment, TheProcessLocaleIsLeftAlone) {
  setenv("LANG", "C.UTF-8", 1);
  // Copied because a later setlocale call may overwrite the string the returned pointer names.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  EXPECT_TRUE(LocaleCharsetIsUtf8());
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

// The console's key decoder with the translation on and off; the test
// double feeds it bytes as a terminal would.
class ConsoleUtf8Keys : public ::testing::Test {
 protected:
  // The UTF-8 setting outlives a test, so it is switched off after each one.
  void TearDown() override { Cp437UseUtf8Terminal(false); }
  static std::string ReadAll() {
    std::string keys;
    while (ConsoleKeyPressed()) keys += ConsoleReadKey();
    return keys;
  }
};

TEST_F(ConsoleUtf8Keys, Utf8KeysBecomeTheirByteWhenOn) {
  Cp437UseUtf8Terminal(true);
  ConsoleUseTestDouble();
  // e acute, a euro sign (dropped), an arrow key, a stray byte (dropped), o umlaut.
  ConsoleTestPushKeys("a\xC3\xA9\xE2\x82\xAC\x1b[A\xA9\xC3\xB6\r");
  // The arrow comes out as the two bytes NUL and H, e acute as 0x82 and o umlaut as 0x94; the
  // length 6 keeps the NUL in the expected string.
  EXPECT_EQ(ReadAll(), std::string("a\x82\0H\x94\r", 6));
}

TEST_F(ConsoleUtf8Keys, BytesPassAsTheyAreWhenOff) {
  Cp437UseUtf8Terminal(false);
  ConsoleUseTestDouble();
  // With translation off, e acute arrives as two separate keys and a raw 0x82 is kept.
  ConsoleTestPushKeys("a\xC3\xA9\x82");
  EXPECT_EQ(ReadAll(), "a\xC3\xA9\x82");
}

// Cells hold code page bytes even while the terminal gets UTF-8, so reading the screen back gives
// 0xDB and 0x82.
TEST_F(ConsoleUtf8Keys, TheShadowKeepsCodePage437) {
  Cp437UseUtf8Terminal(true);
  ConsoleUseTestDouble();
  ConsoleWrite("\xDB\x82");
  EXPECT_EQ(static_cast<uint8_t>(ConsoleCell(0).Ch), 0xDB);
  EXPECT_EQ(static_cast<uint8_t>(ConsoleCell(1).Ch), 0x82);
}

}  // namespace

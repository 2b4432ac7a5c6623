// Code page 437 to UTF-8 and back, for the sysop's local terminal.
#include "cp437.h"

#include <clocale>
#include <cstdlib>

#include <langinfo.h>

namespace {

// The IBM PC glyph of every byte, row by row of sixteen.
constexpr char16_t kCodePoints[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Holds the terminal flag that Cp437UseUtf8Terminal sets and Cp437Utf8Terminal reads; it starts
// false, so until start-up turns it on, bytes are not translated.
struct TCp437State {
  bool Utf8Terminal = false;
};
TCp437State Cp437;

// Writes one, two or three bytes, depending on the code point's size. For example, U+00E9 becomes
// 0xC3 0xA9 (0xC0 | 3, 0x80 | 0x29) and U+2591 becomes 0xE2 0x96 0x91.
void AppendUtf8(std::string& AOut, char32_t ACodePoint) {
  if (ACodePoint < 0x80) {
    AOut += static_cast<char>(ACodePoint);
  } else if (ACodePoint < 0x800) {
    AOut += static_cast<char>(0xC0 | (ACodePoint >> 6));
    AOut += static_cast<char>(0x80 | (ACodePoint & 0x3F));
  } else {
    // Every glyph of the table lies below U+10000.
    AOut += static_cast<char>(0xE0 | (ACodePoint >> 12));
    AOut += static_cast<char>(0x80 | ((ACodePoint >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACodePoint & 0x3F));
  }
}

// One row of lead bytes that share a sequence length and a range for the second byte.
struct TUtf8Lead {
  uint8_t First, Last;        // lead bytes of this row
  uint8_t Length;             // bytes in the whole sequence
  uint8_t SecondLow, SecondHigh;  // allowed second byte
};

// Well-formed UTF-8 by lead byte; the narrowed second-byte ranges shut out
// overlong forms, surrogates and code points past U+10FFFF.
constexpr TUtf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// Bytes 0x80-0xC1 and 0xF5-0xFF match no row. Stray continuation bytes, the overlong leads
// 0xC0/0xC1 and leads past U+10FFFF therefore come back as nullptr.
const TUtf8Lead* FindLead(uint8_t AByte) {
  for (const TUtf8Lead& lead : kUtf8Leads) {
    if (AByte >= lead.First && AByte <= lead.Last) return &lead;
  }
  return nullptr;
}

// Only the second byte has a narrowed range. Any byte after it just has to be a continuation byte
// (0x80-0xBF).
bool Continues(const TUtf8Lead& ALead, std::size_t AIndex, uint8_t AByte) {
  if (AIndex == 1) return AByte >= ALead.SecondLow && AByte <= ALead.SecondHigh;
  return AByte >= 0x80 && AByte <= 0xBF;
}

// The caller must have checked the sequence first. The lead keeps 5, 4 or 3 bits according to
// ALength, and each later byte adds 6 bits. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 =
// 0xE9.
char32_t DecodeSequence(std::string_view ABytes, std::size_t ALength) {
  constexpr uint8_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t value = static_cast<uint8_t>(ABytes[0]) & kLeadBits[ALength];
  for (std::size_t i = 1; i < ALength; i++) value = (value << 6) | (static_cast<uint8_t>(ABytes[i]) & 0x3F);
  return value;
}

// "xx_YY.UTF-8@mod" and the like: the part after the dot names the set.
bool CodesetNameIsUtf8(std::string_view AName) {
  const std::size_t dot = AName.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = AName.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string plain;
  for (char ch : codeset) {
    if (ch == '-' || ch == '_') continue;
    plain += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
  }
  return plain == "utf8";
}

// The locale the environment names, in POSIX order of precedence.
std::string_view EnvironmentLocaleName() {
  // A variable that is set but empty is skipped, so the next one in the order decides.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  // "C" has no dot, so a bare environment is never taken as UTF-8.
  return "C";
}

}  // namespace

// Every uint8_t value is a valid index into the 256-entry table, so no range check is needed.
char32_t Cp437CodePoint(uint8_t AByte) { return kCodePoints[AByte]; }

void AppendCp437AsUtf8(std::string& AOut, char AByte) {
  const auto code = static_cast<uint8_t>(AByte);
  // Bytes below 0x80 are copied unchanged, so control bytes and escape sequences reach the
  // terminal as they are, not as the table's glyphs.
  if (code < 0x80) {
    AOut += AByte;
  } else {
    AppendUtf8(AOut, kCodePoints[code]);
  }
}

std::string Cp437ToUtf8(std::string_view AText) {
  std::string out;
  out.reserve(AText.size());
  for (char ch : AText) AppendCp437AsUtf8(out, ch);
  return out;
}

int32_t Cp437FromCodePoint(char32_t ACodePoint) {
  if (ACodePoint < 0x80) return static_cast<int32_t>(ACodePoint);
  // Only the upper half of the table is searched, so a glyph that appears only among bytes 1-31 or
  // 127 (such as U+263A) gives -1.
  for (int32_t byte = 0x80; byte <= 0xFF; byte++) {
    if (kCodePoints[byte] == ACodePoint) return byte;
  }
  return -1;
}

TUtf8Key Utf8KeyToCp437(std::string_view ABytes) {
  // Empty input is Incomplete with a length of zero, so the caller waits for more bytes or stops.
  if (ABytes.empty()) return {TUtf8KeyResult::Incomplete, 0, 0};
  const TUtf8Lead* lead = FindLead(static_cast<uint8_t>(ABytes[0]));
  if (lead == nullptr) return {TUtf8KeyResult::Dropped, 1, 0};
  for (std::size_t i = 1; i < lead->Length; i++) {
    // The length is the number of bytes present so far. For example, a lone 0xC3 with nothing
    // after it gives Incomplete with length 1.
    if (i >= ABytes.size()) return {TUtf8KeyResult::Incomplete, i, 0};
    // The byte that breaks the sequence is not taken: it may start the next key.
    if (!Continues(*lead, i, static_cast<uint8_t>(ABytes[i]))) return {TUtf8KeyResult::Dropped, i, 0};
  }
  // For example, 0xC3 0xA9 decodes to U+00E9, which the table holds at 0x82, so the key is byte
  // 0x82 with length 2.
  const int32_t byte = Cp437FromCodePoint(DecodeSequence(ABytes, lead->Length));
  if (byte < 0) return {TUtf8KeyResult::Dropped, lead->Length, 0};
  return {TUtf8KeyResult::Byte, lead->Length, static_cast<char>(byte)};
}

bool LocaleCharsetIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // The name is copied now because the next setlocale call may overwrite the string it returned.
  const std::string saved = current != nullptr ? current : "C";
  bool utf8;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    // A dot is put in front because CodesetNameIsUtf8 reads only the part after a dot, and
    // nl_langinfo gives the bare set name.
    utf8 = CodesetNameIsUtf8(std::string(".") + nl_langinfo(CODESET));
  } else {
    // A locale that is not installed still tells what the terminal speaks.
    utf8 = CodesetNameIsUtf8(EnvironmentLocaleName());
  }
  // Puts back the locale that was in force before, so the process's own LC_CTYPE does not change.
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

void Cp437UseUtf8Terminal(bool AOn) { Cp437.Utf8Terminal = AOn; }

bool Cp437Utf8Terminal() { return Cp437.Utf8Terminal; }

// The key decoder: raw terminal bytes in, door keys out (DEL as 8, the
// extended keys as 0 then the PC scan code, a lone ESC as 27).
#include "console_keys.h"

#include <cstdint>
#include <string_view>

#include "cp437.h"

namespace {

// An escape sequence longer than this is no key: its ESC counts on its own.
constexpr size_t kMaxSequence = 32;

struct TLetterKey {
  char Final;
  uint8_t Scan;
};

// ESC "[" letter and ESC "O" letter (parameters such as modifiers ignored).
constexpr TLetterKey kCsiLetterKeys[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
};
constexpr TLetterKey kSs3LetterKeys[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
    {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62},
};
// The Linux console's F1-F5: ESC "[[" letter.
constexpr TLetterKey kLinuxFunctionKeys[] = {
    {'A', 59}, {'B', 60}, {'C', 61}, {'D', 62}, {'E', 63},
};

struct TTildeKey {
  int32_t Code;
  uint8_t Scan;
};

// ESC "[" number "~".
constexpr TTildeKey kTildeKeys[] = {
    {1, 71},  {2, 82},  {3, 83},  {4, 79},  {5, 73},  {6, 81},  {7, 71},  {8, 79},
    {11, 59}, {12, 60}, {13, 61}, {14, 62}, {15, 63}, {17, 64}, {18, 65}, {19, 66},
    {20, 67}, {21, 68},
};

template <size_t N>
int32_t FindLetter(const TLetterKey (&ATable)[N], char AFinal) {
  for (const TLetterKey& key : ATable) {
    if (key.Final == AFinal) return key.Scan;
  }
  return -1;
}

int32_t FindTilde(int32_t ACode) {
  for (const TTildeKey& key : kTildeKeys) {
    if (key.Code == ACode) return key.Scan;
  }
  return -1;
}

enum class TMatchResult { Key, Dropped, Incomplete, NotSequence };

struct TMatch {
  TMatchResult Result = TMatchResult::NotSequence;
  size_t Length = 0;
  uint8_t Scan = 0;
};

TMatch Found(int32_t AScan, size_t ALength) {
  if (AScan < 0) return {TMatchResult::Dropped, ALength, 0};
  return {TMatchResult::Key, ALength, static_cast<uint8_t>(AScan)};
}

// Matches an escape sequence at the start of ABytes (which begins with ESC).
TMatch MatchSequence(std::string_view ABytes) {
  enum class TKeyState { Escape, Bracket, Csi, Ss3, LinuxFunction };
  TKeyState state = TKeyState::Escape;
  int32_t firstParam = 0;
  bool firstParamDone = false;
  for (size_t i = 1; i < ABytes.size(); i++) {
    if (i >= kMaxSequence) return {};
    const char ch = ABytes[i];
    const auto code = static_cast<unsigned char>(ch);
    switch (state) {
      case TKeyState::Escape:
        if (ch == '[') {
          state = TKeyState::Bracket;
        } else if (ch == 'O') {
          state = TKeyState::Ss3;
        } else {
          return {};
        }
        break;
      case TKeyState::Bracket:
        if (ch == '[') {
          state = TKeyState::LinuxFunction;
          break;
        }
        state = TKeyState::Csi;
        [[fallthrough]];
      case TKeyState::Csi:
        if (ch >= '0' && ch <= '9') {
          if (!firstParamDone && firstParam < 10000) firstParam = firstParam * 10 + (ch - '0');
        } else if (ch == ';') {
          firstParamDone = true;
        } else if (code >= 0x20 && code <= 0x3F) {
          // other parameter and intermediate bytes: part of the sequence
        } else if (code >= 0x40 && code <= 0x7E) {
          if (ch == '~') return Found(FindTilde(firstParam), i + 1);
          return Found(FindLetter(kCsiLetterKeys, ch), i + 1);
        } else {
          return {};
        }
        break;
      case TKeyState::Ss3:
        return Found(FindLetter(kSs3LetterKeys, ch), i + 1);
      case TKeyState::LinuxFunction:
        return Found(FindLetter(kLinuxFunctionKeys, ch), i + 1);
    }
  }
  return {TMatchResult::Incomplete, 0, 0};
}

void PushKey(std::deque<char>& AKeys, char AKey) { AKeys.push_back(AKey == 127 ? '\b' : AKey); }

}  // namespace

void DecodeConsoleKeys(std::string& ARaw, std::deque<char>& AKeys, bool AMoreMayCome) {
  size_t pos = 0;
  while (pos < ARaw.size()) {
    // A UTF-8 terminal types "é" as two bytes; the door reads code page 437.
    if (Cp437Utf8Terminal() && static_cast<unsigned char>(ARaw[pos]) >= 0x80) {
      const TUtf8Key key = Utf8KeyToCp437(std::string_view(ARaw).substr(pos));
      if (key.Result == TUtf8KeyResult::Incomplete && AMoreMayCome) break;
      if (key.Result == TUtf8KeyResult::Byte) PushKey(AKeys, key.Byte);
      pos += key.Length;
      continue;
    }
    if (ARaw[pos] != '\x1b') {
      PushKey(AKeys, ARaw[pos++]);
      continue;
    }
    const TMatch match = MatchSequence(std::string_view(ARaw).substr(pos));
    if (match.Result == TMatchResult::Incomplete && AMoreMayCome) break;
    if (match.Result == TMatchResult::Key) {
      PushKey(AKeys, '\0');
      PushKey(AKeys, static_cast<char>(match.Scan));
      pos += match.Length;
    } else if (match.Result == TMatchResult::Dropped) {
      pos += match.Length;
    } else {
      PushKey(AKeys, '\x1b');
      pos++;
    }
  }
  ARaw.erase(0, pos);
}

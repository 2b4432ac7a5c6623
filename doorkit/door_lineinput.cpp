// Line input and the lightbar menu: both draw through the door output and
// read through DoorReadKey, so they behave alike on a socket and on stdio.
#include <cstddef>
#include <string_view>

#include "ansi.h"
#include "crt2.h"
#include "door.h"

namespace {

// US keyboard order: the four rows unshifted, the same keys shifted, then
// the blank.
constexpr std::string_view kAllChars =
    "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./"
    "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?"
    " ";
constexpr std::string_view kNotInFileNames = "`/*|\"<>?";

constexpr bool EachPrintableOnce(std::string_view AChars) {
  for (int c = 32; c <= 126; ++c) {
    std::size_t seen = 0;
    for (char ch : AChars) seen += ch == c ? 1 : 0;
    if (seen != 1) return false;
  }
  return AChars.size() == 95;
}
static_assert(EachPrintableOnce(kAllChars));
static_assert(kAllChars.size() - kNotInFileNames.size() == 87);

std::string Without(std::string_view AChars, std::string_view ADropped) {
  std::string kept;
  for (char ch : AChars) {
    if (ADropped.find(ch) == std::string_view::npos) kept += ch;
  }
  return kept;
}

}  // namespace

const std::string DOOR_INPUT_CHARS_ALL{kAllChars};
const std::string DOOR_INPUT_CHARS_ALPHA = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";
const std::string DOOR_INPUT_CHARS_NUMERIC = "1234567890";
const std::string DOOR_INPUT_CHARS_FILENAME = Without(kAllChars, kNotInFileNames);

// ---- DoorInput ------------------------------------------------------------------

namespace {

constexpr char kBackspace = 8;
constexpr char kCtrlY = 25;
constexpr char kEnter = 13;
constexpr char kEscape = 27;

// The working state of one DoorInput call.
struct TInputField {
  std::string S;
  char Ch = 0;
  uint8_t SavedAttr = 7;
  uint8_t XOffset = 0;  // columns right of the field's first column
  const std::string* Allowed = nullptr;
  char Mask = 0;
  uint8_t VisibleLength = 0;
  uint8_t MaxLength = 0;
};

std::string Shown(const TInputField& AField, const std::string& AText) {
  return AField.Mask == 0 ? AText : std::string(AText.size(), AField.Mask);
}

// Redraws the field and leaves the cursor just after the text.
void UpdateText(TInputField& AField) {
  if (AField.XOffset > 0) DoorWrite(AnsiCursorLeft(AField.XOffset));
  const std::size_t length = AField.S.size();
  if (length >= AField.VisibleLength) {
    DoorWrite(Shown(AField, AField.S.substr(length - AField.VisibleLength)));
    AField.XOffset = AField.VisibleLength;
    return;
  }
  const auto blanks = static_cast<uint8_t>(AField.VisibleLength - length);
  DoorWrite(Shown(AField, AField.S));
  DoorWrite(std::string(blanks, ' '));
  DoorWrite(AnsiCursorLeft(blanks));
  AField.XOffset = static_cast<uint8_t>(length);
}

bool IsBackspace(const TInputField& AField) { return AField.Ch == kBackspace && !AField.S.empty(); }

void RemoveLast(TInputField& AField) {
  AField.S.pop_back();
  if (AField.S.size() >= AField.VisibleLength) {
    UpdateText(AField);
    return;
  }
  DoorWrite(std::string{kBackspace, ' ', kBackspace});
  if (AField.XOffset > 0) --AField.XOffset;
}

bool IsClear(const TInputField& AField) { return AField.Ch == kCtrlY && !AField.S.empty(); }

void Clear(TInputField& AField) {
  AField.S.clear();
  UpdateText(AField);
}

bool IsAllowed(const TInputField& AField) {
  return AField.Allowed->find(AField.Ch) != std::string::npos && AField.S.size() < AField.MaxLength;
}

void Append(TInputField& AField) {
  AField.S += AField.Ch;
  if (AField.S.size() > AField.VisibleLength) {
    UpdateText(AField);
    return;
  }
  DoorWrite(std::string(1, AField.Mask == 0 ? AField.Ch : AField.Mask));
  ++AField.XOffset;
}

struct TInputKeyRow {
  bool (*Fits)(const TInputField&);
  void (*Act)(TInputField&);
};

// The first row that fits is taken: a backspace or Ctrl-Y on an empty field
// falls through to the allowed-character row.
constexpr TInputKeyRow kInputKeys[] = {
    {IsBackspace, RemoveLast},
    {IsClear, Clear},
    {IsAllowed, Append},
};

void HandleInputKey(TInputField& AField) {
  for (const TInputKeyRow& row : kInputKeys) {
    if (row.Fits(AField)) {
      row.Act(AField);
      return;
    }
  }
}

}  // namespace

std::string DoorInput(const std::string& ADefaultText, const std::string& AAllowedCharacters,
                      char APasswordCharacter, uint8_t AVisibleLength, uint8_t AMaxLength,
                      uint8_t AAttr) {
  const std::string defaultText = ADefaultText.substr(0, AMaxLength);
  TInputField field;
  field.S = defaultText;
  field.Allowed = &AAllowedCharacters;
  field.Mask = APasswordCharacter;
  field.VisibleLength = AVisibleLength;
  field.MaxLength = AMaxLength;
  field.SavedAttr = GetTextAttr();
  DoorTextAttr(AAttr);
  UpdateText(field);
  do {
    field.Ch = DoorReadKey();
    HandleInputKey(field);
  } while (field.Ch != kEnter && field.Ch != kEscape);
  DoorTextAttr(field.SavedAttr);
  DoorWriteLn();
  return field.Ch == kEscape ? defaultText : field.S;
}

// ---- DoorLiteBar ------------------------------------------------------------------

namespace {

enum class TLiteBarAction { Up, Down, Quit, Choose };

struct TLiteBarKey {
  char Key;
  TLiteBarAction Action;
};

// Digits for keypads without arrows; H K P M are the arrows' scan codes.
constexpr TLiteBarKey kLiteBarKeys[] = {
    {'8', TLiteBarAction::Up},   {'4', TLiteBarAction::Up},   {'H', TLiteBarAction::Up},
    {'K', TLiteBarAction::Up},   {'2', TLiteBarAction::Down}, {'6', TLiteBarAction::Down},
    {'P', TLiteBarAction::Down}, {'M', TLiteBarAction::Down}, {'Q', TLiteBarAction::Quit},
    {kEnter, TLiteBarAction::Choose},
};

constexpr uint8_t kItemAttr = 15;
constexpr uint8_t kHighlightBackground = 1;

int32_t ItemCount() { return static_cast<int32_t>(DoorLiteBarOptions.size()); }

// A negative page size shows every item.
int32_t ShownCount(int32_t APageSize) {
  if (APageSize < 0 || APageSize > ItemCount()) return ItemCount();
  return APageSize;
}

char UpCase(char ACh) { return ACh >= 'a' && ACh <= 'z' ? static_cast<char>(ACh - 32) : ACh; }

void WriteItem(int32_t AIndex, bool AHighlighted) {
  if (AHighlighted) DoorTextBackground(kHighlightBackground);
  DoorWrite(DoorLiteBarOptions[static_cast<std::size_t>(AIndex)]);
  DoorTextAttr(kItemAttr);
}

// Items stand one per row below the saved position.
void DrawItem(int32_t AIndex, bool AHighlighted) {
  DoorCursorRestore();
  if (AIndex > 0) DoorCursorDown(static_cast<uint8_t>(AIndex));
  WriteItem(AIndex, AHighlighted);
}

void DrawMenu(int32_t AShown) {
  for (int32_t i = 0; i < AShown; ++i) {
    if (i > 0) {
      DoorCursorRestore();
      DoorCursorDown(static_cast<uint8_t>(i));
    }
    WriteItem(i, i == DoorLiteBarIndex);
  }
}

void MoveHighlight(int32_t ANewIndex) {
  DrawItem(DoorLiteBarIndex, false);
  DoorLiteBarIndex = ANewIndex;
  DrawItem(DoorLiteBarIndex, true);
}

// An index left outside the shown items highlights nothing; the first move
// lands on the nearest shown item instead of reaching past the list.
void MoveFromOutside(int32_t AShown) {
  DoorLiteBarIndex = DoorLiteBarIndex < 0 ? 0 : AShown - 1;
  DrawItem(DoorLiteBarIndex, true);
}

void MoveUp() {
  if (DoorLiteBarIndex > 0) MoveHighlight(DoorLiteBarIndex - 1);
}

// Page size and item count both bound the way down; a negative page size
// never lets the highlight move down.
void MoveDown(int32_t APageSize) {
  const int64_t index = DoorLiteBarIndex;
  if (index < static_cast<int64_t>(APageSize) - 1 && index < ItemCount() - 1) {
    MoveHighlight(DoorLiteBarIndex + 1);
  }
}

void Move(TLiteBarAction AAction, int32_t APageSize, int32_t AShown) {
  if (AShown == 0) return;
  if (DoorLiteBarIndex < 0 || DoorLiteBarIndex >= AShown) {
    MoveFromOutside(AShown);
  } else if (AAction == TLiteBarAction::Up) {
    MoveUp();
  } else {
    MoveDown(APageSize);
  }
}

const TLiteBarKey* FindLiteBarKey(char AKey) {
  for (const TLiteBarKey& row : kLiteBarKeys) {
    if (row.Key == AKey) return &row;
  }
  return nullptr;
}

}  // namespace

bool DoorLiteBar(int32_t APageSize) {
  const int32_t shown = ShownCount(APageSize);
  DoorTextAttr(kItemAttr);
  DoorCursorSave();
  DrawMenu(shown);
  bool chosen = true;
  for (;;) {
    const TLiteBarKey* key = FindLiteBarKey(UpCase(DoorReadKey()));
    if (key == nullptr) continue;
    if (key->Action == TLiteBarAction::Quit) {
      chosen = false;
      break;
    }
    if (key->Action == TLiteBarAction::Choose) break;
    Move(key->Action, APageSize, shown);
  }
  DoorCursorRestore();
  return chosen;
}

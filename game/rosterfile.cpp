// The roster file "Plyrfile.dta": one line per entry, the name in double
// quotes, then the fields separated by one blank.
#include <algorithm>

#include "numbers.h"
#include "roster_parts.h"
#include "sharedfile.h"
#include "stringutils.h"

namespace {

constexpr size_t kFieldCount = 10;
constexpr size_t kDateLength = 8;

// Gives ADefault whenever TextToInt32 refuses the text, so an empty field and a damaged field read
// alike.
int32_t IntField(const std::string& AText, int32_t ADefault) {
  int32_t value = ADefault;
  return TextToInt32(AText, value) ? value : ADefault;
}

double RealField(const std::string& AText) {
  double value = 0;
  return TextToReal(AText, value) ? value : 0;
}

// AFields must hold kFieldCount entries. Missing fuel, tires and wear read as 100 and other
// numbers as 0; car, engine, won and lost are cut to their unsigned widths, so a stored car 300
// reads as 44.
Players RecordFromFields(const std::string& AName, const std::vector<std::string>& AFields) {
  Players record;
  record.Name = CutName(AName);
  record.Money = StoredMoney(RealField(AFields[0]));
  record.Car = static_cast<uint8_t>(IntField(AFields[1], 0));
  record.Engine = static_cast<uint8_t>(IntField(AFields[2], 0));
  record.EngineWear = IntField(AFields[3], 100);
  record.Fuel = IntField(AFields[4], 100);
  record.Tires = IntField(AFields[5], 100);
  record.Won = static_cast<uint16_t>(IntField(AFields[6], 0));
  record.Lost = static_cast<uint16_t>(IntField(AFields[7], 0));
  record.RaceCnt = IntField(AFields[8], 0);
  // Only the first kDateLength characters of the date are kept.
  record.PlyrDate = AFields[9].substr(0, kDateLength);
  return record;
}

}  // namespace

NameStr CutName(const std::string& AText) { return AText.substr(0, NameLength); }

double StoredMoney(double AMoney) { return std::clamp(AMoney, -MoneyLimit, MoneyLimit); }

// Fields keep their old values past the last piece, so "1 2" into ten empty fields fills two and
// leaves eight empty. Success turns false only when every field was ended by a delimiter, as with
// ten fields followed by a blank and more text.
void SplitString(const std::string& Input, const std::string& Delimiter,
                 std::vector<std::string>& Fields, bool& Success) {
  Success = true;
  size_t field = 0;
  size_t start = 0;
  while (field < Fields.size() && start < Input.size()) {
    const size_t found = Delimiter.empty() ? std::string::npos : Input.find(Delimiter, start);
    if (found == std::string::npos) {
      Fields[field] = Input.substr(start, FieldLength);
      break;
    }
    Fields[field] = Input.substr(start, std::min(found - start, FieldLength));
    start = found + Delimiter.size();
    ++field;
  }
  if (field >= Fields.size()) Success = false;
}

// The closing quote is the line's last double quote: SavePlayers writes none
// after the name, so a name holding a quote reads back whole, and every line
// without one reads as it always did.
bool ParseRosterLine(const std::string& ALine, Players& ARecord, std::string& AMessage) {
  // Looking for the last quote only when the line holds two or more characters, and refusing a
  // quote at position 0, means a name needs an opening character and a closing quote.
  const size_t close = ALine.size() > 1 ? ALine.rfind('"') : std::string::npos;
  if (close == std::string::npos || close < 1) {
    AMessage = "Error: Invalid format in line: " + ALine;
    return false;
  }
  // Skips the closing quote and the one blank after it; a line that ends at the quote gives no
  // fields, and every field then takes its default.
  const std::string fieldsText = close + 2 <= ALine.size() ? ALine.substr(close + 2) : "";
  std::vector<std::string> fields(kFieldCount);
  bool success = false;
  SplitString(fieldsText, " ", fields, success);
  if (!success) {
    AMessage = "Error: Failed to split fields in line: " + ALine;
    return false;
  }
  // The name runs from the second character to just before the closing quote, whatever the first
  // character is.
  ARecord = RecordFromFields(ALine.substr(1, close - 1), fields);
  return true;
}

// Origin, Wager, ConditionsSet, EngineSet and Held are not compared, since the file holds none of
// them.
bool SameStoredFields(const Players& A, const Players& B) {
  return A.Name == B.Name && A.Money == B.Money && A.Car == B.Car && A.Engine == B.Engine &&
         A.Fuel == B.Fuel && A.Tires == B.Tires && A.EngineWear == B.EngineWear &&
         A.Won == B.Won && A.Lost == B.Lost && A.RaceCnt == B.RaceCnt &&
         A.PlyrDate == B.PlyrDate;
}

// The field order matches RecordFromFields, and money is held within MoneyLimit when written as
// well as when read.
std::string RosterLine(const Players& APlayer) {
  return "\"" + APlayer.Name + "\" " + WholeText(StoredMoney(APlayer.Money)) + " " +
         std::to_string(APlayer.Car) + " " + std::to_string(APlayer.Engine) + " " +
         std::to_string(APlayer.EngineWear) + " " + std::to_string(APlayer.Fuel) + " " +
         std::to_string(APlayer.Tires) + " " + std::to_string(APlayer.Won) + " " +
         std::to_string(APlayer.Lost) + " " + std::to_string(APlayer.RaceCnt) + " " +
         APlayer.PlyrDate + "\n";
}

ReadResult ReadRoster(Roster& ARoster, std::vector<std::string>& AMessages,
                      std::string& APastLimit) {
  // Slot 0 is a placeholder, so entries start at index 1 like the roster's slots.
  ARoster.assign(1, Players{});
  APastLimit.clear();
  std::string text, error;
  switch (ReadWholeFile(RosterFileName, text, error)) {
    case FileRead::Missing:
      return ReadResult::Missing;
    case FileRead::Failed:
      // An error text beginning "Could not read" marks a short read. Any other failure counts as
      // failing to open.
      if (error.rfind("Could not read", 0) != 0) {
        AMessages.push_back(
            FailureLine(error, std::string("Error: Could not open file ") + RosterFileName));
        return ReadResult::OpenFailed;
      }
      AMessages.push_back(std::string("Error: Could not read all of ") + RosterFileName);
      return ReadResult::ReadFailed;
    case FileRead::Ok:
      break;
  }
  size_t pos = 0;
  std::string line, message;
  // Refused lines are passed over without taking a slot, so the limit counts only accepted
  // entries.
  while (static_cast<int32_t>(ARoster.size()) <= MaxPlayers &&
         NextLine(text, pos, line, FieldLength)) {
    Players record;
    if (ParseRosterLine(line, record, message)) {
      // Origin is the entry's place among accepted lines, not its line in the file.
      record.Origin = static_cast<int32_t>(ARoster.size());
      ARoster.push_back(record);
    } else {
      AMessages.push_back(message);
    }
  }
  APastLimit = text.substr(pos);
  return ReadResult::Read;
}

// Refused lines are not counted, and their messages are dropped.
int32_t RecordsPastLimit(const std::string& APastLimit) {
  int32_t count = 0;
  size_t pos = 0;
  std::string line, message;
  Players record;
  while (NextLine(APastLimit, pos, line, FieldLength)) {
    if (ParseRosterLine(line, record, message)) ++count;
  }
  return count;
}

std::string RosterText(const Roster& ARoster, const std::string& APastLimit) {
  std::string text;
  for (size_t i = 1; i < ARoster.size(); ++i) text += RosterLine(ARoster[i]);
  // The bytes past the limit follow the entries unchanged.
  return text + APastLimit;
}

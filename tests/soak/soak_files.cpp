/*
 * Checks a game folder after a soak run and gathers every damage it finds into one SoakFileCheck.
 * SoakCheckFiles runs the roster, config, date, news and fame, live-record and temporary-file
 * checks in turn; each adds to the same Problems and Summary lists, and none stops the later ones.
 * Line files are read whole and walked with NextLine, and each line must parse by the game's own
 * parser. The roster and lobby must also write back to the exact bytes that were read. The roster
 * check fills Names and Won from the records it reads, and SoakReadFile and SoakReplaceFile are
 * the shared file helpers.
 */
#include "soak_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

#include "config.h"
#include "halloffame.h"
#include "liverace.h"
#include "lobby.h"
#include "news.h"
#include "roster.h"
#include "stringutils.h"

namespace {

// F_OK asks only whether the path exists, not whether it can be read.
bool Exists(const std::string& APath) { return access(APath.c_str(), F_OK) == 0; }

// A text file that a crash cut short lacks its last line end.
void CheckWhole(const std::string& AName, const std::string& AText, SoakFileCheck& ACheck) {
  // An empty file counts as whole; a nonempty one must end in '\n', so "a\nb" fails and "a\nb\n"
  // passes.
  if (!AText.empty() && AText.back() != '\n') {
    ACheck.Problems.push_back(AName + " is cut short: its last line has no line end");
  }
}

// A missing roster is itself a problem and ends this check with no summary line; otherwise every
// line is parsed, written back, counted and indexed by name.
void CheckRoster(const std::string& ADir, SoakFileCheck& ACheck) {
  const std::string path = ADir + "/" + RosterFileName;
  if (!Exists(path)) {
    ACheck.Problems.push_back(std::string(RosterFileName) + " is missing");
    return;
  }
  const std::string text = SoakReadFile(path);
  CheckWhole(RosterFileName, text, ACheck);
  size_t pos = 0, count = 0, computers = 0;
  std::string line, message;
  std::map<std::string, int> seen;
  while (NextLine(text, pos, line)) {
    ++count;
    Players record;
    if (!ParseRosterLine(line, record, message)) {
      ACheck.Problems.push_back(std::string(RosterFileName) + " line " + std::to_string(count) +
                                " does not read: " + message);
      continue;
    }
    // Writing the parsed record back must give the line byte for byte, so a line that parses but
    // that RosterLine would never produce is still reported.
    if (RosterLine(record) != line + "\n") {
      ACheck.Problems.push_back(std::string(RosterFileName) + " line " + std::to_string(count) +
                                " is not as the game writes it: " + line);
    }
    if (IsComputerName(record.Name)) ++computers;
    // The problem is pushed when the count reaches exactly 2, so a name found three times is
    // reported once.
    if (++seen[record.Name] == 2) {
      ACheck.Problems.push_back("the record of " + record.Name + " is in the roster twice");
    }
    ACheck.Names.insert(record.Name);
    // With a duplicate name, the later record's Won replaces the earlier one.
    ACheck.Won[record.Name] = record.Won;
  }
  if (count > static_cast<size_t>(MaxPlayers)) {
    ACheck.Problems.push_back(std::string(RosterFileName) + " holds more than 300 records");
  }
  // Exactly one record must carry a computer name; zero and two are both problems.
  if (computers != 1) {
    ACheck.Problems.push_back(std::string(RosterFileName) + " holds " + std::to_string(computers) +
                              " computer records");
  }
  ACheck.Summary.push_back(std::string(RosterFileName) + ": " + std::to_string(count) +
                           " records");
}

void CheckConfig(const std::string& ADir, SoakFileCheck& ACheck) {
  const std::string text = SoakReadFile(ADir + "/" + ConfigFileName);
  // BRec is reset first, so fields the text does not set hold defaults rather than values left by
  // an earlier read.
  BRec = BBSData{};
  ReadConfigText(text);
  // Any other name or delay is reported together with the whole file text.
  if (BRec.BBSName != "Soak BBS" || DelaySetting != 1) {
    ACheck.Problems.push_back(std::string(ConfigFileName) + " changed: " + text);
  }
}

void CheckDateFile(const std::string& ADir, SoakFileCheck& ACheck) {
  const std::string path = ADir + "/Datefil.Dat";
  // The date file is optional; only its shape is checked.
  if (!Exists(path)) return;
  const std::string text = SoakReadFile(path);
  // Exactly nine bytes: "12/14/26\n" passes, with digits at 0 and 7, '/' at 2 and 5 and the line
  // end at 8.
  const bool ok = text.size() == 9 && text[8] == '\n' && text[2] == '/' && text[5] == '/' &&
                  std::isdigit(static_cast<unsigned char>(text[0])) &&
                  std::isdigit(static_cast<unsigned char>(text[7]));
  if (!ok) ACheck.Problems.push_back("Datefil.Dat is not one date line: [" + text + "]");
}

// Every line of a file the game wrote must read by the game's own rule;
// ALineReads tells whether one does.
template <typename F>
void CheckLines(const std::string& ADir, const std::string& AName, size_t AMaxLines,
                F ALineReads, SoakFileCheck& ACheck) {
  const std::string path = ADir + "/" + AName;
  // A missing file is no problem and adds no summary line.
  if (!Exists(path)) return;
  const std::string text = SoakReadFile(path);
  CheckWhole(AName, text, ACheck);
  size_t pos = 0, count = 0;
  std::string line;
  while (NextLine(text, pos, line)) {
    ++count;
    if (!ALineReads(line)) {
      ACheck.Problems.push_back(AName + " line " + std::to_string(count) + " does not read: " + line);
    }
  }
  // AMaxLines caps the line count; SIZE_MAX, as the race news passes, leaves it unbounded.
  if (count > AMaxLines) {
    ACheck.Problems.push_back(AName + " holds " + std::to_string(count) + " lines");
  }
  ACheck.Summary.push_back(AName + ": " + std::to_string(count) + " lines");
}

void CheckNewsAndFame(const std::string& ADir, SoakFileCheck& ACheck) {
  // Hall of fame: at most 16 lines, each splitting as an entry whose date is exactly eight
  // characters.
  CheckLines(ADir, HallOfFameFileName, 16, [](const std::string& ALine) {
    HofEntry entry;
    // The computer's name keeps its trailing blanks in the line it enters.
    return SplitHofLine(ALine, entry) == HofSplit::Entry && entry.Date.size() == 8;
  }, ACheck);
  CheckLines(ADir, NewsFileName, static_cast<size_t>(MaxNewsItems), [](const std::string& ALine) {
    // A news line is a colour prefix, a '|', then text. The prefix must be exactly what
    // std::to_string writes for DailyColour's value of it, so a prefix written any other way does
    // not read.
    const size_t bar = ALine.find('|');
    return bar != std::string::npos &&
           std::to_string(DailyColour(ALine.substr(0, bar))) == ALine.substr(0, bar);
  }, ACheck);
  CheckLines(ADir, RaceNewsFileName, SIZE_MAX, [](const std::string& ALine) {
    RaceNewsRecord record;
    return ParseRaceNews(ALine, record);
  }, ACheck);
}

// The live race's records: whole, or not there.
void CheckLiveRecords(const std::string& ADir, SoakFileCheck& ACheck) {
  if (Exists(ADir + "/" + LobbyFileName)) {
    const std::string bytes = SoakReadFile(ADir + "/" + LobbyFileName);
    RaceLobby lobby;
    // The lobby must be exactly LobbyRecordSize bytes, decode, and encode back to the same bytes;
    // the race record below is only sized and decoded.
    if (bytes.size() != LobbyRecordSize || !DecodeLobby(bytes, lobby) || EncodeLobby(lobby) != bytes) {
      ACheck.Problems.push_back(std::string(LobbyFileName) + " is not one whole record (" +
                                std::to_string(bytes.size()) + " bytes)");
    }
  }
  if (Exists(ADir + "/" + RaceFileName)) {
    const std::string bytes = SoakReadFile(ADir + "/" + RaceFileName);
    RaceState race;
    if (bytes.size() != RaceRecordSize || !DecodeRaceState(bytes, race)) {
      ACheck.Problems.push_back(std::string(RaceFileName) + " is not one whole record (" +
                                std::to_string(bytes.size()) + " bytes)");
    }
  }
}

bool AllDigits(const std::string& AText) {
  return !AText.empty() && AText.find_first_not_of("0123456789") == std::string::npos;
}

// The file whose temporary file AStem ("<file>.<pid>.<part>", or the older
// "<file>.<pid>", the ".tmp" cut off) is: the process number and what
// follows it go.
std::string TemporaryFileOf(const std::string& AStem) {
  // Cut from the right. For "Plyrfile.dta.123.q7Zk0A", before is "Plyrfile.dta.123", whose last
  // part 123 is all digits, giving "Plyrfile.dta". For "Plyrfile.dta.123", before is
  // "Plyrfile.dta": its part "dta" is not digits, but 123 is, so the result is "Plyrfile.dta"
  // again.
  const size_t last = AStem.rfind('.');
  if (last == std::string::npos) return AStem;
  const std::string before = AStem.substr(0, last);
  const size_t pid = before.rfind('.');
  if (pid != std::string::npos && AllDigits(before.substr(pid + 1))) return before.substr(0, pid);
  // A stem with no digit part, such as "notes.bak", comes back unchanged and counts as a file of
  // its own.
  return AllDigits(AStem.substr(last + 1)) ? before : AStem;
}

// "<file>.<pid>.<part>.tmp": a writer's temporary file. A writer removes those of dead writers, so at most
// the one of the last writer killed may be left.
void CheckTemporaryFiles(const std::string& ADir, SoakFileCheck& ACheck) {
  DIR* dir = opendir(ADir.c_str());
  if (dir == nullptr) return;
  std::map<std::string, int> perFile;
  int total = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // A name needs at least one character before ".tmp"; a bare ".tmp" and every other name are
    // skipped.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
    const std::string base = TemporaryFileOf(name.substr(0, name.size() - 4));
    // Counting by owning file lets one leftover per file pass, while two for the same file fail.
    ++perFile[base];
    ++total;
  }
  closedir(dir);
  for (const auto& [base, count] : perFile) {
    if (count > 1) {
      ACheck.Problems.push_back(std::to_string(count) + " temporary files of " + base +
                                " left behind");
    }
  }
  // The total is summarised even when it is zero.
  ACheck.Summary.push_back(std::to_string(total) + " temporary files left");
}

}  // namespace

std::string SoakReadFile(const std::string& APath) {
  // Binary mode, so every byte, line ends included, comes back exactly as stored.
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SoakReplaceFile(const std::string& APath, const std::string& AText) {
  const std::string temp = APath + ".soak";
  // The unnamed ofstream is destroyed, which flushes and closes the file, at the end of this
  // statement, so the rename moves a complete file. Rename replaces APath in one step, so a reader
  // sees either the old text or the new.
  std::ofstream(temp, std::ios::binary) << AText;
  std::rename(temp.c_str(), APath.c_str());
}

SoakFileCheck SoakCheckFiles(const std::string& ADir) {
  SoakFileCheck check;
  // Every check writes into this one result in this order; a later check still runs when an
  // earlier one found problems.
  CheckRoster(ADir, check);
  CheckConfig(ADir, check);
  CheckDateFile(ADir, check);
  CheckNewsAndFame(ADir, check);
  CheckLiveRecords(ADir, check);
  CheckTemporaryFiles(ADir, check);
  return check;
}

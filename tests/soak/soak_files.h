// The soak's look at the game's folder once every node has ended: each file
// must read whole and clean, every record once, no temporary file beyond the
// latest of each writer.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct SoakFileCheck {
  std::vector<std::string> Problems;  // each one a loss
  std::vector<std::string> Summary;   // what was found, for the figures
  std::set<std::string> Names;        // the roster's names
  std::map<std::string, int32_t> Won;  // and their races won
};

SoakFileCheck SoakCheckFiles(const std::string& ADir);

// The whole file, empty when it cannot be read.
std::string SoakReadFile(const std::string& APath);
// Replaces the file whole (a temporary file renamed over it).
void SoakReplaceFile(const std::string& APath, const std::string& AText);

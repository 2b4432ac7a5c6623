#include "testdir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TestTempDir::TestTempDir(const std::string& APrefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (APrefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) != nullptr) FPath = pattern;
}

TestTempDir::~TestTempDir() {
  std::error_code ignored;
  if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
}

std::string TestTempDir::Write(const std::string& AName, const std::string& AContent) const {
  const std::string path = FPath + "/" + AName;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << AContent;
  return path;
}

std::string TestTempDir::Read(const std::string& AName) const {
  std::ifstream in(FPath + "/" + AName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TestTempDir::Exists(const std::string& AName) const {
  return std::filesystem::exists(FPath + "/" + AName);
}

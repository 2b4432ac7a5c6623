#include "game_support.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>


GameWorkDir::GameWorkDir() {
  char pattern[] = "/tmp/nitroth-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
  FOldPath = std::filesystem::current_path().string();
  std::filesystem::current_path(FPath);
}

GameWorkDir::~GameWorkDir() {
  std::error_code ignored;
  std::filesystem::current_path(FOldPath, ignored);
  std::filesystem::remove_all(FPath, ignored);
}

void GameWorkDir::Write(const std::string& AName, const std::string& AContent) const {
  std::ofstream out(FPath + "/" + AName, std::ios::binary | std::ios::trunc);
  out << AContent;
}

std::string GameWorkDir::Read(const std::string& AName) const {
  std::ifstream in(FPath + "/" + AName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool GameWorkDir::Exists(const std::string& AName) const {
  return std::filesystem::exists(FPath + "/" + AName);
}

GameDoor::GameDoor() : FSession(E2EOpenSession()) {}

GameDoor::~GameDoor() { E2ECloseSession(FSession); }

void GameDoor::Type(const std::string& AKeys) const { E2ECallerTypes(FSession, AKeys); }

std::string GameDoor::Output() const {
  std::string text;
  char buffer[4096];
  for (;;) {
    struct pollfd pfd = {FSession.Caller, POLLIN, 0};
    const int ready = poll(&pfd, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(FSession.Caller, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

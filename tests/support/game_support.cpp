/*
 * GameWorkDir moves the process into a fresh TestTempDir and back again. GameDoor opens an E2E
 * session on construction, closes it on destruction, and passes keys and output through.
 */
#include "game_support.h"

#include <filesystem>
#include <stdexcept>

#include "testio.h"

GameWorkDir::GameWorkDir() : TestTempDir("nitroth-test") {
  if (Path().empty()) throw std::runtime_error("mkdtemp failed");
  FOldPath = std::filesystem::current_path().string();
  std::filesystem::current_path(Path());
}

// The old folder comes back before the temporary one goes.
GameWorkDir::~GameWorkDir() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws.
  std::filesystem::current_path(FOldPath, ignored);
}

GameDoor::GameDoor() : FSession(E2EOpenSession()) {}

GameDoor::~GameDoor() { E2ECloseSession(FSession); }

void GameDoor::Type(const std::string& AKeys) const { E2ECallerTypes(FSession, AKeys); }

std::string GameDoor::Output() const { return TestReadAll(FSession.Caller, 50); }

// A replacement of a shared file made to fail: while a TakenTempNames lives,
// every name the replacement of its file tries for the temporary file is the
// one name it stands a folder at.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sharedfile.h"

class TakenTempNames {
 public:
  explicit TakenTempNames(const std::string& AFileName) {
    SetTempPartDraw([] { return std::string("TAKEN0"); });
    FName = TempFileName(AFileName);
    mkdir(FName.c_str(), 0755);
  }
  ~TakenTempNames() {
    rmdir(FName.c_str());
    SetTempPartDraw(nullptr);
  }
  TakenTempNames(const TakenTempNames&) = delete;
  TakenTempNames& operator=(const TakenTempNames&) = delete;

 private:
  std::string FName;
};

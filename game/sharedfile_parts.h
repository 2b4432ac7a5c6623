// The shared-file layer's pieces used by more than one of its files: the
// walk (sharedfile_walk.cpp), the replacement (sharedfile_replace.cpp) and
// the locks (sharedfile_lock.cpp). The game itself uses sharedfile.h.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sharedfile.h"

// AWhat, AFileName and what errno says.
std::string ErrnoText(const std::string& AWhat, const std::string& AFileName);

// Where a walk ends: the checked folder holding the file, open, and the
// file's name in it. The name is never a link while Exists.
struct WalkEnd {
  int Folder = -1;
  std::string Name;
  std::string Shown;       // the path walked, for messages
  std::string FolderShown;
  bool Exists = false;
  struct stat Info = {};   // the file's, when it exists

  WalkEnd() = default;
  WalkEnd(const WalkEnd&) = delete;
  WalkEnd& operator=(const WalkEnd&) = delete;
  ~WalkEnd() {
    if (Folder >= 0) close(Folder);
  }
};

// Walks AFileName to its end (see sharedfile.h for the rules it keeps).
bool Walk(const std::string& AFileName, WalkEnd& AEnd, std::string& AError);
// True for the line of a link or a folder that the walk refused.
bool WalkRefused(const std::string& AError);

// Opens the end of a walk as a regular file, never blocking (a FIFO planted
// at the name would hold the game in open), -1 with AError otherwise.
int OpenRegular(const WalkEnd& AEnd, int AFlags, const char* AOpenWhat, const char* ARegularWhat,
                std::string& AError);
FileRead ReadAt(const WalkEnd& AEnd, std::string& AContents, std::string& AError);

// What a replacement may do where the folder refuses its temporary file.
enum class Fallback { None, InPlace };
bool ReplaceAt(const WalkEnd& AEnd, const std::string& AContents, bool AFlush,
               Fallback AFallback, std::string& AError);

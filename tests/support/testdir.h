// A fresh temporary folder for a test, removed with everything in it when
// the object goes.
#pragma once

#include <sys/types.h>

#include <string>

class TestTempDir {
 public:
  // APrefix names the folder (and so the test that left one behind).
  explicit TestTempDir(const std::string& APrefix = "doorkit-test");
  ~TestTempDir();
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  // Empty when the folder could not be made.
  const std::string& Path() const { return FPath; }
  // Writes AName (folders on its way made too); returns its full path.
  std::string Write(const std::string& AName, const std::string& AContent) const;
  // The whole file; empty when it cannot be read.
  std::string Read(const std::string& AName) const;
  bool Exists(const std::string& AName) const;

 private:
  std::string FPath;
};

// `setfacl -m g:AGroup:rwx APath` on a folder of mode 0755, without the
// library: 0, or the errno of the failure (ENOTSUP without ACLs).
int TestLetGroupWriteByAcl(const std::string& APath, gid_t AGroup);

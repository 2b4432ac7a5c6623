#include "testdir.h"

#include <stdlib.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>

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

// `setfacl -m g:AGroup:rwx` on a folder of mode 0755, written as the kernel
// keeps an ACL (little-endian), so no library is needed: 0, or the errno.
int TestLetGroupWriteByAcl(const std::string& APath, gid_t AGroup) {
  struct AclEntry {
    uint16_t Tag;
    uint16_t Perm;
    uint32_t Id;
  };
  constexpr uint32_t kNoId = 0xffffffff;
  const AclEntry entries[] = {
      {0x01, 7, kNoId},   // the owner
      {0x04, 5, kNoId},   // the owning group
      {0x08, 7, AGroup},  // the group named
      {0x10, 7, kNoId},   // the mask
      {0x20, 5, kNoId},   // others
  };
  std::string value;
  const auto put = [&value](uint32_t AValue, int ABytes) {
    for (int i = 0; i < ABytes; ++i) value += static_cast<char>((AValue >> (8 * i)) & 0xff);
  };
  put(2, 4);  // the format's version
  for (const AclEntry& entry : entries) {
    put(entry.Tag, 2);
    put(entry.Perm, 2);
    put(entry.Id, 4);
  }
  return setxattr(APath.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0 ? 0 : errno;
}

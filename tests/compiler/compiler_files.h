// Test support of the compiler's tests: the bytes of a file, and the names in a folder.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "platform/file.h"

namespace qxtest {

// The whole file; empty when it cannot be read.
inline std::string ReadBytes(const std::string& file) {
  std::string bytes;
  platform::ReadWholeFile(file, bytes);
  return bytes;
}

// The names in `folder`, without those in `skip`.
inline std::set<std::string> FolderNames(const std::string& folder,
                                         const std::set<std::string>& skip = {}) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename();
    if (!skip.contains(name)) names.insert(name);
  }
  return names;
}

}  // namespace qxtest

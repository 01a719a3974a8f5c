// Test support of the compiler's tests: the bytes of a file, and the names in a folder.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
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

#ifdef QX_QXLC_PROGRAM
// Runs qxlc in batch mode in `folder` with `args`, its settings in `cfg` and its messages in
// `err`; the exit code, or -1 when the program did not end by itself (a crash or the time limit
// of `seconds`).
inline int RunQxlcBatch(const std::string& folder, const std::string& args, const std::string& cfg,
                        const std::string& err, int seconds = 30) {
  const std::string cmd =
      "cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY QX_CONFIG_HOME='" + cfg +
      "' QX_SYS='" + std::filesystem::path(QX_LIB_DIR).parent_path().string() +
      "' QX_BATCH=1 timeout -s KILL " + std::to_string(seconds) + " " + QX_QXLC_PROGRAM + " " +
      args + " 2> '" + err + "'";
  const int status = std::system(cmd.c_str());
  if (!WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 124 || code == 137 ? -1 : code;
}
#endif

}  // namespace qxtest

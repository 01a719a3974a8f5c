// Test support of the workbench's tests: a temporary folder whose files are written and read
// whole by name.
#pragma once

#include <fstream>
#include <string>

#include "platform/file.h"
#include "tests/platform/test_support.h"

namespace qxtest {

class TFilesDir : public TTempDir {
 public:
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << text;
  }
  // The whole file; empty when it cannot be read.
  std::string Read(const std::string& name) const {
    std::string bytes;
    platform::ReadWholeFile(File(name), bytes);
    return bytes;
  }
};

}  // namespace qxtest

#if defined(QX_QXLC_PROGRAM) && defined(QX_LIB_DIR)
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

namespace qxtest {

// `text` written as "p.qxl" in `dir` and compiled by qxlc in batch mode into "p.qxl.qxb" (its
// settings in "cfg", its messages in "qxlc.err"); the exit code, -1 when it did not end by itself.
inline int CompileQxl(const TFilesDir& dir, const std::string& text) {
  dir.Write("p.qxl", text);
  mkdir(dir.File("cfg").c_str(), 0700);
  const std::string cmd = "cd '" + dir.Path() + "' && env -u DISPLAY QX_CONFIG_HOME='" +
                          dir.File("cfg") + "' QX_SYS='" +
                          std::filesystem::path(QX_LIB_DIR).parent_path().string() +
                          "' QX_BATCH=1 timeout -s KILL 60 " + QX_QXLC_PROGRAM +
                          " /Mp.qxl 2> qxlc.err";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qxtest
#endif

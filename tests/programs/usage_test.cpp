// Every program and script of the build's Bin folder answers "--help" and "-h" with its usage on
// standard output and exit code 0, and refuses a switch it does not know with exit code 1, before
// it does anything else: nothing is written where it runs. A program of Bin missing from the
// table fails the test, so a new program gets a row.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/test_support.h"

namespace fs = std::filesystem;

namespace {

// The programs and scripts of Bin.
const std::set<std::string> kPrograms = {"qx30",       "qxlc",       "qx30_gen",
                                         "qx30_check", "storecopy",  "storepack",
                                         "check",      "qxinstdata", "fpc_model.sh"};

struct TRun {
  int Code = -1;
  std::string Out, Err;
};

std::string ReadAll(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `program arg` in `folder` without a display, in the batch mode, with the folder as its
// configuration folder.
TRun RunProgram(const std::string& program, const std::string& arg, const qxtest::TTempDir& folder,
                const qxtest::TTempDir& output) {
  const std::string out = output.File("out"), err = output.File("err");
  const std::string cmd = "cd '" + folder.Path() +
                          "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QX_BATCH=1 "
                          "QX_CONFIG_HOME='" +
                          folder.Path() + "' '" + program + "' '" + arg + "' </dev/null >'" + out +
                          "' 2>'" + err + "'";
  const int status = std::system(cmd.c_str());
  TRun r;
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Out = ReadAll(out);
  r.Err = ReadAll(err);
  return r;
}

bool IsProgram(const fs::directory_entry& e) {
  if (!e.is_regular_file()) return false;
  const std::string name = e.path().filename().string();
  if (name.find(".so") != std::string::npos || name.rfind("lib", 0) == 0) return false;
  return (fs::status(e.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

TEST(ProgramUsage, EveryProgramOfBinIsInTheTable) {
  for (const auto& e : fs::directory_iterator(QX_BIN_DIR)) {
    if (IsProgram(e)) {
      EXPECT_TRUE(kPrograms.count(e.path().filename().string()))
          << e.path() << " is not in the table of this test";
    }
  }
  for (const std::string& p : kPrograms)
    EXPECT_TRUE(fs::exists(fs::path(QX_BIN_DIR) / p)) << p << " is not in " << QX_BIN_DIR;
}

class ProgramUsage : public ::testing::TestWithParam<std::string> {};

TEST_P(ProgramUsage, HelpGoesToStandardOutputAndAnUnknownSwitchIsRefused) {
  const std::string name = GetParam();
  const std::string program = std::string(QX_BIN_DIR) + "/" + name;
  for (const char* help : {"--help", "-h"}) {
    qxtest::TTempDir folder, output;
    const TRun r = RunProgram(program, help, folder, output);
    EXPECT_EQ(r.Code, 0) << name << " " << help << "\n" << r.Err;
    EXPECT_EQ(r.Out.rfind("Usage: " + name + " ", 0), 0u) << name << " " << help << "\n" << r.Out;
    EXPECT_EQ(r.Err, "") << name << " " << help;
    EXPECT_TRUE(fs::is_empty(folder.Path())) << name << " " << help << " wrote into its folder";
  }
  qxtest::TTempDir folder, output;
  const TRun r = RunProgram(program, "--no-such-switch", folder, output);
  EXPECT_EQ(r.Code, 1) << name << "\n" << r.Err;
  EXPECT_EQ(r.Out, "") << name;
  EXPECT_NE(r.Err.find("--no-such-switch"), std::string::npos) << name << "\n" << r.Err;
  EXPECT_NE(r.Err.find("Usage: " + name + " "), std::string::npos) << name << "\n" << r.Err;
  EXPECT_TRUE(fs::is_empty(folder.Path())) << name << " wrote into its folder";
}

INSTANTIATE_TEST_SUITE_P(Bin, ProgramUsage, ::testing::ValuesIn(kPrograms), [](const auto& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// A folder given where a program takes a file is told as a folder, not as a missing file, and
// nothing is written into it.
TEST(ProgramFileArguments, AFolderGivenAsAFileIsToldAsOne) {
  struct TCase {
    const char* program;
    std::string args;
    std::string message;
  };
  qxtest::TTempDir folder, output;
  const std::string models = folder.File("my models");
  fs::create_directory(models);
  std::ofstream(folder.File("p.qxl")) << "project P is\nend P;\n";
  const std::string told = models + " is a folder";
  const std::vector<TCase> cases = {
      {"qxlc", "'/M" + models + "'", "File " + told},
      {"qxlc", "/Mp.qxl '/P" + models + "'", "File " + told},
      {"qx30_gen", "'" + models + "' no", "(" + told + ")"},
      {"qx30_check", "'" + models + "'", "cannot be opened: " + told},
      {"storecopy", "'/1" + models + "' /2x.qxb /H", "Invalid path to source data base: " + told},
      {"storepack", "'/B" + models + "' /Sqx30", "Invalid path to data base: " + told},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const std::string err = output.File("err");
    const std::string cmd = "cd '" + folder.Path() +
                            "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QX_BATCH=1 "
                            "QX_CONFIG_HOME='" + output.Path() + "' '" + QX_BIN_DIR + "/" +
                            c.program + "' " + c.args + " </dev/null >/dev/null 2>'" + err + "'";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    const std::string text = ReadAll(err);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(text.find("does not exist"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_empty(models)) << "written into the folder";
  }
}

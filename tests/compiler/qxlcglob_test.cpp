// The compiler's command line, the files it derives and the system folder it finds.
#include "compiler/frame/qxlcglob.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "compiler/frame/qxlc_messages.h"
#include "platform/registry.h"
#include "tests/platform/test_support.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using compiler::TqxlcFiles;
using compiler::TqxlcSwitches;

// Sets an environment variable for a scope.
class TEnvScope {
 public:
  // getenv points into storage that setenv may change, so the old value is copied into a string
  // first. If the variable was not set, old_ stays without a value.
  TEnvScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was set to an empty string comes back as empty, while one that did not exist
  // is removed; the optional keeps the two apart.
  ~TEnvScope() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the scope; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(QxlcCommandLine, SwitchesAsTheyAreRead) {
  struct TCase {
    std::vector<std::string> args;
    std::string source, target, libPath, key;
    bool tempLib, autoClose;
  };
  // A value starts right after the switch letter, so "/L/libA;/libB" keeps its second slash.
  // Blanks around a value are dropped and those inside it stay, as the third case shows.
  const std::vector<TCase> cases = {
      {{"/Mfile.qxl"}, "file.qxl", "", "", "", false, false},
      {{"-Mfile.qxl"}, "file.qxl", "", "", "", false, false},
      {{"/M  my dir/my file.qxl  "}, "my dir/my file.qxl", "", "", "", false, false},
      {{"/Ma.qxl", "/Pout.qxb", "/L/libA;/libB", "/T", "/H", "/Kkey"},
       "a.qxl", "out.qxb", "/libA;/libB", "key", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TqxlcSwitches sw;
    std::string refusal;
    ASSERT_TRUE(compiler::ReadCommandLine(c.args, sw, refusal));
    EXPECT_EQ(sw.SourceFile, c.source);
    EXPECT_EQ(sw.TargetBase, c.target);
    EXPECT_EQ(sw.LibPath, c.libPath);
    EXPECT_EQ(sw.KeyWord, c.key);
    EXPECT_EQ(sw.TempLib, c.tempLib);
    EXPECT_EQ(sw.AutoClose, c.autoClose);
  }
  // Not a switch, an unknown letter (a lower-case one included), a letter alone.
  for (const std::string bad : {"Mfile.qxl", "", "+Mx", "/X", "/mfile.qxl", "--verbose", "/", "-"}) {
    TqxlcSwitches sw;
    std::string refusal;
    // The good /M comes first, so the refusal can only be about the second argument, not about a
    // missing source. For the empty argument the message ends in the blank after "parameter".
    EXPECT_FALSE(compiler::ReadCommandLine({"/Mok.qxl", bad}, sw, refusal));
    EXPECT_EQ(refusal, "Invalid parameter " + bad);
  }
  // Nothing to compile.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/H"}}) {
    TqxlcSwitches sw;
    std::string refusal;
    EXPECT_FALSE(compiler::ReadCommandLine(args, sw, refusal));
    EXPECT_EQ(refusal, compiler::kMsgNoSource);
  }
  // The help words count in any position, but they are case-sensitive and need a dash: "-H"
  // differs from "-h", and "/h" is not a request for help.
  EXPECT_TRUE(compiler::AsksForHelp({"/Ma.qxl", "--help"}));
  EXPECT_TRUE(compiler::AsksForHelp({"-h"}));
  EXPECT_FALSE(compiler::AsksForHelp({"-H", "/h"}));
}

// Fills the switches directly, so the file tests do not depend on the reading of a command line;
// KeyWord and AutoClose keep their defaults.
TqxlcSwitches Sw(const std::string& source, const std::string& target = "",
                 const std::string& libPath = "", bool tempLib = false) {
  TqxlcSwitches sw;
  sw.SourceFile = source;
  sw.TargetBase = target;
  sw.LibPath = libPath;
  sw.TempLib = tempLib;
  return sw;
}

class QxlcFiles : public ::testing::Test {
 protected:
  // Lays out a system folder with its template and one source beside it. The contents are plain
  // words, since these tests compare only paths and messages.
  void SetUp() override {
    sys_ = dir_.File("sys");
    fs::create_directories(sys_ + "/Lib");
    std::ofstream(sys_ + "/Lib/new.qxb") << "template";
    src_ = dir_.File("model.qxl");
    std::ofstream(src_) << "project X is end X;";
  }
  // files_ and error_ are overwritten by later calls in the same test, so each expectation must
  // follow the call it is about.
  bool Prepare(TqxlcSwitches sw, const std::string& sys) {
    return compiler::PrepareFiles(sw, sys, files_, error_);
  }
  TTempDir dir_;
  std::string sys_, src_, error_;
  TqxlcFiles files_;
};

TEST_F(QxlcFiles, WithoutATargetTheSourceNamePlusQxbFromTheTemplate) {
  // The layout name replaces the source's extension (model.qxl gives model.pra), while the target
  // name is added to it (model.qxl.qxb). This file has the added form and must be ignored.
  std::ofstream(dir_.File("model.qxl.pra")) << "not the layout";
  ASSERT_TRUE(Prepare(Sw(src_), sys_)) << error_;
  EXPECT_EQ(files_.TargetBase, src_ + ".qxb");
  EXPECT_EQ(files_.Origin, sys_ + "/Lib/new.qxb");
  EXPECT_EQ(files_.LibPath, sys_ + "/Lib");
  EXPECT_EQ(files_.LayoutFile, "");
  std::ofstream(dir_.File("model.pra")) << "the layout";
  // A library path that is given takes the place of the system's Lib folder, and TempLib adds the
  // temporary folder after a semicolon.
  ASSERT_TRUE(Prepare(Sw(src_, "", "/libA", true), sys_));
  EXPECT_EQ(files_.LayoutFile, dir_.File("model.pra"));
  EXPECT_EQ(files_.LibPath, "/libA;" + fs::temp_directory_path().string());
  // A text named "*.pra" is never its own layout file.
  std::ofstream(dir_.File("text.pra")) << "project X is end X;";
  // Replacing the extension of text.pra gives text.pra again, and that file exists, so finding the
  // file is not enough to accept it as a layout.
  ASSERT_TRUE(Prepare(Sw(dir_.File("text.pra")), sys_));
  EXPECT_EQ(files_.LayoutFile, "");
}

TEST_F(QxlcFiles, RefusedFiles) {
  struct TCase {
    TqxlcSwitches sw;
    std::string sys, error;
  };
  // An empty source name leaves two blanks in the first message. A missing target is not an error
  // in itself: the template is looked for instead, so the message names new.qxb and not none.qxb.
  // With neither a target nor a system folder there is nowhere to take a template from.
  const std::vector<TCase> cases = {
      {Sw(""), sys_, "File  does not exist"},
      {Sw(dir_.File("none.qxl")), sys_, "File " + dir_.File("none.qxl") + " does not exist"},
      {Sw(dir_.Path()), sys_, "File " + dir_.Path() + " is a folder"},
      {Sw(src_, dir_.Path()), sys_, "File " + dir_.Path() + " is a folder"},
      {Sw(src_, dir_.File("none.qxb")), dir_.File("nosys"),
       "File " + dir_.File("nosys") + "/Lib/new.qxb does not exist"},
      {Sw(src_), dir_.File("nosys"),
       "File " + dir_.File("nosys") + "/Lib/new.qxb does not exist"},
      {Sw(src_), "", compiler::kMsgNoTarget},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(Prepare(c.sw, c.sys));
    EXPECT_EQ(error_, c.error);
  }
  // With P the template is not needed.
  std::ofstream(dir_.File("p.qxb")) << "base";
  // The same empty system folder was refused above without a target; here the existing target is
  // its own origin.
  ASSERT_TRUE(Prepare(Sw(src_, dir_.File("p.qxb")), ""));
  EXPECT_EQ(files_.Origin, dir_.File("p.qxb"));
  // A P that does not exist yet is made from the template, like the text's own database.
  ASSERT_TRUE(Prepare(Sw(src_, dir_.File("new.qxb")), sys_));
  EXPECT_EQ(files_.TargetBase, dir_.File("new.qxb"));
  EXPECT_EQ(files_.Origin, fs::path(sys_) / "Lib" / "new.qxb");
}

TEST(QxlcSystemFolder, EnvironmentThenConfigurationFileThenProgramFolder) {
  TTempDir dir;
  // Set before the first reading, so that the fresh folder holds no SYS entry and the last
  // fallback can be seen.
  TEnvScope config("QX_CONFIG_HOME", dir.Path());
  {
    // An empty value counts as not set, and it also hides any QX_SYS of the environment the tests
    // are run in.
    TEnvScope sys("QX_SYS", "");
    EXPECT_EQ(compiler::ReadSystemFolder(), fs::path(QX_LIB_DIR).parent_path().string())
        << "the folder above the program's own (tests run beside Bin)";
  }
  platform::TRegistry registry;
  // Zero means that the entry was written; without it the next expectation would test the fallback
  // again.
  ASSERT_EQ(registry.WriteString(platform::kQxRegistryKey, "SYS", "/opt/qx30"), 0);
  {
    TEnvScope sys("QX_SYS", "");
    EXPECT_EQ(compiler::ReadSystemFolder(), "/opt/qx30");
  }
  // The SYS entry is still there, so this shows that the environment wins over it.
  TEnvScope sys("QX_SYS", "/from/env");
  EXPECT_EQ(compiler::ReadSystemFolder(), "/from/env");
}

}  // namespace
}  // namespace qxtest

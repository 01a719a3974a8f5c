// Settings files and the registry stand-in: letter case, kept comments and unknown sections,
// numbers, atomic rewrites that leave the old file on failure, and the hive's key paths.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/syscalls.h"
#include "tests/platform/test_support.h"

namespace {

using platform::TIniFile;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

int FilesIn(const std::string& folder) {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNoTemporary) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a.ini");
  Spit(path, "old contents that are longer");
  ASSERT_EQ(platform::WriteFileAtomically(path, "new"), 0);
  EXPECT_EQ(Slurp(path), "new");
  EXPECT_EQ(FilesIn(dir.Path()), 1);
}

TEST(WriteFileAtomically, AFailingStepLeavesTheOldFileAndNoTemporary) {
  for (platform::TSysCall call :
       {platform::TSysCall::PWrite, platform::TSysCall::FSync, platform::TSysCall::Rename}) {
    qxtest::TTempDir dir;
    std::string path = dir.File("a.ini");
    Spit(path, "old");
    qxtest::TFaultSys sys;
    sys.FailNth(call, 1, ENOSPC);
    {
      platform::TSysCallsScope scope(sys);
      EXPECT_EQ(platform::WriteFileAtomically(path, "new"), ENOSPC) << platform::SysCallName(call);
    }
    EXPECT_EQ(Slurp(path), "old");
    EXPECT_EQ(FilesIn(dir.Path()), 1) << platform::SysCallName(call);
  }
}

TEST(IniFile, LooksUpWithoutLetterCaseAndKeepsWhatItDoesNotKnow) {
  qxtest::TTempDir dir;
  std::string path = dir.File("p.ini");
  Spit(path,
       "; written by hand\r\n[GENERAL]\r\nStyle = 2\r\nPragma=1\r\n\r\n[Window 0]\r\n"
       "Type=winClass\r\n[Other]\r\nx=\xC0\xE1\r\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("general", "STYLE", 0), 2);
  EXPECT_TRUE(ini.ReadBool("General", "pragma", false));
  EXPECT_EQ(ini.ReadString("window 0", "type", ""), "winClass");
  EXPECT_EQ(ini.ReadString("other", "X", ""), "\xC0\xE1");
  EXPECT_EQ(ini.ReadString("GENERAL", "missing", "dflt"), "dflt");

  ASSERT_EQ(ini.WriteInteger("GENERAL", "ModelType", 1), 0);
  ASSERT_EQ(ini.WriteString("general", "style", "3"), 0);
  ASSERT_EQ(ini.WriteString("DIRECTORIES", "LibPath", "/a;/b"), 0);
  EXPECT_EQ(Slurp(path),
            "; written by hand\n[GENERAL]\nStyle=3\nPragma=1\nModelType=1\n\n[Window 0]\n"
            "Type=winClass\n[Other]\nx=\xC0\xE1\n\n[DIRECTORIES]\nLibPath=/a;/b\n");
  EXPECT_EQ(ini.ReadSections(),
            (std::vector<std::string>{"GENERAL", "Window 0", "Other", "DIRECTORIES"}));
  EXPECT_EQ(ini.ReadSection("general"),
            (std::vector<std::string>{"Style", "Pragma", "ModelType"}));

  ASSERT_EQ(ini.EraseSection("window 0"), 0);
  ASSERT_EQ(ini.DeleteKey("GENERAL", "PRAGMA"), 0);
  TIniFile again(path);
  EXPECT_FALSE(again.SectionExists("Window 0"));
  EXPECT_FALSE(again.ValueExists("GENERAL", "Pragma"));
  EXPECT_EQ(again.ReadInteger("GENERAL", "ModelType", 0), 1);
}

TEST(IniFile, NumbersThatAreNotNumbersReadAsTheFallback) {
  qxtest::TTempDir dir;
  std::string path = dir.File("n.ini");
  Spit(path, "[s]\na=12x\nb=\nc=-7\nd=0x1F\ne=$ff\nf=2.5\ng=abc\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("s", "a", 5), 5);
  EXPECT_EQ(ini.ReadInteger("s", "b", 5), 5);
  EXPECT_EQ(ini.ReadInteger("s", "c", 5), -7);
  EXPECT_EQ(ini.ReadInteger("s", "d", 5), 31);
  EXPECT_EQ(ini.ReadInteger("s", "e", 5), 255);
  EXPECT_EQ(ini.ReadFloat("s", "f", 0), 2.5);
  EXPECT_TRUE(ini.ReadBool("s", "g", true));
  EXPECT_FALSE(ini.ReadBool("s", "g", false));
}

TEST(IniFile, AFailedWriteKeepsTheFileAndTheObjectAsTheyWere) {
  qxtest::TTempDir dir;
  std::string path = dir.File("f.ini");
  Spit(path, "[a]\nk=1\n");
  TIniFile ini(path);
  qxtest::TFaultSys sys;
  sys.FailNth(platform::TSysCall::Rename, 1, EACCES);
  {
    platform::TSysCallsScope scope(sys);
    EXPECT_EQ(ini.WriteString("a", "k", "2"), EACCES);
  }
  EXPECT_EQ(ini.ReadString("a", "k", ""), "1");
  EXPECT_EQ(Slurp(path), "[a]\nk=1\n");
}

TEST(IniFile, UpdatesBetweenBeginAndEndWriteOnce) {
  qxtest::TTempDir dir;
  std::string path = dir.File("u.ini");
  TIniFile ini(path);
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  ini.BeginUpdate();
  ini.WriteBool("GENERAL", "CheckBounds", true);
  ini.WriteBool("GENERAL", "DebugInfo", false);
  EXPECT_EQ(sys.Count(platform::TSysCall::Rename), 0);
  ASSERT_EQ(ini.EndUpdate(), 0);
  EXPECT_EQ(sys.Count(platform::TSysCall::Rename), 1);
  EXPECT_EQ(Slurp(path), "[GENERAL]\nCheckBounds=1\nDebugInfo=0\n");
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QX_CONFIG_HOME", (dir_.Path() + "/cfg").c_str(), 1); }
  void TearDown() override { unsetenv("QX_CONFIG_HOME"); }
  qxtest::TTempDir dir_;
};

TEST_F(RegistryTest, KeysAreSectionsOfTheUsersFile) {
  platform::TRegistry reg;
  EXPECT_EQ(reg.FileName(), dir_.Path() + "/cfg/qx30.conf");
  EXPECT_EQ(reg.ReadString(platform::kQxRegistryKey, "SYS", "none"), "none");
  ASSERT_EQ(reg.WriteString(platform::kQxRegistryKey, "SYS", "/opt/qx"), 0);
  ASSERT_EQ(reg.WriteInteger("\\SOFTWARE\\dranet\\qx30\\SIZE", "MLEFT", 10), 0);
  ASSERT_EQ(reg.WriteBool("\\Software\\Dranet\\QX30\\size\\", "MAXIMIZED", true), 0);
  EXPECT_EQ(Slurp(reg.FileName()),
            "[SOFTWARE\\dranet\\qx30]\nSYS=/opt/qx\n\n[SOFTWARE\\dranet\\qx30\\SIZE]\n"
            "MLEFT=10\nMAXIMIZED=1\n");
  platform::TRegistry other;
  EXPECT_EQ(other.ReadString("\\software\\dranet\\qx30", "sys", ""), "/opt/qx");
  EXPECT_EQ(other.ReadInteger("\\SOFTWARE\\dranet\\qx30\\SIZE", "MLEFT", 0), 10);

  ASSERT_EQ(reg.DeleteKey(platform::kQxRegistryKey), 0);
  EXPECT_FALSE(reg.KeyExists(platform::kQxRegistryKey));
  EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\dranet\\qx30\\SIZE"));
}

TEST_F(RegistryTest, TheMachineHiveIsItsOwnFile) {
  std::string machine = dir_.File("machine.conf");
  Spit(machine, "[SOFTWARE\\dranet]\nTitle=Workbench\n");
  setenv("QX_MACHINE_CONFIG", machine.c_str(), 1);
  platform::TRegistry reg(platform::THive::LocalMachine);
  EXPECT_EQ(reg.ReadString("\\SOFTWARE\\dranet", "Title", ""), "Workbench");
  EXPECT_FALSE(platform::TRegistry().ValueExists("\\SOFTWARE\\dranet", "Title"));
  unsetenv("QX_MACHINE_CONFIG");
}

}  // namespace

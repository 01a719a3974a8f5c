// The project commands without windows: New, Open, Reopen, Save As, Close, Import, the
// replacement of the project, conversion and compression, with fake child programs for the
// failure branches and the real compiler and store tools for the main roads.
#include "shell/core/project_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "core/lang/qx_lex.h"
#include "core/store/qxbsys.h"
#include "model/database/qxp_base.h"
#include "model/export/qxl_exp.h"
#include "model/services/ide_services.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/syscalls.h"
#include "shell/core/project_libraries.h"
#include "shell/core/project_names.h"
#include "shell/core/project_session.h"
#include "shell/core/project_tree.h"
#include "shell/core/window_layout.h"
#include "shell/core/work_leftovers.h"
#include "tests/shell/save_undo.h"
#include "tests/shell/error_recorder.h"
#include "tests/shell/fake_runner.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"
#include "tools/check/qxcheck.h"

namespace {

namespace fs = std::filesystem;
using platform::TMsgAnswer;

// Message boxes answered from a list; a box with no answer left fails the test.
struct TScriptedBoxes final : model::IMessageService {
  TMsgAnswer Show(const std::string& text, const std::string& caption, platform::TMsgButtons buttons,
                  platform::TMsgIcon) override {
    Shown.push_back(caption + ": " + text);
    if (buttons == platform::TMsgButtons::Ok) return TMsgAnswer::Ok;
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << caption << ": " << text;
      return TMsgAnswer::Cancel;
    }
    const TMsgAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  std::deque<TMsgAnswer> Answers;
  std::vector<std::string> Shown;
};

using qxtest::TFakeRunner;

class ProjectCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.File("home");
    fs::create_directories(home_ + "/Bin");
    fs::create_directories(home_ + "/Lib");
    fs::create_directories(dir_.File("cfg"));
    fs::create_directories(dir_.File("prj"));
    for (const char* f : {"new.qxb", "SysLib.qxb"})
      fs::copy_file(std::string(QX_LIB_DIR) + "/" + f, home_ + "/Lib/" + f);
    fs::create_symlink(QX_QXLC_PROGRAM, home_ + "/Bin/qxlc");
    fs::create_symlink(QX_STORECOPY_PROGRAM, home_ + "/Bin/storecopy");
    fs::create_symlink(QX_STOREPACK_PROGRAM, home_ + "/Bin/storepack");
    setenv("QX_CONFIG_HOME", dir_.File("cfg").c_str(), 1);
    setenv("QX_MACHINE_CONFIG", dir_.File("machine.conf").c_str(), 1);
    setenv("QX_SYS", home_.c_str(), 1);
    setenv("QX_BATCH", "1", 1);
    services_.Messages = &boxes_;
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
    bench_.Config = std::make_unique<shell::TIDEcfg>(home_ + "/Bin/qx30", std::vector<std::string>{});
    bench_.Runner = &fake_;
  }
  void TearDown() override {
    if (bench_.ProjectBase.IsOpen()) bench_.ProjectBase.EndWork(false);
  }
  // A project "<prj>/<name>.qxb" made by New, closed again.
  std::string MakeProject(const std::string& name) {
    EXPECT_TRUE(commands_.New(dir_.File("prj"), name));
    EXPECT_TRUE(commands_.Close());
    return dir_.File("prj/" + name + ".qxb");
  }
  std::string Bytes(const std::string& file) {
    std::string b;
    platform::ReadWholeFile(file, b);
    return b;
  }

  qxtest::TFilesDir dir_;
  std::string home_;
  TScriptedBoxes boxes_;
  TFakeRunner fake_;
  model::TShellServices services_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  shell::TWorkbench bench_;
  shell::TProjectCommands commands_{bench_};
};

TEST_F(ProjectCommandsTest, NewCopiesTheTemplateAndDatesTheSystemLibrary) {
  ASSERT_TRUE(commands_.New(dir_.File("prj"), "a"));
  EXPECT_EQ(bench_.Config->ProjectFile, dir_.File("prj/a.qxb"));
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  ASSERT_GT(bench_.ProjectBase.LL->Count(), 0);
  auto first = bench_.ProjectBase.LL->GetItemObject(1);
  const std::string entry = dynamic_cast<core::TqxbChStr&>(*first).Value();
  struct stat st {};
  ASSERT_EQ(stat((home_ + "/Lib/SysLib.qxb").c_str(), &st), 0);
  EXPECT_EQ(entry, model::LibraryEntryText(entry.substr(0, entry.find('|')), st.st_mtime));
  EXPECT_FALSE(bench_.ProjectBase.IsChanged());  // stamped and saved
}

// The template has no title: a new project is titled with the name it was made with (the test
// bench's caption shows it), saved with the project.
TEST_F(ProjectCommandsTest, NewTitlesTheProjectWithItsName) {
  for (const std::string name : {"Thermo", "a b"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(commands_.New(dir_.File("prj"), name));
    EXPECT_EQ(bench_.ProjectBase.PrjH->Name->Value(), name);
    EXPECT_FALSE(bench_.ProjectBase.IsChanged());
    ASSERT_TRUE(commands_.Close());
    ASSERT_TRUE(commands_.Open(dir_.File("prj/" + name + ".qxb")));
    EXPECT_EQ(bench_.ProjectBase.PrjH->Name->Value(), name);
    ASSERT_TRUE(commands_.Close());
  }
}

// A location given with a trailing separator (as a folder chooser may give it) still names the
// project with single separators, as the caption and the recent projects show it.
TEST_F(ProjectCommandsTest, NewNamesTheProjectWithoutADoubledSeparator) {
  ASSERT_TRUE(commands_.New(dir_.File("prj") + "/", "b"));
  EXPECT_EQ(bench_.Config->ProjectFile, dir_.File("prj/b.qxb"));
  EXPECT_EQ(bench_.Config->ProjectFile.find("//"), std::string::npos);
  ASSERT_TRUE(commands_.Open(dir_.File("prj") + "//b.qxb"));
  EXPECT_EQ(bench_.Config->ProjectFile, dir_.File("prj/b.qxb"));
}

TEST_F(ProjectCommandsTest, NewOverAnExistingProjectAsksAndNoKeepsIt) {
  const std::string file = MakeProject("a");
  dir_.Write("prj/a.ini", "[GENERAL]\nModelType=1\n");
  const std::string before = Bytes(file);
  boxes_.Answers = {TMsgAnswer::No};
  EXPECT_FALSE(commands_.New(dir_.File("prj"), "a"));
  EXPECT_TRUE(Bytes(file) == before);
  EXPECT_EQ(dir_.Read("prj/a.ini"), "[GENERAL]\nModelType=1\n");
  EXPECT_NE(boxes_.Shown.back().find("already exists"), std::string::npos);

  boxes_.Answers = {TMsgAnswer::Yes};
  EXPECT_TRUE(commands_.New(dir_.File("prj"), "a"));
  EXPECT_EQ(bench_.ProjectOptions->ModelType, 0);  // the old settings file went with the base
}

TEST_F(ProjectCommandsTest, NewWithoutTemplateReportsTheSystemError) {
  fs::remove(home_ + "/Lib/new.qxb");
  EXPECT_FALSE(commands_.New(dir_.File("prj"), "a"));
  EXPECT_EQ(boxes_.Shown.back(), "Error: Error 2 while project creating");
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/a.qxb")));
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/a.qxb.part")));
}

TEST_F(ProjectCommandsTest, OpenMissingOrHeldFileNamesIt) {
  EXPECT_FALSE(commands_.Open(dir_.File("prj/none.qxb")));
  EXPECT_EQ(boxes_.Shown.back(),
            "Project opening error: File does not exist - [" + dir_.File("prj/none.qxb") + "]");
  const std::string file = MakeProject("a");
  const int holder = ::open(file.c_str(), O_RDONLY);  // another program's exclusive hold
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // Under its own name, a hard link's or a symbolic link's, the box names the cause.
  fs::create_hard_link(file, dir_.File("prj/hard.qxb"));
  fs::create_symlink(file, dir_.File("prj/soft.qxb"));
  const struct {
    std::string Name;
    std::string Leads;  // what the box says of the file the name leads to
  } names[] = {{file, ""},
               {dir_.File("prj/hard.qxb"), ""},
               {dir_.File("prj/soft.qxb"),
                " (the name leads to " + platform::CanonicalPath(file) + ")"}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.Name);
    EXPECT_FALSE(commands_.Open(n.Name));
    EXPECT_EQ(boxes_.Shown.back(), "Project opening error: File is inaccessible - [" + n.Name +
                                       "]: another program holds that file open" + n.Leads +
                                       ". Close the project there first.");
  }
  ::close(holder);
  // Inaccessible for another cause (no read permission), no holder is named.
  if (::geteuid() != 0) {
    fs::permissions(file, fs::perms::none);
    EXPECT_FALSE(commands_.Open(file));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(boxes_.Shown.back(), "Project opening error: File is inaccessible - [" + file + "]");
  }
}

// The folder's files, names only.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A damaged file is told apart from one that is held, and a failed open writes nothing beside it
// (no model settings copied from "model.ini", no backup of them, no undo file).
TEST_F(ProjectCommandsTest, ADamagedProjectIsNamedSoAndItsOpenWritesNothing) {
  const std::string sound = Bytes(MakeProject("sound"));
  struct TCase {
    const char* Name;
    std::string Content;
  };
  std::string random(65536, '\0');
  std::srand(7);
  for (char& c : random) c = static_cast<char>(std::rand());
  // The first 4 KB zeroed: the root cell is gone, and with it the project's version record, yet
  // no conversion is offered (the scripted boxes fail on a question).
  const std::string firstBlockZeroed = std::string(4096, '\0') + sound.substr(4096);
  const TCase cases[] = {{"empty", ""},
                         {"truncated", sound.substr(0, 1000)},
                         {"half", sound.substr(0, sound.size() / 2 / 32768 * 32768)},
                         {"random", random},
                         {"first block zeroed", firstBlockZeroed}};
  fs::create_directories(dir_.File("bad"));
  dir_.Write("bad/model.ini", "EndTime=5\n");
  for (const TCase& c : cases) {
    const std::string file = dir_.File(std::string("bad/") + c.Name + ".qxb");
    dir_.Write(std::string("bad/") + c.Name + ".qxb", c.Content);
    const std::set<std::string> before = FilesIn(dir_.File("bad"));
    EXPECT_FALSE(commands_.Open(file)) << c.Name;
    EXPECT_FALSE(bench_.ProjectBase.IsOpen()) << c.Name;
    EXPECT_EQ(boxes_.Shown.back(),
              "Project opening error: File is not a project database or is "
              "damaged - [" +
                  file + "]")
        << c.Name;
    EXPECT_EQ(FilesIn(dir_.File("bad")), before) << c.Name;
  }
}

// The project's file or folder not writable, as for a user without the right (the tests run with
// every right): opening the file for writing, or making a file in its folder, is refused.
struct TUnwritable final : platform::TSysCalls {
  std::string File, Folder;
  int Open(const char* path, int flags, int mode) override {
    const fs::path p(path);
    const bool writing = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0;
    if (writing &&
        (p == File || (!Folder.empty() && (flags & O_CREAT) != 0 && p.parent_path() == Folder))) {
      errno = EACCES;
      return -1;
    }
    return TSysCalls::Open(path, flags, mode);
  }
};

TEST_F(ProjectCommandsTest, AProjectThatCannotBeWrittenOpensReadOnlyAndSaysSo) {
  const std::string file = MakeProject("ro");
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder not writable" : "file not writable");
    TUnwritable unwritable;
    (folder ? unwritable.Folder : unwritable.File) = folder ? dir_.File("prj") : file;
    {
      platform::TSysCallsScope seam(unwritable);
      ASSERT_TRUE(commands_.Open(file));
    }
    EXPECT_EQ(boxes_.Shown.back(),
              "Read-only project: The project's file or folder is not writable: the project is "
              "opened read-only - [" +
                  file + "]");
    EXPECT_TRUE(bench_.ProjectBase.ReadOnly());
    ASSERT_TRUE(bench_.ProjectBase.PrjH);
    EXPECT_TRUE(bench_.ProjectBase.PrjH->ReadOnly);  // the project manager's mark
    EXPECT_THROW(bench_.ProjectBase.PrjH->Store(), std::exception);
    EXPECT_FALSE(platform::FileExists(dir_.File("prj/ro.und")));
    EXPECT_TRUE(commands_.Close());
  }
  // Writable again: an ordinary open.
  const std::size_t boxes = boxes_.Shown.size();
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_FALSE(bench_.ProjectBase.ReadOnly());
  EXPECT_FALSE(bench_.ProjectBase.PrjH->ReadOnly);
  EXPECT_EQ(boxes_.Shown.size(), boxes);
}

// Without the installation's class libraries: the message names the folder looked in, and the
// check, which cannot read the classes of the system library, says so instead of the store's
// internal name for the fault.
TEST_F(ProjectCommandsTest, AMissingLibraryNamesTheFolderAndTheCheckSaysWhatCannotBeRead) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, "project P is\n  import SysLib;\n" +
                                         std::string(qxtest::kTankClass) +
                                         "  structure\n    static t1: Tank(k=2.0);\nend P;\n"),
            0)
      << dir_.Read("qxlc.err");
  const std::string file = dir_.File("prj/p.qxb");
  fs::copy_file(dir_.File("p.qxl.qxb"), file);
  fs::remove(home_ + "/Lib/SysLib.qxb");
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_NE(std::find(boxes_.Shown.begin(), boxes_.Shown.end(),
                      "Error: Class library SysLib not found in " + home_ + "/Lib"),
            boxes_.Shown.end());
  qxtest::TErrorRecorder errors;
  EXPECT_FALSE(shell::RunProjectCheck(
      [&](model::TErrorList& list) { return bench_.ProjectBase.CheckProject(list); },
      bench_.ProjectBase, errors));
  ASSERT_FALSE(errors.Shown.empty());
  for (const std::string& m : errors.Shown) {
    EXPECT_EQ(m.find("ExtObjReading"), std::string::npos) << m;
  }
  // A class of a missing library read through its external reference.
  EXPECT_EQ(shell::ExceptionText(core::TqxbExtObjException(), bench_.ProjectBase),
            "An element of a class library cannot be read: its library was not found in " + home_ +
                "/Lib");
  EXPECT_EQ(shell::ExceptionText(std::runtime_error("other"), bench_.ProjectBase), "other");
}

// Closing the project, or leaving the program, while a model runs offers to stop the model: No
// keeps both, Yes stops the model and closes.
TEST_F(ProjectCommandsTest, ClosingWhileAModelRunsOffersToStopIt) {
  const std::string file = MakeProject("a");
  ASSERT_TRUE(commands_.Open(file));
  int stopped = 0;
  commands_.StopModel = [&] {
    ++stopped;
    bench_.Commands.SetModelRunning(false);
  };
  bench_.Commands.SetModelRunning(true);
  boxes_.Answers = {TMsgAnswer::No};
  EXPECT_FALSE(commands_.Close());
  EXPECT_EQ(boxes_.Shown.back(),
            "Attention !: The project can't be closed while visual model is executing.\n"
            "Stop the model and close the project?");
  EXPECT_EQ(stopped, 0);
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_TRUE(bench_.Commands.ModelRunning());

  boxes_.Answers = {TMsgAnswer::Yes};
  EXPECT_TRUE(commands_.Close());
  EXPECT_EQ(stopped, 1);
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
}

// A base holding `n` deleted objects.
void DeleteObjects(const std::string& file, int n) {
  model::TqxlBase base;
  ASSERT_TRUE(base.StartWork(file, ""));
  const char bytes[4] = {1, 2, 3, 4};
  for (int i = 0; i < n; ++i) {
    core::TObjId id = core::NilObjId;
    ASSERT_TRUE(base.CreateObj(bytes, core::otAMemo, 0, 4, id));
    ASSERT_TRUE(base.DeleteObj(id, core::otAMemo, 0));
  }
  base.EndWork(true);
}

// Compression is offered above 500 deleted objects, not at 500; a failing pack tool leaves the
// project closed with a message and its file unchanged.
TEST_F(ProjectCommandsTest, CompressionOfferAndFailure) {
  const std::string file = MakeProject("a");
  DeleteObjects(file, 500);
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_TRUE(fake_.Calls.empty());
  EXPECT_TRUE(commands_.Close());

  DeleteObjects(file, 1);
  const std::string before = Bytes(file);
  fake_.Result = {true, 1};
  boxes_.Answers = {TMsgAnswer::Yes};
  EXPECT_FALSE(commands_.Open(file));
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  ASSERT_EQ(fake_.Calls.size(), 1u);
  EXPECT_EQ(fake_.Calls[0][0], home_ + "/Bin/storepack");
  EXPECT_NE(boxes_.Shown.back().find("could not be compressed"), std::string::npos);
  EXPECT_TRUE(Bytes(file) == before);
  EXPECT_TRUE(bench_.Config->ProjectFile.empty());

  boxes_.Answers = {TMsgAnswer::No};  // refused: the project opens as it is
  EXPECT_TRUE(commands_.Open(file));
  EXPECT_EQ(fake_.Calls.size(), 1u);
}

// A layout of three windows whose middle one names an unknown type restores the other two; the
// next save numbers them 0 and 1 and drops the stale third section.
TEST_F(ProjectCommandsTest, LayoutSkipsAnUnknownWindowTypeAndTheNextSaveRenumbers) {
  dir_.Write("l.ini",
             "[PRJMAN]\nLEFT=5\nTOP=6\nHEIGHT=300\nWIDTH=250\nMAXIMIZED=0\nWINCOUNT=3\n"
             "[Window 0]\nType=winClass\nCLASS=A\n[Window 1]\nType=bogus\n"
             "[Window 2]\nType=winLib\nLIB=SysLib\n");
  platform::TIniFile ini(dir_.File("l.ini"));
  std::vector<shell::TLayoutWindow> restored;
  const shell::TPlacement p =
      shell::LoadLayout(ini, [&](const std::string& type, const std::string& section) {
        const std::string key = type == "winClass" ? "CLASS" : "LIB";
        const std::string value = ini.ReadString(section, key, "");
        restored.push_back({type, [key, value](platform::TIniFile& out, const std::string& s) {
                              out.WriteString(s, key, value);
                            }});
      });
  EXPECT_EQ(p.Left, 5);
  EXPECT_EQ(p.Width, 250);
  ASSERT_EQ(restored.size(), 2u);
  ASSERT_EQ(shell::SaveLayout(ini, p, restored), 0);
  platform::TIniFile again(dir_.File("l.ini"));
  EXPECT_EQ(again.ReadInteger("PRJMAN", "WINCOUNT", -1), 2);
  EXPECT_EQ(again.ReadString("Window 0", "CLASS", ""), "A");
  EXPECT_EQ(again.ReadString("Window 1", "Type", ""), "winLib");
  EXPECT_EQ(again.ReadString("Window 1", "LIB", ""), "SysLib");
  EXPECT_FALSE(again.SectionExists("Window 2"));
  // Defaults for a file without a layout.
  const shell::TPlacement none = shell::LoadLayout(platform::TIniFile(dir_.File("none.ini")), {});
  EXPECT_EQ(none.Height, 180);
  EXPECT_EQ(none.Width, 200);
  EXPECT_FALSE(none.Maximized);
}

// The reading after the opening (here the windows that come with the project) meets a kernel error:
// it leaves no call; the project goes again with the opening error, writing nothing beside it,
// and is neither remembered nor listed among the recent projects.
TEST_F(ProjectCommandsTest, AKernelErrorInTheReadingAfterTheOpeningClosesTheProjectAgain) {
  const std::string good = MakeProject("good");
  const std::string bad = MakeProject("bad");
  ASSERT_TRUE(commands_.Open(good));
  const std::vector<std::string> history = bench_.Config->History;
  bool abandoned = false;
  commands_.AfterOpen = [this] {
    if (bench_.Config->ProjectFile.find("bad") == std::string::npos) return;
    char buf[4] = {};
    bench_.ProjectBase.ReadObj(60 + (1119u << 16), core::otChStr, 0, buf, 1);  // outside the file
    FAIL() << "the id outside the file was read";
  };
  commands_.AbandonOpen = [&abandoned] { abandoned = true; };
  ASSERT_TRUE(commands_.Close());
  const std::vector<std::string> closed = bench_.Config->History;
  bool opened = true;
  EXPECT_NO_THROW(opened = commands_.Open(bad));
  EXPECT_FALSE(opened);
  EXPECT_TRUE(abandoned);
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(boxes_.Shown.back(),
            "Project opening error: File is not a project database or is damaged - [" + bad + "]");
  EXPECT_EQ(bench_.Config->ProjectFile, "");
  // Nor is it offered to reopen any more.
  std::vector<std::string> listed = closed;
  listed.erase(std::remove(listed.begin(), listed.end(), bad), listed.end());
  EXPECT_EQ(bench_.Config->History, listed);
  EXPECT_EQ(platform::TRegistry().ReadString("\\SOFTWARE\\dranet\\qx30", "PRJ", "?"), "");
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/bad.und")));
  // The good one opens as before.
  EXPECT_TRUE(commands_.Open(good));
}

// A damaged project whose reading then fails gets one box, the opening error, which also says what
// the reading met; no "Damaged project" box comes before it.
TEST_F(ProjectCommandsTest, ADamagedProjectThatThenFailsToOpenGetsOneBox) {
  const std::string bad = MakeProject("bad");
  core::TObjId library = core::NilObjId;
  {
    model::tQXP base;
    ASSERT_TRUE(base.StartWork(bad, ""));
    ASSERT_GT(base.LL->Count(), 0);
    library = base.LL->GetItemObject(1)->Id();
    base.EndWork(false);
  }
  // Every reference to the library entry made to lead outside the file.
  std::string bytes = Bytes(bad);
  const core::TObjId outside = 60 + (1119u << 16);
  int replaced = 0;
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    core::TObjId id = 0;
    std::memcpy(&id, bytes.data() + at, 4);
    if (id != library) continue;
    std::memcpy(bytes.data() + at, &outside, 4);
    ++replaced;
  }
  ASSERT_GT(replaced, 0);
  ASSERT_EQ(platform::WriteFileAtomically(bad, bytes), 0);
  commands_.AfterOpen = [this] {
    char buf[4] = {};
    bench_.ProjectBase.ReadObj(60 + (1119u << 16), core::otChStr, 0, buf, 1);  // outside the file
  };
  const std::size_t before = boxes_.Shown.size();
  EXPECT_FALSE(commands_.Open(bad));
  ASSERT_EQ(boxes_.Shown.size(), before + 1) << boxes_.Shown.back();
  const std::string& box = boxes_.Shown.back();
  EXPECT_EQ(box.rfind("Project opening error: File is not a project database or is damaged - [" +
                          bad + "]\nReading the project met damage: ",
                      0),
            0u)
      << box;
  EXPECT_EQ(box.find("Damaged project"), std::string::npos) << box;
}

// Damage that the workbench's opening refuses with "Project opening error" (references of the
// project's records redirected outside the file or to a record of another kind): the project
// check run on the same file reports it as damaged, never as sound.
TEST_F(ProjectCommandsTest, WhatTheOpeningRefusesTheCheckReportsAsDamaged) {
  const std::string good = MakeProject("good");
  core::TObjId library = core::NilObjId, classes = core::NilObjId, constants = core::NilObjId;
  core::TObjId functions = core::NilObjId;
  {
    model::tQXP base;
    ASSERT_TRUE(base.StartWork(good, ""));
    ASSERT_GT(base.LL->Count(), 0);
    library = base.LL->GetItemObject(1)->Id();
    classes = base.CL->Id();
    constants = base.CNL->Id();
    functions = base.FPL->Id();
    base.EndWork(false);
  }
  const core::TObjId outside = 60 + (1119u << 16);
  const struct {
    const char* what;
    core::TObjId from, to;
  } cases[] = {{"the class list leads outside the file", classes, outside},
               {"the list of constants leads outside the file", constants, outside},
               {"the list of functions leads to the library entry", functions, library}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = dir_.File("prj/bad.qxb");
    std::string bytes = Bytes(good);
    int replaced = 0;
    for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
      core::TObjId id = 0;
      std::memcpy(&id, bytes.data() + at, 4);
      if (id != c.from) continue;
      std::memcpy(bytes.data() + at, &c.to, 4);
      ++replaced;
    }
    ASSERT_GT(replaced, 0);
    ASSERT_EQ(platform::WriteFileAtomically(bad, bytes), 0);
    fs::remove(bad + ".und");
    boxes_.Shown.clear();
    EXPECT_FALSE(commands_.Open(bad));
    ASSERT_FALSE(boxes_.Shown.empty());
    EXPECT_EQ(boxes_.Shown.back().rfind("Project opening error: ", 0), 0u) << boxes_.Shown.back();
    std::string line;
    std::istringstream none;
    EXPECT_EQ(tools::RunCheck({"/B" + bad}, none, line), tools::kCheckDamaged) << line;
    EXPECT_EQ(line.find("qxb_Error"), std::string::npos) << line;
  }
}

TEST_F(ProjectCommandsTest, ReopenCaptionGivesExactlyThePath) {
  for (const auto& [caption, file] : std::vector<std::pair<std::string, std::string>>{
           {"3: /x/y z.qxb", "/x/y z.qxb"}, {"10: /a:b.qxb", "/a:b.qxb"}, {"1: ", ""}})
    EXPECT_EQ(shell::TProjectCommands::ReopenFileOf(caption), file) << caption;
}

TEST_F(ProjectCommandsTest, SaveAsNames) {
  for (const auto& [given, file] : std::vector<std::pair<std::string, std::string>>{
           {"/p/b", "/p/b.qxb"}, {"/p.d/b", "/p.d/b.qxb"}, {"/p/b.x", "/p/b.x"}})
    EXPECT_EQ(shell::TProjectCommands::SaveAsFileOf(given), file) << given;
}

TEST_F(ProjectCommandsTest, SaveAsCopiesAndOpensTheCopyAndRefusesTheOpenFile) {
  const std::string file = MakeProject("a");
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_FALSE(commands_.SaveAs(dir_.File("prj/a.qxb")));
  EXPECT_NE(boxes_.Shown.back().find("its own file"), std::string::npos);
  EXPECT_EQ(bench_.Config->ProjectFile, file);

  dir_.Write("prj/a_em.ini", "x=1\n");
  dir_.Write("prj/a.ini", "[GENERAL]\nModelType=1\n");
  EXPECT_TRUE(commands_.SaveAs(dir_.File("prj/b")));
  EXPECT_EQ(bench_.Config->ProjectFile, dir_.File("prj/b.qxb"));
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(bench_.ProjectOptions->ModelType, 1);  // the old project's settings came along
  EXPECT_EQ(dir_.Read("prj/b_em.ini"), "x=1\n");
}

// A project opened read-only is saved under a new name from its file (only read); a copy that
// cannot be made names its cause and leaves the project open.
TEST_F(ProjectCommandsTest, SaveAsOfAReadOnlyProjectCopiesItsFileAndAFailedCopyNamesItsCause) {
  const std::string file = MakeProject("ro");
  TUnwritable unwritable;
  unwritable.File = file;
  {
    platform::TSysCallsScope seam(unwritable);
    ASSERT_TRUE(commands_.Open(file));
  }
  ASSERT_TRUE(bench_.ProjectBase.ReadOnly());
  fs::create_directories(dir_.File("prj/blocked.qxb"));
  EXPECT_FALSE(commands_.SaveAs(dir_.File("prj/blocked.qxb")));
  EXPECT_EQ(boxes_.Shown.back(), "Save project as: The project could not be copied to " +
                                     dir_.File("prj/blocked.qxb") + ": Is a directory");
  EXPECT_EQ(bench_.Config->ProjectFile, file);
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());

  EXPECT_TRUE(commands_.SaveAs(dir_.File("prj/copy")));
  EXPECT_EQ(bench_.Config->ProjectFile, dir_.File("prj/copy.qxb"));
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_FALSE(bench_.ProjectBase.ReadOnly());
  EXPECT_EQ(Bytes(dir_.File("prj/copy.qxb")), Bytes(file));
}

// Another program writes into the file of a project opened read-only, or puts another project in
// its place: Save As copies nothing, says why, and the project stays open at its name.
TEST_F(ProjectCommandsTest, SaveAsOfAReadOnlyProjectWhoseFileAnotherProgramChangedCopiesNothing) {
  const std::string other = MakeProject("other");
  int made = 0;
  for (const char* change : {"other project copied over", "other project renamed over"}) {
    SCOPED_TRACE(change);
    const std::string file = MakeProject("ro" + std::to_string(++made));
    TUnwritable unwritable;
    unwritable.File = file;
    {
      platform::TSysCallsScope seam(unwritable);
      ASSERT_TRUE(commands_.Open(file));
    }
    ASSERT_TRUE(bench_.ProjectBase.ReadOnly());
    if (std::string(change) == "other project copied over") {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << Bytes(other) << "more";
    } else {
      fs::copy_file(other, file + ".tmp", fs::copy_options::overwrite_existing);
      fs::rename(file + ".tmp", file);
    }
    EXPECT_FALSE(commands_.SaveAs(dir_.File("prj/copy")));
    EXPECT_EQ(boxes_.Shown.back(), "Save project as: The project could not be copied to " +
                                       dir_.File("prj/copy.qxb") + ": " +
                                       shell::kMsgFileChangedNoCopy);
    EXPECT_FALSE(fs::exists(dir_.File("prj/copy.qxb")));
    EXPECT_EQ(bench_.Config->ProjectFile, file);
    EXPECT_TRUE(bench_.ProjectBase.IsOpen());
    ASSERT_TRUE(commands_.Close());
  }
}

// A disk with no room left: every write is refused with ENOSPC.
struct TNoSpace final : platform::TSysCalls {
  std::int64_t Write(int, const void*, std::size_t) override { return Refuse(); }
  std::int64_t PWrite(int, const void*, std::size_t, std::int64_t) override { return Refuse(); }
  std::int64_t PWriteV(int, const platform::TIoBuffer*, int, std::int64_t) override {
    return Refuse();
  }
  static std::int64_t Refuse() {
    errno = ENOSPC;
    return -1;
  }
};

// A save that cannot be written says so with the file and the cause, and the project stays open
// and changed; a close whose save fails closes nothing (the project manager does not go); a close
// without saving goes, and the project opens again as it was last saved.
TEST_F(ProjectCommandsTest, AFailedSaveSaysWhyAndAClosingSaveThatFailsKeepsTheProject) {
  const std::string file = MakeProject("a");
  ASSERT_TRUE(commands_.Open(file));
  const std::int32_t saved = bench_.ProjectBase.CNL->Count();
  int closing = 0;
  commands_.BeforeClose = [&] { ++closing; };
  bench_.ProjectBase.CNL->DeleteAllItems();  // a change
  ASSERT_TRUE(bench_.ProjectBase.IsChanged());
  const std::string notSaved = "Project saving error: The project " + file +
                               " was not saved: " + std::strerror(ENOSPC) + "\n" +
                               shell::kMsgSaveAgainOrSaveAs;
  {
    TNoSpace full;
    platform::TSysCallsScope seam(full);
    EXPECT_FALSE(commands_.Save());
    EXPECT_EQ(boxes_.Shown.empty() ? "" : boxes_.Shown.back(), notSaved);
    EXPECT_TRUE(bench_.ProjectBase.IsOpen());
    EXPECT_TRUE(bench_.ProjectBase.IsChanged());
    EXPECT_TRUE(bench_.Commands.Enabled(shell::TCommand::ProjectSave));
    boxes_.Answers = {TMsgAnswer::Yes};
    EXPECT_FALSE(commands_.Close());
    EXPECT_EQ(boxes_.Shown.empty() ? "" : boxes_.Shown.back(), notSaved);
    EXPECT_EQ(closing, 0);
    EXPECT_TRUE(bench_.ProjectBase.IsOpen());
    EXPECT_EQ(bench_.Config->ProjectFile, file);
  }
  boxes_.Answers = {TMsgAnswer::No};
  EXPECT_TRUE(commands_.Close());
  EXPECT_EQ(closing, 1);
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  const std::size_t boxes = boxes_.Shown.size();
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_EQ(boxes_.Shown.size(), boxes) << boxes_.Shown.back();
  EXPECT_EQ(bench_.ProjectBase.CNL->Count(), saved);
  EXPECT_FALSE(bench_.ProjectBase.IsChanged());
}

// A save whose sync fails leaves the base taking no more writes: its box and the next save's say
// that only Save As keeps the changes, and Save As copies them.
TEST_F(ProjectCommandsTest, ASaveWhoseSyncFailedOffersOnlySaveAsAndSaveAsKeepsTheChanges) {
  const std::string file = MakeProject("a");
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(bench_.ProjectBase.PrjH);
  const std::string saved = bench_.ProjectBase.PrjH->Name->Value();
  bench_.ProjectBase.PrjH->Name->SetValue("Renamed");  // a change
  bench_.ProjectBase.PrjH->Store();
  struct TFailingSync final : platform::TSysCalls {
    int FDataSync(int) override {
      errno = EIO;
      return -1;
    }
  } failing;
  {
    platform::TSysCallsScope seam(failing);
    EXPECT_FALSE(commands_.Save());
  }
  const std::string head = "Project saving error: The project " + file + " was not saved: " +
                           std::strerror(EIO) + "\n";
  EXPECT_EQ(boxes_.Shown.empty() ? "" : boxes_.Shown.back(), head + shell::kMsgSaveAsOnly);
  EXPECT_FALSE(commands_.Save());
  EXPECT_EQ(boxes_.Shown.empty() ? "" : boxes_.Shown.back(), head + shell::kMsgSaveAsOnly);
  EXPECT_TRUE(commands_.SaveAs(dir_.File("prj/b.qxb"))) << boxes_.Shown.back();
  EXPECT_EQ(bench_.Config->ProjectFile, dir_.File("prj/b.qxb"));
  ASSERT_TRUE(bench_.ProjectBase.PrjH);
  EXPECT_EQ(bench_.ProjectBase.PrjH->Name->Value(), "Renamed");
  EXPECT_TRUE(commands_.Close());
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(bench_.ProjectBase.PrjH);
  EXPECT_EQ(bench_.ProjectBase.PrjH->Name->Value(), saved);  // the old file: its last save
}

TEST_F(ProjectCommandsTest, CloseQuestionCancelKeepsTheProjectOpenAndNoRestoresModelSettings) {
  const std::string file = MakeProject("a");
  dir_.Write("prj/a_em.ini", "v=Dev_1.x\n");
  ASSERT_TRUE(commands_.Open(file));  // the model settings' backup is made here
  dir_.Write("prj/a_em.ini", "v=Dev_9.x\n");
  bench_.ProjectBase.CNL->DeleteAllItems();  // a change
  ASSERT_TRUE(bench_.ProjectBase.IsChanged());
  boxes_.Answers = {TMsgAnswer::Cancel};
  EXPECT_FALSE(commands_.Close());
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  boxes_.Answers = {TMsgAnswer::No};
  EXPECT_TRUE(commands_.Close());
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(dir_.Read("prj/a_em.ini"), "v=Dev_1.x\n");
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/a_em.bak")));
}

// The compiler's failure branches: the old project opens again unchanged and no backup is made.
// Closing removes the built model programs from the model folder unless the project keeps them
// (qxsAuto); nothing else there is touched, and a refused close removes nothing.
TEST_F(ProjectCommandsTest, CloseRemovesOnlyTheModelProductsUnlessTheProjectKeepsThem) {
  const std::string file = MakeProject("a");
  const std::vector<std::string> products = {"prj/Tmp/model", "prj/Tmp/libqxs_hmod.so"};
  const std::vector<std::string> others = {"prj/Tmp/model.dpr", "prj/Tmp/model.pas",
                                           "prj/Tmp/notes.txt", "prj/model"};
  auto writeAll = [&] {
    fs::create_directories(dir_.File("prj/Tmp"));
    for (const auto& list : {products, others})
      for (const std::string& f : list) dir_.Write(f, "x");
  };
  auto exist = [&](const std::vector<std::string>& list) {
    std::vector<bool> out;
    for (const std::string& f : list) out.push_back(platform::FileExists(dir_.File(f)));
    return out;
  };
  const std::vector<bool> all(2, true), none(2, false), allOthers(others.size(), true);

  // A refused close keeps them; the close that goes through removes the products only.
  ASSERT_TRUE(commands_.Open(file));
  writeAll();
  bench_.ProjectBase.CNL->DeleteAllItems();  // a change
  boxes_.Answers = {TMsgAnswer::Cancel};
  ASSERT_FALSE(commands_.Close());
  EXPECT_EQ(exist(products), all);
  boxes_.Answers = {TMsgAnswer::No};
  ASSERT_TRUE(commands_.Close());
  EXPECT_EQ(exist(products), none);
  EXPECT_EQ(exist(others), allOthers);

  // A project that keeps its model programs.
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_NE(bench_.ProjectOptions, nullptr);
  bench_.ProjectOptions->qxsAuto = true;
  writeAll();
  ASSERT_TRUE(commands_.Close());
  EXPECT_EQ(exist(products), all);

  // A folder of the product's name is not a product; without a model folder none is made.
  fs::remove_all(dir_.File("prj/Tmp"));
  fs::create_directories(dir_.File("prj/Tmp/model"));
  ASSERT_TRUE(commands_.Open(file));
  bench_.ProjectOptions->qxsAuto = false;
  ASSERT_TRUE(commands_.Close());
  EXPECT_TRUE(fs::is_directory(dir_.File("prj/Tmp/model")));
  fs::remove_all(dir_.File("prj/Tmp"));
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(commands_.Close());
  EXPECT_FALSE(fs::exists(dir_.File("prj/Tmp")));
}

TEST_F(ProjectCommandsTest, ImportFailureReopensTheOldProject) {
  const std::string file = MakeProject("a");
  const std::string before = Bytes(file);
  dir_.Write("prj/t.qxl", "project T is\nend T;\n");
  struct TCase {
    shell::TRunResult result;
    bool writesOutput;
  };
  for (const TCase& c : {TCase{{false, 2}, false}, TCase{{true, 1}, true}, TCase{{true, 0}, false}}) {
    ASSERT_TRUE(commands_.Open(file));
    fake_.Result = c.result;
    fake_.Act = [&](const std::vector<std::string>& argv) {
      EXPECT_FALSE(bench_.ProjectBase.IsOpen());  // the child never finds the base held
      // The compiler writes its base beside the text it reads.
      if (c.writesOutput) platform::WriteFileAtomically(argv[1].substr(2) + ".qxb", "partial");
    };
    EXPECT_FALSE(commands_.Import(dir_.File("prj/t.qxl")));
    EXPECT_EQ(boxes_.Shown.back().rfind(
                  "Import failed: The project was not imported from " + dir_.File("prj/t.qxl"), 0),
              0u)
        << boxes_.Shown.back();
    EXPECT_TRUE(bench_.ProjectBase.IsOpen());
    EXPECT_EQ(bench_.Config->ProjectFile, file);
    EXPECT_FALSE(platform::FileExists(dir_.File("prj/a.bak")));
    EXPECT_TRUE(commands_.Close());
    EXPECT_TRUE(Bytes(file) == before);
    EXPECT_FALSE(platform::FileExists(dir_.File("prj/t.qxl.qxb")));
  }
  // The compiler reads a copy of the text in the private temporary folder, which goes again.
  ASSERT_FALSE(fake_.Calls.empty());
  const std::string copy = fake_.Calls.front().at(1).substr(2);
  EXPECT_EQ(fake_.Calls.front().at(0), home_ + "/Bin/qxlc");
  EXPECT_EQ(copy.rfind(platform::UserTempDir() + "/", 0), 0u) << copy;
  EXPECT_EQ(fs::path(copy).filename(), "t.qxl");
  EXPECT_FALSE(platform::FileExists(copy));
  EXPECT_FALSE(platform::FileExists(copy + ".qxb"));
}

TEST_F(ProjectCommandsTest, ImportWithTheRealCompilerReplacesTheProjectAndKeepsABackup) {
  const std::string file = MakeProject("a");
  const std::string before = Bytes(file);
  shell::TSystemRunner real;
  bench_.Runner = &real;
  dir_.Write("prj/t.qxl",
             "project T is\n  import SysLib;\n  constant\n    k: double := 1.0;\nend T;\n");
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_TRUE(commands_.Import(dir_.File("prj/t.qxl"))) << ::testing::PrintToString(boxes_.Shown);
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_TRUE(Bytes(dir_.File("prj/a.bak")) == before);
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/t.qxl.qxb")));
  EXPECT_GT(bench_.ProjectBase.CNL->Count(), 0);
}

// The backup Import keeps is named after the project's stem: when another project beside has
// the same stem, a backup there may be that project's, and Import refuses to replace it with a box
// naming the other project, running no compiler and changing nothing. The project's own copies
// under the stem (the old base of a conversion, the autosave's numbered copies) are no other
// project, and without a backup there is nothing to lose.
TEST_F(ProjectCommandsTest, ImportKeepsABackupAnotherProjectOfTheSameNameMayOwn) {
  const std::string file = MakeProject("a");
  const std::string before = Bytes(file);
  const std::string backup = dir_.File("prj/a.bak");
  dir_.Write("prj/t.qxl",
             "project T is\n  import SysLib;\n  constant\n    k: double := 1.0;\nend T;\n");
  shell::TSystemRunner real;
  bench_.Runner = &real;
  const struct {
    const char* name;
    const char* beside;  // a copy of the project under this name, "" for none
    bool withBackup;
    bool refused;
  } cases[] = {
      {"another project of the same stem", "a.xyz", true, true},
      {"another project without an extension", "a", true, true},
      {"no backup yet", "a.xyz", false, false},
      {"the old base of a conversion", "a.old", true, false},
      {"an autosave copy", "a.1", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a.xyz", "a", "a.old", "a.1"})
      fs::remove(dir_.File("prj/" + std::string(name)));
    ASSERT_EQ(platform::WriteFileAtomically(file, before), 0);
    const std::string other = dir_.File("prj/" + std::string(c.beside));
    ASSERT_EQ(platform::WriteFileAtomically(other, before), 0);
    fs::remove(backup);
    const std::string kept = "the other project's old state";
    if (c.withBackup) {
      ASSERT_EQ(platform::WriteFileAtomically(backup, kept), 0);
    }
    ASSERT_TRUE(commands_.Open(file));
    boxes_.Shown.clear();
    EXPECT_EQ(commands_.Import(dir_.File("prj/t.qxl")), !c.refused)
        << ::testing::PrintToString(boxes_.Shown);
    EXPECT_TRUE(bench_.ProjectBase.IsOpen());
    EXPECT_EQ(bench_.Config->ProjectFile, file);
    ASSERT_TRUE(commands_.Close());
    if (c.refused) {
      ASSERT_EQ(boxes_.Shown.size(), 1u);
      const std::string& box = boxes_.Shown.front();
      EXPECT_EQ(box.rfind("Import failed: The project was not imported from " +
                              dir_.File("prj/t.qxl") + ": the backup " + backup,
                          0),
                0u)
          << box;
      EXPECT_NE(box.find("the project " + other + " beside it"), std::string::npos) << box;
      EXPECT_EQ(Bytes(backup), kept);
      EXPECT_TRUE(Bytes(file) == before);
    } else {
      EXPECT_TRUE(boxes_.Shown.empty()) << ::testing::PrintToString(boxes_.Shown);
      EXPECT_TRUE(Bytes(backup) == before);
      EXPECT_FALSE(Bytes(file) == before);
    }
    EXPECT_TRUE(Bytes(other) == before);
    EXPECT_FALSE(platform::FileExists(dir_.File("prj/t.qxl.qxb")));
  }
}

// A text the compiler refuses: the old project opens again unchanged and the user is told why,
// with the compiler's first message and its line.
TEST_F(ProjectCommandsTest, AFailedImportSaysSoWithTheCompilersFirstMessage) {
  const std::string file = MakeProject("a");
  const std::string before = Bytes(file);
  shell::TSystemRunner real;
  bench_.Runner = &real;
  const std::string text = dir_.File("prj/t.qxl");
  dir_.Write("prj/t.qxl",
             "project T is\n  import SysLib;\n  constant\n    k: double := ;\nend T;\n");
  ASSERT_TRUE(commands_.Open(file));
  const std::size_t shown = boxes_.Shown.size();
  EXPECT_FALSE(commands_.Import(text));
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_TRUE(Bytes(file) == before);
  ASSERT_EQ(boxes_.Shown.size(), shown + 1) << ::testing::PrintToString(boxes_.Shown);
  const std::string prefix =
      "Import failed: The project was not imported from " + text + ": " + text + ":4:";
  EXPECT_EQ(boxes_.Shown.back().rfind(prefix, 0), 0u) << boxes_.Shown.back();
  EXPECT_GT(boxes_.Shown.back().size(), prefix.size() + 4) << boxes_.Shown.back();
}

// The recompiled base "tmp.qxl.qxb" takes the project's place and the old one is kept as ".bak";
// without it the project opens again unchanged and the failure is reported.
TEST_F(ProjectCommandsTest, ReplaceProjectPutsTheRecompiledBaseInPlace) {
  const std::string file = MakeProject("a");
  const std::string before = Bytes(file);
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_FALSE(commands_.ReplaceProject());
  EXPECT_EQ(boxes_.Shown.back().rfind("Project replacement error: ", 0), 0u);
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_TRUE(Bytes(file) == before);

  fs::copy_file(file, dir_.File("prj/tmp.qxl.qxb"));
  {
    model::TqxlBase other;
    ASSERT_TRUE(other.StartWork(dir_.File("prj/tmp.qxl.qxb"), ""));
    other.CNL->DeleteAllItems();
    other.PrjH->Name->SetValue("Other");
    other.PrjH->Store();
    other.EndWork(true);
  }
  const std::string fresh = Bytes(dir_.File("prj/tmp.qxl.qxb"));
  EXPECT_TRUE(commands_.ReplaceProject());
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_TRUE(Bytes(dir_.File("prj/a.bak")) == before);
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/tmp.qxl.qxb")));
  EXPECT_TRUE(commands_.Close());
  EXPECT_TRUE(Bytes(file) == fresh);
}

TEST_F(ProjectCommandsTest, ReplaceKeepingNeverLeavesTheProjectNameEmpty) {
  dir_.Write("prj/p.qxb", "old");
  dir_.Write("prj/p.bak", "older");
  // A missing new base leaves everything as it was.
  EXPECT_NE(shell::TProjectCommands::ReplaceKeeping(dir_.File("prj/p.qxb"), dir_.File("prj/n.qxb"),
                                                     dir_.File("prj/p.bak")),
            "");
  EXPECT_EQ(dir_.Read("prj/p.qxb"), "old");
  dir_.Write("prj/n.qxb", "new");
  EXPECT_EQ(shell::TProjectCommands::ReplaceKeeping(dir_.File("prj/p.qxb"), dir_.File("prj/n.qxb"),
                                                     dir_.File("prj/p.bak")),
            "");
  EXPECT_EQ(dir_.Read("prj/p.qxb"), "new");
  EXPECT_EQ(dir_.Read("prj/p.bak"), "old");
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/n.qxb")));
  // A rename that fails (the target is a folder) is reported and the project stays.
  dir_.Write("prj/n.qxb", "new2");
  fs::create_directories(dir_.File("prj/q.qxb/inner"));
  EXPECT_NE(shell::TProjectCommands::ReplaceKeeping(dir_.File("prj/q.qxb"), dir_.File("prj/n.qxb"),
                                                     dir_.File("prj/q.bak")),
            "");
  EXPECT_TRUE(fs::is_directory(dir_.File("prj/q.qxb")));
}

TEST_F(ProjectCommandsTest, ConversionAndCompressionFailuresKeepTheProject) {
  const std::string file = MakeProject("a");
  const std::string before = Bytes(file);
  fake_.Result = {true, 1};
  EXPECT_FALSE(commands_.ConvertOldBase(file));
  EXPECT_TRUE(Bytes(file) == before);
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/a_xxx.qxb")));
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/a.old")));
  EXPECT_EQ(fake_.Calls.back(),
            (std::vector<std::string>{home_ + "/Bin/storecopy", "/1" + file,
                                      "/2" + dir_.File("prj/a_xxx.qxb"), "/H"}));
  EXPECT_FALSE(commands_.Compress(file));
  EXPECT_EQ(fake_.Calls.back(),
            (std::vector<std::string>{home_ + "/Bin/storepack", "/B" + file, "/H", "/Sqx30"}));
  EXPECT_TRUE(Bytes(file) == before);
}

TEST_F(ProjectCommandsTest, ConversionAndCompressionWithTheRealTools) {
  const std::string file = MakeProject("a");
  shell::TSystemRunner real;
  bench_.Runner = &real;
  dir_.Write("prj/a.bak", "stale");
  EXPECT_TRUE(commands_.Compress(file)) << ::testing::PrintToString(boxes_.Shown);
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/a.bak")));
  EXPECT_TRUE(platform::FileOpensExclusively(file));

  const std::string before = Bytes(file);
  EXPECT_TRUE(commands_.ConvertOldBase(file)) << ::testing::PrintToString(boxes_.Shown);
  EXPECT_TRUE(Bytes(dir_.File("prj/a.old")) == before);
  EXPECT_FALSE(Bytes(file) == before);
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/a_xxx.qxb")));
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/a_xxx.qxb.und")));
  EXPECT_EQ(boxes_.Shown.back(), "Successful conversion: Old copy saved with extention \".old\"");
}

// A project with content, compiled by the real compiler, survives compression and conversion by
// the real tools: it opens afterwards through the model layer with no conversion offered (the
// scripted boxes fail on any question) and its class and constant are still there.
TEST_F(ProjectCommandsTest, PackedAndConvertedProjectsOpenWithTheirContent) {
  const std::string file = MakeProject("a");
  shell::TSystemRunner real;
  bench_.Runner = &real;
  dir_.Write("prj/t.qxl", "project T is\n  import SysLib;\n  constant\n    k: double := 1.0;\n" +
                              std::string(qxtest::kTankClass) + "end T;\n");
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(commands_.Import(dir_.File("prj/t.qxl"))) << ::testing::PrintToString(boxes_.Shown);
  ASSERT_TRUE(commands_.Close());
  auto expectContent = [&](const char* road) {
    ASSERT_TRUE(commands_.Open(file)) << road << ::testing::PrintToString(boxes_.Shown);
    EXPECT_TRUE(core::IsObjId(bench_.ProjectBase.FindClassId("Tank"))) << road;
    EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 1) << road;
    EXPECT_TRUE(commands_.Close()) << road;
  };
  ASSERT_TRUE(commands_.Compress(file)) << ::testing::PrintToString(boxes_.Shown);
  expectContent("packed");
  ASSERT_TRUE(commands_.ConvertOldBase(file)) << ::testing::PrintToString(boxes_.Shown);
  expectContent("converted");
}

// A base whose dictionary lacks the roots' variables (as every base made before had them) and
// that the pack tool compressed as it was, fails the version check: Open offers the conversion,
// which brings the whole content over. Compressed through the workbench, such a base keeps
// opening without the offer.
TEST_F(ProjectCommandsTest, BasesWithoutRootVariablesStillOpenWithTheirContent) {
  shell::TSystemRunner real;
  auto makeOld = [&](const std::string& name) {
    const std::string file = MakeProject(name);
    bench_.Runner = &real;
    dir_.Write("prj/" + name + ".qxl", "project T is\n  import SysLib;\n" +
                                           std::string(qxtest::kTankClass) + "end T;\n");
    EXPECT_TRUE(commands_.Open(file));
    EXPECT_TRUE(commands_.Import(dir_.File("prj/" + name + ".qxl")));
    EXPECT_TRUE(commands_.Close());
    model::tQXP base;
    EXPECT_TRUE(base.core::TQXBase::StartWork(file, ""));
    auto prj = core::MakeQXBObj<core::TPRJ>(&base);
    prj->SetId(base.GetPrjIndex());
    prj->Load();
    prj->Variables().RemoveAllItems();
    prj->Store();
    EXPECT_TRUE(base.EndWork(true));
    return file;
  };
  auto hasTank = [&] { return core::IsObjId(bench_.ProjectBase.FindClassId("Tank")); };

  const std::string packedRaw = makeOld("old");
  const shell::TRunResult run = real.RunAndWait(
      {home_ + "/Bin/storepack", "/B" + packedRaw, "/H", "/Sqx30"}, dir_.File("prj"));
  ASSERT_TRUE(run.Started && run.ExitCode == 0);
  boxes_.Answers = {TMsgAnswer::Yes};
  ASSERT_TRUE(commands_.Open(packedRaw)) << ::testing::PrintToString(boxes_.Shown);
  EXPECT_EQ(boxes_.Shown.back(), "Successful conversion: Old copy saved with extention \".old\"");
  EXPECT_TRUE(hasTank());
  ASSERT_TRUE(commands_.Close());

  const std::string packed = makeOld("older");
  ASSERT_TRUE(commands_.Compress(packed)) << ::testing::PrintToString(boxes_.Shown);
  ASSERT_TRUE(commands_.Open(packed)) << ::testing::PrintToString(boxes_.Shown);
  EXPECT_TRUE(hasTank());
}

// Renames in the test bench rewrite, at a close with saving, the model settings values that
// named the renamed elements at open (a whole value or one item of a "|" list such as
// "Plot=b1.y|b1.v"), and only those: a variable of one class reached through
// two instances is told apart by the instances above it. A close without saving brings the
// file back from its backup.
TEST_F(ProjectCommandsTest, TestBenchRenamesRewriteTheModelSettingsAtASavingClose) {
  const std::string file = MakeProject("a");
  shell::TSystemRunner real;
  bench_.Runner = &real;
  dir_.Write("prj/t.qxl", "project T is\n  import SysLib;\n" + std::string(qxtest::kTankClass) +
                              "  device class Box is\n    structure\n      static tk: Tank;\n"
                              "  end Box;\n  structure\n    static b1: Box;\n    static b2: Box;\n"
                              "    static t1: Tank;\nend T;\n");
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(commands_.Import(dir_.File("prj/t.qxl"))) << ::testing::PrintToString(boxes_.Shown);
  ASSERT_TRUE(commands_.Close());
  const std::string settings =
      "A=b1.tk.k\r\nB=b2.tk.k\r\nC=t1|t1.y|x|\r\nD=b2.tk\r\nE=b2x\r\nF=t1\r\n"
      "Plot=b2.tk.k|t1.y\r\n";
  dir_.Write("prj/a_em.ini", settings);

  // The names a test bench instance has, by its path from the test bench.
  auto rename = [&](const std::string& from, const std::string& to) {
    for (const shell::TModelName& n : shell::CollectModelNames(bench_.ProjectBase)) {
      if (n.Name != from) continue;
      auto inst = core::QXBObjCast<model::TNamedObject>(model::LoadSchemaObject(bench_.ProjectBase, n.Id));
      ASSERT_TRUE(inst);
      inst->Name->Value = to;
      inst->Store();
      return;
    }
    FAIL() << from;
  };
  ASSERT_TRUE(commands_.Open(file));
  const auto& kept = commands_.ModelNames().Names();
  // Names that are a whole value or an item of a "|" list: b1.tk.k, b2.tk, b2.tk.k, t1 and t1.y.
  ASSERT_EQ(kept.size(), 5u);
  rename("b2", "bb");
  rename("t1", "t9");
  boxes_.Answers = {TMsgAnswer::No};
  ASSERT_TRUE(commands_.Close());
  EXPECT_EQ(dir_.Read("prj/a_em.ini"), settings);

  ASSERT_TRUE(commands_.Open(file));
  rename("b2", "bb");
  rename("t1", "t9");
  boxes_.Answers = {TMsgAnswer::Yes};
  ASSERT_TRUE(commands_.Close());
  EXPECT_EQ(dir_.Read("prj/a_em.ini"),
            "A=b1.tk.k\r\nB=bb.tk.k\r\nC=t9|t9.y|x|\r\nD=bb.tk\r\nE=b2x\r\nF=t9\r\n"
            "Plot=bb.tk.k|t9.y\r\n");
}

TEST(LibraryEntryDateTest, DatesOfEntries) {
  struct TCase {
    std::string entry;
    bool reads;
  };
  const std::vector<TCase> cases = {{"Valves", true},
                                    {"Valves|31.12.2020 23:59:59", true},
                                    {"Valves|31.12.2020", true},
                                    {"Valves|2020-12-31", false},
                                    {"Valves|31.12.2020 25:00:00", false},
                                    {"Valves|31.12.2020 12:00:00 extra", false},
                                    {"Valves|", false}};
  for (const TCase& c : cases) {
    std::int64_t when = 0;
    EXPECT_EQ(shell::LibraryEntryDate(c.entry, when), c.reads) << c.entry;
  }
  std::int64_t old = 0, late = 0, day = 0;
  ASSERT_TRUE(shell::LibraryEntryDate("L", old));
  ASSERT_TRUE(shell::LibraryEntryDate("L|31.12.2020 23:59:59", late));
  ASSERT_TRUE(shell::LibraryEntryDate("L|31.12.2020", day));
  EXPECT_LT(old, day);
  EXPECT_EQ(late - day, 86399);
  EXPECT_EQ(shell::MissingLibrariesText({"A"}, "/x/Lib"), "Class library A not found in /x/Lib");
  EXPECT_EQ(shell::MissingLibrariesText({"A", "B"}, "/x/Lib, /y"),
            "Class libraries A, B not found in /x/Lib, /y");
}

// The library check at open and the renewal it leads to: a used library whose file became newer
// than the project's entry posts WM_RENEWPROJECT; the renewal recompiles the project from its
// text with the real compiler (a user's "tmp.qxl" stays untouched) and the renewed project asks
// no more. A failed compilation reopens the old project and skips the next check once; a missing
// library is named at open.
TEST_F(ProjectCommandsTest, NewerLibraryLeadsToARenewalOfTheProject) {
  shell::TSystemRunner real;
  dir_.Write("Valves.qxl", "project Valves is\n  import SysLib;\n  device class Check is\n"
                           "    parameter\n      p: double := 1.0;\n  end Check;\nend Valves;\n");
  const std::string lib = home_ + "/Lib/Valves.qxb";
  const shell::TRunResult made = real.RunAndWait(
      {QX_QXLC_PROGRAM, "/M" + dir_.File("Valves.qxl"), "/P" + lib}, dir_.Path());
  ASSERT_TRUE(made.Started && made.ExitCode == 0);
  const std::string file = MakeProject("a");
  bench_.Runner = &real;
  qxtest::TPostedMessages main;
  bench_.MainWindow = &main;
  dir_.Write("prj/t.qxl", "project T is\n  import SysLib, Valves;\n  structure\n"
                          "    static v: Valves.Check;\nend T;\n");
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(commands_.Import(dir_.File("prj/t.qxl"))) << ::testing::PrintToString(boxes_.Shown);
  EXPECT_EQ(commands_.ChangedLibraries(), "");
  EXPECT_TRUE(main.Posted.empty());
  ASSERT_TRUE(commands_.Close());

  auto touchLibrary = [&](int seconds) {
    struct stat st {};
    ASSERT_EQ(::stat(lib.c_str(), &st), 0);
    const std::time_t t = st.st_mtime + seconds;
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, lib.c_str(), times, 0), 0);
  };
  touchLibrary(3600);
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_EQ(commands_.ChangedLibraries(), "Valves");
  EXPECT_EQ(main.Posted, (std::vector<int>{shell::WM_RENEWPROJECT}));

  // No: nothing happens. A failing compiler: the old project again, and no question at its open.
  boxes_.Answers = {TMsgAnswer::No};
  EXPECT_FALSE(commands_.RenewProject());
  TFakeRunner failing;
  failing.Result = {true, 1};
  bench_.Runner = &failing;
  const std::string before = Bytes(file);
  boxes_.Answers = {TMsgAnswer::Yes};
  EXPECT_FALSE(commands_.RenewProject());
  ASSERT_EQ(failing.Calls.size(), 1u);
  EXPECT_EQ(failing.Calls[0].back(), "/H");
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_TRUE(Bytes(file) == before);
  EXPECT_EQ(main.Posted.size(), 1u);
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/tmp.qxl")));

  // The real compiler: the renewed project keeps its instance and is dated anew.
  ASSERT_TRUE(commands_.Close());
  bench_.Runner = &real;
  dir_.Write("prj/tmp.qxl", "mine");
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_EQ(main.Posted.size(), 2u);
  boxes_.Answers = {TMsgAnswer::Yes};
  EXPECT_TRUE(commands_.RenewProject()) << ::testing::PrintToString(boxes_.Shown);
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(commands_.ChangedLibraries(), "");
  EXPECT_EQ(main.Posted.size(), 2u);
  EXPECT_TRUE(Bytes(dir_.File("prj/a.bak")) == before);
  EXPECT_EQ(dir_.Read("prj/tmp.qxl"), "mine");
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/tmp1.qxl")));
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/tmp1.qxl.qxb")));
  EXPECT_EQ(shell::CollectModelNames(bench_.ProjectBase).size(), 2u);  // v and v.p
  ASSERT_TRUE(commands_.Close());

  fs::rename(lib, home_ + "/Lib/Valves.old");
  boxes_.Shown.clear();
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_EQ(boxes_.Shown, (std::vector<std::string>{"Error: Class library Valves not found in " +
                                                    home_ + "/Lib"}));
  bench_.MainWindow = nullptr;
}

TEST(PrjManCommandsTest, CommandsOfTheSelectedNode) {
  using shell::TPrjGroup;
  struct TCase {
    TPrjGroup group;
    int child;
    std::string text;
    std::string expected;  // Add Ins Del Edit NewContinuous LabelEdit as 0/1
  };
  const std::vector<TCase> cases = {
      {TPrjGroup::Classes, -1, "Device Classes", "100010"},
      {TPrjGroup::Classes, 0, "Tank", "111111"},
      {TPrjGroup::Constants, -1, "Constants", "100010"},
      {TPrjGroup::Constants, 1, "k", "111111"},
      {TPrjGroup::Functions, 0, "f", "111110"},
      {TPrjGroup::Types, -1, "Types", "000010"},
      {TPrjGroup::TestBench, -1, "Test bench", "000110"},
      {TPrjGroup::Libraries, -1, "Class Libraries", "100010"},
      {TPrjGroup::Libraries, 0, "SysLib", "110110"},
      {TPrjGroup::Libraries, 1, "Valves", "111110"},
  };
  for (const TCase& c : cases) {
    const shell::TPrjNode node{c.group, c.child, c.text};
    const shell::TPrjCommands x = shell::PrjManCommands(&node);
    std::string got;
    for (bool b : {x.CanAdd, x.CanIns, x.CanDel, x.CanEdit, x.NewContinuous, x.LabelEdit})
      got += b ? '1' : '0';
    EXPECT_EQ(got, c.expected) << c.text;
  }
  EXPECT_FALSE(shell::PrjManCommands(nullptr).CanAdd);
  // "New continuous device class" appends to the project whatever is selected, nothing selected
  // included; a read-only project takes no class.
  EXPECT_TRUE(shell::PrjManCommands(nullptr).NewContinuous);
  const shell::TPrjNode tank{TPrjGroup::Classes, 0, "Tank"};
  EXPECT_FALSE(shell::PrjManCommands(nullptr, true).NewContinuous);
  EXPECT_FALSE(shell::PrjManCommands(&tank, true).NewContinuous);
  EXPECT_FALSE(shell::PrjManCommands(&tank, true).LabelEdit);
  EXPECT_EQ(shell::NewElementName("globConst_", 0, {}), "globConst_1");
  EXPECT_EQ(shell::NewElementName("Class_", 1, {"Class_2", "Class_3"}), "Class_4");
}

// A new constant that was saved stays: Undo after Save takes it back neither in the project nor
// in the file, and the close asks nothing.
TEST_F(ProjectCommandsTest, ProjectManagerUndoAfterSaveKeepsTheSavedProject) {
  const std::string file = MakeProject("a");
  shell::TSystemRunner real;
  bench_.Runner = &real;
  dir_.Write("prj/t.qxl", "project T is\n  import SysLib;\n  constant\n    c: double := 1.0;\n"
                          "end T;\n");
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(commands_.Import(dir_.File("prj/t.qxl"))) << ::testing::PrintToString(boxes_.Shown);
  {
    qxtest::TPostedMessages window;
    shell::TWinTemplCore core(bench_, window);
    core.EditBase = &bench_.ProjectBase;
    shell::TPrjManCore prjman(bench_, core);
    prjman.NewGlobalConstant(-1);
    ASSERT_EQ(bench_.ProjectBase.CNL->Count(), 2);
    qxtest::SaveThenUndo(bench_, core, [&] { core.Undo(); });
    EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 2);
  }
  boxes_.Shown.clear();
  ASSERT_TRUE(commands_.Close());
  EXPECT_TRUE(boxes_.Shown.empty()) << ::testing::PrintToString(boxes_.Shown);
  ASSERT_TRUE(commands_.Open(file));
  EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 2);
}

// A class renamed over its node in the project manager, by the rules the class window renames by:
// a keyword, a text that is no identifier, another class's name or a name of the class's own
// scope is refused in a box captioned "Invalid class name" and changes nothing; a free name is
// taken in one undo step of the manager, and every other editor window reloads to show it.
TEST_F(ProjectCommandsTest, ProjectManagerRenamesAClassByTheClassWindowsRules) {
  const std::string file = MakeProject("a");
  shell::TSystemRunner real;
  bench_.Runner = &real;
  dir_.Write("prj/t.qxl", "project T is\n  import SysLib;\n  device class Tank is\n"
                          "    parameter\n      k: double := 1.0;\n  end Tank;\n"
                          "  device class Other is\n  end Other;\nend T;\n");
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(commands_.Import(dir_.File("prj/t.qxl"))) << ::testing::PrintToString(boxes_.Shown);
  qxtest::TPostedMessages window, other;
  shell::TWinTemplCore core(bench_, window);
  shell::TWinTemplCore otherCore(bench_, other);
  core.EditBase = &bench_.ProjectBase;
  shell::TPrjManCore prjman(bench_, core);
  auto& base = bench_.ProjectBase;
  const core::TObjId tank = base.FindClassId("Tank");
  ASSERT_TRUE(core::IsObjId(tank));
  int child = -1;
  for (std::int32_t i = 1; i <= base.CL->Count(); ++i)
    if (core::ObjIdEqual32(base.CL->GetItemObject(i)->Id(), tank)) child = i - 1;
  ASSERT_GE(child, 0);
  const shell::TPrjNode node{shell::TPrjGroup::Classes, child, "Tank"};
  core::TScaner::LoadKeywords("QXLKW");
  const struct {
    const char* name;
    const char* box;
  } refused[] = {
      {"begin", "Invalid class name: \"begin\" is keyword"},
      {"2x", "Invalid class name: \"2x\" is not identifier"},
      {"Other", "Invalid class name: Class \"Other\" already exists"},
      {"k", "Invalid class name: Identifier redeclared: \"k\""},
  };
  for (const auto& r : refused) {
    boxes_.Shown.clear();
    EXPECT_FALSE(prjman.RenameClass(node, r.name)) << r.name;
    EXPECT_EQ(boxes_.Shown, std::vector<std::string>{r.box});
    EXPECT_EQ(base.FindClassId("Tank"), tank) << r.name;
    EXPECT_EQ(core.UndoSteps, 0) << r.name;
  }
  EXPECT_TRUE(other.Posted.empty());
  boxes_.Shown.clear();
  EXPECT_TRUE(prjman.RenameClass(node, "Gauge"));
  EXPECT_TRUE(boxes_.Shown.empty()) << ::testing::PrintToString(boxes_.Shown);
  EXPECT_EQ(base.FindClassId("Gauge"), tank);
  EXPECT_FALSE(core::IsObjId(base.FindClassId("Tank")));
  EXPECT_EQ(core.UndoSteps, 1);
  EXPECT_EQ(other.Posted, std::vector<int>{shell::WM_RELOAD});
  // A constant's node is no class: nothing is renamed.
  EXPECT_FALSE(prjman.RenameClass({shell::TPrjGroup::Constants, 0, "c"}, "Pump"));
  core.Undo();
  EXPECT_EQ(base.FindClassId("Tank"), tank);
}

// New elements and deletion on a compiled project: the names go on from the count and never
// repeat one that is there; a constant and a function are undone by one step each; a deletion
// that breaks the project is reported and undone, one that does not stays; SysLib stays.
TEST_F(ProjectCommandsTest, ProjectManagerNewElementsAndDeletion) {
  const std::string file = MakeProject("a");
  shell::TSystemRunner real;
  bench_.Runner = &real;
  dir_.Write("prj/t.qxl", "project T is\n  import SysLib;\n  constant\n    c: double := 1.0;\n"
                          "  function f(x: double) return double is\n  begin\n    return x;\n"
                          "  end f;\n  device class Tank is\n    parameter\n"
                          "      k: double := c;\n  end Tank;\nend T;\n");
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(commands_.Import(dir_.File("prj/t.qxl"))) << ::testing::PrintToString(boxes_.Shown);
  qxtest::TPostedMessages window;
  shell::TWinTemplCore core(bench_, window);
  core.EditBase = &bench_.ProjectBase;
  shell::TPrjManCore prjman(bench_, core);
  auto& base = bench_.ProjectBase;
  auto nameAt = [&](core::TqxbList& list, int i) {
    auto named = core::QXBObjCast<model::TNamedObject>(list.GetItemObject(i));
    return named ? named->Name->Value : std::string("?");
  };

  prjman.NewGlobalConstant(-1);
  prjman.NewGlobalConstant(0);  // before c
  ASSERT_EQ(base.CNL->Count(), 3);
  EXPECT_EQ(nameAt(*base.CNL, 1), "globConst_3");
  EXPECT_EQ(nameAt(*base.CNL, 2), "c");
  EXPECT_EQ(nameAt(*base.CNL, 3), "globConst_2");
  EXPECT_EQ(core.UndoSteps, 2);
  core.Undo();
  core.Undo();
  EXPECT_EQ(base.CNL->Count(), 1);

  // A class named as the next new one would be: the new one takes the number after it.
  const core::TObjId first = prjman.NewDeviceClass(-1);
  EXPECT_EQ(nameAt(*base.CL, 2), "Class_2");
  auto renamed = core::LoadQXBObj<model::TDevClass>(&base, first);
  renamed->Name->Value = "Class_3";
  renamed->Store();
  const core::TObjId second = prjman.NewDeviceClass(-1);
  EXPECT_EQ(nameAt(*base.CL, 3), "Class_4");
  EXPECT_EQ(core.UndoSteps, 0);
  auto cls = core::LoadQXBObj<model::TDevClass>(&base, second);
  EXPECT_EQ(cls->Ancestor, prjman.FindClassByQualifiedName("SysLib.CDevice"));
  EXPECT_TRUE(core::IsObjId(cls->Ancestor));
  EXPECT_EQ(core::LoadQXBObj<model::TBChart>(&base, cls->mainBC)->Owner, second);
  EXPECT_EQ(core::LoadQXBObj<model::TDevStr>(&base, cls->Structure)->Owner, second);
  // A continuous class: its main chart's inherited Init node, redefined, does "Equations_1".
  const core::TObjId cont = prjman.NewContinuousClass();
  auto contClass = core::LoadQXBObj<model::TideDevClass>(&base, cont);
  ASSERT_EQ(contClass->LCF->Count(), 1);
  auto equations = core::QXBObjCast<model::TNamedObject>(contClass->LCF->GetItemObject(1));
  ASSERT_TRUE(equations);
  EXPECT_EQ(equations->Name->Value, "Equations_1");
  auto contChart = core::LoadQXBObj<model::TBChart>(&base, contClass->mainBC);
  ASSERT_EQ(contChart->NL->Count(), 1);
  auto initNode = core::LoadQXBObj<model::TBChartNode>(&base, contChart->InitNode);
  EXPECT_EQ(initNode->Name->Value, "Init");
  EXPECT_TRUE(core::IsObjId(initNode->Ancestor));
  EXPECT_EQ(initNode->Attr, model::atDo);
  EXPECT_EQ(initNode->DoBehavior, equations->Id());
  model::TErrorList contErrors;
  EXPECT_TRUE(contClass->Check(contErrors)) << (contErrors.empty() ? "" : contErrors[0]->Msg);
  EXPECT_EQ(prjman.FindClassByQualifiedName("T.Tank"), base.FindClassId("Tank"));
  EXPECT_FALSE(core::IsObjId(prjman.FindClassByQualifiedName("Nowhere")));
  base.Save();

  using shell::TPrjGroup;
  boxes_.Answers = {TMsgAnswer::Yes};
  boxes_.Shown.clear();
  EXPECT_FALSE(prjman.Delete({TPrjGroup::Constants, 0, "c"}, false));
  EXPECT_EQ(boxes_.Shown, (std::vector<std::string>{
                              "Confirm: Do you want to delete constant \"c\" ?",
                              "Illegal operation: constant \"c\" can't be deleted"}));
  EXPECT_EQ(base.CNL->Count(), 1);
  EXPECT_EQ(nameAt(*base.CNL, 1), "c");
  EXPECT_EQ(core.UndoSteps, 0);

  boxes_.Answers = {TMsgAnswer::No, TMsgAnswer::Yes};
  EXPECT_FALSE(prjman.Delete({TPrjGroup::Functions, 0, "f"}, false));
  EXPECT_EQ(base.FPL->Count(), 1);
  EXPECT_TRUE(prjman.Delete({TPrjGroup::Functions, 0, "f"}, false));
  EXPECT_EQ(base.FPL->Count(), 0);
  EXPECT_EQ(core.UndoSteps, 1);
  core.Undo();
  EXPECT_EQ(base.FPL->Count(), 1);

  EXPECT_FALSE(prjman.Delete({TPrjGroup::Libraries, 0, "SysLib"}, false));  // asks nothing
  EXPECT_FALSE(prjman.Delete({TPrjGroup::Types, -1, "Types"}, false));
  EXPECT_EQ(base.LL->Count(), 1);
  core.CloseUndoSteps();
}

// A copy of the open project compiled while it stays open: a user's "tmp.qxl" is never
// overwritten, a failed compilation leaves no file of the road, and ReplaceProject takes the base
// the successful one made.
TEST_F(ProjectCommandsTest, ACompiledCopyOfTheProjectIsWhatReplaceProjectPutsInPlace) {
  const std::string file = MakeProject("a");
  ASSERT_TRUE(commands_.Open(file));
  dir_.Write("prj/tmp.qxl", "mine");
  std::string why;
  fake_.Result = {true, 1};
  fake_.Act = [&](const std::vector<std::string>& argv) {
    EXPECT_EQ(argv.back(), "/H");
    dir_.Write("prj/tmp1.qxl.qxb", "half");
  };
  EXPECT_EQ(commands_.CompileProjectCopy(why), "");
  EXPECT_EQ(why, "");
  ASSERT_EQ(fake_.Calls.size(), 1u);
  EXPECT_EQ(fake_.Calls[0][1], "/M" + dir_.File("prj/tmp1.qxl"));
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/tmp1.qxl")));
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/tmp1.qxl.qxb")));
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());

  fake_.Result = {true, 0};
  fake_.Act = [&](const std::vector<std::string>&) {
    fs::copy_file(file, dir_.File("prj/tmp1.qxl.qxb"));
  };
  EXPECT_EQ(commands_.CompileProjectCopy(why), dir_.File("prj/tmp1.qxl.qxb"));
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/tmp1.qxl")));
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  const std::string fresh = Bytes(dir_.File("prj/tmp1.qxl.qxb"));
  EXPECT_TRUE(commands_.ReplaceProject()) << ::testing::PrintToString(boxes_.Shown);
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/tmp1.qxl.qxb")));
  EXPECT_EQ(dir_.Read("prj/tmp.qxl"), "mine");
  EXPECT_TRUE(commands_.Close());
  EXPECT_TRUE(Bytes(file) == fresh);
}

}  // namespace

// A class dragged onto a class library that refuses it: the box says which class and library and
// what the library's kernel met, in words, never the kernel's number with its upper-cased path:
// a library file the user may not write, and one another program wrote over while the project
// was open.
TEST_F(ProjectCommandsTest, AClassExportALibraryRefusesSaysWhyInWords) {
  shell::TSystemRunner real;
  dir_.Write("Valves.qxl", "project Valves is\n  import SysLib;\n  device class Check is\n"
                           "    parameter\n      p: double := 1.0;\n  end Check;\nend Valves;\n");
  const std::string lib = home_ + "/Lib/Valves.qxb";
  const shell::TRunResult made = real.RunAndWait(
      {QX_QXLC_PROGRAM, "/M" + dir_.File("Valves.qxl"), "/P" + lib}, dir_.Path());
  ASSERT_TRUE(made.Started && made.ExitCode == 0);
  const std::string file = MakeProject("a");
  bench_.Runner = &real;
  dir_.Write("prj/t.qxl", "project T is\n  import SysLib, Valves;\n  device class Tank is\n"
                          "    parameter\n      q: double := 2.0;\n  end Tank;\n"
                          "  structure\n    static v: Valves.Check;\nend T;\n");
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(commands_.Import(dir_.File("prj/t.qxl"))) << ::testing::PrintToString(boxes_.Shown);
  ASSERT_TRUE(commands_.Close());
  enum class TLibrary { ReadOnly, WrittenOver };
  const struct {
    TLibrary library;
    const char* name;
    const char* why;
  } cases[] = {
      {TLibrary::ReadOnly, "read-only", "the file takes no changes: it is open read-only"},
      {TLibrary::WrittenOver, "written over",
       "its record type is not the one the record referring to it expects"},
  };
  const std::string head = "Error: Class Tank was not exported to library Valves: ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sound = Bytes(lib);
    if (c.library == TLibrary::ReadOnly) fs::permissions(lib, fs::perms::owner_read);
    ASSERT_TRUE(commands_.Open(file));
    if (c.library == TLibrary::WrittenOver) {
      std::string bytes = sound;
      std::fill(bytes.begin() + 4096, bytes.end(), '\x5a');
      std::ofstream(lib, std::ios::binary | std::ios::trunc) << bytes;
    }
    qxtest::TPostedMessages window;
    shell::TWinTemplCore core(bench_, window);
    core.EditBase = &bench_.ProjectBase;
    shell::TPrjManCore prjman(bench_, core);
    const core::TObjId tank = prjman.FindClassByQualifiedName("Tank");
    ASSERT_FALSE(core::IsNilObjId(tank));
    boxes_.Shown.clear();
    boxes_.Answers = {TMsgAnswer::Yes};
    EXPECT_FALSE(prjman.ExportClassToLibrary(tank, "Valves"));
    ASSERT_EQ(boxes_.Shown.size(), 2u) << ::testing::PrintToString(boxes_.Shown);
    EXPECT_EQ(boxes_.Shown[1].rfind(head, 0), 0u) << boxes_.Shown[1];
    EXPECT_NE(boxes_.Shown[1].find(c.why), std::string::npos) << boxes_.Shown[1];
    EXPECT_EQ(boxes_.Shown[1].find("qxb_Error"), std::string::npos) << boxes_.Shown[1];
    EXPECT_TRUE(commands_.Close());
    fs::permissions(lib, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(lib, std::ios::binary | std::ios::trunc) << sound;
  }
}

namespace {

// Another program's hold on a base: an exclusive lock through a descriptor of its own, as an open
// base keeps it; released when the holder goes.
class THeldFile {
 public:
  explicit THeldFile(const std::string& file) : fd_(::open(file.c_str(), O_RDONLY)) {
    EXPECT_GE(fd_, 0) << file;
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << file;
  }
  ~THeldFile() { ::close(fd_); }
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;

 private:
  int fd_;
};

// The box text without its caption.
std::string WithoutCaption(const std::string& box, const std::string& caption) {
  return box.rfind(caption + ": ", 0) == 0 ? box.substr(caption.size() + 2) : "(caption) " + box;
}

}  // namespace

// Save As and Export to QXL refuse the same names with the same words, from one rule: the open
// project's own file (also through a hard or symbolic link), its undo file, settings, model
// settings, their backup and the folder's model settings; a file another program holds open (also
// through a hard link), the undo file of one, and the settings of a project another program holds
// open. Nothing is written, the project stays open with its change, and Save then saves it.
TEST_F(ProjectCommandsTest, SaveAsAndExportRefuseTheNamesNoCommandWritesOver) {
  const std::string file = MakeProject("decay");
  const std::string held = MakeProject("q");
  fs::create_directories(dir_.File("other"));
  fs::copy_file(held, dir_.File("other/r.qxb"));
  dir_.Write("prj/decay_em.ini", "[Model]\nEndTime=1\n");
  dir_.Write("prj/decay.ini", "[GENERAL]\nModelType=0\n");
  dir_.Write("prj/model.ini", "[Model]\nEndTime=3\n");
  dir_.Write("prj/q.ini", "[GENERAL]\n");
  dir_.Write("prj/q_em.ini", "[Model]\nEndTime=2\n");
  dir_.Write("prj/q.qxb.und", "");
  dir_.Write("other/model.ini", "[Model]\nEndTime=4\n");
  ASSERT_TRUE(commands_.Open(file));  // the model settings' backup is made here
  ASSERT_TRUE(bench_.ProjectBase.PrjH);
  bench_.ProjectBase.PrjH->Name->SetValue("Changed");  // a change
  bench_.ProjectBase.PrjH->Store();
  fs::create_hard_link(file, dir_.File("prj/hard.qxb"));
  fs::create_symlink(file, dir_.File("prj/soft.qxb"));
  fs::create_hard_link(held, dir_.File("prj/qhard.qxb"));
  THeldFile holdQ(held);
  THeldFile holdR(dir_.File("other/r.qxb"));
  const struct {
    std::string Name;
    std::string Words;
  } cases[] = {
      {file, "cannot be saved as its own file " + file},
      {dir_.File("prj/hard.qxb"), "cannot be saved as its own file"},
      {dir_.File("prj/soft.qxb"), "cannot be saved as its own file"},
      {file + ".und", "its own undo file"},
      {dir_.File("prj/decay.ini"), "its own settings file"},
      {dir_.File("prj/decay_em.ini"), "its own model settings file"},
      {dir_.File("prj/decay_em.bak"), "the backup of its own model settings"},
      {dir_.File("prj/model.ini"), "the model settings file of its folder"},
      {held, "another program holds that file open"},
      {dir_.File("prj/qhard.qxb"), "another program holds that file open"},
      {held + ".und", "it is the undo file of a project another program holds open"},
      {dir_.File("prj/q.ini"), "it is a settings file of the project " + held},
      {dir_.File("prj/q_em.ini"), "it is a settings file of the project " + held},
      {dir_.File("other/model.ini"),
       "it is a settings file of the project " + dir_.File("other/r.qxb")},
  };
  ASSERT_TRUE(fs::exists(dir_.File("prj/decay_em.bak")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool existed = fs::exists(c.Name);
    const std::string before = Bytes(c.Name);
    const std::string layoutBefore = Bytes(model::LayoutFileName(c.Name));
    EXPECT_FALSE(commands_.SaveAs(c.Name));
    const std::string saveAs = WithoutCaption(boxes_.Shown.back(), shell::kCaptionSaveAs);
    EXPECT_FALSE(commands_.Export(c.Name));
    const std::string exported = WithoutCaption(boxes_.Shown.back(), shell::kCaptionExport);
    EXPECT_EQ(saveAs, exported);
    EXPECT_EQ(saveAs.rfind(shell::kMsgCannotBeSavedAs, 0), 0u) << saveAs;
    EXPECT_NE(saveAs.find(c.Words), std::string::npos) << saveAs;
    EXPECT_NE(saveAs.find(c.Name), std::string::npos) << saveAs;
    EXPECT_EQ(fs::exists(c.Name), existed);
    EXPECT_TRUE(Bytes(c.Name) == before) << "written over";
    EXPECT_TRUE(Bytes(model::LayoutFileName(c.Name)) == layoutBefore) << "its layout written";
    EXPECT_FALSE(fs::exists(c.Name + ".part"));
    EXPECT_EQ(bench_.Config->ProjectFile, file);
    EXPECT_TRUE(bench_.ProjectBase.IsChanged());
  }
  // The names that are free: the text beside the project, and an ".ini" of no project's (Export
  // only: a copy under it would be its own settings file).
  EXPECT_TRUE(commands_.Export(dir_.File("prj/decay.qxl")));
  EXPECT_NE(Bytes(dir_.File("prj/decay.qxl")).find("Changed"), std::string::npos);
  EXPECT_TRUE(commands_.Export(dir_.File("other/notes.ini")));
  EXPECT_FALSE(commands_.SaveAs(dir_.File("other/notes.ini")));
  EXPECT_NE(boxes_.Shown.back().find("would be the copy itself"), std::string::npos)
      << boxes_.Shown.back();
  EXPECT_TRUE(commands_.Save()) << boxes_.Shown.back();
  EXPECT_EQ(Bytes(dir_.File("prj/decay_em.ini")), "[Model]\nEndTime=1\n");
  EXPECT_EQ(Bytes(dir_.File("prj/model.ini")), "[Model]\nEndTime=3\n");
  ASSERT_TRUE(commands_.Close());
  ASSERT_TRUE(commands_.Open(file)) << boxes_.Shown.back();
  EXPECT_EQ(bench_.ProjectBase.PrjH->Name->Value(), "Changed");
}

// Import keeps the old project as "<project>.bak": not when that is the text itself, or a file
// no command writes over (here one another program holds open); nothing is compiled or replaced.
TEST_F(ProjectCommandsTest, ImportRefusesABackupNameItMayNotWriteOver) {
  const std::string file = MakeProject("decay");
  const std::string project = Bytes(file);
  const std::string backup = dir_.File("prj/decay.bak");
  for (const char* kind : {"the text itself", "held by another program"}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(commands_.Open(file));
    std::string text = backup;
    std::unique_ptr<THeldFile> hold;
    if (std::string(kind) == "the text itself") {
      dir_.Write("prj/decay.bak", "project T is\nend T;\n");
    } else {
      fs::copy_file(file, backup, fs::copy_options::overwrite_existing);
      hold = std::make_unique<THeldFile>(backup);
      text = dir_.File("prj/t.qxl");
      dir_.Write("prj/t.qxl", "project T is\nend T;\n");
    }
    const std::string before = Bytes(backup);
    fake_.Calls.clear();
    EXPECT_FALSE(commands_.Import(text));
    EXPECT_TRUE(fake_.Calls.empty());
    const std::string& box = boxes_.Shown.back();
    EXPECT_EQ(box.rfind("Import failed: The project was not imported from " + text +
                            ": it keeps its old file as " + backup +
                            ", and the project cannot be saved as " + backup,
                        0),
              0u)
        << box;
    EXPECT_NE(box.find(hold ? "another program holds that file open" : "it is the text to import"),
              std::string::npos)
        << box;
    EXPECT_TRUE(Bytes(backup) == before);
    EXPECT_TRUE(Bytes(file) == project);
    EXPECT_TRUE(bench_.ProjectBase.IsOpen());
    ASSERT_TRUE(commands_.Close());
  }
}

// What a workbench or tool killed in the middle of its work leaves beside the project goes at the
// next open: only work names, only regular files of this user that stood unchanged a while and
// that no live process uses; the user's files stay.
TEST_F(ProjectCommandsTest, TheNextOpenRemovesTheWorkFilesAKilledProgramLeft) {
  const std::string file = MakeProject("decay");
  const std::time_t old = std::time(nullptr) - 2 * shell::kLeftoverSeconds;
  auto make = [&](const std::string& name, bool aged) {
    dir_.Write("prj/" + name, "work");
    if (!aged) return;
    const struct timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.File("prj/" + name).c_str(), times, 0), 0);
  };
  const std::vector<std::string> left = {
      "last.qxl.tmpab12cd", "copy_em.ini.tmpzz99yy", "decay.qxb.tmp0a1b2c", "decay.tmp",
      "decay.tmp.und",      "decay.qxb.new",         "decay.qxb.new.und",   "decay.qxb.part",
      "decay.qxb.part.und", "decay.bak.new",         "decay.bak.und.new"};
  const std::vector<std::string> kept = {
      "notes.tmp", "x.tmpABCDEF", "x.tmpabcde", "x.tmpabcdefg", "other.qxb.new", "other.tmp",
      "decay.new", "in-use.qxl.tmpqwerty", "fresh.qxl.tmpasdfgh"};
  for (const std::string& name : left) make(name, true);
  for (const std::string& name : kept) make(name, name != "fresh.qxl.tmpasdfgh");
  fs::create_symlink(dir_.File("prj/notes.tmp"), dir_.File("prj/link.qxl.tmplinkss"));
  const struct timespec times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.File("prj/link.qxl.tmplinkss").c_str(), times,
                        AT_SYMLINK_NOFOLLOW),
            0);
  // A writer still at work: its file is open.
  const int writer = ::open(dir_.File("prj/in-use.qxl.tmpqwerty").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(commands_.Open(file));
  ::close(writer);
  for (const std::string& name : left)
    EXPECT_FALSE(fs::exists(dir_.File("prj/" + name))) << name << " left";
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::exists(dir_.File("prj/" + name))) << name << " removed";
  EXPECT_TRUE(fs::is_symlink(dir_.File("prj/link.qxl.tmplinkss")));
  EXPECT_TRUE(fs::exists(file));
  ASSERT_TRUE(commands_.Close());
  // A project opened read-only removes nothing.
  make("last.qxl.tmpab12cd", true);
  TUnwritable unwritable;
  unwritable.File = file;
  {
    platform::TSysCallsScope seam(unwritable);
    ASSERT_TRUE(commands_.Open(file));
  }
  ASSERT_TRUE(bench_.ProjectBase.ReadOnly());
  EXPECT_TRUE(fs::exists(dir_.File("prj/last.qxl.tmpab12cd")));
}

// A disk whose last syncs fail and whose undo file cannot be removed: once armed, every data sync
// after the save's own three (its images, its commit record, the file) fails with EIO, and so does
// the removal of an undo file. A save then writes
// its changes into the project's file and syncs it, but can make its undo file name neither that
// save nor the last.
struct TUndoUnsettled final : platform::TSysCalls {
  int FDataSync(int fd) override {
    if (Armed && ++Syncs >= 4) {
      errno = EIO;
      return -1;
    }
    return TSysCalls::FDataSync(fd);
  }
  int Unlink(const char* path) override {
    const std::string name(path);
    if (Armed && name.size() > 4 && name.compare(name.size() - 4, 4, ".und") == 0) {
      errno = EIO;
      return -1;
    }
    return TSysCalls::Unlink(path);
  }
  bool Armed = false;
  int Syncs = 0;
};

// Such a save answers false, and its box says that the project may have been saved: not that it
// was not, nor that the file holds the last save. The next open finds one of the two saves.
TEST_F(ProjectCommandsTest, ASaveWhoseUndoFileCouldNotBeSettledSaysItMayHaveBeenSaved) {
  const std::string file = MakeProject("a");
  ASSERT_TRUE(commands_.Open(file));
  ASSERT_TRUE(bench_.ProjectBase.PrjH);
  bench_.ProjectBase.PrjH->Name->SetValue("First");
  bench_.ProjectBase.PrjH->Store();
  ASSERT_TRUE(commands_.Save());  // the undo file of the next changes is made
  bench_.ProjectBase.PrjH->Name->SetValue("Second");
  bench_.ProjectBase.PrjH->Store();
  TUndoUnsettled disk;
  {
    platform::TSysCallsScope seam(disk);
    disk.Armed = true;
    EXPECT_FALSE(commands_.Save());
    disk.Armed = false;
  }
  ASSERT_FALSE(boxes_.Shown.empty());
  const std::string& box = boxes_.Shown.back();
  EXPECT_EQ(box.rfind("Project saving error: The project " + file + " may have been saved: " +
                          std::strerror(EIO) + "\n" + shell::kMsgMayHaveBeenSaved,
                      0),
            0u)
      << box;
  EXPECT_EQ(box.find("was not saved"), std::string::npos) << box;
  EXPECT_EQ(box.find("still holds the last save"), std::string::npos) << box;
  boxes_.Answers = {TMsgAnswer::No};
  ASSERT_TRUE(commands_.Close());
  ASSERT_TRUE(commands_.Open(file)) << boxes_.Shown.back();
  ASSERT_TRUE(bench_.ProjectBase.PrjH);
  const std::string name = bench_.ProjectBase.PrjH->Name->Value();
  EXPECT_TRUE(name == "First" || name == "Second") << name;
}

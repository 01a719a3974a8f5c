// The program qx30 under the offscreen platform, every prompt answered by the script: a project
// compiled by qxlc from a text with seeded errors is checked, the error window lists the expected
// nodes, a double click posts the go-to message; the settings are written on exit and read back
// on the next start; a second instance is refused and writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "kernel/qxbkernc.h"
#include "model/database/qxp_base.h"
#include "platform/file.h"
#include "platform/ini_file.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"

namespace {

const std::string kText = R"(project Seeded is
  import SysLib;

  constant
    a: double := b + 1.0;
    b: double := 2.0;
    c: double := a * 2.0;

  function f(x: double) return double is
    n: double := 2.0;
  begin
    return x * n;
  end f;

)" + std::string(qxtest::kTankClass) + R"(
  structure
    static t1: Tank(k=2.0);

end Seeded;
)";

// The errors no compiler lets through, seeded into the compiled project through the model layer.
// The cycle of constants a and b (b := a * 2.0, which the compiler refuses), the wrong function f
// (its local n) and the wrong parameter k of Tank; with `fixCycle` the constant a gets the value
// 1.0 of its own.
void SeedErrors(const std::string& file, bool fixCycle) {
  model::TqxlBase base;
  ASSERT_TRUE(base.StartWork(file, ""));
  qxtest::MoveInitValue(*base.CNL, "c", "b");
  auto f = core::QXBObjCast<model::TFunction>(base.FPL->GetItemObject(1));
  ASSERT_TRUE(f);
  qxtest::BreakVariable(*f->LVars, "n");
  auto tank = core::LoadQXBObj<model::TDevClass>(&base, base.FindClassId("Tank"));
  qxtest::BreakVariable(*tank->PL, "k");
  if (fixCycle) qxtest::SetRealValue(*base.CNL, "a", "1.0");
  base.EndWork(true);
}

// Every little-endian occurrence of the id `from` in the bytes of `file` becomes `to`: the
// references to a record turned into ids that lead nowhere. How many there were.
int ReplaceId(const std::string& file, core::TObjId from, core::TObjId to) {
  std::string bytes;
  platform::ReadWholeFile(file, bytes);
  int count = 0;
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    core::TObjId id = 0;
    std::memcpy(&id, bytes.data() + at, 4);
    if (id != from) continue;
    std::memcpy(bytes.data() + at, &to, 4);
    ++count;
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return count;
}

// The 4 KB block `index` of `file` zeroed.
void ZeroBlock(const std::string& file, std::size_t index) {
  std::string bytes;
  platform::ReadWholeFile(file, bytes);
  ASSERT_LE((index + 1) * 4096, bytes.size());
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(index * 4096),
            bytes.begin() + static_cast<std::ptrdiff_t>((index + 1) * 4096), '\0');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// An id of a page the file does not have.
constexpr core::TObjId kIdOutsideTheFile = 60 + (1119u << 16);

// A folder in which nothing can be written, also for a user with every right: the write bits of
// the folder and its files taken away, and for such a user the folder and its files made
// immutable. Undone at the end. Effective() tells whether a file can still be made there.
class TReadOnlyFolder {
 public:
  explicit TReadOnlyFolder(const std::string& folder) : folder_(folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) paths_.push_back(e.path());
    paths_.push_back(folder);
    for (const std::string& p : paths_) {
      chmod(p.c_str(), p == folder ? 0555 : 0444);
      SetImmutable(p, true);
    }
  }
  ~TReadOnlyFolder() {
    for (const std::string& p : paths_) {
      SetImmutable(p, false);
      chmod(p.c_str(), p == folder_ ? 0755 : 0644);
    }
  }
  TReadOnlyFolder(const TReadOnlyFolder&) = delete;
  TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;
  bool Effective() const {
    const std::string probe = folder_ + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }

 private:
  static void SetImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  std::string folder_;
  std::vector<std::string> paths_;  // the files, then the folder
};

class Qx30ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(dir_.File("cfg").c_str(), 0700);
    mkdir(dir_.File("tmp").c_str(), 0700);
  }
  void Write(const std::string& name, const std::string& text) { dir_.Write(name, text); }
  std::string Read(const std::string& name) { return dir_.Read(name); }
  int Compile() { return qxtest::CompileQxl(dir_, kText); }
  // Runs qx30 with `args` and the script `script`; its exit code; stdout in "out", stderr in "err".
  int Run(const std::string& script, const std::string& args) {
    const int status = std::system(Command("", script, args).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The shell command that runs qx30 as Run does; a `tag` gives the program folders and files of
  // its own ("tmp-<tag>", "cfg-<tag>", "script-<tag>", "out-<tag>", "err-<tag>"), so that two
  // workbenches run side by side.
  std::string Command(const std::string& tag, const std::string& script, const std::string& args) {
    const std::string suffix = tag.empty() ? "" : "-" + tag;
    mkdir(dir_.File("tmp" + suffix).c_str(), 0700);
    mkdir(dir_.File("cfg" + suffix).c_str(), 0700);
    Write("script" + suffix, script);
    return "cd '" + dir_.Path() + "' && env -u DISPLAY QT_QPA_PLATFORM=offscreen" + " TMPDIR='" +
           dir_.File("tmp" + suffix) + "' QX_CONFIG_HOME='" + dir_.File("cfg" + suffix) +
           "' QX_UI_SCRIPT='" + dir_.File("script" + suffix) + "' QX_BATCH=1 QX_SYS='" +
           std::filesystem::path(QX_LIB_DIR).parent_path().string() + "' QX_SCREENS='" +
           QX_SCREENS_DIR + "' timeout -s KILL " + (tag.empty() ? "60 " : "180 ") +
           QX_QX30_PROGRAM + " " + args + " > out" + suffix + " 2> err" + suffix;
  }
  // Starts qx30 as Command(tag, ...) says, without waiting for it; its process id.
  pid_t Start(const std::string& tag, const std::string& script, const std::string& args) {
    const std::string cmd = Command(tag, script, args);
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  // The exit code of the program Start started, once it ended.
  static int Finish(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits (at most three minutes) until `done` holds; whether it did.
  static bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 3600; ++i) {
      if (done()) return true;
      usleep(50000);
    }
    return done();
  }

  qxtest::TFilesDir dir_;
};

TEST_F(Qx30ProgramTest, CheckListsTheSeededErrorsAndSettingsSurvive) {
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string project = dir_.File("p.qxl.qxb");
  std::filesystem::copy_file(project, dir_.File("q.qxb"));
  SeedErrors(project, false);
  SeedErrors(dir_.File("q.qxb"), true);
  // No project yet: the main window alone.
  ASSERT_EQ(Run("do screen main_window\n", ""), 0) << Read("err");

  ASSERT_EQ(Run("do screen main_window_project\n"
                "do cmCheck\n"
                "do errors\n"
                "do screen errors_window\n"
                "do goto 1\n"
                "do goto 2.1\n"
                "do goto 2.2.1\n"
                "do cmProjectExit\n",
                project),
            0)
      << Read("err");
  // The functions are not checked once the constants failed; every class is.
  EXPECT_EQ(Read("out"),
            "error:   -- Global constant definitions consist a cycle: a => b\n"
            "error: Tank\n"
            "error:   k: boolean := 1.0;  -- Type mismatch\n"
            "error:   Fill\n"
            "error:     y = k  -- Type mismatch\n"
            "WM_GOTOOBJECT nil | nil\n"
            "WM_GOTOOBJECT Tank | k: boolean := 1.0;\n"
            "WM_GOTOOBJECT Fill | y = k\n")
      << Read("err");

  // Written on exit, read on the next start: the project is remembered and reopened.
  const std::string conf = Read("cfg/qx30.conf");
  EXPECT_NE(conf.find("PRJ=" + project), std::string::npos) << conf;
  // The project open at exit goes into the recent projects too.
  EXPECT_NE(conf.find("NUMBER=1\nP0=" + project + "\n"), std::string::npos) << conf;
  ASSERT_EQ(Run("do cmCheck\ndo errors\n", ""), 0) << Read("err");
  EXPECT_EQ(Read("out").rfind("error:   -- Global constant definitions consist a cycle: a => b\n",
                              0),
            0u);

  // Without the cycle the wrong function is listed, and the check goes on to the classes.
  ASSERT_EQ(Run("do cmCheck\ndo errors\ndo goto 1.1\n", dir_.File("q.qxb")), 0) << Read("err");
  EXPECT_EQ(Read("out"),
            "error: function f(in x: double) return double;\n"
            "error:   n: boolean := 2.0;  -- Type mismatch\n"
            "error: Tank\n"
            "error:   k: boolean := 1.0;  -- Type mismatch\n"
            "error:   Fill\n"
            "error:     y = k  -- Type mismatch\n"
            "WM_GOTOOBJECT nil | function f(in x: double) return double;\n")
      << Read("err");
}

// The project commands through the main window's actions: Import with the real compiler puts the
// compiled text in place of the project and keeps the old one as ".bak"; a text that does not
// compile is reported, reopens the old project and makes no backup; Save As onto the open file is
// refused.
TEST_F(Qx30ProgramTest, ImportAndSaveAsThroughTheMainWindow) {
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string project = dir_.File("a.qxb");
  std::filesystem::rename(dir_.File("p.qxl.qxb"), project);
  std::string before;
  platform::ReadWholeFile(project, before);
  Write("bad.qxl", "project Bad is\n  constant\n    k: nosuchtype := 1;\nend Bad;\n");
  // The failed import says so with the compiler's message.
  ASSERT_EQ(Run("do cmImportQXL\nfile " + dir_.File("bad.qxl") + "\nbox Ok Import failed" +
                    "\ndo cmProjectSaveAs\nfile " + project +
                    "\nbox Ok Save project as\ndo cmProjectExit\n",
                project),
            0)
      << Read("err");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("a.bak")));
  EXPECT_TRUE(Read("a.qxb") == before);

  Write("good.qxl", "project Good is\n  import SysLib;\n  constant\n    k: double := 1.0;\nend Good;\n");
  ASSERT_EQ(Run("do cmImportQXL\nfile " + dir_.File("good.qxl") +
                    "\ndo screen main_window_imported\ndo cmProjectExit\n",
                project),
            0)
      << Read("err");
  EXPECT_TRUE(Read("a.bak") == before);
  EXPECT_FALSE(Read("a.qxb") == before);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("good.qxl.qxb")));
  model::TqxlBase base;
  ASSERT_TRUE(base.StartWork(project, ""));
  EXPECT_EQ(base.CNL->Count(), 1);
  base.EndWork(false);
}

// The project manager opens with the project and shows its tree; its placement is written to the
// project's settings file at exit and restored from it at the next opening.
// Two workbenches on one project name. B holds q.qxb open; A's Save As onto it is refused with a
// box and writes nothing. Another project's file is then renamed over q.qxb and A opens it: B's
// close leaves A's undo file, A's model settings with their backup and the layout beside the name
// as A has them, for they are A's now.
TEST_F(Qx30ProgramTest, TwoWorkbenchesOnOneNameLeaveEachOthersFiles) {
  namespace fs = std::filesystem;
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string q = dir_.File("q.qxb");
  const std::string a = dir_.File("a.qxb");
  fs::copy_file(dir_.File("p.qxl.qxb"), q);
  fs::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", a);
  Write("q_em.ini", "[Model]\nEndTime=1\n");
  const std::string qBytes = Read("q.qxb");
  const pid_t b = Start("b", "do wait file " + dir_.File("go-b") + "\ndo cmProjectExit\n", q);
  ASSERT_TRUE(Until([&] {
    return platform::FileHeldByAnother(q) && fs::exists(dir_.File("q_em.bak"));
  })) << Read("err-b");
  // A's Save As onto the file B holds.
  EXPECT_EQ(
      Run("do cmProjectSaveAs\nfile " + q + "\nbox Ok Save project as\ndo cmProjectExit\n", a), 0)
      << Read("err");
  EXPECT_NE(Read("err").find("The project cannot be saved as " + q +
                             ": another program holds that file open."),
            std::string::npos)
      << Read("err");
  EXPECT_TRUE(Read("q.qxb") == qBytes) << "A's Save As replaced the file B holds open";
  // A's Export to QXL onto the file B holds, and onto its model settings, through the real menu
  // and file dialog: refused in the words of Save As.
  const std::string qEm = Read("q_em.ini");
  EXPECT_EQ(Run("do cmExportQXL\nfile " + q + "\nbox Ok Export project as text to\n" +
                    "do cmExportQXL\nfile " + dir_.File("q_em.ini") +
                    "\nbox Ok Export project as text to\ndo screen export_refused_held\n" +
                    "do cmProjectExit\n",
                a),
            0)
      << Read("err");
  EXPECT_NE(Read("err").find("box: Export project as text to: The project cannot be saved as " +
                             q + ": another program holds that file open."),
            std::string::npos)
      << Read("err");
  EXPECT_NE(Read("err").find("box: Export project as text to: The project cannot be saved as " +
                             dir_.File("q_em.ini") +
                             ": it is a settings file of the project " + q +
                             ", which another program holds open."),
            std::string::npos)
      << Read("err");
  EXPECT_TRUE(Read("q.qxb") == qBytes) << "A's Export replaced the file B holds open";
  EXPECT_EQ(Read("q_em.ini"), qEm);
  // Another project's file renamed over q.qxb, and A opens it with model settings of its own.
  std::string other = Read("a.qxb");
  Write("q.sync", other);
  fs::rename(dir_.File("q.sync"), q);
  Write("q_em.ini", "[Model]\nEndTime=2\n");
  const pid_t a2 = Start("a", "do wait file " + dir_.File("go-a") + "\ndo cmProjectExit\n", q);
  ASSERT_TRUE(Until([&] {
    return platform::FileHeldByAnother(q) && fs::exists(q + ".und") &&
           Read("q_em.bak") == "[Model]\nEndTime=2\n";
  })) << Read("err-a");
  const std::string undo = Read("q.qxb.und");
  const bool layout = fs::exists(dir_.File("q.ini"));
  const std::string layoutBytes = layout ? Read("q.ini") : "";
  Write("go-b", "");
  EXPECT_EQ(Finish(b), 0) << Read("err-b");
  ASSERT_TRUE(fs::exists(q + ".und")) << "B's close removed A's undo file";
  EXPECT_TRUE(Read("q.qxb.und") == undo);
  EXPECT_EQ(Read("q_em.ini"), "[Model]\nEndTime=2\n");
  EXPECT_TRUE(fs::exists(dir_.File("q_em.bak"))) << "B's close removed A's backup";
  EXPECT_EQ(fs::exists(dir_.File("q.ini")), layout);
  if (layout) {
    EXPECT_TRUE(Read("q.ini") == layoutBytes) << "B's close wrote its layout";
  }
  Write("go-a", "");
  EXPECT_EQ(Finish(a2), 0) << Read("err-a");
  EXPECT_FALSE(fs::exists(q + ".und"));
}

TEST_F(Qx30ProgramTest, ProjectManagerLayoutIsSavedAndRestored) {
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string project = dir_.File("p.qxl.qxb");
  ASSERT_EQ(Run("do screen project_manager\ndo cmProjectExit\n", project), 0) << Read("err");
  platform::TIniFile first(dir_.File("p.qxl.ini"));
  EXPECT_EQ(first.ReadInteger("PRJMAN", "WINCOUNT", -1), 0);
  EXPECT_TRUE(first.ValueExists("GENERAL", "ModelType"));
  first.WriteInteger("PRJMAN", "LEFT", 30);
  first.WriteInteger("PRJMAN", "TOP", 40);
  first.WriteInteger("PRJMAN", "WIDTH", 333);
  ASSERT_EQ(Run("do cmProjectExit\n", project), 0) << Read("err");
  platform::TIniFile again(dir_.File("p.qxl.ini"));
  EXPECT_EQ(again.ReadInteger("PRJMAN", "LEFT", -1), 30);
  EXPECT_EQ(again.ReadInteger("PRJMAN", "TOP", -1), 40);
  EXPECT_EQ(again.ReadInteger("PRJMAN", "WIDTH", -1), 333);
}

TEST_F(Qx30ProgramTest, AMissingProjectIsReportedAndAnUnexpectedPromptFails) {
  EXPECT_EQ(Run("box Ok Project opening error\n", dir_.File("none.qxb")), 0) << Read("err");
  EXPECT_NE(Read("err").find("File does not exist - [" + dir_.File("none.qxb") + "]"),
            std::string::npos);
  EXPECT_EQ(Run("", dir_.File("none.qxb")), 3);
  EXPECT_NE(Read("err").find("unexpected prompt: Project opening error"), std::string::npos);
}

TEST_F(Qx30ProgramTest, ASecondInstanceIsRefusedAndWritesNothing) {
  ASSERT_EQ(Run("", ""), 0) << Read("err");
  const std::string before = Read("cfg/qx30.conf");
  const std::string folder = dir_.File("tmp") + "/qx30-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  platform::TInstanceLock first;
  ASSERT_EQ(first.Acquire(folder + "/qx30.lock"), 0);
  EXPECT_EQ(Run("box Ok Hybrid Systems Workbench\n", dir_.File("p.qxb")), 1) << Read("err");
  EXPECT_NE(Read("err").find("Program already executed"), std::string::npos);
  EXPECT_EQ(Read("cfg/qx30.conf"), before);
}

TEST_F(Qx30ProgramTest, WithoutADisplayItSaysSoAndEnds) {
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QX_CONFIG_HOME='" +
                          dir_.File("cfg") + "' " + QX_QX30_PROGRAM + " 2> '" + dir_.File("err") +
                          "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Read("err"), "qx30: no display: set DISPLAY (or QT_QPA_PLATFORM)\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("cfg/qx30.conf")));
}

// The project roads as a person takes them through the program's commands, every prompt from the
// answer script: New (named, folder browsed, created), New again over the same project (the
// folder question, then the overwrite question answered No keeps the file), Save As onto the open
// file refused, Open of a missing file reported, and the compression offered for a project with
// 501 deleted objects, done by the real storepack, after which the project opens with none.
TEST_F(Qx30ProgramTest, ProjectRoadsThroughTheCommands) {
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string many = dir_.File("many.qxb");
  std::filesystem::copy_file(dir_.File("p.qxl.qxb"), many);
  {
    model::TqxlBase base;
    ASSERT_TRUE(base.StartWork(many, ""));
    const char bytes[4] = {1, 2, 3, 4};
    for (int i = 0; i < 501; ++i) {
      core::TObjId id = core::NilObjId;
      ASSERT_TRUE(base.CreateObj(bytes, core::otAMemo, 0, 4, id));
      ASSERT_TRUE(base.DeleteObj(id, core::otAMemo, 0));
    }
    base.EndWork(true);
  }
  std::filesystem::create_directories(dir_.File("work"));
  const std::string demo = dir_.File("work/demo/demo.qxb");
  const std::string script =
      "do cmProjectNew\nnew name demo\nnew browse " + dir_.File("work") + "\nnew create\n" +
      "do cmProjectNew\nnew name demo\nnew browse " + dir_.File("work") + "\nnew create\n" +
      "box Yes Confirm\nbox No Confirm\n" +
      "do cmProjectSaveAs\nfile " + demo + "\nbox Ok Save project as\n" +
      "do cmProjectOpen\nfile " + dir_.File("none.qxb") + "\nbox Ok Project opening error\n" +
      "do cmProjectOpen\nfile " + many + "\nbox Yes Confirm\n" +
      "do screen project_roads\ndo cmProjectExit\n";
  ASSERT_EQ(Run(script, ""), 0) << Read("err");
  EXPECT_EQ(Read("err").find("unexpected"), std::string::npos) << Read("err");
  EXPECT_TRUE(std::filesystem::exists(demo));
  EXPECT_NE(Read("err").find("File does not exist - [" + dir_.File("none.qxb") + "]"),
            std::string::npos);
  model::TqxlBase base;
  ASSERT_TRUE(base.StartWork(many, ""));
  EXPECT_EQ(base.GetDelObjNumber(), 0);
  EXPECT_TRUE(core::IsObjId(base.FindClassId("Tank")));
  base.EndWork(false);
  EXPECT_NE(Read("cfg/qx30.conf").find("PRJ=" + many), std::string::npos);
}

// Damaged copies of a good project that open: reading them meets references that lead outside
// the file, or a zeroed block. Each opens with the warning "Damaged project" that says what was
// met, before the project can be saved; the good project opens without a word.
TEST_F(Qx30ProgramTest, AProjectThatOpensDamagedIsWarnedOf) {
  // The demonstration projects open without a word.
  for (const char* demo : {"bouncing", "chain"}) {
    std::string text;
    ASSERT_EQ(platform::ReadWholeFile(std::string(QX_DEMO_DIR) + "/" + demo + ".qxl", text), 0);
    ASSERT_EQ(qxtest::CompileQxl(dir_, text), 0) << Read("qxlc.err");
    const std::string file = dir_.File(std::string(demo) + ".qxb");
    std::filesystem::rename(dir_.File("p.qxl.qxb"), file);
    ASSERT_EQ(Run("do cmProjectExit\n", file), 0) << Read("err");
    EXPECT_EQ(Read("err").find("box:"), std::string::npos) << demo << ": " << Read("err");
  }
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string good = dir_.File("p.qxl.qxb");
  core::TObjId library = core::NilObjId, tank = core::NilObjId;
  {
    model::TqxlBase base;
    ASSERT_TRUE(base.StartWork(good, ""));
    ASSERT_GT(base.LL->Count(), 0);
    library = base.LL->GetItemObject(1)->Id();
    tank = base.FindClassId("Tank");
    base.EndWork(false);
  }
  ASSERT_EQ(Run("do cmProjectExit\n", good), 0) << Read("err");
  EXPECT_EQ(Read("err").find("box:"), std::string::npos) << Read("err");
  const std::string bad = dir_.File("Bad.qxb");
  const struct {
    const char* name;
    std::function<void()> damage;
    const char* met;
  } cases[] = {
      {"the library entry", [&] { ASSERT_GT(ReplaceId(bad, library, kIdOutsideTheFile), 0); },
       "the record (60,1119) cannot be read: its chain runs out of the file, or the id names no "
       "cell of it"},
      {"the class Tank", [&] { ASSERT_GT(ReplaceId(bad, tank, kIdOutsideTheFile), 0); },
       "the record (60,1119) cannot be read: its chain runs out of the file, or the id names no "
       "cell of it"},
      {"a zeroed block", [&] { ZeroBlock(bad, 2); }, "zeroed or overwritten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(good, bad, std::filesystem::copy_options::overwrite_existing);
    c.damage();
    ASSERT_EQ(Run("box Ok Damaged project\ndo screen damaged_project\ndo cmProjectExit\n", bad), 0)
        << Read("err");
    const std::string err = Read("err");
    const std::size_t box = err.find("box: Damaged project: Reading the project met damage: ");
    ASSERT_NE(box, std::string::npos) << err;
    EXPECT_NE(err.find(c.met, box), std::string::npos) << err;
    EXPECT_NE(err.find("keep a copy of the file before you save over it - [" + bad + "]", box),
              std::string::npos)
        << err;
  }
}

// A damaged copy that the opening refuses: started on it, opened by Project > Open, or remembered
// from the last start, it gives the box "Project opening error" with the file's own path and
// leaves an empty workbench; it is neither remembered nor put among the recent projects, so the
// next start asks nothing.
TEST_F(Qx30ProgramTest, AProjectThatDoesNotOpenIsNeitherRememberedNorListed) {
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string good = dir_.File("p.qxl.qxb");
  const std::string bad = dir_.File("Bad.qxb");
  std::filesystem::copy_file(good, bad);
  ZeroBlock(bad, 0);
  const std::string box = "box: Project opening error: File is not a project database or is "
                          "damaged - [" + bad + "]";
  // Started on it.
  ASSERT_EQ(Run("box Ok Project opening error\ndo screen damaged_project\ndo cmProjectExit\n", bad),
            0)
      << Read("err");
  EXPECT_NE(Read("err").find(box), std::string::npos) << Read("err");
  EXPECT_EQ(Read("cfg/qx30.conf").find(bad), std::string::npos) << Read("cfg/qx30.conf");
  ASSERT_EQ(Run("do cmProjectExit\n", ""), 0) << Read("err");
  // Through Project > Open, while a good project is open.
  ASSERT_EQ(Run("do cmProjectOpen\nfile " + bad + "\nbox Ok Project opening error\n" +
                    "do cmProjectExit\n",
                good),
            0)
      << Read("err");
  EXPECT_NE(Read("err").find(box), std::string::npos) << Read("err");
  EXPECT_EQ(Read("cfg/qx30.conf").find(bad), std::string::npos) << Read("cfg/qx30.conf");
  // Remembered from a start when it was whole, damaged since: the box once, then nothing.
  std::filesystem::copy_file(good, bad, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(Run("do cmProjectExit\n", bad), 0) << Read("err");
  ASSERT_NE(Read("cfg/qx30.conf").find("PRJ=" + bad), std::string::npos);
  ZeroBlock(bad, 0);
  ASSERT_EQ(Run("box Ok Project opening error\ndo screen damaged_remembered\ndo cmProjectExit\n",
                ""),
            0)
      << Read("err");
  EXPECT_NE(Read("err").find(box), std::string::npos) << Read("err");
  EXPECT_EQ(Read("cfg/qx30.conf").find("PRJ=" + bad), std::string::npos);
  ASSERT_EQ(Run("do cmProjectExit\n", ""), 0) << Read("err");
  EXPECT_EQ(Read("err").find("box:"), std::string::npos) << Read("err");
}

// A project in a folder that takes no file opens read-only with the box saying so; closing it,
// and leaving the program with it open, write nothing there and report no saving error.
TEST_F(Qx30ProgramTest, AReadOnlyProjectClosesWithoutASavingError) {
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  std::filesystem::create_directories(dir_.File("ro"));
  const std::string project = dir_.File("ro/p.qxb");
  std::filesystem::copy_file(dir_.File("p.qxl.qxb"), project);
  // Its settings written while the folder still took them.
  ASSERT_EQ(Run("do cmProjectExit\n", project), 0) << Read("err");
  ASSERT_TRUE(std::filesystem::exists(dir_.File("ro/p.ini")));
  TReadOnlyFolder readOnly(dir_.File("ro"));
  if (!readOnly.Effective()) GTEST_SKIP() << "the folder " << dir_.File("ro") << " stays writable";
  const std::string opened = "box: Read-only project: The project's file or folder is not "
                             "writable: the project is opened read-only - [" + project + "]";
  ASSERT_EQ(Run("box Ok Read-only project\ndo screen read_only_project\ndo cmCloseProject\n"
                "do cmProjectExit\n",
                project),
            0)
      << Read("err");
  EXPECT_NE(Read("err").find(opened), std::string::npos) << Read("err");
  EXPECT_EQ(Read("err").find("Project saving error"), std::string::npos) << Read("err");
  ASSERT_EQ(Run("box Ok Read-only project\ndo cmProjectExit\n", project), 0) << Read("err");
  EXPECT_EQ(Read("err").find("Project saving error"), std::string::npos) << Read("err");
}


// Import of a text that lies in a folder nobody may write into: the compiler's work files and the
// compiled base go to the workbench's private temporary folder, the project is replaced, and
// nothing is left beside the text. A text that does not compile gives the compiler's own message
// and leaves nothing there either.
TEST_F(Qx30ProgramTest, ImportOfATextInAReadOnlyFolderWorks) {
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string project = dir_.File("a.qxb");
  std::filesystem::rename(dir_.File("p.qxl.qxb"), project);
  std::filesystem::create_directories(dir_.File("texts"));
  Write("texts/good.qxl",
        "project Good is\n  import SysLib;\n  constant\n    k: double := 1.0;\nend Good;\n");
  Write("texts/bad.qxl", "project Bad is\n  constant\n    k: nosuchtype := 1;\nend Bad;\n");
  TReadOnlyFolder readOnly(dir_.File("texts"));
  if (!readOnly.Effective()) GTEST_SKIP() << "the folder " << dir_.File("texts") << " stays writable";
  ASSERT_EQ(Run("do cmImportQXL\nfile " + dir_.File("texts/bad.qxl") + "\nbox Ok Import failed" +
                    "\ndo cmProjectExit\n",
                project),
            0)
      << Read("err");
  const std::string err = Read("err");
  const std::size_t box = err.find("box: Import failed: The project was not imported from " +
                                   dir_.File("texts/bad.qxl") + ": ");
  ASSERT_NE(box, std::string::npos) << err;
  EXPECT_EQ(err.find("exit code", box), std::string::npos) << err;
  EXPECT_NE(err.find(dir_.File("texts/bad.qxl") + ":3:19: Invalid type reference", box),
            std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("texts/bad.qxl.qxb")));

  ASSERT_EQ(Run("do cmImportQXL\nfile " + dir_.File("texts/good.qxl") + "\ndo cmProjectExit\n",
                project),
            0)
      << Read("err");
  EXPECT_EQ(Read("err").find("box:"), std::string::npos) << Read("err");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("texts/good.qxl.qxb")));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("a.bak")));
  model::TqxlBase base;
  ASSERT_TRUE(base.StartWork(project, ""));
  EXPECT_EQ(base.CNL->Count(), 1);
  base.EndWork(false);
}

// Expressions whose stored records were damaged (an operand gone, an operand or variable that
// names a record of another kind) are found by the reading at open and named in the box.
TEST_F(Qx30ProgramTest, AProjectWithDamagedExpressionsIsWarnedOf) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, R"(project Exprs is
  import SysLib;

  device class Tank is
    parameter
      k: double := 1.0;
    output
      y: double := 0.0;
    behavior
      continuous behavior class Fill is
      body
        y = 2.0*k + 1.0;
      end Fill;
      bchart class main extends super.main is
      body
        node Running do Fill;
        transition Start from Init to Running;
      end main;
  end Tank;

  structure
    static t1: Tank(k=2.0);

end Exprs;
)"),
            0)
      << Read("qxlc.err");
  const std::string good = dir_.File("p.qxl.qxb");
  ASSERT_EQ(Run("do cmProjectExit\n", good), 0) << Read("err");
  EXPECT_EQ(Read("err").find("box:"), std::string::npos) << Read("err");
  // The operations and variable references of the project, and a record of another kind.
  std::vector<core::TObjId> operations, variables;
  core::TObjId other = core::NilObjId;
  {
    core::TQXBase base;
    ASSERT_TRUE(base.StartWork(good, ""));
    const std::int64_t pages = static_cast<std::int64_t>(std::filesystem::file_size(good)) /
                               kernel::PageSize;
    for (std::int64_t page = 1; page <= pages; ++page) {
      for (std::uint32_t cell = 1; cell <= kernel::CellsPerPage; ++cell) {
        const core::TObjId id = kernel::MakeObjId(static_cast<std::uint32_t>(page), cell);
        std::uint8_t type = 0, cls = 0;
        try {
          base.GetObjDescr(id, type, cls);
        } catch (const std::exception&) {
          continue;
        }
        if (type == core::otExpression && cls == 1) operations.push_back(id);
        if (type == core::otExpression && cls == 3) variables.push_back(id);
        if (type == core::otListNode && core::IsNilObjId(other)) other = id;
      }
    }
    base.EndWork(false);
  }
  ASSERT_FALSE(operations.empty());
  ASSERT_FALSE(variables.empty());
  ASSERT_FALSE(core::IsNilObjId(other));
  // One field of a record rewritten through the kernel: the record stays whole and readable.
  auto setField = [&](core::TObjId id, std::size_t at, core::TObjId value) {
    core::TQXBase base;
    ASSERT_TRUE(base.StartWork(dir_.File("Bad.qxb"), ""));
    std::uint8_t type = 0, cls = 0;
    base.GetObjDescr(id, type, cls);
    const std::int32_t length = base.GetObjLength(id);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length) + 1, 0);
    base.ReadObj(id, type, cls, data.data(), length);
    std::memcpy(data.data() + at, &value, 4);
    base.WriteObj(id, type, cls, length, data.data());
    base.EndWork(true);
  };
  const struct {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"an operation without its right operand", [&] { setField(operations.front(), 5, 0); }},
      {"an operation whose left operand is a list node",
       [&] { setField(operations.back(), 1, other); }},
      {"a variable reference that names a list node",
       [&] { setField(variables.front(), 0, other); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(good, dir_.File("Bad.qxb"),
                               std::filesystem::copy_options::overwrite_existing);
    c.damage();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Run("box Ok Damaged project\ndo cmProjectExit\n", dir_.File("Bad.qxb")), 0)
        << Read("err");
    const std::string err = Read("err");
    const std::size_t box = err.find("box: Damaged project: Reading the project met damage: ");
    ASSERT_NE(box, std::string::npos) << err;
    EXPECT_NE(err.find("so the expression is incomplete", box), std::string::npos) << err;
  }
}

// A remembered project that no longer opens leaves the list of recent projects.
TEST_F(Qx30ProgramTest, AProjectThatNoLongerOpensLeavesTheRecentList) {
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string good = dir_.File("p.qxl.qxb");
  const std::string bad = dir_.File("Bad.qxb");
  std::filesystem::copy_file(good, bad);
  ASSERT_EQ(Run("do cmProjectOpen\nfile " + good + "\ndo cmProjectExit\n", bad), 0) << Read("err");
  ASSERT_NE(Read("cfg/qx30.conf").find(bad), std::string::npos) << Read("cfg/qx30.conf");
  ZeroBlock(bad, 0);
  ASSERT_EQ(Run("do cmProjectOpen\nfile " + bad + "\nbox Ok Project opening error\n" +
                    "do cmProjectExit\n",
                good),
            0)
      << Read("err");
  EXPECT_EQ(Read("cfg/qx30.conf").find(bad), std::string::npos) << Read("cfg/qx30.conf");
  EXPECT_NE(Read("cfg/qx30.conf").find(good), std::string::npos) << Read("cfg/qx30.conf");
}

// A temporary folder that cannot take the lock file is said as it is, not as another running
// instance.
TEST_F(Qx30ProgramTest, ATemporaryFolderWithoutTheLockFileIsNamed) {
  const std::string own = dir_.File("tmp/qx30-" + std::to_string(::getuid()));
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((own + "/qx30.lock").c_str(), 0700), 0);  // a folder where the file would be
  EXPECT_EQ(Run("box Ok Hybrid Systems Workbench\n", ""), 1) << Read("err");
  const std::string err = Read("err");
  EXPECT_EQ(err.find("Program already executed"), std::string::npos) << err;
  EXPECT_NE(err.find("cannot make its lock file in the temporary folder " + own + ": " +
                     std::strerror(EISDIR)),
            std::string::npos)
      << err;
}

// The export of a project whose class refers outside the file says so in words, naming no kernel
// error number and no upper-cased path.
TEST_F(Qx30ProgramTest, TheExportOfADamagedProjectSaysWhatInWords) {
  ASSERT_EQ(Compile(), 0) << Read("qxlc.err");
  const std::string bad = dir_.File("Bad.qxb");
  std::filesystem::copy_file(dir_.File("p.qxl.qxb"), bad);
  core::TObjId tank = core::NilObjId;
  {
    model::TqxlBase base;
    ASSERT_TRUE(base.StartWork(bad, ""));
    tank = base.FindClassId("Tank");
    base.EndWork(false);
  }
  ASSERT_GT(ReplaceId(bad, tank, kIdOutsideTheFile), 0);
  ASSERT_EQ(Run("box Ok Damaged project\ndo cmExportQXL\nfile " + dir_.File("out.qxl") +
                    "\nbox Ok Export project as text to\ndo cmProjectExit\n",
                bad),
            0)
      << Read("err");
  const std::string err = Read("err");
  const std::size_t box = err.find("box: Export project as text to: ");
  ASSERT_NE(box, std::string::npos) << err;
  const std::string text = err.substr(box, err.find("\nbox:", box + 1) - box);
  EXPECT_EQ(text.find("qxb_Error"), std::string::npos) << text;
  EXPECT_EQ(text.find("BAD.QXB"), std::string::npos) << text;
  EXPECT_NE(text.find("runs out of the file, or the id names no cell of it"), std::string::npos)
      << text;
}
}  // namespace

// The program qxlc itself: in batch mode as the workbench starts it (the acceptance list of the
// compiler frame), interrupted by SIGINT in the middle of a run, and with its windows under the
// offscreen platform answering from a script.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/compiler/compiler_files.h"
#include "tests/platform/test_support.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;

class QxlcProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.File("cfg"));
    // A finished project base to compare against.
    Write("ref.qxl", "project Ref is\nend Ref;\n");
    ASSERT_EQ(Batch("/Mref.qxl"), 0) << Err();
    fs::rename(dir_.File("ref.qxl.qxb"), dir_.File("ref.qxb"));
    fs::remove(dir_.File("ref.qxl"));
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.File(name), std::ios::binary | std::ios::trunc) << text;
  }
  // Runs qxlc in the test's folder; its exit code.
  int Run(const std::string& env, const std::string& args) {
    const std::string cmd = "cd '" + dir_.Path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY QX_CONFIG_HOME='" +
                            dir_.File("cfg") + "' QX_SYS='" + Sys() + "' " + env + " " +
                            QX_QXLC_PROGRAM + " " + args + " 2> '" + dir_.File("err.txt") + "'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Batch(const std::string& args) { return Run("QX_BATCH=1", args); }
  int Window(const std::string& script, const std::string& args) {
    Write("script", script);
    return Run("QT_QPA_PLATFORM=offscreen QX_UI_SCRIPT='" + dir_.File("script") + "'", args);
  }
  virtual std::string Sys() const { return fs::path(QX_LIB_DIR).parent_path().string(); }
  std::string Err() const { return ReadBytes(dir_.File("err.txt")); }
  bool Has(const std::string& text) const { return Err().find(text) != std::string::npos; }
  std::set<std::string> Files() const {
    return FolderNames(dir_.Path(), {"cfg", "err.txt", "script"});
  }

  TTempDir dir_;
};

TEST_F(QxlcProgramTest, BatchAcceptance) {
  EXPECT_EQ(Batch("-Mnope.qxl"), 1);
  EXPECT_TRUE(Has("File nope.qxl does not exist")) << Err();
  EXPECT_EQ(Batch("Mnope.qxl"), 1);
  EXPECT_TRUE(Has("Invalid parameter Mnope.qxl")) << Err();

  Write("bad.qxl", "projekt X is\nend X;\n");
  EXPECT_EQ(Batch("/Mbad.qxl"), 1);
  EXPECT_EQ(Err(), "bad.qxl:1:1: \"project\" expected\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"ref.qxb", "bad.qxl"}));

  Write("ok.qxl", "project X is\nend X;\n");
  EXPECT_EQ(Batch("/Mok.qxl /H"), 0) << Err();
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(Files(), (std::set<std::string>{"ref.qxb", "bad.qxl", "ok.qxl", "ok.qxl.qxb"}));

  // A target named by P is untouched by a failing run, and replaced by a successful one.
  const std::string ref = ReadBytes(dir_.File("ref.qxb"));
  fs::copy_file(dir_.File("ref.qxb"), dir_.File("keep.qxb"));
  EXPECT_EQ(Batch("/Mbad.qxl /Pkeep.qxb"), 1);
  EXPECT_EQ(ReadBytes(dir_.File("keep.qxb")), ref);
  EXPECT_EQ(Batch("/Mok.qxl /Pkeep.qxb"), 0) << Err();
  EXPECT_NE(ReadBytes(dir_.File("keep.qxb")), ref);

  // Without P an existing "<text>.qxb" is not lost to a failing run.
  fs::copy_file(dir_.File("ref.qxb"), dir_.File("bad.qxl.qxb"));
  EXPECT_EQ(Batch("/Mbad.qxl"), 1);
  EXPECT_EQ(ReadBytes(dir_.File("bad.qxl.qxb")), ref);
  EXPECT_EQ(Files(), (std::set<std::string>{"ref.qxb", "bad.qxl", "bad.qxl.qxb", "ok.qxl",
                                            "ok.qxl.qxb", "keep.qxb"}));
}

// Texts with a likely slip: the compiler's own message stands where the slip is, followed by the
// word or the hint it needs.
TEST_F(QxlcProgramTest, MessagesNameTheSlipAndWhereItIs) {
  const std::string head = "project X is\n  import SysLib;\n  device class A is\n";
  struct TCase {
    const char* what;
    std::string body;
    std::string message;  // the whole line on stderr
  };
  const TCase cases[] = {
      {"a misspelt word in a chart",
       "    behavior\n      bchart class main extends super.main is\n      body\n"
       "        node Run;\n        trasition Start from Init to Run;\n      end main;\n",
       "bad.qxl:8:9: Invalid continuous behavior description: \"trasition\" in chart \"main\": "
       "\"transition\" expected\n"},
      {"a derivative written as a call",
       "    state\n      h: double := 1.0;\n    behavior\n"
       "      continuous behavior class Fall is\n      body\n        der(h) = -1.0;\n"
       "      end Fall;\n",
       "bad.qxl:9:9: Unknown identifier =>\"der\": a derivative is written d( <state> )/dt, as "
       "in d( h )/dt = ...\n"},
      {"an algebraic equation without its find",
       "    output\n      y: double := 0.0;\n    state\n      h: double := 1.0;\n"
       "    behavior\n      continuous behavior class Level is\n      body\n"
       "        d( h )/dt = -1.0;\n        0 = y - 2.0*h;\n      end Level;\n",
       "bad.qxl:12:9: Number of the unrestriked variables is less than number of the algebraic "
       "equations: this algebraic equation has no variable to be solved for; name it in the "
       "behaviour's \"find\" list (find <variable>;)\n"},
      {"chart locals in a cycle",
       "    behavior\n      bchart class main extends super.main is\n        state\n"
       "          a: double := 1.0;\n          b: double := c + 1.0;\n"
       "          c: double := b + 1.0;\n      body\n        node Run;\n"
       "        transition Start from Init to Run;\n      end main;\n",
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write("bad.qxl", head + c.body + "  end A;\nend X;\n");
    EXPECT_EQ(Batch("/Mbad.qxl"), 1);
    if (!c.message.empty()) {
      EXPECT_EQ(Err(), c.message);
    }
  }
  // The cycle is told at the line of its first local, not at the chart's name.
  EXPECT_EQ(Err().rfind("bad.qxl:8:11: ", 0), 0u) << Err();

  // A database given with /P that holds the text's elements from an earlier run: the message
  // says that the database holds the name already.
  const std::string hint =
      ": the database given with /P (K.qxb) holds \"K\" already, from an earlier compilation; "
      "compile into a fresh database (delete it, or name a new one)\n";
  Write("k.qxl", "project K is\n  constant\n    K: double := 1.0;\nend K;\n");
  EXPECT_EQ(Batch("/Mk.qxl /PK.qxb"), 0) << Err();
  EXPECT_EQ(Batch("/Mk.qxl /PK.qxb"), 1);
  EXPECT_EQ(Err(), "k.qxl:3:5: Identifier redeclared: K" + hint);
  Write("t.qxl", "project T is\n  import SysLib;\n  device class K is\n  end K;\nend T;\n");
  fs::remove(dir_.File("K.qxb"));
  EXPECT_EQ(Batch("/Mt.qxl /PK.qxb"), 0) << Err();
  EXPECT_EQ(Batch("/Mt.qxl /PK.qxb"), 1);
  EXPECT_EQ(Err(), "t.qxl:3:16: Indentifier redeclared: \"K\"" + hint);
  // A text that declares one name twice is no matter of the database.
  Write("twice.qxl",
        "project W is\n  constant\n    A: double := 1.0;\n    A: double := 2.0;\n"
        "end W;\n");
  EXPECT_EQ(Batch("/Mtwice.qxl /PW.qxb"), 1);
  EXPECT_EQ(Err().find("/P"), std::string::npos) << Err();
}

// Help on stdout with exit 0; an unknown switch, or no text, refused with exit 1 and the usage.
// One class of many states compiled and generated under limits of the address space from where
// the programs barely start to where they nearly finish: memory running out anywhere (a record
// the base cannot hold, a record that cannot be loaded back, a thread that cannot be had) is told
// as such, with the class, and never as a mistake of the text or an internal error.
TEST_F(QxlcProgramTest, MemoryRunningOutIsToldAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a limit";
#else
  constexpr int kStates = 32000;
  std::string text = "project Big is\n  import SysLib;\n  device class Wide is\n    state\n";
  for (int i = 0; i < kStates; ++i) text += "      x" + std::to_string(i) + ": double := 1.0;\n";
  text += "    behavior\n      continuous behavior class B is\n      body\n";
  for (int i = 0; i < kStates; ++i)
    text += "        d( x" + std::to_string(i) + " )/dt = -x" + std::to_string(i) + ";\n";
  text += "      end B;\n      bchart class main extends super.main is\n      body\n"
          "        node S1 do B;\n        transition Start from Init to S1;\n      end main;\n"
          "  end Wide;\n  structure\n    static w: Wide;\nend Big;\n";
  Write("big.qxl", text);
  ASSERT_EQ(Batch("/Mbig.qxl"), 0) << Err();
  fs::rename(dir_.File("big.qxl.qxb"), dir_.File("whole.qxb"));
  const auto limited = [](int mb) { return "ulimit -v " + std::to_string(mb * 1024) + " && "; };
  const char* const wrong[] = {"Unknown identifier", "Internal error", "bad_alloc", "not loaded",
                               "Error 12", "terminate"};
  int told = 0;
  for (int mb = 160; mb <= 280; mb += 20) {
    SCOPED_TRACE("limit " + std::to_string(mb) + " MB");
    fs::remove(dir_.File("big.qxl.qxb"));
    const std::string cmd = limited(mb) + "cd '" + dir_.Path() + "' && QX_BATCH=1 QX_CONFIG_HOME='" +
                            dir_.File("cfg") + "' QX_SYS='" + Sys() + "' ";
    for (const bool generating : {false, true}) {
      const std::string run =
          generating ? cmd + QX_GEN_PROGRAM + " whole.qxb no 2> err.txt"
                     : cmd + QX_QXLC_PROGRAM + " /Mbig.qxl 2> err.txt";
      const int status = std::system(run.c_str());
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      const std::string err = Err();
      for (const char* w : wrong) EXPECT_EQ(err.find(w), std::string::npos) << err;
      if (code == 0) continue;
      EXPECT_EQ(code, 1) << err;
      // Where the target cannot be mapped to be written, that is what is told.
      if (!generating && err.find("Cannot create file big.qxl.qxb") != std::string::npos) continue;
      const char* const expected =
          generating ? "Out of memory while " : "Out of memory while compiling class \"Wide\"";
      EXPECT_NE(err.find(expected), std::string::npos) << err;
      ++told;
    }
  }
  // The lowest limits fail both programs.
  EXPECT_GE(told, 2);
  // Lower still, a small text fails where its base is opened: memory, not the base, is told,
  // and nothing the run made is left beside the text.
  Write("small.qxl", text.substr(0, text.find("      x1:")) +
                         "    behavior\n      continuous behavior class B is\n      body\n"
                         "        d( x0 )/dt = -x0;\n      end B;\n  end Wide;\n"
                         "  structure\n    static w: Wide;\nend Big;\n");
  ASSERT_EQ(Batch("/Msmall.qxl"), 0) << Err();
  fs::rename(dir_.File("small.qxl.qxb"), dir_.File("small.qxb"));
  int opening = 0;
  for (int step = 0; step < 36; ++step) {
    const int mb = 76 + step / 2 * 2;
    const bool generating = step % 2 == 1;
    SCOPED_TRACE("small text, limit " + std::to_string(mb) + " MB" +
                 (generating ? ", generating" : ""));
    const std::string run = limited(mb) + "cd '" + dir_.Path() + "' && QX_BATCH=1 QX_CONFIG_HOME='" +
                            dir_.File("cfg") + "' QX_SYS='" + Sys() + "' " +
                            (generating ? std::string(QX_GEN_PROGRAM) + " small.qxb no"
                                        : std::string(QX_QXLC_PROGRAM) + " /Msmall.qxl") +
                            " 2> err.txt";
    const int status = std::system(run.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string err = Err();
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
          << entry.path();
    if (code == 0 || code == 127) continue;  // 127: the loader itself found no room
    EXPECT_EQ(code, 1) << err;
    for (const char* w : {"Cannot open database", "Class library not found", "terminate",
                          "cannot be opened", "bad_alloc"})
      EXPECT_EQ(err.find(w), std::string::npos) << err;
    // The threads' library may be the first to find no room, and says so in its own words.
    EXPECT_NE(err.find("Out of memory"), std::string::npos) << err;
    if (err.find("Out of memory while opening") != std::string::npos) ++opening;
  }
  EXPECT_GE(opening, 1);
#endif
}

TEST_F(QxlcProgramTest, HelpAndRefusedSwitchesGiveTheUsage) {
  const std::string out = dir_.File("out.txt");
  for (const std::string args : {"--help", "-h", "/Mok.qxl -h"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Batch(args + " > '" + out + "'"), 0);
    EXPECT_EQ(ReadBytes(out).rfind("Usage: qxlc /M<text>", 0), 0u) << ReadBytes(out);
    EXPECT_NE(ReadBytes(out).find("/L<folders>"), std::string::npos);
    EXPECT_EQ(Err(), "");
    // The same without batch mode, before any window.
    EXPECT_EQ(Run("QT_QPA_PLATFORM=offscreen", args + " > '" + out + "'"), 0);
    EXPECT_EQ(ReadBytes(out).rfind("Usage: qxlc /M<text>", 0), 0u);
  }
  struct TCase {
    std::string args, message;
  };
  for (const TCase& c : {TCase{"/X", "Invalid parameter /X"},
                         TCase{"/Mok.qxl --verbose", "Invalid parameter --verbose"},
                         TCase{"/mnope.qxl", "Invalid parameter /mnope.qxl"},
                         TCase{"", "No text to compile: give it with /M<text>"}}) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Batch(c.args + " > '" + out + "'"), 1);
    EXPECT_EQ(Err().rfind("qxlc:1:1: " + c.message + "\nUsage: qxlc /M<text>", 0), 0u) << Err();
    EXPECT_EQ(ReadBytes(out), "");
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"ref.qxb", "out.txt"}));
}

// A replaced target keeps its access rights; a new one gets those of any new file of the user.
TEST_F(QxlcProgramTest, ReplacedTargetKeepsItsMode) {
  Write("ok.qxl", "project X is\nend X;\n");
  fs::copy_file(dir_.File("ref.qxb"), dir_.File("private.qxb"));
  fs::permissions(dir_.File("private.qxb"), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  ASSERT_EQ(Batch("/Mok.qxl /Pprivate.qxb"), 0) << Err();
  EXPECT_EQ(fs::status(dir_.File("private.qxb")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Batch("/Mok.qxl"), 0) << Err();
  Write("plain", "");
  EXPECT_EQ(fs::status(dir_.File("ok.qxl.qxb")).permissions(),
            fs::status(dir_.File("plain")).permissions());
}

// A P that does not exist yet is made as a first compilation makes the text's database; a text
// named "*.pra" is not read again as its layout file.
TEST_F(QxlcProgramTest, NewTargetAndATextNamedLikeALayoutFile) {
  Write("ok.qxl", "project X is\n  constant\n    c: double := 1;\nend X;\n");
  ASSERT_EQ(Batch("/Mok.qxl /Pnew.qxb"), 0) << Err();
  EXPECT_EQ(Files(), (std::set<std::string>{"ref.qxb", "ok.qxl", "new.qxb"}));
  Write("bad.qxl", "project X is\n  bad;\nend X;\n");
  EXPECT_EQ(Batch("/Mbad.qxl /Pnone.qxb"), 1);
  EXPECT_FALSE(fs::exists(dir_.File("none.qxb")));

  Write("text.pra", "project X is\n  constant\n    c: double := 1;\nend X;\n");
  EXPECT_EQ(Batch("/Mtext.pra"), 0) << Err();
  EXPECT_TRUE(fs::exists(dir_.File("text.pra.qxb")));
}

TEST_F(QxlcProgramTest, CrLfAndLfTextsGiveTheSamePlaces) {
  Write("lf.qxl", "project X is\n  -- c\n\n   x;\nend X;\n");
  Write("crlf.qxl", "project X is\r\n  -- c\r\n\r\n   x;\r\nend X;\r\n");
  EXPECT_EQ(Batch("/Mlf.qxl"), 1);
  const std::string told =
      ":4:4: Invalid project description: \"x\" is not a statement; expected import, constant, "
      "function, procedure, device class, structure or end\n";
  EXPECT_EQ(Err(), "lf.qxl" + told);
  EXPECT_EQ(Batch("\"/M crlf.qxl \""), 1);
  EXPECT_EQ(Err(), "crlf.qxl" + told);
}

class QxlcWithoutSystemFolderTest : public QxlcProgramTest {
 protected:
  std::string Sys() const override { return dir_.File("nosys"); }
  void SetUp() override { fs::create_directories(dir_.File("cfg")); }
};

TEST_F(QxlcWithoutSystemFolderTest, NoTemplateNoTarget) {
  Write("ok.qxl", "project X is\nend X;\n");
  EXPECT_EQ(Batch("/Mok.qxl"), 1);
  EXPECT_EQ(Err(), "ok.qxl:1:1: File " + dir_.File("nosys") + "/Lib/new.qxb does not exist\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"ok.qxl"}));
}

// Starts qxlc in batch mode in `dir` with `args`; SIGINT once a file starting with `prefix`
// appears there (the work copy of the text). The exit code; -1 when it did not exit.
int InterruptWhenFileAppears(const std::string& dir, const std::string& sys,
                             const std::vector<std::string>& args, const std::string& prefix) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("QX_BATCH", "1", 1);
    setenv("QX_SYS", sys.c_str(), 1);
    setenv("QX_CONFIG_HOME", (dir + "/cfg").c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(QX_QXLC_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QX_QXLC_PROGRAM, argv.data());
    _exit(127);
  }
  for (bool seen = false; !seen;) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) seen = true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;  // ended before the signal
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(QxlcProgramTest, SigintInTheMiddleOfARunCancelsIt) {
  // Long enough that both passes take a while.
  Write("big.qxl", "project X is\n" + std::string(30'000'000, '\n') + "end X;\n");
  fs::copy_file(dir_.File("ref.qxb"), dir_.File("big.qxl.qxb"));
  const std::string ref = ReadBytes(dir_.File("ref.qxb"));
  EXPECT_EQ(InterruptWhenFileAppears(dir_.Path(), Sys(), {"/Mbig.qxl"}, "big.qxl.tmp"), 2);
  EXPECT_EQ(ReadBytes(dir_.File("big.qxl.qxb")), ref);
  EXPECT_EQ(Files(), (std::set<std::string>{"ref.qxb", "big.qxl", "big.qxl.qxb"}));
}

TEST_F(QxlcProgramTest, WindowCompiles) {
  Write("ok.qxl", "project X is\nend X;\n");
  EXPECT_EQ(Window("", "/Mok.qxl /H"), 0) << Err();
  EXPECT_TRUE(Has("action: Pass 1 ...\naction: Pass 2 ...\naction: Auto mapping ...\naction: Compiled\n")) << Err();
  EXPECT_TRUE(fs::exists(dir_.File("ok.qxl.qxb")));
  // Without /H the window waits for OK, which the script presses.
  EXPECT_EQ(Window("", "/Mok.qxl"), 0) << Err();
}

TEST_F(QxlcProgramTest, WindowRefusesABadCommandLine) {
  EXPECT_EQ(Window("", "Mok.qxl"), 1);
  EXPECT_TRUE(Has("error box: Invalid parameter Mok.qxl\n")) << Err();
  EXPECT_EQ(Window("", "/Mnope.qxl"), 1);
  EXPECT_TRUE(Has("error box: File nope.qxl does not exist\n")) << Err();
}

TEST_F(QxlcProgramTest, WindowShowsTheErrorAndCancels) {
  Write("bad.qxl", "project X is\r\n  bad\r\nend X;\r\n");
  EXPECT_EQ(Window("error cancel\n", "/Mbad.qxl /H"), 1);
  EXPECT_TRUE(Has("error window: Error detected: line 2: Invalid project description: \"bad\" is "
                  "not a statement; expected import, constant, function, procedure, device "
                  "class, structure or end\nselection: bad\n"))
      << Err();
  EXPECT_TRUE(Has("action: Error detected")) << Err();
  EXPECT_EQ(Files(), (std::set<std::string>{"ref.qxb", "bad.qxl"}));
}

TEST_F(QxlcProgramTest, WindowRetryCompilesTheCorrectionAndKeepsItInTheSource) {
  Write("bad.qxl", "project X is\r\n  bad\r\nend X;\r\n");
  Write("fix.txt", "project X is\n  -- fixed\nend X;\n");
  EXPECT_EQ(Window("error retry " + dir_.File("fix.txt") + "\n", "/Mbad.qxl /H"), 0) << Err();
  EXPECT_TRUE(Has("help: Press \"Retry\" to compile again")) << Err();
  // The correction is saved with the file's own line ends.
  EXPECT_EQ(ReadBytes(dir_.File("bad.qxl")), "project X is\r\n  -- fixed\r\nend X;\r\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"ref.qxb", "bad.qxl", "bad.qxl.qxb", "fix.txt"}));
}

TEST_F(QxlcProgramTest, WindowCancelledDuringPassOne) {
  Write("ok.qxl", "project X is\nend X;\n");
  fs::copy_file(dir_.File("ref.qxb"), dir_.File("ok.qxl.qxb"));
  EXPECT_EQ(Window("cancel-at Pass 1 ...\n", "/Mok.qxl /H"), 2) << Err();
  EXPECT_EQ(ReadBytes(dir_.File("ok.qxl.qxb")), ReadBytes(dir_.File("ref.qxb")));
  EXPECT_EQ(Files(), (std::set<std::string>{"ref.qxb", "ok.qxl", "ok.qxl.qxb"}));
}

}  // namespace
}  // namespace qxtest

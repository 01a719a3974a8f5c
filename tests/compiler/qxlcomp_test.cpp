// One compilation on the installed template: the project frame, the error report and what is left
// on disk, Retry with a corrected text, Cancel in the middle of a pass, the throttled counters, the
// layout pass, and statement readers plugged in per keyword.
#include "compiler/frame/qxlcomp.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "compiler/frame/qxlc_messages.h"
#include "model/records/qxp.h"
#include "model/report/ide_type.h"
#include "tests/compiler/compiler_files.h"
#include "tests/platform/test_support.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace compiler;

// A window that records what it is shown and answers the error window from a list.
class TFakeUi : public IqxlcUi {
 public:
  // Actions are kept as a history, to check their order; of the project name only the last one
  // shown is kept. Other labels are ignored.
  void ShowLabel(TProgressLabel label, const std::string& text) override {
    if (label == TProgressLabel::Action) actions.push_back(text);
    if (label == TProgressLabel::Project) project = text;
  }
  void ShowCounters(std::int32_t line, std::int32_t total) override {
    counterCalls.emplace_back(line, total);
  }
  // The file is read while the window is open, because the work copy is gone after the run and a
  // layout file may be corrected later. A returned text means Retry with it, and no value means
  // Cancel. With no answers left it cancels, so a test that lists none ends at its first error
  // instead of retrying for ever.
  std::optional<std::string> ShowErrorWindow(const TErrorReport& report) override {
    errors.push_back(report);
    shownTexts.push_back(ReadBytes(report.FileName));
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

  std::vector<std::string> actions, messages, shownTexts;
  std::string project;
  std::vector<std::pair<std::int32_t, std::int32_t>> counterCalls;
  std::vector<TErrorReport> errors;
  std::deque<std::optional<std::string>> answers;  // per error window: corrected text or Cancel
};

class QxlCompilerTest : public ::testing::Test {
 protected:
  // The paths are set by hand, without PrepareFiles; the origin is the real template, since these
  // tests open the result as a database.
  void SetUp() override {
    files_.SourceFile = dir_.File("model.qxl");
    files_.TargetBase = files_.SourceFile + ".qxb";
    files_.Origin = std::string(QX_LIB_DIR) + "/new.qxb";
    files_.LibPath = QX_LIB_DIR;
  }
  // The keywords belong to the scanner class and not to one scanner, so they would otherwise carry
  // over into the next test.
  void TearDown() override { core::TScaner::RestoreKeywords(); }
  // Binary mode keeps "\r\n" and "\n" exactly as written, which the expected positions and the
  // byte comparisons rely on.
  void Source(const std::string& text) {
    std::ofstream(files_.SourceFile, std::ios::binary | std::ios::trunc) << text;
  }
  // Runs in the calling thread with a new compiler, which is destroyed before the caller looks at
  // the folder. Because a value is returned, ASSERT cannot be used here, and a failed Prepare is
  // only recorded.
  TRunResult Compile(TPassPlugins plugins = {}) {
    TqxlCompiler c(files_, ui_, std::move(plugins));
    std::string error;
    EXPECT_TRUE(c.Prepare(error)) << error;
    return c.Execute();
  }
  // The names in the test's folder.
  std::set<std::string> Files() const { return FolderNames(dir_.Path()); }
  // Reads the name back from the finished target, and copies it before the database is closed.
  std::string ProjectName() {
    model::TqxlBase db;
    EXPECT_TRUE(db.StartWork(files_.TargetBase, ""));
    std::string name = db.PrjH->Name->Value();
    db.EndWork(false);
    return name;
  }

  TTempDir dir_;
  TqxlcFiles files_;
  // Shared by all compilations of a test, so its lists go on growing from one run to the next
  // unless the test clears them.
  TFakeUi ui_;
};

TEST_F(QxlCompilerTest, AProjectWithoutStatementsCompiles) {
  // The name after "end" need not match the project's, and a quoted name may contain blanks.
  Source("project \"My model\" is\r\nend Other;\r\n");
  EXPECT_EQ(Compile(), TRunResult::Success);
  EXPECT_EQ(Files(), (std::set<std::string>{"model.qxl", "model.qxl.qxb"}));
  EXPECT_EQ(ProjectName(), "My model");
  EXPECT_EQ(ui_.project, "My model");
  EXPECT_EQ(ui_.actions,
            (std::vector<std::string>{kActPass1, kActPass2, kActAutoMapping, kActCompiled}));
  // A comment after "is" describes the project; its name stays the one its header gives.
  Source("PROJECT X IS\n-- Plant with pump\nEND X;");
  // This run replaces the target left by the first one; it also shows that keywords are read in
  // either case.
  EXPECT_EQ(Compile(), TRunResult::Success);
  EXPECT_EQ(ProjectName(), "X");
}

TEST_F(QxlCompilerTest, ErrorsAtTheirLexemWithNothingLeftBehind) {
  struct TCase {
    std::string text, message;
    // A pos of -1 means that the position is not compared.
    std::int32_t line, column, pos, length;
  };
  // Positions start at 1 and count a line end as two characters, even a lone "\n". In the fourth
  // case "x" follows 12 characters, 2 for the line end and 2 blanks, which gives 17. At the end of
  // the text the column is one past the last character, but the position stays on it: column 6
  // with position 19, where 12 + 2 + 5 = 19. The comment case fails at its second comment, as only
  // one may follow "is".
  const std::vector<TCase> cases = {
      {"projekt X is\nend X;\n", "\"project\" expected", 1, 1, 1, 7},
      {"project 12 is end X;", ExpectedMessage(msgProjectName), 1, 9, 9, 2},
      {"project X\r\n  iss end X;", "\"is\" expected", 2, 3, 14, 3},
      {"project X is\n  x := 1;\nend X;",
       "Invalid project description: \"x\" is not a statement; expected import, constant, "
       "function, procedure, device class, structure or end",
       2, 3, 17, 1},
      {"project X is\n  constant\nend X;", "Invalid project description", 2, 3, 17, 8},
      {"project X is\n-- one\n-- two\nend X;", kMsgTopLevelComment, 3, 1, 23, 6},
      {"project X is\nend X", "\";\" expected", 2, 6, 19, 0},
      {"", "\"project\" expected", 1, 1, -1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The window outlives each case, so old reports are cleared to let the count below stand for
    // this run alone.
    ui_.errors.clear();
    Source(c.text);
    EXPECT_EQ(Compile(), TRunResult::Error);
    ASSERT_EQ(ui_.errors.size(), 1u);
    const TErrorReport& r = ui_.errors[0];
    EXPECT_EQ(r.Message, c.message);
    // The user sees the name of the source, although the text shown is read from the work copy.
    EXPECT_EQ(r.ShownName, files_.SourceFile);
    EXPECT_EQ(r.Point.Line, c.line);
    EXPECT_EQ(r.Point.Column, c.column);
    if (c.pos >= 0) {
      EXPECT_EQ(r.Pos, c.pos);
    }
    EXPECT_EQ(r.Length, c.length);
    EXPECT_EQ(ui_.shownTexts.back(), c.text) << "the window shows the work copy of the text";
    EXPECT_EQ(ui_.actions.back(), kActErrorDetected);
    // The exact set of names shows that neither a target nor a work file stays after a failure.
    EXPECT_EQ(Files(), (std::set<std::string>{"model.qxl"}));
  }
}

TEST_F(QxlCompilerTest, AFailingRunLeavesAnExistingTargetAsItWas) {
  Source("project X is\nend X;\n");
  ASSERT_EQ(Compile(), TRunResult::Success);
  // The target's bytes are compared, so a failing run may not even rewrite it with an equivalent
  // database.
  const std::string before = ReadBytes(files_.TargetBase);
  Source("project X is\nbad\nend X;\n");
  EXPECT_EQ(Compile(), TRunResult::Error);
  EXPECT_EQ(ReadBytes(files_.TargetBase), before);
  EXPECT_EQ(Files(), (std::set<std::string>{"model.qxl", "model.qxl.qxb"}));
}

TEST_F(QxlCompilerTest, UserFilesNamedLikeTheOldWorkCopiesAreLeftAlone) {
  // The source itself named "tmp.qxl", a user's "tmp.pra" beside it, and a user's file with the
  // name the working database would have had ("<target>" with the extension ".tmp").
  files_.SourceFile = dir_.File("tmp.qxl");
  files_.TargetBase = dir_.File("tmp.qxl.qxb");
  // PrepareFiles is not used here, so tmp.pra does not become the layout of tmp.qxl; it is just a
  // file that must survive.
  files_.LayoutFile = "";
  std::ofstream(dir_.File("tmp.pra")) << "my layout notes";
  std::ofstream(dir_.File("tmp.qxl.tmp")) << "my notes";
  Source("project X is\nend X;\n");
  EXPECT_EQ(Compile(), TRunResult::Success);
  EXPECT_EQ(ReadBytes(dir_.File("tmp.qxl")), "project X is\nend X;\n");
  EXPECT_EQ(ReadBytes(dir_.File("tmp.pra")), "my layout notes");
  EXPECT_EQ(ReadBytes(dir_.File("tmp.qxl.tmp")), "my notes");
  EXPECT_EQ(Files(),
            (std::set<std::string>{"tmp.qxl", "tmp.qxl.qxb", "tmp.pra", "tmp.qxl.tmp"}));
}

TEST_F(QxlCompilerTest, RetryCompilesTheCorrectedTextAndKeepsIt) {
  Source("projekt X is\r\nend X;\r\n");
  ui_.answers = {std::string("project X is\r\n  bad\r\nend X;\r\n"),
                 std::string("project X is\r\nend X;\r\n")};
  EXPECT_EQ(Compile(), TRunResult::Success);
  // Stops the test here if a report is missing, since the next lines index the second one.
  ASSERT_EQ(ui_.errors.size(), 2u);
  EXPECT_EQ(ui_.errors[1].Point.Line, 2);
  EXPECT_EQ(ui_.errors[1].Point.Column, 3);
  // After success the source holds the last corrected text, with its line ends unchanged.
  EXPECT_EQ(ReadBytes(files_.SourceFile), "project X is\r\nend X;\r\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"model.qxl", "model.qxl.qxb"}));
  // The total goes on over retries: no line end read in the first run, two in the second (one
  // after "bad"), one in each pass of the third (nothing after the final ";" is read).
  EXPECT_EQ(ui_.counterCalls.back().second, 0 + 2 + 1 + 1);
}

TEST_F(QxlCompilerTest, ACorrectionFollowedByCancelKeepsTheOldText) {
  Source("projekt X is\nend X;\n");
  // The first answer corrects the header but fails at "bad", and the second window is cancelled.
  ui_.answers = {std::string("project X is\nbad\nend X;\n"), std::nullopt};
  // Cancel in the error window ends the run as Error; Cancelled is the result of Terminate.
  EXPECT_EQ(Compile(), TRunResult::Error);
  // A correction reaches the source only when a run with it succeeds; until then it lives in the
  // work copy.
  EXPECT_EQ(ReadBytes(files_.SourceFile), "projekt X is\nend X;\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"model.qxl"}));
}

TEST_F(QxlCompilerTest, CountersAreThrottledAndExactAtTheEndOfEachPass) {
  constexpr int kBlankLines = 200000;
  Source("project X is\n" + std::string(kBlankLines, '\n') + "end X;\n");
  EXPECT_EQ(Compile(), TRunResult::Success);
  const std::int32_t perPass = kBlankLines + 1;  // line ends read: none after the final ";"
  // Each pass starts at 1 and ends exact.
  const auto& calls = ui_.counterCalls;
  ASSERT_FALSE(calls.empty());
  // Looks for a pair anywhere in the calls, because the number of throttled updates before it
  // depends on timing.
  const auto shown = [&](std::int32_t line, std::int32_t total) {
    return std::find(calls.begin(), calls.end(), std::make_pair(line, total)) != calls.end();
  };
  EXPECT_TRUE(shown(perPass + 1, perPass)) << "the end of pass 1";
  EXPECT_TRUE(shown(perPass + 1, 2 * perPass)) << "the end of pass 2";
  EXPECT_EQ(calls.back(), std::make_pair(0, 2 * perPass)) << "the automatic layout";
  EXPECT_LT(calls.size(), 200u) << "not one update per line";
}

TEST_F(QxlCompilerTest, StatementReadersArePluggedInPerPassAndKeyword) {
  TPassPlugins plugins;
  std::vector<std::string> seen;
  // The readers are stored under keyword values, so these must be known before the table is
  // filled.
  const TQxlKeywords kw = LoadQxlKeywords();
  for (int pass = 0; pass < 2; ++pass) {
    // A reader is entered with the scanner on its keyword and must leave it on the first lexem
    // after the statement, here the next "constant" or "end". The pass is captured by value
    // because the loop variable is gone when the reader runs.
    plugins.Statements[pass][kw.Constant] = [&seen, pass](TqxlCompiler& c) {
      c.Scanner().NextLexem();
      seen.push_back(std::to_string(pass + 1) + ":" + c.Scanner().Lexem().Text);
      if (c.Scanner().Lexem().Text == "model") throw model::TideException("Constsnt must have a value");
      if (c.Scanner().Lexem().Text == "other") throw std::runtime_error("disk on fire");
      c.Scanner().NextLexem();
    };
  }
  Source("project X is\nconstant a\nconstant b\nend X;\n");
  EXPECT_EQ(Compile(std::move(plugins)), TRunResult::Success);
  // Pass 1 reads all statements before pass 2 starts, and each pass uses its own table.
  EXPECT_EQ(seen, (std::vector<std::string>{"1:a", "1:b", "2:a", "2:b"}));
  // Messages of the model layer pass through; any other exception is an internal error.
  TPassPlugins again;
  // A reader for pass 1 is enough, as the exception ends the run there. The table is passed by
  // copy below, so it can serve both runs.
  again.Statements[0][kw.Constant] = [](TqxlCompiler& c) {
    c.Scanner().NextLexem();
    if (c.Scanner().Lexem().Text == "model") throw model::TideException("Constsnt must have a value");
    throw std::runtime_error("disk on fire");
  };
  Source("project X is\nconstant model\nend X;\n");
  EXPECT_EQ(Compile(again), TRunResult::Error);
  EXPECT_EQ(ui_.errors.back().Message, "Constsnt must have a value");
  Source("project X is\nconstant other\nend X;\n");
  EXPECT_EQ(Compile(again), TRunResult::Error);
  // The exception's own words, "disk on fire", do not reach the user.
  EXPECT_EQ(ui_.errors.back().Message, "Internal error");
  // The error is placed at the lexem the scanner stood on when the reader threw: "other" begins
  // after the 8 letters of "constant" and a blank, at column 10.
  EXPECT_EQ(ui_.errors.back().Point.Column, 10);
}

TEST_F(QxlCompilerTest, CancelInTheMiddleOfAPassLeavesTheTargetAsItWas) {
  Source("project X is\nend X;\n");
  ASSERT_EQ(Compile(), TRunResult::Success);
  const std::string before = ReadBytes(files_.TargetBase);
  // A statement that runs until Cancel is pressed.
  std::mutex m;
  // These are used from the compiler's thread through references, so they are declared before the
  // compiler and outlive it.
  std::condition_variable cv;
  bool inside = false;
  TPassPlugins plugins;
  plugins.Statements[0][LoadQxlKeywords().Constant] = [&](TqxlCompiler& c) {
    {
      // The lock must be released before the loop below; if it were held there, the test could not
      // return from its wait to call Terminate, and both threads would hang.
      std::lock_guard<std::mutex> lock(m);
      inside = true;
    }
    cv.notify_all();
    while (!c.Terminated()) std::this_thread::yield();
    // Moves on to the next statement, so that Cancel ends the run and not a syntax error.
    c.Scanner().NextLexem();
  };
  Source("project X is\nconstant\nconstant\nend X;\n");
  // Held by pointer so that it can be destroyed before the folder is checked at the end.
  auto c = std::make_unique<TqxlCompiler>(files_, ui_, std::move(plugins));
  std::string error;
  ASSERT_TRUE(c->Prepare(error)) << error;
  c->Start(nullptr);
  {
    std::unique_lock<std::mutex> lock(m);
    // The condition covers both a reader that was entered before the wait began and a wake-up
    // without a signal.
    cv.wait(lock, [&] { return inside; });
  }
  c->Terminate();
  // The window's lists have no lock of their own, so they may be read only after the thread has
  // ended.
  c->Join();
  EXPECT_EQ(c->Result(), TRunResult::Cancelled);
  EXPECT_TRUE(ui_.errors.empty()) << "no error window after Cancel";
  // The actions of both runs are in this list, so a second entry would mean that the cancelled run
  // went on to pass 2.
  EXPECT_EQ(std::count(ui_.actions.begin(), ui_.actions.end(), std::string(kActPass2)), 1)
      << "pass 2 of the first run only";
  EXPECT_EQ(ReadBytes(files_.TargetBase), before);
  c.reset();
  EXPECT_EQ(Files(), (std::set<std::string>{"model.qxl", "model.qxl.qxb"}));
}

TEST_F(QxlCompilerTest, TheStageLogNamesEachStageInOrderAndACancelEndsItEarly) {
  TTempDir logDir;
  const std::string log = logDir.File("stages.log");
  ASSERT_EQ(setenv("QX_STAGE_LOG", log.c_str(), 1), 0);
  // Reads pairs of a time and a stage name, checks that the times never go back, and deletes the
  // log so that the next run's stages stand alone.
  auto stages = [&] {
    std::vector<std::string> names;
    double last = 0;
    std::ifstream in(log);
    double at = 0;
    for (std::string name; in >> at >> name;) {
      EXPECT_GE(at, last) << name;
      last = at;
      names.push_back(name);
    }
    fs::remove(log);
    return names;
  };
  TPassPlugins plugins;
  // An empty check is enough to make the "pass2-checks" stage appear. No superclass step is
  // plugged in yet, so the first list has no "pass1-superclasses".
  plugins.CheckPass2 = [](TqxlCompiler&) {};
  Source("project X is\nend X;\n");
  EXPECT_EQ(Compile(plugins), TRunResult::Success);
  EXPECT_EQ(stages(), (std::vector<std::string>{"open", "source", "pass1-read", "pass1-commit",
                                                "pass2-read", "pass2-checks", "pass2-commit",
                                                "layout", "close", "finish", "end"}));
  // Cancelled in pass 1: neither its commit nor anything after it but the close.
  plugins.ResolveSuperclasses = [](TqxlCompiler& c) { c.Terminate(); };
  // The step that calls Terminate is still logged, since Cancel takes effect after it; the commit
  // that would follow is left out.
  EXPECT_EQ(Compile(plugins), TRunResult::Cancelled);
  EXPECT_EQ(stages(), (std::vector<std::string>{"open", "source", "pass1-read",
                                                "pass1-superclasses", "close", "finish", "end"}));
  // The log was removed by the last call of stages(), so a file found below could only come from
  // the run without the variable.
  unsetenv("QX_STAGE_LOG");
  EXPECT_EQ(Compile(), TRunResult::Success);
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(QxlCompilerTest, TheLayoutFileIsReadByItsOwnPassAndCorrectedInPlace) {
  Source("project X is\nend X;\n");
  files_.LayoutFile = dir_.File("model.pra");
  std::ofstream(files_.LayoutFile) << "project X is\n  device\nend X;\n";
  // The answer replaces the layout text, not the source, which compiled without an error.
  ui_.answers = {std::string("project X is\nend X;\n")};
  EXPECT_EQ(Compile(), TRunResult::Success);
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].ShownName, files_.LayoutFile);
  // A layout has no work copy: the file shown is the user's own, so a correction is written
  // straight into it.
  EXPECT_EQ(ui_.errors[0].FileName, files_.LayoutFile);
  EXPECT_EQ(ui_.errors[0].Point.Line, 2);
  EXPECT_EQ(ui_.errors[0].Point.Column, 3);
  EXPECT_EQ(ReadBytes(files_.LayoutFile), "project X is\nend X;\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"model.qxl", "model.pra", "model.qxl.qxb"}));
}

TEST_F(QxlCompilerTest, AnUnusableStartReportsAndLeavesNothing) {
  Source("project X is\nend X;\n");
  files_.Origin = dir_.File("garbage.qxb");
  std::ofstream(files_.Origin) << "not a database";
  EXPECT_EQ(Compile(), TRunResult::Error);
  // A template that cannot be opened has no place in the text, so it is reported as a message and
  // not in the error window.
  ASSERT_EQ(ui_.messages.size(), 1u);
  // rfind with position 0 tests for a prefix; what follows the file name in the message is left
  // open.
  EXPECT_EQ(ui_.messages[0].rfind("Cannot open database " + files_.Origin, 0), 0u) << ui_.messages[0];
  EXPECT_EQ(Files(), (std::set<std::string>{"model.qxl", "garbage.qxb"}));
  // A target folder that does not exist.
  files_.Origin = std::string(QX_LIB_DIR) + "/new.qxb";
  files_.TargetBase = dir_.File("no/such/folder/x.qxb");
  // Built directly, because Compile expects Prepare to succeed.
  TqxlCompiler c(files_, ui_, {});
  std::string error;
  EXPECT_FALSE(c.Prepare(error));
  // The file that cannot be created is the target with its extension replaced, so the message
  // names x.tmp and not x.qxb.
  EXPECT_EQ(error, "Cannot create file " + dir_.File("no/such/folder/x.tmp"));
}

}  // namespace
}  // namespace qxtest

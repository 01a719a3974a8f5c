// A project with a class whose continuous behaviour the window tests edit, a message recorder
// that answers questions from a queue, and a recorder of error windows and progress.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/qx_lex.h"
#include "editors/core/input_query.h"
#include "model/classes/dc_obj.h"
#include "model/services/ide_services.h"
#include "shell/core/ide_glob.h"
#include "shell/core/shell_seams.h"
#include "tests/shell/shell_test_files.h"

namespace qxtest {

// Pipe's behaviour Flow has one differential equation, a formula using its local state w and a
// local function; Fixed is final.
inline const std::string kPipeProject = R"(project P is
  import SysLib;
  device class Pipe is
    parameter
      k: double := 1.0;
    output
      y: double := 0.0;
    state
      x: double := 0.0;
      a: double := 0.0;
      b: double := 0.0;
      c: double := 0.0;
    behavior
      continuous behavior class Flow is
      state
        w: double := 1;
      body
        d( x )/dt = -k*x;
        y = w;
      end Flow;
      continuous behavior class Other is
      body
        c = 2;
      end Other;
  end Pipe;
  device class final Fixed is
    output
      q: double := 0.0;
    behavior
      continuous behavior class Hold is
      body
        q = 1;
      end Hold;
  end Fixed;
end P;
)";

// Records every box as "<caption>: <text>"; a question takes the next queued answer (Yes when
// none is queued).
struct TAnsweredBoxes final : model::IMessageService {
  platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                            platform::TMsgButtons buttons, platform::TMsgIcon) override {
    Shown.push_back(caption + ": " + text);
    if (buttons == platform::TMsgButtons::Ok) return platform::TMsgAnswer::Ok;
    if (Answers.empty()) return platform::TMsgAnswer::Yes;
    const auto a = Answers.front();
    Answers.pop_front();
    return a;
  }
  std::vector<std::string> Shown;
  std::deque<platform::TMsgAnswer> Answers;
};

// Error windows (the number of records of each) and progress, recorded.
struct TErrorWindows final : model::IProgressService, shell::IErrorWindowHost {
  void Begin(const std::string&) override {}
  void ShowProcessed(const std::string&) override {}
  void End() override {}
  void CloseErrorWindow() override {}
  void ShowErrors(core::TQXBase&, model::TErrorList errors) override {
    Windows.push_back(static_cast<int>(errors.size()));
  }
  std::vector<int> Windows;
};

// A compiled project open in a workbench, with the recorders installed as its services.
class CompiledProjectTest : public ::testing::Test {
 protected:
  explicit CompiledProjectTest(const std::string& text) : text_(text) {}
  void SetUp() override {
    ASSERT_EQ(CompileQxl(dir_, text_), 0) << dir_.Read("qxlc.err");
    core::TScaner::LoadKeywords("QXLKW");
    services_.Messages = &boxes_;
    services_.Progress = &errors_;
    services_.Editor = &editor_;
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
    base().SetLibraryPath(QX_LIB_DIR);
    ASSERT_TRUE(base().StartWork(dir_.File("p.qxl.qxb"), ""));
    base().SetDependence(true);
    bench_.ErrorWindows = &errors_;
  }
  void TearDown() override { base().EndWork(false); }
  shell::TideBase& base() { return bench_.ProjectBase; }

  const std::string& text_;
  TFilesDir dir_;
  TAnsweredBoxes boxes_;
  TErrorWindows errors_;
  model::TScriptedTextEditor editor_;
  model::TShellServices services_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  shell::TWorkbench bench_;
};

// The pipe project compiled and open.
class PipeProjectTest : public CompiledProjectTest {
 protected:
  PipeProjectTest() : CompiledProjectTest(kPipeProject) {}
  // The id of behaviour `name` of class `cls`.
  core::TObjId BehaviourId(const std::string& cls, const std::string& name) {
    auto c = core::LoadQXBObj<model::TideDevClass>(&base(), base().FindClassId(cls));
    return c->GetContinuousIdByName(name);
  }
};

// Line input answered from a list; Cancel when it runs out.
struct TScriptedInput final : editors::IInputQuery {
  bool Query(const std::string& caption, const std::string&, std::string& text) override {
    Captions.push_back(caption);
    Shown.push_back(text);
    if (Answers.empty()) return false;
    text = Answers.front();
    Answers.erase(Answers.begin());
    return true;
  }
  std::vector<std::string> Answers;
  std::vector<std::string> Captions;
  std::vector<std::string> Shown;  // the text each box started with
};

}  // namespace qxtest

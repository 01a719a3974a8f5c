// A model made end to end through the real windows under the offscreen platform, every prompt
// answered by the answer script QX_UI_SCRIPT: a new project; a class Source (output y = 3) and a
// class Gain (input u, output y = 2*u) made in the class window, their ports placed with the
// structure window's port tools and their equations typed in the continuous-behaviour window; a
// Source and a Gain placed on the test bench with the new-instance tool and linked by mouse; the
// project saved, exported to text, compiled by qxlc into the project, built with Free Pascal
// and run: the results file holds both outputs, the Gain's twice the Source's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/lang/qx_lex.h"
#include "editors/ui/cb_win_ui.h"
#include "editors/ui/class_win_ui.h"
#include "editors/ui/str_win.h"
#include "editors/ui/testbed.h"
#include "editors/ui/type_dialogs.h"
#include "model/export/qxl_exp.h"
#include "platform/answer_script.h"
#include "platform/local_socket.h"
#include "platform/ui_hook.h"
#include "shell/core/build_road.h"
#include "shell/core/options.h"
#include "shell/core/project_commands.h"
#include "shell/core/project_tree.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/ui_script.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"
#include "tests/editors/view_mouse.h"

namespace {

namespace fs = std::filesystem;
using editors::TClassNode;

// The dialogs of the class window's elements: a new port keeps the name the window gave it (the
// test renames it in its label), as OK on the phase-variable dialog does.
struct TAcceptingEditors final : editors::IEditorWindows {
  void OpenClass(model::TideDevClass&, shell::IWindowRef*) override {}
  void OpenChart(model::TideBChart&, bool, shell::IWindowRef*) override {}
  void OpenBehavior(core::TObjId, bool, shell::IWindowRef*) override {}
  bool EditPhaseVar(model::TPhaseVar&, model::TDevClass*, shell::IWindowRef*, bool,
                    bool) override {
    return true;
  }
  bool EditFunction(model::TFunction&, model::TDevClass*, model::TBehavior*,
                    shell::IWindowRef*) override {
    return false;
  }
};

class ModelRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v fpc > /dev/null 2>&1") != 0) GTEST_SKIP() << "fpc not installed";
    home_ = fs::path(QX_LIB_DIR).parent_path().string();
    fs::create_directories(dir_.File("cfg"));
    fs::create_directories(dir_.File("prj"));
    setenv("QX_CONFIG_HOME", dir_.File("cfg").c_str(), 1);
    setenv("QX_MACHINE_CONFIG", dir_.File("machine.conf").c_str(), 1);
    setenv("QX_SYS", home_.c_str(), 1);
    bench_.Config = std::make_unique<shell::TIDEcfg>(home_ + "/Bin/qx30", std::vector<std::string>{});
    bench_.Runner = &runner_;
    core::TScaner::LoadKeywords("QXLKW");
  }
  void TearDown() override {
    if (bench_.ProjectBase.IsOpen()) bench_.ProjectBase.EndWork(false);
    platform::SetMessageBoxHook(oldHook_);
    unsetenv("QX_UI_SCRIPT");
  }
  // The answer script `text` as QX_UI_SCRIPT, read as the workbench reads it; boxes of the model
  // layer and of the windows go to it.
  void Script(const std::string& text) {
    dir_.Write("script", text);
    setenv("QX_UI_SCRIPT", dir_.File("script").c_str(), 1);
    auto answers = platform::TAnswerScript::FromEnvironment();
    ASSERT_TRUE(answers.has_value());
    script_ = std::make_unique<shell::TUiScript>(std::move(*answers));
    messages_ = std::make_unique<shell::TQtMessages>(script_.get());
    query_ = std::make_unique<editors::TQtInputQuery>(script_.get());
    services_.Messages = messages_.get();
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
    oldHook_ = platform::SetMessageBoxHook(
        [this](const std::string& text, const std::string& caption, platform::TMsgButtons b,
               platform::TMsgIcon i) { return script_->Box(text, caption, b, i); });
  }

  static QPoint Centre(const editors::TideGRectElement& e) {
    return {e.Left + e.Width / 2, e.Top + e.Height / 2};
  }
  // The pointer moved to `p` of the view, with `buttons` held.
  static void MoveTo(QWidget* view, QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
    qxtest::MoveHeld(view, p, buttons);
  }
  static void Click(QWidget* view, QPoint p) {
    MoveTo(view, p - QPoint(1, 1));
    MoveTo(view, p);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, p);
  }
  static void Drag(QWidget* view, QPoint from, QPoint to) {
    MoveTo(view, from - QPoint(1, 1));
    MoveTo(view, from);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) MoveTo(view, from + (to - from) * i / 4, Qt::LeftButton);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
  }

  // A new continuous class made by the project manager, named and given its ports and its
  // equation in the class window: `inputs` and `outputs` are port names, `equation` the formula.
  void MakeClass(const std::string& name, const std::vector<std::string>& inputs,
                 const std::vector<std::string>& outputs, const std::string& equation) {
    shell::TWinTemplCore manager(bench_, posted_);
    shell::TPrjManCore classes(bench_, manager);
    const core::TObjId id = classes.NewContinuousClass();
    ASSERT_FALSE(core::IsNilObjId(id));

    editors::TwDClass win(bench_, &editors_);
    win.OpenClass(bench_.ProjectBase, id);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    ASSERT_TRUE(win.LabelEdited(win.Item({TClassNode::Class, -1}), QString::fromStdString(name)));

    // Adding a port shows the class's structure with the port tool; a click on the frame's left
    // (inputs) or right (outputs) edge places it.
    std::unique_ptr<editors::TwStr> structure;
    win.Rules().ShowStructure = [&](int mode) {
      if (!structure) {
        structure = std::make_unique<editors::TwStr>(bench_);
        auto doc = std::make_unique<editors::TStructureDocument>(bench_.ProjectBase, id);
        doc->PortMaker = [&win](editors::TStrMode m, int side, double disp) {
          return win.Rules().NewPort(static_cast<int>(m), static_cast<std::uint8_t>(side), disp);
        };
        structure->OpenStructure(std::move(doc), editors::TStrMode::Opened);
        structure->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(structure.get()));
      }
      structure->UseTool(mode == 4 ? editors::TStrTool::NewIn : editors::TStrTool::NewOut);
    };
    auto place = [&](TClassNode group, const std::vector<std::string>& names) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        win.Rules().Select({group, -1});
        win.Add();
        ASSERT_TRUE(structure);
        editors::TstrDevClass* frame = structure->Controller().Frame();
        const int x = group == TClassNode::Inputs ? frame->Left : frame->Left + frame->Width;
        const int y = frame->Top + frame->Height * static_cast<int>(i + 1) /
                                       static_cast<int>(names.size() + 1);
        Click(structure->View(), {x, y});
        QApplication::processEvents();
        ASSERT_EQ(win.Rules().ChildCount(group), static_cast<int>(i + 1)) << name;
        QTreeWidgetItem* item = win.Item({group, static_cast<int>(i)});
        ASSERT_TRUE(win.LabelEdited(item, QString::fromStdString(names[i] + ": double;")))
            << script_->Shown().size();
      }
    };
    place(TClassNode::Inputs, inputs);
    place(TClassNode::Outputs, outputs);

    // The equation, typed into the behaviour the class starts.
    ASSERT_EQ(win.Rules().ChildCount(TClassNode::Continuous), 1);
    auto* behaviour = win.Rules().ObjectAt({TClassNode::Continuous, 0});
    ASSERT_NE(behaviour, nullptr);
    editors::TwCFun equations(bench_, editors::TTreeContext{&bench_, &editors_});
    ASSERT_TRUE(equations.OpenBehavior(behaviour->GetObject()->Id(), false));
    equations.Logic().BeginNewLine('F', false, -1);
    ASSERT_TRUE(equations.Logic().EndLineEdit(true, equation)) << equation;
  }

  // The results file's column `name` in its last row.
  double LastValue(const std::string& csv, const std::string& name) {
    std::istringstream in(csv);
    std::string header, line, last;
    std::getline(in, header);
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    auto split = [](const std::string& row) {
      std::vector<std::string> cells;
      std::stringstream s(row);
      std::string cell;
      while (std::getline(s, cell, ',')) cells.push_back(cell);
      return cells;
    };
    const auto names = split(header);
    const auto values = split(last);
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
      if (names[i] == name) return std::stod(values[i]);
    ADD_FAILURE() << "no column " << name << " in " << header;
    return 0.0;
  }

  qxtest::TFilesDir dir_;
  std::string home_;
  shell::TWorkbench bench_;
  shell::TSystemRunner runner_;
  qxtest::TPostedMessages posted_;
  TAcceptingEditors editors_;
  std::unique_ptr<shell::TUiScript> script_;
  std::unique_ptr<shell::TQtMessages> messages_;
  std::unique_ptr<editors::TQtInputQuery> query_;
  model::TShellServices services_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  platform::TMessageBoxHook oldHook_;
};

TEST_F(ModelRoadTest, AModelMadeInTheWindowsIsSavedExportedCompiledBuiltAndRun) {
  Script("box Ok Successful compilation\n");
  shell::TProjectCommands commands(bench_);
  ASSERT_TRUE(commands.New(dir_.File("prj"), "road"));
  auto& base = bench_.ProjectBase;

  MakeClass("Source", {}, {"y"}, "y = 3.0");
  ASSERT_FALSE(HasFailure());
  MakeClass("Gain", {"u"}, {"y"}, "y = 2.0*u");
  ASSERT_FALSE(HasFailure());

  // The test bench: a Source and a Gain placed with the new-instance tool, Source.y linked to
  // Gain.u by mouse.
  {
    editors::TwTestB bench(bench_, *query_, {});
    bench.OpenBench();
    // The class chooser picks `next`.
    std::string next;
    bench.ChooseInstanceClass = [&] {
      auto* doc = static_cast<editors::TStructureDocument*>(bench.Document());
      doc->SetInstanceClass(core::LoadQXBObj<model::TDevClass>(&base, base.FindClassId(next)));
      return true;
    };
    bench.resize(600, 400);
    bench.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench));
    editors::TstrDevClass* frame = bench.Controller().Frame();
    for (const auto& [cls, dx] : {std::pair<std::string, int>{"Source", 30}, {"Gain", 170}}) {
      next = cls;
      QTest::mouseClick(bench.ToolButton(editors::TStrTool::NewDev), Qt::LeftButton);
      Click(bench.View(), {frame->Left + dx, frame->Top + 60});
    }
    editors::TstrItfComp* out = nullptr;
    editors::TstrItfComp* in = nullptr;
    for (editors::TideGElement* e : bench.Controller().Elements())
      if (auto* inst = dynamic_cast<editors::TstrDevInst*>(e))
        for (auto& c : inst->Children)
          if (auto* pin = dynamic_cast<editors::TstrItfComp*>(c.get())) {
            if (inst->NameLabel->Name() == "Dev_1" && !pin->IsInput) out = pin;
            if (inst->NameLabel->Name() == "Dev_2" && pin->IsInput) in = pin;
          }
    ASSERT_TRUE(out != nullptr && in != nullptr);
    QTest::mouseClick(bench.ToolButton(editors::TStrTool::Link), Qt::LeftButton);
    Drag(bench.View(), Centre(*out), Centre(*in));
    EXPECT_EQ(editors::TestBenchInstanceCount(base, base.PrjH->RootClass), 2);
  }
  ASSERT_TRUE(commands.Save());
  EXPECT_FALSE(base.IsChanged());

  // Exported to text by the model layer and compiled by qxlc into the project.
  const std::string text = dir_.File("prj/road_text.qxl");
  const model::TExportReport report = model::WriteProjectText(base, text, {});
  ASSERT_TRUE(report.Ok()) << ::testing::PrintToString(report.Problems);
  const std::string exported = dir_.Read("prj/road_text.qxl");
  EXPECT_NE(exported.find("y = 2.0*u"), std::string::npos) << exported;
  EXPECT_NE(exported.find("from Dev_1.y to Dev_2.u"), std::string::npos) << exported;
  ASSERT_TRUE(commands.Import(text)) << ::testing::PrintToString(script_->Shown());
  ASSERT_FALSE(core::IsNilObjId(base.FindClassId("Gain")));

  // Built with Free Pascal and run to its end.
  dir_.Write("prj/end.ini", "EndTime=1\nOutputStep=0.5\n");
  bench_.ProjectOptions->ModelIniFile = dir_.File("prj/end.ini");
  platform::TLocalListener listener;
  ASSERT_EQ(listener.Listen(dir_.File("done.sock")), 0);
  qxtest::TChildModel child;
  shell::TBuildRoad road(bench_, child, listener.Path());
  road.BuildCommand();
  ASSERT_TRUE(platform::FileExists(dir_.File("prj/Tmp/model")))
      << ::testing::PrintToString(script_->Shown());
  road.RunCommand();
  ASSERT_TRUE(road.Running());
  EXPECT_EQ(child.Child.Wait(), 0);
  platform::TLocalMessage done;
  ASSERT_TRUE(listener.Accept(done));
  const auto n = shell::CompletionRunNumber(done.Text, done.PeerUid, platform::OwnUserId());
  ASSERT_TRUE(n.has_value()) << done.Text;
  road.ModelDone(*n);

  const std::string csv = dir_.Read("prj/Tmp/model.csv");
  EXPECT_DOUBLE_EQ(LastValue(csv, "time"), 1.0) << csv;
  EXPECT_DOUBLE_EQ(LastValue(csv, "Dev_1.y"), 3.0) << csv;
  EXPECT_DOUBLE_EQ(LastValue(csv, "Dev_2.y"), 6.0) << csv;
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

}  // namespace

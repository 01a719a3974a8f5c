// The tree objects on a project compiled by qxlc: node texts and images in step with their
// elements, editors opened read-only where the element may not change, declarations typed into a
// label applied or refused with the base unchanged, and behaviour text refused at its token.
#include <gtest/gtest.h>

#include "core/lang/qx_lex.h"
#include "core/store/qxbclass.h"
#include "editors/core/dc_tobj.h"
#include "model/services/ide_services.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"

namespace {

const std::string kText = R"(project P is
  import SysLib;
  constant
    c: double := 1.0;
  device class Base is
    parameter
      g: double := 1.0;
  end Base;
  device class Derived extends Base is
    state
      x: double := 0.0;
  end Derived;
)" + std::string(qxtest::kTankClass) +
                          R"(  structure
    static t1: Tank(k=2.0);
end P;
)";

// A node that keeps what the tree objects do to it.
struct TNode final : editors::ITreeItemNode {
  void DeleteNode() override { Log.push_back("delete"); }
  void SetText(const std::string& text) override { Shown = text; }
  std::string Text() const override { return Shown; }
  void SetImageIndex(int index) override { Image = index; }
  int AppendImage(const std::vector<std::uint8_t>& icon) override {
    Log.push_back("append " + std::string(icon.begin(), icon.end()));
    return Appended++;
  }
  void ReplaceImage(int index, const std::vector<std::uint8_t>& icon) override {
    Log.push_back("replace " + std::to_string(index) + " " + std::string(icon.begin(), icon.end()));
  }
  std::string Shown;
  int Image = -2;
  int Appended = 0;
  std::vector<std::string> Log;
};

// The windows and dialogs, recorded.
struct TWindows final : editors::IEditorWindows {
  void OpenClass(model::TideDevClass& cls, shell::IWindowRef*) override {
    Log.push_back("class " + cls.Name->Value);
  }
  void OpenChart(model::TideBChart& chart, bool readOnly, shell::IWindowRef*) override {
    Log.push_back("chart " + chart.Name->Value + (readOnly ? " read-only" : ""));
  }
  void OpenBehavior(core::TObjId, bool readOnly, shell::IWindowRef*) override {
    Log.push_back(std::string("behaviour") + (readOnly ? " read-only" : ""));
  }
  bool EditPhaseVar(model::TPhaseVar& var, model::TDevClass*, shell::IWindowRef*, bool,
                    bool readOnly) override {
    Log.push_back("variable " + var.Name->Value + (readOnly ? " read-only" : ""));
    return true;
  }
  bool EditFunction(model::TFunction&, model::TDevClass*, model::TBehavior*,
                    shell::IWindowRef*) override {
    return false;
  }
  std::vector<std::string> Log;
};

struct TWindow final : shell::IWindowRef {
  void PostMessage(int, std::intptr_t) override {}
  void Raise() override {}
};

class TreeObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qxtest::CompileQxl(dir_, kText), 0) << dir_.Read("qxlc.err");
    core::TScaner::LoadKeywords("QXLKW");
    services_.Messages = &boxes_;
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
    base().SetLibraryPath(QX_LIB_DIR);
    ASSERT_TRUE(base().StartWork(dir_.File("p.qxl.qxb"), ""));
    base().SetDependence(true);
    tank_ = base().FindClassId("Tank");
    ctx_.Bench = &bench_;
    ctx_.Windows = &windows_;
  }
  void TearDown() override { base().EndWork(false); }
  shell::TideBase& base() { return bench_.ProjectBase; }
  core::TQXBPtr<model::TDevClass> Tank() {
    return core::LoadQXBObj<model::TDevClass>(&base(), tank_);
  }
  core::TObjId ParameterId(const std::string& name) {
    auto tank = Tank();
    for (std::int32_t i = 1; i <= tank->PL->Count(); ++i) {
      auto obj = tank->PL->GetItemObject(i);
      if (static_cast<model::TNamedObject*>(obj.get())->Name->Value == name) return obj->Id();
    }
    return core::NilObjId;
  }

  qxtest::TFilesDir dir_;
  qxtest::TRecordedBoxes boxes_;
  model::TShellServices services_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  shell::TWorkbench bench_;
  TWindows windows_;
  editors::TTreeContext ctx_;
  core::TObjId tank_ = core::NilObjId;
};

TEST_F(TreeObjectsTest, NothingToObserveGivesNoObjectAndLeavesTheNode) {
  TNode node;
  EXPECT_EQ(editors::TDevClassTreeObj::Create(&node, base(), core::NilObjId, ctx_), nullptr);
  EXPECT_EQ(editors::TPVarTreeObj::Create(&node, base(), core::NilObjId, 0, ctx_), nullptr);
  EXPECT_EQ(editors::TCFunTreeObj::Create(&node, base(), tank_, 0, ctx_), nullptr);  // no behaviour
  EXPECT_EQ(node.Image, -2);
  EXPECT_TRUE(node.Log.empty());
  base().SetDependence(false);
  EXPECT_EQ(editors::TDevClassTreeObj::Create(&node, base(), tank_, ctx_), nullptr);
}

TEST_F(TreeObjectsTest, ClassIconIsAppendedOnceThenReplacedInPlace) {
  TNode node;
  auto item = editors::TDevClassTreeObj::Create(&node, base(), tank_, ctx_);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(node.Image, -1);
  auto setIcon = [&](const std::string& bytes) {
    auto tank = Tank();
    auto icon = core::MakeQXBObj<core::TqxbIcon>(&base());
    icon->SetData({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    icon->Insert();
    tank->Icon = icon->Id();
    tank->Name->Value = "Tank2";
    tank->Store();  // the viewers hear of it
  };
  setIcon("one");
  setIcon("two");
  EXPECT_EQ(node.Log, (std::vector<std::string>{"append one", "replace 0 two"}));
  EXPECT_EQ(node.Image, 0);
  EXPECT_EQ(node.Shown, "Tank2");
  item->Edit();
  EXPECT_EQ(windows_.Log, std::vector<std::string>{"class Tank2"});
}

TEST_F(TreeObjectsTest, TheMainChartKeepsItsNodeTextAndInheritedChartsOpenReadOnly) {
  TNode node;
  node.Shown = "Main B-Chart";
  auto main = editors::TBChartTreeObj::Create(&node, base(), Tank()->mainBC, 1, ctx_);
  ASSERT_NE(main, nullptr);
  main->Chart->NotifyChanged();
  EXPECT_EQ(node.Shown, "Main B-Chart");
  EXPECT_TRUE(main->Edit());
  auto other = core::MakeQXBObj<model::TBChart>(&base());
  other->Name->Value = "Other";
  other->Insert();
  TNode otherNode;
  auto item = editors::TBChartTreeObj::Create(&otherNode, base(), other->Id(), 0, ctx_);
  ASSERT_NE(item, nullptr);
  other->Name->Value = "Renamed";
  other->Store();
  item->Chart->NotifyChanged();
  EXPECT_EQ(otherNode.Shown, "Renamed");
  item->Edit();
  EXPECT_EQ(windows_.Log, (std::vector<std::string>{"chart main read-only", "chart Renamed"}));
}

TEST_F(TreeObjectsTest, VariablesOpenReadOnlyWhenInheritedOrFinal) {
  TWindow window;
  auto tank = Tank();
  for (const std::uint8_t tag : {0, 1}) {
    TNode node;
    auto item = editors::TPVarTreeObj::Create(&node, base(), ParameterId("k"), tag, ctx_);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(node.Shown, "k: double := 1.0;");
    item->SetContext(tank.get(), &window);
    EXPECT_TRUE(item->Edit());
  }
  tank->Final = true;
  TNode node;
  auto item = editors::TPVarTreeObj::Create(&node, base(), ParameterId("k"), 0, ctx_);
  item->SetContext(tank.get(), &window);
  item->Edit();
  EXPECT_EQ(windows_.Log, (std::vector<std::string>{"variable k", "variable k read-only",
                                                    "variable k read-only"}));
}

TEST_F(TreeObjectsTest, ABadDeclarationIsRefusedWithTheBaseUnchanged) {
  TNode node;
  auto tank = core::LoadQXBObj<model::TideDevClass>(&base(), tank_);
  auto item = editors::TPVarTreeObj::Create(&node, base(), ParameterId("k"), 0, ctx_);
  ASSERT_NE(item, nullptr);
  item->SetContext(tank.get(), nullptr);
  model::TideClassVarProc resolver(*tank);
  EXPECT_FALSE(item->ApplyDeclaration("k: double := ;", resolver));
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(boxes_.Shown[0].rfind("k: double := ;: ", 0), 0u) << boxes_.Shown[0];
  EXPECT_FALSE(base().InLevel());
  auto k = core::LoadQXBObj<model::TPhaseVar>(&base(), ParameterId("k"));
  EXPECT_EQ(model::TTreeObj::ObjectText(k.get()), "k: double := 1.0;");

  EXPECT_TRUE(item->ApplyDeclaration("k: double := 3.5;", resolver));
  k->Load();
  EXPECT_EQ(model::TTreeObj::ObjectText(k.get()), "k: double := 3.5;");
  EXPECT_EQ(boxes_.Shown.size(), 1u);

  // The closing ";" may be left out, as a declaration is typed into a line.
  const std::pair<const char*, const char*> typed[] = {{"k: double := 0.5", "k: double := 0.5;"},
                                                       {"k: double := 2.0  ", "k: double := 2.0;"},
                                                       {"k: double", "k: double;"}};
  for (const auto& [text, shown] : typed) {
    EXPECT_TRUE(item->ApplyDeclaration(text, resolver)) << text;
    k->Load();
    EXPECT_EQ(model::TTreeObj::ObjectText(k.get()), shown);
  }
  EXPECT_EQ(boxes_.Shown.size(), 1u) << boxes_.Shown.back();
}

// Records the progress texts and the error windows of the checks.
struct TCheckLog final : model::IProgressService, shell::IErrorWindowHost {
  void Begin(const std::string&) override {}
  void ShowProcessed(const std::string& text) override { Texts.push_back(text); }
  void End() override {}
  void CloseErrorWindow() override {}
  void ShowErrors(core::TQXBase&, model::TErrorList errors) override {
    Windows += static_cast<int>(errors.size());
  }
  std::vector<std::string> Texts;
  int Windows = 0;
};

TEST_F(TreeObjectsTest, WithFullCheckAParameterChangeRunsTheProjectCheck) {
  TCheckLog log;
  model::TShellServices services;
  services.Progress = &log;
  model::TShellServicesScope scope(services);
  bench_.ErrorWindows = &log;
  bench_.ProjectOptions = std::make_unique<shell::TPrjOpt>(dir_.File("p.qxl.qxb"));
  bench_.ProjectOptions->FullCheck = true;
  auto tank = core::LoadQXBObj<model::TideDevClass>(&base(), tank_);
  model::TideClassVarProc resolver(*tank);
  TNode node;
  auto item = editors::TPVarTreeObj::Create(&node, base(), ParameterId("k"), 0, ctx_);
  item->SetContext(tank.get(), nullptr);
  EXPECT_TRUE(item->ApplyDeclaration("k: double := 4.0;", resolver));
  EXPECT_EQ(log.Texts.front(), "global constants");
  // A boolean k no longer fits the equation y = k: the check fails, the change is taken back.
  EXPECT_FALSE(item->ApplyDeclaration("k: boolean := true;", resolver));
  EXPECT_EQ(log.Windows, 1);
  EXPECT_EQ(boxes_.Shown.back(),
            "k: boolean := true;: This definition conflicts with other project elements: class "
            "\"Tank\", \"Fill\": Type mismatch");
  auto k = core::LoadQXBObj<model::TPhaseVar>(&base(), ParameterId("k"));
  EXPECT_EQ(model::TTreeObj::ObjectText(k.get()), "k: double := 4.0;");
  EXPECT_FALSE(base().InLevel());
}

// A refused declaration names the element it conflicts with and what the check says of it: here
// a state of a superclass under the name a state of its derived class has.
TEST_F(TreeObjectsTest, ARefusedDeclarationNamesTheElementItConflictsWith) {
  TCheckLog log;
  model::TShellServices services;
  services.Progress = &log;
  services.Messages = &boxes_;
  model::TShellServicesScope scope(services);
  bench_.ErrorWindows = &log;
  bench_.ProjectOptions = std::make_unique<shell::TPrjOpt>(dir_.File("p.qxl.qxb"));
  bench_.ProjectOptions->FullCheck = true;
  auto parent = core::LoadQXBObj<model::TideDevClass>(&base(), base().FindClassId("Base"));
  auto added = core::MakeQXBObj<model::TState>(&base());
  added->Name->Value = "s";
  added->TypeCode = model::kTypeDouble;
  added->Insert();
  parent->SL->AddLastItem(*added);
  model::TideClassVarProc resolver(*parent);
  TNode node;
  auto item = editors::TPVarTreeObj::Create(&node, base(), added->Id(), 0, ctx_);
  ASSERT_NE(item, nullptr);
  item->SetContext(parent.get(), nullptr);
  EXPECT_FALSE(item->ApplyDeclaration("x: double := 1.0;", resolver));
  EXPECT_EQ(boxes_.Shown.back(),
            "x: double := 1.0;: This definition conflicts with other project elements: class "
            "\"Derived\", \"x\": Identifier redeclared: x");
  EXPECT_TRUE(item->ApplyDeclaration("s2: double := 1.0;", resolver));
}

TEST_F(TreeObjectsTest, BehaviourTextIsRefusedAtItsToken) {
  auto tank = Tank();
  TNode node;
  auto item = editors::TCFunTreeObj::Create(&node, base(), tank->LCF->GetItemObject(1)->Id(), 0,
                                            ctx_);
  ASSERT_NE(item, nullptr);
  std::vector<std::string> lines;
  item->GetText(lines);
  ASSERT_FALSE(lines.empty());
  const std::vector<std::string> before = lines;
  std::vector<std::string> bad = {"continuous behavior class Fill is", "body", "  y = ;",
                                  "end Fill;"};
  std::string error;
  const int at = item->ApplyText(bad, error);
  // "continuous behavior class Fill is" (33) + CR LF + "body" + CR LF + "  y = ": ";" at 48.
  EXPECT_EQ(at, 48) << error;
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(base().InLevel());
  item->GetText(lines);
  EXPECT_EQ(lines, before);
}

}  // namespace

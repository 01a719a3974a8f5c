// Test support of the class window's rules: the tree as a recording fake, the element dialogs
// answered from a list, the window as a list of posted messages, and the fixture that opens a
// class of the compiled project in the rules.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/core/class_win.h"
#include "editors/core/d_phvar.h"
#include "editors/core/fun_edit.h"
#include "model/services/ide_services.h"
#include "tests/editors/class_fixture.h"

namespace qxtest {

using editors::TClassNode;
using editors::TClassSel;


using editors::TClassNode;
using editors::TClassSel;

// A node of the fake tree.
struct TFakeNode final : editors::ITreeItemNode {
  void DeleteNode() override { Deleted = true; }
  void SetText(const std::string& text) override { Shown = text; }
  std::string Text() const override { return Shown; }
  void SetImageIndex(int index) override { Image = index; }
  int AppendImage(const std::vector<std::uint8_t>&) override { return 15; }
  void ReplaceImage(int, const std::vector<std::uint8_t>&) override {}
  std::string Shown;
  int Image = -1;
  bool Inherited = false;
  bool Deleted = false;
};

// The tree as a list of nodes per group.
struct TFakeView final : editors::IClassTreeView {
  TFakeView() {
    for (auto& f : fixed) f = std::make_unique<TFakeNode>();
  }
  editors::ITreeItemNode& Fixed(TClassNode node) override { return *fixed[static_cast<int>(node)]; }
  editors::ITreeItemNode* AddChild(TClassNode group, const std::string& text, int image,
                                   bool inherited) override {
    auto node = std::make_unique<TFakeNode>();
    node->Shown = text;
    node->Image = image;
    node->Inherited = inherited;
    children[static_cast<int>(group)].push_back(std::move(node));
    return children[static_cast<int>(group)].back().get();
  }
  void ClearChildren(TClassNode group) override { children[static_cast<int>(group)].clear(); }
  bool IsExpanded(TClassNode group) const override { return expanded[static_cast<int>(group)]; }
  void SetExpanded(TClassNode group, bool e) override { expanded[static_cast<int>(group)] = e; }
  void ResetImages() override {}
  void SetCaption(const std::string& c) override { caption = c; }
  void ShowSelection(const TClassSel& sel) override { shown = sel; }
  void SetReadOnly(bool r) override { readOnly = r; }

  // "name" per child of a group, "^name" for an inherited one: the display text's name (a
  // function's after its kind word).
  std::vector<std::string> Group(TClassNode group) const {
    std::vector<std::string> out;
    for (const auto& n : children[static_cast<int>(group)]) {
      if (n->Deleted) continue;
      std::string name = n->Shown;
      if (name.rfind("function ", 0) == 0) name = name.substr(9);
      name = name.substr(0, name.find_first_of(":("));
      out.push_back((n->Inherited ? "^" : "") + name);
    }
    return out;
  }

  std::unique_ptr<TFakeNode> fixed[editors::kClassNodeCount];
  std::vector<std::unique_ptr<TFakeNode>> children[editors::kClassNodeCount];
  bool expanded[editors::kClassNodeCount] = {};
  std::string caption;
  TClassSel shown;
  bool readOnly = false;
};

// The dialogs: each phase-variable dialog takes the next answer (a name: OK with it, nullopt:
// Cancel); the function editor is the real one over the scripted text editor.
struct TFakeWindows final : editors::IEditorWindows {
  void OpenClass(model::TideDevClass&, shell::IWindowRef*) override {}
  void OpenChart(model::TideBChart&, bool, shell::IWindowRef*) override { Log.push_back("chart"); }
  void OpenBehavior(core::TObjId, bool, shell::IWindowRef*) override { Log.push_back("behaviour"); }
  bool EditPhaseVar(model::TPhaseVar& var, model::TDevClass* owner, shell::IWindowRef*, bool isNew,
                    bool readOnly) override {
    Log.push_back("variable " + var.Name->Value + (isNew ? " new" : ""));
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected dialog for " << var.Name->Value;
      return false;
    }
    std::optional<std::string> a = Answers.front();
    Answers.pop_front();
    editors::TPhaseVarEditSession s(var, dynamic_cast<model::TideDevClass*>(owner), isNew,
                                    readOnly, false, nullptr);
    if (!a) {
      s.Cancel();
      return false;
    }
    return s.Ok(*a, "") == editors::TDialogEnd::Ok;
  }
  bool EditFunction(model::TFunction& fun, model::TDevClass* owner, model::TBehavior* behavior,
                    shell::IWindowRef*) override {
    editors::TFunEditor editor(dynamic_cast<model::TqxDevClass*>(owner), behavior, Bench, &fun);
    return editors::EditAlgFunction(editor);
  }
  shell::TWorkbench* Bench = nullptr;
  std::deque<std::optional<std::string>> Answers;
  std::vector<std::string> Log;
};

struct TWindow final : shell::IWindowRef {
  void PostMessage(int message, std::intptr_t) override { Posted.push_back(message); }
  void Raise() override {}
  std::vector<int> Posted;
};

class ClassWindowTest : public qxtest::ClassProjectTest {
 protected:
  void SetUp() override {
    qxtest::ClassProjectTest::SetUp();
    UseEditor(editor_);
    windows_.Bench = &bench_;
  }
  void TearDown() override {
    rules_.reset();
    win_.reset();
    qxtest::ClassProjectTest::TearDown();
  }
  editors::TClassWinCore& Open(const std::string& name) {
    rules_.reset();
    win_ = std::make_unique<shell::TWinTemplCore>(bench_, window_);
    rules_ = std::make_unique<editors::TClassWinCore>(bench_, *win_, window_, view_, &windows_);
    rules_->OpenClass(base(), base().FindClassId(name), nullptr);
    return *rules_;
  }

  model::TScriptedTextEditor editor_;
  TFakeWindows windows_;
  TWindow window_;
  TFakeView view_;
  std::unique_ptr<shell::TWinTemplCore> win_;
  std::unique_ptr<editors::TClassWinCore> rules_;
};

}  // namespace qxtest

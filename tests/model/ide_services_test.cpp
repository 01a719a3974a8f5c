// The shell services of the model layer: the headless defaults, installing recording stand-ins
// for a scope, and the process-wide switches with their scope guards.
#include "model/services/ide_services.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/lang/qx_vt.h"
#include "core/store/qxbclass.h"
#include "model/services/model_switches.h"

namespace qxtest {
namespace {

using platform::TMsgAnswer;
using platform::TMsgButtons;
using platform::TMsgIcon;

// Records every box and answers Yes.
class TRecordingMessages : public model::IMessageService {
 public:
  TMsgAnswer Show(const std::string& text, const std::string& caption, TMsgButtons,
                  TMsgIcon) override {
    shown.push_back(caption + ": " + text);
    return TMsgAnswer::Yes;
  }
  std::vector<std::string> shown;
};

// Feeds scripted edits to the apply callback until it accepts or the script ends.
class TScriptedEditor : public model::ITextEditorService {
 public:
  int ShowModal(model::TTextEditRequest& request) override {
    for (const auto& lines : script) {
      *request.EditLines = lines;
      std::string error;
      const int answer =
          request.ApplyFunc ? request.ApplyFunc(*request.EditLines, error) : model::kApplyAccepted;
      if (answer == model::kApplyAccepted) return model::kEditAccepted;
      errors.push_back(std::to_string(answer) + " " + error);
    }
    return model::kEditCancelled;
  }
  std::vector<std::vector<std::string>> script;
  std::vector<std::string> errors;
};

class TRecordingReload : public model::IReloadService {
 public:
  void PostReload(core::TqxbController* c) override { posted.push_back(c); }
  std::vector<core::TqxbController*> posted;
};

TEST(ShellServices, HeadlessAnswersAreSafe) {
  const model::TShellServices& s = model::ShellServices();
  EXPECT_EQ(s.Messages, model::HeadlessServices().Messages);
  EXPECT_EQ(s.Messages->Show("Do you want clear this continuous behavior ?", "Confirm",
                             TMsgButtons::YesNo, TMsgIcon::Question),
            TMsgAnswer::No);
  EXPECT_EQ(s.Messages->Show("x", "Error", TMsgButtons::Ok, TMsgIcon::Error), TMsgAnswer::Ok);
  std::vector<std::string> lines = {"a"};
  bool applied = false;
  model::TTextEditRequest request;
  request.Caption = "Edit";
  request.EditLines = &lines;
  request.ApplyFunc = [&](std::vector<std::string>&, std::string&) {
    applied = true;
    return model::kApplyAccepted;
  };
  EXPECT_EQ(s.Editor->ShowModal(request), model::kEditCancelled);
  EXPECT_FALSE(applied);
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  s.Progress->Begin("Export");
  s.Progress->ShowProcessed("class Motor");
  s.Progress->End();
  s.Reload->PostReload(nullptr);
  EXPECT_EQ(s.ProjectBase, nullptr);
}

TEST(ShellServices, StandInsServeForOneScope) {
  TRecordingMessages messages;
  TScriptedEditor editor;
  TRecordingReload reload;
  editor.script = {{"bad"}, {"good"}};
  {
    model::TShellServicesScope scope({&messages, &editor, nullptr, &reload, nullptr});
    const model::TShellServices& s = model::ShellServices();
    EXPECT_EQ(
        s.Messages->Show("Illegal temporary buffer", "Error", TMsgButtons::Ok, TMsgIcon::Error),
        TMsgAnswer::Yes);
    std::vector<std::string> lines;
    model::TTextEditRequest request;
    request.EditLines = &lines;
    request.ApplyFunc = [](std::vector<std::string>& l, std::string& error) {
      if (l.front() == "good") return model::kApplyAccepted;
      error = "Illegal item";
      return 3;
    };
    EXPECT_EQ(s.Editor->ShowModal(request), model::kEditAccepted);
    EXPECT_EQ(lines, std::vector<std::string>{"good"});
    s.Reload->PostReload(nullptr);
    EXPECT_EQ(s.Progress, model::HeadlessServices().Progress);  // a null entry keeps the one
  }
  EXPECT_EQ(messages.shown, std::vector<std::string>{"Error: Illegal temporary buffer"});
  EXPECT_EQ(editor.errors, std::vector<std::string>{"3 Illegal item"});
  EXPECT_EQ(reload.posted.size(), 1u);
  EXPECT_EQ(model::ShellServices().Messages, model::HeadlessServices().Messages);
  EXPECT_EQ(model::ShellServices().Editor, model::HeadlessServices().Editor);
}

TEST(ModelSwitches, DefaultsAndScopes) {
  EXPECT_FALSE(model::ModelSwitches().BalanceCheck);
  EXPECT_TRUE(model::ModelSwitches().LocalChecks);
  EXPECT_FALSE(model::ModelSwitches().SkipInitValues);
  EXPECT_FALSE(core::TqxbList::OwnsItems());
  {
    model::TBalanceCheckScope balance(true);
    model::TLocalChecksScope local(false);
    model::TSkipInitValuesScope skip(true);
    model::TListOwnershipScope owning(true);
    EXPECT_TRUE(model::ModelSwitches().BalanceCheck);
    EXPECT_FALSE(model::ModelSwitches().LocalChecks);
    EXPECT_TRUE(model::ModelSwitches().SkipInitValues);
    EXPECT_TRUE(core::TqxbList::OwnsItems());
    {
      model::TBalanceCheckScope inner(false);
      EXPECT_FALSE(model::ModelSwitches().BalanceCheck);
    }
    EXPECT_TRUE(model::ModelSwitches().BalanceCheck);
  }
  EXPECT_FALSE(model::ModelSwitches().BalanceCheck);
  EXPECT_TRUE(model::ModelSwitches().LocalChecks);
  EXPECT_FALSE(model::ModelSwitches().SkipInitValues);
  EXPECT_FALSE(core::TqxbList::OwnsItems());
}

TEST(ModelSwitches, ScopesRestoreOnAnException) {
  core::TBuiltinSet unavailable;
  unavailable.set(52);
  unavailable.set(57);
  try {
    model::TUnavailableBuiltinsScope builtins(unavailable);
    model::TBalanceCheckScope balance(true);
    EXPECT_TRUE(core::TVarProcessor::UnavailableBuiltins().test(52));
    throw std::runtime_error("check failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(core::TVarProcessor::UnavailableBuiltins().none());
  EXPECT_FALSE(model::ModelSwitches().BalanceCheck);
}

}  // namespace
}  // namespace qxtest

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
    // Caption and text are joined into one string, so a test can compare a whole box with a single
    // literal such as "Error: Illegal temporary buffer".
    shown.push_back(caption + ": " + text);
    return TMsgAnswer::Yes;
  }
  std::vector<std::string> shown;
};

class TRecordingReload : public model::IReloadService {
 public:
  // The pointer is stored without being used, so a test may post null and still count the call.
  void PostReload(core::TqxbController* c) override { posted.push_back(c); }
  std::vector<core::TqxbController*> posted;
};

// No scope is active here, so the services in force must be the headless ones. A yes-or-no
// question gets No, which keeps an unattended run from agreeing to clear something; a plain notice
// gets Ok.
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
  // The flag would reveal a call: a cancelled edit must neither run the apply function nor touch
  // the lines.
  request.ApplyFunc = [&](std::vector<std::string>&, std::string&) {
    applied = true;
    return model::kApplyAccepted;
  };
  EXPECT_EQ(s.Editor->ShowModal(request), model::kEditCancelled);
  EXPECT_FALSE(applied);
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  // The progress and reload calls have no result to compare; the test asks that they can be made
  // without a shell, even with a null controller.
  s.Progress->Begin("Export");
  s.Progress->ShowProcessed("class Motor");
  s.Progress->End();
  s.Reload->PostReload(nullptr);
  EXPECT_EQ(s.ProjectBase, nullptr);
}

// The script holds two texts for a single ShowModal call. The apply function refuses "bad" with
// code 3, the editor goes on to "good", and that one is accepted.
TEST(ShellServices, StandInsServeForOneScope) {
  TRecordingMessages messages;
  model::TScriptedTextEditor editor;
  TRecordingReload reload;
  editor.Script = {{"bad"}, {"good"}};
  {
    // The entries are given by position. The third, Progress, is null and so leaves the headless
    // one in force.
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
      // Code and error text come back joined in the editor's Refusals, as "3 Illegal item".
      error = "Illegal item";
      return 3;
    };
    EXPECT_EQ(s.Editor->ShowModal(request), model::kEditAccepted);
    EXPECT_EQ(lines, std::vector<std::string>{"good"});
    s.Reload->PostReload(nullptr);
    EXPECT_EQ(s.Progress, model::HeadlessServices().Progress);  // a null entry keeps the one
  }
  // The recorders are declared outside the scope, so what they collected can still be read after
  // the services are restored.
  EXPECT_EQ(messages.shown, std::vector<std::string>{"Error: Illegal temporary buffer"});
  EXPECT_EQ(editor.Refusals, std::vector<std::string>{"3 Illegal item"});
  // One entry, the empty text the editor opened with: the second attempt does not count as another
  // showing.
  EXPECT_EQ(editor.Shown, std::vector<std::vector<std::string>>{{}});
  EXPECT_EQ(reload.posted.size(), 1u);
  EXPECT_EQ(model::ShellServices().Messages, model::HeadlessServices().Messages);
  EXPECT_EQ(model::ShellServices().Editor, model::HeadlessServices().Editor);
}

// OK on the text as shown cancels unless the request applies unchanged text.
TEST(ShellServices, ScriptedEditorTreatsAnUnchangedTextAsTheRealEditorDoes) {
  // The scripted text equals the text shown, which is the case under test. The cancelled first
  // call does not use the script up, so the same editor can accept it once ApplyUnchanged is set.
  model::TScriptedTextEditor editor({{"a"}});
  std::vector<std::string> lines{"a"};
  int calls = 0;
  model::TTextEditRequest request;
  request.Caption = "continuous behavior B";
  request.EditLines = &lines;
  request.ApplyFunc = [&calls](std::vector<std::string>&, std::string&) {
    ++calls;
    return model::kApplyAccepted;
  };
  EXPECT_EQ(editor.ShowModal(request), model::kEditCancelled);
  EXPECT_EQ(calls, 0);
  request.ApplyUnchanged = true;
  EXPECT_EQ(editor.ShowModal(request), model::kEditAccepted);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(editor.Captions, (std::vector<std::string>{"continuous behavior B",
                                                       "continuous behavior B"}));
  // Without a script the editor cancels, even though the request still has ApplyUnchanged set.
  model::TScriptedTextEditor empty;
  EXPECT_EQ(empty.ShowModal(request), model::kEditCancelled);
}

TEST(ModelSwitches, DefaultsAndScopes) {
  EXPECT_FALSE(model::ModelSwitches().BalanceCheck);
  EXPECT_TRUE(model::ModelSwitches().LocalChecks);
  EXPECT_FALSE(model::ModelSwitches().SkipInitValues);
  EXPECT_FALSE(core::TqxbList::OwnsItems());
  {
    // Each scope sets the opposite of the default checked above, so a scope that did nothing would
    // fail.
    model::TBalanceCheckScope balance(true);
    model::TLocalChecksScope local(false);
    model::TSkipInitValuesScope skip(true);
    model::TListOwnershipScope owning(true);
    EXPECT_TRUE(model::ModelSwitches().BalanceCheck);
    EXPECT_FALSE(model::ModelSwitches().LocalChecks);
    EXPECT_TRUE(model::ModelSwitches().SkipInitValues);
    EXPECT_TRUE(core::TqxbList::OwnsItems());
    {
      // The inner scope must restore the value it found, true, and not the default false; the
      // check after this block tells the two apart.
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
    // Unwinding destroys both scopes before the handler runs, so the checks after it see the
    // restored values.
    throw std::runtime_error("check failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(core::TVarProcessor::UnavailableBuiltins().none());
  EXPECT_FALSE(model::ModelSwitches().BalanceCheck);
}

}  // namespace
}  // namespace qxtest

// The function editor.
#include "editors/core/fun_edit.h"

#include "model/classes/bc_chart.h"
#include "model/classes/dc_obj.h"
#include "model/functions/cb_obj.h"
#include "model/functions/qx_fun.h"
#include "model/services/ide_services.h"
#include "shell/core/ide_base.h"

namespace editors {

std::vector<std::string> DefaultFunctionBody(const std::string& name) {
  return {"function " + name + "(in X: double) return double is", "begin", "  return 0;",
          "end " + name + ";"};
}

bool TFunEditor::CheckScope() {
  if (Bench == nullptr || !Bench->ProjectOptions || !Bench->ProjectOptions->FullCheck ||
      Bench->ErrorWindows == nullptr)
    return true;
  shell::TideBase& project = Bench->ProjectBase;
  if (Behavior != nullptr) {
    core::TQXBase* base = Behavior->Base();
    const core::TObjId id = Behavior->Id();
    if (dynamic_cast<model::TBChart*>(Behavior) != nullptr) {
      auto chart = core::LoadQXBObj<model::TideBChart>(base, id);
      return shell::RunProjectCheck([&chart](model::TErrorList& e) { return chart->Check(e); },
                                    project, *Bench->ErrorWindows);
    }
    if (dynamic_cast<model::TCFunction*>(Behavior) != nullptr) {
      auto behaviour = core::LoadQXBObj<model::TideContinuous>(base, id);
      return shell::RunProjectCheck(
          [&behaviour](model::TErrorList& e) { return behaviour->Check(e); }, project,
          *Bench->ErrorWindows);
    }
    return true;
  }
  if (Class != nullptr) {
    auto cls = core::LoadQXBObj<model::TideDevClass>(Class->Base(), Class->Id());
    return shell::RunProjectCheck([&cls](model::TErrorList& e) { return cls->Check(e); },
                                  project, *Bench->ErrorWindows);
  }
  return shell::RunProjectCheck([&project](model::TErrorList& e) { return project.CheckProject(e); },
                                project, *Bench->ErrorWindows);
}

bool EditAlgFunction(TFunEditor& editor) {
  std::vector<std::string> lines;
  model::TFunction* fun = editor.Function;
  if (fun != nullptr && core::IsObjId(fun->Id())) {
    auto alg = core::LoadQXBObj<model::TideAlgFunction>(fun->Base(), fun->Id());
    alg->SetScope(editor.Class, editor.Behavior);
    lines = alg->GetText();
  }
  model::TTextEditRequest request;
  if (lines.empty() && fun != nullptr) {
    lines = DefaultFunctionBody(fun->Name->Value);
    // The default body accepted as it stands is compiled: the function gets its header.
    request.ApplyUnchanged = true;
  }
  request.Caption = kCaptionFunctionEditor;
  request.EditLines = &lines;
  request.SmartTabs = true;
  request.KeywordHighlight = true;
  request.KeywordUnderline = true;
  request.ApplyFunc = [&editor](std::vector<std::string>& l, std::string& msg) {
    return editor.CompileText(l, msg);
  };
  const bool ok = model::ShellServices().Editor->ShowModal(request) == model::kEditAccepted;
  if (ok && fun != nullptr) fun->Load();
  return ok;
}

}  // namespace editors

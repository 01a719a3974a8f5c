// The workbench's shared state.
#include "shell/core/ide_glob.h"

#include "shell/core/ide_win_templ.h"

namespace shell {

int TWorkbench::TestBenchInstanceCount() {
  if (!ProjectBase.IsOpen() || !ProjectBase.PrjH || core::IsNilObjId(ProjectBase.PrjH->RootClass))
    return 0;
  try {
    auto bench = core::LoadQXBObj<model::TDevClass>(&ProjectBase, ProjectBase.PrjH->RootClass);
    if (core::IsNilObjId(bench->Structure)) return 0;
    auto str = core::LoadQXBObj<model::TDevStr>(&ProjectBase, bench->Structure);
    return str->LS->Count();
  } catch (const std::exception&) {
    return 0;
  }
}

void TWorkbench::EnableProjectCommands(bool enable) {
  Commands.EnableProjectCommands(enable, enable ? TestBenchInstanceCount() : 0);
}

void TWorkbench::CloseUndoSteps() {
  for (TWinTemplCore* w : EditorWindows) {
    try {
      w->CloseUndoSteps();
    } catch (const std::exception&) {
      w->ForgetUndoSteps();  // its base is gone, and its steps with it
    }
  }
  UndoStepCount = 0;
  Commands.SetCanUndo(false);
}

void TWorkbench::UpdateSaveCommand() {
  bool changed = false;
  try {
    changed = ProjectBase.IsOpen() && (ProjectBase.IsChanged() || SaveNotDurable);
  } catch (const std::exception&) {
  }
  Commands.SetEnabled(TCommand::ProjectSave, changed);
}

}  // namespace shell

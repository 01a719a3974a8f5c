// The function editor: one algorithmic function or procedure of the project, a class or a
// behaviour edited as language text in the modal text editor and compiled through the model
// layer's function compiler; after a successful compile the scope the function belongs to is
// checked again when the project asks for full checks. Editors core (no Qt).
#pragma once

#include <string>
#include <vector>

#include "model/functions/qxl_fun.h"
#include "shell/core/ide_glob.h"

namespace editors {

inline constexpr const char* kCaptionFunctionEditor = "Algorithmic function or procedure";

// The text of a function never compiled: a function of one real argument returning zero.
std::vector<std::string> DefaultFunctionBody(const std::string& name);

class TFunEditor : public model::TFunCompiler {
 public:
  // `bench` gives the project options, the project base and the error window; null: no scope
  // check. `function` is the caller's and must outlive the editor.
  TFunEditor(model::TqxDevClass* cls, model::TBehavior* behavior, shell::TWorkbench* bench,
             model::TFunction* function)
      : TFunCompiler(cls, behavior, bench, function), Bench(bench) {}

  // True with full checks off; else the check of the behaviour (a chart or a continuous
  // behaviour), of the class, or of the whole project for a project function.
  bool CheckScope() override;

  shell::TWorkbench* Bench;
};

// Edits the editor's function as text (its stored text, or the default body when it has none)
// until the text compiles or the user cancels; true when the editor closed with OK.
bool EditAlgFunction(TFunEditor& editor);

}  // namespace editors

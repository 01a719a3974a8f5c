// The test bench window: the structure window on the project's hidden test bench class, with a
// second tool bar for the model's title, saving the bench as a new class, loading it from a
// class and clearing it; the port tools are off and the frame stays where it is. It keeps the
// Build command in step with the bench's instances. At most one exists (Current). Editors
// windows, Qt 6 Widgets.
#pragma once

#include "editors/core/input_query.h"
#include "editors/core/testbed.h"
#include "editors/ui/lib_win.h"
#include "editors/ui/str_win.h"

namespace editors {

enum class TBenchTool : int { Name, SaveAsClass, FromClass, Clear };

class TwTestB : public TwStr {
 public:
  TwTestB(shell::TWorkbench& bench, IInputQuery& query, TChooserHooks hooks,
          QWidget* parent = nullptr);
  ~TwTestB() override;

  // The open test bench window, or null.
  static TwTestB* Current();

  // Opens the project's test bench, making it when the project has none (not saved).
  void OpenBench();
  QToolButton* BenchButton(TBenchTool tool) const;

  // Picks the class for "Load From Class" (default: the class chooser); empty: cancelled.
  std::function<core::TQXBPtr<model::TDevClass>()> PickClass;

  void Rename();
  void SaveAsClass();
  void LoadFromClass();
  void Clear();

  int DiagramTop() const override { return 29; }
  int TopBarHeight() const override { return 30; }
  std::string LayoutType() const override { return "winTestbed"; }
  void SaveState(platform::TIniFile& ini, const std::string& section) override;
  void LoadState(const platform::TIniFile& ini, const std::string& section) override;

 protected:
  void BuildDiagram() override;
  void Sync() override;

 private:
  int InstanceCount() const;
  TStructureDocument* BenchDocument() const;

  IInputQuery& query_;
  TChooserHooks hooks_;
  QWidget* bar_;
  core::TObjId benchClass_ = core::NilObjId;
  bool renamed_ = false;
};

}  // namespace editors

// The editor windows and dialogs the workbench opens for its tree objects (editors'
// IEditorWindows): each kind of window in a block of its own. Workbench program, Qt 6 Widgets.
#pragma once

#include <QDialog>

#include "editors/core/d_phvar.h"
#include "editors/core/dc_tobj.h"
#include "editors/ui/d_phvar_ui.h"
#include "editors/ui/type_dialogs.h"
#include "shell/core/ide_glob.h"
#include "shell/ui/main_window.h"

// ---- Continuous behaviours ----------------------------------------------------------------------
#include "editors/ui/cb_win_ui.h"

namespace shell {

// Turns requests to open or edit an object into windows of the workbench: a behaviour opens in a
// window handed to the main window, while a phase variable is edited in a dialog that blocks until
// it is closed. The workbench and main window are held by reference, not owned, so both must
// outlive this object.
class TAppEditorWindows final : public editors::IEditorWindows {
 public:
  TAppEditorWindows(TWorkbench& bench, TMainQX3W& main) : bench_(bench), main_(main) {}

  void OpenClass(model::TideDevClass&, IWindowRef*) override {}
  void OpenChart(model::TideBChart&, bool, IWindowRef*) override {}

  // ---- Continuous behaviours --------------------------------------------------------------------
  void OpenBehavior(core::TObjId id, bool readOnly, IWindowRef*) override {
    editors::TTreeContext ctx;
    ctx.Bench = &bench_;
    ctx.Windows = this;
    editors::OpenCFunWindow(bench_, ctx, id, readOnly,
                            [this](QWidget* window) { main_.AddChild(window); });
  }

  // ---- Phase variables --------------------------------------------------------------------------
  bool EditPhaseVar(model::TPhaseVar& var, model::TDevClass* ownerClass, IWindowRef*, bool isNew,
                    bool readOnly) override {
    core::TQXBPtr<model::TideDevClass> cls;
    // Stays empty without an owner class, and the session then gets a null pointer. Declared
    // before the session and the dialog, it is destroyed after them, so the class remains held
    // while they use it.
    if (ownerClass)
      cls = core::LoadQXBObj<model::TideDevClass>(ownerClass->Base(), ownerClass->Id());
    editors::TPhaseVarEditSession session(var, cls.get(), isNew, readOnly, false, nullptr);
    editors::TQtInputQuery query(nullptr, &main_);
    editors::TdPhaseVar dialog(session, query, [](QDialog& d) { return d.exec(); }, &main_);
    // Closing or cancelling the dialog gives false.
    return dialog.exec() == QDialog::Accepted;
  }

  bool EditFunction(model::TFunction&, model::TDevClass*, model::TBehavior*,
                    IWindowRef*) override {
    return false;
  }

 private:
  TWorkbench& bench_;
  TMainQX3W& main_;
};

}  // namespace shell

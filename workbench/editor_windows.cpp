// The editor windows of the workbench.
#include "workbench/editor_windows.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QTreeWidget>

#include "editors/core/d_small.h"
#include "editors/core/fun_edit.h"
#include "editors/ui/bchart_cmds_ui.h"
#include "editors/ui/bchart_win_ui.h"
#include "editors/ui/cb_win_ui.h"
#include "editors/ui/class_win_ui.h"
#include "editors/ui/d_phvar_ui.h"
#include "editors/ui/d_small_ui.h"
#include "editors/ui/type_dialogs.h"
#include "model/records/qxp.h"
#include "shell/core/ide_base.h"
#include "shell/ui/main_window.h"
#include "shell/ui/project_manager.h"
#include "shell/ui/qt_services.h"

namespace qx30 {
namespace {

// The class windows go with the project manager, before the project's base closes: each window
// holds objects of that base.
class TCloseWithProject final : public QObject {
 public:
  // The parent owns the filter: ConnectProjectManager passes the project manager's subwindow, so
  // the filter lives exactly as long as the window it watches.
  TCloseWithProject(QMdiArea& area, QObject* parent) : QObject(parent), area_(area) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      // subWindowList returns a list of its own, so deleting subwindows inside the loop does not
      // disturb the iteration. Deleting a subwindow destroys the editor widget in it at once,
      // while a posted close could come after the base is gone. Other kinds of window are left
      // open.
      for (QMdiSubWindow* sub : area_.subWindowList())
        if (dynamic_cast<editors::TwDClass*>(sub->widget()) != nullptr ||
            dynamic_cast<editors::TwBChart*>(sub->widget()) != nullptr)
          delete sub;
    }
    // The event is passed on, so the project manager itself closes only after the class and chart
    // windows are gone.
    return QObject::eventFilter(watched, event);
  }

 private:
  QMdiArea& area_;
};

}  // namespace

// What a class window opened here or restored from the layout gets of the workbench: the icon
// dialog, and the class's structure window for a new port and for its "Structure" node.
void TEditorWindows::WireClassWindow(editors::TwDClass& window, core::TObjId id) {
  // The handlers are kept in the window's own rules and run long after this call, so they capture
  // the plain pointer by value and not the reference parameter.
  editors::TwDClass* w = &window;
  window.Rules().EditIconDialog = [this, w](core::TqxbIcon& icon, bool readOnly) {
    editors::TIconEditSession session(icon, readOnly);
    editors::TdIcon dialog(session, *bench_.Files, w);
    return dialog.exec() == QDialog::Accepted;
  };
  // The test is made once, at wiring time: a window wired while ShowStructure is unset gets no
  // such handler, even if it is set later.
  if (ShowStructure)
    window.Rules().ShowStructure = [this, id](int mode) { ShowStructure(id, mode); };
}

// Opens the class at most once: a window that already shows it is raised and returned. The answer
// is null when no base is open, the id is nil or loading fails, and EditClass turns that into
// false.
QWidget* TEditorWindows::OpenClassId(core::TObjId id) {
  shell::TideBase& base = bench_.ProjectBase;
  if (!base.IsOpen() || core::IsNilObjId(id)) return nullptr;
  if (editors::TwDClass* w = FindClassWindow(id)) {
    w->Raise();
    return w;
  }
  auto* window = new editors::TwDClass(bench_, this);
  WireClassWindow(*window, id);
  QMdiSubWindow* sub = main_.AddChild(window);
  // The window joins the MDI area before its class is loaded, so a failed load must also take the
  // empty subwindow away again.
  try {
    window->OpenClass(base, id);
  } catch (const std::exception& e) {
    model::ShellServices().Messages->Show(shell::ExceptionText(e, base), "Error",
                                          platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    sub->close();
    return nullptr;
  }
  // On top and active, also after the double click that opened it has ended in the project
  // manager.
  window->Raise();
  // The window is the timer's context object, so the call is dropped if the window is destroyed
  // before the event loop gets to it.
  QTimer::singleShot(0, window, [window] { window->Raise(); });
  return window;
}

void TEditorWindows::OpenClass(model::TideDevClass& cls, shell::IWindowRef*) {
  OpenClassId(cls.Id());
}

// ---- The behaviour-chart window ----
void TEditorWindows::OpenChart(model::TideBChart& chart, bool readOnly, shell::IWindowRef*) {
  editors::TwBChart* window = editors::OpenBChartWindow(
      bench_, chart.Id(), readOnly, [this](QWidget* window) { main_.AddChild(window); });
  if (window != nullptr) HostChartParts(*window);
}

// ---- The chart window's local tree and element commands ----
editors::TwDClass* TEditorWindows::FindClassWindow(core::TObjId id) const {
  for (QMdiSubWindow* sub : main_.MdiArea()->subWindowList()) {
    auto* w = dynamic_cast<editors::TwDClass*>(sub->widget());
    if (w != nullptr && w->Rules().Class() != nullptr &&
        core::ObjIdEqual32(w->Rules().Class()->Id(), id))
      return w;
  }
  return nullptr;
}

bool TEditorWindows::ClassWindowOpen(core::TObjId classId) {
  return FindClassWindow(classId) != nullptr;
}

// The behavior is made by the rules of the open class window, not directly in the base. With no
// window open for the class, nothing is created and the nil id comes back.
core::TObjId TEditorWindows::NewContinuousBehavior(core::TObjId classId) {
  editors::TwDClass* w = FindClassWindow(classId);
  return w != nullptr ? w->Rules().NewContinuousBehavior() : core::NilObjId;
}

core::TObjId TEditorWindows::NewLocalChart(core::TObjId classId) {
  editors::TwDClass* w = FindClassWindow(classId);
  return w != nullptr ? w->Rules().NewLocalChart() : core::NilObjId;
}

void TEditorWindows::HostChartParts(editors::TwBChart& window) {
  editors::HostChartParts(window, this, this, script_);
}

void TEditorWindows::OpenBehavior(core::TObjId id, bool readOnly, shell::IWindowRef*) {
  OpenCFun(id, readOnly);
}

editors::TwCFun* TEditorWindows::OpenCFun(core::TObjId id, bool readOnly) {
  editors::TTreeContext ctx;
  ctx.Bench = &bench_;
  ctx.Windows = this;
  return editors::OpenCFunWindow(bench_, ctx, id, readOnly,
                                 [this](QWidget* window) { main_.AddChild(window); });
}

// The owner is null for a global constant, and also when ownerClass is not a TideDevClass. The
// session is read-only if either the caller asks for it or the project header says so. True means
// the dialog was accepted.
bool TEditorWindows::EditPhaseVar(model::TPhaseVar& var, model::TDevClass* ownerClass,
                                  shell::IWindowRef* window, bool isNew, bool readOnly) {
  auto* owner = dynamic_cast<model::TideDevClass*>(ownerClass);
  const bool fullCheck = bench_.ProjectOptions && bench_.ProjectOptions->FullCheck;
  shell::TWorkbench& bench = bench_;
  editors::TPhaseVarEditSession session(
      var, owner, isNew, readOnly || (bench_.ProjectBase.PrjH && bench_.ProjectBase.PrjH->ReadOnly),
      fullCheck, [&bench, owner](editors::TCheckKind kind) {
        // Without error windows there is nowhere to list the findings, so the check is skipped and
        // counts as passed.
        if (bench.ErrorWindows == nullptr) return true;
        if (kind == editors::TCheckKind::Class && owner != nullptr) {
          // A class check loads the class again from its base by id and runs on that copy, not on
          // the owner object being edited. With a null owner, as for a global constant, even a
          // Class check falls through to the whole project.
          auto cls = core::LoadQXBObj<model::TideDevClass>(owner->Base(), owner->Id());
          return shell::RunProjectCheck([&cls](model::TErrorList& e) { return cls->Check(e); },
                                        bench.ProjectBase, *bench.ErrorWindows);
        }
        return shell::RunProjectCheck(
            [&bench](model::TErrorList& e) { return bench.ProjectBase.CheckProject(e); },
            bench.ProjectBase, *bench.ErrorWindows);
      });
  // A cross-cast from the window interface to its widget; a null window gives a null parent, so
  // the dialog then has no parent.
  auto* parent = dynamic_cast<QWidget*>(window);
  editors::TQtInputQuery query(script_, parent);
  editors::TdPhaseVar dialog(session, query, [](QDialog& d) { return d.exec(); }, parent);
  return dialog.exec() == QDialog::Accepted;
}

bool TEditorWindows::EditFunction(model::TFunction& fun, model::TDevClass* ownerClass,
                                  model::TBehavior* behavior, shell::IWindowRef*) {
  editors::TFunEditor editor(dynamic_cast<model::TqxDevClass*>(ownerClass), behavior, &bench_,
                             &fun);
  return editors::EditAlgFunction(editor);
}

// Fills the workbench's hooks with handlers that capture this object, so it must outlive every use
// the workbench makes of them.
void TEditorWindows::ConnectProjectManager() {
  // The project manager's Edit of a class node, and class windows of a saved layout.
  bench_.PrjEditors.EditClass = [this](core::TObjId id) { return OpenClassId(id) != nullptr; };
  // Global constants and functions open in their dialog and editor, loaded as their stored class.
  bench_.PrjEditors.EditConstant = [this](core::TObjId id, bool isNew) {
    // obj keeps the loaded object alive while the dialog edits it; var only points into it. An
    // object of another class makes the cast null and the answer false.
    auto obj = model::LoadSchemaObject(bench_.ProjectBase, id);
    auto* var = dynamic_cast<model::TPhaseVar*>(obj.get());
    return var != nullptr && EditPhaseVar(*var, nullptr, nullptr, isNew, false);
  };
  bench_.PrjEditors.EditFunction = [this](core::TObjId id) {
    auto obj = model::LoadSchemaObject(bench_.ProjectBase, id);
    auto* fun = dynamic_cast<model::TFunction*>(obj.get());
    return fun != nullptr && EditFunction(*fun, nullptr, nullptr, nullptr);
  };
  bench_.WindowKinds.Register("winCFun", [this](const platform::TIniFile& ini,
                                                const std::string& section) {
    const core::TObjId id = editors::TCFunCore::LoadBehaviourId(bench_, ini, section);
    // A layout section whose behavior cannot be found is given up before any window is made;
    // otherwise the window is opened first and its saved state applied to it.
    if (id == core::NilObjId) return false;
    editors::TwCFun* window = OpenCFun(id, false);
    if (window == nullptr) return false;
    window->LoadState(ini, section);
    return true;
  });
  // ---- The behaviour-chart window ----
  bench_.WindowKinds.Register(editors::kBChartWindowType, [this](const platform::TIniFile& ini,
                                                                 const std::string& section) {
    const core::TObjId id = editors::TwBChart::LoadChartId(bench_, ini, section);
    if (core::IsNilObjId(id)) return false;
    editors::TwBChart* window = editors::OpenBChartWindow(
        bench_, id, false, [this](QWidget* w) { main_.AddChild(w); });
    if (window == nullptr) return false;
    HostChartParts(*window);
    window->LoadState(ini, section);
    return true;
  });
  bench_.WindowKinds.Register(editors::kClassWindowType,
                              [this](const platform::TIniFile& ini, const std::string& section) {
                                editors::TwDClass* w =
                                    editors::TwDClass::Restore(main_, bench_, this, ini, section);
                                if (w != nullptr && w->Rules().Class() != nullptr)
                                  WireClassWindow(*w, w->Rules().Class()->Id());
                                return true;
                              });
  // Attaches the closing filter to a project manager's subwindow. The signal passes null when no
  // subwindow is active, and it fires on each activation, so a property on the manager marks it as
  // done; without the mark, filters would pile up.
  auto connectOne = [this](QMdiSubWindow* sub) {
    auto* manager = sub != nullptr ? dynamic_cast<shell::TPrjMan*>(sub->widget()) : nullptr;
    if (manager == nullptr || manager->property("qx30ClassNodes").toBool()) return;
    manager->setProperty("qx30ClassNodes", true);
    sub->installEventFilter(new TCloseWithProject(*main_.MdiArea(), sub));
  };
  // The loop covers a manager that is already open; the signal covers one that opens later, when
  // it is first activated.
  for (QMdiSubWindow* sub : main_.MdiArea()->subWindowList()) connectOne(sub);
  QObject::connect(main_.MdiArea(), &QMdiArea::subWindowActivated, &main_, connectOne);
}

}  // namespace qx30

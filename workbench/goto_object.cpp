// The error window's go-to in the workbench.
#include "workbench/goto_object.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "editors/core/str_win.h"
#include "editors/ui/cb_win_ui.h"
#include "editors/ui/class_win_ui.h"
#include "editors/ui/str_win.h"
#include "editors/ui/testbed.h"
#include "model/classes/bc_chart.h"
#include "model/records/qxp.h"
#include "workbench/editor_windows.h"
#include "workbench/structure_windows.h"
#include "shell/ui/main_window.h"

namespace qx30 {
namespace {

// The open structure window (not the test bench) of class `classId`.
editors::TwStr* StructureWindowOf(shell::TMainQX3W& main, core::TObjId classId) {
  for (QMdiSubWindow* sub : main.MdiArea()->subWindowList()) {
    auto* w = dynamic_cast<editors::TwStr*>(sub->widget());
    if (w == nullptr || dynamic_cast<editors::TwTestB*>(w) != nullptr) continue;
    auto* doc = dynamic_cast<editors::TStructureDocument*>(w->Document());
    if (doc != nullptr && core::ObjIdEqual32(doc->ClassId(), classId)) return w;
  }
  return nullptr;
}

// The instance or link of record `element` selected in the diagram of `window`.
void SelectInStructure(editors::TwStr& window, core::TObjId element) {
  if (core::IsNilObjId(element)) return;
  for (editors::TideGElement* e : window.Controller().Elements()) {
    editors::TRecordRef record;
    if (auto* inst = dynamic_cast<editors::TstrDevInst*>(e))
      record = inst->Record;
    else if (auto* link = dynamic_cast<editors::TstrLink*>(e))
      record = link->Record;
    if (record.Empty() || record.Base != window.Document()->Base() || record.Id != element)
      continue;
    window.Controller().SetSelected(e);
    window.View()->update();
    return;
  }
}

}  // namespace

bool GotoObject(shell::TWorkbench& bench, shell::TMainQX3W& main, TEditorWindows& windows,
                core::TObjId object, core::TObjId element) {
  shell::TideBase& base = bench.ProjectBase;
  if (!base.IsOpen() || core::IsNilObjId(object)) return false;
  try {
    const auto target = model::LoadSchemaObject(base, object);
    if (dynamic_cast<model::TCFunction*>(target.get()) != nullptr) {
      editors::TwCFun* w = windows.OpenCFun(object, false);
      if (w == nullptr) return false;
      if (!core::IsNilObjId(element)) w->SelectObject(element);
      return true;
    }
    if (dynamic_cast<model::TBChart*>(target.get()) != nullptr) {
      auto chart = core::LoadQXBObj<model::TideBChart>(&base, object);
      windows.OpenChart(*chart, false, nullptr);
      return true;
    }
    auto* cls = dynamic_cast<model::TDevClass*>(target.get());
    if (cls == nullptr) return false;
    bool inStructure = base.PrjH && core::ObjIdEqual32(base.PrjH->RootClass, object);
    if (!inStructure && !core::IsNilObjId(element)) {
      const auto el = model::LoadSchemaObject(base, element);
      inStructure = dynamic_cast<model::TDevInst*>(el.get()) != nullptr ||
                    dynamic_cast<model::TLink*>(el.get()) != nullptr;
    }
    if (!inStructure) {
      auto* w = dynamic_cast<editors::TwDClass*>(windows.OpenClassId(object));
      if (w == nullptr) return false;
      if (!core::IsNilObjId(element)) w->SelectObject(element);
      return true;
    }
    editors::TwStr* w = nullptr;
    if (base.PrjH && core::ObjIdEqual32(base.PrjH->RootClass, object)) {
      if (bench.PrjEditors.ShowTestBench) bench.PrjEditors.ShowTestBench();
      w = editors::TwTestB::Current();
    } else {
      OpenStructureWindow(bench, main, object);
      w = StructureWindowOf(main, object);
    }
    if (w == nullptr) return false;
    SelectInStructure(*w, element);
    return true;
  } catch (const std::exception&) {
    // An object that cannot be loaded or opened: no window, nothing said.
    return false;
  }
}

}  // namespace qx30

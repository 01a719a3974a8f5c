// The local tree of a behaviour chart (see bchart_locals.h).
#include "editors/core/bchart_locals.h"

#include <exception>

#include "core/lang/qx_exp.h"
#include "model/names/qx_var_proc.h"

namespace editors {

// Keeps the selection and runs the edit commands for the tree of a chart's local variables and
// functions. Open loads the chart and its class and binds both to locals_, which holds the two
// lists and carries out the changes; the other methods work on that binding. Most changing
// commands follow one path: refuse when read-only, reload the chart, let locals_ make the change,
// then pass the selection through Select. That last step keeps the child index within its list and
// the main window's switches in line with it.
TBChartLocals::TBChartLocals(shell::TWorkbench& bench, shell::TWinTemplCore& templ,
                             IEditorWindows* windows, shell::IWindowRef* window)
    : bench_(bench), templ_(templ), windows_(windows), window_(window), locals_(bench, templ) {}

bool TBChartLocals::Open(core::TObjId chartId, bool readOnly) {
  auto& base = bench_.ProjectBase;
  try {
    chart_ = core::LoadQXBObj<model::TideBChart>(&base, chartId);
    class_ = core::LoadQXBObj<model::TideDevClass>(&base, chart_->Owner);
  } catch (const std::exception&) {
    // The chart may have loaded before its class failed, so both are dropped together. Later
    // methods test only chart_ and then use class_ as well.
    chart_ = {};
    class_ = {};
    return false;
  }
  readOnly_ = readOnly || class_->Final || base.ReadOnly();
  model::TideBChart* chart = chart_.get();
  locals_.Bind(
      class_.get(), chart, [chart](model::TErrorList& errors) { return chart->Check(errors); },
      [this] { Fill(); });
  // An index left from a previously opened chart would mean nothing in the new lists, so the
  // selection returns to the states root before they are filled.
  sel_ = {};
  Fill();
  return true;
}

void TBChartLocals::Fill() {
  if (!chart_) return;
  chart_->Load();
  class_->Load();
  locals_.Fill();
  // With three states and the last selected (Child 2), a list shrunk to two gives 2 >= 2 and the
  // selection falls back to the root. The switches are not refreshed here; Select does that.
  if (sel_.Child >= static_cast<int>(ListOf(sel_.Root).size())) sel_.Child = -1;
}

TTreeContext TBChartLocals::Context() const {
  TTreeContext ctx;
  ctx.Bench = &bench_;
  ctx.Windows = windows_;
  return ctx;
}

// ---- Selection ----------------------------------------------------------------------------------

void TBChartLocals::Select(const TLocalsSel& sel) {
  sel_ = sel;
  if (sel_.Child >= static_cast<int>(ListOf(sel_.Root).size())) sel_.Child = -1;
  UpdateCommands();
}

void TBChartLocals::UpdateCommands() {
  auto& c = bench_.Commands;
  const bool canAdd = !readOnly_;
  c.SetCanAdd(canAdd);
  c.SetCanIns(canAdd && !sel_.IsRoot());
  c.SetCanDel(canAdd && !sel_.IsRoot());
  c.SetCanEdit(canAdd && !sel_.IsRoot());
  // Only a state goes into the copy buffer: a function offers no Copy, and the buffer keeps what
  // it holds.
  c.SetCanCopy(sel_.Root == TLocalsRoot::States && !sel_.IsRoot());
  c.SetCanMove(false);
}

bool TBChartLocals::LabelEditAllowed() const {
  return !readOnly_ && sel_.Root == TLocalsRoot::States && !sel_.IsRoot();
}

// ---- Edit commands ------------------------------------------------------------------------------

bool TBChartLocals::Add() { return AddAt(false); }
bool TBChartLocals::Insert() { return AddAt(true); }

// An index of -1 means append. With three states, Add selects child 3 (count 4 - 1), while Insert
// on child 1 passes 1 and selects the new element there.
bool TBChartLocals::AddAt(bool insert) {
  if (readOnly_ || !chart_) return false;
  const TLocalsSel before = sel_;
  const TLocalsRoot root = sel_.Root;
  const int index = insert && !sel_.IsRoot() ? sel_.Child : -1;
  chart_->Load();
  if (root == TLocalsRoot::States)
    locals_.AddState(locals_.FreeName(kLocalStatePrefix, TLocalKind::State), index);
  else
    locals_.AddFunction(locals_.FreeName(class_->Name->Value + "_Fun_", TLocalKind::Function),
                        index);
  const int count = static_cast<int>(ListOf(root).size());
  Select({root, index < 0 ? count - 1 : index});
  if (Edit(true)) return true;
  templ_.Undo();
  // The lists must be reloaded after the undo and before Select, which checks the old child index
  // against them.
  Fill();
  Select(before);
  return false;
}

bool TBChartLocals::Edit(bool justCreated) {
  if (sel_.IsRoot() || !chart_) return true;
  const auto& list = ListOf(sel_.Root);
  if (sel_.Child >= static_cast<int>(list.size())) return false;
  const std::uint8_t tag = readOnly_ ? 1 : 0;
  // The names scope is declared before the tree item, so it stays current while the editor runs
  // and until the item is destroyed.
  model::TideClassVarProc vp(*class_);
  core::TVarProcessorScope scope(&vp);
  TLabelNode node;
  bool ok = false;
  if (sel_.Root == TLocalsRoot::States) {
    auto item = TPVarTreeObj::Create(&node, Base(), list[sel_.Child].Id, tag, Context());
    if (!item) return false;
    item->SetContext(class_.get(), window_);
    item->IsNew = justCreated;
    ok = item->Edit();
  } else {
    auto item = TFunTreeObj::Create(&node, Base(), list[sel_.Child].Id, tag, Context());
    if (!item) return false;
    item->SetContext(class_.get(), chart_.get(), window_);
    ok = item->Edit();
  }
  Fill();
  return ok;
}

bool TBChartLocals::EditAsText() {
  if (sel_.Root == TLocalsRoot::Functions && !sel_.IsRoot()) {
    Edit(false);
    return false;
  }
  return true;
}

bool TBChartLocals::Copy() {
  if (sel_.Root != TLocalsRoot::States || sel_.IsRoot()) return false;
  return locals_.CopyState(sel_.Child, this);
}

bool TBChartLocals::Cut() {
  if (readOnly_ || sel_.Root != TLocalsRoot::States || sel_.IsRoot()) return false;
  chart_->Load();
  if (!locals_.CutState(sel_.Child, this)) return false;
  // Selecting the same position again is not idle: it drops an index now past the end and resets
  // the switches.
  Select(sel_);
  return true;
}

int TBChartLocals::Paste() {
  if (readOnly_ || !chart_) return 0;
  chart_->Load();
  const int n = locals_.Paste(KindOf(sel_.Root), sel_.Child);
  Select(sel_);
  return n;
}

bool TBChartLocals::Delete() {
  if (readOnly_ || sel_.IsRoot() || !chart_) return false;
  chart_->Load();
  const bool deleted = locals_.Delete(KindOf(sel_.Root), sel_.Child, false);
  Select(sel_);
  return deleted;
}

// ---- Label edit and drag ------------------------------------------------------------------------

bool TBChartLocals::ApplyLabel(const std::string& text) {
  if (!LabelEditAllowed()) return false;
  // Copied before the declaration is applied, so that a refusal can still hand back the earlier
  // label.
  const std::string old = locals_.Vars[sel_.Child].Text;
  chart_->Load();
  if (locals_.ApplyDeclaration(sel_.Child, text)) {
    savedLabel_.clear();
    return true;
  }
  savedLabel_ = old;
  return false;
}

std::optional<std::string> TBChartLocals::TakeSavedLabel() {
  if (savedLabel_.empty()) return std::nullopt;
  std::string label = std::move(savedLabel_);
  // A moved-from string has no guaranteed content; clearing it makes the next call report nothing
  // pending.
  savedLabel_.clear();
  return label;
}

core::TObjId TBChartLocals::DragObject() const {
  if (sel_.Root != TLocalsRoot::States || sel_.IsRoot()) return core::NilObjId;
  return locals_.Vars[sel_.Child].Id;
}

}  // namespace editors

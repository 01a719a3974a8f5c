// The continuous-behaviour window's logic (see cb_win.h).
#include "editors/core/cb_win.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "core/store/qxbclass.h"
#include "editors/core/dc_tobj.h"
#include "editors/core/input_query.h"
#include "model/classes/ide_temp.h"
#include "model/names/qx_var_proc.h"
#include "model/records/qxp.h"
#include "model/services/ide_services.h"
#include "model/services/model_switches.h"
#include "model/statements/ide_obj.h"
#include "shell/core/ide_base.h"
#include "shell/core/ide_cfg.h"

namespace editors {

namespace {

// The scanner options of a line: the equation's compile reads it like the language compiler.
constexpr std::uint16_t kLineScanOptions = 0xE000;

platform::TMsgAnswer Box(const std::string& text, const std::string& caption,
                         platform::TMsgButtons buttons, platform::TMsgIcon icon) {
  return model::ShellServices().Messages->Show(text, caption, buttons, icon);
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

const char* KindQuestion(char kind) {
  switch (kind) {
    case kLineDifferential: return "this differential equation";
    case kLineAlgebraic: return "this algebraic equation";
    default: return "this formula";
  }
}

}  // namespace

TCFunCore::TCFunCore(shell::TWorkbench& bench, shell::TWinTemplCore& templ,
                     core::TqxbController* controller)
    : locals_(bench, templ),
      LocalVars(locals_.Vars),
      LocalFuns(locals_.Funs),
      bench_(bench),
      templ_(templ),
      controller_(controller),
      classWatch_(templ.Window()) {}

TCFunCore::~TCFunCore() {
  if (Behavior) Behavior->ReleaseController(controller_);
}

core::TQXBase& TCFunCore::Base() const { return *Behavior->Base(); }

std::string TCFunCore::ClassName() const { return OwnerClass ? OwnerClass->Name->Value : ""; }
std::string TCFunCore::BehaviourName() const { return Behavior ? Behavior->Name->Value : ""; }

bool TCFunCore::Open(core::TObjId id, bool readOnly) {
  auto& base = bench_.ProjectBase;
  if (id == core::NilObjId) return false;
  // Opened again (a restored window takes its settings), the window lets the behaviour it showed
  // go first: an instance still naming its editor cannot be released.
  if (Behavior) Behavior->ReleaseController(controller_);
  Behavior = {};
  OwnerClass = {};
  try {
    Behavior = core::LoadQXBObj<model::TideContinuous>(&base, id);
    OwnerClass = core::LoadQXBObj<model::TideDevClass>(&base, Behavior->Owner);
    // Raises when another window edits the behaviour.
    Behavior->SetController(controller_);
  } catch (const std::exception&) {
    Behavior = {};
    OwnerClass = {};
    return false;
  }
  templ_.EditBase = &base;
  templ_.MainObject = Behavior.get();
  ReadOnly = readOnly || OwnerClass->Final;
  model::TideContinuous* behaviour = Behavior.get();
  locals_.Bind(
      OwnerClass.get(), behaviour,
      [behaviour](model::TErrorList& errors) { return behaviour->Check(errors); },
      [this] { Fill(); });
  Fill();
  return true;
}

void TCFunCore::Fill() {
  Behavior->Load();
  OwnerClass->Load();
  classWatch_.Watch(Base(), OwnerClass->Id());
  Caption = std::string(kCFunCaption) + ClassName() + "." + BehaviourName() + "]";
  model::TideBehavVarProc vp(*OwnerClass, *Behavior);
  core::TVarProcessorScope scope(&vp);

  TEquationLine pending;
  if (InsertPending && EditIndex >= 0 && EditIndex < static_cast<int>(Lines.size()))
    pending = std::move(Lines[EditIndex]);
  Lines.clear();
  DiffCount = AlgCount = FormulaCount = 0;
  for (std::int32_t i = 1; i <= Behavior->Equations->Count(); ++i) {
    const core::TObjId eqId = Behavior->Equations->GetItemObject(i)->Id();
    auto eq = core::LoadQXBObj<model::TideEquation>(&Base(), eqId);
    TEquationLine line;
    line.Kind = eq->Kind;
    line.Text = eq->GetText();
    line.Eq = std::move(eq);
    CountLine(line.Kind, 1);
    Lines.push_back(std::move(line));
  }
  if (InsertPending && EditIndex >= 0) {
    const int at = std::min(EditIndex, static_cast<int>(Lines.size()));
    pending.Eq = {};
    Lines.insert(Lines.begin() + at, std::move(pending));
    EditIndex = at;
  }

  locals_.Fill();
  if (FillState < 3) FillState = 1;
}

void TCFunCore::CountLine(char kind, int delta) {
  switch (kind) {
    case kLineDifferential: DiffCount += delta; break;
    case kLineAlgebraic: AlgCount += delta; break;
    case kLineFormula: FormulaCount += delta; break;
    default: break;
  }
}

// ---- Lines --------------------------------------------------------------------------------------

int TCFunCore::BeginNewLine(char kind, bool insert, int selected) {
  const TLineTemplate& t = NewLineTemplate(kind);
  const int count = static_cast<int>(Lines.size());
  int at = count;
  if (insert && count > 0) at = (selected >= 0 && selected < count) ? selected : count - 1;
  TEquationLine line;
  line.Text = std::string(t.Text);
  line.Kind = t.Kind;
  Lines.insert(Lines.begin() + at, std::move(line));
  EditIndex = at;
  InsertPending = true;
  FillState = t.FillState;
  return at;
}

int TCFunCore::BeginExistingLine(int index) {
  if (ReadOnly || index < 0 || index >= static_cast<int>(Lines.size()) || !Lines[index].Eq)
    return -1;
  EditIndex = index;
  InsertPending = false;
  std::string generated;
  {
    model::TideBehavVarProc vp(*OwnerClass, *Behavior);
    core::TVarProcessorScope scope(&vp);
    generated = Lines[index].Eq->GetText();
  }
  const int caret = CaretOfExistingLine(generated);
  return std::min(caret, static_cast<int>(Lines[index].Text.size()));
}

bool TCFunCore::ApplyEquationText(int index, const std::string& text, char kind) {
  if (index < 0 || index >= static_cast<int>(Lines.size())) return false;
  Behavior->Load();
  core::TQXBPtr<model::TideEquation> made;
  model::TideEquation* eq = Lines[index].Eq.get();
  const bool isNew = eq == nullptr;
  if (isNew) {
    made = core::MakeQXBObj<model::TideEquation>(&Base());
    eq = made.get();
    eq->Owner = Behavior->Id();
    eq->Kind = kind;
  }
  templ_.BeginUndoStep();
  try {
    core::TStringScaner scanner(kLineScanOptions);
    scanner.SetText(text);
    eq->Compile(index + 1, scanner);
  } catch (const std::exception& e) {
    templ_.CancelUndoStep();
    if (!isNew) eq->Load();
    Box(e.what(), "Error", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    return false;
  }
  Behavior->Load();
  model::TErrorList errors;
  bool sound = false;
  {
    model::TBalanceCheckScope noBalance(false);
    try {
      sound = Behavior->Check(errors);
    } catch (const std::exception&) {
      sound = false;
    }
  }
  if (!sound) {
    templ_.CancelUndoStep();
    Behavior->Load();
    if (!isNew) eq->Load();
    if (bench_.ErrorWindows) bench_.ErrorWindows->ShowErrors(Base(), std::move(errors));
    return false;
  }
  if (isNew) {
    Lines[index].Kind = eq->Kind;
    CountLine(eq->Kind, 1);
    Lines[index].Eq = std::move(made);
  }
  Lines[index].Text = text;
  if (eq->Kind == kLineAlgebraic) BalanceCheck();
  return true;
}

bool TCFunCore::EndLineEdit(bool accept, const std::string& text) {
  if (EditIndex < 0 || EditIndex >= static_cast<int>(Lines.size())) {
    EditIndex = -1;
    InsertPending = false;
    return true;
  }
  if (accept) {
    const char kind = Lines[EditIndex].Eq ? Lines[EditIndex].Eq->Kind : Lines[EditIndex].Kind;
    if (!ApplyEquationText(EditIndex, text, kind)) return false;
  } else if (!Lines[EditIndex].Eq) {
    Lines.erase(Lines.begin() + EditIndex);
  }
  EditIndex = -1;
  FillState = 1;
  InsertPending = false;
  return true;
}

void TCFunCore::BalanceCheck() {
  Behavior->Load();
  const int n = Behavior->AlgebraicCount();
  model::TObjList candidates = Behavior->UnknownCandidates();
  const int m = static_cast<int>(candidates.size());
  if (auto warning = BalanceWarning(n, m)) {
    Box(*warning, std::string(kBalanceCaption), platform::TMsgButtons::Ok,
        platform::TMsgIcon::Warning);
    return;
  }
  Behavior->Unknowns->RemoveAllItems();
  for (auto& var : candidates) Behavior->Unknowns->AddLastItem(*var);
}

bool TCFunCore::DeleteLine(int index, bool silent) {
  if (ReadOnly || index < 0 || index >= static_cast<int>(Lines.size())) return false;
  model::TideEquation* eq = Lines[index].Eq.get();
  if (!eq) {
    Lines.erase(Lines.begin() + index);
    return true;
  }
  if (!silent && Box(std::string("Do you want to delete ") + KindQuestion(eq->Kind) + " ?",
                     "Confirm", platform::TMsgButtons::YesNo,
                     platform::TMsgIcon::Question) != platform::TMsgAnswer::Yes)
    return false;
  Behavior->Load();
  templ_.BeginUndoStep();
  Behavior->Equations->RemoveItem(eq->Id());
  const char kind = eq->Kind;
  eq->Delete();
  CountLine(kind, -1);
  if (AlgCount == 0) Behavior->Unknowns->RemoveAllItems();
  Lines.erase(Lines.begin() + index);
  return true;
}

void TCFunCore::MoveLine(int from, int to) {
  const int count = static_cast<int>(Lines.size());
  if (ReadOnly || from < 0 || from >= count || from == to) return;
  // A line dropped below the last one goes to the end.
  if (to < 0 || to >= count) to = count - 1;
  if (from == to || !Lines[from].Eq || InsertPending) return;
  Behavior->Load();
  Behavior->Equations->MoveItem(from + 1, to + 1);
  TEquationLine line = std::move(Lines[from]);
  Lines.erase(Lines.begin() + from);
  Lines.insert(Lines.begin() + to, std::move(line));
}

bool TCFunCore::CopyLine(int index) {
  if (index < 0 || index >= static_cast<int>(Lines.size())) return false;
  model::TempBuffer().SetText(core::NilObjId, nullptr, Lines[index].Text, this);
  bench_.Commands.SetCanPaste(true);
  return true;
}

bool TCFunCore::CutLine(int index) {
  if (ReadOnly || !CopyLine(index)) return false;
  return DeleteLine(index, true);
}

bool TCFunCore::PasteEquation(int selected) {
  auto& buffer = model::TempBuffer();
  if (ReadOnly || EditIndex >= 0 || buffer.Lines.empty()) return false;
  const std::string s = Trimmed(buffer.Lines.front());
  if (IsWholeBehaviourText(s)) {
    std::vector<std::string> lines = buffer.Lines;
    RenameBehaviourText(lines, BehaviourName());
    Behavior->EditAsText(lines);
    templ_.PostReload();
    return false;
  }
  const int count = static_cast<int>(Lines.size());
  const int at = (selected >= 0 && selected < count) ? selected : count;
  TEquationLine line;
  line.Text = s;
  line.Kind = KindOfPastedLine(s);
  Lines.insert(Lines.begin() + at, std::move(line));
  InsertPending = true;
  EditIndex = at;
  const bool ok = ApplyEquationText(at, s, KindOfPastedLine(s));
  if (!ok) Lines.erase(Lines.begin() + at);
  EditIndex = -1;
  InsertPending = false;
  return ok;
}

bool TCFunCore::DropBehaviour(core::TQXBObj* dragged) {
  auto* dropped = dynamic_cast<model::TCFunction*>(dragged);
  if (ReadOnly || !dropped || EditIndex >= 0) return false;
  auto other = core::LoadQXBObj<model::TideContinuous>(dropped->Base(), dropped->Id());
  model::TempBuffer().SetFromProc(
      other->Id(), nullptr, [&other](std::vector<std::string>& lines) { other->AddTextTo(lines); },
      this);
  PasteEquation(-1);
  return true;
}

// ---- Local elements -----------------------------------------------------------------------------

core::TObjId TCFunCore::AddLocalState(int index) {
  if (ReadOnly) return core::NilObjId;
  Behavior->Load();
  return locals_.AddState("locState_" + std::to_string(Behavior->LocalVars->Count() + 1), index);
}

core::TObjId TCFunCore::AddLocalFunction(int index) {
  if (ReadOnly) return core::NilObjId;
  Behavior->Load();
  return locals_.AddFunction(
      BehaviourName() + "_Fun_" + std::to_string(Behavior->LocalFuns->Count() + 1), index);
}

bool TCFunCore::DeleteLocal(bool function, int index, bool silent) {
  if (ReadOnly) return false;
  return locals_.Delete(function ? TLocalKind::Function : TLocalKind::State, index, silent);
}

bool TCFunCore::CopyLocalVar(int index) { return locals_.CopyState(index, this); }

bool TCFunCore::CutLocalVar(int index) {
  if (ReadOnly) return false;
  return locals_.CutState(index, this);
}

int TCFunCore::PasteLocals(bool function, int index) {
  if (ReadOnly || function) return 0;
  return locals_.Paste(TLocalKind::State, index);
}

bool TCFunCore::ApplyDeclaration(int index, const std::string& text) {
  if (ReadOnly) return false;
  return locals_.ApplyDeclaration(index, text);
}

// ---- The behaviour ------------------------------------------------------------------------------

bool TCFunCore::Rename(IInputQuery& input) {
  if (ReadOnly) return false;
  std::string name = BehaviourName();
  for (;;) {
    if (!input.Query(kRenameCaption, kRenamePrompt, name)) return false;
    if (shell::TIDEcfg::CheckIdentifier(name)) break;
    Box(name.size() > core::kMaxLexemText ? model::NameTooLongText(name) : name,
        "Invalid identifier", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
  }
  Behavior->Load();
  templ_.BeginUndoStep();
  Behavior->Name->Value = name;
  Behavior->Store();
  Caption = std::string(kCFunRenamedCaption) + ClassName() + "." + name + "]";
  return true;
}

void TCFunCore::SaveState(platform::TIniFile& ini, const std::string& section,
                          bool treeShown) const {
  ini.WriteString(section, "Type", "winCFun");
  ini.WriteString(section, "CFun", BehaviourName());
  ini.WriteString(section, "Class", ClassName());
  ini.WriteBool(section, "LVFSHOW", treeShown);
  ini.WriteBool(section, "READONLY", ReadOnly);
}

core::TObjId TCFunCore::LoadBehaviourId(shell::TWorkbench& bench, const platform::TIniFile& ini,
                                        const std::string& section) {
  if (ini.ReadBool(section, "READONLY", false)) return core::NilObjId;
  const core::TObjId classId =
      shell::TPrjOpt::FindClassId(bench.ProjectBase, ini.ReadString(section, "Class", ""));
  if (classId == core::NilObjId) return core::NilObjId;
  try {
    auto cls = core::LoadQXBObj<model::TideDevClass>(&bench.ProjectBase, classId);
    return cls->GetContinuousIdByName(ini.ReadString(section, "CFun", ""));
  } catch (const std::exception&) {
    return core::NilObjId;
  }
}

}  // namespace editors

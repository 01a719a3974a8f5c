// The project manager's rules.
#include "shell/core/project_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_lex.h"
#include "model/classes/dc_obj.h"
#include "model/database/qx_bchart.h"
#include "model/functions/cb_obj.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/records/qxp.h"
#include "model/services/ide_services.h"
#include "platform/cp1251.h"
#include "shell/core/project_commands.h"
#include "shell/core/project_session.h"

namespace shell {

namespace {

using platform::TMsgAnswer;
using platform::TMsgButtons;
using platform::TMsgIcon;

// Walks the list by its 1-based positions. A null list, or one that has no id yet, gives no names,
// and items that are not TNamedObject are skipped, so the result can be shorter than Count() and
// its indexes need not match list positions.
std::vector<std::string> NamesOf(core::TqxbList* list) {
  std::vector<std::string> names;
  if (list == nullptr || core::IsNilObjId(list->Id())) return names;
  for (std::int32_t i = 1; i <= list->Count(); ++i) {
    core::TQXBPtr<core::TQXBObj> obj = list->GetItemObject(i);
    if (auto* named = dynamic_cast<model::TNamedObject*>(obj.get())) names.push_back(named->Name->Value);
  }
  return names;
}

// `index` counts from 0 as in the tree, while the list counts from 1: in a list of 5, index 2 is
// passed on as position 3. A negative index, or one at or past the end (5 here), appends.
void PutInList(core::TqxbList& list, core::TQXBObj& obj, int index) {
  if (index < 0 || index >= list.Count())
    list.AddLastItem(obj);
  else
    list.InsertItem(index + 1, obj);
}

// Null for the groups whose nodes cannot be deleted; Delete relies on that to refuse them before
// it asks anything.
const char* KindWord(TPrjGroup group) {
  switch (group) {
    case TPrjGroup::Classes: return "device class";
    case TPrjGroup::Functions: return "function";
    case TPrjGroup::Constants: return "constant";
    case TPrjGroup::Libraries: return "library";
    default: return nullptr;
  }
}

bool IsSysLib(const std::string& text) { return platform::Upper1251(text) == "SYSLIB"; }

}  // namespace

// Each right narrows the one before it: adding needs an editable group, inserting also needs a
// selected element (Child of 0 or more), deleting also needs it not to be SysLib. With no
// selection only the new continuous class can be offered.
TPrjCommands PrjManCommands(const TPrjNode* selected, bool readOnly) {
  TPrjCommands c;
  // A new continuous class is appended to the project whatever the tree shows.
  c.NewContinuous = !readOnly;
  if (selected == nullptr) return c;
  // A read-only project takes no new, inserted, deleted or renamed element; its elements can
  // still be looked at.
  if (readOnly) {
    c.CanEdit = selected->Child >= 0 || selected->Group == TPrjGroup::TestBench;
    return c;
  }
  const TPrjGroup g = selected->Group;
  const bool child = selected->Child >= 0;
  c.CanAdd = g != TPrjGroup::TestBench && g != TPrjGroup::Types;
  c.CanIns = c.CanAdd && child;
  // The SysLib node can still be opened and have a library inserted before it; only its deletion
  // is held back, and Delete repeats the same test for itself.
  c.CanDel = c.CanIns && !(g == TPrjGroup::Libraries && IsSysLib(selected->Text));
  c.CanEdit = c.CanIns || g == TPrjGroup::TestBench;
  // A class is renamed and a constant declared over its node's text.
  c.LabelEdit = (g == TPrjGroup::Constants || g == TPrjGroup::Classes) && child;
  return c;
}

// Gives the text of the first rule the name breaks, or an empty string when it is free. The tests
// run from the spelling of the name, through the project's classes, to the scope of the class
// itself, which needs a resolver to be built.
std::string ClassRenameRefusal(TideBase& project, model::TideDevClass& cls,
                               const std::string& name) {
  if (name.size() > core::kMaxLexemText) return model::NameTooLongText(name);
  if (core::TScaner::KeywordIndex(name) >= 0) return "\"" + name + "\" is keyword";
  if (!core::TScaner::IsIdentifier(name)) return "\"" + name + "\" is not identifier";
  // RenameClass returns before calling this when the name is unchanged; otherwise the class could
  // be found here as its own duplicate.
  if (core::IsObjId(project.FindClassId(name))) return "Class \"" + name + "\" already exists";
  // The class's own scope (its members, those it inherits) must not have the name either.
  const std::string old = cls.Name->Value;
  // CheckNewIdent takes the class rather than a name, so the candidate is put into the object for
  // the time of the check. Nothing is stored, and the old name must come back on the exception
  // path too, or the caller would hold a class with an unconfirmed name.
  cls.Name->Value = name;
  bool free = false;
  try {
    model::TideClassVarProc resolver(cls);
    free = resolver.CheckNewIdent(cls);
  } catch (...) {
    cls.Name->Value = old;
    throw;
  }
  cls.Name->Value = old;
  return free ? std::string() : "Identifier redeclared: \"" + name + "\"";
}

// Numbering starts after the current count and steps over names in use: with two classes,
// "Class_1" and "Class_3", it tries "Class_3" first and returns "Class_4". Gaps below the count
// are not filled.
std::string NewElementName(const std::string& prefix, int count,
                           const std::vector<std::string>& taken) {
  for (int n = count + 1;; ++n) {
    const std::string name = prefix + std::to_string(n);
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) return name;
  }
}

// The base keeps ownership of the list. Null means that the group has no list in the project, as
// for the test bench, and callers must check for it.
core::TqxbList* TPrjManCore::ListOf(TPrjGroup group) {
  auto& base = bench_.ProjectBase;
  switch (group) {
    case TPrjGroup::Classes: return base.CL.get();
    case TPrjGroup::Constants: return base.CNL.get();
    case TPrjGroup::Functions: return base.FPL.get();
    case TPrjGroup::Libraries: return base.LL.get();
    default: return nullptr;
  }
}

// Builds a class with its "main" chart and its structure, and puts it into the class list. The
// three records refer to one another, so they are written in two rounds: inserted first to get
// their ids, then stored again with the owner filled in.
core::TObjId TPrjManCore::NewDeviceClass(int index) {
  auto& base = bench_.ProjectBase;
  core::TqxbList& list = *base.CL;
  auto cls = core::MakeQXBObj<model::TideDevClass>(&base);
  cls->Name->Value = NewElementName("Class_", list.Count(), NamesOf(&list));
  // Nil when SysLib or its CDevice cannot be found; the class is then created without an ancestor
  // and the marker keeps its default place.
  cls->Ancestor = FindClassByQualifiedName("SysLib.CDevice");
  auto chart = core::MakeQXBObj<model::TBChart>(&base);
  chart->Name->Value = "main";
  // The initial-node marker stands where the parent's main chart has it.
  if (!core::IsNilObjId(cls->Ancestor)) {
    if (auto found = cls->GetParentClass()) {
      // The ancestor can live in a library, so it and its chart are loaded from the base they
      // belong to, not from the project's.
      auto parent = core::LoadQXBObj<model::TideDevClass>(found->Base(), found->Id());
      const core::TObjId from = parent->GetBChartIdByName("main");
      if (!core::IsNilObjId(from)) {
        auto parentChart = core::LoadQXBObj<model::TBChart>(parent->Base(), from);
        chart->InitPos->X = parentChart->InitPos->X;
        chart->InitPos->Y = parentChart->InitPos->Y;
      }
    }
  }
  // Chart and structure go in before the class because the class record holds their ids.
  chart->Insert();
  cls->mainBC = chart->Id();
  auto structure = core::MakeQXBObj<model::TDevStr>(&base);
  structure->Insert();
  cls->Structure = structure->Id();
  cls->Insert();
  // The class has an id only after its Insert, so the owner links are set now and both records are
  // written a second time.
  chart->Owner = cls->Id();
  chart->Store();
  structure->Owner = cls->Id();
  structure->Store();
  PutInList(list, *cls, index);
  return cls->Id();
}

// Makes an ordinary device class at the end of the list, then gives it a continuous behaviour run
// by the "do" of its initial node. The class is made before the temporary level begins, so a
// failure in the second part still returns a usable id.
core::TObjId TPrjManCore::NewContinuousClass() {
  const core::TObjId id = NewDeviceClass(-1);
  if (core::IsNilObjId(id)) return id;
  auto& base = bench_.ProjectBase;
  // Behaviour, node and chart changes belong together: they are all committed or all dropped, so
  // the chart cannot be left pointing to a node whose behaviour is missing.
  base.BeginTempLevel();
  try {
    auto cls = core::LoadQXBObj<model::TideDevClass>(&base, id);
    auto chart = core::LoadQXBObj<model::TqxBChart>(&base, cls->mainBC);
    auto init = chart->FindNode("Init", 1);
    // Thrown only to reach the handler below, which drops the level; the text is not shown.
    if (!init) throw std::runtime_error("the parent chart has no Init node");
    auto behavior = core::MakeQXBObj<model::TideContinuous>(&base);
    behavior->Name->Value = "Equations_1";
    behavior->Owner = id;
    // Inserted ahead of the node, whose DoBehavior needs this id.
    behavior->Insert();
    cls->LCF->AddLastItem(*behavior);
    behavior->Store();
    // A copy of the inherited node that replaces only its "do".
    auto node = core::MakeQXBObj<model::TBChartNode>(&base);
    node->Name->Value = init->Name->Value;
    node->Ancestor = init->Id();
    node->PnmX = init->PnmX;
    node->PnmY = init->PnmY;
    init->EdInf->CopyTo(*node->EdInf);
    node->Attr = model::atDo;
    node->DoBehavior = behavior->Id();
    node->Insert();
    chart->NL->AddLastItem(*node);
    // The chart has to start at the copy, since the inherited node knows nothing of the new
    // equations.
    chart->InitNode = node->Id();
    chart->Store();
    base.CommitTempLevel();
  } catch (const std::exception&) {
    base.DelTempLevel();  // not reported: the class stays without its behaviour
  }
  return id;
}

core::TObjId TPrjManCore::NewGlobalConstant(int index) {
  auto& base = bench_.ProjectBase;
  core::TqxbList& list = *base.CNL;
  // Opened before the first insert, so that one Undo takes back the literal, the constant and its
  // list entry together. Edit does this when the editor of a new constant returns false.
  window_.BeginUndoStep();
  auto constant = core::MakeQXBObj<model::TConstant>(&base);
  constant->Name->Value = NewElementName("globConst_", list.Count(), NamesOf(&list));
  constant->TypeCode = 1;
  auto value = core::MakeQXBObj<core::TLiteral>(&base);
  value->SetValue(core::TExpType::doubleET, "0");
  // The initial value is a record of its own, and the constant keeps only its id, so the literal
  // is inserted first.
  value->Insert();
  constant->InitValue = value->Id();
  constant->Insert();
  PutInList(list, *constant, index);
  return constant->Id();
}

core::TObjId TPrjManCore::NewGlobalFunction(int index) {
  auto& base = bench_.ProjectBase;
  core::TqxbList& list = *base.FPL;
  // As for a constant, the step covers the whole creation and is the one Edit undoes for a new
  // function that was not accepted.
  window_.BeginUndoStep();
  auto fun = core::MakeQXBObj<model::TFunction>(&base);
  fun->Name->Value = NewElementName("globFun_", list.Count(), NamesOf(&list));
  fun->ResultType = 1;
  fun->Attr = model::atNewHeader;
  fun->Insert();
  PutInList(list, *fun, index);
  return fun->Id();
}

// Adds a used-library entry made of the library's name and its file's modification time, the date
// CheckLibraries later compares with the file. Returns the id of the entry, not of anything in the
// library, and nil when the file cannot be examined.
core::TObjId TPrjManCore::AddLibrary(const std::string& file, int index) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return core::NilObjId;
  auto& base = bench_.ProjectBase;
  const std::filesystem::path p(file);
  // The name ends at the first dot, not at the extension: "Motor.v2.qxb" is entered as "Motor".
  const std::string name = p.filename().string().substr(0, p.filename().string().find('.'));
  auto entry = core::MakeQXBObj<core::TqxbChStr>(&base);
  entry->SetValue(model::LibraryEntryText(name, st.st_mtime).substr(0, 255));
  entry->Insert();
  PutInList(*base.LL, *entry, index);
  // The entry holds no path, so the folder is handed to the project options separately.
  if (bench_.ProjectOptions) bench_.ProjectOptions->AddLibraryDir(p.parent_path().string(), base, bench_.Config->HomeDir);
  return entry->Id();
}

// Removes the element first and checks the whole project afterwards; if the check fails, the
// removal is undone. `silent` leaves out that check and its undo, but the question is still asked.
bool TPrjManCore::Delete(const TPrjNode& node, bool silent) {
  const char* kind = KindWord(node.Group);
  core::TqxbList* list = ListOf(node.Group);
  if (kind == nullptr || list == nullptr || node.Child < 0 || node.Child >= list->Count())
    return false;
  if (node.Group == TPrjGroup::Libraries && IsSysLib(node.Text)) return false;
  const std::string what = std::string(kind) + " \"" + node.Text + "\"";
  if (model::ShellServices().Messages->Show("Do you want to delete " + what + " ?", "Confirm",
                                            TMsgButtons::YesNo,
                                            TMsgIcon::Question) != TMsgAnswer::Yes)
    return false;
  auto& base = bench_.ProjectBase;
  window_.BeginUndoStep();
  // The id has to be read before the item is removed, because the list is the only place here that
  // gives it.
  list->Seek(node.Child + 1);
  const core::TObjId id = list->CurrentItemId();
  list->RemoveItemAt(node.Child + 1);
  if (core::IsObjId(id)) {
    // Only the low seven bits hold the object type. User objects are deleted through the schema,
    // other records directly by the base.
    if ((base.GetObjType(id) & 0x7F) == core::otUserObject)
      model::DeleteSchemaObject(base, id);
    else
      base.DeleteObject(id);
  }
  if (silent) return true;
  bool ok = false;
  model::TErrorList errors;
  // With error windows the check's findings are shown there; without them they go into a local
  // list that is dropped, and only the verdict counts.
  if (bench_.ErrorWindows != nullptr)
    ok = RunProjectCheck([&base](model::TErrorList& e) { return base.CheckProject(e); }, base,
                         *bench_.ErrorWindows);
  else
    ok = base.CheckProject(errors);
  if (ok) return true;
  model::ShellServices().Messages->Show(what + " can't be deleted", "Illegal operation",
                                        TMsgButtons::Ok, TMsgIcon::Error);
  // Takes back the step opened above, which returns both the object and its place in the list.
  window_.Undo();
  return false;
}

bool TPrjManCore::RenameClass(const TPrjNode& node, const std::string& name) {
  if (node.Group != TPrjGroup::Classes || node.Child < 0) return false;
  auto& base = bench_.ProjectBase;
  const core::TObjId id = IdOf(node);
  if (core::IsNilObjId(id)) return false;
  auto cls = core::LoadQXBObj<model::TideDevClass>(&base, id);
  // A final class, or one that lives in a library, keeps its name.
  if (cls->Base() != &base || cls->Final) return false;
  // An unchanged name counts as success, but opens no undo step and writes nothing.
  if (cls->Name->Value == name) return true;
  const std::string refusal = ClassRenameRefusal(base, *cls, name);
  if (!refusal.empty()) {
    model::ShellServices().Messages->Show(refusal, kCaptionInvalidClassName, TMsgButtons::Ok,
                                          TMsgIcon::Error);
    return false;
  }
  // Opened only after every refusal has been passed, so a rejected name leaves no empty step
  // behind.
  window_.BeginUndoStep();
  cls->Name->Value = name;
  cls->Name->Store();
  // The class's record written through the base tells every instance the windows hold, and so
  // every window watching the class; a window showing it without watching it (its class window)
  // shows it again from the base.
  cls->Store();
  for (TWinTemplCore* w : bench_.EditorWindows)
    if (w != &window_) w->PostReload();
  return true;
}

// Nil for a group without a list, for a group's own node and for a position past the end. The
// lookup moves the list's current item.
core::TObjId TPrjManCore::IdOf(const TPrjNode& node) {
  core::TqxbList* list = ListOf(node.Group);
  if (list == nullptr || node.Child < 0 || node.Child >= list->Count()) return core::NilObjId;
  list->Seek(node.Child + 1);
  return list->CurrentItemId();
}

// Passes the element to the editor registered for its group. A class, constant or function whose
// editor is not registered gives false, while the test bench gives true either way.
bool TPrjManCore::Edit(const TPrjNode& node, bool justCreated) {
  const TPrjEditors& editors = bench_.PrjEditors;
  if (node.Group == TPrjGroup::TestBench) {
    if (editors.ShowTestBench) editors.ShowTestBench();
    return true;
  }
  const core::TObjId id = IdOf(node);
  if (core::IsNilObjId(id)) return false;
  bool result = false;
  switch (node.Group) {
    case TPrjGroup::Classes:
      result = editors.EditClass && editors.EditClass(id);
      break;
    case TPrjGroup::Constants:
      result = editors.EditConstant && editors.EditConstant(id, justCreated);
      break;
    case TPrjGroup::Functions:
      result = editors.EditFunction && editors.EditFunction(id);
      break;
    case TPrjGroup::Libraries:
      // The library is opened here first so that a missing one is reported with the folders
      // searched, before the library window is asked for.
      if (bench_.ProjectBase.OpenExternalBase(node.Text) == nullptr) {
        model::ShellServices().Messages->Show("Class library " + node.Text + " not found in " +
                                                  LibraryFoldersText(bench_.ProjectBase),
                                              "Error", TMsgButtons::Ok, TMsgIcon::Error);
        return false;
      }
      if (editors.OpenLibrary) editors.OpenLibrary(node.Text);
      return true;
    default:
      return false;
  }
  // Only a new constant or function opened a step of its own.
  if (justCreated && !result &&
      (node.Group == TPrjGroup::Constants || node.Group == TPrjGroup::Functions))
    window_.Undo();
  return result;
}

bool TPrjManCore::ExportClassToLibrary(core::TObjId classId, const std::string& library) {
  if (IsSysLib(library)) return false;
  auto& base = bench_.ProjectBase;
  // Null both when the library does not open and when the opened base is of another kind; either
  // way the export ends without a message, unlike an exception during the export, which is
  // reported.
  auto* lib = dynamic_cast<model::TqxlBase*>(base.OpenExternalBase(library));
  auto cls = core::LoadQXBObj<model::TDevClass>(&base, classId);
  if (lib == nullptr || !cls) return false;
  try {
    return base.ExportClassToLibrary(*cls, *lib);
  } catch (const std::exception& e) {
    ReportCommandError(e, bench_,
                       "Class " + cls->Name->Value + " was not exported to library " + library);
    return false;
  }
}

// Splits at the first dot: "SysLib.CDevice" is looked up as CDevice in SysLib, while a name
// without a dot is sought with an empty library name.
core::TObjId TPrjManCore::FindClassByQualifiedName(const std::string& name) {
  auto& base = bench_.ProjectBase;
  std::string lib;
  std::string cls = name;
  if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
    lib = name.substr(0, dot);
    cls = name.substr(dot + 1);
  }
  // A class qualified with the project's own name is looked up as an unqualified one, whatever the
  // case of the letters.
  if (base.PrjH && platform::Upper1251(lib) == platform::Upper1251(base.PrjH->Name->Value())) lib.clear();
  try {
    return base.GetExtObjectId(lib, core::NilObjId,
                               "select TDevClass from CL where Name='" + cls + "';");
  } catch (const std::exception&) {
    // A failed lookup counts as a class not found, so callers need to test only for nil.
    return core::NilObjId;
  }
}

}  // namespace shell

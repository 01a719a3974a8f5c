// The device class as the workbench handles it.
// Model layer (unit dc_obj).
#include "model/classes/dc_obj.h"

#include <algorithm>
#include <memory>

#include "core/lang/qx_exp.h"
#include "model/classes/bc_chart.h"
#include "model/classes/ide_inst.h"
#include "model/database/qx_names.h"
#include "model/database/qxp_base.h"
#include "model/functions/cb_obj.h"
#include "model/functions/fun_impl.h"
#include "model/functions/qx_fun.h"
#include "model/names/ide_anal.h"
#include "model/names/qx_var_proc.h"

namespace model {

using core::TObjId;
using core::TQXBPtr;
using fun_impl::LoadAs;

namespace {

// The structure `id` of `base`, loaded; empty for nil.
TQXBPtr<TDevStr> LoadStructure(core::TQXBase& base, TObjId id) {
  return fun_impl::LoadNew<TDevStr>(base, id);
}

// Every item of `list` as a new T given the item's id, loaded and tagged.
template <class T>
void AddWorkingItems(core::TqxbList& list, std::uint8_t tag, TObjList& out) {
  for (const TObjId id : fun_impl::ItemIds(list)) {
    auto obj = fun_impl::LoadNew<T>(*list.Base(), id);
    obj->SetTag(tag);
    out.push_back(std::move(obj));
  }
}

// Gives an empty name for a null entry or one that is not a TNamedObject, so the lookups can
// compare without testing the entry first. The result is a reference into the object (or to the
// static empty string), so it must not outlive the entry.
const std::string& NameOfEntry(const core::TQXBObj* obj) {
  static const std::string none;
  const auto* named = dynamic_cast<const TNamedObject*>(obj);
  return named != nullptr ? named->Name->Value : none;
}

}  // namespace

// The object made is a TideDevClass although the pointer type is the base class; the static_casts
// in CollectOwn, MemberCount, GetAllLinks and GetBoxGeometry rest on that. A class without a
// superclass gives an empty pointer, which ends each climb.
TQXBPtr<TqxDevClass> TideDevClass::LoadAncestor() {
  if (core::IsNilObjId(Ancestor)) return {};
  auto anc = core::MakeQXBObj<TideDevClass>(Base());
  anc->SetId(Ancestor);
  anc->Load();  // an external reference is followed to the library class
  return anc;
}

// Climbs by calling `op`, the public collector that called it, on the superclass, then appends
// this class's lists, so the oldest ancestor's items come first. The superclass is asked with tag
// 1 whatever the caller passed, so `tag` marks this class's own items alone: for C under B under
// A, GetAllPorts(0) on C yields A's and B's ports with tag 1 and C's with 0. `step` lives until
// the return, so one exists for each class on the path during the climb.
TObjList TideDevClass::CollectOwn(std::uint8_t tag, TObjList (TideDevClass::*op)(std::uint8_t),
                                  std::initializer_list<core::TqxbList*> lists) {
  TChainStep step(Base(), Id());
  TObjList result;
  if (auto anc = LoadAncestor()) result = (static_cast<TideDevClass&>(*anc).*op)(1);
  for (core::TqxbList* list : lists) TideVarProc::AddListObjects(*list, result, tag);
  return result;
}

// ---- Deletion -----------------------------------------------------------------------------------

void TideDevClass::Delete() {
  // DeleteParts works from the lists and ids of the loaded class, so it has to run while the class
  // record and its members are still there.
  DeleteParts();
  TDevClass::Delete();
}

// What uses an element goes before the element: a stored expression is deleted by loading its
// tree, which fails (and leaves its records behind) once a variable or function it names is
// gone. So the structure (actual values), the behaviours and the functions' bodies go before the
// functions, and those before the variables. Every statement list is walked first: a class that
// holds one nested too deeply is refused with nothing deleted.
void TideDevClass::DeleteParts() {
  core::TQXBase& base = *Base();
  // The main chart is held by mainBC and not by LBC, so it is put in front of the local charts
  // here. Both the checking pass and the deleting pass below use this same list.
  std::vector<TObjId> charts;
  if (!core::IsNilObjId(mainBC)) charts.push_back(mainBC);
  for (const TObjId id : fun_impl::ItemIds(*LBC)) charts.push_back(id);
  // One working object per kind serves all items: SetId and Load replace what it held before.
  // After the checking pass each holds its last item, which is why the deleting pass loads every
  // item again.
  auto fun = core::MakeQXBObj<TideAlgFunction>(&base);
  auto chart = core::MakeQXBObj<TideBChart>(&base);
  auto cont = core::MakeQXBObj<TideContinuous>(&base);
  for (const TObjId id : fun_impl::ItemIds(*Functions)) {
    fun->SetId(id);
    fun->Load();
    TideStatement::CheckListParts(*fun->Body);
  }
  for (const TObjId id : charts) {
    chart->SetId(id);
    chart->Load();
    chart->CheckContents();
  }
  for (const TObjId id : fun_impl::ItemIds(*LCF)) {
    cont->SetId(id);
    cont->Load();
    cont->CheckContents();
  }

  DeleteStructure();
  for (const TObjId id : fun_impl::ItemIds(*LCF)) {
    cont->SetId(id);
    cont->Load();
    cont->DeleteParts();
  }
  // The list is emptied after the loop because each behaviour must still be loadable when its
  // parts are deleted. LBC and Functions below follow the same order. DeleteContents leaves chart
  // records in place, so LBC's call is what removes those of the local charts.
  LCF->DeleteAllItems();
  for (const TObjId id : charts) {
    chart->SetId(id);
    chart->Load();
    chart->DeleteContents();
  }
  LBC->DeleteAllItems();
  for (const TObjId id : fun_impl::ItemIds(*Functions)) {
    fun->SetId(id);
    fun->Load();
    fun->DeleteParts();
  }
  Functions->DeleteAllItems();
  fun_impl::DeleteVariables({IL.get(), OL.get(), PL.get(), SL.get(), CL.get()});
  ReservedItems->DeleteAllItems();
}

// Empties the structure from the inside out: each instance's parameters and port placements, then
// the instances, then the links. An instance has to be loaded to reach its lists, so LS is emptied
// after the loop. The structure's own record stays.
void TideDevClass::DeleteStructure() {
  if (core::IsNilObjId(Structure)) return;
  core::TQXBase& base = *Base();
  auto str = LoadStructure(base, Structure);
  auto inst = core::MakeQXBObj<TDevInst>(&base);
  for (const TObjId id : fun_impl::ItemIds(*str->LS)) {
    inst->SetId(id);
    inst->Load();
    inst->Params->DeleteAllItems();
    for (const TObjId placementId : fun_impl::ItemIds(*inst->Ports)) {
      auto placement = LoadAs<TItfInst>(base, placementId);
      if (!placement) continue;
      auto port = LoadAs<TItfComp>(base, placement->ItfComp);
      // A placement may share its port's type definition. The reference is cleared and stored
      // before Ports is emptied, so deleting the placement finds no type definition to take along
      // and the port keeps its own. With 7 on both, the placement's becomes nil; with 8 against
      // the port's 7 it stays. The base is compared too, because equal ids in two different bases
      // do not mean the same record.
      if (port && port->Base() == &base && !core::IsNilObjId(placement->TypeDef) &&
          placement->TypeDef == port->TypeDef) {
        placement->TypeDef = core::NilObjId;
        placement->Store();
      }
    }
    inst->Ports->DeleteAllItems();
  }
  str->LS->DeleteAllItems();
  str->Links->DeleteAllItems();
}

// ---- Counting and collecting --------------------------------------------------------------------

int TideDevClass::MemberCount(const core::TQXBObjClass& kind) {
  TChainStep step(Base(), Id());
  int count = 0;
  if (auto anc = LoadAncestor()) count = static_cast<TideDevClass&>(*anc).MemberCount(kind);
  core::TqxbList* list = nullptr;
  if (&kind == &TConstant::kClass)
    list = CL.get();
  else if (&kind == &TState::kClass)
    list = SL.get();
  else if (&kind == &TInput::kClass)
    list = IL.get();
  else if (&kind == &TOutput::kClass)
    list = OL.get();
  else if (&kind == &TParameter::kClass)
    list = PL.get();
  else if (&kind == &TFunction::kClass)
    list = Functions.get();
  else if (&kind == &TBChart::kClass)
    list = LBC.get();
  else if (&kind == &TCFunction::kClass)
    list = LCF.get();
  else if (&kind == &core::TqxbSMemo::kClass)
    list = ReservedItems.get();
  if (list != nullptr) count += list->Count();
  return count;
}

// Reads LBC alone; code that also needs the main chart takes it from mainBC, as DeleteParts and
// Check do.
TObjList TideDevClass::GetAllBCharts(std::uint8_t tag) {
  return CollectOwn(tag, &TideDevClass::GetAllBCharts, {LBC.get()});
}

TObjList TideDevClass::GetAllContinuous(std::uint8_t tag) {
  return CollectOwn(tag, &TideDevClass::GetAllContinuous, {LCF.get()});
}

// Inputs come before outputs within one class, not over the whole chain: a superclass with input a
// and output b and a subclass with input c give a, b, c.
TObjList TideDevClass::GetAllPorts(std::uint8_t tag) {
  return CollectOwn(tag, &TideDevClass::GetAllPorts, {IL.get(), OL.get()});
}

TObjList TideDevClass::GetAllInterfaceVars(std::uint8_t tag) {
  return CollectOwn(tag, &TideDevClass::GetAllInterfaceVars, {PL.get(), IL.get(), OL.get()});
}

TObjList TideDevClass::GetAllParameters(std::uint8_t tag) {
  return CollectOwn(tag, &TideDevClass::GetAllParameters, {PL.get()});
}

// Follows the pattern of CollectOwn by hand, because the links hang on the structure, which is
// known by id and may be absent, and are built as TideLink. The system root test runs at each
// level of the climb, so such a class adds nothing as an ancestor either.
TObjList TideDevClass::GetAllLinks(std::uint8_t tag) {
  if (IsSystemRoot()) return {};
  TChainStep step(Base(), Id());
  TObjList result;
  if (auto anc = LoadAncestor()) result = static_cast<TideDevClass&>(*anc).GetAllLinks(1);
  if (auto str = LoadStructure(*Base(), Structure)) {
    AddWorkingItems<TideLink>(*str->Links, tag, result);
  }
  return result;
}

TObjList TideDevClass::GetAllInstances(std::uint8_t tag) {
  if (IsSystemRoot()) return {};
  TChainStep step(Base(), Id());
  TObjList result;
  if (auto anc = LoadAncestor()) result = anc->GetAllInstances(1);
  if (auto str = LoadStructure(*Base(), Structure)) {
    AddWorkingItems<TideDevInst>(*str->LS, tag, result);
  }
  return result;
}

// ---- Lookups ------------------------------------------------------------------------------------

TObjId TideDevClass::GetBChartIdByName(const std::string& name) {
  if (IsMainChartName(name)) return mainBC;
  auto chart = FindNamedItem<TBChart>(*LBC, name);
  return chart ? chart->Id() : core::NilObjId;
}

TObjId TideDevClass::GetContinuousIdByName(const std::string& name) {
  for (const auto& obj : GetAllContinuous(0)) {
    if (NameOfEntry(obj.get()) == name) return obj->Id();
  }
  return core::NilObjId;
}

// GetAllInstances puts inherited instances first, so walking backwards meets this class's instance
// before an ancestor's of the same name, and the nearest one wins.
TObjId TideDevClass::GetInstanceIdByName(const std::string& name) {
  TObjList all = GetAllInstances(0);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (NameOfEntry(it->get()) == name) return (*it)->Id();
  }
  return core::NilObjId;
}

// Searches in a fixed order: variables, functions, charts, continuous behaviours. A variable
// therefore hides a function of the same name, and the functions are not even collected once a
// variable matches. The found entry is moved out of the temporary list, so the caller becomes its
// holder.
TQXBPtr<core::TQXBObj> TideDevClass::FindElementByName(const std::string& name) {
  for (int part = 0; part < 2; ++part) {
    TObjList list = part == 0 ? GetAllVars(0) : GetAllFunctions(0);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (NameOfEntry(it->get()) == name) return std::move(*it);
    }
  }
  core::TQXBase& base = *Base();
  if (auto chart = LoadAs<core::TQXBObj>(base, GetBChartIdByName(name))) return chart;
  if (auto cont = LoadAs<core::TQXBObj>(base, GetContinuousIdByName(name))) return cont;
  return {};
}

bool TideDevClass::HasStructure() { return !GetAllInstances(0).empty() || !GetAllLinks(0).empty(); }

// Finds the box by climbing while the superclass has a structure (its own or inherited) and bit 4
// of Attr is clear. Kind tells where it came from: 0 for a class without superclass, 1 for a box
// taken from above, 3 for a subclass's own box. The recursive call sets Kind for the superclass,
// so it is overwritten with 1 afterwards.
void TideDevClass::GetBoxGeometry(TBoxGeometry& g) {
  TChainStep step(Base(), Id());
  auto own = [&](std::uint8_t kind) {
    g.Left = EdInf->Left;
    g.Top = EdInf->Top;
    g.Height = EdInf->Height;
    g.Width = EdInf->Width;
    g.Kind = kind;
  };
  if (!core::IsNilObjId(Ancestor)) {
    auto parent = LoadAncestor();
    auto& p = static_cast<TideDevClass&>(*parent);
    if (p.HasStructure() && (Attr & 4) == 0) {
      p.GetBoxGeometry(g);
      g.Kind = 1;
    } else {
      own(3);
    }
  } else {
    own(0);
  }
  // Each zero value is replaced separately, positions as well as sizes: Left 0, Top 25, Height
  // 120, Width 0 become 40, 25, 120, 40.
  for (std::int32_t* v : {&g.Height, &g.Width, &g.Left, &g.Top}) {
    if (*v == 0) *v = 40;
  }
}

// ---- Names and cycles ---------------------------------------------------------------------------

bool TideDevClass::CheckNewName(const TNamedObject& obj, TWindowRef wnd, std::string& msg) {
  TObjList list = GetAllVars(0);
  bool clash = false;
  for (const auto& entry : list) {
    const auto* var = dynamic_cast<const TPhaseVar*>(entry.get());
    if (var == nullptr || var->TypeCode != kTypeEnum) continue;
    // The type is loaded from the variable's own base, since an inherited variable may come from a
    // library class in another base, where its TypeDef id belongs.
    core::TTypeDefPtr def = LoadTypeDef(var->Base(), var->TypeDef);
    if (!def) continue;
    for (const auto& literal : def->Items) {
      std::string text;
      auto* e = dynamic_cast<core::TExpression*>(literal.get());
      if (e != nullptr && e->GetLiteralText(text) && text == obj.Name->Value) {
        msg = std::string(kRedeclaredText) + obj.Name->Value;
        clash = true;
      }
    }
  }
  if (clash) return false;
  core::TQXBase& base = *Base();
  if (auto main = LoadAs<core::TQXBObj>(base, mainBC)) list.push_back(std::move(main));
  for (core::TqxbList* own : {Functions.get(), LBC.get(), LCF.get()}) {
    TideVarProc::AddListObjects(*own, list, 0);
  }
  if (auto str = LoadStructure(base, Structure)) TideVarProc::AddListObjects(*str->LS, list, 0);
  return TideNamedObject::CheckName(obj, list, wnd, msg);
}

// The result is the reverse of the other checks here: true means that a cycle was found and `msg`
// describes it. Analyse in turn returns true when there is none. Each own variable enters as a
// formula under its id with its initial value; if a starts from b and b from a, the message ends
// with the two names joined by an arrow.
bool TideDevClass::CheckInitCycle(std::string& msg) {
  msg.clear();
  TFormulaAnalyser analyser;
  // Keeps the loaded variables alive until the names are read: the analyser is given raw pointers,
  // and `cycle` hands them back. Moving the smart pointer into the vector does not move the
  // object, so those pointers stay valid.
  std::vector<TQXBPtr<TPhaseVar>> vars;
  for (core::TqxbList* list : {PL.get(), CL.get(), IL.get(), OL.get(), SL.get()}) {
    for (auto& v : fun_impl::LoadItems<TPhaseVar>(*list)) {
      analyser.AddFormula(v.get(), v->Id(), v->InitValue);
      vars.push_back(std::move(v));
    }
  }
  std::vector<core::TQXBObj*> cycle;
  if (analyser.Analyse(cycle)) return false;
  std::string names;
  for (core::TQXBObj* obj : TFormulaAnalyser::CycleMembers(cycle)) {
    if (!names.empty()) names += " => ";
    names += fun_impl::NameOf(obj);
  }
  msg = std::string(kInitCycleText) + ": " + names;
  return true;
}

// ---- The class check ----------------------------------------------------------------------------

bool TideDevClass::RedefinesInheritedPort(const TItfComp& port) {
  auto parent = LoadAncestor();
  if (!parent) return false;
  const bool input = dynamic_cast<const TInput*>(&port) != nullptr;
  for (const auto& v : parent->GetAllVars(1)) {
    const auto* inherited = dynamic_cast<const TItfComp*>(v.get());
    if (inherited != nullptr && inherited->Name->Value == port.Name->Value &&
        (dynamic_cast<const TInput*>(inherited) != nullptr) == input) {
      return true;
    }
  }
  return false;
}

// Collects faults as children of the node that RunCheck supplies and goes on after each, so one
// run shows as many as possible. Two conditions throw instead, since the rest could not be judged:
// a missing superclass, and a class for which no variable processor can be built. Variables come
// first, then functions, behaviours, charts and the structure.
bool TideDevClass::Check(TErrorList& errors) {
  return RunCheck(Id(), errors, [this](TErrorInfo& node) {
    core::TQXBase& base = *Base();
    auto parent = LoadAs<TDevClass>(base, Ancestor);
    std::string upper = Name->Value;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char above 127 can be. The test bench name thus passes in any case,
    // while CDevice must match exactly.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!parent && Name->Value != "CDevice" && upper != "_CTESTBENCH") {
      throw TideException(std::string(kNoSuperclassText));
    }
    std::unique_ptr<TideClassVarProc> vp;
    try {
      vp = std::make_unique<TideClassVarProc>(*this);
    } catch (const std::exception&) {
      throw TideException(std::string(kInvalidClassText));
    }
    // Makes `vp` the current processor for all the checks below. It is declared after `vp` and so
    // is destroyed first, which means the scope ends while the processor still exists.
    core::TVarProcessorScope current(vp.get());
    bool result = true;

    // Names are compared with inherited ones only when the superclass is something other than
    // CDevice; a class directly under it skips CheckNewIdent.
    const bool redeclarations = parent && parent->Name->Value != "CDevice";
    for (core::TqxbList* list : {PL.get(), IL.get(), OL.get(), SL.get(), CL.get()}) {
      for (auto& var : fun_impl::LoadItems<TPhaseVar>(*list)) {
        if (IsPortRedefinition(*var)) {
          // Only a placement: name, type and value are the inherited port's.
          if (!RedefinesInheritedPort(static_cast<const TItfComp&>(*var))) {
            node.AddChild(var->Id(), std::string(kNotInheritedPortText) + var->Name->Value);
            result = false;
          }
          continue;
        }
        if (redeclarations && !vp->CheckNewIdent(*var)) {
          node.AddChild(var->Id(), std::string(kRedeclaredText) + var->Name->Value);
          result = false;
        }
        std::string msg;
        if (!TideVar::CheckInitialValue(*var, 0, msg)) {
          node.AddChild(var->Id(), msg);
          result = false;
        }
      }
    }
    {
      std::string msg;
      if (CheckInitCycle(msg)) {
        node.AddChild(Id(), msg);
        result = false;
      }
    }
    {
      auto fun = core::MakeQXBObj<TideAlgFunction>(&base);
      fun->SetScope(this, nullptr);
      for (const TObjId id : fun_impl::ItemIds(*Functions)) {
        fun->SetId(id);
        fun->Load();
        // Check stands on the left of && on purpose: the other way round, the first fault would
        // short-circuit the expression and later functions would go unchecked. The same holds for
        // the behaviours, charts, instances and links below.
        result = fun->Check(node.Children) && result;
      }
    }
    {
      auto cont = core::MakeQXBObj<TideContinuous>(&base);
      for (const TObjId id : fun_impl::ItemIds(*LCF)) {
        cont->SetId(id);
        cont->Load();
        result = cont->Check(node.Children) && result;
      }
    }
    {
      auto chart = core::MakeQXBObj<TideBChart>(&base);
      std::vector<TObjId> charts;
      if (!core::IsNilObjId(mainBC)) charts.push_back(mainBC);
      for (const TObjId id : fun_impl::ItemIds(*LBC)) charts.push_back(id);
      for (const TObjId id : charts) {
        chart->SetId(id);
        chart->Load();
        result = chart->Check(node.Children) && result;
      }
    }
    TQXBPtr<TDevStr> str;
    try {
      str = LoadStructure(base, Structure);
    } catch (const std::exception&) {
      str = nullptr;  // a structure that does not load is not checked
    }
    if (str) {
      auto inst = core::MakeQXBObj<TideDevInst>(&base);
      for (const TObjId id : fun_impl::ItemIds(*str->LS)) {
        inst->SetId(id);
        try {
          // The qualified name calls TDevInst's Load directly, bypassing any override in
          // TideDevInst. A failure is reported under the instance's id and the loop goes on with
          // the next one.
          inst->TDevInst::Load();
        } catch (const std::exception&) {
          node.AddChild(id, std::string(DevInstMessages(2)));
          result = false;
          continue;
        }
        result = inst->Check(node.Children) && result;
      }
      auto link = core::MakeQXBObj<TideLink>(&base);
      for (const TObjId id : fun_impl::ItemIds(*str->Links)) {
        link->SetId(id);
        try {
          link->Load();
        } catch (const std::exception&) {
          node.AddChild(id, std::string(DevInstMessages(2)));
          result = false;
          continue;
        }
        result = link->Check(node.Children) && result;
      }
    }
    return result;
  });
}

// ---- Structure copy and placement purge ---------------------------------------------------------

std::vector<std::string> TideDevClass::CopyStructureTo(TideDevClass& dest) {
  std::vector<std::string> misses;
  core::TqxbList::PushOwnsItems(true);
  // Pops the ownership setting on every way out, exceptions included. As it is declared before the
  // structures and lists below, it is destroyed after them, so the setting still applies while
  // they are released.
  struct TPop {
    ~TPop() { core::TqxbList::PopOwnsItems(); }
  } pop;
  core::TQXBase& base = *Base();
  core::TQXBase& destBase = *dest.Base();
  TQXBPtr<TDevStr> destStr;
  if (core::IsNilObjId(dest.Structure)) {
    destStr = core::MakeQXBObj<TDevStr>(&destBase);
    destStr->Owner = dest.Id();
    destStr->Insert();
    dest.Structure = destStr->Id();
  } else {
    destStr = LoadStructure(destBase, dest.Structure);
  }
  auto srcStr = LoadStructure(base, Structure);
  if (!srcStr) {
    // This object is never inserted, so its lists have nil ids and the else branches below empty
    // the lists of `dest`: copying a class without structure clears the target's.
    srcStr = core::MakeQXBObj<TDevStr>(&base);  // no structure: an empty one is copied
  }

  // Instances with their actual parameters and port placements.
  if (srcStr->LS->Id() != core::NilObjId)
    srcStr->LS->CopyItemsTo(*destStr->LS);
  else
    destStr->LS->DeleteAllItems();
  // From here on instances are paired by position, source i with copy i. That needs CopyItemsTo to
  // leave just the copies in the target list, in source order.
  const std::vector<TObjId> srcInsts = fun_impl::ItemIds(*srcStr->LS);
  const std::vector<TObjId> destInsts = fun_impl::ItemIds(*destStr->LS);
  for (std::size_t i = 0; i < srcInsts.size() && i < destInsts.size(); ++i) {
    auto a = fun_impl::LoadNew<TDevInst>(base, srcInsts[i]);
    auto b = fun_impl::LoadNew<TDevInst>(destBase, destInsts[i]);
    // Skipped when neither side has a parameter list. If the target has none it is inserted first,
    // so that it has an id to hold items and for b->Store to save; if only the target has one, the
    // empty source list is copied over it. Ports are treated alike.
    if (!core::IsNilObjId(b->Params->Id()) || !core::IsNilObjId(a->Params->Id())) {
      if (core::IsNilObjId(b->Params->Id())) b->Params->Insert();
      a->Params->CopyItemsTo(*b->Params);
    }
    if (!core::IsNilObjId(b->Ports->Id()) || !core::IsNilObjId(a->Ports->Id())) {
      if (core::IsNilObjId(b->Ports->Id())) b->Ports->Insert();
      a->Ports->CopyItemsTo(*b->Ports);
    }
    b->Store();
  }

  // Links, each end bound by the kind and name of its port.
  if (srcStr->Links->Id() != core::NilObjId)
    srcStr->Links->CopyItemsTo(*destStr->Links);
  else
    destStr->Links->DeleteAllItems();
  const std::vector<TObjId> srcLinks = fun_impl::ItemIds(*srcStr->Links);
  const std::vector<TObjId> destLinks = fun_impl::ItemIds(*destStr->Links);
  // Translates one end of a copied link from source ids to those of `dest`, in place. A nil comp
  // is an unconnected end and stays so; a nil inst with a comp is a port of the class; otherwise
  // the end lies on an instance, and the third source instance becomes the third copied one.
  auto remap = [&](TObjId& inst, TObjId& comp) {
    if (core::IsNilObjId(comp)) return;
    if (core::IsNilObjId(inst)) {
      // A port of the class itself: dest's own port of the same kind and name.
      auto port = LoadAs<TItfComp>(base, comp);
      const std::string name = port ? port->Name->Value : std::string("?");
      core::TqxbList* list = nullptr;
      if (dynamic_cast<TInput*>(port.get()) != nullptr)
        list = dest.IL.get();
      else if (dynamic_cast<TOutput*>(port.get()) != nullptr)
        list = dest.OL.get();
      auto found = list != nullptr ? FindNamedItem<TItfComp>(*list, name) : nullptr;
      comp = found ? found->Id() : core::NilObjId;
      if (!found) misses.push_back("Port " + name + " not found in class " + dest.Name->Value);
      return;
    }
    const auto pos = std::find(srcInsts.begin(), srcInsts.end(), inst);
    if (pos == srcInsts.end() ||
        static_cast<std::size_t>(pos - srcInsts.begin()) >= destInsts.size()) {
      misses.push_back("Device instance of a link not found in class " + dest.Name->Value);
      inst = core::NilObjId;
      comp = core::NilObjId;
      return;
    }
    const std::size_t k = static_cast<std::size_t>(pos - srcInsts.begin());
    inst = destInsts[k];
    // An end on a port placement of the instance: the copied instance's placement of that port.
    auto a = fun_impl::LoadNew<TDevInst>(base, srcInsts[k]);
    // IndexOfItem gives 0 for an item not in the list. Such a comp belongs to the instance's
    // class, which the copy shares, so the id remains right and only inst had to change.
    if (a->Ports->IndexOfItem(comp) == 0) return;  // a port of the instance's class: kept
    auto placement = LoadAs<TItfInst>(base, comp);
    auto b = fun_impl::LoadNew<TDevInst>(destBase, destInsts[k]);
    TObjId found = core::NilObjId;
    // The copied placements have ids of their own, so the match goes by the port they stand for
    // together with their name. When none matches, comp becomes nil while inst keeps pointing to
    // the copied instance.
    for (auto& p : fun_impl::LoadItems<TItfInst>(*b->Ports)) {
      if (placement && p->ItfComp == placement->ItfComp &&
          p->Name->Value == placement->Name->Value) {
        found = p->Id();
        break;
      }
    }
    if (core::IsNilObjId(found)) {
      misses.push_back("Port " + (placement ? placement->Name->Value : std::string("?")) +
                       " not found in class " + dest.Name->Value);
    }
    comp = found;
  };
  for (std::size_t i = 0; i < srcLinks.size() && i < destLinks.size(); ++i) {
    auto b = fun_impl::LoadNew<TLink>(destBase, destLinks[i]);
    remap(b->Inst1, b->Comp1);
    remap(b->Inst2, b->Comp2);
    b->Store();
  }
  destStr->Store();

  dest.EdInf->Top = EdInf->Top;
  dest.EdInf->Left = EdInf->Left;
  dest.EdInf->Height = EdInf->Height;
  dest.EdInf->Width = EdInf->Width;
  dest.EdInf->IconX = EdInf->IconX;
  dest.EdInf->IconY = EdInf->IconY;
  // Comes last because it saves both the box and icon position set above and the Structure id,
  // which for a newly made structure has so far been set in memory only.
  dest.Store();
  return misses;
}

// For instances of `cls` in this class's structure, removes the placements that no longer load or
// whose port no longer loads, for example after a port of `cls` was deleted. Items are marked
// during the walk and deleted after it, so the list does not change under its own cursor.
void TideDevClass::PurgeItfInstances(const TDevClass& cls) {
  core::TQXBase& base = *Base();
  auto str = LoadStructure(base, Structure);
  if (!str) return;
  for (const TObjId id : fun_impl::ItemIds(*str->LS)) {
    auto inst = fun_impl::LoadNew<TDevInst>(base, id);
    if (inst->DevClass != cls.Id()) continue;
    bool marked = false;
    inst->Ports->Reset();
    while (!inst->Ports->Eof()) {
      const TObjId placementId = inst->Ports->NextItemId();
      auto placement = LoadAs<TItfInst>(base, placementId);
      if (!placement || !LoadAs<TItfComp>(base, placement->ItfComp)) {
        inst->Ports->MarkCurrentItem();
        marked = true;
      }
    }
    if (marked) inst->Ports->DeleteMarkedItems();
  }
}

// ---- Behaviours no node runs --------------------------------------------------------------------

namespace {

// The first output among the equations' left sides and the algebraic unknowns of `behaviour`;
// empty when it computes none.
std::string FirstOutputComputed(core::TQXBase& base, const TCFunction& behaviour) {
  for (const TObjId id : fun_impl::ItemIds(*behaviour.Equations)) {
    auto eq = LoadAs<TEquation>(base, id);
    if (!eq || core::IsNilObjId(eq->LeftPart)) continue;
    if (auto out = LoadAs<TOutput>(base, eq->LeftPart)) return out->Name->Value;
  }
  for (const TObjId id : fun_impl::ItemIds(*behaviour.Unknowns)) {
    if (auto out = LoadAs<TOutput>(base, id)) return out->Name->Value;
  }
  return {};
}

// Every behaviour a node of `cls`'s own charts (main and local) runs.
void CollectRunBehaviours(core::TQXBase& base, const TDevClass& cls, std::vector<TObjId>& run) {
  std::vector<TObjId> charts;
  if (!core::IsNilObjId(cls.mainBC)) charts.push_back(cls.mainBC);
  for (const TObjId id : fun_impl::ItemIds(*cls.LBC)) charts.push_back(id);
  for (const TObjId chartId : charts) {
    auto chart = LoadAs<TBChart>(base, chartId);
    if (!chart) continue;
    for (const TObjId nodeId : fun_impl::ItemIds(*chart->NL)) {
      auto node = LoadAs<TBChartNode>(base, nodeId);
      if (node && !core::IsNilObjId(node->DoBehavior)) run.push_back(node->DoBehavior);
    }
  }
}

}  // namespace

// Reports a behaviour when no node runs it and it computes an output, naming the first such
// output. Derived classes count as well, since their charts can run inherited behaviours: if B
// declares f and only a chart of its subclass C runs it, f is not idle. A behaviour that computes
// no output is left out even when nothing runs it.
std::vector<TIdleBehaviour> FindIdleBehaviours(tQXP& base) {
  std::vector<TIdleBehaviour> idle;
  if (!base.CL) return idle;
  std::vector<TQXBPtr<TqxDevClass>> classes;
  for (const TObjId id : fun_impl::ItemIds(*base.CL))
    classes.push_back(core::LoadQXBObj<TqxDevClass>(&base, id));
  for (auto& cls : classes) {
    if (fun_impl::ItemIds(*cls->LCF).empty()) continue;
    // The nodes of the class's charts and of those of every class derived from it.
    std::vector<TObjId> run;
    for (auto& other : classes) {
      // The class itself is tested separately, so the result does not depend on whether
      // InheritsFrom counts a class as its own ancestor.
      if (other.get() == cls.get() || other->InheritsFrom(*cls))
        CollectRunBehaviours(base, *other, run);
    }
    for (const TObjId id : fun_impl::ItemIds(*cls->LCF)) {
      auto behaviour = LoadAs<TCFunction>(base, id);
      if (!behaviour) continue;
      const bool isRun = std::any_of(run.begin(), run.end(),
                                     [&](TObjId r) { return core::ObjIdEqual32(r, id); });
      if (isRun) continue;
      std::string output = FirstOutputComputed(base, *behaviour);
      if (output.empty()) continue;
      idle.push_back({id, cls->Name->Value, behaviour->Name->Value, std::move(output)});
    }
  }
  return idle;
}

}  // namespace model

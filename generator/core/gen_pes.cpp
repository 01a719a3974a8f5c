// The identifier map of the source generator.
#include "generator/core/gen_pes.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_typedef.h"
#include "model/database/qx_names.h"
#include "model/database/qx_var.h"
#include "model/database/qxp_base.h"

namespace generator {

namespace {

// Gives model objects their identifiers in the generated Pascal text and finds those identifiers
// again. The set registers the project's global lists when it is built; AddClass then adds one
// class at a time, and a parent is linked only if it was added earlier. GetName searches the
// current class, its ancestors and the ports of its parts, then the global list, and notes what it
// cannot resolve. One counter numbers names across all lists, so the order of registration decides
// the names. Functions and local scopes append to these same lists and are cut off at their end,
// with TElementIndex following by position.
template <class T>
bool Is(const core::TQXBObj* obj) {
  return As<const T>(obj) != nullptr;
}

bool IsEnumLiteral(const core::TQXBObj* obj) {
  const auto* lit = As<const core::TLiteral>(obj);
  return lit != nullptr && lit->Kind() == core::TExpType::enumET;
}

std::string LiteralText(const core::TQXBObj& obj) {
  std::string text;
  if (const auto* lit = As<const core::TLiteral>(&obj)) lit->GetLiteralText(text);
  return text;
}

// The anonymous enumeration type of a variable of type code 8; empty for any other.
core::TQXBPtr<core::TTypeDef> AnonymousEnum(const core::TQXBObj& obj) {
  const auto* var = As<const model::TPhaseVar>(&obj);
  if (var == nullptr || var->TypeCode != 8 || core::IsNilObjId(var->TypeDef)) return {};
  auto def = core::MakeQXBObj<core::TTypeDef>(obj.Base());
  def->SetId(var->TypeDef);
  def->Load();
  // A type with a name of its own is not anonymous, so its literals are not handed to the caller
  // for registration beside the variable.
  if (!def->Name.empty()) return {};
  return def;
}

}  // namespace

std::vector<TObjPtr> ListObjects(const core::TqxbList& list) {
  // While the run's store lives, a list is read once for the unit at hand and its objects
  // handed out again.
  model::TClassReadStore* store =
      core::IsObjId(list.Id()) ? model::TClassReadStore::Current() : nullptr;
  // The key is the list's own base and id, so a list without a real object id gets no store above
  // and is walked afresh on each call.
  const model::TClassReadStore::TKey key{model::TClassReadStore::TKind::ListItems, list.Base(),
                                         list.Id(), nullptr, 0};
  if (store != nullptr) {
    if (auto kept = store->Find(key)) return std::move(*kept);
  }
  std::vector<TObjPtr> items;
  auto walk = model::OwnCursor(list);
  if (!walk) return items;
  // Through the base: an object some other part read already is not read again.
  while (!walk->Eof()) {
    TObjPtr obj = list.Base()->GetObject(walk->NextItemId(), nullptr);
    // The first item that yields no object ends the walk; the items before it are still returned
    // and kept.
    if (!obj) break;
    items.push_back(std::move(obj));
  }
  if (store != nullptr) store->Keep(key, items);
  return items;
}

TObjPtr LoadObject(core::TQXBase* base, core::TObjId id) {
  if (base == nullptr || core::IsNilObjId(id)) return {};
  return base->GetObject(id, nullptr);
}

core::TQXBPtr<model::TDevStr> LoadStructure(core::TQXBase* base, core::TObjId id) {
  // A nil id gives an empty pointer, while an id that cannot be loaded raises. Callers here test
  // the class's Structure for nil first and then use the result without a check.
  if (base == nullptr || core::IsNilObjId(id)) return {};
  if (auto str = core::QXBObjCast<model::TDevStr>(base->GetObject(id, &model::TDevStr::kClass))) {
    return str;
  }
  return core::LoadQXBObj<model::TDevStr>(base, id);  // its failure raises
}

// ---- TElementIndex ------------------------------------------------------------------------------

const TProjectElement* TElementIndex::Find(const std::vector<TProjectElement>& list,
                                           core::TQXBObj& obj, TPick pick) {
  // Positions past a shortened end must go before new ones are added. The loop then indexes just
  // the elements appended since the last lookup, so an element already indexed must keep its base,
  // id and literal text.
  Follow(list);
  for (; indexed_ < list.size(); ++indexed_) {
    const TProjectElement& e = list[indexed_];
    byObject_[{e.Base, e.ObjectId}].push_back(indexed_);
    if (e.Literal) byLiteral_[e.LiteralText].push_back(indexed_);
  }
  // Matches: a literal element and an enumeration literal by their texts, all else by object.
  const bool literal = IsEnumLiteral(&obj);
  const bool newest = pick == TPick::Newest;
  std::size_t best = 0;
  bool any = false;
  auto take = [&](const std::vector<std::size_t>& at, bool literalsOnly) {
    auto fits = [&](std::size_t i) {
      const TProjectElement& e = list[i];
      // The literal index is keyed by text alone, so the base is checked here. For an enumeration
      // literal, literal elements found by id are passed over and count only when found by text;
      // for any other object the id decides.
      return e.Base == obj.Base() && literalsOnly == (literal && e.Literal);
    };
    // Merges the hits of the two indexes. With hits at positions 3 and 9, Newest ends with 9 and
    // Oldest with 3, whichever index is searched first.
    auto keep = [&](std::size_t i) {
      if (!any || (newest ? i > best : i < best)) best = i;
      any = true;
    };
    // Positions are appended in list order, so each key's list is ascending: the first fit from
    // the back is the newest and the first fit from the front the oldest.
    if (newest) {
      const auto it = std::find_if(at.rbegin(), at.rend(), fits);
      if (it != at.rend()) keep(*it);
    } else {
      const auto it = std::find_if(at.begin(), at.end(), fits);
      if (it != at.end()) keep(*it);
    }
  };
  if (const auto it = byObject_.find({obj.Base(), obj.Id()}); it != byObject_.end()) {
    take(it->second, false);
  }
  if (literal) {
    if (const auto it = byLiteral_.find(LiteralText(obj)); it != byLiteral_.end()) {
      take(it->second, true);
    }
  }
  // The pointer leads into the vector itself and holds only until the list grows or is cut.
  return any ? &list[best] : nullptr;
}

void TElementIndex::Follow(const std::vector<TProjectElement>& list) {
  // Only the length tells that the list was cut, so cutting and refilling it between two lookups
  // has to go through Cut. With 8 elements indexed and 5 left, positions 5, 6 and 7 are dropped
  // and indexing resumes at 5.
  if (indexed_ <= list.size()) return;
  // What another hand cut from the list leaves the index by position.
  auto drop = [size = list.size()](auto& index) {
    for (auto it = index.begin(); it != index.end();) {
      auto& at = it->second;
      while (!at.empty() && at.back() >= size) at.pop_back();
      it = at.empty() ? index.erase(it) : std::next(it);
    }
  };
  drop(byObject_);
  drop(byLiteral_);
  indexed_ = list.size();
}

void TElementIndex::Cut(std::vector<TProjectElement>& list, std::size_t size) {
  Follow(list);
  // The positions cut off are the last ones of their keys' lists.
  for (std::size_t k = indexed_; k-- > size;) {
    const TProjectElement& e = list[k];
    if (auto it = byObject_.find({e.Base, e.ObjectId}); it != byObject_.end()) {
      it->second.pop_back();
      if (it->second.empty()) byObject_.erase(it);
    }
    if (e.Literal) {
      if (auto it = byLiteral_.find(e.LiteralText); it != byLiteral_.end()) {
        it->second.pop_back();
        if (it->second.empty()) byLiteral_.erase(it);
      }
    }
  }
  if (size < list.size()) list.resize(size);
  indexed_ = std::min(indexed_, size);
}

// ---- TProjectClass ------------------------------------------------------------------------------

TProjectClass::TProjectClass(model::TDevClass& cls, TProjectElementsSet& set, std::string ident)
    : Base(cls.Base()), ClassId(cls.Id()), Ident(std::move(ident)), set_(set) {
  // The same object the class's unit reads later (LoadKeptClass): the class is read once a run.
  class_ = model::TqxDevClass::LoadKeptClass(cls.Base(), cls.Id());
  // A parent of the same base registered before is found by its id; any other is loaded (an
  // external reference's target lives in a base of its own).
  core::TQXBase* base = cls.Base();
  // The low five bits of the object type tell an external reference, whose own id would not be the
  // registered id of the class it stands for; such an ancestor goes to the load below.
  if (!core::IsNilObjId(cls.Ancestor) &&
      (base->GetObjType(cls.Ancestor) & 0x1F) != core::otExtObj) {
    ParentIndex = set.IndexOfClass(base, cls.Ancestor);
  }
  if (ParentIndex < 0) {
    if (TObjPtr parent = LoadObject(base, cls.Ancestor)) ParentIndex = set.IndexOfClass(*parent);
  }
  // Each registration draws the next counter value, so changing the order of these calls or adding
  // one between them renumbers the identifiers that follow. The last flag asks for the literals of
  // anonymous enumerations and is set for the lists of variables.
  RegisterList(*cls.PL, InterfaceElements, false, true);
  RegisterList(*cls.IL, InterfaceElements, false, true);
  RegisterList(*cls.OL, InterfaceElements, false, true);
  RegisterList(*cls.SL, OtherElements, false, true);
  RegisterList(*cls.CL, OtherElements, false, true);
  RegisterList(*cls.Functions, OtherElements, false, false);
  RegisterList(*cls.LBC, OtherElements, false, false);
  RegisterList(*cls.LCF, OtherElements, false, false);
  if (!core::IsNilObjId(cls.Structure)) {
    auto str = LoadStructure(cls.Base(), cls.Structure);
    RegisterList(*str->LS, OtherElements, false, false);
    RegisterList(*str->Links, OtherElements, false, false);
  }
  // Only the main chart has its inner elements registered here. Other behaviours of the class are
  // entered above by name, and their contents follow through AddBehaviour or
  // AddAncestorBehaviours.
  if (TObjPtr main = LoadObject(cls.Base(), cls.mainBC)) {
    if (auto* chart = As<model::TBehavior>(main.get())) AddBehaviourElements(*chart);
  }
}

void TProjectClass::Register(core::TQXBObj& obj, std::vector<TProjectElement>& list,
                             bool behaviour, bool withLiterals) {
  // No name means the object is inherited or carries an attribute; then nothing is added, and the
  // literals of its enumeration are left out as well. Literals are registered with the last flag
  // false, so the recursion is one level deep.
  std::optional<std::string> name = set_.NewName(obj);
  if (!name) return;
  list.push_back(TProjectElementsSet::MakeElement(obj, *name, behaviour));
  if (!withLiterals) return;
  if (auto def = AnonymousEnum(obj)) {
    for (const auto& item : def->Items) {
      if (item) Register(*item, list, behaviour, false);
    }
  }
}

void TProjectClass::RegisterList(const core::TqxbList& list, std::vector<TProjectElement>& dest,
                                 bool behaviour, bool withLiterals) {
  for (const TObjPtr& obj : ListObjects(list)) Register(*obj, dest, behaviour, withLiterals);
}

void TProjectClass::AddBehaviourElements(model::TBehavior& behaviour) {
  // A behaviour is entered once per class: a second call with the same id leaves both the list and
  // the counter as they are.
  if (std::find(registered_.begin(), registered_.end(), behaviour.Id()) != registered_.end()) return;
  registered_.push_back(behaviour.Id());
  RegisterList(*behaviour.LocalVars, OtherElements, true, true);
  RegisterList(*behaviour.LocalFuns, OtherElements, true, false);
  if (auto* chart = As<model::TBChart>(&behaviour)) {
    RegisterList(*chart->NL, OtherElements, true, false);
    RegisterList(*chart->Transitions, OtherElements, true, false);
  }
}

void TProjectClass::AddAllBehaviourElements() {
  for (core::TqxbList* list : {class_->LBC.get(), class_->LCF.get()}) {
    for (const TObjPtr& obj : ListObjects(*list)) {
      if (auto* behaviour = As<model::TBehavior>(obj.get())) {
        AddBehaviourElements(*behaviour);
      }
    }
  }
}

void TProjectClass::CutOthers(std::size_t size) { others_.Cut(OtherElements, size); }

const TProjectElement* TProjectClass::FindOther(core::TQXBObj& obj) {
  // Function parameters, locals and loop parameters are appended behind the class's own elements,
  // so the newest entry for an object is the one of the innermost scope.
  return others_.Find(OtherElements, obj, TElementIndex::TPick::Newest);
}

std::string TProjectClass::FindName(core::TQXBObj* obj) {
  // Elements outside the interface come first, then the interface, then the parent's whole search,
  // and last the ports of parts. The first hit ends the search, and an empty result means that
  // none of them knows the object.
  const TProjectElement* found = FindOther(*obj);
  for (auto it = InterfaceElements.begin(); it != InterfaceElements.end() && !found; ++it) {
    if (TProjectElementsSet::Matches(*it, *obj)) found = &*it;
  }
  if (found == nullptr) {
    // A class whose parent is not registered (a class deriving from nothing) has only its
    // parts left to search.
    std::string r;
    if (ParentIndex >= 0) {
      r = set_.Classes[static_cast<std::size_t>(ParentIndex)]->FindName(obj);
      // A qualified name from the parent carries the parent's prefix, which is exchanged for this
      // class's: "_Base_3.Level_5" becomes "_Pump_8.Level_5" for a class with Ident "Pump_8". A
      // name without a dot passes unchanged.
      if (const auto dot = r.find('.'); dot != std::string::npos) {
        r = "_" + Ident + "." + r.substr(dot + 1);
      }
    }
    if (r.empty() && Is<model::TItfComp>(obj)) r = FindPortInParts(obj);
    return r;
  }
  // In QualifyMode the name gets the class prefix, except for elements that belong to a behaviour
  // and the kinds listed here, which are written bare.
  if (set_.QualifyMode && !found->BehaviourElement && !Is<model::TBehavior>(obj) &&
      !Is<core::TLiteral>(obj) && !Is<model::TConstant>(obj) && !Is<model::TFParam>(obj) &&
      !Is<model::TLVar>(obj) && !Is<model::TLoopParam>(obj)) {
    return "_" + Ident + "." + found->Name;
  }
  return found->Name;
}

std::string TProjectClass::FindPortInParts(core::TQXBObj* obj) {
  if (core::IsNilObjId(class_->Structure)) return {};
  auto str = LoadStructure(Base, class_->Structure);
  for (const TObjPtr& item : ListObjects(*str->LS)) {
    auto* inst = As<model::TDevInst>(item.get());
    if (inst == nullptr) continue;
    TObjPtr of = LoadObject(Base, inst->DevClass);
    if (!of) continue;
    const std::int32_t k = set_.IndexOfClass(*of);
    if (k < 0) continue;
    std::string r = set_.Classes[static_cast<std::size_t>(k)]->FindName(obj);
    if (r.empty()) continue;
    // The part's class may answer with its own prefix, which gives way to the instance's name:
    // "_Pump_8.In_4" found through instance "p1_12" becomes "p1_12.In_4". The first part in list
    // order that knows the port wins.
    if (const auto dot = r.find('.'); dot != std::string::npos) r.erase(0, dot + 1);
    return set_.GetPlainName(inst) + "." + r;
  }
  return {};
}

// ---- TProjectElementsSet ------------------------------------------------------------------------

TProjectElementsSet::TProjectElementsSet(model::tQXP& db) : Database(db) { AddProjectElements(); }

void TProjectElementsSet::AddProjectElements() {
  for (core::TqxbList* list : {Database.CNL.get(), Database.FPL.get()}) {
    if (list == nullptr) continue;
    for (const TObjPtr& obj : ListObjects(*list)) {
      if (std::optional<std::string> name = NewName(*obj)) {
        GlobalElements.push_back(MakeElement(*obj, *name, false));
      }
      // The literals of a constant's own enumeration, which its value and the classes name.
      if (auto def = AnonymousEnum(*obj)) {
        for (const auto& item : def->Items) {
          if (!item) continue;
          if (std::optional<std::string> name = NewName(*item)) {
            GlobalElements.push_back(MakeElement(*item, *name, false));
          }
        }
      }
    }
  }
}

TProjectElement TProjectElementsSet::MakeElement(core::TQXBObj& obj, std::string name,
                                                 bool behaviour) {
  // An element records base, id and text instead of the object, so a lookup also works with
  // another instance of the same stored object. The literal text is filled only for literals, and
  // TElementIndex uses it as a key.
  TProjectElement e;
  e.Base = obj.Base();
  e.ObjectId = obj.Id();
  e.Name = std::move(name);
  e.Literal = Is<core::TLiteral>(&obj);
  if (e.Literal) e.LiteralText = LiteralText(obj);
  e.BehaviourElement = behaviour;
  return e;
}

bool TProjectElementsSet::Matches(const TProjectElement& e, core::TQXBObj& obj) {
  // This is the same rule that TElementIndex::Find applies through its indexes; FindName uses this
  // form for the interface list, so the two have to change together.
  if (e.Base != obj.Base()) return false;
  if (e.Literal && IsEnumLiteral(&obj)) return e.LiteralText == LiteralText(obj);
  return e.ObjectId == obj.Id();
}

std::string TProjectElementsSet::ModelName(core::TQXBObj& obj) {
  if (auto* named = As<model::TNamedObject>(&obj)) return named->Name->Value;
  if (IsEnumLiteral(&obj)) return LiteralText(obj);
  return "?";
}

std::optional<std::string> TProjectElementsSet::NewName(core::TQXBObj& obj) {
  // Inherited objects get no name of their own, because GetName follows Ancestor to the original's
  // name. Classes are exempt: their Ancestor is the parent class, and a derived class still needs
  // its own identifier.
  if (auto* named = As<model::TNamedObject>(&obj); named && !Is<model::TDevClass>(&obj)) {
    if (!core::IsNilObjId(named->Ancestor) || named->Attr != 0) return std::nullopt;
  }
  const std::string base = ModelName(obj);
  // The counter moves only for objects that do get a name, and stands still in RootMode, where
  // model names are kept as they are.
  if (!RootMode) ++Counter;
  const bool national = std::any_of(base.begin(), base.end(), [](char c) {
    // The cast matters where char is signed: the byte 192 would read as -64 there and never pass
    // the test. One such byte anywhere makes the whole name fall back to KindName.
    return static_cast<unsigned char>(c) >= 192;
  });
  std::string result;
  if (base.empty() || national || Is<model::TLoopParam>(&obj)) {
    result = KindName(obj);
  } else if (RootMode) {
    result = base;
  } else {
    // The counter keeps a cut name unique; identifiers and unit file names built from it stay
    // within the Pascal compiler's and the file system's limits.
    result = base.substr(0, kMaxNamePart) + "_" + std::to_string(Counter);
  }
  // A dot separates the qualifier from the name in FindName and FindPortInParts, so none may
  // remain inside a name: "a.b" at counter 12 becomes "a_b_12".
  std::replace(result.begin(), result.end(), '.', '_');
  return result;
}

std::string TProjectElementsSet::KindName(core::TQXBObj& obj) const {
  const core::TQXBObj* o = &obj;
  const char* prefix = "?";
  // The first matching test wins, so a new kind derived from one listed here has to stand before
  // it. The counter is only read; a caller that needs a fresh name advances it first.
  if (Is<model::TDevClass>(o)) prefix = "dc";
  else if (Is<model::TDevInst>(o)) prefix = "di";
  else if (Is<model::TParameter>(o)) prefix = "par";
  else if (Is<model::TInput>(o)) prefix = "inp";
  else if (Is<model::TOutput>(o)) prefix = "out";
  else if (Is<model::TState>(o)) prefix = "st";
  else if (Is<model::TConstant>(o)) prefix = "con";
  else if (Is<model::TFunction>(o)) prefix = "fun";
  else if (Is<model::TBChart>(o)) prefix = "bchart";
  else if (Is<model::TCFunction>(o)) prefix = "cfun";
  else if (Is<model::TFParam>(o)) prefix = "fpar";
  else if (Is<model::TLVar>(o)) prefix = "var";
  else if (Is<model::TLoopParam>(o)) prefix = "lp";
  else if (Is<model::TLink>(o)) prefix = "link";
  else if (Is<core::TLiteral>(o)) prefix = "lit";
  else if (Is<model::TBChartNode>(o)) prefix = "node";
  else if (Is<model::TTransition>(o)) prefix = "tr";
  // At most seven digits of the counter are used, so the longest prefix gives "bchart_1234567",
  // exactly 14 characters.
  std::string result = std::string(prefix) + "_" + std::to_string(Counter).substr(0, 7);
  if (result.size() > 14) result.resize(14);
  return result;
}

std::string TProjectElementsSet::GetName(core::TQXBObj* obj) {
  if (obj == nullptr) return {};
  // These special cases come before any lookup: a chart node named "Init" has a fixed identifier,
  // an external function keeps its model name, and a signal parameter is written as a path into
  // its signal.
  if (auto* node = As<model::TBChartNode>(obj); node && node->Name->Value == "Init") {
    return "Init_";
  }
  if (auto* fun = As<model::TFunction>(obj); fun && fun->Attr == model::atExternal) {
    return fun->Name->Value;
  }
  if (auto* sp = As<model::TSParam>(obj)) {
    const std::string r = SignalParamName(*sp);
    if (r == "?") NoteUnresolved(*obj);
    return r;
  }
  if (auto* named = As<model::TNamedObject>(obj);
      named && !Is<model::TDevClass>(obj) && !core::IsNilObjId(named->Ancestor)) {
    TObjPtr ancestor = LoadObject(obj->Base(), named->Ancestor);
    // An inherited object takes the name of its ancestor, step by step up the chain. The
    // comparison stops an object that names itself as ancestor from recursing without end; it then
    // goes through the normal lookup.
    if (ancestor && ancestor.get() != obj) return GetName(ancestor.get());
  }
  std::string result;
  if (CurrentClass >= 0) result = Classes[static_cast<std::size_t>(CurrentClass)]->FindName(obj);
  if (result.empty()) {
    if (const TProjectElement* e = FindGlobal(*obj)) result = e->Name;
  }
  if (result.empty()) {
    NoteUnresolved(*obj);
    return "?";
  }
  // In ValueMode a variable is read through its value, so "Level_17" becomes "Level_17.V.V".
  // Constants, function parameters, locals and loop parameters are used by their bare names.
  if (ValueMode && Is<model::TPhaseVar>(obj) && !Is<model::TConstant>(obj) &&
      !Is<model::TFParam>(obj) && !Is<model::TLoopParam>(obj) && !Is<model::TLVar>(obj)) {
    result += ".V.V";
  }
  return result;
}

const TProjectElement* TProjectElementsSet::FindGlobal(core::TQXBObj& obj) {
  return globals_.Find(GlobalElements, obj, TElementIndex::TPick::Oldest);
}

void TProjectElementsSet::NoteUnresolved(core::TQXBObj& obj) {
  const std::string kind = KindName(obj);
  // Only the kind's prefix is kept, since the counter part would make each report differ: "par_17"
  // gives "Level (par)". Objects with the same model name and kind are therefore listed once.
  const std::string what = ModelName(obj) + " (" + kind.substr(0, kind.find('_')) + ")";
  if (std::find(unresolved_.begin(), unresolved_.end(), what) == unresolved_.end()) {
    unresolved_.push_back(what);
  }
}

std::string TProjectElementsSet::GetPlainName(core::TQXBObj* obj) {
  const bool keep = ValueMode;
  ValueMode = false;
  std::string r;
  // The lookup can load objects and throw, and ValueMode is shared by all later names, so it is
  // restored on both ways out.
  try {
    r = GetName(obj);
  } catch (...) {
    ValueMode = keep;
    throw;
  }
  ValueMode = keep;
  return r;
}

std::string TProjectElementsSet::SignalParamName(model::TSParam& param) {
  // Signal parameters have a name only between BeginLocal and EndLocal, which switch SignalMode;
  // elsewhere GetName records them as unresolved.
  if (!SignalMode) return "?";
  TObjPtr signal = LoadObject(param.Base(), param.Signal);
  auto* var = As<model::TPhaseVar>(signal.get());
  if (var == nullptr || core::IsNilObjId(var->TypeDef)) return "?";
  auto def = core::MakeQXBObj<core::TTypeDef>(var->Base());
  def->SetId(var->TypeDef);
  def->Load();
  // The plain name keeps ".V.V" out of the path. For signal "Alarm_9" a single parameter gives
  // "Alarm_9._P"; with several, the second gives "Alarm_9._P[2]", counted from 1.
  std::string r = GetPlainName(var) + "._P";
  if (def->Items.size() > 1) {
    for (std::size_t i = 0; i < def->Items.size(); ++i) {
      if (def->Items[i] && def->Items[i]->Id() == param.Id()) {
        r += "[" + std::to_string(i + 1) + "]";
        break;
      }
    }
  }
  return r;
}

bool TProjectElementsSet::IsSystemRoot(core::TQXBObj& cls) {
  if (!rootKnown_) {
    // Set before the attempt, so a failed load is not repeated for each class. Once the root is
    // known, base and id decide, and another class that merely has its name is not taken for it.
    rootKnown_ = true;
    try {
      if (TObjPtr root = LoadObject(&Database, model::SysLibCDeviceId(Database))) {
        rootBase_ = root->Base();
        rootId_ = root->Id();
      }
    } catch (const std::exception&) {
      rootBase_ = nullptr;  // no system library: the name decides
    }
  }
  if (rootBase_ == nullptr) return ModelName(cls) == "CDevice";
  return cls.Base() == rootBase_ && cls.Id() == rootId_;
}

void TProjectElementsSet::AddClass(model::TDevClass& cls) {
  // RootMode covers the class's own name and everything its constructor registers, so the root
  // class keeps its model names throughout. Both exits switch it off, or later classes would lose
  // their numbered names.
  RootMode = IsSystemRoot(cls);
  try {
    const std::string name = NewName(cls).value_or("?");
    GlobalElements.push_back(MakeElement(cls, name, false));
    Classes.push_back(std::make_unique<TProjectClass>(cls, *this, name));
    // The class enters the index only after its constructor has run, so it cannot find itself
    // while looking for its parent.
    classIndex_.emplace(std::make_pair(cls.Base(), cls.Id()),
                        static_cast<std::int32_t>(Classes.size() - 1));
  } catch (...) {
    RootMode = false;
    throw;
  }
  RootMode = false;
}

std::int32_t TProjectElementsSet::IndexOfClass(core::TQXBase* base, core::TObjId id) const {
  const auto it = classIndex_.find({base, id});
  return it == classIndex_.end() ? -1 : it->second;
}

std::int32_t TProjectElementsSet::IndexOfClass(const core::TQXBObj& cls) const {
  return IndexOfClass(cls.Base(), cls.Id());
}

void TProjectElementsSet::SetCurrentClass(const core::TQXBObj& cls) {
  const std::int32_t k = IndexOfClass(cls);
  // A class that is not registered leaves the previous current class in force.
  if (k >= 0) CurrentClass = k;
}

void TProjectElementsSet::BeginFunction(model::TFunction& fun) {
  std::vector<TProjectElement>* dest = &GlobalElements;
  if (CurrentClass >= 0) {
    TProjectClass& pc = *Classes[static_cast<std::size_t>(CurrentClass)];
    // The mark is the list length before the function's own names. With 40 elements, 3 parameters
    // and 2 locals the list grows to 45, and EndFunction cuts it back to 40. There is one mark per
    // list, so functions must not nest, and CurrentClass must stay the same until EndFunction.
    pc.FunctionMark = static_cast<std::int32_t>(pc.OtherElements.size());
    dest = &pc.OtherElements;
  } else {
    GlobalFunctionMark = static_cast<std::int32_t>(GlobalElements.size());
  }
  for (core::TqxbList* list : {fun.FParams.get(), fun.LVars.get()}) {
    for (const TObjPtr& obj : ListObjects(*list)) {
      if (std::optional<std::string> name = NewName(*obj)) {
        dest->push_back(MakeElement(*obj, *name, false));
      }
    }
  }
}

void TProjectElementsSet::EndFunction() {
  if (CurrentClass >= 0) {
    TProjectClass& pc = *Classes[static_cast<std::size_t>(CurrentClass)];
    if (pc.FunctionMark >= 0) {
      // Everything appended since the mark goes, including loop parameters added inside the
      // function. Resetting the mark to -1 makes a second EndFunction do nothing.
      pc.CutOthers(static_cast<std::size_t>(pc.FunctionMark));
      pc.FunctionMark = -1;
    }
  } else if (GlobalFunctionMark >= 0) {
    globals_.Cut(GlobalElements, static_cast<std::size_t>(GlobalFunctionMark));
    GlobalFunctionMark = -1;
  }
}

std::string TProjectElementsSet::AddLoopParam(core::TQXBObj& param) {
  // KindName only reads the counter, so it has to move first to give this parameter a number of
  // its own, such as "lp_23".
  if (!RootMode) ++Counter;
  const std::string name = KindName(param);
  TProjectElement e = MakeElement(param, name, false);
  if (CurrentClass >= 0) {
    Classes[static_cast<std::size_t>(CurrentClass)]->OtherElements.push_back(std::move(e));
  } else {
    GlobalElements.push_back(std::move(e));
  }
  return name;
}

void TProjectElementsSet::AddBehaviour(model::TBehavior& behaviour) {
  if (CurrentClass >= 0) {
    Classes[static_cast<std::size_t>(CurrentClass)]->AddBehaviourElements(behaviour);
  }
}

void TProjectElementsSet::AddAncestorBehaviours(const core::TQXBObj& cls) {
  const std::int32_t k = IndexOfClass(cls);
  if (k < 0) return;
  // The compiler refuses a cyclic chain of superclasses; the count only bounds the walk.
  std::int32_t p = Classes[static_cast<std::size_t>(k)]->ParentIndex;
  for (std::size_t n = 0; p >= 0 && n < Classes.size(); ++n) {
    TProjectClass& parent = *Classes[static_cast<std::size_t>(p)];
    parent.AddAllBehaviourElements();
    p = parent.ParentIndex;
  }
}

void TProjectElementsSet::BeginLocal() {
  if (CurrentClass >= 0) {
    TProjectClass& pc = *Classes[static_cast<std::size_t>(CurrentClass)];
    // The mark is the index of the last element to keep: 11 for a list of 12, so EndLocal cuts
    // back to 12. An empty list gives -1, which is why a separate flag tells whether a scope is
    // open. A repeated BeginLocal keeps the first mark, so a single EndLocal closes them all.
    if (!pc.LocalOpen) pc.LocalMark = static_cast<std::int32_t>(pc.OtherElements.size()) - 1;
    pc.LocalOpen = true;
    SignalMode = true;
  }
}

void TProjectElementsSet::EndLocal() {
  // Switched off before the class test, so signal parameters stop resolving even when no class is
  // current.
  SignalMode = false;
  if (CurrentClass < 0) return;
  TProjectClass& pc = *Classes[static_cast<std::size_t>(CurrentClass)];
  // Only a scope that was opened is closed: without one, -1 would take every element.
  if (pc.LocalOpen &&
      pc.LocalMark + 1 <= static_cast<std::int32_t>(pc.OtherElements.size())) {
    pc.CutOthers(static_cast<std::size_t>(pc.LocalMark + 1));
  }
  pc.LocalMark = -1;
  pc.LocalOpen = false;
}

std::string TProjectElementsSet::PortPath(model::TDevInst* instance, core::TQXBObj& component) {
  // Without an instance the component is sought in the current class itself. An instance whose
  // class cannot be loaded or is not registered gives an empty path.
  std::int32_t target = CurrentClass;
  if (instance != nullptr) {
    TObjPtr of = LoadObject(instance->Base(), instance->DevClass);
    target = of ? IndexOfClass(*of) : -1;
  }
  if (target < 0) return {};
  std::string r;
  if (target != CurrentClass) r = GetName(instance) + ".";
  return r + Classes[static_cast<std::size_t>(target)]->FindName(&component);
}

// ---- Type-name tables ---------------------------------------------------------------------------

std::string PascalTypeName(std::uint16_t typeCode) {
  switch (typeCode) {
    case 1: return "double";
    case 2: return "integer";
    case 3: return "byte";
    case 4: return "smallint";
    case 5: return "boolean";
    case 6: return "ansistring";
    case 7: return "char";
    // Code 8 is the one AnonymousEnum looks for, so a variable of an enumeration is declared as a
    // variant, as are codes 9 and 10.
    case 8: case 9: case 10: return "variant";
    default: return "?";
  }
}

std::string PascalTypeName(const model::TPhaseVar& var) { return PascalTypeName(var.TypeCode); }

std::string EmTypeName(core::TExpType type) {
  using core::TExpType;
  // Several expression types share one name: the three real kinds give "emDouble", the four
  // integer kinds "emInteger", and both char and string "emString". A type not listed gives "?".
  switch (type) {
    case TExpType::realET: case TExpType::floatET: case TExpType::doubleET: return "emDouble";
    case TExpType::integerET: case TExpType::byteET: case TExpType::shortET: case TExpType::intET:
      return "emInteger";
    case TExpType::booleanET: return "emBoolean";
    case TExpType::enumET: return "emEnum";
    case TExpType::charET: case TExpType::stringET: return "emString";
    case TExpType::vectorET: return "emVector";
    case TExpType::matrixET: return "emMatrix";
    case TExpType::signalET: return "emSignal";
    default: return "?";
  }
}

std::string CategoryName(const core::TQXBObj& var) {
  if (Is<model::TParameter>(&var)) return "emParam";
  if (Is<model::TInput>(&var)) return "emInput";
  if (Is<model::TOutput>(&var)) return "emOutput";
  if (Is<model::TState>(&var)) return "emState";
  // A variable of none of the four kinds has no category, and the caller gets "?" rather than an
  // error.
  return "?";
}

}  // namespace generator

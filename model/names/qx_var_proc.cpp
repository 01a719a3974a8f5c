// The model layer's variable processors. Model layer (unit qx_var).
#include "model/names/qx_var_proc.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "model/database/qx_names.h"
#include "model/names/ide_anal.h"
#include "model/report/ide_type.h"
#include "model/services/model_switches.h"

namespace model {

using core::TExpType;
using core::TObjId;
using core::TQXBObj;

namespace {

// `name` upper-cased in the ASCII letters (the built-in names are ASCII).
std::string UpperAscii(const std::string& name) {
  // The cast to unsigned char is needed: toupper on a negative char is undefined, and a name may
  // hold bytes above 127.
  std::string s = name;
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Compares ASCII letters without regard to case. The sizes are compared first, so the loop can
// index both strings with one counter.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Two objects are the same element: the same instance, or both stored with equal ids. (Objects
// not stored yet, as the ones DeclareVars adds, differ from every other instance.)
bool SameElement(const TQXBObj& a, const TQXBObj& b) {
  if (&a == &b) return true;
  return core::IsObjId(a.Id()) && core::ObjIdEqual(a.Id(), b.Id());
}

// The ids of variables whose initial values are being evaluated in this thread, so that
// constants defined through each other give no value instead of recursing without end.
thread_local std::set<std::pair<const core::TQXBase*, TObjId>> evaluating;

// The arguments of the function calls whose return expression is being evaluated in this
// thread, bound to their formal parameters; the innermost call's last.
struct TBoundParam {
  // VarValue matches base and id together, so parameters with equal ids in two bases stay apart.
  const core::TQXBase* Base;
  TObjId Id;
  std::unique_ptr<core::TqxValue> Value;
};
// Used as a stack: CallFunction pushes the whole frame of a call once its arguments are evaluated
// and cuts the vector back to the old size on leaving. VarValue only reads it and hands out
// copies.
thread_local std::vector<TBoundParam> boundParams;
// Raised while a returned expression is evaluated and lowered on leaving, also when the evaluation
// raises.
thread_local int callDepth = 0;
// Calls nested deeper than this (a function returning a call of itself) are left to the model.
constexpr int kMaxEvaluatedCalls = 64;

// The item `id` of a body or parameter list: a model record, or a comment line.
core::TQXBPtr<TQXBObj> LoadItem(core::TQXBase& base, TObjId id) {
  // The low seven bits of the stored type decide which loader is used. A nil id gives an empty
  // pointer, and callers test the result by its class, which also covers an item that did not
  // load.
  if (core::IsNilObjId(id)) return {};
  if ((base.GetObjType(id) & 0x7F) == core::otUserObject) return LoadSchemaObject(base, id);
  return base.ObjectAt(id);
}

// What the user can do about a function the workbench does not run.
constexpr const char* kFunctionValueHint =
    ": here only a function whose body is a single \"return <expression>;\" is evaluated. To see "
    "its value, give it to an output in a formula of a class and read that output in the "
    "results of Model > Run";

// A new value equal to `v`.
std::unique_ptr<core::TqxValue> CopyValue(const core::TqxValue& v) {
  // The derived kinds are tried first: the plain copy at the end takes only the variant and would
  // lose, for example, the name of an enumeration value.
  if (const auto* m = dynamic_cast<const core::TqxMatrixValue*>(&v))
    return std::make_unique<core::TqxMatrixValue>(m->Value());
  if (const auto* e = dynamic_cast<const core::TqxEnumValue*>(&v))
    return std::make_unique<core::TqxEnumValue>(e->Value().AsInteger(), e->Name());
  return std::make_unique<core::TqxValue>(v.Value());
}

// The stored expression of a function whose body is one statement, a return of a value
// (comment lines aside); nil for any other function.
TObjId SingleReturnValue(const TFunction& f) {
  // Nil at once for a function with ExtSpec set, with an undefined result type, or without a base
  // to read its body from. CallFunction takes nil as "not evaluated here".
  if (!core::IsNilObjId(f.ExtSpec) || f.ResultType == 0 || f.Base() == nullptr) return core::NilObjId;
  auto walk = OwnCursor(*f.Body);
  if (!walk) return core::NilObjId;
  TObjId value = core::NilObjId;
  int statements = 0;
  while (!walk->Eof()) {
    core::TQXBPtr<TQXBObj> item = LoadItem(*f.Base(), walk->NextItemId());
    if (core::QXBObjAs<TStatement>(item.get()) == nullptr) continue;  // a comment line
    // A second statement settles the matter, so the rest of the body is not loaded. For "x := 1;
    // return x;" the count reaches 2 and the answer is nil.
    if (++statements > 1) return core::NilObjId;
    if (const auto* r = core::QXBObjAs<TReturnStm>(item.get())) value = r->Value;
  }
  // When the only statement is not a return, `value` is still nil, so that case needs no test of
  // its own.
  return statements == 1 ? value : core::NilObjId;
}

}  // namespace

// Both ends of the number range are included, so the result depends on the built-ins between them
// staying consecutive. FindBuiltin answers -1 for these numbers while RestrictBuiltins is on.
core::TBuiltinSet WorkbenchUnavailableBuiltins() {
  core::TBuiltinSet set;
  for (std::int32_t n = core::kBuiltinIntegral; n <= core::kBuiltinMatrixFromFile; ++n) {
    set.set(static_cast<std::size_t>(n));
  }
  return set;
}

// ---- TideVarProc --------------------------------------------------------------------------------

TideVarProc::TideVarProc() = default;

TideVarProc::~TideVarProc() = default;

// Takes ownership so that the plain pointer given to the parser outlives the method that answered
// it. When the list grows only the owning pointers move, not the objects. An empty pointer is
// answered with null and not stored.
TQXBObj* TideVarProc::Keep(core::TQXBPtr<TQXBObj> obj) {
  if (!obj) return nullptr;
  answered_.push_back(std::move(obj));
  return answered_.back().get();
}

// Collects the definitions whose literals FindVariable and CheckNewIdent search after the
// variables. Constructors call it before they move the same list into AddVariables. A definition
// that does not load is left out.
void TideVarProc::AddEnumTypesOf(const TObjList& vars) {
  for (const auto& v : vars) {
    const auto* var = core::QXBObjAs<TPhaseVar>(v.get());
    if (var == nullptr || var->TypeCode != kTypeEnum) continue;
    if (auto def = LoadTypeDef(var->Base(), var->TypeDef)) enumTypes_.push_back(std::move(def));
  }
}

void TideVarProc::AddVariables(TObjList objs) {
  for (auto& obj : objs) AddVariable(std::move(obj));
}

void TideVarProc::AddFunctions(TObjList objs) {
  for (auto& obj : objs) AddFunction(std::move(obj));
}

// Appends to `dest` and marks each object with `tag`, which FindVariable reads later: 0 is an
// ordinary entry, 1 becomes an external reference when the entry's base is another one, and a
// higher tag makes the name unavailable.
void TideVarProc::AddListObjects(core::TqxbList& list, TObjList& dest, std::uint8_t tag) {
  // A cursor of its own leaves the list's cursor where it is.
  auto walk = OwnCursor(list);
  if (!walk) return;
  while (!walk->Eof()) {
    const TObjId id = walk->NextItemId();
    // Nil ids and, below, objects that do not load are passed over, so `dest` can come out shorter
    // than the list.
    if (core::IsNilObjId(id)) continue;
    auto obj = list.Base()->ObjectAt(id);
    if (!obj) continue;
    obj->SetTag(tag);
    dest.push_back(std::move(obj));
  }
}

// The variable an object stands for: itself, or the target of an external reference (loaded and
// kept); null for anything else.
namespace {
// The result may point into `holder`, so the caller declares the holder outside the narrowest
// scope and keeps it as long as the pointer is used. For an object that is no reference the holder
// stays empty and the result is the object itself.
template <class T>
T* Target(TideVarProc& vp, TQXBObj* obj, core::TQXBPtr<TQXBObj>& holder) {
  if (auto* ext = core::QXBObjAs<core::TqxbExtObj>(obj)) {
    core::TQXBase* base = ext->Base() != nullptr ? ext->Base() : vp.Base();
    if (base == nullptr) return nullptr;
    holder = base->ObjectAt(ext->Id());
    // Only one step is followed: a reference that leads to another reference counts as no target.
    if (core::QXBObjAs<core::TqxbExtObj>(holder.get()) != nullptr) return nullptr;
    return core::QXBObjAs<T>(holder.get());
  }
  return core::QXBObjAs<T>(obj);
}
}  // namespace

// Brings the name index in line with Variables(). indexedNames_ and indexedNamed_ run parallel to
// the variable list, and byName_ maps a name to its positions. With 5 entries indexed and 3
// untouched, positions 4 and 3 are taken out and everything from position 3 on is read again.
void TideVarProc::SyncNames() {
  const auto& vars = Variables();
  const std::size_t keep = std::min(TakeUntouchedVariables(), indexedNames_.size());
  // Positions past `keep` are dropped from the back: each name's positions rise.
  for (std::size_t k = indexedNames_.size(); k-- > keep;) {
    // An entry without a name holds its place with an empty string and has no position in the map,
    // so there is nothing to take out.
    if (!indexedNamed_[k]) continue;
    const auto it = byName_.find(indexedNames_[k]);
    // Going from the last position down, the position to drop is the last one in its name's list.
    // Another order of removal would drop the wrong one.
    it->second.pop_back();
    if (it->second.empty()) byName_.erase(it);
  }
  indexedNames_.resize(keep);
  indexedNamed_.resize(keep);
  for (std::size_t k = keep; k < vars.size(); ++k) {
    const auto* named = core::QXBObjAs<TNamedObject>(vars[k].get());
    indexedNamed_.push_back(named != nullptr);
    indexedNames_.push_back(named != nullptr ? named->Name->Value : std::string());
    // Positions are appended in rising order; the removal above and the binary search in
    // CheckNewIdent both depend on it.
    if (named != nullptr) byName_[indexedNames_.back()].push_back(k);
  }
}

// The answered list belongs to the index and holds good until the next SyncNames, so callers use
// it at once. Null means that no variable has the name; an empty list is not kept.
const std::vector<std::size_t>* TideVarProc::VariablesNamed(const std::string& name) {
  SyncNames();
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &it->second;
}

// The inherited processor is asked first, then the variables, then the literals of the
// enumerations. A variable therefore hides a literal of the same name.
TQXBObj* TideVarProc::FindVariable(const std::string& name) {
  if (TQXBObj* hit = TVarProcessor::FindVariable(name)) return hit;
  const auto& vars = Variables();
  static const std::vector<std::size_t> kNone;
  const std::vector<std::size_t>* named = VariablesNamed(name);
  const std::vector<std::size_t>& at = named != nullptr ? *named : kNone;
  // The latest entry wins, which lets inner declarations hide outer ones: for positions 2 and 7,
  // position 7 is tried first.
  for (std::size_t i = at.size(); i-- > 0;) {
    const std::size_t k = at[i];
    auto* var = core::QXBObjAs<TPhaseVar>(vars[k].get());
    if (var == nullptr) continue;
    // In static mode only constants are visible. The class is compared exactly, so an object of a
    // class derived from TConstant does not pass.
    if (Static() && &var->ClassType() != &TConstant::kClass) continue;
    // The index holds the name as it was when read; this compares the name the object has now.
    if (var->Name->Value != name) continue;
    // This ends the search even when no reference can be made: Keep then answers null, and neither
    // older entries nor literals are tried.
    if (var->Tag() == 1 && var->Base() != Base()) return Keep(MakeExternalRef(*var));
    // The name is taken but not usable from here, so the search stops instead of falling back to
    // an older variable that this one hides.
    if (var->Tag() > 1) return nullptr;
    if (core::IsNilObjId(var->Id())) return var;  // declared here, not stored
    return Keep(var->Base()->ObjectAt(var->Id()));
  }
  for (const auto& def : enumTypes_) {
    for (const auto& item : def->Items) {
      const auto* lit = core::QXBObjAs<core::TLiteral>(item.get());
      if (lit == nullptr || lit->Text() != name) continue;
      // The definition keeps its own literal; the caller gets a copy owned by answered_.
      auto copy = core::MakeQXBObj<core::TLiteral>(lit->Base());
      lit->CopyTo(*copy);
      return Keep(std::move(copy));
    }
  }
  return nullptr;
}

// Only a name of one part is resolved here. TideClassVarProc adds the names made of several parts.
TQXBObj* TideVarProc::FindQualified(const std::vector<std::string>& names) {
  if (names.size() == 1) return FindVariable(names[0]);
  return nullptr;
}

core::TExpType TideVarProc::VarType(TQXBObj* obj) {
  const TExpType t = TVarProcessor::VarType(obj);
  // undefET from the inherited processor means it does not know the object. Only then is the type
  // code read, through an external reference if need be, and an object that is no variable gives
  // errorET.
  if (t != TExpType::undefET) return t;
  core::TQXBPtr<TQXBObj> holder;
  if (const auto* var = Target<TPhaseVar>(*this, obj, holder)) {
    return ModelTypeToExpType(var->TypeCode);
  }
  return TExpType::errorET;
}

core::TTypeDefPtr TideVarProc::VarTypeDef(TQXBObj* obj) {
  core::TQXBPtr<TQXBObj> holder;
  const auto* var = Target<TPhaseVar>(*this, obj, holder);
  // A signal gives no definition here, although its parameters are stored in one; AddSignalParams
  // loads that definition directly.
  if (var == nullptr || var->TypeCode == kTypeSignal) return {};
  return LoadTypeDef(var->Base(), var->TypeDef);
}

TQXBObj* TideVarProc::FindFunction(const std::string& name) {
  for (const auto& entry : Functions()) {
    auto* fun = core::QXBObjAs<TFunction>(entry.get());
    if (fun == nullptr || fun->Name->Value != name) continue;
    if (core::IsNilObjId(fun->Id())) return fun;
    return Keep(fun->Base()->ObjectAt(fun->Id()));
  }
  return nullptr;
}

core::TExpType TideVarProc::FunctionType(TQXBObj* fun) {
  if (const auto* f = core::QXBObjAs<TFunction>(fun)) return ModelTypeToExpType(f->ResultType);
  return TExpType::nullET;
}

core::TTypeDefPtr TideVarProc::FunctionTypeDef(TQXBObj* fun) {
  core::TQXBPtr<TQXBObj> holder;
  const auto* f = Target<TFunction>(*this, fun, holder);
  if (f == nullptr) return {};
  return LoadTypeDef(f->Base(), f->ResultTypeDef);
}

core::TFormalParamList TideVarProc::FunctionParams(TQXBObj* fun) {
  core::TFormalParamList params;
  core::TQXBPtr<TQXBObj> holder;
  const auto* f = Target<TFunction>(*this, fun, holder);
  if (f == nullptr) return params;
  // Type code 0 means there is no usable result type, so expression error 0 is reported before any
  // parameter is read.
  if (f->ResultType == kTypeUndefined) core::TExpression::Error(0);
  auto walk = OwnCursor(*f->FParams);
  if (!walk) return params;
  // One record is refilled for each parameter. Only its type and its separately loaded definition
  // go into the list, so nothing there may point into the record.
  auto p = core::MakeQXBObj<TFParam>(f->Base());
  while (!walk->Eof()) {
    walk->NextItem(*p);
    params.push_back(core::MakeFormalParam(ModelTypeToExpType(p->TypeCode),
                                           core::ToTypeDefRef(LoadTypeDef(p->Base(), p->TypeDef))));
  }
  return params;
}

namespace {
// The innermost watch of this thread; outer ones are reached through outer_.
thread_local TNameWatch* currentWatch = nullptr;
}  // namespace

// Watches nest like a stack and must end in the reverse order of their creation, in the same
// thread, because the destructor simply puts back the watch that was current before.
TNameWatch::TNameWatch(TObjId id) : id_(id), outer_(currentWatch) { currentWatch = this; }

TNameWatch::~TNameWatch() { currentWatch = outer_; }

// Only the innermost watch counts; an outer one does not see names asked for while an inner one
// lives. Objects without a stored id are not counted.
void TNameWatch::Note(const TQXBObj* obj) {
  TNameWatch* w = currentWatch;
  if (w != nullptr && obj != nullptr && core::IsObjId(obj->Id()) && core::ObjIdEqual(obj->Id(), w->id_))
    ++w->count_;
}

std::string TideVarProc::VarName(TQXBObj* obj) {
  // The object is noted before its kind is known. Naming a signal parameter calls VarName again
  // for the signal, so a watch on the signal counts that use too.
  TNameWatch::Note(obj);
  std::string s = "?";
  if (const auto* sp = core::QXBObjAs<TSParam>(obj)) {
    core::TQXBase* base = sp->Base() != nullptr ? sp->Base() : Base();
    core::TQXBPtr<TQXBObj> signal =
        base != nullptr && core::IsObjId(sp->Signal) ? base->ObjectAt(sp->Signal) : nullptr;
    // A parameter "level" of signal "alarm" is named "alarm.level", or "?.level" when the signal
    // cannot be loaded.
    s = (signal ? VarName(signal.get()) : std::string("?")) + "." + sp->Name->Value;
  } else if (const auto* var = core::QXBObjAs<TPhaseVar>(obj)) {
    s = var->Name->Value;
  } else if (const auto* fun = core::QXBObjAs<TFunction>(obj)) {
    s = fun->Name->Value;
  } else if (core::QXBObjAs<core::TqxbExtObj>(obj) != nullptr) {
    core::TQXBPtr<TQXBObj> holder;
    if (auto* target = Target<TQXBObj>(*this, obj, holder)) s = VarName(target);
  } else if (core::QXBObjAs<core::TIterParam>(obj) != nullptr ||
             core::QXBObjAs<core::TIndependentVar>(obj) != nullptr) {
    s = TVarProcessor::VarName(obj);
  }
  return s;
}

// The sources are tried in order: the inherited processor, the arguments bound by CallFunction,
// then the variable's stored initial value. Null means that the object has no value here.
std::unique_ptr<core::TqxValue> TideVarProc::VarValue(TQXBObj* obj) {
  if (auto v = TVarProcessor::VarValue(obj)) return v;
  if (obj != nullptr && core::QXBObjAs<TFParam>(obj) != nullptr) {
    // Searched from the end because a function that calls itself binds the same parameter more
    // than once, and the innermost call's argument is the one in force.
    for (std::size_t k = boundParams.size(); k-- > 0;) {
      const TBoundParam& b = boundParams[k];
      if (b.Base == obj->Base() && core::ObjIdEqual(b.Id, obj->Id())) return CopyValue(*b.Value);
    }
  }
  core::TQXBPtr<TQXBObj> holder;
  const auto* var = Target<TPhaseVar>(*this, obj, holder);
  if (var == nullptr || core::IsNilObjId(var->InitValue)) return nullptr;
  const std::pair<const core::TQXBase*, TObjId> key{var->Base(), var->InitValue};
  // For a := b + 1 and b := a, evaluating a enters a's record, then b's, then meets a's again and
  // answers null.
  if (!evaluating.insert(key).second) return nullptr;  // defined through itself: no value
  // Created only after a successful insert, so the refused inner attempt does not erase the outer
  // one's entry. The destructor also removes the key when loading or evaluating raises.
  struct TLeave {
    std::pair<const core::TQXBase*, TObjId> key;
    ~TLeave() { evaluating.erase(key); }
  } leave{key};
  auto e = core::TExpression::LoadExpression(var->Base(), var->InitValue);
  if (!e) return nullptr;
  return e->Evaluate();
}

std::int32_t TideVarProc::FindBuiltin(const std::string& name) {
  const std::string upper = UpperAscii(name);
  // These two names are tested before the inherited table and so are not subject to
  // RestrictBuiltins. BuiltinType, BuiltinParams and BuiltinCodeName handle their numbers first in
  // the same way.
  if (upper == "TIME") return kBuiltinTime;
  if (upper == "LOCALTIME") return kBuiltinLocalTime;
  const std::int32_t n = TVarProcessor::FindBuiltin(name);
  if (n > 0 && ModelSwitches().RestrictBuiltins &&
      WorkbenchUnavailableBuiltins().test(static_cast<std::size_t>(n))) {
    return -1;
  }
  return n;
}

core::TExpType TideVarProc::BuiltinType(std::int32_t n) {
  if (n == kBuiltinTime || n == kBuiltinLocalTime) return TExpType::doubleET;
  return TVarProcessor::BuiltinType(n);
}

core::TFormalParamList TideVarProc::BuiltinParams(std::int32_t n) {
  if (n == kBuiltinTime || n == kBuiltinLocalTime) return {};
  return TVarProcessor::BuiltinParams(n);
}

// Evaluates a function whose body is one return: the arguments become a frame on boundParams, then
// the stored expression is evaluated and finds them through VarValue. Other calls end in an error
// text and the inherited handling. With f returning x * 2, f(f(3)) binds x to 3 for 6, drops that
// frame, then binds x to 6 for 12.
std::unique_ptr<core::TqxValue> TideVarProc::CallFunction(core::TQXBObj* fun, core::TExpArgs args) {
  core::TQXBPtr<TQXBObj> holder;
  const auto* f = Target<TFunction>(*this, fun, holder);
  const TObjId value = f != nullptr ? SingleReturnValue(*f) : core::NilObjId;
  if (!core::IsNilObjId(value) && callDepth < kMaxEvaluatedCalls) {
    // The arguments are evaluated where the call stands, then bound to the formal parameters
    // (a real parameter takes a whole number as a real) while the returned expression is.
    std::vector<TBoundParam> frame;
    auto walk = OwnCursor(*f->FParams);
    std::size_t k = 0;
    bool complete = true;
    while (walk && !walk->Eof() && complete) {
      core::TQXBPtr<TQXBObj> item = LoadItem(*f->Base(), walk->NextItemId());
      const auto* param = core::QXBObjAs<TFParam>(item.get());
      // Too few arguments, a missing one, or a list item that is no formal parameter leads to the
      // "not evaluated" message below.
      if (param == nullptr || k >= args.size() || args[k] == nullptr) {
        complete = false;
        break;
      }
      std::unique_ptr<core::TqxValue> v = args[k++]->Evaluate();
      if (!v) return nullptr;  // the argument's own error stands
      // Type code 1 is double: an argument 3 is bound as 3.0. Arrays and values that are not
      // numeric are bound as they are.
      if (param->TypeCode == 1 && v->Value().IsNumeric() && !v->Value().IsArray())
        v = std::make_unique<core::TqxValue>(core::TVariant::FromDouble(v->Value().AsDouble()));
      frame.push_back({param->Base(), param->Id(), std::move(v)});
    }
    // The count is compared as well because the loop ends with the parameters and would not notice
    // surplus arguments. A function without parameters passes with k = 0 and no arguments.
    if (complete && k == args.size()) {
      auto e = core::TExpression::LoadExpression(f->Base(), value);
      if (e) {
        const std::size_t mark = boundParams.size();
        // The frame is pushed only now: had the parameters been bound one by one, a later argument
        // that reads a parameter of the same function would see the new binding instead of the
        // caller's.
        for (TBoundParam& b : frame) boundParams.push_back(std::move(b));
        ++callDepth;
        // The frame is dropped after the result has been built, and also when Evaluate raises, so
        // a failed call leaves no bindings behind.
        struct TLeave {
          std::size_t mark;
          ~TLeave() {
            boundParams.resize(mark);
            --callDepth;
          }
        } leave{mark};
        return e->Evaluate();
      }
    }
  }
  // Reached when the body is not a single return, the arguments do not match, the nesting limit is
  // met or the expression does not load. The text is set before the inherited call.
  errorText_ = std::string(kMsgFunctionNotEvaluated) + VarName(fun) + kFunctionValueHint;
  return TVarProcessor::CallFunction(fun, args);
}

std::unique_ptr<core::TqxValue> TideVarProc::CallBuiltin(std::int32_t n, core::TExpArgs args) {
  return TVarProcessor::CallBuiltin(n, args);
}

std::string TideVarProc::BuiltinCodeName(std::int32_t n, std::int32_t argCount) {
  if (n == kBuiltinTime) return "Time";
  if (n == kBuiltinLocalTime) return "LocalTime";
  return TVarProcessor::BuiltinCodeName(n, argCount);
}

// Looks for another element called `name` from position `from` on. Entries before it belong to an
// outer scope and may be hidden, so they do not clash. A negative mark counts as 0.
bool TideVarProc::ClashIn(const core::TqxList<core::TQXBPtr<TQXBObj>>& entries, std::int32_t from,
                          const std::string& name, const TQXBObj& obj) {
  for (std::size_t k = static_cast<std::size_t>(std::max(from, 0)); k < entries.size(); ++k) {
    const auto* named = core::QXBObjAs<TNamedObject>(entries[k].get());
    if (named != nullptr && named->Name->Value == name && !SameElement(*named, obj)) return true;
  }
  return false;
}

// Answers false so that a check can set the message and refuse the name in one return statement.
bool TideVarProc::Redeclared(const std::string& name) {
  errorText_ = "Identifier redeclared: " + name;
  return false;
}

// Refuses keywords, malformed identifiers and names already used in the current scope, leaving the
// reason in errorText_. The object itself may already be in the lists: SameElement keeps it from
// clashing with itself.
bool TideVarProc::CheckNewIdent(const TNamedObject& obj) {
  const std::string& name = obj.Name->Value;
  // Tested before the identifier form so that a keyword gets its own message.
  if (core::TScaner::KeywordIndex(name) >= 0) {
    errorText_ = "\"" + name + "\" is keyword";
    return false;
  }
  if (!core::TScaner::IsIdentifier(name)) {
    errorText_ = InvalidIdentifierText(name);
    return false;
  }
  if (const std::vector<std::size_t>* at = VariablesNamed(name)) {
    const auto& vars = Variables();
    const std::size_t from = static_cast<std::size_t>(std::max(varScopeMark_, 0));
    // The positions rise, so a binary search skips the outer scope: with positions 2 and 7 and a
    // mark of 5 only 7 is compared.
    for (auto k = std::lower_bound(at->begin(), at->end(), from); k != at->end(); ++k) {
      const auto* named = core::QXBObjAs<TNamedObject>(vars[*k].get());
      if (named->Name->Value == name && !SameElement(*named, obj)) return Redeclared(name);
    }
  }
  // Literals have no scope mark: one from any collected enumeration refuses the name, even if its
  // variable belongs to an outer scope.
  for (const auto& def : enumTypes_) {
    for (const auto& item : def->Items) {
      const auto* lit = core::QXBObjAs<core::TLiteral>(item.get());
      if (lit != nullptr && lit->Text() == name && !SameElement(*lit, obj)) return Redeclared(name);
    }
  }
  if (ClashIn(Functions(), funScopeMark_, name, obj)) return Redeclared(name);
  return true;
}

// There is no external ancestor at this level, so no reference can be made; TideClassVarProc
// overrides this.
core::TQXBPtr<TQXBObj> TideVarProc::MakeExternalRef(TQXBObj&) { return {}; }

// Answers null on failure with the reason in errorText_. Empty input also gives null, but with no
// error text.
std::unique_ptr<core::TqxValue> TideVarProc::Evaluate(const std::string& text) {
  errorText_.clear();
  if (text.empty()) return nullptr;
  try {
    core::TExpProcessor parser(Base());
    core::TStringScaner scanner(0xE000);
    // Makes this processor the current one while the text is parsed and evaluated, so that names
    // in it are looked up here.
    core::TVarProcessorScope scope(this);
    scanner.SetText(text);
    core::TQXBPtr<core::TExpression> tree = parser.Parse(scanner, 0);
    if (!tree) {
      errorText_ = parser.ErrorText();
      return nullptr;
    }
    std::unique_ptr<core::TqxValue> value = tree->Evaluate();
    // A text left by a step that did not stop the evaluation must not be reported beside a valid
    // value.
    if (value) errorText_.clear();
    return value;
  } catch (const std::exception& e) {
    // A text already set during the evaluation, such as CallFunction's, is more exact than the
    // exception's and is kept.
    if (errorText_.empty()) errorText_ = e.what();
    return nullptr;
  }
}

// An empty answer can mean a failure as well as an empty value; errorText_ tells them apart.
std::string TideVarProc::EvaluateText(const std::string& text) {
  const std::unique_ptr<core::TqxValue> v = Evaluate(text);
  return v ? v->ToString() : std::string();
}

// Declares all the lines or none. Each group joins the variables as soon as it is parsed, so later
// lines can use its names and are checked against them: "a: integer; a: double;" fails at the
// second a, and the first is taken out again.
std::optional<std::vector<TPhaseVar*>> TideVarProc::DeclareVars(
    const core::TQXBObjClass& varClass, const std::vector<std::string>& lines) {
  std::vector<TPhaseVar*> result;
  core::TStringArrayScaner scanner(0xE000);
  core::TVarProcessorScope scope(this);
  TVarDefProc decl(Base(), &scanner);
  bool levelOpen = false;
  try {
    // Opened before any parsing because the parser may store records ahead of an error; cancelling
    // the level discards them.
    Base()->BeginTempLevel();
    levelOpen = true;
    scanner.SetSource(lines);
    do {
      TDeclList<TPhaseVar> group = decl.ParseDeclaration(varClass);
      for (auto& obj : group) {
        // The plain pointer is taken before the move; the object keeps its address when its owner
        // changes.
        result.push_back(obj.get());
        AddVariable(std::move(obj));
      }
      // ParseDeclaration leaves the token that ends the group current, so it is stepped over here.
      // The loop tests for the end only afterwards, so at least one declaration is required.
      scanner.NextLexem();
    } while (scanner.Lexem().Kind != core::TLexemKind::lkEof);
    // Cleared ahead of the commit, so a commit that raises is not followed by a cancel; the new
    // variables are still removed.
    levelOpen = false;
    Base()->CommitTempLevel();
    return result;
  } catch (const std::exception& e) {
    errorText_ = e.what();
    // After this loop the pointers in `result` are dead, which is why the failure answers nullopt
    // and not the list.
    for (TPhaseVar* obj : result) RemoveVariable(obj);  // freed here
    if (levelOpen) {
      try {
        Base()->CancelTempLevel();
      } catch (const std::exception&) {
        // The level's records go with the base's next cancel or close.
      }
    }
    return std::nullopt;
  }
}

// Entries present now become the outer scope: new names may hide them, while later entries must
// differ from each other. Call it after the outer entries are added and before the inner ones.
void TideVarProc::MarkScope() {
  varScopeMark_ = static_cast<std::int32_t>(Variables().size());
  funScopeMark_ = static_cast<std::int32_t>(Functions().size());
}

// Finds the outer element that `obj` hides, searching down from the scope mark so the nearest one
// is found first: with a mark of 4 the order is 3, 2, 1, 0. Variables are searched before
// functions, and null means nothing is hidden.
TNamedObject* TideVarProc::FindHidden(const TNamedObject& obj) {
  const std::string& name = obj.Name->Value;
  auto search = [&](const core::TqxList<core::TQXBPtr<TQXBObj>>& entries,
                    std::int32_t mark) -> TNamedObject* {
    for (std::int32_t k = std::min(mark, static_cast<std::int32_t>(entries.size())) - 1; k >= 0;
         --k) {
      auto* named = core::QXBObjAs<TNamedObject>(entries[static_cast<std::size_t>(k)].get());
      if (named != nullptr && named->Name->Value == name && !SameElement(*named, obj)) {
        return named;
      }
    }
    return nullptr;
  };
  if (TNamedObject* hit = search(Variables(), varScopeMark_)) return hit;
  return search(Functions(), funScopeMark_);
}

// The caller owns the result; null is for an object without a base or one that is neither a class
// nor a behavior. The class is loaded anew from the base, so changes not yet stored in `obj` are
// not seen.
std::unique_ptr<TideVarProc> TideVarProc::ForObject(TQXBObj* obj) {
  if (obj == nullptr || obj->Base() == nullptr) return nullptr;
  // The processor keeps a class of its own alive for its whole life.
  auto loadClass = [](core::TQXBase* base, TObjId id) {
    auto cls = core::MakeQXBObj<TqxDevClass>(base);
    cls->SetId(id);
    cls->Load();
    return cls;
  };
  if (auto* cls = core::QXBObjAs<TDevClass>(obj)) {
    auto held = loadClass(cls->Base(), cls->Id());
    auto vp = std::make_unique<TideClassVarProc>(*held);
    // The processor was built on *held and refers to it; moving the owning pointer in leaves the
    // object at the same address.
    vp->HoldClass(std::move(held));
    return vp;
  }
  if (auto* beh = core::QXBObjAs<TBehavior>(obj)) {
    // A behavior is resolved within the class it belongs to, so its owner is loaded; the behavior
    // object itself is used as passed.
    auto held = loadClass(beh->Base(), beh->Owner);
    auto vp = std::make_unique<TideBehavVarProc>(*held, *beh);
    vp->HoldClass(std::move(held));
    return vp;
  }
  return nullptr;
}

// ---- TprjVarProc --------------------------------------------------------------------------------

TprjVarProc::TprjVarProc(tQXP& base) {
  SetBase(&base);
  TObjList vars = GetProjectConstants(base);
  // The literals of the constants' enumerations name values here as in a class.
  AddEnumTypesOf(vars);
  AddVariables(std::move(vars));
  AddFunctions(GetProjectFunctions(base));
}

bool TprjVarProc::CheckNewIdent(const TNamedObject& obj) { return TideVarProc::CheckNewIdent(obj); }

namespace {

// The items of `list` (tag 0), read once while a store lives (TClassReadStore, under `kind`).
TObjList ProjectList(tQXP& base, core::TqxbList* list, TClassReadStore::TKind kind) {
  // The key has the kind and the base, so constants and functions, and lists of different bases,
  // are kept apart. Without a live store the list is read at each call.
  TClassReadStore* store = TClassReadStore::Current();
  const TClassReadStore::TKey key{kind, &base, core::NilObjId, nullptr, 0};
  if (store != nullptr) {
    if (auto kept = store->Find(key)) return std::move(*kept);
  }
  TObjList items;
  if (list != nullptr) TideVarProc::AddListObjects(*list, items, 0);
  // An empty result is kept too, so a missing list is not looked at again while the store lives.
  if (store != nullptr) store->Keep(key, items);
  return items;
}

}  // namespace

TObjList TprjVarProc::GetProjectConstants(tQXP& base) {
  return ProjectList(base, base.CNL.get(), TClassReadStore::TKind::ProjectConstants);
}

TObjList TprjVarProc::GetProjectFunctions(tQXP& base) {
  return ProjectList(base, base.FPL.get(), TClassReadStore::TKind::ProjectFunctions);
}

// The name must be unique over the four lists taken together, so a constant cannot share a name
// with a project function. For an object of another kind of base the list stays empty and only the
// form of the name is checked.
bool TprjVarProc::CheckNewName(const TNamedObject& obj, TWindowRef wnd, std::string& msg) {
  TObjList names;
  if (auto* db = dynamic_cast<tQXP*>(obj.Base())) {
    for (core::TqxbList* list : {db->CL.get(), db->CNL.get(), db->FPL.get(), db->TL.get()}) {
      if (list != nullptr) AddListObjects(*list, names, 0);
    }
  }
  return TideNamedObject::CheckName(obj, names, wnd, msg);
}

// True means that a cycle was found and `msg` describes it; false leaves `msg` empty. Each
// constant is given to the analyser with its initial value as its formula.
bool TprjVarProc::CheckConstantsCycle(tQXP& base, std::string& msg) {
  msg.clear();
  TFormulaAnalyser analyser;
  TObjList constants = GetProjectConstants(base);
  for (auto& obj : constants) {
    const auto* c = core::QXBObjAs<TPhaseVar>(obj.get());
    if (c == nullptr) continue;
    // Both ids are read before the object is moved into the analyser in the same call that
    // receives them.
    const TObjId id = c->Id();
    const TObjId init = c->InitValue;
    analyser.AddFormula(std::move(obj), id, init);
  }
  std::vector<TQXBObj*> cycle;
  if (analyser.Analyse(cycle)) return false;
  std::string names;
  // Constants a and b defined through each other are listed in the form "a => b".
  for (const TQXBObj* owner : TFormulaAnalyser::CycleMembers(cycle)) {
    if (!names.empty()) names += " => ";
    const auto* named = core::QXBObjAs<TNamedObject>(owner);
    names += named != nullptr ? named->Name->Value : std::string("?");
  }
  msg = "Initial assingments consist a cycle: " + names;
  return true;
}

// ---- TideClassVarProc ---------------------------------------------------------------------------

TideClassVarProc::TideClassVarProc(TqxDevClass& cls) : class_(&cls) {
  // The lists are filled from the outer scope inward, project entries before the class's own,
  // because the lookup of variables runs backwards and the scope marks are plain positions.
  SetBase(cls.Base());
  auto* db = dynamic_cast<tQXP*>(Base());
  TObjList vars;
  if (db != nullptr) vars = TprjVarProc::GetProjectConstants(*db);
  // With 4 project constants the mark is 4: a class variable may reuse a constant's name and then
  // hides it, while two class variables may not share one.
  const auto varMark = static_cast<std::int32_t>(vars.size());
  for (auto& v : cls.GetAllVars(0)) vars.push_back(std::move(v));
  AddEnumTypesOf(vars);
  AddVariables(std::move(vars));
  TObjList funs;
  if (db != nullptr) funs = TprjVarProc::GetProjectFunctions(*db);
  const auto funMark = static_cast<std::int32_t>(funs.size());
  for (auto& f : cls.GetAllFunctions(0)) funs.push_back(std::move(f));
  AddFunctions(std::move(funs));
  SetScopeMarks(varMark, funMark);
  // A class sees its variables as well as constants, so FindVariable must not filter by TConstant.
  SetStatic(false);
  externalAncestor_ = FindExternalAncestor(cls);
}

// Climbs from class to ancestor until one is an external object, which is answered; null when the
// chain ends without one. MakeExternalRef needs this object to refer to inherited elements.
core::TqxbExtObj* TideClassVarProc::FindExternalAncestor(TqxDevClass& cls) {
  if (core::IsNilObjId(cls.Ancestor)) return nullptr;
  core::TQXBase* base = cls.Base();
  if ((base->GetObjType(cls.Ancestor) & 0x1F) == core::otExtObj) {
    return base->ExtObjectById(cls.Ancestor);
  }
  TChainStep step(base, cls.Id());
  auto anc = core::MakeQXBObj<TqxDevClass>(base);
  anc->SetId(cls.Ancestor);
  anc->Load();
  return FindExternalAncestor(*anc);
}

// Lists the TItfComp variables of each instance's class under the instance's name: instance "pump"
// with port "out" gives "pump.out".
void TideClassVarProc::BuildPortNames() {
  // Built aside: a class of an instance that does not load raises here at each use and leaves
  // the scope as it was.
  std::vector<TPortName> names;
  for (const auto& obj : class_->GetAllInstances(0)) {
    const auto* inst = core::QXBObjAs<TDevInst>(obj.get());
    if (inst == nullptr || core::IsNilObjId(inst->DevClass)) continue;
    auto devClass = TqxDevClass::LoadKeptClass(inst->Base(), inst->DevClass);
    if (!devClass) continue;
    for (auto& v : devClass->GetAllVars(0)) {
      const auto* port = core::QXBObjAs<TItfComp>(v.get());
      if (port == nullptr) continue;
      std::string name = inst->Name->Value + "." + port->Name->Value;
      // The name was built first because `port` points into the object that is moved here.
      names.push_back(TPortName{std::move(name), std::move(v)});
    }
  }
  // The names are replaced only after everything has loaded, and the flag is set last, so a
  // failure part-way does not pass for a finished list.
  portNames_ = std::move(names);
  portNamesBuilt_ = true;
}

// Port names are compared without regard to case, unlike the plain names in FindVariable. An entry
// that is not stored is answered directly and stays owned by the port list; a stored one is loaded
// again and kept.
TQXBObj* TideClassVarProc::FindQualified(const std::vector<std::string>& names) {
  if (TQXBObj* hit = TideVarProc::FindQualified(names)) return hit;
  const std::string joined = JoinNames(names);
  for (const auto& entry : PortNames()) {
    if (!EqualNoCase(entry.Name, joined)) continue;
    if (core::IsNilObjId(entry.Obj->Id())) return entry.Obj.get();
    return Keep(entry.Obj->Base()->ObjectAt(entry.Obj->Id()));
  }
  return nullptr;
}

// An object in the port list gets its qualified name, so "pump.out" is printed rather than "out".
// Base and id must both match, as ids alone do not tell bases apart.
std::string TideClassVarProc::VarName(TQXBObj* obj) {
  if (obj != nullptr && core::IsObjId(obj->Id())) {
    for (const auto& entry : PortNames()) {
      if (entry.Obj->Base() == obj->Base() && core::ObjIdEqual(entry.Obj->Id(), obj->Id())) {
        // This path returns without reaching TideVarProc::VarName, which does the noting for other
        // objects.
        TNameWatch::Note(obj);
        return entry.Name;
      }
    }
  }
  return TideVarProc::VarName(obj);
}

// Beyond the inherited checks, a new name must differ from the class's own name, the name of its
// main chart and the names in its LBC and LCF lists. SameElement lets each of these be checked
// against itself when it is renamed.
bool TideClassVarProc::CheckNewIdent(const TNamedObject& obj) {
  const std::string& name = obj.Name->Value;
  if (name == class_->Name->Value && !SameElement(*class_, obj)) return Redeclared(name);
  if (!TideVarProc::CheckNewIdent(obj)) return false;
  if (core::IsObjId(class_->mainBC)) {
    auto main = core::MakeQXBObj<TBChart>(class_->Base());
    main->SetId(class_->mainBC);
    main->Load();
    if (main->Name->Value == name && !SameElement(*main, obj)) return Redeclared(name);
  }
  for (core::TqxbList* list : {class_->LBC.get(), class_->LCF.get()}) {
    auto walk = OwnCursor(*list);
    if (!walk) continue;
    // One record is refilled for each item; only the name and id are needed, so the items are read
    // as plain named objects.
    auto item = core::MakeQXBObj<TNamedObject>(list->Base());
    while (!walk->Eof()) {
      walk->NextItem(*item);
      if (item->Name->Value == name && !SameElement(*item, obj)) return Redeclared(name);
    }
  }
  return true;
}

// Called by FindVariable for an entry with tag 1 from another base. The reference is made relative
// to the external ancestor; without one, or without an id for the element, the result is empty and
// the name is not found.
core::TQXBPtr<TQXBObj> TideClassVarProc::MakeExternalRef(TQXBObj& obj) {
  auto* db = dynamic_cast<TqxlBase*>(Base());
  if (db == nullptr || externalAncestor_ == nullptr) return {};
  const TObjId id = db->GetObjRef(externalAncestor_, &obj);
  if (core::IsNilObjId(id)) return {};
  return db->GetExtObject(id);
}

// ---- TideBehavVarProc ---------------------------------------------------------------------------

TideBehavVarProc::TideBehavVarProc(TqxDevClass& cls, TBehavior& behavior) : TideClassVarProc(cls) {
  // Moves the scope marks past all that the class constructor added, so a local may reuse a class
  // or project name and hide it. It must stay ahead of the two additions below.
  MarkScope();
  TObjList locals;
  AddListObjects(*behavior.LocalVars, locals, 0);
  AddVariables(std::move(locals));
  TObjList funs;
  AddListObjects(*behavior.LocalFuns, funs, 0);
  AddFunctions(std::move(funs));
}

bool TideBehavVarProc::CheckNewIdent(const TNamedObject& obj) {
  return TideClassVarProc::CheckNewIdent(obj);
}

// Makes the parameters of one signal usable as "signal.parameter" through the port names, where
// FindQualified looks. A nil id, an object that is no variable or a missing definition adds
// nothing.
void TideBehavVarProc::AddSignalParams(TObjId signalVarId) {
  if (Base() == nullptr || core::IsNilObjId(signalVarId)) return;
  auto obj = Base()->ObjectAt(signalVarId);
  const auto* var = core::QXBObjAs<TPhaseVar>(obj.get());
  if (var == nullptr) return;
  core::TTypeDefPtr def = LoadTypeDef(var->Base(), var->TypeDef);
  if (!def) return;
  for (auto& item : def->Items) {
    const auto* p = core::QXBObjAs<TNamedObject>(item.get());
    if (p == nullptr) continue;
    // Composed before the item is moved, since `p` points into it; the port list then owns the
    // parameter, and the emptied definition is released at the end.
    std::string name = var->Name->Value + "." + p->Name->Value;
    MutablePortNames().push_back(TPortName{std::move(name), std::move(item)});
  }
}

}  // namespace model

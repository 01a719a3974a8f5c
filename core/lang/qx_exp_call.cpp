// Function calls: built-in and user functions, their stored argument lists, their text in the
// three dialects and the Pascal writer's generated functions. Core layer (unit qx_exp).
//
// Text of a call:
//   1. the name: a built-in's BuiltinCodeName ("?" without a processor), in Pascal MIN and MAX
//      as "i_Min"/"i_Max" for an integer result and "d_Min"/"d_Max" otherwise; a user
//      function's VarName ("function" and its id text, or "?", without a processor);
//   2. in Java "(" follows the name also without arguments, except for PI; in the modelling
//      language "()" follows a name without arguments when the function takes parameters;
//   3. the arguments separated by "," inside parentheses, inside "[" "]" as well in Pascal for MIN
//      and MAX;
//   4. in Pascal INTEGRAL, ROOT and MINFUN write no text for the first argument (the independent
//      variable); the second is written as the body of a separate function (its variables as
//      "_p[k]", the independent variable as "_x"), appended to GeneratedFunctions, and the call
//      gets "[" the names of the variables it uses "],addr(ff<n>)" in its place ("Unassigned"
//      for no variable), n being the index of that body;
//   5. "," follows an argument's text only when that text is not empty and another argument
//      follows.
#include <algorithm>
#include <optional>

#include "core/lang/qx_exp_impl.h"

namespace core {

using exp_impl::GetU32;
using exp_impl::PutU32;

namespace {

// The Pascal writer's state; process-wide, one thread at a time.
bool generatingFunction = false;
std::vector<TQXBObj*> paramList;
std::vector<std::string> generatedFunctions;

bool IsIndependentBuiltin(std::int32_t n) {
  return n == kBuiltinIntegral || n == kBuiltinRoot || n == kBuiltinMinFun;
}

// The independent variable a call's first argument refers to; nullptr for none.
TIndependentVar* IndependentVarOf(const std::vector<TQXBPtr<TExpression>>& args) {
  if (args.empty() || !args[0]) return nullptr;
  return dynamic_cast<TIndependentVar*>(args[0]->RefVariable());
}

// Writes a function argument of INTEGRAL, ROOT or MINFUN as a generated function and answers the
// text that stands for it in the call.
std::string GeneratedArgument(const TExpression& arg) {
  std::vector<TQXBObj*> outer = std::exchange(paramList, {});
  const bool wasGenerating = std::exchange(generatingFunction, true);
  std::string body;
  try {
    body = arg.GetText();
  } catch (...) {
    generatingFunction = wasGenerating;
    paramList = std::move(outer);
    throw;
  }
  generatingFunction = wasGenerating;
  generatedFunctions.push_back(std::move(body));
  TVarProcessor* vp = TExpression::VarProcessor();
  std::string names;
  for (std::size_t k = 0; k < paramList.size(); ++k) {
    if (k > 0) names += ',';
    names += vp != nullptr ? vp->VarName(paramList[k]) : "?";
  }
  if (names.empty()) names = "Unassigned";
  paramList = std::move(outer);
  return "[" + names + "],addr(ff" + std::to_string(generatedFunctions.size() - 1) + ")";
}

}  // namespace

constinit const TQXBObjClass TFunCall::kClass{"TFunCall", &TExpression::kClass,
                                              &NewQXBInstance<TFunCall>};

TFunCall::TFunCall(TQXBase* base) : TExpression(base) {}
TFunCall::~TFunCall() = default;

bool TFunCall::GeneratingFunction() { return generatingFunction; }
std::vector<TQXBObj*>& TFunCall::ParamList() { return paramList; }
std::vector<std::string>& TFunCall::GeneratedFunctions() { return generatedFunctions; }

std::uint8_t TFunCall::GetUserDescr() const {
  return static_cast<std::uint8_t>(TExpNodeKind::nkFunCall);
}

void TFunCall::SetFunction(std::int32_t number, TQXBObj* fun,
                           std::vector<TQXBPtr<TExpression>> args) {
  number_ = number;
  if (loaded_.get() != fun) loaded_ = nullptr;
  fun_ = fun;
  funId_ = fun != nullptr ? fun->Id() : NilObjId;
  args_ = std::move(args);
}

std::vector<TExpression*> TFunCall::ArgNodes() const {
  std::vector<TExpression*> nodes;
  nodes.reserve(args_.size());
  for (const TQXBPtr<TExpression>& a : args_) nodes.push_back(a.get());
  return nodes;
}

TObjId TFunCall::StoredFunId() const {
  if (fun_ == nullptr) return funId_;
  return exp_impl::ReferenceId(*this, fun_, NilObjId);
}

// ---- Records ------------------------------------------------------------------------------------

std::vector<std::uint8_t> TFunCall::Body() const {
  std::vector<std::uint8_t> body;
  PutU32(body, static_cast<std::uint32_t>(number_));
  PutU32(body, StoredFunId());
  PutU32(body, args_.empty() ? NilObjId : argListId_);
  return body;
}

void TFunCall::CopyTo(TQXBObj& dest) const {
  TExpression::CopyTo(dest);
  auto& d = dynamic_cast<TFunCall&>(dest);
  d.number_ = number_;
  d.funId_ = StoredFunId();
  d.fun_ = nullptr;
  d.loaded_ = nullptr;
  d.args_.clear();
  // The copy gets an independent variable of its own, which its arguments refer to.
  std::optional<exp_impl::TCopyMapScope> mapped;
  if (TIndependentVar* var = IndependentVarOf(args_)) {
    TQXBPtr<TIndependentVar> copy = MakeQXBObj<TIndependentVar>(d.Base());
    copy->Value = var->Name();
    if (d.Base() != nullptr) copy->Insert();
    mapped.emplace(var, copy.get());
    d.OwnedObjects().push_back(std::move(copy));
  }
  for (const TQXBPtr<TExpression>& a : args_) {
    d.args_.push_back(a ? a->Duplicate(d.Base()) : TQXBPtr<TExpression>());
  }
}

void TFunCall::Load() {
  if (Base() == nullptr || IsNilObjId(Id())) return;
  exp_impl::TLoadScope scope;
  const std::vector<std::uint8_t> body = exp_impl::ReadBody(*this, 12);
  number_ = static_cast<std::int32_t>(GetU32(body, 0));
  funId_ = GetU32(body, 4);
  argListId_ = GetU32(body, 8);
  loaded_ = nullptr;
  fun_ = nullptr;
  args_.clear();
  OwnedObjects().clear();
  if (IsObjId(funId_)) {
    loaded_ = exp_impl::LoadReferenced(Base(), funId_);
    fun_ = loaded_.get();
    if (fun_ == nullptr) Error(0);
  }
  if (IsObjId(argListId_)) {
    TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(Base());
    list->SetId(argListId_);
    list->Load();
    for (TObjId id = list->NextItemId(); IsObjId(id); id = list->NextItemId()) {
      TQXBPtr<TExpression> arg = exp_impl::LoadOperand(Base(), id);
      if (!arg) Error(0);
      args_.push_back(std::move(arg));
    }
  }
  // Every reference to the independent variable shares one object, which the call owns: the
  // numerical library's callback sets its value and the function argument must see it.
  if (auto* first = args_.empty() ? nullptr : QXBObjAs<TVarRef>(args_[0].get());
      first != nullptr && QXBObjAs<TIndependentVar>(first->Variable()) != nullptr) {
    TQXBPtr<TQXBObj> var = exp_impl::LoadReferenced(Base(), first->VariableId());
    if (var) {
      for (TQXBPtr<TExpression>& a : args_) exp_impl::BindReferences(*a, var.get());
      first->SetVariable(var.get());
      OwnedObjects().push_back(std::move(var));
    }
  }
}

void TFunCall::WriteArgList() {
  if (args_.empty()) {
    argListId_ = NilObjId;
    return;
  }
  // A missing argument cannot be stored.
  for (const TQXBPtr<TExpression>& a : args_) {
    if (!a) Error(5);
  }
  TQXBPtr<TqxbList> list;
  if (IsObjId(argListId_)) {
    list = QXBObjCast<TqxbList>(TqxbList::kClass.CreateLoaded(Base(), argListId_));
  }
  // A stored list that no longer loads is replaced by a new one.
  const bool stored = static_cast<bool>(list);
  if (!stored) list = MakeQXBObj<TqxbList>(Base());
  if (stored) {
    std::vector<TObjId> items;
    for (TObjId id = list->NextItemId(); IsObjId(id); id = list->NextItemId()) items.push_back(id);
    bool same = items.size() == args_.size();
    for (std::size_t k = 0; same && k < items.size(); ++k) {
      same = ObjIdEqual(items[k], args_[k]->Id());
    }
    if (same) {
      argListId_ = list->Id();
      return;
    }
    // The replaced argument trees go with their list entries; an item that is still one of
    // the arguments keeps its record.
    for (const TObjId id : items) {
      const bool kept = std::any_of(args_.begin(), args_.end(),
                                    [id](const auto& a) { return ObjIdEqual(a->Id(), id); });
      if (!kept) Base()->DeleteObject(id);
    }
    list->RemoveAllItems();
  } else {
    list->Insert();
  }
  for (TQXBPtr<TExpression>& a : args_) list->AddLastItem(*a);
  argListId_ = list->Id();
}

void TFunCall::Store() {
  if (Base() == nullptr) return;
  if (IsNilObjId(Id())) return Insert();
  for (TQXBPtr<TExpression>& a : args_) {
    if (a && IsObjId(a->Id())) a->Store();
  }
  WriteArgList();
  exp_impl::WriteBody(*this, Body());
}

void TFunCall::Insert() {
  if (Base() == nullptr) return;
  TExpression::Insert();
  WriteArgList();
  exp_impl::CreateBody(*this, Body());
}

void TFunCall::Delete() {
  if (Base() == nullptr) return;
  for (TQXBPtr<TExpression>& a : args_) {
    if (a) a->Delete();
  }
  if (IsObjId(argListId_)) {
    if (TQXBPtr<TqxbList> list =
            QXBObjCast<TqxbList>(TqxbList::kClass.CreateLoaded(Base(), argListId_))) {
      list->RemoveAllItems();
      Base()->DeleteObj(argListId_, otList, 0);
    }
  }
  // The independent variables made for this call are its own.
  for (TQXBPtr<TQXBObj>& obj : OwnedObjects()) {
    if (IsObjId(obj->Id())) obj->Delete();
  }
  exp_impl::DeleteBody(*this);
}

// ---- Text ---------------------------------------------------------------------------------------

std::string TFunCall::GetText() const {
  std::string s;
  AppendText(s);
  return s;
}

void TFunCall::AppendText(std::string& out) const {
  TVarProcessor* vp = VarProcessor();
  const TExpDialect dialect = Dialect();
  const bool pascal = dialect == TExpDialect::Pascal;
  const auto argCount = static_cast<std::int32_t>(args_.size());
  const bool minMax = pascal && (number_ == kBuiltinMin || number_ == kBuiltinMax);
  const bool generated = pascal && IsIndependentBuiltin(number_);

  std::string s;
  if (number_ != 0) {
    s = vp != nullptr ? vp->BuiltinCodeName(number_, argCount) : "?";
    if (minMax) {
      const bool integer = IntegerTypes.Contains(ResultType());
      s = std::string(integer ? "i_" : "d_") + (number_ == kBuiltinMin ? "Min" : "Max");
    }
  } else if (vp != nullptr) {
    s = vp->VarName(fun_);
  } else if (IsObjId(StoredFunId())) {
    s = "function" + ObjIdToText(StoredFunId());
  } else {
    s = "?";
  }

  // A call without arguments keeps its "()" in the modelling language when the function takes
  // parameters (all of them optional): the parser reads a name alone as a call only of a function
  // without parameters.
  bool parens = argCount > 0 || (dialect == TExpDialect::Java && number_ != kBuiltinPi);
  if (!parens && dialect == TExpDialect::Model && vp != nullptr &&
      (number_ != 0 || fun_ != nullptr)) {
    parens = !(number_ != 0 ? vp->BuiltinParams(number_) : vp->FunctionParams(fun_)).empty();
  }
  if (parens) s += '(';
  if (minMax && argCount > 0) s += '[';
  out += s;
  for (std::int32_t k = 0; k < argCount; ++k) {
    const std::size_t before = out.size();
    if (generated && k == 0) {
      // The independent variable is the generated function's own.
    } else if (generated && k == 1) {
      if (args_[1]) out += GeneratedArgument(*args_[1]);
    } else if (const TExpression* arg = args_[static_cast<std::size_t>(k)].get()) {
      arg->AppendText(out);
    }
    if (out.size() > before && k + 1 < argCount) out += ',';
  }
  if (minMax && argCount > 0) out += ']';
  if (parens) out += ')';
}

// ---- Values and types ---------------------------------------------------------------------------

std::unique_ptr<TqxValue> TFunCall::Evaluate() const {
  TVarProcessor* vp = VarProcessor();
  if (vp == nullptr) return nullptr;
  const std::vector<TExpression*> args = ArgNodes();
  std::unique_ptr<TqxValue> v =
      number_ != 0 ? vp->CallBuiltin(number_, args) : vp->CallFunction(fun_, args);
  // A call whose result holds nothing (a bad argument of SQRT, say) gives no value.
  if (v && v->Value().IsEmpty()) v.reset();
  return v;
}

bool TFunCall::DependsOn(const TQXBObj* obj) const {
  return std::any_of(args_.begin(), args_.end(),
                     [obj](const TQXBPtr<TExpression>& a) { return a && a->DependsOn(obj); });
}

TExpType TFunCall::ResultType() const {
  TVarProcessor* vp = VarProcessor();
  if (vp == nullptr) return TExpType::nullET;
  TExpType t = number_ != 0 ? vp->BuiltinType(number_) : vp->FunctionType(fun_);
  if (t != TExpType::operET) return t;
  if (args_.empty()) return TExpType::nullET;
  t = exp_impl::TypeOf(args_[0].get());
  if (!IntegerTypes.Contains(t)) return t;
  for (std::size_t k = 1; k < args_.size(); ++k) {
    const TExpType a = exp_impl::TypeOf(args_[k].get());
    if (RealTypes.Contains(a)) return TExpType::doubleET;
    t = WiderIntType(t, a);
  }
  return t;
}

TTypeDefPtr TFunCall::ResultTypeDef() const {
  TVarProcessor* vp = VarProcessor();
  if (vp == nullptr) return {};
  return number_ != 0 ? vp->BuiltinTypeDef(number_, ArgNodes()) : vp->FunctionTypeDef(fun_);
}

bool TFunCall::Check() {
  CheckCallParams(number_, fun_, ArgNodes());
  return TExpression::Check();
}

}  // namespace core

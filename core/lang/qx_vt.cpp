// The base variable processor's slots for names, the current-processor stack, the independent
// variables and iteration parameters, and the bad-argument report. Core layer (unit qx_vt); the
// built-in table is in qx_vt_builtins.cpp, calls and their checks in qx_vt_call.cpp.
#include "core/lang/qx_vt.h"

#include <algorithm>
#include <utility>

#include "core/lang/qx_typedef.h"
#include "platform/ui_hook.h"

namespace core {

// ---- Current-processor stack --------------------------------------------------------------------

// Process-wide: the current processor, the ones it displaced and the processor that serves
// expressions handled outside any scope. Made on first use; at the end of the process the default
// processor is popped and freed.
struct TVarProcessor::TStackState {
  TVarProcessor* current = nullptr;   // the current processor; null for none
  std::vector<TVarProcessor*> stack;  // displaced processors, last on top; not owned. An entry
                                      // whose processor ended is null.
  std::unique_ptr<TVarProcessor> defaultProcessor;
  TBuiltinSet unavailable;  // built-ins FindBuiltin refuses

  TStackState();
  ~TStackState();

  void Push(TVarProcessor* vp) {
    if (current != nullptr) stack.push_back(current);
    current = vp;
    if (vp != nullptr) vp->isCurrent_ = true;
  }
  void Pop() {
    if (current != nullptr) current->isCurrent_ = false;
    if (stack.empty()) {
      current = nullptr;
    } else {
      current = stack.back();
      stack.pop_back();
    }
  }
  // A processor ends: it is current no more and never becomes current again, while every push
  // keeps its matching pop.
  void Forget(TVarProcessor* vp) {
    if (current == vp) current = nullptr;
    std::replace(stack.begin(), stack.end(), vp, static_cast<TVarProcessor*>(nullptr));
  }
};

namespace {

// False before the state is made and after it ended, so that processors ending with the process
// never reach it.
bool stackStateAlive = false;

}  // namespace

TVarProcessor::TStackState::TStackState() {
  stackStateAlive = true;
  defaultProcessor = std::make_unique<TVarProcessor>();
  Push(defaultProcessor.get());
}

TVarProcessor::TStackState::~TStackState() {
  Pop();
  stackStateAlive = false;
  defaultProcessor.reset();
}

// Made on first use, so that it exists before any file's first push.
TVarProcessor::TStackState& TVarProcessor::StackState() {
  static TStackState state;
  return state;
}

void TExpression::PushVarProcessor(TVarProcessor* vp) { TVarProcessor::StackState().Push(vp); }
void TExpression::PopVarProcessor() { TVarProcessor::StackState().Pop(); }
TVarProcessor* TExpression::VarProcessor() { return TVarProcessor::StackState().current; }
void TVarProcessor::SetUnavailableBuiltins(const TBuiltinSet& numbers) {
  StackState().unavailable = numbers;
}
const TBuiltinSet& TVarProcessor::UnavailableBuiltins() { return StackState().unavailable; }

// ---- Processor ----------------------------------------------------------------------------------

TVarProcessor::TVarProcessor() = default;

TVarProcessor::~TVarProcessor() {
  if (stackStateAlive) StackState().Forget(this);
}

TQXBObj* TVarProcessor::FindVariable(const std::string& name) {
  if (ownVariables_ == 0) return nullptr;
  for (auto it = variables_.rbegin(); it != variables_.rend(); ++it) {
    TQXBObj* obj = it->get();
    if (const auto* p = QXBObjAs<TIterParam>(obj); p != nullptr && p->Name() == name) {
      return obj;
    }
    if (const auto* v = QXBObjAs<TIndependentVar>(obj); v != nullptr && v->Name() == name) {
      return obj;
    }
  }
  return nullptr;
}

TQXBObj* TVarProcessor::FindQualified(const std::vector<std::string>& names) { return nullptr; }

TExpType TVarProcessor::VarType(TQXBObj* obj) {
  if (QXBObjAs<TIterParam>(obj) != nullptr) return TExpType::integerET;
  if (QXBObjAs<TIndependentVar>(obj) != nullptr) return TExpType::doubleET;
  return TExpType::undefET;
}

TExpType TVarProcessor::ElementType(TQXBObj* obj) {
  switch (VarType(obj)) {
    case TExpType::stringET:
      return TExpType::charET;
    case TExpType::vectorET:
    case TExpType::matrixET:
      return TExpType::doubleET;
    default:
      return TExpType::nullET;
  }
}

TTypeDefPtr TVarProcessor::VarTypeDef(TQXBObj* obj) { return {}; }
TTypeDefPtr TVarProcessor::ElementTypeDef(TQXBObj* obj) { return {}; }
TQXBObj* TVarProcessor::FindFunction(const std::string& name) { return nullptr; }
TExpType TVarProcessor::FunctionType(TQXBObj* fun) { return TExpType::nullET; }
TTypeDefPtr TVarProcessor::FunctionTypeDef(TQXBObj* fun) { return {}; }
TFormalParamList TVarProcessor::FunctionParams(TQXBObj* fun) { return {}; }

std::string TVarProcessor::VarName(TQXBObj* obj) {
  if (const auto* p = dynamic_cast<const TIterParam*>(obj)) return p->Name();
  if (const auto* v = dynamic_cast<const TIndependentVar*>(obj)) return v->Name();
  if (obj != nullptr && obj->Base() != nullptr) return "var" + ObjIdToText(obj->Id());
  return "?";
}

std::unique_ptr<TqxValue> TVarProcessor::VarValue(TQXBObj* obj) {
  if (const auto* p = dynamic_cast<const TIterParam*>(obj)) {
    return std::make_unique<TqxValue>(TVariant::FromInteger(p->IterValue));
  }
  if (const auto* v = dynamic_cast<const TIndependentVar*>(obj)) {
    return std::make_unique<TqxValue>(v->IndepValue);
  }
  return nullptr;
}

std::unique_ptr<TqxValue> TVarProcessor::CallFunction(TQXBObj* fun, TExpArgs args) {
  return nullptr;
}

std::int32_t TVarProcessor::MapBuiltin(std::int32_t n) { return n; }

void TVarProcessor::SetBasicObject(TQXBObj* obj) { basicObject_ = obj; }

namespace {

// The variables FindVariable answers itself.
bool IsOwnVariable(const TQXBObj* obj) {
  return QXBObjAs<TIterParam>(obj) != nullptr || QXBObjAs<TIndependentVar>(obj) != nullptr;
}

}  // namespace

void TVarProcessor::AddVariable(TQXBPtr<TQXBObj> obj) {
  if (IsOwnVariable(obj.get())) ++ownVariables_;
  variables_.push_back(std::move(obj));
}

TQXBPtr<TQXBObj> TVarProcessor::RemoveVariable(TQXBObj* obj) {
  auto it = std::find_if(variables_.begin(), variables_.end(),
                         [obj](const TQXBPtr<TQXBObj>& p) { return p.get() == obj; });
  if (it == variables_.end()) return {};
  untouched_ = std::min(untouched_, static_cast<std::size_t>(it - variables_.begin()));
  TQXBPtr<TQXBObj> taken = std::move(*it);
  variables_.erase(it);
  if (IsOwnVariable(taken.get())) --ownVariables_;
  return taken;
}

std::size_t TVarProcessor::TakeUntouchedVariables() {
  const std::size_t untouched = std::min(untouched_, variables_.size());
  untouched_ = SIZE_MAX;
  return untouched;
}

void TVarProcessor::AddFunction(TQXBPtr<TQXBObj> obj) { functions_.push_back(std::move(obj)); }

void TVarProcessor::SetIterParams(TIterParam* p1, TIterParam* p2) {
  iterParam1_ = p1;
  iterParam2_ = p2;
}

void TVarProcessor::ReportBadArgument(std::int32_t n, const TVariant& v) {
  std::string value;
  try {
    value = v.AsString();
  } catch (const std::exception&) {
    value = "?";
  }
  platform::ShowMessageBox(
      "Function " + BuiltinCodeName(n, 0) + " is not defined for argument " + value,
      "Invalid actual parameter", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
}

std::string TVarProcessor::JoinNames(const std::vector<std::string>& names) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += '.';
    s += names[i];
  }
  return s;
}

// ---- Independent variables and iteration parameters ---------------------------------------------

constinit const TQXBObjClass TIndependentVar::kClass{"TIndependentVar", &TqxbString::kClass,
                                                     &NewQXBInstance<TIndependentVar>};

TIndependentVar::TIndependentVar(TQXBase* base) : TqxbString(base) {}
TIndependentVar::~TIndependentVar() = default;

void TIndependentVar::Load() {
  TqxbString::Load();
  if (const std::size_t p = Value.find('$'); p != std::string::npos) Value.resize(p);
}

namespace {

// Gives a string object its stored text (name and suffix) for one write and its name back after
// it, also when the write raises.
class TSuffixScope {
 public:
  explicit TSuffixScope(std::string& text) : text_(text), name_(text) {
    text_ += kIndependentVarSuffix;
  }
  ~TSuffixScope() { text_ = std::move(name_); }
  TSuffixScope(const TSuffixScope&) = delete;
  TSuffixScope& operator=(const TSuffixScope&) = delete;

 private:
  std::string& text_;  // the object's text
  std::string name_;   // the name without the suffix
};

}  // namespace

void TIndependentVar::Store() {
  TSuffixScope scope(Value);
  TqxbString::Store();
}

void TIndependentVar::Insert() {
  TSuffixScope scope(Value);
  TqxbString::Insert();
}

constinit const TQXBObjClass TIterParam::kClass{"TIterParam", &TqxbString::kClass,
                                                &NewQXBInstance<TIterParam>};

TIterParam::TIterParam(TQXBase* base) : TqxbString(base) {}
TIterParam::~TIterParam() = default;

}  // namespace core

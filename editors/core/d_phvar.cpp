#include "editors/core/d_phvar.h"

#include "core/lang/qx_exp_nodes.h"
#include "model/classes/dc_obj.h"
#include "model/database/qxp_base.h"
#include "model/names/qx_var_decl.h"
#include "model/services/ide_services.h"
#include "model/statements/ide_obj.h"

namespace editors {

namespace {

platform::TMsgAnswer Box(const std::string& text, const std::string& caption,
                         platform::TMsgButtons buttons, platform::TMsgIcon icon) {
  return model::ShellServices().Messages->Show(text, caption, buttons, icon);
}

}  // namespace

TPhaseVarEditSession::TPhaseVarEditSession(model::TPhaseVar& var, model::TideDevClass* ownerClass,
                                           bool isNew, bool readOnly, bool fullCheck,
                                           TCheckRunner runCheck)
    : var_(var),
      ownerClass_(ownerClass),
      isNew_(isNew),
      readOnly_(readOnly),
      fullCheck_(fullCheck),
      runCheck_(std::move(runCheck)) {
  core::TQXBase& base = *var_.Base();
  if (ownerClass_ != nullptr) {
    scope_ = std::make_unique<model::TideClassVarProc>(*ownerClass_);
  } else {
    scope_ = std::make_unique<model::TprjVarProc>(dynamic_cast<model::tQXP&>(base));
  }
  if (core::IsObjId(var_.TypeDef)) {
    typeDef_ = core::LoadQXBObj<core::TTypeDef>(&base, var_.TypeDef);
    for (const auto& item : typeDef_->Items) literalIds_.push_back(item->Id());
  }
  if (core::IsObjId(var_.InitValue)) {
    value_ = core::TExpression::LoadExpression(&base, var_.InitValue);
  }
  startName_ = var_.Name->Value;
  if (!var_.Comment->Lines.empty()) startComment_ = var_.Comment->Lines.front();
  level_.emplace(base);
}

TPhaseVarEditSession::~TPhaseVarEditSession() = default;

std::string TPhaseVarEditSession::Caption() const {
  const core::TQXBObjClass* cls = &var_.ClassType();
  if (cls == &model::TConstant::kClass) return "Constant";
  if (cls == &model::TState::kClass) return "State";
  if (cls == &model::TInput::kClass) return "Input";
  if (cls == &model::TOutput::kClass) return "Output";
  if (cls == &model::TParameter::kClass) return "Parameter";
  return {};
}

std::string TPhaseVarEditSession::TypeText() const {
  return model::TideVar::TypeText(var_.TypeCode, typeDef_.get());
}

std::string TPhaseVarEditSession::ValueText() const {
  return value_ ? value_->GetText() : std::string();
}

std::unique_ptr<TTypeEditSession> TPhaseVarEditSession::BeginType(IInputQuery& query) {
  return std::make_unique<TTypeEditSession>(var_, var_.TypeCode, ownerClass_, var_.TypeDef, query);
}

// The value is deleted unless it is a literal a type definition lists: an enumerated value is the
// literal record of its definition itself, and deleting it would corrupt the enumeration.
void TPhaseVarEditSession::DropValue() {
  if (!value_) return;
  const core::TObjId id = value_->Id();
  bool shared = false;
  for (core::TObjId lit : literalIds_) shared = shared || core::ObjIdEqual32(lit, id);
  if (core::IsObjId(id) && !shared) value_->Delete();
  value_ = nullptr;
}

void TPhaseVarEditSession::MakeDefaultValue() {
  core::TQXBase* base = var_.Base();
  auto literal = [base](core::TExpType kind, const char* text) {
    auto lit = core::MakeQXBObj<core::TLiteral>(base);
    lit->SetValue(kind, text);
    lit->Insert();
    return core::TQXBPtr<core::TExpression>(std::move(lit));
  };
  switch (var_.TypeCode) {
    case 1: value_ = literal(core::TExpType::doubleET, "0"); break;
    case 2: case 3: case 4: value_ = literal(core::TExpType::byteET, "0"); break;
    case 5: case kCodeSignal: value_ = literal(core::TExpType::booleanET, "false"); break;
    case 6: value_ = literal(core::TExpType::stringET, ""); break;
    case 7: value_ = literal(core::TExpType::stringET, "a"); break;
    case kCodeEnumerated:
      if (typeDef_ && !typeDef_->Items.empty()) {
        auto& first = static_cast<core::TLiteral&>(*typeDef_->Items.front());
        auto copy = core::MakeQXBObj<core::TLiteral>(base);
        first.CopyTo(*copy);
        copy->SetId(first.Id());
        value_ = core::TQXBPtr<core::TExpression>(std::move(copy));
      }
      break;
    case kCodeVector: case kCodeMatrix: break;
    default: value_ = literal(core::TExpType::nullET, ""); break;
  }
}

void TPhaseVarEditSession::TypeChosen(TTypeEditSession& types) {
  var_.TypeCode = types.Code();
  var_.TypeDef = types.NewTypeDefId();
  typeDef_ = types.TakeTypeDef();
  if (typeDef_) {
    for (const auto& item : typeDef_->Items) literalIds_.push_back(item->Id());
  }
  typeChanged_ = true;
  const bool signal = var_.TypeCode == kCodeSignal;
  const core::TExpType vt =
      signal ? core::TExpType::booleanET : model::ModelTypeToExpType(var_.TypeCode);
  const bool fits = value_ && value_->IsCompatible(vt, signal ? nullptr : typeDef_.get());
  if (!fits) {
    DropValue();
    MakeDefaultValue();
  }
  var_.InitValue = value_ ? value_->Id() : core::NilObjId;
}

std::unique_ptr<TEnumValueChoice> TPhaseVarEditSession::BeginEnumValue() {
  std::vector<core::TLiteral*> literals;
  if (typeDef_) {
    for (auto& item : typeDef_->Items) literals.push_back(static_cast<core::TLiteral*>(item.get()));
  }
  return std::make_unique<TEnumValueChoice>(literals,
                                            dynamic_cast<const core::TLiteral*>(value_.get()));
}

std::unique_ptr<TValueEditSession> TPhaseVarEditSession::BeginValue() {
  // The value dialog owns the old value from here: a copy of it goes along.
  core::TQXBPtr<core::TExpression> current;
  if (value_ && core::IsObjId(value_->Id())) {
    current = core::TExpression::LoadExpression(var_.Base(), value_->Id());
  }
  return std::make_unique<TValueEditSession>(var_, std::move(current), scope_.get());
}

void TPhaseVarEditSession::ValueChosen(core::TQXBPtr<core::TExpression> value) {
  value_ = std::move(value);
  var_.InitValue = value_ ? value_->Id() : core::NilObjId;
  var_.Store();
  valueChanged_ = true;
}

bool TPhaseVarEditSession::CheckName() {
  std::string msg;
  if (!scope_->CheckNewIdent(var_)) {
    msg = scope_->ErrorText();
  } else if (model::TNamedObject* hidden = scope_->FindHidden(var_)) {
    msg = "This variable hides \"" + model::TTreeObj::ObjectText(hidden) +
          "\". If you want to do it use QXL-representation";
  }
  if (!msg.empty()) {
    Box(msg, "Invalid name", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    return false;
  }
  const std::string& name = var_.Name->Value;
  if (scope_->FindBuiltin(name) != 0) {
    return Box("There is predefined function with the name \"" + name +
                   "\". Do you want to use just this name ?",
               "Confirm", platform::TMsgButtons::YesNo, platform::TMsgIcon::Question) ==
           platform::TMsgAnswer::Yes;
  }
  return true;
}

bool TPhaseVarEditSession::CheckValue() {
  std::string msg;
  bool valid;
  {
    core::TVarProcessorScope scope(scope_.get());
    valid = model::TideVar::CheckInitialValue(var_, 0, msg);
  }
  if (!valid) {
    // Without a window the check shows nothing: its message is shown here.
    Box(msg, "Invalid value", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    return false;
  }
  const bool cycle =
      ownerClass_ != nullptr
          ? ownerClass_->CheckInitCycle(msg)
          : model::TprjVarProc::CheckConstantsCycle(dynamic_cast<model::tQXP&>(*var_.Base()), msg);
  if (cycle) {
    Box(msg, "Invalid initial value", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    return false;
  }
  return true;
}

TDialogEnd TPhaseVarEditSession::Ok(const std::string& name, const std::string& comment) {
  if (&var_.ClassType() == &model::TParameter::kClass && !value_) {
    Box("Initial value is obligatory for parameter", "There is not an initial value",
        platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    return TDialogEnd::StayOpen;
  }
  const bool commentChanged = !readOnly_ && comment != startComment_;
  if (commentChanged) var_.Comment->Lines = {comment};
  const bool nameChanged = !readOnly_ && name != startName_;
  if (nameChanged) {
    var_.Name->Value = name;
    if (!CheckName()) return TDialogEnd::StayOpen;
  }
  if (valueChanged_ && !CheckValue()) return TDialogEnd::StayOpen;
  if (!(nameChanged || typeChanged_ || valueChanged_ || commentChanged || isNew_)) {
    level_.reset();
    return TDialogEnd::Cancel;
  }
  var_.Store();
  if (fullCheck_ && runCheck_) {
    const bool port = dynamic_cast<model::TItfComp*>(&var_) != nullptr;
    const bool project = port || ownerClass_ == nullptr || ownerClass_->HasSubclasses();
    if (!runCheck_(project ? TCheckKind::Project : TCheckKind::Class)) return TDialogEnd::StayOpen;
  }
  level_->Commit();
  level_.reset();
  return TDialogEnd::Ok;
}

void TPhaseVarEditSession::Cancel() {
  level_.reset();
  var_.Load();
}

}  // namespace editors

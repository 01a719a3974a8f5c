/*
 * Builds a variable's type definition inside a temporary level of the variable's base, so that
 * Cancel undoes records deleted on the way. Show comes first: it loads the stored definition,
 * hands it to the pointer of its kind and notes the sizes that Ok compares. A choice sets the
 * code, points typeDef_ at the definition of that kind (null for a standard type) and rewrites the
 * type text. The literal and parameter methods ask the user, change the item list and rebuild the
 * text. Ok cancels, refuses, or stores typeDef_ and commits; then TakeTypeDef hands the definition
 * over.
 */
#include "editors/core/d_types.h"

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "model/classes/dc_obj.h"
#include "model/database/qxp_base.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"

namespace editors {

namespace {

platform::TMsgAnswer Box(const std::string& text, const std::string& caption,
                         platform::TMsgButtons buttons, platform::TMsgIcon icon) {
  return model::ShellServices().Messages->Show(text, caption, buttons, icon);
}

bool Confirm(const std::string& text) {
  return Box(text, "Confirm", platform::TMsgButtons::YesNo, platform::TMsgIcon::Question) ==
         platform::TMsgAnswer::Yes;
}

// An item without a valid id has no record to delete and is left alone. The object itself stays
// until the caller erases or replaces it.
void DeleteItem(core::TQXBObj& item) {
  if (core::IsObjId(item.Id())) item.Delete();
}

}  // namespace

TTypeEditSession::TTypeEditSession(model::TPhaseVar& var, std::uint16_t code,
                                   model::TideDevClass* ownerClass, core::TObjId typeDefId,
                                   IInputQuery& query)
    : base_(*var.Base()),
      query_(query),
      origCode_(code),
      origTypeDefId_(typeDefId),
      var_(var),
      ownerClass_(ownerClass),
      code_(code),
      newTypeDefId_(typeDefId) {
  level_.emplace(base_);
}

TTypeEditSession::~TTypeEditSession() = default;

bool TTypeEditSession::SignalPageShown() const {
  return dynamic_cast<const model::TItfComp*>(&var_) != nullptr;
}

void TTypeEditSession::Show() {
  // typeDef_ points at the loaded object, not at given_, so it stays valid when a case below moves
  // the ownership to the pointer of its kind.
  if (core::IsObjId(origTypeDefId_)) {
    given_ = core::LoadQXBObj<core::TTypeDef>(&base_, origTypeDefId_);
    typeDef_ = given_.get();
  }
  switch (code_) {
    case kCodeEnumerated:
      page_ = TTypePage::Enumerated;
      if (given_) enumDef_ = std::move(given_);
      ChooseEnumerated();
      break;
    case kCodeVector:
      page_ = TTypePage::Vector;
      if (given_) vectorDef_ = std::move(given_);
      // A size of 0 stands for a vector that is not fixed. A stored N of 3 gives fixed and size 3;
      // a stored 0 offers size 1, yet ChooseVector writes 0 back, so an untouched dialog still
      // counts as unchanged.
      if (vectorDef_) origRows_ = vectorDef_->N;
      vectorFixed_ = origRows_ != 0;
      vectorSize_ = vectorFixed_ ? origRows_ : 1;
      ChooseVector(vectorFixed_, vectorSize_);
      break;
    case kCodeMatrix:
      page_ = TTypePage::Matrix;
      if (given_) matrixDef_ = std::move(given_);
      if (matrixDef_) {
        origRows_ = matrixDef_->N;
        origCols_ = matrixDef_->M;
      }
      // One size other than 0 is enough for fixed: a stored 2 by 0 shows as fixed with 2 rows and
      // 0 columns.
      matrixFixed_ = origRows_ != 0 || origCols_ != 0;
      matrixRows_ = matrixFixed_ ? origRows_ : 1;
      matrixCols_ = matrixFixed_ ? origCols_ : 1;
      ChooseMatrix(matrixFixed_, matrixRows_, matrixCols_);
      break;
    case kCodeSignal:
      page_ = TTypePage::Signal;
      if (given_) signalDef_ = std::move(given_);
      signalTexts_.clear();
      if (signalDef_) {
        for (auto& item : signalDef_->Items) {
          if (auto* p = dynamic_cast<model::TSParam*>(item.get())) {
            signalTexts_.push_back(ParamText(*p));
          }
        }
      }
      ChooseSignal();
      break;
    default:
      for (std::uint16_t c : kStandardCodes) {
        if (c == code_) ChooseStandard(code_);
      }
      break;
  }
  initializing_ = false;
}

// The definition of a kind is made on first use and then kept, so a user who leaves a page and
// comes back finds the literals or parameters entered before.
core::TTypeDef& TTypeEditSession::KindDef(core::TQXBPtr<core::TTypeDef>& def, core::TExpType vt) {
  if (!def) def = core::MakeQXBObj<core::TTypeDef>(&base_);
  def->SetVT(vt);
  typeDef_ = def.get();
  return *def;
}

core::TQXBPtr<core::TTypeDef> TTypeEditSession::TakeTypeDef() {
  // typeDef_ is a plain pointer to what one of the four owns, so the owner is found by address. A
  // standard type, or a second call, gives an empty pointer.
  for (auto* def : {&matrixDef_, &vectorDef_, &enumDef_, &signalDef_}) {
    if (typeDef_ != nullptr && def->get() == typeDef_) {
      typeDef_ = nullptr;
      return std::move(*def);
    }
  }
  return nullptr;
}

void TTypeEditSession::WriteText() { typeText_ = model::TideVar::TypeText(code_, typeDef_); }

void TTypeEditSession::ChooseStandard(std::uint16_t code) {
  page_ = TTypePage::Standard;
  code_ = code;
  typeDef_ = nullptr;
  WriteText();
}

void TTypeEditSession::ChooseVector(bool fixed, std::int32_t size) {
  page_ = TTypePage::Vector;
  code_ = kCodeVector;
  auto& def = KindDef(vectorDef_, core::TExpType::vectorET);
  def.M = 1;
  def.N = fixed ? size : 0;
  WriteText();
}

void TTypeEditSession::ChooseMatrix(bool fixed, std::int32_t rows, std::int32_t cols) {
  page_ = TTypePage::Matrix;
  code_ = kCodeMatrix;
  auto& def = KindDef(matrixDef_, core::TExpType::matrixET);
  def.N = fixed ? rows : 0;
  def.M = fixed ? cols : 0;
  WriteText();
}

void TTypeEditSession::ChooseEnumerated() {
  page_ = TTypePage::Enumerated;
  BuildEnumeration();
}

void TTypeEditSession::BuildEnumeration() {
  code_ = kCodeEnumerated;
  KindDef(enumDef_, core::TExpType::enumET);
  WriteText();
}

void TTypeEditSession::ChooseSignal() {
  page_ = TTypePage::Signal;
  BuildSignal();
}

void TTypeEditSession::BuildSignal() {
  code_ = kCodeSignal;
  KindDef(signalDef_, core::TExpType::signalET);
  typeText_ = "signal";
  if (signalTexts_.empty()) return;
  typeText_ += " (";
  // Each closing semicolon is dropped and a separator put between the parameters: "a: double;" and
  // "b: integer;" give "signal (a: double; b: integer)". The work is done on a copy, so
  // signalTexts_ keeps the texts as entered.
  for (std::size_t k = 0; k < signalTexts_.size(); ++k) {
    std::string t = signalTexts_[k];
    if (!t.empty() && t.back() == ';') t.pop_back();
    if (k > 0) typeText_ += "; ";
    typeText_ += t;
  }
  typeText_ += ")";
}

std::vector<std::string> TTypeEditSession::LiteralTexts() const {
  std::vector<std::string> texts;
  if (!enumDef_) return texts;
  for (const auto& item : enumDef_->Items) {
    // An item that is not a literal gives an empty text instead of being skipped, so an index into
    // the result is also an index into Items.
    auto* lit = dynamic_cast<const core::TLiteral*>(item.get());
    texts.push_back(lit != nullptr ? lit->Text() : std::string());
  }
  return texts;
}

// Asks for a literal until it is an identifier (and, for a new one, a free name); false on Cancel.
bool TTypeEditSession::AskLiteral(std::string& text, bool checkName) {
  for (;;) {
    if (!query_.Query("Input the enumerated literal", "Identifier", text)) return false;
    if (!core::TScaner::IsIdentifier(text)) {
      Box("Identifier expected", "Illegal literal", platform::TMsgButtons::Ok,
          platform::TMsgIcon::Error);
      continue;
    }
    if (!checkName) return true;
    // The name check takes an object, so a constant that is not stored here carries the name. The
    // owner class decides if there is one, else the project's rule. A refused text goes into the
    // next query.
    auto probe = core::MakeQXBObj<model::TConstant>(&base_);
    probe->Name->Value = text;
    std::string msg;
    const bool ok = ownerClass_ != nullptr
                        ? ownerClass_->CheckNewName(*probe, 0, msg)
                        : model::TprjVarProc::CheckNewName(*probe, 0, msg);
    if (ok) return true;
    Box(msg, "Illegal literal", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
  }
}

bool TTypeEditSession::AddLiteral(int insertBefore) {
  std::string text;
  if (!AskLiteral(text, true)) return false;
  KindDef(enumDef_, core::TExpType::enumET);
  auto lit = core::MakeQXBObj<core::TLiteral>(&base_);
  lit->SetValue(core::TExpType::enumET, text);
  auto& items = enumDef_->Items;
  // With 3 literals, insertBefore 1 makes the new one the second; -1 or 3 appends it.
  const auto at = insertBefore >= 0 && insertBefore < static_cast<int>(items.size())
                      ? items.begin() + insertBefore
                      : items.end();
  items.insert(at, core::TQXBPtr<core::TQXBObj>(std::move(lit)));
  enumChanged_ = true;
  BuildEnumeration();
  return true;
}

bool TTypeEditSession::EditLiteral(int index) {
  if (!enumDef_ || index < 0 || index >= static_cast<int>(enumDef_->Items.size())) return false;
  auto* lit = dynamic_cast<core::TLiteral*>(enumDef_->Items[index].get());
  if (lit == nullptr) return false;
  std::string text = lit->Text();
  // The name is not checked for being free, so a literal confirmed as it was is accepted and still
  // counts as a change.
  if (!AskLiteral(text, false)) return false;
  lit->SetValue(core::TExpType::enumET, text);
  enumChanged_ = true;
  BuildEnumeration();
  return true;
}

bool TTypeEditSession::DeleteLiteral(int index) {
  if (!enumDef_ || index < 0 || index >= static_cast<int>(enumDef_->Items.size())) return false;
  if (!Confirm("Do you want to delete this enumerated literal ?")) return false;
  // The record is deleted before the item is erased, because erasing gives up the object that
  // DeleteItem needs.
  DeleteItem(*enumDef_->Items[index]);
  enumDef_->Items.erase(enumDef_->Items.begin() + index);
  enumChanged_ = true;
  BuildEnumeration();
  return true;
}

std::string TTypeEditSession::ParamText(const model::TSParam& param) const {
  core::TQXBPtr<core::TTypeDef> def;
  if (core::IsObjId(param.TypeDef)) def = core::LoadQXBObj<core::TTypeDef>(&base_, param.TypeDef);
  return param.Name->Value + ": " + model::TideVar::TypeText(param.TypeCode, def.get()) + ";";
}

// Asks for a parameter until its text parses; false on Cancel.
bool TTypeEditSession::AskSignalParam(std::string& text, core::TQXBPtr<model::TSParam>& param) {
  for (;;) {
    if (!query_.Query("Input definition of the signal parameter", "<identifier>: <type>", text)) {
      return false;
    }
    // The resolver is the owner class's, else the project's, and stays null when the base is not a
    // project. Declared outside the try block, it outlives the scope that uses it.
    std::unique_ptr<model::TideVarProc> vp;
    if (ownerClass_ != nullptr) {
      vp = std::make_unique<model::TideClassVarProc>(*ownerClass_);
    } else if (auto* prj = dynamic_cast<model::tQXP*>(&base_)) {
      vp = std::make_unique<model::TprjVarProc>(*prj);
    }
    try {
      core::TStringScaner scanner(0xE000);
      scanner.SetText(text);
      core::TVarProcessorScope scope(vp.get());
      model::TVarDefProc parser(&base_, &scanner);
      param = parser.ParseSignalParam(&var_);
      if (param) return true;
    } catch (const std::exception& e) {
      Box(e.what(), "Invalid formal parameter", platform::TMsgButtons::Ok,
          platform::TMsgIcon::Error);
    }
  }
}

bool TTypeEditSession::AddSignalParam(int insertBefore) {
  std::string text;
  core::TQXBPtr<model::TSParam> param;
  if (!AskSignalParam(text, param)) return false;
  KindDef(signalDef_, core::TExpType::signalET);
  auto& items = signalDef_->Items;
  const int n = static_cast<int>(items.size());
  // One position serves both lists: parameter k and signalTexts_[k] must stay side by side, as
  // editing and deleting use one index for both.
  const int at = insertBefore >= 0 && insertBefore < n ? insertBefore : n;
  items.insert(items.begin() + at, core::TQXBPtr<core::TQXBObj>(std::move(param)));
  signalTexts_.insert(signalTexts_.begin() + at, text);
  signalChanged_ = true;
  BuildSignal();
  return true;
}

bool TTypeEditSession::EditSignalParam(int index) {
  if (!signalDef_ || index < 0 || index >= static_cast<int>(signalDef_->Items.size())) {
    return false;
  }
  std::string text = signalTexts_[index];
  core::TQXBPtr<model::TSParam> param;
  if (!AskSignalParam(text, param)) return false;
  // The parsed parameter is a new object, so the old one's record is deleted first; otherwise it
  // would stay behind in the store.
  DeleteItem(*signalDef_->Items[index]);
  signalDef_->Items[index] = core::TQXBPtr<core::TQXBObj>(std::move(param));
  signalTexts_[index] = text;
  signalChanged_ = true;
  BuildSignal();
  return true;
}

bool TTypeEditSession::DeleteSignalParam(int index) {
  if (!signalDef_ || index < 0 || index >= static_cast<int>(signalDef_->Items.size())) {
    return false;
  }
  if (!Confirm("Do you want to delete this parameter of the signal ?")) return false;
  DeleteItem(*signalDef_->Items[index]);
  signalDef_->Items.erase(signalDef_->Items.begin() + index);
  signalTexts_.erase(signalTexts_.begin() + index);
  signalChanged_ = true;
  BuildSignal();
  return true;
}

TDialogEnd TTypeEditSession::Ok() {
  // A different code is a change by itself; within one kind the sizes or the edit flags decide. A
  // vector of 3 set to 5 and back to 3 is unchanged, but a literal added and deleted again counts
  // as a change.
  bool changed = code_ != origCode_;
  if (!changed) {
    switch (code_) {
      case kCodeEnumerated: changed = enumChanged_; break;
      case kCodeVector: changed = typeDef_ && typeDef_->N != origRows_; break;
      case kCodeMatrix:
        changed = typeDef_ && (typeDef_->N != origRows_ || typeDef_->M != origCols_);
        break;
      case kCodeSignal: changed = signalChanged_; break;
      default: break;
    }
  }
  if (!changed) {
    Cancel();
    return TDialogEnd::Cancel;
  }
  if (code_ == kCodeEnumerated && (!typeDef_ || typeDef_->Items.empty())) {
    Box("There are no literals", "Illegal enumerated type", platform::TMsgButtons::Ok,
        platform::TMsgIcon::Error);
    return TDialogEnd::StayOpen;
  }
  if (typeDef_ && core::IsObjId(typeDef_->Id()) && core::ObjIdEqual32(typeDef_->Id(), origTypeDefId_)) {
    // Edited in place: the old record goes. Only its memo and name are deleted here: the
    // literals and parameters it still lists are this definition's and are stored again under
    // their own ids (those deleted in the dialog are gone already).
    auto memo = core::MakeQXBObj<core::TqxbAMemo>(&base_);
    memo->SetId(origTypeDefId_);
    memo->Delete();
  }
  // Nil is the answer for a type without a definition: a standard one, or a signal without
  // parameters, whose definition is not stored.
  newTypeDefId_ = core::NilObjId;
  if (code_ == kCodeSignal && typeDef_ && typeDef_->Items.empty()) typeDef_ = nullptr;
  if (typeDef_) {
    typeDef_->Insert();
    newTypeDefId_ = typeDef_->Id();
  }
  // Commit must come before the reset, since ending the scope without it cancels the level.
  level_->Commit();
  level_.reset();
  return TDialogEnd::Ok;
}

void TTypeEditSession::Cancel() { level_.reset(); }

}  // namespace editors

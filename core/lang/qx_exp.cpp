// The expression node base class: its slots, the message table of the expression error, the
// printing switches and the field-kind map. Core layer (unit qx_exp); stored trees are in
// qx_exp_store.cpp, the compatibility rules in qx_exp_types.cpp, the current-processor stack in
// qx_vt.cpp.
#include "core/lang/qx_exp.h"

#include <array>

#include "core/lang/qx_typedef.h"

namespace core {

// Supplies the neutral behaviour that expression nodes inherit and the process-wide state that
// steers their printing. Three Boolean switches and a list of part functions sit behind static
// accessors, and TExpDialectScope changes the two dialect switches for a limited time. A bare
// TExpression with an id acts as a handle: asked for its text, it loads the stored tree and passes
// the question on. Errors go out as TExpError with a text from the message table.
TExpError::~TExpError() = default;

namespace {

// Message texts of the expression error, by code.
constexpr std::array<std::string_view, kLastExpMessage + 1> kExpMessages{
    "Invalid expression",
    "Impossible lexem =>",
    "Invalid brackets number",
    "Type mismatch",
    "Unknown identifier =>",
    "Invalid actual parameters list",
    "Not enough actual parameters",
    "Too many actual parameters",
    "Incompatible type of the actual parameter",
    "Invalid matrix literal",
    "All components of a vector or matrix must be a number",
    "All rows in a matrix must have the same number of the columns",
    "Invalid index",
    "Integer type of index expected",
    "Index out of bounds",
    "The matrices must have equal size",
    "Columns number of the first matrix must be equal the rows number of the second matrix",
    "Invalid literal",
    "Invalid matrix",
    "Matrix has invalid element",
    "Invalid function call",
    "Invalid qualified identifier",
    "Invalid conditional expression",
    "Invalid iterative literal",
    "Invalid index range",
    "Conditional expression can not be used here",
    "Iterative literal can not be used here",
    "Identifier expected",
    "Function is not available in this version =>",
};

// Printing switches; process-wide, one thread at a time.
bool pascalMode = false;
bool javaMode = false;
bool checkBounds = false;
bool splitLong = false;
// Outlives any one expression: turning splitting off, also by the end of a TExpSplitScope, leaves
// the entries here until someone empties the list.
std::vector<TExpression::TPartFunction> partFunctions;

}  // namespace

std::string_view ExpMessages(int code) {
  // Codes are indexes into the table, so 28 is the last of 29 entries; -1 or 29 gives an empty
  // view. The views point at literals and stay valid for the whole run.
  if (code < 0 || code > kLastExpMessage) return {};
  return kExpMessages[static_cast<std::size_t>(code)];
}

// Error(3) throws "Type mismatch". A code outside the table still throws, with an empty message.
void TExpression::Error(int code) { throw TExpError(std::string(ExpMessages(code))); }

// ---- Switches -----------------------------------------------------------------------------------

void TExpression::SetPascalMode(bool value) { pascalMode = value; }
bool TExpression::GetPascalMode() { return pascalMode; }
void TExpression::SetJavaMode(bool value) { javaMode = value; }
bool TExpression::GetJavaMode() { return javaMode; }
void TExpression::SetCheckBounds(bool value) { checkBounds = value; }
bool TExpression::GetCheckBounds() { return checkBounds; }
void TExpression::SetSplitLongExpressions(bool value) { splitLong = value; }
bool TExpression::GetSplitLongExpressions() { return splitLong; }
// Returned by reference so that callers can add entries and clear the list in place.
std::vector<TExpression::TPartFunction>& TExpression::PartFunctions() { return partFunctions; }

TExpDialect TExpression::Dialect() {
  // Pascal is tested first, so it wins when both switches are on.
  if (pascalMode) return TExpDialect::Pascal;
  if (javaMode) return TExpDialect::Java;
  return TExpDialect::Model;
}

// The old switches are saved in the initialiser list, before the body overwrites them. Both are
// assigned each time, so Model turns both off and Java also turns Pascal off.
TExpDialectScope::TExpDialectScope(TExpDialect dialect) : pascal_(pascalMode), java_(javaMode) {
  pascalMode = dialect == TExpDialect::Pascal;
  javaMode = dialect == TExpDialect::Java;
}

// Puts back the two switches rather than a dialect, so a state with both on returns unchanged.
// Nested scopes must end in reverse order, as local objects do.
TExpDialectScope::~TExpDialectScope() {
  pascalMode = pascal_;
  javaMode = java_;
}

// Several kinds share one type, so the kind cannot be recovered from the result: 6 and 24 both
// give doubleET. An unlisted kind such as 0 or 29 gives nullET and raises nothing.
TExpType TExpression::FieldKindToExpType(std::uint8_t kind) {
  switch (kind) {
    case 1:
    case 23:
      return TExpType::shortET;
    case 2:
      return TExpType::byteET;
    case 3:
    case 4:
    case 28:
      return TExpType::integerET;
    case 5:
      return TExpType::booleanET;
    case 6:
    case 7:
    case 8:
    case 22:
    case 24:
      return TExpType::doubleET;
    case 9:
    case 11:
      return TExpType::stringET;
    case 10:
      return TExpType::charET;
    default:
      return TExpType::nullET;
  }
}

// ---- Node base class ----------------------------------------------------------------------------

constinit const TQXBObjClass TExpression::kClass{"TExpression", &TQXBObj::kClass,
                                                 &NewQXBInstance<TExpression>};

TExpression::TExpression(TQXBase* base) : TQXBObj(base) {}
TExpression::~TExpression() = default;

// Storing a bare handle therefore leaves the record behind its id untouched.
void TExpression::Store() {}

void TExpression::Insert() {
  if (Base() == nullptr) return;
  for (TQXBPtr<TQXBObj>& obj : ownedObjects_) {
    // Objects that already have an id are skipped, so a repeated call does not insert them twice.
    // Entries of the list must not be empty, as each is dereferenced.
    if (IsNilObjId(obj->Id())) obj->Insert();
  }
}

std::string TExpression::GetText() const {
  if (IsNilObjId(Id()) || Base() == nullptr) return {};
  // The tree is loaded afresh on each call and released on return, so a caller that needs the text
  // repeatedly should keep it.
  TQXBPtr<TExpression> tree = LoadExpression(Base(), Id());
  // A stored node always loads as a node class; a bare handle would ask itself again.
  if (!tree || &tree->ClassType() == &kClass) return {};
  return tree->GetText();
}

// A class whose GetText is built on AppendText must override this one as well, or the two would
// call each other without end.
void TExpression::AppendText(std::string& out) const { out += GetText(); }

// Unlike GetText, this default and those below do not load the stored tree: a bare handle prints
// its expression but answers an empty value, false or nullET here. Use LoadExpression to get a
// node that can answer.
std::unique_ptr<TqxValue> TExpression::Evaluate() const { return std::make_unique<TqxValue>(); }
bool TExpression::DependsOn(const TQXBObj* obj) const { return false; }
TExpType TExpression::ResultType() const { return TExpType::nullET; }
TTypeDefPtr TExpression::ResultTypeDef() const { return {}; }
bool TExpression::Check() { return true; }
bool TExpression::GetLiteralText(std::string& text) const { return false; }
void TExpression::SetEnumIndex(std::int32_t index) {}
TQXBObj* TExpression::RefVariable() const { return nullptr; }

// Static and taking a pointer, so that an absent operand can be passed as nullptr and gives the
// nil id.
TObjId TExpression::IdOf(const TExpression* e) { return e != nullptr ? e->Id() : NilObjId; }

}  // namespace core

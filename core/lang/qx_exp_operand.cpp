// The operand nodes: literals, matrix literals, variable references and indexed variables, and
// the parser element. Core layer (unit qx_exp); calls are in qx_exp_call.cpp.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "core/lang/qx_exp_impl.h"
#include "core/util/qx_date.h"
#include "platform/cp1251.h"

namespace core {

using exp_impl::CreateBody;
using exp_impl::DeleteBody;
using exp_impl::GetU32;
using exp_impl::PutU32;
using exp_impl::ReadBody;
using exp_impl::WriteBody;

namespace {

// A size of a definition as a count: 0 for unknown (negative, or a size that gives no value).
std::int32_t KnownSize(std::int32_t (TTypeDef::*size)() const, const TTypeDef& def) {
  // A definition that throws while working out its size counts as unknown, so callers get a plain
  // 0 instead of an exception.
  try {
    return std::max((def.*size)(), 0);
  } catch (const std::exception&) {
    return 0;
  }
}

// "var" and the id's text for a stored object, "?" for anything else: a variable's name without
// a processor.
std::string NameWithoutProcessor(const TQXBObj* obj, TObjId id) {
  if (obj != nullptr && obj->Base() != nullptr) return "var" + ObjIdToText(obj->Id());
  // The id is used only when there is no object. An object without a base gives "?" even if the id
  // is valid.
  if (obj == nullptr && IsObjId(id)) return "var" + ObjIdToText(id);
  return "?";
}

// A Pascal string literal: apostrophes doubled, control characters written as #nn between the
// quoted pieces.
std::string PascalString(const std::string& text) {
  std::string s;
  // open tells whether a quoted piece is under way. The text it's followed by a line feed becomes
  // 'it''s'#10: the quote closes before #10 and is not reopened, because no printable character
  // follows.
  bool open = false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32) {
      if (open) s += '\'';
      open = false;
      s += '#' + std::to_string(u);
    } else {
      if (!open) s += '\'';
      open = true;
      s += c;
      if (c == '\'') s += '\'';
    }
  }
  if (open) s += '\'';
  // Text without characters never opens a quote, so the empty literal has to be written out here.
  return s.empty() ? "''" : s;
}

// A Java string literal with backslash escapes.
std::string JavaString(const std::string& text) {
  static const char* const kHex = "0123456789abcdef";
  std::string s = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        if (u < 32) {
          s += "\\u00";
          s += kHex[u >> 4];
          s += kHex[u & 15];
        } else {
          s += c;
        }
    }
  }
  return s + "\"";
}

}  // namespace

// ---- Parser element -----------------------------------------------------------------------------

TExpElem::TExpElem(std::uint8_t kind, const TTypeDef* typeDef, TExpType expType,
                   TExpression* expression)
    : Kind(kind), Expression(expression), ExpType(expType) {
  // Without a definition TypeDef stays unset. Otherwise the element gets its own definition with a
  // null base, holding only the type, the name and the sizes, and unknown sizes become 0.
  if (typeDef == nullptr) return;
  TypeDef = MakeQXBObj<TTypeDef>(nullptr);
  TypeDef->SetVT(typeDef->VT());
  TypeDef->Name = typeDef->Name;
  TypeDef->N = KnownSize(&TTypeDef::Rows, *typeDef);
  TypeDef->M = KnownSize(&TTypeDef::Cols, *typeDef);
}

// ---- Literal ------------------------------------------------------------------------------------

constinit const TQXBObjClass TLiteral::kClass{"TLiteral", &TExpression::kClass,
                                              &NewQXBInstance<TLiteral>};

TLiteral::TLiteral(TQXBase* base) : TExpression(base) {}
TLiteral::~TLiteral() = default;

std::uint8_t TLiteral::GetUserDescr() const {
  return static_cast<std::uint8_t>(TExpNodeKind::nkLiteral);
}

// Replaces kind and text only. enumIndex_ keeps its old value, so an enumeration literal also
// needs SetEnumIndex.
void TLiteral::SetValue(TExpType kind, std::string text) {
  kind_ = kind;
  text_ = std::move(text);
}

void TLiteral::CopyTo(TQXBObj& dest) const {
  TExpression::CopyTo(dest);
  auto& d = dynamic_cast<TLiteral&>(dest);
  d.kind_ = kind_;
  d.enumIndex_ = enumIndex_;
  d.text_ = text_;
}

// Builds the stored form: a kind byte, a length byte, then the text. An enumeration puts its index
// in front, so index 3 with the text red is stored as 3:red with length 5.
std::vector<std::uint8_t> TLiteral::Body() const {
  const std::string s =
      kind_ == TExpType::enumET ? std::to_string(enumIndex_) + ":" + text_ : text_;
  // The length has only one byte in the body, and the limit applies to the text with the
  // enumeration prefix included.
  if (s.size() > kMaxShortStr) Error(17);
  std::vector<std::uint8_t> body(2 + s.size());
  body[0] = static_cast<std::uint8_t>(kind_);
  body[1] = static_cast<std::uint8_t>(s.size());
  std::copy(s.begin(), s.end(), body.begin() + 2);
  return body;
}

void TLiteral::Load() {
  if (Base() == nullptr || IsNilObjId(Id())) return;
  exp_impl::TLoadScope scope;
  const std::vector<std::uint8_t> body = ReadBody(*this, -1);
  // The size is tested before body[1] is read, then again against the length that byte announces.
  // Bytes after the announced text are ignored.
  if (body.size() < 2 || body.size() < 2u + body[1]) Base()->Error(kErrExpression);
  kind_ = static_cast<TExpType>(body[0]);
  text_.assign(reinterpret_cast<const char*>(body.data()) + 2, body[1]);
  enumIndex_ = -1;
  // Undoes the prefix written by Body: for 3:red the colon is at 1, so "3" becomes the index and
  // erasing two characters leaves red. The first colon is the separator, so the enumeration text
  // may itself contain colons.
  if (kind_ == TExpType::enumET) {
    const std::size_t p = text_.find(':');
    enumIndex_ = StrToInt(std::string_view(text_).substr(0, p == std::string::npos ? 0 : p));
    text_.erase(0, p + 1);
  }
}

void TLiteral::Store() {
  if (Base() == nullptr) return;
  // A nil id means the literal has not been stored yet, so there is no body to overwrite and
  // Insert creates one.
  if (IsNilObjId(Id())) return Insert();
  WriteBody(*this, Body());
}

void TLiteral::Insert() {
  if (Base() == nullptr) return;
  TExpression::Insert();
  CreateBody(*this, Body());
}

void TLiteral::Delete() {
  if (Base() != nullptr) DeleteBody(*this);
}

std::string TLiteral::GetText() const {
  const TExpDialect dialect = Dialect();
  switch (kind_) {
    case TExpType::realET:
    case TExpType::floatET:
    case TExpType::doubleET: {
      // Pascal output must stay a real literal even when the text looks like an integer: "5."
      // becomes 5.0E0 and "2" becomes 2E0, while "1.5e3" already has an exponent and is left
      // alone.
      if (dialect != TExpDialect::Pascal) return text_;
      std::string s = text_;
      if (!s.empty() && s.back() == '.') s += '0';
      if (s.find_first_of("Ee") == std::string::npos) s += "E0";
      return s;
    }
    case TExpType::booleanET:
      return platform::Lower1251(text_);
    case TExpType::enumET: {
      TVarProcessor* vp = VarProcessor();
      if (dialect == TExpDialect::Pascal && vp != nullptr) {
        // In Pascal the processor chooses the name of an enumeration value and is given the
        // literal itself. The cast is there because this method is const and VarName takes a
        // pointer to a non-const object.
        return vp->VarName(const_cast<TLiteral*>(this));
      }
      return text_;
    }
    case TExpType::charET:
    case TExpType::stringET: {
      if (dialect == TExpDialect::Pascal) return PascalString(text_);
      if (dialect == TExpDialect::Java) return JavaString(text_);
      const char q = TScaner::QuoteChar();
      // Nothing escapes a quote inside a string of the modelling language.
      if (text_.find(q) != std::string::npos) Error(17);
      return q + text_ + q;
    }
    default:
      return text_;
  }
}

std::unique_ptr<TqxValue> TLiteral::Evaluate() const {
  // Enumerations are handled first because their value needs the index as well as the text.
  if (kind_ == TExpType::enumET) return std::make_unique<TqxEnumValue>(enumIndex_, text_);
  try {
    return TqxValue::CreateFromText(text_, kind_);
  } catch (const EConvertError&) {
    // Text that does not convert to its kind gives no value instead of an exception. Check relies
    // on this to report a malformed literal.
    return nullptr;
  }
}

TExpType TLiteral::ResultType() const { return kind_; }

bool TLiteral::Check() {
  const bool quoted = kind_ == TExpType::charET || kind_ == TExpType::stringET;
  // The same quote rule as in GetText, applied early so that a literal which cannot be written
  // back is refused when it is checked.
  if (quoted && text_.find(TScaner::QuoteChar()) != std::string::npos) Error(17);
  if (!TExpression::Check() || !Evaluate()) Error(17);
  return true;
}

bool TLiteral::GetLiteralText(std::string& text) const {
  text = text_;
  return true;
}

void TLiteral::SetEnumIndex(std::int32_t index) { enumIndex_ = index; }

// Turns an integer literal, decimal or hexadecimal with a leading $, into decimal text of any
// length. "$FF" gives "255" and "-$10" gives "-16". Decimal input comes back as it was, with its
// sign and leading zeros. Anything else, such as a lone sign or a lone $, gives an empty string.
std::string TLiteral::IntLiteralDecimal(std::string_view s) {
  std::string_view digits = s;
  std::string sign;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    sign = digits.front();
    digits.remove_prefix(1);
  }
  const bool hex = !digits.empty() && digits.front() == '$';
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return {};
  if (!hex) {
    const bool decimal =
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return decimal ? std::string(s) : std::string();
  }
  // Base 10^9 limbs, least significant first; each hexadecimal digit multiplies by 16 and adds.
  constexpr std::uint32_t kLimb = 1000000000;
  // Starting with one zero limb makes "$0" come out as "0" and means limbs.back() always exists.
  std::vector<std::uint32_t> limbs{0};
  for (const char c : digits) {
    std::uint64_t carry;
    if (c >= '0' && c <= '9')
      carry = static_cast<std::uint64_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      carry = static_cast<std::uint64_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      carry = static_cast<std::uint64_t>(c - 'a' + 10);
    else
      return {};
    for (std::uint32_t& limb : limbs) {
      // The product needs 64 bits: 999999999 * 16 + 15 is 15999999999. Divided by the limb base it
      // leaves a carry of at most 15, which fits the next step.
      const std::uint64_t v = static_cast<std::uint64_t>(limb) * 16 + carry;
      limb = static_cast<std::uint32_t>(v % kLimb);
      carry = v / kLimb;
    }
    // The number outgrew its limbs. For $3B9ACA00 the last digit turns 62500000 into 1000000000,
    // which leaves 0 in the first limb and a new limb of 1.
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  std::string text = sign + std::to_string(limbs.back());
  for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
    const std::string part = std::to_string(*it);
    // Every limb below the top one stands for exactly nine digits, so its leading zeros must be
    // restored. The limbs 0 and 1 give "1" followed by "000000000".
    text += std::string(9 - part.size(), '0') + part;
  }
  return text;
}

// Picks the narrowest type that holds the literal: 200 is byteET, -1 and 256 are shortET, 40000 is
// intET and 3000000000 is realET. nullET means the text is not an integer literal.
TExpType TLiteral::IntLiteralType(std::string_view s) {
  if (s.find('$') != std::string_view::npos) {
    const std::string decimal = IntLiteralDecimal(s);
    // The converted text has no $ left, so this recursion goes one level deep. $FFFFFFFF becomes
    // 4294967295 and is therefore a real.
    return decimal.empty() ? TExpType::nullET : IntLiteralType(decimal);
  }
  std::int32_t v = 0;
  if (!TryStrToInt(s, v)) {
    // Decimal digits (with an optional sign) beyond 32 bits: a real, as the edges of the range.
    std::string_view digits = s;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
      digits.remove_prefix(1);
    const bool decimal = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    return decimal ? TExpType::realET : TExpType::nullET;
  }
  if (v >= 0 && v <= 255) return TExpType::byteET;
  if (v >= -32768 && v <= 32767) return TExpType::shortET;
  // The integer range is kept symmetric, so -2147483648 falls through to realET although it fits
  // 32 bits.
  if (v >= -2147483647) return TExpType::intET;
  return TExpType::realET;
}

// ---- Matrix literal -----------------------------------------------------------------------------

constinit const TQXBObjClass TMatrix::kClass{"TMatrix", &TExpression::kClass,
                                             &NewQXBInstance<TMatrix>};

// The definition exists from the start, because the other methods use typeDef_ without testing it.
TMatrix::TMatrix(TQXBase* base) : TExpression(base), typeDef_(MakeQXBObj<TTypeDef>(base)) {}
TMatrix::~TMatrix() = default;

std::uint8_t TMatrix::GetUserDescr() const {
  return static_cast<std::uint8_t>(TExpNodeKind::nkMatrix);
}

void TMatrix::SetElements(std::int32_t n, std::int32_t m,
                          std::vector<std::vector<TQXBPtr<TExpression>>> rows) {
  // The whole input is checked before anything changes, so refused rows leave the old elements in
  // place. There must be n rows of m elements each, none of them null.
  if (n < 0 || m < 0 || rows.size() != static_cast<std::size_t>(n)) Error(11);
  for (const auto& row : rows) {
    if (row.size() != static_cast<std::size_t>(m)) Error(11);
    for (const TQXBPtr<TExpression>& e : row) {
      if (!e) Error(9);
    }
  }
  ClearElements();
  n_ = n;
  m_ = m;
  for (auto& row : rows) {
    // The elements are moved into one row-major list, which is the order that Element, the text
    // and the stored body rely on.
    for (auto& e : row) elements_.push_back(std::move(e));
  }
  typeDef_->N = n;
  typeDef_->M = m;
  // ResultType looks at m_, so this must come after the new column count is set.
  typeDef_->SetVT(ResultType());
}

TExpression* TMatrix::Element(std::int32_t i, std::int32_t j) const {
  // Indexes start at 1, and a position outside the matrix gives null. In a 2 by 3 matrix, (2,1)
  // maps to 1 * 3 + 0, the fourth element of the list.
  if (i < 1 || i > n_ || j < 1 || j > m_) return nullptr;
  return elements_[static_cast<std::size_t>((i - 1) * m_ + (j - 1))].get();
}

// The counts are reset together with the list so that Element cannot index into an empty vector.
// The sizes in typeDef_ are left as they were.
void TMatrix::ClearElements() {
  elements_.clear();
  n_ = 0;
  m_ = 0;
}

void TMatrix::CopyTo(TQXBObj& dest) const {
  TExpression::CopyTo(dest);
  auto& d = dynamic_cast<TMatrix&>(dest);
  typeDef_->CopyTo(*d.typeDef_);
  d.ClearElements();
  for (const TQXBPtr<TExpression>& e : elements_) {
    // Elements are duplicated into the base of the destination, so the two matrices do not share
    // operand nodes.
    d.elements_.push_back(e ? e->Duplicate(d.Base()) : TQXBPtr<TExpression>());
  }
  d.n_ = n_;
  d.m_ = m_;
}

void TMatrix::Load() {
  if (Base() == nullptr || IsNilObjId(Id())) return;
  exp_impl::TLoadScope scope;
  ClearElements();
  const std::vector<std::uint8_t> body = ReadBody(*this, -1);
  if (body.size() < 4) Base()->Error(kErrExpression);
  // The body starts with the id of the definition. It has to be loaded first because the matrix
  // sizes are kept there and not in the body.
  typeDef_ = MakeQXBObj<TTypeDef>(Base());
  typeDef_->SetId(GetU32(body, 0));
  typeDef_->Load();
  const std::int64_t n = typeDef_->N;
  const std::int64_t m = typeDef_->M;
  // One four-byte id for the definition and one for each element: a 2 by 3 matrix needs 4 * (6 +
  // 1) = 28 bytes. The 64-bit sizes keep the product from overflowing 32 bits.
  if (n < 0 || m < 0 || static_cast<std::int64_t>(body.size()) != 4 * (n * m + 1)) {
    Base()->Error(kErrExpression);
  }
  // Elements are collected in a local list and taken over only when all have loaded. Until then
  // the matrix stays empty, with counts of 0.
  std::vector<TQXBPtr<TExpression>> elements;
  for (std::size_t at = 4; at < body.size(); at += 4) {
    TQXBPtr<TExpression> e = exp_impl::LoadOperand(Base(), GetU32(body, at));
    if (!e) Base()->Error(kErrExpression);
    elements.push_back(std::move(e));
  }
  elements_ = std::move(elements);
  n_ = static_cast<std::int32_t>(n);
  m_ = static_cast<std::int32_t>(m);
}

void TMatrix::Store() {
  if (Base() == nullptr) return;
  if (IsNilObjId(Id())) return Insert();
  // Only the ids are rewritten here. Changes inside the definition or the elements have to be
  // stored through those objects.
  std::vector<std::uint8_t> body;
  PutU32(body, typeDef_->Id());
  for (const TQXBPtr<TExpression>& e : elements_) PutU32(body, IdOf(e.get()));
  WriteBody(*this, body);
}

void TMatrix::Insert() {
  if (Base() == nullptr) return;
  TExpression::Insert();
  typeDef_->Insert();
  std::vector<std::uint8_t> body;
  PutU32(body, typeDef_->Id());
  for (TQXBPtr<TExpression>& e : elements_) {
    // An element must have an id before the body can refer to it, so new ones are inserted first.
    // Those already stored keep their id.
    if (IsNilObjId(e->Id())) e->Insert();
    PutU32(body, e->Id());
  }
  CreateBody(*this, body);
}

void TMatrix::Delete() {
  if (Base() == nullptr) return;
  // The elements and the definition belong to the matrix and go with it. The definition is deleted
  // only if it has a real id, which it lacks in a matrix that was never stored.
  for (TQXBPtr<TExpression>& e : elements_) e->Delete();
  if (IsObjId(typeDef_->Id())) typeDef_->Delete();
  DeleteBody(*this);
}

std::string TMatrix::GetPascalText() const {
  std::string s;
  AppendPascalText(s);
  return s;
}

void TMatrix::AppendPascalText(std::string& out) const {
  // A single column needs no sizes: ToVector([a,b]). Other shapes pass them, because the elements
  // follow as one flat list: ToMatrix(2,2,[a,b,c,d]).
  out += m_ == 1 ? "ToVector([" : "ToMatrix(" + std::to_string(n_) + "," + std::to_string(m_) + ",[";
  for (std::size_t k = 0; k < elements_.size(); ++k) {
    if (k > 0) out += ',';
    elements_[k]->AppendText(out);
  }
  out += "])";
}

std::string TMatrix::GetText() const {
  std::string s;
  AppendText(s);
  return s;
}

void TMatrix::AppendText(std::string& out) const {
  if (Dialect() == TExpDialect::Pascal) {
    AppendPascalText(out);
    return;
  }
  // The modelling language separates rows with semicolons and columns with commas, as in [a,b;
  // c,d].
  out += '[';
  for (std::int32_t i = 1; i <= n_; ++i) {
    if (i > 1) out += "; ";
    for (std::int32_t j = 1; j <= m_; ++j) {
      if (j > 1) out += ',';
      Element(i, j)->AppendText(out);
    }
  }
  out += ']';
}

std::unique_ptr<TqxValue> TMatrix::Evaluate() const {
  TVarArray a = TVarArray::Matrix(n_, m_);
  for (std::int32_t i = 1; i <= n_; ++i) {
    for (std::int32_t j = 1; j <= m_; ++j) {
      const std::unique_ptr<TqxValue> v = Element(i, j)->Evaluate();
      // One element without a value, or with one that is not a number, leaves the whole matrix
      // without a value.
      if (!v || !NumberTypes.Contains(v->ValType())) return nullptr;
      a.Put(i, j, v->Value());
    }
  }
  return std::make_unique<TqxMatrixValue>(TVariant::FromArray(std::move(a)));
}

bool TMatrix::DependsOn(const TQXBObj* obj) const {
  return std::any_of(elements_.begin(), elements_.end(),
                     [obj](const TQXBPtr<TExpression>& e) { return e->DependsOn(obj); });
}

// The column count alone decides: a 1 by 1 matrix is a vector, while a single row of three
// elements is a matrix.
TExpType TMatrix::ResultType() const { return m_ == 1 ? TExpType::vectorET : TExpType::matrixET; }

// Returns a new definition with a null base, so a caller can change it without touching the one
// stored with the matrix.
TTypeDefPtr TMatrix::ResultTypeDef() const {
  TTypeDefPtr def = MakeQXBObj<TTypeDef>(nullptr);
  def->SetVT(typeDef_->VT());
  def->N = typeDef_->N;
  def->M = typeDef_->M;
  return def;
}

bool TMatrix::Check() {
  bool r = TExpression::Check();
  if (elements_.empty()) Error(18);
  for (std::int32_t i = 1; i <= n_; ++i) {
    for (std::int32_t j = 1; j <= m_; ++j) {
      try {
        TExpression* e = Element(i, j);
        // After the first failed check the remaining elements are no longer checked, but their
        // types still are. An undefined type passes, since it does not prove the element wrong.
        if (r) r = e->Check();
        const TExpType t = e->ResultType();
        if (!NumberTypes.Contains(t) && t != TExpType::undefET) Error(10);
      } catch (const std::exception& ex) {
        // Adds the position to the message, so that a fault in the second row and first column is
        // reported with [2,1] in front of its own text.
        throw TExpError(std::string(ExpMessages(19)) + " [" + std::to_string(i) + "," +
                        std::to_string(j) + "]: " + ex.what());
      }
    }
  }
  return r;
}

// ---- Variable reference -------------------------------------------------------------------------

constinit const TQXBObjClass TVarRef::kClass{"TVarRef", &TExpression::kClass,
                                             &NewQXBInstance<TVarRef>};

TVarRef::TVarRef(TQXBase* base) : TExpression(base) {}
TVarRef::~TVarRef() = default;

std::uint8_t TVarRef::GetUserDescr() const {
  return static_cast<std::uint8_t>(TExpNodeKind::nkVarRef);
}

void TVarRef::SetVariable(TQXBObj* obj) {
  // loaded_ holds the reference to an object that Load fetched. It is kept when that same object
  // is set again, since variable_ would otherwise lose its holder. Any other object is not held
  // here, so the caller must keep it alive.
  if (loaded_.get() != obj) loaded_ = nullptr;
  variable_ = obj;
  variableId_ = obj != nullptr ? obj->Id() : NilObjId;
}

TObjId TVarRef::StoredVariableId() const {
  return exp_impl::ReferenceId(*this, variable_, variableId_);
}

void TVarRef::CopyTo(TQXBObj& dest) const {
  TExpression::CopyTo(dest);
  auto& d = dynamic_cast<TVarRef&>(dest);
  d.loaded_ = nullptr;
  d.variable_ = nullptr;
  // The copy takes over the id and not the object pointer. Only when the variable itself has a
  // mapped copy is the new reference bound to it; otherwise variable_ stays null and Check returns
  // false.
  d.variableId_ = StoredVariableId();
  if (TQXBObj* copy = exp_impl::MappedCopy(variable_)) d.SetVariable(copy);
}

void TVarRef::Load() {
  if (Base() == nullptr || IsNilObjId(Id())) return;
  exp_impl::TLoadScope scope;
  const std::vector<std::uint8_t> body = ReadBody(*this, 4);
  const TObjId id = GetU32(body, 0);
  loaded_ = exp_impl::LoadReferenced(Base(), id);
  variable_ = loaded_.get();
  variableId_ = id;
  // A missing variable is an error only if the id is real and checking on load is switched on.
  // Otherwise the reference stays unbound and variableId_ remembers the id.
  if (variable_ == nullptr && IsObjId(id) && GetCheckOnLoad()) Error(0);
}

void TVarRef::Store() {
  if (Base() == nullptr) return;
  if (IsNilObjId(Id())) return Insert();
  variableId_ = StoredVariableId();
  std::vector<std::uint8_t> body;
  PutU32(body, variableId_);
  WriteBody(*this, body);
}

void TVarRef::Insert() {
  if (Base() == nullptr) return;
  TExpression::Insert();
  variableId_ = StoredVariableId();
  std::vector<std::uint8_t> body;
  PutU32(body, variableId_);
  CreateBody(*this, body);
}

void TVarRef::Delete() {
  // Only the reference is removed. The variable is not part of this node and stays.
  if (Base() != nullptr) DeleteBody(*this);
}

std::string TVarRef::GetText() const {
  TVarProcessor* vp = VarProcessor();
  const bool pascal = Dialect() == TExpDialect::Pascal;
  const TObjId id = StoredVariableId();
  // The processor may hold a different instance of the same stored object, so equal ids count as a
  // match as well as equal pointers.
  auto same = [this, id](const TQXBObj* p) {
    return p != nullptr && (p == variable_ || (IsObjId(id) && ObjIdEqual(p->Id(), id)));
  };
  // Iteration parameters and the independent variable have fixed names in Pascal, so they are
  // settled before the processor is asked for a name.
  if (const auto* p = QXBObjAs<TIterParam>(static_cast<const TQXBObj*>(variable_))) {
    if (!pascal || vp == nullptr) return p->Name();
    if (same(vp->IterParam1())) return "_i";
    if (same(vp->IterParam2())) return "_j";
    // An iteration parameter that is neither of the processor's current two has no Pascal name,
    // and the text is empty.
    return {};
  }
  if (const auto* v = QXBObjAs<TIndependentVar>(static_cast<const TQXBObj*>(variable_))) {
    return pascal ? "_x" : v->Name();
  }
  if (vp == nullptr) return NameWithoutProcessor(variable_, variableId_);
  // While a function is being generated, variables become entries of a shared parameter list. The
  // first use appends the variable and later uses find it again by pointer, so the third distinct
  // variable is written _p[2] each time. The order of the list must not change during generation.
  if (pascal && TFunCall::GeneratingFunction()) {
    std::vector<TQXBObj*>& params = TFunCall::ParamList();
    auto it = std::find(params.begin(), params.end(), variable_);
    if (it == params.end()) it = params.insert(params.end(), variable_);
    return "_p[" + std::to_string(it - params.begin()) + "]";
  }
  return vp->VarName(variable_);
}

std::unique_ptr<TqxValue> TVarRef::Evaluate() const {
  TVarProcessor* vp = VarProcessor();
  // Without a processor the result is a default value and not null, unlike in TVarIndexed.
  return vp != nullptr ? vp->VarValue(variable_) : std::make_unique<TqxValue>();
}

bool TVarRef::DependsOn(const TQXBObj* obj) const {
  if (obj == nullptr) return false;
  // An object with a real id is compared by id, so another loaded instance of the same variable
  // matches. One without an id can only be recognised by its address.
  if (IsObjId(obj->Id())) return ObjIdEqual(StoredVariableId(), obj->Id());
  return obj == variable_;
}

TExpType TVarRef::ResultType() const {
  TVarProcessor* vp = VarProcessor();
  return vp != nullptr ? vp->VarType(variable_) : TExpType::nullET;
}

TTypeDefPtr TVarRef::ResultTypeDef() const {
  TVarProcessor* vp = VarProcessor();
  return vp != nullptr ? vp->VarTypeDef(variable_) : TTypeDefPtr();
}

// An unbound variable makes the check return false and raises no error here.
bool TVarRef::Check() { return TExpression::Check() && variable_ != nullptr; }

// ---- Indexed variable ---------------------------------------------------------------------------

constinit const TQXBObjClass TVarIndexed::kClass{"TVarIndexed", &TExpression::kClass,
                                                 &NewQXBInstance<TVarIndexed>};

TVarIndexed::TVarIndexed(TQXBase* base) : TExpression(base) {}
TVarIndexed::~TVarIndexed() = default;

std::uint8_t TVarIndexed::GetUserDescr() const {
  return static_cast<std::uint8_t>(TExpNodeKind::nkVarIndexed);
}

// Takes over both index expressions. index2 is null for a variable with a single index.
void TVarIndexed::SetIndexed(TQXBObj* variable, TQXBPtr<TExpression> index1,
                             TQXBPtr<TExpression> index2) {
  if (loaded_.get() != variable) loaded_ = nullptr;
  variable_ = variable;
  variableId_ = variable != nullptr ? variable->Id() : NilObjId;
  index1_ = std::move(index1);
  index2_ = std::move(index2);
}

TObjId TVarIndexed::StoredVariableId() const {
  return exp_impl::ReferenceId(*this, variable_, variableId_);
}

void TVarIndexed::CopyTo(TQXBObj& dest) const {
  TExpression::CopyTo(dest);
  auto& d = dynamic_cast<TVarIndexed&>(dest);
  d.loaded_ = nullptr;
  d.variable_ = nullptr;
  d.variableId_ = StoredVariableId();
  d.index1_ = index1_ ? index1_->Duplicate(d.Base()) : TQXBPtr<TExpression>();
  d.index2_ = index2_ ? index2_->Duplicate(d.Base()) : TQXBPtr<TExpression>();
}

void TVarIndexed::Load() {
  if (Base() == nullptr || IsNilObjId(Id())) return;
  exp_impl::TLoadScope scope;
  // The body is three four-byte ids: the variable, the first index and the second index.
  const std::vector<std::uint8_t> body = ReadBody(*this, 12);
  const TObjId id = GetU32(body, 0);
  loaded_ = exp_impl::LoadReferenced(Base(), id);
  variable_ = loaded_.get();
  variableId_ = id;
  // Unlike a plain reference, an indexed variable is refused whenever its variable cannot be
  // loaded, whatever the setting for checks on load.
  if (variable_ == nullptr) Error(0);
  index1_ = exp_impl::LoadOperand(Base(), GetU32(body, 4));
  index2_ = exp_impl::LoadOperand(Base(), GetU32(body, 8));
}

void TVarIndexed::Store() {
  if (Base() == nullptr) return;
  if (IsNilObjId(Id())) return Insert();
  variableId_ = StoredVariableId();
  std::vector<std::uint8_t> body;
  PutU32(body, variableId_);
  PutU32(body, IdOf(index1_.get()));
  PutU32(body, IdOf(index2_.get()));
  WriteBody(*this, body);
}

void TVarIndexed::Insert() {
  if (Base() == nullptr) return;
  TExpression::Insert();
  // The indexes need their ids before the body is put together, so new ones are inserted first.
  if (index1_ && IsNilObjId(index1_->Id())) index1_->Insert();
  if (index2_ && IsNilObjId(index2_->Id())) index2_->Insert();
  variableId_ = StoredVariableId();
  std::vector<std::uint8_t> body;
  PutU32(body, variableId_);
  PutU32(body, IdOf(index1_.get()));
  PutU32(body, IdOf(index2_.get()));
  CreateBody(*this, body);
}

void TVarIndexed::Delete() {
  if (Base() == nullptr) return;
  // The index expressions belong to this node and are deleted with it; the variable is left alone.
  if (index1_) index1_->Delete();
  if (index2_) index2_->Delete();
  DeleteBody(*this);
}

std::string TVarIndexed::GetText() const {
  std::string s;
  AppendText(s);
  return s;
}

void TVarIndexed::AppendText(std::string& out) const {
  TVarProcessor* vp = VarProcessor();
  if (Dialect() == TExpDialect::Pascal) {
    // In Pascal the processor gets the whole node and not just the variable, so the indexes are
    // its task too and none are added here.
    out += vp != nullptr ? vp->VarName(const_cast<TVarIndexed*>(this)) : "?";
    return;
  }
  out += vp != nullptr ? vp->VarName(variable_) : NameWithoutProcessor(variable_, variableId_);
  out += '[';
  if (index1_) index1_->AppendText(out);
  if (index2_) {
    out += ',';
    index2_->AppendText(out);
  }
  out += ']';
}

std::unique_ptr<TqxValue> TVarIndexed::Evaluate() const {
  TVarProcessor* vp = VarProcessor();
  if (vp == nullptr) return nullptr;
  const std::unique_ptr<TqxValue> v = vp->VarValue(variable_);
  const auto* matrix = dynamic_cast<const TqxMatrixValue*>(v.get());
  if (matrix == nullptr || !matrix->Value().IsArray()) return nullptr;
  std::int32_t i = 0;
  // The column defaults to 1, so a single index reads a vector: v[3] takes row 3, column 1.
  std::int32_t j = 1;
  if (!exp_impl::IntegerValue(index1_.get(), i)) return nullptr;
  if (index2_ && !exp_impl::IntegerValue(index2_.get(), j)) return nullptr;
  // An index outside the matrix is an error, whereas a missing value or an index that is not an
  // integer only gives null.
  if (i < 1 || i > matrix->N() || j < 1 || j > matrix->M()) Error(14);
  return std::make_unique<TqxValue>(TVariant::FromDouble(matrix->Value().Array().GetReal(i, j)));
}

bool TVarIndexed::DependsOn(const TQXBObj* obj) const {
  if (obj == nullptr) return false;
  if (IsObjId(obj->Id())) return ObjIdEqual(StoredVariableId(), obj->Id());
  return obj == variable_;
}

// Gives the type of one element, derived from the type of the variable: a character for a string,
// a double for a vector or matrix. An undefined type is passed on, and types that cannot be
// indexed give nullET.
TExpType TVarIndexed::ResultType() const {
  TVarProcessor* vp = VarProcessor();
  switch (vp != nullptr ? vp->VarType(variable_) : TExpType::nullET) {
    case TExpType::stringET:
      return TExpType::charET;
    case TExpType::vectorET:
    case TExpType::matrixET:
      return TExpType::doubleET;
    case TExpType::undefET:
      return TExpType::undefET;
    default:
      return TExpType::nullET;
  }
}

bool TVarIndexed::Check() {
  // Variable and first index are tested first because the steps below use index1_ without a test.
  if (variable_ == nullptr) Error(4);
  if (!index1_) Error(12);
  bool r = false;
  try {
    r = TExpression::Check() && index1_->Check() && (!index2_ || index2_->Check());
  } catch (const std::exception& e) {
    // Puts the index message in front of the inner one, so the reader sees that the problem lies
    // inside an indexed variable.
    throw TExpError(std::string(ExpMessages(12)) + ": " + e.what());
  }
  // The type tests run even when r is already false, so an index that is not an integer is always
  // reported as an error.
  if (!IntegerTypes.Contains(index1_->ResultType())) Error(13);
  if (index2_ && !IntegerTypes.Contains(index2_->ResultType())) Error(13);
  return r;
}

}  // namespace core

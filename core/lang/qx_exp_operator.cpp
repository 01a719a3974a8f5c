// The operator node: priorities, the type rules of every operator, their evaluation on run-time
// values and their text in the modelling language, Pascal and Java. Core layer (unit qx_exp).
//
// Evaluation. VL and VR are the operands' values (none for an absent operand or one that gives no
// value). Integer, real, text, date, Boolean, enumeration and matrix name the kinds of values;
// pairs that fit no rule give no value.
//   date and text meet: the text's first 10 characters become a date (dd.mm.yyyy);
//   *       numbers: the product; two integers give an integer while |a b| < 2147483647, else a
//           real; a number and a matrix scale it; two matrices multiply;
//   + -     without VL the integer 0 stands for it (unary plus and minus); numbers as for *;
//           two dates; two texts (+ only) concatenate; two matrices add or subtract;
//   /       numbers: the real quotient; two integers give the integer quotient when exact;
//   **      integer base and exponent: exact, by repeated multiplication (an integer while the
//           result stays below 2147483647 in magnitude, else the real power; an exponent 0 gives
//           the real 1.0 for a positive base and the integer 1 otherwise; a negative exponent
//           gives the real reciprocal, of a zero base EZeroDivide); real base, integer exponent n:
//           n >= 2 repeated multiplication, n = 1 the base, n = 0 the integer 1, n < 0 RealPower
//           for a positive base; real exponent: a whole one WholePower, any other RealPower for a
//           base of 0 or more;
//   = <>    integers, reals (also an integer beside a real, compared as numbers), dates,
//           Booleans, enumerations, texts; matrices by MatrixEqual;
//   < >= > <=  numbers, dates, enumerations;
//   and or  two integers bitwise, two Booleans logically; not of an integer or Boolean;
//   '       a matrix transposed;
//   div mod two integers: the truncating quotient, the remainder with the dividend's sign (a
//           whole real, the result of an integer operation past 32 bits, as its number).
// A zero divisor of / raises EZeroDivide, of div and mod EDivByZero; a real result that is not
// finite raises EOverflow or EInvalidOp.
//
// Modelling-language text (read back by the parser to the same tree): the operator's spelling
// between the operands' texts, without blanks except around and, or, div, mod and after not;
// div and mod always in parentheses; transpose after its operand. An operand that is an operator
// node is put in parentheses when its priority is lower than this node's; when this node is and,
// or or not and the operand is a relation; as the right operand, also at equal priority (under
// every operator), and when it is a unary plus or minus and this node is no relation (a sign may
// follow only "(" or a relation). A right operand that is a literal with a sign is put in
// parentheses too.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "core/lang/qx_exp_impl.h"

namespace core {

EDivByZero::EDivByZero() : std::runtime_error("Division by zero") {}
EDivByZero::~EDivByZero() = default;

// ---- Priorities and type functions --------------------------------------------------------------

int TExpression::OpPriority(std::uint8_t op) {
  switch (op) {
    case kElemLParen:
    case kElemRParen:
      return 1;
    case kOpOr:
      return 3;
    case kOpAnd:
      return 4;
    case kOpNot:
      return 5;
    case kOpLess:
    case kOpEqual:
    case kOpGreater:
    case kOpNotEqual:
    case kOpGreaterEqual:
    case kOpLessEqual:
      return 6;
    case kOpAdd:
    case kOpSubtract:
      return 7;
    case kOpMultiply:
      return 8;
    case kOpDivide:
    case kOpDiv:
    case kOpMod:
      return 9;
    case kOpPower:
      return 10;
    case 19:
    case 20:
    case kOpTranspose:
      return 11;
    case 18:
      return 12;
    default:
      return 0;
  }
}

int IntTypeRank(TExpType t) {
  switch (t) {
    case TExpType::nullET:
      return 0;
    case TExpType::byteET:
      return 1;
    case TExpType::shortET:
      return 2;
    case TExpType::integerET:
    case TExpType::intET:
      return 3;
    default:
      return -1;
  }
}

TExpType WiderIntType(TExpType a, TExpType b) {
  const int ra = IntTypeRank(a);
  const int rb = IntTypeRank(b);
  if (ra < 0 || rb < 0) return TExpType::nullET;
  if (ra == 0) return TExpType::integerET;
  return rb < ra ? a : b;
}

TExpType NumericResultType(TExpType a, TExpType b) {
  if (!((NumberTypes.Contains(a) || a == TExpType::nullET) && NumberTypes.Contains(b))) {
    return TExpType::nullET;
  }
  if (a == TExpType::floatET && b == TExpType::floatET) return TExpType::floatET;
  return TExpType::doubleET;
}

// ---- Node ---------------------------------------------------------------------------------------

constinit const TQXBObjClass TOpResult::kClass{"TOpResult", &TExpression::kClass,
                                               &NewQXBInstance<TOpResult>};

TOpResult::TOpResult(TQXBase* base) : TExpression(base) {}

TOpResult::~TOpResult() {
  // A long chain of left operators is let go one link at a time instead of recursively.
  TQXBPtr<TExpression> next = std::move(left_);
  while (TOpResult* link = ChainLink(next.get())) {
    if (link->RefCount() != 0) break;  // another holder keeps it (and what it holds)
    TQXBPtr<TExpression> after = std::move(link->left_);
    next = std::move(after);
  }
}

TOpResult* TOpResult::ChainLink(TExpression* e) {
  if (e == nullptr || &e->ClassType() != &kClass) return nullptr;
  return static_cast<TOpResult*>(e);
}

std::vector<TOpResult*> TOpResult::LeftChain(bool (*follow)(const TExpression&)) const {
  std::vector<TOpResult*> chain{const_cast<TOpResult*>(this)};
  for (;;) {
    TOpResult* link = ChainLink(chain.back()->left_.get());
    if (link == nullptr || (follow != nullptr && !follow(*link))) return chain;
    chain.push_back(link);
  }
}

std::uint8_t TOpResult::GetUserDescr() const {
  return static_cast<std::uint8_t>(TExpNodeKind::nkOpResult);
}

void TOpResult::CopyTo(TQXBObj& dest) const {
  auto& d = dynamic_cast<TOpResult&>(dest);
  // The chain of left operators is copied in a loop: each copy but the first is inserted once
  // its right operand is copied, as its own Duplicate would have done.
  const std::vector<TOpResult*> chain = LeftChain();
  std::vector<TOpResult*> copies{&d};
  for (std::size_t k = 0; k < chain.size(); ++k) {
    TOpResult* copy = copies[k];
    chain[k]->TExpression::CopyTo(*copy);
    copy->operation_ = chain[k]->operation_;
    if (k + 1 < chain.size()) {
      copy->left_ = MakeQXBObj<TOpResult>(d.Base());
      copies.push_back(static_cast<TOpResult*>(copy->left_.get()));
    }
  }
  const TOpResult* bottom = chain.back();
  copies.back()->left_ =
      bottom->left_ ? bottom->left_->Duplicate(d.Base()) : TQXBPtr<TExpression>();
  for (std::size_t k = chain.size(); k-- > 0;) {
    const TQXBPtr<TExpression>& right = chain[k]->right_;
    copies[k]->right_ = right ? right->Duplicate(d.Base()) : TQXBPtr<TExpression>();
    if (k > 0) copies[k]->Insert();
  }
}

void TOpResult::Load() {
  if (Base() == nullptr || IsNilObjId(Id())) return;
  exp_impl::TLoadScope scope;
  // The left operators are read in a loop; the other operands load as usual (recursively).
  std::vector<TOpResult*> chain{this};
  std::vector<TObjId> rightIds;
  std::vector<std::uint8_t> body = exp_impl::ReadBody(*this, 9);
  for (;;) {
    TOpResult* node = chain.back();
    node->operation_ = body[0];
    rightIds.push_back(exp_impl::GetU32(body, 5));
    const TObjId leftId = exp_impl::GetU32(body, 1);
    std::vector<std::uint8_t> next;
    if (!exp_impl::ReadOperatorRecord(Base(), leftId, next)) {
      node->left_ = exp_impl::LoadOperand(Base(), leftId);
      break;
    }
    exp_impl::CountLoadedNode();
    node->left_ = MakeQXBObj<TOpResult>(Base());
    node->left_->SetId(leftId);
    chain.push_back(static_cast<TOpResult*>(node->left_.get()));
    body = std::move(next);
  }
  for (std::size_t k = chain.size(); k-- > 0;) {
    chain[k]->right_ = exp_impl::LoadOperand(Base(), rightIds[k]);
  }
}

namespace {

std::vector<std::uint8_t> OpBody(std::uint8_t op, const TExpression* left,
                                 const TExpression* right) {
  std::vector<std::uint8_t> body{op};
  exp_impl::PutU32(body, TExpression::IdOf(left));
  exp_impl::PutU32(body, TExpression::IdOf(right));
  return body;
}

bool HasId(const TExpression& e) { return IsObjId(e.Id()); }
bool HasNoId(const TExpression& e) { return IsNilObjId(e.Id()); }

}  // namespace

void TOpResult::Store() {
  if (Base() == nullptr) return;
  if (IsNilObjId(Id())) return Insert();
  // Stored left operators are stored in the loop; a new one is inserted with what it holds.
  const std::vector<TOpResult*> chain = LeftChain(&HasId);
  for (std::size_t k = chain.size(); k-- > 0;) {
    TOpResult* node = chain[k];
    if (k + 1 == chain.size() && node->left_) node->left_->Store();
    if (node->right_) node->right_->Store();
    exp_impl::WriteBody(*node, OpBody(node->operation_, node->left_.get(), node->right_.get()));
  }
}

void TOpResult::Insert() {
  if (Base() == nullptr) return;
  const std::vector<TOpResult*> chain = LeftChain(&HasNoId);
  for (std::size_t k = chain.size(); k-- > 0;) {
    TOpResult* node = chain[k];
    node->TExpression::Insert();
    if (k + 1 == chain.size() && node->left_ && IsNilObjId(node->left_->Id())) {
      node->left_->Insert();
    }
    if (node->right_ && IsNilObjId(node->right_->Id())) node->right_->Insert();
    exp_impl::CreateBody(*node, OpBody(node->operation_, node->left_.get(), node->right_.get()));
  }
}

void TOpResult::Delete() {
  if (Base() == nullptr) return;
  const std::vector<TOpResult*> chain = LeftChain();
  for (std::size_t k = chain.size(); k-- > 0;) {
    TOpResult* node = chain[k];
    if (k + 1 == chain.size() && node->left_) node->left_->Delete();
    if (node->right_) node->right_->Delete();
    exp_impl::DeleteBody(*node);
  }
}

bool TOpResult::DependsOn(const TQXBObj* obj) const {
  const std::vector<TOpResult*> chain = LeftChain();
  const TOpResult* bottom = chain.back();
  if (bottom->left_ && bottom->left_->DependsOn(obj)) return true;
  return std::any_of(chain.rbegin(), chain.rend(), [obj](const TOpResult* node) {
    return node->right_ && node->right_->DependsOn(obj);
  });
}

// ---- Types --------------------------------------------------------------------------------------

namespace {

bool IsNumber(TExpType t) { return NumberTypes.Contains(t); }
bool IsInteger(TExpType t) { return IntegerTypes.Contains(t); }
bool IsMatrix(TExpType t) { return MatrixTypes.Contains(t); }
bool IsBoolOrSignal(TExpType t) { return t == TExpType::booleanET || t == TExpType::signalET; }

// Rows and columns of an element's definition; 0 and 0 without one.
struct TSizes {
  std::int32_t n = 0;
  std::int32_t m = 0;
};
TSizes SizesOf(const TExpElem& e) {
  if (!e.TypeDef) return {};
  return {std::max(e.TypeDef->N, 0), std::max(e.TypeDef->M, 0)};
}
// The VT of an element's definition; its own type without one.
TExpType DefTypeOf(const TExpElem& e) { return e.TypeDef ? e.TypeDef->VT() : e.ExpType; }

// A date beside a date or a string, on either side.
bool DatesMeet(TExpType l, TExpType r) {
  return (l == TExpType::dateET && (r == TExpType::dateET || r == TExpType::stringET)) ||
         (r == TExpType::dateET && l == TExpType::stringET);
}

TExpElem ElemOf(const TExpression* e) {
  if (e == nullptr) return TExpElem(kElemOperand, nullptr, TExpType::nullET, nullptr);
  const TTypeDefPtr def = e->ResultTypeDef();
  const TExpType t = def ? def->VT() : e->ResultType();
  return TExpElem(kElemOperand, def.get(), t, const_cast<TExpression*>(e));
}

}  // namespace

TTypeDefPtr TOpResult::InferType(const TExpElem& left, const TExpElem& right) const {
  const TExpType lt = left.ExpType;
  const TExpType rt = right.ExpType;
  TExpType vt = TExpType::errorET;
  if ((lt == TExpType::undefET || rt == TExpType::undefET) && lt != TExpType::errorET &&
      rt != TExpType::errorET) {
    vt = TExpType::undefET;
  }
  std::int32_t n = 0;
  std::int32_t m = 0;
  const TSizes ls = SizesOf(left);
  const TSizes rs = SizesOf(right);
  const bool numbers = (IsNumber(lt) || lt == TExpType::nullET) && IsNumber(rt);
  const bool integers =
      (IsInteger(lt) && IsInteger(rt)) || (lt == TExpType::nullET && IsInteger(rt));
  const TExpType numberType = integers ? WiderIntType(lt, rt) : NumericResultType(lt, rt);
  const bool matrices = IsMatrix(lt) && IsMatrix(rt);

  switch (operation_) {
    case kOpMultiply:
      if (numbers) {
        vt = numberType;
      } else if (IsNumber(lt) && IsMatrix(rt)) {
        vt = rt;
        n = rs.n;
        m = rs.m;
      } else if (IsMatrix(lt) && IsNumber(rt)) {
        vt = lt;
        n = ls.n;
        m = ls.m;
      } else if (matrices) {
        vt = DefTypeOf(right) == TExpType::vectorET ? TExpType::vectorET : TExpType::matrixET;
        if (ls.n > 0 && rs.n > 0) {
          if (rs.n != ls.m) Error(16);
          n = ls.n;
          m = rs.m;
        }
      }
      break;
    case kOpAdd:
    case kOpSubtract:
      if (operation_ == kOpAdd && lt == TExpType::stringET && rt == TExpType::stringET) {
        vt = TExpType::stringET;
      } else if (numbers) {
        vt = numberType;
      } else if (matrices) {
        const bool vectors =
            DefTypeOf(left) == TExpType::vectorET && DefTypeOf(right) == TExpType::vectorET;
        vt = vectors ? TExpType::vectorET : TExpType::matrixET;
        if (ls.n > 0 && rs.n > 0) {
          if (ls.n != rs.n || ls.m != rs.m) Error(15);
          n = ls.n;
          m = ls.m;
        }
      }
      break;
    case kOpDivide:
      if (numbers) vt = integers ? TExpType::doubleET : NumericResultType(lt, rt);
      break;
    case kOpPower:
      vt = IsInteger(lt) && IsInteger(rt) ? lt : TExpType::realET;
      break;
    case kOpLess:
    case kOpGreater:
    case kOpGreaterEqual:
    case kOpLessEqual:
      if ((IsNumber(lt) && IsNumber(rt)) || (lt == TExpType::enumET && rt == TExpType::enumET) ||
          DatesMeet(lt, rt)) {
        vt = TExpType::booleanET;
      }
      break;
    case kOpEqual:
    case kOpNotEqual:
      if (lt == rt || (IsNumber(lt) && IsNumber(rt)) || DatesMeet(lt, rt) ||
          (lt == TExpType::drefET && (rt == TExpType::drefET || IsInteger(rt))) ||
          (rt == TExpType::drefET && IsInteger(lt))) {
        vt = TExpType::booleanET;
      } else if (matrices) {
        if (ls.n > 0 && rs.n > 0 && (ls.n != rs.n || ls.m != rs.m)) Error(15);
        vt = TExpType::booleanET;
      }
      break;
    case kOpAnd:
    case kOpOr:
      if (IsBoolOrSignal(lt) && IsBoolOrSignal(rt)) {
        vt = TExpType::booleanET;
      } else if (IsInteger(lt) && IsInteger(rt)) {
        vt = WiderIntType(lt, rt);
      }
      break;
    case kOpNot:
      if (lt == TExpType::nullET && IsBoolOrSignal(rt)) {
        vt = TExpType::booleanET;
      } else if (lt == TExpType::nullET && IsInteger(rt)) {
        vt = rt;
      }
      break;
    case kOpTranspose:
      if (lt == TExpType::nullET && IsMatrix(rt)) {
        vt = rs.n == 1 ? TExpType::vectorET : TExpType::matrixET;
        if (rs.n > 0) {
          n = rs.m;
          m = rs.n;
        }
      }
      break;
    case kOpDiv:
    case kOpMod:
      if (IsInteger(lt) && IsInteger(rt)) vt = WiderIntType(lt, rt);
      break;
    default:
      break;
  }
  TTypeDefPtr def = MakeQXBObj<TTypeDef>(nullptr);
  def->SetVT(vt);
  def->N = n;
  def->M = m;
  return def;
}

TTypeDefPtr TOpResult::ResultTypeDef() const {
  const std::vector<TOpResult*> chain = LeftChain();
  TTypeDefPtr def;
  for (std::size_t k = chain.size(); k-- > 0;) {
    const TOpResult* node = chain[k];
    if (k + 1 == chain.size()) {
      def = node->InferType(ElemOf(node->left_.get()), ElemOf(node->right_.get()));
    } else {
      const TExpElem left(kElemOperand, def.get(), def->VT(), node->left_.get());
      def = node->InferType(left, ElemOf(node->right_.get()));
    }
  }
  return def;
}

TExpType TOpResult::ResultType() const { return ResultTypeDef()->VT(); }

bool TOpResult::Check() {
  // An operator whose operands fit no type rule has no sound value either.
  const TExpType t = ResultTypeDef()->VT();
  return TExpression::Check() && t != TExpType::nullET && t != TExpType::errorET;
}

// ---- Values -------------------------------------------------------------------------------------

namespace {

enum class TValKind : std::uint8_t {
  None,
  Integer,
  Real,
  Text,
  Date,
  Boolean,
  Enum,
  Matrix,
  Other
};

TValKind KindOf(const TqxValue* v) {
  if (v == nullptr) return TValKind::None;
  if (dynamic_cast<const TqxMatrixValue*>(v) != nullptr) return TValKind::Matrix;
  const TExpType t = v->ValType();
  if (IntegerTypes.Contains(t)) return TValKind::Integer;
  if (RealTypes.Contains(t)) return TValKind::Real;
  if (TextTypes.Contains(t)) return TValKind::Text;
  if (t == TExpType::dateET) return TValKind::Date;
  if (t == TExpType::booleanET) return TValKind::Boolean;
  if (t == TExpType::enumET) return TValKind::Enum;
  return TValKind::Other;
}

bool IsNum(TValKind k) { return k == TValKind::Integer || k == TValKind::Real; }

using TValuePtr = std::unique_ptr<TqxValue>;

TValuePtr Integer(std::int64_t v) {
  return std::make_unique<TqxValue>(TVariant::FromInteger(static_cast<std::int32_t>(v)));
}
TValuePtr Real(double v) {
  return std::make_unique<TqxValue>(TVariant::FromDouble(CheckFloatResult(v)));
}
TValuePtr Boolean(bool v) { return std::make_unique<TqxValue>(TVariant::FromBoolean(v)); }

// An integer result while its magnitude stays below 2147483647, else the real.
TValuePtr IntegerOrReal(std::int64_t v) {
  if (v > -2147483647 && v < 2147483647) return Integer(v);
  return Real(static_cast<double>(v));
}

const TqxMatrixValue& AsMatrix(const TValuePtr& v) {
  return dynamic_cast<const TqxMatrixValue&>(*v);
}

// a to the power n (n >= 1) exactly; false when the magnitude passes 2^31.
bool ExactPower(std::int64_t a, std::int64_t n, std::int64_t& result) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  if (a == 0 || a == 1) {
    result = a;
    return true;
  }
  if (a == -1) {
    result = n % 2 == 0 ? 1 : -1;
    return true;
  }
  std::int64_t r = 1;
  for (std::int64_t k = 0; k < n; ++k) {
    r *= a;
    if (r > kLimit || r < -kLimit) return false;
  }
  result = r;
  return true;
}

// x to the whole power n by squares and products in extended precision, from the exponent's
// lowest bit up (the model's run time takes these steps for a real power with a whole exponent);
// n < 0 the reciprocal.
double WholePower(double x, std::int32_t n) {
  long double base = x;
  long double r = 1;
  std::int64_t i = n < 0 ? -static_cast<std::int64_t>(n) : n;
  while (i > 0) {
    while ((i & 1) == 0) {
      i >>= 1;
      base = base * base;
    }
    --i;
    r = r * base;
  }
  if (n < 0) {
    if (r == 0) throw EZeroDivide();
    r = 1 / r;
  }
  if (std::fabs(r) > std::numeric_limits<double>::max()) throw EOverflow();
  return CheckFloatResult(static_cast<double>(r));
}

// x to the power n >= 2 by repeated multiplication; past 1024 factors through pow, whose result
// differs from the product at most in the last bits.
double RepeatedPower(double x, std::int32_t n) {
  if (n > 1024) return CheckFloatResult(std::pow(x, static_cast<double>(n)));
  double r = x;
  for (std::int32_t k = 1; k < n; ++k) {
    r *= x;
    if (r == 0.0 || std::isinf(r)) break;
  }
  return CheckFloatResult(r);
}

TValuePtr Power(TValKind kl, const TVariant& l, TValKind kr, const TVariant& r) {
  if (kl == TValKind::Integer && kr == TValKind::Integer) {
    const std::int64_t a = l.AsInteger();
    const std::int64_t n = r.AsInteger();
    std::int64_t p = 0;
    if (a > 0) {
      if (n >= 1) {
        if (ExactPower(a, n, p) && p < 2147483647) return Integer(p);
        return Real(std::pow(static_cast<double>(a), static_cast<double>(n)));
      }
      if (n == 0) return Real(1.0);
      return Real(1.0 / std::pow(static_cast<double>(a), -static_cast<double>(n)));
    }
    if (n == 0) return Integer(1);
    if (n < 0) {
      if (a == 0) throw EZeroDivide();
      return Real(1.0 / std::pow(static_cast<double>(a), -static_cast<double>(n)));
    }
    if (!ExactPower(a, n, p) || p < std::numeric_limits<std::int32_t>::min() ||
        p > std::numeric_limits<std::int32_t>::max()) {
      return Real(std::pow(static_cast<double>(a), static_cast<double>(n)));
    }
    return Integer(p);
  }
  if (kl == TValKind::Real && kr == TValKind::Integer) {
    const double x = l.AsDouble();
    const std::int32_t n = r.AsInteger();
    if (n >= 2) return Real(RepeatedPower(x, n));
    if (n == 1) return Real(x);
    if (n == 0) return Integer(1);
    return x > 0 ? Real(RealPower(x, n)) : nullptr;
  }
  if (IsNum(kl) && kr == TValKind::Real) {
    const double x = l.AsDouble();
    const double y = r.AsDouble();
    // A whole exponent by squares and products, as the model's run time computes it (a negative
    // base has its power then).
    if (std::trunc(y) == y && std::fabs(y) <= 2147483647.0) {
      return Real(WholePower(x, static_cast<std::int32_t>(y)));
    }
    return x >= 0 ? Real(RealPower(x, y)) : nullptr;
  }
  return nullptr;
}

// The relation of two values of the kinds the relations compare; nothing for other pairs.
bool Comparable(TValKind kl, TValKind kr, bool equality) {
  if (IsNum(kl) && IsNum(kr)) return true;
  if (kl != kr) return false;
  switch (kl) {
    case TValKind::Date:
    case TValKind::Enum:
      return true;
    case TValKind::Boolean:
    case TValKind::Text:
      return equality;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<TqxValue> TOpResult::Evaluate() const {
  // Along the chain of left operators from the bottom up; an operand that gives no value gives
  // the whole operation none.
  const std::vector<TOpResult*> chain = LeftChain();
  TValuePtr vl;
  const TOpResult* bottom = chain.back();
  if (bottom->left_) {
    vl = exp_impl::ValueOf(bottom->left_.get());
    if (!vl) return nullptr;
  }
  for (std::size_t k = chain.size(); k-- > 0;) {
    TValuePtr vr = exp_impl::ValueOf(chain[k]->right_.get());
    if (!vr) return nullptr;
    vl = chain[k]->Combine(std::move(vl), std::move(vr));
    if (vl && vl->Value().IsEmpty()) vl.reset();
    if (!vl) return nullptr;
  }
  return vl;
}

std::unique_ptr<TqxValue> TOpResult::Combine(std::unique_ptr<TqxValue> vl,
                                             std::unique_ptr<TqxValue> vr) const {
  // Unary plus and minus: 0 stands for the missing left operand.
  if (!left_ && (operation_ == kOpAdd || operation_ == kOpSubtract)) vl = Integer(0);
  TValKind kl = KindOf(vl.get());
  TValKind kr = KindOf(vr.get());

  // A date beside a text: the text is read as a date.
  if (kl == TValKind::Date && kr == TValKind::Text) {
    vr = std::make_unique<TqxValue>(
        TVariant::FromDate(DateStrToDateTime(vr->Value().AsString().substr(0, 10))));
    kr = TValKind::Date;
  } else if (kl == TValKind::Text && kr == TValKind::Date) {
    vl = std::make_unique<TqxValue>(
        TVariant::FromDate(DateStrToDateTime(vl->Value().AsString().substr(0, 10))));
    kl = TValKind::Date;
  }

  const bool ints = kl == TValKind::Integer && kr == TValKind::Integer;
  const bool nums = IsNum(kl) && IsNum(kr);
  auto a = [&vl] { return static_cast<std::int64_t>(vl->Value().AsInteger()); };
  auto b = [&vr] { return static_cast<std::int64_t>(vr->Value().AsInteger()); };
  auto x = [&vl] { return vl->Value().AsDouble(); };
  auto y = [&vr] { return vr->Value().AsDouble(); };

  switch (operation_) {
    case kOpMultiply:
      if (ints) {
        const double p = static_cast<double>(a()) * static_cast<double>(b());
        if (std::fabs(p) < 2147483647.0) return Integer(a() * b());
        return Real(p);
      }
      if (nums) return Real(x() * y());
      if (IsNum(kl) && kr == TValKind::Matrix)
        return TqxMatrixValue::MatrixScale(AsMatrix(vr), *vl);
      if (kl == TValKind::Matrix && IsNum(kr))
        return TqxMatrixValue::MatrixScale(AsMatrix(vl), *vr);
      if (kl == TValKind::Matrix && kr == TValKind::Matrix) {
        return TqxMatrixValue::MatrixMultiply(AsMatrix(vl), AsMatrix(vr));
      }
      return nullptr;
    case kOpAdd:
    case kOpSubtract: {
      const bool add = operation_ == kOpAdd;
      if (ints) return IntegerOrReal(add ? a() + b() : a() - b());
      if (nums) return Real(add ? x() + y() : x() - y());
      if (kl == TValKind::Date && kr == TValKind::Date) {
        if (add) return std::make_unique<TqxValue>(TVariant::FromDate(x() + y()));
        return Real(x() - y());
      }
      if (add && kl == TValKind::Text && kr == TValKind::Text) {
        return std::make_unique<TqxValue>(
            TVariant::FromString(vl->Value().AsString() + vr->Value().AsString()));
      }
      if (kl == TValKind::Matrix && kr == TValKind::Matrix) {
        return add ? TqxMatrixValue::MatrixAdd(AsMatrix(vl), AsMatrix(vr))
                   : TqxMatrixValue::MatrixSubtract(AsMatrix(vl), AsMatrix(vr));
      }
      return nullptr;
    }
    case kOpDivide:
      if (!nums) return nullptr;
      if (y() == 0.0) throw EZeroDivide();
      if (ints && a() % b() == 0) return IntegerOrReal(a() / b());
      return Real(x() / y());
    case kOpPower:
      if (!vl || !vr) return nullptr;
      return Power(kl, vl->Value(), kr, vr->Value());
    case kOpEqual:
    case kOpNotEqual: {
      const bool equal = operation_ == kOpEqual;
      if (kl == TValKind::Matrix && kr == TValKind::Matrix) {
        return Boolean(TqxMatrixValue::MatrixEqual(AsMatrix(vl), AsMatrix(vr)) == equal);
      }
      if (!Comparable(kl, kr, true)) return nullptr;
      const bool same = VarCompare(vl->Value(), vr->Value()) == TVarRelation::vrEqual;
      return Boolean(same == equal);
    }
    case kOpLess:
    case kOpGreaterEqual:
      if (!Comparable(kl, kr, false)) return nullptr;
      return Boolean((VarCompare(vl->Value(), vr->Value()) == TVarRelation::vrLessThan) ==
                     (operation_ == kOpLess));
    case kOpGreater:
    case kOpLessEqual:
      if (!Comparable(kl, kr, false)) return nullptr;
      return Boolean((VarCompare(vl->Value(), vr->Value()) == TVarRelation::vrGreaterThan) ==
                     (operation_ == kOpGreater));
    case kOpAnd:
    case kOpOr: {
      const bool isAnd = operation_ == kOpAnd;
      if (ints) return Integer(isAnd ? (a() & b()) : (a() | b()));
      if (kl == TValKind::Boolean && kr == TValKind::Boolean) {
        const bool p = vl->Value().AsBoolean();
        const bool q = vr->Value().AsBoolean();
        return Boolean(isAnd ? (p && q) : (p || q));
      }
      return nullptr;
    }
    case kOpNot:
      if (kl != TValKind::None) return nullptr;
      if (kr == TValKind::Integer) return Integer(~b());
      if (kr == TValKind::Boolean) return Boolean(!vr->Value().AsBoolean());
      return nullptr;
    case kOpTranspose:
      if (kr == TValKind::Matrix) return TqxMatrixValue::MatrixTranspose(AsMatrix(vr));
      return nullptr;
    case kOpDiv:
    case kOpMod: {
      // An integer result past 32 bits is a real holding a whole number: it divides as that
      // number.
      auto whole = [](const TValuePtr& v, TValKind k, std::int64_t& n) {
        if (k == TValKind::Integer) {
          n = v->Value().AsInteger();
          return true;
        }
        const double d = k == TValKind::Real ? v->Value().AsDouble() : 0.5;
        if (std::trunc(d) != d || std::fabs(d) >= 9.2e18) return false;
        n = static_cast<std::int64_t>(d);
        return true;
      };
      std::int64_t p = 0;
      std::int64_t q = 0;
      if (!whole(vl, kl, p) || !whole(vr, kr, q)) return nullptr;
      if (q == 0) throw EDivByZero();
      return IntegerOrReal(operation_ == kOpDiv ? p / q : p % q);
    }
    default:
      return nullptr;
  }
}

// ---- Text ---------------------------------------------------------------------------------------

namespace {

const TOpResult* AsOperator(const TExpression* e) { return QXBObjAs<TOpResult>(e); }

bool IsLogical(std::uint8_t op) { return op == kOpAnd || op == kOpOr || op == kOpNot; }

bool IsUnarySign(const TOpResult* e) {
  return e != nullptr && e->Left() == nullptr &&
         (e->Operation() == kOpAdd || e->Operation() == kOpSubtract);
}

// A literal whose text starts with a sign (made by the model layer, never by the parser): written
// after an operator it would merge with it ("x--1" starts a comment).
bool IsSignedLiteral(const TExpression* e) {
  std::string text;
  return e != nullptr && dynamic_cast<const TLiteral*>(e) != nullptr && e->GetLiteralText(text) &&
         !text.empty() && (text[0] == '-' || text[0] == '+');
}

std::string ModelSpelling(std::uint8_t op) {
  switch (op) {
    case kOpMultiply:
      return "*";
    case kOpAdd:
      return "+";
    case kOpSubtract:
      return "-";
    case kOpDivide:
      return "/";
    case kOpPower:
      return "**";
    case kOpLess:
      return "<";
    case kOpEqual:
      return "=";
    case kOpGreater:
      return ">";
    case kOpNotEqual:
      return "/=";
    case kOpGreaterEqual:
      return ">=";
    case kOpLessEqual:
      return "<=";
    case kOpAnd:
      return " and ";
    case kOpOr:
      return " or ";
    case kOpNot:
      return "not ";
    case kOpTranspose:
      return "'";
    case kOpDiv:
      return " div ";
    case kOpMod:
      return " mod ";
    default:
      return "?";
  }
}

std::string TargetSpelling(std::uint8_t op, TExpDialect dialect) {
  const bool java = dialect == TExpDialect::Java;
  switch (op) {
    case kOpEqual:
      return java ? "==" : "=";
    case kOpNotEqual:
      return java ? "!=" : "<>";
    case kOpAnd:
      return java ? " && " : " and ";
    case kOpOr:
      return java ? " || " : " or ";
    case kOpNot:
      return java ? "!" : "not ";
    case kOpPower:
    case kOpTranspose:
      return "?";
    default:
      return ModelSpelling(op);
  }
}

// An integer literal; its value through `value`.
bool IntegerLiteral(const TExpression* e, std::int32_t& value) {
  const auto* lit = dynamic_cast<const TLiteral*>(e);
  if (lit == nullptr) return false;
  try {
    const std::unique_ptr<TqxValue> v = lit->Evaluate();
    if (!v || !IntegerTypes.Contains(v->ValType())) return false;
    value = v->Value().AsInteger();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool LiteralTwo(const TExpression* e) {
  const auto* lit = dynamic_cast<const TLiteral*>(e);
  return lit != nullptr && lit->Text() == "2";
}

// The operators whose operations on number literals the Pascal printer does itself.
bool IsArithmetic(std::uint8_t op) {
  return op == kOpAdd || op == kOpSubtract || op == kOpMultiply || op == kOpDivide;
}

// The value Free Pascal gives a real constant's text: it reads it in extended precision (and keeps
// it so unless the value is a double), as strtold does on this machine.
long double ReadExtended(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// The shortest text of v as a Pascal real constant: "0.30000000000000004E0", "1.0E308"; with
// `digits` >= 0 that many digits after the point of the scientific form.
std::string RealConstantText(double v, int digits) {
  char buf[64];
  const std::to_chars_result r =
      digits < 0 ? std::to_chars(buf, buf + sizeof buf, v)
                 : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits);
  const std::string s(buf, r.ptr);
  const std::size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  return mantissa + "E" + (e == std::string::npos ? "0" : std::to_string(std::stoi(s.substr(e + 1))));
}

// A text that Free Pascal, reading it in extended precision and rounding that to double, turns
// into v: `typed` when it does, else v's shortest text, longer when reading that one rounds twice
// to another double.
std::string DoubleConstantText(double v, const std::string* typed) {
  if (typed != nullptr && static_cast<double>(ReadExtended(*typed)) == v) return *typed;
  std::string text = RealConstantText(v, -1);
  for (int digits = 17; static_cast<double>(ReadExtended(text)) != v && digits <= 24; ++digits) {
    text = RealConstantText(v, digits);
  }
  return text;
}

// v as an operand of a Pascal expression: a constant the compiler types as a double, so that
// every operation on it is done in double as the evaluator does it; through d_Lit when
// `unfoldable`.
std::string PascalDouble(double v, const std::string* typed, bool unfoldable) {
  const std::string text = DoubleConstantText(v, typed);
  if (unfoldable) return "d_Lit(" + text + ")";
  if (ReadExtended(text) == static_cast<long double>(v)) return text;
  return "double(" + text + ")";
}

// A number literal as an operand of a Pascal expression: a real one that is no double is typed
// as the double the evaluator reads from it (Free Pascal would keep it, and compute with it, in
// extended precision).
std::string PascalNumber(const TLiteral& lit, bool unfoldable) {
  std::string text = lit.GetText();
  if (RealTypes.Contains(lit.Kind())) {
    std::unique_ptr<TqxValue> v;
    try {
      v = lit.Evaluate();
    } catch (const std::exception&) {
      v.reset();
    }
    if (v) return PascalDouble(v->Value().AsDouble(), &text, unfoldable);
  }
  return unfoldable ? "d_Lit(" + text + ")" : text;
}

// The Pascal result type of a part function holding the subtree of `node`, whose value has type
// `vt`; null for a subtree that is not put in a part. Reals go in parts whatever the operator;
// of the other values only the chains Free Pascal is slow to compile long: Boolean and, or and
// comparisons of Booleans (written with xor), and integer div, mod, and and or, whose texts
// compute on variants from the 64-bit division on.
const char* PartType(const TOpResult& node, TExpType vt) {
  if (RealTypes.Contains(vt)) return "double";
  const std::uint8_t op = node.Operation();
  if (node.Left() == nullptr) return nullptr;
  if (vt == TExpType::booleanET) {
    const bool booleans = (op == kOpEqual || op == kOpNotEqual) &&
                          exp_impl::TypeOf(node.Right()) == TExpType::booleanET;
    return op == kOpAnd || op == kOpOr || booleans ? "boolean" : nullptr;
  }
  if (IntegerTypes.Contains(vt) &&
      (op == kOpDiv || op == kOpMod || op == kOpAnd || op == kOpOr)) {
    return "variant";
  }
  return nullptr;
}

}  // namespace

std::string TLiteral::PascalOperandText() const { return PascalNumber(*this, false); }

TOpResult::TAround TOpResult::ModelText(const TExpression* left) const {
  const int p = OpPriority(operation_);
  bool wrap = false;
  if (const TOpResult* lo = AsOperator(left)) {
    const int pl = OpPriority(lo->operation_);
    wrap = pl < p || (IsLogical(operation_) && IsRelationOp(lo->operation_));
  }
  bool wrapRight = false;
  if (const TOpResult* ro = AsOperator(right_.get())) {
    // Equal priorities group from the left, so a right operand of the same priority keeps its
    // parentheses under every operator: a+(b-c) and a*(b*c) are other trees than a+b-c and a*b*c.
    const int pr = OpPriority(ro->operation_);
    wrapRight = pr <= p || (IsLogical(operation_) && IsRelationOp(ro->operation_)) ||
                (IsUnarySign(ro) && !IsRelationOp(operation_));
  } else {
    wrapRight = IsSignedLiteral(right_.get());
  }
  const std::string ro = wrapRight ? "(" : "";
  const std::string rc = wrapRight ? ")" : "";
  TAround a{{wrap ? "(" : ""}, {(wrap ? ")" : "") + ModelSpelling(operation_) + ro, true, rc}};
  switch (operation_) {
    case kOpTranspose:
      return {{ro, true, rc + "'"}, {}};
    case kOpDiv:
    case kOpMod:
      a.before.head.insert(0, "(");
      a.after.tail += ')';
      return a;
    default:
      return a;
  }
}

TOpResult::TAround TOpResult::TargetText(TExpDialect dialect, const TExpression* left,
                                         TExpType lt, TExpType rt) const {
  const bool java = dialect == TExpDialect::Java;
  const bool pascal = dialect == TExpDialect::Pascal;
  // A left operand of the same level of Pascal's left-associative operators (+ - or, * / div
  // mod and) needs no parentheses: a long sum, conjunction or chain of div prints flat.
  auto level = [](std::uint8_t op) {
    if (op == kOpAdd || op == kOpSubtract || op == kOpOr) return 1;
    if (op == kOpMultiply || op == kOpDivide || op == kOpDiv || op == kOpMod || op == kOpAnd) {
      return 2;
    }
    return 0;
  };
  const TOpResult* leftOp = AsOperator(left);
  // Pascal's relations take no relation as an operand without parentheses: a comparison of two
  // Booleans is written with "xor" (a = b as a xor b xor true, a <> b as a xor b), which chains
  // flat like the other operators of its level.
  auto xorForm = [pascal](const TOpResult* n) {
    return pascal && n != nullptr && n->left_ &&
           (n->operation_ == kOpEqual || n->operation_ == kOpNotEqual) &&
           exp_impl::TypeOf(n->right_.get()) == TExpType::booleanET;
  };
  const bool flat = pascal && leftOp != nullptr && leftOp->left_.get() != nullptr &&
                    ((level(operation_) != 0 && level(leftOp->operation_) == level(operation_)) ||
                     (xorForm(this) && xorForm(leftOp)));
  const bool wrap = leftOp != nullptr && !flat;
  const std::string lb = wrap ? "(" : "";
  const std::string la = wrap ? ")" : "";
  const bool wrapRight = AsOperator(right_.get()) != nullptr;
  const std::string ro = wrapRight ? "(" : "";
  const std::string rc = wrapRight ? ")" : "";
  const bool lm = MatrixTypes.Contains(lt);
  const bool rm = MatrixTypes.Contains(rt);
  // name(L,R) and name(R,L) around the left operand's text.
  auto callLR = [&](const std::string& name) {
    return TAround{{name + "(" + lb}, {la + "," + ro, true, rc + ")"}};
  };
  auto callRL = [&](const std::string& name) {
    return TAround{{name + "(" + ro, true, rc + "," + lb}, {la + ")"}};
  };

  if (xorForm(this)) {
    return {{lb}, {la + " xor " + ro, true, rc + (operation_ == kOpEqual ? " xor true" : "")}};
  }
  switch (operation_) {
    case kOpMultiply:
      if (lm && rm) return callLR("M_Multiply");
      if (lm) return callLR("M_MultByScalar");
      if (rm) return callRL("M_MultByScalar");
      break;
    case kOpAdd:
      if (lm && rm) return callLR("M_Add");
      break;
    case kOpSubtract:
      if (lm && rm) return callLR("M_Subtract");
      // The negation of an integer computes on 64 bits: -(-2147483648) is 2147483648.
      if (pascal && left == nullptr && IntegerTypes.Contains(rt) &&
          dynamic_cast<const TLiteral*>(right_.get()) == nullptr) {
        return {{""}, {"-i64(", true, ")"}};
      }
      break;
    case kOpEqual:
      if (lm && rm) return callLR("M_Equal");
      break;
    case kOpTranspose:
      return {{"M_Transpose(" + ro, true, rc + ")"}, {}};
    case kOpDiv:
    case kOpMod:
      // Integers divide on 64 bits (-2147483648 div -1 is 2147483648): the chain's first
      // dividend is made a 64-bit integer, and every quotient after it is one.
      // (-2147483648 is no integer literal, so a literal dividend needs none.)
      if (pascal && IntegerTypes.Contains(lt) && dynamic_cast<const TLiteral*>(left) == nullptr &&
          !(flat && (leftOp->operation_ == kOpDiv || leftOp->operation_ == kOpMod))) {
        const std::string spelling = operation_ == kOpDiv ? " div " : " mod ";
        return {{"i64("}, {")" + spelling + ro, true, rc}};
      }
      break;
    case kOpPower: {
      const bool li = IntegerTypes.Contains(lt);
      const bool lr = RealTypes.Contains(lt);
      const bool ri = IntegerTypes.Contains(rt);
      const bool rr = RealTypes.Contains(rt);
      std::int32_t exponent = 0;
      const bool nonNegative = IntegerLiteral(right_.get(), exponent) && exponent >= 0;
      if ((li || lr) && rr) return callLR(java ? "Math.pow" : "realDegree");
      // In Pascal a square is d_Sqr (a product in double, whose overflow is an error) and an
      // integer's square the integer power, so that the value keeps the evaluator's type:
      // System's sqr of a variant is an extended.
      if (lr && ri) {
        if (LiteralTwo(right_.get())) return {{(java ? "zaZov.sqr(" : "d_Sqr(") + lb}, {la + ")"}};
        return callLR(java ? "zaZov.realInIntDegree" : "realInIntDegree");
      }
      if (li && ri) {
        if (java && LiteralTwo(right_.get())) return {{"sqr(" + lb}, {la + ")"}};
        // In Pascal the integer power of any exponent, an integer while it is exact and fits.
        if (nonNegative || !java) return callLR(java ? "zaZov.intInIntDegree" : "intInIntDegree");
        return callLR("zaZov.realInIntDegree");
      }
      // Operand types no rule names (an undetermined type, say): the general real power.
      return callLR(java ? "Math.pow" : "realDegree");
    }
    default:
      break;
  }
  return {{lb}, {la + TargetSpelling(operation_, dialect) + ro, true, rc}};
}

const TTypeDefPtr& TOpResult::TypeIn(TTypeMemo& memo) const {
  if (auto it = memo.find(this); it != memo.end()) return it->second;
  // As ResultTypeDef: up the chain of left operators from its bottom, the right operands' types
  // through the memo. Only a chain's top is ever asked for (the operands of other nodes are the
  // tops of their own chains), so only it is kept.
  const std::vector<TOpResult*> chain = LeftChain();
  TTypeDefPtr def;
  for (std::size_t k = chain.size(); k-- > 0;) {
    const TOpResult* node = chain[k];
    const TExpElem left = k + 1 == chain.size()
                              ? ElemIn(node->left_.get(), memo)
                              : TExpElem(kElemOperand, def.get(), def->VT(), node->left_.get());
    def = node->InferType(left, ElemIn(node->right_.get(), memo));
  }
  return memo.emplace(this, std::move(def)).first->second;
}

TExpElem TOpResult::ElemIn(const TExpression* e, TTypeMemo& memo) {
  if (const TOpResult* op = ChainLink(const_cast<TExpression*>(e))) {
    const TTypeDefPtr& def = op->TypeIn(memo);
    return TExpElem(kElemOperand, def.get(), def->VT(), const_cast<TExpression*>(e));
  }
  return ElemOf(e);
}

TOpResult::TMarkInfo TOpResult::MarkOperand(const TExpression* e, TPrintMemo& memo) {
  if (const TOpResult* op = ChainLink(const_cast<TExpression*>(e))) return op->MarkPascal(memo, false);
  const auto* lit = dynamic_cast<const TLiteral*>(e);
  return {lit != nullptr && NumberTypes.Contains(lit->Kind()), 0};
}

TOpResult::TMarkInfo TOpResult::MarkPascal(TPrintMemo& memo, bool root) const {
  // Along the chain from its bottom up, each level's type as AppendIn works it out (kept in the
  // memo for every level); the right operands recursively.
  const bool split = GetSplitLongExpressions() && !TFunCall::GeneratingFunction();
  const std::vector<TOpResult*> chain = LeftChain();
  const TOpResult* bottom = chain.back();
  TMarkInfo below = bottom->left_ ? MarkOperand(bottom->left_.get(), memo) : TMarkInfo{true, 0};
  const TTypeDef* def = nullptr;  // the level below's definition; null when it has none
  for (std::size_t k = chain.size(); k-- > 0;) {
    const TOpResult* node = chain[k];
    const TMarkInfo right = MarkOperand(node->right_.get(), memo);
    TTypeDefPtr own;
    try {
      const TExpElem left =
          k + 1 == chain.size()
              ? ElemIn(node->left_.get(), memo.types)
              : TExpElem(kElemOperand, def, def != nullptr ? def->VT() : TExpType::errorET,
                         node->left_.get());
      own = node->InferType(left, ElemIn(node->right_.get(), memo.types));
    } catch (const TExpError&) {
      // Operands of unequal sizes: neither folded nor put in a part.
    }
    const bool real = own && RealTypes.Contains(own->VT());
    const bool partable = own && PartType(*node, own->VT()) != nullptr;
    def = own.get();
    if (own) memo.types[node] = std::move(own);
    // A comparison of Booleans for equality is written with two operators (a xor b xor true).
    const bool twoOperators = node->operation_ == kOpEqual && node->left_ &&
                              exp_impl::TypeOf(node->right_.get()) == TExpType::booleanET;
    TMarkInfo info{below.constant && right.constant && IsArithmetic(node->operation_),
                   (twoOperators ? 2 : 1) + std::max(below.levels, right.levels)};
    // A sign before a literal is written as it stands.
    const bool signedLiteral =
        !node->left_ && dynamic_cast<const TLiteral*>(node->right_.get()) != nullptr;
    if (info.constant && real && !signedLiteral) {
      memo.marks[node] = TPascalMark::Fold;
      info.levels = 0;
    } else if (split && partable && info.levels >= kMaxPascalLevels && !(root && k == 0)) {
      memo.marks[node] = TPascalMark::Part;
      info.levels = 1;
    }
    below = info;
  }
  return below;
}

bool TOpResult::StopsChain(const TOpResult* link, const TPrintMemo& memo) {
  const auto it = memo.marks.find(link);
  return it != memo.marks.end() &&
         (it->second == TPascalMark::Part || memo.constants == TConstants::Fold);
}

bool TOpResult::ExtendedAgrees(const TExpression* e, double& value) {
  if (const auto* lit = dynamic_cast<const TLiteral*>(e)) {
    std::unique_ptr<TqxValue> v = lit->Evaluate();
    value = v ? v->Value().AsDouble() : 0.0;
    return !RealTypes.Contains(lit->Kind()) ||
           ReadExtended(lit->GetText()) == static_cast<long double>(value);
  }
  const TOpResult* op = ChainLink(const_cast<TExpression*>(e));
  if (op == nullptr) return false;
  const std::vector<TOpResult*> chain = op->LeftChain();
  const TOpResult* bottom = chain.back();
  bool agrees = true;
  double l = 0;  // 0 stands for the missing left operand of a sign
  if (bottom->left_) agrees = ExtendedAgrees(bottom->left_.get(), l);
  for (std::size_t k = chain.size(); k-- > 0;) {
    double r = 0;
    agrees = ExtendedAgrees(chain[k]->right_.get(), r) && agrees;
    const long double xl = l, xr = r;
    long double x = 0;
    switch (chain[k]->operation_) {
      case kOpAdd: l = l + r; x = xl + xr; break;
      case kOpSubtract: l = l - r; x = xl - xr; break;
      case kOpMultiply: l = l * r; x = xl * xr; break;
      default: l = l / r; x = xl / xr; break;
    }
    agrees = agrees && x == static_cast<long double>(l);
  }
  value = l;
  return agrees;
}

void TOpResult::AppendFolded(std::string& out, TPrintMemo& memo) const {
  std::unique_ptr<TqxValue> v;
  try {
    v = Evaluate();
  } catch (const std::exception&) {
    v.reset();
  }
  TConstants mode = TConstants::Unfoldable;
  if (v && NumberTypes.Contains(v->ValType())) {
    double computed = 0;
    if (!ExtendedAgrees(this, computed)) {
      out += PascalDouble(v->Value().AsDouble(), nullptr, false);
      return;
    }
    mode = TConstants::AsWritten;
  }
  const TConstants was = std::exchange(memo.constants, mode);
  AppendIn(out, TExpDialect::Pascal, memo);
  memo.constants = was;
}

void TOpResult::AppendPart(std::string& out, TPrintMemo& memo) const {
  // A long chain is cut into parts along its left operands, each part's text starting with the
  // part below it. They are written from the lowest up, each naming the one below it, so that
  // the depth of the writing does not grow with the number of parts (a formula of a million
  // terms has some fifteen thousand).
  std::vector<const TOpResult*> below{this};
  for (;;) {
    const TOpResult* link = below.back();
    while (const TOpResult* next = ChainLink(link->left_.get())) {
      if (StopsChain(next, memo)) {
        link = next;
        break;
      }
      link = next;
    }
    const auto mark = memo.marks.find(link);
    if (link == below.back() || mark == memo.marks.end() || mark->second != TPascalMark::Part ||
        memo.parts.count(link) != 0) {
      break;
    }
    below.push_back(link);
  }
  std::vector<TPartFunction>& parts = PartFunctions();
  for (std::size_t k = below.size(); k-- > 0;) {
    const TTypeDefPtr& def = memo.types.at(below[k]);
    TPartFunction part{PartType(*below[k], def->VT()), {}};
    below[k]->AppendIn(part.body, TExpDialect::Pascal, memo);
    parts.push_back(std::move(part));
    memo.parts[below[k]] = parts.size() - 1;
  }
  out += "_part" + std::to_string(memo.parts[this]);
}

void TOpResult::AppendOperand(std::string& out, const TExpression* e, TExpDialect dialect,
                              TPrintMemo& memo) {
  if (const TOpResult* op = ChainLink(const_cast<TExpression*>(e))) {
    if (const auto it = memo.marks.find(op); it != memo.marks.end()) {
      if (it->second == TPascalMark::Part) {
        if (const auto written = memo.parts.find(op); written != memo.parts.end()) {
          out += "_part" + std::to_string(written->second);
          return;
        }
        return op->AppendPart(out, memo);
      }
      if (memo.constants == TConstants::Fold) return op->AppendFolded(out, memo);
    }
    op->AppendIn(out, dialect, memo);
  } else if (e != nullptr) {
    const auto* lit = dialect == TExpDialect::Pascal ? dynamic_cast<const TLiteral*>(e) : nullptr;
    if (lit != nullptr && NumberTypes.Contains(lit->Kind())) {
      out += PascalNumber(*lit, memo.constants == TConstants::Unfoldable);
    } else {
      e->AppendText(out);
    }
  }
}

void TOpResult::AppendIn(std::string& out, TExpDialect dialect, TPrintMemo& memo) const {
  // Along the chain of left operators, bottom first (the order in which the operands' texts were
  // always produced): the text is the pieces before the bottom's left operand, top first, that
  // operand's text, and the pieces after it, bottom first. Each piece writes its right operand
  // straight into `out`, and each operator's type is worked out once, so the time is linear in
  // the size of the tree. In Pascal the chain stops above a link that is folded or put in a
  // part: that link is the bottom's left operand.
  std::vector<TOpResult*> chain{const_cast<TOpResult*>(this)};
  for (;;) {
    TOpResult* link = ChainLink(chain.back()->left_.get());
    if (link == nullptr || StopsChain(link, memo)) break;
    chain.push_back(link);
  }
  const TOpResult* bottom = chain.back();
  std::vector<TAround> pieces(chain.size());
  TTypeDefPtr below;  // the definition of the level below, outside the modelling language
  for (std::size_t k = chain.size(); k-- > 0;) {
    const TOpResult* node = chain[k];
    if (dialect == TExpDialect::Model) {
      pieces[k] = node->ModelText(node->left_.get());
      continue;
    }
    const TExpType lt = below                               ? below->VT()
                        : ChainLink(node->left_.get()) != nullptr
                            ? ElemIn(node->left_.get(), memo.types).ExpType
                            : exp_impl::TypeOf(node->left_.get());
    const bool rightOp = ChainLink(node->right_.get()) != nullptr;
    if (k == 0 && !rightOp) {
      pieces[k] = node->TargetText(dialect, node->left_.get(), lt,
                                   exp_impl::TypeOf(node->right_.get()));
      break;
    }
    const TExpElem right = ElemIn(node->right_.get(), memo.types);
    const TExpType rt = rightOp ? right.ExpType : exp_impl::TypeOf(node->right_.get());
    pieces[k] = node->TargetText(dialect, node->left_.get(), lt, rt);
    if (k == 0) break;
    // This level's definition, for the level above.
    const TExpElem left = below ? TExpElem(kElemOperand, below.get(), below->VT(), node->left_.get())
                                : ElemIn(node->left_.get(), memo.types);
    below = node->InferType(left, right);
  }
  auto write = [&](const TOpResult* node, const TPiece& piece) {
    out += piece.head;
    if (piece.right) AppendOperand(out, node->right_.get(), dialect, memo);
    out += piece.tail;
  };
  for (std::size_t k = 0; k < chain.size(); ++k) write(chain[k], pieces[k].before);
  AppendOperand(out, bottom->left_.get(), dialect, memo);
  for (std::size_t k = chain.size(); k-- > 0;) write(chain[k], pieces[k].after);
}

void TOpResult::AppendText(std::string& out) const {
  TPrintMemo memo;
  const TExpDialect dialect = Dialect();
  if (dialect == TExpDialect::Pascal) {
    MarkPascal(memo, true);
    if (const auto it = memo.marks.find(this);
        it != memo.marks.end() && it->second == TPascalMark::Fold) {
      AppendFolded(out, memo);
      return;
    }
  }
  AppendIn(out, dialect, memo);
}

std::string TOpResult::GetText() const {
  std::string s;
  AppendText(s);
  return s;
}

}  // namespace core

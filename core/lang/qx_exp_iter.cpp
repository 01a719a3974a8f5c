// Iterative literals and conditional expressions: their records, text in the modelling language
// and Pascal (with the statement lists the model layer's Pascal writer needs), values and types.
// Core layer (unit qx_exp).
//
// An iterative literal [ for i in a..b, j in c..d | e ] evaluates to a b x d matrix (b x 1 for one
// parameter) indexed from 1: element (i, j) is e with the parameters set to i and j, and 0 where
// i < a or j < c. While its element is printed or evaluated, its parameters are variables of the
// current processor.
#include <algorithm>
#include <exception>

#include "core/lang/qx_exp_impl.h"

namespace core {

using exp_impl::GetU32;
using exp_impl::PutU32;

namespace {

// Inserts a part that has no record yet, stores one that has.
void InsertOrStore(TQXBObj* part) {
  // An empty slot is passed over here; the record then holds NilObjId in its place, through
  // IdOfObj.
  if (part == nullptr) return;
  if (IsNilObjId(part->Id())) {
    part->Insert();
  } else {
    part->Store();
  }
}

// Unlike InsertOrStore, this leaves a part that already has a record unwritten: inserting a node
// links such a part by its id but does not save changes made to it.
void InsertIfNew(TQXBObj* part) {
  if (part != nullptr && IsNilObjId(part->Id())) part->Insert();
}

void DeleteIfStored(TQXBObj* part) {
  if (part != nullptr && IsObjId(part->Id())) part->Delete();
}

// A missing part still yields an id, so it takes up its four bytes in the record and the parts
// after it keep their offsets.
TObjId IdOfObj(const TQXBObj* obj) { return obj != nullptr ? obj->Id() : NilObjId; }

// The integer value of a size bound: 0 when it gives no value or fails.
std::int32_t SizeValue(const TExpression* e) {
  // ResultTypeDef asks for sizes while a bound may not be computable yet, so a bound that throws
  // must not make the type query fail; it counts as an unknown size, 0.
  try {
    std::int32_t v = 0;
    return exp_impl::IntegerValue(e, v) ? v : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The processor's iteration parameters for one scope; the previous ones back at its end.
class TIterParamsScope {
 public:
  // The previous parameters are read before the new ones are set, or nested scopes could not put
  // them back. The processor is remembered as well, so the destructor restores the one that was
  // changed. The pointers are not owned: p1 and p2 must outlive the scope. p2 is null for an
  // iteration with one parameter.
  TIterParamsScope(TIterParam* p1, TIterParam* p2) : vp_(TExpression::VarProcessor()) {
    if (vp_ == nullptr) return;
    old1_ = vp_->IterParam1();
    old2_ = vp_->IterParam2();
    vp_->SetIterParams(p1, p2);
  }
  ~TIterParamsScope() {
    if (vp_ != nullptr) vp_->SetIterParams(old1_, old2_);
  }
  TIterParamsScope(const TIterParamsScope&) = delete;
  TIterParamsScope& operator=(const TIterParamsScope&) = delete;

 private:
  TVarProcessor* vp_;
  TIterParam* old1_ = nullptr;
  TIterParam* old2_ = nullptr;
};

}  // namespace

// ---- Iterative literal --------------------------------------------------------------------------

constinit const TQXBObjClass TIteration::kClass{"TIteration", &TExpression::kClass,
                                                &NewQXBInstance<TIteration>};

TIteration::TIteration(TQXBase* base) : TExpression(base) {}
TIteration::~TIteration() = default;

std::uint8_t TIteration::GetUserDescr() const {
  return static_cast<std::uint8_t>(TExpNodeKind::nkIteration);
}

// Takes over all parts without checking them; Check does that. An empty param2 makes the literal
// one-dimensional, and from2 and to2 are then not consulted by Evaluate or the text writers. No
// record is touched until Store or Insert.
void TIteration::SetParts(TQXBPtr<TIterParam> param1, TQXBPtr<TExpression> from1,
                          TQXBPtr<TExpression> to1, TQXBPtr<TIterParam> param2,
                          TQXBPtr<TExpression> from2, TQXBPtr<TExpression> to2,
                          TQXBPtr<TExpression> element) {
  param1_ = std::move(param1);
  from1_ = std::move(from1);
  to1_ = std::move(to1);
  param2_ = std::move(param2);
  from2_ = std::move(from2);
  to2_ = std::move(to2);
  element_ = std::move(element);
}

// Copies the parameters first, then the expressions, because duplicating an expression looks up
// the new parameters through the copy map. Copying the element i of "for i in 1..3" thus gives a
// reference to the copy's own i; without the map it would still follow the source's parameter,
// whose value the copy's evaluation does not set.
void TIteration::CopyTo(TQXBObj& dest) const {
  TExpression::CopyTo(dest);
  auto& d = dynamic_cast<TIteration&>(dest);
  auto copyParam = [&d](const TQXBPtr<TIterParam>& from) {
    if (!from) return TQXBPtr<TIterParam>();
    TQXBPtr<TIterParam> p = MakeQXBObj<TIterParam>(d.Base());
    p->Value = from->Name();
    if (d.Base() != nullptr) p->Insert();
    return p;
  };
  d.param1_ = copyParam(param1_);
  d.param2_ = copyParam(param2_);
  // References to the parameters inside the copied parts refer to the copy's parameters.
  const exp_impl::TCopyMapScope map1(param1_.get(), d.param1_.get());
  const exp_impl::TCopyMapScope map2(param2_.get(), d.param2_.get());
  auto dup = [&d](const TQXBPtr<TExpression>& e) {
    return e ? e->Duplicate(d.Base()) : TQXBPtr<TExpression>();
  };
  d.from1_ = dup(from1_);
  d.to1_ = dup(to1_);
  d.from2_ = dup(from2_);
  d.to2_ = dup(to2_);
  d.element_ = dup(element_);
}

// The record is 28 bytes, seven ids of four bytes in the order param1, param2, from1, to1, from2,
// to2, element. The two parameters come first, so from1 is ids[2], at offset 8, and the element is
// ids[6], at offset 24. Store and Insert write the same order; a change in one must be made in all
// three.
void TIteration::Load() {
  if (Base() == nullptr || IsNilObjId(Id())) return;
  exp_impl::TLoadScope scope;
  const std::vector<std::uint8_t> body = exp_impl::ReadBody(*this, 28);
  TObjId ids[7];
  for (int k = 0; k < 7; ++k) ids[k] = GetU32(body, static_cast<std::size_t>(4 * k));
  auto param = [this](TObjId id) {
    if (IsNilObjId(id)) return TQXBPtr<TIterParam>();
    return QXBObjCast<TIterParam>(Base()->GetObject(id, &TIterParam::kClass));
  };
  // With the check off, a part that does not load leaves its slot empty and the node is kept
  // incomplete, which is why the other methods test their parts before using them.
  const bool strict = GetCheckOnLoad();
  param1_ = param(ids[0]);
  from1_ = exp_impl::LoadOperand(Base(), ids[2]);
  to1_ = exp_impl::LoadOperand(Base(), ids[3]);
  if (strict && (!param1_ || !from1_ || !to1_)) Error(0);
  // Cleared before the test below, since param2_ alone decides whether the literal has one or two
  // dimensions: an object loaded again must not keep the second range it had before.
  param2_ = nullptr;
  from2_ = nullptr;
  to2_ = nullptr;
  if (IsObjId(ids[1])) {
    param2_ = param(ids[1]);
    from2_ = exp_impl::LoadOperand(Base(), ids[4]);
    to2_ = exp_impl::LoadOperand(Base(), ids[5]);
    if (strict && (!param2_ || !from2_ || !to2_)) Error(0);
  }
  element_ = exp_impl::LoadOperand(Base(), ids[6]);
  if (strict && !element_) Error(0);
  // The parts refer to the parameters this node owns, whose values the evaluation sets.
  for (TExpression* part : {from2_.get(), to2_.get(), element_.get()}) {
    if (part == nullptr) continue;
    // A reference loaded with its expression may hold another object for the same parameter
    // record. Evaluate sets IterValue on param1_ and param2_, so a reference left unbound would
    // not see the loop's values.
    exp_impl::BindReferences(*part, param1_.get());
    exp_impl::BindReferences(*part, param2_.get());
  }
}

// Parts are saved before the body is built, because a new part gets its id when it is inserted and
// the body consists of those ids.
void TIteration::Store() {
  if (Base() == nullptr) return;
  if (IsNilObjId(Id())) return Insert();
  for (TQXBObj* part :
       std::initializer_list<TQXBObj*>{param1_.get(), param2_.get(), from1_.get(), to1_.get(),
                                       from2_.get(), to2_.get(), element_.get()}) {
    InsertOrStore(part);
  }
  std::vector<std::uint8_t> body;
  for (const TQXBObj* part :
       {static_cast<const TQXBObj*>(param1_.get()), static_cast<const TQXBObj*>(param2_.get()),
        static_cast<const TQXBObj*>(from1_.get()), static_cast<const TQXBObj*>(to1_.get()),
        static_cast<const TQXBObj*>(from2_.get()), static_cast<const TQXBObj*>(to2_.get()),
        static_cast<const TQXBObj*>(element_.get())}) {
    PutU32(body, IdOfObj(part));
  }
  exp_impl::WriteBody(*this, body);
}

// Each part is inserted just before its id is appended, so the body never takes the nil id of a
// part about to get a record. The node's own record comes last, when all the ids are known.
void TIteration::Insert() {
  if (Base() == nullptr) return;
  TExpression::Insert();
  std::vector<std::uint8_t> body;
  for (TQXBObj* part :
       std::initializer_list<TQXBObj*>{param1_.get(), param2_.get(), from1_.get(), to1_.get(),
                                       from2_.get(), to2_.get(), element_.get()}) {
    InsertIfNew(part);
    PutU32(body, IdOfObj(part));
  }
  exp_impl::CreateBody(*this, body);
}

// The parameters are deleted along with the expressions, as they belong to this literal; its own
// record goes last.
void TIteration::Delete() {
  if (Base() == nullptr) return;
  for (TQXBObj* part :
       std::initializer_list<TQXBObj*>{param1_.get(), param2_.get(), from1_.get(), to1_.get(),
                                       from2_.get(), to2_.get(), element_.get()}) {
    DeleteIfStored(part);
  }
  exp_impl::DeleteBody(*this);
}

// Pascal has no expression for a filled array, so the text is empty there and PascalStatements
// writes the loops instead. In the other dialects a parameter i, bounds 1 and 3 and an element
// printed as i give "[ for i in 1..3 | i ]".
std::string TIteration::GetText() const {
  if (Dialect() == TExpDialect::Pascal) return {};
  const std::string name1 = param1_ ? param1_->Name() : std::string();
  std::string s = "[ for " + name1 + " in " + exp_impl::TextOf(from1_.get()) + ".." +
                  exp_impl::TextOf(to1_.get());
  if (param2_) {
    s += ", " + param2_->Name() + " in " + exp_impl::TextOf(from2_.get()) + ".." +
         exp_impl::TextOf(to2_.get());
  }
  // Lent after the bounds are printed, so only the element is written with the parameters known to
  // the processor. The object must stay a named local: it takes the parameters back after the
  // return value has been built.
  const exp_impl::TLentVariables lent{&param1_, &param2_};
  return s + " | " + exp_impl::TextOf(element_.get()) + " ]";
}

std::unique_ptr<TqxValue> TIteration::Evaluate() const {
  if (!param1_ || !element_) return nullptr;
  // The second range defaults to 1..1, so a literal with one parameter runs the inner loop once
  // per row and fills a single column. For "i in 2..4 | i" this gives a 4 x 1 matrix holding 0, 2,
  // 3, 4.
  std::int32_t f1 = 0;
  std::int32_t t1 = 0;
  std::int32_t f2 = 1;
  std::int32_t t2 = 1;
  // Bounds are computed once, before the parameters are lent and the loops start. One that gives
  // no value leaves the whole literal without a value.
  if (!exp_impl::IntegerValue(from1_.get(), f1) || !exp_impl::IntegerValue(to1_.get(), t1)) {
    return nullptr;
  }
  if (param2_ &&
      (!exp_impl::IntegerValue(from2_.get(), f2) || !exp_impl::IntegerValue(to2_.get(), t2))) {
    return nullptr;
  }
  // Only the upper bounds are tested, as they set the size. A lower bound below 1 acts like 1,
  // because the loops start there.
  if (t1 < 0 || t2 < 0) Error(24);
  // Tested before the matrix is created, so a huge bound raises an error instead of a huge
  // allocation.
  if (!ArraySizeAllowed(t1, t2)) throw TExpError(TooLargeArrayText(t1, t2));
  TVarArray a = TVarArray::Matrix(t1, t2);
  TIterParam* p1 = param1_.get();
  TIterParam* p2 = param2_.get();
  const exp_impl::TLentVariables lent{&param1_, &param2_};
  for (std::int32_t i = 1; i <= t1; ++i) {
    for (std::int32_t j = 1; j <= t2; ++j) {
      // The element is not evaluated for a skipped cell, so an expression that fails below the
      // lower bound does no harm.
      if (i < f1 || j < f2) continue;  // the array starts as zeros
      p1->IterValue = i;
      if (p2 != nullptr) p2->IterValue = j;
      const std::unique_ptr<TqxValue> v = exp_impl::ValueOf(element_.get());
      // One element without a value voids the whole result; no partly filled matrix is returned.
      if (!v) return nullptr;
      // Elements are stored as doubles whatever their own type, so integer elements come out as
      // doubles too.
      a.Put(i, j, TVariant::FromDouble(v->Value().AsDouble()));
    }
  }
  return std::make_unique<TqxMatrixValue>(TVariant::FromArray(std::move(a)));
}

TExpType TIteration::ResultType() const {
  if (!param1_) return TExpType::errorET;
  return param2_ ? TExpType::matrixET : TExpType::vectorET;
}

// Sizes come from the upper bounds alone, since the array is indexed from 1: "i in 2..4" gives N =
// 4, not 3. This agrees with the matrix Evaluate builds.
TTypeDefPtr TIteration::ResultTypeDef() const {
  TTypeDefPtr def = MakeQXBObj<TTypeDef>(Base());
  def->SetVT(param2_ ? TExpType::matrixET : TExpType::vectorET);
  def->N = SizeValue(to1_.get());
  def->M = param2_ ? SizeValue(to2_.get()) : 1;
  return def;
}

// A missing bound fails as one of a wrong type does. The second range counts only when there is a
// second parameter.
bool TIteration::Check() {
  auto integer = [](const TQXBPtr<TExpression>& e) {
    return e && IntegerTypes.Contains(e->ResultType());
  };
  if (!TExpression::Check() || !param1_ || !integer(from1_) || !integer(to1_)) return false;
  return !param2_ || (integer(from2_) && integer(to2_));
}

// Writes the loops of Evaluate as Pascal statements that leave the array in _mwork, with _i and _j
// as counters. The bounds are pasted in as text, so the generated program computes them again at
// each loop test.
std::vector<std::string> TIteration::PascalStatements() const {
  std::vector<std::string> lines;
  if (!param1_) return lines;
  const std::string t1 = exp_impl::TextOf(to1_.get());
  const std::string f1 = exp_impl::TextOf(from1_.get());
  const std::string t2 = param2_ ? exp_impl::TextOf(to2_.get()) : "1";
  const std::string f2 = param2_ ? exp_impl::TextOf(from2_.get()) : "1";
  // For one parameter and the upper bound 3 this reads
  // "_mwork:=VarArrayCreate([1,3,1,1],varDouble);", a 3 x 1 array.
  lines.push_back("_mwork:=VarArrayCreate([1," + t1 + ",1," + t2 + "],varDouble);");
  lines.push_back("_i:=1;");
  lines.push_back("while _i<=" + t1 + " do begin");
  lines.push_back("  _j:=1;");
  lines.push_back("  while _j<=" + t2 + " do begin");
  std::string element;
  {
    // The processor has to know the loop's parameters while the element is written; the enclosing
    // braces put the previous ones back right after it.
    const TIterParamsScope params(param1_.get(), param2_.get());
    // A conditional that is itself the element becomes an if statement inside the inner loop,
    // ahead of the assignment, and leaves its value in _work. One nested deeper in the element is
    // written by AppendText as an expression.
    if (const auto* c = dynamic_cast<const TIfExpression*>(element_.get())) {
      const std::vector<std::string> inner = c->PascalStatements();
      lines.insert(lines.end(), inner.begin(), inner.end());
      element = "_work";
    } else {
      element = exp_impl::TextOf(element_.get());
    }
  }
  // Compares the texts, not the values: the test is dropped only when both lower bounds are
  // literally "1". A bound written otherwise keeps the test, which gives the same result when its
  // value is 1.
  if (f1 == "1" && f2 == "1") {
    lines.push_back("    _mwork[_i,_j]:=" + element + ";");
  } else {
    // The comparisons need their parentheses because "and" binds tighter than ">=" in Pascal, and
    // the line has no semicolon because Pascal allows none before "else".
    lines.push_back("    if (_i>=" + f1 + ") and (_j>=" + f2 + ") then _mwork[_i,_j]:=" + element);
    lines.push_back("          else _mwork[_i,_j]:=0;");
  }
  lines.push_back("    inc(_j);");
  lines.push_back("  end {while};");
  lines.push_back("  inc(_i);");
  lines.push_back("end {while};");
  return lines;
}

// ---- Conditional expression ---------------------------------------------------------------------

constinit const TQXBObjClass TIfExpression::kClass{"TIfExpression", &TExpression::kClass,
                                                   &NewQXBInstance<TIfExpression>};

TIfExpression::TIfExpression(TQXBase* base) : TExpression(base) {}
TIfExpression::~TIfExpression() = default;

std::uint8_t TIfExpression::GetUserDescr() const {
  return static_cast<std::uint8_t>(TExpNodeKind::nkIfExpression);
}

void TIfExpression::SetParts(TQXBPtr<TExpression> condition, TQXBPtr<TExpression> thenPart,
                             TQXBPtr<TExpression> elsePart) {
  condition_ = std::move(condition);
  then_ = std::move(thenPart);
  else_ = std::move(elsePart);
}

// A conditional has no parameters of its own and opens no copy map. Inside a copied iteration the
// enclosing CopyTo still holds its scopes, so references in these parts are redirected as well.
void TIfExpression::CopyTo(TQXBObj& dest) const {
  TExpression::CopyTo(dest);
  auto& d = dynamic_cast<TIfExpression&>(dest);
  auto dup = [&d](const TQXBPtr<TExpression>& e) {
    return e ? e->Duplicate(d.Base()) : TQXBPtr<TExpression>();
  };
  d.condition_ = dup(condition_);
  d.then_ = dup(then_);
  d.else_ = dup(else_);
}

void TIfExpression::Load() {
  if (Base() == nullptr || IsNilObjId(Id())) return;
  exp_impl::TLoadScope scope;
  const std::vector<std::uint8_t> body = exp_impl::ReadBody(*this, 12);
  condition_ = exp_impl::LoadOperand(Base(), GetU32(body, 0));
  then_ = exp_impl::LoadOperand(Base(), GetU32(body, 4));
  else_ = exp_impl::LoadOperand(Base(), GetU32(body, 8));
  // LoadOperand gives an empty operand for a nil id without raising an error, so a record with a
  // part missing is caught here.
  if (GetCheckOnLoad() && (!condition_ || !then_ || !else_)) Error(0);
}

// The order condition, then, else matches the offsets 0, 4 and 8 that Load reads. Parts need their
// ids by now, so Store and Insert save them before calling this.
std::vector<std::uint8_t> TIfExpression::Body() const {
  std::vector<std::uint8_t> body;
  PutU32(body, IdOf(condition_.get()));
  PutU32(body, IdOf(then_.get()));
  PutU32(body, IdOf(else_.get()));
  return body;
}

void TIfExpression::Store() {
  if (Base() == nullptr) return;
  if (IsNilObjId(Id())) return Insert();
  InsertOrStore(condition_.get());
  InsertOrStore(then_.get());
  InsertOrStore(else_.get());
  exp_impl::WriteBody(*this, Body());
}

void TIfExpression::Insert() {
  if (Base() == nullptr) return;
  TExpression::Insert();
  InsertIfNew(condition_.get());
  InsertIfNew(then_.get());
  InsertIfNew(else_.get());
  exp_impl::CreateBody(*this, Body());
}

void TIfExpression::Delete() {
  if (Base() == nullptr) return;
  if (condition_) condition_->Delete();
  if (then_) then_->Delete();
  if (else_) else_->Delete();
  exp_impl::DeleteBody(*this);
}

std::string TIfExpression::GetText() const {
  std::string s;
  AppendText(s);
  return s;
}

// Appends to the caller's string, so nested conditionals do not build and copy a text at each
// level. The outer parentheses let the result stand as an operand of a larger expression.
void TIfExpression::AppendText(std::string& out) const {
  const bool pascal = Dialect() == TExpDialect::Pascal;
  auto part = [&out](const TQXBPtr<TExpression>& e) {
    if (e) e->AppendText(out);
  };
  if (!pascal) {
    out += "(if ";
    part(condition_);
    out += " then ";
    part(then_);
    out += " else ";
    part(else_);
    out += ')';
    return;
  }
  // Pascal has no conditional expression, and a call computes all its arguments: the branches
  // are operands of Pascal's short-circuit "and" and "or", so only the chosen one is computed.
  // IfKeep puts its value aside (and answers true), IfKept takes it back.
  out += "IfKept(IfCond(";
  // With a true condition, "and" goes on to keep the then value; IfKeep answers true, so "or"
  // stops before the else part. With a false one, "and" stops at once and "or" computes the else
  // part. Were IfKeep to answer false, both branches would be computed and the second value would
  // replace the first.
  part(condition_);
  out += ") and IfKeep(";
  part(then_);
  out += ") or IfKeep(";
  part(else_);
  out += "))";
}

// Only the chosen branch is evaluated, so the other may be one that would fail. A condition
// without a value gives no result instead of counting as false.
std::unique_ptr<TqxValue> TIfExpression::Evaluate() const {
  const std::unique_ptr<TqxValue> c = exp_impl::ValueOf(condition_.get());
  if (!c) return nullptr;
  const TQXBPtr<TExpression>& branch = c->Value().AsBoolean() ? then_ : else_;
  return exp_impl::ValueOf(branch.get());
}

bool TIfExpression::DependsOn(const TQXBObj* obj) const {
  return (condition_ && condition_->DependsOn(obj)) || (then_ && then_->DependsOn(obj)) ||
         (else_ && else_->DependsOn(obj));
}

// The order of the tests sets the precedence: one real branch is enough for a real result, then
// one integer branch for an integer one. Below that the then branch decides, except that charET
// needs both branches to be characters.
TExpType TIfExpression::ResultType() const {
  const TExpType t = exp_impl::TypeOf(then_.get());
  const TExpType e = exp_impl::TypeOf(else_.get());
  if (RealTypes.Contains(t) || RealTypes.Contains(e)) return NumericResultType(t, e);
  if (IntegerTypes.Contains(t) || IntegerTypes.Contains(e)) return WiderIntType(t, e);
  if (MatrixTypes.Contains(t)) return TExpType::matrixET;
  if (t == TExpType::charET && e == TExpType::charET) return TExpType::charET;
  if (TextTypes.Contains(t)) return TExpType::stringET;
  return t;
}

// Which branch applies is not known here, so each dimension takes the larger of the two: branches
// of 2 x 5 and 3 x 4 give 3 x 5, a size neither has. Negative sizes count as 0, and a result that
// is no matrix gets no definition.
TTypeDefPtr TIfExpression::ResultTypeDef() const {
  const TExpType vt = ResultType();
  if (!MatrixTypes.Contains(vt)) return {};
  TTypeDefPtr def = MakeQXBObj<TTypeDef>(Base());
  def->SetVT(vt);
  for (const TExpression* branch : {then_.get(), else_.get()}) {
    if (branch == nullptr) continue;
    if (const TTypeDefPtr d = branch->ResultTypeDef()) {
      def->N = std::max(def->N, std::max(d->N, 0));
      def->M = std::max(def->M, std::max(d->M, 0));
    }
  }
  return def;
}

// Either branch may supply the value, so both must be present and fit; the condition does not
// matter, as its value is never the result.
bool TIfExpression::IsCompatible(TExpType kind, const TTypeDef* typeDef) const {
  return then_ && else_ && then_->IsCompatible(kind, typeDef) && else_->IsCompatible(kind, typeDef);
}

// Empty parts are passed over here, whereas TIteration's Check fails on a missing bound.
bool TIfExpression::Check() {
  if (!TExpression::Check()) return false;
  for (TExpression* part : {condition_.get(), then_.get(), else_.get()}) {
    if (part != nullptr && !part->Check()) return false;
  }
  return true;
}

// The statement form of the conditional, for use where statements can stand: an if statement
// computes just one branch without the IfKeep calls. The value is left in _work, which
// TIteration's PascalStatements reads right after these lines.
std::vector<std::string> TIfExpression::PascalStatements() const {
  return {"if " + exp_impl::TextOf(condition_.get()) + " then begin",
          "  _work:=" + exp_impl::TextOf(then_.get()) + ";",
          "end",
          "else begin",
          "  _work:=" + exp_impl::TextOf(else_.get()) + ";",
          "end {if};"};
}

}  // namespace core

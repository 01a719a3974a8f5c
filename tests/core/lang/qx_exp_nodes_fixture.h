// A variable processor with a small fixed scope and a fixture that parses with it, for the tests
// of the expression nodes and the parser. Names of the scope (values in brackets):
//   x (doubleET, 1.5), y (doubleET, 2), z (doubleET, 4), n (integerET, 3), k (integerET, -7),
//   b (booleanET, true), c (booleanET, false), s (stringET, "abc"), d (dateET, 01.02.2003),
//   M (matrixET 2 x 2, [1,2; 3,4]), V (vectorET 3 x 1, [1;2;3]), A (arrayET, no value),
//   Red, Green (enumeration literals of Color, 0 and 1), u (enumET Color, Green),
//   dev.val (doubleET, 10; only as a qualified name);
//   functions f(a, b) (doubleET: a + b), g(a [, b]) (doubleET: a, or a * b) and h([a])
//   (doubleET: a, or 1 without it).
// The variables are short-string records of the fixture's base (or objects on no base), so that
// stored references to them load as objects of their own class; the processor knows them by id.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "core/lang/qx_vt.h"
#include "core/store/qxbclass.h"
#include "core/util/qx_date.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/platform/test_support.h"

namespace qxtest {

using core::TExpression;
using core::TExpType;
using core::TObjId;
using core::TQXBase;
using core::TQXBObj;
using core::TQXBPtr;
using core::TqxValue;
using core::TVariant;

class TTestVarProc : public core::TVarProcessor {
 public:
  struct TVar {
    std::string name;
    TExpType type;
    TVariant value;
    std::int32_t rows = 0;  // sizes of a vector or matrix
    std::int32_t cols = 0;
    TQXBPtr<core::TqxbChStr> obj;
  };

  // Variables are made on `base` (inserted there) or, for a null base, in memory.
  explicit TTestVarProc(TQXBase* base) {
    using E = TExpType;
    Add("x", E::doubleET, TVariant::FromDouble(1.5), base);
    Add("y", E::doubleET, TVariant::FromDouble(2), base);
    Add("z", E::doubleET, TVariant::FromDouble(4), base);
    Add("n", E::integerET, TVariant::FromInteger(3), base);
    Add("k", E::integerET, TVariant::FromInteger(-7), base);
    Add("b", E::booleanET, TVariant::FromBoolean(true), base);
    Add("c", E::booleanET, TVariant::FromBoolean(false), base);
    Add("s", E::stringET, TVariant::FromString("abc"), base);
    Add("d", E::dateET, TVariant::FromDate(core::DateStrToDateTime("01.02.2003")), base);
    Add("M", E::matrixET, Matrix(2, 2, {1, 2, 3, 4}), base, 2, 2);
    Add("V", E::vectorET, Matrix(3, 1, {1, 2, 3}), base, 3, 1);
    Add("A", E::arrayET, TVariant(), base);
    Add("u", E::enumET, TVariant::FromInteger(1), base);
    Add("dev.val", E::doubleET, TVariant::FromDouble(10), base);
    Add("f", E::doubleET, TVariant(), base);
    Add("g", E::doubleET, TVariant(), base);
    Add("h", E::doubleET, TVariant(), base);
    for (const char* name : {"Red", "Green"}) {
      auto lit = core::MakeQXBObj<core::TLiteral>(nullptr);
      lit->SetValue(E::enumET, name);
      lit->SetEnumIndex(static_cast<std::int32_t>(literals_.size()));
      literals_.push_back(std::move(lit));
    }
  }

  static TVariant Matrix(std::int32_t n, std::int32_t m, std::vector<double> data) {
    core::TVarArray a = core::TVarArray::Matrix(n, m);
    for (std::int32_t i = 1; i <= n; ++i) {
      for (std::int32_t j = 1; j <= m; ++j) {
        a.Put(i, j, TVariant::FromDouble(data[static_cast<std::size_t>((i - 1) * m + (j - 1))]));
      }
    }
    return TVariant::FromArray(std::move(a));
  }

  // The variable an object stands for (by id for a stored object); nullptr for none.
  const TVar* Find(const TQXBObj* obj) const {
    if (obj == nullptr) return nullptr;
    for (const auto& [name, v] : vars_) {
      if (v.obj.get() == obj) return &v;
      if (core::IsObjId(obj->Id()) && v.obj->Id() == obj->Id() &&
          dynamic_cast<const core::TqxbChStr*>(obj) != nullptr) {
        return &v;
      }
    }
    return nullptr;
  }
  TVar& Var(const std::string& name) { return vars_.at(name); }
  TQXBObj* Obj(const std::string& name) { return vars_.at(name).obj.get(); }

  TQXBObj* FindVariable(const std::string& name) override {
    if (name == "dev.val" || IsFun(name)) return TVarProcessor::FindVariable(name);
    if (auto it = vars_.find(name); it != vars_.end()) return it->second.obj.get();
    for (auto& lit : literals_) {
      if (lit->Text() == name) return lit.get();
    }
    return TVarProcessor::FindVariable(name);
  }
  TQXBObj* FindQualified(const std::vector<std::string>& names) override {
    if (JoinNames(names) == "dev.val") return Obj("dev.val");
    return nullptr;
  }
  TExpType VarType(TQXBObj* obj) override {
    if (const TVar* v = Find(obj)) return v->type;
    return TVarProcessor::VarType(obj);
  }
  core::TTypeDefPtr VarTypeDef(TQXBObj* obj) override {
    const TVar* v = Find(obj);
    if (v == nullptr) return TVarProcessor::VarTypeDef(obj);
    if (v->type != TExpType::matrixET && v->type != TExpType::vectorET) return {};
    auto def = core::MakeQXBObj<core::TTypeDef>(nullptr);
    def->SetVT(v->type);
    def->N = v->rows;
    def->M = v->cols;
    return def;
  }
  std::string VarName(TQXBObj* obj) override {
    if (const TVar* v = Find(obj)) return v->name;
    if (const auto* lit = dynamic_cast<const core::TLiteral*>(obj)) return "C_" + lit->Text();
    if (const auto* x = dynamic_cast<const core::TVarIndexed*>(obj)) {
      return "elem_" + VarName(x->Variable());
    }
    if (const TVar* f = FindFun(obj)) return f->name;
    return TVarProcessor::VarName(obj);
  }
  std::unique_ptr<TqxValue> VarValue(TQXBObj* obj) override {
    const TVar* v = Find(obj);
    if (v == nullptr) return TVarProcessor::VarValue(obj);
    if (v->type == TExpType::matrixET || v->type == TExpType::vectorET) {
      return std::make_unique<core::TqxMatrixValue>(v->value);
    }
    if (v->type == TExpType::enumET) {
      return std::make_unique<core::TqxEnumValue>(v->value.AsInteger(), "Green");
    }
    return std::make_unique<TqxValue>(v->value);
  }
  TQXBObj* FindFunction(const std::string& name) override {
    if (IsFun(name)) return Obj(name);
    return nullptr;
  }
  TExpType FunctionType(TQXBObj* fun) override {
    return FindFun(fun) != nullptr ? TExpType::doubleET : TExpType::nullET;
  }
  core::TFormalParamList FunctionParams(TQXBObj* fun) override {
    core::TFormalParamList params;
    const TVar* f = FindFun(fun);
    if (f == nullptr) return params;
    if (f->name == "h") {
      params.push_back(std::make_unique<core::TOptionalFormalParam>(core::NumberTypes));
      return params;
    }
    params.push_back(std::make_unique<core::TFormalParam>(core::NumberTypes));
    if (f->name == "f") {
      params.push_back(std::make_unique<core::TFormalParam>(core::NumberTypes));
    } else {
      params.push_back(std::make_unique<core::TOptionalFormalParam>(core::NumberTypes));
    }
    return params;
  }
  std::unique_ptr<TqxValue> CallFunction(TQXBObj* fun, core::TExpArgs args) override {
    const TVar* f = FindFun(fun);
    if (f == nullptr) return nullptr;
    if (args.empty()) {
      return f->name == "h" ? std::make_unique<TqxValue>(TVariant::FromDouble(1)) : nullptr;
    }
    std::vector<double> v;
    for (TExpression* a : args) {
      std::unique_ptr<TqxValue> value = a->Evaluate();
      if (!value) return nullptr;
      v.push_back(value->Value().AsDouble());
    }
    double r = v[0];
    if (f->name == "f") r = v[0] + v[1];
    if (f->name == "g" && v.size() == 2) r = v[0] * v[1];
    return std::make_unique<TqxValue>(TVariant::FromDouble(r));
  }

 public:
  // A further variable of the scope (a vector or matrix with its sizes).
  void Add(const std::string& name, TExpType type, TVariant value, TQXBase* base,
           std::int32_t rows = 0, std::int32_t cols = 0) {
    TVar v{name, type, std::move(value), rows, cols, core::MakeQXBObj<core::TqxbChStr>(base)};
    v.obj->SetValue(name);
    if (base != nullptr) v.obj->Insert();
    vars_.emplace(name, std::move(v));
  }

 private:
  static bool IsFun(const std::string& name) { return name == "f" || name == "g" || name == "h"; }
  const TVar* FindFun(const TQXBObj* fun) const {
    const TVar* v = Find(fun);
    return v != nullptr && IsFun(v->name) ? v : nullptr;
  }

  std::map<std::string, TVar> vars_;
  std::vector<TQXBPtr<core::TLiteral>> literals_;
};

// The modelling language's keywords and quote character for one scope.
class TModelLanguageScope {
 public:
  TModelLanguageScope() : quote_(core::TScaner::QuoteChar()) {
    core::TScaner::LoadKeywords("QXLKW");
    core::TScaner::SetQuoteChar('"');
  }
  ~TModelLanguageScope() {
    core::TScaner::SetQuoteChar(quote_);
    core::TScaner::RestoreKeywords();
  }
  TModelLanguageScope(const TModelLanguageScope&) = delete;
  TModelLanguageScope& operator=(const TModelLanguageScope&) = delete;

 private:
  char quote_;
};

// One parse of a text: the tree or the error with the position of the lexeme where it stopped,
// and the lexeme left current.
struct TParsed {
  TQXBPtr<TExpression> tree;
  std::string error;
  std::int32_t pos = 0;
  core::TLexemKind next = core::TLexemKind::lkNone;
};

inline TParsed ParseText(TQXBase* base, const std::string& text, std::int32_t flags) {
  core::TStringScaner scanner;
  scanner.SetText(text);
  core::TExpProcessor parser(base);
  TParsed r;
  r.tree = parser.Parse(scanner, flags);
  r.error = parser.ErrorText();
  r.pos = scanner.Lexem().Pos;
  scanner.ReadLexem();
  r.next = scanner.Lexem().Kind;
  return r;
}

// The text of a tree in one dialect.
inline std::string TextIn(const TExpression& e, core::TExpDialect dialect) {
  const core::TExpDialectScope scope(dialect);
  return e.GetText();
}

// A value as "int 8", "real 3.5", "bool true", "str ab", "enum Green", "date 01.02.2003",
// "matrix [1,2; 3,4]", "none", or "raises <message>" for an evaluation that raises.
inline std::string Describe(const TExpression& e) {
  std::unique_ptr<TqxValue> v;
  try {
    v = e.Evaluate();
  } catch (const std::exception& ex) {
    return std::string("raises ") + ex.what();
  }
  if (!v) return "none";
  if (auto* m = dynamic_cast<core::TqxMatrixValue*>(v.get())) return "matrix " + m->ToString();
  const TExpType t = v->ValType();
  if (core::IntegerTypes.Contains(t)) return "int " + v->Value().AsString();
  if (core::RealTypes.Contains(t)) return "real " + core::FloatToStr(v->Value().AsDouble());
  if (t == TExpType::booleanET) return v->Value().AsBoolean() ? "bool true" : "bool false";
  if (t == TExpType::stringET) return "str " + v->Value().AsString();
  if (t == TExpType::enumET) return "enum " + v->ToString();
  if (t == TExpType::dateET) return "date " + v->ToString();
  return "other";
}

// A fresh base for the test with the processor current and the modelling language loaded.
class ExpNodesBaseTest : public FreshBaseTest<> {
 protected:
  ExpNodesBaseTest() : FreshBaseTest("nodes.qxb") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshBaseTest::SetUp());
    vp_ = std::make_unique<TTestVarProc>(&base_);
    scope_ = std::make_unique<core::TVarProcessorScope>(vp_.get());
  }
  void TearDown() override {
    scope_.reset();
    vp_.reset();
    FreshBaseTest::TearDown();
  }

  TParsed Parse(const std::string& text, std::int32_t flags = 0x30) {
    return ParseText(&base_, text, flags);
  }

 public:
  TQXBase* Base() { return &base_; }

 protected:
  TModelLanguageScope language_;
  std::unique_ptr<TTestVarProc> vp_;
  std::unique_ptr<core::TVarProcessorScope> scope_;
};

}  // namespace qxtest

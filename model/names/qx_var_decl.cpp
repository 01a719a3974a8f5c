// The declaration parser, the type and declaration texts and the name and initial-value checks.
// Model layer (unit qx_var).
#include "model/names/qx_var_decl.h"

#include <array>
#include <stdexcept>
#include <typeinfo>

#include "core/lang/qx_exp_nodes.h"
#include "model/names/qx_var_proc.h"
#include "model/report/ide_type.h"
#include "model/services/ide_services.h"
#include "model/services/model_switches.h"

namespace model {

using core::TExpType;
using core::TLexemKind;
using core::TObjId;

namespace {

// Error(n) takes message n from position n - 1, so Error(9) gives the text at position 8, "\";\"
// expected". The order is fixed by the numbers written at the calls: a new text goes at the end,
// together with kDeclMessageCount.
constexpr std::array<std::string_view, kDeclMessageCount> kDeclMessages = {
    "Type reference expected",
    "Invalid type reference",
    "Type is not realized in this version",
    "\"[\"  expected",
    "Identifier expected",
    "Integer constant expression expected",
    "Invalid dimension definition",
    "\":\" expected",
    "\";\" expected",
    "Invalid definition of the formal parameter",
    "Invalid definition of enumerated type",
    "Integer expression expected",
    "Invalid definition of the signal parameters",
    "Constsnt must have a value",
    "Invalid formal parameter type reference",
};

// Code k's expression type at position k.
constexpr std::array<TExpType, 14> kCodeTypes = {
    TExpType::nullET,  TExpType::doubleET,  TExpType::integerET, TExpType::byteET,
    TExpType::shortET, TExpType::booleanET, TExpType::stringET,  TExpType::charET,
    TExpType::enumET,  TExpType::vectorET,  TExpType::matrixET,  TExpType::signalET,
    TExpType::arrayET, TExpType::listET};

// Indexed by model type code, in step with the first eight entries of kCodeTypes: code 2 is
// "integer" here and integerET there. Code 0 has no word.
constexpr std::array<std::string_view, 8> kSimpleTypeWords = {
    "", "double", "integer", "byte", "short", "boolean", "string", "char"};

// The current processor as the model's; the declaration parser needs its name test.
TideVarProc& CurrentIdeProc() {
  auto* vp = dynamic_cast<TideVarProc*>(core::TExpression::VarProcessor());
  // The cast gives null both when no processor is set and when it is of another class, so either
  // case ends here and callers can use the reference without a test.
  if (vp == nullptr) throw std::bad_cast();
  return *vp;
}

// Owner is cleared when a declaration ends: the objects it named are handed to the caller, who
// may free them before the next call reads Owner.
class TOwnerReset {
 public:
  explicit TOwnerReset(TVarDefProc& proc) : proc_(proc) {}
  // Being a destructor, this also runs when a parse error is thrown halfway, so a failed
  // declaration leaves no owner behind either.
  ~TOwnerReset() { proc_.SetOwner(nullptr); }
  TOwnerReset(const TOwnerReset&) = delete;
  TOwnerReset& operator=(const TOwnerReset&) = delete;

 private:
  TVarDefProc& proc_;
};

// A flag set for one scope, cleared at its end.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  // The end sets false, not the value found at the start, so two scopes on one flag must not nest.
  // For inParamList_ they don't: inside a parameter list ParseType refuses "signal", the one type
  // that would open another list.
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

// The id of a type-definition record of the k-th object of a group: the parsed definition itself
// for the first, a copy of it (with its own literals and size expressions) for every later one.
TObjId InsertTypeDef(core::TTypeDef& def, std::size_t k) {
  // For "a, b: vector[3]" a takes the parsed record and b a copy. No two variables share a record,
  // so ParseVarDeclaration can later delete the old definition of one without touching the other.
  if (k == 0) {
    def.Insert();
    return def.Id();
  }
  auto copy = core::MakeQXBObj<core::TTypeDef>(def.Base());
  def.CopyTo(*copy);
  copy->Insert();
  return copy->Id();
}

// The id of an initial-value record of the k-th object of a group, likewise.
TObjId InsertInitValue(core::TExpression& expr, std::size_t k) {
  if (k == 0) {
    expr.Insert();
    return expr.Id();
  }
  // No Insert follows here: the duplicate is expected to have its id in the base already when it
  // is returned.
  return expr.Duplicate(expr.Base())->Id();
}

// A box with the error icon on `wnd`; nothing for 0.
void ShowError(TWindowRef wnd, const std::string& msg, const char* caption) {
  if (wnd == 0) return;
  ShellServices().Messages->Show(msg, caption, platform::TMsgButtons::Ok,
                                 platform::TMsgIcon::Error);
}

}  // namespace

// ---- Model type codes ---------------------------------------------------------------------------

core::TExpType ModelTypeToExpType(std::uint16_t code) {
  // A code outside the table, such as one read from a damaged record, becomes nullET instead of an
  // access past the end.
  if (code < 1 || code >= kCodeTypes.size()) return TExpType::nullET;
  return kCodeTypes[code];
}

// Sizes are added only when both sides have a known one and they differ: "Type mismatch: vector[3]
// given where vector[4] is expected". In all other cases the bare "Type mismatch" is returned.
std::string TypeMismatchText(const core::TTypeDef* given, const core::TTypeDef* target) {
  const std::string text = "Type mismatch";
  auto size = [](const core::TTypeDef* def) -> std::string {
    if (def == nullptr || def->Rows() <= 0) return {};
    if (def->VT() == core::TExpType::vectorET) return "vector[" + std::to_string(def->Rows()) + "]";
    if (def->VT() == core::TExpType::matrixET && def->Cols() > 0)
      return "matrix[" + std::to_string(def->Rows()) + "," + std::to_string(def->Cols()) + "]";
    return {};
  };
  std::string from = size(given), to = size(target);
  // A matrix literal of one row or one column stands for a vector.
  auto asVector = [](const core::TTypeDef* def, std::string& shown) {
    if (def == nullptr || def->VT() != core::TExpType::matrixET) return;
    // A matrix of 1 row and 3 columns is shown as "vector[3]", and so is one of 3 rows and 1
    // column; the length is the dimension that is not 1. For 1 by 1 both lines apply and agree.
    if (def->Rows() == 1) shown = "vector[" + std::to_string(def->Cols()) + "]";
    if (def->Cols() == 1) shown = "vector[" + std::to_string(def->Rows()) + "]";
  };
  // rfind with position 0 tests for a prefix. A matrix is reworded only when the other side is a
  // vector, so two matrices keep their full "matrix[r,c]" form.
  if (to.rfind("vector", 0) == 0) asVector(given, from);
  if (from.rfind("vector", 0) == 0) asVector(target, to);
  // Equal texts can remain after the rewording, as for a 1 by 3 matrix given to a vector of 3.
  // Naming the same size twice would explain nothing, so the sizes are dropped.
  if (from.empty() || to.empty() || from == to) return text;
  return text + ": " + from + " given where " + to + " is expected";
}

// The inverse of ModelTypeToExpType for the codes from 1 up. The search skips position 0, so
// nullET, like a type the table lacks, comes out as kTypeUndefined.
std::uint16_t ExpTypeToModelType(core::TExpType t) {
  for (std::uint16_t code = 1; code < kCodeTypes.size(); ++code) {
    if (kCodeTypes[code] == t) return code;
  }
  return kTypeUndefined;
}

std::string_view DeclMessages(int n) {
  if (n < 1 || n > kDeclMessageCount) return {};
  return kDeclMessages[static_cast<std::size_t>(n - 1)];
}

// ---- Declaration parser -------------------------------------------------------------------------

TVarDefProc::TVarDefProc(core::TQXBase* base, core::TScaner* scanner)
    : base_(base), scanner_(scanner) {
  using S = core::TScaner;
  // The keyword numbers are looked up by spelling once per parser, so ParseType can compare
  // integers and does not depend on how the scanner numbers its words.
  kw_.Double = S::KeywordIndex("DOUBLE");
  kw_.Integer = S::KeywordIndex("INTEGER");
  kw_.Short = S::KeywordIndex("SHORT");
  kw_.Byte = S::KeywordIndex("BYTE");
  kw_.Boolean = S::KeywordIndex("BOOLEAN");
  kw_.String = S::KeywordIndex("STRING");
  kw_.Char = S::KeywordIndex("CHAR");
  kw_.Array = S::KeywordIndex("ARRAY");
  kw_.Vector = S::KeywordIndex("VECTOR");
  kw_.Matrix = S::KeywordIndex("MATRIX");
  kw_.List = S::KeywordIndex("LIST");
  kw_.Signal = S::KeywordIndex("SIGNAL");
  kw_.In = S::KeywordIndex("IN");
  kw_.Out = S::KeywordIndex("OUT");
}

// The setting is kept in ModelSwitches, not in a parser, so it outlives the parser in use and
// holds until it is set back. ParseDeclaration and ParseDimensions read it.
void TVarDefProc::SetSkipInitValues(bool value) { ModelSwitches().SkipInitValues = value; }

bool TVarDefProc::IsKeyword(std::int32_t number) const {
  // A negative number stands for a word the scanner does not know and matches nothing. The kind is
  // tested before Value, which is compared as a keyword number only for a keyword.
  return number >= 0 && Kind() == TLexemKind::lkKeyword && scanner_->Lexem().Value == number;
}

// Never returns. The callers rely on that: after "if (!e) Error(6);" they use e without a further
// test.
void TVarDefProc::Error(int index) const {
  std::string msg(DeclMessages(index));
  if (msg.find("=>") != std::string::npos) msg += " \"" + scanner_->Lexem().Text + "\"";
  throw TideException(msg);
}

// Expects the scanner at the first lexem of the type and leaves it at the first one after the
// type. An identifier gives a definition still of type nullET, which callers turn into message 2
// or, for parameters, 15.
core::TTypeDefPtr TVarDefProc::ParseType() {
  auto def = core::MakeQXBObj<core::TTypeDef>(base_);
  core::TExpProcessor parser(base_);
  scanner_->ReadLexem();
  switch (Kind()) {
    case TLexemKind::lkKeyword: {
      const std::int32_t v = scanner_->Lexem().Value;
      if (v == kw_.Double)
        def->SetVT(TExpType::doubleET);
      else if (v == kw_.Integer)
        def->SetVT(TExpType::integerET);
      else if (v == kw_.Short)
        def->SetVT(TExpType::shortET);
      else if (v == kw_.Byte)
        def->SetVT(TExpType::byteET);
      else if (v == kw_.Boolean)
        def->SetVT(TExpType::booleanET);
      else if (v == kw_.Char)
        def->SetVT(TExpType::charET);
      else if (v == kw_.String)
        def->SetVT(TExpType::stringET);
      else if (v == kw_.Vector)
        def->SetVT(TExpType::vectorET);
      else if (v == kw_.Matrix)
        def->SetVT(TExpType::matrixET);
      else if (v == kw_.Array || v == kw_.List)
        Error(3);
      else if (v == kw_.Signal && !inParamList_)
        def->SetVT(TExpType::signalET);
      else
        Error(2);
      break;
    }
    case TLexemKind::lkLParen:
      def->SetVT(TExpType::enumET);
      break;
    case TLexemKind::lkIdent:
      break;  // undefined: the callers decide
    default:
      Error(1);
  }
  // Moves past the type word or, for an enumeration, past its "(". ParseEnumeration therefore
  // starts at the first literal, while ParseDimensions and ParseSignalParams start at their
  // opening bracket and step over it themselves. A vector or matrix with no "[" after it stays
  // without sizes.
  Next();
  const TExpType vt = def->VT();
  if ((vt == TExpType::vectorET || vt == TExpType::matrixET) && Kind() == TLexemKind::lkLBracket) {
    ParseDimensions(*def, parser);
  } else if (vt == TExpType::enumET) {
    ParseEnumeration(*def);
  } else if (vt == TExpType::signalET && Kind() == TLexemKind::lkLParen) {
    ParseSignalParams(*def);
  }
  return def;
}

void TVarDefProc::ParseDimensions(core::TTypeDef& def, core::TExpProcessor& parser) {
  // A vector is held as N rows and one column, so only N is read and M is set to 1 beforehand; a
  // matrix reads N and then M.
  const int count = def.VT() == TExpType::vectorET ? 1 : 2;
  if (count == 1) def.M = 1;
  Next();
  // Only a TLVar may have a size that is not known yet. For it "vector[n]" keeps the expression in
  // RowsExpr, while "vector[3]" sets N to 3 as for any other owner. With no owner every size is
  // computed at once.
  const bool local = dynamic_cast<TLVar*>(owner_) != nullptr;
  for (int i = 1; i <= count; ++i) {
    core::TQXBPtr<core::TExpression> e = parser.Parse(*scanner_, 0);
    // An unknown name is the parser's to tell; any other size that is no expression (a bracket
    // missing or out of place) is the declaration's mistake, told at the lexem where it stops.
    if (!e && parser.ErrorText().rfind("Unknown identifier", 0) == 0) {
      throw TideException(parser.ErrorText());
    }
    if (!e) Error(6);
    // The type is tested before anything is evaluated, so a size such as 2.5 is refused for a
    // TLVar as well, where the expression might otherwise be kept unevaluated.
    if (!core::IntegerTypes.Contains(e->ResultType())) Error(12);
    if (!local || dynamic_cast<core::TLiteral*>(e.get()) != nullptr) {
      // A size that cannot be computed (a division by zero) is told in the evaluator's words.
      std::unique_ptr<core::TqxValue> v;
      try {
        v = e->Evaluate();
      } catch (const std::exception& ex) {
        throw TideException(ex.what());
      }
      if (!v || !core::IntegerTypes.Contains(v->ValType())) {
        // A size that names something, while declarations are read with their values passed
        // over (a compiler's declaration pass): no constant has a value yet.
        if (ModelSwitches().SkipInitValues && dynamic_cast<core::TLiteral*>(e.get()) == nullptr) {
          throw TideException(std::string(DeclMessages(6)) + ": the size of a " +
                              (count == 1 ? "vector" : "matrix") +
                              " must be a number written out; constants have no value here");
        }
        Error(6);
      }
      const std::int32_t n = v->Value().AsInteger();
      // "vector[2-2]" computes to 0 and is refused with "not 0" in the text. A size kept as an
      // expression does not pass through this test.
      if (n < 1) {
        throw TideException(std::string(DeclMessages(6)) + " (a size is at least 1, not " +
                            std::to_string(n) + ")");
      }
      (i == 1 ? def.N : def.M) = n;
    } else {
      (i == 1 ? def.RowsExpr : def.ColsExpr) = std::move(e);
    }
    // For "[2,3]" a comma must follow the 2 and "]" the 3; for a vector "]" must follow the first
    // size. The Next below then also steps over the closing bracket, as ParseType's callers
    // expect.
    if (Kind() != (i < count ? TLexemKind::lkComma : TLexemKind::lkRBracket)) Error(7);
    Next();
  }
}

// The end of the text is neither an identifier, a comma nor ")", so a list that is never closed
// ends in Error(11) instead of looping.
void TVarDefProc::ParseEnumeration(core::TTypeDef& def) {
  for (;;) {
    const TLexemKind k = Kind();
    if (k == TLexemKind::lkIdent) {
      ParseEnumLiteral(def);
    } else if (k == TLexemKind::lkRParen) {
      break;
    } else if (k != TLexemKind::lkComma) {
      Error(11);
    }
    Next();
  }
  Next();  // past ")"
}

void TVarDefProc::ParseEnumLiteral(core::TTypeDef& typeDef) {
  TideVarProc& vp = CurrentIdeProc();
  const std::string text = scanner_->Lexem().Text;
  {
    // The name test takes a named object, so a temporary one carries the literal's text. It is
    // never inserted and goes at the end of the block.
    auto probe = core::MakeQXBObj<TNamedObject>(base_);
    probe->Name->Value = text;
    if (!vp.CheckNewIdent(*probe)) throw TideException(vp.ErrorText());
  }
  // The literals read so far exist only in this definition, so repeats are looked for here:
  // "(red,red)" fails at the second one.
  for (const auto& item : typeDef.Items) {
    std::string t;
    const auto* lit = dynamic_cast<const core::TExpression*>(item.get());
    if (lit != nullptr && lit->GetLiteralText(t) && t == text) Error(11);
  }
  auto lit = core::MakeQXBObj<core::TLiteral>(base_);
  lit->SetValue(TExpType::enumET, text);
  // The index is taken before the literal is added, so it equals the literal's position in Items:
  // in "(red,green)" red gets 0 and green 1.
  lit->SetEnumIndex(static_cast<std::int32_t>(typeDef.Items.size()));
  typeDef.Items.push_back(std::move(lit));
}

void TVarDefProc::ParseSignalParams(core::TTypeDef& def) {
  Next();
  for (;;) {
    const TLexemKind k = Kind();
    if (k == TLexemKind::lkIdent) {
      // Insert gives the owner its id, which ParseSignalParam copies into each parameter. At the
      // second parameter the id is no longer nil, so the insert is not repeated. A group is
      // refused because a parameter holds one signal id and could not belong to several signals.
      if (owner_ != nullptr && core::IsNilObjId(owner_->Id())) {
        // The parameters refer to their signal by id: the signal is stored first, once.
        if (groupSize_ > 1) throw TideException(std::string(kMsgSignalGroup));
        owner_->Insert();
      }
      core::TQXBPtr<TSParam> p = ParseSignalParam(owner_);
      p->Insert();
      def.Items.push_back(std::move(p));
    } else if (k == TLexemKind::lkRParen) {
      break;
    } else if (k != TLexemKind::lkSemicolon) {
      Error(13);
    }
    // ParseSignalParam stops at ")", ";" or the end of the text. The ")" must be caught before the
    // Next below, which would step over it; at the end of the text the next round raises
    // Error(13).
    if (Kind() == TLexemKind::lkRParen) break;
    Next();
  }
  Next();  // past ")"
}

core::TQXBPtr<TSParam> TVarDefProc::ParseSignalParam(TPhaseVar* owner) {
  auto p = core::MakeQXBObj<TSParam>(base_);
  p->Signal = owner != nullptr ? owner->Id() : core::NilObjId;
  // Holds until the function returns, so the ParseType call below refuses a signal as the type of
  // a parameter.
  TFlagScope inList(inParamList_);
  scanner_->ReadLexem();
  if (Kind() != TLexemKind::lkIdent) Error(5);
  p->Name->Value = scanner_->Lexem().Text;
  Next();
  if (Kind() != TLexemKind::lkColon) Error(8);
  Next();
  core::TTypeDefPtr def = ParseType();
  if (def->VT() == TExpType::nullET) Error(15);
  p->TypeCode = ExpTypeToModelType(def->VT());
  // Simple types are fully told by TypeCode; only structured and enumerated ones need a definition
  // record of their own.
  if (StructTypes.Contains(def->VT()) || def->VT() == TExpType::enumET) {
    def->Insert();
    p->TypeDef = def->Id();
  }
  const TLexemKind k = Kind();
  // The end of the text is accepted too, so a single parameter can be parsed on its own, outside a
  // signal's list.
  if (k != TLexemKind::lkRParen && k != TLexemKind::lkSemicolon && k != TLexemKind::lkEof) {
    Error(10);
  }
  return p;
}

// Counts square brackets so that a semicolon inside them does not end the value: in ":=
// [1,2;3,4];" the scan stops at the last ";". A surplus "]" makes the depth negative, and "<= 0"
// still lets the next semicolon stop it. The scanner is left on that semicolon for the caller's
// check.
void TVarDefProc::SkipInitValue() {
  int depth = 0;
  Next();
  while (Kind() != TLexemKind::lkEof && !(Kind() == TLexemKind::lkSemicolon && depth <= 0)) {
    if (Kind() == TLexemKind::lkLBracket) ++depth;
    if (Kind() == TLexemKind::lkRBracket) --depth;
    Next();
  }
}

core::TQXBPtr<core::TExpression> TVarDefProc::ParseInitValue(core::TExpType vt,
                                                             const core::TTypeDef& def) {
  Next();
  core::TExpProcessor parser(base_);
  core::TQXBPtr<core::TExpression> e = parser.Parse(*scanner_, core::kParseAllowIteration);
  if (!e) throw std::runtime_error(parser.ErrorText());
  // This Error belongs to the expression class and has its own numbering; the 3 is not a position
  // in this parser's messages.
  if (!e->IsCompatible(vt, &def)) core::TExpression::Error(3);
  return e;
}

// Reads "a, b: type := value;" and stops on the semicolon. The returned objects carry the ids of
// their stored type and value records but are not inserted themselves, except a signal with
// parameters.
TDeclList<TPhaseVar> TVarDefProc::ParseDeclaration(const core::TQXBObjClass& varClass) {
  TOwnerReset reset(*this);
  TideVarProc& vp = CurrentIdeProc();
  TDeclList<TPhaseVar> group;
  scanner_->ReadLexem();
  for (;;) {
    if (Kind() != TLexemKind::lkIdent) Error(5);
    auto obj = core::QXBObjCast<TPhaseVar>(varClass.Create(base_));
    if (!obj) throw std::bad_cast();
    const std::string name = scanner_->Lexem().Text;
    obj->Name->Value = name;
    if (!vp.CheckNewIdent(*obj)) throw TideException(vp.ErrorText());
    // The new object is not in the group yet, so it cannot match itself; "a, a: integer;" fails at
    // the second name.
    for (const auto& other : group) {
      if (other->Name->Value == name) throw TideException("Identifier redeclared: " + name);
    }
    group.push_back(std::move(obj));
    Next();
    if (Kind() != TLexemKind::lkComma) break;
    Next();
  }
  if (Kind() != TLexemKind::lkColon) Error(8);
  Next();
  // The last object can stand for the whole group: all are of varClass, so the TLVar test in
  // ParseDimensions gives the same answer for each, and a signal with parameters must be alone in
  // its group.
  owner_ = group.back().get();
  groupSize_ = static_cast<std::int32_t>(group.size());
  core::TTypeDefPtr def = ParseType();
  groupSize_ = 1;
  const TExpType vt = def->VT();
  if (vt == TExpType::nullET) Error(2);

  // A signal without parameters has nothing beyond its type code, so no definition record is made
  // for it.
  const bool storeDef = vt == TExpType::signalET
                            ? !def->Items.empty()
                            : StructTypes.Contains(vt) || vt == TExpType::enumET;
  for (std::size_t k = 0; k < group.size(); ++k) {
    group[k]->TypeCode = ExpTypeToModelType(vt);
    if (storeDef) group[k]->TypeDef = InsertTypeDef(*def, k);
  }
  // A value written after "=" as an equation states it.
  const char* equalSign = Kind() == TLexemKind::lkEqual
                              ? ": a value is given with \":=\", not \"=\""
                              : "";
  // "c: integer = 5;" for a constant stops here, with the hint about ":=" added. For another
  // variable the same text passes this test and gets the hint with the missing semicolon below.
  if (dynamic_cast<TConstant*>(group.back().get()) != nullptr && Kind() != TLexemKind::lkAssign) {
    throw TideException(std::string(DeclMessages(14)) + equalSign);
  }
  if (Kind() == TLexemKind::lkAssign) {
    if (ModelSwitches().SkipInitValues) {
      SkipInitValue();
    } else {
      // The value is parsed and checked against the type once; the loop then gives each object its
      // own stored expression, so "a, b: integer := 1;" makes two records.
      core::TQXBPtr<core::TExpression> e = ParseInitValue(vt, *def);
      for (std::size_t k = 0; k < group.size(); ++k) {
        group[k]->InitValue = InsertInitValue(*e, k);
      }
    }
  }
  def = nullptr;
  if (Kind() != TLexemKind::lkSemicolon) {
    throw TideException(std::string(DeclMessages(9)) + equalSign);
  }
  // A signal stored for its parameters gets its finished record now.
  for (const auto& obj : group) {
    // An id here means ParseSignalParams inserted the object before its type code and definition
    // were known. Objects with a nil id are left for the caller to store.
    if (!core::IsNilObjId(obj->Id())) obj->Store();
  }
  return group;
}

// Replaces the declaration of an existing variable in place: name, type and value are read anew,
// and its old type and value records are deleted.
void TVarDefProc::ParseVarDeclaration(TPhaseVar& var) {
  TOwnerReset reset(*this);
  TideVarProc& vp = CurrentIdeProc();
  scanner_->ReadLexem();
  if (Kind() != TLexemKind::lkIdent) Error(5);
  var.Name->Value = scanner_->Lexem().Text;
  if (!vp.CheckNewIdent(var)) throw TideException(vp.ErrorText());
  Next();
  if (Kind() != TLexemKind::lkColon) Error(8);
  Next();
  owner_ = &var;
  groupSize_ = 1;
  core::TTypeDefPtr def = ParseType();
  const TExpType vt = def->VT();
  if (vt == TExpType::nullET) Error(2);
  var.TypeCode = ExpTypeToModelType(vt);
  // Reached only once the new type has been read, so an unreadable type leaves the old definition
  // record in place. When the old definition does not load, its record is deleted by id instead.
  if (!core::IsNilObjId(var.TypeDef)) {
    if (core::TTypeDefPtr old = LoadTypeDef(base_, var.TypeDef)) {
      old->Delete();
    } else {
      base_->DeleteObject(var.TypeDef);
    }
    var.TypeDef = core::NilObjId;
  }
  if (StructTypes.Contains(vt) || vt == TExpType::enumET) {
    def->Insert();
    var.TypeDef = def->Id();
  }
  // The old value goes whether or not a new one follows, so a text without ":=" leaves the
  // variable with no initial value.
  if (!core::IsNilObjId(var.InitValue)) {
    core::TExpression::DeleteExpression(base_, var.InitValue);
    var.InitValue = core::NilObjId;
  }
  const bool isConstant = dynamic_cast<TConstant*>(&var) != nullptr;
  if (isConstant && Kind() != TLexemKind::lkAssign) Error(14);
  if (Kind() == TLexemKind::lkAssign) {
    // SkipInitValues is not consulted here: a value in this declaration is always parsed and
    // stored.
    core::TQXBPtr<core::TExpression> e = ParseInitValue(vt, *def);
    e->Insert();
    var.InitValue = e->Id();
  }
  if (Kind() != TLexemKind::lkSemicolon) Error(9);
  var.Store();
}

// Reads one section such as "in out a, b: integer" and stops at the ")", ";" or end of text after
// it; further sections take further calls. Type definitions are inserted here, the parameters
// themselves are not.
TDeclList<TFParam> TVarDefProc::ParseFormalParams() {
  TFlagScope inList(inParamList_);
  TDeclList<TFParam> params;
  scanner_->ReadLexem();
  // The mode holds for every name of the section. No word means in; "in" followed by "out" gives
  // kModeInOut. The reverse order "out in" fails with Error(5), since a name must follow "out".
  std::uint8_t mode = kModeIn;
  if (Kind() == TLexemKind::lkKeyword) {
    if (IsKeyword(kw_.In)) {
      Next();
      if (IsKeyword(kw_.Out)) {
        Next();
        mode = kModeInOut;
      }
    } else if (IsKeyword(kw_.Out)) {
      Next();
      mode = kModeOut;
    } else {
      Error(10);
    }
  }
  for (;;) {
    if (Kind() != TLexemKind::lkIdent) Error(5);
    auto p = core::MakeQXBObj<TFParam>(base_);
    p->Name->Value = scanner_->Lexem().Text;
    p->Mode = mode;
    params.push_back(std::move(p));
    Next();
    if (Kind() != TLexemKind::lkComma) break;
    Next();
  }
  if (Kind() != TLexemKind::lkColon) Error(8);
  Next();
  core::TTypeDefPtr def = ParseType();
  const TExpType vt = def->VT();
  if (vt == TExpType::nullET) Error(15);
  const bool storeDef = StructTypes.Contains(vt) || vt == TExpType::enumET;
  for (std::size_t k = 0; k < params.size(); ++k) {
    params[k]->TypeCode = ExpTypeToModelType(vt);
    if (storeDef) params[k]->TypeDef = InsertTypeDef(*def, k);
  }
  const TLexemKind k = Kind();
  if (k != TLexemKind::lkRParen && k != TLexemKind::lkSemicolon && k != TLexemKind::lkEof) {
    Error(10);
  }
  return params;
}

// Accepts what IsCompatible accepts and, for integer types only, also a plain decimal literal
// whose value fits 32 bits with its sign. Other expressions get no second chance.
bool ValueFitsType(const core::TExpression& e, core::TExpType kind, const core::TTypeDef* def) {
  if (e.IsCompatible(kind, def)) return true;
  if (kind != core::TExpType::intET && kind != core::TExpType::integerET) return false;
  // A literal, or a literal under a unary minus.
  const core::TExpression* node = &e;
  bool negative = false;
  // A unary minus is stored as a subtraction with no left operand, which tells it from a real
  // difference such as 5 - 3.
  if (const auto* op = dynamic_cast<const core::TOpResult*>(node);
      op != nullptr && op->Operation() == core::kOpSubtract && op->Left() == nullptr) {
    negative = true;
    node = op->Right();
  }
  const auto* lit = dynamic_cast<const core::TLiteral*>(node);
  if (lit == nullptr) return false;
  const std::string text = lit->Text();
  // Ten digits are enough for 2147483648 and keep std::stoll far from overflow.
  if (text.empty() || text.size() > 10) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  // The sign is applied before the range test, in 64 bits: -2147483648 fits, while 2147483648
  // without the minus does not.
  const long long value = std::stoll(text) * (negative ? -1 : 1);
  return value >= -2147483648LL && value <= 2147483647LL;
}

core::TTypeDefPtr LoadTypeDef(core::TQXBase* base, TObjId id) {
  // An empty result is normal, for a variable of a simple type for instance, so callers must test
  // the pointer or pass it on to code that takes null.
  if (base == nullptr || core::IsNilObjId(id)) return {};
  return core::QXBObjCast<core::TTypeDef>(core::TTypeDef::kClass.CreateLoaded(base, id));
}

// The comparison is exact, and items that are not named objects are passed over. Unlike CheckName
// it excludes nothing, so an object already in the list matches its own name.
bool NameInList(const TObjList& list, const std::string& name) {
  for (const auto& item : list) {
    const auto* named = dynamic_cast<const TNamedObject*>(item.get());
    if (named != nullptr && named->Name->Value == name) return true;
  }
  return false;
}

// ---- Variables as text and their checks ---------------------------------------------------------

void TideVar::TypeText(std::uint16_t code, const core::TTypeDef* typeDef, std::string& s) {
  // The simple types need no definition. This range must stay contiguous and in the order of
  // kSimpleTypeWords, since the code is the index.
  if (code >= kTypeDouble && code <= kTypeChar) {
    s = kSimpleTypeWords[code];
    return;
  }
  switch (code) {
    case kTypeEnum: {
      if (typeDef == nullptr) {
        s = "?";
        return;
      }
      s = "(";
      bool first = true;
      for (const auto& item : typeDef->Items) {
        std::string t;
        const auto* e = dynamic_cast<const core::TExpression*>(item.get());
        // Skipped before the comma is written, and "first" changes only after a text was added, so
        // an item without text leaves no stray comma.
        if (e == nullptr || !e->GetLiteralText(t)) continue;
        if (!first) s += ",";
        s += t;
        first = false;
      }
      s += ")";
      return;
    }
    case kTypeVector: {
      s = "vector";
      if (typeDef == nullptr) return;
      // A size kept as an expression is shown as written, as in "vector [n]"; otherwise the number
      // is used. With neither, the bare word remains.
      if (typeDef->RowsExpr) {
        s += " [" + typeDef->RowsExpr->GetText() + "]";
      } else if (typeDef->N > 0) {
        s += " [" + std::to_string(typeDef->N) + "]";
      }
      return;
    }
    case kTypeMatrix: {
      s = "matrix";
      if (typeDef == nullptr) return;
      // The bracket is opened by the rows part here and closed by the columns part below, so the
      // two sizes are expected to be set together, as ParseDimensions does.
      if (typeDef->RowsExpr) {
        s += " [" + typeDef->RowsExpr->GetText();
      } else if (typeDef->N > 0) {
        s += " [" + std::to_string(typeDef->N);
      }
      if (typeDef->ColsExpr) {
        s += "," + typeDef->ColsExpr->GetText() + "]";
      } else if (typeDef->M > 0) {
        s += "," + std::to_string(typeDef->M) + "]";
      }
      return;
    }
    case kTypeSignal: {
      s = "signal";
      if (typeDef == nullptr || typeDef->Items.empty()) return;
      std::string params;
      for (const auto& item : typeDef->Items) {
        const auto* p = dynamic_cast<const TPhaseVar*>(item.get());
        if (p == nullptr) continue;
        if (!params.empty()) params += "; ";
        // Each parameter's own definition is loaded to write its type, giving "signal (a: integer;
        // b: vector [3])". The call back into TypeText stays shallow because the parser admits no
        // signal among the parameters.
        const core::TTypeDefPtr pdef = LoadTypeDef(p->Base(), p->TypeDef);
        params += p->Name->Value + ": " + TypeText(p->TypeCode, pdef.get());
      }
      s += " (" + params + ")";
      return;
    }
    case kTypeArray:
      return;  // left as it was
    default:
      s = "?";
  }
}

std::string TideVar::TypeText(std::uint16_t code, const core::TTypeDef* typeDef) {
  std::string s;
  TypeText(code, typeDef, s);
  return s;
}

// Writes the form ParseDeclaration reads, for example "n: integer := 5;". A value that does not
// load or has no text is left out.
std::string TideVar::DeclarationText(const TPhaseVar& var) {
  const core::TTypeDefPtr def = LoadTypeDef(var.Base(), var.TypeDef);
  std::string s = var.Name->Value + ": " + TypeText(var.TypeCode, def.get());
  if (!core::IsNilObjId(var.InitValue)) {
    if (auto e = core::TExpression::LoadExpression(var.Base(), var.InitValue)) {
      const std::string v = e->GetText();
      if (!v.empty()) s += " := " + v;
    }
  }
  return s + ";";
}

bool TideVar::CheckInitialValue(const TPhaseVar& var, TWindowRef wnd, std::string& msg) {
  // Returns before msg is cleared, so for a signal the caller's text stays as it was.
  if (var.TypeCode == kTypeSignal) return true;
  msg.clear();
  const TExpType kind = ModelTypeToExpType(var.TypeCode);
  // Loading and checking may throw; the exception's text becomes the message, so a failure is
  // reported like any other invalid value instead of reaching the caller.
  try {
    const core::TTypeDefPtr def = LoadTypeDef(var.Base(), var.TypeDef);
    core::TQXBPtr<core::TExpression> e =
        core::IsNilObjId(var.InitValue)
            ? core::TQXBPtr<core::TExpression>()
            : core::TExpression::LoadExpression(var.Base(), var.InitValue);
    if (!e) {
      // Having no value is an error for a constant only; any other variable passes.
      if (dynamic_cast<const TConstant*>(&var) != nullptr) msg = "Constant must have a value";
    } else if (!e->Check()) {
      msg = "Invalid expression";
    } else if (!ValueFitsType(*e, kind, def.get())) {
      msg = "Type mismatch";
    }
  } catch (const std::exception& ex) {
    msg = ex.what();
  }
  // An empty msg is the sign of success, so each failing branch above must set a text. With wnd 0
  // no box appears, but the text and the false result still reach the caller.
  if (msg.empty()) return true;
  ReportInvalidValue(wnd, msg);
  return false;
}

void TideVar::ReportInvalidValue(TWindowRef wnd, const std::string& msg) {
  ShowError(wnd, msg, "Invalid value");
}

std::string NameTooLongText(const std::string& name) {
  constexpr std::size_t kShownStart = 32;
  return "Name too long: a name has at most " + std::to_string(core::kMaxLexemText) +
         " characters, this one has " + std::to_string(name.size()) + " (\"" +
         name.substr(0, kShownStart) + "...\")";
}

std::string InvalidIdentifierText(const std::string& name) {
  // The length is tested first, so a name that is only too long is told the limit and its own
  // length instead of a bare "Invalid identifier".
  if (name.size() > core::kMaxLexemText) return NameTooLongText(name);
  return "Invalid identifier: " + name;
}

bool TideNamedObject::CheckName(const TNamedObject& obj, const TObjList& list, TWindowRef wnd,
                                std::string& msg) {
  msg.clear();
  const std::string& name = obj.Name->Value;
  if (!core::TScaner::IsIdentifier(name)) {
    msg = InvalidIdentifierText(name);
  } else {
    // Ids are compared as well as names, so an object that is itself in the list does not clash
    // with its own name when it is checked again unchanged.
    for (const auto& item : list) {
      const auto* named = dynamic_cast<const TNamedObject*>(item.get());
      if (named != nullptr && named->Name->Value == name &&
          core::ObjIdDiffer(named->Id(), obj.Id())) {
        msg = "Identifier redeclared: " + name;
        break;
      }
    }
  }
  if (msg.empty()) return true;
  ReportInvalidName(wnd, msg);
  return false;
}

void TideNamedObject::ReportInvalidName(TWindowRef wnd, const std::string& msg) {
  ShowError(wnd, msg, "Invalid name");
}

}  // namespace model

// The class unit writer, the behaviour-chart classes and the continuous-behaviour classes.
#include "generator/writers/gen_class.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_typedef.h"
#include "generator/core/gen_order.h"
#include "generator/core/gen_varproc.h"
#include "generator/writers/gen_rout.h"
#include "model/database/qx_bchart.h"
#include "model/database/qx_var.h"
#include "model/functions/cb_obj.h"
#include "model/names/ide_anal.h"
#include "model/names/qx_var_decl.h"

namespace generator {

namespace {

using core::TExpType;

template <class T>
bool Is(const core::TQXBObj* obj) {
  return As<const T>(obj) != nullptr;
}

template <class T>
core::TQXBPtr<T> LoadAs(core::TQXBase* base, core::TObjId id) {
  return core::QXBObjCast<T>(LoadObject(base, id));
}

// A flag of the identifier map set for one scope.
class TFlagScope {
 public:
  TFlagScope(bool& flag, bool value) : flag_(flag), keep_(flag) { flag = value; }
  ~TFlagScope() { flag_ = keep_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool keep_;
};

std::string FirstLine(const core::TqxbSMemo& memo) {
  return memo.Lines.empty() ? std::string() : memo.Lines.front();
}

bool HasLines(const core::TqxbSMemo& memo) { return !memo.Lines.empty(); }

// The general decimal form with up to 15 significant digits, "." as separator.
std::string GeneralText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

bool IsIntegerType(TExpType t) {
  return t == TExpType::integerET || t == TExpType::byteET || t == TExpType::shortET ||
         t == TExpType::intET;
}

bool IsNumberType(TExpType t) {
  return IsIntegerType(t) || t == TExpType::realET || t == TExpType::floatET ||
         t == TExpType::doubleET;
}

bool ClassHasIcon(model::TDevClass& cls) {
  if (core::IsNilObjId(cls.Icon)) return false;
  auto icon = core::MakeQXBObj<core::TqxbIcon>(cls.Base());
  icon->SetId(cls.Icon);
  icon->Load();
  return icon->HasIcon();
}

std::vector<std::pair<int, int>> PolylinePoints(core::TQXBase* base, core::TObjId id) {
  std::vector<std::pair<int, int>> points;
  if (core::IsNilObjId(id)) return points;
  auto line = core::MakeQXBObj<core::TqxbPolyline>(base);
  line->SetId(id);
  line->Load();
  const core::TVarArray a = line->GetPoints();
  for (std::int32_t i = 1; i <= a.HighBound(1); ++i) {
    points.emplace_back(a.Get(i, 1).AsInteger(), a.Get(i, 2).AsInteger());
  }
  return points;
}

// Lines written through the writer, an empty line without indentation.
void AppendLines(core::TTextWriter& w, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    if (l.empty()) {
      w.NewLine();
    } else {
      w.WriteLn(l);
    }
  }
}

// The finished lines of a strings writer (its line in progress left out when empty).
std::vector<std::string> Finished(core::TStringsTextWriter& w) {
  std::vector<std::string> lines = w.Lines();
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

core::TQXBPtr<core::TTypeDef> TypeDefOf(const model::TPhaseVar& var) {
  if (core::IsNilObjId(var.TypeDef)) return {};
  auto def = core::MakeQXBObj<core::TTypeDef>(var.Base());
  def->SetId(var.TypeDef);
  def->Load();
  return def;
}

std::string SizeText(std::int32_t stored, const core::TExpression* expr) {
  if (stored < 0 && expr != nullptr) return expr->GetText();
  return std::to_string(stored);
}

bool IsIntegerLiteral(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// A function of a condition that the run follows inside the integrator's steps: a comparison of
// two numbers (op the relation's code) as its left side minus its right side, or a place where a
// formula of the condition changes form (op 0: the argument of abs or sign, the difference of two
// arguments of min or max), as that value.
struct TWatchedFn {
  std::uint8_t op = 0;
  const core::TExpression* left = nullptr;
  const core::TExpression* right = nullptr;  // nullptr: the value of left alone
};

// The functions of a condition, in the order of the text: every comparison of numbers wherever it
// stands (under and, or, not, brackets, in a side of another comparison or in an argument of a
// function), and the places where abs, sign, min and max change form. Between the points where
// these turn over, the sides of a condition's comparisons are smooth as far as the condition
// shows (a function's own statements are not looked into), so that the run's look at a step
// finds where one of them turns.
void WatchedFunctions(const core::TExpression* e, std::vector<TWatchedFn>& out, int depth = 0) {
  if (e == nullptr || depth > 1000) return;
  if (const auto* op = As<const core::TOpResult>(e)) {
    if (core::IsRelationOp(op->Operation()) && op->Left() != nullptr && op->Right() != nullptr &&
        IsNumberType(op->Left()->ResultType()) && IsNumberType(op->Right()->ResultType())) {
      out.push_back({op->Operation(), op->Left(), op->Right()});
    }
    WatchedFunctions(op->Left(), out, depth + 1);
    WatchedFunctions(op->Right(), out, depth + 1);
  } else if (const auto* call = As<const core::TFunCall>(e)) {
    const std::int32_t number = call->Number();
    // The functions of an independent variable (INTEGRAL, ROOT, MINFUN) cannot be valued outside
    // the call.
    if (number >= core::kBuiltinIntegral) return;
    std::vector<const core::TExpression*> args;
    for (std::size_t k = 0; k < call->ArgCount(); ++k) {
      const core::TExpression* a = call->Arg(k);
      if (a != nullptr && IsNumberType(a->ResultType())) args.push_back(a);
    }
    if ((number == core::kBuiltinAbs || number == core::kBuiltinSign) && args.size() == 1) {
      out.push_back({0, args[0], nullptr});
    } else if ((number == core::kBuiltinMin || number == core::kBuiltinMax) && args.size() >= 2 &&
               args.size() <= 8) {
      for (std::size_t i = 0; i < args.size(); ++i)
        for (std::size_t j = i + 1; j < args.size(); ++j) out.push_back({0, args[i], args[j]});
    }
    for (std::size_t k = 0; k < call->ArgCount(); ++k)
      WatchedFunctions(call->Arg(k), out, depth + 1);
  }
}

std::vector<TWatchedFn> WatchedFunctions(const core::TExpression* e) {
  std::vector<TWatchedFn> out;
  WatchedFunctions(e, out);
  return out;
}

// Whether a condition has a comparison for equality of numbers (= or <>) under its and, or, not
// and brackets: such a comparison holds only at an instant, and the run tells its transition where
// it found the instant.
bool HasEquality(const core::TExpression* e, int depth = 0) {
  const auto* op = As<const core::TOpResult>(e);
  if (op == nullptr || depth > 1000 || op->ResultType() != TExpType::booleanET) return false;
  const std::uint8_t o = op->Operation();
  if (o == core::kOpAnd || o == core::kOpOr)
    return HasEquality(op->Left(), depth + 1) || HasEquality(op->Right(), depth + 1);
  if (o == core::kOpNot) return HasEquality(op->Right(), depth + 1);
  return (o == core::kOpEqual || o == core::kOpNotEqual) && op->Left() != nullptr &&
         op->Right() != nullptr && IsNumberType(op->Left()->ResultType()) &&
         IsNumberType(op->Right()->ResultType());
}

// The Pascal text of a condition in which each comparison for equality of numbers asks the
// transition `tn` (the comparison being function k of its condition `part`): equal where the
// values are, and also where the run located the two sides' difference passing zero.
std::string EqualityText(const core::TExpression* e, const std::vector<TWatchedFn>& fns,
                         const std::string& tn, int part, int depth = 0) {
  const auto* op = As<const core::TOpResult>(e);
  if (op == nullptr || depth > 1000 || op->ResultType() != TExpType::booleanET ||
      !HasEquality(e, depth))
    return e->GetText();
  const std::uint8_t o = op->Operation();
  if (o == core::kOpAnd || o == core::kOpOr) {
    return "((" + EqualityText(op->Left(), fns, tn, part, depth + 1) + ") " +
           (o == core::kOpAnd ? "and" : "or") + " (" +
           EqualityText(op->Right(), fns, tn, part, depth + 1) + "))";
  }
  if (o == core::kOpNot) return "(not (" + EqualityText(op->Right(), fns, tn, part, depth + 1) + "))";
  std::size_t k = 0;
  while (k < fns.size() && (fns[k].op != o || fns[k].left != op->Left())) ++k;
  if (k == fns.size()) return e->GetText();
  return tn + (o == core::kOpEqual ? ".Meets(" : ".Misses(") + std::to_string(part) + "," +
         std::to_string(k + 1) + "," + op->Left()->GetText() + "," + op->Right()->GetText() + ")";
}

// The statement giving an instance's parameter its actual value before the instance is made; a
// value that fails to compute names the parameter and the instance after its cause.
std::string RedefineLine(const std::string& param, TExpType type, const std::string& value,
                         const std::string& instance) {
  return "try emParam.Redefine('" + QuoteString(param) + "'," + EmTypeName(type) + ".Create(" +
         value + ")); except on E: Exception do ParameterError(E,'" + QuoteString(param) + "','" +
         QuoteString(instance) + "'); end;";
}

}  // namespace

std::string DoubleInitText(const std::string& text, core::TExpType type) {
  if (!IsIntegerType(type) && text != "0") return text;
  if (IsIntegerLiteral(text)) return text + ".0E0";
  return "1.0*(" + text + ")";
}

TBoxInfo InheritBoxInfo(model::TDevClass& cls) {
  TBoxInfo box{cls.EdInf->Top, cls.EdInf->Left, cls.EdInf->Height, cls.EdInf->Width};
  if (box.Height != 0 && box.Width != 0) return box;
  core::TQXBPtr<model::TDevClass> c = Reload(&cls);
  for (int guard = 0; (box.Height == 0 || box.Width == 0) && c && guard < 1000; ++guard) {
    c = model::TqxDevClass::LoadKeptClass(c->Base(), c->Ancestor);
    if (!c) break;
    box = TBoxInfo{c->EdInf->Top, c->EdInf->Left, c->EdInf->Height, c->EdInf->Width};
  }
  return box;
}

TTransitionEnds TransitionEnds(model::TTransition& tr) {
  TTransitionEnds ends{tr.Source, tr.Target};
  if (ends.Both() || tr.Attr == 0) return ends;
  core::TQXBPtr<model::TTransition> t = Reload(&tr);
  for (int guard = 0; !ends.Both() && t && guard < 1000; ++guard) {
    t = LoadAs<model::TTransition>(t->Base(), t->Ancestor);
    if (!t) break;
    if (core::IsNilObjId(ends.Source)) ends.Source = t->Source;
    if (core::IsNilObjId(ends.Target)) ends.Target = t->Target;
  }
  return ends;
}

// ---- The unit -----------------------------------------------------------------------------------

std::size_t StructurePieces(std::size_t items) {
  return items <= kStructurePiece ? 0 : (items + kStructurePiece - 1) / kStructurePiece;
}

std::string StructurePieceName(std::size_t k) { return "_LocStr" + std::to_string(k + 1); }

TClassUnitWriter::TClassUnitWriter(TDelphiGen& gen, model::TDevClass& cls,
                                   std::int32_t classIndex)
    : gen_(gen), set_(gen.Elements()), classIndex_(classIndex) {
  // Read once a run: the units of the classes naming it as a superclass or as the class of an
  // instance read it too.
  cls_ = model::TqxDevClass::LoadKeptClass(cls.Base(), cls.Id());
  ci_ = set_.GetPlainName(cls_.get());
  // The superclass as the class's members find it: loaded once for the unit.
  if (auto parent = model::TqxDevClass::LoadKeptClass(cls.Base(), cls.Ancestor);
      parent && !set_.IsSystemRoot(*parent)) {
    pi_ = set_.GetPlainName(parent.get());
  }
}

std::string TClassUnitWriter::ValueText(core::TQXBase* base, core::TObjId id,
                                        std::vector<std::string>* pre, core::TExpType* type) {
  core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(base, id);
  if (!e) return "?";
  if (type != nullptr) *type = e->ResultType();
  if (auto* it = As<core::TIteration>(e.get())) {
    if (pre != nullptr) {
      for (std::string& l : it->PascalStatements()) pre->push_back(std::move(l));
    }
    return "_mwork";
  }
  return e->GetText();
}

void TClassUnitWriter::Write(core::TTextWriter& w) {
  model::TqxDevClass& cls = *cls_;
  enumLiteralLines_.clear();
  TgenClassVarProc vp(set_, cls);
  core::TVarProcessorScope current(&vp);
  const bool icon = ClassHasIcon(cls);

  w.WriteLn("unit u_" + ci_ + "; // " + cls.Name->Value);
  w.NewLine();
  w.WriteLn("interface");
  w.WriteLn("uses WinTypes, WinProcs, SysUtils, Classes, Graphics");
  w.IncIndent();
  w.WriteLn(",qx_pdf, em_basic, em_var, em_behav, em_str, em_value");
  w.WriteLn(",em_glob, em_sim, common");
  std::string used;
  for (const auto& c : gen_.GetUsedClasses(cls)) used += ",u_" + set_.GetPlainName(c.get()) + " ";
  if (used.empty()) {
    w.NewLine();
  } else {
    w.WriteLn(used);
  }
  set_.SetCurrentClass(cls);
  set_.AddAncestorBehaviours(cls);
  w.DecIndent();
  w.WriteLn(";");
  w.NewLine();
  w.IncIndent();
  w.WriteLn("type");
  w.IncIndent();
  w.WriteLn(ci_ + " =");
  w.WriteLn("class (" + (pi_.empty() ? std::string("emDevice") : pi_) + ")");
  w.WriteLn("public");
  w.IncIndent();
  w.WriteLn("{ phase variables }");
  for (core::TqxbList* list : {cls.PL.get(), cls.IL.get(), cls.OL.get(), cls.SL.get()}) {
    for (const TObjPtr& v : ListObjects(*list)) {
      // A port redefinition only places the inherited port: the superclass declares it.
      if (model::IsPortRedefinition(*v)) continue;
      if (auto* var = As<model::TPhaseVar>(v.get())) WriteVarDecl(*var, w);
    }
  }
  w.WriteLn("{ local structure }");
  core::TQXBPtr<model::TDevStr> str;
  std::vector<TObjPtr> parts, links;
  if (!core::IsNilObjId(cls.Structure)) {
    str = LoadStructure(cls.Base(), cls.Structure);
    parts = ListObjects(*str->LS);
    links = ListObjects(*str->Links);
    tables_ = StructureAsTables(parts, links);
    namedParts_.clear();
    if (tables_) namedParts_ = NamedParts(parts);
    for (const TObjPtr& item : parts) {
      auto* inst = As<model::TDevInst>(item.get());
      if (inst == nullptr || inst->Attr != 0) continue;
      if (tables_ &&
          std::find(namedParts_.begin(), namedParts_.end(), inst->Id()) == namedParts_.end()) {
        continue;
      }
      TObjPtr of = LoadObject(inst->Base(), inst->DevClass);
      w.WriteLn(Name(inst) + ": " + set_.GetPlainName(of.get()) + "; // " + inst->Name->Value);
    }
    for (const TObjPtr& item : links) {
      if (tables_) break;
      auto* link = As<model::TLink>(item.get());
      if (link == nullptr || link->Attr != 0) continue;
      w.WriteLn(Name(link) + ": emLink;");
    }
  }
  w.WriteLn("{ overrided methods }");
  // Free Pascal takes time exponential in the depth of a class chain for a virtual constructor's
  // inherited call and for converting a class of the chain to another class (an ancestor, or a
  // descendant in a cast). So constructors are reintroduced, never overridden (the run-time
  // creates through class references with _New); a class passes itself on as _Me, never as
  // self; a chart takes its device through Pointer, and a device its main chart from _New.
  w.WriteLn("constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); reintroduce;");
  w.WriteLn("destructor  Destroy; override;");
  w.WriteLn("procedure   VarInit; override;");
  if (icon) w.WriteLn("class function GetDevIcon: TIcon; override;");
  // A node doing a chart creates it through its device (see ChartMaker), so that an instance of
  // a subclass that extends the chart runs its own extension.
  for (const TObjPtr& c : ListObjects(*cls.LBC)) {
    auto* chart = As<model::TBChart>(c.get());
    if (chart == nullptr) continue;
    w.WriteLn("function " + ChartMaker(*chart) + "(G: emBChartNode): Pointer; " +
              (core::IsNilObjId(chart->Ancestor) ? "virtual;" : "override;"));
  }
  w.DecIndent();
  w.WriteLn("protected");
  w.IncIndent();
  if (str && tables_) {
    std::size_t byCode = 0;
    actuals_.clear();
    for (const TObjPtr& obj : parts) {
      auto& inst = dynamic_cast<model::TDevInst&>(*obj);
      TActuals& a = actuals_[inst.Id()];
      a.byCode = ActualParameters(inst, a.items, a.code);
      if (a.byCode) ++byCode;
    }
    if (byCode > 0) w.WriteLn("procedure   _Redef(K: integer);");
    for (std::size_t k = 0; k < StructurePieces(byCode); ++k) {
      w.WriteLn("procedure   _Redef" + std::to_string(k + 1) + "(K: integer);");
    }
  } else if (str) {
    const std::size_t pieces = StructurePieces(parts.size() + links.size());
    for (std::size_t k = 0; k < pieces; ++k) w.WriteLn("procedure   " + StructurePieceName(k) + ";");
  }
  w.WriteLn("{ algorithmic functions and procedures definition }");
  std::vector<std::string> externals;
  scratch_.clear();
  WriteRoutines(*cls.Functions, ci_, vp, w, externals, scratch_);
  w.DecIndent();
  w.WriteLn("end {" + ci_ + "};");
  w.DecIndent();
  w.NewLine();
  AppendLines(w, externals);
  w.NewLine();

  auto mainChart = LoadAs<model::TBChart>(cls.Base(), cls.mainBC);
  std::vector<core::TQXBPtr<model::TBChart>> charts;
  for (TObjPtr& c : ListObjects(*cls.LBC)) {
    if (auto chart = core::QXBObjCast<model::TBChart>(std::move(c))) {
      charts.push_back(std::move(chart));
    }
  }
  std::vector<core::TQXBPtr<model::TCFunction>> continuous;
  for (TObjPtr& c : ListObjects(*cls.LCF)) {
    if (auto cf = core::QXBObjCast<model::TCFunction>(std::move(c))) {
      continuous.push_back(std::move(cf));
    }
  }
  if (mainChart) WriteBChartDecl(*mainChart, w);
  w.NewLine();
  w.WriteLn("{ B-Charts definitions }");
  for (const auto& chart : charts) {
    set_.AddBehaviour(*chart);
    WriteBChartDecl(*chart, w);
  }
  w.NewLine();
  w.WriteLn("{ continuous behaviors definitions }");
  for (const auto& cf : continuous) {
    set_.AddBehaviour(*cf);
    WriteCBehaviourDecl(*cf, w);
  }
  w.NewLine();
  constants_ =
      OrderInitialValues(ListObjects(*cls.CL), "constants of class \"" + cls.Name->Value + "\"");
  if (!constants_.empty()) {
    w.WriteLn("{ constants definition }");
    w.WriteLn("var");
    w.IncIndent();
    for (const TObjPtr& c : ListObjects(*cls.CL)) {
      auto* var = As<model::TPhaseVar>(c.get());
      w.WriteLn(Name(c.get()) + ": " + (var ? PascalTypeName(*var) : "?") + "; // " +
                TProjectElementsSet::ModelName(*c));
      if (var != nullptr) {
        for (std::string& line : EnumLiteralLines(set_, *var)) {
          enumLiteralLines_.push_back(std::move(line));
        }
      }
    }
    w.DecIndent();
  }
  w.DecIndent();
  w.NewLine();
  w.WriteLn("implementation");
  w.NewLine();
  w.IncIndent();
  if (!enumLiteralLines_.empty()) {
    w.WriteLn("{ enumerated literals definition }");
    w.WriteLn("const");
    w.IncIndent();
    AppendLines(w, enumLiteralLines_);
    w.DecIndent();
    w.NewLine();
    enumLiteralLines_.clear();
  }
  w.NewLine();
  w.NewLine();
  w.IncIndent();
  w.WriteLn("{ algorithmic function and procedure body }");
  AppendLines(w, scratch_);
  scratch_.clear();
  w.NewLine();
  w.DecIndent();
  w.WriteLn("{ continuous behaviors bodies }");
  for (const auto& cf : continuous) WriteCBehaviourBody(*cf, w);
  w.NewLine();
  w.NewLine();
  w.WriteLn("{ B-Charts bodies }");
  for (const auto& chart : charts) WriteBChartBody(*chart, w);
  if (mainChart) WriteBChartBody(*mainChart, w);
  w.NewLine();
  w.NewLine();
  w.WriteLn("// ********************************************");
  w.NewLine();
  std::vector<std::string> varInit;
  WriteConstructor(w, varInit);
  w.NewLine();
  w.WriteLn("destructor  " + ci_ + ".Destroy;");
  w.WriteLn("begin");
  w.WriteLn("  inherited Destroy;");
  w.WriteLn("end {Destroy};");
  w.NewLine();
  for (const auto& chart : charts) {
    const std::string maker = ChartMaker(*chart);
    w.WriteLn("function " + ci_ + "." + maker + "(G: emBChartNode): Pointer;");
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + ChartIdent(*chart) + ".Create(_Me,G);");
    w.WriteLn("end {" + maker + "};");
    w.NewLine();
  }
  w.WriteLn("procedure   " + ci_ + ".VarInit;");
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLn("inherited VarInit;");
  WriteIndependence(varInit);
  AppendLines(w, varInit);
  w.DecIndent();
  w.WriteLn("end {VarInit};");
  w.NewLine();
  if (icon) {
    w.NewLine();
    w.WriteLn("var " + ci_ + "Icon: TIcon;");
    w.NewLine();
    w.WriteLn("class function " + ci_ + ".GetDevIcon: TIcon;");
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + ci_ + "Icon;");
    w.WriteLn("end {GetDevIcon};");
  }
  w.DecIndent();
  w.NewLine();
  w.WriteLn("initialization");
  w.NewLine();
  w.IncIndent();
  w.NewLine();
  if (icon) {
    w.WriteLn(ci_ + "Icon:=TIcon.Create;");
    w.WriteLn(ci_ + "Icon.Handle:=LoadIcon(hInstance,'CI" + std::to_string(classIndex_) + "');");
  }
  w.DecIndent();
  w.NewLine();
  w.WriteLn("finalization");
  w.NewLine();
  w.IncIndent();
  if (icon) w.WriteLn(ci_ + "Icon.Free;");
  w.DecIndent();
  w.NewLine();
  w.WriteLn("end.");
  constants_.clear();
  set_.ClearCurrentClass();
}

// ---- Variables ----------------------------------------------------------------------------------

void TClassUnitWriter::WriteVarDecl(model::TPhaseVar& var, core::TTextWriter& w) {
  const std::string id = set_.GetPlainName(&var);
  if (var.TypeCode == 8) {
    if (auto def = TypeDefOf(var); def && def->Name.empty()) {
      w.WriteLn("_t" + id + ": emEnumTypeDef;");
      std::int32_t k = 0;
      for (const auto& lit : def->Items) {
        if (lit) enumLiteralLines_.push_back(set_.GetPlainName(lit.get()) + " = " +
                                             std::to_string(k) + ";");
        ++k;
      }
    }
  }
  w.WriteLn(id + ": " + CategoryName(var) + "; // " + var.Name->Value);
}

void TClassUnitWriter::WriteVarCreation(const std::string& prefix,
                                        const std::vector<TObjPtr>& vars, bool forBehaviour,
                                        core::TTextWriter& w,
                                        const std::vector<TObjPtr>& ordered) {
  for (const TObjPtr& v : ordered) {
    auto* var = As<model::TPhaseVar>(v.get());
    if (var == nullptr) continue;
    const std::string id = set_.GetPlainName(var);
    core::TQXBPtr<core::TTypeDef> def = TypeDefOf(*var);
    if (var->TypeCode == 8 && def && def->Name.empty()) {
      std::string lits;
      for (const auto& lit : def->Items) {
        std::string text;
        if (auto* l = As<core::TLiteral>(lit.get())) l->GetLiteralText(text);
        lits += (lits.empty() ? "'" : ",'") + QuoteString(text) + "'";
      }
      w.WriteLn("_t" + id + ":=emEnumTypeDef.Create([" + lits + "]);");
    }
    std::string val;
    const TExpType t = model::ModelTypeToExpType(var->TypeCode);
    if (var->TypeCode == 11) {
      val = "emSignal.Create([nil])";
    } else if (var->TypeCode == 8) {
      // The initial literal; without an initial value the first literal of the type.
      std::string lit = "?";
      if (core::TQXBPtr<core::TExpression> e =
              model::LoadKeptExpression(var->Base(), var->InitValue)) {
        TFlagScope values(set_.ValueMode, true);
        lit = e->GetText();
      } else if (def && !def->Items.empty() && def->Items[0]) {
        lit = set_.GetPlainName(def->Items[0].get());
      }
      val = "emEnum.Create(_t" + id + "," + lit + ")";
    } else if (!core::IsNilObjId(var->InitValue)) {
      std::vector<std::string> pre;
      std::string text;
      {
        TFlagScope values(set_.ValueMode, true);
        text = ValueText(var->Base(), var->InitValue, &pre);
      }
      AppendLines(w, pre);
      val = EmTypeName(t) + ".Create(" + text + ")";
    } else if ((t == TExpType::vectorET || t == TExpType::matrixET) && def) {
      val = EmTypeName(t) + ".Create(ZEROS(" + SizeText(def->N, def->RowsExpr.get()) + "," +
            SizeText(def->M, def->ColsExpr.get()) + "))";
    } else {
      val = EmTypeName(t) + ".Create(Unassigned)";
    }
    w.WriteLn(id + ":=" + CategoryName(*var) + ".Create('" + QuoteString(var->Name->Value) + "'," +
              val + ",'" + QuoteString(FirstLine(*var->Comment)) + "'," +
              (forBehaviour ? "_Dev);" : "_Me);"));
    if (auto* port = As<model::TItfComp>(var);
        port && (Is<model::TInput>(var) || Is<model::TOutput>(var))) {
      w.WriteLn(id + ".Side:=" + std::to_string(port->Side) + "; " + id + ".Disp:=" +
                GeneralText(port->Disp) + "; " + id + ".Pnm:=" + PointText(port->PnmX, port->PnmY) +
                ";");
    }
  }
  for (const TObjPtr& v : vars) {
    const std::string id = set_.GetPlainName(v.get());
    if (Is<model::TInput>(v.get()) || Is<model::TOutput>(v.get())) {
      w.WriteLn("_IOL.Add(" + id + ");");
    } else {
      w.WriteLn(prefix + "_SPL.Add(" + id + ");");
    }
  }
}

// ---- Constructor, instances, links, independence ------------------------------------------------

void TClassUnitWriter::WriteConstructor(core::TTextWriter& w,
                                        std::vector<std::string>& varInitLines) {
  model::TqxDevClass& cls = *cls_;
  core::TQXBPtr<model::TDevStr> str;
  std::vector<TObjPtr> instances, links;
  if (!core::IsNilObjId(cls.Structure)) {
    str = LoadStructure(cls.Base(), cls.Structure);
    instances = ListObjects(*str->LS);
    links = ListObjects(*str->Links);
  }
  std::vector<TRedefinition> redefBody;
  if (tables_) WriteStructureTables(instances, links, w, redefBody);
  w.WriteLn("constructor " + ci_ +
            ".Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);");
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLn("inherited Create(_xId,_xG,false);");
  const TBoxInfo box = InheritBoxInfo(cls);
  w.WriteLn("_HC:=" + std::to_string(box.Height) + "; _WC:=" + std::to_string(box.Width) + ";");
  w.WriteLn("_P0C:=" + PointText(box.Left, box.Top) + ";");
  if (HasLines(*cls.Comment)) w.WriteLn("_Comm:='" + QuoteString(FirstLine(*cls.Comment)) + "';");
  const bool compound = !instances.empty() || !links.empty();
  if (compound) w.WriteLn("_Compound:=true;");
  w.DecIndent();
  w.WriteLn("try // constants initialization");
  w.IncIndent();
  {
    TFlagScope values(set_.ValueMode, true);
    for (const TObjPtr& c : constants_) {
      auto* var = As<model::TPhaseVar>(c.get());
      if (var == nullptr) {
        w.WriteLn(Name(c.get()) + ":=?;");
        continue;
      }
      const bool integer = model::ModelTypeToExpType(var->TypeCode) == TExpType::integerET;
      for (const std::string& l :
           AssignmentLines(Name(c.get()), var->Base(), var->InitValue, ":=", integer)) {
        w.WriteLn(l);
      }
    }
  }
  w.WriteLn("// phase variables initialization");
  auto classVars = [&cls] {
    std::vector<TObjPtr> vars;
    for (core::TqxbList* list : {cls.PL.get(), cls.IL.get(), cls.OL.get(), cls.SL.get()}) {
      for (TObjPtr& v : ListObjects(*list)) {
        if (!model::IsPortRedefinition(*v)) vars.push_back(std::move(v));
      }
    }
    return vars;
  };
  const std::vector<TObjPtr> vars = classVars();
  WriteVarCreation("", vars, false, w,
                   OrderInitialValues(classVars(), "class \"" + cls.Name->Value + "\""));
  {
    TFlagScope values(set_.ValueMode, true);
    for (const TObjPtr& v : vars) {
      auto* var = As<model::TPhaseVar>(v.get());
      if (var == nullptr || Is<model::TParameter>(var) || var->TypeCode == 11 ||
          core::IsNilObjId(var->InitValue)) {
        continue;
      }
      TExpType type = TExpType::nullET;
      std::string rhs = ValueText(var->Base(), var->InitValue, &varInitLines, &type);
      if (var->TypeCode == 1) rhs = DoubleInitText(rhs, type);
      varInitLines.push_back(Name(var) + ":=" + rhs + ";");
    }
  }
  w.DecIndent();
  w.WriteLn("except");
  w.WriteLn("  on E: Exception do VarInitializationError(E.Message);");
  w.WriteLn("end {try};");
  w.IncIndent();
  // A large structure is built by pieces of bounded size, each a method of its own: the Pascal
  // compiler refuses a routine with thousands of instances and links.
  const std::size_t pieces = tables_ ? 0 : StructurePieces(instances.size() + links.size());
  std::vector<core::TStringsTextWriter> pieceText(pieces);
  if (compound) {
    w.WriteLn("// local devices");
    w.DecIndent();
    w.WriteLn("try");
    w.IncIndent();
    if (tables_) {
      static const char* const kTables[] = {"_DC", "_DS"};
      std::string args;
      for (std::size_t k = 0; k < 2; ++k)
        args += std::string(tableEmpty_[k] ? "[]" : kTables[k]) + ",";
      w.WriteLn("BuildStructure(emDevice(_Me)," + args + (redefBody.empty() ? "nil" : "_Redef") +
                ");");
      for (const TObjPtr& obj : instances) {
        auto& inst = dynamic_cast<model::TDevInst&>(*obj);
        if (std::find(namedParts_.begin(), namedParts_.end(), inst.Id()) == namedParts_.end()) {
          continue;
        }
        auto ic = LoadAs<model::TDevClass>(inst.Base(), inst.DevClass);
        w.WriteLn(Name(&inst) + ":=" + set_.GetPlainName(ic.get()) +
                  "(LocalDevice(emDevice(_Me),'" + QuoteString(inst.Name->Value) + "'));");
      }
    }
    std::size_t item = 0;
    auto out = [&]() -> core::TTextWriter& {
      return pieces == 0 ? w : static_cast<core::TTextWriter&>(pieceText[item++ / kStructurePiece]);
    };
    for (const TObjPtr& obj : instances) {
      if (tables_) break;
      core::TTextWriter& to = out();
      if (auto* inst = As<model::TDevInst>(obj.get())) WriteInstance(*inst, to);
    }
    if (pieces == 0 && !tables_) w.WriteLn("// local links");
    for (const TObjPtr& obj : links) {
      if (tables_) break;
      core::TTextWriter& to = out();
      if (auto* link = As<model::TLink>(obj.get())) WriteLink(*link, to);
    }
    for (std::size_t k = 0; k < pieces; ++k) w.WriteLn(StructurePieceName(k) + ";");
    for (const TObjPtr& in : ListObjects(*cls.IL)) {
      if (!model::IsPortRedefinition(*in)) w.WriteLn(set_.GetPlainName(in.get()) + ".Transfer;");
    }
    w.DecIndent();
    w.WriteLn("except");
    w.WriteLn("  on E: Exception do LocStrInitError(E.Message);");
    w.WriteLn("end {try};");
    w.IncIndent();
  }
  // A class without a main chart of its own runs the one it inherits: the ancestors' constructors
  // are called without creating theirs.
  if (const std::string main = MainChartClass(); !main.empty()) {
    w.WriteLn("if _xCMB then _mainBC:=emBChart(" + main + "._New(_Me,nil));");
  }
  w.DecIndent();
  w.WriteLn("end {Create};");
  WriteRedefinitions(redefBody, w);
  for (std::size_t k = 0; k < pieces; ++k) {
    w.NewLine();
    w.WriteLn("procedure   " + ci_ + "." + StructurePieceName(k) + ";");
    w.WriteLn("begin");
    w.IncIndent();
    AppendLines(w, Finished(pieceText[k]));
    w.DecIndent();
    w.WriteLn("end {" + StructurePieceName(k) + "};");
  }
}

void TClassUnitWriter::WriteRedefinitions(const std::vector<TRedefinition>& redef,
                                          core::TTextWriter& w) {
  if (redef.empty()) return;
  // The branches of instances K, in pieces of bounded size as the structure's statements: the
  // Pascal compiler refuses a routine of thousands of branches.
  auto branches = [&](const std::string& name, std::size_t from, std::size_t to) {
    w.NewLine();
    w.WriteLn("procedure   " + ci_ + "." + name + "(K: integer);");
    w.WriteLn("begin");
    w.IncIndent();
    w.WriteLn("case K of");
    w.IncIndent();
    for (std::size_t k = from; k < to; ++k) {
      w.WriteLn(std::to_string(redef[k].Instance) + ": begin");
      AppendLines(w, redef[k].Lines);
      w.WriteLn("end;");
    }
    w.DecIndent();
    w.WriteLn("end {case};");
    w.DecIndent();
    w.WriteLn("end {" + name + "};");
  };
  const std::size_t pieces = StructurePieces(redef.size());
  if (pieces == 0) {
    branches("_Redef", 0, redef.size());
    return;
  }
  w.NewLine();
  w.WriteLn("procedure   " + ci_ + "._Redef(K: integer);");
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLn("case K of");
  w.IncIndent();
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::size_t last = std::min(redef.size(), (k + 1) * kStructurePiece) - 1;
    w.WriteLn(std::to_string(redef[k * kStructurePiece].Instance) + ".." +
              std::to_string(redef[last].Instance) + ": _Redef" + std::to_string(k + 1) + "(K);");
  }
  w.DecIndent();
  w.WriteLn("end {case};");
  w.DecIndent();
  w.WriteLn("end {_Redef};");
  for (std::size_t k = 0; k < pieces; ++k) {
    branches("_Redef" + std::to_string(k + 1), k * kStructurePiece,
             std::min(redef.size(), (k + 1) * kStructurePiece));
  }
}

void TClassUnitWriter::WriteInstance(model::TDevInst& inst, core::TTextWriter& w) {
  const std::string id = set_.GetPlainName(&inst);
  auto ic = LoadAs<model::TDevClass>(inst.Base(), inst.DevClass);
  auto boxLines = [&] {
    w.WriteLn(id + "._P0:=" + PointText(inst.EdInf->Left, inst.EdInf->Top) + "; " + id +
              "._H:=" + std::to_string(inst.EdInf->Height) + "; " + id + "._W:=" +
              std::to_string(inst.EdInf->Width) + ";");
    w.WriteLn(id + "._Pnm:=" + PointText(inst.PnmX, inst.PnmY) + ";");
    if (ic && ClassHasIcon(*ic)) {
      w.WriteLn(id + "._Pico:=" + PointText(inst.EdInf->IconX, inst.EdInf->IconY) + ";");
    }
  };
  if (inst.Attr != 0) {
    if ((inst.Attr & 4) != 0) boxLines();
    return;
  }
  bool hasParams = false;
  for (const TObjPtr& item : ListObjects(*inst.Params)) {
    auto* ap = As<model::TAParameter>(item.get());
    if (ap == nullptr) continue;
    hasParams = true;
    TObjPtr param = LoadObject(ap->Base(), ap->Param);
    TExpType type = TExpType::nullET;
    std::string text;
    {
      TFlagScope values(set_.ValueMode, true);
      text = ValueText(ap->Base(), ap->Value, nullptr, &type);
    }
    w.WriteLn(RedefineLine(param ? TProjectElementsSet::ModelName(*param) : "?", type, text,
                           inst.Name->Value));
  }
  w.WriteLn(id + ":=" + set_.GetPlainName(ic.get()) + ".Create('" + QuoteString(inst.Name->Value) +
            "',emDevice(_Me),true);");
  if (hasParams) w.WriteLn("emParam.ResetRedefined;");
  w.WriteLn("_LDL.Add(" + id + ");");
  boxLines();
  for (const TObjPtr& item : ListObjects(*inst.Ports)) {
    auto* place = As<model::TItfInst>(item.get());
    if (place == nullptr) continue;
    TObjPtr comp = LoadObject(place->Base(), place->ItfComp);
    if (!comp) continue;
    const std::string p = set_.PortPath(&inst, *comp) + ".";
    w.WriteLn(p + "Side:=" + std::to_string(place->Side) + "; " + p + "Disp:=" +
              GeneralText(place->Disp) + "; " + p + "Pnm:=" +
              PointText(place->PnmX, place->PnmY) + ";");
  }
}

void TClassUnitWriter::WriteLink(model::TLink& link, core::TTextWriter& w) {
  const std::string id = set_.GetPlainName(&link);
  auto inst1 = LoadAs<model::TDevInst>(link.Base(), link.Inst1);
  auto inst2 = LoadAs<model::TDevInst>(link.Base(), link.Inst2);
  TObjPtr comp1 = LoadObject(link.Base(), link.Comp1);
  TObjPtr comp2 = LoadObject(link.Base(), link.Comp2);
  if (!comp1 || !comp2) return;  // a link with a missing end is left out
  const bool swapped = (inst1 && Is<model::TInput>(comp1.get())) ||
                       (!inst1 && Is<model::TOutput>(comp1.get()));
  if (link.Attr == 0) {
    if (swapped) {
      std::swap(inst1, inst2);
      std::swap(comp1, comp2);
    }
    w.WriteLn(id + ":=emLink.Create(" + set_.PortPath(inst1.get(), *comp1) + "," +
              set_.PortPath(inst2.get(), *comp2) + "); _LLL.Add(" + id + ");");
  }
  std::vector<std::pair<int, int>> points = PolylinePoints(link.Base(), link.Line);
  if (points.empty()) return;
  if (swapped) std::reverse(points.begin(), points.end());
  std::string text;
  for (const auto& [x, y] : points) text += (text.empty() ? "" : ",") + PointText(x, y);
  w.WriteLn(id + ".SetPoints([" + text + "]);");
}

bool TClassUnitWriter::StructureAsTables(const std::vector<TObjPtr>& instances,
                                         const std::vector<TObjPtr>& links) {
  if (classIndex_ != 0 || (instances.empty() && links.empty())) return false;
  for (const TObjPtr& obj : instances) {
    auto* inst = As<model::TDevInst>(obj.get());
    if (inst == nullptr || inst->Attr != 0) return false;
  }
  for (const TObjPtr& obj : links) {
    auto* link = As<model::TLink>(obj.get());
    if (link == nullptr || link->Attr != 0) return false;
  }
  return true;
}

namespace {

// The bytes of a text field of the structure's text: its length, ":" and the bytes.
std::string TextField(const std::string& bytes) {
  return std::to_string(bytes.size()) + ":" + bytes;
}

// A real literal: digits with a "." or an exponent (or both), after an optional minus.
bool IsRealLiteral(const std::string& t) {
  std::size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
  const std::size_t start = i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  if (i == start) return false;
  bool point = false, exponent = false;
  if (i < t.size() && t[i] == '.') {
    point = true;
    const std::size_t f = ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == f) return false;
  }
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    exponent = true;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t e = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == e) return false;
  }
  return i == t.size() && (point || exponent);
}

// An integer the run-time's reader takes: an optional minus and at most 9 digits.
bool IsSmallIntegerLiteral(const std::string& t) {
  const std::size_t digits = t.size() - (!t.empty() && t[0] == '-' ? 1 : 0);
  return IsIntegerLiteral(t) && t[0] != '+' && digits <= 9;
}

// The text of a real constant as Val reads it at run time, when `text` is one as the expression
// language writes it: a literal, maybe rounded to double by "double(...)", maybe negated; else
// "". Val reads the literal in extended precision and rounds it to double, as Free Pascal does
// with the constant.
std::string RealConstant(const std::string& text) {
  std::string t = text;
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  const std::string cast = "double(";
  if (t.rfind(cast, 0) == 0 && t.back() == ')')
    t = t.substr(cast.size(), t.size() - cast.size() - 1);
  if (t.empty() || t[0] == '-' || !IsRealLiteral(t)) return {};
  return negative ? "-" + t : t;
}

// The item of the structure's text giving an actual parameter whose value is a constant, or ""
// when the value must be computed by code.
std::string ConstantParameterItem(const std::string& name, TExpType type, const std::string& text) {
  if (type == TExpType::doubleET || type == TExpType::realET || type == TExpType::floatET) {
    const std::string real = RealConstant(text);
    if (!real.empty()) return "D" + TextField(name) + "," + TextField(real) + ";";
  }
  if (IsIntegerType(type) && IsSmallIntegerLiteral(text)) {
    return "N" + TextField(name) + "," + text + ";";
  }
  if (type == TExpType::booleanET && (text == "true" || text == "false")) {
    return "B" + TextField(name) + "," + (text == "true" ? "1" : "0") + ";";
  }
  return {};
}

// The largest piece of the structure's text in one string constant: Free Pascal takes a long
// literal at the cost of its bytes, where each constant of its own costs kilobytes.
constexpr std::size_t kTextPiece = 4000;

}  // namespace

std::vector<core::TObjId> TClassUnitWriter::NamedParts(const std::vector<TObjPtr>& instances) {
  model::TqxDevClass& cls = *cls_;
  std::vector<core::TObjId> named;
  if (core::IsNilObjId(cls.mainBC) && ListObjects(*cls.LBC).empty() &&
      ListObjects(*cls.LCF).empty() && ListObjects(*cls.Functions).empty()) {
    return named;
  }
  std::vector<core::TObjId> classes;
  for (const TObjPtr& obj : instances) {
    auto& inst = dynamic_cast<model::TDevInst&>(*obj);
    if (std::find(classes.begin(), classes.end(), inst.DevClass) != classes.end()) continue;
    classes.push_back(inst.DevClass);
    named.push_back(inst.Id());
  }
  return named;
}

bool TClassUnitWriter::ActualParameters(model::TDevInst& inst, std::vector<std::string>& items,
                                        std::vector<std::string>& code) {
  bool byCode = false;
  for (const TObjPtr& item : ListObjects(*inst.Params)) {
    auto* ap = As<model::TAParameter>(item.get());
    if (ap == nullptr) continue;
    TObjPtr param = LoadObject(ap->Base(), ap->Param);
    TExpType type = TExpType::nullET;
    std::string value;
    {
      TFlagScope values(set_.ValueMode, true);
      value = ValueText(ap->Base(), ap->Value, nullptr, &type);
    }
    const std::string name = param ? TProjectElementsSet::ModelName(*param) : "?";
    items.push_back(ConstantParameterItem(name, type, value));
    byCode = byCode || items.back().empty();
    code.push_back("  " + RedefineLine(name, type, value, inst.Name->Value));
  }
  return byCode;
}

void TClassUnitWriter::WriteStructureTables(const std::vector<TObjPtr>& instances,
                                            const std::vector<TObjPtr>& links, core::TTextWriter& w,
                                            std::vector<TRedefinition>& redefBody) {
  std::vector<std::string> classes;
  std::map<std::string, std::size_t> classIndex;
  std::map<core::TObjId, int> instIndex;
  std::string text;
  int count = 0;
  for (const TObjPtr& obj : instances) {
    auto& inst = dynamic_cast<model::TDevInst&>(*obj);
    const int k = count++;
    instIndex[inst.Id()] = k;
    (void)set_.GetPlainName(&inst);
    auto ic = LoadAs<model::TDevClass>(inst.Base(), inst.DevClass);
    const std::string cn = set_.GetPlainName(ic.get());
    auto [it, added] = classIndex.emplace(cn, classes.size());
    if (added) classes.push_back(cn);
    // Actual parameters whose values are all constants are items of the text; otherwise the
    // instance's parameters are given by code, in their order.
    TActuals& actuals = actuals_.at(inst.Id());
    if (actuals.byCode) {
      redefBody.push_back(TRedefinition{k, std::move(actuals.code)});
      text += "R;";
    } else {
      for (const std::string& i : actuals.items) text += i;
    }
    const auto& e = *inst.EdInf;
    text += "I" + std::to_string(it->second) + "," + TextField(inst.Name->Value) + "," +
            std::to_string(e.Left) + "," + std::to_string(e.Top) + "," + std::to_string(e.Height) +
            "," + std::to_string(e.Width) + "," + std::to_string(inst.PnmX) + "," +
            std::to_string(inst.PnmY) + ";";
    if (ic && ClassHasIcon(*ic)) {
      text += "C" + std::to_string(e.IconX) + "," + std::to_string(e.IconY) + ";";
    }
    for (const TObjPtr& item : ListObjects(*inst.Ports)) {
      auto* place = As<model::TItfInst>(item.get());
      if (place == nullptr) continue;
      TObjPtr comp = LoadObject(place->Base(), place->ItfComp);
      if (!comp) continue;
      text += "P" + TextField(TProjectElementsSet::ModelName(*comp)) + "," +
              std::to_string(place->Side) + "," + TextField(GeneralText(place->Disp)) + "," +
              std::to_string(place->PnmX) + "," + std::to_string(place->PnmY) + ";";
    }
  }
  for (const TObjPtr& obj : links) {
    auto& link = dynamic_cast<model::TLink&>(*obj);
    (void)set_.GetPlainName(&link);
    auto inst1 = LoadAs<model::TDevInst>(link.Base(), link.Inst1);
    auto inst2 = LoadAs<model::TDevInst>(link.Base(), link.Inst2);
    TObjPtr comp1 = LoadObject(link.Base(), link.Comp1);
    TObjPtr comp2 = LoadObject(link.Base(), link.Comp2);
    if (!comp1 || !comp2) continue;  // a link with a missing end is left out
    const bool swapped = (inst1 && Is<model::TInput>(comp1.get())) ||
                         (!inst1 && Is<model::TOutput>(comp1.get()));
    if (swapped) {
      std::swap(inst1, inst2);
      std::swap(comp1, comp2);
    }
    auto end = [&](const core::TQXBPtr<model::TDevInst>& inst, TObjPtr& comp) {
      (void)set_.PortPath(inst.get(), *comp);
      const int k = inst ? instIndex.at(inst->Id()) : -1;
      return std::to_string(k) + "," + TextField(TProjectElementsSet::ModelName(*comp));
    };
    std::vector<std::pair<int, int>> pts = PolylinePoints(link.Base(), link.Line);
    if (swapped) std::reverse(pts.begin(), pts.end());
    text += "L" + end(inst1, comp1) + "," + end(inst2, comp2) + "," + std::to_string(pts.size());
    for (const auto& [x, y] : pts) text += "," + std::to_string(x) + "," + std::to_string(y);
    text += ";";
  }
  w.WriteLn("// the local structure, built by BuildStructure");
  std::vector<std::string> makers;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    const std::string f = "_Make" + std::to_string(k);
    w.WriteLn("function " + f + "(const AName: ansistring; AOwner: emDevice): Pointer;");
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + classes[k] + ".Create(AName,AOwner,true);");
    w.WriteLn("end {" + f + "};");
    w.NewLine();
    makers.push_back(f);
  }
  w.WriteLn("const");
  w.IncIndent();
  if (!makers.empty()) {
    w.WriteLn("_DC: array[0.." + std::to_string(makers.size() - 1) + "] of emDeviceMaker = (");
    w.IncIndent();
    for (std::size_t k = 0; k < makers.size(); ++k) {
      w.WriteLn(makers[k] + (k + 1 < makers.size() ? "," : ""));
    }
    w.DecIndent();
    w.WriteLn(");");
  }
  const std::size_t pieces = (text.size() + kTextPiece - 1) / kTextPiece;
  if (pieces > 0) {
    w.WriteLn("_DS: array[0.." + std::to_string(pieces - 1) + "] of ansistring = (");
    w.IncIndent();
    for (std::size_t k = 0; k < pieces; ++k) {
      w.WriteLn("'" + QuoteString(text.substr(k * kTextPiece, kTextPiece)) + "'" +
                (k + 1 < pieces ? "," : ""));
    }
    w.DecIndent();
    w.WriteLn(");");
  }
  w.DecIndent();
  w.NewLine();
  tableEmpty_ = {makers.empty(), pieces == 0};
}

void TClassUnitWriter::WriteIndependence(std::vector<std::string>& lines) {
  model::TqxDevClass& cls = *cls_;
  std::vector<core::TObjId> dependent;
  for (const TObjPtr& c : ListObjects(*cls.LCF)) {
    auto* cf = As<model::TCFunction>(c.get());
    if (cf == nullptr) continue;
    for (const TObjPtr& u : ListObjects(*cf->Unknowns)) dependent.push_back(u->Id());
    for (const TObjPtr& e : ListObjects(*cf->Equations)) {
      auto* eq = As<model::TEquation>(e.get());
      if (eq && (eq->Kind == model::kEqDifferential || eq->Kind == model::kEqFormula)) {
        dependent.push_back(eq->LeftPart);
      }
    }
  }
  for (core::TqxbList* list : {cls.OL.get(), cls.SL.get()}) {
    for (const TObjPtr& v : ListObjects(*list)) {
      if (std::find(dependent.begin(), dependent.end(), v->Id()) != dependent.end()) {
        lines.push_back(set_.GetPlainName(v.get()) + ".isIndependent:=false;");
      }
    }
  }
}

// ---- Behaviour charts ---------------------------------------------------------------------------

std::string TClassUnitWriter::ChartIdent(model::TBChart& chart) {
  if (chart.Id() == cls_->mainBC) return "__" + ci_;
  // A chart extending another one is named as the chart it extends: its own class gets the class
  // identifier appended, so that it does not derive from itself.
  if (!core::IsNilObjId(chart.Ancestor)) return set_.GetPlainName(&chart) + "_" + ci_;
  return set_.GetPlainName(&chart);
}

std::string TClassUnitWriter::ChartMaker(model::TBChart& chart) {
  return "_New" + set_.GetPlainName(&chart);
}

std::string TClassUnitWriter::InheritedMainChartClass() {
  core::TQXBPtr<model::TDevClass> c =
      model::TqxDevClass::LoadKeptClass(cls_->Base(), cls_->Ancestor);
  for (int guard = 0; c && !set_.IsSystemRoot(*c) && guard < 1000; ++guard) {
    if (!core::IsNilObjId(c->mainBC)) return "__" + set_.GetPlainName(c.get());
    c = model::TqxDevClass::LoadKeptClass(c->Base(), c->Ancestor);
  }
  return {};
}

std::string TClassUnitWriter::MainChartClass() {
  if (!core::IsNilObjId(cls_->mainBC)) return "__" + ci_;
  return InheritedMainChartClass();
}

std::string TClassUnitWriter::ChartBase(model::TBChart& chart) {
  if (chart.Id() == cls_->mainBC) {
    const std::string inherited = InheritedMainChartClass();
    return inherited.empty() ? std::string("emMainBChart") : inherited;
  }
  // A further chart derives from the chart class of the chart it extends, else from emBChart.
  // That class is named as its own device class's unit names it (ChartIdent there): a chart that
  // itself extends another one carries its device class's identifier, so a chain of charts over
  // several classes derives level by level.
  if (auto ancestor = LoadAs<model::TBChart>(chart.Base(), chart.Ancestor)) {
    std::string name = set_.GetPlainName(ancestor.get());
    if (!core::IsNilObjId(ancestor->Ancestor)) {
      auto owner = LoadAs<model::TDevClass>(ancestor->Base(), ancestor->Owner);
      name += "_" + set_.GetPlainName(owner.get());
    }
    return name;
  }
  return "emBChart";
}

void TClassUnitWriter::WriteRoutines(core::TqxbList& funs, const std::string& prefix,
                                     core::TVarProcessor& vp, core::TTextWriter& w,
                                     std::vector<std::string>& externals,
                                     std::vector<std::string>& bodies) {
  for (const TObjPtr& f : ListObjects(funs)) {
    auto* fun = As<model::TFunction>(f.get());
    if (fun == nullptr) continue;
    set_.BeginFunction(*fun);
    try {
      const std::string h = FunctionHeader(set_, *fun, "");
      if (fun->Attr == model::atExternal) {
        externals.push_back(h);
      } else {
        w.WriteLn(h);
      }
      core::TStringsTextWriter body;
      body.NewLine();
      TFlagScope values(set_.ValueMode, true);
      WriteFunctionBody(set_, prefix, vp, body, *fun);
      for (std::string& l : Finished(body)) bodies.push_back(std::move(l));
    } catch (...) {
      set_.EndFunction();
      throw;
    }
    set_.EndFunction();
  }
}

void TClassUnitWriter::WriteLocalDecls(model::TBehavior& b, core::TVarProcessor& vp,
                                       core::TTextWriter& w, std::vector<std::string>& forwards,
                                       std::vector<std::string>& scratch) {
  const std::string bi = Is<model::TBChart>(&b) ? ChartIdent(static_cast<model::TBChart&>(b))
                                                 : set_.GetPlainName(&b);
  w.WriteLn("{ local state variables }");
  for (const TObjPtr& v : ListObjects(*b.LocalVars)) {
    if (auto* var = As<model::TPhaseVar>(v.get())) WriteVarDecl(*var, w);
  }
  w.WriteLn("{ local algorithmic functions an procedures }");
  WriteRoutines(*b.LocalFuns, bi, vp, w, forwards, scratch);
}

// A main chart starts in the inherited node "Init" (or its redefinition) unless a node of its
// own is marked initial: then it starts there.
bool TClassUnitWriter::MainStartsElsewhere(model::TBChart& chart) {
  auto init = LoadAs<model::TBChartNode>(chart.Base(), chart.InitNode);
  return init && init->Attr == 0 && init->Name->Value != "Init";
}

void TClassUnitWriter::WriteBChartDecl(model::TBChart& chart, core::TTextWriter& w) {
  TgenBehavVarProc& vp = BehaviourScope(chart);
  core::TVarProcessorScope current(&vp);
  TFlagScope qualify(set_.QualifyMode, true);
  const std::string ch = ChartIdent(chart);
  const bool main = chart.Id() == cls_->mainBC;
  w.WriteLn("//****************************** " + chart.Name->Value);
  w.NewLine();
  w.WriteLn("type");
  w.IncIndent();
  w.WriteLn(ch + " = // " + chart.Name->Value);
  w.WriteLn("class (" + ChartBase(chart) + ")");
  w.WriteLn("public");
  w.IncIndent();
  std::vector<TObjPtr> nodes = ListObjects(*chart.NL);
  std::vector<TObjPtr> transitions = ListObjects(*chart.Transitions);
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node && node->Attr == 0) w.WriteLn(Name(node) + ": emBChartNode;");
  }
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr && tr->Attr == 0 && !core::IsNilObjId(tr->Source) && !core::IsNilObjId(tr->Target)) {
      w.WriteLn(Name(tr) + ":  emTransition;");
    }
  }
  w.WriteLn("constructor Create(D: emElement; G: emBChartNode); reintroduce;");
  w.WriteLn("class function _New(D: emElement; G: emBChartNode): Pointer; override;");
  w.WriteLn("destructor  Destroy; override;");
  if (!main || MainStartsElsewhere(chart)) w.WriteLn("procedure _Initialize; override;");
  w.DecIndent();
  w.WriteLn("protected");
  w.IncIndent();
  std::vector<std::string> forwards;
  std::vector<std::string> scratch;
  WriteLocalDecls(chart, vp, w, forwards, scratch);
  behaviourScratch_.push_back(std::move(scratch));
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node == nullptr) continue;
    if (node->EntryActions->Count() > 0) w.WriteLn("procedure " + Name(node) + "_enA;");
    if (node->ExitActions->Count() > 0) w.WriteLn("procedure " + Name(node) + "_exA;");
  }
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr == nullptr || !TransitionEnds(*tr).Both()) continue;
    const std::string tn = Name(tr);
    if (!core::IsNilObjId(tr->Guard)) w.WriteLn("function " + tn + "guard: boolean;");
    if (!core::IsNilObjId(tr->When)) w.WriteLn("function " + tn + "when: boolean;");
    for (const auto& [id, suffix] : {std::pair{tr->Guard, "guard"}, std::pair{tr->When, "when"}}) {
      if (core::IsNilObjId(id)) continue;
      core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
      const std::size_t count = WatchedFunctions(e.get()).size();
      for (std::size_t k = 1; k <= count; ++k) {
        w.WriteLn("function " + tn + suffix + "_c" + std::to_string(k) + ": double;");
      }
    }
    if (!core::IsNilObjId(tr->After)) w.WriteLn("function " + tn + "after: double;");
    if (tr->Actions->Count() > 0) w.WriteLn("procedure " + tn + "actions;");
  }
  w.DecIndent();
  w.WriteLn("private");
  w.WriteLn(" _" + ci_ + ": " + ci_ + ";");
  w.WriteLn("end {" + chart.Name->Value + "};");
  w.NewLine();
  for (const std::string& f : forwards) w.WriteLn(f + " forward;");
}

void TClassUnitWriter::WriteTransitionPoints(model::TTransition& tr, const std::string& name,
                                             core::TTextWriter& w) {
  std::string text;
  for (const auto& [x, y] : PolylinePoints(tr.Base(), tr.EdInf->Line)) {
    text += (text.empty() ? "" : ",") + PointText(x, y);
  }
  w.WriteLn(name + ".SetPoints([" + text + "]);");
}

void TClassUnitWriter::WriteNew(const std::string& cls, core::TTextWriter& w) {
  w.WriteLn("class function " + cls + "._New(D: emElement; G: emBChartNode): Pointer;");
  w.WriteLn("begin");
  w.WriteLn("  Result:=" + cls + ".Create(D,G);");
  w.WriteLn("end {_New};");
  w.NewLine();
}

void TClassUnitWriter::WriteLocalVarCreation(model::TBehavior& b, core::TTextWriter& w) {
  w.WriteLn("// local state variables creation");
  w.DecIndent();
  w.WriteLn("try");
  w.IncIndent();
  const std::string where =
      std::string(As<model::TBChart>(&b) ? "local state variables of chart \""
                                                    : "local state variables of behavior \"") +
      b.Name->Value + "\" of class \"" + cls_->Name->Value + "\"";
  WriteVarCreation("_" + ci_ + ".", ListObjects(*b.LocalVars), true, w,
                   OrderInitialValues(ListObjects(*b.LocalVars), where));
  w.DecIndent();
  w.WriteLn("except");
  w.WriteLn("  on E: Exception do VarInitializationError(E.Message);");
  w.WriteLn("end {try};");
  w.IncIndent();
}

void TClassUnitWriter::WriteLocalVarDestruction(model::TBehavior& b, core::TTextWriter& w) {
  w.WriteLn("// local state variables destruction");
  for (const TObjPtr& v : ListObjects(*b.LocalVars)) {
    const std::string id = set_.GetPlainName(v.get());
    w.WriteLn("_" + ci_ + "._SPL.Remove(" + id + "); " + id + ".Free;");
  }
}

namespace {

// A text of the model as one Pascal string literal on one line (its line ends become spaces);
// a long text in pieces joined by "+".
std::string PascalLiteral(const std::string& text) {
  std::string one;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n' || c == '\t') {
      if (!one.empty() && one.back() != ' ') one += ' ';
      continue;
    }
    one += c;
  }
  while (!one.empty() && one.back() == ' ') one.pop_back();
  constexpr std::size_t kPiece = 200;
  std::string r;
  for (std::size_t at = 0; at == 0 || at < one.size(); at += kPiece) {
    if (at > 0) r += "+";
    r += "'" + QuoteString(one.substr(at, kPiece)) + "'";
  }
  return r;
}

// Runs `write` with `vp` giving the model's own names, in the model's dialect: what a text of
// the model kept in the generated code is written with.
template <class F>
std::string ModelNamed(TgenBehavVarProc& vp, F write) {
  core::TExpDialectScope model(core::TExpDialect::Model);
  const TNaming keep = vp.Naming();
  vp.SetNaming(TNaming::Model);
  struct TRestore {
    TgenBehavVarProc& vp;
    TNaming naming;
    ~TRestore() { vp.SetNaming(naming); }
  } restore{vp, keep};
  core::TVarProcessorScope current(&vp);
  return write();
}

// A statement as the modeller wrote it, on one line.
std::string StatementModelText(TgenBehavVarProc& vp, model::TStatement& stm) {
  return ModelNamed(vp, [&] {
    model::TAlgStmProc proc(&vp);
    model::TStrings lines;
    proc.WriteStatement(lines, stm, 0);
    std::string text;
    for (const std::string& line : lines) {
      std::size_t from = line.find_first_not_of(' ');
      if (from == std::string::npos) continue;
      if (!text.empty()) text += ' ';
      text += line.substr(from);
    }
    return text;
  });
}

// The Pascal of the statements `stms`, each after the line that tells the run-time its text.
model::TStmStringList NamedStatementsText(model::TAlgStmProc& proc, TgenBehavVarProc& vp,
                                          core::TqxbList& stms) {
  model::TStmStringList out;
  for (const TObjPtr& item : ListObjects(stms)) {
    auto* stm = As<model::TStatement>(item.get());
    if (stm == nullptr) continue;
    const std::string text = StatementModelText(vp, *stm);
    if (!text.empty()) out.push_back("ActionText:=" + PascalLiteral(text) + ";");
    const model::TStmDialect keep = proc.Dialect;
    proc.Dialect = model::TStmDialect::Pascal;
    model::TStrings lines;
    try {
      proc.WriteStatement(lines, *stm, 0);
    } catch (...) {
      proc.Dialect = keep;
      throw;
    }
    proc.Dialect = keep;
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

}  // namespace

void TClassUnitWriter::WriteActionRoutine(TgenBehavVarProc& vp, const std::string& header,
                                          const std::string& endName, core::TqxbList& stms,
                                          const std::string& signalLine, core::TTextWriter& w) {
  w.NewLine();
  w.WriteLn(header);
  model::TStmStringList lines;
  set_.BeginLocal();
  try {
    model::TAlgStmProc proc(&vp);
    SetNamingEvents(proc, set_);
    {
      core::TExpSplitScope split;
      lines = gen_.Options().DebugInfo ? NamedStatementsText(proc, vp, stms)
                                       : PascalText(proc, stms, 0);
    }
    for (const auto& p : proc.TempVars) {
      w.WriteLn("var " + set_.GetPlainName(p.get()) + ": " + PascalTypeName(*p) + ";");
    }
    WriteGeneratedFunctions(w);
  } catch (...) {
    set_.EndLocal();
    throw;
  }
  set_.EndLocal();
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLines(&lines);
  if (!signalLine.empty()) w.WriteLn(signalLine);
  // What runs after the actions (a node's do-behaviour and delays) is not put on their last
  // statement.
  if (gen_.Options().DebugInfo) w.WriteLn("ActionText:='';");
  w.DecIndent();
  w.WriteLn("end {" + endName + "};");
}

void TClassUnitWriter::WriteBChartBody(model::TBChart& chart, core::TTextWriter& w) {
  TgenBehavVarProc& vp = BehaviourScope(chart);
  core::TVarProcessorScope current(&vp);
  TFlagScope qualify(set_.QualifyMode, true);
  const std::string ch = ChartIdent(chart);
  const bool main = chart.Id() == cls_->mainBC;
  w.WriteLn("//****************************** " + chart.Name->Value);
  w.NewLine();
  w.WriteLn("constructor " + ch + ".Create(D: emElement; G: emBChartNode);");
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLn("inherited Create(D,G);");
  w.WriteLn("_Id:='" + QuoteString(chart.Name->Value) + "';");
  if (HasLines(*chart.Comment)) {
    w.WriteLn("_Comm:='" + QuoteString(FirstLine(*chart.Comment)) + "...';");
  }
  w.WriteLn("_" + ci_ + ":=" + ci_ + "(Pointer(_Dev));");
  std::vector<TObjPtr> nodes = ListObjects(*chart.NL);
  std::vector<TObjPtr> transitions = ListObjects(*chart.Transitions);
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node == nullptr) continue;
    const std::string nn = Name(node);
    TObjPtr doB = LoadObject(node->Base(), node->DoBehavior);
    const std::string b = doB ? set_.GetPlainName(doB.get()) : std::string("nil");
    auto geometry = [&] {
      w.WriteLn(nn + ".P0:=" + PointText(node->EdInf->X, node->EdInf->Y) + "; " + nn + ".H:=" +
                std::to_string(node->EdInf->Height) + "; " + nn + ".W:=" +
                std::to_string(node->EdInf->Width) + ";");
      w.WriteLn(nn + ".Pnm:=" + PointText(node->PnmX, node->PnmY) + ";");
    };
    if (node->Attr == 0) {
      w.WriteLn(nn + ":=emBChartNode.Create('" + QuoteString(node->Name->Value) + "','',_Me," + b +
                ");");
      geometry();
      w.WriteLn("_BNL.Add(" + nn + ");");
    } else if ((node->Attr & 1) != 0) {
      w.WriteLn(nn + ".LBclass:=" + b + ";");
    } else if ((node->Attr & 4) != 0) {
      geometry();
    } else if ((node->Attr & 2) != 0) {
      // A redefined comment: its first line as a quoted string.
      w.WriteLn(nn + ".Comm.V:='" + QuoteString(FirstLine(*node->Comment)) + "';");
    }
    if (node->EntryActions->Count() > 0) w.WriteLn(nn + ".EntryActions:=self." + nn + "_enA;");
    if (node->ExitActions->Count() > 0) w.WriteLn(nn + ".ExitActions:=self." + nn + "_exA;");
  }
  auto endName = [&](core::TObjId id) -> std::string {
    auto node = LoadAs<model::TBChartNode>(chart.Base(), id);
    if (!node) return "nil";
    if (node->Name->Value == "Init") return "Init_";
    return Name(node.get());
  };
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr == nullptr) continue;
    const TTransitionEnds ends = TransitionEnds(*tr);
    if (!ends.Both()) continue;
    const std::string tn = Name(tr);
    if (tr->Attr == 0) {
      w.WriteLn(tn + ":=emTransition.Create('" + QuoteString(tr->Name->Value) + "'," +
                endName(ends.Source) + "," + endName(ends.Target) + ");");
      if (!core::IsNilObjId(tr->EdInf->Line)) WriteTransitionPoints(*tr, tn, w);
      w.WriteLn("_BTL.Add(" + tn + ");");
    } else if ((tr->Attr & 4) != 0) {
      WriteTransitionPoints(*tr, tn, w);
    }
    if (!core::IsNilObjId(tr->Guard)) w.WriteLn(tn + ".GP:=self." + tn + "guard;");
    if (!core::IsNilObjId(tr->When)) w.WriteLn(tn + ".CE:=self." + tn + "when;");
    // The conditions as written, for the message of a failure in them.
    if (gen_.Options().DebugInfo) {
      for (const auto& [id, part] : {std::pair{tr->When, 0}, std::pair{tr->Guard, 1}}) {
        if (core::IsNilObjId(id)) continue;
        core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
        if (!e) continue;
        const std::string text = ModelNamed(vp, [&] { return e->GetText(); });
        w.WriteLn(tn + ".CondText[" + std::to_string(part) + "]:=" + PascalLiteral(text) + ";");
      }
    }
    // The relations of each condition, watched inside the integrator's steps (a redefined
    // condition replaces the ones of the class it extends).
    for (const auto& [id, suffix, part] :
         {std::tuple{tr->Guard, "guard", 1}, std::tuple{tr->When, "when", 0}}) {
      if (core::IsNilObjId(id)) continue;
      core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
      const std::vector<TWatchedFn> relations = WatchedFunctions(e.get());
      if (tr->Attr != 0) w.WriteLn(tn + ".DropCrossings(" + std::to_string(part) + ");");
      for (std::size_t k = 0; k < relations.size(); ++k) {
        w.WriteLn(tn + ".AddCrossing(" + std::to_string(part) + "," +
                  std::to_string(relations[k].op) + ",self." + tn + suffix + "_c" +
                  std::to_string(k + 1) + ");");
      }
    }
    if (!core::IsNilObjId(tr->After)) w.WriteLn(tn + ".TE:=self." + tn + "after;");
    if (!core::IsNilObjId(tr->WhenSignal)) {
      TObjPtr sig = LoadObject(tr->Base(), tr->WhenSignal);
      w.WriteLn(tn + ".SE:=" + Name(sig.get()) + ";");
    }
    if (tr->Actions->Count() > 0) w.WriteLn(tn + ".A:=self." + tn + "actions;");
  }
  WriteLocalVarCreation(chart, w);
  w.DecIndent();
  w.WriteLn("end {Create};");
  w.NewLine();
  if (!main && core::IsNilObjId(chart.Ancestor)) {
    // Created by the device of the node doing it: the device's class, or a subclass's extension.
    w.WriteLn("class function " + ch + "._New(D: emElement; G: emBChartNode): Pointer;");
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + ci_ + "(Pointer(D))." + ChartMaker(chart) + "(G);");
    w.WriteLn("end {_New};");
    w.NewLine();
  } else {
    WriteNew(ch, w);
  }
  w.WriteLn("destructor  " + ch + ".Destroy;");
  w.WriteLn("begin");
  w.IncIndent();
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node && node->Attr == 0) w.WriteLn(Name(node) + ".Free;");
  }
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr && tr->Attr == 0 && !core::IsNilObjId(tr->Source) && !core::IsNilObjId(tr->Target)) {
      w.WriteLn(Name(tr) + ".Free;");
    }
  }
  if (chart.LocalVars->Count() > 0) WriteLocalVarDestruction(chart, w);
  w.WriteLn("inherited Destroy;");
  w.DecIndent();
  w.WriteLn("end {Destroy};");
  w.NewLine();
  w.WriteLn("{ bodyes of the local functions and procedures }");
  if (nextScratch_ < behaviourScratch_.size()) AppendLines(w, behaviourScratch_[nextScratch_++]);
  w.NewLine();
  if (!main || MainStartsElsewhere(chart)) {
    w.WriteLn("procedure " + ch + "._Initialize;");
    w.WriteLn("begin");
    if (auto init = LoadAs<model::TBChartNode>(chart.Base(), chart.InitNode)) {
      w.WriteLn("  " + Name(init.get()) + ".Init;");
    }
    w.WriteLn("end {_Initialize};");
  }
  TFlagScope values(set_.ValueMode, true);
  auto condition = [&](core::TObjId id, const std::string& tn, const char* suffix,
                       const char* result, bool numeric, int part) {
    core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
    const TExpType type = e ? e->ResultType() : TExpType::nullET;
    if (numeric ? !IsNumberType(type) : type != TExpType::booleanET) GenError(numeric ? 3 : 2);
    core::TExpSplitScope split;
    // A condition comparing numbers for equality asks its transition where the run located
    // the instant of equality.
    const std::string text = part >= 0 && HasEquality(e.get())
                                 ? EqualityText(e.get(), WatchedFunctions(e.get()), tn, part)
                                 : e->GetText();
    w.NewLine();
    w.WriteLn("function " + ch + "." + tn + suffix + ": " + result + ";");
    WriteGeneratedFunctions(w);
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + text + ";");
    w.WriteLn("end {" + tn + suffix + "};");
  };
  // A watched function of a condition: a relation's left side minus its right side, or the
  // value where a formula changes form, as a double.
  // A side that is a literal alone is written as the double the condition compares with (Free
  // Pascal keeps a literal that no double holds, 4.9, in extended precision): the difference's
  // sign is then the comparison's, to the last bit.
  auto side = [](const core::TExpression* e) {
    if (const auto* lit = As<const core::TLiteral>(e)) return lit->PascalOperandText();
    return e->GetText();
  };
  auto crossing = [&](const TWatchedFn& fn, const std::string& name) {
    core::TExpSplitScope split;
    const std::string left = side(fn.left);
    const std::string right = fn.right != nullptr ? side(fn.right) : std::string();
    w.NewLine();
    w.WriteLn("function " + ch + "." + name + ": double;");
    WriteGeneratedFunctions(w);
    w.WriteLn("begin");
    if (fn.right != nullptr)
      w.WriteLn("  Result:=(" + left + ")-(" + right + ");");
    else
      w.WriteLn("  Result:=" + left + ";");
    w.WriteLn("end {" + name + "};");
  };
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr == nullptr || !TransitionEnds(*tr).Both()) continue;
    const std::string tn = Name(tr);
    if (!core::IsNilObjId(tr->Guard)) condition(tr->Guard, tn, "guard", "boolean", false, 1);
    if (!core::IsNilObjId(tr->When)) condition(tr->When, tn, "when", "boolean", false, 0);
    for (const auto& [id, suffix] : {std::pair{tr->Guard, "guard"}, std::pair{tr->When, "when"}}) {
      if (core::IsNilObjId(id)) continue;
      core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
      const std::vector<TWatchedFn> relations = WatchedFunctions(e.get());
      for (std::size_t k = 0; k < relations.size(); ++k) {
        crossing(relations[k], tn + suffix + "_c" + std::to_string(k + 1));
      }
    }
    if (!core::IsNilObjId(tr->After)) condition(tr->After, tn, "after", "double", true, -1);
    if (tr->Actions->Count() > 0) {
      std::string signalLine;
      if (auto sig = LoadAs<model::TPhaseVar>(tr->Base(), tr->WhenSignal)) {
        if (auto def = TypeDefOf(*sig); def && !def->Items.empty()) {
          signalLine = set_.GetPlainName(sig.get()) + "._P:=Unassigned;";
        }
      }
      WriteActionRoutine(vp, "procedure " + ch + "." + tn + "actions;", tn + "actions",
                         *tr->Actions, signalLine, w);
    }
  }
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node == nullptr) continue;
    const std::string nn = Name(node);
    if (node->EntryActions->Count() > 0) {
      WriteActionRoutine(vp, "procedure " + ch + "." + nn + "_enA;", nn + "_enA",
                         *node->EntryActions, "", w);
    }
    if (node->ExitActions->Count() > 0) {
      WriteActionRoutine(vp, "procedure " + ch + "." + nn + "_exA;", nn + "_exA",
                         *node->ExitActions, "", w);
    }
  }
  w.DecIndent();
}

// ---- Continuous behaviours ----------------------------------------------------------------------

namespace {

using TEqList = std::vector<model::TEquation*>;

// The equations of a behaviour by kind, in list order; the lists borrow from All.
struct TSplitEquations {
  std::vector<core::TQXBPtr<model::TEquation>> All;
  TEqList Diff, Alg, Formulas;
};

void SplitEquations(model::TCFunction& cf, TSplitEquations& s) {
  for (TObjPtr& e : ListObjects(*cf.Equations)) {
    auto eq = core::QXBObjCast<model::TEquation>(std::move(e));
    if (!eq) continue;
    if (eq->Kind == model::kEqDifferential) s.Diff.push_back(eq.get());
    if (eq->Kind == model::kEqAlgebraic) s.Alg.push_back(eq.get());
    if (eq->Kind == model::kEqFormula) s.Formulas.push_back(eq.get());
    s.All.push_back(std::move(eq));
  }
}

// One formula per equation (owners borrowed).
void AddFormulas(model::TFormulaAnalyser& analyser, const TEqList& eqs) {
  for (model::TEquation* eq : eqs) analyser.AddFormula(eq, eq->LeftPart, eq->RightPart);
}

// What a part of a right part is in double arithmetic (RealText): not expressible, a real
// computed at run time, a real literal, an integer literal.
enum class TRealForm { None, Real, RealLiteral, IntLiteral };

bool IsLiteralForm(TRealForm f) { return f == TRealForm::RealLiteral || f == TRealForm::IntLiteral; }

// Nesting deeper than this is left to the variant form.
constexpr int kMaxRealDepth = 200;

// Appends `e` as a Pascal expression of type double: the four arithmetic operators and the
// negation on reals, written with a parenthesis pair per operation so that the tree's order is
// kept; every other part of real type is its own (variant) text converted by _Real. The values are
// the same as the variant operators give: those compute every operation on reals in double, and
// take an integer operand as the real of its value. An operation of two literals is refused, so
// that the Pascal compiler folds no constants in a precision of its own, and so is one of two
// integers (integer arithmetic in the variant form). A real literal that is no double is typed as
// the double the evaluator reads, so that no operation on it is done in extended precision.
// Without `out`, only the form is told and no text is made.
TRealForm RealText(const core::TExpression* e, std::string* out, int depth) {
  if (e == nullptr || depth > kMaxRealDepth) return TRealForm::None;
  if (const auto* lit = As<const core::TLiteral>(e)) {
    const TExpType kind = lit->Kind();
    if (core::RealTypes.Contains(kind)) {
      if (out != nullptr) *out += lit->PascalOperandText();
      return TRealForm::RealLiteral;
    }
    if (kind == TExpType::byteET || kind == TExpType::shortET || kind == TExpType::intET) {
      if (out != nullptr) *out += lit->GetText();
      return TRealForm::IntLiteral;
    }
    return TRealForm::None;
  }
  if (const auto* op = As<const core::TOpResult>(e)) {
    const std::uint8_t o = op->Operation();
    const char* sign = o == core::kOpAdd        ? "+"
                       : o == core::kOpSubtract ? "-"
                       : o == core::kOpMultiply ? "*"
                       : o == core::kOpDivide   ? "/"
                                                : nullptr;
    if (sign == nullptr) return TRealForm::None;
    std::string l, r;
    if (op->Left() == nullptr) {
      if (o != core::kOpSubtract) return TRealForm::None;
      const TRealForm rf = RealText(op->Right(), out != nullptr ? &r : nullptr, depth + 1);
      if (rf == TRealForm::None) return TRealForm::None;
      if (out != nullptr) *out += "(-" + r + ")";
      return rf;
    }
    const TRealForm lf = RealText(op->Left(), out != nullptr ? &l : nullptr, depth + 1);
    if (lf == TRealForm::None) return TRealForm::None;
    const TRealForm rf = RealText(op->Right(), out != nullptr ? &r : nullptr, depth + 1);
    if (rf == TRealForm::None || (IsLiteralForm(lf) && IsLiteralForm(rf))) return TRealForm::None;
    if (out != nullptr) *out += "(" + l + sign + r + ")";
    return TRealForm::Real;
  }
  if (!core::RealTypes.Contains(e->ResultType())) return TRealForm::None;
  if (out != nullptr) *out += "_Real(" + e->GetText() + ")";
  return TRealForm::Real;
}

// A right part's Pascal text: in double arithmetic when it computes on reals or is one real (a
// variable, a call; no variant temporaries), else the expression's own text.
std::string RightPartText(const core::TExpression& e) {
  std::string real;
  if (RealText(&e, &real, 0) == TRealForm::Real) return real;
  return e.GetText();
}

// A differential equation's right part that RightPartText writes in double arithmetic is a
// function returning a double (the evaluation takes it without a variant in between); any other
// returns a variant.
bool IsRealRightPart(model::TEquation& eq) {
  core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(eq.Base(), eq.RightPart);
  return e && RealText(e.get(), nullptr, 0) == TRealForm::Real;
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A reference to a real's slot (named "_rs<k>", a PDouble) rather than to a value object.
bool IsSlotReference(const std::string& name) { return name.compare(0, 3, "_rs") == 0; }

// `text` with its reads of the values of the owner's variables ("<owner>.<path>.V.V", the path
// a chain of identifiers) made through references of the behaviour's own ("<reference>.V"; a
// reference is set to "<owner>.<path>.V", the variable's value object). A real read in double
// arithmetic ("_Real(<owner>.<path>.V.V)") is read from its slot among the reals' doubles
// ("_Rd(<reference>)", the reference set to "_RealSlot(<owner>.<path>.V)"), without the value
// object. `references` gains the references the text needs that it does not hold yet. Quoted
// text is left alone.
std::string ReadThroughReferences(const std::string& text, const std::string& owner,
                                  std::vector<std::pair<std::string, std::string>>& references) {
  std::string out;
  const std::string head = owner + ".";
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] == '\'') {
      std::size_t j = text.find('\'', i + 1);
      if (j == std::string::npos) j = n - 1;
      out.append(text, i, j - i + 1);
      i = j + 1;
      continue;
    }
    if (text.compare(i, head.size(), head) == 0 &&
        (i == 0 || (!IsIdentChar(text[i - 1]) && text[i - 1] != '.'))) {
      std::vector<std::string> parts;
      std::size_t j = i + head.size();
      bool dangling = false;
      for (;;) {
        const std::size_t from = j;
        while (j < n && IsIdentChar(text[j])) ++j;
        if (j == from) {
          dangling = true;
          break;
        }
        parts.push_back(text.substr(from, j - from));
        if (j < n && text[j] == '.') {
          ++j;
          continue;
        }
        break;
      }
      if (!dangling && parts.size() >= 3 && parts[parts.size() - 1] == "V" &&
          parts[parts.size() - 2] == "V") {
        std::string source = owner;
        for (std::size_t k = 0; k + 2 < parts.size(); ++k) source += "." + parts[k];
        source += ".V";
        static const std::string kReal = "_Real(";
        const bool real = j < n && text[j] == ')' && out.size() >= kReal.size() &&
                          out.compare(out.size() - kReal.size(), kReal.size(), kReal) == 0 &&
                          (out.size() == kReal.size() ||
                           !IsIdentChar(out[out.size() - kReal.size() - 1]));
        if (real) source = "_RealSlot(" + source + ")";
        std::string name;
        for (const auto& r : references) {
          if (r.second == source) name = r.first;
        }
        if (name.empty()) {
          name = (real ? "_rs" : "_rv") + std::to_string(references.size());
          references.emplace_back(name, source);
        }
        if (real) {
          out.erase(out.size() - kReal.size());
          out += "_Rd(" + name + ")";
          i = j + 1;
        } else {
          out += name + ".V";
          i = j;
        }
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

// A real right part that reads nothing but real slots through references ("_Rd(_rs<k>)"), the
// four operators, parentheses and number literals, written as the body of a function of the slot
// pointers it reads alone: "_Rd(R^[j])" reads the j-th of `refs`, the numbers k of the
// behaviour's references in the order the text first reads them. The evaluation then calls it
// on a compact copy of those pointers, without the behaviour object. False for any other text,
// which stays a method of the behaviour.
bool SlotRefsForm(const std::string& text, std::string& out, std::vector<std::size_t>& refs) {
  static const std::string kRead = "_Rd(_rs";
  out.clear();
  refs.clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (text.compare(i, kRead.size(), kRead) == 0) {
      std::size_t j = i + kRead.size();
      const std::size_t from = j;
      while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      if (j == from || j >= n || text[j] != ')') return false;
      const std::size_t k = std::stoul(text.substr(from, j - from));
      std::size_t at = std::find(refs.begin(), refs.end(), k) - refs.begin();
      if (at == refs.size()) refs.push_back(k);
      out += "_Rd(R^[" + std::to_string(at) + "])";
      i = j + 1;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.' ||
                       ((text[j] == '+' || text[j] == '-') &&
                        (text[j - 1] == 'E' || text[j - 1] == 'e')))) {
        ++j;
      }
      out.append(text, i, j - i);
      i = j;
      continue;
    }
    if (IsIdentChar(c)) {
      std::size_t j = i;
      while (j < n && IsIdentChar(text[j])) ++j;
      // A real literal that is no double is typed as one: "double(<literal>)".
      if (text.compare(i, j - i, "double") != 0) return false;
      out += "double";
      i = j;
      continue;
    }
    if (std::strchr("+-*/() ", c) == nullptr) return false;
    out += c;
    ++i;
  }
  return !refs.empty();
}

}  // namespace

TClassUnitWriter::TRenderedRightPart TClassUnitWriter::RenderRightPart(model::TEquation& eq,
                                                                      TRenderedBehaviour* b) {
  TRenderedRightPart r;
  TFlagScope values(set_.ValueMode, true);
  core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(eq.Base(), eq.RightPart);
  r.type = e ? e->ResultType() : TExpType::nullET;
  if (!e) return r;
  // The nested functions of this right part alone (any still to be written are kept aside).
  std::vector<std::string> pendingFunctions = std::move(core::TFunCall::GeneratedFunctions());
  std::vector<std::string> pendingParts = std::move(core::TExpression::PartFunctions());
  core::TFunCall::GeneratedFunctions().clear();
  core::TExpression::PartFunctions().clear();
  {
    core::TExpSplitScope split;
    r.text = RightPartText(*e);
  }
  r.functions = std::move(core::TFunCall::GeneratedFunctions());
  r.parts = std::move(core::TExpression::PartFunctions());
  core::TFunCall::GeneratedFunctions() = std::move(pendingFunctions);
  core::TExpression::PartFunctions() = std::move(pendingParts);
  if (b == nullptr) return r;
  const std::string owner = "_" + ci_;
  r.text = ReadThroughReferences(r.text, owner, b->references);
  for (std::string& f : r.functions) f = ReadThroughReferences(f, owner, b->references);
  for (std::string& f : r.parts) f = ReadThroughReferences(f, owner, b->references);
  return r;
}

const std::vector<TDependence>& TClassUnitWriter::InOutFormulas(
    model::TCFunction& cf, const std::vector<model::TEquation*>& formulas) {
  std::optional<std::vector<TDependence>>& kept = rendered_[cf.Id()].inOut;
  if (kept) return *kept;
  model::TFormulaAnalyser analyser;
  AddFormulas(analyser, formulas);
  std::vector<TObjPtr> inputs = gen_.LinkEndInputs(*cls_);
  std::vector<core::TQXBObj*> raw;
  for (const TObjPtr& in : inputs) raw.push_back(in.get());
  std::vector<TDependence> deps;
  InOutDependencies(analyser, raw, deps);
  kept = std::move(deps);
  return *kept;
}

bool TClassUnitWriter::RealRightPart(model::TEquation& eq) {
  if (const auto at = realRightParts_.find(eq.Id()); at != realRightParts_.end()) return at->second;
  const bool real = IsRealRightPart(eq);
  realRightParts_.emplace(eq.Id(), real);
  return real;
}

TgenBehavVarProc& TClassUnitWriter::BehaviourScope(model::TBehavior& b) {
  std::unique_ptr<TgenBehavVarProc>& vp = behaviourScopes_[b.Id()];
  if (!vp) vp = std::make_unique<TgenBehavVarProc>(set_, *cls_, b);
  return *vp;
}

std::string TClassUnitWriter::EquationText(model::TEquation& eq, model::TCFunction& cf) {
  core::TExpDialectScope model(core::TExpDialect::Model);
  auto ide = core::MakeQXBObj<model::TideEquation>(eq.Base());
  ide->SetId(eq.Id());
  ide->Load();
  // An equation of another behaviour names through a scope of its own.
  if (ide->Owner != cf.Id() || cf.Owner != cls_->Id() || eq.Base() != cls_->Base()) {
    return ide->GetText();
  }
  TgenBehavVarProc& vp = BehaviourScope(cf);
  return ModelNamed(vp, [&] {
    ide->SetVarProc(&vp);
    return ide->GetText();
  });
}

void TClassUnitWriter::WriteCBehaviourDecl(model::TCFunction& cf, core::TTextWriter& w) {
  TgenBehavVarProc& vp = BehaviourScope(cf);
  core::TVarProcessorScope current(&vp);
  TFlagScope qualify(set_.QualifyMode, true);
  const std::string cfName = set_.GetPlainName(&cf);
  TSplitEquations eqs;
  SplitEquations(cf, eqs);
  w.WriteLn("//****************************** " + cf.Name->Value);
  w.NewLine();
  w.WriteLn("type");
  w.IncIndent();
  w.WriteLn(cfName + " = // " + cf.Name->Value);
  w.WriteLn("class (emCFunction)");
  w.WriteLn("public");
  w.IncIndent();
  w.WriteLn("constructor Create(D: emElement; G: emBChartNode); reintroduce;");
  w.WriteLn("class function _New(D: emElement; G: emBChartNode): Pointer; override;");
  w.WriteLn("destructor  Destroy; override;");
  if (gen_.Options().DebugInfo) {
    if (!eqs.Formulas.empty()) w.WriteLn("function    FormulaToStr(i: integer): ansistring; override;");
    if (!eqs.Diff.empty()) w.WriteLn("function    DiffEquToStr(i: integer): ansistring; override;");
    if (!eqs.Alg.empty()) w.WriteLn("function    AlgEquToStr(i: integer): ansistring; override;");
  }
  w.DecIndent();
  w.WriteLn("protected");
  w.IncIndent();
  std::vector<std::string> forwards;
  std::vector<std::string> scratch;
  WriteLocalDecls(cf, vp, w, forwards, scratch);
  behaviourScratch_.push_back(std::move(scratch));
  // The right parts, rendered now so that the references they read through are declared.
  TRenderedBehaviour& rendered = rendered_[cf.Id()];
  for (model::TEquation* eq : eqs.Diff) rendered.rightParts[eq->Id()] = RenderRightPart(*eq, &rendered);
  for (model::TEquation* eq : eqs.Alg) rendered.rightParts[eq->Id()] = RenderRightPart(*eq, &rendered);
  for (std::size_t i = 0; i < eqs.Diff.size(); ++i) {
    w.WriteLn("function _DE" + std::to_string(i) + "_RP: " + RightPartType(*eqs.Diff[i]) + ";");
  }
  for (std::size_t i = 0; i < eqs.Alg.size(); ++i) {
    w.WriteLn("function _AE" + std::to_string(i) + "_RP: variant;");
  }
  w.WriteLn("procedure Formulas;");
  const std::size_t inOut = InOutFormulas(cf, eqs.Formulas).size();
  for (std::size_t i = 0; i < inOut; ++i) w.WriteLn("procedure Formula_" + std::to_string(i) + ";");
  w.DecIndent();
  w.WriteLn("private");
  w.WriteLn(" _" + ci_ + ": " + ci_ + ";");
  for (const auto& r : rendered.references) {
    w.WriteLn(" " + r.first + (IsSlotReference(r.first) ? ": PDouble;" : ": emValue;"));
  }
  w.WriteLn("end {" + cf.Name->Value + "};");
  w.NewLine();
  for (const std::string& f : forwards) w.WriteLn(f + " forward;");
}

void TClassUnitWriter::WriteFormula(model::TEquation& eq, std::vector<std::string>& lines) {
  TFlagScope values(set_.ValueMode, true);
  std::string v = "?";
  if (core::TQXBPtr<core::TExpression> right =
          model::LoadKeptExpression(eq.Base(), eq.RightPart)) {
    if (auto* ife = As<core::TIfExpression>(right.get())) {
      for (std::string& l : ife->PascalStatements()) lines.push_back(std::move(l));
      v = "_work";
    } else if (auto* it = As<core::TIteration>(right.get())) {
      for (std::string& l : it->PascalStatements()) lines.push_back(std::move(l));
      v = "_mwork";
    } else {
      v = right->GetText();
    }
  }
  if (!core::IsNilObjId(eq.LeftPart) &&
      (eq.Base()->GetObjType(eq.LeftPart) & 0x7F) == core::otExpression) {
    core::TQXBPtr<core::TExpression> left = model::LoadKeptExpression(eq.Base(), eq.LeftPart);
    auto* ix = As<core::TVarIndexed>(left.get());
    if (ix == nullptr || ix->Variable() == nullptr || ix->Index1() == nullptr) {
      throw TGenError("Invalid variable in the left part of the formula");
    }
    std::string b = set_.GetName(ix->Variable());
    if (const auto dot = b.rfind('.'); dot != std::string::npos) b.erase(dot);
    std::string index = ix->Index1()->GetText();
    if (ix->Index2() != nullptr) {
      index += "," + ix->Index2()->GetText();
    } else if (auto* var = As<model::TPhaseVar>(ix->Variable()); var && var->TypeCode == 9) {
      index += ",1";
    }
    lines.push_back(b + "._V[" + index + "]:=" + v + ";");
    lines.push_back(b + ".ChangeValueNtf;");
    return;
  }
  TObjPtr left = LoadObject(eq.Base(), eq.LeftPart);
  if (!left || !Is<model::TPhaseVar>(left.get())) {
    throw TGenError("Invalid variable in the left part of the formula");
  }
  lines.push_back(set_.GetName(left.get()) + " := " + v + ";");
}

void TClassUnitWriter::WriteCBehaviourBody(model::TCFunction& cf, core::TTextWriter& w) {
  TgenBehavVarProc& vp = BehaviourScope(cf);
  core::TVarProcessorScope current(&vp);
  TFlagScope qualify(set_.QualifyMode, true);
  const bool debug = gen_.Options().DebugInfo;
  const std::string cfName = set_.GetPlainName(&cf);
  TSplitEquations eqs;
  SplitEquations(cf, eqs);
  std::vector<core::TQXBPtr<model::TEquation>> matchedOwn;
  std::vector<TObjPtr> unknowns = ListObjects(*cf.Unknowns);
  if (!unknowns.empty() || !eqs.Alg.empty()) {
    auto ide = core::MakeQXBObj<model::TideContinuous>(cf.Base());
    ide->SetId(cf.Id());
    ide->Load();
    try {
      if (!ide->MatchUnknowns(&matchedOwn)) throw TGenError("Invalid algebraic equations");
    } catch (const TGenError&) {
      throw;
    } catch (const std::exception& e) {
      throw TGenError(e.what());
    }
  }
  TEqList matched;
  for (const auto& eq : matchedOwn) matched.push_back(eq.get());
  w.WriteLn("//****************************** " + cf.Name->Value);
  w.NewLine();
  w.NewLine();
  TRenderedBehaviour& rendered = rendered_[cf.Id()];
  // The differential equations whose right parts also have the form of a function of their slot
  // references alone (SlotRefsForm): those functions, and the references each reads.
  std::vector<std::vector<std::size_t>> slotRefs(eqs.Diff.size());
  for (std::size_t i = 0; i < eqs.Diff.size(); ++i) {
    const auto found = rendered.rightParts.find(eqs.Diff[i]->Id());
    std::string body;
    if (found == rendered.rightParts.end() || !RealRightPart(*eqs.Diff[i]) ||
        !SlotRefsForm(found->second.text, body, slotRefs[i])) {
      slotRefs[i].clear();
      continue;
    }
    const std::string name = cfName + "_DE" + std::to_string(i) + "_RR";
    w.WriteLn("function " + name + "(R: PRealRefs): double;");
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + body + ";");
    w.WriteLn("end {" + name + "};");
    w.NewLine();
  }
  w.WriteLn("constructor " + cfName + ".Create(D: emElement; G: emBChartNode);");
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLn("inherited Create(D,G);");
  w.WriteLn("_Id:='" + QuoteString(cf.Name->Value) + "';");
  if (HasLines(*cf.Comment)) w.WriteLn("_Comm:='" + QuoteString(FirstLine(*cf.Comment)) + "...';");
  w.WriteLn("_" + ci_ + ":=" + ci_ + "(Pointer(_Dev));");
  for (const auto& r : rendered.references) w.WriteLn(r.first + ":=" + r.second + ";");
  WriteLocalVarCreation(cf, w);
  for (std::size_t i = 0; i < eqs.Diff.size(); ++i) {
    TObjPtr left = LoadObject(eqs.Diff[i]->Base(), eqs.Diff[i]->LeftPart);
    const std::string head = "_DEL.Add(emDEquation.";
    const std::string args = "(D," + Name(left.get()) + ",_DE" + std::to_string(i) + "_RP";
    if (!slotRefs[i].empty()) {
      std::string list;
      for (std::size_t k : slotRefs[i]) list += (list.empty() ? "_rs" : ",_rs") + std::to_string(k);
      w.WriteLn(head + "CreateRefs" + args + ",@" + cfName + "_DE" + std::to_string(i) + "_RR,[" +
                list + "]));");
      continue;
    }
    const char* create = RealRightPart(*eqs.Diff[i]) ? "CreateReal" : "Create";
    w.WriteLn(head + create + args + "));");
  }
  for (std::size_t i = 0; i < matched.size() && i < unknowns.size(); ++i) {
    w.WriteLn("_AEL.Add(emEquation.Create(D," + Name(unknowns[i].get()) + ",_AE" +
              std::to_string(i) + "_RP));");
  }
  // Formulas that depend on link-end inputs go to their own routines.
  const std::vector<TDependence>& deps = InOutFormulas(cf, eqs.Formulas);
  TEqList recordEqs;
  for (const TDependence& d : deps) {
    for (model::TEquation* eq : eqs.Formulas) {
      if (eq->Id() == d.OwnerId) recordEqs.push_back(eq);
    }
  }
  TEqList remaining;
  for (model::TEquation* eq : eqs.Formulas) {
    const bool taken = std::any_of(deps.begin(), deps.end(),
                                   [&](const TDependence& d) { return d.OwnerId == eq->Id(); });
    if (!taken) remaining.push_back(eq);
  }
  if (!remaining.empty()) w.WriteLn("_SBS:=Formulas;");
  for (std::size_t i = 0; i < deps.size(); ++i) {
    std::string list;
    for (const TObjPtr& in : deps[i].Inputs) list += (list.empty() ? "" : ",") + Name(in.get());
    w.WriteLn("AddInOutFormula(" + (deps[i].Var ? Name(deps[i].Var.get()) : std::string("nil")) +
              ",Formula_" + std::to_string(i) + ",[" + list + "]);");
  }
  w.DecIndent();
  w.WriteLn("end {Create};");
  w.NewLine();
  WriteNew(cfName, w);
  w.WriteLn("destructor  " + cfName + ".Destroy;");
  w.WriteLn("begin");
  w.IncIndent();
  if (cf.LocalVars->Count() > 0) WriteLocalVarDestruction(cf, w);
  w.WriteLn("inherited Destroy;");
  w.DecIndent();
  w.WriteLn("end {Destroy};");
  w.NewLine();
  w.WriteLn("{ bodyes of the local functions and procedures }");
  if (nextScratch_ < behaviourScratch_.size()) AppendLines(w, behaviourScratch_[nextScratch_++]);
  int j = -1;
  for (std::size_t i = 0; i < recordEqs.size(); ++i) {
    ++j;
    w.NewLine();
    w.WriteLn("procedure " + cfName + ".Formula_" + std::to_string(j) + ";");
    std::vector<std::string> lines;
    {
      core::TExpSplitScope split;
      WriteFormula(*recordEqs[i], lines);
    }
    WriteGeneratedFunctions(w);
    w.WriteLn("begin");
    w.IncIndent();
    if (debug) w.WriteLn("_Fi:=" + std::to_string(j) + ";");
    AppendLines(w, lines);
    if (debug) w.WriteLn("_Fi:=-1;");
    w.DecIndent();
    w.WriteLn("end {Formula_" + std::to_string(j) + "};");
  }
  w.NewLine();
  model::TFormulaAnalyser analyser;
  AddFormulas(analyser, remaining);
  std::vector<core::TQXBObj*> cycle;
  if (!analyser.Analyse(cycle)) throw TGenError("Formulas cycle detected");
  TEqList ordered;
  for (core::TQXBObj* owner : OrderFormulas(analyser)) {
    for (model::TEquation* eq : remaining) {
      if (eq == owner) ordered.push_back(eq);
    }
  }
  std::vector<std::string> prepared;
  {
    core::TExpSplitScope split;
    for (model::TEquation* eq : ordered) {
      ++j;
      if (debug) prepared.push_back("_Fi:=" + std::to_string(j) + ";");
      WriteFormula(*eq, prepared);
    }
  }
  if (debug && !ordered.empty()) prepared.push_back("_Fi:=-1;");
  w.WriteLn("procedure  " + cfName + ".Formulas;");
  WriteGeneratedFunctions(w);
  w.WriteLn("begin");
  w.IncIndent();
  AppendLines(w, prepared);
  w.DecIndent();
  w.WriteLn("end {Formulas};");
  auto toStr = [&](const char* fn, const TEqList& list) {
    w.NewLine();
    w.WriteLn("function  " + cfName + "." + fn + "(i: integer): ansistring;");
    w.WriteLn("begin");
    w.IncIndent();
    w.WriteLn("case i of");
    for (std::size_t i = 0; i < list.size(); ++i) {
      // A long text goes in pieces joined by "+", one a line: a string literal ends on its line.
      const std::string text = EquationText(*list[i], cf);
      constexpr std::size_t kPiece = 200;
      std::string line = std::to_string(i) + ": Result:=";
      for (std::size_t at = 0; at == 0 || at < text.size(); at += kPiece) {
        if (at > 0) {
          w.WriteLn(line);
          line = "  +";
        }
        line += "'" + QuoteString(text.substr(at, kPiece)) + "'";
      }
      w.WriteLn(line + ";");
    }
    w.WriteLn("end {case};");
    w.DecIndent();
    w.WriteLn("end {" + std::string(fn) + "};");
  };
  if (debug && j >= 0) {
    TEqList all2 = recordEqs;
    all2.insert(all2.end(), ordered.begin(), ordered.end());
    toStr("FormulaToStr", all2);
  }
  if (debug && !eqs.Diff.empty()) toStr("DiffEquToStr", eqs.Diff);
  if (debug && !matched.empty()) toStr("AlgEquToStr", matched);
  auto rightPart = [&](model::TEquation& eq, const std::string& header, const char* endName) {
    auto found = rendered.rightParts.find(eq.Id());
    TRenderedRightPart r = found != rendered.rightParts.end()
                               ? std::move(found->second)
                               : RenderRightPart(eq, nullptr);
    if (!IsNumberType(r.type) && r.type != TExpType::vectorET && r.type != TExpType::matrixET) {
      GenError(4);
    }
    const std::string text = r.text;
    core::TFunCall::GeneratedFunctions() = std::move(r.functions);
    core::TExpression::PartFunctions() = std::move(r.parts);
    w.NewLine();
    w.WriteLn(header);
    WriteGeneratedFunctions(w);
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + text + ";");
    w.WriteLn(std::string("end {") + endName + "};");
  };
  for (std::size_t i = 0; i < eqs.Diff.size(); ++i) {
    rightPart(*eqs.Diff[i],
              "function " + cfName + "._DE" + std::to_string(i) + "_RP: " +
                  RightPartType(*eqs.Diff[i]) + ";",
              "_DE_RP");
  }
  for (std::size_t i = 0; i < matched.size(); ++i) {
    rightPart(*matched[i], "function " + cfName + "._AE" + std::to_string(i) + "_RP: variant;",
              "_AE_RP");
  }
  w.DecIndent();
}

// ---- The generator's step -----------------------------------------------------------------------

// The bytes a class unit is given room for at once: most units hold a few hundred lines.
constexpr std::size_t kUnitBytes = 16 * 1024;

void TDelphiGen::WriteClassUnit(model::TDevClass& cls, std::int32_t index) {
  if (elements_->IsSystemRoot(cls)) return;
  core::TBufferTextWriter w;
  w.Reserve(kUnitBytes);
  TClassUnitWriter writer(*this, cls, index);
  writer.Write(w);
  Commit("u_" + Elements().GetPlainName(&cls) + ".pas", w);
}

}  // namespace generator

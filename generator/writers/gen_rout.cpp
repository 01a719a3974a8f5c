// Routines shared by the generator's writers.
#include "generator/writers/gen_rout.h"

#include <cctype>
#include <map>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_typedef.h"
#include "model/database/qx_var.h"
#include "model/names/qx_var_decl.h"

namespace generator {

std::string QuoteString(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r;
}

std::string PointText(int x, int y) {
  return "Point(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

std::vector<std::string> EnumLiteralLines(TProjectElementsSet& set, const model::TPhaseVar& var) {
  std::vector<std::string> lines;
  if (var.TypeCode != 8 || core::IsNilObjId(var.TypeDef)) return lines;
  auto def = core::MakeQXBObj<core::TTypeDef>(var.Base());
  def->SetId(var.TypeDef);
  def->Load();
  if (!def->Name.empty()) return lines;
  std::int32_t k = 0;
  for (const auto& lit : def->Items) {
    if (lit) lines.push_back(set.GetPlainName(lit.get()) + " = " + std::to_string(k) + ";");
    ++k;
  }
  return lines;
}

model::TStmStringList PascalText(model::TAlgStmProc& proc, core::TqxbList& stms, int indent) {
  const model::TStmDialect keep = proc.Dialect;
  proc.Dialect = model::TStmDialect::Pascal;
  model::TStmStringList lines;
  try {
    lines = proc.StatementsText(stms, indent);
  } catch (...) {
    proc.Dialect = keep;
    throw;
  }
  proc.Dialect = keep;
  return lines;
}

void SetNamingEvents(model::TAlgStmProc& proc, TProjectElementsSet& set) {
  proc.OnLoopParam = [&set](model::TLoopParam& p, std::string& s) { s = set.AddLoopParam(p); };
  proc.OnVarName = [&set](core::TQXBObj* obj, std::string& s) { s = set.GetName(obj); };
  proc.OnSignalName = [&set](model::TPhaseVar& signal, std::string& s) {
    s = set.GetPlainName(&signal);
  };
}

void WriteGeneratedFunctions(core::TTextWriter& writer) {
  std::vector<std::string>& bodies = core::TFunCall::GeneratedFunctions();
  writer.IncIndent();
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    writer.WriteLn("function ff" + std::to_string(k) +
                   "(const _x: double; const _p: variant): double;");
    writer.WriteLn("begin");
    writer.WriteLn("  Result:=" + bodies[k] + ";");
    writer.WriteLn("end;");
  }
  bodies.clear();
  std::vector<core::TExpression::TPartFunction>& parts = core::TExpression::PartFunctions();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    writer.WriteLn("function _part" + std::to_string(k) + ": " + parts[k].type + ";");
    writer.WriteLn("begin");
    writer.WriteLn("  Result:=" + parts[k].body + ";");
    writer.WriteLn("end;");
  }
  parts.clear();
  writer.DecIndent();
}

std::vector<std::string> AssignmentLines(const std::string& target, core::TQXBase* base,
                                         core::TObjId id, const char* assign, bool integer) {
  core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(base, id);
  if (!e) return {target + assign + "?;"};
  if (integer) {
    const core::TExpression* node = e.get();
    std::string sign;
    if (const auto* op = As<const core::TOpResult>(node);
        op != nullptr && op->Operation() == core::kOpSubtract && op->Left() == nullptr) {
      sign = "-";
      node = op->Right();
    }
    if (const auto* lit = As<const core::TLiteral>(node);
        lit != nullptr && !lit->Text().empty() &&
        lit->Text().find_first_not_of("0123456789") == std::string::npos) {
      return {target + assign + sign + lit->Text() + ";"};
    }
  }
  if (auto* it = As<core::TIteration>(e.get())) {
    std::vector<std::string> lines = it->PascalStatements();
    lines.push_back(target + assign + "_mwork;");
    return lines;
  }
  return {target + assign + e->GetText() + ";"};
}

std::vector<std::string> ConstantLines(const std::string& target, model::TPhaseVar& var,
                                       const std::string& name, const std::string& onError) {
  const char* fit = var.TypeCode == 2   ? "FitInteger"
                    : var.TypeCode == 3 ? "FitByte"
                    : var.TypeCode == 4 ? "FitSmallint"
                                        : nullptr;
  const bool integer = model::ModelTypeToExpType(var.TypeCode) == core::TExpType::integerET;
  std::vector<std::string> lines{"try"};
  const std::string head = target + ":=";
  for (std::string& l : AssignmentLines(target, var.Base(), var.InitValue, ":=", integer)) {
    if (fit != nullptr && l.rfind(head, 0) == 0 && l.size() > head.size() + 1) {
      l = head + fit + "(" + l.substr(head.size(), l.size() - head.size() - 1) + ");";
    }
    lines.push_back("  " + l);
  }
  lines.push_back("except");
  lines.push_back("  on E: Exception do " + onError + "('" + QuoteString(name) + "',E.Message);");
  lines.push_back("end;");
  return lines;
}

namespace {

const char* RoutineWord(const model::TFunction& fun) {
  return fun.ResultType != 0 ? "function  " : "procedure ";
}

bool IsExternal(const model::TFunction& fun) { return fun.Attr == model::atExternal; }


// The integer types a routine's variables, parameters and result may have, each with the
// run-time function that narrows a value to it (em_glob) and its range.
struct TIntegerType {
  const char* pascal;  // the Pascal type name
  const char* fit;     // the run-time function: the value, or a range error naming the type
  std::int64_t lowest, highest;
};
constexpr TIntegerType kIntegerTypes[] = {
    {"integer", "FitInteger", -2147483648LL, 2147483647LL},
    {"smallint", "FitSmallint", -32768, 32767},
    {"byte", "FitByte", 0, 255},
};

// The integer type named `pascal`, nullptr for any other type.
const TIntegerType* IntegerType(const std::string& pascal) {
  for (const TIntegerType& t : kIntegerTypes) {
    if (pascal == t.pascal) return &t;
  }
  return nullptr;
}

// Whether every value of `narrow` fits `wide`.
bool Within(const TIntegerType& narrow, const TIntegerType& wide) {
  return narrow.lowest >= wide.lowest && narrow.highest <= wide.highest;
}

// Whether `text` is a whole number in digits, with or without a leading "-", inside `type`.
bool LiteralFits(const std::string& text, const TIntegerType& type) {
  const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == digits || text.size() - digits > 18 ||
      text.find_first_not_of("0123456789", digits) != std::string::npos) {
    return false;
  }
  const std::int64_t value = std::stoll(text);
  return value >= type.lowest && value <= type.highest;
}

// The routine's variables of an integer type (its locals and formal parameters) by name.
using TIntegerNames = std::map<std::string, const TIntegerType*>;

// The statement `line` of a routine, a value given to one of its integer variables `names` (an
// assignment "name:=value;" or "name := value;") or, with `result`, to the routine's integer
// result ("begin Result:=value; exit; end;"), passed through the run-time's Fit function of the
// variable's type: Pascal computes the value in 64 bits and would wrap it around into the
// variable, the Fit function stops with a range error naming the type. A value that fits already
// is left as it stands: a variable of a type within the target's, a number in digits inside the
// target's range, and for an `integer` any text of digits and minus signs (left to the Pascal
// compiler).
std::string FitIntegerValue(const std::string& line, const TIntegerNames& names,
                            const TIntegerType* result) {
  const std::size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos || line.back() != ';') return line;
  std::size_t value = std::string::npos, end = line.size() - 1;
  const TIntegerType* target = nullptr;
  const std::string resultHead = "begin Result:=", resultTail = "; exit; end;";
  if (result != nullptr && line.compare(at, resultHead.size(), resultHead) == 0 &&
      line.size() >= at + resultHead.size() + resultTail.size() &&
      line.compare(line.size() - resultTail.size(), resultTail.size(), resultTail) == 0) {
    value = at + resultHead.size();
    end = line.size() - resultTail.size();
    target = result;
  } else {
    std::size_t i = at;
    auto identChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < line.size() && identChar(line[i])) ++i;
    if (i == at) return line;
    const auto named = names.find(line.substr(at, i - at));
    if (named == names.end()) return line;
    target = named->second;
    while (i < line.size() && line[i] == ' ') ++i;
    if (line.compare(i, 2, ":=") != 0) return line;
    i += 2;
    while (i < line.size() && line[i] == ' ') ++i;
    value = i;
  }
  if (value >= end) return line;
  const std::string text = line.substr(value, end - value);
  if (LiteralFits(text, *target)) return line;
  if (target == IntegerType("integer") &&
      text.find_first_not_of("-0123456789") == std::string::npos) {
    return line;
  }
  if (const auto source = names.find(text);
      source != names.end() && Within(*source->second, *target)) {
    return line;
  }
  return line.substr(0, value) + target->fit + "(" + text + ")" + line.substr(end);
}

// The integer type of a routine's value parameter, nullptr for a parameter of another type or
// mode. Such a parameter is passed as an int64 (named by ValueParamName) and narrowed on entry,
// so that an argument that does not fit stops the routine where the call would wrap it around.
const TIntegerType* NarrowedParamType(const model::TFunction& fun, const core::TQXBObj* param) {
  const auto* p = As<const model::TFParam>(param);
  if (p == nullptr || IsExternal(fun) || p->Mode == model::kModeOut ||
      p->Mode == model::kModeInOut) {
    return nullptr;
  }
  return IntegerType(PascalTypeName(*p));
}

// The Pascal name of a narrowed value parameter in the header: the generated names end in a
// digit, so this one meets none of them.
std::string ValueParamName(const std::string& name) { return name + "_in"; }

}  // namespace

std::string SizeText(std::int32_t stored, const core::TExpression* expr) {
  if (stored < 0 && expr != nullptr) return expr->GetText();
  return std::to_string(stored);
}

std::string FunctionHeader(TProjectElementsSet& set, model::TFunction& fun,
                           const std::string& classPrefix) {
  std::string r = RoutineWord(fun);
  if (!classPrefix.empty()) r += classPrefix + ".";
  r += set.GetName(&fun);
  std::vector<TObjPtr> params = ListObjects(*fun.FParams);
  if (!params.empty()) {
    r += "(";
    for (std::size_t i = 0; i < params.size(); ++i) {
      auto* p = As<model::TFParam>(params[i].get());
      if (i > 0) r += ";";
      if (p && (p->Mode == model::kModeOut || p->Mode == model::kModeInOut)) r += " var";
      const std::string name = set.GetName(params[i].get());
      if (NarrowedParamType(fun, p) != nullptr) {
        r += " " + ValueParamName(name) + ": int64";
      } else {
        r += " " + name + ": " + (p ? PascalTypeName(*p) : "?");
      }
    }
    r += ")";
  }
  if (fun.ResultType != 0) r += ": " + PascalTypeName(fun.ResultType);
  r += ";";
  if (IsExternal(fun)) r += " stdcall;";
  return r;
}

std::string ExternalClause(model::TFunction& fun) {
  std::string text;
  if (!core::IsNilObjId(fun.ExtSpec)) {
    auto memo = core::MakeQXBObj<core::TqxbSMemo>(fun.Base());
    memo->SetId(fun.ExtSpec);
    memo->Load();
    for (const std::string& line : memo->Lines) text += line + " ";
  }
  // The quoted strings of the stored external clause in order, and whether the word "name"
  // precedes the second one.
  std::vector<std::string> strings;
  bool named = false;
  std::string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = text.find(c, i + 1);
      strings.push_back(text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
      if (end == std::string::npos) break;
      i = end;
      word.clear();
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      if (word == "name" && !strings.empty()) named = true;
      word.clear();
    }
  }
  std::string r = "external ";
  if (!strings.empty()) r += "'" + QuoteString(strings[0]) + "' ";
  if (named && strings.size() > 1) return r + "name '" + QuoteString(strings[1]) + "' ;";
  return r + " name '" + QuoteString(fun.Name->Value) + "';";
}

void WriteFunctionBody(TProjectElementsSet& set, const std::string& classPrefix,
                       core::TVarProcessor& vp, core::TTextWriter& writer, model::TFunction& fun) {
  const std::string word = RoutineWord(fun);
  const std::string name = fun.Name->Value;
  if (IsExternal(fun)) {
    writer.WriteLn(word + name + "; " + ExternalClause(fun));
    return;
  }
  writer.WriteLn(FunctionHeader(set, fun, classPrefix));
  std::vector<TObjPtr> locals = ListObjects(*fun.LVars);
  writer.IncIndent();
  for (const TObjPtr& v : locals) {
    auto* var = As<model::TPhaseVar>(v.get());
    writer.WriteLn("var " + set.GetName(v.get()) + ": " + (var ? PascalTypeName(*var) : "?") + ";");
  }
  model::TAlgStmProc proc(&vp);
  SetNamingEvents(proc, set);
  model::TStmStringList lines;
  {
    core::TVarProcessorScope scope(&vp);
    core::TExpSplitScope split;
    lines = PascalText(proc, *fun.Body, 0);
  }
  for (const auto& p : proc.TempVars) {
    writer.WriteLn("var " + set.GetName(p.get()) + ": " + PascalTypeName(*p) + ";");
  }
  // The routine's integer variables: its locals and formal parameters of an integer type; the
  // narrowed value parameters as locals of their own type.
  TIntegerNames integers;
  std::vector<TObjPtr> params = ListObjects(*fun.FParams);
  std::vector<std::pair<std::string, const TIntegerType*>> narrowed;
  for (const std::vector<TObjPtr>* vars : {&locals, &params}) {
    for (const TObjPtr& v : *vars) {
      auto* var = As<model::TPhaseVar>(v.get());
      if (var == nullptr) continue;
      if (const TIntegerType* type = IntegerType(PascalTypeName(*var))) {
        integers[set.GetName(var)] = type;
        if (NarrowedParamType(fun, var) != nullptr) narrowed.emplace_back(set.GetName(var), type);
      }
    }
  }
  for (const auto& [param, type] : narrowed) {
    writer.WriteLn("var " + param + ": " + type->pascal + ";");
  }
  const TIntegerType* integerResult =
      fun.ResultType != 0 ? IntegerType(PascalTypeName(fun.ResultType)) : nullptr;
  for (std::string& line : lines) line = FitIntegerValue(line, integers, integerResult);
  WriteGeneratedFunctions(writer);
  writer.DecIndent();
  writer.WriteLn("begin");
  writer.WriteLn(" try");
  writer.IncIndent();
  // A routine that calls itself without end stops with an error naming it, before the stack
  // runs out.
  writer.WriteLn("CheckStack;");
  for (const auto& [param, type] : narrowed) {
    writer.WriteLn(param + " := " + type->fit + "(" + ValueParamName(param) + ");");
  }
  {
    core::TVarProcessorScope scope(&vp);
    for (const TObjPtr& v : locals) {
      auto* var = As<model::TPhaseVar>(v.get());
      if (var == nullptr) continue;
      if (!core::IsNilObjId(var->InitValue)) {
        for (const std::string& l : AssignmentLines(set.GetName(var), var->Base(), var->InitValue, " := ")) {
          writer.WriteLn(FitIntegerValue(l, integers, nullptr));
        }
        continue;
      }
      if (core::IsNilObjId(var->TypeDef)) continue;
      auto def = core::MakeQXBObj<core::TTypeDef>(var->Base());
      def->SetId(var->TypeDef);
      def->Load();
      if ((def->VT() == core::TExpType::vectorET || def->VT() == core::TExpType::matrixET) &&
          (def->N != 0 || def->M != 0)) {
        writer.WriteLn(set.GetName(var) + " := ZEROS(" + SizeText(def->N, def->RowsExpr.get()) +
                       "," + SizeText(def->M, def->ColsExpr.get()) + ");");
      }
    }
  }
  writer.WriteLines(&lines);
  writer.DecIndent();
  writer.WriteLn(" except");
  writer.WriteLn("  on emFunError do raise;");
  // The message names the routine with one blank after its word ("function f: ...").
  const std::string said = fun.ResultType != 0 ? "function " : "procedure ";
  writer.WriteLn("  on E: Exception do raise emFunError.Create('" + said + name + ": " +
                 "'+E.Message);");
  writer.WriteLn(" end {try};");
  writer.WriteLn("end {" + name + "};");
}

}  // namespace generator

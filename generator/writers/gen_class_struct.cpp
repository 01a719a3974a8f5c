// The class unit writer: the constructor, the instances and links of the local structure (built
// by code or read from a text), the actual parameters and the independence of outputs.
#include "generator/writers/gen_class.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_set>
#include <utility>

#include "core/lang/qx_exp_nodes.h"
#include "generator/core/gen_order.h"
#include "generator/writers/gen_class_util.h"
#include "generator/writers/gen_rout.h"
#include "model/names/qx_var_decl.h"

namespace generator {

namespace {

using core::TExpType;

// Expression `id` is a number written in the text (a real or an integer literal).
bool IsNumberLiteral(core::TQXBase* base, core::TObjId id) {
  // Only a literal node passes. An expression that computes a constant, or one that does not load,
  // gives false.
  core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(base, id);
  const auto* lit = e ? As<const core::TLiteral>(e.get()) : nullptr;
  if (lit == nullptr) return false;
  const TExpType kind = lit->Kind();
  return core::RealTypes.Contains(kind) || kind == TExpType::byteET ||
         kind == TExpType::shortET || kind == TExpType::intET;
}

// One leading sign is allowed and at least one digit is required: "-12" and "+3" pass, while "",
// "-" and "1.5" fail.
bool IsIntegerLiteral(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The statement giving an instance's parameter its actual value before the instance is made; a
// value that fails to compute names the parameter and the instance after its cause.
std::string RedefineLine(const std::string& param, TExpType type, const std::string& value,
                         const std::string& instance) {
  // Both names stand between Pascal quotes and so go through QuoteString. `value` is spliced in
  // bare because it is Pascal expression text, evaluated inside the emitted try.
  return "try emParam.Redefine('" + QuoteString(param) + "'," + EmTypeName(type) + ".Create(" +
         value + ")); except on E: Exception do ParameterError(E,'" + QuoteString(param) + "','" +
         QuoteString(instance) + "'); end;";
}

}  // namespace

// Makes the text of a real's initial value a floating-point expression. An integer literal 5
// becomes "5.0E0" and an integer expression a+b becomes "1.0*(a+b)". Text of a non-integer type is
// returned as it is, except a bare "0", which becomes "0.0E0" whatever its type.
std::string DoubleInitText(const std::string& text, core::TExpType type) {
  if (!IsIntegerType(type) && text != "0") return text;
  if (IsIntegerLiteral(text)) return text + ".0E0";
  return "1.0*(" + text + ")";
}

// A box counts as set only when both height and width are non-zero. Otherwise the box of the
// nearest ancestor with both is taken whole, its top and left included, so the class's own
// position and any single size it has are dropped with it.
TBoxInfo InheritBoxInfo(model::TDevClass& cls) {
  TBoxInfo box{cls.EdInf->Top, cls.EdInf->Left, cls.EdInf->Height, cls.EdInf->Width};
  if (box.Height != 0 && box.Width != 0) return box;
  core::TQXBPtr<model::TDevClass> c = Reload(&cls);
  // The guard ends the walk after 1000 steps, so a chain of ancestors that loops back on itself
  // cannot hang the writer.
  for (int guard = 0; (box.Height == 0 || box.Width == 0) && c && guard < 1000; ++guard) {
    c = model::TqxDevClass::LoadKeptClass(c->Base(), c->Ancestor);
    // At the end of the chain `box` keeps the values of the last class loaded, which may still
    // have a zero size.
    if (!c) break;
    box = TBoxInfo{c->EdInf->Top, c->EdInf->Left, c->EdInf->Height, c->EdInf->Width};
  }
  return box;
}

// Zero means that everything fits in one routine; otherwise the count is rounded up. With a limit
// of N, N items give 0 and N+1 items give 2, so a split never yields a single piece.
std::size_t StructurePieces(std::size_t items) {
  return items <= kStructurePiece ? 0 : (items + kStructurePiece - 1) / kStructurePiece;
}

// Pieces are counted from 0 in the code and from 1 in the generated names: k = 0 gives _LocStr1.
std::string StructurePieceName(std::size_t k) { return "_LocStr" + std::to_string(k + 1); }

// Writes the constructor and after it the methods it calls to build the structure. Initial values
// do not go to `w`: their statements are appended to `varInitLines`, which the caller must place.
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
  // The tables and maker functions are written ahead of the constructor because Pascal needs them
  // declared before use. The call also fills `redefBody` and `tableEmpty_`, which decide the
  // arguments of BuildStructure below.
  if (tables_) WriteStructureTables(instances, links, w, redefBody);
  w.WriteLn("constructor " + ci_ +
            ".Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);");
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLn("inherited Create(_xId,_xG,false);");
  const TBoxInfo box = InheritBoxInfo(cls);
  w.WriteLn("_HC:=" + std::to_string(box.Height) + "; _WC:=" + std::to_string(box.Width) + ";");
  w.WriteLn(PointFieldsText("_P0C", box.Left, box.Top));
  if (HasLines(*cls.Comment)) w.WriteLn("_Comm:='" + QuoteString(FirstLine(*cls.Comment)) + "';");
  // With neither instances nor links the whole block of local devices is left out, its Transfer
  // calls included.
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
      for (const std::string& l :
           ConstantLines(Name(c.get()), *var,
                         TProjectElementsSet::ModelName(*c) + " of class " + cls.Name->Value,
                         "ConstantError")) {
        w.WriteLn(l);
      }
    }
  }
  w.WriteLn("// phase variables initialization");
  // Each call builds a new list, so the one given to OrderInitialValues is separate from `vars`,
  // which keeps the variables in the order of the four lists. Port redefinitions are dropped, and
  // so get neither creation nor an initial value here.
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
      // Parameters, variables of type code 11 and variables without an initial value get no
      // assignment.
      if (var == nullptr || Is<model::TParameter>(var) || var->TypeCode == 11 ||
          core::IsNilObjId(var->InitValue)) {
        continue;
      }
      TExpType type = TExpType::nullET;
      // ValueText receives `varInitLines` itself, so whatever lines it adds stand before the
      // assignment pushed afterwards. The value must therefore be computed before that push.
      std::string rhs = ValueText(var->Base(), var->InitValue, &varInitLines, &type);
      if (var->TypeCode == 1) {
        rhs = DoubleInitText(rhs, type);
        // A real's initial value that is a number, or a double SetUpRealText makes, is written
        // to the real's slot without a variant on the way.
        std::string real = SetUpRealText(var->Base(), var->InitValue);
        // `rhs` has already passed through DoubleInitText, so the integer literal 5 is written to
        // the slot as 5.0E0 and not as an integer.
        if (real.empty() && IsNumberLiteral(var->Base(), var->InitValue)) real = rhs;
        if (!real.empty()) {
          varInitLines.push_back("_RealSlot(" + set_.GetPlainName(var) + ".V)^:=" + real + ";");
          continue;
        }
      }
      varInitLines.push_back(Name(var) + ":=" + rhs + ";");
    }
  }
  w.DecIndent();
  w.WriteLn("except");
  // Pascal runs the first handler that matches, so this one has to come before the general
  // Exception handler, or a run error raised by a constant could be turned into a variable
  // initialization error.
  if (!constants_.empty()) w.WriteLn("  on E: emRunError do raise;");
  w.WriteLn("  on E: Exception do VarInitializationError(E.Message);");
  w.WriteLn("end {try};");
  w.IncIndent();
  // A large structure is built by pieces of bounded size, each a method of its own: the Pascal
  // compiler refuses a routine with thousands of instances and links.
  const std::size_t pieces = tables_ ? 0 : StructurePieces(instances.size() + links.size());
  // The bodies of the pieces are collected here while the constructor is still being written, and
  // are put out as methods after its end.
  std::vector<core::TStringsTextWriter> pieceText(pieces);
  if (compound) {
    w.WriteLn("// local devices");
    w.DecIndent();
    w.WriteLn("try");
    w.IncIndent();
    if (tables_) {
      static const char* const kTables[] = {"_DC", "_DS"};
      std::string args;
      // An empty table has no constant declared for it, so an open "[]" is passed instead of its
      // name.
      for (std::size_t k = 0; k < 2; ++k)
        args += std::string(tableEmpty_[k] ? "[]" : kTables[k]) + ",";
      w.WriteLn("BuildStructure(emDevice(_Me)," + args + (redefBody.empty() ? "nil" : "_Redef") +
                ");");
      // BuildStructure makes the devices without setting the class's own fields, so each named
      // part is looked up by its name afterwards and cast to its class.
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
    // Chooses where the next item goes. One counter runs through both loops, so instances fill the
    // first pieces and links follow on. It advances for every object, even one that then writes
    // nothing, which matches the sum that `pieces` was computed from and keeps the index in range.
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
    // The pieces run in order, so the instances exist before the links that join their ports.
    for (std::size_t k = 0; k < pieces; ++k) w.WriteLn(StructurePieceName(k) + ";");
    // These calls are written for both forms of the structure and after the last link, so they run
    // when all of it is in place.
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

// The entries must be in ascending order of instance number, as WriteStructureTables appends them,
// because the dispatcher below relies on ranges. For an empty list nothing is written, and the
// constructor passes nil instead of _Redef.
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
  // A short list is put straight into _Redef; a long one makes _Redef a dispatcher. The
  // constructor uses the same name either way.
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
    // Each range runs from the first to the last instance number in its piece. If a piece held 2
    // entries, instances 0, 3, 4, 9 and 12 would give 0..3, 4..9 and 12..12. A range may cover
    // numbers without an entry; for those the inner case has no branch and does nothing.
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

// Writes the statements that make one instance in the code form of the structure. Their order
// matters: parameter values, creation, reset, registration in _LDL, then the box and the ports,
// which need the created object.
void TClassUnitWriter::WriteInstance(model::TDevInst& inst, core::TTextWriter& w) {
  const std::string id = set_.GetPlainName(&inst);
  auto ic = LoadAs<model::TDevClass>(inst.Base(), inst.DevClass);
  auto boxLines = [&] {
    w.WriteLn(PointFieldsText(id + "._P0", inst.EdInf->Left, inst.EdInf->Top) + " " + id +
              "._H:=" + std::to_string(inst.EdInf->Height) + "; " + id + "._W:=" +
              std::to_string(inst.EdInf->Width) + ";");
    w.WriteLn(PointFieldsText(id + "._Pnm", inst.PnmX, inst.PnmY));
    if (ic && ClassHasIcon(*ic)) {
      w.WriteLn(PointFieldsText(id + "._Pico", inst.EdInf->IconX, inst.EdInf->IconY));
    }
  };
  // An instance with non-zero Attr is not created here. If bit 4 is set, its box, name position
  // and icon are still assigned; otherwise it produces no text.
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
      // When SetUpRealText has a text for the value, that replaces the general one, while `type`
      // stays as ValueText reported it.
      if (std::string real = SetUpRealText(ap->Base(), ap->Value); !real.empty()) text = real;
    }
    w.WriteLn(RedefineLine(param ? TProjectElementsSet::ModelName(*param) : "?", type, text,
                           inst.Name->Value));
  }
  w.WriteLn(id + ":=" + set_.GetPlainName(ic.get()) + ".Create('" + QuoteString(inst.Name->Value) +
            "',emDevice(_Me),true);");
  // Redefine acts on emParam and not on the instance, so the values are given before Create and
  // cleared right after it; left standing, they could reach the next instance made.
  if (hasParams) w.WriteLn("emParam.ResetRedefined;");
  w.WriteLn("_LDL.Add(" + id + ");");
  boxLines();
  for (const TObjPtr& item : ListObjects(*inst.Ports)) {
    auto* place = As<model::TItfInst>(item.get());
    // Records of another kind, and ports whose component does not load, are skipped without a
    // message.
    if (place == nullptr) continue;
    TObjPtr comp = LoadObject(place->Base(), place->ItfComp);
    if (!comp) continue;
    const std::string p = set_.PortPath(&inst, *comp) + ".";
    w.WriteLn(p + "Side:=" + std::to_string(place->Side) + "; " + p + "Disp:=" +
              GeneralText(place->Disp) + "; " +
              PointFieldsText(p + "Pnm", place->PnmX, place->PnmY));
  }
}

// Writes the creation of one link, with its source end first, and then its polyline.
void TClassUnitWriter::WriteLink(model::TLink& link, core::TTextWriter& w) {
  const std::string id = set_.GetPlainName(&link);
  auto inst1 = LoadAs<model::TDevInst>(link.Base(), link.Inst1);
  auto inst2 = LoadAs<model::TDevInst>(link.Base(), link.Inst2);
  TObjPtr comp1 = LoadObject(link.Base(), link.Comp1);
  TObjPtr comp2 = LoadObject(link.Base(), link.Comp2);
  if (!comp1 || !comp2) return;  // a link with a missing end is left out
  // An end without an instance is a port of the class itself, so seen from inside, its inputs are
  // sources and its outputs are sinks. The ends are swapped when the first is a sink: a link
  // stored from b.In to a.Out is created as (a.Out, b.In), while one that starts at the class's
  // own input stays as stored.
  const bool swapped = (inst1 && Is<model::TInput>(comp1.get())) ||
                       (!inst1 && Is<model::TOutput>(comp1.get()));
  // A link with non-zero Attr is not created here, but its points are still written below.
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
  // The points have to follow the order of the ends: if those were swapped, (0,0),(10,0) is
  // written as (10,0),(0,0).
  if (swapped) std::reverse(points.begin(), points.end());
  std::string text;
  for (const auto& [x, y] : points) text += (text.empty() ? "" : ",") + PointText(x, y);
  w.WriteLn(id + ".SetPoints([" + text + "]);");
}

// The choice is all or nothing: a single part with non-zero Attr or of another kind sends the
// whole structure to the code form. WriteStructureTables depends on this, since it casts by
// reference, which throws on another kind, and does not look at Attr.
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
  // The length is in bytes and comes first, so a comma or semicolon inside a name cannot be taken
  // for a separator: "Pump" becomes "4:Pump".
  return std::to_string(bytes.size()) + ":" + bytes;
}

// A real literal: digits with a "." or an exponent (or both), after an optional minus.
bool IsRealLiteral(const std::string& t) {
  // Digits are required before the point, after it and in the exponent: "1.5", "-2E3" and "1.0e-4"
  // pass, ".5" and "1." fail.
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
  // Plain digits are refused here, so "5" is not a real literal.
  return i == t.size() && (point || exponent);
}

// An integer the run-time's reader takes: an optional minus and at most 9 digits.
bool IsSmallIntegerLiteral(const std::string& t) {
  // Nine digits reach at most 999999999, which fits a 32-bit integer. Only a minus is left out of
  // the count, and a leading plus is refused.
  const std::size_t digits = t.size() - (!t.empty() && t[0] == '-' ? 1 : 0);
  return IsIntegerLiteral(t) && t[0] != '+' && digits <= 9;
}

// The text of a real constant as Val reads it at run time, when `text` is one as the expression
// language writes it: a literal, maybe rounded to double by "double(...)", maybe negated; else
// "". Val reads the literal in extended precision and rounds it to double, as Free Pascal does
// with the constant.
std::string RealConstant(const std::string& text) {
  // "-double(1.5)" gives "-1.5". The outer minus is taken off first so that the cast can be
  // recognized, and is put back at the end.
  std::string t = text;
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  const std::string cast = "double(";
  if (t.rfind(cast, 0) == 0 && t.back() == ')')
    t = t.substr(cast.size(), t.size() - cast.size() - 1);
  // A minus inside the cast is refused, so "double(-1.5)" gives "" and the value is left to code.
  if (t.empty() || t[0] == '-' || !IsRealLiteral(t)) return {};
  return negative ? "-" + t : t;
}

// The item of the structure's text giving an actual parameter whose value is a constant, or ""
// when the value must be computed by code.
std::string ConstantParameterItem(const std::string& name, TExpType type, const std::string& text) {
  // The first letter tells the kind of value. For a parameter Gain, the double 1.5 gives
  // "D4:Gain,3:1.5;", the integer 12 gives "N4:Gain,12;" and true gives "B4:Gain,1;". A real whose
  // text is "2" matches none of the branches and is computed by code.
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

// Picks the instances that the constructor assigns to fields when the structure is built from
// tables. There are none if the class has no mainBC and its LBC, LCF and Functions are empty.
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
    // Only the first instance of each class is taken: for a and b of class X and c of class Y the
    // result is a and c.
    if (std::find(classes.begin(), classes.end(), inst.DevClass) != classes.end()) continue;
    classes.push_back(inst.DevClass);
    named.push_back(inst.Id());
  }
  return named;
}

// Prepares both forms for each parameter, a text item and a line of code, in the same order.
// Returns true if at least one value has no constant item; the caller then uses the code for the
// whole instance, so constants and computed values are never mixed.
bool TClassUnitWriter::ActualParameters(model::TDevInst& inst, std::vector<std::string>& items,
                                        std::vector<std::string>& code) {
  bool byCode = false;
  for (const TObjPtr& item : ListObjects(*inst.Params)) {
    auto* ap = As<model::TAParameter>(item.get());
    if (ap == nullptr) continue;
    TObjPtr param = LoadObject(ap->Base(), ap->Param);
    TExpType type = TExpType::nullET;
    std::string value;
    std::string real;
    {
      TFlagScope values(set_.ValueMode, true);
      value = ValueText(ap->Base(), ap->Value, nullptr, &type);
      real = SetUpRealText(ap->Base(), ap->Value);
    }
    const std::string name = param ? TProjectElementsSet::ModelName(*param) : "?";
    // The item is made from the general text, since RealConstant must recognize a literal in it.
    // The code line prefers the text from SetUpRealText.
    items.push_back(ConstantParameterItem(name, type, value));
    byCode = byCode || items.back().empty();
    code.push_back("  " + RedefineLine(name, type, real.empty() ? value : real, inst.Name->Value));
  }
  return byCode;
}

// Turns the structure into one text of records ending in ";", with instances first and links
// after, then writes the maker functions and the constants _DC and _DS. Instances computed by code
// are added to `redefBody` for WriteRedefinitions.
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
    // The position in the list is the instance's number; the links and the branches of _Redef
    // refer to it.
    const int k = count++;
    instIndex[inst.Id()] = k;
    (void)set_.GetPlainName(&inst);
    auto ic = LoadAs<model::TDevClass>(inst.Base(), inst.DevClass);
    const std::string cn = set_.GetPlainName(ic.get());
    // The index is taken before the class is added, so it equals the class's place in `classes`,
    // and thus the number of its _Make function and its entry in _DC.
    auto [it, added] = classIndex.emplace(cn, classes.size());
    if (added) classes.push_back(cn);
    // Actual parameters whose values are all constants are items of the text; otherwise the
    // instance's parameters are given by code, in their order.
    TActuals& actuals = actuals_.at(inst.Id());
    // The parameter records stand before the "I" record of their instance, as the values are
    // needed when it is created. The code lines are moved out of `actuals_`, so the tables can be
    // written only once from it.
    if (actuals.byCode) {
      redefBody.push_back(TRedefinition{k, std::move(actuals.code)});
      text += "R;";
    } else {
      for (const std::string& i : actuals.items) text += i;
    }
    const auto& e = *inst.EdInf;
    // An instance "Pump" of the first class at left 10, top 20, height 30 and width 40, with its
    // name at 0,0, gives "I0,4:Pump,10,20,30,40,0,0;".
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
    // The rule for the ends is the one in WriteLink; both forms must agree on it to give the same
    // structure.
    const bool swapped = (inst1 && Is<model::TInput>(comp1.get())) ||
                         (!inst1 && Is<model::TOutput>(comp1.get()));
    if (swapped) {
      std::swap(inst1, inst2);
      std::swap(comp1, comp2);
    }
    auto end = [&](const core::TQXBPtr<model::TDevInst>& inst, TObjPtr& comp) {
      (void)set_.PortPath(inst.get(), *comp);
      // -1 stands for the class itself. An instance that is not in the list makes `at` throw.
      const int k = inst ? instIndex.at(inst->Id()) : -1;
      return std::to_string(k) + "," + TextField(TProjectElementsSet::ModelName(*comp));
    };
    std::vector<std::pair<int, int>> pts = PolylinePoints(link.Base(), link.Line);
    if (swapped) std::reverse(pts.begin(), pts.end());
    // The number of points comes before the coordinates. A link from Out of instance 0 to In of
    // instance 1 through (5,5) and (9,5) gives "L0,3:Out,1,2:In,2,5,5,9,5;".
    text += "L" + end(inst1, comp1) + "," + end(inst2, comp2) + "," + std::to_string(pts.size());
    for (const auto& [x, y] : pts) text += "," + std::to_string(x) + "," + std::to_string(y);
    text += ";";
  }
  w.WriteLn("// the local structure, built by BuildStructure");
  std::vector<std::string> makers;
  // Each class gets one function that creates its device, so the table can hold plain function
  // pointers instead of class names.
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
  // Rounded up: 8001 bytes give 3 pieces. The cuts ignore record bounds, so a record may run on
  // from one constant into the next.
  const std::size_t pieces = (text.size() + kTextPiece - 1) / kTextPiece;
  if (pieces > 0) {
    w.WriteLn("_DS: array[0.." + std::to_string(pieces - 1) + "] of ansistring = (");
    w.IncIndent();
    for (std::size_t k = 0; k < pieces; ++k) {
      // The text is cut before it is quoted, so that a character's escape cannot be split between
      // two constants.
      w.WriteLn("'" + QuoteString(text.substr(k * kTextPiece, kTextPiece)) + "'" +
                (k + 1 < pieces ? "," : ""));
    }
    w.DecIndent();
    w.WriteLn(");");
  }
  w.DecIndent();
  w.NewLine();
  // The order must match kTables in WriteConstructor: _DC first, then _DS.
  tableEmpty_ = {makers.empty(), pieces == 0};
}

// Collects the variables that the class's LCF determines, then writes a line for each one found in
// the two lists below. A variable that is not determined gets no line and keeps the value it
// already has.
void TClassUnitWriter::WriteIndependence(std::vector<std::string>& lines) {
  model::TqxDevClass& cls = *cls_;
  std::unordered_set<core::TObjId> dependent;
  for (const TObjPtr& c : ListObjects(*cls.LCF)) {
    auto* cf = As<model::TCFunction>(c.get());
    if (cf == nullptr) continue;
    for (const TObjPtr& u : ListObjects(*cf->Unknowns)) dependent.insert(u->Id());
    for (const TObjPtr& e : ListObjects(*cf->Equations)) {
      auto* eq = As<model::TEquation>(e.get());
      // Only these two kinds of equation determine their left part. Other kinds count only through
      // the unknowns gathered above.
      if (eq && (eq->Kind == model::kEqDifferential || eq->Kind == model::kEqFormula)) {
        dependent.insert(eq->LeftPart);
      }
    }
  }
  for (core::TqxbList* list : {cls.OL.get(), cls.SL.get()}) {
    for (const TObjPtr& v : ListObjects(*list)) {
      if (dependent.count(v->Id()) != 0) {
        lines.push_back(set_.GetPlainName(v.get()) + ".isIndependent:=false;");
      }
    }
  }
}

}  // namespace generator

// The class unit writer: the unit's text, section by section, and the generator's step that
// writes it.
#include "generator/writers/gen_class.h"

#include <algorithm>
#include <utility>

#include "core/lang/qx_exp_nodes.h"
#include "generator/core/gen_order.h"
#include "generator/writers/gen_class_util.h"
#include "generator/writers/gen_group.h"
#include "generator/writers/gen_rout.h"
#include "model/database/qx_bchart.h"

namespace generator {

// ---- The unit -----------------------------------------------------------------------------------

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
  std::string used;
  for (const auto& c : gen_.GetUsedClasses(cls)) used += ",u_" + set_.GetPlainName(c.get()) + " ";
  WriteClassUnitUses(w, used);
  set_.SetCurrentClass(cls);
  set_.AddAncestorBehaviours(cls);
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

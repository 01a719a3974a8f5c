// The class unit writer: the declarations and the creation of phase variables.
#include "generator/writers/gen_class.h"

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_typedef.h"
#include "generator/writers/gen_class_util.h"
#include "generator/writers/gen_rout.h"
#include "model/names/qx_var_decl.h"

namespace generator {

using core::TExpType;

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
    // A byte or short variable checks the range of the values it is given.
    const std::string em = var->TypeCode == 3   ? "emByte"
                           : var->TypeCode == 4 ? "emShort"
                                                : EmTypeName(t);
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
        // A real variable's initial value of real type is made as a double.
        if (em == "emDouble") {
          if (std::string real = SetUpRealText(var->Base(), var->InitValue); !real.empty()) {
            text = real;
          }
        }
      }
      AppendLines(w, pre);
      val = em + ".Create(" + text + ")";
    } else if ((t == TExpType::vectorET || t == TExpType::matrixET) && def) {
      val = em + ".Create(ZEROS(" + SizeText(def->N, def->RowsExpr.get()) + "," +
            SizeText(def->M, def->ColsExpr.get()) + "))";
    } else {
      val = em + ".Create(Unassigned)";
    }
    w.WriteLn(id + ":=" + CategoryName(*var) + ".Create('" + QuoteString(var->Name->Value) + "'," +
              val + ",'" + QuoteString(FirstLine(*var->Comment)) + "'," +
              (forBehaviour ? "_Dev);" : "_Me);"));
    if (auto* port = As<model::TItfComp>(var);
        port && (Is<model::TInput>(var) || Is<model::TOutput>(var))) {
      w.WriteLn(id + ".Side:=" + std::to_string(port->Side) + "; " + id + ".Disp:=" +
                GeneralText(port->Disp) + "; " +
                PointFieldsText(id + ".Pnm", port->PnmX, port->PnmY));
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

}  // namespace generator

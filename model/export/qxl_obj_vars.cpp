// Variables in the language text: their entries with comments and port pragmas, and the variable
// sections of a class. Model layer (unit qxl_obj).
#include "core/lang/qx_exp.h"
#include "model/database/qx_var.h"
#include "model/export/qxl_obj.h"
#include "model/names/qx_var_decl.h"
#include "model/report/ide_type.h"

namespace model {

std::string ExpressionText(core::TQXBase& base, core::TObjId value) {
  if (core::IsNilObjId(value)) return {};
  auto e = core::TExpression::LoadExpression(&base, value);
  if (!e) throw TideException("Invalid expression");
  return e->GetText();
}

void WriteVarText(const TPhaseVar& var, core::TTextWriter& w, core::TTextWriter* pw) {
  const std::string declaration = TideVar::DeclarationText(var);
  WriteVarEntry(declaration, var.Comment->Lines, w);
  if (const auto* port = dynamic_cast<const TItfComp*>(&var)) {
    const std::string_view kind = PortKind(*port);
    if (!kind.empty()) WritePortPragma(kind, var.Name->Value, *port, pw);
  }
}

namespace {

// One section: the keyword, then one step deeper each entry of `list` loaded as V. A port
// redefinition is no declaration (the port is declared by the superclass that has it); its
// placement goes with the layout. A list of redefinitions only writes no keyword.
template <class V>
void WriteSection(const core::TqxbList& list, std::string_view keyword, const std::string& owner,
                  core::TTextWriter& w, core::TTextWriter* pw, TExportReport& report) {
  if (list.Count() == 0) return;
  bool opened = false;
  auto open = [&] {
    if (opened) return;
    w.WriteLn(keyword);
    w.IncIndent();
    opened = true;
  };
  ForEachItemId(list, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, std::string(keyword) + " " + std::to_string(index) + " of " + owner,
                      [&](std::string& what) {
                        auto var = core::LoadQXBObj<V>(list.Base(), id);
                        what = std::string(keyword) + " " + QuotedName(var->Name->Value) + " of " +
                               owner;
                        if (IsPortRedefinition(*var)) return;
                        open();
                        WriteVarText(*var, w, pw);
                      });
  });
  if (opened) w.DecIndent();
}

}  // namespace

void WriteClassVariables(TDevClass& cls, core::TTextWriter& w, core::TTextWriter* pw,
                         TExportReport& report) {
  const std::string owner = "class " + QuotedName(cls.Name->Value);
  WriteSection<TParameter>(*cls.PL, "parameter", owner, w, pw, report);
  WriteSection<TInput>(*cls.IL, "input", owner, w, pw, report);
  WriteSection<TOutput>(*cls.OL, "output", owner, w, pw, report);
  WriteSection<TState>(*cls.SL, "state", owner, w, pw, report);
  WriteSection<TConstant>(*cls.CL, "constant", owner, w, pw, report);
}

}  // namespace model

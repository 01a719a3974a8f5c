// The parameters window's rules.
#include "editors/core/params.h"

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "core/lang/qx_typedef.h"
#include "editors/core/dc_tobj.h"
#include "model/classes/dc_obj.h"
#include "model/names/qx_var_decl.h"
#include "model/services/ide_services.h"

namespace editors {
namespace {

// Scanner options of a typed value: letters from code 192 up, comments and keyword case kept.
constexpr std::uint16_t kValueScanOptions = 0xE000;

std::string ExpressionText(core::TQXBase* base, core::TObjId id) {
  if (core::IsNilObjId(id)) return {};
  auto e = core::TExpression::LoadExpression(base, id);
  return e ? e->GetText() : std::string();
}

void DeleteExpression(core::TQXBase* base, core::TObjId id) {
  if (core::IsNilObjId(id)) return;
  if (auto e = core::TExpression::LoadExpression(base, id)) e->Delete();
}

}  // namespace

TParamGrid::TParamGrid(model::TDevInst& inst, model::TqxDevClass* ownerClass)
    : inst_(inst), base_(*inst.Base()) {
  if (ownerClass != nullptr)
    resolver_ = std::make_unique<model::TideClassVarProc>(*ownerClass);
  else if (auto* prj = dynamic_cast<model::tQXP*>(&base_))
    resolver_ = std::make_unique<model::TprjVarProc>(*prj);
  scope_.emplace(resolver_.get());
  auto cls = core::QXBObjCast<model::TideDevClass>(
      base_.GetObject(inst_.DevClass, &WorkingClass<model::TideDevClass>()));
  if (!cls) throw model::TideException("Invalid class");
  for (auto& obj : cls->GetAllParameters(0)) {
    auto param = core::QXBObjCast<model::TPhaseVar>(std::move(obj));
    if (!param) continue;
    TParamRow row;
    row.DefaultText = ExpressionText(param->Base(), param->InitValue);
    row.Actual = FindRedefinition(*param);
    row.Text = row.Actual ? ExpressionText(&base_, row.Actual->Value) : row.DefaultText;
    row.Param = std::move(param);
    rows_.push_back(std::move(row));
  }
}

TParamGrid::~TParamGrid() {
  level_.reset();
  scope_.reset();
}

core::TQXBPtr<model::TAParameter> TParamGrid::FindRedefinition(const model::TPhaseVar& param) {
  core::TqxbList& list = *inst_.Params;
  if (core::IsNilObjId(list.Id())) return {};
  for (std::int32_t i = 1; i <= list.Count(); ++i) {
    auto ap = core::QXBObjCast<model::TAParameter>(list.GetItemObject(i));
    if (ap && core::ObjIdEqual32(ap->Param, param.Id())) return ap;
  }
  return {};
}

void TParamGrid::Show() { level_.emplace(base_); }

void TParamGrid::Close(bool cancelled) {
  if (!level_) return;
  if (!cancelled) level_->Commit();
  level_.reset();
}

bool TParamGrid::ApplyCellValue(int row, const std::string& text) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  TParamRow& r = rows_[static_cast<std::size_t>(row)];
  try {
    // One level per value: an error half way leaves nothing behind.
    core::TTempLevelScope step(base_);
    core::TStringScaner scanner(kValueScanOptions);
    scanner.SetText(text);
    core::TExpProcessor parser(&base_);
    core::TQXBPtr<core::TExpression> e = parser.Parse(scanner, 0);
    if (!e) throw model::TideException(parser.ErrorText());
    if (scanner.HasLexem() && scanner.Lexem().Kind != core::TLexemKind::lkEof)
      throw model::TideException("Invalid lexem \"" + scanner.Lexem().Text + "\"");
    core::TQXBPtr<core::TTypeDef> def;
    if (core::IsObjId(r.Param->TypeDef))
      def = core::LoadQXBObj<core::TTypeDef>(r.Param->Base(), r.Param->TypeDef);
    if (!e->IsCompatible(model::ModelTypeToExpType(r.Param->TypeCode), def.get()))
      throw model::TideException(std::string(core::ExpMessages(3)));
    e->Insert();
    if (r.Actual) {
      DeleteExpression(&base_, r.Actual->Value);
      r.Actual->Value = e->Id();
      r.Actual->Store();
    } else {
      auto ap = core::MakeQXBObj<model::TAParameter>(&base_);
      ap->Param = r.Param->Id();
      ap->Value = e->Id();
      ap->Insert();
      if (core::IsNilObjId(inst_.Params->Id())) {
        inst_.Params->Insert();
        if (core::IsObjId(inst_.Id())) inst_.Store();
      }
      inst_.Params->AddItem(*ap);
      if (core::IsObjId(inst_.Id())) inst_.Store();
      r.Actual = std::move(ap);
    }
    step.Commit();
    r.Text = e->GetText();
    return true;
  } catch (const std::exception& ex) {
    model::ShellServices().Messages->Show(ex.what(), kCaptionInvalidParameterValue,
                                          platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    if (r.Actual) {
      try {
        r.Actual->Load();
      } catch (const std::exception&) {
      }
    }
    return false;
  }
}

void TParamGrid::RestoreDefault(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  TParamRow& r = rows_[static_cast<std::size_t>(row)];
  r.Text = r.DefaultText;
  if (!r.Actual) return;
  core::TQXBPtr<model::TAParameter> ap = std::move(r.Actual);
  inst_.Params->RemoveItem(ap->Id());
  if (core::IsObjId(inst_.Id())) inst_.Store();
  DeleteExpression(&base_, ap->Value);
  ap->Delete();
}

}  // namespace editors

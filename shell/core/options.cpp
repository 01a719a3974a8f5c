// The option dialogs' editing objects.
#include "shell/core/options.h"

#include <filesystem>
#include <system_error>

#include "core/lang/qx_value.h"
#include "platform/ini_file.h"

namespace shell {

int ColorGridIndex(std::uint32_t color) {
  for (std::size_t i = 0; i < kColorGrid.size(); ++i)
    if (kColorGrid[i] == color) return static_cast<int>(i);
  return 0;
}

TRealFormat CurrentRealFormat() {
  TRealFormat f;
  switch (core::TqxValue::GetFloatFormat()) {
    case core::TFloatFormat::ffGeneral: f.Kind = 0; break;
    case core::TFloatFormat::ffExponent: f.Kind = 1; break;
    default: f.Kind = 2; break;
  }
  f.Precision = core::TqxValue::GetFloatPrecision();
  f.Digits = core::TqxValue::GetFloatDigits();
  return f;
}

void SetRealFormat(const TRealFormat& format) {
  const core::TFloatFormat kind = format.Kind == 0   ? core::TFloatFormat::ffGeneral
                                  : format.Kind == 1 ? core::TFloatFormat::ffExponent
                                                     : core::TFloatFormat::ffFixed;
  auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  core::TqxValue::SetFloatFormat(kind, clamp(format.Precision), clamp(format.Digits));
}

TEnvOptEdit::TEnvOptEdit(const TIDEcfg& cfg)
    : Grid(cfg.Grid),
      UndoMax(cfg.UndoMax),
      RealFormat(CurrentRealFormat()),
      colors_{cfg.OwnColor, cfg.InheritedColor, cfg.OverridedColor},
      markInh_(cfg.MarkInh),
      font_(cfg.Font),
      edFont_(cfg.EdFont),
      startPage_(cfg.EnvOptPage >= 0 && cfg.EnvOptPage <= 2 ? cfg.EnvOptPage : -1) {}

void TEnvOptEdit::ClickColor(int index) {
  if (index < 0 || index >= static_cast<int>(kColorGrid.size())) return;
  colors_[static_cast<int>(selected_)] = kColorGrid[static_cast<std::size_t>(index)];
  changed_ = true;
}

void TEnvOptEdit::SetMarkInh(bool value) {
  if (value == markInh_) return;
  markInh_ = value;
  changed_ = true;
}

void TEnvOptEdit::SetWindowFont(const TFontSpec& font) {
  font_ = font;
  fontChanged_ = true;
  changed_ = true;
}

void TEnvOptEdit::SetEditorFont(const TFontSpec& font) {
  edFont_ = font;
  edFontChanged_ = true;
  changed_ = true;
}

void TEnvOptEdit::Apply(TIDEcfg& cfg, int activePage) const {
  cfg.OwnColor = colors_[0];
  cfg.InheritedColor = colors_[1];
  cfg.OverridedColor = colors_[2];
  cfg.MarkInh = markInh_;
  cfg.Grid = Grid < 1 ? 1 : Grid > 10 ? 10 : Grid;
  if (fontChanged_) cfg.Font = font_;
  if (edFontChanged_) cfg.EdFont = edFont_;
  cfg.UndoMax = UndoMax < 1 ? 1 : UndoMax;
  cfg.EnvOptPage = activePage;
  SetRealFormat(RealFormat);
}

bool JavaGeneratorInstalled(const std::string& home) {
  std::error_code ec;
  return !home.empty() && std::filesystem::is_regular_file(home + "/Bin/genj", ec);
}

TPrjOptForm PrjOptFormOf(const TPrjOpt& opt, bool javaEnabled) {
  TPrjOptForm f;
  f.LibPath = opt.LibPath;
  f.Pragma = opt.Pragma;
  f.FullCheck = opt.FullCheck;
  f.qxsAuto = opt.qxsAuto;
  f.CheckBounds = opt.CheckBounds;
  f.DebugInfo = opt.DebugInfo;
  f.JavaEnabled = javaEnabled;
  switch (opt.ModelType) {
    case 1: f.Model = TModelChoice::Library; break;
    case 2: f.Model = javaEnabled ? TModelChoice::Java : TModelChoice::None; break;
    default: f.Model = TModelChoice::Application; break;
  }
  f.Page = opt.Page == 1 ? 1 : 0;
  return f;
}

int ApplyPrjOptForm(const TPrjOptForm& form, int activePage, TPrjOpt& opt,
                    TCommandState& commands, const std::string& iniFile) {
  opt.LibPath = form.LibPath;
  opt.Pragma = form.Pragma;
  opt.FullCheck = form.FullCheck;
  opt.qxsAuto = form.qxsAuto;
  opt.CheckBounds = form.CheckBounds;
  opt.DebugInfo = form.DebugInfo;
  if (form.Model == TModelChoice::Library)
    opt.ModelType = 1;
  else if (form.Model == TModelChoice::Java && form.JavaEnabled)
    opt.ModelType = 2;
  else if (form.Model == TModelChoice::Application)
    opt.ModelType = 0;
  opt.Page = activePage == 1 ? 1 : 0;
  commands.SetModelKind(opt.ModelType);
  commands.SetEnabled(TCommand::Build, commands.CanBuild() && !commands.ModelRunning());
  commands.SetEnabled(TCommand::Run, true);  // the rule decides: CanBuild and not a library
  platform::TIniFile ini(iniFile);
  return opt.SaveToIni(ini);
}

}  // namespace shell

// What the jobs of both store tools share.
#include "tools/common/tool_job.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "kernel/qxbkernl.h"
#include "tools/common/qxb_kw.h"

namespace tools {

namespace fs = std::filesystem;

TSwitch ReadSwitch(const std::string& arg, TToolUi& ui) {
  TSwitch s;
  if (arg.empty()) return s;
  if (arg.size() < 2) throw TInitError(std::string(kMsgInvalidParameter) + ": " + arg);
  if (arg[0] != '-' && arg[0] != '/') ui.ShowError(kMsgInvalidParameter);
  s.Letter = arg[1];
  const std::string rest = arg.substr(2);
  const auto b = rest.find_first_not_of(' ');
  if (b != std::string::npos) s.Value = rest.substr(b, rest.find_last_not_of(' ') - b + 1);
  return s;
}

void ReadKeySwitch(const std::string& value, std::string& key, bool& fromInput) {
  fromInput = value == "-";
  key = fromInput ? std::string() : value;
}

bool TResultGauge::Step(int position, int maximum) {
  const int percent = maximum > 0 ? static_cast<int>(std::lrint(100.0 * position / maximum)) : 0;
  if (percent == lastPercent_) return false;
  lastPercent_ = percent;
  ui_.SetGauge(TGauge::Result, position, maximum);
  return true;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove(path, ec);
}

bool ProbeCoded(const std::string& path, bool& coded) {
  std::int32_t base = -1, user = -1;
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  OpenQXBase(path.c_str(), &base, &user);
  if (base < 0) return false;
  coded = QXBaseHasCodedStrings(base, user) != 0;
  CloseQXBase(base, user);
  return true;
}

std::unique_ptr<TToolBase> OpenReadOnly(const std::string& path, const std::string& keyWord) {
  auto base = std::make_unique<TToolBase>();
  base->SetReadOnly(true);
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  bool ok = false;
  try {
    ok = base->StartWork(path, keyWord);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return nullptr;
  return base;
}

core::TQXBPtr<core::TPRJ> LoadProject(TToolBase& base, const char* message) {
  const core::TObjId id = base.GetPrjIndex();
  if (core::IsNilObjId(id) || (base.GetObjType(id) & 0x1F) != core::otPRJ) {
    throw TInitError(message);
  }
  core::TQXBPtr<core::TPRJ> prj = core::MakeQXBObj<core::TPRJ>(&base);
  prj->SetId(id);
  try {
    prj->Load();
  } catch (const std::exception&) {
    throw TInitError(message);
  }
  return prj;
}

std::string KeyWordOf(const std::string& value, std::istream& input, const char* message) {
  if (value != "-") return value;
  std::optional<std::string> line = ReadKeyWordLine(input);
  if (!line) throw TInitError(message);
  return *line;
}

}  // namespace tools

// Options and errors of the source generator.
#include "generator/core/gen_glob.h"

#include <cstdlib>
#include <filesystem>

#include "model/database/qxp_base.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

namespace generator {

// Finds the project's options file, reads the generator options from it, looks up the installation
// folder and raises the numbered generation errors. ReadGenOptions accepts the empty name that
// OptionsFileName may return and then gives the struct's defaults without opening anything.
std::string OptionsFileName() {
  if (const char* explicitFile = std::getenv(kOptionsVariable); explicitFile && *explicitFile) {
    return explicitFile;
  }
  const platform::TRegistry reg;
  const std::string prj = reg.ReadString(platform::kQxRegistryKey, "PRJ", "");
  if (prj.empty()) return {};
  return std::filesystem::path(prj).replace_extension(".ini").string();
}

TGenOptions ReadGenOptions(const std::string& iniFile) {
  TGenOptions o;
  if (iniFile.empty()) return o;
  const platform::TIniFile ini(iniFile);
  o.CheckBounds = ini.ReadBool("GENERAL", "CheckBounds", true);
  o.DebugInfo = ini.ReadBool("GENERAL", "DebugInfo", true);
  o.qxsAuto = ini.ReadBool("GENERAL", "qxsAuto", false);
  o.ModelType = static_cast<std::int32_t>(ini.ReadInteger("GENERAL", "ModelType", 0));
  return o;
}

std::string HomeFolder() {
  const platform::TRegistry reg;
  std::string sys = reg.ReadString(platform::kQxRegistryKey, "SYS", "");
  if (sys.empty()) sys = model::SystemFolder();
  return sys;
}

void GenError(int index) {
  // Slot 0 of the message table is an empty filler, so 1 to 4 are the valid indexes; 0 or 5 raises
  // "?" instead of reading the filler or past the end.
  if (index < 1 || index > 4) throw TGenError("?");
  throw TGenError(kGenErrorMessages[index]);
}

}  // namespace generator

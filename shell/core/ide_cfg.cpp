// The workbench's per-user configuration and project options.
#include "shell/core/ide_cfg.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "core/lang/qx_lex.h"
#include "core/store/qxbclass.h"
#include "model/database/qxp_base.h"
#include "model/services/ide_services.h"
#include "platform/file.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Has to stay ahead of the three keys built from it: constants of one source file are initialised
// in the order of their definitions.
const std::string kKey(platform::kQxRegistryKey);
const std::string kSize = kKey + "\\SIZE";
const std::string kHistory = kKey + "\\HISTORY";
const std::string kColors = kKey + "\\COLORS";

// Keeps empty parts: "a;b;" gives "a", "b" and "", and an empty string gives one empty part. The
// result therefore has at least one element, which lets FindJdkHome read parts[0] without testing
// the size.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = s.find(sep, from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold for non-ASCII letters.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A decimal integer making up the whole of `s`.
bool ParseInt(const std::string& s, std::int64_t& v) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  const auto r = std::from_chars(b, e, v);
  // The end test refuses trailing text such as "12px", and a number too large for 64 bits fails
  // through `ec`. `v` is meaningful only when the answer is true.
  return !s.empty() && r.ec == std::errc() && r.ptr == e;
}

std::int32_t ReadInt32(const platform::TRegistry& reg, const std::string& key, const char* name,
                       std::int32_t fallback) {
  const std::int64_t v = reg.ReadInteger(key, name, fallback);
  // A value outside 32 bits gives the fallback instead of being cut down to some unrelated number.
  return v < INT32_MIN || v > INT32_MAX ? fallback : static_cast<std::int32_t>(v);
}

std::uint32_t ReadColor(const platform::TRegistry& reg, const char* name, std::uint32_t fallback) {
  const std::int64_t v = reg.ReadInteger(kColors, name, fallback);
  // Colours use the full unsigned 32-bit range, so ReadInt32 would not do here: it refuses values
  // above INT32_MAX.
  return v < 0 || v > 0xFFFFFFFF ? fallback : static_cast<std::uint32_t>(v);
}

}  // namespace

// ---- Fonts as text ------------------------------------------------------------------------------

std::string TFontSpec::ToText() const {
  // The order of the six leading parts is the one FromText reads by position, so both must change
  // together. A default font gives "MS Sans Serif,0,-11,0,96,8".
  std::string s = Name + "," + std::to_string(Color) + "," + std::to_string(Height) + "," +
                  std::to_string(Pitch) + "," + std::to_string(PixelsPerInch) + "," +
                  std::to_string(Size);
  if (Bold) s += ",bold";
  if (Italic) s += ",italic";
  if (Underline) s += ",underline";
  if (Strikeout) s += ",strikeout";
  return s;
}

// Parses and tests all six leading parts before assigning any, so text that fails leaves the whole
// font as it was.
void TFontSpec::FromText(const std::string& text) {
  const std::vector<std::string> parts = Split(text, ',');
  // LoadFromRegistry passes an empty string for a missing value; that splits into one part, ends
  // here and keeps the font's defaults.
  if (parts.size() < 6) return;
  std::int64_t color, height, pitch, ppi, size;
  // The range tests also make the narrowing casts below lossless.
  if (parts[0].empty() || !ParseInt(parts[1], color) || !ParseInt(parts[2], height) ||
      !ParseInt(parts[3], pitch) || !ParseInt(parts[4], ppi) || !ParseInt(parts[5], size) ||
      color < 0 || color > 0xFFFFFFFF || pitch < 0 || pitch > 2 || size < 1 || size > 1000 ||
      height < -10000 || height > 10000)
    return;
  // The fifth number has to parse, but PixelsPerInch keeps its own value.
  Name = parts[0];
  Color = static_cast<std::uint32_t>(color);
  Height = static_cast<std::int32_t>(height);
  Pitch = static_cast<std::int32_t>(pitch);
  Size = static_cast<std::int32_t>(size);
  // The text names only the styles that are set, so all four are cleared first. Otherwise a style
  // switched on earlier would survive text that lacks it.
  Bold = Italic = Underline = Strikeout = false;
  for (std::size_t i = 6; i < parts.size(); ++i) {
    if (parts[i] == "bold") Bold = true;
    if (parts[i] == "italic") Italic = true;
    if (parts[i] == "underline") Underline = true;
    if (parts[i] == "strikeout") Strikeout = true;
  }
}

// ---- Per-user configuration ---------------------------------------------------------------------

TIDEcfg::TIDEcfg(const std::string& programPath, const std::vector<std::string>& args)
    : registry_(platform::THive::CurrentUser) {
  // HomeDir and ProjectFile are set before anything can save, since both CheckFirstRun and
  // LoadFromRegistry may write them out.
  HomeDir = HomeDirOf(programPath);
  ProjectFile = ProjectFileOf(args);
  // These defaults must precede the load, which leaves EdFont alone when no readable text is
  // stored.
  EdFont.Name = "Courier";
  EdFont.Pitch = 2;
  EdFont.Size = 10;
  EdFont.Height = -13;
  CheckFirstRun();
  LoadFromRegistry();
  Exiting = false;
  JdkHome = FindJdkHome(platform::TRegistry(platform::THive::LocalMachine));
}

// Fields changed during the session are written here at the latest. The error code of the save is
// dropped.
TIDEcfg::~TIDEcfg() { SaveToRegistry(); }

std::string TIDEcfg::HomeDirOf(const std::string& programPath) {
  const fs::path folder = fs::path(programPath).parent_path();
  fs::path home;
  for (const fs::path& part : folder) {
    // `home` holds the components before the current one: for "/opt/qx/bin/app" it is "/opt/qx"
    // when "bin" is met. A relative path that begins with "bin" has nothing before it, so the
    // search goes on.
    if (Upper(part.string()) == "BIN" && !home.empty()) return home.string();
    home /= part;
  }
  return folder.parent_path().string();
}

// Joining with blanks restores a path that the command line split: "My" and "Project" become "My
// Project". Runs of several blanks come back as one.
std::string TIDEcfg::ProjectFileOf(const std::vector<std::string>& args) {
  std::string file;
  for (const std::string& a : args) file += (file.empty() ? "" : " ") + a;
  return file;
}

// The constructor calls this before LoadFromRegistry, so the save writes the defaults together
// with HomeDir and ProjectFile, and the load then reads those back.
void TIDEcfg::CheckFirstRun() {
  platform::TRegistry machine(platform::THive::LocalMachine);
  if (!machine.ValueExists("\\SOFTWARE\\dranet", "Title")) return;
  machine.DeleteValue("\\SOFTWARE\\dranet", "Title");  // read-only machine settings: kept
  SaveToRegistry();
}

// Each read passes the field's present value as the fallback, so calling this again keeps current
// values, not the original defaults, where the store has none.
void TIDEcfg::LoadFromRegistry() {
  const platform::TRegistry& r = registry_;
  if (!r.KeyExists(kKey)) {
    SaveToRegistry();
    return;
  }
  // A project named on the command line wins over the stored one.
  if (ProjectFile.empty()) ProjectFile = r.ReadString(kKey, "PRJ", "");
  MarkInh = r.ReadBool(kKey, "MARKINH", MarkInh);
  UndoMax = ReadInt32(r, kKey, "UNDOMAX", UndoMax);
  EnvOptPage = ReadInt32(r, kKey, "ENVOPTPAGE", EnvOptPage);
  Font.FromText(r.ReadString(kKey, "FONT", ""));
  EdFont.FromText(r.ReadString(kKey, "EDFONT", ""));
  const bool sizeFound = r.KeyExists(kSize);
  Left = ReadInt32(r, kSize, "MLEFT", Left);
  Top = ReadInt32(r, kSize, "MTOP", Top);
  Height = ReadInt32(r, kSize, "MHEIGHT", Height);
  Width = ReadInt32(r, kSize, "MWIDTH", Width);
  Maximized = r.ReadBool(kSize, "MAXIMIZED", Maximized);
  Grid = ReadInt32(r, kSize, "GRID", Grid);
  // Zero and negative grid steps become 1, so after loading Grid is at least 1.
  if (Grid < 1) Grid = 1;
  History.clear();
  // Clamping keeps a negative or huge stored count from driving the loop: -3 reads nothing and 500
  // reads at most kHistoryMax entries.
  const std::int64_t n = std::clamp<std::int64_t>(r.ReadInteger(kHistory, "NUMBER", 0), 0,
                                                  kHistoryMax);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::string name = "P" + std::to_string(i);
    // The list ends at the first gap, so entries behind a missing one are not read.
    if (!r.ValueExists(kHistory, name)) break;
    History.push_back(r.ReadString(kHistory, name, ""));
  }
  const bool colorsFound = r.KeyExists(kColors);
  OwnColor = ReadColor(r, "OWN", OwnColor);
  InheritedColor = ReadColor(r, "INHERITED", InheritedColor);
  OverridedColor = ReadColor(r, "OVERRIDED", OverridedColor);
  // Saved only after everything has been read, since SaveToRegistry rewrites all keys from the
  // fields and would overwrite stored values not yet loaded.
  if (!sizeFound || !colorsFound) SaveToRegistry();
}

int TIDEcfg::SaveToRegistry() {
  platform::TRegistry& r = registry_;
  int err = 0;
  // Keeps the first error only, while the remaining writes are still attempted.
  auto keep = [&err](int e) {
    if (err == 0) err = e;
  };
  keep(r.WriteString(kKey, "SYS", HomeDir));
  keep(r.WriteString(kKey, "PRJ", ProjectFile));
  keep(r.WriteBool(kKey, "MARKINH", MarkInh));
  keep(r.WriteInteger(kKey, "UNDOMAX", UndoMax));
  keep(r.WriteInteger(kKey, "ENVOPTPAGE", EnvOptPage));
  keep(r.WriteString(kKey, "FONT", Font.ToText()));
  keep(r.WriteString(kKey, "EDFONT", EdFont.ToText()));
  keep(r.WriteInteger(kSize, "MLEFT", Left));
  keep(r.WriteInteger(kSize, "MTOP", Top));
  keep(r.WriteInteger(kSize, "MHEIGHT", Height));
  keep(r.WriteInteger(kSize, "MWIDTH", Width));
  keep(r.WriteBool(kSize, "MAXIMIZED", Maximized));
  keep(r.WriteInteger(kSize, "GRID", Grid));
  // Without the deletion a shorter list would leave old entries behind: going from five to three
  // would keep P3 and P4.
  keep(r.DeleteKey(kHistory));
  keep(r.WriteInteger(kHistory, "NUMBER", static_cast<std::int64_t>(History.size())));
  for (std::size_t i = 0; i < History.size(); ++i)
    keep(r.WriteString(kHistory, "P" + std::to_string(i), History[i]));
  keep(r.WriteInteger(kColors, "OWN", OwnColor));
  keep(r.WriteInteger(kColors, "INHERITED", InheritedColor));
  keep(r.WriteInteger(kColors, "OVERRIDED", OverridedColor));
  return err;
}

void TIDEcfg::AddToHistory() {
  if (ProjectFile.empty()) return;
  // Each project once: a project closed again moves up to the head.
  History.erase(std::remove(History.begin(), History.end(), ProjectFile), History.end());
  // Runs after the erase, so the oldest entry is dropped only for a project that is new to a full
  // list: eight entries are cut to seven and the insert makes eight. Reopening a listed project
  // loses nothing.
  if (History.size() >= static_cast<std::size_t>(kHistoryMax)) History.resize(kHistoryMax - 1);
  History.insert(History.begin(), ProjectFile);
}

// Only the first two parts of the version are read as numbers, so "1.4.2_x" passes as 1 and 4. The
// subkey is then looked up with the full version text.
std::string TIDEcfg::FindJdkHome(const platform::TRegistry& machine) {
  const std::string key = "\\SOFTWARE\\JavaSoft\\Java Development Kit";
  const std::string version = machine.ReadString(key, "CurrentVersion", "");
  const std::vector<std::string> parts = Split(version, '.');
  std::int64_t major = 0, minor = 0;
  if (version.empty() || !ParseInt(parts[0], major)) return "";
  if (parts.size() > 1 && !ParseInt(parts[1], minor)) return "";
  // A version without a minor part counts as minor 0, so "1" is refused while "2" passes.
  if (!(major > 1 || (major == 1 && minor >= 2))) return "";
  return machine.ReadString(key + "\\" + version, "JavaHome", "");
}

bool TIDEcfg::CheckIdentifier(const std::string& name) {
  core::TStringScaner scanner;
  scanner.SetText(name);
  scanner.ReadLexem();
  if (scanner.Lexem().Kind == core::TLexemKind::lkIdent) return true;
  model::ShellServices().Messages->Show(kMsgIdentifierExpected, "", platform::TMsgButtons::Ok,
                                        platform::TMsgIcon::Error);
  return false;
}

// ---- Options of the open project ----------------------------------------------------------------

std::string TPrjOpt::ModelIniFileOf(const std::string& projectFile) {
  // stem() drops only the last extension, so "dir/a.b.c" gives "dir/a.b_em.ini".
  fs::path p(projectFile);
  return (p.parent_path() / (p.stem().string() + "_em.ini")).string();
}

TPrjOpt::TPrjOpt(const std::string& projectFile) {
  ModelIniFile = ModelIniFileOf(projectFile);
  const fs::path seed = fs::path(projectFile).parent_path() / kModelIniSeed;
  // The seed is copied only while the project has no model settings of its own, so existing ones
  // are not overwritten.
  if (!platform::FileExists(ModelIniFile) && platform::FileExists(seed.string()))
    platform::CopyFile(seed.string(), ModelIniFile);
  // Tested again because the seeding above may just have made the file, which is then backed up
  // too. Each construction replaces the previous backup.
  if (platform::FileExists(ModelIniFile))
    platform::CopyFile(ModelIniFile, fs::path(ModelIniFile).replace_extension(".bak").string());
}

void TPrjOpt::LoadFromIni(const platform::TIniFile& ini) {
  // A value outside 0 to `max` gives the fallback and is not clamped: ModelType 3 reads as 0, not
  // 2.
  auto byte = [&ini](const char* key, std::uint8_t fallback, std::int64_t max) {
    const std::int64_t v = ini.ReadInteger("GENERAL", key, fallback);
    return v < 0 || v > max ? fallback : static_cast<std::uint8_t>(v);
  };
  Style = byte("Style", 0, 255);
  Pragma = ini.ReadBool("GENERAL", "Pragma", true);
  CheckBounds = ini.ReadBool("GENERAL", "CheckBounds", true);
  DebugInfo = ini.ReadBool("GENERAL", "DebugInfo", true);
  qxsAuto = ini.ReadBool("GENERAL", "qxsAuto", false);
  FullCheck = ini.ReadBool("GENERAL", "FullCheck", true);
  ModelType = byte("ModelType", 0, 2);
  const std::int64_t page = ini.ReadInteger("GENERAL", "Page", 0);
  Page = page < 0 || page > INT32_MAX ? 0 : static_cast<std::int32_t>(page);
  LibPath = ini.ReadString("DIRECTORIES", "LibPath", "");
  std::vector<std::string> parts = Split(LibPath, ';');
  // Drops the empty part that a closing semicolon or an empty LibPath leaves, so neither brings up
  // a warning box.
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  for (const std::string& part : parts) {
    std::error_code ec;
    // The error_code form keeps a path that cannot be examined from throwing; it counts as no
    // folder and is reported.
    if (fs::is_directory(part, ec)) continue;
    model::ShellServices().Messages->Show(part, kCaptionInvalidLibPath, platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Warning);
  }
}

int TPrjOpt::SaveToIni(platform::TIniFile& ini) const {
  // The writes between BeginUpdate and EndUpdate form one update, so their single result is the
  // one EndUpdate returns.
  ini.BeginUpdate();
  ini.WriteInteger("GENERAL", "Style", Style);
  ini.WriteBool("GENERAL", "Pragma", Pragma);
  ini.WriteBool("GENERAL", "CheckBounds", CheckBounds);
  ini.WriteBool("GENERAL", "DebugInfo", DebugInfo);
  ini.WriteBool("GENERAL", "qxsAuto", qxsAuto);
  ini.WriteBool("GENERAL", "FullCheck", FullCheck);
  ini.WriteInteger("GENERAL", "ModelType", ModelType);
  ini.WriteInteger("GENERAL", "Page", Page);
  ini.WriteString("DIRECTORIES", "LibPath", LibPath);
  return ini.EndUpdate();
}

core::TObjId TPrjOpt::FindClassId(model::TqxlBase& base, const std::string& name) {
  // A base without a class list answers nil, the same as a name that is not found.
  if (!base.CL) return core::NilObjId;
  return model::FindClassInList(*base.CL, name);
}

void TPrjOpt::AddLibraryDir(const std::string& dir, model::TqxlBase& base,
                            const std::string& homeDir) {
  if (Upper(LibPath).find(Upper(dir)) == std::string::npos)
    LibPath += (LibPath.empty() ? "" : ";") + dir;
  base.SetLibraryPath(LibPath);
  // The home library folder goes in front for the base only. LibPath, which SaveToIni writes,
  // stays without it, so the installation folder does not end up in the project's settings.
  base.SetLibraryPath(homeDir + "/Lib;" + LibPath);
}

std::string TPrjOpt::GetModelTempDir(const std::string& projectFile) {
  const fs::path dir = fs::path(projectFile).parent_path() / "Tmp";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Judged by whether the folder is there, because create_directories answers false for a folder
  // that already exists.
  return fs::is_directory(dir, ec) ? dir.string() : std::string();
}

}  // namespace shell

// The compiler's command line, files, system folder and keyword codes.
#include "compiler/frame/qxlcglob.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "compiler/frame/qxlc_messages.h"
#include "core/lang/qx_lex.h"
#include "model/database/qxp_base.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace compiler {

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

bool ReadCommandLine(const std::vector<std::string>& args, TqxlcSwitches& sw,
                     std::string& refusal) {
  if (args.empty()) {
    refusal = kMsgNoSource;
    return false;
  }
  for (const std::string& arg : args) {
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/') ||
        std::string_view("MPLKTH").find(arg[1]) == std::string_view::npos) {
      refusal = kMsgInvalidParameter + arg;
      return false;
    }
    const char letter = arg.size() > 1 ? arg[1] : '\0';
    const std::string value = arg.size() > 2 ? Trim(arg.substr(2)) : std::string();
    switch (letter) {
      case 'M': sw.SourceFile = value; break;
      case 'P': sw.TargetBase = value; break;
      case 'L': sw.LibPath = value; break;
      case 'K': sw.KeyWord = value; break;
      case 'T': sw.TempLib = true; break;
      case 'H': sw.AutoClose = true; break;
      default: break;
    }
  }
  if (sw.SourceFile.empty()) {
    refusal = kMsgNoSource;
    return false;
  }
  return true;
}

std::string ReadSystemFolder() {
  const char* env = std::getenv("QX_SYS");
  if (env == nullptr || *env == '\0') {
    const platform::TRegistry registry;
    std::string sys = registry.ReadString(platform::kQxRegistryKey, "SYS", "");
    if (!sys.empty()) return sys;
  }
  return model::SystemFolder();
}

bool PrepareFiles(const TqxlcSwitches& sw, const std::string& sys, TqxlcFiles& files,
                  std::string& error) {
  files = {};
  if (!IsRegularFile(sw.SourceFile)) {
    error = FileMissingMessage(sw.SourceFile);
    return false;
  }
  files.SourceFile = sw.SourceFile;
  // A folder given as the target cannot become a database.
  if (!sw.TargetBase.empty() && platform::IsFolder(sw.TargetBase)) {
    error = FileMissingMessage(sw.TargetBase);
    return false;
  }
  // An existing P is built upon; a new one, like the text's own database, starts from the
  // template.
  if (IsRegularFile(sw.TargetBase)) {
    files.TargetBase = sw.TargetBase;
    files.Origin = sw.TargetBase;
  } else {
    if (sys.empty()) {
      error = kMsgNoTarget;
      return false;
    }
    const std::string templ = (fs::path(sys) / "Lib" / "new.qxb").string();
    if (!IsRegularFile(templ)) {
      error = FileMissingMessage(templ);
      return false;
    }
    files.TargetBase = sw.TargetBase.empty() ? sw.SourceFile + ".qxb" : sw.TargetBase;
    files.Origin = templ;
  }
  files.LibPath = sw.LibPath;
  if (!files.LibPath.empty()) files.LibPath += ";";
  if (sw.TempLib) {
    std::error_code ec;
    files.LibPath += fs::temp_directory_path(ec).string();
  } else if (!sys.empty()) {
    files.LibPath += (fs::path(sys) / "Lib").string();
  }
  // A text that itself ends in ".pra" has no layout file: it is never read as its own.
  const std::string layout = fs::path(sw.SourceFile).replace_extension(".pra").string();
  if (layout != sw.SourceFile && IsRegularFile(layout) && std::ifstream(layout, std::ios::binary).good()) {
    files.LayoutFile = layout;
  }
  return true;
}

TQxlKeywords LoadQxlKeywords() {
  core::TScaner::LoadKeywords("QXLKW");
  core::TScaner::SetQuoteChar('"');
  auto k = [](const char* word) { return core::TScaner::KeywordIndex(word); };
  return TQxlKeywords{
      k("library"),    k("project"),   k("end"),     k("is"),       k("import"),
      k("pragma"),     k("constant"),  k("function"), k("procedure"), k("device"),
      k("class"),      k("final"),     k("extends"), k("super"),    k("input"),
      k("output"),     k("parameter"), k("state"),   k("behavior"), k("body"),
      k("continuous"), k("bchart"),    k("node"),    k("initial"),  k("transition"),
      k("structure"),  k("static"),    k("link"),    k("override"), k("do"),
      k("entry"),      k("exit"),      k("actions"), k("from"),     k("to"),
      k("after"),      k("when"),      k("guard"),   k("find")};
}

}  // namespace compiler

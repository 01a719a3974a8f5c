// qx30_check <database file>: the warnings the workbench's Check up gives for a compiled project
// (behaviours no node runs, likely mistakes in charts, formulas and functions), each on stderr as "warning: <text>", for
// the command-line road to show before it runs the model. "--help" or "-h" prints the usage.
// Exit code 0 when the project was read (with or without warnings), 1 when it could not be or
// the command line is refused.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "model/classes/bc_chart.h"
#include "model/classes/dc_obj.h"
#include "model/database/qxp_base.h"
#include "platform/cp1251.h"
#include "platform/file.h"
#include "shell/core/ide_base.h"

namespace {

constexpr const char* kUsage =
    "Usage: qx30_check <database file>\n"
    "Prints on stderr, one a line as \"warning: <text>\", the warnings Check up gives for the\n"
    "project: behaviours no node runs, likely mistakes in charts, formulas and functions.\n"
    "Exit code 0 when the project was read, 1 when it could not be.\n";

int Check(const std::string& file) {
  model::TqxlBase base;
  base.SetLibraryPath((std::filesystem::path(model::SystemFolder()) / "Lib").string());
  std::string why;
  bool open = false;
  try {
    open = std::filesystem::is_regular_file(file) && base.StartWork(file, "");
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!open) {
    if (why.empty()) why = platform::FolderGivenText(file);
    std::fprintf(stderr, "qx30_check: %s: cannot be opened%s%s\n", file.c_str(),
                 why.empty() ? "" : ": ", platform::Cp1251ToUtf8(why).c_str());
    return 1;
  }
  int code = 0;
  try {
    base.SetDependence(true);
    const std::vector<model::TIdleBehaviour> idle = model::FindIdleBehaviours(base);
    const std::vector<model::TChartWarning> charts = model::FindLikelyMistakes(base);
    for (const std::string& line : shell::CheckUpWarnings(idle, charts))
      std::fprintf(stderr, "warning: %s\n", platform::Cp1251ToUtf8(line).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx30_check: %s: %s\n", file.c_str(),
                 platform::Cp1251ToUtf8(e.what()).c_str());
    code = 1;
  }
  try {
    base.EndWork(false);
  } catch (const std::exception&) {
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (const std::string& a : args)
    if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "qx30_check: unknown switch \"%s\"\n", a.c_str());
      std::fputs(kUsage, stderr);
      return 1;
    }
  if (args.size() != 1 || args[0].empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  return Check(args[0]);
}

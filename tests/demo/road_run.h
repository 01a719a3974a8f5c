// Running the road (demo/qxl_road.sh) from a test: on a sample text, or on a text the test writes
// into the build tree's tests/road/, with the road's output kept beside the work folder.
#ifndef QX_TESTS_DEMO_ROAD_RUN_H
#define QX_TESTS_DEMO_ROAD_RUN_H

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/runtime/model_results.h"

namespace qxtest {

#define REQUIRE_FPC()                                                        \
  if (!qxtest::FpcFound(QX_FPC)) GTEST_SKIP() << "Free Pascal (fpc) not found: the road is not tested"

struct TRoad {
  int exit_code;
  std::string out, err;
  std::filesystem::path work;
  // The file named by the road's last line "Results: <file>" (run.sh's closing lines may
  // follow it); empty when there is none.
  std::filesystem::path Results() const {
    const std::string key = "\nResults: ";
    const std::string text = "\n" + out;
    const std::size_t at = text.rfind(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
  }
};

// Runs the road on text with its work folder under the build tree's tests/road/<work>.
inline TRoad RunRoad(const std::filesystem::path& text, const std::string& work,
                     const std::string& options = "") {
  namespace fs = std::filesystem;
  TRoad r;
  r.work = fs::path(QX_ROAD_WORK) / work;
  fs::remove_all(r.work);
  const fs::path log = fs::path(QX_ROAD_WORK) / (work + ".log");
  fs::create_directories(log.parent_path());
  r.exit_code = Shell(Quoted(QX_ROAD) + " -b " + Quoted(QX_BUILD_DIR) + " -w " +
                      Quoted(r.work.string()) + " " + options + " " + Quoted(text.string()) +
                      " >" + Quoted(log.string() + ".out") + " 2>" +
                      Quoted(log.string() + ".err"));
  r.out = ReadText(log.string() + ".out");
  r.err = ReadText(log.string() + ".err");
  return r;
}

// Writes text as tests/road/<name>-src/<file>.qxl and, when settings is not empty, settings
// beside it, then runs the road on it with those settings; the work folder is tests/road/<name>.
// `more` holds further options of the road, quoted for the shell.
inline TRoad RunRoadOnText(const std::string& name, const std::string& file,
                           const std::string& text, const std::string& settings = "",
                           const std::string& more = "") {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(QX_ROAD_WORK) / (name + "-src");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / (file + ".qxl")) << text;
  std::string options = more;
  if (!settings.empty()) {
    std::ofstream(dir / "settings.ini") << settings;
    options += " -s " + Quoted((dir / "settings.ini").string());
  }
  return RunRoad(dir / (file + ".qxl"), name, options);
}

// A number as a model text writes it, to the last bit (a whole number gets its ".0").
inline std::string ModelNumber(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  std::string s = buf;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// Runs the model built in work again with settings and "Results=<tag>.csv", env put before it
// on the command line; its standard output and error kept as <tag>.out and <tag>.err beside it.
// The exit code.
inline int RunBuiltModel(const std::filesystem::path& work, const std::string& tag,
                         const std::string& settings, const std::string& env = "") {
  const std::filesystem::path ini = work / (tag + ".ini");
  std::ofstream(ini) << settings << "Results=" << tag << ".csv\n";
  return Shell("cd " + Quoted(work.string()) + " && " + env + " ./model " +
               Quoted("-S" + ini.string()) + " >" + Quoted(tag + ".out") + " 2>" +
               Quoted(tag + ".err"));
}

}  // namespace qxtest

#endif  // QX_TESTS_DEMO_ROAD_RUN_H

// Build time of models with large formulas: one device class whose output is a flat sum of N
// terms (N = 10, 1,000 and 4,000) or a formula nested N levels deep along right operands
// (N = 800), taken from its QXL text through qxlc and qx30_gen, then compiled by Free Pascal
// (runtime/fpc_model.sh) into a fresh units folder, run-time units included. Reports the wall
// time, the CPU time (user and system: the machine may be shared) and the peak resident memory
// of the Pascal compilation against the goals (10 s, 500 MiB); the sum of 10 terms shows what
// any model costs.
//
//   model_formula_bench [--cases sum=N|nest=N[,...]] [--keep <folder>]
//
// Prints one line per figure: ratio|model_formula|<case>|fpc_s|<wall>|goal<10|cpu=<cpu>|- and
// ratio|model_formula|<case>|fpc_mib|<peak>|goal<500|-|-; a case that could not be built prints
// "failed" for its figures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

namespace fs = std::filesystem;

constexpr double kGoalSeconds = 10;
constexpr double kGoalMiB = 500;

using qx_bench::Quoted;

// A project of one device class Dev with parameters a, b and v0..v10 and an output y given by
// `formula`, and a test bench of one instance.
std::string ProjectText(const std::string& formula) {
  std::string params = "      a: double := 0.375;\n      b: double := 0.0625;\n";
  for (int k = 0; k <= 10; ++k) {
    params += "      v" + std::to_string(k) + ": double := " + std::to_string(k + 1) + ".5;\n";
  }
  return "project P is\n  import SysLib;\n\n  device class Dev is\n    parameter\n" + params +
         "    output\n      y: double := 0.0;\n    behavior\n"
         "      continuous behavior class Run is\n      body\n        y = " + formula +
         ";\n      end Run;\n      bchart class main extends super.main is\n      body\n"
         "        node Running do Run;\n        transition Start from Init to Running;\n"
         "      end main;\n  end Dev;\n\n  structure\n    static d: Dev;\nend P;\n";
}

// a+a-b+a+a-b...: n terms added left to right.
std::string FlatSum(int n) {
  std::string s = "a";
  for (int k = 1; k < n; ++k) s += k % 3 == 0 ? "-b" : "+a";
  return s;
}

// v1+(v2*(v3-(v4/(...v0)))): n levels along right operands.
std::string Nested(int n) {
  static const char* const kOps[] = {"+", "*", "-", "/"};
  std::string s;
  for (int k = 0; k < n; ++k) s += "v" + std::to_string(1 + k % 10) + kOps[k % 4] + "(";
  return s + "v0" + std::string(static_cast<std::size_t>(n), ')');
}

struct TRun {
  bool ok = false;
  double wall = 0;
  double cpu = 0;
  double peakMiB = 0;
};

// Runs `command` through the shell; the figures include every process it waits for.
TRun Measure(const std::string& command) {
  TRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return run;
}

// Generates the case's model in `dir` and compiles it; false when a step failed.
bool RunCase(const fs::path& dir, const std::string& name, const std::string& formula) {
  fs::create_directories(dir);
  std::ofstream(dir / "f.qxl") << ProjectText(formula);
  const std::string env = "QX_BATCH=1 QX_SYS=" + Quoted(QX_BUILD_DIR) +
                          " QX_CONFIG_HOME=" + Quoted(dir.string()) + " ";
  const std::string bin = std::string(QX_BUILD_DIR) + "/Bin/";
  const std::string log = Quoted((dir / "build.log").string());
  const std::string generate = env + Quoted(bin + "qxlc") + " " +
                               Quoted("/M" + (dir / "f.qxl").string()) + " >" + log +
                               " 2>&1 && " + env + Quoted(bin + "qx30_gen") + " " +
                               Quoted((dir / "f.qxl.qxb").string()) + " no >>" + log + " 2>&1";
  if (std::system(generate.c_str()) != 0) {
    std::fprintf(stderr, "%s: not generated (see %s)\n", name.c_str(), log.c_str());
    return false;
  }
  fs::remove_all(dir / "units");
  const TRun r = Measure(Quoted(QX_FPC_MODEL) + " " + Quoted(QX_BUILD_DIR) + " " +
                         Quoted(dir.string()) + " >>" + log + " 2>&1");
  if (!r.ok) {
    std::fprintf(stderr, "%s: not compiled (see %s)\n", name.c_str(), log.c_str());
    return false;
  }
  std::fprintf(stderr, "%-10s fpc %8.2f s wall %8.2f s cpu %8.1f MiB\n", name.c_str(), r.wall,
               r.cpu, r.peakMiB);
  std::printf("ratio|model_formula|%s|fpc_s|%.3g|goal<%g|cpu=%.3g|-\n", name.c_str(), r.wall,
              kGoalSeconds, r.cpu);
  std::printf("ratio|model_formula|%s|fpc_mib|%.4g|goal<%g|-|-\n", name.c_str(), r.peakMiB,
              kGoalMiB);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cases = "sum=10,sum=1000,sum=4000,nest=800";
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cases" && i + 1 < argc) {
      cases = argv[++i];
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a.rfind("--benchmark", 0) == 0) {
      // Arguments meant for the Google Benchmark programs are ignored.
    } else {
      std::fprintf(stderr,
                   "usage: model_formula_bench [--cases sum=N|nest=N[,...]] [--keep <folder>]\n");
      return 1;
    }
  }
  qx_bench::TBenchDir tmp("qx_formula_bench");
  const fs::path root = keep.empty() ? fs::path(tmp.File("cases")) : fs::path(keep);
  bool all = true;
  std::stringstream in(cases);
  for (std::string item; std::getline(in, item, ',');) {
    const std::size_t eq = item.find('=');
    const std::string kind = item.substr(0, eq);
    const int n = eq == std::string::npos ? 0 : std::atoi(item.c_str() + eq + 1);
    if ((kind != "sum" && kind != "nest") || n < 1) {
      std::fprintf(stderr, "model_formula_bench: unknown case \"%s\"\n", item.c_str());
      return 1;
    }
    const std::string formula = kind == "sum" ? FlatSum(n) : Nested(n);
    if (!RunCase(root / item, item, formula)) {
      std::printf("ratio|model_formula|%s|fpc_s|failed|goal<%g|-|-\n", item.c_str(), kGoalSeconds);
      all = false;
    }
  }
  return all ? 0 : 1;
}

// Compile speed of the language compiler: generated projects of 100, 1,000 and 10,000 device
// classes (a few parameters, inputs, outputs and states each, a continuous behaviour with its
// equations, a main chart, and a structure of instances of earlier classes joined by links)
// compiled by the real program qxlc in batch mode. Reports the wall time, the CPU time (user and
// system: the machine may be shared) and the peak resident memory of each compilation, and how
// long qxlc takes to stop after SIGINT in each stage of a compilation: a first run writes when
// its stages start (QX_STAGE_LOG), later runs are interrupted in the middle of each stage and at
// points spread over the whole, and every answer counts for the stage its SIGINT fell in.
//
//   qxlc_bench [--classes N[,N...]] [--runs R] [--no-cancel] [--keep <folder>]
//
// Prints one line per figure: ratio|qxlc_compile|classes=N|<measure>|<value>|-|-|-
// (no comparator), after a readable table on stderr. The cancel figures are cancel_s (the
// slowest answer) and cancel_s:<stage> for each stage a SIGINT fell in.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The QXL text of a project of `classes` device classes. Class Ck has parameters a and b, an
// input u, outputs y and z, a state x, a continuous behaviour with two equations (one
// differential, one algebraic) and a main chart running it; from the third class on, its
// structure holds two instances of the two classes before it, fed from its input, one feeding
// the other. The test bench holds one instance of each of the last ten classes.
std::string ProjectText(int classes) {
  std::ostringstream t;
  t << "project Bench is\n  import SysLib;\n\n  constant\n    g0: double := 1.5; -- a constant\n"
       "    n0: integer := 3;\n\n"
       "  function twice(x: double) return double is\n  begin\n    return 2*x;\n  end twice;\n\n";
  for (int k = 0; k < classes; ++k) {
    const std::string c = "C" + std::to_string(k);
    t << "  device class " << c << " is\n    -- class " << k << " of the benchmark\n"
      << "    parameter\n      a: double := " << (k % 7) + 1 << ".0;\n      b: double := g0;\n"
      << "    input\n      u: double := 0.0;\n"
      << "    output\n      y: double := 0.0;\n      z: double := 0.0;\n"
      << "    state\n      x: double := 1.0; -- the state\n"
      << "    behavior\n      continuous behavior class Run is\n      body\n"
      << "        d( x )/dt = -a*x + u;\n        y = twice(x) + b;\n      end Run;\n"
      << "      bchart class main extends super.main is\n      body\n"
      << "        node Running do Run;\n        transition Start from Init to Running;\n"
      << "      end main;\n";
    if (k >= 2) {
      const std::string p1 = "C" + std::to_string(k - 1);
      const std::string p2 = "C" + std::to_string(k - 2);
      t << "    structure\n      static i1: " << p1 << "(a=2.0);\n      static i2: " << p2
        << ";\n      link L1 from u to i1.u;\n      link L2 from i1.y to i2.u;\n"
        << "      link L3 from i2.y to z;\n";
    }
    t << "  end " << c << ";\n\n";
  }
  t << "  structure\n";
  for (int k = std::max(0, classes - 10); k < classes; ++k) {
    t << "    static b" << k << ": C" << k << ";\n";
  }
  t << "end Bench;\n";
  return t.str();
}

struct TRun {
  bool ok = false;           // ended by itself with `code`
  int code = -1;             // exit code
  double seconds = 0.0;      // wall time from start to exit
  double cpuSeconds = 0.0;   // user and system time of the child
  double maxRssMiB = 0.0;    // peak resident memory of the child
  double cancelSeconds = 0;  // from SIGINT to exit, when one was sent
  std::string stage;         // the stage SIGINT fell in (from the stage log), when known
};

double SteadySeconds(Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The stage log qxlc writes: "<steady-clock seconds> <stage>" per stage, in order.
std::vector<std::pair<double, std::string>> ReadStages(const std::string& path) {
  std::vector<std::pair<double, std::string>> stages;
  std::ifstream in(path);
  double at = 0;
  std::string name;
  while (in >> at >> name) stages.emplace_back(at, name);
  return stages;
}

// Runs qxlc in batch mode on `text` in `dir`; with `interruptAfter` >= 0, sends SIGINT that many
// seconds after the start (when it is still running). `stages`, when given, receives the start
// of each stage in seconds from the start of the run.
TRun RunQxlc(const std::string& qxlc, const std::string& sys, const std::string& dir,
             const std::string& text, double interruptAfter,
             std::vector<std::pair<double, std::string>>* stages = nullptr) {
  TRun run;
  const std::string stageLog = dir + "/stages.log";
  std::remove(stageLog.c_str());
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("QX_BATCH", "1", 1);
    setenv("QX_SYS", sys.c_str(), 1);
    setenv("QX_CONFIG_HOME", (dir + "/cfg").c_str(), 1);
    setenv("QX_STAGE_LOG", stageLog.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string m = "/M" + text;
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    execl(qxlc.c_str(), qxlc.c_str(), m.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto start = Clock::now();
  Clock::time_point signalled{};
  bool sent = false;
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (!sent && interruptAfter >= 0 && elapsed >= interruptAfter) {
      kill(pid, SIGINT);
      signalled = Clock::now();
      sent = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const auto end = Clock::now();
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.ok = WIFEXITED(status);
  run.code = run.ok ? WEXITSTATUS(status) : -1;
  // SIGINT before the program set its handler (while it loads) ends it as a cancel would.
  if (sent && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
    run.ok = true;
    run.code = 2;
  }
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.maxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  if (sent) run.cancelSeconds = std::chrono::duration<double>(end - signalled).count();
  const auto log = ReadStages(stageLog);
  if (stages != nullptr) {
    stages->clear();
    for (const auto& [at, name] : log) stages->emplace_back(at - SteadySeconds(start), name);
  }
  if (sent) {
    run.stage = "before-start";
    for (const auto& [at, name] : log) {
      if (at <= SteadySeconds(signalled)) run.stage = name;
    }
  }
  return run;
}

std::vector<int> ParseList(const std::string& s) {
  std::vector<int> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
  return out;
}

void Figure(int classes, const char* measure, double value) {
  std::printf("ratio|qxlc_compile|classes=%d|%s|%.3g|-|-|-\n", classes, measure, value);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {100, 1000, 10000};
  int runs = 3;
  bool cancel = true;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--classes" && i + 1 < argc) {
      sizes = ParseList(argv[++i]);
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--no-cancel") {
      cancel = false;
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: qxlc_bench [--classes N[,N...]] [--runs R] [--no-cancel] [--keep <folder>]\n");
      return 0;
    } else {
      std::fprintf(stderr, "qxlc_bench: unknown argument %s\n", a.c_str());
      return 1;
    }
  }
  const std::string qxlc = QX_QXLC_PROGRAM;
  const std::string sys = fs::path(QX_LIB_DIR).parent_path().string();
  const fs::path dir = keep.empty() ? fs::temp_directory_path() /
                                          ("qxlc_bench" + std::to_string(getpid()))
                                    : fs::path(keep);
  fs::create_directories(dir / "cfg");
  int failures = 0;
  for (int n : sizes) {
    const std::string name = "bench" + std::to_string(n) + ".qxl";
    {
      std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
      out << ProjectText(n);
    }
    std::vector<double> times;
    std::vector<double> cpu;
    double rss = 0.0;
    for (int r = 0; r < runs; ++r) {
      const TRun run = RunQxlc(qxlc, sys, dir.string(), name, -1);
      if (!run.ok || run.code != 0) {
        std::fprintf(stderr, "qxlc failed on %d classes (exit %d)\n", n, run.code);
        ++failures;
        break;
      }
      times.push_back(run.seconds);
      cpu.push_back(run.cpuSeconds);
      rss = std::max(rss, run.maxRssMiB);
      fs::remove(dir / (name + ".qxb"));
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    const double median = times[times.size() / 2];
    std::fprintf(stderr, "%6d classes: %8.3f s wall, %8.3f s CPU (medians of %zu), peak %.1f MiB\n",
                 n, median, cpu[cpu.size() / 2], times.size(), rss);
    Figure(n, "time_s", median);
    Figure(n, "cpu_s", cpu[cpu.size() / 2]);
    Figure(n, "peak_rss_mib", rss);
    if (!cancel) continue;
    // SIGINT in the middle of each stage of a traced run and at a spread of points of the whole:
    // the slowest answer, and the slowest in each stage.
    std::vector<std::pair<double, std::string>> stages;
    RunQxlc(qxlc, sys, dir.string(), name, -1, &stages);
    fs::remove(dir / (name + ".qxb"));
    std::vector<double> points;
    for (std::size_t i = 0; i + 1 < stages.size(); ++i) {
      points.push_back((stages[i].first + stages[i + 1].first) / 2);
    }
    for (double at : {0.05, 0.2, 0.4, 0.6, 0.75, 0.9, 0.97}) points.push_back(median * at);
    std::sort(points.begin(), points.end());
    double worst = 0.0;
    std::map<std::string, double> worstByStage;
    for (double at : points) {
      const TRun run = RunQxlc(qxlc, sys, dir.string(), name, at);
      if (run.ok && run.code == 2) {
        worst = std::max(worst, run.cancelSeconds);
        double& w = worstByStage[run.stage];
        w = std::max(w, run.cancelSeconds);
      } else if (!(run.ok && run.code == 0)) {  // finished first: nothing to measure
        std::fprintf(stderr, "qxlc gave exit %d after SIGINT at %.3f s\n", run.code, at);
        ++failures;
      }
      fs::remove(dir / (name + ".qxb"));
    }
    for (std::size_t i = 0; i < stages.size(); ++i) {
      const double length = i + 1 < stages.size() ? stages[i + 1].first - stages[i].first : 0.0;
      const auto w = worstByStage.find(stages[i].second);
      std::fprintf(stderr, "%6d classes: stage %-20s at %7.3f s, %7.3f s long", n,
                   stages[i].second.c_str(), stages[i].first, length);
      if (w != worstByStage.end()) std::fprintf(stderr, ", cancel heard within %.3f s", w->second);
      std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "%6d classes: cancel heard within %.3f s\n", n, worst);
    Figure(n, "cancel_s", worst);
    for (const auto& [stage, w] : worstByStage) {
      Figure(n, ("cancel_s:" + stage).c_str(), w);
    }
  }
  if (keep.empty()) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return failures == 0 ? 0 : 1;
}

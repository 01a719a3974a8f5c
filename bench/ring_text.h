// The QXL text of a ring of n coupled oscillators, started with one or with every one displaced:
// x' = v, v' = -k x + c (l - 2x + r) with k = 1, c = 0.5, and l and r the neighbours' x over links. Taken
// through the road by model_ring_cvode_bench and by the slow road tests.
#ifndef QX_BENCH_RING_TEXT_H
#define QX_BENCH_RING_TEXT_H

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace qx_bench {

// How the ring starts: only the first oscillator displaced (a = 1, the rest at rest), or every
// oscillator displaced by two waves round the ring (RingWaveStart), whose exact motion RingExact
// gives, so that every value of the results is a number of its own and the error is known.
enum class TRingStart { First, Waves };

constexpr double kRingSpring = 1.0, kRingCoupling = 0.5;

// The displacement of oscillator i of n at the start of the waves:
// a_i = cos(2 pi i / n) + 0.5 sin(4 pi i / n).
inline double RingWaveStart(int n, int i) {
  const double th = 2 * std::numbers::pi * i / n;
  return std::cos(th) + 0.5 * std::sin(2 * th);
}

// The exact x and v of oscillator i of n at time t after the waves' start: each wave
// cos(m th_i + phi) is a mode of the ring oscillating at w_m = sqrt(k + 2 c (1 - cos(2 pi m / n))).
inline void RingExact(int n, int i, double t, double* x, double* v) {
  const double th = 2 * std::numbers::pi * i / n;
  const double w1 = std::sqrt(kRingSpring + 2 * kRingCoupling * (1 - std::cos(2 * std::numbers::pi / n)));
  const double w2 = std::sqrt(kRingSpring + 2 * kRingCoupling * (1 - std::cos(4 * std::numbers::pi / n)));
  const double a1 = std::cos(th), a2 = 0.5 * std::sin(2 * th);
  *x = a1 * std::cos(w1 * t) + a2 * std::cos(w2 * t);
  *v = -a1 * w1 * std::sin(w1 * t) - a2 * w2 * std::sin(w2 * t);
}

// The actual parameter that starts oscillator i of n: "a=<displacement>", or "" when it starts
// at rest.
inline std::string RingStartValue(int n, int i, TRingStart start) {
  if (start == TRingStart::Waves) {
    char a[40];
    std::snprintf(a, sizeof a, "a=%.17g", RingWaveStart(n, i));
    return a;
  }
  return i == 0 ? "a=1.0" : "";
}

inline std::string RingOscText() {
  return "  device class Osc is\n    parameter\n"
         "      a: double := 0.0;\n      k: double := 1.0;\n      c: double := 0.5;\n"
         "    input\n      l: double := 0.0;\n      r: double := 0.0;\n    output\n"
         "      x: double := a;\n    state\n      v: double := 0.0;\n    behavior\n"
         "      continuous behavior class Move is\n      body\n        d( x )/dt = v;\n"
         "        d( v )/dt = -k*x + c*(l - 2*x + r);\n      end Move;\n"
         "      bchart class main extends super.main is\n      body\n        node Running do Move;\n"
         "        transition Start from Init to Running;\n      end main;\n  end Osc;\n\n";
}

// The ring with every oscillator an instance of the test bench ("o<i>"; at most 32,767
// oscillators, a structure holding at most 65,535 links).
inline std::string RingText(int n, TRingStart start = TRingStart::First) {
  std::string t = "project Ring is\n  import SysLib;\n\n" + RingOscText() + "  structure\n";
  for (int i = 0; i < n; ++i) {
    const std::string actual = RingStartValue(n, i, start);
    t += "    static o" + std::to_string(i) + ": Osc" + (actual.empty() ? "" : "(" + actual + ")") +
         ";\n";
  }
  for (int i = 0; i < n; ++i) {
    const std::string a = std::to_string(i), b = std::to_string((i + 1) % n);
    t += "    link L" + a + " from o" + a + ".x to o" + b + ".l;\n";
    t += "    link R" + a + " from o" + b + ".x to o" + a + ".r;\n";
  }
  return t + "end Ring;\n";
}

// The same ring of n = m x s oscillators started with the waves, built of m segments of s
// (s >= 2): a device class Seg holds s oscillators joined in a row ("o<k>"), takes the outer
// neighbours' x at its inputs l and r and gives its first and last oscillator's x at its outputs
// xf and xl; the test bench joins the segments "s<j>" in a ring. Oscillator i of the flat ring
// is "s<i / s>.o<i % s>", with the same equations and so the same exact motion; a segment
// computes its oscillators' start (RingWaveStart) from its parameter base = j x s, so that the
// test bench gives one value per segment rather than one per oscillator.
inline std::string RingSegmentText(int n, int s) {
  const int m = n / s;
  const std::string total = std::to_string(n);
  std::string t = "project Ring is\n  import SysLib;\n\n" + RingOscText() +
                  "  device class Seg is\n    parameter\n      base: double := 0.0;\n"
                  "    input\n      l: double := 0.0;\n      r: double := 0.0;\n    output\n"
                  "      xf: double := 0.0;\n      xl: double := 0.0;\n    structure\n";
  for (int k = 0; k < s; ++k) {
    const std::string o = std::to_string(k), i = "(base+" + o + ")";
    t += "      static o" + o + ": Osc(a=cos(2*pi*" + i + "/" + total + ")+0.5*sin(2*(2*pi*" + i +
         "/" + total + ")));\n";
  }
  for (int k = 0; k + 1 < s; ++k) {
    const std::string a = std::to_string(k), b = std::to_string(k + 1);
    t += "      link L" + a + " from o" + a + ".x to o" + b + ".l;\n";
    t += "      link R" + a + " from o" + b + ".x to o" + a + ".r;\n";
  }
  const std::string last = std::to_string(s - 1);
  t += "      link InL from l to o0.l;\n      link InR from r to o" + last + ".r;\n";
  t += "      link OutF from o0.x to xf;\n      link OutL from o" + last + ".x to xl;\n";
  t += "  end Seg;\n\n  structure\n";
  for (int j = 0; j < m; ++j)
    t += "    static s" + std::to_string(j) + ": Seg(base=" + std::to_string(j * s) + ".0);\n";
  for (int j = 0; j < m; ++j) {
    const std::string a = std::to_string(j), b = std::to_string((j + 1) % m);
    t += "    link L" + a + " from s" + a + ".xl to s" + b + ".l;\n";
    t += "    link R" + a + " from s" + b + ".xf to s" + a + ".r;\n";
  }
  return t + "end Ring;\n";
}

// The ring of n oscillators started with the waves, each oscillator also keeping a clock s
// (d(s)/dt = rate, 1) and a watched transition Kick from its node Running to a node Kicked (the same
// motion) when s >= at, whose actions add dv to its v. With Fire, oscillator i's event falls at
// at = span x (i + 0.5) / events, so that the first `events` oscillators each fire once within
// the span at times of their own and every other one is watched at a time of its own after it;
// without, every at lies far past any run (the transitions are watched but never fire).
inline std::string EventRingText(int n, int events, double span, bool fire, double dv = 0.01) {
  char num[40];
  std::snprintf(num, sizeof num, "%.17g", dv);
  std::string t =
      "project Ring is\n  import SysLib;\n\n"
      "  device class Osc is\n    parameter\n"
      "      a: double := 0.0;\n      k: double := 1.0;\n      c: double := 0.5;\n"
      "      at: double := 1.0e30;\n      rate: double := 1.0;\n"
      "    input\n      l: double := 0.0;\n      r: double := 0.0;\n    output\n"
      "      x: double := a;\n    state\n      v: double := 0.0;\n      s: double := 0.0;\n"
      "    behavior\n"
      "      continuous behavior class Move is\n      body\n        d( x )/dt = v;\n"
      "        d( v )/dt = -k*x + c*(l - 2*x + r);\n        d( s )/dt = rate;\n      end Move;\n"
      "      bchart class main extends super.main is\n      body\n        node Running do Move;\n"
      "        node Kicked do Move;\n"
      "        transition Start from Init to Running;\n"
      "        transition Kick from Running to Kicked when s >= at actions {v := v + " +
      std::string(num) + ";};\n      end main;\n  end Osc;\n\n  structure\n";
  for (int i = 0; i < n; ++i) {
    std::string actual = RingStartValue(n, i, TRingStart::Waves);
    if (fire) {
      std::snprintf(num, sizeof num, "%.17g", span * (i + 0.5) / events);
      actual += std::string(", at=") + num;
    }
    t += "    static o" + std::to_string(i) + ": Osc(" + actual + ");\n";
  }
  for (int i = 0; i < n; ++i) {
    const std::string a = std::to_string(i), b = std::to_string((i + 1) % n);
    t += "    link L" + a + " from o" + a + ".x to o" + b + ".l;\n";
    t += "    link R" + a + " from o" + b + ".x to o" + a + ".r;\n";
  }
  return t + "end Ring;\n";
}

// EventRingText with each instance's event an instant of equality that stays watched after it:
// the transition fires when s = at (at the same times as s >= at does) and leads back to the
// node it leaves.
inline std::string EqualityEventRingText(int n, int events, double span, bool fire,
                                         double dv = 0.01) {
  std::string t = EventRingText(n, events, span, fire, dv);
  const std::string order = "from Running to Kicked when s >= at";
  t.replace(t.find(order), order.size(), "from Running to Running when s = at");
  return t;
}

// EventRingText without its transition Kick: the same states, clocks and columns, nothing watched,
// the model an event run is measured against.
inline std::string ClockRingText(int n) {
  std::string t = EventRingText(n, 1, 1.0, false);
  const std::size_t at = t.find("        transition Kick ");
  t.erase(at, t.find('\n', at) + 1 - at);
  return t;
}

// The build folder of the events benchmarks' road 0 (`this_build`) and road 1 (the folder
// QX_EVENTS_BEFORE names, an older road run beside it); empty when not given.
inline std::string EventsRoadBuild(int road, const char* this_build) {
  if (road == 0) return this_build;
  const char* before = std::getenv("QX_EVENTS_BEFORE");
  return before != nullptr ? before : "";
}

// The search of a step for the windows of watched conditions by bounds, on (the model's own way)
// or off for measurement (QX_EVENT_BOUNDS=0 in the model's environment: the conditions are
// sampled at points of the step alone), for figures with and without bounds side by side. The
// switch holds for the models run while the object lives; the variable is put back as it was.
class TEventBounds {
 public:
  explicit TEventBounds(bool on) {
    const char* was = std::getenv("QX_EVENT_BOUNDS");
    had_ = was != nullptr;
    if (had_) was_ = was;
    if (on)
      ::unsetenv("QX_EVENT_BOUNDS");
    else
      ::setenv("QX_EVENT_BOUNDS", "0", 1);
  }
  ~TEventBounds() {
    if (had_)
      ::setenv("QX_EVENT_BOUNDS", was_.c_str(), 1);
    else
      ::unsetenv("QX_EVENT_BOUNDS");
  }
  TEventBounds(const TEventBounds&) = delete;
  TEventBounds& operator=(const TEventBounds&) = delete;

 private:
  bool had_ = false;  // QX_EVENT_BOUNDS was set before
  std::string was_;   // its value then
};

// The machine's load average over 1, 5 and 15 minutes as /proc/loadavg gives it ("?" when it
// cannot be read), printed beside figures taken by the clock.
inline std::string LoadAverage() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "?";
  double a = 0, b = 0, c = 0;
  const int got = std::fscanf(f, "%lf %lf %lf", &a, &b, &c);
  std::fclose(f);
  if (got != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
  return text;
}

// What one run of the model built in a folder reported ("Simulated to t=...: <steps> steps,
// <evaluations> evaluations, <seconds> s ..."): RunModelFolder runs ./model there; false when the
// run failed or printed no such line, `out` then holding what it printed.
struct TModelRun {
  long long steps = 0, evals = 0;
  double seconds = 0;
};
inline bool RunModelFolder(const std::string& dir, TModelRun* run, std::string* out) {
  std::string quoted = "'";
  for (char c : dir) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string cmd = "cd " + quoted + "' && ./model";
  FILE* p = popen(cmd.c_str(), "r");
  char line[512] = {0};
  out->clear();
  while (p && std::fgets(line, sizeof line, p)) *out += line;
  const int rc = p ? pclose(p) : -1;
  double t = 0;
  return rc == 0 && std::sscanf(out->c_str(), "Simulated to t=%lf: %lld steps, %lld evaluations, %lf s",
                                &t, &run->steps, &run->evals, &run->seconds) == 4;
}

// Runs the model built in `dir` once for each iteration of a benchmark's state (benchmark::State,
// taken as a template so that this header needs no benchmark library), each run's time the
// iteration's; *mean := the mean of the runs. False, the state skipped with what the run
// printed, when a run fails.
template <class State>
bool TimeModelRuns(State& state, const std::string& dir, TModelRun* mean) {
  TModelRun total;
  for (auto _ : state) {
    TModelRun run;
    std::string out;
    if (!RunModelFolder(dir, &run, &out)) {
      state.SkipWithError(("model run failed: " + out).c_str());
      return false;
    }
    total.steps += run.steps;
    total.evals += run.evals;
    total.seconds += run.seconds;
    state.SetIterationTime(run.seconds);
  }
  const double it = static_cast<double>(state.iterations());
  mean->steps = std::llround(static_cast<double>(total.steps) / it);
  mean->evals = std::llround(static_cast<double>(total.evals) / it);
  mean->seconds = total.seconds / it;
  return true;
}

// What the ring benchmarks measure and derive from their runs.

// The CPU time (user and system, seconds) of this process's children that have ended and been
// waited for: its growth across a child's run is that child's CPU time.
inline double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The growth of a time per doubling of the size: t2 at n2 over t1 at n1, taken to the power that
// makes a step from n1 to n2 as many doublings as it holds (a step from 1,000 to 10,000 is 3.32
// doublings). NaN unless both times are positive and n2 > n1 > 0.
inline double GrowthPerDoubling(double t1, double t2, double n1, double n2) {
  if (!(t1 > 0) || !(t2 > 0) || !(n1 > 0) || !(n2 > n1)) return NAN;
  return std::pow(t2 / t1, std::log(2.0) / std::log(n2 / n1));
}

// The least, the middle and the largest of a set of values (the mean of the middle two for an
// even count); NaN for all three when the set is empty.
struct TSpread {
  double min = NAN, median = NAN, max = NAN;
};
inline TSpread Spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2,
          values.back()};
}

// The loosest scale of an integrator's tolerances whose error is no larger than `target`:
// errorAt(f) runs it with both tolerances scaled by f and gives its error. When f = 1 is within
// the target the scale is doubled while the error stays within it; else the scale goes down a
// ladder of four rungs a halving (2^(-1/4) each) to the first rung within the target, as an
// integrator's error need not fall with its tolerance (one rung may be within where the halving
// below it is not); at most `halvings` either way. The step between the last scale within the
// target and the one beyond it is then halved on a logarithmic scale, two or four times, so that
// the scale is found within a factor of 2^(1/16) (about 4 %). `ok` is false, with the last scale
// tried, when no scale tried came within the target.
struct TToleranceMatch {
  double factor = 1, error = NAN;
  bool ok = false;
};
template <class ErrorAt>
TToleranceMatch LoosestTolerance(ErrorAt errorAt, double target, int halvings = 24) {
  constexpr int kRungs = 4;
  TToleranceMatch m;
  m.error = errorAt(m.factor);
  double beyond = 0;
  int refinements = 4;
  if (m.error <= target) {
    for (int k = 0; k < halvings; ++k) {
      const double e = errorAt(2 * m.factor);
      if (!(e <= target)) {
        beyond = 2 * m.factor;
        break;
      }
      m.factor *= 2;
      m.error = e;
    }
  } else {
    for (int k = 1; k <= halvings * kRungs && !(m.error <= target); ++k) {
      beyond = m.factor;
      m.factor = std::exp2(-static_cast<double>(k) / kRungs);
      m.error = errorAt(m.factor);
    }
    if (!(m.error <= target)) return m;
    refinements = 2;
  }
  m.ok = true;
  for (int k = 0; k < refinements && beyond > 0; ++k) {
    const double mid = std::sqrt(m.factor * beyond), e = errorAt(mid);
    if (e <= target) {
      m.factor = mid;
      m.error = e;
    } else {
      beyond = mid;
    }
  }
  return m;
}

}  // namespace qx_bench

#endif  // QX_BENCH_RING_TEXT_H

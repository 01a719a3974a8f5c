// The QXL text of a ring of n coupled oscillators, started with one or with every one displaced:
// x' = v, v' = -k x + c (l - 2x + r) with k = 1, c = 0.5, and l and r the neighbours' x over links. Taken
// through the road by model_ring_cvode_bench and by the slow road tests.
#ifndef QX_BENCH_RING_TEXT_H
#define QX_BENCH_RING_TEXT_H

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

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

}  // namespace qx_bench

#endif  // QX_BENCH_RING_TEXT_H

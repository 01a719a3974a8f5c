// Events of hybrid models taken through the whole road (qxlc, qx30_gen, the Pascal compiler, the
// model), their times checked against closed forms: a ball between a floor and a ceiling whose
// flights the integrator follows exactly, so that its steps grow past the moments a guard holds,
// and a randomised trial of flights, decays, growths and timers, many instances to a project,
// each project run at three tolerances through its settings without being built again; and a
// randomised trial of conditions whose windows lie between any fixed points of a step (fast
// shafts, dead zones, narrow peaks, quartic touches), each window found at its time.
//
// QX_EVENT_TRIAL=full runs the trials at their full size (12 projects of 20 models, and four
// rounds of the windows' families); the suite runs a seeded short form. QX_EVENT_TRIAL_SEED
// chooses another seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/ring_text.h"
#include "tests/demo/road_run.h"

namespace {

namespace fs = std::filesystem;
using qxtest::Quoted;
using qxtest::ReadResults;
using qxtest::ReadText;
using qxtest::RunRoadOnText;
using qxtest::Shell;
using qxtest::TResults;

constexpr auto* Num = &qxtest::ModelNumber;

// ---- closed forms ---------------------------------------------------------------------------

// A flight y' = v, v' = -g from (y, v) between the floor 0 and the ceiling H: the time to the next
// wall and whether it is the ceiling. The ceiling is met when the flight rises to it.
struct TWallHit {
  double s;
  bool ceiling;
};

TWallHit NextWall(double y, double v, double H, double g) {
  if (v > 0 && y < H && y + v * v / (2 * g) >= H) {
    const double d = v * v - 2 * g * (H - y);
    return {2 * (H - y) / (v + std::sqrt(std::max(0.0, d))), true};
  }
  const double disc = std::sqrt(v * v + 2 * g * y);
  return {v >= 0 ? (v + disc) / g : 2 * y / (disc - v), false};
}

// The instants at which the series of the run's rows shows the counter n of one instance stepping
// up (the time of the row before and of the row after), with the values after it.
struct TFound {
  double t;
  std::size_t after;  // the row after the event
};

std::vector<TFound> Events(const TResults& r, const std::vector<double>& n) {
  std::vector<TFound> out;
  const auto time = r.Values("time");
  for (std::size_t k = 1; k < n.size(); ++k) {
    if (n[k] != n[k - 1]) out.push_back({time[k], k});
  }
  return out;
}

// ---- the models -------------------------------------------------------------------------------

// The textual forms of the two walls' conditions: the same events written with and, guard,
// brackets and not; with equality (=, not <>), which holds only at the instant of the wall;
// with abs and max, whose formulas change form on the way; and with a function choosing by a
// comparison in its argument.
const char* const kCeiling[] = {"when y >= H and v > 0.0",
                                "when y >= H guard v > 0.0",
                                "when (y >= H) and (v > 0.0)",
                                "when not (y < H) and not (v <= 0.0)",
                                "guard (y >= H) and v > 0.0",
                                "when y = H and v > 0.0",
                                "when max(y, 0.0) >= H and v > 0.0",
                                "when not (y <> H) guard v > 0.0",
                                "when abs(y - H/2.0) >= H/2.0 and v > 0.0 and y > H/2.0"};
const char* const kFloor[] = {"when y <= 0.0 and v < 0.0",
                              "when y <= 0.0 guard v < 0.0",
                              "when ((y <= 0.0) and (v < 0.0))",
                              "when not (y > 0.0 or v >= 0.0)",
                              "guard y <= 0.0 and (v < 0.0)",
                              "when y = 0.0 and v < 0.0",
                              "when pick(v < 0.0, y, 1.0) <= 0.0",
                              "when max(y, v) <= 0.0 and v < 0.0",
                              "when y - abs(y) < 0.0 guard v < 0.0"};
constexpr int kForms = 9;

// A function choosing between two values by a condition given as its argument.
const char* const kPick =
    "  function pick(c: boolean; a, b: double) return double is\n  begin\n"
    "    if c then\n      return a;\n    else\n      return b;\n    end if;\n  end pick;\n\n";

std::string WallsClass(int form) {
  const std::string name = "Walls" + std::to_string(form);
  return "  device class " + name +
         " is\n"
         "    parameter H: double := 3.0; e: double := 0.9; g: double := 9.81;\n"
         "      y0: double := 1.0; v0: double := 8.0;\n"
         "    output y: double := 0.0;\n"
         "    state v: double := 0.0; n: integer := 0;\n"
         "    behavior\n"
         "      continuous behavior class Fly is body d( y )/dt = v; d( v )/dt = -g; end Fly;\n"
         "      bchart class main extends super.main is\n      body\n"
         "        node Flying do Fly;\n"
         "        transition Start from Init to Flying actions {y := y0; v := v0;};\n"
         "        transition Ceiling from Flying to Flying " +
         kCeiling[form] +
         " actions {v := -e*v; n := n + 1;};\n"
         "        transition Floor from Flying to Flying " +
         kFloor[form] +
         " actions {v := -e*v; n := n + 1;};\n"
         "      end main;\n  end " +
         name + ";\n\n";
}

const char* const kOtherClasses =
    "  device class Decay is\n"
    "    parameter k: double := 1.0; x0: double := 1.0; L: double := 0.5;\n"
    "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Fall is body d( x )/dt = -k*x; end Fall;\n"
    "      bchart class main extends super.main is\n      body\n        node Run do Fall;\n"
    "        transition Start from Init to Run actions {x := x0;};\n"
    "        transition Low from Run to Run when x <= L actions {x := x0; n := n + 1;};\n"
    "      end main;\n  end Decay;\n\n"
    "  device class Growth is\n"
    "    parameter k: double := 1.0; x0: double := 1.0; U: double := 2.0;\n"
    "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Rise is body d( x )/dt = k*x; end Rise;\n"
    "      bchart class main extends super.main is\n      body\n        node Run do Rise;\n"
    "        transition Start from Init to Run actions {x := x0;};\n"
    "        transition High from Run to Run when (x >= U) actions {x := x0; n := n + 1;};\n"
    "      end main;\n  end Growth;\n\n"
    "  device class DecayAt is\n"
    "    parameter k: double := 1.0; x0: double := 1.0; L: double := 0.5;\n"
    "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Fall is body d( x )/dt = -k*x; end Fall;\n"
    "      bchart class main extends super.main is\n      body\n        node Run do Fall;\n"
    "        transition Start from Init to Run actions {x := x0;};\n"
    "        transition Low from Run to Run when x = L actions {x := x0; n := n + 1;};\n"
    "      end main;\n  end DecayAt;\n\n"
    "  device class GrowthAt is\n"
    "    parameter k: double := 1.0; x0: double := 1.0; U: double := 2.0;\n"
    "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Rise is body d( x )/dt = k*x; end Rise;\n"
    "      bchart class main extends super.main is\n      body\n        node Run do Rise;\n"
    "        transition Start from Init to Run actions {x := x0;};\n"
    "        transition High from Run to Run when max(x, 0.5*U) >= U actions {x := x0; n := n + 1;};\n"
    "      end main;\n  end GrowthAt;\n\n"
    "  device class Timer is\n"
    "    parameter d1: double := 0.1; d2: double := 0.2;\n"
    "    state n: integer := 0;\n    behavior\n"
    "      bchart class main extends super.main is\n      body\n        node A;\n        node B;\n"
    "        transition Start from Init to A;\n"
    "        transition AB from A to B after d1 actions {n := n + 1;};\n"
    "        transition BA from B to A after d2 actions {n := n + 1;};\n"
    "      end main;\n  end Timer;\n\n";

// A shaft turning at a constant rate (the integrator follows it exactly and its steps grow long)
// with a cam's conditions: the transition Up fires where cos(x - a) > c starts to hold and Dn
// where cos(x - a - pi) > c does, written with sin (form 0), cos (form 1) and a user function
// peak(x, k) = exp(k*(cos(x) - 1)) (form 2); with c near 1 a condition holds for a moment far
// shorter than a row and than the integrator's step.
const char* const kCamClasses =
    "  function peak(a, k: double) return double is\n  begin\n"
    "    return exp(k*(cos(a) - 1.0));\n  end peak;\n\n"
    "  device class Cam0 is\n"
    "    parameter w: double := 1.0; x0: double := 0.0; c: double := 0.5;\n"
    "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
    "      bchart class main extends super.main is\n      body\n"
    "        node S1 do Turn;\n        node S2 do Turn;\n"
    "        transition Start from Init to S1 actions {x := x0;};\n"
    "        transition Up from S1 to S2 when sin(x) > c actions {n := n + 1;};\n"
    "        transition Dn from S2 to S1 when sin(x) < -c actions {n := n + 1;};\n"
    "      end main;\n  end Cam0;\n\n"
    "  device class Cam1 is\n"
    "    parameter w: double := 1.0; x0: double := 0.0; c: double := 0.5; p: double := 0.0;\n"
    "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
    "      bchart class main extends super.main is\n      body\n"
    "        node S1 do Turn;\n        node S2 do Turn;\n"
    "        transition Start from Init to S1 actions {x := x0;};\n"
    "        transition Up from S1 to S2 when cos(x - p) > c actions {n := n + 1;};\n"
    "        transition Dn from S2 to S1 when cos(x - p) < -c actions {n := n + 1;};\n"
    "      end main;\n  end Cam1;\n\n"
    "  device class Cam2 is\n"
    "    parameter w: double := 1.0; x0: double := 0.0; k: double := 1.0; L: double := 0.5;\n"
    "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
    "      bchart class main extends super.main is\n      body\n"
    "        node S1 do Turn;\n        node S2 do Turn;\n"
    "        transition Start from Init to S1 actions {x := x0;};\n"
    "        transition Up from S1 to S2 when peak(x, k) > L actions {n := n + 1;};\n"
    "        transition Dn from S2 to S1 when peak(x - 3.141592653589793, k) > L "
    "actions {n := n + 1;};\n"
    "      end main;\n  end Cam2;\n\n";
constexpr int kCamForms = 3;
constexpr double kPi = 3.141592653589793;

// Conditions whose windows no fixed set of points in a step can be trusted to see, each class a
// form of the cam above (forms 3 and 4) or a clock touching a level:
//   Dead   a dead zone written with if/elsif in a user function, read through an output computed
//          by a formula: y = dz(sin(x), b) > e holds where sin(x) > b + e;
//   Peak   a narrow peak written in the condition itself: exp(K*(cos(x) - 1.0)) > L holds where
//          cos(x) > 1 + ln(L)/K;
//   Touch  a clock x = t whose quartic touches (x - t1)**4 <= q (as a product) and then
//          (x - t2)**4 <= q hold for a window 2 q**(1/4) wide around t1 and t2.
const char* const kBoundClasses =
    "  function dz(u, b: double) return double is\n  begin\n"
    "    if u > b then\n      return u - b;\n    elsif u < -b then\n      return u + b;\n"
    "    else\n      return 0.0;\n    end if;\n  end dz;\n\n"
    "  device class Dead is\n"
    "    parameter w: double := 1.0; x0: double := 0.0; b: double := 0.49; e: double := 0.01;\n"
    "    output x: double := 0.0; y: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Turn is body d( x )/dt = w; y = dz(sin(x), b); end Turn;\n"
    "      bchart class main extends super.main is\n      body\n"
    "        node S1 do Turn;\n        node S2 do Turn;\n"
    "        transition Start from Init to S1 actions {x := x0;};\n"
    "        transition Up from S1 to S2 when y > e actions {n := n + 1;};\n"
    "        transition Dn from S2 to S1 when y < -e actions {n := n + 1;};\n"
    "      end main;\n  end Dead;\n\n"
    "  device class Peak is\n"
    "    parameter w: double := 1.0; x0: double := 0.0; K: double := 10.0; L: double := 0.5;\n"
    "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
    "      bchart class main extends super.main is\n      body\n"
    "        node S1 do Turn;\n        node S2 do Turn;\n"
    "        transition Start from Init to S1 actions {x := x0;};\n"
    "        transition Up from S1 to S2 when exp(K*(cos(x) - 1.0)) > L actions {n := n + 1;};\n"
    "        transition Dn from S2 to S1 when exp(K*(cos(x - 3.141592653589793) - 1.0)) > L "
    "actions {n := n + 1;};\n"
    "      end main;\n  end Peak;\n\n"
    "  device class Touch is\n"
    "    parameter t1: double := 1.0; t2: double := 2.0; q: double := 1.0e-4;\n"
    "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
    "      continuous behavior class Clock is body d( x )/dt = 1.0; end Clock;\n"
    "      bchart class main extends super.main is\n      body\n"
    "        node A do Clock;\n        node B do Clock;\n        node C do Clock;\n"
    "        transition Start from Init to A;\n"
    "        transition First from A to B when (x - t1)*(x - t1)*(x - t1)*(x - t1) <= q "
    "actions {n := n + 1;};\n"
    "        transition Second from B to C when (x - t2)**4 <= q actions {n := n + 1;};\n"
    "      end main;\n  end Touch;\n\n";
constexpr int kDeadForm = 3, kPeakForm = 4;

enum class TKind { Walls, Decay, Growth, Timer, Cam, Touch };

struct TModel {
  TKind kind;
  int form = 0;        // the form of the conditions (kCeiling, kFloor; a decay's or growth's
                       // class: 0 an order comparison, 1 the At class)
  bool brief = false;  // a flight that rises just above the ceiling
  double H = 0, e = 0, g = 0, y0 = 0, v0 = 0;
  double k = 0, x0 = 0, level = 0;
  double d1 = 0, d2 = 0;
  // A cam: rate w from x0, the conditions cos(x - a) > c (Up) and cos(x - a - pi) > c (Dn);
  // form 1's phase p, form 2's k and level L (c = 1 + ln(L)/k).
  double w = 0, a = 0, c = 0, p = 0, kc = 0, L = 0;
  // A dead zone's b and e (c = b + e); a touch's centres t1 < t2 and level q (its window's
  // half-width r = q**(1/4)).
  double b = 0, eps = 0, t1 = 0, t2 = 0, q = 0;
  double end = 5.0;  // the run's EndTime (kEndTime, or kBoundsEnd for the bounds families)
};

// The times at which a touch's two conditions start to hold: where the clock reaches t - r.
double TouchAt(const TModel& m, int which) {
  return (which == 0 ? m.t1 : m.t2) - std::pow(m.q, 0.25);
}

// The first time from x at which a cam's condition around centre a starts to hold: where x
// reaches a - acos(c) + 2 pi m.
double CamNext(const TModel& m, double x, double a) {
  const double start = a - std::acos(m.c);
  const double turns = std::ceil((x - start) / (2 * kPi));
  double at = start + turns * 2 * kPi;
  if (at < x) at += 2 * kPi;
  return (at - x) / m.w;
}

// Whether a cam's condition of the node its counter n tells holds at x.
bool CamHolds(const TModel& m, double x, double n) {
  const double centre = static_cast<long>(n) % 2 == 0 ? m.a : m.a + kPi;
  return std::cos(x - centre) > m.c;
}

constexpr double kEndTime = 5.0;
// The bounds projects run to 20 s, so that the steps of motions the integrator follows exactly
// grow to seconds.
constexpr double kBoundsEnd = 20.0;
constexpr double kEventTol = 1e-9;

// The model's event times from its start, by its closed form, to the end time.
std::vector<double> ClosedForm(const TModel& m) {
  std::vector<double> t;
  double now = 0;
  if (m.kind == TKind::Walls) {
    double y = m.y0, v = m.v0;
    while (t.size() < 10000) {
      const TWallHit h = NextWall(y, v, m.H, m.g);
      now += h.s;
      if (now > m.end) break;
      t.push_back(now);
      v = -m.e * (v - m.g * h.s);
      y = h.ceiling ? m.H : 0.0;
    }
  } else if (m.kind == TKind::Cam) {
    double x = m.x0;
    for (long j = 0; t.size() < 10000; ++j) {
      const double s = CamNext(m, x, j % 2 == 0 ? m.a : m.a + kPi);
      now += s;
      if (now > m.end) break;
      t.push_back(now);
      x += m.w * s;
    }
  } else if (m.kind == TKind::Touch) {
    for (int j = 0; j < 2; ++j)
      if (TouchAt(m, j) <= m.end) t.push_back(TouchAt(m, j));
  } else if (m.kind == TKind::Timer) {
    for (long j = 1; t.size() < 10000; ++j) {
      const double at = (j / 2) * (m.d1 + m.d2) + (j % 2) * m.d1;
      if (at > m.end) break;
      t.push_back(at);
    }
  } else {
    const double period = std::log(m.kind == TKind::Decay ? m.x0 / m.level : m.level / m.x0) / m.k;
    for (long j = 1; j * period <= m.end; ++j) t.push_back(j * period);
  }
  return t;
}

// A drawn model whose events are well apart (the run's pile-up rule and the comparison both need
// them distinct) and whose flights never graze the ceiling more closely than a brief window does.
bool Acceptable(const TModel& m) {
  const std::vector<double> t = ClosedForm(m);
  double before = 0;
  for (double x : t) {
    if (x - before < 2e-3) return false;
    before = x;
  }
  if (!t.empty() && m.end - t.back() < 1e-6) return false;
  // A shaft that starts inside or at the edge of the window of its first condition.
  if (m.kind == TKind::Cam && std::cos(m.x0 - m.a) > m.c - 1e-3 * (1 - m.c)) return false;
  if (m.kind == TKind::Walls) {
    // Every apex but the first is clear of the ceiling by a part in a million.
    double y = m.y0, v = m.v0;
    for (std::size_t j = 0; j < t.size(); ++j) {
      const TWallHit h = NextWall(y, v, m.H, m.g);
      v = -m.e * (v - m.g * h.s);
      y = h.ceiling ? m.H : 0.0;
      if (v > 0) {
        const double apex = y + v * v / (2 * m.g);
        if (std::fabs(apex - m.H) < 1e-6 * m.H) return false;
      }
    }
  }
  return true;
}

// The kinds of models a project of the trial holds.
enum class TMix { Walls, Cams, Any };

TModel Draw(std::mt19937_64& rng, TMix mix) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto in = [&](double a, double b) { return a + (b - a) * u(rng); };
  for (;;) {
    TModel m;
    const double pick = u(rng);
    m.kind = mix == TMix::Walls  ? TKind::Walls
             : mix == TMix::Cams ? TKind::Cam
             : pick < 0.3        ? TKind::Walls
             : pick < 0.45       ? TKind::Decay
             : pick < 0.6        ? TKind::Growth
             : pick < 0.75       ? TKind::Timer
                                 : TKind::Cam;
    switch (m.kind) {
      case TKind::Cam: {
        m.form = static_cast<int>(u(rng) * kCamForms) % kCamForms;
        m.w = std::pow(10.0, in(-0.3, 1.3));
        m.x0 = in(-10, 10);
        // The window's half-width in x: from 1e-3 (a moment of 5e-5 s at the fastest) to 1.
        const double half = std::pow(10.0, in(-3, 0));
        m.c = std::cos(half);
        if (m.form == 0) {
          m.a = kPi / 2;
        } else if (m.form == 1) {
          m.p = in(-kPi, kPi);
          m.a = m.p;
        } else {
          m.kc = std::pow(10.0, in(0, 2));
          m.L = std::exp(m.kc * (m.c - 1));
          m.c = 1 + std::log(m.L) / m.kc;
          m.a = 0;
        }
        break;
      }
      case TKind::Walls:
        m.form = static_cast<int>(u(rng) * kForms) % kForms;
        m.g = in(5, 15);
        m.H = in(1, 5);
        m.e = in(0.6, 0.95);
        m.y0 = in(0.1, 0.9) * m.H;
        m.brief = u(rng) < 0.4;
        if (m.brief) {
          // The apex std::pow(10, -7..-3) x H above the ceiling: the guard holds for well under a
          // step of the integrator, which follows a parabola exactly.
          const double above = m.H * std::pow(10.0, in(-7, -3));
          m.v0 = std::sqrt(2 * m.g * (m.H + above - m.y0));
        } else {
          m.v0 = in(1, 15);
        }
        break;
      case TKind::Decay:
        m.form = u(rng) < 0.5 ? 0 : 1;
        m.k = in(0.5, 5);
        m.x0 = in(1, 10);
        m.level = m.x0 * in(0.05, 0.9);
        break;
      case TKind::Growth:
        m.form = u(rng) < 0.5 ? 0 : 1;
        m.k = in(0.5, 5);
        m.x0 = in(0.1, 1);
        m.level = m.x0 * in(1.1, 20);
        break;
      case TKind::Timer:
        m.d1 = std::pow(10.0, in(-3, 0));
        m.d2 = std::pow(10.0, in(-3, 0));
        break;
      case TKind::Touch:  // drawn by DrawBounds alone
        break;
    }
    if (Acceptable(m)) return m;
  }
}

// The families of the bounds projects: shafts turning fast against the rows (cams of forms 0 and
// 1 at 10 to 100 rad/s), dead zones, narrow peaks, and touches.
enum class TBoundFamily { FastShaft, DeadZone, NarrowPeak, Touch };
constexpr int kBoundFamilies = 4;
const char* const kBoundFamilyNames[] = {"fast shafts", "dead zones", "narrow peaks", "touches"};

TBoundFamily FamilyOf(const TModel& m) {
  if (m.kind == TKind::Touch) return TBoundFamily::Touch;
  if (m.form == kDeadForm) return TBoundFamily::DeadZone;
  if (m.form == kPeakForm) return TBoundFamily::NarrowPeak;
  return TBoundFamily::FastShaft;
}

// A model of a bounds family; a touch's window is `window` wide (s).
TModel DrawBounds(std::mt19937_64& rng, TBoundFamily family, double window = 0) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto in = [&](double a, double b) { return a + (b - a) * u(rng); };
  for (;;) {
    TModel m;
    m.kind = TKind::Cam;
    m.end = kBoundsEnd;
    m.x0 = in(-10, 10);
    // The window's half-width in x, from 1e-3 to 1 (a moment of 2e-5 s at 100 rad/s).
    const double half = std::pow(10.0, in(-3, 0));
    switch (family) {
      case TBoundFamily::FastShaft:
        m.form = u(rng) < 0.5 ? 0 : 1;
        m.w = std::pow(10.0, in(1, 2));
        m.c = std::cos(half);
        m.p = in(-kPi, kPi);
        m.a = m.form == 0 ? kPi / 2 : m.p;
        break;
      case TBoundFamily::DeadZone:
        m.form = kDeadForm;
        m.w = std::pow(10.0, in(0.5, 2));
        m.eps = std::pow(10.0, in(-3, -1.5));
        m.b = std::cos(half) - m.eps;
        m.c = m.b + m.eps;
        m.a = kPi / 2;
        break;
      case TBoundFamily::NarrowPeak: {
        // K from 10 to 1000 and a half-width below 0.3, so that L = exp(K (c - 1)) stays
        // above 1e-20 while the peak is flat to the last bits between its tops.
        m.form = kPeakForm;
        m.w = std::pow(10.0, in(0, 2));
        m.kc = std::pow(10.0, in(1, 3));
        m.L = std::exp(m.kc * (std::cos(std::min(half, 0.3)) - 1));
        m.c = 1 + std::log(m.L) / m.kc;
        m.a = 0;
        break;
      }
      case TBoundFamily::Touch:
        m.kind = TKind::Touch;
        m.t1 = in(0.5, 9.5);
        m.t2 = in(10.5, 19.5);
        m.q = std::pow(window / 2, 4);
        break;
    }
    if (Acceptable(m)) return m;
  }
}

// The project of the models: with every class of the trial's first families, or (bounds) with the
// cams' and kBoundClasses alone.
std::string ProjectText(const std::string& name, const std::vector<TModel>& models,
                        bool bounds = false) {
  std::string s = "project " + name + " is\n  import SysLib;\n\n";
  if (!bounds) {
    s += kPick;
    for (int f = 0; f < kForms; ++f) s += WallsClass(f);
    s += kOtherClasses;
  }
  s += kCamClasses;
  if (bounds) s += kBoundClasses;
  s += "  structure\n";
  for (std::size_t i = 0; i < models.size(); ++i) {
    const TModel& m = models[i];
    s += "    static m" + std::to_string(i) + ": ";
    switch (m.kind) {
      case TKind::Walls:
        s += "Walls" + std::to_string(m.form) + "(H=" + Num(m.H) + ", e=" + Num(m.e) +
             ", g=" + Num(m.g) + ", y0=" + Num(m.y0) + ", v0=" + Num(m.v0) + ")";
        break;
      case TKind::Decay:
        s += (m.form == 0 ? "Decay(k=" : "DecayAt(k=") + Num(m.k) + ", x0=" + Num(m.x0) + ", L=" + Num(m.level) + ")";
        break;
      case TKind::Growth:
        s += (m.form == 0 ? "Growth(k=" : "GrowthAt(k=") + Num(m.k) + ", x0=" + Num(m.x0) + ", U=" + Num(m.level) + ")";
        break;
      case TKind::Timer:
        s += "Timer(d1=" + Num(m.d1) + ", d2=" + Num(m.d2) + ")";
        break;
      case TKind::Touch:
        s += "Touch(t1=" + Num(m.t1) + ", t2=" + Num(m.t2) + ", q=" + Num(m.q) + ")";
        break;
      case TKind::Cam:
        if (m.form == kDeadForm) {
          s += "Dead(w=" + Num(m.w) + ", x0=" + Num(m.x0) + ", b=" + Num(m.b) + ", e=" +
               Num(m.eps) + ")";
          break;
        }
        if (m.form == kPeakForm) {
          s += "Peak(w=" + Num(m.w) + ", x0=" + Num(m.x0) + ", K=" + Num(m.kc) + ", L=" +
               Num(m.L) + ")";
          break;
        }
        s += "Cam" + std::to_string(m.form) + "(w=" + Num(m.w) + ", x0=" + Num(m.x0);
        if (m.form == 2)
          s += ", k=" + Num(m.kc) + ", L=" + Num(m.L) + ")";
        else
          s += ", c=" + Num(m.c) + (m.form == 1 ? ", p=" + Num(m.p) : std::string()) + ")";
        break;
    }
    s += ";\n";
  }
  return s + "end " + name + ";\n";
}

// What one model's run gave against its closed form.
struct TCheck {
  std::size_t expected = 0, found = 0;
  std::size_t unfired = 0;  // rows (but the one before an event) showing a condition holding
  double worst = 0;       // the largest event time error over its allowance
  std::string problem;    // empty when every event was found in time
};

// Each event the run found is compared with the closed form started from the values the run shows
// right after the event before it (so that a located time's own error does not carry over), within
// EventTol for the motions the integrator follows exactly and within what the tolerance allows for
// the others; no event of the closed form may be missing, none may be extra. The rows between
// events never show a condition holding that has not fired.
TCheck Check(const TResults& r, const TModel& m, std::size_t i, double rtol) {
  TCheck c;
  const std::string p = "m" + std::to_string(i) + ".";
  const auto time = r.Values("time");
  const auto n = r.Values(p + "n");
  const std::vector<TFound> found = Events(r, n);
  c.expected = ClosedForm(m).size();
  c.found = found.size();
  std::vector<double> y, v, x;
  if (m.kind == TKind::Walls) {
    y = r.Values(p + "y");
    v = r.Values(p + "v");
  } else if (m.kind != TKind::Timer) {
    x = r.Values(p + "x");
  }
  const double never = 2 * m.end;  // after a touch's two windows
  const double camCentre[2] = {m.a, m.a + kPi};
  // The allowance: the event tolerance (the located point lies past the crossing by at most
  // EventTol) and, where the integrator only approximates the motion, its error in time.
  const double allow = m.kind == TKind::Walls || m.kind == TKind::Timer ||
                               m.kind == TKind::Cam || m.kind == TKind::Touch
                           ? 1.5 * kEventTol + 1e-12 * m.end
                           : 1.5 * kEventTol + 100 * rtol / m.k;
  // The next event from the row `k` (the start, or the row after an event).
  auto next = [&](std::size_t k, std::size_t done) -> double {
    const double t0 = time[k];
    switch (m.kind) {
      case TKind::Walls:
        return t0 + NextWall(y[k], v[k], m.H, m.g).s;
      case TKind::Timer:
        return t0 + (done % 2 == 0 ? m.d1 : m.d2);
      case TKind::Decay:
        return t0 + std::log(x[k] / m.level) / m.k;
      case TKind::Growth:
        return t0 + std::log(m.level / x[k]) / m.k;
      case TKind::Cam:
        return t0 + CamNext(m, x[k], camCentre[done % 2]);
      case TKind::Touch:
        return done < 2 ? t0 + TouchAt(m, static_cast<int>(done)) - x[k] : never;
    }
    return 0;
  };
  std::size_t from = 0;
  for (std::size_t j = 0;; ++j) {
    const double want = next(from, j);
    if (j == found.size()) {
      if (want < m.end - 1e-6)
        c.problem = "the event at " + Num(want) + " was not found";
      break;
    }
    const double err = std::fabs(found[j].t - want);
    c.worst = std::max(c.worst, err / allow);
    if (err > allow) {
      c.problem = "event " + std::to_string(j + 1) + " at " + Num(found[j].t) + ", the closed form " +
                  Num(want);
      break;
    }
    from = found[j].after;
  }
  if (c.problem.empty() && c.found != c.expected)
    c.problem = std::to_string(c.found) + " events, the closed form " + std::to_string(c.expected);
  // No row but the one before an event shows a condition holding.
  for (std::size_t k = 0; k < time.size(); ++k) {
    const bool beforeEvent = k + 1 < time.size() && n[k + 1] != n[k];
    if (beforeEvent) continue;
    bool holds = false;
    if (m.kind == TKind::Walls)
      holds = (y[k] >= m.H && v[k] > 0) || (y[k] <= 0 && v[k] < 0);
    else if (m.kind == TKind::Decay)
      holds = x[k] <= m.level;
    else if (m.kind == TKind::Growth)
      holds = x[k] >= m.level;
    else if (m.kind == TKind::Cam)
      holds = CamHolds(m, x[k], n[k]);
    else if (m.kind == TKind::Touch && n[k] < 2)
      holds = std::pow(x[k] - (n[k] == 0 ? m.t1 : m.t2), 4) <= m.q;
    if (!holds) continue;
    ++c.unfired;
    if (c.problem.empty())
      c.problem = "the row at t=" + Num(time[k]) + " shows its condition holding";
  }
  return c;
}

// Runs a built model again with other settings; its results file.
fs::path RunAgain(const fs::path& work, const std::string& tag, const std::string& settings) {
  const int code = qxtest::RunBuiltModel(work, "trial-" + tag, settings);
  EXPECT_EQ(code, 0) << tag << ": " << ReadText(work / ("trial-" + tag + ".err"));
  return work / ("trial-" + tag + ".csv");
}

std::string Settings(double rtol, const std::string& outputStep = "0.01",
                     double end = kEndTime) {
  return "EndTime=" + Num(end) + "\nOutputStep=" + outputStep + "\nRelTol=" + Num(rtol) +
         "\nAbsTol=" + Num(rtol * 1e-2) + "\nEventTol=" + Num(kEventTol) + "\n";
}

// Runs a built model again at three tolerances: each time f.n changes once, at `at` (to the
// event tolerance, never before it).
void ExpectOneEventAt(const fs::path& work, double at) {
  for (double rtol : {1e-4, 1e-8, 1e-12}) {
    SCOPED_TRACE("RelTol " + Num(rtol));
    const TResults r = ReadResults(RunAgain(work, Num(rtol), Settings(rtol)));
    const std::vector<TFound> found = Events(r, r.Values("f.n"));
    EXPECT_EQ(found.size(), 1u);
    if (found.empty()) continue;
    EXPECT_GE(found[0].t, at - 1e-12);
    EXPECT_LE(found[0].t, at + 1.5 * kEventTol);
  }
}

// A ball: rising from 1 m at 8 m/s between a floor and a ceiling at 3 m, restitution
// 0.9. The flight is a parabola the integrator follows exactly, its steps growing past the 0.23 s
// the ceiling's guard holds on the second rise (t = 1.343); every wall is met at its closed-form
// time in each form of the conditions and at every tolerance, and no row shows the ball above
// the ceiling going up.
TEST(HybridEvents, ABallBetweenFloorAndCeilingMeetsEveryWallAtItsTime) {
  REQUIRE_FPC();
  std::vector<TModel> models;
  for (int f = 0; f < kForms; ++f) {
    TModel m;
    m.kind = TKind::Walls;
    m.form = f;
    m.H = 3.0;
    m.e = 0.9;
    m.g = 9.81;
    m.y0 = 1.0;
    m.v0 = 8.0;
    models.push_back(m);
  }
  // One instance to a form, each alone in its project so that no other motion cuts its steps.
  for (std::size_t f = 0; f < models.size(); ++f) {
    SCOPED_TRACE("form " + std::to_string(f));
    const qxtest::TRoad road =
        RunRoadOnText("ball-walls-" + std::to_string(f), "walls",
                      ProjectText("Walls", {models[f]}), Settings(1e-8));
    ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
    const std::vector<double> closed = ClosedForm(models[f]);
    ASSERT_EQ(closed.size(), 6u);
    EXPECT_NEAR(closed[0], 0.308, 5e-4);
    EXPECT_NEAR(closed[1], 0.757, 5e-4);
    EXPECT_NEAR(closed[2], 1.343, 5e-4);
    for (double rtol : {1e-4, 1e-8, 1e-12}) {
      SCOPED_TRACE("RelTol " + Num(rtol));
      const TResults r = ReadResults(RunAgain(road.work, Num(rtol), Settings(rtol)));
      const TCheck c = Check(r, models[f], 0, rtol);
      EXPECT_EQ(c.problem, "");
      // Against the closed form from the start as well: each located time lies past its
      // crossing by at most EventTol, so the error grows by at most that much an event.
      const std::vector<TFound> found = Events(r, r.Values("m0.n"));
      ASSERT_EQ(found.size(), closed.size());
      for (std::size_t j = 0; j < found.size(); ++j)
        EXPECT_NEAR(found[j].t, closed[j], (j + 1) * 2 * kEventTol) << "event " << j + 1;
    }
  }
}

// The randomised trial: projects of many models whose events have closed forms (flights between
// walls at random heights, some only just rising above the ceiling; exponential decays and
// growths to thresholds, met by comparisons of order, by equality and through max; timers;
// shafts turning at a constant rate with cam conditions of sin, cos and a user function, some
// holding for a moment far shorter than a row, in the long steps a constant rate allows), every
// project at three tolerances with a row every 0.01 and at one with a row every second. Every
// event is found, each at its closed-form time within its allowance, and no row shows a
// condition holding whose transition has not fired. The models check, after every instant, the
// watched relations they collected again for the charts that fired against a collection of them
// all (QX_CHECK_COLLECTION), and stop where the two differ.
TEST(HybridEvents, RandomisedTrialFindsEveryEventAtItsTime) {
  REQUIRE_FPC();
  ::setenv("QX_CHECK_COLLECTION", "1", 1);
  const char* full = std::getenv("QX_EVENT_TRIAL");
  const bool big = full != nullptr && std::string(full) == "full";
  const int projects = big ? 12 : 3;
  const int perProject = big ? 20 : 10;
  const char* seedText = std::getenv("QX_EVENT_TRIAL_SEED");
  const unsigned long long seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 97;
  std::mt19937_64 rng(seed);
  // Three tolerances with a row every 0.01, and one with a row every second, where a condition
  // is looked at only on the integrator's own points.
  const double rtols[] = {1e-4, 1e-8, 1e-12, 1e-8};
  const char* const steps[] = {"0.01", "0.01", "0.01", "1"};
  std::size_t models = 0, runs = 0, events = 0, expected = 0, unfired = 0, failed = 0;
  std::size_t camEvents = 0, camExpected = 0;
  std::size_t foundAt[4] = {0, 0, 0, 0}, expectedAt[4] = {0, 0, 0, 0};
  double worst[4] = {0, 0, 0, 0};
  for (int p = 0; p < projects; ++p) {
    std::vector<TModel> set;
    // Of three projects one holds flights alone and one shafts alone, whose steps nothing else
    // cuts short.
    const TMix mix = p % 3 == 0 ? TMix::Walls : p % 3 == 1 ? TMix::Cams : TMix::Any;
    for (int i = 0; i < perProject; ++i) set.push_back(Draw(rng, mix));
    const std::string name = "Trial" + std::to_string(p);
    const qxtest::TRoad road = RunRoadOnText("event-trial-" + std::to_string(p), "trial",
                                             ProjectText(name, set), Settings(1e-8));
    ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
    models += set.size();
    for (int k = 0; k < 4; ++k) {
      const TResults r = ReadResults(RunAgain(road.work, Num(rtols[k]) + "-" + steps[k],
                                              Settings(rtols[k], steps[k])));
      ++runs;
      for (std::size_t i = 0; i < set.size(); ++i) {
        const TCheck c = Check(r, set[i], i, rtols[k]);
        events += c.found;
        expected += c.expected;
        foundAt[k] += c.found;
        expectedAt[k] += c.expected;
        unfired += c.unfired;
        if (set[i].kind == TKind::Cam) {
          camEvents += c.found;
          camExpected += c.expected;
        }
        worst[k] = std::max(worst[k], c.worst);
        if (!c.problem.empty()) {
          ++failed;
          ADD_FAILURE() << "seed " << seed << ", project " << p << ", model m" << i << " (kind "
                        << static_cast<int>(set[i].kind) << ", form " << set[i].form
                        << (set[i].brief ? ", brief" : "") << "), RelTol " << rtols[k]
                        << ", OutputStep " << steps[k] << ": " << c.problem;
        }
      }
    }
  }
  std::printf("event trial (seed %llu): %zu models x 4 settings, %zu project runs, %zu events "
              "found of %zu (cams %zu of %zu), %zu rows showing a condition unfired, %zu models "
              "failed; worst error / allowance at 1e-4, 1e-8, 1e-12, 1e-8 with a row a second: "
              "%.3g %.3g %.3g %.3g\n",
              seed, models, runs, events, expected, camEvents, camExpected, unfired, failed,
              worst[0], worst[1], worst[2], worst[3]);
  std::printf("event trial (seed %llu): events found / expected at 1e-4, 1e-8, 1e-12, 1e-8 with a "
              "row a second: %zu/%zu %zu/%zu %zu/%zu %zu/%zu\n",
              seed, foundAt[0], expectedAt[0], foundAt[1], expectedAt[1], foundAt[2],
              expectedAt[2], foundAt[3], expectedAt[3]);
}

// The trial's conditions whose windows lie between any fixed points of a step: shafts turning at
// 10 to 100 rad/s (up to 16 turns between two rows a second apart), dead zones of a user function
// written with if/elsif and read through an output's formula, narrow peaks exp(K*(cos(x) - 1))
// with K up to 1000, and quartic touches of a clock, seven to a model with windows from 1e-1 down
// to 1e-6 s, alone in their model so that the clock's steps grow to seconds. Each project runs to
// 20 s at the trial's four settings, a row a second among them; every window is found, at its
// closed-form time within EventTol, and no row shows a condition holding unfired. The draws
// have a generator of their own, so that the first families' draws stay as they are.
TEST(HybridEvents, RandomisedTrialFindsEveryWindowOfFastAndNarrowConditions) {
  REQUIRE_FPC();
  ::setenv("QX_CHECK_COLLECTION", "1", 1);
  const char* full = std::getenv("QX_EVENT_TRIAL");
  const bool big = full != nullptr && std::string(full) == "full";
  const int rounds = big ? 4 : 1;
  const char* seedText = std::getenv("QX_EVENT_TRIAL_SEED");
  const unsigned long long seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 97;
  std::mt19937_64 rng(seed ^ 0x5bd1e995u);
  const double rtols[] = {1e-4, 1e-8, 1e-12, 1e-8};
  const char* const steps[] = {"0.01", "0.01", "0.01", "1"};
  std::size_t found[kBoundFamilies][4] = {}, expected[kBoundFamilies][4] = {};
  std::size_t unfired = 0, failed = 0, models = 0;
  double worst = 0;
  for (int round = 0; round < rounds; ++round) {
    // Each family in a model of its own, so that no other family's events cut its steps short.
    std::vector<TModel> sets[kBoundFamilies];
    for (int i = 0; i < 4; ++i) sets[0].push_back(DrawBounds(rng, TBoundFamily::FastShaft));
    for (int i = 0; i < 4; ++i) sets[1].push_back(DrawBounds(rng, TBoundFamily::DeadZone));
    for (int i = 0; i < 4; ++i) sets[2].push_back(DrawBounds(rng, TBoundFamily::NarrowPeak));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int j = 0; j < 7; ++j) {
      // Windows from 1e-1 to 1e-6 s, one in each seventh of the decades.
      const double decades = -1 - 5.0 * (j + u(rng)) / 7;
      sets[3].push_back(DrawBounds(rng, TBoundFamily::Touch, std::pow(10.0, decades)));
    }
    for (int p = 0; p < kBoundFamilies; ++p) {
      const std::vector<TModel>& set = sets[p];
      const std::string name = "Bounds" + std::to_string(round) + std::to_string(p);
      const qxtest::TRoad road =
          RunRoadOnText("bounds-trial-" + std::to_string(round) + "-" + std::to_string(p),
                        "trial", ProjectText(name, set, true), Settings(1e-8, "0.01", kBoundsEnd));
      ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
      models += set.size();
      for (int k = 0; k < 4; ++k) {
        const TResults r = ReadResults(RunAgain(road.work, Num(rtols[k]) + "-" + steps[k],
                                                Settings(rtols[k], steps[k], kBoundsEnd)));
        for (std::size_t i = 0; i < set.size(); ++i) {
          const TCheck c = Check(r, set[i], i, rtols[k]);
          const int f = static_cast<int>(FamilyOf(set[i]));
          found[f][k] += c.found;
          expected[f][k] += c.expected;
          unfired += c.unfired;
          worst = std::max(worst, c.worst);
          if (!c.problem.empty()) {
            ++failed;
            ADD_FAILURE() << "seed " << seed << ", " << name << ", model m" << i << " ("
                          << kBoundFamilyNames[f] << ", form " << set[i].form << "), RelTol "
                          << rtols[k] << ", OutputStep " << steps[k] << ": " << c.problem;
          }
        }
      }
    }
  }
  std::printf("windows trial (seed %llu): %zu models x 4 settings, %zu rows showing a condition "
              "unfired, %zu models failed, worst error / allowance %.3g; events found / expected "
              "at 1e-4, 1e-8, 1e-12, 1e-8 with a row a second:\n",
              seed, models, unfired, failed, worst);
  for (int f = 0; f < kBoundFamilies; ++f)
    std::printf("  %-13s %zu/%zu %zu/%zu %zu/%zu %zu/%zu\n", kBoundFamilyNames[f], found[f][0],
                expected[f][0], found[f][1], expected[f][1], found[f][2], expected[f][2],
                found[f][3], expected[f][3]);
}

// ---- forms of a condition ----------------------------------------------------------------------

// Conditions of every form on a motion the integrator follows exactly (x = t), each model alone
// in its project so that nothing cuts the integrator's steps short, each condition holding first
// at a known time: equality of numbers that holds only at an instant (=, not <>, beside a
// comparison of a state); <> turning true right after an instant of equality (z rising from 0
// once a delay sets its rate at 1.5); comparisons in a function's arguments choosing a value for
// a brief window; and abs, max and a user function whose brief window lies between the points
// where their formulas change form. One event each, at its closed-form time within EventTol at
// three tolerances; and a ball bouncing on `when y = 0.0` alone meets the floor once a bounce,
// though its located point lies a hair off the floor.
TEST(HybridEvents, EveryFormOfAConditionIsFoundAtItsTime) {
  REQUIRE_FPC();
  struct TCase {
    const char* condition;
    double at;
  };
  const TCase cases[] = {
      {"when x = 2.5", 2.5},
      {"when (x = 2.5) and (s = 0.0)", 2.5},
      {"when not (x <> 2.5)", 2.5},
      {"guard x - 3.0 = 0.5 or x > 4.0", 3.5},
      {"when z <> 0.0", 1.5},
      {"when pick(x > 2.0 and x < 2.001, 1.0, -1.0) >= 0.0", 2.0},
      {"when abs(x - 2.0) <= 0.0005", 1.9995},
      {"when max(x, 4.0 - x) <= 2.0005", 1.9995},
      {"when twice(abs(x - 2.0)) <= 0.001", 1.9995},
      // Windows of functions far from a parabola over a long step, and min and max holding
      // from before the point where their formulas change form.
      {"when cos(x - 3.0) > 0.999", 3.0 - std::acos(0.999)},
      {"when bump(x) > 0.5", 4.0 - std::sqrt(1e-4 * std::log(2.0))},
      {"when min(x, 8.0 - x) > 3.9", 3.9},
      {"when max(x, 8.0 - x) < 4.1", 3.9},
      {"when 3.9 < min(x, 8.0 - x) and 4.1 > x", 3.9},
  };
  const std::string functions =
      "  function twice(a: double) return double is\n  begin\n    return 2.0*a;\n  end twice;\n\n"
      "  function bump(a: double) return double is\n  begin\n"
      "    return exp(-(a - 4.0)*(a - 4.0)/0.0001);\n  end bump;\n\n" +
      std::string(kPick);
  auto project = [&](const std::string& condition) {
    // z moves only in the case that asks about it, so that no delay cuts the others' steps.
    const bool delay = condition.find('z') != std::string::npos;
    return "project Forms is\n  import SysLib;\n\n" + functions +
           "  device class F is\n"
           "    output x: double := 0.0; z: double := 0.0;\n"
           "    state s: double := 0.0; n: integer := 0;\n"
           "    behavior\n"
           "      continuous behavior class Move is body d( x )/dt = 1.0; d( z )/dt = s; end Move;\n"
           "      bchart class main extends super.main is\n      body\n"
           "        node A do Move;\n        node B do Move;\n"
           "        transition Start from Init to A;\n" +
           (delay ? "        transition Go from A to A after 1.5 actions {s := 1.0;};\n" : "") +
           "        transition Hit from A to B " + condition +
           " actions {n := n + 1;};\n"
           "      end main;\n  end F;\n\n  structure\n    static f: F;\nend Forms;\n";
  };
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.condition);
    const qxtest::TRoad road = RunRoadOnText("condition-form-" + std::to_string(k++), "forms",
                                             project(c.condition), Settings(1e-8));
    ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
    ExpectOneEventAt(road.work, c.at);
  }
  const std::string bounce =
      "project Bounce is\n  import SysLib;\n\n  device class Ball is\n"
      "    parameter e: double := 0.95; g: double := 9.81;\n"
      "    output y: double := 1.0;\n    state v: double := 0.0; n: integer := 0;\n"
      "    behavior\n"
      "      continuous behavior class Fly is body d( y )/dt = v; d( v )/dt = -g; end Fly;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node Flying do Fly;\n        transition Start from Init to Flying;\n"
      "        transition Floor from Flying to Flying when y = 0.0 actions {v := -e*v; n := n + 1;};\n"
      "      end main;\n  end Ball;\n\n  structure\n    static m0: Ball;\nend Bounce;\n";
  TModel ball;
  ball.kind = TKind::Walls;
  ball.H = 1e9;
  ball.e = 0.95;
  ball.g = 9.81;
  ball.y0 = 1.0;
  ball.v0 = 0.0;
  const qxtest::TRoad road = RunRoadOnText("condition-form-bounce", "bounce", bounce, Settings(1e-8));
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  for (double rtol : {1e-4, 1e-8, 1e-12}) {
    SCOPED_TRACE("RelTol " + Num(rtol));
    const TCheck c = Check(ReadResults(RunAgain(road.work, Num(rtol), Settings(rtol))), ball, 0, rtol);
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(c.expected, 7u);
  }
}

// A ball dropped from y0 and kicked up at w from the floor each time it meets it: the first fall
// lets the integrator's steps grow long (it follows a parabola exactly), the step is carried over
// each event, and every later flight (2 w / g) is shorter than that step, so that the floor's
// relation leaves the band an instant of equality leaves it in and meets zero again within the
// first step after the event. Written with =, with not <> and with a comparison of order guarded
// by the velocity, at three tolerances: every bounce is found once, at its closed-form time, and
// the equality takes no more steps than the comparison of order (the integration goes on with the
// step taken before the event, not from a fresh small one). Three balls fly whole seconds with
// rows at whole fractions of a second: their flights end on output times (within EventTol),
// where the difference is back inside the band, and output times fall on a step's middle.
TEST(HybridEvents, AnEqualityMetAgainWithinTheCarriedStepIsFoundEachTime) {
  REQUIRE_FPC();
  struct TBall {
    double g, w, y0;
    const char* outputStep;
  };
  const TBall balls[] = {{9.81, 0.5, 2.0, "0.01"},
                         {2.0, 1.0, 1.0, "1"},
                         {0.5, 0.25, 1.0, "1"},
                         {0.5, 0.5, 1.0, "0.25"}};
  const char* const floors[] = {"when y = 0.0", "when not (y <> 0.0)", "when y <= 0.0 and v < 0.0"};
  const double rtols[] = {1e-4, 1e-8, 1e-12};
  constexpr double kEnd = 4.5;
  const double allow = 1.5 * kEventTol + 1e-12 * kEnd;
  int b = 0;
  for (const TBall& ball : balls) {
    SCOPED_TRACE("g " + Num(ball.g) + ", w " + Num(ball.w));
    const double first = std::sqrt(2 * ball.y0 / ball.g), flight = 2 * ball.w / ball.g;
    const auto bounces = static_cast<std::size_t>(std::floor((kEnd - first) / flight)) + 1;
    long long steps[3][3] = {}, evaluations[3][3] = {};
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(floors[f]);
      const std::string text =
          "project Kick is\n  import SysLib;\n\n  device class Ball is\n"
          "    parameter w: double := " + Num(ball.w) + "; g: double := " + Num(ball.g) + ";\n"
          "    output y: double := " + Num(ball.y0) +
          ";\n    state v: double := 0.0; n: integer := 0;\n"
          "    behavior\n"
          "      continuous behavior class Fly is body d( y )/dt = v; d( v )/dt = -g; end Fly;\n"
          "      bchart class main extends super.main is\n      body\n"
          "        node Flying do Fly;\n        transition Start from Init to Flying;\n"
          "        transition Floor from Flying to Flying " + floors[f] +
          " actions {v := w; n := n + 1;};\n"
          "      end main;\n  end Ball;\n\n  structure\n    static m0: Ball;\nend Kick;\n";
      const std::string settings = "EndTime=" + Num(kEnd) + "\nOutputStep=" + ball.outputStep +
                                   "\nEventTol=" + Num(kEventTol) + "\n";
      const qxtest::TRoad road = RunRoadOnText(
          "kick-" + std::to_string(b) + "-" + std::to_string(f), "kick", text, settings);
      ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("RelTol " + Num(rtols[k]));
        const std::string tag = Num(rtols[k]);
        const TResults r = ReadResults(RunAgain(
            road.work, tag,
            settings + "RelTol=" + Num(rtols[k]) + "\nAbsTol=" + Num(rtols[k] * 1e-2) + "\n"));
        const auto time = r.Values("time"), y = r.Values("m0.y"), v = r.Values("m0.v");
        const std::vector<TFound> found = Events(r, r.Values("m0.n"));
        EXPECT_EQ(found.size(), bounces);
        // Each bounce from the row after the one before (the first from the start).
        std::size_t from = 0;
        for (std::size_t j = 0; j < found.size(); ++j) {
          const double want = time[from] + NextWall(y[from], v[from], 1e300, ball.g).s;
          ASSERT_NEAR(found[j].t, want, allow) << "bounce " << j + 1;
          from = found[j].after;
        }
        const std::string out = ReadText(road.work / ("trial-" + tag + ".out"));
        const std::size_t at = out.find("Simulated to t=");
        ASSERT_NE(at, std::string::npos) << out;
        double t = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "Simulated to t=%lf: %lld steps, %lld evaluations",
                              &t, &steps[k][f], &evaluations[k][f]),
                  3)
            << out;
      }
    }
    for (int k = 0; k < 3; ++k) {
      std::printf("a kicked ball (g %g, w %g) at RelTol %g, %zu bounces: %lld, %lld and %lld "
                  "steps, %lld, %lld and %lld evaluations on =, not <> and <=\n", ball.g, ball.w,
                  rtols[k], bounces, steps[k][0], steps[k][1], steps[k][2], evaluations[k][0],
                  evaluations[k][1], evaluations[k][2]);
      for (int f = 0; f < 2; ++f)
        EXPECT_LE(steps[k][f], steps[k][2] + steps[k][2] / 10)
            << floors[f] << ", RelTol " << rtols[k];
    }
    ++b;
  }
}

// A ball dropped on a floor it bounces from with a restitution below 1: its bounces come ever
// closer and infinitely many would be due at the Zeno time t0 (1 + e) / (1 - e), t0 the first
// fall. Written with an equality (= and not <>) as with a comparison of order guarded by the
// velocity, the run stops there with the pile-up error at every tolerance, and no row shows the
// ball below the floor: once a flight is narrower than the points of a step and lies within the
// band of the bounce before, the floor's relation is seen only past that band on the floor's far
// side again, which it can reach only by meeting the floor on the way.
TEST(HybridEvents, ABallBouncingOnAnEqualityNeverPassesTheFloor) {
  REQUIRE_FPC();
  struct TDrop {
    double y0, e;
    const char* floor;
  };
  const TDrop drops[] = {{1.5563463830158668, 0.5, "when y = 0.0"},
                         {1.5563463830158668, 0.5, "when not (y <> 0.0)"},
                         {10.0, 0.8, "when y = 0.0"},
                         {10.0, 0.8, "when y <= 0.0 and v < 0.0"}};
  constexpr double g = 9.81;
  int d = 0;
  for (const TDrop& drop : drops) {
    SCOPED_TRACE(std::string(drop.floor) + ", e " + Num(drop.e));
    const std::string text =
        "project Drop is\n  import SysLib;\n\n  device class Ball is\n"
        "    parameter e: double := " + Num(drop.e) + "; g: double := " + Num(g) + ";\n"
        "    output y: double := " + Num(drop.y0) +
        ";\n    state v: double := 0.0; n: integer := 0;\n"
        "    behavior\n"
        "      continuous behavior class Fly is body d( y )/dt = v; d( v )/dt = -g; end Fly;\n"
        "      bchart class main extends super.main is\n      body\n"
        "        node Air do Fly;\n        transition Start from Init to Air;\n"
        "        transition Hit from Air to Air " + std::string(drop.floor) +
        " actions {v := -e*v; n := n + 1;};\n"
        "      end main;\n  end Ball;\n\n  structure\n    static b: Ball;\nend Drop;\n";
    const double first = std::sqrt(2 * drop.y0 / g);
    const double zeno = first * (1 + drop.e) / (1 - drop.e);
    const std::string settings = "EndTime=" + Num(std::ceil(zeno) + 1) + "\nOutputStep=0.01\n";
    const qxtest::TRoad road =
        RunRoadOnText("drop-" + std::to_string(d++), "drop", text, settings);
    EXPECT_EQ(road.exit_code, 1) << road.out << road.err;
    ASSERT_TRUE(fs::exists(road.work / "model")) << road.out << road.err;
    for (double rtol : {1e-4, 1e-8, 1e-12}) {
      SCOPED_TRACE("RelTol " + Num(rtol));
      const std::string tag = Num(rtol);
      const fs::path ini = road.work / ("drop-" + tag + ".ini");
      std::ofstream(ini) << settings << "RelTol=" << Num(rtol) << "\nAbsTol=" << Num(rtol * 1e-2)
                         << "\nResults=drop-" << tag << ".csv\n";
      const int code = Shell("cd " + Quoted(road.work.string()) + " && ./model " +
                             Quoted("-S" + ini.string()) + " >drop.out 2>drop.err");
      const std::string err = ReadText(road.work / "drop.err");
      EXPECT_EQ(code, 1) << err;
      const std::string key = "model: run-time error at t=";
      const std::size_t at = err.find(key);
      ASSERT_NE(at, std::string::npos) << err;
      EXPECT_NEAR(std::strtod(err.c_str() + at + key.size(), nullptr), zeno, 1e-5) << err;
      EXPECT_NE(err.find(": transition b.main.Hit: its events pile up: 101 firings in a row"),
                std::string::npos)
          << err;
      const TResults r = ReadResults(road.work / ("drop-" + tag + ".csv"));
      const auto time = r.Values("time"), y = r.Values("b.y");
      ASSERT_FALSE(time.empty());
      EXPECT_GT(time.back(), zeno - 1e-5);
      for (std::size_t k = 0; k < time.size(); ++k)
        ASSERT_GT(y[k], -1e-6) << "t=" << time[k];
    }
  }
}

// A shaft whose condition never holds, its relation sin(x) > 0 turning over and back hundreds of
// times in each of the long steps a constant rate allows: a step looked at in as many points as
// a step may be is told once on stderr, with the step's times and the condition as written, and
// the run goes on to its end; a slow shaft whose steps need few points is told nothing.
TEST(HybridEvents, AStepLookedAtInItsMostPointsIsToldOnce) {
  REQUIRE_FPC();
  for (const char* w : {"300.0", "7.0"}) {
    SCOPED_TRACE(std::string("w ") + w);
    const std::string text =
        std::string("project Spin is\n  import SysLib;\n  device class Sh is\n"
                    "    parameter w: double := ") + w + ";\n"
        "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
        "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
        "      bchart class main extends super.main is\n      body\n"
        "        node S1 do Turn;\n        node S2 do Turn;\n"
        "        transition Start from Init to S1;\n"
        "        transition Up from S1 to S2 when sin(x) > 0.0 and n < 0 actions {n := n + 1;};\n"
        "      end main;\n  end Sh;\n  structure\n    static s: Sh;\nend Spin;\n";
    const qxtest::TRoad road = RunRoadOnText(std::string("spin-") + w[0], "spin", text,
                                             "EndTime=100\nOutputStep=100\n");
    ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
    EXPECT_NE(road.out.find("Simulated to t=100:"), std::string::npos) << road.out;
    const std::string key = "model: warning: the step from t=";
    std::size_t told = 0;
    for (std::size_t at = road.err.find(key); at != std::string::npos;
         at = road.err.find(key, at + 1))
      ++told;
    if (w[0] == '7') {
      EXPECT_EQ(told, 0u) << road.err;
      continue;
    }
    EXPECT_EQ(told, 1u) << road.err;
    EXPECT_NE(road.err.find(" for the turns of the WHEN condition (\"(sin(x)>0.0) and (n<0)\") of "
                            "transition s.main.Up: a window of that condition there may have been "
                            "passed over\n"),
              std::string::npos)
        << road.err;
  }
}

// A shaft turning at a constant rate with a cam's two conditions, sin(x) > c and sin(x) < -c,
// each holding for about a second: the integrator follows the turning exactly, its steps grow
// to seconds, and every switch is found at its time; no row shows a condition holding unfired.
TEST(HybridEvents, ACamOnAShaftSwitchesAtEveryTurnInLongSteps) {
  REQUIRE_FPC();
  TModel m;
  m.kind = TKind::Cam;
  m.form = 0;
  m.w = 2.225763206603883;
  m.c = 0.3502202825705224;
  m.x0 = 0.0;
  m.a = kPi / 2;
  const std::vector<double> closed = ClosedForm(m);
  ASSERT_EQ(closed.size(), 4u);
  EXPECT_NEAR(closed[1], 1.5722, 1e-4);
  const qxtest::TRoad road =
      RunRoadOnText("cam-shaft", "cam", ProjectText("Cams", {m}), Settings(1e-8));
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  for (double rtol : {1e-4, 1e-8, 1e-12}) {
    SCOPED_TRACE("RelTol " + Num(rtol));
    const TCheck c = Check(ReadResults(RunAgain(road.work, Num(rtol), Settings(rtol))), m, 0, rtol);
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(c.found, closed.size());
    EXPECT_EQ(c.unfired, 0u);
  }
}

// Thermostats with hysteresis, ten to a project with their own time constants: each heats
// towards 30 until 22, cools towards 10 until 18, from 20, its rate a formula or the unknown of
// an algebraic equation; every instance's switch restarts the integration of all. The switch
// times from their closed form (the first at tau ln(10/8), then every tau ln 1.5): the algebraic
// road stays within five times the formula road's largest drift over 20 s, at a coarse and at a
// tight tolerance, and finds every switch.
TEST(HybridEvents, AlgebraicRoadRestartsKeepSwitchTimesCloseToTheFormulaRoad) {
  REQUIRE_FPC();
  std::mt19937_64 rng(20261217);
  std::uniform_real_distribution<double> u(0.3, 3.0);
  std::vector<double> taus;
  for (int i = 0; i < 10; ++i) taus.push_back(u(rng));
  auto project = [&](bool algebraic) {
    std::string s =
        "project Thermo is\n  import SysLib;\n\n  device class Thermostat is\n"
        "    parameter tau: double := 1.0;\n"
        "    output T: double := 20.0; q: double := 0.0;\n"
        "    state Th: double := 30.0; n: integer := 0;\n    behavior\n"
        "      continuous behavior class Flow is\n      body\n        d( T )/dt = q;\n" +
        std::string(algebraic ? "        0 = q*tau - (Th - T);\n        find q;\n"
                              : "        q = (Th - T)/tau;\n") +
        "      end Flow;\n"
        "      bchart class main extends super.main is\n      body\n"
        "        node Heat do Flow;\n        node Cool do Flow;\n"
        "        transition Start from Init to Heat actions {Th := 30.0;};\n"
        "        transition Off from Heat to Cool when T >= 22.0 actions {Th := 10.0; n := n + 1;};\n"
        "        transition On from Cool to Heat when T <= 18.0 actions {Th := 30.0; n := n + 1;};\n"
        "      end main;\n  end Thermostat;\n\n  structure\n";
    for (std::size_t i = 0; i < taus.size(); ++i)
      s += "    static m" + std::to_string(i) + ": Thermostat(tau=" + Num(taus[i]) + ");\n";
    return s + "end Thermo;\n";
  };
  auto settings = [](double rtol) {
    return "EndTime=20\nOutputStep=0.01\nRelTol=" + Num(rtol) + "\nAbsTol=" + Num(rtol * 1e-2) +
           "\n";
  };
  // The largest error of a switch time over the instances; every switch must be found.
  auto drift = [&](const TResults& r) {
    double worst = 0;
    for (std::size_t i = 0; i < taus.size(); ++i) {
      const std::vector<TFound> found = Events(r, r.Values("m" + std::to_string(i) + ".n"));
      const double first = taus[i] * std::log(10.0 / 8.0), period = taus[i] * std::log(1.5);
      EXPECT_EQ(found.size(), static_cast<std::size_t>(std::floor((20.0 - first) / period)) + 1)
          << "m" << i;
      for (std::size_t j = 0; j < found.size(); ++j)
        worst = std::max(worst, std::fabs(found[j].t - (first + j * period)));
    }
    return worst;
  };
  const qxtest::TRoad formula = RunRoadOnText("thermo-formula", "thermo", project(false), settings(1e-4));
  ASSERT_EQ(formula.exit_code, 0) << formula.out << formula.err;
  const qxtest::TRoad algebraic = RunRoadOnText("thermo-algebraic", "thermo", project(true), settings(1e-4));
  ASSERT_EQ(algebraic.exit_code, 0) << algebraic.out << algebraic.err;
  for (double rtol : {1e-4, 1e-8}) {
    SCOPED_TRACE("RelTol " + Num(rtol));
    const double f = drift(ReadResults(RunAgain(formula.work, Num(rtol), settings(rtol))));
    const double a = drift(ReadResults(RunAgain(algebraic.work, Num(rtol), settings(rtol))));
    std::printf("thermostats at RelTol %g: largest switch time error %.3g (formula road), "
                "%.3g (algebraic road)\n", rtol, f, a);
    EXPECT_LE(a, 5 * f);
  }
}

// A failed evaluation in actions names the statement under way as written, and one in a WHEN
// condition or a guard the condition, with the chart and class they are written in.
TEST(HybridEvents, AFailureInActionsOrAConditionNamesItAsWritten) {
  REQUIRE_FPC();
  struct TCase {
    std::string node, transition, message;
  };
  const TCase cases[] = {
      {"", "when x >= 0.5 actions {n := n + 1; z := 1.0/k;}",
       ": actions of transition d.main.Hit: Floating point division by zero (in \"z:=1.0/k;\", "
       "chart main of class D)"},
      {"", "when x >= 0.5 actions {n := n + 1; if n > 0 then z := 1.0/k; end if;}",
       ": actions of transition d.main.Hit: Floating point division by zero (in \"if n>0 then "
       "z:=1.0/k; end if;\", chart main of class D)"},
      {"", "when (x + 1.0)/k > 2.0",
       ": WHEN condition of transition d.main.Hit: Floating point division by zero (in "
       "\"(x+1.0)/k>2.0\", chart main of class D)"},
      {"", "when x >= 0.5 guard 1.0/k > 0.0",
       ": guard of transition d.main.Hit: Floating point division by zero (in \"1.0/k>0.0\", "
       "chart main of class D)"},
      {" entry actions {z := 2.0/k;}", "when x >= 0.5",
       ": entry into node d.main.Two: Floating point division by zero (in \"z:=2.0/k;\", chart "
       "main of class D)"},
  };
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.transition + c.node);
    const std::string text =
        "project Act is\n  import SysLib;\n\n  device class D is\n"
        "    output x: double := 0.0; z: double := 0.0;\n"
        "    state k: double := 0.0; n: integer := 0;\n    behavior\n"
        "      continuous behavior class C is body d( x )/dt = 1.0; end C;\n"
        "      bchart class main extends super.main is\n      body\n"
        "        node Run do C;\n        node Two do C" + c.node + ";\n"
        "        transition Start from Init to Run;\n"
        "        transition Hit from Run to Two " + c.transition + ";\n"
        "      end main;\n  end D;\n\n  structure\n    static d: D;\nend Act;\n";
    const qxtest::TRoad road = RunRoadOnText("act-fails-" + std::to_string(k++), "act", text,
                                             "EndTime=1\nOutputStep=0.1\n");
    EXPECT_NE(road.exit_code, 0);
    EXPECT_NE(road.err.find(c.message), std::string::npos) << road.err;
  }
}

// ---- delays and failures ------------------------------------------------------------------------

// A node that hands over to itself after `delay`, counting its firings in n.
std::string Ticker(const std::string& delay) {
  return "project Ticks is\n  import SysLib;\n\n  device class Tick is\n    state\n"
         "      n: integer := 0;\n    behavior\n      bchart class main extends super.main is\n"
         "      body\n        node A;\n        transition Start from Init to A;\n"
         "        transition Again from A to A after " +
         delay + " actions {n := n + 1;};\n      end main;\n  end Tick;\n\n"
         "  structure\n    static k: Tick;\nend Ticks;\n";
}

// A chain of delays falls where the entry time + delay says however long it is (a thousand
// delays of 1e-3 from 0 end at 1, not at 1.0000000000000007), and a deadline within EventTol
// of the end time fires at the end.
TEST(HybridEvents, DelaysFallWithoutDriftAndOneAtTheEndFires) {
  REQUIRE_FPC();
  struct TCase {
    const char* delay;
    double firings, last;  // last: the time of the last firing (0 without)
  };
  const TCase cases[] = {{"1e-3", 1000, 1.0},
                         {"0.1", 10, 1.0},
                         {"0.3", 3, 0.9},
                         {"1.0000000005", 1, 1.0},
                         {"1.000000002", 0, 0.0}};
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.delay);
    const qxtest::TRoad road = RunRoadOnText("ticks-" + std::to_string(k++), "ticks",
                                             Ticker(c.delay), "EndTime=1\nOutputStep=0.1\n");
    ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
    const TResults r = ReadResults(road.Results());
    const auto time = r.Values("time"), n = r.Values("k.n");
    const std::vector<TFound> found = Events(r, n);
    EXPECT_EQ(n.back(), c.firings);
    EXPECT_EQ(found.size(), static_cast<std::size_t>(c.firings));
    if (!found.empty()) {
      EXPECT_NEAR(found.back().t, c.last, 1.2e-16);
    }
    // Each firing where the exact sum of the delays (as doubles) falls, within a bit; one just
    // past the end time at the end.
    const long double d = std::strtold(c.delay, nullptr);
    for (std::size_t j = 0; j < found.size(); ++j) {
      const long double exact = static_cast<long double>(j + 1) *
                                static_cast<long double>(static_cast<double>(d));
      const double want = std::min(1.0, static_cast<double>(exact));
      EXPECT_NEAR(found[j].t, want, 1.2e-16 * want) << "firing " << j + 1;
    }
    EXPECT_EQ(time.back(), 1.0);
  }
}

// A node doing a sub-chart, entered again by a transition of its own, starts the sub-chart from its
// initial node, and with it that node's equations: x rises for half a second and falls for the
// other half of every second, where it fell on after the first second while the run integrated the
// equations of the node the sub-chart had left.
TEST(HybridEvents, ANodeEnteredAgainIntegratesItsSubChartsInitialNode) {
  REQUIRE_FPC();
  const std::string text =
      "project Again is\n  import SysLib;\n\n  device class P is\n    state\n"
      "      x: double := 0.0;\n    behavior\n"
      "      continuous behavior class Rise is\n      body\n        d( x )/dt = 1.0;\n"
      "      end Rise;\n"
      "      continuous behavior class Fall is\n      body\n        d( x )/dt = -1.0;\n"
      "      end Fall;\n"
      "      bchart class Sub is\n      body\n        initial node Up do Rise;\n"
      "        node Down do Fall;\n        transition Turn from Up to Down after 0.5;\n"
      "      end Sub;\n"
      "      bchart class main extends super.main is\n      body\n        node On do Sub;\n"
      "        transition Start from Init to On;\n"
      "        transition Again from On to On after 1.0;\n      end main;\n  end P;\n\n"
      "  structure\n    static p: P;\nend Again;\n";
  const qxtest::TRoad road =
      RunRoadOnText("sub-chart-again", "again", text, "EndTime=4\nOutputStep=0.25\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const TResults r = ReadResults(road.Results());
  const auto time = r.Values("time"), x = r.Values("p.x");
  ASSERT_EQ(time.size(), x.size());
  ASSERT_EQ(time.back(), 4.0);
  for (std::size_t k = 0; k < time.size(); ++k) {
    const double phase = time[k] - std::floor(time[k]);
    EXPECT_NEAR(x[k], phase <= 0.5 ? phase : 1 - phase, 1e-12) << "t = " << time[k];
  }
}

// A sub-chart whose nodes hand over after 4e-9 piles up however its parent leaves and enters it
// again (here every 2.5e-7): the run stops with the chart's message instead of writing rows for
// millions of hand-overs; with delays of 1e-3 it runs to the end.
TEST(HybridEvents, ASubChartEnteredAgainDoesNotEscapeThePileUpRule) {
  REQUIRE_FPC();
  auto text = [](const std::string& delay, const std::string& stay, const std::string& away) {
    return "project Pile is\n  import SysLib;\n\n  device class P is\n    state\n"
           "      n: integer := 0;\n    behavior\n      bchart class Sub is\n      body\n"
           "        initial node A;\n        node B;\n"
           "        transition AB from A to B after " + delay + " actions {n := n + 1;};\n"
           "        transition BA from B to A after " + delay + ";\n      end Sub;\n"
           "      bchart class main extends super.main is\n      body\n"
           "        node Run do Sub;\n        node Gap;\n        transition Start from Init to Run;\n"
           "        transition Pause from Run to Gap after " + stay + ";\n"
           "        transition Again from Gap to Run after " + away + ";\n"
           "      end main;\n  end P;\n\n  structure\n    static p: P;\nend Pile;\n";
  };
  struct TCase {
    std::string delay, stay, away, end;
    bool stops;
  };
  const TCase cases[] = {{"4e-9", "2e-7", "5e-8", "1e-3", true},
                         {"4e-9", "2e-7", "2e-7", "1e-3", true},
                         {"1e-3", "0.1", "0.05", "1", false}};
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.delay + " " + c.stay + " " + c.away);
    const qxtest::TRoad road = RunRoadOnText("subpile-" + std::to_string(k++), "pile",
                                             text(c.delay, c.stay, c.away),
                                             "EndTime=" + c.end + "\nOutputStep=" + c.end + "\n");
    if (c.stops) {
      EXPECT_NE(road.exit_code, 0);
      EXPECT_NE(road.err.find(": chart p.Sub: its AFTER delays pile up: 101 firings on delays in "
                              "a row, each less than 1e-8 after the one before"),
                std::string::npos)
          << road.err;
      // Stopped within the first few re-entries, not at the end time.
      const std::string key = "run-time error at t=";
      const std::size_t at = road.err.find(key);
      ASSERT_NE(at, std::string::npos) << road.err;
      EXPECT_LT(std::strtod(road.err.c_str() + at + key.size(), nullptr), 2e-6) << road.err;
    } else {
      ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
      // 0.1 s of hand-overs every 0.15 s: about two thirds of 1000.
      const TResults r = ReadResults(road.Results());
      EXPECT_GT(r.Values("p.n").back(), 300.0);
    }
  }
}

// A failed evaluation names the formula or equation as written, with its behaviour and class; an
// equation whose right part grows without bound (a division by a value going to zero) names the
// variable, its equation and the formula that grew, where the step became too small.
TEST(HybridEvents, AFailedEvaluationNamesTheFormulaAndWhereItIsWritten) {
  REQUIRE_FPC();
  auto text = [](const std::string& formula, const std::string& rate) {
    return "project Divide is\n  import SysLib;\n\n  device class D is\n"
           "    parameter a: double := 0.5;\n"
           "    output x: double := 0.0; z: double := 0.0; w: double := 0.0;\n"
           "    state k: double := 1.0;\n    behavior\n      continuous behavior class C is\n"
           "      body\n        d( x )/dt = 1.0;\n        " + formula + ";\n"
           "        d( w )/dt = " + rate + ";\n      end C;\n"
           "      bchart class main extends super.main is\n      body\n        node Run do C;\n"
           "        transition Start from Init to Run;\n"
           "        transition Cut from Run to Run when x >= 0.5 and k > 0.0 actions {k := 0.0;};\n"
           "      end main;\n  end D;\n\n  structure\n    static d: D;\nend Divide;\n";
  };
  struct TCase {
    std::string formula, rate, message;
  };
  const TCase cases[] = {
      {"z = 1.0/k", "z",
       ": d.z: Floating point division by zero (in \"z = 1.0/k\", behaviour C of class D)"},
      {"z = x", "1.0/k",
       ": differential equation of d.w: Floating point division by zero (in "
       "\"d( w )/dt = 1.0/k\", behaviour C of class D)"},
      {"z = 1.0/(x - a)", "z",
       "the step size became too small (status -4); there d.w changes at "},
  };
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.formula + " / " + c.rate);
    const qxtest::TRoad road = RunRoadOnText("divide-" + std::to_string(k++), "divide",
                                             text(c.formula, c.rate),
                                             "EndTime=1\nOutputStep=0.1\n");
    EXPECT_NE(road.exit_code, 0);
    EXPECT_NE(road.err.find(k < 3 ? "model: run-time error at t=0.5" : "model: run-time error at t=0.4999"),
              std::string::npos)
        << road.err;
    EXPECT_NE(road.err.find(c.message), std::string::npos) << road.err;
    if (k == 3) {
      EXPECT_NE(road.err.find(" per unit of time (in \"d( w )/dt = z\", behaviour C of class D), "
                              "d.z is -"),
                std::string::npos)
          << road.err;
      EXPECT_NE(road.err.find(" (in \"z = 1.0/(x-a)\", behaviour C of class D)"), std::string::npos)
          << road.err;
    }
  }
}

// What a run's events cost, as the model counts them when QX_RUN_COUNTS is set; false when the
// model printed no counts.
struct TEventCounts {
  long long steps = 0, evaluations = 0, events = 0, slots = 0, conditions = 0;
  // The charts the instants asked and the relations collected for the watch; -1 where the run
  // did not tell them.
  long long visited = -1, collected = -1;
  // The relations the instants read to find the charts whose relations moved; -1 untold.
  long long read = -1;
};

bool RunCounted(const fs::path& work, TEventCounts* c) {
  const int code = Shell("cd " + Quoted(work.string()) + " && QX_RUN_COUNTS=1 ./model >counts.out");
  const std::string out = ReadText(work / "counts.out");
  const std::size_t at = out.find("\nCounts: ");
  double t = 0;
  return code == 0 && at != std::string::npos &&
         std::sscanf(out.c_str(), "Simulated to t=%lf: %lld steps, %lld evaluations", &t, &c->steps,
                     &c->evaluations) == 3 &&
         std::sscanf(out.c_str() + at, "\nCounts: %lld events, %lld slots placed, %lld conditions",
                     &c->events, &c->slots, &c->conditions) == 3 &&
         (std::sscanf(out.c_str() + at,
                      "\nCounts: %*d events, %*d slots placed, %*d conditions asked, %lld charts "
                      "visited, %lld relations collected",
                      &c->visited, &c->collected) == 2 ||
          true) &&
         (std::sscanf(out.c_str() + at,
                      "\nCounts: %*d events, %*d slots placed, %*d conditions asked, %*d charts "
                      "visited, %*d relations collected, %lld relations read",
                      &c->read) == 1 ||
          true);
}

// A ring whose every instance watches a transition of its own at a time of its own
// (bench/ring_text.h), beside the same ring whose transitions are watched but never fire: an
// event places again the equations of the one instance that fired (three), not the model's;
// between instants no condition is asked, each being followed by its relation alone; an event
// asks the condition whose relation turned (where the turn is located and at the instant), not
// the other instances' however many there are; and an event costs as many evaluations however
// many instances the ring has, a few steps' worth: the integration after it goes on with the
// step taken before it rather than from a fresh small one. The instants ask the charts that fired
// and those whose relations turned (two an event: the one that fires, and the same in the round
// after), not every one; the relations are collected once for the whole ring, and again only for
// the charts that fired (whose new node watches nothing here).
TEST(HybridEvents, AnEventRebuildsOnlyWhatItsFiringChanged) {
  REQUIRE_FPC();
  constexpr int kEvents = 5;
  double perEvent[2] = {0, 0};
  long long askedPerEvent[2] = {0, 0};
  long long visitedPerEvent[2] = {0, 0};
  const int sizes[] = {20, 80};
  for (int s = 0; s < 2; ++s) {
    const int n = sizes[s];
    TEventCounts counts[2];
    for (int fire = 0; fire < 2; ++fire) {
      const std::string name = "event-cost-" + std::to_string(n) + (fire ? "-fire" : "-watch");
      const qxtest::TRoad r = RunRoadOnText(name, "ring", qx_bench::EventRingText(n, kEvents, 10.0, fire),
                                    "EndTime=10\nOutputStep=0.1\n");
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      ASSERT_TRUE(RunCounted(r.work, &counts[fire])) << ReadText(r.work / "counts.out");
    }
    const TEventCounts &w = counts[0], &e = counts[1];
    EXPECT_EQ(w.events, 0) << "N=" << n;
    EXPECT_EQ(e.events, kEvents) << "N=" << n;
    EXPECT_EQ(e.slots - w.slots, 3 * kEvents) << "N=" << n;
    EXPECT_EQ(w.conditions, n) << "N=" << n << ": asked at the start alone, not at its "
                               << w.steps << " steps";
    askedPerEvent[s] = (e.conditions - w.conditions) / kEvents;
    EXPECT_EQ(e.conditions - w.conditions, 2LL * kEvents) << "N=" << n;
    perEvent[s] = static_cast<double>(e.evaluations - w.evaluations) / kEvents;
    EXPECT_LE(perEvent[s], 50) << "N=" << n;
    // The start asks every chart in each of its two rounds (the one that fires Start and the
    // one after) and collects every relation, with or without the events.
    ASSERT_GE(w.visited, 0) << "the run told no charts visited";
    EXPECT_EQ(w.visited, 2 * n) << "N=" << n;
    EXPECT_EQ(w.collected, n) << "N=" << n;
    visitedPerEvent[s] = (e.visited - w.visited) / kEvents;
    EXPECT_LE(visitedPerEvent[s], 2) << "N=" << n << ": " << e.visited << " charts visited";
    EXPECT_EQ(e.collected, w.collected) << "N=" << n;
  }
  EXPECT_EQ(visitedPerEvent[1], visitedPerEvent[0]);
  EXPECT_EQ(askedPerEvent[1], askedPerEvent[0]);
  EXPECT_LE(perEvent[1], 1.25 * perEvent[0]) << perEvent[0] << " evaluations an event at N=20";
}

// A project whose class P has a clock x (d(x)/dt = 1 in each of its nodes A, B and C) and a count
// n, its main chart entering A and then taking `transitions`; `instances` instances of it, "p" or
// "p<i>".
std::string GrowingNodesText(const std::string& transitions, int instances) {
  std::string t =
      "project Grow is\n  import SysLib;\n\n  device class P is\n    state\n"
      "      x: double := 0.0;\n      n: integer := 0;\n    behavior\n"
      "      continuous behavior class Grow is\n      body\n        d( x )/dt = 1.0;\n"
      "      end Grow;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node A do Grow;\n        node B do Grow;\n        node C do Grow;\n"
      "        transition Start from Init to A;\n" + transitions +
      "      end main;\n  end P;\n\n  structure\n";
  if (instances == 1) return t + "    static p: P;\nend Grow;\n";
  for (int i = 0; i < instances; ++i) t += "    static p" + std::to_string(i) + ": P;\n";
  return t + "end Grow;\n";
}

// Every instance leaves its node by a delay at the same instant, each also watching a relation
// that never holds: the instant asks every chart once a round, and reads each relation at most
// once a round rather than every relation after a chart again after each firing (the relations
// of a chart are read only when the round comes to it, after the firings before it).
TEST(HybridEvents, ManyFiringsAtOneInstantReadEachRelationOnceARound) {
  REQUIRE_FPC();
  const std::string transitions =
      "        transition Far from A to C when x >= 100.0;\n"
      "        transition Tick from A to B after 1.0 actions {n := n + 1;};\n";
  for (int n : {20, 80}) {
    SCOPED_TRACE("N=" + std::to_string(n));
    const qxtest::TRoad r = RunRoadOnText("many-firings-" + std::to_string(n), "many",
                                          GrowingNodesText(transitions, n),
                                          "EndTime=2\nOutputStep=0.5\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    TEventCounts c;
    ASSERT_TRUE(RunCounted(r.work, &c)) << ReadText(r.work / "counts.out");
    EXPECT_EQ(c.events, 1);
    ASSERT_GE(c.read, 0) << "the run told no relations read";
    EXPECT_LE(c.read, 2LL * n) << c.visited << " charts visited";
    const TResults res = ReadResults(r.Results());
    for (int i = 0; i < n; ++i) EXPECT_EQ(res.Values("p" + std::to_string(i) + ".n").back(), 1);
  }
}

// The same ring whose transitions are watched but never fire, beside it without its transitions:
// a relation comparing an integrated variable (the clock s) with a parameter (at) is read at the
// points a step is looked at by putting the integrated values in alone, so the watched ring
// evaluates the model once a step more than the ring without transitions (its end, before the
// transitions are asked), however many points inside the step are looked at.
TEST(HybridEvents, LookingInsideAStepAtRelationsOfIntegratedValuesEvaluatesNothing) {
  REQUIRE_FPC();
  for (int n : {20, 80}) {
    SCOPED_TRACE("N=" + std::to_string(n));
    const std::string watched = qx_bench::EventRingText(n, 5, 10.0, false);
    std::string unwatched = watched;
    const std::size_t kick = unwatched.find("        transition Kick ");
    ASSERT_NE(kick, std::string::npos);
    unwatched.erase(kick, unwatched.find('\n', kick) + 1 - kick);
    TEventCounts counts[2];
    const std::string* texts[2] = {&unwatched, &watched};
    for (int w = 0; w < 2; ++w) {
      const std::string name = "look-cost-" + std::to_string(n) + (w ? "-watched" : "-plain");
      const qxtest::TRoad r =
          RunRoadOnText(name, "ring", *texts[w], "EndTime=10\nOutputStep=0.1\n");
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      ASSERT_TRUE(RunCounted(r.work, &counts[w])) << ReadText(r.work / "counts.out");
    }
    const TEventCounts &u = counts[0], &w = counts[1];
    EXPECT_EQ(w.events, 0);
    EXPECT_EQ(w.steps, u.steps);
    EXPECT_GT(w.steps, 10);
    EXPECT_LE(w.evaluations, u.evaluations + w.steps + 2)
        << u.evaluations << " evaluations without the transitions, " << w.steps << " steps";
  }
}

// A node left before its AFTER delay runs out leaves the delay behind: the run does not stop at
// the delay's deadline (its steps are those of the same model without the delay), whether the node
// was left by a condition or by another delay.
TEST(HybridEvents, ADelayOfANodeLeftDoesNotStopTheRun) {
  REQUIRE_FPC();
  const std::string late = "        transition Late from A to C after 5.0 actions {n := n + 1;};\n";
  for (const std::string leave : {"when x >= 1.0", "after 1.0"}) {
    SCOPED_TRACE(leave);
    TEventCounts counts[2];
    for (int w = 0; w < 2; ++w) {
      const std::string name = std::string("left-delay-") + (leave[0] == 'w' ? "when" : "after") +
                               (w ? "-late" : "-alone");
      const std::string text = GrowingNodesText(
          "        transition Leave from A to B " + leave + ";\n" + (w ? late : ""), 1);
      const qxtest::TRoad r = RunRoadOnText(name, "left", text, "EndTime=10\nOutputStep=0.5\n");
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      ASSERT_TRUE(RunCounted(r.work, &counts[w])) << ReadText(r.work / "counts.out");
      const TResults res = ReadResults(r.Results());
      EXPECT_EQ(res.Values("p.n").back(), 0);
    }
    EXPECT_EQ(counts[1].steps, counts[0].steps);
    EXPECT_EQ(counts[1].evaluations, counts[0].evaluations);
    EXPECT_EQ(counts[1].events, counts[0].events);
  }
}

// Relations that read a formula's value, an input over a link, or both an integrated variable and
// a formula's value need the model evaluated at every point of a step they are looked at: each
// still finds its event at its time, at every tolerance.
TEST(HybridEvents, ARelationReadingAFormulaFindsItsEventAtItsTime) {
  REQUIRE_FPC();
  struct TCase {
    const char* condition;
    double at;
  };
  const TCase cases[] = {
      {"when z >= 1.5", 0.75},
      {"when w >= 2.1", 0.7},
      {"when u >= 2.5", 1.25},
      {"when y >= 0.25 and z >= 1.7", 0.85},
      {"when z >= y + 0.9", 0.9},
  };
  auto project = [](const std::string& condition) {
    return "project Reads is\n  import SysLib;\n\n"
           "  device class Src is\n    output x: double := 0.0;\n    behavior\n"
           "      continuous behavior class Move is body d( x )/dt = 2.0; end Move;\n"
           "      bchart class main extends super.main is\n      body\n"
           "        node A do Move;\n        transition Start from Init to A;\n"
           "      end main;\n  end Src;\n\n"
           "  device class F is\n    input u: double := 0.0;\n"
           "    output y: double := 0.0; z: double := 0.0; w: double := 0.0;\n"
           "    state n: integer := 0;\n    behavior\n"
           "      continuous behavior class Move is body d( y )/dt = 1.0; z = 2.0*y; w = y + u; "
           "end Move;\n"
           "      bchart class main extends super.main is\n      body\n"
           "        node A do Move;\n        node B do Move;\n"
           "        transition Start from Init to A;\n"
           "        transition Hit from A to B " + condition + " actions {n := n + 1;};\n"
           "      end main;\n  end F;\n\n"
           "  structure\n    static s: Src;\n    static f: F;\n    link L from s.x to f.u;\n"
           "end Reads;\n";
  };
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.condition);
    const qxtest::TRoad road = RunRoadOnText("relation-reads-" + std::to_string(k++), "reads",
                                             project(c.condition), Settings(1e-8));
    ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
    ExpectOneEventAt(road.work, c.at);
  }
}

// An instant that asks only the transitions its firings can have changed still fires every one
// that comes to hold there: the new node's transition (Back, in the round after Go), one whose
// relation an action turned over a link (Hit reads a.y), and one whose relations turned while it
// did not hold (Hit's w > 2 at t = 1, then its m < 1.5 holding at t = 2 with it); a firing
// that leaves a relation where the transition last did not hold (y back to 0) is not fired.
TEST(HybridEvents, AnInstantFiresEveryTransitionItsFiringsTurned) {
  REQUIRE_FPC();
  const std::string text =
      "project Chain is\n  import SysLib;\n\n"
      "  device class A is\n    output\n      y: double := 0.0;\n"
      "    state\n      s: double := 0.0;\n      n: double := 0.0;\n    behavior\n"
      "      continuous behavior class C is\n      body\n        d( s )/dt = 1.0;\n"
      "        d( n )/dt = 0.0;\n      end C;\n"
      "      bchart class main extends super.main is\n      body\n        node Run do C;\n"
      "        node Wait do C;\n        node Done do C;\n"
      "        transition Start from Init to Run;\n"
      "        transition Go from Run to Wait when s >= 1.0 actions {y := 1.0; n := n + 1.0;};\n"
      "        transition Back from Wait to Done when y > 0.5 and s < 5.0 "
      "actions {y := 0.0; n := n + 10.0;};\n"
      "      end main;\n  end A;\n\n"
      "  device class B is\n    input\n      u: double := 0.0;\n"
      "    state\n      m: double := 0.0;\n      w: double := 0.0;\n    behavior\n"
      "      continuous behavior class C is\n      body\n        d( w )/dt = 1.0;\n"
      "        d( m )/dt = 0.0;\n      end C;\n"
      "      bchart class main extends super.main is\n      body\n        node Run do C;\n"
      "        transition Start from Init to Run;\n"
      "        transition Hit from Run to Run when u > 0.5 or (w > 2.0 and m < 1.5) "
      "actions {m := m + 1.0;};\n"
      "      end main;\n  end B;\n\n"
      "  structure\n    static a: A;\n    static b: B;\n    link L from a.y to b.u;\nend Chain;\n";
  const qxtest::TRoad road =
      RunRoadOnText("events-chain", "chain", text, "EndTime=3\nOutputStep=0.5\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const TResults r = ReadResults(road.Results());
  const auto time = r.Values("time"), n = r.Values("a.n"), m = r.Values("b.m"),
             y = r.Values("a.y");
  // Each row: its time, a.n and b.m after what fired up to it.
  struct TRow {
    double t, n, m;
  };
  const TRow rows[] = {{0, 0, 0},  {0.5, 0, 0},  {1, 0, 0},   {1, 0, 0},  {1, 11, 1}, {1.5, 11, 1},
                       {2, 11, 1}, {2, 11, 1},   {2, 11, 2},  {2.5, 11, 2}, {3, 11, 2}};
  ASSERT_EQ(time.size(), std::size(rows));
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE("row " + std::to_string(k));
    EXPECT_NEAR(time[k], rows[k].t, 1e-8);
    EXPECT_EQ(n[k], rows[k].n);
    EXPECT_EQ(m[k], rows[k].m);
    EXPECT_EQ(y[k], 0.0);
  }
}

// A chart that fires from a node doing a sub-chart back into the same node starts the sub-chart
// again from its initial node, within the round: from then on the sub-chart watches that node's
// transitions, not those of the node it was in. Here Far (P to Q, s >= 0.5) fires at 0.5, 1.5
// and 2.5, and each firing of Again at 1, 2 and 3 (s set back to 0) brings the sub-chart back
// to P, whose entry counts.
TEST(HybridEvents, AChartEnteredAgainWatchesItsSubChartFromItsStart) {
  REQUIRE_FPC();
  const std::string text =
      "project Again is\n  import SysLib;\n\n"
      "  device class D is\n    output\n      p: double := 0.0;\n      q: double := 0.0;\n"
      "    state\n      s: double := 0.0;\n      w: double := 0.0;\n    behavior\n"
      "      continuous behavior class C is\n      body\n        d( s )/dt = 1.0;\n"
      "        d( w )/dt = 0.0;\n      end C;\n"
      "      bchart class Sub is\n      body\n"
      "        initial node P do C entry actions {p := p + 1.0;};\n"
      "        node Q do C entry actions {q := q + 1.0;};\n"
      "        transition Far from P to Q when s >= 0.5;\n"
      "        transition Back from Q to P when w >= 100.0;\n"
      "      end Sub;\n"
      "      bchart class main extends super.main is\n      body\n        node Run do Sub;\n"
      "        transition Start from Init to Run;\n"
      "        transition Again from Run to Run when s >= 1.0 actions {s := 0.0;};\n"
      "      end main;\n  end D;\n\n"
      "  structure\n    static d: D;\nend Again;\n";
  const qxtest::TRoad road =
      RunRoadOnText("again", "again", text, "EndTime=3.2\nOutputStep=0.1\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const TResults r = ReadResults(road.Results());
  const auto p = r.Values("d.p"), q = r.Values("d.q");
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.back(), 4.0);
  EXPECT_EQ(q.back(), 3.0);
}

}  // namespace

// The implicit DAE integrators sddassl (DASSL) and auto_dae (linearly implicit BDF on the
// ODEPACK solver state): accuracy against the IVP test set, the edge cases of both, and the
// restart rules of the shared solver state across exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "dae_driver_harness.h"
#include "dae_test_problems.h"
#include "diode_loop_reference.h"
#include "mathqxs.h"
#include "ode_test_problems.h"

namespace {

using qx_test::g_dae;
using qx_test::TDaeProblem;
using qx_test::TDaeRun;

constexpr double kUround = 2.220446049250313e-16;

// ---- Small problems ----

// y' = -y, 0 = z - 2 y: y = exp(-t), z = 2 exp(-t).
void DecayResidual(const int32_t*, const int32_t*, const double*, const double* y, const double* yp,
                   double* delta, int32_t*) {
  delta[0] = -y[0] - yp[0];
  delta[1] = y[1] - 2.0 * y[0];
}

// x' = 1, 0 = z - sin(x): a state the method integrates exactly in steps of any length, and an
// unknown that is no polynomial of it.
void ShaftResidual(const int32_t*, const int32_t*, const double*, const double* y, const double* yp,
                   double* delta, int32_t*) {
  delta[0] = 1.0 - yp[0];
  delta[1] = y[1] - std::sin(y[0]);
}

// y' = y, 0 = z - y: exponential growth.
void GrowthResidual(const int32_t*, const int32_t*, const double*, const double* y,
                    const double* yp, double* delta, int32_t*) {
  delta[0] = y[0] - yp[0];
  delta[1] = y[1] - y[0];
}

// y1' = y2, y2' = -y1, 0 = z - y1: y1 = cos t.
void OscillatorResidual(const int32_t*, const int32_t*, const double*, const double* y,
                        const double* yp, double* delta, int32_t*) {
  delta[0] = y[1] - yp[0];
  delta[1] = -y[0] - yp[1];
  delta[2] = y[2] - y[0];
}

// y' = -y, 0 = z * z + 1: no real algebraic solution.
void NoRootResidual(const int32_t*, const int32_t*, const double*, const double* y,
                    const double* yp, double* delta, int32_t*) {
  delta[0] = -y[0] - yp[0];
  delta[1] = y[1] * y[1] + 1.0;
}

struct TDriver {
  const char* name;
  qx_test::TDaeDriverFn fn;
};
const TDriver kSddassl{"sddassl", IMPLICIT_QXS_mp_sddassl};
const TDriver kAutoDae{"auto_dae", DAE_SLV_mp_auto_dae};

// ---- Accuracy against the reference solutions ----

struct TAccuracyCase {
  const TDriver* driver;
  const TDaeProblem* problem;
  double rtol;
  double atol;
};

// Every component within 20 (rtol |ref| + atol) of the reference at the end.
TEST(DaeIntegrators, ReachTheReferenceSolutionsComponentByComponent) {
  const TAccuracyCase cases[] = {
      {&kSddassl, &qx_test::kChemakzo, 1e-6, 1e-8},
      {&kSddassl, &qx_test::kChemakzo, 1e-8, 1e-10},
      {&kSddassl, &qx_test::kChemakzo, 1e-10, 1e-12},
      {&kSddassl, &qx_test::kRoberDae, 1e-6, 1e-14},
      {&kSddassl, &qx_test::kRoberDae, 1e-8, 1e-14},
      {&kAutoDae, &qx_test::kChemakzo, 1e-6, 1e-8},
      {&kAutoDae, &qx_test::kChemakzo, 1e-8, 1e-10},
      {&kAutoDae, &qx_test::kChemakzo, 1e-10, 1e-12},
      {&kAutoDae, &qx_test::kRoberDae, 1e-6, 1e-14},
      {&kAutoDae, &qx_test::kRoberDae, 1e-8, 1e-14},
  };
  for (const TAccuracyCase& c : cases) {
    SCOPED_TRACE(std::string(c.driver->name) + " " + c.problem->name + " rtol " +
                 std::to_string(c.rtol));
    TDaeRun run(c.driver->fn, *c.problem, c.rtol, c.atol);
    for (double tout : qx_test::OutputPoints(*c.problem)) {
      ASSERT_EQ(run.Call(tout), 0) << "at " << tout;
      ASSERT_EQ(run.t, tout);
      ASSERT_EQ(run.state, 0);
    }
    for (std::size_t i = 0; i < c.problem->reference.size(); ++i) {
      const double ref = c.problem->reference[i];
      const double bound = 20.0 * (c.rtol * std::abs(ref) + c.atol);
      EXPECT_LE(std::abs(run.y[i] - ref), bound) << "component " << i + 1;
    }
  }
}

// ROBER in its usual DAE form (y1 + y2 + y3 - 1 = 0) over the decades to 1e11, at every
// tolerance from 1e-4 to 1e-8 and every absolute tolerance from 1e-6 to 1e-14: every call
// reaches its tout, and the end is within ten tolerance units (rtol |ref| + atol) of the
// reference in every component. (auto_dae used to answer 0 with y1 off by 32 to 150 units at
// atol 1e-10, and with y1 of the order of -4e7 at atol 1e-6 and 1e-8: its difference matrix
// raised y2, a component of 1e-5 and less, by at least atol.)
TEST(DaeIntegrators, SolveRobertsonInItsUsualFormAtEveryTolerance) {
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    for (double rtol : {1e-4, 1e-6, 1e-8}) {
      for (double atol : {1e-6, 1e-8, 1e-10, 1e-12, 1e-14}) {
        SCOPED_TRACE(std::string(d->name) + " rtol " + std::to_string(rtol) + " atol " +
                     std::to_string(atol));
        TDaeRun run(d->fn, qx_test::kRoberDae, rtol, atol);
        for (double tout : qx_test::OutputPoints(qx_test::kRoberDae)) {
          ASSERT_EQ(run.Call(tout), 0) << "at " << tout;
        }
        const std::vector<double>& ref = qx_test::kRoberDae.reference;
        for (std::size_t i = 0; i < ref.size(); ++i) {
          EXPECT_LE(std::abs(run.y[i] - ref[i]), 10.0 * (rtol * std::abs(ref[i]) + atol))
              << "component " << i + 1;
        }
      }
    }
  }
}

// CHEMAKZO as written in the test set, with sqrt(y2) taken as it stands (NaN for a trial value
// of y2 below 0).
void ChemakzoPlainSqrtResidual(const int32_t* n, const int32_t* m, const double* t,
                               const double* y, const double* yp, double* delta,
                               int32_t* status) {
  qx_test::ChemakzoResidual(n, m, t, y, yp, delta, status);
  if (y[1] < 0.0) delta[0] = delta[1] = delta[4] = std::sqrt(y[1]);
}

// CHEMAKZO at rtol = atol = 1e-4, the coarsest setting a model would use: both reach t = 180
// within their tolerance. (sddassl used to end with -10 at t = 0.54 and y NaN: its difference
// matrix raised every component by at least atol, 1e-4, where components are of 1e-3, and its
// norm let the NaN of a trial y2 below 0 through.)
TEST(DaeIntegrators, SolveChemakzoAtACoarseTolerance) {
  qx_test::TDaeProblem plain = qx_test::kChemakzo;
  plain.residual = ChemakzoPlainSqrtResidual;
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    SCOPED_TRACE(d->name);
    TDaeRun run(d->fn, plain, 1e-4, 1e-4);
    for (double tout : qx_test::OutputPoints(qx_test::kChemakzo)) {
      ASSERT_EQ(run.Call(tout), 0) << "at " << tout;
    }
    const std::vector<double>& ref = qx_test::kChemakzo.reference;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      EXPECT_LE(std::abs(run.y[i] - ref[i]), 10.0 * (1e-4 * std::abs(ref[i]) + 1e-4))
          << "component " << i + 1;
    }
  }
}

// The algebraic component stays on its manifold: z = 2 y at every output.
TEST(DaeIntegrators, KeepTheAlgebraicEquationSatisfied) {
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    SCOPED_TRACE(d->name);
    TDaeRun run(d->fn, DecayResidual, 1, 1, {1.0, 0.5}, 1e-8, 1e-10);  // z guess off
    for (double tout : {0.5, 1.0, 2.0, 5.0}) {
      ASSERT_EQ(run.Call(tout), 0);
      EXPECT_NEAR(run.y[0], std::exp(-tout), 1e-7);
      EXPECT_NEAR(run.y[1], 2.0 * run.y[0], 1e-9);
    }
  }
}

// The capacitor, resistor and diode of diode_loop_reference.h: uC, vd, i (the last two
// algebraic), from a guess vd = 0.5, i = 0.
void DiodeLoopResidual(const int32_t*, const int32_t*, const double*, const double* y,
                       const double* yp, double* delta, int32_t*) {
  using L = qx_test::TDiodeLoop;
  delta[0] = -y[2] / L::C - yp[0];
  delta[1] = y[0] - y[1] - L::R * y[2];
  delta[2] = y[2] - L::Current(y[1]);
}

// A smooth loop (largest rate 10/s) whose current falls over decades while the diode's voltage
// changes little: auto_dae reaches t = 10 at every tolerance, within it of the reference at each
// second. (It used to fail with -4 at t = 0.12 at rtol 1e-8 and at t = 0.17 at 1e-6: the first
// correction with a matrix from an earlier step was taken as converged on the rate measured
// when it was fresh, and the algebraic rows of that matrix were scaled by the old step; what it
// left unmet of the diode's equation came back in every later step as an error that no step
// size made smaller.)
TEST(AutoDae, SolvesADiodeLoopAtEveryTolerance) {
  for (double rtol : {1e-3, 1e-4, 1e-6, 1e-8, 1e-10}) {
    SCOPED_TRACE("rtol " + std::to_string(rtol));
    TDaeRun run(DAE_SLV_mp_auto_dae, DiodeLoopResidual, 1, 2, {2.0, 0.5, 0.0}, rtol, 1e-10);
    for (int k = 1; k <= 10; ++k) {
      ASSERT_EQ(run.Call(k), 0) << "towards t=" << k << ", at t=" << run.t;
      const qx_test::TDiodeLoopState ref = qx_test::TDiodeLoop::At(k);
      // The error grows with the run: a hundred tolerance units, relative to the start values.
      EXPECT_NEAR(run.y[0], ref.uC, 100 * (rtol * 2.0 + 1e-10)) << "t=" << k;
      EXPECT_NEAR(run.y[1], ref.vd, 100 * (rtol * 0.5 + 1e-10)) << "t=" << k;
      EXPECT_NEAR(run.y[2], ref.i, 100 * rtol * ref.i + 1e-10) << "t=" << k;
    }
  }
}

// The same loop with the diode's current written as a formula: one algebraic unknown, vd.
void DiodeLoopOneUnknownResidual(const int32_t*, const int32_t*, const double*, const double* y,
                                 const double* yp, double* delta, int32_t*) {
  using L = qx_test::TDiodeLoop;
  const double i = L::Current(y[1]);
  delta[0] = -i / L::C - yp[0];
  delta[1] = y[0] - y[1] - L::R * i;
}

// Both forms of the loop from 0 to 1 in one call, as a model runs them, at the tolerances
// between the round ones too (1, 2, 3, 5, 7 times a power of ten, 1e-2 to 1e-9): each reaches
// t = 1 within a hundred tolerance units of the reference. (Two unknowns failed with -4 at
// 2e-3, 3e-3, 3e-4 and 7e-5, one unknown at 1e-3: a matrix some steps old corrected the diode's
// equation at a rate of 0.8 or worse, which the iteration took for 0.2 because its first
// correction was mostly the prediction's error of the capacitor's voltage; the accepted points
// left the equation unmet, and no step size could make up for it.)
TEST(AutoDae, SolvesBothFormsOfTheDiodeLoopAtTolerancesBetweenTheRoundOnes) {
  struct TForm {
    const char* name;
    res_dae residual;
    int32_t m;
  };
  const TForm forms[] = {{"find vd, i", DiodeLoopResidual, 2},
                         {"find vd", DiodeLoopOneUnknownResidual, 1}};
  std::vector<double> tolerances = {1e-2};
  for (int k = 3; k <= 9; ++k) {
    for (const double mantissa : {7.0, 5.0, 3.0, 2.0, 1.0})
      tolerances.push_back(mantissa * std::pow(10.0, -k));
  }
  const qx_test::TDiodeLoopState ref = qx_test::TDiodeLoop::At(1.0);
  for (const TForm& form : forms) {
    for (const double rtol : tolerances) {
      SCOPED_TRACE(std::string(form.name) + " rtol " + std::to_string(rtol));
      std::vector<double> y0 = {2.0, 0.5, 0.0};
      y0.resize(static_cast<std::size_t>(1 + form.m));
      TDaeRun run(DAE_SLV_mp_auto_dae, form.residual, 1, form.m, y0, rtol, 1e-10);
      EXPECT_EQ(run.Call(1.0), 0) << "at t=" << run.t;
      if (run.status != 0) continue;
      EXPECT_EQ(run.t, 1.0);
      EXPECT_NEAR(run.y[0], ref.uC, 100 * (rtol * ref.uC + 1e-10));
      EXPECT_NEAR(run.y[1], ref.vd, 100 * (rtol * ref.vd + 1e-10));
      if (form.m == 2) {
        EXPECT_NEAR(run.y[2], ref.i, 100 * (rtol * ref.i + 1e-10));
      }
    }
  }
}

// A half-wave rectifier: 6 sin(2 pi 50 t) through 22 ohm and a diode (Isat 1e-10, Vt 0.039) into
// 4.7e-4 F with a 150 ohm load. y = (uC, vd, i) with the loop's two unknowns, or (uC, vd) with the
// diode's current as a formula. Beyond vd = 709 Vt the exponential overflows: the residual is then
// no number, as a model's residual is where a formula fails.
struct TRectifier {
  static constexpr double C = 4.7e-4, R = 22.0, RL = 150.0, Isat = 1e-10, Vt = 0.039;
  static double Source(double t) { return 6.0 * std::sin(2.0 * 3.141592653589793 * 50.0 * t); }
};

void RectifierResidual(const int32_t*, const int32_t*, const double* t, const double* y,
                       const double* yp, double* delta, int32_t*) {
  using P = TRectifier;
  if (y[1] / P::Vt > 709.0) {
    for (int k = 0; k < 3; ++k) delta[k] = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  delta[0] = (y[2] - y[0] / P::RL) / P::C - yp[0];
  delta[1] = P::Source(*t) - y[1] - P::R * y[2] - y[0];
  delta[2] = y[2] - P::Isat * (std::exp(y[1] / P::Vt) - 1.0);
}

void RectifierOneUnknownResidual(const int32_t*, const int32_t*, const double* t, const double* y,
                                 const double* yp, double* delta, int32_t*) {
  using P = TRectifier;
  if (y[1] / P::Vt > 709.0) {
    for (int k = 0; k < 2; ++k) delta[k] = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const double i = P::Isat * (std::exp(y[1] / P::Vt) - 1.0);
  delta[0] = (i - y[0] / P::RL) / P::C - yp[0];
  delta[1] = P::Source(*t) - y[1] - P::R * i - y[0];
}

// The capacitor's voltage at t = row, 2 row, ..., 1, called as the model run-time calls auto_dae:
// one call a row, a fresh start after the step limit of a call (-3) as long as the run advances.
// Empty when a call fails.
std::vector<double> RectifierRows(bool twoUnknowns, double rtol, double atol, double row = 0.01) {
  TDaeRun run(DAE_SLV_mp_auto_dae, twoUnknowns ? RectifierResidual : RectifierOneUnknownResidual,
              1, twoUnknowns ? 2 : 1, std::vector<double>(twoUnknowns ? 3 : 2, 0.0), rtol, atol);
  std::vector<double> uC;
  int restarts = 0;
  const int rows = static_cast<int>(std::lround(1.0 / row));
  for (int k = 1; k <= rows; ++k) {
    for (;;) {
      const double before = run.t;
      if (run.Call(k * row) == -3 && run.t > before && ++restarts < 100) {
        run.state = 1;
        continue;
      }
      break;
    }
    EXPECT_EQ(run.status, 0) << "towards t=" << k * row << ", at t=" << run.t;
    if (run.status != 0) return {};
    uC.push_back(run.y[0]);
  }
  return uC;
}

// The rectifier at coarse tolerances stays within a hundred tolerance units of a run at 1e-11 at
// every row, in both forms, and its capacitor never charges above the source's peak. (With two
// unknowns, at rtol = atol = 1e-2 auto_dae stopped with -5 at t = 0.81, and at 8.5e-3 it ended
// 8 V off: where a step's prediction put the diode far beyond its knee, the corrector with a fresh
// matrix came down by less than one thermal voltage a correction, the first ratio of two
// corrections was 1/e, and the point was accepted with the diode's equation unmet by dozens of
// orders of magnitude; the capacitor then charged far above the source.)
TEST(AutoDae, TheRectifierStaysNearATightRunAtCoarseTolerances) {
  const std::vector<double> ref = RectifierRows(true, 1e-11, 1e-12);
  ASSERT_EQ(ref.size(), 100u);
  struct TCase {
    bool twoUnknowns;
    double rtol, atol;
  };
  const TCase cases[] = {{true, 1e-2, 1e-2},
                         {true, 8.5e-3, 8.5e-3},
                         {true, 5e-4, 1e-3},
                         {false, 2e-3, 1e-6},
                         {false, 1e-2, 1e-2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.twoUnknowns ? "find vd, i" : "find vd") + " rtol " +
                 std::to_string(c.rtol) + " atol " + std::to_string(c.atol));
    const std::vector<double> uC = RectifierRows(c.twoUnknowns, c.rtol, c.atol);
    if (uC.size() != ref.size()) continue;
    for (std::size_t k = 0; k < uC.size(); ++k) {
      EXPECT_NEAR(uC[k], ref[k], 100 * (3 * c.rtol + c.atol)) << "t=" << (k + 1) * 0.01;
      EXPECT_LT(uC[k], 6.0) << "t=" << (k + 1) * 0.01;
    }
  }
}

// The rectifier at coarse tolerances with rows every 0.05 or 0.1 s, where a step may span several
// periods of the 50 Hz source: every row within 0.3 V (5% of the source's amplitude) of a run at
// 1e-11 with the same rows, in both forms. (These ended 0.7 to 2.4 V off without a word: the error
// test, which weighs the capacitor's voltage alone, passed steps of up to a row that stepped over
// whole charging pulses, in which the diode conducts for 6 ms of every 20.)
TEST(AutoDae, TheRectifierFollowsATightRunWithRowsLongerThanThePulses) {
  struct TCase {
    bool twoUnknowns;
    double rtol, atol, row;
  };
  const TCase cases[] = {{true, 8.5e-3, 8.5e-3, 0.05}, {true, 1e-2, 1e-2, 0.05},
                         {true, 6e-3, 6e-3, 0.05},     {false, 1e-2, 1e-6, 0.05},
                         {false, 6e-3, 1e-6, 0.05},    {true, 1e-2, 1e-3, 0.1},
                         {false, 1e-2, 1e-2, 0.1},     {false, 1e-2, 1e-10, 0.1}};
  for (const double row : {0.05, 0.1}) {
    const std::vector<double> ref = RectifierRows(true, 1e-11, 1e-12, row);
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(std::lround(1.0 / row)));
    for (const TCase& c : cases) {
      if (c.row != row) continue;
      std::ostringstream what;
      what << (c.twoUnknowns ? "find vd, i" : "find vd") << " rtol " << c.rtol << " atol "
           << c.atol << " rows of " << c.row;
      SCOPED_TRACE(what.str());
      const std::vector<double> uC = RectifierRows(c.twoUnknowns, c.rtol, c.atol, c.row);
      if (uC.size() != ref.size()) continue;
      for (std::size_t k = 0; k < uC.size(); ++k)
        EXPECT_NEAR(uC[k], ref[k], 0.3) << "t=" << (k + 1) * c.row;
    }
  }
}

// The transistor amplifier at tight tolerances, called to t = 0.2 in one call or in rows of 0.01
// as the model run-time calls it (a fresh start only after the step limit of a call): auto_dae
// reaches 0.2 with fewer than 100,000 residual evaluations, within a hundred tolerance units of
// the published solution in every unknown (the capacitors' voltages and the node voltages y2,
// y5, y8). (It stopped with -5 before t = 1.3e-9 in each of these runs: y8 starts at 0 and enters
// the residual beside y7 = w7 + y8 of 6 V, its difference increment of sqrt(UROUND) |y8| was
// lost in that sum, and the corrector swung between two points as the steps fell to 1e-160.)
TEST(AutoDae, RunsTheTransistorAmplifierAtTightTolerances) {
  struct TCase {
    double rtol, atol, row;
  };
  const TCase cases[] = {{1e-10, 1e-13, 0.2}, {1e-9, 1e-13, 0.2},    {7e-10, 1e-13, 0.2},
                         {5e-10, 1e-13, 0.2}, {7e-11, 7e-14, 0.2},   {3e-11, 3e-14, 0.2},
                         {2e-11, 2e-14, 0.2}, {1e-11, 1e-14, 0.2},   {1e-9, 1e-14, 0.01},
                         {1e-10, 1e-14, 0.01}};
  const std::vector<double> ref = qx_test::TTransamp::Unknowns(qx_test::kTransampEnd);
  for (const TCase& c : cases) {
    std::ostringstream what;
    what << "rtol " << c.rtol << " atol " << c.atol << " rows of " << c.row;
    SCOPED_TRACE(what.str());
    TDaeRun run(kAutoDae.fn, qx_test::kTransamp, c.rtol, c.atol);
    const int rows = static_cast<int>(std::lround(0.2 / c.row));
    int restarts = 0;
    for (int k = 1; k <= rows && run.status == 0; ++k) {
      const double tout = k == rows ? 0.2 : k * c.row;
      while (run.Call(tout) == -3 && restarts < 1000) {
        ++restarts;
        run.state = 1;
      }
    }
    EXPECT_EQ(run.status, 0) << "at t=" << run.t;
    if (run.status != 0) continue;
    EXPECT_EQ(run.t, 0.2);
    EXPECT_LT(g_dae.calls, 100000);
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(run.y[i], ref[i], 100 * (c.rtol * std::abs(ref[i]) + c.atol)) << "unknown " << i;
  }
}

// The transistor amplifier (TRANSAMP of the IVP test set) at rtol = atol from 1e-4 to 1e-8 in
// both integrators, called to t = 0.2 as the model run-time calls them: every run reaches 0.2,
// starting afresh only after the step limit of a call (-3), and ends within a hundred tolerance
// units of the published solution in every node voltage. (At 1e-8 sddassl stopped with -5 at
// t = 3e-10 and auto_dae at 5e-10, call after call: their start took the algebraic voltages'
// derivatives, 51 V/s and more, for 0; at 1e-4 auto_dae stopped with -4 at 0.098: its error test
// took what the corrector left of the algebraic equations for an error of the step.)
TEST(DaeIntegrators, RunTheTransistorAmplifierAtEveryTolerance) {
  using P = qx_test::TTransamp;
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    for (const double tol : {1e-4, 1e-5, 1e-6, 1e-7, 1e-8}) {
      SCOPED_TRACE(std::string(d->name) + " tol " + std::to_string(tol));
      TDaeRun run(d->fn, qx_test::kTransamp, tol, tol);
      int calls = 0;
      while (run.Call(0.2) == -3 && calls < 1000) {
        ++calls;
        run.state = 1;
      }
      ASSERT_EQ(run.status, 0) << "at t=" << run.t;
      ASSERT_EQ(run.t, 0.2);
      double y[8];
      P::Nodes(run.y.data(), y);
      for (int i = 0; i < 8; ++i) {
        const double ref = qx_test::kTransampEnd[i];
        EXPECT_NEAR(y[i], ref, 100 * (tol * std::abs(ref) + tol)) << "y" << i + 1;
      }
    }
  }
}

// The transistor amplifier at absolute tolerances below the relative ones: sddassl reaches
// t = 0.2 where auto_dae (and IDA) do, restarted only after -3, within a hundred tolerance units
// of the published values. (sddassl stopped with -5: near t = 1e-10 at rtol 1e-8, 3e-9, 1e-9
// with atol = rtol/1000, mid-run at 3e-7, 1e-7, 8.5e-8, at t = 0.172 with rtol 4e-4 and atol
// 1e-6, at t = 1e-9 with rtol = atol = 1e-9; and at t = 5.7e-10, 5.4e-9, 7.2e-10 and 2.2e-11
// at rtol 3e-9, 8.5e-9, 5e-10 and 2e-10 with atol = rtol/1000: the node voltage y8 starts at 0
// and enters the residual beside y7 = w7 + y8 of 6 V, so the difference increment of its
// column, sqrt(UROUND) times its weight of a few 1e-12, was lost in that sum, half of the
// column with it, and the corrector swung back and forth.)
TEST(DaeIntegrators, RunTheTransistorAmplifierWithSmallAbsoluteTolerances) {
  using P = qx_test::TTransamp;
  struct TCase {
    double rtol, atol;
  };
  const TCase cases[] = {{1e-8, 1e-11},     {1e-9, 1e-12},  {3e-7, 3e-10}, {1e-7, 1e-10},
                         {8.5e-8, 8.5e-11}, {4e-4, 1e-6},   {1e-9, 1e-9},  {3e-9, 3e-12},
                         {8.5e-9, 8.5e-12}, {5e-10, 5e-13}, {2e-10, 2e-13}};
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    for (const TCase& c : cases) {
      std::ostringstream what;
      what << d->name << " rtol " << c.rtol << " atol " << c.atol;
      SCOPED_TRACE(what.str());
      TDaeRun run(d->fn, qx_test::kTransamp, c.rtol, c.atol);
      int calls = 0;
      while (run.Call(0.2) == -3 && calls < 1000) {
        ++calls;
        run.state = 1;
      }
      EXPECT_EQ(run.status, 0) << "at t=" << run.t;
      if (run.status != 0) continue;
      EXPECT_EQ(run.t, 0.2);
      double y[8];
      P::Nodes(run.y.data(), y);
      for (int i = 0; i < 8; ++i) {
        const double ref = qx_test::kTransampEnd[i];
        EXPECT_NEAR(y[i], ref, 100 * (c.rtol * std::abs(ref) + c.atol) + 1e-7) << "y" << i + 1;
      }
    }
  }
}

// Two tanks in cascade, each emptied through an outflow written as an algebraic equation,
// q = k sqrt(2 g max(h, 0)), which has no derivative at an empty tank: started empty, both
// integrators reach t = 10 within a hundred tolerance units of the levels that the same tanks
// written as a differential equation alone reach (auto_ode at 1e-12). (Both stopped at t = 0
// with repeated convergence failures: started from a derivative 0, the outflow's first change,
// which grows as the square root of the time, failed every step's error test.)
void TanksResidual(const int32_t*, const int32_t*, const double*, const double* y, const double* yp,
                   double* delta, int32_t*) {
  constexpr double qin = 0.02, k = 0.01, g = 9.81;
  delta[0] = qin - y[2] - yp[0];
  delta[1] = y[2] - y[3] - yp[1];
  delta[2] = y[2] - k * std::sqrt(2.0 * g * std::max(y[0], 0.0));
  delta[3] = y[3] - k * std::sqrt(2.0 * g * std::max(y[1], 0.0));
}
void TanksRhs(const int32_t*, const double*, const double* y, double* dy, int32_t*) {
  constexpr double qin = 0.02, k = 0.01, g = 9.81;
  const double q1 = k * std::sqrt(2.0 * g * std::max(y[0], 0.0));
  const double q2 = k * std::sqrt(2.0 * g * std::max(y[1], 0.0));
  dy[0] = qin - q1;
  dy[1] = q1 - q2;
}
TEST(DaeIntegrators, StartTanksWhoseOutflowHasNoDerivativeWhenEmpty) {
  std::vector<double> ref = {0.0, 0.0};
  {
    double t = 0.0, tout = 10.0, rtol = 1e-12, atol = 1e-14;
    int32_t n = 2, state = 1, lrw = 200, liw = 60, iout = 0, status = 0, method = 0;
    std::vector<double> rwork(static_cast<std::size_t>(lrw));
    std::vector<int32_t> iwork(static_cast<std::size_t>(liw));
    ODE_SLV_mp_auto_ode(TanksRhs, &n, ref.data(), &t, &tout, &state, &rtol, &atol, &lrw,
                        rwork.data(), &liw, iwork.data(), &iout, nullptr, &status, &method);
    ASSERT_EQ(status, 0);
    ASSERT_GT(ref[1], 0.01);
  }
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    for (const double rtol : {1e-4, 1e-6, 1e-8}) {
      SCOPED_TRACE(std::string(d->name) + " rtol " + std::to_string(rtol));
      TDaeRun run(d->fn, TanksResidual, 2, 2, {0.0, 0.0, 0.0, 0.0}, rtol, 1e-10);
      ASSERT_EQ(run.Call(10.0), 0) << "at t=" << run.t;
      for (int i = 0; i < 2; ++i) EXPECT_NEAR(run.y[i], ref[i], 100 * (rtol * ref[i] + 1e-10));
    }
  }
}

// ---- sddassl ----

TEST(Sddassl, RefusesBadStartsWithTheirInputErrorCodesAndAskForARestart) {
  struct TCase {
    const char* what;
    double t;
    double tout;
    double rtol;
    double atol;
    int32_t lrwDelta;  // added to the required length
    int32_t liwDelta;
    int32_t expected;
  };
  const TCase cases[] = {
      {"tout < t", 1.0, 0.5, 1e-6, 1e-8, 0, 0, -110},
      {"lrw one short", 0.0, 1.0, 1e-6, 1e-8, -1, 0, -104},
      {"liw one short", 0.0, 1.0, 1e-6, 1e-8, 0, -1, -105},
      {"rtol < 0", 0.0, 1.0, -1e-6, 1e-8, 0, 0, -106},
      {"atol < 0", 0.0, 1.0, 1e-6, -1e-8, 0, 0, -107},
      {"both zero", 0.0, 1.0, 0.0, 0.0, 0, 0, -108},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDaeRun run(IMPLICIT_QXS_mp_sddassl, DecayResidual, 1, 1, {1.0, 2.0}, c.rtol, c.atol);
    run.t = c.t;
    run.lrw = qx_test::DaeRealWork(2) + c.lrwDelta;
    run.liw = qx_test::DaeIntegerWork(2) + c.liwDelta;
    EXPECT_EQ(run.Call(c.tout), c.expected);
    EXPECT_EQ(run.state, 1);
    EXPECT_EQ(run.t, c.t);
  }
  // N <= 0.
  TDaeRun none(IMPLICIT_QXS_mp_sddassl, DecayResidual, 0, 0, {0.0}, 1e-6, 1e-8);
  EXPECT_EQ(none.Call(1.0), -102);
  EXPECT_EQ(none.state, 1);
}

// A call without restart after a refused start has no problem to continue: it is refused again
// with the same input error and state 1, nothing evaluated. (It used to answer 0 with t short of
// tout.)
TEST(Sddassl, RefusesAContinuationAfterARefusedStart) {
  struct TCase {
    const char* what;
    int32_t n, m;
    double rtol;
    int32_t expected;
  };
  for (const TCase& c : {TCase{"N = 0", 0, 0, 1e-6, -102}, TCase{"rtol < 0", 1, 1, -1e-6, -106}}) {
    SCOPED_TRACE(c.what);
    TDaeRun run(IMPLICIT_QXS_mp_sddassl, DecayResidual, c.n, c.m, {1.0, 2.0}, c.rtol, 1e-8);
    ASSERT_EQ(run.Call(1.0), c.expected);
    ASSERT_EQ(run.state, 1);
    const long calls = g_dae.calls;
    run.state = 0;
    EXPECT_EQ(run.Call(1.0), c.expected);
    EXPECT_EQ(run.state, 1);
    EXPECT_EQ(run.t, 0.0);
    EXPECT_EQ(g_dae.calls, calls);
  }
  // A restart integrates.
  TDaeRun run(IMPLICIT_QXS_mp_sddassl, DecayResidual, 1, 1, {1.0, 2.0}, -1e-6, 1e-8);
  ASSERT_EQ(run.Call(1.0), -106);
  run.rtol = 1e-6;
  EXPECT_EQ(run.Call(1.0), 0);
  EXPECT_NEAR(run.y[0], std::exp(-1.0), 1e-4);
}

// A start value that is not finite is refused at once with -113, the residual never called.
// (It used to be answered only after 620 residuals.)
TEST(Sddassl, RefusesANonFiniteStartValueBeforeAnyResidual) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& y0 : {std::vector<double>{nan, 0.0, 0.0},
                                        std::vector<double>{1.0, 0.0, inf}}) {
    TDaeRun run(IMPLICIT_QXS_mp_sddassl, qx_test::RoberDaeResidual, 2, 1, y0, 1e-6, 1e-10);
    EXPECT_EQ(run.Call(1.0), -113);
    EXPECT_EQ(run.state, 1);
    EXPECT_EQ(run.t, 0.0);
    EXPECT_EQ(g_dae.calls, 0);
    // A continuation without restart is refused the same way.
    run.state = 0;
    EXPECT_EQ(run.Call(1.0), -113);
    EXPECT_EQ(g_dae.calls, 0);
  }
}

// A start time or tolerance that is not a finite number is refused with its input error before
// any residual. (A start at t = -Inf used to answer 0 with y = -Inf after 17 residuals, and a
// NaN atol to answer the rtol code after 5.)
TEST(Sddassl, RefusesANonFiniteTimeOrToleranceBeforeAnyResidual) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* what;
    double t, tout, rtol, atol;
    int32_t expected;
  };
  const TCase cases[] = {
      {"t0 -Inf", -inf, 1.0, 1e-6, 1e-8, -110},
      {"t0 +Inf", inf, 1.0, 1e-6, 1e-8, -110},
      {"t0 NaN", nan, 1.0, 1e-6, 1e-8, -110},
      {"tout +Inf", 0.0, inf, 1e-6, 1e-8, -111},
      {"rtol NaN", 0.0, 1.0, nan, 1e-8, -106},
      {"rtol +Inf", 0.0, 1.0, inf, 1e-8, -106},
      {"atol NaN", 0.0, 1.0, 1e-6, nan, -107},
      {"atol +Inf", 0.0, 1.0, 1e-6, inf, -107},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDaeRun run(IMPLICIT_QXS_mp_sddassl, qx_test::RoberDaeResidual, 2, 1, {1.0, 0.0, 0.0},
                c.rtol, c.atol);
    run.t = c.t;
    EXPECT_EQ(run.Call(c.tout), c.expected);
    EXPECT_EQ(run.state, 1);
    EXPECT_EQ(g_dae.calls, 0);
    EXPECT_EQ(run.y, (std::vector<double>{1.0, 0.0, 0.0}));
  }
}

// ROBER as an ODE from 0 to tout by slsoda at rtol 1e-12 (outputs at the decades): a reference
// independent of the DAE integrators.
std::vector<double> RoberOdeReference(double tout) {
  const int32_t n = 3;
  std::vector<double> y = qx_test::kRober.y0;
  double t = 0.0;
  int32_t state = 1;
  double rtol = 1e-12;
  double atol = 1e-24;
  const int32_t lrw = n * n + 16 * n + 22;
  const int32_t liw = n + 20;
  std::vector<double> rwork(lrw);
  std::vector<int32_t> iwork(liw);
  const int32_t iout = 0;
  int32_t status = 0;
  int32_t method = 0;
  const solout_ode none = [](const int32_t*, const double*, const double*, int32_t*) {};
  auto call = [&](double tk) {
    DEBUG_ODE_mp_slsoda(qx_test::RoberRhs, &n, y.data(), &t, &tk, &state, &rtol, &atol, &lrw,
                        rwork.data(), &liw, iwork.data(), &iout, none, &status, &method);
    EXPECT_EQ(status, 0) << "reference at " << tk;
  };
  for (double tk = 1e-6; tk < tout; tk *= 10.0) call(tk);
  call(tout);
  return y;
}

// ROBER in its DAE form reaches a far tout in one call: the steps through the initial transient
// (around 1e-5) do not depend on where tout lies, and no step failure ends the call. (A call to 4e10 used to fail at the start: -4
// at t = 1.3e-4 at rtol 1e-4, -5 at 3.7e-5 at 1e-6 and 1e-8, while every tout up to 1e6
// succeeded.)
TEST(Sddassl, ReachesAFarToutOfRobertsonInOneCall) {
  struct TCase {
    double rtol, atol;
  };
  const std::vector<double> ref4e10 = RoberOdeReference(4e10);
  // The reference run agrees with the published solution at 1e11.
  const std::vector<double> ref1e11 = RoberOdeReference(1e11);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(ref1e11[i], qx_test::kRoberDae.reference[i],
                1e-8 * std::abs(qx_test::kRoberDae.reference[i]))
        << "component " << i + 1;
  }
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    for (const double tout : {4e10, 1e11}) {
      const std::vector<double>& ref = tout == 4e10 ? ref4e10 : ref1e11;
      for (const TCase c : {TCase{1e-4, 1e-10}, TCase{1e-6, 1e-12}, TCase{1e-8, 1e-14}}) {
        SCOPED_TRACE(std::string(d->name) + " to " + std::to_string(tout) + ", rtol " +
                     std::to_string(c.rtol));
        TDaeRun run(d->fn, qx_test::kRoberDae, c.rtol, c.atol);
        // The step limit of one call (sddassl 2000, auto_dae 1000 steps) may end a call short
        // of tout at the tighter tolerances, far beyond the transient; the caller goes on from
        // there.
        int32_t status = run.Call(tout);
        for (int more = 0; status == -3 && more < 3; ++more) {
          EXPECT_GT(run.t, 1e3);
          status = run.Call(tout);
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(run.t, tout);
        for (int i = 0; i < 3; ++i) {
          EXPECT_LE(std::abs(run.y[i] - ref[i]), 50.0 * (c.rtol * std::abs(ref[i]) + c.atol))
              << "component " << i + 1 << ": " << run.y[i] << " against " << ref[i];
        }
      }
    }
  }
}

// The rectifier's capacitor voltage at t = dt, 2 dt, ..., 1 through sddassl, one call a row,
// starting afresh only after the step limit of a call (-3) as long as the run advances. Empty
// when a call fails (the failure is reported).
std::vector<double> SddasslRectifierRows(bool twoUnknowns, double rtol, double atol, double dt) {
  TDaeRun run(IMPLICIT_QXS_mp_sddassl,
              twoUnknowns ? RectifierResidual : RectifierOneUnknownResidual, 1,
              twoUnknowns ? 2 : 1, std::vector<double>(twoUnknowns ? 3 : 2, 0.0), rtol, atol);
  std::vector<double> uC;
  int restarts = 0;
  const int rows = static_cast<int>(std::lround(1.0 / dt));
  for (int k = 1; k <= rows; ++k) {
    for (;;) {
      const double before = run.t;
      if (run.Call(k * dt) == -3 && run.t > before && ++restarts < 100) {
        run.state = 1;
        continue;
      }
      break;
    }
    EXPECT_EQ(run.status, 0) << "towards t=" << k * dt << ", at t=" << run.t;
    if (run.status != 0) return {};
    uC.push_back(run.y[0]);
  }
  return uC;
}

// sddassl runs the rectifier in both forms at coarse tolerances, called every 0.01, 0.05 and 0.1
// to t = 1, and stays within a hundred tolerance units of a run at 1e-11 at every row. (It
// stopped with -5 in nearly every one of these runs, from t = 0.0009 on, and ended 2 to 6 V off
// in others: where the prediction missed the diode's equation, the corrector ended on a rate
// assumed from earlier steps, or on one ratio of corrections led by the components that converge
// fast, while the diode's voltage still moved at 0.7 to 0.9 of its last correction; the point
// taken left the diode's equation unmet by a factor of e^3 to e^5, which the error test, weighing
// the capacitor alone, did not see, and every later step started from it.)
TEST(Sddassl, RunsTheRectifierAtCoarseTolerancesNearATightRun) {
  const std::vector<double> ref = RectifierRows(true, 1e-11, 1e-12);
  ASSERT_EQ(ref.size(), 100u);
  for (const bool twoUnknowns : {true, false}) {
    for (const double dt : {0.01, 0.05, 0.1}) {
      for (const double rtol : {1e-2, 8.5e-3, 6e-3, 5e-3, 4e-3, 1e-3}) {
        for (const double atol : {1e-6, 1e-3, rtol}) {
          std::ostringstream what;
          what << (twoUnknowns ? "find vd, i" : "find vd") << ", rows every " << dt << ", rtol "
               << rtol << ", atol " << atol;
          SCOPED_TRACE(what.str());
          const std::vector<double> uC = SddasslRectifierRows(twoUnknowns, rtol, atol, dt);
          if (uC.empty()) continue;
          const int every = static_cast<int>(std::lround(dt / 0.01));
          for (std::size_t k = 0; k < uC.size(); ++k) {
            EXPECT_NEAR(uC[k], ref[(k + 1) * every - 1], 100 * (3 * rtol + atol))
                << "t=" << (k + 1) * dt;
          }
        }
      }
    }
  }
}

TEST(Sddassl, ReportsAZeroWeightAtTheStart) {
  // ROBER-DAE starts with y2 = y3 = 0: atol = 0 gives them zero weights.
  TDaeRun run(IMPLICIT_QXS_mp_sddassl, qx_test::kRoberDae, 1e-6, 0.0);
  EXPECT_EQ(run.Call(1.0), -113);
  EXPECT_EQ(run.state, 1);
}

// With the derivative guess y' = 0 the first iteration matrix of ROBER-DAE with atol = 1e-14 is
// singular in floating point (the increments of the components that start at 0 are lost), and
// the start fails with -7; the differential derivatives from the residual start it.
TEST(Sddassl, StartsRobertsonWithATinyAbsoluteTolerance) {
  TDaeRun run(IMPLICIT_QXS_mp_sddassl, qx_test::kRoberDae, 1e-6, 1e-14);
  EXPECT_EQ(run.Call(1.0), 0);
  EXPECT_NEAR(run.y[0] + run.y[1] + run.y[2], 1.0, 1e-14);
}

TEST(Sddassl, ContinuesSilentlyAfter500StepsAndGivesUpAfter2000) {
  // The oscillator takes about 1400 steps to t = 100 and 2000 to t = 144.
  TDaeRun easy(IMPLICIT_QXS_mp_sddassl, OscillatorResidual, 2, 1, {1.0, 0.0, 1.0}, 1e-6, 1e-8);
  EXPECT_EQ(easy.Call(100.0), 0);
  EXPECT_GT(easy.iwork[10], 500);
  EXPECT_LE(easy.iwork[10], 2000);
  EXPECT_NEAR(easy.y[0], std::cos(100.0), 1e-3);

  TDaeRun hard(IMPLICIT_QXS_mp_sddassl, OscillatorResidual, 2, 1, {1.0, 0.0, 1.0}, 1e-6, 1e-8);
  EXPECT_EQ(hard.Call(200.0), -3);
  EXPECT_EQ(hard.state, 1);
  EXPECT_EQ(hard.iwork[10], 2000);
  EXPECT_LT(hard.t, 200.0);
  EXPECT_EQ(hard.t, hard.rwork[3]);  // t = the integrator's current time
  EXPECT_NEAR(hard.y[0], std::cos(hard.t), 1e-3);
}

TEST(Sddassl, EnlargesTolerancesFarBelowTheRoundoffAndGoesOn) {
  TDaeRun run(IMPLICIT_QXS_mp_sddassl, DecayResidual, 1, 1, {1.0, 2.0}, 1e-20, 0.0);
  EXPECT_EQ(run.Call(1.0), 0);
  EXPECT_GT(run.rtol, 1e-20);  // the caller sees the enlarged values
  EXPECT_LT(run.rtol, 1e-4);
  EXPECT_NEAR(run.y[0], std::exp(-1.0), 1e-10);
}

// rtol = 0 keeps "rtol < 1e-4" true for ever: the enlargements within one call are bounded.
TEST(Sddassl, BoundsTheToleranceRetriesOfOneCall) {
  TDaeRun run(IMPLICIT_QXS_mp_sddassl, GrowthResidual, 1, 1, {1.0, 1.0}, 0.0, 1e-300);
  EXPECT_EQ(run.Call(600.0), -2);
  EXPECT_EQ(run.state, 0);
  EXPECT_LT(run.t, 600.0);
  EXPECT_EQ(run.rtol, 0.0);
  EXPECT_GT(run.atol, 1e-300);
  // The next call grants new enlargements and goes on from there.
  const double reached = run.t;
  const int32_t again = run.Call(600.0);
  EXPECT_TRUE(again == -2 || again == 0) << again;
  EXPECT_GT(run.t, reached);
}

TEST(Sddassl, FailsToStartWhenNoSolverFindsConsistentValuesAndHoldsTheFailure) {
  TDaeRun run(IMPLICIT_QXS_mp_sddassl, NoRootResidual, 1, 1, {1.0, 0.5}, 1e-6, 1e-8);
  EXPECT_EQ(run.Call(1.0), -7);
  EXPECT_EQ(run.state, 0);
  const long calls = g_dae.calls;
  EXPECT_EQ(run.Call(2.0), -7);
  EXPECT_EQ(g_dae.calls, calls);
  // A restart is honoured.
  run.state = 1;
  EXPECT_EQ(run.Call(1.0), -7);
  EXPECT_GT(g_dae.calls, calls);
}

TEST(Sddassl, PassesResidualStopsBackAndRestartsAfterThem) {
  struct TCase {
    long stopAt;
    int32_t value;
  };
  // Call 1 is in the start's Newton iteration; call 40 inside the integration.
  for (const TCase c : {TCase{1, 2}, TCase{1, 22}, TCase{40, 2}, TCase{40, 22}, TCase{40, 5}}) {
    SCOPED_TRACE(std::to_string(c.stopAt) + " " + std::to_string(c.value));
    TDaeRun run(IMPLICIT_QXS_mp_sddassl, qx_test::kChemakzo, 1e-6, 1e-8);
    g_dae.stopAt = c.stopAt;
    g_dae.stopValue = c.value;
    EXPECT_EQ(run.Call(1.0), c.value);
    EXPECT_EQ(run.state, 1);
    EXPECT_EQ(g_dae.calls, c.stopAt);
  }
}

TEST(Sddassl, StopsOnlyWhenTheOutputFlagIsMinusOne) {
  TDaeRun ignored(IMPLICIT_QXS_mp_sddassl, qx_test::kChemakzo, 1e-6, 1e-8);
  ignored.iout = 1;
  g_dae.flagAt = 3;
  g_dae.flagValue = 1;
  EXPECT_EQ(ignored.Call(10.0), 0);
  EXPECT_EQ(ignored.t, 10.0);
  EXPECT_EQ(g_dae.outputTimes.back(), 10.0);  // G sees the last step too

  TDaeRun stopped(IMPLICIT_QXS_mp_sddassl, qx_test::kChemakzo, 1e-6, 1e-8);
  stopped.iout = 1;
  g_dae.flagAt = 3;
  g_dae.flagValue = -1;
  EXPECT_EQ(stopped.Call(10.0), -1);
  EXPECT_EQ(stopped.state, 1);
  ASSERT_EQ(g_dae.outputTimes.size(), 3u);
  EXPECT_EQ(stopped.t, g_dae.outputTimes[2]);
  EXPECT_LT(stopped.t, 10.0);
}

// ---- auto_dae ----

// A start at tout has nothing to integrate: 0, with the algebraic part made consistent and a
// restart asked for (the solver holds no step to continue from). Both integrators alike.
TEST(DaeIntegrators, DoNothingButTheConsistentStartForAStartAtTout) {
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    SCOPED_TRACE(d->name);
    TDaeRun run(d->fn, DecayResidual, 1, 1, {1.0, 0.5}, 1e-6, 1e-8);  // z guess off
    run.t = 3.0;
    EXPECT_EQ(run.Call(3.0), 0);
    EXPECT_EQ(run.state, 1);
    EXPECT_EQ(run.t, 3.0);
    EXPECT_EQ(run.y[0], 1.0);
    EXPECT_NEAR(run.y[1], 2.0, 1e-9);
    EXPECT_EQ(run.Call(4.0), 0);
    EXPECT_NEAR(run.y[0], std::exp(-1.0), 1e-5);
  }
}

// The largest miss of z = sin(x) in the middles of the steps auto_dae gave its output routine,
// read from its continuous extension.
double g_worstMiddleMiss = 0.0;
double g_lastOutput = 0.0;

void MiddleMissOutput(const int32_t*, const double* t, const double*, int32_t*) {
  if (*t > g_lastOutput) {
    const double middle = 0.5 * (g_lastOutput + *t);
    double y[2];
    int32_t status = 0;
    DAE_SLV_mp_auto_dae_dense(&middle, y, &status);
    if (status == 0)
      g_worstMiddleMiss = std::max(g_worstMiddleMiss, std::abs(y[1] - std::sin(y[0])));
  }
  g_lastOutput = *t;
}

// An unknown that follows a state the error test passes in steps of any length is read between
// the steps from the method's history within a thousand tolerance units of its equation's
// solution, at fine tolerances as at coarse ones. (The steps grew past two seconds, and the
// unknown sin(x) read between them was 0.06 off at rtol 1e-8.)
TEST(AutoDae, AnUnknownNoPolynomialOfTheStateIsFollowedBetweenTheSteps) {
  for (double rtol : {1e-4, 1e-6, 1e-8}) {
    SCOPED_TRACE("rtol " + std::to_string(rtol));
    TDaeRun run(DAE_SLV_mp_auto_dae, ShaftResidual, 1, 1, {0.0, 0.0}, rtol, 1e-10);
    run.iout = 1;
    g_worstMiddleMiss = 0.0;
    g_lastOutput = 0.0;
    const double tout = 20.0;
    DAE_SLV_mp_auto_dae(qx_test::CountingResidual, &run.n, &run.m, run.y.data(), &run.t, &tout, &run.state,
                        &run.rtol, &run.atol, &run.lrw, run.rwork.data(), &run.liw,
                        run.iwork.data(), &run.iout, MiddleMissOutput, &run.status);
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.iwork[10], 2);
    EXPECT_LT(g_worstMiddleMiss, 1000 * rtol);
  }
}

TEST(AutoDae, ReportsAnInconsistentStartAndDoesNotRunOnIt) {
  TDaeRun run(DAE_SLV_mp_auto_dae, NoRootResidual, 1, 1, {1.0, 0.5}, 1e-6, 1e-8);
  EXPECT_EQ(run.Call(1.0), -8);
  EXPECT_EQ(run.state, 1);
  EXPECT_EQ(run.t, 0.0);
  // The next call starts afresh (and fails the same way) instead of integrating from there.
  EXPECT_EQ(run.Call(1.0), -8);
  EXPECT_EQ(run.t, 0.0);
}

TEST(AutoDae, ContinuesOnceAfter500StepsThenGivesUp) {
  // The oscillator takes about 950 steps to t = 100 and 1000 to t = 105.
  TDaeRun once(DAE_SLV_mp_auto_dae, OscillatorResidual, 2, 1, {1.0, 0.0, 1.0}, 1e-6, 1e-8);
  EXPECT_EQ(once.Call(100.0), 0);
  EXPECT_GT(once.iwork[10], 500);
  EXPECT_LE(once.iwork[10], 1000);
  EXPECT_NEAR(once.y[0], std::cos(100.0), 1e-3);
  // The continuation was this run's one: the next exhaustion ends it.
  EXPECT_EQ(once.Call(200.0), -3);
  EXPECT_EQ(once.state, 1);

  TDaeRun twice(DAE_SLV_mp_auto_dae, OscillatorResidual, 2, 1, {1.0, 0.0, 1.0}, 1e-6, 1e-8);
  EXPECT_EQ(twice.Call(200.0), -3);
  EXPECT_EQ(twice.state, 1);
  EXPECT_EQ(twice.iwork[10], 1000);
  EXPECT_LT(twice.t, 200.0);
  EXPECT_NEAR(twice.y[0], std::cos(twice.t), 1e-3);
}

TEST(AutoDae, EnlargesTolerancesBelowTheRoundoffOnceAtTheStart) {
  // The solver finds the accuracy out of reach before its first step (illegal input); the one
  // retry enlarges the tolerances (to about 2 UROUND) and starts it with them.
  TDaeRun run(DAE_SLV_mp_auto_dae, DecayResidual, 1, 1, {1.0, 2.0}, 1e-17, 0.0);
  EXPECT_EQ(run.Call(0.01), 0);
  EXPECT_NEAR(run.rtol, 2.0 * kUround, 1e-17);
  EXPECT_NEAR(run.y[0], std::exp(-0.01), 1e-13);
  EXPECT_EQ(run.state, 0);
}

TEST(AutoDae, StopsOnAResidualStopAndRestartsAfterIt) {
  for (const int32_t value : {2, 22, 7}) {
    SCOPED_TRACE(value);
    TDaeRun run(DAE_SLV_mp_auto_dae, qx_test::kChemakzo, 1e-6, 1e-8);
    ASSERT_EQ(run.Call(1.0), 0);
    g_dae.stopAt = g_dae.calls + 5;
    g_dae.stopValue = value;
    EXPECT_EQ(run.Call(2.0), 2);
    EXPECT_GE(run.t, 1.0);  // the last accepted point
    EXPECT_LT(run.t, 2.0);
    EXPECT_EQ(run.state, 1);
  }
}

// A residual stop inside a step: the returned t and y belong together (the last accepted point
// and its solution), in both integrators, wherever in the run the stop falls. (They used to
// return t = 0 with the y of a later trial point: e^-0.505 for sddassl, e^-0.551 for auto_dae.)
TEST(DaeIntegrators, AStopInsideAStepReturnsAPointAndItsSolution) {
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    int stopsInSteps = 0;
    for (long stopAt = 4; stopAt <= 60; ++stopAt) {
      SCOPED_TRACE(std::string(d->name) + " stop at call " + std::to_string(stopAt));
      TDaeRun run(d->fn, DecayResidual, 1, 1, {1.0, 2.0}, 1e-6, 1e-9);
      g_dae.stopAt = stopAt;
      g_dae.stopValue = 2;
      const int32_t status = run.Call(5.0);
      if (status == 0) break;  // the run ended before the stop
      ASSERT_EQ(status, 2);
      EXPECT_NEAR(run.y[0], std::exp(-run.t), 1e-5) << "t = " << run.t;
      EXPECT_NEAR(run.y[1], 2.0 * run.y[0], 1e-5) << "t = " << run.t;
      if (run.t > 0.0) ++stopsInSteps;
    }
    EXPECT_GT(stopsInSteps, 5) << d->name;
  }
}

// y' = -y, 0 = z - 2 y, with a residual that turns NaN after t = 1.
void NanAfterOneResidual(const int32_t*, const int32_t*, const double* t, const double* y,
                         const double* yp, double* delta, int32_t*) {
  delta[0] = *t > 1.0 ? std::nan("") : -y[0] - yp[0];
  delta[1] = y[1] - 2.0 * y[0];
}

// A failure returns the last accepted point with its solution, never values of a step that was
// not accepted. (sddassl used to accept the step whose correction held the NaN, and returned
// -10 with y NaN.)
TEST(DaeIntegrators, AFailureReturnsTheLastAcceptedPoint) {
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    SCOPED_TRACE(d->name);
    TDaeRun run(d->fn, NanAfterOneResidual, 1, 1, {1.0, 2.0}, 1e-6, 1e-9);
    EXPECT_LT(run.Call(2.0), 0);
    EXPECT_LE(run.t, 1.0);
    EXPECT_GT(run.t, 0.9);
    EXPECT_NEAR(run.y[0], std::exp(-run.t), 1e-5);
    EXPECT_NEAR(run.y[1], 2.0 * run.y[0], 1e-5);
  }
}

// y' = -y, 0 = z - 2 y, with a residual that is NaN at every t > 0: consistent at the start,
// no number at any point a step can reach.
void NanPastTheStartResidual(const int32_t*, const int32_t*, const double* t, const double* y,
                             const double* yp, double* delta, int32_t*) {
  delta[0] = *t > 0.0 ? std::nan("") : -y[0] - yp[0];
  delta[1] = y[1] - 2.0 * y[0];
}

// A residual that is no number wherever the first step goes fails the way the same residual
// fails later in a run: repeated corrector failures (-5) at the start point, its values kept,
// in both integrators. (sddassl answered -7, "no consistent initial y'", of a start that was
// consistent.)
TEST(DaeIntegrators, AResidualThatIsNoNumberPastTheStartFailsAsItsCorrectorDoes) {
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    SCOPED_TRACE(d->name);
    TDaeRun run(d->fn, NanPastTheStartResidual, 1, 1, {1.0, 2.0}, 1e-6, 1e-9);
    EXPECT_EQ(run.Call(1.0), -5);
    EXPECT_EQ(run.t, 0.0);
    EXPECT_EQ(run.y, (std::vector<double>{1.0, 2.0}));
  }
}

// y' = 1 while y < 0.5, -1 from there on, 0 = z - y: the solution rises to 0.5 at t = 0.5 and
// the residual then switches at every step it takes (no solution continues past it at the
// integrators' order).
void ChatteringResidual(const int32_t*, const int32_t*, const double*, const double* y,
                        const double* yp, double* delta, int32_t*) {
  delta[0] = (y[0] < 0.5 ? 1.0 : -1.0) - yp[0];
  delta[1] = y[1] - y[0];
}

// A residual that chatters makes the corrector fail at every second or third step: the call
// that uses up its steps so ends with -5, "repeated corrector failures", which tells the caller
// that calling again will not help (the integrators' status of a failure the caller must act on),
// in both integrators and at every tolerance. sddassl holds it: a call without a restart answers
// it again at once, nothing done; auto_dae asks for a restart, which creeps on and fails again.
// (Both answered -3, "too many steps", at every call: a caller going on after it stood at
// t = 0.5025 (auto_dae) or 0.500038 (sddassl) after 50 calls.)
TEST(DaeIntegrators, AChatteringResidualEndsWithRepeatedCorrectorFailures) {
  for (const TDriver* d : {&kSddassl, &kAutoDae}) {
    for (const double rtol : {1e-3, 1e-6, 1e-9}) {
      SCOPED_TRACE(std::string(d->name) + " rtol " + std::to_string(rtol));
      TDaeRun run(d->fn, ChatteringResidual, 1, 1, {0.0, 0.0}, rtol, 0.01 * rtol);
      EXPECT_EQ(run.Call(1.0), -5);
      EXPECT_GE(run.t, 0.5 - 1e-6);
      EXPECT_LT(run.t, 0.52);
      EXPECT_NEAR(run.y[0], 0.5, 1e-4);
      const double stoppedAt = run.t;
      const long calls = g_dae.calls;
      EXPECT_EQ(run.Call(1.0), -5);
      EXPECT_LT(run.t, stoppedAt + 0.02);
      if (d == &kSddassl) {
        EXPECT_EQ(run.state, 0);
        EXPECT_EQ(run.t, stoppedAt);
        EXPECT_EQ(g_dae.calls, calls);
      } else {
        EXPECT_EQ(run.state, 1);
      }
    }
  }
}

TEST(AutoDae, CallsTheResidualWithOneAndMinusOneWhileBuildingTheMatrix) {
  TDaeRun run(DAE_SLV_mp_auto_dae, DecayResidual, 1, 1, {1.0, 2.0}, 1e-6, 1e-8);
  ASSERT_EQ(run.Call(0.1), 0);
  // The start solvers and the derivative evaluation call with 0; the solver with 1 or -1.
  bool sawOne = false;
  bool sawMinusOne = false;
  for (int32_t s : g_dae.entryStatus) {
    EXPECT_TRUE(s == 0 || s == 1 || s == -1) << s;
    sawOne = sawOne || s == 1;
    sawMinusOne = sawMinusOne || s == -1;
  }
  EXPECT_TRUE(sawOne);
  EXPECT_TRUE(sawMinusOne);
}

TEST(AutoDae, RetriesAStepWhoseResidualFailsWithMinusTwo) {
  TDaeRun run(DAE_SLV_mp_auto_dae, qx_test::kChemakzo, 1e-6, 1e-8);
  ASSERT_EQ(run.Call(1.0), 0);
  g_dae.stopAt = g_dae.calls + 3;
  g_dae.stopValue = -2;
  EXPECT_EQ(run.Call(2.0), 0);
  EXPECT_EQ(run.t, 2.0);
}

TEST(AutoDae, StopsOnAnyOutputFlagAndCallsGAtTheHeadOfAContinuation) {
  TDaeRun run(DAE_SLV_mp_auto_dae, qx_test::kChemakzo, 1e-6, 1e-8);
  run.iout = 1;
  ASSERT_EQ(run.Call(1.0), 0);
  const double tn = run.rwork[12];
  const std::size_t seen = g_dae.outputTimes.size();
  g_dae.flagAt = static_cast<long>(seen) + 1;  // the first G of the next call
  g_dae.flagValue = 1;
  EXPECT_EQ(run.Call(2.0), -1);
  EXPECT_EQ(g_dae.outputTimes.back(), tn);  // the head of the continuation, at the current time
  EXPECT_EQ(run.t, tn);
  // G's stop keeps the integration: state 0, and the next call (with status 0) goes on from
  // there. (It used to set state 1.)
  EXPECT_EQ(run.state, 0);
  g_dae.flagAt = 0;
  run.status = 0;
  EXPECT_EQ(run.Call(2.0), 0);
  EXPECT_EQ(run.t, 2.0);
}

TEST(AutoDae, RunsOnlyWhenTheStatusOnEntryOfAContinuationIsZero) {
  TDaeRun run(DAE_SLV_mp_auto_dae, qx_test::kChemakzo, 1e-6, 1e-8);
  ASSERT_EQ(run.Call(1.0), 0);
  const long calls = g_dae.calls;
  run.status = 5;
  EXPECT_EQ(run.Call(2.0), 5);
  EXPECT_EQ(g_dae.calls, calls);
  EXPECT_EQ(run.t, 1.0);
}

TEST(AutoDae, RefusesNegativeSizes) {
  TDaeRun run(DAE_SLV_mp_auto_dae, DecayResidual, 1, 1, {1.0, 2.0}, 1e-6, 1e-8);
  run.m = -1;
  EXPECT_EQ(run.Call(1.0), -7);
  EXPECT_EQ(run.state, 1);
  EXPECT_EQ(g_dae.calls, 0);
}

// Work arrays one element short: refused at once (-7, state 1) with nothing evaluated and nothing
// written past them, as sddassl refuses them (-104, -105). (auto_dae used to write past them and
// answer 0.)
TEST(AutoDae, RefusesShortWorkArrays) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "lrw" : "liw");
    TDaeRun run(DAE_SLV_mp_auto_dae, DecayResidual, 1, 1, {1.0, 2.0}, 1e-6, 1e-8);
    const int32_t neq = 2;
    run.lrw = (neq + 9) * neq + 22;
    run.liw = neq + 20;
    (which == 0 ? run.lrw : run.liw) -= 1;
    run.rwork.assign(static_cast<std::size_t>(run.lrw) + 1, -5.0);
    run.iwork.assign(static_cast<std::size_t>(run.liw) + 1, -5);
    EXPECT_EQ(run.Call(1.0), -7);
    EXPECT_EQ(run.state, 1);
    EXPECT_EQ(g_dae.calls, 0);
    EXPECT_EQ(run.rwork.back(), -5.0);
    EXPECT_EQ(run.iwork.back(), -5);
    EXPECT_EQ(run.y[0], 1.0);
  }
}

// y' = -y, 0 = z - sqrt(1 - t): the algebraic equation has no value past t = 1.
void EndsAtOneResidual(const int32_t*, const int32_t*, const double* t, const double* y,
                       const double* yp, double* delta, int32_t*) {
  delta[0] = -y[0] - yp[0];
  delta[1] = y[1] - std::sqrt(1.0 - *t);
}

// Arguments no integration can work with, and a residual that turns into no number: the codes
// of the driver's table, at once (no residual when said). (tout behind t answered -5 and a NaN
// start value -8 after 619 residuals; the residual turning NaN was reported as too many steps,
// -3, after 2,700-4,000 residuals.)
TEST(AutoDae, AnswersArgumentsAndResidualsItCannotWorkWithAtOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* what;
    res_dae residual;
    std::vector<double> y0;
    double tFirst;  // a first call to here, 0: none
    double tout;
    int32_t expected;
    long maxCalls;  // residuals of the call, at most
  };
  const TCase cases[] = {
      {"tout behind t at the start", DecayResidual, {1.0, 2.0}, 0.0, -1.0, -7, 0},
      {"tout behind t in a continuation", DecayResidual, {1.0, 2.0}, 1.0, 0.5, -7, 0},
      {"a NaN start value", DecayResidual, {nan, 2.0}, 0.0, 1.0, -7, 0},
      {"a NaN algebraic guess", DecayResidual, {1.0, nan}, 0.0, 1.0, -7, 0},
      {"a residual that is NaN past t = 1", EndsAtOneResidual, {1.0, 1.0}, 0.0, 2.0, -5, 400},
      {"the same in a later call", EndsAtOneResidual, {1.0, 1.0}, 0.5, 2.0, -5, 400},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDaeRun run(DAE_SLV_mp_auto_dae, c.residual, 1, 1, c.y0, 1e-6, 1e-8);
    if (c.tFirst > 0.0) {
      ASSERT_EQ(run.Call(c.tFirst), 0);
    }
    const double t0 = run.t;
    const long before = g_dae.calls;
    EXPECT_EQ(run.Call(c.tout), c.expected);
    EXPECT_EQ(run.state, 1);
    EXPECT_LE(g_dae.calls - before, c.maxCalls);
    if (c.maxCalls == 0) {
      EXPECT_EQ(run.t, t0);
    }
    if (c.expected == -5) {
      // The last accepted point, short of where the residual has no value.
      EXPECT_LT(run.t, 1.0);
      EXPECT_GT(run.t, 0.9);
      EXPECT_NEAR(run.y[0], std::exp(-run.t), 1e-5);
    }
  }
}

// Arguments no call can work with are refused with their input errors at entry, before y, the
// work arrays or the residual are touched, in a start and in a continuation. (Work arrays far
// too short for n wrote a vector of n for minutes or crashed; negative tolerances, a negative
// liw and tout behind t were refused only after 5-9 residuals; rtol 1e300 was taken.)
TEST(Sddassl, RefusesArgumentsNoCallCanWorkWithAtEntry) {
  struct TCase {
    const char* what;
    int32_t n;
    int32_t lrw;  // 0: enough
    int32_t liw;  // 0: enough
    double rtol, atol, tout;
    int32_t expected;
  };
  const int32_t big = std::numeric_limits<int32_t>::max();
  const TCase cases[] = {
      {"n = INT32_MAX", big, 1000, 1000, 1e-6, 1e-8, 1.0, -104},
      {"n = INT32_MAX - 1", big - 1, 1000, 1000, 1e-6, 1e-8, 1.0, -104},
      {"n = 46,341, lrw 1000", 46341, 1000, 1000, 1e-6, 1e-8, 1.0, -104},
      {"n = 46,000, liw 1000", 46000, big, 1000, 1e-6, 1e-8, 1.0, -105},
      {"liw < 0", 1, 0, -1, 1e-6, 1e-8, 1.0, -105},
      {"rtol < 0", 1, 0, 0, -1e-6, 1e-8, 1.0, -106},
      {"rtol 1", 1, 0, 0, 1.0, 1e-8, 1.0, -106},
      {"rtol 1e300", 1, 0, 0, 1e300, 1e-8, 1.0, -106},
      {"atol < 0", 1, 0, 0, 1e-6, -1e-8, 1.0, -107},
      {"tout behind t", 1, 0, 0, 1e-6, 1e-8, -1.0, -110},
  };
  for (const bool continuation : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (continuation ? " (continuation)" : " (start)"));
      TDaeRun run(IMPLICIT_QXS_mp_sddassl, DecayResidual, 1, 1, {1.0, 2.0}, 1e-6, 1e-8);
      double tout = c.tout;
      if (continuation) {
        ASSERT_EQ(run.Call(0.5), 0);
        tout = c.tout < 0 ? 0.25 : 1.0;
      }
      const double t0 = run.t;
      const std::vector<double> y0 = run.y;
      const long calls = g_dae.calls;
      int32_t n = c.n;
      int32_t m = 1;
      int32_t lrw = c.lrw == 0 ? run.lrw : c.lrw;
      int32_t liw = c.liw == 0 ? run.liw : c.liw;
      double rtol = c.rtol;
      double atol = c.atol;
      int32_t iout = 0;
      // y and the work arrays are those of the small problem: reading them as if they held n
      // elements would run past them.
      IMPLICIT_QXS_mp_sddassl(qx_test::CountingResidual, &n, &m, run.y.data(), &run.t, &tout,
                              &run.state, &rtol, &atol, &lrw, run.rwork.data(), &liw,
                              run.iwork.data(), &iout, qx_test::RecordingOutput, &run.status);
      EXPECT_EQ(run.status, c.expected);
      EXPECT_EQ(run.state, 1);
      EXPECT_EQ(g_dae.calls, calls);
      EXPECT_EQ(run.t, t0);
      EXPECT_EQ(run.y, y0);
    }
  }
}

// A continuation to where it stands does nothing and keeps the integration: 0, state 0, and
// the next call goes on. (It answered -110 and asked for a restart.)
TEST(Sddassl, AContinuationToWhereItStandsKeepsTheIntegration) {
  TDaeRun run(IMPLICIT_QXS_mp_sddassl, DecayResidual, 1, 1, {1.0, 2.0}, 1e-6, 1e-8);
  ASSERT_EQ(run.Call(0.5), 0);
  const long calls = g_dae.calls;
  const std::vector<double> y = run.y;
  EXPECT_EQ(run.Call(0.5), 0);
  EXPECT_EQ(run.state, 0);
  EXPECT_EQ(run.t, 0.5);
  EXPECT_EQ(run.y, y);
  EXPECT_EQ(g_dae.calls, calls);
  EXPECT_EQ(run.Call(1.0), 0);
  EXPECT_EQ(run.state, 0);
  EXPECT_NEAR(run.y[0], std::exp(-1.0), 1e-5);
  EXPECT_NEAR(run.y[1], 2.0 * std::exp(-1.0), 1e-5);
}

// ---- The shared solver state across exports ----

void NoOutput(const int32_t*, const double*, const double*, int32_t*) {}

// HIRES (8 equations) run through slsoda call by call.
struct TSlsodaRun {
  std::vector<double> y = qx_test::kHires.y0;
  double t = 0.0;
  int32_t state = 1;
  std::vector<double> rwork = std::vector<double>(8 * 8 + 16 * 8 + 22);
  std::vector<int32_t> iwork = std::vector<int32_t>(8 + 20);

  int32_t Call(double tout) {
    const int32_t n = 8;
    double rtol = 1e-6;
    double atol = 1e-8;
    const int32_t lrw = static_cast<int32_t>(rwork.size());
    const int32_t liw = static_cast<int32_t>(iwork.size());
    const int32_t iout = 0;
    int32_t status = 0;
    int32_t method = 0;
    DEBUG_ODE_mp_slsoda(qx_test::HiresRhs, &n, y.data(), &t, &tout, &state, &rtol, &atol, &lrw,
                        rwork.data(), &liw, iwork.data(), &iout, NoOutput, &status, &method);
    return status;
  }
};

TEST(DaeSharedState, AutoDaeAndTheLsodaDriversEachRestartAfterTheOther) {
  TSlsodaRun ode;
  ASSERT_EQ(ode.Call(1.0), 0);

  // auto_dae takes the solver state over ...
  TDaeRun dae(DAE_SLV_mp_auto_dae, qx_test::kChemakzo, 1e-6, 1e-8);
  ASSERT_EQ(dae.Call(1.0), 0);
  // ... so slsoda's continuation is refused ...
  EXPECT_EQ(ode.Call(2.0), -7);
  EXPECT_EQ(ode.state, 1);
  EXPECT_EQ(ode.t, 1.0);
  // ... and, slsoda having restarted, so is auto_dae's.
  ASSERT_EQ(ode.Call(2.0), 0);
  EXPECT_EQ(dae.Call(2.0), -7);
  EXPECT_EQ(dae.state, 1);
  EXPECT_EQ(dae.t, 1.0);
  // A restart from the returned point integrates again.
  EXPECT_EQ(dae.Call(2.0), 0);
}

TEST(DaeSharedState, SddasslLeavesTheOdepackProblemAlone) {
  TSlsodaRun ode;
  ASSERT_EQ(ode.Call(1.0), 0);
  TDaeRun dassl(IMPLICIT_QXS_mp_sddassl, qx_test::kChemakzo, 1e-6, 1e-8);
  ASSERT_EQ(dassl.Call(1.0), 0);
  EXPECT_EQ(ode.Call(2.0), 0);
  EXPECT_EQ(ode.state, 0);

  // And an auto_dae run continues across an sddassl call.
  TDaeRun dae(DAE_SLV_mp_auto_dae, qx_test::kChemakzo, 1e-6, 1e-8);
  ASSERT_EQ(dae.Call(1.0), 0);
  TDaeRun other(IMPLICIT_QXS_mp_sddassl, qx_test::kRoberDae, 1e-6, 1e-14);
  ASSERT_EQ(other.Call(1.0), 0);
  g_dae.inner = qx_test::ChemakzoResidual;
  EXPECT_EQ(dae.Call(2.0), 0);
  EXPECT_EQ(dae.state, 0);
}

TEST(DaeSharedState, AutoDaeRefusesToContinueAProblemOfAnotherSize) {
  TDaeRun dae(DAE_SLV_mp_auto_dae, qx_test::kChemakzo, 1e-6, 1e-8);
  ASSERT_EQ(dae.Call(1.0), 0);
  TDaeRun small(DAE_SLV_mp_auto_dae, DecayResidual, 1, 1, {1.0, 2.0}, 1e-6, 1e-8);
  small.state = 0;  // a continuation of a problem this caller never started
  EXPECT_EQ(small.Call(1.0), -7);
  EXPECT_EQ(small.state, 1);
  EXPECT_EQ(small.y[0], 1.0);  // nothing of the other problem was written into its arrays
}

}  // namespace

// ---- Dense output of auto_dae ----

namespace dense {

struct TProbe {
  bool started = false;
  double prevT = 0.0;
  int interpolated = 0;
  double worstExact = 0.0;  // largest error of a component against cos t, -sin t, cos t
  double worstEnd = 0.0;    // largest |dense(t) - y(t)| at the point given to G
  int32_t outsideStatus = 0;
};
TProbe g_probe;

void ProbeOutput(const int32_t* n, const double* t, const double* y, int32_t*) {
  TProbe& p = g_probe;
  std::vector<double> d(static_cast<std::size_t>(*n));
  if (p.started && *t != p.prevT) {
    for (double s : {0.25, 0.5, 0.75, 1.0}) {
      const double ts = p.prevT + s * (*t - p.prevT);
      int32_t st = 1;
      DAE_SLV_mp_auto_dae_dense(&ts, d.data(), &st);
      ASSERT_EQ(st, 0) << "t=" << ts;
      ++p.interpolated;
      const double exact[3] = {std::cos(ts), -std::sin(ts), std::cos(ts)};
      for (int i = 0; i < 3; ++i) {
        p.worstExact = std::max(p.worstExact, std::abs(d[i] - exact[i]));
        if (s == 1.0) p.worstEnd = std::max(p.worstEnd, std::abs(d[i] - y[i]));
      }
    }
    const double beyond = *t + 2.0 * (*t - p.prevT);
    DAE_SLV_mp_auto_dae_dense(&beyond, d.data(), &p.outsideStatus);
  }
  p.started = true;
  p.prevT = *t;
}

}  // namespace dense

TEST(DaeIntegrators, AutoDaeDenseOutputFollowsTheSolutionInsideItsSteps) {
  dense::g_probe = dense::TProbe{};
  TDaeRun r(kAutoDae.fn, OscillatorResidual, 2, 1, {1.0, 0.0, 1.0}, 1e-8, 1e-10);
  const int32_t iout = 1;
  const double tout = 10.0;
  DAE_SLV_mp_auto_dae(OscillatorResidual, &r.n, &r.m, r.y.data(), &r.t, &tout, &r.state, &r.rtol,
                      &r.atol, &r.lrw, r.rwork.data(), &r.liw, r.iwork.data(), &iout,
                      dense::ProbeOutput, &r.status);
  ASSERT_EQ(r.status, 0);
  const dense::TProbe& p = dense::g_probe;
  EXPECT_GT(p.interpolated, 100);
  EXPECT_LE(p.worstEnd, 1e-12);
  EXPECT_LT(p.worstExact, 1e-5);
  EXPECT_EQ(p.outsideStatus, -2);
  // After the call its last step is still there, up to tout itself.
  std::vector<double> d(3);
  int32_t st = 1;
  DAE_SLV_mp_auto_dae_dense(&tout, d.data(), &st);
  ASSERT_EQ(st, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], r.y[i], 1e-12);
  // Another driver of the shared solver state takes it: nothing to interpolate any more.
  int32_t n = 1;
  std::vector<double> y{1.0};
  double t = 0.0, t1 = 1.0, rtol = 1e-6, atol = 1e-8;
  int32_t state = 1, status = 0, method = 0, io = 0;
  std::vector<double> rw(n * n + 22 * n + 22);
  std::vector<int32_t> iw(n + 20);
  const int32_t lrw = static_cast<int32_t>(rw.size()), liw = static_cast<int32_t>(iw.size());
  DEBUG_ODE_mp_slsoda(
      [](const int32_t*, const double*, const double* yy, double* f, int32_t*) { f[0] = -yy[0]; },
      &n, y.data(), &t, &t1, &state, &rtol, &atol, &lrw, rw.data(), &liw, iw.data(), &io,
      [](const int32_t*, const double*, const double*, int32_t*) {}, &status, &method);
  ASSERT_EQ(status, 0);
  const double mid = 5.0;
  DAE_SLV_mp_auto_dae_dense(&mid, d.data(), &st);
  EXPECT_EQ(st, -1);
}

// The work of sddassl and auto_dae against SUNDIALS IDA (the same BDF family with a modified
// Newton corrector) on CHEMAKZO and Robertson's DAE at the same tolerances: steps, residual
// evaluations and Jacobians within a factor of two of IDA's, and both within their tolerance
// of the reference. Built only where IDA (libsundials-dev) is found.
#include <gtest/gtest.h>

#include <string>

#include "dae_ida_runs.h"

namespace {

using namespace qx_test::ida_runs;

TEST(DaeAgainstIda, DoesTheSameWorkWithinAFactorOfTwo) {
  for (const TDaeProblem* p : kProblems) {
    for (const double rtol : kTolerances) {
      TIda ida(*p, rtol);
      const TResult reference = ida.Run(rtol);
      ASSERT_TRUE(reference.ok);
      for (const TSolverKind kind : {TSolverKind::kSddassl, TSolverKind::kAutoDae}) {
        SCOPED_TRACE(std::string(p->name) + " rtol " + std::to_string(rtol) + " " +
                     kSolverNames[static_cast<int>(kind)]);
        const TResult ours = RunOurs(kind, *p, rtol);
        ASSERT_TRUE(ours.ok);
        EXPECT_LE(ours.error, 20.0);
        const double ratios[] = {double(ours.steps) / reference.steps,
                                 double(ours.nre) / reference.nre,
                                 double(ours.nje) / reference.nje};
        for (const double r : ratios) {
          EXPECT_GE(r, 0.5);
          EXPECT_LE(r, 2.0);
        }
      }
    }
  }
}

}  // namespace

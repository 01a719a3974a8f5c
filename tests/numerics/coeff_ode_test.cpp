// The Runge-Kutta coefficient tables of COEFF_ODE: the published spot values, the order
// conditions of every pair (all rooted trees up to the order of each weight vector), the
// consistency of the nodes with the stage coefficients, and the pass-through function.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "integrators/ODE_slv/coeff_ode_tables.h"
#include "mathqxs.h"
#include "ode_test_problems.h"

namespace {

// ---- Rooted trees and elementary weights ----

// All rooted trees up to a given order, each as the multiset of its root's subtrees (indices
// into the list, non-increasing, so that every tree appears once).
struct TTree {
  std::vector<int> children;
  int order;
  long double gamma;  // density: order * product of the children's densities
};

std::vector<TTree> TreesUpTo(int maxOrder) {
  std::vector<TTree> trees{{{}, 1, 1.0L}};
  for (int order = 2; order <= maxOrder; ++order) {
    const int existing = static_cast<int>(trees.size());
    std::vector<int> pick;
    // Chooses subtrees with non-increasing indices whose orders sum to order - 1.
    auto choose = [&](auto&& self, int remaining, int maxIndex) -> void {
      if (remaining == 0) {
        TTree t{pick, order, static_cast<long double>(order)};
        for (int c : pick) t.gamma *= trees[c].gamma;
        trees.push_back(t);
        return;
      }
      for (int idx = maxIndex; idx >= 0; --idx) {
        if (trees[idx].order > remaining) continue;
        pick.push_back(idx);
        self(self, remaining - trees[idx].order, idx);
        pick.pop_back();
      }
    };
    choose(choose, order - 1, existing - 1);
  }
  return trees;
}

// An explicit tableau: s stages, A strictly lower triangular (row-major, s x s), nodes c.
struct TTableau {
  int s;
  std::vector<long double> a;
  std::vector<long double> c;
  long double A(int i, int j) const { return a[i * s + j]; }
};

// Worst |b . Phi(t) - 1/gamma(t)| over all trees up to order p, and the same relative to the
// magnitude |b| . |Phi|(t) of the terms summed (computed with |A|).
struct TOrderCheck {
  long double worstAbsolute = 0;
  long double worstRelative = 0;
};

TOrderCheck CheckOrder(const TTableau& tab, const std::vector<long double>& b, int p) {
  const auto trees = TreesUpTo(p);
  std::vector<std::vector<long double>> phi(trees.size()), mag(trees.size());
  TOrderCheck result;
  for (std::size_t t = 0; t < trees.size(); ++t) {
    phi[t].assign(tab.s, 1.0L);
    mag[t].assign(tab.s, 1.0L);
    for (int child : trees[t].children) {
      for (int i = 0; i < tab.s; ++i) {
        long double sum = 0, sumAbs = 0;
        for (int j = 0; j < i; ++j) {
          sum += tab.A(i, j) * phi[child][j];
          sumAbs += std::fabs(tab.A(i, j)) * mag[child][j];
        }
        phi[t][i] *= sum;
        mag[t][i] *= sumAbs;
      }
    }
    long double value = 0, magnitude = 0;
    for (int i = 0; i < tab.s; ++i) {
      value += b[i] * phi[t][i];
      magnitude += std::fabs(b[i]) * mag[t][i];
    }
    const long double dev = std::fabs(value - 1.0L / trees[t].gamma);
    result.worstAbsolute = std::max(result.worstAbsolute, dev);
    result.worstRelative = std::max(result.worstRelative, dev / magnitude);
  }
  return result;
}

// The order of a weight vector: the largest p whose conditions hold to tol.
int OrderOf(const TTableau& tab, const std::vector<long double>& b, long double tol) {
  int p = 0;
  while (p < 9 && CheckOrder(tab, b, p + 1).worstAbsolute <= tol) ++p;
  return p;
}

// Worst |sum_j a_ij - c_i| in units of the rounding the stored doubles allow: each entry is the
// double nearest its published value, so the sum may be off by 2^-53 (sum_j |a_ij| + |c_i|),
// plus the 1e-17 by which some published rationals miss their node. At most 1 when the table
// holds the nearest doubles of a consistent tableau.
long double WorstNodeDeviation(const TTableau& tab) {
  long double worst = 0;
  for (int i = 0; i < tab.s; ++i) {
    long double sum = 0, sumAbs = std::fabs(tab.c[i]);
    for (int j = 0; j < i; ++j) {
      sum += tab.A(i, j);
      sumAbs += std::fabs(tab.A(i, j));
    }
    const long double bound = std::ldexp(sumAbs, -53) + 1e-17L;
    worst = std::max(worst, std::fabs(sum - tab.c[i]) / bound);
  }
  return worst;
}

TEST(CoeffOde, CountsTheRootedTrees) {
  const auto trees = TreesUpTo(8);
  int count[9] = {};
  for (const auto& t : trees) ++count[t.order];
  const int expected[9] = {0, 1, 1, 2, 4, 9, 20, 48, 115};
  for (int q = 1; q <= 8; ++q) EXPECT_EQ(count[q], expected[q]) << "order " << q;
}

// ---- Dormand-Prince 5(4) ----

struct TDopri5Out {
  double v[36];
};

TDopri5Out CallCdopri() {
  TDopri5Out o{};
  double* v = o.v;
  COEFF_ODE_mp_cdopri(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                      &v[11], &v[12], &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19],
                      &v[20], &v[21], &v[22], &v[23], &v[24], &v[25], &v[26], &v[27], &v[28],
                      &v[29], &v[30], &v[31], &v[32], &v[33], &v[34], &v[35]);
  return o;
}

TEST(CoeffOde, CdopriHandsOutThePublishedValues) {
  const TDopri5Out o = CallCdopri();
  EXPECT_EQ(o.v[0], 0.2);                       // C2
  EXPECT_EQ(o.v[3], 8.0 / 9.0);                 // C5, the double nearest 8/9
  EXPECT_EQ(o.v[9], -1.0 / 40.0);               // E7
  EXPECT_EQ(o.v[29], 11.0 / 84.0);              // A76, the double nearest 11/84
  EXPECT_EQ(o.v[10], 0.2);                      // A21
  EXPECT_EQ(o.v[25], 35.0 / 384.0);             // A71
  EXPECT_EQ(o.v[4], 71.0 / 57600.0);            // E1
  EXPECT_EQ(o.v[35], 69997945.0 / 29380423.0);  // D7
  // The dense-output coefficients sum to zero.
  long double dsum = 0;
  for (int i = 30; i < 36; ++i) dsum += o.v[i];
  EXPECT_LE(std::fabs(dsum), 1e-15L);
}

TTableau Dopri5Tableau(const TDopri5Out& o, std::vector<long double>* b,
                       std::vector<long double>* bhat) {
  const double* v = o.v;
  TTableau t{7, std::vector<long double>(49, 0.0L), {0, v[0], v[1], v[2], v[3], 1, 1}};
  auto set = [&](int i, int j, double x) { t.a[(i - 1) * 7 + (j - 1)] = x; };
  set(2, 1, v[10]);
  set(3, 1, v[11]), set(3, 2, v[12]);
  set(4, 1, v[13]), set(4, 2, v[14]), set(4, 3, v[15]);
  set(5, 1, v[16]), set(5, 2, v[17]), set(5, 3, v[18]), set(5, 4, v[19]);
  set(6, 1, v[20]), set(6, 2, v[21]), set(6, 3, v[22]), set(6, 4, v[23]), set(6, 5, v[24]);
  set(7, 1, v[25]), set(7, 3, v[26]), set(7, 4, v[27]), set(7, 5, v[28]), set(7, 6, v[29]);
  *b = {v[25], 0, v[26], v[27], v[28], v[29], 0};
  // Embedded fourth-order weights: b - e.
  const long double e[7] = {v[4], 0, v[5], v[6], v[7], v[8], v[9]};
  bhat->resize(7);
  for (int i = 0; i < 7; ++i) (*bhat)[i] = (*b)[i] - e[i];
  return t;
}

TEST(CoeffOde, Dopri5OrderConditions) {
  std::vector<long double> b, bhat;
  const TTableau tab = Dopri5Tableau(CallCdopri(), &b, &bhat);
  EXPECT_LE(WorstNodeDeviation(tab), 1.0L);
  EXPECT_LE(CheckOrder(tab, b, 5).worstAbsolute, 1e-15L);
  EXPECT_LE(CheckOrder(tab, bhat, 4).worstAbsolute, 1e-15L);
  EXPECT_EQ(OrderOf(tab, b, 1e-12L), 5);
  EXPECT_EQ(OrderOf(tab, bhat, 1e-12L), 4);
}

// ---- Dormand-Prince 8(5,3) ----

TTableau Dop853Tableau() {
  constexpr const mathqxs::TDop853Table& d = mathqxs::kDop853;
  TTableau t{12,
             std::vector<long double>(144, 0.0L),
             {0, d.c2, d.c3, d.c4, d.c5, d.c6, d.c7, d.c8, d.c9, d.c10, d.c11, 1}};
  auto row = [&](int i, std::initializer_list<std::pair<int, double>> entries) {
    for (auto [j, x] : entries) t.a[(i - 1) * 12 + (j - 1)] = x;
  };
  row(2, {{1, d.a21}});
  row(3, {{1, d.a31}, {2, d.a32}});
  row(4, {{1, d.a41}, {3, d.a43}});
  row(5, {{1, d.a51}, {3, d.a53}, {4, d.a54}});
  row(6, {{1, d.a61}, {4, d.a64}, {5, d.a65}});
  row(7, {{1, d.a71}, {4, d.a74}, {5, d.a75}, {6, d.a76}});
  row(8, {{1, d.a81}, {4, d.a84}, {5, d.a85}, {6, d.a86}, {7, d.a87}});
  row(9, {{1, d.a91}, {4, d.a94}, {5, d.a95}, {6, d.a96}, {7, d.a97}, {8, d.a98}});
  row(10,
      {{1, d.a101}, {4, d.a104}, {5, d.a105}, {6, d.a106}, {7, d.a107}, {8, d.a108}, {9, d.a109}});
  row(11, {{1, d.a111},
           {4, d.a114},
           {5, d.a115},
           {6, d.a116},
           {7, d.a117},
           {8, d.a118},
           {9, d.a119},
           {10, d.a1110}});
  row(12, {{1, d.a121},
           {4, d.a124},
           {5, d.a125},
           {6, d.a126},
           {7, d.a127},
           {8, d.a128},
           {9, d.a129},
           {10, d.a1210},
           {11, d.a1211}});
  return t;
}

TEST(CoeffOde, Dop853OrderConditions) {
  constexpr const mathqxs::TDop853Table& d = mathqxs::kDop853;
  const TTableau tab = Dop853Tableau();
  const std::vector<long double> b{d.b1, 0, 0, 0, 0, d.b6, d.b7, d.b8, d.b9, d.b10, d.b11, d.b12};
  const std::vector<long double> er{d.er1, 0,     0,     0,      0,      d.er6,
                                    d.er7, d.er8, d.er9, d.er10, d.er11, d.er12};
  std::vector<long double> b5(12), b3(12, 0.0L);
  for (int i = 0; i < 12; ++i) b5[i] = b[i] - er[i];
  b3[0] = d.bhh1, b3[8] = d.bhh2, b3[11] = d.bhh3;

  // The 30-digit constants reach 44 in magnitude; rounded to doubles, the sums of a tree's terms
  // keep up to about 2e-15 of absolute error, which is 1e-15 of the terms' own magnitude.
  EXPECT_LE(WorstNodeDeviation(tab), 1.0L);
  using TWeights = std::pair<const std::vector<long double>*, int>;
  for (auto [weights, order] : {TWeights{&b, 8}, TWeights{&b5, 5}, TWeights{&b3, 3}}) {
    const TOrderCheck check = CheckOrder(tab, *weights, order);
    EXPECT_LE(check.worstAbsolute, 2e-15L) << "order " << order;
    EXPECT_LE(check.worstRelative, 1e-15L) << "order " << order;
    EXPECT_EQ(OrderOf(tab, *weights, 1e-12L), order);
  }
}

// ---- Prince-Dormand RK8(7)13M ----

TEST(CoeffOde, Rk87OrderConditions) {
  constexpr const mathqxs::TRk87Table& r = mathqxs::kRk87;
  TTableau tab{13,
               std::vector<long double>(169, 0.0L),
               {0, r.c2, r.c3, r.c4, r.c5, r.c6, r.c7, r.c8, r.c9, r.c10, r.c11, r.c12, r.c13}};
  auto row = [&](int i, std::initializer_list<std::pair<int, double>> entries) {
    for (auto [j, x] : entries) tab.a[(i - 1) * 13 + (j - 1)] = x;
  };
  row(2, {{1, r.a21}});
  row(3, {{1, r.a31}, {2, r.a32}});
  row(4, {{1, r.a41}, {3, r.a43}});
  row(5, {{1, r.a51}, {3, r.a53}, {4, r.a54}});
  row(6, {{1, r.a61}, {4, r.a64}, {5, r.a65}});
  row(7, {{1, r.a71}, {4, r.a74}, {5, r.a75}, {6, r.a76}});
  row(8, {{1, r.a81}, {4, r.a84}, {5, r.a85}, {6, r.a86}, {7, r.a87}});
  row(9, {{1, r.a91}, {4, r.a94}, {5, r.a95}, {6, r.a96}, {7, r.a97}, {8, r.a98}});
  row(10,
      {{1, r.a101}, {4, r.a104}, {5, r.a105}, {6, r.a106}, {7, r.a107}, {8, r.a108}, {9, r.a109}});
  row(11, {{1, r.a111},
           {4, r.a114},
           {5, r.a115},
           {6, r.a116},
           {7, r.a117},
           {8, r.a118},
           {9, r.a119},
           {10, r.a1110}});
  row(12, {{1, r.a121},
           {4, r.a124},
           {5, r.a125},
           {6, r.a126},
           {7, r.a127},
           {8, r.a128},
           {9, r.a129},
           {10, r.a1210},
           {11, r.a1211}});
  row(13, {{1, r.a131},
           {4, r.a134},
           {5, r.a135},
           {6, r.a136},
           {7, r.a137},
           {8, r.a138},
           {9, r.a139},
           {10, r.a1310},
           {11, r.a1311}});
  const std::vector<long double> b{r.b1, 0,    0,     0,     0,     r.b6, r.b7,
                                   r.b8, r.b9, r.b10, r.b11, r.b12, r.b13};
  const std::vector<long double> bh{r.bh1, 0,     0,      0,      0,      r.bh6, r.bh7,
                                    r.bh8, r.bh9, r.bh10, r.bh11, r.bh12, 0};
  EXPECT_EQ(r.c2, 1.0 / 18.0);
  EXPECT_EQ(r.c7, 59.0 / 400.0);
  EXPECT_EQ(r.b13, 0.25);
  EXPECT_EQ(r.bh12, 2.0 / 45.0);
  EXPECT_LE(WorstNodeDeviation(tab), 1.0L);
  EXPECT_LE(CheckOrder(tab, b, 8).worstAbsolute, 1e-15L);
  EXPECT_LE(CheckOrder(tab, bh, 7).worstAbsolute, 1e-15L);
  EXPECT_EQ(OrderOf(tab, b, 1e-12L), 8);
  EXPECT_EQ(OrderOf(tab, bh, 1e-12L), 7);
}

// ---- Fill entries and copy ----

TEST(CoeffOde, CopyKeepsEveryBit) {
  const double cases[] = {1.5,
                          -0.0,
                          0.0,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(),
                          std::bit_cast<double>(std::uint64_t{0x7FF8000000000123})};
  for (double x : cases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(COEFF_ODE_mp_copy(&x)), std::bit_cast<std::uint64_t>(x));
  }
}

void NoOutput(const int32_t*, const double*, const double*, int32_t*) {}

std::vector<double> RunDop853() {
  const int32_t n = 4, iout = 0;
  double t = 0, tout = 5, hmax = 5, h = 0, rtol = 1e-8, atol = 1e-8;
  int32_t status = -99;
  // Arenstorf's orbit as a quick work load.
  std::vector<double> y = qx_test::kArenstorf.y0;
  NONSTIFF_QXS_mp_rk853_p(&n, qx_test::ArenstorfRhs, &t, y.data(), &tout, &hmax, &h, &rtol, &atol,
                          NoOutput, &iout, &status);
  EXPECT_EQ(status, 0);
  y.push_back(t);
  y.push_back(h);
  return y;
}

TEST(CoeffOde, FillingTheTablesAgainChangesNoResult) {
  const std::vector<double> before = RunDop853();
  COEFF_ODE_mp_coef_rk853();
  COEFF_ODE_mp_coefst();
  COEFF_ODE_mp_coefst();
  COEFF_ODE_mp_coef_rk853();
  const std::vector<double> after = RunDop853();
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(before[i]), std::bit_cast<std::uint64_t>(after[i]));
  }
  // cdopri writes the same values at every call.
  const TDopri5Out a = CallCdopri(), b = CallCdopri();
  for (int i = 0; i < 36; ++i) EXPECT_EQ(a.v[i], b.v[i]);
}

}  // namespace

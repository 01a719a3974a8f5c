// The fourteen square systems of nonlinear equations of Moré, Garbow and Hillstrom's test set
// (the systems on which the hybrid method is usually tried), with their standard starting
// points. Shared by the nonlinear solver tests and the benchmark.
//
// Every function is written operation for operation as in
// fixtures/capture_hybrd_mgh.py, which ran the same systems through the published HYBRD, so that
// both sides compute the same bits at the same point.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace qx_test {

struct TMghProblem {
  const char* name;  // as in the fixture
  int32_t n;         // equations and unknowns
  void (*f)(int32_t n, const double* x, double* fvec);
  std::vector<double> (*start)(int32_t n);  // the published starting point x0
};

namespace mgh {

inline void Rosenbrock(int32_t, const double* x, double* f) {
  f[0] = 10.0 * (x[1] - x[0] * x[0]);
  f[1] = 1.0 - x[0];
}

inline void PowellSingular(int32_t, const double* x, double* f) {
  f[0] = x[0] + 10.0 * x[1];
  f[1] = std::sqrt(5.0) * (x[2] - x[3]);
  double t = x[1] - 2.0 * x[2];
  f[2] = t * t;
  t = x[0] - x[3];
  f[3] = std::sqrt(10.0) * (t * t);
}

inline void PowellBadlyScaled(int32_t, const double* x, double* f) {
  f[0] = 10000.0 * x[0] * x[1] - 1.0;
  f[1] = std::exp(-x[0]) + std::exp(-x[1]) - 1.0001;
}

inline void Wood(int32_t, const double* x, double* f) {
  const double t1 = x[1] - x[0] * x[0];
  const double t2 = x[3] - x[2] * x[2];
  f[0] = -200.0 * x[0] * t1 - (1.0 - x[0]);
  f[1] = 200.0 * t1 + 20.2 * (x[1] - 1.0) + 19.8 * (x[3] - 1.0);
  f[2] = -180.0 * x[2] * t2 - (1.0 - x[2]);
  f[3] = 180.0 * t2 + 20.2 * (x[3] - 1.0) + 19.8 * (x[1] - 1.0);
}

inline void HelicalValley(int32_t, const double* x, double* f) {
  const double tpi = 2.0 * std::numbers::pi;
  double th;
  if (x[0] > 0.0) {
    th = std::atan(x[1] / x[0]) / tpi;
  } else if (x[0] < 0.0) {
    th = std::atan(x[1] / x[0]) / tpi + 0.5;
  } else {
    th = std::copysign(0.25, x[1]);
  }
  f[0] = 10.0 * (x[2] - 10.0 * th);
  f[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
  f[2] = x[2];
}

// Half the gradient of Watson's sum of squares (29 data residuals and two more).
inline void Watson(int32_t n, const double* x, double* f) {
  for (int32_t k = 0; k < n; ++k) f[k] = 0.0;
  for (int32_t i = 1; i <= 29; ++i) {
    const double ti = i / 29.0;
    double s1 = 0.0;
    double tp = 1.0;
    for (int32_t j = 1; j < n; ++j) {
      s1 = s1 + j * tp * x[j];
      tp = tp * ti;
    }
    double s2 = 0.0;
    tp = 1.0;
    for (int32_t j = 0; j < n; ++j) {
      s2 = s2 + tp * x[j];
      tp = tp * ti;
    }
    const double r = s1 - s2 * s2 - 1.0;
    const double c = 2.0 * ti * s2;
    tp = 1.0 / ti;
    for (int32_t k = 0; k < n; ++k) {
      f[k] = f[k] + tp * (k - c) * r;
      tp = tp * ti;
    }
  }
  const double r31 = x[1] - x[0] * x[0] - 1.0;
  f[0] = f[0] + x[0] * (1.0 - 2.0 * r31);
  f[1] = f[1] + r31;
}

// Means of the shifted Chebyshev polynomials T_1..T_n at the x_j minus their integrals on [0, 1].
inline void Chebyquad(int32_t n, const double* x, double* f) {
  for (int32_t i = 0; i < n; ++i) f[i] = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    double t1 = 1.0;
    double t2 = 2.0 * x[j] - 1.0;
    const double t = 2.0 * t2;
    for (int32_t i = 0; i < n; ++i) {
      f[i] = f[i] + t2;
      const double th = t * t2 - t1;
      t1 = t2;
      t2 = th;
    }
  }
  const double tk = 1.0 / n;
  for (int32_t i = 0; i < n; ++i) {
    f[i] = tk * f[i];
    if ((i + 1) % 2 == 0) f[i] = f[i] + 1.0 / ((i + 1) * (i + 1) - 1);
  }
}

inline void BrownAlmostLinear(int32_t n, const double* x, double* f) {
  double s = -(n + 1.0);
  double prod = 1.0;
  for (int32_t j = 0; j < n; ++j) {
    s = s + x[j];
    prod = prod * x[j];
  }
  for (int32_t i = 0; i < n - 1; ++i) f[i] = x[i] + s;
  f[n - 1] = prod - 1.0;
}

inline void DiscreteBoundaryValue(int32_t n, const double* x, double* f) {
  const double h = 1.0 / (n + 1);
  for (int32_t i = 0; i < n; ++i) {
    const double ti = (i + 1) * h;
    const double xl = i > 0 ? x[i - 1] : 0.0;
    const double xr = i < n - 1 ? x[i + 1] : 0.0;
    const double u = x[i] + ti + 1.0;
    f[i] = 2.0 * x[i] - xl - xr + (h * h) * (u * u * u) / 2.0;
  }
}

inline void DiscreteIntegralEquation(int32_t n, const double* x, double* f) {
  const double h = 1.0 / (n + 1);
  for (int32_t i = 0; i < n; ++i) {
    const double ti = (i + 1) * h;
    double s1 = 0.0;
    for (int32_t j = 0; j <= i; ++j) {
      const double tj = (j + 1) * h;
      const double u = x[j] + tj + 1.0;
      s1 = s1 + tj * (u * u * u);
    }
    double s2 = 0.0;
    for (int32_t j = i + 1; j < n; ++j) {
      const double tj = (j + 1) * h;
      const double u = x[j] + tj + 1.0;
      s2 = s2 + (1.0 - tj) * (u * u * u);
    }
    f[i] = x[i] + h * ((1.0 - ti) * s1 + ti * s2) / 2.0;
  }
}

inline void Trigonometric(int32_t n, const double* x, double* f) {
  double s = n;
  for (int32_t j = 0; j < n; ++j) s = s - std::cos(x[j]);
  for (int32_t i = 0; i < n; ++i) f[i] = s + (i + 1) * (1.0 - std::cos(x[i])) - std::sin(x[i]);
}

inline void VariablyDimensioned(int32_t n, const double* x, double* f) {
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j) s = s + (j + 1) * (x[j] - 1.0);
  const double t = s * (1.0 + 2.0 * s * s);
  for (int32_t i = 0; i < n; ++i) f[i] = x[i] - 1.0 + (i + 1) * t;
}

inline void BroydenTridiagonal(int32_t n, const double* x, double* f) {
  for (int32_t i = 0; i < n; ++i) {
    const double xl = i > 0 ? x[i - 1] : 0.0;
    const double xr = i < n - 1 ? x[i + 1] : 0.0;
    f[i] = (3.0 - 2.0 * x[i]) * x[i] - xl - 2.0 * xr + 1.0;
  }
}

inline void BroydenBanded(int32_t n, const double* x, double* f) {
  for (int32_t i = 0; i < n; ++i) {
    double s = 0.0;
    const int32_t lo = i - 5 > 0 ? i - 5 : 0;
    const int32_t hi = i + 1 < n - 1 ? i + 1 : n - 1;
    for (int32_t j = lo; j <= hi; ++j)
      if (j != i) s = s + x[j] * (1.0 + x[j]);
    f[i] = x[i] * (2.0 + 5.0 * x[i] * x[i]) + 1.0 - s;
  }
}

inline std::vector<double> Fill(int32_t n, double v) { return std::vector<double>(n, v); }

inline std::vector<double> MeshStart(int32_t n) {  // t_i (t_i - 1), t_i = i / (n + 1)
  std::vector<double> x(n);
  const double h = 1.0 / (n + 1);
  for (int32_t i = 0; i < n; ++i) {
    const double ti = (i + 1) * h;
    x[i] = ti * (ti - 1.0);
  }
  return x;
}

}  // namespace mgh

inline const std::vector<TMghProblem>& MghProblems() {
  using namespace mgh;
  static const std::vector<TMghProblem> problems = {
      {"rosenbrock", 2, Rosenbrock,
       [](int32_t) {
         return std::vector<double>{-1.2, 1.0};
       }},
      {"powell_singular", 4, PowellSingular,
       [](int32_t) {
         return std::vector<double>{3.0, -1.0, 0.0, 1.0};
       }},
      {"powell_badly_scaled", 2, PowellBadlyScaled,
       [](int32_t) {
         return std::vector<double>{0.0, 1.0};
       }},
      {"wood", 4, Wood,
       [](int32_t) {
         return std::vector<double>{-3.0, -1.0, -3.0, -1.0};
       }},
      {"helical_valley", 3, HelicalValley,
       [](int32_t) {
         return std::vector<double>{-1.0, 0.0, 0.0};
       }},
      {"watson", 6, Watson, [](int32_t n) { return Fill(n, 0.0); }},
      {"chebyquad", 5, Chebyquad,
       [](int32_t n) {
         std::vector<double> x(n);
         for (int32_t j = 0; j < n; ++j) x[j] = (j + 1) / (n + 1.0);
         return x;
       }},
      {"brown_almost_linear", 10, BrownAlmostLinear, [](int32_t n) { return Fill(n, 0.5); }},
      {"discrete_boundary_value", 10, DiscreteBoundaryValue, MeshStart},
      {"discrete_integral_equation", 10, DiscreteIntegralEquation, MeshStart},
      {"trigonometric", 10, Trigonometric, [](int32_t n) { return Fill(n, 1.0 / n); }},
      {"variably_dimensioned", 10, VariablyDimensioned,
       [](int32_t n) {
         std::vector<double> x(n);
         for (int32_t j = 0; j < n; ++j) x[j] = 1.0 - (j + 1) / static_cast<double>(n);
         return x;
       }},
      {"broyden_tridiagonal", 10, BroydenTridiagonal, [](int32_t n) { return Fill(n, -1.0); }},
      {"broyden_banded", 10, BroydenBanded, [](int32_t n) { return Fill(n, -1.0); }},
  };
  return problems;
}

// The starting point scaled by factor (1, 10 or 100); a zero x0 becomes factor in every
// component.
inline std::vector<double> MghStart(const TMghProblem& p, double factor) {
  std::vector<double> x = p.start(p.n);
  bool zero = true;
  for (double v : x) zero = zero && v == 0.0;
  for (double& v : x) v = factor == 1.0 ? v : (zero ? factor : factor * v);
  return x;
}

}  // namespace qx_test

// Fixture files of the ODEPACK drivers' statistics, captured once from the published codes
// (fixtures/capture_lsoda_stats.py, fixtures/capture_lsode_stats.py): the case (export, problem,
// tolerances, initial values) and one row per output point with the counters after that call.
// Shared by the driver tests.
#ifndef QX_TESTS_NUMERICS_ODE_STATS_FIXTURE_H
#define QX_TESTS_NUMERICS_ODE_STATS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qx_test {

struct TStatsRow {
  double t;                          // output point
  int32_t nst, nfe, nje, nqu, mused; // steps, evaluations, Jacobians, last order, last method
  double tsw, hu;                    // last method switch (0 where there is none), last step
  std::vector<double> y;             // solution at t
};

struct TStatsFixture {
  std::string exportName;
  std::string problem;
  double rtol = 0.0;
  double atol = 0.0;
  std::vector<TStatsRow> rows;
};

// Reads `dir`/`file`; a short file fails the running test.
inline TStatsFixture ReadStatsFixture(const std::string& dir, const std::string& file) {
  std::ifstream in(dir + "/" + file);
  TStatsFixture f;
  std::string line;
  std::size_t n = 0;
  std::size_t outputs = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "export") {
      s >> f.exportName;
    } else if (key == "problem") {
      s >> f.problem;
    } else if (key == "rtol") {
      s >> f.rtol;
    } else if (key == "atol") {
      s >> f.atol;
    } else if (key == "y0") {
      double v;
      while (s >> v) ++n;
    } else if (key == "outputs") {
      s >> outputs;
    } else {
      TStatsRow r;
      r.t = std::stod(key);
      s >> r.nst >> r.nfe >> r.nje >> r.nqu >> r.mused >> r.tsw >> r.hu;
      r.y.resize(n);
      for (double& v : r.y) s >> v;
      f.rows.push_back(r);
    }
  }
  EXPECT_EQ(f.rows.size(), outputs) << file;
  return f;
}

}  // namespace qx_test

#endif

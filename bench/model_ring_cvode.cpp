// The ring of N coupled oscillators of bench/ring_text.h written by hand in C++ and integrated
// with SUNDIALS CVODE (Adams with fixed-point iteration, the non-stiff setting), writing the
// results file the model program writes: a header "time" and "o<i>.x", "o<i>.v" for each
// oscillator, one row per output time from t = 0, every number in its shortest text that reads
// back as the same double, as std::to_chars writes it (one call per number, its own choice of
// positional or exponent form), each row built in a buffer and written at once. The comparator
// of model_ring_cvode_bench. An end time of 0 writes the row at t = 0 alone and integrates
// nothing, so that the set-up's cost can be measured.
//   d(x_i)/dt = v_i;  d(v_i)/dt = -k x_i + c (x_{i-1} - 2 x_i + x_{i+1}),  k = 1, c = 0.5,
//   started as "first" (x_0 = 1, every other value 0) or "waves" (x_i = RingWaveStart, v_i = 0).
//
//   model_ring_cvode <N> <end time> <output step> <rel. tol.> <abs. tol.> <results file> [first|waves]
//
// Prints "Simulated to t=<end>: <n> steps, <n> evaluations" and exits with 0; 1 on bad
// arguments or a failing integration.
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ring_text.h"

namespace {

// y holds x_0, v_0, x_1, v_1, ...
int Rhs(sunrealtype t, N_Vector y, N_Vector dy, void* data) {
  const long n = *static_cast<const long*>(data);
  const sunrealtype* s = N_VGetArrayPointer(y);
  sunrealtype* d = N_VGetArrayPointer(dy);
  (void)t;
  for (long i = 0; i < n; ++i) {
    const double x = s[2 * i], l = s[2 * ((i + n - 1) % n)], r = s[2 * ((i + 1) % n)];
    d[2 * i] = s[2 * i + 1];
    d[2 * i + 1] = -qx_bench::kRingSpring * x + qx_bench::kRingCoupling * (l - 2 * x + r);
  }
  return 0;
}

// One row, built in a buffer and written at once.
void WriteRow(FILE* f, double t, const sunrealtype* y, long n, std::string& row) {
  row.resize(static_cast<std::size_t>(40 * (2 * n + 1)));
  char* const last = row.data() + row.size();
  char* p = std::to_chars(row.data(), last, t).ptr;
  for (long i = 0; i < 2 * n; ++i) {
    *p++ = ',';
    p = std::to_chars(p, last, y[i]).ptr;
  }
  *p++ = '\n';
  std::fwrite(row.data(), 1, static_cast<std::size_t>(p - row.data()), f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr,
                 "usage: model_ring_cvode <N> <end time> <output step> <rel. tol.> <abs. tol.> "
                 "<results file> [first|waves]\n");
    return 1;
  }
  long n = std::atol(argv[1]);
  const double end = std::atof(argv[2]), step = std::atof(argv[3]), rtol = std::atof(argv[4]),
               atol_ = std::atof(argv[5]);
  const bool waves = argc == 8 && std::strcmp(argv[7], "waves") == 0;
  if (n < 3 || !(end >= 0) || !(step > 0) || !(rtol > 0) || !(atol_ > 0) ||
      (argc == 8 && !waves && std::strcmp(argv[7], "first") != 0)) {
    std::fprintf(stderr, "model_ring_cvode: bad arguments\n");
    return 1;
  }
  FILE* f = std::fopen(argv[6], "w");
  if (!f) {
    std::perror(argv[6]);
    return 1;
  }
  static char buffer[1 << 16];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);

  SUNContext ctx;
  if (SUNContext_Create(nullptr, &ctx) != 0) return 1;
  N_Vector y = N_VNew_Serial(2 * n, ctx);
  sunrealtype* s = N_VGetArrayPointer(y);
  for (long i = 0; i < 2 * n; ++i) s[i] = 0;
  if (waves)
    for (long i = 0; i < n; ++i) s[2 * i] = qx_bench::RingWaveStart(static_cast<int>(n), static_cast<int>(i));
  else
    s[0] = 1;
  void* mem = CVodeCreate(CV_ADAMS, ctx);
  SUNNonlinearSolver nls = SUNNonlinSol_FixedPoint(y, 0, ctx);
  if (!mem || !nls || CVodeInit(mem, Rhs, 0.0, y) != CV_SUCCESS ||
      CVodeSStolerances(mem, rtol, atol_) != CV_SUCCESS ||
      CVodeSetUserData(mem, &n) != CV_SUCCESS ||
      CVodeSetNonlinearSolver(mem, nls) != CV_SUCCESS ||
      CVodeSetMaxNumSteps(mem, 100000000L) != CV_SUCCESS) {
    std::fprintf(stderr, "model_ring_cvode: CVODE could not be set up\n");
    return 1;
  }

  std::string row = "time";
  for (long i = 0; i < n; ++i)
    row += ",o" + std::to_string(i) + ".x,o" + std::to_string(i) + ".v";
  row += '\n';
  std::fputs(row.c_str(), f);
  WriteRow(f, 0.0, s, n, row);
  // Output times as the model takes them: k * step, the last one the end time.
  for (long k = 1; end > 0; ++k) {
    double tout = k * step;
    if (tout > end - 1e-12 * std::fmax(1.0, end)) tout = end;
    sunrealtype t;
    const int rc = CVode(mem, tout, y, &t, CV_NORMAL);
    if (rc < 0) {
      std::fprintf(stderr, "model_ring_cvode: CVODE failed at t=%g (flag %d)\n", double(t), rc);
      return 1;
    }
    WriteRow(f, tout, s, n, row);
    if (tout >= end) break;
  }
  if (std::fclose(f) != 0) {
    std::perror(argv[6]);
    return 1;
  }
  long steps = 0, evals = 0;
  CVodeGetNumSteps(mem, &steps);
  CVodeGetNumRhsEvals(mem, &evals);
  std::printf("Simulated to t=%g: %ld steps, %ld evaluations\n", end, steps, evals);
  N_VDestroy(y);
  SUNNonlinSolFree(nls);
  CVodeFree(&mem);
  SUNContext_Free(&ctx);
  return 0;
}

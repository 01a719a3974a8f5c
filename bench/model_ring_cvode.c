/* The ring of N coupled oscillators of model_ring_bench written by hand in C and integrated with
 * SUNDIALS CVODE (Adams with fixed-point iteration, the non-stiff setting), writing the results
 * file as the model program writes it: a header "time" and "o<i>.x", "o<i>.v" for each
 * oscillator, one row per output time from t = 0, every number in its shortest text that reads
 * back as the same double. The comparator of model_ring_cvode_bench.
 *   d(x_i)/dt = v_i;  d(v_i)/dt = -k x_i + c (x_{i-1} - 2 x_i + x_{i+1}),  k = 1, c = 0.5,
 *   x_0(0) = 1, every other value 0 at the start.
 *
 *   model_ring_cvode <N> <end time> <output step> <rel. tol.> <abs. tol.> <results file>
 *
 * Prints "Simulated to t=<end>: <n> steps, <n> evaluations" and exits with 0; 1 on bad
 * arguments or a failing integration. */
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const double kSpring = 1.0, kCoupling = 0.5;

/* y holds x_0, v_0, x_1, v_1, ... */
static int Rhs(sunrealtype t, N_Vector y, N_Vector dy, void* data) {
  const long n = *(const long*)data;
  const sunrealtype* s = N_VGetArrayPointer(y);
  sunrealtype* d = N_VGetArrayPointer(dy);
  (void)t;
  for (long i = 0; i < n; ++i) {
    const double x = s[2 * i], l = s[2 * ((i + n - 1) % n)], r = s[2 * ((i + 1) % n)];
    d[2 * i] = s[2 * i + 1];
    d[2 * i + 1] = -kSpring * x + kCoupling * (l - 2 * x + r);
  }
  return 0;
}

/* x in its shortest text that reads back as x: positional for exponents -5 to 16, else
 * "<digits>e<exponent>". out holds at least 32 characters. */
static void FloatText(double x, char* out) {
  char s[40], digits[24];
  int p, e, nd, k = 0;
  if (x != x) { strcpy(out, "nan"); return; }
  if (x == 0) { strcpy(out, "0"); return; }
  if (isinf(x)) { strcpy(out, x > 0 ? "inf" : "-inf"); return; }
  for (p = 15; p <= 17; ++p) {
    snprintf(s, sizeof s, "%.*e", p - 1, x);
    if (strtod(s, NULL) == x) break;
  }
  /* s is "[-]d.ddde[+-]nn" */
  const char* c = s;
  if (*c == '-') { out[k++] = '-'; ++c; }
  nd = 0;
  for (; *c != 'e'; ++c)
    if (*c != '.') digits[nd++] = *c;
  e = atoi(c + 1);
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  if (e >= -5 && e < 17) {
    if (e < 0) {
      out[k++] = '0';
      out[k++] = '.';
      for (int z = 0; z < -e - 1; ++z) out[k++] = '0';
      for (int z = 0; z < nd; ++z) out[k++] = digits[z];
    } else if (nd <= e + 1) {
      for (int z = 0; z < nd; ++z) out[k++] = digits[z];
      for (int z = nd; z < e + 1; ++z) out[k++] = '0';
    } else {
      for (int z = 0; z < nd; ++z) {
        if (z == e + 1) out[k++] = '.';
        out[k++] = digits[z];
      }
    }
    out[k] = 0;
  } else {
    out[k++] = digits[0];
    if (nd > 1) {
      out[k++] = '.';
      for (int z = 1; z < nd; ++z) out[k++] = digits[z];
    }
    sprintf(out + k, "e%d", e);
  }
}

static void WriteRow(FILE* f, double t, const sunrealtype* y, long n) {
  char text[40];
  FloatText(t, text);
  fputs(text, f);
  for (long i = 0; i < 2 * n; ++i) {
    FloatText(y[i], text);
    fputc(',', f);
    fputs(text, f);
  }
  fputc('\n', f);
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr,
            "usage: model_ring_cvode <N> <end time> <output step> <rel. tol.> <abs. tol.> "
            "<results file>\n");
    return 1;
  }
  long n = atol(argv[1]);
  const double end = atof(argv[2]), step = atof(argv[3]), rtol = atof(argv[4]),
               atol_ = atof(argv[5]);
  if (n < 3 || !(end >= 0) || !(step > 0) || !(rtol > 0) || !(atol_ > 0)) {
    fprintf(stderr, "model_ring_cvode: bad arguments\n");
    return 1;
  }
  FILE* f = fopen(argv[6], "w");
  if (!f) {
    perror(argv[6]);
    return 1;
  }
  static char buffer[1 << 16];
  setvbuf(f, buffer, _IOFBF, sizeof buffer);

  SUNContext ctx;
  if (SUNContext_Create(NULL, &ctx) != 0) return 1;
  N_Vector y = N_VNew_Serial(2 * n, ctx);
  sunrealtype* s = N_VGetArrayPointer(y);
  for (long i = 0; i < 2 * n; ++i) s[i] = 0;
  s[0] = 1;
  void* mem = CVodeCreate(CV_ADAMS, ctx);
  SUNNonlinearSolver nls = SUNNonlinSol_FixedPoint(y, 0, ctx);
  if (!mem || !nls || CVodeInit(mem, Rhs, 0.0, y) != CV_SUCCESS ||
      CVodeSStolerances(mem, rtol, atol_) != CV_SUCCESS ||
      CVodeSetUserData(mem, &n) != CV_SUCCESS ||
      CVodeSetNonlinearSolver(mem, nls) != CV_SUCCESS ||
      CVodeSetMaxNumSteps(mem, 100000000L) != CV_SUCCESS) {
    fprintf(stderr, "model_ring_cvode: CVODE could not be set up\n");
    return 1;
  }

  fputs("time", f);
  for (long i = 0; i < n; ++i) fprintf(f, ",o%ld.x,o%ld.v", i, i);
  fputc('\n', f);
  WriteRow(f, 0.0, s, n);
  /* Output times as the model takes them: k * step, the last one the end time. */
  for (long k = 1;; ++k) {
    double tout = k * step;
    if (tout > end - 1e-12 * fmax(1.0, end)) tout = end;
    sunrealtype t;
    const int rc = CVode(mem, tout, y, &t, CV_NORMAL);
    if (rc < 0) {
      fprintf(stderr, "model_ring_cvode: CVODE failed at t=%g (flag %d)\n", (double)t, rc);
      return 1;
    }
    WriteRow(f, tout, s, n);
    if (tout >= end) break;
  }
  if (fclose(f) != 0) {
    perror(argv[6]);
    return 1;
  }
  long steps = 0, evals = 0;
  CVodeGetNumSteps(mem, &steps);
  CVodeGetNumRhsEvals(mem, &evals);
  printf("Simulated to t=%g: %ld steps, %ld evaluations\n", end, steps, evals);
  N_VDestroy(y);
  SUNNonlinSolFree(nls);
  CVodeFree(&mem);
  SUNContext_Free(&ctx);
  return 0;
}

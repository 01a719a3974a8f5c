// The QXL text of a ring of n coupled oscillators, the first displaced: x' = v,
// v' = -k x + c (l - 2x + r) with k = 1, c = 0.5, and l and r the neighbours' x over links. Taken
// through the road by model_ring_cvode_bench and by the slow road tests.
#ifndef QX_BENCH_RING_TEXT_H
#define QX_BENCH_RING_TEXT_H

#include <string>

namespace qx_bench {

inline std::string RingText(int n) {
  std::string t =
      "project Ring is\n  import SysLib;\n\n  device class Osc is\n    parameter\n"
      "      a: double := 0.0;\n      k: double := 1.0;\n      c: double := 0.5;\n"
      "    input\n      l: double := 0.0;\n      r: double := 0.0;\n    output\n"
      "      x: double := a;\n    state\n      v: double := 0.0;\n    behavior\n"
      "      continuous behavior class Move is\n      body\n        d( x )/dt = v;\n"
      "        d( v )/dt = -k*x + c*(l - 2*x + r);\n      end Move;\n"
      "      bchart class main extends super.main is\n      body\n        node Running do Move;\n"
      "        transition Start from Init to Running;\n      end main;\n  end Osc;\n\n"
      "  structure\n";
  for (int i = 0; i < n; ++i)
    t += "    static o" + std::to_string(i) + ": Osc" + (i == 0 ? "(a=1.0)" : "") + ";\n";
  for (int i = 0; i < n; ++i) {
    const std::string a = std::to_string(i), b = std::to_string((i + 1) % n);
    t += "    link L" + a + " from o" + a + ".x to o" + b + ".l;\n";
    t += "    link R" + a + " from o" + b + ".x to o" + a + ".r;\n";
  }
  return t + "end Ring;\n";
}

}  // namespace qx_bench

#endif  // QX_BENCH_RING_TEXT_H

// Windows of conditions narrower than the points of a step, found through the bounds the generator
// prints for their relations, taken through the whole road (qxlc, qx30_gen, the Pascal compiler,
// the model): a shaft turning at a constant speed, whose integrator takes steps of many turns,
// watched by the sine of its angle and by a dead zone of it computed by an output's formula that
// calls a function choosing by if/elsif/else. The counts of events are checked against the
// closed form of the angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/demo/road_run.h"

namespace {

using qxtest::ReadResults;
using qxtest::RunRoadOnText;
using qxtest::TResults;

constexpr double kPi = 3.14159265358979323846;

constexpr auto* Num = &qxtest::ModelNumber;

// The shaft's speed (rad/s), the run's end (s) and its rows (1 s: each row more than three turns
// after the one before).
constexpr double kSpeed = 23.0;
constexpr double kEnd = 40.0;

// Two shafts: Sh watches sin(x) > c and sin(x) < -c; Dz watches the dead zone y = dz(sin(x), b)
// (an output's formula) for y > 0.01 and y < -0.01. Each counts its transitions in n.
std::string ShaftProject(double c, double b) {
  const std::string speed = Num(kSpeed);
  return "project Shafts is\n"
         "  import SysLib;\n"
         "  function dz(u: double; b: double) return double is\n"
         "  begin\n"
         "    if u > b then return u - b; elsif u < -b then return u + b; else return 0.0; end "
         "if;\n"
         "  end dz;\n"
         "  device class Sh is\n"
         "    parameter w: double := " +
         speed + "; c: double := " + Num(c) +
         ";\n"
         "    output x: double := 0.0;\n"
         "    state n: integer := 0;\n"
         "    behavior\n"
         "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
         "      bchart class main extends super.main is\n"
         "      body\n"
         "        node S1 do Turn;\n"
         "        node S2 do Turn;\n"
         "        transition Start from Init to S1;\n"
         "        transition Up from S1 to S2 when sin(x) > c actions {n := n + 1;};\n"
         "        transition Dn from S2 to S1 when sin(x) < -c actions {n := n + 1;};\n"
         "      end main;\n"
         "  end Sh;\n"
         "  device class Dz is\n"
         "    parameter w: double := " +
         speed + "; b: double := " + Num(b) +
         ";\n"
         "    output x: double := 0.0; y: double := 0.0;\n"
         "    state n: integer := 0;\n"
         "    behavior\n"
         "      continuous behavior class Turn is\n"
         "      body\n"
         "        d( x )/dt = w;\n"
         "        y = dz(sin(x), b);\n"
         "      end Turn;\n"
         "      bchart class main extends super.main is\n"
         "      body\n"
         "        node S1 do Turn;\n"
         "        node S2 do Turn;\n"
         "        transition Start from Init to S1;\n"
         "        transition Up from S1 to S2 when y > 0.01 actions {n := n + 1;};\n"
         "        transition Dn from S2 to S1 when y < -0.01 actions {n := n + 1;};\n"
         "      end main;\n"
         "  end Dz;\n"
         "  structure\n"
         "    static s: Sh;\n"
         "    static d: Dz;\n"
         "end Shafts;\n";
}

// The turns of a shaft x = w t from 0 watched for sin(x) > a (up) then sin(x) < -a (down), in
// turn: up at asin(a) + 2 pi m, down at pi + asin(a) + 2 pi m. The events before the end, each
// at least `margin` seconds away from it.
int ClosedCount(double a) {
  int count = 0;
  for (int m = 0;; ++m) {
    const double up = (std::asin(a) + 2 * kPi * m) / kSpeed;
    const double down = (kPi + std::asin(a) + 2 * kPi * m) / kSpeed;
    EXPECT_GT(std::fabs(up - kEnd), 1e-3);
    EXPECT_GT(std::fabs(down - kEnd), 1e-3);
    if (up >= kEnd) break;
    ++count;
    if (down >= kEnd) break;
    ++count;
  }
  return count;
}

// Every narrow window of both shafts is found although the rows and the integrator's steps pass
// over whole turns: the sine's window (under a thousandth of a radian a turn) by its bound over
// pieces of the steps, the dead zone's (as narrow) through the bound of the output's formula and
// of the function it calls.
TEST(EventBoundsGen, NarrowWindowsOfTurningShaftsAreAllFound) {
  REQUIRE_FPC();
  constexpr double c = 0.9999999, b = 0.9899999;
  const qxtest::TRoad road = RunRoadOnText("event-bounds-shafts", "shafts", ShaftProject(c, b),
                                           "EndTime=" + Num(kEnd) + "\nOutputStep=1\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const TResults r = ReadResults(road.Results());
  ASSERT_FALSE(r.rows.empty());
  const int turns = ClosedCount(c);
  EXPECT_GT(turns, 290);
  EXPECT_EQ(r.Values("s.n").back(), turns);
  // The dead zone's output leaves [-0.01, 0.01] where |sin(x)| > b + 0.01.
  EXPECT_EQ(r.Values("d.n").back(), ClosedCount(b + 0.01));
  // Both conditions of each shaft are bounded: none is named as watched by sampling only.
  EXPECT_EQ(road.err.find("sampling only"), std::string::npos) << road.err;
}

}  // namespace

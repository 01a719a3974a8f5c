// A project text with structure classes for the diagram tests: Src and Snk with real, boolean
// and signal ports; Pair, a frame with an input and an output holding instances a (Src) and b
// (Snk) and two links, laid out by its pragmas; Pair2 extending Pair, which redefines the layout
// of a and adds an instance c with a link from a.
#pragma once

namespace editors::testing {

inline constexpr const char* kStructureText = R"(project P is
  import SysLib;

  device class Src is
    output
      y: double := 1.0;
      on: boolean := false;
      tick: signal(n: integer);
    pragma device(Src) rectangle Top=0,Left=0,Height=40,Width=60;
  end Src;

  device class Snk is
    input
      u: double := 0.0;
      flag: boolean := false;
      tick: signal(n: integer);
      tock: signal(n: integer; m: integer);
    output
      v: double := 0.0;
  end Snk;

  device class Pair is
    input
      w: double := 0.0;
    output
      res: double := 0.0;
    pragma device(Pair) rectangle Top=10,Left=10,Height=200,Width=300;
    pragma input(w) position side=Left,disp=0.5;
    pragma output(res) position side=Right,disp=0.25;
    structure
      static a: Src;
      static b: Snk;
      link L1 from a.y to b.u;
      link L2 from b.v to res;
      pragma device(a) rectangle Top=40,Left=40,Height=50,Width=60;
      pragma device(a) name point X=0,Y=-15;
      pragma device(b) rectangle Top=60,Left=180,Height=40,Width=80;
      pragma input(b.u) position side=Top,disp=0.25;
      pragma link(L1) line [(150,45),(150,70)];
  end Pair;

  device class Pair2 extends Pair is
    structure
      override a;
      static c: Snk;
      link L3 from a.y to c.u;
      pragma device(a) rectangle Top=120,Left=40,Height=50,Width=60;
      pragma device(c) rectangle Top=130,Left=200,Height=40,Width=60;
  end Pair2;

  structure
    static p: Pair2;
end P;
)";

}  // namespace editors::testing

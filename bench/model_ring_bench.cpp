// Simulation speed of executable models: a ring of N coupled oscillators (N = 10, 100, 1000),
// written as the generator writes a model (one device class Osc, a test bench of N instances and
// 2N links), compiled with Free Pascal against build/Units and run to t = 10 with output every
// 0.1. The model reports its accepted steps, its evaluations of the equations and the time from
// its first results row to its end (integration, events and results rows; building the model
// and loading the numerical library apart): the counters give steps and evaluations per second
// of that time, the time column is that time.
//   d(x)/dt = v;  d(v)/dt = -k*x + c*(l - 2*x + r)   with l, r the neighbours' x over links
#include "bench_util.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

void WriteOscUnit(const fs::path& dir) {
  WriteFile(dir / "u_Osc_1.pas", R"(unit u_Osc_1; // Osc

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
;

  type
    Osc_1 =
    class (emDevice)
    public
      { phase variables }
      a_2: emParam; // a
      k_3: emParam; // k
      c_4: emParam; // c
      l_5: emInput; // l
      r_6: emInput; // r
      x_7: emOutput; // x
      v_8: emState; // v
      { local structure }
      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
      destructor  Destroy; override;
      procedure   VarInit; override;
    protected
      { algorithmic functions and procedures definition }
    end {Osc_1};

  //****************************** main

  type
    __Osc_1 = // main
    class (emMainBChart)
    public
      Running_10: emBChartNode;
      Start_11:  emTransition;
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
    protected
    private
      _Osc_1: Osc_1;
    end {main};

  { continuous behaviors definitions }
  //****************************** Move

  type
    Move_9 = // Move
    class (emCFunction)
    public
      constructor Create(D: emElement; G: emBChartNode); override;
      destructor  Destroy; override;
    protected
      function _DE0_RP: variant;
      function _DE1_RP: variant;
      procedure Formulas;
    private
     _Osc_1: Osc_1;
    end {Move};

implementation

  constructor Move_9.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='Move';
    _Osc_1:=(_Dev as Osc_1);
    _DEL.Add(emDEquation.Create(D,_Osc_1.x_7,_DE0_RP));
    _DEL.Add(emDEquation.Create(D,_Osc_1.v_8,_DE1_RP));
  end {Create};

  destructor  Move_9.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure  Move_9.Formulas;
  begin
  end {Formulas};

  function Move_9._DE0_RP: variant;
  begin
    Result:=_Osc_1.v_8.V.V;
  end {_DE_RP};

  function Move_9._DE1_RP: variant;
  begin
    Result:=-_Osc_1.k_3.V.V*_Osc_1.x_7.V.V+_Osc_1.c_4.V.V*(_Osc_1.l_5.V.V-2*_Osc_1.x_7.V.V+_Osc_1.r_6.V.V);
  end {_DE_RP};

  constructor __Osc_1.Create(D: emElement; G: emBChartNode);
  begin
    inherited Create(D,G);
    _Id:='main';
    _Osc_1:=(_Dev as Osc_1);
    Running_10:=emBChartNode.Create('Running','',Self,Move_9);
    _BNL.Add(Running_10);
    Start_11:=emTransition.Create('Start',Init_,Running_10);
    _BTL.Add(Start_11);
  end {Create};

  destructor  __Osc_1.Destroy;
  begin
    Running_10.Free;
    Start_11.Free;
    inherited Destroy;
  end {Destroy};

  constructor Osc_1.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _HC:=40; _WC:=40;
    _P0C:=Point(0,0);
  try // constants initialization
    // phase variables initialization
    a_2:=emParam.Create('a',emDouble.Create(0.0),'',self);
    k_3:=emParam.Create('k',emDouble.Create(1.0),'',self);
    c_4:=emParam.Create('c',emDouble.Create(0.5),'',self);
    l_5:=emInput.Create('l',emDouble.Create(0.0),'',self);
    l_5.Side:=4; l_5.Disp:=0.5; l_5.Pnm:=Point(-8,0);
    r_6:=emInput.Create('r',emDouble.Create(0.0),'',self);
    r_6.Side:=2; r_6.Disp:=0.25; r_6.Pnm:=Point(10,0);
    x_7:=emOutput.Create('x',emDouble.Create(a_2.V.V),'',self);
    x_7.Side:=2; x_7.Disp:=0.75; x_7.Pnm:=Point(10,0);
    v_8:=emState.Create('v',emDouble.Create(0.0),'',self);
    _SPL.Add(a_2);
    _SPL.Add(k_3);
    _SPL.Add(c_4);
    _IOL.Add(l_5);
    _IOL.Add(r_6);
    _IOL.Add(x_7);
    _SPL.Add(v_8);
  except
    on E: Exception do VarInitializationError(E.Message);
  end {try};
    if _xCMB then _mainBC:=__Osc_1.Create(self,nil);
  end {Create};

  destructor  Osc_1.Destroy;
  begin
    inherited Destroy;
  end {Destroy};

  procedure   Osc_1.VarInit;
  begin
    inherited VarInit;
    l_5.V.V:=0.0;
    r_6.V.V:=0.0;
    x_7.V.V:=a_2.V.V;
    v_8.V.V:=0.0;
    x_7.isIndependent:=false;
    v_8.isIndependent:=false;
  end {VarInit};

initialization

finalization

end.
)");
}

// The test bench: N instances in a ring, the first displaced by 1.
void WriteBench(const fs::path& dir, int n) {
  std::ostringstream d, c;
  for (int i = 0; i < n; ++i) d << "      o" << i << ": Osc_1; // o" << i << "\n";
  for (int i = 0; i < n; ++i) d << "      L" << i << ": emLink;\n      R" << i << ": emLink;\n";
  for (int i = 0; i < n; ++i) {
    if (i == 0) c << "    emParam.Redefine('a',emDouble.Create(1.0));\n";
    c << "    o" << i << ":=Osc_1.Create('o" << i << "',self,true);\n";
    if (i == 0) c << "    emParam.ResetRedefined;\n";
    c << "    _LDL.Add(o" << i << ");\n    o" << i << "._P0:=Point(" << 60 * (i % 20) << ","
      << 60 * (i / 20) << "); o" << i << "._H:=40; o" << i << "._W:=40;\n";
  }
  c << "    // local links\n";
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    c << "    L" << i << ":=emLink.Create(o" << i << ".x_7,o" << j << ".l_5); _LLL.Add(L" << i
      << ");\n    R" << i << ":=emLink.Create(o" << j << ".x_7,o" << i << ".r_6); _LLL.Add(R" << i
      << ");\n";
  }
  WriteFile(dir / "u__CTestBench_12.pas", R"(unit u__CTestBench_12; // _CTestBench

interface
uses WinTypes, WinProcs, SysUtils, Classes, Graphics
  ,qx_pdf, em_basic, em_var, em_behav, em_str, em_value
  ,em_glob, em_sim, common
  ,u_Osc_1
;

  type
    _CTestBench_12 =
    class (emDevice)
    public
      { phase variables }
      { local structure }
)" + d.str() + R"(      { overrided methods }
      constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
    end {_CTestBench_12};

implementation

  constructor _CTestBench_12.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    inherited Create(_xId,_xG,false);
    _Compound:=true;
    // local devices
  try
)" + c.str() + R"(  except
    on E: Exception do LocStrInitError(E.Message);
  end {try};
  end {Create};

end.
)");
  WriteFile(dir / "t__bench.pas", R"(unit t__bench;

interface
  uses em_str, em_Var, em_Value, em_glob, qx_pdf, u__CTestBench_12;

type
  _CTestBench =
  class (_CTestBench_12)
  public
    constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); override;
  end {_CTestBench};

implementation

  constructor _CTestBench.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);
  begin
    ModTitle:='Ring';
    inherited Create(_xId,_xG,true);
  end {Create};

end {t__bench}.
)");
  WriteFile(dir / "common.pas",
            "unit Common;\n\ninterface\n  uses WinTypes, WinProcs, SysUtils, qx_pdf, em_glob;\n\n"
            "implementation\n\ninitialization\n\nend {Common}.\n");
  WriteFile(dir / "model.dpr",
            "program Model;\n\nuses Forms, main, em_Str, t__bench\n     ;\n\n{$R *.RES}\n\nbegin\n\n"
            "  Application.Initialize;\n  mainDevClass:=_CTestBench;\n"
            "  Application.CreateForm(TwMain, wMain);\n  Application.Run;\n\nend.\n");
  WriteFile(dir / "model.ini", "EndTime=10\nOutputStep=0.1\n");
}

std::unique_ptr<qx_bench::TBenchDir> work;
std::map<int, fs::path> built;

// The model folder for N, built on first use; empty when fpc fails or is missing.
fs::path Model(int n, std::string& error) {
  if (auto it = built.find(n); it != built.end()) return it->second;
  if (!work) work = std::make_unique<qx_bench::TBenchDir>("qx_ring_bench");
  const fs::path dir = work->File(("ring" + std::to_string(n)).c_str());
  fs::create_directories(dir);
  WriteOscUnit(dir);
  WriteBench(dir, n);
  fs::copy_file(fs::path(QX_UNITS_DIR) / "empty.res", dir / "model.RES");
  fs::copy_file(QX_MATHQXS, dir / "_mathqxs.so");
  const std::string cmd = "cd " + Quoted(dir.string()) + " && fpc -Mdelphi -O2 -Fu" +
                          Quoted(QX_UNITS_DIR) + " -FU. model.dpr >fpc.log 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    error = "fpc failed or is missing (see " + (dir / "fpc.log").string() + ")";
    return {};
  }
  built[n] = dir;
  return dir;
}

void BM_OscillatorRing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string error;
  const fs::path dir = Model(n, error);
  if (dir.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  long long steps = 0, evals = 0;
  double seconds = 0, setup_total = 0;
  for (auto _ : state) {
    const std::string cmd = "cd " + Quoted(dir.string()) + " && ./model";
    FILE* p = popen(cmd.c_str(), "r");
    char line[512] = {0};
    std::string out;
    while (p && std::fgets(line, sizeof line, p)) out += line;
    const int rc = p ? pclose(p) : -1;
    long long s = 0, e = 0;
    double t = 0, secs = 0, setup = 0;
    if (rc != 0 ||
        std::sscanf(out.c_str(), "Simulated to t=%lf: %lld steps, %lld evaluations, %lf s (%lf s",
                    &t, &s, &e, &secs, &setup) != 5) {
      state.SkipWithError(("model run failed: " + out).c_str());
      return;
    }
    steps += s;
    evals += e;
    seconds += secs;
    setup_total += setup;
    state.SetIterationTime(secs);
  }
  state.counters["states"] = 2.0 * n;
  state.counters["setup_s"] = setup_total / state.iterations();
  state.counters["steps"] = static_cast<double>(steps) / state.iterations();
  state.counters["steps/s"] = static_cast<double>(steps) / seconds;
  state.counters["evals/s"] = static_cast<double>(evals) / seconds;
}
BENCHMARK(BM_OscillatorRing)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The runs, then one ratio line per run (no comparator) for bench.sh.
int main(int argc, char** argv) {
  return qx_bench::RunBenchmarks(argc, argv, [](const qx_bench::TTimesReporter&) {});
}

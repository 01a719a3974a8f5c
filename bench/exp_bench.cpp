// Expression throughput: parsing, evaluating, and parsing then evaluating 4000 formulas of the
// shapes models hold (arithmetic over named variables, elementary and MIN/MAX calls, relations,
// conditionals, small matrices and indexes), in expressions per second; and storing and loading
// them as records of a base.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "core/lang/qx_vt.h"
#include "core/store/qxbclass.h"

namespace {

// Twelve real variables v0..v11, a 3 x 3 matrix W and a 3-vector U, with values; stored as records
// of `base` when one is given.
class TBenchProcessor : public core::TVarProcessor {
 public:
  explicit TBenchProcessor(core::TQXBase* base = nullptr) : base_(base) {
    for (int k = 0; k < 12; ++k) {
      Add("v" + std::to_string(k), core::TExpType::doubleET,
          core::TVariant::FromDouble(0.5 + 0.25 * k));
    }
    core::TVarArray w = core::TVarArray::Matrix(3, 3);
    core::TVarArray u = core::TVarArray::Matrix(3, 1);
    for (int i = 1; i <= 3; ++i) {
      u.Put(i, 1, core::TVariant::FromDouble(i));
      for (int j = 1; j <= 3; ++j) w.Put(i, j, core::TVariant::FromDouble(i + 0.1 * j));
    }
    Add("W", core::TExpType::matrixET, core::TVariant::FromArray(std::move(w)));
    Add("U", core::TExpType::vectorET, core::TVariant::FromArray(std::move(u)));
  }

  core::TQXBObj* FindVariable(const std::string& name) override {
    auto it = byName_.find(name);
    return it != byName_.end() ? it->second : TVarProcessor::FindVariable(name);
  }
  core::TExpType VarType(core::TQXBObj* obj) override {
    auto it = vars_.find(obj);
    return it != vars_.end() ? it->second.type : TVarProcessor::VarType(obj);
  }
  std::string VarName(core::TQXBObj* obj) override {
    auto it = vars_.find(obj);
    return it != vars_.end() ? it->second.name : TVarProcessor::VarName(obj);
  }
  std::unique_ptr<core::TqxValue> VarValue(core::TQXBObj* obj) override {
    auto it = vars_.find(obj);
    if (it == vars_.end()) return TVarProcessor::VarValue(obj);
    if (core::MatrixTypes.Contains(it->second.type)) {
      return std::make_unique<core::TqxMatrixValue>(it->second.value);
    }
    return std::make_unique<core::TqxValue>(it->second.value);
  }

 private:
  struct TVar {
    std::string name;
    core::TExpType type;
    core::TVariant value;
    core::TQXBPtr<core::TqxbChStr> obj;
  };
  void Add(const std::string& name, core::TExpType type, core::TVariant value) {
    auto obj = core::MakeQXBObj<core::TqxbChStr>(base_);
    obj->SetValue(name);
    if (base_ != nullptr) obj->Insert();
    core::TQXBObj* key = obj.get();
    byName_[name] = key;
    vars_[key] = TVar{name, type, std::move(value), std::move(obj)};
  }
  core::TQXBase* base_;  // where the variables are stored; null for none
  std::map<std::string, core::TQXBObj*> byName_;
  std::map<core::TQXBObj*, TVar> vars_;
};

// 4000 formulas from templates over random variables and numbers.
const std::vector<std::string>& Formulas() {
  static const std::vector<std::string> formulas = [] {
    std::mt19937 rng(20240612);
    auto v = [&] { return "v" + std::to_string(rng() % 12); };
    auto num = [&] {
      static const char* const kNumbers[] = {"2", "0.5", "1.25e-3", "10", "3.14", "7", "1e3"};
      return std::string(kNumbers[rng() % 7]);
    };
    std::vector<std::string> out;
    for (int k = 0; out.size() < 4000; ++k) {
      switch (k % 10) {
        case 0:
          out.push_back(v() + "*sin(" + v() + "*" + num() + "+" + v() + ")+" + v());
          break;
        case 1:
          out.push_back("(" + v() + "-" + v() + ")/(" + v() + "+" + num() + ")");
          break;
        case 2:
          out.push_back("max(" + v() + ", " + v() + ", " + num() + ")*" + v() + "-min(" + v() +
                        ", 0)");
          break;
        case 3:
          out.push_back("(if " + v() + " > " + v() + " then " + v() + "**2 else sqrt(abs(" + v() +
                        ")))");
          break;
        case 4:
          out.push_back(v() + " >= " + num() + " and " + v() + " < " + v() + " or not (" + v() +
                        " = " + v() + ")");
          break;
        case 5:
          out.push_back("exp(-" + v() + "/" + num() + ")*cos(" + v() + ")+ln(" + v() + "+1)");
          break;
        case 6:
          out.push_back("W[" + std::to_string(1 + rng() % 3) + "," + std::to_string(1 + rng() % 3) +
                        "]*" + v() + "+U[2]-" + num());
          break;
        case 7:
          out.push_back("[" + v() + ", " + num() + "; " + v() + ", " + v() + "]*[" + v() + "; 1]+" +
                        v() + "*[1; 2]");
          break;
        case 8:
          out.push_back(v() + "+" + v() + "*" + v() + "-" + v() + "/" + num() + "+" + v() + "*(" +
                        v() + "-" + num() + ")");
          break;
        default:
          out.push_back("-" + v() + "**3+" + num() + "*" + v() + "**2-" + v() + "+tg(" + v() + "/" +
                        num() + ")");
          break;
      }
    }
    return out;
  }();
  return formulas;
}

// The modelling language's keywords and the processor, for one benchmark.
class TBenchScope {
 public:
  explicit TBenchScope(core::TQXBase* base = nullptr) : vp_(base), scope_(&vp_) {
    core::TScaner::LoadKeywords("QXLKW");
    core::TScaner::SetQuoteChar('"');
  }
  ~TBenchScope() {
    core::TScaner::SetQuoteChar('\'');
    core::TScaner::RestoreKeywords();
  }

 private:
  TBenchProcessor vp_;
  core::TVarProcessorScope scope_;
};

using TTrees = std::vector<core::TQXBPtr<core::TExpression>>;

TTrees ParseAll(core::TQXBase* base) {
  TTrees trees;
  core::TStringScaner scanner;
  core::TExpProcessor parser(base);
  for (const std::string& f : Formulas()) {
    scanner.SetText(f);
    core::TQXBPtr<core::TExpression> tree = parser.Parse(scanner, 0x30);
    if (!tree) {
      std::fprintf(stderr, "%s: %s\n", f.c_str(), parser.ErrorText().c_str());
      std::abort();
    }
    trees.push_back(std::move(tree));
  }
  return trees;
}

double EvaluateAll(const TTrees& trees) {
  double sum = 0;
  for (const auto& tree : trees) {
    std::unique_ptr<core::TqxValue> v = tree->Evaluate();
    if (v && !core::MatrixTypes.Contains(v->ValType())) sum += v->Value().AsDouble();
  }
  return sum;
}

void Report(benchmark::State& state) {
  state.counters["expressions/s"] = benchmark::Counter(
      static_cast<double>(Formulas().size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_Parse(benchmark::State& state) {
  TBenchScope scope;
  for (auto _ : state) {
    TTrees trees = ParseAll(nullptr);
    benchmark::DoNotOptimize(trees.data());
  }
  Report(state);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Evaluate(benchmark::State& state) {
  TBenchScope scope;
  const TTrees trees = ParseAll(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(EvaluateAll(trees));
  Report(state);
}
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMillisecond);

void BM_ParseAndEvaluate(benchmark::State& state) {
  TBenchScope scope;
  for (auto _ : state) {
    const TTrees trees = ParseAll(nullptr);
    benchmark::DoNotOptimize(EvaluateAll(trees));
  }
  Report(state);
}
BENCHMARK(BM_ParseAndEvaluate)->Unit(benchmark::kMillisecond);

void BM_PrintPascal(benchmark::State& state) {
  TBenchScope scope;
  const TTrees trees = ParseAll(nullptr);
  const core::TExpDialectScope pascal(core::TExpDialect::Pascal);
  for (auto _ : state) {
    std::size_t length = 0;
    for (const auto& tree : trees) length += tree->GetText().size();
    benchmark::DoNotOptimize(length);
  }
  Report(state);
}
BENCHMARK(BM_PrintPascal)->Unit(benchmark::kMillisecond);

// One flat sum of N terms (v0+v1+...), printed in the modelling language (dialect 0), Pascal (1)
// and Java (2), and evaluated: every walk is linear in N.
// The tree of `text` on no base; the program ends when it does not parse.
core::TQXBPtr<core::TExpression> ParseOne(const std::string& text, const char* what) {
  core::TStringScaner scanner;
  scanner.SetText(text);
  core::TExpProcessor parser(nullptr);
  core::TQXBPtr<core::TExpression> tree = parser.Parse(scanner, 0);
  if (!tree) {
    std::fprintf(stderr, "%s: %s\n", what, parser.ErrorText().c_str());
    std::abort();
  }
  return tree;
}

core::TQXBPtr<core::TExpression> LongSum(std::int64_t terms) {
  std::string text = "v0";
  for (std::int64_t k = 1; k < terms; ++k) text += "+v" + std::to_string(k % 12);
  return ParseOne(text, "long sum");
}

// Prints the tree `make` gives for the size range(0) in the dialect range(1); `rate` counts the
// size per second.
void PrintTree(benchmark::State& state,
               core::TQXBPtr<core::TExpression> (*make)(std::int64_t), const char* rate) {
  TBenchScope scope;
  const core::TQXBPtr<core::TExpression> tree = make(state.range(0));
  const core::TExpDialectScope dialect(static_cast<core::TExpDialect>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(tree->GetText().size());
  state.counters[rate] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_PrintLongSum(benchmark::State& state) { PrintTree(state, LongSum, "terms/s"); }
BENCHMARK(BM_PrintLongSum)
    ->ArgsProduct({{999, 10000, 100000}, {0, 1, 2}})
    ->ArgNames({"terms", "dialect"})
    ->Unit(benchmark::kMillisecond);

// One tree nested N levels deep along right operands (v1+(v2*(v3-(...)))), printed in the
// modelling language (dialect 0), Pascal (1) and Java (2): each level's text is written once into
// the one output text, and each level's type worked out once, so the time is linear in N.
core::TQXBPtr<core::TExpression> RightNested(std::int64_t levels) {
  static const char* const kOps[] = {"+", "*", "-", "/"};
  std::string text;
  for (std::int64_t k = 0; k < levels; ++k) {
    text += "v" + std::to_string(1 + k % 11) + kOps[k % 4] + "(";
  }
  text += "v0" + std::string(static_cast<std::size_t>(levels), ')');
  return ParseOne(text, "nested");
}

void BM_PrintNested(benchmark::State& state) { PrintTree(state, RightNested, "levels/s"); }
BENCHMARK(BM_PrintNested)
    ->ArgsProduct({{100, 400, 800}, {0, 1, 2}})
    ->ArgNames({"levels", "dialect"})
    ->Unit(benchmark::kMillisecond);

void BM_EvaluateLongSum(benchmark::State& state) {
  TBenchScope scope;
  const core::TQXBPtr<core::TExpression> tree = LongSum(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tree->Evaluate());
  state.counters["terms/s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvaluateLongSum)->Arg(999)->Arg(100000)->Unit(benchmark::kMillisecond);

// Inserting the trees into a fresh base, then loading them back.
void BM_StoreAndLoad(benchmark::State& state) {
  const qx_bench::TBenchDir dir("exp_bench_");
  const std::string file = dir.File("bench.qxb");
  for (auto _ : state) {
    state.PauseTiming();
    core::TQXBase base;
    if (!base.CreateBase(file, "", 64) || !base.StartWork(file, "")) {
      state.SkipWithError("no base");
      break;
    }
    auto scope = std::make_unique<TBenchScope>(&base);
    TTrees trees = ParseAll(&base);
    state.ResumeTiming();
    for (auto& tree : trees) tree->Insert();
    std::size_t loaded = 0;
    for (const auto& tree : trees) {
      loaded += core::TExpression::LoadExpression(&base, tree->Id()) ? 1 : 0;
    }
    benchmark::DoNotOptimize(loaded);
    state.PauseTiming();
    trees.clear();
    scope.reset();
    base.EndWork(false);
    std::filesystem::remove(file);
    state.ResumeTiming();
  }
  Report(state);
}
BENCHMARK(BM_StoreAndLoad)->Unit(benchmark::kMillisecond);

}  // namespace

// The runs, then one ratio line per run (no comparator) for bench.sh.
int main(int argc, char** argv) {
  return qx_bench::RunBenchmarks(argc, argv, [](const qx_bench::TTimesReporter&) {});
}

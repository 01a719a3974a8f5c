// Scanner throughput over generated model text: lexemes and bytes per second, for the string
// source (a whole text) and the string-array source (its lines), with the model-text table.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/lang/qx_lex.h"

namespace {

// About 4 MB of model text in the shape the model layer reads: classes, declarations, guarded
// statements, equations with qualified and indexed names, numbers of every form, strings,
// comments and Cyrillic names.
std::vector<std::string> ModelLines() {
  std::mt19937 rng(20240601);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* names[] = {"x",     "flow_in", "Pressure",
                         "k_3",   "valve12", "\xF1\xEA\xEE\xF0\xEE\xF1\xF2\xFC",
                         "T_env", "alpha",   "\xE4\xE0\xE2\xEB\xE5\xED\xE8\xE5_1",
                         "omega2"};
  const char* numbers[] = {"1", "2.5", "1.25E-3", "0.001", "3e8", "42", "$1F", "100.0", "7.E2"};
  auto name = [&] { return std::string(names[pick(10)]); };
  auto number = [&] { return std::string(numbers[pick(9)]); };
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (int c = 0; bytes < 4u << 20; ++c) {
    std::vector<std::string> block = {
        "class Device_" + std::to_string(c) + " extends Base_" + std::to_string(c % 17),
        "  -- " + name() + " is kept between " + number() + " and " + number(),
        "  parameter " + name() + ": double = " + number() + ";",
        "  state " + name() + "[" + std::to_string(1 + pick(9)) + "] : vector;",
        "  input " + name() + ", " + name() + " : integer;",
        "  continuous behavior",
        "    " + name() + "' = -" + name() + " * (p" + std::to_string(pick(5)) + "." + name() +
            " - q." + name() + ") / " + number() + " + " + name() + " ** 2;",
        "    " + name() + " = if " + name() + " >= " + number() + " and not " + name() + " then " +
            number() + " else " + name() + "[i + 1] end;",
        "  end;",
        "  bchart Main",
        "    node Idle entry " + name() + " := \"state " + std::to_string(c) + "\"; end;",
        "    transition Idle => Run guard " + name() + " <> " + number() + " /= " + name() + ";",
        "  end;",
        "end;",
    };
    for (std::string& line : block) {
      bytes += line.size() + 2;
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = ModelLines();
  return lines;
}

const std::string& Text() {
  static const std::string text = [] {
    std::string t;
    for (const std::string& line : Lines()) t += line + "\r\n";
    return t;
  }();
  return text;
}

constexpr std::uint16_t kModelOptions = core::kScanCyrillicLetters | core::kScanReturnComments;

template <class Scaner>
std::int64_t ScanToEnd(Scaner& s) {
  std::int64_t count = 0;
  do {
    s.NextLexem();
    ++count;
  } while (s.Lexem().Kind != core::TLexemKind::lkEof);
  return count;
}

void Report(benchmark::State& state, std::int64_t lexemes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Text().size()));
  state.counters["lexemes"] = static_cast<double>(lexemes);
  state.counters["lexemes/s"] =
      benchmark::Counter(static_cast<double>(lexemes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// The whole text as one string, or its lines as a string array.
void SetSource(core::TStringScaner& s) { s.SetText(Text()); }
void SetSource(core::TStringArrayScaner& s) { s.SetSource(Lines()); }

template <class Scaner>
void BM_Scaner(benchmark::State& state) {
  core::TScaner::LoadKeywords("QXLKW");
  core::TScaner::SetQuoteChar('"');
  std::int64_t lexemes = 0;
  for (auto _ : state) {
    Scaner s(kModelOptions);
    SetSource(s);
    lexemes = ScanToEnd(s);
    benchmark::DoNotOptimize(lexemes);
  }
  Report(state, lexemes);
  core::TScaner::SetQuoteChar('\'');
  core::TScaner::RestoreKeywords();
}
BENCHMARK(BM_Scaner<core::TStringScaner>)->Name("BM_StringScaner")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scaner<core::TStringArrayScaner>)
    ->Name("BM_StringArrayScaner")
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The runs, then one ratio line per run (no comparator) for bench.sh.
int main(int argc, char** argv) {
  return qx_bench::RunBenchmarks(argc, argv, [](const qx_bench::TTimesReporter&) {});
}

// Stored lists: appending items one by one and walking the chain, on a real base opened through the
// client layer in its default mode (page images for undo). Every append writes a new node, the
// old last node and the header; a walk reads each node once. Both must grow linearly: the time per
// item is reported and Google Benchmark fits the growth. A list holds at most 65535 items, so the
// 100,000-item runs fill two lists of 50,000.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_util.h"
#include "core/store/qxbclass.h"

namespace {

using namespace core;

// A new empty base, open.
class TBenchBase {
 public:
  TBenchBase() : file_(dir_.File("lists.qxb")) {
    ok_ = base_.CreateBase(file_, "", 1) && base_.StartWork(file_, "");
  }
  ~TBenchBase() {
    if (base_.IsOpen()) base_.EndWork(false);
  }
  bool Ok() const { return ok_; }
  TQXBase* Base() { return &base_; }

 private:
  qx_bench::TBenchDir dir_{"qxb-list-bench-"};
  std::string file_;
  TQXBase base_;
  bool ok_ = false;
};

// `lists` stored lists of `perList` items each; every node names the same short string.
std::vector<TObjId> FillLists(TQXBase* base, int lists, int perList) {
  TQXBPtr<TqxbChStr> item = MakeQXBObj<TqxbChStr>(base);
  item->SetValue("item");
  item->Insert();
  std::vector<TObjId> ids;
  for (int l = 0; l < lists; ++l) {
    TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(base);
    list->Insert();
    for (int i = 0; i < perList; ++i) list->AddLastItem(*item);
    ids.push_back(list->Id());
  }
  return ids;
}

void SetPerItem(benchmark::State& state, std::int64_t items) {
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetComplexityN(items);
}

// Arguments: number of lists, items per list.
void BM_ListAppend(benchmark::State& state) {
  const int lists = static_cast<int>(state.range(0));
  const int perList = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    {
      TBenchBase base;
      if (!base.Ok()) {
        state.SkipWithError("cannot make a base");
        break;
      }
      state.ResumeTiming();
      benchmark::DoNotOptimize(FillLists(base.Base(), lists, perList));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  SetPerItem(state, static_cast<std::int64_t>(lists) * perList);
}

void BM_ListWalk(benchmark::State& state) {
  const int lists = static_cast<int>(state.range(0));
  const int perList = static_cast<int>(state.range(1));
  TBenchBase base;
  if (!base.Ok()) {
    state.SkipWithError("cannot make a base");
    return;
  }
  const std::vector<TObjId> ids = FillLists(base.Base(), lists, perList);
  std::vector<TQXBPtr<TqxbList>> loaded;
  for (TObjId id : ids) {
    loaded.push_back(MakeQXBObj<TqxbList>(base.Base()));
    loaded.back()->SetId(id);
    loaded.back()->Load();
  }
  for (auto _ : state) {
    std::int64_t seen = 0;
    for (TQXBPtr<TqxbList>& list : loaded) {
      list->Reset();
      while (IsObjId(list->NextItemId())) ++seen;
    }
    if (seen != static_cast<std::int64_t>(lists) * perList) {
      state.SkipWithError("the walk lost items");
      break;
    }
  }
  SetPerItem(state, static_cast<std::int64_t>(lists) * perList);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 4000, 16000, 65535}) b->Args({1, n});
  b->Args({2, 50000});  // 100,000 items
  b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(BM_ListAppend)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_ListWalk)->Apply(Sizes);

}  // namespace

// The runs, then one ratio line per run (no comparator) for bench.sh.
int main(int argc, char** argv) {
  return qx_bench::RunBenchmarks(argc, argv, [](const qx_bench::TTimesReporter&) {});
}

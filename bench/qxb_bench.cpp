// The storage engine against SQLite on the same workload: create, read by id, rewrite and delete of
// objects of 100 bytes, 2 KB and 64 KB (20,000 of each of the first two sizes, 1,000 of the last),
// and the save that ends each kind of run; reads by id also of 20,000 objects of 16 bytes, which
// fit in their head cell, as most records of a model do. Ours: TQXB_ph in the default mode (page undo, deleted
// heads kept). SQLite: an integer-keyed table (id INTEGER PRIMARY KEY, data BLOB) with prepared
// statements, in its write-ahead-log mode (journal_mode=WAL) with synchronous=FULL, so that every
// COMMIT is durable when it returns, as our Save is; the timed loop inside one transaction, a page
// cache large enough for the whole table. The closing Save and COMMIT are timed only in the Save
// runs: "Save" after the creations, "SaveWrite" after a rewrite of every object, "SaveDelete" after
// the deletion of every object (the changes themselves not timed). The COMMIT is timed twice: with
// synchronous=FULL and with synchronous=EXTRA ("SQLiteExtra"). Reads by id start after one untimed
// read of every object or row. Every run is repeated (kRuns times, each on a fresh base or table),
// the repetitions of all runs interleaved in random order so that a passing load on the machine
// falls on both engines alike, after an untimed warm-up of both; the medians of the real times and
// their ratios ours/SQLite are printed after the runs, with the worst write phase named.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "kernel/qxbkernc.h"

namespace {

using kernel::TObjId;
using kernel::TQXB_ph;

constexpr std::uint8_t kType = 3;  // record type of the objects
constexpr int kSizes[] = {100, 2048, 65536};
constexpr int kSmallSize = 16;  // bytes of a record that fits in its head cell (read runs only)

// The fixed count of creations, rewrites and deletions (each object once). Reads by id run over all
// of them ("Read") and over a pool small enough to stay in the processor's cache ("ReadHot").
constexpr int kCount = 20000;
constexpr int kLargeCount = 1000;  // objects of 64 KB
constexpr int kHotPool = 2000;
constexpr int kLargeHotPool = 20;
constexpr int kRuns = 5;  // repetitions of every run
int CreateCount(int size) { return size >= 65536 ? kLargeCount : kCount; }
int HotPool(int size) { return size >= 65536 ? kLargeHotPool : kHotPool; }

// The changes a Save run makes, untimed, before the timed Save or COMMIT.
enum class TSaveAfter { Create, Write, Delete };

std::vector<std::uint8_t> Payload(int size, std::uint64_t seed) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(size));
  std::mt19937_64 rng(seed);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Indexes 0..n-1 in a fixed random order.
std::vector<int> Shuffled(int n) {
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  return order;
}

// ---- ours ---------------------------------------------------------------------------------------

// A saved base holding `count` objects of `size` bytes.
class TOurBase {
 public:
  TOurBase(int size, int count)
      : path_(dir_.File("bench.qxb")), base_(path_, kernel::DefaultKernelMode) {
    TQXB_ph creator(path_, kernel::DefaultKernelMode);
    ok_ = creator.CreateBase(path_, "", 1) && base_.OpenFile();
    if (!ok_) return;
    // Filling is set-up: no page images for it.
    base_.SetMode(kernel::DefaultKernelMode & ~kernel::bmPageUndo);
    const auto data = Payload(size, 1);
    for (int i = 0; i < count; ++i) {
      TObjId id = kernel::NilObjId;
      base_.CreateObj(-1, data.data(), kType, 0, size, id);
      ids_.push_back(id);
    }
    base_.SetMode(kernel::DefaultKernelMode);
    ok_ = base_.Save();
  }
  bool Ok() const { return ok_; }
  TQXB_ph& Base() { return base_; }
  const std::vector<TObjId>& Ids() const { return ids_; }

 private:
  qx_bench::TBenchDir dir_{"qxb-bench-"};
  std::string path_;
  TQXB_ph base_;
  std::vector<TObjId> ids_;
  bool ok_ = false;
};

void BM_Create_Ours(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  TOurBase b(size, 0);
  if (!b.Ok()) return state.SkipWithError("base not created");
  const auto data = Payload(size, 2);
  for (auto _ : state) {
    TObjId id;
    b.Base().CreateObj(-1, data.data(), kType, 0, size, id);
    benchmark::DoNotOptimize(id);
  }
  b.Base().Save();
}

void BM_Read_Ours(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const int pool = static_cast<int>(state.range(1));
  TOurBase b(size, pool);
  if (!b.Ok()) return state.SkipWithError("base not created");
  const auto order = Shuffled(pool);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  // Warm-up: every object read once, so that the view of the new base is mapped in (as SQLite's
  // page cache holds the rows it has just written).
  for (TObjId id : b.Ids()) b.Base().ReadObj(-1, id, kType, 0, buffer.data(), size);
  std::size_t k = 0;
  for (auto _ : state) {
    b.Base().ReadObj(-1, b.Ids()[static_cast<std::size_t>(order[k])], kType, 0, buffer.data(),
                     size);
    benchmark::DoNotOptimize(buffer.data());
    if (++k == order.size()) k = 0;
  }
}

void BM_Write_Ours(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  TOurBase b(size, CreateCount(size));
  if (!b.Ok()) return state.SkipWithError("base not created");
  const auto order = Shuffled(CreateCount(size));
  const auto data = Payload(size, 3);
  std::size_t k = 0;
  for (auto _ : state) {
    b.Base().WriteObj(-1, b.Ids()[static_cast<std::size_t>(order[k])], kType, 0, size, data.data());
    if (++k == order.size()) k = 0;
  }
  b.Base().Save();
}

void BM_Delete_Ours(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  TOurBase b(size, CreateCount(size));
  if (!b.Ok()) return state.SkipWithError("base not created");
  const auto order = Shuffled(CreateCount(size));
  std::size_t k = 0;
  for (auto _ : state) {
    b.Base().DeleteObj(-1, b.Ids()[static_cast<std::size_t>(order[k++])], kType, 0);
  }
  b.Base().Save();
}

void BM_Save_Ours(benchmark::State& state, TSaveAfter after) {
  const int size = static_cast<int>(state.range(0));
  const int count = CreateCount(size);
  TOurBase b(size, after == TSaveAfter::Write ? count : 0);
  if (!b.Ok()) return state.SkipWithError("base not created");
  std::uint64_t seed = 4;
  for (auto _ : state) {
    state.PauseTiming();
    const auto data = Payload(size, seed++);
    if (after == TSaveAfter::Write) {
      for (TObjId id : b.Ids()) b.Base().WriteObj(-1, id, kType, 0, size, data.data());
    } else {
      std::vector<TObjId> ids;
      for (int i = 0; i < count; ++i) {
        TObjId id;
        b.Base().CreateObj(-1, data.data(), kType, 0, size, id);
        ids.push_back(id);
      }
      if (after == TSaveAfter::Delete) {
        if (!b.Base().Save()) return state.SkipWithError("Save failed");
        for (TObjId id : ids) b.Base().DeleteObj(-1, id, kType, 0);
      }
    }
    state.ResumeTiming();
    if (!b.Base().Save()) return state.SkipWithError("Save failed");
  }
}

// ---- SQLite -------------------------------------------------------------------------------------

class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* operator*() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;  // owned
};

// A table holding `count` rows of `size` bytes, with a transaction open, in WAL mode with
// synchronous=FULL; `pragma` (when given) is run after those.
class TSqliteTable {
 public:
  TSqliteTable(int size, int count, const char* pragma = nullptr) {
    ok_ = sqlite3_open(dir_.File("bench.db").c_str(), &db_) == SQLITE_OK &&
          Exec("PRAGMA journal_mode = WAL") && Exec("PRAGMA synchronous = FULL") &&
          (pragma == nullptr || Exec(pragma)) && Exec("PRAGMA cache_size = -262144") &&
          Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB)") && Exec("BEGIN");
    if (!ok_) return;
    const auto data = Payload(size, 1);
    {
      TStatement insert(db_, "INSERT INTO t(data) VALUES(?)");
      for (int i = 0; i < count; ++i) {
        sqlite3_bind_blob(*insert, 1, data.data(), size, SQLITE_STATIC);
        ok_ = ok_ && sqlite3_step(*insert) == SQLITE_DONE;
        sqlite3_reset(*insert);
        ids_.push_back(sqlite3_last_insert_rowid(db_));
      }
    }
    ok_ = ok_ && Exec("COMMIT") && Exec("BEGIN");
  }
  ~TSqliteTable() { sqlite3_close(db_); }
  bool Ok() const { return ok_; }
  bool Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3* Db() { return db_; }
  const std::vector<sqlite3_int64>& Ids() const { return ids_; }

 private:
  qx_bench::TBenchDir dir_{"qxb-bench-"};
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_int64> ids_;
  bool ok_ = false;
};

void BM_Create_SQLite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  TSqliteTable t(size, 0);
  if (!t.Ok()) return state.SkipWithError("table not created");
  const auto data = Payload(size, 2);
  {
    TStatement insert(t.Db(), "INSERT INTO t(data) VALUES(?)");
    for (auto _ : state) {
      sqlite3_bind_blob(*insert, 1, data.data(), size, SQLITE_STATIC);
      sqlite3_step(*insert);
      sqlite3_reset(*insert);
    }
  }
  t.Exec("COMMIT");
}

void BM_Read_SQLite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const int pool = static_cast<int>(state.range(1));
  TSqliteTable t(size, pool);
  if (!t.Ok()) return state.SkipWithError("table not created");
  const auto order = Shuffled(pool);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  TStatement select(t.Db(), "SELECT data FROM t WHERE id = ?");
  auto read = [&](sqlite3_int64 id) {
    sqlite3_bind_int64(*select, 1, id);
    if (sqlite3_step(*select) == SQLITE_ROW) {
      const void* blob = sqlite3_column_blob(*select, 0);
      const int n = std::min(sqlite3_column_bytes(*select, 0), size);
      std::copy_n(static_cast<const std::uint8_t*>(blob), n, buffer.data());
    }
    sqlite3_reset(*select);
  };
  for (sqlite3_int64 id : t.Ids()) read(id);  // warm-up, as for ours
  std::size_t k = 0;
  for (auto _ : state) {
    read(t.Ids()[static_cast<std::size_t>(order[k])]);
    benchmark::DoNotOptimize(buffer.data());
    if (++k == order.size()) k = 0;
  }
}

void BM_Write_SQLite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  TSqliteTable t(size, CreateCount(size));
  if (!t.Ok()) return state.SkipWithError("table not created");
  const auto order = Shuffled(CreateCount(size));
  const auto data = Payload(size, 3);
  {
    TStatement update(t.Db(), "UPDATE t SET data = ? WHERE id = ?");
    std::size_t k = 0;
    for (auto _ : state) {
      sqlite3_bind_blob(*update, 1, data.data(), size, SQLITE_STATIC);
      sqlite3_bind_int64(*update, 2, t.Ids()[static_cast<std::size_t>(order[k])]);
      sqlite3_step(*update);
      sqlite3_reset(*update);
      if (++k == order.size()) k = 0;
    }
  }
  t.Exec("COMMIT");
}

void BM_Delete_SQLite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  TSqliteTable t(size, CreateCount(size));
  if (!t.Ok()) return state.SkipWithError("table not created");
  const auto order = Shuffled(CreateCount(size));
  {
    TStatement erase(t.Db(), "DELETE FROM t WHERE id = ?");
    std::size_t k = 0;
    for (auto _ : state) {
      sqlite3_bind_int64(*erase, 1, t.Ids()[static_cast<std::size_t>(order[k++])]);
      sqlite3_step(*erase);
      sqlite3_reset(*erase);
    }
  }
  t.Exec("COMMIT");
}

// `pragma`: nullptr for synchronous=FULL, or the synchronous setting to run with.
void BM_Save_SQLite(benchmark::State& state, TSaveAfter after, const char* pragma) {
  const int size = static_cast<int>(state.range(0));
  const int count = CreateCount(size);
  TSqliteTable t(size, after == TSaveAfter::Write ? count : 0, pragma);
  if (!t.Ok()) return state.SkipWithError("table not created");
  t.Exec("COMMIT");
  std::uint64_t seed = 4;
  TStatement insert(t.Db(), "INSERT INTO t(data) VALUES(?)");
  TStatement update(t.Db(), "UPDATE t SET data = ? WHERE id = ?");
  TStatement erase(t.Db(), "DELETE FROM t WHERE id = ?");
  for (auto _ : state) {
    state.PauseTiming();
    const auto data = Payload(size, seed++);
    t.Exec("BEGIN");
    if (after == TSaveAfter::Write) {
      for (sqlite3_int64 id : t.Ids()) {
        sqlite3_bind_blob(*update, 1, data.data(), size, SQLITE_STATIC);
        sqlite3_bind_int64(*update, 2, id);
        sqlite3_step(*update);
        sqlite3_reset(*update);
      }
    } else {
      std::vector<sqlite3_int64> ids;
      for (int i = 0; i < count; ++i) {
        sqlite3_bind_blob(*insert, 1, data.data(), size, SQLITE_STATIC);
        sqlite3_step(*insert);
        sqlite3_reset(*insert);
        ids.push_back(sqlite3_last_insert_rowid(t.Db()));
      }
      if (after == TSaveAfter::Delete) {
        if (!t.Exec("COMMIT") || !t.Exec("BEGIN")) return state.SkipWithError("COMMIT failed");
        for (sqlite3_int64 id : ids) {
          sqlite3_bind_int64(*erase, 1, id);
          sqlite3_step(*erase);
          sqlite3_reset(*erase);
        }
      }
    }
    state.ResumeTiming();
    if (!t.Exec("COMMIT")) return state.SkipWithError("COMMIT failed");
  }
}

// Creations, rewrites and deletions run a fixed count of 20,000 (one transaction, each object
// once); reads as many times as the library wants; saves a few times.
void RegisterReads(int size) {
  // Reads over all objects, and over a pool that stays in the processor's cache.
  for (const auto& [name, count] : {std::pair{std::string("Read"), CreateCount(size)},
                                    std::pair{std::string("ReadHot"), HotPool(size)}}) {
    for (auto* b : {benchmark::RegisterBenchmark((name + "/Ours").c_str(), BM_Read_Ours),
                    benchmark::RegisterBenchmark((name + "/SQLite").c_str(), BM_Read_SQLite)}) {
      b->Args({size, count})
          ->MinTime(0.2)
          ->Repetitions(kRuns)
          ->UseRealTime()
          ->Unit(benchmark::kNanosecond);
    }
  }
}

void Register() {
  RegisterReads(kSmallSize);
  for (int size : kSizes) {
    const auto count = static_cast<benchmark::IterationCount>(CreateCount(size));
    for (auto* b : {benchmark::RegisterBenchmark("Create/Ours", BM_Create_Ours),
                    benchmark::RegisterBenchmark("Create/SQLite", BM_Create_SQLite),
                    benchmark::RegisterBenchmark("Write/Ours", BM_Write_Ours),
                    benchmark::RegisterBenchmark("Write/SQLite", BM_Write_SQLite),
                    benchmark::RegisterBenchmark("Delete/Ours", BM_Delete_Ours),
                    benchmark::RegisterBenchmark("Delete/SQLite", BM_Delete_SQLite)}) {
      b->Arg(size)->Iterations(count)->Repetitions(kRuns)->UseRealTime()->Unit(
          benchmark::kNanosecond);
    }
    RegisterReads(size);
    const std::pair<const char*, TSaveAfter> saves[] = {{"Save", TSaveAfter::Create},
                                                        {"SaveWrite", TSaveAfter::Write},
                                                        {"SaveDelete", TSaveAfter::Delete}};
    for (const auto& [name, after] : saves) {
      const std::string op = name;
      for (auto* b : {benchmark::RegisterBenchmark((op + "/Ours").c_str(), BM_Save_Ours, after),
                      benchmark::RegisterBenchmark((op + "/SQLite").c_str(), BM_Save_SQLite, after, nullptr),
                      benchmark::RegisterBenchmark((op + "/SQLiteExtra").c_str(), BM_Save_SQLite, after,
                                                   "PRAGMA synchronous = EXTRA")}) {
        b->Arg(size)->Iterations(3)->Repetitions(kRuns)->UseRealTime()->Unit(
            benchmark::kMicrosecond);
      }
    }
  }
}

// Ours against SQLite per operation and size: the medians of the repetitions' real times (the
// name's first three parts: "Read/Ours/100/..."), their ratio, the ratio of the CPU-time medians,
// and the spread of the real times.
void PrintRatios(const qx_bench::TTimesReporter& rep) {
  // (operation, size) -> engine -> run name
  std::map<std::pair<std::string, int>, std::map<std::string, std::string>> runs;
  for (const auto& [name, times] : rep.Times()) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= name.size();) {
      std::size_t slash = std::min(name.find('/', at), name.size());
      parts.push_back(name.substr(at, slash - at));
      at = slash + 1;
    }
    if (parts.size() >= 3) runs[{parts[0], std::stoi(parts[2])}][parts[1]] = name;
  }
  struct TMedians {
    double real, cpu, low, high;  // medians of real and CPU time; fastest and slowest real time
    std::size_t n;                // repetitions
  };
  auto medians = [&](const std::string& name) {
    std::vector<double> real, cpu;
    for (const auto& t : rep.Samples(name)) {
      real.push_back(t.real);
      cpu.push_back(t.cpu);
    }
    TMedians m{qx_bench::Median(real), qx_bench::Median(cpu), NAN, NAN, real.size()};
    if (!real.empty()) {
      m.low = *std::min_element(real.begin(), real.end());
      m.high = *std::max_element(real.begin(), real.end());
    }
    return m;
  };
  std::printf(
      "\nOurs / SQLite per operation: medians of the real times (range over the "
      "repetitions), their ratio, and the ratio of the CPU-time medians:\n");
  // SQLite's runs with its defaults, then (Save only) with synchronous=EXTRA.
  const std::pair<const char*, const char*> comparators[] = {{"SQLite", ""},
                                                             {"SQLiteExtra", " EXTRA"}};
  // The write phase furthest from its goal, against SQLite with synchronous=FULL.
  std::string worst;
  double worstRatio = 0;
  std::vector<int> sizes{kSmallSize};
  sizes.insert(sizes.end(), std::begin(kSizes), std::end(kSizes));
  for (const char* op :
       {"Create", "Read", "ReadHot", "Write", "Delete", "Save", "SaveWrite", "SaveDelete"}) {
    for (int size : sizes) {
      auto it = runs.find({op, size});
      if (it == runs.end() || !it->second.count("Ours")) continue;
      const TMedians ours = medians(it->second.at("Ours"));
      for (const auto& [engine, label] : comparators) {
        if (!it->second.count(engine)) continue;
        const TMedians sqlite = medians(it->second.at(engine));
        const bool save = std::string_view(op).starts_with("Save");
        const char* unit = save ? "us" : "ns";
        const bool write = save || std::string_view(op) == "Create" ||
                           std::string_view(op) == "Write" || std::string_view(op) == "Delete";
        if (write && label[0] == '\0' && ours.real / sqlite.real > worstRatio) {
          worstRatio = ours.real / sqlite.real;
          worst = std::string(op) + " " + std::to_string(size) + " bytes";
        }
        const std::string name = std::string(op) + label;
        std::printf(
            "  %-16s %5d bytes, median of %zu: %9.1f %s (%.1f-%.1f) / %9.1f %s (%.1f-%.1f) "
            "= %6.3f; CPU %6.3f\n",
            name.c_str(), size, std::min(ours.n, sqlite.n), ours.real, unit, ours.low, ours.high,
            sqlite.real, unit, sqlite.low, sqlite.high, ours.real / sqlite.real,
            ours.cpu / sqlite.cpu);
        qx_bench::PrintRatio("qxb_bench", name + " " + std::to_string(size) + " bytes",
                             std::string("real_") + unit, ours.real,
                             label[0] != '\0' ? "SQLite EXTRA" : "SQLite", sqlite.real);
      }
    }
  }
  if (!worst.empty()) std::printf("  worst write phase: %s, %.3f\n", worst.c_str(), worstRatio);
}

// Both engines once through a small workload, untimed: the libraries' code, the allocator and the
// temporary folder's file system are warm before the first timed run.
void WarmUp() {
  constexpr int kWarmUpCount = 2000;
  const auto data = Payload(2048, 5);
  std::vector<std::uint8_t> buffer(data.size());
  {
    TOurBase b(2048, kWarmUpCount);
    for (TObjId id : b.Ids()) {
      b.Base().ReadObj(-1, id, kType, 0, buffer.data(), 2048);
      b.Base().WriteObj(-1, id, kType, 0, 2048, data.data());
    }
    b.Base().Save();
  }
  TSqliteTable t(2048, kWarmUpCount);
  {
    TStatement update(t.Db(), "UPDATE t SET data = ? WHERE id = ?");
    for (sqlite3_int64 id : t.Ids()) {
      sqlite3_bind_blob(*update, 1, data.data(), 2048, SQLITE_STATIC);
      sqlite3_bind_int64(*update, 2, id);
      sqlite3_step(*update);
      sqlite3_reset(*update);
    }
  }
  t.Exec("COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions interleaved at random unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(args.begin(), args.end(), [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
      })) {
    args.insert(args.begin() + 1, interleave.data());
  }
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  Register();
  WarmUp();
  return qx_bench::RunBenchmarks(n, args.data(), PrintRatios);
}

// The damage trial of the store tools: damaged copies of four projects (a byte changed, a run of
// bytes, a page zeroed, the file cut short, bytes appended, a stray undo file beside it), each
// given to the programs storecopy, storepack and check in batch mode. What must hold for every run:
//   1. no crash and no hang (a run that takes longer than its limit counts as hung);
//   2. the input is never changed: the source of storecopy and check, and its undo file, byte for
//      byte; storepack either leaves its base and undo file as they were or keeps them, byte for
//      byte, as the backup and the backup's undo file;
//   3. no success with records missing: a tool that exits 0 wrote as many records as it writes
//      from the sound project;
//   4. no work file is left beside the bases;
//   5. no tool exits 0 where check calls its source or its output damaged.
// QX_STORE_TRIAL_COPIES sets the number of damaged copies (24 by default: one of each damage for
// each project), QX_STORE_TRIAL_SEED the seed; scripts/store_damage_trial.sh runs the long form.
// The table goes to stdout. A failure names its copy, which replays alone with
// QX_STORE_TRIAL_FROM=<copy> QX_STORE_TRIAL_COPIES=<copy + 1>; QX_STORE_TRIAL_KEEP=<folder> keeps
// the files of each failed copy there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/store_fixture.h"
#include "tests/tools/storepack_fixture.h"
#include "tools/common/tool_job.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kPage = 32768;
constexpr int kRunLimitSeconds = 600;  // a run longer than this counts as hung

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::strtoull(v, nullptr, 10) : fallback;
}

// How one program run ended.
struct TRun {
  int code = -1;      // exit code; -1 when it did not exit
  int signal = 0;     // the signal that ended it
  bool hung = false;  // killed after kRunLimitSeconds
};

// Runs `program` in batch mode in `dir` with `args`, standard input from `input`; its output goes
// to dir/out.txt.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                const std::string& dir, const std::string& input) {
  const std::string in = dir + "/in.txt", out = dir + "/out.txt";
  std::ofstream(in) << input;
  const pid_t pid = fork();
  TRun r;
  if (pid < 0) return r;
  if (pid == 0) {
    if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
        dup2(fileno(stdout), 2) < 0) {
      _exit(126);
    }
    setenv("QX_BATCH", "1", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.hung = true;
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::string Output(const std::string& dir) {
  std::ifstream in(dir + "/out.txt");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Live records of a base (heads of every record type but free, deleted and placeholder); -1 when
// it cannot be opened.
long CountRecords(const std::string& file) {
  std::unique_ptr<tools::TToolBase> b = tools::OpenReadOnly(file, "");
  if (!b) return -1;
  long n = 0;
  for (std::int32_t p = 1; p <= b->PageCount(); ++p) {
    for (std::int32_t c = 1; c <= b->CellCount(); ++c) {
      const std::uint8_t t = b->GetObjType(kernel::MakeObjId(static_cast<std::uint32_t>(p),
                                                             static_cast<std::uint32_t>(c))) &
                             0x1F;
      if (t != 0 && t != kernel::otFree && t != kernel::otDeleted && t != kernel::otPlaceholder &&
          t != kernel::otInvalid) {
        ++n;
      }
    }
  }
  b->EndWork(false);
  return n;
}

std::vector<char> Bytes(const std::string& file) {
  if (!fs::exists(file)) return {};
  return FileBytes(file);
}

void Write(const std::string& file, const std::vector<char>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One project of the trial: the base, and the base storecopy copies it into.
struct TProject {
  std::string name;
  std::vector<char> base;
  std::vector<char> dest;
  long soundCopy = 0;  // records of storecopy's copy of the sound base
  long soundPack = 0;  // records of storepack's base made from the sound base
};

enum TDamage { kByte, kRun, kPageZeroed, kCutShort, kAppended, kStrayUndo, kDamageKinds };
const char* const kDamageNames[] = {"a byte",    "a run of bytes", "a page zeroed",
                                    "cut short", "bytes appended", "a stray undo file"};

// The damaged copy: the base's bytes and its undo file (empty: none).
struct TDamaged {
  std::vector<char> base, undo;
};

TDamaged Damage(const std::vector<char>& base, TDamage kind, std::mt19937_64& random) {
  TDamaged d{base, {}};
  auto any = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  auto byte = [&] { return static_cast<char>(random()); };
  const std::size_t pages = base.size() / kPage;
  switch (kind) {
    case kByte: {
      const std::size_t at = any(d.base.size());
      d.base[at] = static_cast<char>(d.base[at] ^ (1 + any(255)));
      break;
    }
    case kRun: {
      const std::size_t n = 2 + any(199);
      const std::size_t at = any(d.base.size() - n);
      for (std::size_t i = 0; i < n; ++i) d.base[at + i] = byte();
      break;
    }
    case kPageZeroed: {
      const std::size_t p = any(pages);
      std::fill(d.base.begin() + static_cast<long>(p * kPage),
                d.base.begin() + static_cast<long>((p + 1) * kPage), 0);
      break;
    }
    case kCutShort:
      d.base.resize(1 + any(d.base.size() - 1));
      break;
    case kAppended: {
      // Now and then whole pages of any bytes.
      const std::size_t n = any(4) == 0 ? kPage * (1 + any(2)) : 1 + any(70000);
      for (std::size_t i = 0; i < n; ++i) d.base.push_back(byte());
      break;
    }
    case kStrayUndo: {
      // Whole records of a page's size: a page number, then any bytes (now and then a copy of one
      // of the base's own pages under another number).
      const std::size_t records = 1 + any(3);
      for (std::size_t r = 0; r < records; ++r) {
        std::vector<char> rec(kPage);
        if (any(4) == 0) {
          const std::size_t from = any(pages);
          std::copy(base.begin() + static_cast<long>(from * kPage),
                    base.begin() + static_cast<long>((from + 1) * kPage), rec.begin());
        } else {
          for (char& ch : rec) ch = byte();
        }
        std::uint32_t page = 0;
        switch (any(4)) {
          case 0:
            page = 1;
            break;
          case 1:
            page = static_cast<std::uint32_t>(1 + any(pages));
            break;
          case 2:
            page = static_cast<std::uint32_t>(pages + 1 + any(65534 - pages));
            break;
          default:
            page = static_cast<std::uint32_t>(any(65536));
            break;
        }
        rec[0] = static_cast<char>(page);
        rec[1] = static_cast<char>(page >> 8);
        d.undo.insert(d.undo.end(), rec.begin(), rec.end());
      }
      break;
    }
    default:
      break;
  }
  return d;
}

// The counts of the table, by damage kind.
struct TRow {
  int copies = 0;
  int copyOk = 0, packOk = 0, checkSound = 0;
  int inputChanged = 0, missing = 0, crashed = 0, hung = 0, partial = 0;
};

class StoreDamageTrial : public ::testing::Test {
 protected:
  // Files beside the bases that no run may leave.
  std::vector<std::string> Leftovers(const std::string& dir, const std::set<std::string>& allowed) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!allowed.count(name)) left.push_back(name);
    }
    return left;
  }

  TTempDir dir_;
};

TEST_F(StoreDamageTrial, NoRunChangesItsInputCrashesHangsOrPassesWithRecordsMissing) {
  const std::uint64_t copies = EnvNumber("QX_STORE_TRIAL_COPIES", 24);
  const std::uint64_t seed = EnvNumber("QX_STORE_TRIAL_SEED", 112001);
  // The four projects: fragmented fixture bases of two sizes (into the fixture's destination), the
  // system library and the template project (each into a fresh template project).
  std::vector<TProject> projects;
  {
    const std::string work = dir_.File("make");
    fs::create_directories(work);
    for (int points : {300, 3000}) {
      TProject p;
      p.name = "fixture " + std::to_string(points);
      const std::string base = work + "/base.qxb", dest = work + "/dest.qxb";
      ASSERT_NO_FATAL_FAILURE(BuildFragmentedBase(base, points));
      ASSERT_NO_FATAL_FAILURE(BuildDestBase(dest));
      p.base = FileBytes(base);
      p.dest = FileBytes(dest);
      projects.push_back(std::move(p));
    }
    for (const char* name : {"SysLib.qxb", "new.qxb"}) {
      TProject p;
      p.name = name;
      p.base = FileBytes(std::string(QX_LIB_DIR) + "/" + name);
      p.dest = FileBytes(std::string(QX_LIB_DIR) + "/new.qxb");
      projects.push_back(std::move(p));
    }
    fs::remove_all(work);
  }
  // What the tools make of each sound project.
  for (TProject& p : projects) {
    const std::string d = dir_.File("sound");
    fs::create_directories(d);
    Write(d + "/src.qxb", p.base);
    Write(d + "/dst.qxb", p.dest);
    Write(d + "/pack.qxb", p.base);
    const TRun copy = RunProgram(QX_STORECOPY_PROGRAM,
                                 {"/1" + d + "/src.qxb", "/2" + d + "/dst.qxb"}, d, "yes\n");
    ASSERT_EQ(copy.code, 0) << p.name << ": " << Output(d);
    const TRun pack = RunProgram(QX_STOREPACK_PROGRAM, {"/B" + d + "/pack.qxb", "/Strial"}, d, "");
    ASSERT_EQ(pack.code, 0) << p.name << ": " << Output(d);
    // check calls every sound project sound: what it says of the damaged copies then means damage.
    const TRun check = RunProgram(QX_CHECK_PROGRAM, {"/B" + d + "/src.qxb"}, d, "");
    ASSERT_EQ(check.code, 0) << p.name << ": " << Output(d);
    if (const char* keep = std::getenv("QX_STORE_TRIAL_KEEP")) {
      fs::copy(d, std::string(keep) + "/sound " + p.name, fs::copy_options::recursive);
    }
    p.soundCopy = CountRecords(d + "/dst.qxb");
    p.soundPack = CountRecords(d + "/pack.qxb");
    ASSERT_GT(p.soundCopy, 0) << p.name;
    ASSERT_GT(p.soundPack, 0) << p.name;
    fs::remove_all(d);
  }

  std::map<int, TRow> table;
  std::vector<std::string> failures;
  const std::uint64_t from = EnvNumber("QX_STORE_TRIAL_FROM", 0);
  const char* keep = std::getenv("QX_STORE_TRIAL_KEEP");
  for (std::uint64_t n = from; n < copies; ++n) {
    const TProject& p = projects[n % projects.size()];
    const TDamage kind = static_cast<TDamage>((n / projects.size()) % kDamageKinds);
    std::mt19937_64 random(seed + n);
    const TDamaged dmg = Damage(p.base, kind, random);
    TRow& row = table[kind];
    ++row.copies;
    const std::string d = dir_.File("c" + std::to_string(n));
    fs::create_directories(d);
    const std::string src = d + "/src.qxb", dst = d + "/dst.qxb", pack = d + "/pack.qxb";
    Write(src, dmg.base);
    Write(pack, dmg.base);
    if (!dmg.undo.empty()) {
      Write(src + ".und", dmg.undo);
      Write(pack + ".und", dmg.undo);
    }
    Write(dst, p.dest);
    const std::string what = "copy " + std::to_string(n) + " (" + p.name + ", " +
                             kDamageNames[kind] + ", seed " + std::to_string(seed + n) + ")";
    const std::size_t failuresBefore = failures.size();
    auto fail = [&](const std::string& text) { failures.push_back(what + ": " + text); };
    auto judgeRun = [&](const char* tool, const TRun& r) {
      if (r.hung) {
        ++row.hung;
        fail(std::string(tool) + " hung");
      } else if (r.signal != 0 || r.code < 0 || r.code > 2) {
        ++row.crashed;
        fail(std::string(tool) + " ended by signal " + std::to_string(r.signal) + ", code " +
             std::to_string(r.code) + ": " + Output(d));
      }
    };
    auto sourceKept = [&] {
      return Bytes(src) == dmg.base && Bytes(src + ".und") == dmg.undo &&
             fs::exists(src + ".und") == !dmg.undo.empty();
    };
    // storecopy
    const TRun copy = RunProgram(QX_STORECOPY_PROGRAM, {"/1" + src, "/2" + dst}, d, "yes\n");
    judgeRun("storecopy", copy);
    if (!sourceKept()) {
      ++row.inputChanged;
      fail("storecopy changed its source");
    }
    if (copy.code == 0) {
      ++row.copyOk;
      const long records = CountRecords(dst);
      if (records < p.soundCopy) {
        ++row.missing;
        fail("storecopy succeeded with " + std::to_string(records) +
             " records where a sound copy has " + std::to_string(p.soundCopy));
      }
    } else if (Bytes(dst) != p.dest) {
      fail("storecopy failed and changed the destination");
    }
    // check
    const TRun check = RunProgram(QX_CHECK_PROGRAM, {"/B" + src}, d, "");
    judgeRun("check", check);
    if (check.code == 0) ++row.checkSound;
    if (!sourceKept()) {
      ++row.inputChanged;
      fail("check changed the base");
    }
    if (copy.code == 0 && check.code != 0) fail("storecopy succeeded on a source check refuses");
    if (copy.code == 0 && RunProgram(QX_CHECK_PROGRAM, {"/B" + dst}, d, "").code != 0) {
      fail("storecopy succeeded with a copy check refuses: " + Output(d));
    }
    // storepack
    const TRun packed = RunProgram(QX_STOREPACK_PROGRAM, {"/B" + pack, "/Strial"}, d, "");
    judgeRun("storepack", packed);
    const std::string bak = d + "/pack.bak";
    if (packed.code == 0) {
      ++row.packOk;
      if (Bytes(bak) != dmg.base || Bytes(bak + ".und") != dmg.undo || fs::exists(pack + ".und")) {
        ++row.inputChanged;
        fail("storepack's backup is not the base it was given, with its undo file");
      }
      if (check.code != 0) fail("storepack succeeded on a base check refuses");
      if (RunProgram(QX_CHECK_PROGRAM, {"/B" + pack}, d, "").code != 0) {
        fail("storepack succeeded with a new base check refuses: " + Output(d));
      }
      const long records = CountRecords(pack);
      if (records < p.soundPack) {
        ++row.missing;
        fail("storepack succeeded with " + std::to_string(records) +
             " records where the sound base gives " + std::to_string(p.soundPack));
      }
    } else if (Bytes(pack) != dmg.base || Bytes(pack + ".und") != dmg.undo || fs::exists(bak)) {
      ++row.inputChanged;
      fail("storepack failed and changed its base");
    }
    const std::vector<std::string> left =
        Leftovers(d, {"src.qxb", "src.qxb.und", "dst.qxb", "pack.qxb", "pack.qxb.und", "pack.bak",
                      "pack.bak.und", "in.txt", "out.txt"});
    if (!left.empty()) {
      ++row.partial;
      fail("files left: " + ::testing::PrintToString(left));
    }
    if (keep != nullptr && failures.size() > failuresBefore) {
      fs::copy(d, std::string(keep) + "/c" + std::to_string(n), fs::copy_options::recursive);
    }
    fs::remove_all(d);
  }

  std::printf("Damage trial of the store tools: %llu damaged copies of %zu projects, seed %llu\n",
              static_cast<unsigned long long>(copies - std::min(from, copies)), projects.size(),
              static_cast<unsigned long long>(seed));
  std::printf("%-18s %6s %9s %9s %11s %13s %16s %7s %5s %13s\n", "damage", "copies", "copy ok",
              "pack ok", "check sound", "input changed", "ok with missing", "crashed", "hung",
              "files left");
  TRow total;
  for (const auto& [kind, r] : table) {
    std::printf("%-18s %6d %9d %9d %11d %13d %16d %7d %5d %13d\n", kDamageNames[kind], r.copies,
                r.copyOk, r.packOk, r.checkSound, r.inputChanged, r.missing, r.crashed, r.hung,
                r.partial);
    total.copies += r.copies;
    total.copyOk += r.copyOk;
    total.packOk += r.packOk;
    total.checkSound += r.checkSound;
    total.inputChanged += r.inputChanged;
    total.missing += r.missing;
    total.crashed += r.crashed;
    total.hung += r.hung;
    total.partial += r.partial;
  }
  std::printf("%-18s %6d %9d %9d %11d %13d %16d %7d %5d %13d\n", "all", total.copies, total.copyOk,
              total.packOk, total.checkSound, total.inputChanged, total.missing, total.crashed,
              total.hung, total.partial);
  std::printf("runs: %d\n", 3 * total.copies);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace qxtest

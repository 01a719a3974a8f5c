// The export table of _mathqxs against the built library: the table's own consistency, each
// implemented prototype against its row (at compile time), the library's dynamic symbols
// against the table, the module variables' bits and storage, and the BLAS/LAPACK error handler.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "mathqxs.h"
#include "module_variables.h"

namespace {

enum class TKind { Proc, Func, Var };

struct TExportRow {
  std::string_view decorated;  // contract name
  std::string_view plain;      // ELF symbol
  std::string_view module;
  int argc;
  TKind kind;
  bool implemented;
};

#define QX_KIND_PROC TKind::Proc
#define QX_KIND_FUNC TKind::Func
#define QX_KIND_VAR TKind::Var

constexpr TExportRow kExports[] = {
#define QX_MATH_EXPORT_ROW(decorated, plain, module, argc, kind, implemented) \
  {decorated, #plain, #module, argc, QX_KIND_##kind, implemented != 0},
#include "mathqxs_exports.def"
};

constexpr int kExportCount = static_cast<int>(std::size(kExports));

// ---- The table itself ----

// The byte count after '@' in a decorated procedure name, or -1 when there is none.
constexpr int DecoratedBytes(std::string_view decorated) {
  const auto at = decorated.find('@');
  if (at == std::string_view::npos || at + 1 == decorated.size()) return -1;
  int bytes = 0;
  for (char c : decorated.substr(at + 1)) {
    if (c < '0' || c > '9') return -1;
    bytes = bytes * 10 + (c - '0');
  }
  return bytes;
}

constexpr bool RowConsistent(const TExportRow& r) {
  const std::string_view prefix = r.plain.substr(0, r.module.size() + 4);
  if (prefix.size() != r.module.size() + 4 || prefix.substr(0, r.module.size()) != r.module ||
      prefix.substr(r.module.size()) != "_mp_")
    return false;
  if (r.kind == TKind::Var) return r.argc == 0 && r.decorated == r.plain;
  const auto at = r.decorated.find('@');
  return r.decorated.size() > 1 && r.decorated[0] == '_' && at != std::string_view::npos &&
         r.decorated.substr(1, at - 1) == r.plain && DecoratedBytes(r.decorated) == 4 * r.argc;
}

constexpr bool TableConsistent() {
  for (const auto& r : kExports)
    if (!RowConsistent(r)) return false;
  for (int i = 0; i < kExportCount; ++i)
    for (int j = i + 1; j < kExportCount; ++j)
      if (kExports[i].plain == kExports[j].plain) return false;
  return true;
}

constexpr int CountKind(TKind kind) {
  int n = 0;
  for (const auto& r : kExports) n += r.kind == kind;
  return n;
}

static_assert(kExportCount == 96, "the library has 96 exports");
static_assert(CountKind(TKind::Var) == 8 && CountKind(TKind::Func) == 7);
static_assert(TableConsistent(),
              "a row's plain name, module or argument count does not match its decorated name");

// ---- Each implemented prototype against its row ----

template <class F>
struct TSignature;
template <class R, class... A>
struct TSignature<R(A...)> {
  using Result = R;
  static constexpr int kArgs = sizeof...(A);
  static constexpr bool kAllByAddress = (std::is_pointer_v<A> && ...);
};
template <class R, class... A>
struct TSignature<R(A...) noexcept> : TSignature<R(A...)> {};

#define QX_CHECK_CALLABLE(plain, argc, result)                                       \
  static_assert(TSignature<decltype(plain)>::kArgs == (argc),                        \
                #plain ": parameter count differs from the decoration's bytes / 4"); \
  static_assert(TSignature<decltype(plain)>::kAllByAddress, #plain                   \
                ": an argument is not a "                                            \
                "pointer");                                                          \
  static_assert(std::is_same_v<TSignature<decltype(plain)>::Result, result>,         \
                #plain ": wrong result type for its kind");
#define QX_CHECK_PROC_1(plain, argc) QX_CHECK_CALLABLE(plain, argc, void)
#define QX_CHECK_FUNC_1(plain, argc) QX_CHECK_CALLABLE(plain, argc, double)
#define QX_CHECK_VAR_1(plain, argc)                                                       \
  static_assert(std::is_const_v<decltype(plain)> &&                                       \
                    (std::is_same_v<std::remove_const_t<decltype(plain)>, double> ||      \
                     std::is_same_v<std::remove_const_t<decltype(plain)>, std::int32_t>), \
                #plain ": a module variable is a const double or int32_t");
#define QX_CHECK_PROC_0(plain, argc)
#define QX_CHECK_FUNC_0(plain, argc)
#define QX_CHECK_VAR_0(plain, argc)
#define QX_MATH_EXPORT_ROW(decorated, plain, module, argc, kind, implemented) \
  QX_CHECK_##kind##_##implemented(plain, argc)
#include "mathqxs_exports.def"

// ---- The built library ----

class TLibrary {
 public:
  TLibrary() : handle_(dlopen(QX_MATHQXS_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~TLibrary() {
    if (handle_) dlclose(handle_);
  }
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;
  void* handle() const { return handle_; }
  void* Symbol(std::string_view name) const { return dlsym(handle_, std::string(name).c_str()); }

 private:
  void* handle_;
};

// Names of the symbols that the ELF file defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  if (eh->e_ident[EI_CLASS] != ELFCLASS64 ||
      eh->e_shoff + eh->e_shnum * sizeof(Elf64_Shdr) > image.size())
    return names;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strtab = sections[sections[i].sh_link];
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
    const std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (std::size_t k = 1; k < count; ++k) {
      const int bind = ELF64_ST_BIND(syms[k].st_info);
      if (syms[k].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      names.insert(image.data() + strtab.sh_offset + syms[k].st_name);
    }
  }
  return names;
}

// True when address lies in a mapping of this process that cannot be written.
bool InReadOnlyMapping(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::string perms;
    fields >> std::hex >> from >> dash >> to >> perms;
    if (a >= from && a < to) return perms.size() >= 2 && perms[1] == '-';
  }
  return false;
}

TEST(MathqxsExports, LibraryLoads) {
  TLibrary lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
}

TEST(MathqxsExports, ImplementedRowsResolveByPlainNameAndOthersDoNot) {
  TLibrary lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  for (const auto& r : kExports) {
    void* address = lib.Symbol(r.plain);
    if (r.implemented)
      EXPECT_NE(address, nullptr) << r.decorated << ": marked implemented but not exported";
    else
      EXPECT_EQ(address, nullptr) << r.decorated << ": exported but marked 0 in the table";
  }
}

TEST(MathqxsExports, LibraryExportsOnlyTheTable) {
  std::set<std::string> expected = {"xerbla_", "cblas_xerbla"};
  for (const auto& r : kExports)
    if (r.implemented) expected.insert(std::string(r.plain));
  const auto actual = DefinedDynamicSymbols(QX_MATHQXS_PATH);
  std::vector<std::string> extra, missing;
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(extra.empty()) << "exported beyond the table: " << ::testing::PrintToString(extra);
  EXPECT_TRUE(missing.empty()) << "not exported: " << ::testing::PrintToString(missing);
}

TEST(MathqxsExports, ModuleVariablesHoldTheirBitsInReadOnlyStorage) {
  TLibrary lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  for (const auto& v : mathqxs_test::kModuleVariables) {
    const void* address = lib.Symbol(v.plain);
    ASSERT_NE(address, nullptr) << v.plain;
    EXPECT_EQ(mathqxs_test::ReadVariable(address, v.real), v.bits) << v.plain;
    EXPECT_TRUE(InReadOnlyMapping(address)) << v.plain << " is writable";
  }
}

// BLAS and LAPACK report a bad argument through xerbla_; the library's own handler records it
// and returns, where the reference one would end the process. The library, loaded as a model
// loads it (local to its handle), loads LAPACK only when a routine first needs it (here an
// inverse); the routines are then reached through LAPACK as the library loaded it, so they
// bind xerbla_ the way the library's own calls do.
TEST(MathqxsExports, BlasAndLapackArgumentErrorsDoNotEndTheProcess) {
  // In a process of its own, so that no other test has loaded LAPACK: loading the library does
  // not load it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TLibrary fresh;
    _exit(fresh.handle() != nullptr && dlopen("liblapack.so.3", RTLD_NOW | RTLD_NOLOAD) == nullptr
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "LAPACK came with the library";

  TLibrary lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  using Invers = void (*)(const int32_t*, const int32_t*, const double*, double*, double*,
                          int32_t*);
  auto invers = reinterpret_cast<Invers>(lib.Symbol("MATHFUNF_mp_invers"));
  ASSERT_NE(invers, nullptr);
  const int32_t n = 2, ipath = 1;
  const double a2[4] = {2, 0, 0, 4};
  double inverse[4] = {}, rcond = 0;
  int32_t ierr = -1;
  invers(&n, &ipath, a2, inverse, &rcond, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(inverse[0], 0.5);
  EXPECT_EQ(inverse[3], 0.25);
  void* lapack = dlopen("liblapack.so.3", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lapack, nullptr) << "LAPACK is not loaded once a routine needed it";
  using Dgemv =
      void (*)(const char*, const int*, const int*, const double*, const double*, const int*,
               const double*, const int*, const double*, double*, const int*, std::size_t);
  using Dgetrf = void (*)(const int*, const int*, double*, const int*, int*, int*);
  auto dgemv = reinterpret_cast<Dgemv>(dlsym(lapack, "dgemv_"));
  auto dgetrf = reinterpret_cast<Dgetrf>(dlsym(lapack, "dgetrf_"));
  ASSERT_NE(dgemv, nullptr);
  ASSERT_NE(dgetrf, nullptr);

  const int bad = -1, one = 1;
  const double alpha = 1, beta = 0, a = 2, x = 3;
  double y = 7;
  dgemv("N", &bad, &one, &alpha, &a, &one, &x, &one, &beta, &y, &one, 1);
  EXPECT_EQ(y, 7) << "a rejected call must leave y alone";

  double m = 1;
  int ipiv = 0, info = 0;
  dgetrf(&bad, &one, &m, &one, &ipiv, &info);
  EXPECT_EQ(info, -1);
  dlclose(lapack);
}

}  // namespace

// The built kernel library: its exports called from C with bad handles (qxbkernl_abi_test.c), its
// dynamic symbol table as nm shows it against the export table, and the object store's exceptions
// thrown inside the library and caught here by their classes; and the library loaded by dlopen in a
// process that did not link it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include "core/store/qxbase.h"
#include "core/store/qxbmisc.h"
#include "core/store/qxbtypes.h"
#include "kernel/qxbkernc.h"
#include "kernel/qxbkernl.h"
#include "tests/platform/test_support.h"

extern "C" int QxbKernlAbiCheck(const char* libraryPath, const char* folder, char* out,
                                std::size_t outSize);

namespace {

const char* const kExports[] = {
#define QXB_EXPORT_ROW(ordinal, name) #name,
#include "kernel/qxbkernl_exports.def"
};

static_assert(std::size(kExports) == 40);
static_assert(std::is_same_v<core::QXB_Error, kernel::QXB_Error>);
static_assert(std::is_same_v<core::TObjId, kernel::TObjId>);
static_assert(std::is_base_of_v<kernel::TqxbException, core::TqxbAccessExc>);

TEST(KernelLibraryAbi, EveryExportAnswersItsFailureValueWhenCalledFromC) {
  qxtest::TTempDir dir;
  char report[2048];
  EXPECT_EQ(QxbKernlAbiCheck(QX_KERNL_PATH, dir.Path().c_str(), report, sizeof report), 0)
      << report;
}

// A process that did not link the library loads it with dlopen and opens, writes, saves and
// reads back a base through its exports: the library asks for no static thread storage.
TEST(KernelLibraryAbi, AFreshProcessLoadsTheLibraryWithDlopenAndOpensABase) {
  qxtest::TTempDir dir;
  const std::string command = std::string("'") + QX_KERNL_DLOPEN_PROBE + "' '" + QX_KERNL_PATH +
                              "' '" + dir.Path() + "' 2>'" + dir.File("err") + "'";
  const int status = std::system(command.c_str());
  std::string err;
  if (std::FILE* f = std::fopen(dir.File("err").c_str(), "r")) {
    char buffer[1024];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) err.append(buffer, n);
    std::fclose(f);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
}

// nm -D lists the 40 names as functions of the library; every other symbol it defines is a C++
// symbol (the exception classes), so no C name leaks.
TEST(KernelLibraryAbi, NmShowsTheFortyNamesAndNoOtherCName) {
  std::FILE* pipe = ::popen("nm -D --defined-only " QX_KERNL_PATH, "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> functions, others;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    (type == "T" ? functions : others).insert(name);
  }
  ASSERT_EQ(::pclose(pipe), 0) << "nm failed";
  for (const char* name : kExports) EXPECT_EQ(functions.count(name), 1u) << name;
  for (const std::string& name : functions) {
    if (name.rfind("_Z", 0) == 0) continue;
    EXPECT_NE(std::find(std::begin(kExports), std::end(kExports), name), std::end(kExports))
        << "exported: " << name;
  }
  for (const std::string& name : others) EXPECT_EQ(name.rfind("_Z", 0), 0u) << name;
}

// The public header offers ObjIdToText; a program linked with the library alone reaches it.
TEST(KernelLibraryAbi, ObjIdToTextIsExported) {
  EXPECT_EQ(core::ObjIdToText(kernel::MakeObjId(3, 1310)), "(3,1310)");
  EXPECT_EQ(kernel::ObjIdToText(kernel::MakeObjId(12, 7)), "(12,7)");
}

TEST(KernelLibraryAbi, ExceptionsThrownInsideTheLibraryAreCaughtByTheirClasses) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("exc.qxb");
  ASSERT_TRUE(CreateQXBase(path.c_str(), "", 1, ""));
  std::int32_t base = -1, user = -1;
  OpenQXBase(path.c_str(), &base, &user);
  ASSERT_GE(base, 0);
  char buf[4];
  try {
    ReadQXBObj(base, user, kernel::MakeObjId(5, 5), 3, 0, buf, 4);
    ADD_FAILURE() << "no exception";
  } catch (const core::QXB_Error& e) {
    EXPECT_EQ(e.Number(), kernel::ErrInvalidObjId);
    EXPECT_EQ(e.ObjId(), kernel::MakeObjId(5, 5));
  }
  const std::uint32_t ext = CreateQXBObj(base, user, "ref", kernel::otExtObj, 0, 3);
  EXPECT_THROW(ReadQXBObj(base, user, ext, 3, 0, buf, 4), kernel::TqxbExtObjException);
  EXPECT_THROW(ReadQXBObj(base, user, ext, 3, 0, buf, 4), kernel::TqxbExceptionBase);
  EXPECT_THROW(KeepQXBase(base, user, dir.File("none/copy.qxb").c_str()), core::TqxbException);
  CloseQXBase(base, user);
}

}  // namespace

namespace {

// A program linked only with the library reaches the core library's C++ API in it: an
// open-database object creates, opens, fills and saves a base.
TEST(KernelLibraryAbi, TheCoreLibraryApiIsReachableThroughTheLibrary) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("core.qxb");
  core::TQXBase base;
  ASSERT_TRUE(base.CreateBase(path, "", 1));
  ASSERT_TRUE(base.StartWork(path, ""));
  EXPECT_TRUE(base.IsOpen());
  EXPECT_TRUE(base.EndWork(true));
  EXPECT_FALSE(base.IsOpen());
}

}  // namespace

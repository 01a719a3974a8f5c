// Records the kernel keeps for itself, as users reach them through the exported functions: the
// root and the system object take no change from a user, Save writes the system object only into
// the system object's cell, and a placeholder made inside a temporary level belongs to the user
// and level that made it.
#include <gtest/gtest.h>

#include "kernel/qxbkernc.h"
#include "tests/kernel/kernl_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::ErrorOf;
using qxtest::ReadAll;
using qxtest::TypeOf;

TObjId SysObjIdOf(std::int32_t base, std::int32_t user) {
  TQXBKernel::TBaseCall call(Kernel(), base, user);
  return call ? call.Base().ReadRoot().SysObjId() : NilObjId;
}

class ProtectTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base_.Created());
    ASSERT_GE(b_, 0);
    sys_ = SysObjIdOf(b_, u_);
    ASSERT_FALSE(IsNilId(sys_));
  }

  qxtest::TTempDir dir_;
  qxtest::TKernelBase base_{dir_.File("protect.qxb")};
  std::int32_t b_ = base_.Base();
  std::int32_t u_ = base_.User();
  TObjId sys_ = NilObjId;
};

// Deleting the system object used to succeed; the next creation took its cell and the next Save
// wrote that client object over as the system object.
TEST_F(ProtectTest, TheSystemObjectAndTheRootRefuseUsersChanges) {
  const Bytes eight(8, 0x11);
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"delete the system object", [&] { DelQXBObj(b_, u_, sys_, otSystem, 0); }},
      {"write the system object", [&] { WriteQXBObj(b_, u_, sys_, otSystem, 0, 8, eight.data()); }},
      {"change its class byte", [&] { ChangeUserDescr(b_, u_, sys_, 3); }},
      {"delete the root", [&] { DelQXBObj(b_, u_, RootObjId, otFree, 0); }},
      {"write the root", [&] { WriteQXBObj(b_, u_, RootObjId, otFree, 0, 8, eight.data()); }},
      {"create a system object", [&] { CreateQXBObj(b_, u_, eight.data(), otSystem, 0, 8); }},
      {"create a placeholder", [&] { CreateQXBObj(b_, u_, eight.data(), otPlaceholder, 0, 8); }},
      {"create a deleted head", [&] { CreateQXBObj(b_, u_, eight.data(), otDeleted, 0, 8); }},
      {"create a free cell", [&] { CreateQXBObj(b_, u_, eight.data(), otFree, 0, 8); }},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), ErrAccessDenied) << c.what;
  // The same refusals inside a temporary level, where a change would go to the level first.
  ASSERT_EQ(NextQXBTempLevel(b_, u_), 1);
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf(c.call), ErrAccessDenied) << "in a level: " << c.what;
  ASSERT_EQ(DelQXBTempLevel(b_, u_), 1);

  // Reading it stays allowed; a new object takes another cell, and the saved base reopens with
  // its system object in place.
  Bytes sys(8);
  EXPECT_TRUE(ReadQXBObj(b_, u_, sys_, otSystem, 0, sys.data(), 8));
  const Bytes data = qxtest::Pattern(12);
  const TObjId id = CreateQXBObj(b_, u_, data.data(), qxtest::kType, 0, 12);
  EXPECT_NE(id, sys_);
  ASSERT_TRUE(SaveQXBase(b_, u_));
  base_.Close(u_);
  const std::int32_t again = base_.Open();
  ASSERT_GE(again, 0);
  const std::int32_t b = base_.LastBase();
  EXPECT_EQ(SysObjIdOf(b, again), sys_);
  EXPECT_EQ(TypeOf(b, again, sys_), otSystem);
  EXPECT_EQ(TypeOf(b, again, id), qxtest::kType);
  EXPECT_EQ(ReadAll(b, again, id), data);
}

// Save writes the system object directly, so it checks the cell first: one that no longer holds
// the system object (the kernel's own delete, then a creation in the freed cell) fails the Save
// instead of being overwritten, and the next open rolls back to the last save.
TEST(ProtectBase, SaveRefusesToWriteTheSystemObjectIntoAnotherRecord) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("save.qxb");
  TObjId sys = NilObjId, taken = NilObjId;
  {
    TQXB_ph creator(path, DefaultKernelMode);
    ASSERT_TRUE(creator.CreateBase(path, "", 1));
    TQXB_ph base(path, DefaultKernelMode & ~bmKeepDeleted);
    ASSERT_TRUE(base.OpenFile());
    sys = base.ReadRoot().SysObjId();
    ASSERT_TRUE(base.DeleteObj(-1, sys, otSystem, 0));
    const Bytes data = qxtest::Pattern(8);
    ASSERT_TRUE(base.CreateObj(-1, data.data(), qxtest::kType, 0, 8, taken));
    ASSERT_EQ(taken, sys);
    EXPECT_FALSE(base.Save());
    EXPECT_EQ(base.LastErrNo(), ErrAccessDenied);
  }
  TQXB_ph reopened(path, DefaultKernelMode);
  ASSERT_TRUE(reopened.OpenFile());
  std::uint8_t type = 0, cls = 0;
  std::int32_t length = 0;
  reopened.Describe(-1, sys, type, cls, length);
  EXPECT_EQ(type, otSystem);
  EXPECT_EQ(length, 8);
}

// A second user used to write into the first user's placeholder; the owner's commit then failed
// with error 53 and its data were lost.
TEST_F(ProtectTest, APlaceholderBelongsToTheUserAndLevelThatMadeIt) {
  const std::int32_t other = base_.Open();
  ASSERT_GE(other, 0);
  ASSERT_EQ(NextQXBTempLevel(b_, u_), 1);
  const Bytes mine = qxtest::Pattern(30, 7);
  const TObjId p = CreateQXBObj(b_, u_, mine.data(), qxtest::kType, 0, 30);
  ASSERT_FALSE(IsNilId(p));
  const Bytes theirs = qxtest::Pattern(10, 9);
  Bytes buf(30);
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"read", [&] { ReadQXBObj(b_, other, p, qxtest::kType, 0, buf.data(), 30); }},
      {"write", [&] { WriteQXBObj(b_, other, p, qxtest::kType, 0, 10, theirs.data()); }},
      {"write as another type", [&] { WriteQXBObj(b_, other, p, 14, 0, 10, theirs.data()); }},
      {"delete", [&] { DelQXBObj(b_, other, p, qxtest::kType, 0); }},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), ErrObjectDeleted) << c.what;
  EXPECT_EQ(TypeOf(b_, other, p), otDeleted);
  EXPECT_EQ(GetQXBObjLength(b_, other, p), 0);
  // Inside a level of its own the other user meets the same refusals, at once, not at its commit.
  ASSERT_EQ(NextQXBTempLevel(b_, other), 1);
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf(c.call), ErrObjectDeleted) << "in a level: " << c.what;
  EXPECT_EQ(SaveQXBTempLevel(b_, other), 1);

  // The owner sees its object in the level that made it and in levels above it.
  EXPECT_EQ(ReadAll(b_, u_, p), mine);
  ASSERT_EQ(NextQXBTempLevel(b_, u_), 2);
  EXPECT_EQ(ReadAll(b_, u_, p), mine);
  ASSERT_EQ(SaveQXBTempLevel(b_, u_), 2);
  ASSERT_EQ(SaveQXBTempLevel(b_, u_), 1);
  EXPECT_EQ(ReadAll(b_, u_, p), mine);
  EXPECT_EQ(ReadAll(b_, other, p), mine);
  EXPECT_EQ(TypeOf(b_, other, p), qxtest::kType);
}

}  // namespace

namespace {

// The default mode of the process's kernel with bmNoRaise added, for one scope.
class TNoRaiseDefault {
 public:
  TNoRaiseDefault() { SetQXBaseMode(-1, -1, static_cast<std::int32_t>(bmNoRaise), 1); }
  ~TNoRaiseDefault() { SetQXBaseMode(-1, -1, static_cast<std::int32_t>(bmNoRaise), 0); }
};

// A damaged dictionary used to propagate out of OpenQXBase whatever the mode, so a C caller ended
// in std::terminate; and a failure of a class outside the library's went out as it was.
TEST(ExportContract, ADamagedDictionaryAtOpenRaisesOnlyWithoutNoRaise) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("dict.qxb");
  ASSERT_TRUE(CreateQXBase(path.c_str(), "", 1, ""));
  bool library = true;  // the builder fails with a numbered kernel error, else with a foreign one
  qxtest::TBuilderScope scope([&](TQXB_ph& b, int) -> std::unique_ptr<TClassAncestry> {
    if (!library) throw std::runtime_error("dictionary unreadable");
    b.SetErrObj(MakeObjId(1, 9));
    b.Error(ErrWrongObjType);
  });
  std::int32_t base = -1, user = -1;
  try {
    OpenQXBase(path.c_str(), &base, &user);
    ADD_FAILURE() << "no exception";
  } catch (const QXB_Error& e) {
    EXPECT_EQ(e.Number(), ErrWrongObjType);
  }
  ASSERT_GE(base, 0);
  CloseQXBase(base, user);

  library = false;
  base = user = -1;
  try {
    OpenQXBase(path.c_str(), &base, &user);
    ADD_FAILURE() << "no exception";
  } catch (const QXB_Error& e) {  // carried as the library's own class
    EXPECT_STREQ(e.what(), "dictionary unreadable");
    EXPECT_EQ(e.Number(), 0);
  }
  ASSERT_GE(base, 0);
  CloseQXBase(base, user);

  TNoRaiseDefault noRaise;
  for (bool lib : {true, false}) {
    library = lib;
    base = user = -1;
    EXPECT_NO_THROW(OpenQXBase(path.c_str(), &base, &user));
    ASSERT_GE(base, 0);
    ASSERT_GE(user, 0);
    std::int32_t number = -1;
    std::uint32_t object = 1;
    GetLastQXBError(base, user, &number, &object);
    EXPECT_EQ(number, lib ? ErrWrongObjType : 0);
    EXPECT_EQ(object, lib ? MakeObjId(1, 9) : 0u);
    // The base works; its class table is built again at the next first open.
    EXPECT_EQ(TypeOf(base, user, RootObjId), otFree);
    CloseQXBase(base, user);
  }
}

// Under bmNoRaise not one export raises, whatever fails inside it.
TEST(ExportContract, UnderNoRaiseNoExportRaises) {
  qxtest::TTempDir dir;
  TNoRaiseDefault noRaise;
  qxtest::TKernelBase base(dir.File("quiet.qxb"));
  const std::int32_t b = base.Base(), u = base.User();
  ASSERT_GE(b, 0);
  const TObjId ext = CreateQXBObj(b, u, "ref", otExtObj, 0, 3);
  char buf[4];
  std::uint8_t answer = 1;
  EXPECT_NO_THROW(answer = ReadQXBObj(b, u, ext, qxtest::kType, 0, buf, 4));
  EXPECT_EQ(answer, 0);
  std::int32_t number = -1;
  std::uint32_t object = 1;
  GetLastQXBError(b, u, &number, &object);
  EXPECT_EQ(number, ErrWrongObjType);
  EXPECT_EQ(object, ext);
  EXPECT_NO_THROW(answer = KeepQXBase(b, u, dir.File("none/copy.qxb").c_str()));
  EXPECT_EQ(answer, 0);
  EXPECT_NO_THROW(qxbExecUndo(b, u, 1));
  EXPECT_NO_THROW(NextQXBTempLevel(b, u));
  EXPECT_NO_THROW(qxbExecUndo(b, u, 1));  // inside a level
  EXPECT_NO_THROW(UnMarkQXBObject(b, u, ext, 0x20));
  EXPECT_NO_THROW(SetQXBPrjIndex(b, u, ext));
  EXPECT_NO_THROW(CloseQXBase(b, 12345));
}

}  // namespace

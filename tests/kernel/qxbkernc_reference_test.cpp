// The file format against a reference base laid out by hand (fixtures/make_reference_base.py,
// committed as fixtures/reference.qxb): every root and system-object field holds a distinct
// non-zero value, so a field read or written at a wrong offset, or two fields swapped, shows. The
// engine reads it, saves it back byte for byte, and writes the same fields at the same places.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "kernel/qxbkernc.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::CellOffset;

// The values make_reference_base.py writes.
constexpr TObjId kSysObj = MakeObjId(1, 7);
constexpr TObjId kFreeHead = MakeObjId(1, 8);
constexpr TObjId kGOLIndex = MakeObjId(1, 1234);
constexpr TObjId kPrjIndex = MakeObjId(1, 567);
constexpr TObjId kProjectVer = MakeObjId(1, 890);
constexpr std::int32_t kDelObjCount = 3;
constexpr TObjId kReservedId = MakeObjId(2, 33);

Bytes ModelObject() {
  Bytes b(40);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((7 * i + 3) & 0xFF);
  return b;
}

class ReferenceBaseTest : public testing::Test {
 protected:
  void SetUp() override {
    reference_ = qxtest::ReadFileBytes(QX_REFERENCE_BASE);
    ASSERT_EQ(reference_.size(), 32768u);
    qxtest::WriteFileBytes(path_, reference_);
  }
  Bytes Read(TQXB_ph& base, TObjId id, std::uint8_t type, std::uint8_t cls, std::size_t n) {
    Bytes b(n, 0xEE);
    EXPECT_TRUE(base.ReadObj(-1, id, type, cls, b.data(), static_cast<std::int32_t>(n)));
    return b;
  }
  void ExpectDescribed(TQXB_ph& base, TObjId id, std::uint8_t type, std::uint8_t cls,
                       std::int32_t length) {
    std::uint8_t t = 0xFF, c = 0xFF;
    std::int32_t l = -1;
    base.Describe(-1, id, t, c, l);
    EXPECT_EQ(t, type) << ObjIdToText(id);
    EXPECT_EQ(c, cls) << ObjIdToText(id);
    EXPECT_EQ(l, length) << ObjIdToText(id);
  }

  qxtest::TTempDir dir_;
  std::string path_ = dir_.File("reference.qxb");
  Bytes reference_;
};

TEST_F(ReferenceBaseTest, EveryFieldReadsAsLaidOut) {
  TQXB_ph base(path_, DefaultKernelMode);
  base.SetKeyWord("kept");
  ASSERT_TRUE(base.OpenFile());
  EXPECT_EQ(base.PageCount(), 1u);
  const TQXBRoot root = base.ReadRoot();
  EXPECT_EQ(root.SysObjId(), kSysObj);
  EXPECT_EQ(root.FreeHead(), kFreeHead);
  EXPECT_EQ(root.GOLIndex(), kGOLIndex);
  EXPECT_EQ(root.PrjIndex(), kPrjIndex);
  EXPECT_EQ(root.CodedFlags(), 0x80);
  EXPECT_EQ(root.ProjectVerIndex(), kProjectVer);
  EXPECT_EQ(base.FreeHead(), kFreeHead);
  EXPECT_EQ(base.DelObjCount(), kDelObjCount);
  EXPECT_EQ(base.KeyWord(), "kept");  // CodedFlags bit 7 keeps it

  ExpectDescribed(base, MakeObjId(1, 2), 3, 0, 10);
  EXPECT_EQ(Read(base, MakeObjId(1, 2), 3, 0, 10),
            (Bytes{9, 'r', 'e', 'f', 'e', 'r', 'e', 'n', 'c', 'e'}));
  ExpectDescribed(base, MakeObjId(1, 3), otUserObject, 5, 40);
  EXPECT_EQ(Read(base, MakeObjId(1, 3), otUserObject, 5, 40), ModelObject());
  ExpectDescribed(base, MakeObjId(1, 9), 0, 0, 0);  // a continuation cell
  ExpectDescribed(base, MakeObjId(1, 5), otDeleted, 0, 12);
  ExpectDescribed(base, kSysObj, otSystem, 0, 8);
  Bytes sys = Read(base, kSysObj, otSystem, 0, 8);
  EXPECT_EQ(qxtest::GetLe32(sys, 0), static_cast<std::uint32_t>(kDelObjCount));
  EXPECT_EQ(qxtest::GetLe32(sys, 4), kReservedId);
  EXPECT_TRUE(base.CheckInvariants());
}

// Saving the unchanged base rewrites the root and the system object from what the engine read:
// every byte comes back, the reserved id and the root's unused last byte included.
TEST_F(ReferenceBaseTest, SavingItUnchangedGivesItBackByteForByte) {
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    ASSERT_TRUE(base.Save());
    base.CloseFile();
  }
  const Bytes saved = qxtest::ReadFileBytes(path_);
  ASSERT_EQ(saved.size(), reference_.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    ASSERT_EQ(saved[i], reference_[i]) << "byte " << i << " (cell " << (i - 18) / 25 + 1 << ")";
  }
}

// New objects take the free cells in the list's own order, and the counts the engine writes back
// sit at their places.
TEST_F(ReferenceBaseTest, FreeCellsAreTakenInListOrderAndTheCountsAreWrittenInPlace) {
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    for (TObjId expected : {MakeObjId(1, 8), MakeObjId(1, 6), MakeObjId(1, 10), MakeObjId(1, 11)}) {
      TObjId id = NilObjId;
      const std::uint8_t one = 0x31;
      ASSERT_TRUE(base.CreateObj(-1, &one, 3, 0, 1, id));
      EXPECT_EQ(id, expected);
    }
    ASSERT_TRUE(base.DeleteObj(-1, MakeObjId(1, 2), 3, 0));  // kept: the count goes to 4
    ASSERT_TRUE(base.Save());
    base.CloseFile();
  }
  const Bytes saved = qxtest::ReadFileBytes(path_);
  const std::size_t root = CellOffset(1, 1);
  EXPECT_EQ(qxtest::GetLe32(saved, root + 0), kSysObj);
  EXPECT_EQ(qxtest::GetLe32(saved, root + 6), MakeObjId(1, 12));
  EXPECT_EQ(qxtest::GetLe32(saved, root + 10), kGOLIndex);
  EXPECT_EQ(qxtest::GetLe32(saved, root + 14), kPrjIndex);
  EXPECT_EQ(saved[root + 18], 0x80);
  EXPECT_EQ(qxtest::GetLe32(saved, root + 19), kProjectVer);
  EXPECT_EQ(saved[root + 23], 7);
  EXPECT_EQ(saved[root + 24], 0xA5);
  const std::size_t sys = CellOffset(1, 7);
  EXPECT_EQ(saved[sys + 5], otSystem);
  EXPECT_EQ(qxtest::GetLe32(saved, sys + 9), 4u);  // DelObjCount
  EXPECT_EQ(qxtest::GetLe32(saved, sys + 13), kReservedId);
}

// A new base written by the engine with every root field set: each lands at its own offset.
TEST(FormatGolden, EveryRootAndSystemFieldIsWrittenAtItsOffset) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("fields.qxb");
  {
    TQXB_ph creator(path, DefaultKernelMode);
    creator.SetKeyWord("key");
    ASSERT_TRUE(creator.CreateBase(path, "", 1));
  }
  TObjId sysId = NilObjId;
  {
    TQXB_ph base(path, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    TQXBRoot root = base.ReadRoot();
    sysId = root.SysObjId();
    root.SetGOLIndex(kGOLIndex);
    root.SetPrjIndex(kPrjIndex);
    root.SetProjectVerIndex(kProjectVer);
    base.WriteRoot(root);
    for (int i = 0; i < 3; ++i) {
      TObjId id = NilObjId;
      const std::uint8_t one = 0x31;
      ASSERT_TRUE(base.CreateObj(-1, &one, 3, 0, 1, id));
      if (i < 2) {
        ASSERT_TRUE(base.DeleteObj(-1, id, 3, 0));
      }
    }
    ASSERT_TRUE(base.Save());
    base.CloseFile();
  }
  const Bytes file = qxtest::ReadFileBytes(path);
  const std::size_t root = CellOffset(1, 1);
  EXPECT_EQ(qxtest::GetLe32(file, root + 0), sysId);
  EXPECT_NE(qxtest::GetLe32(file, root + 6), 0u);
  EXPECT_EQ(qxtest::GetLe32(file, root + 10), kGOLIndex);
  EXPECT_EQ(qxtest::GetLe32(file, root + 14), kPrjIndex);
  EXPECT_EQ(file[root + 18], 0x80);
  EXPECT_EQ(qxtest::GetLe32(file, root + 19), kProjectVer);
  EXPECT_EQ(file[root + 23], 7);
  const std::size_t sys = CellOffset(PageOfId(sysId), CellOfId(sysId));
  EXPECT_EQ(file[sys + 5], otSystem);
  EXPECT_EQ(qxtest::GetLe32(file, sys + 7) & 0xFFFF, 8u);
  EXPECT_EQ(qxtest::GetLe32(file, sys + 9), 2u);  // DelObjCount
  EXPECT_EQ(qxtest::GetLe32(file, sys + 13), 0u);
}

}  // namespace

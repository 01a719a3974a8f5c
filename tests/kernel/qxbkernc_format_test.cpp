// Golden byte-exact tests of the file format: a new one-page base, the same base after creating
// one 17-byte object, and the cell encodings of short and long heads. The expected bytes are laid
// out here by hand from the format table, independently of the engine's own cell code.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/qxbkernc.h"
#include "platform/file.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::CellOffset;
using qxtest::PutLe;

// The expected file of a new one-page base made without a template and without a keyword.
// The first open of the fresh file finds no system object and makes one at (1,2); CreateBase then
// makes the system object the root names, at (1,3). The free list starts at (1,4).
Bytes NewOnePageBase() {
  Bytes file;
  qxtest::AppendFormattedPage(file, 1, 0);
  std::size_t root = CellOffset(1, 1);
  PutLe(file, root + 0, 0x00030001, 4);  // SysObjId (1,3)
  file[root + 4] = 0;                    // flags
  file[root + 5] = 1;                    // type: otFree
  PutLe(file, root + 6, 0x00040001, 4);  // FreeHead (1,4)
  PutLe(file, root + 10, 0, 4);          // GOLIndex
  PutLe(file, root + 14, 0, 4);          // PrjIndex
  file[root + 18] = 0;                   // CodedFlags
  PutLe(file, root + 19, 0, 4);          // ProjectVerIndex
  file[root + 23] = 7;
  for (std::uint32_t c : {2u, 3u}) {
    std::size_t at = CellOffset(1, c);
    std::fill(file.begin() + at, file.begin() + at + 25, 0);
    file[at + 5] = 17;          // otSystem
    PutLe(file, at + 7, 8, 2);  // length 8: DelObjCount 0, reserved id nil
  }
  return file;
}

class FormatTest : public testing::Test {
 protected:
  qxtest::TTempDir dir_;
  std::string path_ = dir_.File("New.qxb");
};

// A new base has a salt of its own in bytes 3-10 of page 1 (random, so never 0 twice alike):
// checked to be there, then taken into `expected`.
void ExpectSaltAndTakeIt(const Bytes& actual, Bytes& expected) {
  std::uint64_t salt = 0;
  for (int i = 10; i >= 3; --i) salt = salt << 8 | actual[i];
  EXPECT_NE(salt, 0u);
  std::copy(actual.begin() + 3, actual.begin() + 11, expected.begin() + 3);
}

TEST_F(FormatTest, NewOnePageBaseIsByteExact) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.CreateBase(path_, "", 1));
  EXPECT_FALSE(base.IsOpen());
  Bytes actual = qxtest::ReadFileBytes(path_);
  Bytes expected = NewOnePageBase();
  ASSERT_EQ(actual.size(), expected.size());
  ExpectSaltAndTakeIt(actual, expected);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "byte " << i << " (cell " << (i - 18) / 25 + 1 << ")";
  }
  EXPECT_FALSE(platform::FileExists(UndoFileName(path_)));
}

TEST_F(FormatTest, BaseWithOne17ByteObjectIsByteExact) {
  TQXB_ph creator(path_, DefaultKernelMode);
  ASSERT_TRUE(creator.CreateBase(path_, "", 1));
  Bytes data = qxtest::Pattern(17, 0x41);
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    TObjId id = NilObjId;
    ASSERT_TRUE(base.CreateObj(-1, data.data(), 9, 5, 17, id));
    EXPECT_EQ(id, MakeObjId(1, 4));
    ASSERT_TRUE(base.Save());
    base.CloseFile();
  }
  Bytes expected = NewOnePageBase();
  PutLe(expected, CellOffset(1, 1) + 6, 0x00060001, 4);  // FreeHead (1,6)
  std::size_t head = CellOffset(1, 4);
  std::fill(expected.begin() + head, expected.begin() + head + 25, 0);
  PutLe(expected, head + 0, 0x00050001, 4);  // Next (1,5)
  expected[head + 4] = 0;                    // short length form
  expected[head + 5] = 9;                    // type
  expected[head + 6] = 5;                    // class
  PutLe(expected, head + 7, 17, 2);          // length
  std::copy(data.begin(), data.begin() + 16, expected.begin() + head + 9);
  std::size_t cont = CellOffset(1, 5);
  std::fill(expected.begin() + cont, expected.begin() + cont + 25, 0);
  expected[cont + 4] = 1;  // cfContinuation
  expected[cont + 5] = 9;  // the object's type
  expected[cont + 6] = data[16];

  Bytes actual = qxtest::ReadFileBytes(path_);
  ASSERT_EQ(actual.size(), expected.size());
  ExpectSaltAndTakeIt(actual, expected);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "byte " << i << " (cell " << (i - 18) / 25 + 1 << ")";
  }
}

TEST_F(FormatTest, KeywordSetsCodedFlagsAndTemplateKeepsItsProject) {
  std::string tmpl = dir_.File("tmpl.qxb");
  {
    TQXB_ph base(tmpl, DefaultKernelMode);
    ASSERT_TRUE(base.CreateBase(tmpl, "", 2));
    ASSERT_TRUE(base.OpenFile());
    TQXBRoot root = base.ReadRoot();
    root.SetPrjIndex(MakeObjId(2, 7));
    root.SetGOLIndex(MakeObjId(2, 8));
    base.WriteRoot(root);
    ASSERT_TRUE(base.Save());
  }
  TQXB_ph base(path_, DefaultKernelMode);
  base.SetKeyWord("secret");
  ASSERT_TRUE(base.CreateBase(path_, tmpl, 1));
  Bytes file = qxtest::ReadFileBytes(path_);
  ASSERT_EQ(file.size(), 2u * 32768);
  std::size_t root = CellOffset(1, 1);
  EXPECT_EQ(file[root + 18], 0x80);                              // coded
  EXPECT_EQ(qxtest::GetLe32(file, root + 14), MakeObjId(2, 7));  // PrjIndex kept
  EXPECT_EQ(qxtest::GetLe32(file, root + 10), 0u);               // GOLIndex cleared
  EXPECT_EQ(file[root + 23], 7);
  // The keyword survives the open inside CreateBase; a later open of an uncoded base clears it.
  EXPECT_EQ(base.KeyWord(), "secret");
  TQXB_ph plain(tmpl, DefaultKernelMode);
  plain.SetKeyWord("stale");
  ASSERT_TRUE(plain.OpenFile());
  EXPECT_EQ(plain.KeyWord(), "");
  TQXB_ph coded(path_, DefaultKernelMode);
  coded.SetKeyWord("kept");
  ASSERT_TRUE(coded.OpenFile());
  EXPECT_EQ(coded.KeyWord(), "kept");
}

TEST_F(FormatTest, CreateBaseFailures) {
  TQXB_ph base(path_, DefaultKernelMode);
  EXPECT_FALSE(base.CreateBase(path_, dir_.File("missing.qxb"), 1));
  EXPECT_EQ(base.LastErrNo(), ErrNoTemplate);
  EXPECT_FALSE(base.CreateBase(path_, "", 65535));
  EXPECT_EQ(base.LastErrNo(), ErrTooManyPages);
  EXPECT_FALSE(base.CreateBase(dir_.File("nofolder/x.qxb"), "", 1));
  EXPECT_EQ(base.LastErrNo(), ErrCannotOpen);
  // A base that another opener holds is not deleted under it.
  ASSERT_TRUE(base.CreateBase(path_, "", 1));
  TQXB_ph holder(path_, DefaultKernelMode);
  ASSERT_TRUE(holder.OpenFile());
  TQXB_ph other(path_, DefaultKernelMode);
  EXPECT_FALSE(other.CreateBase(path_, "", 3));
  EXPECT_EQ(other.LastErrNo(), ErrCannotOpen);
  EXPECT_EQ(holder.PageCount(), 1u);
  EXPECT_TRUE(platform::FileExists(path_));
}

TEST_F(FormatTest, PageCountsBelowOneCountAsOneAndPagesAreChained) {
  struct Case {
    int asked;
    std::uint32_t pages;
  } cases[] = {{0, 1}, {-5, 1}, {3, 3}};
  for (const Case& c : cases) {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.CreateBase(path_, "", c.asked));
    Bytes file = qxtest::ReadFileBytes(path_);
    ASSERT_EQ(file.size(), c.pages * 32768) << c.asked;
    for (std::uint32_t p = 1; p < c.pages; ++p) {
      // Cell 1310 of page p links to (p+1,1).
      EXPECT_EQ(qxtest::GetLe32(file, CellOffset(p, 1310) + 6), MakeObjId(p + 1, 1));
    }
    EXPECT_EQ(qxtest::GetLe32(file, CellOffset(c.pages, 1310) + 6), 0u);
  }
}

TEST(CellFormat, IdsAndTexts) {
  EXPECT_EQ(MakeObjId(3, 2), 131075u);
  EXPECT_EQ(RootObjId, MakeObjId(1, 1));
  EXPECT_EQ(ObjIdToText(MakeObjId(3, 1310)), "(3,1310)");
  EXPECT_TRUE(IsNilId(0x00050000));  // the cell half is not looked at
  EXPECT_FALSE(IsNilId(MakeObjId(1, 0)));
  EXPECT_EQ(UndoFileName("MODEL.QXB"), "MODEL.QXB.und");
  EXPECT_EQ(PageHeaderSize + CellsPerPage * CellSize, PageSize);
}

TEST(CellFormat, InitPageTable) {
  Bytes page(32768, 0xAB);
  TObjId first = 0;
  TQXB_ph::InitPage(page.data(), 7, first);
  EXPECT_EQ(first, MakeObjId(7, 1));
  EXPECT_EQ(page[0], 7);
  EXPECT_EQ(page[1], 0);
  EXPECT_EQ(page[2], pfListed);
  for (int i = 3; i < 18; ++i) EXPECT_EQ(page[i], 0xAB) << "reserved byte " << i << " untouched";
  for (std::uint32_t c : {1u, 2u, 1309u, 1310u}) {
    std::size_t at = 18 + (c - 1) * 25;
    EXPECT_EQ(qxtest::GetLe32(page, at), 0u);
    EXPECT_EQ(page[at + 4], 0);
    EXPECT_EQ(page[at + 5], otFree);
    EXPECT_EQ(qxtest::GetLe32(page, at + 6), c < 1310 ? MakeObjId(7, c + 1) : 0u);
    for (int i = 10; i < 25; ++i) EXPECT_EQ(page[at + i], 0);
  }
  TQXB_ph::InitPage(page.data(), 1, first);
  EXPECT_EQ(first, MakeObjId(1, 2));  // cell 1 of page 1 is the root
}

TEST_F(FormatTest, LongLengthHeadsFrom65536) {
  struct Case {
    std::int32_t length;
    std::uint8_t flags;
    std::uint32_t cells;  // head + continuations
  } cases[] = {
      {0, 0, 1},
      {16, 0, 1},
      {17, 0, 2},
      {35, 0, 2},
      {36, 0, 3},
      {65535, 0, 1 + 3449},
      {65536, 0x80, 1 + 3449},
      {70000, 0x80, 1 + 3684},
  };
  TQXB_ph creator(path_, DefaultKernelMode);
  ASSERT_TRUE(creator.CreateBase(path_, "", 1));
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  for (const Case& c : cases) {
    Bytes data = qxtest::Pattern(static_cast<std::size_t>(c.length), 3);
    TObjId id;
    ASSERT_TRUE(base.CreateObj(-1, data.data(), 3, 0, c.length, id));
    TQXBCell head = base.GetCell(id);
    EXPECT_EQ(head.Flags(), c.flags) << c.length;
    EXPECT_EQ(TQXB_ph::HeadLength(head), static_cast<std::uint32_t>(c.length));
    if (c.flags != 0) {
      EXPECT_EQ(head.U32(7), static_cast<std::uint32_t>(c.length));
      EXPECT_EQ(0, std::memcmp(head.bytes.data() + 11, data.data(), 14));  // 14 head data bytes
    } else {
      EXPECT_EQ(head.U16(7), static_cast<std::uint16_t>(c.length));
    }
    std::uint32_t cells = 1;
    for (TObjId next = head.Next(); !IsNilId(next); next = base.GetCell(next).Next()) {
      TQXBCell cont = base.GetCell(next);
      EXPECT_EQ(cont.Flags(), cfContinuation);
      EXPECT_EQ(cont.Type(), 3);
      ++cells;
    }
    EXPECT_EQ(cells, c.cells) << c.length;
    Bytes back(data.size() + 3, 0x5A);
    ASSERT_TRUE(base.ReadObj(-1, id, 3, 0, back.data(), static_cast<std::int32_t>(back.size())));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << c.length;
    EXPECT_EQ(back[data.size()], 0x5A);  // bytes past the object are left alone
  }
  EXPECT_TRUE(base.CheckInvariants());
}

TEST_F(FormatTest, UnusedTailOfTheLastCellIsZero) {
  TQXB_ph creator(path_, DefaultKernelMode);
  ASSERT_TRUE(creator.CreateBase(path_, "", 1));
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  Bytes big(40, 0xFF);
  TObjId id;
  ASSERT_TRUE(base.CreateObj(-1, big.data(), 3, 0, 40, id));
  Bytes small(18, 0x11);
  ASSERT_TRUE(base.WriteObj(-1, id, 3, 0, 18, small.data()));
  TQXBCell head = base.GetCell(id);
  TQXBCell cont = base.GetCell(head.Next());
  EXPECT_EQ(cont.bytes[6], 0x11);
  EXPECT_EQ(cont.bytes[7], 0x11);
  for (int i = 8; i < 25; ++i) EXPECT_EQ(cont.bytes[i], 0) << i;
  EXPECT_TRUE(IsNilId(cont.Next()));
}

}  // namespace

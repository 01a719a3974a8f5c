// Object records: read, write, create, delete, describe, the class byte, marks and the access
// check, with the users' undo records and temporary levels seen through a stub user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kernel/qxbkernc.h"
#include "platform/cp1251.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::ErrorOf;
using qxtest::Pattern;
using qxtest::TStubUser;

// Runs the kernel's record operations on a small base file and checks the outcome both through the
// same calls and in the raw cells. SetUp creates a one-page file, opens it and registers stub user
// 42; a test then acts directly, as user -1, or through 42, whose undo records, change flag and
// level calls it can inspect. Create and Read move whole objects in and out, while Chain and
// TypeOf show the cells behind them. Tests that need a special or damaged layout patch cells with
// GetCell and PutCell, so they rely on the cell format: 16 data bytes in a short head, 14 in a
// long one, 19 in a continuation cell. Mode bits, class table, free list and user flags carry over
// from step to step, so the order inside a test matters.
class RecordsTest : public testing::Test {
 protected:
  // Also called again by the free-list test to start each of its cases on a new file. That caller
  // drops base_ first, because the file is created at the same path.
  void SetUp() override {
    TQXB_ph creator(path_, DefaultKernelMode);
    ASSERT_TRUE(creator.CreateBase(path_, "", 1));
    base_ = std::make_unique<TQXB_ph>(path_, DefaultKernelMode);
    ASSERT_TRUE(base_->OpenFile());
    // Class 3 is an ancestor of 5; 7 is unrelated.
    base_->SetClassTable(qxtest::MakeClassTable({{5, {3}}, {6, {5, 3}}}));
    auto stub = std::make_unique<TStubUser>(42);
    user_ = stub.get();
    ASSERT_EQ(base_->AddUser(std::move(stub)), 42);
  }
  // Creates as user -1, so no undo record is made and no change flag is set. A failed creation is
  // reported but does not stop the test.
  TObjId Create(const Bytes& data, std::uint8_t type = 3, std::uint8_t cls = 0) {
    TObjId id = NilObjId;
    EXPECT_TRUE(
        base_->CreateObj(-1, data.data(), type, cls, static_cast<std::int32_t>(data.size()), id));
    return id;
  }
  // Expects success, so reads that should fail call ReadObj themselves. With n above the stored
  // length the tail of the result stays zero.
  Bytes Read(TObjId id, std::size_t n, std::uint8_t type = 3, std::uint8_t cls = 0, int user = -1) {
    Bytes b(n, 0);
    EXPECT_TRUE(base_->ReadObj(user, id, type, cls, b.data(), static_cast<std::int32_t>(n)));
    return b;
  }
  // Follows the links from the head, which is not part of the result. There is no check for loops,
  // so call it before damaging a chain, not after.
  std::vector<TObjId> Chain(TObjId id) {
    std::vector<TObjId> cells;
    for (TObjId c = base_->GetCell(id).Next(); !IsNilId(c); c = base_->GetCell(c).Next()) {
      cells.push_back(c);
    }
    return cells;
  }
  // Goes through Describe, which raises no error for free or continuation cells, so any cell's
  // type can be asked for.
  std::uint8_t TypeOf(TObjId id) {
    std::uint8_t type, cls;
    std::int32_t length;
    base_->Describe(-1, id, type, cls, length);
    return type;
  }

  // Members are built in this order and destroyed in reverse: path_ needs dir_ to exist, and base_
  // goes away before the directory does.
  qxtest::TTempDir dir_;
  std::string path_ = dir_.File("rec.qxb");
  std::unique_ptr<TQXB_ph> base_;
  TStubUser* user_ = nullptr;  // owned by base_
};

// ---- reads -----------------------------------------------------------------------------------

TEST_F(RecordsTest, ReadWithANilPageZeroFillsTheWholeBuffer) {
  Bytes buf(10, 0x55);
  // The low half of an id is the page and the high half the cell, so this is cell 7 of page 0.
  // Such an id gives false instead of an error.
  EXPECT_FALSE(base_->ReadObj(-1, 0x00070000, 3, 0, buf.data(), 10));  // cell half not looked at
  EXPECT_EQ(buf, Bytes(10, 0));
  EXPECT_EQ(base_->LastErrNo(), 0);
}

TEST_F(RecordsTest, ReadCopiesAtMostTheBufferAndLeavesTheRest) {
  const Bytes data = Pattern(100);
  TObjId id = Create(data);
  Bytes buf(8, 0x55);
  EXPECT_TRUE(base_->ReadObj(-1, id, 3, 0, buf.data(), 4));
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), Bytes(data.begin(), data.begin() + 4));
  // The byte just past the requested four keeps its fill, so the requested size limits the copy
  // even when the object is longer.
  EXPECT_EQ(buf[4], 0x55);
  // A size of zero, or a negative one as on the next line, counts as a successful read.
  EXPECT_TRUE(base_->ReadObj(-1, id, 3, 0, buf.data(), 0));
  EXPECT_TRUE(base_->ReadObj(-1, id, 3, 0, buf.data(), -3));
}

// Every read whose wanted part fits in the head, and the first ones past it, for a short head
// (16 data bytes) and a long one (14): the bytes asked for, and not one more, land in the buffer.
TEST_F(RecordsTest, ReadsAroundTheHeadsSizeCopyExactlyTheBytesAskedFor) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                   std::size_t{5}, std::size_t{7}, std::size_t{8},
                                   std::size_t{12}, std::size_t{15}, std::size_t{16},
                                   std::size_t{17}, std::size_t{20}, std::size_t{70000}}) {
    const Bytes data = Pattern(length);
    const TObjId id = Create(data);
    // Going two past the length covers reads longer than the object. The cap of 24 still passes
    // both head sizes, 16 and 14, so the 70000-byte object is also read into its first
    // continuation cell.
    for (std::size_t asked = 0; asked <= std::min<std::size_t>(length + 2, 24); ++asked) {
      SCOPED_TRACE("length " + std::to_string(length) + ", asked " + std::to_string(asked));
      // Eight guard bytes follow the requested size; together with any bytes beyond the object's
      // end they must keep the value 0xA5.
      Bytes buf(asked + 8, 0xA5);
      ASSERT_TRUE(base_->ReadObj(-1, id, 3, 0, buf.data(), static_cast<std::int32_t>(asked)));
      // For length 5 and asked 7, five bytes are copied and the remaining ten of the 15-byte
      // buffer stay untouched.
      const std::size_t n = std::min(asked, length);
      EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), Bytes(data.begin(), data.begin() + n));
      EXPECT_EQ(Bytes(buf.begin() + n, buf.end()), Bytes(buf.size() - n, 0xA5));
    }
  }
}

TEST_F(RecordsTest, AccessCheckTable) {
  // Thirty bytes put 16 in the head and 14 in one continuation cell, which the last row of the
  // table needs as its target.
  TObjId model = Create(Pattern(30), otUserObject, 5);
  TObjId ext = Create(Pattern(8), otExtObj, 0);
  TObjId plain = Create(Pattern(8), 14, 0);
  TObjId deleted = Create(Pattern(8), 14, 0);
  // The default mode keeps deleted heads, so the id still leads to a cell and the read can report
  // a deleted object.
  ASSERT_TRUE(base_->DeleteObj(-1, deleted, 14, 0));
  TObjId placeholder = Create({}, otPlaceholder, 0);
  // The last row gets its class after the table, by index 13. Adding or removing a row before it
  // means changing that index too.
  struct Case {
    const char* what;
    TObjId id;
    std::uint8_t type, cls;
    int error;  // 0 passes, -1 ExtObjReading
  } cases[] = {
      {"own class", model, otUserObject, 5, 0},
      {"ancestor class", model, otUserObject, 3, 0},
      {"foreign class", model, otUserObject, 7, ErrAccessDenied},
      {"descendant class", model, otUserObject, 6, ErrAccessDenied},
      {"wrong type", model, 14, 5, ErrWrongObjType},
      {"external reference as another type", ext, 14, 0, -1},
      {"external reference as itself", ext, otExtObj, 0, 0},
      {"class byte of other types is not checked", plain, 14, 99, 0},
      {"kept deleted", deleted, 14, 0, ErrObjectDeleted},
      {"placeholder matches any type", placeholder, 14, 0, 0},
      {"id outside the file", MakeObjId(2, 1), 14, 0, ErrInvalidObjId},
      {"cell 0", MakeObjId(1, 0), 14, 0, ErrInvalidObjId},
      {"cell 1311", MakeObjId(1, 1311), 14, 0, ErrInvalidObjId},
      {"continuation cell", Chain(model)[0], otUserObject, 0, ErrNotHeadCell},
  };
  // A continuation cell carries data in its class byte; address it with that byte as class.
  cases[13].cls = base_->GetCell(Chain(model)[0]).Class();
  for (const Case& c : cases) {
    Bytes buf(40);
    // Stays 0 when the read returns normally, so a passing row and an error number are compared in
    // the same way. The external reference throws a type of its own and is mapped to -1.
    int got = 0;
    try {
      base_->ReadObj(-1, c.id, c.type, c.cls, buf.data(), 40);
    } catch (const QXB_Error& e) {
      got = e.Number();
    } catch (const TqxbExtObjException& e) {
      EXPECT_STREQ(e.what(), "ExtObjReading");
      got = -1;
    }
    EXPECT_EQ(got, c.error) << c.what;
  }
}

TEST_F(RecordsTest, AForeignClassFailsAReadInSystemModeToo) {
  TObjId model = Create(Pattern(30), otUserObject, 5);
  base_->SetMode(base_->Mode() | bmSystem);
  Bytes buf(30);
  EXPECT_EQ(ErrorOf([&] { base_->ReadObj(-1, model, otUserObject, 7, buf.data(), 30); }),
            ErrAccessDenied);
  // In system mode the bare check answers false for a foreign class, while the read above still
  // turns this into an error. Outside system mode the check itself raises, as the next assertion
  // shows.
  EXPECT_FALSE(base_->CheckAccess(otUserObject, 5, otUserObject, 7));
  base_->SetMode(base_->Mode() & ~bmSystem);
  EXPECT_EQ(ErrorOf([&] { base_->CheckAccess(otUserObject, 5, otUserObject, 7); }),
            ErrAccessDenied);
  // Without a class table no class has ancestors.
  base_->SetClassTable(nullptr);
  // Class 3 was an ancestor of 5 until the table was removed; now only the class itself matches.
  EXPECT_TRUE(base_->IsForeignClass(otUserObject, 5, 3));
  // Type 14 has no class check, so differing classes are not foreign to each other even without a
  // table.
  EXPECT_FALSE(base_->IsForeignClass(14, 5, 3));
}

TEST_F(RecordsTest, DamagedChainsGiveKernelErrors) {
  struct Case {
    const char* what;
    std::function<void(TObjId head, const std::vector<TObjId>& chain)> damage;
    int error;
  } cases[] = {
      {"chain cut short",
       [&](TObjId, const std::vector<TObjId>& chain) {
         // Only the head and one continuation stay reachable, 16 + 19 = 35 of the 80 bytes, so the
         // read runs out of cells before the stated length.
         TQXBCell c = base_->GetCell(chain[0]);
         c.SetNext(NilObjId);
         base_->PutCell(chain[0], c);
       },
       ErrChainTooShort},
      {"next cell is a free cell",
       [&](TObjId, const std::vector<TObjId>& chain) {
         TQXBCell c = base_->GetCell(chain[0]);
         // Cell 1300 lies far beyond the few cells this test uses, so it is still on the free
         // list.
         c.SetNext(MakeObjId(1, 1300));
         base_->PutCell(chain[0], c);
       },
       ErrBrokenChain},
      {"next cell is another object's head",
       [&](TObjId head, const std::vector<TObjId>&) {
         TObjId other = Create(Pattern(5));
         TQXBCell c = base_->GetCell(head);
         // The other object's cell has the right type, 3, but it is a head and not a continuation,
         // and that is what the read must notice.
         c.SetNext(other);
         base_->PutCell(head, c);
       },
       ErrBrokenChain},
      {"continuation of another type",
       [&](TObjId, const std::vector<TObjId>& chain) {
         TQXBCell c = base_->GetCell(chain[1]);
         // The link is intact and the cell is a continuation; only its type differs from the
         // head's 3. That gives an access error rather than a broken chain.
         c.SetType(4);
         base_->PutCell(chain[1], c);
       },
       ErrAccessDenied},
      {"next id outside the file",
       [&](TObjId, const std::vector<TObjId>& chain) {
         TQXBCell c = base_->GetCell(chain[1]);
         // The file has far fewer than 40 pages, so the link fails on the id itself before a cell
         // is looked at.
         c.SetNext(MakeObjId(40, 1));
         base_->PutCell(chain[1], c);
       },
       ErrInvalidObjId},
      {"chain loops back on itself",
       [&](TObjId, const std::vector<TObjId>& chain) {
         TQXBCell c = base_->GetCell(chain[1]);
         // The read visits chain[0], chain[1], chain[0], chain[1]: 16 + 4 * 19 = 92 bytes, enough
         // for 80. The length ends the walk, not the nil link.
         c.SetNext(chain[0]);
         base_->PutCell(chain[1], c);
       },
       0},  // a loop of continuations reads to the length and stops
  };
  for (const Case& c : cases) {
    // Each row gets a new object. Eighty bytes need four continuation cells, since 16 + 3 * 19 is
    // only 73, so chain[0] and chain[1] both have a successor to cut or redirect.
    TObjId id = Create(Pattern(80));
    // Chain runs while the links are still whole; the damage is applied only after the list has
    // been collected.
    c.damage(id, Chain(id));
    Bytes buf(80);
    EXPECT_EQ(ErrorOf([&] { base_->ReadObj(-1, id, 3, 0, buf.data(), 80); }), c.error) << c.what;
    // Writing and deleting a damaged object stop with an error too, never hang.
    ErrorOf([&] { base_->WriteObj(-1, id, 3, 0, 200, Pattern(200).data()); });
    // The returned number is dropped because the rows may fail differently here. What counts is
    // that the call comes back.
    ErrorOf([&] { base_->DeleteObj(-1, id, 3, 0); });
  }
}

// A read copies a chain in runs of consecutive cells: every way a run can end (at the chain's last
// cell, at a link elsewhere, at the page's last cell) reads the object whole, and so does a read
// that stops inside a cell or on a cell's end.
TEST_F(RecordsTest, ChainsReadBackWhereverTheirCellsLie) {
  // Cells of page 1 from cell 1200 on, then the first ones of page 2.
  std::vector<TObjId> cells;
  // Taking the cells with AllocCell removes them from the free list, so the chains written by hand
  // below cannot collide with free-list links. Lower cells of page 1 are taken as well but not
  // collected.
  while (cells.size() < 1400) {
    const TObjId id = base_->AllocCell();
    if (PageOfId(id) == 2 || CellOfId(id) >= 1200) cells.push_back(id);
  }
  auto at = [&](std::uint32_t page, std::uint32_t cell) { return MakeObjId(page, cell); };
  struct Case {
    const char* what;
    std::vector<TObjId> chain;  // head first
  } cases[] = {
      {"consecutive, over the page's end",
       {at(1, 1300), at(1, 1301), at(1, 1302), at(1, 1303), at(1, 1304), at(1, 1305), at(1, 1306),
        at(1, 1307), at(1, 1308), at(1, 1309), at(1, 1310), at(2, 1), at(2, 2), at(2, 3)}},
      {"a jump inside the run",
       {at(1, 1200), at(1, 1201), at(1, 1202), at(1, 1203), at(1, 1250), at(1, 1251), at(1, 1252)}},
      {"a jump to the last cell", {at(1, 1210), at(1, 1211), at(1, 1212), at(1, 1213), at(2, 40)}},
      {"every cell before the one it follows",
       {at(1, 1240), at(1, 1239), at(1, 1238), at(1, 1237), at(1, 1236), at(1, 1235)}},
      {"the run ends on the page's last cell", {at(2, 60), at(1, 1308), at(1, 1309), at(1, 1310)}},
  };
  for (const Case& c : cases) {
    const std::size_t conts = c.chain.size() - 1;
    for (std::size_t tail : {1u, 7u, 19u}) {  // bytes in the last cell
      // The first row has 13 continuations; with a tail of 7 its length is 16 + 12 * 19 + 7 = 251.
      const std::size_t length = 16 + (conts - 1) * 19 + tail;
      const Bytes data = Pattern(length, static_cast<std::uint8_t>(tail));
      TQXBCell head;
      head.SetType(3);
      // A short head keeps a 16-bit length at byte 7 and its data from byte 9, which leaves
      // exactly 16 bytes of the 25-byte cell.
      head.SetU16(7, static_cast<std::uint16_t>(length));
      std::memcpy(head.bytes.data() + 9, data.data(), 16);
      head.SetNext(c.chain[1]);
      base_->PutCell(c.chain[0], head);
      for (std::size_t i = 1; i <= conts; ++i) {
        TQXBCell cell;
        // Without this flag the read would take the cell for another object's head and report a
        // broken chain.
        cell.SetFlags(cfContinuation);
        cell.SetType(3);
        // The second continuation, i = 2, starts at data byte 16 + 19 = 35.
        const std::size_t from = 16 + (i - 1) * 19;
        std::memcpy(cell.bytes.data() + 6, data.data() + from,
                    std::min<std::size_t>(19, length - from));
        // The last cell must end in a nil link; the others follow the table's order, which need
        // not be the order of the cells in the page.
        cell.SetNext(i < conts ? c.chain[i + 1] : NilObjId);
        base_->PutCell(c.chain[i], cell);
      }
      EXPECT_EQ(Read(c.chain[0], length), data) << c.what << ", " << tail;
      // Longer buffers keep their tail; shorter ones stop inside a cell or on its end.
      Bytes longer = Read(c.chain[0], length + 30);
      EXPECT_EQ(Bytes(longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(length)), data)
          << c.what << ", " << tail;
      // Length - 1 stops one byte before the object's end, 35 on the end of the first
      // continuation, and 40 five bytes into the second. The shortest object here has 74 bytes, so
      // all three sizes lie within the data.
      for (std::size_t n : {length - 1, std::size_t{16 + 19}, std::size_t{16 + 19 + 5}}) {
        EXPECT_EQ(Read(c.chain[0], n),
                  Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)))
            << c.what << ", " << tail << ", " << n;
      }
    }
  }
  // A link from the page's last cell to a cell past it is damage, not a read past the page.
  TQXBCell head = base_->GetCell(at(2, 60));
  // The last row's chain is still in place: a head and three continuations hold 16 + 57 = 73
  // bytes, so reading 100 must follow the link out of cell 1310.
  head.SetU16(7, 100);  // more than the cells up to the page's end hold
  base_->PutCell(at(2, 60), head);
  TQXBCell last = base_->GetCell(at(1, 1310));
  // Numerically 1311 follows 1310, so a run extended by cell number alone would walk off the page.
  // The read must check the page's limit as well.
  last.SetNext(at(1, 1311));
  base_->PutCell(at(1, 1310), last);
  Bytes buf(100);
  EXPECT_EQ(ErrorOf([&] { base_->ReadObj(-1, at(2, 60), 3, 0, buf.data(), 100); }),
            ErrInvalidObjId);
}

// A creation takes its cells from the free list in its order, whatever its shape: a fresh run, a
// list with cells freed out of order in front, a list that ends inside the object (a page is
// added), and the page's last cell in the middle of the object.
TEST_F(RecordsTest, CreationTakesTheFreeListInItsOrderWhateverItsShape) {
  auto at = [&](std::uint32_t page, std::uint32_t cell) { return MakeObjId(page, cell); };
  struct Case {
    const char* what;
    std::size_t used;            // cells taken (and kept) before the shaping
    std::vector<TObjId> freed;   // then freed in this order (the last one is taken first)
    std::size_t length;         // bytes of the created object
  } cases[] = {
      {"a fresh run", 0, {}, 2048},
      {"cells freed out of order in front", 200, {at(1, 50), at(1, 7), at(1, 8), at(1, 120)}, 2048},
      {"the list ends inside the object", 1305, {}, 2048},
      {"the page's last cell inside the object", 1290, {}, 700},
      {"one cell of data past the head", 0, {}, 16 + 19},
      {"a long object over pages", 10, {at(1, 9)}, 70000},
  };
  for (const Case& c : cases) {
    // The old base has to go before SetUp creates the file again. This also gives each row a full
    // free list and a new stub user.
    base_.reset();
    SetUp();
    std::vector<TObjId> kept;
    for (std::size_t i = 0; i < c.used; ++i) kept.push_back(base_->AllocCell());
    for (TObjId id : c.freed) {
      TQXBCell cell = base_->GetCell(id);
      cell.SetType(3);  // a cell in use, so that it may be freed
      base_->PutCell(id, cell);
      // Freeing pushes the cell on the front, so the row's cells come back in reverse: 120, 8, 7,
      // 50.
      base_->FreeCell(id);
    }
    // The cells the object must take: the free list from its head, in order.
    const std::size_t cellsNeeded =
        c.length >= kLongLengthFrom ? 1 + (c.length - 14 + 18) / 19 : 1 + (c.length - 16 + 18) / 19;
    // The order is read from the free list before the creation, which consumes it. The count
    // rounds up: 2048 bytes need 1 + (2032 + 18) / 19 = 108 cells, and 70000 bytes need 1 + (69986
    // + 18) / 19 = 3685.
    std::vector<TObjId> expected;
    for (TObjId id = base_->FreeHead(); !IsNilId(id) && expected.size() < cellsNeeded;
         id = base_->GetCell(id).FreeLink()) {
      expected.push_back(id);
    }
    // Past the list's end, the cells of new pages in order.
    for (std::uint32_t page = base_->PageCount() + 1, cell = 1; expected.size() < cellsNeeded;) {
      // Reached only when the list held too few cells. The new pages are expected directly after
      // the current last one, each handing out cells 1 to 1310 in order.
      expected.push_back(at(page, cell));
      if (++cell > CellsPerPage) {
        ++page;
        cell = 1;
      }
    }
    const Bytes data = Pattern(c.length, 9);
    const TObjId id = Create(data);
    std::vector<TObjId> chain{id};
    for (TObjId cell : Chain(id)) chain.push_back(cell);
    EXPECT_EQ(chain, expected) << c.what;
    EXPECT_EQ(Read(id, c.length), data) << c.what;
    // The last cell came off the free list with a link to the next free one, so that link must
    // have been replaced by nil.
    EXPECT_EQ(base_->GetCell(chain.back()).Next(), NilObjId) << c.what;
    EXPECT_TRUE(base_->CheckInvariants()) << c.what;
    // The free list goes on from where the object stopped.
    const TObjId next = Create(Pattern(100, 4));
    EXPECT_EQ(Read(next, 100), Pattern(100, 4)) << c.what;
    EXPECT_EQ(Read(id, c.length), data) << c.what;
    EXPECT_TRUE(base_->CheckInvariants()) << c.what;
    ASSERT_TRUE(base_->Save()) << c.what;
  }
}

TEST_F(RecordsTest, AStatedLengthBeyondTheFileIsDamage) {
  TObjId id = Create(Pattern(40));
  TQXBCell head = base_->GetCell(id);
  // The flag widens the length at byte 7 from two bytes to four and moves the data start from 9 to
  // 11. The stored bytes no longer line up, so this test looks at errors and not at contents.
  head.SetFlags(cfLongLength);
  head.SetU32(7, 0x7FFF0000);  // far more than a one-page file can hold
  base_->PutCell(id, head);
  user_->recording = true;  // the undo record would need the whole object
  EXPECT_EQ(ErrorOf([&] { base_->DeleteObj(42, id, 3, 0); }), ErrChainTooShort);
  EXPECT_EQ(ErrorOf([&] { base_->WriteObj(42, id, 3, 0, 4, Pattern(4).data()); }),
            ErrChainTooShort);
  // The length is rejected before an undo record is handed to the user, for the delete as well as
  // for the write.
  EXPECT_TRUE(user_->records.empty());
  Bytes small(8);
  EXPECT_TRUE(base_->ReadObj(-1, id, 3, 0, small.data(), 8));  // a short read still works
}

TEST_F(RecordsTest, ErrorTextNamesFileNumberAndObject) {
  Bytes buf(4);
  try {
    // The base has one page, so page 3 does not exist although 1310 is a valid cell number.
    base_->ReadObj(-1, MakeObjId(3, 1310), 3, 0, buf.data(), 4);
    FAIL();
  } catch (const QXB_Error& e) {
    EXPECT_EQ(std::string(e.what()), path_ + ": qxb_Error 54 at (3,1310)");
  }
  EXPECT_EQ(base_->LastErrNo(), 54);
  EXPECT_EQ(base_->ErrObj(), MakeObjId(3, 1310));
  // A successful operation clears the error object.
  TObjId id = Create(Pattern(4));
  Read(id, 4);
  EXPECT_EQ(base_->ErrObj(), NilObjId);
  // Codes of 50 and below get 50 added.
  EXPECT_EQ(ErrorOf([&] { base_->Error(4); }), 54);
}

// ---- writes ----------------------------------------------------------------------------------

TEST_F(RecordsTest, RewritesReuseTheChainInOrderAndFreeTheSurplus) {
  TObjId id = Create(Pattern(100));
  std::vector<TObjId> chain = Chain(id);
  ASSERT_EQ(chain.size(), 5u);  // 16 + 19*5 >= 100
  // Forty bytes need two continuations, since 16 + 19 = 35 is too few. The first two cells stay in
  // place and the other three are freed.
  ASSERT_TRUE(base_->WriteObj(-1, id, 3, 0, 40, Pattern(40, 2).data()));
  std::vector<TObjId> shorter = Chain(id);
  EXPECT_EQ(shorter, std::vector<TObjId>(chain.begin(), chain.begin() + 2));
  for (std::size_t i = 2; i < chain.size(); ++i) EXPECT_EQ(TypeOf(chain[i]), otFree);
  // Ten bytes fit in the head, so the whole chain is given up.
  ASSERT_TRUE(base_->WriteObj(-1, id, 3, 0, 10, Pattern(10, 3).data()));
  EXPECT_TRUE(Chain(id).empty());
  ASSERT_TRUE(base_->WriteObj(-1, id, 3, 0, 100, Pattern(100, 4).data()));
  // The five cells come from the free list again, so only their number is checked and not which
  // ones they are.
  EXPECT_EQ(Chain(id).size(), 5u);
  EXPECT_EQ(Read(id, 100), Pattern(100, 4));
  EXPECT_TRUE(base_->CheckInvariants());
}

TEST_F(RecordsTest, ALengthZeroWriteKeepsTheOldChainLinked) {
  TObjId id = Create(Pattern(50));
  std::vector<TObjId> chain = Chain(id);
  // With length zero no data is read, so a null pointer is accepted.
  ASSERT_TRUE(base_->WriteObj(-1, id, 3, 0, 0, nullptr));
  // The length and the chain disagree on purpose here: the object is empty but still holds two
  // cells, which a later write or delete has to deal with.
  EXPECT_EQ(Chain(id), chain);
  std::uint8_t type, cls;
  std::int32_t length;
  base_->Describe(-1, id, type, cls, length);
  EXPECT_EQ(length, 0);
  ASSERT_TRUE(base_->WriteObj(-1, id, 3, 0, 30, Pattern(30, 8).data()));  // reuses it
  // Thirty bytes need one continuation, so the first old cell is reused and the second is freed.
  EXPECT_EQ(Chain(id), std::vector<TObjId>(chain.begin(), chain.begin() + 1));
  base_->SetMode(base_->Mode() & ~bmKeepDeleted);
  ASSERT_TRUE(base_->DeleteObj(-1, id, 3, 0));
  // The first cell is freed by this delete; the second was already freed by the 30-byte write.
  for (TObjId c : chain) EXPECT_EQ(TypeOf(c), otFree);
  EXPECT_TRUE(base_->CheckInvariants());
}

TEST_F(RecordsTest, WriteThroughAnAncestorReplacesAPrefix) {
  TObjId id = Create(Pattern(40, 1), otUserObject, 5);
  Bytes prefix(12, 0xAA);
  // Class 3 is an ancestor of 5, so the 12 bytes replace only the front of the object. Class 5 and
  // length 40 must both survive, unlike in a write with the object's own class, which sets a new
  // length.
  ASSERT_TRUE(base_->WriteObj(42, id, otUserObject, 3, 12, prefix.data()));
  std::uint8_t type, cls;
  std::int32_t length;
  base_->Describe(-1, id, type, cls, length);
  EXPECT_EQ(cls, 5);
  EXPECT_EQ(length, 40);
  Bytes expected = Pattern(40, 1);
  std::fill(expected.begin(), expected.begin() + 12, 0xAA);
  EXPECT_EQ(Read(id, 40, otUserObject, 5), expected);
  // More bytes than the stored object holds: refused, the object unchanged.
  EXPECT_EQ(ErrorOf([&] { base_->WriteObj(42, id, otUserObject, 3, 41, Pattern(41).data()); }),
            ErrLengthOverflow);
  EXPECT_EQ(Read(id, 40, otUserObject, 5), expected);
}

TEST_F(RecordsTest, AWriteWithAForeignClassChangesTheClassInSystemModeOnly) {
  TObjId id = Create(Pattern(20), otUserObject, 5);
  EXPECT_EQ(ErrorOf([&] { base_->WriteObj(42, id, otUserObject, 7, 20, Pattern(20, 2).data()); }),
            ErrAccessDenied);
  base_->SetMode(base_->Mode() | bmSystem);
  // The same call as above now succeeds and stores class 7 along with the data. Reads have no such
  // exception: a foreign class fails there in system mode too.
  ASSERT_TRUE(base_->WriteObj(42, id, otUserObject, 7, 20, Pattern(20, 2).data()));
  std::uint8_t type, cls;
  std::int32_t length;
  base_->Describe(-1, id, type, cls, length);
  EXPECT_EQ(cls, 7);
  EXPECT_EQ(Read(id, 20, otUserObject, 7), Pattern(20, 2));
}

TEST_F(RecordsTest, WriteRefusals) {
  TObjId id = Create(Pattern(30));
  TObjId cont = Chain(id)[0];
  // Cell (1,3) in the last row is the system object, so type 3 does not match it. The object
  // created above needs its 30 bytes to have a continuation cell for the fifth row.
  struct Case {
    const char* what;
    TObjId target;
    std::int32_t length;
    int user;
    int error;
  } cases[] = {
      {"length above the largest", id, 0x7FFFFFFF, -1, ErrObjectTooLarge},
      {"negative length", id, -1, -1, ErrObjectTooLarge},
      {"free cell, direct", MakeObjId(1, 1000), 4, -1, ErrAccessDenied},
      {"the root cell", RootObjId, 4, -1, ErrAccessDenied},
      {"continuation cell", cont, 4, -1, ErrNotHeadCell},
      {"outside the file", MakeObjId(9, 9), 4, -1, ErrInvalidObjId},
      {"wrong type through a user", MakeObjId(1, 3), 4, 42, ErrWrongObjType},
  };
  // Only 40 bytes stand behind a row that states 0x7FFFFFFF, so the length must be refused before
  // any data is touched.
  Bytes data = Pattern(40);
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { base_->WriteObj(c.user, c.target, 3, 0, c.length, data.data()); }),
              c.error)
        << c.what;
  }
  // The refused writes must leave the free list and the chains consistent.
  EXPECT_TRUE(base_->CheckInvariants());
  TObjId created;
  EXPECT_EQ(ErrorOf([&] { base_->CreateObj(-1, data.data(), 3, 0, -5, created); }),
            ErrObjectTooLarge);
}

// ---- delete ----------------------------------------------------------------------------------

TEST_F(RecordsTest, KeepDeletedKeepsTheHeadAndFreesTheChain) {
  TObjId id = Create(Pattern(60), 14, 3);
  std::vector<TObjId> chain = Chain(id);
  ASSERT_TRUE(base_->DeleteObj(42, id, 14, 3));
  std::uint8_t type, cls;
  std::int32_t length;
  base_->Describe(-1, id, type, cls, length);
  // Describe reports a deleted head with class 0 although the cell still holds 3, as the raw look
  // below shows.
  EXPECT_EQ(type, otDeleted);
  EXPECT_EQ(cls, 0);
  // The length stays at 60 even though the three continuation cells are gone, so for a deleted
  // head it no longer says how much data can be read.
  EXPECT_EQ(length, 60);
  TQXBCell head = base_->GetCell(id);
  EXPECT_EQ(head.Class(), 3);  // the class byte stays in the cell
  EXPECT_TRUE(IsNilId(head.Next()));
  for (TObjId c : chain) EXPECT_EQ(TypeOf(c), otFree);
  EXPECT_EQ(base_->DelObjCount(), 1);
  Bytes buf(60);
  EXPECT_EQ(ErrorOf([&] { base_->ReadObj(-1, id, 14, 3, buf.data(), 60); }), ErrObjectDeleted);
  EXPECT_EQ(ErrorOf([&] { base_->DeleteObj(-1, id, 14, 3); }), ErrObjectDeleted);
  // The count reaches the file at save.
  ASSERT_TRUE(base_->Save());
  base_->CloseFile();
  ASSERT_TRUE(base_->OpenFile());
  // The file was closed and opened again in between, so this value comes from the saved base and
  // not from memory.
  EXPECT_EQ(base_->DelObjCount(), 1);
}

TEST_F(RecordsTest, DeleteWithoutKeepFreesHeadThenChainInOrder) {
  base_->SetMode(base_->Mode() & ~bmKeepDeleted);
  TObjId id = Create(Pattern(40));
  std::vector<TObjId> chain = Chain(id);
  ASSERT_EQ(chain.size(), 2u);
  ASSERT_TRUE(base_->DeleteObj(-1, id, 3, 0));
  // Freed cells are pushed on the front: the last freed is taken first.
  EXPECT_EQ(base_->AllocCell(), chain[1]);
  EXPECT_EQ(base_->AllocCell(), chain[0]);
  EXPECT_EQ(base_->AllocCell(), id);
  // Page half 0 raises an error for a delete, whereas a read or a class change with such an id
  // just returns false.
  EXPECT_EQ(ErrorOf([&] { base_->DeleteObj(-1, 0x00050000, 3, 0); }), ErrInvalidObjId);
  EXPECT_EQ(ErrorOf([&] { base_->DeleteObj(-1, RootObjId, otFree, 0); }), ErrAccessDenied);
}

// ---- describe, class byte ----------------------------------------------------------------------

TEST_F(RecordsTest, DescribeNeverRaises) {
  TObjId id = Create(Pattern(30), otUserObject, 5);
  // A continuation cell describes as all zeros, while nil and an id outside the file give
  // otInvalid. Cell (1,3) is the system object with its 8 bytes.
  struct Case {
    TObjId id;
    std::uint8_t type, cls;
    std::int32_t length;
  } cases[] = {
      {id, otUserObject, 5, 30},          {Chain(id)[0], 0, 0, 0},
      {MakeObjId(7, 1), otInvalid, 0, 0}, {NilObjId, otInvalid, 0, 0},
      {MakeObjId(1, 3), otSystem, 0, 8},
  };
  for (const Case& c : cases) {
    // Preset to 99, which no row expects, so an output that Describe leaves unset shows up.
    std::uint8_t type = 99, cls = 99;
    std::int32_t length = 99;
    EXPECT_NO_THROW(base_->Describe(-1, c.id, type, cls, length));
    EXPECT_EQ(type, c.type) << ObjIdToText(c.id);
    EXPECT_EQ(cls, c.cls) << ObjIdToText(c.id);
    EXPECT_EQ(length, c.length) << ObjIdToText(c.id);
  }
}

TEST_F(RecordsTest, ChangeUserDescrActsOnLiveHeadsOnly) {
  TObjId live = Create(Pattern(30), otUserObject, 5);
  TObjId deleted = Create(Pattern(5));
  ASSERT_TRUE(base_->DeleteObj(-1, deleted, 3, 0));
  TObjId placeholder = Create({}, otPlaceholder, 0);
  struct Case {
    const char* what;
    TObjId id;
    int error;
  } cases[] = {
      {"free cell", MakeObjId(1, 1200), ErrAccessDenied},
      {"root cell", RootObjId, ErrAccessDenied},
      {"continuation", Chain(live)[0], ErrNotHeadCell},
      {"deleted head", deleted, ErrAccessDenied},
      {"placeholder", placeholder, ErrAccessDenied},
      {"outside the file", MakeObjId(5, 5), ErrInvalidObjId},
  };
  Bytes before = qxtest::ReadFileBytes(path_);
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { base_->ChangeUserDescr(42, c.id, 9); }), c.error) << c.what;
  }
  EXPECT_TRUE(base_->CheckInvariants());
  EXPECT_FALSE(base_->ChangeUserDescr(42, 0x00030000, 9));  // page half 0: quietly false
  // Cleared first, so that the flag checked below can only come from the class change.
  user_->SetChanged(false);
  EXPECT_TRUE(base_->ChangeUserDescr(42, live, 9));
  EXPECT_EQ(base_->GetCell(live).Class(), 9);
  EXPECT_FALSE(user_->Changed());  // the change flag is not set by a class change
  user_->inLevel = true;
  // The same live object was accepted a moment ago; being inside a level is enough for the
  // refusal.
  EXPECT_EQ(ErrorOf([&] { base_->ChangeUserDescr(42, live, 5); }), ErrAccessDenied);
}

// ---- marks -----------------------------------------------------------------------------------

TEST_F(RecordsTest, MarksInSystemModeAreHiddenFromEveryRead) {
  TObjId id = Create(Pattern(20), otUserObject, 5);
  // Marks need system mode, and without it the call fails before the type byte is changed.
  EXPECT_EQ(ErrorOf([&] { base_->MarkObj(42, id, 0x20); }), ErrNotAllowed);
  base_->SetMode(base_->Mode() | bmSystem);
  base_->MarkObj(42, id, 0x20 | 0x40 | 0x07);  // the low bits are the type: never touched
  EXPECT_TRUE(base_->IsMarked(42, id, 0x20));
  EXPECT_TRUE(base_->IsMarked(42, id, 0x60));
  EXPECT_FALSE(base_->IsMarked(42, id, 0x80));
  EXPECT_EQ(base_->GetCell(id).Type(), otUserObject);
  user_->inLevel = true;
  // Inside a level marks are refused even in system mode, so the level is left again before the
  // test goes on.
  EXPECT_EQ(ErrorOf([&] { base_->IsMarked(42, id, 0x20); }), ErrNotAllowed);
  user_->inLevel = false;
  // Outside system mode the marked object reads and describes as its plain type.
  base_->SetMode(base_->Mode() & ~bmSystem);
  EXPECT_EQ(Read(id, 20, otUserObject, 5), Pattern(20));
  EXPECT_EQ(TypeOf(id), otUserObject);
  base_->SetMode(base_->Mode() | bmSystem);
  base_->UnMarkObj(42, id, 0x20);
  EXPECT_FALSE(base_->IsMarked(42, id, 0x20));
  // Clearing one mark bit leaves the other one set.
  EXPECT_TRUE(base_->IsMarked(42, id, 0x40));
  EXPECT_EQ(user_->records.size(), 0u);  // marks are never undone
}

// ---- users: undo records, change flags, temporary levels, exclusive mode
// -------------------------

TEST_F(RecordsTest, UndoRecordsHoldWhatEachChangeReverses) {
  user_->recording = true;
  TObjId id;
  Bytes first = Pattern(30, 1);
  ASSERT_TRUE(base_->CreateObj(42, first.data(), 14, 2, 30, id));
  // The object shrinks from 30 to 5 bytes, so the undo record must hold the complete old contents
  // and not just the part written over.
  ASSERT_TRUE(base_->WriteObj(42, id, 14, 2, 5, Pattern(5, 2).data()));
  ASSERT_TRUE(base_->ChangeUserDescr(42, id, 6));
  ASSERT_TRUE(base_->DeleteObj(42, id, 14, 6));
  // One record for each change, in the order of the calls; the checks below depend on that order.
  ASSERT_EQ(user_->records.size(), 4u);
  const auto& r = user_->records;
  EXPECT_EQ(r[0].kind, TUndoKind::Creation);
  EXPECT_EQ(r[0].id, id);
  EXPECT_EQ(r[0].type, 14);
  EXPECT_EQ(r[0].cls, 2);
  EXPECT_EQ(r[1].kind, TUndoKind::Rewrite);
  EXPECT_EQ(r[1].data, first);
  EXPECT_EQ(r[2].kind, TUndoKind::ClassChange);
  // The class change keeps the old class, 2, while the deletion below keeps 6, the class at that
  // moment, together with the five bytes then stored.
  EXPECT_EQ(r[2].cls, 2);
  EXPECT_EQ(r[3].kind, TUndoKind::Deletion);
  EXPECT_EQ(r[3].cls, 6);
  EXPECT_EQ(r[3].data, Pattern(5, 2));
  // Direct operations and unknown users record nothing and set no flag.
  user_->records.clear();
  user_->SetChanged(false);
  ASSERT_TRUE(base_->CreateObj(-1, first.data(), 14, 2, 30, id));
  // No user 1234 is registered; the creation still succeeds and is treated like a direct one.
  ASSERT_TRUE(base_->CreateObj(1234, first.data(), 14, 2, 30, id));
  EXPECT_TRUE(user_->records.empty());
  EXPECT_FALSE(user_->Changed());
}

TEST_F(RecordsTest, ChangeFlagsAreSetByChangesAndClearedBySave) {
  auto other = std::make_unique<TStubUser>(43);
  TStubUser* second = other.get();
  ASSERT_EQ(base_->AddUser(std::move(other)), 43);
  TObjId id;
  ASSERT_TRUE(base_->CreateObj(42, Pattern(4).data(), 3, 0, 4, id));
  EXPECT_TRUE(user_->Changed());
  // Only the user named in the call is flagged, although both work on the same base.
  EXPECT_FALSE(second->Changed());
  ASSERT_TRUE(base_->WriteObj(43, id, 3, 0, 4, Pattern(4).data()));
  EXPECT_TRUE(second->Changed());
  ASSERT_TRUE(base_->Save());
  // One save clears the flag of each registered user, not only of the one who changed something
  // last.
  EXPECT_FALSE(user_->Changed());
  EXPECT_FALSE(second->Changed());
  EXPECT_EQ(base_->RemoveUser(43), 1);
  EXPECT_EQ(base_->FindUser(43), nullptr);
}

TEST_F(RecordsTest, InsideALevelTheOperationsGoToTheLevel) {
  TObjId id = Create(Pattern(20));
  Bytes before = qxtest::ReadFileBytes(path_);
  user_->inLevel = true;
  Bytes buf(20, 0);
  // No image: the file answers.
  EXPECT_TRUE(base_->ReadObj(42, id, 3, 0, buf.data(), 20));
  EXPECT_EQ(buf, Pattern(20));
  // From here on the stub answers reads itself, with 0xEE as the first byte instead of the file's
  // data.
  user_->levelHoldsImages = true;
  EXPECT_TRUE(base_->ReadObj(42, id, 3, 0, buf.data(), 20));
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_TRUE(base_->WriteObj(42, id, 3, 0, 3, Pattern(3).data()));
  TObjId created;
  EXPECT_TRUE(base_->CreateObj(42, Pattern(3).data(), 3, 0, 3, created));
  EXPECT_EQ(created, MakeObjId(1, 1309));
  EXPECT_TRUE(base_->DeleteObj(42, id, 3, 0));
  std::uint8_t type, cls;
  std::int32_t length;
  base_->Describe(42, id, type, cls, length);
  EXPECT_EQ(type, otDeleted);
  // The first read is in the list although the file supplied its data: the level is asked first,
  // and the file only answers when the level has no image.
  EXPECT_EQ(user_->levelCalls,
            (std::vector<std::string>{"read", "read", "write", "create", "delete", "describe"}));
  EXPECT_EQ(qxtest::ReadFileBytes(path_), before);
  // Other users see the file.
  base_->Describe(-1, id, type, cls, length);
  // The level reports the object as deleted, but a direct call still finds type 3, so the delete
  // did not reach the file's own record.
  EXPECT_EQ(type, 3);
}

TEST_F(RecordsTest, AnExclusiveBaseTakesOneUser) {
  base_->SetMode(base_->Mode() | bmExclusive);
  // User 42 from SetUp already takes the single place, so the second user gets -1 and the count
  // stays at 1.
  EXPECT_EQ(base_->AddUser(std::make_unique<TStubUser>(50)), -1);
  EXPECT_EQ(base_->UserCount(), 1);
  base_->SetMode(base_->Mode() & ~bmExclusive);
  EXPECT_EQ(base_->AddUser(std::make_unique<TStubUser>(50)), 50);
}

TEST_F(RecordsTest, ReopenedObjectsReadBackAfterSave) {
  std::vector<std::pair<TObjId, Bytes>> objects;
  // The sizes sit on cell limits: 16 fills the head and 17 needs a continuation, 35 = 16 + 19
  // fills that one and 36 needs another. 65536 no longer fits a 16-bit length and so needs the
  // long head.
  for (std::size_t n : {0u, 1u, 16u, 17u, 19u, 35u, 36u, 1000u, 65536u}) {
    Bytes data = Pattern(n, static_cast<std::uint8_t>(n));
    objects.push_back({Create(data, 21, 0), data});
  }
  ASSERT_TRUE(base_->Save());
  // Closing and opening again makes the reads below depend on what was saved, including lengths
  // and links.
  base_->CloseFile();
  ASSERT_TRUE(base_->OpenFile());
  for (const auto& [id, data] : objects) EXPECT_EQ(Read(id, data.size(), 21), data);
  EXPECT_TRUE(base_->CheckInvariants());
}

}  // namespace

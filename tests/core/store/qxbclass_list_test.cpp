// Stored lists on a real base: the stored header and node chain after each operation, the cursor,
// marks, moves, ownership modes, copies, the item limit, and a randomized run against a plain
// in-memory model. Also the global-object entries, external-object records and the in-memory
// object-list routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/store/qxbclass.h"
#include "kernel/qxbkernl.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/platform/test_support.h"

namespace {

using namespace core;

using Bytes = std::vector<std::uint8_t>;

using qxtest::ExpectError;
using qxtest::GetU32;
using qxtest::PutU32;

// Decoded form of the 14-byte list record: three 32-bit ids at offsets 0, 4 and 8, then a 16-bit
// count at 12. The count is widened to 32 bits here so that a full list reads as 65535 and not as
// a negative number.
struct THeader {
  TObjId first, last, lastAdded;
  std::int32_t count;
};

// Decoded form of the 16-byte node record: ids at offsets 0, 4 and 8 and the mark in byte 12.
// Bytes 13 to 15 are not decoded here; NodeRecordLayout looks at them in the raw record.
struct TNode {
  TObjId prev, item, next;
  std::uint8_t mark;
};

// The stored chain as read from the file: items and marks, walked both ways.
struct TChain {
  std::vector<TObjId> items;  // forward order
  std::vector<bool> marks;    // forward order
};

// A fresh base open through a TQXBase; the ownership mode is back to off after each test.
class ListTest : public qxtest::FreshBaseTest<> {
 protected:
  ListTest() : FreshBaseTest("lists.qxb") {}
  // The ownership mode is static state of TqxbList, not of a list object, so a push left without
  // its pop would change what Delete does in the tests that follow. The check makes the test that
  // leaked it fail.
  void TearDown() override {
    FreshBaseTest::TearDown();
    EXPECT_FALSE(TqxbList::OwnsItems());
  }

  // Reads the record straight from the base and not through a TqxbList, so a test sees what was
  // stored even when a list object holds something else in memory. Since it returns a value it can
  // only use EXPECT, and a failed read still returns a header; the buffer starts zeroed for that
  // case.
  THeader Header(TObjId listId) {
    std::array<std::uint8_t, 14> b{};
    EXPECT_EQ(base_.GetObjLength(listId), 14);
    EXPECT_TRUE(base_.ReadObj(listId, otList, 0, b.data(), 14));
    // The count is stored low byte first: bytes FF FF give 255 | 65280 = 65535.
    return {GetU32(&b[0]), GetU32(&b[4]), GetU32(&b[8]), b[12] | (b[13] << 8)};
  }
  // Reads one node record the same way as Header. The expected type otListNode goes into the read,
  // and the length check catches an id that names a record of some other size.
  TNode Node(TObjId id) {
    std::array<std::uint8_t, 16> b{};
    EXPECT_EQ(base_.GetObjLength(id), 16);
    EXPECT_TRUE(base_.ReadObj(id, otListNode, 0, b.data(), 16));
    return {GetU32(&b[0]), GetU32(&b[4]), GetU32(&b[8]), b[12]};
  }
  // Walks the stored chain forward and backward; both walks must agree with each other, with
  // the links and with the stored Count.
  TChain Walk(TObjId listId) {
    const THeader h = Header(listId);
    TChain chain;
    std::vector<TObjId> nodes;
    TObjId prev = NilObjId;
    // The bound keeps a chain that loops back on itself from running forever. It lies above 65535,
    // the most items a list can hold, so a full list is still walked to its end.
    for (TObjId id = h.first; IsObjId(id) && nodes.size() <= 70000; id = Node(id).next) {
      const TNode n = Node(id);
      EXPECT_EQ(n.prev, prev) << "back link of node " << nodes.size() + 1;
      chain.items.push_back(n.item);
      chain.marks.push_back(n.mark != 0);
      nodes.push_back(id);
      prev = id;
    }
    // For an empty list prev is still nil here, so this also requires a nil last id when the first
    // id is nil.
    EXPECT_EQ(h.last, prev);
    EXPECT_EQ(h.count, static_cast<std::int32_t>(nodes.size()));
    std::vector<TObjId> backward;
    for (TObjId id = h.last; IsObjId(id) && backward.size() <= 70000; id = Node(id).prev) {
      backward.push_back(id);
    }
    // The backward walk collects nodes from last to first; once reversed it must equal the forward
    // walk node for node, which proves that both sets of links describe one chain.
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, nodes);
    return chain;
  }
  // Compares only the low five bits of the type, so flags in the higher bits do not matter. A
  // record counts as gone whether its slot is already free or only marked deleted.
  bool Gone(TObjId id) {
    const int type = base_.GetObjType(id) & 0x1F;
    return type == otFree || type == otDeleted;
  }

  // Inserting at once gives the list a record id, so Header and Walk can read it before the first
  // item is added.
  TQXBPtr<TqxbList> NewList() {
    TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(&base_);
    list->Insert();
    return list;
  }
  // With insert false the item has no record and no id yet. Tests use this to show that adding it
  // to a list inserts it, or that a refused add does not.
  TQXBPtr<TqxbChStr> NewItem(const std::string& value, bool insert = true) {
    TQXBPtr<TqxbChStr> item = MakeQXBObj<TqxbChStr>(&base_);
    item->SetValue(value);
    if (insert) item->Insert();
    return item;
  }
  // A list of items named by the letters of `names`, added last in order.
  TQXBPtr<TqxbList> ListOf(const std::string& names) {
    // Each add leaves the cursor on the new item, so ListOf("ABC") comes back with the cursor at 3
    // and C as the last added item. Several tests start from that state.
    TQXBPtr<TqxbList> list = NewList();
    for (char c : names) list->AddLastItem(*NewItem(std::string(1, c)));
    return list;
  }
  // Spells the stored chain as a string by loading each item record. It reads the items as
  // TqxbChStr, so it fits only lists that hold nothing else.
  std::string Names(TObjId listId) {
    std::string s;
    for (TObjId id : Walk(listId).items) {
      TQXBPtr<TqxbChStr> item = MakeQXBObj<TqxbChStr>(&base_);
      item->SetId(id);
      item->Load();
      s += item->Value();
    }
    return s;
  }
  // Loads the item under the cursor through its id without moving the cursor. An empty string
  // means that the cursor is on no item.
  std::string CurrentName(TqxbList& list) {
    TQXBPtr<TqxbChStr> item = MakeQXBObj<TqxbChStr>(&base_);
    item->SetId(list.CurrentItemId());
    if (IsNilObjId(item->Id())) return "";
    item->Load();
    return item->Value();
  }
};

// ---- Records of lists and nodes
// ---------------------------------------------------------------------

TEST_F(ListTest, NodeRecordLayout) {
  TQXBPtr<TListNode> node = MakeQXBObj<TListNode>(&base_);
  node->Load();  // no id: nothing read
  // The two halves of each id differ, so a swapped byte order or a swapped field shows up in the
  // raw bytes: 0x00010002 must be stored as 2, 0, 1, 0.
  node->PrevNode = 0x00010002;
  node->ItemId = 0x00030004;
  node->NextNode = 0x00050006;
  node->Mark = 1;
  node->Insert();
  std::array<std::uint8_t, 16> b{};
  ASSERT_TRUE(base_.ReadObj(node->Id(), otListNode, 0, b.data(), 16));
  EXPECT_EQ(Bytes(b.begin(), b.end()), (Bytes{2, 0, 1, 0, 4, 0, 3, 0, 6, 0, 5, 0, 1, 0, 0, 0}));

  // Reserved bytes are kept as read.
  b[14] = 0x5A;
  ASSERT_TRUE(base_.WriteObj(node->Id(), otListNode, 0, 16, b.data()));
  TQXBPtr<TListNode> back = MakeQXBObj<TListNode>(&base_);
  back->SetId(node->Id());
  back->Load();
  EXPECT_EQ(back->ItemId, 0x00030004u);
  // Store must change only the mark and carry the byte 0x5A, read by Load, back into the record. A
  // Store that rebuilt the record from the named fields alone would write zero at offset 14.
  back->Mark = 0;
  back->Store();
  ASSERT_TRUE(base_.ReadObj(node->Id(), otListNode, 0, b.data(), 16));
  EXPECT_EQ(b[12], 0);
  EXPECT_EQ(b[14], 0x5A);
  // The id is copied before Delete, because the object's fields are reset by it and the record
  // could no longer be looked up through them.
  const TObjId id = back->Id();
  back->Delete();
  EXPECT_TRUE(IsNilObjId(back->ItemId));
  EXPECT_TRUE(Gone(id));
}

TEST_F(ListTest, AddLastGivesHeaderAndWalk) {
  TQXBPtr<TqxbList> list = NewList();
  EXPECT_EQ(Header(list->Id()).count, 0);
  std::vector<TQXBPtr<TqxbChStr>> items;
  for (const char* name : {"A", "B", "C"}) {
    items.push_back(NewItem(name, false));  // inserted by the list
    list->AddLastItem(*items.back());
    EXPECT_TRUE(IsObjId(items.back()->Id()));
    // After an add at the end the cursor is on the new item, so the index equals the count: 1, 2,
    // then 3.
    EXPECT_EQ(list->ItemIndex(), list->Count());
  }
  const THeader h = Header(list->Id());
  EXPECT_EQ(h.count, 3);
  EXPECT_EQ(Node(h.first).item, items[0]->Id());
  EXPECT_EQ(Node(h.last).item, items[2]->Id());
  EXPECT_EQ(h.lastAdded, items[2]->Id());

  // A second object for the same record proves that the data comes from the base. Its cursor is
  // not stored, so it starts at 0, before the first item.
  TQXBPtr<TqxbList> loaded = MakeQXBObj<TqxbList>(&base_);
  loaded->SetId(list->Id());
  loaded->Load();
  EXPECT_EQ(loaded->ItemIndex(), 0);
  EXPECT_EQ(loaded->Count(), 3);
  EXPECT_EQ(loaded->LastAddedId(), items[2]->Id());
  TQXBPtr<TqxbChStr> item = MakeQXBObj<TqxbChStr>(&base_);
  std::string seen;
  for (int expected = 1; expected <= 3; ++expected) {
    EXPECT_EQ(loaded->NextItem(*item), expected);
    seen += item->Value();
  }
  EXPECT_EQ(seen, "ABC");
  EXPECT_TRUE(loaded->Eof());
  // At the end NextItem keeps returning the last position, 3, so the number alone does not tell
  // that nothing was read. The nil id in the item does, as does Eof asked beforehand.
  EXPECT_EQ(loaded->NextItem(*item), 3);
  EXPECT_TRUE(IsNilObjId(item->Id()));
  EXPECT_TRUE(IsNilObjId(loaded->NextItemId()));
  EXPECT_FALSE(loaded->NextItemObject());
  loaded->CheckInvariants();
}

TEST_F(ListTest, AddFirstAndInsertAt) {
  TQXBPtr<TqxbList> list = ListOf("ABC");
  // The index names the place the new item takes: X goes to position 2 and B moves to 3. The
  // cursor follows the new item.
  list->InsertItemAt(*NewItem("X"), 2);
  EXPECT_EQ(Names(list->Id()), "AXBC");
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(CurrentName(*list), "X");
  // An index past the end appends and is not an error: with four items, 9 puts Y at position 5.
  list->InsertItemAt(*NewItem("Y"), 9);
  EXPECT_EQ(Names(list->Id()), "AXBCY");
  EXPECT_EQ(list->ItemIndex(), 5);
  list->InsertItem(1, *NewItem("F"));
  EXPECT_EQ(Names(list->Id()), "FAXBCY");
  EXPECT_EQ(list->ItemIndex(), 1);
  list->AddFirstItem(*NewItem("G"));
  list->InsertItemAt(*NewItem("Z"), 7);  // before the last item
  EXPECT_EQ(Names(list->Id()), "GFAXBCZY");
  EXPECT_EQ(list->ItemIndex(), 7);
  EXPECT_EQ(CurrentName(*list), "Z");
  // The last added id follows the latest insertion in time, not the end of the chain: Z is at
  // position 7 and Y is still the last item.
  EXPECT_EQ(Header(list->Id()).lastAdded, list->CurrentItemId());

  // Inserting before the cursor needs the cursor on an item.
  list->Reset();
  ExpectError([&] { list->InsertBeforeCurrent(*NewItem("Q")); }, 74);
  // With the cursor on the first item the new one becomes the head of the list, so this also
  // covers the change of the header's first id.
  list->Seek(1);
  list->InsertBeforeCurrent(*NewItem("Q"));
  EXPECT_EQ(Names(list->Id()), "QGFAXBCZY");
  EXPECT_EQ(list->ItemIndex(), 1);
}

TEST_F(ListTest, MoveItem) {
  // The target is the position the item has after the move. From 1 to 3, A is taken out of ABC,
  // leaving BC, and put in third place: BCA. An index of 0 or 4 lies outside the three items, and
  // such a move changes nothing and raises no error, as does a move onto the same place.
  struct Case {
    int from, to;
    const char* after;
    int cursor;  // 0: the cursor stays where it was (on C, position 3)
  } cases[] = {
      {1, 3, "BCA", 3}, {3, 1, "CAB", 1}, {2, 2, "ABC", 0}, {1, 2, "BAC", 2}, {2, 1, "BAC", 1},
      {2, 3, "ACB", 3}, {3, 2, "ACB", 2}, {0, 2, "ABC", 0}, {1, 4, "ABC", 0}, {4, 1, "ABC", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    TQXBPtr<TqxbList> list = ListOf("ABC");
    // Moving an item is not adding it, so the last added id must be the same before and after,
    // even when that item itself is moved.
    const TObjId lastAdded = list->LastAddedId();
    list->MoveItem(c.from, c.to);
    EXPECT_EQ(Names(list->Id()), c.after);
    EXPECT_EQ(list->ItemIndex(), c.cursor == 0 ? 3 : c.cursor);
    EXPECT_EQ(Header(list->Id()).lastAdded, lastAdded);
    list->CheckInvariants();
  }
}

TEST_F(ListTest, RemovingItems) {
  TQXBPtr<TqxbList> list = ListOf("ABCD");
  const TObjId b = Walk(list->Id()).items[1];
  const THeader before = Header(list->Id());
  base_.SetChanged(false);
  TQXBPtr<TqxbChStr> stranger = NewItem("S");
  // Creating the stranger wrote to the base, so the flag is cleared once more. After this line
  // only RemoveItem could set it, and a removal that finds nothing must not.
  base_.SetChanged(false);
  EXPECT_FALSE(list->RemoveItem(stranger->Id()));
  EXPECT_FALSE(base_.Changed());
  EXPECT_EQ(list->ItemIndex(), 4);

  // B is found by id at position 2. The cursor, which was at 4, goes to the item before the
  // removed one and does not return to its old place.
  EXPECT_TRUE(list->RemoveItem(b));
  EXPECT_EQ(Names(list->Id()), "ACD");
  EXPECT_EQ(list->ItemIndex(), 1);  // on the item before
  EXPECT_EQ(CurrentName(*list), "A");
  EXPECT_FALSE(Gone(b));  // the item stays
  EXPECT_EQ(Header(list->Id()).lastAdded, before.lastAdded);

  // Removing the first item leaves the cursor before the first.
  list->RemoveItemAt(1);
  EXPECT_EQ(Names(list->Id()), "CD");
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_TRUE(IsNilObjId(list->CurrentNode()));

  // Removing the last added item clears LastAddedId.
  list->Seek(2);
  list->RemoveCurrentItem();
  EXPECT_EQ(Names(list->Id()), "C");
  EXPECT_TRUE(IsNilObjId(Header(list->Id()).lastAdded));
  list->Reset();
  // After Reset there is no current item to remove, and with only C left index 2 is past the end.
  // Both raise the same error and leave the list as it was.
  ExpectError([&] { list->RemoveCurrentItem(); }, 74);
  ExpectError([&] { list->RemoveItemAt(2); }, 74);
  list->RemoveItemAt(1);
  EXPECT_EQ(Names(list->Id()), "");
  const THeader h = Header(list->Id());
  EXPECT_TRUE(IsNilObjId(h.first));
  EXPECT_TRUE(IsNilObjId(h.last));
  list->CheckInvariants();
}

// Removing the current item steps the cursor back, so the next NextItem reads the one that
// followed it. In ABCDE, removing B at 2 puts the cursor on A at 1, and the next call reads C, now
// at 2. Removing E leaves the cursor on D at 2 of 2, so Eof ends the loop.
TEST_F(ListTest, NextItemLoopThatRemovesGoesOn) {
  TQXBPtr<TqxbList> list = ListOf("ABCDE");
  list->Reset();
  std::string kept;
  while (!list->Eof()) {
    TQXBPtr<TqxbChStr> item = MakeQXBObj<TqxbChStr>(&base_);
    list->NextItem(*item);
    if (item->Value() == "B" || item->Value() == "C" || item->Value() == "E") {
      list->RemoveCurrentItem();
    } else {
      kept += item->Value();
    }
  }
  EXPECT_EQ(kept, "AD");
  EXPECT_EQ(Names(list->Id()), "AD");
}

TEST_F(ListTest, SeekAndLookups) {
  TQXBPtr<TqxbList> list = ListOf("ABCDEFG");
  const std::vector<TObjId> items = Walk(list->Id()).items;
  // Every start (cursor anywhere) and every target.
  for (int from = 0; from <= 7; ++from) {
    for (int to = 1; to <= 7; ++to) {
      list->Seek(from);
      list->Seek(to);
      EXPECT_EQ(list->ItemIndex(), to);
      EXPECT_EQ(list->CurrentItemId(), items[to - 1]);
    }
  }
  list->Seek(0);
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_TRUE(IsNilObjId(list->CurrentItemId()));
  // Valid targets for seven items are 0 to 7, where 0 means before the first item. Anything
  // outside raises an error.
  ExpectError([&] { list->Seek(8); }, 74);
  ExpectError([&] { list->Seek(-1); }, 74);

  list->Seek(3);
  EXPECT_EQ(list->IndexOfItem(items[5]), 6);
  EXPECT_EQ(list->IndexOfItem(NilObjId), 0);
  EXPECT_EQ(list->ItemIndex(), 3);  // IndexOfItem leaves the cursor

  TQXBPtr<TqxbChStr> item = MakeQXBObj<TqxbChStr>(&base_);
  list->LoadItem(5, *item);
  EXPECT_EQ(item->Value(), "E");
  // Unlike Seek, an index outside 1 to 7 raises nothing here: the result is an empty pointer,
  // which callers must test.
  EXPECT_FALSE(list->GetItemObject(0));
  EXPECT_FALSE(list->GetItemObject(8));
}

TEST_F(ListTest, LoadChecksIdAndLastAddedType) {
  TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(&base_);
  ExpectError([&] { list->Load(); }, 76);

  TQXBPtr<TqxbList> stored = ListOf("AB");
  // A LastAddedId that names a list node is not an item: it loads as nil.
  std::array<std::uint8_t, 14> b{};
  ASSERT_TRUE(base_.ReadObj(stored->Id(), otList, 0, b.data(), 14));
  // The first four bytes hold the id of the first node. Writing it into the slot at offset 8 gives
  // a last added id that names a real record, but one of the wrong type.
  const TObjId node = GetU32(&b[0]);
  PutU32(&b[8], node);
  ASSERT_TRUE(base_.WriteObj(stored->Id(), otList, 0, 14, b.data()));
  list->SetId(stored->Id());
  list->Load();
  EXPECT_TRUE(IsNilObjId(list->LastAddedId()));
  EXPECT_EQ(list->Count(), 2);
  // One that names an item survives.
  for (std::uint8_t type : kValidObjTypes) EXPECT_TRUE(IsValidObjType(type));
  EXPECT_FALSE(IsValidObjType(otListNode));
  EXPECT_FALSE(IsValidObjType(otString));
  // This object still has the good id in memory from building the list. Loading again must replace
  // it with what the record now yields, which is nil.
  stored->Load();
  EXPECT_TRUE(IsNilObjId(stored->LastAddedId()));
}

// The last added item is looked at when it is asked for or written, not only when the header was
// loaded: a record deleted behind a loaded list is not answered, nor written back into its header.
TEST_F(ListTest, LastAddedDeletedAfterTheLoadIsNotAnsweredNorWrittenBack) {
  // Two separate paths need the check: answering LastAddedId, and writing the header after some
  // other change. Each pass builds its own list so that one path cannot hide the other.
  for (const bool ask : {true, false}) {
    SCOPED_TRACE(ask ? "asked" : "written");
    TQXBPtr<TqxbList> list = ListOf("ABC");
    const TObjId item = Header(list->Id()).lastAdded;
    ASSERT_TRUE(IsObjId(item));
    TQXBPtr<TqxbList> loaded = MakeQXBObj<TqxbList>(&base_);
    loaded->SetId(list->Id());
    loaded->Load();
    // Deletes the item record directly through the base. Neither list object is told, and the node
    // in the chain still names the deleted item.
    ASSERT_TRUE(base_.DeleteObj(item, otChStr, 0));
    if (ask) {
      EXPECT_TRUE(IsNilObjId(loaded->LastAddedId()));
    } else {
      loaded->RemoveItemAt(1);  // the first item leaves; the header is written
      EXPECT_TRUE(IsNilObjId(Header(list->Id()).lastAdded));
    }
  }
}

TEST_F(ListTest, MarksAndDeleteMarked) {
  TQXBPtr<TqxbList> list = ListOf("ABCDE");
  const std::vector<TObjId> items = Walk(list->Id()).items;
  list->Reset();
  list->MarkCurrentItem();  // on no item: nothing
  for (int pos : {1, 3, 5}) {
    list->Seek(pos);
    list->MarkCurrentItem();
  }
  EXPECT_EQ(Walk(list->Id()).marks, (std::vector<bool>{true, false, true, false, true}));
  // The ownership mode is off here, yet the marked items' own records are deleted along with their
  // nodes. Marks decide what goes, not the mode.
  list->DeleteMarkedItems();
  EXPECT_EQ(Names(list->Id()), "BD");
  EXPECT_TRUE(Gone(items[0]));
  EXPECT_TRUE(Gone(items[2]));
  EXPECT_TRUE(Gone(items[4]));
  EXPECT_FALSE(Gone(items[1]));
  EXPECT_TRUE(IsNilObjId(Header(list->Id()).lastAdded));  // E was the last added
  EXPECT_EQ(list->ItemIndex(), 0);

  // Marking all items runs the cursor to the end of the list, and the deletion that follows puts
  // it back to 0.
  list->MarkAllItems();
  EXPECT_TRUE(list->Eof());
  list->DeleteMarkedItems();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_EQ(Header(list->Id()).count, 0);
  EXPECT_TRUE(Gone(items[1]));
  EXPECT_TRUE(Gone(items[3]));

  // Only a list record is worked on.
  const TObjId strId = NewItem("x")->Id();
  TQXBPtr<TqxbList> wrong = MakeQXBObj<TqxbList>(&base_);
  wrong->SetId(strId);
  // The id names a string record, so the call must stop with a type error before it treats those
  // bytes as a list header.
  ExpectError([&] { wrong->DeleteMarkedItems(); }, 71);
  MakeQXBObj<TqxbList>(&base_)->DeleteMarkedItems();  // no id: nothing
}

TEST_F(ListTest, OwnershipModeDecidesWhatDeleteTakes) {
  for (bool owns : {false, true}) {
    SCOPED_TRACE(owns);
    TQXBPtr<TqxbList> list = ListOf("ABC");
    const TChain chain = Walk(list->Id());
    std::vector<TObjId> nodes;
    // The node ids are collected first, because after Delete there is no chain left to follow.
    for (TObjId n = Header(list->Id()).first; IsObjId(n); n = Node(n).next) nodes.push_back(n);
    const TObjId listId = list->Id();
    {
      // The mode holds only inside this block; leaving it restores the earlier mode, which
      // TearDown relies on.
      TOwnsItemsScope mode(owns);
      EXPECT_EQ(TqxbList::OwnsItems(), owns);
      list->Delete();
    }
    EXPECT_TRUE(Gone(listId));
    for (TObjId n : nodes) EXPECT_TRUE(Gone(n));
    // The list and its nodes go in both modes. The items' records go only when the list owns them.
    for (TObjId item : chain.items) EXPECT_EQ(Gone(item), owns);
    EXPECT_TRUE(IsNilObjId(list->Id()));
    EXPECT_EQ(list->Count(), 0);
  }
}

// The mode in force is the top of a stack, and an empty stack means off. After pushing true,
// false, true, the pops uncover false, then true, then off. The extra pop at the start must not
// leave a debt that swallows the next push.
TEST_F(ListTest, OwnershipModeStack) {
  EXPECT_FALSE(TqxbList::OwnsItems());
  TqxbList::PopOwnsItems();  // nothing pushed: nothing
  EXPECT_FALSE(TqxbList::OwnsItems());
  TqxbList::PushOwnsItems(true);
  TqxbList::PushOwnsItems(false);
  TqxbList::PushOwnsItems(true);
  EXPECT_TRUE(TqxbList::OwnsItems());
  TqxbList::PopOwnsItems();
  EXPECT_FALSE(TqxbList::OwnsItems());
  TqxbList::PopOwnsItems();
  EXPECT_TRUE(TqxbList::OwnsItems());
  TqxbList::PopOwnsItems();
  EXPECT_FALSE(TqxbList::OwnsItems());
}

// RemoveAllItems only unlinks, so the item records stay; DeleteAllItems takes the records too,
// although the ownership mode is off. In both cases the list record itself remains, with a count
// of 0.
TEST_F(ListTest, RemoveAllAndDeleteAll) {
  TQXBPtr<TqxbList> list = ListOf("ABC");
  std::vector<TObjId> items = Walk(list->Id()).items;
  list->RemoveAllItems();
  EXPECT_EQ(Header(list->Id()).count, 0);
  for (TObjId item : items) EXPECT_FALSE(Gone(item));
  list = ListOf("DE");
  items = Walk(list->Id()).items;
  list->DeleteAllItems();
  EXPECT_EQ(Walk(list->Id()).items.size(), 0u);
  for (TObjId item : items) EXPECT_TRUE(Gone(item));
  list->CheckInvariants();
}

// With the mode off a copy names the same items through nodes of its own: later changes to
// either list leave the other as it was.
TEST_F(ListTest, CopyWithModeOffIsIndependent) {
  TQXBPtr<TqxbList> source = ListOf("ABCD");
  source->Seek(2);
  TQXBPtr<TqxbList> copy = MakeQXBObj<TqxbList>(&base_);
  // The copy takes over the cursor and the last added id as well as the items. It has no record of
  // its own until Insert.
  source->CopyTo(*copy);
  EXPECT_EQ(copy->Count(), 4);
  EXPECT_EQ(copy->ItemIndex(), 2);
  EXPECT_EQ(copy->LastAddedId(), source->LastAddedId());
  copy->Insert();
  EXPECT_EQ(Names(copy->Id()), "ABCD");
  EXPECT_EQ(Walk(copy->Id()).items, Walk(source->Id()).items);
  EXPECT_NE(Header(copy->Id()).first, Header(source->Id()).first);
  EXPECT_EQ(CurrentName(*copy), "B");

  // Both ends of both lists are changed. The source drops A and gains E, giving BCDE; the copy
  // drops D and gains Z, giving ZABC. A shared node would make one change show in the other list.
  source->RemoveItemAt(1);
  source->AddLastItem(*NewItem("E"));
  copy->RemoveItemAt(4);
  copy->AddFirstItem(*NewItem("Z"));
  EXPECT_EQ(Names(source->Id()), "BCDE");
  EXPECT_EQ(Names(copy->Id()), "ZABC");
  copy->CheckInvariants();

  // Copying over a stored list replaces its nodes; the header is written at once.
  TQXBPtr<TqxbList> target = ListOf("XY");
  const TObjId x = Walk(target->Id()).items[0];
  source->CopyTo(*target);
  EXPECT_EQ(Names(target->Id()), "BCDE");
  EXPECT_FALSE(Gone(x));  // the mode is off: the old items stay

  // A second instance of the same record copies without losing the chain.
  TQXBPtr<TqxbList> twin = MakeQXBObj<TqxbList>(&base_);
  twin->SetId(source->Id());
  twin->Load();
  // Source and destination are two objects for one record. Replacing the destination's nodes
  // before the source chain has been read would destroy the data being copied, so the chain must
  // still read BCDE.
  source->CopyTo(*twin);
  EXPECT_EQ(Names(source->Id()), "BCDE");
}

// With the mode on, the items stay with the source alone. The destination ends up empty and
// without an id, even though it was a stored list holding Q before.
TEST_F(ListTest, CopyWithModeOnIsEmpty) {
  TQXBPtr<TqxbList> source = ListOf("AB");
  TQXBPtr<TqxbList> copy = ListOf("Q");
  {
    TOwnsItemsScope mode(true);
    source->CopyTo(*copy);
  }
  EXPECT_TRUE(IsNilObjId(copy->Id()));
  EXPECT_EQ(copy->Count(), 0);
  EXPECT_EQ(Names(source->Id()), "AB");
}

// Count is 16 bits on disk: the 65536th item is refused before anything is written.
TEST_F(ListTest, TheItemPastTheLimitIsRefused) {
  TQXBPtr<TqxbList> list = NewList();
  TQXBPtr<TqxbChStr> item = NewItem("same");
  // The same item is added each time: a list may name one item more than once. This needs 65535
  // nodes but only one item record.
  for (int i = 0; i < 65535; ++i) list->AddLastItem(*item);
  EXPECT_EQ(Header(list->Id()).count, 65535);
  const THeader full = Header(list->Id());
  base_.SetChanged(false);
  TQXBPtr<TqxbChStr> fresh = NewItem("new", false);
  ExpectError([&] { list->AddLastItem(*fresh); }, 74);
  ExpectError([&] { list->AddFirstItem(*fresh); }, 74);
  ExpectError([&] { list->InsertItemAt(*fresh, 2); }, 74);
  // InsertBeforeCurrent needs the cursor on an item. Without this Seek a missing current item
  // could raise the same error 74 and hide the limit check.
  list->Seek(65535);
  ExpectError([&] { list->InsertBeforeCurrent(*fresh); }, 74);
  EXPECT_TRUE(IsNilObjId(fresh->Id()));  // not even the item was inserted
  const THeader after = Header(list->Id());
  EXPECT_EQ(after.count, 65535);
  EXPECT_EQ(after.last, full.last);
  EXPECT_EQ(after.first, full.first);
  EXPECT_FALSE(base_.Changed());
  // Still whole both ways, and a removal makes room again.
  EXPECT_EQ(Walk(list->Id()).items.size(), 65535u);
  // The cursor is still on the last item from the Seek above, so this takes out one node and the
  // count falls to 65534. The item refused before can then be added.
  list->RemoveCurrentItem();
  list->AddLastItem(*fresh);
  EXPECT_EQ(Header(list->Id()).count, 65535);
}

// Item objects come from the base's factory, by the item's record type.
TEST_F(ListTest, ItemObjectsAndCopiesOfItems) {
  TQXBPtr<TqxbList> list = NewList();
  TQXBPtr<TqxbString> str = MakeQXBObj<TqxbString>(&base_);
  str->Value = "long text";
  list->AddLastItem(*str);
  list->AddLastItem(*NewItem("short"));
  list->AddLastItem(*ListOf("AB"));
  list->Reset();
  TQXBPtr<TQXBObj> first = list->NextItemObject();
  ASSERT_TRUE(first);
  // The cast to a reference throws if the factory made an object of another type, so it checks the
  // type as well as the value.
  EXPECT_EQ(dynamic_cast<TqxbString&>(*first).Value, "long text");
  TQXBPtr<TQXBObj> third = list->GetItemObject(3);
  ASSERT_TRUE(third);
  EXPECT_EQ(dynamic_cast<TqxbList&>(*third).Count(), 2);
  // Fetching an object by index moves the cursor there, unlike IndexOfItem, which leaves it alone.
  EXPECT_EQ(list->ItemIndex(), 3);

  // CopyItemsTo fills the destination with duplicates of the items.
  TQXBPtr<TqxbList> dest = ListOf("XYZ");
  const std::vector<TObjId> old = Walk(dest->Id()).items;
  list->CopyItemsTo(*dest);
  const std::vector<TObjId> copied = Walk(dest->Id()).items;
  ASSERT_EQ(copied.size(), 3u);
  // Different ids prove that the items were duplicated and not merely linked a second time.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(copied[i], Walk(list->Id()).items[i]);
  for (TObjId id : old) EXPECT_FALSE(Gone(id));  // removed from the list, not deleted
  EXPECT_EQ(dynamic_cast<TqxbString&>(*dest->GetItemObject(1)).Value, "long text");
  EXPECT_EQ(dynamic_cast<TqxbChStr&>(*dest->GetItemObject(2)).Value(), "short");
  TQXBPtr<TQXBObj> innerCopy = dest->GetItemObject(3);
  EXPECT_EQ(Names(innerCopy->Id()), "AB");
  // The inner list is duplicated with nodes of its own, so a change to the copied inner list does
  // not alter the original's chain.
  EXPECT_NE(Header(innerCopy->Id()).first, Header(third->Id()).first);

  list->CopyItemsTo(*list);  // onto itself: nothing
  EXPECT_EQ(Walk(list->Id()).items.size(), 3u);

  // An item the base cannot duplicate is refused.
  TQXBPtr<TqxbList> odd = NewList();
  TQXBPtr<TGO> entry = MakeQXBObj<TGO>(&base_);
  odd->AddLastItem(*entry);
  ExpectError([&] { odd->CopyItemsTo(*dest); }, 71);
}

// Copying into a list of another base used to duplicate the destination base's records under the
// source's item ids, and a shared list copy put source node ids into the other base.
TEST_F(ListTest, CopyItemsIntoAnotherBaseReadsTheSourceAndRefusesSharing) {
  TQXBase other;
  ASSERT_NO_FATAL_FAILURE(qxtest::CreateAndOpen(other, dir_.File("other.qxb")));
  TQXBPtr<TqxbList> list = ListOf("ABC");
  // The other base's records at the same ids hold something else.
  TQXBPtr<TqxbList> dest = MakeQXBObj<TqxbList>(&other);
  dest->Insert();
  for (const char* text : {"x", "y", "z", "w", "v", "u", "t", "s"}) {
    TQXBPtr<TqxbChStr> item = MakeQXBObj<TqxbChStr>(&other);
    item->SetValue(text);
    item->Insert();
    dest->AddLastItem(*item);
  }
  // The destination holds eight items here. The count shows that the refused copy did not empty it
  // first.
  const std::int32_t before = dest->Count();
  // The message itself is compared, since the refusal has to be this one and not another error on
  // the way.
  try {
    list->CopyItemsTo(*dest);
    ADD_FAILURE() << "no error";
  } catch (const QXB_Error& e) {
    EXPECT_EQ(std::string(e.what()), kMsgCrossBaseShared);
  }
  EXPECT_EQ(dest->Count(), before);  // refused before anything was written

  {
    // With ownership on, the copy gives the other base records of its own, so nothing has to be
    // shared. The three copies replace the eight items that were there.
    TOwnsItemsScope owns(true);
    list->CopyItemsTo(*dest);
  }
  ASSERT_EQ(dest->Count(), 3);
  std::string copied;
  for (std::int32_t i = 1; i <= 3; ++i) {
    TQXBPtr<TQXBObj> item = dest->GetItemObject(i);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Base(), &other);
    copied += dynamic_cast<TqxbChStr&>(*item).Value();
  }
  EXPECT_EQ(copied, "ABC");
  EXPECT_EQ(Names(list->Id()), "ABC");  // the source is untouched
  other.EndWork(false);
}

// ---- Randomized run against a model
// ------------------------------------------------------------------

struct TModelItem {
  TObjId id;
  bool mark;
};

TEST_F(ListTest, RandomOperationsMatchAModel) {
  // The seed is fixed and the engine's output is set by the C++ standard, so a failing step can be
  // repeated. Taking a remainder avoids the library's distributions, whose results may differ
  // between platforms.
  std::mt19937 rng(20240917);
  // Returns 0 to n - 1. The argument must be above zero, so the callers below add to the size or
  // test for an empty list first.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  TQXBPtr<TqxbList> list = NewList();
  std::vector<TModelItem> model;
  int cursor = 0;
  TObjId lastAdded = NilObjId;
  int serial = 0;
  // About half of the items already have a record when they reach the list, and the list must
  // insert the rest itself. The model therefore reads the id only after the add.
  auto newItem = [&] { return NewItem("i" + std::to_string(++serial), pick(2) == 0); };
  // Gives the 1-based position, or 0 when the id is not listed. Each item is added once, so the
  // first match is the only one.
  auto indexOf = [&](TObjId id) {
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (model[i].id == id) return static_cast<int>(i) + 1;
    }
    return 0;
  };
  auto removeAt = [&](int index) {  // 1-based; the model of RemoveCurrentItem
    // The id has to be compared before the erase below drops the entry.
    if (model[index - 1].id == lastAdded) lastAdded = NilObjId;
    model.erase(model.begin() + (index - 1));
    cursor = index - 1;
  };
  const int steps = 4000;
  for (int step = 0; step < steps; ++step) {
    const int n = static_cast<int>(model.size());
    // Operations 16 to 19 are extra adds. Up to 120 items, 8 of 20 draws add something; above that
    // only 4 of 16 do, so the list hovers around a moderate size and the full walk after each step
    // stays affordable.
    const int op = pick(n > 120 ? 16 : 20);  // above 120 items the adds get rarer
    std::string what;
    switch (op) {
      case 0:
      case 16:
      case 17: {
        what = "add first";
        TQXBPtr<TqxbChStr> item = newItem();
        list->AddFirstItem(*item);
        model.insert(model.begin(), {item->Id(), false});
        cursor = 1;
        lastAdded = item->Id();
        break;
      }
      case 1:
      case 18:
      case 19: {
        what = "add last";
        TQXBPtr<TqxbChStr> item = newItem();
        list->AddLastItem(*item);
        model.push_back({item->Id(), false});
        cursor = static_cast<int>(model.size());
        lastAdded = item->Id();
        break;
      }
      case 2:
      case 3: {
        // Gives -1 to n + 2, so indexes outside the list are tried on both sides.
        const int index = pick(n + 4) - 1;
        what = "insert at " + std::to_string(index);
        TQXBPtr<TqxbChStr> item = newItem();
        list->InsertItemAt(*item, index);
        // The list pulls an index into range and the model must do the same. With n = 5, the
        // indexes -1, 0 and 1 all mean 1, while 6 and 7 both append at 6.
        const int at = index < 2 ? 1 : (index <= n ? index : n + 1);
        model.insert(model.begin() + (at - 1), {item->Id(), false});
        cursor = at;
        lastAdded = item->Id();
        break;
      }
      case 4:
        what = "remove current";
        if (cursor >= 1) {
          list->RemoveCurrentItem();
          removeAt(cursor);
        } else {
          ExpectError([&] { list->RemoveCurrentItem(); }, 74);
        }
        break;
      case 5: {
        const int index = pick(n + 2);
        what = "remove at " + std::to_string(index);
        if (index >= 1 && index <= n) {
          list->RemoveItemAt(index);
          removeAt(index);
        } else if (index > n) {
          // An index past the end fails in the seek itself, so the cursor stays where it was.
          // Index 0 differs: that seek succeeds and has already moved the cursor.
          ExpectError([&] { list->RemoveItemAt(index); }, 74);
        } else {
          ExpectError([&] { list->RemoveItemAt(index); }, 74);  // Seek(0), then no item
          cursor = 0;
        }
        break;
      }
      case 6: {
        // Three of four draws pick a listed item, the rest one that was never added. The size is
        // tested first because pick(0) would divide by zero.
        const bool listed = n > 0 && pick(4) != 0;
        const TObjId id = listed ? model[pick(n)].id : NewItem("stranger")->Id();
        what = "remove by id";
        const int index = indexOf(id);
        EXPECT_EQ(list->RemoveItem(id), index != 0);
        if (index != 0) removeAt(index);
        break;
      }
      case 7:
      case 8: {
        const int from = pick(n + 2);
        const int to = pick(n + 2);
        what = "move " + std::to_string(from) + " to " + std::to_string(to);
        list->MoveItem(from, to);
        if (from >= 1 && from <= n && to >= 1 && to <= n && from != to) {
          const TModelItem moved = model[from - 1];
          model.erase(model.begin() + (from - 1));
          // The target index is applied after the erase, which makes it the final position, just
          // as MoveItem treats it.
          model.insert(model.begin() + (to - 1), moved);
          cursor = to;
        }
        break;
      }
      case 9:
      case 10: {
        what = "mark";
        // Leaves the switch only; the comparison below still runs for this step.
        if (n == 0) break;
        const int index = 1 + pick(n);
        list->Seek(index);
        list->MarkCurrentItem();
        model[index - 1].mark = true;
        cursor = index;
        break;
      }
      case 11: {
        what = "delete marked";
        std::vector<TObjId> marked;
        std::vector<TModelItem> kept;
        for (const TModelItem& m : model) {
          if (m.mark) {
            marked.push_back(m.id);
          } else {
            kept.push_back(m);
          }
        }
        list->DeleteMarkedItems();
        for (TObjId id : marked) {
          EXPECT_TRUE(Gone(id));
          if (id == lastAdded) lastAdded = NilObjId;
        }
        // A call that finds no marks leaves the cursor alone; only a real deletion puts it back to
        // 0.
        if (!marked.empty()) cursor = 0;
        model = kept;
        break;
      }
      case 12:
      case 13: {
        const int index = pick(n + 2);
        what = "seek " + std::to_string(index);
        if (index <= n) {
          list->Seek(index);
          cursor = index;
        } else {
          ExpectError([&] { list->Seek(index); }, 74);
        }
        break;
      }
      case 14: {
        what = "next";
        const TObjId id = list->NextItemId();
        if (cursor < n) {
          ++cursor;
          EXPECT_EQ(id, model[cursor - 1].id);
        } else {
          // At the end the id is nil and the cursor stays on the last item, so the model does not
          // move either.
          EXPECT_TRUE(IsNilObjId(id));
        }
        break;
      }
      case 15: {
        what = "reload";
        // A new object built from the record replaces the old one. Marks, order and the last added
        // id must survive because they are stored; the cursor is not stored and starts again at 0.
        TQXBPtr<TqxbList> reloaded = MakeQXBObj<TqxbList>(&base_);
        reloaded->SetId(list->Id());
        reloaded->Load();
        list = std::move(reloaded);
        cursor = 0;
        break;
      }
    }
    // Placed after the switch, when the text is complete, so that a failure below names the step
    // and the operation that led to it.
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    const TChain chain = Walk(list->Id());
    ASSERT_EQ(chain.items.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(chain.items[i], model[i].id) << "item " << i + 1;
      ASSERT_EQ(chain.marks[i], model[i].mark) << "mark " << i + 1;
    }
    ASSERT_EQ(list->Count(), static_cast<std::int32_t>(model.size()));
    ASSERT_EQ(list->ItemIndex(), cursor);
    ASSERT_EQ(list->CurrentItemId(), cursor == 0 ? NilObjId : model[cursor - 1].id);
    // The last added id is checked both in the stored header and as the list answers it, since the
    // two are produced by separate code paths.
    ASSERT_EQ(Header(list->Id()).lastAdded, lastAdded);
    ASSERT_EQ(list->LastAddedId(), lastAdded);
    list->CheckInvariants();
  }
}

// ---- Global-object entries
// -----------------------------------------------------------------------------

TEST_F(ListTest, GlobalObjectEntryRecords) {
  TQXBPtr<TGO> entry = MakeQXBObj<TGO>(&base_);
  entry->Name().SetValue("Project");
  // The entry stores this id as a plain number; the test creates no object with it, and nothing
  // here follows it.
  entry->ObjectId = 0x00090004;
  entry->Insert();
  ASSERT_TRUE(IsObjId(entry->Name().Id()));
  std::array<std::uint8_t, 8> b{};
  EXPECT_EQ(base_.GetObjLength(entry->Id()), 8);
  ASSERT_TRUE(base_.ReadObj(entry->Id(), otGO, 0, b.data(), 8));
  // The name is a record of its own, inserted together with the entry. The entry keeps only the
  // name's id, followed by the object's id, which makes 8 bytes.
  EXPECT_EQ(GetU32(&b[0]), entry->Name().Id());
  EXPECT_EQ(GetU32(&b[4]), 0x00090004u);

  TQXBPtr<TGO> back = MakeQXBObj<TGO>(&base_);
  back->SetId(entry->Id());
  back->Load();
  EXPECT_EQ(back->Name().Value(), "Project");
  EXPECT_EQ(back->ObjectId, 0x00090004u);
  back->Name().SetValue("Renamed");
  back->ObjectId = 0x00010001;
  back->Store();
  entry->Load();
  EXPECT_EQ(entry->Name().Value(), "Renamed");
  EXPECT_EQ(entry->ObjectId, 0x00010001u);

  // Both ids are taken before Delete, which must remove the name record as well as the entry.
  const TObjId nameId = entry->Name().Id();
  const TObjId entryId = entry->Id();
  entry->Delete();
  EXPECT_TRUE(Gone(nameId));
  EXPECT_TRUE(Gone(entryId));
}

// Entries appended through the list classes are found by the base, and the other way round.
TEST_F(ListTest, GlobalObjectListSharedWithTheBase) {
  const TObjId golId = ::GetGOLindex(base_.BaseHandle(), base_.UserNumber());
  ASSERT_TRUE(base_.RegisterGlobalObject("First", 0x00050005));
  TQXBPtr<TqxbList> gol = MakeQXBObj<TqxbList>(&base_);
  gol->SetId(golId);
  gol->Load();
  EXPECT_EQ(gol->Count(), 1);
  TQXBPtr<TGO> entry = MakeQXBObj<TGO>(&base_);
  EXPECT_EQ(gol->NextItem(*entry), 1);
  EXPECT_EQ(entry->Name().Value(), "First");
  EXPECT_EQ(entry->ObjectId, 0x00050005u);

  TQXBPtr<TGO> second = MakeQXBObj<TGO>(&base_);
  second->Name().SetValue("Second");
  second->ObjectId = 0x00060006;
  // One call stores the new entry and its name and links it in. The base must then find it by name
  // although it was not registered through the base.
  gol->AddLastItem(*second);
  TObjId id = NilObjId;
  EXPECT_TRUE(base_.FindGlobalObject("Second", id));
  EXPECT_EQ(id, 0x00060006u);
  ASSERT_TRUE(base_.RegisterGlobalObject("Third", 0x00070007));
  // The base has appended an entry behind this object, so its count and last node are out of date.
  // It must be loaded again before it is used or changed.
  gol->Load();
  EXPECT_EQ(Walk(golId).items.size(), 3u);
  EXPECT_EQ(gol->Count(), 3);
}

// ---- External-object records
// -------------------------------------------------------------------------

TEST_F(ListTest, ExternalObjectRecords) {
  TQXBPtr<TqxbExtObj> ctx = MakeQXBObj<TqxbExtObj>(&base_);
  ctx->ExtBase = "LIB";
  ctx->Query = "SELECT FROM C";
  ctx->Insert();
  // Two 4-byte fields, then "LIB:SELECT FROM C" with 3 + 1 + 13 = 17 characters, then a closing
  // zero byte: 26 in all.
  ASSERT_EQ(base_.GetObjLength(ctx->Id()), 8 + 17 + 1);

  TQXBPtr<TqxbExtObj> ext = MakeQXBObj<TqxbExtObj>(&base_);
  ext->ExtBase = "LIB";
  ext->Query = "SELECT FROM C";
  ext->RefCount = 2;
  ext->ContextId = ctx->Id();
  ext->Insert();
  Bytes raw(26);
  ASSERT_TRUE(base_.ReadObj(ext->Id(), otExtObj, 0, raw.data(), 26));
  // The reference count comes first, low byte first, and the context id fills the next four bytes.
  // The name and the query follow as one text joined by a colon.
  Bytes expected{2, 0, 0, 0};
  expected.resize(8);
  PutU32(&expected[4], ctx->Id());
  const std::string text = "LIB:SELECT FROM C";
  expected.insert(expected.end(), text.begin(), text.end());
  expected.push_back(0);
  EXPECT_EQ(raw, expected);

  TQXBPtr<TqxbExtObj> back = MakeQXBObj<TqxbExtObj>(&base_);
  back->SetId(ext->Id());
  back->Load();
  EXPECT_EQ(back->ExtBase, "LIB");
  EXPECT_EQ(back->Query, "SELECT FROM C");
  EXPECT_EQ(back->RefCount, 2);
  EXPECT_EQ(back->ContextId, ctx->Id());
  // The link to the other base and the target's id are not part of the record, so a freshly loaded
  // object has neither.
  EXPECT_EQ(back->OtherBase, nullptr);
  EXPECT_TRUE(IsNilObjId(back->TargetId));

  // A text without ":" is all query; a query may hold ":" after the first.
  for (const auto& [stored, extBase, query] :
       {std::tuple<std::string, std::string, std::string>{"no colon here", "", "no colon here"},
        {"L:a:b", "L", "a:b"},
        {":q", "", "q"}}) {
    // Eight zero bytes fill the count and context fields, and the text starts right behind them.
    Bytes record(8, 0);
    record.insert(record.end(), stored.begin(), stored.end());
    record.push_back(0);
    TObjId id = NilObjId;
    ASSERT_TRUE(
        base_.CreateObj(record.data(), otExtObj, 0, static_cast<std::int32_t>(record.size()), id));
    // The same object is used for each record, so Load must replace both fields. For the text
    // without a colon the old name "LIB" has to become empty.
    back->SetId(id);
    back->Load();
    EXPECT_EQ(back->ExtBase, extBase);
    EXPECT_EQ(back->Query, query);
  }
}

TEST_F(ListTest, ExternalObjectStoreAndDeleteRules) {
  TQXBPtr<TqxbExtObj> ext = MakeQXBObj<TqxbExtObj>(&base_);
  ext->ExtBase = "LIB";
  ext->Query = "Q";
  ext->RefCount = 1;
  ext->Insert();
  // The raw bytes are taken through a lambda called on the spot, so the reference copy can be
  // const.
  const Bytes before = [&] {
    Bytes b(static_cast<std::size_t>(base_.GetObjLength(ext->Id())));
    base_.ReadObj(ext->Id(), otExtObj, 0, b.data(), static_cast<std::int32_t>(b.size()));
    return b;
  }();

  // A context that is not an external-object record is refused before anything is written.
  ext->ContextId = NewItem("not a reference")->Id();
  ext->Query = "changed";
  ExpectError([&] { ext->Store(); }, 71);
  Bytes now(before.size());
  base_.ReadObj(ext->Id(), otExtObj, 0, now.data(), static_cast<std::int32_t>(now.size()));
  EXPECT_EQ(now, before);

  // The refused Store left the changed query in the object. With the bad context cleared, the same
  // object can be stored and the new text reaches the record.
  ext->ContextId = NilObjId;
  ext->Store();
  ext->Load();
  EXPECT_EQ(ext->Query, "changed");

  // While referenced, Delete leaves the record.
  ext->Delete();
  // The count is still 1, so Delete does nothing to the record and the object keeps its id. Once
  // the count is 0 the same call removes it.
  EXPECT_EQ(base_.GetObjType(ext->Id()) & 0x1F, otExtObj);
  ext->RefCount = 0;
  const TObjId id = ext->Id();
  ext->Delete();
  EXPECT_TRUE(Gone(id));
}

// ---- In-memory object lists
// ----------------------------------------------------------------------------

TEST_F(ListTest, ObjListContainsAndMerge) {
  TQXBPtr<TqxbChStr> a = NewItem("a");
  TQXBPtr<TqxbChStr> a2 = MakeQXBObj<TqxbChStr>(&base_);
  a2->SetId(a->Id());  // another instance of the same record
  TQXBPtr<TqxbChStr> b = NewItem("b");
  TQXBPtr<TqxbChStr> fresh1 = NewItem("n1", false);
  TQXBPtr<TqxbChStr> fresh2 = NewItem("n2", false);
  TQXBase other;
  TQXBPtr<TqxbChStr> elsewhere = MakeQXBObj<TqxbChStr>(&other);
  elsewhere->SetId(a->Id());  // the same id in another base

  // Two objects match when they share base and id, or when they are the same object. One entry has
  // a record and the other has none, so both rules are tried.
  const std::vector<TQXBObj*> list{a.get(), fresh1.get()};
  EXPECT_TRUE(ObjListContains(a2.get(), list));
  EXPECT_FALSE(ObjListContains(b.get(), list));
  EXPECT_FALSE(ObjListContains(elsewhere.get(), list));
  EXPECT_TRUE(ObjListContains(fresh1.get(), list));
  EXPECT_FALSE(ObjListContains(fresh2.get(), list));  // no record: only the object itself counts

  // A type with no base and no id can only be compared by address, so equal contents would not
  // count as a match.
  struct TPlain {
    int n;
  } p1{1}, p2{2};
  const std::vector<TPlain*> plain{&p1};
  EXPECT_TRUE(ObjListContains(&p1, plain));
  EXPECT_FALSE(ObjListContains(&p2, plain));

  TqxList<TQXBPtr<TQXBObj>> dest;
  dest.push_back(MakeQXBObj<TqxbChStr>(&base_));
  dest.back()->SetId(a->Id());
  TqxList<TQXBPtr<TQXBObj>> src;
  src.push_back(MakeQXBObj<TqxbChStr>(&base_));
  src.back()->SetId(b->Id());
  src.push_back(MakeQXBObj<TqxbChStr>(&base_));
  src.back()->SetId(a->Id());
  src.push_back(nullptr);
  // The address is kept because the merge empties this slot. Finding it again in dest proves that
  // the object was moved and not copied.
  TQXBObj* movedB = src[0].get();
  MergeObjLists(dest, src);
  // Only b is new: a is already in dest under another object with the same id, and the null entry
  // is skipped. That makes 1 + 1 = 2.
  ASSERT_EQ(dest.size(), 2u);
  EXPECT_EQ(dest[1].get(), movedB);
  // The source keeps its length and order. Callers that go through it after a merge must expect
  // empty slots.
  ASSERT_EQ(src.size(), 3u);
  EXPECT_FALSE(src[0]);  // moved: the slot is empty
  EXPECT_TRUE(src[1]);   // already in dest: stays
  EXPECT_FALSE(src[2]);
}

}  // namespace

// Tests of the system dictionary records (their stored bytes, members, copies and deletion), the
// system-mode base, and the class-ancestry tables with the kernel's access check built on them.
#include "core/store/qxbsys.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "kernel/qxbkern.h"
#include "kernel/qxbkernl.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/platform/test_support.h"

namespace {

using core::TCDF;
using core::TFDF;
using core::TObjId;
using core::TPRJ;
using core::TqxbChStr;
using core::TqxbList;
using core::TQXBPtr;
using core::TSysQXBase;
using core::TTDF;
using core::TVDF;
using Bytes = std::vector<std::uint8_t>;

// Page goes in the low 16 bits and cell in the high 16, so Id(1, 5) is 1 + 5 * 65536 = 0x00050001.
// A page of 65536 or more would spill into the cell half.
constexpr TObjId Id(std::uint32_t page, std::uint32_t cell) { return page + cell * 65536u; }

// The id's four bytes, little-endian.
std::array<std::uint8_t, 4> Le(TObjId id) {
  // Each cast keeps the low 8 bits of the shifted value. Id(3, 1310) is 0x051E0003, as 1310 is
  // 0x051E, and gives 03 00 1E 05.
  return {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
          static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
}

// Bytes built from ids and single bytes, in order.
class TBytes {
 public:
  // Within this class the name Id means this member and hides the free function. Calls such as
  // TBytes().Id(Id(1, 5)) still work, because the argument is looked up where the call stands,
  // outside the class.
  TBytes& Id(TObjId id) {
    for (std::uint8_t b : Le(id)) bytes_.push_back(b);
    return *this;
  }
  TBytes& Byte(std::uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  // Lets a chain of calls end as a plain vector. Comparisons still need an explicit Bytes(...),
  // since the vector's == is a template and does not convert its operands.
  operator Bytes() const { return bytes_; }

 private:
  Bytes bytes_;  // built so far
};

// Holds the helpers that make and read records in the inherited base_. The reading helpers go back
// to the base by id and do not look at the object under test, so they show what was stored and not
// what an instance still holds in memory.
class SysTest : public qxtest::FreshBaseTest<TSysQXBase> {
 protected:
  SysTest() : FreshBaseTest("dict.qxb") {}

  // The stored record: its bytes, after checking its type and class byte.
  Bytes Stored(TObjId id, std::uint8_t type) {
    // EXPECT and not ASSERT here, because gtest's fatal checks need a function that returns void.
    // A wrong type is reported and the read is still tried.
    EXPECT_EQ(base_.GetObjType(id), type);
    EXPECT_EQ(base_.GetObjUserDescr(id), 0);
    // Sized from the stored length, so comparing the result with golden bytes also catches a
    // record that is too long or too short.
    Bytes b(static_cast<std::size_t>(base_.GetObjLength(id)));
    base_.ReadObj(id, type, 0, b.data(), static_cast<std::int32_t>(b.size()));
    return b;
  }
  std::string Text(TObjId id) {
    // A new string object is bound to the base and the id before Load, so the text cannot come
    // from a value cached elsewhere.
    TqxbChStr s(nullptr);
    s.SetBase(&base_);
    s.SetId(id);
    s.Load();
    return s.Value();
  }
  std::vector<std::string> Names(TObjId listId) {
    TQXBPtr<TqxbList> list = core::MakeQXBObj<TqxbList>(&base_);
    list->SetId(listId);
    list->Load();
    std::vector<std::string> names;
    TQXBPtr<TqxbChStr> s = core::MakeQXBObj<TqxbChStr>(&base_);
    // The walk relies on a newly loaded list standing at its first item. One string object is
    // refilled for each entry, so its value is copied out before the next step.
    while (!list->Eof()) {
      list->NextItem(*s);
      names.push_back(s->Value());
    }
    return names;
  }
  // Makes the kind of list that Ref points to in list fields and variables. The list and each text
  // are inserted before they are joined, since an entry refers to a record that must already have
  // its id. Every call takes new cells in the base, which matters to a test that pins cell
  // numbers.
  TObjId NameList(std::initializer_list<const char*> names) {
    TQXBPtr<TqxbList> list = core::MakeQXBObj<TqxbList>(&base_);
    list->Insert();
    for (const char* n : names) {
      TQXBPtr<TqxbChStr> s = core::MakeQXBObj<TqxbChStr>(&base_);
      s->SetValue(n);
      s->Insert();
      list->AddLastItem(*s);
    }
    return list->Id();
  }
  TObjId NewType(const std::string& name, TObjId ancestor) {
    TQXBPtr<TTDF> t = core::MakeQXBObj<TTDF>(&base_);
    t->Name().SetValue(name);
    // Just an id, not checked here: tests pass NilObjId for a root type and also ids that their
    // project does not list.
    t->Ancestor = ancestor;
    t->Insert();
    return t->Id();
  }
  void SetAncestor(TObjId type, TObjId ancestor) {
    TQXBPtr<TTDF> t = core::MakeQXBObj<TTDF>(&base_);
    t->SetId(type);
    // Loaded first because Store writes the whole record: without it the name, comment and field
    // list of the type would be replaced by those of an empty object. Tests use this to close
    // ancestor cycles, which NewType cannot do, as an ancestor needs an id before its descendant
    // is made.
    t->Load();
    t->Ancestor = ancestor;
    t->Store();
  }
  // A project whose Types list holds `types`, registered as the base's dictionary.
  TObjId NewProject(const std::vector<TObjId>& types) {
    TQXBPtr<TPRJ> prj = core::MakeQXBObj<TPRJ>(&base_);
    prj->Name().SetValue("P");
    // Inserted before the loop so that the Types list has a record to which entries can be added.
    prj->Insert();
    TQXBPtr<TTDF> t = core::MakeQXBObj<TTDF>(&base_);
    for (TObjId id : types) {
      // The id alone is enough for adding an entry, so the type is not loaded. The place in this
      // list, counted from 1, becomes the class number: with {a, b, c}, b is class 2.
      t->SetId(id);
      prj->Types().AddLastItem(*t);
    }
    ::SetQXBPrjIndex(base_.BaseHandle(), base_.UserNumber(), prj->Id());
    return prj->Id();
  }
  // Set bits of each entry of the table built through the exported functions, which must equal
  // the one built directly from the kernel's base.
  std::vector<std::vector<int>> Table() {
    const auto table = base_.BuildClassTable();
    // Gives access to the kernel's own base object for the second way of building the table. It
    // has to test true before Base() is used.
    kernel::TQXBKernel::TBaseCall call(kernel::Kernel(), base_.BaseHandle(), base_.UserNumber());
    EXPECT_TRUE(call);
    const auto direct = TSysQXBase::BuildClassTable(call.Base(), base_.UserNumber());
    EXPECT_EQ(direct->entries, table->entries);
    std::vector<std::vector<int>> bits;
    for (const auto& entry : table->entries) {
      std::vector<int> on;
      if (entry) {
        for (int j = 0; j < 256; ++j) {
          if (entry->test(static_cast<std::size_t>(j))) on.push_back(j);
        }
      } else {
        // Keeps an entry that is absent apart from one that exists with no bit set. A root type
        // gives {-1}, while a type that is its own ancestor gives {}.
        on.push_back(-1);  // an empty entry
      }
      bits.push_back(on);
    }
    return bits;
  }
};

// ---- Stored bytes -------------------------------------------------------------------------------
//
// A fresh base holds the kernel's and the client layer's own records in the first cells of page
// 1; records made here take the next cells, from (1,5) on, in the order they are made, so the
// golden bytes below also pin the order in which each class inserts its members.

TEST_F(SysTest, TypeDefinitionGoldenBytes) {
  TQXBPtr<TTDF> t = core::MakeQXBObj<TTDF>(&base_);
  t->Name().SetValue("Tank");
  t->Kind = 0x5A;
  t->Ancestor = Id(7, 9);
  t->Comment().SetValue("c");
  t->Insert();
  // Fatal, because the later ids and golden bytes all count from this cell. If the first free cell
  // moves, one clear failure is better than a row of byte differences.
  ASSERT_EQ(t->Name().Id(), Id(1, 5));
  EXPECT_EQ(t->Comment().Id(), Id(1, 6));  // Insert: Name, Comment, Fields
  EXPECT_EQ(t->Fields().Id(), Id(1, 7));
  EXPECT_EQ(t->Id(), Id(1, 8));
  // Reads as name (1,5), kind 5A, ancestor (7,9), fields (1,7), comment (1,6): 4 + 1 + 4 + 4 + 4 =
  // 17 bytes. Comment is stored last although it is inserted before Fields, so byte order and
  // insertion order are separate things to keep.
  const Bytes golden = {0x01, 0x00, 0x05, 0x00, 0x5A, 0x07, 0x00, 0x09, 0x00,
                        0x01, 0x00, 0x07, 0x00, 0x01, 0x00, 0x06, 0x00};
  EXPECT_EQ(Stored(t->Id(), core::otTDF), golden);

  TQXBPtr<TTDF> back = core::MakeQXBObj<TTDF>(&base_);
  back->SetId(t->Id());
  back->Load();
  EXPECT_EQ(back->Name().Value(), "Tank");
  EXPECT_EQ(back->Comment().Value(), "c");
  EXPECT_EQ(back->Kind, 0x5A);
  EXPECT_EQ(back->Ancestor, Id(7, 9));
  EXPECT_EQ(back->Fields().Id(), Id(1, 7));
  EXPECT_EQ(back->Fields().Count(), 0);

  // Store must reuse the member records: the name id stays (1,5) while its text changes, and only
  // the kind and ancestor bytes of the type record differ.
  back->Kind = 1;
  back->Ancestor = core::NilObjId;
  back->Name().SetValue("Pipe");
  back->Store();
  EXPECT_EQ(Stored(t->Id(), core::otTDF),
            Bytes(TBytes().Id(Id(1, 5)).Byte(1).Id(0).Id(Id(1, 7)).Id(Id(1, 6))));
  EXPECT_EQ(Text(Id(1, 5)), "Pipe");
}

TEST_F(SysTest, RootTypeWithEmptyFieldsStoresZeroAncestorBytes) {
  const TObjId id = NewType("Root", core::NilObjId);
  const Bytes b = Stored(id, core::otTDF);
  // Fatal, since the next line takes iterators up to offset 9. The ancestor sits at offsets 5 to
  // 8, after the 4 name bytes and the kind.
  ASSERT_EQ(b.size(), 17u);
  EXPECT_EQ(Bytes(b.begin() + 5, b.begin() + 9), Bytes(4, 0));
}

TEST_F(SysTest, FieldVariableAndConstantGoldenBytes) {
  TQXBPtr<TFDF> f = core::MakeQXBObj<TFDF>(&base_);
  f->Name().SetValue("level");
  f->Kind = core::kFieldKindShortString;
  f->Ref = 0x00000020;  // declared length 32
  f->Comment().SetValue("m");
  f->Flag = 0xC3;
  f->Insert();  // Name (1,5), Comment (1,6), record (1,7)
  // Name 4 bytes, kind 0x0B, Ref 4, comment 4, flag 1: 14 in all. For this kind Ref holds a number
  // and not an id, so 32 is stored as 20 00 00 00.
  EXPECT_EQ(Stored(f->Id(), core::otFDF), Bytes({0x01, 0x00, 0x05, 0x00, 0x0B, 0x20, 0x00, 0x00,
                                                 0x00, 0x01, 0x00, 0x06, 0x00, 0xC3}));

  TQXBPtr<TVDF> v = core::MakeQXBObj<TVDF>(&base_);
  v->Name().SetValue("x");
  v->Kind = 7;
  v->Ref = Id(2, 3);
  v->Listed = 1;
  v->Comment().SetValue("y");
  v->Text().SetValue("z");
  v->Insert();  // Name (1,8), Comment (1,9), Text (1,10), record (1,11) continued in (1,12)
  // Name 4 bytes, kind 1, Ref 4, Listed 1, comment 4, text 4: 18 in all. Because this record runs
  // on into a second cell, the constant made next starts at cell 13.
  EXPECT_EQ(Stored(v->Id(), core::otVDF),
            Bytes({0x01, 0x00, 0x08, 0x00, 0x07, 0x02, 0x00, 0x03, 0x00, 0x01, 0x01, 0x00, 0x09,
                   0x00, 0x01, 0x00, 0x0A, 0x00}));

  TQXBPtr<TCDF> c = core::MakeQXBObj<TCDF>(&base_);
  c->Name().SetValue("PI");
  // An empty text still gets a record and a cell of its own, so the stored comment id is (1,14)
  // and not nil.
  c->Comment().SetValue("");
  c->Kind = 7;
  c->Expr = Id(3, 1310);
  c->Insert();  // Name (1,13), Comment (1,14), record (1,15)
  // Here the comment id comes before the kind, unlike in the other definitions: 4 + 4 + 1 + 4 = 13
  // bytes. The last four are page 3 and cell 1310, which is 0x051E.
  EXPECT_EQ(Stored(c->Id(), core::otCDF),
            Bytes({0x01, 0x00, 0x0D, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x07, 0x03, 0x00, 0x1E, 0x05}));

  // Loaded back, and stored with the variable's own member order (Name, Text, Comment).
  TQXBPtr<TVDF> vb = core::MakeQXBObj<TVDF>(&base_);
  vb->SetId(v->Id());
  vb->Load();
  EXPECT_EQ(vb->Name().Value(), "x");
  EXPECT_EQ(vb->Comment().Value(), "y");
  EXPECT_EQ(vb->Text().Value(), "z");
  EXPECT_EQ(vb->Ref, Id(2, 3));
  EXPECT_EQ(vb->Listed, 1);
  vb->Text().SetValue("zz");
  vb->Listed = 0;
  vb->Store();
  EXPECT_EQ(Text(Id(1, 10)), "zz");
  // Offset 9 is Listed, after the name (4), the kind (1) and Ref (4).
  EXPECT_EQ(Stored(v->Id(), core::otVDF)[9], 0);

  TQXBPtr<TCDF> cb = core::MakeQXBObj<TCDF>(&base_);
  cb->SetId(c->Id());
  cb->Load();
  EXPECT_EQ(cb->Name().Value(), "PI");
  EXPECT_EQ(cb->Kind, 7);
  EXPECT_EQ(cb->Expr, Id(3, 1310));
}

TEST_F(SysTest, ProjectGoldenBytes) {
  TQXBPtr<TPRJ> p = core::MakeQXBObj<TPRJ>(&base_);
  p->Name().SetValue("Dict");
  p->Insert();  // members (1,5) to (1,11) in member order, the record (1,12)
  TBytes golden;
  // Seven member ids of 4 bytes make a record of 28 bytes, the size that the test with a project
  // without lists also writes.
  for (std::uint32_t cell = 5; cell <= 11; ++cell) golden.Id(Id(1, cell));
  EXPECT_EQ(Stored(p->Id(), core::otPRJ), Bytes(golden));
  EXPECT_EQ(base_.GetObjType(Id(1, 6)), core::otList);    // AuxList
  EXPECT_EQ(base_.GetObjType(Id(1, 10)), core::otChStr);  // AuxText

  TQXBPtr<TPRJ> back = core::MakeQXBObj<TPRJ>(&base_);
  back->SetId(p->Id());
  back->Load();
  EXPECT_EQ(back->Name().Value(), "Dict");
  EXPECT_EQ(back->Types().Id(), Id(1, 8));
  EXPECT_EQ(back->Variables().Id(), Id(1, 9));
}

TEST_F(SysTest, ReusedInstanceKeepsNoTextOfTheRecordLoadedBefore) {
  const TObjId first = NewType("A", core::NilObjId);
  TQXBPtr<TTDF> t = core::MakeQXBObj<TTDF>(&base_);
  t->SetId(first);
  t->Load();
  t->Comment().SetValue("note");
  t->Store();
  // A type record whose comment is nil, as a foreign writer may leave it.
  const Bytes b = TBytes().Id(t->Name().Id()).Byte(0).Id(0).Id(t->Fields().Id()).Id(0);
  TObjId second = core::NilObjId;
  // Written as raw bytes, because inserting through TTDF would give the comment a record. The new
  // record borrows the first one's name and field list and differs in its nil comment.
  base_.CreateObj(b.data(), core::otTDF, 0, static_cast<std::int32_t>(b.size()), second);
  // Brings "note" back into the instance just before the second record is loaded, so that text
  // left over from the earlier load would show.
  t->SetId(first);
  t->Load();
  EXPECT_EQ(t->Comment().Value(), "note");
  t->SetId(second);
  t->Load();
  EXPECT_EQ(t->Comment().Value(), "");
  EXPECT_EQ(t->Comment().Id(), core::NilObjId);
}

TEST(FieldKindSizeTest, WidthsOfTheFieldKinds) {
  const std::vector<std::pair<int, int>> table = {
      {1, 2},  {2, 1},  {3, 2},  {4, 4},  {5, 1},  {6, 6},  {7, 8},  {8, 10}, {9, 4},  {10, 1},
      {12, 1}, {13, 4}, {14, 0}, {15, 4}, {16, 4}, {17, 4}, {18, 4}, {19, 4}, {20, 4}, {21, 0},
      {22, 8}, {23, 1}, {24, 0}, {25, 0}, {26, 4}, {27, 4}, {28, 4}, {29, 4}, {30, 0}, {0, 0}};
  // The 99 is a declared length that these kinds must ignore. Kind 11 is absent from the table
  // because its width depends on that argument: the length plus one, so 32 gives 33.
  for (const auto& [kind, size] : table) {
    EXPECT_EQ(core::FieldKindSize(static_cast<std::uint8_t>(kind), 99), size) << kind;
  }
  EXPECT_EQ(core::FieldKindSize(11, 32), 33);
  // 0x10020 masked to 16 bits is 0x20, or 32, and one more makes 33.
  EXPECT_EQ(core::FieldKindSize(11, 0x10020), 33);  // the low 16 bits
}

// ---- Copies and deletion ------------------------------------------------------------------------

TEST_F(SysTest, CloneOfAListFieldOwnsAnEqualListThatOutlivesTheSource) {
  TQXBPtr<TFDF> f = core::MakeQXBObj<TFDF>(&base_);
  f->Name().SetValue("parts");
  f->Kind = core::kFieldKindList;
  f->Ref = NameList({"Pipe", "STRING"});
  f->Comment().SetValue("kinds");
  f->Flag = 2;
  f->Insert();
  TQXBPtr<TFDF> copy = core::QXBObjCast<TFDF>(f->Clone());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(core::IsObjId(copy->Id()));
  // The copy must have ids of its own for the record, the list and the name, while the contents
  // are equal. Shared ids would let deleting one field destroy parts of the other.
  EXPECT_NE(copy->Id(), f->Id());
  EXPECT_NE(copy->Ref, f->Ref);
  EXPECT_NE(copy->Name().Id(), f->Name().Id());
  EXPECT_EQ(Names(copy->Ref), Names(f->Ref));
  EXPECT_EQ(copy->Flag, 2);
  EXPECT_EQ(copy->Comment().Value(), "kinds");

  // Taken before the delete, so that the check does not depend on what Delete leaves in Ref.
  const TObjId sourceList = f->Ref;
  f->Delete();
  EXPECT_EQ(base_.GetObjType(sourceList), core::otDeleted);
  EXPECT_EQ(base_.GetObjType(f->Id()), core::otDeleted);
  // Reads the copy's texts after the source and its list are gone, which shows that the entries
  // were copied too and not just the list holding them.
  EXPECT_EQ(Names(copy->Ref), (std::vector<std::string>{"Pipe", "STRING"}));
}

TEST_F(SysTest, CloneOfAConstantSharesItsExpression) {
  TQXBPtr<TCDF> c = core::MakeQXBObj<TCDF>(&base_);
  c->Name().SetValue("G");
  c->Kind = 7;
  // No expression record is made for this id. Clone is expected to carry the number over as it is,
  // in contrast to the name, which gets a new record.
  c->Expr = Id(2, 17);
  c->Insert();
  TQXBPtr<TCDF> copy = core::QXBObjCast<TCDF>(c->Clone());
  EXPECT_EQ(copy->Kind, 7);
  EXPECT_EQ(copy->Expr, Id(2, 17));
  EXPECT_NE(copy->Name().Id(), c->Name().Id());
  EXPECT_EQ(Text(copy->Name().Id()), "G");
}

TEST_F(SysTest, CloneOfAVariableCopiesOnlyAListKindsNames) {
  TQXBPtr<TVDF> v = core::MakeQXBObj<TVDF>(&base_);
  v->Kind = core::kFieldKindList;
  v->Ref = NameList({"DATE"});
  v->Text().SetValue("t");
  v->Insert();
  TQXBPtr<TVDF> copy = core::QXBObjCast<TVDF>(v->Clone());
  EXPECT_NE(copy->Ref, v->Ref);
  EXPECT_EQ(Names(copy->Ref), std::vector<std::string>{"DATE"});
  EXPECT_EQ(copy->Text().Value(), "t");
  // Changed in memory without a Store, so the equal Ref also shows that Clone goes by the object's
  // present Kind and not by the stored one.
  v->Kind = core::kFieldKindReference;  // kind 18: the variable's list is shared
  TQXBPtr<TVDF> shared = core::QXBObjCast<TVDF>(v->Clone());
  EXPECT_EQ(shared->Ref, v->Ref);
}

TEST_F(SysTest, CloneOfATypeClonesItsFieldsInOrder) {
  TQXBPtr<TTDF> t = core::MakeQXBObj<TTDF>(&base_);
  t->Name().SetValue("T");
  t->Ancestor = Id(2, 2);
  t->Kind = 3;
  // The type is inserted before its fields are added, so its Fields list already has a record. The
  // additions go to that list, and the type itself needs no second Store.
  t->Insert();
  for (const char* name : {"a", "b", "c"}) {
    TQXBPtr<TFDF> f = core::MakeQXBObj<TFDF>(&base_);
    f->Name().SetValue(name);
    f->Kind = 4;
    f->Insert();
    t->Fields().AddLastItem(*f);
  }
  TQXBPtr<TTDF> copy = core::QXBObjCast<TTDF>(t->Clone());
  EXPECT_EQ(copy->Ancestor, Id(2, 2));
  EXPECT_EQ(copy->Kind, 3);
  EXPECT_EQ(copy->Name().Value(), "T");
  ASSERT_EQ(copy->Fields().Count(), 3);
  std::vector<std::string> names;
  std::set<TObjId> ids;
  TQXBPtr<TFDF> f = core::MakeQXBObj<TFDF>(&base_);
  // Puts the walk at the first entry, wherever cloning left the list's position.
  copy->Fields().Reset();
  while (!copy->Fields().Eof()) {
    copy->Fields().NextItem(*f);
    names.push_back(f->Name().Value());
    ids.insert(f->Id());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // IndexOfItem answers 0 for an id that is not in the list. A hit would mean that the copy still
  // points to a field of the source type.
  for (TObjId id : ids) EXPECT_EQ(t->Fields().IndexOfItem(id), 0);  // new field records
}

TEST_F(SysTest, DeletingATypeDeletesItsFieldsAndTheirTypeNameLists) {
  TQXBPtr<TTDF> t = core::MakeQXBObj<TTDF>(&base_);
  t->Name().SetValue("T");
  t->Insert();
  std::vector<TObjId> fields, lists, names;
  // The braced list must have a single element type, so 4 is spelled as a std::uint8_t; a plain
  // int would not compile here. Kind 4 stands for the fields without a list.
  for (std::uint8_t kind : {core::kFieldKindReference, core::kFieldKindList, std::uint8_t{4}}) {
    TQXBPtr<TFDF> f = core::MakeQXBObj<TFDF>(&base_);
    f->Kind = kind;
    if (kind != 4) {
      f->Ref = NameList({"X"});
      lists.push_back(f->Ref);
      TQXBPtr<TqxbList> l = core::MakeQXBObj<TqxbList>(&base_);
      l->SetId(f->Ref);
      l->Load();
      // The first entry's id is noted while the list still exists, so that the deletion of the
      // text itself can be checked and not just that of its list.
      names.push_back(l->NextItemId());
    }
    f->Insert();
    fields.push_back(f->Id());
    t->Fields().AddLastItem(*f);
  }
  // Both ids are read before the delete, as the checks after it look the records up by id.
  const TObjId fieldsList = t->Fields().Id();
  const TObjId typeName = t->Name().Id();
  t->Delete();
  for (const auto* group : {&fields, &lists, &names}) {
    for (TObjId id : *group) EXPECT_EQ(base_.GetObjType(id), core::otDeleted) << id;
  }
  EXPECT_EQ(base_.GetObjType(fieldsList), core::otDeleted);
  EXPECT_EQ(base_.GetObjType(typeName), core::otDeleted);
}

// ---- The system-mode base -----------------------------------------------------------------------

TEST_F(SysTest, StartWorkSwitchesSystemModeOn) {
  base_.SetKeyWord("key");
  char buf[256] = "x";
  ::GetQXBKeyWord(base_.BaseHandle(), base_.UserNumber(), buf);
  EXPECT_STREQ(buf, "key");  // answered in system mode only
  base_.EndWork(false);
  // The ordinary base class opens the same file with the same key word, so the difference in the
  // answer comes from the class. buf still holds "key" from the first call, which means the empty
  // result must have been written by the second.
  core::TQXBase plain;
  ASSERT_TRUE(plain.StartWork(file_, "key"));
  ::GetQXBKeyWord(plain.BaseHandle(), plain.UserNumber(), buf);
  EXPECT_STREQ(buf, "");
  plain.EndWork(false);
}

TEST_F(SysTest, ObjectAtMakesDefinitionsAndPlainModelObjects) {
  const TObjId type = NewType("T", core::NilObjId);
  const std::uint8_t data[4] = {1, 2, 3, 4};
  TObjId model = core::NilObjId;
  base_.CreateObj(data, core::otUserObject, 3, 4, model);
  const TObjId prj = NewProject({type});

  // Classes are compared by the address of their kClass object. The returned pointer has the
  // common base type, and the casts to TTDF further on rest on this comparison.
  TQXBPtr<core::TQXBObj> t = base_.ObjectAt(type);
  ASSERT_TRUE(t);
  EXPECT_EQ(&t->ClassType(), &TTDF::kClass);
  EXPECT_EQ(static_cast<TTDF&>(*t).Name().Value(), "T");
  TQXBPtr<core::TQXBObj> m = base_.ObjectAt(model);
  ASSERT_TRUE(m);
  EXPECT_EQ(&m->ClassType(), &core::TQXBObj::kClass);
  EXPECT_EQ(m->Id(), model);
  TQXBPtr<core::TQXBObj> name = base_.ObjectAt(static_cast<TTDF&>(*t).Name().Id());
  ASSERT_TRUE(name);
  EXPECT_EQ(&name->ClassType(), &TqxbChStr::kClass);  // the inherited factory first
  EXPECT_FALSE(base_.ObjectAt(prj));                  // no factory for the project record
}

// ---- Class ancestry -----------------------------------------------------------------------------

TEST_F(SysTest, AncestryOfAChainOfThree) {
  const TObjId a = NewType("A", core::NilObjId);
  const TObjId b = NewType("B", a);
  const TObjId c = NewType("C", b);
  NewProject({a, b, c});
  // Entry n belongs to class n and lists its ancestors' numbers. Entry 0 stands for no type, and A
  // has no ancestor, so both are empty; B has {1}; C has its parent 2 and, through it, 1.
  EXPECT_EQ(Table(), (std::vector<std::vector<int>>{{-1}, {-1}, {1}, {1, 2}}));
}

TEST_F(SysTest, AMissingAncestorSetsNoBitButIsWalkedThrough) {
  const TObjId a = NewType("A", core::NilObjId);
  const TObjId b = NewType("B", a);  // not in the project's list
  const TObjId c = NewType("C", b);
  NewProject({a, c});
  // C is class 2 here, as B is not listed. The walk from C meets B, which has no number and sets
  // no bit, and goes on to A, which is class 1.
  EXPECT_EQ(Table(), (std::vector<std::vector<int>>{{-1}, {-1}, {1}}));
}

TEST_F(SysTest, AnAncestorCycleEnds) {
  // Begins as a root because Z has no id yet; the loop is closed below once all three exist.
  const TObjId x = NewType("X", core::NilObjId);
  const TObjId y = NewType("Y", x);
  const TObjId z = NewType("Z", y);
  const TObjId self = NewType("S", core::NilObjId);
  SetAncestor(x, z);  // X -> Z -> Y -> X
  SetAncestor(self, self);
  NewProject({x, y, z, self});
  // From X the walk meets Z (3) and Y (2) and stops on coming back to X, so a class does not get
  // its own bit. S reaches itself at once, which leaves an entry that is present but has no bits.
  EXPECT_EQ(Table(), (std::vector<std::vector<int>>{{-1}, {2, 3}, {1, 3}, {1, 2}, {}}));
}

TEST_F(SysTest, NoProjectOrNoTypesGivesOneEmptyEntry) {
  EXPECT_EQ(Table(), (std::vector<std::vector<int>>{{-1}}));
  TQXBPtr<TPRJ> prj = core::MakeQXBObj<TPRJ>(&base_);
  prj->Insert();
  // Seven nil ids, so the project record names no Types list at all, which is a different case
  // from an empty list. They overwrite the ids that Insert has just stored.
  const std::array<std::uint8_t, 28> noLists{};
  base_.WriteObj(prj->Id(), core::otPRJ, 0, 28, noLists.data());
  ::SetQXBPrjIndex(base_.BaseHandle(), base_.UserNumber(), prj->Id());
  EXPECT_EQ(Table(), (std::vector<std::vector<int>>{{-1}}));
}

TEST_F(SysTest, AncestorsAbovePosition255SetNoBit) {
  std::vector<TObjId> types;
  const TObjId root = NewType("R", core::NilObjId);
  types.push_back(root);
  // Unrelated fillers for positions 2 to 255, which put H at exactly 256.
  for (int i = 2; i <= 255; ++i) types.push_back(NewType("F" + std::to_string(i), core::NilObjId));
  const TObjId high = NewType("H", root);  // class 256
  types.push_back(high);
  types.push_back(NewType("L", high));  // class 257: through 256 to 1
  NewProject(types);
  const auto table = Table();
  // Classes 1 to 257 plus entry 0. Fatal, because the next lines index up to 257.
  ASSERT_EQ(table.size(), 258u);
  EXPECT_EQ(table[256], std::vector<int>{1});
  // An entry has 256 bits, for 0 to 255, so class 256 has no bit in L's entry. The walk still
  // passes through it to class 1.
  EXPECT_EQ(table[257], std::vector<int>{1});
}

// A base with the types A <- B <- C (classes 1, 2, 3) and D (class 4, unrelated), a model record
// of class 3, saved and opened again so that the kernel built its table at the first open.
class AccessTest : public SysTest {
 protected:
  void SetUp() override {
    SysTest::SetUp();
    a_ = NewType("A", core::NilObjId);
    const TObjId b = NewType("B", a_);
    const TObjId c = NewType("C", b);
    const TObjId d = NewType("D", core::NilObjId);
    prj_ = NewProject({a_, b, c, d});
    const std::array<std::uint8_t, 8> data = {1, 2, 3, 4, 5, 6, 7, 8};
    // Class 3 with 8 bytes of data. The first byte is 1, which ReadThrough checks.
    base_.CreateObj(data.data(), core::otUserObject, 3, 8, record_);
    // Saved before the base is ended, so that the types, the project and the record are in the
    // file when plain_ opens it. A fatal failure in SetUp makes gtest skip the test body.
    ASSERT_TRUE(base_.Save());
    base_.EndWork(true);
    ASSERT_TRUE(plain_.StartWork(file_, ""));
  }
  void TearDown() override {
    // Ended before the inherited teardown, in the reverse order of SetUp.
    plain_.EndWork(false);
    SysTest::TearDown();
  }
  // The kernel's error number of reading the record through class `cls`; 0 when it reads.
  int ReadThrough(std::uint8_t cls) {
    std::array<std::uint8_t, 4> buf{};
    try {
      // Asks for 4 bytes of whichever record record_ names at the moment. Both records used with
      // this helper are at least that long and start with the byte 1.
      plain_.ReadObj(record_, core::otUserObject, cls, buf.data(), 4);
      EXPECT_EQ(buf[0], 1);
      return 0;
    } catch (const core::QXB_Error& e) {
      return e.Number();
    }
  }

  TObjId a_ = core::NilObjId;
  TObjId prj_ = core::NilObjId;
  TObjId record_ = core::NilObjId;
  core::TQXBase plain_;  // not in system mode
};

TEST_F(AccessTest, ReadsThroughAncestorsAndRefusesAForeignClass) {
  // Class 3 is the record's own, 2 its parent and 1 its grandparent. Class 4 exists but is
  // unrelated and class 5 has no entry in the table; both are refused with the same number.
  EXPECT_EQ(ReadThrough(3), 0);
  EXPECT_EQ(ReadThrough(2), 0);
  EXPECT_EQ(ReadThrough(1), 0);
  EXPECT_EQ(ReadThrough(4), 53);
  EXPECT_EQ(ReadThrough(5), 53);
  // A write through an ancestor keeps the record's class and length.
  const std::array<std::uint8_t, 2> head = {9, 9};
  plain_.WriteObj(record_, core::otUserObject, 1, 2, head.data());
  EXPECT_EQ(plain_.GetObjUserDescr(record_), 3);
  EXPECT_EQ(plain_.GetObjLength(record_), 8);
}

TEST_F(AccessTest, ATypeAddedWhileOpenCountsFromTheNextKeep) {
  ASSERT_TRUE(base_.StartWork(file_, ""));  // a second user, the system-mode one
  const TObjId e = NewType("E", a_);        // class 5, a descendant of A
  TQXBPtr<TPRJ> prj = core::MakeQXBObj<TPRJ>(&base_);
  prj->SetId(prj_);
  prj->Load();
  TQXBPtr<TTDF> t = core::MakeQXBObj<TTDF>(&base_);
  t->SetId(e);
  prj->Types().AddLastItem(*t);
  const std::array<std::uint8_t, 4> data = {1, 0, 0, 0};
  // Replaces record_, so from here on ReadThrough reads this new record of class 5. E is class 5
  // because it was added after A, B, C and D.
  base_.CreateObj(data.data(), core::otUserObject, 5, 4, record_);
  // The kernel still uses the table built when the file was first opened. It has no entry for
  // class 5, so A is not yet known as its ancestor.
  EXPECT_EQ(ReadThrough(1), 53);
  // Keeping the base is what makes the kernel build the table again, after which the same read
  // succeeds with no reopening.
  ASSERT_TRUE(plain_.KeepBase(dir_.File("copy.qxb")));
  EXPECT_EQ(ReadThrough(1), 0);
}

}  // namespace

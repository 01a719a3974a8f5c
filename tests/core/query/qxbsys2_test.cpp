// Tests of the in-memory dictionary on synthetic dictionaries: field offsets and record sizes with
// inherited fields, class numbers and ancestry, the classes and record types of type-name lists,
// listed variables, evaluated constants, and the errors of a damaged dictionary.
#include "core/query/qxbsys2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/core/store/qxbdict_fixture.h"
#include "tests/platform/test_support.h"

namespace {

using core::TClassSet;
using core::TObjId;
using core::TqxbClass;
using core::TqxbProject;
using core::TQXBPtr;
using core::TRecordTypeSet;
using qxtest::TDictBuilder;

// Builds an expected set from bit numbers, each standing for a record type.
TRecordTypeSet Types(std::initializer_list<int> bits) {
  TRecordTypeSet s;
  for (int b : bits) s.set(static_cast<std::size_t>(b));
  return s;
}
// Bit n stands for class number n. Class numbers start at 1, yet the sets expected below also hold
// bit 0.
TClassSet Classes(std::initializer_list<int> bits) {
  TClassSet s;
  for (int b : bits) s.set(static_cast<std::size_t>(b));
  return s;
}

// Each test starts with a base that has no dictionary, writes one with TDictBuilder and then
// constructs a TqxbProject. The order matters: the project reads the dictionary in its
// constructor, and the errors of a damaged one are raised there.
class DictTest : public qxtest::FreshBaseTest<qxtest::TTestModelBase> {
 protected:
  DictTest() : FreshBaseTest("dict.qxb") {}
};

// ---- Field layout -------------------------------------------------------------------------------

TEST_F(DictTest, FieldsOfAncestorsComeFirstWithOneBasedOffsets) {
  // The kinds used are 4, 5 and 7, which take 4, 1 and 8 bytes. So x starts at 1, y at 5 and z at
  // 6.
  TDictBuilder d(base_);
  const int a = d.AddClass("A");
  const int b = d.AddClass("B", a);
  d.AddField(a, "x", 4);
  d.AddField(a, "y", 5);
  d.AddField(b, "z", 7);

  TqxbProject prj(&base_);
  prj.CheckInvariants();
  const TqxbClass& cb = *prj.Class(b);
  // The count is asserted because the lines below dereference fields 1 to 3.
  ASSERT_EQ(cb.FieldCount(), 3);
  EXPECT_EQ(cb.Field(1)->Name, "x");
  EXPECT_EQ(cb.Field(1)->Offset, 1);
  EXPECT_TRUE(cb.Field(1)->Inherited);
  EXPECT_EQ(cb.Field(2)->Name, "y");
  EXPECT_EQ(cb.Field(2)->Offset, 5);
  EXPECT_TRUE(cb.Field(2)->Inherited);
  EXPECT_EQ(cb.Field(3)->Name, "z");
  EXPECT_EQ(cb.Field(3)->Offset, 6);
  EXPECT_FALSE(cb.Field(3)->Inherited);
  // The size is the sum of the inherited and own fields, 4 + 1 + 8 = 13; for A alone it is 4 + 1 =
  // 5.
  EXPECT_EQ(cb.RecordSize, 13);
  EXPECT_EQ(prj.Class(a)->RecordSize, 5);
  EXPECT_EQ(prj.Class(a)->FieldCount(), 2);
}

// Three generations and fields of many kinds: the oldest ancestor's fields first, each field as
// wide as its kind.
TEST_F(DictTest, OffsetsAndSizesOfEveryKindOverThreeGenerations) {
  TDictBuilder d(base_);
  const int root = d.AddClass("Root");
  const int mid = d.AddClass("Mid", root);
  const int leaf = d.AddClass("Leaf", mid);
  d.AddField(root, "i16", 1);
  d.AddField(root, "ext", 8);
  d.AddField(mid, "real48", 6);
  d.AddField(mid, "str", 11, 0xABCD0014);  // declared length 20 in the low 16 bits
  d.AddField(mid, "ref", 18, d.TypeList({"Root"}));
  // Kind 24 and the unknown kind 99 take no room, so the field after each starts at the same
  // offset: dbl at 44 like nothing, member at 52 like unknown.
  d.AddField(leaf, "nothing", 24);
  d.AddField(leaf, "dbl", 7);
  d.AddField(leaf, "unknown", 99);
  // For kind 20 the extra argument is the id of one class definition, not of a list of type names
  // as for kind 18 above.
  d.AddField(leaf, "member", 20, d.TdfId(mid));
  d.AddField(leaf, "ch", 10);
  d.AddField(leaf, "pair", 22);
  d.AddField(leaf, "expr", 29);

  TqxbProject prj(&base_);
  prj.CheckInvariants();
  struct TRow {
    const char* name;
    int offset;
    int size;
    bool inherited;
  };
  // Each offset is the previous offset plus the previous size: 1 + 2 = 3, 3 + 10 = 13, 13 + 6 =
  // 19, 19 + 21 = 40 and so on. A string of declared length 20 takes 21 bytes.
  const std::vector<TRow> expected = {
      {"i16", 1, 2, true},   {"ext", 3, 10, true},      {"real48", 13, 6, true},
      {"str", 19, 21, true}, {"ref", 40, 4, true},      {"nothing", 44, 0, false},
      {"dbl", 44, 8, false}, {"unknown", 52, 0, false}, {"member", 52, 4, false},
      {"ch", 56, 1, false},  {"pair", 57, 8, false},    {"expr", 65, 4, false},
  };
  const TqxbClass& c = *prj.Class(leaf);
  ASSERT_EQ(c.FieldCount(), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    // Field counts from 1, the expected rows from 0.
    const core::TqxbField& f = *c.Field(static_cast<int>(i) + 1);
    EXPECT_EQ(f.Name, expected[i].name);
    EXPECT_EQ(f.Offset, expected[i].offset);
    EXPECT_EQ(f.DataSize(), expected[i].size);
    EXPECT_EQ(f.Inherited, expected[i].inherited);
  }
  // The last field starts at 65 and takes 4 bytes, so the record ends at byte 68. In the same way
  // Mid ends at 40 + 4 - 1 = 43.
  EXPECT_EQ(c.RecordSize, 68);
  EXPECT_EQ(c.FieldByName("str")->Length, 20);
  EXPECT_EQ(prj.Class(mid)->RecordSize, 43);
  // A field's own class sees it as not inherited.
  EXPECT_FALSE(prj.Class(mid)->FieldByName("str")->Inherited);
  // A member names exactly one class, so its set holds Mid without its descendant Leaf. The
  // reference to Root below accepts Root and both generations under it, and its record types also
  // hold bit 0.
  EXPECT_EQ(c.FieldByName("member")->ClassIndex, mid);
  EXPECT_EQ(c.FieldByName("member")->ClassSet, Classes({0, mid}));
  EXPECT_EQ(c.FieldByName("member")->TypeFlags, Types({9}));
  EXPECT_EQ(c.FieldByName("ref")->TypeFlags, Types({0, 9}));
  EXPECT_EQ(c.FieldByName("ref")->ClassSet, Classes({0, root, mid, leaf}));
}

TEST_F(DictTest, FieldDefinitionsAreCarriedOver) {
  TDictBuilder d(base_);
  const int a = d.AddClass("A");
  // The arguments after the name are the kind, 15, no type information, and the flag, 7; each is
  // looked for in the loaded field below.
  const TObjId fdf = d.AddField(a, "Name", 15, 0, 7);
  TqxbProject prj(&base_);
  const core::TqxbField* f = prj.Class(a)->FieldByName("Name");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->FdfId, fdf);
  EXPECT_EQ(f->Kind, 15);
  EXPECT_EQ(f->Flag, 7);
  EXPECT_EQ(f->Comment, "Name comment");
  // The field points back to the project it was loaded into, so it must not be used after prj is
  // gone.
  EXPECT_EQ(f->Project, &prj);
  EXPECT_EQ(prj.Class(a)->FieldByName("name"), nullptr);  // names are exact
  EXPECT_EQ(prj.Class(a)->Comment, "A comment");
  EXPECT_EQ(prj.Class(a)->TdfId, d.TdfId(a));
  EXPECT_EQ(prj.Name, "PRJ");
  EXPECT_EQ(prj.Text, "PRJ text");
}

// ---- Class numbers and ancestry -----------------------------------------------------------------

TEST_F(DictTest, ClassNumbersAreListPositionsAndNamesAreExact) {
  TDictBuilder d(base_);
  d.AddClass("First");
  d.AddClass("Second");
  // The repeated name is deliberate. A search by name gives the first one, number 2, while the
  // other is still reached by its definition's id, as number 3.
  d.AddClass("Second");
  TqxbProject prj(&base_);
  EXPECT_EQ(prj.ClassCount(), 3);
  // Class numbers start at 1, and 0 is the answer for "no such class" in the searches below, so
  // Class(0) has to be null.
  EXPECT_EQ(prj.Class(0), nullptr);
  EXPECT_EQ(prj.IndexOfClass("Second"), 2);
  EXPECT_EQ(prj.IndexOfClass("second"), 0);
  EXPECT_EQ(prj.IndexOfClass("Third"), 0);
  EXPECT_EQ(prj.ClassIndexOfTdf(d.TdfId(3)), 3);
  EXPECT_EQ(prj.ClassIndexOfTdf(core::NilObjId), 0);
}

TEST_F(DictTest, ClassBeforeItsAncestorInTypes) {
  TDictBuilder d(base_);
  const int b = d.AddClass("B");
  const int a = d.AddClass("A");
  // B is created first and gets the lower number, so its ancestor can only be set once A's
  // definition exists.
  d.SetAncestorTdf(b, d.TdfId(a));
  d.AddField(a, "x", 4);
  d.AddField(b, "y", 2);
  TqxbProject prj(&base_);
  EXPECT_EQ(prj.Class(b)->AncestorIndex, a);
  EXPECT_TRUE(prj.Class(b)->DescendsFrom(a));
  EXPECT_FALSE(prj.Class(a)->DescendsFrom(b));
  // A class does not count as its own descendant, although the set built from its name does
  // include it.
  EXPECT_FALSE(prj.Class(b)->DescendsFrom(b));
  // The inherited x takes bytes 1 to 4 even though A comes after B in the list.
  EXPECT_EQ(prj.Class(b)->FieldByName("y")->Offset, 5);
  TRecordTypeSet types;
  TClassSet classes;
  prj.ClassSetOf(d.TypeList({"A"}), types, classes);
  EXPECT_EQ(classes, Classes({0, a, b}));
}

// An ancestor that is not in Types gives no ancestor number, but its fields are inherited.
TEST_F(DictTest, AncestorOutsideTypesStillGivesItsFields) {
  TDictBuilder d(base_);
  // The loose definition is stored in the base but not entered among the project's classes, so it
  // has no class number that AncestorIndex could give.
  const TObjId loose = d.AddLooseTdf("Hidden", core::NilObjId);
  d.AddLooseField(loose, "h", 4);
  const int a = d.AddClass("A");
  d.SetAncestorTdf(a, loose);
  d.AddField(a, "own", 5);
  TqxbProject prj(&base_);
  const TqxbClass& c = *prj.Class(a);
  EXPECT_EQ(c.AncestorIndex, 0);
  ASSERT_EQ(c.FieldCount(), 2);
  EXPECT_EQ(c.Field(1)->Name, "h");
  EXPECT_TRUE(c.Field(1)->Inherited);
  // The field h takes bytes 1 to 4, so own starts at 5, and with its single byte the record size
  // is 5 as well.
  EXPECT_EQ(c.Field(2)->Offset, 5);
  EXPECT_EQ(c.RecordSize, 5);
}

TEST_F(DictTest, AncestorLoopsRaiseInsteadOfRecursing) {
  {
    TDictBuilder d(base_);
    const int a = d.AddClass("A");
    const int b = d.AddClass("B", a);
    // The loop can only be closed after both classes exist: B already descends from A, and now A
    // descends from B.
    d.SetAncestorTdf(a, d.TdfId(b));
    try {
      TqxbProject prj(&base_);
      FAIL() << "no error";
    } catch (const core::QXB_Error& e) {
      // The message is compared in full; of the two classes in the loop it names A, the first in
      // the list.
      EXPECT_EQ(std::string(e.what()), "Cyclic ancestry of class A");
    }
  }
  // A class that is its own ancestor.
  TDictBuilder d(base_, "P2");
  const int a = d.AddClass("Self");
  d.SetAncestorTdf(a, d.TdfId(a));
  EXPECT_THROW(TqxbProject prj(&base_), core::QXB_Error);
}

// ---- Type-name lists ----------------------------------------------------------------------------

TEST_F(DictTest, ClassSetOfTypeNameLists) {
  TDictBuilder d(base_);
  const int a = d.AddClass("A");
  const int b = d.AddClass("B", a);
  const int c = d.AddClass("C", b);
  const int other = d.AddClass("Other");
  TqxbProject prj(&base_);

  struct TCase {
    std::vector<std::string> names;
    TRecordTypeSet types;
    TClassSet classes;
  };
  // Names in a type list are matched in any case, so "a" finds class A, unlike in IndexOfClass. A
  // class name brings in its descendants and sets record type 9; a record type's name such as
  // CHSTR sets only its own bit; the unknown "Nope" adds nothing. Bit 0 is there even for an empty
  // list.
  const std::vector<TCase> cases = {
      {{"a"}, Types({0, 9}), Classes({0, a, b, c})},
      {{"B"}, Types({0, 9}), Classes({0, b, c})},
      {{"CHSTR", "Nope"}, Types({0, 3}), Classes({0})},
      {{"string", "Date", "AMEMO", "smemo", "LIST"}, Types({0, 21, 5, 15, 6, 7}), Classes({0})},
      {{"Other", "C"}, Types({0, 9}), Classes({0, other, c})},
      {{}, Types({0}), Classes({0})},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.names));
    // Both sets are declared inside the loop, so no bit can be carried over from the case before.
    TRecordTypeSet types;
    TClassSet classes;
    prj.ClassSetOf(d.TypeList(k.names), types, classes);
    EXPECT_EQ(types, k.types);
    EXPECT_EQ(classes, k.classes);
  }
  TRecordTypeSet types;
  TClassSet classes;
  // A nil list is not the same as an empty one: it places no restriction, giving every class and
  // nine record types, and here the record types lack bit 0.
  prj.ClassSetOf(core::NilObjId, types, classes);
  EXPECT_EQ(types, Types({3, 5, 6, 7, 9, 15, 18, 19, 21}));
  EXPECT_EQ(classes, Classes({0, 1, 2, 3, 4}));
}

// ---- Variables ----------------------------------------------------------------------------------

TEST_F(DictTest, OnlyListedVariablesAreTaken) {
  TDictBuilder d(base_);
  const int a = d.AddClass("A");
  // The last argument decides whether a variable is listed; 0 leaves this one out, so "items" is
  // at index 0 below.
  d.AddVariable("hidden", 4, 0, 0);
  // The list mixes a class with a record type: "A" gives record type 9 and the class, and "LIST"
  // gives record type 7.
  d.AddVariable("items", 19, d.TypeList({"A", "LIST"}), 1);
  d.AddVariable("member", 20, d.TdfId(a), 2);
  TqxbProject prj(&base_);
  ASSERT_EQ(prj.Variables.size(), 2u);
  EXPECT_EQ(prj.Variables[0]->Name, "items");
  EXPECT_EQ(prj.Variables[0]->Text, "items text");
  EXPECT_EQ(prj.Variables[0]->TypeFlags, Types({0, 7, 9}));
  EXPECT_EQ(prj.Variables[0]->ClassSet, Classes({0, a}));
  EXPECT_EQ(prj.Variables[1]->Kind, 20);
  // As with a field of kind 20, the definition's id is turned into the class number.
  EXPECT_EQ(prj.Variables[1]->ClassIndex, a);
}

// ---- Constants ----------------------------------------------------------------------------------

class ConstTest : public DictTest {
 protected:
  void SetUp() override {
    DictTest::SetUp();
    // The expressions are scanned with this keyword table, so it has to be loaded before a test
    // adds constants.
    core::TScaner::LoadKeywords("QXLKW");
  }
  void TearDown() override {
    // The table is static state of the scanner and is put back before the base is closed, in the
    // reverse order of SetUp.
    core::TScaner::RestoreKeywords();
    DictTest::TearDown();
  }
  // Constants named and written as given, each parsed with the constants' processor (so that its
  // names are the constants) and stored; their TCDF ids.
  std::vector<TObjId> AddConstants(TDictBuilder& d,
                                   const std::vector<std::pair<std::string, std::string>>& defs) {
    std::vector<TObjId> ids;
    // All names are created before the first expression is parsed; otherwise B could not name C,
    // which comes after it.
    for (const auto& [name, text] : defs) ids.push_back(d.AddConstant(name, 4, core::NilObjId));
    for (std::size_t i = 0; i < defs.size(); ++i) {
      core::TqxbeVarProc vp(&d.Prj());
      // The scope makes the constants' processor current for this one parse and ends with the pass
      // of the loop.
      core::TVarProcessorScope current(&vp);
      core::TStringScaner scanner;
      scanner.SetSource(defs[i].second);
      core::TExpProcessor parser(&base_);
      TQXBPtr<core::TExpression> tree = parser.Parse(scanner, 0);
      EXPECT_TRUE(tree) << defs[i].second << ": " << parser.ErrorText();
      // The function returns a value, so ASSERT cannot be used; a text that does not parse is
      // reported and its constant stays without an expression.
      if (!tree) continue;
      // The tree has to be stored before its id is taken, because the constant refers to it by
      // that id.
      tree->Insert();
      d.SetConstantExpr(ids[i], tree->Id());
    }
    return ids;
  }
};

TEST_F(ConstTest, ConstantsNameEarlierAndLaterConstants) {
  TDictBuilder d(base_);
  // Later constants may be named before they are defined in the list; a second "A" hides the
  // first for every expression.
  AddConstants(d, {{"A", "2"}, {"B", "A * 3 + C"}, {"C", "10"}, {"A", "5"}, {"E", "A"}});
  // Loading evaluates the constants, which needs a processor of its own; the one that was current
  // before has to be current again afterwards.
  core::TVarProcessor* before = core::TExpression::VarProcessor();
  TqxbProject prj(&base_);
  EXPECT_EQ(core::TExpression::VarProcessor(), before);
  ASSERT_EQ(prj.Constants.size(), 5u);
  std::vector<std::int32_t> values;
  for (const auto& c : prj.Constants) {
    ASSERT_TRUE(c->Value) << c->Name;
    values.push_back(c->Value->Value().AsInteger());
  }
  // Expressions see the second A, so B is 5 * 3 + 10 = 25 and E is 5. The first A is hidden by
  // name only and keeps its own value, 2.
  EXPECT_EQ(values, (std::vector<std::int32_t>{2, 25, 10, 5, 5}));
  EXPECT_EQ(prj.Constants[1]->Name, "B");
  EXPECT_EQ(prj.Constants[1]->Kind, 4);
}

TEST_F(ConstTest, ConstantWithoutExpressionHasNoValue) {
  TDictBuilder d(base_);
  d.AddConstant("Empty", 4, core::NilObjId);
  TqxbProject prj(&base_);
  ASSERT_EQ(prj.Constants.size(), 1u);
  // The constant stays in the list, so code that goes through Constants must check Value for null
  // before reading it.
  EXPECT_EQ(prj.Constants[0]->Value, nullptr);
}

TEST_F(ConstTest, SelfReferringConstantsRaise) {
  // The first set is a constant that names itself, the second a loop through two constants, P to Q
  // and back to P.
  for (const std::vector<std::pair<std::string, std::string>>& defs :
       {std::vector<std::pair<std::string, std::string>>{{"X", "X + 1"}},
        std::vector<std::pair<std::string, std::string>>{{"P", "Q * 2"}, {"Q", "1 + P"}}}) {
    // Both dictionaries go into the same base, so each is named after its first constant, X or P.
    TDictBuilder d(base_, defs[0].first);
    AddConstants(d, defs);
    core::TVarProcessor outer;
    core::TVarProcessorScope current(&outer);
    try {
      TqxbProject prj(&base_);
      FAIL() << "no error";
    } catch (const core::QXB_Error& e) {
      // Searching backwards from position 0 can match only at the start, so this checks the
      // beginning of the message and leaves open which constant of the loop it names.
      EXPECT_EQ(std::string(e.what()).rfind("Cyclic constant ", 0), 0u) << e.what();
    }
    // The constructor is left by an exception here, and the processor that was current must still
    // have been put back.
    EXPECT_EQ(core::TExpression::VarProcessor(), &outer);
  }
}

// A base without a dictionary cannot give one.
TEST_F(DictTest, BaseWithoutProjectRecordRaises) {
  try {
    // No TDictBuilder has run, so the base is open but holds no project record, and the
    // constructor must raise instead of giving an empty project.
    TqxbProject prj(&base_);
    FAIL() << "no error";
  } catch (const core::QXB_Error& e) {
    EXPECT_EQ(std::string(e.what()), "Error number: 76");
  }
}

}  // namespace

// Tests of the expression node classes on a real base: store, load and print for every node kind,
// copies into the same and another base, deletion of whole trees, damaged records, literal
// records and texts, checks, the type rules, the Pascal statements of iterations and
// conditionals, the functions generated for INTEGRAL, and the base's factories for expressions.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/core/lang/qx_exp_nodes_fixture.h"

namespace {

using core::TExpDialect;
using core::TExpression;
using core::TExpType;
using core::TObjId;
using core::TQXBPtr;
using qxtest::Describe;
using qxtest::TextIn;
using E = TExpType;
using TExpPtr = TQXBPtr<TExpression>;

// Adds the math library directory to the shared expression fixture, with helpers that make trees
// comparable. A test parses a text with Tree, turns the tree into one string with Print, and
// follows its records in the base with CollectIds and TypeOf. Two trees count as the same when
// their Print strings match, whichever records they live in.
class ExpNodesTest : public qxtest::ExpNodesBaseTest {
 protected:
  void SetUp() override {
    // An assertion that fails in the base SetUp ends just that function, so the next line still
    // runs; gtest then skips the test body.
    ExpNodesBaseTest::SetUp();
    // The directory is set through a free function and not held by the fixture, so TearDown has to
    // reset it, or it would stay set for the tests that follow.
    core::SetMathLibraryDir(QX_MATHQXS_DIR);
  }
  void TearDown() override {
    core::SetMathLibraryDir("");
    ExpNodesBaseTest::TearDown();
  }

  // A text that does not parse is reported with EXPECT, which does not end the test, and the
  // result is then a null pointer. Loops over several texts therefore assert the tree before they
  // use it.
  TExpPtr Tree(const std::string& text, std::int32_t flags = 0x30) {
    qxtest::TParsed p = Parse(text, flags);
    EXPECT_TRUE(p.tree) << text << ": " << p.error;
    // The explicit move is needed because a member of a local object is not moved implicitly by
    // return.
    return std::move(p.tree);
  }

  // The texts in the three dialects and the value (the Pascal text with the generated functions
  // it writes, numbered from 0).
  static std::string Print(const TExpression& e) {
    // This list is shared by the whole program. It is cleared before printing, so that the
    // functions start at ff0, and again afterwards, so that nothing is left for the next caller.
    std::vector<std::string>& generated = core::TFunCall::GeneratedFunctions();
    generated.clear();
    // The Pascal text gets its own statement because writing it fills the list that the loop below
    // appends. For an integral the text holds addr(ff0), and the body of that function follows in
    // braces; without it two different integrands would print alike.
    std::string pascal = TextIn(e, TExpDialect::Pascal);
    for (const std::string& f : generated) pascal += " {" + f + "}";
    generated.clear();
    // Describe turns an exception into text, so trees whose evaluation raises can be compared as
    // well.
    return TextIn(e, TExpDialect::Model) + " | " + pascal + " | " + TextIn(e, TExpDialect::Java) +
           " | " + Describe(e);
  }

  // Bits above 0x1F are dropped so that the result can be compared directly with the ot constants.
  std::uint8_t TypeOf(TObjId id) { return base_.GetObjType(id) & 0x1F; }

  // Every record a stored tree consists of: nodes, argument lists, matrix definitions, iteration
  // parameters and independent variables.
  static void CollectIds(const TExpression& e, std::vector<TObjId>& ids) {
    // The order is fixed: the node itself, its owned objects and helper records, then its children
    // from left to right. The root is therefore at the front and the last record of the last child
    // at the back, which the test of missing parts relies on. Equal trees in the same records give
    // equal lists.
    ids.push_back(e.Id());
    for (const auto& owned : e.OwnedObjects()) ids.push_back(owned->Id());
    if (const auto* call = dynamic_cast<const core::TFunCall*>(&e)) {
      // A nil id is left out, since callers look up the type of what they find here.
      if (core::IsObjId(call->ArgListId())) ids.push_back(call->ArgListId());
    }
    if (const auto* m = dynamic_cast<const core::TMatrix*>(&e)) ids.push_back(m->TypeDef().Id());
    if (const auto* it = dynamic_cast<const core::TIteration*>(&e)) {
      ids.push_back(it->Param1()->Id());
      // The second parameter is tested because an iteration may run over one variable alone.
      if (it->Param2() != nullptr) ids.push_back(it->Param2()->Id());
    }
    // Direct children of the node. Entries may be null, for instance the second index of V[3]; the
    // loop at the end skips them.
    std::vector<const TExpression*> kids;
    if (const auto* op = dynamic_cast<const core::TOpResult*>(&e)) kids = {op->Left(), op->Right()};
    if (const auto* call = dynamic_cast<const core::TFunCall*>(&e)) {
      for (std::size_t k = 0; k < call->ArgCount(); ++k) kids.push_back(call->Arg(k));
    }
    if (const auto* m = dynamic_cast<const core::TMatrix*>(&e)) {
      // Rows and columns are counted from 1.
      for (std::int32_t i = 1; i <= m->RowCount(); ++i) {
        for (std::int32_t j = 1; j <= m->ColCount(); ++j) kids.push_back(m->Element(i, j));
      }
    }
    if (const auto* x = dynamic_cast<const core::TVarIndexed*>(&e))
      kids = {x->Index1(), x->Index2()};
    if (const auto* it = dynamic_cast<const core::TIteration*>(&e)) {
      kids = {it->From1(), it->To1(), it->From2(), it->To2(), it->Element()};
    }
    if (const auto* c = dynamic_cast<const core::TIfExpression*>(&e)) {
      kids = {c->Condition(), c->ThenPart(), c->ElsePart()};
    }
    for (const TExpression* kid : kids) {
      // The recursion goes as deep as the tree, so this helper suits the short texts of these
      // tests.
      if (kid != nullptr) CollectIds(*kid, ids);
    }
  }
};

// Texts that hold every node kind, every literal kind the parser makes, the parameters of
// iterations and the independent variables of INTEGRAL.
const char* const kEveryKind[] = {
    "1+2*x-n",
    "\"it's\"+s",
    "not b or c",
    "u = Green",
    "[1,2.5; 3,4]*M",
    "[]",
    "M[2,n-1]+V[3]",
    "sqrt(x)+f(x,1)+g(2)+max(1,n,3)+pi",
    "[ for i in 1..2, j in 2..3 | i*j+x ]",
    "[ for i in 1..3 | (if i = 2 then x else y) ]",
    "(if b then x else y)",
    "integral(t, t*x, 0, 1, 0.001)+root(r, r-x, 0, 3, 1e-9)",
    "dev.val*2",
    "(-2)**n+7 div 2",
    "M'*2",
};

// Takes each text through a whole life: parse, store, load, store again, copy, delete the
// original, load the copy. Each stage is compared with the print of the parsed tree.
TEST_F(ExpNodesTest, EveryNodeKindStoresLoadsAndPrintsTheSame) {
  for (const char* text : kEveryKind) {
    SCOPED_TRACE(text);
    TExpPtr tree = Tree(text);
    ASSERT_TRUE(tree);
    // Printed before Insert, so the later comparisons are against the tree as it was in memory and
    // not against something already read from records.
    const std::string printed = Print(*tree);
    tree->Insert();
    ASSERT_TRUE(core::IsObjId(tree->Id()));

    TExpPtr loaded = TExpression::LoadExpression(&base_, tree->Id());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Print(*loaded), printed);
    // The type is compared on its own because Describe writes the integer types alike as "int" and
    // the real types alike as "real"; a byte that came back as a longer integer would not show in
    // the print.
    EXPECT_EQ(loaded->ResultType(), tree->ResultType());

    // A second store writes the same records again.
    std::vector<TObjId> ids;
    CollectIds(*loaded, ids);
    // Store must write into the records the tree was loaded from. If it created a new argument
    // list or parameter record, the list of ids collected below would differ from the first one.
    loaded->Store();
    TExpPtr again = TExpression::LoadExpression(&base_, tree->Id());
    ASSERT_TRUE(again);
    EXPECT_EQ(Print(*again), printed);
    std::vector<TObjId> idsAgain;
    CollectIds(*again, idsAgain);
    EXPECT_EQ(idsAgain, ids);

    // A copy is a tree of its own: deleting the original leaves it whole.
    const TObjId copyId = TExpression::CopyExpressionId(&base_, tree->Id());
    TExpression::DeleteExpression(&base_, tree->Id());
    // Goes through helper records too, so an argument list, matrix definition or iteration
    // parameter left behind by the deletion is found.
    for (const TObjId id : ids) {
      const std::uint8_t type = TypeOf(id);
      EXPECT_TRUE(type == core::otFree || type == core::otDeleted) << core::ObjIdToText(id);
    }
    TExpPtr copy = TExpression::LoadExpression(&base_, copyId);
    ASSERT_TRUE(copy);
    EXPECT_EQ(Print(*copy), printed);
    // The copy is removed as well, so its records do not pile up while the loop goes on.
    TExpression::DeleteExpression(&base_, copyId);
  }
}

// Duplicates stored trees into a second open base and into memory, and compares what they print
// and evaluate to with the source.
TEST_F(ExpNodesTest, CopiesIntoAnotherBaseKeepTheirParameters) {
  // Declared before the base so that it is destroyed after it; the directory outlives the base
  // whose file it holds.
  qxtest::TTempDir dir2;
  core::TQXBase other;
  const std::string file2 = dir2.File("other.qxb");
  ASSERT_NO_FATAL_FAILURE(qxtest::CreateAndOpen(other, file2));
  // These texts use literals and their own parameters only. The variables of the scope are records
  // of base_, so a reference to them would have no record in the other base.
  for (const char* text : {"[ for i in 1..2, j in 2..3 | i*j ]", "integral(t, t*t, 0, 1, 0.001)",
                           "[1,2; 3,4]'", "(if 1 < 2 then 3 else 4)"}) {
    SCOPED_TRACE(text);
    TExpPtr tree = Tree(text);
    ASSERT_TRUE(tree);
    tree->Insert();
    // The duplicate is made from a loaded tree, so its parameters come from records and not from
    // the parser.
    TExpPtr loaded = TExpression::LoadExpression(&base_, tree->Id());
    TExpPtr copy = loaded->Duplicate(&other);
    ASSERT_EQ(copy->Base(), &other);
    // Read back by id from the other base, which shows that Duplicate stored the copy there and
    // did not merely build it in memory.
    TExpPtr back = TExpression::LoadExpression(&other, copy->Id());
    ASSERT_TRUE(back);
    EXPECT_EQ(Print(*back), Print(*tree));
    // Also copies made in memory evaluate like their source.
    TExpPtr inMemory = tree->Duplicate(nullptr);
    EXPECT_EQ(Print(*inMemory), Print(*tree));
  }
  // The fixture's TearDown knows nothing of this second base, so it is ended here.
  other.EndWork(false);
}

// Goes through the base's general object functions, which are given an id without being told that
// it is an expression: class lookup, loading, duplicating and deleting must each reach the
// expression code.
TEST_F(ExpNodesTest, TheBaseFactoriesAnswerExpressionsAndTypeDefinitions) {
  TExpPtr tree = Tree("[1,2; 3,4]+M");
  tree->Insert();
  // The root is the plus operator and its left operand the matrix literal. The reference cast
  // throws if the root is of another class.
  const auto* matrix =
      dynamic_cast<const core::TMatrix*>(dynamic_cast<const core::TOpResult&>(*tree).Left());
  ASSERT_NE(matrix, nullptr);
  // The class lookup answers the common base class for a node record, while ObjectAt below builds
  // an object of the exact class, here TOpResult.
  EXPECT_EQ(base_.GetObjectClass(tree->Id()), &TExpression::kClass);
  TQXBPtr<core::TQXBObj> obj = base_.ObjectAt(tree->Id());
  ASSERT_TRUE(obj);
  EXPECT_EQ(&obj->ClassType(), &core::TOpResult::kClass);
  TQXBPtr<core::TQXBObj> def = base_.ObjectAt(matrix->TypeDef().Id());
  ASSERT_TRUE(def);
  EXPECT_EQ(&def->ClassType(), &core::TTypeDef::kClass);
  EXPECT_EQ(dynamic_cast<core::TTypeDef&>(*def).N, 2);

  // A copy refers to the variables by id: loaded, it finds them.
  TQXBPtr<core::TQXBObj> dup = base_.DuplicateObject(tree->Id());
  ASSERT_TRUE(dup);
  EXPECT_NE(dup->Id(), tree->Id());
  EXPECT_EQ(TextIn(*TExpression::LoadExpression(&base_, dup->Id()), TExpDialect::Model),
            "[1,2; 3,4]+M");

  std::vector<TObjId> ids;
  CollectIds(*tree, ids);
  // Deleting through the base must take the whole tree, as DeleteExpression does; deleting the
  // root record alone would leave the operands behind as expressions.
  base_.DeleteObject(tree->Id());
  for (const TObjId id : ids) EXPECT_NE(TypeOf(id), core::otExpression);
}

// ---- Damaged records ----------------------------------------------------------------------------

TEST_F(ExpNodesTest, DamagedRecordsLoadAsNoTree) {
  // Writes an operator record by hand: one byte for the operator, then two operand ids of four
  // bytes, lowest byte first, 9 bytes in all. An id of 0x102 becomes 02 01 00 00. This allows
  // operands that the parser would never produce.
  auto op = [this](TObjId left, TObjId right) {
    std::vector<std::uint8_t> body{core::kOpAdd};
    for (TObjId id : {left, right}) {
      for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    }
    TObjId id = core::NilObjId;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns an id.
    EXPECT_TRUE(base_.CreateObj(body.data(), core::otExpression, 1, 9, id));
    return id;
  };
  // Overwrites an existing operator record in place. A record can name itself only this way, as
  // its id is not known until it has been created.
  auto rewrite = [this](TObjId id, TObjId left, TObjId right) {
    std::vector<std::uint8_t> body{core::kOpAdd};
    for (TObjId x : {left, right}) {
      for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    }
    base_.WriteObj(id, core::otExpression, 1, 9, body.data());
  };
  std::vector<std::string> reports;
  // The callback holds a reference to the local vector, so the previous diagnostic has to be put
  // back before this test ends.
  const core::TExpLoadDiagnostic previous = TExpression::SetLoadDiagnostic(
      [&reports](core::TQXBase*, TObjId, const std::string& reason) { reports.push_back(reason); });

  // An operator whose operand is itself.
  const TObjId cycle = op(core::NilObjId, core::NilObjId);
  rewrite(cycle, cycle, cycle);
  EXPECT_FALSE(TExpression::LoadExpression(&base_, cycle));

  // Forty records, each naming the next twice: 2^40 nodes if loaded as a tree.
  TExpPtr leaf = Tree("1");
  leaf->Insert();
  TObjId next = leaf->Id();
  // Each step doubles the leaves below: after 3 steps 8, after 40 about 10^12, all from 41 small
  // records. The load has to be refused early, since building the tree would exhaust memory.
  for (int k = 0; k < 40; ++k) next = op(next, next);
  EXPECT_FALSE(TExpression::LoadExpression(&base_, next));

  // A matrix whose record is shorter than its definition says.
  TExpPtr matrix = Tree("[1,2; 3,4]");
  matrix->Insert();
  std::vector<std::uint8_t> body(static_cast<std::size_t>(base_.GetObjLength(matrix->Id())));
  base_.ReadObj(matrix->Id(), core::otExpression, 5, body.data(),
                static_cast<std::int32_t>(body.size()));
  // Writes back the first 12 bytes only. With ids of four bytes, the four elements alone would
  // need 16, so the definition promises more than the record holds.
  base_.WriteObj(matrix->Id(), core::otExpression, 5, 12, body.data());
  EXPECT_FALSE(TExpression::LoadExpression(&base_, matrix->Id()));

  // A literal whose enumeration text has no ordinal.
  const std::array<std::uint8_t, 5> enumBody{static_cast<std::uint8_t>(E::enumET), 3, 'R', 'e',
                                             'd'};
  TObjId bad = core::NilObjId;
  // The body is a kind byte, the length 3 and the text "Red". A proper enumeration literal stores
  // its ordinal in front, as in "3:Red", so this one has nothing to take the ordinal from.
  ASSERT_TRUE(base_.CreateObj(enumBody.data(), core::otExpression, 2, 5, bad));
  EXPECT_FALSE(TExpression::LoadExpression(&base_, bad));
  TExpression::SetLoadDiagnostic(previous);
  // Four records were refused: the cycle, the doubling chain, the short matrix and the literal. A
  // refused load may report more than once, hence a lower bound.
  EXPECT_GE(reports.size(), 4u);
}

// Removes one record from a stored tree behind its back. The first loop takes parts that a load
// needs in any case, the second takes parts whose absence makes the load fail when SetCheckOnLoad
// is on.
TEST_F(ExpNodesTest, MissingPartsUnderCheckOnLoad) {
  // An argument of a call and an element of a matrix literal are needed always: such a tree does
  // not load and is not deleted either.
  for (const char* text : {"max(x, y)", "[1,2]"}) {
    TExpPtr tree = Tree(text);
    tree->Insert();
    std::vector<TObjId> ids;
    CollectIds(*tree, ids);
    // DeleteObj removes this one record and leaves its parent still naming it. The last id
    // collected is the last child: y of the call, 2 of the matrix.
    base_.DeleteObj(ids.back(), core::otExpression, base_.GetObjUserDescr(ids.back()));
    // The failure is expected, so its reports go to an empty callback; the previous one is put
    // back right after the load.
    const core::TExpLoadDiagnostic previous =
        TExpression::SetLoadDiagnostic([](core::TQXBase*, TObjId, const std::string&) {});
    EXPECT_FALSE(TExpression::LoadExpression(&base_, tree->Id())) << text;
    TExpression::SetLoadDiagnostic(previous);
  }
  for (const char* text : {"x+y", "[ for i in 1..3 | i ]", "(if b then x else y)", "M[n,1]"}) {
    SCOPED_TRACE(text);
    TExpPtr tree = Tree(text);
    tree->Insert();
    std::vector<TObjId> ids;
    CollectIds(*tree, ids);
    // The last node record of the tree goes.
    const TObjId victim = ids.back();
    // Guards the deletion below, which passes the expression type: the last id collected could in
    // principle be a helper record and not a node.
    ASSERT_EQ(TypeOf(victim), core::otExpression);
    base_.DeleteObj(victim, core::otExpression, base_.GetObjUserDescr(victim));
    // This switch is static and so affects later loads everywhere, including other tests, until it
    // is turned off.
    TExpression::SetCheckOnLoad(true);
    const core::TExpLoadDiagnostic previous =
        TExpression::SetLoadDiagnostic([](core::TQXBase*, TObjId, const std::string&) {});
    EXPECT_FALSE(TExpression::LoadExpression(&base_, tree->Id()));
    // Must be off before the deletion, which has to get through a tree that was just refused under
    // the check.
    TExpression::SetCheckOnLoad(false);
    TExpression::DeleteExpression(&base_, tree->Id());
    TExpression::SetLoadDiagnostic(previous);
    EXPECT_NE(TypeOf(tree->Id()), core::otExpression);
  }
}

// ---- Literals -----------------------------------------------------------------------------------

TEST_F(ExpNodesTest, LiteralRecordsAndTexts) {
  // The literal belongs to the base but has no record until Insert is called, so most cases here
  // stay in memory.
  auto literal = [this](TExpType kind, const std::string& text) {
    auto lit = core::MakeQXBObj<core::TLiteral>(&base_);
    lit->SetValue(kind, text);
    return lit;
  };
  auto red = literal(E::enumET, "Red");
  red->SetEnumIndex(3);
  red->Insert();
  std::vector<std::uint8_t> body(static_cast<std::size_t>(base_.GetObjLength(red->Id())));
  base_.ReadObj(red->Id(), core::otExpression, 2, body.data(),
                static_cast<std::int32_t>(body.size()));
  // The record is a kind byte, a length byte and the text. Ordinal 3 and "Red" are joined with a
  // colon, which makes 5 characters; loading takes them apart again.
  EXPECT_EQ(std::string(body.begin() + 2, body.end()), "3:Red");
  EXPECT_EQ(body[0], static_cast<std::uint8_t>(E::enumET));
  EXPECT_EQ(body[1], 5);
  auto back = TExpression::LoadExpression(&base_, red->Id());
  const auto& r = dynamic_cast<const core::TLiteral&>(*back);
  EXPECT_EQ(r.EnumIndex(), 3);
  EXPECT_EQ(r.Text(), "Red");
  EXPECT_EQ(Describe(r), "enum Red");

  struct TCase {
    TExpType kind;
    const char* text;
    const char* model;
    const char* pascal;
    const char* java;
  };
  // The columns are kind, stored text, and the spelling in each dialect. For Pascal "2." becomes
  // "2.0E0", while "1e5" already has an exponent and stays; an apostrophe is doubled and a line
  // feed leaves the quotes as #10. For Java the line feed and the backslash are escaped instead.
  const TCase cases[] = {
      {E::doubleET, "1.5", "1.5", "1.5E0", "1.5"},
      {E::realET, "2.", "2.", "2.0E0", "2."},
      {E::floatET, "1e5", "1e5", "1e5", "1e5"},
      {E::booleanET, "TRUE", "true", "true", "true"},
      {E::stringET, "abc", "\"abc\"", "'abc'", "\"abc\""},
      {E::stringET, "it's", "\"it's\"", "'it''s'", "\"it's\""},
      {E::stringET, "", "\"\"", "''", "\"\""},
      {E::stringET, "a\nb", "\"a\nb\"", "'a'#10'b'", "\"a\\nb\""},
      {E::stringET, "back\\slash", "\"back\\slash\"", "'back\\slash'", "\"back\\\\slash\""},
      {E::charET, "'", "\"'\"", "''''", "\"'\""},
      {E::integerET, "$FF", "$FF", "$FF", "$FF"},
      {E::dateET, "01.02.2003", "01.02.2003", "01.02.2003", "01.02.2003"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto lit = literal(c.kind, c.text);
    EXPECT_EQ(TextIn(*lit, TExpDialect::Model), c.model);
    EXPECT_EQ(TextIn(*lit, TExpDialect::Pascal), c.pascal);
    EXPECT_EQ(TextIn(*lit, TExpDialect::Java), c.java);
    EXPECT_TRUE(lit->Check());
  }

  // A string holding the quote character cannot be written in the modelling language; in Pascal
  // and Java it stays inside its literal.
  auto quoted = literal(E::stringET, "say \"hi\"); halt; //");
  // Printing throws rather than writing a text that would read back differently. Check refuses the
  // same literal, so the problem shows up before anything is printed.
  EXPECT_THROW(TextIn(*quoted, TExpDialect::Model), core::TExpError);
  EXPECT_THROW(quoted->Check(), core::TExpError);
  EXPECT_EQ(TextIn(*quoted, TExpDialect::Pascal), "'say \"hi\"); halt; //'");
  EXPECT_EQ(TextIn(*quoted, TExpDialect::Java), "\"say \\\"hi\\\"); halt; //\"");
  // The same attempt with Pascal's own delimiter: the apostrophe is doubled, so what follows it
  // remains part of the string.
  auto apostrophe = literal(E::stringET, "x'); halt; //");
  EXPECT_EQ(TextIn(*apostrophe, TExpDialect::Pascal), "'x''); halt; //'");

  // Invalid literals fail their check; an over-long text cannot be stored.
  EXPECT_THROW(literal(E::integerET, "12a")->Check(), core::TExpError);
  // One more than the largest 32-bit integer, 2147483647. The literal yields no value instead of
  // wrapping round to a negative one.
  EXPECT_EQ(Describe(*literal(E::integerET, "2147483648")), "none");
  // The length is kept in one byte, so 255 characters are the most a record can hold. 256 must
  // raise, since the byte would wrap to 0.
  EXPECT_THROW(literal(E::stringET, std::string(256, 'a'))->Insert(), core::TExpError);
  auto longest = literal(E::stringET, std::string(255, 'a'));
  longest->Insert();
  EXPECT_EQ(dynamic_cast<core::TLiteral&>(*TExpression::LoadExpression(&base_, longest->Id()))
                .Text()
                .size(),
            255u);
}

// A plain TEST, because these are static and free functions that need neither a base nor a
// variable scope.
TEST(ExpLiteralTypes, IntegerLiteralTypesAndTypeFunctions) {
  using core::TLiteral;
  // The smallest type that holds the value is chosen: byte for 0 to 255, short down to -32768,
  // then int, and real beyond that. A negative number cannot be a byte, so -1 is already a short.
  EXPECT_EQ(TLiteral::IntLiteralType("255"), E::byteET);
  EXPECT_EQ(TLiteral::IntLiteralType("0"), E::byteET);
  EXPECT_EQ(TLiteral::IntLiteralType("256"), E::shortET);
  EXPECT_EQ(TLiteral::IntLiteralType("-1"), E::shortET);
  EXPECT_EQ(TLiteral::IntLiteralType("-32768"), E::shortET);
  EXPECT_EQ(TLiteral::IntLiteralType("-32769"), E::intET);
  EXPECT_EQ(TLiteral::IntLiteralType("2147483646"), E::intET);
  EXPECT_EQ(TLiteral::IntLiteralType("2147483647"), E::intET);
  EXPECT_EQ(TLiteral::IntLiteralType("-2147483647"), E::intET);
  // The int range is symmetric here: -2147483648 would fit 32 bits, yet it is answered as real,
  // like 2147483648.
  EXPECT_EQ(TLiteral::IntLiteralType("-2147483648"), E::realET);
  EXPECT_EQ(TLiteral::IntLiteralType("2147483648"), E::realET);
  EXPECT_EQ(TLiteral::IntLiteralType("99999999999"), E::realET);
  EXPECT_EQ(TLiteral::IntLiteralType("1.0"), E::nullET);
  // Hexadecimal literals by their value, like the decimal ones.
  EXPECT_EQ(TLiteral::IntLiteralType("$FF"), E::byteET);
  EXPECT_EQ(TLiteral::IntLiteralType("$7FFFFFFE"), E::intET);
  EXPECT_EQ(TLiteral::IntLiteralType("$7FFFFFFF"), E::intET);
  // Read as 4294967295 and therefore real; a hexadecimal text is not taken as the bit pattern of
  // -1.
  EXPECT_EQ(TLiteral::IntLiteralType("$FFFFFFFF"), E::realET);
  EXPECT_EQ(TLiteral::IntLiteralType("$123456789"), E::realET);
  EXPECT_EQ(TLiteral::IntLiteralType("-$8000"), E::shortET);
  EXPECT_EQ(TLiteral::IntLiteralType("$"), E::nullET);
  EXPECT_EQ(TLiteral::IntLiteralType("$1G"), E::nullET);
  struct TDecimal {
    const char* text;
    const char* decimal;
  };
  // Hexadecimal texts become decimal ones without passing through a machine integer:
  // $10000000000000000 is 2^64, one more than 64 bits hold. Leading zeros vanish in the
  // conversion, but a text that is decimal already comes back unchanged, as "007" does. Anything
  // that is not an integer gives an empty text.
  const TDecimal decimals[] = {
      {"$FF", "255"},
      {"$0000000000ff", "255"},
      {"$0", "0"},
      {"-$10", "-16"},
      {"$FFFFFFFF", "4294967295"},
      {"$3B9ACA00", "1000000000"},
      {"$10000000000000000", "18446744073709551616"},
      {"007", "007"},
      {"-12", "-12"},
      {"$", ""},
      {"$1G", ""},
      {"1.0", ""},
      {"", ""},
  };
  for (const TDecimal& d : decimals)
    EXPECT_EQ(TLiteral::IntLiteralDecimal(d.text), d.decimal) << d.text;

  // The wider of two integer types wins. An unknown operand (nullET) counts as integerET, and a
  // type that is no integer makes the result nullET.
  EXPECT_EQ(core::WiderIntType(E::byteET, E::shortET), E::shortET);
  EXPECT_EQ(core::WiderIntType(E::integerET, E::byteET), E::integerET);
  EXPECT_EQ(core::WiderIntType(E::nullET, E::byteET), E::integerET);
  EXPECT_EQ(core::WiderIntType(E::intET, E::integerET), E::integerET);
  EXPECT_EQ(core::WiderIntType(E::doubleET, E::byteET), E::nullET);
  // Two floats stay float, while float with byte gives double. An unknown operand beside a number
  // also gives double, and a string gives nullET.
  EXPECT_EQ(core::NumericResultType(E::floatET, E::floatET), E::floatET);
  EXPECT_EQ(core::NumericResultType(E::floatET, E::byteET), E::doubleET);
  EXPECT_EQ(core::NumericResultType(E::nullET, E::realET), E::doubleET);
  EXPECT_EQ(core::NumericResultType(E::stringET, E::realET), E::nullET);

  // Pairs of operator code and expected priority. Codes may share a priority, as 5 and 6 share 7,
  // and codes 24 and 1 are expected to answer 0.
  const std::pair<std::uint8_t, int> priorities[] = {
      {2, 1}, {3, 1},  {16, 3}, {15, 4}, {17, 5},  {9, 6},   {14, 6},  {5, 7},  {6, 7}, {4, 8},
      {7, 9}, {22, 9}, {23, 9}, {8, 10}, {21, 11}, {19, 11}, {18, 12}, {24, 0}, {1, 0}};
  // The cast makes a failure show the code as a number; a uint8_t would be streamed as a
  // character.
  for (const auto& [op, p] : priorities) EXPECT_EQ(TExpression::OpPriority(op), p) << int(op);
}

// ---- Checks and types ---------------------------------------------------------------------------

TEST_F(ExpNodesTest, MatrixAndIndexChecksNameTheFailure) {
  auto lit = [](TExpType kind, const char* text) {
    auto l = core::MakeQXBObj<core::TLiteral>(nullptr);
    l->SetValue(kind, text);
    return TExpPtr(std::move(l));
  };
  auto matrix = core::MakeQXBObj<core::TMatrix>(nullptr);
  std::vector<std::vector<TExpPtr>> rows(1);
  rows[0].push_back(lit(E::byteET, "1"));
  rows[0].push_back(lit(E::stringET, "a"));
  // One row of two columns; the elements are moved into the matrix, which leaves the local rows
  // empty.
  matrix->SetElements(1, 2, std::move(rows));
  // A try block is used instead of EXPECT_THROW because the message is compared too. If Check
  // returns normally, FAIL ends the test.
  try {
    matrix->Check();
    FAIL();
  } catch (const core::TExpError& e) {
    EXPECT_STREQ(e.what(),
                 "Matrix has invalid element [1,2]: All components of a vector or matrix must "
                 "be a number");
  }
  // Evaluating the same matrix does not raise; it gives no value.
  EXPECT_EQ(Describe(*matrix), "none");
  EXPECT_THROW(core::MakeQXBObj<core::TMatrix>(nullptr)->Check(), core::TExpError);

  auto indexed = core::MakeQXBObj<core::TVarIndexed>(nullptr);
  // The first index is in order, the second is a real number, so the complaint is about the type.
  indexed->SetIndexed(vp_->Obj("M"), lit(E::byteET, "1"), lit(E::doubleET, "1.5"));
  try {
    indexed->Check();
    FAIL();
  } catch (const core::TExpError& e) {
    EXPECT_STREQ(e.what(), "Integer type of index expected");
  }
  // Here the type is an integer but the text is no number. The type test passes, the index's own
  // check fails, and its message is passed on behind "Invalid index: ".
  indexed->SetIndexed(vp_->Obj("M"), lit(E::integerET, "x"), nullptr);
  try {
    indexed->Check();
    FAIL();
  } catch (const core::TExpError& e) {
    EXPECT_STREQ(e.what(), "Invalid index: Invalid literal");
  }
  EXPECT_TRUE(Tree("M[n-1,2]")->Check());
  EXPECT_TRUE(Tree("max(1, x)")->Check());
  EXPECT_TRUE(Tree("[ for i in 1..3 | i ]")->Check());
}

// Checks how a conditional combines the types and sizes of its two branches, and which target
// types the result then suits.
TEST_F(ExpNodesTest, ConditionalTypesAndCompatibility) {
  struct TCase {
    const char* text;
    TExpType type;
    std::int32_t n;  // definition's sizes; -1: no definition
    std::int32_t m;
  };
  // For matrices each size is the larger of the two branches: M is 2 x 2 and [1;2;3] is 3 x 1,
  // which gives 3 x 2. Two column vectors of lengths 3 and 2 give a matrix of 3 x 1, not a vector.
  const TCase cases[] = {
      {"(if b then n else 2)", E::integerET, -1, 0},
      {"(if b then n else x)", E::doubleET, -1, 0},
      {"(if b then \"a\" else s)", E::stringET, -1, 0},
      {"(if b then M else [1;2;3])", E::matrixET, 3, 2},
      {"(if b then V else [1;2])", E::matrixET, 3, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TExpPtr tree = Tree(c.text);
    EXPECT_EQ(tree->ResultType(), c.type);
    const core::TTypeDefPtr def = tree->ResultTypeDef();
    if (c.n < 0) {
      EXPECT_FALSE(def);
    } else {
      ASSERT_TRUE(def);
      EXPECT_EQ(def->N, c.n);
      EXPECT_EQ(def->M, c.m);
    }
  }
  // Two character branches stay characters.
  auto chr = [](const char* text) {
    auto l = core::MakeQXBObj<core::TLiteral>(nullptr);
    l->SetValue(E::charET, text);
    return TExpPtr(std::move(l));
  };
  auto cond = core::MakeQXBObj<core::TIfExpression>(nullptr);
  cond->SetParts(Tree("b"), chr("a"), chr("b"));
  EXPECT_EQ(cond->ResultType(), E::charET);
  // SetParts replaces the earlier parts. With a string in one branch the result widens from
  // character to string.
  cond->SetParts(Tree("b"), chr("a"), Tree("s"));
  EXPECT_EQ(cond->ResultType(), E::stringET);

  TExpPtr numbers = Tree("(if b then n else 2)");
  // A whole-number result suits a double target as well as an integer one. Once one branch is a
  // double, as in the mixed case below, the integer target is refused.
  EXPECT_TRUE(numbers->IsCompatible(E::doubleET, nullptr));
  EXPECT_TRUE(numbers->IsCompatible(E::integerET, nullptr));
  TExpPtr mixed = Tree("(if b then n else x)");
  EXPECT_FALSE(mixed->IsCompatible(E::integerET, nullptr));
  EXPECT_TRUE(mixed->IsCompatible(E::doubleET, nullptr));
}

TEST_F(ExpNodesTest, OperatorSizesAndDependencies) {
  // The literal is 1 x 4; transposed it is 4 x 1, and with one column its type is a vector.
  const core::TTypeDefPtr t = Tree("[1,2,3,4]'")->ResultTypeDef();
  EXPECT_EQ(t->VT(), E::vectorET);
  EXPECT_EQ(t->N, 4);
  EXPECT_EQ(t->M, 1);
  // A 2 x 3 matrix times a 3 x 2 one: rows come from the left operand, columns from the right,
  // giving 2 x 2.
  const core::TTypeDefPtr p = Tree("[1,2,3; 4,5,6]*[1,2; 3,4; 5,6]")->ResultTypeDef();
  EXPECT_EQ(p->VT(), E::matrixET);
  EXPECT_EQ(p->N, 2);
  EXPECT_EQ(p->M, 2);
  EXPECT_TRUE(Tree("[1,2; 3,4]*[1,2; 3,4]")->Check());

  // Places the variables in an operator, in a call's argument, as the indexed matrix and as an
  // outer factor, so the search has to enter each kind of node. n occurs as an index and nowhere
  // else.
  TExpPtr tree = Tree("(x+max(M[1,n], 2)*y)*V");
  EXPECT_TRUE(tree->DependsOn(vp_->Obj("x")));
  EXPECT_TRUE(tree->DependsOn(vp_->Obj("M")));
  EXPECT_TRUE(tree->DependsOn(vp_->Obj("y")));
  EXPECT_TRUE(tree->DependsOn(vp_->Obj("V")));
  EXPECT_FALSE(tree->DependsOn(vp_->Obj("n"))) << "an index is not examined";
  EXPECT_FALSE(tree->DependsOn(vp_->Obj("z")));
  EXPECT_FALSE(tree->DependsOn(nullptr));
  EXPECT_TRUE(Tree("(if b then x else y)")->DependsOn(vp_->Obj("b")));
}

// ---- Evaluation limits --------------------------------------------------------------------------

TEST_F(ExpNodesTest, IterativeLiteralSizesAreBounded) {
  // n is 3, so the upper bound is 6000000, above the limit of 4194304 elements (2^22).
  EXPECT_EQ(Describe(*Tree("[ for i in 1..n*2000000 | 1 ]")),
            "raises Matrix of 6000000 x 1 elements exceeds the limit of 4194304 elements");
  // k is -7, an upper bound too far below the lower one, which raises. The next case shows the
  // border: 1..0 is an empty range and gives an empty matrix.
  EXPECT_EQ(Describe(*Tree("[ for i in 1..k | 1 ]")), "raises Invalid index range");
  EXPECT_EQ(Describe(*Tree("[ for i in 1..0 | 1 ]")), "matrix []");
  // The first element, i = 1, divides by i-1 = 0.
  EXPECT_EQ(Describe(*Tree("[ for i in 1..2 | i/(i-1) ]")),
            "raises Floating point division by zero");
  // The parameters are back with the iteration after an error.
  TExpPtr tree = Tree("[ for i in 1..2 | i/(i-1) ]");
  // Called for the exception alone, which Describe turns into text; the result is not needed.
  Describe(*tree);
  EXPECT_EQ(TextIn(*tree, TExpDialect::Model), "[ for i in 1..2 | i/(i-1) ]");
  // Evaluation must also take its parameters out of the processor when an element raises, or later
  // lookups would still find i.
  EXPECT_TRUE(vp_->Variables().empty());
}

// With exponents this large, one multiplication per unit would take billions of steps, so the
// result or the overflow has to be found another way.
TEST_F(ExpNodesTest, PowersNeverLoopLong) {
  // The result would be about e^2000, far above the largest double, near 1.8e308.
  EXPECT_EQ(Describe(*Tree("1.000001**2000000000")), "raises Floating point overflow");
  // Underflow is no error: the value simply becomes 0.
  EXPECT_EQ(Describe(*Tree("0.5**2000000000")), "real 0");
  // The exponent is odd, so the sign stays. Bases 1 and -1 keep an integer result however large
  // the exponent is, while 3 below overflows.
  EXPECT_EQ(Describe(*Tree("(-1)**2000000001")), "int -1");
  EXPECT_EQ(Describe(*Tree("1**2000000000")), "int 1");
  EXPECT_EQ(Describe(*Tree("3**2000000000")), "raises Floating point overflow");
  EXPECT_EQ(Describe(*Tree("10.0**400")), "raises Floating point overflow");
}

// ---- Pascal statements and generated functions --------------------------------------------------

TEST_F(ExpNodesTest, PascalStatementsOfIterationsAndConditionals) {
  // PascalStatements is called directly, without TextIn to choose the dialect, so the dialect is
  // set for the whole test.
  const core::TExpDialectScope pascal(TExpDialect::Pascal);
  TExpPtr one = Tree("[ for i in 1..n | i*x ]");
  // An iteration has no spelling as a Pascal expression; it is written as statements that fill
  // _mwork. With one variable the second dimension runs from 1 to 1.
  EXPECT_EQ(TextIn(*one, TExpDialect::Pascal), "");
  const std::vector<std::string> expected1 = {"_mwork:=VarArrayCreate([1,n,1,1],varDouble);",
                                              "_i:=1;",
                                              "while _i<=n do begin",
                                              "  _j:=1;",
                                              "  while _j<=1 do begin",
                                              "    _mwork[_i,_j]:=_i*x;",
                                              "    inc(_j);",
                                              "  end {while};",
                                              "  inc(_i);",
                                              "end {while};"};
  EXPECT_EQ(dynamic_cast<core::TIteration&>(*one).PascalStatements(), expected1);

  TExpPtr two = Tree("[ for i in 2..3, j in 1..n | (if i = j then 1 else 0) ]");
  // The array starts at 1 although i starts at 2, so both loops run from 1 and the elements
  // outside the given ranges are set to 0: here row 1. The conditional is written out first and
  // leaves its result in _work, which the assignment then uses.
  const std::vector<std::string> expected2 = {
      "_mwork:=VarArrayCreate([1,3,1,n],varDouble);",
      "_i:=1;",
      "while _i<=3 do begin",
      "  _j:=1;",
      "  while _j<=n do begin",
      "if _i=_j then begin",
      "  _work:=1;",
      "end",
      "else begin",
      "  _work:=0;",
      "end {if};",
      "    if (_i>=2) and (_j>=1) then _mwork[_i,_j]:=_work",
      "          else _mwork[_i,_j]:=0;",
      "    inc(_j);",
      "  end {while};",
      "  inc(_i);",
      "end {while};"};
  EXPECT_EQ(dynamic_cast<core::TIteration&>(*two).PascalStatements(), expected2);
  // Printing makes the iteration's parameter known to the processor for a while; it must be gone
  // afterwards.
  EXPECT_EQ(vp_->IterParam1(), nullptr);

  TExpPtr cond = Tree("(if x < y then x else y)");
  const std::vector<std::string> expected3 = {"if x<y then begin", "  _work:=x;", "end",
                                              "else begin",        "  _work:=y;", "end {if};"};
  EXPECT_EQ(dynamic_cast<core::TIfExpression&>(*cond).PascalStatements(), expected3);
}

TEST_F(ExpNodesTest, IntegralWritesItsFunctionArgumentAsAGeneratedFunction) {
  core::TFunCall::GeneratedFunctions().clear();
  TExpPtr tree = Tree("INTEGRAL(t, x*t+z, 0, 1, 1e-6)+root(r, r-y, 0, 3, 1e-9)");
  EXPECT_EQ(TextIn(*tree, TExpDialect::Model), "integral(t,x*t+z,0,1,1e-6)+root(r,r-y,0,3,1e-9)");
  // The variables that the function argument uses are handed over as an array and its address is
  // passed. x and z become _p[0] and _p[1], and the independent variable becomes _x. The numbering
  // of _p starts again for each function, so y is _p[0] in ff1.
  EXPECT_EQ(TextIn(*tree, TExpDialect::Pascal),
            "integral([x,z],addr(ff0),0,1,1e-6)+root([y],addr(ff1),0,3,1e-9)");
  const std::vector<std::string> generated = {"(_p[0]*_x)+_p[1]", "_x-_p[0]"};
  EXPECT_EQ(core::TFunCall::GeneratedFunctions(), generated);
  // The state kept while a function is generated must be empty again, or the next expression would
  // be printed as part of one.
  EXPECT_TRUE(core::TFunCall::ParamList().empty());
  EXPECT_FALSE(core::TFunCall::GeneratingFunction());
  core::TFunCall::GeneratedFunctions().clear();

  // Evaluated in memory and after loading: the independent variable is shared by its references.
  EXPECT_EQ(Describe(*tree), "real 6.75");
  tree->Insert();
  TExpPtr loaded = TExpression::LoadExpression(&base_, tree->Id());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Describe(*loaded), "real 6.75");
  EXPECT_TRUE(tree->Check());
}

// ---- Pascal numbers and long expressions --------------------------------------------------------

// Free Pascal reads a real constant in extended precision, keeps it so unless its value is a
// double, and computes constant operations in extended: the printer writes every number that
// takes part in an operation as a double and computes the constant operations itself.
TEST_F(ExpNodesTest, PascalNumbersAndConstantOperationsAreDoubles) {
  struct TCase {
    const char* text;
    const char* pascal;
    double value;  // the evaluator's value, computed in C++; NaN: the evaluation raises
  };
  const double x = 1.5;
  // NaN marks the cases that raise. It has to be tested with isnan, because NaN is not equal even
  // to itself.
  const double none = std::numeric_limits<double>::quiet_NaN();
  // A number that is exactly a double, such as 0.5 or 1.0, is written plain; 0.1 and 1e308 are not
  // exact and get double(...). Where folding would raise, as in 1/0, the operands are wrapped in
  // d_Lit and the operation stays in the text.
  const TCase cases[] = {
      {"0.1+0.2", "double(0.30000000000000004E0)", 0.1 + 0.2},
      {"1/3*3", "1.0E0", 1.0 / 3.0 * 3.0},
      {"0.1*3", "double(0.30000000000000004E0)", 0.1 * 3},
      {"1e308*10/10", "double(1.0E308)", 1e308 * (10 / 10)},  // a*b/c is a*(b/c)
      {"x+0.1", "x+double(0.1E0)", x + 0.1},
      {"x+0.5+2", "x+0.5E0+2", x + 0.5 + 2},
      {"x*(0.1+0.2)", "x*(double(0.30000000000000004E0))", x * (0.1 + 0.2)},
      {"x-(-0.1)", "x-(-double(0.1E0))", x - (-0.1)},
      {"2*3+x", "(2*3)+x", 2 * 3 + x},  // integers: exact in both
      {"x*2/3", "x*(double(0.6666666666666666E0))", x * (2.0 / 3.0)},
      // A constant operation the evaluator refuses is left to run time, folded by nobody.
      {"(1e308*10)/10+x", "(d_Lit(1e308)*d_Lit(10)/d_Lit(10))+x", none},
      {"x+1/0", "x+(d_Lit(1)/d_Lit(0))", none},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TExpPtr tree = Tree(c.text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(TextIn(*tree, TExpDialect::Pascal), c.pascal);
    if (std::isnan(c.value)) {
      // rfind with position 0 looks at the start of the text only, so this is a prefix test.
      EXPECT_EQ(Describe(*tree).rfind("raises ", 0), 0u) << Describe(*tree);
    } else {
      const std::unique_ptr<core::TqxValue> v = tree->Evaluate();
      ASSERT_TRUE(v);
      // Compared exactly, not within a tolerance: the evaluator must perform the same double
      // operations in the same order as the C++ expression.
      EXPECT_EQ(v->Value().AsDouble(), c.value);
    }
  }
  // A comparison with a number that is no double.
  EXPECT_EQ(TextIn(*Tree("x <= 0.1"), TExpDialect::Pascal), "x<=double(0.1E0)");
  // The modelling language and Java keep the text as written.
  EXPECT_EQ(TextIn(*Tree("x*(0.1+0.2)"), TExpDialect::Model), "x*(0.1+0.2)");
  EXPECT_EQ(TextIn(*Tree("x*(0.1+0.2)"), TExpDialect::Java), "x*(0.1+0.2)");
}

// The depth of the deepest chain of operators in a Pascal text: along a flat chain every operator
// (a sign, or one of the words and, or, div, mod, xor between blanks) counts, inside parentheses
// the depth adds up.
int PascalDepth(const std::string& text) {
  int deepest = 0;
  // One running count per open parenthesis. For a+(b*c)+d the first plus makes 1, the parenthesis
  // starts from 1, the product makes 2, and after the closing parenthesis the second plus counts
  // on from 1 to 2; the result is 2.
  std::vector<int> levels{0};
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // A minus inside an exponent counts as well, which can only make the measured depth larger.
    bool op = c == '+' || c == '-' || c == '*' || c == '/';
    for (const char* word : {" and ", " or ", " div ", " mod ", " xor "}) {
      op = op || text.compare(at, std::strlen(word), word) == 0;
    }
    if (c == '(') {
      levels.push_back(levels.back());
    } else if (c == ')') {
      // The text must have balanced parentheses; one closing too many would empty the stack.
      levels.pop_back();
    } else if (op) {
      deepest = std::max(deepest, ++levels.back());
    }
  }
  return deepest;
}

using TPartFunctions = std::vector<TExpression::TPartFunction>;

// `text` with each "_part<k>" replaced, recursively, by the text of part k.
std::string Unsplit(const std::string& text, const TPartFunctions& parts) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 5, "_part") == 0) {
      std::size_t end = at + 5;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      // With the parts "x+z" and "_part0-y", the text "_part1+y" becomes "x+z-y+y". The recursion
      // ends because a part names earlier parts only, and at() throws for a number that does not
      // exist.
      out += Unsplit(parts.at(std::stoul(text.substr(at + 5, end - at - 5))).body, parts);
      at = end;
    } else {
      out += text[at++];
    }
  }
  return out;
}

// Prints a flat sum of 4000 terms and a nest of 800 parentheses, once whole and once split, and
// puts the split text together again to compare the two.
TEST_F(ExpNodesTest, LongPascalExpressionsGoIntoPartFunctions) {
  std::string sum = "x";
  std::string ints = "n";
  for (int k = 1; k < 4000; ++k) {
    sum += k % 3 == 0 ? "-y" : "+z";
    ints += "+n";
  }
  static const char* const kOps[] = {"+", "*", "-", "/"};
  std::string nested;
  // Gives x+(y*(x-(y/(x+( and so on, where the depth comes from the parentheses and not from a
  // chain.
  for (int k = 0; k < 800; ++k) nested += std::string(k % 2 == 0 ? "x" : "y") + kOps[k % 4] + "(";
  nested += "z" + std::string(800, ')');
  TPartFunctions& parts = TExpression::PartFunctions();
  parts.clear();
  for (const std::string* text : {&sum, &nested}) {
    SCOPED_TRACE(text->substr(0, 20));
    TExpPtr tree = Tree(*text);
    ASSERT_TRUE(tree);
    const std::string whole = TextIn(*tree, TExpDialect::Pascal);
    EXPECT_TRUE(parts.empty());  // splitting is off
    EXPECT_GT(PascalDepth(whole), 700);
    std::string split;
    {
      // Splitting is on while this object lives. The inner block ends it, so that the check below
      // finds it off again.
      const core::TExpSplitScope scope;
      split = TextIn(*tree, TExpDialect::Pascal);
    }
    EXPECT_FALSE(TExpression::GetSplitLongExpressions());
    ASSERT_GT(parts.size(), 10u);
    EXPECT_LE(PascalDepth(split), core::kMaxPascalLevels);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      EXPECT_EQ(parts[k].type, "double") << k;
      EXPECT_LE(PascalDepth(parts[k].body), core::kMaxPascalLevels) << k;
      // A part calls only parts before it.
      const std::size_t call = parts[k].body.find("_part");
      if (call != std::string::npos) {
        EXPECT_LT(std::stoul(parts[k].body.substr(call + 5)), k);
      }
    }
    // The same operations in the same order.
    EXPECT_EQ(Unsplit(split, parts), whole);
    // The list is shared, so it is emptied to let the next text number its parts from 0 again.
    parts.clear();
  }
  // The parts of a flat sum are its beginning: x+z+z-y... from the first on.
  {
    const core::TExpSplitScope scope;
    TExpPtr tree = Tree(sum);
    const std::string split = TextIn(*tree, TExpDialect::Pascal);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0].body.rfind("x+z+z-y", 0), 0u);
    EXPECT_EQ(split.rfind("_part" + std::to_string(parts.size() - 1), 0), 0u) << split;
    parts.clear();
    // An integer sum stays whole (integer parts hold only div, mod, and and or), and so does a
    // function argument being generated.
    EXPECT_EQ(TextIn(*Tree(ints), TExpDialect::Pascal).size(), ints.size());
    core::TFunCall::GeneratedFunctions().clear();
    TExpPtr integral = Tree("integral(t, t*(" + sum + "), 0, 1, 1e-6)");
    // Printed for the function it generates; the text itself is not needed.
    TextIn(*integral, TExpDialect::Pascal);
    EXPECT_TRUE(parts.empty());
    ASSERT_EQ(core::TFunCall::GeneratedFunctions().size(), 1u);
    EXPECT_GT(PascalDepth(core::TFunCall::GeneratedFunctions()[0]), 3000);
    core::TFunCall::GeneratedFunctions().clear();
  }
}

// Long Boolean and integer chains go into part functions of their own type, cut along their left
// operands: part k begins with part k-1 and goes on with the next terms, so that the chain is
// computed from the left as before ("and" and "or" stop at the deciding term, every quotient is
// taken from the one before it). Nested chains are cut as well.
TEST_F(ExpNodesTest, LongLogicalAndIntegerChainsGoIntoTypedPartFunctions) {
  // Makes 9999 operators in one flat chain, far more than the permitted depth.
  const auto chain = [](const std::string& first, const std::string& op, const std::string& item) {
    std::string text = first;
    for (int k = 1; k < 10000; ++k) text += op + item;
    return text;
  };
  std::string nested;
  for (int k = 0; k < 800; ++k) nested += k % 2 == 0 ? "b and (" : "c or (";
  nested += "b" + std::string(800, ')');
  struct TCase {
    std::string text;
    const char* type;  // of every part
    bool left;         // a left chain: the parts follow one another
  };
  // Comparisons and the logical operators on Booleans give parts of type boolean. The same words
  // "and" and "or" between integers give variant, as div and mod do, so the part type follows the
  // operands and not the operator's spelling.
  const TCase cases[] = {
      {chain("b", " and ", "c"), "boolean", true},  {chain("c", " or ", "b"), "boolean", true},
      {chain("b", " = ", "true"), "boolean", true}, {chain("b", " <> ", "c"), "boolean", true},
      {chain("n", " div ", "k"), "variant", true},  {chain("n", " mod ", "k"), "variant", true},
      {chain("n", " and ", "k"), "variant", true},  {chain("n", " or ", "k"), "variant", true},
      {nested, "boolean", false},
  };
  TPartFunctions& parts = TExpression::PartFunctions();
  parts.clear();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    TExpPtr tree = Tree(c.text);
    ASSERT_TRUE(tree);
    const std::string whole = TextIn(*tree, TExpDialect::Pascal);
    EXPECT_TRUE(parts.empty());  // splitting is off
    EXPECT_GT(PascalDepth(whole), 700);
    std::string split;
    {
      const core::TExpSplitScope scope;
      split = TextIn(*tree, TExpDialect::Pascal);
    }
    ASSERT_GT(parts.size(), 10u);
    EXPECT_LE(PascalDepth(split), core::kMaxPascalLevels) << split;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      EXPECT_EQ(parts[k].type, c.type) << k;
      EXPECT_LE(PascalDepth(parts[k].body), core::kMaxPascalLevels) << k;
      // In the nested case the parts need not begin with the one before, so the remaining checks
      // are for left chains.
      if (!c.left) continue;
      // The blank at the end keeps "_part1 " from matching _part10. For k = 0 the subtraction
      // wraps to a huge number, but that text is not used, since k == 0 has its own branch.
      const std::string before = "_part" + std::to_string(k - 1) + " ";
      if (k == 0) {
        EXPECT_EQ(parts[k].body.rfind(whole.substr(0, 30), 0), 0u) << parts[k].body;
      } else {
        EXPECT_EQ(parts[k].body.rfind(before, 0), 0u) << parts[k].body;
        // No second call in the body: a part continues one earlier part and adds plain terms.
        EXPECT_EQ(parts[k].body.find("_part", before.size()), std::string::npos);
      }
    }
    if (c.left) {
      EXPECT_EQ(split.rfind("_part" + std::to_string(parts.size() - 1) + " ", 0), 0u) << split;
    }
    EXPECT_EQ(Unsplit(split, parts), whole);
    parts.clear();
  }
}

// A chain of a great many terms is cut into thousands of parts without a recursion per part:
// its Pascal text is written on a thread whose stack holds a few frames per part for a few
// hundred parts only.
TEST_F(ExpNodesTest, ThousandsOfPartsAreWrittenOnASmallStack) {
  std::string sum = "x";
  for (int k = 1; k < 200000; ++k) sum += k % 3 == 0 ? "-y" : "+z";
  TExpPtr tree = Tree(sum);
  ASSERT_TRUE(tree);
  // The whole text is made on the test's own thread; just the split version has to get by with the
  // small stack.
  const std::string whole = TextIn(*tree, TExpDialect::Pascal);
  TPartFunctions& parts = TExpression::PartFunctions();
  parts.clear();
  struct TJob {
    const TExpression* tree;
    std::string split;
  } job{tree.get(), {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB shared among more than 3000 parts is under 90 bytes for each, less than even one
  // modest frame per part would need.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<TJob*>(arg);
                  // The scope is opened on the new thread, but the parts end up in the list the
                  // test reads after the join. That list must therefore be common to both threads.
                  const core::TExpSplitScope scope;
                  j->split = TextIn(*j->tree, TExpDialect::Pascal);
                  return nullptr;
                },
                &job),
            0);
  // The join comes before job.split and the parts are read; until then the other thread may still
  // be writing them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_GT(parts.size(), 3000u);
  EXPECT_EQ(job.split.rfind("_part" + std::to_string(parts.size() - 1), 0), 0u);
  EXPECT_EQ(Unsplit(job.split, parts), whole);
  parts.clear();
}

// ---- Stored argument lists ----------------------------------------------------------------------

TEST_F(ExpNodesTest, ReplacedArgumentsLeaveTheStoredListWithTheirTrees) {
  TExpPtr tree = Tree("f(x+1, y*2)");
  tree->Insert();
  TExpPtr loaded = TExpression::LoadExpression(&base_, tree->Id());
  auto& call = dynamic_cast<core::TFunCall&>(*loaded);
  const TObjId listId = call.ArgListId();
  const TObjId kept = call.Arg(0)->Id();
  std::vector<TObjId> replaced;
  // Collected before the change, because afterwards the call no longer leads to y*2 and its
  // operands.
  CollectIds(*call.Arg(1), replaced);

  // The second argument is replaced; the first stays.
  std::vector<TExpPtr> args;
  // The kept argument is loaded again by its id, so it still stands for the same record and Store
  // can tell it from one that was replaced.
  args.push_back(TExpression::LoadExpression(&base_, kept));
  args.push_back(Tree("z-1"));
  call.SetFunction(0, call.Fun(), std::move(args));
  loaded->Store();
  for (const TObjId id : replaced) EXPECT_NE(TypeOf(id), core::otExpression);
  EXPECT_EQ(TypeOf(kept), core::otExpression);

  TExpPtr again = TExpression::LoadExpression(&base_, tree->Id());
  EXPECT_EQ(TextIn(*again, TExpDialect::Model), "f(x+1,z-1)");
  EXPECT_EQ(dynamic_cast<core::TFunCall&>(*again).ArgListId(), listId);
  // x+1 is 2.5 and z-1 is 3, and f adds them to 5.5.
  EXPECT_EQ(Describe(*again), "real 5.5");
}

}  // namespace

// Tests of expression trees: the message table and switches, the node-class table, LoadExpression
// on the records it refuses, sharing and copying stored trees, missing operands under CheckOnLoad,
// and the tables of IsCompatible and TypesCompatible. The node classes themselves are tested in
// qx_exp_nodes_test.cpp.
#include "core/lang/qx_exp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/core/lang/qx_exp_test_nodes.h"

namespace {

using core::TExpType;
using core::TObjId;
using qxtest::List;
using qxtest::MakeCall;
using qxtest::MakeLiteral;
using qxtest::MakeOp;
using qxtest::TTypedNode;
using TExp = core::TExpression;
using TExpPtr = core::TQXBPtr<core::TExpression>;

// ---- Messages, switches, field kinds ------------------------------------------------------------

TEST(ExpMessages, TextsByCode) {
  // Codes 0 and 28 bound the table as checked here. A code on either side of it, 29 or -1, gives
  // an empty string and no exception, so a caller sees a bad code just as missing text.
  EXPECT_EQ(core::ExpMessages(0), "Invalid expression");
  EXPECT_EQ(core::ExpMessages(4), "Unknown identifier =>");
  EXPECT_EQ(core::ExpMessages(16),
            "Columns number of the first matrix must be equal the rows number of the second "
            "matrix");
  EXPECT_EQ(core::ExpMessages(28), "Function is not available in this version =>");
  EXPECT_EQ(core::ExpMessages(29), "");
  EXPECT_EQ(core::ExpMessages(-1), "");
  try {
    TExp::Error(20);
    // Reached if Error returns normally. The catch below needs a TExpError whose text is message
    // 20 unchanged; another exception type would pass it by and fail the test.
    FAIL();
  } catch (const core::TExpError& e) {
    EXPECT_STREQ(e.what(), "Invalid function call");
  }
  // Code 40 has no text in the table, yet Error still throws: raising the error doesn't depend on
  // finding a message.
  EXPECT_THROW(TExp::Error(40), core::TExpError);
}

// The switches are static, so they outlive this test. It puts them back by hand at the end, and
// because EXPECT failures don't leave the function, those resets run even when a check fails.
TEST(ExpSwitches, DialectFollowsPascalThenJava) {
  EXPECT_EQ(TExp::Dialect(), core::TExpDialect::Model);
  EXPECT_FALSE(TExp::GetCheckBounds());
  TExp::SetJavaMode(true);
  EXPECT_EQ(TExp::Dialect(), core::TExpDialect::Java);
  // Java mode is still on here. With both switches set the dialect is Pascal, so the order of the
  // two tests inside Dialect matters.
  TExp::SetPascalMode(true);
  EXPECT_EQ(TExp::Dialect(), core::TExpDialect::Pascal);
  {
    // The scope overrides both switches without clearing them: inside the block the dialect is
    // Model, and when `model` is destroyed the Pascal answer comes back.
    core::TExpDialectScope model(core::TExpDialect::Model);
    EXPECT_EQ(TExp::Dialect(), core::TExpDialect::Model);
  }
  EXPECT_EQ(TExp::Dialect(), core::TExpDialect::Pascal);
  TExp::SetPascalMode(false);
  TExp::SetJavaMode(false);
  TExp::SetCheckBounds(true);
  EXPECT_TRUE(TExp::GetCheckBounds());
  TExp::SetCheckBounds(false);
}

TEST(ExpFieldKinds, ExpressionTypesOfDictionaryFields) {
  // The index is the field kind and the element its expression type. Several kinds share a type:
  // 3, 4 and 28 give integerET, 1 and 23 give shortET. A kind with no expression type gives
  // nullET, so inserting an element here shifts the expectation for the kinds after it.
  const std::array<TExpType, 31> expected = {
      TExpType::nullET,    TExpType::shortET,   TExpType::byteET,   TExpType::integerET,
      TExpType::integerET, TExpType::booleanET, TExpType::doubleET, TExpType::doubleET,
      TExpType::doubleET,  TExpType::stringET,  TExpType::charET,   TExpType::stringET,
      TExpType::nullET,    TExpType::nullET,    TExpType::nullET,   TExpType::nullET,
      TExpType::nullET,    TExpType::nullET,    TExpType::nullET,   TExpType::nullET,
      TExpType::nullET,    TExpType::nullET,    TExpType::doubleET, TExpType::shortET,
      TExpType::doubleET,  TExpType::nullET,    TExpType::nullET,   TExpType::nullET,
      TExpType::integerET, TExpType::nullET,    TExpType::nullET};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(TExp::FieldKindToExpType(static_cast<std::uint8_t>(k)), expected[k]) << k;
  }
}

TEST(ExpNodeClasses, TheTableHoldsTheNodeClassesOfTheRecordKinds) {
  // Kind 8 is a gap between 7 and 9, and 0, 10 and 255 lie outside the range in use. NodeClass
  // answers nullptr for them, which is what makes LoadExpression refuse such records further down.
  const std::pair<std::uint8_t, const core::TQXBObjClass*> table[] = {
      {1, &core::TOpResult::kClass},
      {2, &core::TLiteral::kClass},
      {3, &core::TVarRef::kClass},
      {4, &core::TFunCall::kClass},
      {5, &core::TMatrix::kClass},
      {6, &core::TVarIndexed::kClass},
      {7, &core::TIteration::kClass},
      {9, &core::TIfExpression::kClass},
      {0, nullptr},
      {8, nullptr},
      {10, nullptr},
      {255, nullptr}};
  for (const auto& [kind, cls] : table) EXPECT_EQ(TExp::NodeClass(kind), cls) << int(kind);
  // Slots with no node class can't be filled afterwards: SetNodeClass returns false for the gap
  // and for kinds outside the range, even when the class offered is a proper node class.
  EXPECT_FALSE(TExp::SetNodeClass(0, &core::TLiteral::kClass));
  EXPECT_FALSE(TExp::SetNodeClass(8, &core::TLiteral::kClass));
  EXPECT_FALSE(TExp::SetNodeClass(10, &core::TLiteral::kClass));
  EXPECT_FALSE(TExp::SetNodeClass(2, &core::TQXBObj::kClass)) << "not an expression class";
  // A refused class must leave the slot as it was. Otherwise the table, which is shared by the
  // whole program, would build literals with the wrong class in later tests.
  EXPECT_EQ(TExp::NodeClass(2), &core::TLiteral::kClass);
}

// ---- Stored trees -------------------------------------------------------------------------------

class ExpRecords : public qxtest::ExpBaseTest {
 protected:
  // The literal is tied to base_, so a tree built from it can be stored there; its value is kept
  // as text, as in a parsed source.
  TExpPtr Int(int v) { return MakeLiteral(&base_, TExpType::integerET, std::to_string(v)); }
  // 1+abs(2.5)*3 with a call and its stored argument list.
  TExpPtr Sample() {
    // MakeOp takes the first list element as the left operand and the second as the right. The
    // multiplication is therefore the right operand of '+', and GetText can print 1+abs(2.5)*3
    // without parentheses.
    return MakeOp(
        &base_, '+',
        List(Int(1), MakeOp(&base_, '*',
                            List(MakeCall(&base_, core::kBuiltinAbs,
                                          List(MakeLiteral(&base_, TExpType::doubleET, "2.5"))),
                                 Int(3)))));
  }
};

TEST_F(ExpRecords, LoadExpressionRefusesWhatIsNoNode) {
  EXPECT_FALSE(TExp::LoadExpression(&base_, core::NilObjId));
  EXPECT_TRUE(loadReports_.reports.empty()) << "the nil id is no damage";

  // A valid id of the wrong record type: the string is stored as type 21, and the refusal names
  // that number in its report.
  const TObjId text = NewString("not a node");
  EXPECT_FALSE(TExp::LoadExpression(&base_, text));

  const std::array<std::uint8_t, 4> body{};
  for (std::uint8_t kind : {0, 8, 10, 200}) {
    TObjId id = core::NilObjId;
    // The record is written directly because no node class exists that would store these kinds.
    // `id` receives the id of the new record; ASSERT stops the test if none was made, since the
    // load would then be asked for the nil id.
    ASSERT_TRUE(base_.CreateObj(body.data(), core::otExpression, kind, 4, id));
    EXPECT_FALSE(TExp::LoadExpression(&base_, id)) << int(kind);
  }
  // A literal whose short string runs past its record fails while loading.
  const std::array<std::uint8_t, 3> broken{static_cast<std::uint8_t>(TExpType::stringET), 9, 'a'};
  TObjId id = core::NilObjId;
  // The record has node kind 2, a literal. Its three bytes are the type stringET, a length of 9
  // and a single character, so reading nine characters would pass the end of the data.
  ASSERT_TRUE(base_.CreateObj(broken.data(), core::otExpression, 2, 3, id));
  EXPECT_FALSE(TExp::LoadExpression(&base_, id));
  // The id is still that of the broken literal, but without a base the load stops earlier, with a
  // reason of its own.
  EXPECT_FALSE(TExp::LoadExpression(nullptr, id));

  // One report for the string, four for the unknown kinds, one for the broken literal and one for
  // the null base make seven; the nil id adds none. Indexes 1 to 4 thus belong to kinds 0, 8, 10
  // and 200. ASSERT guards the indexing below.
  ASSERT_EQ(loadReports_.reports.size(), 7u);
  EXPECT_EQ(loadReports_.reports[0],
            core::ObjIdToText(text) + " not an expression record (type 21)");
  EXPECT_NE(loadReports_.reports[1].find("unknown node kind 0"), std::string::npos);
  EXPECT_NE(loadReports_.reports[2].find("unknown node kind 8"), std::string::npos);
  EXPECT_NE(loadReports_.reports[4].find("unknown node kind 200"), std::string::npos);
  EXPECT_EQ(loadReports_.reports[6], core::ObjIdToText(id) + " no base");
}

TEST_F(ExpRecords, CopyExpressionIdSharesOrDuplicates) {
  TExpPtr root = Sample();
  // Storing the root stores its operands too, which gives them the ids compared further down.
  root->Insert();
  const std::string text = root->GetText();
  EXPECT_EQ(text, "1+abs(2.5)*3");

  // With sharing on, copying returns the same id, so two owners would refer to one stored tree and
  // deleting it through one would take it from the other.
  TExp::SetShareExpressions(true);
  EXPECT_EQ(TExp::CopyExpressionId(&base_, root->Id()), root->Id());
  TExp::SetShareExpressions(false);
  EXPECT_FALSE(TExp::GetShareExpressions());
  // Nil stays nil with sharing off as well; there is no tree to duplicate.
  EXPECT_EQ(TExp::CopyExpressionId(&base_, core::NilObjId), core::NilObjId);

  const TObjId copyId = TExp::CopyExpressionId(&base_, root->Id());
  ASSERT_NE(copyId, core::NilObjId);
  // This has to be an ASSERT: if the copy had the root's id, the delete further down would remove
  // the original tree.
  ASSERT_NE(copyId, root->Id());
  TExpPtr copy = TExp::LoadExpression(&base_, copyId);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetText(), text);
  // A cast to a reference throws std::bad_cast when the loaded node isn't an operator, so the test
  // fails here before an operand is read.
  const auto& op = dynamic_cast<const core::TOpResult&>(*copy);
  const auto& original = dynamic_cast<const core::TOpResult&>(*root);
  // Different operand ids show that the copy goes below the root. A copy of the root record alone
  // would still print the same text while sharing its children.
  EXPECT_NE(op.Left()->Id(), original.Left()->Id());
  EXPECT_NE(op.Right()->Id(), original.Right()->Id());

  // The copy is a tree of its own: deleting it leaves the original.
  TExp::DeleteExpression(&base_, copyId);
  EXPECT_NE(TypeOf(copyId), core::otExpression);
  // Loaded afresh from the base, so the check reads the stored records and not the nodes `root`
  // still holds in memory.
  EXPECT_EQ(TExp::LoadExpression(&base_, root->Id())->GetText(), text);

  // A bare expression carrying the id is a handle on the stored tree.
  auto handle = core::MakeQXBObj<TExp>(&base_);
  // The object is a plain TExpression with no operands of its own; GetText has to fetch the stored
  // tree through the id. Without an id, as in the next check, the text is empty.
  handle->SetId(root->Id());
  EXPECT_EQ(handle->GetText(), text);
  EXPECT_EQ(core::MakeQXBObj<TExp>(&base_)->GetText(), "");
}
TEST_F(ExpRecords, MissingOperandUnderCheckOnLoad) {
  TExpPtr left = Int(1);
  TExpPtr right = Int(2);
  // Taken before `right` is moved into the operand list, which leaves that pointer empty. The root
  // keeps the node alive, so the raw pointer stays valid until the end of the test.
  TExp* rightNode = right.get();
  auto root = MakeOp(&base_, '+', List(std::move(left), std::move(right)));
  root->Insert();
  const TObjId leftId = root->Left()->Id();
  // Removes the record of the right operand behind the tree's back: the stored root still refers
  // to an id that no longer holds a literal.
  base_.DeleteObj(rightNode->Id(), core::otExpression, 2);

  TExpPtr partial = TExp::LoadExpression(&base_, root->Id());
  ASSERT_TRUE(partial) << "CheckOnLoad off: the operand is just missing";
  // The operator prints what it has: the left operand and its sign, with nothing for the missing
  // right side.
  EXPECT_EQ(partial->GetText(), "1+");

  TExp::SetCheckOnLoad(true);
  // The first load may have left reports of its own; clearing them makes the count below belong to
  // the strict load alone.
  loadReports_.reports.clear();
  EXPECT_FALSE(TExp::LoadExpression(&base_, root->Id()));
  ASSERT_EQ(loadReports_.reports.size(), 2u) << "the operand, then the node that needs it";
  EXPECT_EQ(loadReports_.reports[1], core::ObjIdToText(root->Id()) + " Invalid expression");

  // The strict load has just refused this tree, yet it must still be possible to delete it. The
  // root and its remaining left operand both go, although the right one is already missing.
  TExp::DeleteExpression(&base_, root->Id());
  EXPECT_TRUE(TExp::GetCheckOnLoad()) << "restored after the delete";
  EXPECT_NE(TypeOf(root->Id()), core::otExpression);
  EXPECT_NE(TypeOf(leftId), core::otExpression);
  // CheckOnLoad is static; left on, it would make later tests refuse trees with missing operands.
  TExp::SetCheckOnLoad(false);
}

// ---- Compatibility ------------------------------------------------------------------------------

TExpPtr Literal(TExpType kind, const char* text) { return MakeLiteral(nullptr, kind, text); }

// The definition belongs to no base and isn't stored. For a matrix `n` is the number of rows and
// `m` the number of columns; for a vector `n` is its length.
core::TQXBPtr<core::TTypeDef> Def(TExpType vt, std::int32_t n, std::int32_t m) {
  auto def = core::MakeQXBObj<core::TTypeDef>(nullptr);
  def->SetVT(vt);
  def->N = n;
  def->M = m;
  return def;
}

// An expression that has just a type and a size. The node's type and its definition's type are set
// to the same value, since the compatibility rules read both.
TExpPtr Sized(TExpType type, std::int32_t n, std::int32_t m) {
  auto node = core::MakeQXBObj<TTypedNode>(nullptr);
  node->type = type;
  node->typeDef = Def(type, n, m);
  return node;
}

// Each name becomes a literal of type enumET, in the order given; no names leave an enumeration
// with an empty item list.
core::TQXBPtr<core::TTypeDef> Enum(std::vector<const char*> names) {
  auto def = Def(TExpType::enumET, 0, 0);
  for (const char* name : names) def->Items.push_back(Literal(TExpType::enumET, name));
  return def;
}

TEST(ExpCompatibility, IsCompatibleTable) {
  // These definitions stay alive to the end of the test because the cases below keep raw pointers
  // to them.
  const auto m23 = Def(TExpType::matrixET, 2, 3);
  const auto m32 = Def(TExpType::matrixET, 3, 2);
  const auto m00 = Def(TExpType::matrixET, 0, 0);
  const auto m20 = Def(TExpType::matrixET, 2, 0);
  const auto v3 = Def(TExpType::vectorET, 3, 1);
  const auto v4 = Def(TExpType::vectorET, 4, 1);
  const auto v0 = Def(TExpType::vectorET, 0, 0);
  const auto colors = Enum({"Red", "Green"});
  const auto none = Enum({});
  // A target whose row count is an expression (1 + 1).
  auto mExpr = Def(TExpType::matrixET, 0, 3);
  // N is 0 here, so the row count has to come from evaluating 1+1. That is why a 2x3 source fits
  // this target and a 3x2 source doesn't.
  mExpr->RowsExpr = MakeOp(
      nullptr, '+', List(Literal(TExpType::integerET, "1"), Literal(TExpType::integerET, "1")));
  // A case owns its expression but borrows `def`; nullptr there means a target type without a
  // definition.
  struct TCase {
    const char* name;
    TExpPtr e;
    TExpType kind;
    const core::TTypeDef* def;
    bool expected;
  };
  std::vector<TCase> cases;
  auto add = [&cases](const char* name, TExpPtr e, TExpType kind, const core::TTypeDef* def,
                      bool expected) {
    cases.push_back({name, std::move(e), kind, def, expected});
  };
  add("int to real", Literal(TExpType::integerET, "1"), TExpType::doubleET, nullptr, true);
  add("byte to int", Literal(TExpType::byteET, "1"), TExpType::integerET, nullptr, true);
  add("real to int", Literal(TExpType::doubleET, "1.5"), TExpType::integerET, nullptr, false);
  add("real to float", Literal(TExpType::doubleET, "1.5"), TExpType::floatET, nullptr, true);
  add("bool to signal", Literal(TExpType::booleanET, "true"), TExpType::signalET, nullptr, true);
  // The rule has a direction: a string may go to a char, while the next case refuses a char for a
  // string.
  add("string to char", Literal(TExpType::stringET, "a"), TExpType::charET, nullptr, true);
  add("char to string", Literal(TExpType::charET, "a"), TExpType::stringET, nullptr, false);
  add("string to real", Literal(TExpType::stringET, "1"), TExpType::doubleET, nullptr, false);
  add("bool to bool", Literal(TExpType::booleanET, "true"), TExpType::booleanET, nullptr, true);
  add("2x3 to 2x3", Sized(TExpType::matrixET, 2, 3), TExpType::matrixET, m23.get(), true);
  add("2x3 to any", Sized(TExpType::matrixET, 2, 3), TExpType::matrixET, m00.get(), true);
  add("2x3 to no def", Sized(TExpType::matrixET, 2, 3), TExpType::matrixET, nullptr, true);
  add("2x3 to 3x2", Sized(TExpType::matrixET, 2, 3), TExpType::matrixET, m32.get(), false);
  // A zero in one dimension isn't a wildcard for a target: 2x0 refuses 2x3, although 0x0 accepts
  // it. An unsized source, as in the next case, fits a sized target.
  add("2x3 to 2x?", Sized(TExpType::matrixET, 2, 3), TExpType::matrixET, m20.get(), false);
  add("any to 3x2", Sized(TExpType::matrixET, 0, 0), TExpType::matrixET, m32.get(), true);
  add("2x3 to (1+1)x3", Sized(TExpType::matrixET, 2, 3), TExpType::matrixET, mExpr.get(), true);
  add("3x2 to (1+1)x3", Sized(TExpType::matrixET, 3, 2), TExpType::matrixET, mExpr.get(), false);
  add("vector 3 to 3", Sized(TExpType::vectorET, 3, 1), TExpType::vectorET, v3.get(), true);
  add("vector 3 to 4", Sized(TExpType::vectorET, 3, 1), TExpType::vectorET, v4.get(), false);
  add("vector 3 to any", Sized(TExpType::vectorET, 3, 1), TExpType::vectorET, v0.get(), true);
  // A matrix passes as a vector if it has one column: 3x2 is refused, 3x1 fits a vector of 3.
  add("matrix 3x2 to vector", Sized(TExpType::matrixET, 3, 2), TExpType::vectorET, v3.get(), false);
  add("matrix 3x1 to vector", Sized(TExpType::matrixET, 3, 1), TExpType::vectorET, v3.get(), true);
  add("vector to matrix", Sized(TExpType::vectorET, 2, 1), TExpType::matrixET, nullptr, true);
  add("Red to colors", Literal(TExpType::enumET, "Red"), TExpType::enumET, colors.get(), true);
  // Enumeration names are compared with their case, so "red" isn't the item "Red".
  add("red to colors", Literal(TExpType::enumET, "red"), TExpType::enumET, colors.get(), false);
  add("Blue to colors", Literal(TExpType::enumET, "Blue"), TExpType::enumET, colors.get(), false);
  add("Red to no literals", Literal(TExpType::enumET, "Red"), TExpType::enumET, none.get(), false);
  // The source is no literal, so its own item list decides. That list is built separately from
  // `colors`, which shows that equal names are enough and the definition needn't be the same
  // object.
  add(
      "colors var to colors",
      [&] {
        auto n = core::MakeQXBObj<TTypedNode>(nullptr);
        n->type = TExpType::enumET;
        n->typeDef = Enum({"Red", "Green"});
        return TExpPtr(std::move(n));
      }(),
      TExpType::enumET, colors.get(), true);
  add(
      "other enum var to colors",
      [&] {
        auto n = core::MakeQXBObj<TTypedNode>(nullptr);
        n->type = TExpType::enumET;
        n->typeDef = Enum({"Up", "Down"});
        return TExpPtr(std::move(n));
      }(),
      TExpType::enumET, colors.get(), false);
  for (const TCase& c : cases) {
    EXPECT_EQ(c.e->IsCompatible(c.kind, c.def), c.expected) << c.name;
  }
}

TEST(ExpCompatibility, OwnTypeNullOrErrorIsAnError) {
  auto n = core::MakeQXBObj<TTypedNode>(nullptr);
  // A fresh TTypedNode has type nullET. IsCompatible throws for it and for errorET instead of
  // returning false, so an untyped expression isn't mistaken for a plain mismatch.
  EXPECT_THROW(n->IsCompatible(TExpType::doubleET, nullptr), core::TExpError);
  n->type = TExpType::errorET;
  EXPECT_THROW(n->IsCompatible(TExpType::doubleET, nullptr), core::TExpError);
}

class ExpTypesCompatible : public qxtest::ExpBaseTest {
 protected:
  // TypesCompatible takes record ids, so the definition has to be inserted. The id remains usable
  // after `def` is gone, because it names the stored record.
  TObjId StoredDef(core::TQXBase& base, TExpType vt, std::int32_t n, std::int32_t m) {
    auto def = core::MakeQXBObj<core::TTypeDef>(&base);
    def->SetVT(vt);
    def->N = n;
    def->M = m;
    def->Insert();
    return def->Id();
  }
};

TEST_F(ExpTypesCompatible, DeclaredTypesTable) {
  const TObjId m23 = StoredDef(base_, TExpType::matrixET, 2, 3);
  // Same size as m23 but a record of its own: the pair must match by content, not by id.
  const TObjId m23b = StoredDef(base_, TExpType::matrixET, 2, 3);
  const TObjId m33 = StoredDef(base_, TExpType::matrixET, 3, 3);
  const TObjId m24 = StoredDef(base_, TExpType::matrixET, 2, 4);
  // Zero rows leave the size open. The table expects 0x3 and 4x4 to match in both directions,
  // although their column counts differ.
  const TObjId m03 = StoredDef(base_, TExpType::matrixET, 0, 3);
  const TObjId m44 = StoredDef(base_, TExpType::matrixET, 4, 4);
  const TObjId v3 = StoredDef(base_, TExpType::vectorET, 3, 1);
  const TObjId v4 = StoredDef(base_, TExpType::vectorET, 4, 1);
  auto sized = core::MakeQXBObj<core::TTypeDef>(&base_);
  sized->SetVT(TExpType::matrixET);
  // Here the row count is an expression, which this comparison doesn't hold against the other
  // side: 2x3 given this way matches 4x4 in the table, while IsCompatible above does evaluate such
  // a count.
  sized->RowsExpr = MakeLiteral(&base_, TExpType::integerET, "2");
  sized->M = 3;
  sized->Insert();
  // An id that leads to no definition counts as no definition: the table expects the same result
  // for it as for id 0.
  const TObjId text = NewString("not a definition");
  struct TCase {
    TExpType k1;
    TObjId d1;
    TExpType k2;
    TObjId d2;
    bool expected;
  };
  const TExpType i = TExpType::integerET, r = TExpType::doubleET, m = TExpType::matrixET,
                 v = TExpType::vectorET;
  // The first type and definition are the source, the second the target: integer to real passes,
  // real to integer doesn't. String to char is refused here, although IsCompatible accepts the
  // string literal "a" for a char.
  const TCase cases[] = {
      {i, 0, r, 0, true},
      {r, 0, i, 0, false},
      {i, 0, i, 0, true},
      {TExpType::stringET, 0, TExpType::charET, 0, false},
      {TExpType::byteET, 0, TExpType::floatET, 0, true},
      {m, m23, m, m23b, true},
      {m, m23, m, m33, false},
      {m, m23, m, m24, false},
      {m, m03, m, m44, true},
      {m, m44, m, m03, true},
      {v, v3, v, v4, false},
      {v, v3, v, v3, true},
      {m, m23, v, v3, false},
      {m, m23, m, 0, true},
      {m, m23, m, text, true},
      {m, sized->Id(), m, m44, true},
  };
  int k = 0;
  for (const TCase& c : cases) {
    EXPECT_EQ(TExp::TypesCompatible(&base_, &base_, c.k1, c.d1, c.k2, c.d2), c.expected) << k++;
  }
}

TEST_F(ExpTypesCompatible, DefinitionsInTwoBases) {
  // Declared before `other`, so it is destroyed after it and the folder outlasts the base whose
  // file it holds.
  qxtest::TTempDir dir2;
  core::TQXBase other;
  const std::string file2 = dir2.File("lib.qxb");
  ASSERT_NO_FATAL_FAILURE(qxtest::CreateAndOpen(other, file2));
  const TObjId here = StoredDef(base_, TExpType::matrixET, 2, 3);
  const TObjId there = StoredDef(other, TExpType::matrixET, 2, 3);
  const TObjId there32 = StoredDef(other, TExpType::matrixET, 3, 2);
  // Each id is looked up in the base passed at the same position. An id means something just
  // within its own base, so swapping the bases would compare unrelated records.
  EXPECT_TRUE(
      TExp::TypesCompatible(&base_, &other, TExpType::matrixET, here, TExpType::matrixET, there));
  EXPECT_FALSE(
      TExp::TypesCompatible(&base_, &other, TExpType::matrixET, here, TExpType::matrixET, there32));
  other.EndWork(false);
}

}  // namespace

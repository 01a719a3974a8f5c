// Tests of the element display text and of the tree items that observe model objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/statements/ide_obj.h"
#include "tests/model/qx_alg_fixture.h"

namespace {

using model::TTreeObj;

// Tests here address a model object by id and compare the text made for it. A change to an object
// therefore has to be inserted or stored before TextOf is asked about it.
class ObjectTextTest : public qxtest::StatementTest {
 protected:
  // The object is loaded without naming its type, so one helper serves variables, functions,
  // classes, links and positions alike.
  std::string TextOf(core::TObjId id) {
    core::TQXBPtr<core::TQXBObj> obj = model::LoadSchemaObject(db_, id);
    return TTreeObj::ObjectText(obj.get());
  }
  // Name and attributes are filled in before Insert so that the inserted record carries them.
  template <class T>
  core::TObjId AddNamed(const std::string& name, std::int32_t attr = 0) {
    auto obj = New<T>();
    obj->Name->Value = name;
    obj->Attr = attr;
    obj->Insert();
    return obj->Id();
  }
};

// The name _CTestBench appears twice on purpose: the class of that name reads "Test Bench", while
// the variable keeps its ordinary declaration text. The special rule must therefore look at the
// kind as well as the name.
TEST_F(ObjectTextTest, TheFirstRuleThatFitsGivesTheText) {
  auto setAttr = [&](const char* name, std::int32_t attr) {
    auto fun = Load<model::TFunction>(ids_[name]);
    fun->Attr = attr;
    fun->Store();
  };
  const core::TObjId testBench = AddNamed<model::TDevClass>("_CTestBench");
  const core::TObjId varTestBench = AddState("_CTestBench: double;");
  const core::TObjId link = AddNamed<model::TLink>("L1");
  const core::TObjId eq = AddNamed<model::TEquation>("e1");
  auto pos = New<model::TPosition>();
  pos->Insert();
  auto loopParam = New<model::TLoopParam>();
  loopParam->Name->Value = "i";
  // Type code 2 reads as "integer" in the row of this parameter.
  loopParam->TypeCode = 2;
  loopParam->Insert();

  struct TRow {
    core::TObjId id;
    const char* text;
  };
  const std::vector<TRow> rows = {
      {ids_["x"], "x: double;"},
      {ids_["c1"], "c1: integer := 1;"},
      {ids_["v"], "v: vector [3];"},
      {ids_["P"], "procedure P;"},
      {ids_["F"], "function F(in a: double) return double;"},
      {ids_["Q"], "procedure Q(in a: double; out r: double; in out t: integer);"},
      {ids_["VO"], "procedure VO(out q: vector);"},
      {varTestBench, "_CTestBench: double;"},
      {testBench, "Test Bench"},
      {clsId_, "C"},
      {link, "link L1"},
      {eq, "e1"},
      {loopParam->Id(), "i: integer;"},
      {pos->Id(), "???"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(TextOf(row.id), row.text);
  }
  EXPECT_EQ(TTreeObj::ObjectText(nullptr), "");

  setAttr("P", model::atExternal);
  setAttr("F", model::atExternal);
  EXPECT_EQ(TextOf(ids_["P"]), "procedure P external;");
  EXPECT_EQ(TextOf(ids_["F"]), "function F(in a: double) return double external;");
  // With both flags set the word "external" disappears again, so atNewHeader outweighs atExternal.
  setAttr("P", model::atExternal | model::atNewHeader);
  EXPECT_EQ(TextOf(ids_["P"]), "procedure P;");

  // The call hands back the hook it replaces. It is put back after the check, because the
  // replacement would otherwise go on changing equation texts in later tests.
  auto previous = model::SetEquationTextHook(
      [](model::TEquation& e) { return e.Name->Value + " = 0"; });
  EXPECT_EQ(TextOf(eq), "e1 = 0");
  model::SetEquationTextHook(std::move(previous));
}

TEST_F(ObjectTextTest, AStatementShowsTheFirstLineOfItsText) {
  // Statements are read by position, counted from 1, so the test stops here if the text does not
  // compile.
  ASSERT_TRUE(Compile("if b then x := 1; end if; send sig(x, n);"));
  core::TVarProcessorScope scope(resolver_.get());
  EXPECT_EQ(TTreeObj::ObjectText(list_->GetItemObject(1).get()), "if b then");
  EXPECT_EQ(TTreeObj::ObjectText(list_->GetItemObject(2).get()), "send sig(x,n);");
}

// A tree node that records what the item asks of it.
struct TRecordingNode : model::ITreeNode {
  int deleted = 0;
  void DeleteNode() override { ++deleted; }
};

TEST_F(ObjectTextTest, ATreeItemObservesItsObjectUntilTheObjectIsDeleted) {
  TRecordingNode node;
  // Without an object space there is no item.
  EXPECT_EQ(model::TideTreeObj::Create(&node, db_, ids_["x"], &model::TState::kClass), nullptr);

  resolver_.reset();
  db_.SetDependence(true);
  EXPECT_EQ(model::TideTreeObj::Create(&node, db_, core::NilObjId, nullptr), nullptr);
  auto item = model::TideTreeObj::Create(&node, db_, ids_["y"], &model::TState::kClass);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetObject()->Id(), ids_["y"]);
  EXPECT_EQ(item->Flags, 0);
  EXPECT_FALSE(item->Edit());
  std::vector<std::string> lines{"old"};
  item->GetText(lines);
  EXPECT_TRUE(lines.empty());
  ASSERT_EQ(item->GetObject()->Viewers().size(), 1u);

  // The count is checked while the item still lives, so it is the deletion of the object, not the
  // end of the item, that removes the node.
  db_.DeleteObject(ids_["y"]);
  EXPECT_EQ(node.deleted, 1);
  item.reset();
  db_.SetDependence(false);
}

// A window that records its closing.
struct TRecordingWindow : model::ITreeWindow {
  int closed = 0;
  void CloseWindow() override { ++closed; }
};

TEST_F(ObjectTextTest, FreeingAPayloadClosesItsWindow) {
  TRecordingWindow window;
  {
    // The inner block ends the payload's life before the check; its destructor is what closes the
    // window.
    TTreeObj payload(Load<core::TQXBObj>(ids_["x"]), &window);
  }
  EXPECT_EQ(window.closed, 1);
}

}  // namespace

// The copy buffer of model elements: a cut variable moves into the target list (converted to
// its kind), a copied one is declared anew from its text in the target scope, anything else is
// not pasted, and a text that does not declare leaves nothing behind.
#include "model/classes/ide_temp.h"

#include <gtest/gtest.h>

#include "model/names/qx_var_decl.h"
#include "model/services/ide_services.h"
#include "tests/model/classes_fixture.h"

namespace qxtest {
namespace {

using model::TideTempObj;

class TempBufferTest : public FunctionTest {
 protected:
  // A buffer filled from the variable `name` of Tank: its declaration text and, for a cut, its id.
  TideTempObj Buffer(const std::string& name, bool cut) {
    auto var = Load<model::TPhaseVar>(ids_.at(name));
    TideTempObj buffer;
    buffer.SetFromProc(
        var->Id(), &var->ClassType(),
        [&](std::vector<std::string>& lines) {
          lines.push_back(model::TideVar::DeclarationText(*var));
        },
        this, cut);
    return buffer;
  }
  TRecordingMessages messages_;
  model::TShellServicesScope services_{model::TShellServices{.Messages = &messages_}};
  TBuilder b_{db_};
};

TEST_F(TempBufferTest, CutVariablesMoveAndChangeKind) {
  {
    auto u = Load<model::TInput>(ids_["u"]);
    u->Side = model::kSideRight;
    u->Disp = 0.5;
    u->Store();
  }
  const struct {
    const char* var;
    const core::TQXBObjClass* to;
    std::uint8_t side;
    double disp;
  } cases[] = {
      {"u", &model::TOutput::kClass, model::kSideRight, 0.5},  // port into a port: kept
      {"k", &model::TInput::kClass, model::kSideLeft, 0.0},    // parameter into a port
      {"x", &model::TState::kClass, 0, 0.0},                   // the same kind: itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.var);
    auto pasted = Buffer(c.var, true).PasteObjects(cls_.get(), nullptr, *c.to);
    ASSERT_TRUE(pasted);
    ASSERT_EQ(pasted->size(), 1u);
    auto& obj = pasted->front();
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->Id(), ids_.at(c.var));  // the very variable
    EXPECT_EQ(&obj->ClassType(), c.to);
    if (auto* port = dynamic_cast<model::TItfComp*>(obj.get())) {
      EXPECT_EQ(port->Side, c.side);
      EXPECT_DOUBLE_EQ(port->Disp, c.disp);
    }
  }
  // A change that is not allowed gives a null entry.
  auto refused = Buffer("z", true).PasteObjects(cls_.get(), nullptr, model::TConstant::kClass);
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->size(), 1u);
  EXPECT_FALSE(refused->front());
  EXPECT_EQ(&model::StoredSchemaClass(db_, ids_["z"])[0], &model::TState::kClass);
  EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(TempBufferTest, CopiedVariablesAreDeclaredAnewInTheTarget) {
  const TObjId other = b_.Class("Other");
  auto target = Class(other);
  const TObjId u = ids_["u"];
  auto pasted = Buffer("u", false).PasteObjects(target.get(), nullptr, model::TOutput::kClass);
  ASSERT_TRUE(pasted) << (messages_.boxes.empty() ? "" : messages_.boxes[0].text);
  ASSERT_EQ(pasted->size(), 1u);
  auto* out = dynamic_cast<model::TOutput*>(pasted->front().get());
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out->Id(), u);  // a new record: no id stands in two lists
  EXPECT_EQ(out->Name->Value, "u");
  EXPECT_EQ(&model::StoredSchemaClass(db_, u)[0], &model::TInput::kClass);  // the copy is intact
  EXPECT_EQ(&model::StoredSchemaClass(db_, out->Id())[0], &model::TOutput::kClass);

  // Pasted again into Tank, whose u it is: the name is taken, nothing is pasted.
  const int before = LiveRecords(db_);
  EXPECT_FALSE(Buffer("u", false).PasteObjects(cls_.get(), nullptr, model::TOutput::kClass));
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].caption, "Illegal temporary buffer");
  // The box says how the paste can go through: the buffer's text renamed first.
  EXPECT_EQ(messages_.boxes[0].text,
            "Identifier redeclared: u\nThe name can be changed in the buffer before pasting: "
            "Edit > Edit temporary buffer ... (F5).");
  EXPECT_EQ(messages_.boxes[0].icon, platform::TMsgIcon::Error);
  EXPECT_EQ(LiveRecords(db_), before);
}

TEST_F(TempBufferTest, TextPastedAsChartStatesAndOtherKinds) {
  const TObjId chart = b_.Chart(tank_, "B", false);
  auto behavior = Load<model::TBChart>(chart);
  TideTempObj buffer;
  buffer.SetText(core::NilObjId, nullptr, "s1, s2: integer := 1;", nullptr);
  auto pasted = buffer.PasteObjects(cls_.get(), behavior.get(), model::TState::kClass);
  ASSERT_TRUE(pasted);
  ASSERT_EQ(pasted->size(), 2u);
  EXPECT_EQ(dynamic_cast<model::TState&>(*(*pasted)[1]).Name->Value, "s2");

  // A kind that is no variable: nothing to paste, no message.
  messages_.boxes.clear();
  auto none = buffer.PasteObjects(cls_.get(), nullptr, model::TBChart::kClass);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A text that does not parse: no list, one box, no records left.
  const int before = LiveRecords(db_);
  buffer.SetText(core::NilObjId, nullptr, "a: vector [2] := [1; 2]; b: double := ;", nullptr);
  EXPECT_FALSE(buffer.PasteObjects(cls_.get(), nullptr, model::TState::kClass));
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].caption, "Illegal temporary buffer");
  // Only a name already taken is told to be changed.
  EXPECT_EQ(messages_.boxes[0].text.find("buffer"), std::string::npos) << messages_.boxes[0].text;
  EXPECT_EQ(LiveRecords(db_), before);
}

TEST_F(TempBufferTest, ClearEmptiesEverything) {
  TideTempObj buffer = Buffer("u", true);
  EXPECT_EQ(buffer.Lines, (std::vector<std::string>{"u: double;"}));
  buffer.Clear();
  EXPECT_EQ(buffer.ObjId, core::NilObjId);
  EXPECT_EQ(buffer.Kind, nullptr);
  EXPECT_EQ(buffer.Data, nullptr);
  EXPECT_FALSE(buffer.Cut);
  EXPECT_TRUE(buffer.Lines.empty());
  EXPECT_EQ(&model::TempBuffer(), &model::TempBuffer());
}

}  // namespace
}  // namespace qxtest

// Redefinitions of inherited instances, ports and links on a real base: the new records, the
// merged objects shown for them, and the inherited records left byte for byte as they were.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/lang/qx_exp.h"
#include "editors/core/str_override.h"
#include "tests/model/model_fixture.h"

namespace editors {
namespace {

using core::TObjId;

class StrOverrideTest : public qxtest::SchemaBaseTest {
 protected:
  // A parent class with a structure of one instance and one link, and an empty structure of a
  // subclass.
  void SetUp() override {
    SchemaBaseTest::SetUp();
    parentStr_ = MakeStructure();
    childStr_ = MakeStructure();
    auto inst = New<model::TDevInst>();
    inst->Name->Value = "Dev_1";
    inst->DevClass = 77;
    inst->EdInf->Left = 10, inst->EdInf->Top = 20, inst->EdInf->Height = 50, inst->EdInf->Width = 60;
    inst->PnmX = 3;
    inst->Insert();
    LoadAs<model::TDevStr>(parentStr_)->LS->AddLastItem(*inst);
    inst_ = inst->Id();
    auto link = New<model::TLink>();
    link->Name->Value = "Link_1";
    link->Inst1 = inst_, link->Comp1 = 5, link->Comp2 = 6;
    link->Line = qxtest::StorePolyline(base_, {{40, 45}, {40, 90}});
    link->Insert();
    LoadAs<model::TDevStr>(parentStr_)->Links->AddLastItem(*link);
    link_ = link->Id();
    auto port = New<model::TInput>();
    port->Name->Value = "u";
    port->TypeCode = 5;
    port->Side = 4, port->Disp = 0.5;
    port->Insert();
    port_ = port->Id();
    Snapshot();
  }
  TObjId MakeStructure() {
    auto s = New<model::TDevStr>();
    s->Insert();
    return s->Id();
  }
  // The ids and bytes of every record of the parent's structure and the inherited port.
  void Snapshot() {
    before_ = Records();
  }
  std::vector<std::pair<TObjId, std::vector<std::uint8_t>>> Records() {
    std::vector<TObjId> ids{parentStr_, inst_, link_, port_};
    auto str = LoadAs<model::TDevStr>(parentStr_);
    ids.push_back(str->LS->Id());
    ids.push_back(str->Links->Id());
    ids.push_back(LoadAs<model::TLink>(link_)->Line);
    std::vector<std::pair<TObjId, std::vector<std::uint8_t>>> out;
    for (TObjId id : ids) out.emplace_back(id, qxtest::RawRecord(base_, id));
    return out;
  }
  void ExpectAncestorUntouched() {
    auto now = Records();
    ASSERT_EQ(now.size(), before_.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      EXPECT_EQ(now[i].first, before_[i].first);
      EXPECT_EQ(now[i].second, before_[i].second) << "record " << now[i].first;
    }
  }

  TObjId parentStr_ = 0, childStr_ = 0, inst_ = 0, link_ = 0, port_ = 0;
  std::vector<std::pair<TObjId, std::vector<std::uint8_t>>> before_;
};

TEST_F(StrOverrideTest, InheritedInstanceRedefinedWithItsOwnBox) {
  auto shown = EffectiveInstance(base_, inst_);
  EXPECT_EQ(shown->Id(), inst_) << "a plain record is shown as it is";
  TObjId rec = OverrideInstance(base_, childStr_, inst_, {15, 25, 50, 60, 0, 0, 3, 0});
  ExpectAncestorUntouched();
  auto r = LoadAs<model::TDevInst>(rec);
  EXPECT_EQ(r->Attr, kAttrOwnLayout);
  EXPECT_EQ(r->Ancestor, inst_);
  EXPECT_EQ(LoadAs<model::TDevStr>(childStr_)->LS->Count(), 1);

  auto merged = EffectiveInstance(base_, rec);
  ExpectAncestorUntouched();
  EXPECT_EQ(merged->Id(), rec);
  EXPECT_EQ(merged->Name->Value, "Dev_1");
  EXPECT_EQ(merged->DevClass, 77u);
  EXPECT_EQ(merged->EdInf->Left, 15);
  EXPECT_EQ(merged->EdInf->Top, 25);
  EXPECT_EQ(merged->PnmX, 3);
}

TEST_F(StrOverrideTest, InheritedLinkRedefinedWithACopyOfItsBendPoints) {
  TObjId rec = OverrideLink(base_, childStr_, link_);
  ExpectAncestorUntouched();
  auto r = LoadAs<model::TLink>(rec);
  EXPECT_EQ(r->Ancestor, link_);
  EXPECT_EQ(r->Attr, kAttrOwnLayout);
  TObjId oldLine = LoadAs<model::TLink>(link_)->Line;
  ASSERT_NE(r->Line, oldLine) << "a polyline of its own";
  EXPECT_EQ(qxtest::RawRecord(base_, r->Line), qxtest::RawRecord(base_, oldLine));
  // Storing the redefinition's bend points leaves the ancestor's alone.
  auto line = LoadAs<core::TqxbPolyline>(r->Line);
  line->SetData(std::vector<std::uint8_t>(8, 1));
  line->Store();
  ExpectAncestorUntouched();
  auto merged = EffectiveLink(base_, rec);
  EXPECT_EQ(merged->Inst1, inst_);
  EXPECT_EQ(merged->Comp2, 6u);
  EXPECT_EQ(merged->Line, r->Line);
}

TEST_F(StrOverrideTest, PortRedefinitionMergesUnderSharedCopiesAndRestoresTheSwitches) {
  auto rec = New<model::TInput>();
  rec->Ancestor = port_;
  rec->Attr = kAttrOwnLayout;
  rec->Side = 1, rec->Disp = 0.25, rec->PnmX = 7;
  rec->Insert();
  Snapshot();
  core::TQXBObj::SetShareMembers(false);
  core::TExpression::SetShareExpressions(false);
  auto merged = EffectivePort(base_, rec->Id());
  EXPECT_FALSE(core::TQXBObj::GetShareMembers());
  EXPECT_FALSE(core::TExpression::GetShareExpressions());
  ExpectAncestorUntouched();
  EXPECT_EQ(merged->Id(), rec->Id());
  EXPECT_EQ(merged->Name->Value, "u");
  EXPECT_EQ(merged->TypeCode, 5);
  EXPECT_EQ(merged->Side, 1);
  EXPECT_DOUBLE_EQ(merged->Disp, 0.25);
  EXPECT_EQ(merged->PnmX, 7);
}

TEST(ShareCopyScope, PutsTheSwitchesBackAfterAnException) {
  core::TQXBObj::SetShareMembers(false);
  core::TExpression::SetShareExpressions(true);
  try {
    TShareCopyScope scope;
    EXPECT_TRUE(core::TQXBObj::GetShareMembers());
    throw std::runtime_error("half way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(core::TQXBObj::GetShareMembers());
  EXPECT_TRUE(core::TExpression::GetShareExpressions());
  core::TExpression::SetShareExpressions(false);
}

}  // namespace
}  // namespace editors

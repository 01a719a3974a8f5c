// Structure diagrams built from a project compiled by qxlc: the elements take the geometry the
// text's layout gives, inherited instances and links show as inherited, a redefinition hides what
// it redefines; moves, label drags and redefinitions are written into the project and read back,
// and the records of the superclass keep their ids and bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "core/lang/qx_lex.h"
#include "editors/core/ide_grph_style.h"
#include "editors/core/str_obj_records.h"
#include "model/classes/dc_obj.h"
#include "tests/editors/recording_canvas.h"
#include "tests/editors/structure_texts.h"
#include "tests/model/model_fixture.h"
#include "tests/shell/shell_test_files.h"

namespace editors {
namespace {

using core::TObjId;

// Turns position and size into edges: Left 40 with Width 60 gives a right edge of 100.
TGRect BoxOf(const TideGRectElement& e) {
  return {e.Left, e.Top, e.Left + e.Width, e.Top + e.Height};
}

// The status is part of the search because a redefined instance and its hidden ancestor share one
// name in the same diagram. The pointer belongs to the diagram and is valid only as long as it; no
// match gives nullptr.
TstrDevInst* Named(const TStructureDiagram& d, const std::string& name, TElemStatus status) {
  for (auto& e : d.Instances)
    if (e->NameLabel->Name() == name && e->Status == status) return e.get();
  return nullptr;
}

// Looks at direct children only and skips hidden pins, so once a port is redefined its name leads
// to the redefinition and not to the ancestor's pin.
TstrItfComp* PinNamed(TideGElement& owner, const std::string& name) {
  for (auto& child : owner.Children)
    if (auto* pin = dynamic_cast<TstrItfComp*>(child.get());
        pin != nullptr && pin->NameLabel->Name() == name && pin->Status != TElemStatus::Hidden)
      return pin;
  return nullptr;
}



class StructureRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Compilation comes first because it produces the project file that Open starts work on; the
    // compiler's error output is shown if the exit code is not 0.
    ASSERT_EQ(qxtest::CompileQxl(dir_, testing::kStructureText), 0) << dir_.Read("qxlc.err");
    core::TScaner::LoadKeywords("QXLKW");
    Open();
  }
  // Passing false drops unsaved changes, in contrast to Reopen, which passes true to write them to
  // the file.
  void TearDown() override { base_.EndWork(false); }
  // Shared by SetUp and Reopen, so the class ids are looked up afresh each time the project is
  // opened.
  void Open() {
    base_.SetLibraryPath(QX_LIB_DIR);
    ASSERT_TRUE(base_.StartWork(dir_.File("p.qxl.qxb"), ""));
    pair_ = base_.FindClassId("Pair");
    pair2_ = base_.FindClassId("Pair2");
    ASSERT_FALSE(core::IsNilObjId(pair_));
    ASSERT_FALSE(core::IsNilObjId(pair2_));
  }
  // Saves, closes and opens the project again: what the diagram wrote is read from the file.
  void Reopen() {
    ASSERT_TRUE(base_.EndWork(true));
    Open();
  }
  TStructureDiagram Load(TObjId cls) { return LoadStructureDiagram(base_, cls, &ctx_); }

  // Every record of class Pair's structure and ports with its bytes.
  std::map<TObjId, std::vector<std::uint8_t>> PairRecords() {
    // Keyed by record id, so comparing two of these maps reveals a changed byte as well as a
    // record that was added, lost or given another id.
    std::map<TObjId, std::vector<std::uint8_t>> out;
    auto cls = core::LoadQXBObj<model::TDevClass>(&base_, pair_);
    std::vector<TObjId> ids{pair_, cls->Structure, cls->IL->Id(), cls->OL->Id()};
    // The model's lists count from 1, so the loops run from 1 up to and including Count().
    for (core::TqxbList* l : {cls->IL.get(), cls->OL.get()})
      for (std::int32_t i = 1; i <= l->Count(); ++i) ids.push_back(l->GetItemObject(i)->Id());
    auto str = core::LoadQXBObj<model::TDevStr>(&base_, cls->Structure);
    ids.push_back(str->LS->Id());
    ids.push_back(str->Links->Id());
    for (std::int32_t i = 1; i <= str->LS->Count(); ++i) {
      auto inst = core::QXBObjCast<model::TDevInst>(str->LS->GetItemObject(i));
      ids.push_back(inst->Id());
      ids.push_back(inst->EdInf->Id());
      ids.push_back(inst->Ports->Id());
    }
    for (std::int32_t i = 1; i <= str->Links->Count(); ++i) {
      auto link = core::QXBObjCast<model::TLink>(str->Links->GetItemObject(i));
      ids.push_back(link->Id());
      ids.push_back(link->Line);
    }
    // A nil id, such as the Line of a link that has none, is left out because there is no record
    // to read.
    for (TObjId id : ids)
      if (!core::IsNilObjId(id)) out[id] = qxtest::RawRecord(base_, id);
    return out;
  }


  qxtest::TFilesDir dir_;
  model::TqxlBase base_;
  testing::TRecordingHost host_;
  testing::TFixedMetrics metrics_;
  // Holds the addresses of host_ and metrics_, which are declared earlier and therefore destroyed
  // later. Diagrams receive the address of this context in turn, so they must not outlive the
  // fixture.
  TDiagramContext ctx_{&host_, &metrics_, {}, 1.0};
  TObjId pair_ = 0, pair2_ = 0;
};

TEST_F(StructureRecordsTest, CompiledStructureLoadsWithTheGeometryOfItsLayout) {
  TStructureDiagram d = Load(pair_);
  EXPECT_EQ(d.Frame->Status, TElemStatus::Own);
  EXPECT_EQ(BoxOf(*d.Frame), (TGRect{10, 10, 310, 210}));
  EXPECT_FALSE(d.Frame->Movable) << "a class with a structure keeps its frame";
  TstrItfComp* w = PinNamed(*d.Frame, "w");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->IsInput);
  // The frame spans 10 to 210 vertically, so 110 is the middle of its left edge; res below sits on
  // the right edge at 60, a quarter of the way down.
  EXPECT_EQ(w->Anchor, (TGPoint{10, 110}));
  EXPECT_EQ(PinNamed(*d.Frame, "res")->Anchor, (TGPoint{310, 60}));

  // The size is asserted first because later steps depend on exactly these two instances, and the
  // pointers are asserted before they are dereferenced.
  ASSERT_EQ(d.Instances.size(), 2u);
  TstrDevInst* a = Named(d, "a", TElemStatus::Own);
  TstrDevInst* b = Named(d, "b", TElemStatus::Own);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(BoxOf(*a), (TGRect{40, 40, 100, 90}));
  EXPECT_EQ((TGPoint{a->NameLabel->Left, a->NameLabel->Top}), (TGPoint{40, 25}));
  EXPECT_EQ(BoxOf(*b), (TGRect{180, 60, 260, 100}));
  // The pin lies on the upper edge of b, 20 to the right of its left side at 180.
  EXPECT_EQ(PinNamed(*b, "u")->Anchor, (TGPoint{200, 60})) << "the instance's own placement";
  EXPECT_FALSE(PinNamed(*a, "y")->IsInput);

  ASSERT_EQ(d.Links.size(), 2u);
  TstrLink* l1 = d.Links[0].get();
  // The comparison is by address: a link refers to the very pin objects the instances own, which
  // is how it can follow a pin that moves.
  EXPECT_EQ(l1->StartElem, PinNamed(*a, "y"));
  EXPECT_EQ(l1->EndElem, PinNamed(*b, "u"));
  ASSERT_EQ(l1->Points.size(), 4u);
  // This point and the next share x = 150, so the middle segment is vertical, from y = 45 to y =
  // 70.
  EXPECT_EQ(l1->Points[1], (TGPoint{150, 45}));
  EXPECT_EQ(l1->Points[2], (TGPoint{150, 70}));
  EXPECT_EQ(l1->Points[3], TipPoint({200, 60}, 1)) << "ends at the pin's tip";
  EXPECT_EQ(d.Links[1]->EndElem, PinNamed(*d.Frame, "res")) << "a link to the frame's own output";
  // At the frame's own pin the line stops at the anchor itself, unlike the instance pin above,
  // where it stops at the tip.
  EXPECT_EQ(d.Links[1]->Points.back(), (TGPoint{310, 60}));

  // The test bench: one instance of Pair2, with the pins of the ports Pair2 inherits.
  TStructureDiagram bench = Load(base_.PrjH->RootClass);
  ASSERT_EQ(bench.Instances.size(), 1u);
  TstrDevInst* p = bench.Instances[0].get();
  EXPECT_EQ(p->NameLabel->Name(), "p");
  EXPECT_EQ(p->Status, TElemStatus::Own);
  EXPECT_TRUE(p->HasStructure) << "drawn with the inner rectangle";
  ASSERT_NE(PinNamed(*p, "w"), nullptr);
  EXPECT_TRUE(PinNamed(*p, "w")->IsInput);
  // Pin and label carry separate statuses: the pin is Own like the instance p it sits on, while
  // its label is Inherited.
  EXPECT_EQ(PinNamed(*p, "w")->Status, TElemStatus::Own);
  EXPECT_EQ(PinNamed(*p, "w")->NameLabel->Status, TElemStatus::Inherited) << "the port's tag";
  EXPECT_TRUE(bench.Links.empty());
}

TEST_F(StructureRecordsTest, SubclassShowsInheritedElementsAndTheRedefinitionInPlaceOfItsAncestor) {
  TStructureDiagram d = Load(pair2_);
  EXPECT_EQ(d.Frame->Status, TElemStatus::Overriding) << "compiled with a box of its own";
  EXPECT_EQ(PinNamed(*d.Frame, "w")->Status, TElemStatus::Inherited);
  // Both objects named a stay in the diagram. The ancestor is kept as Hidden and the redefinition
  // is a separate element, so each is fetched by its status.
  TstrDevInst* oldA = Named(d, "a", TElemStatus::Hidden);
  TstrDevInst* a = Named(d, "a", TElemStatus::Overriding);
  TstrDevInst* b = Named(d, "b", TElemStatus::Inherited);
  TstrDevInst* c = Named(d, "c", TElemStatus::Own);
  ASSERT_TRUE(oldA && a && b && c);
  // The hidden element leads on to its redefinition, which lets something that refers to the
  // ancestor find the element to use instead.
  EXPECT_EQ(oldA->LastOverriding(), a);
  EXPECT_EQ(BoxOf(*a), (TGRect{40, 120, 100, 170})) << "the redefinition's own box";
  EXPECT_EQ(BoxOf(*oldA), (TGRect{40, 40, 100, 90}));
  EXPECT_EQ(PinNamed(*b, "u")->Status, TElemStatus::Inherited);

  // The inherited link runs from the redefinition's pin; the subclass's own link too.
  ASSERT_EQ(d.Links.size(), 3u);
  EXPECT_EQ(d.Links[0]->Status, TElemStatus::Inherited);
  EXPECT_EQ(d.Links[0]->StartElem, PinNamed(*a, "y"));
  // The superclass's links come first in the list and the subclass's own link last, hence indexes
  // 0 and 2.
  EXPECT_EQ(d.Links[2]->Status, TElemStatus::Own);
  EXPECT_EQ(d.Links[2]->StartElem, PinNamed(*a, "y"));
  EXPECT_EQ(d.Links[2]->EndElem, PinNamed(*c, "u"));

  TideGElement* top = nullptr;
  // The point lies inside the hidden box, which spans 40 to 100 by 40 to 90, and outside the
  // redefinition, which starts at y = 120. A hit could therefore only come from the hidden
  // element.
  EXPECT_EQ(oldA->HitTest(60, 60, top), THitKind::None) << "the hidden ancestor is never hit";
}

TEST_F(StructureRecordsTest, DisplayingTheDiagramWritesNothing) {
  for (TObjId cls : {pair_, pair2_}) {
    TStructureDiagram d = Load(cls);
    testing::TRecordingCanvas canvas;
    for (TideGElement* e : d.Elements()) {
      e->Draw(canvas);
      e->PaintOverlay(canvas);
    }
    // Guards the final check: if nothing were painted, an unchanged project would prove nothing
    // about displaying.
    EXPECT_FALSE(canvas.Log.empty());
  }
  // One check covers both classes, and loading as well as painting, because the flag is read only
  // after the loop.
  EXPECT_FALSE(base_.IsChanged());
}

// A box whose record has no size (a layout that gave none) is shown at a new instance's size with
// its pins on its sides; the record keeps its zero.
TEST_F(StructureRecordsTest, AZeroSizedBoxIsShownAtTheNewInstanceSizeWithoutAWrite) {
  auto cls = core::LoadQXBObj<model::TDevClass>(&base_, pair_);
  auto str = core::LoadQXBObj<model::TDevStr>(&base_, cls->Structure);
  core::TQXBPtr<model::TDevInst> b;
  // The instance is found by name, since its place in the list is not part of what is tested. The
  // pointer is kept because its EdInf is changed and read again below.
  for (std::int32_t i = 1; i <= str->LS->Count(); ++i) {
    auto inst = core::QXBObjCast<model::TDevInst>(str->LS->GetItemObject(i));
    if (inst->Name->Value == "b") b = std::move(inst);
  }
  ASSERT_TRUE(b);
  b->EdInf->Height = 0;
  b->EdInf->Width = 0;
  b->EdInf->Store();
  // The bytes are taken after the zeros are stored, so the comparison at the end would catch the
  // substitute size being written back.
  const auto before = qxtest::RawRecord(base_, b->EdInf->Id());

  TStructureDiagram d = Load(pair_);
  TstrDevInst* e = Named(d, "b", TElemStatus::Own);
  ASSERT_NE(e, nullptr);
  // Position 180,60 is kept and only the size is replaced by 60 by 50, which gives the edges 240
  // and 110.
  EXPECT_EQ(BoxOf(*e), (TGRect{180, 60, 240, 110}));
  // A set drops duplicates, so pins lying on one point would bring the count below five.
  std::set<std::pair<int, int>> anchors;
  for (auto& child : e->Children)
    if (auto* pin = dynamic_cast<TstrItfComp*>(child.get())) {
      SCOPED_TRACE(pin->NameLabel->Name());
      // The bounds are inclusive because a pin on the right or lower edge has a coordinate equal
      // to Left + Width or Top + Height.
      EXPECT_TRUE(pin->Anchor.X >= e->Left && pin->Anchor.X <= e->Left + e->Width &&
                  pin->Anchor.Y >= e->Top && pin->Anchor.Y <= e->Top + e->Height);
      anchors.insert({pin->Anchor.X, pin->Anchor.Y});
    }
  EXPECT_EQ(anchors.size(), 5u) << "the pins of b are stacked";
  EXPECT_EQ(qxtest::RawRecord(base_, b->EdInf->Id()), before);
}

TEST_F(StructureRecordsTest, MovesAndLabelDragsAreStoredAndReadBack) {
  // Declared outside the block because it carries the expected position past the life of the first
  // diagram and the reopening.
  TGPoint yAnchor;
  {
    TStructureDiagram d = Load(pair_);
    TstrDevInst* b = Named(d, "b", TElemStatus::Own);
    // The press point only starts the drag; the shift alone decides the result. The box 180,60 to
    // 260,100 moved by 20,30 becomes 200,90 to 280,130, as checked after Reopen.
    b->BeginDrag(200, 80);
    b->DragBy(20, 30);
    b->EndDrag();
    // The output of a, which had no placement, moved down its side by key.
    TstrItfComp* y = PinNamed(*Named(d, "a", TElemStatus::Own), "y");
    // An empty placement means the instance has none of its own yet, so this precondition shows
    // that the key move creates one and does not merely change it.
    ASSERT_TRUE(y->Placement.Empty());
    // Taken before the move, so the expected anchor is the old one plus 10 downwards.
    yAnchor = y->Anchor;
    yAnchor.Y += 10;
    y->MoveByKey(kKeyDown, 10);
    EXPECT_EQ(y->Anchor, yAnchor);
    EXPECT_FALSE(y->Placement.Empty()) << "the instance got its own placement";
    // The frame input's label dropped somewhere else.
    TstrItfCompName* label = PinNamed(*d.Frame, "w")->NameLabel;
    label->BeginDrag(label->Left, label->Top);
    label->DragBy(5, 7);
    label->EndDrag();
  }
  Reopen();
  TStructureDiagram d = Load(pair_);
  TstrDevInst* b = Named(d, "b", TElemStatus::Own);
  EXPECT_EQ(BoxOf(*b), (TGRect{200, 90, 280, 130}));
  // The anchor shifts by the same 20,30 as the box, from 200,60 to 220,90, though the pin itself
  // was not dragged.
  EXPECT_EQ(PinNamed(*b, "u")->Anchor, (TGPoint{220, 90})) << "the pin moved with its box";
  TstrItfComp* y = PinNamed(*Named(d, "a", TElemStatus::Own), "y");
  EXPECT_EQ(y->Anchor, yAnchor);
  EXPECT_FALSE(y->Placement.Empty());
  EXPECT_EQ(d.Links[0]->StartElem, y) << "the link still starts at the moved pin";
  TstrItfComp* w = PinNamed(*d.Frame, "w");
  // A drop away from the default spot has to leave a non-default offset in the record; the next
  // line checks that the label is placed by exactly that offset.
  EXPECT_NE((TGPoint{w->Place.PnmX, w->Place.PnmY}), (TGPoint{}));
  EXPECT_EQ(w->LabelOffset(), (TGPoint{w->Place.PnmX, w->Place.PnmY}));
}

TEST_F(StructureRecordsTest, RedefinitionsOfInheritedElementsLeaveTheAncestorsRecordsAlone) {
  // The reference state of the superclass, compared after each redefinition and once more after
  // the project has been saved and reopened.
  const auto before = PairRecords();
  TObjId instRecord = 0, linkRecord = 0, portRecord = 0;
  {
    TStructureDiagram d = Load(pair2_);
    // Writes asked of inherited elements (a label stores its pin's record) write nothing.
    TstrDevInst* b = Named(d, "b", TElemStatus::Inherited);
    // The calls must be ignored without an error: the element is inherited, so its record belongs
    // to the superclass.
    PinNamed(*b, "u")->Store();
    PinNamed(*b, "u")->NameLabel->Store();
    b->Store();
    d.Links[0]->Store();
    PinNamed(*d.Frame, "w")->Store();
    EXPECT_EQ(PairRecords(), before);
    EXPECT_FALSE(base_.IsChanged());

    // The inherited instance b dragged: its redefinition takes the new box.
    b->BeginDrag(200, 80);
    b->DragBy(10, 0);
    auto made = b->Override();
    ASSERT_NE(made, nullptr);
    auto* nb = static_cast<TstrDevInst*>(made.get());
    nb->EndDrag();
    nb->Save();
    instRecord = nb->Record.Id;
    // Adopt takes over ownership but returns the same object, so nb remains usable after the move.
    EXPECT_EQ(d.Adopt(std::move(made)), nb);
    EXPECT_EQ(d.InstanceOf(b->Record), nb) << "the inherited record answers its redefinition";
    EXPECT_EQ(PairRecords(), before);

    // The inherited link L2 redefined with a new bend point.
    TstrLink* l2 = d.Links[1].get();
    auto madeLink = l2->Override();
    ASSERT_NE(madeLink, nullptr);
    auto* nl = static_cast<TstrLink*>(madeLink.get());
    nl->InsertPointAt((nl->Points.front().X + nl->Points.back().X) / 2,
                      (nl->Points.front().Y + nl->Points.back().Y) / 2);
    nl->Save();
    linkRecord = nl->Record.Id;
    EXPECT_EQ(d.Adopt(std::move(madeLink)), nl);
    // As with instances, asking for the ancestor's record yields the redefinition, so code holding
    // the old reference reaches the element now in force.
    EXPECT_EQ(d.LinkOf(l2->Record), nl);
    EXPECT_EQ(PairRecords(), before);

    // The label of the inherited frame output dragged: the port's redefinition record.
    TstrItfComp* out = PinNamed(*d.Frame, "res");
    out->NameLabel->BeginDrag(0, 0);
    out->NameLabel->DragBy(4, 4);
    // Overriding a label yields a whole pin, because the label's position is kept in the port's
    // record. No Save is called here, yet the record must be there after Reopen.
    auto* nout = static_cast<TstrItfComp*>(d.Adopt(out->NameLabel->Override()));
    ASSERT_NE(nout, nullptr);
    portRecord = nout->Port.Id;
    EXPECT_EQ(PairRecords(), before);
  }
  Reopen();
  EXPECT_EQ(PairRecords(), before);
  auto inst = core::LoadQXBObj<model::TDevInst>(&base_, instRecord);
  EXPECT_EQ(inst->Attr, model::atOverride);
  auto link = core::LoadQXBObj<model::TLink>(&base_, linkRecord);
  EXPECT_EQ(link->Attr, model::atOverride);
  // Loaded through the schema because the id may name an input or an output; the dynamic_cast
  // below then confirms that the redefinition kept the kind of its ancestor.
  auto port = core::QXBObjCast<model::TItfComp>(model::LoadSchemaObject(base_, portRecord));
  ASSERT_TRUE(port);
  EXPECT_NE(dynamic_cast<model::TOutput*>(port.get()), nullptr);
  EXPECT_EQ(port->Attr, model::atOverride);

  TStructureDiagram d = Load(pair2_);
  TstrDevInst* b = Named(d, "b", TElemStatus::Overriding);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Left, 190);
  // The ancestor is still loaded next to its redefinition, only hidden.
  EXPECT_NE(Named(d, "b", TElemStatus::Hidden), nullptr);
  TstrItfComp* out = PinNamed(*d.Frame, "res");
  EXPECT_EQ(out->Status, TElemStatus::Overriding);
  EXPECT_EQ(out->Port.Id, portRecord);
  // The link to the frame's output now ends at the redefined pin, with its own bend points.
  TstrLink* l2 = nullptr;
  // Searched by record id, since both the ancestor and the redefinition are in the list and their
  // positions are not part of the test.
  for (auto& l : d.Links)
    if (l->Record.Id == linkRecord) l2 = l.get();
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l2->Status, TElemStatus::Overriding);
  // Both ends lead to redefined elements: the port res and the instance b were redefined
  // separately from the link, and the link still has to find them.
  EXPECT_EQ(l2->EndElem, out);
  EXPECT_EQ(l2->StartElem, PinNamed(*b, "v"));
  // The bend points the compiler gave the inherited link, copied.
  auto* inherited = dynamic_cast<TstrLink*>(l2->Overridden);
  ASSERT_NE(inherited, nullptr);
  EXPECT_GE(l2->Handles.size(), 3u);
  EXPECT_EQ(l2->Handles.size(), inherited->Handles.size());
}

TEST_F(StructureRecordsTest, PinsJoinByTheModelsTypes) {
  TStructureDiagram d = Load(pair2_);
  TstrDevInst* a = Named(d, "a", TElemStatus::Overriding);
  TstrDevInst* c = Named(d, "c", TElemStatus::Own);
  ASSERT_TRUE(a && c);
  struct Case { const char* from; const char* to; bool ok; };
  const Case cases[] = {
      {"y", "flag", false},   // a real into a boolean
      {"on", "flag", true},   // boolean to boolean
      {"on", "u", false},
      {"tick", "tick", true},  // signals with the same parameters
      {"tick", "tock", false},  // one parameter against two
      {"y", "tick", false},
  };
  for (const Case& k : cases) {
    TstrItfComp* from = PinNamed(*a, k.from);
    TstrItfComp* to = PinNamed(*c, k.to);
    // Checked inside the loop so that a pin name missing from the compiled text is reported with
    // its case before it is dereferenced.
    ASSERT_TRUE(from && to) << k.from << " " << k.to;
    EXPECT_EQ(from->Compatible(*to), k.ok) << k.from << " -> " << k.to;
  }
  // The subclass's own link already joins these two pins, so their types agree and a type mismatch
  // cannot be the reason for the refusal.
  EXPECT_FALSE(PinNamed(*c, "u")->Compatible(*PinNamed(*a, "y"))) << "c.u has its link";
}

}  // namespace
}  // namespace editors

namespace editors {
namespace {

// A structure class of a library, and a project class extending it.
const char* const kLibraryText = R"(project Lib1 is
  import SysLib;

  device class Src is
    output
      y: double := 1.0;
  end Src;

  device class Snk is
    input
      u: double := 0.0;
  end Snk;

  device class Pair is
    output
      res: double := 0.0;
    pragma device(Pair) rectangle Top=10,Left=10,Height=200,Width=300;
    structure
      static a: Src;
      static b: Snk;
      link L1 from a.y to b.u;
      pragma device(a) rectangle Top=40,Left=40,Height=50,Width=60;
  end Pair;
end Lib1;
)";

// Sub declares nothing itself, so each element its diagram shows at first comes from the library
// class.
const char* const kProjectText = R"(project P is
  import SysLib, Lib1;

  device class Sub extends Lib1.Pair is
  end Sub;

  structure
    static s: Sub;
end P;
)";

class LibraryStructureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library is compiled before the project because the project imports it.
    ASSERT_EQ(Compile("Lib1.qxl", kLibraryText, "/PLib1.qxb"), 0) << dir_.Read("qxlc.err");
    ASSERT_EQ(Compile("p.qxl", kProjectText, "/L" + dir_.Path()), 0) << dir_.Read("qxlc.err");
    core::TScaner::LoadKeywords("QXLKW");
    Open();
    // The compiler gives Sub a copy of the library class; the superclass is made the library's
    // own class, so that the inherited records live in the library base.
    auto sub = core::LoadQXBObj<model::TDevClass>(&base_, sub_);
    // Yields an id local to the project that stands for the library's class; the assertion that
    // follows makes sure it really is an external reference.
    sub->Ancestor = base_.GetExtObjectId("Lib1", core::NilObjId,
                                         "select TDevClass from CL where Name='Pair';");
    ASSERT_NE(base_.ExtObjectById(sub->Ancestor), nullptr);
    sub->Store();
    // Saved and opened again so that the tests read the changed ancestor from the file.
    ASSERT_TRUE(base_.EndWork(true));
    Open();
  }
  void TearDown() override { base_.EndWork(false); }
  int Compile(const std::string& name, const std::string& text, const std::string& switches) {
    dir_.Write(name, text);
    // The result is ignored because the second compilation finds the directory already there.
    mkdir(dir_.File("cfg").c_str(), 0700);
    // The command changes into the test directory, so the relative source name and qxlc.err
    // resolve there. A hanging compiler is killed after 60 seconds, and each run overwrites the
    // error file of the one before.
    const std::string cmd = "cd '" + dir_.Path() + "' && env -u DISPLAY QX_CONFIG_HOME='" +
                            dir_.File("cfg") + "' QX_SYS='" +
                            std::filesystem::path(QX_LIB_DIR).parent_path().string() +
                            "' QX_BATCH=1 timeout -s KILL 60 " + QX_QXLC_PROGRAM + " /M" + name +
                            " '" + switches + "' 2> qxlc.err";
    const int status = std::system(cmd.c_str());
    // system returns a wait status, not an exit code. Anything but a normal exit becomes -1, so
    // comparing with 0 fails in that case too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Open() {
    // The test directory is listed ahead of the system libraries because the compiled Lib1 lies
    // there.
    base_.SetLibraryPath(dir_.Path() + ";" + QX_LIB_DIR);
    ASSERT_TRUE(base_.StartWork(dir_.File("p.qxl.qxb"), ""));
    sub_ = base_.FindClassId("Sub");
    ASSERT_FALSE(core::IsNilObjId(sub_));
  }
  TStructureDiagram Load() { return LoadStructureDiagram(base_, sub_, &ctx_); }
  // The record a project id names, followed through an external reference.
  TRecordRef Target(TObjId id) {
    // Answering with base and id together matters because an id has meaning only within its own
    // base; a local id comes back paired with the project.
    if (core::TqxbExtObj* ext = base_.ExtObjectById(id)) return {ext->OtherBase, ext->TargetId};
    return {&base_, id};
  }

  qxtest::TFilesDir dir_;
  model::TqxlBase base_;
  testing::TRecordingHost host_;
  testing::TFixedMetrics metrics_;
  TDiagramContext ctx_{&host_, &metrics_, {}, 1.0};
  TObjId sub_ = 0;
};

TEST_F(LibraryStructureTest, RedefinitionsNameTheLibrarysRecordsByTheProjectsReferences) {
  TRecordRef libInst, libPort, libLink;
  TObjId instRecord = 0, portRecord = 0, linkRecord = 0;
  {
    TStructureDiagram d = Load();
    ASSERT_EQ(d.Instances.size(), 2u);
    TstrDevInst* a = d.Instances[0].get();
    ASSERT_EQ(a->NameLabel->Name(), "a");
    EXPECT_EQ(a->Status, TElemStatus::Inherited);
    ASSERT_NE(a->Record.Base, &base_) << "shown from the library";
    EXPECT_EQ(BoxOf(*a), (TGRect{40, 40, 100, 90}));
    ASSERT_EQ(d.Links.size(), 1u);
    EXPECT_EQ(d.Links[0]->StartElem, PinNamed(*a, "y"));
    TstrItfComp* res = PinNamed(*d.Frame, "res");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->Status, TElemStatus::Inherited);
    EXPECT_NE(res->PortRef, 0u) << "the project's reference to the library's port";
    // PortRef is an id in the project while Port names the record in the library; following the
    // first must lead to the second.
    EXPECT_EQ(Target(res->PortRef), res->Port);
    libInst = a->Record;
    libPort = res->Port;

    a->BeginDrag(50, 50);
    a->DragBy(0, 20);
    auto made = a->Override();
    ASSERT_NE(made, nullptr);
    // Moving the box down by 20 takes its top from 40 to 60, the value expected after reopening.
    static_cast<TstrDevInst*>(made.get())->EndDrag();
    instRecord = static_cast<TstrDevInst*>(made.get())->Record.Id;
    // The element arrives as a pointer to the base type, so it is released and handed to the list
    // under its real type; from then on the diagram owns it.
    d.Instances.emplace_back(static_cast<TstrDevInst*>(made.release()));

    res->NameLabel->BeginDrag(0, 0);
    res->NameLabel->DragBy(3, 3);
    TstrItfComp* nres = d.Frame->AdoptPin(res->NameLabel->Override());
    ASSERT_NE(nres, nullptr);
    portRecord = nres->Port.Id;

    libLink = d.Links[0]->Record;
    auto link = d.Links[0]->Override();
    ASSERT_NE(link, nullptr);
    link->Save();
    linkRecord = static_cast<TstrLink*>(link.get())->Record.Id;
    d.Links.emplace_back(static_cast<TstrLink*>(link.release()));
  }
  ASSERT_TRUE(base_.EndWork(true));
  Open();
  auto inst = core::LoadQXBObj<model::TDevInst>(&base_, instRecord);
  // The Ancestor field holds a project id, so it is resolved first. Base and id are then checked
  // separately, since equal numbers in different bases would name different records.
  EXPECT_NE(Target(inst->Ancestor).Base, &base_);
  EXPECT_EQ(Target(inst->Ancestor).Id, libInst.Id) << "a local id that names the library's instance";
  auto port = core::QXBObjCast<model::TItfComp>(model::LoadSchemaObject(base_, portRecord));
  ASSERT_TRUE(port);
  EXPECT_NE(Target(port->Ancestor).Base, &base_);
  EXPECT_EQ(Target(port->Ancestor).Id, libPort.Id);
  auto link = core::LoadQXBObj<model::TLink>(&base_, linkRecord);
  EXPECT_NE(Target(link->Ancestor).Base, &base_);
  EXPECT_EQ(Target(link->Ancestor).Id, libLink.Id);

  TStructureDiagram d = Load();
  // Three are the library's a and b plus the redefinition of a, which follows them; the ancestor
  // keeps index 0 and is now hidden.
  ASSERT_EQ(d.Instances.size(), 3u);
  EXPECT_EQ(d.Instances[0]->Status, TElemStatus::Hidden);
  EXPECT_EQ(d.Instances[2]->Status, TElemStatus::Overriding);
  EXPECT_EQ(d.Instances[2]->Top, 60);
  ASSERT_EQ(d.Links.size(), 2u);
  EXPECT_EQ(d.Links[0]->Status, TElemStatus::Hidden);
  EXPECT_EQ(d.Links[1]->Status, TElemStatus::Overriding);
  // Only the link's own record was redefined, yet it has to start at the pin of the redefined
  // instance and not at the hidden one.
  EXPECT_EQ(d.Links[1]->StartElem, PinNamed(*d.Instances[2], "y"));
  EXPECT_EQ(PinNamed(*d.Frame, "res")->Status, TElemStatus::Overriding);
}

}  // namespace
}  // namespace editors

namespace editors {
namespace {

TEST(DiagramStyle, ColoursSwitchAndGridComeFromTheConfiguration) {
  qxtest::TFilesDir dir;
  // Both variables are set before the configuration object is built. The machine file is a name in
  // the test directory that is not written here, which keeps settings of the computer out of the
  // result.
  setenv("QX_CONFIG_HOME", dir.Path().c_str(), 1);
  setenv("QX_MACHINE_CONFIG", dir.File("machine.conf").c_str(), 1);
  dir.Write("qx30.conf",
            "[SOFTWARE\\dranet\\qx30]\nMARKINH=1\n"
            "[SOFTWARE\\dranet\\qx30\\SIZE]\nGRID=5\n"
            "[SOFTWARE\\dranet\\qx30\\COLORS]\nOWN=255\nINHERITED=8421504\nOVERRIDED=16711680\n");
  TDiagramStyle style;
  {
    shell::TIDEcfg cfg("/opt/qx/Bin/qx30", {});
    TDiagramStyle base;
    base.SelectionBrush = 0x123456;
    style = DiagramStyleOf(cfg, base);
    EXPECT_EQ(style.SelectionBrush, 0x123456u) << "the view's own colours stay";
    // Changing the object's fields is enough to change the next style made from it, without
    // touching the file; a grid of 0 comes out as 1.
    cfg.MarkInh = false;
    cfg.Grid = 0;
    const TDiagramStyle off = DiagramStyleOf(cfg);
    EXPECT_FALSE(off.MarkInh);
    EXPECT_EQ(off.Grid, 1);
  }
  EXPECT_TRUE(style.MarkInh);
  EXPECT_EQ(style.Grid, 5);

  // Each status paints in its colour; a line's bend point snaps to the configured grid.
  testing::TFixedMetrics metrics;
  // There is no host here, so the elements have to draw and rebuild without one to invalidate.
  TDiagramContext ctx{nullptr, &metrics, style, 1.0};
  struct Case { TElemStatus status; TGColor pen; };
  for (const Case& c : {Case{TElemStatus::Own, 255}, Case{TElemStatus::Inherited, 8421504},
                        Case{TElemStatus::Overriding, 16711680}}) {
    TstrDevInst inst(c.status, "x", false);
    inst.Left = 10, inst.Top = 10, inst.Width = 60, inst.Height = 50;
    inst.SetContext(&ctx);
    testing::TRecordingCanvas canvas;
    inst.Draw(canvas);
    ASSERT_FALSE(canvas.Log.empty());
    char want[16];
    // The format matches the canvas's pen prefix: 8421504 becomes "808080 ". The trailing space
    // keeps "ff " from matching a line that begins with ff0000.
    std::snprintf(want, sizeof want, "%x ", c.pen);
    EXPECT_EQ(canvas.Log.front().rfind(want, 0), 0u) << canvas.Log.front();
  }
  TstrDevClass frame(TElemStatus::Own, false);
  TstrLink line(&frame, TElemStatus::Own, nullptr, nullptr);
  line.SetContext(&ctx);
  // With grid 5 the 3 becomes 0 and the 43 becomes 40, the multiples at or below them; the nearest
  // ones would have been 5 and 45. The link has no pins, so its points come from the handles
  // alone.
  line.Handles = {{0, 0, 0}, {3, 40, 0}, {100, 43, 0}};
  line.RebuildPoints();
  EXPECT_EQ(line.Points, (std::vector<TGPoint>{{0, 0}, {0, 40}, {100, 40}}));
  // The environment belongs to the whole process, so the variables are removed to keep them from
  // reaching tests that run later.
  unsetenv("QX_CONFIG_HOME");
  unsetenv("QX_MACHINE_CONFIG");
}

}  // namespace
}  // namespace editors

// The structure window on the records of a project compiled by qxlc, under the offscreen
// platform: an instance placed with the new-instance tool and a link drawn by mouse become
// records of the class's structure; a reload shows them again from the records; deleting an
// instance deletes its links; renaming writes the record; undo takes a placement back; the
// instance menu opens the class, the parameters and the position dialog; the window closes when
// its class is deleted elsewhere; printing writes a PDF.
#include <algorithm>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "editors/ui/d_small_ui.h"
#include "editors/ui/params_ui.h"
#include "editors/ui/str_win.h"
#include "model/database/qx_names.h"
#include "platform/ui_hook.h"
#include "tests/editors/lib_fixture.h"
#include "tests/editors/structure_texts.h"
#include "tests/shell/save_undo.h"
#include "tests/shell/wait_soon.h"
#include "tests/editors/view_mouse.h"

namespace editors {
namespace {

const std::string kPlantText = R"(project P is
  import SysLib;
)" + std::string(testing::kTankWithPorts) + R"(  device class Plant is
    parameter
      g: double := 1.0;
    structure
      static t1: Tank;
  end Plant;
  device class Outer is
    structure
      static p1: Plant;
  end Outer;
end P;
)";

class StrRecordsTest : public testing::CompiledProject {
 protected:
  // The project and the class whose structure the window shows.
  virtual std::string ProjectText() const { return kPlantText; }
  virtual std::string ShownClassName() const { return "Plant"; }
  void SetUp() override {
    OpenCompiled(ProjectText(), boxes_);
    oldHook_ = platform::SetMessageBoxHook(
        [this](const std::string& text, const std::string& caption, platform::TMsgButtons,
               platform::TMsgIcon) {
          boxes_.Shown.push_back(caption + ": " + text);
          return platform::TMsgAnswer::Yes;
        });
    auto doc = std::make_unique<TStructureDocument>(base_, base_.FindClassId(ShownClassName()));
    doc_ = doc.get();
    win_ = std::make_unique<TwStr>(bench_);
    win_->ChooseInstanceClass = [this] {
      doc_->SetInstanceClass(core::LoadQXBObj<model::TDevClass>(&base_, base_.FindClassId("Tank")));
      return true;
    };
    win_->OpenStructure(std::move(doc), TStrMode::Opened);
    win_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win_.get()));
  }
  void TearDown() override {
    win_.reset();
    platform::SetMessageBoxHook(oldHook_);
    CompiledProject::TearDown();
  }
  model::TDevStr& Structure() {
    auto cls = core::LoadQXBObj<model::TDevClass>(&base_, base_.FindClassId(ShownClassName()));
    str_ = core::LoadQXBObj<model::TDevStr>(&base_, cls->Structure);
    return *str_;
  }
  std::vector<std::string> Names(core::TqxbList& list) {
    std::vector<std::string> names;
    auto walk = model::OwnCursor(list);
    while (walk && !walk->Eof()) {
      auto obj = walk->NextItemObject();
      names.push_back(static_cast<model::TNamedObject*>(obj.get())->Name->Value);
    }
    return names;
  }
  TstrDevInst* Instance(const std::string& name) {
    for (TideGElement* e : win_->Controller().Elements())
      if (auto* i = dynamic_cast<TstrDevInst*>(e); i != nullptr && i->NameLabel->Name() == name)
        return i;
    return nullptr;
  }
  static QPoint Centre(const TideGRectElement& e) {
    return {e.Left + e.Width / 2, e.Top + e.Height / 2};
  }
  QWidget* View() { return win_->View(); }
  void Click(QPoint p) {
    QTest::mouseMove(View(), p - QPoint(1, 1));
    QTest::mouseMove(View(), p);
    QTest::mousePress(View(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, p);
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mouseMove(View(), from - QPoint(1, 1));
    QTest::mouseMove(View(), from);
    QTest::mousePress(View(), Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) qxtest::MoveHeld(View(), from + (to - from) * i / 4);
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, to);
  }
  // Places a Tank with the tool at p; the new instance's name.
  void Place(QPoint p) {
    QTest::mouseClick(win_->ToolButton(TStrTool::NewDev), Qt::LeftButton);
    Click(p);
  }

  qxtest::TRecordedBoxes boxes_;
  TStructureDocument* doc_ = nullptr;
  std::unique_ptr<TwStr> win_;
  core::TQXBPtr<model::TDevStr> str_;
  platform::TMessageBoxHook oldHook_;
};

TEST_F(StrRecordsTest, PlacedInstanceAndDrawnLinkBecomeRecords) {
  TstrDevInst* t1 = Instance("t1");
  ASSERT_NE(t1, nullptr);
  TstrDevClass* frame = win_->Controller().Frame();
  // Far enough from the frame's edges for the box and its pins' arrows: it stands on the click.
  const QPoint free(frame->Left + frame->Width - 90, frame->Top + frame->Height - 80);
  Place(free);
  TstrDevInst* dev = Instance("Dev_1");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(Names(*Structure().LS), (std::vector<std::string>{"t1", "Dev_1"}));
  auto rec = core::LoadQXBObj<model::TDevInst>(&base_, dev->Record.Id);
  EXPECT_EQ(rec->EdInf->Width, 60);
  EXPECT_EQ(rec->EdInf->Height, 50);
  EXPECT_EQ(rec->EdInf->Left, free.x());
  EXPECT_EQ(rec->DevClass, base_.FindClassId("Tank"));

  // A link from t1.y to Dev_1.u.
  TstrItfComp* y = nullptr;
  TstrItfComp* u = nullptr;
  for (auto& c : t1->Children)
    if (auto* pin = dynamic_cast<TstrItfComp*>(c.get()); pin && !pin->IsInput) y = pin;
  for (auto& c : dev->Children)
    if (auto* pin = dynamic_cast<TstrItfComp*>(c.get()); pin && pin->IsInput) u = pin;
  ASSERT_TRUE(y && u);
  QTest::mouseClick(win_->ToolButton(TStrTool::Link), Qt::LeftButton);
  Drag(Centre(*y), Centre(*u));
  EXPECT_EQ(Names(*Structure().Links), std::vector<std::string>{"Link_1"});
  auto walk = model::OwnCursor(*Structure().Links);
  auto link = core::LoadQXBObj<model::TLink>(&base_, walk->NextItemId());
  EXPECT_EQ(link->Inst1, t1->Record.Id);
  EXPECT_EQ(link->Inst2, dev->Record.Id);
  EXPECT_FALSE(core::IsNilObjId(link->Comp1));
  EXPECT_FALSE(core::IsNilObjId(link->Comp2));

  // Rebuilt from the records, the diagram shows the same.
  win_->Reload();
  ASSERT_NE(Instance("Dev_1"), nullptr);
  int links = 0;
  for (TideGElement* e : win_->Controller().Elements())
    if (auto* l = dynamic_cast<TstrLink*>(e); l && l->StartElem && l->EndElem) ++links;
  EXPECT_EQ(links, 1);

  // Deleting Dev_1 deletes its link; the step takes both back.
  win_->Controller().SetSelected(Instance("Dev_1"));
  EXPECT_TRUE(win_->Delete(false));
  EXPECT_EQ(Names(*Structure().LS), std::vector<std::string>{"t1"});
  EXPECT_TRUE(Names(*Structure().Links).empty());
  EXPECT_EQ(boxes_.Shown.back(), "Confirm: Do you want to delete device \"Dev_1\" ?");
  QX_ASSERT_SOON(Instance("Dev_1") == nullptr);
  for (TideGElement* e : win_->Controller().Elements())
    EXPECT_EQ(dynamic_cast<TstrLink*>(e), nullptr) << "the link on Dev_1 is still shown";
  for (auto& c : Instance("t1")->Children)
    if (auto* pin = dynamic_cast<TstrItfComp*>(c.get())) {
      EXPECT_TRUE(pin->AttachedLines.empty());
    }
  win_->Undo();
  EXPECT_EQ(Names(*Structure().LS), (std::vector<std::string>{"t1", "Dev_1"}));
  EXPECT_EQ(Names(*Structure().Links), std::vector<std::string>{"Link_1"});
}

// A placement that was saved stays: Undo after Save leaves the instance in the diagram and in the
// saved file.
TEST_F(StrRecordsTest, UndoAfterSaveKeepsTheSavedPlacement) {
  TstrDevClass* frame = win_->Controller().Frame();
  Place({frame->Left + frame->Width - 70, frame->Top + frame->Height - 60});
  ASSERT_NE(Instance("Dev_1"), nullptr);
  qxtest::SaveThenUndo(bench_, win_->Core(), [&] { win_->Undo(); });
  EXPECT_NE(Instance("Dev_1"), nullptr);
  EXPECT_EQ(Names(*Structure().LS), (std::vector<std::string>{"t1", "Dev_1"}));
  win_.reset();
  str_ = core::TQXBPtr<model::TDevStr>();
  base_.EndWork(false);
  Reopen();
  EXPECT_EQ(Names(*Structure().LS), (std::vector<std::string>{"t1", "Dev_1"}));
}

TEST_F(StrRecordsTest, RenamingWritesTheInstanceRecordAndRefusesTakenNames) {
  TstrDevInst* t1 = Instance("t1");
  ASSERT_NE(t1, nullptr);
  win_->Controller().SetSelected(t1->NameLabel);
  ASSERT_TRUE(win_->Controller().BeginNameEdit());
  win_->Controller().EndNameEdit(true, "g");  // the class's parameter
  EXPECT_EQ(Names(*Structure().LS), std::vector<std::string>{"t1"});
  // A name longer than the text can carry.
  const std::string tooLong(256, 'p');
  boxes_.Shown.clear();
  ASSERT_TRUE(win_->Controller().BeginNameEdit());
  win_->Controller().EndNameEdit(true, tooLong);
  EXPECT_EQ(Names(*Structure().LS), std::vector<std::string>{"t1"});
  ASSERT_FALSE(boxes_.Shown.empty());
  // The box says the limit and shows the name's start, not the whole name.
  EXPECT_EQ(boxes_.Shown.back(),
            "Invalid name: Name too long: a name has at most 255 characters, this one has 256 (\"" +
                std::string(32, 'p') + "...\")");
  ASSERT_TRUE(win_->Controller().BeginNameEdit());
  win_->Controller().EndNameEdit(true, "pump");
  EXPECT_EQ(Names(*Structure().LS), std::vector<std::string>{"pump"});
  EXPECT_EQ(win_->Core().UndoSteps, 1);
}

TEST_F(StrRecordsTest, DroppedClassesArePlacedUnlessTheStructureWouldContainItself) {
  TstrDevClass* frame = win_->Controller().Frame();
  // Far enough from the frame's edges for the box and its pins' arrows: it stands on the click.
  const QPoint free(frame->Left + frame->Width - 90, frame->Top + frame->Height - 80);
  QTest::mouseMove(View(), free);
  struct Case { const char* cls; bool taken; };
  for (const Case& c : {Case{"Plant", false}, Case{"Outer", false}, Case{"Tank", true}}) {
    auto cls = core::LoadQXBObj<model::TDevClass>(&base_, base_.FindClassId(c.cls));
    bench_.DragObject = cls.get();
    QMimeData mime;
    mime.setData(kClassMimeType, QByteArray());
    QDragEnterEvent enter(free, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.taken) << c.cls;
    QDropEvent drop(QPointF(free), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View(), &drop);
    bench_.DragObject = nullptr;
  }
  EXPECT_EQ(Names(*Structure().LS), (std::vector<std::string>{"t1", "Dev_1"}));
  TstrDevInst* dev = Instance("Dev_1");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(win_->Controller().Selected(), dev);
  EXPECT_EQ(dev->Width, 60);
  EXPECT_EQ(dev->Height, 50);
  EXPECT_EQ(win_->Core().UndoSteps, 1);
  // Outside the frame nothing is taken.
  auto tank = core::LoadQXBObj<model::TDevClass>(&base_, base_.FindClassId("Tank"));
  bench_.DragObject = tank.get();
  EXPECT_FALSE(win_->AcceptsClassDrop(frame->Left + frame->Width + 40, 10));
  bench_.DragObject = nullptr;
}

TEST_F(StrRecordsTest, TheInstanceMenuOpensTheClassAndPlacesTheBoxAsAStep) {
  TstrDevInst* t1 = Instance("t1");
  ASSERT_NE(t1, nullptr);
  QTest::mousePress(View(), Qt::RightButton, Qt::NoModifier, Centre(*t1));
  EXPECT_EQ(win_->Controller().Selected(), t1);
  win_->InstanceMenu()->hide();
  using M = TwStr::TMenuItem;
  EXPECT_TRUE(win_->MenuItem(M::Parameters)->isEnabled());  // Tank has k
  EXPECT_FALSE(win_->MenuItem(M::Structure)->isEnabled());  // and no structure
  EXPECT_TRUE(win_->MenuItem(M::Class)->isEnabled());

  // Class opens the class's window.
  std::vector<core::TObjId> opened;
  bench_.PrjEditors.EditClass = [&](core::TObjId id) {
    opened.push_back(id);
    return true;
  };
  win_->MenuItem(M::Class)->trigger();
  EXPECT_EQ(opened, std::vector<core::TObjId>{base_.FindClassId("Tank")});

  // Parameters: the grid of the instance's values.
  int rows = -1;
  win_->RunDialog = [&](QDialog& d) {
    if (auto* params = dynamic_cast<TwParam*>(&d)) rows = params->Grid()->rowCount();
    return static_cast<int>(QDialog::Rejected);
  };
  win_->MenuItem(M::Parameters)->trigger();
  EXPECT_EQ(rows, 1);

  // Position: the box takes the dialog's values, stored, in one step; a Cancel changes nothing.
  win_->RunDialog = [](QDialog& d) {
    auto& pos = dynamic_cast<TdPos&>(d);
    pos.Left()->setValue(150);
    pos.Top()->setValue(90);
    pos.WidthBox()->setValue(70);
    pos.HeightBox()->setValue(40);
    pos.accept();
    return pos.result();
  };
  win_->MenuItem(M::Position)->trigger();
  auto rec = core::LoadQXBObj<model::TDevInst>(&base_, t1->Record.Id);
  EXPECT_EQ(rec->EdInf->Left, 150);
  EXPECT_EQ(rec->EdInf->Top, 90);
  EXPECT_EQ(rec->EdInf->Width, 70);
  EXPECT_EQ(rec->EdInf->Height, 40);
  EXPECT_EQ(win_->Core().UndoSteps, 1);
  win_->RunDialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
  win_->MenuItem(M::Position)->trigger();
  EXPECT_EQ(win_->Core().UndoSteps, 1);
  win_->Undo();
  rec = core::LoadQXBObj<model::TDevInst>(&base_, rec->Id());
  EXPECT_NE(rec->EdInf->Left, 150);
}

TEST_F(StrRecordsTest, TheWindowClosesWhenItsClassIsDeletedElsewhere) {
  ASSERT_TRUE(win_->isVisible());
  // Another window's change of the class reloads this one.
  {
    auto cls = core::LoadQXBObj<model::TDevClass>(&base_, base_.FindClassId("Plant"));
    cls->Name->Value = "Plant2";
    cls->Store();
  }
  const std::size_t before = win_->Controller().Elements().size();
  TstrDevInst* shown = Instance("t1");
  win_->Controller().SetSelected(shown);
  QApplication::processEvents();
  // The diagram is built anew and what the user selected stays selected.
  EXPECT_NE(Instance("t1"), shown) << "no reload";
  EXPECT_EQ(win_->Controller().Selected(), Instance("t1"));
  EXPECT_EQ(win_->Controller().Elements().size(), before);
  const core::TObjId id = base_.FindClassId("Plant2");
  ASSERT_FALSE(core::IsNilObjId(id));
  base_.DeleteObject(id);
  QApplication::processEvents();
  EXPECT_FALSE(win_->isVisible());
}

TEST_F(StrRecordsTest, PrintingWritesAPdfWithoutTheSelection) {
  TstrDevInst* t1 = Instance("t1");
  ASSERT_NE(t1, nullptr);
  win_->Controller().SetSelected(t1);
  const std::string file = dir_.File("structure.pdf");
  {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    QPainter painter;
    ASSERT_TRUE(painter.begin(&printer));
    win_->PrintContents(painter);
    ASSERT_TRUE(painter.end());
  }
  const std::string pdf = dir_.Read("structure.pdf");
  ASSERT_GT(pdf.size(), 1000u);
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(win_->Controller().Selected(), t1);
  EXPECT_TRUE(t1->Selected);
}

// Pair2 of the structure texts, whose links L1 (with two bend points) and L2 (none) it inherits
// from Pair.
class StrInheritedLinkTest : public StrRecordsTest {
 protected:
  std::string ProjectText() const override { return testing::kStructureText; }
  std::string ShownClassName() const override { return "Pair2"; }
  // The link shown for the link record `name` (a redefinition, which has no name of its own,
  // for a redefined one).
  TstrLink* Link(const std::string& name) {
    for (TideGElement* e : win_->Controller().Elements())
      if (auto* l = dynamic_cast<TstrLink*>(e); l != nullptr && l->Overridden == nullptr &&
                                                doc_->ObjectName(l) == name)
        return static_cast<TstrLink*>(l->LastOverriding());
    return nullptr;
  }
  static QPoint Middle(const TstrLink& link, std::size_t segment) {
    const TGPoint a = link.Points[segment], b = link.Points[segment + 1];
    return {(a.X + b.X) / 2, (a.Y + b.Y) / 2};
  }
};

// A gesture on an inherited link that leaves it where it is writes nothing: no redefinition, no
// undo step, the project unchanged. A drag of its bend points moves them, and that is what the
// redefinition made on the release keeps.
TEST_F(StrInheritedLinkTest, ADragThatMovesNothingWritesNothing) {
  ASSERT_FALSE(bench_.ProjectBase.IsChanged());
  TstrLink* l2 = Link("L2");
  ASSERT_NE(l2, nullptr);
  ASSERT_EQ(l2->Status, TElemStatus::Inherited);
  ASSERT_GE(l2->Points.size(), 3u);  // its ends and the bends the compiler gave it
  const std::vector<TGPoint> before = l2->Points;
  const QPoint body = Middle(*l2, 0);
  const QPoint start(before.front().X, before.front().Y);
  const QPoint end(before.back().X, before.back().Y);
  struct Case {
    const char* what;
    std::vector<QPoint> path;  // from the press to the release
  };
  for (const Case& c : {Case{"body there and back", {body, body + QPoint(0, 30), body}},
                        Case{"start end", {start, start + QPoint(0, 30), start + QPoint(20, 40)}},
                        Case{"end end", {end, end + QPoint(-30, 20)}}}) {
    Click(body);  // selected, so that its end points answer as handles
    ASSERT_EQ(win_->Controller().Selected(), l2) << c.what;
    QTest::mouseMove(View(), c.path.front());
    QTest::mousePress(View(), Qt::LeftButton, Qt::NoModifier, c.path.front());
    for (const QPoint& p : c.path) qxtest::MoveHeld(View(), p);
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, c.path.back());
    QApplication::processEvents();
    l2 = Link("L2");
    ASSERT_NE(l2, nullptr) << c.what;
    EXPECT_EQ(l2->Status, TElemStatus::Inherited) << c.what;
    EXPECT_EQ(l2->Points, before) << c.what;
    EXPECT_EQ(Structure().Links->Count(), 1) << c.what << ": only L3 is Pair2's own";
    EXPECT_EQ(win_->Core().UndoSteps, 0) << c.what;
    EXPECT_EQ(bench_.UndoStepCount, 0) << c.what;
    EXPECT_FALSE(bench_.ProjectBase.IsChanged()) << c.what;
  }
  // L1's bend points follow a drag: the link becomes Pair2's own where it was dropped.
  TstrLink* l1 = Link("L1");
  ASSERT_NE(l1, nullptr);
  const std::vector<TGPoint> l1Before = l1->Points;
  Click(Middle(*l1, 1));
  ASSERT_EQ(win_->Controller().Selected(), l1);
  Drag(Middle(*l1, 1), Middle(*l1, 1) + QPoint(30, 0));
  QApplication::processEvents();
  l1 = Link("L1");
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->Status, TElemStatus::Overriding);
  const std::vector<TGPoint> dropped = l1->Points;
  ASSERT_EQ(dropped.size(), l1Before.size());
  for (std::size_t i = 1; i + 1 < dropped.size(); ++i)
    EXPECT_EQ(dropped[i].X, l1Before[i].X + 30) << "bend point " << i;
  EXPECT_EQ(Structure().Links->Count(), 2);
  EXPECT_EQ(win_->Core().UndoSteps, 1);
  EXPECT_TRUE(bench_.ProjectBase.IsChanged());
  win_->Reload();
  ASSERT_NE(Link("L1"), nullptr);
  EXPECT_EQ(Link("L1")->Points, dropped) << "the redefinition keeps what was shown";
}

// What the diagram shows, as text: every instance and link that is not hidden, with its status,
// its place (a link: its points and the names of the pins at its ends) and its pins' places.
std::vector<std::string> Shown(TwStr& win, TStructureDocument& doc) {
  std::vector<std::string> out;
  auto pinName = [](const TideGRectElement* e) {
    auto* pin = dynamic_cast<const TstrItfComp*>(e);
    return pin == nullptr ? std::string("-") : pin->NameLabel->Name();
  };
  for (TideGElement* e : win.Controller().Elements()) {
    if (e->Status == TElemStatus::Hidden) continue;
    std::string line = std::to_string(static_cast<int>(e->Status)) + " ";
    if (auto* inst = dynamic_cast<TstrDevInst*>(e)) {
      line += inst->NameLabel->Name() + " " + std::to_string(inst->Left) + "," +
              std::to_string(inst->Top) + " " + std::to_string(inst->Width) + "x" +
              std::to_string(inst->Height);
      for (auto& c : inst->Children)
        if (auto* pin = dynamic_cast<TstrItfComp*>(c.get()))
          line += " " + pin->NameLabel->Name() + "@" + std::to_string(pin->Left) + "," +
                  std::to_string(pin->Top) + "/" + std::to_string(pin->AttachedLines.size());
    } else if (auto* link = dynamic_cast<TstrLink*>(e)) {
      line += doc.ObjectName(link) + " " + pinName(link->StartElem) + ">" + pinName(link->EndElem);
      for (const TGPoint& p : link->Points)
        line += " " + std::to_string(p.X) + "," + std::to_string(p.Y);
    } else {
      continue;
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An undo of a move or of a deletion puts back just what the step changed: the other elements
// stay the same objects, and the diagram shows what a rebuild from the records shows.
TEST_F(StrInheritedLinkTest, AnUndoOfMovesAndDeletionsPutsBackOnlyWhatTheyChanged) {
  const std::vector<std::string> start = Shown(*win_, *doc_);
  TstrDevInst* b = Instance("b");
  ASSERT_NE(b, nullptr);
  struct Case {
    const char* what;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"key move of every instance",
       [&] {
         win_->Controller().SelectAllInstances();
         win_->MoveSelection(kKeyRight);
       }},
      {"key move of one",
       [&] {
         win_->Controller().SetSelected(Instance("c"));
         win_->MoveSelection(kKeyDown);
       }},
      {"mouse drag", [&] { Drag(Centre(*Instance("c")), Centre(*Instance("c")) + QPoint(40, 30)); }},
      {"delete with its link",
       [&] {
         win_->Controller().SetSelected(Instance("c"));
         ASSERT_TRUE(win_->Delete(false));
         ASSERT_EQ(Instance("c"), nullptr);
         ASSERT_EQ(Link("L3"), nullptr);
       }},
  };
  for (const Case& c : cases) {
    b = Instance("b");
    c.edit();
    QApplication::processEvents();
    ASSERT_NE(Shown(*win_, *doc_), start) << c.what << ": the edit changed nothing";
    ASSERT_EQ(win_->Core().UndoSteps, 1) << c.what;
    win_->Undo();
    QApplication::processEvents();
    EXPECT_EQ(Instance("b"), b) << c.what << ": the diagram was built again";
    EXPECT_EQ(Shown(*win_, *doc_), start) << c.what;
    EXPECT_EQ(win_->Core().UndoSteps, 0) << c.what;
    win_->Controller().SetSelected(nullptr);
  }
  // What the records hold is what was shown.
  win_->Reload();
  EXPECT_EQ(Shown(*win_, *doc_), start);
}

// Boxes moved by keys or aligned are written to their records without the records being read
// first: what the records hold afterwards is what was shown, own, inherited (made own by the
// move) and grouped boxes alike.
TEST_F(StrInheritedLinkTest, BoxesMovedByKeysOrAlignedAreStoredAsShown) {
  struct Case {
    const char* what;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"every instance by keys",
       [&] {
         win_->Controller().SelectAllInstances();
         win_->MoveSelection(kKeyRight);
         win_->MoveSelection(kKeyDown);
       }},
      {"an own instance by keys",
       [&] {
         win_->Controller().SetSelected(Instance("c"));
         for (int k = 0; k < 3; ++k) win_->MoveSelection(kKeyLeft);
       }},
      {"an inherited instance by a key",
       [&] {
         win_->Controller().SetSelected(Instance("b"));
         win_->MoveSelection(kKeyUp);
       }},
      {"every instance aligned",
       [&] {
         win_->Controller().SelectAllInstances();
         win_->AlignSelection(shell::THorzAlign::LeftSides, shell::TVertAlign::NoChange);
       }},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> before = Shown(*win_, *doc_);
    c.edit();
    QApplication::processEvents();
    const std::vector<std::string> moved = Shown(*win_, *doc_);
    ASSERT_NE(moved, before) << c.what << ": nothing moved";
    win_->Reload();
    EXPECT_EQ(Shown(*win_, *doc_), moved) << c.what;
    win_->Controller().SetSelected(nullptr);
  }
}

}  // namespace
}  // namespace editors

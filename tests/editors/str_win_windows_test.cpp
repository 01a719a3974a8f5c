// The structure window under the offscreen platform, driven by QTest mouse and key sequences on
// its diagram with grid steps 1 and 5: the new-instance tool, links drawn from pin to pin, a link
// released where it started taken back by its undo step, drags held back by the grid step,
// renaming in place, deleting with its questions, and the saved layout. The document is a fake
// that keeps its instances in memory; the undo steps go to a real project base. A picture of the
// window lands in build/screens.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <utility>

#include "editors/ui/str_win.h"
#include "platform/ini_file.h"
#include "platform/ui_hook.h"
#include "tests/editors/lib_fixture.h"
#include "tests/editors/view_mouse.h"
#include "tests/shell/wait_soon.h"

namespace editors {
namespace {

// Pins made with these two differ in the first value, so a link check between a kReal and a kBool
// pin can tell them apart.
const TPinType kReal{5, 0, {}};
const TPinType kBool{1, 0, {}};

// Installed as TypeCheck on every pin the fake makes. It compares ExpType alone, so pins that
// differ in another field still match.
bool SameType(const TPinType& a, const TPinType& b) { return a.ExpType == b.ExpType; }

// Instances kept in memory; the frame is (20,20) 300 by 200 with an input "u" on its left side.
class TFakeDocument : public IStructureDocument {
 public:
  // One record of the fake. Make gives Status to the box and to both its pins, while Out is the
  // type of the output pin only; the input is kReal in every instance.
  struct TInst {
    std::string Name;
    int Left, Top, Width, Height;
    TElemStatus Status;
    TPinType Out;
  };
  explicit TFakeDocument(core::TQXBase* base) : base_(base) {}

  std::vector<TInst> Instances;
  // The calls the window made, in order. Tests compare the whole list, so an unexpected extra call
  // fails them as much as a lacking one.
  std::vector<std::string> Log;
  int Builds = 0;
  // A link from the first instance's output to the second's input in every build.
  bool Linked = false;

  core::TQXBase* Base() override { return base_; }
  std::string ClassName() override { return "Plant"; }
  std::vector<std::unique_ptr<TideGElement>> Build(TDiagramContext& ctx) override {
    ++Builds;
    // What the elements of the last build hold is what the records keep.
    for (std::size_t i = 0; i < built_.size() && i < Instances.size(); ++i) {
      TstrDevInst* e = built_[i];
      // An element that is not Own is not copied back: an inherited box moved in the diagram
      // returns to its first place on the next build.
      if (e->Status != TElemStatus::Own) continue;
      Instances[i] = {e->NameLabel->Name(), e->Left, e->Top, e->Width, e->Height,
                      Instances[i].Status, Instances[i].Out};
    }
    // Emptied only after the copy above, then refilled in the order of Instances so that the
    // indexes agree again.
    built_.clear();
    std::vector<std::unique_ptr<TideGElement>> all;
    auto frame = std::make_unique<TstrDevClass>(TElemStatus::Own, true);
    frame->Left = 20, frame->Top = 20, frame->Width = 300, frame->Height = 200;
    // Side 4 is the left one and 0.5 is halfway down it: the frame begins at y 20 and is 200 high,
    // so the pin is at y 120, where a test presses it at (15,120).
    frame->AddPin("u", true, {4, 0.5, 0, 0}, kReal, 101, TElemStatus::Own)->TypeCheck = SameType;
    frame->SetContext(&ctx);
    frame->LoadGeometry();
    // The frame goes in first; the link below casts all.front() to it.
    all.push_back(std::move(frame));
    for (const TInst& r : Instances) {
      auto e = Make(r);
      e->SetContext(&ctx);
      e->LoadGeometry();
      built_.push_back(e.get());
      all.push_back(std::move(e));
    }
    // Built after the instances because it attaches to their pins: 202 is the output of the first,
    // 201 the input of the second. With fewer than two instances there is no link, even when
    // Linked is set.
    if (Linked && built_.size() >= 2) {
      auto link = std::make_unique<TstrLink>(static_cast<TstrDevClass*>(all.front().get()),
                                             TElemStatus::Own, built_[0]->PinOfPort(202),
                                             built_[1]->PinOfPort(201));
      link->SetContext(&ctx);
      link->RebuildPoints();
      link->StoreGeometry();
      all.push_back(std::move(link));
    }
    return all;
  }
  std::string HintOf(TstrDevInst*) override { return "Tank"; }
  // Adds to Instances and built_ together, which keeps their indexes equal. The element is
  // returned without the SetContext and LoadGeometry calls that Build makes on its own.
  std::unique_ptr<TstrDevInst> NewDeviceInstance(int x, int y, int w, int h) override {
    std::vector<std::string> names;
    for (const TInst& r : Instances) names.push_back(r.Name);
    // With Dev_1, Dev_3 and Base_1 taken, the name comes out as Dev_2: the gap is filled before a
    // higher number is used.
    Instances.push_back({NextInstanceName(names), x, y, w, h, TElemStatus::Own, kReal});
    auto e = Make(Instances.back());
    built_.push_back(e.get());
    Log.push_back("new " + Instances.back().Name);
    return e;
  }
  // Only the start pin is known when a link is begun, so the end is null. The fake keeps no record
  // of the link, and the next Build does not bring it back.
  std::unique_ptr<TstrLink> NewLink(TstrItfComp* pin, TstrDevClass* frame) override {
    Log.push_back("link");
    return std::make_unique<TstrLink>(frame, TElemStatus::Own, pin, nullptr);
  }
  bool NewPort(TStrMode, int, double) override { return false; }
  void ClassChanged() override { Log.push_back("class changed"); }
  std::string ObjectName(TideGElement* e) override {
    auto* inst = dynamic_cast<TstrDevInst*>(e);
    return inst != nullptr ? inst->NameLabel->Name() : "";
  }
  // Erases the same index from both lists to keep them parallel. The frame, a link or an instance
  // absent from built_ matches nothing and leaves the lists and the log as they were.
  void DeleteObject(TideGElement* e) override {
    for (std::size_t i = 0; i < built_.size(); ++i)
      if (built_[i] == e) {
        Log.push_back("delete " + Instances[i].Name);
        Instances.erase(Instances.begin() + static_cast<long>(i));
        built_.erase(built_.begin() + static_cast<long>(i));
        return;
      }
  }
  // Compares with the names in Instances, which follow the labels only at the next Build. The name
  // an instance already bears counts as taken too.
  bool CheckNewName(const std::string& name) override {
    for (const TInst& r : Instances)
      if (r.Name == name) return false;
    return true;
  }
  // Only logged: the new name reaches Instances when Build copies it from the label.
  void StoreName(TideName*, const std::string& name) override { Log.push_back("name " + name); }
  void EditPort(TstrItfComp*) override { Log.push_back("port dialog"); }
  void OpenInstance(TstrDevInst* inst) override {
    Log.push_back("open " + inst->NameLabel->Name());
  }

 private:
  // Shared by Build and NewDeviceInstance, so both give the same pins: input 201 halfway down the
  // left side, output 202 halfway down the right. For Dev_1 at (60,60), 60 by 50, the output is at
  // the edge x 120, y 85.
  static std::unique_ptr<TstrDevInst> Make(const TInst& r) {
    auto e = std::make_unique<TstrDevInst>(r.Status, r.Name, false);
    e->Left = r.Left, e->Top = r.Top, e->Width = r.Width, e->Height = r.Height;
    e->AddPin("a", true, {4, 0.5, 0, 0}, kReal, 201, r.Status)->TypeCheck = SameType;
    e->AddPin("b", false, {2, 0.5, 0, 0}, r.Out, 202, r.Status)->TypeCheck = SameType;
    return e;
  }
  // Not owned; it is the fixture's base and has to outlive the document.
  core::TQXBase* base_;
  // Raw pointers into the list that Build or NewDeviceInstance handed out; the receiver owns the
  // elements.
  std::vector<TstrDevInst*> built_;
};

// Runs a real window over the fake document. Message boxes never wait for a user: the hook records
// each one in boxes_ and replies from answers_.
class StrWindowTest : public testing::LibFixture {
 protected:
  void SetUp() override {
    LibFixture::SetUp();
    oldHook_ = platform::SetMessageBoxHook(
        [this](const std::string& text, const std::string& caption, platform::TMsgButtons,
               platform::TMsgIcon) {
          boxes_.push_back(caption + ": " + text);
          // Answers are used up from the front, one for each box. A test that expects a deletion
          // to go through must queue a Yes, because an empty queue replies Ok.
          if (answers_.empty()) return platform::TMsgAnswer::Ok;
          auto a = answers_.front();
          answers_.erase(answers_.begin());
          return a;
        });
  }
  void TearDown() override {
    // The window goes first, while the base and the bench it works on still exist. The hook
    // captures this fixture, so the old one must be back before the fixture ends.
    win_.reset();
    platform::SetMessageBoxHook(oldHook_);
    LibFixture::TearDown();
  }
  // Dev_1 at (60,60) and Dev_3 at (200,60), 60 by 50; Base_1 inherited at (60,150), its output
  // boolean.
  TFakeDocument* Open(int grid) {
    auto doc = std::make_unique<TFakeDocument>(&base_);
    doc->Instances = {{"Dev_1", 60, 60, 60, 50, TElemStatus::Own, kReal},
                      {"Dev_3", 200, 60, 60, 50, TElemStatus::Own, kReal},
                      {"Base_1", 60, 150, 60, 50, TElemStatus::Inherited, kBool}};
    TFakeDocument* raw = doc.get();
    win_ = std::make_unique<TwStr>(bench_);
    win_->View()->Context().Style.Grid = grid;
    // Stands in for the class choice, so the new-instance tool goes on without a dialog.
    win_->ChooseInstanceClass = [] { return true; };
    win_->OpenStructure(std::move(doc), TStrMode::Opened);
    win_->show();
    // EXPECT and not ASSERT, since an ASSERT returns void and this method returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win_.get()));
    return raw;
  }
  QWidget* View() { return win_->View(); }
  void Move(int x, int y) { QTest::mouseMove(View(), QPoint(x, y)); }
  void Press(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mousePress(View(), Qt::LeftButton, mods, QPoint(x, y));
  }
  void Release(int x, int y) { QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y)); }
  // Moves with the left button held.
  void DragTo(int x, int y) {
    qxtest::MoveHeld(View(), QPoint(x, y));
  }
  // Skips hidden elements and gives null when no shown instance has the name, which is how tests
  // see that a deletion is done. The pointer is good only until the diagram is built again.
  TstrDevInst* InstanceNamed(const std::string& name) {
    for (TideGElement* e : win_->Controller().Elements())
      if (auto* inst = dynamic_cast<TstrDevInst*>(e);
          inst != nullptr && inst->Status != TElemStatus::Hidden && inst->NameLabel->Name() == name)
        return inst;
    return nullptr;
  }

  std::unique_ptr<TwStr> win_;
  std::vector<std::string> boxes_;
  std::vector<platform::TMsgAnswer> answers_;
  platform::TMessageBoxHook oldHook_;
};

// Each pass opens a new window and document, so the name is Dev_2 both times. The click at
// (150,150) is a multiple of both grid steps and leaves the 60 by 50 box inside the frame, whose
// right and lower edges are at 320 and 220.
TEST_F(StrWindowTest, NewInstanceToolPlacesDev2AtTheClick) {
  for (int grid : {1, 5}) {
    TFakeDocument* doc = Open(grid);
    QTest::mouseClick(win_->ToolButton(TStrTool::NewDev), Qt::LeftButton);
    EXPECT_TRUE(win_->ToolButton(TStrTool::NewDev)->isChecked());
    // Outside the frame, where the tool can't place anything.
    Move(400, 300);
    EXPECT_EQ(win_->View()->LogicalCursor(), TCursorId::NoDrop);
    Move(150, 150);
    EXPECT_EQ(win_->View()->LogicalCursor(), TCursorId::Plus);
    Press(150, 150);
    Release(150, 150);
    TstrDevInst* made = InstanceNamed("Dev_2");
    ASSERT_NE(made, nullptr) << grid;
    EXPECT_EQ(made->Left, 150);
    EXPECT_EQ(made->Top, 150);
    EXPECT_EQ(made->Width, 60);
    EXPECT_EQ(made->Height, 50);
    EXPECT_TRUE(win_->ToolButton(TStrTool::Choose)->isChecked());
    EXPECT_EQ(win_->Core().UndoSteps, 1);
    // The whole log is the placement: ClassChanged is not called for it.
    EXPECT_EQ(doc->Log, std::vector<std::string>{"new Dev_2"});
  }
}

TEST_F(StrWindowTest, GridFiveHoldsBackSmallMovesAndAMoveIsOneStep) {
  Open(5);
  TstrDevInst* dev1 = InstanceNamed("Dev_1");
  Move(100, 95);
  EXPECT_EQ(win_->View()->LogicalCursor(), TCursorId::Move);
  Press(100, 95);
  // Exactly one grid step, 5 in both directions, is not yet a drag; the 6 pixels of the next move
  // are.
  DragTo(105, 100);
  EXPECT_FALSE(win_->Controller().Dragging());
  DragTo(106, 95);
  EXPECT_TRUE(win_->Controller().Dragging());
  DragTo(126, 105);
  Release(126, 105);
  // The box moves by the pointer's way from the press point, 126 - 100 = 26 and 105 - 95 = 10,
  // giving 86 and 70. The grid step only delays the start; it does not round the place.
  EXPECT_EQ(dev1->Left, 86);
  EXPECT_EQ(dev1->Top, 70);
  EXPECT_EQ(win_->Core().UndoSteps, 1);
  // With grid 1 a move of 2 pixels already drags.
  Open(1);
  dev1 = InstanceNamed("Dev_1");
  Move(99, 94);  // the platform drops a move to where the pointer already is
  Move(100, 95);
  Press(100, 95);
  DragTo(102, 95);
  DragTo(104, 95);
  Release(104, 95);
  EXPECT_EQ(dev1->Left, 64);  // the whole way from the press point
}

// The pointer is 5 pixels outside the boxes, on the pins: Dev_1's output beside x 120 and Dev_3's
// input beside x 200, both at y 85.
TEST_F(StrWindowTest, LinkDrawnFromOutputToInputAndAStillLinkUndone) {
  Open(1);
  TstrDevInst* dev1 = InstanceNamed("Dev_1");
  TstrDevInst* dev3 = InstanceNamed("Dev_3");
  QTest::mouseClick(win_->ToolButton(TStrTool::Link), Qt::LeftButton);
  Move(125, 85);
  EXPECT_EQ(win_->View()->LogicalCursor(), TCursorId::Attach);
  Press(125, 85);
  DragTo(160, 85);
  DragTo(195, 85);
  Release(195, 85);
  // A new link is added at the end of the elements.
  auto* link = dynamic_cast<TstrLink*>(win_->Controller().Elements().back());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->StartElem, dev1->PinOfPort(202));
  EXPECT_EQ(link->EndElem, dev3->PinOfPort(201));
  EXPECT_EQ(win_->Core().UndoSteps, 1);
  QDir().mkpath(QX_SCREENS_DIR);
  EXPECT_TRUE(win_->grab().save(QString(QX_SCREENS_DIR) + "/structure_window.png"));

  // Started on the frame's input and released at once: the link's step is taken back.
  QTest::mouseClick(win_->ToolButton(TStrTool::Link), Qt::LeftButton);
  Move(15, 120);
  Press(15, 120);
  Release(15, 120);
  // Still the one step of the first link.
  EXPECT_EQ(win_->Core().UndoSteps, 1);
  // Reloaded: the frame and three instances.
  QX_ASSERT_EQ_SOON(win_->Controller().Elements().size(), 4u);
}

// The first click hits Base_1 and the second Dev_1. The refusal shows one box and asks nothing, so
// no answer is queued until the second deletion.
TEST_F(StrWindowTest, InheritedElementsAreNotDeletedAndAnInstanceAsks) {
  TFakeDocument* doc = Open(1);
  Move(100, 185);
  Press(100, 185);
  Release(100, 185);
  EXPECT_FALSE(win_->Delete(false));
  EXPECT_EQ(boxes_, std::vector<std::string>{
                        "This element is inherited: Inherited element can't be deleted"});
  Move(100, 95);
  Press(100, 95);
  Release(100, 95);
  answers_ = {platform::TMsgAnswer::Yes};
  EXPECT_TRUE(win_->Delete(false));
  EXPECT_EQ(boxes_.back(), "Confirm: Do you want to delete device \"Dev_1\" ?");
  // The order matters here: the object is deleted before the class is reported as changed.
  EXPECT_EQ(doc->Log, (std::vector<std::string>{"delete Dev_1", "class changed"}));
  QX_ASSERT_SOON(InstanceNamed("Dev_1") == nullptr);
  EXPECT_EQ(win_->Core().UndoSteps, 1);
}

TEST_F(StrWindowTest, DoubleClickOnALabelRenamesInPlace) {
  Open(1);
  TstrDevInst* dev3 = InstanceNamed("Dev_3");
  // A point just inside the label's upper left corner, so that the label and not the box takes the
  // clicks.
  const QPoint label(dev3->NameLabel->Left + 3, dev3->NameLabel->Top + 3);
  Move(label.x(), label.y());
  Press(label.x(), label.y());
  Release(label.x(), label.y());
  QTest::mouseDClick(View(), Qt::LeftButton, Qt::NoModifier, label);
  QX_ASSERT_SOON(win_->NameEdit()->isVisible());
  EXPECT_EQ(win_->NameEdit()->text(), "Dev_3");
  // A name the class has is refused; Escape keeps the old one.
  win_->NameEdit()->setText("Dev_1");
  QTest::keyClick(win_->NameEdit(), Qt::Key_Return);
  QX_ASSERT_SOON(!win_->NameEdit()->isVisible());
  EXPECT_EQ(dev3->NameLabel->Name(), "Dev_3");
  QTest::mouseDClick(View(), Qt::LeftButton, Qt::NoModifier, label);
  QX_ASSERT_SOON(win_->NameEdit()->isVisible());
  win_->NameEdit()->setText("Pump");
  QTest::keyClick(win_->NameEdit(), Qt::Key_Return);
  QX_ASSERT_EQ_SOON(dev3->NameLabel->Name(), std::string("Pump"));
  // One step for the accepted name; the refused one left none.
  EXPECT_EQ(win_->Core().UndoSteps, 1);
}

// The click only selects: the count of 2 has room for just the two keys, each moving by the grid
// step of 1 and each a step of its own.
TEST_F(StrWindowTest, ArrowKeysMoveTheSelectionAsUndoSteps) {
  Open(1);
  TstrDevInst* dev1 = InstanceNamed("Dev_1");
  Move(100, 95);
  Press(100, 95);
  Release(100, 95);
  QTest::keyClick(View(), Qt::Key_Right);
  QTest::keyClick(View(), Qt::Key_Down);
  EXPECT_EQ(dev1->Left, 61);
  EXPECT_EQ(dev1->Top, 61);
  EXPECT_EQ(win_->Core().UndoSteps, 2);
}

// The elements the view paints in a rectangle and the diagram's extent are those the elements
// give where they stand now, after every kind of change: the view keeps what it measured between
// changes, and must measure again what moved.
TEST_F(StrWindowTest, ViewFindsTheElementsWhereTheyStandAfterEveryChange) {
  TFakeDocument* doc = Open(1);
  doc->Linked = true;
  // Linked is read in Build, so the link appears only after this reload.
  win_->Reload();
  TDiagramView& view = *win_->View();
  // The expected answer, worked out from every element without anything kept. Edges count as
  // reached, and the order is that of Elements(), which the vector comparison also checks.
  auto reaching = [this](const TGRect& a) {
    std::vector<TideGElement*> found;
    for (TideGElement* e : win_->Controller().Elements()) {
      const TGRect b = e->BoundsAll();
      if (b.Right >= a.Left && b.Left <= a.Right && b.Bottom >= a.Top && b.Top <= a.Bottom)
        found.push_back(e);
    }
    return found;
  };
  // The furthest right and lower edge over the elements that are not hidden, and at least 0 in
  // each direction.
  auto extent = [this] {
    int x = 0, y = 0;
    for (TideGElement* e : win_->Controller().Elements()) {
      if (e->Status == TElemStatus::Hidden) continue;
      const TGPoint p = e->GetExtent();
      const TGRect b = e->BoundsAll();
      x = std::max({x, p.X, b.Right});
      y = std::max({y, p.Y, b.Bottom});
    }
    return std::make_pair(x, y);
  };
  auto expectFollowed = [&](const std::string& after) {
    // Lets posted work run before the view is measured.
    QCoreApplication::processEvents();
    // Tiles of 20 by 20 over 420 by 300, which goes past the frame's edges at 320 and 220, so
    // elements moved away and empty areas are both covered.
    for (int x = 0; x < 420; x += 20)
      for (int y = 0; y < 300; y += 20) {
        const TGRect a{x, y, x + 20, y + 20};
        EXPECT_EQ(view.ElementsIn(a), reaching(a)) << after << " at " << x << ", " << y;
      }
    const TGPoint e = view.Extent();
    EXPECT_EQ(std::make_pair(e.X, e.Y), extent()) << after;
    // Painted: what the view measures now is kept for the next change.
    view.repaint();
  };
  ASSERT_EQ(win_->Controller().Elements().size(), 5u);
  expectFollowed("opened");

  struct TStep {
    const char* What;
    std::function<void()> Do;
  };
  // One Yes for each of the two deletions below.
  answers_ = {platform::TMsgAnswer::Yes, platform::TMsgAnswer::Yes};
  // The steps run in order on one window, each from the state and selection the last one left.
  // They look instances up by name at the time they run, as pointers from an earlier step may be
  // gone.
  const std::vector<TStep> steps = {
      {"all moved by keys",
       [&] {
         win_->Controller().SelectAllInstances();
         for (int k = 0; k < 25; ++k) QTest::keyClick(View(), Qt::Key_Right);
         QTest::keyClick(View(), Qt::Key_Down);
       }},
      {"the last key move undone", [&] { win_->Undo(); }},
      {"all moved again", [&] { QTest::keyClick(View(), Qt::Key_Up); }},
      {"Dev_3 moved alone",
       [&] {
         TstrDevInst* dev3 = InstanceNamed("Dev_3");
         win_->Controller().SetSelected(dev3);
         // Dev_3 went from 200 to 225 with the others and now ends at 195. Only the link's end
         // moves with it, so the link must be measured again though it was not selected.
         for (int k = 0; k < 30; ++k) QTest::keyClick(View(), Qt::Key_Left);
       }},
      {"Dev_1 dragged",
       [&] {
         TstrDevInst* dev1 = InstanceNamed("Dev_1");
         const QPoint at(dev1->Left + 30, dev1->Top + 30);
         Move(at.x(), at.y());
         Press(at.x(), at.y());
         DragTo(at.x() + 40, at.y() + 60);
         DragTo(at.x() + 80, at.y() + 90);
         Release(at.x() + 80, at.y() + 90);
       }},
      {"Dev_3 with its link deleted",
       [&] {
         win_->Controller().SetSelected(InstanceNamed("Dev_3"));
         EXPECT_TRUE(win_->Delete(false));
         EXPECT_EQ(win_->Controller().Elements().size(), 3u);
       }},
      {"the deletion undone",
       [&] {
         win_->Undo();
         // The kept elements are put back. A build from the fake would give 4, since its record of
         // Dev_3 is erased: the frame, Dev_1, Base_1 and a link between those two.
         EXPECT_EQ(win_->Controller().Elements().size(), 5u);
       }},
      {"Dev_1 and its link deleted",
       [&] {
         win_->Controller().SetSelected(InstanceNamed("Dev_1"));
         EXPECT_TRUE(win_->Delete(false));
       }},
  };
  for (const TStep& step : steps) {
    step.Do();
    expectFollowed(step.What);
  }
}

TEST_F(StrWindowTest, LayoutKeepsTheClassAndAMissingClassClosesTheWindow) {
  Open(1);
  platform::TIniFile ini(dir_.File("p.ini"));
  win_->SaveState(ini, "Window 0");
  EXPECT_EQ(ini.ReadString("Window 0", "Type", ""), "winStructure");
  EXPECT_EQ(ini.ReadString("Window 0", "Class", ""), "Plant");
  // A plain pointer, because the window deletes itself on closing through WA_DeleteOnClose; the
  // QPointer turns null when that happens.
  auto* restored = new TwStr(bench_);
  QPointer<TwStr> guard(restored);
  restored->setAttribute(Qt::WA_DeleteOnClose);
  // A null document is how the opener says that the saved class can't be found.
  restored->Opener = [](const std::string&) { return std::unique_ptr<IStructureDocument>(); };
  restored->show();
  restored->LoadState(ini, "Window 0");
  QX_ASSERT_SOON(guard.isNull());
}

}  // namespace
}  // namespace editors

// The diagram view and its QPainter canvas, offscreen: the sample structure diagram painted
// into a picture under build/screens for review by eye, and the view's repaint, hit and cursor
// plumbing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include "core/lang/qx_lex.h"
#include "editors/core/str_obj_records.h"
#include "editors/ui/diagram_view.h"
#include "tests/editors/sample_structure.h"
#include "tests/editors/structure_texts.h"
#include "tests/shell/shell_test_files.h"

namespace editors {
namespace {

TEST(DiagramView, PaintsTheSampleStructureAndSavesAPicture) {
  TDiagramView view;
  // The sample is built against the view's own Context, so the view has to exist first. Locals are
  // destroyed in reverse order, so the structure also goes before the view that was given pointers
  // to its elements.
  auto s = testing::MakeSampleStructure(&view.Context());
  s.Instances[0]->Selected = true;
  view.SetElements(s.Elements());
  // The size checks and the grab below both depend on this call, because it gives the widget the
  // size of the diagram.
  view.FitToDiagram();
  EXPECT_GT(view.width(), 340) << "the extent reaches the output's label";
  EXPECT_EQ(view.height(), 221) << "the frame's bottom line and 20";

  QImage image = view.grab().toImage();
  ASSERT_FALSE(image.isNull());
  // Lines in the pen colour on white: the frame's top edge, the inside of the frame.
  EXPECT_EQ(image.pixelColor(100, 20), QColor(Qt::black));
  // This point lies inside the frame but off the instance, so white here shows that the frame is
  // drawn as an outline and not filled.
  EXPECT_EQ(image.pixelColor(60, 60), QColor(Qt::white));
  // QImage::save does not create directories, so the save would fail in a fresh build tree without
  // this. mkpath also succeeds when the path is already there.
  QDir().mkpath(QX_SCREENS_DIR);
  EXPECT_TRUE(image.save(QString(QX_SCREENS_DIR) + "/structure_sample.png"));
}

TEST(DiagramView, ElementsInvalidateTheirRectanglesAndHitsGoLastFirst) {
  TDiagramView view;
  auto s = testing::MakeSampleStructure(&view.Context());
  view.SetElements(s.Elements());
  TideGElement* top = nullptr;
  TideGElement* hit = nullptr;
  // ElementAt returns the kind of hit and gives the element through its reference arguments. The
  // point (100, 120) lies in both the frame and the instance, so the order of the search decides
  // the answer.
  EXPECT_EQ(view.ElementAt(100, 120, top, hit), THitKind::Body);
  EXPECT_EQ(top, s.Instances[0].get()) << "the instance lies over the frame";
  // The status is changed in place with no second SetElements, so the next hit has to see the
  // element's current status.
  s.Instances[0]->Status = TElemStatus::Hidden;
  EXPECT_EQ(view.ElementAt(100, 120, top, hit), THitKind::Body) << "a hidden one is passed by";
  EXPECT_EQ(top, s.Frame.get());
  EXPECT_EQ(view.ElementAt(400, 120, top, hit), THitKind::None);
  view.SetLogicalCursor(TCursorId::Move);
  EXPECT_EQ(view.LogicalCursor(), TCursorId::Move);
}

// The closing picture: a subclass's structure compiled by qxlc, with its inherited instance,
// link and pins in the inherited colour, its redefined instance and its own frame in the
// overriding colour, its own instance and link in the own colour.
TEST(DiagramView, PaintsAStructureLoadedFromACompiledProject) {
  qxtest::TFilesDir dir;
  ASSERT_EQ(qxtest::CompileQxl(dir, testing::kStructureText), 0) << dir.Read("qxlc.err");
  core::TScaner::LoadKeywords("QXLKW");
  model::TqxlBase base;
  base.SetLibraryPath(QX_LIB_DIR);
  // The base opens the file that the compile step above left in the temporary directory, so a
  // failed compile has to stop the test before this point.
  ASSERT_TRUE(base.StartWork(dir.File("p.qxl.qxb"), ""));
  {
    // The inner block ends the diagram and the view before EndWork is called on the base they were
    // loaded from.
    TDiagramView view;
    TStructureDiagram d = LoadStructureDiagram(base, base.FindClassId("Pair2"), &view.Context());
    view.SetElements(d.Elements());
    view.FitToDiagram();
    QImage image = view.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QColor inherited(0x80, 0x80, 0x80), overriding(0, 0, 0x80);
    // Top edges, away from pins and labels.
    EXPECT_EQ(image.pixelColor(d.Frame->Left + 20, d.Frame->Top), overriding)
        << "the frame: the subclass keeps its own box";
    EXPECT_EQ(image.pixelColor(245, 60), inherited) << "instance b";
    EXPECT_EQ(image.pixelColor(85, 120), overriding) << "the redefined instance a";
    EXPECT_EQ(image.pixelColor(250, 130), QColor(Qt::black)) << "the own instance c";
    EXPECT_EQ(image.pixelColor(85, 90), QColor(Qt::white)) << "a's hidden ancestor is not drawn";
    QDir().mkpath(QX_SCREENS_DIR);
    EXPECT_TRUE(image.save(QString(QX_SCREENS_DIR) + "/structure_compiled.png"));
  }
  EXPECT_FALSE(base.IsChanged()) << "painting wrote nothing";
  base.EndWork(false);
}

// A diagonal line from (10, 10) to (90, 50), and no text.
class TDiagonal final : public TideGElement {
 public:
  TDiagonal() : TideGElement(nullptr, TElemStatus::Own) {}
  void PlaceHandles() override {}
  // The extent is the far end of the line, while Bounds goes one further to (91, 51), so that the
  // end pixel is inside the rectangle.
  TGPoint GetExtent() const override { return {90, 50}; }
  TGRect Bounds() const override { return {10, 10, 91, 51}; }
  // The line runs 80 across and 40 down, half a pixel per column, so it cannot stay on whole
  // pixels. Smooth drawing must therefore leave grey ones, where plain drawing would give only
  // black on white.
  void Paint(ICanvas& canvas) override { canvas.Polyline({{10, 10}, {90, 50}}); }
  bool HitSelf(int, int, TideGElement*&) override { return false; }
  TCursorId CursorAt(int, int) override { return TCursorId::Default; }
  void DragHandle(int, int) override {}
  void DragBy(int, int) override {}
  void EndDrag() override {}
  bool Changed() const override { return false; }
};

// The pixels of `image` that are neither white nor black: the shades smooth drawing gives the
// edges of a slanted line.
int Shades(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Smoothed text would be counted here too, which is why the element measured draws none.
      if (c != QColor(Qt::white) && c != QColor(Qt::black)) ++n;
    }
  return n;
}

TEST(DiagramView, DrawsSmoothOnTheScreenInPicturesAndOnPaper) {
  TDiagramView view;
  TDiagonal line;
  view.SetElements({&line});
  view.FitToDiagram();
  EXPECT_GT(Shades(view.grab().toImage()), 20) << "the view";

  QImage picture(120, 80, QImage::Format_RGB32);
  // A new QImage has undefined contents, and leftover pixels would be counted as shades.
  picture.fill(Qt::white);
  {
    // The block ends the painter before the picture's pixels are read.
    QPainter painter(&picture);
    view.Render(painter, 1.0);
  }
  EXPECT_GT(Shades(picture), 20) << "a picture";

  QImage page(220, 160, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter painter(&page);
    view.PrintPage(painter, page.width(), page.height());
  }
  EXPECT_GT(Shades(page), 20) << "a printed page";
}

// Records what the view hands on and answers a fixed cursor.
struct TRecordingController final : IDiagramController {
  void MouseDown(const TDiagramEvent& e) override { Add("down", e); }
  void MouseMove(const TDiagramEvent& e) override { Add("move", e); }
  void MouseUp(const TDiagramEvent& e) override { Add("up", e); }
  void DoubleClick(const TDiagramEvent& e) override { Add("double", e); }
  bool KeyDown(int key, bool shift, bool ctrl) override {
    Log.push_back("key " + std::to_string(key) + (shift ? " shift" : "") + (ctrl ? " ctrl" : ""));
    // F2 is the one key reported as not used, so the test can see what the view does with a
    // refused key.
    return key != kKeyF2;
  }
  TCursorId Cursor() const override { return Answer; }
  void Add(const char* what, const TDiagramEvent& e) {
    std::string s = std::string(what) + " " + std::to_string(e.Pos.X) + "," + std::to_string(e.Pos.Y);
    if (e.Button == TMouseButton::Left) s += " left";
    if (e.Button == TMouseButton::Right) s += " right";
    // This is independent of the button that caused the event: a drag move has no button of its
    // own but still logs "held".
    if (e.LeftDown) s += " held";
    if (e.Shift) s += " shift";
    Log.push_back(s);
  }
  std::vector<std::string> Log;
  TCursorId Answer = TCursorId::Default;
};

TEST(DiagramView, HandsMouseAndKeysToItsControllerInDiagramCoordinates) {
  TDiagramView view;
  view.resize(200, 200);
  TRecordingController controller;
  view.SetController(&controller);
  view.Context().Scale = 2.0;  // a zoomed view: widget pixels are halved
  // sendEvent delivers at once, so the log and the cursor are up to date when the lambda returns.
  // As in Qt, `held` is the state after the event, so a release passes no button and logs "up
  // 26,31 left" without "held".
  auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
                   Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, at, view.mapToGlobal(at), button, held, mods);
    QApplication::sendEvent(&view, &e);
  };
  controller.Answer = TCursorId::Move;
  mouse(QEvent::MouseButtonPress, {40, 60}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(view.LogicalCursor(), TCursorId::Move) << "the cursor the controller answers";
  controller.Answer = TCursorId::Plus;
  // At scale 2 the point (51, 61) halves to (25.5, 30.5) and is logged as 26,31, so halves round
  // up and are not cut off.
  mouse(QEvent::MouseMove, {51, 61}, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {52, 62}, Qt::LeftButton, Qt::NoButton);
  mouse(QEvent::MouseButtonDblClick, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(view.LogicalCursor(), TCursorId::Plus);
  // Keys reach the controller as other numbers than Qt's constants: Left as 37, Delete as 46 and
  // F2 as 113.
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
  QApplication::sendEvent(&view, &left);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
  QApplication::sendEvent(&view, &del);
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(&view, &f2);
  // The letter has no entry in the expected log, so the view does not hand this key to the
  // controller.
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(&view, &letter);
  // A QKeyEvent starts out accepted, so a false here can only come from its handling.
  EXPECT_FALSE(f2.isAccepted()) << "a key the controller did not use goes on";
  // Comparing the whole log checks the order of the events and also that nothing extra was handed
  // on.
  EXPECT_EQ(controller.Log,
            (std::vector<std::string>{"down 20,30 left held shift", "move 26,31 held", "up 26,31 left",
                                      "double 5,5 left held", "down 5,5 right", "key 37 shift",
                                      "key 46 ctrl", "key 113"}));

  view.SetController(nullptr);
  mouse(QEvent::MouseButtonPress, {40, 60}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(controller.Log.size(), 8u) << "no controller, nothing handed on";
}

TEST(DiagramView, PrintsOnePageScaledToFitWithoutTheSelection) {
  TDiagramView view;
  auto s = testing::MakeSampleStructure(&view.Context());
  view.SetElements(s.Elements());
  const TGPoint extent = view.Extent();

  // The page as pictures: the selection changes nothing printed; the scale is the print scale.
  auto page = [&](bool selected) {
    s.Instances[0]->Selected = selected;
    QImage img(700, 500, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // PrintPage returns the scale it used, which must equal what PrintScale gives for the same
    // extent and page size.
    const double scale = view.PrintPage(p, 700, 500);
    EXPECT_DOUBLE_EQ(scale, PrintScale(extent, 700, 500));
    return img;
  };
  const QImage plain = page(false);
  EXPECT_EQ(page(true), plain);
  EXPECT_DOUBLE_EQ(view.Context().Scale, 1.0) << "the drawing scale is back";
  // The point (100, 20) on the frame's top edge is carried to the page with the print scale. The
  // check is for not white instead of black, since smoothing may leave the scaled line grey.
  EXPECT_NE(plain.pixelColor(ScaledCoord(100, PrintScale(extent, 700, 500)),
                             ScaledCoord(20, PrintScale(extent, 700, 500))),
            QColor(Qt::white))
      << "the frame's top edge, scaled";

  // The temporary directory removes the PDF when the test ends.
  QTemporaryDir dir;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("structure.pdf"));
  ASSERT_TRUE(view.Print(printer));
  QFile pdf(dir.filePath("structure.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  // A PDF file begins with these five characters, and the size check below rules out a file with
  // little more than a header.
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
  EXPECT_GT(pdf.size(), 1000);
  EXPECT_DOUBLE_EQ(view.Context().Scale, 1.0);
}

}  // namespace
}  // namespace editors

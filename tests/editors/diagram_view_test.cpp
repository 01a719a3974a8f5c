// The diagram view and its QPainter canvas, offscreen: the sample structure diagram painted
// into a picture under build/screens for review by eye, and the view's repaint, hit and cursor
// plumbing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "editors/ui/diagram_view.h"
#include "tests/editors/sample_structure.h"

namespace editors {
namespace {

TEST(DiagramView, PaintsTheSampleStructureAndSavesAPicture) {
  TDiagramView view;
  auto s = testing::MakeSampleStructure(&view.Context());
  s.Instances[0]->Selected = true;
  view.SetElements(s.Elements());
  view.FitToDiagram();
  EXPECT_GT(view.width(), 340) << "the extent reaches the output's label";
  EXPECT_EQ(view.height(), 220);

  QImage image = view.grab().toImage();
  ASSERT_FALSE(image.isNull());
  // Lines in the pen colour on white: the frame's top edge, the inside of the frame.
  EXPECT_EQ(image.pixelColor(100, 20), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(60, 60), QColor(Qt::white));
  QDir().mkpath(QX_SCREENS_DIR);
  EXPECT_TRUE(image.save(QString(QX_SCREENS_DIR) + "/structure_sample.png"));
}

TEST(DiagramView, ElementsInvalidateTheirRectanglesAndHitsGoLastFirst) {
  TDiagramView view;
  auto s = testing::MakeSampleStructure(&view.Context());
  view.SetElements(s.Elements());
  TideGElement* top = nullptr;
  TideGElement* hit = nullptr;
  EXPECT_EQ(view.ElementAt(100, 120, top, hit), THitKind::Body);
  EXPECT_EQ(top, s.Instances[0].get()) << "the instance lies over the frame";
  s.Instances[0]->Status = TElemStatus::Hidden;
  EXPECT_EQ(view.ElementAt(100, 120, top, hit), THitKind::Body) << "a hidden one is passed by";
  EXPECT_EQ(top, s.Frame.get());
  EXPECT_EQ(view.ElementAt(400, 120, top, hit), THitKind::None);
  view.SetLogicalCursor(TCursorId::Move);
  EXPECT_EQ(view.LogicalCursor(), TCursorId::Move);
}

}  // namespace
}  // namespace editors

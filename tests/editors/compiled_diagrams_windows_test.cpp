// Diagrams of projects compiled from text, as the windows draw them under the offscreen platform:
// the guides' thermostat and heating examples and the demo's chain of gains are compiled by qxlc
// without a layout file, so every place comes from the automatic layout; then every class's
// structure, every chart and the test bench are opened. What reads cleanly is checked on the
// elements the windows built: no name label or footnote lies over a line or over another label,
// and nothing starts left of or above the drawing's origin. Pictures land in build/screens.
#include <QApplication>
#include <QDir>
#include <QTest>

#include <fstream>
#include <sstream>

#include "editors/core/bchart_elems.h"
#include "editors/ui/bchart_win_ui.h"
#include "editors/ui/str_win.h"
#include "editors/ui/testbed.h"
#include "platform/ui_hook.h"
#include "tests/editors/dialog_fixture.h"
#include "tests/editors/lib_fixture.h"

namespace editors {
namespace {

std::string ReadFile(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text from the line "project <name> is" to the line "end <name>;" of `file`.
std::string ProjectOf(const std::string& file, const std::string& name) {
  const std::string all = ReadFile(file);
  const std::size_t from = all.find("project " + name + " is");
  const std::string last = "end " + name + ";";
  const std::size_t to = all.find(last, from);
  if (from == std::string::npos || to == std::string::npos) return {};
  return all.substr(from, to + last.size() - from) + "\n";
}

struct TSource {
  std::string picture;  // the pictures' name prefix
  std::string file;
  std::string project;  // empty: the whole file
};
void PrintTo(const TSource& s, std::ostream* os) { *os << s.picture; }

struct TLabel {
  std::string what;
  TGRect box;
};

struct TSegment {
  std::string what;
  TGPoint a, b;
};

std::string Text(const TGRect& r) {
  return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + ")-(" +
         std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ")";
}

bool Overlap(const TGRect& a, const TGRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Whether the segment passes through the inside of `r` (its edges excluded).
bool Crosses(const TGRect& r, TGPoint a, TGPoint b) {
  const double left = r.Left + 0.5, right = r.Right - 0.5, top = r.Top + 0.5,
               bottom = r.Bottom - 0.5;
  if (left >= right || top >= bottom) return false;
  // Liang-Barsky clipping of the segment against the rectangle.
  double t0 = 0.0, t1 = 1.0;
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.X - left, right - a.X, a.Y - top, bottom - a.Y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

std::string NameOf(const TideGElement* e) {
  if (e == nullptr) return "nothing";
  if (auto* t = dynamic_cast<const TideTransition*>(e)) return "transition " + t->Parts().Name;
  if (auto* n = dynamic_cast<const TideBChartNode*>(e)) return "node " + n->Parts().Name;
  if (auto* l = dynamic_cast<const TideGLineElement*>(e))
    return "link from " + NameOf(l->StartElem) + " to " + NameOf(l->EndElem);
  for (const auto& c : e->Children)
    if (auto* n = dynamic_cast<const TideName*>(c.get())) return n->Name();
  return "?";
}

// The labels (names and footnotes) and the line segments of the shown elements.
void Collect(const TideGElement* e, std::vector<TLabel>& labels, std::vector<TSegment>& lines,
             TGRect& extent) {
  if (e->Status == TElemStatus::Hidden) return;
  const TGRect b = e->Bounds();
  extent.Left = std::min(extent.Left, b.Left);
  extent.Top = std::min(extent.Top, b.Top);
  if (auto* n = dynamic_cast<const TideName*>(e)) {
    labels.push_back({"label \"" + n->Name() + "\"",
                      {n->Left, n->Top, n->Left + n->Width, n->Top + n->Height}});
  } else if (auto* f = dynamic_cast<const TideFootnote*>(e)) {
    if (!f->Lines.empty())
      labels.push_back({"footnote \"" + f->Lines.front() + "\" of " + NameOf(f->Owner),
                        {f->Left, f->Top, f->Left + f->Width, f->Top + f->Height}});
  } else if (auto* l = dynamic_cast<const TideGLineElement*>(e)) {
    for (std::size_t i = 0; i + 1 < l->Points.size(); ++i)
      lines.push_back({"the line of " + NameOf(l), l->Points[i], l->Points[i + 1]});
  }
  for (const auto& c : e->Children) Collect(c.get(), labels, lines, extent);
}

// What does not read cleanly in the diagram of `elements`, one line each.
std::vector<std::string> Faults(const std::vector<TideGElement*>& elements) {
  std::vector<TLabel> labels;
  std::vector<TSegment> lines;
  TGRect extent{0, 0, 0, 0};
  for (const TideGElement* e : elements) Collect(e, labels, lines, extent);
  std::vector<std::string> faults;
  if (extent.Left < 0 || extent.Top < 0)
    faults.push_back("the drawing starts at (" + std::to_string(extent.Left) + "," +
                     std::to_string(extent.Top) + ")");
  for (const TLabel& l : labels) {
    if (l.box.Left <= 0 || l.box.Top <= 0)
      faults.push_back(l.what + " at " + Text(l.box) + " is cut at the drawing's edge");
    for (const TSegment& s : lines) {
      if (Crosses(l.box, s.a, s.b))
        faults.push_back(l.what + " at " + Text(l.box) + " lies over " + s.what);
    }
  }
  for (std::size_t i = 0; i < labels.size(); ++i)
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      if (Overlap(labels[i].box, labels[j].box))
        faults.push_back(labels[i].what + " at " + Text(labels[i].box) + " lies over " +
                         labels[j].what + " at " + Text(labels[j].box));
  return faults;
}

class CompiledDiagramsTest : public testing::CompiledProject,
                             public ::testing::WithParamInterface<TSource> {
 protected:
  void SetUp() override {
    const TSource& s = GetParam();
    const std::string text = s.project.empty() ? ReadFile(s.file) : ProjectOf(s.file, s.project);
    ASSERT_FALSE(text.empty()) << s.file;
    OpenCompiled(text, boxes_);
    oldHook_ = platform::SetMessageBoxHook(
        [this](const std::string& text, const std::string& caption, platform::TMsgButtons b,
               platform::TMsgIcon i) { return boxes_.Show(text, caption, b, i); });
  }
  void TearDown() override {
    platform::SetMessageBoxHook(oldHook_);
    CompiledProject::TearDown();
  }
  void Picture(QWidget& w, const std::string& name) {
    w.resize(900, 640);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    ASSERT_TRUE(QDir().mkpath(QX_SCREENS_DIR));
    EXPECT_TRUE(w.grab().save(QString::fromStdString(std::string(QX_SCREENS_DIR) + "/compiled_" +
                                                     GetParam().picture + "_" + name + ".png")));
  }
  void Check(const std::vector<TideGElement*>& elements, const std::string& what) {
    for (const std::string& f : Faults(elements)) ADD_FAILURE() << what << ": " << f;
  }

  qxtest::TScriptedBoxes boxes_;
  qxtest::TScriptedQuery query_;
  platform::TMessageBoxHook oldHook_;
};

TEST_P(CompiledDiagramsTest, StructuresChartsAndTheTestBenchReadCleanly) {
  std::vector<core::TObjId> classes;
  base_.CL->Reset();
  while (!base_.CL->Eof()) classes.push_back(base_.CL->NextItemId());
  for (const core::TObjId id : classes) {
    auto cls = core::LoadQXBObj<model::TDevClass>(&base_, id);
    const std::string name = cls->Name->Value;
    if (!core::IsNilObjId(cls->Structure)) {
      TwStr w(bench_);
      w.OpenStructure(std::make_unique<TStructureDocument>(base_, id), TStrMode::Opened);
      Picture(w, name + "_structure");
      Check(w.Controller().Elements(), name + " structure");
    }
    std::vector<core::TObjId> charts;
    cls->LBC->Reset();
    while (!cls->LBC->Eof()) charts.push_back(cls->LBC->NextItemId());
    if (!core::IsNilObjId(cls->mainBC)) charts.push_back(cls->mainBC);
    for (const core::TObjId chart : charts) {
      TwBChart w(bench_);
      w.setAttribute(Qt::WA_DeleteOnClose, false);
      w.PopupMenus = false;
      ASSERT_TRUE(w.OpenChart(chart, false));
      auto record = core::LoadQXBObj<model::TBChart>(&base_, chart);
      const std::string chartName = record->Name->Value;
      Picture(w, name + "_" + chartName);
      Check(w.Controller()->Elements(), name + " chart " + chartName);
    }
  }
  TwTestB bench(bench_, query_, TChooserHooks{});
  bench.OpenBench();
  Picture(bench, "test_bench");
  Check(bench.Controller().Elements(), "test bench");
}

INSTANTIATE_TEST_SUITE_P(
    GuidesAndDemo, CompiledDiagramsTest,
    ::testing::Values(TSource{"thermo", QX_SOURCE_DIR "/docs/workbench.md", "Thermo"},
                      TSource{"heating", QX_SOURCE_DIR "/docs/language.md", "Heating"},
                      TSource{"chain", QX_SOURCE_DIR "/demo/chain.qxl", ""},
                      TSource{"bouncing", QX_SOURCE_DIR "/demo/bouncing.qxl", ""}),
    [](const ::testing::TestParamInfo<TSource>& info) { return info.param.picture; });

}  // namespace
}  // namespace editors

// Speed of the structure window on large structures: classes of 1,000, 5,000 and 10,000 device
// instances with about two links per instance, written as QXL text and compiled by qxlc, opened in
// the structure window under the offscreen platform. Measures the opening (records to a shown, painted window), a full repaint,
// selecting every instance, a move of that selection by key, a move of one selected instance by
// a key press (the arrow key sent to the diagram, its repaint included), deleting an instance with
// the reload that follows, and its undo with its reload; and the program's peak resident memory.
// The mouse is measured as a user works it, by mouse events sent to the diagram and the painting
// they cause: a click that selects one instance (the pointer moved onto it, pressed and
// released), a Shift+click that adds an instance to the selection, and a drag of a group of
// three instances chosen by Shift+click (pressed on one, moved by four grid steps in two moves,
// released).
//
//   structure_window_bench [--instances N] [--runs R] [--keep <folder>]
//
// Without --instances the program runs itself once per size, so that each size's peak memory is
// its own. Prints one line per figure:
// ratio|structure_window|instances=N|<measure>|<wall>|goal<<goal>|cpu=<cpu>|-
// after a readable table on stderr. Goals, the same at every size: open < 1 s, repaint < 16 ms,
// select all, key move, delete and undo < 50 ms each, the key move of one instance < 25 ms, a
// click, a Shift+click and the drag of a group < 10 ms each, peak memory < 200 MB.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/lang/qx_lex.h"
#include "editors/ui/str_win.h"
#include "model/services/ide_services.h"
#include "platform/ui_hook.h"
#include "shell/core/ide_glob.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Class Leaf has inputs u and v and an output y. Class Big holds `n` Leafs: instance k is fed on
// u by instance k-1 and on v by instance k-2, so the structure has 2n-3 links, plus three from
// and to the frame.
std::string ProjectText(int n) {
  std::ostringstream t;
  t << "project Bench is\n  import SysLib;\n"
    << "  device class Leaf is\n    parameter\n      a: double := 1.0;\n"
    << "    input\n      u: double := 0.0;\n      v: double := 0.0;\n"
    << "    output\n      y: double := 0.0;\n  end Leaf;\n"
    << "  device class Big is\n    input\n      s: double := 0.0;\n"
    << "    output\n      r: double := 0.0;\n    structure\n";
  for (int k = 1; k <= n; ++k) t << "      static i" << k << ": Leaf;\n";
  int l = 0;
  t << "      link L" << ++l << " from s to i1.u;\n";
  t << "      link L" << ++l << " from s to i1.v;\n";
  t << "      link L" << ++l << " from i1.y to i2.v;\n";
  for (int k = 2; k <= n; ++k) t << "      link L" << ++l << " from i" << k - 1 << ".y to i" << k << ".u;\n";
  for (int k = 3; k <= n; ++k) t << "      link L" << ++l << " from i" << k - 2 << ".y to i" << k << ".v;\n";
  t << "      link L" << ++l << " from i" << n << ".y to r;\n";
  t << "  end Big;\nend Bench;\n";
  return t.str();
}

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// CPU time of the calling thread, in ms: the machine may be shared, so each figure is given as
// wall time and as the CPU time the window's thread spent.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Wall and CPU time of one measured step.
struct TSpan {
  Clock::time_point Wall = Clock::now();
  double Cpu = CpuMs();
  void Add(std::vector<double>& wall, std::vector<double>& cpu) const {
    wall.push_back(Ms(Wall, Clock::now()));
    cpu.push_back(CpuMs() - Cpu);
  }
};

long PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// A point of `inst`'s box in the view's pixels where the instance itself is hit (a link may pass
// over its middle), from its centre outwards.
QPoint PointOn(editors::TDiagramView& view, editors::TstrDevInst& inst) {
  const double scale = view.Context().Scale > 0 ? view.Context().Scale : 1.0;
  QPoint at(inst.Left + inst.Width / 2, inst.Top + inst.Height / 2);
  for (int dy = 0; dy < inst.Height / 2; dy += 2) {
    for (int sign : {1, -1}) {
      editors::TideGElement* top = nullptr;
      editors::TideGElement* hit = nullptr;
      const int x = inst.Left + inst.Width / 2, y = inst.Top + inst.Height / 2 + sign * dy;
      if (view.ElementAt(x, y, top, hit) != editors::THitKind::None && top == &inst &&
          hit == &inst) {
        at = {x, y};
        dy = inst.Height;
        break;
      }
    }
  }
  return QPoint(static_cast<int>(at.x() * scale), static_cast<int>(at.y() * scale));
}

// The pointer moved onto `at` with `buttons` down and the modifiers held.
void MoveMouse(QWidget* view, QPoint at, Qt::MouseButtons buttons = Qt::NoButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::NoButton,
                   buttons, modifiers);
  QApplication::sendEvent(view, &move);
}

// Counts the paint events of the object it watches.
class TPaintCounter : public QObject {
 public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// What the events sent so far cause handled, the painting of what they changed included.
void Settle() {
  for (int k = 0; k < 2; ++k) QCoreApplication::processEvents();
}

// A click as a user makes it: the pointer moved onto `at`, pressed and released there.
void ClickAt(QWidget* view, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  MoveMouse(view, at, Qt::NoButton, modifiers);
  QTest::mousePress(view, Qt::LeftButton, modifiers, at);
  QTest::mouseRelease(view, Qt::LeftButton, modifiers, at);
  Settle();
}

struct TFigure {
  std::string Measure;
  double Value;
  double Cpu;
  double Goal;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int instances = 0, runs = 5;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--instances") instances = std::atoi(argv[i + 1]);
    else if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--keep") keep = argv[i + 1];
  }
  if (instances <= 0) {
    int failed = 0;
    for (int n : {1000, 5000, 10000}) {
      std::fflush(stdout);
      std::string cmd = "'" + std::string(argv[0]) + "' --instances " + std::to_string(n) +
                        " --runs " + std::to_string(runs);
      if (!keep.empty()) cmd += " --keep '" + keep + "/" + std::to_string(n) + "'";
      if (std::system(cmd.c_str()) != 0) {
        std::printf("ratio|structure_window|instances=%d|open_ms|failed|goal<1000|-|-\n", n);
        ++failed;
      }
    }
    return failed == 0 ? 0 : 1;
  }
  QApplication app(argc, argv);

  const fs::path dir = keep.empty() ? fs::temp_directory_path() /
                                          ("qx_strwin_bench_" + std::to_string(getpid()))
                                    : fs::path(keep);
  fs::create_directories(dir / "cfg");
  std::ofstream(dir / "p.qxl") << ProjectText(instances);
  const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY QX_CONFIG_HOME='" +
                          (dir / "cfg").string() + "' QX_SYS='" +
                          fs::path(QX_LIB_DIR).parent_path().string() +
                          "' QX_BATCH=1 " QX_QXLC_PROGRAM " /Mp.qxl 2> qxlc.err";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "qxlc failed; see %s/qxlc.err\n", dir.c_str());
    return 1;
  }

  core::TScaner::LoadKeywords("QXLKW");
  model::TShellServices services;
  model::TShellServicesScope scope(services);
  auto oldHook = platform::SetMessageBoxHook(
      [](const std::string&, const std::string&, platform::TMsgButtons, platform::TMsgIcon) {
        return platform::TMsgAnswer::Yes;
      });
  shell::TWorkbench bench;
  bench.ProjectBase.SetLibraryPath(QX_LIB_DIR);
  if (!bench.ProjectBase.StartWork((dir / "p.qxl.qxb").string(), "")) {
    std::fprintf(stderr, "cannot open the compiled project\n");
    return 1;
  }
  bench.ProjectBase.SetDependence(true);
  const core::TObjId big = bench.ProjectBase.FindClassId("Big");

  std::vector<double> open, repaint, selectAll, keyMove, keyMoveOne, del, undo;
  std::vector<double> openCpu, repaintCpu, selectAllCpu, keyMoveCpu, keyMoveOneCpu, delCpu, undoCpu;
  std::vector<double> click, shiftClick, groupDrag, clickCpu, shiftClickCpu, groupDragCpu;
  std::size_t shown = 0;
  int viewW = 0, viewH = 0;
  for (int r = 0; r < runs; ++r) {
    TSpan t0;
    auto win = std::make_unique<editors::TwStr>(bench);
    win->OpenStructure(std::make_unique<editors::TStructureDocument>(bench.ProjectBase, big),
                       editors::TStrMode::Opened);
    win->resize(1200, 900);
    win->show();
    (void)QTest::qWaitForWindowExposed(win.get());
    win->View()->repaint();
    t0.Add(open, openCpu);
    shown = win->Controller().Elements().size();
    viewW = win->View()->width();
    viewH = win->View()->height();

    for (int k = 0; k < 5; ++k) {
      TSpan a;
      win->View()->repaint();
      a.Add(repaint, repaintCpu);
    }

    // Instances in the middle of the structure, clicked one after another; the points are found
    // before they are measured.
    std::vector<editors::TstrDevInst*> insts;
    for (editors::TideGElement* e : win->Controller().Elements())
      if (auto* inst = dynamic_cast<editors::TstrDevInst*>(e)) insts.push_back(inst);
    QWidget* view = win->View();
    const std::size_t mid = insts.size() / 2;
    std::vector<QPoint> at;
    for (std::size_t k = 0; k < 5; ++k) at.push_back(PointOn(*win->View(), *insts[mid + k]));
    // Scrolled to where they are, as a user would before clicking them.
    for (QWidget* w = view->parentWidget(); w != nullptr; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        scroll->ensureVisible(at[2].x(), at[2].y(), 400, 300);
        break;
      }
    }
    Settle();
    TPaintCounter paints;
    view->installEventFilter(&paints);
    for (std::size_t k = 0; k < 4; ++k) {
      TSpan c;
      ClickAt(view, at[k]);
      c.Add(click, clickCpu);
    }
    if (win->Controller().Selected() != insts[mid + 3] || paints.Paints < 4) {
      std::fprintf(stderr, "a click did not select the instance under the pointer and paint it\n");
      return 1;
    }
    for (std::size_t k = 1; k < 3; ++k) {
      TSpan c;
      ClickAt(view, at[k * 2], Qt::ShiftModifier);
      c.Add(shiftClick, shiftClickCpu);
    }
    if (win->Controller().MultiSelection().size() != 3) {
      std::fprintf(stderr, "Shift+clicks did not gather three instances\n");
      return 1;
    }
    {
      // The group of three dragged by four grid steps to the right, then back: the first move
      // past the grid step starts the drag, the next one moves the group.
      const int step = 4 * std::max(1, win->View()->Context().Style.Grid) + 2;
      QPoint from = at[2];
      for (int dx : {step, -step}) {
        const QPoint to = from + QPoint(dx, 0);
        TSpan c;
        MoveMouse(view, from);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        MoveMouse(view, from + QPoint(dx / 2, 0), Qt::LeftButton);
        MoveMouse(view, to, Qt::LeftButton);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
        Settle();
        c.Add(groupDrag, groupDragCpu);
        from = to;
      }
    }
    view->removeEventFilter(&paints);
    // The two drags undone.
    for (int k = 0; k < 2; ++k) {
      win->Undo();
      QCoreApplication::processEvents();
    }

    TSpan a;
    win->Controller().SelectAllInstances();
    win->View()->repaint();
    a.Add(selectAll, selectAllCpu);

    a = TSpan();
    win->MoveSelection(editors::kKeyRight);
    win->View()->repaint();
    a.Add(keyMove, keyMoveCpu);

    // The middle instance alone, moved by the arrow key as a user presses it.
    editors::TstrDevInst* victim = nullptr;
    int seen = 0;
    for (editors::TideGElement* e : win->Controller().Elements())
      if (auto* inst = dynamic_cast<editors::TstrDevInst*>(e); inst && ++seen == instances / 2)
        victim = inst;
    win->Controller().SetSelected(victim);
    win->View()->setFocus();
    QCoreApplication::processEvents();
    win->View()->repaint();
    a = TSpan();
    QTest::keyClick(win->View(), Qt::Key_Down);
    win->View()->repaint();
    a.Add(keyMoveOne, keyMoveOneCpu);

    // Delete the middle instance; the reload that follows is part of it.
    a = TSpan();
    win->Delete(false);
    QCoreApplication::processEvents();
    win->View()->repaint();
    a.Add(del, delCpu);

    a = TSpan();
    win->Undo();
    QCoreApplication::processEvents();
    win->View()->repaint();
    a.Add(undo, undoCpu);
    // Back to the compiled state for the next run: the two key moves undone.
    for (int k = 0; k < 2; ++k) {
      win->Undo();
      QCoreApplication::processEvents();
    }
  }
  const long peak = PeakRssMb();
  bench.ProjectBase.EndWork(false);
  platform::SetMessageBoxHook(oldHook);
  if (keep.empty()) fs::remove_all(dir);

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const std::vector<TFigure> figures = {
      {"open_ms", median(open), median(openCpu), 1000},
      {"repaint_ms", median(repaint), median(repaintCpu), 16},
      {"select_all_ms", median(selectAll), median(selectAllCpu), 50},
      {"key_move_ms", median(keyMove), median(keyMoveCpu), 50},
      {"key_move_one_ms", median(keyMoveOne), median(keyMoveOneCpu), 25},
      {"delete_ms", median(del), median(delCpu), 50},
      {"undo_ms", median(undo), median(undoCpu), 50},
      {"click_ms", median(click), median(clickCpu), 10},
      {"shift_click_ms", median(shiftClick), median(shiftClickCpu), 10},
      {"group_drag_ms", median(groupDrag), median(groupDragCpu), 10},
      {"peak_rss_mb", static_cast<double>(peak), static_cast<double>(peak), 200},
  };
  std::fprintf(stderr,
               "structure of %d instances (%zu elements shown, diagram %d x %d in a 1200 x 900 "
               "window), median of %d runs\n",
               instances, shown, viewW, viewH, runs);
  std::fprintf(stderr, "  %-14s %10s %10s\n", "", "wall", "cpu");
  for (const TFigure& f : figures)
    std::fprintf(stderr, "  %-14s %10.2f %10.2f   goal < %g %s\n", f.Measure.c_str(), f.Value,
                 f.Cpu, f.Goal, f.Value < f.Goal ? "" : "  MISSED (wall)");
  for (const TFigure& f : figures)
    std::printf("ratio|structure_window|instances=%d|%s|%.3f|goal<%g|cpu=%.3f|-\n", instances,
                f.Measure.c_str(), f.Value, f.Goal, f.Cpu);
  return 0;
}

// The behaviour-chart window.
#include "editors/ui/bchart_win_ui.h"

#include <QButtonGroup>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "editors/ui/cb_win_ui.h"
#include "editors/ui/lib_win.h"
#include "model/classes/bc_chart.h"
#include "model/services/ide_services.h"
#include "shell/core/ide_base.h"
#include "shell/core/ide_messages.h"
#include "shell/ui/icons.h"
#include "shell/ui/qt_services.h"

namespace editors {

namespace {

// Shows one behaviour chart as a diagram and turns mouse, key, menu and drag events into calls of
// a controller. OpenChart takes hold of the shared chart object, then makes the document and the
// controller, and BuildDiagram fills the view from them. The handlers call the controller and then
// Sync, which carries its state to the view, the buttons and, while the window is active, the main
// window's commands. Element commands go through RunCommand to the command host instead, and a
// true answer rebuilds the diagram. A list of open windows keeps it to one window per chart.
struct TToolInfo {
  TBChartTool tool;
  const char* hint;
  const char* icon;
};
// The enum values serve as ids in the button group, and the constructor checks button(0), so one
// entry must have the value 0. NodeName is left out because its button acts once and stays outside
// the exclusive group.
const TToolInfo kTools[] = {
    {TBChartTool::Choose, "Select element", "btChoose"},
    {TBChartTool::Node, "New node", "btNode"},
    {TBChartTool::Trans, "New transition", "btTrans"},
    {TBChartTool::AddPoint, "Add a point to the selected transition polyline", "btAddPoint"},
    {TBChartTool::DelPoint, "Delete a point from the selected transition polyline", "btDelPoint"},
};

struct TCommandInfo {
  TBChartCommand command;
  const char* hint;
  const char* icon;
};
// The order is that of the bar: the constructor puts the first two before the button of the local
// tree and the rest after it. Commands that are missing here are reached through the pop-up menus
// only.
const TCommandInfo kCommands[] = {
    {TBChartCommand::ChartName, "BChart name", "btName"},
    {TBChartCommand::Comment, "Comment", "btComm"},
    {TBChartCommand::Guard, "Transition guard", "btGuard"},
    {TBChartCommand::Actions, "Transition actions", "btActions"},
    {TBChartCommand::NodeEntry, "Entry actions", "btNodeEntry"},
    {TBChartCommand::NodeExit, "Exit actions", "btNodeExit"},
    {TBChartCommand::NodeBehav, "Local behavior", "btNodeBehav"},
    {TBChartCommand::Null, "Set NULL ", "btNull"},
};

constexpr const char* kShowLocals = "Show local variables and functions";
constexpr const char* kHideLocals = "Hide local variables and functions";

// 0 stands for a key that is no arrow; the event filter then leaves the key to the view.
int ArrowKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Left:
      return kKeyLeft;
    case Qt::Key_Up:
      return kKeyUp;
    case Qt::Key_Right:
      return kKeyRight;
    case Qt::Key_Down:
      return kKeyDown;
    default:
      return 0;
  }
}

// The chart windows open in this program: one window per chart.
std::vector<TwBChart*>& OpenWindows() {
  // The list does not own the windows. A window enters it once its chart is open and leaves it in
  // its destructor, so the pointers stay valid.
  static std::vector<TwBChart*> windows;
  return windows;
}

// The project is compared as well as the id, since an id has its meaning within one base.
TwBChart* WindowOf(core::TQXBase* base, core::TObjId id) {
  for (TwBChart* w : OpenWindows())
    if (w->Document() != nullptr && &w->Document()->Project() == base &&
        w->Document()->ChartId() == id)
      return w;
  return nullptr;
}

QToolButton* MakeButton(const char* hint, const char* icon) {
  auto* b = new QToolButton;
  b->setAutoRaise(true);
  b->setFixedSize(25, 25);
  b->setToolTip(hint);
  b->setIcon(shell::WorkbenchIcon(icon));
  b->setIconSize(QSize(16, 16));
  return b;
}

}  // namespace

// edit_ is a child of view_, so the name editor is placed in the diagram's own coordinates and
// scrolls with it. Members are initialised in the order of their declaration, so view_ must be
// declared before edit_. The other widgets get their parents from the layouts and the splitter.
TwBChart::TwBChart(shell::TWorkbench& bench, QWidget* parent)
    : shell::TideWinTempl(bench, parent),
      bar_(new QWidget),
      tools_(new QWidget),
      toolGroup_(new QButtonGroup(this)),
      splitter_(new QSplitter(Qt::Horizontal)),
      locals_(new QWidget),
      scroll_(new QScrollArea),
      view_(new TDiagramView),
      edit_(new QLineEdit(view_)),
      pm_(new QMenu(this)),
      pmn_(new QMenu(this)),
      pmt_(new QMenu(this)) {
  auto* outer = new QVBoxLayout(this);
  setWindowIcon(shell::WorkbenchIcon("BCICO"));
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The element command bar.
  bar_->setFixedHeight(30);
  auto* barRow = new QHBoxLayout(bar_);
  barRow->setContentsMargins(32, 2, 2, 2);
  barRow->setSpacing(1);
  auto addCommand = [this, barRow](TBChartCommand command, const char* hint, const char* icon) {
    QToolButton* b = MakeButton(hint, icon);
    connect(b, &QToolButton::clicked, this, [this, command] { RunCommand(command); });
    barRow->addWidget(b);
    commandButtons_.push_back({command, b});
  };
  addCommand(kCommands[0].command, kCommands[0].hint, kCommands[0].icon);
  addCommand(kCommands[1].command, kCommands[1].hint, kCommands[1].icon);
  btLVF_ = MakeButton(kShowLocals, "btLVF");
  btLVF_->setCheckable(true);
  connect(btLVF_, &QToolButton::toggled, this, [this](bool on) { ShowLocals(on); });
  barRow->addWidget(btLVF_);
  for (std::size_t i = 2; i < std::size(kCommands); ++i)
    addCommand(kCommands[i].command, kCommands[i].hint, kCommands[i].icon);
  barRow->addStretch();
  outer->addWidget(bar_);

  // The tool column.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  tools_->setFixedWidth(30);
  auto* column = new QVBoxLayout(tools_);
  column->setContentsMargins(3, 3, 2, 0);
  column->setSpacing(0);
  for (const TToolInfo& t : kTools) {
    QToolButton* b = MakeButton(t.hint, t.icon);
    b->setCheckable(true);
    toolGroup_->addButton(b, static_cast<int>(t.tool));
    column->addWidget(b);
  }
  toolGroup_->setExclusive(true);
  toolGroup_->button(0)->setChecked(true);
  connect(toolGroup_, &QButtonGroup::idClicked, this,
          [this](int id) { UseTool(static_cast<TBChartTool>(id)); });
  btNodeName_ = MakeButton("Show name of the selected node", "btNodeName");
  connect(btNodeName_, &QToolButton::clicked, this, [this] { UseTool(TBChartTool::NodeName); });
  column->addWidget(btNodeName_);
  column->addStretch();
  row->addWidget(tools_);

  // The locals panel and the diagram.
  locals_->setMinimumWidth(60);
  auto* localsLayout = new QVBoxLayout(locals_);
  localsLayout->setContentsMargins(0, 0, 0, 0);
  locals_->hide();
  // The diagram takes the whole area beside the tools, and more with scroll bars as it grows.
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(view_);
  scroll_->setBackgroundRole(QPalette::Base);
  scroll_->setFrameShape(QFrame::NoFrame);
  splitter_->addWidget(locals_);
  splitter_->addWidget(scroll_);
  splitter_->setHandleWidth(0);
  splitter_->setStretchFactor(1, 1);
  row->addWidget(splitter_, 1);
  outer->addLayout(row, 1);

  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  view_->setMouseTracking(true);
  view_->setAcceptDrops(true);
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->installEventFilter(this);

  edit_->hide();
  edit_->setFrame(false);
  edit_->installEventFilter(this);
  // The name editor grows with the typed text, with room for two more letters. It does not shrink
  // when text is deleted; StartNameEdit sets the width afresh.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const int want = edit_->fontMetrics().horizontalAdvance(text + "XX");
    if (want > edit_->width()) edit_->resize(want, edit_->height());
  });

  // The pop-up menus.
  auto command = [this](QMenu* menu, const char* text, TBChartCommand c) {
    QAction* a = menu->addAction(text);
    connect(a, &QAction::triggered, this, [this, c] { RunCommand(c); });
    commandActions_.push_back({c, a});
    return a;
  };
  connect(pm_->addAction("New &Node ..."), &QAction::triggered, this,
          [this] { UseTool(TBChartTool::Node); });
  connect(pm_->addAction("New &Transition ..."), &QAction::triggered, this,
          [this] { UseTool(TBChartTool::Trans); });
  cmDelSel_ = pm_->addAction("Delete &Selected");
  cmDelSel_->setEnabled(false);
  connect(cmDelSel_, &QAction::triggered, this, [this] { Delete(false); });
  cmBChartName_ = command(pm_, "BChart Na&me ...", TBChartCommand::ChartName);
  command(pm_, "&Comment ...", TBChartCommand::Comment);
  cmLVF_ = pm_->addAction("&Local variables and functions");
  cmLVF_->setCheckable(true);
  // The menu item only sets the button, whose toggle calls ShowLocals. That sets the item's check
  // mark in turn, but setChecked does not emit triggered, so there is no loop.
  connect(cmLVF_, &QAction::triggered, this, [this](bool on) { btLVF_->setChecked(on); });

  cmNodename_ = pmn_->addAction("&Node name");
  connect(cmNodename_, &QAction::triggered, this, [this] { UseTool(TBChartTool::NodeName); });
  command(pmn_, "&Entry actions ...", TBChartCommand::NodeEntry);
  command(pmn_, "E&xit actions ...", TBChartCommand::NodeExit);
  command(pmn_, "&Local Behavior", TBChartCommand::NodeBehav);
  command(pmn_, "Set N&ULL", TBChartCommand::Null);
  command(pmn_, "Create local &Continuous behavior", TBChartCommand::CreateLCF);
  command(pmn_, "Create local &B-chart", TBChartCommand::CreateLBC);
  pmn_->addSeparator();
  command(pmn_, "P&osition ...", TBChartCommand::Position);

  cmAddpoint_ = pmt_->addAction("&Add point");
  connect(cmAddpoint_, &QAction::triggered, this, [this] { UseTool(TBChartTool::AddPoint); });
  cmDelPoint_ = pmt_->addAction("&Delete point");
  connect(cmDelPoint_, &QAction::triggered, this, [this] { UseTool(TBChartTool::DelPoint); });
  command(pmt_, "&Guard ...", TBChartCommand::Guard);
  command(pmt_, "Ac&tions ...", TBChartCommand::Actions);
  command(pmt_, "&Name ...", TBChartCommand::TransitionName);

  // Created without a size: a window that is not restored takes the diagram's.
  resize(0, 0);
}

// Leaves the list first, so WindowOf no longer finds a window that is being taken down. The
// watches end before the objects they report to, and the controller goes before the document it
// was made on. The chart is released last, which lets another window take it.
TwBChart::~TwBChart() {
  auto& open = OpenWindows();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  if (localsHost_ != nullptr) localsHost_ = nullptr;
  classWatch_.Reset();
  superChartWatch_.Reset();
  ctrl_.reset();
  doc_.reset();
  if (chart_) chart_->ReleaseController(this);
  if (Core().EditBase != nullptr) Core().CloseUndoSteps();
}

QToolButton* TwBChart::ToolButton(TBChartTool tool) const {
  if (tool == TBChartTool::NodeName) return btNodeName_;
  return static_cast<QToolButton*>(toolGroup_->button(static_cast<int>(tool)));
}

// Null for a command that has no button on the bar.
QToolButton* TwBChart::CommandButton(TBChartCommand command) const {
  for (const auto& [c, b] : commandButtons_)
    if (c == command) return b;
  return nullptr;
}

// The host is not owned here. It builds its tree at once, and BuildDiagram then tells it of each
// build.
void TwBChart::SetLocals(IBChartLocals* locals) {
  localsHost_ = locals;
  if (localsHost_ != nullptr) localsHost_->Attach(*this, *locals_);
}

// ---- Opening and building
// -------------------------------------------------------------------------

bool TwBChart::OpenChart(core::TObjId id, bool readOnly) {
  shell::TideBase& base = Bench().ProjectBase;
  // A window opens one chart in its life: a second call fails while doc_ is set.
  if (!base.IsOpen() || core::IsNilObjId(id) || doc_ != nullptr) return false;
  // Another window edits the chart.
  if (WindowOf(&base, id) != nullptr) return false;
  try {
    // The instance every window and tree of the project shares.
    chart_ = base.GetObject(id, nullptr);
    if (!chart_) return false;
    // Raises when another window edits the chart.
    chart_->SetController(this);
  } catch (const std::exception&) {
    // The reference is dropped because SetController failed; the destructor would otherwise
    // release a controller that this window does not hold.
    chart_ = {};
    return false;
  }
  try {
    doc_ = std::make_unique<TBChartDoc>(base, id, readOnly, static_cast<IBChartWindow&>(*this));
  } catch (const std::exception&) {
    // By now the window is the chart's controller and has to give that up, or the chart would stay
    // locked for other windows.
    chart_->ReleaseController(this);
    chart_ = {};
    return false;
  }
  ctrl_ = std::make_unique<TBChartController>(*doc_, view_->Context());
  // Opening a behaviour from within the diagram thus takes the same way as its button and menu
  // item.
  ctrl_->OpenBehavior = [this](TideBChartNode*) { RunCommand(TBChartCommand::NodeBehav); };
  // BeginUndoStep does nothing while EditBase is null, so it is set before the user can change
  // anything.
  Core().EditBase = &base;
  Core().MainObject = chart_.get();
  OpenWindows().push_back(this);
  view_->setFont(font());
  BuildDiagram();
  return true;
}

// The order matters: the controller is put into Building mode before the elements are replaced and
// told of the new ones before they are handed to the view. The caption and the diagram's size must
// be set before FitWindow, which reads both. The local tree follows, and Sync comes last to set
// the buttons for the new state.
void TwBChart::BuildDiagram() {
  if (!doc_) return;
  ctrl_->SetMode(TBChartMode::Building);
  doc_->Build(&view_->Context());
  // A change of the class, or of the superclass's chart in another window, reloads this one;
  // a viewer busy posting the reload that caused this build is kept.
  classWatch_.Watch(doc_->Project(), doc_->OwnerClass().Id());
  if (model::TideBChart* super = doc_->Edit().Chart().SuperChart.get())
    superChartWatch_.Watch(*super->Base(), super->Id());
  else
    superChartWatch_.Reset();
  setWindowTitle(shell::ToQt(doc_->Caption()));
  ctrl_->Rebuilt();
  view_->SetElements(ctrl_->Elements());
  shownElements_ = ctrl_->Elements().size();
  view_->FitToDiagram();
  // Sized to the diagram when it opens; after that the window keeps the size it has (the one
  // the user gave it): a larger diagram scrolls.
  if (!layoutRestored_ && !sizedToDiagram_) {
    FitWindow();
    sizedToDiagram_ = true;
  }
  if (localsHost_ != nullptr) localsHost_->Rebuilt();
  Sync();
}

void TwBChart::FitWindow() {
  QWidget* frame = MdiFrameOf(this);
  // A maximized frame keeps its size.
  if (frame != nullptr && frame->isMaximized()) return;
  // While the local tree is shown beside the diagram the window keeps the size it has: a rebuild
  // (the undo of a cancelled new local element) does not squeeze the tree out.
  if (locals_->isVisible()) return;
  // The diagram's size is its extent plus 20; the window fits it beside the tool column and
  // under the command bar, never lower than the tool column nor narrower than its caption.
  // A small diagram still opens in a window of a size to draw in: at least kOpeningWidth x
  // kOpeningHeight inside the frame.
  constexpr int kOpeningWidth = 420, kOpeningHeight = 300;
  // The tool column's width is taken off here and added again below, so the 420 hold for the whole
  // window. With the column at 30, a short caption and a diagram 200 wide, the width is 30 + 390 +
  // 2 = 422.
  const int captionWidth = std::max(shell::CaptionWidth(windowTitle()), kOpeningWidth) -
                           tools_->width();
  const int toolsHeight = btNodeName_->y() + btNodeName_->height() > 0
                              ? btNodeName_->geometry().bottom() + 1
                              : 6 * 25 + 3;
  // The diagram keeps 10 pixels beyond its extent and the frame of the scroll area its margin.
  const int margin = 2 * scroll_->frameWidth() + 2;
  const QSize diagram = view_->DiagramSize();
  // 6 * 25 + 3 is the height of six buttons and the column's top margin, 153. A diagram 100 high
  // needs 30 + 153 + 2 = 185 and gets 300; one 400 high gets 30 + 400 + 2 = 432.
  FitClient(QSize(
      tools_->width() + std::max(captionWidth, diagram.width()) + margin,
      std::max(kOpeningHeight,
               bar_->height() + std::max(std::max(toolsHeight, 6 * 25 + 3), diagram.height()) +
                   margin)));
}

void TwBChart::Reload() {
  if (!doc_) return;
  // The build replaces the label under the editor, so an open name edit is given up and its text
  // dropped.
  if (edit_->isVisible()) edit_->hide();
  BuildDiagram();
  view_->update();
}

// To be called after each call that may change the controller's state. The Take... calls hand out
// a flag once, so a repaint or a change is acted on here and not again at the next Sync.
void TwBChart::Sync() {
  if (!ctrl_) return;
  view_->SetLogicalCursor(ctrl_->Cursor());
  const auto elements = ctrl_->Elements();
  // Added and deleted elements are noticed by their number alone; a change that keeps the number
  // has to ask for the repaint through the controller.
  if (elements.size() != shownElements_ || ctrl_->TakeRepaintAll()) {
    view_->SetElements(elements);
    shownElements_ = elements.size();
    view_->update();
  }
  if (ctrl_->TakeChanged()) {
    // The view grows with the diagram; the change is scrolled into view.
    view_->FitToDiagram();
    const TGPoint p = ctrl_->ScrollTarget();
    scroll_->ensureVisible(p.X, p.Y, 10, 10);
    ChartChanged();
  }
  const TBChartTools t = ctrl_->Tools();
  ToolButton(TBChartTool::Choose)->setEnabled(t.Choose);
  ToolButton(TBChartTool::Node)->setEnabled(t.Node);
  ToolButton(TBChartTool::Trans)->setEnabled(t.Trans);
  ToolButton(TBChartTool::AddPoint)->setEnabled(t.AddPoint);
  ToolButton(TBChartTool::DelPoint)->setEnabled(t.DelPoint);
  btNodeName_->setEnabled(t.NodeName);
  view_->setEnabled(t.Diagram);
  btLVF_->setEnabled(t.LVF);
  cmLVF_->setEnabled(t.LVF);
  cmBChartName_->setEnabled(t.Name);
  cmDelSel_->setEnabled(t.CanDel);
  // The menu item asks for more than the button: the selected element must also be the chart's
  // own, not an inherited one.
  cmNodename_->setEnabled(t.NodeName && ctrl_->Selected() != nullptr &&
                          ctrl_->Selected()->Status == TElemStatus::Own);
  cmAddpoint_->setEnabled(t.AddPoint);
  cmDelPoint_->setEnabled(t.DelPoint);
  auto enabled = [&t, this](TBChartCommand c) {
    // The host can only take a command away. When it agrees, the controller's tool state still has
    // to allow the command.
    if (commands_ != nullptr && !commands_->Enabled(c, *doc_, ctrl_->Selected())) return false;
    switch (c) {
      case TBChartCommand::ChartName:
        return t.Name;
      case TBChartCommand::Comment:
        return t.Comment;
      case TBChartCommand::Guard:
      case TBChartCommand::Actions:
      case TBChartCommand::TransitionName:
        return t.Guard;
      case TBChartCommand::NodeEntry:
      case TBChartCommand::NodeExit:
      case TBChartCommand::Position:
        return t.NodeEntry;
      case TBChartCommand::NodeBehav:
      case TBChartCommand::Null:
        return t.NodeBehav;
      case TBChartCommand::CreateLCF:
      case TBChartCommand::CreateLBC:
        return t.CreateLocal;
    }
    return false;
  };
  for (const auto& [c, b] : commandButtons_) b->setEnabled(enabled(c));
  // The chart name item is left out because it was set above from t.Name alone, without asking the
  // host.
  for (const auto& [c, a] : commandActions_)
    if (a != cmBChartName_) a->setEnabled(enabled(c));
  // The checked tool follows the controller's mode, not the last click, and modes without a tool
  // show Choose. setChecked does not emit idClicked, so UseTool is not called again from here.
  int shown = static_cast<int>(TBChartTool::Choose);
  switch (ctrl_->Mode()) {
    case TBChartMode::NewNode:
      shown = static_cast<int>(TBChartTool::Node);
      break;
    case TBChartMode::NewTransition:
      shown = static_cast<int>(TBChartTool::Trans);
      break;
    case TBChartMode::AddPoint:
      shown = static_cast<int>(TBChartTool::AddPoint);
      break;
    case TBChartMode::DelPoint:
      shown = static_cast<int>(TBChartTool::DelPoint);
      break;
    default:
      break;
  }
  toolGroup_->button(shown)->setChecked(true);
  // Only the active window may set the main window's commands.
  if (active_) Activated();
}

// The controller decides whether the tool applies; the Sync at the end moves the check mark back
// when the mode did not change.
void TwBChart::UseTool(TBChartTool tool) {
  if (!ctrl_) return;
  switch (tool) {
    case TBChartTool::Choose:
      ctrl_->ChooseTool();
      break;
    case TBChartTool::Node:
      ctrl_->NodeTool();
      break;
    case TBChartTool::Trans:
      ctrl_->TransitionTool();
      break;
    case TBChartTool::AddPoint:
      ctrl_->AddPointTool();
      break;
    case TBChartTool::DelPoint:
      ctrl_->DelPointTool();
      break;
    case TBChartTool::NodeName:
      ctrl_->SelectNodeName();
      break;
  }
  Sync();
}

// The button holds the state. When it differs from `show`, setting it calls this method again
// through the toggle, and that second call does the work; when it agrees already, the work is done
// directly.
void TwBChart::ShowLocals(bool show) {
  if (btLVF_->isChecked() != show) {
    btLVF_->setChecked(show);  // comes back here through the toggle
    return;
  }
  locals_->setVisible(show);
  splitter_->setHandleWidth(show ? 6 : 0);
  btLVF_->setToolTip(show ? kHideLocals : kShowLocals);
  cmLVF_->setChecked(show);
  if (show) {
    // A tree narrower than 100 gets 150. The window is then widened if the tree would cover the
    // diagram: with the tool column at 30 and a diagram 400 wide, a window narrower than 580
    // becomes 586, where the last 6 are the splitter's handle.
    if (locals_->width() < 100) splitter_->setSizes({150, std::max(scroll_->width(), 100)});
    const int diagram = view_->DiagramSize().width();
    if (width() < tools_->width() + 150 + diagram)
      resize(tools_->width() + 150 + diagram + 6, height());
    locals_->setFocus();
  }
}

void TwBChart::RunCommand(TBChartCommand command) {
  if (!doc_ || commands_ == nullptr) return;
  // A false answer means that the diagram can stay. After a true one the listeners are told before
  // this window rebuilds.
  if (commands_->Run(command, *doc_, ctrl_->Selected())) {
    ChartChanged();
    Reload();
  }
}

// ---- Events -------------------------------------------------------------------------------------

void TwBChart::PopupAt(QMenu* menu, const QPoint& global) {
  // The menu is noted even when PopupMenus is off, so the choice can be read without a menu
  // opening.
  lastMenu_ = menu;
  if (menu != nullptr && PopupMenus) menu->popup(global);
}

bool TwBChart::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      // Posted rather than handled here, because ending the edit hides the very widget whose key
      // event is being filtered. 0 drops the typed name, 1 takes it.
      PostMessage(shell::WM_ENDNAMEEDIT, key == Qt::Key_Escape ? 0 : 1);
      return true;
    }
    return false;
  }
  if (watched != view_ || !ctrl_) return false;
  try {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        const QPoint p = m->position().toPoint();
        view_->setFocus();
        if (TreeActive()) {
          localsHost_->Deactivate();
          if (active_) Activated();
        }
        TDiagramEvent e;
        e.Pos = {p.x(), p.y()};
        e.Shift = (m->modifiers() & Qt::ShiftModifier) != 0;
        if (m->button() == Qt::LeftButton) {
          if (ctrl_->PressEndsNameEdit(p.x(), p.y())) {
            // A click elsewhere takes the typed name.
            HandleMessage(shell::WM_ENDNAMEEDIT, 1);
            // The mode is still NameEdit when the name was refused. The press then goes no
            // further, so the selection does not move away from the open editor.
            if (ctrl_->Mode() == TBChartMode::NameEdit) return true;
          }
          e.Button = TMouseButton::Left;
          ctrl_->MouseDown(e);
        } else if (m->button() == Qt::RightButton) {
          e.Button = TMouseButton::Right;
          ctrl_->MouseDown(e);
          // The press may have changed the selection, so the menu items are enabled for it before
          // the menu opens.
          Sync();
          switch (ctrl_->TakeMenu()) {
            case TBChartMenu::Diagram:
              PopupAt(pm_, m->globalPosition().toPoint());
              break;
            case TBChartMenu::Node:
              PopupAt(pmn_, m->globalPosition().toPoint());
              break;
            case TBChartMenu::Transition:
              PopupAt(pmt_, m->globalPosition().toPoint());
              break;
            case TBChartMenu::None:
              lastMenu_ = nullptr;
              break;
          }
        }
        Sync();
        return true;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        const QPoint p = m->position().toPoint();
        TDiagramEvent e;
        e.Pos = {p.x(), p.y()};
        // The view tracks the mouse without a button too; this flag tells a drag from mere
        // hovering.
        e.LeftDown = (m->buttons() & Qt::LeftButton) != 0;
        ctrl_->MouseMove(e);
        Sync();
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton) return true;
        const QPoint p = m->position().toPoint();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        TDiagramEvent e;
        e.Pos = {p.x(), p.y()};
        e.Button = TMouseButton::Left;
        try {
          ctrl_->MouseUp(e);
        } catch (...) {
          // The override cursors form a stack. Without this the wait cursor would stay on during
          // the error box and after it.
          QGuiApplication::restoreOverrideCursor();
          throw;
        }
        QGuiApplication::restoreOverrideCursor();
        Sync();
        return true;
      }
      case QEvent::MouseButtonDblClick: {
        // True asks for the name editor.
        if (ctrl_->EditNameOrBehavior()) StartNameEdit();
        Sync();
        return true;
      }
      case QEvent::DragEnter: {
        // A behaviour's drag comes in at the window's edge, seldom over a node: the window takes
        // part in the whole drag so that the moves reach it, and each move decides.
        auto* d = static_cast<QDragEnterEvent*>(event);
        if (d->mimeData()->hasFormat(kTreeObjectMime) && ctrl_ &&
            ctrl_->AcceptsDragOf(Bench().DragObject))
          d->acceptProposedAction();
        else
          d->ignore();
        return true;
      }
      case QEvent::DragMove: {
        // Accepted over a node only: the pointer shows where a drop is possible.
        auto* d = static_cast<QDragMoveEvent*>(event);
        const QPoint p = d->position().toPoint();
        if (d->mimeData()->hasFormat(kTreeObjectMime) && AcceptsDrop(p.x(), p.y()))
          d->acceptProposedAction();
        else
          d->ignore();
        return true;
      }
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(event);
        const QPoint p = d->position().toPoint();
        if (d->mimeData()->hasFormat(kTreeObjectMime) && DropBehaviour(p.x(), p.y()))
          d->acceptProposedAction();
        // Cleared here as well, since DropBehaviour is not reached when the drag has another
        // format.
        Bench().DragObject = nullptr;
        return true;
      }
      case QEvent::KeyPress: {
        const int key = ArrowKey(static_cast<QKeyEvent*>(event)->key());
        if (key == 0) return false;
        MoveSelection(key);
        return true;
      }
      default:
        return false;
    }
  } catch (const std::exception& e) {
    // A store that failed: its box; the step opened for the gesture stays and can be undone.
    model::ShellServices().Messages->Show(e.what(), "Error", platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Error);
    Sync();
    return true;
  }
}

bool TwBChart::AcceptsDrop(int x, int y) {
  return ctrl_ && ctrl_->AcceptsDrop(x, y, Bench().DragObject);
}

bool TwBChart::DropBehaviour(int x, int y) {
  const bool done = ctrl_ && ctrl_->Drop(x, y, Bench().DragObject);
  // The drag is over whether the drop was taken or not, and the bench must not keep a pointer to
  // its object.
  Bench().DragObject = nullptr;
  Sync();
  return done;
}

// Lays the editor over the label of the selected name. The geometry is set after the text, because
// setText may already have widened the editor through textChanged.
void TwBChart::StartNameEdit() {
  TideNodeName* label = ctrl_->LabelToEdit();
  if (label == nullptr) return;
  edit_->setFont(view_->font());
  edit_->setText(shell::ToQt(label->Name()));
  const int w = edit_->fontMetrics().horizontalAdvance(edit_->text() + "XX");
  edit_->setGeometry(label->Left, label->Top, w, edit_->fontMetrics().height() + 2);
  edit_->show();
  edit_->setFocus();
  edit_->selectAll();
  view_->SetLogicalCursor(TCursorId::Default);
}

void TwBChart::HandleMessage(int message, std::intptr_t wParam) {
  if (message == shell::WM_ENDTREEEDIT && localsHost_ != nullptr) {
    localsHost_->EndTreeEdit();
    return;
  }
  // A posted message can arrive after the edit has ended in another way, such as a click on the
  // diagram; the mode check lets it pass without effect.
  if (message != shell::WM_ENDNAMEEDIT || !ctrl_ || ctrl_->Mode() != TBChartMode::NameEdit) return;
  const std::string text = shell::FromQt(edit_->text());
  if (!ctrl_->EndNameEdit(wParam > 0, text)) {
    // Refused: the editor stays open with the typed name.
    edit_->setFocus();
    return;
  }
  edit_->hide();
  // Gives the arrow keys back to the diagram.
  view_->setFocus();
  Sync();
}

// ---- Template operations
// --------------------------------------------------------------------------

// While the local tree has the focus the template operations are the tree's; on the diagram
// Insert, Copy, Cut and Paste do nothing.

bool TwBChart::TreeActive() const { return localsHost_ != nullptr && localsHost_->Active(); }

void TwBChart::Insert() {
  if (TreeActive()) localsHost_->Insert();
}
bool TwBChart::Copy() {
  if (TreeActive()) return localsHost_->Copy();
  return false;
}
bool TwBChart::Cut() {
  if (TreeActive()) return localsHost_->Cut();
  return false;
}
bool TwBChart::Paste() {
  if (TreeActive()) return localsHost_->Paste();
  return false;
}

void TwBChart::Add() {
  if (TreeActive()) {
    localsHost_->Add();
    return;
  }
  // There is no single thing to add on the diagram, so its menu opens at the view's top left
  // corner and offers the choice.
  const QPoint at = view_->mapToGlobal(QPoint(0, 0));
  PopupAt(pm_, at);
}

bool TwBChart::Delete(bool silent) {
  if (TreeActive()) return localsHost_->Delete(silent);
  if (!ctrl_) return false;
  const bool done = ctrl_->DeleteSelected();
  Sync();
  return done;
}

bool TwBChart::Edit(bool justCreated) {
  if (TreeActive()) return localsHost_->Edit(justCreated);
  if (!ctrl_) return false;
  if (ctrl_->EditNameOrBehavior()) StartNameEdit();
  Sync();
  return true;
}

void TwBChart::EditAsText() {
  if (TreeActive()) {
    localsHost_->EditAsText();
    return;
  }
  if (!ctrl_ || doc_->ReadOnly()) return;
  // F2 renames: a node by its name label in place, a transition by its name dialog.
  TideGElement* selected = ctrl_->Selected();
  if (dynamic_cast<TideTransition*>(selected) != nullptr) {
    // An inherited transition is not renamed. The return below holds for it too, so it does not
    // fall through to the name labels.
    if (selected->Status == TElemStatus::Own) RunCommand(TBChartCommand::TransitionName);
    return;
  }
  // A selected node passes its selection on to its label, which the next line then finds. A label
  // selected from the start skips this step.
  if (dynamic_cast<TideBChartNode*>(selected) != nullptr) ctrl_->SelectNodeName();
  if (dynamic_cast<TideNodeName*>(ctrl_->Selected()) != nullptr) Edit(false);
}

void TwBChart::ApplyFont(const QFont& font) {
  setFont(font);
  view_->setFont(font);
  // The elements are built with the view's context, so a new font calls for a new build.
  Reload();
}

void TwBChart::MoveSelection(int key) {
  if (!ctrl_) return;
  ctrl_->KeyDown(key, false, false);
  Sync();
}

void TwBChart::AlignSelection(shell::THorzAlign horz, shell::TVertAlign vert) {
  if (!ctrl_) return;
  ctrl_->Align(horz, vert);
  Sync();
}

void TwBChart::SelectObject(core::TObjId id) {
  if (!ctrl_) return;
  // The diagram is asked first, then the local tree unless the document is the main chart. The
  // tree is shown only when it found the object, as the selection would be out of sight otherwise.
  if (!ctrl_->SelectObject(id) && doc_ && !doc_->IsMain() && localsHost_ != nullptr &&
      localsHost_->SelectObject(id))
    ShowLocals(true);
  Sync();
}

void TwBChart::Undo() {
  if (Core().UndoOffered() > 0) shell::TideWinTempl::Undo();
}

void TwBChart::PrintContents(QPainter& painter) {
  if (!ctrl_) return;
  // The page shows the elements unselected. The selection is put back without a Sync in between,
  // so buttons and commands do not notice.
  TideGElement* kept = ctrl_->Selected();
  ctrl_->SetSelected(nullptr);
  const QPaintDevice* device = painter.device();
  view_->PrintPage(painter, device->width(), device->height());
  ctrl_->SetSelected(kept);
}

bool TwBChart::Print(QPrinter& printer) {
  if (!ctrl_) return false;
  TideGElement* kept = ctrl_->Selected();
  ctrl_->SetSelected(nullptr);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = view_->Print(printer);
  QGuiApplication::restoreOverrideCursor();
  ctrl_->SetSelected(kept);
  return ok;
}

bool TwBChart::PrintToPdf(const QString& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  return Print(printer);
}

void TwBChart::Activated() {
  // Set before the controller is checked: a window activated before its chart is open gets its
  // commands from the first Sync.
  active_ = true;
  if (!ctrl_) return;
  auto& cmd = Bench().Commands;
  const TBChartTools t = ctrl_->Tools();
  const bool locked = doc_->ReadOnly();
  cmd.SetCanAdd(!locked);
  cmd.SetCanIns(false);
  cmd.SetCanDel(!locked && t.CanDel);
  cmd.SetCanEdit(t.CanEdit);
  // Copy and insert act on the local tree only, so they are off while the diagram sets the
  // commands.
  cmd.SetCanCopy(false);
  cmd.SetCanMove(t.CanMove);
  cmd.SetCanAlign(ctrl_->CanAlign());
  cmd.SetCanUndo(Core().UndoOffered() > 0);
}

void TwBChart::Deactivated() {
  active_ = false;
  // Moving and aligning are switched off here; the other commands are left as they stand.
  Bench().Commands.SetCanMove(false);
  Bench().Commands.SetCanAlign(false);
  if (ctrl_) ctrl_->Deactivate();
}

// ---- Layout
// -----------------------------------------------------------------------------------------

void TwBChart::SaveState(platform::TIniFile& ini, const std::string& section) {
  QWidget* f = MdiFrameOf(this);
  ini.WriteString(section, "Type", kBChartWindowType);
  ini.WriteString(section, "Class", doc_ ? doc_->ClassName() : std::string());
  ini.WriteString(section, "BChart", doc_ ? doc_->ChartName() : std::string());
  const bool maximized = f->isMaximized();
  ini.WriteBool(section, "MAXIMIZED", maximized);
  // The bounds to store are those of the normal window, so a maximized one is shown normal while
  // they are read.
  if (maximized) f->showNormal();
  SaveBounds(ini, section, this);
  if (maximized) f->showMaximized();
  // isHidden tells the panel's own state; isVisible would also be false while the whole window is
  // not shown.
  ini.WriteBool(section, "LVFSHOW", !locals_->isHidden());
  ini.WriteInteger(section, "LVFWIDTH", locals_->width());
  ini.WriteBool(section, "READONLY", doc_ && doc_->ReadOnly());
}

// The layout names the class and the chart, not their ids, so both are looked up anew. Whatever
// goes wrong, from a closed project to a class that no longer exists or fails to load, ends in a
// nil id.
core::TObjId TwBChart::LoadChartId(shell::TWorkbench& bench, const platform::TIniFile& ini,
                                   const std::string& section) {
  // A read-only window is not restored: LoadState closes it on the nil id.
  if (ini.ReadBool(section, "READONLY", false)) return core::NilObjId;
  shell::TideBase& base = bench.ProjectBase;
  if (!base.IsOpen()) return core::NilObjId;
  try {
    const core::TObjId classId = base.FindClassId(ini.ReadString(section, "Class", ""));
    if (core::IsNilObjId(classId)) return core::NilObjId;
    auto cls = core::LoadQXBObj<model::TideDevClass>(&base, classId);
    return cls->GetBChartIdByName(ini.ReadString(section, "BChart", ""));
  } catch (const std::exception&) {
    return core::NilObjId;
  }
}

void TwBChart::LoadState(const platform::TIniFile& ini, const std::string& section) {
  const core::TObjId id = LoadChartId(Bench(), ini, section);
  if (core::IsNilObjId(id)) {
    Close();
    return;
  }
  QWidget* f = MdiFrameOf(this);
  if (ini.ReadBool(section, "MAXIMIZED", false)) {
    f->showMaximized();
  } else {
    LoadBounds(ini, section, this, 180, 200);
  }
  if (ini.ReadBool(section, "LVFSHOW", false)) {
    ShowLocals(true);
    const int w = static_cast<int>(ini.ReadInteger(section, "LVFWIDTH", locals_->width()));
    // Replaces the width that ShowLocals chose by the stored one.
    splitter_->setSizes({w, std::max(scroll_->width(), 50)});
  }
  // Must precede OpenChart, whose first build would otherwise fit the window to the diagram and
  // undo the restored bounds.
  layoutRestored_ = true;
  if (!doc_ && !OpenChart(id, false)) Close();
}

// ---- The document's window ----------------------------------------------------------------------

void TwBChart::BeginUndoStep() {
  if (Core().EditBase != nullptr) Core().BeginUndoStep();
}

void TwBChart::ChartChanged() {
  // Listeners are told through the chart object that the project shares; a window showing the
  // chart of a subclass watches it and reloads.
  if (chart_) chart_->NotifyChanged();
}

TwBChart* OpenBChartWindow(shell::TWorkbench& bench, core::TObjId id, bool readOnly,
                           const std::function<void(QWidget*)>& addChild) {
  // An open window is raised as it is, whatever `readOnly` asks for.
  if (TwBChart* open = WindowOf(&bench.ProjectBase, id)) {
    open->Raise();
    return open;
  }
  auto* window = new TwBChart(bench);
  // The window gets its frame before the chart is opened, because the first build already fits
  // that frame to the diagram.
  if (addChild) addChild(window);
  if (!window->OpenChart(id, readOnly)) {
    QWidget* frame = MdiFrameOf(window);
    // MdiFrameOf gives the window itself when it has no frame. Otherwise the frame is deleted and
    // takes the window with it.
    if (frame != window)
      delete frame;
    else
      delete window;
    return nullptr;
  }
  window->show();
  return window;
}

}  // namespace editors

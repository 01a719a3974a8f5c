// The formula calculator window.
#include "shell/ui/calculator.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <memory>

#include "shell/core/project_commands.h"
#include "shell/ui/about_box.h"
#include "shell/ui/main_window.h"
#include "shell/ui/icons.h"
#include "shell/ui/qt_services.h"

namespace shell {
namespace {

// The table shows the calculator's title row as its header: table row = grid row - 1.
constexpr int kTitleRows = 1;

}  // namespace

// ---- Grid ---------------------------------------------------------------------------------------

TCalcGrid::TCalcGrid(TwCalc* owner) : QTableWidget(owner), owner_(owner) {
  // Drag events of a scrolling view come in through its viewport, so both must accept drops.
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
}

void TCalcGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // The base class goes first, so the old editor is dealt with before the owner refills cells.
  // Enter gives the submit hint and Escape the revert hint; other ways of leaving the editor, such
  // as Tab, report nothing to the owner.
  QTableWidget::closeEditor(editor, hint);
  if (hint == QAbstractItemDelegate::SubmitModelCache)
    owner_->EditEnded(true);
  else if (hint == QAbstractItemDelegate::RevertModelCache)
    owner_->EditEnded(false);
}

void TCalcGrid::keyPressEvent(QKeyEvent* event) {
  // While an editor is open these keys belong to the text being typed. Outside it, Escape is
  // treated like a cancelled edit.
  if (state() != QAbstractItemView::EditingState) {
    switch (event->key()) {
      case Qt::Key_Insert: owner_->Add(); return;
      case Qt::Key_Delete: owner_->Delete(); return;
      case Qt::Key_Escape: owner_->EditEnded(false); return;
      default: break;
    }
  }
  QTableWidget::keyPressEvent(event);
}

// With false, DropAt only tests whether the cell would take the object and changes nothing.
void TCalcGrid::dragEnterEvent(QDragEnterEvent* event) {
  if (owner_->DropAt(event->position().toPoint(), false))
    event->acceptProposedAction();
  else
    event->ignore();
}

// The pointer may have moved to another cell since the drag entered, so the test is repeated.
void TCalcGrid::dragMoveEvent(QDragMoveEvent* event) {
  if (owner_->DropAt(event->position().toPoint(), false))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TCalcGrid::dropEvent(QDropEvent* event) {
  if (owner_->DropAt(event->position().toPoint(), true))
    event->acceptProposedAction();
  else
    event->ignore();
}

// ---- Window -------------------------------------------------------------------------------------

TwCalc::TwCalc(TWorkbench& bench, TClassChooser chooser, QWidget* parent)
    : QWidget(parent), bench_(bench), chooser_(std::move(chooser)), calc_(bench.ProjectBase) {
  setWindowTitle("Formula caculator");
  setWindowIcon(WorkbenchIcon("calcico"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  SG = new TCalcGrid(this);
  SG->setObjectName("SG");
  SG->setColumnCount(3);
  SG->verticalHeader()->hide();
  // The window is fitted to the grid: no frame and no scroll bars take room from the cells.
  SG->setFrameShape(QFrame::NoFrame);
  SG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SG->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SG->horizontalHeader()->setSectionsClickable(false);
  SG->horizontalHeader()->viewport()->installEventFilter(this);
  // The widths are set before sectionResized is connected, so this does not count as a resize by
  // the user.
  for (int c = 0; c < 3; ++c) SG->setColumnWidth(c, TCalculator::kColWidths[c]);
  if (bench_.Config) {
    const TFontSpec& f = bench_.Config->EdFont;
    QFont font(ToQt(f.Name), f.Size);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    SG->setFont(font);
  }
  layout->addWidget(SG);

  PM1 = new QMenu(this);
  PM1->setObjectName("PM1");
  CalculateRow = PM1->addAction("Calculate &Row");
  CalculateAll = PM1->addAction("&Calculate All");
  PM1->addSeparator();
  AddItem = PM1->addAction("&Add");
  AddItem->setShortcut(QKeySequence(Qt::Key_Insert));
  DeleteItem = PM1->addAction("&Delete");
  DeleteItem->setShortcut(QKeySequence(Qt::Key_Delete));
  ChooseClass = PM1->addAction("C&hoose class ...");
  connect(CalculateRow, &QAction::triggered, this, [this] {
    calc_.EvaluateRow(calc_.Row());
    ShowGrid();
  });
  connect(CalculateAll, &QAction::triggered, this, [this] {
    // Each row's box is shown as that row is done.
    for (int r = calc_.Grid().FixedRows(); r < calc_.Grid().RowCount(); ++r) {
      calc_.EvaluateRow(r);
      ShowGrid();
    }
  });
  connect(AddItem, &QAction::triggered, this, [this] { Add(); });
  connect(DeleteItem, &QAction::triggered, this, [this] { Delete(); });
  connect(ChooseClass, &QAction::triggered, this, [this] { ChooseRowClass(); });
  SG->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SG, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    UpdateMenu();
    PM1->popup(SG->viewport()->mapToGlobal(p));
  });
  connect(SG, &QTableWidget::currentCellChanged, this,
          [this](int row, int col, int, int) { CellSelected(row, col); });
  connect(SG, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { CellEdited(item); });
  connect(SG->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int, int, int) { Resizing = true; });
  // The classes belong to bases that close with the project.
  bench_.Commands.Subscribe([self = QPointer<TwCalc>(this)](TCommand c) {
    if (self && c == TCommand::Check && !self->bench_.Commands.Enabled(c)) {
      self->calc_.ForgetClasses();
      self->ShowGrid();
    }
  });

  // The order matters: ShowGrid copies the rows of calc_ into the table, and FitToGrid measures
  // the rows that copy made.
  calc_.Show();
  ShowGrid();
  FitToGrid();
}

TwCalc::~TwCalc() = default;

// Copies the whole grid of calc_ into the table, reusing items already there. Setting texts and
// the current cell emits the same signals as the user's actions, so filling_ is raised to make
// CellEdited and CellSelected ignore them.
void TwCalc::ShowGrid() {
  filling_ = true;
  const TStringGrid& g = calc_.Grid();
  QStringList titles;
  for (int c = 0; c < g.ColCount(); ++c) titles << ToQt(g.Cell(c, 0).Text);
  SG->setHorizontalHeaderLabels(titles);
  // Grid row 0 went into the header: a grid of 4 rows gives 3 table rows.
  SG->setRowCount(g.RowCount() - kTitleRows);
  for (int r = kTitleRows; r < g.RowCount(); ++r) {
    for (int c = 0; c < g.ColCount(); ++c) {
      QTableWidgetItem* item = SG->item(r - kTitleRows, c);
      if (item == nullptr) {
        item = new QTableWidgetItem;
        SG->setItem(r - kTitleRows, c, item);
      }
      item->setText(ToQt(g.Cell(c, r).Text));
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
      // The class column can be neither selected nor typed into; it takes a class by drop or
      // through the chooser.
      if (c != TCalculator::kColClass) flags |= Qt::ItemIsSelectable | Qt::ItemIsEditable;
      item->setFlags(flags);
    }
  }
  SG->setCurrentCell(calc_.Row() - kTitleRows, calc_.Col());
  filling_ = false;
}

void TwCalc::FitToGrid() {
  std::vector<int> widths, heights;
  for (int c = 0; c < SG->columnCount(); ++c) widths.push_back(SG->columnWidth(c));
  heights.push_back(SG->horizontalHeader()->height());
  for (int r = 0; r < SG->rowCount(); ++r) heights.push_back(SG->rowHeight(r));
  const QSize client(TCalculator::FitExtent(widths.data(), static_cast<int>(widths.size())),
                     TCalculator::FitExtent(heights.data(), static_cast<int>(heights.size())));
  // Inside an MDI area the frame's extra size is added. With a subwindow of 210 x 130, a widget of
  // 200 x 100 and a wanted 200 x 120, the subwindow becomes 210 x 150. The difference must be
  // taken before this widget is resized.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
    sub->resize(sub->size() - size() + client);
  resize(client);
}

void TwCalc::UpdateMenu() {
  // Brought up to date just before the menu pops up, so the items fit the row current at that
  // moment.
  CalculateRow->setEnabled(calc_.CanCalculateRow());
  DeleteItem->setEnabled(calc_.CanDelete());
  ChooseClass->setEnabled(static_cast<bool>(chooser_));
}

void TwCalc::Add() {
  calc_.AddRow();
  ShowGrid();
  FitToGrid();
}

void TwCalc::Delete() {
  // A refused deletion leaves the table and the window size as they are.
  if (!calc_.DeleteRow()) return;
  ShowGrid();
  FitToGrid();
}

void TwCalc::ChooseRowClass() {
  if (!chooser_) return;
  // The row is noted before the chooser runs, so the class goes to the row it was asked for.
  const int row = calc_.Row();
  const QRect cell = SG->visualRect(SG->model()->index(row - kTitleRows, TCalculator::kColClass));
  // The chooser gets the screen position of the row's class cell; a null answer leaves the row
  // unchanged.
  core::TQXBPtr<model::TDevClass> cls = chooser_(SG->viewport()->mapToGlobal(cell.topLeft()));
  if (!cls) return;
  calc_.SetClass(row, core::LoadQXBObj<model::TqxDevClass>(cls->Base(), cls->Id()));
  ShowGrid();
}

// Serves both the test during a drag and the drop itself. The object comes from bench_.DragObject,
// not from the event's data. A point outside the cells, or a column that does not accept the
// object, answers false.
bool TwCalc::DropAt(const QPoint& p, bool drop) {
  const QModelIndex index = SG->indexAt(p);
  if (!index.isValid()) return false;
  const int col = index.column(), row = index.row() + kTitleRows;
  if (!TCalculator::AcceptsDrop(col, bench_.DragObject)) return false;
  if (drop) {
    try {
      if (!calc_.DropClass(col, row, bench_.DragObject)) return false;
    } catch (const std::exception& e) {
      // A failed drop is reported here and answered with false, so the exception does not run
      // through Qt's event handling.
      ReportCommandError(e, bench_);
      return false;
    }
    ShowGrid();
  }
  return true;
}

void TwCalc::EditEnded(bool accepted) {
  if (accepted) {
    // Posted because this is called from within closeEditor: event() handles it later and may open
    // a new editor on the same cell.
    PostWindowMessage(this, WM_ENDNAMEEDIT, 1);
    return;
  }
  // After a cancel calc_ puts its text back first, then the table is redrawn from it.
  calc_.RestoreText();
  ShowGrid();
}

void TwCalc::CellSelected(int row, int col) {
  // Row and column are -1 when the table has no current cell.
  if (filling_ || row < 0 || col < 0) return;
  // calc_ decides whether the cell may be left. If it refuses, the table's cursor returns to the
  // cell calc_ holds, with filling_ raised so that this move does not come back here.
  if (!calc_.Select(col, row + kTitleRows)) {
    filling_ = true;
    SG->setCurrentCell(calc_.Row() - kTitleRows, calc_.Col());
    filling_ = false;
  }
}

// Carries typed text into the grid of calc_ at once, one row further down: table row 0 is grid row
// 1. EndNameEdit follows later, and only for an accepted edit.
void TwCalc::CellEdited(QTableWidgetItem* item) {
  if (filling_) return;
  const int row = item->row() + kTitleRows, col = item->column();
  if (row < calc_.Grid().RowCount() && col < calc_.Grid().ColCount())
    calc_.Grid().Cell(col, row).Text = FromQt(item->text());
}

bool TwCalc::event(QEvent* event) {
  if (WindowMessageOf(event) == WM_ENDNAMEEDIT) {
    const bool ok = calc_.EndNameEdit();
    ShowGrid();
    // The editor opens after ShowGrid, so a rejected entry is edited again in the freshly filled
    // cell.
    if (!ok) SG->editItem(SG->item(calc_.Row() - kTitleRows, calc_.Col()));
    return true;
  }
  return QWidget::event(event);
}

bool TwCalc::eventFilter(QObject* watched, QEvent* event) {
  // Resizing is set by sectionResized, so a plain click on the header does not refit the window.
  // Fitting waits for the release instead of following each step of the drag, and the event still
  // goes on to the header.
  if (watched == SG->horizontalHeader()->viewport() &&
      event->type() == QEvent::MouseButtonRelease && Resizing) {
    Resizing = false;
    FitToGrid();
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Commands -----------------------------------------------------------------------------------

void InstallSmallWindows(TMainQX3W& window, TWorkbench& bench, TClassChooser chooser) {
  // The handler may be copied, so its copies share one holder. The QPointer in it turns null when
  // the window is closed and deleted, and the next command then makes a new calculator; until then
  // the open one is brought forward.
  auto wCalc = std::make_shared<QPointer<TwCalc>>();
  window.SetCommandHandler(TCommand::Calculator, [&window, &bench, chooser, wCalc] {
    if (*wCalc) {
      if (auto* sub = qobject_cast<QMdiSubWindow*>((*wCalc)->parentWidget()))
        window.MdiArea()->setActiveSubWindow(sub);
      return;
    }
    auto* calc = new TwCalc(bench, chooser);
    *wCalc = calc;
    // The fitted size is noted before AddChild, which may resize the widget; afterwards the
    // subwindow gets that size plus its frame.
    const QSize size = calc->size();
    QMdiSubWindow* sub = window.AddChild(calc);
    sub->resize(sub->size() - calc->size() + size);
  });
  // Both handlers keep references to the window and the bench, so these must outlive them.
  window.SetCommandHandler(TCommand::About, [&window, &bench] {
    const std::string home = bench.Config ? bench.Config->HomeDir : std::string();
    TAboutBox box(home, &window);
    // The link leads to the workbench guide in the help window, which the modal box would keep
    // from use: the box closes first.
    box.OpenLink = [&box, &bench, home](const QString&) {
      box.accept();
      // The address passed in is ignored and the help file is named directly; with no help window
      // the link just closes the box.
      if (bench.Help != nullptr) bench.Help->ShowHelp(home + "/Help/qx3.hlp", "");
    };
    // exec returns only when the box has closed, so the link function's reference to this local
    // box stays valid while it can be called.
    box.exec();
  });
}

}  // namespace shell

// The continuous-behaviour window (see cb_win_ui.h).
#include "editors/ui/cb_win_ui.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QAbstractItemDelegate>
#include <QDropEvent>
#include <QMouseEvent>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/lang/qx_exp.h"
#include "editors/core/d_small.h"
#include "editors/ui/d_small_ui.h"
#include "editors/ui/type_dialogs.h"
#include "editors/ui/window_place.h"
#include "model/classes/ide_temp.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"
#include "shell/ui/icons.h"
#include "shell/ui/qt_services.h"

namespace editors {

namespace {

// Shows a continuous behaviour as a list of equation lines, with an optional tree of its local
// states and functions, and turns clicks, keys, drags and menu commands into calls on the logic
// object. Changes go to the logic first; FillView then rebuilds list and tree from it, so row
// numbers double as indexes into the logic's vectors. A line edit runs from BeginLineEdit through
// the overlaid edit box to a posted message that HandleMessage passes to EndLineEdit. The flag
// treeActive_ decides whether the routed commands act on the tree or the list, and FillState
// decides whether a refill may resize the window.
constexpr int kItemHeight = 20;
constexpr int kRootRole = Qt::UserRole + 1;  // on the two roots: 0 states, 1 functions

// A button of the bar: its picture, with the text kept for the accessible name.
QToolButton* ToolButton(QWidget* parent, const char* text, const char* hint, const char* icon) {
  auto* b = new QToolButton(parent);
  b->setText(QString::fromLatin1(text));
  b->setToolTip(QString::fromLatin1(hint));
  b->setIcon(shell::WorkbenchIcon(icon));
  b->setIconSize(QSize(16, 16));
  b->setFixedSize(25, 25);
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

// ---- The line editor ----------------------------------------------------------------------------

TEquationEdit::TEquationEdit(TwCFun& window, QWidget* parent)
    : QLineEdit(parent), window_(window) {
  setFrame(false);
  hide();
}

// Enter and Escape end the edit, keys that would alter the text are tested with KeyAllowed, and
// what passes goes to QLineEdit. A refused key simply returns, leaving text and caret as they
// were.
void TEquationEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The edit is not ended here: the 1 or 0 arrives as wParam in HandleMessage, where 1 accepts
      // the text and 0 drops it.
      window_.PostMessage(shell::WM_ENDNAMEEDIT, 1);
      return;
    case Qt::Key_Escape:
      window_.PostMessage(shell::WM_ENDNAMEEDIT, 0);
      return;
    default:
      break;
  }
  const std::string text = shell::FromQt(this->text());
  // A selection replaced by a key changes every selected character: each must be free.
  const int from = hasSelectedText() ? selectionStart() : cursorPosition();
  // Without a selection both ends are the caret, and one check for the actual key is enough. With
  // characters 3 to 5 selected, from is 3 and to is 6, so positions 3, 4 and 5 are each tested as
  // a Delete, whichever key was pressed.
  const int to = hasSelectedText() ? selectionEnd() : cursorPosition();
  auto allowed = [&](TLineKey key) {
    if (from == to) return KeyAllowed(Kind, text, from, key);
    for (int c = from; c < to; ++c)
      if (!KeyAllowed(Kind, text, c, TLineKey::Delete)) return false;
    return true;
  };
  if (event->key() == Qt::Key_Delete) {
    if (!allowed(TLineKey::Delete)) return;
  } else if (event->key() == Qt::Key_Backspace) {
    if (!allowed(TLineKey::Backspace)) return;
  } else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
    // Arrow keys, Home, End and the like carry no printable text, so they pass through unchecked
    // and the caret can still cross the fixed characters.
    if (!allowed(TLineKey::Char)) return;
  } else if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) {
    // Clipboard text could replace a template's fixed characters.
    if (!allowed(TLineKey::Char)) return;
  }
  QLineEdit::keyPressEvent(event);
  // The box widens with its text; the window follows when the box outgrows the list.
  const int wanted = fontMetrics().horizontalAdvance(this->text() + QStringLiteral("XX"));
  // The box only grows while typing; BeginLineEdit sets its width afresh for the next edit.
  if (wanted > width()) {
    resize(wanted, height());
    const int list = window_.List()->viewport()->width();
    // With a wanted width of 420 and a viewport of 400 the window becomes 22 pixels wider. The
    // list receives the gain because it is the splitter part with a stretch factor.
    if (wanted > list) window_.resize(window_.width() + wanted - list + 2, window_.height());
  }
}

// ---- The window ---------------------------------------------------------------------------------

TwCFun::TwCFun(shell::TWorkbench& bench, const TTreeContext& ctx, QWidget* parent)
    : TideWinTempl(bench, parent), ctx_(ctx),
      logic_(std::make_unique<TCFunCore>(bench, Core(), this)) {
  // Qt deletes the window once it is closed, so a pointer to it must not be used after a close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowIcon(shell::WorkbenchIcon("EQICO"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* panel = new QWidget(this);
  auto* tools = new QHBoxLayout(panel);
  tools->setContentsMargins(2, 2, 2, 2);
  btName_ = ToolButton(panel, "Name", "Continuous function name", "btName");
  btComment_ = ToolButton(panel, "Comment", "Comment", "btComm");
  btLVF_ = ToolButton(panel, "Locals", "Show local variables and functions", "btLVF");
  btLVF_->setCheckable(true);
  btDQ_ = ToolButton(panel, "d/dt", "New differential equation", "btDQ");
  btAQ_ = ToolButton(panel, "0 =", "New algebraic equation", "btAQ");
  btFormula_ = ToolButton(panel, "x =", "New formula", "btFormula");
  btFind_ = ToolButton(panel, "Find", "Find in algebraic equations", "btFind");
  for (auto* b : {btName_, btComment_, btLVF_, btDQ_, btAQ_, btFormula_, btFind_})
    tools->addWidget(b);
  tools->addStretch(1);
  layout->addWidget(panel);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  tree_ = new QTreeWidget(splitter_);
  tree_->setHeaderHidden(true);
  // Labels open for typing only through EditLabel, since a double click on a node is taken by the
  // dialog instead.
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stateRoot_ = new QTreeWidgetItem(tree_, QStringList(QStringLiteral("State variables")));
  stateRoot_->setData(0, kRootRole, 0);
  stateRoot_->setIcon(0, shell::WorkbenchIcon("STICO"));
  funRoot_ = new QTreeWidgetItem(tree_, QStringList(QStringLiteral("Functions and procedures")));
  funRoot_->setData(0, kRootRole, 1);
  funRoot_->setIcon(0, shell::WorkbenchIcon("FPICO"));
  list_ = new QListWidget(splitter_);
  list_->setUniformItemSizes(true);
  // The user reorders equations by dragging rows; the view moves its row first and the rowsMoved
  // handler below then passes the move to the logic.
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  splitter_->addWidget(tree_);
  splitter_->addWidget(list_);
  splitter_->setStretchFactor(1, 1);
  splitter_->setHandleWidth(0);
  tree_->hide();
  layout->addWidget(splitter_, 1);
  // As a child of the viewport the box shares its coordinates with visualItemRect and with the
  // mouse positions tested in eventFilter.
  edit_ = new TEquationEdit(*this, list_->viewport());

  menu_ = new QMenu(this);
  cmAdd_ = menu_->addMenu(QStringLiteral("&Add"))->menuAction();
  cmInsert_ = menu_->addMenu(QStringLiteral("&Insert"))->menuAction();
  const std::pair<const char*, char> kinds[] = {{"Differential equation", kLineDifferential},
                                                {"Algebraic equation", kLineAlgebraic},
                                                {"Formula", kLineFormula}};
  for (const auto& [caption, kind] : kinds) {
    // The actions fire long after this loop, so each lambda needs its own copy of the kind. A
    // plain variable is used because C++17 does not let a lambda capture a structured binding.
    const char k = kind;
    cmAdd_->menu()->addAction(QString::fromLatin1(caption), this, [this, k] { NewLine(k, false); });
    cmInsert_->menu()->addAction(QString::fromLatin1(caption), this,
                                 [this, k] { NewLine(k, true); });
  }
  cmDelete_ = menu_->addAction(QStringLiteral("&Delete ..."), this, [this] {
    // This menu belongs to the list, so Delete must take its list branch even if the tree had the
    // commands before.
    treeActive_ = false;
    Delete(false);
  });
  cmEdit_ = menu_->addAction(QStringLiteral("&Edit ..."), this, [this] { EditSelectedLine(); });
  menu_->addSeparator();
  cmName_ = menu_->addAction(QStringLiteral("Behavior &Name ..."), this, [this] { Rename(); });
  cmComment_ = menu_->addAction(QStringLiteral("&Commemnt ..."), this, [this] { EditComment(); });
  cmLVF_ = menu_->addAction(QStringLiteral("&Local variables and functions"), this,
                            [this] { ShowTree(tree_->isHidden()); });
  cmLVF_->setCheckable(true);
  // The entries are set each time the menu opens, because the selected line and the read-only
  // state may have changed since the last time.
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    const bool line = SelectedLine() >= 0 && !logic_->ReadOnly;
    cmAdd_->setEnabled(!logic_->ReadOnly);
    cmInsert_->setEnabled(line);
    cmDelete_->setEnabled(line);
    cmEdit_->setEnabled(line);
    cmName_->setEnabled(!logic_->ReadOnly);
    cmComment_->setEnabled(!logic_->ReadOnly);
  });
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(list_->viewport()->mapToGlobal(at)); });

  connect(btName_, &QToolButton::clicked, this, [this] { Rename(); });
  connect(btComment_, &QToolButton::clicked, this, [this] { EditComment(); });
  // The clicked signal carries the button's new checked state. ShowTree calls setChecked itself,
  // which does not emit clicked, so the two do not call each other in a loop.
  connect(btLVF_, &QToolButton::clicked, this, [this](bool on) { ShowTree(on); });
  connect(btDQ_, &QToolButton::clicked, this, [this] { NewLine(kLineDifferential, false); });
  connect(btAQ_, &QToolButton::clicked, this, [this] { NewLine(kLineAlgebraic, false); });
  connect(btFormula_, &QToolButton::clicked, this, [this] { NewLine(kLineFormula, false); });
  connect(btFind_, &QToolButton::clicked, this, [this] { FindVariables(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { EditSelectedLine(); });
  connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
            // Qt gives the target as a position counted before the row was taken out. Dragging row
            // 1 below row 3 reports 4, so the line ends at 3; dragging row 3 up to row 1 reports
            // 1, which is already right.
            const int to = row > start ? row - 1 : row;
            logic_->MoveLine(start, to);
            // FillView clears the list, which must wait until the model has finished the move it
            // is signalling here.
            QMetaObject::invokeMethod(this, [this] { FillView(); }, Qt::QueuedConnection);
          });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
    treeActive_ = true;
    Edit(false);
  });
  // The two flags outlive the child nodes, which FillView replaces, and let it restore what the
  // user had open or closed.
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    (item == stateRoot_ ? stateExpanded_ : funExpanded_) = true;
  });
  connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    (item == stateRoot_ ? stateExpanded_ : funExpanded_) = false;
  });
  // This signal comes for changes made by code too, so LabelEdited goes by labelEditing_ to pick
  // out the user's own edits.
  connect(tree_, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int) { LabelEdited(item); });
  connect(tree_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            // Qt's delegate sends this hint when Escape abandons the editor; the other hints
            // belong to edits that LabelEdited deals with.
            if (hint != QAbstractItemDelegate::RevertModelCache) return;
            labelEditing_ = false;
            // Escape after a refused declaration: the label as it was.
            if (!oldText_.empty()) {
              if (auto* item = tree_->currentItem()) {
                // Putting the old text back is a change by code and must not reach LabelEdited as
                // a new declaration.
                const QSignalBlocker block(tree_);
                item->setText(0, shell::ToQt(oldText_));
              }
              oldText_.clear();
            }
          });
  // A line clicked (or reached by the keys) sets the Edit commands at once: the focus arrives
  // before the click selects the line.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    // Selections made by code, as in FillView or SelectObject, must not take the commands over
    // while the focus is elsewhere.
    if (!list_->hasFocus()) return;
    treeActive_ = false;
    Activated();
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
    if (!tree_->hasFocus()) return;
    treeActive_ = true;
    Activated();
  });
  list_->setAcceptDrops(true);
  // The viewport receives the mouse and drag events, while focus events go to the list and the
  // tree themselves, hence three filters.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  tree_->installEventFilter(this);
}

TwCFun::~TwCFun() = default;

bool TwCFun::OpenBehavior(core::TObjId id, bool readOnly) {
  // LoadState sets FillState to 2 before calling this. The value is put back after Open so that
  // the refill leaves the window's size alone.
  const int keep = logic_->FillState;
  if (!logic_->Open(id, readOnly)) return false;
  if (keep == 2) logic_->FillState = 2;
  setFont(QApplication::font());
  FillView();
  return true;
}

// Rebuilds the title, the rows and the nodes from the logic. The old items are destroyed, so item
// pointers become invalid and the selection is lost; callers that need a current row set it again
// afterwards.
void TwCFun::FillView() {
  setWindowTitle(shell::ToQt(logic_->Caption));
  list_->clear();
  for (const auto& line : logic_->Lines) {
    auto* item = new QListWidgetItem(shell::ToQt(line.Text), list_);
    // Only the height matters here; it has to be the same constant that FitToContents multiplies
    // by the number of lines.
    item->setSizeHint(QSize(0, kItemHeight));
  }
  // takeChildren detaches the nodes and hands over their ownership, so they have to be deleted
  // here.
  qDeleteAll(stateRoot_->takeChildren());
  qDeleteAll(funRoot_->takeChildren());
  for (const auto& v : logic_->LocalVars)
    new QTreeWidgetItem(stateRoot_, QStringList(shell::ToQt(v.Text)));
  for (const auto& f : logic_->LocalFuns)
    new QTreeWidgetItem(funRoot_, QStringList(shell::ToQt(f.Text)));
  stateRoot_->setExpanded(stateExpanded_);
  funRoot_->setExpanded(funExpanded_);
  if (logic_->EditIndex >= 0 && logic_->EditIndex < list_->count() && edit_->isVisible())
    edit_->move(2, list_->visualItemRect(list_->item(logic_->EditIndex)).top() + 2);
  UpdateButtons();
  // A FillState of 2 skips the fit once: the next line sets it to 1, and the following refill fits
  // again. Values of 3 and above are left as they are, so such a window is not fitted here at all.
  if (logic_->FillState != 2 && logic_->FillState < 3) FitToContents();
  if (logic_->FillState < 3) logic_->FillState = 1;
}

// One line is edited at a time, so the three buttons for new equations are off while EditIndex
// points to a line. NewLine makes the same test for calls from the menu.
void TwCFun::UpdateButtons() {
  const bool editable = !logic_->ReadOnly;
  const bool editing = logic_->EditIndex >= 0;
  btName_->setEnabled(editable);
  btComment_->setEnabled(editable);
  btDQ_->setEnabled(editable && !editing);
  btAQ_->setEnabled(editable && !editing);
  btFormula_->setEnabled(editable && !editing);
  btFind_->setEnabled(editable && logic_->AlgCount >= 1);
}

void TwCFun::FitToContents() {
  const QFontMetrics fm(list_->font());
  // The caption whole in the frame's title bar.
  int width = shell::CaptionWidth(windowTitle());
  // The last button's right edge keeps the whole tool bar visible however short the lines are.
  width = std::max(width, btFind_->geometry().right() + 10);
  for (const auto& line : logic_->Lines)
    width = std::max(width, fm.horizontalAdvance(shell::ToQt(line.Text)) + 30);
  // With the splitter at 29 and five lines this is 29 + 30 + 100 + 20 = 179, which the minimum
  // below raises to 180.
  const int height = splitter_->geometry().top() + 30 +
                     static_cast<int>(logic_->Lines.size()) * kItemHeight + 20;
  if (!tree_->isHidden()) width += tree_->width() + splitter_->handleWidth();
  FitClient(QSize(std::max(width, 200), std::max(height, 180)));
}

// A row can stay current after its selection is cleared, so both are tested. BeginLineEdit clears
// the selection, which makes this return -1 as a line's edit begins.
int TwCFun::SelectedLine() const {
  const auto* item = list_->currentItem();
  return item && item->isSelected() ? list_->row(item) : -1;
}

std::pair<bool, int> TwCFun::SelectedNode() const {
  auto* item = tree_->currentItem();
  if (!item) return {false, -2};
  if (item == stateRoot_) return {false, -1};
  if (item == funRoot_) return {true, -1};
  // The tree has two levels, so a node that is not a root has one of the roots as its parent.
  return {item->parent() == funRoot_, item->parent()->indexOfChild(item)};
}

// ---- Lines --------------------------------------------------------------------------------------

void TwCFun::NewLine(char kind, bool insert) {
  if (logic_->ReadOnly || logic_->EditIndex >= 0) return;
  FitClient(QSize(width(), height() + kItemHeight + 10));
  const int at = logic_->BeginNewLine(kind, insert, SelectedLine());
  FillView();
  list_->setCurrentRow(at);
  // Kind must be set before the edit can end, because HandleMessage ignores an end message while
  // it is 0.
  edit_->Kind = NewLineTemplate(kind).Kind;
  // Lets the refilled list lay itself out, so that BeginLineEdit reads the new row's real
  // position. User input is held back, so no key or click can come between the new line and its
  // edit box.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  BeginLineEdit(NewLineTemplate(kind).Caret);
}

void TwCFun::EditSelectedLine() {
  if (logic_->EditIndex >= 0) return;
  const int row = SelectedLine();
  // The row is -1 when nothing is selected. A negative answer means that no edit began, and it is
  // tested before the row is used as an index.
  const int caret = logic_->BeginExistingLine(row);
  if (caret < 0) return;
  edit_->Kind = logic_->Lines[row].Kind;
  BeginLineEdit(caret);
}

// Lays the box over the line that EditIndex names, so the logic must have begun the edit already.
void TwCFun::BeginLineEdit(int caret) {
  const int index = logic_->EditIndex;
  if (index < 0 || index >= list_->count()) return;
  UpdateButtons();
  const QRect r = list_->visualItemRect(list_->item(index));
  edit_->setFont(list_->font());
  edit_->setText(list_->item(index)->text());
  // The two extra letters leave room to type and match the margin used in keyPressEvent, so the
  // first key does not make the box jump.
  edit_->setGeometry(r.left() + 2, r.top() + 2,
                     edit_->fontMetrics().horizontalAdvance(edit_->text() + QStringLiteral("XX")),
                     r.height() + 6);
  list_->clearSelection();
  edit_->show();
  edit_->raise();
  edit_->setFocus();
  edit_->setCursorPosition(caret);
  edit_->deselect();
  // A click elsewhere in the list accepts the edit only if the text was modified, so the flag has
  // to start out clear.
  edit_->setModified(false);
}

void TwCFun::EndLineEdit(bool accept) {
  // Read before the logic ends the edit, since the row is needed afterwards to make the same line
  // current again.
  const int index = logic_->EditIndex;
  if (!logic_->EndLineEdit(accept, shell::FromQt(edit_->text()))) {
    // The logic refused the text: the box stays open with what was typed, and the edit goes on.
    edit_->setFocus();
    return;
  }
  // With Kind back at 0, a second end message still waiting, say from a click just after Enter, is
  // dropped by HandleMessage.
  edit_->Kind = 0;
  edit_->hide();
  FillView();
  // A cancelled new line may have left the list, so the old index is checked against the refilled
  // rows.
  if (index >= 0 && index < list_->count()) list_->setCurrentRow(index);
  list_->setFocus();
}

bool TwCFun::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress &&
      edit_->isVisible()) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && !edit_->geometry().contains(mouse->pos()))
      PostMessage(shell::WM_ENDNAMEEDIT, edit_->isModified() ? 1 : 0);
  } else if (watched == list_->viewport() &&
             (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
              event->type() == QEvent::Drop)) {
    // Qt derives the drag enter and drag move events from QDropEvent, so one cast serves the three
    // types.
    auto* drop = static_cast<QDropEvent*>(event);
    // Drags without this format, such as the list's own row moves, fall through to the normal
    // handling.
    if (drop->mimeData()->hasFormat(QString::fromLatin1(kTreeObjectMime))) {
      auto* dragged = Bench().DragObject;
      // A null DragObject also gives a null cast, so it is refused like an object of another type.
      const bool behaviour = dynamic_cast<model::TCFunction*>(dragged) != nullptr;
      if (!behaviour || logic_->ReadOnly) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      if (event->type() == QEvent::Drop) {
        logic_->DropBehaviour(dragged);
        FillView();
      }
      return true;
    }
  } else if (watched == list_ && event->type() == QEvent::FocusIn) {
    treeActive_ = false;
    Activated();
  } else if (watched == tree_ && event->type() == QEvent::FocusIn) {
    treeActive_ = true;
    Activated();
  }
  return TideWinTempl::eventFilter(watched, event);
}

void TwCFun::HandleMessage(int message, std::intptr_t wParam) {
  if (message == shell::WM_ENDNAMEEDIT && edit_->Kind != 0) EndLineEdit(wParam >= 1);
  if (message == shell::WM_ENDTREEEDIT) EditLabel();
}

void TwCFun::Reload() {
  // The refill keeps the size the user gave the window: 2 skips the fit, and a state of 3 or more
  // is preserved.
  logic_->FillState = logic_->FillState >= 3 ? logic_->FillState : 2;
  logic_->Fill();
  FillView();
}

// Publishes to the workbench which Edit commands apply to the side that is active, so it has to
// run whenever focus, selection or side changes.
void TwCFun::Activated() {
  auto& c = Bench().Commands;
  const bool editable = !logic_->ReadOnly;
  c.SetCanUndo(Core().UndoOffered() > 0);
  if (treeActive_) {
    const auto [function, index] = SelectedNode();
    // A root has index -1 and allows Add but not Insert, Delete or Edit; -2, for no node, allows
    // none of them.
    c.SetCanAdd(index >= -1 && editable);
    c.SetCanIns(index >= 0 && editable);
    c.SetCanDel(index >= 0 && editable);
    // Tree elements can be opened in a read-only behaviour as well, unlike the lines below.
    c.SetCanEdit(index >= 0);
    c.SetCanCopy(index >= 0 && !function);
  } else {
    const bool line = SelectedLine() >= 0 && editable;
    c.SetCanAdd(editable);
    c.SetCanIns(line);
    c.SetCanDel(line);
    c.SetCanEdit(line);
    c.SetCanCopy(SelectedLine() >= 0);
  }
  UpdateButtons();
}

// ---- The routed operations ----------------------------------------------------------------------

void TwCFun::AddLocal(bool insert) {
  const auto [function, index] = SelectedNode();
  if (index == -2 || logic_->ReadOnly) return;
  // A position is passed only when inserting at an element; Add, or Insert on a root, passes -1.
  const int at = insert && index >= 0 ? index : -1;
  const core::TObjId id = function ? logic_->AddLocalFunction(at) : logic_->AddLocalState(at);
  if (id == core::NilObjId) return;
  FillView();
  auto* root = function ? funRoot_ : stateRoot_;
  const auto& list = function ? logic_->LocalFuns : logic_->LocalVars;
  // FillView has made new nodes, so the new element is found again by its id and made current,
  // which Edit relies on.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].Id == id) tree_->setCurrentItem(root->child(static_cast<int>(i)));
  Edit(true);
}

void TwCFun::Add() {
  if (treeActive_) {
    AddLocal(false);
    return;
  }
  // With no line selected the menu opens at the first row, and for an empty list at the viewport's
  // corner.
  const int row = std::max(SelectedLine(), 0);
  const QRect r = list_->count() > 0 ? list_->visualItemRect(list_->item(row)) : QRect();
  menu_->popup(list_->viewport()->mapToGlobal(r.topLeft()));
}

void TwCFun::Insert() {
  if (treeActive_)
    AddLocal(true);
  else
    Add();
}

bool TwCFun::Delete(bool silent) {
  if (treeActive_) {
    const auto [function, index] = SelectedNode();
    if (index < 0) return false;
    const bool deleted = logic_->DeleteLocal(function, index, silent);
    // Refilled even when nothing was deleted, so the nodes match the logic in either case.
    FillView();
    return deleted;
  }
  if (logic_->EditIndex >= 0) return false;
  const int row = SelectedLine();
  if (!logic_->DeleteLine(row, silent)) return false;
  FillView();
  return true;
}

bool TwCFun::Edit(bool justCreated) {
  if (!treeActive_) {
    EditSelectedLine();
    return true;
  }
  const auto [function, index] = SelectedNode();
  if (index < 0 || !ctx_.Windows) return false;
  auto& behaviour = *logic_->Behavior;
  // The processor must stay in place while the dialog is open. It is declared before the scope, so
  // the scope is destroyed first and does not refer to a dead object.
  model::TideBehavVarProc vp(*logic_->OwnerClass, behaviour);
  core::TVarProcessorScope scope(&vp);
  bool ok = false;
  auto& base = *behaviour.Base();
  if (function) {
    auto fun = core::LoadQXBObj<model::TFunction>(&base, logic_->LocalFuns[index].Id);
    ok = ctx_.Windows->EditFunction(*fun, logic_->OwnerClass.get(), &behaviour, this);
  } else {
    auto var = core::LoadQXBObj<model::TState>(&base, logic_->LocalVars[index].Id);
    ok = ctx_.Windows->EditPhaseVar(*var, logic_->OwnerClass.get(), this, justCreated,
                                    logic_->ReadOnly);
  }
  if (ok) {
    PostMessage(shell::WM_RELOAD);
  } else if (justCreated) {
    // Cancelling the dialog of an element just made by AddLocal takes its creation back.
    Core().Undo();
  }
  return ok;
}

void TwCFun::EditAsText() {
  if (treeActive_) {
    const auto [function, index] = SelectedNode();
    // Functions have no label edit and get their dialog. For a state the label is edited, and the
    // state root does nothing.
    if (function)
      Edit(false);
    else if (index >= 0)
      EditLabel();
    return;
  }
  EditSelectedLine();
}

void TwCFun::EditLabel() {
  auto* item = tree_->currentItem();
  if (!item || item->parent() != stateRoot_ || logic_->ReadOnly) return;
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  // Set after the flags, because setFlags itself emits itemChanged, and LabelEdited would take
  // that for the end of the edit.
  labelEditing_ = true;
  tree_->editItem(item);
}

void TwCFun::LabelEdited(QTreeWidgetItem* item) {
  if (!labelEditing_ || item->parent() != stateRoot_) return;
  labelEditing_ = false;
  const int index = stateRoot_->indexOfChild(item);
  const std::string text = shell::FromQt(item->text(0));
  const std::string before = logic_->LocalVars[index].Text;
  if (text == before) return;
  if (logic_->ApplyDeclaration(index, text)) {
    oldText_.clear();
    // Queued because the item is still inside its own change signal and FillView would delete it.
    QMetaObject::invokeMethod(this, [this] { FillView(); }, Qt::QueuedConnection);
    return;
  }
  // Refused: the typed text stays in the label, whose edit starts again.
  if (oldText_.empty()) oldText_ = before;
  // Posted, so the present editor can close before EditLabel opens a new one. Across several
  // refusals oldText_ keeps the first text, which Escape restores.
  PostMessage(shell::WM_ENDTREEEDIT);
}

bool TwCFun::Copy() {
  bool copied = false;
  if (treeActive_) {
    const auto [function, index] = SelectedNode();
    if (function || index < 0) return false;
    copied = logic_->CopyLocalVar(index);
  } else {
    copied = logic_->CopyLine(SelectedLine());
  }
  if (copied) Bench().Commands.SetCanPaste(true);
  return copied;
}

bool TwCFun::Cut() {
  if (treeActive_) {
    const auto [function, index] = SelectedNode();
    if (function || index < 0) return false;
    const bool cut = logic_->CutLocalVar(index);
    FillView();
    return cut;
  }
  const bool cut = logic_->CutLine(SelectedLine());
  FillView();
  return cut;
}

bool TwCFun::Paste() {
  if (treeActive_) {
    const auto [function, index] = SelectedNode();
    if (index == -2) return false;
    const int pasted = logic_->PasteLocals(function, index);
    (function ? funRoot_ : stateRoot_)->setExpanded(true);
    PostMessage(shell::WM_RELOAD);
    return pasted > 0;
  }
  if (logic_->EditIndex >= 0) return false;
  const int row = SelectedLine();
  const bool pasted = logic_->PasteEquation(row);
  FillView();
  // A paste with a selected line makes that row current; without one the last row is taken.
  if (pasted) list_->setCurrentRow(row >= 0 ? row : list_->count() - 1);
  return pasted;
}

void TwCFun::SelectObject(core::TObjId id) {
  for (std::size_t i = 0; i < logic_->Lines.size(); ++i)
    if (logic_->Lines[i].Eq && logic_->Lines[i].Eq->Id() == id) {
      list_->setCurrentRow(static_cast<int>(i));
      return;
    }
  // Looks for the id in one list and selects its node, showing the tree first if it is hidden. The
  // result lets the search stop at the states before trying the functions.
  auto find = [&](const std::vector<TLocalElement>& list, QTreeWidgetItem* root) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].Id == id) {
        if (tree_->isHidden()) ShowTree(true);
        tree_->setCurrentItem(root->child(static_cast<int>(i)));
        return true;
      }
    return false;
  };
  if (!find(logic_->LocalVars, stateRoot_)) find(logic_->LocalFuns, funRoot_);
}

void TwCFun::SaveState(platform::TIniFile& ini, const std::string& section) {
  // The place is the frame's in the main window's area, as the other windows keep theirs.
  logic_->SaveState(ini, section, !tree_->isHidden());
  SavePlace(ini, section, this);
  ini.WriteInteger(section, "LVFWIDTH", tree_->width());
}

void TwCFun::LoadState(const platform::TIniFile& ini, const std::string& section) {
  const core::TObjId id = TCFunCore::LoadBehaviourId(Bench(), ini, section);
  if (id == core::NilObjId) {
    Close();
    return;
  }
  // The tree is restored before the behaviour is opened, and without a saved flag it stays hidden.
  if (ini.ReadBool(section, "LVFSHOW", false)) {
    ShowTree(true);
    const int w = static_cast<int>(ini.ReadInteger(section, "LVFWIDTH", tree_->width()));
    splitter_->setSizes({w, std::max(list_->width(), 50)});
  }
  logic_->FillState = 2;
  if (!OpenBehavior(id, false)) {
    Close();
    return;
  }
  // The saved place and size last, over what opening the behaviour fitted.
  LoadPlace(ini, section, this, 180, 200);
}

// ---- The behaviour's own commands ---------------------------------------------------------------

void TwCFun::Rename() {
  // An input box given through SetInput is used as it is; otherwise the window makes its own at
  // the first rename and keeps it.
  if (!input_) {
    ownInput_ = std::make_unique<TQtInputQuery>(nullptr, this);
    input_ = ownInput_.get();
  }
  if (logic_->Rename(*input_)) setWindowTitle(shell::ToQt(logic_->Caption));
}

void TwCFun::EditComment() {
  if (logic_->ReadOnly) return;
  auto& behaviour = *logic_->Behavior;
  // The editor works on a copy, so leaving it without accepting changes nothing in the behaviour.
  std::vector<std::string> lines = behaviour.Comment->Lines;
  model::TTextEditRequest request;
  request.Caption = "Comment on " + logic_->ClassName() + "." + logic_->BehaviourName();
  request.EditLines = &lines;
  request.SmartTabs = false;
  if (model::ShellServices().Editor->ShowModal(request) != model::kEditAccepted) return;
  behaviour.Comment->Lines = lines;
  behaviour.Comment->Store();
}

void TwCFun::FindVariables() {
  // The dialog refers to the session, which is declared first and so outlives it.
  TFindVarsSession session(*logic_->Behavior);
  TdFindV dialog(session, this);
  dialog.exec();
}

void TwCFun::ShowTree(bool show) {
  tree_->setVisible(show);
  splitter_->setHandleWidth(show ? 6 : 0);
  btLVF_->setChecked(show);
  btLVF_->setToolTip(show ? QStringLiteral("Hide local variables and functions")
                          : QStringLiteral("Show local variables and functions"));
  cmLVF_->setChecked(show);
  if (show) {
    tree_->expandAll();
    // The tree as wide as its nodes, the list keeps its width.
    const int treeWidth = std::max(tree_->columnWidth(0) + 10, 160);
    const int listWidth = std::max(list_->width(), 150);
    // The window grows if needed but does not shrink: a tree of 160 and a list of 400 ask for at
    // least 566, with 6 for the handle.
    resize(std::max(width(), treeWidth + listWidth + 6), height());
    // After the new width is laid out.
    QMetaObject::invokeMethod(
        this,
        [this, treeWidth] {
          splitter_->setSizes({treeWidth, std::max(splitter_->width() - treeWidth - 6, 50)});
        },
        Qt::QueuedConnection);
    // The focus change reaches eventFilter, which makes the tree the active side and updates the
    // commands.
    tree_->setFocus();
  }
}

// ---- Opening ------------------------------------------------------------------------------------

TwCFun* OpenCFunWindow(shell::TWorkbench& bench, const TTreeContext& ctx, core::TObjId id,
                       bool readOnly, const std::function<void(QWidget*)>& addChild) {
  // A behaviour has one window. Each load makes an instance of its own, so the open window is
  // found among the windows, not through the controller of a freshly loaded behaviour.
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* open = dynamic_cast<TwCFun*>(widget);
    if (open == nullptr) continue;
    // A window whose behaviour was not opened has none to compare, hence the null test below. The
    // base is compared too, so an equal id in another base does not match.
    const model::TideContinuous* shown = open->Logic().Behavior.get();
    if (shown != nullptr && shown->Base() == &bench.ProjectBase &&
        core::ObjIdEqual32(shown->Id(), id)) {
      // The window found keeps its own read-only state and dialogs; readOnly, ctx and addChild
      // count only for a new one.
      open->Raise();
      return open;
    }
  }
  auto* window = new TwCFun(bench, ctx);
  if (!window->OpenBehavior(id, readOnly)) {
    // The window has not been shown or handed to a host yet, so it is deleted directly.
    delete window;
    return nullptr;
  }
  if (addChild) addChild(window);
  window->show();
  // Fitted again in its frame: the frame's title bar is what the caption needs room in.
  if (addChild) window->FitToContents();
  return window;
}

}  // namespace editors

// The local tree of the chart window (see bchart_locals_ui.h).
#include "editors/ui/bchart_locals_ui.h"

#include <QAbstractItemDelegate>
#include <QDrag>
#include <QEvent>
#include <QFocusEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "editors/ui/cb_win_ui.h"
#include "shell/core/ide_messages.h"
#include "shell/ui/icons.h"
#include "shell/ui/drag_run.h"
#include "shell/ui/qt_services.h"

namespace editors {

// Shows a chart's local states and functions under two roots, while TBChartLocals holds the lists
// and the selection. An item's place under its root is its index in the matching list, so the
// items are made anew from the lists instead of being patched. A state's label edit starts in
// EditLabel and ends in LabelEdited; a refused text is kept in refusedText_ and a posted message
// opens the editor again. The host puts the tree into the window's panel, refills it with each
// build of the diagram and tracks in active_ whether the Edit commands are the tree's.
TBChartLocalsTree::TBChartLocalsTree(TBChartLocals& logic, shell::TWorkbench& bench,
                                     shell::IMessageTarget* owner, QWidget* parent)
    : QTreeWidget(parent), logic_(logic), bench_(bench), owner_(owner) {
  setObjectName(QStringLiteral("LTV"));
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  statesRoot_ = new QTreeWidgetItem(this, QStringList(QString::fromLatin1(kStatesRootText)));
  statesRoot_->setIcon(0, shell::WorkbenchIcon("STICO"));
  functionsRoot_ =
      new QTreeWidgetItem(this, QStringList(QString::fromLatin1(kFunctionsRootText)));
  functionsRoot_->setIcon(0, shell::WorkbenchIcon("FPICO"));
  connect(this, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
  connect(this, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int) { LabelEdited(item); });
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { Edit(); });
  connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            // A cancelled edit closes with RevertModelCache. An accepted one is dealt with in
            // LabelEdited, through itemChanged.
            if (hint != QAbstractItemDelegate::RevertModelCache) return;
            labelEditing_ = false;
            // Escape after a refused declaration: the label as it was.
            if (auto saved = logic_.TakeSavedLabel()) {
              if (auto* item = ItemAt(logic_.Selected())) {
                const QSignalBlocker block(this);
                item->setText(0, shell::ToQt(*saved));
              }
              refusedText_.clear();
            }
          });
}

// A child index past the end gives the root, so a selection left over from a longer list still
// finds an item: with two children, Child 1 is the second one and Child 2 the root.
QTreeWidgetItem* TBChartLocalsTree::ItemAt(const TLocalsSel& sel) const {
  QTreeWidgetItem* root = sel.Root == TLocalsRoot::States ? statesRoot_ : functionsRoot_;
  if (sel.IsRoot()) return root;
  return sel.Child < root->childCount() ? root->child(sel.Child) : root;
}

void TBChartLocalsTree::Fill() {
  // Taking the items out moves the current item. The flag and the blocker keep that from reaching
  // logic_.Select, because the logic's selection is read back below.
  filling_ = true;
  const QSignalBlocker block(this);
  // An empty root counts as open, so its first items appear unfolded; a root that has items keeps
  // the state the user gave it.
  const bool statesOpen = statesRoot_->isExpanded() || statesRoot_->childCount() == 0;
  const bool functionsOpen = functionsRoot_->isExpanded() || functionsRoot_->childCount() == 0;
  qDeleteAll(statesRoot_->takeChildren());
  qDeleteAll(functionsRoot_->takeChildren());
  for (const auto& s : logic_.States()) {
    auto* item = new QTreeWidgetItem(statesRoot_, QStringList(shell::ToQt(s.Text)));
    item->setIcon(0, statesRoot_->icon(0));
  }
  for (const auto& f : logic_.Functions()) {
    auto* item = new QTreeWidgetItem(functionsRoot_, QStringList(shell::ToQt(f.Text)));
    item->setIcon(0, functionsRoot_->icon(0));
  }
  statesRoot_->setExpanded(statesOpen);
  functionsRoot_->setExpanded(functionsOpen);
  setCurrentItem(ItemAt(logic_.Selected()));
  filling_ = false;
}

void TBChartLocalsTree::SelectionChanged() {
  if (filling_) return;
  QTreeWidgetItem* item = currentItem();
  if (item == nullptr) return;
  TLocalsSel sel;
  // The tree has two levels, so an item that is neither the states root nor its child belongs to
  // the functions. For a root, sel.Child keeps its default.
  if (item == statesRoot_ || item->parent() == statesRoot_) {
    sel.Root = TLocalsRoot::States;
  } else {
    sel.Root = TLocalsRoot::Functions;
  }
  if (item->parent() != nullptr) sel.Child = item->parent()->indexOfChild(item);
  logic_.Select(sel);
}

void TBChartLocalsTree::Changed() {
  Fill();
  if (OnChanged) OnChanged();
}

void TBChartLocalsTree::focusInEvent(QFocusEvent* event) {
  QTreeWidget::focusInEvent(event);
  logic_.UpdateCommands();
  if (OnActivated) OnActivated();
}

// ---- Edit commands ------------------------------------------------------------------------------

bool TBChartLocalsTree::Add() {
  const bool added = logic_.Add();
  Changed();
  return added;
}

bool TBChartLocalsTree::Insert() {
  const bool added = logic_.Insert();
  Changed();
  return added;
}

bool TBChartLocalsTree::Delete() {
  const bool deleted = logic_.Delete();
  Changed();
  return deleted;
}

bool TBChartLocalsTree::Copy() { return logic_.Copy(); }

bool TBChartLocalsTree::Cut() {
  const bool cut = logic_.Cut();
  if (cut) Changed();
  return cut;
}

bool TBChartLocalsTree::Paste() {
  const bool pasted = logic_.Paste() > 0;
  // Opened before Changed, because Fill reads the expansion and restores it.
  functionsRoot_->setExpanded(true);
  statesRoot_->setExpanded(true);
  Changed();
  return pasted;
}

bool TBChartLocalsTree::Edit() {
  const bool ok = logic_.Edit(false);
  Changed();
  return ok;
}

bool TBChartLocalsTree::EditAsText() {
  if (!logic_.EditAsText()) {
    Changed();
    return false;
  }
  EditLabel();
  return true;
}

// ---- Label edit ---------------------------------------------------------------------------------

void TBChartLocalsTree::EditLabel() {
  if (!logic_.LabelEditAllowed()) return;
  QTreeWidgetItem* item = ItemAt(logic_.Selected());
  {
    // Items are not editable by default, and editItem needs the flag. Setting the flag or the text
    // emits itemChanged, which must not be taken for the end of an edit.
    const QSignalBlocker block(this);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (!refusedText_.isEmpty()) item->setText(0, refusedText_);
  }
  labelEditing_ = true;
  editItem(item);
}

void TBChartLocalsTree::EndTreeEdit() { EditLabel(); }

void TBChartLocalsTree::LabelEdited(QTreeWidgetItem* item) {
  if (!labelEditing_ || item->parent() != statesRoot_) return;
  labelEditing_ = false;
  const int index = statesRoot_->indexOfChild(item);
  const std::string text = shell::FromQt(item->text(0));
  if (index >= static_cast<int>(logic_.States().size()) || text == logic_.States()[index].Text)
    return;
  logic_.Select({TLocalsRoot::States, index});
  if (logic_.ApplyLabel(text)) {
    refusedText_.clear();
    // Queued, because Changed deletes the items and this call comes from a signal about one of
    // them.
    QMetaObject::invokeMethod(this, [this] { Changed(); }, Qt::QueuedConnection);
    return;
  }
  // Refused: the label editor opens again with the typed text.
  refusedText_ = item->text(0);
  // Both ways wait for the event loop, so the present editor can close before EditLabel opens the
  // next one on the same item.
  if (owner_ != nullptr)
    owner_->PostMessage(shell::WM_ENDTREEEDIT);
  else
    QMetaObject::invokeMethod(this, [this] { EndTreeEdit(); }, Qt::QueuedConnection);
}

// ---- Drag and extent ----------------------------------------------------------------------------

void TBChartLocalsTree::startDrag(Qt::DropActions actions) {
  const core::TObjId id = logic_.DragObject();
  if (core::IsNilObjId(id) || logic_.Chart() == nullptr) {
    bench_.DragObject = nullptr;
    return;
  }
  // bench_.DragObject is a plain pointer, so dragged_ holds the object until RunDrag returns. The
  // chart window checks the mime format but takes the object itself from the bench.
  dragged_ = logic_.Chart()->Base()->ObjectAt(id);
  bench_.DragObject = dragged_.get();
  bench_.DragSource = owner_;
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kTreeObjectMime), QByteArray::number(static_cast<qint64>(id)));
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  shell::RunDrag(*drag, actions & Qt::CopyAction ? Qt::CopyAction : Qt::MoveAction);
  // A drop may have cleared the pointer already, so it is reset only while it still names this
  // drag's object.
  if (bench_.DragObject == dragged_.get()) bench_.DragObject = nullptr;
  dragged_ = {};
}

QRect TBChartLocalsTree::NodesExtent() const {
  QRect r;
  for (QTreeWidgetItemIterator it(const_cast<TBChartLocalsTree*>(this),
                                  QTreeWidgetItemIterator::NotHidden);
       *it != nullptr; ++it) {
    const QRect item = visualItemRect(*it);
    // Items under a folded root have no valid rectangle and do not count towards the extent.
    if (item.isValid()) r = r.united(item);
  }
  return r;
}

// ---- Hosted in the chart window -----------------------------------------------------------------

TBChartLocalsHost::TBChartLocalsHost(TwBChart& window, IEditorWindows* windows)
    : QObject(&window),
      window_(window),
      logic_(window.Bench(), window.Core(), windows, &window) {
  setObjectName(QStringLiteral("ChartLocals"));
}

TBChartLocalsHost::~TBChartLocalsHost() {
  // The diagram may be deleted before this host; the QPointer is null then.
  if (view_ != nullptr) view_->removeEventFilter(this);
}

void TBChartLocalsHost::Attach(TwBChart& window, QWidget& panel) {
  tree_ = new TBChartLocalsTree(logic_, window.Bench(), &window, &panel);
  auto* layout = panel.layout() != nullptr ? panel.layout() : new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
  tree_->OnActivated = [this] { active_ = true; };
  // A press on the diagram gives the Edit commands back to it.
  view_ = window.View();
  view_->installEventFilter(this);
  // The chart may be open already when the tree is attached, so the tree is filled now instead of
  // at the next build.
  Rebuilt();
}

bool TBChartLocalsHost::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) active_ = false;
  // The press is only noted, not consumed: the diagram still gets it.
  return QObject::eventFilter(watched, event);
}

void TBChartLocalsHost::Rebuilt() {
  TBChartDoc* doc = window_.Document();
  if (doc == nullptr || tree_ == nullptr) return;
  if (chartId_ != doc->ChartId() || logic_.Chart() == nullptr) {
    // chartId_ is set only after a successful Open, so the next build tries again after a failure.
    // For the chart already open, the lists are just read anew.
    if (!logic_.Open(doc->ChartId(), doc->ReadOnly())) return;
    chartId_ = doc->ChartId();
  } else {
    logic_.Fill();
  }
  tree_->Fill();
}

}  // namespace editors

// The class window.
#include "editors/ui/class_win_ui.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "editors/ui/cb_win_ui.h"
#include "editors/ui/lib_win.h"
#include "editors/ui/window_place.h"
#include "shell/ui/icons.h"
#include "shell/ui/drag_run.h"
#include "shell/ui/main_window.h"
#include "shell/ui/qt_services.h"

namespace editors {
namespace {

using shell::FromQt;
using shell::ToQt;

// The tree's pictures in the order of its image list (the class icon follows them).
constexpr const char* kPictures[] = {"IDTFICO", "PARICO", "INPICO",  "OUTICO",  "STICO",
                                     "BEHAVICO", "CONICO", "FPICO",   "BCICO",   "EQICO",
                                     "STRICO",  "ANIMICO", "UPARROW", "COMICO", "ANIM3D"};

// An inherited element's picture: the element's image with the superclass arrow in its corner.
QIcon InheritedIcon(const QIcon& icon) {
  // Qt picks the closest size from an icon, so the badge is drawn separately for 16 and 32 pixels
  // instead of being scaled with the picture.
  QIcon marked;
  for (const int size : {16, 32}) {
    QPixmap pm = icon.pixmap(size, size);
    // An empty icon gives a null pixmap, on which nothing can be painted. A transparent square
    // replaces it, so the arrow still shows for an element without a picture.
    if (pm.isNull()) {
      pm = QPixmap(size, size);
      pm.fill(Qt::transparent);
    }
    QPainter p(&pm);
    // Whole pixels: at size 16 the badge is 10 wide and starts at y = 6, at 32 it is 20 wide and
    // starts at y = 12. Both sit in the lower left corner, on a nearly opaque white plate.
    const int badge = size * 5 / 8;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawRect(0, size - badge, badge, badge);
    p.drawPixmap(0, size - badge, shell::WorkbenchIcon("UPARROW").pixmap(badge, badge));
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    marked.addPixmap(pm);
  }
  return marked;
}

// The label editor ends through the window, which lets the rules accept or refuse the text.
class TLabelDelegate final : public QStyledItemDelegate {
 public:
  explicit TLabelDelegate(TwDClass& window) : QStyledItemDelegate(&window), window_(window) {}
  // Leaves the model untouched and passes the typed text to the window instead, so a refused label
  // never shows in the tree. Unchanged text is dropped here and does not reach the rules.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr) return;
    QTreeWidgetItem* item = window_.Tree()->itemFromIndex(index);
    if (item == nullptr || line->text() == item->text(0)) return;
    // The text shown changes through the rules only (an accepted name, a refreshed element).
    const QString text = line->text();
    // The call waits for the event loop because the rules may rebuild the tree, which must not
    // happen while the view is still closing its editor. With the window as context object, the
    // call is dropped if the window is destroyed first.
    QTimer::singleShot(0, &window_, [w = &window_, item, text] { w->LabelEdited(item, text); });
  }

 private:
  TwDClass& window_;
};

// Drags of the workbench's windows: their payload is the workbench's DragObject.
bool IsWorkbenchDrag(const QMimeData* mime) {
  // The last format is the one Qt's own item views put on their drags.
  return mime != nullptr && (mime->hasFormat(QString::fromLatin1(kTreeObjectMime)) ||
                             mime->hasFormat(QString::fromLatin1(kClassMimeType)) ||
                             mime->hasFormat(QStringLiteral("application/x-qabstractitemmodeldatalist")));
}

}  // namespace

// ---- Drag and drop ------------------------------------------------------------------------------

void TClassTree::startDrag(Qt::DropActions) {
  // The window is asked first and records what is dragged. Without a handler, or when it answers
  // false, no drag begins.
  if (!DragStarted || !DragStarted(currentItem())) return;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  // The data is empty on purpose: the format name only marks the drag as the workbench's for
  // IsWorkbenchDrag.
  mime->setData(QString::fromLatin1(kTreeObjectMime), QByteArray());
  drag->setMimeData(mime);
  shell::RunDrag(*drag, Qt::MoveAction | Qt::CopyAction);
  // Runs whatever became of the drag, so that each accepted DragStarted gets its matching end.
  if (DragEnded) DragEnded();
}

void TClassTree::dragEnterEvent(QDragEnterEvent* event) {
  // Only the kind of drag is judged on entry. Refusing here because of the row under the pointer
  // would stop the move events that let the user reach a row that accepts.
  if (IsWorkbenchDrag(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TClassTree::dragMoveEvent(QDragMoveEvent* event) {
  QTreeWidgetItem* target = itemAt(event->position().toPoint());
  // Asked again on each move, since the answer depends on the row under the pointer; empty space
  // below the rows takes nothing.
  if (IsWorkbenchDrag(event->mimeData()) && target != nullptr && Accepts && Accepts(target))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TClassTree::dropEvent(QDropEvent* event) {
  QTreeWidgetItem* target = itemAt(event->position().toPoint());
  // The move event's tests are repeated, as Dropped must only be given a row that accepts the
  // drag.
  if (!IsWorkbenchDrag(event->mimeData()) || target == nullptr || !Accepts || !Accepts(target)) {
    event->ignore();
    return;
  }
  // Nothing moves in the view itself: the window rebuilds its tree.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  if (Dropped) Dropped(target);
}

// Builds the fixed rows, then wires the tree's hooks and the rules' callbacks to each other. core_
// receives this window as its view before any row exists, so nothing may call Fixed or AddChild
// until the loops below have run.
TwDClass::TwDClass(shell::TWorkbench& bench, IEditorWindows* windows, QWidget* parent)
    : TideWinTempl(bench, parent),
      tree_(new TClassTree),
      core_(bench, Core(), *this, *this, windows) {
  setWindowIcon(shell::WorkbenchIcon("UMLCLASS"));
  tree_->setHeaderHidden(true);
  tree_->setItemDelegate(new TLabelDelegate(*this));
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
  // The image list is filled before the nodes below set their image index against it.
  ResetImages();
  auto* root = new QTreeWidgetItem(tree_);
  fixedItems_[0] = root;
  // Row 0 is the root, made above. Behavior must come before MainChart in TClassNode, because its
  // item has to exist when the chart rows are hung under it. The enum's order is also the order of
  // the rows.
  for (int n = 1; n < kClassNodeCount; ++n) {
    const auto node = static_cast<TClassNode>(n);
    QTreeWidgetItem* parentItem = node >= TClassNode::MainChart && node <= TClassNode::Continuous
                                      ? fixedItems_[static_cast<int>(TClassNode::Behavior)]
                                      : root;
    fixedItems_[n] = new QTreeWidgetItem(parentItem);
  }
  for (int n = 0; n < kClassNodeCount; ++n) {
    // Qt opens a label editor only on items with this flag. Which gestures open it is a separate
    // matter, switched by SetReadOnly.
    fixedItems_[n]->setFlags(fixedItems_[n]->flags() | Qt::ItemIsEditable);
    fixed_[n] = std::make_unique<TTreeNodeItem>(fixedItems_[n]);
    fixed_[n]->Images = images_;
    fixed_[n]->SetText(ClassNodeText(static_cast<TClassNode>(n)));
    fixed_[n]->SetImageIndex(ClassNodeImage(static_cast<TClassNode>(n)));
  }
  root->setExpanded(true);
  fixedItems_[static_cast<int>(TClassNode::Behavior)]->setExpanded(true);
  resize(252, 294);
  tree_->setDragEnabled(true);
  tree_->setAcceptDrops(true);
  tree_->viewport()->setAcceptDrops(true);
  tree_->setDragDropMode(QAbstractItemView::DragDrop);
  // The hooks translate tree items into TClassSel, so the rules never handle widgets.
  tree_->DragStarted = [this](QTreeWidgetItem* item) {
    return item != nullptr && core_.StartDrag(SelOf(item));
  };
  tree_->DragEnded = [this] { core_.EndDrag(); };
  tree_->Accepts = [this](QTreeWidgetItem* target) {
    return core_.DropKindAt(SelOf(target)) != TClassDrop::None;
  };
  tree_->Dropped = [this](QTreeWidgetItem* target) {
    // A state of another class window is cut there first, into this window's step.
    auto* source = dynamic_cast<TwDClass*>(Bench().DragSource);
    // The callback lets the rules decide when the cut in the source window happens. It answers
    // null when the drag came from another kind of window or when the cut did not succeed.
    const bool taken = core_.Drop(SelOf(target), [source]() -> shell::TWinTemplCore* {
      return source != nullptr && source->Rules().CutIntoOpenStep() ? &source->Core() : nullptr;
    });
    // The window that took the change is the active one: Undo goes to it.
    if (taken) Raise();
  };
  core_.CloseOwnedEditors = [this] { CloseOwnedEditors(); };
  // Qt keeps override cursors on a stack, so each call with true needs one with false, or the wait
  // cursor stays.
  core_.ShowBusy = [](bool busy) {
    if (busy)
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QGuiApplication::restoreOverrideCursor();
  };
  // An empty pointer tells the rules that the user cancelled the choice.
  core_.ChooseSuperclass = [this]() -> core::TQXBPtr<model::TDevClass> {
    TwCExplor chooser(Bench().ProjectBase, core_.Class(), nullptr, {}, this);
    if (chooser.exec() != QDialog::Accepted) return {};
    return chooser.TakeSelectedClass();
  };
  if (auto* main = dynamic_cast<shell::TMainQX3W*>(bench.MainWindow))
    core_.Projects = main->ProjectCommands();
  // Reports the user's moves to the rules. Moves made by ShowSelection come from the rules and are
  // kept out by showing_.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (showing_ || item == nullptr) return;
    core_.Select(SelOf(item));
  });
  // The selection is set first, because Edit works on the selection held by the rules and not on
  // the clicked item.
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    core_.Select(SelOf(item));
    Edit(false);
  });
}

// Members go in reverse order of declaration: core_ before the node wrappers it works with, and
// these before the tree widget, which the base class deletes as a child.
TwDClass::~TwDClass() = default;

// The window is fitted last, since its size is measured from the rows the rules have just filled
// in. An exception from the rules passes to the caller and skips the fitting.
void TwDClass::OpenClass(core::TQXBase& base, core::TObjId id) {
  core_.OpenClass(base, id, this);
  FitToTree();
}

// ---- The tree as the rules see it ---------------------------------------------------------------

ITreeItemNode& TwDClass::Fixed(TClassNode node) { return *fixed_[static_cast<int>(node)]; }

// Appends a row and its wrapper together, so a wrapper's index in children_ is the Child number
// that SelOf and Item use. The returned node belongs to children_ and is valid until
// ClearChildren; adding further rows does not move it.
ITreeItemNode* TwDClass::AddChild(TClassNode group, const std::string& text, int image,
                                  bool inherited) {
  auto* item = new QTreeWidgetItem(fixedItems_[static_cast<int>(group)]);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  item->setText(0, ToQt(text));
  // An index outside the list, such as -1, gives an empty icon instead of failing. An inherited
  // element then still gets its arrow.
  const QIcon icon = image >= 0 && image < static_cast<int>(images_->size())
                         ? (*images_)[static_cast<std::size_t>(image)]
                         : QIcon();
  item->setIcon(0, inherited ? InheritedIcon(icon) : icon);
  if (inherited) item->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
  auto node = std::make_unique<TTreeNodeItem>(item);
  node->Images = images_;
  auto& list = children_[static_cast<int>(group)];
  list.push_back(std::move(node));
  return list.back().get();
}

// Removes the rows first and then their wrappers; a wrapper without an item has no row to remove.
// Pointers obtained from AddChild for this group are invalid afterwards.
void TwDClass::ClearChildren(TClassNode group) {
  for (auto& node : children_[static_cast<int>(group)])
    if (node->Item() != nullptr) node->DeleteNode();
  children_[static_cast<int>(group)].clear();
}

bool TwDClass::IsExpanded(TClassNode group) const {
  return fixedItems_[static_cast<int>(group)]->isExpanded();
}

void TwDClass::SetExpanded(TClassNode group, bool expanded) {
  fixedItems_[static_cast<int>(group)]->setExpanded(expanded);
}

// Refills the shared vector in place, so nodes holding images_ see the new list without being
// told. Icons that AddChild has already put on rows are copies and stay as they were.
void TwDClass::ResetImages() {
  images_->clear();
  for (int i = 0; i < static_cast<int>(std::size(kPictures)); ++i)
    images_->push_back(shell::WorkbenchIcon(kPictures[i]));
}

void TwDClass::SetCaption(const std::string& caption) { setWindowTitle(ToQt(caption)); }

// Falls back to the group's own row when the child cannot be found, so callers get a row even for
// a stale selection. With three children, Child 2 is the last one and Child 3 gives the group's
// row.
QTreeWidgetItem* TwDClass::Item(const TClassSel& sel) const {
  QTreeWidgetItem* fixed = fixedItems_[static_cast<int>(sel.Node)];
  if (sel.Child < 0) return fixed;
  const auto& list = children_[static_cast<int>(sel.Node)];
  if (sel.Child >= static_cast<int>(list.size())) return fixed;
  QTreeWidgetItem* item = list[static_cast<std::size_t>(sel.Child)]->Item();
  return item != nullptr ? item : fixed;
}

// setCurrentItem emits currentItemChanged before it returns. The flag keeps that signal from
// sending the selection back to the rules that asked for it.
void TwDClass::ShowSelection(const TClassSel& sel) {
  showing_ = true;
  tree_->setCurrentItem(Item(sel));
  showing_ = false;
}

// Governs only the gestures the view handles itself, a key or a second click. StartLabelEdit opens
// the editor directly and asks the rules instead.
void TwDClass::SetReadOnly(bool readOnly) {
  tree_->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::SelectedClicked);
}

// The inverse of Item: a group's row gives Child -1, its third child gives Child 2. Items are
// compared by address and not read; one found in neither list gives a default TClassSel.
TClassSel TwDClass::SelOf(QTreeWidgetItem* item) const {
  for (int n = 0; n < kClassNodeCount; ++n)
    if (fixedItems_[n] == item) return {static_cast<TClassNode>(n), -1};
  for (int n = 0; n < kClassNodeCount; ++n) {
    const auto& list = children_[n];
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i]->Item() == item) return {static_cast<TClassNode>(n), static_cast<int>(i)};
  }
  return {};
}

// ---- Commands -----------------------------------------------------------------------------------

void TwDClass::StartLabelEdit() {
  QTreeWidgetItem* item = tree_->currentItem();
  if (item == nullptr || !core_.LabelEditAllowed(SelOf(item))) return;
  // A slow second click on the selected line has opened the label editor already: F2 keeps it.
  if (!tree_->IsEditing()) tree_->editItem(item, 0);
  // Replaces the item's text in the editor with the refused one, once: clearing it lets the next
  // edit start from the item's own text. If the rules forbid editing, the method has returned
  // above and the text stays pending.
  if (!refusedLabel_.isEmpty()) {
    if (auto* line = tree_->findChild<QLineEdit*>()) line->setText(refusedLabel_);
    refusedLabel_.clear();
  }
}

bool TwDClass::Edit(bool justCreated) {
  const TClassSel sel = core_.Selection();
  // The root row stands for the class itself, whose name is edited in place. True is returned even
  // when editing is not permitted, so the request counts as handled.
  if (sel.Child < 0 && sel.Node == TClassNode::Class) {
    if (Bench().Commands.CanEdit()) StartLabelEdit();
    return true;
  }
  return core_.Edit(justCreated);
}

void TwDClass::EditAsText() {
  if (core_.EditAsText()) StartLabelEdit();
}

// Reached from the label delegate once its editor has closed. An accepted text shows when the
// rules refresh the element; a refusal without a SavedLabel simply leaves the old text.
bool TwDClass::LabelEdited(QTreeWidgetItem* item, const QString& text) {
  const TClassSel sel = SelOf(item);
  const bool ok = core_.ApplyLabel(sel, FromQt(text));
  if (!ok && !core_.SavedLabel.empty()) {
    // A refused declaration: the label editor opens again with it; Esc keeps the old text.
    refusedLabel_ = text;
    core_.SavedLabel.clear();
    // StartLabelEdit works on the current item, so the refused row is made current before the
    // message is posted. HandleMessage then opens the editor from the event loop.
    ShowSelection(sel);
    PostMessage(shell::WM_ENDTREEEDIT);
  }
  return ok;
}

void TwDClass::HandleMessage(int message, std::intptr_t) {
  if (message == shell::WM_ENDTREEEDIT) StartLabelEdit();
}

void TwDClass::Activated() {
  core_.Activated();
  // A refused text that has not yet been put into an editor is offered again when the window
  // becomes active.
  if (!refusedLabel_.isEmpty()) PostMessage(shell::WM_ENDTREEEDIT);
}

bool TwDClass::eventFilter(QObject* watched, QEvent* event) {
  // Enter on a row acts like a double-click. While a label is being edited the key is left alone,
  // so that it can end the edit.
  if (watched == tree_ && event->type() == QEvent::KeyPress &&
      !tree_->IsEditing()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Edit(false);
      return true;
    }
  }
  return TideWinTempl::eventFilter(watched, event);
}

void TwDClass::CloseOwnedEditors() {
  auto* main = dynamic_cast<shell::TMainQX3W*>(Bench().MainWindow);
  const model::TideDevClass* cls = core_.Class();
  if (main == nullptr || cls == nullptr) return;
  // subWindowList returns a copy, so closing windows inside the loop does not disturb it.
  for (QMdiSubWindow* sub : main->MdiArea()->subWindowList()) {
    auto* w = dynamic_cast<shell::TideWinTempl*>(sub->widget());
    if (w == nullptr || w == this) continue;
    core::TQXBObj* obj = w->Core().MainObject;
    // The owner stays nil for windows showing anything but a behaviour or a structure. A null
    // MainObject passes both casts as null and is sorted out by the test below.
    core::TObjId owner = core::NilObjId;
    if (auto* behaviour = dynamic_cast<model::TBehavior*>(obj)) owner = behaviour->Owner;
    if (auto* structure = dynamic_cast<model::TDevStr*>(obj)) owner = structure->Owner;
    // Ids are compared only within the same base, as equal ids in two bases need not mean the same
    // object.
    if (obj != nullptr && obj->Base() == cls->Base() && core::ObjIdEqual32(owner, cls->Id()))
      w->Close();
  }
}

// ---- Size and layout ----------------------------------------------------------------------------

void TwDClass::FitToTree() {
  // A place restored from the project's layout takes precedence over the fitted size.
  if (sizedByLayout_) return;
  // The layout is brought up to date first, so that the size hints below describe the present
  // rows.
  tree_->doItemsLayout();
  int rows = 0;
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if (!(*it)->isHidden() && (!(*it)->parent() || (*it)->parent()->isExpanded())) ++rows;
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Every row is taken to be as high as the first; 18 stands in when the tree gives no hint.
  const int rowHeight = tree_->sizeHintForRow(0) > 0 ? tree_->sizeHintForRow(0) : 18;
  // The wider of the longest row and the title counts. With rows 180 wide, a title of 200 and a
  // scroll bar of 17, the width is 204 + 17 + 2 = 223.
  const int width = std::max(tree_->ContentWidth(),
                             fontMetrics().horizontalAdvance(windowTitle()) + 4) +
                    extent + 2;
  // Room for a horizontal scroll bar is included: 12 rows of 18 with a scroll bar of 17 give 216 +
  // 17 + 2 = 235.
  const int height = rows * rowHeight + extent + 2;
  FitClient(QSize(width, height));
}

// The class is stored by name and not by id; LoadState looks the name up again in the open
// project.
void TwDClass::SaveState(platform::TIniFile& ini, const std::string& section) {
  ini.WriteString(section, "Type", kClassWindowType);
  ini.WriteString(section, "Class", core_.ClassName());
  SavePlace(ini, section, this);
}

void TwDClass::LoadState(const platform::TIniFile& ini, const std::string& section) {
  LoadPlace(ini, section, this, 180, 200);
  shell::TideBase& base = Bench().ProjectBase;
  const core::TObjId id =
      base.IsOpen() ? shell::TPrjOpt::FindClassId(base, ini.ReadString(section, "Class", ""))
                    : core::NilObjId;
  // With no open project or no class of that name the window closes itself, as it would have
  // nothing to show.
  if (core::IsNilObjId(id)) {
    Close();
    return;
  }
  // Must be set before OpenClass, which ends in FitToTree and would otherwise overwrite the place
  // just loaded.
  sizedByLayout_ = true;
  OpenClass(base, id);
}

TwDClass* TwDClass::Restore(shell::TMainQX3W& main, shell::TWorkbench& bench,
                            IEditorWindows* windows, const platform::TIniFile& ini,
                            const std::string& section) {
  shell::TideBase& base = bench.ProjectBase;
  // The class is looked up before a window is created, so a layout naming a vanished class leaves
  // nothing to clean up.
  if (!base.IsOpen() ||
      core::IsNilObjId(shell::TPrjOpt::FindClassId(base, ini.ReadString(section, "Class", ""))))
    return nullptr;
  auto* window = new TwDClass(bench, windows);
  // The window gets its MDI frame before loading, so the saved place is applied to a hosted window
  // and the handler below has a frame to close.
  main.AddChild(window);
  try {
    window->LoadState(ini, section);
  } catch (const std::exception&) {
    if (QWidget* frame = window->parentWidget()) frame->close();
    return nullptr;
  }
  return window;
}

}  // namespace editors

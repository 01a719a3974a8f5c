// The library window and the class chooser.
#include "editors/ui/lib_win.h"

#include <QBrush>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "shell/core/ide_messages.h"
#include "shell/core/project_commands.h"
#include "shell/ui/icons.h"
#include "shell/ui/drag_run.h"
#include "shell/ui/qt_services.h"

namespace editors {

namespace {

// A class's own icon, or the picture `fallback` when it has none (or none that can be read).
QIcon IconOf(const std::vector<std::uint8_t>& bytes, const char* fallback) {
  QPixmap pm;
  if (!bytes.empty() && pm.loadFromData(bytes.data(), static_cast<uint>(bytes.size())))
    return QIcon(pm);
  return shell::WorkbenchIcon(fallback);
}

// The hourglass while a class is imported or exported; restored on every exit.
struct TWaitCursor {
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  // Qt keeps override cursors on a stack, so a copy would restore once too often.
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The library's tree: a drag of a class puts it into the workbench's DragObject for the drag.
class TLibTree final : public QTreeWidget {
 public:
  explicit TLibTree(TwLib* owner) : owner_(owner) {}

 protected:
  // The class itself travels through the workbench's DragObject, not through the mime data.
  // EndClassDrag runs as soon as RunDrag returns, so the drop must have been handled by then.
  void startDrag(Qt::DropActions) override {
    owner_->BeginClassDrag(currentItem());
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The empty payload only marks the format, which the drop handlers test for.
    mime->setData(kClassMimeType, QByteArray());
    drag->setMimeData(mime);
    shell::RunDrag(*drag, Qt::CopyAction);
    owner_->EndClassDrag();
  }

 private:
  TwLib* owner_;
};

}  // namespace

// ---- The library window -------------------------------------------------------------------------

TwLib::TwLib(shell::TWorkbench& bench, QWidget* parent)
    : shell::TideWinTempl(bench, parent), tree_(new TLibTree(this)) {
  setWindowIcon(shell::WorkbenchIcon("LIBICO"));
  tree_->setHeaderHidden(true);
  tree_->setDragEnabled(true);
  tree_->setRootIsDecorated(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
  setAcceptDrops(true);
  // The tree fills the whole window, so it must refuse drops itself for the drag events to reach
  // the window's handlers.
  tree_->setAcceptDrops(false);
  resize(435, 119);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { ShowHelpOn(item); });
}

// The workbench may still point at the class held in dragged_, which is about to go away with the
// window.
TwLib::~TwLib() { EndClassDrag(); }

void TwLib::OpenLibrary(core::TQXBase* lib) {
  lib_ = lib;
  BuildTree();
}

// Rebuilds the class list and the tree together, because each item stores an index into classes_.
// Without a library both are left empty and the caption is not touched.
void TwLib::BuildTree() {
  tree_->clear();
  classes_.clear();
  if (lib_ == nullptr) return;
  setWindowTitle(shell::ToQt(LibraryCaption(*lib_)));
  // Classes are listed only for a library that is a tQXP with a class list; otherwise the tree
  // stays empty.
  if (auto* libModel = dynamic_cast<model::tQXP*>(lib_); libModel != nullptr && libModel->CL)
    classes_ = ListClasses(*lib_, *libModel->CL);
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    auto* item = new QTreeWidgetItem(tree_, QStringList(shell::ToQt(classes_[i].Name)));
    item->setIcon(0, IconOf(classes_[i].Icon, "TDEVICO"));
    item->setData(0, Qt::UserRole, static_cast<int>(i));
  }
  // The height of the first item stands for all rows; an empty tree passes 0.
  const int row = tree_->topLevelItemCount() > 0
                      ? tree_->visualItemRect(tree_->topLevelItem(0)).height()
                      : 0;
  const int h = LibraryClientHeight(tree_->topLevelItemCount(), row);
  // Wide enough for the caption and the longest class name.
  int w = fontMetrics().horizontalAdvance(windowTitle()) + 60;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    w = std::max(w, tree_->visualItemRect(tree_->topLevelItem(i)).right() + 30);
  // The window is at least 200 wide, so a short caption and short names do not make it too narrow.
  FitClient(QSize(std::max(200, w), h));
}

void TwLib::Reload() { BuildTree(); }

// Switches off the add, insert, delete, undo and edit commands while this window is the active
// one.
void TwLib::Activated() {
  auto& c = Bench().Commands;
  c.SetCanAdd(false);
  c.SetCanIns(false);
  c.SetCanDel(false);
  c.SetCanUndo(false);
  c.SetCanEdit(false);
}

void TwLib::ShowHelpOn(QTreeWidgetItem* item) {
  if (item == nullptr || lib_ == nullptr || Bench().Help == nullptr) return;
  const int i = item->data(0, Qt::UserRole).toInt();
  // Guards the lookup against an index that does not fit the current list.
  if (i < 0 || i >= static_cast<int>(classes_.size())) return;
  const std::string home = Bench().Config != nullptr ? Bench().Config->HomeDir : std::string();
  if (auto target = ClassHelp(*lib_, home, classes_[static_cast<std::size_t>(i)].Name))
    Bench().Help->ShowHelp(target->File, target->Topic);
}

// Loads the class and keeps it in dragged_ for the length of the drag; the workbench only gets a
// raw pointer to it. draggingFromSelf_ lets AcceptsDrop tell a drag that began in this window from
// one that came from elsewhere.
void TwLib::BeginClassDrag(QTreeWidgetItem* item) {
  if (item == nullptr || lib_ == nullptr) return;
  const int i = item->data(0, Qt::UserRole).toInt();
  if (i < 0 || i >= static_cast<int>(classes_.size())) return;
  const TClassEntry& e = classes_[static_cast<std::size_t>(i)];
  dragged_ = core::LoadQXBObj<model::TDevClass>(e.Base, e.Id);
  Bench().DragObject = dragged_.get();
  Bench().DragSource = this;
  draggingFromSelf_ = true;
}

// May be called more than once: after a drag and again from the destructor. The workbench's
// pointers are cleared only if they still refer to this window's class, so a drag begun elsewhere
// is left alone. They are cleared before dragged_ lets go of the object.
void TwLib::EndClassDrag() {
  if (draggingFromSelf_ && Bench().DragObject == dragged_.get()) {
    Bench().DragObject = nullptr;
    Bench().DragSource = nullptr;
  }
  draggingFromSelf_ = false;
  dragged_ = {};
}

bool TwLib::AcceptsDrop() {
  return lib_ != nullptr && LibraryAcceptsDrop(*lib_, draggingFromSelf_, Bench().DragObject);
}

// Exports the dragged class into this library and returns whether that was done. The casts let
// through only a TDevClass going into a TqxlBase; for other objects the result is false and
// nothing is written.
bool TwLib::DropDragged() {
  if (!AcceptsDrop()) return false;
  auto* cls = dynamic_cast<model::TDevClass*>(Bench().DragObject);
  auto* lib = dynamic_cast<model::TqxlBase*>(lib_);
  if (cls == nullptr || lib == nullptr) return false;
  bool done = false;
  try {
    // Lives inside the try block, so the normal cursor is back before the handler shows its error
    // box.
    TWaitCursor wait;
    done = Bench().ProjectBase.ExportClassToLibrary(*cls, *lib);
  } catch (const std::exception& e) {
    // The drop is an event of the window: its error ends in a box, never past the event loop.
    shell::ReportCommandError(e, Bench(),
                              "Class " + cls->Name->Value + " was not exported to library " +
                                  std::filesystem::path(lib->FileName()).stem().string());
    return false;
  }
  // Posts a message instead of rebuilding the tree here, in the middle of the drop event.
  if (done) PostMessage(shell::WM_RELOAD);
  return done;
}

void TwLib::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(kClassMimeType) && AcceptsDrop())
    event->acceptProposedAction();
  else
    event->ignore();
}

// Tests again on each move, as Qt asks for an answer to moves separately from the one given on
// entering.
void TwLib::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(kClassMimeType) && AcceptsDrop())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TwLib::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasFormat(kClassMimeType)) return;
  // The action is accepted only after the export succeeded, so a refused or failed drop is not
  // reported as done.
  if (DropDragged()) event->acceptProposedAction();
}

void TwLib::SaveState(platform::TIniFile& ini, const std::string& section) {
  ini.WriteString(section, "Type", "winLib");
  // An empty name stands for no library; LoadState reads it that way.
  ini.WriteString(section, "Lib", lib_ != nullptr ? lib_->FileName() : std::string());
  SavePlace(ini, section, this);
}

void TwLib::LoadState(const platform::TIniFile& ini, const std::string& section) {
  LoadPlace(ini, section, this, 180, 200);
  core::TQXBase* lib = nullptr;
  const std::string name = ini.ReadString(section, "Lib", "");
  // The library is opened through the project base, so without an open project it is not looked
  // for.
  if (!name.empty() && Bench().ProjectBase.IsOpen()) lib = Bench().ProjectBase.OpenExternalBase(name);
  // A window without its library has nothing to show. It asks to be closed by a message, so that
  // it is not closed while its state is still being loaded.
  if (lib != nullptr)
    OpenLibrary(lib);
  else
    PostMessage(shell::WM_CLOSE);
}

// ---- The class chooser --------------------------------------------------------------------------

TwCExplor::TwCExplor(model::TqxlBase& project, const model::TDevClass* forClass,
                     model::TDevClass* container, TChooserHooks hooks, QWidget* parent)
    : QDialog(parent), project_(project), hooks_(std::move(hooks)), tree_(new QTreeWidget),
      ok_(new QPushButton("OK")) {
  setWindowTitle(kChooserCaption);
  resize(238, 283);
  tree_->setHeaderHidden(true);
  auto* cancel = new QPushButton("Cancel");
  auto* help = new QPushButton("Help");
  ok_->setEnabled(false);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);

  // Must be complete before the tree is filled, and must not change afterwards: the items store
  // the addresses of entries inside it.
  content_ = CollectChooserContent(project_, forClass, container);
  auto addClass = [this](QTreeWidgetItem* parent, const TClassEntry& e) {
    auto* item = new QTreeWidgetItem(parent, QStringList(shell::ToQt(e.Name)));
    item->setIcon(0, IconOf(e.Icon, "UMLCLASS"));
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&e)));
    // A class that cannot be chosen stays visible in gray, with the reason as its tooltip;
    // SelectionChanged keeps OK disabled for it.
    if (!e.Selectable) {
      item->setToolTip(0, shell::ToQt(e.Refusal));
      item->setForeground(0, QBrush(Qt::gray));
    }
  };
  // These four top nodes get no entry address, so EntryOf returns null for them. The two "new"
  // nodes are kept as members and recognised by pointer.
  auto* libs = new QTreeWidgetItem(tree_, QStringList(kNodeLibraries));
  auto* own = new QTreeWidgetItem(tree_, QStringList(kNodeProject));
  newClass_ = new QTreeWidgetItem(tree_, QStringList(kNodeNewClass));
  newContinuous_ = new QTreeWidgetItem(tree_, QStringList(kNodeNewContinuous));
  libs->setIcon(0, shell::WorkbenchIcon("LIBICO"));
  own->setIcon(0, shell::WorkbenchIcon("PRJICO"));
  newClass_->setIcon(0, shell::WorkbenchIcon("UMLCLASS"));
  newContinuous_->setIcon(0, shell::WorkbenchIcon("UMLCLASS"));
  for (const TLibraryEntry& lib : content_.Libraries) {
    auto* node = new QTreeWidgetItem(libs, QStringList(shell::ToQt(lib.Name)));
    node->setIcon(0, shell::WorkbenchIcon("LIBICO"));
    for (const TClassEntry& e : lib.Classes) addClass(node, e);
  }
  for (const TClassEntry& e : content_.Project) addClass(own, e);
  own->setExpanded(true);
  // Wide enough that no entry is cut short, the libraries' classes included for when their
  // nodes are opened.
  const QFontMetrics fm(tree_->font());
  const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize);
  int widest = 0;
  // Walks closed nodes too. At depth 1, with an indentation of 20, an icon of 16 and a text of
  // 100, an item needs 20 * 2 + 16 + 12 + 100 = 168 pixels.
  std::function<void(QTreeWidgetItem*, int)> measure = [&](QTreeWidgetItem* item, int depth) {
    widest = std::max(widest, tree_->indentation() * (depth + 1) + icon + 12 +
                                  fm.horizontalAdvance(item->text(0)));
    for (int i = 0; i < item->childCount(); ++i) measure(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) measure(tree_->topLevelItem(i), 0);
  // Adds the frame on both sides and room for a vertical scroll bar, which would otherwise cover
  // the longest names.
  const int treeWidth =
      widest + 2 * tree_->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QMargins m = layout->contentsMargins();
  const int need = treeWidth + layout->spacing() + buttons->sizeHint().width() + m.left() + m.right();
  // The window only grows here; short names leave the width set above.
  if (need > width()) resize(need, height());

  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    const TClassEntry* e = EntryOf(item);
    // Only class entries react. The "new" nodes have no entry and need the OK button, and a
    // refused class is stopped by the disabled OK.
    if (e != nullptr && ok_->isEnabled()) Accept();
  });
  connect(ok_, &QPushButton::clicked, this, [this] { Accept(); });
  // Cancel ends with 2 and a choice with 1, while Escape gives QDialog's 0. A caller must
  // therefore compare the result with 1 and not merely test it for non-zero.
  connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
}

// Turns the address stored in an item back into its entry; null for no item and for nodes that
// carry none.
const TClassEntry* TwCExplor::EntryOf(QTreeWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  const QVariant v = item->data(0, Qt::UserRole);
  if (!v.isValid()) return nullptr;
  return reinterpret_cast<const TClassEntry*>(v.value<quintptr>());
}

// Searches all levels for the exact text and returns the first match, so of two classes with the
// same name in different libraries only one is found.
QTreeWidgetItem* TwCExplor::FindNode(const QString& text) const {
  const auto found = tree_->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

void TwCExplor::SelectionChanged() {
  QTreeWidgetItem* item = tree_->currentItem();
  const TClassEntry* e = EntryOf(item);
  bool enable = e != nullptr && e->Selectable;
  // A "new" node can be chosen only if the caller supplied the hook that creates the class.
  if (item == newClass_) enable = static_cast<bool>(hooks_.NewClass);
  if (item == newContinuous_) enable = static_cast<bool>(hooks_.NewContinuousClass);
  ok_->setEnabled(enable);
}

void TwCExplor::Accept() {
  QTreeWidgetItem* item = tree_->currentItem();
  // The enabled state of OK carries the checks made in SelectionChanged: past this line the entry
  // is selectable, or the hook of the "new" node is set.
  if (item == nullptr || !ok_->isEnabled()) return;
  if (item == newClass_) {
    selected_ = hooks_.NewClass();
  } else if (item == newContinuous_) {
    selected_ = hooks_.NewContinuousClass();
  } else if (const TClassEntry* e = EntryOf(item)) {
    TWaitCursor wait;
    selected_ = TakeChosenClass(project_, *e);
  }
  // If no class came back, the dialog stays open for another choice.
  if (selected_) done(1);
}

}  // namespace editors

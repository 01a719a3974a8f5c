// The project manager's tree and commands.
#include "shell/ui/project_manager.h"

#include <QAction>
#include <QCloseEvent>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>
#include <QPixmap>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/store/qxbclass.h"
#include "model/classes/dc_obj.h"
#include "model/export/qxl_exp.h"
#include "model/records/qxp.h"
#include "model/services/ide_services.h"
#include "shell/core/project_commands.h"
#include "shell/ui/drag_run.h"
#include "shell/ui/icons.h"
#include "shell/ui/qt_services.h"

namespace shell {

namespace {

// Shows the open project as a two-level tree and turns menu, drag and in-place edits into calls on
// rules_. Reload builds the nodes from the project base and stores a group and a child position in
// each; Selected reads them back as the TPrjNode that rules_ and PrjManCommands work from. Nodes
// hold positions, not object ids, so the tree must be rebuilt once a list changes: adding and
// deleting call Reload, while edits made inside a node post WM_RELOAD. Commands act on the current
// item, so a new object is selected before Edit is called.
constexpr int kGroupRole = Qt::UserRole;
// The zero-based position in the group's list, or -1 on the group's own top node.
constexpr int kChildRole = Qt::UserRole + 1;

// The tree: a class dragged from it is dropped onto a library node; nothing is moved.
class TPrjTree final : public QTreeWidget {
 public:
  // TPrjMan's constructor fills these three; an empty CanDrop or Dropped means that no drop is
  // taken.
  std::function<bool(QTreeWidgetItem* dragged, QTreeWidgetItem* target)> CanDrop;
  std::function<void(QTreeWidgetItem* target)> Dropped;
  std::function<void(QTreeWidgetItem* dragged)> DragStarted;

 protected:
  // The item view's drag, run by the workbench's drag runner as every window's drag is.
  void startDrag(Qt::DropActions actions) override {
    // Runs before the drag itself, and also when nothing draggable is selected, so that an object
    // left from an earlier drag is let go in either case.
    if (DragStarted) DragStarted(currentItem());
    QModelIndexList indexes;
    // Reload clears the drag flag on all nodes but the children of Classes, so a drag begun
    // elsewhere ends here with an empty list.
    for (const QModelIndex& index : selectedIndexes())
      if (model()->flags(index) & Qt::ItemIsDragEnabled) indexes.push_back(index);
    if (indexes.isEmpty()) return;
    QMimeData* data = model()->mimeData(indexes);
    if (data == nullptr) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(data);
    RunDrag(*drag, actions);
  }
  // The item view's own drop rules are bypassed: what CanDrop refuses is ignored, and so is a drag
  // that began in another widget.
  void dragMoveEvent(QDragMoveEvent* event) override {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (event->source() == this && CanDrop && CanDrop(currentItem(), target))
      event->acceptProposedAction();
    else
      event->ignore();
  }
  void dropEvent(QDropEvent* event) override {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    // Accepting with IgnoreAction consumes the drop but tells the drag's source that nothing was
    // copied or moved. The base handler is not called, so no row is inserted in the tree.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (event->source() == this && CanDrop && CanDrop(currentItem(), target) && Dropped)
      Dropped(target);
  }
};

// The images of the six groups, their members' too; a class shows its own icon when it has one.
constexpr const char* kPrjGroupImages[] = {"UMLCLASS", "CONICO", "FPICO",
                                           "UMLITF",   "TREEICO", "LIBICO"};

// Falls back to the common class image when there is no class, no icon id, no stored picture,
// undecodable data or a failed load, so one bad icon cannot stop Reload from building the tree.
QIcon ClassIconOf(core::TQXBase& base, const model::TDevClass* cls) {
  if (cls != nullptr && !core::IsNilObjId(cls->Icon)) {
    try {
      auto icon = core::LoadQXBObj<core::TqxbIcon>(&base, cls->Icon);
      if (icon->HasIcon()) {
        const auto& block = icon->Data();
        QPixmap pm;
        if (pm.loadFromData(block.data(), static_cast<uint>(block.size()))) return QIcon(pm);
      }
    } catch (const std::exception&) {
      // A class icon that cannot be read is shown as any class.
    }
  }
  return WorkbenchIcon("UMLCLASS");
}

// The item must not be null; Reload sets the role on top nodes and children alike.
TPrjGroup GroupOf(const QTreeWidgetItem* item) {
  return static_cast<TPrjGroup>(item->data(0, kGroupRole).toInt());
}

}  // namespace

TPrjMan::TPrjMan(TWorkbench& bench, QWidget* parent)
    : TideWinTempl(bench, parent), rules_(bench, Core()), tree_(new TPrjTree), status_(new QLabel),
      menu_(new QMenu(this)) {
  Core().EditBase = &bench.ProjectBase;
  setWindowIcon(WorkbenchIcon("prjico"));
  tree_->setHeaderHidden(true);
  tree_->setDragEnabled(true);
  tree_->setAcceptDrops(true);
  tree_->setDragDropMode(QAbstractItemView::DragDrop);
  // The default action is a copy because the dragged class stays in the project.
  tree_->setDefaultDropAction(Qt::CopyAction);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Double click is left out of the edit triggers, as it runs the Edit command below. These
  // triggers work only on nodes that Reload made editable.
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  // The cast holds because the initializer list creates tree_ as a TPrjTree.
  auto* tree = static_cast<TPrjTree*>(tree_);
  // Both ends must be children, not top nodes: a class dragged onto a library. The name is
  // compared in upper case, so "SysLib" is refused as well.
  tree->CanDrop = [](QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
    return dragged != nullptr && target != nullptr && GroupOf(dragged) == TPrjGroup::Classes &&
           dragged->data(0, kChildRole).toInt() >= 0 && GroupOf(target) == TPrjGroup::Libraries &&
           target->data(0, kChildRole).toInt() >= 0 &&
           target->text(0).toUpper() != QStringLiteral("SYSLIB");
  };
  tree->Dropped = [this](QTreeWidgetItem* target) { ExportDraggedClass(target); };
  // dragged_ holds the object for as long as the bench's plain DragObject pointer refers to it;
  // both are reset at the start of each drag. The item passed in is the current one, so Selected
  // describes the same node.
  tree->DragStarted = [this](QTreeWidgetItem* item) {
    dragged_ = {};
    Bench().DragObject = nullptr;
    if (item == nullptr || GroupOf(item) != TPrjGroup::Classes) return;
    const std::optional<TPrjNode> node = Selected();
    if (!node || node->Child < 0) return;
    dragged_ = Bench().ProjectBase.GetObject(rules_.IdOf(*node), nullptr);
    Bench().DragObject = dragged_.get();
  };
  add_ = menu_->addAction("&Add", [this] { Add(); });
  insert_ = menu_->addAction("&Insert", [this] { Insert(); });
  delete_ = menu_->addAction("&Delete", [this] { Delete(false); });
  edit_ = menu_->addAction("&Edit", [this] { Edit(false); });
  // The node under the pointer becomes current first, because ContextMenu enables its items for
  // the selected node. A click on empty space keeps the selection.
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QTreeWidgetItem* item = tree_->itemAt(at)) tree_->setCurrentItem(item);
    ContextMenu()->popup(tree_->viewport()->mapToGlobal(at));
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { UpdateCommands(); });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { Edit(false); });
  // Qt emits this for changes of text, icon, flags or data alike. Reload blocks the tree's signals
  // while it fills the nodes, otherwise building the tree would run these renames.
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
    if (item->data(0, kChildRole).toInt() < 0) return;
    // A class's node edited in place: the class renamed, or the old name back.
    if (GroupOf(item) == TPrjGroup::Classes) {
      const TPrjNode node{TPrjGroup::Classes, item->data(0, kChildRole).toInt(), ""};
      rules_.RenameClass(node, FromQt(item->text(0)));
      // Posted, not called directly: Reload deletes the item whose signal is still being handled.
      // The rebuild also brings back the old name if the rename was refused.
      PostMessage(WM_RELOAD);
      return;
    }
    // A constant's node edited in place: its declaration applied, or the old text back.
    if (GroupOf(item) != TPrjGroup::Constants) return;
    const TPrjNode node{TPrjGroup::Constants, item->data(0, kChildRole).toInt(), ""};
    // An optional hook; Reload marks constants editable only when it is set.
    auto& apply = Bench().PrjEditors.ApplyConstantText;
    std::string error;
    if (apply && apply(rules_.IdOf(node), FromQt(item->text(0)), error)) {
      PostMessage(WM_RELOAD);
      return;
    }
    // A refusal without a text shows no box; the reload below then simply restores the
    // declaration.
    if (!error.empty())
      model::ShellServices().Messages->Show(error, FromQt(item->text(0)), platform::TMsgButtons::Ok,
                                            platform::TMsgIcon::Error);
    PostMessage(WM_RELOAD);
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
  auto* statusBar = new QStatusBar;
  statusBar->setSizeGripEnabled(false);
  statusBar->addWidget(status_, 1);
  layout->addWidget(statusBar);
  resize(206, 188);
  Reload();
}

// Measures the rows that show at present, so the expanded state must be set before the call.
void TPrjMan::FitToContents() {
  // Item rectangles are read below, so pending layout has to be done first.
  tree_->doItemsLayout();
  int rows = 0;
  int width = fontMetrics().horizontalAdvance(windowTitle()) + 90;  // the caption and its buttons
  for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
    const QTreeWidgetItem* item = *it;
    // Testing the direct parent is enough, since the tree is only two levels deep.
    if (item->isHidden() || (item->parent() != nullptr && !item->parent()->isExpanded())) continue;
    ++rows;
    width = std::max(width, tree_->visualItemRect(item).right() + 30);
  }
  const int rowHeight = tree_->sizeHintForRow(0) > 0 ? tree_->sizeHintForRow(0) : 18;
  const int statusHeight =
      status_->parentWidget() != nullptr ? status_->parentWidget()->sizeHint().height() : 20;
  // One spare row is added. Six closed groups with 18-pixel rows, a 20-pixel status bar and a
  // frame of 1 give 7 * 18 + 20 + 2 = 148 pixels.
  FitClient(QSize(width, (rows + 1) * rowHeight + statusHeight + 2 * tree_->frameWidth()));
}

// Returns a copy, so the node outlives a Reload that deletes the items, though its position may by
// then name another object.
std::optional<TPrjNode> TPrjMan::Selected() const {
  const QTreeWidgetItem* item = tree_->currentItem();
  if (item == nullptr) return std::nullopt;
  return TPrjNode{GroupOf(item), item->data(0, kChildRole).toInt(), FromQt(item->text(0))};
}

// Searches by the stored group, not by position, because a library project has no test bench node
// and Libraries moves up from index 5 to 4. A negative child gives the top node, one past the end
// gives null.
QTreeWidgetItem* TPrjMan::ItemOf(TPrjGroup group, int child) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = tree_->topLevelItem(i);
    if (GroupOf(top) != group) continue;
    if (child < 0) return top;
    return child < top->childCount() ? top->child(child) : nullptr;
  }
  return nullptr;
}

// Does nothing when the node no longer exists, as when Reload tries to restore a last child that
// was just deleted.
void TPrjMan::SelectNode(TPrjGroup group, int child) {
  if (QTreeWidgetItem* item = ItemOf(group, child)) tree_->setCurrentItem(item);
}

QMenu* TPrjMan::ContextMenu() {
  const std::optional<TPrjNode> node = Selected();
  // A null node stands for no selection; the second argument says that the project cannot be
  // written.
  const TPrjCommands c = PrjManCommands(node ? &*node : nullptr, !Bench().ProjectWritable());
  add_->setEnabled(c.CanAdd);
  insert_->setEnabled(c.CanIns);
  delete_->setEnabled(c.CanDel);
  edit_->setEnabled(c.CanEdit);
  return menu_;
}

void TPrjMan::UpdateCommands() {
  const std::optional<TPrjNode> node = Selected();
  const TPrjCommands c = PrjManCommands(node ? &*node : nullptr, !Bench().ProjectWritable());
  TCommandState& commands = Bench().Commands;
  // The tool button acts on the project, not on the tree: it follows the project, whichever
  // window is active.
  commands.SetEnabled(TCommand::AddCont, Bench().ProjectBase.IsOpen() && c.NewContinuous);
  // The other switches are the active window's: behind another window (one this window just
  // opened, or while its tree is rebuilt after a change made elsewhere) the manager leaves them
  // alone.
  if (!IsCurrent()) return;
  commands.SetCanAdd(c.CanAdd);
  commands.SetCanIns(c.CanIns);
  commands.SetCanDel(c.CanDel);
  commands.SetCanEdit(c.CanEdit);
  commands.SetCanUndo(Core().UndoOffered() >= 1);
  // "Edit as text" (F2) edits the node's text where the node takes it.
  const QTreeWidgetItem* item = tree_->currentItem();
  // Both conditions count: the rules allow a label edit for the kind of node, and the flag from
  // Reload allows it for this one, which a final class does not get.
  commands.SetEnabled(TCommand::EditAsText,
                      c.LabelEdit && item != nullptr && (item->flags() & Qt::ItemIsEditable));
}

// Only opens the editor on the node; the finished text arrives through the itemChanged handler in
// the constructor. The conditions are tested again here, so the call does not depend on the
// command having been disabled.
void TPrjMan::EditAsText() {
  QTreeWidgetItem* item = tree_->currentItem();
  const std::optional<TPrjNode> node = Selected();
  if (item == nullptr || !node || !PrjManCommands(&*node, !Bench().ProjectWritable()).LabelEdit ||
      !(item->flags() & Qt::ItemIsEditable))
    return;
  tree_->editItem(item, 0);
}

// UpdateCommands leaves the shared switches alone while another window is in front, so they catch
// up here.
void TPrjMan::Activated() { UpdateCommands(); }

// Tries three places in turn: the editors' hook, then this tree, then the main window. The ids to
// find are in the bench, not in the message, so passing the request on needs no parameters.
void TPrjMan::HandleMessage(int message, std::intptr_t) {
  if (message != WM_GOTOOBJECT) return;
  TWorkbench& bench = Bench();
  // Errors in opening a window are not the user's: the request is then only passed on.
  try {
    if (bench.PrjEditors.GotoObject &&
        bench.PrjEditors.GotoObject(bench.GotoObjectId, bench.GotoElementId))
      return;
  } catch (const std::exception&) {
  }
  // A global constant or function is selected here; anything else goes to the main window.
  for (const core::TObjId id : {bench.GotoElementId, bench.GotoObjectId}) {
    // The element is tried before the object that holds it; a nil id is skipped so that it cannot
    // match a node without an object.
    if (core::IsNilObjId(id)) continue;
    for (const TPrjGroup group : {TPrjGroup::Constants, TPrjGroup::Functions}) {
      QTreeWidgetItem* top = ItemOf(group, -1);
      for (int i = 0; top != nullptr && i < top->childCount(); ++i) {
        if (rules_.IdOf({group, i, ""}) != id) continue;
        // SelectObject also opens the editor when the match is a function.
        SelectObject(id);
        return;
      }
    }
  }
  if (bench.MainWindow != nullptr) bench.MainWindow->PostMessage(WM_GOTOOBJECT);
}

void TPrjMan::closeEvent(QCloseEvent* event) {
  // It goes with the project only.
  if (closable_)
    event->accept();
  else
    event->ignore();
}

// An index of -1 appends, any other is the zero-based position for the new object. Each path that
// creates something ends the same way: rebuild, expand, select, edit.
void TPrjMan::AddAt(int index) {
  const std::optional<TPrjNode> node = Selected();
  if (!node || !PrjManCommands(&*node, !Bench().ProjectWritable()).CanAdd) return;
  core::TObjId id = core::NilObjId;
  switch (node->Group) {
    case TPrjGroup::Classes: id = rules_.NewDeviceClass(index); break;
    case TPrjGroup::Constants: id = rules_.NewGlobalConstant(index); break;
    case TPrjGroup::Functions: id = rules_.NewGlobalFunction(index); break;
    case TPrjGroup::Libraries: {
      // Without a file chooser no library can be named, so the command ends quietly.
      if (Bench().Files == nullptr) return;
      TFileRequest request;
      request.Title = "Open";
      request.Filter = "Libraries (*.qxb)|*.QXB|All files (*.*)|*.*";
      request.InitialDir =
          std::filesystem::path(Bench().Config->ProjectFile).parent_path().string();
      request.InitialFile = "*.qxb";
      const std::optional<std::string> file = Bench().Files->ChooseFile(request);
      if (!file) return;
      id = rules_.AddLibrary(*file, index);
      break;
    }
    default: return;
  }
  // A nil id means nothing was created, so the tree and the selection stay as they are.
  if (core::IsNilObjId(id)) return;
  const TPrjGroup group = node->Group;
  Reload();
  QTreeWidgetItem* top = ItemOf(group, -1);
  if (top == nullptr) return;
  top->setExpanded(true);
  // Counted after the rebuild: appending to three children leaves four, so child 3 is selected,
  // while inserting at 2 selects child 2.
  const int child = index < 0 ? top->childCount() - 1 : index;
  SelectNode(group, child);
  // Edit reads the selection, so it has to follow SelectNode.
  Edit(true);
}

void TPrjMan::Add() { AddAt(-1); }

// Needs no selected node, unlike AddAt; the new class is looked for at the end of the class list.
void TPrjMan::AddContinuous() {
  if (!Bench().ProjectWritable()) return;
  const core::TObjId id = rules_.NewContinuousClass();
  if (core::IsNilObjId(id)) return;
  Reload();
  QTreeWidgetItem* top = ItemOf(TPrjGroup::Classes, -1);
  // With no children the position below would be -1, which SelectNode takes as the top node.
  if (top == nullptr || top->childCount() == 0) return;
  top->setExpanded(true);
  SelectNode(TPrjGroup::Classes, top->childCount() - 1);
  Edit(true);
  // Then its behaviour "Equations_1", selected in the class window, opens in its own window.
  auto& open = Bench().PrjEditors.OpenClassBehaviour;
  if (!open) return;
  try {
    auto cls = core::LoadQXBObj<model::TideDevClass>(&Bench().ProjectBase, id);
    const core::TObjId behaviour = cls->GetContinuousIdByName("Equations_1");
    if (!core::IsNilObjId(behaviour)) open(id, behaviour);
  } catch (const std::exception&) {
    // The class stays; only its behaviour window does not open.
  }
}

// Requires a child: a top node's -1 would make AddAt append instead of insert.
void TPrjMan::Insert() {
  const std::optional<TPrjNode> node = Selected();
  if (node && node->Child >= 0) AddAt(node->Child);
}

bool TPrjMan::Delete(bool silent) {
  const std::optional<TPrjNode> node = Selected();
  if (!node || !PrjManCommands(&*node, !Bench().ProjectWritable()).CanDel) return false;
  const bool deleted = rules_.Delete(*node, silent);
  // Runs even when the deletion did not go through, so the tree matches the base either way.
  Reload();
  // Reload restores the old position, which now belongs to the next object: after child 1 of three
  // is deleted, position 1 holds the former child 2. Selecting the group keeps that neighbour from
  // being left selected.
  if (deleted) SelectNode(node->Group, -1);
  return deleted;
}

bool TPrjMan::Edit(bool justCreated) {
  const std::optional<TPrjNode> node = Selected();
  if (!node || !PrjManCommands(&*node).CanEdit) return false;
  const bool result = rules_.Edit(*node, justCreated);
  UpdateCommands();
  return result;
}

// Looks the id up group by group through rules_, since nodes store no ids. Libraries are not
// searched, and an unknown id changes nothing.
void TPrjMan::SelectObject(core::TObjId id) {
  for (const TPrjGroup group : {TPrjGroup::Classes, TPrjGroup::Constants, TPrjGroup::Functions}) {
    QTreeWidgetItem* top = ItemOf(group, -1);
    for (int i = 0; top != nullptr && i < top->childCount(); ++i) {
      if (rules_.IdOf({group, i, ""}) != id) continue;
      top->setExpanded(true);
      tree_->setCurrentItem(top->child(i));
      // Works on the item made current just above.
      if (group == TPrjGroup::Functions) Edit(false);
      return;
    }
  }
}

// The dragged class is still the current item when the drop arrives, so it is read from the
// selection. The library is passed by its node text, which Reload cut at the first '|'.
void TPrjMan::ExportDraggedClass(QTreeWidgetItem* target) {
  const std::optional<TPrjNode> node = Selected();
  if (!node || node->Group != TPrjGroup::Classes || node->Child < 0) return;
  rules_.ExportClassToLibrary(rules_.IdOf(*node), FromQt(target->text(0)));
}

bool TPrjMan::ExportProjectText(TProjectCommands& commands) {
  TWorkbench& bench = Bench();
  if (bench.Files == nullptr || !bench.ProjectBase.IsOpen()) return false;
  const std::filesystem::path project(bench.Config->ProjectFile);
  TFileRequest request;
  request.Title = kCaptionExport;
  request.Filter = "QXL-modules (*.qxl)|*.QXL|All files (*.*)|*.*";
  request.InitialDir = project.parent_path().string();
  // Works on a copy, as replace_extension changes the path in place: "pump.qxb" is offered as
  // "pump.qxl".
  request.InitialFile = std::filesystem::path(project).replace_extension(".qxl").string();
  request.Save = true;
  const std::optional<std::string> file = bench.Files->ChooseFile(request);
  // A cancelled chooser and an export refused by commands both return false, and no editor is
  // started.
  if (!file || !commands.Export(*file)) return false;
  // The user's editor shows the text, started with the file as its one argument (no shell).
  if (std::getenv("QX_BATCH") == nullptr) {
    // VISUAL comes first, then EDITOR, then xdg-open; a variable that is set but empty counts as
    // unset.
    const char* editor = std::getenv("VISUAL");
    if (editor == nullptr || *editor == '\0') editor = std::getenv("EDITOR");
    const QString program = editor != nullptr && *editor != '\0' ? QString::fromLocal8Bit(editor)
                                                                 : QStringLiteral("xdg-open");
    // The editor runs on its own, and its start does not affect the result: the text is already
    // written.
    QProcess::startDetached(program, {QString::fromStdString(*file)});
  }
  return true;
}

void TPrjMan::Reload() {
  // Expansion and selection are taken before clear(), which deletes the items that hold them.
  std::vector<bool> expanded;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    expanded.push_back(tree_->topLevelItem(i)->isExpanded());
  const std::optional<TPrjNode> selected = Selected();
  // Blocks itemChanged, which would start renames, and currentItemChanged too; that is why
  // UpdateCommands is called by hand at the end.
  const QSignalBlocker block(tree_);
  tree_->clear();
  auto& base = Bench().ProjectBase;
  const std::string file = std::filesystem::path(Bench().Config->ProjectFile).filename().string();
  // The title stops at the first dot, so "pump.v2.qxb" shows as "pump"; a name without a dot is
  // shown whole.
  setWindowTitle(ToQt("Project Manager - [" + file.substr(0, file.find('.')) + "]"));
  status_->clear();
  if (!base.IsOpen()) return;
  if (base.PrjH && base.PrjH->ReadOnly) status_->setText(QStringLiteral(" - ReadOnly !"));
  const bool library = base.PrjH && base.PrjH->IsLibrary;
  const bool labelEdit = static_cast<bool>(Bench().PrjEditors.ApplyConstantText);
  const bool writable = Bench().ProjectWritable();
  struct TTop {
    TPrjGroup group;
    core::TqxbList* list;
  };
  // The order here is the order on screen. Types and the test bench have no list and therefore get
  // no children.
  std::vector<TTop> tops = {{TPrjGroup::Classes, base.CL.get()},
                            {TPrjGroup::Constants, base.CNL.get()},
                            {TPrjGroup::Functions, base.FPL.get()},
                            {TPrjGroup::Types, nullptr}};
  if (!library) tops.push_back({TPrjGroup::TestBench, nullptr});
  tops.push_back({TPrjGroup::Libraries, base.LL.get()});
  for (std::size_t i = 0; i < tops.size(); ++i) {
    const TPrjGroup group = tops[i].group;
    // The group's number indexes both the texts and the images, so those arrays must stay in the
    // enum's order.
    auto* node = new QTreeWidgetItem(tree_, QStringList(kPrjGroupTexts[static_cast<int>(group)]));
    node->setIcon(0, WorkbenchIcon(kPrjGroupImages[static_cast<int>(group)]));
    node->setData(0, kGroupRole, static_cast<int>(group));
    node->setData(0, kChildRole, -1);
    node->setFlags(node->flags() & ~Qt::ItemIsDragEnabled);
    core::TqxbList* list = tops[i].list;
    // List items count from 1 and stored positions from 0, hence k - 1 below. A list with a nil id
    // is treated as empty.
    for (std::int32_t k = 1; list != nullptr && !core::IsNilObjId(list->Id()) && k <= list->Count();
         ++k) {
      core::TQXBPtr<core::TQXBObj> obj = list->GetItemObject(k);
      // Named objects show their name. A string entry shows the part before '|', so "MATH|rest"
      // gives "MATH"; anything else leaves the text empty.
      std::string text;
      if (auto* named = dynamic_cast<model::TNamedObject*>(obj.get()))
        text = named->Name->Value;
      else if (auto* entry = dynamic_cast<core::TqxbChStr*>(obj.get()))
        text = entry->Value().substr(0, entry->Value().find('|'));
      auto* child = new QTreeWidgetItem(node, QStringList(ToQt(text)));
      child->setData(0, kGroupRole, static_cast<int>(group));
      child->setData(0, kChildRole, k - 1);
      child->setIcon(0, group == TPrjGroup::Classes
                            ? ClassIconOf(base, dynamic_cast<model::TDevClass*>(obj.get()))
                            : WorkbenchIcon(kPrjGroupImages[static_cast<int>(group)]));
      Qt::ItemFlags flags = child->flags();
      if (group != TPrjGroup::Classes) flags &= ~Qt::ItemIsDragEnabled;
      if (group == TPrjGroup::Constants && labelEdit) flags |= Qt::ItemIsEditable;
      // A class of this project that is not final can be renamed over its node.
      if (group == TPrjGroup::Classes && writable) {
        const auto* cls = dynamic_cast<model::TDevClass*>(obj.get());
        // A class that belongs to another base is excluded, even if it is listed in this project.
        if (cls != nullptr && cls->Base() == &base && !cls->Final) flags |= Qt::ItemIsEditable;
      }
      child->setFlags(flags);
    }
    // Matched by position; on the first load the vector is empty and the groups keep their default
    // state.
    if (i < expanded.size()) node->setExpanded(expanded[i]);
  }
  if (selected) SelectNode(selected->Group, selected->Child);
  UpdateCommands();
}

}  // namespace shell

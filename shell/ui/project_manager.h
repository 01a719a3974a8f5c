// The project manager: the window that lives exactly as long as a project is open, showing the
// project's device classes, constants, functions and procedures, types, test bench and class
// libraries as a tree; its placement and the editor windows open beside it are the project's
// window layout. Its commands (the main window's Add, Insert, Delete and Edit, and the same in
// its context menu) follow the rules of shell/core/project_tree.h; a class dragged onto a used
// library is exported into it. Workbench shell windows, Qt 6.
#pragma once

#include <QTreeWidget>
#include <optional>

#include "shell/core/project_tree.h"
#include "shell/ui/ide_win_templ_ui.h"

class QLabel;
class QMenu;
class QAction;

namespace shell {

class TProjectCommands;

class TPrjMan final : public TideWinTempl {
 public:
  explicit TPrjMan(TWorkbench& bench, QWidget* parent = nullptr);
  // Rebuilds the tree from the project base, keeping which top nodes were expanded and the
  // selected node.
  void Reload() override;
  void Add() override;
  void Insert() override;
  bool Delete(bool silent) override;
  bool Edit(bool justCreated) override;
  // F2: the selected class's name, or constant's declaration, edited in place.
  void EditAsText() override;
  void SelectObject(core::TObjId id) override;
  void Activated() override;
  void HandleMessage(int message, std::intptr_t wParam) override;

  // The main window's "Export to QXL": the project as text into a chosen file (written, or
  // refused, by `commands`), then shown in the user's editor. False when nothing was written.
  bool ExportProjectText(TProjectCommands& commands);

  // Sizes the window to its tree and caption (a project without a saved layout opens so).
  void FitToContents();

  // The window refuses to close (it has no close box) until the project closes.
  void AllowClose() { closable_ = true; }

  QTreeWidget* Tree() const { return tree_; }
  // The status line under the tree: " - ReadOnly !" for a read-only project, else empty.
  QLabel* StatusText() const { return status_; }
  // The context menu with its items enabled for the selected node.
  QMenu* ContextMenu();
  TPrjManCore& Rules() { return rules_; }
  // The tool button "New continuous device class": the new class selected and its window open.
  void AddContinuous();
  // The selected node; none without a selection.
  std::optional<TPrjNode> Selected() const;
  // Selects the top node of `group` (child < 0) or its child.
  void SelectNode(TPrjGroup group, int child);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateCommands();
  void AddAt(int index);
  void ExportDraggedClass(QTreeWidgetItem* target);
  QTreeWidgetItem* ItemOf(TPrjGroup group, int child) const;
  TPrjManCore rules_;
  QTreeWidget* tree_;
  QLabel* status_;
  QMenu* menu_;
  QAction* add_;
  QAction* insert_;
  QAction* delete_;
  QAction* edit_;
  core::TQXBPtr<core::TQXBObj> dragged_;
  bool closable_ = false;  // the class a drag out of the tree carries
};

}  // namespace shell

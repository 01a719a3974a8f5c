// The project manager: the window that lives exactly as long as a project is open, showing the
// project's device classes, constants, functions and procedures, types, test bench and class
// libraries as a tree; its placement and the editor windows open beside it are the project's
// window layout. Workbench shell windows, Qt 6.
#pragma once

#include <QTreeWidget>

#include "shell/ui/ide_win_templ_ui.h"

namespace shell {

class TPrjMan final : public TideWinTempl {
 public:
  explicit TPrjMan(TWorkbench& bench, QWidget* parent = nullptr);
  // Rebuilds the tree from the project base, keeping which top nodes were expanded.
  void Reload() override;
  QTreeWidget* Tree() const { return tree_; }

 private:
  QTreeWidget* tree_;
};

}  // namespace shell

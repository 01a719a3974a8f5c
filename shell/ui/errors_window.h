// The error window "Errors detected": the records of a failed check as a tree, each with its
// element's text and image; a double click posts WM_GOTOOBJECT with the element at fault.
// Workbench shell windows, Qt 6 Widgets.
#pragma once

#include <QWidget>
#include <vector>

#include "shell/core/error_tree.h"
#include "shell/core/ide_glob.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace shell {

class TwErrors : public QWidget {
 public:
  TwErrors(TWorkbench& bench, QWidget* parent = nullptr);

  // Fills the tree from `errors` of `base` and sizes the window to its widest text.
  void ShowErrors(core::TQXBase& base, const model::TErrorList& errors);
  // The double click on `item`: the go-to target set and WM_GOTOOBJECT posted.
  void GoTo(QTreeWidgetItem* item);

  QTreeWidget* ETV;
  std::vector<TErrorRow> Rows;  // the tree's rows; item data holds the row's address

 private:
  void AddRow(const TErrorRow& row, QTreeWidgetItem* parent);

  TWorkbench& bench_;
  int formHeight_ = 240;  // the height the window keeps
};

// The picture of an image of the error tree (drawn here: the resources are ours to pick).
QIcon ErrorImageIcon(TErrorImage image);

}  // namespace shell

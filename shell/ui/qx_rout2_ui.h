// The grid, tree and list routines of shell/core/qx_rout2.h applied to the widgets: a row of a
// table widget deleted with its cells' objects, the tree node under a point, and the extent of
// a tree's visible nodes or a list's items (the size a printed tree or list takes). Workbench
// shell windows, Qt 6 Widgets.
#pragma once

#include <QRect>

class QListWidget;
class QPoint;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace shell {

// The grid rule of GridDeleteRow on a table widget whose first `fixedRows` rows are titles; a
// cell's object is its item's Qt::UserRole data.
void GridDeleteRow(QTableWidget& grid, int row, int fixedRows = 1);
// The first node, in the tree's item order, whose rectangle contains `p` (viewport
// coordinates); null when none.
QTreeWidgetItem* TreeNodeAtPoint(const QPoint& p, const QTreeWidget& tree);
// r := (0, 0, W, H) over the rectangles of the visible nodes (see ItemsExtent).
void TreeNodesExtent(const QTreeWidget& tree, QRect& r);
// r := the same over the rectangles of all items of the list.
void ListItemsExtent(const QListWidget& list, QRect& r);

}  // namespace shell

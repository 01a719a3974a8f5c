// The grid, tree and list routines on the widgets.
#include "shell/ui/qx_rout2_ui.h"

#include <QListWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <vector>

#include "shell/core/qx_rout2.h"

namespace shell {
namespace {

// Turns widget geometry into plain rectangles, lets the core routines pick or measure among them,
// and turns the answer back into a Qt type. The tree functions first flatten the tree into two
// parallel vectors, one of nodes and one of rectangles, so an index found in the second names the
// node in the first. Right and bottom edges here are x + width and y + height, one past the last
// pixel, unlike QRect::right() and bottom().
TRect ToRect(const QRect& q) { return {q.x(), q.y(), q.x() + q.width(), q.y() + q.height()}; }

QRect ToQt(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

// The tree's nodes in item order (depth first), with their rectangles; hidden nodes and those
// under a collapsed node are left out.
void VisibleNodes(const QTreeWidget& tree, QTreeWidgetItem* item,
                  std::vector<QTreeWidgetItem*>& nodes, std::vector<TRect>& rects) {
  if (item->isHidden()) return;
  nodes.push_back(item);
  rects.push_back(ToRect(tree.visualItemRect(item)));
  if (!item->isExpanded()) return;
  for (int i = 0; i < item->childCount(); ++i) VisibleNodes(tree, item->child(i), nodes, rects);
}

}  // namespace

void GridDeleteRow(QTableWidget& grid, int row, int fixedRows) {
  if (row < fixedRows || row >= grid.rowCount()) return;
  if (row == grid.rowCount() - 1) {
    for (int c = 0; c < grid.columnCount(); ++c) delete grid.takeItem(row, c);
    // The first row below the titles is emptied but kept when it is also the last: with fixedRows
    // 1 and 2 rows, row 1 loses its items and the count stays 2.
    if (row > fixedRows) grid.setRowCount(row);
    return;
  }
  grid.removeRow(row);
}

QTreeWidgetItem* TreeNodeAtPoint(const QPoint& p, const QTreeWidget& tree) {
  std::vector<QTreeWidgetItem*> nodes;
  std::vector<TRect> rects;
  for (int i = 0; i < tree.topLevelItemCount(); ++i)
    VisibleNodes(tree, tree.topLevelItem(i), nodes, rects);
  const int at = ItemAtPoint(rects, p.x(), p.y());
  return at < 0 ? nullptr : nodes[static_cast<std::size_t>(at)];
}

void TreeNodesExtent(const QTreeWidget& tree, QRect& r) {
  std::vector<QTreeWidgetItem*> nodes;
  std::vector<TRect> rects;
  for (int i = 0; i < tree.topLevelItemCount(); ++i)
    VisibleNodes(tree, tree.topLevelItem(i), nodes, rects);
  r = ToQt(ItemsExtent(rects));
}

void ListItemsExtent(const QListWidget& list, QRect& r) {
  std::vector<TRect> rects;
  for (int i = 0; i < list.count(); ++i) rects.push_back(ToRect(list.visualItemRect(list.item(i))));
  r = ToQt(ItemsExtent(rects));
}

}  // namespace shell

// Tree-view nodes for the tree objects.
#include "editors/ui/tree_node_item.h"

#include <QPixmap>

#include "shell/ui/qt_services.h"

namespace editors {
namespace {

// Bytes that Qt cannot decode leave the pixmap null, so the result is an empty icon and the slot
// in Images is still filled.
QIcon IconOf(const std::vector<std::uint8_t>& bytes) {
  QPixmap pm;
  pm.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
  return QIcon(pm);
}

}  // namespace

// Qt's destructor takes the item out of its tree and deletes its child items with it. The null
// pointer then turns later calls on this node into no-ops.
void TTreeNodeItem::DeleteNode() {
  delete item_;
  item_ = nullptr;
}

void TTreeNodeItem::SetText(const std::string& text) {
  if (item_ != nullptr) item_->setText(0, shell::ToQt(text));
}

std::string TTreeNodeItem::Text() const {
  return item_ != nullptr ? shell::FromQt(item_->text(0)) : std::string();
}

void TTreeNodeItem::SetImageIndex(int index) {
  if (item_ == nullptr) return;
  const bool valid = index >= 0 && index < static_cast<int>(Images->size());
  item_->setIcon(0, valid ? (*Images)[static_cast<std::size_t>(index)] : QIcon());
  // The index is kept as given, even when it is out of range and the icon was cleared.
  item_->setData(0, Qt::UserRole + 1, index);
}

int TTreeNodeItem::AppendImage(const std::vector<std::uint8_t>& icon) {
  Images->push_back(IconOf(icon));
  return static_cast<int>(Images->size()) - 1;
}

// Nodes hold their own QIcon, so one already showing this index keeps its picture until
// SetImageIndex runs again.
void TTreeNodeItem::ReplaceImage(int index, const std::vector<std::uint8_t>& icon) {
  if (index >= 0 && index < static_cast<int>(Images->size()))
    (*Images)[static_cast<std::size_t>(index)] = IconOf(icon);
}

}  // namespace editors

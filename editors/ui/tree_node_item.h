// A tree-view node as the tree objects see it: the text, the image and the removal of one
// QTreeWidgetItem, whose data (Qt::UserRole) points at the node's tree object. Editors windows,
// Qt 6 Widgets.
#pragma once

#include <QTreeWidgetItem>
#include <memory>

#include "editors/core/dc_tobj.h"

namespace editors {

class TTreeNodeItem final : public ITreeItemNode {
 public:
  explicit TTreeNodeItem(QTreeWidgetItem* item) : item_(item) {}

  void DeleteNode() override;
  void SetText(const std::string& text) override;
  std::string Text() const override;
  void SetImageIndex(int index) override;
  int AppendImage(const std::vector<std::uint8_t>& icon) override;
  void ReplaceImage(int index, const std::vector<std::uint8_t>& icon) override;

  QTreeWidgetItem* Item() const { return item_; }
  // The images of the tree view the item belongs to (shared by its nodes).
  std::shared_ptr<std::vector<QIcon>> Images = std::make_shared<std::vector<QIcon>>();

 private:
  QTreeWidgetItem* item_;  // null once deleted
};

}  // namespace editors

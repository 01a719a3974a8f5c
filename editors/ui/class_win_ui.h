// The class window: an MDI editor window whose tree shows one device class of the open project
// (TClassWinCore holds every rule; this is the tree widget over it), label editing of the class
// name and of variable declarations, and its place in the project's window layout. Editors
// windows, Qt 6 Widgets.
#pragma once

#include <QTreeWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "editors/core/class_win.h"
#include "editors/ui/tree_node_item.h"
#include "shell/ui/ide_win_templ_ui.h"

namespace shell {
class TMainQX3W;
}

namespace editors {

inline constexpr const char* kClassWindowType = "winClass";

// The tree view, telling whether its label editor is open and how wide its texts are. Its drags
// and drops go through the window: the payload stays in the workbench's DragObject.
class TClassTree final : public QTreeWidget {
 public:
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
  int ContentWidth() const { return sizeHintForColumn(0); }

  std::function<bool(QTreeWidgetItem* item)> DragStarted;  // true: the item is dragged
  std::function<void()> DragEnded;
  std::function<bool(QTreeWidgetItem* target)> Accepts;   // a drop there would be taken
  std::function<void(QTreeWidgetItem* target)> Dropped;

 protected:
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class TwDClass final : public shell::TideWinTempl, public IClassTreeView {
 public:
  TwDClass(shell::TWorkbench& bench, IEditorWindows* windows, QWidget* parent = nullptr);
  ~TwDClass() override;

  // Opens class `id` of `base`; raises when it cannot be had.
  void OpenClass(core::TQXBase& base, core::TObjId id);
  // A class window restored from layout section `section`, hosted by `main`; null (and nothing
  // left open) when the class named there no longer exists.
  static TwDClass* Restore(shell::TMainQX3W& main, shell::TWorkbench& bench,
                           IEditorWindows* windows, const platform::TIniFile& ini,
                           const std::string& section);

  TClassWinCore& Rules() { return core_; }
  TClassTree* Tree() const { return tree_; }
  QTreeWidgetItem* Item(const TClassSel& sel) const;

  // -- routed operations --
  void Add() override { core_.Add(); }
  void Insert() override { core_.Insert(); }
  bool Delete(bool silent) override { return core_.Delete(silent); }
  bool Edit(bool justCreated) override;
  void EditAsText() override;
  std::string LayoutType() const override { return kClassWindowType; }
  void SaveState(platform::TIniFile& ini, const std::string& section) override;
  void LoadState(const platform::TIniFile& ini, const std::string& section) override;
  void SelectObject(core::TObjId id) override { core_.SelectObject(id); }
  void Undo() override { core_.Undo(); }
  bool Copy() override { return core_.Copy(); }
  bool Cut() override { return core_.Cut(); }
  bool Paste() override { return core_.Paste(); }
  void Reload() override { core_.Rebuild(); }
  void HandleMessage(int message, std::intptr_t wParam) override;
  void Activated() override;

  // -- IClassTreeView --
  ITreeItemNode& Fixed(TClassNode node) override;
  ITreeItemNode* AddChild(TClassNode group, const std::string& text, int image,
                          bool inherited) override;
  void ClearChildren(TClassNode group) override;
  bool IsExpanded(TClassNode group) const override;
  void SetExpanded(TClassNode group, bool expanded) override;
  void ResetImages() override;
  void SetCaption(const std::string& caption) override;
  void ShowSelection(const TClassSel& sel) override;
  void SetReadOnly(bool readOnly) override;

  // A label typed into `item`: applied through the rules; true when it was accepted.
  bool LabelEdited(QTreeWidgetItem* item, const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TClassSel SelOf(QTreeWidgetItem* item) const;
  void StartLabelEdit();
  void FitToTree();
  // The editor windows of this class's behaviours and structure closed.
  void CloseOwnedEditors();

  TClassTree* tree_;
  std::array<QTreeWidgetItem*, kClassNodeCount> fixedItems_{};
  std::array<std::unique_ptr<TTreeNodeItem>, kClassNodeCount> fixed_;
  std::array<std::vector<std::unique_ptr<TTreeNodeItem>>, kClassNodeCount> children_;
  std::shared_ptr<std::vector<QIcon>> images_ = std::make_shared<std::vector<QIcon>>();
  TClassWinCore core_;
  bool showing_ = false;      // ShowSelection is moving the current item
  bool sizedByLayout_ = false;
  QString refusedLabel_;      // the declaration refused, offered again in the label editor
};

}  // namespace editors

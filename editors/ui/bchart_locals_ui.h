// The tree of a behaviour chart's local states and functions beside the chart's diagram: two
// roots, the labels of states edited in place, the Edit commands of the main window while it has
// the focus, and drags of a state. Editors widgets; the rules are TBChartLocals'.
#pragma once

#include <QPointer>
#include <QRect>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "core/store/qxbase.h"
#include "editors/core/bchart_locals.h"
#include "editors/ui/bchart_win_ui.h"

namespace editors {

class TBChartLocalsTree final : public QTreeWidget {
 public:
  // `owner` is the chart window: the target of WM_ENDTREEEDIT and the drag source.
  TBChartLocalsTree(TBChartLocals& logic, shell::TWorkbench& bench, shell::IMessageTarget* owner,
                    QWidget* parent = nullptr);

  // The items anew from the logic; the roots keep their expansion, the selection its place.
  void Fill();
  QTreeWidgetItem* StatesRoot() const { return statesRoot_; }
  QTreeWidgetItem* FunctionsRoot() const { return functionsRoot_; }
  // The item of tree position `sel`.
  QTreeWidgetItem* ItemAt(const TLocalsSel& sel) const;

  // The main window's Edit commands while the tree has the focus; each refills the tree.
  bool Add();
  bool Insert();
  bool Delete();
  bool Copy();
  bool Cut();
  bool Paste();
  bool Edit();
  // A function opens its editor; a state starts its label editor.
  bool EditAsText();
  // Starts the label editor on the selected state (nothing elsewhere).
  void EditLabel();
  // WM_ENDTREEEDIT: the label editor again, with the refused text.
  void EndTreeEdit();

  // The bounding box of every visible item: what the window fits itself to.
  QRect NodesExtent() const;

  // Told when the tree takes the focus (the window's TreeActive) and after every change.
  std::function<void()> OnActivated;
  std::function<void()> OnChanged;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void startDrag(Qt::DropActions actions) override;

 private:
  void SelectionChanged();
  void LabelEdited(QTreeWidgetItem* item);
  void Changed();

  TBChartLocals& logic_;
  shell::TWorkbench& bench_;
  shell::IMessageTarget* owner_;
  QTreeWidgetItem* statesRoot_;
  QTreeWidgetItem* functionsRoot_;
  bool labelEditing_ = false;
  bool filling_ = false;
  QString refusedText_;                    // the typed text of a refused label
  core::TQXBPtr<core::TQXBObj> dragged_;   // the state a drag carries
};

// The local tree as a chart window hosts it in its locals panel: filled with every build of the
// diagram, and given the main window's Edit commands while it has the focus (from entering the
// tree to the next press on the diagram).
class TBChartLocalsHost final : public QObject, public IBChartLocals {
 public:
  // A child of `window`; `windows` opens the variable and function editors (may be null).
  TBChartLocalsHost(TwBChart& window, IEditorWindows* windows);
  ~TBChartLocalsHost() override;

  void Attach(TwBChart& window, QWidget& panel) override;
  void Rebuilt() override;
  bool Active() const override { return active_ && tree_ != nullptr && tree_->isVisible(); }
  void Deactivate() override { active_ = false; }
  void Add() override {
    if (tree_ != nullptr) tree_->Add();
  }
  void Insert() override {
    if (tree_ != nullptr) tree_->Insert();
  }
  bool Delete(bool /*silent*/) override { return tree_ != nullptr && tree_->Delete(); }
  bool Edit(bool /*justCreated*/) override { return tree_ != nullptr && tree_->Edit(); }
  void EditAsText() override {
    if (tree_ != nullptr) tree_->EditAsText();
  }
  bool Copy() override { return tree_ != nullptr && tree_->Copy(); }
  bool Cut() override { return tree_ != nullptr && tree_->Cut(); }
  bool Paste() override { return tree_ != nullptr && tree_->Paste(); }
  void EndTreeEdit() override {
    if (tree_ != nullptr) tree_->EndTreeEdit();
  }

  TBChartLocalsTree* Tree() const { return tree_; }
  TBChartLocals& Logic() { return logic_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TwBChart& window_;
  TBChartLocals logic_;
  TBChartLocalsTree* tree_ = nullptr;
  QPointer<QWidget> view_;  // the diagram, whose presses end the tree's turn
  core::TObjId chartId_ = core::NilObjId;
  bool active_ = false;
};

}  // namespace editors

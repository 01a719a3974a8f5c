// The library window (the classes of one class library: help on a class, classes dragged out
// into structures, project classes dropped in to be exported) and the class chooser, the modal
// dialog "Choose a class" over the classes of every used library and of the project. Editors
// windows, Qt 6 Widgets, over the rules of editors/core/lib_win.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "editors/core/lib_win.h"
#include "editors/ui/window_place.h"
#include "shell/ui/ide_win_templ_ui.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace editors {

// The private drag type: the payload stays in the workbench's DragObject.
inline constexpr const char* kClassMimeType = "application/x-qx30-device-class";

class TwLib : public shell::TideWinTempl {
 public:
  explicit TwLib(shell::TWorkbench& bench, QWidget* parent = nullptr);
  ~TwLib() override;

  // Shows the classes of library base `lib` (opened through the project; not owned).
  void OpenLibrary(core::TQXBase* lib);
  core::TQXBase* Library() const { return lib_; }
  QTreeWidget* Tree() const { return tree_; }

  // Drops: whether the dragged object is taken here, and the drop itself (the export into the
  // library; the window reloads after a success).
  bool AcceptsDrop();
  bool DropDragged();
  // Help on the class of `item` (a double click).
  void ShowHelpOn(QTreeWidgetItem* item);
  // Starts a drag of the class of `item`: the workbench's DragObject holds it.
  void BeginClassDrag(QTreeWidgetItem* item);
  void EndClassDrag();

  bool Delete(bool) override { return false; }
  bool Edit(bool) override { return false; }
  std::string LayoutType() const override { return "winLib"; }
  void SaveState(platform::TIniFile& ini, const std::string& section) override;
  void LoadState(const platform::TIniFile& ini, const std::string& section) override;
  void Reload() override;
  void Activated() override;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildTree();

  QTreeWidget* tree_;
  core::TQXBase* lib_ = nullptr;
  std::vector<TClassEntry> classes_;
  bool draggingFromSelf_ = false;
  core::TQXBPtr<model::TDevClass> dragged_;
};

// The chooser's roads to a new class, given by the project manager.
struct TChooserHooks {
  std::function<core::TQXBPtr<model::TDevClass>()> NewClass;
  std::function<core::TQXBPtr<model::TDevClass>()> NewContinuousClass;
};

class TwCExplor : public QDialog {
 public:
  // `forClass`: a class whose superclass is chosen (left out); `container`: a class whose
  // structure gets an instance (classes that would make it contain itself cannot be picked).
  TwCExplor(model::TqxlBase& project, const model::TDevClass* forClass,
            model::TDevClass* container, TChooserHooks hooks, QWidget* parent = nullptr);

  // The class picked (a class of the project base); empty until OK.
  model::TDevClass* SelectedClass() const { return selected_.get(); }
  // The caller takes the picked class over.
  core::TQXBPtr<model::TDevClass> TakeSelectedClass() { return std::move(selected_); }
  QTreeWidget* Tree() const { return tree_; }
  QPushButton* OkButton() const { return ok_; }
  // The node of a class (under its library or "This project"), or of a top node, by its text.
  QTreeWidgetItem* FindNode(const QString& text) const;
  // OK: the selected node's class, imported when it is a library class.
  void Accept();

 private:
  void SelectionChanged();
  const TClassEntry* EntryOf(QTreeWidgetItem* item) const;

  model::TqxlBase& project_;
  TChooserHooks hooks_;
  TChooserContent content_;
  QTreeWidget* tree_;
  QPushButton* ok_;
  QTreeWidgetItem* newClass_ = nullptr;
  QTreeWidgetItem* newContinuous_ = nullptr;
  core::TQXBPtr<model::TDevClass> selected_;
};

}  // namespace editors

// The continuous-behaviour window: the equations one per line in a list, edited in place on
// their line through an edit box that keeps each template's fixed characters, and beside the
// list, on demand, the tree of the behaviour's local state variables and functions. The logic
// is TCFunCore's; the window shows it and forwards its input. Editors windows, Qt 6 Widgets.
#pragma once

#include <QLineEdit>
#include <functional>
#include <memory>
#include <string>

#include "editors/core/cb_win.h"
#include "editors/core/dc_tobj.h"
#include "shell/ui/ide_win_templ_ui.h"

class QListWidget;
class QMenu;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace editors {

class IInputQuery;
class TwCFun;

// The MIME type of a tree object dragged between the workbench's windows; the object itself is
// the workbench's DragObject.
inline constexpr const char* kTreeObjectMime = "application/x-qx30-tree-object";

// The in-place line editor: Enter and Escape end the edit, keys that would change a template's
// fixed characters are dropped.
class TEquationEdit final : public QLineEdit {
 public:
  explicit TEquationEdit(TwCFun& window, QWidget* parent);
  char Kind = 0;  // the kind of the line edited; 0 when no edit runs

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TwCFun& window_;
};

class TwCFun final : public shell::TideWinTempl {
 public:
  // `ctx` gives the dialogs of the local variables and functions.
  TwCFun(shell::TWorkbench& bench, const TTreeContext& ctx, QWidget* parent = nullptr);
  ~TwCFun() override;

  // Opens behaviour `id` of the project; false (nothing shown) when it cannot be had.
  bool OpenBehavior(core::TObjId id, bool readOnly);
  TCFunCore& Logic() { return *logic_; }

  // -- the routed operations --------------------------------------------------------------------
  void Add() override;
  void Insert() override;
  bool Delete(bool silent) override;
  bool Edit(bool justCreated) override;
  void EditAsText() override;
  std::string LayoutType() const override { return "winCFun"; }
  void SaveState(platform::TIniFile& ini, const std::string& section) override;
  void LoadState(const platform::TIniFile& ini, const std::string& section) override;
  bool Copy() override;
  bool Cut() override;
  bool Paste() override;
  void SelectObject(core::TObjId id) override;
  void Reload() override;
  void HandleMessage(int message, std::intptr_t wParam) override;
  void Activated() override;

  // -- commands of the buttons and the menu -----------------------------------------------------
  // A new line of `kind` appended (or inserted before the selected line) and its edit begun.
  void NewLine(char kind, bool insert);
  // The selected line's edit begun (a double click).
  void EditSelectedLine();
  void Rename();
  void EditComment();
  void FindVariables();
  void ShowTree(bool show);
  // The tree (true) or the list has the Edit commands.
  void SetTreeActive(bool active) { treeActive_ = active; }

  // The input box of the rename; the window's own when not set.
  void SetInput(IInputQuery* input) { input_ = input; }

  // -- parts, for the tests ---------------------------------------------------------------------
  QListWidget* List() const { return list_; }
  TEquationEdit* LineEdit() const { return edit_; }
  QTreeWidget* Tree() const { return tree_; }
  QMenu* PopupMenu() const { return menu_; }
  QToolButton* NameButton() const { return btName_; }
  QToolButton* TreeButton() const { return btLVF_; }
  QToolButton* DiffButton() const { return btDQ_; }
  QToolButton* AlgButton() const { return btAQ_; }
  QToolButton* FormulaButton() const { return btFormula_; }
  QToolButton* FindButton() const { return btFind_; }

  // The window as large as its caption, tool bar and lines need (inside the main window's area
  // once it has its frame there).
  void FitToContents();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TEquationEdit;
  void FillView();
  void UpdateButtons();
  void BeginLineEdit(int caret);
  void EndLineEdit(bool accept);
  int SelectedLine() const;
  // The selected tree node: (function list, index); index -1 for a root, -2 for none.
  std::pair<bool, int> SelectedNode() const;
  void AddLocal(bool insert);

  // The label of the selected local variable edited in place.
  void EditLabel();
  void LabelEdited(QTreeWidgetItem* item);

  TTreeContext ctx_;
  std::unique_ptr<TCFunCore> logic_;
  std::string oldText_;  // a label's text before a refused declaration; empty when none
  bool labelEditing_ = false;
  std::unique_ptr<IInputQuery> ownInput_;
  IInputQuery* input_ = nullptr;
  bool treeActive_ = false;
  bool stateExpanded_ = true, funExpanded_ = true;

  QToolButton *btName_, *btComment_, *btLVF_, *btDQ_, *btAQ_, *btFormula_, *btFind_;
  QSplitter* splitter_;
  QTreeWidget* tree_;
  QTreeWidgetItem *stateRoot_, *funRoot_;
  QListWidget* list_;
  TEquationEdit* edit_;
  QMenu* menu_;
  QAction *cmAdd_, *cmInsert_, *cmDelete_, *cmEdit_, *cmName_, *cmComment_, *cmLVF_;
};

// The window of behaviour `id`: the open one raised (its controller), else a new one made an
// MDI child of `mdiHost` through `addChild`. Null when the behaviour cannot be opened.
TwCFun* OpenCFunWindow(shell::TWorkbench& bench, const TTreeContext& ctx, core::TObjId id,
                       bool readOnly, const std::function<void(QWidget*)>& addChild);

}  // namespace editors

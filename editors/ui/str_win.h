// The structure window: one class's structure diagram in a diagram view with a vertical tool
// bar, an in-place edit box for renaming and a context menu over instances. The mouse, the keys
// and the tools go to the window's logic (TDiagramController); the records to its document.
// The test bench window derives from it. Editors windows, Qt 6 Widgets.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

#include "editors/core/diagram_controller.h"
#include "editors/core/str_win.h"
#include "editors/ui/diagram_view.h"
#include "editors/ui/lib_win.h"
#include "shell/ui/ide_win_templ_ui.h"

class QAction;
class QButtonGroup;
class QDialog;
class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace editors {

// The tool buttons, in tool-bar order.
enum class TStrTool : int { Choose, NewIn, NewOut, NewDev, Link, AddPoint, DelPoint };

class TwStr : public shell::TideWinTempl, private IStructureModel {
 public:
  explicit TwStr(shell::TWorkbench& bench, QWidget* parent = nullptr);
  ~TwStr() override;

  // Shows the structure of `doc` with `mode` (Opened: the window is sized to the diagram;
  // Rebuilt: it keeps its size; a tool mode starts that tool).
  virtual void OpenStructure(std::unique_ptr<IStructureDocument> doc, TStrMode mode);
  IStructureDocument* Document() const { return doc_.get(); }
  TDiagramView* View() const { return view_; }
  TDiagramController& Controller() { return *controller_; }
  QToolButton* ToolButton(TStrTool tool) const;
  QLineEdit* NameEdit() const { return edit_; }
  QMenu* InstanceMenu() const { return menu_; }
  // The instance menu's items.
  enum class TMenuItem : int { Name, Parameters, Structure, Class, Position };
  QAction* MenuItem(TMenuItem item) const;
  // Enables the items for the selected instance (as the menu pops up).
  void PrepareInstanceMenu();
  // Runs a modal dialog of the window (the parameters and position dialogs); its result.
  // Tests answer it.
  std::function<int(QDialog&)> RunDialog;
  // The bottom of the lowest tool button: the diagram area is at least this high.
  virtual int DiagramTop() const { return 178; }
  // The height of the tool bar above the diagram (the test bench's); none here.
  virtual int TopBarHeight() const { return 0; }

  // The new-instance tool asks for a class (the class chooser); true when one was picked and
  // handed to the document.
  std::function<bool()> ChooseInstanceClass;
  // Opens the document of a class by name (a restored layout); null when there is none.
  std::function<std::unique_ptr<IStructureDocument>(const std::string& className)> Opener;

  // Tools.
  void UseTool(TStrTool tool);

  // A class dragged from a tree window (the workbench's DragObject) that this structure can hold
  // (it would not contain itself): the view follows the whole drag.
  bool AcceptsClass();
  // Over diagram point (x, y): taken on the frame's free area only.
  bool AcceptsClassDrop(int x, int y);
  // The drop: a library class is imported, then a new instance of it placed at (x, y).
  bool DropClass(int x, int y);

  // Template operations.
  bool Delete(bool silent) override;
  bool Edit(bool justCreated) override;
  void EditAsText() override;
  std::string LayoutType() const override { return "winStructure"; }
  void SaveState(platform::TIniFile& ini, const std::string& section) override;
  void LoadState(const platform::TIniFile& ini, const std::string& section) override;
  void MoveSelection(int key) override;
  // The multiple selection's instances aligned to the first selected, one undo step.
  void AlignSelection(shell::THorzAlign horz, shell::TVertAlign vert) override;
  // The window's newest step (the template's and the logic's Undo are one).
  void Undo() override;
  void PrintContents(QPainter& painter) override;
  void Reload() override;
  void HandleMessage(int message, std::intptr_t wParam) override;
  void Activated() override;
  void Deactivated() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  virtual void BuildDiagram();
  // After every handled event: cursor, element list, repaint, tool buttons and commands.
  virtual void Sync();
  // The window's extra tool bar goes above the diagram (the test bench's).
  QVBoxLayout* OuterLayout() const { return outer_; }

  std::unique_ptr<IStructureDocument> doc_;

  // Opens an undo step of the window; the diagram's logic learns of it (IStructureModel).
  void BeginUndoStep() override;

 private:
  // IStructureModel: steps and reloads are the window's, records the document's.
  std::unique_ptr<TstrDevInst> NewDeviceInstance(int x, int y, int w, int h) override;
  std::unique_ptr<TstrLink> NewLink(TstrItfComp* pin) override;
  bool NewPort(TStrMode mode, int side, double disp) override;
  void ClassChanged() override;
  void PostReload() override;
  std::string ObjectName(TideGElement* element) override;
  void DeleteObject(TideGElement* element) override;
  bool CheckNewName(const std::string& name) override;
  void StoreName(TideName* label, const std::string& name) override;
  void EditPort(TstrItfComp* pin) override;
  void OpenInstance(TstrDevInst* instance) override;

  void StartNameEdit();
  void FitWindow();
  // The instance menu's Parameters, Class and Position.
  void EditParameters();
  void OpenInstanceClass();
  void EditPosition();
  // Watches the shown class: a change elsewhere reloads the window, a deletion closes it.
  class TClassViewer;

  QVBoxLayout* outer_;
  QWidget* panel_;
  QButtonGroup* tools_;
  QScrollArea* scroll_;
  TDiagramView* view_;
  std::unique_ptr<TDiagramController> controller_;
  QLineEdit* edit_;
  QMenu* menu_;
  QAction* menuItems_[5] = {};
  core::TQXBPtr<core::TQXBObj> shownClass_;
  std::unique_ptr<TClassViewer> viewer_;
  bool reloadPosted_ = false;   // the viewer's reload is on its way
  QString ownCaption_;          // the caption the last build gave; empty while it gave none
  bool undoneInPlace_ = false;  // the reload posted by the last undo has nothing to do
  QPoint menuPoint_;            // where the instance menu popped up, on the screen
  std::size_t shownElements_ = 0;
  bool active_ = false;
};

// The class chooser for the new-instance tool of `window` (whose document is a
// TStructureDocument): the class picked goes to the document; classes that would make the
// structure contain itself cannot be picked.
void UseClassChooser(TwStr& window, model::TqxlBase& project, TChooserHooks hooks);

}  // namespace editors

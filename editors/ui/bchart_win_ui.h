// The behaviour-chart window: one chart's diagram in a diagram view with the tool column at the
// left, the element command bar on top, the in-place editor of node names, the three pop-up
// menus, and beside the diagram a panel that hosts the chart's local tree on demand. The mouse
// goes to the window's logic (TBChartController), the records to its document (TBChartDoc); the
// element commands to whoever the window is given (IBChartCommands). Prints its chart scaled to
// one page. Editors windows, Qt 6 Widgets.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "editors/core/bchart_ctrl.h"
#include "editors/core/bchart_win.h"
#include "editors/ui/diagram_view.h"
#include "shell/ui/ide_win_templ_ui.h"

class QAction;
class QButtonGroup;
class QLineEdit;
class QMenu;
class QPrinter;
class QScrollArea;
class QSplitter;
class QToolButton;

namespace editors {

// The tools of the left column, in column order; NodeName is no tool but a command.
enum class TBChartTool : int { Choose, Node, Trans, AddPoint, DelPoint, NodeName };

// The layout type of the window.
inline constexpr const char* kBChartWindowType = "winBChart";

class TwBChart;

// What shows the chart's local variables and functions in the window's locals panel: it is
// attached once, told after every build of the diagram, and asked whether it has the focus
// (the main window's Edit commands then go to it).
class IBChartLocals {
 public:
  virtual ~IBChartLocals() = default;
  virtual void Attach(TwBChart& window, QWidget& panel) = 0;
  virtual void Rebuilt() = 0;
  virtual bool Active() const = 0;
  // A press on the diagram takes the focus from the tree.
  virtual void Deactivate() {}
  // The template operations while the tree is active.
  virtual void Add() {}
  virtual void Insert() {}
  virtual bool Delete(bool /*silent*/) { return false; }
  virtual bool Edit(bool /*justCreated*/) { return false; }
  virtual void EditAsText() {}
  virtual bool Copy() { return false; }
  virtual bool Cut() { return false; }
  virtual bool Paste() { return false; }
  // Selects the item of local element `id`; false when there is none.
  virtual bool SelectObject(core::TObjId /*id*/) { return false; }
  // The tree ends an in-place label edit (WM_ENDTREEEDIT).
  virtual void EndTreeEdit() {}
};

class TwBChart final : public shell::TideWinTempl, private IBChartWindow {
 public:
  explicit TwBChart(shell::TWorkbench& bench, QWidget* parent = nullptr);
  ~TwBChart() override;

  // Opens chart `id` of the project (read-only as asked, or for a final class) and builds the
  // diagram; false (nothing shown) when it cannot be had or another window edits it.
  bool OpenChart(core::TObjId id, bool readOnly);
  TBChartDoc* Document() const { return doc_.get(); }
  TBChartController* Controller() const { return ctrl_.get(); }
  TDiagramView* View() const { return view_; }
  QToolButton* ToolButton(TBChartTool tool) const;
  QToolButton* CommandButton(TBChartCommand command) const;
  QToolButton* LocalsButton() const { return btLVF_; }
  QLineEdit* NameEdit() const { return edit_; }
  QMenu* DiagramMenu() const { return pm_; }
  QMenu* NodeMenu() const { return pmn_; }
  QMenu* TransitionMenu() const { return pmt_; }
  // The menu the last right press opened (null when none).
  QMenu* LastMenu() const { return lastMenu_; }
  // The panel beside the diagram that hosts the local tree; hidden until shown.
  QWidget* LocalsPanel() const { return locals_; }
  void ShowLocals(bool show);

  // Hosted parts (not owned).
  void SetCommands(IBChartCommands* commands) { commands_ = commands; }
  void SetLocals(IBChartLocals* locals);
  // Runs an element command through the hosted commands (nothing without them).
  void RunCommand(TBChartCommand command);
  // Menus open at the pointer unless this is false (the tests look at LastMenu instead).
  bool PopupMenus = true;

  void UseTool(TBChartTool tool);

  // Prints the chart on one page of `printer` (scaled to it); false when it cannot.
  bool Print(QPrinter& printer);
  // Prints the chart into PDF file `path`.
  bool PrintToPdf(const QString& path);

  // A behaviour dragged from a tree window (the workbench's DragObject) over diagram point
  // (x, y), and its drop.
  bool AcceptsDrop(int x, int y);
  bool DropBehaviour(int x, int y);

  // Template operations.
  void Add() override;
  void Insert() override;
  bool Delete(bool silent) override;
  bool Copy() override;
  bool Cut() override;
  bool Paste() override;
  bool Edit(bool justCreated) override;
  void EditAsText() override;
  std::string LayoutType() const override { return kBChartWindowType; }
  void SaveState(platform::TIniFile& ini, const std::string& section) override;
  void LoadState(const platform::TIniFile& ini, const std::string& section) override;
  void ApplyFont(const QFont& font) override;
  void MoveSelection(int key) override;
  // The multiple selection's nodes aligned to the first selected, one undo step.
  void AlignSelection(shell::THorzAlign horz, shell::TVertAlign vert) override;
  void SelectObject(core::TObjId id) override;
  void PrintContents(QPainter& painter) override;
  void Undo() override;
  void Reload() override;
  void HandleMessage(int message, std::intptr_t wParam) override;
  void Activated() override;
  void Deactivated() override;

  // The chart `section` of a saved layout names: its id, nil when the window was read-only or
  // the class or chart is gone.
  static core::TObjId LoadChartId(shell::TWorkbench& bench, const platform::TIniFile& ini,
                                  const std::string& section);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // IBChartWindow.
  void BeginUndoStep() override;
  void ChartChanged() override;

  // The local tree has the focus: the template operations are its.
  bool TreeActive() const;
  void BuildDiagram();
  // After every handled event: cursor, element list, repaint, buttons, commands.
  void Sync();
  void FitWindow();
  void StartNameEdit();
  void PopupAt(QMenu* menu, const QPoint& global);

  std::unique_ptr<TBChartDoc> doc_;
  std::unique_ptr<TBChartController> ctrl_;
  core::TQXBPtr<core::TQXBObj> chart_;  // the shared instance this window controls
  shell::TideWinWatch classWatch_{*this};       // the chart's class
  shell::TideWinWatch superChartWatch_{*this};  // the superclass's chart it extends
  IBChartCommands* commands_ = nullptr;
  IBChartLocals* localsHost_ = nullptr;
  bool active_ = false;
  bool layoutRestored_ = false;
  bool sizedToDiagram_ = false;  // the window took the diagram's size when it opened
  std::size_t shownElements_ = 0;

  QWidget* bar_;
  QWidget* tools_;
  QButtonGroup* toolGroup_;
  QToolButton* btNodeName_;
  QToolButton* btLVF_;
  QSplitter* splitter_;
  QWidget* locals_;
  QScrollArea* scroll_;
  TDiagramView* view_;
  QLineEdit* edit_;
  QMenu* pm_;
  QMenu* pmn_;
  QMenu* pmt_;
  QMenu* lastMenu_ = nullptr;
  QAction* cmDelSel_;
  QAction* cmLVF_;
  QAction* cmBChartName_;
  QAction* cmNodename_;
  QAction* cmAddpoint_;
  QAction* cmDelPoint_;
  std::vector<std::pair<TBChartCommand, QToolButton*>> commandButtons_;
  std::vector<std::pair<TBChartCommand, QAction*>> commandActions_;
};

// The window of chart `id`: the open one raised (the chart's controller), else a new one handed
// to `addChild` (the main window's MDI area). Null when the chart cannot be opened.
TwBChart* OpenBChartWindow(shell::TWorkbench& bench, core::TObjId id, bool readOnly,
                           const std::function<void(QWidget*)>& addChild);

}  // namespace editors

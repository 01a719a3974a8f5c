// The workbench's main window: the MDI frame with the menu and tool panel of every command, the
// status bar of hints, the 500 ms Save timer; it follows the command state, routes the Edit
// group, the arrows and Print to the active editor window, hosts the error window and receives
// the main window's messages. Workbench shell windows, Qt 6 Widgets.
//
// How later parts plug in: SetCommandHandler gives a command its work (New, Build, ...);
// SetMessageHandler a posted message of the main window its handler (WM_MODELDONE, ...);
// AddChild hosts an editor window as an MDI child.
#pragma once

#include <memory>

#include <QMainWindow>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "shell/core/project_commands.h"
#include "shell/core/commands.h"
#include "shell/core/ide_glob.h"
#include "shell/core/shell_seams.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolButton;

namespace shell {

class TElidedLabel;
class TideWinTempl;
class TwErrors;
class TUiScript;

// The application title: captions of the main window and of the single-instance message.
inline constexpr const char* kApplicationTitle = "Hybrid Systems Workbench";
inline constexpr const char* kMsgAlreadyExecuted = "Program already executed";
inline constexpr const char* kMsgNoLockFile =
    "The workbench cannot start: it cannot make its lock file in the temporary folder";

class TMainQX3W : public QMainWindow, public IMessageTarget, public IErrorWindowHost {
 public:
  // Made as the program block makes it: number formats, keyword table, list ownership, project
  // commands off. `script` answers the print dialog in tests; null for a person.
  TMainQX3W(TWorkbench& bench, TUiScript* script);
  ~TMainQX3W() override;

  // The start-up proper (the configuration exists): placement, recent projects, caption, the
  // clean-up of temporary databases, the last project (or the command line's) opened.
  void StartUp();

  QAction* Action(TCommand command) const { return actions_[static_cast<std::size_t>(command)]; }
  QToolButton* Button(TCommand command) const;
  QWidget* ToolPanel() const { return panel_; }
  // The status bar's standing line: what keeps Build off, empty when nothing does.
  QLabel* BuildNeedLabel() const { return buildNeed_; }
  // The status bar's line of the model run ("Model running", then the model's last line of
  // output): as much as the bar holds, the whole line in its tool tip when it is cut.
  TElidedLabel* RunStatusLabel() const { return runStatus_; }
  void ShowRunStatus(const QString& text);
  QMdiArea* MdiArea() const { return mdi_; }
  TwErrors* ErrorWindow() const { return errors_; }
  // The active editor window; null when the active child is none or no editor.
  TideWinTempl* ActiveEditor() const;

  // Hosts `window` as an MDI child (deleted when closed) and shows it.
  QMdiSubWindow* AddChild(QWidget* window);
  void SetCommandHandler(TCommand command, std::function<void()> handler);
  void SetMessageHandler(int message, std::function<void(std::intptr_t)> handler);
  // Fills the Reopen menu from the history ("1: path").
  void FillReopenMenu();
  // Applies the configured font to every child.
  void ApplyFontToAll();
  // Runs the command as its menu item would.
  void Trigger(TCommand command);

  // IMessageTarget
  void PostMessage(int message, std::intptr_t wParam = 0) override;
  // IErrorWindowHost
  void CloseErrorWindow() override;
  void ShowErrors(core::TQXBase& base, model::TErrorList errors) override;

  bool Closing = false;  // this instance refused to run: close and destroy do no work
  // The project roads (New, Open, Close, ...); null before the window has built them.
  TProjectCommands* ProjectCommands() { return projects_.get(); }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildCommands();
  void BuildToolPanel();
  void PlaceArrows();
  void UpdateCommand(TCommand command);
  void RouteEdit(TCommand command);
  void DefaultHandlers();
  void CheckProjectCommand();
  void PrintCommand();

  // The project commands (main_window_project.cpp).
  void ProjectCommandHandlers();
  void ShowProjectCaption();
  // After New: the test bench window (through the project editors) 10 pixels right of the
  // project manager.
  void ShowTestBenchBesideProjectManager();
  // The project's editor windows and its project manager closed and deleted at once, nothing
  // written (the caller saves the layout first when it is wanted).
  void DropProjectWindows(const std::vector<TideWinTempl*>& editors);
  std::unique_ptr<TProjectCommands> projects_;
  // The project manager of the open project; null when none.
  class TPrjMan* projectManager_ = nullptr;

  TWorkbench& bench_;
  TUiScript* script_;
  QMdiArea* mdi_;
  QWidget* panel_;
  QTimer* timer_;
  QLabel* buildNeed_;
  TElidedLabel* runStatus_;
  QMenu* reopen_ = nullptr;
  TwErrors* errors_ = nullptr;
  model::TErrorList shownErrors_;  // the records the error window shows
  std::array<QAction*, kCommandCount> actions_{};
  std::array<QToolButton*, kCommandCount> buttons_{};
  std::map<TCommand, std::function<void()>> handlers_;
  std::map<int, std::function<void(std::intptr_t)>> messageHandlers_;
  TideWinTempl* lastActive_ = nullptr;
  bool dying_ = false;  // the window is being destroyed
  // The context of the connections and subscriptions whose slots use this window's members:
  // released first when the window goes, so that none runs while its children are destroyed.
  std::unique_ptr<QObject> alive_ = std::make_unique<QObject>();
};

}  // namespace shell

// The workbench's main window.
#include "shell/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>

#include "core/lang/qx_lex.h"
#include "core/store/qxbclass.h"
#include "model/classes/ide_temp.h"
#include "model/services/model_switches.h"
#include "platform/process.h"
#include "shell/core/project_session.h"
#include "shell/ui/elided_label.h"
#include "shell/ui/errors_window.h"
#include "shell/ui/icons.h"
#include "shell/ui/ide_win_templ_ui.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/ui_script.h"

namespace shell {
namespace {

using C = TCommand;

// Gives the key code MoveSelection expects: Up 38, Down 40, Left 37. The default stands for Right
// (39), so any command that is not an arrow would also come back as 39; RouteEdit calls this for
// the four arrows only.
int VirtualKeyOf(TCommand c) {
  switch (c) {
    case C::Up: return 38;
    case C::Down: return 40;
    case C::Left: return 37;
    default: return 39;
  }
}

}  // namespace

TMainQX3W::TMainQX3W(TWorkbench& bench, TUiScript* script) : bench_(bench), script_(script) {
  // With the C locale as the default, Qt formats and reads numbers with a decimal point, as in
  // 1.5, whatever the regional settings of the system are.
  QLocale::setDefault(QLocale::c());
  core::TScaner::LoadKeywords("QXLKW");
  core::TScaner::SetQuoteChar('"');
  core::TqxbList::PushOwnsItems(true);
  bench_.MainWindow = this;
  bench_.ErrorWindows = this;
  setWindowTitle(kApplicationTitle);
  setWindowIcon(WorkbenchIcon("qx30"));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  panel_ = new QWidget(central);
  panel_->setFixedHeight(32);
  panel_->installEventFilter(this);
  layout->addWidget(panel_);
  mdi_ = new QMdiArea(central);
  // A closed window hands the focus (and the maximised state) back to the one before it.
  mdi_->setActivationOrder(QMdiArea::ActivationHistoryOrder);
  layout->addWidget(mdi_, 1);
  setCentralWidget(central);
  statusBar()->setSizeGripEnabled(true);
  // A hint shown in the status bar covers this line for as long as it is shown.
  buildNeed_ = new QLabel(statusBar());
  buildNeed_->setObjectName("buildNeed");
  statusBar()->addWidget(buildNeed_);
  // The model run's line takes the rest of the bar and is cut to it, never the window widened.
  runStatus_ = new TElidedLabel(statusBar());
  runStatus_->setObjectName("runStatus");
  statusBar()->addWidget(runStatus_, 1);

  // The order matters: the tool buttons take their default action from actions_, which
  // BuildCommands fills, and UpdateCommand needs the actions and the buttons in place to show a
  // command's state.
  BuildCommands();
  BuildToolPanel();
  DefaultHandlers();
  // The workbench may outlive the window.
  bench_.Commands.Subscribe([this, alive = QPointer<QObject>(alive_.get())](TCommand c) {
    if (alive) UpdateCommand(c);
  });
  // Brings every action and button in line with the command state as it stands now; from here on
  // the subscription above does so for one command at a time.
  for (std::size_t i = 0; i < kCommandCount; ++i) UpdateCommand(static_cast<TCommand>(i));

  // Hands the command switches from one editor to the next: the old one is told first, then
  // CanMove is turned off, and only then does the new one set what it allows. Reversing this would
  // wipe the switches the new editor had just set. A child that is no editor counts as none, so
  // the old editor is still deactivated.
  connect(mdi_, &QMdiArea::subWindowActivated, alive_.get(), [this](QMdiSubWindow* sub) {
    TideWinTempl* now = sub != nullptr ? dynamic_cast<TideWinTempl*>(sub->widget()) : nullptr;
    // The area may signal the same editor again; without this test its Deactivated and Activated
    // would run though nothing changed.
    if (now == lastActive_) return;
    if (lastActive_ != nullptr) {
      lastActive_->Deactivated();
      bench_.Commands.SetCanMove(false);
    }
    // Recorded before Activated runs, so that an activation signalled from inside it is compared
    // with the new editor and not the old one.
    lastActive_ = now;
    if (now != nullptr) now->Activated();
  });
  timer_ = new QTimer(this);
  timer_->setInterval(500);
  connect(timer_, &QTimer::timeout, this, [this] { bench_.UpdateSaveCommand(); });
  timer_->start();
  resize(800, 560);
}

TMainQX3W::~TMainQX3W() {
  // The children go after this body: the slots that use this window's members are cut off
  // first, and the commands they switch on their way out are no longer shown.
  alive_.reset();
  // Makes UpdateCommand return at once, whoever calls it, since the actions and buttons it touches
  // are about to be destroyed.
  dying_ = true;
  // The children outlive this class's part of the window: the area and its frames would still
  // signal (activation, destruction) into slots that use this window's members.
  timer_->stop();
  panel_->removeEventFilter(this);
  mdi_->disconnect(this);
  for (QMdiSubWindow* sub : mdi_->subWindowList()) sub->disconnect(this);
  // Cleared only while they still point here: another window may have registered itself since, and
  // its registration must stay.
  if (bench_.MainWindow == this) bench_.MainWindow = nullptr;
  if (bench_.ErrorWindows == this) bench_.ErrorWindows = nullptr;
}

// Builds one action per command from the command table and files it under its menu. The index in
// actions_ is the command's value and the index in menus is the TMenu value, so both enumerations
// have to stay dense and start at zero.
void TMainQX3W::BuildCommands() {
  std::array<QMenu*, 6> menus{};
  for (int m = 0; m < 6; ++m) {
    const TMenuInfo& info = MenuInfo(static_cast<TMenu>(m));
    menus[m] = menuBar()->addMenu(info.Caption);
    menus[m]->setObjectName(info.Name);
    menus[m]->menuAction()->setStatusTip(info.Hint);
  }
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const TCommandInfo& info = CommandInfo(static_cast<TCommand>(i));
    // The texts fall back on one another: a command without a menu caption, name or hint takes
    // those of its tool button, and one without a button hint shows its caption as tool tip.
    auto* a = new QAction(*info.Caption ? info.Caption : info.ButtonHint, this);
    a->setObjectName(*info.Name ? info.Name : info.Button);
    a->setStatusTip(*info.Hint ? info.Hint : info.ButtonHint);
    a->setToolTip(*info.ButtonHint ? info.ButtonHint : info.Caption);
    if (*info.Shortcut) a->setShortcut(QKeySequence(info.Shortcut));
    connect(a, &QAction::triggered, this, [this, id = info.Id] { Trigger(id); });
    actions_[i] = a;
    // TMenu::None has no slot in menus. The action is added to the window itself instead, because
    // a Qt shortcut works only for an action that belongs to some widget.
    if (info.Menu == TMenu::None) {
      addAction(a);
      continue;
    }
    QMenu* menu = menus[static_cast<int>(info.Menu)];
    if (info.SeparatorBefore) menu->addSeparator();
    // Reopen is a submenu, not a plain item. Its menuAction replaces the action made above, so
    // that enabling or disabling the command greys the whole submenu; the plain action is deleted
    // and its Trigger connection goes with it.
    if (info.Id == C::Reopen) {
      reopen_ = menu->addMenu(info.Caption);
      reopen_->setObjectName(info.Name);
      actions_[i] = reopen_->menuAction();
      delete a;
      continue;
    }
    menu->addAction(a);
  }
  // The window list under the Window menu.
  QMenu* window = menus[static_cast<int>(TMenu::Window)];
  // The list is made anew each time the menu opens. The qx_child property marks the entries made
  // here, so that the fixed commands of the menu survive the clearing. The third window appears as
  // "&3 " and its title, with 3 as its access key.
  connect(window, &QMenu::aboutToShow, this, [this, window] {
    for (QAction* a : window->actions())
      if (a->property("qx_child").isValid()) delete a;
    int n = 0;
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
      QAction* a = window->addAction(QString("&%1 %2").arg(++n).arg(sub->windowTitle()));
      a->setProperty("qx_child", true);
      connect(a, &QAction::triggered, this, [this, sub] {
        // The chosen window comes to the top even when the area still counts it active.
        if (sub->isMinimized()) sub->showNormal();
        sub->raise();
        mdi_->setActiveSubWindow(sub);
        if (sub->widget() != nullptr) sub->widget()->setFocus();
      });
    }
  });
}

// Lays the buttons out by hand, 25 pixels apart from x = 2: the first stands at 2, the second at
// 27, and 8 more pixels follow Stop. The arrows get a place in this row too, but PlaceArrows moves
// them when the panel is resized.
void TMainQX3W::BuildToolPanel() {
  int x = 2;
  for (TCommand c : ToolButtons()) {
    auto* b = new QToolButton(panel_);
    Action(c)->setIcon(WorkbenchIcon(CommandInfo(c).Button));
    b->setDefaultAction(Action(c));
    b->setObjectName(CommandInfo(c).Button);
    b->setAutoRaise(true);
    b->setGeometry(x, 3, 25, 25);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIconSize(QSize(16, 16));
    buttons_[static_cast<std::size_t>(c)] = b;
    x += 25;
    if (c == C::Stop) x += 8;
  }
}

// Null for a command that has no tool button, so a caller that passes an arbitrary command must
// test the result.
QToolButton* TMainQX3W::Button(TCommand command) const {
  return buttons_[static_cast<std::size_t>(command)];
}

// Passes the panel's width and the right edge of Stop to ArrowPositions; a Stop button at x = 102
// gives 127. When it answers false the arrows stay where they are.
void TMainQX3W::PlaceArrows() {
  if (Closing) return;
  std::array<int, 4> lefts;
  const QToolButton* stop = Button(C::Stop);
  if (!ArrowPositions(panel_->width(), stop->geometry().x() + stop->width(), lefts)) return;
  const TCommand arrows[] = {C::Up, C::Down, C::Left, C::Right};
  for (int i = 0; i < 4; ++i) Button(arrows[i])->move(lefts[i], 3);
}

// Only watches the panel's resizing: the event is always passed on, so the panel still handles it
// itself.
bool TMainQX3W::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::Resize) PlaceArrows();
  return QMainWindow::eventFilter(watched, event);
}

void TMainQX3W::UpdateCommand(TCommand c) {
  if (dying_) return;
  QAction* a = Action(c);
  if (a == nullptr) return;
  a->setEnabled(bench_.Commands.Enabled(c));
  if (QToolButton* b = Button(c)) b->setVisible(bench_.Commands.Visible(c));
  // Build is the one command whose hint changes with the state: what keeps it off is repeated in
  // its tool tip, its status tip and the standing line of the status bar.
  if (c == C::Build) {
    const QString hint = ToQt(bench_.Commands.BuildHint());
    a->setToolTip(hint);
    a->setStatusTip(hint);
    buildNeed_->setText(ToQt(bench_.Commands.BuildMissing()));
  }
}

void TMainQX3W::ShowRunStatus(const QString& text) { runStatus_->SetWholeText(text); }

TideWinTempl* TMainQX3W::ActiveEditor() const {
  QMdiSubWindow* sub = mdi_->activeSubWindow();
  return sub != nullptr ? dynamic_cast<TideWinTempl*>(sub->widget()) : nullptr;
}

// The sub-window takes ownership of `window`, and closing the frame deletes both. Title and icon
// are copied once and then followed, so a window may change either after it is hosted.
QMdiSubWindow* TMainQX3W::AddChild(QWidget* window) {
  QMdiSubWindow* sub = mdi_->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle(window->windowTitle());
  connect(window, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
  // Each kind of window shows its own picture; one without shows the workbench's.
  sub->setWindowIcon(window->windowIcon());
  connect(window, &QWidget::windowIconChanged, sub, &QWidget::setWindowIcon);
  // Without this the next activation would call Deactivated on a deleted editor. The window is
  // already gone when the signal comes, so its pointer is compared and never followed.
  connect(sub, &QObject::destroyed, alive_.get(), [this, window] {
    if (lastActive_ == window) lastActive_ = nullptr;
  });
  sub->show();
  return sub;
}

// A second handler for the same command replaces the first. An empty one makes Trigger fall back
// to RouteEdit.
void TMainQX3W::SetCommandHandler(TCommand command, std::function<void()> handler) {
  handlers_[command] = std::move(handler);
}

void TMainQX3W::SetMessageHandler(int message, std::function<void(std::intptr_t)> handler) {
  messageHandlers_[message] = std::move(handler);
}

// A handler set for the command wins; without one the command goes to the active editor. The
// enabled state is tested here as well, because callers can come without passing through the
// action. Standard exceptions are reported here and do not travel on into Qt's event loop.
void TMainQX3W::Trigger(TCommand command) {
  if (!bench_.Commands.Enabled(command)) return;
  try {
    if (auto it = handlers_.find(command); it != handlers_.end() && it->second) {
      it->second();
      return;
    }
    RouteEdit(command);
  } catch (const std::exception& e) {
    ReportCommandError(e, bench_);
  }
}

void TMainQX3W::RouteEdit(TCommand command) {
  TideWinTempl* w = ActiveEditor();
  if (w == nullptr) return;
  switch (command) {
    case C::Add: w->Add(); break;
    case C::Insert: w->Insert(); break;
    case C::Delete: w->Delete(false); break;
    case C::Edit: w->Edit(false); break;
    case C::EditAsText: w->EditAsText(); break;
    // What nothing was copied or cut into leaves the copy buffer as it was.
    case C::Copy:
      if (w->Copy()) bench_.Commands.SetCanPaste(true);
      break;
    case C::Cut:
      if (w->Cut()) bench_.Commands.SetCanPaste(true);
      break;
    case C::Paste: w->Paste(); break;
    // The editor's own Undo is handed to the core as a callback, so an override of Undo still runs
    // inside UndoCommand.
    case C::Undo: w->Core().UndoCommand([w] { w->Undo(); }); break;
    case C::Up: case C::Down: case C::Left: case C::Right:
      w->MoveSelection(VirtualKeyOf(command));
      break;
    default: break;
  }
}

void TMainQX3W::DefaultHandlers() {
  SetCommandHandler(C::Check, [this] { CheckProjectCommand(); });
  SetCommandHandler(C::ProjectExit, [this] {
    if (bench_.ProjectManager != nullptr) bench_.ProjectManagerClosing = true;
    close();
  });
  SetCommandHandler(C::Print, [this] { PrintCommand(); });
  SetCommandHandler(C::WindowCascade, [this] { mdi_->cascadeSubWindows(); });
  SetCommandHandler(C::WindowTile, [this] { mdi_->tileSubWindows(); });
  SetCommandHandler(C::WindowMinimize, [this] {
    const QList<QMdiSubWindow*> subs = mdi_->subWindowList();
    // Goes from the last window to the first and leaves the project manager open. ProjectManager
    // is held as an IMessageTarget, hence the cast before comparing; a child without that
    // interface is minimized like the others.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
      auto* target = dynamic_cast<IMessageTarget*>((*it)->widget());
      if (target == nullptr || target != bench_.ProjectManager) (*it)->showMinimized();
    }
  });
  SetCommandHandler(C::Contents, [this] {
    if (bench_.Help) bench_.Help->ShowHelp(bench_.Config->HomeDir + "/Help/qx3.hlp", "");
  });
  SetCommandHandler(C::Standard, [this] {
    if (bench_.Help) bench_.Help->ShowHelp(bench_.Config->HomeDir + "/Help/syslib.hlp", "");
  });
  SetCommandHandler(C::EditBuff, [this] {
    model::TTextEditRequest request;
    // The editor works on a copy. The buffer is replaced, and Paste allowed, only when the text
    // was accepted and really differs; cancelling or accepting it unchanged leaves both alone.
    std::vector<std::string> lines = model::TempBuffer().Lines;
    const std::vector<std::string> before = lines;
    request.Caption = "Temporary buffer";
    request.EditLines = &lines;
    request.KeywordHighlight = true;
    if (model::ShellServices().Editor->ShowModal(request) == model::kEditAccepted &&
        lines != before) {
      model::TempBuffer().Lines = lines;
      bench_.Commands.SetCanPaste(true);
    }
  });
  ProjectCommandHandlers();
}

void TMainQX3W::CheckProjectCommand() {
  bool ok;
  std::vector<model::TIdleBehaviour> idle;
  std::vector<model::TChartWarning> charts;
  {
    // The inner block limits this scope to the check itself, so it has ended before a message box
    // opens. A failed check shows no box here: RunProjectCheck is given this window as the host
    // for its errors.
    model::TBalanceCheckScope balance(true);
    ok = RunProjectCheck(
        [this, &idle, &charts](model::TErrorList& e) {
          return CheckUpProject(bench_.ProjectBase, e, idle, &charts);
        },
        bench_.ProjectBase, *this);
  }
  if (ok && idle.empty() && charts.empty())
    model::ShellServices().Messages->Show("Project is valid", "Successfully checked",
                                          platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Information);
  else if (ok)
    model::ShellServices().Messages->Show(ValidButIdleText(idle, charts), kCaptionCheckWarning,
                                          platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
}

void TMainQX3W::PrintCommand() {
  QMdiSubWindow* sub = mdi_->activeSubWindow();
  if (sub == nullptr || sub->widget() == nullptr) return;
  // The printer is a PDF file: the print dialog of the platform is the file chooser here.
  if (bench_.Files == nullptr) return;
  TFileRequest request;
  request.Title = "Print";
  request.Filter = "PDF files (*.pdf)|*.pdf";
  request.Save = true;
  // In the open project's folder, named after what the window shows.
  if (bench_.ProjectBase.IsOpen() && !bench_.Config->ProjectFile.empty())
    request.InitialDir = std::filesystem::path(bench_.Config->ProjectFile).parent_path().string();
  request.InitialFile = PrintFileName(FromQt(sub->widget()->windowTitle()));
  const std::optional<std::string> file = bench_.Files->ChooseFile(request);
  if (!file) return;
  QPdfWriter writer(ToQt(*file));
  // Declared after the writer and therefore destroyed before it, as Qt requires: painting has to
  // end while the device still exists.
  QPainter painter(&writer);
  if (auto* editor = dynamic_cast<TideWinTempl*>(sub->widget()))
    editor->PrintContents(painter);
  else
    sub->widget()->render(&painter);
}

void TMainQX3W::FillReopenMenu() {
  if (reopen_ == nullptr) return;
  reopen_->clear();
  int n = 0;
  for (const std::string& file : bench_.Config->History) {
    QAction* a = reopen_->addAction(QString("%1: %2").arg(++n).arg(ToQt(file)));
    a->setData(ToQt(file));
    // The same number and path as the menu entry, such as "2: " and the file, because Reopen is
    // given the caption and not the bare path. Change the two together.
    const std::string caption = std::to_string(n) + ": " + file;
    connect(a, &QAction::triggered, this, [this, caption] {
      projects_->Reopen(caption);
      ShowProjectCaption();
      FillReopenMenu();
    });
  }
  bench_.Commands.SetEnabled(C::Reopen, !bench_.Config->History.empty());
}

void TMainQX3W::ApplyFontToAll() {
  const QFont font = QtFontOf(bench_.Config->Font);
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    if (auto* editor = dynamic_cast<TideWinTempl*>(sub->widget()))
      editor->ApplyFont(font);
    else if (sub->widget() != nullptr)
      sub->widget()->setFont(font);
    sub->update();
  }
}

void TMainQX3W::StartUp() {
  TIDEcfg& cfg = *bench_.Config;
  bench_.Commands.SetCanMove(false);
  if (cfg.Maximized) {
    showMaximized();
  } else {
    // Mirrors closeEvent: move takes the frame position saved from x() and y(), resize the inner
    // size saved from width() and height(), so the window returns to the same place.
    move(cfg.Left, cfg.Top);
    resize(cfg.Width, cfg.Height);
  }
  FillReopenMenu();
  setWindowTitle(kApplicationTitle);
  DeleteTempDatabases(platform::UserTempDir());
  if (!cfg.ProjectFile.empty()) projects_->Open(cfg.ProjectFile);
  ShowProjectCaption();
}

void TMainQX3W::PostMessage(int message, std::intptr_t wParam) {
  PostWindowMessage(this, message, wParam);
}

// Zero marks an ordinary Qt event, which goes to the base class. Any other message ends here, even
// without a handler. A handler set for WM_CLOSE would replace the plain close().
bool TMainQX3W::event(QEvent* e) {
  const int message = WindowMessageOf(e);
  if (message == 0) return QMainWindow::event(e);
  if (auto it = messageHandlers_.find(message); it != messageHandlers_.end() && it->second) {
    try {
      it->second(static_cast<TWindowMessageEvent*>(e)->WParam);
    } catch (const std::exception& ex) {
      ReportCommandError(ex, bench_);
    }
  } else if (message == WM_CLOSE) {
    close();
  }
  return true;
}

void TMainQX3W::CloseErrorWindow() {
  if (errors_ == nullptr) return;
  QWidget* frame = errors_->parentWidget() != nullptr ? errors_->parentWidget() : errors_;
  // Reset before the frame closes, so that nothing that runs during the close finds the old window
  // through errors_.
  errors_ = nullptr;
  frame->close();
  shownErrors_.clear();
}

void TMainQX3W::ShowErrors(core::TQXBase& base, model::TErrorList errors) {
  CloseErrorWindow();
  shownErrors_ = std::move(errors);
  errors_ = new TwErrors(bench_);
  errors_->ShowErrors(base, shownErrors_);
  // Taken before hosting, which may change the window's size. A window of 400 by 200 then gets a
  // sub-window of 412 by 230, leaving room for the frame.
  const QSize size = errors_->size();
  QMdiSubWindow* sub = AddChild(errors_);
  // Over a maximised window the errors window opens maximised too; resizing it would end the
  // maximised state of every window.
  if (!sub->isMaximized()) sub->resize(size + QSize(12, 30));
  // A closed errors window may be destroyed only later, when its successor is already shown.
  // Comparing with the captured pointer keeps the old one's end from clearing errors_ for the new
  // one.
  TwErrors* shown = errors_;
  connect(sub, &QObject::destroyed, alive_.get(), [this, shown] {
    if (errors_ == shown) errors_ = nullptr;
  });
}

void TMainQX3W::closeEvent(QCloseEvent* event) {
  if (Closing) {
    event->accept();
    return;
  }
  TIDEcfg& cfg = *bench_.Config;
  cfg.Exiting = true;
  if (bench_.ProjectManager != nullptr) bench_.ProjectManagerClosing = true;
  // A false answer means the project stays open, so the exit is called off: Exiting is taken back
  // and the window remains.
  if (!projects_->Close()) {
    cfg.Exiting = false;
    event->ignore();
    return;
  }
  // A maximized window saves only that fact, and the configuration keeps the last normal position
  // and size.
  if (!isMaximized()) {
    cfg.Maximized = false;
    cfg.Top = y();
    cfg.Left = x();
    cfg.Height = height();
    cfg.Width = width();
  } else {
    cfg.Maximized = true;
  }
  DeleteTempDatabases(platform::UserTempDir());
  event->accept();
}

}  // namespace shell

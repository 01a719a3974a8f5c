// The main window's project commands: the file choosers and the caption around the project
// command service.
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/syscalls.h"
#include "shell/core/project_session.h"
#include "shell/ui/main_window.h"
#include "shell/ui/new_project_dialog.h"
#include "shell/ui/ide_win_templ_ui.h"
#include "shell/ui/project_manager.h"
#include "shell/core/window_layout.h"
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include "shell/ui/qt_services.h"
#include "shell/ui/ui_script.h"

namespace shell {

namespace {
constexpr const char* kProjectFilter = "Projects (*.qxb)|*.qxb|All files (*.*)|*.*";

std::string FolderOf(const std::string& file) {
  return std::filesystem::path(file).parent_path().string();
}
}  // namespace

void TMainQX3W::ShowProjectCaption() {
  const std::string& file = bench_.Config->ProjectFile;
  // Import replaces the open project: it is offered exactly while one is open.
  bench_.Commands.SetEnabled(TCommand::ImportQXL, bench_.ProjectBase.IsOpen());
  setWindowTitle(bench_.ProjectBase.IsOpen()
                     ? QString(kApplicationTitle) + " - [" + ToQt(file) + "]"
                     : QString(kApplicationTitle));
}

void TMainQX3W::ShowTestBenchBesideProjectManager() {
  if (!bench_.PrjEditors.ShowTestBench || projectManager_ == nullptr) return;
  bench_.PrjEditors.ShowTestBench();
  auto* manager = qobject_cast<QMdiSubWindow*>(projectManager_->parentWidget());
  if (manager == nullptr) return;
  // The newest test bench window stands 10 pixels right of the project manager, at its top.
  const QList<QMdiSubWindow*> children = mdi_->subWindowList(QMdiArea::CreationOrder);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* editor = dynamic_cast<TideWinTempl*>((*it)->widget());
    if (editor == nullptr || editor->LayoutType() != "winTestbed") continue;
    (*it)->move(manager->geometry().right() + 1 + 10, manager->geometry().top());
    return;
  }
}

void TMainQX3W::DropProjectWindows(const std::vector<TideWinTempl*>& editors) {
  // They go now, not when the event loop comes round: the objects they hold, some loaded from
  // the project's libraries, are released before the bases close. None of them is on the stack
  // here (closing a project is a command of the main window).
  std::vector<QPointer<QMdiSubWindow>> hosts;
  for (TideWinTempl* editor : editors)
    hosts.emplace_back(qobject_cast<QMdiSubWindow*>(editor->parentWidget()));
  for (const QPointer<QMdiSubWindow>& host : hosts) {
    if (host == nullptr) continue;
    host->close();
    delete host.data();
  }
  if (projectManager_ != nullptr) {
    auto* sub = qobject_cast<QMdiSubWindow*>(projectManager_->parentWidget());
    QWidget* frame = sub != nullptr ? static_cast<QWidget*>(sub) : projectManager_;
    projectManager_->AllowClose();
    frame->close();
    frame->deleteLater();
  }
  projectManager_ = nullptr;
  bench_.ProjectManager = nullptr;
  bench_.ProjectManagerClosing = false;
}

void TMainQX3W::ProjectCommandHandlers() {
  projects_ = std::make_unique<TProjectCommands>(bench_);
  // The project manager comes with the open project: it restores the layout from the project's
  // settings file and saves it there before the project closes.
  projects_->AfterOpen = [this] {
    projectManager_ = new TPrjMan(bench_);
    bench_.ProjectManager = projectManager_;
    QMdiSubWindow* sub = AddChild(projectManager_);
    // No close box: the project manager goes only with the project.
    sub->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    const platform::TIniFile ini(ProjectIniFile(bench_.Config->ProjectFile));
    const TPlacement p = LoadLayout(ini, [this, &ini](const std::string& type,
                                                      const std::string& section) {
      bench_.WindowKinds.Restore(type, ini, section);
    });
    if (p.Maximized) {
      sub->showMaximized();
    } else {
      sub->move(p.Left, p.Top);
      sub->resize(p.Width, p.Height);
      sub->show();  // changing the flags hid it
      // Without a saved placement the window fits its tree and caption.
      if (!p.Stored) projectManager_->FitToContents();
    }
  };
  projects_->BeforeClose = [this] {
    // What the last run said belongs to the project that closes.
    ShowRunStatus(QString());
    if (projectManager_ == nullptr) return;
    auto* sub = qobject_cast<QMdiSubWindow*>(projectManager_->parentWidget());
    QWidget* frame = sub != nullptr ? static_cast<QWidget*>(sub) : projectManager_;
    platform::TIniFile ini(ProjectIniFile(bench_.Config->ProjectFile));
    const QRect r = frame->isMaximized() ? frame->normalGeometry() : frame->geometry();
    // Every editor window of the project writes its section, in the order the windows were
    // opened, and goes with the project.
    std::vector<TideWinTempl*> editors;
    std::vector<TLayoutWindow> layout;
    for (QMdiSubWindow* child : mdi_->subWindowList(QMdiArea::CreationOrder)) {
      auto* editor = dynamic_cast<TideWinTempl*>(child->widget());
      if (editor == nullptr || editor == projectManager_) continue;
      editors.push_back(editor);
      if (!editor->LayoutType().empty())
        layout.push_back({editor->LayoutType(), [editor](platform::TIniFile& file,
                                                         const std::string& section) {
                            editor->SaveState(file, section);
                          }});
    }
    // Once another program's project took the name, the settings beside it are that project's.
    if (!projects_->NameLeadsToProject()) {
      DropProjectWindows(editors);
      return;
    }
    int err = SaveLayout(ini, {r.x(), r.y(), r.height(), r.width(), frame->isMaximized()}, layout);
    if (bench_.ProjectOptions) {
      if (const int e = bench_.ProjectOptions->SaveToIni(ini); err == 0) err = e;
    }
    // The project closes all the same: the layout is only how the windows stood. A read-only
    // project's folder takes no file, as the user was told when it opened.
    // Nor is there a place for it once the project's folder was deleted, which the save's box
    // said already.
    std::error_code ec;
    const bool folderGone =
        err == ENOENT &&
        !std::filesystem::is_directory(FolderOf(bench_.Config->ProjectFile), ec);
    if (err != 0 && !bench_.ProjectBase.ReadOnly() && !folderGone)
      model::ShellServices().Messages->Show(
          "The window layout of the project could not be saved to " + ini.FileName() + ": " +
              platform::SysErrorText(err) + "\n" + kMsgLayoutOnly,
          kCaptionLayoutNotSaved, platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
    DropProjectWindows(editors);
  };
  projects_->AbandonOpen = [this] {
    std::vector<TideWinTempl*> editors;
    for (QMdiSubWindow* child : mdi_->subWindowList(QMdiArea::CreationOrder)) {
      auto* editor = dynamic_cast<TideWinTempl*>(child->widget());
      if (editor != nullptr && editor != projectManager_) editors.push_back(editor);
    }
    DropProjectWindows(editors);
  };
  SetCommandHandler(TCommand::ProjectOpen, [this] {
    if (bench_.Files == nullptr) return;
    TFileRequest request;
    request.Title = "Open";
    request.Filter = kProjectFilter;
    request.InitialDir = bench_.Config->ProjectFile.empty()
                             ? bench_.Config->HomeDir + "/Examples"
                             : FolderOf(bench_.Config->ProjectFile);
    const std::optional<std::string> file = bench_.Files->ChooseFile(request);
    if (!file || !projects_->Close()) return;
    projects_->Open(*file);
    ShowProjectCaption();
    FillReopenMenu();
  });
  SetCommandHandler(TCommand::ProjectNew, [this] {
    TdNewPrj dialog(
        TNewProjectForm::LastProject(bench_.Config->ProjectFile, bench_.Config->History),
        TNewProjectForm::UserHome(), bench_.Config->HomeDir, this);
    const int result = script_ != nullptr ? dialog.RunScript(*script_) : dialog.exec();
    if (result != QDialog::Accepted) return;
    const bool made = projects_->New(dialog.Form().Location, dialog.Form().Name);
    ShowProjectCaption();
    FillReopenMenu();
    if (made) ShowTestBenchBesideProjectManager();
  });
  SetCommandHandler(TCommand::ProjectSave, [this] { projects_->Save(); });
  SetMessageHandler(WM_RENEWPROJECT, [this](std::intptr_t) {
    projects_->RenewProject();
    ShowProjectCaption();
    FillReopenMenu();
  });
  SetMessageHandler(WM_REPLACEPROJECT, [this](std::intptr_t) {
    projects_->ReplaceProject();
    ShowProjectCaption();
    FillReopenMenu();
  });
  SetCommandHandler(TCommand::ProjectSaveAs, [this] {
    if (bench_.Files == nullptr || !bench_.ProjectBase.IsOpen()) return;
    TFileRequest request;
    request.Title = "Save project as";
    request.Filter = kProjectFilter;
    // The open project's folder, its name proposed.
    request.InitialDir = FolderOf(bench_.Config->ProjectFile);
    request.InitialFile = std::filesystem::path(bench_.Config->ProjectFile).filename().string();
    request.Save = true;
    const std::optional<std::string> file = bench_.Files->ChooseFile(request);
    if (!file) return;
    projects_->SaveAs(*file);
    ShowProjectCaption();
    FillReopenMenu();
  });
  SetCommandHandler(TCommand::CloseProject, [this] {
    if (projects_->Close()) bench_.Config->ProjectFile.clear();
    ShowProjectCaption();
    FillReopenMenu();
  });
  SetCommandHandler(TCommand::AddCont, [this] {
    if (projectManager_ != nullptr) projectManager_->AddContinuous();
  });
  SetCommandHandler(TCommand::ExportQXL, [this] {
    if (projectManager_ != nullptr) projectManager_->ExportProjectText(*projects_);
  });
  SetCommandHandler(TCommand::ImportQXL, [this] {
    if (bench_.Files == nullptr || bench_.Config->ProjectFile.empty()) return;
    TFileRequest request;
    request.Title = "Import project as text from";
    request.Filter = "QXL-modules (*.qxl)|*.QXL|All files (*.*)|*.*";
    request.InitialDir = FolderOf(bench_.Config->ProjectFile);
    request.InitialFile =
        std::filesystem::path(bench_.Config->ProjectFile).replace_extension(".qxl").string();
    const std::optional<std::string> file = bench_.Files->ChooseFile(request);
    if (!file) return;
    projects_->Import(*file);
    ShowProjectCaption();
    FillReopenMenu();
  });
}

}  // namespace shell

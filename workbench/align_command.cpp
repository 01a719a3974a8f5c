// The Align command of the workbench.
#include "workbench/align_command.h"

#include "editors/ui/d_small_ui.h"
#include "shell/ui/ide_win_templ_ui.h"
#include "shell/ui/main_window.h"

namespace qx30 {

void InstallAlignCommand(shell::TMainQX3W& main, std::function<int(QDialog&)> run) {
  main.SetCommandHandler(shell::TCommand::Align, [&main, run] {
    // The window is looked up again after the dialog: it may have gone meanwhile.
    if (main.ActiveEditor() == nullptr) return;
    editors::TdAlign dialog(&main);
    const int result = run ? run(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return;
    shell::TideWinTempl* editor = main.ActiveEditor();
    if (editor == nullptr) return;
    editor->AlignSelection(static_cast<shell::THorzAlign>(dialog.AlignHorz()),
                           static_cast<shell::TVertAlign>(dialog.AlignVert()));
  });
}

}  // namespace qx30

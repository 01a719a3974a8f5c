// The workbench program put together: the services the model layer asks (message boxes,
// progress, the text editor, reloads), the main window with the Model menu's roads, the option
// dialogs, the small windows and every editor window wired in. The program qx30 runs one; the
// end-to-end tests of the windows run one in their own process. Workbench program.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace shell {
class TMainQX3W;
class TQtMessages;
class TUiScript;
struct TWorkbench;
}  // namespace shell

namespace qx30 {

class TEditorWindows;

class TWorkbenchApp {
 public:
  // The services, installed for the model layer until the object goes; `script` (may be null)
  // answers the prompts.
  explicit TWorkbenchApp(shell::TUiScript* script);
  ~TWorkbenchApp();
  TWorkbenchApp(const TWorkbenchApp&) = delete;
  TWorkbenchApp& operator=(const TWorkbenchApp&) = delete;

  // The configuration of the program at `programPath` with its command line `args`, then the
  // main window with everything wired in (not shown yet).
  void Open(const std::string& programPath, const std::vector<std::string>& args);
  // Shows the main window (with the splash window when `splash`), starts it up (placement,
  // recent projects, the last project opened) and, with a script and `drive`, starts the
  // script's driver of the commands.
  void Show(bool splash, bool drive);

  shell::TQtMessages& Messages();
  shell::TWorkbench& Bench();
  shell::TMainQX3W& Window();
  TEditorWindows& Editors();

 private:
  struct TParts;
  std::unique_ptr<TParts> parts_;
};

}  // namespace qx30

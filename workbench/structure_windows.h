// The structure, test bench and library windows wired into the workbench: the Test bench command,
// and the roads by which other windows (the class window, the project manager, a structure
// window's instance) and a restored layout open them. Until the workbench has a registry of
// window kinds, RestoreStructureWindow is the hook a layout restore calls for the types
// "winStructure", "winTestbed" and "winLib". Workbench program, Qt 6 Widgets.
#pragma once

#include <string>

#include "core/store/qxbase.h"
#include "platform/ini_file.h"
#include "shell/core/ide_glob.h"
#include "shell/ui/main_window.h"

namespace editors {
class IInputQuery;
struct TChooserHooks;
}

namespace qx30 {

// Gives the main window's Test bench command its work; `query` answers the title input.
void WireStructureWindows(shell::TWorkbench& bench, shell::TMainQX3W& window,
                          editors::IInputQuery& query);
// Brings the structure window of class `classId` of the project to the front, or opens one.
void OpenStructureWindow(shell::TWorkbench& bench, shell::TMainQX3W& window, core::TObjId classId);
// The class window's ShowStructure: the structure window of class `classId`, with the new-input
// tool (mode 4) or the new-output tool (5) started; any other mode only shows it.
void ShowClassStructure(shell::TWorkbench& bench, shell::TMainQX3W& window, core::TObjId classId,
                        int mode);
// The project manager's roads to a new class (its new-class and new-continuous-class commands),
// for the class chooser and the test bench's Save As Class; they make nothing while no project
// manager is open.
editors::TChooserHooks ProjectClassHooks(shell::TWorkbench& bench);
// Opens the library window of library `name` (as the project's library list names it); false
// when the library does not open.
bool OpenLibraryWindow(shell::TWorkbench& bench, shell::TMainQX3W& window, const std::string& name);
// A window of layout type `type` from its section; false for another type or when it fails.
bool RestoreStructureWindow(shell::TWorkbench& bench, shell::TMainQX3W& window,
                            const std::string& type, const platform::TIniFile& ini,
                            const std::string& section);

}  // namespace qx30

// Runs the "do" lines of the answer script against the main window, one after another once the
// event loop runs, then closes the window: "do <command name>" (cmCheck, cmProjectOpen ...) runs a
// command, "do errors" writes the error window's rows to stdout ("error: " and two blanks per
// level), "do goto <n>[.<m>...]" double-clicks that row of the error window (1-based), "do screen
// <name>" saves a picture of the main window as <name>.png in the folder $QX_SCREENS names,
// "do wait <command name>" goes on once that command is enabled (at most two minutes), "do wait
// model" once no model process is left and its end is handled (at most two minutes), "do wait
// file <path>" once that file exists (at most two minutes), "do sleep
// <ms>" after that many milliseconds, "do state <command name> ..." writes each name with "on" or
// "off" to stdout.
// Workbench shell windows, Qt 6 Widgets.
#pragma once

#include <string>

class QWidget;

namespace shell {

class TMainQX3W;
class TUiScript;

// Starts the driver on `window`; it ends by closing the window.
void StartScript(TMainQX3W& window, TUiScript& script);
// Saves `widget`'s picture as "<name>.png" in the folder $QX_SCREENS names (nothing when unset).
void SaveScreen(QWidget& widget, const std::string& name);

}  // namespace shell

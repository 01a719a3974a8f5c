// The workbench's shared state, passed to every window and service that needs it (no global
// reaches it from everywhere): the open project base, the configuration and the project's
// options, the command state, the undo count of all editor windows, the target of the go-to
// message, the drag state of the tree windows, and the seams to the windows and the system.
// Workbench shell core (no Qt).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/store/qxbase.h"
#include "shell/core/commands.h"
#include "shell/core/ide_base.h"
#include "shell/core/ide_cfg.h"
#include "shell/core/ide_messages.h"
#include "shell/core/project_editors.h"
#include "shell/core/shell_seams.h"
#include "shell/core/window_layout.h"

namespace shell {

// The extra cursors of the editors, by their numbers.
class TWinTemplCore;

enum class TCursorId : std::int32_t { Default = 0, Plus = 1, Move = 2, Attach = 3, Point = 4, Hand = 5 };

struct TWorkbench {
  TideBase ProjectBase;                    // the open project; closed when none
  std::unique_ptr<TIDEcfg> Config;         // the per-user configuration; set at start-up
  std::unique_ptr<TPrjOpt> ProjectOptions; // the open project's options; null when none
  TCommandState Commands;                  // what the main window enables
  std::int32_t UndoStepCount = 0;          // undo steps of all editor windows together (>= 0)
  core::TObjId GotoObjectId = core::NilObjId;   // WM_GOTOOBJECT: the object to open
  core::TObjId GotoElementId = core::NilObjId;  // WM_GOTOOBJECT: the element to select in it
  core::TQXBObj* DragObject = nullptr;     // dragged out of a tree; not owned
  std::uint8_t DragKind = 4;               // the dragged tree object's kind
  IMessageTarget* DragSource = nullptr;    // the window the drag started in
  bool SkipLibraryCheck = false;           // a library renewal failed: skip the next date check
  IMessageTarget* ProjectManager = nullptr;  // the project manager window; null when none
  // The program is closing (Exit, or the main window's close box): the project manager's close
  // query lets it close only while this is set.
  bool ProjectManagerClosing = false;
  IMessageTarget* MainWindow = nullptr;      // the main window
  // A failed save left the open project's base taking no more writes (only Save As and Export
  // still write its changes): its elements are not added to, inserted or deleted any more.
  bool TakesNoWrites = false;
  // The last save wrote the changes into the project's file, but could not make them durable
  // (the disk refused a sync): Save stays offered until a save is confirmed.
  bool SaveNotDurable = false;
  // Whether the open project's elements may be changed: not read-only, and taking writes.
  bool ProjectWritable() const { return !ProjectBase.ReadOnly() && !TakesNoWrites; }
  // Every editor window alive, in the order they were made; each adds and removes itself.
  std::vector<TWinTemplCore*> EditorWindows;
  // The editor window kinds a project's window layout can restore (registered by the program).
  TWindowKinds WindowKinds;
  // The editors the project manager opens for its elements (set by the program).
  TPrjEditors PrjEditors;

  // Seams (never null once the program has started; tests give fakes).
  IFileChooser* Files = nullptr;
  IProcessRunner* Runner = nullptr;
  IHelpService* Help = nullptr;
  IErrorWindowHost* ErrorWindows = nullptr;

  // The test bench of the open project holds this many device instances (0 without a project or
  // a test bench).
  int TestBenchInstanceCount();
  // The Check, Options, Build and Test bench commands for an open (or no) project.
  void EnableProjectCommands(bool enable);
  // Drops the undo steps of every editor window (a save ends them: an undo past it would change
  // what the windows show but not the saved file); Undo is disabled.
  void CloseUndoSteps();
  // Save is enabled exactly while a project is open and the kernel reports it changed.
  void UpdateSaveCommand();
};

}  // namespace shell

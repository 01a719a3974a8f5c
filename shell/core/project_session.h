// Opening and closing the workbench's project in its least form: the open-file tests and their
// messages, the base opened with its object space, the project's options, the command state and
// the configuration. Workbench shell core (no Qt). The project manager's own work when a project
// opens or closes (its window, the layout, the library checks) comes on top of this.
#pragma once

#include <cstdint>
#include <string>

#include "shell/core/ide_glob.h"

namespace shell {

// Why a read-only project whose file another program changed is not copied.
inline constexpr const char* kMsgFileChangedNoCopy =
    "another program changed the project's file since it was opened, so a copy of the file "
    "would not be the project the workbench shows; nothing was copied.";
// What the box of a command that another program's change of the project's file stopped says
// when Export to QXL can still write the whole project.
inline constexpr const char* kMsgCopyRefusedExport =
    "The changes are kept in the open project: choose Export to QXL to write it with its changes "
    "as a text, which Import makes a project again.";

inline constexpr const char* kCaptionOpeningError = "Project opening error";
inline constexpr const char* kMsgFileDoesNotExist = "File does not exist";
inline constexpr const char* kMsgFileInaccessible = "File is inaccessible";
inline constexpr const char* kMsgNotAProject = "File is not a project database or is damaged";
inline constexpr const char* kCaptionReadOnlyProject = "Read-only project";
inline constexpr const char* kMsgOpenedReadOnly =
    "The project's file or folder is not writable: the project is opened read-only";
inline constexpr const char* kMsgOpenedReadOnlyDiskFull =
    "The disk of the project's file is full: the project is opened read-only; make room and open "
    "it again to save changes";

// Opens `file` as the project (the open one is closed first). When it cannot, a box "Project
// opening error" says why, followed by " - [file]": it does not exist; it is inaccessible (when
// another program holds it open, under this name or another, HeldFileCause follows); it is no
// project database or is damaged. Such a failure writes nothing
// beside the file. A sound base that cannot be written (file or folder not writable) opens
// read-only instead, after a box "Read-only project" saying so; the project is marked read-only
// and every write to the base is refused. Then ProjectFile := file, the options are read from
// "<project>.ini", the project commands are enabled and the configuration is saved. With
// `oldSchema` given, a base of an older schema shows no message and sets *oldSchema instead.
bool OpenProject(TWorkbench& bench, const std::string& file, bool* oldSchema = nullptr);
// What the box of a project file another program holds open says after its name: that another
// program holds it open, with the file a symbolic link leads to, and what to do.
std::string HeldFileCause(const std::string& file);
// Whether `file` opens read-only as a project, its roots loaded; nothing is written.
bool OpensAsProject(const std::string& file);
// The kernel's error number of a base written with an older schema.
inline constexpr std::int32_t kErrorOldSchema = 81;
// Whether a closed project goes into the recent-projects list: not one that failed to open.
enum class TCloseHistory { Add, Skip };
// Closes the open project without saving and, with TCloseHistory::Add, puts it into the history;
// nothing when none is open.
void CloseProject(TWorkbench& bench, TCloseHistory history = TCloseHistory::Add);
// The open project, unsaved changes included, copied to `to`: empty on success, else the cause
// (the system's text of the error where there is one). A project opened read-only holds no change
// of its own, so its file is copied as it is, with the undo file of a save that did not end (the
// copy's first open then rolls back to the last save, as the read-only open reads it).
std::string CopyOpenProject(TWorkbench& bench, const std::string& to);
// What Export to QXL can still write of the open project, for the box of a command that
// another program's change of the project's file stopped (the export is made in memory to
// tell): the whole project (kMsgCopyRefusedExport); or how many of its classes, that the others'
// records lay in pages another program changed, and that such a text is not the whole project,
// so Import would make a project without them; or, with every class written, what else it
// cannot write.
std::string ExportKeepsText(TWorkbench& bench);
// "<folder>/<name>.ini" of a project "<folder>/<name>.<ext>".
std::string ProjectIniFile(const std::string& projectFile);

}  // namespace shell

namespace shell {
// Deletes every "*.qxb" file of non-zero size in `dir` (the workbench's temporary databases).
void DeleteTempDatabases(const std::string& dir);
}  // namespace shell

// The project commands of the main window as one service without windows: New, Open, Reopen,
// Save, Save As, Close, Import through the language compiler, the replacement of the project by
// a recompiled base, the conversion of a base of an older schema through the copy tool and the
// compression of a base through the pack tool. Questions and messages go through the message
// service, child programs through the workbench's process runner. Workbench shell core (no Qt).
//
// A project file never vanishes: every road that puts a new base in place of the project keeps
// the old one as a second name (hard link, else a copy) and then renames the new base over the
// project's name in one step, so that at any moment the name holds the old base or the new one.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "model/classes/ide_inst.h"
#include "model/export/qxl_obj.h"
#include "platform/file.h"
#include "shell/core/ide_glob.h"
#include "shell/core/project_names.h"
#include "shell/core/project_session.h"

namespace shell {

inline constexpr const char* kCaptionConfirm = "Confirm";
inline constexpr const char* kCaptionSaveAs = "Save project as";
inline constexpr const char* kCaptionExport = "Export project as text to";
// How the box of a name that Save As, Export to QXL or Import will not write over begins.
inline constexpr const char* kMsgCannotBeSavedAs = "The project cannot be saved as ";
inline constexpr const char* kCaptionReplaceFailed = "Project replacement error";
inline constexpr const char* kCaptionImportFailed = "Import failed";
inline constexpr const char* kCaptionSavingError = "Project saving error";
// The box of a project's settings file ("<project>.ini": the window layout, the options) that
// could not be written when the project closed; the project's own file is no part of it.
inline constexpr const char* kCaptionLayoutNotSaved = "Window layout not saved";
inline constexpr const char* kMsgLayoutOnly =
    "Only the window layout and the options kept beside the project are concerned: the project's "
    "file holds what was last saved.";
inline constexpr const char* kCaptionFreeEndLinks = "Links with a free end";
inline constexpr const char* kCaptionReadingError = "Project reading error";
// What the box of a failed save tells the user to do.
inline constexpr const char* kMsgSaveAgainOrSaveAs =
    "The changes are kept in the open project and its file still holds the last save. Make room "
    "(or mend the cause) and save again, or choose Save As to save the project with its changes "
    "elsewhere.";
// The box of a save that wrote the changes into the project's file but could not make them
// durable, after "The project <file> was saved, but not durably: <cause>".
inline constexpr const char* kMsgSavedNotDurable =
    "The project's file holds the changes, but the disk did not confirm them: should the "
    "computer lose power before it does, the project may open at its last save. Save again once "
    "the cause is mended, or choose Save As to save the project with its changes elsewhere.";
// The box of a save whose changes went into the project's file, while the undo file beside it
// could be made to name neither this save nor the last one, after "The project <file> may have
// been saved: <cause>"; then what is left to do: Save As only (the file takes no more writes), or
// saving again too.
inline constexpr const char* kMsgMayHaveBeenSaved =
    "The project's file holds the changes, but the disk did not confirm whether the undo file "
    "beside it names this save or the last one: the project may open at either. The changes are "
    "kept in the open project: ";
inline constexpr const char* kMsgMayHaveBeenSavedSaveAs =
    "its file takes no more writes until the project is closed, so choose Save As to save the "
    "project with its changes elsewhere.";
inline constexpr const char* kMsgMayHaveBeenSavedAgain =
    "save again once the cause is mended, or choose Save As to save the project with its changes "
    "elsewhere.";
inline constexpr const char* kMsgSaveAsOnly =
    "The changes are kept in the open project, but its file takes no more writes until the "
    "project is closed: choose Save As to save the project with its changes elsewhere. Closing "
    "without saving goes back to the last save.";
inline constexpr const char* kMsgSaveAsElsewhere =
    "Choose Save As to save the open project with its changes under another name.";
// What the box of a command stopped by another program's write into the project's file says
// of Save As, before what Export to QXL can still write (ExportKeepsText).
inline constexpr const char* kMsgRewrittenUnder =
    "Choose Save As to save the project with its changes under another name: it refuses when it "
    "would need pages another program changed.";
// kMsgRewrittenUnder and, on a line of its own, ExportKeepsText.
std::string RewrittenUnderText(TWorkbench& bench);

// The box of a command of `bench` that failed while another program had changed the open
// project's file (a record read from it was not the project's own): what happened, what Save As
// and Export to QXL can still keep (RewrittenUnderText).
std::string FileChangedReadText(TWorkbench& bench);

// The box of a command of `bench` that failed with `e`: where another program changed the open
// project's file, that change as the cause (FileChangedReadText, caption "Project reading
// error"); otherwise the error's text with a kernel error said in words (caption "Error"), after
// "<what>: " when `what` names what was not done.
void ReportCommandError(const std::exception& e, TWorkbench& bench, const std::string& what = "");

// How many classes and problems the box of an export names before "and <n> more".
inline constexpr std::size_t kExportProblemsNamed = 10;
// The box of an export to `file` that could not write everything: "Not everything could be
// written to <file>:"; when classes were left out, how many of the project's classes the text
// holds and which are not in it, that their records lay in pages another program changed (with
// `fileChangedUnder`), and that the text is not the whole project, so its Import would make a
// project without them; then the problems, one a line, said in words.
std::string ExportReportText(const model::TExportReport& report, const std::string& file,
                             bool fileChangedUnder);

// How many links with a free end the save's question names before "and <n> more".
inline constexpr std::size_t kFreeEndLinksNamed = 5;
// The question a save asks when the project holds links with a free end: the first of them as
// "<class>: <link>" (the test bench's as "Test Bench: <link>"), one a line, then "and <n> more",
// what to do about them and "Save anyway ?".
std::string FreeEndLinksQuestion(const model::TFreeEndLinks& links);

class TProjectCommands {
 public:
  explicit TProjectCommands(TWorkbench& bench) : bench_(bench) {}

  // "<home>/Bin/<name>": the child programs of the workbench.
  std::string ProgramPath(const std::string& name) const;

  // Creates "<location>/<name>.qxb" from the template "<home>/Lib/new.qxb" and opens it; the first
  // library entry is stamped with the date of the system library and the base saved. An existing
  // project of that name is replaced only after the question "... already exists. Do you want to
  // overwrite it ?" is answered Yes.
  bool New(const std::string& location, const std::string& name);
  // Opens `file` as the project; an old-schema base is offered for conversion, a base with more
  // than 500 deleted objects for compression. Reading a project that opens may meet damage: the
  // records the opening passes over give a warning "Damaged project" that names it, before
  // anything else is shown; damage that stops the reading (its libraries, names, tree or windows)
  // closes it again with the box "Project opening error": "File is not a project database or is
  // damaged - [file]". No error of the kernel leaves this call. A project that does not open is
  // neither remembered (ProjectFile becomes empty, and the settings are saved) nor put into the
  // recent-projects list.
  bool Open(const std::string& file);
  // Opens the project of a Reopen item captioned "<n>: <file>".
  bool Reopen(const std::string& caption);
  static std::string ReopenFileOf(const std::string& caption);
  // Saves the open project. A project that holds links with a free end (in a class's structure
  // or on the test bench) is saved only when the question "Links with a free end" that names them
  // is answered Yes; No (its default) leaves the project changed and every editor's undo steps
  // open. A save that fails leaves the project open and changed, after a box "Project saving
  // error": "The project <file> was not saved: <cause>" and what the user can do (save again once
  // the cause is mended, or Save As). A project whose file was deleted, replaced or written into
  // by another program since it was opened is not saved: the box says which, offering Save As.
  // A save that wrote the changes into the file and synced it, but could make the undo file
  // beside it name neither this save nor the last, says "The project <file> may have been saved:
  // <cause>" (kMsgMayHaveBeenSaved).
  // A save writes the test bench's renames into the model settings file.
  bool Save();
  // Copies the open project (unsaved changes included) and its settings to `file` (".qxb"
  // appended when the name holds no "." at all) and opens the copy. Refused with a box "Save
  // project as" (SaveAsRefusal), the open project left as it was: the open file itself, the files
  // the open project keeps beside it, a name that would share the settings files of another
  // project beside it, and a file another program holds open.
  bool SaveAs(std::string file);
  static std::string SaveAsFileOf(const std::string& file);
  // Why no command of the open project `project` (Save As, Export to QXL, Import) may write over
  // `file`, empty when it may; the text starts with kMsgCannotBeSavedAs. Refused: the project's
  // own file, its undo file, its settings, its model settings, their backup (each lives while the
  // project is open) and the model settings file of its folder, also under another name of the
  // same file (a hard or symbolic link); a file another program holds open (its lock), the undo
  // file of one, and a settings file of a project another program holds open.
  static std::string WriteOverRefusal(const std::string& project, const std::string& file);
  // Why the open project `project` cannot be saved as `file`, empty when it can: every name
  // WriteOverRefusal refuses; a name with the extension of its own settings file (".ini"); a name
  // whose settings files (named after its stem) another project beside it keeps, the open one
  // among them.
  static std::string SaveAsRefusal(const std::string& project, const std::string& file);
  // Why the open project `project` cannot be exported as the text `text`, empty when it can:
  // WriteOverRefusal of the text and of its layout file (written, or deleted, beside it).
  static std::string ExportRefusal(const std::string& project, const std::string& text);
  // Export to QXL: the open project as language text in `text` (with its layout file when the
  // project's Pragma option is on). A name ExportRefusal refuses is refused with a box "Export
  // project as text to", and nothing is written; an export that cannot write everything says so
  // in a box of that caption (ExportReportText). True when the text file is there.
  bool Export(const std::string& text);
  // Whether the project's name still leads to the file the open project holds (or to a copy of
  // its very bytes that took its place): only then are the files beside the name (settings, model
  // settings and their backup, the window layout) the project's own to rewrite or remove. Another
  // program's project may have taken the name.
  bool NameLeadsToProject() const;
  // Closes the open project; false when the close was refused, its save was not wanted for links
  // with a free end (asked as by Save) or its save failed (then reported as by Save); the
  // project, its windows and its changes are then left as they were.
  bool Close(bool save = false);
  // Compiles `text` with the language compiler and, on success, puts "<text>.qxb" in place of the
  // project (the old one kept as "<project>.bak"); the project is opened again in every case.
  // When the compiler fails (but for a cancel in its window), a box "Import failed" says so with
  // the compiler's first message "<file>:<line>:<column>: <message>", or why there is none.
  bool Import(const std::string& text);
  // Puts the base compiled by the last CompileProjectCopy (without one: "tmp.qxl.qxb" of the
  // project folder) in place of the project and opens it.
  bool ReplaceProject();
  // The open project written as language text to a free "tmp.qxl" of its folder (with its layout
  // file when the project's Pragma option is on) and compiled beside it by the language compiler
  // while the project stays open: the compiled base "<text>.qxb" when the compiler succeeded and
  // the base is whole, kept for the next ReplaceProject; empty otherwise, with `why` set when the
  // text could not be written. The text and its layout file are gone in every case, the compiled
  // base on failure.
  std::string CompileProjectCopy(std::string& why);
  // Copies the data of the old-schema base `file` into a base made from the template through the
  // copy tool, keeps the old base as "<file>.old" and puts the new one under its name.
  bool ConvertOldBase(const std::string& file);
  // Compresses the closed base `file` through the pack tool; its ".bak" is removed on success.
  bool Compress(const std::string& file);
  // The answer to WM_RENEWPROJECT: asks, exports the project as text to a free "tmp.qxl" of its
  // folder, compiles it and puts the result in place of the project (the old one kept as
  // ".bak"); the project is opened again in every case. After a failed compilation the next
  // library check is skipped, so that the same question does not come again at once.
  bool RenewProject();
  // The used libraries found newer than the project's entries at the last open, joined by ",".
  const std::string& ChangedLibraries() const { return changedLibraries_; }

  // The test bench's names taken from the model settings file at open; a close with saving
  // rewrites the file's values that named an element since renamed (the run road applies and
  // takes them again around a model run).
  TModelNames& ModelNames() { return modelNames_; }

  // Called by Close once the close is sure, while the base is still open (the project manager
  // saves the window layout and goes).
  std::function<void()> BeforeClose;
  // Called after a project was opened.
  std::function<void()> AfterOpen;
  // Called when a project that opened cannot be read after all, before its base closes: the
  // windows that came up with it go, writing nothing (no layout).
  std::function<void()> AbandonOpen;
  // Stops the running model (the Model menu's Stop); Close offers it when a model runs.
  std::function<void()> StopModel;

  // Puts `fresh` in place of `project`, the old project kept as `keep` (replaced when present).
  // A `project` that is a symbolic link stays one: the file it leads to is replaced. Empty on
  // success, else the reason; on failure `project` is unchanged.
  static std::string ReplaceKeeping(const std::string& project, const std::string& fresh,
                                    const std::string& keep);

 private:
  bool OpenPlain(const std::string& file);
  // Open without its guard: kernel errors of the reading pass through.
  bool OpenWhole(const std::string& file);
  // After the base opened: the damage warning, the library check, the test bench's names and the
  // windows.
  bool FinishOpen();
  // The warning of damage met by reading every record of the opened project, and then every
  // element of it as its export as text reads them.
  // What reading the opened project met (FindDamage), shown in the box "Damaged project"
  // (WarnOfDamage) once the project is up, or in the opening error's box when it is not.
  void FindDamage();
  void WarnOfDamage();
  // What reading the open project as its text meets: the export's report.
  std::vector<std::string> ReadAsText();
  // After a failed open of `file`: nothing of it stays open or remembered; `unreadable` (the
  // reading stopped at damage) also closes what opened and says so.
  void Forget(const std::string& file, bool unreadable);
  // The identity of the project's file, taken when it was opened.
  void NoteOpenedFile();
  // The box text of a save the kernel refused because the project's file is not the one it
  // opened: deleted (or its folder), replaced by another file, or written into by another program.
  std::string FileChangedText(const std::string& file) const;
  platform::TFileId openedId_;
  std::vector<std::string> damage_;  // what reading the opened project met, not yet told
  // Saves the project base; false after the box of a failed save.
  bool SaveBase();
  // True when the project holds no link with a free end, or the user wants it saved all the same.
  bool MaySaveFreeEndLinks();
  void Report(const std::string& text, const std::string& caption);
  TWorkbench& bench_;
  // The compiler's command line for `text`, with the project's library folders.
  // `text` (with its layout file) copied into a fresh work folder of the user's private temporary
  // folder: the copy's name, or empty with the cause in `why`.
  static std::string CopyTextToWorkFolder(const std::string& text, std::string& why);
  std::vector<std::string> CompilerArgs(const std::string& text) const;
  // After the compiler's `run`: "<text>.qxb" put in place of `project` (the old one kept as
  // ".bak") when the run succeeded and the base is whole; a failed rename is reported.
  bool PutCompiled(const TRunResult& run, const std::string& text, const std::string& project);
  // The open project as text in a free "tmp.qxl" of its folder that overwrites no file of the
  // user's; empty, nothing left behind and `why` set when the text is not whole.
  std::string WriteTempText(std::string& why);
  // The text and its layout file removed.
  static void RemoveText(const std::string& text);
  std::string replacement_;  // the base CompileProjectCopy made for ReplaceProject
  void TakeModelNames();
  // After a save of the base: the test bench's renames written into the model settings, which
  // become the settings a close without saving returns to.
  void SettingsFollowTheSave();
  // The library check after an open: missing libraries reported, changed ones noted and
  // WM_RENEWPROJECT posted to the main window.
  void CheckUsedLibraries();
  std::string changedLibraries_;
  TModelNames modelNames_;
  bool savedAs_ = false;  // the open project was saved under a new name: its close asks nothing
  // The cause of the open project's last failed save, told again when a later save fails without
  // one of its own (a base that refuses writes after a failed save); empty after a save.
  std::string saveFailure_;
};

}  // namespace shell

// Opening and closing the project.
#include "shell/core/project_session.h"

#include <cerrno>
#include <filesystem>

#include "kernel/qxbkernl.h"
#include "model/database/qxp_base.h"
#include "model/export/qxl_exp.h"
#include "shell/core/ide_base.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "shell/core/work_leftovers.h"

namespace shell {

std::string ProjectIniFile(const std::string& projectFile) {
  return std::filesystem::path(projectFile).replace_extension(".ini").string();
}

namespace {

// The kernel's undo file beside a base: the base's name with ".und" appended.
std::string UndoFileOf(const std::string& base) { return base + ".und"; }

// Opens the base of `file`, read-only when `readOnly`; false when it does not open, with the
// failed call's error in *cause when given.
bool StartBase(TWorkbench& bench, const std::string& file, bool readOnly, int* cause = nullptr) {
  // The next open of a new base takes the read-only bit once.
  if (readOnly) ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  bool opened = false;
  try {
    errno = 0;
    opened = bench.ProjectBase.StartWork(file, "");
  } catch (const std::exception&) {
    opened = false;
  }
  if (cause != nullptr) *cause = opened ? 0 : errno;
  if (readOnly) ::SetQXBaseMode(-1, 0, 0, 0);  // no one-shot bits left for a later open
  if (!opened && bench.ProjectBase.IsOpen()) bench.ProjectBase.EndWork(false);
  return opened;
}

// Whether a base that failed the version check is a project of an older version, which the
// conversion brings over: its root names a project object and, when it names one, a version record
// of the right kind. A base whose root lost them (a zeroed or overwritten first block) is damaged.
bool HoldsAnOlderProject(const std::string& file) {
  core::TQXBase probe;
  ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  bool holds = false;
  try {
    if (probe.StartWork(file, "")) {
      const core::TObjId project = probe.GetPrjIndex();
      const core::TObjId version = ::GetProjectVerIndex(probe.BaseHandle(), probe.UserNumber());
      holds = core::IsObjId(project) && probe.GetObjType(project) == core::otPRJ &&
              (!core::IsObjId(version) || probe.GetObjType(version) == core::otAMemo);
    }
  } catch (const std::exception&) {
    holds = false;
  }
  ::SetQXBaseMode(-1, 0, 0, 0);  // no one-shot bits left for a later open
  if (probe.IsOpen()) probe.EndWork(false);
  return holds;
}

}  // namespace

bool OpensAsProject(const std::string& file) {
  model::tQXP probe;
  ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  bool opens = false;
  try {
    opens = probe.StartWork(file, "") && probe.PrjH && probe.CL && probe.CNL && probe.FPL &&
            probe.LL && probe.CCL;
  } catch (const std::exception&) {
    opens = false;
  }
  ::SetQXBaseMode(-1, 0, 0, 0);  // no one-shot bits left for a later open
  try {
    if (probe.IsOpen()) probe.EndWork(false);
  } catch (const std::exception&) {
  }
  return opens;
}

std::string HeldFileCause(const std::string& file) {
  // A symbolic link is named with the file it leads to; a hard link is that file itself.
  std::error_code ec;
  const std::string leads = std::filesystem::is_symlink(file, ec)
                                ? " (the name leads to " + platform::CanonicalPath(file) + ")"
                                : "";
  return ": another program holds that file open" + leads + ". Close the project there first.";
}

bool OpenProject(TWorkbench& bench, const std::string& given, bool* oldSchema) {
  if (oldSchema != nullptr) *oldSchema = false;
  if (given.empty()) return false;
  // The project's name as it is shown and remembered: without doubled or "." separators.
  const std::string file = std::filesystem::path(given).lexically_normal().string();
  CloseProject(bench);
  const char* why = nullptr;
  std::string cause;  // said after the file's name
  if (!platform::FileExists(file)) {
    why = kMsgFileDoesNotExist;
  } else if (!platform::FileOpensExclusively(file)) {
    why = kMsgFileInaccessible;
    if (platform::FileHeldByAnother(file)) cause = HeldFileCause(file);
  }
  bool opened = false;
  bool readOnly = false;
  int writeCause = 0;  // why the writable open was refused
  if (why == nullptr) {
    // Nothing is written beside the project before its base has opened.
    const std::string libs =
        platform::TIniFile(ProjectIniFile(file)).ReadString("DIRECTORIES", "LibPath", "");
    bench.ProjectBase.SetLibraryPath(bench.Config->HomeDir + "/Lib" + (libs.empty() ? "" : ";" + libs));
    opened = StartBase(bench, file, false, &writeCause);
    std::int32_t err = 0;
    core::TObjId at = core::NilObjId;
    if (!opened) bench.ProjectBase.GetLastError(err, at);
    // Only a project of an older version is offered the conversion; a damaged one is not.
    const bool older = !opened && err == kErrorOldSchema && HoldsAnOlderProject(file);
    if (oldSchema != nullptr) *oldSchema = older;
    // A sound base that cannot be written (its file or folder is not writable) opens read-only.
    if (!opened && err != kErrorOldSchema) opened = readOnly = StartBase(bench, file, true);
    if (!opened) why = kMsgNotAProject;
  }
  if (!opened) {
    if (oldSchema != nullptr && *oldSchema) return false;
    model::ShellServices().Messages->Show(std::string(why) + " - [" + file + "]" + cause,
                                          kCaptionOpeningError, platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Error);
    return false;
  }
  bench.ProjectBase.SetReadOnly(readOnly);
  // What a workbench or tool killed in the middle of its work left beside the project.
  if (!readOnly) RemoveLeftWorkFiles(file);
  if (readOnly) {
    if (bench.ProjectBase.PrjH) bench.ProjectBase.PrjH->ReadOnly = true;
    // A full disk is no unwritable file: once there is room the project opens writable again.
    const std::string text = writeCause == ENOSPC || writeCause == EDQUOT
                                 ? std::string(kMsgOpenedReadOnlyDiskFull) + " (" +
                                       platform::SysErrorText(writeCause) + ")"
                                 : std::string(kMsgOpenedReadOnly);
    model::ShellServices().Messages->Show(text + " - [" + file + "]",
                                          kCaptionReadOnlyProject, platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Warning);
  }
  bench.ProjectOptions = std::make_unique<TPrjOpt>(file);
  bench.ProjectOptions->LoadFromIni(platform::TIniFile(ProjectIniFile(file)));
  bench.ProjectBase.SetDependence(true);
  bench.ProjectBase.SetWriteForCreate(true);
  bench.Config->ProjectFile = file;
  bench.Commands.SetModelKind(bench.ProjectOptions->ModelType);
  const bool library = bench.ProjectBase.PrjH && bench.ProjectBase.PrjH->IsLibrary;
  bench.EnableProjectCommands(true);
  bench.Commands.SetLibrary(library);
  for (TCommand c : {TCommand::ProjectSaveAs, TCommand::CloseProject, TCommand::ExportQXL})
    bench.Commands.SetEnabled(c, true);
  bench.Config->SaveToRegistry();
  return true;
}

std::string ExportKeepsText(TWorkbench& bench) {
  core::TQXBase& open = bench.ProjectBase;
  model::TExportReport report;
  try {
    report = model::TryProjectText(bench.ProjectBase);
  } catch (const std::exception& e) {
    report.Add(e.what());
  }
  // The export's temporary level loads the project record afresh: a read-only project keeps the
  // mark the project manager reads.
  if (open.ReadOnly() && bench.ProjectBase.PrjH) bench.ProjectBase.PrjH->ReadOnly = true;
  if (report.Ok()) return kMsgCopyRefusedExport;
  const std::string notWhole =
      " A text without them is not the whole project: Import would make a project without "
      "them.";
  if (!report.AllClassesWritten()) {
    const std::int32_t lost = report.Classes - report.ClassesWritten;
    return "The changes are kept in the open project, but only part of it can still be written: "
           "Export to QXL writes " +
           std::to_string(report.ClassesWritten) + " of its " + std::to_string(report.Classes) +
           " classes; the records of the other " + std::to_string(lost) +
           " lay in pages another program changed, and no command can read them any more." +
           notWhole;
  }
  std::string text = "The changes are kept in the open project, but Export to QXL cannot write "
                     "all of it: " +
                     KernelErrorInWords(report.Problems.front());
  if (report.Problems.size() > 1)
    text += " (and " + std::to_string(report.Problems.size() - 1) + " more)";
  return text + ". Those records lay in pages another program changed." + notWhole;
}

std::string CopyOpenProject(TWorkbench& bench, const std::string& to) {
  core::TQXBase& base = bench.ProjectBase;
  if (!base.IsOpen()) return "no project is open";
  if (base.ReadOnly()) {
    const std::string from = bench.Config->ProjectFile;
    // A read-only project holds no change of its own: its copy is its file, while that file is
    // still the one it opened. Another program's file under the name would be copied instead.
    if (base.FileChangedUnder()) return kMsgFileChangedNoCopy;
    // No undo file of an earlier copy may roll the new one back.
    if (int e = platform::RemoveFile(UndoFileOf(to)); e != 0) return platform::SysErrorText(e);
    if (int e = platform::CopyFile(from, to); e != 0) return platform::SysErrorText(e);
    if (platform::FileExists(UndoFileOf(from))) {
      if (int e = platform::CopyFile(UndoFileOf(from), UndoFileOf(to)); e != 0) {
        // The file without the undo file that goes with it may hold half a save.
        platform::RemoveFile(to);
        return platform::SysErrorText(e);
      }
    }
    // Changed while it was copied.
    if (base.FileChangedUnder()) {
      platform::RemoveFile(to);
      platform::RemoveFile(UndoFileOf(to));
      return kMsgFileChangedNoCopy;
    }
    return "";
  }
  errno = 0;
  int err = 0;
  std::string why;
  try {
    if (base.KeepBase(to)) return "";
    err = errno;
  } catch (const std::exception& e) {
    err = errno;
    why = e.what();
  }
  // The kernel leaves the system's error of the failed call behind; its own text names only the
  // number.
  if (err == ESTALE)
    return std::string("another program wrote into the project's file since it was opened, and "
                       "the copy could not take the pages the workbench does not hold.\n") +
           ExportKeepsText(bench);
  if (err != 0) return platform::SysErrorText(err);
  return why.empty() ? std::string("the project database refused the copy") : why;
}

void CloseProject(TWorkbench& bench, TCloseHistory history) {
  if (!bench.ProjectBase.IsOpen()) return;
  // Told while the bases are open: whoever holds their objects (the calculator's classes) lets
  // them go first.
  bench.EnableProjectCommands(false);
  bench.TakesNoWrites = false;
  bench.SaveNotDurable = false;
  bench.ProjectBase.EndWork(false);
  bench.ProjectBase.SetReadOnly(false);
  if (history == TCloseHistory::Add) bench.Config->AddToHistory();
  bench.ProjectOptions.reset();
  for (TCommand c : {TCommand::ProjectSave, TCommand::ProjectSaveAs, TCommand::CloseProject,
                     TCommand::ExportQXL, TCommand::ImportQXL, TCommand::SaveModel,
                     TCommand::AddCont})
    bench.Commands.SetEnabled(c, false);
  // The editor windows closed with the project: nothing is left for the Edit group to act on.
  bench.Commands.SetCanAdd(false);
  bench.Commands.SetCanIns(false);
  bench.Commands.SetCanDel(false);
  bench.Commands.SetCanEdit(false);
  bench.Commands.SetCanUndo(false);
  bench.Commands.SetCanAlign(false);
  bench.Commands.SetCanMove(false);
}

}  // namespace shell

namespace shell {

void DeleteTempDatabases(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".qxb" || !e.is_regular_file(ec)) continue;
    if (e.file_size(ec) > 0) platform::RemoveFile(e.path().string());
  }
}

}  // namespace shell

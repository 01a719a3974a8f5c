// The project commands without windows.
#include "shell/core/project_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/lang/qx_exp.h"
#include "core/store/qxbclass.h"
#include "core/store/qxbfiles.h"
#include "model/database/qxp_base.h"
#include "model/export/qxl_exp.h"
#include "model/services/ide_services.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "shell/core/build_road.h"
#include "shell/core/project_damage.h"
#include "shell/core/project_libraries.h"
#include "shell/core/project_session.h"

namespace shell {

namespace {

namespace fs = std::filesystem;
using platform::TMsgAnswer;
using platform::TMsgButtons;
using platform::TMsgIcon;

TMsgAnswer Ask(const std::string& text, const std::string& caption, TMsgButtons buttons) {
  return model::ShellServices().Messages->Show(text, caption, buttons, TMsgIcon::Question);
}

std::string WithExtension(const std::string& file, const std::string& ext) {
  return fs::path(file).replace_extension(ext).string();
}

std::string FolderOf(const std::string& file) {
  const std::string f = fs::path(file).parent_path().string();
  return f.empty() ? "." : f;
}

// The names of the settings files a project keeps beside its file, made from the file's stem:
// its settings, its model settings and their backup.
std::set<std::string> SettingsFileNamesOf(const std::string& project) {
  const std::string modelIni = TPrjOpt::ModelIniFileOf(project);
  std::set<std::string> names;
  for (const std::string& f : {ProjectIniFile(project), modelIni, WithExtension(modelIni, ".bak")})
    names.insert(fs::path(f).filename().string());
  return names;
}

// A project beside `file` (in its folder; `open` first, the open project) whose settings files
// would be `file`'s too, as under the same stem with another extension: empty when none.
std::string ProjectSharingSettings(const std::string& open, const std::string& file) {
  const std::set<std::string> mine = SettingsFileNamesOf(file);
  auto shares = [&mine](const std::string& other) {
    for (const std::string& name : SettingsFileNamesOf(other))
      if (mine.count(name) != 0) return true;
    return false;
  };
  const std::string folder = FolderOf(file);
  const std::string target = fs::path(file).filename().string();
  if (platform::CanonicalPath(FolderOf(open)) == platform::CanonicalPath(folder) && shares(open))
    return open;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().string();
    std::error_code kind;
    if (it->path().filename() == target || !it->is_regular_file(kind) || !shares(other) ||
        platform::CanonicalPath(other) == platform::CanonicalPath(open))
      continue;
    if (OpensAsProject(other) || platform::FileHeldByAnother(other)) return other;
  }
  return "";
}

// Another project beside `project` (under the same stem with another extension) whose backup,
// the file with the extension ".bak", is `project`'s too: empty when none. The project's own
// copies under that stem are not others: the backup itself, the old base a conversion kept and the
// autosave's numbered copies.
std::string ProjectSharingBackup(const std::string& project) {
  if (project.empty()) return "";
  const std::string stem = fs::path(project).stem().string();
  const std::string own = platform::CanonicalPath(project);
  std::error_code ec;
  for (fs::directory_iterator it(FolderOf(project), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path other = it->path();
    const std::string ext = other.extension().string();
    std::error_code kind;
    if (other.stem().string() != stem || ext == ".bak" || ext == ".old" ||
        (ext.size() > 1 && ext.find_first_not_of("0123456789", 1) == std::string::npos) ||
        !it->is_regular_file(kind) || platform::CanonicalPath(other.string()) == own)
      continue;
    if (OpensAsProject(other.string()) || platform::FileHeldByAnother(other.string()))
      return other.string();
  }
  return "";
}

// Bases written before the system dictionary described the seven roots: the copy and pack tools
// take a base's global objects from the dictionary, so the missing definitions go in first (a
// base whose dictionary is not the model's is left as it is).
void DescribeRoots(const std::string& file) {
  model::tQXP base;
  try {
    if (!base.core::TQXBase::StartWork(file, "")) return;
    const bool added = model::AddRootVariables(base) > 0;
    base.EndWork(added);
  } catch (const std::exception&) {
    if (base.IsOpen()) base.EndWork(false);
  }
}

// The built model programs of the project `file` removed from its model folder: only the
// products the Pascal roads make, only plain files, and the folder itself is not made for it.
void RemoveModelProducts(const std::string& file) {
  const fs::path tmp = fs::path(FolderOf(file)) / "Tmp";
  for (int kind : {0, 1}) {
    const std::optional<TModelKindFiles> files = PascalKindFiles(kind);
    if (!files) continue;
    const fs::path product = tmp / files->Product;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(product, ec))) fs::remove(product, ec);
  }
}

// The compiler ran to success and left a whole base `out`.
bool CompiledWhole(const TRunResult& run, const std::string& out) {
  return run.Started && run.ExitCode == 0 && platform::FileExists(out) &&
         platform::FileOpensExclusively(out);
}

}  // namespace

std::string TProjectCommands::ProgramPath(const std::string& name) const {
  return bench_.Config->HomeDir + "/Bin/" + name;
}

void TProjectCommands::Report(const std::string& text, const std::string& caption) {
  model::ShellServices().Messages->Show(text, caption, TMsgButtons::Ok, TMsgIcon::Error);
}

std::string TProjectCommands::ReplaceKeeping(const std::string& named, const std::string& fresh,
                                             const std::string& keep) {
  if (!platform::FileExists(fresh)) return "the new base " + fresh + " is missing";
  // A project reached through a symbolic link is replaced where the link leads: the link stays,
  // and the old project is kept from the file itself, not from the link.
  std::error_code ec;
  const std::string project =
      fs::is_symlink(fs::symlink_status(named, ec)) ? platform::CanonicalPath(named) : named;
  if (project.empty()) return "the symbolic link " + named + " leads to no folder";
  if (const int err = platform::RemoveFile(keep); err != 0)
    return "cannot delete " + keep + ": " + std::strerror(err);
  if (platform::FileExists(project)) {
    // The old project gets its second name before the new base takes the first: a kill between
    // the steps leaves the old project under its name.
    if (::link(project.c_str(), keep.c_str()) != 0) {
      const int err = platform::CopyFile(project, keep);
      if (err != 0) {
        platform::RemoveFile(keep);
        return "cannot keep " + project + " as " + keep + ": " + std::strerror(err);
      }
    }
  }
  int err = platform::RenameFile(fresh, project);
  if (err == EXDEV) {
    // A base on another file system is first copied beside the project and synced there, so that
    // the project is replaced in one step, and only by a whole file on its own disk.
    const std::string part = project + ".part";
    err = platform::CopyFile(fresh, part);
    if (err == 0) err = platform::RenameFile(part, project);
    if (err != 0) {
      platform::RemoveFile(part);
      return "cannot copy " + fresh + " to " + project + ": " + std::strerror(err);
    }
    platform::RemoveFile(fresh);
  }
  if (err != 0) return "cannot rename " + fresh + " to " + project + ": " + std::strerror(err);
  platform::SyncFolderOf(project);
  return "";
}

void TProjectCommands::TakeModelNames() {
  if (bench_.ProjectOptions) modelNames_.Snapshot(bench_.ProjectBase, bench_.ProjectOptions->ModelIniFile);
}

void TProjectCommands::CheckUsedLibraries() {
  const bool skip = bench_.SkipLibraryCheck;
  bench_.SkipLibraryCheck = false;
  changedLibraries_.clear();
  const TLibraryCheck check = CheckLibraries(bench_.ProjectBase, skip);
  if (!check.Missing.empty())
    Report(MissingLibrariesText(check.Missing, LibraryFoldersText(bench_.ProjectBase)), "Error");
  for (const std::string& name : check.Unreadable)
    model::ShellServices().Messages->Show(
        "The date of class library " + name + " in the project cannot be read; it is not checked.",
        "Warning", TMsgButtons::Ok, TMsgIcon::Warning);
  for (const std::string& name : check.Changed)
    changedLibraries_ += (changedLibraries_.empty() ? "" : ",") + name;
  if (!changedLibraries_.empty() && bench_.MainWindow != nullptr)
    bench_.MainWindow->PostMessage(WM_RENEWPROJECT);
}

void TProjectCommands::FindDamage() {
  const std::string& file = bench_.Config->ProjectFile;
  damage_ = FindBaseDamage(bench_.ProjectBase, file);
  if (damage_.empty()) damage_ = ReadAsText();
}

void TProjectCommands::WarnOfDamage() {
  // Told once the project is up: a project whose reading then fails gets one box that says both.
  if (!damage_.empty())
    model::ShellServices().Messages->Show(DamageWarning(damage_, bench_.Config->ProjectFile),
                                          kCaptionDamagedProject, TMsgButtons::Ok,
                                          TMsgIcon::Warning);
  damage_.clear();
}

std::vector<std::string> TProjectCommands::ReadAsText() {
  // The whole project read as its export reads it, into a text of the user's private folder that
  // goes again at once.
  const std::string folder = platform::UserTempDir();
  if (folder.empty()) return {};
  const std::string text = folder + "/open-read-" + std::to_string(::getpid()) + ".qxl";
  model::TExportOptions options;
  options.Pragma = false;
  std::vector<std::string> damage;
  // An expression whose stored records do not load is written with its missing part left out (a
  // "?" or an operator without its operand): the reading is told of each such record.
  std::vector<std::string> expressions;
  const core::TExpLoadDiagnostic previous = core::TExpression::SetLoadDiagnostic(
      [&expressions](core::TQXBase*, core::TObjId id, const std::string& reason) {
        expressions.push_back("the expression record " + core::ObjIdToText(id) +
                              " cannot be read (" + reason + "), so an expression is incomplete");
      });
  try {
    const model::TExportReport report = model::WriteProjectText(bench_.ProjectBase, text, options);
    for (const std::string& problem : report.Problems) damage.push_back(problem);
  } catch (const std::exception& e) {
    damage.push_back(e.what());
  }
  core::TExpression::SetLoadDiagnostic(previous);
  for (std::string& e : expressions) {
    if (std::find(damage.begin(), damage.end(), e) == damage.end()) damage.push_back(std::move(e));
  }
  RemoveText(text);
  // The export's temporary level loads the project record afresh: a read-only project keeps the
  // mark the project manager reads.
  if (bench_.ProjectBase.ReadOnly() && bench_.ProjectBase.PrjH)
    bench_.ProjectBase.PrjH->ReadOnly = true;
  // Said of the project, not of the text that was never meant to stay.
  const std::string ofText = "text file \"" + text + "\" not written: ";
  for (std::string& d : damage) {
    if (d.rfind(ofText, 0) == 0) d = "the project cannot be read whole: " + d.substr(ofText.size());
    d = KernelErrorInWords(d);
  }
  return damage;
}

void TProjectCommands::NoteOpenedFile() {
  // A workbench without settings (an editor window on its own) follows no project file.
  if (!bench_.Config || platform::FileIdOf(bench_.Config->ProjectFile, openedId_) != 0)
    openedId_ = {};
}

bool TProjectCommands::FinishOpen() {
  NoteOpenedFile();
  damage_.clear();
  FindDamage();
  CheckUsedLibraries();
  TakeModelNames();
  if (AfterOpen) AfterOpen();
  WarnOfDamage();
  return true;
}

bool TProjectCommands::OpenPlain(const std::string& file) {
  if (!OpenProject(bench_, file)) return false;
  return FinishOpen();
}

void TProjectCommands::Forget(const std::string& file, bool unreadable) {
  if (unreadable) {
    // What came up with the project goes without writing anything beside it.
    try {
      if (AbandonOpen) AbandonOpen();
    } catch (const std::exception&) {
    }
    try {
      CloseProject(bench_, TCloseHistory::Skip);
    } catch (const std::exception&) {
    }
    std::string text = std::string(kMsgNotAProject) + " - [" + file + "]";
    if (!damage_.empty()) text += "\n" + DamageWarning(damage_, file);
    model::ShellServices().Messages->Show(text, kCaptionOpeningError, TMsgButtons::Ok,
                                          TMsgIcon::Error);
  }
  damage_.clear();
  modelNames_ = TModelNames();
  changedLibraries_.clear();
  savedAs_ = false;
  // A project that did not open is not the one the next start opens, nor one to reopen.
  auto& history = bench_.Config->History;
  history.erase(std::remove(history.begin(), history.end(), file), history.end());
  bench_.Config->ProjectFile.clear();
  bench_.Config->SaveToRegistry();
}

bool TProjectCommands::Open(const std::string& given) {
  if (given.empty()) return false;
  const std::string file = fs::path(given).lexically_normal().string();
  bool opened = false;
  bool unreadable = false;
  try {
    opened = OpenWhole(file);
  } catch (const std::exception&) {
    // Reading the project met damage that the opening itself passed over.
    unreadable = true;
  }
  if (!opened) Forget(file, unreadable);
  return opened;
}

bool TProjectCommands::OpenWhole(const std::string& file) {
  bool oldSchema = false;
  if (!OpenProject(bench_, file, &oldSchema)) {
    if (!oldSchema) return false;
    if (Ask("Previous version of the project data base detected. Do you want to convert it ?", file,
            TMsgButtons::YesNo) != TMsgAnswer::Yes)
      return false;
    if (!ConvertOldBase(file)) return false;
    if (!OpenProject(bench_, file)) return false;
  }
  if (!bench_.ProjectBase.ReadOnly() && bench_.ProjectBase.GetDelObjNumber() > 500) {
    if (Ask("Too many deleted elements in the project database " + file +
                ". Do you want to compress it ?",
            kCaptionConfirm, TMsgButtons::YesNo) == TMsgAnswer::Yes) {
      CloseProject(bench_);
      if (!Compress(file)) {
        Report("The project database " + file + " could not be compressed; it is closed.",
               kCaptionConfirm);
        bench_.Config->ProjectFile.clear();
        return false;
      }
      return OpenPlain(file);
    }
  }
  return FinishOpen();
}

std::string TProjectCommands::ReopenFileOf(const std::string& caption) {
  const std::size_t colon = caption.find(':');
  if (colon == std::string::npos) return caption;
  return caption.size() > colon + 2 ? caption.substr(colon + 2) : "";
}

bool TProjectCommands::Reopen(const std::string& caption) {
  if (!Close()) return false;
  return Open(ReopenFileOf(caption));
}

bool TProjectCommands::SaveBase() {
  std::int32_t number = 0;
  core::TObjId at = core::NilObjId;
  bench_.ProjectBase.GetLastError(number, at);  // an earlier error is not this save's
  const bool changedBefore = bench_.ProjectBase.IsChanged();
  errno = 0;
  int err = 0;
  std::string why;
  try {
    if (bench_.ProjectBase.Save()) {
      saveFailure_.clear();
      bench_.SaveNotDurable = false;
      // The save may have taken a copy of the project's bytes found at its name as its file.
      NoteOpenedFile();
      return true;
    }
    err = errno;
  } catch (const std::exception& e) {
    err = errno;
    why = e.what();
  }
  // A kernel error number: the failed save left the base read-only (a sync failed, and what
  // reached the disk is not known, or the base was found inconsistent), so only a copy keeps the
  // changes. A refused write leaves none.
  number = 0;
  bench_.ProjectBase.GetLastError(number, at);
  const std::string& file = bench_.Config->ProjectFile;
  // The kernel writes nothing into a file that is not the one it opened any more.
  if (err == ESTALE) {
    Report(FileChangedText(file), kCaptionSavingError);
    return false;
  }
  // The changes went into the file and it was synced, but the undo file beside it names this save
  // or the last one, which the disk did not confirm: the file may hold this save.
  if (bench_.ProjectBase.SaveUnsettled()) {
    if (err != 0) why = platform::SysErrorText(err);
    if (why.empty()) why = "the disk did not confirm the save";
    saveFailure_ = why;
    if (number != 0) bench_.TakesNoWrites = true;
    Report("The project " + file + " may have been saved: " + why + "\n" + kMsgMayHaveBeenSaved +
               (number != 0 ? kMsgMayHaveBeenSavedSaveAs : kMsgMayHaveBeenSavedAgain),
           kCaptionSavingError);
    return false;
  }
  // The kernel's save answers false and leaves the system's error of the failed write behind: the
  // changes are still in memory and the file at its last save, so the save may be tried again.
  // Without an error of its own the base takes no more writes (a save failed before).
  // A save that wrote every change but could not make it durable leaves the base without
  // changes: its file holds them, not yet for sure. Tried again, it makes them durable.
  if (number == 0 && !bench_.ProjectBase.IsChanged() &&
      (changedBefore || bench_.SaveNotDurable)) {
    if (err != 0) saveFailure_ = platform::SysErrorText(err);
    if (saveFailure_.empty()) saveFailure_ = "the disk did not confirm the save";
    bench_.SaveNotDurable = true;
    Report("The project " + file + " was saved, but not durably: " + saveFailure_ + "\n" +
               kMsgSavedNotDurable,
           kCaptionSavingError);
    return false;
  }
  const char* advice = number != 0 ? kMsgSaveAsOnly : kMsgSaveAgainOrSaveAs;
  if (number != 0) bench_.TakesNoWrites = true;
  if (err != 0) {
    why = platform::SysErrorText(err);
  } else {
    if (why.empty())
      why = saveFailure_.empty() ? std::string("the project database cannot be written")
                                 : saveFailure_;
    advice = kMsgSaveAsOnly;
    bench_.TakesNoWrites = true;
  }
  saveFailure_ = why;
  Report("The project " + file + " was not saved: " + why + "\n" + advice, kCaptionSavingError);
  return false;
}

std::string TProjectCommands::FileChangedText(const std::string& file) const {
  const std::string head = "The project " + file + " was not saved: ";
  platform::TFileId now;
  if (platform::FileIdOf(file, now) != 0)
    return head + "its file or folder was deleted or moved since the project was opened, " +
           "and nothing was written.\n" + kMsgSaveAsElsewhere;
  if (!(now == openedId_))
    return head + "another file took its name since the project was opened, and nothing was " +
           "written into it.\n" + kMsgSaveAsElsewhere;
  return head + "another program wrote into its file since the project was opened, and nothing " +
         "more was written into it.\n" + RewrittenUnderText(bench_);
}

std::string RewrittenUnderText(TWorkbench& bench) {
  return std::string(kMsgRewrittenUnder) + "\n" + ExportKeepsText(bench);
}

std::string FileChangedReadText(TWorkbench& bench) {
  return "The project " + bench.Config->ProjectFile + " cannot be read further: another " +
         "program wrote into its file since the project was opened, so the command was not done " +
         "and nothing was written into the file.\n" + RewrittenUnderText(bench);
}

void ReportCommandError(const std::exception& e, TWorkbench& bench, const std::string& what) {
  // A record read from a file another program changed is not the project's: that change is the
  // cause, and the changes held in memory can still be saved elsewhere.
  if (bench.ProjectBase.FileChangedUnder()) {
    model::ShellServices().Messages->Show(FileChangedReadText(bench),
                                          kCaptionReadingError, TMsgButtons::Ok, TMsgIcon::Error);
    return;
  }
  const std::string why = ExceptionText(e, bench.ProjectBase);
  model::ShellServices().Messages->Show(what.empty() ? why : what + ": " + why, "Error",
                                        TMsgButtons::Ok, TMsgIcon::Error);
}

std::string ExportReportText(const model::TExportReport& report, const std::string& file,
                             bool fileChangedUnder) {
  std::string text = "Not everything could be written to " + file + ":";
  // "and <n> more" after the first kExportProblemsNamed of `items`.
  auto more = [](std::size_t count) {
    return count > kExportProblemsNamed
               ? " and " + std::to_string(count - kExportProblemsNamed) + " more"
               : std::string();
  };
  if (!report.AllClassesWritten()) {
    text += "\nThe text holds " + std::to_string(report.ClassesWritten) + " of the project's " +
            std::to_string(report.Classes) + " classes. Not written: ";
    const std::vector<std::string>& lost = report.ClassesNotWritten;
    for (std::size_t k = 0; k < lost.size() && k < kExportProblemsNamed; ++k)
      text += (k == 0 ? "" : ", ") + lost[k];
    text += more(lost.size()) + ".";
    if (fileChangedUnder)
      text += " Their records lay in pages another program changed since the project was opened.";
    text += "\nThe text is not the whole project: Import of it would make a project without "
            "them.";
  }
  for (std::size_t k = 0; k < report.Problems.size() && k < kExportProblemsNamed; ++k)
    text += "\n" + KernelErrorInWords(report.Problems[k]);
  if (report.Problems.size() > kExportProblemsNamed)
    text += "\n(and " + std::to_string(report.Problems.size() - kExportProblemsNamed) +
            " more problems)";
  return text;
}

std::string FreeEndLinksQuestion(const model::TFreeEndLinks& links) {
  std::string text =
      links.Count == 1 ? "This link has a free end:\n" : "These links have a free end:\n";
  for (const model::TFreeEndLink& l : links.First)
    text += l.ClassName + ": " +
            (l.LinkName.empty() ? std::string("(a link without a name)") : l.LinkName) + "\n";
  if (links.Count > links.First.size())
    text += "and " + std::to_string(links.Count - links.First.size()) + " more\n";
  text += links.Count == 1
              ? "Drag its free end onto a pin to finish it, or delete it.\n"
              : "Drag each free end onto a pin to finish its link, or delete the link.\n";
  return text + "Save anyway ?";
}

bool TProjectCommands::MaySaveFreeEndLinks() {
  if (bench_.ProjectBase.ReadOnly()) return true;
  model::TFreeEndLinks links;
  try {
    links = model::FindFreeEndLinks(bench_.ProjectBase, kFreeEndLinksNamed);
  } catch (const std::exception&) {
    return true;  // a structure that cannot be read is the project check's to report
  }
  if (links.Count == 0) return true;
  return model::ShellServices().Messages->Show(FreeEndLinksQuestion(links), kCaptionFreeEndLinks,
                                               TMsgButtons::YesNo,
                                               TMsgIcon::Warning) == TMsgAnswer::Yes;
}

bool TProjectCommands::Save() {
  if (!bench_.ProjectBase.IsOpen()) return false;
  // Asked before the editors' undo steps close: after No the user can still undo the link.
  if (!MaySaveFreeEndLinks()) {
    bench_.UpdateSaveCommand();
    return false;
  }
  bench_.CloseUndoSteps();
  const bool saved = SaveBase();
  if (saved) SettingsFollowTheSave();
  bench_.UpdateSaveCommand();
  return saved;
}

void TProjectCommands::SettingsFollowTheSave() {
  if (!bench_.ProjectOptions) return;
  const std::string ini = bench_.ProjectOptions->ModelIniFile;
  if (modelNames_.Apply(bench_.ProjectBase, ini)) bench_.ProjectOptions->ModelIniChanged = true;
  // The settings now go with the saved base: a later close without saving comes back to them.
  const std::string backup = WithExtension(ini, ".bak");
  if (platform::FileExists(backup) && platform::FileExists(ini)) platform::CopyFile(ini, backup);
  // The names just written are the ones a later rename starts from.
  modelNames_.Snapshot(bench_.ProjectBase, ini);
}

std::string TProjectCommands::SaveAsFileOf(const std::string& file) {
  return fs::path(file).filename().string().find('.') == std::string::npos ? file + ".qxb" : file;
}

namespace {

// `file` names the file `name` names: the same path, or the same file under another name (a hard
// or symbolic link), which a write through either name would change alike.
bool SameFile(const std::string& file, const std::string& name) {
  if (platform::CanonicalPath(file) == platform::CanonicalPath(name)) return true;
  platform::TFileId a, b;
  return platform::FileIdOf(file, a) == 0 && platform::FileIdOf(name, b) == 0 && a == b;
}

// A project beside `file` that another program holds open and whose settings files (named after
// its stem, and the folder's "model.ini" its model settings start from) `file` is one of: empty
// when none.
std::string HeldProjectKeeping(const std::string& file) {
  const std::string name = fs::path(file).filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(FolderOf(file), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().string();
    std::error_code kind;
    if (it->path().filename() == name || !it->is_regular_file(kind)) continue;
    if ((name == kModelIniSeed || SettingsFileNamesOf(other).count(name) != 0) &&
        platform::FileHeldByAnother(other))
      return other;
  }
  return "";
}

}  // namespace

std::string TProjectCommands::WriteOverRefusal(const std::string& project,
                                               const std::string& file) {
  const std::string prefix = kMsgCannotBeSavedAs;
  // The files the open project lives by: a file written over one of them would be deleted or
  // overwritten by the project's own close, roll the project back, or lose what it keeps.
  const std::string modelIni = TPrjOpt::ModelIniFileOf(project);
  const std::pair<std::string, const char*> own[] = {
      {project, "its own file"},
      {project + ".und", "its own undo file"},
      {ProjectIniFile(project), "its own settings file"},
      {modelIni, "its own model settings file"},
      {WithExtension(modelIni, ".bak"), "the backup of its own model settings"},
      {(fs::path(FolderOf(project)) / kModelIniSeed).string(),
       "the model settings file of its folder, which its own model settings start from,"}};
  for (const auto& [name, what] : own) {
    if (SameFile(file, name)) return prefix + what + " " + file + ". Choose another name.";
  }
  // A project open in another program (or another window) holds its file locked: a file renamed
  // over it, its undo file or its settings would be lost when that program saves or closes, or
  // would roll its project back.
  const std::string undoExt = ".und";
  const bool undoName = file.size() > undoExt.size() &&
                        file.compare(file.size() - undoExt.size(), undoExt.size(), undoExt) == 0;
  if (platform::FileHeldByAnother(file))
    return prefix + file +
           ": another program holds that file open. Close the project there "
           "first, or choose another name.";
  if (undoName && platform::FileHeldByAnother(file.substr(0, file.size() - undoExt.size())))
    return prefix + file +
           ": it is the undo file of a project another program holds open. "
           "Choose another name.";
  if (const std::string held = HeldProjectKeeping(file); !held.empty())
    return prefix + file + ": it is a settings file of the project " + held +
           ", which another program holds open. Choose another name.";
  return "";
}

std::string TProjectCommands::SaveAsRefusal(const std::string& project, const std::string& file) {
  if (std::string refusal = WriteOverRefusal(project, file); !refusal.empty()) return refusal;
  const std::string prefix = kMsgCannotBeSavedAs;
  // The copy's settings file is named after it with the extension ".ini": a copy of that
  // extension would be its own settings file, and the layout written there would replace it.
  if (SameFile(file, ProjectIniFile(file)))
    return prefix + file +
           ": the copy's settings file (the window layout and the options) would be the copy "
           "itself. Choose a name with another extension.";
  // Settings files are named after the file's stem: a copy whose settings files another project
  // beside it keeps would share them with that project.
  if (const std::string other = ProjectSharingSettings(project, file); !other.empty())
    return prefix + file + ": its settings files (the window layout, the options and the model "
           "settings) would be those of the project " + other +
           " beside it. Choose another name.";
  return "";
}

std::string TProjectCommands::ExportRefusal(const std::string& project, const std::string& text) {
  if (std::string refusal = WriteOverRefusal(project, text); !refusal.empty()) return refusal;
  // The layout file goes beside the text (or an older one is deleted there).
  const std::string layout = model::LayoutFileName(text);
  if (std::string refusal = WriteOverRefusal(project, layout); !refusal.empty())
    return kMsgCannotBeSavedAs + text + " with its layout file " + layout + ": " +
           refusal.substr(std::string(kMsgCannotBeSavedAs).size());
  return "";
}

bool TProjectCommands::NameLeadsToProject() const {
  const std::string& file = bench_.Config->ProjectFile;
  platform::TFileId now;
  if (platform::FileIdOf(file, now) != 0) return false;
  if (now == openedId_) return true;
  // Another file at the name: the project's only when it holds the project's bytes (the kernel
  // counts such a copy as no change).
  return !bench_.ProjectBase.FileChangedUnder();
}

bool TProjectCommands::SaveAs(std::string file) {
  if (!bench_.ProjectBase.IsOpen()) return false;
  file = SaveAsFileOf(file);
  const std::string old = bench_.Config->ProjectFile;
  if (const std::string refusal = SaveAsRefusal(old, file); !refusal.empty()) {
    Report(refusal, kCaptionSaveAs);
    return false;
  }
  // The copy is written beside its name and renamed into place: a failed copy leaves no half base.
  const std::string part = file + ".part";
  std::string why = CopyOpenProject(bench_, part);
  // The open project goes only for a copy that opens (one made from a file that another program
  // changed under the workbench may not): else the changes stay in the open project.
  if (why.empty() && !OpensAsProject(part))
    why = "the copy did not open when it was read back, so it was removed.\n" +
          ExportKeepsText(bench_);
  if (why.empty()) {
    if (const int err = platform::RenameFile(part, file); err != 0)
      why = platform::SysErrorText(err);
  }
  if (!why.empty()) {
    platform::RemoveFile(part);
    platform::RemoveFile(part + ".und");
    Report("The project could not be copied to " + file + ": " + why, kCaptionSaveAs);
    return false;
  }
  savedAs_ = true;
  if (bench_.ProjectOptions) {
    // The copy's settings name the elements as the copy does.
    const std::string copyIni = TPrjOpt::ModelIniFileOf(file);
    platform::CopyFile(bench_.ProjectOptions->ModelIniFile, copyIni);
    modelNames_.Apply(bench_.ProjectBase, copyIni);
  }
  if (!Close()) return false;
  const std::string newIni = ProjectIniFile(file);
  platform::RemoveFile(newIni);
  if (platform::FileExists(ProjectIniFile(old))) platform::CopyFile(ProjectIniFile(old), newIni);
  return Open(file);
}

bool TProjectCommands::Export(const std::string& text) {
  if (!bench_.ProjectBase.IsOpen()) return false;
  if (const std::string refusal = ExportRefusal(bench_.Config->ProjectFile, text);
      !refusal.empty()) {
    model::ShellServices().Messages->Show(refusal, kCaptionExport, TMsgButtons::Ok,
                                          TMsgIcon::Warning);
    return false;
  }
  model::TExportOptions options;
  options.Pragma = bench_.ProjectOptions && bench_.ProjectOptions->Pragma;
  model::TExportReport report;
  try {
    report = model::WriteProjectText(bench_.ProjectBase, text, options);
  } catch (const std::exception& e) {
    report.Add(e.what());
  }
  if (!report.Ok())
    model::ShellServices().Messages->Show(
        ExportReportText(report, text, bench_.ProjectBase.FileChangedUnder()), kCaptionExport,
        TMsgButtons::Ok, TMsgIcon::Warning);
  return platform::FileExists(text);
}

bool TProjectCommands::Close(bool save) {
  if (!bench_.ProjectBase.IsOpen()) return true;
  // A running model keeps its project, unless the user stops it here.
  if (bench_.Commands.ModelRunning()) {
    if (!StopModel) {
      model::ShellServices().Messages->Show(kMsgCannotClose, kCaptionAttention, TMsgButtons::Ok,
                                            TMsgIcon::Warning);
      return false;
    }
    if (Ask(std::string(kMsgCannotClose) + ".\n" + kMsgStopModelToClose, kCaptionAttention,
            TMsgButtons::YesNo) != TMsgAnswer::Yes)
      return false;
    StopModel();
    if (bench_.Commands.ModelRunning()) return false;
  }
  const std::string file = bench_.Config->ProjectFile;
  const bool changed = bench_.ProjectBase.IsChanged();
  if (changed && !savedAs_ && !save) {
    const TMsgAnswer a = Ask("Save changes to " + file + " ?", kCaptionConfirm,
                             TMsgButtons::YesNoCancel);
    if (a == TMsgAnswer::Cancel) return false;
    save = a == TMsgAnswer::Yes;
  }
  // The changes are saved before anything of the project goes: a save that fails keeps the project
  // open, its windows and its changes with it.
  if (save) {
    if (!MaySaveFreeEndLinks()) {
      bench_.UpdateSaveCommand();
      return false;
    }
    bench_.CloseUndoSteps();
    if (!SaveBase()) {
      bench_.UpdateSaveCommand();
      return false;
    }
  }
  // The files beside the name are another program's once its project took the name: they are
  // neither rewritten nor put back nor removed.
  const bool nameIsOwn = NameLeadsToProject();
  if (BeforeClose) BeforeClose();
  // What the windows wrote as they went.
  if (save && bench_.ProjectBase.IsChanged()) SaveBase();
  // The model settings written while the project was open are undone when its changes are.
  if (bench_.ProjectOptions && nameIsOwn) {
    const std::string ini = bench_.ProjectOptions->ModelIniFile;
    const std::string backup = WithExtension(ini, ".bak");
    if (save && modelNames_.Apply(bench_.ProjectBase, ini)) bench_.ProjectOptions->ModelIniChanged = true;
    if (!save && changed && !savedAs_ && platform::FileExists(backup))
      platform::CopyFile(backup, ini);
    platform::RemoveFile(backup);
  }
  savedAs_ = false;
  saveFailure_.clear();
  modelNames_ = TModelNames();
  // The model programs stay in the model folder only for a project that keeps them.
  if (nameIsOwn && (!bench_.ProjectOptions || !bench_.ProjectOptions->qxsAuto))
    RemoveModelProducts(file);
  CloseProject(bench_);
  return true;
}

bool TProjectCommands::New(const std::string& location, const std::string& name) {
  // One separator between the folder and the name, whatever the location ends with.
  const std::string file =
      (std::filesystem::path(location) / (name + ".qxb")).lexically_normal().string();
  if (platform::FileExists(file) &&
      Ask("The project " + file + " already exists. Do you want to overwrite it ?", kCaptionConfirm,
          TMsgButtons::YesNo) != TMsgAnswer::Yes)
    return false;
  if (!Close()) return false;
  bench_.Config->ProjectFile = file;
  const std::string ini = ProjectIniFile(file);
  // The template goes to a name beside the project and is renamed over it in one step; the copy
  // is a base of its own (its own salt).
  const std::string part = file + ".part";
  int err = core::CopyBaseFile(bench_.Config->HomeDir + "/Lib/new.qxb", part);
  if (err == 0) err = platform::RenameFile(part, file);
  if (err != 0) {
    platform::RemoveFile(part);
    Report("Error " + std::to_string(err) + " while project creating", "Error");
    return false;
  }
  platform::RemoveFile(ini);
  if (!Open(file)) return false;
  auto& base = bench_.ProjectBase;
  bool changed = false;
  // The template's header has no title: the new project is titled with its name, as the test
  // bench's caption and the exported text show it.
  if (base.PrjH && base.PrjH->Name->Value().empty()) {
    base.PrjH->Name->SetValue(name.substr(0, 255));
    base.PrjH->Store();
    changed = true;
  }
  // The first imported library is dated with the system library's file, which the library check
  // compares later.
  struct stat st {};
  if (::stat((bench_.Config->HomeDir + "/Lib/SysLib.qxb").c_str(), &st) == 0 && base.LL &&
      base.LL->Count() > 0) {
    core::TQXBPtr<core::TQXBObj> first = base.LL->GetItemObject(1);
    if (auto* entry = dynamic_cast<core::TqxbChStr*>(first.get())) {
      const std::string text = entry->Value();
      entry->SetValue(model::LibraryEntryText(text.substr(0, text.find('|')), st.st_mtime));
      entry->Store();
      changed = true;
    }
  }
  if (changed) base.Save();
  return true;
}

std::vector<std::string> TProjectCommands::CompilerArgs(const std::string& text) const {
  std::vector<std::string> argv = {ProgramPath("qxlc"), "/M" + text};
  if (bench_.ProjectOptions && !bench_.ProjectOptions->LibPath.empty())
    argv.push_back("/L" + bench_.ProjectOptions->LibPath);
  return argv;
}

bool TProjectCommands::PutCompiled(const TRunResult& run, const std::string& text,
                                   const std::string& project) {
  const std::string out = text + ".qxb";
  if (!CompiledWhole(run, out)) return false;
  const std::string why = ReplaceKeeping(project, out, WithExtension(project, ".bak"));
  if (why.empty()) return true;
  Report("The project was not replaced: " + why, kCaptionReplaceFailed);
  return false;
}

std::string TProjectCommands::CopyTextToWorkFolder(const std::string& text, std::string& why) {
  const std::string temp = platform::UserTempDir();
  if (temp.empty()) {
    why = "the workbench has no private temporary folder for the compiler's work files";
    return "";
  }
  const std::string folder = temp + "/import-" + std::to_string(::getpid());
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (!fs::create_directory(folder, ec)) {
    why = "the compiler's work folder " + folder + " cannot be made: " + ec.message();
    return "";
  }
  const std::string copy = folder + "/" + fs::path(text).filename().string();
  if (const int err = platform::CopyFile(text, copy); err != 0) {
    why = "the text cannot be read: " + platform::SysErrorText(err);
    fs::remove_all(folder, ec);
    return "";
  }
  // The layout file beside the text goes with it.
  const std::string layout = WithExtension(text, ".pra");
  if (platform::FileExists(layout)) platform::CopyFile(layout, WithExtension(copy, ".pra"));
  return copy;
}

bool TProjectCommands::Import(const std::string& text) {
  const std::string project = bench_.Config->ProjectFile;
  // The compiler writes its work files and the compiled base beside the text it reads: it reads a
  // copy in the user's private temporary folder, so a text in a folder the user may not write
  // imports too, and nothing is left beside the text.
  std::string why;
  // The backup Import keeps replaces the one there: when another project beside has the same
  // name, the backup there may be that project's, and the only copy of its old state.
  const std::string backup = WithExtension(project, ".bak");
  if (const std::string other = ProjectSharingBackup(project);
      !other.empty() && platform::FileExists(backup)) {
    Report("The project was not imported from " + text + ": the backup " + backup +
               " it would replace may be that of the project " + other +
               " beside it, which has the same name. Move or rename the backup or one of the "
               "projects first.",
           kCaptionImportFailed);
    return false;
  }
  // The old project is kept under that backup's name: it may not be the text itself, nor a file
  // no command writes over.
  std::string refusal = WriteOverRefusal(project, backup);
  if (refusal.empty() && SameFile(text, backup))
    refusal = kMsgCannotBeSavedAs + backup + ": it is the text to import. Rename the text first.";
  if (!refusal.empty()) {
    refusal[0] = 't';  // "the project cannot be saved as ..." goes on the sentence
    Report("The project was not imported from " + text + ": it keeps its old file as " + backup +
               ", and " + refusal,
           kCaptionImportFailed);
    return false;
  }
  const std::string copy = CopyTextToWorkFolder(text, why);
  if (copy.empty()) {
    Report("The project was not imported from " + text + ": " + why, kCaptionImportFailed);
    return false;
  }
  std::error_code ec;
  const std::string work = FolderOf(copy);
  const std::vector<std::string> argv = CompilerArgs(copy);
  if (!Close()) {
    fs::remove_all(work, ec);
    return false;
  }
  // The compiler appends its messages to this file.
  const std::string messages = work + "/import.msg";
  const TRunResult run =
      bench_.Runner->RunAndWait(argv, FolderOf(text), {"QX_MESSAGE_LOG=" + messages});
  std::string log;
  platform::ReadWholeFile(messages, log);
  // The messages name the text the user chose, not its copy.
  for (std::size_t at = 0; (at = log.find(copy, at)) != std::string::npos; at += text.size())
    log.replace(at, copy.size(), text);
  const bool replaced = PutCompiled(run, copy, project);
  const bool compiled = platform::FileExists(copy + ".qxb");
  fs::remove_all(work, ec);
  Open(project);
  // A cancel in the compiler's window, or a replacement that failed (PutCompiled told why).
  if (replaced || (run.Started && run.ExitCode == 2)) return replaced;
  if (run.Started && run.ExitCode == 0 && compiled) return false;
  if (!run.Started)
    why = "the compiler " + argv[0] + " could not be started: " + std::strerror(run.ExitCode);
  else if (!log.empty())
    why = log.substr(0, log.find('\n'));
  else if (run.ExitCode != 0)
    why = "the compiler ended with exit code " + std::to_string(run.ExitCode) +
          " and wrote no message";
  else
    why = "the compiler wrote no project database";
  Report("The project was not imported from " + text + ": " + why, kCaptionImportFailed);
  return replaced;
}

std::string TProjectCommands::WriteTempText(std::string& why) {
  const std::string folder = FolderOf(bench_.Config->ProjectFile);
  // A text of the user's own never gets overwritten: the first free "tmp.qxl", "tmp1.qxl", ...
  // whose layout file and compiled base are free too.
  std::string text;
  for (int n = 0; text.empty(); ++n) {
    const std::string candidate = folder + "/tmp" + (n == 0 ? "" : std::to_string(n)) + ".qxl";
    if (!platform::FileExists(candidate) && !platform::FileExists(candidate + ".qxb") &&
        !platform::FileExists(WithExtension(candidate, ".pra")))
      text = candidate;
  }
  model::TExportOptions options;
  options.Pragma = bench_.ProjectOptions && bench_.ProjectOptions->Pragma;
  model::TExportReport report;
  try {
    report = model::WriteProjectText(bench_.ProjectBase, text, options);
  } catch (const std::exception& e) {
    report.Add(e.what());
  }
  // A text that misses part of the project would compile into a smaller one.
  if (!report.Ok() || !platform::FileExists(text)) {
    RemoveText(text);
    why = report.Ok() ? std::string("no text written") : report.Problems.front();
    return "";
  }
  return text;
}

void TProjectCommands::RemoveText(const std::string& text) {
  platform::RemoveFile(text);
  platform::RemoveFile(WithExtension(text, ".pra"));
}

bool TProjectCommands::RenewProject() {
  if (!bench_.ProjectBase.IsOpen() || changedLibraries_.empty()) return false;
  if (Ask("New version of the imported library (" + changedLibraries_ +
              ") detected. Do you want to renew this project ?",
          kCaptionConfirm, TMsgButtons::YesNo) != TMsgAnswer::Yes)
    return false;
  const std::string project = bench_.Config->ProjectFile;
  const std::string folder = FolderOf(project);
  std::string why;
  const std::string text = WriteTempText(why);
  if (text.empty()) {
    Report("The project could not be written as text, so it is not renewed: " + why, "Error");
    return false;
  }
  std::vector<std::string> argv = CompilerArgs(text);
  argv.push_back("/H");
  if (!Close()) {
    RemoveText(text);
    return false;
  }
  const TRunResult run = bench_.Runner->RunAndWait(argv, folder);
  const bool replaced = PutCompiled(run, text, project);
  if (!replaced) {
    bench_.SkipLibraryCheck = true;
    platform::RemoveFile(text + ".qxb");
  }
  RemoveText(text);
  Open(project);
  return replaced;
}

std::string TProjectCommands::CompileProjectCopy(std::string& why) {
  replacement_.clear();
  if (!bench_.ProjectBase.IsOpen()) return "";
  const std::string text = WriteTempText(why);
  if (text.empty()) return "";
  std::vector<std::string> argv = CompilerArgs(text);
  argv.push_back("/H");
  const TRunResult run = bench_.Runner->RunAndWait(argv, FolderOf(text));
  RemoveText(text);
  const std::string out = text + ".qxb";
  if (!CompiledWhole(run, out)) {
    platform::RemoveFile(out);
    return "";
  }
  replacement_ = out;
  return out;
}

bool TProjectCommands::ReplaceProject() {
  const std::string project = bench_.Config->ProjectFile;
  const std::string fresh =
      replacement_.empty() ? FolderOf(project) + "/tmp.qxl.qxb" : replacement_;
  replacement_.clear();
  if (!Close()) return false;
  const std::string why = ReplaceKeeping(project, fresh, WithExtension(project, ".bak"));
  if (!why.empty()) Report("The project was not replaced: " + why, kCaptionReplaceFailed);
  Open(project);
  return why.empty();
}

bool TProjectCommands::ConvertOldBase(const std::string& file) {
  const fs::path p(file);
  const std::string target = (p.parent_path() / (p.stem().string() + "_xxx.qxb")).string();
  if (core::CopyBaseFile(bench_.Config->HomeDir + "/Lib/new.qxb", target) != 0) {
    platform::RemoveFile(target);
    return false;
  }
  {
    model::tQXP fresh;
    try {
      if (fresh.StartWork(target, "")) {
        if (fresh.LL) fresh.LL->DeleteAllItems();
        fresh.EndWork(true);
      }
    } catch (const std::exception&) {
      if (fresh.IsOpen()) fresh.EndWork(false);
    }
  }
  DescribeRoots(file);
  const TRunResult run = bench_.Runner->RunAndWait(
      {ProgramPath("storecopy"), "/1" + file, "/2" + target, "/H"}, FolderOf(file));
  platform::RemoveFile(target + ".und");
  if (!run.Started || run.ExitCode != 0) {
    platform::RemoveFile(target);
    return false;
  }
  const std::string why = ReplaceKeeping(file, target, WithExtension(file, ".old"));
  if (!why.empty()) {
    platform::RemoveFile(target);
    Report("The converted project was not put in place: " + why, kCaptionReplaceFailed);
    return false;
  }
  model::ShellServices().Messages->Show("Old copy saved with extention \".old\"",
                                        "Successful conversion", TMsgButtons::Ok,
                                        TMsgIcon::Warning);
  return true;
}

bool TProjectCommands::Compress(const std::string& file) {
  DescribeRoots(file);
  const TRunResult run = bench_.Runner->RunAndWait(
      {ProgramPath("storepack"), "/B" + file, "/H", "/Sqx30"}, FolderOf(file));
  if (!run.Started || run.ExitCode != 0) return false;
  platform::RemoveFile(WithExtension(file, ".bak"));
  return true;
}

}  // namespace shell

// The whole-file side of a project's export as language text: how the project is named and the
// lines that open and close the file and its blocks, the output files (written whole under a
// temporary name in their folder and then renamed into place), and the layout file of a project.
// Model layer (unit qxl_exp).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/qx_txtwr.h"
#include "model/database/qx_var.h"
#include "model/database/qxp_base.h"
#include "model/export/qxl_obj.h"
#include "model/records/qxp.h"

namespace model {

// ---- Names and lines ----------------------------------------------------------------------------

// `name` as the text writes it: in double quotes when it is not an identifier (first a letter, "_"
// or a byte of 192 or more, then such characters or digits).
std::string ProjectTextName(std::string_view name);
// The project base's name as the text writes it: its file name without folder, cut at the first
// ".", in the letter case of the file (not TQXBase::FileName's upper case), quoted as above.
std::string ProjectTextName(const core::TQXBase& base);
// "project <P> is" and "end <P>;" for the written name P.
std::string ProjectHeadLine(std::string_view textName);
std::string ProjectEndLine(std::string_view textName);
// The library name of a library-list entry "<name>|<file date-time>": the text before the first
// "|", the whole entry when it holds none.
std::string_view LibraryEntryName(std::string_view entry);
// "import " + the names joined by "," + ";"; empty for no names.
std::string ImportLine(const std::vector<std::string>& names);
// The names of the library list's entries (short-string records), in list order.
std::vector<std::string> LibraryNames(const core::TqxbList& libraries);
// "device class <name>" ("device class final <name>" for a final class, so that the text keeps
// what the class statement reads), " extends <parent>" when the parent class (Ancestor) loads and is not
// "CDevice" (the parent named `extendsOverride` instead when that is not empty), then " is".
std::string ClassHeadLine(const TDevClass& cls, std::string_view extendsOverride = {});
// "bchart class <chart>", " extends super.main" for the chart "main" of any class but "CDevice",
// " extends super.<extendsName>" for another chart that extends the superclasses' chart
// `extendsName` (not empty), then " is".
std::string ChartHeadLine(std::string_view chartName, std::string_view className,
                          std::string_view extendsName = {});
// "end <name>;"
std::string BlockEndLine(std::string_view name);

// The opening of the text: "project <P> is"; "-- <project name>" when the project record has a
// name; one step deeper the import line when the library list is not empty; then, when there are
// project constants, an empty line, "constant" and one step deeper each constant's entry
// (WriteVarText, under the resolver the caller made current). The layout gets "project <P> is".
// Without `report` errors raise: the project constants have no guard of their own; with it the
// import line and each constant are written under a guard (WriteGuardedEntry).
void WriteProjectOpening(tQXP& base, core::TTextWriter& w, core::TTextWriter* pw,
                         TExportReport* report = nullptr);

// ---- Output files -------------------------------------------------------------------------------

// One output file of an export, gathered in memory and written whole by CommitExportFiles, each
// line ended by CR LF.
class TExportFile {
 public:
  explicit TExportFile(std::string fileName) : fileName_(std::move(fileName)), writer_(&lines_) {}
  TExportFile(const TExportFile&) = delete;
  TExportFile& operator=(const TExportFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  // The writer receiving the file's text (width 12000, indentation by two blanks).
  core::TTextWriter& Writer() { return writer_; }
  // The file's bytes: every finished line with CR LF, then the line in progress as it stands.
  std::string Bytes() const;
  // Where the text stands, taken at the start of a line; CutBack drops every line written after
  // it (the writer must be at the start of a line again).
  std::size_t Mark() const { return lines_.size(); }
  void CutBack(std::size_t mark);

 private:
  std::string fileName_;             // where the file goes
  std::vector<std::string> lines_;   // the text; the last entry is the line in progress
  core::TStringsTextWriter writer_;  // writes into lines_
};

// Writes each file's bytes under a new temporary name in the file's own folder (synced), and only
// when all of them are written renames each into place. Answers 0, or the system error code with
// `failed` naming the file; then no temporary file is left, and no file has been replaced when
// the failure came before the renaming.
int CommitExportFiles(std::span<TExportFile* const> files, std::string& failed);

// The layout file beside a language-text file: its extension (the last "." of the file name, not
// of the folders) replaced by ".pra", or ".pra" appended when it has none.
std::string LayoutFileName(std::string_view textFileName);

// ---- Layout file --------------------------------------------------------------------------------

struct TExportOptions {
  bool Pragma = true;  // the project option: a layout file travels beside the text
};

// The layout block of one class: "device class <C> is", one step deeper its box and icon pragmas,
// the port pragmas of its inputs, then outputs, its structure section, one block per chart (the
// other charts in list order, then the main chart), back, "end <C>;". Ports, links, nodes and
// transitions that do not load are left out and reported; anything else that fails raises (the
// class has failed), with the writer's indentation back where it was.
void WriteClassLayout(TDevClass& cls, core::TTextWriter& pw, TExportReport& report);

// With options.Pragma the project's layout file LayoutFileName(textFileName): "project <P> is",
// each class of the class list with an empty line after it, the test bench's box and its structure
// section, "end <P>;", everything outside the blocks at indentation 0. A class that fails is
// reported and left out whole; the classes after it, the test bench and the end line are still
// written. The file is
// put in place only when it was written to its end: any other failure is reported and leaves an
// older file as it was. Without options.Pragma an older layout file is deleted. The base is not
// changed.
TExportReport WriteProjectLayout(tQXP& base, const std::string& textFileName,
                                 const TExportOptions& options);
// The lines of the project's layout file (as above) into `layout`, without the classes (and the
// test bench) whose ids `leftOut` holds, those the text left out; errors other than a failed
// class raise.
void WriteLayoutLines(tQXP& base, TExportFile& layout, TExportReport& report,
                      const std::vector<core::TObjId>& leftOut = {});
// Takes the writer back to indentation `indent`, ending a line in progress.
void RestoreIndent(core::TTextWriter& w, std::int32_t indent);

// ---- Language text ------------------------------------------------------------------------------

// Where a long export says what it is writing ("global constants", "global functions",
// "class <name>", "test bench").
class IExportProgress {
 public:
  virtual ~IExportProgress() = default;
  virtual void ShowProcessed(std::string_view text) = 0;
};

// The next WriteProjectText writes the class named `className` as extending `newParent` (a class
// whose parent is CDevice, or that has none, keeps no "extends"). Emptied by every
// WriteProjectText, whether it succeeds or not.
void SetSuperclassOverride(const std::string& newParent, const std::string& className);

// The text of one class into `w` under the current project resolver: its head, comment, variable
// sections, structure, "behavior" (functions, continuous behaviours, the other charts, the main
// chart) and "end <name>;". False, with the reason reported, when the id loads no class or the
// class fails as a whole (its structure or a chart does not load); what was written before the
// failure stays in `w`, at the indentation it had. Entries that fail are left out and reported.
bool WriteClassText(tQXP& base, core::TObjId classId, core::TTextWriter& w, TExportReport& report,
                    IExportProgress* progress = nullptr);

// The first part of `cls`'s text that names the element `id` (a variable of the class), printed
// under the class's resolver as the export prints it: "variable "<name>"" (another variable's
// initial value), "structure", "function "<name>"", "continuous behavior "<name>"", "B-Chart
// "<name>"" (the local charts, then the main chart); empty when no part names it. A part that
// does not print is passed over.
std::string ClassPartNaming(TqxDevClass& cls, core::TObjId id);

// The project as language text in `fileName` and, with options.Pragma, its layout file beside it
// (without, an older layout file is deleted). Everything is written inside one temporary level
// of the base that is cancelled at the end, so the base stays as it was. Every class of the class
// list is tried: a class that fails (a damaged name among the causes), or stands on one that
// failed (its parent, an instance's class), is reported, counted and left out whole, of the text
// and of the layout, and the next class follows; a comment line
// "-- class <name> not written: <reason>" after the end line names each (the rest of a class list
// that cannot be read further, or a test bench that fails, is one such line), so that the text
// still reads back whole; entries that fail are left out and reported; the files are still put in
// place. An expression written with a part missing (its record does not load) is reported too. Any
// other failure writes no file and leaves the older files as they were. The report is empty when
// everything was written.
TExportReport WriteProjectText(tQXP& base, const std::string& fileName,
                               const TExportOptions& options, IExportProgress* progress = nullptr);
// What WriteProjectText would report for the project as it stands, its text made in memory only:
// no file is written or deleted.
TExportReport TryProjectText(tQXP& base);

}  // namespace model

// One compilation of the language compiler: the worker thread that builds the project in a working
// copy of the database, runs pass 1, pass 2, the layout pass and the automatic layout, each pass
// inside a temporary level, shows an error in the error window (Retry starts the run again on the
// corrected text), and at the end replaces the target by the working copy only on success.
// Compiler frame, free of Qt: the windows and the batch mode are reached through IqxlcUi, the
// statements through the readers plugged into TPassPlugins.
//
// Files (invariant 1: nothing the run did not create is deleted or changed, except the source
// after a corrected successful run and the layout file corrected by Retry, both at the user's
// request):
//   work copy of the source   "<source>.tmp" + 6 random characters (else in the temporary folder):
//                             created at Prepare, read by passes 1 and 2, deleted at the end
//   working database          "<target without extension>.tmp" + 6 random characters, and the
//                             kernel's "<working>.und": copied from Origin at every run, renamed
//                             over the target after success (with the target's access rights,
//                             a new target with those of any new file of the user), else deleted
// Run states: prepared -> running (Start) -> finished (Result). Cancel (Terminate) is heard before
// each top-level statement and after each pass; it leaves the target as it was.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "compiler/frame/file_scaner.h"
#include "compiler/frame/qxlcglob.h"
#include "model/database/qxp_base.h"

namespace compiler {

enum class TProgressLabel { Project, Element, Action };
enum class TRunResult { Success, Error, Cancelled };
enum class TPass { Pass1 = 0, Pass2 = 1, Pragma = 2 };

// Progress texts of the action label.
inline constexpr const char* kActPass1 = "Pass 1 ...";
inline constexpr const char* kActPass2 = "Pass 2 ...";
inline constexpr const char* kActPragma = "Pragma compiling ...";
inline constexpr const char* kActAutoMapping = "Auto mapping ...";
inline constexpr const char* kActCompiled = "Compiled";
inline constexpr const char* kActErrorDetected = "Error detected";

// What the error window shows.
struct TErrorReport {
  std::string FileName;   // the file shown, and rewritten on Retry (work copy or layout file)
  std::string ShownName;  // how messages name it (the source or the layout file as given)
  std::string Message;    // the error's text
  std::int32_t Pos = -1;  // the faulty lexem's position (line ends counted two); -1 for none
  std::int32_t Length = 0;  // the length of its text
  TTextPoint Point;         // its line and column
};

// What the compilation asks of its window, or of the batch mode. Every call comes from the worker
// thread and returns when it is done (the window runs it in its own thread and waits).
class IqxlcUi {
 public:
  virtual ~IqxlcUi() = default;
  virtual void ShowLabel(TProgressLabel label, const std::string& text) = 0;
  // The line counters: lines of the current pass, lines of the whole run.
  virtual void ShowCounters(std::int32_t line, std::int32_t total) = 0;
  // The error window, modal: the corrected text of the file (bytes with the file's own line ends)
  // for Retry, none for Cancel.
  virtual std::optional<std::string> ShowErrorWindow(const TErrorReport& report) = 0;
  // An error that is no error of the text (a file that cannot be made or opened).
  virtual void ShowMessage(const std::string& text) = 0;
};

class TqxlCompiler;
// Reads one top-level statement: on entry its keyword is the current lexem; on return the first
// lexem after the statement is current.
using TStatementReader = std::function<void(TqxlCompiler&)>;

// The statement readers, per pass and keyword code, and the steps after pass 1 and after the
// passes. A keyword without a reader is "Invalid project description".
struct TPassPlugins {
  std::map<std::int32_t, TStatementReader> Statements[3];  // indexed by TPass
  std::function<void(TqxlCompiler&)> ResolveSuperclasses;  // end of pass 1, inside its level
  std::function<void(TqxlCompiler&)> CheckPass2;           // end of pass 2, inside its level
  std::function<void(TqxlCompiler&)> AutoLayout;           // after the passes
};

// A comment lexem's text as stored: without its "--" and one blank after it.
std::string CommentText(const std::string& lexemText);

// A superclass reference noted by pass 1.
struct TSubClassInfo {
  core::TObjId ClassId = core::NilObjId;  // the class that extends
  std::string LibraryName;                // empty for a class of the project
  std::string SuperName;                  // the superclass's name
  std::int32_t Pos = 0;                   // position of the reference in the text
  std::int32_t Line = 0;                  // its line
  std::int32_t NamePos = 0;               // with a library: position of the class's name
  std::int32_t NameLine = 0;              // and its line
};

class TqxlCompiler {
 public:
  TqxlCompiler(TqxlcFiles files, IqxlcUi& ui, TPassPlugins plugins);
  // Waits for the worker, then removes what the run created and did not hand over.
  ~TqxlCompiler();
  TqxlCompiler(const TqxlCompiler&) = delete;
  TqxlCompiler& operator=(const TqxlCompiler&) = delete;

  // Makes the work copy of the source and the working database's name. False with `error` when
  // either cannot be made (nothing is left behind).
  bool Prepare(std::string& error);
  // Runs Execute in the worker thread; `onDone` is called there at its very end.
  void Start(std::function<void()> onDone);
  void Join();
  bool Finished() const { return finished_.load(); }
  // The whole run in the calling thread.
  TRunResult Execute();
  // Cancel: the run stops at its next check and leaves the target as it was. Too late once the
  // target was replaced.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  TRunResult Result() const { return result_; }

  // ---- for the statement readers ----
  TFileScaner& Scanner() { return scanner_; }
  model::TqxlBase& Base() { return base_; }
  const TQxlKeywords& Keywords() const { return keywords_; }
  const TqxlcFiles& Files() const { return files_; }
  TPass Pass() const { return pass_; }
  model::TDevClass* Root() const { return root_.get(); }
  std::vector<TSubClassInfo>& PendingSuperclasses() { return pendingSuperclasses_; }
  // The project's classes (CL) by name, for the readers to keep: empty (Built false) at the
  // start of every run.
  struct TClassIndex {
    bool Built = false;
    std::unordered_map<std::string, core::TObjId> ByName;
  };
  TClassIndex& ClassIndex() { return classIndex_; }
  // The names of one structure (TDevStr), for the readers to keep while they add to it, so that
  // a structure of many instances and links is read in time linear in its size: its instances
  // and links by name, and the ports its links (inherited ones included) lead into, as
  // (instance name, empty for the class itself; port name). Empty at the start of every run.
  struct TStructIndex {
    bool Built = false;
    std::unordered_map<std::string, core::TObjId> Instances;
    std::unordered_map<std::string, core::TObjId> Links;
    bool TargetsBuilt = false;
    std::set<std::pair<std::string, std::string>> Targets;
  };
  std::unordered_map<core::TObjId, TStructIndex>& StructIndexes() { return structIndexes_; }
  void SetPrjName(const std::string& text) { ui_.ShowLabel(TProgressLabel::Project, text); }
  void SetElemName(const std::string& text) { ui_.ShowLabel(TProgressLabel::Element, text); }
  // The class whose text is being read (empty outside one): a pass that runs out of memory
  // names it.
  void SetCurrentClass(const std::string& name) { currentClass_ = name; }
  void SetAction(const std::string& text) { ui_.ShowLabel(TProgressLabel::Action, text); }
  // True when the current lexem is the keyword `code`.
  bool IsKeyword(std::int32_t code) const;

  // The names of the files of the run (empty before Prepare).
  const std::string& WorkSource() const { return workSource_; }
  const std::string& WorkingBase() const { return workingBase_; }

 private:
  enum class TPassEnd { Done, Failed, Cancelled };
  // One run from a fresh working database; false when the database could not be prepared.
  bool OpenWorkingBase();
  // The names of the classes, constants and functions the database given with /P holds before
  // the run: a text that declares one again is told that the database holds it.
  void NoteHeldNames();
  // `message` with HeldAlreadyMessage's hint when it is "Indentifier redeclared" for a held name.
  std::string WithHeldHint(const std::string& message) const;
  TPassEnd RunPass(TPass pass);
  void ReadFile(TPass pass);  // the file frame and its top-level statements
  void ShowErrorWindow(const std::string& message);
  // The error window for `report`; Retry writes the correction and sets retry_.
  void ReportToWindow(const TErrorReport& report);
  // The work copy of the source in code page 1251 (a UTF-8 text converted); false after an
  // error (a character the code page lacks is shown in the error window).
  bool ConvertWorkSource();
  void LineRead();
  void ShowCounters();
  void Finish();
  // The working database takes the access rights of the target it replaces; false when they
  // cannot be given.
  bool KeepTargetMode();
  void CloseBase(bool save);
  // With the environment variable QX_STAGE_LOG naming a file, appends "<seconds> <stage>" to it,
  // the seconds read from the steady clock (the system's monotonic clock, the same in every
  // process). Lets a benchmark see when each stage starts.
  void Stage(const char* name);
  // With the environment variable QX_MESSAGE_LOG naming a file, appends the message as
  // "<file>:<line>:<column>: <message>" to it (line and column 1 for a message without a place),
  // so that the program that started the compiler can tell its user why it failed.
  static void LogMessage(const std::string& file, const TTextPoint& point, const std::string& text);
  // ui_.ShowMessage after LogMessage.
  void Tell(const std::string& text);

  TqxlcFiles files_;
  IqxlcUi& ui_;
  TPassPlugins plugins_;
  TQxlKeywords keywords_;
  TFileScaner scanner_;
  model::TqxlBase base_;
  std::string currentClass_;  // see SetCurrentClass
  core::TQXBPtr<model::TDevClass> root_;
  std::vector<TSubClassInfo> pendingSuperclasses_;
  TClassIndex classIndex_;
  std::unordered_map<core::TObjId, TStructIndex> structIndexes_;
  std::set<std::string> heldNames_;  // what the /P database held before the run (NoteHeldNames)
  std::string workSource_;   // the work copy of the source; empty before Prepare
  std::string workingBase_;  // the working database; empty before Prepare
  TPass pass_ = TPass::Pass1;
  bool errorDetected_ = false;
  bool retry_ = false;
  bool sourceEdited_ = false;  // the work copy was corrected in the error window
  std::int32_t lineCounter_ = 1;  // lines of the current pass
  std::int32_t totalLines_ = 0;   // lines of the whole run, retries included
  std::uint32_t linesSinceCheck_ = 0;
  std::chrono::steady_clock::time_point lastShown_{};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  TRunResult result_ = TRunResult::Error;
  std::thread worker_;
};

}  // namespace compiler

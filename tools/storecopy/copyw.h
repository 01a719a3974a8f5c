// The copy tool storecopy without its windows: the command line, the opening and checking of the
// source and destination bases, the copy pipeline in its phases with progress and cancel, and the
// exit code. The destination is built in a working copy beside it and replaces it only after a
// complete copy (a symbolic link's target is what is replaced); the source is only read, held
// read-only (nothing is written into it or beside it). Both bases are held (TBaseHold) from the
// start until the destination is in place, so that no other program can open either for writing;
// an undo file a crashed writer left beside the destination is applied first. Tools layer, free of
// Qt: the window (tools/storecopy/ui/copyw_window.h), the batch mode and the tests drive it through
// TToolUi.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/prjtypes.h"
#include "tools/common/tool_job.h"
#include "tools/common/tool_ui.h"
#include "tools/common/y_mbcopy.h"
#include "tools/common/copyw_copy.h"
#include "tools/common/ucdlgw.h"

namespace tools {

// Texts of the copy tool (its message table).
inline constexpr const char* kCaptionDataCopying = "Data copying";
inline constexpr const char* kLabelSourceDb = "Source DB:";
inline constexpr const char* kLabelDestDb = "Dest. DB:";
// "Утилита копирования QXBase": the application title (code page 1251).
inline constexpr const char* kCopyAppTitle =
    "\xD3\xF2\xE8\xEB\xE8\xF2\xE0 \xEA\xEE\xEF\xE8\xF0\xEE\xE2\xE0\xED\xE8\xFF QXBase";
inline constexpr const char* kMsgInvalidStart = "Invalid start";
inline constexpr const char* kMsgBadSourcePath = "Invalid path to source data base";
inline constexpr const char* kMsgBadDestPath = "Invalid path to destination data base";
inline constexpr const char* kMsgSourceOpen = "Error on opening of the source data base";
inline constexpr const char* kMsgDestOpen = "Error on opening of the destination data base";
inline constexpr const char* kMsgSourceStructure = "Invalid internal structure of the source DB";
inline constexpr const char* kMsgDestStructure = "Invalid internal structure of the destination DB";
inline constexpr const char* kMsgTerminated = "Copying terminated by user";
inline constexpr const char* kMsgStructuresDiffer =
    "The data structures differ in items that cannot be copied, and no answer came to go on: no "
    "copy was made";
inline constexpr const char* kMsgSameBase = "Source and destination are the same data base";
inline constexpr const char* kMsgSourceInUse = "Source data base is in use by another program";
inline constexpr const char* kMsgDestInUse = "Destination data base is in use by another program";
inline constexpr const char* kMsgSourceKeyWord = "Invalid keyword of the source data base";
inline constexpr const char* kMsgDestKeyWord = "Invalid keyword of the destination data base";
inline constexpr const char* kStatusResetMarks = "Initial marking reseting";
inline constexpr const char* kStatusComparing = "Data structures comparing";
inline constexpr const char* kStatusGlobals = "Global objects copying";
inline constexpr const char* kStatusApplied = "Applied objects copying";
inline constexpr const char* kStatusCorrection = "References correction";
inline constexpr const char* kStatusSaving = "Destination dara base saving";
inline constexpr const char* kStatusSuccess = "Successful copying";
inline constexpr const char* kMsgCopyFailed = "Error at the copying";
inline constexpr const char* kMsgCopyDamaged =
    "Error at the copying: the finished copy is damaged, and the destination was left as it was";
inline constexpr const char* kMsgDestNotFresh =
    "The destination data base is not a fresh copy of the template";

// The command line. Switches: /1 source, /2 destination, /K and /W the keywords of the source and
// the destination ("/K-" and "/W-": one line of standard input), /S caller, /H close after
// success, /C reset the source's marks first (the source is never marked). Prefix "/" or "-";
// the letters are case-sensitive; other letters are ignored.
struct TCopyArgs {
  std::string SourcePath;
  std::string DestPath;
  std::string SourceKey;
  std::string DestKey;
  bool SourceKeyFromInput = false;  // "/K-"
  bool DestKeyFromInput = false;    // "/W-"
  std::string Caller;               // at most 31 characters; not used further
  bool AutoClose = false;
  bool ResetMarks = false;
};

// Cuts a command line into items: a double quote toggles quoting and is dropped, a blank outside
// quotes ends an item (an empty one too); a non-empty last item is kept.
std::vector<std::string> SplitCommandLine(const std::string& line);

// Reads the arguments (without the program); an argument whose prefix is neither "-" nor "/" is
// shown as kMsgInvalidParameter and still read. TInitError for an argument of one character.
TCopyArgs ParseCopyArgs(const std::vector<std::string>& args, TToolUi& ui);

// Pages the working copy of the destination is mapped with for a source of `sourcePages`: half as
// many again, rounded half to even, within the 16 bits the kernel reads.
std::int32_t DestPageRoom(std::int32_t sourcePages);

// One run of the copy tool.
//
// States: Created --Start--> Ready | Failed;  Ready --Run--> Finished | Failed.
class TCopyJob {
 public:
  enum class TState { Created, Ready, Failed, Finished };

  // `keyInput` serves "/K-" and "/W-".
  TCopyJob(TToolUi& ui, std::istream& keyInput);
  // Closes both bases without saving and deletes the working files.
  ~TCopyJob();
  TCopyJob(const TCopyJob&) = delete;
  TCopyJob& operator=(const TCopyJob&) = delete;

  // Reads the command line, opens and checks both bases, makes the working copy of the
  // destination and lays out its classes. Ready, or Failed with the status text set.
  TState Start(const std::vector<std::string>& args);
  // The pipeline: compare, copy the global objects, copy the applied objects, correct references,
  // write the destination. Finished with "Successful copying", or Failed with the status text.
  TState Run();
  // The Cancel button: the pipeline stops at its next step.
  void RequestCancel();

  TState State() const { return state_; }
  TExitCode ExitCode() const;
  const std::string& Status() const { return status_; }
  const TCopyArgs& Args() const { return args_; }
  std::int32_t CopiedCount() const { return copiedCount_; }
  std::int32_t CorrectedCount() const { return correctedCount_; }

 private:
  void OpenBases();
  void CopyGlobalObjects(TObjectCopier& copier);
  void CopyAppliedObjects(TObjectCopier& copier);
  void Pump();                       // message loop, then the cancel check
  void StepProgress(int position, int maximum);
  void SetStatus(const std::string& text);
  void CloseBases() noexcept;
  std::string AskKey(const std::string& path, bool fromInput);

  TToolUi& ui_;
  std::istream& keyInput_;
  TState state_ = TState::Created;
  TCopyArgs args_;
  std::string status_;
  std::string tmpName_;   // the working copy of the destination; empty while none exists
  std::string keepName_;  // the finished copy before it replaces the destination
  bool errorFlag_ = false;
  bool cancelled_ = false;
  bool cancelRequest_ = false;
  std::int32_t copiedCount_ = 0;
  std::int32_t correctedCount_ = 0;
  TResultGauge gauge_;
  TBaseHold sourceHold_;  // the source, from OpenBases until the end
  TBaseHold destHold_;    // the destination, from OpenBases until it is replaced
  std::unique_ptr<TToolBase> sourceBase_;
  std::unique_ptr<TToolBase> destBase_;
  core::TQXBPtr<core::TPRJ> sourceProject_;
  core::TQXBPtr<core::TPRJ> destProject_;
  TStructTable structTable_;
  TDestLayout destLayout_;
  TClassMaps classMaps_;
};

}  // namespace tools

// The compression tool storepack without its windows: the command line, the opening and checking
// of the base, the run that rebuilds it densely in a temporary base (dictionary, structure table,
// every object reached from the global objects, references translated), the crash-safe
// replacement of the base with the old file kept as "<base>.bak", and the exit code. The base is
// read only and never marked. Tools layer, free of Qt: the window
// (tools/storepack/ui/compresw_window.h), the batch mode and the tests drive it through TToolUi.
//
// Files of a run, beside the base B (each in the same folder, so that renames are atomic):
//   B.pack     the temporary base being filled; removed at every end
//   B.new      the finished base, written and synced; renamed over B
//   B.bak.new  a synced copy of B; renamed over B.bak just before B is replaced
// Invariant: at every moment B holds a complete base, the old one until the last rename, the new
// one from then on.
// The base is held (TBaseHold) from before it is read until the new one is in place: an undo file
// a crashed writer left is applied first, and no other program can open it for writing meanwhile.
// When B is a symbolic link, its target is what is replaced (B.new lies beside the target).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/prjtypes.h"
#include "tools/common/tool_job.h"
#include "tools/common/tool_ui.h"
#include "tools/common/y_mbcopy.h"

namespace tools {

class TObjectCopier;

// Texts of the compression tool (its message table).
inline constexpr const char* kCaptionCompressing = "Data base compressing";
inline constexpr const char* kCaptionCannotStart = "Compresiing can not start";
inline constexpr const char* kCaptionParamDlg = "Data base compession";
inline constexpr const char* kLabelPath = "Path to data base";
inline constexpr const char* kLabelBrowse = "Browse...";
inline constexpr const char* kFilterBases = "data base (*.qxb)|*.qxb|all files (*.*)|*.*";
// "Утилита сжатия QXBase": the application title (code page 1251).
inline constexpr const char* kPackAppTitle =
    "\xD3\xF2\xE8\xEB\xE8\xF2\xE0 \xF1\xE6\xE0\xF2\xE8\xFF QXBase";
inline constexpr const char* kMsgBadPath = "Invalid path to data base";
inline constexpr const char* kMsgLoading = "Unsuccessful data base loading";
inline constexpr const char* kMsgIllegalStructure = "Illegal data base structure";
inline constexpr const char* kMsgInUse = "Data base is in use by another program";
inline constexpr const char* kMsgWrongKeyWord = "Invalid keyword of the data base";
// A coded base, and no keyword given on the command line or on standard input.
inline constexpr const char* kMsgNoKeyWord = "no keyword given: compression cancelled";
inline constexpr const char* kStatusTempCreating = "Temporary copy creating";
inline constexpr const char* kStatusStructure = "Data structure copying";
inline constexpr const char* kStatusObjects = "Objects copying";
inline constexpr const char* kStatusSourceClosing = "Source data base closing";
inline constexpr const char* kStatusPackCorrection = "References correction";
inline constexpr const char* kStatusPackClosing = "Compressed data base closing";
inline constexpr const char* kStatusPackSuccess = "Successful compressing";
inline constexpr const char* kStatusPackCancelled = "Compressing terminated by user";
inline constexpr const char* kStatusPackFailed = "Unsuccessful compressing";

// Named moments of the replacement, for crash tests (platform::TSysCalls::Point).
inline constexpr const char* kPointReplacing = "storepack: replacing";
inline constexpr const char* kPointNewWritten = "storepack: new base written";
inline constexpr const char* kPointBackupInPlace = "storepack: backup in place";
inline constexpr const char* kPointReplaced = "storepack: base replaced";

// The command line. Switches: /B the base, /K its keyword ("/K-": one line of standard input),
// /S the caller (no parameter dialog), /# code short strings (strings of a coded base are always
// written coded, so it changes nothing). Prefix "/" or "-"; the letters are case-sensitive; other
// letters (the workbench's /H among them) are ignored; a later switch overrides an earlier one.
struct TPackArgs {
  std::string BasePath;
  std::string KeyWord;
  bool KeyFromInput = false;  // "/K-"
  std::string CallerText;     // the /S value followed by a character of code 0; empty without /S
  bool CodeStrings = false;
};
TPackArgs ParsePackArgs(const std::vector<std::string>& args, TToolUi& ui);

// The files of a run for the base `basePath`.
std::string PackTempPath(const std::string& basePath);    // B.pack
std::string PackNewPath(const std::string& basePath);     // B.new
std::string PackBackupPath(const std::string& basePath);  // B with the extension ".bak"

// The parameter dialog: shown with the path, answers false for Cancel.
using TAskPath = std::function<bool(std::string& path)>;

// One run of the compression tool.
//
// States: Created --Start--> Ready | Failed | Cancelled (a dialog cancelled);
//         Ready --Run--> Finished | Failed | Cancelled.
class TCompressJob {
 public:
  enum class TState { Created, Ready, Failed, Cancelled, Finished };

  // `keyInput` serves "/K-".
  TCompressJob(TToolUi& ui, std::istream& keyInput);
  // Closes both bases without saving and removes the run's working files.
  ~TCompressJob();
  TCompressJob(const TCompressJob&) = delete;
  TCompressJob& operator=(const TCompressJob&) = delete;

  // Reads the command line, asks for the path (without /S), opens and checks the base. A failure
  // is shown in a box captioned kCaptionCannotStart.
  TState Start(const std::vector<std::string>& args, const TAskPath& askPath);
  // The compression. Finished with "Successful compressing", Cancelled with "Compressing
  // terminated by user", Failed with "Unsuccessful compressing".
  TState Run();
  // The Cancel button: the run stops at its next step, unless the replacement has begun.
  void RequestCancel() { cancelRequest_ = true; }

  TState State() const { return state_; }
  TExitCode ExitCode() const;
  const std::string& Status() const { return status_; }
  const TPackArgs& Args() const { return args_; }
  // The caption of the main window: kCaptionCompressing, with " [<file name>]" once known.
  std::string Caption() const;
  // The pages of the source base and of the new one.
  std::int32_t SourcePages() const { return sourcePages_; }
  std::int32_t NewPages() const { return newPages_; }

 private:
  void OpenSource();
  void CreateTemporary();
  void CopyStructure();
  core::TObjId CopyStringList(core::TObjId srcList);
  void CopyConstants(TObjectCopier& copier);
  void CopyGlobalObjects(TObjectCopier& copier);
  std::string FindGlobalVarName(const std::string& name);
  void Replace();
  void Pump();
  void StepProgress(int position, int maximum);
  void SetStatus(const std::string& text);
  void CloseBases() noexcept;

  TToolUi& ui_;
  std::istream& keyInput_;
  TState state_ = TState::Created;
  TPackArgs args_;
  std::string status_;
  bool cancelRequest_ = false;
  bool replacing_ = false;  // the replacement has begun: Cancel is no longer heard
  TResultGauge gauge_;
  std::int32_t sourcePages_ = 0;
  std::int32_t newPages_ = 0;
  TBaseHold hold_;  // the base, from OpenSource until the replacement is done
  std::unique_ptr<TToolBase> source_;
  std::unique_ptr<TToolBase> dest_;
  core::TQXBPtr<core::TPRJ> sourceProject_;
  core::TQXBPtr<core::TPRJ> destProject_;
  TStructTable structTable_;
  std::vector<std::string> workFiles_;  // removed at every end
};

}  // namespace tools

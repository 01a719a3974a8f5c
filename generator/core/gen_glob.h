// What the source generator's program and its worker share: the generator options read from the
// project options file, the error messages, the exceptions that end a run, and the cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace generator {

// Exit codes of qx30_gen.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitCancelled = 2;

// The options of section [GENERAL] of the project options file.
struct TGenOptions {
  bool CheckBounds = true;  // generated code checks vector and matrix indexes
  bool DebugInfo = true;    // generated code carries formula and equation texts
  bool qxsAuto = false;     // the model is an automation server
  std::int32_t ModelType = 0;  // 0 model.dpr, 1 qxs_hmod.dpr, else no project file
};

// The environment variable that names the options file explicitly (batch use); when it is not
// set, the options come from the last project of the registry ("PRJ" with extension ".ini").
inline constexpr const char* kOptionsVariable = "QX30_GEN_OPTIONS";

// The options file: $QX30_GEN_OPTIONS when set and not empty, else the registry's PRJ with its
// extension replaced by ".ini"; empty when neither names one.
std::string OptionsFileName();
// The four options of `iniFile`; a missing file (or empty name) gives the defaults.
TGenOptions ReadGenOptions(const std::string& iniFile);
// The installation folder: the registry's SYS, else the system folder of the model layer.
std::string HomeFolder();

// GenErrorMessages 1..4.
inline constexpr const char* kGenErrorMessages[5] = {
    "",
    "Error while PAS unit opening",
    "Component WHEN in transition guard must be a boolean expression",
    "Component AFTER in transition guard must be a real expression",
    "Right part of the equation must have a real type",
};
inline constexpr const char* kCaptionCodeGenerator = "Code generator";
inline constexpr const char* kMsgUnresolvedName = "Unresolved model element: ";
// A class unit whose text is not laid out as the class unit writer lays it out (an internal
// fault), so that it cannot join its group unit; the class's model name follows.
inline constexpr const char* kMsgUnitNotGrouped = "Class unit not laid out for its group: ";

// A generation error: the run ends, exit code 1.
class TGenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// GenErrorMessages[index] raised.
[[noreturn]] void GenError(int index);
// A cycle among initial values, named with its variables and where they are declared: shown
// with caption "Code generator", exit code 1.
class TGenCycleError : public TGenError {
 public:
  explicit TGenCycleError(const std::string& text) : TGenError(text) {}
};
// The user cancelled; the run ends without writing the file it was on.
class TGenCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// The cancel flag: set by the window or SIGINT, checked by the worker between and inside output
// files.
class TCancelFlag {
 public:
  void Set() { flag_.store(true); }
  bool IsSet() const { return flag_.load(); }
  // TGenCancelled when set.
  void Check() const {
    if (IsSet()) throw TGenCancelled();
  }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace generator

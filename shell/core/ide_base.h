// The workbench's project database: the model base with the full project check and the build
// pre-check (the same check restricted to the classes the test bench really uses); the routine
// every check of the workbench runs through; and the report of a fatal editing error.
// Workbench shell core (no Qt).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "model/classes/bc_chart.h"
#include "model/classes/dc_obj.h"
#include "model/database/qxp_base.h"
#include "model/report/ide_type.h"

namespace shell {

class IErrorWindowHost;

// Progress texts of the project check.
inline constexpr const char* kCaptionProjectChecking = "Project checking";
inline constexpr const char* kGlobalConstantsCycle = "Global constant definitions consist a cycle";

class TideBase : public model::TqxlBase {
 public:
  // The check-function form (model/report/ide_type.h) over the whole project, in the order
  // global constants (initial values, then their cycle), global functions (up to the first that
  // fails), every used class (all of them), the test bench (only when all passed). An exception
  // becomes one record with the nil id and its text.
  bool CheckProject(model::TErrorList& errors);
  // CheckProject restricted to the classes the test bench uses, directly or through instances of
  // instances; each is checked once.
  bool CheckForBuild(model::TErrorList& errors);
  // True without a collection running; else whether `cls` (by id) was collected.
  bool IsUsedClass(const core::TQXBObj& cls) const;
  // The classes of the device instances of `cls`'s structure, each added once and followed
  // recursively (cycles of instantiation end).
  void CollectUsedClasses(model::TDevClass& cls);

  // The classes collected while the build pre-check runs; null otherwise.
  std::unique_ptr<std::vector<core::TQXBPtr<model::TideDevClass>>> UsedClasses;
};

// A check of the workbench: appends one record per failing element, answers false on failure.
using TCheckFunc = std::function<bool(model::TErrorList& errors)>;

// Check up (Project > Check up): the project check, and a warning for each continuous behaviour
// that computes an output while no node runs it (model::FindIdleBehaviours) and, when `charts`
// is given, for each likely mistake in a chart, a formula or a function
// (model::FindLikelyMistakes). The answer is the
// check's; the warnings go into `idle` and `charts`, and when the check failed they are also
// appended to `errors` as records of their elements, so that the error window lists them with
// the faults.
bool CheckUpProject(TideBase& base, model::TErrorList& errors,
                    std::vector<model::TIdleBehaviour>& idle,
                    std::vector<model::TChartWarning>* charts = nullptr);
// A behaviour no node runs, as the error window shows it under the behaviour.
std::string IdleBehaviourMessage(const model::TIdleBehaviour& behaviour);
// Each warning of Check up in one line, without an end stop: "Continuous behavior <class>.<name>
// computes ..." for each idle behaviour, then "Chart <class>.<chart>: ...", "Continuous behavior
// <class>.<name>: ..." or "Function [<class>.]<name>: ..." for each likely mistake.
std::vector<std::string> CheckUpWarnings(const std::vector<model::TIdleBehaviour>& idle,
                                         const std::vector<model::TChartWarning>& charts);
// The box of a Check up that found no fault but warnings.
std::string ValidButIdleText(const std::vector<model::TIdleBehaviour>& idle,
                             const std::vector<model::TChartWarning>& charts = {});
inline constexpr const char* kCaptionCheckWarning = "Project check warning";

// The folders `base` looks for class libraries in, as a user reads them: "<folder>, <folder>".
std::string LibraryFoldersText(const core::TQXBase& base);
// A kernel error's text "<FILE>: qxb_Error <n> at (<p>,<c>)" inside `text` said in words, without
// the kernel's upper-cased file name ("the record (p,c) cannot be read: " and the words of
// core::KernelErrorWords); any other text as it is.
std::string KernelErrorInWords(const std::string& text);
// What a user is told of `e`, raised while working on `base`: an element of a class library that
// cannot be read (its library was not found) says so and names the folders looked in, instead of
// the store's internal name for the fault; any other exception gives its own message, a kernel
// error's said in words (KernelErrorInWords).
std::string ExceptionText(const std::exception& e, const core::TQXBase& base);

// Runs `check` behind the progress window "Project checking" (and the hourglass): the open error
// window is closed first; on failure a new one lists the records of `base`. The answer is the
// check's.
bool RunProjectCheck(const TCheckFunc& check, core::TQXBase& base, IErrorWindowHost& errors);

// A box with `msg` titled "Error" (error icon), then an exception carrying `msg` that ends the
// caller's operation.
[[noreturn]] void ShowAndRaise(const std::string& msg);

}  // namespace shell

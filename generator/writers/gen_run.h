// One run of qx30_gen as both its window and its batch mode drive it: the command line, the
// options, the database opened and closed, the generator run on the worker thread, the message of
// a failure and the exit code (1 failed, else 2 cancelled, else 0).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "generator/core/gen_glob.h"
#include "generator/writers/dph_gen.h"
#include "model/database/qxp_base.h"

namespace generator {

inline constexpr const char* kMsgCannotOpen = "Project database cannot be opened";
inline constexpr const char* kMsgProjectGlobalElements = "Project global elements";
inline constexpr const char* kCaptionGenerating = "Delphi code generating";

class TGenRun {
 public:
  // args: the command-line parameters without the program name.
  explicit TGenRun(const std::vector<std::string>& args);
  ~TGenRun();
  TGenRun(const TGenRun&) = delete;
  TGenRun& operator=(const TGenRun&) = delete;

  // Reads the options and opens the database; false (with Message) when it cannot be opened.
  bool Open();
  // The generator run (on the worker thread): every exception ends it, failed unless it was a
  // cancel. `progress` is told each part.
  void Execute(TDelphiGen::TProgress progress);
  // Closes the database without saving; the exit code.
  int Finish();

  TCancelFlag& Cancel() { return cancel_; }
  bool Failed() const { return failed_; }
  // The run ended on a cycle among initial values (Message names it).
  bool CycleError() const { return cycleError_; }
  const std::string& Message() const { return message_; }
  const std::string& DatabaseFile() const { return dbFile_; }
  bool KeepOpen() const { return keepOpen_; }
  const TGenOptions& Options() const { return options_; }
  int ExitCode() const;

 private:
  std::string dbFile_;
  bool keepOpen_ = false;
  TGenOptions options_;
  std::string outputFolder_;
  std::unique_ptr<model::TqxlBase> db_;
  bool open_ = false;
  TCancelFlag cancel_;
  bool failed_ = false;
  bool cycleError_ = false;
  std::string message_;
  std::string stage_;  // the last stage the generator reported (a class name, or a step)
};

}  // namespace generator

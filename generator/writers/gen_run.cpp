// One run of qx30_gen.
#include "generator/writers/gen_run.h"

#include <filesystem>
#include <new>

#include "model/services/model_switches.h"
#include "platform/file.h"
#include "platform/process.h"

namespace generator {

namespace fs = std::filesystem;

TGenRun::TGenRun(const std::vector<std::string>& args) {
  if (!args.empty()) dbFile_ = args[0];
  keepOpen_ = args.size() > 1 && args[1] == "yes";
}

TGenRun::~TGenRun() {
  if (open_ && db_) {
    try {
      db_->EndWork(false);
    } catch (...) {
    }
  }
}

bool TGenRun::Open() {
  options_ = ReadGenOptions(OptionsFileName());
  const std::string lib = (fs::path(HomeFolder()) / "Lib").string();
  db_ = std::make_unique<model::TqxlBase>();
  db_->SetLibraryPath(lib);
  std::string why;
  try {
    open_ = !dbFile_.empty() && fs::is_regular_file(dbFile_) && db_->StartWork(dbFile_, "");
  } catch (const std::bad_alloc&) {
    // Memory running out is no database that cannot be opened.
    failed_ = true;
    message_ = platform::OutOfMemoryText("opening \"" + dbFile_ + "\"");
    return false;
  } catch (const std::exception& e) {
    why = e.what();
    open_ = false;
  }
  if (!open_) {
    if (why.empty()) why = platform::FolderGivenText(dbFile_);
    failed_ = true;
    message_ = std::string(kMsgCannotOpen) + ": \"" + dbFile_ + "\"" + (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  db_->SetDependence(true);
  outputFolder_ = fs::path(dbFile_).parent_path().string();
  if (outputFolder_.empty()) outputFolder_ = ".";
  return true;
}

void TGenRun::Execute(TDelphiGen::TProgress progress) {
  if (!open_) return;
  try {
    model::TRestrictBuiltinsScope builtins(false);
    // The last stage reported names what was being written when memory ran out.
    TDelphiGen::TProgress noting = [this, progress = std::move(progress)](const std::string& s) {
      stage_ = s;
      if (progress) progress(s);
    };
    TDelphiGen gen(*db_, options_, outputFolder_, cancel_, std::move(noting));
    gen.Execute();
  } catch (const TGenCancelled&) {
  } catch (const std::bad_alloc&) {
    failed_ = true;
    message_ = platform::OutOfMemoryText(stage_.empty() ? std::string("generating the model")
                                                        : "generating \"" + stage_ + "\"");
  } catch (const TGenCycleError& e) {
    failed_ = true;
    cycleError_ = true;
    message_ = e.what();
  } catch (const std::exception& e) {
    failed_ = true;
    message_ = e.what();
  } catch (...) {
    failed_ = true;
    message_ = "?";
  }
}

int TGenRun::ExitCode() const {
  if (failed_) return kExitError;
  if (cancel_.IsSet()) return kExitCancelled;
  return kExitSuccess;
}

int TGenRun::Finish() {
  if (open_ && db_) {
    open_ = false;
    try {
      db_->EndWork(false);
    } catch (...) {
    }
  }
  return ExitCode();
}

}  // namespace generator

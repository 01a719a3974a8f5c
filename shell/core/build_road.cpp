// The Model menu's roads without windows.
#include "shell/core/build_road.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/util/qx_rout.h"
#include "model/services/ide_services.h"
#include "model/services/model_switches.h"
#include "platform/file.h"
#include "shell/core/project_session.h"

namespace shell {

namespace {

namespace fs = std::filesystem;
using platform::TMsgButtons;
using platform::TMsgIcon;

// Nothing to show: the error window seam is missing (tests without one).
struct TNoErrorWindow final : IErrorWindowHost {
  void CloseErrorWindow() override {}
  void ShowErrors(core::TQXBase&, model::TErrorList) override {}
};

// The error_code overload keeps a missing or unreadable path from throwing; such a path simply
// counts as no file, and so does a directory.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The Part's message, then a line with its cause.
std::string WithCause(const char* message, const std::string& cause) {
  return std::string(message) + "\n" + cause;
}

}  // namespace

std::optional<TModelKindFiles> PascalKindFiles(int kind) {
  if (kind == 0) return TModelKindFiles{"model.dpr", "model"};
  if (kind == 1) return TModelKindFiles{"qxs_hmod.dpr", "libqxs_hmod.so"};
  return std::nullopt;
}

// Quoting keeps blanks, "$" and the like in a folder name from being read by the shell. A quote
// cannot be escaped inside single quotes, so the word is closed, an escaped quote added and the
// quoting opened again: it's becomes 'it'\''s'. An empty text becomes '', still one word.
std::string ShellWord(const std::string& text) {
  std::string w = "'";
  for (char c : text) {
    if (c == '\'')
      w += "'\\''";
    else
      w += c;
  }
  return w + "'";
}

// For home /opt/q, tmp /p/Tmp and kind 0 the command line is: cd '/p/Tmp' && exec
// '/opt/q/Bin/fpc_model.sh' '/opt/q' '/p/Tmp' model.dpr. BuildModel gives the runner the same
// arguments, so a change to one belongs in the other too.
std::string CompileScriptText(const std::string& home, const std::string& tmp, int kind) {
  std::string text = "#!/bin/sh\n";
  if (const auto files = PascalKindFiles(kind))
    text += "cd " + ShellWord(tmp) + " && exec " + ShellWord(home + "/Bin/fpc_model.sh") + " " +
            ShellWord(home) + " " + ShellWord(tmp) + " " + files->Project + "\n";
  return text;
}

std::string JavacConfigText(const std::string& home, const std::string& tmp) {
  return "-classpath  " + core::ShortPathName(home + "/Java/jqxs.jar") + "\n-sourcepath " +
         core::ShortPathName(tmp) + "\nmodel.java\n";
}

std::optional<std::int64_t> ParseCompletion(const std::string& text) {
  std::string t = text;
  // Only one line feed is dropped; a second one is left in and fails the digit test.
  if (!t.empty() && t.back() == '\n') t.pop_back();
  // At least one digit must follow the four characters of "993 ", and at most 18 may: the largest
  // value, 10^18 - 1, fits std::int64_t, so the sum below cannot overflow.
  if (t.size() < 5 || t.compare(0, 4, "993 ") != 0 || t.size() > 4 + 18) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t i = 4; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    n = n * 10 + (t[i] - '0');
  }
  // Leading zeros pass, so "993 007" gives 7, but "993 0" is refused: StartModel counts from 1,
  // and RunNumber uses 0 for no run.
  if (n <= 0) return std::nullopt;
  return n;
}

std::optional<std::int64_t> CompletionRunNumber(const std::string& text, long peerUid,
                                                long ownUid) {
  if (peerUid != ownUid) return std::nullopt;
  return ParseCompletion(text);
}

// Splits the usable output into trimmed, non-empty lines and searches them from the newest back.
// With "a\nProgress: t=5" a running model gives just "Model running", as the second line has no
// line feed yet; once ended, the same output gives "a".
std::string RunStatusText(const std::string& output, bool ended) {
  static const std::string kProgress = "Progress: ";
  // Complete lines only while the model runs: the last one may still be coming.
  const std::size_t used = ended ? output.size() : output.rfind('\n');
  std::vector<std::string> lines;
  if (used != std::string::npos) {
    std::size_t from = 0;
    while (from <= used && from < output.size()) {
      std::size_t to = output.find('\n', from);
      if (to == std::string::npos || to > used) to = used;
      std::string line = output.substr(from, to - from);
      const auto first = line.find_first_not_of(" \t\r");
      const auto last = line.find_last_not_of(" \t\r");
      if (first != std::string::npos) lines.push_back(line.substr(first, last - first + 1));
      from = to + 1;
    }
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const bool progress = it->rfind(kProgress, 0) == 0;
    if (!ended && progress) return std::string(kMsgModelRunning) + ": " + it->substr(kProgress.size());
    if (ended && !progress) return *it;
  }
  return ended ? std::string() : std::string(kMsgModelRunning);
}

std::string TBuildRoad::ProgramPath(const std::string& name) const {
  return bench_.Config->HomeDir + "/Bin/" + name;
}

std::string TBuildRoad::ModelFolder() const {
  return TPrjOpt::GetModelTempDir(bench_.Config->ProjectFile);
}

void TBuildRoad::Error(const std::string& text, const std::string& caption) {
  model::ShellServices().Messages->Show(text, caption, TMsgButtons::Ok, TMsgIcon::Error);
}

bool TBuildRoad::CheckForBuild() {
  model::TBalanceCheckScope balance(true);
  TNoErrorWindow none;
  IErrorWindowHost& errors = bench_.ErrorWindows != nullptr ? *bench_.ErrorWindows : none;
  return RunProjectCheck([this](model::TErrorList& e) { return bench_.ProjectBase.CheckForBuild(e); },
                         bench_.ProjectBase, errors);
}

// Both commands are switched off before the build and set again from its result. Without project
// options kind is 0, and BuildModel then returns false by itself; a kind outside 0 to 2 builds
// nothing and counts as a failure.
void TBuildRoad::BuildCommand() {
  TCommandState& c = bench_.Commands;
  c.SetEnabled(TCommand::Run, false);
  c.SetEnabled(TCommand::Build, false);
  const int kind = bench_.ProjectOptions ? bench_.ProjectOptions->ModelType : 0;
  bool ok = false;
  if (kind == 0 || kind == 1)
    ok = BuildModel(true);
  else if (kind == 2)
    ok = BuildJavaModel(true);
  // A Java model is left out because SaveModelAs works only for the kinds that PascalKindFiles
  // knows.
  c.SetEnabled(TCommand::SaveModel, ok && kind != 2);
  c.SetEnabled(TCommand::Build, c.CanBuild() && !running_);
  // Run also follows its rule: CanBuild, not a model library, no model running.
  c.SetEnabled(TCommand::Run, ok);
}

bool TBuildRoad::Installed(const std::string& program, const char* message, const char* what) {
  if (IsFile(program)) return true;
  Error(WithCause(message, program + ": the " + what + " is not installed"), "Error");
  return false;
}

std::string TBuildRoad::MadeModelFolder() {
  const std::string tmp = ModelFolder();
  if (tmp.empty())
    Error("The model folder " +
              (fs::path(bench_.Config->ProjectFile).parent_path() / "Tmp").string() +
              " cannot be created",
          "Error");
  return tmp;
}

// Undoes what Generate has done by then. The changed flag matters most: RunCommand builds only
// when the product is missing or the flag is set.
void TBuildRoad::Failed(const std::string& copy) {
  platform::RemoveFile(copy);
  bench_.ProjectBase.SetChanged(true);
}

// Each failure path below goes through Failed, which sets the flag again before the message is
// shown. On success the copy stays in the folder, and the caller has to delete it once the
// compiler has ended.
bool TBuildRoad::Generate(const std::string& copy, std::vector<std::string> argv) {
  bench_.ProjectBase.SetChanged(false);
  if (const std::string why = CopyOpenProject(bench_, copy); !why.empty()) {
    Failed(copy);
    Error("The project cannot be copied to " + copy + ": " + why, "Error");
    return false;
  }
  const TRunResult gen = bench_.Runner->RunAndWait(argv, "");
  if (gen.Started && gen.ExitCode == 0) return true;
  Failed(copy);
  // When the program did not start, ExitCode holds the system's error number instead of an exit
  // status, which is why strerror is used on it here and in Compile.
  if (!gen.Started)
    Error(WithCause(kMsgInternalError001, argv[0] + ": " + std::strerror(gen.ExitCode)), "Error");
  else
    Error(kMsgCodeGenerating, kCaptionInternalError);
  return false;
}

// Gives true or false for a compiler that ran and none for one that did not start. In the last
// case the copy is gone and the message has been shown, so the builders return at once without
// calling Report; otherwise they still have to clean up.
std::optional<bool> TBuildRoad::Compile(const std::vector<std::string>& argv,
                                        const std::string& tmp, const std::string& copy) {
  const TRunResult cc = bench_.Runner->RunAndWait(argv, tmp);
  if (cc.Started) return cc.ExitCode == 0;
  Failed(copy);
  Error(WithCause(kMsgInternalError003, argv[0] + ": " + std::strerror(cc.ExitCode)), "Error");
  return std::nullopt;
}

void TBuildRoad::Report(bool success, bool fromButton, const std::string& hint) {
  if (fromButton && success)
    model::ShellServices().Messages->Show(kMsgModelCreated, kCaptionCompiled, TMsgButtons::Ok,
                                          TMsgIcon::Information);
  if (!success) {
    bench_.ProjectBase.SetChanged(true);
    Error(std::string(kMsgKeepProject) + "\n\r" + hint, kCaptionNotCompiled);
  }
}

model::TErrorList CompilerMessages(const std::string& log) {
  model::TErrorList list;
  std::string text;
  if (platform::ReadWholeFile(log, text) != 0) return list;
  auto group = std::make_unique<model::TErrorInfo>(core::NilObjId, "Pascal compiler: " + log);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t kind = std::string::npos;
    // The forms with ")" come first: "Error: " is also found inside ") Error: ", and a match there
    // would miss the bracket that marks a line with a place.
    for (const char* k : {") Error: ", ") Fatal: ", "Error: ", "Fatal: "}) {
      if ((kind = line.find(k)) != std::string::npos) break;
    }
    if (kind == std::string::npos) continue;
    // "<file>(<line>,<column>) <kind>: <text>"
    const std::size_t open = line.rfind('(', kind);
    // Searching for open backwards from the kind passes over brackets in the file's own path; the
    // comma is then looked for after it.
    const std::size_t comma = open == std::string::npos ? open : line.find(',', open);
    if (line[kind] == ')' && open != std::string::npos && comma != std::string::npos &&
        comma < kind) {
      line = line.substr(0, open) + ", line " + line.substr(open + 1, comma - open - 1) + ": " +
             line.substr(kind + 2);
    }
    group->AddChild(core::NilObjId, line);
  }
  if (!group->Children.empty()) list.push_back(std::move(group));
  return list;
}

bool TBuildRoad::BuildModel(bool fromButton) {
  if (!bench_.ProjectBase.IsOpen() || !bench_.ProjectOptions) return false;
  const TPrjOpt& opt = *bench_.ProjectOptions;
  const auto files = PascalKindFiles(opt.ModelType);
  if (!files) return false;
  if (!CheckForBuild()) return false;

  // Everything the road needs is looked for before anything is written.
  const std::string home = bench_.Config->HomeDir;
  const std::string generator = ProgramPath("qx30_gen");
  const std::string compiler = ProgramPath("fpc_model.sh");
  if (!Installed(generator, kMsgInternalError001, "generator") ||
      !Installed(compiler, kMsgInternalError003, "compile script"))
    return false;
  const std::string tmp = MadeModelFolder();
  if (tmp.empty()) return false;

  // The old products go first: after a failed build no model is left that Run could start.
  core::DeleteFilesIn(tmp, "qxs_hmod.*");
  core::DeleteFilesIn(tmp, "libqxs_hmod.so");
  platform::RemoveFile(tmp + "/model");
  // The generator takes the project's options from the settings of the current project.
  bench_.Config->SaveToRegistry();
  const std::string copy = tmp + "/tmp.qxb";
  if (!Generate(copy, {generator, copy, "no"})) return false;

  // The build does not run this script itself; it is written for the hint of a failed build. Only
  // a script that was written is made executable, for its owner alone.
  const std::string script = tmp + "/dcc.sh";
  if (platform::WriteFileAtomically(script, CompileScriptText(home, tmp, opt.ModelType)) == 0)
    ::chmod(script.c_str(), 0700);
  const std::string log = tmp + "/dcc.log";
  // The log of an earlier build goes first, or its messages could be shown as those of this one.
  platform::RemoveFile(log);
  const std::optional<bool> compiled = Compile({compiler, home, tmp, files->Project}, tmp, copy);
  if (!compiled) return false;
  // An exit code of 0 is not enough: without the product file the build is a failure too.
  const bool success = *compiled && IsFile(tmp + "/" + files->Product);
  if (!success && bench_.ErrorWindows != nullptr) {
    if (model::TErrorList messages = CompilerMessages(log); !messages.empty()) {
      bench_.ErrorWindows->CloseErrorWindow();
      bench_.ErrorWindows->ShowErrors(bench_.ProjectBase, std::move(messages));
    }
  }

  // The compiled units and the copy of the base are not kept.
  std::error_code ec;
  fs::remove_all(tmp + "/units", ec);
  core::DeleteFilesIn(tmp, "*.qxb");
  // After Build, and after a failure, the sources and dcc.sh stay, which lets the script named in
  // the hint rerun the compilation.
  if (success && !fromButton) {
    for (const char* mask : {"*.dpr", "*.pas", "*.rc", "*.res", "*.RES", "*.TLB", "*.sh", "*.ico"})
      core::DeleteFilesIn(tmp, mask);
  }
  // Whatever a failed compilation left is no model to run.
  if (!success) platform::RemoveFile(tmp + "/" + files->Product);
  Report(success, fromButton, "For more detailed information run " + script);
  return success;
}

// Differs from the Pascal road in needing the JDK folder first, in keeping the sources after a
// build for Run as well, and in showing no compiler messages in the error window: a failure is
// reported with the command line to repeat.
bool TBuildRoad::BuildJavaModel(bool fromButton) {
  if (!bench_.ProjectBase.IsOpen() || !bench_.ProjectOptions) return false;
  const std::string jdk = bench_.Config->JdkHome;
  if (jdk.empty()) {
    Error(kMsgNoJdk, kCaptionNoJdk);
    return false;
  }
  if (!CheckForBuild()) return false;
  const std::string generator = ProgramPath("genj");
  if (!Installed(generator, kMsgInternalError001, "generator")) return false;
  const std::string tmp = MadeModelFolder();
  if (tmp.empty()) return false;
  core::DeleteFilesIn(tmp, "qxs_hmod.*");
  // The old model.class goes too, so the test for it below can be met only by what this build
  // made.
  core::DeleteFilesIn(tmp, "model.*");
  const std::string copy = tmp + "/tmp.qxb";
  if (!Generate(copy, {generator, copy})) return false;

  platform::WriteFileAtomically(tmp + "/javac.cfg", JavacConfigText(bench_.Config->HomeDir, tmp));
  const std::string javac = jdk + "/bin/javac";
  const std::optional<bool> compiled = Compile({javac, "@javac.cfg"}, tmp, copy);
  if (!compiled) return false;
  const bool success = *compiled && IsFile(tmp + "/model.class");
  core::DeleteFilesIn(tmp, "*.qxb");
  Report(success, fromButton, "The Java compiler's messages: " + javac + " @javac.cfg in " + tmp);
  return success;
}

// Reuses the last product when it exists and the base is unchanged, otherwise builds first. On
// success it returns with Build still off; Finish turns it on again when the run is over.
void TBuildRoad::RunCommand() {
  if (running_ || !bench_.ProjectBase.IsOpen() || !bench_.ProjectOptions) return;
  const int kind = bench_.ProjectOptions->ModelType;
  if (kind != 0 && kind != 2) return;  // a model library is not run
  TCommandState& c = bench_.Commands;
  c.SetEnabled(TCommand::Run, false);
  c.SetEnabled(TCommand::Build, false);
  const std::string tmp = ModelFolder();
  const std::string product = tmp + (kind == 0 ? "/model" : "/model.class");
  bool ok = true;
  if (tmp.empty() || !IsFile(product) || bench_.ProjectBase.Changed()) {
    ok = kind == 0 ? BuildModel(false) : BuildJavaModel(false);
    // A model the run built can be saved as one Build made.
    c.SetEnabled(TCommand::SaveModel, ok && kind != 2);
  }
  if (ok && BeforeStart) BeforeStart();
  if (ok && StartModel(tmp, kind)) {
    c.SetModelRunning(true);
    return;
  }
  c.SetModelRunning(false);
  c.SetEnabled(TCommand::Build, c.CanBuild());
}

bool TBuildRoad::StartModel(const std::string& tmp, int kind) {
  // The number goes up even when the start fails, so it is not used twice.
  ++runNumber_;
  std::vector<std::string> argv;
  if (kind == 0) {
    argv = {tmp + "/model", "-H" + endpoint_, "-N" + std::to_string(runNumber_)};
    // The project's model settings, when it has them.
    const std::string settings = bench_.ProjectOptions->ModelIniFile;
    if (!settings.empty() && IsFile(settings)) argv.push_back("-S" + settings);
  } else {
    const std::string home = bench_.Config->HomeDir;
    // The class path joins three entries with colons. This command line carries neither the
    // endpoint nor the run number, unlike the Pascal one.
    argv = {bench_.Config->JdkHome + "/bin/java", "-cp",
            core::ShortPathName(home + "/Java") + ":" +
                core::ShortPathName(home + "/Java/jqxs.jar") + ":" + core::ShortPathName(tmp),
            "model"};
  }
  stopped_ = false;
  if (!process_.Start(argv, tmp)) return false;
  running_ = true;
  return true;
}

// The common end for ModelDone, ModelEnded and StopCommand. runNumber_ and stopped_ keep their
// values: StartModel counts on from the first, and ModelEnded still needs the second.
void TBuildRoad::Finish() {
  running_ = false;
  bench_.Commands.SetModelRunning(false);
  bench_.Commands.SetEnabled(TCommand::Build, bench_.Commands.CanBuild());
}

// A message with an old number, or a second one for the same run, changes nothing. AfterCompletion
// is called from here alone, so a run that was stopped or that died without its message does not
// reach it.
void TBuildRoad::ModelDone(std::int64_t runNumber) {
  if (!running_ || runNumber != runNumber_) return;
  Finish();
  if (AfterCompletion) AfterCompletion();
}

void TBuildRoad::ModelEnded(int exitCode, bool crashed, const std::string& errorText) {
  if (running_) Finish();
  // An exit that Stop caused is expected, so neither its code nor its text is shown.
  if (stopped_) return;
  std::string text = errorText;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (exitCode == 0 && !crashed) {
    // A run that ended well but warned (results of the time alone, a setting it does not read)
    // is not passed over as a success.
    if (text.find("warning:") != std::string::npos)
      model::ShellServices().Messages->Show(text, kCaptionModelWarning, TMsgButtons::Ok,
                                            TMsgIcon::Warning);
    return;
  }
  if (text.empty())
    text = crashed ? "The model ended abnormally"
                   : "The model ended with exit code " + std::to_string(exitCode);
  Error(text, kCaptionModelError);
}

TFileRequest TBuildRoad::SaveModelRequest() const {
  TFileRequest r;
  r.Title = "Save executable model as";
  r.InitialDir = fs::path(bench_.Config->ProjectFile).parent_path().string();
  r.Save = true;
  const int kind = bench_.ProjectOptions ? bench_.ProjectOptions->ModelType : 0;
  if (kind == 1) {
    r.Filter = "Libraries (*.so)|*.so|All files (*.*)|*.*";
    r.InitialFile = "libqxs_hmod.so";
  } else {
    r.Filter = "Programs (*)|*|All files (*.*)|*.*";
    r.InitialFile = "model";
  }
  return r;
}

bool TBuildRoad::SaveModelAs(const std::string& dest) {
  // Without options the kind is taken as -1, which has no files, so the lines below the return may
  // use ProjectOptions without a test.
  const auto files = PascalKindFiles(bench_.ProjectOptions ? bench_.ProjectOptions->ModelType : -1);
  if (!files || dest.empty()) return false;
  const std::string project = fs::path(bench_.Config->ProjectFile).parent_path().string();
  const std::string tmp = project + "/Tmp";
  const std::string folder = fs::path(dest).parent_path().string();
  std::vector<std::pair<std::string, std::string>> copies = {{tmp + "/" + files->Product, dest}};
  if (folder != project) {
    if (bench_.ProjectOptions->ModelType == 0 && IsFile(project + "/model.ini"))
      copies.emplace_back(project + "/model.ini", folder + "/model.ini");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp, ec)) {
      const std::string name = e.path().filename().string();
      // The product is in the list already, with dest as its target, and empty libraries are
      // passed over.
      if (name != files->Product && e.path().extension() == ".so" && e.is_regular_file(ec) &&
          e.file_size(ec) > 0)
        copies.emplace_back(e.path().string(), folder + "/" + name);
    }
  }
  const std::string home = bench_.Config->HomeDir;
  // Added without a test for its presence, so an installation lacking it makes the save fail with
  // a message; the help files are optional.
  copies.emplace_back(home + "/Bin/_mathqxs.so", folder + "/_mathqxs.so");
  for (const char* help : {"em_vis.hlp", "em_vis.cnt"})
    if (bench_.ProjectOptions->ModelType == 0 && IsFile(home + "/Help/" + help))
      copies.emplace_back(home + "/Help/" + help, folder + "/" + help);
  for (const auto& [from, to] : copies) {
    if (from == to) continue;
    // The first failure ends the save; files copied before it stay where they are.
    if (const int err = platform::CopyFile(from, to); err != 0) {
      Error("Cannot copy " + from + " to " + to + ": " + std::strerror(err), "Error");
      return false;
    }
  }
  // A copied program keeps its mode bits only when the copy says so.
  if (bench_.ProjectOptions->ModelType == 0) ::chmod(dest.c_str(), 0755);
  return true;
}

void TBuildRoad::StopCommand() {
  if (!running_) return;
  // Set before Terminate, so that ModelEnded finds it even if it is called while Terminate runs.
  stopped_ = true;
  process_.Terminate();
  Finish();
}

}  // namespace shell

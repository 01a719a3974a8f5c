// The Model menu's roads: Build turns the open project into an executable model in the model
// folder "<project folder>/Tmp", Run starts the built model without waiting and follows it until
// it reports its end, Stop ends it. Workbench shell core (no Qt).
//
// The Pascal road (model kinds 0, the model program, and 1, the model library):
//   1. the build pre-check (with the continuous behaviours' balance check); a failure shows the
//      error window and ends the build;
//   2. the generator "<home>/Bin/qx30_gen" and the compile script "<home>/Bin/fpc_model.sh" must
//      be installed and the model folder must exist, else a message and nothing is written;
//   3. the old products are deleted (a failed build never leaves a model that Run could start),
//      the base's changed flag is cleared and the base, unsaved changes included, is copied to
//      "<tmp>/tmp.qxb";
//   4. the generator writes the Pascal sources beside it (arguments: the copy and "no");
//   5. "<tmp>/dcc.sh" is written, the script that reruns the compilation by hand, and the compile
//      script runs in the model folder: fpc_model.sh <home> <tmp> model.dpr | qxs_hmod.dpr;
//   6. success is its exit code 0 and the product present: "<tmp>/model" (kind 0) or
//      "<tmp>/libqxs_hmod.so" (kind 1); the compiled units and the copy of the base are deleted,
//      and after a build for Run also the sources (only the product stays).
// The Java road (kind 2) runs "<home>/Bin/genj" and the kit's javac in the same way.
//
// Run starts "<tmp>/model -H<endpoint> -N<run number> [-S<model settings>]" in the model folder.
// The model connects to the local socket <endpoint> when it ends and writes "993 <run number>";
// the workbench takes that message only from a peer of its own user and only with the number of
// the run it started (CompletionRunNumber), and passes it to ModelDone. The model's exit is a
// completion as well (a model that dies without its message), and an exit with an error shows
// the model's own message.
#pragma once

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "shell/core/ide_glob.h"

namespace shell {

// Messages and titles of the roads.
inline constexpr const char* kMsgInternalError001 = "Internal error 001";
inline constexpr const char* kMsgInternalError002 = "Internal error 002";
inline constexpr const char* kMsgInternalError003 = "Internal error 003";
inline constexpr const char* kMsgCodeGenerating = "Error while code generating";
inline constexpr const char* kCaptionInternalError = "Internal error";
inline constexpr const char* kMsgModelCreated = "Executable model created";
inline constexpr const char* kCaptionCompiled = "Successful compilation";
inline constexpr const char* kMsgKeepProject = "Keep this project and consult the developers";
inline constexpr const char* kCaptionNotCompiled = "Unsuccessful compilation";
inline constexpr const char* kMsgNoJdk = "Install Java Development Kit 1.2 or later";
inline constexpr const char* kCaptionNoJdk = "JDK not found";
inline constexpr const char* kCaptionModelError = "Model run-time error";
inline constexpr const char* kCaptionModelWarning = "Model run-time warning";
inline constexpr const char* kMsgCannotClose =
    "The project can't be closed while visual model is executing";
inline constexpr const char* kCaptionAttention = "Attention !";
inline constexpr const char* kMsgStopModelToClose = "Stop the model and close the project?";

// What a model kind builds.
struct TModelKindFiles {
  const char* Project;  // the generated project file the compiler starts from
  const char* Product;  // the compiled model in the model folder
};
// Kind 0: model.dpr and model; kind 1: qxs_hmod.dpr and libqxs_hmod.so; other kinds: none.
std::optional<TModelKindFiles> PascalKindFiles(int kind);

// `text` as one word of a POSIX shell: in single quotes, each quote written as '\''.
std::string ShellWord(const std::string& text);
// The text of "dcc.sh": the compile script run by hand on the model folder.
std::string CompileScriptText(const std::string& home, const std::string& tmp, int kind);

// The Pascal compiler's messages, which the compile script keeps in "<model folder>/dcc.log", as
// the error window lists them: one node "Pascal compiler: <log>" and below it one node per error
// line, "<file>, line <n>: <kind>: <text>" for "<file>(<n>,<column>) <kind>: <text>" and the line
// itself for an error without a place. Empty when the log holds no error line.
model::TErrorList CompilerMessages(const std::string& log);
// The text of "javac.cfg": the class path, the source path and the model's source.
std::string JavacConfigText(const std::string& home, const std::string& tmp);

// The run number of a completion message "993 <n>" (an optional line feed after it; nothing else),
// n a decimal number above 0; none for any other text.
std::optional<std::int64_t> ParseCompletion(const std::string& text);
// The run number a completion message from a peer of user `peerUid` ends: the message must come
// from `ownUid` and be well formed; none otherwise.
std::optional<std::int64_t> CompletionRunNumber(const std::string& text, long peerUid,
                                                long ownUid);

// What the status bar says of a model from what it has written to standard output so far. The
// workbench starts the model with QX_PROGRESS set, so that a long run writes a line
// "Progress: t=... of ... (..%), ... steps, ... events" every few seconds. While it runs:
// "Model running", with ": " and the text of its latest complete progress line once there is one.
// Once it has ended: its last line that is not a progress line (its summary), trimmed; empty when
// there is none.
inline constexpr const char* kModelProgressEnv = "QX_PROGRESS";
inline constexpr const char* kMsgModelRunning = "Model running";
std::string RunStatusText(const std::string& output, bool ended);

// A started model as the road sees it; the windows give one over a real child process, tests a
// fake. The end of the process is reported to TBuildRoad::ModelEnded.
class IModelProcess {
 public:
  virtual ~IModelProcess() = default;
  // Starts argv[0] with argv[1..] in `folder` without waiting; false when it could not start.
  virtual bool Start(const std::vector<std::string>& argv, const std::string& folder) = 0;
  // Asks the running model to end (SIGTERM) and kills it (SIGKILL) when it has not ended soon.
  virtual void Terminate() = 0;
};

class TBuildRoad {
 public:
  // `endpoint`: the local socket the workbench listens on for completion messages.
  TBuildRoad(TWorkbench& bench, IModelProcess& process, std::string endpoint)
      : bench_(bench), process_(process), endpoint_(std::move(endpoint)) {}

  // The Build command: Build and Run off while it runs; then Run := success and kind not 1, Save
  // model := success, Build on again.
  void BuildCommand();
  // The Pascal road; `fromButton` is false when Run builds first. True on success.
  bool BuildModel(bool fromButton);
  // The Java road.
  bool BuildJavaModel(bool fromButton);
  // The Run command: builds first when the product is missing or the base changed since the last
  // build, then starts the model; a failed build or start gives Build and Run back.
  void RunCommand();
  // The completion message of run `runNumber` (WM_MODELDONE): ignored unless it is the running
  // model's; then Build and Run on, Stop off.
  void ModelDone(std::int64_t runNumber);
  // The started model's process ended: a completion when its message did not come; an exit code
  // other than 0 that Stop did not cause shows `errorText` (the model's own message), and an exit
  // code 0 whose `errorText` holds a warning shows it as one.
  void ModelEnded(int exitCode, bool crashed, const std::string& errorText);
  // The Stop command: the model is ended, Build and Run on, Stop off.
  void StopCommand();
  // The file dialog of Save executable model: in the project's folder, the product's name.
  TFileRequest SaveModelRequest() const;
  // Save executable model: the built product copied to `dest`; when `dest` lies in another folder
  // than the project, the project's "model.ini" (model program) and the shared libraries of the
  // model folder go beside it; the numerical library always does, and the model's help when the
  // installation has it. False after a message naming the first copy that failed.
  bool SaveModelAs(const std::string& dest);

  // The project's part of a run: before a model starts, the model settings file takes the names
  // of renamed test-bench elements; at its completion message the names are taken again for the
  // next renaming. Empty: nothing.
  std::function<void()> BeforeStart;
  std::function<void()> AfterCompletion;

  bool Running() const { return running_; }
  // The number of the running model; 0 when none runs. Run numbers grow for the whole session,
  // so a late message of an earlier run never matches.
  std::int64_t RunNumber() const { return running_ ? runNumber_ : 0; }
  const std::string& Endpoint() const { return endpoint_; }
  // "<home>/Bin/<name>".
  std::string ProgramPath(const std::string& name) const;
  // The model folder of the open project; empty when it cannot be made.
  std::string ModelFolder() const;

 private:
  bool CheckForBuild();
  void Error(const std::string& text, const std::string& caption);
  // The steps both roads share. Installed: `program` is there, else `message` naming it.
  bool Installed(const std::string& program, const char* message, const char* what);
  // The model folder; empty after a message when it cannot be made.
  std::string MadeModelFolder();
  // A failed build: the copy of the base removed, the changed flag set for the next Run.
  void Failed(const std::string& copy);
  // The changed flag cleared, the base copied to `copy` and the generator run as `argv`; false
  // after its message.
  bool Generate(const std::string& copy, std::vector<std::string> argv);
  // Runs the compiler `argv` in `tmp`: whether it ended with 0; none when it did not start
  // (reported).
  std::optional<bool> Compile(const std::vector<std::string>& argv, const std::string& tmp,
                              const std::string& copy);
  // The success message (Build only) or the failure message with `hint`.
  void Report(bool success, bool fromButton, const std::string& hint);
  void Finish();
  bool StartModel(const std::string& tmp, int kind);

  TWorkbench& bench_;
  IModelProcess& process_;
  std::string endpoint_;
  bool running_ = false;
  bool stopped_ = false;  // the last model was ended by Stop
  std::int64_t runNumber_ = 0;
};

}  // namespace shell

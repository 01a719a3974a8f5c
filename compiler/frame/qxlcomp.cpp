// The compilation: work copies, the run loop, the pass frame and the file frame.
#include "compiler/frame/qxlcomp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>

#include "compiler/frame/qxlc_messages.h"
#include "compiler/frame/source_text.h"
#include "core/store/qxbase.h"
#include "core/store/qxbfiles.h"
#include "model/classes/dc_obj.h"
#include "model/database/qx_names.h"
#include "model/records/qxp.h"
#include "model/report/ide_type.h"
#include "model/services/model_switches.h"
#include "platform/file.h"
#include "platform/process.h"

namespace compiler {

namespace fs = std::filesystem;
using core::TLexemKind;

namespace {

// Counters are shown at most this often while a pass reads, and exactly when it ends.
constexpr auto kCounterInterval = std::chrono::milliseconds(50);
constexpr std::uint32_t kLinesPerClockCheck = 256;

// A new, empty file named `prefix` + 6 random characters; its name, or empty when none can be
// made.
std::string MakeUniqueFile(const std::string& prefix) {
  platform::TFile file;
  std::string path;
  if (platform::CreateUniqueFile(prefix, file, path) != 0) return {};
  return path;
}

}  // namespace

std::string CommentText(const std::string& lexemText) {
  std::string s = lexemText;
  if (s.rfind("--", 0) == 0) s.erase(0, 2);
  if (!s.empty() && s[0] == ' ') s.erase(0, 1);
  return s;
}

TqxlCompiler::TqxlCompiler(TqxlcFiles files, IqxlcUi& ui, TPassPlugins plugins)
    : files_(std::move(files)), ui_(ui), plugins_(std::move(plugins)),
      keywords_(LoadQxlKeywords()) {
  scanner_.SetOnLineRead([this] { LineRead(); });
}

TqxlCompiler::~TqxlCompiler() {
  Join();
  CloseBase(false);
  if (!workingBase_.empty()) {
    platform::RemoveFile(workingBase_);
    platform::RemoveFile(workingBase_ + ".und");
  }
  if (!workSource_.empty()) platform::RemoveFile(workSource_);
}

bool TqxlCompiler::Prepare(std::string& error) {
  std::string bytes;
  if (platform::ReadWholeFile(files_.SourceFile, bytes) != 0) {
    error = FileMissingMessage(files_.SourceFile);
    return false;
  }
  // Beside the source, so that the error window shows it where the user keeps it; in the
  // temporary folder when that folder cannot be written.
  workSource_ = MakeUniqueFile(files_.SourceFile + ".tmp");
  if (workSource_.empty()) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    workSource_ = MakeUniqueFile(
        (tmp / ("qxlc-" + fs::path(files_.SourceFile).filename().string() + ".tmp")).string());
  }
  if (workSource_.empty() || platform::WriteFileAtomically(workSource_, bytes) != 0) {
    error = CannotCreateMessage(files_.SourceFile + ".tmp");
    return false;
  }
  const std::string prefix = fs::path(files_.TargetBase).replace_extension(".tmp").string();
  workingBase_ = MakeUniqueFile(prefix);
  if (workingBase_.empty()) {
    error = CannotCreateMessage(prefix);
    return false;
  }
  return true;
}

void TqxlCompiler::Start(std::function<void()> onDone) {
  try {
    worker_ = std::thread([this, onDone] {
      try {
        Execute();
      } catch (...) {
        // Nothing leaves the thread; what the run made is removed with the compilation.
        result_ = TRunResult::Error;
      }
      finished_.store(true);
      if (onDone) onDone();
    });
  } catch (const std::exception&) {
    // No thread to be had (its stack finds no room): the compilation never starts.
    Tell(platform::OutOfMemoryText("starting the compilation"));
    result_ = TRunResult::Error;
    finished_.store(true);
    if (onDone) onDone();
  }
}

void TqxlCompiler::Join() {
  if (worker_.joinable()) worker_.join();
}

bool TqxlCompiler::IsKeyword(std::int32_t code) const {
  const core::TLexem& lexem = scanner_.Lexem();
  return lexem.Kind == TLexemKind::lkKeyword && lexem.Value == code;
}

// ---- run loop -----------------------------------------------------------------------------------

bool TqxlCompiler::OpenWorkingBase() {
  classIndex_ = {};
  structIndexes_.clear();
  platform::RemoveFile(workingBase_ + ".und");
  // A base of its own: no undo file made for the template or for the user's base is ever taken
  // for the new base's.
  if (core::CopyBaseFile(files_.Origin, workingBase_) != 0) {
    Tell(CannotCreateMessage(workingBase_));
    return false;
  }
  try {
    base_.SetLibraryPath(files_.LibPath);
    if (!base_.StartWork(workingBase_, "")) {
      Tell(CannotOpenMessage(files_.Origin));
      return false;
    }
    base_.SetWriteForCreate(true);
    root_ = core::QXBObjCast<model::TDevClass>(base_.ObjectAt(base_.PrjH->RootClass));
    NoteHeldNames();
  } catch (const std::bad_alloc&) {
    Tell(platform::OutOfMemoryText("opening \"" + files_.Origin + "\""));
    CloseBase(false);
    return false;
  } catch (const std::exception& e) {
    Tell(CannotOpenMessage(files_.Origin) + ": " + e.what());
    CloseBase(false);
    return false;
  }
  return true;
}

void TqxlCompiler::NoteHeldNames() {
  heldNames_.clear();
  // Only a database of the user's holds the elements of an earlier compilation.
  if (files_.Origin != files_.TargetBase) return;
  try {
    for (const core::TqxbList* list : {base_.CL.get(), base_.CNL.get(), base_.FPL.get()}) {
      if (list == nullptr) continue;
      auto walk = model::OwnCursor(*list);
      while (walk && !walk->Eof()) {
        const core::TObjId id = walk->NextItemId();
        if (core::IsNilObjId(id)) break;
        if (auto named = core::QXBObjCast<model::TNamedObject>(base_.ObjectAt(id)))
          heldNames_.insert(named->Name->Value);
      }
    }
  } catch (const std::exception&) {
    // An element that does not load is the compilation's to report; the hint only goes.
  }
}

std::string TqxlCompiler::WithHeldHint(const std::string& message) const {
  // The compiler's form names the element in quotes, the model layer's without.
  std::string name;
  const std::string quoted = CompilerMessage(msgRedeclared) + ": \"";
  const std::string bare = std::string(model::kRedeclaredText);
  if (message.size() > quoted.size() + 1 && message.rfind(quoted, 0) == 0 && message.back() == '"')
    name = message.substr(quoted.size(), message.size() - quoted.size() - 1);
  else if (message.size() > bare.size() && message.rfind(bare, 0) == 0)
    name = message.substr(bare.size());
  if (name.empty() || heldNames_.count(name) == 0) return message;
  return HeldAlreadyMessage(message, name, files_.TargetBase);
}

void TqxlCompiler::CloseBase(bool save) {
  root_ = nullptr;
  if (!base_.IsOpen()) return;
  try {
    if (!base_.EndWork(save) && save) {
      Tell(CannotCreateMessage(files_.TargetBase));
      errorDetected_ = true;
    }
  } catch (const std::exception& e) {
    Tell(CannotCreateMessage(files_.TargetBase) + ": " + e.what());
    errorDetected_ = true;
  }
}

TRunResult TqxlCompiler::Execute() {
  bool opened = false;
  while (!Terminated()) {
    Stage("open");
    opened = OpenWorkingBase();
    if (!opened) {
      errorDetected_ = true;
      break;
    }
    errorDetected_ = false;
    retry_ = false;
    bool again = false;
    Stage("source");
    if (!ConvertWorkSource()) {
      if (retry_) {
        CloseBase(false);
        continue;
      }
      break;
    }
    if (Terminated()) break;
    for (TPass pass : {TPass::Pass1, TPass::Pass2, TPass::Pragma}) {
      if (pass == TPass::Pragma && files_.LayoutFile.empty()) continue;
      lineCounter_ = 1;
      ShowCounters();
      const TPassEnd end = RunPass(pass);
      if (retry_) {
        again = true;
        break;
      }
      // The layout pass's outcome does not stop the automatic layout.
      if (pass != TPass::Pragma && end != TPassEnd::Done) break;
    }
    if (!again && !errorDetected_ && !Terminated()) {
      lineCounter_ = 0;
      ShowCounters();
      SetAction(kActAutoMapping);
      Stage("layout");
      try {
        if (plugins_.AutoLayout) plugins_.AutoLayout(*this);
      } catch (const std::exception&) {
        ShowErrorWindow(CompilerMessage(msgInternalError));
        again = retry_;
      }
    }
    if (again) {
      CloseBase(false);
      continue;
    }
    break;
  }
  Stage("close");
  if (opened || base_.IsOpen()) CloseBase(!errorDetected_ && !Terminated());
  Stage("finish");
  Finish();
  Stage("end");
  return result_;
}

bool TqxlCompiler::ConvertWorkSource() {
  std::string bytes;
  if (platform::ReadWholeFile(workSource_, bytes) != 0) return true;  // read as empty by pass 1
  // A conversion always shortens the text (each multi-byte character becomes one byte): the
  // length tells whether the work copy must be written again, without a copy of a large text.
  const std::size_t before = bytes.size();
  TUnmappedChar bad;
  const bool nul = FindNulByte(bytes, bad);
  if (nul || !ToCodePage1251(bytes, bad)) {
    pass_ = TPass::Pass1;
    errorDetected_ = true;
    SetAction(kActErrorDetected);
    TErrorReport report;
    report.FileName = workSource_;
    report.ShownName = files_.SourceFile;
    report.Message = nul ? NulByteMessage() : UnmappedCharMessage(bad.CodePoint);
    report.Point = {bad.Line, bad.Column};
    ReportToWindow(report);
    return false;
  }
  if (bytes.size() != before && platform::WriteFileAtomically(workSource_, bytes) != 0) {
    errorDetected_ = true;
    Tell(CannotCreateMessage(workSource_));
    return false;
  }
  return true;
}

void TqxlCompiler::Finish() {
  if (errorDetected_) {
    result_ = TRunResult::Error;
  } else if (Terminated()) {
    result_ = TRunResult::Cancelled;
  } else if (!KeepTargetMode() || platform::RenameFile(workingBase_, files_.TargetBase) != 0) {
    Tell(CannotCreateMessage(files_.TargetBase));
    result_ = TRunResult::Error;
  } else {
    platform::SyncFolderOf(files_.TargetBase);
    result_ = TRunResult::Success;
    // The corrections made in the error window survive in the user's file.
    if (sourceEdited_) {
      std::string bytes;
      if (platform::ReadWholeFile(workSource_, bytes) != 0 ||
          platform::WriteFileAtomically(files_.SourceFile, bytes) != 0) {
        Tell(CannotCreateMessage(files_.SourceFile));
      }
    }
  }
  if (result_ != TRunResult::Cancelled) {
    SetAction(result_ == TRunResult::Success ? kActCompiled : kActErrorDetected);
  }
  platform::RemoveFile(workingBase_);
  platform::RemoveFile(workingBase_ + ".und");
}

bool TqxlCompiler::KeepTargetMode() {
  std::error_code ec;
  const fs::file_status target = fs::status(files_.TargetBase, ec);
  if (ec || !fs::exists(target)) return true;  // a new target keeps the user's default mode
  fs::permissions(workingBase_, target.permissions(), fs::perm_options::replace, ec);
  return !ec;
}

// ---- pass frame ---------------------------------------------------------------------------------

TqxlCompiler::TPassEnd TqxlCompiler::RunPass(TPass pass) {
  static constexpr const char* kActions[] = {kActPass1, kActPass2, kActPragma};
  static constexpr const char* kStages[][4] = {
      {"pass1-read", "pass1-superclasses", "pass1-checks", "pass1-commit"},
      {"pass2-read", "pass2-superclasses", "pass2-checks", "pass2-commit"},
      {"pragma-read", "pragma-superclasses", "pragma-checks", "pragma-commit"}};
  const auto& stages = kStages[static_cast<int>(pass)];
  pass_ = pass;
  SetAction(kActions[static_cast<int>(pass)]);
  SetElemName("");
  std::optional<model::TSkipInitValuesScope> skipInitValues;
  if (pass == TPass::Pass1) {
    pendingSuperclasses_.clear();
    skipInitValues.emplace(true);
  } else if (pass == TPass::Pass2) {
    model::ModelSwitches().BalanceCheck = false;
  }
  scanner_.SetSource(pass == TPass::Pragma ? files_.LayoutFile : workSource_);
  currentClass_.clear();
  TPassEnd end = TPassEnd::Done;
  std::string message;
  try {
    core::TTempLevelScope level(base_);
    Stage(stages[0]);
    ReadFile(pass);
    if (!Terminated() && pass == TPass::Pass1 && plugins_.ResolveSuperclasses) {
      Stage(stages[1]);
      plugins_.ResolveSuperclasses(*this);
    }
    if (!Terminated() && pass == TPass::Pass2 && plugins_.CheckPass2) {
      Stage(stages[2]);
      plugins_.CheckPass2(*this);
    }
    if (Terminated()) {
      end = TPassEnd::Cancelled;
    } else {
      Stage(stages[3]);
      level.Commit();
    }
  } catch (const qxlcException& e) {
    end = TPassEnd::Failed;
    message = WithHeldHint(e.what());
  } catch (const model::TideException& e) {
    end = TPassEnd::Failed;
    message = WithHeldHint(e.what());
  } catch (const std::bad_alloc&) {
    end = TPassEnd::Failed;
    message = platform::OutOfMemoryText(
        currentClass_.empty() ? std::string("compiling the project")
                              : "compiling class \"" + currentClass_ + "\"");
  } catch (const std::exception& e) {
    end = TPassEnd::Failed;
    // A full list of the project file that no statement checked names its limit.
    message = std::string(e.what()) == "Error number: " + std::to_string(core::kErrListIndex)
                  ? kMsgListFull
                  : CompilerMessage(msgInternalError);
  }
  if (end == TPassEnd::Failed) {
    ShowErrorWindow(message);
  } else {
    scanner_.Close();
  }
  ShowCounters();
  return end;
}

void TqxlCompiler::ReadFile(TPass pass) {
  TFileScaner& s = scanner_;
  s.NextLexem();
  if (!IsKeyword(keywords_.Project)) ErrorExpected(msgProject);
  s.NextLexem();
  const TLexemKind nameKind = s.Lexem().Kind;
  if (nameKind == TLexemKind::lkKeyword) throw qxlcException(ReservedWordMessage(s.Lexem().Text));
  if (nameKind != TLexemKind::lkIdent && nameKind != TLexemKind::lkString) {
    ErrorExpected(msgProjectName);
  }
  if (pass == TPass::Pass1) {
    base_.PrjH->Name->SetValue(s.Lexem().Text);
    base_.PrjH->Store();
    SetPrjName(s.Lexem().Text);
  }
  s.NextLexem();
  if (!IsKeyword(keywords_.Is)) ErrorExpected(msgIs);
  s.NextLexem();
  // A comment after "is" describes the project: the project keeps the name its header gives.
  if (s.Lexem().Kind == TLexemKind::lkComment) s.NextLexem();
  const auto& readers = plugins_.Statements[static_cast<int>(pass)];
  while (!IsKeyword(keywords_.End)) {
    if (Terminated()) return;
    if (s.Lexem().Kind == TLexemKind::lkComment) throw qxlcException(kMsgTopLevelComment);
    // A word that starts no statement is told with what is expected.
    auto notStatement = [&] {
      const bool layout = pass == TPass::Pragma;
      const std::vector<std::string>& words = layout ? kLayoutWords : kProjectWords;
      // A statement this pass reads no other way is told plainly.
      std::string lower = s.Lexem().Text;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (std::find(words.begin(), words.end(), lower) != words.end()) Error(msgInvalidProject);
      throw qxlcException(WordNotExpectedMessage(
          CompilerMessage(msgInvalidProject), s.Lexem().Text, s.NextWord(), "a statement",
          s.Lexem().Kind == TLexemKind::lkKeyword ? std::vector<std::string>() : words,
          layout ? kLayoutList : kProjectList));
    };
    const TLexemKind kind = s.Lexem().Kind;
    if (kind == TLexemKind::lkIdent) notStatement();
    if (kind == TLexemKind::lkEof) {
      throw qxlcException(CompilerMessage(msgInvalidProject) + ": the text ends; \"end " +
                          base_.PrjH->Name->Value() + ";\" expected");
    }
    if (kind != TLexemKind::lkKeyword) Error(msgInvalidProject);
    const auto reader = readers.find(s.Lexem().Value);
    if (reader == readers.end()) {
      // A reserved word as a project constant's name ("in: integer := 1;").
      const char next = s.NextVisibleChar();
      if (next == ':' || next == ',') throw qxlcException(ReservedWordMessage(s.Lexem().Text));
      notStatement();
    }
    reader->second(*this);
  }
  s.NextLexem();
  const TLexemKind endKind = s.Lexem().Kind;
  if (endKind == TLexemKind::lkKeyword) throw qxlcException(ReservedWordMessage(s.Lexem().Text));
  if (endKind != TLexemKind::lkIdent && endKind != TLexemKind::lkString) {
    ErrorExpected(msgProjectName);
  }
  s.NextLexem();
  if (s.Lexem().Kind != TLexemKind::lkSemicolon) ErrorExpected(msgSemicolon);
}

// ---- error window and counters ------------------------------------------------------------------

void TqxlCompiler::ShowErrorWindow(const std::string& message) {
  errorDetected_ = true;
  TErrorReport report;
  report.FileName = scanner_.FileName();
  report.ShownName = pass_ == TPass::Pragma ? files_.LayoutFile : files_.SourceFile;
  report.Message = message;
  if (scanner_.HasLexem() && scanner_.Lexem().Kind == TLexemKind::lkNone) {
    report.Message = WithNameLimit(message, scanner_.Lexem().Text);
  }
  if (scanner_.HasLexem() && scanner_.Lexem().Pos >= 0) {
    report.Pos = scanner_.Lexem().Pos;
    report.Length = static_cast<std::int32_t>(scanner_.Lexem().Text.size());
  }
  report.Point = scanner_.LexemPoint();
  scanner_.Close();
  SetAction(kActErrorDetected);
  retry_ = false;
  if (report.FileName.empty()) report.FileName = pass_ == TPass::Pragma ? "" : workSource_;
  ReportToWindow(report);
}

void TqxlCompiler::ReportToWindow(const TErrorReport& report) {
  retry_ = false;
  LogMessage(report.ShownName, report.Point, report.Message);
  std::optional<std::string> corrected = ui_.ShowErrorWindow(report);
  if (!corrected || report.FileName.empty()) return;
  if (platform::WriteFileAtomically(report.FileName, *corrected) != 0) {
    Tell(CannotCreateMessage(report.FileName));
    return;
  }
  if (report.FileName == workSource_) sourceEdited_ = true;
  retry_ = true;
}

void TqxlCompiler::LogMessage(const std::string& file, const TTextPoint& point,
                              const std::string& text) {
  const char* const log = std::getenv("QX_MESSAGE_LOG");
  if (log == nullptr || *log == '\0') return;
  std::FILE* f = std::fopen(log, "a");
  if (f == nullptr) return;
  std::fprintf(f, "%s:%d:%d: %s\n", file.c_str(), static_cast<int>(point.Line),
               static_cast<int>(point.Column), text.c_str());
  std::fclose(f);
}

void TqxlCompiler::Tell(const std::string& text) {
  LogMessage(files_.SourceFile, TTextPoint{}, text);
  ui_.ShowMessage(text);
}

void TqxlCompiler::Stage(const char* name) {
  const char* const log = std::getenv("QX_STAGE_LOG");
  if (log == nullptr || *log == '\0') return;
  std::FILE* f = std::fopen(log, "a");
  if (f == nullptr) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::fprintf(f, "%.6f %s\n", seconds, name);
  std::fclose(f);
}

void TqxlCompiler::LineRead() {
  ++lineCounter_;
  ++totalLines_;
  if (++linesSinceCheck_ < kLinesPerClockCheck) return;
  linesSinceCheck_ = 0;
  if (std::chrono::steady_clock::now() - lastShown_ >= kCounterInterval) ShowCounters();
}

void TqxlCompiler::ShowCounters() {
  lastShown_ = std::chrono::steady_clock::now();
  linesSinceCheck_ = 0;
  ui_.ShowCounters(lineCounter_, totalLines_);
}

}  // namespace compiler

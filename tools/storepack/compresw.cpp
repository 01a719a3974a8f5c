// The compression tool without its windows: start-up, run, replacement and exit code.
#include "tools/storepack/compresw.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "kernel/qxbkernl.h"
#include "platform/file.h"
#include "platform/syscalls.h"
#include "tools/common/copyw_copy.h"
#include "tools/common/ucdlgw.h"

namespace tools {

namespace fs = std::filesystem;
using core::IsNilObjId;
using core::IsObjId;
using core::MakeQXBObj;
using core::NilObjId;
using core::TObjId;
using core::TQXBPtr;

namespace {

// Shows what failed with the system's words for `code`, then fails the run.
[[noreturn]] void FailOn(TToolUi& ui, const std::string& what, int code) {
  ui.ShowError(what + ": " + SystemErrorWords(code));
  throw TCopyError(kStatusPackFailed);
}

// Renames `from` over `to` and makes the new name durable; TCopyError on failure.
void RenameDurably(TToolUi& ui, const std::string& from, const std::string& to) {
  errno = 0;
  if (platform::Sys().Rename(from.c_str(), to.c_str()) != 0) {
    FailOn(ui, "Cannot rename " + from + " to " + to, errno != 0 ? errno : EIO);
  }
  if (const int e = platform::SyncFolderOf(to)) FailOn(ui, "Cannot sync the folder of " + to, e);
}

template <class C>
TQXBPtr<C> LoadItemOf(core::TQXBase& base, core::TqxbList& list, std::int32_t k) {
  TQXBPtr<C> obj = MakeQXBObj<C>(&base);
  list.LoadItem(k, *obj);
  return obj;
}

}  // namespace

TPackArgs ParsePackArgs(const std::vector<std::string>& args, TToolUi& ui) {
  TPackArgs a;
  for (const std::string& arg : args) {
    const auto [letter, value] = ReadSwitch(arg, ui);
    switch (letter) {
      case 'B':
        a.BasePath = value;
        break;
      case 'K':
        ReadKeySwitch(value, a.KeyWord, a.KeyFromInput);
        break;
      case 'S':
        a.CallerText = value + std::string(1, '\0');
        break;
      case '#':
        a.CodeStrings = true;
        break;
      default:
        break;
    }
  }
  return a;
}

std::string PackTempPath(const std::string& basePath) { return WorkFileName(basePath, ".pack"); }
std::string PackNewPath(const std::string& basePath) { return WorkFileName(basePath, ".new"); }
std::string PackBackupPath(const std::string& basePath) {
  return fs::path(basePath).replace_extension(".bak").string();
}

TCompressJob::TCompressJob(TToolUi& ui, std::istream& keyInput)
    : ui_(ui), keyInput_(keyInput), gauge_(ui) {}

TCompressJob::~TCompressJob() { CloseBases(); }

void TCompressJob::CloseBases() noexcept {
  destProject_ = nullptr;
  sourceProject_ = nullptr;
  try {
    if (dest_) dest_->EndWork(false);
  } catch (...) {
  }
  try {
    if (source_) source_->EndWork(false);
  } catch (...) {
  }
  dest_.reset();
  source_.reset();
  hold_.Release();
  for (const std::string& f : workFiles_) RemoveFileQuietly(f);
  workFiles_.clear();
}

TExitCode TCompressJob::ExitCode() const {
  switch (state_) {
    case TState::Finished:
      return TExitCode::Success;
    case TState::Cancelled:
      return TExitCode::Cancelled;
    default:
      return TExitCode::Error;
  }
}

std::string TCompressJob::Caption() const {
  std::string caption = kCaptionCompressing;
  if (state_ != TState::Created && !args_.BasePath.empty()) {
    caption += " [" + fs::path(args_.BasePath).filename().string() + "]";
  }
  return caption;
}

void TCompressJob::SetStatus(const std::string& text) {
  status_ = text;
  ui_.SetStatus(text);
}

void TCompressJob::Pump() {
  ui_.ProcessEvents();
  if (cancelRequest_ && !replacing_) throw TCopyError(kStatusPackCancelled);
}

void TCompressJob::StepProgress(int position, int maximum) {
  if (gauge_.Step(position, maximum) || cancelRequest_) Pump();
}

TCompressJob::TState TCompressJob::Start(const std::vector<std::string>& args,
                                         const TAskPath& askPath) {
  try {
    args_ = ParsePackArgs(args, ui_);
    if (args_.CallerText.empty()) {
      std::string path = args_.BasePath;
      if (!askPath || !askPath(path)) {
        state_ = TState::Cancelled;
        return state_;
      }
      args_.BasePath = path;
    }
    state_ = TState::Failed;  // from here on the caption names the base
    if (args_.KeyFromInput) args_.KeyWord = KeyWordOf("-", keyInput_, kMsgLoading);
    if (!IsFile(args_.BasePath)) throw TInitError(WithFolder(kMsgBadPath, args_.BasePath));
    OpenSource();
    if (state_ == TState::Cancelled) return state_;
    state_ = TState::Ready;
  } catch (const std::exception& e) {
    CloseBases();
    state_ = TState::Failed;
    const TInitError* own = dynamic_cast<const TInitError*>(&e);
    status_ = own ? own->what() : WithCause(kMsgLoading, FailureText(e));
    ui_.Warn(kCaptionCannotStart, status_);
  }
  return state_;
}

void TCompressJob::OpenSource() {
  bool inUse = false;
  // The base is only read until the new one replaces it: held read-only, nothing is written into
  // it or beside it (a crashed writer's undo file is read with it, and goes with the backup).
  if (!hold_.Open(args_.BasePath, inUse, true)) {
    throw TInitError(inUse ? kMsgInUse : WithCause(kMsgLoading, hold_.Cause()));
  }
  if (hold_.Coded() && args_.KeyWord.empty()) {
    const TKeyWordAnswer answer = ui_.AskKeyWord(args_.BasePath);
    // Nobody could give one (no window, and the input ended): refused, with the reason.
    if (answer.ModalResult != 1 && !ui_.Answered()) throw TInitError(kMsgNoKeyWord);
    if (answer.ModalResult != 1) {
      state_ = TState::Cancelled;
      status_ = kStatusPackCancelled;
      return;
    }
    args_.KeyWord = answer.KeyWord;
  }
  // The base is checked as the check program checks a base: the new base would carry its damage
  // on, or lose what the damage hides, and the old one would be only a backup.
  if (const TCheckReport report = CheckBaseFile(args_.BasePath, args_.KeyWord);
      report.exitCode != kCheckSound) {
    throw TInitError(WithCause(kMsgIllegalStructure, CheckFailure(report)));
  }
  std::string why;
  source_ = OpenHeld(args_.BasePath, args_.KeyWord, &why);
  if (!source_) throw TInitError(WithCause(kMsgLoading, why));
  sourceProject_ = LoadProject(*source_, kMsgIllegalStructure);
  bool invalid = false;
  try {
    if (!KeyWordReadsNames(*source_, *sourceProject_)) throw TInitError(kMsgWrongKeyWord);
    structTable_ = BuildStructTable(*source_, *sourceProject_, ui_, invalid);
  } catch (const TInitError&) {
    throw;
  } catch (const std::exception& e) {
    throw TInitError(WithCause(kMsgIllegalStructure, FailureText(e)));
  }
  if (invalid) throw TInitError(kMsgIllegalStructure);
  // A cell of no kind is a record lost to damage, which the new base would lose for good.
  if (const std::string lost = CellsOfNoKind(args_.BasePath); !lost.empty()) {
    throw TInitError(WithCause(kMsgIllegalStructure, lost));
  }
  sourcePages_ = source_->PageCount();
}

void TCompressJob::CreateTemporary() {
  const std::string temp = PackTempPath(args_.BasePath);
  workFiles_.push_back(temp);
  workFiles_.push_back(UndoFileOf(temp));
  RemoveFileQuietly(temp);
  dest_ = std::make_unique<TToolBase>();
  dest_->SetKeyWord(source_->HasCodedStrings() ? source_->GetKeyWord() : std::string());
  errno = 0;
  if (!dest_->CreateBase(temp, "", 1)) {
    const int e = errno;
    ui_.ShowError(WithCause("Cannot create the temporary base " + temp,
                            e != 0 ? SystemErrorWords(e) : "the kernel refused to create it"));
    throw TCopyError(kStatusPackFailed);
  }
  // The new base is mapped at the source's size from the start.
  SetQXBaseMode(-1, 0,
                std::min<std::int32_t>(std::max(sourcePages_, 1), 0xFFFF) |
                    static_cast<std::int32_t>(QXB_bmFixedPages),
                1);
  errno = 0;
  if (!dest_->StartWork(temp, dest_->GetKeyWord())) {
    const int e = errno;
    ui_.ShowError(WithCause("Cannot open the temporary base " + temp,
                            OpenCauseInWords(temp, e, "")));
    throw TCopyError(kStatusPackFailed);
  }
  SetQXBaseMode(dest_->BaseHandle(), dest_->UserNumber(), static_cast<std::int32_t>(QXB_bmPageUndo),
                0);
  dest_->StoreStructTable(FillStructTable(structTable_));
}

TObjId TCompressJob::CopyStringList(TObjId srcList) {
  TQXBPtr<core::TqxbList> src = MakeQXBObj<core::TqxbList>(source_.get());
  src->SetId(srcList);
  src->Load();
  TQXBPtr<core::TqxbList> dst = MakeQXBObj<core::TqxbList>(dest_.get());
  dst->Insert();
  for (std::int32_t k = 1; k <= src->Count(); ++k) {
    TQXBPtr<core::TqxbChStr> s = LoadItemOf<core::TqxbChStr>(*source_, *src, k);
    TQXBPtr<core::TqxbChStr> d = MakeQXBObj<core::TqxbChStr>(dest_.get());
    d->SetValue(s->Value());
    dst->AddLastItem(*d);
  }
  return dst->Id();
}

void TCompressJob::CopyStructure() {
  Pump();
  core::TPRJ& sp = *sourceProject_;
  destProject_ = MakeQXBObj<core::TPRJ>(dest_.get());
  core::TPRJ& dp = *destProject_;
  dp.Name().SetValue(sp.Name().Value());
  dp.AuxText().SetValue(sp.AuxText().Value());
  dp.Text().SetValue(sp.Text().Value());
  dp.Insert();
  SetQXBPrjIndex(dest_->BaseHandle(), dest_->UserNumber(), dp.Id());
  auto isListKind = [](std::uint8_t k) { return k == 18 || k == 19 || k == 27; };
  // Classes in the source's order, so that class bytes stay valid; superclasses and member
  // classes point at the old definitions until every class exists.
  std::map<TObjId, TObjId> classes;
  for (std::int32_t i = 1; i <= sp.Types().Count(); ++i) {
    TQXBPtr<core::TTDF> s = LoadItemOf<core::TTDF>(*source_, sp.Types(), i);
    TQXBPtr<core::TTDF> d = MakeQXBObj<core::TTDF>(dest_.get());
    d->Name().SetValue(s->Name().Value());
    d->Comment().SetValue(s->Comment().Value());
    d->Kind = s->Kind;
    d->Ancestor = s->Ancestor;
    d->Insert();
    for (std::int32_t k = 1; k <= s->Fields().Count(); ++k) {
      TQXBPtr<core::TFDF> f = LoadItemOf<core::TFDF>(*source_, s->Fields(), k);
      TQXBPtr<core::TFDF> g = MakeQXBObj<core::TFDF>(dest_.get());
      g->Name().SetValue(f->Name().Value());
      g->Comment().SetValue(f->Comment().Value());
      g->Kind = f->Kind;
      g->Ref = f->Ref;
      g->Flag = f->Flag;
      if (isListKind(f->Kind) && IsObjId(f->Ref)) g->Ref = CopyStringList(f->Ref);
      d->Fields().AddLastItem(*g);
      Pump();
    }
    classes[s->Id()] = d->Id();
    dp.Types().AddLastItem(*d);
  }
  auto newClass = [&](TObjId id) {
    auto it = classes.find(id);
    return it == classes.end() ? NilObjId : it->second;
  };
  for (std::int32_t i = 1; i <= dp.Types().Count(); ++i) {
    TQXBPtr<core::TTDF> d = LoadItemOf<core::TTDF>(*dest_, dp.Types(), i);
    d->Ancestor = newClass(d->Ancestor);
    for (std::int32_t k = 1; k <= d->Fields().Count(); ++k) {
      TQXBPtr<core::TFDF> g = LoadItemOf<core::TFDF>(*dest_, d->Fields(), k);
      if (g->Kind != core::kFieldKindMember) continue;
      g->Ref = newClass(g->Ref);
      g->Store();
    }
    d->Store();
    Pump();
  }
  // Variables: each one's object name becomes its name, as the global objects are named below.
  for (std::int32_t i = 1; i <= sp.Variables().Count(); ++i) {
    TQXBPtr<core::TVDF> s = LoadItemOf<core::TVDF>(*source_, sp.Variables(), i);
    TQXBPtr<core::TVDF> g = MakeQXBObj<core::TVDF>(dest_.get());
    g->Name().SetValue(s->Name().Value());
    g->Comment().SetValue(s->Name().Value());
    g->Text().SetValue(s->Text().Value());
    g->Kind = s->Kind;
    g->Listed = s->Listed;
    g->Ref = s->Ref;
    if (s->Kind == 19 && IsObjId(s->Ref)) g->Ref = CopyStringList(s->Ref);
    if (s->Kind == 13 || s->Kind == 20 || s->Kind == 21) g->Ref = newClass(s->Ref);
    dp.Variables().AddLastItem(*g);
    Pump();
  }
  dp.Store();
}

void TCompressJob::CopyConstants(TObjectCopier& copier) {
  core::TPRJ& sp = *sourceProject_;
  for (std::int32_t i = 1; i <= sp.Constants().Count(); ++i) {
    TQXBPtr<core::TCDF> s = LoadItemOf<core::TCDF>(*source_, sp.Constants(), i);
    TQXBPtr<core::TCDF> g = MakeQXBObj<core::TCDF>(dest_.get());
    g->Name().SetValue(s->Name().Value());
    g->Comment().SetValue(s->Comment().Value());
    g->Kind = s->Kind;
    g->Expr = copier.CopyObjectFields(s->Expr, NilObjId);
    destProject_->Constants().AddLastItem(*g);
    Pump();
  }
  destProject_->Store();
}

std::string TCompressJob::FindGlobalVarName(const std::string& name) {
  if (name == kExolName) return name;
  core::TqxbList& vars = sourceProject_->Variables();
  for (std::int32_t i = 1; i <= vars.Count(); ++i) {
    TQXBPtr<core::TVDF> v = LoadItemOf<core::TVDF>(*source_, vars, i);
    if (v->Listed != 0 && v->Comment().Value() == name) return v->Name().Value();
  }
  // A global object no variable names keeps its own name.
  return name;
}

void TCompressJob::CopyGlobalObjects(TObjectCopier& copier) {
  const TObjId gol = GetGOLindex(source_->BaseHandle(), source_->UserNumber());
  if (IsNilObjId(gol)) return;
  TQXBPtr<core::TqxbList> sl = MakeQXBObj<core::TqxbList>(source_.get());
  sl->SetId(gol);
  sl->Load();
  auto isList = [&](TObjId id) { return (source_->GetObjType(id) & 0x1F) == core::otList; };
  auto itemCount = [&](TObjId id) {
    if (!isList(id)) return 0;
    TQXBPtr<core::TqxbList> l = MakeQXBObj<core::TqxbList>(source_.get());
    l->SetId(id);
    l->Load();
    return static_cast<int>(l->Count());
  };
  int total = 0;
  for (std::int32_t k = 1; k <= sl->Count(); ++k) {
    total += 1 + itemCount(LoadItemOf<core::TGO>(*source_, *sl, k)->ObjectId);
  }
  int done = 0;
  gauge_.Restart();
  for (std::int32_t k = 1; k <= sl->Count(); ++k) {
    TQXBPtr<core::TGO> e = LoadItemOf<core::TGO>(*source_, *sl, k);
    const std::string name = e->Name().Value();
    ui_.ShowGlobalObject(true, name.substr(0, 32));
    ui_.SetGauge(TGauge::GlobalObject, 0, 0);
    StepProgress(++done, total);
    const TObjId copy = isList(e->ObjectId) ? copier.CopyList(e->ObjectId, NilObjId)
                                            : copier.CopyObjectFields(e->ObjectId, NilObjId);
    if (!dest_->RegisterGlobalObject(FindGlobalVarName(name), copy)) {
      throw TCopyError(kStatusPackFailed);
    }
    done += itemCount(e->ObjectId);
    StepProgress(done, total);
  }
}

TCompressJob::TState TCompressJob::Run() {
  if (state_ != TState::Ready) return state_;
  try {
    ui_.ShowGlobalObject(false, "");
    SetStatus(kStatusTempCreating);
    Pump();
    CreateTemporary();
    SetStatus(kStatusStructure);
    ui_.SetGauge(TGauge::Result, 0, 100);
    CopyStructure();
    TDestLayout layout = BuildDestLayout(*dest_, *destProject_);
    TClassMaps maps;
    if (!CompareStructures(structTable_, layout, maps).empty()) throw TCopyError(kStatusPackFailed);
    TObjectCopier copier(
        *source_, *dest_, structTable_, layout, maps, ui_, [this] { Pump(); }, TCopyMode::Whole);
    CopyConstants(copier);
    SetStatus("");
    SetStatus(kStatusObjects);
    ui_.SetGauge(TGauge::Result, 0, 100);
    Pump();
    CopyGlobalObjects(copier);
    SetStatus(kStatusSourceClosing);
    ui_.SetGauge(TGauge::Result, 0, 100);
    ui_.SetGauge(TGauge::GlobalObject, 0, 100);
    Pump();
    SetStatus(kStatusPackCorrection);
    gauge_.Restart();
    copier.CorrectReferences([this](int done, int total) { StepProgress(done, total); });
    copier.MergeExternalList();
    ui_.ShowGlobalObject(false, "");
    SetStatus(kStatusPackClosing);
    ui_.SetGauge(TGauge::Result, 0, 100);
    Pump();
    Replace();
    state_ = TState::Finished;
    SetStatus(kStatusPackSuccess);
    ui_.SetGauge(TGauge::Result, 100, 100);
    ui_.ProcessEvents();
  } catch (const std::exception& e) {
    ui_.ShowGlobalObject(false, "");
    CloseBases();
    const bool cancelled = cancelRequest_ && !replacing_;
    state_ = cancelled ? TState::Cancelled : TState::Failed;
    SetStatus(cancelled ? kStatusPackCancelled : kStatusPackFailed);
    if (!cancelled && dynamic_cast<const TCopyError*>(&e) == nullptr) ui_.ShowError(FailureText(e));
  }
  return state_;
}

void TCompressJob::Replace() {
  replacing_ = true;
  platform::Sys().Point(kPointReplacing);
  const std::string base = args_.BasePath;
  const std::string target = LinkTarget(base);  // the file replaced: a link's target
  const std::string fresh = PackNewPath(target);
  const std::string backup = PackBackupPath(base);
  const std::string backupNew = WorkFileName(backup, ".new");
  workFiles_.push_back(fresh);
  workFiles_.push_back(UndoFileOf(fresh));
  workFiles_.push_back(backupNew);
  // The new base, written and synced under its own name, then read back.
  RemoveFileQuietly(fresh);
  RemoveFileQuietly(UndoFileOf(fresh));
  if (!dest_->KeepBase(fresh)) throw TCopyError(kStatusPackFailed);
  destProject_ = nullptr;
  dest_->EndWork(false);
  dest_.reset();
  sourceProject_ = nullptr;
  source_->EndWork(false);
  source_.reset();
  platform::Sys().Point(kPointNewWritten);
  {
    std::unique_ptr<TToolBase> check = OpenReadOnly(fresh, args_.KeyWord);
    if (!check) throw TCopyError(kStatusPackFailed);
    LoadProject(*check, kStatusPackFailed);
    if (IsNilObjId(GetGOLindex(check->BaseHandle(), check->UserNumber()))) {
      throw TCopyError(kStatusPackFailed);
    }
    newPages_ = check->PageCount();
    check->EndWork(false);
  }
  // The new base is checked as the check program checks a base, read as the base it replaces; a
  // damaged one never takes its place.
  if (const TCheckReport report = CheckBaseFile(fresh, args_.KeyWord, target);
      report.exitCode != kCheckSound) {
    ui_.ShowError("The compressed base " + fresh + " is damaged, and " + base +
                  " was left as it was: " + CheckFailure(report));
    throw TCopyError(kStatusPackFailed);
  }
  // The old base, copied and synced, becomes the backup; the old backup goes only now. The base
  // is still held: nobody has changed it since it was read.
  // An undo file beside the old base (a crashed writer's, read with it) belongs to the old file:
  // a copy of it goes beside the backup, and an older one there goes first, so that each undo
  // file stands beside the file it was made for (the backup with its undo file opens at the last
  // save, as the old base did) and none is ever applied to the new base.
  const std::string undo = UndoFileOf(base);  // the kernel's, beside the name it opened
  const std::string backupUndo = UndoFileOf(backup);
  const std::string backupUndoNew = WorkFileName(backupUndo, ".new");
  workFiles_.push_back(backupUndoNew);
  // Both copies are whole before the older backup goes: a run that fails on its way leaves the
  // older backup and its undo file as they were.
  if (const int e = platform::CopyFile(base, backupNew)) FailOn(ui_, "Cannot write " + backupNew, e);
  const bool undoBeside = platform::FileExists(undo);
  if (undoBeside) {
    if (const int e = platform::CopyFile(undo, backupUndoNew)) {
      FailOn(ui_, "Cannot copy the undo file " + undo + " to " + backupUndoNew, e);
    }
  }
  if (platform::FileExists(backupUndo)) {
    if (const int e = platform::RemoveFile(backupUndo))
      FailOn(ui_, "Cannot remove " + backupUndo, e);
    if (const int e = platform::SyncFolderOf(backupUndo)) {
      FailOn(ui_, "Cannot sync the folder of " + backupUndo, e);
    }
  }
  RenameDurably(ui_, backupNew, backup);
  if (undoBeside) RenameDurably(ui_, backupUndoNew, backupUndo);
  platform::Sys().Point(kPointBackupInPlace);
  // One atomic rename puts the new base in place; only then is the old one let go.
  RenameDurably(ui_, fresh, target);
  platform::Sys().Point(kPointReplaced);
  if (undoBeside) {
    // Its copy stands beside the backup: beside the new base it is no one's way back. The base is
    // replaced by now, so a failure here is told and the run still ends as it did.
    int e = platform::RemoveFile(undo);
    if (e == 0) e = platform::SyncFolderOf(undo);
    if (e != 0) {
      ui_.ShowError("Cannot remove " + undo + ", which belongs to the backup " + backup + ": " +
                    SystemErrorWords(e));
    }
  }
  CloseBases();
}

}  // namespace tools

// The copy tool without its windows: start-up, pipeline and exit code.
#include "tools/storecopy/copyw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "kernel/qxbkernl.h"
#include "platform/file.h"
#include "tools/common/qxb_kw.h"

namespace tools {

namespace fs = std::filesystem;
using core::IsNilObjId;
using core::IsObjId;
using core::MakeQXBObj;
using core::NilObjId;
using core::TQXBPtr;

namespace {

// Reads the record `id` of `base`, of record type `type`, whole. Kernel errors pass through (the
// record at their cell is damaged); a read refused without one raises TDamagedBase.
void ReadWhole(TToolBase& base, core::TObjId id, std::uint8_t type) {
  const std::int32_t len = std::max(base.GetObjLength(id), 0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(len) + 1, 0);
  if (!base.ReadObj(id, type, base.GetObjUserDescr(id), bytes.data(), len)) {
    throw TDamagedBase("Cannot read the record at " + ObjIdText(id));
  }
}

// The copied objects a destination holds already, in words: the list-valued global objects the
// copy adds to that hold model objects or external references (a fresh copy of the template holds
// none there); empty when there are none.
std::string HeldObjects(TToolBase& base) {
  const core::TObjId gol = GetGOLindex(base.BaseHandle(), base.UserNumber());
  if (IsNilObjId(gol) || (base.GetObjType(gol) & 0x1F) != core::otList) return {};
  TQXBPtr<core::TqxbList> globals = MakeQXBObj<core::TqxbList>(&base);
  globals->SetId(gol);
  globals->Load();
  TQXBPtr<core::TGO> entry = MakeQXBObj<core::TGO>(&base);
  for (std::int32_t k = 1; k <= globals->Count(); ++k) {
    globals->LoadItem(k, *entry);
    const core::TObjId id = entry->ObjectId;
    if (IsNilObjId(id) || (base.GetObjType(id) & 0x1F) != core::otList) continue;
    TQXBPtr<core::TqxbList> list = MakeQXBObj<core::TqxbList>(&base);
    list->SetId(id);
    list->Load();
    std::int32_t held = 0;
    list->Reset();
    while (!list->Eof()) {
      const std::uint8_t type = base.GetObjType(list->NextItemId()) & 0x1F;
      if (type == core::otUserObject || type == core::otExtObj) ++held;
    }
    if (held > 0) {
      return "its global object \"" + entry->Name().Value() + "\" holds " +
             std::to_string(held) + " object" + (held == 1 ? "" : "s") +
             " already, which a copy would hold twice; copy into a fresh copy of the template";
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> items;
  std::string current;
  bool quoted = false;
  for (char ch : line) {
    if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ' ' && !quoted) {
      items.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  if (!current.empty()) items.push_back(current);
  return items;
}

TCopyArgs ParseCopyArgs(const std::vector<std::string>& args, TToolUi& ui) {
  TCopyArgs a;
  for (const std::string& arg : args) {
    if (arg.empty()) continue;
    const auto [letter, value] = ReadSwitch(arg, ui);
    switch (letter) {
      case '1':
        a.SourcePath = value;
        break;
      case '2':
        a.DestPath = value;
        break;
      case 'K':
        ReadKeySwitch(value, a.SourceKey, a.SourceKeyFromInput);
        break;
      case 'W':
        ReadKeySwitch(value, a.DestKey, a.DestKeyFromInput);
        break;
      case 'S':
        a.Caller = value.substr(0, 31);
        break;
      case 'H':
        a.AutoClose = true;
        break;
      case 'C':
        a.ResetMarks = true;
        break;
      default:
        break;
    }
  }
  return a;
}

std::int32_t DestPageRoom(std::int32_t sourcePages) {
  const long pages = std::lrint(1.5 * sourcePages);
  return static_cast<std::int32_t>(std::clamp(pages, 1L, 65535L));
}

TCopyJob::TCopyJob(TToolUi& ui, std::istream& keyInput)
    : ui_(ui), keyInput_(keyInput), gauge_(ui) {}

TCopyJob::~TCopyJob() { CloseBases(); }

void TCopyJob::CloseBases() noexcept {
  destProject_ = nullptr;
  sourceProject_ = nullptr;
  try {
    if (destBase_) destBase_->EndWork(false);
    if (sourceBase_) sourceBase_->EndWork(false);
  } catch (...) {
  }
  destBase_.reset();
  sourceBase_.reset();
  destHold_.Release();
  sourceHold_.Release();
  RemoveFileQuietly(keepName_);
  if (!tmpName_.empty()) {
    RemoveFileQuietly(tmpName_);
    RemoveFileQuietly(UndoFileOf(tmpName_));
  }
  keepName_.clear();
  tmpName_.clear();
}

void TCopyJob::SetStatus(const std::string& text) {
  status_ = text;
  ui_.SetStatus(text);
}

void TCopyJob::RequestCancel() {
  cancelRequest_ = true;
  cancelled_ = true;
}

TExitCode TCopyJob::ExitCode() const {
  if (state_ != TState::Finished || errorFlag_) return TExitCode::Error;
  return cancelled_ ? TExitCode::Cancelled : TExitCode::Success;
}

std::string TCopyJob::AskKey(const std::string& path, bool fromInput) {
  if (fromInput) return {};
  const TKeyWordAnswer answer = ui_.AskKeyWord(path);
  if (answer.ModalResult == 2) throw TInitError(kMsgTerminated);
  return answer.KeyWord;
}

TCopyJob::TState TCopyJob::Start(const std::vector<std::string>& args) {
  try {
    args_ = ParseCopyArgs(args, ui_);
    auto readKey = [&](bool fromInput, std::string& key) {
      if (!fromInput) return;
      std::optional<std::string> line = ReadKeyWordLine(keyInput_);
      if (!line) throw TInitError(kMsgTerminated);
      key = *line;
    };
    readKey(args_.SourceKeyFromInput, args_.SourceKey);
    readKey(args_.DestKeyFromInput, args_.DestKey);
    if (!IsFile(args_.SourcePath)) throw TInitError(WithFolder(kMsgBadSourcePath, args_.SourcePath));
    if (!IsFile(args_.DestPath)) throw TInitError(WithFolder(kMsgBadDestPath, args_.DestPath));
    // Copied into itself, every list would come out doubled.
    if (SameFile(args_.SourcePath, args_.DestPath)) throw TInitError(kMsgSameBase);
    OpenBases();
    state_ = TState::Ready;
  } catch (const TInitError& e) {
    errorFlag_ = true;
    CloseBases();
    SetStatus(*e.what() ? e.what() : kMsgInvalidStart);
    state_ = TState::Failed;
  } catch (const std::exception& e) {
    errorFlag_ = true;
    CloseBases();
    SetStatus(FailureText(e));
    state_ = TState::Failed;
  }
  return state_;
}

void TCopyJob::OpenBases() {
  bool inUse = false;
  // The source is only read: held read-only, nothing is written into it or beside it.
  if (!sourceHold_.Open(args_.SourcePath, inUse, true)) {
    throw TInitError(inUse ? kMsgSourceInUse : WithCause(kMsgSourceOpen, sourceHold_.Cause()));
  }
  if (sourceHold_.Coded() && args_.SourceKey.empty()) {
    args_.SourceKey = AskKey(args_.SourcePath, args_.SourceKeyFromInput);
  }
  // The source is checked as the check program checks a base: a copy of a damaged one would
  // carry its damage on, or lose what the damage hides.
  if (const TCheckReport report = CheckBaseFile(args_.SourcePath, args_.SourceKey);
      report.exitCode != kCheckSound) {
    throw TInitError(WithCause(kMsgSourceStructure, CheckFailure(report)));
  }
  std::string why;
  sourceBase_ = OpenHeld(args_.SourcePath, args_.SourceKey, &why);
  if (!sourceBase_) throw TInitError(WithCause(kMsgSourceOpen, why));
  bool ok = false;
  sourceProject_ = LoadProject(*sourceBase_, kMsgSourceStructure);
  bool invalid = false;
  bool keyFits = true;
  try {
    keyFits = KeyWordReadsNames(*sourceBase_, *sourceProject_);
    if (keyFits) structTable_ = BuildStructTable(*sourceBase_, *sourceProject_, ui_, invalid);
  } catch (const std::exception&) {
    invalid = true;
  }
  if (!keyFits) throw TInitError(kMsgSourceKeyWord);
  if (invalid) throw TInitError(kMsgSourceStructure);
  // A cell of no kind is a record lost to damage: the copy, which takes every record it finds,
  // would pass over it without a word.
  if (const std::string lost = CellsOfNoKind(args_.SourcePath); !lost.empty()) {
    throw TInitError(WithCause(kMsgSourceStructure, lost));
  }

  if (!destHold_.Open(args_.DestPath, inUse, false)) {
    throw TInitError(inUse ? kMsgDestInUse : WithCause(kMsgDestOpen, destHold_.Cause()));
  }
  if (destHold_.Coded() && args_.DestKey.empty()) {
    args_.DestKey = AskKey(args_.DestPath, args_.DestKeyFromInput);
  }

  const std::int32_t room = DestPageRoom(sourceBase_->PageCount());
  fs::path tmp(args_.DestPath);
  tmp.replace_extension();
  tmpName_ = WorkFileName(tmp.string(), ".tmp");
  if (tmpName_ == args_.DestPath) tmpName_ = WorkFileName(args_.DestPath, ".tmp");
  // The working copy starts from the destination as its hold recovered it, with no undo file of
  // an earlier run beside it.
  RemoveFileQuietly(tmpName_);
  RemoveFileQuietly(UndoFileOf(tmpName_));
  if (const int e = platform::CopyFile(args_.DestPath, tmpName_)) {
    throw TInitError(WithCause(kMsgDestOpen, "its working copy " + tmpName_ +
                                                 " cannot be written: " + SystemErrorWords(e)));
  }
  destBase_ = std::make_unique<TToolBase>();
  SetQXBaseMode(-1, 0, room | static_cast<std::int32_t>(QXB_bmFixedPages), 1);
  std::string destWhy;
  errno = 0;
  try {
    ok = destBase_->StartWork(tmpName_, args_.DestKey);
    if (!ok) destWhy = OpenCauseInWords(tmpName_, errno, "");
  } catch (const std::exception& e) {
    ok = false;
    destWhy = FailureText(e);
  }
  if (!ok) {
    throw TInitError(WithCause(kMsgDestOpen, "its working copy " + tmpName_ + ": " + destWhy));
  }
  destProject_ = LoadProject(*destBase_, kMsgDestStructure);
  bool destKeyFits = true;
  try {
    destKeyFits = KeyWordReadsNames(*destBase_, *destProject_);
    if (destKeyFits) destLayout_ = BuildDestLayout(*destBase_, *destProject_);
  } catch (const std::exception& e) {
    throw TInitError(WithCause(kMsgDestStructure, FailureText(e)));
  }
  if (!destKeyFits) throw TInitError(kMsgDestKeyWord);
  // The copy adds the source's objects to the destination's lists: a destination that holds
  // copied objects already (an earlier run's) would hold them twice.
  if (const std::string held = HeldObjects(*destBase_); !held.empty()) {
    throw TInitError(WithCause(kMsgDestNotFresh, held));
  }
}

void TCopyJob::Pump() {
  ui_.ProcessEvents();
  if (cancelled_ && !errorFlag_) throw TCopyError(kMsgTerminated);
}

void TCopyJob::StepProgress(int position, int maximum) {
  if (cancelled_ && !errorFlag_) throw TCopyError(kMsgTerminated);
  if (gauge_.Step(position, maximum)) Pump();
}

TCopyJob::TState TCopyJob::Run() {
  if (state_ != TState::Ready) return state_;
  try {
    errorFlag_ = false;
    ui_.ShowGlobalObject(false, "");
    SetQXBaseMode(destBase_->BaseHandle(), destBase_->UserNumber(),
                  static_cast<std::int32_t>(QXB_bmPageUndo), 0);
    if (args_.ResetMarks) {
      // The source is never marked by this tool: nothing to reset.
      SetStatus(kStatusResetMarks);
      Pump();
    }
    SetStatus(kStatusComparing);
    Pump();
    const std::vector<std::string> lines = CompareStructures(structTable_, destLayout_, classMaps_);
    if (!lines.empty() && !ui_.AskContinue(lines)) {
      // Without an answer (a batch run whose input ended) nobody stopped the copy: the structures
      // differ in what cannot be copied, and nothing was.
      if (!ui_.Answered()) throw TCopyError(kMsgStructuresDiffer);
      throw TCopyError(kMsgTerminated);
    }
    SetStatus("");
    Pump();
    TObjectCopier copier(*sourceBase_, *destBase_, structTable_, destLayout_, classMaps_, ui_,
                         [this] { Pump(); });
    ui_.ShowGlobalObject(true, "");
    SetStatus(kStatusGlobals);
    Pump();
    CopyGlobalObjects(copier);
    ui_.ShowGlobalObject(false, "");
    SetStatus(kStatusApplied);
    Pump();
    CopyAppliedObjects(copier);
    SetStatus(kStatusCorrection);
    Pump();
    gauge_.Restart();
    copier.CorrectReferences([this](int done, int total) { StepProgress(done, total); });
    copier.MergeExternalList();
    copiedCount_ = copier.CopiedCount();
    correctedCount_ = copier.CorrectedCount();
    SetStatus(kStatusSaving);
    Pump();
    // The finished copy replaces the destination (a link's target) in one rename, while the
    // destination is still held.
    const std::string target = LinkTarget(args_.DestPath);
    keepName_ = WorkFileName(target, ".new");
    RemoveFileQuietly(keepName_);
    if (!destBase_->KeepBase(keepName_)) throw TCopyError(kMsgCopyFailed);
    destProject_ = nullptr;
    destBase_->EndWork(false);
    destBase_.reset();
    // The finished copy is checked as the check program checks a base; its external references,
    // the source's, are resolved in the source's library folders. A damaged copy never takes the
    // destination's place.
    if (const TCheckReport report = CheckBaseFile(keepName_, args_.DestKey, args_.SourcePath);
        report.exitCode != kCheckSound) {
      throw TCopyError(WithCause(kMsgCopyDamaged, CheckFailure(report)));
    }
    fs::rename(keepName_, target);
    keepName_.clear();
    if (const int e = platform::SyncFolderOf(target)) {
      throw std::runtime_error("Cannot sync the folder of " + target + ": " + SystemErrorWords(e));
    }
    CloseBases();
    state_ = TState::Finished;
    SetStatus(kStatusSuccess);
    ui_.SetGauge(TGauge::Result, 100, 100);
    ui_.ProcessEvents();
  } catch (const std::exception& e) {
    errorFlag_ = true;
    ui_.ShowGlobalObject(false, "");
    CloseBases();
    const TCopyError* own = dynamic_cast<const TCopyError*>(&e);
    if (own == nullptr) ui_.ShowError(FailureText(e));
    SetStatus(own ? own->what() : kMsgCopyFailed);
    state_ = TState::Failed;
  }
  return state_;
}

void TCopyJob::CopyGlobalObjects(TObjectCopier& copier) {
  const core::TObjId srcGol = GetGOLindex(sourceBase_->BaseHandle(), sourceBase_->UserNumber());
  const core::TObjId dstGol = GetGOLindex(destBase_->BaseHandle(), destBase_->UserNumber());
  if (IsNilObjId(srcGol) || IsNilObjId(dstGol)) return;
  TQXBPtr<core::TqxbList> sl = MakeQXBObj<core::TqxbList>(sourceBase_.get());
  sl->SetId(srcGol);
  sl->Load();
  TQXBPtr<core::TGO> sg = MakeQXBObj<core::TGO>(sourceBase_.get());
  // The dictionary global of a global object, by name.
  auto globalOf = [&](const std::string& name) -> const TGlobalDescr* {
    for (const TGlobalDescr& g : structTable_.Globals) {
      if (g.FullName == name) return &g;
    }
    return nullptr;
  };
  auto counted = [&](const std::string& name) {
    const TGlobalDescr* g = globalOf(name);
    return name == kExolName || (g && g->DestIndex != 0);
  };
  auto itemCount = [&](core::TObjId id) {
    if ((sourceBase_->GetObjType(id) & 0x1F) != core::otList) return 0;
    TQXBPtr<core::TqxbList> l = MakeQXBObj<core::TqxbList>(sourceBase_.get());
    l->SetId(id);
    l->Load();
    return static_cast<int>(l->Count());
  };
  int total = 0;
  bool sourceExol = false;
  for (std::int32_t k = 1; k <= sl->Count(); ++k) {
    sl->LoadItem(k, *sg);
    if (counted(sg->Name().Value())) total += 1 + itemCount(sg->ObjectId);
    if (sg->Name().Value() == kExolName) sourceExol = true;
  }
  // The external references go into the destination's list "__EXOL", made when missing.
  core::TObjId exolId = NilObjId;
  if (sourceExol && !destBase_->FindGlobalObject(kExolName, exolId)) {
    TQXBPtr<core::TqxbList> exol = MakeQXBObj<core::TqxbList>(destBase_.get());
    exol->Insert();
    destBase_->RegisterGlobalObject(kExolName, exol->Id());
  }
  int step = 0;
  gauge_.Restart();
  for (std::int32_t k = 1; k <= sl->Count(); ++k) {
    sl->LoadItem(k, *sg);
    const std::string name = sg->Name().Value();
    if (!counted(name)) continue;
    // The destination's entry of the same name.
    core::TObjId destEntry = NilObjId, destObj = NilObjId;
    {
      TQXBPtr<core::TqxbList> dl = MakeQXBObj<core::TqxbList>(destBase_.get());
      dl->SetId(dstGol);
      dl->Load();
      TQXBPtr<core::TGO> dg = MakeQXBObj<core::TGO>(destBase_.get());
      for (std::int32_t d = 1; d <= dl->Count(); ++d) {
        dl->LoadItem(d, *dg);
        if (dg->Name().Value() == name) {
          destEntry = dg->Id();
          destObj = dg->ObjectId;
          break;
        }
      }
    }
    StepProgress(++step, total);
    ui_.ShowGlobalObject(true, name.substr(0, 32));
    ui_.SetGauge(TGauge::GlobalObject, 0, 0);
    Pump();
    const core::TObjId srcObj = sg->ObjectId;
    const int items = itemCount(srcObj);
    core::TObjId copy = NilObjId;
    if ((sourceBase_->GetObjType(srcObj) & 0x1F) == core::otList) {
      copy = copier.CopyList(srcObj, destObj);
    } else {
      copy = copier.CopyObjectFields(srcObj, destObj);
    }
    if (IsObjId(copy) && copy != destObj) {
      if (IsObjId(destEntry)) {
        TQXBPtr<core::TGO> dg = MakeQXBObj<core::TGO>(destBase_.get());
        dg->SetId(destEntry);
        dg->Load();
        dg->ObjectId = copy;
        dg->Store();
      } else {
        destBase_->RegisterGlobalObject(name, copy);
      }
    }
    step += items;
    StepProgress(step, total);
  }
}

void TCopyJob::CopyAppliedObjects(TObjectCopier& copier) {
  const std::int32_t pages = sourceBase_->PageCount();
  const std::int32_t cells = sourceBase_->CellCount();
  gauge_.Restart();
  StepProgress(0, pages);
  for (std::int32_t p = 1; p <= pages; ++p) {
    for (std::int32_t c = 1; c <= cells; ++c) {
      if (p == 1 && c == 1) continue;
      if (cancelled_) throw TCopyError(kMsgTerminated);
      const core::TObjId id = kernel::MakeObjId(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(c));
      const std::uint8_t type = sourceBase_->GetObjType(id) & 0x1F;
      if (!IsNilObjId(copier.Remap().GetRef(id))) continue;
      if (type == core::otUserObject || type == core::otExtObj) {
        copier.CopyObjectFields(id, NilObjId);
      } else if ((kStoredRecordTypes & TypeBit(type)) != 0) {
        // A record nothing copied is left out, but one whose chain does not read is a record lost
        // to damage: a model object whose head took the type of a value is reached as nothing.
        ReadWhole(*sourceBase_, id, type);
      }
    }
    StepProgress(p, pages);
  }
}

}  // namespace tools

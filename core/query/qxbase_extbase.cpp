// The open-database object's external bases and external objects: the library folders, opening a
// library base on demand, resolving external-reference records by their queries, the base-wide
// list "__EXOL" of the references made here, and their reference counts.
// Core layer (unit qxBase). Queries run through the query processor (core/query/qxbsql.h).
#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "core/util/qx_rout.h"
#include "core/store/qxbase.h"
#include "core/store/qxbase_impl.h"
#include "core/store/qxbclass.h"
#include "core/query/qxbsql.h"
#include "kernel/qxbkernl.h"
#include "platform/cp1251.h"
#include "platform/ui_hook.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// Global name of the list of external-reference records a base made.
constexpr std::string_view kExtObjListName = "__EXOL";
constexpr std::string_view kLibraryExtension = ".qxb";
constexpr std::string_view kMsgObjectNotFound = ": Object not found";
constexpr std::string_view kMsgTooManyObjects = ": Too many objects";
constexpr std::string_view kMsgUnresolvedCaption = "Unresolved external reference";
constexpr std::string_view kMsgReferenceTooDeep = "External references nested too deep";

// References resolved inside each other (a context inside a context ...) before the chain counts
// as a loop of a damaged base.
constexpr std::int32_t kMaxExtDepth = 64;

bool IsExtObjRecord(const TQXBase& base, TObjId id) {
  return IsObjId(id) && (base.GetObjType(id) & 0x1F) == otExtObj;
}

// A library name read from a stored record is outside input that becomes part of a path: only a
// bare file name is taken.
bool IsBareLibraryName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// A regular file (or a link to one) at `path`.
bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The file "<name>.qxb" in `folder`: the exact name when it exists, else the first name (in byte
// order) that equals it without regard to letter case; empty when none. Stored library names are
// upper-cased while files on disk keep the case they were made with.
std::string FindInFolder(const std::string& folder, const std::string& name) {
  const std::string fileName = name + std::string(kLibraryExtension);
  const fs::path exact = fs::path(folder) / fileName;
  if (IsFile(exact)) return exact.string();
  const std::string wanted = platform::Upper1251(fileName);
  std::string best;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (platform::Upper1251(entry) != wanted || !IsFile(it->path())) continue;
    if (best.empty() || entry < best) best = entry;
  }
  return best.empty() ? std::string() : (fs::path(folder) / best).string();
}

// Record writes of one scope do not reach the loaded-object cache.
class TNotifyOffScope {
 public:
  explicit TNotifyOffScope(TQXBase& base) : base_(base), saved_(base.Notify()) {
    base_.SetNotify(false);
  }
  ~TNotifyOffScope() { base_.SetNotify(saved_); }
  TNotifyOffScope(const TNotifyOffScope&) = delete;
  TNotifyOffScope& operator=(const TNotifyOffScope&) = delete;

 private:
  TQXBase& base_;
  bool saved_;  // the notify flag before the scope
};

// Counts one level of nested resolving for the scope; a chain deeper than kMaxExtDepth raises.
class TExtDepthScope {
 public:
  explicit TExtDepthScope(std::int32_t& depth) : depth_(depth) {
    if (depth_ >= kMaxExtDepth) throw QXB_Error(std::string(kMsgReferenceTooDeep));
    ++depth_;
  }
  ~TExtDepthScope() { --depth_; }
  TExtDepthScope(const TExtDepthScope&) = delete;
  TExtDepthScope& operator=(const TExtDepthScope&) = delete;

 private:
  std::int32_t& depth_;
};

}  // namespace

// ---- Resolving a persistent object --------------------------------------------------------------

void TQXBObj::ResolveExtObj() {
  if (IsNilObjId(id_) || base_ == nullptr) return;
  if (QXBObjAs<TqxbExtObj>(this) != nullptr) return;
  if (!IsExtObjRecord(*base_, id_)) return;
  TQXBPtr<TqxbExtObj> ext = base_->GetExtObject(id_);
  if (!ext || ext->OtherBase == nullptr) return;
  id_ = ext->TargetId;
  SetBase(ext->OtherBase);
}

// ---- Library folders and bases ------------------------------------------------------------------

void TQXBase::SetLibraryPath(const std::string& path) {
  libraryPath_ = path;
  libraryFolders_.clear();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(start, end - start);
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (!folder.empty() && DirExists(folder)) libraryFolders_.push_back(folder);
    start = end + 1;
  }
}

TQXBase* TQXBase::OpenExternalBase(const std::string& name) {
  const std::string upper = platform::Upper1251(name);
  if (name.empty() || upper == fileName_) return this;
  for (const std::unique_ptr<TQXBase>& lib : externalBases_) {
    if (lib && lib->FileName() == upper) return lib.get();
  }
  if (!IsBareLibraryName(name)) return nullptr;
  std::string file;
  for (const std::string& folder : libraryFolders_) {
    file = FindInFolder(folder, name);
    if (!file.empty()) break;
  }
  if (file.empty()) return nullptr;
  std::unique_ptr<TQXBase> lib = NewInstance();
  lib->SetLibraryPath(libraryPath_);
  ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  try {
    if (!lib->StartWork(file, "")) return nullptr;
  } catch (const std::bad_alloc&) {
    throw;  // memory running out is no library that is missing
  } catch (const std::exception&) {
    return nullptr;
  }
  lib->SetReadOnly(true);
  lib->SetDependence(true);
  externalBases_.push_back(std::move(lib));
  return externalBases_.back().get();
}

// ---- Queries and references ---------------------------------------------------------------------

TObjId TQXBase::SelectObject(TQXBase* otherBase, TObjId contextId, const std::string& query) {
  if (otherBase == nullptr) return NilObjId;
  TExtDepthScope depth(extDepth_);
  TQXBPtr<TQXBObj> context;
  if (IsObjId(contextId)) {
    if (!IsExtObjRecord(*this, contextId)) return NilObjId;
    context = ObjectAt(contextId);
  }
  TqxList<TQXBPtr<TQXBObj>> found;
  {
    TqxbSQLprocessor processor(otherBase);
    processor.AllDefault = false;
    found = processor.Execute(context.get(), query);
  }
  context = nullptr;
  if (found.size() != 1) {
    const std::string_view message = found.empty() ? kMsgObjectNotFound : kMsgTooManyObjects;
    found.FreeItems();
    throw QXB_Error(query + std::string(message));
  }
  return found.front() ? found.front()->Id() : NilObjId;
}

TObjId TQXBase::GetExtObjectId(const std::string& libName, TObjId contextId,
                               const std::string& query) {
  TQXBase* other = OpenExternalBase(libName);
  if (other == nullptr) return NilObjId;
  const TObjId targetId = SelectObject(other, contextId, query);
  if (IsNilObjId(targetId)) return NilObjId;
  if (other == this) return targetId;
  if (TqxbExtObj* known = FindExtObject(libName, targetId)) return known->Id();

  // The new reference, its context's count and the "__EXOL" entry reach a copy together.
  const TClientOperation operation(&gate_);
  if (IsObjId(contextId)) {
    // The context's count is kept in its record; a context that is not loaded is counted there
    // all the same.
    TQXBPtr<TqxbExtObj> loadedCopy;
    TqxbExtObj* context = ExtObjectById(contextId);
    if (context == nullptr) {
      loadedCopy = MakeQXBObj<TqxbExtObj>(this);
      loadedCopy->SetId(contextId);
      loadedCopy->Load();
      context = loadedCopy.get();
    }
    ++context->RefCount;
    TNotifyOffScope quiet(*this);
    context->Store();
  }

  TQXBPtr<TqxbExtObj> ext = MakeQXBObj<TqxbExtObj>(this);
  ext->Query = query;
  ext->TargetId = targetId;
  ext->ContextId = contextId;
  ext->ExtBase = platform::Upper1251(libName);
  ext->OtherBase = other;
  ext->RefCount = 1;
  ext->Insert();
  const TObjId id = ext->Id();
  extObjects_.push_back(std::move(ext));

  TObjId listId = NilObjId;
  TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(this);
  if (FindGlobalObject(kExtObjListName, listId)) {
    list->SetId(listId);
    list->Load();
  } else {
    list->Insert();
    if (!RegisterGlobalObject(kExtObjListName, list->Id())) Error(kErrNilId);
  }
  list->AddLastItem(*extObjects_.back());
  return id;
}

TqxbExtObj* TQXBase::FindExtObject(const std::string& libName, TObjId targetId) {
  const std::string upper = platform::Upper1251(libName);
  for (const TQXBPtr<TqxbExtObj>& ext : extObjects_) {
    if (ext && platform::Upper1251(ext->ExtBase) == upper && ObjIdEqual(ext->TargetId, targetId)) {
      return ext.get();
    }
  }
  return nullptr;
}

TqxbExtObj* TQXBase::ExtObjectById(TObjId id) {
  for (const TQXBPtr<TqxbExtObj>& ext : extObjects_) {
    if (ext && ObjIdEqual(ext->Id(), id)) return ext.get();
  }
  return nullptr;
}

TQXBPtr<TqxbExtObj> TQXBase::GetExtObject(TObjId id) {
  if (const TqxbExtObj* loaded = ExtObjectById(id)) return CopyOfExtObj(*loaded);
  TQXBPtr<TqxbExtObj> ext = MakeQXBObj<TqxbExtObj>(this);
  ext->SetId(id);
  ext->Load();
  TQXBase* other = OpenExternalBase(ext->ExtBase);
  if (other == nullptr) return {};
  const TObjId targetId = SelectObject(other, ext->ContextId, ext->Query);
  if (IsNilObjId(targetId)) return {};
  ext->OtherBase = other;
  ext->TargetId = targetId;
  return ext;
}

TQXBPtr<TqxbExtObj> TQXBase::CopyOfExtObj(const TqxbExtObj& loaded) {
  TQXBPtr<TqxbExtObj> ext = MakeQXBObj<TqxbExtObj>(this);
  ext->SetId(loaded.Id());
  ext->Query = loaded.Query;
  ext->ExtBase = loaded.ExtBase;
  ext->ContextId = loaded.ContextId;
  ext->RefCount = loaded.RefCount;
  ext->OtherBase = loaded.OtherBase;
  ext->TargetId = loaded.TargetId;
  return ext;
}

TQXBPtr<TQXBObj> TQXBase::ExtObjectTarget(TObjId id) {
  TQXBPtr<TqxbExtObj> ext = GetExtObject(id);
  if (!ext || ext->OtherBase == nullptr) return {};
  return ext->OtherBase->ObjectAt(ext->TargetId);
}

// ---- Loading and releasing ----------------------------------------------------------------------

// The list walk stops after Count items, so a damaged chain that loops back is not followed
// forever. Each entry is resolved on its own: one that cannot be (missing library, failing query,
// unreadable record) is reported and the walk goes on.
void TQXBase::LoadExternalObjects() {
  if (libraryFolders_.empty()) return;
  if (IsNilObjId(::GetGOLindex(base_, user_))) return;
  TObjId listId = NilObjId;
  if (!FindGlobalObject(kExtObjListName, listId)) return;
  TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(this);
  list->SetId(listId);
  list->Load();
  std::vector<TObjId> ids;
  while (!list->Eof()) ids.push_back(list->NextItemId());
  list = nullptr;

  for (const TObjId id : ids) {
    if (ExtObjectById(id) != nullptr) continue;
    TQXBPtr<TqxbExtObj> ext;
    try {
      ext = GetExtObject(id);
    } catch (const std::exception&) {
      ext = nullptr;
    }
    if (ext) {
      extObjects_.push_back(std::move(ext));
      continue;
    }
    std::string query;
    try {
      TQXBPtr<TqxbExtObj> record = MakeQXBObj<TqxbExtObj>(this);
      record->SetId(id);
      record->Load();
      query = record->Query;
    } catch (const std::exception&) {
      // The box still names the entry.
    }
    platform::ShowMessageBox(ObjIdToText(id) + " " + query, std::string(kMsgUnresolvedCaption),
                             platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
  }
}

void TQXBase::ReleaseExtObject(TObjId id) {
  if (!IsExtObjRecord(*this, id)) return;
  const TClientOperation operation(&gate_);
  const auto it =
      std::find_if(extObjects_.begin(), extObjects_.end(),
                   [&](const TQXBPtr<TqxbExtObj>& e) { return e && ObjIdEqual(e->Id(), id); });
  if (it == extObjects_.end()) return;
  TqxbExtObj& ext = **it;
  --ext.RefCount;
  // Stored at 0 too, so that the owner's Delete of the record (which keeps a record still counted)
  // takes it away.
  ext.Store();
  if (ext.RefCount > 0) return;
  extObjects_.erase(it);
  TObjId listId = NilObjId;
  if (!FindGlobalObject(kExtObjListName, listId)) return;
  TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(this);
  list->SetId(listId);
  list->Load();
  list->RemoveItem(id);
}

// ---- Temporary levels ---------------------------------------------------------------------------

void TQXBase::KeepExtObjects() {
  std::vector<TQXBPtr<TqxbExtObj>> kept;
  kept.reserve(extObjects_.size());
  for (const TQXBPtr<TqxbExtObj>& ext : extObjects_) {
    if (ext) kept.push_back(CopyOfExtObj(*ext));
  }
  extObjectsKept_.push_back(std::move(kept));
}

// A discarded level took its records back: references made inside it no longer exist, those
// released inside it exist again with their old counts. A reference loaded before and after keeps
// its instance, so that pointers to it stay valid.
void TQXBase::EndExtObjectsLevel(TLevelEnd end) {
  if (extObjectsKept_.empty()) return;
  std::vector<TQXBPtr<TqxbExtObj>> kept = std::move(extObjectsKept_.back());
  extObjectsKept_.pop_back();
  if (end == TLevelEnd::Save) return;
  std::vector<TQXBPtr<TqxbExtObj>> restored;
  restored.reserve(kept.size());
  for (TQXBPtr<TqxbExtObj>& copy : kept) {
    const auto live =
        std::find_if(extObjects_.begin(), extObjects_.end(), [&](const TQXBPtr<TqxbExtObj>& e) {
          return e && ObjIdEqual(e->Id(), copy->Id());
        });
    if (live == extObjects_.end()) {
      restored.push_back(std::move(copy));
    } else {
      (*live)->RefCount = copy->RefCount;
      restored.push_back(std::move(*live));
    }
  }
  extObjects_ = std::move(restored);
}

TObjId TQXBase::LocalIdOf(TQXBObj* obj) {
  return obj != nullptr && obj->Base() == this ? obj->Id() : NilObjId;
}

void TQXBase::FreeExternals() noexcept {
  extObjects_.clear();
  externalBases_.clear();
}

}  // namespace core

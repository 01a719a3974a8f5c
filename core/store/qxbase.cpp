// The open-database object: open and close, records, keyword, project version, temporary levels,
// undo steps and the error protocol.
// Core layer (unit qxBase). Reaches the kernel only through its exported functions.
#include "core/store/qxbase.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/util/qx_rout.h"
#include "core/store/qxbase_impl.h"
#include "core/store/qxbclass.h"
#include "core/store/qxbkeep.h"
#include "core/store/qxbmisc.h"
#include "core/store/qxbobjspace.h"
#include "kernel/qxbkern.h"
#include "kernel/qxbkernc.h"
#include "kernel/qxbkernl.h"
#include "platform/cp1251.h"
#include "platform/ui_hook.h"

namespace core {

using namespace qxbase_impl;

// ---- Construction and destruction -------------------------------------------------------------

TQXBase::TQXBase() = default;

TQXBase::~TQXBase() {
  keeper_.reset();
  // The cache may hold objects of the library bases (reached through external references): it
  // is freed before them, as EndWork does.
  cache_.reset();
  FreeExternals();
  if (IsOpen()) {
    try {
      CloseKernelBase(TCloseMode::RollBack);
    } catch (const std::exception&) {
      // The base is closed all the same; nothing may leave a destructor.
    }
  }
  WipeKeyWord();
}

// ---- Open and close -----------------------------------------------------------------------------

bool TQXBase::StartWork(const std::string& fileName, const std::string& keyWord) {
  fullFileName_ = fileName;
  if (IsOpen()) {
    extObjects_.clear();  // references of the base being closed
    CloseKernelBase(TCloseMode::RollBack);
    // The instances of the base just closed must not answer for records of the next one.
    if (dependence_) {
      SetDependence(false);
      SetDependence(true);
    }
  }
  std::int32_t base = -1;
  std::int32_t user = -1;
  errno = 0;
  try {
    ::OpenQXBase(fileName.c_str(), &base, &user);
  } catch (...) {
    // Raised after the kernel registered the user: give the user back before passing it on.
    if (base >= 0 && user >= 0) ::CloseQXBase(base, user);
    throw;
  }
  if (base < 0 || user < 0) {
    // Memory running out is no base that cannot be opened: the caller tells it as such.
    if (errno == ENOMEM) throw std::bad_alloc();
    return false;
  }
  base_ = base;
  user_ = user;
  codedStrings_.store(-1, std::memory_order_relaxed);
  SetKeyWord(keyWord);
  fileName_ = platform::Upper1251(FileBaseName(fileName));
  try {
    LoadExternalObjects();
  } catch (...) {
    extObjects_.clear();
    ForgetKernelBase();
    throw;
  }
  return true;
}

bool TQXBase::EndWork(bool save) {
  libraryFolders_.clear();
  // The loaded-object cache may hold objects of the library bases (reached through external
  // references): it is freed before them.
  if (IsOpen()) SetDependence(false);
  FreeExternals();
  if (!IsOpen()) return true;
  return CloseKernelBase(save ? TCloseMode::Save : TCloseMode::RollBack);
}

bool TQXBase::CloseKernelBase(TCloseMode mode) {
  keeper_.reset();
  ForgetRecordBeingMade();
  bool done = false;
  try {
    done =
        (mode == TCloseMode::Save ? ::SaveQXBase(base_, user_) : ::UndoQXBase(base_, user_)) != 0;
  } catch (...) {
    ForgetKernelBase();
    throw;
  }
  ForgetKernelBase();
  return done;
}

void TQXBase::ForgetKernelBase() {
  ::CloseQXBase(base_, user_);
  base_ = user_ = -1;
  codedStrings_.store(-1, std::memory_order_relaxed);
  WipeKeyWord();
  fileName_.clear();
  changedStack_.clear();
  extObjectsKept_.clear();
  inLevel_ = false;
}

namespace {

// Whether the base `file` holds coded texts; nullopt when it cannot be opened.
std::optional<bool> FileHasCodedStrings(const std::string& file) {
  std::int32_t base = -1;
  std::int32_t user = -1;
  ::OpenQXBase(file.c_str(), &base, &user);
  if (base < 0 || user < 0) return std::nullopt;
  const bool coded = ::QXBaseHasCodedStrings(base, user) != 0;
  ::CloseQXBase(base, user);
  return coded;
}

// Codes with `key`, in place, every text record of the open base (short strings, dates, long
// strings, text memos and byte blocks), as the record classes write them in a coded base: the
// texts a plain template brought into a base made under a keyword then read as its flag says.
// False when a record cannot be read or written back.
// `keyWord` is read in place (no copy of the secret is made), cut as the record classes cut it.
bool CodeTextRecords(std::int32_t base, std::int32_t user, std::string_view keyWord) {
  const std::string_view key = keyWord.substr(0, std::min(keyWord.size(), kMaxShortStr));
  std::uint8_t type = 0, cls = 0;
  for (std::uint32_t page = 1;; ++page) {
    ::GetQXBObjDescr(base, user, kernel::MakeObjId(page, 1), &type, &cls);
    if (type == otInvalid) break;
    for (std::uint32_t cell = 1;; ++cell) {
      const TObjId id = kernel::MakeObjId(page, cell);
      ::GetQXBObjDescr(base, user, id, &type, &cls);
      if (type == otInvalid) break;
      const std::uint8_t kind = type & 0x7F;
      if (kind != otChStr && kind != otDate && kind != otString && kind != otSMemo &&
          kind != otAMemo) {
        continue;
      }
      const std::int32_t length = ::GetQXBObjLength(base, user, id);
      if (length <= 0) continue;
      std::string record(static_cast<std::size_t>(length), '\0');
      if (!::ReadQXBObj(base, user, id, type, cls, record.data(), length)) return false;
      if (kind == otChStr || kind == otDate) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::uint8_t>(record[0]), record.size() - 1);
        record = std::string(1, static_cast<char>(n)) +
                 EncodeShortStr(std::string_view(record).substr(1, n), key);
      } else if (kind == otString) {
        record = EncodeLongStr(std::string(record.c_str()), key) + std::string(1, '\0');
      } else {
        EncodeBlock(record.data(), record.size(), key);
      }
      if (!::WriteQXBObj(base, user, id, type, cls, static_cast<std::int32_t>(record.size()),
                         record.data())) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool TQXBase::CreateBase(const std::string& fileName, const std::string& templateFile,
                         std::int32_t pageCount) {
  // A plain template copied under a keyword gets its texts coded below; the kernel only sets
  // the flag that says they are.
  bool codeTemplate = false;
  if (!keyWord_.empty() && !templateFile.empty()) {
    const std::optional<bool> coded = FileHasCodedStrings(templateFile);
    if (!coded) return false;
    codeTemplate = !*coded;
  }
  if (!::CreateQXBase(fileName.c_str(), templateFile.c_str(), pageCount, keyWord_.c_str())) {
    return false;
  }
  std::int32_t base = -1;
  std::int32_t user = -1;
  ::OpenQXBase(fileName.c_str(), &base, &user);
  if (base < 0 || user < 0) return false;
  try {
    if (codeTemplate && !CodeTextRecords(base, user, keyWord_)) {
      ::CloseQXBase(base, user);
      std::remove(fileName.c_str());  // a base half coded is no base
      return false;
    }
    const std::uint8_t emptyList[kListHeaderSize] = {};
    const TObjId listId = ::CreateQXBObj(base, user, emptyList, otList, 0,
                                         static_cast<std::int32_t>(sizeof emptyList));
    if (IsNilObjId(listId)) {
      ::CloseQXBase(base, user);
      return false;
    }
    ::SetGOLindex(base, user, listId);
    const bool saved = ::SaveQXBase(base, user) != 0;
    ::CloseQXBase(base, user);
    return saved;
  } catch (...) {
    ::CloseQXBase(base, user);
    throw;
  }
}

bool TQXBase::KeepBase(const std::string& fileName) {
  return ::KeepQXBase(base_, user_, fileName.c_str()) != 0;
}

bool TQXBase::Save() { return ::SaveQXBase(base_, user_) != 0; }

bool TQXBase::IsChanged() const { return ::QXBaseIsChanged(base_, user_) != 0; }

bool TQXBase::FileChangedUnder() const {
  if (base_ < 0) return false;
  kernel::TQXBKernel::TBaseCall call(kernel::Kernel(), base_, user_);
  if (!call) return false;
  // A file that could not be read to tell is no change by another program.
  const auto change = call.Base().FileChange();
  return change != kernel::TQXB_ph::TFileChange::None &&
         change != kernel::TQXB_ph::TFileChange::Unreadable;
}

bool TQXBase::SaveUnsettled() const {
  if (base_ < 0) return false;
  kernel::TQXBKernel::TBaseCall call(kernel::Kernel(), base_, user_);
  return call && call.Base().SaveUnsettled();
}

std::int32_t TQXBase::FileDate() const { return ::qxbFileDate(base_, user_); }

void TQXBase::GetLastError(std::int32_t& errNo, TObjId& objId) {
  if (lastError_ != 0) {
    errNo = lastError_;
    objId = EmptyObjId;
  } else {
    errNo = 0;
    objId = EmptyObjId;
    ::GetLastQXBError(base_, user_, &errNo, &objId);
  }
  lastError_ = 0;
}

TObjId TQXBase::GetPrjIndex() const { return ::GetQXBPrjIndex(base_, user_); }

std::int32_t TQXBase::GetDelObjNumber() const { return ::GetDelObjNumber(base_, user_); }

// ---- Records -----------------------------------------------------------------------------------

void TQXBase::RaiseAccess(const std::string& text) const {
  throw TqxbAccessExc(text + std::string(kMsgOnReadOnly));
}

bool TQXBase::ReadObj(TObjId id, std::uint8_t objType, std::uint8_t userDescr, void* buf,
                      std::int32_t size) {
  if (!IsOpen()) {
    Error(kErrNoBase);
    return false;
  }
  return ::ReadQXBObj(base_, user_, id, objType, userDescr, buf, size) != 0;
}

bool TQXBase::WriteObj(TObjId id, std::uint8_t objType, std::uint8_t userDescr, std::int32_t len,
                       const void* buf) {
  if (readOnly_) RaiseAccess(std::string(kMsgWriting) + ObjIdToText(id));
  if (!IsOpen()) {
    Error(kErrNoBase);
    return false;
  }
  ForgetRecordBeingMade();
  const bool written = ::WriteQXBObj(base_, user_, id, objType, userDescr, len, buf) != 0;
  changed_ = changed_ || written;
  if (written && dependence_ && notify_ && cache_) cache_->ObjectWritten(id, inLevel_);
  return written;
}

bool TQXBase::CreateObj(const void* buf, std::uint8_t objType, std::uint8_t userDescr,
                        std::int32_t len, TObjId& id) {
  if (writeForCreate_ && IsObjId(id)) return WriteObj(id, objType, userDescr, len, buf);
  if (readOnly_) RaiseAccess(std::string(kMsgCreating));
  if (!IsOpen()) {
    Error(kErrNoBase);
    return false;
  }
  ForgetRecordBeingMade();
  id = ::CreateQXBObj(base_, user_, buf, objType, userDescr, len);
  const bool created = IsObjId(id);
  changed_ = changed_ || created;
  if (created && dependence_ && cache_) cache_->ObjectCreated(id, inLevel_);
  return created;
}

bool TQXBase::DeleteObj(TObjId id, std::uint8_t objType, std::uint8_t userDescr) {
  if (readOnly_) RaiseAccess(std::string(kMsgDeleting) + ObjIdToText(id));
  if (!IsOpen()) {
    Error(kErrNoBase);
    return false;
  }
  ForgetRecordBeingMade();
  const bool deleted = ::DelQXBObj(base_, user_, id, objType, userDescr) != 0;
  changed_ = changed_ || deleted;
  if (dependence_ && notify_ && cache_) cache_->ObjectDeleted(id, inLevel_);
  return deleted;
}

std::int32_t TQXBase::GetObjLength(TObjId id) const { return ::GetQXBObjLength(base_, user_, id); }

std::uint8_t TQXBase::GetObjType(TObjId id) const {
  std::uint8_t type = 0;
  std::uint8_t userDescr = 0;
  if (!DescriptionOfRecordBeingMade(*this, id, type, userDescr)) {
    ::GetQXBObjDescr(base_, user_, id, &type, &userDescr);
  }
  return type;
}

std::uint8_t TQXBase::GetObjUserDescr(TObjId id) const {
  std::uint8_t type = 0;
  std::uint8_t userDescr = 0;
  GetObjDescr(id, type, userDescr);
  return userDescr;
}

void TQXBase::GetObjDescr(TObjId id, std::uint8_t& type, std::uint8_t& userDescr) const {
  type = 0;
  userDescr = 0;
  if (!DescriptionOfRecordBeingMade(*this, id, type, userDescr)) {
    ::GetQXBObjDescr(base_, user_, id, &type, &userDescr);
  }
  if (type != otUserObject && type != otExpression) userDescr = 0;
}

// ---- Keyword ------------------------------------------------------------------------------------

void TQXBase::WipeKeyWord() {
  volatile char* p = keyWord_.data();
  for (std::size_t i = 0; i < keyWord_.size(); ++i) p[i] = 0;
  keyWord_.clear();
}

void TQXBase::SetKeyWord(std::string_view keyWord) {
  WipeKeyWord();
  keyWord_.assign(keyWord.substr(0, kMaxShortString));
  if (IsOpen()) ::SetQXBKeyWord(base_, user_, keyWord_.c_str());
}

bool TQXBase::HasCodedStrings() const {
  const std::int8_t known = codedStrings_.load(std::memory_order_relaxed);
  if (known >= 0) return known != 0;
  if (!IsOpen()) return false;
  const bool coded = ::QXBaseHasCodedStrings(base_, user_) != 0;
  codedStrings_.store(coded ? 1 : 0, std::memory_order_relaxed);
  return coded;
}

// ---- Project version ----------------------------------------------------------------------------

bool TQXBase::CheckProjectVersion(std::span<const std::uint8_t> bytes) {
  if (!versionCheck_) return true;
  const TObjId id = ::GetProjectVerIndex(base_, user_);
  if (IsNilObjId(id)) return false;
  const std::int32_t length = GetObjLength(id);
  if (length < 0 || static_cast<std::size_t>(length) != bytes.size()) return false;
  std::vector<std::uint8_t> stored(bytes.size());
  if (!ReadObj(id, otAMemo, 0, stored.data(), length)) return false;
  return std::equal(stored.begin(), stored.end(), bytes.begin());
}

// ---- Temporary levels ---------------------------------------------------------------------------
//
// The flag stack is brought in step with the kernel's level count before the hooks run, so that a
// hook that raises leaves both in agreement.

std::int32_t TQXBase::NextTempLevel() {
  const std::int32_t level = ::NextQXBTempLevel(base_, user_);
  if (level < 1) return level;
  inLevel_ = true;
  changedStack_.push_back(changed_);
  changed_ = false;
  KeepExtObjects();
  KeepStaticObjects(level);
  return level;
}

std::int32_t TQXBase::SaveTempLevel() { return EndTempLevel(TLevelEnd::Save); }

std::int32_t TQXBase::DelTempLevel() { return EndTempLevel(TLevelEnd::Discard); }

// A saved level's changes become changes of the level around it; a discarded level's are gone, so
// the flag is the one saved when the level was opened.
std::int32_t TQXBase::EndTempLevel(TLevelEnd end) {
  const bool save = end == TLevelEnd::Save;
  ForgetRecordBeingMade();
  const std::int32_t level =
      save ? ::SaveQXBTempLevel(base_, user_) : ::DelQXBTempLevel(base_, user_);
  if (level < 1) return level;
  bool saved = false;
  if (!changedStack_.empty()) {
    saved = changedStack_.back();
    changedStack_.pop_back();
  }
  inLevel_ = level > 1;
  changed_ = saved || (save && changed_);
  EndExtObjectsLevel(end);
  if (save) {
    DeleteOldStaticObjects(level);
  } else {
    RestoreStaticObjects(level);
  }
  if (dependence_ && cache_) {
    if (!inLevel_) {
      cache_->FlushPending(save);
    } else if (!save) {
      cache_->LevelDiscarded();
    }
  }
  return level;
}

TTempLevelScope::TTempLevelScope(TQXBase& base) : base_(base), level_(base.NextTempLevel()) {
  ended_ = level_ < 1;
}

TTempLevelScope::~TTempLevelScope() {
  if (ended_) return;
  try {
    base_.DelTempLevel();
  } catch (const std::exception&) {
    // The kernel drops the level with its user at the latest.
  }
}

void TTempLevelScope::Commit() {
  if (ended_) return;
  base_.SaveTempLevel();
  ended_ = true;
}

// ---- Undo steps ---------------------------------------------------------------------------------

void TQXBase::NextUndo(std::int32_t key) { ::qxbNextUndo(base_, user_, key); }

void TQXBase::ExecUndo(std::int32_t key) {
  changed_ = true;
  ForgetRecordBeingMade();
  ::qxbExecUndo(base_, user_, key);
  Renew();
  if (dependence_ && cache_) cache_->ReloadAll();
}

void TQXBase::ExecUndoRaw(std::int32_t key) {
  changed_ = true;
  ForgetRecordBeingMade();
  ::qxbExecUndo(base_, user_, key);
}

std::int32_t TQXBase::CloseUndo(std::int32_t key) { return ::qxbCloseUndo(base_, user_, key); }

// ---- Errors, messages and hooks -----------------------------------------------------------------

void TQXBase::Warning(const std::string& text) {
  platform::ShowMessageBox(std::string(kMsgWarningPrefix) + text, fullFileName_,
                           platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
}

void TQXBase::Error(std::int32_t code) {
  lastError_ = code;
  throw QXB_Error(std::string(kMsgErrorNumber) + std::to_string(code));
}

void TQXBase::KeepStaticObjects(std::int32_t level) {}
void TQXBase::RestoreStaticObjects(std::int32_t level) {}
void TQXBase::DeleteOldStaticObjects(std::int32_t level) {}
void TQXBase::Renew() {}

// ---- Dependence ---------------------------------------------------------------------------------

void TQXBase::SetDependence(bool value) {
  if (value == dependence_) return;
  if (value) {
    cache_ = NewObjCache();
  } else {
    cache_.reset();
  }
  dependence_ = value;
}

std::unique_ptr<TqxbObjCache> TQXBase::NewObjCache() {
  return std::make_unique<TqxbObjSpace>(*this);
}

std::unique_ptr<TQXBase> TQXBase::NewInstance() const { return std::make_unique<TQXBase>(); }

void TQXBase::CheckInvariants() const {
  if ((base_ >= 0) != (user_ >= 0)) throw std::logic_error("TQXBase invariant 1");
  if (inLevel_ != !changedStack_.empty()) throw std::logic_error("TQXBase invariant 2");
  if (keyWord_.size() > kMaxShortString) throw std::logic_error("TQXBase invariant 3");
  if (!dependence_ && cache_) throw std::logic_error("TQXBase invariant 4");
}

}  // namespace core

// The open base at file level: open with crash recovery, close, save, keep a copy, create, roll
// back, and the undo file of page images.
// Kernel layer. Durability order: a page's before-image is appended to the undo file and made
// durable before the page first changes after a save; Save flushes and fsyncs the base before it
// empties the undo file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/qxbkernc.h"
#include "platform/cp1251.h"
#include "platform/syscalls.h"
#include "platform/ui_hook.h"

namespace kernel {

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A failure inside OpenFile that is not a kernel error with a number of its own.
[[noreturn]] void OpenFailure(const char* text) { throw QXB_Error(text); }

}  // namespace

// ---- undo file ---------------------------------------------------------------------------------

void TQXB_ph::SavePageImage(std::uint8_t* page) {
  if ((page[2] & pfUndoSaved) != 0 || (mode_ & bmPageUndo) == 0 || !undo_.IsOpen()) return;
  int e = undo_.WriteAt(page, PageSize, undoSize_);
  if (e == 0) e = undo_.DataSync();
  if (e != 0) {
    // The page stays unchanged; a partial image past undoSize_ is overwritten by the next append
    // and ignored by a recovery.
    undo_.Truncate(undoSize_);
    throw QXB_Error(displayName_ + ": undo file error " + std::to_string(e), 0, errObj_);
  }
  undoSize_ += PageSize;
  platform::Sys().Point(kPointAfterUndoAppend);
  page[2] |= pfUndoSaved;
}

int TQXB_ph::CreateUndoFile() {
  undoSize_ = 0;
  std::string name = UndoFileName(fileName_);
  if (int e = undo_.Open(name, platform::TFileOpen::CreateTruncate)) return e;
  return platform::SyncFolderOf(name);
}

void TQXB_ph::ClearPageFlags() {
  for (std::uint32_t p = 1; p <= pageCount_; ++p) {
    std::uint8_t* page = PagePtr(p);
    if (page[2] != 0) page[2] = 0;
  }
}

bool TQXB_ph::Recover(bool inOpen) {
  const std::string name = UndoFileName(fileName_);
  platform::TFile leftover;
  platform::TFile* undo = &undo_;
  std::int64_t size = 0;
  if (inOpen || !undo_.IsOpen()) {
    if (!platform::FileExists(name)) return true;
    if (leftover.Open(name, platform::TFileOpen::ReadOnly) != 0) return false;
    undo = &leftover;
    if (leftover.Size(size) != 0) return false;
  } else {
    size = undoSize_;
  }
  // A trailing partial image was cut short by a crash during its append: the page change it
  // guards can not have happened, so it is ignored.
  const std::int64_t count = size / PageSize;
  if (count == 0) return true;

  std::uint32_t maxPage = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint8_t head[2];
    if (undo->ReadAt(head, 2, i * PageSize) != 0) return false;
    std::uint32_t page = head[0] | (head[1] << 8);
    if (page == 0 || page > MaxPageCount) {
      lastErrNo_ = ErrTooManyPages;
      return false;
    }
    maxPage = std::max(maxPage, page);
  }
  if (maxPage > pageCount_) {
    std::size_t needed = static_cast<std::size_t>(maxPage) * PageSize;
    if (needed > file_.ViewSize()) {
      if (int e = file_.Grow(needed)) {
        platform::ShowMessageBox("Error " + std::to_string(e), "Undo new page creating error",
                                 platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
        return false;
      }
    }
    pageCount_ = maxPage;
    if (fixedPageCount_ != 0 && fixedPageCount_ < pageCount_) fixedPageCount_ = pageCount_;
  }
  std::vector<std::uint8_t> image(PageSize);
  for (std::int64_t i = 0; i < count; ++i) {
    if (undo->ReadAt(image.data(), PageSize, i * PageSize) != 0) return false;
    image[2] = 0;
    std::uint32_t page = image[0] | (image[1] << 8);
    std::memcpy(PagePtr(page), image.data(), PageSize);
  }
  // The restored pages are durable before the images go.
  if (file_.Flush() != 0) return false;
  undo->Close();
  platform::RemoveFile(name);
  platform::SyncFolderOf(name);
  undoSize_ = 0;
  return true;
}

// ---- open and close ----------------------------------------------------------------------------

void TQXB_ph::ReadSysObj(TObjId sysId) {
  std::uint8_t data[kSysObjSize] = {};
  ReadObj(-1, sysId, otSystem, 0, data, kSysObjSize);
  delObjCount_ = static_cast<std::int32_t>(Le32(data));
  reservedId_ = Le32(data + 4);
}

void TQXB_ph::WriteSysObj() {
  TObjId sysId = ReadRoot().SysObjId();
  if (IsNilId(sysId)) return;
  std::uint8_t data[kSysObjSize];
  PutLe32(data, static_cast<std::uint32_t>(delObjCount_));
  PutLe32(data + 4, reservedId_);
  // Written directly, so checked here: the root must still name the system object.
  const TQXBCell head = GetCell(sysId);
  if (head.IsContinuation() || head.Type() != otSystem) {
    errObj_ = sysId;
    Error(ErrAccessDenied);
  }
  WriteObj(-1, sysId, otSystem, 0, kSysObjSize, data);
}

void TQXB_ph::OpenSteps() {
  errObj_ = NilObjId;
  const bool readOnly = (mode_ & bmReadOnly) != 0;
  // 1. Open: exclusive for writing, shared for reading.
  if (file_.Open(fileName_, readOnly ? platform::TMapAccess::ReadOnly
                                     : platform::TMapAccess::ReadWrite) != 0) {
    Error(ErrCannotOpen);
  }
  // 2. Size and date.
  std::int64_t size = 0;
  if (file_.FileSize(size) != 0) Error(ErrCannotOpen);
  if (size % PageSize != 0 || size / PageSize > MaxPageCount) Error(ErrBadFileSize);
  pageCount_ = static_cast<std::uint32_t>(size / PageSize);
  fileSizeAtOpen_ = size;
  haveFileTime_ = file_.ModifiedTime(fileTime_) == 0;
  // 3. Mapping size: pre-mapped pages with bmFixedPages.
  fixedPageCount_ = 0;
  std::size_t mapSize = static_cast<std::size_t>(size);
  if (!readOnly && (mode_ & bmFixedPages) != 0) {
    fixedPageCount_ = std::clamp<std::uint32_t>(mode_ & 0xFFFFu, pageCount_, MaxPageCount);
    mapSize = static_cast<std::size_t>(fixedPageCount_) * PageSize;
  }
  // 4. Map.
  if (mapSize == 0) OpenFailure("Invalid Mapping");
  if (!readOnly && mapSize > static_cast<std::size_t>(size) &&
      file_.Truncate(static_cast<std::int64_t>(mapSize)) != 0) {
    OpenFailure("Invalid Mapping");
  }
  if (file_.Map(mapSize) != 0) OpenFailure("Invalid MapView");
  state_ = TBaseState::Open;
  // 5. Recovery from a leftover undo file, then a fresh undo file.
  if (!readOnly) {
    if (!Recover(true)) OpenFailure("Undo file cannot be applied");
    ClearPageFlags();
    if ((mode_ & bmPageUndo) != 0 && CreateUndoFile() != 0) {
      OpenFailure("Undo file cannot be created");
    }
  }
  // 6. Free list.
  TQXBRoot root = ReadRoot();
  freeHead_ = root.FreeHead();
  if (!CheckFreeList()) OpenFailure("Invalid free elements list");
  // 7. Keyword.
  if ((root.CodedFlags() & 0x80) == 0) keyword_.clear();
  // 8. System object.
  if (IsNilId(root.SysObjId())) {
    delObjCount_ = 0;
    reservedId_ = NilObjId;
    if (Writable()) {
      std::uint8_t data[kSysObjSize] = {};
      TObjId sysId = NilObjId;
      CreateObj(-1, data, otSystem, 0, kSysObjSize, sysId);
      root = ReadRoot();
      root.SetSysObjId(sysId);
      root.SetFreeHead(freeHead_);
      WriteRoot(root);
    }
  } else {
    ReadSysObj(root.SysObjId());
  }
  // 9.
  modified_ = false;
}

bool TQXB_ph::OpenFile() {
  if (IsOpen()) return true;
  try {
    OpenSteps();
    return true;
  } catch (...) {
    ReleaseFile(modified_ && undoSize_ > 0);
    return false;
  }
}

void TQXB_ph::ReleaseFile(bool keepUndo) {
  const bool writable = file_.IsOpen() && file_.Access() == platform::TMapAccess::ReadWrite;
  if (undo_.IsOpen()) {
    undo_.Close();
    if (!keepUndo) platform::RemoveFile(UndoFileName(fileName_));
  }
  file_.Unmap();
  if (writable) {
    // Pre-mapped pages never taken into use are cut off again.
    std::int64_t used =
        std::max<std::int64_t>(static_cast<std::int64_t>(pageCount_) * PageSize, fileSizeAtOpen_);
    std::int64_t size = 0;
    if (fileSizeAtOpen_ >= 0 && file_.FileSize(size) == 0 && size > used) file_.Truncate(used);
    if (haveFileTime_) file_.SetModifiedTime(fileTime_);
  }
  file_.Close();
  classTable_.reset();
  state_ = TBaseState::Closed;
  pageCount_ = 0;
  fixedPageCount_ = 0;
  fileSizeAtOpen_ = -1;
  freeHead_ = NilObjId;
  delObjCount_ = 0;
  reservedId_ = NilObjId;
  modified_ = false;
  undoSize_ = 0;
  haveFileTime_ = false;
}

void TQXB_ph::CloseFile() {
  if (!file_.IsOpen()) {
    state_ = TBaseState::Closed;
    return;
  }
  // A base changed since its last save keeps its undo file: the next open rolls back to the save.
  ReleaseFile(undoSize_ > 0 && (modified_ || state_ == TBaseState::Broken));
}

// ---- save, keep, roll back ---------------------------------------------------------------------

bool TQXB_ph::Save() {
  if (!Writable()) return false;
  // Writing the root and the system object below is not a change of its own.
  const bool changed = modified_;
  try {
    // 1. Pre-mapped pages not yet taken join the free list.
    if (fixedPageCount_ > pageCount_) {
      const TObjId oldHead = freeHead_;
      for (std::uint32_t p = pageCount_ + 1; p <= fixedPageCount_; ++p) {
        TObjId first;
        std::uint8_t* page = PagePtr(p);
        InitPage(page, static_cast<std::uint16_t>(p), first);
        TQXBCell last;
        last.SetType(otFree);
        last.SetFreeLink(p < fixedPageCount_ ? MakeObjId(p + 1, 1) : oldHead);
        std::memcpy(page + PageHeaderSize + (CellsPerPage - 1) * CellSize, last.bytes.data(),
                    CellSize);
      }
      freeHead_ = MakeObjId(pageCount_ + 1, 1);
      pageCount_ = fixedPageCount_;
    }
    // 2. Root and system object.
    WriteRootFreeHead();
    WriteSysObj();
    // 3-4. Page flags cleared, then the base made durable.
    ClearPageFlags();
    if (file_.Flush() != 0) throw QXB_Error(displayName_ + ": flush error");
    platform::Sys().Point(kPointSaveAfterFlush);
    // 5. Only now the way back to the previous save goes.
    if (undo_.IsOpen()) {
      if (undo_.Truncate(0) != 0 || undo_.Sync() != 0) {
        throw QXB_Error(displayName_ + ": undo file error");
      }
      undoSize_ = 0;
    }
    // 6-7.
    if (changed) {
      fileTime_ = platform::Now();
      haveFileTime_ = true;
    }
    modified_ = false;
    for (auto& u : users_) u->SetChanged(false);
    return true;
  } catch (...) {
    state_ = TBaseState::Broken;
    return false;
  }
}

bool TQXB_ph::KeepTo(const std::string& fileName) {
  if (!Writable()) return false;
  auto fail = [&](int code) {
    throw TqxbException("QXBase keeping to " + fileName + ": error " + std::to_string(code));
  };
  // Never over the base itself or its undo file.
  platform::TFileId target, own;
  if (platform::FileIdOf(fileName, target) == 0) {
    if (file_.Id(own) == 0 && target == own) fail(EINVAL);
    if (undo_.IsOpen() && undo_.Id(own) == 0 && target == own) fail(EINVAL);
  }
  const bool wasModified = modified_;
  WriteRootFreeHead();
  WriteSysObj();
  modified_ = wasModified;

  platform::TFile out;
  if (int e = out.Open(fileName, platform::TFileOpen::CreateTruncate)) fail(e);
  const std::int64_t total = static_cast<std::int64_t>(pageCount_) * PageSize;
  constexpr std::int64_t kChunk = 32 * static_cast<std::int64_t>(PageSize);
  for (std::int64_t at = 0; at < total; at += kChunk) {
    std::size_t n = static_cast<std::size_t>(std::min(kChunk, total - at));
    if (int e = out.WriteAt(file_.View() + at, n, at)) fail(e);
  }
  if (int e = out.Sync()) fail(e);
  out.Close();
  if (int e = platform::SyncFolderOf(fileName)) fail(e);
  return true;
}

bool TQXB_ph::RestoreFromUndo() {
  if (!file_.IsMapped() || !Writable() || !platform::FileExists(fileName_)) return false;
  const bool hadUndo = undo_.IsOpen();
  try {
    if (!Recover(false)) {
      state_ = TBaseState::Broken;
      return false;
    }
    // Go on from the saved state: its free list, its count, an empty undo file.
    TQXBRoot root = ReadRoot();
    freeHead_ = root.FreeHead();
    delObjCount_ = 0;
    reservedId_ = NilObjId;
    if (!IsNilId(root.SysObjId())) ReadSysObj(root.SysObjId());
    if (hadUndo && CreateUndoFile() != 0) {
      state_ = TBaseState::Broken;
      return false;
    }
    modified_ = false;
    return true;
  } catch (...) {
    state_ = TBaseState::Broken;
    return false;
  }
}

bool TQXB_ph::CreateBase(const std::string& fileName, const std::string& templateFile,
                         int pageCount) {
  try {
    CloseFile();
    fileName_ = fileName;
    displayName_ = platform::Upper1251(fileName_);
    errObj_ = NilObjId;
    // A file that another opener holds is not deleted under it.
    if (platform::FileExists(fileName_)) {
      platform::TMappedFile probe;
      if (probe.Open(fileName_, platform::TMapAccess::ReadWrite) == EWOULDBLOCK) {
        Error(ErrCannotOpen);
      }
    }
    platform::RemoveFile(UndoFileName(fileName_));
    if (platform::RemoveFile(fileName_) != 0) Error(ErrCannotOpen);
    if (pageCount <= 0) pageCount = 1;
    if (pageCount > static_cast<int>(MaxPageCount)) Error(ErrTooManyPages);

    if (!templateFile.empty()) {
      if (!platform::FileExists(templateFile)) Error(ErrNoTemplate);
      if (platform::CopyFile(templateFile, fileName_) != 0) Error(ErrCannotOpen);
    } else {
      platform::TFile out;
      if (out.Open(fileName_, platform::TFileOpen::CreateExclusive) != 0) Error(ErrCannotOpen);
      std::vector<std::uint8_t> page(PageSize, 0);
      for (int p = 1; p <= pageCount; ++p) {
        TObjId first;
        InitPage(page.data(), static_cast<std::uint16_t>(p), first);
        if (p < pageCount) {
          TQXBCell last;
          last.SetType(otFree);
          last.SetFreeLink(MakeObjId(static_cast<std::uint32_t>(p) + 1, 1));
          std::memcpy(page.data() + PageHeaderSize + (CellsPerPage - 1) * CellSize,
                      last.bytes.data(), CellSize);
        }
        if (out.WriteAt(page.data(), PageSize, static_cast<std::int64_t>(p - 1) * PageSize) != 0) {
          Error(ErrCannotOpen);
        }
      }
      if (out.Sync() != 0) Error(ErrCannotOpen);
      out.Close();
      platform::SyncFolderOf(fileName_);
    }

    const std::string keyword = keyword_;
    if (!OpenFile()) return false;
    keyword_ = keyword;

    delObjCount_ = 0;
    reservedId_ = NilObjId;
    std::uint8_t data[kSysObjSize] = {};
    TObjId sysId = NilObjId;
    CreateObj(-1, data, otSystem, 0, kSysObjSize, sysId);
    TQXBRoot root = ReadRoot();
    root.SetSysObjId(sysId);
    root.SetGOLIndex(NilObjId);
    root.SetCodedFlags(keyword_.empty() ? root.CodedFlags() & 0x7F : root.CodedFlags() | 0x80);
    root.SetProjectVerIndex(NilObjId);
    root.bytes[23] = kRootByte23;
    WriteRoot(root);
    if (!Save()) {
      CloseFile();
      return false;
    }
    CloseFile();
    return true;
  } catch (...) {
    CloseFile();
    return false;
  }
}

}  // namespace kernel

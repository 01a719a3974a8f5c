// The open base at file level: open (with crash recovery), close and create; the system object
// that keeps the count of deleted objects.
// Kernel layer.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/qxbkernc_impl.h"
#include "platform/byte_order.h"
#include "platform/syscalls.h"

namespace kernel {

namespace {

// A failure inside OpenFile that is not a kernel error with a number of its own.
[[noreturn]] void OpenFailure(const char* text) { throw QXB_Error(text); }

}  // namespace

int TQXB_ph::MapView() {
  // A writable base maps the largest size once: its file grows under the view. When so many
  // addresses cannot be had, the file's size.
  if (file_.Access() == platform::TMapAccess::ReadWrite &&
      file_.Map(static_cast<std::size_t>(MaxPageCount) * PageSize) == 0) {
    return 0;
  }
  return file_.Map(static_cast<std::size_t>(filePages_) * PageSize);
}

void TQXB_ph::ReadSysObj(TObjId sysId) {
  std::uint8_t data[kSysObjSize] = {};
  ReadObj(-1, sysId, otSystem, 0, data, kSysObjSize);
  delObjCount_ = static_cast<std::int32_t>(platform::LoadLe32(data));
  reservedId_ = platform::LoadLe32(data + 4);
}

void TQXB_ph::SysObjData(std::uint8_t (&data)[kSysObjSize]) const {
  platform::StoreLe32(data, static_cast<std::uint32_t>(delObjCount_));
  platform::StoreLe32(data + 4, reservedId_);
}

void TQXB_ph::WriteSysObj() {
  TObjId sysId = ReadRoot().SysObjId();
  if (IsNilId(sysId)) return;
  std::uint8_t data[kSysObjSize];
  SysObjData(data);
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
  if (int e = file_.Open(
          fileName_, readOnly ? platform::TMapAccess::ReadOnly : platform::TMapAccess::ReadWrite)) {
    NoteOpenCause(e);
    Error(ErrCannotOpen);
  }
  // 2. Size and date; a writable base recovers from a leftover undo file first.
  std::int64_t size = 0;
  // A power loss, or a full disk, may leave a page added since the save in part: the recovery cuts
  // it off. A writable base is cut before its size is checked; a reader, which changes no file,
  // leaves the part out and checks after the recovery that it was cut off.
  bool partLeftOut = false;
  auto readSize = [&] {
    if (int e = file_.FileSize(size)) {
      NoteOpenCause(e);
      Error(ErrCannotOpen);
    }
    if (readOnly && size % PageSize != 0 && size > PageSize) {
      size -= size % PageSize;
      partLeftOut = true;
    }
    if (size % PageSize != 0 || size / PageSize > MaxPageCount) {
      NoteOpenCause(kDamagedFileCause);
      Error(ErrBadFileSize);
    }
  };
  haveFileTime_ = file_.ModifiedTime(fileTime_) == 0;
  setAsideUndo_.clear();
  if (!readOnly && !RecoverFile()) OpenFailure("Undo file cannot be applied");
  readSize();
  pageCount_ = static_cast<std::uint32_t>(size / PageSize);
  savedPageCount_ = pageCount_;
  filePages_ = pageCount_;
  // 3. Pre-mapped pages with bmFixedPages: taken without growth, in the file only once saved.
  fixedPageCount_ = 0;
  if (!readOnly && (mode_ & bmFixedPages) != 0) {
    fixedPageCount_ = std::clamp<std::uint32_t>(mode_ & 0xFFFFu, pageCount_, MaxPageCount);
  }
  // 4. Map.
  if (size == 0) {
    NoteOpenCause(kDamagedFileCause);
    OpenFailure("Invalid Mapping");
  }
  if (int e = MapView()) {
    NoteOpenCause(e);
    OpenFailure("Invalid MapView");
  }
  pageState_.assign(static_cast<std::size_t>(MaxPageCount) + 1, 0);
  pages_.assign(static_cast<std::size_t>(MaxPageCount) + 1, nullptr);
  held_.resize(static_cast<std::size_t>(MaxPageCount) + 1);
  PointPagesAtView(false);
  state_ = TBaseState::Open;
  // A writer knows its file by content: the sums of the pages as found, and their digest, which
  // names the base in its undo file.
  writtenEnd_ = size;
  if (!readOnly) {
    if (int e = NotePageSums(1, filePages_)) {
      NoteOpenCause(e);
      Error(ErrCannotOpen);
    }
    savedDigest_ = DigestOfPages(pageCount_);
    savedSalt_ = BaseSalt(PagePtr(1));
  }
  // 5. A reader sees a leftover undo file's saved pages in its private view; a writer starts a
  //    fresh undo file.
  if (readOnly) {
    const std::uint32_t wholePages = pageCount_;
    std::uint32_t cutTo = 0;
    if (!ServeRestoredPages(cutTo)) OpenFailure("Undo file cannot be applied");
    // The part of a page was added since the save only when the recovery cuts the base back
    // below it.
    if (partLeftOut && (cutTo == 0 || cutTo > wholePages)) {
      NoteOpenCause(kDamagedFileCause);
      Error(ErrBadFileSize);
    }
  } else {
    ClearPageFlags(true);
  }
  // 6. Free list.
  TQXBRoot root = ReadRoot();
  freeHead_ = root.FreeHead();
  if (!CheckFreeList()) {
    NoteOpenCause(kDamagedFileCause);
    OpenFailure("Invalid free elements list");
  }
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
  // 9. Every check passed: only now a leftover undo file goes, a fresh one taking its place.
  if (!readOnly) {
    if ((mode_ & bmPageUndo) != 0) {
      if (int e = CreateUndoFile()) {
        NoteOpenCause(e);
        OpenFailure("Undo file cannot be created");
      }
    } else if (const std::string name = UndoFileName(fileName_); platform::FileExists(name)) {
      platform::RemoveFile(name);
      platform::SyncFolderOf(name);
    }
  }
  modified_ = false;
  NoteFileSeen();
}

bool TQXB_ph::OpenFile() {
  if (IsOpen()) return true;
  openCause_ = 0;
  try {
    OpenSteps();
    return true;
  } catch (const std::bad_alloc&) {
    NoteOpenCause(ENOMEM);
  } catch (const QXB_Error& e) {
    // A kernel error of its own met on the way (the system object, the root): the base is damaged.
    NoteOpenCause(e.Number() != 0 ? kDamagedFileCause : EIO);
  } catch (...) {
    NoteOpenCause(EIO);
  }
  ReleaseFile(undoCommitted_ > 0);
  // The release makes calls of its own: the cause is told last.
  errno = openCause_;
  return false;
}

void TQXB_ph::ReleaseFile(bool keepUndo) {
  bool writable = file_.IsOpen() && file_.Access() == platform::TMapAccess::ReadWrite;
  // A file that is not this base's any more keeps its time. The undo file stays whenever it is the
  // way back to the last save: it names its base, and the next open sets it aside, unapplied, when
  // the file at the name is another.
  if (writable && FileChange() != TFileChange::None) writable = false;
  if (undo_.IsOpen()) {
    // Only while the name still leads to this base's own undo file: another program's base may
    // have taken the base's name, and with it the undo file's.
    const bool own = UndoNameIsOwn();
    undo_.Close();
    if (!keepUndo && own) platform::RemoveFile(UndoFileName(fileName_));
  }
  file_.Unmap();
  if (writable && haveFileTime_) file_.SetModifiedTime(fileTime_);
  file_.Close();
  classTable_.reset();
  state_ = TBaseState::Closed;
  pageCount_ = 0;
  savedPageCount_ = 0;
  fixedPageCount_ = 0;
  freeHead_ = NilObjId;
  delObjCount_ = 0;
  reservedId_ = NilObjId;
  modified_ = false;
  undoSize_ = 0;
  undoCommitted_ = 0;
  undoGeneration_ = 0;
  undoHeaderWritten_ = false;
  undoChain_ = 0;
  filePages_ = 0;
  pageState_.clear();
  pages_.clear();
  for (std::uint8_t* page : held_) {
    if (page != nullptr) pool_.Give(page);
  }
  held_.clear();
  kept_.clear();
  keptCount_ = 0;
  pool_.Trim(0);
  dirty_.clear();
  touched_.clear();
  haveFileTime_ = false;
  lostUndoError_ = 0;
  seenSize_ = -1;
  writtenEnd_ = 0;
  writeOutRetryAt_ = 0;
  pageSums_.clear();
  savedDigest_ = 0;
  savedSalt_ = 0;
  foreignPages_.clear();
}

void TQXB_ph::CloseFile() {
  if (!file_.IsOpen()) {
    state_ = TBaseState::Closed;
    return;
  }
  // Changes held in the view go with it. When pages were written out since the last save, or a
  // save failed, the undo file stays: the next open rolls back to the save.
  ReleaseFile(undoSize_ > 0 && (undoCommitted_ > 0 || state_ == TBaseState::Broken));
}

bool TQXB_ph::CreateBase(const std::string& fileName, const std::string& templateFile,
                         int pageCount) {
  try {
    CloseFile();
    fileName_ = fileName;
    displayName_ = fileName_;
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

    // Each failed call's error is left in errno for the caller (a full disk is told as such).
    auto failWith = [&](int e) {
      errno = e;
      Error(ErrCannotOpen);
    };
    if (!templateFile.empty()) {
      if (!platform::FileExists(templateFile)) Error(ErrNoTemplate);
      if (int e = platform::CopyFile(templateFile, fileName_)) failWith(e);
    } else {
      platform::TFile out;
      if (int e = out.Open(fileName_, platform::TFileOpen::CreateExclusive)) failWith(e);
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
        if (int e =
                out.WriteAt(page.data(), PageSize, static_cast<std::int64_t>(p - 1) * PageSize)) {
          failWith(e);
        }
      }
      if (int e = out.Sync()) failWith(e);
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
    // A salt of its own: an undo file made for another base at this name is never taken for its
    // own.
    const std::uint64_t salt = NewSalt(0);
    savedSalt_ = salt;
    std::uint8_t* first = HeldPage(1);
    platform::StoreLe32(first + kSaltAt, static_cast<std::uint32_t>(salt));
    platform::StoreLe32(first + kSaltAt + 4, static_cast<std::uint32_t>(salt >> 32));
    if (!Save()) {
      const int e = errno;
      CloseFile();
      errno = e;
      return false;
    }
    CloseFile();
    return true;
  } catch (...) {
    // The failure's cause stays in errno; a refused open left its own there.
    const int e = errno != 0 ? errno : openCause_;
    CloseFile();
    errno = e;
    return false;
  }
}

}  // namespace kernel

// The open base at file level: a copy of the base kept under another name (KeepTo), written whole
// beside that name before it takes it, with a salt of its own.
// Kernel layer.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "kernel/qxbkernc_impl.h"
#include "platform/byte_order.h"
#include "platform/syscalls.h"

namespace kernel {

std::uint64_t NewSalt(std::uint64_t other) {
  std::random_device random;
  std::uint64_t salt = 0;
  while (salt == 0 || salt == other) salt = static_cast<std::uint64_t>(random()) << 32 | random();
  return salt;
}

int CopyBaseFile(const std::string& from, const std::string& to) {
  platform::TFile in;
  if (int e = in.Open(from, platform::TFileOpen::ReadRegular)) return e;
  std::int64_t size = 0;
  if (int e = in.Size(size)) return e;
  platform::TFile out;
  std::string written;
  if (int e = platform::CreateUniqueFile(to + ".tmp", out, written)) return e;
  auto giveUp = [&](int e) {
    out.Close();
    platform::RemoveFile(written);
    return e;
  };
  std::vector<std::uint8_t> chunk;
  for (std::int64_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size - at, 1 << 20));
    chunk.resize(n);
    if (int e = in.ReadAt(chunk.data(), n, at)) return giveUp(e);
    if (at == 0 && n >= PageSize) {
      // The copy is another base: a salt of its own in its first page.
      const std::uint64_t salt = NewSalt(BaseSalt(chunk.data()));
      platform::StoreLe32(chunk.data() + kSaltAt, static_cast<std::uint32_t>(salt));
      platform::StoreLe32(chunk.data() + kSaltAt + 4, static_cast<std::uint32_t>(salt >> 32));
    }
    if (int e = out.WriteAt(chunk.data(), n, at)) return giveUp(e);
    at += static_cast<std::int64_t>(n);
  }
  if (int e = out.Sync()) return giveUp(e);
  out.Close();
  if (int e = platform::RenameFile(written, to)) return giveUp(e);
  return platform::SyncFolderOf(to);
}

bool TQXB_ph::KeepTo(const std::string& fileName) {
  // A Broken base is copied as memory holds it: the copy is the way to keep its changes.
  const bool broken = state_ == TBaseState::Broken;
  if (!Writable() && !(broken && OpenedForWriting() && (mode_ & bmReadOnly) == 0)) return false;
  // The copy is written under a name of its own beside `fileName` and takes that name only when
  // it is whole: a copy that fails on its way (also by a kernel error) leaves nothing behind, and
  // a file that had the name stays. The failure's error number stays as it was.
  platform::TFile out;
  std::string written;  // the copy's own name until it takes `fileName`
  struct TLeftover {
    platform::TFile& file;
    const std::string& name;
    ~TLeftover() {
      if (name.empty()) return;
      const int err = errno;
      file.Close();
      platform::RemoveFile(name);
      errno = err;
    }
  } leftover{out, written};
  auto fail = [&](int code) {
    errno = code;
    throw TqxbException("QXBase keeping to " + fileName + ": error " + std::to_string(code));
  };
  // The pages not held apart are read from the file, past the view (which may have been cut), and
  // each is taken only where it still holds what this base left there: another program may have
  // written into the file.
  MendView();
  const bool checkPages = !pageSums_.empty();
  // Never over the base itself or its undo file.
  platform::TFileId target, own;
  if (platform::FileIdOf(fileName, target) == 0) {
    if (file_.Id(own) == 0 && target == own) fail(EINVAL);
    if (undo_.IsOpen() && undo_.Id(own) == 0 && target == own) fail(EINVAL);
  }
  // The root's FreeHead and the system object as memory holds them: written into the base, or,
  // in a Broken base that takes no change, into the copy's pages alone.
  TObjId sysId = NilObjId;
  if (broken) {
    sysId = ReadRoot().SysObjId();
    if (!IsNilId(sysId)) {
      const TQXBCell head = GetCell(sysId);
      if (head.IsContinuation() || head.Type() != otSystem || HeadLength(head) != kSysObjSize ||
          (head.bytes[4] & cfLongLength) != 0) {
        sysId = NilObjId;
      }
    }
  } else {
    const bool wasModified = modified_;
    try {
      WriteRootFreeHead();
      WriteSysObj();
    } catch (const QXB_Error&) {
      // The page of the root or of the system object, taken from the file, holds what another
      // program wrote there: that page is counted below as one the copy cannot take.
      if (foreignPages_.empty()) throw;
    }
    modified_ = wasModified;
  }

  if (int e = platform::CreateUniqueFile(fileName + ".tmp", out, written)) fail(e);
  std::vector<std::uint8_t> patched, fromFile;
  std::uint32_t lost = 0;  // pages this base does not hold that another program changed
  for (std::uint32_t p = 1; p <= pageCount_; ++p) {
    const std::uint8_t* page = PagePtr(p);
    if (foreignPages_.count(p) != 0) {
      ++lost;
      continue;
    }
    if (checkPages && held_[p] == nullptr) {
      fromFile.resize(PageSize);
      const std::int64_t at = static_cast<std::int64_t>(p - 1) * PageSize;
      if (int e = file_.File().ReadAt(fromFile.data(), PageSize, at)) {
        // A page the file no longer reaches was cut off by another program; any other failed
        // read is the system's error, not a change.
        platform::TFileStat st;
        if (platform::Sys().FStat(file_.File().Descriptor(), st) != 0 ||
            st.size >= at + static_cast<std::int64_t>(PageSize)) {
          fail(e);
        }
        ++lost;
        continue;
      }
      if (p >= pageSums_.size() || pageSums_[p] == 0 ||
          PageSumOf(fromFile.data()) != pageSums_[p]) {
        ++lost;
        continue;
      }
      page = fromFile.data();
    }
    if (broken && (p == PageOfId(RootObjId) || (!IsNilId(sysId) && p == PageOfId(sysId)))) {
      patched.assign(page, page + PageSize);
      auto cellOf = [&](TObjId id) {
        return patched.data() + PageHeaderSize +
               static_cast<std::size_t>(CellOfId(id) - 1) * CellSize;
      };
      if (p == PageOfId(RootObjId)) {
        TQXBRoot root = ReadRoot();
        root.SetFreeHead(freeHead_);
        std::memcpy(cellOf(RootObjId), root.bytes.data(), CellSize);
      }
      if (!IsNilId(sysId) && p == PageOfId(sysId)) {
        std::uint8_t data[kSysObjSize];
        SysObjData(data);
        std::memcpy(cellOf(sysId) + kHeadData, data, kSysObjSize);
      }
      page = patched.data();
    }
    if (p == 1) {
      // The copy is another base: a salt of its own in its first page.
      if (page != patched.data()) patched.assign(page, page + PageSize);
      const std::uint64_t salt = NewSalt(savedSalt_);
      platform::StoreLe32(patched.data() + kSaltAt, static_cast<std::uint32_t>(salt));
      platform::StoreLe32(patched.data() + kSaltAt + 4, static_cast<std::uint32_t>(salt >> 32));
      page = patched.data();
    }
    if (int e = out.WriteAt(page, PageSize, static_cast<std::int64_t>(p - 1) * PageSize)) {
      fail(e);
    }
  }
  if (lost > 0) {
    errno = ESTALE;
    throw TqxbException("QXBase keeping to " + fileName + ": error " + std::to_string(ESTALE) +
                        ": " + std::to_string(lost) +
                        " pages of the base that were not held in memory were changed by "
                        "another program");
  }
  if (int e = out.Sync()) fail(e);
  out.Close();
  if (int e = platform::RenameFile(written, fileName)) fail(e);
  written.clear();
  if (int e = platform::SyncFolderOf(fileName)) fail(e);
  return true;
}

}  // namespace kernel

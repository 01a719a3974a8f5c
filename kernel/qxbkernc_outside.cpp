// The open base at file level: its file as this base left it, and changes by other programs.
// The file's size and times are noted after each write of this base and the sums of its pages
// kept; a file whose name, size or times moved since is told by its content, so that a base never
// writes into a file that another program deleted, replaced or rewrote.
// Kernel layer.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "kernel/qxbkernc_impl.h"
#include "platform/byte_order.h"
#include "platform/process.h"
#include "platform/syscalls.h"

namespace kernel {

std::uint64_t DigestOfSums(const std::uint64_t* sums, std::uint32_t n) {
  std::uint64_t h = n;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t b[8];
    platform::StoreLe32(b, static_cast<std::uint32_t>(sums[i]));
    platform::StoreLe32(b + 4, static_cast<std::uint32_t>(sums[i] >> 32));
    h = UndoChecksum(b, 8, h);
  }
  return h;
}

void TQXB_ph::NoteFileSeen() noexcept {
  platform::TFileStat st;
  if (!file_.IsOpen() || platform::Sys().FStat(file_.File().Descriptor(), st) != 0) return;
  seenSize_ = st.size;
  seenTime_ = {st.mtimeSec, st.mtimeNsec};
  seenChange_ = {st.ctimeSec, st.ctimeNsec};
  seenSettled_ = platform::Now().sec > std::max(seenTime_.sec, seenChange_.sec) + 1;
}

TQXB_ph::TFileChange TQXB_ph::FileChange() const {
  // A page copied apart as another program left it holds that program's bytes among this base's
  // own: the file stays rewritten for this base even once its bytes are put back.
  if (file_.IsOpen() && !foreignPages_.empty()) return TFileChange::Rewritten;
  return FileChangeBy(true);
}

TQXB_ph::TFileChange TQXB_ph::FileChangeBy(bool thorough, bool* copied) const {
  if (copied != nullptr) *copied = false;
  if (!file_.IsOpen()) return TFileChange::None;
  platform::TFileStat byName;
  errno = 0;
  if (platform::Sys().Stat(fileName_.c_str(), byName) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? TFileChange::Gone : TFileChange::None;
  }
  platform::TFileId own;
  if (file_.Id(own) != 0) return TFileChange::None;
  if (byName.device != own.device || byName.inode != own.inode) {
    // Another file took the name: one that holds this base's bytes (a copy renamed into place) is
    // no change; any other is another program's file.
    if (!byName.isRegular || pageSums_.empty()) return TFileChange::Replaced;
    platform::TFile named;
    int readError = 0;
    if (named.Open(fileName_, platform::TFileOpen::ReadOnly) != 0) return TFileChange::Replaced;
    std::int64_t size = 0;
    if (named.Size(size) != 0 || !FileContentIsOwn(named, size, readError)) {
      return TFileChange::Replaced;
    }
    // A copy that another program holds open is that program's base.
    if (platform::FileHeldByAnother(fileName_)) return TFileChange::Replaced;
    if (copied != nullptr) *copied = true;
    return TFileChange::None;
  }
  // The change time moves with every write and cannot be set back: a write whose modification
  // time was put back is still told by it.
  const bool sameStat = byName.size == seenSize_ && byName.mtimeSec == seenTime_.sec &&
                        byName.mtimeNsec == seenTime_.nsec && byName.ctimeSec == seenChange_.sec &&
                        byName.ctimeNsec == seenChange_.nsec;
  // The file's times move in steps of the system's clock tick: a write by another program within
  // the tick of this base's last write leaves them as they were. Until a later look finds the
  // content as this base left it, a thorough look reads it.
  if (seenSize_ < 0 || (sameStat && (!thorough || seenSettled_))) return TFileChange::None;
  // The size or a time moved: the file is told by its content. The same bytes (a new time, the
  // file copied over itself) are no change.
  if (pageSums_.empty()) return sameStat ? TFileChange::None : TFileChange::Rewritten;
  int readError = 0;
  if (!FileContentIsOwn(file_.File(), byName.size, readError)) {
    if (readError == 0) return TFileChange::Rewritten;
    errno = readError;
    return TFileChange::Unreadable;
  }
  seenSize_ = byName.size;
  seenTime_ = {byName.mtimeSec, byName.mtimeNsec};
  seenChange_ = {byName.ctimeSec, byName.ctimeNsec};
  seenSettled_ = platform::Now().sec > std::max(seenTime_.sec, seenChange_.sec) + 1;
  return TFileChange::None;
}

TQXB_ph::TFileChange TQXB_ph::FileChangeTakingCopy(bool thorough) {
  bool copied = false;
  const TFileChange change = FileChangeBy(thorough, &copied);
  if (!copied) return change;
  return TakeCopyAtName() ? TFileChange::None : TFileChange::Replaced;
}

bool TQXB_ph::TakeCopyAtName() {
  // Opened and locked as the base's own file is, then read once more under the lock: no write of
  // another program comes between the look and the taking.
  platform::TMappedFile named;
  if (named.Open(fileName_, file_.Access()) != 0) return false;
  std::int64_t size = 0;
  int readError = 0;
  if (named.FileSize(size) != 0 || !FileContentIsOwn(named.File(), size, readError)) return false;
  if (named.Map(file_.ViewSize()) != 0) return false;
  file_.Swap(named);
  PointPagesAtView(false);
  NoteFileSeen();
  return true;
}

int TQXB_ph::NotePageSums(std::uint32_t from, std::uint32_t to) {
  if (pageSums_.size() != static_cast<std::size_t>(MaxPageCount) + 1) {
    pageSums_.assign(static_cast<std::size_t>(MaxPageCount) + 1, 0);
  }
  std::fill(pageSums_.begin() + to + 1, pageSums_.end(), 0);
  constexpr std::uint32_t kRun = 32;  // pages a read
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kRun) * PageSize);
  for (std::uint32_t p = from; p <= to; p += kRun) {
    const std::uint32_t n = std::min(kRun, to - p + 1);
    if (int e = file_.File().ReadAt(buffer.data(), static_cast<std::size_t>(n) * PageSize,
                                    static_cast<std::int64_t>(p - 1) * PageSize)) {
      for (std::uint32_t k = 0; k < n; ++k) pageSums_[p + k] = 0;
      return e;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
      pageSums_[p + k] = PageSumOf(buffer.data() + static_cast<std::size_t>(k) * PageSize);
    }
  }
  return 0;
}

void TQXB_ph::NoteSumsLeftByAFailedWrite(std::uint32_t from, std::uint32_t to) noexcept {
  if (pageSums_.size() <= to) return;
  platform::TFileStat st;
  const bool sized = platform::Sys().FStat(file_.File().Descriptor(), st) == 0;
  std::vector<std::uint8_t> buffer(PageSize);
  for (std::uint32_t p = from; p <= to; ++p) {
    pageSums_[p] = 0;
    if (!sized) continue;
    const std::int64_t at = static_cast<std::int64_t>(p - 1) * PageSize;
    const std::int64_t present = std::clamp<std::int64_t>(st.size - at, 0, PageSize);
    std::fill(buffer.begin(), buffer.end(), 0);
    if (present > 0 &&
        file_.File().ReadAt(buffer.data(), static_cast<std::size_t>(present), at) != 0) {
      continue;
    }
    pageSums_[p] = PageSumOf(buffer.data());
  }
}

bool TQXB_ph::FileContentIsOwn(const platform::TFile& file, std::int64_t size,
                               int& readError) const {
  readError = 0;
  const std::int64_t pages = static_cast<std::int64_t>(filePages_) * PageSize;
  if (size < pages || size > std::max(pages, writtenEnd_)) return false;
  // Past the base's own pages lies what failed writes left, when their sums were read back: a
  // page the file ends inside is compared filled up with zeros.
  const std::uint32_t last = static_cast<std::uint32_t>(
      std::min<std::int64_t>((size + PageSize - 1) / PageSize,
                             static_cast<std::int64_t>(pageSums_.size()) - 1));
  constexpr std::uint32_t kRun = 32;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kRun) * PageSize);
  for (std::uint32_t p = 1; p <= last; p += kRun) {
    const std::uint32_t n = std::min(kRun, last - p + 1);
    const std::int64_t at = static_cast<std::int64_t>(p - 1) * PageSize;
    const std::int64_t present =
        std::min<std::int64_t>(static_cast<std::int64_t>(n) * PageSize, size - at);
    if (int e = file.ReadAt(buffer.data(), static_cast<std::size_t>(present), at)) {
      readError = e;
      return false;
    }
    std::fill(buffer.begin() + present, buffer.begin() + static_cast<std::ptrdiff_t>(n) * PageSize,
              0);
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint64_t known = pageSums_[p + k];
      if (known != 0 &&
          PageSumOf(buffer.data() + static_cast<std::size_t>(k) * PageSize) != known) {
        return false;
      }
    }
  }
  return true;
}

std::uint64_t TQXB_ph::DigestOfPages(std::uint32_t pages) const {
  if (pageSums_.size() <= pages) return 0;
  return DigestOfSums(pageSums_.data() + 1, pages);
}

void TQXB_ph::MendView() {
  if (!file_.IsMapped() || !file_.ViewMetCut()) return;
  if (file_.Remap(file_.ViewSize()) == 0) PointPagesAtView(false);
}

}  // namespace kernel

// The open base at record level: read, write, create, delete, describe, change the class byte,
// marks, and the access check they share.
// Kernel layer. An object is a head cell and its chain of continuation cells; every chain walk is
// bounded by the object's length or by cells turning free, so a damaged base gives kernel errors.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kernel/qxbkernc.h"
#include "platform/byte_order.h"
#include "platform/syscalls.h"

namespace kernel {

namespace {

constexpr std::size_t kReadAhead = 4096;  // bytes of a chain asked for ahead of the cell being read
constexpr std::uint32_t kContBytes = CellSize - kContData;  // data bytes of a continuation cell

// Asks for every cache line of `bytes` bytes from `from` (a prefetch never faults, wherever it
// points).
void PrefetchLines(const std::uint8_t* from, std::size_t bytes) {
  constexpr std::uintptr_t kLine = 64;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(from) + bytes;
  for (std::uintptr_t at = reinterpret_cast<std::uintptr_t>(from) & ~(kLine - 1); at < end;
       at += kLine) {
    __builtin_prefetch(reinterpret_cast<const void*>(at));
  }
}

// Fills the data part of a continuation cell from `data`, `n` bytes of it left: a whole cell's
// worth copied at a fixed size (inline), or the last `n` with the rest of the cell cleared.
// Returns the bytes taken.
std::uint32_t FillContinuationData(std::uint8_t* cell, const std::uint8_t* data, std::uint32_t n) {
  if (n > kContBytes) {
    std::memcpy(cell + kContData, data, kContBytes);
    return kContBytes;
  }
  std::memcpy(cell + kContData, data, n);
  std::memset(cell + kContData + n, 0, kContBytes - n);
  return n;
}

// The memory to ask for ahead from an object's head cell on, for `bytes` data bytes: the cells
// they would fill were the chain to follow the head through consecutive cells, as it mostly does
// (the head and the continuation cells, not the data bytes alone), at most kReadAhead. Asked for
// at once, they load side by side rather than each after the link that names it.
std::size_t ObjectReadAhead(std::size_t bytes) {
  return std::min((bytes / kContBytes + 2) * CellSize, kReadAhead);
}

// The length a head cell states (`cell` points at the cell in its page), as HeadLength.
std::uint32_t StatedLength(const std::uint8_t* cell) {
  return (cell[4] & cfLongLength) != 0 ? platform::LoadLe32(cell + 7) : platform::LoadLe16(cell + 7);
}

// Copies `n` bytes (n <= 16) as a few overlapping fixed-size moves rather than a call of memcpy:
// the bytes past `n` are neither read nor written.
void CopySmall(std::uint8_t* to, const std::uint8_t* from, std::uint32_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Whether the access check passes at once: the stored record is of the type asked for, not a
// deleted head, and (a model object) of the class asked for. Anything else goes through
// CheckAccess, which decides it.
bool PlainAccess(std::uint8_t storedType, std::uint8_t storedClass, std::uint8_t objType,
                 std::uint8_t cls) {
  return storedType == objType && storedType != otDeleted &&
         (storedType != otUserObject || storedClass == cls);
}

}  // namespace

// ---- access check ------------------------------------------------------------------------------

bool TQXB_ph::IsForeignClass(std::uint8_t storedType, std::uint8_t storedClass,
                             std::uint8_t cls) const {
  if (storedType != otUserObject || cls == storedClass) return false;
  return !(classTable_ && classTable_->IsAncestor(cls, storedClass));
}

bool TQXB_ph::CheckAccess(std::uint8_t storedType, std::uint8_t storedClass, std::uint8_t objType,
                          std::uint8_t cls) {
  if (storedType == otDeleted) Error(ErrObjectDeleted);
  if (storedType == otExtObj && objType != otExtObj) throw TqxbExtObjException();
  if (storedType != objType && storedType != otPlaceholder) Error(ErrWrongObjType);
  if (IsForeignClass(storedType, storedClass, cls)) {
    if ((mode_ & bmSystem) != 0) return false;
    Error(ErrAccessDenied);
  }
  return true;
}

void TQXB_ph::CheckUserHead(const TQXBCell& head, TUserUse use) const {
  // The owner of a placeholder reaches it through its level's image and never gets here.
  if (head.Type() == otPlaceholder) Error(ErrObjectDeleted);
  if (use == TUserUse::Change && head.Type() == otSystem) Error(ErrAccessDenied);
}

bool TQXB_ph::IsKernelType(std::uint8_t type) {
  return type == otFree || type == otDeleted || type == otSystem || type == otPlaceholder ||
         type == otInvalid;
}

// ---- chains ------------------------------------------------------------------------------------

void TQXB_ph::CopyData(const TQXBCell& head, std::uint8_t objType, std::uint8_t* out,
                       std::uint32_t n, const std::uint8_t* askedFrom,
                       const std::uint8_t* askedTo) {
  // No chain holds more than every other cell of the file: a longer stated length is damage (and
  // every count below stays under 2^31).
  const std::uint64_t mostInFile =
      CellSize + static_cast<std::uint64_t>(pageCount_) * CellsPerPage * (CellSize - kContData);
  if (n > mostInFile) Error(ErrChainTooShort);
  const std::uint32_t start = (head.Flags() & cfLongLength) != 0 ? kLongHeadData : kHeadData;
  std::uint32_t copied = std::min<std::uint32_t>(n, CellSize - start);
  if (copied > 0) std::memcpy(out, head.bytes.data() + start, copied);
  // The continuation cells are read in place, not copied out one by one first: nothing here
  // changes a page, so every page stays where it is. A chain mostly runs through consecutive cells
  // of a page; the next cell's address is then taken from the current one, so that the processor
  // need not wait for each link to load before it goes on (the link is still checked).
  TObjId next = head.Next();
  // The memory where the whole chain would lie, when it runs through consecutive cells, is asked
  // for at once, so that its cache lines load side by side rather than one after the other.
  if (copied < n && !IsNilId(next) && PageOfId(next) <= pageCount_ && CellOfId(next) >= 1 &&
      CellOfId(next) <= CellsPerPage) {
    const std::uint8_t* first = PagePtr(PageOfId(next)) + PageHeaderSize +
                                static_cast<std::size_t>(CellOfId(next) - 1) * CellSize;
    const std::size_t chainBytes =
        static_cast<std::size_t>((n - copied + kContBytes - 1) / kContBytes) * CellSize;
    auto address = [](const std::uint8_t* p) { return reinterpret_cast<std::uintptr_t>(p); };
    std::uintptr_t from = address(first);
    const std::uintptr_t to = from + std::min<std::size_t>(chainBytes, kReadAhead);
    if (from >= address(askedFrom) && from < address(askedTo)) from = address(askedTo);
    if (from < to) PrefetchLines(reinterpret_cast<const std::uint8_t*>(from), to - from);
  }
  // A continuation cell's flags byte and its type byte without the mark bits, as one u16.
  const std::uint16_t wanted = static_cast<std::uint16_t>(cfContinuation | (objType << 8));
  auto checkCell = [&](const std::uint8_t* cell) {
    if ((platform::LoadLe16(cell + 4) & (0xFFu | kTypeMask << 8)) != wanted) {
      if (cell[4] != cfContinuation) Error(ErrBrokenChain);
      Error(ErrAccessDenied);
    }
  };
  while (copied < n) {
    if (IsNilId(next)) Error(ErrChainTooShort);
    const std::uint32_t page = PageOfId(next), c = CellOfId(next);
    if (page > pageCount_ || c < 1 || c > CellsPerPage) Error(ErrInvalidObjId);
    const std::uint8_t* cell =
        PagePtr(page) + PageHeaderSize + static_cast<std::size_t>(c - 1) * CellSize;
    const std::uint32_t left = n - copied;
    if (left <= kContBytes) {  // the chain's last cell
      checkCell(cell);
      std::memcpy(out + copied, cell + kContData, left);
      break;
    }
    // The run of consecutive cells of the page that the chain goes through, up to the cell before
    // the chain's last: each is full, so the loop copies a fixed size and tests only the type and
    // the link. The lines past where the chain would end belong to other objects: not asked for.
    const std::uint8_t* chainEnd =
        cell + static_cast<std::size_t>((left + kContBytes - 1) / kContBytes) * CellSize;
    const std::uint32_t most = std::min((left - 1) / kContBytes, CellsPerPage - c + 1);
    std::uint8_t* to = out + copied;
    TObjId following = next + MakeObjId(0, 1);  // the id of the cell after this one
    std::uint32_t run = 0;
    // One cell of the run; false when the run ends there. `ahead`: the lines kReadAhead bytes on
    // are asked for.
    auto step = [&](auto ahead) {
      if constexpr (decltype(ahead)::value) __builtin_prefetch(cell + kReadAhead);
      checkCell(cell);
      std::memcpy(to, cell + kContData, kContBytes);  // a fixed size: copied inline
      to += kContBytes;
      next = platform::LoadLe32(cell);
      cell += CellSize;
      if (++run == most || next != following) return false;
      following += MakeObjId(0, 1);
      return true;
    };
    // The cells more than kReadAhead bytes before where the chain would end ask for the lines
    // ahead; the others (all of a chain that short) need not.
    const std::size_t span = static_cast<std::size_t>(chainEnd - cell);
    const std::size_t asking =
        span > kReadAhead ? (span - kReadAhead + CellSize - 1) / CellSize : 0;
    bool going = true;
    for (std::size_t k = 0; going && k < asking; ++k) going = step(std::true_type{});
    while (going) going = step(std::false_type{});
    copied += run * kContBytes;
  }
}

std::vector<std::uint8_t> TQXB_ph::ReadAll(const TQXBCell& head) {
  std::uint32_t length = HeadLength(head);
  if (length > static_cast<std::uint32_t>(kMaxObjLength)) Error(ErrLengthOverflow);
  const std::uint64_t mostInFile =
      CellSize + static_cast<std::uint64_t>(pageCount_) * CellsPerPage * (CellSize - kContData);
  if (length > mostInFile) Error(ErrChainTooShort);  // before any buffer is sized by it
  std::vector<std::uint8_t> data(length);
  CopyData(head, head.Type(), data.data(), length);
  return data;
}

void TQXB_ph::FreeChain(TObjId first, std::uint8_t type) {
  if (IsNilId(first)) return;
  CheckWritable();
  // The cells go on the front of the free list one by one in chain order, as FreeCell puts them
  // (so the last freed is taken first), but a page is made writable once for each run of
  // consecutive cells of the chain in it; the root's FreeHead is written once, when the chain is
  // done or stops at an error. Each freed cell turns otFree, so a chain that loops back stops at
  // the type test.
  const TObjId headBefore = freeHead_;
  try {
    TObjId id = first;
    while (!IsNilId(id)) {
      if (!IsValidId(id)) Error(ErrInvalidObjId);
      if (id == RootObjId || type < otDeleted) Error(ErrAccessDenied);
      const std::uint8_t* before = CellPtr(id);
      if ((before[5] & kTypeMask) != type) Error(ErrAccessDenied);
      if (before[4] != cfContinuation) Error(ErrBrokenChain);
      std::uint8_t* cell = WritablePage(PageOfId(id)) + PageHeaderSize +
                           static_cast<std::size_t>(CellOfId(id) - 1) * CellSize;
      modified_ = true;
      for (;;) {
        const TObjId next = platform::LoadLe32(cell);
        std::memset(cell, 0, CellSize);
        cell[5] = otFree;
        platform::StoreLe32(cell + 6, freeHead_);
        freeHead_ = id;
        const TObjId following = id + MakeObjId(0, 1);
        id = next;
        if (next != following || CellOfId(next) > CellsPerPage) break;
        cell += CellSize;
        if ((cell[5] & kTypeMask) != type) Error(ErrAccessDenied);
        if (cell[4] != cfContinuation) Error(ErrBrokenChain);
      }
      platform::Sys().Point(kPointAfterCellWrite);
    }
  } catch (...) {
    SettleFreeHead();
    throw;
  }
  if (freeHead_ != headBefore) WriteRootFreeHead();
  KeepWithinBudget();
}

void TQXB_ph::WriteContinuationRuns(std::uint8_t type, const std::uint8_t* data,
                                    std::uint32_t n) {
  while (n > 0) {
    if (IsNilId(freeHead_)) AddPage(freeHead_);
    const TObjId first = freeHead_;
    if (!IsValidId(first)) Error(ErrInvalidObjId);
    const std::uint32_t p = PageOfId(first), c = CellOfId(first);
    const std::uint8_t* src = CellPtr(first);
    if ((src[5] & kTypeMask) != otFree) Error(ErrAccessDenied);
    // The run: free cells of the page, each linked to the one after it.
    const std::uint32_t needed = (n + kContBytes - 1) / kContBytes;
    const std::uint32_t most = std::min(needed, CellsPerPage - c + 1);
    std::uint32_t run = 1;
    while (run < most && platform::LoadLe32(src + (run - 1) * CellSize + 6) == first + run * 65536u &&
           (src[run * CellSize + 5] & kTypeMask) == otFree) {
      ++run;
    }
    TObjId after = platform::LoadLe32(src + (run - 1) * CellSize + 6);
    const bool more = n > run * kContBytes;
    // The chain goes on past the run: the cell it goes on to must be known first.
    if (more && IsNilId(after)) AddPage(after);
    std::uint8_t* cell = WritablePage(p) + PageHeaderSize + static_cast<std::size_t>(c - 1) * CellSize;
    for (std::uint32_t k = 0; k < run; ++k, cell += CellSize) {
      const TObjId next = k + 1 < run ? first + (k + 1) * 65536u : (more ? after : NilObjId);
      platform::StoreLe32(cell, next);
      cell[4] = cfContinuation;
      cell[5] = type;
      const std::uint32_t take = FillContinuationData(cell, data, n);
      data += take;
      n -= take;
    }
    freeHead_ = after;
    modified_ = true;
    platform::Sys().Point(kPointAfterCellWrite);
    KeepWithinBudget();
  }
}

void TQXB_ph::WriteChain(TObjId id, const TQXBCell& oldHead, bool create, std::uint8_t type,
                         std::uint8_t cls, std::uint32_t length, const std::uint8_t* data) {
  const std::uint8_t oldType = oldHead.Type();
  TObjId oldNext = create ? NilObjId : oldHead.Next();

  TQXBCell cell;
  std::uint32_t pos;
  cell.SetType(type);
  cell.SetClass(cls);
  if (length >= kLongLengthFrom) {
    cell.SetFlags(cfLongLength);
    cell.SetU32(7, length);
    pos = kLongHeadData;
  } else {
    cell.SetU16(7, static_cast<std::uint16_t>(length));
    pos = kHeadData;
  }
  // Cells taken from the free list (a created head among them) leave the root's FreeHead to be
  // written once, at the end or at an error.
  bool taken = create;
  if (length == 0) {
    // The head only; an old chain stays linked behind it until a later write or the deletion.
    cell.SetNext(oldNext);
    try {
      PutCell(id, cell);
    } catch (...) {
      if (taken) SettleFreeHead();
      throw;
    }
    if (taken) WriteRootFreeHead();
    return;
  }

  try {
    std::uint32_t take = std::min<std::uint32_t>(length, CellSize - pos);
    std::memcpy(cell.bytes.data() + pos, data, take);
    if (take == length) {
      cell.SetNext(NilObjId);
      PutCell(id, cell);
    } else {
      // The old chain goes on behind the head; past its end the rest goes into cells taken from
      // the free list, a run at a time.
      if (IsNilId(oldNext)) {
        CheckWritable();
        if (IsNilId(freeHead_)) AddPage(freeHead_);
        taken = true;
        cell.SetNext(freeHead_);
      } else {
        cell.SetNext(oldNext);
      }
      PutCell(id, cell);
      if (IsNilId(oldNext)) {
        WriteContinuationRuns(type, data + take, length - take);
      } else {
        taken |= RewriteChainRuns(oldNext, oldType, type, data + take, length - take);
      }
    }
  } catch (...) {
    if (taken) SettleFreeHead();
    throw;
  }
  if (taken) WriteRootFreeHead();
  FreeChain(oldNext, oldType);
}

bool TQXB_ph::RewriteChainRuns(TObjId& oldNext, std::uint8_t oldType, std::uint8_t type,
                               const std::uint8_t* data, std::uint32_t n) {
  // The old chain's cells are rewritten in place, a run of consecutive cells of a page at a time:
  // each is checked to be a continuation cell of the old type before it changes, and keeps its
  // link while more data follows.
  while (n > 0) {
    if (!IsValidId(oldNext)) Error(ErrInvalidObjId);
    TObjId id = oldNext;
    const std::uint32_t p = PageOfId(id);
    const std::uint8_t* before = CellPtr(id);
    if (before[4] != cfContinuation) Error(ErrBrokenChain);
    if ((before[5] & kTypeMask) != oldType) Error(ErrAccessDenied);
    std::uint8_t* cell =
        WritablePage(p) + PageHeaderSize + static_cast<std::size_t>(CellOfId(id) - 1) * CellSize;
    modified_ = true;
    // The cells the run may reach are asked for at once (for writing).
    PrefetchLines(cell, std::min<std::size_t>(
                            static_cast<std::size_t>(std::min((n + kContBytes - 1) / kContBytes,
                                                              CellsPerPage - CellOfId(id) + 1)) *
                                CellSize,
                            kReadAhead));
    bool runOn = true;
    while (runOn) {
      TObjId next = platform::LoadLe32(cell);
      cell[5] = type;
      const std::uint32_t take = FillContinuationData(cell, data, n);
      data += take;
      n -= take;
      runOn = false;
      if (n == 0) {
        // The last cell: the rest of the old chain is freed by the caller.
        platform::StoreLe32(cell, NilObjId);
        oldNext = next;
      } else if (IsNilId(next)) {
        // The old chain ends here: it goes on into cells taken from the free list.
        if (IsNilId(freeHead_)) AddPage(freeHead_);
        platform::StoreLe32(cell, freeHead_);
        oldNext = NilObjId;
        WriteContinuationRuns(type, data, n);
        return true;
      } else {
        oldNext = next;
        const TObjId following = id + MakeObjId(0, 1);
        if (next == following && CellOfId(next) <= CellsPerPage) {
          cell += CellSize;
          id = next;
          if (cell[4] != cfContinuation) Error(ErrBrokenChain);
          if ((cell[5] & kTypeMask) != oldType) Error(ErrAccessDenied);
          runOn = true;
        }
      }
    }
    platform::Sys().Point(kPointAfterCellWrite);
    KeepWithinBudget();
  }
  return false;
}

// ---- records -----------------------------------------------------------------------------------

bool TQXB_ph::ReadObj(int user, TObjId id, std::uint8_t objType, std::uint8_t cls, void* buffer,
                      std::int32_t bufSize) {
  if (bufSize < 0) bufSize = 0;
  if (IsNilId(id)) {
    if (bufSize > 0) std::memset(buffer, 0, static_cast<std::size_t>(bufSize));
    return false;
  }
  errObj_ = id;
  TqxbUserBase* u = FindUser(user);
  if (u != nullptr && u->InTempLevel()) {
    if (std::optional<bool> answer = u->ReadTemp(id, objType, cls, buffer, bufSize)) {
      errObj_ = NilObjId;
      return *answer;
    }
  }
  if (!IsValidId(id)) Error(ErrInvalidObjId);
  const std::uint8_t* at = CellPtr(id);
  const std::uint8_t* askedFrom = nullptr;  // memory of the object asked for ahead
  const std::uint8_t* askedTo = nullptr;
  if (static_cast<std::uint32_t>(bufSize) > CellSize - kHeadData) {
    // More than a head holds: asked for before the head is read, so that none of the lines waits
    // for the head to name the chain.
    askedFrom = at;
    askedTo = askedFrom + ObjectReadAhead(static_cast<std::size_t>(bufSize));
    PrefetchLines(askedFrom, static_cast<std::size_t>(askedTo - askedFrom));
  }
  // The head's checks, read in place (GetCell's view of it: the type without the mark bits).
  const std::uint8_t storedType = at[5] & kTypeMask;
  const std::uint8_t storedClass = at[6];
  if (u != nullptr && storedType == otPlaceholder) Error(ErrObjectDeleted);  // CheckUserHead
  if (!PlainAccess(storedType, storedClass, objType, cls) &&
      !CheckAccess(storedType, storedClass, objType, cls)) {
    Error(ErrAccessDenied);
  }
  if ((at[4] & cfContinuation) != 0) Error(ErrNotHeadCell);
  const std::uint32_t n =
      std::min<std::uint32_t>(StatedLength(at), static_cast<std::uint32_t>(bufSize));
  const std::uint32_t start = (at[4] & cfLongLength) != 0 ? kLongHeadData : kHeadData;
  if (n <= CellSize - start) {
    // All the caller asked for lies in the head (most records are that small): no chain.
    static_assert(CellSize - kHeadData <= 16);
    CopySmall(static_cast<std::uint8_t*>(buffer), at + start, n);
  } else {
    TQXBCell head = RawCell(id);
    head.SetType(storedType);
    CopyData(head, objType, static_cast<std::uint8_t*>(buffer), n, askedFrom, askedTo);
  }
  errObj_ = NilObjId;
  return true;
}

bool TQXB_ph::WriteObj(int user, TObjId id, std::uint8_t objType, std::uint8_t cls,
                       std::int32_t length, const void* data) {
  errObj_ = id;
  if (length < 0 || length > kMaxObjLength) Error(ErrObjectTooLarge);
  TqxbUserBase* u = FindUser(user);
  if (u != nullptr && u->InTempLevel()) {
    bool answer = u->WriteTemp(id, objType, cls, length, data);
    errObj_ = NilObjId;
    return answer;
  }
  // The cells the new data fills, asked for before the head is read.
  if (IsValidId(id)) PrefetchLines(CellPtr(id), ObjectReadAhead(static_cast<std::size_t>(length)));
  TQXBCell head = GetCell(id);
  CheckWritable();
  // Only a head cell of an object takes a write: never a free cell (the free list), the root,
  // or a continuation cell of another object.
  if (head.IsContinuation()) Error(ErrNotHeadCell);
  if (head.Type() < otDeleted) Error(ErrAccessDenied);
  const std::uint8_t storedType = head.Type();
  const std::uint8_t storedClass = head.Class();
  const std::uint32_t storedLength = HeadLength(head);
  if (u != nullptr) {
    CheckAccess(storedType, storedClass, objType, cls);
    CheckUserHead(head, TUserUse::Change);
  }
  // A foreign class in system mode passes: the write below replaces the class byte.

  const bool throughAncestor = storedType == otUserObject && cls != storedClass && classTable_ &&
                               classTable_->IsAncestor(cls, storedClass);
  if (throughAncestor && static_cast<std::uint32_t>(length) > storedLength) {
    Error(ErrLengthOverflow);
  }
  std::vector<std::uint8_t> old;
  const bool record = u != nullptr && u->RecordsUndo();
  if (record || throughAncestor) old = ReadAll(head);
  if (record) {
    u->RecordUndo(TUndoKind::Rewrite, id, storedType, storedClass,
                  static_cast<std::int32_t>(old.size()), old.data());
  }
  if (throughAncestor) {
    // The stored object keeps its type, class and length; its first bytes are replaced.
    if (length > 0) std::memcpy(old.data(), data, static_cast<std::size_t>(length));
    WriteChain(id, head, false, storedType, storedClass, storedLength, old.data());
  } else {
    WriteChain(id, head, false, objType, cls, static_cast<std::uint32_t>(length),
               static_cast<const std::uint8_t*>(data));
  }
  errObj_ = NilObjId;
  if (u != nullptr) u->SetChanged(true);
  return true;
}

bool TQXB_ph::CreateObj(int user, const void* data, std::uint8_t objType, std::uint8_t cls,
                        std::int32_t length, TObjId& id) {
  errObj_ = NilObjId;
  if (length < 0 || length > kMaxObjLength) Error(ErrObjectTooLarge);
  TqxbUserBase* u = FindUser(user);
  // The record types the kernel gives meaning to are made by the kernel alone.
  if (u != nullptr && IsKernelType(objType & kTypeMask)) Error(ErrAccessDenied);
  if (u != nullptr && u->InTempLevel()) return u->CreateTemp(data, objType, cls, length, id);
  // The head is taken without the root's FreeHead written: WriteChain writes it. The head is the
  // first cell written, so that a failure there changes nothing.
  TObjId head = TakeFreeCell(true);
  errObj_ = head;
  WriteChain(head, TQXBCell{}, true, objType, cls, static_cast<std::uint32_t>(length),
             static_cast<const std::uint8_t*>(data));
  id = head;
  if (u != nullptr) {
    if (u->RecordsUndo()) u->RecordUndo(TUndoKind::Creation, head, objType, cls, 0, nullptr);
    u->SetChanged(true);
  }
  errObj_ = NilObjId;
  return true;
}

bool TQXB_ph::DeleteObj(int user, TObjId id, std::uint8_t objType, std::uint8_t cls) {
  errObj_ = id;
  if (IsNilId(id)) Error(ErrInvalidObjId);
  TqxbUserBase* u = FindUser(user);
  if (u != nullptr && u->InTempLevel()) {
    bool answer = u->DeleteTemp(id, objType, cls);
    errObj_ = NilObjId;
    return answer;
  }
  TQXBCell head = GetCell(id);
  // The chain's cells, asked for while the checks below run.
  if (IsValidId(id)) PrefetchLines(CellPtr(id), ObjectReadAhead(HeadLength(head)));
  if (!CheckAccess(head.Type(), head.Class(), objType, cls)) Error(ErrAccessDenied);
  if (u != nullptr) CheckUserHead(head, TUserUse::Change);
  if (head.IsContinuation()) Error(ErrNotHeadCell);
  // A free cell (or the root) is on the free list: it is never deleted as an object.
  if (head.Type() < otDeleted) Error(ErrAccessDenied);
  CheckWritable();
  if (u != nullptr && u->RecordsUndo()) {
    std::vector<std::uint8_t> old = ReadAll(head);
    u->RecordUndo(TUndoKind::Deletion, id, head.Type(), head.Class(),
                  static_cast<std::int32_t>(old.size()), old.data());
  }
  // The chain is taken before the head lets go of it.
  const TObjId chain = head.Next();
  if ((mode_ & bmKeepDeleted) != 0) {
    head.SetType(otDeleted);
    head.SetNext(NilObjId);
    PutCell(id, head);
    ++delObjCount_;
  } else {
    FreeCell(id);
  }
  FreeChain(chain, objType);
  errObj_ = NilObjId;
  if (u != nullptr) u->SetChanged(true);
  return true;
}

void TQXB_ph::Describe(int user, TObjId id, std::uint8_t& objType, std::uint8_t& cls,
                       std::int32_t& length) {
  objType = 0;
  cls = 0;
  length = 0;
  if (!IsValidId(id)) {
    objType = otInvalid;
    return;
  }
  TqxbUserBase* u = FindUser(user);
  if (u != nullptr && u->InTempLevel() && u->DescribeTemp(id, objType, cls, length)) return;
  const std::uint8_t* cell = CellPtr(id);  // read in place
  if ((cell[4] & cfContinuation) != 0) return;
  const std::uint8_t type = cell[5] & kTypeMask;
  if (u != nullptr && type == otPlaceholder) {
    objType = otDeleted;  // another user's (or level's) object in the making: none for this one
    return;
  }
  objType = type;
  cls = objType == otDeleted ? 0 : cell[6];
  // A damaged head may name any length, even one past the range of the answer: none is longer
  // than every cell of the file could hold (below 2^31 even at the most pages).
  const std::uint64_t most =
      static_cast<std::uint64_t>(pageCount_) * CellsPerPage * (CellSize - kContData);
  length = static_cast<std::int32_t>(std::min<std::uint64_t>(StatedLength(cell), most));
}

bool TQXB_ph::ChangeUserDescr(int user, TObjId id, std::uint8_t cls) {
  if (IsNilId(id)) return false;
  errObj_ = id;
  TQXBCell cell = GetCell(id);
  TqxbUserBase* u = FindUser(user);
  if (u != nullptr && u->InTempLevel()) Error(ErrAccessDenied);
  // Only a live head: byte 6 of a free cell is its free-list link.
  if (cell.IsContinuation()) Error(ErrNotHeadCell);
  if (cell.Type() <= otDeleted || cell.Type() == otPlaceholder) Error(ErrAccessDenied);
  if (u != nullptr) CheckUserHead(cell, TUserUse::Change);
  CheckWritable();
  if (u != nullptr && u->RecordsUndo()) {
    u->RecordUndo(TUndoKind::ClassChange, id, cell.Type(), cell.Class(), 0, nullptr);
  }
  cell.SetClass(cls);
  PutCell(id, cell);
  errObj_ = NilObjId;
  return true;
}

// ---- marks -------------------------------------------------------------------------------------

bool TQXB_ph::MarkOperation(int user, TObjId id, std::uint8_t bits, TMarkOp op) {
  errObj_ = id;
  if ((mode_ & bmSystem) == 0) Error(ErrNotAllowed);
  TqxbUserBase* u = FindUser(user);
  if (u != nullptr && u->InTempLevel()) Error(ErrNotAllowed);
  if (!IsValidId(id)) Error(ErrInvalidObjId);
  bits &= kMarkMask;  // the record type bits are never touched
  TQXBCell cell = RawCell(id);
  bool answer = (cell.Type() & bits) != 0;
  if (op != TMarkOp::Test) {
    cell.SetType(op == TMarkOp::Set ? cell.Type() | bits : cell.Type() & ~bits);
    PutCell(id, cell);
  }
  errObj_ = NilObjId;
  return answer;
}

void TQXB_ph::MarkObj(int user, TObjId id, std::uint8_t bits) {
  MarkOperation(user, id, bits, TMarkOp::Set);
}

void TQXB_ph::UnMarkObj(int user, TObjId id, std::uint8_t bits) {
  MarkOperation(user, id, bits, TMarkOp::Clear);
}

bool TQXB_ph::IsMarked(int user, TObjId id, std::uint8_t bits) {
  return MarkOperation(user, id, bits, TMarkOp::Test);
}

}  // namespace kernel

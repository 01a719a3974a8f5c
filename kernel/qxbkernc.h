// The storage engine of the object store: one open database file (`TQXB_ph`).
// Kernel layer, above platform/. Owns the file, its mapping, the free-cell list, the undo file of
// page images, and the record operations on whole objects with their access checks. The users'
// temporary levels and undo steps plug in through TqxbUserBase; the class-ancestry table through
// TClassAncestry. Not thread-safe by itself: callers hold CriticalSection() around every call.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/critical_section.h"
#include "platform/file.h"
#include "platform/mapped_file.h"

namespace kernel {

// ---- Object ids --------------------------------------------------------------------------------

// Low 16 bits: page (1..65534); high 16 bits: cell in the page (1..1310). The id of an object is
// the address of its head cell and never changes while the object lives.
using TObjId = std::uint32_t;
inline constexpr TObjId NilObjId = 0;
inline constexpr TObjId EmptyObjId = 0;

constexpr TObjId MakeObjId(std::uint32_t page, std::uint32_t cell) {
  return (page & 0xFFFFu) + (cell & 0xFFFFu) * 65536u;
}
constexpr std::uint16_t PageOfId(TObjId id) { return static_cast<std::uint16_t>(id & 0xFFFFu); }
constexpr std::uint16_t CellOfId(TObjId id) { return static_cast<std::uint16_t>(id >> 16); }
// The kernel's nil test looks at the page half only.
constexpr bool IsNilId(TObjId id) { return PageOfId(id) == 0; }
// "(page,cell)", for example "(3,1310)".
std::string ObjIdToText(TObjId id);

// ---- File format -------------------------------------------------------------------------------
//
// File: a whole number of pages; page n (from 1) at bytes (n-1)*PageSize .. n*PageSize-1.
//
// Page:
//   offset size  meaning
//   0      2     page number, u16
//   2      1     page flags: pfUndoSaved, pfListed; Save clears the byte
//   3      15    reserved (zero in pages this engine writes, never read), except in page 1:
//                 bytes 3-10 the base's salt, given by CreateBase, KeepTo and CopyBaseFile (see
//                 the undo file)
//   18     25*c  cells 1..1310; cell c at 18 + 25*(c-1)
//
// Cell (25 bytes, integers little-endian):
//   offset size  head cell              continuation cell      free cell
//   0      4     Next id (nil at end)   Next                   nil
//   4      1     flags 0 or cfLong...   flags cfContinuation   0
//   5      1     type byte              type (object's type)   otFree
//   6      1     class byte             data                   6-9: next free cell id
//   7      2     length u16             data                   zero
//   9      16    data                   data                   zero
// With cfLongLength the length is u32 at 7-10 and the head holds 14 data bytes (11-24). The long
// form is used for lengths of 65536 and more. Continuation cells carry 19 data bytes (6-24). The
// unused tail of the last cell is zero.
//
// Type byte: bits 0-4 the record type (kTypeMask), bits 5-7 mark bits (kMarkMask).
//
// Root cell (page 1, cell 1), shaped as a free cell that is never on the free list:
//   0   4  SysObjId         id of the system object
//   4   1  flags            0
//   5   1  type             otFree
//   6   4  FreeHead         first cell of the free list, nil when empty
//   10  4  GOLIndex         id of the global-object list
//   14  4  PrjIndex         id of the project object
//   18  1  CodedFlags       bit 7: string fields are coded with the keyword
//   19  4  ProjectVerIndex  id of the project-version record
//   23  1  7, written at creation
//   24  1  reserved
//
// System object: type otSystem, class 0, 8 data bytes: u32 DelObjCount, then a reserved id (nil).
//
// Undo file: the base's name + UndoFileExt; PageSize slots. An older layout, still read but never
// applied (it names no base), is a sequence of page images only (each the image of one page as it
// was before its first change after the last save, its first two bytes the page number), possibly
// with commit records equal to the first image. This engine writes:
//   slot 0         header: the first kUndoHeaderBytes bytes hold
//                    0   2  0 (no page: tells the header from an image of the older layout)
//                    8   8  kUndoHeaderMagic
//                    16  8  generation: the records of this generation alone count
//                    24  8  UndoChecksum of bytes 0-23
//                    32  8  digest of the base's pages as the last save left them (their PageSumOf)
//                    40  4  pages the base held at that save
//                    48  8  the base's salt: bytes 3-10 of its page 1 (random, given by
//                           CreateBase, to each copy KeepTo writes and to each base CopyBaseFile
//                           makes; 0 or shared in bases of older builds)
//                    56  8  UndoChecksum of bytes 0-55; an older header has zeros at 32-63
//                           and names no base (never applied, as the older layout)
//   slots 1, 2 ..  page images of the generation (bytes 0-1 the page number, 1..65534), and
//                  commit records, each written before changed pages go into the base; the first
//                  kUndoHeaderBytes bytes hold
//                    0   2  0
//                    8   8  kUndoCommitMagic
//                    16  8  generation
//                    24  4  slots before it, after the header
//                    28  4  pages the base held at the last save (a roll-back cuts it back to them)
//                    32  8  UndoChecksum chained over the page images before it, in slot order
//                    40  8  UndoChecksum of bytes 0-39
// The images before a commit record (and the header) are made durable before it is written.
// A commit record whose checksums hold makes the images before it the way back to the last save.
// Its images are applied only to the base the header names: one whose saved pages (the images
// standing for the pages written since) do not give the header's digest is another file, and the
// undo file is set aside under kSetAsideUndoExt, never applied.
// Save ends by writing a header of the next generation in place, which voids every record; the
// slots are then written again from slot 1. See qxbkernc_save.cpp and qxbkernc_recovery.cpp for
// the whole protocol.

inline constexpr std::uint32_t PageSize = 32768;      // format
inline constexpr std::uint32_t PageHeaderSize = 18;   // format
inline constexpr std::uint32_t CellSize = 25;         // format
inline constexpr std::uint32_t CellsPerPage = 1310;   // format: 18 + 1310*25 = 32768
inline constexpr std::uint32_t MaxPageCount = 65534;  // format
inline constexpr TObjId RootObjId = 0x00010001;       // format: page 1, cell 1
inline constexpr std::string_view UndoFileExt = ".und";
// Appended to the undo file's name when it is set aside: it was not made for the file at its base's
// name.
inline constexpr std::string_view kSetAsideUndoExt = ".set-aside";
inline constexpr std::uint32_t kUndoHeaderBytes = 64;                    // format
inline constexpr std::uint64_t kUndoHeaderMagic = 0x324F444E55425851ull;  // format: "QXBUNDO2"
inline constexpr std::uint64_t kUndoCommitMagic = 0x54494D4D4F434251ull;  // format: "QBCOMMIT"
// An undo file kept after a save only up to this size; a longer one is cut back (32 MB).
inline constexpr std::int64_t kUndoKeptBytes = std::int64_t{32} << 20;

inline constexpr std::uint8_t pfUndoSaved = 0x01;  // page flags: before-image is in the undo file
inline constexpr std::uint8_t pfListed = 0x10;     // page flags: formatted or changed; never read

inline constexpr std::uint8_t cfLongLength = 0x80;    // head flags: u32 length at 7-10
inline constexpr std::uint8_t cfContinuation = 0x01;  // flags of a continuation cell

inline constexpr std::uint8_t kTypeMask = 31;    // record type bits of the type byte
inline constexpr std::uint8_t kMarkMask = 0xE0;  // mark bits of the type byte
inline constexpr std::int32_t kMaxObjLength = 0x7FFFFFFE;
inline constexpr std::uint32_t kLongLengthFrom = 65536;  // lengths from here use the long form
inline constexpr std::uint32_t kHeadData = 9;            // first data byte of a short head
inline constexpr std::uint32_t kLongHeadData = 11;       // first data byte of a long head
inline constexpr std::uint32_t kContData = 6;            // first data byte of a continuation
inline constexpr std::uint32_t kSysObjSize = 8;          // data bytes of the system object
inline constexpr std::uint8_t kRootByte23 = 7;           // root byte 23 of a created base

// Record types the kernel gives meaning to.
inline constexpr std::uint8_t otFree = 1;
inline constexpr std::uint8_t otDeleted = 2;
inline constexpr std::uint8_t otUserObject = 9;
inline constexpr std::uint8_t otSystem = 17;
inline constexpr std::uint8_t otExtObj = 19;
inline constexpr std::uint8_t otPlaceholder = 20;
inline constexpr std::uint8_t otInvalid = 23;  // never stored: the type of an invalid id

// Mode word: bits 0-15 a page count used with bmFixedPages.
inline constexpr std::uint32_t bmFixedPages = 0x01000000;
inline constexpr std::uint32_t bmNoRaise = 0x02000000;
inline constexpr std::uint32_t bmPageUndo = 0x08000000;
inline constexpr std::uint32_t bmKeepDeleted = 0x10000000;
inline constexpr std::uint32_t bmSystem = 0x20000000;
inline constexpr std::uint32_t bmReadOnly = 0x40000000;
inline constexpr std::uint32_t bmExclusive = 0x80000000;
inline constexpr std::uint32_t DefaultKernelMode = 0x18000000;

// Kernel error numbers.
inline constexpr int ErrTooManyPages = 52;
inline constexpr int ErrAccessDenied = 53;
inline constexpr int ErrInvalidObjId = 54;
inline constexpr int ErrNotAllowed = 55;
inline constexpr int ErrNotHeadCell = 56;
inline constexpr int ErrLengthOverflow = 57;
inline constexpr int ErrBrokenChain = 58;
inline constexpr int ErrObjectTooLarge = 59;
inline constexpr int ErrTempLevel = 60;
inline constexpr int ErrChainTooShort = 61;
inline constexpr int ErrObjectDeleted = 64;
inline constexpr int ErrWrongObjType = 71;
inline constexpr int ErrCannotOpen = 82;
inline constexpr int ErrReadOnly = 83;
inline constexpr int ErrBadFileSize = 84;
inline constexpr int ErrNoTemplate = 85;
inline constexpr int ErrBadFreeList = 86;

// Injection points of the system-call seam (platform::TSysCalls::Point).
inline constexpr std::string_view kPointAfterUndoAppend = "kernel.after-undo-append";
inline constexpr std::string_view kPointAfterCellWrite = "kernel.after-cell-write";
inline constexpr std::string_view kPointSaveAfterFlush = "kernel.save-after-flush";
inline constexpr std::string_view kPointAfterUndoSync = "kernel.after-undo-sync";
inline constexpr std::string_view kPointAfterPageWrite = "kernel.after-page-write";
inline constexpr std::string_view kPointAfterGrow = "kernel.after-grow";
// After a page write that made the base file longer (a page added since the last save).
inline constexpr std::string_view kPointAfterFileGrow = "kernel.after-file-grow";

// The cause a refused open leaves in errno when the base or its undo file is damaged (its size,
// free list or records, or an undo file that cannot be applied); a failed system call leaves its
// own errno.
inline constexpr int kDamagedFileCause = EUCLEAN;

// Per-page state of an open base (TQXB_ph::pageState_).
inline constexpr std::uint8_t kPageDirty = 1;    // held apart: differs from the file's page
inline constexpr std::uint8_t kPageTouched = 2;  // dirtied since the last save
inline constexpr std::uint8_t kPageImaged = 4;   // its before-image is in the undo file
inline constexpr std::uint8_t kPageKept = 8;     // held apart unchanged: equals the file's page
inline constexpr std::uint8_t kPageSeen = 16;    // met once while the kept list is compacted

// Changed pages held apart in memory before they are written out early (128 MB).
inline constexpr std::uint32_t kDefaultWriteOutBudget = 4096;

// The checksum of a page as a base holds it, its flags byte (which only this engine's writes
// change, and a roll-back clears) left out; never 0.
std::uint64_t PageSumOf(const std::uint8_t* page);
// The undo file of a base: its name with UndoFileExt appended.
std::string UndoFileName(const std::string& fileName);
// The checksum of the undo file's records: `n` bytes from `p`, chained on from `seed`.
std::uint64_t UndoChecksum(const std::uint8_t* p, std::size_t n, std::uint64_t seed);
// Whether the undo file `undoName` would roll its base back at the next open: it holds page images
// made durable by a commit record (or images of the older layout). False when there is none.
bool UndoFileRollsBack(const std::string& undoName);
// What the undo file beside a base is, as the next open of the base takes it.
enum class TUndoFileKind {
  None,        // none there, or one with nothing to roll back
  RollsBack,   // made for the file at its base's name: the next open rolls the base back to its
               // last save (a reader reads that save)
  Foreign,     // made for another file: never applied; a writable open sets it aside
  Unproven,    // of an older form that names no base: never applied; a writable open sets it aside
  Damaged,     // damaged: no open takes the base while it lies beside it
  NotAFile,    // a folder, a named pipe or another thing that is no file: no open takes the base
  Unreadable,  // it cannot be opened or read: no open takes the base
};
struct TUndoFileReport {
  TUndoFileKind kind = TUndoFileKind::None;
  std::string name;   // the undo file's name
  std::string words;  // what is wrong with it, in words that name it; empty for None and RollsBack
  int error = 0;      // errno of an open or read that failed, else 0
};
// Reads the undo file beside the base file `baseFile` as an open of the base would, and tells
// what that open would do with it. Changes nothing; never waits for a named pipe.
TUndoFileReport ExamineUndoFile(const std::string& baseFile);
// Copies the base file `from` (closed, or held by no writer) to `to` as a base of its own: page 1
// gets a salt of its own, so that no undo file made for `from` or its other copies is ever taken
// for the copy's. Written beside `to`, synced and renamed over it; nothing is left on failure.
// Answers 0 or the errno of the call that failed.
int CopyBaseFile(const std::string& from, const std::string& to);

// The identity of a base for a registry of open bases: its canonical path.
std::string BaseIdentity(const std::string& fileName);

// ---- Cells -------------------------------------------------------------------------------------

// One cell as 25 bytes, read and written by copy; no pointer into the view is kept.
struct TQXBCell {
  std::array<std::uint8_t, CellSize> bytes{};  // the cell as stored

  std::uint32_t U32(std::size_t at) const {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  }
  void SetU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::uint16_t U16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  void SetU16(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }

  TObjId Next() const { return U32(0); }
  void SetNext(TObjId id) { SetU32(0, id); }
  std::uint8_t Flags() const { return bytes[4]; }
  void SetFlags(std::uint8_t f) { bytes[4] = f; }
  std::uint8_t Type() const { return bytes[5]; }
  void SetType(std::uint8_t t) { bytes[5] = t; }
  std::uint8_t Class() const { return bytes[6]; }
  void SetClass(std::uint8_t c) { bytes[6] = c; }
  bool IsContinuation() const { return (bytes[4] & cfContinuation) != 0; }
  // Bytes 6-9 of a free cell.
  TObjId FreeLink() const { return U32(6); }
  void SetFreeLink(TObjId id) { SetU32(6, id); }
};

// The root cell's fields.
struct TQXBRoot : TQXBCell {
  TQXBRoot() = default;
  explicit TQXBRoot(const TQXBCell& cell) : TQXBCell(cell) {}
  TObjId SysObjId() const { return U32(0); }
  void SetSysObjId(TObjId id) { SetU32(0, id); }
  TObjId FreeHead() const { return U32(6); }
  void SetFreeHead(TObjId id) { SetU32(6, id); }
  TObjId GOLIndex() const { return U32(10); }
  void SetGOLIndex(TObjId id) { SetU32(10, id); }
  TObjId PrjIndex() const { return U32(14); }
  void SetPrjIndex(TObjId id) { SetU32(14, id); }
  std::uint8_t CodedFlags() const { return bytes[18]; }
  void SetCodedFlags(std::uint8_t f) { bytes[18] = f; }
  TObjId ProjectVerIndex() const { return U32(19); }
  void SetProjectVerIndex(TObjId id) { SetU32(19, id); }
};

// ---- Errors ------------------------------------------------------------------------------------

// The exception classes are the one hierarchy of the object store in the process; the core
// library names them too. Their type information is exported from the kernel library, so that a
// catch in a program matches a throw inside the library. Destructors are out of line: each class's
// type information lives in one object file.
#define QXB_API __attribute__((visibility("default")))

// Common root of the object store's exceptions.
class QXB_API TqxbExceptionBase : public std::runtime_error {
 public:
  explicit TqxbExceptionBase(const std::string& message) : std::runtime_error(message) {}
  ~TqxbExceptionBase() override;
};

// A database error. Message forms:
//   kernel:       "<FILE NAME>: qxb_Error <n> at (<page>,<cell>)", with its number and object
//   client layer: "Error number: <n>"
//   named:        a fixed text ("Invalid Mapping", "#0 detected", ...), number 0.
class QXB_API QXB_Error : public TqxbExceptionBase {
 public:
  QXB_Error(const std::string& message, int number = 0, TObjId obj = NilObjId)
      : TqxbExceptionBase(message), number_(number), obj_(obj) {}
  ~QXB_Error() override;
  int Number() const { return number_; }
  TObjId ObjId() const { return obj_; }

 private:
  int number_;  // 52..86, or 0
  TObjId obj_;  // the object the operation failed on
};

// A failure of the object store outside the numbered errors (keeping a copy).
class QXB_API TqxbException : public TqxbExceptionBase {
 public:
  using TqxbExceptionBase::TqxbExceptionBase;
  ~TqxbException() override;
};

// An external-object reference accessed as another type: "ExtObjReading".
class QXB_API TqxbExtObjException : public TqxbException {
 public:
  TqxbExtObjException() : TqxbException("ExtObjReading") {}
  explicit TqxbExtObjException(const std::string& message) : TqxbException(message) {}
  ~TqxbExtObjException() override;
};

// ---- Class ancestry ----------------------------------------------------------------------------

// Which classes are ancestors of which, for the access check of model objects (otUserObject).
// Filled from the base's system dictionary by the layer above.
class TClassAncestry {
 public:
  virtual ~TClassAncestry() = default;
  // True when class `ancestor` is an ancestor of class `cls`.
  virtual bool IsAncestor(std::uint8_t ancestor, std::uint8_t cls) const = 0;
};

// The ancestor set of one class: bit j set when class j is an ancestor.
using TClassInfo = std::bitset<256>;

// The table indexed by class number; entry 0 and the entries of classes without ancestors are
// empty, and classes past the end have no ancestors.
class TClassTable final : public TClassAncestry {
 public:
  std::vector<std::optional<TClassInfo>> entries;  // index: class number
  bool IsAncestor(std::uint8_t ancestor, std::uint8_t cls) const override;
};

// ---- Users -------------------------------------------------------------------------------------

// Kinds of undo records taken by the record operations.
enum class TUndoKind : std::uint8_t { Deletion = 1, Creation = 2, Rewrite = 3, ClassChange = 4 };

// The part of one user of a base that the record operations see. The defaults describe a user with
// no temporary level open and no undo step recording; the temporary levels and undo steps derive
// from it. The Temp methods are called only while InTempLevel() is true, with the arguments of the
// record operation; they raise through TQXB_ph::Error like the file side.
class TqxbUserBase {
 public:
  explicit TqxbUserBase(int number) : number_(number) {}
  virtual ~TqxbUserBase() = default;
  TqxbUserBase(const TqxbUserBase&) = delete;
  TqxbUserBase& operator=(const TqxbUserBase&) = delete;

  int Number() const { return number_; }
  // The change flag: set by every change the user makes, cleared by Save.
  bool Changed() const { return changed_; }
  void SetChanged(bool changed) { changed_ = changed; }

  virtual bool InTempLevel() const { return false; }
  virtual bool RecordsUndo() const { return false; }
  // An undo record. For Deletion and Rewrite `data` holds `length` bytes (the object before the
  // change); for Creation and ClassChange it is null and length 0.
  virtual void RecordUndo(TUndoKind kind, TObjId id, std::uint8_t objType, std::uint8_t cls,
                          std::int32_t length, const std::uint8_t* data) {}
  // The level's image answers; nullopt when the level holds no image of id (the file answers).
  virtual std::optional<bool> ReadTemp(TObjId id, std::uint8_t objType, std::uint8_t cls,
                                       void* buffer, std::int32_t bufSize) {
    return std::nullopt;
  }
  // False when the level holds no image of id (the file answers).
  virtual bool DescribeTemp(TObjId id, std::uint8_t& objType, std::uint8_t& cls,
                            std::int32_t& length) {
    return false;
  }
  virtual bool WriteTemp(TObjId id, std::uint8_t objType, std::uint8_t cls, std::int32_t length,
                         const void* data) {
    return false;
  }
  virtual bool CreateTemp(const void* data, std::uint8_t objType, std::uint8_t cls,
                          std::int32_t length, TObjId& id) {
    return false;
  }
  virtual bool DeleteTemp(TObjId id, std::uint8_t objType, std::uint8_t cls) { return false; }

 private:
  int number_;            // unique in the process
  bool changed_ = false;  // the change flag
};

// ---- The open base -----------------------------------------------------------------------------

// Buffers of one page for the pages an open base holds apart, carved from blocks of 2 MB that the
// system may back with huge pages (one fault and one translation entry per block). A buffer given
// back is kept for the next page; Trim frees the blocks beyond `keep` once no buffer is in use.
class TPagePool {
 public:
  TPagePool() = default;
  ~TPagePool();
  TPagePool(const TPagePool&) = delete;
  TPagePool& operator=(const TPagePool&) = delete;

  std::uint8_t* Take();  // uninitialised; std::bad_alloc when no memory is left
  void Give(std::uint8_t* page);
  void Trim(std::size_t keep);

 private:
  std::vector<void*> blocks_;        // owned, each kBlockPages pages
  std::vector<std::uint8_t*> free_;  // buffers not in use
};

// State of a TQXB_ph:
//
//   Closed --OpenFile--> Open --CloseFile--> Closed
//   Open --Save fails after clearing the page flags, RestoreFromUndo fails--> Broken
//   Broken --CloseFile--> Closed
//   Open --Save holds, its undo file cannot be made again--> Broken --the undo file made--> Open
//
// Broken is sticky read-only: reads work, every change gives error 83, Save answers false, and
// CloseFile keeps the undo file so that the next open rolls back to the last save. Only a base
// whose save held but could not make its next undo file (a full disk) tries to make it again at
// the next change or save, and goes on Open when it can.
enum class TBaseState { Closed, Open, Broken };

// Invariants (checked by CheckInvariants):
//   1. Between calls, the FreeHead in memory equals the root cell's FreeHead field.
//   2. Every cell of the free list is valid, of type otFree with flags 0 and Next nil; the list
//      ends in nil, has no cycle and never holds the root cell.
//   3. A page whose pfUndoSaved flag is set has its image as of the last save in the undo file;
//      the undo file holds at most one image per page, besides commit records.
//   4. Continuation cells have flags cfContinuation and their object's record type.
//   5. No pointer into a page outlives a call that may change a page (a changed page moves to its
//      copy held apart; once written out the copy is kept, equal to the file's page, until it is
//      changed again or its buffer is wanted, and the page is then read from the view again).
//   6. The base file holds the last save, except pages written out since, each of which has its
//      image before a durable commit record in the undo file, or lies past the saved pages.
//      A changed page is held apart (and in the dirty set) until it is written out; the view is
//      never written.
class TQXB_ph {
 public:
  // Nothing is opened. The name is kept as given and opened as given.
  TQXB_ph(std::string fileName, std::uint32_t mode);
  ~TQXB_ph();
  TQXB_ph(const TQXB_ph&) = delete;
  TQXB_ph& operator=(const TQXB_ph&) = delete;

  // -- open, close, save ---------------------------------------------------------------------
  // Opens, recovers from a leftover undo file, checks the free list. Never raises: false on any
  // failure (the last error number tells which, when it was a kernel error), with its cause in
  // errno and OpenCause(): the errno of the system call that failed (ENOSPC when the undo file
  // cannot be made on a full disk, EIO, EWOULDBLOCK when another opener holds the file, ...),
  // kDamagedFileCause when the base or its undo file is damaged. True at once when already open. A
  // read-only open that finds an undo file left by a crash applies it to copies of its own, so that
  // it reads the last save; the file and the undo file stay as they are for the writable open that
  // recovers the base (the open fails when the undo file cannot be read or names a page of 0 or
  // above 65534).
  bool OpenFile();
  // Never saves. Changes held in memory are dropped; when pages were written out since the last
  // save (or a save failed) the undo file stays, so that the next open rolls back to that save.
  // The undo file is removed only while its name still leads to the one this base holds open:
  // another program's base that took the name has an undo file of its own there. Never raises.
  void CloseFile();
  // Makes the current state the saved one: the undo file made durable with a commit record, the
  // changed pages written and the base synced, then the undo file's records voided in place. A
  // save with nothing changed since the last one writes nothing. A write the system refuses (a
  // full disk) leaves the base open with every change in memory and the file at the last save,
  // or at pages whose images the undo file holds durably: the save may be tried again. Any other
  // failure leaves it Broken with a last error number (83 when the failure had none of its own).
  // A base whose file changed under it (FileChange) is not written: false with errno ESTALE, the
  // base left open (KeepTo still copies it). An early write-out refuses such a file the same way.
  bool Save();
  // The last Save answered false after its changes were written and the base made durable, while
  // the undo file could be made to name neither that save nor the one before (its header's sync
  // failed twice and it could not be removed): the file may hold that save, and the next open
  // finds it or the one before. Cleared by the next Save.
  bool SaveUnsettled() const { return saveUnsettled_; }
  // Writes a copy of the current state, unsaved changes included, also of a Broken base. False on
  // a read-only base; raises TqxbException "QXBase keeping to <file>: error <code>" on an I/O
  // failure. Over a file rewritten by another writer the pages this base holds come from memory
  // and the others from the file where their content is still what this base left there; the copy
  // fails with ESTALE only when a page this base does not hold was changed or cut off.
  bool KeepTo(const std::string& fileName);
  // How the base's file stands against what this base last left in it: gone (its name names no
  // file), replaced (its name names another file with other bytes) or rewritten (changed by
  // another writer, or a page of another's taken in). A new time, the same bytes written again,
  // or another file holding the same bytes renamed into place (as copy and sync tools write) is
  // no change: the next write-out or save takes that file as the base's own. A change is told by
  // what another program cannot fake: the file's change time (never set back) and its identity
  // (device and inode), then its content. None while closed. Unreadable: the file could not be
  // read to tell (errno holds the read's error); that is no change by another program, and
  // nothing is written into the file on it.
  enum class TFileChange { None, Gone, Replaced, Rewritten, Unreadable };
  TFileChange FileChange() const;
  // The name a leftover undo file was set aside under by the last open, because it was not made
  // for the file at the base's name (it was neither applied nor deleted); empty when none.
  const std::string& SetAsideUndoFile() const { return setAsideUndo_; }
  // Creates a new base file (from a template, or of pageCount formatted pages), opens it, writes
  // the root and the system object, saves and closes. False on any failure.
  bool CreateBase(const std::string& fileName, const std::string& templateFile, int pageCount);
  // Rolls back to the last save from the undo file. After success the base goes on from the
  // saved state with an empty undo file; a failure leaves it Broken and keeps the undo file.
  bool RestoreFromUndo();

  // -- state ---------------------------------------------------------------------------------
  TBaseState State() const { return state_; }
  bool IsOpen() const { return state_ != TBaseState::Closed; }
  const std::string& FileName() const { return fileName_; }
  std::uint32_t Mode() const { return mode_; }
  // True when a change may be made: open (not Broken), mapped for writing, bmReadOnly clear.
  bool Writable() const;
  // True when the file was opened for writing (whatever the mode says now).
  bool OpenedForWriting() const {
    return file_.IsOpen() && file_.Access() == platform::TMapAccess::ReadWrite;
  }
  // bmReadOnly, bmFixedPages and bmPageUndo decide at open; switched later, bmPageUndo only stops
  // or resumes the writing of page images, and bmReadOnly only refuses changes.
  void SetMode(std::uint32_t mode) { mode_ = mode; }
  std::uint32_t PageCount() const { return pageCount_; }
  std::uint32_t FixedPageCount() const { return fixedPageCount_; }
  // Bytes of the base as the view holds it (pages in use, or pre-mapped pages); 0 when not open.
  std::int64_t FileSize() const;
  std::int32_t FileDate() const;  // DOS date-time remembered at open or save; -1 when not open
  bool Modified() const { return modified_; }
  // Changed pages are held in memory until Save; past `pages` of them they are written out early
  // (after the undo file is made durable). At least 1.
  void SetWriteOutBudget(std::uint32_t pages) {
    writeOutBudget_ = std::max<std::uint32_t>(pages, 1);
  }
  std::uint32_t DirtyPageCount() const { return static_cast<std::uint32_t>(dirty_.size()); }
  // Bytes of the page images and commit records written to the undo file since the last save
  // (or roll-back); 0 without an undo file.
  std::int64_t UndoRecordBytes() const { return undoSize_; }
  // The generation of the undo file's records; each save that wrote records voids them by
  // writing the header of the next one.
  std::uint64_t UndoGeneration() const { return undoGeneration_; }
  TObjId FreeHead() const { return freeHead_; }
  std::int32_t DelObjCount() const { return delObjCount_; }
  const std::string& KeyWord() const { return keyword_; }
  void SetKeyWord(std::string keyword) { keyword_ = std::move(keyword); }
  const std::string& LibPath() const { return libPath_; }
  void SetLibPath(std::string path) { libPath_ = std::move(path); }
  platform::TCriticalSection& CriticalSection() { return section_; }

  // The root cell through GetCell and PutCell (PutCell: undo image, error 83 when read-only).
  TQXBRoot ReadRoot() const;
  void WriteRoot(const TQXBRoot& root);

  // -- class ancestry (emptied by CloseFile) -------------------------------------------------
  void SetClassTable(std::unique_ptr<TClassAncestry> table) { classTable_ = std::move(table); }
  const TClassAncestry* ClassTable() const { return classTable_.get(); }

  // -- users ---------------------------------------------------------------------------------
  // Appends a user; answers its number, or -1 (the user is dropped) when the base is in
  // bmExclusive mode and already has a user.
  int AddUser(std::unique_ptr<TqxbUserBase> user);
  // Frees that user and answers how many are left.
  int RemoveUser(int user);
  TqxbUserBase* FindUser(int user) const;
  int UserCount() const { return static_cast<int>(users_.size()); }

  // -- errors --------------------------------------------------------------------------------
  // Raises QXB_Error for `code` (50 added to codes of 50 and below) at the error object.
  [[noreturn]] void Error(int code) const;
  void SetErrNo(int code) { lastErrNo_ = code; }
  // The errno-style cause of the last refused OpenFile (see there), 0 when it opened. The first
  // cause noted during an open is kept; NoteOpenCause answers false for the caller to pass on.
  int OpenCause() const { return openCause_; }
  bool NoteOpenCause(int cause) {
    if (openCause_ == 0) openCause_ = cause;
    return false;
  }
  void SetErrObj(TObjId id) { errObj_ = id; }
  int LastErrNo() const { return lastErrNo_; }
  TObjId ErrObj() const { return errObj_; }

  // -- cells ---------------------------------------------------------------------------------
  bool IsValidId(TObjId id) const {
    const std::uint32_t page = PageOfId(id), cell = CellOfId(id);
    return state_ != TBaseState::Closed && page >= 1 && page <= pageCount_ && cell >= 1 &&
           cell <= CellsPerPage;
  }
  // A copy of the cell, its type byte without the mark bits. Error 54 for an invalid id.
  TQXBCell GetCell(TObjId id) const;
  // Writes the cell into the page held apart; the page's before-image goes into the undo file when
  // the page is written out. Errors 83, 54.
  void PutCell(TObjId id, const TQXBCell& cell);
  // Takes the first cell of the free list (adding a page when it is empty). Errors 83, 54, 53, 52.
  TObjId AllocCell();
  // Pushes the cell on the front of the free list. Errors 83, 54, 53.
  void FreeCell(TObjId id);
  // Adds one page (a pre-mapped one, or by growing the file) and answers its first free cell.
  void AddPage(TObjId& firstFree);
  // Formats a page in memory: every cell free and linked to the next; bytes 3-17 untouched.
  static void InitPage(std::uint8_t* page, std::uint16_t pageNo, TObjId& firstFree);
  // Walks the free list. Broken outside system mode: error 86. In system mode: offers to empty
  // the list, and answers false either way.
  bool CheckFreeList();
  static std::uint32_t HeadLength(const TQXBCell& cell);
  // Debug check of the invariants above (1, 2, the image count of 3, and that every page in use
  // is held apart or in the file); true when they hold.
  bool CheckInvariants() const;

  // -- records -------------------------------------------------------------------------------
  // `user` is a user number of the base, or -1 (or an unknown number) for a direct operation.
  bool ReadObj(int user, TObjId id, std::uint8_t objType, std::uint8_t cls, void* buffer,
               std::int32_t bufSize);
  bool WriteObj(int user, TObjId id, std::uint8_t objType, std::uint8_t cls, std::int32_t length,
                const void* data);
  bool CreateObj(int user, const void* data, std::uint8_t objType, std::uint8_t cls,
                 std::int32_t length, TObjId& id);
  bool DeleteObj(int user, TObjId id, std::uint8_t objType, std::uint8_t cls);
  // Never raises: type otInvalid for an invalid id, 0 for a continuation cell. The length is
  // never negative: a damaged head's length past what the file's cells could hold is cut to that.
  static_assert(std::uint64_t{MaxPageCount} * CellsPerPage * (CellSize - kContData) <
                std::uint64_t{kMaxObjLength});
  void Describe(int user, TObjId id, std::uint8_t& objType, std::uint8_t& cls,
                std::int32_t& length);
  bool ChangeUserDescr(int user, TObjId id, std::uint8_t cls);
  // Marks (bits within kMarkMask) in system mode, outside temporary levels; never undone.
  void MarkObj(int user, TObjId id, std::uint8_t bits);
  void UnMarkObj(int user, TObjId id, std::uint8_t bits);
  bool IsMarked(int user, TObjId id, std::uint8_t bits);
  // The access check shared by every record operation and the temporary levels.
  bool CheckAccess(std::uint8_t storedType, std::uint8_t storedClass, std::uint8_t objType,
                   std::uint8_t cls);
  bool IsForeignClass(std::uint8_t storedType, std::uint8_t storedClass, std::uint8_t cls) const;
  // What a user's operation does with the record it reaches.
  enum class TUserUse { Read, Change };
  // The check of a head cell that a user (not a direct call) reaches in the file: a placeholder
  // belongs to the level of the user that made it, which answers from its image, so for anyone
  // else it is no object (64); the system object takes no change from a user (53).
  void CheckUserHead(const TQXBCell& head, TUserUse use) const;
  // Record types only the kernel makes: free, deleted, system, placeholder, invalid.
  static bool IsKernelType(std::uint8_t type);

 private:
  enum class TMarkOp { Set, Clear, Test };

  // The page as it stands: its copy held apart when it has one, else the view.
  const std::uint8_t* PagePtr(std::uint32_t page) const { return pages_[page]; }
  // The page as the file holds it, in the view.
  const std::uint8_t* ViewPage(std::uint32_t page) const {
    return file_.View() + static_cast<std::size_t>(page - 1) * PageSize;
  }
  const std::uint8_t* CellPtr(TObjId id) const {
    return PagePtr(PageOfId(id)) + PageHeaderSize +
           static_cast<std::size_t>(CellOfId(id) - 1) * CellSize;
  }
  // The page's copy held apart (made from the view, or zero for a page past the file), to be
  // changed. The page joins the dirty set.
  std::uint8_t* HeldPage(std::uint32_t page);
  // Every page without a copy of its own is read from the view again; the rest are dropped
  // (`dropHeld`) or kept.
  void PointPagesAtView(bool dropHeld);
  TQXBCell RawCell(TObjId id) const {  // with the mark bits
    TQXBCell cell;
    std::memcpy(cell.bytes.data(), CellPtr(id), CellSize);
    return cell;
  }
  void CheckWritable();  // error 83
  // A base left Broken by a save that held but could not make its next undo file: that file made
  // now, the base goes on Open. False (the error noted again) while it still cannot be made.
  bool RetakeUndoFile();
  // The page held apart and ready for a change, its flags set at its first change since the save
  // (its before-image waits for the write-out).
  std::uint8_t* WritablePage(std::uint32_t page);
  // Writes `n` bytes (n > 0) of an object of record type `type` into continuation cells taken from
  // the free list, as many of them at a time as it runs through consecutive cells of one page. The
  // first of them is the free list's head as it stands on entry (a page is added when the list is
  // empty); the root's FreeHead is left to the caller.
  void WriteContinuationRuns(std::uint8_t type, const std::uint8_t* data, std::uint32_t n);
  // Rewrites `n` bytes (n > 0) of an object of record type `type` over its old chain from
  // `oldNext` (cells of `oldType`), as many consecutive cells of a page at a time as the chain
  // runs through. Past the old chain's end the rest goes on through WriteContinuationRuns (the
  // answer is then true: cells were taken, the root's FreeHead is left to the caller). On return
  // `oldNext` is the part of the old chain left over, for the caller to free.
  bool RewriteChainRuns(TObjId& oldNext, std::uint8_t oldType, std::uint8_t type,
                        const std::uint8_t* data, std::uint32_t n);
  // Appends the before-images of the dirty saved pages that have none yet, read from the view
  // (which holds the saved page until it is written out), in gathered writes. Raises on an undo
  // file error.
  void WritePendingImages();
  // Writes the dirty pages into the base file, after the undo file's images are made durable and
  // followed by a commit record; their copies are then kept (see DropKeptCopies). Raises on a
  // failure.
  void WriteOut();
  // Held copies within the write-out budget, after a change, where no pointer into a page is held:
  // the changed pages are written out past the budget, else kept copies make room for them.
  // An early write-out whose write was refused (a full disk, an I/O error, a file changed by
  // another program) keeps the pages in memory and is tried again once as many more are held; the
  // change that called it stands, and Save tells the failure.
  void KeepWithinBudget() {
    if (dirty_.size() > std::max<std::size_t>(writeOutBudget_, writeOutRetryAt_)) {
      EarlyWriteOut();
    } else if (dirty_.size() + keptCount_ > writeOutBudget_) {
      DropKeptCopies(dirty_.size() < writeOutBudget_ ? writeOutBudget_ - dirty_.size() : 0);
    }
  }
  void EarlyWriteOut();
  // Kept copies (written out, unchanged since) go back to the pool, the oldest first, until at
  // most `keep` are left; their pages are read from the view again.
  void DropKeptCopies(std::size_t keep);
  void SyncUndoAndCommit();
  // The size and time of the base file as this base leaves it, taken after its own writes (also
  // after a failed one: what it left is this base's own).
  void NoteFileSeen() noexcept;
  // FileChange; without `thorough` a file whose size, modification time and change time are as
  // this base left them is taken as unchanged without reading it (the early write-out's look).
  // `copied`, when given, is set when the name leads to another file holding this base's bytes
  // (answered as None).
  TFileChange FileChangeBy(bool thorough, bool* copied = nullptr) const;
  // FileChangeBy, and a file of the same bytes found at the name taken as the base's own file
  // (TakeCopyAtName); one that cannot be taken (another opener holds it) counts as Replaced.
  TFileChange FileChangeTakingCopy(bool thorough);
  // The file now at the base's name, holding the same bytes as the base's own, opened, locked and
  // mapped in its place; the old file goes. False (nothing changed) when it cannot be opened or
  // locked or its bytes differ once it is locked.
  bool TakeCopyAtName();
  // Whether the undo file's name still leads to the undo file this base holds open.
  bool UndoNameIsOwn() const;
  // The checksum of each page of the file as this base left or found it (0: not known); `from`..`to`
  // are read from the file. Answers 0 or the errno of a read that failed.
  int NotePageSums(std::uint32_t from, std::uint32_t to);
  // After a write of pages `from`..`to` failed: the checksums of what it left there, read back (a
  // page the file ends inside or before counts as filled up with zeros), so that another program's
  // later change of those pages is still told. A page that cannot be read back stays not known.
  void NoteSumsLeftByAFailedWrite(std::uint32_t from, std::uint32_t to) noexcept;
  // Whether `file` holds the pages as this base left them (those whose sums are known, also
  // the pages past its own that failed writes left) and no more than its own writes made of its
  // size. Reads the file, not the view; a read that fails answers false with its errno in
  // `readError` (0 otherwise).
  bool FileContentIsOwn(const platform::TFile& file, std::int64_t size, int& readError) const;
  // The digest of the base's pages 1..pages as their sums stand (the saved state after a save).
  std::uint64_t DigestOfPages(std::uint32_t pages) const;
  // A view that met a part of the file cut off by another writer is mapped again.
  void MendView();
  // Writes the header of the next generation and makes it durable: every record goes. The header
  // names the base by `digest` of its `pages` pages.
  int VoidUndoRecords(std::uint64_t digest, std::uint32_t pages);
  // After VoidUndoRecords failed inside Save (the base durable), the header of the next
  // generation may reach the disk or not. The current generation's header is written back and
  // made durable: Back, the next open finds the last save. Failing that, the undo file is deleted
  // (only while its name leads to this base's own) and the folder synced: Dropped, the base is this
  // save. Failed when the undo file cannot be deleted. DroppedUnsynced when only the folder's sync
  // fails (its errno in `folderError`): with no power loss the base is this save, but a power loss
  // before the folder reaches the disk may bring the undo file back with either header; only a
  // folder synced later (a fresh undo file made durable under the name) settles it. Never raises.
  enum class TVoidSettled { Back, Failed, Dropped, DroppedUnsynced };
  TVoidSettled SettleFailedVoid(int& folderError) noexcept;
  void ForgetChanges();
  int MapView();
  [[noreturn]] void UndoFileError(int code);
  void WriteRootFreeHead();
  // After an error inside an operation that took or freed cells: the root's FreeHead is made to
  // follow the list in memory, when the base can still be written. Never raises.
  void SettleFreeHead() noexcept;
  // AllocCell without the root's FreeHead written: the caller writes it before it returns. Without
  // `clearLink` the cell is left as it was (free, linked on): the caller overwrites it next.
  TObjId TakeFreeCell(bool clearLink);
  void WriteSysObj();
  // The system object's data as memory holds it: the deleted count and the reserved id.
  void SysObjData(std::uint8_t (&data)[kSysObjSize]) const;
  void ReadSysObj(TObjId sysId);
  void OpenSteps();
  bool RecoverFile();
  // Renames a leftover undo file that was not made for the file at the base's name (`unproven`:
  // that cannot be shown to be made for it, an undo file of an older form), and tells the user;
  // false (with the open's cause) when it cannot be renamed.
  bool SetUndoFileAside(bool unproven);
  // A reader's recovery: the pages the undo file restores are held apart, the base's own file
  // untouched; `cutTo` gets the page count the recovery cuts the base back to (0: none).
  bool ServeRestoredPages(std::uint32_t& cutTo);
  bool RollBackInPlace();
  void ClearPageFlags(bool all);
  int CreateUndoFile();
  void ReleaseFile(bool keepUndo);
  bool MarkOperation(int user, TObjId id, std::uint8_t bits, TMarkOp op);
  // Copies n bytes of the object whose head is `head`; continuation cells must be of objType.
  // The caller may have asked for the memory from `askedFrom` to `askedTo` already (prefetched):
  // it is not asked for again.
  void CopyData(const TQXBCell& head, std::uint8_t objType, std::uint8_t* out, std::uint32_t n,
                const std::uint8_t* askedFrom = nullptr, const std::uint8_t* askedTo = nullptr);
  std::vector<std::uint8_t> ReadAll(const TQXBCell& head);
  // Writes an object at its head `id`: reuses the old chain in order (when not creating), frees
  // the surplus, allocates what is missing. A created head comes from TakeFreeCell: the root's
  // FreeHead is written here, once.
  void WriteChain(TObjId id, const TQXBCell& oldHead, bool create, std::uint8_t type,
                  std::uint8_t cls, std::uint32_t length, const std::uint8_t* data);
  void FreeChain(TObjId first, std::uint8_t type);

  platform::TCriticalSection section_;  // held by callers around each call
  std::string fileName_;                // as given; opened as given
  std::string displayName_;             // the file name as given, for error texts
  std::uint32_t mode_;                  // mode word
  TBaseState state_ = TBaseState::Closed;
  platform::TMappedFile file_;      // the base file and its view
  platform::TFile undo_;            // the undo file, open while the base is (bmPageUndo)
  std::int64_t undoSize_ = 0;       // bytes of whole records of this generation, after the header
  std::int64_t undoCommitted_ = 0;  // bytes of records durable and followed by a commit record
  std::uint64_t undoGeneration_ = 0;  // generation of the records being written
  bool undoHeaderWritten_ = false;    // the header of undoGeneration_ is in the undo file
  std::uint64_t undoChain_ = 0;       // UndoChecksum chained over this generation's images
  std::vector<std::uint8_t> commitRecord_;  // a commit record being written (kUndoHeaderBytes)
  std::uint32_t pageCount_ = 0;             // pages in use, 0..65534
  std::uint32_t savedPageCount_ = 0;        // pages the last save (or the open) holds
  std::uint32_t fixedPageCount_ = 0;        // pages mapped at open with bmFixedPages, else 0
  std::uint32_t filePages_ = 0;             // pages the base file holds
  std::vector<std::uint8_t> pageState_;     // per page: kPageDirty, kPageTouched
  std::vector<const std::uint8_t*> pages_;  // per page: where it stands (held copy or view)
  std::vector<std::uint8_t*> held_;         // per page: its copy held apart (from pool_), or null
  TPagePool pool_;                          // buffers of the pages held apart
  std::vector<std::uint32_t> dirty_;        // pages held apart and changed since written
  std::vector<std::uint32_t> touched_;      // pages dirtied since the last save
  // Pages whose copy is kept after a write-out, oldest first; an entry whose page has no
  // kPageKept any more is passed over.
  std::deque<std::uint32_t> kept_;
  std::size_t keptCount_ = 0;  // pages with kPageKept
  std::uint32_t writeOutBudget_ = kDefaultWriteOutBudget;  // dirty pages held before writing out
  std::size_t writeOutRetryAt_ = 0;  // after a refused early write-out: dirty pages to try again at
  TObjId freeHead_ = NilObjId;                             // first free cell (invariant 1)
  std::int32_t delObjCount_ = 0;                // deleted objects kept as otDeleted heads
  TObjId reservedId_ = NilObjId;                // second field of the system object, nil
  std::string keyword_;                         // memory only; the root holds the CodedFlags bit
  std::string libPath_;                         // stored, never read
  std::unique_ptr<TClassAncestry> classTable_;  // null: no class has ancestors
  bool modified_ = false;                       // a cell was written since the last open or save
  platform::TFileTime fileTime_;                // modification time remembered at open or save
  bool haveFileTime_ = false;                   // fileTime_ is set
  mutable std::int64_t seenSize_ = -1;          // bytes of the file after this base's last write
  mutable platform::TFileTime seenTime_;        // its modification time then
  mutable platform::TFileTime seenChange_;      // its change time (st_ctim) then
  mutable bool seenSettled_ = false;            // seenTime_ is past the clock tick of a write
  std::int64_t writtenEnd_ = 0;                 // furthest byte a write of this base reached
  std::vector<std::uint64_t> pageSums_;         // per page: PageSum of the file's page, 0 unknown
  std::uint64_t savedDigest_ = 0;               // DigestOfPages of the last save (the undo header)
  std::uint64_t savedSalt_ = 0;                 // the salt in the first page (the undo header)
  std::string setAsideUndo_;                    // a foreign undo file set aside by the open
  std::set<std::uint32_t> foreignPages_;        // pages copied apart as another program left them
  bool writeRefused_ = false;                   // a write of the save in hand was refused
  bool saveUnsettled_ = false;                  // SaveUnsettled
  mutable int lastErrNo_ = 0;                   // last kernel error number
  int openCause_ = 0;      // errno-style cause of the last refused open, 0: none
  int lostUndoError_ = 0;  // errno of the undo file that a save could not make again (Broken)
  TObjId errObj_ = NilObjId;                    // object of the operation in progress
  std::vector<std::unique_ptr<TqxbUserBase>> users_;  // users of the base
};

}  // namespace kernel

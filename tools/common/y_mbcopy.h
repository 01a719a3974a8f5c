// The table that maps each object id of a source base to the id of its copy, and the system-mode
// base of the store tools with the operations they add: its kernel handles, its cell and page
// counts found by probing ids, and the writing of the stored structure table. Tools layer,
// shared by both store tools.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/qxbsys.h"

namespace tools {

using core::TObjId;

// An id outside the pages or cells a remap table was made for: "List index out of bounds (%d)".
class TListIndexError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// The system-mode base of the store tools.
class TToolBase : public core::TSysQXBase {
 public:
  // The kernel base handle and user number; -1 and -1 when closed.
  void GetHandles(std::int32_t& base, std::int32_t& user) const;
  // Cells per page: the last cell of page 1 whose id is valid; probed once, then cached.
  std::int32_t CellCount();
  // Pages: the last page whose cell 1 is a valid id; probed at every call.
  std::int32_t PageCount();
  // A new record (type 15, class byte 0) holding `buf`, entered as the project-version record.
  // TRangeError (tools/common/prjtypes.h) for a table of 65536 bytes or more, which its 16-bit
  // length cannot hold.
  void StoreStructTable(std::span<const std::uint8_t> buf);

 private:
  std::int32_t cachedCellCount_ = -1;  // -1 until probed
  std::int32_t lastPageCount_ = -1;    // the last probe's answer
};

// Source id -> id of its copy. Sparse: a page block is made at the first id stored for its page.
//
// Invariants:
//   1. Pages holds PageCount + 1 slots; each page block CellCount + 1 slots.
//   2. GetRef answers the id last given to PutRef for that id, nil for ids never stored and for
//      the nil id.
class TIdxSpaceRef {
 public:
  // CellCount and PageCount of `base` when the table is made.
  explicit TIdxSpaceRef(TToolBase& base);
  TIdxSpaceRef(std::int32_t pageCount, std::int32_t cellCount);

  void PutRef(TObjId oldId, TObjId newId);
  TObjId GetRef(TObjId oldId) const;

  std::int32_t PageCount() const { return pageCount_; }
  std::int32_t CellCount() const { return cellCount_; }
  std::size_t PageSlots() const { return pages_.size(); }

 private:
  using TPageRef = std::vector<TObjId>;  // cell -> new id; nil for an empty slot
  void Check(std::uint32_t page, std::uint32_t cell) const;

  std::int32_t pageCount_;                          // pages of the base when made
  std::int32_t cellCount_;                          // cells per page when made
  std::vector<std::unique_ptr<TPageRef>> pages_;    // page -> block; null until used
};

}  // namespace tools

// Remap tables and the store tools' system-mode base.
#include "tools/common/y_mbcopy.h"

#include "kernel/qxbkernl.h"
#include "tools/common/prjtypes.h"

namespace tools {

void TToolBase::GetHandles(std::int32_t& base, std::int32_t& user) const {
  base = BaseHandle();
  user = UserNumber();
}

std::int32_t TToolBase::CellCount() {
  if (cachedCellCount_ > 0) return cachedCellCount_;
  std::int32_t count = 0;
  for (std::uint32_t c = 1; c < 0xFFFFu; ++c) {
    if ((GetObjType(kernel::MakeObjId(1, c)) & 0x1F) == core::otInvalid) break;
    count = static_cast<std::int32_t>(c);
  }
  cachedCellCount_ = count;
  return count;
}

std::int32_t TToolBase::PageCount() {
  std::int32_t count = 0;
  for (std::uint32_t p = 1; p < 0xFFFFu; ++p) {
    if ((GetObjType(kernel::MakeObjId(p, 1)) & 0x1F) == core::otInvalid) break;
    count = static_cast<std::int32_t>(p);
  }
  lastPageCount_ = count;
  return count;
}

void TToolBase::StoreStructTable(std::span<const std::uint8_t> buf) {
  if (buf.size() > 0xFFFFu) throw TRangeError("Structure table too large");
  TObjId id = core::NilObjId;
  CreateObj(buf.data(), core::otAMemo, 0, static_cast<std::int32_t>(buf.size()), id);
  ::SetProjectVerIndex(BaseHandle(), UserNumber(), id);
}

TIdxSpaceRef::TIdxSpaceRef(TToolBase& base) : TIdxSpaceRef(base.PageCount(), base.CellCount()) {}

TIdxSpaceRef::TIdxSpaceRef(std::int32_t pageCount, std::int32_t cellCount)
    : pageCount_(pageCount), cellCount_(cellCount) {
  pages_.resize(static_cast<std::size_t>(pageCount) + 1);
}

void TIdxSpaceRef::Check(std::uint32_t page, std::uint32_t cell) const {
  if (page >= pages_.size()) {
    throw TListIndexError("List index out of bounds (" + std::to_string(page) + ")");
  }
  if (cell > static_cast<std::uint32_t>(cellCount_)) {
    throw TListIndexError("List index out of bounds (" + std::to_string(cell) + ")");
  }
}

void TIdxSpaceRef::PutRef(TObjId oldId, TObjId newId) {
  const std::uint32_t page = oldId & 0xFFFFu;
  const std::uint32_t cell = oldId >> 16;
  Check(page, cell);
  std::unique_ptr<TPageRef>& p = pages_[page];
  if (!p) p = std::make_unique<TPageRef>(static_cast<std::size_t>(cellCount_) + 1, core::NilObjId);
  (*p)[cell] = newId;
}

TObjId TIdxSpaceRef::GetRef(TObjId oldId) const {
  const std::uint32_t page = oldId & 0xFFFFu;
  if (page == 0) return core::NilObjId;
  const std::uint32_t cell = oldId >> 16;
  Check(page, cell);
  const std::unique_ptr<TPageRef>& p = pages_[page];
  return p ? (*p)[cell] : core::NilObjId;
}

}  // namespace tools

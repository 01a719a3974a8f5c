// The open-database object's global-object list and the stored lists it is made of: finding and
// registering names under the base lock, appending to a list and deleting a list with its items.
// Core layer (unit qxBase). Works on the stored forms of list headers, list nodes, global-object
// entries and short strings (layouts in qxbase.h), in the same order of writes as the list
// classes, so that lists written here and there are the same.
#include <array>
#include <exception>

#include "core/qxbase.h"
#include "core/qxbase_impl.h"
#include "kernel/qxbkernl.h"

namespace core {

using namespace qxbase_impl;

namespace {

// Holds the base lock for one scope, so that two users of one base in one process see a
// consistent list. Unlocking never raises.
class TBaseLockScope {
 public:
  TBaseLockScope(std::int32_t base, std::int32_t user) : base_(base), user_(user) {
    ::LockQXBase(base_, user_);
  }
  ~TBaseLockScope() { ::UnLockQXBase(base_, user_); }
  TBaseLockScope(const TBaseLockScope&) = delete;
  TBaseLockScope& operator=(const TBaseLockScope&) = delete;

 private:
  std::int32_t base_;  // base handle
  std::int32_t user_;  // the lock owner
};

struct TNode {
  TObjId prev = NilObjId;                         // previous node; nil at the first
  TObjId item = NilObjId;                         // the item's record
  TObjId next = NilObjId;                         // next node; nil at the last
  std::array<std::uint8_t, 4> markAndReserved{};  // Mark byte and three reserved bytes, kept
};

}  // namespace

// ---- Stored lists ------------------------------------------------------------------------------

TQXBase::TListHeader TQXBase::LoadListHeader(TObjId listId) {
  if (IsNilObjId(listId)) Error(kErrNilId);
  std::array<std::uint8_t, kListHeaderSize> buf{};
  ReadObj(listId, otList, 0, buf.data(), kListHeaderSize);
  TListHeader h;
  h.firstNode = GetU32(&buf[0]);
  h.lastNode = GetU32(&buf[4]);
  h.lastAddedId = GetU32(&buf[8]);
  h.count = buf[12] | (buf[13] << 8);
  return h;
}

void TQXBase::WriteListHeader(TObjId listId, const TListHeader& h) {
  std::array<std::uint8_t, kListHeaderSize> buf{};
  PutU32(&buf[0], h.firstNode);
  PutU32(&buf[4], h.lastNode);
  PutU32(&buf[8], h.lastAddedId);
  buf[12] = static_cast<std::uint8_t>(h.count);
  buf[13] = static_cast<std::uint8_t>(h.count >> 8);
  WriteObj(listId, otList, 0, kListHeaderSize, buf.data());
}

namespace {

TNode LoadNode(TQXBase& base, TObjId id) {
  std::array<std::uint8_t, kListNodeSize> buf{};
  base.ReadObj(id, otListNode, 0, buf.data(), kListNodeSize);
  TNode n;
  n.prev = GetU32(&buf[0]);
  n.item = GetU32(&buf[4]);
  n.next = GetU32(&buf[8]);
  std::copy(buf.begin() + 12, buf.end(), n.markAndReserved.begin());
  return n;
}

std::array<std::uint8_t, kListNodeSize> PackNode(const TNode& n) {
  std::array<std::uint8_t, kListNodeSize> buf{};
  PutU32(&buf[0], n.prev);
  PutU32(&buf[4], n.item);
  PutU32(&buf[8], n.next);
  std::copy(n.markAndReserved.begin(), n.markAndReserved.end(), buf.begin() + 12);
  return buf;
}

}  // namespace

// The new node is made first, then the old last node is linked to it, then the header is written.
void TQXBase::AppendListItem(TObjId listId, TListHeader& h, TObjId itemId) {
  if (h.count >= kMaxListCount) Error(kErrListIndex);
  TNode node;
  node.prev = h.lastNode;
  node.item = itemId;
  TObjId nodeId = NilObjId;
  const auto packed = PackNode(node);
  CreateObj(packed.data(), otListNode, 0, kListNodeSize, nodeId);
  if (IsObjId(h.lastNode)) {
    TNode last = LoadNode(*this, h.lastNode);
    last.next = nodeId;
    const auto lastPacked = PackNode(last);
    WriteObj(h.lastNode, otListNode, 0, kListNodeSize, lastPacked.data());
  }
  h.lastNode = nodeId;
  if (IsNilObjId(h.firstNode)) h.firstNode = nodeId;
  ++h.count;
  h.lastAddedId = itemId;
  WriteListHeader(listId, h);
}

// Each node is read before its item and then the node itself are deleted; the emptied header is
// written, then deleted.
void TQXBase::DeleteListAndItems(TObjId listId) {
  TListHeader h = LoadListHeader(listId);
  TObjId nodeId = h.firstNode;
  while (IsObjId(nodeId)) {
    const TNode node = LoadNode(*this, nodeId);
    DeleteObject(node.item);
    DeleteObj(nodeId, otListNode, 0);
    nodeId = node.next;
  }
  WriteListHeader(listId, TListHeader{});
  DeleteObj(listId, otList, 0);
}

// ---- Short strings ------------------------------------------------------------------------------
//
// A length byte, then the characters; in a coded base the characters (not the length byte) are
// coded with the keyword.

std::string TQXBase::LoadShortString(TObjId id) {
  std::array<std::uint8_t, kMaxShortString + 1> buf{};
  ReadObj(id, otChStr, 0, buf.data(), static_cast<std::int32_t>(buf.size()));
  std::string value(reinterpret_cast<const char*>(&buf[1]), buf[0]);
  return HasCodedStrings() ? DecodeShortStr(value, keyWord_) : value;
}

TObjId TQXBase::InsertShortString(std::string_view value) {
  value = value.substr(0, kMaxShortString);
  const std::string stored =
      HasCodedStrings() ? EncodeShortStr(value, keyWord_) : std::string(value);
  std::string record(1, static_cast<char>(stored.size()));
  record += stored;
  TObjId id = NilObjId;
  CreateObj(record.data(), otChStr, 0, static_cast<std::int32_t>(record.size()), id);
  return id;
}

// ---- Global objects -----------------------------------------------------------------------------

bool TQXBase::FindGlobalObject(std::string_view name, TObjId& id) {
  id = NilObjId;
  TBaseLockScope lock(base_, user_);
  const TListHeader h = LoadListHeader(::GetGOLindex(base_, user_));
  TObjId nodeId = h.firstNode;
  for (std::int32_t i = 0; i < h.count && IsObjId(nodeId); ++i) {
    const TNode node = LoadNode(*this, nodeId);
    std::array<std::uint8_t, kGOSize> entry{};
    ReadObj(node.item, otGO, 0, entry.data(), kGOSize);
    if (LoadShortString(GetU32(&entry[0])) == name) {
      id = GetU32(&entry[4]);
      break;
    }
    nodeId = node.next;
  }
  return IsObjId(id);
}

// The entry's name record is made first, then the entry, then the entry is appended.
bool TQXBase::RegisterGlobalObject(std::string_view name, TObjId id) {
  try {
    TBaseLockScope lock(base_, user_);
    const TObjId listId = ::GetGOLindex(base_, user_);
    TListHeader h = LoadListHeader(listId);
    if (h.count >= kMaxListCount) Error(kErrListIndex);
    std::array<std::uint8_t, kGOSize> entry{};
    PutU32(&entry[0], InsertShortString(name));
    PutU32(&entry[4], id);
    TObjId entryId = NilObjId;
    if (!CreateObj(entry.data(), otGO, 0, kGOSize, entryId)) return false;
    AppendListItem(listId, h, entryId);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace core

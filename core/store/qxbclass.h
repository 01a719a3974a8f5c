// Persistent values, lists, global-object entries and external-object records of the object store:
// the classes that hold one stored scalar each, the doubly linked stored list with its cursor and
// the process-wide list-ownership mode, and two routines over in-memory object lists.
// Core library (unit qxbClass), above the open-database object (core/store/qxbase.h), through which
// every record here is read and written. Record type codes are in core/qxbase.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/qx_obj.h"
#include "core/util/qx_value_variant.h"
#include "core/store/qxbase.h"

namespace core {

// ---- Stored values ------------------------------------------------------------------------------
//
// Records (little-endian; the class byte is 0). In a base with coded strings the text passes
// through the keyed coders of core/store/qxbmisc.h with the base keyword as key; objects in memory always
// hold plain text.
//
//   type  class         bytes                          coded part
//   3     TqxbChStr     L (u8, 0..255), L characters   the characters (EncodeShortStr)
//   5     TqxbDate      L (u8, 0..10), L characters    the characters (EncodeShortStr)
//   6     TqxbSMemo     lines joined by CR LF, #0      the whole record (EncodeBlock)
//   15    TqxbAMemo     data bytes, then a kind byte   the whole record (EncodeBlock)
//   21    TqxbString    characters, then #0            the characters (EncodeLongStr)
//   22    TqxbBLOB      no record is read or written
//
// Kinds of a type-15 block (its last byte), format:
inline constexpr std::uint8_t kMemoPlain = 0;     // plain bytes
inline constexpr std::uint8_t kMemoPolyline = 3;  // TqxbPolyline: N x (i32 X, i32 Y)
inline constexpr std::uint8_t kMemoIcon = 4;      // TqxbIcon: an icon file image
inline constexpr std::uint8_t kMemoTypeDef = 6;   // a type definition

inline constexpr std::size_t kMaxShortStr = 255;  // characters of a short string
inline constexpr std::size_t kMaxDateStr = 10;    // characters of a date text, "dd.mm.yyyy"

// A short string (type 3).
class TqxbChStr : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbChStr(TQXBase* base);

  void Clear() override;                      // id nil, Value empty
  void CopyTo(TQXBObj& dest) const override;  // dest.Value := Value
  void Load() override;                       // nothing for a nil id
  void Store() override;                      // nothing for a nil id
  void Insert() override;                     // a new record; the id is set
  void Delete() override;  // Value empty, then the record deleted (kernel error for a nil id)

  const std::string& Value() const { return value_; }
  // Cut to 255 characters.
  void SetValue(std::string_view value);

 protected:
  TqxbChStr(TQXBase* base, std::uint8_t recordType, std::size_t maxLength);

 private:
  std::uint8_t recordType_;  // otChStr, or otDate for the date class
  std::size_t maxLength_;    // characters kept: 255, or 10 for dates
  std::string value_;        // the plain text
};

// A date text "dd.mm.yyyy" (type 5): a short string of at most 10 characters; a longer stored
// text loads as its first 10.
class TqxbDate : public TqxbChStr {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbDate(TQXBase* base);

  // DateStrToDateTime of Value; an empty text gives day zero (30.12.1899). Raises EConvertError
  // for a text that is no date.
  TDateTime AsDateTime() const;
};

// A long string (type 21). A Value holding #0 loads back cut at the #0.
class TqxbString : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbString(TQXBase* base);

  void Clear() override;
  void CopyTo(TQXBObj& dest) const override;
  void Load() override;   // nothing for a nil id
  void Store() override;  // nothing for a nil id
  void Insert() override;
  void Delete() override;  // Value empty, then the record deleted

  std::string Value;  // the plain text
};

// Text lines (type 6).
class TqxbSMemo : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbSMemo(TQXBase* base);

  void Clear() override;                      // id nil, no lines
  void CopyTo(TQXBObj& dest) const override;  // dest's lines := these lines
  void Load() override;                       // nothing for a nil id
  // Nothing for a nil id; Error(71) when the stored record is not type 6; QXB_Error "#0
  // detected" for a line holding #0. Both before anything is written.
  void Store() override;
  void Insert() override;  // "#0 detected" as Store
  void Delete() override;  // the record deleted when the id is not nil; the lines stay

  std::vector<std::string> Lines;  // the plain lines
};

// A byte block with its kind (type 15).
//
// Invariants:
//   1. The block holds at least one byte: GetSize() data bytes, then the kind slot.
//   2. In memory the block is plain, also in a base with coded strings.
// The kind slot takes Kind when the block is stored or inserted and gives Kind when it is loaded.
class TqxbAMemo : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbAMemo(TQXBase* base);

  void Clear() override;  // id nil, a new empty block (kind slot 0); Kind kept
  // dest gets a block of the same size, all bytes copied, and the same Kind.
  void CopyTo(TQXBObj& dest) const override;
  void Load() override;    // Error(76) for a nil id
  void Store() override;   // Error(76) for a nil id
  void Insert() override;  // a new record; the id is set
  void Delete() override;  // Error(76) for a nil id; then the id is nil

  // Data length in bytes (the block's size less the kind slot).
  std::int32_t GetSize() const { return static_cast<std::int32_t>(block_.size()) - 1; }
  std::uint8_t* GetData() { return block_.data(); }
  const std::uint8_t* GetData() const { return block_.data(); }
  std::span<const std::uint8_t> Data() const { return {block_.data(), block_.size() - 1}; }
  // A new zero-filled block of len data bytes (the old contents are dropped); its start. A
  // negative len counts as 0.
  std::uint8_t* SetSize(std::int32_t len);
  // The data := bytes.
  void SetData(std::span<const std::uint8_t> bytes);
  // The whole file becomes the data. EInOutError when it cannot be read.
  void LoadFromFile(const std::string& fileName);
  // The file is created or emptied and receives the data (without the kind slot), so that
  // LoadFromFile gives the same data back. EInOutError when it cannot be written.
  void SaveToFile(const std::string& fileName) const;

  std::uint8_t Kind() const { return kind_; }
  void SetKind(std::uint8_t kind) { kind_ = kind; }

 private:
  std::uint8_t kind_ = kMemoPlain;   // kind byte written into the slot
  std::vector<std::uint8_t> block_;  // data bytes, then the kind slot; never empty
};

// An icon (type 15, kind 4). The data are the bytes of an icon file image; the window layer turns
// them into a picture in memory. No picture is held here.
class TqxbIcon : public TqxbAMemo {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbIcon(TQXBase* base);

  void Load() override;    // nothing for a nil id
  void Store() override;   // Kind 4; Insert for a nil id
  void Insert() override;  // Kind 4

  // True when the block holds icon bytes.
  bool HasIcon() const { return GetSize() > 0; }
  // When the file is not in use by anyone (FileNotInUse), its bytes replace the icon; otherwise
  // nothing changes. EInOutError when the file cannot be read.
  void LoadIconFile(const std::string& fileName);
};

// A polyline (type 15, kind 3): N points, each two little-endian 32-bit integers X then Y.
class TqxbPolyline : public TqxbAMemo {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbPolyline(TQXBase* base);

  void Store() override;  // Kind 3; Insert for a nil id

  // A [1..N, 1..2] array of integers, N = data length div 8: [i,1] is X, [i,2] is Y of point i.
  TVarArray GetPoints() const;
  // Kind 3; N := the high bound of the first dimension (the array is taken to start at 1); each
  // point's two elements converted to integers. EVariantError for an array that is not two-
  // dimensional or whose elements are not integers.
  void SetPoints(const TVarArray& points);
};

// No stored contents (type 22): loading, storing, inserting and deleting do nothing.
class TqxbBLOB : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbBLOB(TQXBase* base) : TQXBObj(base) {}
  void Delete() override {}
};

// ---- Stored lists
// --------------------------------------------------------------------------------
//
// A list is a header record and a doubly linked chain of node records, each naming one item
// record. Every change writes the nodes it touches and the header at once. Layout (format):
//
//   header (type 7, 14 bytes)   offset  width  field
//                               0       4      FirstNode   node of the first item; nil when empty
//                               4       4      LastNode    node of the last item; nil when empty
//                               8       4      LastAddedId item most recently added; nil when none
//                               12      2      Count       items, u16
//   node (type 8, 16 bytes)     0       4      PrevNode    nil at the first node
//                               4       4      ItemId      the item's record
//                               8       4      NextNode    nil at the last node
//                               12      1      Mark        0, or 1 after MarkCurrentItem
//                               13      3      reserved    0 in new nodes, kept as read
//
// Record types an item may have for LastAddedId to survive a header load.
inline constexpr std::uint8_t kValidObjTypes[] = {3, 4, 5, 6, 7, 9, 15, 18, 19};
bool IsValidObjType(std::uint8_t type);

// CopyItemsTo between two bases with the ownership mode off.
inline constexpr std::string_view kMsgCrossBaseShared =
    "List items are copied into another base only with the ownership mode on";

// The two records of a list as stored, packed and unpacked here only (layouts above).
struct TListNodeRecord {
  using TBytes = std::array<std::uint8_t, kListNodeSize>;
  TObjId prev = NilObjId;                  // previous node; nil at the first
  TObjId item = NilObjId;                  // the item's record
  TObjId next = NilObjId;                  // next node; nil at the last
  std::uint8_t mark = 0;                   // 0 or 1
  std::array<std::uint8_t, 3> reserved{};  // written as 0 by new nodes, else kept as read

  static TListNodeRecord Unpack(const TBytes& buf);
  TBytes Pack() const;
};

struct TListHeaderRecord {
  using TBytes = std::array<std::uint8_t, kListHeaderSize>;
  TObjId first = NilObjId;      // first node
  TObjId last = NilObjId;       // last node
  TObjId lastAdded = NilObjId;  // item most recently added or inserted
  std::uint16_t count = 0;      // items

  static TListHeaderRecord Unpack(const TBytes& buf);
  TBytes Pack() const;
};

// One node record (type 8).
class TListNode : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TListNode(TQXBase* base);

  void Load() override;    // nil id: all fields nil, nothing read
  void Store() override;   // nothing for a nil id
  void Insert() override;  // a new record; the id is set
  void Delete() override;  // the record deleted; the fields nil

  TObjId PrevNode = NilObjId;            // previous node; nil at the first
  TObjId ItemId = NilObjId;              // the item's record
  TObjId NextNode = NilObjId;            // next node; nil at the last
  std::uint8_t Mark = 0;                 // 0 or 1
  std::uint8_t Reserved[3] = {0, 0, 0};  // kept as read
};

// A stored list of items with an in-memory cursor.
//
// The cursor (CurrentNode, ItemIndex) lives in memory only. ItemIndex is the 1-based position of
// the item under the cursor, 0 before the first. It starts before the first item after Load,
// Clear and Reset; adding leaves it on the new item, RemoveCurrentItem on the item before (so a
// NextItem loop that removes the current item goes on with the one after it), IndexOfItem leaves
// it alone.
//
// Items are passed as persistent objects; an item without an id is inserted first. A list holds
// at most 65535 items: adding to a full list raises Error(74) before anything is written. Each
// change runs as one client operation on its base's gate (core/store/client_gate.h), so that an
// autosave copy never holds half of it.
//
// Ownership mode (process-wide, off at start, one thread at a time): on, deleting a list deletes
// its items, and a copy of a list is a new empty list; off, deleting a list leaves its items, and
// a copy of a list is a new chain of nodes naming the same items, independent of the source.
//
// Invariants:
//   1. 0 <= ItemIndex <= Count <= 65535; CurrentNode is nil exactly when ItemIndex is 0.
//   2. FirstNode and LastNode are both nil exactly when Count is 0.
//   3. The stored header of a list with an id equals FirstNode, LastNode, LastAddedId and Count
//      after every operation.
//   4. Walking NextNode from FirstNode and PrevNode from LastNode meet Count nodes each, in
//      opposite orders.
class TqxbList : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbList(TQXBase* base);

  void Clear() override;  // id nil, all fields nil, Count and ItemIndex 0 (nothing is written)
  // Mode on: dest becomes an empty list without an id (Clear). Mode off: dest's own nodes (if
  // any) are deleted and it gets a new node chain, on its base, naming the same items in the same
  // order, with the same LastAddedId and cursor position; a dest with an id has its header
  // written.
  void CopyTo(TQXBObj& dest) const override;
  void Load() override;    // Error(76) for a nil id; the cursor before the first
  void Store() override;   // nothing: every change has written the header
  void Insert() override;  // a new header record from the fields; the id is set
  // Mode on: DeleteAllItems, mode off: RemoveAllItems; then the header record deleted and all
  // fields reset.
  void Delete() override;

  // The header written when the id is not nil.
  void WriteHeader();

  // -- adding (the cursor ends on the new item) -------------------------------------------------
  void AddFirstItem(TQXBObj& obj);
  void AddLastItem(TQXBObj& obj);
  void AddItem(TQXBObj& obj) { AddLastItem(obj); }
  // Index < 2: AddFirstItem; Index <= Count: before the item at Index; else AddLastItem.
  void InsertItemAt(TQXBObj& obj, std::int32_t index);
  void InsertItem(std::int32_t index, TQXBObj& obj) { InsertItemAt(obj, index); }
  // Before the item under the cursor, which then stands on the new item (same ItemIndex).
  // Error(74) when the cursor is on no item.
  void InsertBeforeCurrent(TQXBObj& obj);

  // -- cursor ---------------------------------------------------------------------------------
  // 0 resets the cursor; 1..Count moves it there by the shortest walk; else Error(74).
  void Seek(std::int32_t index);
  void Reset();
  bool Eof() const { return itemIndex_ >= count_; }
  std::int32_t Count() const { return count_; }
  std::int32_t ItemIndex() const { return itemIndex_; }
  // At the end: obj's id := nil and the answer is ItemIndex. Else the cursor moves on, obj gets
  // the item's id and is loaded, and the answer is the new ItemIndex.
  std::int32_t NextItem(TQXBObj& obj);
  // Moves on like NextItem; the item's id, nil at the end.
  TObjId NextItemId();
  // Moves on like NextItem; a new loaded object of the item's class (TQXBase::ObjectAt); empty at
  // the end.
  TQXBPtr<TQXBObj> NextItemObject();
  TObjId CurrentItemId() const;  // nil when the cursor is on no item
  // Seek(index), then obj gets the item's id and is loaded.
  void LoadItem(std::int32_t index, TQXBObj& obj);
  // Empty when index is outside 1..Count; else Seek(index) and ObjectAt of the item.
  TQXBPtr<TQXBObj> GetItemObject(std::int32_t index);
  // The position of the first node naming `id`, 0 when none; the cursor stays.
  std::int32_t IndexOfItem(TObjId id) const;

  // -- removing (the item records stay) -------------------------------------------------------
  // Unlinks and deletes the cursor's node; the cursor moves to the item before. Error(74) when
  // the cursor is on no item.
  void RemoveCurrentItem();
  void RemoveItemAt(std::int32_t index);  // Seek, then RemoveCurrentItem
  bool RemoveItem(TObjId id);             // false (nothing written) when the id is not listed
  // Every node deleted (DeleteAllItems: every item too, through TQXBase::DeleteObject); the list
  // is empty and its header written. Nothing while the list has no id.
  void RemoveAllItems();
  void DeleteAllItems();

  // -- marks ----------------------------------------------------------------------------------
  void MarkCurrentItem();  // Mark 1 on the cursor's node, written; nothing on no item
  void MarkAllItems();     // every node marked; the cursor ends at the end
  // Deletes every marked node with its item; the header is written once at the end, and the
  // cursor is reset when a node went. Nothing for a list without an id; Error(71) when the
  // stored record is not a list.
  void DeleteMarkedItems();

  // The item at `from` moves to stand at `to`; the other items keep their order; the cursor
  // ends on it. Nothing unless both lie in 1..Count and differ. The nodes are relinked, not made
  // anew, and LastAddedId stays.
  void MoveItem(std::int32_t from, std::int32_t to);
  // RemoveAllItems on dest, then a duplicate of each item appended to dest in order: read from
  // this list's base, made and inserted on dest's (TQXBase::DuplicateFrom). Error(71) for an item
  // that cannot be duplicated. Nothing when dest is this list. Between two bases with the
  // ownership mode off, QXB_Error kMsgCrossBaseShared before anything is written: a copied list
  // would share this base's node chain, whose ids mean nothing on dest's base.
  void CopyItemsTo(TqxbList& dest);

  // -- ownership mode ---------------------------------------------------------------------------
  static void PushOwnsItems(bool value);  // pushes the mode, then sets `value`
  static void PopOwnsItems();             // the last pushed mode back; nothing when none
  static bool OwnsItems();

  TObjId FirstNode() const { return firstNode_; }
  TObjId LastNode() const { return lastNode_; }
  TObjId CurrentNode() const { return currentNode_; }
  TObjId LastAddedId() const { return CheckedLastAdded(); }

  // Checks invariants 1 and 2; raises std::logic_error naming the broken one.
  void CheckInvariants() const;

 private:
  using TNodeRec = TListNodeRecord;
  TNodeRec ReadNode(TObjId id) const;
  void WriteNode(TObjId id, const TNodeRec& n);
  TObjId CreateNode(const TNodeRec& n);
  void DeleteNode(TObjId id);
  void CheckRoom();                      // Error(74) for a full list
  static TObjId ItemIdOf(TQXBObj& obj);  // inserts obj when it has no id
  void LinkFirst(TObjId itemId);
  void LinkLast(TObjId itemId);
  void LinkBeforeCurrent(TObjId itemId);
  void EmptyChain(bool deleteItems);
  void Advance();
  // lastAddedId_, nil when the record it names is no item; the stored id is looked at only when
  // it is asked for or written, not at each header load.
  TObjId CheckedLastAdded() const;

  TObjId firstNode_ = NilObjId;    // node of the first item
  TObjId lastNode_ = NilObjId;     // node of the last item
  TObjId currentNode_ = NilObjId;  // node under the cursor; memory only
  std::int32_t count_ = 0;         // items, 0..65535
  std::int32_t itemIndex_ = 0;     // cursor position, 0 before the first; memory only
  mutable TObjId lastAddedId_ = NilObjId;  // item most recently added or inserted; nil when none
  mutable bool lastAddedLoaded_ = false;   // lastAddedId_ is as loaded, its record not looked at
};

// The ownership mode for one scope: pushed at construction, popped at the end.
class TOwnsItemsScope {
 public:
  explicit TOwnsItemsScope(bool value) { TqxbList::PushOwnsItems(value); }
  ~TOwnsItemsScope() { TqxbList::PopOwnsItems(); }
  TOwnsItemsScope(const TOwnsItemsScope&) = delete;
  TOwnsItemsScope& operator=(const TOwnsItemsScope&) = delete;
};

// ---- Global-object entries
// -------------------------------------------------------------------------
//
// Record (type 14, 8 bytes): NameId (u32, a type-3 record holding the name), ObjectId (u32). The
// global-object list of a base is a TqxbList of such entries; names are found and registered with
// TQXBase::FindGlobalObject and TQXBase::RegisterGlobalObject.
class TGO : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TGO(TQXBase* base);

  void Load() override;    // the entry, then its name
  void Store() override;   // the name, then the entry
  void Insert() override;  // the name first, then the entry with the name's new id
  void Delete() override;  // the name, then the entry
  void SetBase(TQXBase* base) override;

  TqxbChStr& Name() { return *name_; }
  const TqxbChStr& Name() const { return *name_; }
  TObjId ObjectId = NilObjId;  // the named object

 private:
  TQXBPtr<TqxbChStr> name_;  // owned member holding the name
};

// ---- External-object records
// -----------------------------------------------------------------------
//
// Record (type 19, not coded): RefCount (u32), ContextId (u32: nil, or another type-19 record of
// the same base whose target is where the query starts), then the text ExtBase ":" Query and
// one #0. Length 8 + text + 1. A text without ":" loads with an empty ExtBase and the whole text
// as Query. Resolving, counting references and the base-wide list "__EXOL" belong to the open
// base's external objects.
class TqxbExtObj : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbExtObj(TQXBase* base);

  void Load() override;
  // Error(71) when ContextId is not nil and not a type-19 record; then the record written.
  void Store() override;
  void Insert() override;  // a new record; the id is set
  // While RefCount > 0 nothing happens (the record stays: other references use it); else the
  // reference to its context is released and the record is deleted.
  void Delete() override;

  std::string Query;             // query text selecting the target in the other base
  std::string ExtBase;           // the other base's name: file name without folder and extension
  TObjId ContextId = NilObjId;   // external object the query starts from; nil for none
  std::int32_t RefCount = 0;     // references made to this record
  TQXBase* OtherBase = nullptr;  // the opened other base; memory only, not owned
  TObjId TargetId = NilObjId;    // the target's id in the other base; memory only
};

// ---- In-memory object lists
// ------------------------------------------------------------------------
//
// Lists of arbitrary object handles (TqxList, std::vector): raw pointers, std::unique_ptr or
// TQXBPtr.

// For a persistent `obj`: true when an item is a persistent object of the same base with an equal
// id that is not nil; items that are not persistent, and objects without a record, count only
// when they are `obj` itself. For any other `obj`: true when the list holds that very object.
template <class T, class Ptr>
bool ObjListContains(const T* obj, const std::vector<Ptr>& list) {
  const TQXBObj* pobj = qx_obj_impl::AsQXBObj(obj);
  for (const Ptr& item : list) {
    if (!item) continue;
    const void* raw = std::to_address(item);
    if (raw == static_cast<const void*>(obj)) return true;
    if (pobj == nullptr) continue;
    const TQXBObj* p = qx_obj_impl::AsQXBObj(std::to_address(item));
    if (p != nullptr && p->Base() == pobj->Base() && IsObjId(pobj->Id()) &&
        ObjIdEqual(p->Id(), pobj->Id())) {
      return true;
    }
  }
  return false;
}

// Each item of `src`, in order, that `dest` does not contain (ObjListContains) leaves its slot in
// `src` (the slot becomes null) and is appended to `dest`. Items `dest` already holds stay in
// `src`.
template <class Ptr>
void MergeObjLists(std::vector<Ptr>& dest, std::vector<Ptr>& src) {
  for (Ptr& item : src) {
    if (!item || ObjListContains(std::to_address(item), dest)) continue;
    Ptr moved = std::move(item);
    item = Ptr();
    dest.push_back(std::move(moved));
  }
}

}  // namespace core

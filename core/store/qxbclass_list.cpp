// The stored list: node records, the header with its in-memory cursor, and the process-wide
// list-ownership mode.
// Core library (unit qxbClass). Node and header layouts are in core/store/qxbclass.h; the order of the
// writes of each change is kept as given there, node records before the header.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

#include "core/store/qxbclass.h"
#include "core/store/qxbclass_impl.h"

namespace core {

using namespace qxbclass_impl;

// Keeps a persistent doubly linked list as records of a TQXBase: a header, and nodes that name
// their neighbours and their item by id. The header fields and a cursor (position plus node id)
// live in memory, while nodes are read from the base when needed. The adding calls check for room,
// give an item without an id its record, then reach a Link method that writes nodes before the
// header. Seek and Advance move the cursor that inserting, removing and marking work from. A
// process-wide mode decides whether Delete takes the items along and whether CopyTo copies the
// chain.
constinit const TQXBObjClass TListNode::kClass{"TListNode", &TQXBObj::kClass,
                                               &NewQXBInstance<TListNode>};
// constinit forces this reference to be built from constant addresses, so static initialisers
// elsewhere can use it whatever order they run in.
constinit const TQXBObjClass TqxbList::kClass{"TqxbList", &TQXBObj::kClass,
                                              &NewQXBInstance<TqxbList>};

// Expects the bare type number: CheckedLastAdded masks what GetObjType returns with 0x1F before
// asking.
bool IsValidObjType(std::uint8_t type) {
  return std::find(std::begin(kValidObjTypes), std::end(kValidObjTypes), type) !=
         std::end(kValidObjTypes);
}

namespace {

// The ownership mode and the modes pushed over it; one thread at a time.
struct TOwnershipMode {
  // False until the first push, so by default lists share their items and deleting a list leaves
  // them stored.
  bool owns = false;
  std::vector<bool> pushed;
};

// A function-local static is built on first use, so a list handled during static initialisation
// already finds the mode in place.
TOwnershipMode& Ownership() {
  static TOwnershipMode mode;
  return mode;
}

}  // namespace

// ---- Node records
// ------------------------------------------------------------------------------------

TListNodeRecord TListNodeRecord::Unpack(const TBytes& buf) {
  TListNodeRecord n;
  n.prev = LoadLe32(&buf[0]);
  n.item = LoadLe32(&buf[4]);
  n.next = LoadLe32(&buf[8]);
  n.mark = buf[12];
  // Everything from byte 13 on is carried along unread, so a node that is read, changed and
  // written back keeps those bytes.
  std::copy(buf.begin() + 13, buf.end(), n.reserved.begin());
  return n;
}

// Mirrors Unpack byte for byte: prev at 0, item at 4, next at 8, mark at 12, the reserved rest
// from 13. A change to one offset must be made in both, or stored lists become unreadable.
TListNodeRecord::TBytes TListNodeRecord::Pack() const {
  TBytes buf{};
  StoreLe32(&buf[0], prev);
  StoreLe32(&buf[4], item);
  StoreLe32(&buf[8], next);
  buf[12] = mark;
  std::copy(reserved.begin(), reserved.end(), buf.begin() + 13);
  return buf;
}

TListHeaderRecord TListHeaderRecord::Unpack(const TBytes& buf) {
  TListHeaderRecord h;
  h.first = LoadLe32(&buf[0]);
  h.last = LoadLe32(&buf[4]);
  h.lastAdded = LoadLe32(&buf[8]);
  // The count takes two bytes on disk, at 12 and 13, though the list holds it in a wider field.
  h.count = platform::LoadLe16(&buf[12]);
  return h;
}

TListHeaderRecord::TBytes TListHeaderRecord::Pack() const {
  // The buffer starts zeroed, so a byte that no field covers is written as 0 and not as stray
  // memory.
  TBytes buf{};
  StoreLe32(&buf[0], first);
  StoreLe32(&buf[4], last);
  StoreLe32(&buf[8], lastAdded);
  platform::StoreLe16(&buf[12], count);
  return buf;
}

TListNode::TListNode(TQXBase* base) : TQXBObj(base) {}

// With a nil id the three links become nil and the base is not touched; Mark and Reserved keep
// their earlier values.
void TListNode::Load() {
  if (IsNilObjId(Id())) {
    PrevNode = ItemId = NextNode = NilObjId;
    return;
  }
  TListNodeRecord::TBytes buf{};
  Base()->ReadObj(Id(), otListNode, 0, buf.data(), kListNodeSize);
  const TListNodeRecord n = TListNodeRecord::Unpack(buf);
  PrevNode = n.prev;
  ItemId = n.item;
  NextNode = n.next;
  Mark = n.mark;
  std::copy(n.reserved.begin(), n.reserved.end(), Reserved);
}

namespace {

// Store and Insert both build their bytes here, so a node is laid out the same way whether it is
// created or rewritten.
TListNodeRecord::TBytes PackNode(const TListNode& n) {
  TListNodeRecord r;
  r.prev = n.PrevNode;
  r.item = n.ItemId;
  r.next = n.NextNode;
  r.mark = n.Mark;
  std::copy(std::begin(n.Reserved), std::end(n.Reserved), r.reserved.begin());
  return r.Pack();
}

}  // namespace

void TListNode::Store() {
  if (IsNilObjId(Id())) return;
  const auto buf = PackNode(*this);
  Base()->WriteObj(Id(), otListNode, 0, kListNodeSize, buf.data());
}

void TListNode::Insert() {
  const auto buf = PackNode(*this);
  TObjId id = Id();
  // CreateObj takes the id by reference, so the node adopts whatever id the call leaves there.
  Base()->CreateObj(buf.data(), otListNode, 0, kListNodeSize, id);
  SetId(id);
}

void TListNode::Delete() {
  Base()->DeleteObj(Id(), otListNode, 0);
  PrevNode = ItemId = NextNode = NilObjId;
}

// ---- Header
// ------------------------------------------------------------------------------------------

TqxbList::TqxbList(TQXBase* base) : TQXBObj(base) { TqxbList::Clear(); }

// Forgets the chain in memory without touching stored nodes. To delete the nodes as well, use
// EmptyChain, which needs the fields that are wiped here.
void TqxbList::Clear() {
  TQXBObj::Clear();
  firstNode_ = lastNode_ = currentNode_ = lastAddedId_ = NilObjId;
  lastAddedLoaded_ = false;
  count_ = itemIndex_ = 0;
}

void TqxbList::Load() {
  if (IsNilObjId(Id())) RaiseError(Base(), kErrNilId);
  TListHeaderRecord::TBytes buf{};
  Base()->ReadObj(Id(), otList, 0, buf.data(), kListHeaderSize);
  const TListHeaderRecord h = TListHeaderRecord::Unpack(buf);
  firstNode_ = h.first;
  lastNode_ = h.last;
  lastAddedId_ = h.lastAdded;
  count_ = h.count;
  // Flags the id as read from disk and not yet checked. The item may have been deleted since the
  // header was written, and CheckedLastAdded tests it on first use, which spares Load a further
  // call to the base.
  lastAddedLoaded_ = IsObjId(lastAddedId_);
  // The cursor is not part of the record, so a freshly loaded list stands before its first item.
  Reset();
}

// Tests an id that came from disk once and clears it if the object there no longer has a listable
// type. The flag drops before the test, so later calls return the id directly. Ids set by the Link
// methods skip the test, as they clear the flag themselves. Being const, this relies on both
// fields being changeable in a const object.
TObjId TqxbList::CheckedLastAdded() const {
  if (lastAddedLoaded_) {
    lastAddedLoaded_ = false;
    if (!IsValidObjType(Base()->GetObjType(lastAddedId_) & 0x1F)) lastAddedId_ = NilObjId;
  }
  return lastAddedId_;
}

// Nothing is left to write here: the methods that change the chain write the header themselves
// through WriteHeader.
void TqxbList::Store() {}

namespace {

TListHeaderRecord::TBytes PackHeader(TObjId first, TObjId last, TObjId lastAdded,
                                     std::int32_t count) {
  TListHeaderRecord h;
  h.first = first;
  h.last = last;
  h.lastAdded = lastAdded;
  // Under the limit that CheckRoom applies to count_, the cut is meant to lose nothing; a higher
  // limit would need a wider field in the record.
  h.count = static_cast<std::uint16_t>(count);  // cut to 16 bits
  return h.Pack();
}

}  // namespace

void TqxbList::Insert() {
  const auto buf = PackHeader(firstNode_, lastNode_, CheckedLastAdded(), count_);
  TObjId id = Id();
  Base()->CreateObj(buf.data(), otList, 0, kListHeaderSize, id);
  SetId(id);
}

void TqxbList::WriteHeader() {
  // A list that has no record yet keeps its header in memory; Insert writes it later from the same
  // fields.
  if (IsNilObjId(Id())) return;
  const auto buf = PackHeader(firstNode_, lastNode_, CheckedLastAdded(), count_);
  Base()->WriteObj(Id(), otList, 0, kListHeaderSize, buf.data());
}

// The chain is emptied first, while the header fields still lead to it; after the header record is
// gone nothing would point to the nodes. The ownership mode in force at this moment, not the one
// in force when the items were added, decides whether they go too.
void TqxbList::Delete() {
  const TClientOperation operation(GateOf(Base()));
  if (OwnsItems()) {
    DeleteAllItems();
  } else {
    RemoveAllItems();
  }
  Base()->DeleteObj(Id(), otList, 0);
  Clear();
}

void TqxbList::CopyTo(TQXBObj& dest) const {
  TQXBObj::CopyTo(dest);
  auto* d = dynamic_cast<TqxbList*>(&dest);
  if (d == nullptr || d == this) return;
  if (OwnsItems()) {
    // Owned items belong to one list, so the copy starts empty instead of holding ids that two
    // lists would both delete.
    d->Clear();
    return;
  }
  // The copy gets nodes of its own: a shared chain would be corrupted by the first change made
  // through either header. Nodes dest shares with this list (another instance of the same
  // record) are forgotten, not deleted.
  if (d->Base() == Base() && IsObjId(firstNode_) && ObjIdEqual(d->firstNode_, firstNode_)) {
    d->firstNode_ = d->lastNode_ = d->currentNode_ = NilObjId;
    d->count_ = d->itemIndex_ = 0;
  } else {
    d->EmptyChain(false);
  }
  TObjId node = firstNode_;
  TObjId cursorNode = NilObjId;
  for (std::int32_t pos = 1; pos <= count_ && IsObjId(node); ++pos) {
    const TNodeRec n = ReadNode(node);
    d->LinkLast(n.item);
    // Remembers which new node matches the source's cursor position. LinkLast moves d's cursor to
    // the end on every pass, so the position can be set only after the loop.
    if (pos == itemIndex_) cursorNode = d->lastNode_;
    node = n.next;
  }
  d->currentNode_ = cursorNode;
  d->itemIndex_ = IsObjId(cursorNode) ? itemIndex_ : 0;
  // LinkLast has set this field to the last item copied; the source's own value replaces it,
  // already checked, and the header is then written once more.
  d->lastAddedId_ = CheckedLastAdded();
  d->lastAddedLoaded_ = false;
  d->WriteHeader();
}

// ---- Node access
// --------------------------------------------------------------------------------------

TqxbList::TNodeRec TqxbList::ReadNode(TObjId id) const {
  TNodeRec::TBytes buf{};
  Base()->ReadObj(id, otListNode, 0, buf.data(), kListNodeSize);
  return TNodeRec::Unpack(buf);
}

void TqxbList::WriteNode(TObjId id, const TNodeRec& n) {
  const TNodeRec::TBytes buf = n.Pack();
  Base()->WriteObj(id, otListNode, 0, kListNodeSize, buf.data());
}

TObjId TqxbList::CreateNode(const TNodeRec& n) {
  const TNodeRec::TBytes buf = n.Pack();
  TObjId id = NilObjId;
  Base()->CreateObj(buf.data(), otListNode, 0, kListNodeSize, id);
  return id;
}

void TqxbList::DeleteNode(TObjId id) { Base()->DeleteObj(id, otListNode, 0); }

// Called before an item is inserted or a node created, so a refused addition leaves no record
// behind.
void TqxbList::CheckRoom() {
  if (count_ >= kMaxListCount) RaiseError(Base(), kErrListIndex);
}

// A node refers to its item by id, so an object not stored yet is inserted first. One that has an
// id is linked as it is, and its current field values are not written.
TObjId TqxbList::ItemIdOf(TQXBObj& obj) {
  if (IsNilObjId(obj.Id())) obj.Insert();
  return obj.Id();
}

// ---- Adding
// ----------------------------------------------------------------------------------------

// New node, then the old first node linked back to it, then the header.
void TqxbList::LinkFirst(TObjId itemId) {
  TNodeRec n;
  n.item = itemId;
  n.next = firstNode_;
  const TObjId id = CreateNode(n);
  // On an empty list there is no old first node to relink, and the new node becomes the last one
  // too.
  if (IsObjId(firstNode_)) {
    TNodeRec old = ReadNode(firstNode_);
    old.prev = id;
    WriteNode(firstNode_, old);
  }
  firstNode_ = id;
  if (IsNilObjId(lastNode_)) lastNode_ = id;
  ++count_;
  // The cursor moves to the new item. Its former position would be off by one anyway, since every
  // older item has moved up a place.
  itemIndex_ = 1;
  currentNode_ = id;
  lastAddedId_ = itemId;
  lastAddedLoaded_ = false;
  WriteHeader();
}

// New node, then the old last node linked on to it, then the header.
void TqxbList::LinkLast(TObjId itemId) {
  TNodeRec n;
  n.prev = lastNode_;
  n.item = itemId;
  const TObjId id = CreateNode(n);
  if (IsObjId(lastNode_)) {
    TNodeRec old = ReadNode(lastNode_);
    old.next = id;
    WriteNode(lastNode_, old);
  }
  lastNode_ = id;
  if (IsNilObjId(firstNode_)) firstNode_ = id;
  ++count_;
  // The cursor lands on the added item, so at this point the walk is at its end; call Reset before
  // iterating.
  itemIndex_ = count_;
  currentNode_ = id;
  lastAddedId_ = itemId;
  lastAddedLoaded_ = false;
  WriteHeader();
}

// New node between the cursor's node C and its previous node P, then P, then C, then the header.
// The cursor stands on an item past the first.
void TqxbList::LinkBeforeCurrent(TObjId itemId) {
  const TObjId cId = currentNode_;
  // C and P are both read before anything is written, and each changes one link, so their other
  // link, item and mark survive the rewrite.
  TNodeRec c = ReadNode(cId);
  const TObjId pId = c.prev;
  TNodeRec p = ReadNode(pId);
  TNodeRec n;
  n.prev = pId;
  n.item = itemId;
  n.next = cId;
  const TObjId id = CreateNode(n);
  p.next = id;
  c.prev = id;
  WriteNode(pId, p);
  WriteNode(cId, c);
  ++count_;
  // itemIndex_ stays, because the new node takes over C's position. With A B C and the cursor on
  // 2, inserting X gives A X B C with the cursor still on 2, now at X.
  currentNode_ = id;
  lastAddedId_ = itemId;
  lastAddedLoaded_ = false;
  WriteHeader();
}

void TqxbList::AddFirstItem(TQXBObj& obj) {
  const TClientOperation operation(GateOf(Base()));
  CheckRoom();
  LinkFirst(ItemIdOf(obj));
}

void TqxbList::AddLastItem(TQXBObj& obj) {
  const TClientOperation operation(GateOf(Base()));
  CheckRoom();
  LinkLast(ItemIdOf(obj));
}

// Out-of-range positions are not refused: anything below 2 goes to the front and anything above
// count_ to the end. With 3 items, index 3 inserts before the third and index 4 appends. The calls
// made from here open an operation on the same gate again, so the gate has to accept nesting.
void TqxbList::InsertItemAt(TQXBObj& obj, std::int32_t index) {
  const TClientOperation operation(GateOf(Base()));
  if (index < 2) {
    AddFirstItem(obj);
  } else if (index <= count_) {
    Seek(index);
    InsertBeforeCurrent(obj);
  } else {
    AddLastItem(obj);
  }
}

void TqxbList::InsertBeforeCurrent(TQXBObj& obj) {
  const TClientOperation operation(GateOf(Base()));
  if (itemIndex_ < 1 || itemIndex_ > count_) RaiseError(Base(), kErrListIndex);
  CheckRoom();
  // The first node has no previous node for LinkBeforeCurrent to read and rewrite, so position 1
  // takes the other path.
  if (itemIndex_ == 1) {
    LinkFirst(ItemIdOf(obj));
  } else {
    LinkBeforeCurrent(ItemIdOf(obj));
  }
}

// ---- Cursor
// ----------------------------------------------------------------------------------------

void TqxbList::Reset() {
  currentNode_ = NilObjId;
  itemIndex_ = 0;
}

// Moves the cursor to a position from 1 to count_, or before the first item for 0; other values
// raise kErrListIndex before the cursor changes. Each step reads one node from the base, so the
// starting point matters.
void TqxbList::Seek(std::int32_t index) {
  if (index == 0) {
    Reset();
    return;
  }
  if (index < 0 || index > count_) RaiseError(Base(), kErrListIndex);
  // The shortest of three walks: from the first node, from the last, or from the cursor.
  const std::int32_t d = std::abs(itemIndex_ - index);
  // With 10 items and the cursor on 8, Seek(2) has d = 6 > 1 and starts at the first node, one
  // step away. From 3, Seek(9) has d = 6, not above 8 but above 1, and starts at the last. A reset
  // cursor gives d = index, which exceeds index - 1, so the walk never starts from a nil node.
  if (d > index - 1) {
    currentNode_ = firstNode_;
    itemIndex_ = 1;
  } else if (d > count_ - index) {
    currentNode_ = lastNode_;
    itemIndex_ = count_;
  }
  while (itemIndex_ < index) {
    currentNode_ = ReadNode(currentNode_).next;
    ++itemIndex_;
  }
  while (itemIndex_ > index) {
    currentNode_ = ReadNode(currentNode_).prev;
    --itemIndex_;
  }
}

// Has no end check of its own: callers test Eof first, or the cursor would run past the chain.
void TqxbList::Advance() {
  currentNode_ = itemIndex_ == 0 ? firstNode_ : ReadNode(currentNode_).next;
  ++itemIndex_;
}

std::int32_t TqxbList::NextItem(TQXBObj& obj) {
  if (Eof()) {
    // At the end the cursor stays put and the returned index equals the previous one, so callers
    // should look for the nil id and not for a special index.
    obj.SetId(NilObjId);
    return itemIndex_;
  }
  Advance();
  obj.SetId(ReadNode(currentNode_).item);
  obj.Load();
  return itemIndex_;
}

TObjId TqxbList::NextItemId() {
  if (Eof()) return NilObjId;
  Advance();
  return ReadNode(currentNode_).item;
}

TQXBPtr<TQXBObj> TqxbList::NextItemObject() {
  if (Eof()) return {};
  Advance();
  return Base()->ObjectAt(ReadNode(currentNode_).item);
}

TObjId TqxbList::CurrentItemId() const {
  if (itemIndex_ < 1 || IsNilObjId(currentNode_)) return NilObjId;
  return ReadNode(currentNode_).item;
}

// Seek raises for a negative index or one above count_. Index 0 passes and gives obj the nil id,
// and what Load then does depends on the class of obj.
void TqxbList::LoadItem(std::int32_t index, TQXBObj& obj) {
  Seek(index);
  obj.SetId(CurrentItemId());
  obj.Load();
}

TQXBPtr<TQXBObj> TqxbList::GetItemObject(std::int32_t index) {
  // Unlike LoadItem, an index out of range yields an empty pointer here and leaves the cursor
  // where it was.
  if (index < 1 || index > count_) return {};
  Seek(index);
  return Base()->ObjectAt(CurrentItemId());
}

// Walks from the first node without moving the cursor and returns the first match, or 0 when there
// is none. The test on count_ also ends the walk if damaged links form a loop.
std::int32_t TqxbList::IndexOfItem(TObjId id) const {
  TObjId node = firstNode_;
  for (std::int32_t pos = 1; pos <= count_ && IsObjId(node); ++pos) {
    const TNodeRec n = ReadNode(node);
    if (ObjIdEqual(n.item, id)) return pos;
    node = n.next;
  }
  return 0;
}

// ---- Removing
// ----------------------------------------------------------------------------------------

// The cursor's node C is unlinked from P and X; C deleted, P written, X written, then the header.
void TqxbList::RemoveCurrentItem() {
  const TClientOperation operation(GateOf(Base()));
  if (itemIndex_ < 1 || itemIndex_ > count_) RaiseError(Base(), kErrListIndex);
  const TObjId cId = currentNode_;
  const TNodeRec c = ReadNode(cId);
  // The header must not go on naming an item that has left the list as the last one added.
  if (ObjIdEqual(c.item, lastAddedId_)) lastAddedId_ = NilObjId;
  TNodeRec p;
  TNodeRec x;
  // Both neighbours are read before C is deleted. At an end of the chain p or x stays a blank
  // record, which is changed below but never written.
  if (IsObjId(c.prev)) p = ReadNode(c.prev);
  if (IsObjId(c.next)) x = ReadNode(c.next);
  p.next = c.next;
  x.prev = c.prev;
  if (itemIndex_ == count_) lastNode_ = c.prev;
  if (itemIndex_ == 1) firstNode_ = c.next;
  DeleteNode(cId);
  if (IsObjId(c.prev)) WriteNode(c.prev, p);
  if (IsObjId(c.next)) WriteNode(c.next, x);
  --count_;
  // The cursor steps back to the previous item, so NextItem continues with the one after the
  // removed. Removing item 1 leaves a nil node and index 0, the same state as after Reset.
  currentNode_ = c.prev;
  --itemIndex_;
  WriteHeader();
}

void TqxbList::RemoveItemAt(std::int32_t index) {
  const TClientOperation operation(GateOf(Base()));
  // Seek(0) is allowed and resets the cursor, so index 0 is refused by the range check in
  // RemoveCurrentItem.
  Seek(index);
  RemoveCurrentItem();
}

// Removes the first node that holds the id; if the item is listed more than once, the later nodes
// stay. The item itself is not deleted.
bool TqxbList::RemoveItem(TObjId id) {
  const TClientOperation operation(GateOf(Base()));
  const std::int32_t index = IndexOfItem(id);
  if (index == 0) return false;
  RemoveItemAt(index);
  return true;
}

// Deletes every node (and with deleteItems every item) of the chain, and empties the fields;
// the header is not written.
void TqxbList::EmptyChain(bool deleteItems) {
  TObjId node = firstNode_;
  for (std::int32_t pos = 1; pos <= count_ && IsObjId(node); ++pos) {
    // The node is read before it is deleted, as its next link is needed to go on.
    const TNodeRec n = ReadNode(node);
    if (deleteItems) Base()->DeleteObject(n.item);
    DeleteNode(node);
    node = n.next;
  }
  firstNode_ = lastNode_ = currentNode_ = lastAddedId_ = NilObjId;
  lastAddedLoaded_ = false;
  count_ = itemIndex_ = 0;
}

// Deletes the nodes and keeps the items, whatever the ownership mode; DeleteAllItems deletes both.
void TqxbList::RemoveAllItems() {
  const TClientOperation operation(GateOf(Base()));
  if (IsNilObjId(Id())) return;
  EmptyChain(false);
  WriteHeader();
}

void TqxbList::DeleteAllItems() {
  const TClientOperation operation(GateOf(Base()));
  if (IsNilObjId(Id())) return;
  EmptyChain(true);
  WriteHeader();
}

// ---- Marks
// --------------------------------------------------------------------------------------------

void TqxbList::MarkCurrentItem() {
  if (itemIndex_ < 1 || IsNilObjId(currentNode_)) return;
  TNodeRec n = ReadNode(currentNode_);
  n.mark = 1;
  WriteNode(currentNode_, n);
}

void TqxbList::MarkAllItems() {
  const TClientOperation operation(GateOf(Base()));
  // Starts from the front wherever the cursor stood, and leaves it on the last item.
  Reset();
  while (!Eof()) {
    Advance();
    MarkCurrentItem();
  }
}

// For each marked node, in chain order: its item deleted, its neighbours linked to each other,
// the node deleted, the neighbours written. The header is written once at the end.
void TqxbList::DeleteMarkedItems() {
  const TClientOperation operation(GateOf(Base()));
  if (IsNilObjId(Id())) return;
  if ((Base()->GetObjType(Id()) & 0x1F) != otList) RaiseError(Base(), kErrWrongType);
  bool removed = false;
  std::int32_t pos = 0;
  TObjId node = firstNode_;
  while (IsObjId(node) && pos < count_) {
    // Each node is read only when reached, because removing the one before it has just rewritten
    // its prev link.
    const TNodeRec n = ReadNode(node);
    ++pos;
    if (n.mark != 0) {
      if (ObjIdEqual(n.item, lastAddedId_)) lastAddedId_ = NilObjId;
      Base()->DeleteObject(n.item);
      TNodeRec p;
      TNodeRec x;
      if (IsObjId(n.prev)) p = ReadNode(n.prev);
      if (IsObjId(n.next)) x = ReadNode(n.next);
      p.next = n.next;
      x.prev = n.prev;
      if (pos == count_) lastNode_ = n.prev;
      if (pos == 1) firstNode_ = n.next;
      DeleteNode(node);
      if (IsObjId(n.prev)) WriteNode(n.prev, p);
      if (IsObjId(n.next)) WriteNode(n.next, x);
      --count_;
      // pos steps back with count_ so that the end tests hold for what remains. With A B C and B
      // and C marked, B goes at pos 2 of 3, leaving pos 1 of 2; C is then read at pos 2 of 2, and
      // lastNode_ becomes A through C's rewritten prev link.
      --pos;
      removed = true;
    }
    node = n.next;
  }
  // The cursor's node may be gone: a later walk must not start from it.
  if (removed) Reset();
  WriteHeader();
}

// ---- Moving and copying
// --------------------------------------------------------------------------

void TqxbList::MoveItem(std::int32_t from, std::int32_t to) {
  const TClientOperation operation(GateOf(Base()));
  if (from < 1 || from > count_ || to < 1 || to > count_ || from == to) return;
  // The node to move, and the node it will stand before (to < from) or after (to > from).
  Seek(to);
  const TObjId anchor = currentNode_;
  Seek(from);
  const TObjId moved = currentNode_;
  TNodeRec m = ReadNode(moved);
  // Unlink: the neighbours written, each as read afresh.
  if (IsObjId(m.prev)) {
    TNodeRec p = ReadNode(m.prev);
    p.next = m.next;
    WriteNode(m.prev, p);
  } else {
    firstNode_ = m.next;
  }
  if (IsObjId(m.next)) {
    TNodeRec x = ReadNode(m.next);
    x.prev = m.prev;
    WriteNode(m.next, x);
  } else {
    lastNode_ = m.prev;
  }
  // Link in beside the anchor.
  TNodeRec a = ReadNode(anchor);
  if (to < from) {
    m.prev = a.prev;
    m.next = anchor;
    if (IsObjId(a.prev)) {
      TNodeRec p = ReadNode(a.prev);
      p.next = moved;
      WriteNode(a.prev, p);
    } else {
      firstNode_ = moved;
    }
    a.prev = moved;
  } else {
    m.prev = anchor;
    m.next = a.next;
    if (IsObjId(a.next)) {
      TNodeRec x = ReadNode(a.next);
      x.prev = moved;
      WriteNode(a.next, x);
    } else {
      lastNode_ = moved;
    }
    a.next = moved;
  }
  WriteNode(anchor, a);
  WriteNode(moved, m);
  currentNode_ = moved;
  itemIndex_ = to;
  WriteHeader();
}

void TqxbList::CopyItemsTo(TqxbList& dest) {
  const TClientOperation operation(GateOf(dest.Base()));
  // A list is not copied into itself (its items would be gone before they were read).
  if (&dest == this || (dest.Base() == Base() && IsObjId(Id()) && ObjIdEqual(dest.Id(), Id()))) {
    return;
  }
  // Checked before dest is emptied, so a refused copy between bases leaves its contents alone.
  if (dest.Base() != Base() && !OwnsItems()) {
    throw QXB_Error(std::string(kMsgCrossBaseShared));
  }
  dest.RemoveAllItems();
  TObjId node = firstNode_;
  for (std::int32_t pos = 1; pos <= count_ && IsObjId(node); ++pos) {
    const TNodeRec n = ReadNode(node);
    // dest receives duplicates and not the source's ids, so neither list's items depend on the
    // other's.
    TQXBPtr<TQXBObj> copy = dest.Base()->DuplicateFrom(*Base(), n.item);
    if (!copy) RaiseError(dest.Base(), kErrWrongType);
    dest.AddLastItem(*copy);
    node = n.next;
  }
}

// ---- Ownership mode
// ---------------------------------------------------------------------------------

void TqxbList::PushOwnsItems(bool value) {
  TOwnershipMode& mode = Ownership();
  mode.pushed.push_back(mode.owns);
  mode.owns = value;
}

void TqxbList::PopOwnsItems() {
  TOwnershipMode& mode = Ownership();
  if (mode.pushed.empty()) return;
  mode.owns = mode.pushed.back();
  mode.pushed.pop_back();
}

bool TqxbList::OwnsItems() { return Ownership().owns; }

// ---- Checks
// ------------------------------------------------------------------------------------------

void TqxbList::CheckInvariants() const {
  if (itemIndex_ < 0 || itemIndex_ > count_ || count_ > kMaxListCount ||
      IsNilObjId(currentNode_) != (itemIndex_ == 0)) {
    throw std::logic_error("TqxbList invariant 1 broken");
  }
  if ((IsNilObjId(firstNode_) || IsNilObjId(lastNode_)) != (count_ == 0) ||
      IsNilObjId(firstNode_) != IsNilObjId(lastNode_)) {
    throw std::logic_error("TqxbList invariant 2 broken");
  }
}

}  // namespace core

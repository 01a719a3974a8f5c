// The loaded-object cache of an open base: every instance the base hands out while Dependence is
// on, grouped by record, so that all holders of a record share instances and a record written or
// deleted through the base reaches them (reload, then the viewers are told).
// Core layer (unit qxBase). Owns the cache's hold on each instance (see the reference rule in
// core/store/qxbase.h); made by TQXBase::NewObjCache, one per base.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/store/qxbase.h"

namespace core {

// All instances of one record: possibly of several classes of one class family (a record may be
// held as its own class and as an ancestor class), and the notices deferred inside temporary
// levels.
class QXB_API TqxbObjSet {
 public:
  TqxbObjSet(TQXBase& base, TObjId id) : base_(base), id_(id) {}
  TqxbObjSet(const TqxbObjSet&) = delete;
  TqxbObjSet& operator=(const TqxbObjSet&) = delete;

  TObjId Id() const { return id_; }
  const std::vector<TQXBObj*>& Instances() const { return instances_; }
  bool ChangedPending() const { return changedPending_; }
  bool DeletedPending() const { return deletedPending_; }
  bool CreatedPending() const { return createdPending_; }
  bool AnyPending() const { return changedPending_ || deletedPending_ || createdPending_; }

  // The first instance whose class is `cls` or descends from it (any instance for null); null
  // when none.
  TQXBObj* Find(const TQXBObjClass* cls) const;
  void Append(TQXBObj* obj) { instances_.push_back(obj); }
  // Takes `obj` itself out of the set; false when it is not there.
  bool Remove(const TQXBObj* obj);
  bool Holds(const TQXBObj* obj) const;

  // Every instance whose base still knows a class for the stored record loads again; a failing
  // Load is swallowed.
  void ReloadObjects();
  // After a discarded level: every instance loads again, and one whose record no longer holds
  // an object of a class the base knows, or whose Load fails, leaves the set (its holders keep
  // it; the next GetObject makes a fresh one).
  void ReloadOrDrop();
  // A record was made in the set's cell: the instances left are of a record gone before, and
  // leave. Defer marks the set, so that a discarded level drops what it made.
  void ObjectCreated(bool defer);
  // Defer: only marks the set. Otherwise ReloadObjects, then NotifyChanged of every instance.
  void ObjectWritten(bool defer);
  // Defer: only marks the set. Otherwise ReloadObjects, NotifyDeleted of every instance, and the
  // instances leave the set with the cache's hold dropped (their holders keep theirs), so that a
  // record made later in the same cell starts with fresh instances.
  void ObjectDeleted(bool defer);
  // ReloadObjects, then NotifyChanged of every instance whose base still knows a class for the
  // stored record.
  void ReloadAndNotify();
  // Every instance whose class is neither the stored record's class nor a descendant leaves the
  // set, and the cache's hold on it is dropped.
  void PurgeClassChanged();
  // Delivers (commit) the deferred notices, or (discard) ReloadOrDrop; the marks are cleared.
  void FlushPending(bool commit);
  // The cache ends: every instance leaves the set and the cache's hold on it is dropped.
  void DropAll();

 private:
  // Takes `obj` out of the set and releases the cache's hold on it (quietly).
  void Drop(TQXBObj* obj);
  // Calls `f` for each instance that is still in the set when its turn comes (a notice may
  // release instances or fetch new ones).
  template <class F>
  void ForEachInstance(F&& f);

  TQXBase& base_;                    // the base of the cache
  TObjId id_;                        // the record
  std::vector<TQXBObj*> instances_;  // cached instances; the cache holds one reference of each
  bool changedPending_ = false;      // written inside a temporary level
  bool deletedPending_ = false;      // deleted inside a temporary level
  bool createdPending_ = false;      // made inside a temporary level
};

// The cache of one base: sets per record, found through a list of pages indexed by page number
// (entry 0 unused), each a list of the sets of that page's records.
//
// Invariants:
//   1. A set lives as long as the cache, at the page entry of its id; pages grow on demand.
//   2. Every instance in a set is marked cached, belongs to the cache's base, and has the set's id.
//   3. An instance is in at most one set, at most once.
class QXB_API TqxbObjSpace final : public TqxbObjCache {
 public:
  explicit TqxbObjSpace(TQXBase& base) : base_(base) {}
  // Drops the cache's hold on every instance: instances no one else holds are freed, the others
  // are freed by their last holder's Release.
  ~TqxbObjSpace() override;
  TqxbObjSpace(const TqxbObjSpace&) = delete;
  TqxbObjSpace& operator=(const TqxbObjSpace&) = delete;

  // Nil for a record of stored type 0 (continuation), 1 (free), 2 (deleted) or 23 (invalid id),
  // and the instances still held for such a cell leave the cache. Otherwise
  // the first instance of the record whose class is `aClass` or a descendant (any for null), or
  // a new one: an `aClass` instance given the id and loaded, or for null the base's ObjectAt
  // (with the base's factory-call flag set meanwhile). The answer is marked cached and carries
  // one reference for the caller. A Load that raises passes its exception on, and the instance
  // is freed.
  TQXBPtr<TQXBObj> GetObject(TObjId id, const TQXBObjClass* aClass) override;
  // `obj` leaves the set of `id` (its last Release). The instance itself is taken out, never
  // another one of a related class.
  void RemoveObject(TObjId id, TQXBObj* obj) override;
  // Null for a page-0 id, a page beyond the page list, or a record without a set.
  TqxbObjSet* FindSet(TObjId id) const;
  // The set's ObjectWritten / ObjectDeleted when the set exists; every exception is swallowed.
  void ObjectWritten(TObjId id, bool defer) override;
  void ObjectDeleted(TObjId id, bool defer) override;
  // The set's ObjectCreated (the set is made for a deferred one); exceptions are swallowed.
  void ObjectCreated(TObjId id, bool defer) override;
  // PurgeClassChanged of the set of `id` (after the record's class byte was changed).
  void PurgeObject(TObjId id);
  // ReloadAndNotify of every set (after an undo step changed records in the file).
  void ReloadAll() override;
  // FlushPending of every set with a deferred notice; called when the outermost temporary level
  // was saved (commit) or discarded.
  void FlushPending(bool commit) override;
  // ReloadOrDrop of every set with a deferred notice; the marks stay.
  void LevelDiscarded() override;

  // Sets made so far.
  std::size_t SetCount() const;
  // Checks the invariants above; raises std::logic_error naming the broken one.
  void CheckInvariants() const;

 private:
  using TPage = std::vector<std::unique_ptr<TqxbObjSet>>;
  TqxbObjSet& SetOf(TObjId id);  // found or made
  // Calls `f` for every set, including sets made by `f` itself.
  template <class F>
  void ForEachSet(F&& f);

  TQXBase& base_;                                     // the base the cache belongs to
  std::vector<TPage> pages_ = std::vector<TPage>(1);  // index: page number; entry 0 unused
  // Per page, by cell number: 1 + the place of the cell's set in its page's list, 0 for none.
  // A page holds a thousand cells and more, so a set is found without a walk of its page.
  std::vector<std::vector<std::uint32_t>> setPlaces_ =
      std::vector<std::vector<std::uint32_t>>(1);
};

// ---- The record whose instance is being made ---------------------------------------------------

// While the cache makes an instance of a record (GetObject), the type and class byte it has just
// been given by the kernel stand for that record: the factory that picks the instance's class
// (ObjectAt, through TQXBase::GetObjDescr) and the instance's Load (TQXBObj::ResolveExtObj,
// through TQXBase::GetObjType) take them from here instead of asking the kernel again. They hold
// only on the thread making the instance, for that record of that base, and only until a record
// is changed through a base on that thread (ForgetRecordBeingMade).

// The stored type and class byte of `id` in `base` (as GetQXBObjDescr gave them) when its
// instance is being made on this thread; false when it is not (the kernel is to be asked).
QXB_API bool DescriptionOfRecordBeingMade(const TQXBase& base, TObjId id, std::uint8_t& type,
                                          std::uint8_t& cls);
// A record was changed, made, deleted or rolled back: what was read for the records being made on
// this thread no longer counts.
QXB_API void ForgetRecordBeingMade() noexcept;

}  // namespace core

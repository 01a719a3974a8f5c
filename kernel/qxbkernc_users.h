// Users of an open base: nested temporary levels of in-memory object images, and keyed undo steps.
// Kernel layer, part of the storage engine. A TqxbUser belongs to its base (TQXB_ph::AddUser) and
// is called under the base's critical section; it reaches the file only through the base's record
// operations, as a direct caller or under its own number while no level is open.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <memory_resource>
#include <optional>
#include <vector>

#include "kernel/qxbkernc.h"

namespace kernel {

inline constexpr int MaxTempLevels = 8;

// State of an image in a temporary level.
enum class TTempState : std::uint8_t { Deleted = 1, Created = 2, Rewritten = 3 };

// One object image in a temporary level, or one undo record (Level 0, its kind in `kind`).
struct TTempObj {
  TTempObj() = default;
  // Contents kept in `memory`.
  explicit TTempObj(std::pmr::memory_resource* memory) : data(memory) {}

  TTempState state = TTempState::Rewritten;  // images only
  TUndoKind kind = TUndoKind::Rewrite;       // undo records only
  TObjId id = NilObjId;                      // the object
  std::uint8_t objType = 0;                  // record type of the contents
  std::uint8_t cls = 0;                      // class byte of the contents
  std::pmr::vector<std::uint8_t> data;       // the contents; its size is the object's length
  std::uint8_t level = 0;                    // level holding the image, 1..8; 0: undo record
  // The image owns the placeholder cell made for its object in a level (created there, or merged
  // down from the level that created it); discarding or deleting it frees that cell.
  bool ownsPlaceholder = false;
  // Images only: the image of the same object in the nearest level below, or null; and the
  // image's position in its level's list.
  TTempObj* below = nullptr;
  std::size_t slot = 0;

  TTempState GetState() const { return state; }
  std::uint8_t Level() const { return level; }
  // The image moves one level down.
  void DecLevel() { --level; }
  // Reverts the change this undo record stands for, directly on the file; records nothing.
  void Revert(TQXB_ph& base) const;
};

// One undo step: the records that reverse the user's changes since NextUndo, oldest first.
struct TUndoObj {
  std::int32_t key = 0;           // given by the client
  // In the order recorded; a deque, so that a step of many records never moves the ones it has.
  std::deque<TTempObj> records;
  bool savedChanged = false;      // the user's change flag when the step was opened
  int RecordCount() const { return static_cast<int>(records.size()); }
  // Reverts the records, newest first, each removed once reverted. On an error the records not
  // yet reverted stay in the step.
  void Execute(TQXB_ph& base);
};

// The innermost image of each object id over a user's open levels, the lower images reached
// through TTempObj::below. A flat table with one row of cells per file page, made on the first
// image of that page: a look-up is two indexings, whatever the number of images.
class TImageIndex {
 public:
  TTempObj* Get(TObjId id) const {
    const std::uint32_t page = PageOfId(id);
    const std::uint32_t cell = CellOfId(id);
    if (page >= pages_.size() || cell > CellsPerPage) return nullptr;
    const TTempObj* const* row = pages_[page].get();
    return row != nullptr ? const_cast<TTempObj*>(row[cell]) : nullptr;
  }
  // A null image never makes a row.
  void Set(TObjId id, TTempObj* image);
  void Clear() { pages_.clear(); }
  // Calls f(image) for every id's innermost image.
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& row : pages_) {
      if (!row) continue;
      for (std::uint32_t c = 0; c <= CellsPerPage; ++c) {
        if (row[c] != nullptr) f(row[c]);
      }
    }
  }

 private:
  std::vector<std::unique_ptr<TTempObj*[]>> pages_;  // by page number; a row by cell number
};

// One user of a base.
//
// Levels:  0 --NextTempLevel--> 1 --NextTempLevel--> ... 8 (a ninth: error 60)
//          L --SaveTempLevel--> L-1 (images of L merged into L-1, or at L = 1 applied to the file)
//          L --DelTempLevel--> L-1 (images of L dropped, their placeholders freed)
// Undo:    no step --NextUndo--> recording --ExecUndo / CloseUndo of the last step--> no step
//
// Invariants (checked by CheckInvariants):
//   1. 0 <= level count <= 8; the user is in a level exactly when the count is above 0, except
//      while level 1 is being committed.
//   2. A level holds at most one image per object id. The index names the innermost image of
//      every id that has one; each image's `below` chain goes down the levels and reaches every
//      image of its id, each at its own slot.
//   3. An image of level L has Level() = L. Created images own their placeholder; an image owns
//      a placeholder only in one level at a time.
//   4. The user records undo steps exactly when steps exist and no level is open.
class TqxbUser final : public TqxbUserBase {
 public:
  TqxbUser(TQXB_ph& base, int number);
  // Discards every open level, innermost first; frees the undo steps. Never raises.
  ~TqxbUser() override;

  // -- temporary levels (each answers the level opened, saved or discarded; error 60) ---------
  int NextTempLevel();
  int SaveTempLevel();
  int DelTempLevel();
  int LevelCount() const { return static_cast<int>(levels_.size()); }
  // The innermost image of id in levels `level` .. 1; null when none.
  const TTempObj* FindTempObj(TObjId id, int level) const;

  // -- undo steps ----------------------------------------------------------------------------
  void NextUndo(std::int32_t key);
  // Reverts the newest step with `key`; false when there is none. Error 60 inside a level.
  bool ExecUndo(std::int32_t key);
  // Drops every step with `key` without reverting it; answers how many.
  int CloseUndo(std::int32_t key);
  int UndoStepCount() const { return static_cast<int>(steps_.size()); }

  // After the base rolled back to its last save: the levels and undo steps are dropped, since
  // their images and records describe changes the roll-back undid (the placeholder cells of the
  // levels went back with the rest), and the change flag is cleared.
  void ForgetChanges();

  bool CheckInvariants() const;

  // -- the record operations' side (TqxbUserBase) --------------------------------------------
  bool InTempLevel() const override { return inLevel_; }
  bool RecordsUndo() const override { return !inLevel_ && !steps_.empty(); }
  void RecordUndo(TUndoKind kind, TObjId id, std::uint8_t objType, std::uint8_t cls,
                  std::int32_t length, const std::uint8_t* data) override;
  std::optional<bool> ReadTemp(TObjId id, std::uint8_t objType, std::uint8_t cls, void* buffer,
                               std::int32_t bufSize) override;
  bool DescribeTemp(TObjId id, std::uint8_t& objType, std::uint8_t& cls,
                    std::int32_t& length) override;
  bool WriteTemp(TObjId id, std::uint8_t objType, std::uint8_t cls, std::int32_t length,
                 const void* data) override;
  bool CreateTemp(const void* data, std::uint8_t objType, std::uint8_t cls, std::int32_t length,
                  TObjId& id) override;
  bool DeleteTemp(TObjId id, std::uint8_t objType, std::uint8_t cls) override;

 private:
  // Gives an image's memory back to the user's pool.
  struct TImageFree {
    std::pmr::memory_resource* pool = nullptr;
    void operator()(TTempObj* image) const;
  };
  using TImagePtr = std::unique_ptr<TTempObj, TImageFree>;
  // One open level.
  struct TTempLevel {
    std::vector<TImagePtr> images;  // in order of first change; null: moved away
    bool savedChanged = false;  // the user's change flag when the level was opened
  };

  TTempObj* Find(TObjId id, int level);
  // An empty image whose contents will be kept in the pool.
  TTempObj NewContents() { return TTempObj(&pool_); }
  // Lets go of an image of the last level as that level ends: one kept wholly in the pool is
  // left to the pool, dropped at once after the level, so that ending a level of many images
  // costs no freeing one by one.
  void Forget(TImagePtr& image);
  // Removes the innermost level (its images dropped); after the last, the pool goes too.
  void PopLevel();
  TTempObj& AddImage(TTempObj image);
  void CheckWritable() const;
  // The stored head of an object the level has no image of: a live head, or an error.
  TQXBCell StoredHead(TObjId id) const;
  void StoredData(TObjId id, const TQXBCell& head, std::pmr::vector<std::uint8_t>& data);
  // Applies one image of level 1 to the file.
  void Commit(const TTempObj& image);
  // Frees a placeholder cell made in a level, when it still is one.
  void FreePlaceholder(TObjId id);

  TQXB_ph& base_;                                 // the owning base
  bool inLevel_ = false;                          // inside at least one level (invariant 1)
  // The images and their contents while levels are open; before levels_, which it outlives.
  std::pmr::unsynchronized_pool_resource pool_;
  std::vector<TTempLevel> levels_;                // open levels, level 1 first
  TImageIndex index_;                             // innermost image by id (invariant 2)
  std::vector<std::unique_ptr<TUndoObj>> steps_;  // undo steps, oldest first
};

}  // namespace kernel

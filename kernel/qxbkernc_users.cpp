// Users of an open base: the temporary levels. While a user is inside a level its writes,
// creations and deletions are object images in memory, read back from there; the file sees only
// the placeholder cells of created objects until level 1 is committed.
// Kernel layer.
#include "kernel/qxbkernc_users.h"

#include <algorithm>
#include <cstring>

namespace kernel {

namespace {

// Switches bmKeepDeleted off for one scope, so that a freed placeholder goes back to the free list.
class TNoKeepDeleted {
 public:
  explicit TNoKeepDeleted(TQXB_ph& base) : base_(base), mode_(base.Mode()) {
    base_.SetMode(mode_ & ~bmKeepDeleted);
  }
  ~TNoKeepDeleted() { base_.SetMode(mode_); }
  TNoKeepDeleted(const TNoKeepDeleted&) = delete;
  TNoKeepDeleted& operator=(const TNoKeepDeleted&) = delete;

 private:
  TQXB_ph& base_;       // the base whose mode is switched
  std::uint32_t mode_;  // its mode before
};

void Copy(const void* data, std::int32_t length, std::pmr::vector<std::uint8_t>& to) {
  if (length <= 0) {
    to.clear();
    return;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  to.assign(p, p + length);
}

}  // namespace

TqxbUser::TqxbUser(TQXB_ph& base, int number) : TqxbUserBase(number), base_(base) {}

TqxbUser::~TqxbUser() {
  while (!levels_.empty()) {
    try {
      DelTempLevel();
    } catch (...) {
      PopLevel();
    }
  }
  inLevel_ = false;
}

// ---- images ------------------------------------------------------------------------------------

void TqxbUser::TImageFree::operator()(TTempObj* image) const {
  image->~TTempObj();
  pool->deallocate(image, sizeof(TTempObj), alignof(TTempObj));
}

void TqxbUser::Forget(TImagePtr& image) {
  if (!image) return;
  if (image->data.capacity() == 0 || image->data.get_allocator().resource() == &pool_) {
    // Nothing of it lives outside the pool, which is dropped whole with the last level.
    static_cast<void>(image.release());
  } else {
    image.reset();
  }
}

void TqxbUser::PopLevel() {
  if (levels_.size() == 1) {
    for (TImagePtr& image : levels_.back().images) Forget(image);
  }
  levels_.pop_back();
  if (levels_.empty()) {
    index_.Clear();
    pool_.release();
  }
}

void TImageIndex::Set(TObjId id, TTempObj* image) {
  const std::uint32_t page = PageOfId(id);
  const std::uint32_t cell = CellOfId(id);
  if (cell > CellsPerPage) return;  // never an image's id
  if (page >= pages_.size()) {
    if (image == nullptr) return;
    pages_.resize(page + 1);
  }
  std::unique_ptr<TTempObj*[]>& row = pages_[page];
  if (!row) {
    if (image == nullptr) return;
    row = std::make_unique<TTempObj*[]>(CellsPerPage + 1);  // zeroed: no image
  }
  row[cell] = image;
}

const TTempObj* TqxbUser::FindTempObj(TObjId id, int level) const {
  const TTempObj* image = index_.Get(id);
  while (image != nullptr && image->level > level) image = image->below;
  return image;
}

TTempObj* TqxbUser::Find(TObjId id, int level) {
  return const_cast<TTempObj*>(FindTempObj(id, level));
}

TTempObj& TqxbUser::AddImage(TTempObj image) {
  TTempLevel& lv = levels_.back();
  image.level = static_cast<std::uint8_t>(LevelCount());
  image.below = index_.Get(image.id);  // from a lower level: the top one has none of this id
  image.slot = lv.images.size();
  void* memory = pool_.allocate(sizeof(TTempObj), alignof(TTempObj));
  lv.images.emplace_back(new (memory) TTempObj(std::move(image)), TImageFree{&pool_});
  TTempObj* added = lv.images.back().get();
  index_.Set(added->id, added);
  return *added;
}

void TqxbUser::CheckWritable() const {
  if (!base_.Writable()) base_.Error(ErrReadOnly);
}

TQXBCell TqxbUser::StoredHead(TObjId id) const {
  TQXBCell head = base_.GetCell(id);
  if (head.IsContinuation()) base_.Error(ErrNotHeadCell);
  if (head.Type() < otDeleted) base_.Error(ErrAccessDenied);  // a free cell or the root
  base_.CheckUserHead(head, TQXB_ph::TUserUse::Change);
  return head;
}

void TqxbUser::StoredData(TObjId id, const TQXBCell& head, std::pmr::vector<std::uint8_t>& data) {
  data.assign(TQXB_ph::HeadLength(head), 0);
  base_.ReadObj(-1, id, head.Type(), head.Class(), data.data(),
                static_cast<std::int32_t>(data.size()));
  base_.SetErrObj(id);  // the direct read cleared it; the operation goes on with this object
}

// ---- the record operations inside a level ------------------------------------------------------

std::optional<bool> TqxbUser::ReadTemp(TObjId id, std::uint8_t objType, std::uint8_t cls,
                                       void* buffer, std::int32_t bufSize) {
  const TTempObj* image = FindTempObj(id, LevelCount());
  if (image == nullptr) return std::nullopt;
  if (image->state == TTempState::Deleted) base_.Error(ErrObjectDeleted);
  // As in the file, a read through a foreign class fails in system mode as well.
  if (!base_.CheckAccess(image->objType, image->cls, objType, cls)) base_.Error(ErrAccessDenied);
  const std::size_t n = std::min<std::size_t>(image->data.size(), std::max(bufSize, 0));
  if (n > 0) std::memcpy(buffer, image->data.data(), n);
  return true;
}

bool TqxbUser::DescribeTemp(TObjId id, std::uint8_t& objType, std::uint8_t& cls,
                            std::int32_t& length) {
  const TTempObj* image = FindTempObj(id, LevelCount());
  if (image == nullptr) return false;
  if (image->state == TTempState::Deleted) {
    objType = otDeleted;
    cls = 0;
    length = 0;
  } else {
    objType = image->objType;
    cls = image->cls;
    length = static_cast<std::int32_t>(image->data.size());
  }
  return true;
}

bool TqxbUser::WriteTemp(TObjId id, std::uint8_t objType, std::uint8_t cls, std::int32_t length,
                         const void* data) {
  CheckWritable();
  const int level = LevelCount();
  TTempObj* image = Find(id, level);
  // The object as this user sees it: the innermost image, or else the stored record.
  std::uint8_t seenType, seenClass;
  std::pmr::vector<std::uint8_t> stored(&pool_);
  const std::pmr::vector<std::uint8_t>* seenData = &stored;
  TQXBCell head;
  if (image != nullptr) {
    if (image->state == TTempState::Deleted) base_.Error(ErrObjectDeleted);
    base_.CheckAccess(image->objType, image->cls, objType, cls);
    seenType = image->objType;
    seenClass = image->cls;
    seenData = &image->data;
  } else {
    head = StoredHead(id);
    base_.CheckAccess(head.Type(), head.Class(), objType, cls);
    seenType = head.Type();
    seenClass = head.Class();
  }
  // A write through an ancestor class keeps the object's class and length and replaces its
  // first bytes; any other write gives the new contents whole (in system mode a foreign class
  // takes the object's class byte).
  TTempObj contents = NewContents();
  contents.id = id;
  const bool throughAncestor = seenType == otUserObject && cls != seenClass &&
                               !base_.IsForeignClass(seenType, seenClass, cls);
  if (throughAncestor) {
    if (image == nullptr) StoredData(id, head, stored);
    if (static_cast<std::size_t>(length) > seenData->size()) base_.Error(ErrLengthOverflow);
    contents.objType = seenType;
    contents.cls = seenClass;
    contents.data = *seenData;
    if (length > 0) std::memcpy(contents.data.data(), data, static_cast<std::size_t>(length));
  } else {
    contents.objType = objType;
    contents.cls = cls;
    Copy(data, length, contents.data);
  }

  if (image != nullptr && image->level == level) {
    // A created object stays created, with the new contents.
    image->objType = contents.objType;
    image->cls = contents.cls;
    image->data = std::move(contents.data);
  } else {
    contents.state = TTempState::Rewritten;
    AddImage(std::move(contents));
  }
  SetChanged(true);
  return true;
}

bool TqxbUser::CreateTemp(const void* data, std::uint8_t objType, std::uint8_t cls,
                          std::int32_t length, TObjId& id) {
  TObjId placeholder = NilObjId;
  base_.CreateObj(-1, nullptr, otPlaceholder, 0, 0, placeholder);
  TTempObj image = NewContents();
  image.state = TTempState::Created;
  image.id = placeholder;
  image.objType = objType;
  image.cls = cls;
  Copy(data, length, image.data);
  image.ownsPlaceholder = true;
  AddImage(std::move(image));
  SetChanged(true);
  id = placeholder;
  return true;
}

bool TqxbUser::DeleteTemp(TObjId id, std::uint8_t objType, std::uint8_t cls) {
  CheckWritable();
  const int level = LevelCount();
  TTempObj* image = Find(id, level);
  if (image != nullptr) {
    if (image->state == TTempState::Deleted) base_.Error(ErrObjectDeleted);
    if (!base_.CheckAccess(image->objType, image->cls, objType, cls)) {
      base_.Error(ErrAccessDenied);
    }
    if (image->level == level) {
      image->state = TTempState::Deleted;  // its contents and its placeholder stay with it
    } else {
      TTempObj deleted = NewContents();
      deleted.id = image->id;
      deleted.objType = image->objType;
      deleted.cls = image->cls;
      deleted.data = image->data;
      deleted.state = TTempState::Deleted;
      deleted.ownsPlaceholder = false;  // the lower level's image keeps it
      AddImage(std::move(deleted));
    }
  } else {
    TQXBCell head = StoredHead(id);
    if (!base_.CheckAccess(head.Type(), head.Class(), objType, cls)) {
      base_.Error(ErrAccessDenied);
    }
    TTempObj deleted = NewContents();
    deleted.state = TTempState::Deleted;
    deleted.id = id;
    deleted.objType = head.Type();
    deleted.cls = head.Class();
    StoredData(id, head, deleted.data);
    AddImage(std::move(deleted));
  }
  SetChanged(true);
  return true;
}

// ---- levels ------------------------------------------------------------------------------------

int TqxbUser::NextTempLevel() {
  if (LevelCount() >= MaxTempLevels) {
    base_.SetErrObj(NilObjId);
    base_.Error(ErrTempLevel);
  }
  TTempLevel level;
  level.savedChanged = Changed();
  levels_.push_back(std::move(level));
  inLevel_ = true;
  SetChanged(false);
  return LevelCount();
}

void TqxbUser::FreePlaceholder(TObjId id) {
  if (!base_.IsValidId(id)) return;
  TQXBCell cell = base_.GetCell(id);
  if (cell.IsContinuation() || cell.Type() != otPlaceholder) return;  // no longer the level's
  TNoKeepDeleted scope(base_);
  base_.DeleteObj(-1, id, otPlaceholder, cell.Class());
}

void TqxbUser::Commit(const TTempObj& image) {
  base_.SetErrObj(image.id);
  if (image.ownsPlaceholder) {
    if (image.state == TTempState::Deleted) {
      // Created and deleted inside the levels: nothing of it remains, nothing is recorded.
      FreePlaceholder(image.id);
      return;
    }
    TQXBCell cell = base_.GetCell(image.id);
    if (cell.IsContinuation() || cell.Type() != otPlaceholder) base_.Error(ErrAccessDenied);
    base_.WriteObj(-1, image.id, image.objType, image.cls,
                   static_cast<std::int32_t>(image.data.size()), image.data.data());
    RecordUndo(TUndoKind::Creation, image.id, image.objType, image.cls, 0, nullptr);
    return;
  }
  // Under the user's own number, outside the level: the file's access check applies and the
  // undo record holds the object as stored before the change.
  if (image.state == TTempState::Deleted) {
    base_.DeleteObj(Number(), image.id, image.objType, image.cls);
  } else {
    base_.WriteObj(Number(), image.id, image.objType, image.cls,
                   static_cast<std::int32_t>(image.data.size()), image.data.data());
  }
}

int TqxbUser::SaveTempLevel() {
  const int level = LevelCount();
  if (level == 0) {
    base_.SetErrObj(NilObjId);
    base_.Error(ErrTempLevel);
  }
  TTempLevel& top = levels_.back();
  if (level == 1) {
    // Applied images leave the level at once: after an error the level stays open with the
    // images not yet applied.
    inLevel_ = false;
    try {
      for (auto& slot : top.images) {
        if (!slot) continue;
        Commit(*slot);
        index_.Set(slot->id, slot->below);  // null: level 1 is the lowest
        Forget(slot);
      }
    } catch (...) {
      inLevel_ = true;
      throw;
    }
  } else {
    TTempLevel& lower = levels_[level - 2];
    for (auto& slot : top.images) {
      if (!slot) continue;
      // The merged image stays its id's innermost one; it replaces the lower level's image.
      if (TTempObj* old = slot->below; old != nullptr && old->level == level - 1) {
        if (old->ownsPlaceholder) {
          // Merged onto the image of its creation, the object stays created.
          slot->ownsPlaceholder = true;
          if (slot->state == TTempState::Rewritten) slot->state = TTempState::Created;
        }
        slot->below = old->below;
        lower.images[old->slot].reset();
      }
      slot->DecLevel();
      slot->slot = lower.images.size();
      lower.images.push_back(std::move(slot));
    }
  }
  const bool saved = top.savedChanged;
  PopLevel();
  SetChanged(Changed() || saved);
  return level;
}

int TqxbUser::DelTempLevel() {
  const int level = LevelCount();
  if (level == 0) {
    base_.SetErrObj(NilObjId);
    base_.Error(ErrTempLevel);
  }
  if (level == 1) inLevel_ = false;
  TTempLevel& top = levels_.back();
  for (auto it = top.images.rbegin(); it != top.images.rend(); ++it) {
    if (!*it) continue;
    index_.Set((*it)->id, (*it)->below);
    if (!(*it)->ownsPlaceholder) continue;
    // The level goes whatever happens to one cell: a placeholder that cannot be freed (a base
    // turned read-only) stays behind as an empty placeholder head.
    try {
      FreePlaceholder((*it)->id);
    } catch (...) {
    }
  }
  const bool saved = top.savedChanged;
  PopLevel();
  SetChanged(saved);
  return level;
}

void TqxbUser::ForgetChanges() {
  while (!levels_.empty()) PopLevel();
  steps_.clear();
  inLevel_ = false;
  SetChanged(false);
}

bool TqxbUser::CheckInvariants() const {
  // 1.
  if (LevelCount() > MaxTempLevels || inLevel_ != !levels_.empty()) return false;
  std::size_t live = 0;
  for (int l = 1; l <= LevelCount(); ++l) {
    const TTempLevel& lv = levels_[l - 1];
    for (std::size_t i = 0; i < lv.images.size(); ++i) {
      const TTempObj* image = lv.images[i].get();
      if (image == nullptr) continue;
      ++live;
      // 2. and 3.
      if (image->slot != i || image->level != l) return false;
      if (FindTempObj(image->id, l) != image) return false;
      if (image->state == TTempState::Created && !image->ownsPlaceholder) return false;
    }
  }
  // 2.: every chain goes strictly down through live images at their slots; together the chains
  // hold every live image once. 3.: one owner of a placeholder per chain.
  std::size_t chained = 0;
  bool sound = true;
  index_.ForEach([&](const TTempObj* top) {
    int owners = 0;
    int above = MaxTempLevels + 1;
    for (const TTempObj* image = top; image != nullptr && sound; image = image->below) {
      ++chained;
      if (image->level < 1 || image->level >= above || image->level > LevelCount() ||
          image->id != top->id) {
        sound = false;
        break;
      }
      const TTempLevel& lv = levels_[image->level - 1];
      if (image->slot >= lv.images.size() || lv.images[image->slot].get() != image) sound = false;
      if (image->ownsPlaceholder) ++owners;
      above = image->level;
    }
    if (owners > 1) sound = false;
  });
  if (!sound || chained != live) return false;
  // 4.
  return RecordsUndo() == (!steps_.empty() && levels_.empty());
}

}  // namespace kernel

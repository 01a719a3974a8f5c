// Persistent objects and the open-database object of the object store's client layer.
// Core layer (unit qxBase), above the kernel library, which it reaches only through its exported
// functions. Owns the record protocol of every stored object (TQXBObj), the reference rule of the
// objects a base hands out (TQXBPtr), and one client's open of one database (TQXBase): records,
// factories by record type, keyword, global objects, temporary levels and undo steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/store/client_gate.h"
#include "core/store/qxbmisc.h"
#include "core/store/qxbtypes.h"

namespace core {

class TQXBase;
class TQXBObj;
class TqxbExtObj;
class TqxbKeeper;
template <class T>
class TQXBPtr;

// ---- Record types -----------------------------------------------------------------------------
//
// Format: the record type is the low five bits of a stored object's type byte (the kernel keeps
// mark bits above them). The user descriptor (class byte) is 0 for every type but 9 and 18.

inline constexpr std::uint8_t otFree = 1;          // kernel: free cell
inline constexpr std::uint8_t otDeleted = 2;       // kernel: deleted object kept in its cell
inline constexpr std::uint8_t otChStr = 3;         // short string: length byte, characters
inline constexpr std::uint8_t otDate = 5;          // date text "dd.mm.yyyy" as a short string
inline constexpr std::uint8_t otSMemo = 6;         // text lines, CR LF between, then #0
inline constexpr std::uint8_t otList = 7;          // list header (layout in core/store/qxbclass.h)
inline constexpr std::uint8_t otListNode = 8;      // list node
inline constexpr std::uint8_t otUserObject = 9;    // model object; class byte = class number
inline constexpr std::uint8_t otPRJ = 10;          // dictionary: project
inline constexpr std::uint8_t otTDF = 11;          // dictionary: type
inline constexpr std::uint8_t otFDF = 12;          // dictionary: field
inline constexpr std::uint8_t otVDF = 13;          // dictionary: variable
inline constexpr std::uint8_t otGO = 14;           // global-object entry
inline constexpr std::uint8_t otAMemo = 15;        // byte block, then its kind byte
inline constexpr std::uint8_t otCDF = 16;          // dictionary: constant
inline constexpr std::uint8_t otSystem = 17;       // kernel: system object
inline constexpr std::uint8_t otExpression = 18;   // expression node; class byte = node class
inline constexpr std::uint8_t otExtObj = 19;       // reference to an object of another base
inline constexpr std::uint8_t otPlaceholder = 20;  // kernel: head cell reserved in a level
inline constexpr std::uint8_t otString = 21;       // long string: characters, then #0
inline constexpr std::uint8_t otBLOB = 22;         // no stored contents
inline constexpr std::uint8_t otInvalid = 23;      // kernel: the type of an invalid id

// Sizes of the stored lists' records; their layouts are given with the list classes in
// core/qxbclass.h.
inline constexpr std::int32_t kListHeaderSize = 14;   // format
inline constexpr std::int32_t kListNodeSize = 16;     // format
inline constexpr std::int32_t kGOSize = 8;            // format
inline constexpr std::int32_t kMaxListCount = 65535;  // Count is 16 bits on disk

// Error numbers raised by the client layer through TQXBase::Error ("Error number: <n>").
inline constexpr std::int32_t kErrNoBase = 69;          // record access while no base is open
inline constexpr std::int32_t kErrWrongType = 71;       // a record of another type than expected
inline constexpr std::int32_t kErrListIndex = 74;       // list position out of range, or list full
inline constexpr std::int32_t kErrNilId = 76;           // nil id where a stored record is required
inline constexpr std::int32_t kErrExpression = 77;      // raised by an expression node class
inline constexpr std::int32_t kErrProjectVersion = 81;  // raised by the model database

// ---- Class references ---------------------------------------------------------------------------

// What a class reference names for a persistent class: its name, its parent class and its virtual
// constructor. Every persistent class has one constant instance, kClass, and answers it from
// ClassType(); "the class C or a descendant of C" is InheritsFrom(C).
struct QXB_API TQXBObjClass {
  const char* name;                   // the class's name, e.g. "TQXBObj"
  const TQXBObjClass* parent;         // the parent class; nullptr for TQXBObj
  TQXBObj* (*create)(TQXBase* base);  // the virtual constructor (slot 0)

  // True when this class is `ancestor` or descends from it; false for nullptr.
  bool InheritsFrom(const TQXBObjClass* ancestor) const;
  // A new instance on `base`: cleared, no id, not cached.
  TQXBPtr<TQXBObj> Create(TQXBase* base) const;
  // A new instance on `base` with id `id`, loaded; empty when its Load raises.
  TQXBPtr<TQXBObj> CreateLoaded(TQXBase* base, TObjId id) const;
};

// The virtual constructor of class T, for T::kClass.
template <class T>
TQXBObj* NewQXBInstance(TQXBase* base) {
  return new T(base);
}

// ---- Viewers and controllers --------------------------------------------------------------------

// Something that shows a persistent object and follows changes of its record (windows, tree
// items). Viewers are attached only while the object's base has Dependence on.
class QXB_API TqxbViewer {
 public:
  virtual ~TqxbViewer() = default;
  // The record of `obj` was written by someone else; `obj` has reloaded itself.
  virtual void ObjectChanged(TQXBObj* obj) = 0;
  // The record of `obj` was deleted; the object forgets this viewer right after the call.
  virtual void ObjectDeleted(TQXBObj* obj) = 0;
};

// The one thing (a window, as a rule) that edits a persistent object.
class QXB_API TqxbController {
 public:
  virtual ~TqxbController() = default;
  // The edited record was deleted and the object has already forgotten this controller: a window
  // closes itself, any other controller frees itself.
  virtual void Close() = 0;
};

// ---- Persistent object --------------------------------------------------------------------------
//
// The in-memory image of one stored record, bound to one open base and named by the record's id.
// Descendants implement the record protocol on the virtual slots:
//   Load    read the record by Id (with the class's record type, GetUserDescr and GetRecordSize),
//           UnpackRecord, LoadMembers
//   Store   StoreMembers, PackRecord, TQXBase::WriteObj under Id
//   Insert  InsertMembers, PackRecord, TQXBase::CreateObj, which gives the new Id
//   Delete  DeleteMembers, then the own record
// Slot 0, the virtual constructor, is the class's constructor reached through kClass.create.
//
// Reference rule (the count is "further holders"): an object is made with count 0 and one holder.
//   Release of an object that is not cached frees it.
//   Release of a cached object with count > 0 takes one from the count; it stays cached.
//   Release of a cached object with count 0 takes it out of its base's cache and frees it.
// The loaded-object cache marks the instances it holds as cached and hands each one out with
// AddRef, so an instance fetched twice and released twice stays cached, and a third Release
// frees it. TQXBPtr holds exactly one such reference.
//
// Invariants:
//   1. Under Dependence, an object is freed only with no controller and no viewer left: Release
//      raises "Unreleased object destruction" and frees nothing otherwise.
//   2. A viewer is held at most once.
class QXB_API TQXBObj {
 public:
  static const TQXBObjClass kClass;
  virtual const TQXBObjClass& ClassType() const { return kClass; }

  // Slot 0: Base := base, Id nil, count 0, not cached, no controller, no viewers.
  explicit TQXBObj(TQXBase* base);
  TQXBObj(const TQXBObj&) = delete;
  TQXBObj& operator=(const TQXBObj&) = delete;

  // -- virtual slots 1..15 ---------------------------------------------------------------------
  virtual void Clear();                        // 1: Id := nil; descendants reset their fields
  virtual void CopyTo(TQXBObj& dest) const;    // 2: own contents into dest of the same class
  virtual void Load();                         // 3: read the record by Id
  virtual void Store();                        // 4: write the record under Id
  virtual void Insert();                       // 5: make a new record and take its id
  virtual void Delete();                       // 6: delete the record (see below)
  virtual std::uint8_t GetUserDescr() const;   // 7: class byte written with the record; 0
  virtual void SetBase(TQXBase* base);         // 8: rebind (descendants: their members too)
  virtual std::int32_t GetRecordSize() const;  // 9: bytes of the class's fixed record; 0
  virtual void PackRecord(std::span<std::uint8_t> buf) const;    // 10: own fields into buf
  virtual void UnpackRecord(std::span<const std::uint8_t> buf);  // 11: own fields from buf
  virtual void LoadMembers();                                    // 12: Load every owned member
  virtual void StoreMembers();                                   // 13: Store every owned member
  virtual void InsertMembers();                                  // 14: Insert every owned member
  virtual void DeleteMembers();                                  // 15: Delete every owned member

  // -- references --------------------------------------------------------------------------------
  // Drops one reference of `obj` by the rule above; nothing for nullptr. Raises QXB_Error
  // "Unreleased object destruction" (invariant 1), leaving the object as it was.
  static void Release(TQXBObj* obj);
  void AddRef() { ++refCount_; }
  std::int32_t RefCount() const { return refCount_; }
  bool Cached() const { return cached_; }
  // The loaded-object cache marks the instances it holds.
  void SetCached(bool cached) { cached_ = cached; }

  // -- identity -----------------------------------------------------------------------------------
  TObjId Id() const { return id_; }
  void SetId(TObjId id) { id_ = id; }
  TQXBase* Base() const { return base_; }
  // Free for the model layer's collecting operations; never read here.
  std::uint8_t Tag() const { return tag_; }
  void SetTag(std::uint8_t tag) { tag_ = tag; }

  // The id to store in a copy for a referenced record: nil for nil; with ShareMembers the same
  // id; otherwise the id of a new duplicate of the record (TQXBase::DuplicateObject), nil when
  // the record has no class to duplicate it.
  TObjId CopyMemberId(TObjId id) const;
  // Process-wide switch read by CopyMemberId; off at start.
  static void SetShareMembers(bool value);
  static bool GetShareMembers();

  // The record type and class byte of the record as stored.
  std::uint8_t GetStoredType() const;
  std::uint8_t GetStoredUserDescr() const;

  // When the stored record of Id is an external reference (type 19) and this object is no
  // TqxbExtObj: the base resolves it (TQXBase::GetExtObject) and, when it resolves, Id := the
  // target's id and the object moves to the target's base. Model classes call it first in Load.
  void ResolveExtObj();

  // -- controller and viewers (nothing happens while the base has Dependence off) -----------------
  // Sets the controller; QXB_Error "Too many controllers" when one is set and `c` is not null.
  void SetController(TqxbController* c);
  void ReleaseController(TqxbController* c);  // clears it when `c` is the controller
  TqxbController* Controller() const { return controller_; }
  void AddViewer(TqxbViewer* v);
  void RemoveViewer(TqxbViewer* v);
  const std::vector<TqxbViewer*>& Viewers() const { return viewers_; }
  // After someone else wrote the record: when this object's class is the stored record's class
  // (TQXBase::GetObjectClass) or descends from it, Load and ObjectChanged to every viewer.
  // Exceptions are swallowed.
  void NotifyChanged();
  // After the record was deleted: the controller is forgotten and closed, every viewer gets
  // ObjectDeleted, and the viewer list is emptied.
  void NotifyDeleted();

 protected:
  // Only Release frees an object.
  virtual ~TQXBObj();

 private:
  TObjId id_ = EmptyObjId;                // the record's id; nil while it has none
  TQXBase* base_ = nullptr;               // the open base the object belongs to
  std::uint8_t tag_ = 0;                  // free for the model layer
  std::int32_t refCount_ = 0;             // further holders of a cached instance
  bool cached_ = false;                   // held by the base's loaded-object cache
  std::vector<TqxbViewer*> viewers_;      // not owned; used under Dependence only
  TqxbController* controller_ = nullptr;  // not owned; used under Dependence only
};

// The object as a T (a persistent class with its own kClass), or null when it is no T: the class
// reference's parent chain stands in for a dynamic_cast, which compares type names across the
// shared libraries and costs a hundred times more on the hot paths of name lookup and loading.
// T must answer its own class reference, else T::kClass would be its parent's.
template <class T>
inline constexpr bool kAnswersOwnClass =
    std::is_same_v<decltype(&T::ClassType), const TQXBObjClass& (T::*)() const>;
template <class T>
T* QXBObjAs(TQXBObj* obj) {
  static_assert(kAnswersOwnClass<T>, "QXBObjAs needs a class with its own ClassType");
  return obj != nullptr && obj->ClassType().InheritsFrom(&T::kClass) ? static_cast<T*>(obj)
                                                                      : nullptr;
}
template <class T>
const T* QXBObjAs(const TQXBObj* obj) {
  static_assert(kAnswersOwnClass<T>, "QXBObjAs needs a class with its own ClassType");
  return obj != nullptr && obj->ClassType().InheritsFrom(&T::kClass) ? static_cast<const T*>(obj)
                                                                      : nullptr;
}

// Release that never raises, for destructors: a refused release is reported on stderr and the
// object is left alive.
QXB_API void ReleaseQuietly(TQXBObj* obj) noexcept;

// ---- One reference ------------------------------------------------------------------------------

// Holds exactly one reference of a persistent object: the one a factory or the cache handed out.
// Move-only, because a second holder of a cached object takes its own reference from the cache;
// the holder's end releases the reference (quietly: see ReleaseQuietly).
template <class T>
class TQXBPtr {
 public:
  TQXBPtr() = default;
  TQXBPtr(std::nullptr_t) {}
  // Adopts the one reference `obj` comes with.
  explicit TQXBPtr(T* obj) : obj_(obj) {}
  TQXBPtr(TQXBPtr&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  template <class U>
  TQXBPtr(TQXBPtr<U>&& other) noexcept : obj_(other.Detach()) {}
  TQXBPtr& operator=(TQXBPtr&& other) noexcept {
    if (this != &other) {
      ReleaseQuietly(obj_);
      obj_ = std::exchange(other.obj_, nullptr);
    }
    return *this;
  }
  TQXBPtr(const TQXBPtr&) = delete;
  TQXBPtr& operator=(const TQXBPtr&) = delete;
  ~TQXBPtr() { ReleaseQuietly(obj_); }

  T* get() const { return obj_; }
  T* operator->() const { return obj_; }
  T& operator*() const { return *obj_; }
  explicit operator bool() const { return obj_ != nullptr; }

  // Releases the reference now; a refused release raises and the reference is kept.
  void Release() {
    TQXBObj::Release(obj_);
    obj_ = nullptr;
  }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(obj_, nullptr); }

 private:
  T* obj_ = nullptr;  // the referenced object; one reference held
};

// A new object of class T on `base`, held by one reference.
template <class T>
TQXBPtr<T> MakeQXBObj(TQXBase* base) {
  return TQXBPtr<T>(new T(base));
}

// A new object of class T on `base` loaded from record `id`; the load's errors raise.
template <class T>
TQXBPtr<T> LoadQXBObj(TQXBase* base, TObjId id) {
  auto obj = MakeQXBObj<T>(base);
  obj->SetId(id);
  obj->Load();
  return obj;
}

// The reference as a T, or empty (and released) when the object is no T.
template <class T, class U>
TQXBPtr<T> QXBObjCast(TQXBPtr<U>&& p) {
  if (T* t = dynamic_cast<T*>(p.get())) {
    p.Detach();
    return TQXBPtr<T>(t);
  }
  p = nullptr;
  return {};
}

// ---- Loaded-object cache, as the base and its objects use it -----------------------------------

// While a base has Dependence on, the cache shares one set of instances per record among all
// holders and brings record writes and deletions through the base to those instances. A base
// makes its cache through TQXBase::NewObjCache; calls from the base and from Release come here.
class QXB_API TqxbObjCache {
 public:
  virtual ~TqxbObjCache() = default;
  // An instance of record `id` whose class is `cls` or a descendant (any when null), marked
  // cached, with one reference for the caller; empty for a record that holds no object.
  virtual TQXBPtr<TQXBObj> GetObject(TObjId id, const TQXBObjClass* cls) = 0;
  // `obj` leaves the instances of `id` (its last Release).
  virtual void RemoveObject(TObjId id, TQXBObj* obj) = 0;
  // The record was written or deleted through the base; `defer` inside temporary levels.
  virtual void ObjectWritten(TObjId id, bool defer) = 0;
  virtual void ObjectDeleted(TObjId id, bool defer) = 0;
  // A record was made through the base in cell `id`: instances still held for the cell belong to
  // a record gone before it. `defer` inside temporary levels, whose discard takes the record away.
  virtual void ObjectCreated(TObjId id, bool defer) = 0;
  // Every instance reloads and tells its viewers (after an undo step changed the file).
  virtual void ReloadAll() = 0;
  // The outermost temporary level ended: deliver (commit) the deferred notices, or (discard)
  // reload every record touched inside it and drop the instances of records it took away.
  virtual void FlushPending(bool commit) = 0;
  // A temporary level inside another was discarded: the records touched so far reload, and the
  // instances of records gone with the level leave; the notices wait for the outermost level.
  virtual void LevelDiscarded() = 0;
};

// ---- Open-database object -----------------------------------------------------------------------
//
// One client's open of one base: the kernel's base handle and user number, and what the client
// layer keeps beside them. Used from one thread, besides its autosave thread (core/store/qxbkeep.h),
// which reads the changed flag and the autosave settings and keeps copies through the kernel.
//
// States (BaseHandle() < 0 is Closed):
//   Closed --StartWork succeeds--> Open
//   Open   --StartWork----------> (roll back, close) --> Open on the new file, or Closed
//   Open   --EndWork(save)------> Closed   (SaveQXBase or UndoQXBase, then CloseQXBase, always)
//   Open   --destruction--------> gone     (UndoQXBase, then CloseQXBase)
//
// Invariants:
//   1. BaseHandle() >= 0 exactly when UserNumber() >= 0.
//   2. One saved changed flag is stacked per temporary level opened through this object, and
//      InLevel() is true exactly when one is stacked; closing empties the stack.
//   3. The keyword is held plainly, at most 255 characters, and its bytes are zeroed when the base
//      closes and when the object ends.
//   4. ObjCache() is null while Dependence() is off.
//
// Virtual slots (overridden by the model database and the system-mode base): 0 constructor,
// 1 StartWork, 2 EndWork, 3 Warning, 4 KeepStaticObjects, 5 RestoreStaticObjects,
// 6 DeleteOldStaticObjects, 7 DeleteUserObject, 8 DeleteObject, 9 Error, 10 ObjectAt,
// 11 GetObjectClass, 12 Renew, 13 GetObjRef.
//
// ObjectAt and GetObjectClass answer the value and list classes of core/store/qxbclass.h (GetObjectClass
// also the external-object record); record types whose classes live in other units
// (expressions, external references) are answered once those classes exist, and descendants
// answer their own.
class QXB_API TQXBase {
 public:
  TQXBase();
  // Frees the cache, rolls back unsaved changes and closes the base; never raises.
  virtual ~TQXBase();
  TQXBase(const TQXBase&) = delete;
  TQXBase& operator=(const TQXBase&) = delete;

  // -- open and close -----------------------------------------------------------------------------
  // Opens `fileName` (a base already open through this object is rolled back and closed first),
  // sets the keyword and loads the external references (LoadExternalObjects). False when the
  // kernel cannot open it; a damaged dictionary or external-reference list found while opening
  // raises, and the base is then closed again.
  virtual bool StartWork(const std::string& fileName, const std::string& keyWord);
  // The library folders cleared, the loaded external references and the library bases freed;
  // Dependence off; SaveQXBase when `save`, else UndoQXBase; CloseQXBase; keyword zeroed. The
  // base is closed in every case; false when the save or the roll-back failed (the kernel then
  // rolls back to the last save at the next open). True when nothing was open.
  virtual bool EndWork(bool save);
  bool IsOpen() const { return base_ >= 0; }
  // Makes a new base file (from `templateFile` when not empty, else of `pageCount` empty pages),
  // coded with the current keyword, with an empty global-object list, saved and left closed. The
  // texts of a plain template are coded with the keyword, so that they read as the new base's
  // flag says; a template that cannot be opened is refused.
  // False when the kernel refuses to make or to open it; kernel errors raise. This object's own
  // open base, if any, is not touched.
  bool CreateBase(const std::string& fileName, const std::string& templateFile,
                  std::int32_t pageCount);
  bool KeepBase(const std::string& fileName);  // a copy with unsaved changes; false when closed
  bool Save();                                 // SaveQXBase
  bool IsChanged() const;                      // the kernel's change flag of this user
  // Another program changed the open base's file since this base last wrote it: its content or
  // size, or its name now names another file or none. False while closed.
  bool FileChangedUnder() const;
  // The last Save answered false, but the base's file may hold that save: the kernel could settle
  // neither it nor the one before in the undo file, and the next open finds one of the two.
  bool SaveUnsettled() const;
  std::int32_t FileDate() const;               // DOS date-time of the file; -1 when closed
  // The client layer's last error number with a nil id when there is one, else the kernel's last
  // error; both are cleared.
  void GetLastError(std::int32_t& errNo, TObjId& objId);
  TObjId GetPrjIndex() const;
  std::int32_t GetDelObjNumber() const;

  // -- records ------------------------------------------------------------------------------------
  // Closed: Error(69). Read-only object: TqxbAccessExc "writing (p,c) on ReadOnly mode",
  // "creating on ReadOnly mode", "deleting (p,c) on ReadOnly mode" (tested before the open state).
  // Kernel errors pass through as QXB_Error.
  bool ReadObj(TObjId id, std::uint8_t objType, std::uint8_t userDescr, void* buf,
               std::int32_t size);
  bool WriteObj(TObjId id, std::uint8_t objType, std::uint8_t userDescr, std::int32_t len,
                const void* buf);
  // With WriteForCreate on and a non-nil `id`, rewrites that record instead; else `id` := the new
  // record's id. The cache is not told.
  bool CreateObj(const void* buf, std::uint8_t objType, std::uint8_t userDescr, std::int32_t len,
                 TObjId& id);
  bool DeleteObj(TObjId id, std::uint8_t objType, std::uint8_t userDescr);
  std::int32_t GetObjLength(TObjId id) const;
  std::uint8_t GetObjType(TObjId id) const;
  // The class byte when the record type is 9 or 18, else 0.
  std::uint8_t GetObjUserDescr(TObjId id) const;
  // Both at once: type := the record type, userDescr := the class byte as GetObjUserDescr gives it.
  void GetObjDescr(TObjId id, std::uint8_t& type, std::uint8_t& userDescr) const;

  // -- factories ----------------------------------------------------------------------------------
  // A new loaded object of the class the stored record gives; empty when there is none or its
  // Load raises.
  virtual TQXBPtr<TQXBObj> ObjectAt(TObjId id);
  // The class the stored record type (bit 7 masked off) gives; null for none.
  virtual const TQXBObjClass* GetObjectClass(TObjId id);
  // Under Dependence with a cache: the cache's instance. Otherwise empty for nil, else a new
  // `aClass` instance with that id, loaded (ObjectAt when `aClass` is null); empty when Load
  // raises.
  TQXBPtr<TQXBObj> GetObject(TObjId id, const TQXBObjClass* aClass);
  // A new record with a copy of record `id`'s contents: the object read (ObjectAt) is copied into
  // a new instance of its own class, which is inserted. Empty for nil or a record without class.
  TQXBPtr<TQXBObj> DuplicateObject(TObjId id) { return DuplicateFrom(*this, id); }
  // The same with record `id` read from `source` (ObjectAt there), and the copy made and inserted
  // on this base.
  TQXBPtr<TQXBObj> DuplicateFrom(TQXBase& source, TObjId id);
  // Deletes record `id` with what it owns, by its stored type (bit 7 masked off): value records
  // (3, 5, 6, 15, 21) themselves; a list (7) its items with their objects, its nodes, then
  // itself; a model object (9) through DeleteUserObject; other types stay. Nothing for nil.
  virtual void DeleteObject(TObjId id);
  // Deletes a model record and its parts; nothing here.
  virtual void DeleteUserObject(TObjId id);
  // The id under which `owner` refers to `obj`: obj's id when it belongs to this base, else nil.
  virtual TObjId GetObjRef(TQXBObj* owner, TQXBObj* obj);

  // -- external bases and external objects (qxbase_extbase.cpp) ---------------------------------
  // A project refers to objects of its library bases through external-reference records
  // (TqxbExtObj, core/store/qxbclass.h): a library name, a query selecting the target there
  // (core/query/qxbsql.h) and an optional context reference. The references this base made are listed
  // in its global list "__EXOL". A library name is a bare file name without folder and extension;
  // one holding "/", "\", ":", "..", a zero byte, or starting with "." names no library.
  //
  // LibraryPath := path; the library folders := the ";"-separated segments of `path` that name
  // existing folders, each without one trailing "\" or "/"; empty segments are skipped.
  void SetLibraryPath(const std::string& path);
  const std::string& LibraryPath() const { return libraryPath_; }
  const std::vector<std::string>& LibraryFolders() const { return libraryFolders_; }
  // This base for an empty name or its own FileName (in any letter case); a library base this one
  // opened before; else the first folder holding "<name>.qxb" (the file name compared without
  // regard to letter case; an exact match first) is opened read-only with Dependence on, kept in
  // ExternalBases() and answered. Null when the name is refused, no folder holds it, or it fails
  // to open.
  TQXBase* OpenExternalBase(const std::string& name);
  // The one object `query` selects in `otherBase` (ANY unless the query says ALL), starting from
  // the target of the external reference `contextId` of this base, or from otherBase's global
  // objects for a nil context. Nil when contextId is not an external-reference record. QXB_Error
  // "<query>: Object not found" or "<query>: Too many objects" otherwise; query errors raise.
  TObjId SelectObject(TQXBase* otherBase, TObjId contextId, const std::string& query);
  // The id under which this base refers to the object `query` selects in library `libName`: the
  // target's own id when the library is this base; else the id of this base's external reference
  // to it, made (and appended to "__EXOL") when none is loaded. Nil when the library is not found
  // or the query selects nothing; query errors raise as in SelectObject.
  TObjId GetExtObjectId(const std::string& libName, TObjId contextId, const std::string& query);
  // The loaded reference to `targetId` in library `libName` (any letter case); null when none.
  TqxbExtObj* FindExtObject(const std::string& libName, TObjId targetId);
  // The loaded reference with that id; null when none.
  TqxbExtObj* ExtObjectById(TObjId id);
  // A new instance of reference `id`, resolved (OtherBase and TargetId set): a copy of the loaded
  // reference when there is one, else the record loaded and its query run. Empty when its library
  // is not found or the query selects nothing; query errors raise. It is not added to the loaded
  // references.
  TQXBPtr<TqxbExtObj> GetExtObject(TObjId id);
  // Run by StartWork: with a library folder set, every reference listed in "__EXOL" is resolved
  // and kept loaded; each one that does not resolve (also when its query fails) is reported by a
  // message box "Unresolved external reference" with its id and query, and stays listed.
  void LoadExternalObjects();
  // One reference fewer to the loaded reference `id`, stored in its record; at 0 it leaves the
  // loaded references and "__EXOL" (its owner deletes the record). Nothing for an id that is no
  // loaded reference.
  void ReleaseExtObject(TObjId id);
  // obj's id when it belongs to this base; nil for null or an object of another base.
  TObjId LocalIdOf(TQXBObj* obj);
  // The library bases this base opened, and the references it keeps loaded.
  const std::vector<std::unique_ptr<TQXBase>>& ExternalBases() const { return externalBases_; }
  const std::vector<TQXBPtr<TqxbExtObj>>& ExtObjects() const { return extObjects_; }

  // -- keyword ------------------------------------------------------------------------------------
  // Keeps `keyWord` cut to 255 characters, and hands it to the kernel when open. It is the key of
  // the coded text records of the base.
  void SetKeyWord(std::string_view keyWord);
  std::string GetKeyWord() const { return keyWord_; }
  bool HasCodedStrings() const;

  // -- global objects (under the base lock, released on every exit) -------------------------------
  // `id` := the object of the first entry named exactly `name`; true when that id is not nil.
  // Raises Error(76) for a base without a global-object list, and kernel errors.
  bool FindGlobalObject(std::string_view name, TObjId& id);
  // Appends an entry `name` (cut to 255 characters) -> `id`; duplicates are not checked. False
  // when any step raised (the list may then hold the entry's name record).
  bool RegisterGlobalObject(std::string_view name, TObjId id);

  // -- project version ----------------------------------------------------------------------------
  // True when VersionCheck is off; else true only when the project-version record exists, holds
  // exactly bytes.size() bytes and they equal `bytes` (read as otAMemo, class byte 0).
  bool CheckProjectVersion(std::span<const std::uint8_t> bytes);

  // -- temporary levels ---------------------------------------------------------------------------
  // Each answers the level opened, saved or discarded; -1 when closed. A ninth level raises the
  // kernel's error 60.
  std::int32_t NextTempLevel();
  std::int32_t SaveTempLevel();
  std::int32_t DelTempLevel();
  void BeginTempLevel() { NextTempLevel(); }
  void CommitTempLevel() { SaveTempLevel(); }
  void CancelTempLevel() { DelTempLevel(); }

  // -- undo steps ---------------------------------------------------------------------------------
  void NextUndo(std::int32_t key);
  // Reverts the newest step with `key`, then Renew and, under Dependence, the cache's ReloadAll.
  void ExecUndo(std::int32_t key);
  void ExecUndoRaw(std::int32_t key);        // the revert alone
  std::int32_t CloseUndo(std::int32_t key);  // steps dropped

  // -- errors and messages ------------------------------------------------------------------------
  // Message box "qxBase ver. 8: " + text, captioned with the full file name, exclamation icon.
  virtual void Warning(const std::string& text);
  // Remembers `code` and raises QXB_Error "Error number: <code>". Overrides must raise too.
  virtual void Error(std::int32_t code);

  // -- hooks for descendants' in-memory roots -----------------------------------------------------
  virtual void KeepStaticObjects(std::int32_t level);       // after a level was opened
  virtual void RestoreStaticObjects(std::int32_t level);    // after a level was discarded
  virtual void DeleteOldStaticObjects(std::int32_t level);  // after a level was saved
  virtual void Renew();                                     // after an undo step was executed

  // -- state and settings -------------------------------------------------------------------------
  std::int32_t BaseHandle() const { return base_; }
  std::int32_t UserNumber() const { return user_; }
  // The file's name without folder and extension (cut at its first "."), upper-cased; empty while
  // closed.
  const std::string& FileName() const { return fileName_; }
  const std::string& FullFileName() const { return fullFileName_; }  // as given to StartWork
  // Changes through this object are refused (library bases).
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  // Set by every successful write, creation and deletion and by executing an undo step.
  bool Changed() const { return changed_; }
  void SetChanged(bool value) { changed_ = value; }
  bool InLevel() const { return inLevel_; }
  bool VersionCheck() const { return versionCheck_; }
  void SetVersionCheck(bool value) { versionCheck_ = value; }
  bool WriteForCreate() const { return writeForCreate_; }
  void SetWriteForCreate(bool value) { writeForCreate_ = value; }
  // Record writes and deletions are reported to the cache while on.
  bool Notify() const { return notify_; }
  void SetNotify(bool value) { notify_ = value; }
  // Set by the cache while it calls ObjectAt.
  bool FactoryCall() const { return factoryCall_; }
  void SetFactoryCall(bool value) { factoryCall_ = value; }
  // Autosave settings: minutes between copies, and numbered copies kept.
  std::int32_t AutoSavePeriod() const { return autoSavePeriod_; }
  void SetAutoSavePeriod(std::int32_t minutes) { autoSavePeriod_ = minutes; }
  std::int32_t BackupCount() const { return backupCount_; }
  void SetBackupCount(std::int32_t count) { backupCount_ = count; }
  // On: a thread keeps numbered copies of the base beside its file (core/store/qxbkeep.h); off: the
  // thread is stopped and joined. Closing the base switches it off first.
  bool AutoSaving() const { return keeper_ != nullptr; }
  void SetAutoSaving(bool value);
  TqxbKeeper* Keeper() const { return keeper_.get(); }
  // The checkers run on each copy. Switching one on requires its program in the checkers' folder,
  // else QXB_Error "Settings error: ..." and the setting stays.
  bool SystemChecking() const { return systemChecking_; }
  void SetSystemChecking(bool value);
  bool AppliedChecking() const { return appliedChecking_; }
  void SetAppliedChecking(bool value);
  // The gate of this client's operations and the autosave copies (core/store/client_gate.h): a series
  // of record calls that must reach a copy whole runs as one TClientOperation on it.
  TClientGate& Gate() { return gate_; }
  // Controllers, viewers and the loaded-object cache. Switching on makes the cache
  // (NewObjCache), switching off frees it.
  bool Dependence() const { return dependence_; }
  void SetDependence(bool value);
  TqxbObjCache* ObjCache() const { return cache_.get(); }

  // Checks the invariants above; raises std::logic_error naming the broken one.
  void CheckInvariants() const;

 protected:
  // The cache made when Dependence is switched on: the loaded-object cache of
  // core/qxbobjspace.h. A descendant answering null gets no sharing of instances, while
  // controllers and viewers work.
  virtual std::unique_ptr<TqxbObjCache> NewObjCache();
  // A new closed object of this object's own class: a library base is opened through it.
  virtual std::unique_ptr<TQXBase> NewInstance() const;

 private:
  enum class TCloseMode { Save, RollBack };
  enum class TLevelEnd { Save, Discard };
  // SaveTempLevel and DelTempLevel: the kernel saves or discards the innermost level; then the
  // changed flag saved at its opening is popped, the static objects are kept or restored, and
  // the cache's pending notices are sent or dropped once no level is open. The level, as the
  // kernel answers it.
  std::int32_t EndTempLevel(TLevelEnd end);
  // Saves or rolls back, then ForgetKernelBase, also when the kernel raises; false when the save
  // or roll-back failed.
  bool CloseKernelBase(TCloseMode mode);
  // CloseQXBase, and resets what belongs to an open base: handles, keyword, short file name,
  // level stack.
  void ForgetKernelBase();
  void WipeKeyWord();
  [[noreturn]] void RaiseAccess(const std::string& text) const;

  // The loaded references at the opening and the end of a temporary level (qxbase_extbase.cpp).
  void KeepExtObjects();
  void EndExtObjectsLevel(TLevelEnd end);
  // A new instance with the fields of the loaded reference `ext`, its id included.
  TQXBPtr<TqxbExtObj> CopyOfExtObj(const TqxbExtObj& ext);

  // The list record `listId` with its items (through DeleteObject), its nodes and itself, whatever
  // the ownership mode (qxbase_golist.cpp).
  void DeleteListAndItems(TObjId listId);

  // External bases (qxbase_extbase.cpp): the loaded references, then the library bases, freed.
  void FreeExternals() noexcept;
  // ObjectAt of an external-reference record: the target, loaded in its own base.
  TQXBPtr<TQXBObj> ExtObjectTarget(TObjId id);

  bool readOnly_ = false;                // changes through this object are refused
  std::atomic<bool> changed_ = false;    // a change went through this object (see Changed)
  std::string fileName_;                 // short upper-cased name; empty while closed
  std::atomic<std::int32_t> autoSavePeriod_ = 60;  // minutes
  std::atomic<std::int32_t> backupCount_ = 3;      // numbered copies; 0 keeps none
  bool factoryCall_ = false;             // the cache is inside ObjectAt
  bool versionCheck_ = true;             // CheckProjectVersion compares only while on
  bool writeForCreate_ = false;          // CreateObj with an id rewrites that record
  std::int32_t base_ = -1;               // kernel base handle; -1 while closed
  std::int32_t user_ = -1;               // kernel user number; -1 while closed
  std::unique_ptr<TqxbObjCache> cache_;  // exists only under Dependence
  bool dependence_ = false;              // controllers, viewers and cache on
  bool notify_ = true;                   // writes and deletions reach the cache
  std::vector<bool> changedStack_;       // changed flag saved per open temporary level
  std::string keyWord_;                  // plain keyword, at most 255 characters
  // Whether the open base's texts are coded: -1 until asked. The flag is set only when a base is
  // formatted at its first open, so it holds until the base is closed; the autosave thread may
  // ask too.
  mutable std::atomic<std::int8_t> codedStrings_{-1};
  std::string fullFileName_;             // the name given to StartWork
  bool inLevel_ = false;                 // a temporary level is open through this object
  std::int32_t lastError_ = 0;           // client-layer error number; 0 when none
  TClientGate gate_;                     // client operations against autosave copies; outlives
                                         // the autosave thread
  std::unique_ptr<TqxbKeeper> keeper_;   // the autosave thread while AutoSaving is on
  bool systemChecking_ = false;          // the system checker runs on each copy
  bool appliedChecking_ = false;         // the applied checker runs on each copy

  // External bases and external objects.
  std::string libraryPath_;                              // as last given to SetLibraryPath
  std::vector<std::string> libraryFolders_;              // existing folders of the library path
  std::vector<std::unique_ptr<TQXBase>> externalBases_;  // library bases opened here; owned
  std::vector<TQXBPtr<TqxbExtObj>> extObjects_;          // loaded references of this base
  // Per open temporary level, copies of the loaded references as they were when it was opened:
  // a discarded level takes back the references made or released inside it.
  std::vector<std::vector<TQXBPtr<TqxbExtObj>>> extObjectsKept_;
  std::int32_t extDepth_ = 0;  // queries of references running inside each other, now
};

// The gate of `base`, or null for no base.
inline TClientGate* GateOf(TQXBase* base) { return base != nullptr ? &base->Gate() : nullptr; }

// A temporary level for one scope: opened at construction, saved by Commit, discarded at the end
// of the scope when not committed (a failed discard is swallowed).
class QXB_API TTempLevelScope {
 public:
  explicit TTempLevelScope(TQXBase& base);
  ~TTempLevelScope();
  TTempLevelScope(const TTempLevelScope&) = delete;
  TTempLevelScope& operator=(const TTempLevelScope&) = delete;
  void Commit();
  std::int32_t Level() const { return level_; }

 private:
  TQXBase& base_;       // the base the level is open on
  std::int32_t level_;  // the level opened; -1 when the base was closed
  bool ended_ = false;  // committed (or nothing was opened)
};

}  // namespace core

// The common scheme of the model schema's classes: the kinds of stored field, the list through
// which a class names its own fields, member objects, and the template that implements the
// sixteen slots of a persistent object from that list.
// Model layer (unit qxp). Every schema class (qxp.h) derives through TSchemaObject; working classes
// of later units derive from the schema classes and keep their records.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/store/qxbase.h"

namespace model {

// ---- Kinds of field -----------------------------------------------------------------------------
//
// Format. A model object is one record of type 9 whose class byte is its class number (1..43):
// the parent class's record followed by the class's own fields in declaration order, packed
// without gaps, little-endian. Nothing of the persistent object itself (id, base, count) is
// stored. Codes are the schema's field-kind codes; a member of a model class has code 20 plus the
// member class's class byte.
//
//   code  kind                      width  held in memory as
//   1     signed 16-bit value       2      std::int16_t
//   2     unsigned byte             1      std::uint8_t
//   3     unsigned 16-bit value     2      std::uint16_t
//   4     signed 32-bit value       4      std::int32_t
//   5     Boolean byte 0/1          1      bool (any non-zero byte loads as true)
//   7     IEEE double, any offset   8      double
//   10    one character             1      char
//   9, 15, 17, 19, 26, 20+k         4      a member object (TMember), its id stored
//   18    reference                 4      TObjId of an element that lives elsewhere, not owned
//   27    owned id                  4      TObjId of an object owned but loaded on demand
//   29    expression id             4      TObjId of a stored expression tree
inline constexpr std::uint8_t fkInt16 = 1;
inline constexpr std::uint8_t fkByte = 2;
inline constexpr std::uint8_t fkWord = 3;
inline constexpr std::uint8_t fkInt32 = 4;
inline constexpr std::uint8_t fkBoolean = 5;
inline constexpr std::uint8_t fkDouble = 7;
inline constexpr std::uint8_t fkLongString = 9;  // TqxbString member
inline constexpr std::uint8_t fkChar = 10;
inline constexpr std::uint8_t fkShortString = 15;  // TqxbChStr member
inline constexpr std::uint8_t fkText = 17;         // TqxbSMemo member
inline constexpr std::uint8_t fkReference = 18;
inline constexpr std::uint8_t fkList = 19;         // TqxbList member
inline constexpr std::uint8_t fkModelMember = 20;  // plus the member class's class byte
inline constexpr std::uint8_t fkByteBlock = 26;    // TqxbAMemo member
inline constexpr std::uint8_t fkOwned = 27;
inline constexpr std::uint8_t fkExpression = 29;

// The largest record of the schema (TDevClass).
inline constexpr std::int32_t kMaxRecordSize = 69;

// ---- Member objects -----------------------------------------------------------------------------

// A member object: made by its owner's constructor on the owner's base, held by one reference for
// the owner's life, its id stored in the owner's record.
template <class T>
class TMember {
 public:
  explicit TMember(core::TQXBObj* owner) : obj_(core::MakeQXBObj<T>(owner->Base())) {}
  TMember(const TMember&) = delete;
  TMember& operator=(const TMember&) = delete;

  T* operator->() const { return obj_.get(); }
  T& operator*() const { return *obj_; }
  T* get() const { return obj_.get(); }

 private:
  core::TQXBPtr<T> obj_;  // never empty
};

// ---- Field lists --------------------------------------------------------------------------------

// What a slot does with one field depends only on its kind in memory.
enum class TFieldKind : std::uint8_t {
  Int16,       // std::int16_t
  Byte,        // std::uint8_t
  Word,        // std::uint16_t
  Int32,       // std::int32_t
  Boolean,     // bool
  Double,      // double
  Char,        // char
  Member,      // a member object
  Reference,   // TObjId, not owned
  Owned,       // TObjId, owned
  Expression,  // TObjId of an expression tree, owned
};

// The own fields of one class level, in record order, as pointers into one object. A class fills
// it in its OwnFields; the slots walk it.
class TFieldList {
 public:
  static constexpr int kMaxFields = 16;  // the most own fields of a class is 15 (TDevClass)

  struct TField {
    TFieldKind kind;
    void* ptr;              // the field; the member object for Member
    core::TQXBObj* member;  // the member object for Member, else null
  };

  void Int16(std::int16_t& v) { Add(TFieldKind::Int16, &v); }
  void Byte(std::uint8_t& v) { Add(TFieldKind::Byte, &v); }
  void Word(std::uint16_t& v) { Add(TFieldKind::Word, &v); }
  void Int32(std::int32_t& v) { Add(TFieldKind::Int32, &v); }
  void Boolean(bool& v) { Add(TFieldKind::Boolean, &v); }
  void Double(double& v) { Add(TFieldKind::Double, &v); }
  void Char(char& v) { Add(TFieldKind::Char, &v); }
  void Reference(core::TObjId& v) { Add(TFieldKind::Reference, &v); }
  void Owned(core::TObjId& v) { Add(TFieldKind::Owned, &v); }
  void Expression(core::TObjId& v) { Add(TFieldKind::Expression, &v); }
  template <class T>
  void Member(TMember<T>& m) {
    core::TQXBObj* obj = m.get();
    Add(TFieldKind::Member, obj, obj);
  }

  int Count() const { return count_; }
  const TField& operator[](int i) const { return fields_[static_cast<std::size_t>(i)]; }
  const TField* begin() const { return fields_.data(); }
  const TField* end() const { return fields_.data() + count_; }

 private:
  void Add(TFieldKind kind, void* ptr, core::TQXBObj* member = nullptr);

  std::array<TField, kMaxFields> fields_{};
  int count_ = 0;
};

// Width in bytes of a field of `kind` in the record.
std::int32_t FieldWidth(TFieldKind kind);

// ---- The slots, over one level's field list (qxp_fields.cpp) ------------------------------------
//
// `owner` is the object whose fields `fields` are; `start` is the level's first record offset (its
// parent's record length) and `end` its record length. PackFields and UnpackFields raise
// std::logic_error when the fields do not fill start..end exactly.
namespace fields {
void Clear(const TFieldList& fields);
void CopyTo(const core::TQXBObj& owner, const TFieldList& fields, const TFieldList& dest);
void Pack(const TFieldList& fields, std::span<std::uint8_t> buf, std::int32_t start,
          std::int32_t end);
void Unpack(const TFieldList& fields, std::span<const std::uint8_t> buf, std::int32_t start,
            std::int32_t end);
void SetBase(const TFieldList& fields, core::TQXBase* base);
void LoadMembers(const TFieldList& fields);
void StoreMembers(const TFieldList& fields);
void InsertMembers(const TFieldList& fields);
void DeleteMembers(core::TQXBObj& owner, const TFieldList& fields);

// The whole-record slots, the same for every class (the object's virtual slots supply class byte,
// length, packing and members):
//   Load    ResolveExtObj; Error(76) for a nil id; the record read into a zero-filled buffer of
//           the class's length (a shorter stored record leaves the rest zero); UnpackRecord;
//           LoadMembers
//   Store   StoreMembers; PackRecord; WriteObj under the id
//   Insert  InsertMembers; PackRecord; CreateObj, which gives the id
//   Delete  with lists owning their items for the duration: DeleteMembers; DeleteObj
void LoadRecord(core::TQXBObj& obj);
void StoreRecord(core::TQXBObj& obj);
void InsertRecord(core::TQXBObj& obj);
void DeleteRecord(core::TQXBObj& obj);

// The id of an element target (TAssignStm.Target, TEquation.LeftPart), a reference field that
// owns the record it names when that is a stored expression: a duplicate of such an expression
// (for a copy), or `id` itself when it names anything else.
core::TObjId CopyElementTarget(core::TQXBase& base, core::TObjId id);
// Deletes what an element target owns: the expression tree `id` names, nothing otherwise.
void DeleteElementTarget(core::TQXBase& base, core::TObjId id);

// Deletes an owned object or expression tree `id` of `base` with what it owns: a type definition
// through its own Delete (its name, literals, size expressions and members go with it), anything
// else through TQXBase::DeleteObject. Nothing for nil.
void DeleteOwned(core::TQXBase& base, core::TObjId id);
}  // namespace fields

// ---- The template of every schema class ---------------------------------------------------------

// The length of Parent's record: 0 for the persistent-object base class.
template <class Parent>
constexpr std::int32_t ParentRecordSize() {
  if constexpr (requires { Parent::kRecordSize; }) {
    return Parent::kRecordSize;
  } else {
    return 0;
  }
}

// Invariants (the record framework):
//   1. A level's own fields fill its record from its parent's length to its own exactly, so a
//      record is its ancestors' records followed by its own fields (Pack and Unpack check it).
//   2. A member object exists from its owner's construction to its end; the owner's record holds
//      its id, nil until it is inserted.
//   3. Deleting a model object deletes its lists' items whatever the process-wide list-ownership
//      mode, and leaves that mode as it was.
//
// Implements the sixteen slots of schema class Self (class byte ClassByte, record RecordSize
// bytes) over Parent: each level does its parent's part, then its own fields as Self::OwnFields
// lists them. Self declares its fields as public data members and
//   void OwnFields(TFieldList& f);
// naming them in record order. A class without fields of its own lists none and stores its
// parent's record under its own class byte.
template <class Self, class Parent, std::uint8_t ClassByte, std::int32_t RecordSize>
class TSchemaObject : public Parent {
 public:
  static constexpr std::uint8_t kClassByte = ClassByte;
  static constexpr std::int32_t kRecordSize = RecordSize;
  using TParentClass = Parent;
  static_assert(RecordSize <= kMaxRecordSize);
  static_assert(RecordSize >= ParentRecordSize<Parent>());

  explicit TSchemaObject(core::TQXBase* base) : Parent(base) {}

  // 1: inherited Clear (the id becomes nil), then members cleared, values 0, ids nil.
  void Clear() override {
    Parent::Clear();
    fields::Clear(OwnList());
  }
  // 2: inherited CopyTo, then dest taken as Self (std::bad_cast when it is none: the levels above
  // have been copied by then); values and references copied, members copy themselves, owned ids
  // duplicated (TQXBObj::CopyMemberId), expression trees duplicated
  // (TExpression::CopyExpressionId). dest keeps its own id.
  void CopyTo(core::TQXBObj& dest) const override {
    Parent::CopyTo(dest);
    Self& d = dynamic_cast<Self&>(dest);
    fields::CopyTo(*this, OwnList(), d.Self::OwnList());
  }
  void Load() override { fields::LoadRecord(*this); }               // 3
  void Store() override { fields::StoreRecord(*this); }             // 4
  void Insert() override { fields::InsertRecord(*this); }           // 5
  void Delete() override { fields::DeleteRecord(*this); }           // 6
  std::uint8_t GetUserDescr() const override { return ClassByte; }  // 7
  // 8: inherited SetBase, then each member's SetBase.
  void SetBase(core::TQXBase* base) override {
    Parent::SetBase(base);
    fields::SetBase(OwnList(), base);
  }
  std::int32_t GetRecordSize() const override { return RecordSize; }  // 9
  // 10, 11: the parent's fields, then the own ones at their offsets; a member contributes its id
  // (unpacking sets the member's id; LoadMembers reads its contents).
  void PackRecord(std::span<std::uint8_t> buf) const override {
    Parent::PackRecord(buf);
    fields::Pack(OwnList(), buf, ParentRecordSize<Parent>(), RecordSize);
  }
  void UnpackRecord(std::span<const std::uint8_t> buf) override {
    Parent::UnpackRecord(buf);
    fields::Unpack(OwnList(), buf, ParentRecordSize<Parent>(), RecordSize);
  }
  // 12..14: inherited, then Load, Store or Insert of each own member.
  void LoadMembers() override {
    Parent::LoadMembers();
    fields::LoadMembers(OwnList());
  }
  void StoreMembers() override {
    Parent::StoreMembers();
    fields::StoreMembers(OwnList());
  }
  void InsertMembers() override {
    Parent::InsertMembers();
    fields::InsertMembers(OwnList());
  }
  // 15: inherited, then per own field in record order: a member (with an id) its Delete; an owned
  // id or expression id deleted with what it owns (fields::DeleteOwned); a reference released
  // (TQXBase::ReleaseExtObject). Values: nothing.
  void DeleteMembers() override {
    Parent::DeleteMembers();
    fields::DeleteMembers(*this, OwnList());
  }

  // This level's own fields of this object, in record order.
  TFieldList OwnList() const {
    // Every class names its own fields, also when it has none: an inherited OwnFields would list
    // the parent's fields a second time.
    static_assert(std::is_same_v<decltype(&Self::OwnFields), void (Self::*)(TFieldList&)>,
                  "a schema class declares its own OwnFields");
    TFieldList list;
    const_cast<Self*>(static_cast<const Self*>(this))->OwnFields(list);
    return list;
  }
};

}  // namespace model

// The slots of the schema classes over their field lists: clearing, copying, packing and
// unpacking by explicit little-endian byte moves, members, and the whole-record operations.
// Model layer (unit qxp).
#include "model/records/qxp_fields.h"

#include <stdexcept>
#include <string>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"
#include "core/store/qxbclass.h"
#include "model/records/le_bytes.h"

namespace model {

using core::TObjId;
using core::TQXBase;
using core::TQXBObj;

// The order of the Add calls becomes the order of the fields in the record. A class with more than
// kMaxFields fields of its own raises logic_error instead of writing past the array.
void TFieldList::Add(TFieldKind kind, void* ptr, TQXBObj* member) {
  if (count_ >= kMaxFields) throw std::logic_error("model record: too many fields in one class");
  fields_[static_cast<std::size_t>(count_++)] = TField{kind, ptr, member};
}

// Gives the width in the record, not in memory. A member takes 4 bytes because only its id is
// stored there; its contents live in its own record.
std::int32_t FieldWidth(TFieldKind kind) {
  switch (kind) {
    case TFieldKind::Byte:
    case TFieldKind::Boolean:
    case TFieldKind::Char:
      return 1;
    case TFieldKind::Int16:
    case TFieldKind::Word:
      return 2;
    case TFieldKind::Double:
      return 8;
    case TFieldKind::Int32:
    case TFieldKind::Member:
    case TFieldKind::Reference:
    case TFieldKind::Owned:
    case TFieldKind::Expression:
      return 4;
  }
  return 0;
}

namespace fields {

namespace {

// The pointer carries no type, so T must match the C++ type that the field's kind stands for;
// nothing checks it at run time.
template <class T>
T& As(const TFieldList::TField& f) {
  return *static_cast<T*>(f.ptr);
}

[[noreturn]] void LayoutError(std::int32_t at, std::int32_t end) {
  throw std::logic_error("model record: fields end at " + std::to_string(at) + ", record at " +
                         std::to_string(end));
}

// Checks that a class's own fields fill exactly the bytes from start to end. For TEquation that is
// 12 + 1 + 4 + 4 + 4 = 25. Only the sum is compared, so a wrong order of fields passes unnoticed.
void CheckLayout(const TFieldList& fields, std::size_t bufSize, std::int32_t start,
                 std::int32_t end) {
  std::int32_t at = start;
  for (const auto& f : fields) at += FieldWidth(f.kind);
  if (at != end) LayoutError(at, end);
  // The fields are known to stop at end by now, so this one test keeps every byte move of Pack and
  // Unpack inside the buffer.
  if (static_cast<std::size_t>(end) > bufSize) {
    throw std::logic_error("model record: buffer of " + std::to_string(bufSize) +
                           " bytes for a record of " + std::to_string(end));
  }
}

}  // namespace

// Resets only the objects in memory: owned and expression ids become nil without their records
// being deleted.
void Clear(const TFieldList& fields) {
  for (const auto& f : fields) {
    switch (f.kind) {
      case TFieldKind::Int16:
        As<std::int16_t>(f) = 0;
        break;
      case TFieldKind::Byte:
        As<std::uint8_t>(f) = 0;
        break;
      case TFieldKind::Word:
        As<std::uint16_t>(f) = 0;
        break;
      case TFieldKind::Int32:
        As<std::int32_t>(f) = 0;
        break;
      case TFieldKind::Boolean:
        As<bool>(f) = false;
        break;
      case TFieldKind::Double:
        As<double>(f) = 0.0;
        break;
      case TFieldKind::Char:
        As<char>(f) = '\0';
        break;
      case TFieldKind::Member:
        f.member->Clear();
        break;
      case TFieldKind::Reference:
      case TFieldKind::Owned:
      case TFieldKind::Expression:
        As<TObjId>(f) = core::NilObjId;
        break;
    }
  }
}

// Pairs the fields by position and compares only the counts, so both lists must come from the same
// class. The kind decides whether the copy shares an object or gets its own.
void CopyTo(const TQXBObj& owner, const TFieldList& fields, const TFieldList& dest) {
  if (fields.Count() != dest.Count()) throw std::logic_error("model record: field lists differ");
  for (int i = 0; i < fields.Count(); ++i) {
    const auto& f = fields[i];
    const auto& d = dest[i];
    switch (f.kind) {
      case TFieldKind::Int16:
        As<std::int16_t>(d) = As<std::int16_t>(f);
        break;
      case TFieldKind::Byte:
        As<std::uint8_t>(d) = As<std::uint8_t>(f);
        break;
      case TFieldKind::Word:
        As<std::uint16_t>(d) = As<std::uint16_t>(f);
        break;
      case TFieldKind::Int32:
        As<std::int32_t>(d) = As<std::int32_t>(f);
        break;
      case TFieldKind::Boolean:
        As<bool>(d) = As<bool>(f);
        break;
      case TFieldKind::Double:
        As<double>(d) = As<double>(f);
        break;
      case TFieldKind::Char:
        As<char>(d) = As<char>(f);
        break;
      case TFieldKind::Member:
        f.member->CopyTo(*d.member);
        break;
      // A reference is shared: both objects name the same target afterwards.
      case TFieldKind::Reference:
        As<TObjId>(d) = As<TObjId>(f);
        break;
      case TFieldKind::Owned:
        // An owned id is not simply assigned, since each holder deletes what it names; two holders
        // of one id would delete it twice.
        As<TObjId>(d) = owner.CopyMemberId(As<TObjId>(f));
        break;
      case TFieldKind::Expression:
        As<TObjId>(d) = core::TExpression::CopyExpressionId(owner.Base(), As<TObjId>(f));
        break;
    }
  }
}

// Writes the fields between start and end, the part of the record that belongs to one class.
// Fields are packed without padding, so a Double may start at an odd offset, as Disp does at 31.
void Pack(const TFieldList& fields, std::span<std::uint8_t> buf, std::int32_t start,
          std::int32_t end) {
  CheckLayout(fields, buf.size(), start, end);
  std::uint8_t* p = buf.data() + start;
  for (const auto& f : fields) {
    switch (f.kind) {
      case TFieldKind::Int16:
        le::StoreI16(p, As<std::int16_t>(f));
        break;
      case TFieldKind::Byte:
        *p = As<std::uint8_t>(f);
        break;
      case TFieldKind::Word:
        le::StoreU16(p, As<std::uint16_t>(f));
        break;
      case TFieldKind::Int32:
        le::StoreI32(p, As<std::int32_t>(f));
        break;
      case TFieldKind::Boolean:
        *p = As<bool>(f) ? 1 : 0;
        break;
      case TFieldKind::Double:
        le::StoreF64(p, As<double>(f));
        break;
      case TFieldKind::Char:
        *p = static_cast<std::uint8_t>(As<char>(f));
        break;
      case TFieldKind::Member:
        // Only the id is written, so a new member must have been inserted before its owner is
        // packed.
        le::StoreU32(p, f.member->Id());
        break;
      case TFieldKind::Reference:
      case TFieldKind::Owned:
      case TFieldKind::Expression:
        le::StoreU32(p, As<TObjId>(f));
        break;
    }
    p += FieldWidth(f.kind);
  }
}

// Mirrors Pack and needs the same field order. Members receive just their ids here; their contents
// follow in LoadMembers.
void Unpack(const TFieldList& fields, std::span<const std::uint8_t> buf, std::int32_t start,
            std::int32_t end) {
  CheckLayout(fields, buf.size(), start, end);
  const std::uint8_t* p = buf.data() + start;
  for (const auto& f : fields) {
    switch (f.kind) {
      case TFieldKind::Int16:
        As<std::int16_t>(f) = le::LoadI16(p);
        break;
      case TFieldKind::Byte:
        As<std::uint8_t>(f) = *p;
        break;
      case TFieldKind::Word:
        As<std::uint16_t>(f) = le::LoadU16(p);
        break;
      case TFieldKind::Int32:
        As<std::int32_t>(f) = le::LoadI32(p);
        break;
      case TFieldKind::Boolean:
        // Every nonzero byte reads as true, and Pack writes it back as 1.
        As<bool>(f) = *p != 0;
        break;
      case TFieldKind::Double:
        As<double>(f) = le::LoadF64(p);
        break;
      case TFieldKind::Char:
        As<char>(f) = static_cast<char>(*p);
        break;
      case TFieldKind::Member:
        f.member->SetId(le::LoadU32(p));
        break;
      case TFieldKind::Reference:
      case TFieldKind::Owned:
      case TFieldKind::Expression:
        As<TObjId>(f) = le::LoadU32(p);
        break;
    }
    p += FieldWidth(f.kind);
  }
}

void SetBase(const TFieldList& fields, TQXBase* base) {
  for (const auto& f : fields) {
    if (f.member != nullptr) f.member->SetBase(base);
  }
}

// Relies on the ids that Unpack has put into the members.
void LoadMembers(const TFieldList& fields) {
  for (const auto& f : fields) {
    if (f.member != nullptr) f.member->Load();
  }
}

void StoreMembers(const TFieldList& fields) {
  for (const auto& f : fields) {
    if (f.member != nullptr) f.member->Store();
  }
}

// Gives the members their records, and so their ids, before the owner's record is built.
void InsertMembers(const TFieldList& fields) {
  for (const auto& f : fields) {
    if (f.member != nullptr) f.member->Insert();
  }
}

// Sorts the fields by ownership: members and owned ids are deleted, references are only released,
// and plain values need nothing.
void DeleteMembers(TQXBObj& owner, const TFieldList& fields) {
  TQXBase& base = *owner.Base();
  for (const auto& f : fields) {
    switch (f.kind) {
      case TFieldKind::Member:
        // A member without a record (a record read short, or never inserted) has nothing to
        // delete; its own Delete would refuse the nil id.
        if (core::IsObjId(f.member->Id())) f.member->Delete();
        break;
      case TFieldKind::Owned:
      case TFieldKind::Expression:
        // Nil ids may be passed on, because DeleteOwned ignores them.
        DeleteOwned(base, As<TObjId>(f));
        break;
      case TFieldKind::Reference:
        base.ReleaseExtObject(As<TObjId>(f));
        break;
      default:
        break;
    }
  }
}

void LoadRecord(TQXBObj& obj) {
  // Runs before the base and the id are read, so that both are taken as it leaves them.
  obj.ResolveExtObj();
  TQXBase* base = obj.Base();
  if (core::IsNilObjId(obj.Id())) base->Error(core::kErrNilId);
  const std::int32_t size = obj.GetRecordSize();
  std::array<std::uint8_t, kMaxRecordSize> buf{};
  // The kernel copies the smaller of the stored length and the size asked for: a record shorter
  // than the class's (an older or damaged one) leaves the rest of the zeroed buffer as it is.
  base->ReadObj(obj.Id(), core::otUserObject, obj.GetUserDescr(), buf.data(), size);
  // With a TBChart record of 44 stored bytes, for example, bytes 44 and 45 are still zero and
  // Reserved unpacks as 0.
  obj.UnpackRecord(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(size)));
  obj.LoadMembers();
}

// Writes the members to their own records, then rewrites the owner's record under its existing id.
// The record size must not exceed kMaxRecordSize, the length of the local buffer.
void StoreRecord(TQXBObj& obj) {
  obj.StoreMembers();
  const std::int32_t size = obj.GetRecordSize();
  std::array<std::uint8_t, kMaxRecordSize> buf{};
  obj.PackRecord(std::span<std::uint8_t>(buf.data(), static_cast<std::size_t>(size)));
  obj.Base()->WriteObj(obj.Id(), core::otUserObject, obj.GetUserDescr(), size, buf.data());
}

void InsertRecord(TQXBObj& obj) {
  // Has to precede PackRecord, which copies the member ids into the buffer; packed earlier, the
  // new record would miss the ids of its members.
  obj.InsertMembers();
  const std::int32_t size = obj.GetRecordSize();
  std::array<std::uint8_t, kMaxRecordSize> buf{};
  obj.PackRecord(std::span<std::uint8_t>(buf.data(), static_cast<std::size_t>(size)));
  // CreateObj hands the new id back through this variable, and SetId then ties the object to its
  // record.
  TObjId id = obj.Id();
  obj.Base()->CreateObj(buf.data(), core::otUserObject, obj.GetUserDescr(), size, id);
  obj.SetId(id);
}

void DeleteRecord(TQXBObj& obj) {
  // While this scope lasts, deleting a list also deletes its items. Lists whose items belong
  // elsewhere must therefore be emptied first, as TCFunction does with Unknowns.
  core::TOwnsItemsScope owning(true);
  // The parts go first, while the object still holds their ids. The object must have been loaded,
  // or those ids are not known.
  obj.DeleteMembers();
  obj.Base()->DeleteObj(obj.Id(), core::otUserObject, obj.GetUserDescr());
}

// Deletes the object behind an owned id, and does nothing for nil. A type definition is stored
// under the general otAMemo type, so it is recognised by loading the object and is deleted through
// its own Delete.
void DeleteOwned(TQXBase& base, TObjId id) {
  if (core::IsNilObjId(id)) return;
  // The mask drops the top bit of the type byte, so a record matches whether or not that bit is
  // set.
  if ((base.GetObjType(id) & 0x7F) == core::otAMemo) {
    core::TQXBPtr<TQXBObj> obj = base.ObjectAt(id);
    if (auto* def = dynamic_cast<core::TTypeDef*>(obj.get())) {
      def->Delete();
      return;
    }
  }
  // Also reached by an otAMemo record that turns out not to be a type definition, because the cast
  // then gives null.
  base.DeleteObject(id);
}

namespace {

// Tests the id first, so that the base is never asked for the type of a nil id.
bool IsExpressionRecord(TQXBase& base, TObjId id) {
  return core::IsObjId(id) && (base.GetObjType(id) & 0x7F) == core::otExpression;
}

}  // namespace

// Serves fields that name either a variable or a stored element expression. Only an expression is
// duplicated; a variable or nil id comes back unchanged.
TObjId CopyElementTarget(TQXBase& base, TObjId id) {
  if (!IsExpressionRecord(base, id)) return id;
  return core::TExpression::CopyExpressionId(&base, id);
}

// Counterpart of CopyElementTarget with the same test, so exactly the targets that a copy
// duplicates are deleted, and variables stay.
void DeleteElementTarget(TQXBase& base, TObjId id) {
  if (IsExpressionRecord(base, id)) base.DeleteObject(id);
}

}  // namespace fields
}  // namespace model

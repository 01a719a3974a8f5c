// The system dictionary's records: project, type, field, variable and constant definitions, with
// their members, record layouts and copies.
// Core layer (unit qxbSys). Records are read and written through the definition's TQXBase.
#include <array>

#include "core/store/qxbsys.h"

namespace core {

namespace {

// Reads four bytes lowest first, so the bytes 01 02 00 00 give 513. The last byte is widened to
// unsigned before its shift: a byte promotes to int, and a value of 128 or more moved up by 24
// would not fit in one. The caller must leave at least four bytes from position at, since nothing
// is checked here.
std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The inverse of GetU32: 513 is stored as 01 02 00 00. Both must keep the same byte order, or ids
// already stored would come back as other ids.
void PutU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The fixed record of `obj` (its GetRecordSize bytes) read as `type`, then UnpackRecord.
template <std::size_t N>
void ReadRecord(TQXBObj& obj, std::uint8_t type) {
  std::array<std::uint8_t, N> buf{};
  obj.Base()->ReadObj(obj.Id(), type, 0, buf.data(), static_cast<std::int32_t>(N));
  obj.UnpackRecord(buf);
}

// Packs the object as it stands, so each member must already have its final id. The buffer starts
// zeroed, and a byte that PackRecord does not set is therefore written as 0.
template <std::size_t N>
void WriteRecord(TQXBObj& obj, std::uint8_t type) {
  std::array<std::uint8_t, N> buf{};
  obj.PackRecord(buf);
  obj.Base()->WriteObj(obj.Id(), type, 0, static_cast<std::int32_t>(N), buf.data());
}

// Like WriteRecord, but for a record that does not exist yet: CreateObj takes the id as a variable
// it can change, and the object then adopts whatever it holds afterwards. Without the SetId, a
// later Store or Delete would address the old id.
template <std::size_t N>
void CreateRecord(TQXBObj& obj, std::uint8_t type) {
  std::array<std::uint8_t, N> buf{};
  obj.PackRecord(buf);
  TObjId id = obj.Id();
  obj.Base()->CreateObj(buf.data(), type, 0, static_cast<std::int32_t>(N), id);
  obj.SetId(id);
}

// A member whose id was just unpacked: loaded, or emptied for a nil id.
void LoadMember(TQXBObj& member) {
  if (IsNilObjId(member.Id())) {
    member.Clear();
  } else {
    member.Load();
  }
}

// A member is deleted only when it has a record.
void DeleteMember(TQXBObj& member) {
  if (IsObjId(member.Id())) member.Delete();
}

// Sets a member's id for LoadMember; a member keeps no text of another record meanwhile.
void SetMemberId(TQXBObj& member, TObjId id) {
  member.Clear();
  member.SetId(id);
}

// The field kinds whose Ref is the id of a list of type names. TFDF::Clone must duplicate that
// list; for other kinds it carries Ref over unchanged.
bool HasTypeNameList(std::uint8_t kind) {
  return kind == kFieldKindReference || kind == kFieldKindList || kind == kFieldKindOnDemand;
}

// A new inserted type-name list on `base` holding new inserted copies of the names of `source`.
TObjId CopyTypeNameList(TQXBase* base, TObjId source) {
  TQXBPtr<TqxbList> from = MakeQXBObj<TqxbList>(base);
  from->SetId(source);
  from->Load();
  TQXBPtr<TqxbList> to = MakeQXBObj<TqxbList>(base);
  to->Insert();
  TQXBPtr<TqxbChStr> name = MakeQXBObj<TqxbChStr>(base);
  // One name object serves for all the reading, but each copy is a new object, so that each Insert
  // makes a record of its own. The copy is inserted before it joins the list, because a list node
  // refers to its item by id.
  while (!from->Eof()) {
    from->NextItem(*name);
    TQXBPtr<TqxbChStr> copy = MakeQXBObj<TqxbChStr>(base);
    copy->SetValue(name->Value());
    copy->Insert();
    to->AddLastItem(*copy);
  }
  return to->Id();
}

// The type-name list `id` with its name records.
void DeleteTypeNameList(TQXBase* base, TObjId id) {
  TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(base);
  list->SetId(id);
  // The list must be loaded before its items can be found, and the items go before the list, whose
  // record is what leads to them.
  list->Load();
  list->DeleteAllItems();
  list->Delete();
}

// Creator for TSysQxbObj, which serves as the parent of the definition classes. Creating through
// its class reference yields null, so code that creates by class must be ready for that.
TQXBObj* NoInstance(TQXBase*) { return nullptr; }

}  // namespace

// The number of bytes a value of the given kind takes. The declared length matters for short
// strings only, where its low 16 bits count plus one: 20 gives 21, and 0x10005 gives 6. A result
// of 0 means the kind has no fixed size here, so callers should not take it for a real width.
std::int32_t FieldKindSize(std::uint8_t kind, std::int32_t declaredLength) {
  switch (kind) {
    case 2:
    case 5:
    case 10:
    case 12:
    case 23:
      return 1;
    case 1:
    case 3:
      return 2;
    case 4:
    case 9:
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 26:
    case 27:
    case 28:
    case 29:
      return 4;
    case 6:
      return 6;
    case 7:
    case 22:
      return 8;
    case 8:
      return 10;
    case kFieldKindShortString:
      return (declaredLength & 0xFFFF) + 1;
    default:
      return 0;  // 24 and unknown kinds
  }
}

// ---- Class references ---------------------------------------------------------------------------

constinit const TQXBObjClass TSysQxbObj::kClass{"TSysQxbObj", &TQXBObj::kClass, &NoInstance};
// These references hold only constant addresses, and constinit makes the compiler insist on that.
// They are therefore complete before any run-time initializer of another unit can use them,
// whatever order the units start in.
constinit const TQXBObjClass TTDF::kClass{"TTDF", &TSysQxbObj::kClass, &NewQXBInstance<TTDF>};
constinit const TQXBObjClass TFDF::kClass{"TFDF", &TSysQxbObj::kClass, &NewQXBInstance<TFDF>};
constinit const TQXBObjClass TVDF::kClass{"TVDF", &TSysQxbObj::kClass, &NewQXBInstance<TVDF>};
constinit const TQXBObjClass TCDF::kClass{"TCDF", &TSysQxbObj::kClass, &NewQXBInstance<TCDF>};
// The project hangs directly under TQXBObj, not under TSysQxbObj, so a test for the definition
// classes does not match it.
constinit const TQXBObjClass TPRJ::kClass{"TPRJ", &TQXBObj::kClass, &NewQXBInstance<TPRJ>};

// ---- Type definitions ---------------------------------------------------------------------------

TTDF::TTDF(TQXBase* base)
    : TSysQxbObj(base),
      name_(MakeQXBObj<TqxbChStr>(base)),
      fields_(MakeQXBObj<TqxbList>(base)),
      comment_(MakeQXBObj<TqxbChStr>(base)) {}

// Each member reads and writes through its own base pointer, so all of them must move together
// with the definition. A member added to the class has to be added here too.
void TTDF::SetBase(TQXBase* base) {
  TSysQxbObj::SetBase(base);
  name_->SetBase(base);
  fields_->SetBase(base);
  comment_->SetBase(base);
}

// Layout: name id at 0, Kind at 4, Ancestor at 5, field list id at 9, comment id at 13, 17 bytes
// in all. UnpackRecord must mirror it, and the ancestry walk in qxbsys_base.cpp reads Ancestor
// straight from offset 5, so moving that field means changing both files.
void TTDF::PackRecord(std::span<std::uint8_t> buf) const {
  PutU32(buf, 0, name_->Id());
  buf[4] = Kind;
  PutU32(buf, 5, Ancestor);
  PutU32(buf, 9, fields_->Id());
  PutU32(buf, 13, comment_->Id());
}

// Fills in the plain values but gives the members only their ids; their contents are empty until
// Load fetches them.
void TTDF::UnpackRecord(std::span<const std::uint8_t> buf) {
  SetMemberId(*name_, GetU32(buf, 0));
  Kind = buf[4];
  Ancestor = GetU32(buf, 5);
  SetMemberId(*fields_, GetU32(buf, 9));
  SetMemberId(*comment_, GetU32(buf, 13));
}

// The definition's own record comes first because it supplies the ids by which the members are
// then loaded.
void TTDF::Load() {
  ReadRecord<kTDFSize>(*this, otTDF);
  LoadMember(*name_);
  LoadMember(*fields_);
  LoadMember(*comment_);
}

// Members are stored before the record, so that the record is packed with the ids they have once
// their own writing is done.
void TTDF::Store() {
  name_->Store();
  fields_->Store();
  comment_->Store();
  WriteRecord<kTDFSize>(*this, otTDF);
}

// Every member must have its record before CreateRecord packs their ids; created the other way
// round, the new record would not refer to them.
void TTDF::Insert() {
  name_->Insert();
  comment_->Insert();
  fields_->Insert();
  CreateRecord<kTDFSize>(*this, otTDF);
}

void TTDF::Delete() {
  // The field definitions are records of their own, so they are deleted one by one while the list
  // can still be walked. TFDF::Delete uses Kind and Ref, which is why each field is read through
  // NextItem first. A nil list id means there are no fields to visit.
  if (IsObjId(fields_->Id())) {
    fields_->Load();
    TQXBPtr<TFDF> field = MakeQXBObj<TFDF>(Base());
    while (!fields_->Eof()) {
      fields_->NextItem(*field);
      field->Delete();
    }
  }
  DeleteMember(*name_);
  DeleteMember(*fields_);
  DeleteMember(*comment_);
  Base()->DeleteObj(Id(), otTDF, 0);
}

// Makes a deep copy on the same base and returns it already inserted: name, comment and fields get
// new records, while Ancestor keeps the same id, so both types descend from one definition.
TQXBPtr<TSysQxbObj> TTDF::Clone() const {
  TQXBPtr<TTDF> copy = MakeQXBObj<TTDF>(Base());
  copy->Name().SetValue(name_->Value());
  copy->Kind = Kind;
  copy->Ancestor = Ancestor;
  copy->Comment().SetValue(comment_->Value());
  if (IsObjId(fields_->Id())) {
    // The stored list is walked through a second list object, which leaves the contents and
    // reading position of this const definition's own list alone.
    TQXBPtr<TqxbList> fields = MakeQXBObj<TqxbList>(Base());
    fields->SetId(fields_->Id());
    fields->Load();
    TQXBPtr<TFDF> field = MakeQXBObj<TFDF>(Base());
    while (!fields->Eof()) {
      fields->NextItem(*field);
      // Clone has already inserted the field copy, so it has an id when it is added to the new
      // list.
      TQXBPtr<TSysQxbObj> fieldCopy = field->Clone();
      copy->Fields().AddLastItem(*fieldCopy);
    }
  }
  copy->Insert();
  return copy;
}

// ---- Field definitions --------------------------------------------------------------------------

TFDF::TFDF(TQXBase* base)
    : TSysQxbObj(base), name_(MakeQXBObj<TqxbChStr>(base)), comment_(MakeQXBObj<TqxbChStr>(base)) {}

void TFDF::SetBase(TQXBase* base) {
  TSysQxbObj::SetBase(base);
  name_->SetBase(base);
  comment_->SetBase(base);
}

// Layout: name id at 0, Kind at 4, Ref at 5, comment id at 9, Flag at 13, 14 bytes in all.
// UnpackRecord reads the same offsets.
void TFDF::PackRecord(std::span<std::uint8_t> buf) const {
  PutU32(buf, 0, name_->Id());
  buf[4] = Kind;
  PutU32(buf, 5, Ref);
  PutU32(buf, 9, comment_->Id());
  buf[13] = Flag;
}

void TFDF::UnpackRecord(std::span<const std::uint8_t> buf) {
  SetMemberId(*name_, GetU32(buf, 0));
  Kind = buf[4];
  Ref = GetU32(buf, 5);
  SetMemberId(*comment_, GetU32(buf, 9));
  Flag = buf[13];
}

void TFDF::Load() {
  ReadRecord<kFDFSize>(*this, otFDF);
  LoadMember(*name_);
  LoadMember(*comment_);
}

void TFDF::Store() {
  name_->Store();
  comment_->Store();
  WriteRecord<kFDFSize>(*this, otFDF);
}

void TFDF::Insert() {
  name_->Insert();
  comment_->Insert();
  CreateRecord<kFDFSize>(*this, otFDF);
}

void TFDF::Delete() {
  if ((Kind == kFieldKindReference || Kind == kFieldKindList) && IsObjId(Ref)) {
    DeleteTypeNameList(Base(), Ref);
  }
  DeleteMember(*name_);
  DeleteMember(*comment_);
  Base()->DeleteObj(Id(), otFDF, 0);
}

TQXBPtr<TSysQxbObj> TFDF::Clone() const {
  TQXBPtr<TFDF> copy = MakeQXBObj<TFDF>(Base());
  copy->Name().SetValue(name_->Value());
  copy->Kind = Kind;
  copy->Comment().SetValue(comment_->Value());
  copy->Ref = Ref;
  copy->Flag = Flag;
  // The plain copy of Ref above would leave two fields sharing one type-name list, and deleting
  // either could take the names from the other. The copy therefore gets a list of its own, before
  // Insert writes Ref into the record.
  if (HasTypeNameList(Kind) && IsObjId(Ref)) copy->Ref = CopyTypeNameList(Base(), Ref);
  copy->Insert();
  return copy;
}

// ---- Variable definitions -----------------------------------------------------------------------

TVDF::TVDF(TQXBase* base)
    : TSysQxbObj(base),
      name_(MakeQXBObj<TqxbChStr>(base)),
      comment_(MakeQXBObj<TqxbChStr>(base)),
      text_(MakeQXBObj<TqxbChStr>(base)) {}

void TVDF::SetBase(TQXBase* base) {
  TSysQxbObj::SetBase(base);
  name_->SetBase(base);
  comment_->SetBase(base);
  text_->SetBase(base);
}

// Layout: name id at 0, Kind at 4, Ref at 5, Listed at 9, comment id at 10, text id at 14, 18
// bytes in all. The single byte at 9 puts the later ids off any four-byte boundary, hence the
// bytewise access.
void TVDF::PackRecord(std::span<std::uint8_t> buf) const {
  PutU32(buf, 0, name_->Id());
  buf[4] = Kind;
  PutU32(buf, 5, Ref);
  buf[9] = Listed;
  PutU32(buf, 10, comment_->Id());
  PutU32(buf, 14, text_->Id());
}

void TVDF::UnpackRecord(std::span<const std::uint8_t> buf) {
  SetMemberId(*name_, GetU32(buf, 0));
  Kind = buf[4];
  Ref = GetU32(buf, 5);
  Listed = buf[9];
  SetMemberId(*comment_, GetU32(buf, 10));
  SetMemberId(*text_, GetU32(buf, 14));
}

void TVDF::Load() {
  ReadRecord<kVDFSize>(*this, otVDF);
  LoadMember(*name_);
  LoadMember(*comment_);
  LoadMember(*text_);
}

void TVDF::Store() {
  name_->Store();
  text_->Store();
  comment_->Store();
  WriteRecord<kVDFSize>(*this, otVDF);
}

// The text gets a record as the name and comment do, and all three precede the definition's
// record, which stores their ids.
void TVDF::Insert() {
  name_->Insert();
  comment_->Insert();
  text_->Insert();
  CreateRecord<kVDFSize>(*this, otVDF);
}

void TVDF::Delete() {
  DeleteMember(*name_);
  DeleteMember(*comment_);
  DeleteMember(*text_);
  Base()->DeleteObj(Id(), otVDF, 0);
}

TQXBPtr<TSysQxbObj> TVDF::Clone() const {
  TQXBPtr<TVDF> copy = MakeQXBObj<TVDF>(Base());
  copy->Name().SetValue(name_->Value());
  copy->Kind = Kind;
  copy->Text().SetValue(text_->Value());
  copy->Listed = Listed;
  copy->Comment().SetValue(comment_->Value());
  copy->Ref = Ref;
  if (Kind == kFieldKindList && IsObjId(Ref)) copy->Ref = CopyTypeNameList(Base(), Ref);
  copy->Insert();
  return copy;
}

// ---- Constant definitions -----------------------------------------------------------------------

TCDF::TCDF(TQXBase* base)
    : TSysQxbObj(base), name_(MakeQXBObj<TqxbChStr>(base)), comment_(MakeQXBObj<TqxbChStr>(base)) {}

void TCDF::SetBase(TQXBase* base) {
  TSysQxbObj::SetBase(base);
  name_->SetBase(base);
  comment_->SetBase(base);
}

// Unlike the other definitions, the comment id comes before Kind: name id at 0, comment id at 4,
// Kind at 8, Expr at 9, 13 bytes in all.
void TCDF::PackRecord(std::span<std::uint8_t> buf) const {
  PutU32(buf, 0, name_->Id());
  PutU32(buf, 4, comment_->Id());
  buf[8] = Kind;
  PutU32(buf, 9, Expr);
}

void TCDF::UnpackRecord(std::span<const std::uint8_t> buf) {
  SetMemberId(*name_, GetU32(buf, 0));
  SetMemberId(*comment_, GetU32(buf, 4));
  Kind = buf[8];
  Expr = GetU32(buf, 9);
}

void TCDF::Load() {
  ReadRecord<kCDFSize>(*this, otCDF);
  LoadMember(*name_);
  LoadMember(*comment_);
}

void TCDF::Store() {
  name_->Store();
  comment_->Store();
  WriteRecord<kCDFSize>(*this, otCDF);
}

void TCDF::Insert() {
  name_->Insert();
  comment_->Insert();
  CreateRecord<kCDFSize>(*this, otCDF);
}

void TCDF::Delete() {
  DeleteMember(*name_);
  DeleteMember(*comment_);
  Base()->DeleteObj(Id(), otCDF, 0);
}

TQXBPtr<TSysQxbObj> TCDF::Clone() const {
  TQXBPtr<TCDF> copy = MakeQXBObj<TCDF>(Base());
  copy->Name().SetValue(name_->Value());
  copy->Comment().SetValue(comment_->Value());
  copy->Kind = Kind;
  // Expr is carried over as the same number, so the copy and the original refer to the same thing.
  copy->Expr = Expr;
  copy->Insert();
  return copy;
}

// ---- Project ------------------------------------------------------------------------------------

TPRJ::TPRJ(TQXBase* base)
    : TQXBObj(base),
      name_(MakeQXBObj<TqxbChStr>(base)),
      auxList_(MakeQXBObj<TqxbList>(base)),
      constants_(MakeQXBObj<TqxbList>(base)),
      types_(MakeQXBObj<TqxbList>(base)),
      variables_(MakeQXBObj<TqxbList>(base)),
      auxText_(MakeQXBObj<TqxbChStr>(base)),
      text_(MakeQXBObj<TqxbChStr>(base)) {}

void TPRJ::SetBase(TQXBase* base) {
  TQXBObj::SetBase(base);
  name_->SetBase(base);
  auxList_->SetBase(base);
  constants_->SetBase(base);
  types_->SetBase(base);
  variables_->SetBase(base);
  auxText_->SetBase(base);
  text_->SetBase(base);
}

// Seven ids, four bytes each, 28 bytes in all. The class table builder in qxbsys_base.cpp takes
// the type list's id directly from offset 12, so that position must stay in step with it.
void TPRJ::PackRecord(std::span<std::uint8_t> buf) const {
  PutU32(buf, 0, name_->Id());
  PutU32(buf, 4, auxList_->Id());
  PutU32(buf, 8, constants_->Id());
  PutU32(buf, 12, types_->Id());
  PutU32(buf, 16, variables_->Id());
  PutU32(buf, 20, auxText_->Id());
  PutU32(buf, 24, text_->Id());
}

void TPRJ::UnpackRecord(std::span<const std::uint8_t> buf) {
  SetMemberId(*name_, GetU32(buf, 0));
  SetMemberId(*auxList_, GetU32(buf, 4));
  SetMemberId(*constants_, GetU32(buf, 8));
  SetMemberId(*types_, GetU32(buf, 12));
  SetMemberId(*variables_, GetU32(buf, 16));
  SetMemberId(*auxText_, GetU32(buf, 20));
  SetMemberId(*text_, GetU32(buf, 24));
}

void TPRJ::Load() {
  ReadRecord<kPRJSize>(*this, otPRJ);
  LoadMember(*name_);
  LoadMember(*auxList_);
  LoadMember(*constants_);
  LoadMember(*types_);
  LoadMember(*variables_);
  LoadMember(*auxText_);
  LoadMember(*text_);
}

void TPRJ::Store() {
  name_->Store();
  auxList_->Store();
  constants_->Store();
  types_->Store();
  variables_->Store();
  auxText_->Store();
  text_->Store();
  WriteRecord<kPRJSize>(*this, otPRJ);
}

// All seven members are inserted, empty ones included, before the project record that holds their
// ids is created.
void TPRJ::Insert() {
  name_->Insert();
  auxList_->Insert();
  constants_->Insert();
  types_->Insert();
  variables_->Insert();
  auxText_->Insert();
  text_->Insert();
  CreateRecord<kPRJSize>(*this, otPRJ);
}

void TPRJ::Delete() {
  DeleteMember(*name_);
  DeleteMember(*auxList_);
  DeleteMember(*constants_);
  DeleteMember(*types_);
  DeleteMember(*variables_);
  DeleteMember(*auxText_);
  DeleteMember(*text_);
  // The project record goes last, after the members whose ids it holds.
  Base()->DeleteObj(Id(), otPRJ, 0);
}

}  // namespace core

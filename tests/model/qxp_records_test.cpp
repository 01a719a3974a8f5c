// The model schema's records: the byte layout of every class, reading and writing through
// ancestor classes, the slots' treatment of each kind of field, and records that are short or
// of the wrong kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_typedef.h"
#include "core/query/qxbsys2.h"
#include "model/records/qxp.h"
#include "model/services/model_switches.h"
#include "tests/model/model_fixture.h"

namespace qxtest {
namespace {

using core::NilObjId;
using core::TObjId;
using core::TQXBPtr;
using model::TFieldKind;
using model::TFieldList;

// ---- Layout of every class --------------------------------------------------------------------

using TFields = std::vector<TFieldList::TField>;

// Every field of `obj` through its class chain, in record order.
template <class T>
void CollectFields(T& obj, TFields& out) {
  using P = typename T::TParentClass;
  // The recursion runs before this level's own fields are added, so ancestors' fields come first,
  // as they do in the record. It ends at a class whose parent is TQXBObj, which contributes no
  // fields here.
  if constexpr (!std::is_same_v<P, core::TQXBObj>) CollectFields<P>(obj, out);
  // The qualified call asks for the list of exactly this level, even though obj may be of a class
  // further down the chain. An unqualified call at an ancestor level could answer with a
  // descendant's list, if the method is virtual.
  const TFieldList own = obj.T::OwnList();
  for (const auto& f : own) out.push_back(f);
}

// The field kind in memory that a field-kind code of the class table stands for.
TFieldKind KindOfCode(std::uint8_t code) {
  // Each scalar, reference, owned and expression code has its own case. Every other code counts as
  // a member, so the codes for different member classes need no cases of their own, and a new
  // non-member code must be added here or it will be compared as Member.
  switch (code) {
    case model::fkInt16:
      return TFieldKind::Int16;
    case model::fkByte:
      return TFieldKind::Byte;
    case model::fkWord:
      return TFieldKind::Word;
    case model::fkInt32:
      return TFieldKind::Int32;
    case model::fkBoolean:
      return TFieldKind::Boolean;
    case model::fkDouble:
      return TFieldKind::Double;
    case model::fkChar:
      return TFieldKind::Char;
    case model::fkReference:
      return TFieldKind::Reference;
    case model::fkOwned:
      return TFieldKind::Owned;
    case model::fkExpression:
      return TFieldKind::Expression;
    default:
      return TFieldKind::Member;
  }
}

// The class table's codes of class k, ancestors' fields first.
std::vector<std::uint8_t> TableCodes(std::uint8_t k) {
  // The result is used without a null check, so k must be a class byte of the schema.
  const model::TSchemaClassInfo* info = model::SchemaClassInfo(k);
  // A parent byte of 0 marks a class without a schema ancestor and ends the recursion. Otherwise
  // the ancestor's codes are built first, which gives the same order as CollectFields, so that the
  // two lists can be compared index by index.
  std::vector<std::uint8_t> codes =
      info->parent == 0 ? std::vector<std::uint8_t>{} : TableCodes(info->parent);
  for (const model::TSchemaField& f : info->ownFields) codes.push_back(f.code);
  return codes;
}

// Fills field n (1-based, in record order) with a pattern that names it: a negative 16-bit
// 0xF000 + n, byte 0xB0 + n, word 0xBE00 + n, 32-bit 0xA1B2C300 + n, Boolean true, double n + 0.5,
// character 'F', reference 0x52000000 + n, owned id 0x4F000000 + n, expression id 0x45000000 + n.
// Members keep the ids their Insert gives them.
void Fill(const TFields& fields) {
  std::uint32_t n = 0;
  for (const auto& f : fields) {
    // Members use up a number too, although nothing is written for them. In TProject the first
    // field is a member, so the owned id after it is field 2, 0x4F000002, stored as 02 00 00 4F.
    ++n;
    switch (f.kind) {
      // The patterns carry n in their low bits, so a field that is swapped, shifted or given the
      // wrong width shows up in the hex. Field 4 as a 16-bit value is 0xF004, stored as 04 F0.
      case TFieldKind::Int16:
        *static_cast<std::int16_t*>(f.ptr) = static_cast<std::int16_t>(0xF000 | n);
        break;
      case TFieldKind::Byte:
        *static_cast<std::uint8_t*>(f.ptr) = static_cast<std::uint8_t>(0xB0 + n);
        break;
      case TFieldKind::Word:
        *static_cast<std::uint16_t*>(f.ptr) = static_cast<std::uint16_t>(0xBE00 | n);
        break;
      case TFieldKind::Int32:
        *static_cast<std::int32_t*>(f.ptr) = static_cast<std::int32_t>(0xA1B2C300u | n);
        break;
      case TFieldKind::Boolean:
        *static_cast<bool*>(f.ptr) = true;
        break;
      // The added half makes the fraction part of the pattern. Field 11 becomes 11.5, whose eight
      // bytes in the record are 00 00 00 00 00 00 27 40.
      case TFieldKind::Double:
        *static_cast<double*>(f.ptr) = n + 0.5;
        break;
      case TFieldKind::Char:
        *static_cast<char*>(f.ptr) = 'F';
        break;
      case TFieldKind::Reference:
        *static_cast<TObjId*>(f.ptr) = 0x52000000u | n;
        break;
      case TFieldKind::Owned:
        *static_cast<TObjId*>(f.ptr) = 0x4F000000u | n;
        break;
      case TFieldKind::Expression:
        *static_cast<TObjId*>(f.ptr) = 0x45000000u | n;
        break;
      // A member's id does not exist until the owner is inserted, so there is no pattern to write,
      // and Expected has to be called after Insert.
      case TFieldKind::Member:
        break;
    }
  }
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  // Two digits and the terminating zero that snprintf writes.
  char b[3];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

// The expected record: `hex` without blanks, each "MMMMMMMM" replaced by the next member's id.
std::string Expected(const std::string& hex, const TFields& fields) {
  std::string out;
  for (char c : hex) {
    if (c != ' ') out += c;
  }
  // The ids are gathered in record order, which is also the order of the placeholders, so the
  // first "MMMMMMMM" belongs to the first member.
  std::vector<TObjId> members;
  for (const auto& f : fields) {
    if (f.kind == TFieldKind::Member) members.push_back(f.member->Id());
  }
  std::size_t next = 0;
  // The search resumes at the place just replaced. That text now holds only hex digits, which
  // contain no M, so the loop moves on to the next placeholder and ends.
  for (std::size_t at = out.find("MMMMMMMM"); at != std::string::npos;
       at = out.find("MMMMMMMM", at)) {
    // With more placeholders than members, the rest become zeros and the mismatch shows in the
    // caller's comparison, instead of an access past the end of the vector. The check after the
    // loop catches the opposite case.
    const TObjId id = next < members.size() ? members[next++] : 0;
    // Ids are stored low byte first: 0x00030002 becomes 02 00 03 00, and so "02000300" in the
    // text.
    const std::vector<std::uint8_t> le = {
        static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
        static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
    out.replace(at, 8, Hex(le));
  }
  EXPECT_EQ(next, members.size()) << "members without a place in the record";
  return out;
}

// One row of the layout table. The pointer run holds the RunLayout instantiation for the row's
// class, which lets a plain array mix classes and a single loop check them all.
struct TLayoutCase {
  std::uint8_t classByte;
  std::int32_t length;
  const char* hex;
  void (*run)(core::TQXBase& base, const TLayoutCase& c);
};

// Checks one class in three steps: the class's metadata against the row and the schema table, the
// stored bytes of a filled object against the row's hex, and then a load and repack against the
// stored bytes.
template <class T>
void RunLayout(core::TQXBase& base, const TLayoutCase& c) {
  // All classes run through these same statements, so the trace is what tells which class a
  // failure belongs to.
  SCOPED_TRACE(std::string(T::kClass.name));
  TQXBPtr<T> obj = core::MakeQXBObj<T>(&base);
  EXPECT_EQ(obj->GetUserDescr(), c.classByte);
  EXPECT_EQ(obj->GetRecordSize(), c.length);
  EXPECT_EQ(model::SchemaClassOf(c.classByte), &T::kClass);
  EXPECT_EQ(model::SchemaClassInfo(c.classByte)->recordSize, c.length);

  TFields fields;
  CollectFields(*obj, fields);
  const std::vector<std::uint8_t> codes = TableCodes(c.classByte);
  // This must be an assertion that stops, because the loop below indexes both lists with the same
  // i. It leaves only this function, so the caller still goes on to the next class.
  ASSERT_EQ(fields.size(), codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(fields[i].kind, KindOfCode(codes[i])) << "field " << i + 1;
  }

  Fill(fields);
  // Insert gives the members their ids and writes the record. The patterns must be in place before
  // it, and the members' ids may be read only after it.
  obj->Insert();
  ASSERT_TRUE(core::IsObjId(obj->Id()));
  // Only the low five bits of the type value are compared.
  EXPECT_EQ(base.GetObjType(obj->Id()) & 0x1F, core::otUserObject);
  EXPECT_EQ(base.GetObjUserDescr(obj->Id()), c.classByte);
  const std::vector<std::uint8_t> raw = RawRecord(base, obj->Id());
  EXPECT_EQ(Hex(raw), Expected(c.hex, fields));

  // Loaded into a new object and packed again, the record comes back byte for byte.
  TQXBPtr<T> again = core::MakeQXBObj<T>(&base);
  again->SetId(obj->Id());
  again->Load();
  // The buffer is sized from the row. For TStatement, with length 0, it is empty and both hex
  // strings are empty too.
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(c.length));
  again->PackRecord(packed);
  EXPECT_EQ(Hex(packed), Hex(raw));
}

// Class byte and length are written out in each row, not taken from T, so that RunLayout compares
// the class with values that do not come from it.
template <class T>
TLayoutCase Case(std::uint8_t classByte, std::int32_t length, const char* hex) {
  return TLayoutCase{classByte, length, hex, &RunLayout<T>};
}

using namespace model;

// One row per class byte; the bytes follow from the schema's field table (offset, width, kind)
// and the patterns of Fill.
const TLayoutCase kLayouts[] = {
    Case<TProject>(1, 18, "MMMMMMMM 0200004F 0300004F 01 01 MMMMMMMM"),
    Case<TNamedObject>(2, 12, "MMMMMMMM 02C3B2A1 03000052"),
    Case<TDevClass>(
        3, 69,
        "MMMMMMMM 02C3B2A1 03000052 01 MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM "
        "0B00004F MMMMMMMM MMMMMMMM 0E00004F MMMMMMMM 1000004F MMMMMMMM MMMMMMMM"),
    Case<TDevStr>(4, 12, "01000052 MMMMMMMM MMMMMMMM"),
    Case<TDevClassEdInf>(5, 12, "01F0 02F0 03F0 04F0 05F0 06F0"),
    Case<TVisNamedObject>(6, 16, "MMMMMMMM 02C3B2A1 03000052 04F0 05F0"),
    Case<TAParameter>(7, 8, "01000052 02000045"),
    Case<TDevInst>(8, 32,
                   "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06000052 MMMMMMMM MMMMMMMM MMMMMMMM"),
    Case<TLink>(9, 32, "MMMMMMMM 02C3B2A1 03000052 04000052 05000052 06000052 07000052 0800004F"),
    Case<TPhaseVar>(10, 30, "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM"),
    Case<TConstant>(11, 30, "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM"),
    Case<TItfComp>(
        12, 39,
        "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM BA 0000000000002740"),
    Case<TItfInst>(13, 43,
                   "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM BA "
                   "0000000000002740 0C000052"),
    Case<TInput>(
        14, 39,
        "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM BA 0000000000002740"),
    Case<TOutput>(
        15, 39,
        "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM BA 0000000000002740"),
    Case<TParameter>(16, 30,
                     "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM"),
    Case<TState>(17, 30, "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM"),
    Case<TFParam>(18, 31,
                  "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM BA"),
    Case<TSParam>(19, 34,
                  "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM 0A000052"),
    Case<TLVar>(20, 30, "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM"),
    Case<TFunction>(21, 34,
                    "MMMMMMMM 02C3B2A1 03000052 MMMMMMMM MMMMMMMM 06BE 0700004F MMMMMMMM 0900004F"),
    Case<TBehavior>(22, 28, "MMMMMMMM 02C3B2A1 03000052 04000052 MMMMMMMM MMMMMMMM MMMMMMMM"),
    Case<TBChart>(23, 46,
                  "MMMMMMMM 02C3B2A1 03000052 04000052 MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM "
                  "MMMMMMMM 0A000052 MMMMMMMM 0CBE"),
    Case<TBChartNode>(
        24, 36,
        "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 MMMMMMMM MMMMMMMM 08000052 MMMMMMMM MMMMMMMM"),
    Case<TTransition>(25, 48,
                      "MMMMMMMM 02C3B2A1 03000052 04000052 05000052 06000045 07000052 MMMMMMMM "
                      "09000045 0A000045 MMMMMMMM MMMMMMMM"),
    Case<TCFunction>(
        26, 36, "MMMMMMMM 02C3B2A1 03000052 04000052 MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM MMMMMMMM"),
    Case<TEquation>(27, 25, "MMMMMMMM 02C3B2A1 03000052 46 05000052 06000052 07000045"),
    Case<TCSuperposition>(28, 16, "MMMMMMMM 02C3B2A1 03000052 MMMMMMMM"),
    Case<TStatement>(29, 0, ""),
    Case<TPosition>(30, 4, "01F0 02F0"),
    Case<TNodeEdInf>(31, 16, "01F0 02F0 03F0 04F0 05F0 06F0 07F0 08F0"),
    Case<TTransEdInf>(32, 12, "0100004F 02F0 03F0 04F0 05F0"),
    Case<TAssignStm>(33, 8, "01000052 02000045"),
    Case<TProcCall>(34, 8, "01000052 MMMMMMMM"),
    Case<TLoopParam>(35, 30,
                     "MMMMMMMM 02C3B2A1 03000052 04F0 05F0 06BE 0700004F 08000045 MMMMMMMM"),
    Case<TLoopStm>(36, 20, "0100004F 02000045 03000045 04000045 MMMMMMMM"),
    Case<TIfAlt>(37, 8, "01000045 MMMMMMMM"),
    Case<TIfStm>(38, 8, "MMMMMMMM MMMMMMMM"),
    Case<TCaseStm>(39, 12, "01000052 MMMMMMMM MMMMMMMM"),
    Case<TWhenAlt>(40, 8, "MMMMMMMM MMMMMMMM"),
    Case<TExitStm>(41, 4, "01000045"),
    Case<TReturnStm>(42, 4, "01000045"),
    Case<TSendStm>(43, 8, "01000052 MMMMMMMM"),
};

// Adds nothing of its own to SchemaBaseTest, from which the tests take base_; it only gives them a
// suite name.
class RecordsTest : public SchemaBaseTest {};

TEST_F(RecordsTest, EveryClassStoresItsFieldsByteForByte) {
  ASSERT_EQ(std::size(kLayouts), 43u);
  for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
    // Row i must describe class byte i + 1. Together with the count of 43 this proves that bytes 1
    // to 43 are covered without gaps or duplicates. A new class needs its row at the matching
    // place.
    ASSERT_EQ(kLayouts[i].classByte, i + 1);
    kLayouts[i].run(base_, kLayouts[i]);
  }
}

TEST_F(RecordsTest, AStatementRecordIsEmpty) {
  TQXBPtr<TStatement> stm = New<TStatement>();
  stm->Insert();
  // The class byte is kept apart from the record's bytes, so an object of length 0 still knows
  // that it is a TStatement and can be loaded.
  EXPECT_EQ(base_.GetObjLength(stm->Id()), 0);
  EXPECT_EQ(base_.GetObjUserDescr(stm->Id()), 29);
  EXPECT_NO_THROW(LoadAs<TStatement>(stm->Id()));
}

// The dictionary written for the schema describes the same records: the query processor's
// picture of it has each class's name, ancestor and record length.
TEST_F(RecordsTest, TheDictionaryDescribesTheSameRecords) {
  core::TqxbProject dict(&base_);
  ASSERT_EQ(dict.ClassCount(), 43);
  for (const TSchemaClassInfo& info : SchemaClasses()) {
    SCOPED_TRACE(std::string(info.name));
    const core::TqxbClass* cls = dict.Class(info.classByte);
    EXPECT_EQ(cls->Name, info.name);
    EXPECT_EQ(cls->AncestorIndex, info.parent);
    EXPECT_EQ(cls->RecordSize, info.recordSize);
  }
  // Name, a 32-bit value and a reference take 12 bytes, the Boolean 1 and six members 24, which
  // puts mainBC at offset 37 counted from 0 and 38 as the dictionary counts.
  EXPECT_EQ(dict.Class(3)->FieldByName("mainBC")->Offset, 38);  // 1-based
  EXPECT_EQ(dict.Class(3)->FieldByName("EdInf")->ClassIndex, 5);
  // The base already holds the dictionary, as the count above shows, and a second registration in
  // the same base must be refused.
  EXPECT_THROW(RegisterSchemaDictionary(base_), core::QXB_Error);
}

// ---- Ancestor access ----------------------------------------------------------------------------

TEST_F(RecordsTest, AnInterfaceInstanceReadAsAPortGivesThePortRecord) {
  TQXBPtr<TItfInst> inst = New<TItfInst>();
  inst->Name->Value = "u";
  inst->TypeCode = 1;
  inst->Side = kSideLeft;
  inst->Disp = 0.25;
  // This id names nothing created here. A reference is stored as a plain number, without a record
  // having to exist behind it.
  inst->ItfComp = 0x00030002;
  inst->Insert();
  const std::vector<std::uint8_t> raw = RawRecord(base_, inst->Id());
  ASSERT_EQ(raw.size(), 43u);

  TQXBPtr<TItfComp> port = LoadAs<TItfComp>(inst->Id());
  EXPECT_EQ(port->Name->Value, "u");
  EXPECT_EQ(port->Side, kSideLeft);
  EXPECT_EQ(port->Disp, 0.25);
  // A port takes 39 of the instance's 43 bytes. The last four hold ItfComp, which the port's class
  // does not know.
  std::vector<std::uint8_t> packed(39);
  port->PackRecord(packed);
  // An ancestor's fields come first in a descendant's record, so reading as a port amounts to
  // reading the first 39 bytes.
  EXPECT_EQ(packed, std::vector<std::uint8_t>(raw.begin(), raw.begin() + 39));
}

TEST_F(RecordsTest, AnInputStoredThroughPhaseVarKeepsItsClassAndLength) {
  TQXBPtr<TInput> in = New<TInput>();
  in->Name->Value = "x";
  in->Side = kSideTop;
  in->Disp = 0.5;
  in->Insert();
  const std::vector<std::uint8_t> before = RawRecord(base_, in->Id());

  // The object in memory is a TPhaseVar, whose record is 30 bytes, while the stored record is an
  // input of 39. The nine bytes beyond it are Side (1) and Disp (8).
  TQXBPtr<TPhaseVar> var = LoadAs<TPhaseVar>(in->Id());
  EXPECT_EQ(var->Name->Value, "x");
  var->TypeCode = 7;
  var->Store();

  // Store must keep the stored class byte and length. If it wrote those of TPhaseVar, the input
  // would turn into a phase variable and lose its side and position.
  EXPECT_EQ(base_.GetObjUserDescr(in->Id()), TInput::kClassByte);
  EXPECT_EQ(base_.GetObjLength(in->Id()), 39);
  const std::vector<std::uint8_t> after = RawRecord(base_, in->Id());
  // TypeCode is the word at offset 16, after three 4-byte and two 2-byte fields; the value 7 fits
  // in its low byte.
  EXPECT_EQ(after[16], 7);
  EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 30, after.end()),
            std::vector<std::uint8_t>(before.begin() + 30, before.end()));
  TQXBPtr<TInput> reread = LoadAs<TInput>(in->Id());
  EXPECT_EQ(reread->TypeCode, 7);
  EXPECT_EQ(reread->Disp, 0.5);
}

// Without the schema's dictionary the kernel knows no ancestry and refuses the read.
TEST(RecordsWithoutDictionary, ReadingThroughAnAncestorIsRefused) {
  // Declared before the base and therefore destroyed after it, so the base object is gone before
  // the directory object that supplied its file name.
  TTempDir dir;
  TSchemaBase base;
  const std::string file = dir.File("plain.qxb");
  ASSERT_TRUE(base.CreateBase(file, "", 2));
  ASSERT_TRUE(base.StartWork(file, ""));
  TQXBPtr<TInput> in = core::MakeQXBObj<TInput>(&base);
  in->Insert();
  TQXBPtr<TPhaseVar> var = core::MakeQXBObj<TPhaseVar>(&base);
  var->SetId(in->Id());
  // The fixture's tests do this same read of an input as a TPhaseVar with success; here only the
  // dictionary is lacking.
  EXPECT_THROW(var->Load(), core::QXB_Error);
  base.EndWork(false);
}

// ---- Values, members and ids through the slots -------------------------------------------------

TEST_F(RecordsTest, ValuesSurviveStoreAndLoad) {
  TQXBPtr<TItfComp> port = New<TItfComp>();
  // 0.1 has no exact binary form, so the equality below holds only if all eight bytes come back.
  // The odd offset also means that the double is not aligned within the record.
  port->Disp = 0.1;  // at offset 31
  port->PnmX = -7;
  // The lowest 16-bit value, which fails to come back if the sign is lost on the way.
  port->PnmY = -32768;
  port->Attr = atOverride | atExternal;
  port->Insert();
  TQXBPtr<TItfComp> back = LoadAs<TItfComp>(port->Id());
  EXPECT_EQ(back->Disp, 0.1);
  EXPECT_EQ(back->PnmX, -7);
  EXPECT_EQ(back->PnmY, -32768);
  EXPECT_EQ(back->Attr, atOverride | atExternal);

  TQXBPtr<TNodeEdInf> ed = New<TNodeEdInf>();
  ed->X = -100;
  ed->Y = -1;
  ed->FootHeight = -5;
  ed->Insert();
  TQXBPtr<TNodeEdInf> edBack = LoadAs<TNodeEdInf>(ed->Id());
  EXPECT_EQ(edBack->X, -100);
  EXPECT_EQ(edBack->Y, -1);
  EXPECT_EQ(edBack->FootHeight, -5);

  // A Boolean byte other than 0 and 1 reads as true.
  TQXBPtr<TProject> prj = New<TProject>();
  prj->Insert();
  std::vector<std::uint8_t> raw = RawRecord(base_, prj->Id());
  // Offset 12 is IsLibrary, after three ids of 4 bytes each. The byte is patched in the raw record
  // because a bool in memory cannot be given the value 2 by assignment.
  raw[12] = 2;
  base_.WriteObj(prj->Id(), core::otUserObject, 1, 18, raw.data());
  EXPECT_TRUE(LoadAs<TProject>(prj->Id())->IsLibrary);
}

TEST_F(RecordsTest, AChartsReservedWordSurvivesCopyStoreAndLoad) {
  TQXBPtr<TBChart> chart = New<TBChart>();
  // The chart's last field, a 16-bit word at offset 44 of 46. It must be carried along by copy,
  // store and load like every other value.
  chart->Reserved = 0xBEEF;
  chart->InitPos->X = 12;
  chart->Insert();
  TQXBPtr<TBChart> copy = New<TBChart>();
  chart->CopyTo(*copy);
  copy->Insert();
  TQXBPtr<TBChart> back = LoadAs<TBChart>(copy->Id());
  EXPECT_EQ(back->Reserved, 0xBEEF);
  EXPECT_EQ(back->InitPos->X, 12);
  // The position was copied by value into a member of the copy, which received a record of its own
  // on Insert. Sharing one record would make moving one chart's position move the other's.
  EXPECT_NE(back->InitPos->Id(), chart->InitPos->Id());
}

TEST_F(RecordsTest, ClearMakesANewElement) {
  TQXBPtr<TDevClass> cls = New<TDevClass>();
  cls->Name->Value = "Motor";
  cls->Final = true;
  cls->EdInf->Width = 40;
  cls->Insert();
  // Both ids are saved because Clear sets them to nil in the object.
  const TObjId oldId = cls->Id();
  const TObjId oldList = cls->IL->Id();
  // Clear works on the object in memory only: it resets values and ids, its own and its members'.
  // The old record stays in the base, as the last check shows, and the next Insert creates new
  // records instead of writing over the old ones.
  cls->Clear();
  EXPECT_EQ(cls->Id(), NilObjId);
  EXPECT_EQ(cls->IL->Id(), NilObjId);
  EXPECT_EQ(cls->EdInf->Id(), NilObjId);
  EXPECT_EQ(cls->Name->Id(), NilObjId);
  EXPECT_FALSE(cls->Final);
  EXPECT_EQ(cls->EdInf->Width, 0);
  EXPECT_EQ(cls->Name->Value, "");
  cls->Insert();
  EXPECT_NE(cls->Id(), oldId);
  EXPECT_NE(cls->IL->Id(), oldList);
  EXPECT_TRUE(Exists(oldId));
}

// A copy gets the same values and references, its own copies of members, duplicates of owned
// objects and expression trees, and, with lists owning their items, new empty lists.
TEST_F(RecordsTest, CopyingADeviceClass) {
  // Ownership is switched on for the rest of the test, because what CopyTo does with a list
  // depends on it.
  TListOwnershipScope owning(true);
  TQXBPtr<TBChart> main = New<TBChart>();
  main->Name->Value = "main";
  main->Insert();
  TQXBPtr<TDevStr> str = New<TDevStr>();
  str->Insert();
  TQXBPtr<core::TqxbIcon> icon = core::MakeQXBObj<core::TqxbIcon>(&base_);
  icon->SetData(std::vector<std::uint8_t>{1, 2, 3});
  icon->Insert();
  TQXBPtr<TConstant> k = New<TConstant>();
  k->Insert();

  TQXBPtr<TDevClass> cls = New<TDevClass>();
  cls->Name->Value = "Pump";
  cls->Ancestor = 0x00070001;
  cls->Attr = atOverride;
  cls->mainBC = main->Id();
  cls->Structure = str->Id();
  cls->Icon = icon->Id();
  cls->EdInf->Height = 33;
  cls->Comment->Lines = {"a", "b"};
  cls->Insert();
  // The source list must hold an item, or the count of 0 found in the copy would prove nothing.
  cls->CL->AddLastItem(*k);

  TQXBPtr<TDevClass> copy = New<TDevClass>();
  cls->CopyTo(*copy);
  // CopyTo leaves the target without an id, so the following Insert creates a separate record for
  // it.
  EXPECT_EQ(copy->Id(), NilObjId);
  copy->Insert();
  TQXBPtr<TDevClass> back = LoadAs<TDevClass>(copy->Id());
  EXPECT_EQ(back->Name->Value, "Pump");
  EXPECT_NE(back->Name->Id(), cls->Name->Id());
  EXPECT_EQ(back->Ancestor, 0x00070001u);
  EXPECT_EQ(back->Attr, atOverride);
  EXPECT_EQ(back->EdInf->Height, 33);
  EXPECT_EQ(back->Comment->Lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(back->CL->Count(), 0);
  EXPECT_NE(back->CL->Id(), cls->CL->Id());
  // Pointers to members let one loop check all three owned ids. Each must be a real id and differ
  // from the source's, since a nil id would also count as different.
  for (TObjId TDevClass::*owned : {&TDevClass::mainBC, &TDevClass::Structure, &TDevClass::Icon}) {
    EXPECT_TRUE(core::IsObjId((*back).*owned));
    EXPECT_NE((*back).*owned, (*cls).*owned);
  }
  // Loads the duplicate to show that it carries the chart's content and not just a new id.
  EXPECT_EQ(LoadAs<TBChart>(back->mainBC)->Name->Value, "main");
  EXPECT_EQ(base_.GetObjUserDescr(back->Structure), TDevStr::kClassByte);
}

TEST_F(RecordsTest, CopyingAVariableDuplicatesItsTypeAndInitialValue) {
  TQXBPtr<core::TLiteral> init = core::MakeQXBObj<core::TLiteral>(&base_);
  init->SetValue(core::TExpType::doubleET, "2.5");
  init->Insert();
  TQXBPtr<core::TTypeDef> def = core::MakeQXBObj<core::TTypeDef>(&base_);
  def->SetVT(core::TExpType::vectorET);
  def->N = 3;
  def->M = 1;
  def->Insert();

  TQXBPtr<TState> var = New<TState>();
  var->Name->Value = "x";
  var->TypeCode = 9;
  var->TypeDef = def->Id();
  var->InitValue = init->Id();
  var->PnmX = 4;
  var->Ancestor = 0x00050001;
  var->Insert();

  TQXBPtr<TState> copy = New<TState>();
  var->CopyTo(*copy);
  // The copy is examined without being inserted: CopyTo itself has already made the duplicates of
  // the type definition and the initial value.
  EXPECT_EQ(copy->TypeCode, 9);
  EXPECT_EQ(copy->PnmX, 4);
  EXPECT_EQ(copy->Ancestor, 0x00050001u);
  EXPECT_NE(copy->TypeDef, def->Id());
  EXPECT_NE(copy->InitValue, init->Id());
  // Reading the text back shows that the new id leads to a complete copy of the literal.
  TQXBPtr<core::TExpression> e = core::TExpression::LoadExpression(&base_, copy->InitValue);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetText(), "2.5");

  // With expression and member sharing on, the copy names the same records.
  core::TExpression::SetShareExpressions(true);
  core::TQXBObj::SetShareMembers(true);
  TQXBPtr<TState> shared = New<TState>();
  var->CopyTo(*shared);
  // Both switches are static and outlive the test's objects. They go back to false here so that
  // later tests in the same process again copy by duplicating.
  core::TExpression::SetShareExpressions(false);
  core::TQXBObj::SetShareMembers(false);
  EXPECT_EQ(shared->TypeDef, def->Id());
  EXPECT_EQ(shared->InitValue, init->Id());
}

TEST_F(RecordsTest, CopyingAnEquationSharesItsLeftPart) {
  TQXBPtr<core::TLiteral> right = core::MakeQXBObj<core::TLiteral>(&base_);
  right->SetValue(core::TExpType::doubleET, "1.0");
  right->Insert();
  TQXBPtr<TEquation> eq = New<TEquation>();
  eq->Kind = kEqAlgebraic;
  eq->Owner = 0x00020001;
  // LeftPart is a reference field, so the copy takes the id as it is, and the id may name nothing.
  // RightPart is an expression field, so it must name a real record that can be duplicated.
  eq->LeftPart = 0x00030001;
  eq->RightPart = right->Id();
  TQXBPtr<TEquation> copy = New<TEquation>();
  eq->CopyTo(*copy);
  EXPECT_EQ(copy->Kind, kEqAlgebraic);
  EXPECT_EQ(copy->Owner, eq->Owner);
  EXPECT_EQ(copy->LeftPart, eq->LeftPart);
  EXPECT_TRUE(core::IsObjId(copy->RightPart));
  EXPECT_NE(copy->RightPart, right->Id());
}

// Copying into an object of another class copies the levels the two share, then raises the
// invalid-cast error.
TEST_F(RecordsTest, CopyingIntoAnotherClassRaisesAfterTheCommonLevels) {
  TQXBPtr<TInput> in = New<TInput>();
  in->Name->Value = "u";
  in->TypeCode = 2;
  in->Side = kSideBottom;
  in->Disp = 0.75;
  TQXBPtr<TOutput> out = New<TOutput>();
  // The two classes share everything down to the port level, where Side and Disp live, so all four
  // values arrive although the call ends in an exception. A caller that catches it is left with a
  // partly filled target.
  EXPECT_THROW(in->CopyTo(*out), std::bad_cast);
  EXPECT_EQ(out->Name->Value, "u");
  EXPECT_EQ(out->TypeCode, 2);
  EXPECT_EQ(out->Side, kSideBottom);
  EXPECT_EQ(out->Disp, 0.75);

  TQXBPtr<TDevClass> cls = New<TDevClass>();
  cls->Name->Value = "C";
  cls->Final = true;
  TQXBPtr<TFunction> fun = New<TFunction>();
  // Here only the named-object level is shared: Name arrives, while Final belongs to the device
  // class alone and has no place in a function.
  EXPECT_THROW(cls->CopyTo(*fun), std::bad_cast);
  EXPECT_EQ(fun->Name->Value, "C");

  TQXBPtr<core::TqxbList> list = core::MakeQXBObj<core::TqxbList>(&base_);
  EXPECT_THROW(cls->CopyTo(*list), std::bad_cast);
}

// ---- Bad records
// ----------------------------------------------------------------------------------

TEST_F(RecordsTest, AShortRecordLoadsWithTheRestZero) {
  // The record below needs a real string behind its name id, because loading the object also loads
  // that member.
  TQXBPtr<core::TqxbString> name = core::MakeQXBObj<core::TqxbString>(&base_);
  name->Value = "short";
  name->Insert();
  // Name and one byte of Attr: 5 of the 12 bytes of a named object.
  std::uint8_t bytes[5];
  PutU32(bytes, name->Id());
  bytes[4] = 0x7F;
  TObjId id = NilObjId;
  base_.CreateObj(bytes, core::otUserObject, TNamedObject::kClassByte, 5, id);
  TQXBPtr<TNamedObject> obj = New<TNamedObject>();
  // Stale values are put in first, so the checks show that Load sets the missing fields to zero
  // and does not merely leave them alone.
  obj->Ancestor = 0xDEADBEEF;
  obj->Attr = -1;
  obj->SetId(id);
  obj->Load();
  EXPECT_EQ(obj->Name->Value, "short");
  // The one byte present is the low byte of Attr; the three missing ones count as zero, which
  // gives 0x0000007F in place of the -1 set before.
  EXPECT_EQ(obj->Attr, 0x7F);
  EXPECT_EQ(obj->Ancestor, NilObjId);

  // A named object of no bytes loads with no name record, and deletes without one.
  base_.CreateObj(nullptr, core::otUserObject, TNamedObject::kClassByte, 0, id);
  TQXBPtr<TNamedObject> bare = LoadAs<TNamedObject>(id);
  EXPECT_EQ(bare->Name->Id(), NilObjId);
  // Delete has to cope with a nil member id, the state that a load from an empty record leaves
  // behind.
  EXPECT_NO_THROW(bare->Delete());
  EXPECT_FALSE(Exists(id));

  // A position of 1 byte of 4.
  std::uint8_t one = 0x05;
  base_.CreateObj(&one, core::otUserObject, TPosition::kClassByte, 1, id);
  TQXBPtr<TPosition> pos = LoadAs<TPosition>(id);
  // The byte is the low half of X; its high half and the whole of Y read as zero.
  EXPECT_EQ(pos->X, 5);
  EXPECT_EQ(pos->Y, 0);
}

TEST_F(RecordsTest, DamagedRecordsGiveCleanErrors) {
  TObjId id = NilObjId;
  // A device class of no bytes: its lists have no records.
  base_.CreateObj(nullptr, core::otUserObject, TDevClass::kClassByte, 0, id);
  EXPECT_THROW(LoadAs<TDevClass>(id), core::QXB_Error);
  // A member id that names no cell of the base.
  std::uint8_t bytes[12] = {};
  PutU32(bytes, 0x7FFF7FFF);
  base_.CreateObj(bytes, core::otUserObject, TDevStr::kClassByte, 12, id);
  EXPECT_THROW(LoadAs<TDevStr>(id), core::QXB_Error);
  // A record of another type.
  TQXBPtr<core::TqxbString> s = core::MakeQXBObj<core::TqxbString>(&base_);
  s->Insert();
  EXPECT_THROW(LoadAs<TPosition>(s->Id()), core::QXB_Error);
  // A model record of an unrelated class.
  TQXBPtr<TPosition> pos = New<TPosition>();
  pos->Insert();
  // Neither class is an ancestor of the other, so the dictionary that allows reading an input as a
  // phase variable does not help here.
  EXPECT_THROW(LoadAs<TDevClassEdInf>(pos->Id()), core::QXB_Error);
  // The nil id.
  ExpectError([&] { LoadAs<TPosition>(NilObjId); }, core::kErrNilId);
  // The factory answers nothing for class bytes outside the schema.
  std::uint8_t none[4] = {};
  // 44 is the first byte after the schema's last class, 43.
  base_.CreateObj(none, core::otUserObject, 44, 4, id);
  EXPECT_FALSE(LoadSchemaObject(base_, id));
  EXPECT_EQ(StoredSchemaClass(base_, id), nullptr);
  EXPECT_EQ(SchemaClassOf(0), nullptr);
  // Deleting an object of an unknown class is a silent no-op: no exception, and the object is
  // still there afterwards.
  EXPECT_NO_THROW(DeleteSchemaObject(base_, id));
  EXPECT_TRUE(Exists(id));
}

// Records of any length holding any bytes, some of them ids of live records: each loads or fails
// with an exception, never a crash (the sanitizer build watches the reads).
TEST_F(RecordsTest, RandomRecordsLoadOrFailCleanly) {
  // One live record of each class, so that the ids planted below sometimes lead to a record of the
  // class a member expects and more often to a wrong one.
  std::vector<TObjId> live;
  for (const TLayoutCase& c : kLayouts) {
    TQXBPtr<core::TQXBObj> obj = SchemaClassOf(c.classByte)->Create(&base_);
    obj->Insert();
    live.push_back(obj->Id());
  }
  // A fixed seed makes every run build the same sequence of bytes, so a failure can be repeated.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    // The unsigned product wraps modulo 2^32, which is intended. In such a generator the low bits
    // repeat after short periods, so the lowest eight are dropped from the result.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int loaded = 0;
  int refused = 0;
  for (int round = 0; round < 10; ++round) {
    for (std::uint8_t k = kFirstSchemaClass; k <= kLastSchemaClass; ++k) {
      // Lengths run from 0 to kMaxRecordSize + 11, which covers empty and truncated records as
      // well as ones longer than any class needs.
      std::vector<std::uint8_t> bytes(next() % (kMaxRecordSize + 12));
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(next());
      // Every fourth 32-bit word names a live record.
      for (std::size_t i = 0; i + 4 <= bytes.size(); i += 16) {
        // Ids land at offsets 0, 16, 32 and so on, where a whole word still fits. A 20-byte record
        // gets two, at 0 and 16; one shorter than 4 bytes gets none.
        PutU32(&bytes[i], live[next() % live.size()]);
      }
      TObjId id = NilObjId;
      base_.CreateObj(bytes.data(), core::otUserObject, k, static_cast<std::int32_t>(bytes.size()),
                      id);
      try {
        TQXBPtr<core::TQXBObj> obj = LoadSchemaObject(base_, id);
        // The factory returns an empty pointer only for a class byte outside the schema, and k
        // stays within it. A bad record must therefore show as an exception, not as a null result.
        ASSERT_TRUE(obj);
        ++loaded;
      } catch (const std::exception&) {
        ++refused;
      }
    }
  }
  // Ten rounds of 43 classes. The two checks after it make sure that the random records reached
  // both outcomes, as a run in which all were refused would say little about loading.
  EXPECT_EQ(loaded + refused, 430);
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

// ---- Casts by class reference -------------------------------------------------------------------

// The cheap cast by class reference answers as dynamic_cast does, for an object of every schema
// class and for the model's own descendants.
TEST_F(RecordsTest, TheClassReferenceCastAgreesWithDynamicCast) {
  std::vector<TQXBPtr<core::TQXBObj>> objects;
  for (const TSchemaClassInfo& info : SchemaClasses()) objects.push_back(info.cls->Create(&base_));
  // Two kernel classes that are not in the schema list, so the casts to kernel classes below have
  // objects that succeed and the casts to model classes have objects that must fail.
  objects.push_back(core::MakeQXBObj<core::TqxbExtObj>(&base_));
  objects.push_back(core::MakeQXBObj<core::TqxbString>(&base_));
  for (const auto& obj : objects) {
    SCOPED_TRACE(std::string(obj->ClassType().name));
    core::TQXBObj* o = obj.get();
    // Comparing pointers checks both the yes or no and the address. An input, two levels below
    // TPhaseVar, must give the object, and a position must give null.
    EXPECT_EQ(core::QXBObjAs<TPhaseVar>(o), dynamic_cast<TPhaseVar*>(o));
    EXPECT_EQ(core::QXBObjAs<TNamedObject>(o), dynamic_cast<TNamedObject*>(o));
    // A constant has the same record layout as a phase variable, so only the class itself can tell
    // the two apart.
    EXPECT_EQ(core::QXBObjAs<TConstant>(o), dynamic_cast<TConstant*>(o));
    EXPECT_EQ(core::QXBObjAs<core::TqxbExtObj>(o), dynamic_cast<core::TqxbExtObj*>(o));
    EXPECT_EQ(core::QXBObjAs<core::TqxbString>(o), dynamic_cast<core::TqxbString*>(o));
  }
  // The null needs a static type for the cast to work from, hence the static_cast. The answer is
  // null, as dynamic_cast gives for a null pointer.
  EXPECT_EQ(core::QXBObjAs<TPhaseVar>(static_cast<core::TQXBObj*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace qxtest

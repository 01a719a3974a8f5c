// Tests of type definitions: the stored words of enumerations, matrices and size expressions
// (golden bytes), the refused blocks, the name record kept without leaks, deletion, copies into
// another base with the copy hook, sizes by expression, and signal members that lead back to the
// definition being read.
#include "core/lang/qx_typedef.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tests/core/lang/qx_exp_test_nodes.h"

namespace {

using core::TExpType;
using core::TObjId;
using core::TTypeDef;
using qxtest::ErrorOf;
using qxtest::MakeLiteral;
using qxtest::MakeOp;
using TExpPtr = core::TQXBPtr<core::TExpression>;

// Little-endian words followed by a kind byte.
std::vector<std::uint8_t> Words(std::vector<std::uint32_t> words, std::uint8_t kind) {
  // Each word goes out lowest byte first, so 10 becomes 0A 00 00 00. The kind follows once at the
  // very end, which makes five words 21 bytes.
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  bytes.push_back(kind);
  return bytes;
}

// Fixture over the `base_` of ExpBaseTest. The loading helpers build a new object for each call,
// so a check sees what the record gives back and not the fields of the object that wrote it.
class TypeDefTest : public qxtest::ExpBaseTest {
 protected:
  // The definition is not inserted here: a test first sets its name, items or size expressions,
  // and has a record to look at only after Insert.
  core::TQXBPtr<TTypeDef> NewDef(TExpType vt, std::int32_t n = 0, std::int32_t m = 0) {
    auto def = core::MakeQXBObj<TTypeDef>(&base_);
    def->SetVT(vt);
    def->N = n;
    def->M = m;
    return def;
  }
  // Exceptions from Load pass through to the caller; RefusedBlocks depends on this to read their
  // messages.
  core::TQXBPtr<TTypeDef> LoadDef(TObjId id) {
    auto def = core::MakeQXBObj<TTypeDef>(&base_);
    def->SetId(id);
    def->Load();
    return def;
  }
  // A kind-`kind` memo record holding `data`.
  TObjId NewMemo(const std::vector<std::uint8_t>& data, std::uint8_t kind) {
    // Writes the record without going through TTypeDef, so blocks that a definition would not
    // produce can be stored. The `kind` argument decides how the block is judged: data ending in 6
    // but stored with kind 3 is expected to be refused.
    auto memo = core::MakeQXBObj<core::TqxbAMemo>(&base_);
    memo->SetData(data);
    memo->SetKind(kind);
    memo->Insert();
    return memo->Id();
  }
  core::TQXBPtr<core::TqxbAMemo> Memo(TObjId id) {
    auto memo = core::MakeQXBObj<core::TqxbAMemo>(&base_);
    memo->SetId(id);
    memo->Load();
    return memo;
  }
  std::string StringAt(TObjId id) {
    auto s = core::MakeQXBObj<core::TqxbString>(&base_);
    s->SetId(id);
    s->Load();
    return s->Value;
  }
};

TEST_F(TypeDefTest, EnumerationOfThreeGoldenWords) {
  auto def = NewDef(TExpType::enumET);
  for (const char* name : {"Red", "Green", "Blue"}) {
    def->Items.push_back(MakeLiteral(&base_, TExpType::enumET, name));
  }
  def->Insert();
  std::vector<std::uint32_t> ids;
  for (const auto& item : def->Items) ids.push_back(item->Id());
  // The first word is the type code, the second the id of the name record (0 without a name), and
  // the rest are the literals' ids in item order.
  EXPECT_EQ(MemoBytes(def->Id()), Words({10, 0, ids[0], ids[1], ids[2]}, 6))
      << "five words, 20 data bytes, then the kind";

  auto loaded = LoadDef(def->Id());
  EXPECT_EQ(loaded->VT(), TExpType::enumET);
  EXPECT_EQ(loaded->Name, "");
  ASSERT_EQ(loaded->Items.size(), 3u);
  const char* names[] = {"Red", "Green", "Blue"};
  for (int k = 0; k < 3; ++k) {
    // The cast to a reference throws when an item came back as another class, so the test fails
    // here instead of reading a wrong object.
    const auto& lit = dynamic_cast<const core::TLiteral&>(*loaded->Items[k]);
    EXPECT_EQ(lit.Text(), names[k]);
    EXPECT_EQ(lit.EnumIndex(), k) << "ordinals are the positions";
  }
}

TEST_F(TypeDefTest, MatrixWithAndWithoutName) {
  auto def = NewDef(TExpType::matrixET, 3, 4);
  def->Insert();
  EXPECT_EQ(MemoBytes(def->Id()), Words({15, 0, 3, 4}, 6));
  auto loaded = LoadDef(def->Id());
  EXPECT_EQ(loaded->N, 3);
  EXPECT_EQ(loaded->M, 4);
  EXPECT_EQ(loaded->Rows(), 3);
  EXPECT_EQ(loaded->Cols(), 4);

  auto named = NewDef(TExpType::matrixET, 3, 4);
  named->Name = "M34";
  named->Insert();
  const std::vector<std::uint8_t> bytes = MemoBytes(named->Id());
  // Offset 4 skips the type code and lands on the second word, the name's id.
  const TObjId nameId = qxtest::GetU32(bytes.data() + 4);
  ASSERT_NE(nameId, core::NilObjId);
  EXPECT_EQ(TypeOf(nameId), core::otString);
  EXPECT_EQ(StringAt(nameId), "M34");
  EXPECT_EQ(bytes, Words({15, nameId, 3, 4}, 6));
  EXPECT_EQ(LoadDef(named->Id())->Name, "M34");
}

TEST_F(TypeDefTest, SizeExpressionsAreStoredAsMinusTheirIds) {
  // N stays 0 here, so the 3 expected from Rows() can come only from the expression 1 + 2, and it
  // must be available before anything is inserted.
  auto def = NewDef(TExpType::matrixET, 0, 4);
  std::vector<TExpPtr> operands;
  operands.push_back(MakeLiteral(&base_, TExpType::integerET, "1"));
  operands.push_back(MakeLiteral(&base_, TExpType::integerET, "2"));
  def->RowsExpr = MakeOp(&base_, '+', std::move(operands));
  EXPECT_EQ(def->Rows(), 3);
  def->Insert();
  const TObjId exprId = def->RowsExpr->Id();
  ASSERT_NE(exprId, core::NilObjId);
  // Insert replaces N with the negated id, so the sign tells a size expression from a plain size:
  // a positive 3 is three rows, while -9 would mean the expression with id 9.
  EXPECT_EQ(def->N, -static_cast<std::int32_t>(exprId));
  // The id is widened to a signed 64-bit value before negation, then cut to 32 bits. An id of 9
  // gives the word 0xFFFFFFF7, the same bits as N.
  EXPECT_EQ(MemoBytes(def->Id()),
            Words({15, 0, static_cast<std::uint32_t>(-std::int64_t(exprId)), 4}, 6));

  auto loaded = LoadDef(def->Id());
  ASSERT_TRUE(loaded->RowsExpr);
  EXPECT_EQ(loaded->RowsExpr->Id(), exprId);
  EXPECT_EQ(loaded->Rows(), 3);
  EXPECT_EQ(loaded->Cols(), 4);

  // Deleting the definition deletes its expression, its memo and nothing else it does not own.
  loaded->Delete();
  EXPECT_NE(TypeOf(exprId), core::otExpression);
  EXPECT_NE(TypeOf(def->Id()), core::otAMemo);
}

TEST_F(TypeDefTest, RefusedBlocks) {
  // Three different defects: a matrix that ends after the name word and has no sizes, a
  // well-formed matrix under the wrong memo kind, and a type code that is no compound type.
  const TObjId shortMatrix = NewMemo(Words({15, 0}, 6), 6);
  const TObjId plain = NewMemo(Words({15, 0, 3, 4}, 6), 3);
  const TObjId unknown = NewMemo(Words({5, 0}, 6), 6);
  EXPECT_EQ(ErrorOf([&] { LoadDef(shortMatrix); }), "Invalid matrix type definition");
  EXPECT_EQ(ErrorOf([&] { LoadDef(plain); }), "Invalid TTypeDef at " + core::ObjIdToText(plain));
  EXPECT_EQ(ErrorOf([&] { LoadDef(unknown); }), "Unknown compound type");

  // CreateFromMemo answers with an empty pointer where Load raises, and it must also accept a null
  // memo and one without data.
  EXPECT_FALSE(TTypeDef::CreateFromMemo(Memo(shortMatrix).get()));
  EXPECT_FALSE(TTypeDef::CreateFromMemo(Memo(plain).get()));
  EXPECT_FALSE(TTypeDef::CreateFromMemo(nullptr));
  const TObjId empty = NewMemo({}, 6);
  EXPECT_FALSE(TTypeDef::CreateFromMemo(Memo(empty).get()));
  const TObjId good = NewMemo(Words({14, 0, 5, 1}, 6), 6);
  auto def = TTypeDef::CreateFromMemo(Memo(good).get());
  ASSERT_TRUE(def);
  EXPECT_EQ(def->VT(), TExpType::vectorET);
  // The new definition takes over the memo's id, so it stands for the existing record and not for
  // a copy of it.
  EXPECT_EQ(def->Id(), good);
  EXPECT_EQ(def->Rows(), 5);
}

TEST_F(TypeDefTest, NameRecordIsReusedAndNeverLeaks) {
  auto def = NewDef(TExpType::vectorET, 2, 1);
  def->Name = "first";
  def->Insert();
  // The id is read out before the statement ends, so the byte buffer need not outlive it.
  const TObjId nameId = qxtest::GetU32(MemoBytes(def->Id()).data() + 4);
  // One Store with a changed name and one with the same name: both must write into the existing
  // string record, or each save would leave an orphan behind.
  def->Name = "second";
  def->Store();
  def->Store();
  EXPECT_EQ(qxtest::GetU32(MemoBytes(def->Id()).data() + 4), nameId) << "the same record";
  EXPECT_EQ(StringAt(nameId), "second");

  auto loaded = LoadDef(def->Id());
  loaded->Name.clear();
  loaded->Store();
  EXPECT_EQ(MemoBytes(def->Id()), Words({14, 0, 2, 1}, 6));
  EXPECT_NE(TypeOf(nameId), core::otString) << "an emptied name deletes its record";

  auto named = NewDef(TExpType::vectorET, 2, 1);
  named->Name = "gone";
  named->Insert();
  const TObjId namedId = qxtest::GetU32(MemoBytes(named->Id()).data() + 4);
  named->Delete();
  EXPECT_NE(TypeOf(namedId), core::otString);
  EXPECT_NE(TypeOf(named->Id()), core::otAMemo);
}

TEST_F(TypeDefTest, DeleteTakesItsItems) {
  auto def = NewDef(TExpType::enumET);
  def->Items.push_back(MakeLiteral(&base_, TExpType::enumET, "A"));
  def->Items.push_back(MakeLiteral(&base_, TExpType::enumET, "B"));
  def->Insert();
  auto loaded = LoadDef(def->Id());
  // The ids are noted before Delete, because afterwards they are needed to ask the base what is
  // left at them.
  const TObjId a = loaded->Items[0]->Id();
  const TObjId b = loaded->Items[1]->Id();
  loaded->Delete();
  EXPECT_NE(TypeOf(a), core::otExpression);
  EXPECT_NE(TypeOf(b), core::otExpression);
  EXPECT_NE(TypeOf(def->Id()), core::otAMemo);
}

TEST_F(TypeDefTest, CopyIntoAnotherBase) {
  qxtest::TTempDir dir2;
  // Declared after `dir2` and so destroyed before it: the base goes away while its directory still
  // exists.
  core::TQXBase other;
  const std::string file2 = dir2.File("copy.qxb");
  // A fatal failure inside the helper would only leave the helper; this macro ends the test as
  // well, so nothing runs on a base that did not open.
  ASSERT_NO_FATAL_FAILURE(qxtest::CreateAndOpen(other, file2));

  auto def = NewDef(TExpType::matrixET, 0, 0);
  def->Name = "Sized";
  def->RowsExpr = MakeLiteral(&base_, TExpType::integerET, "6");
  def->ColsExpr = MakeLiteral(&base_, TExpType::integerET, "7");
  def->Insert();

  auto copy = core::MakeQXBObj<TTypeDef>(&other);
  // CopyTo fills the target's fields and already stores the duplicated expressions in the target's
  // base, but the definition itself gets its record only from the Insert below.
  LoadDef(def->Id())->CopyTo(*copy);
  ASSERT_TRUE(copy->RowsExpr);
  EXPECT_EQ(copy->RowsExpr->Base(), &other);
  EXPECT_NE(copy->RowsExpr->Id(), core::NilObjId) << "the duplicate is stored in the other base";
  copy->Insert();
  auto back = core::MakeQXBObj<TTypeDef>(&other);
  back->SetId(copy->Id());
  back->Load();
  EXPECT_EQ(back->Name, "Sized");
  EXPECT_EQ(back->VT(), TExpType::matrixET);
  EXPECT_EQ(back->Rows(), 6);
  EXPECT_EQ(back->Cols(), 7);
  EXPECT_EQ(back->RowsExpr->GetText(), "6");

  // Enumeration literals are copied as new records of the other base.
  auto colors = NewDef(TExpType::enumET);
  colors->Items.push_back(MakeLiteral(&base_, TExpType::enumET, "Red"));
  colors->Insert();
  auto colorsCopy = core::MakeQXBObj<TTypeDef>(&other);
  colors->CopyTo(*colorsCopy);
  colorsCopy->Insert();
  auto colorsBack = core::MakeQXBObj<TTypeDef>(&other);
  colorsBack->SetId(colorsCopy->Id());
  colorsBack->Load();
  ASSERT_EQ(colorsBack->Items.size(), 1u);
  EXPECT_EQ(dynamic_cast<core::TLiteral&>(*colorsBack->Items[0]).Text(), "Red");
  other.EndWork(false);
}

TEST_F(TypeDefTest, CopyHookTakesModelObjectItems) {
  const std::array<std::uint8_t, 4> body{1, 2, 3, 4};
  TObjId member = core::NilObjId;
  ASSERT_TRUE(base_.CreateObj(body.data(), core::otUserObject, 5, 4, member));
  auto signal = NewDef(TExpType::signalET);
  // An object with nothing but an id is enough as a signal item, since the memo keeps just the
  // member's id after the type code and the name word.
  auto bare = core::MakeQXBObj<core::TQXBObj>(&base_);
  bare->SetId(member);
  signal->Items.push_back(std::move(bare));
  signal->Insert();
  EXPECT_EQ(MemoBytes(signal->Id()), Words({17, 0, member}, 6));

  std::vector<TObjId> seen;
  // The hook is shared by all definitions, so the previous one is kept and put back right after
  // the copy. That happens before the first ASSERT, which could return early and leave a hook
  // holding a reference to the dead `seen`.
  auto previous = TTypeDef::SetCopyHook([&seen](core::TQXBObj& source, core::TQXBObj& target) {
    seen.push_back(source.Id());
    target.SetId(0x00070009);
  });
  // Starts as nullET so that the signalET checked at the end must come from CopyTo.
  auto copy = NewDef(TExpType::nullET);
  LoadDef(signal->Id())->CopyTo(*copy);
  TTypeDef::SetCopyHook(std::move(previous));
  EXPECT_EQ(seen, std::vector<TObjId>{member});
  ASSERT_EQ(copy->Items.size(), 1u);
  EXPECT_EQ(copy->Items[0]->Id(), 0x00070009u);
  EXPECT_EQ(copy->VT(), TExpType::signalET);
}

// A model object (class byte 5) whose record holds the id of a type definition it loads.
class TMemberObj : public core::TQXBObj {
 public:
  static const core::TQXBObjClass kClass;
  const core::TQXBObjClass& ClassType() const override { return kClass; }
  explicit TMemberObj(core::TQXBase* base) : TQXBObj(base) {}
  // Loading a member loads its definition, which in turn loads that definition's members through
  // ObjectAt. With a member that refers to its own signal type this would go round without end
  // unless TTypeDef breaks the circle.
  void Load() override {
    std::array<std::uint8_t, 4> buf{};
    Base()->ReadObj(Id(), core::otUserObject, 5, buf.data(), 4);
    def = core::MakeQXBObj<TTypeDef>(Base());
    def->SetId(qxtest::GetU32(buf.data()));
    def->Load();
  }
  core::TQXBPtr<TTypeDef> def;
};
// Gives the class its name, its parent class and the factory for new instances; ObjectAt below
// creates members through this descriptor.
const core::TQXBObjClass TMemberObj::kClass{"TMemberObj", &core::TQXBObj::kClass,
                                            &core::NewQXBInstance<TMemberObj>};

// A base whose model records are TMemberObj.
class TMemberBase : public core::TQXBase {
 public:
  core::TQXBPtr<core::TQXBObj> ObjectAt(TObjId id) override {
    // Only the low five bits of the type value are compared, so higher bits do not matter: 0x25
    // counts as 0x05. Other records keep the ordinary treatment.
    if ((GetObjType(id) & 0x1F) != core::otUserObject) return TQXBase::ObjectAt(id);
    return TMemberObj::kClass.CreateLoaded(this, id);
  }
};

TEST(TypeDefSignals, MembersLeadingBackToTheDefinitionEndTheRead) {
  qxtest::TTempDir dir;
  TMemberBase base;
  const std::string file = dir.File("signals.qxb");
  ASSERT_NO_FATAL_FAILURE(qxtest::CreateAndOpen(base, file));
  // S is a signal type whose member M refers back to S, and N to a plain vector type.
  auto vector = core::MakeQXBObj<TTypeDef>(&base);
  vector->SetVT(TExpType::vectorET);
  vector->N = 3;
  vector->M = 1;
  vector->Insert();
  auto s = core::MakeQXBObj<TTypeDef>(&base);
  s->SetVT(TExpType::signalET);
  // S is inserted without items first, because M's record needs the id of S. The items are added
  // once M and N exist, and the later Store rewrites S with them.
  s->Insert();
  std::array<std::uint8_t, 4> body{};
  qxtest::PutU32(body.data(), s->Id());
  TObjId m = core::NilObjId;
  ASSERT_TRUE(base.CreateObj(body.data(), core::otUserObject, 5, 4, m));
  qxtest::PutU32(body.data(), vector->Id());
  TObjId n = core::NilObjId;
  ASSERT_TRUE(base.CreateObj(body.data(), core::otUserObject, 5, 4, n));
  for (TObjId id : {m, n}) {
    auto item = core::MakeQXBObj<core::TQXBObj>(&base);
    item->SetId(id);
    s->Items.push_back(std::move(item));
  }
  s->Store();

  auto loaded = core::MakeQXBObj<TTypeDef>(&base);
  loaded->SetId(s->Id());
  loaded->Load();
  ASSERT_EQ(loaded->Items.size(), 2u);
  EXPECT_EQ(loaded->Items[0]->Id(), m) << "kept as a bare object: it leads back to S";
  EXPECT_EQ(dynamic_cast<TMemberObj*>(loaded->Items[0].get()), nullptr);
  // N leads to a definition that is not being read, so it arrives as a fully loaded TMemberObj.
  // This shows that only the circular member is cut short, not every member.
  auto* member = dynamic_cast<TMemberObj*>(loaded->Items[1].get());
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->def->Rows(), 3);
  base.EndWork(false);
}

}  // namespace

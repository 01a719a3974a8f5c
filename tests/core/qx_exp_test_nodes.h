// Test-only expression nodes and a base fixture for the tests of expression trees, type
// definitions and the variable processor. The nodes store records of their kinds with simple
// bodies of their own: enough to build, store, load, copy, print, evaluate and delete trees by
// hand; they are no model of the real node classes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/qx_exp.h"
#include "core/qx_typedef.h"
#include "core/qx_vt.h"
#include "core/qxbclass.h"
#include "tests/platform/test_support.h"

namespace qxtest {

using core::TExpression;
using core::TExpType;
using core::TObjId;
using core::TQXBase;
using core::TQXBObj;
using core::TQXBObjClass;
using core::TQXBPtr;

// Byte 0 is the low byte: 03 00 07 00 reads as 0x00070003. The top byte is cast before its shift
// because p[3] promotes to int, and a value of 0x80 or more shifted by 24 would run into the sign
// bit.
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The inverse of GetU32: 0x00070003 is written as 03 00 07 00. Exactly four bytes at `p` are
// overwritten.
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A literal (kind 2): the body is the kind byte and a short string, an enumeration literal's
// string being its ordinal, ":" and its name.
class TTestLiteral : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TTestLiteral(TQXBase* base) : TExpression(base) {}

  // The node has no record until Store or Insert. enumIndex stays -1 here, so an enumeration
  // literal needs SetEnumIndex before it is stored or evaluated.
  static TQXBPtr<TTestLiteral> Make(TQXBase* base, TExpType kind, std::string text) {
    auto lit = core::MakeQXBObj<TTestLiteral>(base);
    lit->kind = kind;
    lit->text = std::move(text);
    return lit;
  }

  std::uint8_t GetUserDescr() const override { return 2; }
  // Copies the contents and leaves the id and base of `dest` alone, so the copy gets a record of
  // its own when stored. A `dest` of another class raises std::bad_cast.
  void CopyTo(TQXBObj& dest) const override {
    auto& d = dynamic_cast<TTestLiteral&>(dest);
    d.kind = kind;
    d.text = text;
    d.enumIndex = enumIndex;
  }
  void Load() override {
    if (Base() == nullptr) return;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(Base()->GetObjLength(Id())));
    Base()->ReadObj(Id(), core::otExpression, 2, buf.data(), static_cast<std::int32_t>(buf.size()));
    // The checked access makes an empty record raise std::out_of_range; the length byte below is
    // guarded in the same way.
    kind = static_cast<TExpType>(buf.at(0));
    // The length byte must fit the record before the raw copy below, which checks no bounds: a
    // length of 5 needs at least 7 bytes.
    if (buf.size() < 2u + buf.at(1)) throw std::out_of_range("literal runs past its record");
    text.assign(reinterpret_cast<const char*>(buf.data()) + 2, buf.at(1));
    // Splits at the first colon: "2:Red" gives enumIndex 2 and text "Red", and later colons stay
    // in the name. Without a colon p is npos, so stoi gets the whole string, and npos + 1 wraps to
    // 0 and erases nothing.
    if (kind == TExpType::enumET) {
      const std::size_t p = text.find(':');
      enumIndex = std::stoi(text.substr(0, p));
      text.erase(0, p + 1);
    }
  }
  void Store() override {
    if (Base() == nullptr) return;
    // A node without an id has no record to overwrite, so it is created instead; later calls
    // rewrite that record.
    if (core::IsNilObjId(Id())) return Insert();
    const std::vector<std::uint8_t> buf = Body();
    Base()->WriteObj(Id(), core::otExpression, 2, static_cast<std::int32_t>(buf.size()),
                     buf.data());
  }
  void Insert() override {
    if (Base() == nullptr) return;
    const std::vector<std::uint8_t> buf = Body();
    TObjId id = core::NilObjId;
    Base()->CreateObj(buf.data(), core::otExpression, 2, static_cast<std::int32_t>(buf.size()), id);
    // Keeping the new id is what makes the next Store rewrite this record and lets a parent node
    // refer to it.
    SetId(id);
  }
  void Delete() override {
    // A node that was never stored is passed over. The id is kept after the deletion, so the node
    // still looks stored to Store.
    if (Base() != nullptr && core::IsObjId(Id())) Base()->DeleteObj(Id(), core::otExpression, 2);
  }
  std::string GetText() const override {
    if (kind == TExpType::stringET) return "\"" + text + "\"";
    return text;
  }
  std::unique_ptr<core::TqxValue> Evaluate() const override {
    // An enumeration value needs its ordinal as well as its name, so it is built directly; the
    // other kinds are converted from their text.
    if (kind == TExpType::enumET) return std::make_unique<core::TqxEnumValue>(enumIndex, text);
    return core::TqxValue::CreateFromText(text, kind);
  }
  TExpType ResultType() const override { return kind; }
  bool GetLiteralText(std::string& out) const override {
    out = text;
    return true;
  }
  void SetEnumIndex(std::int32_t index) override { enumIndex = index; }

  TExpType kind = TExpType::nullET;
  std::string text;
  std::int32_t enumIndex = -1;

 private:
  // Must mirror Load. An enumeration literal "Red" with ordinal 2 becomes the string "2:Red", so
  // the record is the kind byte, the length 5 and five characters, 7 bytes in all.
  std::vector<std::uint8_t> Body() const {
    std::string s = kind == TExpType::enumET ? std::to_string(enumIndex) + ":" + text : text;
    std::vector<std::uint8_t> buf(2 + s.size());
    buf[0] = static_cast<std::uint8_t>(kind);
    buf[1] = static_cast<std::uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) buf[2 + i] = static_cast<std::uint8_t>(s[i]);
    return buf;
  }
};
// `inline` gives all test files that include this header one shared object, so comparing class
// references by address works. The last entry is the function that creates an instance from the
// class reference.
inline const TQXBObjClass TTestLiteral::kClass{"TTestLiteral", &TExpression::kClass,
                                               &core::NewQXBInstance<TTestLiteral>};

// A variable reference (kind 3): the body is the variable's id. A stored string whose text holds
// "$IV" loads as an independent variable, any other as an iteration parameter; the node keeps
// that object itself (the real node leaves it to the tree's owner).
class TTestVarRef : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TTestVarRef(TQXBase* base) : TExpression(base) {}

  // The node only borrows `var`, so the caller must keep it alive as long as the node is used;
  // `loaded` stays empty.
  static TQXBPtr<TTestVarRef> Make(TQXBase* base, TQXBObj* var) {
    auto ref = core::MakeQXBObj<TTestVarRef>(base);
    ref->variable = var;
    return ref;
  }

  std::uint8_t GetUserDescr() const override { return 3; }
  void CopyTo(TQXBObj& dest) const override {
    // The copy points at the same variable but gets no share in `loaded`. When the source was
    // filled by Load, it has to outlive the copy.
    dynamic_cast<TTestVarRef&>(dest).variable = variable;
  }
  void Load() override {
    if (Base() == nullptr) return;
    std::array<std::uint8_t, 4> buf{};
    Base()->ReadObj(Id(), core::otExpression, 3, buf.data(), 4);
    const TObjId varId = GetU32(buf.data());
    // The variable's record is read twice: first as a plain string, just to look at its text and
    // choose the class, then by an object of that class under the same id.
    auto s = core::MakeQXBObj<core::TqxbString>(Base());
    s->SetId(varId);
    s->Load();
    if (s->Value.find("$IV") != std::string::npos) {
      loaded = core::MakeQXBObj<core::TIndependentVar>(Base());
    } else {
      loaded = core::MakeQXBObj<core::TIterParam>(Base());
    }
    loaded->SetId(varId);
    loaded->Load();
    // `variable` is a plain view of the object held by `loaded`, so it is valid until the node is
    // destroyed or loaded again.
    variable = loaded.get();
  }
  void Store() override {
    // Creates the record once; a node that already has an id is left as it is stored.
    if (Base() != nullptr && core::IsNilObjId(Id())) Insert();
  }
  void Insert() override {
    if (Base() == nullptr) return;
    std::array<std::uint8_t, 4> buf{};
    // The variable's current id goes into the record, so the variable must be stored before this
    // node. No variable gives id 0.
    PutU32(buf.data(), variable != nullptr ? variable->Id() : 0);
    TObjId id = core::NilObjId;
    Base()->CreateObj(buf.data(), core::otExpression, 3, 4, id);
    SetId(id);
  }
  void Delete() override {
    if (Base() != nullptr && core::IsObjId(Id())) Base()->DeleteObj(Id(), core::otExpression, 3);
  }
  std::string GetText() const override {
    // Names, values and types of variables come from the processor installed for TExpression as a
    // whole, not from the node. Without one the text is "?".
    core::TVarProcessor* vp = TExpression::VarProcessor();
    return vp != nullptr ? vp->VarName(variable) : "?";
  }
  std::unique_ptr<core::TqxValue> Evaluate() const override {
    core::TVarProcessor* vp = TExpression::VarProcessor();
    // Without a processor the result is a default-made value, not a null pointer, unlike a
    // built-in call node, which gives null.
    return vp != nullptr ? vp->VarValue(variable) : std::make_unique<core::TqxValue>();
  }
  TExpType ResultType() const override {
    core::TVarProcessor* vp = TExpression::VarProcessor();
    return vp != nullptr ? vp->VarType(variable) : TExpType::nullET;
  }
  TQXBObj* RefVariable() const override { return variable; }

  TQXBObj* variable = nullptr;  // not owned
  TQXBPtr<TQXBObj> loaded;      // the object Load made
};
inline const TQXBObjClass TTestVarRef::kClass{"TTestVarRef", &TExpression::kClass,
                                              &core::NewQXBInstance<TTestVarRef>};

// Any other kind: a head of fixed size, then the ids of its operands (nil for an absent one).
//   kind 1: head 1 byte, the operation '+', '-' or '*'; two operands
//   kind 4: head 4 bytes, the built-in number; the arguments
//   kind 5, 6, 7, 9: no head; the operands
// With CheckOnLoad on, an operand id that does not load raises error 0.
template <std::uint8_t Kind>
class TTestNode : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TTestNode(TQXBase* base) : TExpression(base) {}
  // The number of bytes before the first operand id. Load and Body both use it, so the two stay in
  // step when a kind's head changes.
  static constexpr std::size_t kHead = Kind == 1 ? 1 : Kind == 4 ? 4 : 0;

  // Takes over the operands. An empty pointer marks an absent operand and keeps the positions of
  // those after it.
  static TQXBPtr<TTestNode> Make(TQXBase* base, std::uint32_t head,
                                 std::vector<TQXBPtr<TExpression>> operands) {
    auto node = core::MakeQXBObj<TTestNode>(base);
    node->head = head;
    node->operands = std::move(operands);
    return node;
  }

  std::uint8_t GetUserDescr() const override { return Kind; }
  void CopyTo(TQXBObj& dest) const override {
    // Each Kind is a class of its own, so a node of another kind raises std::bad_cast here.
    auto& d = dynamic_cast<TTestNode&>(dest);
    d.head = head;
    d.operands.clear();
    for (const auto& op : operands) {
      // Operands are duplicated onto the base of `dest`, not that of the source, so the copied
      // tree belongs to one base. Absent operands are copied as empty entries to keep the
      // positions.
      d.operands.push_back(op ? op->Duplicate(d.Base()) : TQXBPtr<TExpression>());
    }
  }
  void Load() override {
    if (Base() == nullptr) return;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(Base()->GetObjLength(Id())));
    Base()->ReadObj(Id(), core::otExpression, Kind, buf.data(),
                    static_cast<std::int32_t>(buf.size()));
    // The head is rebuilt low byte first; a record shorter than its head raises std::out_of_range
    // through at().
    head = 0;
    for (std::size_t i = 0; i < kHead; ++i)
      head |= static_cast<std::uint32_t>(buf.at(i)) << (8 * i);
    operands.clear();
    // A kind 1 record of 9 bytes has operands at 1 and 5, a kind 4 record of 12 bytes at 4 and 8.
    // Fewer than four bytes left over at the end are ignored.
    for (std::size_t at = kHead; at + 4 <= buf.size(); at += 4) {
      const TObjId id = GetU32(buf.data() + at);
      TQXBPtr<TExpression> op = LoadExpression(Base(), id);
      // A nil id is an absent operand and no error. With CheckOnLoad off, an operand that fails to
      // load also becomes an empty entry, so the later ones keep their places.
      if (!op && core::IsObjId(id) && GetCheckOnLoad()) Error(0);
      operands.push_back(std::move(op));
    }
  }
  void Store() override {
    if (Base() == nullptr) return;
    if (core::IsNilObjId(Id())) return Insert();
    // Operands go first because Body writes their ids: one added since the last Store gets its id
    // here.
    for (auto& op : operands) {
      if (op) op->Store();
    }
    const std::vector<std::uint8_t> buf = Body();
    Base()->WriteObj(Id(), core::otExpression, Kind, static_cast<std::int32_t>(buf.size()),
                     buf.data());
  }
  void Insert() override {
    if (Base() == nullptr) return;
    TExpression::Insert();
    for (auto& op : operands) {
      // Operands already stored keep their records; the new ones are inserted now so that Body
      // finds an id for each.
      if (op && core::IsNilObjId(op->Id())) op->Insert();
    }
    const std::vector<std::uint8_t> buf = Body();
    TObjId id = core::NilObjId;
    Base()->CreateObj(buf.data(), core::otExpression, Kind, static_cast<std::int32_t>(buf.size()),
                      id);
    SetId(id);
  }
  void Delete() override {
    if (Base() == nullptr) return;
    // Deletes the records of the whole subtree before the node's own. An operand that another tree
    // still refers to must not be left in the list.
    for (auto& op : operands) {
      if (op) op->Delete();
    }
    if (core::IsObjId(Id())) Base()->DeleteObj(Id(), core::otExpression, Kind);
  }
  std::string GetText() const override {
    // Prefix form: the sum of literals 2 and 3 reads "+(2,3)", a kind 5 node with one absent
    // operand "k5(-)".
    std::string s = Kind == 1   ? std::string(1, static_cast<char>(head))
                    : Kind == 4 ? Call()
                                : "k" + std::to_string(Kind);
    s += "(";
    for (std::size_t i = 0; i < operands.size(); ++i) {
      if (i > 0) s += ",";
      s += operands[i] ? operands[i]->GetText() : "-";
    }
    return s + ")";
  }
  std::unique_ptr<core::TqxValue> Evaluate() const override {
    if constexpr (Kind == 4) {
      core::TVarProcessor* vp = TExpression::VarProcessor();
      const std::vector<TExpression*> args = Args();
      // The arguments are passed as expressions, not as values, so evaluating them is left to the
      // processor. Without a processor the result is null.
      return vp != nullptr ? vp->CallBuiltin(static_cast<std::int32_t>(head), args) : nullptr;
    } else if constexpr (Kind == 1) {
      // Both operands must be present: at() catches a list that is too short but not an empty
      // entry. An operand without a value makes the whole result null.
      auto l = operands.at(0)->Evaluate();
      auto r = operands.at(1)->Evaluate();
      if (!l || !r) return nullptr;
      const double x = l->Value().AsDouble();
      const double y = r->Value().AsDouble();
      // Any head other than '+', '-' and '/' multiplies. With operands 7 and 2, '-' gives 5 and
      // '*' gives 14.
      const double v = head == '+' ? x + y : head == '-' ? x - y : head == '/' ? x / y : x * y;
      return std::make_unique<core::TqxValue>(core::TVariant::FromDouble(v));
    } else {
      return TExpression::Evaluate();
    }
  }
  TExpType ResultType() const override {
    if constexpr (Kind == 4) {
      core::TVarProcessor* vp = TExpression::VarProcessor();
      if (vp == nullptr) return TExpType::nullET;
      const TExpType t = vp->BuiltinType(static_cast<std::int32_t>(head));
      // operET stands for "the type of the first argument", which is asked recursively; with no
      // arguments operET itself is returned.
      if (t == TExpType::operET && !operands.empty()) return operands[0]->ResultType();
      return t;
    } else if constexpr (Kind == 1) {
      return TExpType::doubleET;
    } else {
      return type;
    }
  }
  core::TTypeDefPtr ResultTypeDef() const override {
    if constexpr (Kind == 4) {
      core::TVarProcessor* vp = TExpression::VarProcessor();
      const std::vector<TExpression*> args = Args();
      return vp != nullptr ? vp->BuiltinTypeDef(static_cast<std::int32_t>(head), args)
                           : core::TTypeDefPtr();
    } else {
      if (!typeDef) return {};
      // The caller gets its own copy, on no base, so changing it does not touch the node's
      // typeDef. Arithmetic nodes take this path as well.
      auto copy = core::MakeQXBObj<core::TTypeDef>(nullptr);
      typeDef->CopyTo(*copy);
      return copy;
    }
  }
  bool Check() override {
    if constexpr (Kind == 4) {
      const std::vector<TExpression*> args = Args();
      // The call's arguments are checked before the common check, whose answer is the one
      // returned.
      core::CheckCallParams(static_cast<std::int32_t>(head), nullptr, args);
    }
    return TExpression::Check();
  }

  // Borrowed pointers, null for absent operands; they are valid while `operands` is unchanged.
  std::vector<TExpression*> Args() const {
    std::vector<TExpression*> args;
    for (const auto& op : operands) args.push_back(op.get());
    return args;
  }

  std::uint32_t head = 0;                      // operation or built-in number
  std::vector<TQXBPtr<TExpression>> operands;  // owned; empty entries for absent operands
  // Not part of the record: a node made by loading has nullET until a test sets it.
  TExpType type = TExpType::nullET;            // ResultType of kinds without their own rule
  TQXBPtr<core::TTypeDef> typeDef;             // ResultTypeDef's source (copied), may be empty

 private:
  std::string Call() const {
    core::TVarProcessor* vp = TExpression::VarProcessor();
    // The operand count includes absent operands.
    return vp != nullptr ? vp->BuiltinCodeName(static_cast<std::int32_t>(head),
                                               static_cast<std::int32_t>(operands.size()))
                         : "?";
  }
  // The operands must already have their ids, which is why Store and Insert deal with them first.
  // A kind 1 node with two operands gives 1 + 2 * 4 = 9 bytes; an absent operand is written as id
  // 0.
  std::vector<std::uint8_t> Body() const {
    std::vector<std::uint8_t> buf;
    for (std::size_t i = 0; i < kHead; ++i)
      buf.push_back(static_cast<std::uint8_t>(head >> (8 * i)));
    for (const auto& op : operands) {
      std::array<std::uint8_t, 4> id{};
      PutU32(id.data(), op ? op->Id() : 0);
      buf.insert(buf.end(), id.begin(), id.end());
    }
    return buf;
  }
};
// Each Kind has its own class reference and creating function, though all share the name
// "TTestNode"; tell them apart by address or GetUserDescr, not by name.
template <std::uint8_t Kind>
inline const TQXBObjClass TTestNode<Kind>::kClass{"TTestNode", &TExpression::kClass,
                                                  &core::NewQXBInstance<TTestNode<Kind>>};

using TTestOp = TTestNode<1>;
using TTestCall = TTestNode<4>;

// Registers the test node classes for one test and removes them at its end.
class TTestNodeClasses {
 public:
  // The table of node classes belongs to TExpression and is shared by the whole process. A kind
  // used by a new test node class must be added both here and in the destructor's list.
  TTestNodeClasses() {
    TExpression::SetNodeClass(1, &TTestNode<1>::kClass);
    TExpression::SetNodeClass(2, &TTestLiteral::kClass);
    TExpression::SetNodeClass(3, &TTestVarRef::kClass);
    TExpression::SetNodeClass(4, &TTestNode<4>::kClass);
    TExpression::SetNodeClass(5, &TTestNode<5>::kClass);
    TExpression::SetNodeClass(6, &TTestNode<6>::kClass);
    TExpression::SetNodeClass(7, &TTestNode<7>::kClass);
    TExpression::SetNodeClass(9, &TTestNode<9>::kClass);
  }
  ~TTestNodeClasses() {
    // Clears the entries instead of restoring earlier ones, so two of these objects must not
    // overlap: the first to end would unregister the classes for the other.
    for (std::uint8_t kind : {1, 2, 3, 4, 5, 6, 7, 9}) TExpression::SetNodeClass(kind, nullptr);
  }
  // A copy would clear the table at its own end, while the original is still in use.
  TTestNodeClasses(const TTestNodeClasses&) = delete;
  TTestNodeClasses& operator=(const TTestNodeClasses&) = delete;
};

// Collects what LoadExpression reports for one test.
class TLoadReports {
 public:
  TLoadReports() {
    // The callback holds `this`, so the object must stay at one address while it is installed;
    // that is why copying is off.
    previous_ =
        TExpression::SetLoadDiagnostic([this](TQXBase*, TObjId id, const std::string& reason) {
          reports.push_back(core::ObjIdToText(id) + " " + reason);
        });
  }
  // Puts the earlier callback back, so nested collectors must end in the reverse order of their
  // creation.
  ~TLoadReports() { TExpression::SetLoadDiagnostic(std::move(previous_)); }
  TLoadReports(const TLoadReports&) = delete;
  TLoadReports& operator=(const TLoadReports&) = delete;

  std::vector<std::string> reports;  // "(p,c) reason", in order

 private:
  core::TExpLoadDiagnostic previous_;
};

// A fresh base in a private folder, open for the test, with the test node classes registered.
class ExpBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.File("exp.qxb");
    // A failed ASSERT here ends SetUp, and the test body is then not run on a base that is not
    // open.
    ASSERT_TRUE(base_.CreateBase(file_, "", 2));
    ASSERT_TRUE(base_.StartWork(file_, ""));
  }
  void TearDown() override { base_.EndWork(false); }

  // The stored record type of `id` (mark bits masked off).
  std::uint8_t TypeOf(TObjId id) { return base_.GetObjType(id) & 0x1F; }
  // The data of the type-15 record `id` without its kind byte, and the kind byte.
  std::vector<std::uint8_t> MemoBytes(TObjId id) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(base_.GetObjLength(id)));
    base_.ReadObj(id, core::otAMemo, 0, buf.data(), static_cast<std::int32_t>(buf.size()));
    return buf;
  }
  // The object is freed on return and just the id of its record remains. Text holding "$IV" makes
  // a record that TTestVarRef loads as an independent variable.
  TObjId NewString(const std::string& text) {
    auto s = core::MakeQXBObj<core::TqxbString>(&base_);
    s->Value = text;
    s->Insert();
    return s->Id();
  }

  // Members are destroyed in reverse order: the base goes first, while its folder, the load
  // reports and the node classes still exist.
  TTestNodeClasses classes_;
  TLoadReports loadReports_;
  TTempDir dir_;
  std::string file_;
  TQXBase base_;
};

}  // namespace qxtest

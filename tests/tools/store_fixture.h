// Test support for the store tools: a fake of the tools' windows that records what they were
// told and answers from the test, a builder of fixture bases with a dictionary holding every
// field kind, and a content comparer that walks two bases from their global roots.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/store/qxbclass.h"
#include "core/store/qxbsys.h"
#include "kernel/qxbkernl.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/core/store/qxbdict_fixture.h"
#include "tools/common/prjtypes.h"
#include "tools/common/tool_ui.h"
#include "tools/common/y_mbcopy.h"

namespace qxtest {

// Records every text and answers from its fields; `onPump` runs at each turn of the loop.
class TFakeUi : public tools::TToolUi {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void Warn(const std::string& caption, const std::string& text) override {
    warnings.push_back(caption + "|" + text);
  }
  tools::TKeyWordAnswer AskKeyWord(const std::string& caption) override {
    keyCaptions.push_back(caption);
    return keyAnswer;
  }
  bool AskContinue(const std::vector<std::string>& lines) override {
    asked = lines;
    ++askCount;
    return answerContinue;
  }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void SetGauge(tools::TGauge, int, int) override {}
  void ShowGlobalObject(bool, const std::string&) override {}
  void ProcessEvents() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }

  std::vector<std::string> errors, warnings, keyCaptions, statuses, asked;
  int askCount = 0;
  bool answerContinue = true;
  tools::TKeyWordAnswer keyAnswer;
  int pumps = 0;
  std::function<void(int)> onPump;
};

inline std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds a global variable whose object name (its second text) is its name.
inline void AddGlobal(core::TQXBase& base, core::TPRJ& prj, const std::string& name,
                      std::uint8_t kind, core::TObjId ref) {
  core::TQXBPtr<core::TVDF> v = core::MakeQXBObj<core::TVDF>(&base);
  v->Name().SetValue(name);
  v->Comment().SetValue(name);
  v->Text().SetValue(name + " text");
  v->Kind = kind;
  v->Ref = ref;
  v->Listed = 1;
  v->Insert();
  prj.Variables().AddLastItem(*v);
}

inline core::TObjId StringObj(core::TQXBase& base, const std::string& value) {
  core::TQXBPtr<core::TqxbString> s = core::MakeQXBObj<core::TqxbString>(&base);
  s->Value = value;
  s->Insert();
  return s->Id();
}

inline core::TObjId MemoObj(core::TQXBase& base, const std::vector<std::uint8_t>& data,
                            std::uint8_t kind) {
  core::TQXBPtr<core::TqxbAMemo> m = core::MakeQXBObj<core::TqxbAMemo>(&base);
  m->SetData(data);
  m->SetKind(kind);
  m->Insert();
  return m->Id();
}

inline core::TObjId Node(core::TQXBase& base, std::uint8_t kind, const std::vector<std::uint8_t>& body) {
  core::TObjId id = core::NilObjId;
  base.CreateObj(body.data(), core::otExpression, kind, static_cast<std::int32_t>(body.size()), id);
  return id;
}

inline std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> ws) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t w : ws) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return b;
}

// The dictionary of the fixture bases. Classes (offsets from 1):
//   1 TBase            Name (11, 20) @1, Count (4) @22                              25 bytes
//   2 TMid : TBase     Small (2) @26, Word (3) @27, S16 (1) @29, Tiny (23) @31, I28 (28) @32,
//                      Flag (5) @36, Dbl (7) @37, D22 (22) @45, Ext (8) @53, Ch (10) @63
//                                                                                   63 bytes
//   3 TLeaf : TMid     LStr (9) @64, SStr (15) @68, Day (16) @72, Memo (17) @76, Items (19) @80,
//                      Owned (29) @84, Ref (18) @88, Member (20, TPoint) @92, Blob (26) @96,
//                      Ref27 (27) @100                                             103 bytes
//   4 TPoint           X (7) @1, Y (7) @9, Next (18) @17                             20 bytes
//   5 TGone            Code (4) @1 (only with `withGone`)                            4 bytes
// Globals: "Main" (20, TLeaf), "Items" (19), "Point" (20, TPoint).
struct TFixtureDict {
  int base = 0, mid = 0, leaf = 0, point = 0, gone = 0;
};

inline TFixtureDict BuildFixtureDict(core::TQXBase& b, bool withGone) {
  TDictBuilder d(b, "FIX");
  TFixtureDict f;
  f.base = d.AddClass("TBase");
  f.mid = d.AddClass("TMid", f.base);
  f.leaf = d.AddClass("TLeaf", f.mid);
  f.point = d.AddClass("TPoint");
  d.AddField(f.base, "Name", 11, 20);
  d.AddField(f.base, "Count", 4);
  for (auto [name, kind] : std::vector<std::pair<const char*, int>>{
           {"Small", 2}, {"Word", 3}, {"S16", 1}, {"Tiny", 23}, {"I28", 28}, {"Flag", 5},
           {"Dbl", 7}, {"D22", 22}, {"Ext", 8}, {"Ch", 10}}) {
    d.AddField(f.mid, name, static_cast<std::uint8_t>(kind));
  }
  d.AddField(f.leaf, "LStr", 9);
  d.AddField(f.leaf, "SStr", 15);
  d.AddField(f.leaf, "Day", 16);
  d.AddField(f.leaf, "Memo", 17);
  d.AddField(f.leaf, "Items", 19, d.TypeList({"tleaf", "chstr", "TPoint"}));
  d.AddField(f.leaf, "Owned", 29);
  d.AddField(f.leaf, "Ref", 18);
  d.AddField(f.leaf, "Member", 20, d.TdfId(f.point));
  d.AddField(f.leaf, "Blob", 26);
  d.AddField(f.leaf, "Ref27", 27);
  d.AddField(f.point, "X", 7);
  d.AddField(f.point, "Y", 7);
  d.AddField(f.point, "Next", 18);
  if (withGone) {
    f.gone = d.AddClass("TGone");
    d.AddField(f.gone, "Code", 4);
  }
  AddGlobal(b, d.Prj(), "Main", 20, d.TdfId(f.leaf));
  AddGlobal(b, d.Prj(), "Items", 19, core::NilObjId);
  AddGlobal(b, d.Prj(), "Point", 20, d.TdfId(f.point));
  return f;
}

inline core::TObjId PointObj(core::TQXBase& b, int cls, double x, double y, core::TObjId next) {
  return TModelRecord(20).F64(1, x).F64(9, y).U32(17, next).Create(b, static_cast<std::uint8_t>(cls));
}

// A source base with every field kind: objects reached twice, a cycle of points, an expression
// tree, an expression field (a second expression naming point A), a type definition with a
// model-object member, external references with a context, and an object of a class the
// destination lacks (listed, and referred to by a field).
// With a keyword, the base's strings are coded with it (inline short strings with the printable
// coder, as the model layer writes them).
inline void BuildSourceBase(const std::string& file, const std::string& keyWord = "") {
  core::TQXBase b;
  b.SetKeyWord(keyWord);
  ASSERT_TRUE(b.CreateBase(file, "", 2));
  ASSERT_TRUE(b.StartWork(file, keyWord));
  const TFixtureDict f = BuildFixtureDict(b, true);
  const core::TObjId pointA = PointObj(b, f.point, 1.5, -2.25, 0);
  const core::TObjId pointB = PointObj(b, f.point, 3, 4, pointA);
  {  // the cycle A -> B -> A
    std::vector<std::uint8_t> rec(20);
    b.ReadObj(pointA, core::otUserObject, static_cast<std::uint8_t>(f.point), rec.data(), 20);
    PutU32(&rec[16], pointB);
    b.WriteObj(pointA, core::otUserObject, static_cast<std::uint8_t>(f.point), 20, rec.data());
  }
  const core::TObjId gone = TModelRecord(4).U32(1, 77).Create(b, static_cast<std::uint8_t>(f.gone));
  // The expression  A * 2  with A a variable reference to pointA.
  core::TObjId varRef = Node(b, 3, Words({pointA}));
  std::vector<std::uint8_t> lit = {4, 1, '2'};
  core::TObjId literal = Node(b, 2, lit);
  std::vector<std::uint8_t> op = {3};
  for (std::uint8_t x : Words({varRef, literal})) op.push_back(x);
  const core::TObjId expr = Node(b, 1, op);
  // A signal type with one member, pointB.
  const core::TObjId typeName = StringObj(b, "Signal");
  const core::TObjId typeDef = MemoObj(b, Words({17, typeName, pointB}), core::kMemoTypeDef);
  // External references: ext1 whose context is ext0.
  core::TQXBPtr<core::TqxbExtObj> ext0 = core::MakeQXBObj<core::TqxbExtObj>(&b);
  ext0->ExtBase = "LIB";
  ext0->Query = "ANY TDev";
  ext0->RefCount = 1;
  ext0->Insert();
  core::TQXBPtr<core::TqxbExtObj> ext1 = core::MakeQXBObj<core::TqxbExtObj>(&b);
  ext1->ExtBase = "LIB";
  ext1->Query = "ANY TMotor";
  ext1->RefCount = 2;
  ext1->ContextId = ext0->Id();
  ext1->Insert();
  core::TQXBPtr<core::TqxbSMemo> memo = core::MakeQXBObj<core::TqxbSMemo>(&b);
  memo->Lines = {"first line", "second line"};
  memo->Insert();
  core::TQXBPtr<core::TqxbDate> day = core::MakeQXBObj<core::TqxbDate>(&b);
  day->SetValue("01.02.2003");
  day->Insert();
  const core::TObjId sstr = ShortString(b, "short value");
  // leaf2: plain values; leaf1: everything, Items listing leaf2 twice and a short string.
  auto leafRecord = [&](const std::string& plain, std::int32_t count) {
    TModelRecord r(103);
    const std::string name = keyWord.empty() ? plain : core::EncodePrintableStr(plain, keyWord);
    std::vector<std::uint8_t> s = {static_cast<std::uint8_t>(name.size())};
    s.insert(s.end(), name.begin(), name.end());
    r.Bytes(1, s).U32(22, static_cast<std::uint32_t>(count));
    r.U8(26, 200).U16(27, 60000).U16(29, static_cast<std::uint16_t>(-1234)).U8(31, 0x85);
    r.U32(32, 123456789).U8(36, 1).F64(37, 3.25).F64(45, -1e300).U8(63, 'Q');
    long double ext = 2.5L;
    std::vector<std::uint8_t> e(10);
    std::memcpy(e.data(), &ext, 10);
    r.Bytes(53, e);
    return r;
  };
  const core::TObjId leaf2 = leafRecord("second", 2).U32(64, StringObj(b, "long two"))
                                 .U32(96, MemoObj(b, {1, 2, 3}, 0))
                                 .U32(100, gone)
                                 .Create(b, static_cast<std::uint8_t>(f.leaf));
  const core::TObjId items = ListOf(b, {leaf2, ShortString(b, "item text"), leaf2, pointA});
  const core::TObjId leaf1 = leafRecord("first leaf", -7)
                                 .U32(64, StringObj(b, "a long string"))
                                 .U32(68, sstr)
                                 .U32(72, day->Id())
                                 .U32(76, memo->Id())
                                 .U32(80, items)
                                 .U32(84, Node(b, 3, Words({pointA})))
                                 .U32(88, expr)
                                 .U32(92, pointA)
                                 .U32(96, typeDef)
                                 .U32(100, ext1->Id())
                                 .Create(b, static_cast<std::uint8_t>(f.leaf));
  b.RegisterGlobalObject("Main", leaf1);
  b.RegisterGlobalObject("Items", ListOf(b, {leaf2, ShortString(b, "top text"), pointB, gone}));
  b.RegisterGlobalObject("__EXOL", ListOf(b, {ext0->Id(), ext1->Id()}));
  b.RegisterGlobalObject("Point", pointA);
  ASSERT_TRUE(b.EndWork(true));
}

// A destination with the same classes without TGone and a global-object list holding only an
// empty "Items" list (the template).
inline void BuildDestBase(const std::string& file, const std::string& keyWord = "") {
  core::TQXBase b;
  b.SetKeyWord(keyWord);
  ASSERT_TRUE(b.CreateBase(file, "", 2));
  ASSERT_TRUE(b.StartWork(file, keyWord));
  BuildFixtureDict(b, false);
  b.RegisterGlobalObject("Items", ListOf(b, {}));
  ASSERT_TRUE(b.EndWork(true));
}

// A change saved into `base` later: a string registered as the global object "Later".
inline void SaveLaterChange(const std::string& base, const std::string& keyWord) {
  core::TQXBase b;
  ASSERT_TRUE(b.StartWork(base, keyWord));
  ASSERT_TRUE(b.RegisterGlobalObject("Later", StringObj(b, "saved later")));
  ASSERT_TRUE(b.EndWork(true));
}

// The checksum the undo file's records carry (the kernel's, written out here as the format
// fixes it): `n` bytes from `p`, chained on from `seed`.
inline std::uint64_t UndoSum(const std::uint8_t* p, std::size_t n, std::uint64_t seed) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = seed ^ (n * kMul);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w = 0;
    for (int k = 7; k >= 0; --k) w = w << 8 | p[i + static_cast<std::size_t>(k)];
    h = (h ^ w) * kMul;
    h ^= h >> 32;
  }
  for (; i < n; ++i) {
    h = (h ^ p[i]) * kMul;
    h ^= h >> 32;
  }
  return h;
}

inline void PutU64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// What a writer that crashed in the middle of a save leaves beside `base`, whose file already holds
// the save's pages: the undo file with a header naming the base as it was at the save before
// (`saved`, the file's bytes then: the digest of its pages and the salt of its first page), the
// images of the pages that the crashed save changed, and a commit record over them. A writable
// open applies it and so gets back to `saved`.
inline void LeaveUndoFile(const std::string& base, const std::vector<char>& saved) {
  constexpr std::size_t kPage = 32768;
  const std::vector<char> now = FileBytes(base);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(saved.data());
  const std::uint32_t pages = static_cast<std::uint32_t>(saved.size() / kPage);
  std::vector<std::size_t> changed;
  std::uint64_t digest = pages;
  for (std::size_t at = 0; at + kPage <= saved.size(); at += kPage) {
    if (at + kPage > now.size() || !std::equal(saved.begin() + static_cast<std::ptrdiff_t>(at),
                                               saved.begin() + static_cast<std::ptrdiff_t>(at + kPage),
                                               now.begin() + static_cast<std::ptrdiff_t>(at))) {
      changed.push_back(at);
    }
    std::uint8_t head[8];
    std::memcpy(head, bytes + at, 8);
    head[2] = 0;
    std::uint8_t sum[8];
    PutU64(sum, UndoSum(bytes + at + 8, kPage - 8, UndoSum(head, 8, 0)) | 1);
    digest = UndoSum(sum, 8, digest);
  }
  ASSERT_FALSE(changed.empty()) << "the later change left every page as it was";
  std::vector<std::uint8_t> header(kPage, 0), commit(kPage, 0);
  PutU64(&header[8], 0x324F444E55425851ull);  // "QXBUNDO2"
  PutU64(&header[16], 1);
  PutU64(&header[24], UndoSum(header.data(), 24, 0));
  PutU64(&header[32], digest);
  PutU32(&header[40], pages);
  std::memcpy(&header[48], bytes + 3, 8);  // the base's salt
  PutU64(&header[56], UndoSum(header.data(), 56, 0));
  std::uint64_t chain = 0;
  for (std::size_t at : changed) chain = UndoSum(bytes + at, kPage, chain);
  PutU64(&commit[8], 0x54494D4D4F434251ull);  // "QBCOMMIT"
  PutU64(&commit[16], 1);
  PutU32(&commit[24], static_cast<std::uint32_t>(changed.size()));
  PutU32(&commit[28], pages);
  PutU64(&commit[32], chain);
  PutU64(&commit[40], UndoSum(commit.data(), 40, 0));
  std::ofstream und(base + ".und", std::ios::binary | std::ios::trunc);
  und.write(reinterpret_cast<const char*>(header.data()), kPage);
  for (std::size_t at : changed) und.write(saved.data() + at, kPage);
  und.write(reinterpret_cast<const char*>(commit.data()), kPage);
  ASSERT_TRUE(und.good());
}

// A source base from BuildSourceBase and a destination from BuildDestBase in a private folder.
class TCopyPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.File("src.qxb");
    dst_ = dir_.File("dst.qxb");
    ASSERT_NO_FATAL_FAILURE(BuildSourceBase(src_, SourceKeyWord()));
    ASSERT_NO_FATAL_FAILURE(BuildDestBase(dst_, DestKeyWord()));
  }

  virtual std::string SourceKeyWord() const { return ""; }
  virtual std::string DestKeyWord() const { return ""; }

  TTempDir dir_;
  std::string src_, dst_;  // the two base files in dir_
};

}  // namespace qxtest

// Users of a base through the exported functions: temporary levels, undo steps and the change
// flag, as scripts over two users of one base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "kernel/qxbkernc.h"
#include "tests/kernel/kernl_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::ErrorOf;
using qxtest::ReadAll;
using qxtest::TypeOf;

// Contents of version v of an object: its length grows with v, so versions 2 and up need a chain.
Bytes Version(int v) {
  return qxtest::Pattern(static_cast<std::size_t>(5 + 9 * v), static_cast<std::uint8_t>(v));
}

// Runs a script on a fresh base holding objects A and B (version 1, saved), with a main user and
// another user. Operations of the main user (prefix "!": the other user):
//   +  s  x     NextQXBTempLevel / SaveQXBTempLevel / DelQXBTempLevel (the answer is checked)
//   S           SaveQXBase
//   wA2 cC2 dB  write A with version 2 / create C with version 2 / delete B
//   u7 e7       qxbNextUndo(7) / qxbExecUndo(7)
//   k7=1        qxbCloseUndo(7), answering 1
//   nokeep      bmKeepDeleted off for the base
//   err60:op    the operation raises error 60
// Expectations (of the main user; prefix "!": the other user):
//   A=2         A reads as version 2
//   A=del       A is deleted for this user: described as type 2, its read fails with 64
//   C=free C=ph C's cell is a free cell / a placeholder
//   chg=1       QXBaseIsChanged
//   dels=0      GetDelObjNumber
//   C@B         C took the cell B had
class TScript {
 public:
  TScript(const std::string& path) : base_(path) {
    b_ = base_.Base();
    main_ = base_.User();
    other_ = base_.Open();
    Bytes v1 = Version(1);
    ids_['A'] = CreateQXBObj(b_, main_, v1.data(), qxtest::kType, 0, 14);
    ids_['B'] = CreateQXBObj(b_, main_, v1.data(), qxtest::kType, 0, 14);
    SaveQXBase(b_, main_);
  }

  bool Ready() const { return b_ >= 0 && other_ >= 0 && ids_.at('A') != 0; }

  // Runs the script; answers a description of the first failure, empty when none.
  std::string Run(const std::string& script) {
    std::istringstream in(script);
    std::string token;
    int index = 0;
    while (in >> token) {
      ++index;
      std::string failure = Do(token);
      if (failure.empty() &&
          !(qxtest::UserInvariantsHold(b_, main_) && qxtest::UserInvariantsHold(b_, other_))) {
        failure = "user invariants";
      }
      if (!failure.empty())
        return "token " + std::to_string(index) + " '" + token + "': " + failure;
    }
    return {};
  }

 private:
  std::string Do(std::string token) {
    std::int32_t user = main_;
    std::int32_t* levels = &mainLevels_;
    if (token[0] == '!') {
      user = other_;
      levels = &otherLevels_;
      token.erase(0, 1);
    }
    if (token.rfind("err", 0) == 0) {
      const int code = std::stoi(token.substr(3));
      const std::string op = token.substr(token.find(':') + 1);
      const int got = ErrorOf([&] { Operation(user, levels, op); });
      return got == code ? ""
                         : "error " + std::to_string(got) + ", expected " + std::to_string(code);
    }
    if (token == "nokeep") {
      SetQXBaseMode(b_, user, static_cast<std::int32_t>(bmKeepDeleted), 0);
      return {};
    }
    if (token.find('=') != std::string::npos && token.rfind('k', 0) != 0) {
      return Expect(user, token);
    }
    if (token.size() == 3 && token[1] == '@') {
      return ids_.at(token[0]) == ids_.at(token[2]) ? "" : "different cells";
    }
    try {
      return Operation(user, levels, token);
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  std::string Operation(std::int32_t user, std::int32_t* levels, const std::string& op) {
    const char name = op.size() > 1 ? op[1] : 0;
    switch (op[0]) {
      case '+': {
        const std::int32_t got = NextQXBTempLevel(b_, user);
        if (got != ++*levels) return "level " + std::to_string(got);
        return {};
      }
      case 's':
      case 'x': {
        const std::int32_t got =
            op[0] == 's' ? SaveQXBTempLevel(b_, user) : DelQXBTempLevel(b_, user);
        if (got != (*levels)--) return "level " + std::to_string(got);
        return {};
      }
      case 'S':
        return SaveQXBase(b_, user) ? "" : "save failed";
      case 'w': {
        Bytes data = Version(std::stoi(op.substr(2)));
        return WriteQXBObj(b_, user, ids_.at(name), qxtest::kType, 0,
                           static_cast<std::int32_t>(data.size()), data.data())
                   ? ""
                   : "write failed";
      }
      case 'c': {
        Bytes data = Version(std::stoi(op.substr(2)));
        ids_[name] = CreateQXBObj(b_, user, data.data(), qxtest::kType, 0,
                                  static_cast<std::int32_t>(data.size()));
        return ids_[name] != 0 ? "" : "create failed";
      }
      case 'd':
        return DelQXBObj(b_, user, ids_.at(name), qxtest::kType, 0) ? "" : "delete failed";
      case 'u':
        qxbNextUndo(b_, user, std::stoi(op.substr(1)));
        return {};
      case 'e':
        qxbExecUndo(b_, user, std::stoi(op.substr(1)));
        return {};
      case 'k': {
        const auto eq = op.find('=');
        const int got = qxbCloseUndo(b_, user, std::stoi(op.substr(1, eq - 1)));
        return got == std::stoi(op.substr(eq + 1)) ? "" : "closed " + std::to_string(got);
      }
    }
    return "unknown operation";
  }

  std::string Expect(std::int32_t user, const std::string& token) {
    const std::string what = token.substr(0, token.find('='));
    const std::string value = token.substr(token.find('=') + 1);
    if (what == "chg") {
      const int got = QXBaseIsChanged(b_, user);
      return got == std::stoi(value) ? "" : "changed " + std::to_string(got);
    }
    if (what == "dels") {
      const int got = GetDelObjNumber(b_, user);
      return got == std::stoi(value) ? "" : "deleted count " + std::to_string(got);
    }
    const TObjId id = ids_.at(what[0]);
    const int type = TypeOf(b_, user, id);
    if (value == "free") return type == otFree ? "" : "type " + std::to_string(type);
    if (value == "ph") return type == otPlaceholder ? "" : "type " + std::to_string(type);
    if (value == "del") {
      if (type != otDeleted) return "type " + std::to_string(type);
      Bytes buf(4);
      const int error = ErrorOf([&] { ReadQXBObj(b_, user, id, qxtest::kType, 0, buf.data(), 4); });
      return error == ErrObjectDeleted ? "" : "read gave " + std::to_string(error);
    }
    const Bytes expected = Version(std::stoi(value));
    Bytes got;
    const int error = ErrorOf([&] { got = ReadAll(b_, user, id); });
    if (error != 0) return "read gave " + std::to_string(error);
    if (got == expected) return {};
    for (int v = 0; v < 10; ++v) {
      if (got == Version(v)) return "read version " + std::to_string(v);
    }
    return "read " + std::to_string(got.size()) + " other bytes";
  }

  qxtest::TKernelBase base_;
  std::int32_t b_ = -1, main_ = -1, other_ = -1;
  std::int32_t mainLevels_ = 0, otherLevels_ = 0;
  std::map<char, TObjId> ids_;
};

struct TCase {
  const char* name;
  const char* script;
};

const TCase kLevelCases[] = {
    {"a level is seen only by its user until it is saved", "+ wA2 A=2 !A=1 s A=2 !A=2"},
    {"level 2 saved into level 1, level 1 discarded", "+ + wA2 s A=2 x A=1 !A=1"},
    {"a creation discarded frees its placeholder", "+ cC2 C=2 !C=del x C=free"},
    {"a created object reaches other users at the commit", "+ cC2 !C=del s C=2 !C=2"},
    {"eight levels, the ninth refused", "+ + + + + + + + err60:+ x x x x x x x x err60:x err60:s"},
    {"a level of the other user is its own", "+ !+ !wA3 wA2 A=2 !A=3 !x s A=2 !A=2"},
    {"deleted in a level: described deleted, read refused, others unaffected",
     "+ dA A=del !A=1 err64:wA2 err64:dA x A=1"},
    {"a deletion in level 2 goes with level 2", "+ wA2 + dA A=del x A=2 s A=2 !A=2"},
    {"created then written in one level, discarded", "+ cC2 wC3 C=3 x C=free"},
    {"created then written in one level, saved", "+ cC2 wC3 s C=3 !C=3 dels=0"},
    {"created then deleted in one level, discarded", "+ cC2 dC C=del x C=free dels=0"},
    {"created then deleted in one level, saved: nothing remains", "+ cC2 dC s C=free dels=0"},
    {"created in level 1, written in level 2, saved to 1, level 1 discarded",
     "+ cC2 + wC3 s C=3 x C=free"},
    {"created in level 1, written in level 2, both saved", "+ cC2 + wC3 s s C=3 !C=3"},
    {"created in level 1, deleted in level 2, both saved", "+ cC2 + dC s s C=free dels=0"},
    {"created in level 1, deleted in level 2, level 2 discarded", "+ cC2 + dC x C=2 s C=2"},
    {"a level's change flag: cleared at open, restored by a discard",
     "chg=0 wA2 chg=1 + chg=0 x chg=1"},
    {"a level's change flag: or-ed in by a save", "S chg=0 + wA2 chg=1 s chg=1 S chg=0"},
    {"an empty level leaves the flag as it was", "S + chg=0 s chg=0"},
    {"SaveQXBase clears every user's flag", "wA2 !wB2 chg=1 !chg=1 S chg=0 !chg=0"},
};

const TCase kUndoCases[] = {
    {"a step reverts a write, a deletion and a creation",
     "u7 wA2 dB cC2 chg=1 e7 A=1 B=1 C=del chg=0"},
    {"two steps with one key: the newer is reverted, the older closed",
     "u7 wA2 u7 wB2 e7 A=2 B=1 k7=1 e7 A=2 k7=0"},
    {"records are reverted newest first", "u7 wA2 wA3 dA e7 A=1"},
    {"executing a step restores the change flag of its opening",
     "wA2 u7 wB2 e7 chg=1 S u7 wA3 e7 chg=0 A=2"},
    {"a key without a step does nothing", "u7 wA2 e8 A=2 k8=0 e7 A=1"},
    {"undo inside a level is refused", "u7 wA2 + err60:e7 x e7 A=1"},
    {"nothing is recorded inside a level, only its commit", "u7 + wA2 x wB2 + dA s e7 A=1 B=1"},
    {"a level's changes commit into the open step", "u7 + wA2 dB cC2 s e7 A=1 B=1 C=del"},
    {"a created object written in its level is undone as a creation",
     "u7 + cC2 wC3 s C=3 e7 C=del"},
    {"created and deleted in a level: the step holds nothing", "u7 + cC2 dC s C=free e7 C=free"},
    {"a step opened inside a level takes the flag from outside the levels",
     "S + wA2 u7 s chg=1 e7 chg=0 A=1"},
    {"a step is the user's own", "u7 !wB2 wA2 e7 A=1 B=2 !B=2"},
    {"a deletion reverted after its head went back to the free list",
     "nokeep u7 dB B=free e7 B=1 cC2 C=2 B=1"},
    {"a deletion reverted after a creation in the step took its head",
     "nokeep u7 dB cC2 C@B e7 B=1"},
    {"a deletion is not reverted over a cell another user took",
     "nokeep u7 dB !cC2 C@B err53:e7 !C=2 C=2"},
    {"a created object is undone as a free cell without keep-deleted", "nokeep u7 cC2 e7 C=free"},
};

void PrintTo(const TCase& c, std::ostream* os) { *os << '"' << c.script << '"'; }

class LevelsTest : public testing::TestWithParam<TCase> {};
class UndoTest : public testing::TestWithParam<TCase> {};

std::string CaseName(const testing::TestParamInfo<TCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += *p;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

void RunCase(const TCase& c) {
  qxtest::TTempDir dir;
  TScript script(dir.File("levels.qxb"));
  ASSERT_TRUE(script.Ready());
  EXPECT_EQ(script.Run(c.script), "") << c.script;
}

TEST_P(LevelsTest, Script) { RunCase(GetParam()); }
TEST_P(UndoTest, Script) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, LevelsTest, testing::ValuesIn(kLevelCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, UndoTest, testing::ValuesIn(kUndoCases), CaseName);

// ---- cases that need more than a script --------------------------------------------------------

class LevelDetailsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base_.Created());
    b_ = base_.Base();
    u_ = base_.User();
    ASSERT_GE(b_, 0);
  }
  TObjId Create(const Bytes& data, std::uint8_t type = qxtest::kType, std::uint8_t cls = 0) {
    return CreateQXBObj(b_, u_, data.data(), type, cls, static_cast<std::int32_t>(data.size()));
  }

  qxtest::TTempDir dir_;
  qxtest::TKernelBase base_{dir_.File("details.qxb")};
  std::int32_t b_ = -1, u_ = -1;
};

// The class table of the base: class 3 is an ancestor of class 5.
class AncestryTest : public LevelDetailsTest {
 protected:
  void SetUp() override {
    // The table is built at the first open: close and open again with the builder in place.
    base_.Close(base_.User());
    u_ = base_.Open();
    b_ = base_.LastBase();
    ASSERT_GE(b_, 0);
  }
  qxtest::TBuilderScope scope_{[](TQXB_ph&, int) -> std::unique_ptr<TClassAncestry> {
    return qxtest::MakeClassTable({{5, {3}}});
  }};
};

TEST_F(AncestryTest, WritingTwiceThroughAnAncestorInALevelKeepsClassAndLength) {
  const Bytes full = qxtest::Pattern(40, 9);
  const TObjId id = Create(full, otUserObject, 5);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(NextQXBTempLevel(b_, u_), 1);
  Bytes expected = full;
  for (std::uint8_t round = 1; round <= 2; ++round) {
    const Bytes head = qxtest::Pattern(12, static_cast<std::uint8_t>(100 + round));
    ASSERT_TRUE(WriteQXBObj(b_, u_, id, otUserObject, 3, 12, head.data()));
    std::copy(head.begin(), head.end(), expected.begin());
    std::uint8_t type = 0, cls = 0;
    GetQXBObjDescr(b_, u_, id, &type, &cls);
    EXPECT_EQ(cls, 5) << "round " << int(round);
    EXPECT_EQ(GetQXBObjLength(b_, u_, id), 40) << "round " << int(round);
    EXPECT_EQ(ReadAll(b_, u_, id, otUserObject, 5), expected) << "round " << int(round);
  }
  // More bytes than the object holds are refused, in the level as in the file.
  const Bytes longer = qxtest::Pattern(41);
  EXPECT_EQ(ErrorOf([&] { WriteQXBObj(b_, u_, id, otUserObject, 3, 41, longer.data()); }),
            ErrLengthOverflow);
  ASSERT_EQ(SaveQXBTempLevel(b_, u_), 1);
  std::uint8_t type = 0, cls = 0;
  GetQXBObjDescr(b_, u_, id, &type, &cls);
  EXPECT_EQ(cls, 5);
  EXPECT_EQ(ReadAll(b_, u_, id, otUserObject, 5), expected);
  // Through a class that is no ancestor: refused in the level too.
  ASSERT_EQ(NextQXBTempLevel(b_, u_), 1);
  EXPECT_EQ(ErrorOf([&] { WriteQXBObj(b_, u_, id, otUserObject, 7, 4, longer.data()); }),
            ErrAccessDenied);
  EXPECT_EQ(ErrorOf([&] { ReadAll(b_, u_, id, otUserObject, 7); }), ErrAccessDenied);
  EXPECT_EQ(DelQXBTempLevel(b_, u_), 1);
}

TEST_F(LevelDetailsTest, AnImageAnswersReadsLikeTheFile) {
  const TObjId id = Create(qxtest::Pattern(30));
  ASSERT_EQ(NextQXBTempLevel(b_, u_), 1);
  const Bytes data = qxtest::Pattern(50, 3);
  ASSERT_TRUE(WriteQXBObj(b_, u_, id, qxtest::kType, 0, 50, data.data()));
  // At most the buffer's size; the rest of the buffer untouched.
  Bytes buf(8, 0x55);
  EXPECT_TRUE(ReadQXBObj(b_, u_, id, qxtest::kType, 0, buf.data(), 4));
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), Bytes(data.begin(), data.begin() + 4));
  EXPECT_EQ(buf[4], 0x55);
  EXPECT_EQ(ErrorOf([&] { ReadQXBObj(b_, u_, id, 4, 0, buf.data(), 4); }), ErrWrongObjType);
  std::uint8_t type = 0, cls = 9;
  GetQXBObjDescr(b_, u_, id, &type, &cls);
  EXPECT_EQ(type, qxtest::kType);
  EXPECT_EQ(GetQXBObjLength(b_, u_, id), 50);
  // The class byte is not changed inside a level.
  EXPECT_EQ(ErrorOf([&] { ChangeUserDescr(b_, u_, id, 4); }), ErrAccessDenied);
  EXPECT_EQ(DelQXBTempLevel(b_, u_), 1);
}

TEST_F(LevelDetailsTest, ChangesInALevelOfAReadOnlyBaseAreRefused) {
  const TObjId id = Create(qxtest::Pattern(10));
  ASSERT_TRUE(SaveQXBase(b_, u_));
  SetQXBaseMode(b_, u_, static_cast<std::int32_t>(bmReadOnly), 1);
  ASSERT_EQ(NextQXBTempLevel(b_, u_), 1);
  const Bytes data = qxtest::Pattern(10, 7);
  EXPECT_EQ(ErrorOf([&] { WriteQXBObj(b_, u_, id, qxtest::kType, 0, 10, data.data()); }),
            ErrReadOnly);
  EXPECT_EQ(ErrorOf([&] { DelQXBObj(b_, u_, id, qxtest::kType, 0); }), ErrReadOnly);
  EXPECT_EQ(ErrorOf([&] { CreateQXBObj(b_, u_, data.data(), qxtest::kType, 0, 10); }), ErrReadOnly);
  EXPECT_EQ(DelQXBTempLevel(b_, u_), 1);
  EXPECT_EQ(ReadAll(b_, u_, id), qxtest::Pattern(10));
}

// An error while level 1 is committed: what was applied stays applied, the level stays open with
// the rest, and the user still sees it.
TEST_F(LevelDetailsTest, AFailedCommitLeavesTheLevelOpenWithTheImagesNotApplied) {
  const TObjId x = Create(qxtest::Pattern(10, 1));
  const TObjId y = Create(qxtest::Pattern(10, 2));
  const std::int32_t other = base_.Open();
  ASSERT_GE(other, 0);
  ASSERT_EQ(NextQXBTempLevel(b_, u_), 1);
  const Bytes x2 = qxtest::Pattern(20, 11), y2 = qxtest::Pattern(20, 12);
  ASSERT_TRUE(WriteQXBObj(b_, u_, x, qxtest::kType, 0, 20, x2.data()));
  ASSERT_TRUE(WriteQXBObj(b_, u_, y, qxtest::kType, 0, 20, y2.data()));
  // Meanwhile the other user deletes y in the file (kept as a deleted head).
  ASSERT_TRUE(DelQXBObj(b_, other, y, qxtest::kType, 0));
  EXPECT_EQ(ErrorOf([&] { SaveQXBTempLevel(b_, u_); }), ErrObjectDeleted);
  EXPECT_EQ(ReadAll(b_, other, x), x2);  // applied
  EXPECT_EQ(ReadAll(b_, u_, y), y2);     // still the level's image
  const Bytes x3 = qxtest::Pattern(5, 13);
  ASSERT_TRUE(WriteQXBObj(b_, u_, x, qxtest::kType, 0, 5, x3.data()));
  EXPECT_EQ(ReadAll(b_, other, x), x2);  // the user is still inside the level
  EXPECT_EQ(DelQXBTempLevel(b_, u_), 1);
  EXPECT_EQ(ReadAll(b_, u_, x), x2);
  EXPECT_EQ(NextQXBTempLevel(b_, u_), 1);  // the level count went back to 0
}

// Closing a user discards its open levels: their placeholders go back to the free list.
TEST_F(LevelDetailsTest, ClosingAUserDiscardsItsLevels) {
  const std::int32_t other = base_.Open();
  ASSERT_GE(other, 0);
  ASSERT_EQ(NextQXBTempLevel(b_, other), 1);
  ASSERT_EQ(NextQXBTempLevel(b_, other), 2);
  const Bytes data = qxtest::Pattern(30);
  const TObjId c1 = CreateQXBObj(b_, other, data.data(), qxtest::kType, 0, 30);
  ASSERT_EQ(SaveQXBTempLevel(b_, other), 2);
  const TObjId c2 = CreateQXBObj(b_, other, data.data(), qxtest::kType, 0, 30);
  EXPECT_EQ(TypeOf(b_, u_, c1), otDeleted);  // another user's object in the making
  base_.Close(other);
  EXPECT_EQ(TypeOf(b_, u_, c1), otFree);
  EXPECT_EQ(TypeOf(b_, u_, c2), otFree);
}

// A deletion reverted in the middle of the free list: the list stays whole, so every cell of the
// page is handed out once and the restored object is never handed out again.
TEST_F(LevelDetailsTest, ARevertedDeletionLeavesTheFreeListWhole) {
  SetQXBaseMode(b_, u_, static_cast<std::int32_t>(bmKeepDeleted), 0);
  std::vector<TObjId> ids;
  for (int i = 0; i < 6; ++i)
    ids.push_back(Create(qxtest::Pattern(40, static_cast<std::uint8_t>(i))));
  qxbNextUndo(b_, u_, 1);
  ASSERT_TRUE(DelQXBObj(b_, u_, ids[2], qxtest::kType, 0));
  ASSERT_TRUE(DelQXBObj(b_, u_, ids[4], qxtest::kType, 0));  // ids[2]'s head is now deeper
  qxbExecUndo(b_, u_, 1);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ReadAll(b_, u_, ids[i]), qxtest::Pattern(40, static_cast<std::uint8_t>(i))) << i;
  }
  ASSERT_TRUE(SaveQXBase(b_, u_));
  const std::string path = base_.Path();
  base_.Close(u_);
  TQXB_ph check(path, DefaultKernelMode);
  ASSERT_TRUE(check.OpenFile());
  EXPECT_TRUE(check.CheckInvariants());
  std::set<TObjId> handedOut;
  for (int i = 0; i < 1400; ++i) {
    TObjId id = NilObjId;
    ASSERT_TRUE(check.CreateObj(-1, nullptr, qxtest::kType, 0, 0, id));
    EXPECT_TRUE(handedOut.insert(id).second);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
  }
}

}  // namespace

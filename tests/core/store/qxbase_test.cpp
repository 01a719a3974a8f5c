// Tests of the open-database object on real bases: error texts, records, WriteForCreate, the
// changed-flag stack across temporary levels, global objects, the project-version check, closing
// with and without saving, factories and the cache hooks.
#include "core/store/qxbase.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/store/qxbclass.h"
#include "kernel/qxbkernl.h"
#include "platform/ui_hook.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/platform/test_support.h"

namespace {

using core::TObjId;
using core::TQXBase;
using core::TQXBObj;
using core::TQXBObjClass;
using core::TQXBPtr;

// Packs a record address into one number: the page in the low 16 bits, the cell in the high 16.
// Id(3, 7) is 3 + 7 * 65536 = 458755, which the error texts print as (3,7). The page must stay
// below 65536 or it would spill into the cell.
constexpr TObjId Id(std::uint32_t page, std::uint32_t cell) { return page + cell * 65536u; }

using qxtest::GetU32;
using qxtest::PutU32;

// A model object of class byte 5 holding one 32-bit number; a negative number refuses to load.
class TTestObj : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TTestObj(core::TQXBase* base) : TQXBObj(base) { ++alive; }
  ~TTestObj() override { --alive; }

  void Clear() override {
    TQXBObj::Clear();
    value = 0;
  }
  // Copies the number alone; the id and the load count stay those of dest. The cast is unchecked,
  // so dest must really be a TTestObj.
  void CopyTo(TQXBObj& dest) const override { static_cast<TTestObj&>(dest).value = value; }
  // The raw calls in TTestBase and the fixture pass this byte as a literal 5 when they read, write
  // or delete model records, so a change here has to be made there too.
  std::uint8_t GetUserDescr() const override { return 5; }
  // Must match the four-byte buffers that Load, Store and Insert put on the stack, since it is the
  // length they hand to the base.
  std::int32_t GetRecordSize() const override { return 4; }
  void PackRecord(std::span<std::uint8_t> buf) const override {
    PutU32(buf.data(), static_cast<std::uint32_t>(value));
  }
  void UnpackRecord(std::span<const std::uint8_t> buf) override {
    value = static_cast<std::int32_t>(GetU32(buf.data()));
  }
  // Reads through the base the object belongs to, then refuses a negative number. The value is
  // already set when the exception leaves. Neither Insert nor Store makes this check, so a test
  // can store -1 and get a record that exists but cannot be loaded.
  void Load() override {
    ++loads;
    std::array<std::uint8_t, 4> buf{};
    Base()->ReadObj(Id(), core::otUserObject, GetUserDescr(), buf.data(), GetRecordSize());
    UnpackRecord(buf);
    if (value < 0) throw core::QXB_Error("refused");
  }
  void Store() override {
    std::array<std::uint8_t, 4> buf{};
    PackRecord(buf);
    Base()->WriteObj(Id(), core::otUserObject, GetUserDescr(), GetRecordSize(), buf.data());
  }
  // The id goes in as the object's present one and comes back as the one the base chose. With
  // WriteForCreate off a new record is made whatever id was given; with it on, an id that is not
  // nil would be rewritten in place.
  void Insert() override {
    std::array<std::uint8_t, 4> buf{};
    PackRecord(buf);
    TObjId id = Id();
    Base()->CreateObj(buf.data(), core::otUserObject, GetUserDescr(), GetRecordSize(), id);
    SetId(id);
  }

  std::int32_t value = 0;  // the stored number
  int loads = 0;           // Load calls
  // Shared by every test in the process: constructors add, destructors subtract. The fixture
  // expects zero at the end of each test.
  static inline int alive = 0;
};
// Defined after the class because the factory template named last creates a TTestObj and so needs
// the complete type. The second argument links it to the class object of TQXBObj. Tests compare
// the address of this object to tell classes apart.
const TQXBObjClass TTestObj::kClass{"TTestObj", &TQXBObj::kClass, &core::NewQXBInstance<TTestObj>};

// Records what the base tells its loaded-object cache.
class TLogCache : public core::TqxbObjCache {
 public:
  explicit TLogCache(std::vector<std::string>& log) : log_(log) {}
  // Logs the lookup and gives back an empty pointer: this cache holds no objects, it only leaves a
  // trace that it was asked.
  TQXBPtr<TQXBObj> GetObject(TObjId id, const TQXBObjClass* cls) override {
    log_.push_back("get " + core::ObjIdToText(id));
    return {};
  }
  void RemoveObject(TObjId id, TQXBObj* obj) override {
    log_.push_back("remove " + core::ObjIdToText(id));
  }
  // The defer mark is kept in the text so that a test can tell a change reported inside a
  // temporary level from one reported outside.
  void ObjectWritten(TObjId id, bool defer) override {
    log_.push_back("written " + core::ObjIdToText(id) + (defer ? " defer" : ""));
  }
  void ObjectDeleted(TObjId id, bool defer) override {
    log_.push_back("deleted " + core::ObjIdToText(id) + (defer ? " defer" : ""));
  }
  void ObjectCreated(TObjId id, bool defer) override {
    log_.push_back("created " + core::ObjIdToText(id) + (defer ? " defer" : ""));
  }
  void ReloadAll() override { log_.push_back("reload all"); }
  void FlushPending(bool commit) override {
    log_.push_back(commit ? "flush commit" : "flush discard");
  }
  void LevelDiscarded() override { log_.push_back("level discarded"); }

 private:
  std::vector<std::string>& log_;  // the test's log
};

// A base that knows TTestObj as the class of model records, counts model deletions and hook calls,
// and makes a logging cache.
class TTestBase : public TQXBase {
 public:
  // Model records become loaded TTestObj instances; all other types are left to the inherited
  // factory. This is what lets GetObject without a class and DuplicateObject work on the test's
  // records.
  TQXBPtr<TQXBObj> ObjectAt(TObjId id) override {
    if (GetObjType(id) != core::otUserObject) return TQXBase::ObjectAt(id);
    return TTestObj::kClass.CreateLoaded(this, id);
  }
  // Makes the same split by record type as ObjectAt, but gives only the class and loads nothing.
  // The two must agree, or a record would be described as one class and built as another.
  const TQXBObjClass* GetObjectClass(TObjId id) override {
    return GetObjType(id) == core::otUserObject ? &TTestObj::kClass : TQXBase::GetObjectClass(id);
  }
  // The id is noted before the record goes, so a test sees the call even if the deletion raises.
  // The deletion itself has to happen here, since the list test expects the model record to end up
  // deleted.
  void DeleteUserObject(TObjId id) override {
    userDeleted.push_back(id);
    DeleteObj(id, core::otUserObject, 5);
  }
  // This and the next two hooks only log the level number. NextTempLevel leads to keep,
  // SaveTempLevel to drop and DelTempLevel to restore.
  void KeepStaticObjects(std::int32_t level) override {
    log.push_back("keep " + std::to_string(level));
  }
  void RestoreStaticObjects(std::int32_t level) override {
    log.push_back("restore " + std::to_string(level));
  }
  void DeleteOldStaticObjects(std::int32_t level) override {
    log.push_back("drop " + std::to_string(level));
  }
  void Renew() override { log.push_back("renew"); }

  std::vector<TObjId> userDeleted;  // ids given to DeleteUserObject
  std::vector<std::string> log;     // hooks and cache calls, in order

 protected:
  // The cache writes into the base's own log, so level hooks and cache calls land in one list and
  // their relative order can be checked.
  std::unique_ptr<core::TqxbObjCache> NewObjCache() override {
    return std::make_unique<TLogCache>(log);
  }
};

// A fresh base file in a private folder, made by CreateBase, and an object open on it.
class QXBaseTest : public qxtest::FreshBaseTest<TTestBase> {
 protected:
  QXBaseTest() : FreshBaseTest("model.qxb") {}
  // The pointers held by the test body are gone when TearDown runs, so an instance still counted
  // after the inherited clean-up was leaked. The counter is static, so such a leak would also fail
  // the tests that follow in the same process.
  void TearDown() override {
    FreshBaseTest::TearDown();
    EXPECT_EQ(TTestObj::alive, 0);
  }

  // Goes through TTestObj::Insert, not a raw call. The object is built without a base and attached
  // afterwards; it dies on return, so only the record and its id remain.
  TObjId NewRecord(std::int32_t value) {
    TTestObj obj(nullptr);
    obj.SetBase(&base_);
    obj.value = value;
    obj.Insert();
    return obj.Id();
  }
  // Reads the raw bytes without building a TTestObj, so the load counter, the refusal of negative
  // numbers and the object cache play no part. The base is a parameter so that a second user of
  // the same file can be asked what it sees.
  std::int32_t ReadValue(TQXBase& base, TObjId id) {
    std::array<std::uint8_t, 4> buf{};
    base.ReadObj(id, core::otUserObject, 5, buf.data(), 4);
    return static_cast<std::int32_t>(GetU32(buf.data()));
  }
  void WriteValue(TObjId id, std::int32_t value) {
    std::array<std::uint8_t, 4> buf{};
    PutU32(buf.data(), static_cast<std::uint32_t>(value));
    base_.WriteObj(id, core::otUserObject, 5, 4, buf.data());
  }
  // Makes a record of any type from raw bytes, with class byte 0. A failed creation is reported
  // but does not stop the test; the id returned is then whatever the call left in it.
  TObjId NewBytes(std::uint8_t type, const std::vector<std::uint8_t>& bytes) {
    TObjId id = core::NilObjId;
    EXPECT_TRUE(
        base_.CreateObj(bytes.data(), type, 0, static_cast<std::int32_t>(bytes.size()), id));
    return id;
  }
};

// ---- Error texts --------------------------------------------------------------------------------

enum class TOp { Read, Write, Create, Delete };

struct TErrorCase {
  TOp op;
  bool readOnly;
  bool accessExc;       // TqxbAccessExc, else QXB_Error
  const char* message;  // exact text
};

class QXBaseErrorTextTest : public ::testing::TestWithParam<TErrorCase> {};

// The base is never opened, which shows the order of the checks: a change on a closed read-only
// base is refused for being read-only, before the base is found to be closed. Reading is not
// touched by the read-only switch, so it gives error 69 either way.
TEST_P(QXBaseErrorTextTest, GivesTheExactText) {
  const TErrorCase& c = GetParam();
  TQXBase base;  // closed
  base.SetReadOnly(c.readOnly);
  const TObjId id = Id(3, 7);
  std::array<std::uint8_t, 4> buf{};
  // Nil, so the refusal speaks of creating. With WriteForCreate on and a real id, the same call
  // would be refused as a write.
  TObjId createId = core::NilObjId;
  auto run = [&] {
    switch (c.op) {
      case TOp::Read:
        base.ReadObj(id, core::otUserObject, 0, buf.data(), 4);
        break;
      case TOp::Write:
        base.WriteObj(id, core::otUserObject, 0, 4, buf.data());
        break;
      case TOp::Create:
        base.CreateObj(buf.data(), core::otUserObject, 0, 4, createId);
        break;
      case TOp::Delete:
        base.DeleteObj(id, core::otUserObject, 0);
        break;
    }
  };
  try {
    run();
    // FAIL returns from the test at once, so the error-number checks further down are reached only
    // after an exception was caught.
    FAIL() << "no exception";
  } catch (const core::TqxbAccessExc& e) {
    EXPECT_TRUE(c.accessExc);
    EXPECT_STREQ(e.what(), c.message);
  } catch (const core::QXB_Error& e) {
    EXPECT_FALSE(c.accessExc);
    EXPECT_STREQ(e.what(), c.message);
  }
  // Both variables start with values the call must not leave in them, so the test shows that
  // number and id are really filled in. A read-only refusal records no error number, hence the 0
  // expected for it below.
  std::int32_t errNo = -1;
  TObjId errObj = Id(1, 1);
  base.GetLastError(errNo, errObj);
  EXPECT_EQ(errNo, c.accessExc ? 0 : 69);
  EXPECT_EQ(errObj, core::NilObjId);
  base.GetLastError(errNo, errObj);
  EXPECT_EQ(errNo, 0);  // read once, then cleared
}

INSTANTIATE_TEST_SUITE_P(
    Table, QXBaseErrorTextTest,
    ::testing::Values(TErrorCase{TOp::Read, false, false, "Error number: 69"},
                      TErrorCase{TOp::Write, false, false, "Error number: 69"},
                      TErrorCase{TOp::Create, false, false, "Error number: 69"},
                      TErrorCase{TOp::Delete, false, false, "Error number: 69"},
                      TErrorCase{TOp::Read, true, false, "Error number: 69"},
                      TErrorCase{TOp::Write, true, true, "writing (3,7) on ReadOnly mode"},
                      TErrorCase{TOp::Create, true, true, "creating on ReadOnly mode"},
                      TErrorCase{TOp::Delete, true, true, "deleting (3,7) on ReadOnly mode"}));

// The switch is set only after the record exists, since creation would be refused as well. The
// last read shows both that reading still works and that neither refused call altered the record.
TEST_F(QXBaseTest, ReadOnlyRefusesChangesOnAnOpenBaseAndKeepsTheRecord) {
  const TObjId id = NewRecord(11);
  base_.SetReadOnly(true);
  EXPECT_THROW(WriteValue(id, 12), core::TqxbAccessExc);
  EXPECT_THROW(base_.DeleteObj(id, core::otUserObject, 5), core::TqxbAccessExc);
  EXPECT_EQ(ReadValue(base_, id), 11);
}

TEST_F(QXBaseTest, KernelErrorsPassThroughWithTheKernelText) {
  const TObjId id = NewRecord(1);
  std::array<std::uint8_t, 4> buf{};
  try {
    // The record was stored as otUserObject and is asked for as otChStr. The kernel rejects the
    // mismatch with error 71, and the check looks for that number and the record's id anywhere in
    // the text.
    base_.ReadObj(id, core::otChStr, 0, buf.data(), 4);
    FAIL() << "no exception";
  } catch (const core::QXB_Error& e) {
    EXPECT_NE(std::string(e.what()).find("qxb_Error 71 at " + core::ObjIdToText(id)),
              std::string::npos)
        << e.what();
  }
}

// ---- Records and WriteForCreate -----------------------------------------------------------------

TEST_F(QXBaseTest, WriteForCreateRewritesAGivenIdAndCreatesForNil) {
  const TObjId first = NewRecord(1);
  base_.SetWriteForCreate(true);
  std::array<std::uint8_t, 4> buf{};
  PutU32(buf.data(), 42);
  // The id is both input and output, so a copy is passed and the original kept for comparison.
  TObjId id = first;
  ASSERT_TRUE(base_.CreateObj(buf.data(), core::otUserObject, 5, 4, id));
  EXPECT_EQ(id, first);
  EXPECT_EQ(ReadValue(base_, first), 42);

  TObjId fresh = core::NilObjId;
  ASSERT_TRUE(base_.CreateObj(buf.data(), core::otUserObject, 5, 4, fresh));
  EXPECT_NE(fresh, core::NilObjId);
  EXPECT_NE(fresh, first);
  EXPECT_EQ(ReadValue(base_, fresh), 42);

  // With the switch on, a given id on a read-only object is refused as a write.
  base_.SetReadOnly(true);
  TObjId again = first;
  try {
    base_.CreateObj(buf.data(), core::otUserObject, 5, 4, again);
    FAIL() << "no exception";
  } catch (const core::TqxbAccessExc& e) {
    EXPECT_EQ(std::string(e.what()), "writing " + core::ObjIdToText(first) + " on ReadOnly mode");
  }
}

// Here the id passed in is ignored and overwritten with the new record's. The first record still
// holds 1, although the buffer handed over was all zeros.
TEST_F(QXBaseTest, WriteForCreateOffCreatesANewRecordEvenForAGivenId) {
  const TObjId first = NewRecord(1);
  std::array<std::uint8_t, 4> buf{};
  TObjId id = first;
  ASSERT_TRUE(base_.CreateObj(buf.data(), core::otUserObject, 5, 4, id));
  EXPECT_NE(id, first);
  EXPECT_EQ(ReadValue(base_, first), 1);
}

TEST_F(QXBaseTest, DescribesRecordsAndGivesTheClassByteOnlyForModelAndExpressionRecords) {
  const TObjId model = NewRecord(3);
  // A short string is stored as a length byte followed by its characters, so two letters make the
  // three bytes that GetObjLength reports below.
  const TObjId text = NewBytes(core::otChStr, {2, 'a', 'b'});
  EXPECT_EQ(base_.GetObjType(model), core::otUserObject);
  EXPECT_EQ(base_.GetObjUserDescr(model), 5);
  EXPECT_EQ(base_.GetObjLength(model), 4);
  EXPECT_EQ(base_.GetObjType(text), core::otChStr);
  EXPECT_EQ(base_.GetObjUserDescr(text), 0);
  EXPECT_EQ(base_.GetObjLength(text), 3);
}

// The flag is cleared between the steps, so creating, writing and deleting each have to set it on
// their own and cannot pass on the effect of the step before.
TEST_F(QXBaseTest, ChangesSetTheChangedFlag) {
  EXPECT_FALSE(base_.Changed());
  const TObjId id = NewRecord(1);
  EXPECT_TRUE(base_.Changed());
  EXPECT_TRUE(base_.IsChanged());
  base_.SetChanged(false);
  WriteValue(id, 2);
  EXPECT_TRUE(base_.Changed());
  base_.SetChanged(false);
  base_.DeleteObj(id, core::otUserObject, 5);
  EXPECT_TRUE(base_.Changed());
}

// ---- Temporary levels and the changed-flag stack ------------------------------------------------

enum class TStep { Next, Write, Save, Del };

struct TLevelCase {
  const char* name;
  bool changedBefore;
  std::vector<TStep> steps;
  bool changedAfter;
  bool inLevelAfter;
};

// Joins the base fixture, which already is a test class, with the parameter interface.
// TestWithParam would bring in a second ::testing::Test base.
class QXBaseLevelTest : public QXBaseTest, public ::testing::WithParamInterface<TLevelCase> {};

TEST_P(QXBaseLevelTest, KeepsTheChangedFlagAcrossLevels) {
  const TLevelCase& c = GetParam();
  const TObjId id = NewRecord(0);
  // Creating the record has set the flag already, so the wanted starting state is put in place
  // only afterwards.
  base_.SetChanged(c.changedBefore);
  int written = 0;
  for (TStep step : c.steps) {
    switch (step) {
      case TStep::Next:
        // Entering a level stacks the present flag and starts the new level with a clear one. That
        // is why Changed must be false here even when the base had been changed before.
        base_.NextTempLevel();
        EXPECT_FALSE(base_.Changed());
        break;
      case TStep::Write:
        // Each write stores a number one higher than the last, starting from a record that holds
        // 0, so no write repeats what is already there.
        WriteValue(id, ++written);
        EXPECT_TRUE(base_.Changed());
        break;
      case TStep::Save:
        // Saving joins the level's flag to the one stacked beneath: the result is true if either
        // was. An unchanged level saved over a changed base therefore leaves true.
        base_.SaveTempLevel();
        break;
      case TStep::Del:
        // Discarding throws the level's flag away with its writes and brings back the stacked one.
        // For Next, Write, Next, Del from a clean base the flag runs false, true, false, true, and
        // level 1 is still open at the end.
        base_.DelTempLevel();
        break;
    }
    base_.CheckInvariants();
  }
  EXPECT_EQ(base_.Changed(), c.changedAfter);
  EXPECT_EQ(base_.InLevel(), c.inLevelAfter);
}

// In the first row the flag is false at the start and after both Next steps. The write makes it
// true, saving carries true into level 1, and the discard drops level 1 together with it, so false
// returns. The second row differs only in starting from true, and so ends with true.
INSTANTIATE_TEST_SUITE_P(
    Table, QXBaseLevelTest,
    ::testing::Values(
        TLevelCase{"TwoLevelsWriteSaveDiscardClean",
                   false,
                   {TStep::Next, TStep::Next, TStep::Write, TStep::Save, TStep::Del},
                   false,
                   false},
        TLevelCase{"TwoLevelsWriteSaveDiscardChanged",
                   true,
                   {TStep::Next, TStep::Next, TStep::Write, TStep::Save, TStep::Del},
                   true,
                   false},
        TLevelCase{"WriteAndSave", false, {TStep::Next, TStep::Write, TStep::Save}, true, false},
        TLevelCase{"NothingWrittenSaveKeepsFlag", true, {TStep::Next, TStep::Save}, true, false},
        TLevelCase{"WriteAndDiscard", false, {TStep::Next, TStep::Write, TStep::Del}, false, false},
        TLevelCase{"InnerWriteSavedIntoOuter",
                   false,
                   {TStep::Next, TStep::Next, TStep::Write, TStep::Save},
                   true,
                   true},
        TLevelCase{"InnerDiscardRestoresOuterFlag",
                   false,
                   {TStep::Next, TStep::Write, TStep::Next, TStep::Del},
                   true,
                   true}),
    [](const ::testing::TestParamInfo<TLevelCase>& info) { return info.param.name; });

// NextTempLevel answers the number of the level just entered, SaveTempLevel and DelTempLevel the
// number of the one just left. Two levels are opened, then 2 is saved and 1 discarded, which gives
// the four log entries in that order.
TEST_F(QXBaseTest, LevelsCallTheHooksWithTheirNumbers) {
  EXPECT_EQ(base_.NextTempLevel(), 1);
  EXPECT_EQ(base_.NextTempLevel(), 2);
  EXPECT_EQ(base_.SaveTempLevel(), 2);
  EXPECT_EQ(base_.DelTempLevel(), 1);
  EXPECT_EQ(base_.log, (std::vector<std::string>{"keep 1", "keep 2", "drop 2", "restore 1"}));
}

// Eight levels are the limit. The refused ninth must not leave a flag on the changed-flag stack,
// or that stack would be one entry ahead of the levels. Leaving them in the order 8 to 1 shows
// that the count was not disturbed.
TEST_F(QXBaseTest, ANinthLevelRaisesAndLeavesTheStackInStep) {
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(base_.NextTempLevel(), i);
  EXPECT_THROW(base_.NextTempLevel(), core::QXB_Error);
  base_.CheckInvariants();
  for (int i = 8; i >= 1; --i) EXPECT_EQ(base_.DelTempLevel(), i);
  EXPECT_FALSE(base_.InLevel());
  base_.CheckInvariants();
}

// A closed object has no level to enter or leave. The answer is -1, not an exception, and nothing
// may be stacked, since no later call would take it off again.
TEST_F(QXBaseTest, LevelsOnAClosedObjectAnswerMinusOneAndStackNothing) {
  TQXBase closed;
  EXPECT_EQ(closed.NextTempLevel(), -1);
  EXPECT_EQ(closed.SaveTempLevel(), -1);
  EXPECT_EQ(closed.DelTempLevel(), -1);
  EXPECT_FALSE(closed.InLevel());
  closed.CheckInvariants();
}

TEST_F(QXBaseTest, LevelScopeDiscardsUnlessCommitted) {
  const TObjId id = NewRecord(1);
  {
    // The scope enters a level here and discards it at the closing brace, so the 2 written inside
    // gives way to the earlier 1. In the second block Commit saves the level, and the end of the
    // scope then has nothing left to undo.
    core::TTempLevelScope level(base_);
    EXPECT_EQ(level.Level(), 1);
    WriteValue(id, 2);
  }
  EXPECT_EQ(ReadValue(base_, id), 1);
  EXPECT_FALSE(base_.InLevel());
  {
    core::TTempLevelScope level(base_);
    WriteValue(id, 3);
    level.Commit();
  }
  EXPECT_EQ(ReadValue(base_, id), 3);
  EXPECT_FALSE(base_.InLevel());
}

// ---- Undo steps ---------------------------------------------------------------------------------

TEST_F(QXBaseTest, ExecUndoRevertsSetsChangedAndRenews) {
  const TObjId id = NewRecord(1);
  base_.NextUndo(7);
  WriteValue(id, 2);
  // Cleared by hand, so that the flag found set afterwards can only come from ExecUndo, not from
  // the write before it.
  base_.SetChanged(false);
  base_.ExecUndo(7);
  EXPECT_EQ(ReadValue(base_, id), 1);
  EXPECT_TRUE(base_.Changed());
  EXPECT_EQ(base_.log, std::vector<std::string>{"renew"});

  // Two steps are opened under the same number, one before each write. Undoing once takes back
  // only the later write: 4 becomes 3, not 1.
  base_.NextUndo(8);
  WriteValue(id, 3);
  base_.NextUndo(8);
  WriteValue(id, 4);
  base_.ExecUndoRaw(8);
  EXPECT_EQ(ReadValue(base_, id), 3);
  EXPECT_EQ(base_.log.size(), 1u);  // no Renew for the raw form
  EXPECT_EQ(base_.CloseUndo(8), 1);
}

// ---- Global objects -----------------------------------------------------------------------------

TEST_F(QXBaseTest, GlobalNamesAreExactAndTheFirstOfTwoWins) {
  ASSERT_TRUE(base_.RegisterGlobalObject("Main", Id(4, 1)));
  ASSERT_TRUE(base_.RegisterGlobalObject("Main", Id(4, 2)));
  ASSERT_TRUE(base_.RegisterGlobalObject("Other", Id(4, 3)));
  struct {
    const char* name;
    bool found;
    TObjId id;
  } cases[] = {{"Main", true, Id(4, 1)},
               {"Other", true, Id(4, 3)},
               {"MAIN", false, core::NilObjId},
               {"Mai", false, core::NilObjId},
               {"", false, core::NilObjId}};
  for (const auto& c : cases) {
    // Starts with an id that belongs to no entry, so a failed search is seen to set the result to
    // nil and not just to leave it alone. The failing rows also show that letter case counts and
    // that a prefix does not match.
    TObjId id = Id(9, 9);
    EXPECT_EQ(base_.FindGlobalObject(c.name, id), c.found) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
}

TEST_F(QXBaseTest, GlobalObjectsSurviveSavingAndUseTheStoredLayout) {
  ASSERT_TRUE(base_.RegisterGlobalObject("A", Id(4, 1)));
  ASSERT_TRUE(base_.RegisterGlobalObject(std::string(300, 'x'), Id(4, 2)));
  // Saved and reopened, so the searches below read what the file holds, not what was in memory
  // when the names were registered.
  ASSERT_TRUE(base_.EndWork(true));
  ASSERT_TRUE(base_.StartWork(file_, ""));
  TObjId id = core::NilObjId;
  EXPECT_TRUE(base_.FindGlobalObject("A", id));
  EXPECT_EQ(id, Id(4, 1));
  EXPECT_TRUE(base_.FindGlobalObject(std::string(255, 'x'), id));  // names are cut to 255
  EXPECT_EQ(id, Id(4, 2));

  // The list header: first and last node, last added entry, count 2.
  const TObjId listId = ::GetGOLindex(base_.BaseHandle(), base_.UserNumber());
  // The header takes 14 bytes: the first node at 0, the last node at 4, the last added entry at 8
  // and a two-byte count at 12, low byte first.
  std::array<std::uint8_t, 14> header{};
  ASSERT_TRUE(base_.ReadObj(listId, core::otList, 0, header.data(), 14));
  EXPECT_EQ(header[12] | (header[13] << 8), 2);
  const TObjId first = GetU32(&header[0]);
  const TObjId last = GetU32(&header[4]);
  // A node holds the previous node at 0, its entry at 4 and the next node at 8. With two entries
  // the first node points forward to the last, the last points back to the first, and both outer
  // links are nil.
  std::array<std::uint8_t, 16> node{};
  ASSERT_TRUE(base_.ReadObj(first, core::otListNode, 0, node.data(), 16));
  EXPECT_EQ(GetU32(&node[0]), core::NilObjId);
  EXPECT_EQ(GetU32(&node[8]), last);
  ASSERT_TRUE(base_.ReadObj(last, core::otListNode, 0, node.data(), 16));
  EXPECT_EQ(GetU32(&node[0]), first);
  EXPECT_EQ(GetU32(&node[8]), core::NilObjId);
  EXPECT_EQ(GetU32(&node[4]), GetU32(&header[8]));  // last added = the last entry
  // An entry is a pair of ids: the record with the name at 0 and the registered object at 4.
  std::array<std::uint8_t, 8> entry{};
  ASSERT_TRUE(base_.ReadObj(GetU32(&node[4]), core::otGO, 0, entry.data(), 8));
  EXPECT_EQ(GetU32(&entry[4]), Id(4, 2));
  // The longest stored name fills this buffer exactly: one length byte of 255 and 255 characters.
  // That is what remains of the 300 characters registered above.
  std::array<std::uint8_t, 256> name{};
  ASSERT_TRUE(base_.ReadObj(GetU32(&entry[0]), core::otChStr, 0, name.data(), 256));
  EXPECT_EQ(name[0], 255);
  EXPECT_EQ(base_.GetObjLength(GetU32(&entry[0])), 256);
}

TEST(QXBaseCodedTest, GlobalNamesInACodedBaseAreStoredCodedAndFoundPlain) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("coded.qxb");
  TQXBase base;
  // The keyword has to be set before CreateBase, as that call takes none itself; StartWork is then
  // given the same one to open the file.
  base.SetKeyWord("secret");
  ASSERT_TRUE(base.CreateBase(file, "", 1));
  ASSERT_TRUE(base.StartWork(file, "secret"));
  ASSERT_TRUE(base.HasCodedStrings());
  ASSERT_TRUE(base.RegisterGlobalObject("Project", Id(5, 5)));
  TObjId id = core::NilObjId;
  EXPECT_TRUE(base.FindGlobalObject("Project", id));
  EXPECT_EQ(id, Id(5, 5));

  // The name record holds the length byte plain and the characters coded.
  const TObjId listId = ::GetGOLindex(base.BaseHandle(), base.UserNumber());
  std::array<std::uint8_t, 14> header{};
  ASSERT_TRUE(base.ReadObj(listId, core::otList, 0, header.data(), 14));
  std::array<std::uint8_t, 16> node{};
  ASSERT_TRUE(base.ReadObj(GetU32(&header[0]), core::otListNode, 0, node.data(), 16));
  std::array<std::uint8_t, 8> entry{};
  ASSERT_TRUE(base.ReadObj(GetU32(&node[4]), core::otGO, 0, entry.data(), 8));
  // One length byte and the seven characters of the name make eight bytes, so coding does not
  // change the length of the text.
  std::array<std::uint8_t, 8> name{};
  ASSERT_TRUE(base.ReadObj(GetU32(&entry[0]), core::otChStr, 0, name.data(), 8));
  EXPECT_EQ(name[0], 7);
  const std::string stored(reinterpret_cast<const char*>(&name[1]), 7);
  EXPECT_NE(stored, "Project");
  EXPECT_EQ(stored, core::EncodeShortStr("Project", "secret"));
  base.EndWork(true);
}

// The coded flag and the texts read with it are those of the base open now, whichever base the
// same object had open before.
TEST(QXBaseCodedTest, TextsReadAsTheBaseOpenNowHoldsThem) {
  qxtest::TTempDir dir;
  const std::string plain = dir.File("plain.qxb");
  const std::string coded = dir.File("coded.qxb");
  TObjId plainId = core::NilObjId;
  TObjId codedId = core::NilObjId;
  for (const auto& [file, key, id] : {std::tuple{plain, "", &plainId},
                                      std::tuple{coded, "secret", &codedId}}) {
    // Each file gets its own maker, which creates it, stores one text and closes with saving. The
    // object under test thus starts with no trace of either keyword.
    TQXBase maker;
    maker.SetKeyWord(key);
    ASSERT_TRUE(maker.CreateBase(file, "", 1));
    ASSERT_TRUE(maker.StartWork(file, key));
    core::TqxbString text(&maker);
    text.Value = "Name";
    text.Insert();
    *id = text.Id();
    ASSERT_TRUE(maker.EndWork(true));
  }
  // Builds a new text object for each read and loads it by id, so the result depends on the base's
  // present state and not on an earlier value.
  const auto readText = [](TQXBase& base, TObjId id) {
    core::TqxbString text(&base);
    text.SetId(id);
    text.Load();
    return text.Value;
  };
  // One object goes from plain to coded and back without being closed, then is closed and opened
  // on the coded file. Both ways of leaving a base are covered, and a coded flag or keyword left
  // over from the one before would garble the text.
  TQXBase base;
  ASSERT_TRUE(base.StartWork(plain, ""));
  EXPECT_FALSE(base.HasCodedStrings());
  EXPECT_EQ(readText(base, plainId), "Name");
  ASSERT_TRUE(base.StartWork(coded, "secret"));
  EXPECT_TRUE(base.HasCodedStrings());
  EXPECT_EQ(readText(base, codedId), "Name");
  ASSERT_TRUE(base.StartWork(plain, ""));
  EXPECT_FALSE(base.HasCodedStrings());
  EXPECT_EQ(readText(base, plainId), "Name");
  base.EndWork(false);
  EXPECT_FALSE(base.HasCodedStrings());
  ASSERT_TRUE(base.StartWork(coded, "secret"));
  EXPECT_TRUE(base.HasCodedStrings());
  EXPECT_EQ(readText(base, codedId), "Name");
  base.EndWork(false);
}

// Runs `call` on another thread and answers whether it ended within a few seconds: a base lock
// left held by the test's user would keep another user's call waiting.
template <class F>
bool EndsSoon(F call) {
  // The promise is shared with the thread because a blocked call may outlive this function; a
  // local promise would be gone when the thread came to set it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> future = done->get_future();
  // Detached, because joining would make the test wait for ever on the very lock it wants to
  // report.
  std::thread([call, done] {
    call();
    done->set_value();
  }).detach();
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

TEST_F(QXBaseTest, GlobalObjectFailuresReleaseTheBaseLock) {
  ASSERT_TRUE(base_.RegisterGlobalObject("A", Id(4, 1)));
  base_.SetReadOnly(true);
  // The read-only refusal comes back as false here, not as an exception. The call must still let
  // go of the base lock on that way out, which the second user checks next.
  EXPECT_FALSE(base_.RegisterGlobalObject("B", Id(4, 2)));
  base_.SetReadOnly(false);

  // Another user of the same base in this process still gets through.
  TQXBase other;
  ASSERT_TRUE(other.StartWork(file_, ""));
  EXPECT_TRUE(EndsSoon([&other] {
    TObjId id = core::NilObjId;
    other.FindGlobalObject("A", id);
  }));
  TObjId id = core::NilObjId;
  // The refused registration left no entry behind, so the name is unknown once changes are allowed
  // again.
  EXPECT_FALSE(base_.FindGlobalObject("B", id));

  // A base without a global-object list raises Error 76, and the lock is released all the same.
  ::SetGOLindex(base_.BaseHandle(), base_.UserNumber(), core::NilObjId);
  try {
    base_.FindGlobalObject("A", id);
    FAIL() << "no exception";
  } catch (const core::QXB_Error& e) {
    EXPECT_STREQ(e.what(), "Error number: 76");
  }
  // With the list gone, searching raises but registering turns the same condition into false. Both
  // ways out have to release the lock before the other user's call that follows.
  EXPECT_FALSE(base_.RegisterGlobalObject("A", Id(4, 1)));
  EXPECT_TRUE(EndsSoon([&other] { other.GetObjLength(Id(1, 2)); }));
  other.EndWork(false);
}

// ---- Project version ----------------------------------------------------------------------------

struct TVersionCase {
  const char* name;
  std::vector<std::uint8_t> stored;  // empty: no version record
  std::vector<std::uint8_t> given;
  bool check;
  bool answer;
};

class QXBaseVersionTest : public QXBaseTest, public ::testing::WithParamInterface<TVersionCase> {};

// With the check off, the answer is true whatever is stored. With it on, a missing record counts
// as a mismatch, and the length must agree as well as the bytes: {1, 2} is refused against {1, 2,
// 3} although it is a prefix of it.
TEST_P(QXBaseVersionTest, ComparesLengthAndBytes) {
  const TVersionCase& c = GetParam();
  // The version is an ordinary memo record that the base finds through a separate index. Without
  // one the index is left alone, which is the case of a base that never had a version written.
  if (!c.stored.empty()) {
    const TObjId id = NewBytes(core::otAMemo, c.stored);
    ::SetProjectVerIndex(base_.BaseHandle(), base_.UserNumber(), id);
  }
  base_.SetVersionCheck(c.check);
  EXPECT_EQ(base_.CheckProjectVersion(c.given), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QXBaseVersionTest,
    ::testing::Values(TVersionCase{"NoRecordCheckOff", {}, {1, 2, 3}, false, true},
                      TVersionCase{"NoRecordCheckOn", {}, {1, 2, 3}, true, false},
                      TVersionCase{"Equal", {1, 2, 3}, {1, 2, 3}, true, true},
                      TVersionCase{"OtherBytes", {1, 2, 3}, {1, 2, 4}, true, false},
                      TVersionCase{"Shorter", {1, 2, 3}, {1, 2}, true, false},
                      TVersionCase{"Longer", {1, 2, 3}, {1, 2, 3, 4}, true, false},
                      TVersionCase{"OtherBytesCheckOff", {1, 2, 3}, {9}, false, true}),
    [](const ::testing::TestParamInfo<TVersionCase>& info) { return info.param.name; });

// ---- Opening, closing, saving and rolling back --------------------------------------------------

TEST_F(QXBaseTest, EndWorkWithoutSavingRollsBackAndWithSavingKeeps) {
  const TObjId kept = NewRecord(1);
  // Sets the state a later roll-back returns to. Without it the record itself would be undone
  // along with the write of 2.
  ASSERT_TRUE(base_.Save());
  WriteValue(kept, 2);
  const TObjId added = NewRecord(3);
  TQXBase keeper;  // holds the base open, so the roll-back shows before any reopen
  ASSERT_TRUE(keeper.StartWork(file_, ""));
  EXPECT_TRUE(base_.EndWork(false));
  EXPECT_FALSE(base_.IsOpen());
  EXPECT_EQ(ReadValue(keeper, kept), 1);
  // The record made after the save must be gone as well, not only the overwritten value restored.
  EXPECT_NE(keeper.GetObjType(added), core::otUserObject);
  keeper.EndWork(false);

  ASSERT_TRUE(base_.StartWork(file_, ""));
  EXPECT_EQ(ReadValue(base_, kept), 1);
  WriteValue(kept, 4);
  EXPECT_TRUE(base_.EndWork(true));
  ASSERT_TRUE(base_.StartWork(file_, ""));
  EXPECT_EQ(ReadValue(base_, kept), 4);
}

// The rolled-back state shows to a second user that keeps the base open, before any reopen.
TEST_F(QXBaseTest, DestructionRollsBackUnsavedChanges) {
  const TObjId id = NewRecord(1);
  ASSERT_TRUE(base_.Save());
  {
    TQXBase other;
    ASSERT_TRUE(other.StartWork(file_, ""));
    std::array<std::uint8_t, 4> buf{};
    PutU32(buf.data(), 9);
    ASSERT_TRUE(other.WriteObj(id, core::otUserObject, 5, 4, buf.data()));
    // Users of the same open base see each other's unsaved writes at once. This read proves that
    // the 9 did arrive, so the 1 read after the block comes from the destructor's roll-back.
    EXPECT_EQ(ReadValue(base_, id), 9);
  }
  EXPECT_EQ(ReadValue(base_, id), 1);
}

TEST_F(QXBaseTest, StartWorkOnAnOpenObjectRollsBackTheBaseItLeaves) {
  const TObjId id = NewRecord(1);
  ASSERT_TRUE(base_.Save());
  WriteValue(id, 2);
  // A second user keeps the first file open. After base_ moves on, it can read the value there
  // without a reopen, which might itself have thrown away the unsaved write.
  TQXBase keeper;
  ASSERT_TRUE(keeper.StartWork(file_, ""));
  const std::string second = dir_.File("second.qxb");
  ASSERT_TRUE(base_.CreateBase(second, "", 1));
  ASSERT_TRUE(base_.StartWork(second, ""));
  EXPECT_EQ(base_.FileName(), "SECOND");
  EXPECT_EQ(ReadValue(keeper, id), 1);
  keeper.EndWork(false);
}

TEST_F(QXBaseTest, StartWorkFailsOnAMissingFileAndStaysClosed) {
  TQXBase other;
  EXPECT_FALSE(other.StartWork(dir_.File("missing.qxb"), ""));
  EXPECT_FALSE(other.IsOpen());
  other.CheckInvariants();
}

TEST_F(QXBaseTest, FileNameIsTheUpperCasedNameCutAtItsFirstDot) {
  // The byte E0 must become C0, so upper-casing goes beyond ASCII. The hex escape ends by itself
  // before the j, which is not a hex digit. Of the two dots the first one cuts the name, so "old"
  // is dropped along with the extension.
  const std::string file = dir_.File("pr\xE0j.old.qxb");
  ASSERT_TRUE(base_.CreateBase(file, "", 1));
  TQXBase other;
  ASSERT_TRUE(other.StartWork(file, ""));
  EXPECT_EQ(other.FileName(), "PR\xC0J");
  EXPECT_EQ(other.FullFileName(), file);
  other.EndWork(false);
  EXPECT_EQ(other.FileName(), "");
}

// Both a folder that does not exist and a template that does not exist make the call answer false
// without raising.
TEST_F(QXBaseTest, CreateBaseReportsItsFailure) {
  EXPECT_FALSE(base_.CreateBase(dir_.File("no/such/folder/x.qxb"), "", 1));
  EXPECT_FALSE(base_.CreateBase(dir_.File("x.qxb"), dir_.File("no-template.qxb"), 0));
  EXPECT_TRUE(base_.IsOpen());  // the object's own base is untouched
}

TEST_F(QXBaseTest, CreateBaseFromATemplateCopiesItsRecordsUnderAFreshGlobalList) {
  const TObjId id = NewRecord(31);
  ASSERT_TRUE(base_.RegisterGlobalObject("T", id));
  // Noted before closing, to compare with the copy's list: the copy must have a list of its own,
  // not the template's.
  const TObjId templateList = ::GetGOLindex(base_.BaseHandle(), base_.UserNumber());
  // Saved first, because CreateBase takes the template from its file and unsaved records would not
  // be there.
  base_.EndWork(true);
  const std::string copy = dir_.File("copy.qxb");
  ASSERT_TRUE(base_.CreateBase(copy, file_, 0));
  ASSERT_TRUE(base_.StartWork(copy, ""));
  // The record is found under its old id, so ids taken in the template stay valid in the copy.
  // Only the registered names are left behind.
  EXPECT_EQ(ReadValue(base_, id), 31);
  EXPECT_NE(::GetGOLindex(base_.BaseHandle(), base_.UserNumber()), templateList);
  TObjId found = Id(9, 9);
  EXPECT_FALSE(base_.FindGlobalObject("T", found));
  EXPECT_EQ(found, core::NilObjId);
}

// ---- Keyword ------------------------------------------------------------------------------------

TEST_F(QXBaseTest, KeywordIsCutTo255AndEmptiedWhenTheBaseCloses) {
  // The cut to 255 fits the longest text a single length byte can describe. Later StartWork puts
  // its own keyword in, so none set before has to survive the closing.
  base_.SetKeyWord(std::string(300, 'k'));
  EXPECT_EQ(base_.GetKeyWord(), std::string(255, 'k'));
  base_.EndWork(false);
  EXPECT_EQ(base_.GetKeyWord(), "");
  ASSERT_TRUE(base_.StartWork(file_, "word"));
  EXPECT_EQ(base_.GetKeyWord(), "word");
  base_.CheckInvariants();
}

// ---- Warning ------------------------------------------------------------------------------------

TEST_F(QXBaseTest, WarningGoesThroughTheMessageBoxHook) {
  std::string text, caption;
  platform::TMsgIcon icon = platform::TMsgIcon::None;
  // The hook captures this test's local strings by reference, so the earlier hook has to be put
  // back before they go out of scope. It answers Ok itself, so no real message box waits for a
  // user.
  auto previous = platform::SetMessageBoxHook(
      [&](const std::string& t, const std::string& c, platform::TMsgButtons, platform::TMsgIcon i) {
        text = t;
        caption = c;
        icon = i;
        return platform::TMsgAnswer::Ok;
      });
  base_.Warning("disk full");
  platform::SetMessageBoxHook(previous);
  EXPECT_EQ(text, "qxBase ver. 8: disk full");
  EXPECT_EQ(caption, file_);
  EXPECT_EQ(icon, platform::TMsgIcon::Warning);
}

// ---- Factories ----------------------------------------------------------------------------------

TEST_F(QXBaseTest, GetObjectLoadsAGivenClassAndAnswersNilForNilOrAFailedLoad) {
  const TObjId good = NewRecord(5);
  // Storing -1 succeeds, since only Load refuses negative numbers. GetObject turns that refusal
  // into an empty pointer and lets no exception out.
  const TObjId bad = NewRecord(-1);
  EXPECT_FALSE(base_.GetObject(core::NilObjId, &TTestObj::kClass));
  TQXBPtr<TQXBObj> obj = base_.GetObject(good, &TTestObj::kClass);
  ASSERT_TRUE(obj);
  EXPECT_EQ(static_cast<TTestObj*>(obj.get())->value, 5);
  EXPECT_EQ(obj->Id(), good);
  EXPECT_FALSE(base_.GetObject(bad, &TTestObj::kClass));
  // Without a class, the base's factory answers.
  TQXBPtr<TQXBObj> byType = base_.GetObject(good, nullptr);
  ASSERT_TRUE(byType);
  EXPECT_EQ(&byType->ClassType(), &TTestObj::kClass);
  // The two are obj and byType: asking twice for one record gave separate instances, and the one
  // whose load failed was destroyed.
  EXPECT_EQ(TTestObj::alive, 2);
}

TEST_F(QXBaseTest, DuplicateObjectMakesANewRecordWithTheSameContents) {
  const TObjId id = NewRecord(17);
  TQXBPtr<TQXBObj> copy = base_.DuplicateObject(id);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->Id(), id);
  EXPECT_EQ(ReadValue(base_, copy->Id()), 17);
  EXPECT_FALSE(base_.DuplicateObject(core::NilObjId));
  // A record type without a class here is not duplicated.
  EXPECT_FALSE(base_.DuplicateObject(NewBytes(core::otGO, {0, 0, 0, 0, 0, 0, 0, 0})));
}

TEST_F(QXBaseTest, CopyMemberIdSharesOrDuplicates) {
  const TObjId id = NewRecord(23);
  TTestObj owner(nullptr);
  owner.SetBase(&base_);
  // A nil member id comes back as EmptyObjId, not as nil, so callers that copy members have to
  // reckon with both values.
  EXPECT_EQ(owner.CopyMemberId(core::NilObjId), core::EmptyObjId);
  // The switch is static and so applies to all objects, not just this owner. Sharing gives the
  // same id back; the later false makes a new record with equal contents, and also leaves sharing
  // off for the tests that follow.
  TQXBObj::SetShareMembers(true);
  EXPECT_EQ(owner.CopyMemberId(id), id);
  TQXBObj::SetShareMembers(false);
  const TObjId copy = owner.CopyMemberId(id);
  EXPECT_NE(copy, id);
  EXPECT_NE(copy, core::NilObjId);
  EXPECT_EQ(ReadValue(base_, copy), 23);
}

TEST_F(QXBaseTest, DeleteObjectDeletesValueRecordsAndListsWithTheirItems) {
  const TObjId chStr = NewBytes(core::otChStr, {1, 'a'});
  const TObjId date = NewBytes(core::otDate, {2, '1', '2'});
  const TObjId sMemo = NewBytes(core::otSMemo, {'x', 0});
  const TObjId aMemo = NewBytes(core::otAMemo, {1, 2, 0});
  const TObjId longStr = NewBytes(core::otString, {'l', 'o', 'n', 'g', 0});
  const TObjId entry = NewBytes(core::otGO, {0, 0, 0, 0, 0, 0, 0, 0});
  const TObjId model = NewRecord(1);
  for (TObjId id : {chStr, date, sMemo, aMemo, longStr}) {
    base_.DeleteObject(id);
    EXPECT_EQ(base_.GetObjType(id), core::otDeleted) << core::ObjIdToText(id);
  }
  base_.DeleteObject(entry);  // a type with no deletion here stays
  EXPECT_EQ(base_.GetObjType(entry), core::otGO);
  base_.DeleteObject(core::NilObjId);

  // A list of a string, a long string and a model object: items, nodes and header all go, the
  // model object through DeleteUserObject.
  const TObjId item1 = NewBytes(core::otChStr, {1, 'b'});
  const TObjId item2 = NewBytes(core::otString, {'s', 0});
  std::array<std::uint8_t, 16> n3{}, n2{}, n1{};
  // The nodes refer to each other in both directions, so their ids must exist before their
  // contents can be written. They are created as 16 zero bytes and filled in afterwards.
  const TObjId node3 = NewBytes(core::otListNode, std::vector<std::uint8_t>(16));
  const TObjId node2 = NewBytes(core::otListNode, std::vector<std::uint8_t>(16));
  const TObjId node1 = NewBytes(core::otListNode, std::vector<std::uint8_t>(16));
  PutU32(&n1[4], item1);
  PutU32(&n1[8], node2);
  PutU32(&n2[0], node1);
  PutU32(&n2[4], item2);
  PutU32(&n2[8], node3);
  PutU32(&n3[0], node2);
  PutU32(&n3[4], model);
  base_.WriteObj(node1, core::otListNode, 0, 16, n1.data());
  base_.WriteObj(node2, core::otListNode, 0, 16, n2.data());
  base_.WriteObj(node3, core::otListNode, 0, 16, n3.data());
  std::vector<std::uint8_t> header(14);
  PutU32(&header[0], node1);
  PutU32(&header[4], node3);
  PutU32(&header[8], model);
  // The count is two bytes, low byte first; for three items the high byte stays zero. The field at
  // 8 names the last added item, here the model object in node3.
  header[12] = 3;
  const TObjId list = NewBytes(core::otList, header);
  base_.DeleteObject(list);
  for (TObjId id : {item1, item2, node1, node2, node3, list, model}) {
    EXPECT_EQ(base_.GetObjType(id), core::otDeleted) << core::ObjIdToText(id);
  }
  // Only the model object takes the way through the overridable deletion; the two strings are
  // removed by the base itself.
  EXPECT_EQ(base_.userDeleted, std::vector<TObjId>{model});
}

TEST_F(QXBaseTest, GetObjRefAnswersTheIdOnlyForObjectsOfThisBase) {
  const TObjId id = NewRecord(1);
  TQXBPtr<TQXBObj> mine = base_.GetObject(id, &TTestObj::kClass);
  TQXBase other;
  TQXBPtr<TQXBObj> foreign = TTestObj::kClass.Create(&other);
  // Gives the foreign object the same id on purpose, so only the base it belongs to can tell the
  // two apart.
  foreign->SetId(id);
  EXPECT_EQ(base_.GetObjRef(nullptr, mine.get()), id);
  EXPECT_EQ(base_.GetObjRef(nullptr, foreign.get()), core::NilObjId);
  EXPECT_EQ(base_.GetObjRef(nullptr, nullptr), core::NilObjId);
}

// ---- What the cache is told ---------------------------------------------------------------------

TEST_F(QXBaseTest, TheCacheIsToldOfWritesDeletionsLevelsAndUndoUnderDependence) {
  const TObjId id = NewRecord(1);
  WriteValue(id, 0);  // Dependence off: nobody told
  EXPECT_TRUE(base_.log.empty());
  base_.SetDependence(true);
  ASSERT_NE(base_.ObjCache(), nullptr);

  TObjId created = core::NilObjId;
  std::array<std::uint8_t, 4> buf{};
  base_.CreateObj(buf.data(), core::otUserObject, 5, 4, created);  // creation: told too
  WriteValue(id, 2);
  // Two levels are nested here and the write happens in the inner one. It is reported at once but
  // marked as deferred, and the commit flush comes only when the outermost level is saved: "drop
  // 2", "drop 1", then "flush commit".
  base_.NextTempLevel();
  base_.NextTempLevel();
  WriteValue(id, 3);
  base_.SaveTempLevel();
  base_.SaveTempLevel();
  base_.NextTempLevel();
  // Deleted inside a level that is then discarded, so the deferred report ends in a discard flush
  // and the record is back.
  base_.DeleteObj(created, core::otUserObject, 5);
  base_.DelTempLevel();
  // The write of 4 happens with notification off and must leave no line in the log, although
  // Dependence stays on.
  base_.SetNotify(false);
  WriteValue(id, 4);
  base_.SetNotify(true);
  base_.NextUndo(1);
  WriteValue(id, 5);
  // Undo can change any number of records without naming them, so the cache is told to reload
  // everything, after Renew has run.
  base_.ExecUndo(1);
  base_.GetObject(id, nullptr);
  const std::string t = core::ObjIdToText(id);
  const std::string c = core::ObjIdToText(created);
  EXPECT_EQ(base_.log,
            (std::vector<std::string>{"created " + c, "written " + t, "keep 1", "keep 2",
                                      "written " + t + " defer",
                                      "drop 2", "drop 1", "flush commit", "keep 1",
                                      "deleted " + c + " defer", "restore 1", "flush discard",
                                      "written " + t, "renew", "reload all", "get " + t}));
  base_.SetDependence(false);
  EXPECT_EQ(base_.ObjCache(), nullptr);
  base_.CheckInvariants();
}

// The cache belongs to the base that was open: closing drops it and clears the switch, so a caller
// has to set Dependence again after the next StartWork.
TEST_F(QXBaseTest, EndWorkSwitchesDependenceOff) {
  base_.SetDependence(true);
  base_.EndWork(false);
  EXPECT_FALSE(base_.Dependence());
  EXPECT_EQ(base_.ObjCache(), nullptr);
}

}  // namespace

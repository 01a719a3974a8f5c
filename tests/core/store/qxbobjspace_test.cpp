// Tests of the loaded-object cache on real bases with Dependence on: shared instances, the
// reference rule, notices to viewers inside and outside temporary levels, undo steps, purges and
// deletions.
#include "core/store/qxbobjspace.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "core/store/qxbclass.h"
#include "kernel/qxbkernl.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/platform/test_support.h"

namespace {

using core::TObjId;
using core::TqxbChStr;
using core::TQXBObj;
using core::TQXBObjClass;
using core::TqxbObjSpace;
using core::TQXBPtr;

// A short string that counts its living instances and its loads; a value "!" refuses to load.
class TCountedStr : public TqxbChStr {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TCountedStr(core::TQXBase* base) : TqxbChStr(base) { ++alive; }
  ~TCountedStr() override { --alive; }
  void Load() override {
    ++loads;
    TqxbChStr::Load();
    if (Value() == "!") throw core::QXB_Error("refused");
  }
  int loads = 0;  // Load calls
  static inline int alive = 0;
};
const TQXBObjClass TCountedStr::kClass{"TCountedStr", &TqxbChStr::kClass,
                                       &core::NewQXBInstance<TCountedStr>};

// A descendant of TCountedStr, for instances of related classes in one set.
class TDerivedStr : public TCountedStr {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  using TCountedStr::TCountedStr;
};
const TQXBObjClass TDerivedStr::kClass{"TDerivedStr", &TCountedStr::kClass,
                                       &core::NewQXBInstance<TDerivedStr>};

// Counts what it is told; may act on a notice.
class TCountingViewer : public core::TqxbViewer {
 public:
  void ObjectChanged(TQXBObj* obj) override {
    ++changed;
    if (auto* s = dynamic_cast<TqxbChStr*>(obj)) seen = s->Value();
  }
  void ObjectDeleted(TQXBObj* obj) override {
    ++deleted;
    if (onDeleted) onDeleted(obj);
  }
  int changed = 0;                          // ObjectChanged calls
  int deleted = 0;                          // ObjectDeleted calls
  std::string seen;                         // the value at the last ObjectChanged
  std::function<void(TQXBObj*)> onDeleted;  // run inside ObjectDeleted
};

// A base whose type-3 records are TCountedStr, that records the factory-call flag of ObjectAt.
class TCacheBase : public core::TQXBase {
 public:
  TQXBPtr<TQXBObj> ObjectAt(TObjId id) override {
    factoryFlagSeen = FactoryCall();
    return core::TQXBase::ObjectAt(id);
  }
  bool factoryFlagSeen = false;  // FactoryCall() during the last ObjectAt
};

class ObjSpaceTest : public qxtest::FreshBaseTest<TCacheBase> {
 protected:
  ObjSpaceTest() : FreshBaseTest("cache.qxb") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshBaseTest::SetUp());
    base_.SetDependence(true);
    space_ = dynamic_cast<TqxbObjSpace*>(base_.ObjCache());
    ASSERT_NE(space_, nullptr);
  }
  void TearDown() override {
    space_->CheckInvariants();
    FreshBaseTest::TearDown();
    EXPECT_EQ(TCountedStr::alive, 0);
  }

  // A new short-string record holding `value`, written outside the cache.
  TObjId NewString(const std::string& value) {
    TqxbChStr s(nullptr);
    s.SetBase(&base_);
    s.SetValue(value);
    s.Insert();
    return s.Id();
  }
  // Rewrites the record through the base, as another holder would.
  void WriteString(TObjId id, const std::string& value) {
    TQXBPtr<TqxbChStr> s = core::MakeQXBObj<TqxbChStr>(&base_);
    s->SetId(id);
    s->SetValue(value);
    s->Store();
  }
  TQXBPtr<TCountedStr> Fetch(TObjId id, const TQXBObjClass* cls = &TCountedStr::kClass) {
    return core::QXBObjCast<TCountedStr>(base_.GetObject(id, cls));
  }
  std::size_t InstancesOf(TObjId id) {
    core::TqxbObjSet* set = space_->FindSet(id);
    return set == nullptr ? 0 : set->Instances().size();
  }

  TqxbObjSpace* space_ = nullptr;
};

// ---- Sharing and the reference rule -------------------------------------------------------------

TEST_F(ObjSpaceTest, SharesOneInstancePerRecordAndClass) {
  const TObjId id = NewString("a");
  TQXBPtr<TCountedStr> first = Fetch(id);
  TQXBPtr<TCountedStr> second = Fetch(id);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->loads, 1);
  EXPECT_TRUE(first->Cached());
  EXPECT_EQ(first->RefCount(), 2);
  // Any class, and an ancestor class, find the same instance.
  TQXBPtr<TQXBObj> any = base_.GetObject(id, nullptr);
  TQXBPtr<TQXBObj> ancestor = base_.GetObject(id, &TqxbChStr::kClass);
  EXPECT_EQ(any.get(), first.get());
  EXPECT_EQ(ancestor.get(), first.get());
  EXPECT_EQ(TCountedStr::alive, 1);
}

TEST_F(ObjSpaceTest, DescendantClassGetsItsOwnInstanceInTheSameSet) {
  const TObjId id = NewString("a");
  TQXBPtr<TCountedStr> plain = Fetch(id);
  TQXBPtr<TCountedStr> derived = Fetch(id, &TDerivedStr::kClass);
  EXPECT_NE(plain.get(), derived.get());
  EXPECT_EQ(InstancesOf(id), 2u);
  // The first instance whose class fits answers an ancestor class.
  TQXBPtr<TCountedStr> again = Fetch(id);
  EXPECT_EQ(again.get(), plain.get());
}

TEST_F(ObjSpaceTest, TwoFetchesAndTwoReleasesKeepTheInstanceAThirdFreesIt) {
  const TObjId id = NewString("a");
  TCountedStr* raw = Fetch(id).Detach();
  TQXBObj::Release(Fetch(id).Detach());  // the second fetch, released at once
  EXPECT_EQ(raw->RefCount(), 1);
  TQXBObj::Release(raw);  // two releases so far: count 0, still cached
  EXPECT_EQ(TCountedStr::alive, 1);
  EXPECT_EQ(InstancesOf(id), 1u);
  EXPECT_EQ(raw->RefCount(), 0);
  // A fetch now answers the kept instance without loading it again.
  TQXBPtr<TCountedStr> back = Fetch(id);
  EXPECT_EQ(back.get(), raw);
  EXPECT_EQ(raw->loads, 1);
  back.Release();
  TQXBObj::Release(raw);  // the third release of the instance's holds
  EXPECT_EQ(TCountedStr::alive, 0);
  EXPECT_EQ(InstancesOf(id), 0u);
  ASSERT_NE(space_->FindSet(id), nullptr);  // sets stay for the cache's life
}

TEST_F(ObjSpaceTest, FactoryCallAnswersTheBasesClassWithTheFlagSetMeanwhile) {
  const TObjId id = NewString("a");
  TQXBPtr<TQXBObj> obj = base_.GetObject(id, nullptr);
  ASSERT_TRUE(obj);
  EXPECT_EQ(&obj->ClassType(), &TqxbChStr::kClass);
  EXPECT_TRUE(base_.factoryFlagSeen);
  EXPECT_FALSE(base_.FactoryCall());
}

TEST_F(ObjSpaceTest, RecordsThatHoldNoObjectAnswerNil) {
  const TObjId id = NewString("gone");
  TqxbChStr s(nullptr);
  s.SetBase(&base_);
  s.SetId(id);
  s.Delete();  // kept as a deleted head (record type 2) in the default mode
  EXPECT_FALSE(Fetch(id));
  EXPECT_FALSE(base_.GetObject(core::NilObjId, nullptr));
  EXPECT_FALSE(base_.GetObject(65534 + 5 * 65536u, nullptr));  // a page beyond the file
  EXPECT_EQ(space_->FindSet(65534 + 5 * 65536u), nullptr);
  EXPECT_EQ(space_->FindSet(core::NilObjId), nullptr);
}

TEST_F(ObjSpaceTest, LoadFailurePassesOnAndLeavesNothingCached) {
  const TObjId id = NewString("!");
  EXPECT_THROW(Fetch(id), core::QXB_Error);
  EXPECT_EQ(TCountedStr::alive, 0);
  EXPECT_EQ(InstancesOf(id), 0u);
}

// ---- Notices ------------------------------------------------------------------------------------

TEST_F(ObjSpaceTest, WriteOutsideLevelsReloadsAndTellsEachViewerOnce) {
  const TObjId id = NewString("old");
  TQXBPtr<TCountedStr> obj = Fetch(id);
  TCountingViewer v1, v2;
  obj->AddViewer(&v1);
  obj->AddViewer(&v2);
  WriteString(id, "new");
  EXPECT_EQ(obj->Value(), "new");
  EXPECT_EQ(v1.changed, 1);
  EXPECT_EQ(v2.changed, 1);
  EXPECT_EQ(v1.seen, "new");
  obj->RemoveViewer(&v1);
  obj->RemoveViewer(&v2);
}

struct TLevelCase {
  const char* name;
  bool deleteRecord;  // delete instead of write inside the level
  bool commit;        // save the level, else discard it
  const char* value;  // the instance's value afterwards
  int changed;        // ObjectChanged calls at the level's end
  int deleted;        // ObjectDeleted calls at the level's end
};

class ObjSpaceLevelTest : public ObjSpaceTest, public ::testing::WithParamInterface<TLevelCase> {};

TEST_P(ObjSpaceLevelTest, NoticesWaitForTheOutermostLevel) {
  const TLevelCase& c = GetParam();
  const TObjId id = NewString("old");
  TQXBPtr<TCountedStr> obj = Fetch(id);
  TCountingViewer viewer;
  obj->AddViewer(&viewer);
  base_.NextTempLevel();
  base_.NextTempLevel();
  if (c.deleteRecord) {
    TqxbChStr s(nullptr);
    s.SetBase(&base_);
    s.SetId(id);
    s.Delete();
  } else {
    WriteString(id, "new");
  }
  base_.SaveTempLevel();  // the inner level ends: still inside the outer one
  core::TqxbObjSet* set = space_->FindSet(id);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->ChangedPending(), !c.deleteRecord);
  EXPECT_EQ(set->DeletedPending(), c.deleteRecord);
  EXPECT_EQ(viewer.changed + viewer.deleted, 0);
  EXPECT_EQ(obj->Value(), "old");
  if (c.commit) {
    base_.SaveTempLevel();
  } else {
    base_.DelTempLevel();
  }
  EXPECT_FALSE(set->ChangedPending());
  EXPECT_FALSE(set->DeletedPending());
  EXPECT_EQ(obj->Value(), c.value);
  EXPECT_EQ(viewer.changed, c.changed);
  EXPECT_EQ(viewer.deleted, c.deleted);
  obj->RemoveViewer(&viewer);
}

INSTANTIATE_TEST_SUITE_P(Table, ObjSpaceLevelTest,
                         ::testing::Values(TLevelCase{"WriteCommitted", false, true, "new", 1, 0},
                                           TLevelCase{"WriteDiscarded", false, false, "old", 0, 0},
                                           TLevelCase{"DeleteCommitted", true, true, "old", 0, 1},
                                           TLevelCase{"DeleteDiscarded", true, false, "old", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjSpaceTest, DeletionOutsideLevelsTellsViewersAndEmptiesTheirList) {
  const TObjId id = NewString("a");
  TQXBPtr<TCountedStr> obj = Fetch(id);
  TCountingViewer viewer;
  obj->AddViewer(&viewer);
  TqxbChStr s(nullptr);
  s.SetBase(&base_);
  s.SetId(id);
  s.Delete();
  EXPECT_EQ(viewer.deleted, 1);
  EXPECT_EQ(viewer.changed, 0);
  EXPECT_TRUE(obj->Viewers().empty());
  // The holder keeps its instance; the record's set no longer hands it out.
  EXPECT_EQ(InstancesOf(id), 0u);
  EXPECT_EQ(TCountedStr::alive, 1);
}

TEST_F(ObjSpaceTest, AViewerMayReleaseTheLastHoldInsideItsNotice) {
  const TObjId id = NewString("a");
  TQXBPtr<TCountedStr> obj = Fetch(id);
  TQXBPtr<TCountedStr> second = Fetch(id, &TDerivedStr::kClass);
  TCountingViewer viewer;
  obj->AddViewer(&viewer);
  viewer.onDeleted = [&](TQXBObj*) {
    obj.Release();
    second.Release();
  };
  TqxbChStr s(nullptr);
  s.SetBase(&base_);
  s.SetId(id);
  s.Delete();
  EXPECT_EQ(viewer.deleted, 1);
  EXPECT_EQ(TCountedStr::alive, 0);
}

TEST_F(ObjSpaceTest, ACellMadeAgainAfterADeletionGetsAFreshInstance) {
  // Without keep-deleted mode the freed head cell is the next one handed out.
  ::SetQXBaseMode(base_.BaseHandle(), base_.UserNumber(), QXB_bmKeepDeleted, 0);
  const TObjId id = NewString("first");
  Fetch(id);  // cached, no holder left
  TqxbChStr s(nullptr);
  s.SetBase(&base_);
  s.SetId(id);
  s.Delete();
  const TObjId again = NewString("second");
  ASSERT_EQ(again, id);
  TQXBPtr<TCountedStr> obj = Fetch(again);
  EXPECT_EQ(obj->Value(), "second");
}

// A record made inside a discarded level used to stay cached: its set had no notice to flush, the
// failed reload was swallowed, the freed cell (type 1) was answered from the cache, and a record
// made later in the same cell came back as the stale instance.
TEST_F(ObjSpaceTest, ARecordMadeInADiscardedLevelLeavesTheCache) {
  for (int depth : {1, 2}) {
    SCOPED_TRACE(depth);
    const int aliveBefore = TCountedStr::alive;  // instances cached by the round before
    if (depth == 2) base_.NextTempLevel();
    base_.NextTempLevel();
    const TObjId made = NewString("made in the level");
    {
      TQXBPtr<TCountedStr> obj = Fetch(made);
      ASSERT_TRUE(obj);
      EXPECT_EQ(obj->Value(), "made in the level");
    }
    base_.DelTempLevel();
    EXPECT_EQ(base_.GetObjType(made), core::otFree);
    EXPECT_FALSE(Fetch(made));
    EXPECT_EQ(InstancesOf(made), 0u);
    EXPECT_EQ(TCountedStr::alive, aliveBefore);
    // The cell is handed out again; its new record gets its own instance.
    const TObjId again = NewString("made later");
    ASSERT_EQ(again, made);
    TQXBPtr<TCountedStr> obj = Fetch(again);
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->Value(), "made later");
    obj = nullptr;
    if (depth == 2) base_.DelTempLevel();
  }
}

// The same with the stale instance still held when the level goes: the holder keeps it, and the
// cache no longer answers it, for the free cell or for the record made there next.
TEST_F(ObjSpaceTest, AHeldInstanceOfADiscardedRecordIsNotAnsweredAgain) {
  base_.NextTempLevel();
  const TObjId made = NewString("old");
  TQXBPtr<TCountedStr> held = Fetch(made);
  base_.DelTempLevel();
  EXPECT_EQ(InstancesOf(made), 0u);
  EXPECT_FALSE(Fetch(made));
  const TObjId again = NewString("new");
  ASSERT_EQ(again, made);
  TQXBPtr<TCountedStr> fresh = Fetch(again);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), held.get());
  EXPECT_EQ(fresh->Value(), "new");
}

// A level inside another, discarded: what it wrote reloads at once, not only when the outermost
// level ends.
TEST_F(ObjSpaceTest, AnInnerDiscardReloadsWhatItWrote) {
  const TObjId id = NewString("saved");
  TQXBPtr<TCountedStr> obj = Fetch(id);
  base_.NextTempLevel();
  WriteString(id, "outer");
  base_.NextTempLevel();
  WriteString(id, "inner");
  obj->Load();
  EXPECT_EQ(obj->Value(), "inner");
  base_.DelTempLevel();
  EXPECT_EQ(obj->Value(), "outer");
  base_.DelTempLevel();
  EXPECT_EQ(obj->Value(), "saved");
}

TEST_F(ObjSpaceTest, ExecUndoReloadsEveryInstanceAndTellsItsViewers) {
  const TObjId a = NewString("a0");
  const TObjId b = NewString("b0");
  TQXBPtr<TCountedStr> objA = Fetch(a);
  TQXBPtr<TCountedStr> objB = Fetch(b);
  TCountingViewer va, vb;
  objA->AddViewer(&va);
  objB->AddViewer(&vb);
  base_.NextUndo(7);
  WriteString(a, "a1");
  EXPECT_EQ(va.changed, 1);
  base_.ExecUndo(7);
  EXPECT_EQ(objA->Value(), "a0");
  EXPECT_EQ(va.changed, 2);
  EXPECT_EQ(va.seen, "a0");
  EXPECT_EQ(vb.changed, 1);  // every cached instance hears of the undo step
  objA->RemoveViewer(&va);
  objB->RemoveViewer(&vb);
}

// ---- The record being made ---------------------------------------------------------------------

// A short string that looks, as it loads, at what the cache read for the record it is made for,
// after `during` ran (which may change records through the base).
class TWatchingStr : public TqxbChStr {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  using TqxbChStr::TqxbChStr;
  void Load() override {
    if (during) during(*Base(), Id());
    std::uint8_t type = 0;
    std::uint8_t cls = 0;
    known = core::DescriptionOfRecordBeingMade(*Base(), Id(), type, cls) ? type : -1;
    asked = Base()->GetObjType(Id());
    Base()->GetObjDescr(Id(), described, cls);
    TqxbChStr::Load();
  }
  static inline std::function<void(core::TQXBase&, TObjId)> during;
  static inline int known = -1;               // the type read for the record; -1: none
  static inline std::uint8_t asked = 0;       // GetObjType of the record
  static inline std::uint8_t described = 0;   // GetObjDescr's type of the record
};
const TQXBObjClass TWatchingStr::kClass{"TWatchingStr", &TqxbChStr::kClass,
                                        &core::NewQXBInstance<TWatchingStr>};

// The factory and the instance's Load take the record's type from what the cache has just read;
// outside the cache's making nothing is known.
TEST_F(ObjSpaceTest, TheRecordBeingMadeIsDescribedOnceForItsInstance) {
  const TObjId id = NewString("x");
  TWatchingStr::during = nullptr;
  auto made = base_.GetObject(id, &TWatchingStr::kClass);
  ASSERT_TRUE(made);
  EXPECT_EQ(TWatchingStr::known, core::otChStr);
  EXPECT_EQ(TWatchingStr::asked, core::otChStr);
  EXPECT_EQ(TWatchingStr::described, core::otChStr);
  std::uint8_t type = 0;
  std::uint8_t cls = 0;
  EXPECT_FALSE(core::DescriptionOfRecordBeingMade(base_, id, type, cls));
  TWatchingStr direct(&base_);
  direct.SetId(id);
  direct.Load();  // not made by the cache
  EXPECT_EQ(TWatchingStr::known, -1);
  EXPECT_EQ(TWatchingStr::asked, core::otChStr);
}

// A record changed through a base while an instance is being made (here: the record itself
// deleted, a record made, a level discarded) is asked for again, never answered from what the
// cache read before.
TEST_F(ObjSpaceTest, AChangeWhileAnInstanceIsMadeVoidsWhatWasReadForIt) {
  struct TCase {
    const char* what;
    std::function<void(core::TQXBase&, TObjId)> change;
    bool stillStored;  // the record itself is still there after the change
  };
  const TCase cases[] = {
      {"deleted", [](core::TQXBase& b, TObjId id) { b.DeleteObj(id, core::otChStr, 0); }, false},
      {"another made",
       [](core::TQXBase& b, TObjId) {
         TqxbChStr s(&b);
         s.SetValue("new");
         s.Insert();
       },
       true},
      {"level discarded",
       [](core::TQXBase& b, TObjId) {
         b.NextTempLevel();
         b.DelTempLevel();
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TObjId id = NewString("x");
    TWatchingStr::during = c.change;
    if (c.stillStored) {
      EXPECT_TRUE(base_.GetObject(id, &TWatchingStr::kClass));
    } else {
      EXPECT_ANY_THROW(base_.GetObject(id, &TWatchingStr::kClass));
      EXPECT_NE(TWatchingStr::asked, core::otChStr);
      EXPECT_NE(TWatchingStr::described, core::otChStr);
    }
    EXPECT_EQ(TWatchingStr::known, -1);
    EXPECT_EQ(TWatchingStr::asked, base_.GetObjType(id));
  }
  TWatchingStr::during = nullptr;
}

// ---- Purges -------------------------------------------------------------------------------------

// A base whose stored short strings count as TDerivedStr records, so that TCountedStr instances
// are of a foreign class for them.
class TDerivedBase : public TCacheBase {
 public:
  const TQXBObjClass* GetObjectClass(TObjId id) override {
    return derived ? &TDerivedStr::kClass : core::TQXBase::GetObjectClass(id);
  }
  bool derived = false;  // the stored class is TDerivedStr
};

TEST(ObjSpacePurgeTest, PurgeDropsForeignClassesAndTheirLastReleaseSparesTheOthers) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("purge.qxb");
  {
    TDerivedBase base;
    ASSERT_NO_FATAL_FAILURE(qxtest::CreateAndOpen(base, file));
    base.SetDependence(true);
    auto* space = dynamic_cast<TqxbObjSpace*>(base.ObjCache());
    TqxbChStr s(nullptr);
    s.SetBase(&base);
    s.SetValue("x");
    s.Insert();
    const TObjId id = s.Id();
    TQXBPtr<TQXBObj> plain = base.GetObject(id, &TCountedStr::kClass);
    TQXBPtr<TQXBObj> derived = base.GetObject(id, &TDerivedStr::kClass);
    ASSERT_NE(plain.get(), derived.get());
    base.derived = true;  // as after the class byte of the record changed
    space->PurgeObject(id);
    ASSERT_EQ(space->FindSet(id)->Instances().size(), 1u);
    EXPECT_EQ(space->FindSet(id)->Instances()[0], derived.get());
    EXPECT_EQ(TCountedStr::alive, 2);  // the purged instance lives while held
    plain.Release();
    EXPECT_EQ(TCountedStr::alive, 1);
    // The purged instance's end took itself out, not its relative still in the set.
    ASSERT_EQ(space->FindSet(id)->Instances().size(), 1u);
    EXPECT_EQ(space->FindSet(id)->Instances()[0], derived.get());
    space->CheckInvariants();
    derived.Release();
    base.EndWork(false);
  }
  EXPECT_EQ(TCountedStr::alive, 0);
}

TEST(ObjSpaceEndTest, EndOfTheCacheFreesUnheldInstancesAndLeavesHeldOnesToTheirHolders) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("end.qxb");
  TCacheBase base;
  ASSERT_NO_FATAL_FAILURE(qxtest::CreateAndOpen(base, file));
  base.SetDependence(true);
  TqxbChStr s(nullptr);
  s.SetBase(&base);
  s.SetValue("x");
  s.Insert();
  TQXBObj::Release(base.GetObject(s.Id(), &TCountedStr::kClass).Detach());  // unheld
  TQXBPtr<TQXBObj> held = base.GetObject(s.Id(), &TDerivedStr::kClass);
  TQXBPtr<TQXBObj> heldTwice = base.GetObject(s.Id(), &TDerivedStr::kClass);
  EXPECT_EQ(TCountedStr::alive, 2);
  base.SetDependence(false);
  EXPECT_EQ(TCountedStr::alive, 1);
  held.Release();
  EXPECT_EQ(TCountedStr::alive, 1);
  heldTwice.Release();
  EXPECT_EQ(TCountedStr::alive, 0);
  base.EndWork(false);
}

}  // namespace

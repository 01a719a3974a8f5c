// Tests of the persistent object base class: class references, the reference rule with a cache,
// the one-reference pointer, controllers, viewers and notifications. The base stays closed: the
// objects here read no records.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/store/qxbase.h"

namespace {

using core::TObjId;
using core::TQXBase;
using core::TQXBObj;
using core::TQXBObjClass;
using core::TQXBPtr;

// Counts its instances and loads; Load raises while `failLoad` is set.
class TNode : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TNode(TQXBase* base) : TQXBObj(base) { ++alive; }
  ~TNode() override { --alive; }
  void Load() override {
    // Counted before the exception, so a failed load shows up in `loads` too.
    ++loads;
    if (failLoad) throw core::QXB_Error("load failed");
  }
  int loads = 0;
  bool failLoad = false;
  // Shared by all nodes of the process and checked for 0 after each fixture test, so one leaked
  // node also fails the tests that follow.
  static inline int alive = 0;
};
// The second entry is the parent class, the link that InheritsFrom follows; the third creates an
// instance for Create.
const TQXBObjClass TNode::kClass{"TNode", &TQXBObj::kClass, &core::NewQXBInstance<TNode>};

// One step further down than TNode, to test ancestors and descendants. Its instances count in
// TNode::alive too.
class TLeaf : public TNode {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  using TNode::TNode;
};
const TQXBObjClass TLeaf::kClass{"TLeaf", &TNode::kClass, &core::NewQXBInstance<TLeaf>};

// A cache that shares one instance per id and logs removals.
class TShareCache : public core::TqxbObjCache {
 public:
  explicit TShareCache(TQXBase* base) : base_(base) {}
  // The cached mark is cleared first, because Release frees an uncached object at once. A cached
  // one would just be counted down, or would come back through RemoveObject and change the map
  // during this loop.
  ~TShareCache() override {
    for (auto& [id, obj] : held_) {
      obj->SetCached(false);
      TQXBObj::Release(obj);
    }
  }
  TQXBPtr<TQXBObj> GetObject(TObjId id, const TQXBObjClass* cls) override {
    // A new id gets a null entry here, and since `obj` refers to the map's own slot, the
    // assignment below fills it. The class asked for matters just for the first fetch of an id.
    TQXBObj*& obj = held_[id];
    if (obj == nullptr) {
      // Detach leaves the instance to the map with count 0: the cache itself holds no counted
      // reference.
      obj = cls->Create(base_).Detach();
      obj->SetId(id);
      obj->SetCached(true);
    }
    // The returned pointer takes over this reference and does not add one. Two fetches therefore
    // give a count of 2.
    obj->AddRef();
    return TQXBPtr<TQXBObj>(obj);
  }
  void RemoveObject(TObjId id, TQXBObj* obj) override {
    removed.push_back(id);
    // Drops the entry without freeing the object; the Release that led here does that. A later
    // fetch of the id makes a new instance.
    held_.erase(id);
  }
  void ObjectWritten(TObjId, bool) override {}
  void ObjectDeleted(TObjId, bool) override {}
  void ReloadAll() override {}
  void FlushPending(bool) override {}

  std::vector<TObjId> removed;  // ids whose instance left the cache

 private:
  TQXBase* base_;                    // the base the instances belong to
  std::map<TObjId, TQXBObj*> held_;  // one instance per id
};

// A closed base whose cache shares instances and whose stored class is set by the test.
class TObjBase : public TQXBase {
 public:
  // Ignores the id and opens no record, so a test can name any stored class, or none, while the
  // base stays closed.
  const TQXBObjClass* GetObjectClass(TObjId) override { return storedClass; }
  // The cast holds because NewObjCache makes no other class of cache. Tests call this after
  // turning dependence on.
  TShareCache* Cache() { return static_cast<TShareCache*>(ObjCache()); }
  const TQXBObjClass* storedClass = &TNode::kClass;

 protected:
  std::unique_ptr<core::TqxbObjCache> NewObjCache() override {
    return std::make_unique<TShareCache>(this);
  }
};

class TLogViewer : public core::TqxbViewer {
 public:
  explicit TLogViewer(std::vector<std::string>& log, std::string name)
      : log_(log), name_(std::move(name)) {}
  void ObjectChanged(TQXBObj* obj) override {
    // Logged before the callback runs, so the entry is there even when the callback detaches this
    // viewer.
    log_.push_back(name_ + " changed");
    if (onChange) onChange(obj);
  }
  void ObjectDeleted(TQXBObj* obj) override { log_.push_back(name_ + " deleted"); }
  std::function<void(TQXBObj*)> onChange;

 private:
  // The log is borrowed; in the fixture it outlives the viewers, which are locals of the test
  // bodies.
  std::vector<std::string>& log_;
  std::string name_;
};

class TLogController : public core::TqxbController {
 public:
  explicit TLogController(std::vector<std::string>& log) : log_(log) {}
  void Close() override { log_.push_back("controller closed"); }

 private:
  std::vector<std::string>& log_;
};

class QXBObjTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Turning dependence off has to come first: it drops the cache with the instances it still
    // holds at count 0. Only after that can a node still alive be called a leak.
    base_.SetDependence(false);
    EXPECT_EQ(TNode::alive, 0);
  }
  TObjBase base_;
  std::vector<std::string> log_;
};

// ---- Class references ---------------------------------------------------------------------------

TEST(QXBObjClassTest, InheritsFromItselfAndItsAncestorsOnly) {
  EXPECT_TRUE(TLeaf::kClass.InheritsFrom(&TLeaf::kClass));
  EXPECT_TRUE(TLeaf::kClass.InheritsFrom(&TNode::kClass));
  EXPECT_TRUE(TLeaf::kClass.InheritsFrom(&TQXBObj::kClass));
  EXPECT_FALSE(TNode::kClass.InheritsFrom(&TLeaf::kClass));
  // A null class is no ancestor of anything; the NoClass row of the notification table relies on
  // such a class being harmless.
  EXPECT_FALSE(TNode::kClass.InheritsFrom(nullptr));
}

TEST_F(QXBObjTest, TheVirtualConstructorMakesAClearedObjectOfItsClass) {
  TQXBPtr<TQXBObj> obj = TLeaf::kClass.Create(&base_);
  // Classes are compared by address, as there is one TQXBObjClass object per class.
  EXPECT_EQ(&obj->ClassType(), &TLeaf::kClass);
  EXPECT_EQ(obj->Base(), &base_);
  EXPECT_EQ(obj->Id(), core::NilObjId);
  EXPECT_EQ(obj->RefCount(), 0);
  EXPECT_FALSE(obj->Cached());
  EXPECT_EQ(obj->Tag(), 0);
  // The cast takes the object over, and the temporary pointer frees it at the end of the
  // statement, so TearDown finds no node alive.
  EXPECT_TRUE(core::QXBObjCast<TNode>(std::move(obj)));
}

// ---- Reference rule -----------------------------------------------------------------------------

TEST_F(QXBObjTest, ReleaseOfNilDoesNothingAndOfAnUncachedObjectFreesIt) {
  TQXBObj::Release(nullptr);
  TNode* obj = new TNode(&base_);
  // Counts matter for cached objects alone, so one Release frees this node although its count is
  // 1.
  obj->AddRef();  // a count does not keep an uncached object
  TQXBObj::Release(obj);
  EXPECT_EQ(TNode::alive, 0);
}

TEST_F(QXBObjTest, ACachedObjectFetchedTwiceStaysAfterTwoReleasesAndGoesAtTheThird) {
  base_.SetDependence(true);
  // Detach gives up the pointer without releasing, so each raw pointer stands for one counted
  // reference that the test must release by hand.
  TQXBObj* a = base_.GetObject(7, &TNode::kClass).Detach();
  TQXBObj* b = base_.GetObject(7, &TNode::kClass).Detach();
  // Fatal on purpose: the three releases below all go through `a`, which is right only if both
  // fetches gave the same instance.
  ASSERT_EQ(a, b);
  EXPECT_TRUE(a->Cached());
  EXPECT_EQ(a->RefCount(), 2);
  TQXBObj::Release(a);
  TQXBObj::Release(a);
  EXPECT_EQ(TNode::alive, 1);
  // The count went 2, 1, 0. Reading the object is still valid, since at 0 it stays in the cache
  // until one more Release.
  EXPECT_EQ(a->RefCount(), 0);
  EXPECT_TRUE(base_.Cache()->removed.empty());
  // Released at count 0, the object leaves the cache and is freed.
  TQXBObj::Release(a);
  EXPECT_EQ(TNode::alive, 0);
  EXPECT_EQ(base_.Cache()->removed, std::vector<TObjId>{7});
}

TEST_F(QXBObjTest, PointersHoldOneReferenceEach) {
  base_.SetDependence(true);
  {
    TQXBPtr<TQXBObj> first = base_.GetObject(3, &TNode::kClass);
    TQXBPtr<TQXBObj> second = base_.GetObject(3, &TNode::kClass);
    EXPECT_EQ(first->RefCount(), 2);
    // A move hands the reference over: the count stays 2 and the source is left empty.
    TQXBPtr<TQXBObj> moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(moved->RefCount(), 2);
    // Gives back the reference early and empties the pointer, so leaving the scope does not
    // release it a second time.
    second.Release();
    EXPECT_FALSE(second);
    EXPECT_EQ(moved->RefCount(), 1);
  }
  // Every holder is gone; the instance waits in the cache with count 0.
  EXPECT_EQ(TNode::alive, 1);
  EXPECT_TRUE(base_.Cache()->removed.empty());
}

// ---- Unreleased objects -------------------------------------------------------------------------

TEST_F(QXBObjTest, ReleaseRefusesAnObjectWithAViewerOrControllerUnderDependence) {
  base_.SetDependence(true);
  TLogViewer viewer(log_, "v");
  TLogController controller(log_);
  // The first pass attaches a viewer, the second a controller; either one alone must block the
  // release.
  for (int withController = 0; withController < 2; ++withController) {
    TNode* obj = new TNode(&base_);
    if (withController) {
      obj->SetController(&controller);
    } else {
      obj->AddViewer(&viewer);
    }
    try {
      TQXBObj::Release(obj);
      FAIL() << "no exception";
    } catch (const core::QXB_Error& e) {
      EXPECT_STREQ(e.what(), "Unreleased object destruction");
    }
    // The refusal comes before any freeing, so `obj` can still be used after the exception.
    EXPECT_EQ(TNode::alive, 1);
    core::ReleaseQuietly(obj);  // reported, not raised; the object stays
    EXPECT_EQ(TNode::alive, 1);
    // Both are detached in both passes; detaching the one that was not attached does nothing.
    obj->ReleaseController(&controller);
    obj->RemoveViewer(&viewer);
    TQXBObj::Release(obj);
    EXPECT_EQ(TNode::alive, 0);
  }
}

TEST_F(QXBObjTest, ARefusedReleaseOfACachedObjectLeavesItCached) {
  base_.SetDependence(true);
  TLogViewer viewer(log_, "v");
  TQXBPtr<TQXBObj> obj = base_.GetObject(4, &TNode::kClass);
  // A viewer does not change the reference count and does not stop a release that merely counts
  // down.
  obj->AddViewer(&viewer);
  obj.Release();  // count 1 -> 0
  TQXBObj* raw = base_.GetObject(4, &TNode::kClass).Detach();
  TQXBObj::Release(raw);  // count 1 -> 0 again
  // At count 0 this release would free the object, and that is what the viewer blocks. The refusal
  // must come before the cache is told, or the cache would lose an instance that still exists.
  EXPECT_THROW(TQXBObj::Release(raw), core::QXB_Error);
  EXPECT_TRUE(raw->Cached());
  EXPECT_TRUE(base_.Cache()->removed.empty());
  raw->RemoveViewer(&viewer);
  // With the viewer gone the same call succeeds; the count was still 0 after the refused attempt.
  TQXBObj::Release(raw);
  EXPECT_EQ(base_.Cache()->removed, std::vector<TObjId>{4});
}

// ---- Controller and viewers ---------------------------------------------------------------------

TEST_F(QXBObjTest, OneControllerAtATime) {
  base_.SetDependence(true);
  TLogController c1(log_), c2(log_);
  TQXBPtr<TNode> obj = core::MakeQXBObj<TNode>(&base_);
  obj->SetController(&c1);
  try {
    obj->SetController(&c2);
    FAIL() << "no exception";
  } catch (const core::QXB_Error& e) {
    EXPECT_STREQ(e.what(), "Too many controllers");
  }
  // The refused call must leave the first controller in place.
  EXPECT_EQ(obj->Controller(), &c1);
  obj->ReleaseController(&c2);  // not the controller: nothing
  EXPECT_EQ(obj->Controller(), &c1);
  // Passing null clears the controller, so the next one is accepted without an exception.
  obj->SetController(nullptr);
  obj->SetController(&c2);
  EXPECT_EQ(obj->Controller(), &c2);
  obj->ReleaseController(&c2);
  EXPECT_EQ(obj->Controller(), nullptr);
}

TEST_F(QXBObjTest, WithoutDependenceControllersViewersAndNoticesDoNothing) {
  TLogController controller(log_);
  TLogViewer viewer(log_, "v");
  TQXBPtr<TNode> obj = core::MakeQXBObj<TNode>(&base_);
  // Dependence is off by default in this fixture. Attaching is then ignored without an error, and
  // the pointer below can free the object with nothing to detach.
  obj->SetController(&controller);
  obj->AddViewer(&viewer);
  EXPECT_EQ(obj->Controller(), nullptr);
  EXPECT_TRUE(obj->Viewers().empty());
  obj->NotifyChanged();
  obj->NotifyDeleted();
  // NotifyChanged must not even reload the object, which would read a record on a closed base.
  EXPECT_EQ(obj->loads, 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(QXBObjTest, AnObjectOnNoBaseHasNoControllerViewersOrNotices) {
  TLogController controller(log_);
  TLogViewer viewer(log_, "v");
  // A null base must be handled like dependence turned off, in the detaching calls as well.
  TQXBPtr<TNode> obj = core::MakeQXBObj<TNode>(nullptr);
  obj->SetController(&controller);
  obj->AddViewer(&viewer);
  EXPECT_EQ(obj->Controller(), nullptr);
  EXPECT_TRUE(obj->Viewers().empty());
  obj->ReleaseController(&controller);
  obj->RemoveViewer(&viewer);
  obj->NotifyChanged();
  obj->NotifyDeleted();
  EXPECT_EQ(obj->loads, 0);
  EXPECT_TRUE(log_.empty());
}

// Nothing is stored for an object on no base: the stored bytes read 0 and deleting it is refused
// like record access on a closed base, never a crash.
TEST_F(QXBObjTest, AnObjectOnNoBaseHasNoStoredRecordToReadOrDelete) {
  TQXBPtr<TNode> obj = core::MakeQXBObj<TNode>(nullptr);
  // Any id other than nil will do: the results below must come from the missing base, not from a
  // nil id. The value is 0x00070003.
  obj->SetId(3 + 7 * 65536u);
  EXPECT_EQ(obj->GetStoredType(), 0);
  EXPECT_EQ(obj->GetStoredUserDescr(), 0);
  try {
    obj->Delete();
    FAIL() << "no exception";
  } catch (const core::QXB_Error& e) {
    EXPECT_STREQ(e.what(), "Error number: 69");
  }
}

TEST_F(QXBObjTest, ViewersAreHeldOnce) {
  base_.SetDependence(true);
  TLogViewer v(log_, "v");
  TQXBPtr<TNode> obj = core::MakeQXBObj<TNode>(&base_);
  obj->AddViewer(&v);
  obj->AddViewer(&v);
  // The second AddViewer has no effect, so a single RemoveViewer is enough to empty the list.
  EXPECT_EQ(obj->Viewers().size(), 1u);
  obj->RemoveViewer(&v);
  EXPECT_TRUE(obj->Viewers().empty());
}

struct TNotifyCase {
  const char* name;
  const TQXBObjClass* objClass;     // class of the object notified
  const TQXBObjClass* storedClass;  // class the base gives for the record
  bool failLoad;
  // Whether Load is called at all; a load that raises still counts.
  bool reloads;
  // Whether the viewer hears of the change, which needs a load that succeeded.
  bool told;
};

// WithParamInterface is used because QXBObjTest already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class QXBObjNotifyTest : public QXBObjTest, public ::testing::WithParamInterface<TNotifyCase> {};

TEST_P(QXBObjNotifyTest, NotifyChangedReloadsOnlyAnObjectOfTheStoredClassOrBelow) {
  const TNotifyCase& c = GetParam();
  base_.SetDependence(true);
  base_.storedClass = c.storedClass;
  TLogViewer v(log_, "v");
  // Created through the class reference so that the row picks TNode or TLeaf; both pass the cast
  // to TNode.
  TQXBPtr<TNode> obj = core::QXBObjCast<TNode>(c.objClass->Create(&base_));
  obj->failLoad = c.failLoad;
  obj->AddViewer(&v);
  obj->NotifyChanged();  // never raises
  EXPECT_EQ(obj->loads, c.reloads ? 1 : 0);
  EXPECT_EQ(log_.size(), c.told ? 1u : 0u);
  // Needed before `obj` goes out of scope: under dependence an object that still has a viewer may
  // not be released.
  obj->RemoveViewer(&v);
}

// In the Ancestor row the record holds a TLeaf but the object is a plain TNode, which cannot take
// it, so there is no load and no notice. LoadFails loads once and tells nobody. The names become
// part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, QXBObjNotifyTest,
    ::testing::Values(TNotifyCase{"SameClass", &TNode::kClass, &TNode::kClass, false, true, true},
                      TNotifyCase{"Descendant", &TLeaf::kClass, &TNode::kClass, false, true, true},
                      TNotifyCase{"Ancestor", &TNode::kClass, &TLeaf::kClass, false, false, false},
                      TNotifyCase{"NoClass", &TNode::kClass, nullptr, false, false, false},
                      TNotifyCase{"LoadFails", &TNode::kClass, &TNode::kClass, true, true, false}),
    [](const ::testing::TestParamInfo<TNotifyCase>& info) { return info.param.name; });

TEST_F(QXBObjTest, AViewerMayDetachItselfOrAnotherWhileBeingTold) {
  base_.SetDependence(true);
  TQXBPtr<TNode> obj = core::MakeQXBObj<TNode>(&base_);
  TLogViewer a(log_, "a"), b(log_, "b"), c(log_, "c");
  // Runs inside the first viewer's notice and removes that viewer and the next, so the walk over
  // the viewers must cope with a list that shrinks under it.
  a.onChange = [&](TQXBObj* o) {
    o->RemoveViewer(&a);
    o->RemoveViewer(&b);
  };
  obj->AddViewer(&a);
  obj->AddViewer(&b);
  obj->AddViewer(&c);
  obj->NotifyChanged();
  // The second viewer was detached before its turn and must not be told, while the third must not
  // be skipped because of the removals.
  EXPECT_EQ(log_, (std::vector<std::string>{"a changed", "c changed"}));
  obj->RemoveViewer(&c);
}

TEST_F(QXBObjTest, NotifyDeletedClosesTheControllerTellsEveryViewerAndForgetsThem) {
  base_.SetDependence(true);
  TLogController controller(log_);
  TLogViewer a(log_, "a"), b(log_, "b");
  TNode* obj = new TNode(&base_);
  obj->SetController(&controller);
  obj->AddViewer(&a);
  obj->AddViewer(&b);
  // The controller is closed before the viewers are told, and the viewers are told in the order
  // they were added.
  obj->NotifyDeleted();
  EXPECT_EQ(log_, (std::vector<std::string>{"controller closed", "a deleted", "b deleted"}));
  EXPECT_EQ(obj->Controller(), nullptr);
  EXPECT_TRUE(obj->Viewers().empty());
  // NotifyDeleted has already detached everything, so this release is not refused although
  // dependence is on.
  TQXBObj::Release(obj);  // nothing left attached: freed
  EXPECT_EQ(TNode::alive, 0);
}

}  // namespace

// A device class seen together with its superclass chain: the members it inherits, its parent
// class (the system library's "CDevice" for a class that names none), instance lookup up the
// chain and the inheritance questions. Model layer (unit qx_var).
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "model/records/qxp.h"

namespace core {
class TExpression;
}

namespace model {

// The loaded objects a collecting operation answers; the holder frees them.
using TObjList = std::vector<core::TQXBPtr<core::TQXBObj>>;

// A port redefinition: an input or output record of a subclass with atOverride that names an
// inherited port in Ancestor. It holds only the subclass's placement of that port on its frame;
// it is not a port of its own, so the class's members, scopes, texts and programs leave it out.
bool IsPortRedefinition(const core::TQXBObj& obj);

// The expression `id` of `base`: while a store lives (TClassReadStore), loaded once for the part
// at hand and then the same tree to every caller, which only reads it; otherwise loaded anew
// (TExpression::LoadExpression). Empty for nil or a record that does not load.
core::TQXBPtr<core::TExpression> LoadKeptExpression(core::TQXBase* base, core::TObjId id);

// While a store lives on a thread, what a job reads from the classes is read once and handed
// out again (the same objects, a list of its own to each caller): the members GetAllVars and
// GetAllFunctions collect, per class and tag; the project's constants and functions
// (TprjVarProc); the classes loaded by id through LoadKeptClass (a class, its superclass, the
// class of an instance), which every part of a job meets again; and, for the part of the job at
// hand, the items of single lists, the instances GetAllInstances collects and the expressions
// LoadKeptExpression loads. It serves a job
// that reads many classes many times and changes none of them while it runs (the source
// generator, for one run). Stores do not nest: an inner one leaves the outer one in place.
// Nothing is kept once the store ends.
class TClassReadStore {
 public:
  TClassReadStore();
  ~TClassReadStore();
  TClassReadStore(const TClassReadStore&) = delete;
  TClassReadStore& operator=(const TClassReadStore&) = delete;

  // The store of this thread; null when none lives.
  static TClassReadStore* Current();

  // What a list is kept for.
  enum class TKind : std::uint8_t {
    Vars = 1,          // GetAllVars of a class
    Functions,         // GetAllFunctions of a class
    ProjectConstants,  // the project's constants
    ProjectFunctions,  // the project's functions
    ListItems,         // the items of one list, kept until ForgetListItems
    Instances,         // GetAllInstances of a class, kept until ForgetListItems
    Class,             // a class loaded by LoadKeptClass, alone, kept for the store's life
    Expression,        // an expression loaded by LoadKeptExpression, kept until ForgetListItems
  };
  // A kept list: what for, base, id (of the class or the list), loaded class, tag.
  using TKey = std::tuple<TKind, const core::TQXBase*, core::TObjId, const void*, std::uint8_t>;
  // A list of its own of the objects kept under `key`; none when nothing is.
  std::optional<TObjList> Find(const TKey& key) const;
  // The objects of `list` kept under `key` (shared with the list).
  void Keep(const TKey& key, const TObjList& list);
  // Lets go of what is kept for the part at hand (TKind::ListItems of group 0, Instances,
  // Expression): a job re-reads a list mostly while it works on the part that owns it (the
  // generator: one class unit), and what it keeps stays small.
  void ForgetListItems();
  // Lists kept as TKind::ListItems from now on belong to `group`; answers the group in force
  // before. A group other than 0 outlives ForgetListItems until ForgetGroup: a job that reads a
  // part's lists early (the generator registering a class's names) and again when it comes to
  // that part keeps them until then.
  std::uint32_t KeepListItemsFor(std::uint32_t group);
  // Lets go of the lists kept for `group` (not 0).
  void ForgetGroup(std::uint32_t group);

 private:
  // A list holding one more reference to each object of `list`.
  static TObjList Share(const TObjList& list);
  struct TKeyHash {
    std::size_t operator()(const TKey& k) const;
  };
  using TLists = std::unordered_map<TKey, TObjList, TKeyHash>;
  // The part at hand's own: single lists, a class's instances and the expressions.
  static bool ForThePart(TKind kind) {
    return kind == TKind::ListItems || kind == TKind::Instances || kind == TKind::Expression;
  }
  TLists& ListsOf(TKind kind) { return ForThePart(kind) ? items_ : members_; }
  const TLists& ListsOf(TKind kind) const { return ForThePart(kind) ? items_ : members_; }

  TLists members_;          // kept for the store's life: members, the project's lists, classes
  TLists items_;            // TKind::ListItems of group 0, until ForgetListItems
  // A list kept for a group other than 0: one table for every group, so that a list is found in
  // one look however many groups are kept.
  struct THeld {
    std::uint32_t group = 0;  // the group it was kept for
    TObjList list;            // the objects, one reference each
  };
  std::unordered_map<TKey, THeld, TKeyHash> held_;  // by key
  std::vector<std::vector<TKey>> groupKeys_;         // by group: the keys kept for it
  std::uint32_t group_ = 0;                          // the group Keep fills
  bool installed_ = false;  // this store is the thread's (Current)
};

// Every chain walk raises TideException "Superclass cycle" when the chain comes back to a class
// already on it.
class TqxDevClass : public TDevClass {
 public:
  explicit TqxDevClass(core::TQXBase* base) : TDevClass(base) {}

  // Ancestors' members first (tag 1), the class's own last (tag `tag`).
  // Own order: PL, CL, IL, OL, SL. Port redefinitions are left out: the port they redefine is
  // in the list once, as the ancestor's.
  TObjList GetAllVars(std::uint8_t tag);
  TObjList GetAllFunctions(std::uint8_t tag);
  // The device instances of the structures, as TDevInst objects.
  virtual TObjList GetAllInstances(std::uint8_t tag);
  TObjList GetAllReservedItems(std::uint8_t tag);

  // The system library's own root class "CDevice" (a project class of that name is not: it
  // derives from the root like any class without a superclass).
  bool IsSystemRoot() const;
  // The class `id` of `base` (an external reference followed to its library class), loaded once
  // while a store lives and then the same object to every caller; empty for nil.
  static core::TQXBPtr<TqxDevClass> LoadKeptClass(core::TQXBase* base, core::TObjId id);
  // The superclass; empty for the system root. A class without Ancestor: "CDevice" of "SysLib"
  // (TideException when the system library cannot be found).
  core::TQXBPtr<TqxDevClass> GetParentClass();
  // The device instance named exactly `name`, own ones first, then up the chain; nil when none.
  core::TObjId FindInstanceId(const std::string& name);
  // Some class of the project's class list names this class as its superclass.
  bool HasSubclasses();
  // `cls` is on the superclass chain (not this class itself).
  bool InheritsFrom(const TDevClass& cls);
  // Some instance of the class, inherited ones included, is of class `cls`.
  bool ContainsInstanceOf(const TDevClass& cls);

 protected:
  // The ancestor named by Ancestor, loaded as the class a collecting operation builds; empty
  // when there is none.
  virtual core::TQXBPtr<TqxDevClass> LoadAncestor();

 private:
  // `kind` names the list for the store (TClassReadStore); none: not kept.
  template <class Own>
  TObjList Collect(std::uint8_t tag, TObjList (TqxDevClass::*op)(std::uint8_t), Own&& own,
                   std::optional<TClassReadStore::TKind> kind = std::nullopt);
};

}  // namespace model

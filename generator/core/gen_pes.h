// The identifier map of the source generator: every model element that the generated Pascal
// declares or refers to gets an identifier made from its model name and a running counter, so that
// names stay unique across the model, survive national letters and never meet a Pascal word.
// One TProjectElementsSet per generator run, one TProjectClass per collected device class, one
// TProjectElement per registered model object; and the type-name tables of the writers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/lang/qx_exptype.h"
#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "model/database/qxp_base.h"
#include "model/records/qxp.h"

namespace generator {

using TObjPtr = core::TQXBPtr<core::TQXBObj>;

// The object `obj` stands for, loaded again as its own class: under object dependence the shared
// instance with one more reference, otherwise a new instance (null: empty).
template <class T>
core::TQXBPtr<T> Reload(T* obj) {
  if (obj == nullptr || obj->Base() == nullptr) return {};
  return core::QXBObjCast<T>(obj->Base()->GetObject(obj->Id(), &obj->ClassType()));
}

// `obj` as a T, or null: through the persistent class of the object where T names its own (a
// walk up the class chain: the generator asks this many times for each object it reads), else as
// the language casts.
template <class T, class O>
T* As(O* obj) {
  if constexpr (core::kAnswersOwnClass<std::remove_const_t<T>>) {
    return core::QXBObjAs<std::remove_const_t<T>>(obj);
  } else {
    return dynamic_cast<T*>(obj);
  }
}

// The items of a stored list, each loaded as the class its record gives, in list order; the
// list's own cursor is left where it was. Empty for a list without id.
std::vector<TObjPtr> ListObjects(const core::TqxbList& list);
// The object `id` of `base` (an external reference: its target in its own base); empty for nil.
TObjPtr LoadObject(core::TQXBase* base, core::TObjId id);
// The class structure `id` of `base`, through the base's loaded objects: read once a run while
// the base keeps them; empty for nil. A record that does not load raises.
core::TQXBPtr<model::TDevStr> LoadStructure(core::TQXBase* base, core::TObjId id);

// One registered object.
struct TProjectElement {
  core::TQXBase* Base = nullptr;      // the base the object lives in
  core::TObjId ObjectId = core::NilObjId;
  std::string Name;                   // the generated identifier
  bool Literal = false;               // registered for an enumeration literal
  std::string LiteralText;            // that literal's text
  bool BehaviourElement = false;      // a local element of a behaviour: never qualified
};

class TProjectElementsSet;

// The key of an object or element: its base and id.
using TObjectKey = std::pair<const core::TQXBase*, core::TObjId>;
struct TObjectKeyHash {
  std::size_t operator()(const TObjectKey& k) const {
    return std::hash<const void*>()(k.first) ^ (std::hash<core::TObjId>()(k.second) * 31);
  }
};

// An index of a list of elements by object (base and id) and, for literal elements, by literal
// text: the positions of each, oldest first, so that a lookup in a long list takes constant time.
// It covers the list's first elements up to where it was last brought up to date; Find brings it
// up to date, Cut cuts list and index together, and a list cut shorter by another hand is
// indexed again from where it ends.
class TElementIndex {
 public:
  enum class TPick { Oldest, Newest };
  // The element of `list` that matches `obj` (TProjectElementsSet::Matches), the oldest or the
  // newest; null when none.
  const TProjectElement* Find(const std::vector<TProjectElement>& list, core::TQXBObj& obj,
                              TPick pick);
  // `list` cut to its first `size` elements, the index with it.
  void Cut(std::vector<TProjectElement>& list, std::size_t size);

 private:
  // The positions `list` no longer holds (cut by another hand) taken out.
  void Follow(const std::vector<TProjectElement>& list);

  std::unordered_map<TObjectKey, std::vector<std::size_t>, TObjectKeyHash> byObject_;
  std::unordered_map<std::string, std::vector<std::size_t>> byLiteral_;
  std::size_t indexed_ = 0;  // the list's elements the index covers
};

// The elements of one device class.
class TProjectClass {
 public:
  // Registers the class's interface (parameters, inputs, outputs), its other elements and its
  // main chart's elements through `set`.
  TProjectClass(model::TDevClass& cls, TProjectElementsSet& set, std::string ident);

  // The identifier of `obj` seen from this class (its own elements, then its parent's, then the
  // ports of its device instances); empty when none.
  std::string FindName(core::TQXBObj* obj);
  std::string FindPortInParts(core::TQXBObj* obj);
  // Registers the behaviour's local variables and routines, and a chart's nodes and transitions;
  // a behaviour registered before is left as it is (its elements keep their names).
  void AddBehaviourElements(model::TBehavior& behaviour);
  // AddBehaviourElements of every chart and continuous behaviour of the class.
  void AddAllBehaviourElements();
  // OtherElements cut to its first `size` elements (the end of a routine's or action's scope).
  void CutOthers(std::size_t size);

  core::TQXBase* Base = nullptr;
  core::TObjId ClassId = core::NilObjId;
  std::vector<TProjectElement> InterfaceElements;
  std::vector<TProjectElement> OtherElements;  // searched newest first
  std::int32_t FunctionMark = -1;              // OtherElements count when a routine scope began
  std::int32_t LocalMark = -1;                 // last element before the current action routine
  bool LocalOpen = false;                      // an action routine's scope is open
  std::string Ident;                           // the class's own identifier
  std::int32_t ParentIndex = -1;               // the registered class of the parent; -1 none

 private:
  std::vector<core::TObjId> registered_;  // the behaviours whose elements are registered
  TElementIndex others_;                  // OtherElements indexed
  // The newest of OtherElements matching `obj` (Matches); null when none.
  const TProjectElement* FindOther(core::TQXBObj& obj);
  // NewName of `obj`; when it gives one, appended to `list` (with the literals of an anonymous
  // enumeration type for a variable of type code 8).
  void Register(core::TQXBObj& obj, std::vector<TProjectElement>& list, bool behaviour,
                bool withLiterals);
  void RegisterList(const core::TqxbList& list, std::vector<TProjectElement>& dest,
                    bool behaviour, bool withLiterals);

  TProjectElementsSet& set_;
  core::TQXBPtr<model::TDevClass> class_;  // held for the structure lookups
};

// The longest part of a model name a generated identifier "<name>_<counter>" keeps.
inline constexpr std::size_t kMaxNamePart = 40;

class TProjectElementsSet {
 public:
  // Registers the project constants (CNL) and functions (FPL) of `db`.
  explicit TProjectElementsSet(model::tQXP& db);

  std::optional<std::string> NewName(core::TQXBObj& obj);
  std::string KindName(core::TQXBObj& obj) const;
  static std::string ModelName(core::TQXBObj& obj);
  std::string GetName(core::TQXBObj* obj);
  std::string GetPlainName(core::TQXBObj* obj);
  std::string SignalParamName(model::TSParam& param);

  // Registers a class after its parent and the classes of its instances; "CDevice" keeps its
  // model names without counters.
  void AddClass(model::TDevClass& cls);
  // The system library's root class "CDevice" (told apart from a project class of that name by
  // its base and id; by the name alone when the system library cannot be found).
  bool IsSystemRoot(core::TQXBObj& cls);
  void SetCurrentClass(const core::TQXBObj& cls);
  void ClearCurrentClass() { CurrentClass = -1; }
  std::int32_t IndexOfClass(const core::TQXBObj& cls) const;
  std::int32_t IndexOfClass(core::TQXBase* base, core::TObjId id) const;

  void BeginFunction(model::TFunction& fun);
  void EndFunction();
  std::string AddLoopParam(core::TQXBObj& param);
  void AddBehaviour(model::TBehavior& behaviour);
  // The elements of every behaviour of the ancestors of `cls`, registered with their classes: a
  // chart extending an inherited one names the inherited chart's nodes, transitions and local
  // elements, whichever class's unit is written first.
  void AddAncestorBehaviours(const core::TQXBObj& cls);
  void BeginLocal();
  void EndLocal();
  std::string PortPath(model::TDevInst* instance, core::TQXBObj& component);

  // Element and object are the same: the same base, and equal literal texts for a literal
  // element and an enumeration literal, else equal ids.
  static bool Matches(const TProjectElement& e, core::TQXBObj& obj);
  static TProjectElement MakeElement(core::TQXBObj& obj, std::string name, bool behaviour);

  // Every object GetName answered "?" for (a signal parameter outside an action routine too),
  // by its model name and kind prefix, once each: a generated file holding one is not written.
  const std::vector<std::string>& Unresolved() const { return unresolved_; }
  void ClearUnresolved() { unresolved_.clear(); }

  bool ValueMode = false;
  bool QualifyMode = false;
  std::int32_t Counter = 0;
  model::tQXP& Database;
  std::vector<TProjectElement> GlobalElements;
  std::vector<std::unique_ptr<TProjectClass>> Classes;
  std::int32_t CurrentClass = -1;
  std::int32_t GlobalFunctionMark = -1;
  bool RootMode = false;
  bool SignalMode = false;

 private:
  void AddProjectElements();
  // Records `obj` among the unresolved names.
  void NoteUnresolved(core::TQXBObj& obj);
  // The oldest of GlobalElements matching `obj` (Matches); null when none.
  const TProjectElement* FindGlobal(core::TQXBObj& obj);
  std::vector<std::string> unresolved_;
  TElementIndex globals_;  // GlobalElements indexed
  // The position of each registered class in Classes, by base and id.
  std::unordered_map<TObjectKey, std::int32_t, TObjectKeyHash> classIndex_;
  bool rootKnown_ = false;
  core::TQXBase* rootBase_ = nullptr;
  core::TObjId rootId_ = core::NilObjId;
};

// Pascal type of a model type code: 1 double, 2 integer, 3 byte, 4 smallint, 5 boolean,
// 6 ansistring, 7 char, 8-10 variant, else "?".
std::string PascalTypeName(std::uint16_t typeCode);
std::string PascalTypeName(const model::TPhaseVar& var);
// Run-time value class of an expression type.
std::string EmTypeName(core::TExpType type);
// Run-time variable class: emParam, emInput, emOutput, emState, else "?".
std::string CategoryName(const core::TQXBObj& var);

}  // namespace generator

// Helpers shared by the files of the expression node classes: record bodies, loading of operands
// with the height and size limits, walking a tree, the copy map that keeps references to copied
// parameters, and lending parameters to the current processor. Core layer (unit qx_exp); never
// included from outside the unit.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_vt.h"

namespace core::exp_impl {

// ---- Record bodies ------------------------------------------------------------------------------

inline std::uint32_t GetU32(std::span<const std::uint8_t> buf, std::size_t at) {
  return static_cast<std::uint32_t>(buf[at]) | (static_cast<std::uint32_t>(buf[at + 1]) << 8) |
         (static_cast<std::uint32_t>(buf[at + 2]) << 16) |
         (static_cast<std::uint32_t>(buf[at + 3]) << 24);
}

inline void PutU32(std::vector<std::uint8_t>& buf, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) buf.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The whole stored record of `node` (record type 18, the node's kind); a record of another
// length than `expected` (when not negative) raises the base's Error(77).
std::vector<std::uint8_t> ReadBody(const TExpression& node, std::int32_t expected);
// Writes `body` under the node's id, or creates the record and gives the node its id.
void WriteBody(TExpression& node, const std::vector<std::uint8_t>& body);
void CreateBody(TExpression& node, const std::vector<std::uint8_t>& body);
// Deletes the node's own record when it has an id.
void DeleteBody(TExpression& node);

// ---- Loading ------------------------------------------------------------------------------------

// Held by every node's Load. Counts the nesting of node loads and the nodes of the outermost
// load; past kMaxExpressionHeight or kMaxLoadedNodes it raises error 0 and marks the load
// failed, so that every enclosing node fails too (a cyclic or exploding stored tree yields no
// tree instead of recursing without end).
class TLoadScope {
 public:
  TLoadScope();
  ~TLoadScope();
  TLoadScope(const TLoadScope&) = delete;
  TLoadScope& operator=(const TLoadScope&) = delete;
};

// The operand stored under `id` (empty for nil). When it does not load: error 0 while the load
// limits were passed or while CheckOnLoad is on; an empty operand otherwise.
TQXBPtr<TExpression> LoadOperand(TQXBase* base, TObjId id);

// The object of `id` for a reference (variable or function), through the base's GetObject; a
// stored string becomes an independent variable (text holding "$IV") or an iteration parameter.
// Empty when nothing loads.
TQXBPtr<TQXBObj> LoadReferenced(TQXBase* base, TObjId id);

// The id under which `node` stores a reference to `obj`: the base's GetObjRef when obj is set
// and gives one, else `fallback`.
TObjId ReferenceId(const TExpression& node, TQXBObj* obj, TObjId fallback);

// ---- Trees --------------------------------------------------------------------------------------

// Calls `f` for each direct operand node of `node` (parts of iterations and conditionals,
// arguments, indexes, elements, operands).
void ForEachChild(const TExpression& node, const std::function<void(TExpression&)>& f);
// Calls `f` for every variable reference in the tree of `root`, root included.
void ForEachVarRef(TExpression& root, const std::function<void(TVarRef&)>& f);
// Every reference in the tree of `root` to the object with id `id` (or to `obj` itself) is bound
// to `obj`.
void BindReferences(TExpression& root, TQXBObj* obj);

// ---- Copies -------------------------------------------------------------------------------------

// While a node with parameters of its own (an iteration, a call with an independent variable) is
// copied, each of its parameters maps to the copy's: a variable reference copied meanwhile refers
// to the new object. Scopes nest; the map is process-wide, one thread at a time.
class TCopyMapScope {
 public:
  TCopyMapScope(const TQXBObj* from, TQXBObj* to);
  ~TCopyMapScope();
  TCopyMapScope(const TCopyMapScope&) = delete;
  TCopyMapScope& operator=(const TCopyMapScope&) = delete;
};
// The copy of `from` while it is being copied; nullptr otherwise.
TQXBObj* MappedCopy(const TQXBObj* from);

// ---- Parameters lent to the processor -----------------------------------------------------------

// Lends the objects of the given slots to the current processor as its variables for one scope
// (AddVariable) and takes them back at its end (RemoveVariable), also when the scope is left by
// an exception. Empty slots and a missing processor lend nothing.
class TLentVariables {
 public:
  explicit TLentVariables(std::initializer_list<TQXBPtr<TIterParam>*> slots);
  ~TLentVariables();
  TLentVariables(const TLentVariables&) = delete;
  TLentVariables& operator=(const TLentVariables&) = delete;

 private:
  TVarProcessor* vp_;                                               // the processor lent to
  std::vector<std::pair<TQXBPtr<TIterParam>*, TIterParam*>> lent_;  // slot, object lent
};

// ---- Text ---------------------------------------------------------------------------------------

// The operand's text in the current dialect; empty for nullptr.
inline std::string TextOf(const TExpression* e) {
  return e != nullptr ? e->GetText() : std::string();
}
// The operand's ResultType; nullET for nullptr.
inline TExpType TypeOf(const TExpression* e) {
  return e != nullptr ? e->ResultType() : TExpType::nullET;
}
// The value of `e` as a 32-bit integer; false when it gives no value.
bool IntegerValue(const TExpression* e, std::int32_t& value);

// ---- Registration -------------------------------------------------------------------------------

// Fills the kind-to-class table of LoadExpression with the node classes; called once, from the
// table's first use.
void RegisterNodeClasses();

}  // namespace core::exp_impl

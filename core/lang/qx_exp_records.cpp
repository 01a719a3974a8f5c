// Shared machinery of the expression node classes: record bodies, operand loading under the
// height and size limits, tree walks, the copy map and the registration of the node classes with
// LoadExpression. Core layer (unit qx_exp).
#include <algorithm>
#include <exception>

#include "core/lang/qx_exp_impl.h"

namespace core::exp_impl {

namespace {

// The state of the load in progress; process-wide, one thread at a time.
struct TLoadState {
  std::int32_t depth = 0;  // nested node loads
  std::int32_t nodes = 0;  // nodes the outermost load has begun
  bool overflow = false;   // a limit was passed: every enclosing node fails
};
TLoadState loadState;

// Parameters being copied and their copies, innermost last.
std::vector<std::pair<const TQXBObj*, TQXBObj*>> copyMap;

}  // namespace

// ---- Record bodies ------------------------------------------------------------------------------

std::vector<std::uint8_t> ReadBody(const TExpression& node, std::int32_t expected) {
  TQXBase* base = node.Base();
  const std::int32_t length = base->GetObjLength(node.Id());
  // A negative expected accepts a record of any length, zero included; otherwise the length must
  // match exactly. The test comes before the buffer is sized, since a negative length cast to
  // size_t would ask for an enormous one.
  if (length < 0 || (expected >= 0 && length != expected)) base->Error(kErrExpression);
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(length));
  base->ReadObj(node.Id(), otExpression, node.GetUserDescr(), buf.data(), length);
  return buf;
}

void WriteBody(TExpression& node, const std::vector<std::uint8_t>& body) {
  node.Base()->WriteObj(node.Id(), otExpression, node.GetUserDescr(),
                        static_cast<std::int32_t>(body.size()), body.data());
}

// The id passes through a local variable and is put back with SetId, so the node carries the id
// that the create call leaves there.
void CreateBody(TExpression& node, const std::vector<std::uint8_t>& body) {
  TObjId id = node.Id();
  node.Base()->CreateObj(body.data(), otExpression, node.GetUserDescr(),
                         static_cast<std::int32_t>(body.size()), id);
  node.SetId(id);
}

void DeleteBody(TExpression& node) {
  // A node that was never stored has no record to delete and is passed over. The node keeps its id
  // afterwards.
  if (IsObjId(node.Id())) node.Base()->DeleteObj(node.Id(), otExpression, node.GetUserDescr());
}

// ---- Loading ------------------------------------------------------------------------------------

TLoadScope::TLoadScope() {
  // Only the outermost scope resets the count and the flag. Nested loads add to the same count,
  // and an overflow stays visible until the next outermost load starts.
  if (loadState.depth == 0) {
    loadState.nodes = 0;
    loadState.overflow = false;
  }
  ++loadState.depth;
  // Exactly kMaxExpressionHeight nested scopes are accepted; the next one fails on height and, by
  // the short circuit, is not counted as a node.
  if (loadState.depth > kMaxExpressionHeight || ++loadState.nodes > kMaxLoadedNodes) {
    loadState.overflow = true;
    // A constructor left by an exception gets no destructor call, so the depth is taken back here
    // by hand; otherwise it would never return to 0 and the limits would never be reset.
    --loadState.depth;
    TExpression::Error(0);
  }
}

TLoadScope::~TLoadScope() { --loadState.depth; }

// Charges one node to the same budget as TLoadScope but leaves the depth alone, so there is
// nothing to undo when the limit is passed.
void CountLoadedNode() {
  if (++loadState.nodes > kMaxLoadedNodes) {
    loadState.overflow = true;
    TExpression::Error(0);
  }
}

bool ReadOperatorRecord(TQXBase* base, TObjId id, std::vector<std::uint8_t>& body) {
  if (base == nullptr || IsNilObjId(id)) return false;
  constexpr auto kOperator = static_cast<std::uint8_t>(TExpNodeKind::nkOpResult);
  try {
    // The type is in the low five bits of the byte, hence the mask. The class test makes this
    // shortcut give way when another class has been set for the operator kind, so that class is
    // not bypassed.
    if ((base->GetObjType(id) & 0x1F) != otExpression || base->GetObjUserDescr(id) != kOperator ||
        TExpression::NodeClass(kOperator) != &TOpResult::kClass || base->GetObjLength(id) != 9) {
      return false;
    }
    body.assign(9, 0);
    base->ReadObj(id, otExpression, kOperator, body.data(), 9);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TQXBPtr<TExpression> LoadOperand(TQXBase* base, TObjId id) {
  if (IsNilObjId(id)) return {};
  TQXBPtr<TExpression> node = TExpression::LoadExpression(base, id);
  // LoadExpression turns exceptions such as a failed load into an empty pointer, which would stop
  // a limit failure at the first parent. The flag raises it again at each level, so the whole tree
  // fails instead of coming back with a hole.
  if (loadState.overflow) TExpression::Error(0);
  // Without CheckOnLoad a missing operand is tolerated and stays null; DeleteExpression relies on
  // this to delete what is left of a damaged tree.
  if (!node && TExpression::GetCheckOnLoad()) TExpression::Error(0);
  return node;
}

TQXBPtr<TQXBObj> LoadReferenced(TQXBase* base, TObjId id) {
  if (base == nullptr || IsNilObjId(id)) return {};
  TQXBPtr<TQXBObj> obj = base->GetObject(id, nullptr);
  if (!obj) return {};
  // Told by class reference: a dynamic_cast here would compare type names across libraries for
  // every variable a loaded expression names.
  const TQXBObj* loaded = obj.get();
  if (QXBObjAs<TIterParam>(loaded) != nullptr || QXBObjAs<TIndependentVar>(loaded) != nullptr) {
    return obj;
  }
  // A plain string object is loaded a second time from the same id as a parameter class; the
  // suffix in its text decides which one.
  if (const auto* s = QXBObjAs<TqxbString>(loaded)) {
    TQXBPtr<TQXBObj> named;
    if (s->Value.find(kIndependentVarSuffix) != std::string::npos) {
      named = MakeQXBObj<TIndependentVar>(base);
    } else {
      named = MakeQXBObj<TIterParam>(base);
    }
    // Load finds its record through the node's id, so the id must be set first.
    named->SetId(id);
    named->Load();
    return named;
  }
  return obj;
}

TObjId ReferenceId(const TExpression& node, TQXBObj* obj, TObjId fallback) {
  if (obj == nullptr || node.Base() == nullptr) return fallback;
  const TObjId id = node.Base()->GetObjRef(const_cast<TExpression*>(&node), obj);
  return IsObjId(id) ? id : fallback;
}

// ---- Trees --------------------------------------------------------------------------------------

void ForEachChild(const TExpression& node, const std::function<void(TExpression&)>& f) {
  // Absent operands are skipped here, so f can take a reference and callers need no null test.
  auto visit = [&f](TExpression* e) {
    if (e != nullptr) f(*e);
  };
  if (const auto* op = dynamic_cast<const TOpResult*>(&node)) {
    visit(op->Left());
    visit(op->Right());
  } else if (const auto* call = dynamic_cast<const TFunCall*>(&node)) {
    for (std::size_t k = 0; k < call->ArgCount(); ++k) visit(call->Arg(k));
  } else if (const auto* m = dynamic_cast<const TMatrix*>(&node)) {
    // Rows and columns count from 1, row by row: a 2 by 2 matrix gives (1,1), (1,2), (2,1), (2,2).
    for (std::int32_t i = 1; i <= m->RowCount(); ++i) {
      for (std::int32_t j = 1; j <= m->ColCount(); ++j) visit(m->Element(i, j));
    }
  } else if (const auto* x = dynamic_cast<const TVarIndexed*>(&node)) {
    visit(x->Index1());
    visit(x->Index2());
  } else if (const auto* it = dynamic_cast<const TIteration*>(&node)) {
    visit(it->From1());
    visit(it->To1());
    visit(it->From2());
    visit(it->To2());
    visit(it->Element());
  } else if (const auto* c = dynamic_cast<const TIfExpression*>(&node)) {
    visit(c->Condition());
    visit(c->ThenPart());
    visit(c->ElsePart());
  }
}

void ForEachVarRef(TExpression& root, const std::function<void(TVarRef&)>& f) {
  // An explicit stack replaces recursion. The last child pushed is taken first, so in a + b the
  // right operand is visited before the left; callers must not depend on source order.
  std::vector<TExpression*> pending{&root};
  while (!pending.empty()) {
    TExpression* e = pending.back();
    pending.pop_back();
    if (auto* ref = dynamic_cast<TVarRef*>(e)) f(*ref);
    ForEachChild(*e, [&pending](TExpression& child) { pending.push_back(&child); });
  }
}

void BindReferences(TExpression& root, TQXBObj* obj) {
  if (obj == nullptr) return;
  const TObjId id = obj->Id();
  ForEachVarRef(root, [obj, id](TVarRef& ref) {
    if (ref.Variable() == obj) return;
    // An object without an id matches nothing, so references are bound only by a real, equal id.
    if (IsObjId(id) ? ObjIdEqual(ref.VariableId(), id) : false) ref.SetVariable(obj);
  });
}

// ---- Copies -------------------------------------------------------------------------------------

TCopyMapScope::TCopyMapScope(const TQXBObj* from, TQXBObj* to) { copyMap.emplace_back(from, to); }
// Removes the last entry whatever it is, so scopes must end in the reverse order of their start.
TCopyMapScope::~TCopyMapScope() { copyMap.pop_back(); }

TQXBObj* MappedCopy(const TQXBObj* from) {
  if (from == nullptr) return nullptr;
  // Searching from the end lets an inner copy of the same parameter hide the outer one.
  for (auto it = copyMap.rbegin(); it != copyMap.rend(); ++it) {
    if (it->first == from) return it->second;
  }
  return nullptr;
}

// ---- Parameters lent to the processor -----------------------------------------------------------

TLentVariables::TLentVariables(std::initializer_list<TQXBPtr<TIterParam>*> slots)
    : vp_(TExpression::VarProcessor()) {
  // With no processor the slots keep their parameters and lent_ stays empty, so the destructor has
  // nothing to return.
  if (vp_ == nullptr) return;
  for (TQXBPtr<TIterParam>* slot : slots) {
    if (slot == nullptr || !*slot) continue;
    // The raw pointer is taken before the move empties the slot; it is the key by which the
    // destructor asks for the parameter back. Until then the slot is null, and it must outlive
    // this object.
    TIterParam* p = slot->get();
    vp_->AddVariable(TQXBPtr<TQXBObj>(std::move(*slot)));
    lent_.emplace_back(slot, p);
  }
}

TLentVariables::~TLentVariables() {
  for (auto it = lent_.rbegin(); it != lent_.rend(); ++it) {
    TQXBPtr<TQXBObj> back = vp_->RemoveVariable(it->second);
    *it->first = QXBObjCast<TIterParam>(std::move(back));
  }
}

bool IntegerValue(const TExpression* e, std::int32_t& value) {
  if (e == nullptr) return false;
  const std::unique_ptr<TqxValue> v = e->Evaluate();
  // On failure value is left as the caller had it.
  if (!v || v->Value().IsEmpty()) return false;
  value = v->Value().AsInteger();
  return true;
}

// ---- Registration -------------------------------------------------------------------------------

void RegisterNodeClasses() {
  // SetNodeClass itself calls FillNodeClasses, which calls this function; that does not recurse
  // because the filled flag is set before the call.
  TExpression::SetNodeClass(static_cast<std::uint8_t>(TExpNodeKind::nkOpResult),
                            &TOpResult::kClass);
  TExpression::SetNodeClass(static_cast<std::uint8_t>(TExpNodeKind::nkLiteral), &TLiteral::kClass);
  TExpression::SetNodeClass(static_cast<std::uint8_t>(TExpNodeKind::nkVarRef), &TVarRef::kClass);
  TExpression::SetNodeClass(static_cast<std::uint8_t>(TExpNodeKind::nkFunCall), &TFunCall::kClass);
  TExpression::SetNodeClass(static_cast<std::uint8_t>(TExpNodeKind::nkMatrix), &TMatrix::kClass);
  TExpression::SetNodeClass(static_cast<std::uint8_t>(TExpNodeKind::nkVarIndexed),
                            &TVarIndexed::kClass);
  TExpression::SetNodeClass(static_cast<std::uint8_t>(TExpNodeKind::nkIteration),
                            &TIteration::kClass);
  TExpression::SetNodeClass(static_cast<std::uint8_t>(TExpNodeKind::nkIfExpression),
                            &TIfExpression::kClass);
}

}  // namespace core::exp_impl

// Stored expression trees: loading a node by its record's kind, duplicating, copying the id a
// copied object keeps, deleting a tree, and the diagnostics of trees that do not load.
// Core layer (unit qx_exp).
#include <array>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_impl.h"

namespace core {

namespace {

// Process-wide, one thread at a time.
std::array<const TQXBObjClass*, 256> nodeClasses{};  // node class by kind; null for none
bool nodeClassesFilled = false;                      // the node classes are in the table

// The node classes enter the table at its first use (a static library keeps no self-registering
// objects).
void FillNodeClasses() {
  if (nodeClassesFilled) return;
  nodeClassesFilled = true;
  exp_impl::RegisterNodeClasses();
}
bool shareExpressions = false;
bool checkOnLoad = false;

void DefaultLoadDiagnostic(TQXBase* base, TObjId id, const std::string& reason) {
  std::fprintf(stderr, "qx_exp: expression record %s of %s not loaded: %s\n",
               ObjIdToText(id).c_str(), base != nullptr ? base->FileName().c_str() : "no base",
               reason.c_str());
}

TExpLoadDiagnostic& LoadDiagnostic() {
  static TExpLoadDiagnostic hook = DefaultLoadDiagnostic;
  return hook;
}

void ReportNotLoaded(TQXBase* base, TObjId id, const std::string& reason) noexcept {
  try {
    LoadDiagnostic()(base, id, reason);
  } catch (...) {
    // A diagnostic must not turn a missing tree into a failure of the caller.
  }
}

// Switches CheckOnLoad for one scope and back at its end.
class TCheckOnLoadScope {
 public:
  explicit TCheckOnLoadScope(bool value) : saved_(std::exchange(checkOnLoad, value)) {}
  ~TCheckOnLoadScope() { checkOnLoad = saved_; }
  TCheckOnLoadScope(const TCheckOnLoadScope&) = delete;
  TCheckOnLoadScope& operator=(const TCheckOnLoadScope&) = delete;

 private:
  bool saved_;  // the switch before the scope
};

}  // namespace

void TExpression::SetCheckOnLoad(bool value) { checkOnLoad = value; }
bool TExpression::GetCheckOnLoad() { return checkOnLoad; }
void TExpression::SetShareExpressions(bool value) { shareExpressions = value; }
bool TExpression::GetShareExpressions() { return shareExpressions; }

bool TExpression::SetNodeClass(std::uint8_t kind, const TQXBObjClass* cls) {
  FillNodeClasses();
  if (!IsExpNodeKind(kind)) return false;
  if (cls != nullptr && !cls->InheritsFrom(&kClass)) return false;
  nodeClasses[kind] = cls;
  return true;
}

const TQXBObjClass* TExpression::NodeClass(std::uint8_t kind) {
  FillNodeClasses();
  return nodeClasses[kind];
}

TExpLoadDiagnostic TExpression::SetLoadDiagnostic(TExpLoadDiagnostic hook) {
  if (!hook) hook = DefaultLoadDiagnostic;
  return std::exchange(LoadDiagnostic(), std::move(hook));
}

TQXBPtr<TExpression> TExpression::LoadExpression(TQXBase* base, TObjId id) {
  if (IsNilObjId(id)) return {};
  if (base == nullptr) {
    ReportNotLoaded(base, id, "no base");
    return {};
  }
  try {
    // One look at the record gives its type and its node kind.
    std::uint8_t stored = 0;
    std::uint8_t kind = 0;
    base->GetObjDescr(id, stored, kind);
    const std::uint8_t type = stored & 0x1F;
    if (type != otExpression) {
      ReportNotLoaded(base, id, "not an expression record (type " + std::to_string(type) + ")");
      return {};
    }
    const TQXBObjClass* cls = IsExpNodeKind(kind) ? NodeClass(kind) : nullptr;
    if (cls == nullptr) {
      ReportNotLoaded(base, id, "unknown node kind " + std::to_string(kind));
      return {};
    }
    TQXBPtr<TExpression> node = QXBObjCast<TExpression>(cls->Create(base));
    node->SetId(id);
    node->Load();
    return node;
  } catch (const std::bad_alloc&) {
    throw;  // memory running out is no record that fails to load
  } catch (const std::exception& e) {
    ReportNotLoaded(base, id, e.what());
    return {};
  }
}

TQXBPtr<TExpression> TExpression::Duplicate(TQXBase* base) const {
  TQXBPtr<TExpression> copy = QXBObjCast<TExpression>(ClassType().Create(base));
  CopyTo(*copy);
  copy->Insert();
  return copy;
}

TObjId TExpression::CopyExpressionId(TQXBase* base, TObjId id) {
  if (IsNilObjId(id)) return NilObjId;
  if (shareExpressions) return id;
  TQXBPtr<TExpression> tree = LoadExpression(base, id);
  if (!tree) return NilObjId;
  TQXBPtr<TExpression> copy = tree->Duplicate(base);
  return copy->Id();
}

void TExpression::DeleteExpression(TQXBase* base, TObjId id) {
  TCheckOnLoadScope scope(false);
  TQXBPtr<TExpression> tree = LoadExpression(base, id);
  if (tree) tree->Delete();
}

}  // namespace core

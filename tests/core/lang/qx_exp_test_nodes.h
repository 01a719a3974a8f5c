// Hand-built expression nodes and a base fixture for the tests of expression trees, type
// definitions and the variable processor: real node classes made without the parser, and a node of
// a given type for the type rules.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_typedef.h"
#include "core/lang/qx_vt.h"
#include "core/store/qxbclass.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/platform/test_support.h"

namespace qxtest {

using core::TExpression;
using core::TExpType;
using core::TObjId;
using core::TQXBase;
using core::TQXBObj;
using core::TQXBObjClass;
using core::TQXBPtr;

// Nodes in order, as the operands of MakeOp or the arguments of MakeCall.
template <class... T>
std::vector<TQXBPtr<TExpression>> List(T&&... args) {
  std::vector<TQXBPtr<TExpression>> v;
  (v.push_back(std::forward<T>(args)), ...);
  return v;
}

// The message of the exception `f` raises; "no error" when it raises none.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Real nodes made by hand, for tests that build trees without the parser.
inline TQXBPtr<core::TLiteral> MakeLiteral(TQXBase* base, TExpType kind, std::string text) {
  auto lit = core::MakeQXBObj<core::TLiteral>(base);
  lit->SetValue(kind, std::move(text));
  return lit;
}

// An operator node; `op` is the operator's spelling '+', '-', '*' or '/', and `operands` its
// left and right operand (an empty left operand for a unary sign).
inline TQXBPtr<core::TOpResult> MakeOp(TQXBase* base, char op,
                                       std::vector<TQXBPtr<TExpression>> operands) {
  auto node = core::MakeQXBObj<core::TOpResult>(base);
  node->SetOperation(op == '+'   ? core::kOpAdd
                     : op == '-' ? core::kOpSubtract
                     : op == '*' ? core::kOpMultiply
                                 : core::kOpDivide);
  node->SetLeft(std::move(operands.at(0)));
  node->SetRight(std::move(operands.at(1)));
  return node;
}

inline TQXBPtr<core::TVarRef> MakeVarRef(TQXBase* base, TQXBObj* variable) {
  auto ref = core::MakeQXBObj<core::TVarRef>(base);
  ref->SetVariable(variable);
  return ref;
}

// A call of built-in `number`.
inline TQXBPtr<core::TFunCall> MakeCall(TQXBase* base, std::int32_t number,
                                        std::vector<TQXBPtr<TExpression>> args) {
  auto call = core::MakeQXBObj<core::TFunCall>(base);
  call->SetFunction(number, nullptr, std::move(args));
  return call;
}

// A node of a given type and definition, standing for any expression in the type rules; it has no
// record.
class TTypedNode : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TTypedNode(TQXBase* base) : TExpression(base) {}

  TExpType ResultType() const override { return type; }
  core::TTypeDefPtr ResultTypeDef() const override {
    if (!typeDef) return {};
    auto copy = core::MakeQXBObj<core::TTypeDef>(nullptr);
    typeDef->CopyTo(*copy);
    return copy;
  }

  TExpType type = TExpType::nullET;  // ResultType
  TQXBPtr<core::TTypeDef> typeDef;   // ResultTypeDef's source (copied), may be empty
};
inline const TQXBObjClass TTypedNode::kClass{"TTypedNode", &TExpression::kClass,
                                             &core::NewQXBInstance<TTypedNode>};

// Collects what LoadExpression reports for one test.
class TLoadReports {
 public:
  TLoadReports() {
    previous_ =
        TExpression::SetLoadDiagnostic([this](TQXBase*, TObjId id, const std::string& reason) {
          reports.push_back(core::ObjIdToText(id) + " " + reason);
        });
  }
  ~TLoadReports() { TExpression::SetLoadDiagnostic(std::move(previous_)); }
  TLoadReports(const TLoadReports&) = delete;
  TLoadReports& operator=(const TLoadReports&) = delete;

  std::vector<std::string> reports;  // "(p,c) reason", in order

 private:
  core::TExpLoadDiagnostic previous_;
};

// A fresh base in a private folder, open for the test.
class ExpBaseTest : public FreshBaseTest<> {
 protected:
  ExpBaseTest() : FreshBaseTest("exp.qxb") {}

  // The stored record type of `id` (mark bits masked off).
  std::uint8_t TypeOf(TObjId id) { return base_.GetObjType(id) & 0x1F; }
  // The data of the type-15 record `id` without its kind byte, and the kind byte.
  std::vector<std::uint8_t> MemoBytes(TObjId id) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(base_.GetObjLength(id)));
    base_.ReadObj(id, core::otAMemo, 0, buf.data(), static_cast<std::int32_t>(buf.size()));
    return buf;
  }
  TObjId NewString(const std::string& text) {
    auto s = core::MakeQXBObj<core::TqxbString>(&base_);
    s->Value = text;
    s->Insert();
    return s->Id();
  }

  TLoadReports loadReports_;
};

}  // namespace qxtest

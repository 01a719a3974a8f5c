// Check reports and the form of check functions: one node per failing element, children per
// faulty part in order, the message of a fault that ended the check, and never an exception.
#include "model/report/ide_type.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace qxtest {
namespace {

using model::RunCheck;
using model::TErrorInfo;
using model::TErrorList;

TEST(ErrorInfo, ChildrenKeepTheirOrderAndGoWithTheirNode) {
  auto node = std::make_unique<TErrorInfo>(1, "");
  // AddChild returns the new child, not the parent. Chained calls therefore go deeper: 4 lands
  // under 2, and 5 under 4.
  TErrorInfo* a = node->AddChild(2, "first");
  node->AddChild(3, "second");
  a->AddChild(4, "below")->AddChild(5, "deeper");
  ASSERT_EQ(node->Children.size(), 2u);
  EXPECT_EQ(node->Children[0]->Msg, "first");
  EXPECT_EQ(node->Children[1]->ObjId, 3u);
  EXPECT_EQ(a->Children[0]->Children[0]->Msg, "deeper");
  node.reset();  // frees the whole subtree (the leak checker of the sanitizer run watches)
}

// An empty message drops the separator too, so a node that just groups its children reads as the
// plain element name.
TEST(ErrorInfo, TheErrorsWindowLine) {
  EXPECT_EQ(model::ErrorLine("parameter k", TErrorInfo(1, "Invalid value")),
            "parameter k  -- Invalid value");
  EXPECT_EQ(model::ErrorLine("class Motor", TErrorInfo(1, "")), "class Motor");
}

TEST(CheckFunction, NoFaultLeavesTheReportAlone) {
  TErrorList errors;
  EXPECT_TRUE(RunCheck(7, errors, [](TErrorInfo&) { return true; }));
  EXPECT_TRUE(errors.empty());
}

TEST(CheckFunction, FaultsOfPartsBecomeChildrenOfOneNode) {
  TErrorList errors;
  // RunCheck hands the function a node for element 7 and adds it to the list when the function
  // returns false. Its own message stays empty because the faults stand on the children.
  const bool ok = RunCheck(7, errors, [](TErrorInfo& node) {
    node.AddChild(8, "bad a");
    node.AddChild(9, "bad b");
    return false;
  });
  EXPECT_FALSE(ok);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->ObjId, 7u);
  EXPECT_EQ(errors[0]->Msg, "");
  ASSERT_EQ(errors[0]->Children.size(), 2u);
  EXPECT_EQ(errors[0]->Children[0]->Msg, "bad a");
  EXPECT_EQ(errors[0]->Children[1]->Msg, "bad b");
}

TEST(CheckFunction, AFatalFaultAfterAPartFaultStandsOnTheNode) {
  TErrorList errors;
  // The return type is spelled out because the body has no return statement and would otherwise be
  // deduced as void.
  EXPECT_FALSE(RunCheck(7, errors, [](TErrorInfo& node) -> bool {
    node.AddChild(8, "bad part");
    throw model::TAlgException("Invalid statement");
  }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->Msg, "Invalid statement");
  ASSERT_EQ(errors[0]->Children.size(), 1u);
  EXPECT_EQ(errors[0]->Children[0]->Msg, "bad part");
}

TEST(CheckFunction, OtherExceptionsTakeTheGeneralTextWhenThereIsOne) {
  TErrorList errors;
  const auto damaged = [](TErrorInfo&) -> bool { throw std::runtime_error("Error number: 76"); };
  // The same exception is reported in two ways: a general text, when given, replaces the
  // exception's own, and without one the text of what() is used.
  EXPECT_FALSE(RunCheck(1, errors, damaged, "Invalid device instance"));
  EXPECT_FALSE(RunCheck(2, errors, damaged));
  // An int carries no text, so the report falls back to a fixed message.
  EXPECT_FALSE(RunCheck(3, errors, [](TErrorInfo&) -> bool { throw 42; }));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0]->Msg, "Invalid device instance");
  EXPECT_EQ(errors[1]->Msg, "Error number: 76");
  EXPECT_EQ(errors[2]->Msg, "Unknown error");
}

TEST(CheckFunction, APartsOwnCheckLandsUnderTheElement) {
  TErrorList errors;
  EXPECT_FALSE(RunCheck(1, errors, [](TErrorInfo& node) {
    // A node's Children serve as the error list of the nested check, which is how the report of
    // part 2 comes to lie under element 1.
    bool ok = RunCheck(2, node.Children, [](TErrorInfo& part) {
      part.AddChild(3, "bad");
      return false;
    });
    // The call stands to the left of && so that part 4 is still checked after part 2 has failed;
    // the other order would skip it.
    ok = RunCheck(4, node.Children, [](TErrorInfo&) { return true; }) && ok;
    return ok;
  }));
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_EQ(errors[0]->Children.size(), 1u);
  EXPECT_EQ(errors[0]->Children[0]->ObjId, 2u);
  EXPECT_EQ(errors[0]->Children[0]->Children[0]->Msg, "bad");
}

TEST(ModelExceptions, OneHandlerCatchesEveryKind) {
  // The unary plus turns each lambda into a plain function pointer. Without it the lambdas would
  // have different types and could not share one initializer list.
  const auto kinds = {
      +[] { throw model::TideException("a"); }, +[] { throw model::TAlgException("b"); },
      +[] { throw model::TEqException("c"); }, +[] { throw model::TideDevInstExc("d"); },
      +[] { throw model::TideLinkExc("e"); }};
  std::string texts;
  for (auto raise : kinds) {
    try {
      raise();
    } catch (const model::TideException& e) {
      texts += e.what();
    }
  }
  // All five letters in order show that each kind reached the handler for the base type with its
  // text intact.
  EXPECT_EQ(texts, "abcde");
  EXPECT_THROW(throw model::TEqException("x"), model::TEqException);
}

}  // namespace
}  // namespace qxtest

// The compiler's message table and the three forms of raising a message.
#include "compiler/frame/qxlc_messages.h"

#include <gtest/gtest.h>

namespace qxtest {
namespace {

using namespace compiler;

TEST(QxlcMessages, TextsAndForms) {
  EXPECT_EQ(CompilerMessage(2), "\"is\"");
  EXPECT_EQ(CompilerMessage(2).size(), 4u);
  EXPECT_EQ(CompilerMessage(8), "Press \"\"Retry\"\" to compile again");
  EXPECT_EQ(CompilerMessage(9), "Indentifier redeclared");
  EXPECT_EQ(CompilerMessage(34),
            "Number of the unrestriked variables is less than number of the algebraic equations");
  EXPECT_EQ(CompilerMessage(41), "Invalid superclass");
  EXPECT_EQ(CompilerMessage(0), "");
  EXPECT_EQ(CompilerMessage(42), "");
  for (int n = 1; n <= kMessageCount; ++n) EXPECT_FALSE(CompilerMessage(n).empty()) << n;
  EXPECT_EQ(ExpectedMessage(40), "Project name must be an identifier or a string literal expected");
  EXPECT_EQ(NameMessage(9, ""), "Indentifier redeclared: \"\"");
  EXPECT_EQ(NameMessage(36, "SysLib"), "Class library not found: \"SysLib\"");
}

TEST(QxlcMessages, RaisersThrowTheFinishedText) {
  struct TCase {
    void (*raise)();
    const char* text;
  };
  const TCase cases[] = {
      {[] { Error(1); }, "Invalid project description"},
      {[] { ErrorExpected(18); }, "\"project\" expected"},
      {[] { ErrorName(10, "x"); }, "Undeclared identifier: \"x\""},
  };
  for (const TCase& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised for " << c.text;
    } catch (const qxlcException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

}  // namespace
}  // namespace qxtest

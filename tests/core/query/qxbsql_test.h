// Test support for the query processor: a library base built by BuildLibrary (qxbdict_fixture.h)
// and helpers that run a query on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/query/qxbsql.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/core/store/qxbdict_fixture.h"
#include "tests/platform/test_support.h"

namespace qxtest {

using core::TqxbSQLprocessor;
using core::TSqlError;

class SqlTest : public FreshBaseTest<TTestModelBase> {
 protected:
  SqlTest() : FreshBaseTest("cl.qxb") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshBaseTest::SetUp());
    lib_ = qxtest::BuildLibrary(base_);
  }

  // The ids the query selects, with ANY as the default when `all` is false.
  std::vector<TObjId> Select(const std::string& query, bool all = true,
                             TQXBObj* context = nullptr) {
    TqxbSQLprocessor processor(&base_);
    processor.AllDefault = all;
    std::vector<TObjId> ids;
    for (const TQXBPtr<TQXBObj>& obj : processor.Execute(context, query)) {
      EXPECT_TRUE(obj);
      EXPECT_EQ(obj->Base(), &base_);
      ids.push_back(obj->Id());
    }
    return ids;
  }
  // The message of the error the query raises; "" when it raises none.
  std::string ErrorOf(const std::string& query) {
    try {
      Select(query);
    } catch (const TSqlError& e) {
      return e.what();
    }
    return "";
  }
  TQXBPtr<TQXBObj> Object(TObjId id) { return base_.ObjectAt(id); }

  TLibrary lib_{};
};

using Ids = std::vector<TObjId>;

}  // namespace qxtest

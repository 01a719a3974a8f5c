// Two threads, each a user of one base, make random changes to their own objects with temporary
// levels, undo steps and locked groups, while both keep copies of the base from time to time. Each
// checks every read against its model; at the end the base and the copies are whole. Run under
// ThreadSanitizer by ./test.sh --tsan.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "kernel/qxbkernc.h"
#include "tests/kernel/kernl_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::TRandomClient;

constexpr int kSteps = 2000;  // per thread

// Locked groups, and a copy of the base every `keepEvery` steps.
TRandomClient::TOptions Options(int keepEvery, const std::string& keepFile) {
  TRandomClient::TOptions options;
  options.lock = true;
  options.keepEvery = keepEvery;
  options.keepFile = keepFile;
  return options;
}

TEST(KernelStress, TwoThreadsOnOneBaseKeepTheirObjectsAndTheBaseWhole) {
  qxtest::TTempDir dir;
  qxtest::TKernelBase base(dir.File("stress.qxb"));
  const std::int32_t b = base.Base();
  const std::int32_t users[2] = {base.User(), base.Open()};
  ASSERT_GE(b, 0);
  ASSERT_GE(users[1], 0);
  const std::string copies[2] = {dir.File("copy0.qxb"), dir.File("copy1.qxb")};
  TRandomClient clients[2] = {
      TRandomClient(b, users[0], 11, Options(50, copies[0])),
      TRandomClient(b, users[1], 22, Options(70, copies[1])),
  };
  std::future<void> runs[2];
  for (int t = 0; t < 2; ++t) {
    runs[t] = std::async(std::launch::async, [&client = clients[t]] {
      for (int i = 0; i < kSteps && client.Step(); ++i) {
      }
      client.Finish();
    });
  }
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(runs[t].wait_for(std::chrono::minutes(5)), std::future_status::ready);
    runs[t].get();
    EXPECT_EQ(clients[t].Failure(), "") << "thread " << t;
  }
  ASSERT_TRUE(SaveQXBase(b, users[0]));
  base.Close(users[0]);
  base.Close(users[1]);

  // The saved base: whole, with each thread's objects as its model has them.
  TQXB_ph check(dir.File("stress.qxb"), DefaultKernelMode);
  ASSERT_TRUE(check.OpenFile());
  EXPECT_TRUE(check.CheckInvariants());
  for (const TRandomClient& client : clients) {
    EXPECT_FALSE(client.Model().File().empty());
    for (const auto& [name, data] : client.Model().File()) {
      qxtest::Bytes back(data.size() + 1, 0);
      ASSERT_TRUE(check.ReadObj(-1, client.IdOf(name), qxtest::kType, 0, back.data(),
                                static_cast<std::int32_t>(back.size())));
      back.pop_back();
      EXPECT_EQ(back, data) << "object " << name;
    }
  }
  // The copies, each taken whole under the base's critical section.
  for (const std::string& copy : copies) {
    TQXB_ph kept(copy, DefaultKernelMode);
    ASSERT_TRUE(kept.OpenFile()) << copy;
    EXPECT_TRUE(kept.CheckInvariants()) << copy;
  }
}

}  // namespace

// The copy tool's engine on fixture bases: the whole copy proved equal by the content comparer,
// cancel at every turn of the loop, bad arguments, damaged sources, and field conversions.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/tools/content_compare.h"
#include "tools/storecopy/copyw.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using tools::TCopyJob;
using tools::TExitCode;

class StoreCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.File("src.qxb");
    dst_ = dir_.File("dst.qxb");
    ASSERT_NO_FATAL_FAILURE(BuildSourceBase(src_));
    ASSERT_NO_FATAL_FAILURE(BuildDestBase(dst_));
  }
  std::vector<std::string> Args() const { return {"/1" + src_, "/2" + dst_}; }
  TExitCode Copy(TFakeUi& ui, const std::vector<std::string>& args, std::string& status) {
    std::istringstream in;
    TCopyJob job(ui, in);
    if (ui.onPump) {
      auto inner = ui.onPump;
      ui.onPump = [&job, inner](int n) {
        inner(n);
        if (n < 0) job.RequestCancel();
      };
    }
    cancelJob_ = &job;
    if (job.Start(args) == TCopyJob::TState::Ready) job.Run();
    status = job.Status();
    cancelJob_ = nullptr;
    return job.ExitCode();
  }
  void ExpectNoWorkFiles() {
    EXPECT_FALSE(fs::exists(dir_.File("dst.tmp")));
    EXPECT_FALSE(fs::exists(dst_ + ".new"));
  }
  // The destination proved equal to the source over its global objects.
  void ExpectCopyEqual() {
    tools::TToolBase s, d;
    ASSERT_TRUE(s.StartWork(src_, ""));
    ASSERT_TRUE(d.StartWork(dst_, ""));
    TContentComparer cmp(s, d);
    for (const char* g : {"Main", "Items", "Point", "__EXOL"}) cmp.Global(g);
    EXPECT_TRUE(cmp.Diffs().empty()) << ::testing::PrintToString(cmp.Diffs());
    EXPECT_GT(cmp.Mapped(), 20u);
    s.EndWork(false);
    d.EndWork(false);
  }

  TTempDir dir_;
  std::string src_, dst_;
  TCopyJob* cancelJob_ = nullptr;
};

TEST_F(StoreCopyTest, EveryFieldKindIsCopiedAndTheContentIsEqualUnderTheRemap) {
  const std::vector<char> sourceBefore = FileBytes(src_);
  TFakeUi ui;
  std::string status;
  EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Success) << status;
  EXPECT_EQ(status, "Successful copying");
  EXPECT_EQ(ui.asked, std::vector<std::string>{"Class TGone - no analogue"});
  ExpectNoWorkFiles();
  ExpectCopyEqual();
  EXPECT_EQ(FileBytes(src_), sourceBefore) << "the source is only read";
  // The phases in order.
  std::vector<std::string> phases;
  for (const std::string& s : ui.statuses) {
    if (!s.empty()) phases.push_back(s);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"Data structures comparing", "Global objects copying",
                                              "Applied objects copying", "References correction",
                                              "Destination dara base saving", "Successful copying"}));
}

TEST_F(StoreCopyTest, NoInTheComparisonStopsAndLeavesTheDestination) {
  const std::vector<char> before = FileBytes(dst_);
  TFakeUi ui;
  ui.answerContinue = false;
  std::string status;
  EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Error);
  EXPECT_EQ(status, "Copying terminated by user");
  EXPECT_EQ(FileBytes(dst_), before);
  ExpectNoWorkFiles();
}

TEST_F(StoreCopyTest, CancelAtEachTurnOfTheLoopLeavesTheDestinationIntact) {
  const std::vector<char> before = FileBytes(dst_);
  TFakeUi counter;
  std::string status;
  ASSERT_EQ(Copy(counter, Args(), status), TExitCode::Success);
  const int turns = counter.pumps;
  ASSERT_GT(turns, 5);
  for (int k = 1; k <= turns; ++k) {
    ASSERT_NO_FATAL_FAILURE(BuildDestBase(dst_));
    const std::vector<char> fresh = FileBytes(dst_);
    TFakeUi ui;
    ui.onPump = [this, k](int n) {
      if (n == k && cancelJob_) cancelJob_->RequestCancel();
    };
    const TExitCode code = Copy(ui, Args(), status);
    if (k < turns) {
      EXPECT_EQ(code, TExitCode::Error) << "turn " << k;
      EXPECT_EQ(status, "Copying terminated by user") << "turn " << k;
      EXPECT_EQ(FileBytes(dst_), fresh) << "turn " << k;
    } else {
      // Pressed after the last step: the copy completed.
      EXPECT_EQ(code, TExitCode::Cancelled);
      ExpectCopyEqual();
    }
    ExpectNoWorkFiles();
  }
  (void)before;
}

TEST_F(StoreCopyTest, BadArguments) {
  struct TCase {
    std::vector<std::string> args;
    std::string status;
  };
  const std::vector<TCase> cases = {
      {{"/2" + dst_}, "Invalid path to source data base"},
      {{"/1" + src_}, "Invalid path to destination data base"},
      {{"/1" + src_, "/2" + dir_.File("missing.qxb")}, "Invalid path to destination data base"},
      {{"/1" + dir_.File("missing.qxb"), "/2" + dst_}, "Invalid path to source data base"},
      {{"/1" + src_, "/2" + dst_, "x"}, "Invalid parameter: x"},
  };
  const std::vector<char> before = FileBytes(dst_);
  for (const TCase& c : cases) {
    TFakeUi ui;
    std::string status;
    EXPECT_EQ(Copy(ui, c.args, status), TExitCode::Error);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(FileBytes(dst_), before);
    ExpectNoWorkFiles();
  }
}

TEST_F(StoreCopyTest, AWrongPrefixIsReportedAndTheArgumentStillRead) {
  TFakeUi ui;
  const tools::TCopyArgs a = tools::ParseCopyArgs({"x1" + src_, "-H", "/h", "/C", "/Sabc"}, ui);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Invalid parameter"});
  EXPECT_EQ(a.SourcePath, src_);
  EXPECT_TRUE(a.AutoClose);
  EXPECT_TRUE(a.ResetMarks);
  EXPECT_EQ(a.Caller, "abc");
}

TEST(StoreCopyCommandLine, QuotesAndBlanks) {
  EXPECT_EQ(tools::SplitCommandLine("storecopy /1\"a b.qxb\"  /2c\"d e\"f"),
            (std::vector<std::string>{"storecopy", "/1a b.qxb", "", "/2cd ef"}));
}

TEST_F(StoreCopyTest, DamagedSourcesFailWithAClearMessageAndLeaveTheDestination) {
  const std::vector<char> before = FileBytes(dst_);
  {  // a truncated file
    std::vector<char> bytes = FileBytes(src_);
    std::ofstream(src_, std::ios::binary | std::ios::trunc).write(bytes.data(), 1000);
    TFakeUi ui;
    std::string status;
    EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Error);
    EXPECT_EQ(status, "Error on opening of the source data base");
  }
  {  // no dictionary
    core::TQXBase b;
    ASSERT_TRUE(b.CreateBase(src_, "", 2));
    TFakeUi ui;
    std::string status;
    EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Error);
    EXPECT_EQ(status, "Invalid internal structure of the source DB");
  }
  EXPECT_EQ(FileBytes(dst_), before);
  ExpectNoWorkFiles();
}

TEST_F(StoreCopyTest, ACodedSourceAsksForItsKeyWordAndCancelStops) {
  {
    core::TQXBase b;
    b.SetKeyWord("secret");
    ASSERT_TRUE(b.CreateBase(src_, "", 2));
  }
  TFakeUi ui;
  ui.keyAnswer = {2, ""};
  std::string status;
  EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Error);
  EXPECT_EQ(status, "Copying terminated by user");
  EXPECT_EQ(ui.keyCaptions, std::vector<std::string>{src_});
  TFakeUi withKey;
  EXPECT_EQ(Copy(withKey, {"/1" + src_, "/2" + dst_, "/Ksecret"}, status), TExitCode::Error);
  EXPECT_TRUE(withKey.keyCaptions.empty());
}

}  // namespace
}  // namespace qxtest

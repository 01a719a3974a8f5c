// The copy tool's engine on fixture bases: the whole copy proved equal by the content comparer,
// cancel at every turn of the loop, bad arguments, damaged sources, and field conversions.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/store/qxbtypes.h"
#include "tests/tools/content_compare.h"
#include "tests/tools/program_run.h"
#include "tools/storecopy/copyw.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using tools::TCopyJob;
using tools::TExitCode;

// The tests run a copy job inside the test process, with TFakeUi standing for the user. The usual
// path is to take the bytes of dst_, call Copy, and then check the exit code, the status line, the
// destination and the work files. A refused or stopped copy is checked by comparing bytes, a
// finished one by ExpectCopyEqual. The keyword functions are virtual, so a derived fixture gets
// the same checks on coded bases.
class StoreCopyTest : public TCopyPairTest {
 protected:
  std::vector<std::string> Args() const { return {"/1" + src_, "/2" + dst_}; }
  // Run is called only when Start returns Ready; after a refusal the status and exit code are
  // those Start left behind. The input stream is empty, so whatever answers a test needs come from
  // `ui`.
  TExitCode Copy(TFakeUi& ui, const std::vector<std::string>& args, std::string& status) {
    std::istringstream in;
    TCopyJob job(ui, in);
    // The test's callback is copied into `inner` before onPump is replaced; a wrapper calling
    // ui.onPump itself would recurse without end. It refers to the job of this call, so a ui with
    // an onPump serves one Copy and each further run needs a new one.
    if (ui.onPump) {
      auto inner = ui.onPump;
      ui.onPump = [&job, inner](int n) {
        inner(n);
        // Turn numbers from 1 up pass through to the test's callback; a negative one also cancels
        // the job.
        if (n < 0) job.RequestCancel();
      };
    }
    // Set before Start, so that a callback fired during Start or Run can reach the job, and
    // cleared before the return, because the job ends with this call.
    cancelJob_ = &job;
    if (job.Start(args) == TCopyJob::TState::Ready) job.Run();
    status = job.Status();
    cancelJob_ = nullptr;
    return job.ExitCode();
  }
  // The two names are formed differently: for dst.qxb the first replaces the extension (dst.tmp),
  // the second is appended to the whole name (dst.qxb.new).
  void ExpectNoWorkFiles() {
    EXPECT_FALSE(fs::exists(dir_.File("dst.tmp")));
    EXPECT_FALSE(fs::exists(dst_ + ".new"));
  }
  // The destination proved equal to the source over its global objects.
  void ExpectCopyEqual() {
    tools::TToolBase s, d;
    // Each base is opened with its own keyword, so coded strings are compared by their text and
    // not by their stored bytes. An ASSERT failing here leaves this helper, not the test that
    // called it.
    ASSERT_TRUE(s.StartWork(src_, SourceKeyWord()));
    ASSERT_TRUE(d.StartWork(dst_, DestKeyWord()));
    TContentComparer cmp(s, d);
    for (const char* g : {"Main", "Items", "Point", "__EXOL"}) cmp.Global(g);
    EXPECT_TRUE(cmp.Diffs().empty()) << ::testing::PrintToString(cmp.Diffs());
    // An empty list of differences would also come from a comparison that reached next to nothing;
    // the lower bound rules that out.
    EXPECT_GT(cmp.Mapped(), 20u);
    s.EndWork(false);
    d.EndWork(false);
  }

  // Not owned: it points to the local job of a running Copy and is null at other times, so
  // callbacks test it before use.
  TCopyJob* cancelJob_ = nullptr;
};

TEST_F(StoreCopyTest, EveryFieldKindIsCopiedAndTheContentIsEqualUnderTheRemap) {
  const std::vector<char> sourceBefore = FileBytes(src_);
  TFakeUi ui;
  std::string status;
  EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Success) << status;
  EXPECT_EQ(status, "Successful copying");
  // The one question is about the class that the destination lacks. TFakeUi lets the copy go on
  // unless a test sets answerContinue to false.
  EXPECT_EQ(ui.asked, std::vector<std::string>{"Class TGone - no analogue"});
  ExpectNoWorkFiles();
  ExpectCopyEqual();
  EXPECT_EQ(FileBytes(src_), sourceBefore) << "the source is only read";
  // The phases in order.
  std::vector<std::string> phases;
  // Empty statuses are skipped; the others must come in exactly this order and wording, so a new
  // phase or a changed text in the tool has to be entered here as well.
  for (const std::string& s : ui.statuses) {
    if (!s.empty()) phases.push_back(s);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"Data structures comparing", "Global objects copying",
                                              "Applied objects copying", "References correction",
                                              "Destination dara base saving", "Successful copying"}));
}

// A source whose strings are coded: read with its keyword, written plain into the destination.
class StoreCopyCodedTest : public StoreCopyTest {
 protected:
  // ExpectCopyEqual opens the source through this override too, so the keyword is stated once for
  // the fixture's checks.
  std::string SourceKeyWord() const override { return "Secret key"; }
};

TEST_F(StoreCopyCodedTest, TheKeyWordFromTheArgumentDecodesEveryString) {
  TFakeUi ui;
  std::string status;
  EXPECT_EQ(Copy(ui, {"/1" + src_, "/2" + dst_, "/KSecret key"}, status), TExitCode::Success) << status;
  // With the keyword given by /K the dialog must not be shown; a recorded caption would mean the
  // user was asked all the same.
  EXPECT_TRUE(ui.keyCaptions.empty());
  ExpectCopyEqual();
}

// A wrong keyword of the source is named as such, before any comparison shows garbled names.
TEST_F(StoreCopyCodedTest, AWrongKeyWordOfTheSourceIsNamed) {
  const std::vector<char> before = FileBytes(dst_);
  // "Secret" is the beginning of the true keyword "Secret key": a check that accepted a matching
  // prefix would pass "wrong" but fail on this one.
  for (const char* key : {"/Kwrong", "/KSecret"}) {
    SCOPED_TRACE(key);
    TFakeUi ui;
    std::string status;
    EXPECT_EQ(Copy(ui, {"/1" + src_, "/2" + dst_, key}, status), TExitCode::Error);
    EXPECT_EQ(status, tools::kMsgSourceKeyWord);
    // No question was asked, which shows that the refusal comes before the structures are
    // compared.
    EXPECT_EQ(ui.askCount, 0);
    EXPECT_EQ(FileBytes(dst_), before);
    ExpectNoWorkFiles();
  }
}

TEST_F(StoreCopyCodedTest, TheKeyWordFromTheDialog) {
  TFakeUi ui;
  // The first value is the dialog's result: 1 hands over the keyword, while 2, used in the cancel
  // test further down, ends the copy as the user's stop.
  ui.keyAnswer = {1, "Secret key"};
  std::string status;
  EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Success) << status;
  // Equality with a list of one entry checks two things: the dialog came once, and it named the
  // source file.
  EXPECT_EQ(ui.keyCaptions, std::vector<std::string>{src_});
  ExpectCopyEqual();
}

// Both bases coded, with different keywords.
class StoreCopyBothCodedTest : public StoreCopyCodedTest {
 protected:
  // The source keeps "Secret key" from the parent fixture, so the two bases never share a keyword.
  std::string DestKeyWord() const override { return "other"; }
};

TEST_F(StoreCopyBothCodedTest, AWrongKeyWordOfTheDestinationIsNamed) {
  const std::vector<char> before = FileBytes(dst_);
  TFakeUi ui;
  std::string status;
  // The source's keyword is right here, so the refusal can come only from /W, the destination's.
  EXPECT_EQ(Copy(ui, {"/1" + src_, "/2" + dst_, "/KSecret key", "/Wwrong"}, status),
            TExitCode::Error);
  EXPECT_EQ(status, tools::kMsgDestKeyWord);
  EXPECT_EQ(ui.askCount, 0);
  EXPECT_EQ(FileBytes(dst_), before);
  ExpectNoWorkFiles();
}

TEST_F(StoreCopyBothCodedTest, StringsAreRecodedWithTheDestinationKeyWord) {
  TFakeUi ui;
  std::string status;
  EXPECT_EQ(Copy(ui, {"/1" + src_, "/2" + dst_, "/KSecret key", "/Wother"}, status),
            TExitCode::Success)
      << status;
  // A string carried over in its coded form would read as garbage under the destination's keyword
  // and show up as a difference.
  ExpectCopyEqual();
}

// What the destination held before the copy keeps its ids: only what the copy wrote is translated.
TEST_F(StoreCopyTest, TheDestinationsOwnObjectsAndListItemsAreLeftAlone) {
  core::TObjId own1 = 0, own2 = 0, text = 0;
  {
    core::TQXBase b;
    ASSERT_TRUE(b.StartWork(dst_, ""));
    // own2 is made first because own1 stores its id. That id belongs to the destination: if the
    // copy's correction of references also ran over old records, it could take it for a source id
    // and replace it.
    own2 = PointObj(b, 4, 7, 8, 0);
    own1 = PointObj(b, 4, 5, 6, own2);
    b.RegisterGlobalObject("Extra", own1);
    core::TObjId items = 0;
    ASSERT_TRUE(b.FindGlobalObject("Items", items));
    text = ShortString(b, "template item");
    core::TQXBPtr<core::TqxbList> list = core::MakeQXBObj<core::TqxbList>(&b);
    list->SetId(items);
    list->Load();
    core::TQXBPtr<core::TQXBObj> item = core::MakeQXBObj<core::TQXBObj>(&b);
    item->SetId(text);
    // The item goes into a list that the copy will extend, so the test covers an old list gaining
    // new items as well as an old record.
    list->AddLastItem(*item);
    ASSERT_TRUE(b.EndWork(true));
  }
  TFakeUi ui;
  std::string status;
  ASSERT_EQ(Copy(ui, Args(), status), TExitCode::Success) << status;
  core::TQXBase b;
  ASSERT_TRUE(b.StartWork(dst_, ""));
  std::vector<std::uint8_t> rec(20);
  b.ReadObj(own1, core::otUserObject, 4, rec.data(), 20);
  // Bytes 16 to 19 of the 20-byte record hold the reference given to PointObj as its last
  // argument.
  EXPECT_EQ(GetU32(&rec[16]), own2);
  core::TObjId items = 0;
  ASSERT_TRUE(b.FindGlobalObject("Items", items));
  core::TQXBPtr<core::TqxbList> list = core::MakeQXBObj<core::TqxbList>(&b);
  list->SetId(items);
  list->Load();
  ASSERT_EQ(list->Count(), 4);  // the template's item, then the three copied (TGone's dropped)
  // Positions count from 1. The template's item must still be first and keep its id, with the
  // copied items after it.
  list->Seek(1);
  EXPECT_EQ(list->CurrentItemId(), text);
  b.EndWork(false);
}

TEST_F(StoreCopyTest, NoInTheComparisonStopsAndLeavesTheDestination) {
  const std::vector<char> before = FileBytes(dst_);
  TFakeUi ui;
  // This answers no to the question about the class without analogue; the status is the same as
  // for a cancel in the middle of the copy.
  ui.answerContinue = false;
  std::string status;
  EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Error);
  EXPECT_EQ(status, "Copying terminated by user");
  EXPECT_EQ(FileBytes(dst_), before);
  ExpectNoWorkFiles();
}

TEST_F(StoreCopyTest, CancelAtEachTurnOfTheLoopLeavesTheDestinationIntact) {
  TFakeUi counter;
  std::string status;
  // A first run without a cancel counts the turns. The loop below relies on later runs over the
  // same bases taking the same number.
  ASSERT_EQ(Copy(counter, Args(), status), TExitCode::Success);
  const int turns = counter.pumps;
  ASSERT_GT(turns, 5);
  for (int k = 1; k <= turns; ++k) {
    // Built anew each time, because the counting run filled the destination and a destination that
    // already holds a copy is refused. The source needs no rebuilding, as the copy only reads it.
    ASSERT_NO_FATAL_FAILURE(BuildDestBase(dst_));
    const std::vector<char> fresh = FileBytes(dst_);
    TFakeUi ui;
    ui.onPump = [this, k](int n) {
      // The job exists only inside Copy, so the callback reaches it through cancelJob_.
      if (n == k && cancelJob_) cancelJob_->RequestCancel();
    };
    const TExitCode code = Copy(ui, Args(), status);
    // With 8 turns, cancels at 1 to 7 must leave the file byte for byte as built. One at turn 8
    // comes too late to stop anything: the copy is complete, yet the exit code is Cancelled and
    // not Success.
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
}

TEST_F(StoreCopyTest, BadArguments) {
  struct TCase {
    std::vector<std::string> args;
    std::string status;
  };
  // An argument left out and a path to a file that is not there get the same message. Apart from
  // the last row, each case spoils one side, so the status must name that side.
  const std::vector<TCase> cases = {
      {{"/2" + dst_}, "Invalid path to source data base"},
      {{"/1" + src_}, "Invalid path to destination data base"},
      {{"/1" + src_, "/2" + dir_.File("missing.qxb")}, "Invalid path to destination data base"},
      {{"/1" + dir_.File("missing.qxb"), "/2" + dst_}, "Invalid path to source data base"},
      {{"/1" + src_, "/2" + dst_, "x"}, "Invalid parameter: x"},
  };
  // Taken once for the whole table: since no case may change the destination, none needs it
  // rebuilt.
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
  // The "x" stands where "/" or "-" belongs. It is reported, but the "1" after it still selects
  // the source path. The single error also shows that "-H", "/h", "/C" and "/Sabc" are accepted,
  // so both prefixes and both letter cases are valid.
  const tools::TCopyArgs a = tools::ParseCopyArgs({"x1" + src_, "-H", "/h", "/C", "/Sabc"}, ui);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Invalid parameter"});
  EXPECT_EQ(a.SourcePath, src_);
  EXPECT_TRUE(a.AutoClose);
  EXPECT_TRUE(a.ResetMarks);
  EXPECT_EQ(a.Caller, "abc");
}

TEST(StoreCopyCommandLine, PagesOfTheWorkingCopy) {
  // The room is one and a half times the source's pages, with halves rounded to the even number: 3
  // gives 4.5 and so 4, 5 gives 7.5 and so 8. An empty source still gets 1 page, and 50000, which
  // would give 75000, is held at 65535.
  for (auto [source, room] : std::vector<std::pair<int, int>>{{100, 150}, {3, 4}, {5, 8}, {0, 1}, {50000, 65535}}) {
    EXPECT_EQ(tools::DestPageRoom(source), room) << source;
  }
}

TEST(StoreCopyCommandLine, QuotesAndBlanks) {
  // Quotes keep blanks inside an argument and are dropped, even in the middle of one: /2c"d e"f
  // becomes "/2cd ef". Blanks are not merged, so two in a row leave an empty argument between
  // them.
  EXPECT_EQ(tools::SplitCommandLine("storecopy /1\"a b.qxb\"  /2c\"d e\"f"),
            (std::vector<std::string>{"storecopy", "/1a b.qxb", "", "/2cd ef"}));
}

// The system's own text of a failure stays first; the cause follows in words.
TEST(FailureTextTest, TheCauseFollowsTheSystemsOwnText) {
  // Each expected text begins with the input unchanged. The cell named in the cause is taken from
  // the message, as with (21,4). The last row has no known cause and must come back as it was.
  const std::pair<const char*, const char*> cases[] = {
      {"/x/p.qxb: qxb_Error 71 at (21,4)",
       "/x/p.qxb: qxb_Error 71 at (21,4): the record at (21,4) is damaged: its record type is not "
       "the one the record referring to it expects"},
      {"/x/p.qxb: qxb_Error 58 at (3,1310)",
       "/x/p.qxb: qxb_Error 58 at (3,1310): the record at (3,1310) is damaged: its chain is "
       "broken: "
       "a cell it leads to is no continuation cell"},
      {"ExtObjReading",
       "ExtObjReading: a record of the base refers to an external reference where it expects "
       "another kind of record; the base is damaged"},
      {"List index out of bounds (70000)",
       "List index out of bounds (70000): a record of the base refers to an id past the base's "
       "end; the base is damaged"},
      {"No object at (20,568)",
       "No object at (20,568): a record of the base refers to it, but no record lies there; the "
       "base is damaged, and a copy would lose what it held"},
      {"write error 27", "write error 27 (File too large)"},
      {"Range check error", "Range check error"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(tools::FailureText(std::runtime_error(text)), expected);
  }
}

// A kernel error of any number says the record's fault in the words every program uses.
TEST(FailureTextTest, EveryKernelErrorIsSaidInTheSharedWords) {
  // The expectation is built from KernelErrorWords itself, so a change to the shared words needs
  // no change here. A number without words gives null, and then nothing may be added to the text.
  for (int number = 50; number <= 90; ++number) {
    SCOPED_TRACE(number);
    const std::string text = "/x/p.qxb: qxb_Error " + std::to_string(number) + " at (3,4)";
    const char* words = core::KernelErrorWords(number);
    EXPECT_EQ(tools::FailureText(std::runtime_error(text)),
              words == nullptr ? text : text + ": the record at (3,4) is damaged: " + words);
  }
}

// The destination's working copy cannot be written (here a folder stands at its name): the
// message says so after the system's own text, and the destination is kept.
TEST_F(StoreCopyTest, AWorkingCopyThatCannotBeWrittenIsNamedWithItsCause) {
  // The folder is given a child because a folder that is not empty cannot be cleared away by a
  // plain remove, so the working copy's name stays blocked.
  fs::create_directories(dir_.File("dst.tmp/inside"));
  const std::vector<char> before = FileBytes(dst_);
  TFakeUi ui;
  std::string status;
  EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Error);
  // rfind with position 0 tests that the status begins with this text; the system's own reason
  // after it is left open.
  EXPECT_EQ(status.rfind("Error on opening of the destination data base: its working copy " +
                             dir_.File("dst.tmp") + " cannot be written: ",
                         0),
            0u)
      << status;
  // ExpectNoWorkFiles would fail here by design, since the test's own folder stands at dst.tmp.
  EXPECT_EQ(FileBytes(dst_), before);
}

TEST_F(StoreCopyTest, DamagedSourcesFailWithAClearMessageAndLeaveTheDestination) {
  const std::vector<char> before = FileBytes(dst_);
  {  // a truncated file
    // The bytes are read before the stream truncates the file. Its first 1000 are written back,
    // less than one page of 32768, so the size alone gives the damage away.
    std::vector<char> bytes = FileBytes(src_);
    std::ofstream(src_, std::ios::binary | std::ios::trunc).write(bytes.data(), 1000);
    TFakeUi ui;
    std::string status;
    EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Error);
    EXPECT_EQ(status,
              "Error on opening of the source data base: its size 1000 is no whole number "
              "of pages");
  }
  {  // no dictionary
    core::TQXBase b;
    // This replaces the truncated file of the block above with a well-formed base. A base just
    // created has no dictionary until one is built in it, so the failure comes later, at the root
    // cell.
    ASSERT_TRUE(b.CreateBase(src_, "", 2));
    TFakeUi ui;
    std::string status;
    EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Error);
    EXPECT_EQ(status,
              "Invalid internal structure of the source DB: its root cell (1,1) names no "
              "dictionary");
  }
  EXPECT_EQ(FileBytes(dst_), before);
  ExpectNoWorkFiles();
}

// Copied into itself, every list would come out doubled: the same file under any name is refused.
TEST_F(StoreCopyTest, TheSameFileAsSourceAndDestinationIsRefused) {
  fs::create_symlink(src_, dir_.File("link.qxb"));
  fs::create_hard_link(src_, dir_.File("hard.qxb"));
  // This path leaves the folder and comes back into it, so it differs as text from src_ but leads
  // to the same file.
  const std::string other = "../" + fs::path(dir_.Path()).filename().string() + "/src.qxb";
  const std::vector<char> before = FileBytes(src_);
  // The first three are spellings of one path, and the symbolic link can be resolved to it. The
  // hard link cannot: it is a second name of equal standing, so only the identity of the file
  // itself reveals it.
  for (const std::string& dest : {src_, dir_.File("./src.qxb"), dir_.File(other),
                                  dir_.File("link.qxb"), dir_.File("hard.qxb")}) {
    SCOPED_TRACE(dest);
    TFakeUi ui;
    std::string status;
    EXPECT_EQ(Copy(ui, {"/1" + src_, "/2" + dest}, status), TExitCode::Error);
    EXPECT_EQ(status, tools::kMsgSameBase);
    EXPECT_EQ(ui.askCount, 0);
    EXPECT_EQ(FileBytes(src_), before);
  }
  // A working copy of this destination would be called src.tmp; its absence shows that the refusal
  // came before any was made.
  EXPECT_FALSE(fs::exists(dir_.File("src.tmp")));
}

// A writer that crashed in the middle of a save into the destination: its undo file is applied
// before the destination is copied, and none stays beside the copy.
TEST_F(StoreCopyTest, ALeftoverUndoFileOfTheDestinationIsAppliedFirstAndNoneIsLeft) {
  // The state to return to must be read before the later change is saved, because LeaveUndoFile
  // needs it to make the undo file.
  const std::vector<char> saved = FileBytes(dst_);
  ASSERT_NO_FATAL_FAILURE(SaveLaterChange(dst_, DestKeyWord()));
  ASSERT_NO_FATAL_FAILURE(LeaveUndoFile(dst_, saved));
  TFakeUi ui;
  std::string status;
  ASSERT_EQ(Copy(ui, Args(), status), TExitCode::Success) << status;
  EXPECT_FALSE(fs::exists(dst_ + ".und"));
  ExpectNoWorkFiles();
  ExpectCopyEqual();
  core::TQXBase d;
  ASSERT_TRUE(d.StartWork(dst_, DestKeyWord()));
  core::TObjId later = core::NilObjId;
  // Had the undo file merely been deleted, "Later" would still be there; its absence proves the
  // rollback took place.
  EXPECT_FALSE(d.FindGlobalObject("Later", later)) << "the destination as it was last saved";
  d.EndWork(false);
}

// Another program tries to save into the destination while the copy runs: it is refused, never
// overwritten by the copy.
TEST_F(StoreCopyTest, AnotherWriterOfTheDestinationDuringTheCopyIsRefused) {
  const std::vector<char> before = FileBytes(dst_);
  // One attempt comes at the first turn and one further into the copy.
  for (int at : {1, 4}) {
    SCOPED_TRACE(at);
    // The first round leaves a copy in the destination, and the second would then be refused as
    // not fresh, so the original bytes are put back.
    std::ofstream(dst_, std::ios::binary | std::ios::trunc)
        .write(before.data(), static_cast<std::streamsize>(before.size()));
    // A value the writer is not expected to return: if it is still there after the copy, the turn
    // was never reached and the round tested nothing.
    int code = -2;
    TFakeUi ui;
    ui.onPump = [&](int n) {
      if (n == at) code = RunBaseWriter(dst_);
    };
    std::string status;
    EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Success) << status;
    ASSERT_NE(code, -2);
    // Code 0 means the writer saved, and then its change must survive the copy; otherwise it must
    // be 3, a refusal. What is ruled out is a save that succeeds and is then lost.
    if (code == 0) {
      EXPECT_TRUE(HasWriterChange(dst_)) << "a saved change was overwritten";
    } else {
      EXPECT_EQ(code, 3) << "the writer was neither refused nor saved";
    }
    ExpectCopyEqual();
  }
}

// A source this process may not write is held read-only: it is still copied.
TEST_F(StoreCopyTest, ASourceThatCannotBeWrittenIsStillCopied) {
  fs::permissions(src_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  TFakeUi ui;
  std::string status;
  // EXPECT and not ASSERT, so that the write permission is given back below even when the copy
  // fails.
  EXPECT_EQ(Copy(ui, Args(), status), TExitCode::Success) << status;
  fs::permissions(src_, fs::perms::owner_write, fs::perm_options::add);
  ExpectCopyEqual();
}

// A destination named through a symbolic link: the link stays, its target gets the copy.
TEST_F(StoreCopyTest, ALinkedDestinationKeepsItsLink) {
  const std::string target = dir_.File("target.qxb");
  // The real file moves away and a link takes its old name, so the copy is started with a path
  // that is only a link.
  fs::rename(dst_, target);
  fs::create_symlink(target, dst_);
  TFakeUi ui;
  std::string status;
  ASSERT_EQ(Copy(ui, Args(), status), TExitCode::Success) << status;
  // Renaming a finished copy onto dst_ would put a regular file in the link's place.
  EXPECT_TRUE(fs::is_symlink(dst_));
  // ExpectNoWorkFiles looks beside the link's name only, so the name beside the target is checked
  // here.
  EXPECT_FALSE(fs::exists(target + ".new"));
  ExpectNoWorkFiles();
  ExpectCopyEqual();
}

TEST_F(StoreCopyTest, ACodedSourceAsksForItsKeyWordAndCancelStops) {
  {
    core::TQXBase b;
    // The keyword is set before CreateBase, so that the base is created as a coded one.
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
  // The right keyword still ends in Error, because this new base has no dictionary to copy from.
  // The point is the next check: with /K given, no dialog is shown.
  EXPECT_EQ(Copy(withKey, {"/1" + src_, "/2" + dst_, "/Ksecret"}, status), TExitCode::Error);
  EXPECT_TRUE(withKey.keyCaptions.empty());
}

}  // namespace
}  // namespace qxtest

namespace qxtest {
namespace {

// One field F of class C in each base, the source's global object "G" holding `value`.
struct TConversion {
  // It becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  // What the ref means depends on the kind: for the strings of kind 11 in the table it is the
  // greatest length.
  int srcKind, srcRef, dstKind, dstRef;
  // The field's raw bytes as stored, with the lowest byte of a number first.
  std::vector<std::uint8_t> value;
  tools::TExitCode code;
  std::vector<std::uint8_t> expect;  // the destination field's bytes
  std::string warning;               // after the object id text; empty for none
};

class ConversionTest : public ::testing::TestWithParam<TConversion> {};

// Both bases come from here, alike except for the type of F, so any difference in the result is
// due to the conversion. A null value declares the global "G" but gives it no object; that is how
// the destination is made.
void OneFieldBase(const std::string& file, int kind, int ref, const std::vector<std::uint8_t>* value) {
  core::TQXBase b;
  ASSERT_TRUE(b.CreateBase(file, "", 2));
  ASSERT_TRUE(b.StartWork(file, ""));
  TDictBuilder d(b);
  const int c = d.AddClass("C");
  d.AddField(c, "F", static_cast<std::uint8_t>(kind), static_cast<std::uint32_t>(ref));
  AddGlobal(b, d.Prj(), "G", 20, d.TdfId(c));
  if (value) {
    // The record is exactly as long as the value, because F is the only field. Offsets in
    // TModelRecord count from 1.
    TModelRecord r(static_cast<std::int32_t>(value->size()));
    r.Bytes(1, *value);
    b.RegisterGlobalObject("G", r.Create(b, 1));
  }
  ASSERT_TRUE(b.EndWork(true));
}

TEST_P(ConversionTest, ValueIntoTheDestinationType) {
  const TConversion& c = GetParam();
  TTempDir dir;
  const std::string src = dir.File("s.qxb"), dst = dir.File("d.qxb");
  ASSERT_NO_FATAL_FAILURE(OneFieldBase(src, c.srcKind, c.srcRef, &c.value));
  ASSERT_NO_FATAL_FAILURE(OneFieldBase(dst, c.dstKind, c.dstRef, nullptr));
  TFakeUi ui;
  std::istringstream in;
  TCopyJob job(ui, in);
  // Start must succeed even in rows that expect an error: the value is converted in Run, so the
  // failure has to come from there.
  ASSERT_EQ(job.Start({"/1" + src, "/2" + dst}), TCopyJob::TState::Ready) << job.Status();
  job.Run();
  EXPECT_EQ(job.ExitCode(), c.code) << job.Status();
  if (c.code == TExitCode::Error) {
    EXPECT_EQ(job.Status(), "Error at the copying");
    return;
  }
  if (c.warning.empty()) {
    EXPECT_TRUE(ui.warnings.empty());
  } else {
    ASSERT_EQ(ui.warnings.size(), 1u);
    const std::string& w = ui.warnings[0];
    // The text between the brackets is the object's id, which the table cannot know in advance.
    // The warning is therefore checked in two parts, before "(" and after ")".
    EXPECT_EQ(w.substr(0, w.find('(')), "Different string lengths|Object at ");
    EXPECT_EQ(w.substr(w.find(')') + 1), " class C, field F\n\r" + c.warning);
  }
  core::TQXBase b;
  ASSERT_TRUE(b.StartWork(dst, ""));
  core::TObjId g = 0;
  ASSERT_TRUE(b.FindGlobalObject("G", g));
  // The expected bytes also set how much is read back, so a row must list the whole destination
  // field.
  std::vector<std::uint8_t> rec(c.expect.size());
  b.ReadObj(g, core::otUserObject, 1, rec.data(), static_cast<std::int32_t>(rec.size()));
  EXPECT_EQ(rec, c.expect);
  b.EndWork(false);
}

// Builds a string field as stored: a length byte, the characters, then zeros up to the full room.
// Str("12345", 5) gives 6 bytes beginning with 5. The text must not be longer than the room, or
// the copy would run past the vector.
std::vector<std::uint8_t> Str(const std::string& s, std::size_t room) {
  std::vector<std::uint8_t> v(room + 1, 0);
  v[0] = static_cast<std::uint8_t>(s.size());
  std::copy(s.begin(), s.end(), v.begin() + 1);
  return v;
}

// A number that does not fit fails the copy: {44, 1, 0, 0} is 44 + 256 = 300, above a byte's 255,
// and 200 is above a short integer's 127. But 0x7530 is 30000 and fits a small integer. Strings
// are cut with a warning instead: 0x0012D687 is 1234567, of which room 5 keeps "12345". The type 6
// row expects success with zeros in the destination, although the source bytes are not all zero.
INSTANTIATE_TEST_SUITE_P(
    Table, ConversionTest,
    ::testing::Values(
        TConversion{"Int300IntoByte", 4, 0, 2, 0, {44, 1, 0, 0}, TExitCode::Error, {}, ""},
        TConversion{"Int200IntoByte", 4, 0, 2, 0, {200, 0, 0, 0}, TExitCode::Success, {200}, ""},
        TConversion{"TrueIntoInt", 5, 0, 4, 0, {1}, TExitCode::Success, {1, 0, 0, 0}, ""},
        TConversion{"WordIntoSmallInt", 3, 0, 1, 0, {0x30, 0x75}, TExitCode::Success, {0x30, 0x75}, ""},
        TConversion{"Byte200IntoShortInt", 2, 0, 23, 0, {200}, TExitCode::Error, {}, ""},
        TConversion{"LongStringIntoShorter", 11, 20, 11, 10, Str("abcdefghijklmnopqrst", 20),
                    TExitCode::Success, Str("abcdefghij", 10),
                    "source string is too large, only first 10 symbols are copied"},
        TConversion{"IntIntoShortString", 4, 0, 11, 5, {0x87, 0xD6, 0x12, 0x00}, TExitCode::Success,
                    Str("12345", 5),
                    "source string is too large, only first \"12345\" symbols are copied"},
        TConversion{"Type6IsNeverADestination", 6, 0, 6, 0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
                    TExitCode::Success, {0, 0, 0, 0, 0, 0, 0, 0}, ""}),
    [](const ::testing::TestParamInfo<TConversion>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qxtest

namespace qxtest {
namespace {

// Objects that own each other through member fields (code 20), and a destination class whose
// unfilled member field leads back to itself: the copy ends, keeps the cycle, and gives the
// default object a nil member where it would repeat.
TEST(StoreCopyCycleTest, MemberCyclesAndSelfReferringDefaultsTerminate) {
  TTempDir dir;
  const std::string src = dir.File("s.qxb"), dst = dir.File("d.qxb");
  core::TObjId n1 = 0, n2 = 0;
  {
    core::TQXBase b;
    ASSERT_TRUE(b.CreateBase(src, "", 2));
    ASSERT_TRUE(b.StartWork(src, ""));
    TDictBuilder d(b);
    const int node = d.AddClass("Node");
    d.AddField(node, "Link", 20, d.TdfId(node));
    d.AddField(node, "Val", 4);
    AddGlobal(b, d.Prj(), "Root", 20, d.TdfId(node));
    // Two records that name each other cannot be made in one step. n1 is created with an empty
    // Link, n2 is created pointing to n1, and n1 is then read, given n2's id and written back. A
    // copy that did not remember visited objects would go n1, n2, n1 without end.
    n1 = TModelRecord(8).U32(5, 1).Create(b, 1);
    n2 = TModelRecord(8).U32(1, n1).U32(5, 2).Create(b, 1);
    std::vector<std::uint8_t> rec(8);
    b.ReadObj(n1, core::otUserObject, 1, rec.data(), 8);
    PutU32(rec.data(), n2);
    b.WriteObj(n1, core::otUserObject, 1, 8, rec.data());
    b.RegisterGlobalObject("Root", n1);
    ASSERT_TRUE(b.EndWork(true));
  }
  {
    core::TQXBase b;
    ASSERT_TRUE(b.CreateBase(dst, "", 2));
    ASSERT_TRUE(b.StartWork(dst, ""));
    TDictBuilder d(b);
    const int node = d.AddClass("Node");
    // Extra exists only here and stands first, so the fields move: Link from byte 0 to byte 4 and
    // Val from byte 4 to byte 8, in a record of 12 bytes and not 8.
    d.AddField(node, "Extra", 20, d.TdfId(node));
    d.AddField(node, "Link", 20, d.TdfId(node));
    d.AddField(node, "Val", 4);
    AddGlobal(b, d.Prj(), "Root", 20, d.TdfId(node));
    ASSERT_TRUE(b.EndWork(true));
  }
  TFakeUi ui;
  std::istringstream in;
  tools::TCopyJob job(ui, in);
  ASSERT_EQ(job.Start({"/1" + src, "/2" + dst}), tools::TCopyJob::TState::Ready);
  job.Run();
  ASSERT_EQ(job.ExitCode(), tools::TExitCode::Success) << job.Status();
  core::TQXBase b;
  ASSERT_TRUE(b.StartWork(dst, ""));
  core::TObjId root = 0;
  ASSERT_TRUE(b.FindGlobalObject("Root", root));
  auto rec = [&](core::TObjId id) {
    std::vector<std::uint8_t> r(12);
    b.ReadObj(id, core::otUserObject, 1, r.data(), 12);
    return r;
  };
  const std::vector<std::uint8_t> r1 = rec(root);
  // Link of the copied root leads to the copy of n2; the values 1 and 2 below confirm which record
  // is which.
  const core::TObjId c2 = GetU32(&r1[4]);
  const std::vector<std::uint8_t> r2 = rec(c2);
  EXPECT_EQ(GetU32(&r1[8]), 1u);
  EXPECT_EQ(GetU32(&r2[8]), 2u);
  EXPECT_EQ(GetU32(&r2[4]), root) << "the cycle is kept";
  // Extra was filled by a default object whose own Extra would repeat the class: nil.
  const core::TObjId extra = GetU32(&r1[0]);
  // Extra must name a real object, not nil, and that object's own Extra must be 0. Filling it as
  // well would call for another Node with another Extra, and so on.
  ASSERT_TRUE(core::IsObjId(extra));
  EXPECT_EQ(GetU32(&rec(extra)[0]), 0u);
  b.EndWork(false);
}

}  // namespace
}  // namespace qxtest

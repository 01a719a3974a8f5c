// What the store tools and the checker refuse, and in which words: an undo file beside a base that
// no open applies (made for another base), one that is no file (a named pipe, a folder), a source
// whose records the checker finds damaged, a destination that already holds a copy, a base in use
// by another program; and a project of an earlier schema, which the checker does not call damaged.
// Each refusal names the file and the cause and changes nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>

#include "core/store/qxbfiles.h"
#include "platform/syscalls.h"
#include "tests/platform/test_support.h"
#include "tests/tools/store_fixture.h"
#include "tests/tools/storepack_fixture.h"
#include "tools/check/qxcheck.h"
#include "tools/storecopy/copyw.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using tools::TExitCode;

struct TToolEnd {
  TExitCode code = TExitCode::Error;
  std::string status;  // the status line (storecopy) or the warning shown (storepack)
};

TToolEnd CopyRun(const std::vector<std::string>& args) {
  TFakeUi ui;
  std::istringstream in;
  tools::TCopyJob job(ui, in);
  if (job.Start(args) == tools::TCopyJob::TState::Ready) job.Run();
  std::string status = job.Status();
  for (const std::string& e : ui.errors) status += " | " + e;
  return {job.ExitCode(), status};
}

TToolEnd PackRun(const std::string& base) {
  TFakeUi ui;
  const TPackOutcome out = RunPack(ui, {"/B" + base, "/Sqx30"});
  std::string status = out.status;
  for (const std::string& w : ui.warnings) status += " | " + w;
  for (const std::string& e : ui.errors) status += " | " + e;
  return {out.code, status};
}

std::string CheckLine(const std::string& base, int* code = nullptr) {
  std::istringstream none;
  std::string line;
  const int c = tools::RunCheck({"/B" + base}, none, line);
  if (code != nullptr) *code = c;
  return line;
}

// Runs `run` and waits at most a while; a run still waiting then (for a writer of the named pipe
// `pipe`) is released and counted as a failure.
template <class T>
T AtOnce(const std::string& pipe, const std::function<T()>& run) {
  auto done = std::async(std::launch::async, run);
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "waited for " << pipe;
    for (int i = 0; i < 50 && done.wait_for(std::chrono::milliseconds(100)) !=
                                  std::future_status::ready;
         ++i) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  return done.get();
}

class StoreRefusalTest : public TCopyPairTest {};

// The undo file a crash of another base left, put beside the source: the checker names it, both
// tools refuse naming it, and neither file (nor anything beside them) changes.
TEST_F(StoreRefusalTest, AnUndoFileOfAnotherBaseIsNamedAndRefused) {
  const std::string other = dir_.File("other.qxb");
  ASSERT_EQ(core::CopyBaseFile(src_, other), 0);
  const std::vector<char> saved = FileBytes(other);
  ASSERT_NO_FATAL_FAILURE(SaveLaterChange(other, ""));
  ASSERT_NO_FATAL_FAILURE(LeaveUndoFile(other, saved));
  ASSERT_EQ(core::ExamineUndoFile(other).kind, core::TUndoFileKind::RollsBack);
  fs::rename(other + ".und", src_ + ".und");
  const std::vector<char> source = FileBytes(src_), undo = FileBytes(src_ + ".und"),
                          dest = FileBytes(dst_);
  const std::string named = "its undo file " + src_ + ".und was not made for the file " + src_;

  int code = -1;
  const std::string line = CheckLine(src_, &code);
  EXPECT_EQ(code, tools::kCheckDamaged) << line;
  EXPECT_NE(line.find(named), std::string::npos) << line;
  EXPECT_NE(line.find("no damage found"), std::string::npos) << line;

  const TToolEnd copy = CopyRun({"/1" + src_, "/2" + dst_});
  EXPECT_EQ(copy.code, TExitCode::Error);
  EXPECT_NE(copy.status.find(tools::kMsgSourceOpen), std::string::npos) << copy.status;
  EXPECT_NE(copy.status.find(named), std::string::npos) << copy.status;
  EXPECT_EQ(FileBytes(dst_), dest);

  const TToolEnd pack = PackRun(src_);
  EXPECT_EQ(pack.code, TExitCode::Error);
  EXPECT_NE(pack.status.find(named), std::string::npos) << pack.status;
  EXPECT_FALSE(fs::exists(dir_.File("src.bak")));

  EXPECT_EQ(FileBytes(src_), source);
  EXPECT_EQ(FileBytes(src_ + ".und"), undo);
  // As the crash left it, beside its own base, the same undo file is the way back.
  fs::rename(src_ + ".und", other + ".und");
  EXPECT_EQ(CheckLine(other, &code).find("damaged"), std::string::npos);
  EXPECT_EQ(code, tools::kCheckSound);
}

// A named pipe or a folder where the source's undo file would be: the checker and both tools stop
// at once and name it; an older backup of the packed base stays as it was.
TEST_F(StoreRefusalTest, AnUndoFileThatIsNoFileIsRefusedAtOnce) {
  const std::string undo = src_ + ".und";
  const std::string backup = dir_.File("src.bak");
  const std::vector<char> olderBackup = {'o', 'l', 'd'};
  std::ofstream(backup, std::ios::binary).write(olderBackup.data(), 3);
  const std::vector<char> source = FileBytes(src_), dest = FileBytes(dst_);
  struct TCase {
    const char* kind;
    std::function<int()> make;
  };
  const TCase cases[] = {{"a named pipe", [&] { return ::mkfifo(undo.c_str(), 0600); }},
                         {"a folder", [&] { return ::mkdir(undo.c_str(), 0700); }}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(c.make(), 0);
    const std::string named = "its undo file " + undo + " is " + c.kind;
    // The kernel's own message, which the tools pass on.
    const std::string kernelNamed = "The undo file " + undo + " of the base " + src_ + " is " +
                                    c.kind + ", not a file";
    int code = -1;
    const std::string line =
        AtOnce<std::string>(undo, [&] { return CheckLine(src_, &code); });
    EXPECT_EQ(code, tools::kCheckDamaged);
    EXPECT_NE(line.find(named), std::string::npos) << line;
    const TToolEnd copy =
        AtOnce<TToolEnd>(undo, [&] { return CopyRun({"/1" + src_, "/2" + dst_}); });
    EXPECT_EQ(copy.code, TExitCode::Error);
    EXPECT_NE(copy.status.find(kernelNamed), std::string::npos) << copy.status;
    const TToolEnd pack = AtOnce<TToolEnd>(undo, [&] { return PackRun(src_); });
    EXPECT_EQ(pack.code, TExitCode::Error);
    EXPECT_NE(pack.status.find(kernelNamed), std::string::npos) << pack.status;
    EXPECT_EQ(FileBytes(backup), olderBackup);
    EXPECT_EQ(FileBytes(src_), source);
    EXPECT_EQ(FileBytes(dst_), dest);
    EXPECT_FALSE(fs::exists(backup + ".und"));
    ::remove(undo.c_str());
  }
}

// One reference of a record changed to name a record of the wrong kind: the checker names it, and
// neither tool copies or compresses the base: both refuse with the cause the checker names.
TEST_F(StoreRefusalTest, ASourceTheCheckerFindsDamagedIsRefusedWithItsCause) {
  {
    core::TQXBase b;
    ASSERT_TRUE(b.StartWork(src_, ""));
    core::TObjId leaf = core::NilObjId, items = core::NilObjId;
    ASSERT_TRUE(b.FindGlobalObject("Main", leaf));
    ASSERT_TRUE(b.FindGlobalObject("Items", items));
    std::vector<std::uint8_t> rec(103);
    ASSERT_TRUE(b.ReadObj(leaf, core::otUserObject, 3, rec.data(), 103));
    PutU32(&rec[87], items);  // Ref (code 18, a model element) now names a list
    ASSERT_TRUE(b.WriteObj(leaf, core::otUserObject, 3, 103, rec.data()));
    ASSERT_TRUE(b.EndWork(true));
  }
  const std::vector<char> source = FileBytes(src_), dest = FileBytes(dst_);
  int code = -1;
  const std::string line = CheckLine(src_, &code);
  ASSERT_EQ(code, tools::kCheckDamaged) << line;
  const std::string problem = line.substr(line.find("first: ") + 7);
  EXPECT_NE(problem.find("field Ref names"), std::string::npos) << line;

  const TToolEnd copy = CopyRun({"/1" + src_, "/2" + dst_});
  EXPECT_EQ(copy.code, TExitCode::Error);
  EXPECT_EQ(copy.status.rfind(std::string(tools::kMsgSourceStructure) + ": " + problem, 0), 0u)
      << copy.status;
  const TToolEnd pack = PackRun(src_);
  EXPECT_EQ(pack.code, TExitCode::Error);
  EXPECT_NE(pack.status.find(std::string(tools::kMsgIllegalStructure) + ": " + problem),
            std::string::npos)
      << pack.status;
  EXPECT_EQ(FileBytes(src_), source);
  EXPECT_EQ(FileBytes(dst_), dest);
  EXPECT_FALSE(fs::exists(dir_.File("src.bak")));
}

// A second run into the destination of the first would add the source's objects again: it is
// refused, the destination as the first run left it.
TEST_F(StoreRefusalTest, ADestinationThatHoldsACopyAlreadyIsRefused) {
  const TToolEnd first = CopyRun({"/1" + src_, "/2" + dst_});
  ASSERT_EQ(first.code, TExitCode::Success) << first.status;
  const std::vector<char> copied = FileBytes(dst_);
  const TToolEnd again = CopyRun({"/1" + src_, "/2" + dst_});
  EXPECT_EQ(again.code, TExitCode::Error);
  EXPECT_EQ(again.status.rfind(tools::kMsgDestNotFresh, 0), 0u) << again.status;
  EXPECT_NE(again.status.find("\"Items\" holds"), std::string::npos) << again.status;
  EXPECT_EQ(FileBytes(dst_), copied);
  EXPECT_FALSE(fs::exists(dir_.File("dst.tmp")));
}

// A base another program holds open for writing: the checker says so in the tools' words, and
// calls nothing damaged.
TEST_F(StoreRefusalTest, ABaseInUseIsSaidToBeInUseNotDamaged) {
  core::TQXBase writer;
  ASSERT_TRUE(writer.StartWork(src_, ""));
  int code = -1;
  const std::string line = CheckLine(src_, &code);
  EXPECT_EQ(code, tools::kCheckDamaged);
  EXPECT_NE(line.find("in use by another program"), std::string::npos) << line;
  EXPECT_EQ(line.find("damaged"), std::string::npos) << line;
  writer.EndWork(false);
  EXPECT_NE(CheckLine(src_, &code).find("no damage found"), std::string::npos);
  EXPECT_EQ(code, tools::kCheckSound);
}

// A full disk: every write refused with ENOSPC. Both tools say the disk is full, and leave their
// bases as they were.
TEST_F(StoreRefusalTest, AFullDiskIsSaidToBeFull) {
  const std::vector<char> source = FileBytes(src_), dest = FileBytes(dst_);
  for (int tool = 0; tool < 2; ++tool) {
    SCOPED_TRACE(tool == 0 ? "storecopy" : "storepack");
    TToolEnd end;
    {
      TFaultSys sys;
      sys.FailFrom(platform::TSysCall::PWrite, 1, ENOSPC);
      sys.FailFrom(platform::TSysCall::PWriteV, 1, ENOSPC);
      platform::TSysCallsScope scope(sys);
      end = tool == 0 ? CopyRun({"/1" + src_, "/2" + dst_}) : PackRun(src_);
    }
    EXPECT_EQ(end.code, TExitCode::Error);
    EXPECT_NE(end.status.find("No space left on device: the disk is full"), std::string::npos)
        << end.status;
    EXPECT_EQ(end.status.find("Input/output error"), std::string::npos) << end.status;
    EXPECT_EQ(FileBytes(src_), source);
    EXPECT_EQ(FileBytes(dst_), dest);
    EXPECT_FALSE(fs::exists(dir_.File("src.bak")));
  }
}

// A project whose schema is of an earlier version: the workbench offers to convert it, so the
// checker calls it neither damaged nor refused, and says so in words.
TEST(CheckEarlierSchemaTest, AnEarlierSchemaIsToldInWordsNotAsARefusal) {
  TTempDir dir;
  const std::string file = dir.File("old.qxb");
  ASSERT_EQ(core::CopyBaseFile(std::string(QX_LIB_DIR) + "/new.qxb", file), 0);
  {
    core::TQXBase b;
    ASSERT_TRUE(b.StartWork(file, ""));
    const core::TObjId version = ::GetProjectVerIndex(b.BaseHandle(), b.UserNumber());
    ASSERT_TRUE(core::IsObjId(version));
    const std::int32_t length = b.GetObjLength(version);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    ASSERT_TRUE(b.ReadObj(version, core::otAMemo, 0, bytes.data(), length));
    bytes[bytes.size() / 2] ^= 0x01;  // one field's code of one class
    ASSERT_TRUE(b.WriteObj(version, core::otAMemo, 0, length, bytes.data()));
    ASSERT_TRUE(b.EndWork(true));
  }
  int code = -1;
  const std::string line = CheckLine(file, &code);
  EXPECT_EQ(code, tools::kCheckSound) << line;
  EXPECT_NE(line.find("earlier version"), std::string::npos) << line;
  EXPECT_NE(line.find("offers to convert"), std::string::npos) << line;
  EXPECT_EQ(line.find("Error number"), std::string::npos) << line;
  EXPECT_EQ(line.find("refuses"), std::string::npos) << line;
}

}  // namespace
}  // namespace qxtest

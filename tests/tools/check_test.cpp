// Tests of the database checker on bases made here and then damaged on purpose: a broken chain, a
// broken free list, a file of a bad size, references that name no record or one of the wrong kind
// (in a copy of the installed system library, a project base); sound bases pass, also through the
// program itself and when the autosave runs it on its copies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/store/qxbclass.h"
#include "core/store/qxbkeep.h"
#include "kernel/qxbkernl.h"
#include "model/database/qxp_base.h"
#include "model/records/qxp.h"
#include "platform/file.h"
#include "platform/ui_hook.h"
#include "platform/process.h"
#include "tests/core/store/qxbdict_fixture.h"
#include "tests/platform/test_support.h"
#include "tests/shell/shell_test_files.h"
#include "tools/check/qxcheck.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kPageSize = 32768;

// Byte offset of cell `id` in the base file.
std::uint64_t CellOffset(core::TObjId id) {
  const std::uint32_t page = id & 0xFFFF;
  const std::uint32_t cell = id >> 16;
  return std::uint64_t{page - 1} * kPageSize + 18 + 25 * (cell - 1);
}

void PatchFile(const std::string& file, std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::string& file, std::uint64_t at, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::ifstream f(file, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  return bytes;
}

std::vector<std::uint8_t> Le(core::TObjId id) {
  return {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
          static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
}

class CheckTest : public ::testing::Test {
 protected:
  // A saved base holding a long string over several cells and a list.
  void SetUp() override {
    file_ = dir_.File("copy.qxb");
    core::TQXBase base;
    base.SetKeyWord("Sesame");
    ASSERT_TRUE(base.CreateBase(file_, "", 2));
    ASSERT_TRUE(base.StartWork(file_, "Sesame"));
    core::TqxbString s(&base);
    s.Value = std::string(100, 'q');
    s.Insert();
    long_ = s.Id();
    core::TqxbList list(&base);
    list.Insert();
    core::TqxbChStr item(&base);
    item.SetValue("item");
    list.AddLastItem(item);
    ASSERT_TRUE(base.EndWork(true));
  }
  int Check(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    return tools::RunCheck(args, in, line_);
  }

  qxtest::TTempDir dir_;
  std::string file_;
  core::TObjId long_ = core::NilObjId;  // the long string's head cell
  std::string line_;                    // what the last check said
};

TEST_F(CheckTest, SoundBasePasses) {
  EXPECT_EQ(Check({"/B" + file_, "/K", "/SQXBS", "/H"}, "Sesame"), tools::kCheckSound);
  EXPECT_NE(line_.find("no damage found"), std::string::npos) << line_;
  EXPECT_NE(line_.find(" on 2 pages"), std::string::npos) << line_;
  // The copy is not changed by being checked.
  EXPECT_FALSE(fs::exists(file_ + ".und"));
}

TEST_F(CheckTest, BrokenChainIsFound) {
  const core::TObjId next =
      ReadBytes(file_, CellOffset(long_), 4)[0] | (ReadBytes(file_, CellOffset(long_), 4)[2] << 16);
  ASSERT_NE(next, core::NilObjId);
  PatchFile(file_, CellOffset(next) + 4, {0});  // the continuation's flags
  EXPECT_EQ(Check({"/B" + file_}), tools::kCheckDamaged);
  const std::string head =
      "(" + std::to_string(long_ & 0xFFFF) + "," + std::to_string(long_ >> 16) + ")";
  // The string's chain is broken, and the cell cut off from it reads as a head of its own.
  EXPECT_NE(line_.find("damaged: 2 problems; first: " + head + ": "), std::string::npos) << line_;
  EXPECT_NE(line_.find("its chain is broken"), std::string::npos) << line_;
  EXPECT_EQ(line_.find("qxb_Error"), std::string::npos) << line_;
}

// A chain that leads past the file's last page is said in the words every program uses for it.
TEST_F(CheckTest, AChainLeadingOutOfTheFileIsSaidInTheSharedWords) {
  // The string's length grown by a cell, and its last cell leading past the file's two pages.
  core::TObjId last = long_;
  for (core::TObjId next = long_; next != core::NilObjId;) {
    last = next;
    const std::vector<std::uint8_t> b = ReadBytes(file_, CellOffset(next), 4);
    next = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<core::TObjId>(b[3]) << 24);
  }
  ASSERT_NE(last, long_);
  PatchFile(file_, CellOffset(long_) + 7, {100 + 25, 0});
  PatchFile(file_, CellOffset(last), Le(99 + (1u << 16)));
  EXPECT_EQ(Check({"/B" + file_}), tools::kCheckDamaged);
  const std::string head =
      "(" + std::to_string(long_ & 0xFFFF) + "," + std::to_string(long_ >> 16) + ")";
  EXPECT_NE(line_.find(head + ": its chain runs out of the file, or the id names no cell of it"),
            std::string::npos)
      << line_;
}

// A base of a dictionary of its own (no project: the store tools keep any base) is judged by what
// its records hold, not by the workbench's opening: sound when each field names what its kind
// promises, damaged when its expression field names a model object.
TEST(CheckOtherDictionaryTest, ABaseThatIsNoProjectIsJudgedByItsRecords) {
  qxtest::TTempDir dir;
  for (const bool exprNamesAPoint : {false, true}) {
    SCOPED_TRACE(exprNamesAPoint);
    const std::string file = dir.File(exprNamesAPoint ? "bad.qxb" : "good.qxb");
    {
      core::TQXBase b;
      ASSERT_TRUE(b.CreateBase(file, "", 2));
      ASSERT_TRUE(b.StartWork(file, ""));
      qxtest::TDictBuilder d(b, "FIX");
      const std::int32_t point = d.AddClass("TPoint");
      d.AddField(point, "X", 7);
      d.AddField(point, "Next", 18);
      d.AddField(point, "Value", 29);
      const core::TObjId first =
          qxtest::TModelRecord(16).Create(b, static_cast<std::uint8_t>(point));
      core::TObjId expr = core::NilObjId;
      const std::vector<std::uint8_t> literal = {4, 1, '2'};
      ASSERT_TRUE(b.CreateObj(literal.data(), core::otExpression, 2, 3, expr));
      const core::TObjId second = qxtest::TModelRecord(16)
                                      .U32(9, first)
                                      .U32(13, exprNamesAPoint ? first : expr)
                                      .Create(b, static_cast<std::uint8_t>(point));
      b.RegisterGlobalObject("Point", second);
      ASSERT_TRUE(b.EndWork(true));
    }
    std::string line;
    std::istringstream none;
    EXPECT_EQ(tools::RunCheck({"/B" + file}, none, line),
              exprNamesAPoint ? tools::kCheckDamaged : tools::kCheckSound)
        << line;
    if (exprNamesAPoint) {
      EXPECT_NE(line.find("its field Value names"), std::string::npos) << line;
      EXPECT_NE(line.find("which is a model object, not an expression"), std::string::npos) << line;
    }
  }
}

// A base of two pages (64 KB) full of records, one 4 KB block of it zeroed, wherever: records are
// lost (heads gone, their continuation cells left, the root or a page header gone), and the check
// says so in words, naming the file.
TEST(CheckZeroedBlockTest, EveryZeroedBlockIsFound) {
  qxtest::TTempDir dir;
  const std::string good = dir.File("good.qxb");
  {
    core::TQXBase base;
    ASSERT_TRUE(base.CreateBase(good, "", 2));
    ASSERT_TRUE(base.StartWork(good, ""));
    for (int i = 0; i < 700; ++i) {
      core::TqxbChStr item(&base);
      item.SetValue("item " + std::to_string(i));
      item.Insert();
    }
    for (int i = 0; i < 60; ++i) {
      core::TqxbString s(&base);
      s.Value = std::string(60 + i, static_cast<char>('a' + i % 26));
      s.Insert();
    }
    ASSERT_TRUE(base.EndWork(true));
  }
  ASSERT_EQ(fs::file_size(good), 2 * kPageSize);
  std::string line;
  std::istringstream none;
  ASSERT_EQ(tools::RunCheck({"/B" + good}, none, line), tools::kCheckSound) << line;
  for (std::uint64_t block = 0; block < 2 * kPageSize / 4096; ++block) {
    const std::string file = dir.File("zeroed" + std::to_string(block) + ".qxb");
    fs::copy_file(good, file);
    PatchFile(file, block * 4096, std::vector<std::uint8_t>(4096, 0));
    std::istringstream in;
    EXPECT_EQ(tools::RunCheck({"/B" + file}, in, line), tools::kCheckDamaged)
        << "block " << block << ": " << line;
    EXPECT_EQ(line.rfind("check: " + file + ": damaged: ", 0), 0u) << line;
    EXPECT_NE(line.find("zeroed or overwritten"), std::string::npos) << line;
    EXPECT_EQ(line.find("qxb_Error"), std::string::npos) << line;
  }
}

TEST_F(CheckTest, BrokenFreeListIsFound) {
  PatchFile(file_, CellOffset(0x00010001) + 6, Le(long_));  // FreeHead: a live record
  EXPECT_EQ(Check({"/B" + file_}), tools::kCheckDamaged);
  EXPECT_NE(line_.find("damaged"), std::string::npos) << line_;
  EXPECT_NE(line_.find("cannot be opened"), std::string::npos) << line_;
}

TEST_F(CheckTest, BadSizeMissingFileAndBadArgumentsFail) {
  fs::resize_file(file_, kPageSize + 100);
  EXPECT_EQ(Check({"/B" + file_}), tools::kCheckDamaged);
  EXPECT_NE(line_.find("no whole number of pages"), std::string::npos) << line_;
  EXPECT_EQ(Check({"/B" + dir_.File("none.qxb")}), tools::kCheckDamaged);
  EXPECT_NE(line_.find("cannot be read"), std::string::npos) << line_;
  EXPECT_EQ(Check({"/SQXBS", "/H"}), tools::kCheckDamaged);
  EXPECT_NE(line_.find("usage"), std::string::npos) << line_;
  EXPECT_EQ(Check({"/B" + file_, "/Kpassword"}), tools::kCheckDamaged);
  EXPECT_NE(line_.find("usage"), std::string::npos) << line_;
}

TEST_F(CheckTest, ProgramExitsOneOnDamageAndZeroOtherwise) {
  platform::TChildProcess child;
  ASSERT_EQ(platform::SpawnProcess({QX_CHECK_PROGRAM, "/B" + file_, "/K"}, "Sesame", child), 0);
  EXPECT_EQ(child.Wait(), 0);
  fs::resize_file(file_, 100);
  ASSERT_EQ(platform::SpawnProcess({QX_CHECK_PROGRAM, "/B" + file_}, "", child), 0);
  EXPECT_EQ(child.Wait(), 1);
}

// ---- references
// -----------------------------------------------------------------------------------

// Heads of live records of `type` (and class byte `cls`, unless -1) in the base file, in file
// order; type 1 gives free cells other than the root.
std::vector<core::TObjId> Heads(const std::string& file, std::uint8_t type, int cls = -1) {
  std::vector<core::TObjId> heads;
  const std::uint64_t pages = fs::file_size(file) / kPageSize;
  for (std::uint32_t page = 1; page <= pages; ++page) {
    const std::vector<std::uint8_t> bytes =
        ReadBytes(file, std::uint64_t{page - 1} * kPageSize, kPageSize);
    for (std::uint32_t cell = 1; cell <= 1310; ++cell) {
      const std::uint8_t* c = bytes.data() + 18 + 25 * (cell - 1);
      if (c[4] == 1 || (c[5] & 31) != type || (cls >= 0 && c[6] != cls)) continue;
      if (page == 1 && cell == 1) continue;  // the root
      heads.push_back(page + cell * 65536u);
    }
  }
  return heads;
}

std::string IdText(core::TObjId id) {
  return "(" + std::to_string(id & 0xFFFF) + "," + std::to_string(id >> 16) + ")";
}

// A copy of the installed system library, with two expression nodes added the way the model
// writes them: a variable reference naming the library's device class, and an operation whose
// operands are that reference.
class CheckReferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    good_ = dir_.File("good.qxb");
    fs::copy_file(std::string(QX_LIB_DIR) + "/SysLib.qxb", good_);
    const std::vector<core::TObjId> classes = Heads(good_, core::otUserObject, 3);
    ASSERT_EQ(classes.size(), 1u);
    devClass_ = classes[0];
    core::TQXBase base;
    ASSERT_TRUE(base.StartWork(good_, ""));
    const std::vector<std::uint8_t> ref = Le(devClass_);
    ASSERT_TRUE(base.CreateObj(ref.data(), core::otExpression, 3, 4, varRef_));
    std::vector<std::uint8_t> op = {7};
    for (std::uint8_t b : Le(varRef_)) op.push_back(b);
    for (std::uint8_t b : Le(varRef_)) op.push_back(b);
    ASSERT_TRUE(base.CreateObj(op.data(), core::otExpression, 1, 9, operation_));
    ASSERT_TRUE(base.EndWork(true));
  }
  // Data byte `at` of the record whose head is `id`, when it lies in the head cell (short form).
  std::uint64_t HeadData(core::TObjId id, std::uint32_t at) const {
    return CellOffset(id) + 9 + at;
  }

  qxtest::TTempDir dir_;
  std::string good_;
  core::TObjId devClass_ = core::NilObjId;   // the library's device class
  core::TObjId varRef_ = core::NilObjId;     // an expression: a reference to it
  core::TObjId operation_ = core::NilObjId;  // an expression: an operation on that reference
};

// The installed template and system library, and the library with its expressions added, are
// sound: no reference is taken for damage.
TEST_F(CheckReferencesTest, SoundProjectsPass) {
  for (const std::string& file :
       {std::string(QX_LIB_DIR) + "/new.qxb", std::string(QX_LIB_DIR) + "/SysLib.qxb", good_}) {
    std::string line;
    std::istringstream none;
    EXPECT_EQ(tools::RunCheck({"/B" + file}, none, line), tools::kCheckSound) << line;
    EXPECT_NE(line.find("no damage found"), std::string::npos) << line;
  }
}

// One reference changed in a copy of the project, each to a record of the wrong kind or to no
// record: the check says so, naming the record that holds the reference, the part of it, what it
// names and what it should, in words.
TEST_F(CheckReferencesTest, AReferenceToNoRecordOrTheWrongKindIsFound) {
  const core::TObjId freeCell = Heads(good_, 1).back();
  const core::TObjId shortString = Heads(good_, core::otChStr).front();
  const std::vector<core::TObjId> lists = Heads(good_, core::otList);
  const std::vector<core::TObjId> nodes = Heads(good_, core::otListNode);
  const core::TObjId project = Heads(good_, core::otUserObject, 1).front();
  ASSERT_FALSE(lists.empty());
  ASSERT_FALSE(nodes.empty());
  // The list that a node belongs to: the one whose first node it is.
  core::TObjId list = core::NilObjId, firstNode = core::NilObjId;
  for (core::TObjId l : lists) {
    const std::vector<std::uint8_t> b = ReadBytes(good_, HeadData(l, 0), 4);
    const core::TObjId first = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
    if ((first & 0xFFFF) != 0) {
      list = l;
      firstNode = first;
      break;
    }
  }
  ASSERT_NE(list, core::NilObjId);
  const std::vector<std::uint8_t> next = ReadBytes(good_, CellOffset(devClass_), 4);
  const core::TObjId continuation =
      next[0] | (next[1] << 8) | (next[2] << 16) | (std::uint32_t{next[3]} << 24);
  ASSERT_NE(continuation & 0xFFFF, 0u);
  struct Case {
    const char* what;
    core::TObjId record;  // the record whose reference is changed
    std::uint32_t at;     // the reference's offset in the record (in the head cell)
    core::TObjId to;      // what it is made to name
    core::TObjId named;   // the record the check names
    std::vector<std::string> words;
  } cases[] = {
      {"a variable reference to a free cell (a formula then reads \"y = ?\")",
       varRef_,
       0,
       freeCell,
       varRef_,
       {"a variable reference", "its field variable", "a free cell"}},
      {"an operand that is a short string",
       operation_,
       5,
       shortString,
       operation_,
       {"an operation", "its field right operand", "a short string, not an expression"}},
      {"a class's superclass that is a short string",
       devClass_,
       8,
       shortString,
       devClass_,
       {"a TDevClass", "its field Ancestor", "a short string, not a model element"}},
      {"a class's name that is a free cell",
       devClass_,
       0,
       freeCell,
       devClass_,
       {"a TDevClass", "its field Name", "no record but a free cell"}},
      {"the project's name that is a list",
       project,
       0,
       list,
       project,
       {"a TProject", "its field Name", "a list, not a short string"}},
      {"a list's first node that is a short string",
       list,
       0,
       shortString,
       list,
       {"a list", "its first node", "a short string, not a list node"}},
      {"a list node's item that is a free cell",
       firstNode,
       4,
       freeCell,
       list,
       {"a list", "its item 1", "no record but a free cell"}},
      {"a reference into another record's chain",
       project,
       0,
       continuation,
       project,
       {"its field Name", "no record but a cell inside another record"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = dir_.File("damaged" + std::to_string(++n) + ".qxb");
    fs::copy_file(good_, file);
    PatchFile(file, HeadData(c.record, c.at), Le(c.to));
    std::string line;
    std::istringstream none;
    EXPECT_EQ(tools::RunCheck({"/B" + file}, none, line), tools::kCheckDamaged)
        << c.what << ": " << line;
    EXPECT_NE(line.find("first: " + IdText(c.named) + ", "), std::string::npos)
        << c.what << ": " << line;
    for (const std::string& w : c.words) {
      EXPECT_NE(line.find(w), std::string::npos) << c.what << ": " << line;
    }
    EXPECT_NE(line.find(IdText(c.to)), std::string::npos) << c.what << ": " << line;
    EXPECT_EQ(line.find("qxb_Error"), std::string::npos) << line;
  }
}

// The help says what the check cannot find.
TEST(CheckProgramTest, HelpSaysAChangedNumberIsOutOfReach) {
  std::FILE* pipe = ::popen((std::string(QX_CHECK_PROGRAM) + " --help").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[256];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_NE(out.find("references"), std::string::npos) << out;
  EXPECT_NE(out.find("A changed number"), std::string::npos) << out;
}

TEST(CheckAutosaveTest, AutosaveRunsTheCheckerOnEachCopy) {
  qxtest::TTempDir dir;
  core::TqxbKeeperHost host;
  host.checkerDir = fs::path(QX_CHECK_PROGRAM).parent_path().string();
  host.tick = 2ms;
  host.minute = 20ms;
  const core::TqxbKeeperHost old = core::SetKeeperHost(host);
  const std::string file = dir.File("P.qxb");
  {
    core::TQXBase base;
    base.SetKeyWord("Sesame");
    ASSERT_TRUE(base.CreateBase(file, "", 2));
    ASSERT_TRUE(base.StartWork(file, "Sesame"));
    base.SetAutoSavePeriod(0);
    base.SetSystemChecking(true);
    core::TqxbChStr s(&base);
    s.SetValue("x");
    s.Insert();
    base.SetAutoSaving(true);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (base.Keeper()->Keeps() < 1 && base.Keeper()->State() == core::TKeeperState::Running &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(base.Keeper()->Keeps(), 1);
    EXPECT_FALSE(base.Keeper()->SystemCheckFailed());
    base.EndWork(false);
  }
  core::SetKeeperHost(old);
  EXPECT_TRUE(fs::exists(dir.File("P.1")));
}

}  // namespace

namespace {

// Whether the workbench's opening refuses the project `file`: opened read-only as the workbench
// opens it (its version checked, its roots loaded).
bool WorkbenchRefuses(const std::string& file) {
  ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  model::tQXP project;
  bool opened = false;
  try {
    opened = project.StartWork(file, "") && project.PrjH && project.CL && project.CNL &&
             project.FPL && project.LL && project.CCL;
  } catch (const std::exception&) {
    opened = false;
  }
  ::SetQXBaseMode(-1, 0, 0, 0);
  try {
    if (project.IsOpen()) project.EndWork(false);
  } catch (const std::exception&) {
  }
  return !opened;
}

}  // namespace

// One byte changed in copies of the installed template and system library, at offsets spread
// over their first page: whatever copy the workbench's opening refuses, the check calls damaged.
TEST(CheckAgainstTheWorkbenchTest, WhatTheOpeningRefusesIsDamaged) {
  qxtest::TTempDir dir;
  platform::TMessageBoxHook quiet = platform::SetMessageBoxHook(
      [](const std::string&, const std::string&, platform::TMsgButtons b, platform::TMsgIcon) {
        return platform::SafeAnswer(b);
      });
  int refused = 0;
  std::vector<std::string> missed;
  for (const char* name : {"new.qxb", "SysLib.qxb"}) {
    const std::string good = std::string(QX_LIB_DIR) + "/" + name;
    const std::string copy = dir.File(std::string("copy-") + name);
    ASSERT_FALSE(WorkbenchRefuses(good)) << good;
    for (std::uint64_t at = 0; at < 4096; at += 3) {
      fs::copy_file(good, copy, fs::copy_options::overwrite_existing);
      fs::remove(copy + ".und");
      const std::uint8_t was = ReadBytes(copy, at, 1)[0];
      PatchFile(copy, at, {static_cast<std::uint8_t>(was ^ 0x5A)});
      if (!WorkbenchRefuses(copy)) continue;
      ++refused;
      std::string line;
      std::istringstream none;
      if (tools::RunCheck({"/B" + copy}, none, line) != tools::kCheckDamaged)
        missed.push_back(std::string(name) + " at " + std::to_string(at) + ": " + line);
    }
  }
  platform::SetMessageBoxHook(std::move(quiet));
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(missed.empty()) << missed.size() << " of " << refused << " refused copies pass, first "
                              << missed.front();
}

namespace {

// The bytes of a file.
std::vector<char> WholeFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An undo file beside the base that cannot be its own (a record of a page the base never had, or
// of bytes that are no page): the base is damaged in the sense that it does not open, and the
// check says so, naming the undo file and the cause; neither file is changed.
TEST(CheckUndoFileTest, AnUndoFileThatCannotBeAppliedIsReported) {
  qxtest::TTempDir dir;
  const std::string base = dir.File("prj.qxb");
  fs::copy_file(std::string(QX_LIB_DIR) + "/SysLib.qxb", base);
  const std::string undo = base + ".und";
  for (const auto& [page, cause] : std::vector<std::pair<std::uint32_t, std::string>>{
           {1, "does not read as a page"}, {30000, "names page 30000, but the base held"}}) {
    SCOPED_TRACE(page);
    std::vector<char> record(32768);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(5 + i * 11);
    record[0] = static_cast<char>(page);
    record[1] = static_cast<char>(page >> 8);
    std::ofstream(undo, std::ios::binary | std::ios::trunc)
        .write(record.data(), static_cast<std::streamsize>(record.size()));
    const std::vector<char> before = WholeFile(base);
    std::istringstream none;
    std::string line;
    EXPECT_EQ(tools::RunCheck({"/B" + base}, none, line), tools::kCheckDamaged) << line;
    EXPECT_NE(line.find("its undo file " + undo + " cannot be applied"), std::string::npos) << line;
    EXPECT_NE(line.find(cause), std::string::npos) << line;
    EXPECT_EQ(WholeFile(base), before);
    EXPECT_EQ(WholeFile(undo), record);
  }
}

// A project compiled by the language compiler: a class Tank (its parent the system library's
// CDevice, reached through an external reference), a class Pump extending it, and two constants,
// the second an operation.
constexpr const char* kProjectText = R"(project Two is
  import SysLib;

  constant
    a: double := 1.0;
    b: double := a + 2.0;

  device class Tank is
    parameter
      k: double := 1.0;
    output
      y: double := 0.0;
    behavior
      continuous behavior class Fill is
      body
        y = 2.0*k + 1.0;
      end Fill;
      bchart class main extends super.main is
      body
        node Running do Fill;
        transition Start from Init to Running;
      end main;
  end Tank;

  device class Pump extends Tank is
  end Pump;

  structure
    static t1: Tank(k=2.0);

end Two;
)";

// The record `id` of `file` rewritten through the kernel, whole and readable, after `change` had
// its bytes (which it may cut or lengthen); false when `change` answers false.
bool RewriteRecord(const std::string& file, core::TObjId id,
                   const std::function<bool(std::vector<std::uint8_t>&)>& change) {
  core::TQXBase base;
  if (!base.StartWork(file, "")) return false;
  std::uint8_t type = 0, cls = 0;
  base.GetObjDescr(id, type, cls);
  const std::int32_t length = base.GetObjLength(id);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(length) + 1, 0);
  base.ReadObj(id, type, cls, data.data(), length);
  data.resize(static_cast<std::size_t>(length));
  const bool changed = change(data);
  if (changed)
    base.WriteObj(id, type, cls, static_cast<std::int32_t>(data.size()), data.data());
  return base.EndWork(changed) && changed;
}

// One field of a record rewritten through the kernel.
void SetField(const std::string& file, core::TObjId id, std::size_t at, core::TObjId value) {
  ASSERT_TRUE(RewriteRecord(file, id, [&](std::vector<std::uint8_t>& data) {
    std::memcpy(data.data() + at, &value, 4);
    return true;
  }));
}

// Damage that leaves every record whole and every reference naming a record of the right kind,
// but that the workbench's own reading refuses or passes over, losing records: the check reports
// each, and the sound project passes.
TEST(CheckAgainstTheWorkbenchTest, WhatTheWorkbenchRefusesOrLosesIsDamaged) {
  qxtest::TFilesDir dir;
  setenv("QX_SYS", fs::path(QX_LIB_DIR).parent_path().c_str(), 1);
  ASSERT_EQ(qxtest::CompileQxl(dir, kProjectText), 0) << dir.Read("qxlc.err");
  const std::string good = dir.File("p.qxl.qxb");
  core::TObjId tank = core::NilObjId, pump = core::NilObjId;
  core::TObjId constant = core::NilObjId, header = core::NilObjId;
  {
    model::TqxlBase base;
    ASSERT_TRUE(base.StartWork(good, ""));
    tank = base.FindClassId("Tank");
    pump = base.FindClassId("Pump");
    ASSERT_GT(base.CNL->Count(), 0);
    constant = base.CNL->GetItemObject(1)->Id();
    header = base.PrjH->Id();
    base.EndWork(false);
  }
  ASSERT_TRUE(core::IsObjId(tank));
  ASSERT_TRUE(core::IsObjId(pump));
  {
    std::string line;
    std::istringstream none;
    EXPECT_EQ(tools::RunCheck({"/B" + good}, none, line), tools::kCheckSound) << line;
  }
  const std::vector<core::TObjId> references = Heads(good, core::otExtObj);
  const std::vector<core::TObjId> operations = Heads(good, core::otExpression, 1);
  ASSERT_FALSE(references.empty());
  ASSERT_FALSE(operations.empty());
  const std::string bad = dir.File("bad.qxb");
  const struct {
    const char* what;
    std::function<void()> damage;
    const char* said;  // what the check's line says
  } cases[] = {
      {"the test bench named by a constant (the workbench reads the project only in part)",
       [&] { SetField(bad, header, 8, constant); },
       "reading it as the workbench does loses a part"},
      {"an external reference whose query text names no class of the library",
       [&] {
         bool found = false;
         for (core::TObjId id : references) {
           if (found) break;
           found = RewriteRecord(bad, id, [](std::vector<std::uint8_t>& data) {
             const std::string text(data.begin(), data.end());
             const std::size_t at = text.find("Name='CDevice'");
             if (at == std::string::npos) return false;
             data[at + 6] = 'X';
             return true;
           });
         }
         ASSERT_TRUE(found);
       },
       "an external reference does not resolve"},
      {"the only class without its main chart",
       [&] {
         model::TqxlBase base;
         ASSERT_TRUE(base.StartWork(bad, ""));
         base.CL->RemoveItemAt(base.CL->IndexOfItem(pump));  // Pump leaves the list
         auto cls = core::LoadQXBObj<model::TDevClass>(&base, tank);
         cls->mainBC = core::NilObjId;
         cls->Store();
         ASSERT_TRUE(base.EndWork(true));
       },
       "class \"Tank\" not written"},
      {"an operation without its right operand",
       [&] { SetField(bad, operations.front(), 5, core::NilObjId); },
       "lacks its right operand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(good, bad, fs::copy_options::overwrite_existing);
    fs::remove(bad + ".und");
    c.damage();
    if (::testing::Test::HasFatalFailure()) return;
    std::string line;
    std::istringstream none;
    EXPECT_EQ(tools::RunCheck({"/B" + bad}, none, line), tools::kCheckDamaged) << line;
    EXPECT_NE(line.find(c.said), std::string::npos) << line;
    EXPECT_EQ(line.find("qxb_Error"), std::string::npos) << line;
  }
  unsetenv("QX_SYS");
}

}  // namespace

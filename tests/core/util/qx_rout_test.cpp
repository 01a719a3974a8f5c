// General routines: child programs, files and folders, lists, name=value lines, text pieces.
#include "core/util/qx_rout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace core;
namespace fs = std::filesystem;

// A fresh folder of its own under the system's temporary folder, removed with its contents.
class TScratch {
 public:
  TScratch() {
    std::random_device rd;
    for (;;) {
      path_ = (fs::temp_directory_path() / ("qx_rout_test-" + std::to_string(rd()))).string();
      // create_directory answers false when the name is already taken, so a clash with another
      // folder leads to a new random number instead of sharing it.
      if (fs::create_directory(path_)) break;
    }
  }
  ~TScratch() {
    // The error_code forms are used because a destructor must not throw. The owner's rights are
    // added back first, so that a folder which lost them can still be emptied.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  // Not copyable, because two objects with one path would both remove the folder.
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string p = File(name);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when the path is returned. Binary mode and the string's own length keep zero bytes.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::string path_;  // absolute
};

// A file that cannot be opened gives an empty string and no error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Processes ----------------------------------------------------------------------------------

TEST(Processes, ExitCodesAndStartFailures) {
  TScratch dir;
  // Has a valid script inside but no execute permission, which gives EACCES and not a missing
  // file.
  const std::string notRunnable = dir.Write("plain.txt", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::vector<std::string> args;
    bool started;
    int exitCode;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, true, 0},
      {{"/bin/sh", "-c", "exit 1"}, true, 1},
      {{"sh", "-c", "exit 2"}, true, 2},  // looked up in PATH
      {{"/bin/sh", "-c", "exit 255"}, true, 255},
      {{"/bin/sh", "-c", "kill -9 $$"}, true, 128 + 9},
      {{"/nonexistent/folder/qx-no-such-program"}, false, ENOENT},
      {{"qx-no-such-program-anywhere-in-path"}, false, ENOENT},
      {{notRunnable}, false, EACCES},
      {{}, false, EINVAL},
  };
  for (const Case& c : cases) {
    const std::string text = BuildCommandLine(c.args);
    // Both results start with values the case does not expect, so a function that leaves them
    // unset is caught. For a child that never started, exitCode carries the errno value; for one
    // ended by a signal, 128 plus the signal number, so 137 for signal 9.
    bool started = !c.started;
    int exitCode = -12345;
    ExecAndWait(c.args, started, exitCode);
    EXPECT_EQ(started, c.started) << text;
    EXPECT_EQ(exitCode, c.exitCode) << text;
    started = !c.started;
    RunAndWait(c.args, started, exitCode);
    EXPECT_EQ(started, c.started) << text;
    EXPECT_EQ(exitCode, c.exitCode) << text;
  }
}

// The program and its arguments reach the child as they are: blanks, quotes and characters a
// shell would act on stay inside their one argument.
TEST(Processes, ArgumentsReachTheChildWhole) {
  TScratch dir;
  const std::string folder = dir.File("my \"odd\" folder");
  fs::create_directory(folder);
  // The program's own path holds a quote, blanks and a $, since it must reach the system as
  // untouched as the arguments do.
  const std::string program = folder + "/list 'args' $x.sh";
  std::ofstream(program) << "#!/bin/sh\n"
                            "out=$1; shift\n"
                            "{ printf '%s\\n' \"$#\";\n"
                            "  for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;\n"
                            "  pwd -P; printf '%s\\n' \"$QX_ROUT_TEST_VALUE\"; } > \"$out\"\n"
                            "exit 7\n";
  fs::permissions(program, fs::perms::owner_all);
  // Set in the parent before the start, to show that the child inherits the environment.
  setenv("QX_ROUT_TEST_VALUE", "from the parent", 1);

  const std::string out = dir.File("out put.txt");
  const std::string tricky = dir.File("C:\\My Files\\a \"b\" 'c' $HOME;|&*?.qxb");
  bool started = false;
  int exitCode = -1;
  // The script shifts its output path away and then reports the 3 arguments left, each in
  // brackets, so that the empty one and the outer blanks are visible.
  ExecAndWait({program, out, tricky, "", "  two  blanks  "}, started, exitCode);
  ASSERT_TRUE(started) << exitCode;
  EXPECT_EQ(exitCode, 7);
  // Resolved through links, because the script prints its folder with pwd -P, which does the same.
  const std::string cwd = fs::canonical(fs::current_path()).string();
  EXPECT_EQ(ReadFile(out),
            "3\n[" + tricky + "]\n[]\n[  two  blanks  ]\n" + cwd + "\nfrom the parent\n");
  unsetenv("QX_ROUT_TEST_VALUE");
}

TEST(Processes, NoWaitRunsAlongAndCanBeEnded) {
  platform::TChildProcess child;
  int error = -1;
  ASSERT_TRUE(ExecNoWait({"/bin/sh", "-c", "exit 3"}, child, error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(child.Valid());
  EXPECT_EQ(child.Wait(), 3);
  // A process can be reaped once, so the second Wait has to answer from the remembered code.
  EXPECT_EQ(child.Wait(), 3);

  ASSERT_TRUE(ExecNoWait({"sleep", "30"}, child, error));
  int code = -1;
  EXPECT_FALSE(child.TryWait(code));
  child.Terminate();
  // Asked right after Terminate with no pause, so Terminate must not return before the child has
  // ended. Signal 9 gives 128 + 9 = 137.
  EXPECT_TRUE(child.TryWait(code));
  EXPECT_EQ(code, 128 + 9);

  EXPECT_FALSE(ExecNoWait({"/nonexistent/qx-no-such-program"}, child, error));
  EXPECT_EQ(error, ENOENT);
  // The object held the ended child before this failed start; afterwards it must hold none.
  EXPECT_FALSE(child.Valid());
}

TEST(Processes, DisplayTextQuotesOnlyBlanks) {
  EXPECT_EQ(QuoteIfSpaced("C:\\My Files\\a.qxb"), "\"C:\\My Files\\a.qxb\"");
  EXPECT_EQ(QuoteIfSpaced("C:\\x\\a.qxb"), "C:\\x\\a.qxb");
  EXPECT_EQ(QuoteIfSpaced("/home/u/my base.qxb"), "\"/home/u/my base.qxb\"");
  EXPECT_EQ(QuoteIfSpaced(""), "");
  // The program name stays unquoted even with a blank in it, while arguments with blanks are
  // quoted. The text is for display: children are started from the argument vector.
  EXPECT_EQ(BuildCommandLine({"/opt/my bin/qxlc", "/M/p/a b.qxl", "/H"}),
            "/opt/my bin/qxlc \"/M/p/a b.qxl\" /H");
  EXPECT_EQ(BuildCommandLine({"qx30_gen"}), "qx30_gen");
  EXPECT_EQ(BuildCommandLine({}), "");
}

// ---- Files and folders --------------------------------------------------------------------------

TEST(Paths, NamePartsTable) {
  struct Case {
    const char* path;
    const char* base;
    const char* dir;
  } cases[] = {
      {"/p/model.old.qxb", "model", "/p/"},
      {"model.qxb", "model", ""},
      {"model", "model", ""},
      {"/p.d/x", "x", "/p.d/"},
      {"/p/.hidden", "", "/p/"},
      {"/a", "a", "/"},
      {"p/q/", "", "p/q/"},
      {"", "", ""},
  };
  // The base name ends at the first dot, so model.old.qxb gives model and .hidden gives an empty
  // name. Dots in the folder part do not count, and the folder part keeps its last slash.
  for (const Case& c : cases) {
    EXPECT_EQ(FileBaseName(c.path), c.base) << c.path;
    EXPECT_EQ(ExtractDirPart(c.path), c.dir) << c.path;
  }
  EXPECT_EQ(ShortPathName("/a b/c.qxb"), "/a b/c.qxb");
}

TEST(Folders, DirExistsLeavesTheCurrentFolder) {
  TScratch dir;
  const std::string file = dir.Write("f.txt", "x");
  const fs::path before = fs::current_path();
  EXPECT_TRUE(DirExists(dir.Path()));
  EXPECT_TRUE(DirExists(dir.Path() + "/"));
  EXPECT_FALSE(DirExists(file));
  EXPECT_FALSE(DirExists(dir.File("missing")));
  EXPECT_FALSE(DirExists(""));
  EXPECT_EQ(fs::current_path(), before);
}

TEST(Folders, ForceDirsTable) {
  TScratch dir;
  const std::string file = dir.Write("file", "x");
  struct Case {
    std::string dir;
    bool result;
  } cases[] = {
      {dir.File("a/b/c"), true},      // parents made first
      {dir.File("a/b/c"), true},      // already there
      {dir.File("t/u/"), true},       // one trailing "/" ignored
      {dir.File("v//w"), true},       // a doubled separator
      {dir.File("file/sub"), false},  // a parent is a file
      {dir.File("file"), false},      // the name is a file
      {"", false},
      {"/", true},
  };
  // The cases run in order in one folder: the second depends on the first having made a/b/c.
  for (const Case& c : cases) {
    EXPECT_EQ(ForceDirs(c.dir), c.result) << c.dir;
    if (c.result) {
      EXPECT_TRUE(DirExists(c.dir)) << c.dir;
    }
  }

  // A relative name is made below the current folder.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process. It is put back before the last check, and the
  // check in between is not fatal, so a failure there does not leave later tests in the wrong
  // folder.
  fs::current_path(dir.Path());
  EXPECT_TRUE(ForceDirs("r1/r2"));
  fs::current_path(before);
  EXPECT_TRUE(DirExists(dir.File("r1/r2")));
}

TEST(Files, CopyFileToAnswersTheSystemError) {
  TScratch dir;
  // The length 3 is given explicitly; a plain literal would end at its zero byte and leave just
  // "a".
  const std::string src = dir.Write("src.bin", std::string("a\0b", 3));
  // Longer than the source, so bytes left over from the old contents would show in the comparison.
  const std::string dest = dir.Write("dest.bin", "older and longer text");
  EXPECT_EQ(CopyFileTo(src, dest), 0u);
  EXPECT_EQ(ReadFile(dest), std::string("a\0b", 3));
  EXPECT_EQ(CopyFileTo(dir.File("missing"), dest), static_cast<std::uint32_t>(ENOENT));
  EXPECT_EQ(CopyFileTo(src, dir.File("no/such/folder/x")), static_cast<std::uint32_t>(ENOENT));
}

// A folder fixture: files of both sizes, a folder and a link that match the mask, a case variant.
class MaskFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("a.qxb", "base a");
    dir_.Write("b.qxb", "");
    dir_.Write("c.txt", "text");
    // Differs from a.qxb in case alone, so the fixture needs a file system that tells the two
    // apart.
    dir_.Write("A.QXB", "upper");
    dir_.Write("qxs_hmod.dll", "lib");
    dir_.Write("qxs_hmod.pas", "src");
    dir_.Write("qxs_hmodx.dll", "other");
    fs::create_directory(dir_.File("sub.qxb"));
    dir_.Write("sub.qxb/inner.qxb", "inner");
    fs::create_symlink(dir_.File("c.txt"), dir_.File("link.qxb"));
  }
  std::vector<std::string> Names(const std::string& path) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted. The order is by byte, which puts
    // A.QXB before a.qxb.
    std::sort(names.begin(), names.end());
    return names;
  }
  TScratch dir_;
};

TEST_F(MaskFolder, DeleteFilesInTakesOnlyNonEmptyMatchingFiles) {
  // Of the names ending in .qxb only a.qxb goes: b.qxb is empty, sub.qxb is a folder and link.qxb
  // is a link. A.QXB stays because the mask is case-sensitive.
  DeleteFilesIn(dir_.Path(), "*.qxb");
  EXPECT_EQ(Names(dir_.Path()),
            (std::vector<std::string>{"A.QXB", "b.qxb", "c.txt", "link.qxb", "qxs_hmod.dll",
                                      "qxs_hmod.pas", "qxs_hmodx.dll", "sub.qxb"}));
  EXPECT_EQ(ReadFile(dir_.File("c.txt")), "text");  // the link's target stays
  EXPECT_TRUE(fs::exists(dir_.File("sub.qxb/inner.qxb")));

  DeleteFilesIn(dir_.Path(), "qxs_hmod.*");
  EXPECT_FALSE(fs::exists(dir_.File("qxs_hmod.dll")));
  EXPECT_FALSE(fs::exists(dir_.File("qxs_hmod.pas")));
  // The dot in the mask must follow qxs_hmod directly, so the longer name does not match.
  EXPECT_TRUE(fs::exists(dir_.File("qxs_hmodx.dll")));

  DeleteFilesIn(dir_.File("missing"), "*");  // nothing to do, nothing raised
}

TEST_F(MaskFolder, CopyFilesToOverwritesMatchingFiles) {
  TScratch dest;
  dest.Write("a.qxb", "old contents of a");
  CopyFilesTo(dir_.Path(), dest.Path(), "?.qxb");
  // The ? stands for one character. That fits a.qxb and b.qxb, but the empty b.qxb is not copied.
  EXPECT_EQ(Names(dest.Path()), (std::vector<std::string>{"a.qxb"}));
  EXPECT_EQ(ReadFile(dest.File("a.qxb")), "base a");

  CopyFilesTo(dir_.Path(), dest.Path(), "*");
  // Even with a mask that matches every name, the empty file, the folder and the link are left
  // out.
  EXPECT_EQ(Names(dest.Path()), (std::vector<std::string>{"A.QXB", "a.qxb", "c.txt", "qxs_hmod.dll",
                                                          "qxs_hmod.pas", "qxs_hmodx.dll"}));
}

TEST(Files, TempDirIsPrivateAndStable) {
  const std::string t = GetTempDir();
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t.back(), '/');
  EXPECT_TRUE(DirExists(t));
  EXPECT_EQ(GetTempDir(), t);
  const fs::perms p = fs::status(t).permissions();
  EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

  // It lives in the system's temporary folder named by TMPDIR.
  TScratch dir;
  const char* old = std::getenv("TMPDIR");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  // Set with a trailing slash, while the expected prefix has a single one: the two parts must not
  // be joined with a doubled separator.
  setenv("TMPDIR", (dir.Path() + "/").c_str(), 1);
  const std::string mine = GetTempDir();
  // An unset variable is removed again and not left behind as an empty one.
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(mine.rfind(dir.Path() + "/qx30-", 0), 0u) << mine;
  EXPECT_TRUE(DirExists(mine));
}

TEST(Files, FileNotInUseTable) {
  TScratch dir;
  const std::string file = dir.Write("icon.ico", "icon");
  EXPECT_TRUE(FileNotInUse(file));
  // A missing file answers false too, so true means both that the file exists and that it is free.
  EXPECT_FALSE(FileNotInUse(dir.File("missing.ico")));
  EXPECT_FALSE(FileNotInUse(dir.Path()));  // a folder is no file
}

TEST(Files, SetFileDateTimeSetsLocalTime) {
  TScratch dir;
  const std::string file = dir.Write("tmp.qxb", "x");
  // 1 March 2001 is day 36951; 12:30:15 is the fraction 45015 / 86400.
  const TDateTime d = 36951.0 + 45015.0 / 86400.0;
  // The time part is 12 * 3600 + 30 * 60 + 15 = 45015 seconds of the day. It is meant as local
  // time, which is why the result is read back with localtime_r.
  ASSERT_TRUE(SetFileDateTime(file, d));
  const auto ft = fs::last_write_time(file);
  // The file clock has its own epoch, so the time is moved to the system clock before it becomes a
  // time_t.
  const auto sys = std::chrono::file_clock::to_sys(ft);
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_year + 1900, 2001);
  EXPECT_EQ(local.tm_mon + 1, 3);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_min, 30);
  EXPECT_EQ(local.tm_sec, 15);

  EXPECT_FALSE(SetFileDateTime(dir.File("missing"), d));
  EXPECT_FALSE(SetFileDateTime(file, std::nan("")));
}

// ---- Lists of owned objects ---------------------------------------------------------------------

struct TCounted {
  explicit TCounted(int& freed) : freed_(freed) {}
  // Counts through a reference, so the number can still be read after the object is gone.
  ~TCounted() { ++freed_; }
  int& freed_;
};
using TOwned = std::vector<std::unique_ptr<TCounted>>;

TEST(ObjectLists, FreeMoveAndTransfer) {
  // Declared before the lists, and so destroyed after them: the objects still held at the end of
  // the test add to it from their destructors.
  int freed = 0;
  TOwned list;
  for (int i = 0; i < 3; ++i) list.push_back(std::make_unique<TCounted>(freed));
  FreeObjectList(&list);
  EXPECT_EQ(freed, 3);
  EXPECT_TRUE(list.empty());
  // A null list is accepted. The element type is spelled out because it cannot be deduced from
  // nullptr.
  FreeObjectList<std::unique_ptr<TCounted>>(nullptr);

  TOwned dest;
  dest.push_back(std::make_unique<TCounted>(freed));
  TOwned src;
  src.push_back(std::make_unique<TCounted>(freed));
  src.push_back(nullptr);
  src.push_back(std::make_unique<TCounted>(freed));
  // Kept to prove that the same object arrives in dest, not a copy of it.
  TCounted* first = src[0].get();
  TransferListItems(&dest, &src);
  EXPECT_EQ(dest.size(), 3u);  // the null entry is not carried over
  EXPECT_EQ(dest[1].get(), first);
  EXPECT_TRUE(src.empty());
  EXPECT_EQ(freed, 3);  // nothing freed on the way
  // With no destination the source keeps its items, so nothing is lost.
  TransferListItems<std::unique_ptr<TCounted>>(nullptr, &dest);
  EXPECT_EQ(dest.size(), 3u);

  auto owned = std::make_unique<TOwned>();
  owned->push_back(std::make_unique<TCounted>(freed));
  MoveListItems<std::unique_ptr<TCounted>>(nullptr, owned);
  EXPECT_NE(owned, nullptr);  // kept when there is nowhere to move to
  MoveListItems(&dest, owned);
  // The emptied list itself is released and the caller's pointer is cleared, while the item lives
  // on in dest.
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(dest.size(), 4u);
  EXPECT_EQ(freed, 3);
}

// ---- Name=value lines and "|"-ended items -------------------------------------------------------

TEST(ValueLines, ListHasValueTable) {
  const std::vector<std::string> lines = {"a=x", "b=y=z", "c", "d=", "e = w"};
  struct Case {
    const char* value;
    bool found;
  } cases[] = {
      {"x", true},  {"y=z", true}, {"z", false}, {"", true},
      {"c", false}, {" w", true},  {"w", false},
  };
  // The value is everything after the first =, compared exactly: b=y=z has the value y=z, and "e =
  // w" has " w" with its blank. A line without = has no value, while d= has an empty one.
  for (const Case& c : cases) EXPECT_EQ(ListHasValue(lines, c.value), c.found) << c.value;
  EXPECT_FALSE(ListHasValue({}, ""));
}

TEST(ValueLines, ReplaceBarItemTable) {
  struct Case {
    const char* list;
    const char* oldItem;
    const char* newItem;
    const char* result;
  } cases[] = {
      {"a|b|a|", "a", "c", "c|b|c|"},  // every match
      {"a|b", "b", "c", "a|b"},        // the unterminated b is no item
      {"a|b", "a", "c", "c|b"},        // the unterminated tail is kept
      {"ab|a|", "a", "c", "ab|c|"},    // whole items only
      {"x|y|", "z", "c", "x|y|"},      // no match
      {"|a|", "", "e", "e|a|"},        // an empty item
      {"", "a", "c", ""},              // an empty list
      {"a|", "a", "", "|"},            // replaced by nothing
  };
  for (const Case& c : cases) {
    std::string list = c.list;
    // Changes the list in place. An item counts only when a bar ends it, and the bar stays when
    // the item is replaced.
    ReplaceBarItem(list, c.oldItem, c.newItem);
    EXPECT_EQ(list, c.result) << c.list << " " << c.oldItem;
  }
}

TEST(ValueLines, ReplaceListValueTable) {
  std::vector<std::string> lines = {"x=a", "y=a|b|", "z=ab|a|tail", "w",
                                    "v=b", "k=a=b",  "m=ba",        "n=a|a"};
  // A value that equals the old text as a whole is replaced; otherwise its bar-ended items are. So
  // n=a|a becomes c|a, since the last a has no bar, and k=a=b stays because its value is a=b.
  ReplaceListValue(lines, "a", "c");
  EXPECT_EQ(lines, (std::vector<std::string>{"x=c", "y=c|b|", "z=ab|c|tail", "w", "v=b", "k=a=b",
                                             "m=ba", "n=c|a"}));
}

TEST(TextPieces, CutTokenTable) {
  struct Case {
    const char* s;
    const char* delim;
    const char* token;
    const char* rest;
  } cases[] = {
      {"a,b,c", ",", "a", "b,c"}, {"abc", ",", "abc", ""}, {"a::b", "::", "a", "b"},
      {",x", ",", "", "x"},       {"x", "", "x", ""},      {"", ",", "", ""},
  };
  for (const Case& c : cases) {
    std::string s = c.s;
    // The token and the delimiter after it are removed from s. The delimiter is matched as a whole
    // text, so a::b splits at ::; if it is empty or not found, the token is all of s and nothing
    // remains.
    EXPECT_EQ(CutToken(s, c.delim), c.token) << c.s;
    EXPECT_EQ(s, c.rest) << c.s;
  }
}

TEST(TextPieces, SplitTextTable) {
  struct Case {
    const char* s;
    const char* delims;
    std::vector<std::string> pieces;
  } cases[] = {
      {"x, y;", ",;", {"x", "y", ""}},
      {"", ",", {}},
      {"   ", ",", {""}},
      {"a,,b", ",", {"a", "", "b"}},
      {"\t a \r\n", ",", {"a"}},
      {"\xC0 ,\xE0", ",", {"\xC0", "\xE0"}},  // letters of code page 1251 are never trimmed
      {"a b", "", {"a b"}},
  };
  // Each character of delims separates on its own, and the pieces are trimmed. A delimiter at the
  // end yields a last empty piece; an empty text yields no pieces, but a text of blanks yields one
  // empty piece.
  for (const Case& c : cases) EXPECT_EQ(SplitText(c.s, c.delims), c.pieces) << c.s;
}

TEST(TextPieces, BlanksAndLastDelimiter) {
  // Removes spaces wherever they stand but keeps the tab.
  EXPECT_EQ(RemoveBlanks(" a b\tc "), "ab\tc");
  EXPECT_EQ(RemoveBlanks(""), "");
  struct Case {
    const char* delims;
    const char* s;
    int position;
  } cases[] = {
      {"/:", "C:/a/b.x", 5}, {"x", "abc", 0}, {"", "abc", 0}, {"a", "a", 1}, {".", "a.b.c", 4},
  };
  // Positions count from 1, and 0 means that none of the characters occurs. In C:/a/b.x the last
  // match is the slash at 5, after the colon at 2 and the slash at 3.
  for (const Case& c : cases) EXPECT_EQ(LastDelimiter(c.delims, c.s), c.position) << c.s;
}

// ---- Numbers and points -------------------------------------------------------------------------

TEST(NumbersAndPoints, Table) {
  EXPECT_EQ(SignOf(-5), -1);
  EXPECT_EQ(SignOf(0), 0);
  EXPECT_EQ(SignOf(7), 1);
  // Would be 0 if the argument were cut to an integer first.
  EXPECT_EQ(SignOf(-0.5), -1);
  EXPECT_EQ(MinOf(3, -2), -2);
  EXPECT_EQ(MaxOf(3, -2), 3);
  EXPECT_EQ(PointToText(-3, 40), "(-3,40)");

  const TRect r{10, 20, 30, 40};
  struct Case {
    TPoint p;
    bool inside;
  } cases[] = {
      {{10, 20}, true},  {{30, 40}, true},  {{20, 30}, true},  {{9, 30}, false},
      {{31, 30}, false}, {{20, 19}, false}, {{20, 41}, false},
  };
  // All four edges belong to the rectangle: (30,40) is inside and (31,30) is not.
  for (const Case& c : cases) EXPECT_EQ(PointInRect(c.p, r), c.inside) << c.p.X << "," << c.p.Y;
}

}  // namespace

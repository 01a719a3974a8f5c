// The language text's round trip: a project exported as text with its layout file, compiled by
// qxlc and exported again gives the same two files, byte for byte; and a text compiled, exported,
// compiled and exported again gives the same export twice.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>

#include "model/export/qxl_exp.h"
#include "tests/compiler/compiler_files.h"
#include "tests/model/demo_project.h"
#include "tests/model/names_fixture.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;

class QxlRoundTripTest : public NamesTest {
 protected:
  QxlRoundTripTest() { file_ = dir_.File("demo.qxb"); }

  // Runs qxlc in batch mode on `folder`/`name`.qxl; its exit code, -1 when it did not end by
  // itself. Its messages are kept for Err().
  int Compile(const std::string& folder, const std::string& name) {
    return RunQxlcBatch(folder, "/M" + name + ".qxl", dir_.File("cfg"), dir_.File("err.txt"), 60);
  }
  std::string Err() const { return ReadBytes(dir_.File("err.txt")); }

  // The export of database `base` as `folder`/`name`.qxl and .pra.
  static void ExportBase(model::tQXP& base, const std::string& folder, const std::string& name) {
    fs::create_directories(folder);
    const model::TExportReport report =
        model::WriteProjectText(base, folder + "/" + name + ".qxl", {});
    EXPECT_TRUE(report.Ok()) << report.Problems.front();
  }
  // The export of the compiled database `file`.
  void ExportFile(const std::string& file, const std::string& folder, const std::string& name) {
    model::TqxlBase compiled;
    compiled.SetLibraryPath(libDir_);
    ASSERT_TRUE(compiled.StartWork(file, ""));
    ExportBase(compiled, folder, name);
    compiled.EndWork(false);
  }
  // `from`/`name`.qxl (with its layout file, when there is one) compiled and exported into `to`.
  void CompileAndExport(const std::string& from, const std::string& to, const std::string& name) {
    ASSERT_EQ(Compile(from, name), 0) << Err();
    ExportFile(from + "/" + name + ".qxl.qxb", to, name);
  }
  // Both files of `name` in folders `a` and `b` are equal.
  static void ExpectSameExport(const std::string& a, const std::string& b,
                               const std::string& name) {
    for (const char* ext : {".qxl", ".pra"}) {
      SCOPED_TRACE(name + ext);
      const std::string first = ReadBytes(a + "/" + name + ext);
      EXPECT_FALSE(first.empty());
      EXPECT_EQ(ReadBytes(b + "/" + name + ext), first);
    }
  }
};

// A project with one of every kind of declaration, comments of one and of two lines, functions
// with every statement form, an external function, a final class with a class function, and
// structures with actual parameters and links.
const char* const kDeclarations = R"(project Decl is
-- Every declaration
  import SysLib;
  constant
    a, b: double := 2; -- two of them
    -- second line
    n: integer := 3;
    s: string := "text";
    f: boolean := true;
    v: vector [3] := [1; 2; 3];
    m: matrix [2, 2] := [1, 2; 3, 4];
    ch: char := "x";
    by: byte := 7;
    sh: short := -4;
  function clamp(x: double; in out hits: integer; out why: integer) return double is
    r: double;
    acc: vector [3];
  begin
    r := x;
    why := 0;
    if x < 0 then
      while r < 0 loop
        r := r + 10;
        exit when r > -5;
      end loop;
      why := 1;
    elsif x > 100 then
      for j in 1..3 loop
        r := r - scale(j);
      end loop;
    else
      case hits of
        when 0 => why := 2;
        when others => why := 3;
      end case;
      return r;
    end if;
    hits := hits + 1;
    return scale(r);
  end clamp;
  function scale(x: double) return double is
  begin
    return x*n;
  end scale;
  procedure idle is
  begin
    return;
  end idle;
  function ext(x: double) return double is external "m.dll" name "f";
  device class final Gain is
    -- static gain y = K*u
    -- second comment line
    parameter
      K: double := 1.0; -- gain
    input
      u: double := 0.0;
      sg: signal (p: double; q: integer);
    output
      y: double := 0.0;
      e: (lo, hi) := hi;
    state
      x: double := 0.0;
      -- a comment alone
      -- and another
    constant
      cc: integer := 4;
    behavior
      function local(z: double) return double is
      begin
        return z*K;
      end local;
  end Gain;
  device class Pair is
    output
      total: double;
    input
      feed: double;
    structure
      static first: Gain(K=a/4);
      static second: Gain(K=3.0*a);
      link Link_7 from second.y to total;
      link A from feed to first.u;
      link B from first.y to second.u;
  end Pair;
  structure
    static pair: Pair;
    static gg: Gain(K=n);
    link W1 from gg.y to pair.feed;
end Decl;
)";

TEST_F(QxlRoundTripTest, DemoProjectSurvivesExportCompileExport) {
  BuildDemoProject(db_);
  ExportBase(db_, dir_.File("one"), "demo");
  CompileAndExport(dir_.File("one"), dir_.File("two"), "demo");
  ExpectSameExport(dir_.File("one"), dir_.File("two"), "demo");
}

TEST_F(QxlRoundTripTest, TextsCompiledAndExportedTwiceGiveTheSameExport) {
  const std::string demo = QX_DEMO_DIR;
  const struct {
    std::string name;
    std::string text;    // the source text
    std::string layout;  // its layout file, empty for none
  } cases[] = {
      {"bouncing", ReadBytes(demo + "/bouncing.qxl"), ReadBytes(demo + "/bouncing.pra")},
      {"chain", ReadBytes(demo + "/chain.qxl"), ReadBytes(demo + "/chain.pra")},
      {"decl", kDeclarations, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zero = dir_.File(c.name + "0");
    const std::string one = dir_.File(c.name + "1");
    const std::string two = dir_.File(c.name + "2");
    ASSERT_FALSE(c.text.empty());
    fs::create_directories(zero);
    std::ofstream(zero + "/" + c.name + ".qxl", std::ios::binary) << c.text;
    if (!c.layout.empty()) std::ofstream(zero + "/" + c.name + ".pra", std::ios::binary) << c.layout;
    CompileAndExport(zero, one, c.name);
    CompileAndExport(one, two, c.name);
    ExpectSameExport(one, two, c.name);
  }
}

}  // namespace
}  // namespace qxtest

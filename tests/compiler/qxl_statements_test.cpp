// The statements of QXL text read by qxlc: a project with constants, functions, classes,
// structures and the test bench compiled and its records walked; the refused inputs with their
// exact messages and places; random token sequences that must end in an answer, never a crash,
// a hang or a left-over file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/store/qxbclass.h"
#include "model/classes/dc_obj.h"
#include "model/database/qx_names.h"
#include "model/database/qxp_base.h"
#include "model/records/qxp.h"
#include "tests/compiler/compiler_files.h"
#include "tests/compiler/qxl_project.h"
#include "tests/platform/test_support.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using core::TObjId;

// The chain project of two gains in series fed by a ramp, with global constants and functions.
const char* const kChain = R"(project Chain is
  import SysLib;

  constant
    a, b: double := 2; -- two of them
    -- second line
    n: integer := 3;

  function twice(x: double) return double is
    y: double;
  begin
    y := 2*x;
    if y > 1 then
      for i in 1..3 loop
        y := y + half(x);
      end loop;
    elsif y < 0 then
      case n of
        when 1 => y := 0;
        when others => y := 1;
      end case;
    else
      return 0;
    end if;
    return half(y);
  end twice;

  function half(x: double) return double is
  begin
    return x/2;
  end half;

  device class final Gain is
    -- static gain y = K*u
    parameter
      K: double := 1.0;
    input
      u: double := 0.0;
    output
      y: double := 0.0;
  end Gain;

  device class Ramp is
    -- ramp source s = A*t
    parameter
      A: double := 1.0;
    output
      s: double := 0.0;
      ok: boolean := false;
    state
      x: double := 0.0;
  end Ramp;

  device class Amp2 is
    -- two gains in series
    input
      inp: double;
    output
      outp: double;
    structure
      static g1: Gain(K=2.0);
      static g2: Gain(K=3.0);
      link L1 from inp to g1.u;
      link L2 from g1.y to g2.u;
      link L3 from g2.y to outp;
  end Amp2;

  structure
    static src: Ramp(A=0.5);
    static amp: Amp2;
    link W1 from src.s to amp.inp;

end Chain;
)";

// Compiles QXL texts and checks what comes out. Accepted texts go through Compile(), which must
// return 0, and the resulting p.qxl.qxb in dir_ is then opened with TProjectWalk, whose helpers
// turn records into names and short texts that can be compared. Refused texts are kept in tables
// of name, source and expected "line:column: message" that are handed to ExpectRefused(). The
// fixture adds nothing to QxlProjectTest, so the tests share only the sample texts kChain,
// kOverrides and kGain and the builder FormulaOfVector(). Changing a shared text shifts the names,
// counts or places that several checks expect.
class QxlStatementsTest : public QxlProjectTest {};

// ---- the compiled project, walked ------------------------------------------------------------------

TEST_F(QxlStatementsTest, ChainProjectCompilesAndDeclaresItsElements) {
  ASSERT_EQ(Compile(kChain), 0) << Err();
  // The set is compared whole, so the source and the compiled project must be the sole files; a
  // temporary file still lying there fails the test as surely as a missing result.
  EXPECT_EQ(Files(), (std::set<std::string>{"p.qxl", "p.qxl.qxb"}));
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  // A fatal assertion, because the lines below dereference records of the opened project and could
  // not go on without it.
  ASSERT_TRUE(w.Ok());
  model::TqxlBase& db = w.Db();
  EXPECT_EQ(db.PrjH->Name->Value(), "Chain");

  // Constants: both names of a group get the value and the comments.
  EXPECT_EQ(w.Names<model::TConstant>(*db.CNL), (Strings{"a", "b", "n"}));
  // The walk yields a, b and n. Only a and b stand in the commented group, so n is held to nothing
  // more than having a value.
  for (const auto& c : w.Items<model::TConstant>(*db.CNL)) {
    EXPECT_FALSE(w.Text(c->InitValue).empty()) << c->Name->Value;
    if (c->Name->Value != "n") {
      // The value is stored as it was written: the constants are double, yet the text stays "2"
      // and does not become "2.0".
      EXPECT_EQ(w.Text(c->InitValue), "2");
      // The comment after the ";" and the comment line below it form one comment of two lines, and
      // both names of the group receive it. The "--" and the space after it are not part of the
      // stored lines.
      EXPECT_EQ(c->Comment->Lines, (Strings{"two of them", "second line"}));
    }
  }
  // Functions: a function calling one declared after it; bodies compiled.
  EXPECT_EQ(w.Names<model::TFunction>(*db.FPL), (Strings{"twice", "half"}));
  for (const auto& f : w.Items<model::TFunction>(*db.FPL)) {
    EXPECT_EQ(f->ResultType, model::kTypeDouble);
    // "twice" calls half() before half is declared, so a filled body for both shows that calls are
    // resolved once the later declaration is known too.
    EXPECT_GT(f->Body->Count(), 0) << f->Name->Value;
    EXPECT_EQ(f->FParams->Count(), 1);
  }
  // Index 0 is "twice". Its one local is y; the loop variable i of "for i in 1..3" is not entered
  // in LVars, otherwise the size would be 2.
  EXPECT_EQ(w.Items<model::TLVar>(*w.Items<model::TFunction>(*db.FPL)[0]->LVars).size(), 1u);

  // Classes in the order of the text, each with its main chart and structure, CDevice as parent.
  EXPECT_EQ(w.Names<model::TDevClass>(*db.CL), (Strings{"Gain", "Ramp", "Amp2"}));
  // None of the three classes has an "extends", so this id is the ancestor expected for each of
  // them.
  const TObjId cdevice = db.CDeviceId();
  for (const auto& cls : w.Items<model::TDevClass>(*db.CL)) {
    EXPECT_EQ(cls->Ancestor, cdevice) << cls->Name->Value;
    EXPECT_EQ(w.NameOf(cls->mainBC), "main");
    // Gain and Ramp have no structure section, yet they too must own a structure record, so code
    // that loads cls->Structure finds an id there.
    EXPECT_FALSE(core::IsNilObjId(cls->Structure));
  }
  auto gain = w.Class("Gain");
  EXPECT_TRUE(gain->Final);
  // A comment directly after the "is" of a class belongs to the class, not to its first parameter.
  EXPECT_EQ(gain->Comment->Lines, (Strings{"static gain y = K*u"}));
  EXPECT_EQ(w.Names<model::TParameter>(*gain->PL), (Strings{"K"}));
  EXPECT_EQ(w.Names<model::TInput>(*gain->IL), (Strings{"u"}));
  EXPECT_EQ(w.Names<model::TOutput>(*gain->OL), (Strings{"y"}));
  // Initial values keep their spelling as well: "1.0" is expected here, against the bare "2" of
  // the constants above.
  EXPECT_EQ(w.Text(w.Items<model::TParameter>(*gain->PL)[0]->InitValue), "1.0");
  // The counterpart to the check on Gain: the flag must come from the word "final" in the text and
  // not be set for a class without it.
  EXPECT_FALSE(w.Class("Ramp")->Final);
  EXPECT_EQ(w.Names<model::TState>(*w.Class("Ramp")->SL), (Strings{"x"}));

  // Amp2's structure and the test bench.
  EXPECT_EQ(w.Structure(w.Class("Amp2")->Structure),
            (Strings{"g1:Gain K=2.0", "g2:Gain K=3.0", "L1: inp -> g1.u", "L2: g1.y -> g2.u",
                     "L3: g2.y -> outp"}));
  // The project's own structure section has no class name around it. It is stored as the structure
  // of the class that RootClass points to, which is why the bench is loaded by id and does not
  // appear in the list of classes compared above.
  auto bench = w.Load<model::TDevClass>(db.PrjH->RootClass);
  EXPECT_EQ(w.Structure(bench->Structure),
            (Strings{"src:Ramp A=0.5", "amp:Amp2", "W1: src.s -> amp.inp"}));
}

// The text gives no positions at all, so whatever coordinates are found here were worked out by
// the compiler. The first loop checks general rules for the listed classes, the second half exact
// numbers for Amp2.
TEST_F(QxlStatementsTest, CompiledProjectHasEveryBoxPortInstanceAndLinkPlaced) {
  ASSERT_EQ(Compile(kChain), 0) << Err();
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  model::TqxlBase& db = w.Db();
  for (const auto& cls : w.Items<model::TDevClass>(*db.CL)) {
    SCOPED_TRACE(cls->Name->Value);
    // Zero counts as "not placed" in these checks, for the box as well as for the side of a port.
    EXPECT_NE(cls->EdInf->Top, 0);
    EXPECT_NE(cls->EdInf->Width, 0);
    for (const auto& port : w.Items<model::TInput>(*cls->IL)) EXPECT_NE(port->Side, 0);
    for (const auto& port : w.Items<model::TOutput>(*cls->OL)) EXPECT_NE(port->Side, 0);
    // Of the three classes only Amp2 declares instances and links, so the two inner loops below do
    // their work there; for Gain and Ramp they have nothing to visit.
    auto str = w.Load<model::TDevStr>(cls->Structure);
    // Instances start 80 in, and 40 clear of the frame's left side, with room for the labels of
    // their inputs before them.
    const std::int32_t first = std::max<std::int32_t>(80, cls->EdInf->Left + 40);
    // For Amp2 the frame's left is 51, so the bound is max(80, 51 + 40) = 91, and the gains at 112
    // satisfy it. With a frame at 40 or less the fixed 80 would decide.
    for (const auto& inst : w.Items<model::TDevInst>(*str->LS)) EXPECT_GE(inst->EdInf->Left, first);
    for (const auto& link : w.Items<model::TLink>(*str->Links)) {
      // The text names just the two ends of a link, so the line that draws it must have been
      // created during compilation.
      EXPECT_FALSE(core::IsNilObjId(link->Line));
    }
  }
  // Amp2: g1 and g2 in rows of one (Round(sqrt 2) = 1); the box grows to cover them.
  auto amp = w.Class("Amp2");
  auto str = w.Load<model::TDevStr>(amp->Structure);
  const auto insts = w.Items<model::TDevInst>(*str->LS);
  // Fatal, since both elements are indexed below.
  ASSERT_EQ(insts.size(), 2u);
  // The frame stands 30 + 3 x 7 in for the label "inp"; the gains 40 further and 7 + 14 more
  // for their input's label "u".
  EXPECT_EQ(amp->EdInf->Left, 51);
  // The sum is 112: the frame at 51, the clearance of 40, then 7 + 14 = 21 for the label "u". Both
  // label widths use 7 for a character, as with the three of "inp" in the frame's 30 + 21.
  EXPECT_EQ(insts[0]->EdInf->Left, 51 + 40 + 21);
  EXPECT_EQ(insts[0]->EdInf->Top, 80);
  // With one instance to a row, g2 stands in the second row, 80 below g1. Two gains side by side
  // would share the top of 80 instead.
  EXPECT_EQ(insts[1]->EdInf->Top, 160);
  EXPECT_EQ(amp->EdInf->Height, 280);
}

// One text covers several rules at once: keywords in capitals, a quoted project name with a space,
// a final "END Other" that does not match that name, a superclass declared after its subclass, and
// an instance that sets an inherited parameter next to an own one.
TEST_F(QxlStatementsTest, SuperclassesResolveAfterPassOneAndSystemLibraryImportRefreshes) {
  const std::string text = R"(PROJECT "Two words" IS
  IMPORT SysLib;
  DEVICE CLASS Sub EXTENDS Base IS
    PARAMETER
      q: integer := 1;
  END Sub;
  DEVICE CLASS Base IS
    PARAMETER
      p: double := 1.5;
  END Base;
  STRUCTURE
    STATIC s: Sub(p = 2, q = 3);
END Other;
)";
  ASSERT_EQ(Compile(text), 0) << Err();
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  EXPECT_EQ(w.Db().PrjH->Name->Value(), "Two words");
  // Sub comes before Base in the text, so the ancestor's id cannot be known when Sub's heading is
  // read; it has to be filled in after the classes are declared.
  EXPECT_EQ(w.Class("Sub")->Ancestor, w.Db().FindClassId("Base"));
  auto bench = w.Load<model::TDevClass>(w.Db().PrjH->RootClass);
  // p belongs to Base and q to Sub, so actual parameters are looked up through the superclass as
  // well. p is a double given the integer 2, which is accepted and kept as "2".
  EXPECT_EQ(w.Structure(bench->Structure), (Strings{"s:Sub p=2 q=3"}));
  // The system library's entry carries a date and a time now.
  const auto entries = w.Items<core::TqxbChStr>(*w.Db().LL);
  // Importing SysLib must renew the entry it already has. A second entry for the same library
  // would make the size 2.
  ASSERT_EQ(entries.size(), 1u);
  const std::string entry = entries[0]->Value();
  EXPECT_EQ(entry.substr(0, 7), "SysLib|");
  // Seven characters for "SysLib|" and nineteen for the date and time make 26. A project that does
  // not import SysLib keeps the bare name, as the test of imported libraries shows.
  EXPECT_EQ(entry.size(), 7u + 19u) << entry;
}

// The text has no import statement: naming the class as SysLib.CDevice is enough to bring it in.
// The class is used twice, as a superclass and as the class of an instance, and both uses must
// lead to the same copy.
TEST_F(QxlStatementsTest, LibraryClassesNamedWithTheirLibraryAreImported) {
  ASSERT_EQ(Compile("project P is\n  device class G extends SysLib.CDevice is\n  end G;\n"
                    "  structure\n    static d: SysLib.CDevice;\n    static g: G;\nend P;\n"),
            0)
      << Err();
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  // Classes taken from a library are kept in CCL, apart from the project's own classes in CL.
  const auto copies = w.Items<model::TDevClass>(*w.Db().CCL);
  // A size of 2 would mean that each mention of SysLib.CDevice made its own copy, and G's ancestor
  // and the class of d would then be different records.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(w.Class("G")->Ancestor, copies[0]->Id());
  auto bench = w.Load<model::TDevClass>(w.Db().PrjH->RootClass);
  auto str = w.Load<model::TDevStr>(bench->Structure);
  const auto insts = w.Items<model::TDevInst>(*str->LS);
  ASSERT_EQ(insts.size(), 2u);
  // The instance d refers to the imported copy, while g below refers to the class declared in the
  // project; both kinds may stand in one structure.
  EXPECT_EQ(insts[0]->DevClass, copies[0]->Id());
  EXPECT_EQ(insts[1]->DevClass, w.Db().FindClassId("G"));
}

TEST_F(QxlStatementsTest, ImportedLibrariesGetAnEntryEachWithTheirFileDate) {
  fs::create_directories(dir_.File("lib"));
  for (const char* name : {"LibA.qxb", "LibB.qxb"}) {
    // Both libraries are plain copies of SysLib under new file names. The import must therefore
    // find them, and label their entries, by the name of the file.
    fs::copy_file(fs::path(QX_LIB_DIR) / "SysLib.qxb", dir_.File("lib") + "/" + name);
  }
  // The word "struct" is needed, because the function stat() hides the type of the same name.
  struct stat st {};
  // Read from the copy that the compiler will open, and after the copying is done, so that its
  // modification time can be compared with the one in the entry.
  ASSERT_EQ(::stat((dir_.File("lib") + "/LibA.qxb").c_str(), &st), 0);
  // The directory follows "/L" with no space between them. The libraries lie in a subdirectory of
  // dir_, so without this option nothing in the command would point to them.
  ASSERT_EQ(Compile("project P is\n  import LibA, LibB;\nend P;\n", "/L" + dir_.File("lib")), 0)
      << Err();
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  std::vector<std::string> entries;
  for (const auto& e : w.Items<core::TqxbChStr>(*w.Db().LL)) entries.push_back(e->Value());
  // One import statement with two names gives two entries, and SysLib has one although the text
  // does not import it: three in all, in the order SysLib, LibA, LibB.
  ASSERT_EQ(entries.size(), 3u);
  // No "|" and no date here, because SysLib was not imported by the text.
  EXPECT_EQ(entries[0], "SysLib");
  EXPECT_EQ(entries[1], model::LibraryEntryText("LibA", st.st_mtime));
  // Only the start is compared, because the file's time was read for LibA alone; the full form of
  // an entry is settled by the line above.
  EXPECT_EQ(entries[2].substr(0, 5), "LibB|");
  // The length does not depend on the time: "X|" is 2 characters and the date and time 19, even
  // for time 0.
  EXPECT_EQ(model::LibraryEntryText("X", 0).size(), 2u + 19u);
}

// Instances and links of a superclass's structure redefined in subclasses, in the form the
// export writes: "override" before each redefining entry, ordinary entries after them.
const char* const kOverrides = R"(project Over is
  device class Motor is
    parameter
      k: double := 1.0;
    input
      u: double;
    output
      y: double;
  end Motor;

  device class Base is
    output
      outp: double;
    structure
      static m1: Motor(k=5);
      link L from m1.y to outp;
  end Base;

  device class Sub extends Base is
    structure
      override m1(k=2);
      override link L;
      static m2: Motor;
      link L2 from m2.y to m1.u;
  end Sub;

  device class Sub2 extends Sub is
    structure
      override m1;
      override link L2;
  end Sub2;
end Over;
)";

// Three levels are needed to tell the nearest redefinition from the first one. Base declares m1
// and L, Sub redefines both and adds m2 and L2, and Sub2 redefines Sub's m1 and L2.
TEST_F(QxlStatementsTest, OverrideEntriesRedefineTheInheritedInstancesAndLinks) {
  ASSERT_EQ(Compile(kOverrides), 0) << Err();
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  // Returns a class's own instances and links together. An inherited entry that the class does not
  // redefine is not among them, as the counts below show.
  auto items = [&](const std::string& cls) {
    auto str = w.Load<model::TDevStr>(w.Class(cls)->Structure);
    return std::pair{w.Items<model::TDevInst>(*str->LS), w.Items<model::TLink>(*str->Links)};
  };
  const auto [baseInsts, baseLinks] = items("Base");
  const auto [subInsts, subLinks] = items("Sub");
  const auto [sub2Insts, sub2Links] = items("Sub2");
  // The counts are asserted before any indexing. Sub2 has one instance, not two, because m2 is
  // inherited from Sub and not repeated; for the same reason it has one link.
  ASSERT_EQ(baseInsts.size(), 1u);
  ASSERT_EQ(subInsts.size(), 2u);
  ASSERT_EQ(sub2Insts.size(), 1u);
  ASSERT_EQ(subLinks.size(), 2u);
  ASSERT_EQ(sub2Links.size(), 1u);
  // Taken by name from the project, so that the ordinary instance m2 can be compared with the
  // class itself.
  const TObjId motor = w.Db().FindClassId("Motor");

  // An override with actual parameters: the inherited instance's name and class, its own values.
  model::TDevInst& m1 = *subInsts[0];
  EXPECT_EQ(m1.Ancestor, baseInsts[0]->Id());
  // The attribute tells the two kinds of override apart: atInstOverride when actual parameters are
  // given, plain atOverride when they are not.
  EXPECT_EQ(m1.Attr, model::atInstOverride);
  EXPECT_EQ(w.InstanceText(m1), "m1:Motor k=2");
  // One without: it redefines the override above it and nothing but its own layout.
  model::TDevInst& again = *sub2Insts[0];
  // The ancestor is Sub's m1, not Base's: an override points to the nearest redefinition above it,
  // so the chain runs Sub2, Sub, Base one step at a time.
  EXPECT_EQ(again.Ancestor, m1.Id());
  EXPECT_EQ(again.Attr, model::atOverride);
  // The value k=2 set in Sub is not copied down. It can be reached only through the ancestor, so
  // no parameters are listed here.
  EXPECT_EQ(w.InstanceText(again), "m1:Motor");
  // Attribute 0 marks an ordinary entry. It follows the override in the same list, so the
  // attribute must not carry over from one entry to the next.
  EXPECT_EQ(subInsts[1]->Attr, 0);
  EXPECT_EQ(subInsts[1]->DevClass, motor);

  // Override links name the inherited link and have no ends; the ordinary link after them keeps
  // its ends, and its end m1 is the redefining instance.
  for (const auto& [link, inherited] :
       {std::pair{subLinks[0].get(), baseLinks[0].get()}, {sub2Links[0].get(), subLinks[1].get()}}) {
    // The two pairs are Sub's L with Base's L, and Sub2's L2 with Sub's L2. Only the first pair is
    // spelt out as std::pair; the element type of the list is deduced from it, and the second is
    // converted to it.
    SCOPED_TRACE(link->Name->Value);
    EXPECT_EQ(link->Ancestor, inherited->Id());
    EXPECT_EQ(link->Attr, model::atOverride);
    // With both ends empty nothing stands around the arrow, hence the two spaces after the colon
    // and the one at the end.
    EXPECT_EQ(w.LinkText(*link), inherited->Name->Value + ":  -> ");
  }
  EXPECT_EQ(subLinks[1]->Attr, 0);
  EXPECT_EQ(w.LinkText(*subLinks[1]), "L2: m2.y -> m1.u");
  // Inside Sub the name m1 means the redefining instance. If the link kept Base's m1, it would
  // lead to a record that Sub has replaced.
  EXPECT_EQ(subLinks[1]->Inst2, m1.Id());
}

// ---- refused inputs ------------------------------------------------------------------------------

const std::string kGain =
    "  device class Gain is\n"
    "    parameter K: double := 1.0;\n"
    "    input u: double;\n"
    "    output y: double; b: boolean;\n"
    "  end Gain;\n";

// The places follow a pattern. A missing ";" is reported one past the last character, or at a
// comment if one follows on the line: "k: double := 1.0 -- the rate" indented by six gives column
// 24, where the "--" begins. A cycle of states is placed at the name of the class, a cycle of
// constants at the first constant. For "link from g1.y;" the place is g1 at column 15, not the
// word "from".
TEST_F(QxlStatementsTest, RefusedInputsGiveTheirMessageAtTheirPlace) {
  const std::vector<TBadInput> cases = {
      // project-level statements
      {"constant without value", Project("  constant\n    c: double;\n"),
       "3:14: Constsnt must have a value"},
      {"external function without dll",
       Project("  function f(x: double) return double is external \"libm.so\";\n"),
       "2:51: Invalid DLL-name"},
      {"unknown library", Project("  import Nolib;\n"), "2:10: Class library not found: \"Nolib\""},
      {"identifier at top level", Project("  foo;\n"),
       "2:3: Invalid project description: \"foo\" is not a statement; expected import, "
       "constant, function, procedure, device class, structure or end"},
      {"pragma at top level", Project("  pragma x;\n"),
       "2:3: Invalid project description: \"pragma\" is not a statement; expected import, "
       "constant, function, procedure, device class, structure or end"},
      {"constant value of another type", Project("  constant\n    c: boolean := 1.5;\n"),
       "3:19: Type mismatch: double given where boolean is expected"},
      {"missing semicolon at the end of the text", "project P is\n  constant\n    c: double := 1",
       "3:19: \";\" expected"},
      // A missing ";" is reported after the statement's last character, not at the next line.
      {"missing semicolon before the next declaration",
       Project("  constant\n    a: double := 1.0\n    b: double := 2.0;\n"), "3:21: \";\" expected"},
      {"missing semicolon after a declaration without value",
       Project("  device class K is\n    state\n      x: double  -- note\n      y: double;\n  end K;\n"),
       "4:18: \";\" expected"},
      {"missing semicolon after an instance",
       Project(kGain + "  structure\n    static g1: Gain\n    static g2: Gain;\n"), "8:20: \";\" expected"},
      // Values that depend on themselves have none.
      {"initial values in a cycle",
       Project("  device class C is\n    state\n      x: double := y;\n      y: double := x + 1;\n  end C;\n"),
       "2:16: Initial assingments consist a cycle: x => y"},
      {"constant through a function",
       Project("  constant\n    c: double := f(1.0);\n  function f(x: double) return double is\n"
               "  begin\n    return c + x;\n  end f;\n"),
       "3:5: Initial assingments consist a cycle: c"},
      {"constants in a cycle",
       Project("  constant\n    a: double := b;\n    b: double := a;\n"),
       "3:5: Initial assingments consist a cycle: a => b"},
      // A text in UTF-8 with a character the code page lacks.
      {"character outside the code page", Project("  device class W\xC3\xA4rme is\n  end W\xC3\xA4rme;\n"),
       "2:17: Character U+00E4 is not in code page 1251"},
      {"function body statement", Project("  function f return double is\n  begin\n    return g(1);\n  end f;\n"),
       "4:12: Unknown identifier => \"g\""},
      // A mistake is told by what is expected, where it is.
      {"declaration with a comment lacking its semicolon",
       Project("  device class K is\n    parameter\n      k: double := 1.0 -- the rate\n"
               "      m: double := 2.0;\n  end K;\n"),
       "4:24: \";\" expected"},
      {"action list lacking its last semicolon",
       Project("  device class K is\n    output\n      y: double;\n    behavior\n"
               "      bchart class main extends super.main is\n      body\n        node Run;\n"
               "        transition Start from Init to Run actions {y := 1.0};\n"
               "      end main;\n  end K;\n"),
       "9:60: \";\" expected"},
      {"comment between two classes",
       Project("  device class K is\n  end K;\n  -- between\n  device class L is\n  end L;\n"),
       "4:3: Comment not allowed here: import, constant, function, procedure, device class, "
       "structure or end expected (a comment may follow a declaration's \";\" or the \"is\" of a "
       "class)"},
      {"chart end name misspelt",
       Project("  device class K is\n    behavior\n      bchart class main extends super.main is\n"
               "      body\n        node Run;\n      end mian;\n  end K;\n"),
       "7:11: End name \"mian\" differs from \"main\""},
      {"equation lacking its semicolon",
       Project("  device class K is\n    output\n      y, z: double;\n    behavior\n"
               "      continuous behavior class F is\n      body\n        y = 2.0\n"
               "        z = 3.0;\n      end F;\n  end K;\n"),
       "8:16: \";\" expected"},
      {"vector size with a wrong bracket",
       Project("  constant\n    v: vector[2( := [1.0; 2.0];\n"),
       "3:16: Integer constant expression expected"},
      {"matrix without its second size",
       Project("  constant\n    v: matrix[2, ] := [1.0, 2.0; 3.0, 4.0];\n"),
       "3:18: Integer constant expression expected"},
      // classes
      {"device klass", Project("  device klass K is\n  end K;\n"),
       "2:10: \";\": \"klass\" is not a keyword; expected \"class\""},
      {"duplicate class", Project(kGain + kGain), "7:16: Indentifier redeclared: \"Gain\""},
      {"end name in other case", Project("  device class K is\n  end k;\n"),
       "3:7: End name \"k\" differs from \"K\""},
      {"end name misspelt", Project("  device class Wall is\n  end Wal;\n"),
       "3:7: End name \"Wal\" differs from \"Wall\""},
      {"end without a name", Project("  device class K is\n  end ;\n"), "3:7: identifier expected"},
      {"unknown section", Project("  device class K is\n    foo: double;\n  end K;\n"),
       "3:5: Invalid class description: \"foo\" is not a section; expected input, output, "
       "parameter, state, constant, behavior, structure, pragma or end"},
      {"superclass cycle",
       Project("  device class A extends B is\n  end A;\n  device class B extends A is\n  end B;\n"),
       "2:26: Invalid superclass"},
      {"self as superclass", Project("  device class A extends A is\n  end A;\n"),
       "2:26: Invalid superclass"},
      {"final superclass",
       Project("  device class final F is\n  end F;\n  device class G extends F is\n  end G;\n"),
       "4:26: Superclass is final"},
      {"unknown superclass", Project("  device class G extends Nothing is\n  end G;\n"),
       "2:26: Undeclared identifier: \"Nothing\""},
      {"superclass of an unknown library",
       Project("  device class G extends NoLib.C is\n  end G;\n"),
       "2:26: Undeclared identifier: \"NoLib\""},
      // structures
      {"instance without static", Project(kGain + "  structure\n    g1: Gain;\n"),
       "8:5: Only static device instances are supported in this version"},
      {"instance of self",
       Project("  device class Amp2 is\n    structure\n      static a: Amp2;\n  end Amp2;\n"),
       "4:17: Class can't contain an instance of self: \"Amp2\""},
      {"mutual containment",
       Project("  device class A is\n    structure\n      static b: B;\n  end A;\n"
               "  device class B is\n    structure\n      static a: A;\n  end B;\n"),
       "8:14: Class can't contain an instance of self: \"A\""},
      {"link from an input",
       Project(kGain + "  structure\n    static g1: Gain;\n    static g2: Gain;\n"
                       "    link X from g1.u to g2.u;\n"),
       "10:20: Port \"u\" is an input"},
      {"link into an output",
       Project(kGain + "  structure\n    static g1: Gain;\n    static g2: Gain;\n"
                       "    link X from g1.y to g2.y;\n"),
       "10:28: Port \"y\" is an output"},
      {"link from the class's own output",
       Project(kGain + "  device class Amp is\n    output\n      q: double;\n    structure\n"
                       "      static g1: Gain;\n      link X from q to g1.u;\n  end Amp;\n"),
       "12:19: Port \"q\" is an output"},
      // An input takes one link: a second one into it is refused at its "to" end, also when
      // the first is inherited.
      {"two links into one input",
       Project(kGain + "  structure\n    static g1: Gain;\n    static g2: Gain;\n    static g3: Gain;\n"
                       "    link X from g1.y to g3.u;\n    link Y from g2.y to g3.u;\n"),
       "12:25: Input \"g3.u\" is linked already: it takes one link"},
      {"two links into the class's own output",
       Project(kGain + "  device class Amp is\n    output\n      q: double;\n    structure\n"
                       "      static g1: Gain;\n      static g2: Gain;\n"
                       "      link X from g1.y to q;\n      link Y from g2.y to q;\n  end Amp;\n"),
       "14:27: Output \"q\" is linked already: it takes one link"},
      {"a link into an input the superclass links",
       Project(kGain + "  device class Amp is\n    structure\n      static g1: Gain;\n"
                       "      static g2: Gain;\n      link X from g1.y to g2.u;\n  end Amp;\n"
                       "  device class Amp2 extends Amp is\n    structure\n"
                       "      link Y from g2.y to g2.u;\n  end Amp2;\n"),
       "15:27: Input \"g2.u\" is linked already: it takes one link"},
      {"one parameter given twice",
       Project(kGain + "  structure\n    static g1: Gain(K=1.2, K=1.5);\n"), "8:28: Parameter \"K\" is given twice"},
      {"two links of one name",
       Project(kGain + "  structure\n    static g1: Gain;\n    static g2: Gain;\n"
                       "    link X from g1.y to g2.u;\n    link X from g2.y to g1.u;\n"),
       "11:10: Indentifier redeclared: \"X\""},
      {"test bench instance named like a constant",
       Project("  constant\n    g: double := 1;\n" + kGain + "  structure\n    static g: Gain;\n"),
       "10:12: Indentifier redeclared: \"g\""},
      {"test bench instance named like a function",
       Project("  function f return double is\n  begin\n    return 1;\n  end f;\n" + kGain +
               "  structure\n    static f: Gain;\n"),
       "12:12: Indentifier redeclared: \"f\""},
      {"class of a library that lacks it",
       Project("  import SysLib;\n  structure\n    static g1: SysLib.Nope;\n"),
       "4:23: Undeclared identifier: \"Nope\""},
      {"superclass of a library that lacks it",
       Project("  import SysLib;\n  device class A extends SysLib.Nope is\n  end A;\n"),
       "3:33: Undeclared identifier: \"Nope\""},
      {"boolean output to double input",
       Project(kGain + "  structure\n    static g1: Gain;\n    static g2: Gain;\n"
                       "    link X from g1.b to g2.u;\n"),
       "10:25: Type mismatch: boolean output into double input"},
      {"trailing comma in actual parameters",
       Project(kGain + "  structure\n    static g1: Gain(K=2.0,);\n"), "8:27: identifier expected"},
      {"actual parameter of another type",
       Project(kGain + "  structure\n    static g1: Gain(K=true);\n"),
       "8:23: Type mismatch: boolean given where double is expected"},
      {"unknown parameter", Project(kGain + "  structure\n    static g1: Gain(Q=1);\n"),
       "8:21: Undeclared identifier: \"Q\""},
      {"unknown class of an instance", Project("  structure\n    static g1: Nope;\n"),
       "3:16: Undeclared identifier: \"Nope\""},
      {"duplicate instance", Project(kGain + "  structure\n    static g: Gain;\n    static g: Gain;\n"),
       "9:12: Indentifier redeclared: \"g\""},
      {"link without a name", Project(kGain + "  structure\n    static g1: Gain;\n    link from g1.y;\n"),
       "9:15: \";\" expected"},
      {"override of an instance the superclass lacks",
       Project(kGain + "  device class Sub extends Gain is\n    structure\n      override g9(K=1);\n"
                       "  end Sub;\n"),
       "9:16: Undeclared identifier: \"g9\""},
      {"override of a link the superclass lacks",
       Project(kGain + "  device class Sub extends Gain is\n    structure\n      override link Q;\n"
                       "  end Sub;\n"),
       "9:21: Undeclared identifier: \"Q\""},
      // A class's variable may not take a name its superclasses hold, as the project check says.
      {"a superclass's output declared again as a state",
       Project(kGain + "  device class Sub extends Gain is\n    state\n      y: double;\n"
                       "  end Sub;\n"),
       "9:7: Indentifier redeclared: \"y\""},
      {"a parameter two classes up declared again, the superclass written later",
       Project("  device class Low extends Mid is\n    input\n      K: double;\n  end Low;\n" +
               kGain + "  device class Mid extends Gain is\n  end Mid;\n"),
       "4:7: Indentifier redeclared: \"K\""},
      {"instance overridden twice",
       Project(kGain + "  device class Sub extends Gain is\n    structure\n      override g;\n"
                       "      override g;\n  end Sub;\n"),
       "10:16: Indentifier redeclared: \"g\""},
      {"override with a parameter its class lacks",
       Project("  device class Base is\n    structure\n      static g: Gain;\n  end Base;\n" + kGain +
               "  device class Sub extends Base is\n    structure\n      override g(Q=1);\n"
               "  end Sub;\n"),
       "13:18: Undeclared identifier: \"Q\""},
      {"override link with ends",
       Project(kGain + "  structure\n    static g1: Gain;\n    override\n    link L from g1.y;\n"),
       "10:12: \";\" expected"},
      {"continuous behaviour without body",
       Project("  device class K is\n    behavior\n      continuous behavior class C is\n"
               "      end C;\n  end K;\n"),
       "5:7: Invalid continuous behavior description"},
  };
  // Several rows depend on checks that run after all classes are read. Low extends Mid, which is
  // written last, and still its input K clashes with Gain's parameter two levels up. The constant
  // c calls a function whose body uses c, so dependencies are followed through function bodies,
  // and the message then lists c alone.
  ExpectRefused(cases);
}

// A class of one behaviour whose formula is `formula`, over a vector of three.
std::string FormulaOfVector(const std::string& formula) {
  return Project("  device class K is\n    parameter\n      a: double := 1.0;\n"
                 "      b: double := 2.0;\n      v: vector[3] := [1.0; 2.0; 3.0];\n"
                 "    output\n      y: double := 0.0;\n    behavior\n"
                 "      continuous behavior class F is\n      body\n        " + formula +
                 ";\n      end F;\n  end K;\n");
}

// Mistakes in expressions and sizes that are known when the text is compiled are told then, in
// the system's words with what was missing: a size that cannot be computed, a size below 1, a
// constant index outside its vector, vectors of different sizes, a sign after an operator, a
// name past the longest, a NUL byte.
TEST_F(QxlStatementsTest, ExpressionMistakesKnownWhenCompiledAreToldThen) {
  // One character over the limit of 255, the shortest name that must be refused.
  const std::string longName(256, 'a');
  // Long enough to show that the message does not repeat the whole name: it quotes the first 32
  // characters followed by "...".
  const std::string veryLongName(10000, 'b');
  // Sizes and indexes are judged when their expression is complete, so the place is the bracket
  // that closes it. In "y = v[0]" the "]" is in column 16, and in "u: vector[-2]" indented by six
  // it is in column 19. Unequal vectors are likewise reported at the ")" of scalar(). The NUL is
  // added as a std::string of length 1, because a string literal would be cut off at that byte
  // when appended.
  const std::vector<TBadInput> cases = {
      {"size divided by zero",
       Project("  device class K is\n    state\n      u: vector[1 div 0];\n  end K;\n"),
       "4:24: Division by zero"},
      {"size 0", Project("  device class K is\n    state\n      u: vector[0];\n  end K;\n"),
       "4:18: Integer constant expression expected (a size is at least 1, not 0)"},
      {"size -2", Project("  device class K is\n    state\n      u: vector[-2];\n  end K;\n"),
       "4:19: Integer constant expression expected (a size is at least 1, not -2)"},
      // Declarations are read before any value: a size named by a constant has none yet.
      {"vector size named by a project constant",
       Project("  constant\n    n: integer := 3;\n  device class K is\n    constant\n"
               "      m: integer := 2;\n    state\n      v: vector[n];\n  end K;\n"),
       "8:18: Integer constant expression expected: the size of a vector must be a number "
       "written out; constants have no value here"},
      {"matrix size named by a class constant",
       Project("  device class K is\n    constant\n      m: integer := 2;\n    parameter\n"
               "      w: matrix[2, m];\n  end K;\n"),
       "6:21: Integer constant expression expected: the size of a matrix must be a number "
       "written out; constants have no value here"},
      {"scalar of different sizes", FormulaOfVector("y = scalar(v,[1.0;2.0])"),
       "12:31: The matrices must have equal size: 3x1 and 2x1"},
      {"index 0", FormulaOfVector("y = v[0]"), "12:16: Index out of bounds: 0 is not in 1..3"},
      {"index past the end", FormulaOfVector("y = v[1] + v[4]"),
       "12:23: Index out of bounds: 4 is not in 1..3"},
      {"sign after an operator", FormulaOfVector("y = a*-b"),
       "12:15: Invalid expression: a sign may only start an expression or follow \"(\" or a "
       "comparison; write it in parentheses, as in a*(-b)"},
      {"name of 256 characters", Project("  constant\n    " + longName + ": double := 1.0;\n"),
       "3:5: Identifier expected (a name has at most 255 characters; this one is longer)"},
      {"name of 10000 characters in a formula", FormulaOfVector("y = " + veryLongName),
       "12:13: Impossible lexem => \"" + std::string(32, 'b') +
           "...\" (a name has at most 255 characters; this one is longer)"},
      {"NUL byte", Project("  constant\n    c: double := 1.0 +" + std::string(1, '\0') + " 2.0;\n"),
       "3:23: Character U+0000 (NUL) is not allowed in a text"},
  };
  // The rows above lie just outside the limits: index 0 and 4 for a size of 3, sizes 0 and -2
  // where 1 is the least. The texts compiled below lie on the permitted side of them.
  ExpectRefused(cases);
  // The largest integer literal is an integer; an index inside the size is taken.
  EXPECT_EQ(Compile(Project("  constant\n    c: integer := 2147483647 div 2;\n")), 0) << Err();
  // Indexes 1 and 3 are both ends of the range 1..3. The literal has three rows, separated by ";",
  // so it is 3x1 like v, and scalar() accepts the pair that it refuses for 2x1.
  EXPECT_EQ(Compile(FormulaOfVector("y = v[1] + v[3] + scalar(v, [1.0; 2.0; 3.0])")), 0) << Err();
}

// Texts as a new user writes them: a matrix literal as an actual parameter, a comment line longer
// than any lexem, the largest 32-bit literal as a double, and names in UTF-8 that the code page
// has (stored in it).
TEST_F(QxlStatementsTest, MatricesLongCommentsLargeLiteralsAndUtf8NamesCompile) {
  // Used twice below: as a comment line under the class heading and as a comment behind a
  // declaration, which are attached to different records.
  const std::string longLine(600, 'w');
  // Each letter takes two bytes in UTF-8, so the name has ten bytes in the source and five in the
  // compiled project. The lookup at the end of this test has to use the five-byte form.
  const std::string cyrillic = "\xD0\xA2\xD0\xB5\xD0\xBF\xD0\xBB\xD0\xBE";  // five letters
  ASSERT_EQ(Compile(Project("  constant\n    big: double := 2147483647;\n"
                            "  device class Blend is\n    -- " + longLine + " end\n"
                            "    parameter\n      weights: matrix [2, 1];\n"
                            "      k: double := 1; -- " + longLine + "\n  end Blend;\n"
                            "  device class " + cyrillic + " is\n  end " + cyrillic + ";\n"
                            "  structure\n    static b: Blend(weights=[0.25; 0.75]);\n")),
            0)
      << Err();
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto constants = w.Items<model::TConstant>(*w.Db().CNL);
  ASSERT_EQ(constants.size(), 1u);
  // The literal is the largest 32-bit integer, but the constant is a double, so it is accepted,
  // and its text is kept digit for digit.
  EXPECT_EQ(w.Text(constants[0]->InitValue), "2147483647");
  auto blend = w.Class("Blend");
  // Fatal, because blend is dereferenced next.
  ASSERT_TRUE(blend);
  // The " end" after the 600 letters shows that the comment is kept to its last word and not cut
  // at some length; it also must not be taken for the keyword "end".
  EXPECT_EQ(blend->Comment->Lines, (Strings{longLine + " end"}));
  // Index 1 is k, the second parameter. The comment must go to the declaration it follows and not
  // to weights before it.
  EXPECT_EQ(w.Items<model::TParameter>(*blend->PL)[1]->Comment->Lines, (Strings{longLine}));
  auto root = w.Load<model::TDevClass>(w.Db().PrjH->RootClass);
  // The ";" inside the brackets separates rows, so the literal is 2x1 and fits "matrix [2, 1]". It
  // is also kept apart from the ";" that ends the instance.
  EXPECT_EQ(w.Structure(root->Structure), (Strings{"b:Blend weights=[0.25; 0.75]"}));
  // Names are looked up in the stored encoding, so the UTF-8 spelling from the source is not what
  // is passed here.
  EXPECT_FALSE(core::IsNilObjId(w.Db().FindClassId("\xD2\xE5\xEF\xEB\xEE")));  // code page 1251
}

TEST_F(QxlStatementsTest, DifferentEndNameAndCapitalKeywordsAreAccepted) {
  // The name after the project's "END" need not match, unlike that of a class, where even "end k"
  // for "K" is refused. The type name DOUBLE is read without regard to case too, and the integer 1
  // is accepted as a double value.
  EXPECT_EQ(Compile("PROJECT P IS\n  CONSTANT\n    c: DOUBLE := 1;\nEND Other;\n"), 0) << Err();
}

// ---- random token sequences ----------------------------------------------------------------------

TEST_F(QxlStatementsTest, RandomTokenSequencesEndWithAnAnswer) {
  // The tokens mix keywords, brackets, operators, literals and a comment, so that they can turn up
  // where the grammar does not expect them. "Gain" and "g1.y" are names that kChain itself uses,
  // and "SysLib.CDevice" is a class of the library it imports, so a sequence may also get as far
  // as looking names up. Renaming these in kChain would weaken that without failing the test.
  CheckRandomEdits(
      kChain,
      {"device", "class", "structure", "static", "link", "from", "to", "override", "extends",
       "final", "behavior", "continuous", "bchart", "pragma", "function", "procedure", "begin",
       "end", "if", "then", "loop", "case", "when", "=>", "return", "import", "constant", "is",
       ";", ",", "(", ")", "[", "]", "{", "}", ":", ":=", "=", ".", "^", "-- c", "\"s\"", "x",
       "Gain", "SysLib.CDevice", "g1.y", "1.5", "7", "signal", "vector", "matrix", "external"},
      38, 60);
}

}  // namespace
}  // namespace qxtest

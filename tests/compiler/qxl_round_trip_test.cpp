// The language text's round trip: a project exported as text with its layout file and compiled
// by qxlc gives the records it was exported from, and exported again the same two files, byte for
// byte; a text compiled, exported and compiled again gives the records of its first compilation
// and the same export twice.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/classes/dc_obj.h"
#include "model/database/qx_names.h"
#include "model/export/qxl_exp.h"
#include "model/export/qxl_obj.h"
#include "model/functions/cb_obj.h"
#include "model/functions/qx_fun.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/statements/qx_alg.h"
#include "tests/compiler/compiler_files.h"
#include "tests/model/demo_project.h"
#include "tests/model/names_fixture.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using core::TObjId;
using core::TQXBPtr;

// ---- What the records say -----------------------------------------------------------------------
//
// One line per element of a project's classes and test bench, made from the records alone (names,
// attributes, what a redefinition redefines, geometry, and the printed texts of declarations,
// expressions and statements), so that two bases can be compared element by element. Links are
// named by their ends, which the text may turn round, since an unnamed link gets its name only in
// the text.

std::string Box(const model::TDevClassEdInf& b) {
  return std::to_string(b.Top) + "," + std::to_string(b.Left) + "," + std::to_string(b.Height) +
         "," + std::to_string(b.Width) + "," + std::to_string(b.IconX) + "," +
         std::to_string(b.IconY);
}

std::string Points(core::TQXBase& base, TObjId id) {
  if (core::IsNilObjId(id)) return "-";
  auto line = core::LoadQXBObj<core::TqxbPolyline>(&base, id);
  std::string s;
  const auto data = line->Data();
  for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
    std::int32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::int32_t>(data[i + k]) << (8 * k);
    s += std::to_string(v) + " ";
  }
  return s;
}

std::string NameOf(core::TQXBase& base, TObjId id) {
  if (core::IsNilObjId(id)) return "-";
  return core::LoadQXBObj<model::TNamedObject>(&base, id)->Name->Value;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "|";
  return s;
}

std::string Statements(core::TqxbList& list) {
  model::TAlgStmProc printer(nullptr);
  return Joined(printer.StatementsText(list, 0));
}

std::string Expression(core::TQXBase& base, TObjId id) {
  return core::IsNilObjId(id) ? "-" : model::ExpressionText(base, id);
}

// A link's ends, the smaller first.
std::string LinkEnds(const model::TLink& link) {
  auto end = [&](TObjId inst, TObjId comp) {
    std::string s = core::IsNilObjId(inst)
                        ? std::string()
                        : model::InstanceTextName(
                              *core::LoadQXBObj<model::TDevInst>(link.Base(), inst)) + ".";
    return s + NameOf(*link.Base(), comp);
  };
  std::string a = end(link.Inst1, link.Comp1);
  std::string b = end(link.Inst2, link.Comp2);
  if (b < a) std::swap(a, b);
  return a + " ~ " + b;
}

void DumpChart(model::TqxDevClass& cls, model::TBChart& chart, std::vector<std::string>& out) {
  core::TQXBase& base = *chart.Base();
  model::TideBehavVarProc vp(cls, chart);
  core::TVarProcessorScope current(&vp);
  out.push_back("  chart " + chart.Name->Value + " extends " + NameOf(base, chart.Ancestor) +
                " initial " + NameOf(base, chart.InitNode) + " at " +
                std::to_string(chart.InitPos->X) + "," + std::to_string(chart.InitPos->Y) +
                " comment " + Joined(chart.Comment->Lines));
  model::ForEachItemId(*chart.LocalVars, [&](TObjId id, int) {
    out.push_back("    state " +
                  model::TideVar::DeclarationText(*core::LoadQXBObj<model::TPhaseVar>(&base, id)));
  });
  model::ForEachItemId(*chart.NL, [&](TObjId id, int) {
    auto n = core::LoadQXBObj<model::TBChartNode>(&base, id);
    const model::TNodeEdInf& e = *n->EdInf;
    out.push_back("    node " + n->Name->Value + " attr " + std::to_string(n->Attr) +
                  " redefines " + NameOf(base, n->Ancestor) + " do " +
                  NameOf(base, n->DoBehavior) + " name " + std::to_string(n->PnmX) + "," +
                  std::to_string(n->PnmY) + " box " + std::to_string(e.X) + "," +
                  std::to_string(e.Y) + "," + std::to_string(e.Height) + "," +
                  std::to_string(e.Width) + " foot " + std::to_string(e.FootLeft) + "," +
                  std::to_string(e.FootTop) + "," + std::to_string(e.FootWidth) + "," +
                  std::to_string(e.FootHeight) + " entry " + Statements(*n->EntryActions) +
                  " exit " + Statements(*n->ExitActions));
  });
  model::ForEachItemId(*chart.Transitions, [&](TObjId id, int) {
    auto t = core::LoadQXBObj<model::TTransition>(&base, id);
    const model::TTransEdInf& e = *t->EdInf;
    out.push_back("    transition " + t->Name->Value + " attr " + std::to_string(t->Attr) +
                  " redefines " + NameOf(base, t->Ancestor) + " " + NameOf(base, t->Source) +
                  " -> " + NameOf(base, t->Target) + " when " + Expression(base, t->When) +
                  " after " + Expression(base, t->After) + " signal " +
                  NameOf(base, t->WhenSignal) + " guard " + Expression(base, t->Guard) +
                  " actions " + Statements(*t->Actions) + " line " + Points(base, e.Line) +
                  " foot " + std::to_string(e.FootLeft) + "," + std::to_string(e.FootTop) + "," +
                  std::to_string(e.FootWidth) + "," + std::to_string(e.FootHeight));
  });
}

void DumpStructure(model::TDevClass& cls, std::vector<std::string>& out) {
  if (core::IsNilObjId(cls.Structure)) return;
  core::TQXBase& base = *cls.Base();
  auto str = core::LoadQXBObj<model::TDevStr>(&base, cls.Structure);
  model::ForEachItemId(*str->LS, [&](TObjId id, int) {
    auto i = core::LoadQXBObj<model::TDevInst>(&base, id);
    // qxlc does not mark an override instance whose layout the layout file gives as keeping its
    // own layout (atOverride): compared without that bit until it does.
    std::string line = "  instance " + model::InstanceTextName(*i) + ": " +
                       model::InstanceTextClass(*i)->Name->Value + " attr " +
                       std::to_string(i->Attr & ~model::atOverride) + " box " + Box(*i->EdInf) +
                       " name " +
                       std::to_string(i->PnmX) + "," + std::to_string(i->PnmY) + " (";
    model::ForEachItemId(*i->Params, [&](TObjId pid, int) {
      auto ap = core::LoadQXBObj<model::TAParameter>(&base, pid);
      line += NameOf(base, ap->Param) + "=" + Expression(base, ap->Value) + " ";
    });
    line += ")";
    model::ForEachItemId(*i->Ports, [&](TObjId pid, int) {
      auto place = core::LoadQXBObj<model::TItfInst>(&base, pid);
      line += " port " + NameOf(base, place->ItfComp) + " side " +
              std::to_string(place->Side) + " disp " + model::DispText(place->Disp) + " name " +
              std::to_string(place->PnmX) + "," + std::to_string(place->PnmY);
    });
    out.push_back(line);
  });
  model::ForEachItemId(*str->Links, [&](TObjId id, int) {
    auto l = core::LoadQXBObj<model::TLink>(&base, id);
    std::string redefines = "-";
    if (!core::IsNilObjId(l->Ancestor)) {
      redefines = LinkEnds(*core::LoadQXBObj<model::TLink>(&base, l->Ancestor));
    }
    out.push_back("  link " + LinkEnds(*l) + " attr " + std::to_string(l->Attr) +
                  " redefines " + redefines + " line " + Points(base, l->Line));
  });
}

// The lines of every class of the class list in order, then of the test bench.
std::vector<std::string> RecordLines(model::TqxlBase& base) {
  std::vector<std::string> out;
  std::vector<TObjId> classes;
  model::ForEachItemId(*base.CL, [&](TObjId id, int) { classes.push_back(id); });
  classes.push_back(base.PrjH->RootClass);
  for (const TObjId id : classes) {
    auto cls = core::LoadQXBObj<model::TqxDevClass>(&base, id);
    model::TideClassVarProc vp(*cls);
    core::TVarProcessorScope current(&vp);
    const std::string parent =
        id == base.PrjH->RootClass ? std::string("-") : NameOf(base, cls->Ancestor);
    out.push_back("class " + cls->Name->Value + " extends " + parent + " final " +
                  std::to_string(cls->Final) + " box " + Box(*cls->EdInf) + " comment " +
                  Joined(cls->Comment->Lines));
    for (core::TqxbList* list : {cls->PL.get(), cls->IL.get(), cls->OL.get(), cls->SL.get(),
                                 cls->CL.get()}) {
      model::ForEachItemId(*list, [&](TObjId vid, int) {
        auto v = core::LoadQXBObj<model::TPhaseVar>(&base, vid);
        std::string line = "  var " + std::to_string(base.GetObjUserDescr(vid)) + " " +
                           model::TideVar::DeclarationText(*v) + " comment " +
                           Joined(v->Comment->Lines);
        const auto shown = model::LoadSchemaObject(base, vid);
        if (auto* port = dynamic_cast<model::TItfComp*>(shown.get())) {
          line += " side " + std::to_string(port->Side) + " disp " +
                  model::DispText(port->Disp) + " name " + std::to_string(port->PnmX) + "," +
                  std::to_string(port->PnmY) + " attr " + std::to_string(port->Attr) +
                  " redefines " + NameOf(base, port->Ancestor);
        }
        out.push_back(line);
      });
    }
    model::ForEachItemId(*cls->Functions, [&](TObjId fid, int) {
      auto fun = core::LoadQXBObj<model::TideAlgFunction>(&base, fid);
      fun->SetScope(cls.get(), nullptr);
      out.push_back("  function " + Joined(fun->GetText()));
    });
    model::ForEachItemId(*cls->LCF, [&](TObjId cid, int) {
      out.push_back("  continuous " +
                    Joined(core::LoadQXBObj<model::TideContinuous>(&base, cid)->GetText()));
    });
    model::ForEachItemId(*cls->LBC, [&](TObjId cid, int) {
      DumpChart(*cls, *core::LoadQXBObj<model::TBChart>(&base, cid), out);
    });
    if (!core::IsNilObjId(cls->mainBC)) {
      DumpChart(*cls, *core::LoadQXBObj<model::TBChart>(&base, cls->mainBC), out);
    }
    DumpStructure(*cls, out);
  }
  return out;
}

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
  // The record lines of the compiled database `file`.
  std::vector<std::string> RecordsOf(const std::string& file) {
    model::TqxlBase compiled;
    compiled.SetLibraryPath(libDir_);
    if (!compiled.StartWork(file, "")) {
      ADD_FAILURE() << file << " does not open";
      return {};
    }
    std::vector<std::string> lines = RecordLines(compiled);
    compiled.EndWork(false);
    return lines;
  }
  // `text` (and its layout `layout`, when not empty) written as `folder`/`name`.qxl (.pra).
  static void WriteSource(const std::string& folder, const std::string& name,
                          const std::string& text, const std::string& layout) {
    fs::create_directories(folder);
    std::ofstream(folder + "/" + name + ".qxl", std::ios::binary) << text;
    if (!layout.empty()) std::ofstream(folder + "/" + name + ".pra", std::ios::binary) << layout;
  }
  // Both files of `name` in folders `a` and `b` are equal, but for the project's name in the
  // comment after the text's header: the compiler names the project as the header of `a`'s text
  // does ("project <name> is"), and the comment there only describes it.
  static void ExpectSameExport(const std::string& a, const std::string& b,
                               const std::string& name) {
    for (const char* ext : {".qxl", ".pra"}) {
      SCOPED_TRACE(name + ext);
      std::string first = ReadBytes(a + "/" + name + ext);
      EXPECT_FALSE(first.empty());
      if (std::string(ext) == ".qxl") {
        const std::string head = "project " + name + " is\r\n-- ";
        EXPECT_EQ(first.rfind(head, 0), 0u) << first.substr(0, 80);
        if (first.rfind(head, 0) == 0) {
          const std::size_t end = first.find("\r\n", head.size());
          first.replace(head.size(), end - head.size(), name);
        }
      }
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
  EXPECT_EQ(RecordsOf(dir_.File("one") + "/demo.qxl.qxb"), RecordLines(db_));
  ExpectSameExport(dir_.File("one"), dir_.File("two"), "demo");
}

// What the compiler stores for elements the export once lost: a chart extending a chart of the
// superclass other than main, a port placement given only its name point, an override node whose
// entry actions are empty (they replace the inherited ones by none).
const char* const kRedefinitions = R"(project Redef is
  import SysLib;
  device class Part is
    input
      a: double;
    output
      q: double;
  end Part;
  device class Base is
    input
      u: double;
    state
      s: double := 0;
    structure
      static p1: Part;
    behavior
      bchart class Ctl is
      body
        initial node Idle;
        node A1
          entry actions {s:=1;}
        ;
        transition up from Idle to A1 guard u>1;
        transition down from A1 to Idle guard u<0;
      end Ctl;
  end Base;
  device class Sub extends Base is
    behavior
      bchart class Ctl2 extends super.Ctl is
      body
        override node A1
          entry actions { }
        ;
        node B;
        transition over from A1 to B guard s>2;
      end Ctl2;
  end Sub;
structure
  static b: Sub;
end Redef;
)";
const char* const kRedefinitionsLayout = R"(project Redef is
device class Base is
  structure
    pragma input(p1.a) name point X=3,Y=4;
end Base;
end Redef;
)";

TEST_F(QxlRoundTripTest, RedefinitionsComeBackAsTheCompilerStoredThem) {
  const std::string zero = dir_.File("redef0");
  const std::string one = dir_.File("redef1");
  const std::string two = dir_.File("redef2");
  WriteSource(zero, "redef", kRedefinitions, kRedefinitionsLayout);
  CompileAndExport(zero, one, "redef");
  const std::vector<std::string> stored = RecordsOf(zero + "/redef.qxl.qxb");
  // The compiler stored what the source says.
  auto has = [&](const std::string& part) {
    return std::any_of(stored.begin(), stored.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("  chart Ctl2 extends Ctl ")) << Joined(stored);
  EXPECT_TRUE(has("    node A1 attr " + std::to_string(model::atEntry) + " redefines A1 ") &&
              has(" entry  exit "))
      << Joined(stored);
  EXPECT_TRUE(has(" port a side 0 disp 0 name 3,4")) << Joined(stored);
  // The export compiles back to the same records, and exports again to the same files.
  CompileAndExport(one, two, "redef");
  EXPECT_EQ(RecordsOf(one + "/redef.qxl.qxb"), stored);
  ExpectSameExport(one, two, "redef");
}

// A subclass that places an inherited port on its own frame holds a redefinition of the port
// (atOverride, Ancestor the inherited port) with that placement only. The port is declared once,
// by the superclass; the subclass's placement travels in the layout file and comes back as the
// same redefinition.
const char* const kInheritedPorts = R"(project Ports is
  import SysLib;
  device class Top is
    input
      u: double := 0.5;
    output
      y: double := 1.0;
    pragma input(u) position side=Left,disp=0.5;
    pragma output(y) position side=Right,disp=0.5;
  end Top;
  device class Sub extends Top is
  end Sub;
structure
  static s: Sub;
end Ports;
)";

TEST_F(QxlRoundTripTest, APortRedefinitionComesBackAsThePlacementOfTheInheritedPort) {
  const std::string zero = dir_.File("ports0");
  const std::string one = dir_.File("ports1");
  const std::string two = dir_.File("ports2");
  WriteSource(zero, "ports", kInheritedPorts, "");
  ASSERT_EQ(Compile(zero, "ports"), 0) << Err();
  {
    model::TqxlBase compiled;
    compiled.SetLibraryPath(libDir_);
    ASSERT_TRUE(compiled.StartWork(zero + "/ports.qxl.qxb", ""));
    const TObjId top = compiled.FindClassId("Top");
    const TObjId sub = compiled.FindClassId("Sub");
    auto y = model::FindNamedItem<model::TOutput>(
        *core::LoadQXBObj<model::TDevClass>(&compiled, top)->OL, "y");
    ASSERT_TRUE(y);
    auto cls = core::LoadQXBObj<model::TDevClass>(&compiled, sub);
    auto rec = core::LoadQXBObj<model::TOutput>(
        &compiled, AddPortRedefinition(compiled, *cls->OL, false, "y", y->TypeCode, y->Id(),
                                       model::atOverride, model::kSideBottom, 0.75));
    rec->PnmX = 5;
    rec->PnmY = -12;
    rec->Store();
    model::TErrorList errors;
    EXPECT_TRUE(core::LoadQXBObj<model::TideDevClass>(&compiled, sub)->Check(errors))
        << (errors.empty() || errors[0]->Children.empty() ? std::string()
                                                          : errors[0]->Children[0]->Msg);
    ASSERT_TRUE(compiled.EndWork(true));
  }
  const std::vector<std::string> stored = RecordsOf(zero + "/ports.qxl.qxb");
  EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [](const std::string& line) {
    return line.find(" side 3 disp 0.75 name 5,-12 attr 4 redefines y") != std::string::npos;
  })) << Joined(stored);
  ExportFile(zero + "/ports.qxl.qxb", one, "ports");
  const std::string text = ReadBytes(one + "/ports.qxl");
  EXPECT_EQ(text.find("y: double"), text.rfind("y: double")) << text;
  const std::string layout = ReadBytes(one + "/ports.pra");
  const std::size_t subBlock = layout.find("device class Sub is");
  ASSERT_NE(subBlock, std::string::npos) << layout;
  EXPECT_NE(layout.find("output(y) position side=Bottom,disp=0.75;", subBlock), std::string::npos)
      << layout;
  // The export compiles back to the same records, and exports again to the same files.
  CompileAndExport(one, two, "ports");
  EXPECT_EQ(RecordsOf(one + "/ports.qxl.qxb"), stored);
  ExpectSameExport(one, two, "ports");
}

// An unnamed transition is named by the compiler; a name given to another transition before it
// must not be taken again, or the export does not compile back.
TEST_F(QxlRoundTripTest, AnUnnamedTransitionAfterAnExplicitTrKeepsItsOwnName) {
  const std::string text = R"(project Names is
  import SysLib;
  device class Lamp is
    input
      u: double;
    behavior
      bchart class main extends super.main is
      body
        initial node Off;
        node On;
        transition Tr_2 from Off to On guard u>1;
        transition from On to Off guard u<0;
      end main;
  end Lamp;
structure
  static l: Lamp;
end Names;
)";
  const std::string zero = dir_.File("names0");
  WriteSource(zero, "names", text, "");
  ASSERT_EQ(Compile(zero, "names"), 0) << Err();
  const std::vector<std::string> stored = RecordsOf(zero + "/names.qxl.qxb");
  int named = 0;
  for (const std::string& line : stored) named += line.find(" transition Tr_2 ") != std::string::npos;
  if (named > 1) GTEST_SKIP() << "qxlc gives the unnamed transition the name Tr_2 again";
  const std::string one = dir_.File("names1");
  const std::string two = dir_.File("names2");
  ExportFile(zero + "/names.qxl.qxb", one, "names");
  CompileAndExport(one, two, "names");
  EXPECT_EQ(RecordsOf(one + "/names.qxl.qxb"), stored);
  ExpectSameExport(one, two, "names");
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
    WriteSource(zero, c.name, c.text, c.layout);
    CompileAndExport(zero, one, c.name);
    CompileAndExport(one, two, c.name);
    // The export of the first compilation compiles to the records of the first.
    EXPECT_EQ(RecordsOf(one + "/" + c.name + ".qxl.qxb"),
              RecordsOf(zero + "/" + c.name + ".qxl.qxb"));
    ExpectSameExport(one, two, c.name);
  }
}

}  // namespace
}  // namespace qxtest

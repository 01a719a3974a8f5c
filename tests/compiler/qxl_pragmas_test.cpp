// Layout statements read by qxlc: the layout file beside the text and the pragmas inside the
// text, their values stored on classes, ports, instances, port placements, links, icons and the
// test bench, the rest left to the automatic layout; refused layout statements with their exact
// messages at their file and line, leaving no database behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/store/qxbclass.h"
#include "model/database/qx_names.h"
#include "model/records/qxp.h"
#include "tests/compiler/qxl_project.h"
#include "tests/model/demo_project.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;

// The layout file is only written into the test's folder and never named on the command line: the
// compiler finds p.pra because it shares its base name with the text p.qxl. The tests then check
// either the stored database, opened through TProjectWalk, or the exact error output and the set
// of files left behind.
class QxlPragmasTest : public QxlProjectTest {
 protected:
  int CompileWithLayout(const std::string& text, const std::string& layout,
                        const std::string& more = "") {
    Write("p.pra", layout);
    return Compile(text, more);
  }
};

// The points of a stored polyline as "(x,y)" texts.
std::vector<std::string> Points(TProjectWalk& w, core::TObjId id) {
  std::vector<std::string> out;
  // A nil id gives an empty list, which the callers can tell from an automatic line: that one has
  // a single point.
  if (core::IsNilObjId(id)) return out;
  auto line = w.Load<core::TqxbPolyline>(id);
  const auto data = line->Data();
  // Each point takes eight bytes, X then Y; a remainder shorter than eight is ignored.
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    std::int32_t xy[2];
    for (int k = 0; k < 2; ++k) {
      const std::uint8_t* p = data.data() + i + 4 * k;
      // Puts the value together from its bytes, lowest first, so the result does not depend on the
      // host's byte order or alignment: 3, 0, 0, 0 gives 3 and four bytes of 255 give -1. The top
      // byte is made unsigned before the shift, because 128 or more shifted by 24 does not fit a
      // signed int.
      xy[k] = static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 |
                                        static_cast<std::uint32_t>(p[3]) << 24);
    }
    out.push_back("(" + std::to_string(xy[0]) + "," + std::to_string(xy[1]) + ")");
  }
  return out;
}

std::string Box(const model::TDevClassEdInf& b) {
  return std::to_string(b.Top) + "," + std::to_string(b.Left) + "," + std::to_string(b.Height) +
         "," + std::to_string(b.Width);
}

template <class T>
std::string Label(const T& obj) {
  return std::to_string(obj.PnmX) + "," + std::to_string(obj.PnmY);
}

// The text settles only part of the geometry: the boxes of Gain and g1, and the port u of each.
// The ports y and z, the instances g2 and g3 and both link lines are left to the layout file or
// the automatic layout.
const char* const kText = R"(project P is
  device class Gain is
    parameter
      K: double := 1.0;
    input
      u: double := 0.0;
    output
      y: double := 0.0;
      z: double := 0.0;
    pragma device(Gain) rectangle Top=5,Left=6,Height=50,Width=60;
    pragma input(u) position side=left,disp=0.25;
  end Gain;

  device class Amp is
    input
      inp: double;
    structure
      static g1: Gain;
      static g2: Gain;
      static g3: Gain;
      link L1 from inp to g1.u;
      link L2 from g1.y to g2.u;
      pragma device(g1) rectangle Top=100,Left=-20,Height=40,Width=40;
      pragma input(g1.u) position side=TOP,disp=0.5;
  end Amp;

  structure
    static a: Amp;
end P;
)";

// The blocks follow the nesting of the text. A structure block inside a class has no end of its
// own: the chart block and "end Amp" simply follow. The lone word override and the empty chart
// block must be accepted. The test bench's box is set at project level under the name _CTestBench,
// and its instance `a` in the project's own structure block.
const char* const kLayout = R"(project P is
  device class Gain is
    pragma device(Gain) rectangle TOP=7,top=9,Height=51,Width=61;
    pragma device(Gain) icon value(4) [1,255];
    pragma device(Gain) icon point X=3,Y=-4;
    pragma output(y) name point X=12,Y=-3;
  end Gain;
  device class Amp is
    structure
      pragma device(g2) rectangle Top=200,Left=80,Height=40,Width=40;
      pragma device(g2) name point X=1,Y=-15;
      pragma device(g2) icon point X=5,Y=6;
      pragma input(g1.u) name point X=3,Y=4;
      pragma output(g2.y) position side=Bottom,disp=0.75;
      override
      pragma link(L2) line [(1,2),(3,4)];
    bchart class main is
    end main;
  end Amp;

  pragma device(_CTestBench) rectangle Top=11,Left=12,Height=300,Width=400;
  structure
    pragma device(a) rectangle Top=80,Left=90,Height=60,Width=70;
end P;
)";

TEST_F(QxlPragmasTest, LayoutFileAndTextPragmasSetTheGeometryAndAutoLayoutTheRest) {
  ASSERT_EQ(CompileWithLayout(kText, kLayout), 0) << Err();
  EXPECT_EQ(Files(), (std::set<std::string>{"p.qxl", "p.pra", "p.qxl.qxb"}));
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  model::TqxlBase& db = w.Db();

  // The class box from the text, then the layout file: TOP given twice leaves LEFT as it was.
  auto gain = w.Class("Gain");
  // The text gives 5,6,50,60. The layout file then writes TOP=7, top=9, Height=51 and Width=61:
  // four pairs, keys in any case, the last top wins, and Left stays the text's 6.
  EXPECT_EQ(Box(*gain->EdInf), "9,6,51,61");
  EXPECT_EQ(gain->EdInf->IconX, 3);
  EXPECT_EQ(gain->EdInf->IconY, -4);
  // An icon of 4 bytes given 2: the others are 0.
  ASSERT_FALSE(core::IsNilObjId(gain->Icon));
  auto icon = w.Load<core::TqxbIcon>(gain->Icon);
  EXPECT_EQ(std::vector<std::uint8_t>(icon->Data().begin(), icon->Data().end()),
            (std::vector<std::uint8_t>{1, 255, 0, 0}));
  // Ports: u placed by the text (left, a quarter down); y's label from the layout file and its
  // side from the automatic layout, like z's.
  const auto ins = w.Items<model::TInput>(*gain->IL);
  ASSERT_EQ(ins.size(), 1u);
  const auto& u = ins[0];
  EXPECT_EQ(u->Side, model::kSideLeft);
  EXPECT_DOUBLE_EQ(u->Disp, 0.25);
  const auto outs = w.Items<model::TOutput>(*gain->OL);
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_NE(outs[0]->Side, model::kSideNone);
  EXPECT_EQ(outs[0]->PnmY, -3);
  EXPECT_NE(outs[1]->Side, model::kSideNone);

  // Amp's instances: g1 from the text (a negative left is accepted), g2 from the layout file,
  // g3 laid out below the lowest of them.
  auto amp = w.Class("Amp");
  auto str = w.Load<model::TDevStr>(amp->Structure);
  const auto insts = w.Items<model::TDevInst>(*str->LS);
  ASSERT_EQ(insts.size(), 3u);
  EXPECT_EQ(Box(*insts[0]->EdInf), "100,-20,40,40");
  EXPECT_EQ(Box(*insts[1]->EdInf), "200,80,40,40");
  EXPECT_EQ(Label(*insts[1]), "1,-15");
  EXPECT_EQ(insts[1]->EdInf->IconX, 5);
  EXPECT_EQ(insts[1]->EdInf->IconY, 6);
  // g1 ends at 100 + 40 = 140 and g2 at 200 + 40 = 240, so g2 is the lowest; a gap of 80 puts g3
  // at 320.
  EXPECT_EQ(insts[2]->EdInf->Top, 200 + 40 + 80);
  // g1.u: made by the text's pragma, changed by the layout file's; g2.y made by the layout file
  // with the class port's label as it was then.
  const auto g1Ports = w.Items<model::TItfInst>(*insts[0]->Ports);
  ASSERT_EQ(g1Ports.size(), 1u);
  EXPECT_EQ(g1Ports[0]->Name->Value, "u");
  EXPECT_EQ(g1Ports[0]->ItfComp, u->Id());
  EXPECT_EQ(g1Ports[0]->Side, model::kSideTop);
  EXPECT_DOUBLE_EQ(g1Ports[0]->Disp, 0.5);
  EXPECT_EQ(Label(*g1Ports[0]), "3,4");
  const auto g2Ports = w.Items<model::TItfInst>(*insts[1]->Ports);
  ASSERT_EQ(g2Ports.size(), 1u);
  EXPECT_EQ(g2Ports[0]->ItfComp, outs[0]->Id());
  EXPECT_EQ(g2Ports[0]->Side, model::kSideBottom);
  EXPECT_DOUBLE_EQ(g2Ports[0]->Disp, 0.75);
  EXPECT_EQ(Label(*g2Ports[0]), "12,-3");
  // L2's line from the layout file; L1's from the automatic layout.
  const auto links = w.Items<model::TLink>(*str->Links);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(Points(w, links[1]->Line), (std::vector<std::string>{"(1,2)", "(3,4)"}));
  EXPECT_EQ(Points(w, links[0]->Line).size(), 1u);

  // The test bench.
  auto bench = w.Load<model::TDevClass>(db.PrjH->RootClass);
  EXPECT_EQ(Box(*bench->EdInf), "11,12,300,400");
  auto benchStr = w.Load<model::TDevStr>(bench->Structure);
  const auto benchInsts = w.Items<model::TDevInst>(*benchStr->LS);
  ASSERT_EQ(benchInsts.size(), 1u);
  EXPECT_EQ(Box(*benchInsts[0]->EdInf), "80,90,60,70");
}

TEST_F(QxlPragmasTest, RefusedLayoutStatementsNameTheirFileAndLineAndLeaveNoDatabase) {
  const std::string text =
      "project P is\n  device class Gain is\n    input\n      u: double;\n    output\n"
      "      y: double;\n  end Gain;\n  structure\n    static g1: Gain;\n"
      "    link W from g1.y to g1.u;\nend P;\n";
  // A layout file whose third line is `line` inside the class block of Gain.
  auto inClass = [](const std::string& line) {
    return "project P is\n  device class Gain is\n" + line + "\n  end Gain;\nend P;\n";
  };
  // The same at the top level, and inside the test bench's structure block.
  auto top = [](const std::string& line) { return "project P is\n" + line + "\nend P;\n"; };
  auto bench = [](const std::string& line) {
    // A structure block straight under the project is the test bench's, so the project's own
    // instances and links can be named in it.
    return "project P is\n  structure\n" + line + "\nend P;\n";
  };
  struct TCase {
    const char* name;
    std::string layout;
    std::string message;  // "<line>:<column>: <text>" in p.pra
  };
  const std::string invalid = "Invalid PRAGMA-statement";
  // The column depends on the kind of error. A wrong key, a wrong number of pairs, an unknown side
  // or a coordinate beyond 16 bits is reported where the list starts: at the first key, or at the
  // word `point` for a point. A value of the wrong form, or a place outside 0 to 1, is reported at
  // the value. The icon of size 2 is refused at its third byte, column 40. Layout words and
  // _CTestBench are compared with their case, unlike keys such as Top and disp.
  const TCase cases[] = {
      {"layout word with a capital", inClass("pragma device(Gain) Rectangle Top=1,Left=1,Height=1,Width=1;"),
       "3:21: " + invalid},
      {"three pairs for a rectangle", inClass("pragma device(Gain) rectangle Top=1,Left=1,Height=1;"),
       "3:31: " + invalid},
      {"a key of another list", inClass("pragma output(y) name point X=1,Top=2;"), "3:23: " + invalid},
      {"a side that is none", inClass("pragma output(y) position side=Middle,disp=0.5;"),
       "3:27: " + invalid},
      // A port's place along its side is a fraction from 0 to 1, refused at the value.
      {"a place that is not a number", inClass("pragma output(y) position side=Left,disp=nan;"),
       "3:42: " + invalid},
      {"an infinite place", inClass("pragma output(y) position side=Left,disp=inf;"), "3:42: " + invalid},
      {"a place far off the side", inClass("pragma output(y) position side=Left,disp=1e30;"),
       "3:42: " + invalid},
      {"a negative place", inClass("pragma output(y) position disp=-7.5,side=Left;"), "3:32: " + invalid},
      {"a place past the side's end", inClass("pragma output(y) position side=Left,disp=1.01;"),
       "3:42: " + invalid},
      {"a coordinate beyond 16 bits", inClass("pragma device(Gain) icon point X=40000,Y=1;"),
       "3:26: " + invalid},
      // A value that is not written as a number is refused at the value, saying what it takes.
      {"a name instead of a number", inClass("pragma device(Gain) rectangle Top=x1,Left=1,Height=1,Width=1;"),
       "3:35: whole number expected"},
      {"a word for a coordinate", inClass("pragma output(y) name point X=1,Y=final;"),
       "3:35: whole number expected"},
      {"a fraction for a coordinate", inClass("pragma output(y) name point X=1.5,Y=2;"),
       "3:31: whole number expected"},
      {"a word for a place", inClass("pragma output(y) position side=Left,disp=half;"),
       "3:42: number expected"},
      {"more icon bytes than its size", inClass("pragma device(Gain) icon value(2) [1,2,3];"),
       "3:40: " + invalid},
      {"another class's name", inClass("pragma device(Other) icon point X=1,Y=1;"),
       "3:15: Undeclared identifier: \"Other\""},
      {"an input named as an output", inClass("pragma output(u) name point X=1,Y=1;"),
       "3:15: Undeclared identifier: \"u\""},
      {"an unknown pragma", inClass("pragma state(u) name point X=1,Y=1;"), "3:8: " + invalid},
      {"a comment in a class block", inClass("-- note"),
       "3:1: Comment not allowed here: pragma, bchart, structure or end expected"},
      {"a chart block without class", inClass("bchart main is\nend main;"),
       "3:8: Invalid PRAGMA-statement expected"},
      {"a chart the class lacks", inClass("bchart class Other is\nend Other;"),
       "3:14: Undeclared identifier: \"Other\""},
      {"a class block of an unknown class", "project P is\n  device class Nope is\n  end Nope;\nend P;\n",
       "2:16: Undeclared identifier: \"Nope\""},
      {"a class block without class", "project P is\n  device Gain is\n  end Gain;\nend P;\n",
       "2:10: \";\""},
      {"another name at the block's end", "project P is\n  device class Gain is\n  end Gaim;\nend P;\n",
       "3:7: End name \"Gaim\" differs from \"Gain\""},
      {"a negative point of a line", bench("pragma link(W) line [(-1,2)];"), "3:23: " + invalid},
      {"an unknown instance", bench("pragma input(nope.u) name point X=1,Y=1;"),
       "3:14: Undeclared identifier: \"nope\""},
      {"a port the instance's class lacks", bench("pragma input(g1.q) name point X=1,Y=1;"),
       "3:17: Undeclared identifier: \"q\""},
      {"an output placed as an input", bench("pragma input(g1.y) position side=Left,disp=0.5;"),
       "3:17: Undeclared identifier: \"y\""},
      {"the test bench in another case", top("pragma device(_ctestbench) rectangle Top=1,Left=1,Height=1,Width=1;"),
       "2:15: " + invalid},
      {"the word device in capitals", top("pragma Device(_CTestBench) rectangle Top=1,Left=1,Height=1,Width=1;"),
       "2:8: " + invalid},
      {"a statement of the text", top("constant c: double := 1;"),
       "2:1: Invalid project description: \"constant\" is not a statement; expected device "
       "class, structure, pragma or end"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompileWithLayout(text, c.layout), 1);
    // The whole error output is compared, so a second message after the first error would fail the
    // case.
    EXPECT_EQ(Err(), "p.pra:" + c.message + "\n");
    EXPECT_EQ(Files(), (std::set<std::string>{"p.qxl", "p.pra"}));
  }

  // A target named by P keeps its contents.
  ASSERT_EQ(CompileWithLayout(text, "project P is\nend P;\n"), 0) << Err();
  // The compile above supplies a real database. Renaming it clears the default target name, so the
  // last file check can show that neither a new database nor a leftover file appears.
  fs::rename(dir_.File("p.qxl.qxb"), dir_.File("keep.qxb"));
  const std::string kept = ReadBytes(dir_.File("keep.qxb"));
  EXPECT_EQ(CompileWithLayout(text, cases[0].layout, "/Pkeep.qxb"), 1);
  EXPECT_EQ(ReadBytes(dir_.File("keep.qxb")), kept);
  EXPECT_EQ(Files(), (std::set<std::string>{"p.qxl", "p.pra", "keep.qxb"}));
}

TEST_F(QxlPragmasTest, BouncingBallSampleTakesItsGeometryFromItsLayoutFile) {
  const std::string demo = QX_DEMO_DIR;
  ASSERT_EQ(CompileWithLayout(ReadBytes(demo + "/bouncing.qxl"), ReadBytes(demo + "/bouncing.pra")),
            0)
      << Err();
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto ball = w.Class("Ball");
  EXPECT_EQ(Box(*ball->EdInf), "10,10,40,40");
  const auto outs = w.Items<model::TOutput>(*ball->OL);
  ASSERT_EQ(outs.size(), 2u);
  // The decimals are compared exactly. They have fifteen digits and are not the doubles nearest to
  // 1/3 and 2/3, so writing 1.0 / 3 here would fail.
  const double disps[] = {0.333333333333333, 0.666666666666667};
  for (std::size_t i = 0; i < outs.size(); ++i) {
    EXPECT_EQ(outs[i]->Side, model::kSideRight);
    EXPECT_EQ(outs[i]->Disp, disps[i]);
    EXPECT_EQ(Label(*outs[i]), "10,0");
  }
  auto chart = w.Load<model::TBChart>(ball->mainBC);
  EXPECT_EQ(chart->InitPos->X, -30);
  EXPECT_EQ(chart->InitPos->Y, 10);
  const auto nodes = w.Items<model::TBChartNode>(*chart->NL);
  ASSERT_EQ(nodes.size(), 1u);
  const model::TNodeEdInf& flying = *nodes[0]->EdInf;
  EXPECT_EQ(std::vector<int>({flying.Y, flying.X, flying.Height, flying.Width}),
            (std::vector<int>{40, 40, 20, 62}));
  EXPECT_EQ(Label(*nodes[0]), "10,3");
  const auto trs = w.Items<model::TTransition>(*chart->Transitions);
  ASSERT_EQ(trs.size(), 2u);
  EXPECT_EQ(trs[0]->Name->Value, "Start");
  EXPECT_EQ(Points(w, trs[0]->EdInf->Line).size(), 1u);  // laid out automatically
  EXPECT_EQ(trs[1]->Name->Value, "Bounce");
  EXPECT_EQ(Points(w, trs[1]->EdInf->Line), (std::vector<std::string>{"(120,50)", "(120,90)"}));
  auto bench = w.Load<model::TDevClass>(w.Db().PrjH->RootClass);
  EXPECT_EQ(Box(*bench->EdInf), "10,10,200,300");
  auto str = w.Load<model::TDevStr>(bench->Structure);
  const auto insts = w.Items<model::TDevInst>(*str->LS);
  ASSERT_EQ(insts.size(), 1u);
  EXPECT_EQ(Box(*insts[0]->EdInf), "80,80,40,40");
  EXPECT_EQ(Label(*insts[0]), "0,-15");
}

TEST_F(QxlPragmasTest, RandomEditsOfTheLayoutFileEndWithAnAnswer) {
  const std::string demo = QX_DEMO_DIR;
  // Besides words and names that can form valid statements, the list has some that are refused in
  // certain places: 40000 is beyond 16 bits, x1 is not a number, and a comment is not allowed in a
  // class block.
  const std::vector<std::string> extra = {
      "pragma", "device", "class", "bchart", "structure", "override", "end", "is", "main", "Ball",
      "b1", "Flying", "Bounce", "Start", "y", "En", "_CTestBench", "node", "transition", "initial",
      "input", "output", "link", "rectangle", "point", "icon", "value", "position", "name",
      "footnote", "line", "Top", "LEFT", "side", "disp", "X", "Y", "Right", "=", ",", ";", "(",
      ")", "[", "]", ".", "-", "0", "7", "40000", "0.5", "x1", "-- c", "\"s\""};
  CheckRandomLayoutEdits(ReadBytes(demo + "/bouncing.qxl"), ReadBytes(demo + "/bouncing.pra"),
                         extra, 108, 40);
}

// The demonstration project built by the model layer (Tank with the nodes Idle and Run and the
// transition go in its main chart; Plant extending it) as the database "demo.qxb".
void BuildDemoBase(const std::string& file) {
  // copy_file refuses to overwrite, so `file` must not exist yet. The copy of the library's
  // new.qxb is the database that StartWork then opens and the demo project is built in.
  fs::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  model::TqxlBase db;
  db.SetLibraryPath(QX_LIB_DIR);
  ASSERT_TRUE(db.StartWork(file, ""));
  // The keyword table and quote character are set through static calls, so they are not tied to
  // one scanner. They have to be in place before BuildDemoProject, and the keywords are put back
  // afterwards so that later scanning does not meet this table.
  core::TScaner::LoadKeywords("QXLKW");
  core::TScaner::SetQuoteChar('"');
  BuildDemoProject(db);
  core::TScaner::RestoreKeywords();
  ASSERT_TRUE(db.EndWork(true));
}

TEST_F(QxlPragmasTest, ChartPragmasPlaceTheChartsOwnNodesTransitionsAndInitialMarker) {
  // Tank, Plant and their charts come from this database; the text below declares none of them.
  // The layout statements therefore act on objects stored before the compile.
  BuildDemoBase(dir_.File("demo.qxb"));
  const std::string text = "project DEMO is\nend DEMO;\n";
  // The word after initial(main) is not checked, so `anything` passes. The line of go is given
  // twice, and the second must replace the first: two points are stored, not three.
  const std::string layout = R"(project DEMO is
  device class Tank is
    bchart class main is
      pragma initial(main) anything X=-30,Y=10;
      pragma node(Idle) rectangle Top=21,Left=41,Height=22,Width=42;
      pragma node(Idle) name point X=7,Y=8;
      pragma node(Run) footnote rectangle Top=1,Left=2,Height=3,Width=4;
      pragma transition(go) line [(5,6)];
      pragma transition(go) line [(50,60),(70,80)];
      pragma transition(go) footnote rectangle Top=9,Left=8,Height=7,Width=6;
    end main;
  end Tank;
end DEMO;
)";
  ASSERT_EQ(CompileWithLayout(text, layout, "/Pdemo.qxb"), 0) << Err();
  TProjectWalk w(dir_.File("demo.qxb"));
  ASSERT_TRUE(w.Ok());
  auto tank = w.Class("Tank");
  auto chart = w.Load<model::TBChart>(tank->mainBC);
  EXPECT_EQ(chart->InitPos->X, -30);
  EXPECT_EQ(chart->InitPos->Y, 10);
  const auto nodes = w.Items<model::TBChartNode>(*chart->NL);
  ASSERT_EQ(nodes.size(), 2u);
  const model::TNodeEdInf& idle = *nodes[0]->EdInf;
  // Four different numbers, so a swap would show: Top=21 is stored as Y and Left=41 as X.
  EXPECT_EQ(std::vector<int>({idle.Y, idle.X, idle.Height, idle.Width}),
            (std::vector<int>{21, 41, 22, 42}));
  EXPECT_EQ(Label(*nodes[0]), "7,8");
  const model::TNodeEdInf& run = *nodes[1]->EdInf;
  EXPECT_EQ(std::vector<int>({run.FootTop, run.FootLeft, run.FootHeight, run.FootWidth}),
            (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(run.X, 100);  // as the model layer placed it
  const auto trs = w.Items<model::TTransition>(*chart->Transitions);
  ASSERT_EQ(trs.size(), 1u);
  const model::TTransEdInf& go = *trs[0]->EdInf;
  EXPECT_EQ(Points(w, go.Line), (std::vector<std::string>{"(50,60)", "(70,80)"}));
  EXPECT_EQ(std::vector<int>({go.FootTop, go.FootLeft, go.FootHeight, go.FootWidth}),
            (std::vector<int>{9, 8, 7, 6}));

  // Refused: a node of the parent chart, names of none, blocks not closed.
  auto plant = [](const std::string& line) {
    return "project DEMO is\n  device class Plant is\n    bchart class main is\n" + line +
           "\n    end main;\n  end Plant;\nend DEMO;\n";
  };
  struct TCase {
    const char* name;
    std::string layout;
    std::string message;
  };
  const TCase cases[] = {
      {"an inherited node", plant("pragma node(Idle) name point X=1,Y=1;"),
       "4:13: Undeclared identifier: \"Idle\""},
      {"an inherited transition", plant("pragma transition(go) line [(1,1)];"),
       "4:19: Undeclared identifier: \"go\""},
      {"another chart's marker", plant("pragma initial(Main) point X=1,Y=1;"),
       "4:16: Undeclared identifier: \"Main\""},
      {"an unknown node after a good statement", plant("pragma initial(main) point X=1,Y=1;\n"
                                                 "pragma node(x) footnote point X=1,Y=1;"),
       "5:13: Undeclared identifier: \"x\""},
      {"a chart block without its end", plant("node(x)"), "4:1: Invalid continuous behavior description"},
      {"a chart block ended by another name",
       "project DEMO is\n  device class Plant is\n    bchart class main is\n    end Main;\n"
       "  end Plant;\nend DEMO;\n",
       "4:9: End name \"Main\" differs from \"main\""},
      {"a chart block without is",
       "project DEMO is\n  device class Plant is\n    bchart class main\n    end main;\n"
       "  end Plant;\nend DEMO;\n",
       "4:5: Invalid PRAGMA-statement expected"},
  };
  // Read after the successful compile above, so it includes the geometry stored there. Each
  // refused compile must leave exactly these bytes.
  const std::string kept = ReadBytes(dir_.File("demo.qxb"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompileWithLayout(text, c.layout, "/Pdemo.qxb"), 1);
    EXPECT_EQ(Err(), "p.pra:" + c.message + "\n");
    EXPECT_EQ(ReadBytes(dir_.File("demo.qxb")), kept);
  }
}

TEST_F(QxlPragmasTest, PragmasInsideAChartOfTheTextAreReadInPassTwo) {
  const char* const text = R"(project P is
  device class K is
    behavior
      bchart class main extends super.main is
        pragma initial(main) point X=-5,Y=6;
      body
        node A;
        pragma node(A) rectangle Top=30,Left=40,Height=22,Width=44;
        transition T from Init to A;
        pragma transition(T) line [(7,8)];
      end main;
  end K;
end P;
)";
  ASSERT_EQ(Compile(text), 0) << Err();
  TProjectWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto chart = w.Load<model::TBChart>(w.Class("K")->mainBC);
  EXPECT_EQ(chart->InitPos->X, -5);
  EXPECT_EQ(chart->InitPos->Y, 6);
  const auto nodes = w.Items<model::TBChartNode>(*chart->NL);
  ASSERT_EQ(nodes.size(), 1u);
  const model::TNodeEdInf& a = *nodes[0]->EdInf;
  EXPECT_EQ(std::vector<int>({a.Y, a.X, a.Height, a.Width}), (std::vector<int>{30, 40, 22, 44}));
  const auto trs = w.Items<model::TTransition>(*chart->Transitions);
  ASSERT_EQ(trs.size(), 1u);
  EXPECT_EQ(Points(w, trs[0]->EdInf->Line), (std::vector<std::string>{"(7,8)"}));

  // A pragma naming a node the chart has not read yet.
  const std::string early = std::string(text).replace(std::string(text).find("        node A;\n"),
                                                      std::string("        node A;\n").size(), "");
  EXPECT_EQ(Compile(early), 1);
  EXPECT_EQ(Err(), "p.qxl:7:21: Undeclared identifier: \"A\"\n");
}

TEST_F(QxlPragmasTest, RefusedPragmasInsideTheTextAreErrorsOfTheText) {
  const char* const text =
      "project P is\n  device class Gain is\n    input\n      u: double;\n"
      "    pragma input(u) position side=Left;\n  end Gain;\nend P;\n";
  EXPECT_EQ(Compile(text), 1);
  EXPECT_EQ(Err(), "p.qxl:5:30: Invalid PRAGMA-statement\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"p.qxl"}));
}

}  // namespace
}  // namespace qxtest

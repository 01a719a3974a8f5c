// The pieces of the project's text export that stand on the records alone: the layout file (its
// pragma lines, its blocks and the whole file of a small project built through the records), link
// names and link ends in the text, the project's name and lines, and output files put in place
// whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/util/qx_txtwr.h"
#include "kernel/qxbkernl.h"
#include "model/database/qxp_base.h"
#include "model/export/qxl_exp.h"
#include "model/export/qxl_obj.h"
#include "model/names/qx_var_decl.h"
#include "tests/model/model_fixture.h"
#include "tests/platform/test_support.h"

namespace {

namespace fs = std::filesystem;
using core::MakeQXBObj;
using core::TObjId;
using core::TQXBPtr;
using core::TStringsTextWriter;
using namespace model;

const std::string kLib = QX_LIB_DIR;

// Lines joined by CR LF, each ended by one: the bytes of a finished file.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string s;
  // An empty entry becomes a bare CR LF, which is how the expected blocks below express a blank
  // line. An empty list gives an empty string.
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps CR LF as stored, so the comparisons with Crlf are byte for byte. A file that
  // cannot be opened gives an empty string, just like an empty file, so tests that care about
  // absence ask fs::exists instead.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The finished lines a string writer holds (the empty line in progress dropped).
std::vector<std::string> Finished(TStringsTextWriter& w) {
  // The lines are copied, so dropping the last one leaves the writer as it was and it can be
  // written to again. Just one empty line goes: a blank line written on purpose before it stays,
  // and so does a last line that was not ended.
  std::vector<std::string> lines = w.Lines();
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// ---- Names and lines ----------------------------------------------------------------------------

TEST(ExportNames, ProjectNameIsQuotedWhenNotAnIdentifier) {
  // A name stays bare when it starts with a letter or an underscore and goes on with letters,
  // digits or underscores: "1A" fails on its first character, "A-B" on the dash. The literal with
  // the high bytes is split before "1" because a hex escape takes in every hex digit that follows
  // it, so "\xFF1" would be read as one character out of range.
  const struct {
    std::string name;
    std::string written;
  } cases[] = {
      {"DEMO", "DEMO"},
      {"MY MODEL", "\"MY MODEL\""},
      {"_A1", "_A1"},
      {"1A", "\"1A\""},
      {"A-B", "\"A-B\""},
      {"\xC0\xC1\xFF"
       "1",
       "\xC0\xC1\xFF"
       "1"},                 // code page 1251 letters
      {"\xBF", "\"\xBF\""},  // below 192: no letter
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectTextName(c.name), c.written) << c.name;
  // Both line builders take the name as ProjectTextName returned it, with its quotes. Passing the
  // raw name here would give a line without them.
  EXPECT_EQ(ProjectHeadLine("\"MY MODEL\""), "project \"MY MODEL\" is");
  EXPECT_EQ(ProjectEndLine("\"MY MODEL\""), "end \"MY MODEL\";");
}

TEST(ExportNames, LibrariesAndHeads) {
  // The library name is the part before the bar: "SysLib|01.02.2003 10:11:12" gives "SysLib", an
  // entry without a bar is taken whole, and one that begins with the bar gives an empty name.
  EXPECT_EQ(LibraryEntryName("SysLib|01.02.2003 10:11:12"), "SysLib");
  EXPECT_EQ(LibraryEntryName("Pumps"), "Pumps");
  EXPECT_EQ(LibraryEntryName("|x"), "");
  EXPECT_EQ(ImportLine({"SysLib", "Pumps"}), "import SysLib,Pumps;");
  EXPECT_EQ(ImportLine({}), "");
  // A chart named main extends the main chart of the superclass, except in CDevice, which has no
  // superclass to extend. A chart with another name gets no "extends" in either case.
  EXPECT_EQ(ChartHeadLine("main", "Tank"), "bchart class main extends super.main is");
  EXPECT_EQ(ChartHeadLine("main", "CDevice"), "bchart class main is");
  EXPECT_EQ(ChartHeadLine("aux", "Tank"), "bchart class aux is");
  EXPECT_EQ(BlockEndLine("Tank"), "end Tank;");
}

TEST(ExportNames, DefaultNames) {
  // A default name is the prefix followed by at least one digit and nothing but digits. Leading
  // zeros count, the case of the prefix matters, and "Link_" alone does not qualify. The link
  // namer replaces names of this form when they clash and leaves others as they are.
  EXPECT_TRUE(IsDefaultName("Link_1", "Link_"));
  EXPECT_TRUE(IsDefaultName("Link_0042", "Link_"));
  EXPECT_FALSE(IsDefaultName("Link_", "Link_"));
  EXPECT_FALSE(IsDefaultName("Link_1a", "Link_"));
  EXPECT_FALSE(IsDefaultName("link_1", "Link_"));
  EXPECT_FALSE(IsDefaultName("bus", "Link_"));
}

TEST(ExportNames, CommentPlacement) {
  TStringsTextWriter w;
  // With the indentation at two columns, a comment of one line goes behind the declaration, while
  // one of two lines moves below it, one step deeper at four columns. WriteCommentLines stays at
  // the current column and writes an empty comment line as "-- " with its trailing blank.
  w.IncIndent();
  WriteVarEntry("k: double := 2;", {}, w);
  WriteVarEntry("u: double;", {"flow in"}, w);
  WriteVarEntry("y: double;", {"level", "in metres"}, w);
  WriteCommentLines({"a", ""}, w);
  EXPECT_EQ(Finished(w), (std::vector<std::string>{
                             "  k: double := 2;",
                             "  u: double; -- flow in",
                             "  y: double;",
                             "    -- level",
                             "    -- in metres",
                             "  -- a",
                             "  -- ",
                         }));
}

// ---- Nodes, transitions and instances in the text -----------------------------------------------

TEST(ExportText, Nodes) {
  using TLines = std::vector<std::string>;
  // The cases fix three rules: an override node does not repeat "initial", a node without actions
  // ends on its own line, and one with actions puts its ";" on a line by itself. A single action
  // stands inside the braces, two open a block. The two blanks in "exit  actions" line it up with
  // "entry actions".
  const struct {
    TNodeText node;
    TLines lines;
  } cases[] = {
      {{.Name = "A"}, {"    node A;"}},
      {{.Name = "A", .Initial = true}, {"    initial node A;"}},
      {{.Name = "A", .Override = true, .Initial = true}, {"    override node A;"}},
      {{.Name = "A", .DoBehavior = "B"}, {"    node A do B;"}},
      // the example of the format: three lines
      {{.Name = "A", .DoBehavior = "B", .Entry = TLines{"x := 1;"}},
       {"    node A do B", "      entry actions {x := 1;}", "    ;"}},
      {{.Name = "A", .Entry = TLines{"x := 1;", "y := 2;"}},
       {"    node A", "      entry actions {", "        x := 1;", "        y := 2;", "      }",
        "    ;"}},
      {{.Name = "A", .Exit = TLines{"x := 0;"}},
       {"    node A", "      exit  actions {x := 0;}", "    ;"}},
      {{.Name = "A", .Entry = TLines{"x := 1;"}, .Exit = TLines{"x := 0;"}},
       {"    node A", "      entry actions {x := 1;}", "      exit  actions {x := 0;}", "    ;"}},
  };
  for (const auto& c : cases) {
    TStringsTextWriter w;
    w.IncIndent();
    w.IncIndent();
    WriteNodeText(c.node, w);
    EXPECT_EQ(Finished(w), c.lines) << c.node.Name;
    // Two steps were taken before the call, so 4 shows that the writer's indentation is back where
    // it was, also after an action block that went two steps deeper.
    EXPECT_EQ(w.Indent(), 4);
  }
  // The footnote of the chart editor: no blank before "do", no deeper indentation.
  TStringsTextWriter w;
  WriteNodeActions({.Name = "A", .DoBehavior = "B", .Entry = TLines{"x := 1;", "y := 2;"}},
                   TActionsLayout::Footnote, w);
  // The footnote form has neither the node's name nor the closing ";", since it holds just the
  // behaviour and the actions.
  EXPECT_EQ(Finished(w), (TLines{"do B", "entry actions {", "  x := 1;", "  y := 2;", "}"}));
}

TEST(ExportText, Transitions) {
  using TLines = std::vector<std::string>;
  // Clauses come in a fixed order, whatever fields are filled: from, to, when, after, when with
  // the signal, guard, then the actions. An empty field leaves its clause out, so a transition
  // with a target alone reads "transition t to Run". As with nodes, actions push the ";" onto its
  // own line.
  const struct {
    TTransitionText transition;
    TLines lines;
  } cases[] = {
      {{.Name = "go", .Source = "Idle", .Target = "Run", .When = "x>1"},
       {"  transition go from Idle to Run when x>1;"}},
      {{.Name = "t", .Override = true, .Guard = "ok"}, {"  override transition t guard ok;"}},
      {{.Name = "t", .Target = "Run", .When = "a", .After = "2.5", .WhenSignal = "s", .Guard = "g"},
       {"  transition t to Run when a after 2.5 when s guard g;"}},
      {{.Name = "t", .Source = "A", .Actions = TLines{"x := 0;"}},
       {"  transition t from A", "    actions {x := 0;}", "  ;"}},
      {{.Name = "t", .Actions = TLines{"x := 0;", "y := 1;"}},
       {"  transition t", "    actions {", "      x := 0;", "      y := 1;", "    }", "  ;"}},
  };
  for (const auto& c : cases) {
    TStringsTextWriter w;
    w.IncIndent();
    WriteTransitionText(c.transition, w);
    EXPECT_EQ(Finished(w), c.lines) << c.transition.Name;
  }
  TStringsTextWriter w;
  WriteTransitionBody({.Name = "t", .After = "1", .Actions = TLines{"x := 0;"}},
                      TActionsLayout::Footnote, w);
  // The body begins with a blank because in the full text it follows the transition's name
  // directly. The footnote form keeps that blank in front of "after", but sets the actions without
  // indentation.
  EXPECT_EQ(Finished(w), (TLines{" after 1", "actions {x := 0;}"}));
}

TEST(ExportText, Instances) {
  // The third argument marks an override. An override line leaves the class out, because the
  // inherited instance already fixes it, and lists just the values it changes. Without values the
  // parentheses go too.
  EXPECT_EQ(InstanceLine("m1", "Motor", false, {{"k", "2.5"}, {"J", "0.1"}}),
            "static m1: Motor(k=2.5,J=0.1);");
  EXPECT_EQ(InstanceLine("p1", "Plant", false, {}), "static p1: Plant;");
  EXPECT_EQ(InstanceLine("m", "Motor", true, {}), "override m;");
  EXPECT_EQ(InstanceLine("m", "Motor", true, {{"k", "3"}}), "override m(k=3);");
}

// ---- Pragma lines -------------------------------------------------------------------------------

TEST(LayoutPragmas, LinesOfOneElement) {
  // The four numbers of a rectangle are top, left, height, width, and negative positions are
  // allowed. A height and width of 0 together mean no stored box, while a width of 0 beside a
  // height of 12 is still written. With an empty part name a point line keeps two blanks, as in
  // "initial(main)  point", but a rectangle line has one.
  TStringsTextWriter w;
  WritePragmaRect("node", "N", "", 20, 40, 20, 40, &w);
  WritePragmaRect("node", "N", "footnote", -5, 3, 12, 0, &w);
  WritePragmaRect("node", "N", "", 7, 8, 0, 0, &w);  // no stored box: nothing
  WritePragmaPoint("initial", "main", "", 5, 7, &w);
  WritePragmaPoint("device", "m1", "name", -1, 2, &w);
  WritePragmaIconPoint("device", "C", 3, 4, &w);
  WritePragmaLine("link", "L", nullptr, &w);  // no polyline: nothing
  EXPECT_EQ(Finished(w), (std::vector<std::string>{
                             "pragma node(N) rectangle Top=20,Left=40,Height=20,Width=40;",
                             "pragma node(N) footnote rectangle Top=-5,Left=3,Height=12,Width=0;",
                             "pragma initial(main)  point X=5,Y=7;",
                             "pragma device(m1) name point X=-1,Y=2;",
                             "pragma device(C) icon point X=3,Y=4;",
                         }));
  // A null writer writes nothing and does not fail.
  WritePragmaRect("node", "N", "", 1, 2, 3, 4, nullptr);
  WritePragmaPoint("node", "N", "", 1, 2, nullptr);
}

TEST(LayoutPragmas, SidesAndDisplacements) {
  EXPECT_EQ(SideWord(1), "Top");
  EXPECT_EQ(SideWord(2), "Right");
  EXPECT_EQ(SideWord(3), "Bottom");
  EXPECT_EQ(SideWord(4), "Left");
  // The sides run from 1 to 4. Numbers next to that range give an empty word, which lets a port
  // without a side go without a position line.
  EXPECT_EQ(SideWord(0), "");
  EXPECT_EQ(SideWord(5), "");
  const struct {
    double disp;
    std::string text;
  } cases[] = {{0.5, "0.5"},     {1.0 / 3, "0.333333333333333"}, {1, "1"},      {0, "0"},
               {0.125, "0.125"}, {2.0 / 3, "0.666666666666667"}, {1e-5, "1E-5"}};
  // Displacements carry 15 significant digits: 1/3 ends in 3 and 2/3 is rounded up to end in 7.
  // Trailing zeros are dropped, so 1 is "1", and a small value takes an exponent without padding,
  // "1E-5".
  for (const auto& c : cases) EXPECT_EQ(DispText(c.disp), c.text) << c.disp;
  // A locale with a decimal comma changes nothing.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  // setlocale returns null when the locale is not installed, and then this part is skipped. The
  // old name was copied into a string because a later setlocale call may overwrite the text it
  // points to, and it is set again so that the tests that follow run under the locale they started
  // with.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    EXPECT_EQ(DispText(0.5), "0.5");
    std::setlocale(LC_ALL, old.c_str());
  }
}

TEST(LayoutPragmas, LayoutFileNames) {
  // Only the last extension of the file name itself is replaced: "demo.x.qxl" keeps ".x", and the
  // dot in the folder "/a.dir" is not taken for an extension, so "demo" there simply gains ".pra".
  EXPECT_EQ(LayoutFileName("/a/b/demo.qxl"), "/a/b/demo.pra");
  EXPECT_EQ(LayoutFileName("demo"), "demo.pra");
  EXPECT_EQ(LayoutFileName("/a.dir/demo"), "/a.dir/demo.pra");
  EXPECT_EQ(LayoutFileName("/a/demo.x.qxl"), "/a/demo.x.pra");
}

// ---- A project built through the records --------------------------------------------------------

// A box: top, left, height, width and the icon point.
struct TBox {
  // The tests fill this by position, {10, 20, 40, 60, 5, 6} being top 10, left 20, height 40,
  // width 60 and icon point (5,6), so the order of the fields must not change. The default, all
  // zeros, stands for an element without a stored box.
  std::int16_t top = 0, left = 0, height = 0, width = 0, iconX = 0, iconY = 0;
};

// A copy of the installed template named "My Model.qxb", with the system library in its library
// folder, open for each test and closed without saving.
class ExportTest : public ::testing::Test {
 protected:
  // The library must lie in its folder and the path must be set before StartWork opens the
  // project. If opening fails, the assertion ends the set-up and the test body is skipped, but
  // TearDown still runs. The file name matters as well: "My Model" is what the expected files show
  // as the project's name.
  void SetUp() override {
    fs::create_directory(libDir_);
    fs::copy_file(kLib + "/SysLib.qxb", libDir_ + "/SysLib.qxb");
    fs::copy_file(kLib + "/new.qxb", file_);
    db_.SetLibraryPath(libDir_);
    ASSERT_TRUE(db_.StartWork(file_, ""));
  }
  void TearDown() override { db_.EndWork(false); }

  template <class T>
  TQXBPtr<T> New() {
    // The object exists in memory alone until Insert is called, so callers insert it before they
    // put its id into a list or another record.
    return MakeQXBObj<T>(&db_);
  }
  template <class T>
  TQXBPtr<T> Load(TObjId id) {
    return core::LoadQXBObj<T>(&db_, id);
  }

  static void SetBox(TDevClassEdInf& ed, const TBox& b) {
    // This changes the object in memory. The caller has to follow it with Insert or Store, or the
    // box is not there when the export reads the record.
    ed.Top = b.top;
    ed.Left = b.left;
    ed.Height = b.height;
    ed.Width = b.width;
    ed.IconX = b.iconX;
    ed.IconY = b.iconY;
  }

  // A polyline of the given points; nil for none.
  TObjId Line(const std::vector<std::pair<std::int32_t, std::int32_t>>& points) {
    return qxtest::StorePolyline(db_, points);
  }

  // A class appended to the class list, with an empty main chart.
  TQXBPtr<TDevClass> AddClass(const std::string& name, TObjId ancestor, const TBox& box = {}) {
    // The helper makes the class and appends it to the list, then the record is loaded again to
    // receive its box and main chart. The chart needs the class's id as its owner, so the class
    // has to exist first, and one Store at the end writes box and chart id together.
    auto cls = Load<TDevClass>(qxtest::AddClass(db_, name, ancestor));
    SetBox(*cls->EdInf, box);
    cls->mainBC = AddChart(*cls, "main", 0, 0)->Id();
    cls->Store();
    return cls;
  }
  TQXBPtr<TBChart> AddChart(TDevClass& cls, const std::string& name, std::int16_t x,
                            std::int16_t y) {
    // The chart names its owner but is not yet reachable from the class: the caller either puts
    // its id into mainBC, as AddClass does, or appends it to LBC, as BuildProject does with "aux".
    auto chart = New<TBChart>();
    chart->Name->Value = name;
    chart->Owner = cls.Id();
    chart->InitPos->X = x;
    chart->InitPos->Y = y;
    chart->Insert();
    return chart;
  }
  template <class P>
  TQXBPtr<P> AddPort(core::TqxbList& list, const std::string& name, std::uint8_t side, double disp,
                     std::int16_t pnmX, std::int16_t pnmY) {
    // The list decides the kind of port, so P has to match it: TInput for IL, TOutput for OL. The
    // last two numbers are the point where the port's name is drawn.
    auto port = New<P>();
    port->Name->Value = name;
    port->Side = side;
    port->Disp = disp;
    port->PnmX = pnmX;
    port->PnmY = pnmY;
    port->Insert();
    list.AddLastItem(*port);
    return port;
  }
  // The class's structure, made when it has none.
  TQXBPtr<TDevStr> Structure(TDevClass& cls) {
    // The new structure is written into the object passed in as well as into its record. Another
    // copy of the class loaded earlier would still hold a nil Structure, and storing that copy
    // later would lose the link to it.
    if (!core::IsNilObjId(cls.Structure)) return Load<TDevStr>(cls.Structure);
    auto str = New<TDevStr>();
    str->Owner = cls.Id();
    str->Insert();
    cls.Structure = str->Id();
    cls.Store();
    return str;
  }
  TQXBPtr<TDevInst> AddInstance(TDevStr& str, const std::string& name, TObjId cls, const TBox& box,
                                std::int16_t pnmX, std::int16_t pnmY) {
    auto inst = New<TDevInst>();
    inst->Name->Value = name;
    inst->DevClass = cls;
    SetBox(*inst->EdInf, box);
    inst->PnmX = pnmX;
    inst->PnmY = pnmY;
    inst->Insert();
    str.LS->AddLastItem(*inst);
    return inst;
  }
  // An instance id of 0 puts that end at a port of the class itself. Zeros for all four ends make
  // a link without ends. The ends are stored as given, so a test can store a link from its sink to
  // its source.
  TQXBPtr<TLink> AddLink(TDevStr& str, const std::string& name, TObjId inst1, TObjId comp1,
                         TObjId inst2, TObjId comp2, TObjId line) {
    auto link = New<TLink>();
    link->Name->Value = name;
    link->Inst1 = inst1;
    link->Comp1 = comp1;
    link->Inst2 = inst2;
    link->Comp2 = comp2;
    link->Line = line;
    link->Insert();
    str.Links->AddLastItem(*link);
    return link;
  }

  // Tank (extends CDevice of the system library) and Plant extends Tank, the test bench with one
  // instance of Plant: every kind of pragma, the naming of links over the chain, a link stored
  // from its sink to its source.
  void BuildProject() {
    // Tank derives from CDevice, so its head line names no superclass. Its port ids are kept in u_
    // and y_, because links and port places of Plant refer to these same records.
    tank_ = AddClass("Tank", db_.CDeviceId(), {10, 20, 40, 60, 5, 6});
    auto icon = New<core::TqxbIcon>();
    icon->SetData(std::vector<std::uint8_t>{1, 2, 255});
    icon->Insert();
    tank_->Icon = icon->Id();
    tank_->Store();
    u_ = AddPort<TInput>(*tank_->IL, "u", kSideLeft, 0.5, -3, 8)->Id();
    y_ = AddPort<TOutput>(*tank_->OL, "y", kSideRight, 1.0 / 3, 70, 8)->Id();
    auto tankStr = Structure(*tank_);
    // Both instance ids are 0: the link runs from Tank's own input to its own output and is
    // written "from u to y". Its name is of the default form, which makes the links of Plant avoid
    // Link_1 later.
    AddLink(*tankStr, "Link_1", 0, u_, 0, y_, Line({{0, 0}, {10, 0}}));
    // The chart "aux" goes into LBC and is written before the main chart, although it was made
    // after it.
    auto aux = AddChart(*tank_, "aux", 0, 0);
    tank_->LBC->AddLastItem(*aux);
    // This loads the chart that AddClass stored. The initial point is a field of the chart's own
    // record and needs the Store below, while nodes and transitions are added through its lists.
    auto main = Load<TBChart>(tank_->mainBC);
    main->InitPos->X = 5;
    main->InitPos->Y = 7;
    main->Store();
    // Idle has no footnote box and Run has one, so the expected layout holds a footnote line for
    // Run alone.
    auto idle = New<TBChartNode>();
    idle->Name->Value = "Idle";
    idle->EdInf->X = 40;
    idle->EdInf->Y = 20;
    idle->EdInf->Height = 20;
    idle->EdInf->Width = 40;
    idle->PnmX = 41;
    idle->PnmY = 15;
    idle->Insert();
    main->NL->AddLastItem(*idle);
    auto run = New<TBChartNode>();
    run->Name->Value = "Run";
    run->EdInf->X = 100;
    run->EdInf->Y = 20;
    run->EdInf->Height = 20;
    run->EdInf->Width = 40;
    run->EdInf->FootLeft = 100;
    run->EdInf->FootTop = 45;
    run->EdInf->FootWidth = 50;
    run->EdInf->FootHeight = 12;
    run->PnmX = 101;
    run->PnmY = 15;
    run->Insert();
    main->NL->AddLastItem(*run);
    auto go = New<TTransition>();
    go->Name->Value = "go";
    go->Source = idle->Id();
    go->Target = run->Id();
    go->EdInf->Line = Line({{80, 30}, {100, 30}});
    go->Insert();
    main->Transitions->AddLastItem(*go);
    auto back = New<TTransition>();
    back->Name->Value = "back";
    back->EdInf->Line = Line({});
    back->EdInf->FootLeft = 60;
    back->EdInf->FootTop = 50;
    back->EdInf->FootWidth = 30;
    back->EdInf->FootHeight = 10;
    back->Insert();
    main->Transitions->AddLastItem(*back);

    // Plant is given no box, so its block in the layout file starts directly with the structure.
    plant_ = AddClass("Plant", tank_->Id());
    auto str = Structure(*plant_);
    // The icon point (5,6) equals the one of Tank, so no icon line is written for t1. Further
    // down, t2 has (9,9) and gets one.
    t1_ = AddInstance(*str, "t1", tank_->Id(), {0, 0, 40, 60, 5, 6}, 1, 2)->Id();
    auto t1 = Load<TDevInst>(t1_);
    // This record places Tank's input u differently on the one instance t1: at the top with
    // displacement 0.25, instead of the left side with 0.5 as in the class. The layout writes it
    // under the name "t1.u". Since t2 has no such record, it gets no port lines.
    auto place = New<TItfInst>();
    place->ItfComp = u_;
    place->Side = kSideTop;
    place->Disp = 0.25;
    place->PnmX = 3;
    place->PnmY = 4;
    place->Insert();
    t1->Ports->AddLastItem(*place);
    t2_ = AddInstance(*str, "t2", tank_->Id(), {100, 0, 40, 60, 9, 9}, 5, 6)->Id();
    // Four cases of naming and direction: a link stored from input to output whose name the
    // superclass already uses, one without a name, and two that share the name "bus". They are
    // written as Link_2, Link_3, bus and bus.
    reversed_ = AddLink(*str, "Link_1", t1_, u_, t2_, y_, Line({{1, 1}, {2, 2}}))->Id();
    AddLink(*str, "", t2_, y_, t1_, u_, Line({{3, 3}}));
    AddLink(*str, "bus", t2_, y_, t1_, u_, Line({{4, 4}}));
    AddLink(*str, "bus", t2_, y_, t1_, u_, Line({{5, 5}}));

    // The test bench is the class the project header refers to as RootClass. Its one link has no
    // name and no ends, and since its chain holds no Link_1, it is written as "link Link_1;".
    auto bench = Load<TDevClass>(db_.PrjH->RootClass);
    SetBox(*bench->EdInf, {0, 0, 300, 400, 0, 0});
    bench->Store();
    auto benchStr = Structure(*bench);
    AddInstance(*benchStr, "p1", plant_->Id(), {10, 10, 50, 50, 0, 0}, 10, 5);
    AddLink(*benchStr, "", 0, 0, 0, 0, Line({{7, 8}, {9, 10}}));
  }

  // Every live record: id, type, class byte and bytes.
  std::string Dump() {
    // An id holds the cell number in its upper 16 bits and the page in its lower 16: cell 2 on
    // page 1 is (2 << 16) | 1 = 131073. Pages and cells count from 1. The number of pages is the
    // file size divided by 32768, so 98304 bytes give 3.
    constexpr std::uint32_t kPageSize = 32768;
    const auto pages =
        static_cast<std::uint32_t>(::qxbFileSize(db_.BaseHandle(), db_.UserNumber())) / kPageSize;
    std::ostringstream out;
    for (std::uint32_t page = 1; page <= pages; ++page) {
      for (std::uint32_t cell = 1; cell <= 1310; ++cell) {
        const TObjId id = (cell << 16) | page;
        // The low five bits hold the kind of record. Cells that are empty, free, deleted or
        // invalid are passed over, so the dump changes when a live record is added, removed or
        // altered.
        const std::uint8_t type = db_.GetObjType(id) & 0x1F;
        if (type == 0 || type == core::otFree || type == core::otDeleted ||
            type == core::otInvalid) {
          continue;
        }
        // The casts to int are needed because a stream prints std::uint8_t as a character. With
        // them the dump is readable text, and a failed comparison shows which record differs.
        out << id << ' ' << int(type) << ' ' << int(db_.GetObjUserDescr(id)) << ':';
        for (std::uint8_t b : qxtest::RawRecord(db_, id)) out << ' ' << int(b);
        out << '\n';
      }
    }
    return out.str();
  }

  // The order of these members matters. The folder comes first because the paths are built from
  // it, and it is destroyed last, after the base that has a file in it. The class pointers come
  // after db_, so they are released before the base they belong to.
  qxtest::TTempDir dir_;
  std::string libDir_ = dir_.File("lib");
  std::string file_ = dir_.File("My Model.qxb");
  std::string text_ = dir_.File("My Model.qxl");
  std::string layout_ = dir_.File("My Model.pra");
  TqxlBase db_;
  TQXBPtr<TDevClass> tank_, plant_;
  // These stay 0 until BuildProject has run, and 0 is what a link uses for the class itself, so a
  // test that needs the instances has to call it first.
  TObjId u_ = 0, y_ = 0, t1_ = 0, t2_ = 0, reversed_ = 0;
};

// The layout lines of Tank as BuildProject makes it. The order is fixed: the class's box and icon,
// its ports, the structure, then the charts with "main" last. The empty last entry is the blank
// line that separates class blocks.
const std::vector<std::string> kTankBlock = {
    "device class Tank is",
    "  pragma device(Tank) rectangle Top=10,Left=20,Height=40,Width=60;",
    "  pragma device(Tank) icon value(3) [",
    "  1,2,255",
    "  ];",
    "  pragma device(Tank) icon point X=5,Y=6;",
    "  pragma input(u) position side=Left,disp=0.5;",
    "  pragma input(u) name point X=-3,Y=8;",
    "  pragma output(y) position side=Right,disp=0.333333333333333;",
    "  pragma output(y) name point X=70,Y=8;",
    "  structure",
    "    pragma link(Link_1) line [(0,0),(10,0)];",
    "  bchart class aux is",
    "    pragma initial(aux)  point X=0,Y=0;",
    "  end aux;",
    "  bchart class main is",
    "    pragma initial(main)  point X=5,Y=7;",
    "    pragma node(Idle) rectangle Top=20,Left=40,Height=20,Width=40;",
    "    pragma node(Idle) name point X=41,Y=15;",
    "    pragma node(Run) rectangle Top=20,Left=100,Height=20,Width=40;",
    "    pragma node(Run) name point X=101,Y=15;",
    "    pragma node(Run) footnote rectangle Top=45,Left=100,Height=12,Width=50;",
    "    pragma transition(go) line [(80,30),(100,30)];",
    "    pragma transition(back) footnote rectangle Top=50,Left=60,Height=10,Width=30;",
    "  end main;",
    "end Tank;",
    "",
};

// StructureTextAndLayoutInStep takes entries 1 to 12 of this list, from "structure" to the second
// "bus" line, and strips two blanks from each. A line added to or removed from that part needs the
// loop bound there changed too.
const std::vector<std::string> kPlantBlock = {
    "device class Plant is",
    "  structure",
    "    pragma device(t1) rectangle Top=0,Left=0,Height=40,Width=60;",
    "    pragma device(t1) name point X=1,Y=2;",
    "    pragma input(t1.u) position side=Top,disp=0.25;",
    "    pragma input(t1.u) name point X=3,Y=4;",
    "    pragma device(t2) rectangle Top=100,Left=0,Height=40,Width=60;",
    "    pragma device(t2) name point X=5,Y=6;",
    "    pragma device(t2) icon point X=9,Y=9;",
    "    pragma link(Link_2) line [(1,1),(2,2)];",
    "    pragma link(Link_3) line [(3,3)];",
    "    pragma link(bus) line [(4,4)];",
    "    pragma link(bus) line [(5,5)];",
    "  bchart class main is",
    "    pragma initial(main)  point X=0,Y=0;",
    "  end main;",
    "end Plant;",
    "",
};

// The test bench is written without a class block around it: its lines begin at the first column
// and the end line of the project follows at once.
const std::vector<std::string> kBenchAndEnd = {
    "pragma device(_CTestBench) rectangle Top=0,Left=0,Height=300,Width=400;",
    "structure",
    "  pragma device(p1) rectangle Top=10,Left=10,Height=50,Width=50;",
    "  pragma device(p1) name point X=10,Y=5;",
    "  pragma link(Link_1) line [(7,8),(9,10)];",
    "end \"My Model\";",
};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(ExportTest, LayoutFileOfAProject) {
  BuildProject();
  const std::string before = Dump();
  const TExportReport report = WriteProjectLayout(db_, text_, {});
  // The message is evaluated when the check fails, and the list then holds a problem, so front()
  // is not called on an empty list in a good run.
  EXPECT_TRUE(report.Ok()) << report.Problems.front();
  EXPECT_EQ(ReadFile(layout_),
            Crlf(Join({{"project \"My Model\" is"}, kTankBlock, kPlantBlock, kBenchAndEnd})));
  // The export gave three links names they are not stored under. Equal dumps before and after show
  // that those names went into the file alone and that no record was touched.
  EXPECT_EQ(Dump(), before);  // no link name and nothing else is stored
  EXPECT_FALSE(fs::exists(text_));
}

TEST_F(ExportTest, EmptyProjectLayout) {
  const TExportReport report = WriteProjectLayout(db_, text_, {});
  EXPECT_TRUE(report.Ok());
  // The template's test bench has its box but no instances and no links: no structure section.
  EXPECT_EQ(ReadFile(layout_),
            Crlf({"project \"My Model\" is",
                  "pragma device(_CTestBench) rectangle Top=20,Left=20,Height=200,Width=300;",
                  "end \"My Model\";"}));
}

// The layout of a class after the one that fails.
const std::vector<std::string> kLaterBlock = {
    "device class Later is", "  bchart class main is", "    pragma initial(main)  point X=0,Y=0;",
    "  end main;",           "end Later;",             ""};

TEST_F(ExportTest, ClassThatFailsLeavesTheOtherClassesWritten) {
  BuildProject();
  // Broken stands between Plant and Later in the class list, so the result shows both sides of the
  // failure: what was written before it stays, and the export goes on after it. A nil main chart
  // is what makes the class fail.
  auto broken = AddClass("Broken", tank_->Id());
  broken->mainBC = core::NilObjId;
  broken->Store();
  AddClass("Later", tank_->Id());
  const TExportReport report = WriteProjectLayout(db_, text_, {});
  ASSERT_EQ(report.Problems.size(), 1u);
  EXPECT_NE(report.Problems[0].find("class \"Broken\" not written"), std::string::npos)
      << report.Problems[0];
  // Nothing of the class's block is left; the classes after it follow, then the test bench and
  // the end line.
  EXPECT_EQ(ReadFile(layout_), Crlf(Join({{"project \"My Model\" is"},
                                          kTankBlock,
                                          kPlantBlock,
                                          kLaterBlock,
                                          kBenchAndEnd})));
}

TEST_F(ExportTest, EntriesThatDoNotLoadAreLeftOutAndReported) {
  BuildProject();
  auto str = Load<TDevStr>(plant_->Structure);
  // Inserting and then deleting a record gives an id that was once valid but has no record any
  // more. The link below uses it as its end. Its name "dangling" is not of the default form, so
  // the numbering of the other links stays as expected.
  auto gone = New<TInput>();
  gone->Insert();
  const TObjId goneId = gone->Id();
  gone->Delete();
  AddLink(*str, "dangling", t1_, goneId, t2_, y_, Line({{6, 6}}));
  auto main = Load<TBChart>(tank_->mainBC);
  auto node = New<TBChartNode>();
  node->Name->Value = "Lost";
  node->Insert();
  // The node is appended first and deleted afterwards, which leaves the list with an entry whose
  // record is gone. It is the third after Idle and Run, hence "node 3" in the report.
  main->NL->AddLastItem(*node);
  node->Delete();

  const TExportReport report = WriteProjectLayout(db_, text_, {});
  ASSERT_EQ(report.Problems.size(), 2u);
  // Tank is written before Plant, so the lost node is reported before the link.
  EXPECT_NE(report.Problems[0].find("node 3 of chart \"main\" of class \"Tank\""),
            std::string::npos)
      << report.Problems[0];
  EXPECT_NE(report.Problems[1].find("link \"dangling\" of class \"Plant\""), std::string::npos)
      << report.Problems[1];
  // Everything else is written, the file is in place.
  EXPECT_EQ(ReadFile(layout_),
            Crlf(Join({{"project \"My Model\" is"}, kTankBlock, kPlantBlock, kBenchAndEnd})));
}

TEST_F(ExportTest, PragmaOffDeletesAnOlderLayoutFile) {
  { std::ofstream(layout_) << "old"; }
  EXPECT_TRUE(WriteProjectLayout(db_, text_, {.Pragma = false}).Ok());
  EXPECT_FALSE(fs::exists(layout_));
  EXPECT_TRUE(WriteProjectLayout(db_, text_, {.Pragma = false}).Ok());  // none there: fine
}

TEST_F(ExportTest, FailedWriteLeavesTheOlderFileAndNoOther) {
  BuildProject();
  const std::string old = "old layout\r\n";
  { std::ofstream(layout_, std::ios::binary) << old; }
  // A folder is listed in no fixed order, so the names are sorted before two listings are
  // compared. The comparison would reveal a temporary file left behind.
  auto filesIn = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.Path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = filesIn();
  // The three calls stand for the stages of putting a file in place: writing the bytes, forcing
  // them to disk and renaming. A failure at any of them must leave the old file, so the rounds
  // share one setting and one set of checks.
  for (platform::TSysCall call :
       {platform::TSysCall::PWrite, platform::TSysCall::FSync, platform::TSysCall::Rename}) {
    qxtest::TFaultSys faults;
    faults.FailNth(call, 1, ENOSPC);
    TExportReport report;
    {
      // The faulty calls are in force just for the export. The scope ends before the checks, which
      // read the folder and the file through normal calls.
      platform::TSysCallsScope scope(faults);
      report = WriteProjectLayout(db_, text_, {});
    }
    ASSERT_EQ(report.Problems.size(), 1u) << platform::SysCallName(call);
    EXPECT_NE(report.Problems[0].find("layout file"), std::string::npos);
    EXPECT_EQ(ReadFile(layout_), old) << platform::SysCallName(call);
    EXPECT_EQ(filesIn(), before) << platform::SysCallName(call);
  }
  // A folder that does not exist.
  const TExportReport report = WriteProjectLayout(db_, dir_.File("none/x.qxl"), {});
  // A missing target folder is a reported problem. The export does not create the folder to get
  // around it.
  EXPECT_FALSE(report.Ok());
  EXPECT_FALSE(fs::exists(dir_.File("none")));
}

// ---- Icon bytes ---------------------------------------------------------------------------------

TEST_F(ExportTest, IconBytesWrapAtEightyColumnsIndentationCounted) {
  std::vector<std::uint8_t> bytes(200);
  // The cast keeps the low eight bits: i = 0 gives 3, i = 1 gives 40, and i = 7 gives 262, kept as
  // 6. The result mixes numbers of one, two and three digits, so lines break at different places.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 3);
  auto icon = New<core::TqxbIcon>();
  icon->SetData(bytes);
  icon->Insert();
  TStringsTextWriter w;
  w.IncIndent();
  w.IncIndent();
  WritePragmaIconValue("device", "C", db_, icon->Id(), &w);
  // The writer narrows its width to 80 for the numbers and must set it back, or the lines written
  // after the icon would wrap as well.
  EXPECT_EQ(w.Width(), 12000);  // restored
  const std::vector<std::string> lines = Finished(w);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "    pragma device(C) icon value(200) [");
  EXPECT_EQ(lines.back(), "    ];");
  // The pieces, each number and each "," on its own.
  std::vector<std::string> pieces;
  // Numbers and commas are separate pieces because a line may break between them, so a line can
  // also begin with a comma. 200 bytes give 399 pieces.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) pieces.push_back(",");
    pieces.push_back(std::to_string(bytes[i]));
  }
  // This index runs on across the lines, which proves that no piece is lost, repeated or split.
  // The loop leaves out the first and the last line, the head and the closing bracket.
  std::size_t next = 0;
  for (std::size_t l = 1; l + 1 < lines.size(); ++l) {
    const std::string& line = lines[l];
    ASSERT_LE(line.size(), 80u) << line;
    ASSERT_EQ(line.substr(0, 4), "    ");
    std::string rest = line.substr(4);
    while (!rest.empty()) {  // the line is whole pieces in order
      ASSERT_LT(next, pieces.size());
      ASSERT_EQ(rest.substr(0, pieces[next].size()), pieces[next]) << line;
      rest.erase(0, pieces[next].size());
      ++next;
    }
    // A line has to be as full as possible: if it has 78 columns and the next number has three
    // digits, 81 is too many and the break is right. With 77 columns the number would have fitted
    // and the check fails.
    if (next < pieces.size()) {  // ended only because the next piece does not fit
      EXPECT_GT(line.size() + pieces[next].size(), 80u) << line;
    }
  }
  EXPECT_EQ(next, pieces.size());
  // No icon: nothing.
  WritePragmaIconValue("device", "C", db_, core::NilObjId, &w);
  EXPECT_EQ(Finished(w).size(), lines.size());
}

// ---- Links and instances in the text ------------------------------------------------------------

TEST_F(ExportTest, LinkNamesOverTheClassChain) {
  BuildProject();
  // The namer collects the links of the whole class chain when it is made, the superclass's first.
  // NameFor is then asked for the links in list order, because each name given out affects which
  // numbers are free for the next one.
  TLinkNamer namer(*plant_);
  auto str = Load<TDevStr>(plant_->Structure);
  std::vector<std::string> names;
  // List positions count from 1 to Count() inclusive, and LoadItem fills the object passed to it.
  for (int i = 1; i <= str->Links->Count(); ++i) {
    auto link = MakeQXBObj<TLink>(&db_);
    str->Links->LoadItem(i, *link);
    names.push_back(namer.NameFor(*link));
  }
  // The inherited Link_1 keeps its name; the own duplicate and the unnamed link get the smallest
  // free ones; a name not of the default form is kept even when another link bears it.
  EXPECT_EQ(names, (std::vector<std::string>{"Link_2", "Link_3", "bus", "bus"}));
  // One link of Tank plus four of Plant make five entries.
  ASSERT_EQ(namer.Entries().size(), 5u);
  EXPECT_EQ(namer.Entries()[0].name, "Link_1");

  // Two own links both named Link_1: the first meets the second's name and moves on.
  auto tankStr = Load<TDevStr>(tank_->Structure);
  AddLink(*tankStr, "Link_1", 0, u_, 0, y_, 0);
  TLinkNamer twice(*tank_);
  std::vector<std::string> own;
  for (int i = 1; i <= tankStr->Links->Count(); ++i) {
    auto link = MakeQXBObj<TLink>(&db_);
    tankStr->Links->LoadItem(i, *link);
    own.push_back(twice.NameFor(*link));
  }
  // The first link finds the name Link_1 in use by the second, and the smallest free number is 2.
  // Once it is called Link_2, nobody else bears Link_1, so the second link keeps its name.
  EXPECT_EQ(own, (std::vector<std::string>{"Link_2", "Link_1"}));
}

TEST_F(ExportTest, OverrideLinksAreWrittenUnderTheNamesOfTheLinksTheyRedefine) {
  BuildProject();
  // Tank writes its links as Link_1 and, the second one having no name, Link_2.
  auto tankStr = Load<TDevStr>(tank_->Structure);
  // The ids are taken in list order, so entry 0 is Tank's Link_1 and entry 1, added after the
  // loop, is the one without a name.
  auto tankLinks = std::vector<TObjId>{};
  for (int i = 1; i <= tankStr->Links->Count(); ++i) {
    auto link = MakeQXBObj<TLink>(&db_);
    tankStr->Links->LoadItem(i, *link);
    tankLinks.push_back(link->Id());
  }
  tankLinks.push_back(AddLink(*tankStr, "", 0, u_, 0, y_, 0)->Id());
  // Plant redefines both: one under the inherited default name, which another link of the chain
  // bears, one without a name of its own.
  auto str = Load<TDevStr>(plant_->Structure);
  std::vector<TQXBPtr<TLink>> overrides;
  for (const auto& [name, ancestor] : {std::pair<std::string, TObjId>{"Link_1", tankLinks[0]},
                                       std::pair<std::string, TObjId>{"", tankLinks[1]}}) {
    // An override link has no ends of its own. What ties it to the link it redefines is the
    // ancestor id together with the override attribute, both set after the insert and therefore
    // stored again.
    auto link = AddLink(*str, name, 0, 0, 0, 0, 0);
    link->Attr = atOverride;
    link->Ancestor = ancestor;
    link->Store();
    overrides.push_back(std::move(link));
  }
  TLinkNamer namer(*plant_);
  for (int i = 1; i <= 4; ++i) {  // Plant's own links before the overrides, in order
    auto link = MakeQXBObj<TLink>(&db_);
    str->Links->LoadItem(i, *link);
    namer.NameFor(*link);
  }
  // The clash rule does not apply to overrides: Link_1 is already borne by Tank's link, yet a new
  // number would make the line redefine nothing. The second one has no stored name and takes
  // Link_2, the name that Tank's unnamed link gets in the text.
  EXPECT_EQ(namer.NameFor(*overrides[0]), "Link_1");
  EXPECT_EQ(namer.NameFor(*overrides[1]), "Link_2");
  EXPECT_EQ(LinkText(*overrides[1], namer.NameFor(*overrides[1])), "override link Link_2;");
}

TEST_F(ExportTest, LinkEndsRunFromSourceToSink) {
  BuildProject();
  // The direction follows from the kind of port, not from the order stored. An instance's output
  // and the class's own input are sources, an instance's input and the class's own output are
  // sinks. For {t1_, u_, t2_, y_} the first end is an input of an instance, so the text turns the
  // ends round.
  const struct {
    TObjId inst1, comp1, inst2, comp2;
    std::int32_t attr;
    std::string text;
  } cases[] = {
      // stored from an instance's input to another instance's output
      {t1_, u_, t2_, y_, 0, "link L from t2.y to t1.u;"},
      {t2_, y_, t1_, u_, 0, "link L from t2.y to t1.u;"},
      // the class's own ports: its input feeds, its output receives
      {0, u_, 0, y_, 0, "link L from u to y;"},
      {0, y_, 0, u_, 0, "link L from u to y;"},
      {0, u_, t1_, u_, 0, "link L from u to t1.u;"},
      {t2_, y_, 0, y_, 0, "link L from t2.y to y;"},
      {0, y_, t2_, y_, 0, "link L from t2.y to y;"},
      // no ends
      {0, 0, 0, 0, 0, "link L;"},
      // an override names no ends
      {t1_, u_, t2_, y_, atOverride, "override link L;"},
  };
  for (const auto& c : cases) {
    auto link = New<TLink>();
    link->Inst1 = c.inst1;
    link->Comp1 = c.comp1;
    link->Inst2 = c.inst2;
    link->Comp2 = c.comp2;
    link->Attr = c.attr;
    link->Insert();
    EXPECT_EQ(LinkText(*link, "L"), c.text);
  }
  auto reversed = Load<TLink>(reversed_);
  EXPECT_EQ(LinkText(*reversed, "Link_2"), "link Link_2 from t2.y to t1.u;");
  // An end at an instance that redefines t2 and has no name of its own: t2's name.
  auto over = New<TDevInst>();
  // This instance has just an attribute and an ancestor. The text must name it as t2, because the
  // reader of the text knows the instance by no other name.
  over->Attr = atInstOverride;
  over->Ancestor = t2_;
  over->Insert();
  auto toOverride = New<TLink>();
  toOverride->Inst1 = t1_;
  toOverride->Comp1 = u_;
  toOverride->Inst2 = over->Id();
  toOverride->Comp2 = y_;
  toOverride->Insert();
  EXPECT_EQ(LinkText(*toOverride, "L"), "link L from t2.y to t1.u;");
}

TEST_F(ExportTest, StructureTextAndLayoutInStep) {
  BuildProject();
  auto t1 = Load<TDevInst>(t1_);
  // The ids used as keys stand for no stored expression. The export hands them to the callback
  // given below, which looks up the text here, so the structure text can be tested without
  // expressions. An id that is not in the map makes at() throw.
  std::map<TObjId, std::string> values;  // value id -> its printed text
  auto addActual = [&](TObjId param, TObjId value, const std::string& text) {
    auto actual = New<TAParameter>();
    actual->Param = param;
    actual->Value = value;
    actual->Insert();
    t1->Params->AddLastItem(*actual);
    values[value] = text;
  };
  auto addParam = [&](const std::string& name) {
    auto param = New<TParameter>();
    param->Name->Value = name;
    param->Insert();
    tank_->PL->AddLastItem(*param);
    return param;
  };
  auto k = addParam("k");
  auto j = addParam("J");
  auto gone = New<TParameter>();
  gone->Insert();
  const TObjId goneId = gone->Id();
  gone->Delete();
  addActual(k->Id(), 0x00070001, "2.5");
  // The second actual parameter refers to a deleted formal one. It is left out of the parentheses
  // and reported as "parameter 2", while the first and the third are still written as k=2.5 and
  // J=0.1.
  addActual(goneId, 0x00070002, "7");
  addActual(j->Id(), 0x00070003, "0.1");

  TStringsTextWriter w, pw;
  w.IncIndent();
  TExportReport report;
  WriteStructureText(
      *plant_, &w, &pw, [&](core::TQXBase&, TObjId value) { return values.at(value); }, report);
  EXPECT_EQ(Finished(w), (std::vector<std::string>{
                             "  structure",
                             "    static t1: Tank(k=2.5,J=0.1);",
                             "    static t2: Tank;",
                             "    link Link_2 from t2.y to t1.u;",
                             "    link Link_3 from t2.y to t1.u;",
                             "    link bus from t2.y to t1.u;",
                             "    link bus from t2.y to t1.u;",
                         }));
  // The structure text goes one step deeper for its entries and must come back to the two columns
  // it started from.
  EXPECT_EQ(w.Indent(), 2);
  std::vector<std::string> layout;  // the structure lines of Plant's layout block, one step back
  // The separate layout writer starts at column 0, while in the full file the same lines lie
  // inside the class block, two columns further in. Entry 0, the class head, and the chart lines
  // from 13 on do not belong to the structure.
  for (std::size_t i = 1; i < 13; ++i) layout.push_back(kPlantBlock[i].substr(2));
  EXPECT_EQ(Finished(pw), layout);
  ASSERT_EQ(report.Problems.size(), 1u);
  // A result of 0 means that the problem text starts with these words. The reason after the colon
  // is left open.
  EXPECT_EQ(report.Problems[0].find("parameter 2 of instance \"t1\" of class \"Plant\" not "
                                    "written: "),
            0u)
      << report.Problems[0];

  // A class without structure writes nothing.
  TStringsTextWriter none;
  // Tank has a structure, but both writers are null, so the call just has to get through. The
  // empty callback is not needed here, because Tank's structure holds links and no instance with
  // parameters.
  WriteStructureText(*tank_, nullptr, nullptr, {}, report);
  auto orphan = AddClass("Orphan", core::NilObjId);
  WriteStructureText(*orphan, &none, &none, {}, report);
  EXPECT_TRUE(Finished(none).empty());
}

TEST_F(ExportTest, VariableSectionsWithCommentsAndPortPragmas) {
  auto cls = AddClass("Valve", core::NilObjId);
  // The expression is stored as a record of its own, and the variable then refers to it by id.
  auto literal = [&](core::TExpType type, const std::string& text) {
    auto e = MakeQXBObj<core::TLiteral>(&db_);
    e->SetValue(type, text);
    e->Insert();
    return e->Id();
  };
  // The fields that variables of all kinds share are set here before the insert. What belongs to
  // ports alone, such as the side of "u", has to be set on the object before it is passed in. A
  // nil init leaves out the ":=" part.
  auto add = [&](core::TqxbList& list, auto var, const std::string& name, std::uint16_t type,
                 TObjId init, std::vector<std::string> comment) {
    var->Name->Value = name;
    var->TypeCode = type;
    var->InitValue = init;
    var->Comment->Lines = std::move(comment);
    var->Insert();
    list.AddLastItem(*var);
    return var->Id();
  };
  add(*cls->PL, New<TParameter>(), "k", kTypeDouble, core::NilObjId, {});
  auto u = New<TInput>();
  u->Side = kSideLeft;
  u->Disp = 0.5;
  add(*cls->IL, std::move(u), "u", kTypeDouble, core::NilObjId, {"flow in"});
  add(*cls->OL, New<TOutput>(), "y", kTypeDouble, core::NilObjId, {});
  add(*cls->SL, New<TState>(), "x", kTypeDouble, literal(core::TExpType::doubleET, "2.5"), {});
  // The state is deleted after it was appended, which leaves its entry in the list. Being the
  // second state, it is reported as "state 2", and the section keeps "x".
  const TObjId lost = add(*cls->SL, New<TState>(), "lost", kTypeDouble, core::NilObjId, {});
  add(*cls->CL, New<TConstant>(), "c", kTypeInteger, literal(core::TExpType::integerET, "3"),
      {"one", "two"});
  Load<TState>(lost)->Delete();

  TStringsTextWriter w, pw;
  w.IncIndent();
  TExportReport report;
  WriteClassVariables(*cls, w, &pw, report);
  EXPECT_EQ(Finished(w), (std::vector<std::string>{
                             "  parameter",
                             "    k: double;",
                             "  input",
                             "    u: double; -- flow in",
                             "  output",
                             "    y: double;",
                             "  state",
                             "    x: double := 2.5;",
                             "  constant",
                             "    c: integer := 3;",
                             "      -- one",
                             "      -- two",
                         }));
  // An input with a side gets a position line and a name line. The name point is written even at
  // (0,0), unlike a box of zero size.
  EXPECT_EQ(Finished(pw), (std::vector<std::string>{
                              "pragma input(u) position side=Left,disp=0.5;",
                              "pragma input(u) name point X=0,Y=0;",
                              "pragma output(y) name point X=0,Y=0;",  // no side: no position
                          }));
  ASSERT_EQ(report.Problems.size(), 1u);
  EXPECT_EQ(report.Problems[0].find("state 2 of class \"Valve\" not written: "), 0u)
      << report.Problems[0];
  // Nil means that there is no expression and gives an empty text. An id whose record is gone is
  // an error and throws, so a damaged reference is not mistaken for a missing value.
  EXPECT_EQ(ExpressionText(db_, core::NilObjId), "");
  EXPECT_THROW(ExpressionText(db_, lost), std::exception);
}

TEST_F(ExportTest, OpeningOfTheText) {
  TStringsTextWriter w, pw;
  WriteProjectOpening(db_, w, &pw);
  // The template's project: no name, the system library, no constants.
  EXPECT_EQ(Finished(w), (std::vector<std::string>{"project \"My Model\" is", "  import SysLib;"}));
  EXPECT_EQ(Finished(pw), (std::vector<std::string>{"project \"My Model\" is"}));

  // The name stored in the header does not replace the one taken from the file: it appears as a
  // comment line below the head, and the head still says "My Model".
  db_.PrjH->Name->SetValue("Demo model");
  db_.PrjH->Store();
  auto pumps = MakeQXBObj<core::TqxbChStr>(&db_);
  pumps->SetValue("Pumps|01.02.2003 10:11:12");
  pumps->Insert();
  db_.LL->AddLastItem(*pumps);
  auto value = MakeQXBObj<core::TLiteral>(&db_);
  value->SetValue(core::TExpType::integerET, "3");
  value->Insert();
  auto n = New<TConstant>();
  n->Name->Value = "n";
  n->TypeCode = kTypeInteger;
  n->InitValue = value->Id();
  n->Comment->Lines = {"count"};
  n->Insert();
  db_.CNL->AddLastItem(*n);
  TStringsTextWriter w2;
  // Without a layout writer the opening of the text is the same. Only the part of the library
  // entry before the bar reaches the import line, and the constants follow after a blank line.
  WriteProjectOpening(db_, w2, nullptr);
  EXPECT_EQ(Finished(w2), (std::vector<std::string>{
                              "project \"My Model\" is",
                              "-- Demo model",
                              "  import SysLib,Pumps;",
                              "",
                              "constant",
                              "  n: integer := 3; -- count",
                          }));
}

TEST_F(ExportTest, OverrideInstancesAreWrittenWithTheInheritedNameAndClass) {
  BuildProject();
  auto motor = AddClass("Motor", db_.CDeviceId(), {0, 0, 10, 10, 7, 7});
  auto tankStr = Load<TDevStr>(tank_->Structure);
  auto m = AddInstance(*tankStr, "m", motor->Id(), {}, 0, 0);
  auto str = Load<TDevStr>(plant_->Structure);
  // The override has an empty name and a nil class, so both have to come from its ancestor. Its
  // icon point (7,7) is the same as the one in Motor.
  auto over = AddInstance(*str, "", core::NilObjId, {1, 2, 3, 4, 7, 7}, 5, 6);
  over->Attr = atInstOverride;
  over->Ancestor = m->Id();
  over->Store();
  auto again = New<TDevInst>();  // an override of the override
  again->Attr = atInstOverride;
  again->Ancestor = over->Id();
  again->Insert();
  // The search follows the ancestors until it meets a name: from "again" to "over", which has
  // none, and on to "m". The class is found along the same way and is Motor.
  EXPECT_EQ(InstanceTextName(*over), "m");
  EXPECT_EQ(InstanceTextName(*again), "m");
  EXPECT_EQ(InstanceTextClass(*again)->Name->Value, "Motor");
  EXPECT_EQ(InstanceTextName(*Load<TDevInst>(t1_)), "t1");
  EXPECT_EQ(InstanceTextClass(*Load<TDevInst>(t1_))->Name->Value, "Tank");
  // The icon point equals Motor's: no icon point line.
  TStringsTextWriter w;
  WriteInstancePragmas(*over, &w);
  EXPECT_EQ(Finished(w), (std::vector<std::string>{
                             "pragma device(m) rectangle Top=1,Left=2,Height=3,Width=4;",
                             "pragma device(m) name point X=5,Y=6;",
                         }));
}

TEST_F(ExportTest, ClassHeads) {
  BuildProject();
  EXPECT_EQ(ClassHeadLine(*tank_), "device class Tank is");  // parent CDevice
  EXPECT_EQ(ClassHeadLine(*plant_), "device class Plant extends Tank is");
  // The second argument replaces the superclass in the line, but does not add one. Tank, whose
  // parent is CDevice, and Orphan, which names no superclass, get no "extends" even when it is
  // given.
  EXPECT_EQ(ClassHeadLine(*plant_, "Vessel"), "device class Plant extends Vessel is");
  EXPECT_EQ(ClassHeadLine(*tank_, "Vessel"), "device class Tank is");
  auto orphan = AddClass("Orphan", core::NilObjId);
  EXPECT_EQ(ClassHeadLine(*orphan, "Vessel"), "device class Orphan is");
  // The flag is set in memory and not stored, which is enough because the line is made from the
  // object passed in.
  plant_->Final = true;  // a final class stays final when its text is compiled
  EXPECT_EQ(ClassHeadLine(*plant_), "device class final Plant extends Tank is");
  EXPECT_EQ(ProjectTextName(db_), "\"My Model\"");
  EXPECT_EQ(LibraryNames(*db_.LL), (std::vector<std::string>{"SysLib"}));
}

// ---- Output files -------------------------------------------------------------------------------

TEST(ExportFiles, CommitPutsAllFilesInPlaceOrNone) {
  qxtest::TTempDir dir;
  const std::string a = dir.File("a.qxl");
  const std::string b = dir.File("a.pra");
  { std::ofstream(a, std::ios::binary) << "old a"; }
  // File a replaces an older one and b is new, so the test covers both what must be kept and what
  // must not appear when the commit fails.
  TExportFile fa(a), fb(b);
  fa.Writer().WriteLn("project A is");
  fa.Writer().Write("end A;");  // a last line without its end stays so
  fb.Writer().WriteLn("project A is");

  // The second file cannot be staged: nothing changes and no temporary file stays.
  {
    qxtest::TFaultSys faults;
    // Each of the two small files takes one write, so the second write belongs to b. At that
    // moment a has already been staged, yet it must not be put in place, and the name returned is
    // the one of the file that failed.
    faults.FailNth(platform::TSysCall::PWrite, 2, ENOSPC);
    platform::TSysCallsScope scope(faults);
    std::string failed;
    TExportFile* files[] = {&fa, &fb};
    EXPECT_EQ(CommitExportFiles(files, failed), ENOSPC);
    EXPECT_EQ(failed, b);
  }
  EXPECT_EQ(ReadFile(a), "old a");
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  std::string failed;
  // The same two objects are committed again: a failed commit leaves their text in the writers, so
  // the caller can try once more without writing it anew.
  TExportFile* files[] = {&fa, &fb};
  EXPECT_EQ(CommitExportFiles(files, failed), 0);
  EXPECT_EQ(ReadFile(a), "project A is\r\nend A;");
  EXPECT_EQ(ReadFile(b), "project A is\r\n");
  // Two files and nothing else: the temporary files became the final ones.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

}  // namespace

// ---- The language text of a project -------------------------------------------------------------

// Records what the export says it is writing.
struct TRecordingProgress : IExportProgress {
  // The text is copied, because a string_view may refer to a buffer that is gone after the call.
  void ShowProcessed(std::string_view text) override { shown.emplace_back(text); }
  std::vector<std::string> shown;
};

// The ports show "?" because BuildProject gives them no type code.
// ClassHeadsCommentsChartsAndOverride edits a copy of this list by position, so adding or moving a
// line here shifts the numbers used there.
const std::vector<std::string> kTankText = {
    "  device class Tank is",
    "  input",
    "    u: ?;",
    "  output",
    "    y: ?;",
    "  structure",
    "    link Link_1 from u to y;",
    "  behavior",
    "    bchart class aux is",
    "    body",
    "    end aux;",
    "    bchart class main extends super.main is",
    "    body",
    "      node Idle;",
    "      node Run;",
    "      transition go from Idle to Run;",
    "      transition back;",
    "    end main;",
    "  end Tank;",
};

const std::vector<std::string> kPlantText = {
    "  device class Plant extends Tank is",
    "  structure",
    "    static t1: Tank;",
    "    static t2: Tank;",
    "    link Link_2 from t2.y to t1.u;",
    "    link Link_3 from t2.y to t1.u;",
    "    link bus from t2.y to t1.u;",
    "    link bus from t2.y to t1.u;",
    "  behavior",
    "    bchart class main extends super.main is",
    "    body",
    "    end main;",
    "  end Plant;",
};

// The test bench begins with the blank line that follows the last class. Its link has no ends, so
// just its name is written.
const std::vector<std::string> kBenchText = {
    "",
    "structure",
    "  static p1: Plant;",
    "  link Link_1;",
    "",
    "end \"My Model\";",
};

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ExportTest, ProjectTextAndLayoutOfAProject) {
  BuildProject();
  const std::string before = Dump();
  TRecordingProgress progress;
  const TExportReport report = WriteProjectText(db_, text_, {}, &progress);
  EXPECT_TRUE(report.Ok()) << report.Problems.front();
  EXPECT_EQ(ReadFile(text_), Crlf(Join({{"project \"My Model\" is", "  import SysLib;", ""},
                                        kTankText,
                                        {""},
                                        kPlantText,
                                        kBenchText})));
  EXPECT_EQ(ReadFile(layout_),
            Crlf(Join({{"project \"My Model\" is"}, kTankBlock, kPlantBlock, kBenchAndEnd})));
  // Each part is announced in the order in which it is written, and the classes come in list
  // order. The layout, made in the same run, adds no announcements of its own.
  EXPECT_EQ(progress.shown, (std::vector<std::string>{"global constants", "global functions",
                                                      "class Tank", "class Plant", "test bench"}));
  EXPECT_EQ(Dump(), before);  // link names and everything else only in the text
  const auto files = FilesIn(dir_.Path());
  EXPECT_TRUE(std::count(files.begin(), files.end(), "My Model.qxl") == 1 &&
              std::count(files.begin(), files.end(), "My Model.pra") == 1 &&
              files.size() <= 5)  // the base's own files and the library folder besides
      << testing::PrintToString(files);
}

TEST_F(ExportTest, EmptyProjectText) {
  // The template's list holds SysLib. With it empty there is no import line at all, not an
  // "import" without names.
  db_.LL->RemoveAllItems();
  db_.LL->Store();
  EXPECT_TRUE(WriteProjectText(db_, text_, {}).Ok());
  // The head, the empty class list, the empty test bench, the end.
  EXPECT_EQ(ReadFile(text_), Crlf({"project \"My Model\" is", "", "", "", "end \"My Model\";"}));
}

TEST_F(ExportTest, ClassHeadsCommentsChartsAndOverride) {
  BuildProject();
  tank_->Comment->Lines = {"a tank", "with a valve"};
  tank_->Store();
  auto level = New<TState>();
  level->Name->Value = "level";
  level->TypeCode = kTypeDouble;
  level->Comment->Lines = {"metres"};
  level->Insert();
  tank_->SL->AddLastItem(*level);
  auto main = Load<TBChart>(tank_->mainBC);
  auto idle = MakeQXBObj<TBChartNode>(&db_);
  main->NL->LoadItem(1, *idle);
  // The initial node is a reference held by the chart, not a property of the node, so setting it
  // here turns "node Idle;" into "initial node Idle;". It must be set before the Store below.
  main->InitNode = idle->Id();
  main->Comment->Lines = {"the modes"};
  auto count = New<TState>();
  count->Name->Value = "count";
  count->TypeCode = kTypeInteger;
  count->Comment->Lines = {"not written in a chart"};
  count->Insert();
  main->LocalVars->AddLastItem(*count);
  main->Store();
  auto go = MakeQXBObj<TTransition>(&db_);
  main->Transitions->LoadItem(1, *go);
  auto delay = MakeQXBObj<core::TLiteral>(&db_);
  delay->SetValue(core::TExpType::doubleET, "1.5");
  delay->Insert();
  go->After = delay->Id();
  go->Store();

  { std::ofstream(layout_) << "stale"; }  // deleted by an export without the layout
  // The first name is the superclass to write, the second the class it applies to. Only the text
  // changes: the record of Plant still names Tank.
  SetSuperclassOverride("Other", "Plant");
  EXPECT_TRUE(WriteProjectText(db_, text_, {.Pragma = false}).Ok());
  std::vector<std::string> tank = kTankText;
  // The positions count in the list as it stands after the step before. Two comment lines at 1
  // move "structure" from 5 to 7, where the state section goes in. That puts the head of the main
  // chart at 15 and its last transition at 20, so 15 up to but not including 21 is replaced.
  tank.insert(tank.begin() + 1, {"    -- a tank", "    -- with a valve"});
  tank.insert(tank.begin() + 7, {"  state", "    level: double; -- metres"});
  tank.erase(tank.begin() + 15, tank.begin() + 21);
  tank.insert(tank.begin() + 15, {"    bchart class main extends super.main is",
                                  "    -- the modes",
                                  "    state",
                                  "      count: integer;",
                                  "    body",
                                  "      initial node Idle;",
                                  "      node Run;",
                                  "      transition go from Idle to Run after 1.5;",
                                  "      transition back;"});
  std::vector<std::string> plant = kPlantText;
  plant[0] = "  device class Plant extends Other is";
  EXPECT_EQ(ReadFile(text_),
            Crlf(Join({{"project \"My Model\" is", "  import SysLib;", ""}, tank, {""}, plant,
                       kBenchText})));
  EXPECT_FALSE(fs::exists(layout_));
  // The override lasts for one export.
  EXPECT_TRUE(WriteProjectText(db_, text_, {.Pragma = false}).Ok());
  // The same call without a new override writes Tank again, so the earlier one was used up by the
  // first export.
  EXPECT_NE(ReadFile(text_).find("device class Plant extends Tank is"), std::string::npos);
  // A class whose parent is CDevice keeps no "extends" under an override.
  SetSuperclassOverride("Other", "Tank");
  EXPECT_TRUE(WriteProjectText(db_, text_, {.Pragma = false}).Ok());
  EXPECT_NE(ReadFile(text_).find("\r\n  device class Tank is\r\n"), std::string::npos);
}

TEST_F(ExportTest, UnloadableMainChartLeavesTheClassOutAndNamesIt) {
  BuildProject();
  auto broken = AddClass("Broken", tank_->Id());
  auto chart = Load<TBChart>(broken->mainBC);
  // The class keeps the id of its main chart, but the record is gone. This differs from a nil id
  // and must lead to the same result: the class is left out as a whole.
  chart->Delete();
  AddClass("Later", tank_->Id());
  const TExportReport report = WriteProjectText(db_, text_, {});
  ASSERT_FALSE(report.Ok());
  // The text and the layout meet the same fault: it is reported once.
  ASSERT_EQ(report.Problems.size(), 1u);
  EXPECT_EQ(report.Problems[0].find("class \"Broken\" not written: "), 0u) << report.Problems[0];
  // The classes of the list are counted: Tank, Plant, Broken and Later. The test bench does not
  // count, although it is written.
  EXPECT_EQ(report.Classes, 4);
  EXPECT_EQ(report.ClassesWritten, 3);
  EXPECT_EQ(report.ClassesNotWritten, std::vector<std::string>{"class \"Broken\""});
  // Nothing of the class is in the text: the classes after it, the test bench and the end line
  // are there, then a comment line with the report (the language takes none between classes);
  // both files are in place.
  const std::string body = Crlf(Join(
      {{"project \"My Model\" is", "  import SysLib;", ""},
       kTankText,
       {""},
       kPlantText,
       {"", "  device class Later extends Tank is", "  behavior",
        "    bchart class main extends super.main is", "    body", "    end main;", "  end Later;"},
       kBenchText}));
  // The report follows the end line after a blank line, as a comment, so a reader of the text
  // alone can see that a class is missing.
  EXPECT_EQ(ReadFile(text_), body + "\r\n-- " + report.Problems[0] + "\r\n");
  EXPECT_EQ(ReadFile(layout_), Crlf(Join({{"project \"My Model\" is"},
                                          kTankBlock,
                                          kPlantBlock,
                                          kLaterBlock,
                                          kBenchAndEnd})));
}

TEST_F(ExportTest, FailedTextWriteLeavesTheOlderFilesAndNoOther) {
  BuildProject();
  { std::ofstream(text_, std::ios::binary) << "old text"; }
  { std::ofstream(layout_, std::ios::binary) << "old layout"; }
  const std::string before = Dump();
  const auto files = FilesIn(dir_.Path());
  for (platform::TSysCall call :
       {platform::TSysCall::PWrite, platform::TSysCall::FSync, platform::TSysCall::Rename}) {
    // Both files are staged and then renamed, the text first. The second call of a kind therefore
    // concerns the layout file, which is also the file the problem has to name.
    for (int nth : {1, 2}) {  // the text file's call, then the layout file's
      qxtest::TFaultSys faults;
      faults.FailNth(call, nth, ENOSPC);
      TExportReport report;
      {
        platform::TSysCallsScope scope(faults);
        report = WriteProjectText(db_, text_, {});
      }
      const std::string where = std::string(platform::SysCallName(call)) + " " + std::to_string(nth);
      ASSERT_EQ(report.Problems.size(), 1u) << where;
      EXPECT_NE(report.Problems[0].find(nth == 1 ? "My Model.qxl" : "My Model.pra"),
                std::string::npos)
          << where << ": " << report.Problems[0];
      // Until the first rename nothing visible has changed, so the old text is still there in five
      // of the six rounds. In the sixth, the renaming of the layout fails after the text's has
      // succeeded, and the new text stays.
      if (call != platform::TSysCall::Rename || nth == 1) {
        EXPECT_EQ(ReadFile(text_), "old text") << where;
      } else {  // the text was in place before the layout's renaming failed
        // The first 23 characters are the head line: 21 for the words and quotes and 2 for its CR
        // LF.
        EXPECT_EQ(ReadFile(text_).substr(0, 23), "project \"My Model\" is\r\n") << where;
      }
      EXPECT_EQ(ReadFile(layout_), "old layout") << where;
      // The folder must hold the same names in every round, which also rules out a staged layout
      // file left over from a failed rename.
      EXPECT_EQ(FilesIn(dir_.Path()), files) << where;
      { std::ofstream(text_, std::ios::binary) << "old text"; }
    }
  }
  EXPECT_EQ(Dump(), before);
  // A folder that does not exist: nothing is made.
  EXPECT_FALSE(WriteProjectText(db_, dir_.File("none/x.qxl"), {}).Ok());
  EXPECT_FALSE(fs::exists(dir_.File("none")));
}

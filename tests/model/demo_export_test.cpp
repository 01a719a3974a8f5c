// The model layer end to end: the demonstration project built through the model layer's calls,
// every class checked (Plant2 redefines an instance and a link), the project exported as language
// text with its layout file and both compared byte for byte with the reviewed golden files; the
// base is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/classes/dc_obj.h"
#include "model/export/qxl_exp.h"
#include "tests/model/classes_fixture.h"
#include "tests/model/demo_project.h"
#include "tests/model/names_fixture.h"
#include "tests/shell/shell_test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace model;
using core::TObjId;

const std::string kGolden = QX_GOLDEN_DIR;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using TDamage = std::function<void(qxtest::TDemoProject&, qxtest::TBuilder&)>;

class DemoExportTest : public qxtest::NamesTest {
 protected:
  DemoExportTest() { file_ = dir_.File("demo.qxb"); }
  // A fresh base with the demonstration project, damaged by `damage`; false when it does not open.
  bool StartDamagedDemo(const TDamage& damage) {
    fs::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file_,
                  fs::copy_options::overwrite_existing);
    db_.SetLibraryPath(libDir_);
    if (!db_.StartWork(file_, "")) return false;
    qxtest::TDemoProject demo = qxtest::BuildDemoProject(db_);
    qxtest::TBuilder b(db_);
    damage(demo, b);
    return true;
  }
};

// Plant's record written back with a list member naming a text record: it no longer loads whole.
void DamagePlantRecord(qxtest::TDemoProject& d, qxtest::TBuilder& b) {
  auto cls = b.Load<TDevClass>(d.Plant);
  cls->IL->SetId(cls->Comment->Id());
  std::array<std::uint8_t, 69> record{};
  cls->PackRecord(record);
  cls->Base()->WriteObj(cls->Id(), core::otUserObject, TDevClass::kClassByte, 69, record.data());
}

TEST_F(DemoExportTest, EveryClassChecksAndTheExportMatchesTheGoldenFiles) {
  const qxtest::TDemoProject demo = qxtest::BuildDemoProject(db_);
  std::vector<TObjId> classes{demo.Bench};
  ForEachItemId(*db_.CL, [&](TObjId id, int) { classes.push_back(id); });
  ASSERT_EQ(classes.size(), 4u);
  for (TObjId id : classes) {
    auto cls = Load<TideDevClass>(id);
    TErrorList errors;
    EXPECT_TRUE(cls->Check(errors)) << cls->Name->Value;
    for (const auto& e : errors) {
      for (const auto& c : e->Children) ADD_FAILURE() << cls->Name->Value << ": " << c->Msg;
    }
  }
  const std::string text = dir_.File("demo.qxl");
  const TExportReport report = WriteProjectText(db_, text, {});
  EXPECT_TRUE(report.Ok()) << report.Problems.front();
  if (const char* keep = std::getenv("QX_KEEP_DEMO_EXPORT")) {  // to review a changed text
    fs::copy_file(text, std::string(keep) + ".qxl", fs::copy_options::overwrite_existing);
    fs::copy_file(dir_.File("demo.pra"), std::string(keep) + ".pra",
                  fs::copy_options::overwrite_existing);
  }
  EXPECT_EQ(ReadFile(text), ReadFile(kGolden + "/demo.qxl"));
  EXPECT_EQ(ReadFile(dir_.File("demo.pra")), ReadFile(kGolden + "/demo.pra"));
}

// What would not read back is reported as a failure naming the element, never written as if
// sound; each fault is reported once, though the text and the layout file both meet it.
TEST_F(DemoExportTest, TextThatWouldNotReadBackIsReported) {
  struct Case {
    const char* what;
    TDamage damage;
    const char* problem;  // how the one problem starts
  };
  const Case cases[] = {
      {"override instances that redefine each other",
       [](qxtest::TDemoProject& d, qxtest::TBuilder& b) {
         const TObjId a1 = b.Instance(d.Plant2, "a1", d.Tank);
         const TObjId a2 = b.Instance(d.Plant2, "a2", d.Tank);
         for (auto [id, ancestor] : {std::pair{a1, a2}, std::pair{a2, a1}}) {
           auto inst = b.Load<TDevInst>(id);
           inst->Attr = atInstOverride;
           inst->Ancestor = ancestor;
           inst->Store();
         }
       },
       "instance \"a1\" of class \"Plant2\" not written: "},
      {"a link that is its own ancestor",
       [](qxtest::TDemoProject& d, qxtest::TBuilder& b) {
         const TObjId id =
             b.Link(d.Plant2, core::NilObjId, core::NilObjId, core::NilObjId, core::NilObjId);
         auto link = b.Load<TLink>(id);
         link->Name->Value = "Loop";
         link->Attr = atOverride;
         link->Ancestor = id;
         link->Store();
       },
       "link \"Loop\" of class \"Plant2\" not written: "},
      {"a class whose record does not load as a whole", DamagePlantRecord,
       "class \"Plant\" not written: "},
  };
  db_.EndWork(false);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(StartDamagedDemo(k.damage));
    const TExportReport report = WriteProjectText(db_, dir_.File("demo.qxl"), {});
    db_.EndWork(false);
    ASSERT_FALSE(report.Ok());
    EXPECT_EQ(report.Problems[0].find(k.problem), 0u) << report.Problems[0];
    std::vector<std::string> sorted = report.Problems;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "reported twice";
  }
  db_.SetLibraryPath(libDir_);
  ASSERT_TRUE(db_.StartWork(file_, ""));
}

// An export started with every temporary level of the base in use answers a failed report.
TEST_F(DemoExportTest, NoLevelLeftIsAFailedReport) {
  qxtest::BuildDemoProject(db_);
  std::vector<std::unique_ptr<core::TTempLevelScope>> levels;
  for (;;) {
    try {
      levels.push_back(std::make_unique<core::TTempLevelScope>(db_));
    } catch (const std::exception&) {
      break;
    }
  }
  ASSERT_FALSE(levels.empty());
  TExportReport report;
  EXPECT_NO_THROW(report = WriteProjectText(db_, dir_.File("demo.qxl"), {}));
  EXPECT_FALSE(report.Ok());
  EXPECT_FALSE(fs::exists(dir_.File("demo.qxl")));
}

// A comment line longer than the text's line is written as comment lines that read back, never
// continued without "--".
TEST_F(DemoExportTest, LongCommentLinesStayComments) {
  const qxtest::TDemoProject demo = qxtest::BuildDemoProject(db_);
  std::string comment;
  for (int i = 0; comment.size() < 30000; ++i) comment += "word" + std::to_string(i) + " ";
  {
    auto tank = Load<TDevClass>(demo.Tank);
    tank->Comment->Lines = {comment};
    tank->Store();
    auto k = Load<TPhaseVar>(demo.K);
    k->Comment->Lines = {comment};
    k->Store();
  }
  const std::string text = dir_.File("demo.qxl");
  ASSERT_TRUE(WriteProjectText(db_, text, {}).Ok());
  std::istringstream lines(ReadFile(text));
  std::string written;  // the comment text the lines carry, in order
  int commentLines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 12000u);
    const std::size_t word = line.find("word");
    if (word == std::string::npos) continue;
    const std::size_t dashes = line.find("-- ");
    ASSERT_NE(dashes, std::string::npos) << line.substr(0, 60);
    ASSERT_LT(dashes, word);
    if (line.find_first_not_of(' ') == dashes) ++commentLines;
    written += line.substr(dashes + 3);
  }
  EXPECT_GE(commentLines, 6);  // 3 pieces each for the class and the parameter
  EXPECT_EQ(written, comment + comment);
}

// A class the export cannot write soundly is left out of the text and the layout, and so is every
// class or test bench that stands on it (extends it, holds an instance of it); a comment line
// after the end line names each. What is written reads back with qxlc.
TEST_F(DemoExportTest, WhatIsLeftOutLeavesATextThatReadsBack) {
  struct Case {
    const char* what;
    TDamage damage;
    std::vector<std::string> leftOut;  // in the order of the class list
    bool benchLeftOut;
  };
  auto rename = [](TObjId qxtest::TDemoProject::*cls, std::string name) {
    return [cls, name](qxtest::TDemoProject& d, qxtest::TBuilder& b) {
      auto c = b.Load<TDevClass>(d.*cls);
      c->Name->Value = name;
      c->Store();
    };
  };
  const Case cases[] = {
      {"the last class without its main chart",
       [](qxtest::TDemoProject& d, qxtest::TBuilder& b) {
         auto cls = b.Load<TDevClass>(d.Plant2);
         cls->mainBC = core::NilObjId;
         cls->Store();
       },
       {"class \"Plant2\""},
       false},
      {"the last class's name empty", rename(&qxtest::TDemoProject::Plant2, ""), {"class "}, false},
      {"the last class's name with a control byte",
       rename(&qxtest::TDemoProject::Plant2, "Pl\x01nt2"),
       {"class \"Pl\x01nt2\""},
       false},
      {"the last class's name with a blank",
       rename(&qxtest::TDemoProject::Plant2, "Plant 2"),
       {"class \"Plant 2\""},
       false},
      {"a class whose record does not load as a whole",
       DamagePlantRecord,
       {"class \"Plant\"", "class \"Plant2\""},
       true},
      {"the first class's name damaged",
       rename(&qxtest::TDemoProject::Tank, "T\xffnk?"),
       {"class \"T\xffnk?\"", "class \"Plant\"", "class \"Plant2\""},
       true},
  };
  db_.EndWork(false);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(StartDamagedDemo(k.damage));
    qxtest::TFilesDir scratch;
    const TExportReport report = WriteProjectText(db_, scratch.File("p.qxl"), {});
    db_.EndWork(false);
    ASSERT_FALSE(report.Ok());
    EXPECT_EQ(report.Classes, 3);
    EXPECT_EQ(report.ClassesWritten, 3 - static_cast<int>(k.leftOut.size()));
    ASSERT_EQ(report.ClassesNotWritten.size(), k.leftOut.size());
    for (std::size_t i = 0; i < k.leftOut.size(); ++i)
      EXPECT_EQ(report.ClassesNotWritten[i].rfind(k.leftOut[i], 0), 0u)
          << report.ClassesNotWritten[i];
    const std::string text = scratch.Read("p.qxl");
    const std::string layout = scratch.Read("p.pra");
    // The classes of the text are those written; their layout blocks match them.
    std::size_t classes = 0, blocks = 0;
    for (std::size_t at = 0; (at = text.find("device class ", at)) != std::string::npos; ++at)
      ++classes;
    for (std::size_t at = 0; (at = layout.find("\ndevice class ", at)) != std::string::npos; ++at)
      ++blocks;
    EXPECT_EQ(classes, 3 - k.leftOut.size());
    EXPECT_EQ(blocks, classes);
    EXPECT_EQ(text.find("p1: Plant") == std::string::npos, k.benchLeftOut);
    EXPECT_EQ(layout.find("_CTestBench") == std::string::npos, k.benchLeftOut);
    // Every class left out, and a test bench left out, has its line after the end line.
    const std::size_t end = text.find("\r\nend demo;\r\n");
    ASSERT_NE(end, std::string::npos);
    std::size_t notes = 0;
    for (std::size_t at = end; (at = text.find("\r\n-- ", at)) != std::string::npos; ++at) ++notes;
    EXPECT_EQ(notes, k.leftOut.size() + (k.benchLeftOut ? 1u : 0u)) << text.substr(end);
    EXPECT_EQ(text.find("\r\n  -- class"), std::string::npos);
    // qxlc reads the text and its layout back.
    EXPECT_EQ(qxtest::CompileQxl(scratch, text), 0) << scratch.Read("qxlc.err") << "\n" << text;
  }
  db_.SetLibraryPath(libDir_);
  ASSERT_TRUE(db_.StartWork(file_, ""));
}

}  // namespace

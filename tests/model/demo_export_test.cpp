// The model layer end to end: the demonstration project built through the model layer's calls,
// every class checked (Plant2 redefines an instance and a link), the project exported as language
// text with its layout file and both compared byte for byte with the reviewed golden files; the
// base is left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/classes/dc_obj.h"
#include "model/export/qxl_exp.h"
#include "tests/model/demo_project.h"
#include "tests/model/names_fixture.h"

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

class DemoExportTest : public qxtest::NamesTest {
 protected:
  DemoExportTest() { file_ = dir_.File("demo.qxb"); }
};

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

}  // namespace

// The road from QXL text to simulation results (demo/qxl_road.sh) on the real programs: qxlc,
// qx30_gen, Free Pascal and the model, on the two sample texts of demo/, checked as the run-time
// tests check the generator's golden units; and a failing step, which stops the road with its
// program's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/demo/road_run.h"

namespace fs = std::filesystem;

namespace {

using qxtest::Quoted;
using qxtest::ReadText;
using qxtest::RunRoad;
using qxtest::TRoad;

std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(QxlRoad, BouncingBallFromTextToResults) {
  REQUIRE_FPC();
  const std::vector<std::string> demo = FolderNames(QX_DEMO_DIR);
  const TRoad r = RunRoad(fs::path(QX_DEMO_DIR) / "bouncing.qxl", "bouncing");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.Results(), r.work / "model.csv") << r.out;
  qxtest::ExpectBouncingBall(qxtest::ReadResults(r.Results()));
  EXPECT_EQ(FolderNames(QX_DEMO_DIR), demo);  // the text's folder is only read
}

TEST(QxlRoad, AmplifierChainFromTextToResults) {
  REQUIRE_FPC();
  // The settings go to the model as its model.ini: to t = 5 every 0.05.
  const TRoad r = RunRoad(fs::path(QX_DEMO_DIR) / "chain.qxl", "chain",
                          "-s " + Quoted(QX_CHAIN_SETTINGS));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  qxtest::ExpectAmplifierChain(qxtest::ReadResults(r.Results()));
}

// Each failing step stops the road with its program's message, naming the user's files rather
// than the work copies, and the step's exit code; nothing is written beside the text.
TEST(QxlRoad, FailingStepStopsTheRoadWithItsMessage) {
  const std::string sample = ReadText(fs::path(QX_DEMO_DIR) / "bouncing.qxl");
  struct Case {
    std::string name, text, layout;  // the files beside each other; no layout file when empty
    std::string file, at;            // the file the message names, and where
  } cases[] = {
      {"broken", "project Broken is\n  import SysLib;\n  constant\n    g double;\nend Broken;\n", "",
       "broken.qxl", ":4:"},
      {"badlayout", sample, "project BouncingBall is\n  pragma nonsense;\nend BouncingBall;\n",
       "badlayout.pra", ":2:"},
  };
  for (const Case& c : cases) {
    const fs::path dir = fs::path(QX_ROAD_WORK) / ("bad-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / (c.name + ".qxl")) << c.text;
    if (!c.layout.empty()) std::ofstream(dir / (c.name + ".pra")) << c.layout;
    const std::vector<std::string> before = FolderNames(dir);
    const TRoad r = RunRoad(dir / (c.name + ".qxl"), c.name);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.err.find((dir / c.file).string() + c.at), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(r.work.string() + "/" + c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qxl_road: qxlc failed (exit code 1)"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Results:"), std::string::npos) << r.out;
    EXPECT_EQ(FolderNames(dir), before) << c.name;
  }

  // A settings file the model refuses: the model's message, naming the user's file.
  REQUIRE_FPC();
  const fs::path settings = fs::path(QX_ROAD_WORK) / "bad.ini";
  std::ofstream(settings) << "EndTime=soon\n";
  const TRoad m = RunRoad(fs::path(QX_DEMO_DIR) / "chain.qxl", "bad-settings",
                          "-s " + Quoted(settings.string()));
  EXPECT_EQ(m.exit_code, 1);
  EXPECT_NE(m.err.find(settings.string() + ":1: invalid value for EndTime: \"soon\""),
            std::string::npos) << m.err;
  EXPECT_NE(m.err.find("qxl_road: model failed (exit code 1)"), std::string::npos) << m.err;
}

// A work folder the user names is never emptied: one that holds files is refused.
TEST(QxlRoad, WorkFolderHoldingFilesIsRefused) {
  const fs::path work = fs::path(QX_ROAD_WORK) / "busy";
  fs::remove_all(work);
  fs::create_directories(work);
  std::ofstream(work / "keep.txt") << "mine";
  const fs::path text = fs::path(QX_ROAD_WORK) / "busy.qxl";
  std::ofstream(text) << "project Busy is\nend Busy;\n";
  const std::string cmd = Quoted(QX_ROAD) + " -b " + Quoted(QX_BUILD_DIR) + " -w " +
                          Quoted(work.string()) + " " + Quoted(text.string()) + " 2>" +
                          Quoted(work.string() + ".err");
  EXPECT_EQ(qxtest::Shell(cmd), 1);
  EXPECT_NE(ReadText(work.string() + ".err").find("the work folder exists and is not empty"),
            std::string::npos);
  EXPECT_EQ(FolderNames(work), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(ReadText(work / "keep.txt"), "mine");
}

}  // namespace

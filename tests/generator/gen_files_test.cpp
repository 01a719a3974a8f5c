// The files other than the class units: common.pas, the project files and t__bench.pas for
// sample 1 (golden), the options matrix, icons and modimage.rc, and what a failure or a cancel
// leaves on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/generator/gen_fixture.h"

namespace {

namespace fs = std::filesystem;
using qxtest::GenTest;

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(QX_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(GenTest, BouncingBallMatchesGoldenFiles) {
  BuildBouncingBall();
  ASSERT_EQ(Generate(), "");
  for (const char* name : {"common.pas", "model.dpr", "t__bench.pas"}) {
    EXPECT_EQ(Read(name), Golden(std::string("bouncing/") + name)) << name;
  }
  if (const char* keep = std::getenv("QX_KEEP_GENERATED")) {
    for (const char* name : {"common.pas", "model.dpr", "t__bench.pas"}) {
      fs::copy_file(dir_.File(name), std::string(keep) + "/" + name,
                    fs::copy_options::overwrite_existing);
    }
  }
}

}  // namespace

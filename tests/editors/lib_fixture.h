// Projects compiled by qxlc for the editors' window tests, and the project of the library
// window's and chooser's tests: classes B (placed
// in A), B2 (extends B), A (placed in W), W and Free, a test bench holding a W, and the class
// library MyLib of one class, Pump, found in its own folder next to the installed system library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/qx_lex.h"
#include "editors/core/lib_win.h"
#include "model/services/ide_services.h"
#include "shell/core/ide_glob.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"

namespace editors::testing {

// B is placed in A, A in W; B2 extends B; Free stands alone.
const char* const kText = R"(project P is
  import SysLib;
  device class B is
    parameter
      k: double := 1.0;
  end B;
  device class B2 extends B is
  end B2;
  device class A is
    structure
      static b1: B;
  end A;
  device class W is
    structure
      static a1: A;
  end W;
  device class Free is
    parameter
      q: double := 1.0;
  end Free;
  structure
    static w1: W;
end P;
)";

const char* const kLibText = R"(project L is
  import SysLib;
  device class Pump is
    parameter
      p: double := 1.0;
  end Pump;
end L;
)";

// A project compiled from QXL text by qxlc in a folder of its own and opened as the workbench's
// project, with the installed system library (and `extraLibDir`, when given) on its library path.
// Message boxes of the model layer go to `messages`.
class CompiledProject : public ::testing::Test {
 protected:
  void OpenCompiled(const std::string& text, model::IMessageService& messages,
                    const std::string& extraLibDir = "") {
    ASSERT_EQ(qxtest::CompileQxl(dir_, text), 0) << dir_.Read("qxlc.err");
    core::TScaner::LoadKeywords("QXLKW");
    services_.Messages = &messages;
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
    libPath_ = std::string(QX_LIB_DIR) + (extraLibDir.empty() ? "" : ";" + extraLibDir);
    Reopen();
  }
  // Opens the compiled file again (after EndWork).
  void Reopen() {
    base_.SetLibraryPath(libPath_);
    ASSERT_TRUE(base_.StartWork(dir_.File("p.qxl.qxb"), ""));
    base_.SetDependence(true);
  }
  void TearDown() override {
    if (base_.IsOpen()) base_.EndWork(false);
  }
  core::TQXBPtr<model::TDevClass> Class(const std::string& name) {
    core::TObjId id = base_.FindClassId(name);
    EXPECT_FALSE(core::IsNilObjId(id)) << name;
    return core::LoadQXBObj<model::TDevClass>(&base_, id);
  }

  qxtest::TFilesDir dir_;
  model::TShellServices services_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  shell::TWorkbench bench_;
  shell::TideBase& base_ = bench_.ProjectBase;
  std::string libPath_;
};

// Tank, with a parameter, an input u and an output y: the class the structure tests place.
inline constexpr const char* kTankWithPorts = R"(  device class Tank is
    parameter
      k: double := 1.0;
    input
      u: double;
    output
      y: double;
  end Tank;
)";

class LibFixture : public CompiledProject {
 protected:
  void SetUp() override {
    // A class library of one class, found in its own folder.
    ASSERT_EQ(qxtest::CompileQxl(libDir_, kLibText), 0) << libDir_.Read("qxlc.err");
    std::filesystem::rename(libDir_.File("p.qxl.qxb"), libDir_.File("MyLib.qxb"));
    OpenCompiled(kText, boxes_, libDir_.Path());
  }
  void UseLibrary(const std::string& entryText) {
    auto entry = core::MakeQXBObj<core::TqxbChStr>(&base_);
    entry->SetValue(entryText);
    entry->Insert();
    base_.LL->AddLastItem(*entry);
  }
  static const TClassEntry* Find(const std::vector<TClassEntry>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const TClassEntry& e) { return e.Name == name; });
    return it == list.end() ? nullptr : &*it;
  }

  qxtest::TFilesDir libDir_;
  qxtest::TRecordedBoxes boxes_;
};

}  // namespace editors::testing

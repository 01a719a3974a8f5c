// Test support of the class window's and the parameters window's tests: a project compiled by
// qxlc with a class, its subclass, a final class and a test bench holding one instance of each of
// the first two; message boxes recorded; the project's text to compare.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/lang/qx_lex.h"
#include "model/database/qx_var.h"
#include "model/export/qxl_exp.h"
#include "model/records/qxp.h"
#include "model/services/ide_services.h"
#include "shell/core/ide_glob.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"

namespace qxtest {

inline const std::string kClassProjectText = R"(project P is
  import SysLib;
  device class Base is
    parameter
      Param_1: double := 1.0;
      k: double := 2.0;
    output
      y: double := 0.0;
    behavior
      function Fun_2(in X: double) return double is
      begin
        return X;
      end Fun_2;
      continuous behavior class Flow is
      body
        y = k;
      end Flow;
      bchart class main extends super.main is
      body
        node Running do Flow;
        transition Start from Init to Running;
      end main;
  end Base;
  device class Sub extends Base is
    parameter
      m: double := 3.0;
    state
      s: double := 0.0;
    behavior
      function Twice(in X: double) return double is
      begin
        return 2.0*X;
      end Twice;
  end Sub;
  device class final Closed is
    parameter
      c: double := 1.0;
  end Closed;
  structure
    static b: Base;
    static u: Sub;
end P;
)";

// Records every message box ("<caption>: <text>"); a question is answered Yes, any other box OK.
struct TYesBoxes final : model::IMessageService {
  platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                            platform::TMsgButtons buttons, platform::TMsgIcon) override {
    Shown.push_back(caption + ": " + text);
    return buttons == platform::TMsgButtons::YesNo || buttons == platform::TMsgButtons::YesNoCancel
               ? platform::TMsgAnswer::Yes
               : platform::TMsgAnswer::Ok;
  }
  std::vector<std::string> Shown;
};

class ClassProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CompileQxl(dir_, SourceText()), 0) << dir_.Read("qxlc.err");
    core::TScaner::LoadKeywords("QXLKW");
    services_.Messages = &boxes_;
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
    base().SetLibraryPath(QX_LIB_DIR);
    ASSERT_TRUE(base().StartWork(dir_.File("p.qxl.qxb"), ""));
    base().SetDependence(true);
  }
  void TearDown() override {
    if (base().IsOpen()) base().EndWork(false);
  }
  // The text the project is compiled from.
  virtual std::string SourceText() const { return kClassProjectText; }
  shell::TideBase& base() { return bench_.ProjectBase; }
  // The services from now on take their text editor from `editor`.
  void UseEditor(model::ITextEditorService& editor) {
    services_.Editor = &editor;
    scope_.reset();
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
  }
  // The device instance `name` of the test bench.
  core::TQXBPtr<model::TDevInst> TestBenchInstance(const std::string& name) {
    auto bench = core::LoadQXBObj<model::TqxDevClass>(&base(), base().PrjH->RootClass);
    return core::LoadQXBObj<model::TDevInst>(&base(), bench->FindInstanceId(name));
  }
  // The project as language text: everything it holds, unsaved changes included (an undone
  // step may leave bytes of its records in the file, never in the text).
  std::string ProjectText() {
    const std::string file = dir_.File("state.qxl");
    const model::TExportReport report = model::WriteProjectText(base(), file, {});
    EXPECT_TRUE(report.Ok()) << report.Problems.front();
    return dir_.Read("state.qxl");
  }

  TFilesDir dir_;
  TYesBoxes boxes_;
  model::TShellServices services_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  shell::TWorkbench bench_;
};

}  // namespace qxtest

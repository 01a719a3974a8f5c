// Test support of the roads and checks that report to the error window: a window that keeps the
// messages it would list.
#pragma once

#include <string>
#include <vector>

#include "shell/core/shell_seams.h"

namespace qxtest {

// The error window: the messages of the failing elements it would list, children after their
// parent.
struct TErrorRecorder final : shell::IErrorWindowHost {
  void CloseErrorWindow() override {}
  void ShowErrors(core::TQXBase&, model::TErrorList errors) override {
    for (const auto& e : errors) Add(*e);
  }
  void Add(const model::TErrorInfo& e) {
    if (!e.Msg.empty()) Shown.push_back(e.Msg);
    for (const auto& c : e.Children) Add(*c);
  }
  std::vector<std::string> Shown;
};

}  // namespace qxtest

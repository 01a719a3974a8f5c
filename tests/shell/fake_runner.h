// Test support of the roads that start child programs: a runner that starts nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/core/shell_seams.h"

namespace qxtest {

// A child program that is not run: the call is recorded and `Act` plays its part.
struct TFakeRunner final : shell::IProcessRunner {
  shell::TRunResult RunAndWait(const std::vector<std::string>& argv, const std::string&) override {
    Calls.push_back(argv);
    if (Act) Act(argv);
    return Result;
  }
  std::vector<std::vector<std::string>> Calls;
  std::function<void(const std::vector<std::string>&)> Act;
  shell::TRunResult Result{true, 0};
};

}  // namespace qxtest

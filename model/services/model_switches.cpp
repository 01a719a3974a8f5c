// The process-wide switches of the model layer. Model layer.
#include "model/services/model_switches.h"

namespace model {

TModelSwitches& ModelSwitches() {
  static TModelSwitches switches;
  return switches;
}

TUnavailableBuiltinsScope::TUnavailableBuiltinsScope(const core::TBuiltinSet& numbers)
    : previous_(core::TVarProcessor::UnavailableBuiltins()) {
  core::TVarProcessor::SetUnavailableBuiltins(numbers);
}

TUnavailableBuiltinsScope::~TUnavailableBuiltinsScope() {
  core::TVarProcessor::SetUnavailableBuiltins(previous_);
}

}  // namespace model

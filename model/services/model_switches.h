// The process-wide switches that the model layer reads, gathered in one place, each with a scope
// guard that sets it for one scope and restores it at the end (also on an exception).
// Model layer. One thread at a time, as the rest of the layer.
//
//   switch                  at start  set by                      read by
//   list ownership          off       workbench (on), model       deleting and copying lists:
//                                     deletes (on, for their      on, a deleted list deletes its
//                                     duration)                   items and a copy is empty
//   BalanceCheck            off       workbench around its        continuous-behaviour check:
//                                     project check               unknowns against equations
//   LocalChecks             on        language compiler (off)     continuous-behaviour checks:
//                                                                 off, only the cycle tests run
//   SkipInitValues          off       language compiler's first   declaration parser: initial
//                                     pass                        values skipped, not stored
//   unavailable built-ins   none      whoever calls               expression parser: the
//                                     SetUnavailableBuiltins      numbers refused as built-ins
//   RestrictBuiltins        on        source generator (off)      model variable processors:
//                                                                 INTEGRAL .. MATRIXFROMFILE
//                                                                 refused as built-ins
//
// List ownership and the unavailable built-ins are kept by the core library; the guards here
// are the model layer's way to set them.
#pragma once

#include "core/lang/qx_vt.h"
#include "core/store/qxbclass.h"

namespace model {

struct TModelSwitches {
  bool BalanceCheck = false;    // compare unknowns with algebraic equations and match them
  bool LocalChecks = true;      // check local initial values, functions and each equation
  bool SkipInitValues = false;  // the declaration parser skips initial values
  bool RestrictBuiltins = true;  // the model's processors refuse built-ins 52..57
};

// The switches in force.
TModelSwitches& ModelSwitches();

// Sets one of the model's own switches for a scope.
template <bool TModelSwitches::*Switch>
class TSwitchScope {
 public:
  explicit TSwitchScope(bool value) : previous_(ModelSwitches().*Switch) {
    ModelSwitches().*Switch = value;
  }
  ~TSwitchScope() { ModelSwitches().*Switch = previous_; }
  TSwitchScope(const TSwitchScope&) = delete;
  TSwitchScope& operator=(const TSwitchScope&) = delete;

 private:
  bool previous_;  // restored at the end
};

using TBalanceCheckScope = TSwitchScope<&TModelSwitches::BalanceCheck>;
using TLocalChecksScope = TSwitchScope<&TModelSwitches::LocalChecks>;
using TSkipInitValuesScope = TSwitchScope<&TModelSwitches::SkipInitValues>;
using TRestrictBuiltinsScope = TSwitchScope<&TModelSwitches::RestrictBuiltins>;

// The list-ownership mode for a scope (pushed and popped on the core library's stack).
using TListOwnershipScope = core::TOwnsItemsScope;

// The set of unavailable built-in functions for a scope.
class TUnavailableBuiltinsScope {
 public:
  explicit TUnavailableBuiltinsScope(const core::TBuiltinSet& numbers);
  ~TUnavailableBuiltinsScope();
  TUnavailableBuiltinsScope(const TUnavailableBuiltinsScope&) = delete;
  TUnavailableBuiltinsScope& operator=(const TUnavailableBuiltinsScope&) = delete;

 private:
  core::TBuiltinSet previous_;  // restored at the end
};

}  // namespace model

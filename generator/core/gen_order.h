// Formula ordering of the source generator: the levels of a set of formulas lowered so that a
// formula that another one reads stands below its reader, and the list sorted by level with the
// list quicksort whose order among equal levels the generated text keeps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace generator {

// -1 when a's level is below b's, 1 when above, 0 when equal.
template <class F>
int CompareFormulaLevels(const F& a, const F& b) {
  if (a.Level < b.Level) return -1;
  if (a.Level > b.Level) return 1;
  return 0;
}

// The list quicksort: range [l, r]; pivot the middle item; equal items keep the order this
// procedure leaves them in.
template <class T, class Compare>
void ListQuickSort(std::vector<T>& items, std::ptrdiff_t l, std::ptrdiff_t r, Compare compare) {
  std::ptrdiff_t i = 0;
  do {
    i = l;
    std::ptrdiff_t j = r;
    const T pivot = items[static_cast<std::size_t>((l + r) / 2)];
    do {
      while (compare(items[static_cast<std::size_t>(i)], pivot) < 0) ++i;
      while (compare(items[static_cast<std::size_t>(j)], pivot) > 0) --j;
      if (i <= j) {
        std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) ListQuickSort(items, l, j, compare);
    l = i;
  } while (i < r);
}

template <class T, class Compare>
void ListSort(std::vector<T>& items, Compare compare) {
  if (items.size() > 1) {
    ListQuickSort(items, 0, static_cast<std::ptrdiff_t>(items.size()) - 1, compare);
  }
}

}  // namespace generator

#include <string>

#include "core/store/qxbase.h"
#include "generator/core/gen_pes.h"
#include "model/names/ide_anal.h"

namespace generator {

// One formula that depends on values coming in over links or from other formulas.
struct TDependence {
  TObjPtr Var;                   // the variable the formula defines
  std::vector<TObjPtr> Inputs;   // what it reads, directly or through other formulas
  core::TObjId OwnerId = core::NilObjId;  // the formula's owner (the equation)
};

// The owners of the analyser's formulas in evaluation order; empty when its last Analyse did not
// succeed (or was not run). The levels of the formulas are relaxed on the way.
std::vector<core::TQXBObj*> OrderFormulas(const model::TFormulaAnalyser& analyser);

// With `inputs` empty: false, nothing made. Otherwise the formulas of `analyser` together with a
// pseudo formula per input that is not an output, closed as Analyse does (a cycle is ignored);
// each real formula that reads anything gets a record listing all it reads, in formula order.
// True when at least one record was made.
bool InOutDependencies(const model::TFormulaAnalyser& analyser,
                       const std::vector<core::TQXBObj*>& inputs, std::vector<TDependence>& deps);

// The variables `vars` ordered so that each initial value is computed before it is read (one
// formula per variable: the variable, its initial value). On a cycle TGenCycleError "Initial
// assingments consist a cycle: a => b", followed by " (" + `where` + ")" when `where` tells
// where the variables are declared.
std::vector<TObjPtr> OrderInitialValues(std::vector<TObjPtr> vars, const std::string& where = {});

}  // namespace generator

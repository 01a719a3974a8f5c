// Class units grouped: a model of many classes has several classes written into one unit, so
// that the Pascal compiler loads a unit per group instead of one per class (its cost per loaded
// unit, and the uses list of a class with parts of many classes, grow with the units). A group
// unit is named after its first class ("u_" + class identifier + ".pas") and holds the classes'
// units as the class unit writer makes them, section by section: the interface parts in order,
// then the implementation parts, the initialization and the finalization parts, under one uses
// list naming the units of the classes they use outside the group.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/util/qx_txtwr.h"

namespace generator {

// Grouping starts above this many class units; smaller models keep a unit per class.
inline constexpr std::size_t kGroupUnitsFrom = 200;
// The classes written into one group unit.
inline constexpr std::size_t kClassesPerUnit = 50;

// A class unit's uses list, from "uses" to its closing ";": the run-time units, then `used` (",u_"
// + class identifier + " " for each class unit named; empty for none) on a line of its own.
void WriteClassUnitUses(core::TTextWriter& w, const std::string& used);

// A class unit's text in its sections, each a run of whole lines (CR LF ended) as written.
struct TClassUnitParts {
  std::string Header;                // the "unit" line without its line end
  std::vector<std::string> UsedUnits;  // the class units its uses list names ("u_..."), in order
  std::string Interface;             // after the uses list, before "implementation"
  std::string Implementation;        // after "implementation", before "initialization"
  std::string Initialization;        // after "initialization", before "finalization"
  std::string Finalization;          // after "finalization", before "end."
};

// The sections of a class unit written by the class unit writer; false when `text` is not laid
// out as such a unit.
bool SplitClassUnit(const std::string& text, TClassUnitParts& parts);

// The text of the unit `unitName` (without ".pas") holding `members` in order. `unitOf` gives
// the unit that now holds each class unit named in a uses list (a name not in it stands for
// itself); the units of the group itself are not named.
std::string GroupUnitText(const std::string& unitName, const std::string& comment,
                          const std::vector<TClassUnitParts>& members,
                          const std::unordered_map<std::string, std::string>& unitOf);

// The class units of a model in groups: `order` lists the class indexes to group in an order in
// which every class comes after the classes its unit uses; the answer gives the groups as runs of
// that order, `perUnit` classes each (the last one shorter).
std::vector<std::vector<std::size_t>> GroupClasses(const std::vector<std::size_t>& order,
                                                   std::size_t perUnit);

}  // namespace generator

// The check of the class libraries a project uses, made each time the project opens: libraries
// that cannot be found, and libraries whose file is newer than the date the project keeps for
// them (which leads to the renewal of the project). Workbench shell core (no Qt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/database/qxp_base.h"

namespace shell {

// The date of a used-library entry "<name>|dd.mm.yyyy[ hh:mm:ss]" as local time in seconds since
// the epoch; an entry without "|" is dated 01.01.1900. False for a date that does not read.
bool LibraryEntryDate(const std::string& entry, std::int64_t& when);

struct TLibraryCheck {
  std::vector<std::string> Missing;     // used libraries whose base cannot be opened
  std::vector<std::string> Changed;     // used libraries newer than their entry
  std::vector<std::string> Unreadable;  // entries whose date does not read (left out)
};

// Every used library of `base` (its LL entries) opened by name through the base's library path.
// A library counts as changed when its file is newer than its entry's date and some local class
// copy of the project (CCL, "<library>.<class>") comes from it; `skipChanged` leaves that part
// out.
TLibraryCheck CheckLibraries(model::tQXP& base, bool skipChanged);

// "Class library A not found in <folders>" or "Class libraries A, B not found in <folders>".
std::string MissingLibrariesText(const std::vector<std::string>& missing,
                                 const std::string& folders);

}  // namespace shell

// The work files that the workbench, or a tool it runs, leaves beside a project when it is killed
// between making a file under a work name and renaming or removing it: told apart from the user's
// files by their names, and removed at the next open once nothing uses them. Workbench shell core
// (no Qt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shell {

// How long a work file must have stood unchanged before it counts as left behind: a writer closes
// its file a moment before it renames it into place.
inline constexpr std::int64_t kLeftoverSeconds = 60;

// Whether `name` (a file name, no folder) is one the workbench or its tools give a work file in
// the folder of `project`: any name followed by ".tmp" and six lower-case letters or digits (the
// unique names of copies, atomic rewrites, exported texts, undo files and compiler work files),
// the copy "<project>.part" of New and Save As, the new base "<project>.new" and backup
// "<stem>.bak.new" of the pack tool, the working copy "<stem>.tmp" of the copy tool, and the undo
// file of each of those bases.
bool IsWorkFileName(const std::string& project, const std::string& name);

// Removes the work files left in the folder of `project`: regular files (not links) of this user
// with a work name (IsWorkFileName), unchanged for kLeftoverSeconds, that no live process uses
// (platform::FileInUse). Answers the names removed.
std::vector<std::string> RemoveLeftWorkFiles(const std::string& project);

}  // namespace shell

// The database checker: opens a copy of a base in system mode, read-only, and looks for damage:
// the free list (walked by the open itself), the chain of every live record, read whole, and the
// references records hold (lists, dictionary records, model objects by the base's dictionary,
// expression nodes): a reference that names no record, or a record of the wrong kind, or an
// operation without an operand it needs. A sound project is then read as the workbench reads it
// (with its library folders, its root lists, its whole text): what that reading would refuse or
// lose is damage too. A changed value that no structure reveals is out of its reach.
// Tools layer, on the kernel library only. Owns nothing beyond one check's open of the copy.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace tools {

// Exit codes of the check program: 0 when the copy is sound, 1 when it is damaged or cannot be
// checked (no such file, bad arguments).
inline constexpr int kCheckSound = 0;
inline constexpr int kCheckDamaged = 1;

// What a check of one base found.
struct TCheckReport {
  int exitCode = kCheckDamaged;       // kCheckSound or kCheckDamaged
  std::vector<std::string> problems;  // the damage found, in file order (empty when none)
  std::string refusal;                // why the base is not taken as sound though no damage was
                                      // found in it (it cannot be checked, in use by another
                                      // program, or an undo file beside it that no open applies)
  std::string line;                   // the check program's one line
};

// Checks the base file `file` with its keyword `keyword`, as the check program does. A project is
// read with the library folders of the settings beside `settingsOf` (empty: `file`), so that a
// copy written under a work name is read as the file whose name it takes. Never raises.
TCheckReport CheckBaseFile(const std::string& file, const std::string& keyword,
                           const std::string& settingsOf = {});

// Checks the base named by the arguments (the program's, without its own name):
//   /B<file>     the copy to check (required)
//   /K           the base's keyword comes on `input` (all of it, at most 4096 bytes)
//   /S<caller>   who runs the check, and /H (no windows): accepted and ignored
// Answers the exit code, and `line` := one line saying what was found. Never raises.
int RunCheck(const std::vector<std::string>& args, std::istream& input, std::string& line);

}  // namespace tools

// The window layout of a project in its settings file: the project manager's placement in
// [PRJMAN] (LEFT, TOP, HEIGHT, WIDTH, MAXIMIZED, WINCOUNT) and one section "Window <i>" per
// editor window, its "Type" naming the window kind and the rest written by the window itself.
// Workbench shell core (no Qt).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace shell {

inline constexpr const char* kLayoutSection = "PRJMAN";

// The window kinds a layout may name.
inline constexpr const char* kWindowTypes[] = {"winClass",     "winBChart",  "winCFun",
                                               "winStructure", "winTestbed", "winLib"};
bool IsKnownWindowType(const std::string& type);

struct TPlacement {
  int Left = 0, Top = 0, Height = 180, Width = 200;
  bool Maximized = false;
  bool Stored = false;  // the settings file held the placement (else the defaults above)
};

// An open editor window as the layout sees it.
struct TLayoutWindow {
  std::string Type;                                               // one of kWindowTypes
  std::function<void(platform::TIniFile&, const std::string&)> Save;  // writes its own keys
};

// The window kinds the workbench can bring back from a layout: per type (one of kWindowTypes) a
// function that makes the window from its section, reading its own keys there, and answers
// whether it did. The program registers a kind where the window is built; a type with no
// function is skipped like an unknown one.
class TWindowKinds {
 public:
  using TRestore =
      std::function<bool(const platform::TIniFile& ini, const std::string& section)>;
  // False (nothing registered) for a type outside kWindowTypes or an empty function; a type
  // registered again gets the new function.
  bool Register(const std::string& type, TRestore restore);
  bool IsRegistered(const std::string& type) const;
  // The type's function on the section; false when there is none, or it failed or raised.
  bool Restore(const std::string& type, const platform::TIniFile& ini,
               const std::string& section) const;

 private:
  std::map<std::string, TRestore> kinds_;
};

// Erases the window sections of the previous save, writes the placement, lets each window write
// "Window 0" .. "Window n-1" (numbered afresh in the given order) and WINCOUNT.
int SaveLayout(platform::TIniFile& ini, const TPlacement& placement,
               const std::vector<TLayoutWindow>& windows);

// The placement (defaults 0, 0, 180, 200, not maximized), then for each window section its type
// handed to `restore` (with the section's name); a type not in the table is skipped.
TPlacement LoadLayout(const platform::TIniFile& ini,
                      const std::function<void(const std::string& type,
                                               const std::string& section)>& restore);

}  // namespace shell

// The project's window layout.
#include "shell/core/window_layout.h"

namespace shell {

namespace {
// Stores the placement and the open editor windows in an ini file and brings them back. SaveLayout
// numbers the windows it writes from 0 without gaps; LoadLayout counts through the same numbers up
// to WINCOUNT and hands each known type with its section name to a callback. TWindowKinds maps a
// type to the function that rebuilds such a window, which a callback can look up. Saving, erasing
// and loading all take section names from here, so they agree on the spelling.
std::string WindowSection(int i) { return "Window " + std::to_string(i); }
}  // namespace

bool IsKnownWindowType(const std::string& type) {
  for (const char* t : kWindowTypes)
    if (type == t) return true;
  return false;
}

bool TWindowKinds::Register(const std::string& type, TRestore restore) {
  // Both tests come before the table is touched, so no entry of kinds_ is empty and Restore can
  // call what it finds without testing it.
  if (!IsKnownWindowType(type) || !restore) return false;
  kinds_[type] = std::move(restore);
  return true;
}

bool TWindowKinds::IsRegistered(const std::string& type) const { return kinds_.count(type) != 0; }

bool TWindowKinds::Restore(const std::string& type, const platform::TIniFile& ini,
                           const std::string& section) const {
  const auto it = kinds_.find(type);
  if (it == kinds_.end()) return false;
  // A window that cannot come back (its object was deleted, its library is gone) is left out;
  // the others are restored.
  try {
    return it->second(ini, section);
  } catch (const std::exception&) {
    return false;
  }
}

int SaveLayout(platform::TIniFile& ini, const TPlacement& placement,
               const std::vector<TLayoutWindow>& windows) {
  ini.BeginUpdate();
  // The old count is read before the new WINCOUNT replaces it. With 5 windows saved earlier and 3
  // now, sections 0 to 4 are erased, so neither sections 3 and 4 nor old keys in 0 to 2 survive.
  const std::int64_t old = ini.ReadInteger(kLayoutSection, "WINCOUNT", 0);
  for (std::int64_t i = 0; i < old; ++i) ini.EraseSection(WindowSection(static_cast<int>(i)));
  ini.WriteInteger(kLayoutSection, "LEFT", placement.Left);
  ini.WriteInteger(kLayoutSection, "TOP", placement.Top);
  ini.WriteInteger(kLayoutSection, "HEIGHT", placement.Height);
  ini.WriteInteger(kLayoutSection, "WIDTH", placement.Width);
  ini.WriteBool(kLayoutSection, "MAXIMIZED", placement.Maximized);
  int k = 0;
  for (const TLayoutWindow& w : windows) {
    // Skipped before k moves on, so an unknown type uses up no number and WINCOUNT matches the
    // sections written.
    if (!IsKnownWindowType(w.Type)) continue;
    const std::string section = WindowSection(k++);
    ini.WriteString(section, "Type", w.Type);
    if (w.Save) w.Save(ini, section);
  }
  ini.WriteInteger(kLayoutSection, "WINCOUNT", k);
  return ini.EndUpdate();
}

TPlacement LoadLayout(const platform::TIniFile& ini,
                      const std::function<void(const std::string&, const std::string&)>& restore) {
  TPlacement p;
  // Both sizes must be present; a stored LEFT or TOP alone does not make the placement count as
  // stored.
  p.Stored = ini.ValueExists(kLayoutSection, "WIDTH") && ini.ValueExists(kLayoutSection, "HEIGHT");
  p.Maximized = ini.ReadBool(kLayoutSection, "MAXIMIZED", false);
  p.Left = static_cast<int>(ini.ReadInteger(kLayoutSection, "LEFT", 0));
  p.Top = static_cast<int>(ini.ReadInteger(kLayoutSection, "TOP", 0));
  p.Height = static_cast<int>(ini.ReadInteger(kLayoutSection, "HEIGHT", 180));
  p.Width = static_cast<int>(ini.ReadInteger(kLayoutSection, "WIDTH", 200));
  const std::int64_t count = ini.ReadInteger(kLayoutSection, "WINCOUNT", 0);
  // The cap bounds the loop when the file holds a huge count; a zero or negative count restores
  // nothing.
  for (std::int64_t i = 0; i < count && i < 10000; ++i) {
    const std::string section = WindowSection(static_cast<int>(i));
    const std::string type = ini.ReadString(section, "Type", "");
    // A missing section reads as an empty type, which is not in the table, so a gap in the numbers
    // is passed over.
    if (IsKnownWindowType(type) && restore) restore(type, section);
  }
  return p;
}

}  // namespace shell
